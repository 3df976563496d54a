/*
 * Runs logic devices that are described by a fuse map. Initialise sizes the main fuse array, lays
 * the device's fuse codes over it as a map and shares both with the kernel; the walks, the file
 * objects and the editor then all work on that map, so it has to succeed before anything else is
 * used. A pass reports two things: a result that says whether it ran, and a verdict on what it
 * found. The XC95 group builds on this with program-and-verify and erase-and-check loops that
 * repeat while the verdict is bad.
 */
#include "engine/groups/jed_group.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/fuse_code.h"
#include "buffers/vector_table.h"
#include "devicedb/dev_record.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/device_resources.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "formats/file_options.h"
#include "services/shell.h"

namespace {
const char* const kJedConfigLabels[] = {"Security"};
const char* const kXc95ConfigLabels[] = {"Read Security", "Write Protection"};

// The largest fuse array a device may ask for (one fuse per byte of gMainBuffer).
constexpr uint32_t kMaxFuses = 0x4000000;
}  // namespace

const TOptionLayout JED_CONFIG_PAGE_LAYOUT = {kJedConfigLabels, 1, nullptr, 0, nullptr, 0};
const TOptionLayout XC95_CONFIG_PAGE_LAYOUT = {kXc95ConfigLabels, 2, nullptr, 0, nullptr, 0};

// ---- Construction -------------------------------------------------------------------------------

void TJedLogGroup::BindJedNames() {
  BindLogicNames();
  BindRecordWalk("_BUF_PLine", "_BUF_ILine", "_BUF_DataMask");
  BindFunctions({kFunPowerOn, kFunDevInit, kFunLoad, kFunProgram, kFunDevReset, kFunPowerOff,
                 kFunErase, kFunSecu});
}

// Refuses a map without rows or columns, and one whose record needs more bytes than a script
// variable holds, since each record passes through such variables during a walk.
int TJedLogGroup::CheckRecordWidth(const TFuseBuffer& map, const char* what) {
  if (map.Rows() == 0 || map.Columns() == 0) {
    ErrorBox("The %s of %s cannot be laid out !", what, selectedDevice->deviceName);
    return 0;
  }
  if (map.N() > TKernelBuf::kBytes) {
    ErrorBox("A record of the %s of %s holds %d bytes of fuses; the script's variables hold %d !",
             what, selectedDevice->deviceName, map.N(), TKernelBuf::kBytes);
    return 0;
  }
  return 1;
}

int TJedLogGroup::Initialise() {
  if (!TLogicGroup::Initialise()) return 0;
  logDevice = dynamic_cast<TLogDev*>(deviceRecord);
  if (logDevice == nullptr) {
    ErrorBox("The device record of %s is not a logic device record !", selectedDevice->deviceName);
    return 0;
  }
  pageLayouts[0] = &JED_CONFIG_PAGE_LAYOUT;

  const uint32_t fuses = logDevice->fuseCount;
  ShowDeviceSize(fuses, 1);

  // Only plain devices bind their names here. A derived group has a code of its own and binds
  // after this method has returned, when the fuse map already exists.
  if (ServesCode({1019})) {
    if (!LoadDefineNames()) return 0;
    BindJedNames();
    if (!FinishBinding()) return 0;
  }

  // Tested before the resize, which takes an int; the limit of 0x4000000 keeps the conversion
  // below in range.
  if (fuses == 0 || fuses > kMaxFuses) {
    ErrorBox("The fuse count of %s (%u) is not supported !", selectedDevice->deviceName,
             static_cast<unsigned>(fuses));
    return 0;
  }
  gMainBuffer->Resize(static_cast<int>(fuses));
  SetChecksumField(gMainBuffer->BitSum(0));
  MakeVectorTable();

  TFuseCode* codes[TLogDev::kMaxFuseCodes] = {};
  // The clamp keeps the loop inside the codes array whatever the record says. A negative count
  // becomes 0 and is refused after the loop.
  const int count = std::clamp<int>(logDevice->fuseCodeCount, 0, TLogDev::kMaxFuseCodes);
  for (int i = 0; i < count; ++i) {
    codes[i] = dynamic_cast<TFuseCode*>(logDevice->fuses[i].get());
    if (codes[i] == nullptr || !codes[i]->IsCompiled()) {
      ErrorBox("The fuse code %d of %s is missing !", i, selectedDevice->deviceName);
      return 0;
    }
  }
  if (count == 0) {
    ErrorBox("%s has no fuse code !", selectedDevice->deviceName);
    return 0;
  }
  auto map = std::make_unique<TFuseMapBuffer>(codes, count);
  // The map is still a local here, so one that fails the check is destroyed and never becomes the
  // group's fuse map.
  if (!CheckRecordWidth(*map, "fuse map")) return 0;
  fuseMap = std::move(map);

  SetKernelDataBuffer(1, gMainBuffer);
  InstallKernelFuseMap(fuseMap.get());
  // Fills the map from the linear fuse array, which must have its final size by now.
  fuseMap->LinearToMap();

  SetOptionsFileName(fileOptions.get(), "*.JED");
  fileOptions->size = fuses;
  return 1;
}

TFuseMapBuffer* TJedLogGroup::MainMap() const {
  return dynamic_cast<TFuseMapBuffer*>(fuseMap.get());
}

// ---- The walk ----------------------------------------------------------------------------------

int TJedLogGroup::WalkFuseMap(int16_t mode, const char* title, TFuseBuffer* map, int* verdict) {
  // Works on a copy of the bound names and replaces only the map and its dimensions. The same
  // script variables can therefore serve the main, E-field and user-code maps, and walkNames stays
  // unchanged.
  TRecordWalk walk = walkNames;
  walk.map = map;
  walk.rows = map->Rows();
  walk.columns = map->Columns();
  return WalkRecords(mode, title, walk, verdict);
}

int TJedLogGroup::RunOperation(int16_t mode, const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  SetOperation(mode);
  // A device that is already started is not started again.
  int result = started ? 1 : StartDevice();
  int verdict = 1;
  if (result == 1) {
    result = CallScriptFunction(kFunDevInit, 10) ? 1 : 0;
    if (result == 1) {
      result = WalkFuseMap(mode, title, fuseMap.get(), &verdict);
      // The reset function runs only after a walk that answered 1; a bad verdict alone does not
      // prevent it.
      if (result == 1) CallScriptFunction(kFunDevReset, 10);
    }
  }
  if (userBreak) PrintMsg(kMsgError, "User break !");
  return result == 1 && verdict ? 1 : 0;
}

void TJedLogGroup::ShowDataChecksum() {
  ShowFuseChecksum();
}

// ---- Files -------------------------------------------------------------------------------------

FileIO* TJedLogGroup::NewFileIO(TFileOptions* fileOptionsOf) {
  return new FileIO(fileOptionsOf, vectors.get(), fuseMap.get(), eFieldMap.get(), userCodeMap.get(),
                    &options->optionFlags, BlankBit());
}

FileIO* TJedLogGroup::NewRecentFileIn(const char* name, TFileOptions* fileOptionsOf) {
  return new RecentFileIn(name, fileOptionsOf, vectors.get(), fuseMap.get(), eFieldMap.get(),
                          userCodeMap.get(), &options->optionFlags, BlankBit());
}

void TJedLogGroup::EditBuffer() {
  TFuseMapBuffer* map = MainMap();
  if (map == nullptr) return;
  // Both flags are cleared so that, after the editor returns, they show only what this session
  // changed. The earlier state of the fuse flag is kept aside.
  map->Map()->modified = 0;
  const int fusesBefore = gMainBuffer->modified;
  gMainBuffer->modified = 0;
  EditFuseMapJed(selectedDevice, eFieldFuses.get(), this, map, BlankBit());
  // The editor may change the map or the fuses: the other one follows.
  if (map->Map()->modified) map->MapToLinear();
  if (gMainBuffer->modified) {
    map->LinearToMap();
    ShowFuseChecksum();
    IsChecksumChanged();
  }
  // Joins the earlier flag back in, so changes made before this session still count as modified.
  gMainBuffer->modified = gMainBuffer->modified || fusesBefore;
  RefreshDevView();
}

// ---- TXC95Group ---------------------------------------------------------------------------------

int TXC95Group::Initialise() {
  if (!TJedLogGroup::Initialise()) return 0;
  // Replaces the page the base class has just set, so it must follow the base call.
  pageLayouts[0] = &XC95_CONFIG_PAGE_LAYOUT;
  if (ServesCode({1025})) {
    if (!LoadDefineNames()) return 0;
    BindJedNames();
    bufSignature = BindBuffer("_BUF_Signature");
    retryCount = BindSetting("_VAR_RETRY");
    eraseRetryCount = BindSetting("_VAR_ERS_RTY");
    BindFunction(kFunPostConfig);
    if (!FinishBinding()) return 0;
  }
  return 1;
}

void TXC95Group::PrintSignature() {
  // The signature is a NUL-terminated text within the variable; what the device left there is
  // shown up to its 32 bytes, printable characters only.
  std::string text;
  // Without a bound variable the line is still printed, with empty quotes.
  if (bufSignature != nullptr) {
    for (uint8_t c : bufSignature->bytes) {
      if (c == 0) break;
      text.push_back(std::isprint(c) ? static_cast<char>(c) : '.');
    }
  }
  PrintMsg(kMsgResult, "Signature String : \"%s\"", text.c_str());
}

// Returns whether the pass ran and leaves its finding in the verdict and, for verify and blank
// check, in the matching flag. The verdict starts at 1, so a pass that never reached its walk also
// leaves the flag at 1; callers must test the result before they trust the flag.
int TXC95Group::RunPass(int16_t mode, const char* title, bool printTitle, int* verdict) {
  if (printTitle) PrintMsg(kMsgInfo, "%s", title);
  SetOperation(mode);
  *verdict = 1;
  int result = started ? 1 : StartDevice();
  if (result == 1) {
    if (mode == kModeRead) PrintSignature();
    result = CallScriptFunction(kFunDevInit, 10) ? 1 : 0;
    if (result == 1) {
      result = WalkFuseMap(mode, title, fuseMap.get(), verdict);
      if (result == 1) CallScriptFunction(kFunDevReset, 10);
    }
  }
  if (mode == kModeProgramVerify) VerifyFlag = *verdict;
  if (mode == kModeBlankCheck) BlankFlag = *verdict;
  if (userBreak) PrintMsg(kMsgError, "User break !");
  return result == 1 ? 1 : 0;
}

int TXC95Group::RunOperation(int16_t mode, const char* title) {
  int verdict = 1;
  const int result = RunPass(mode, title, true, &verdict);
  return result && verdict ? 1 : 0;
}

// The loop body runs once and exists so that a break from any step leads to EndProgram, which is
// called on every path.
int TXC95Group::Program() {
  // Each command starts from a device counted blank and not yet verified.
  BlankFlag = 1;
  VerifyFlag = 0;
  int result = 1;
  int verdict = 1;
  do {
    if (Option(LOGOPT_BLANK_CHECK)) {
      result = RunPass(kModeBlankCheck, "Blank checking...", true, &verdict);
      if (!result) break;
      // Reached only after a blank check that ran. With that option off, BlankFlag keeps its 1 and
      // the device counts as blank here and in the erase decision below.
      if (BlankFlag == 0 && !ProgramNotBlankDevice()) {
        result = 0;
        break;
      }
    }
    if (Option(LOGOPT_PROGRAM)) {
      if (EraseBeforeProgram(BlankFlag == 0)) {
        PrintMsg(kMsgInfo, "Erasing...");
        result = TXC95Group::Erase();
        if (!result) break;
      }
      // A retry count below 1 still programs once.
      const int32_t retries = retryCount != nullptr && *retryCount > 1 ? *retryCount : 1;
      bool failedPass = false;
      VerifyFlag = 0;
      for (int32_t k = 1; k <= retries; ++k) {
        char programTitle[64];
        char verifyTitle[64];
        if (k == 1) {
          std::snprintf(programTitle, sizeof programTitle, "Programming...");
        } else {
          std::snprintf(programTitle, sizeof programTitle, "Vfy Fail, Retry Program %d (MAX=%d)",
                        static_cast<int>(k), static_cast<int>(retries));
        }
        std::snprintf(verifyTitle, sizeof verifyTitle, "Margin Verifying %d ", static_cast<int>(k));
        result = RunOperation(kModeProgram, programTitle);
        // A programming pass that fails ends the loop at once; only a bad verify verdict leads to
        // another round.
        if (!result) {
          failedPass = true;
          break;
        }
        VerifyFlag = 1;
        result = RunPass(kModeProgramVerify, verifyTitle, true, &verdict);
        if (!result) {
          failedPass = true;
          break;
        }
        if (VerifyFlag == 1) break;
      }
      // The flag is 0 when the rounds are used up, and also when a programming pass failed before
      // any good verify. A verify pass that could not run may leave it at 1, and failedPass
      // catches that case below.
      if (VerifyFlag == 0) {
        PrintMsg(kMsgError, "Program Error !");
        result = 0;
        break;
      }
      if (failedPass) {
        result = 0;
        break;
      }
    }
    // No post-programming step here.
    result = ProgramLaterSteps(result, false);
  } while (false);
  return EndProgram(result);
}

// Repeats erase and blank check until the device is blank or the count is used up. With a count of
// 3 and a device that is blank after the second erase, BlankFlag goes from 0 to 1, the third round
// is skipped and the command succeeds.
int TXC95Group::Erase() {
  BlankFlag = 1;
  // A retry count below 1 still erases once.
  const int32_t retries = eraseRetryCount != nullptr && *eraseRetryCount > 1 ? *eraseRetryCount : 1;
  int result = 0;
  for (int32_t i = 1; i <= retries; ++i) {
    char eraseText[64];
    char checkText[64];
    if (i == 1) {
      std::snprintf(eraseText, sizeof eraseText, "Erasing...");
      std::snprintf(checkText, sizeof checkText, "Blank checking...");
    } else {
      std::snprintf(eraseText, sizeof eraseText, "Blank Fail, Retry Erasing %d (MAX=%d)",
                    static_cast<int>(i), static_cast<int>(retries));
      std::snprintf(checkText, sizeof checkText, "Retry Blank Checking %d ", static_cast<int>(i));
    }
    PrintMsg(kMsgResult, "%s", eraseText);
    result = TLogicGroup::EraseCore();
    // A failed erase step is not retried; only a device that was erased but is found not blank
    // gets another round.
    if (result != 1) break;
    PrintMsg(kMsgInfo, "%s", checkText);
    int verdict = 1;
    // The text has just been printed, so the pass is told not to print its title again.
    result = RunPass(kModeBlankCheck, checkText, false, &verdict);
    if (!result) break;
    if (BlankFlag == 1) break;
  }
  // Still not blank after the last attempt: the erase failed.
  if (result && BlankFlag == 0) result = 0;
  return EndCommand(result, "Erase complete.");
}
