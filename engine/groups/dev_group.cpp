/*
 * Carries the state and the steps that device groups share. Initialise takes the kernel, variable
 * names and device record from the script file and installs the record; the binding methods then
 * turn script names into indexes and pointers, collecting failures in bindingFailed_ until
 * BindingResult. A device command is bracketed by BeginOperation, StartDevice, EndDevice or
 * EndCommand, and FinishOperation, which share started, forceFail and gLinkError. Pending blocks
 * let a whole block be transferred once while its cells are judged one by one. ReleaseResources
 * undoes the setup in an order that respects who owns what.
 */
#include "engine/groups/dev_group.h"

#include <cstdio>
#include <cstring>

#include "devicedb/config_map.h"
#include "devicedb/dev_record.h"
#include "devicedb/fam_code.h"
#include "devicedb/record_problem.h"
#include "devicedb/script_records.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_installer.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "formats/file_io.h"
#include "formats/file_options.h"
#include "platform/clock.h"
#include "services/shell.h"
#include "streams/resource_file.h"

// ---- Engine state -------------------------------------------------------------------------------

const char* const SCRIPT_FUNCTION_NAMES[kScriptFunctionCount] = {
    "_FUN_POWERON",
    "_FUN_POWEROFF",
    "_FUN_DEVINIT",
    "_FUN_DEVRESET",
    "_FUN_LOAD",
    "_FUN_PROGRAM",
    "_FUN_PROG",
    "_FUN_READ",
    "_FUN_READCFG",
    "_FUN_BLKCHK",
    "_FUN_VERIFY",
    "_FUN_ERASE",
    "_FUN_PROTECT",
    "_FUN_UNPROTECT",
    "_FUN_UNLOCK",
    "_FUN_SECU",
    "_FUN_POSTPROG",
    "_FUN_GETID",
    "_FUN_DNLDREAD",
    "_FUN_DNLDBLKCHK",
    "_FUN_DNLDPROG",
    "_FUN_DNLDVERIFY",
    "_FUN_DNLDPREERASE",
    "_FUN_XC3030Data",
    "_FUN_FileToCfg",
    "_FUN_PostOption",
    "_FUN_PreConfig",
    "_FUN_PostConfig",
    "_FUN_PostLoadProject",
    "_FUN_PostEditBuf",
    "_FUN_PREUNPROTECT",
    "",
};

// The script block index of each named function, or -1 when the script does not define it.
int16_t gFunctionIndex[kScriptFunctionCount];
int32_t* gVerifyLevelRef[kVerifyLevelRefs] = {};
int32_t* gMarginVerifyRef = nullptr;
int gMassProductionResult = 1;
uint32_t gMassResultColour = kMassColourPass;
uint32_t gSessionCounter = 0;
RowWords gSocketContacts{};
RowWords gSocketDeviceMask{};
RowWords gSocketFreeMask{};
RowWords gSocketGroundMask{};
RowWords gSocketSupplyMask{};

namespace {
// The built-in routine table the current group installed (gCFunTable points at it).
std::unique_ptr<TCFunTable> gOwnedCFunTable;

// Runs during static initialisation: without it the zeroed array would name block 0 for each
// function until the first reset.
struct IndexCacheInit {
  IndexCacheInit() { ResetFunctionIndexCache(); }
} gIndexCacheInit;
}  // namespace

void IncSessionCounter() {
  // Wraps to 0 after 9999999, so the number never needs more than seven digits.
  gSessionCounter = gSessionCounter >= 9999999 ? 0 : gSessionCounter + 1;
}

void ResetFunctionIndexCache() {
  for (int16_t& index : gFunctionIndex)
    index = -1;
  for (int32_t*& ref : gVerifyLevelRef)
    ref = nullptr;
  gMarginVerifyRef = nullptr;
}

bool IsFunctionDefined(int16_t index) {
  // The sign test comes first so that the -1 of an unbound function is not used as a block index.
  return index >= 0 && TKernel::Block(index) != nullptr;
}

uint32_t CallScriptFunction(TScriptFunction f, int16_t seconds) {
  // Does not test whether the function is defined, so an index of -1 goes on to the kernel;
  // optional steps go through CallIfDefined.
  return TKernel::CallFunction(gFunctionIndex[f], seconds);
}

uint32_t CallIfDefined(TScriptFunction f, int16_t seconds) {
  // A step the script does not define counts as done: the result is 1, the same as success.
  if (!IsFunctionDefined(gFunctionIndex[f])) return 1;
  return CallScriptFunction(f, seconds);
}

void ResetEngineState() {
  // The group goes first, because its release still works with gKernelState, gMainBuffer and the
  // routine table, all of which are reset below.
  DestroyDevGroup();
  delete gMainBuffer;
  gMainBuffer = nullptr;
  ResetKernelState();
  ResetFunctionIndexCache();
  // Cleared before the owner frees the table, so that gCFunTable does not point at freed memory.
  gCFunTable = nullptr;
  gOwnedCFunTable.reset();
  ResetBuiltinDriverImages();
  ResetHwCommands();
  ResetLinkState();
  ResetShellState();
  ResetFormats();
  gMassProductionResult = 1;
  gMassResultColour = kMassColourPass;
  gSessionCounter = 0;
  gSocketContacts = gSocketDeviceMask = gSocketFreeMask = gSocketGroundMask = gSocketSupplyMask =
      RowWords{};
}

// ---- Error report ----------------------------------------------------------------------------

const char* const DEVICE_ERROR_TEXTS[kDeviceErrorTexts] = {
    "",
    "Zentrix-R7PL/USB power off or disconnected from PC !",
    "Over current detected !",
    "Unknown run time instruction reached !",
    "Function code has not been initialized yet !",
    "Manufacturer's code unmatched !",
    "Device code unmatched !",
    "Please select EP1810(89) !",
    "Please select EP1810 !",
    "The device has been secured !",
    "This device does not support secure & UES programming !",
    "Program CONFIGURE-BIT error !",
    "Device contact error, an invalid, damaged or secured !",
    "Programming error !",
    "Program Configuration Word error!",
    "U4 ID unmatched !",
    "U3 ID unmatched !",
    "U2 ID unmatched !",
    "U1 ID unmatched !",
    "U14 ID unmatched !",
    "U13 ID unmatched !",
    "U12 ID unmatched !",
    "U11 ID unmatched !",
    "Product ID unmatched !",
    "Device might be secured or ID unmatch !",
    "Configure Word Error !",
    "OPTION BYTE Program Error!",
    "RESET Polarity Program Fail!",
    "Parity Bit(s) Error!",
    "Architecture Code Unmatch!",
    "Erase error !",
    ("Some special fuses was programmed,Unable to perform loading or writing accress before erase "
     "the chip !"),
    "Algorithm Code Error!",
    "Dummy Cell Data Error!",
    "This device does not support LF mode",
    "Security error !",
};

void ShowErrorCode(int code, int levelIndex) {
  if (code == 0) return;
  // A timeout is tested at once: if the programmer answers again, the time-out line is all that is
  // shown and the drivers are idled. Otherwise it goes on to the message about the lost
  // connection.
  if (code == kLinkTimeout) {
    PrintMsg(kMsgError, "Time-Out error !");
    if (HwLinkTest()) {
      HwSendIdle();
      return;
    }
  }
  // A negative index is taken as 0, the fatal level.
  if (levelIndex < 0) levelIndex = 0;
  static constexpr int kLevels[4] = {kMsgFatal, kMsgError, kMsgInfo, kMsgResult};
  if (code == kLinkTimeout && levelIndex < 4) {
    // The communication failure names the build's product.
    PrintMsg(kLevels[levelIndex], "%s power off or disconnected from PC !", zx::ProductName());
  } else if (code >= 1 && code < kDeviceErrorTexts && levelIndex < 4) {
    // For example, code 13 with levelIndex 1 prints "Programming error !" at kMsgError. With
    // levelIndex 4 the same code gives "Error code = 13" instead, since only four levels are
    // mapped.
    PrintMsg(kLevels[levelIndex], "%s", DEVICE_ERROR_TEXTS[code]);
  } else {
    PrintMsg(levelIndex < 4 ? kLevels[levelIndex] : kMsgError, "Error code = %d", code);
  }
}

// ---- Construction --------------------------------------------------------------------------

TProgramableDevGroup::TProgramableDevGroup(TSelectedDevice* device, TResourceFile* script)
    : scriptFile(script), selectedDevice(device) {}

TProgramableDevGroup::~TProgramableDevGroup() {
  // A derived group's part is already destroyed here, so whatever it adds must be freed by its own
  // destructor.
  TProgramableDevGroup::ReleaseResources();
  delete gMainBuffer;
  gMainBuffer = nullptr;
}

namespace {
// Reports an object the script file lacks or cannot deliver.
void ReportMissingObject(const char* key) {
  ErrorBox("The object '%s' of the algorithm group file is missing or damaged !", key);
}
}  // namespace

// Returns 0 at the first thing that is missing and leaves what was loaded until then in the
// members, where ReleaseResources finds and frees it.
int TProgramableDevGroup::Initialise() {
  // A buffer that already exists is kept with its contents.
  if (gMainBuffer == nullptr) gMainBuffer = new TBuffer(65536, 16);
  SelectPinDriverImage(0);
  gCFunTable = nullptr;
  gOwnedCFunTable.reset();
  ResetFunctionIndexCache();
  if (scriptFile == nullptr || selectedDevice == nullptr) return 0;

  kernel = scriptFile->Get<TKernel>("Kernel");
  if (kernel == nullptr) {
    ReportMissingObject("Kernel");
    return 0;
  }
  varNames = scriptFile->Get<TVarName>("VarName");
  if (varNames == nullptr) {
    ReportMissingObject("VarName");
    return 0;
  }
  // ReleaseResources takes this pointer back before it deletes the script file.
  gKernelState.scriptFile = scriptFile;

  const std::string key = MakeScriptKey(kKeyDevice, selectedDevice->deviceId);
  TDev* record = scriptFile->Get<TDev>(key.c_str());
  if (record == nullptr) {
    ReportMissingObject(key.c_str());
    return 0;
  }
  // Handed over before it is resolved: the kernel releases the record it holds, so the record is
  // freed even when the installation fails below.
  kernel->installedDevice = record;
  TKernelInstaller installer;
  // Cleared so that the box below cannot give the reason of an earlier failure.
  zx::ClearLastScriptProblem();
  if (!record->Resolve(installer) || installer.Failed()) {
    // The box says why: what the kernel refused, or else the script object that was missing
    // or damaged.
    ErrorBox("The device record '%s' cannot be installed: %s", key.c_str(),
             installer.Failed() ? installer.Problem().c_str() : zx::LastScriptProblem().c_str());
    return 0;
  }
  deviceRecord = record;

  // Points into the kernel's header and is not owned here; ReleaseResources only sets it to null.
  options = gKernelState.header != nullptr ? &gKernelState.header->optionArea.block : nullptr;
  if (options == nullptr) return 0;
  // Empty layouts keep Configuration from opening option pages until some are set.
  for (const TOptionLayout*& layout : pageLayouts)
    layout = nullptr;
  // Borrowed from the smart pointers of gKernelState, so these must not be deleted here.
  configMap = gKernelState.configMap.get();
  configLayout = gKernelState.configLayout.get();

  FlushToLogFile();
  PrintMsg(kMsgResult, "%s %s", selectedDevice->vendorName, selectedDevice->deviceName);

  started = 0;
  checksPassed = 0;
  forceFail = 0;
  editorState = 0;
  fileIO = nullptr;
  fileOptions = std::make_unique<TFileOptions>();
  ClearFileOptions(fileOptions.get());
  blankByte = record->blank;
  return 1;
}

// Each owned pointer is set to null once freed, so a second call, such as the destructor's after
// an explicit one, does no harm.
void TProgramableDevGroup::ReleaseResources() {
  // Only a table this code owns is withdrawn; a gCFunTable set to some other table stays.
  if (gCFunTable == gOwnedCFunTable.get()) gCFunTable = nullptr;
  gOwnedCFunTable.reset();
  delete fileIO;
  fileIO = nullptr;
  // The kernel goes first: it releases the device record it holds and frees its tables.
  if (kernel != nullptr) {
    zx::DestroyStreamable(kernel);
    kernel = nullptr;
  }
  deviceRecord = nullptr;
  options = nullptr;
  configMap = nullptr;
  configLayout = nullptr;
  if (varNames != nullptr) {
    zx::DestroyStreamable(varNames);
    varNames = nullptr;
  }
  FreeDefineNames();
  if (scriptFile != nullptr) {
    // The global reference is dropped only when it names this group's file; one set to another
    // file stays valid.
    if (gKernelState.scriptFile == scriptFile) gKernelState.scriptFile = nullptr;
    delete scriptFile;
    scriptFile = nullptr;
  }
  fileOptions.reset();
}

void TProgramableDevGroup::InstallCFunTable(std::unique_ptr<TCFunTable> table) {
  // The assignment frees the table installed before, so gCFunTable must be pointed at the new one
  // straight after it.
  gOwnedCFunTable = std::move(table);
  gCFunTable = gOwnedCFunTable.get();
}

// ---- Name binding ------------------------------------------------------------------------------

int TProgramableDevGroup::LoadDefineNames() {
  // A list still loaded from an earlier binding is freed first, or its only pointer would be
  // overwritten.
  FreeDefineNames();
  defineNames = scriptFile != nullptr ? scriptFile->Get<TDNCol>("DefineName") : nullptr;
  if (defineNames == nullptr) {
    ReportMissingObject("DefineName");
    bindingFailed_ = 1;
    return 0;
  }
  return 1;
}

void TProgramableDevGroup::FreeDefineNames() {
  if (defineNames == nullptr) return;
  zx::DestroyStreamable(defineNames);
  defineNames = nullptr;
}

bool TProgramableDevGroup::FindDefinedIndex(const char* name, uint16_t* value) {
  return defineNames != nullptr && name != nullptr && defineNames->Lookup(name, value);
}

// The 0 returned for an unknown name can also be a real index; bindingFailed_ is what marks the
// failure.
uint16_t TProgramableDevGroup::GetDefinedIndex(const char* name) {
  uint16_t value = 0;
  if (FindDefinedIndex(name, &value)) return value;
  ErrorBox("The internal defined name '%s' doesn't exist !", name ? name : "");
  bindingFailed_ = 1;
  return 0;
}

void TProgramableDevGroup::BindFunction(TScriptFunction f, bool required) {
  uint16_t value = 0;
  gFunctionIndex[f] =
      LookUpName(SCRIPT_FUNCTION_NAMES[f], required, &value) ? static_cast<int16_t>(value) : -1;
}

bool TProgramableDevGroup::LookUpName(const char* name, bool required, uint16_t* value) {
  // An optional name that is absent shows no box and leaves bindingFailed_ alone.
  if (!required) return FindDefinedIndex(name, value);
  const int failedBefore = bindingFailed_;
  *value = GetDefinedIndex(name);
  return !(bindingFailed_ && !failedBefore);
}

TKernelBuf* TProgramableDevGroup::BindBuffer(const char* name, bool required) {
  uint16_t value = 0;
  if (!LookUpName(name, required, &value)) return nullptr;
  TKernelBuf* buf = TKernel::BufVar(value);
  // This fails the binding for optional names too: a name that is defined but leads to no variable
  // is an error, unlike one that is absent.
  if (buf == nullptr) {
    ErrorBox("The buffer variable '%s' is outside the kernel's table !", name);
    bindingFailed_ = 1;
  }
  return buf;
}

int32_t* TProgramableDevGroup::BindSetting(const char* name, bool required) {
  TFamSetting* setting = BindSettingRecord(name, required);
  // The result points at the value inside the setting record, so it is usable only as long as the
  // kernel's settings exist, and writes through it change the setting itself.
  return setting != nullptr ? &setting->value : nullptr;
}

TFamSetting* TProgramableDevGroup::BindSettingRecord(const char* name, bool required) {
  uint16_t value = 0;
  if (!LookUpName(name, required, &value)) return nullptr;
  TFamSetting* setting = TKernel::Setting(value);
  if (setting == nullptr) {
    // An optional setting may be defined by name and still have no value for this device; it then
    // comes back as null without a message.
    if (required) {
      ErrorBox("The setting '%s' has no value for this device !", name);
      bindingFailed_ = 1;
    }
    return nullptr;
  }
  return setting;
}

// Closes a round of binding: it gives 1 only when no required name failed, clears the flag for the
// next round and frees the name list, so LoadDefineNames must run again before more names are
// bound.
int TProgramableDevGroup::BindingResult() {
  const int ok = !bindingFailed_;
  bindingFailed_ = 0;
  FreeDefineNames();
  return ok;
}

bool TProgramableDevGroup::ServesCode(std::initializer_list<int> codes) const {
  const int code = GroupCode();
  for (int c : codes)
    if (c == code) return true;
  return false;
}

// ---- Steps the families share ----------------------------------------------------------------

int TProgramableDevGroup::CheckInsertionAsking(bool wanted) {
  // Retry comes back here and repeats the check. Ignore returns 1 just as a good insertion does,
  // while Abort sets userBreak and returns 0. With checksPassed already set, nothing is checked.
  while (wanted && !checksPassed) {
    std::string text;
    if (CheckInsertion(&text, nullptr, 0)) return 1;
    PrintMsg(kMsgError, "%s", text.c_str());
    const int answer = AskAbortRetryIgnore(text.c_str());
    if (answer == 1) return 1;  // Ignore
    if (answer == 2) {          // Abort
      userBreak = 1;
      return 0;
    }
  }
  return 1;
}

int TProgramableDevGroup::SendDeviceDriverImage() {
  const int16_t k = gFunctionIndex[kFunXC3030Data];
  // A device without an image of its own needs nothing sent, which counts as success.
  if (!IsFunctionDefined(k)) return 1;
  // A stored block is its bytes followed by one word: the image must be there whole.
  if (TKernel::BlockLength(k) < zx::kPinDriverImageSize + 1) {
    PrintMsg(kMsgError, "The pin-driver configuration of the device is shorter than %u bytes !",
             static_cast<unsigned>(zx::kPinDriverImageSize));
    return 0;
  }
  return HwLoadImage(reinterpret_cast<const uint8_t*>(TKernel::Block(k)));
}

// ---- Simple slots ---------------------------------------------------------------------------

uint32_t TProgramableDevGroup::GetBufferSize() {
  TBuffer* buffer = GetBuffer();
  return buffer != nullptr ? static_cast<uint32_t>(buffer->Size()) : 0;
}

uint32_t TProgramableDevGroup::DeviceCaps() const {
  return gKernelState.header != nullptr ? gKernelState.header->optionArea.devcap : 0;
}

void TProgramableDevGroup::PostLoadProject() {
  CallIfDefined(kFunPostLoadProject, 10);
}

void TProgramableDevGroup::ShowDataChecksum() {
  if (gMainBuffer != nullptr) SetChecksumField(gMainBuffer->SumSelection());
}

// The completion line needs a result of exactly 1; EndDevice runs whatever the result, and the
// result is returned unchanged.
int TProgramableDevGroup::BlankCheck() {
  const int result = RunOperation(kModeBlankCheck, "Blank checking...");
  if (result == 1) PrintMsg(kMsgResult, "Blank check complete.");
  EndDevice();
  return result;
}

int TProgramableDevGroup::Verify() {
  const int result = RunOperation(kModeVerify, "Verifying...");
  if (result == 1) PrintMsg(kMsgResult, "Verify complete.");
  EndDevice();
  return result;
}

void TProgramableDevGroup::OperationOptions() {
  // The dialog's answer is not looked at: the script's step below runs after Cancel too, unlike
  // the one in Configuration.
  if (options != nullptr) RunOptionsDialog(optionLayout, options);
  CallIfDefined(kFunPostOption, 10);
}

// A mapped set takes precedence over the option pages: with a split table it opens as pages,
// without one as a single dialog. When neither applies, confirmed stays 0 and no script step runs.
void TProgramableDevGroup::Configuration() {
  int confirmed = 0;
  if (gAppState.mappedSet.found) {
    CallIfDefined(kFunPreConfig, 10);
    const TSplitTable* split = nullptr;
    if (gAppState.mappedSet.fromListA) {
      if (gAppState.mappedSet.setA != nullptr) split = gAppState.mappedSet.setA->pages;
    } else if (gAppState.mappedSet.setB != nullptr) {
      split = gAppState.mappedSet.setB->pages;
    }
    confirmed = split != nullptr ? RunEOptionsPages(split) : RunEOptionsDialog();
  } else if (pageLayouts[0] != nullptr && gOptionPages[0] != nullptr) {
    CallIfDefined(kFunPreConfig, 10);
    confirmed = RunOptionPagesDialog(pageLayouts);
  }
  // The script's step after the sheet acts on what OK confirmed: after Cancel the device's
  // configuration, options and data stay as they were.
  if (confirmed) CallIfDefined(kFunPostConfig, 10);
}

int TProgramableDevGroup::Parameters() {
  const int16_t count = gKernelState.header != nullptr ? gKernelState.header->settingCount : 0;
  return RunParaDialog(count, varNames);
}

// ---- Pending blocks ----------------------------------------------------------------------------

namespace {
// The countdown index of the cell at which a stopped block failed.
bool IsFailingCell(const TPendingBlock& block, int16_t index) {
  // A count of 5 after the stop means index 5, or index 6 when lastChunk is set.
  const int failing = block.count + (block.lastChunk ? 1 : 0);
  return index == failing;
}
}  // namespace

// Called once per cell of a block. The call that finds the block pending sends all of it; the
// following calls send nothing and only compare their index with the recorded stop. The result
// tells whether the transfer worked, cellOk whether this cell did.
int TProgramableDevGroup::StreamPendingBlock(int* cellOk, int16_t index) {
  *cellOk = 1;
  TPendingBlock& block = pendingBlock;
  if (block.pending) {
    int result = 1;
    if (block.count != 0) {
      int stopped = 0;
      // The driver overwrites count with the place where it stopped, so the original number is
      // kept for the range check.
      const int16_t cells = block.count;
      int16_t count = cells;
      result = gDriver != nullptr &&
               gDriver->WriteStreamEcho(block.data, block.unitSize, &count, &stopped);
      block.count = count;
      block.stopped = stopped ? 1 : 0;
      // A stop at a count that names no cell of the block would pass the block unchecked.
      if (result && block.stopped && (count < 0 || count >= cells)) {
        PrintMsg(kMsgError, "The programmer stopped the block at an unknown cell (%d of %d) !",
                 count, cells);
        block.stopped = 0;
        block.pending = 0;
        return 0;
      }
      if (result && block.stopped && IsFailingCell(block, index)) *cellOk = 0;
    }
    // Cleared after a failed transfer too, so the block is not sent a second time.
    block.pending = 0;
    return result;
  }
  // Reached by the later cells of a block that was already sent: only the one the stop names is
  // marked bad.
  if (block.stopped && IsFailingCell(block, index)) *cellOk = 0;
  return 1;
}

int TProgramableDevGroup::ReadPendingBlock(uint8_t* dest) {
  return ReadPendingBlockWith(dest, true);
}

int TProgramableDevGroup::ReadPendingBlockWith(uint8_t* dest, bool acknowledged) {
  TPendingBlock& block = pendingBlock;
  if (!block.pending) return 1;
  // Cleared before the checks, so a block that cannot be read is not tried again by the next call.
  block.pending = 0;
  if (block.count <= 0) return 1;
  const uint32_t bytes = static_cast<uint32_t>(block.unitSize) * static_cast<uint32_t>(block.count);
  // The driver takes a 16-bit length. Units of 2 bytes times 256 give 512 and pass; 4 times 16384
  // give 65536, which would become 0 in the cast, and are refused.
  if (bytes > 0xFFFF || gDriver == nullptr) return 0;
  const auto n = static_cast<uint16_t>(bytes);
  return acknowledged ? gDriver->ReadBlockAck(dest, n) : gDriver->ReadBlock(dest, n);
}

// ---- The command bracket ---------------------------------------------------------------------

int TProgramableDevGroup::BeginOperation() {
  // What the last command left is reset before the first check that can fail, so an early return
  // does not leave an old break or check result behind.
  userBreak = 0;
  deviceBlank = 1;
  checksPassed = 0;
  // The message level a script named for its error went with that error: an error of this
  // command that names none (the kernel's own) is not shown at it.
  gErrorMsgIndex = 0;
  StartLogTimer();
  if (gDemoMode) {
    PrintMsg(kMsgError, "This function is not supported in demo mode !");
    return 0;
  }
  if (!HwLinkTest()) {
    PrintMsg(kMsgFatal, "Power on %s and check parallel port interface !", zx::ProductName());
    return 0;
  }
  HwCheckFirmwareVersion();
  const uint16_t required = selectedDevice != nullptr ? selectedDevice->levelMask : 0;
  // One shared bit is enough: capabilities 2 and a mask of 6 pass. Without a selected device the
  // mask is 0 and the command is refused.
  if ((gProgrammerCaps & required) == 0) {
    PrintMsg(kMsgError, "Upgrade F/W 2.0 and H/W B1.0 required !");
    return 0;
  }
  HwSendIdle();
  const double version = HwGetFirmwareVersion();
  // Firmware 2.1 is matched with image 1, any other with image 0. After Initialise has selected
  // image 0, firmware 2.1 gives 0 against 1 and the image is sent; with other firmware the upload
  // is skipped.
  const int resident = version == 2.1 ? 1 : 0;
  if (PinDriverImageIndex() != resident) {
    if (!HwLoadImage(gPinDriverImage)) {
      PrintMsg(kMsgError, "The pin-driver image could not be sent to the programmer !");
      return 0;
    }
  }
  return 1;
}

void TProgramableDevGroup::FinishOperation(int result, int skipAccounting) {
  // The LED value is 2 for a pass, 1 for a failure and -1 to leave the LEDs alone.
  int led = 2;  // pass
  if (skipAccounting) {
    // Nothing is counted; a device that was not programmed gets neither the pass LED nor the
    // pass sound.
    if (result != 0 && forceFail == 0)
      PlayDing();
    else
      led = -1;
  } else {
    PrintElapsedTime();
    // Both the general flag bit and the mark for this operation must be set before the statistics
    // change.
    const bool counts = (gStatCounters.flags & 1) != 0 && gStatCounters.countThisOperation != 0;
    if (result != 0 && forceFail == 0) {
      if (counts) ++gStatCounters.currentCount;
      IncSessionCounter();
      PlayDing();
    } else {
      if (counts) {
        // A failure raises both counters, so currentCount is the total and passes are the
        // difference.
        ++gStatCounters.currentCount;
        ++gStatCounters.currentFailures;
      }
      led = 1;
      PlayChord();
      // Used up by this failure, so that it does not fail the next command as well.
      forceFail = 0;
    }
  }
  // After a timeout no LED command is sent to a programmer that has stopped answering.
  if (led >= 0 && gLinkError != kLinkTimeout) HwSetLeds(led);
  RefreshDevView();
}

// ---- Device steps ---------------------------------------------------------------------------

namespace {
// One packet under its own deadline, gLinkError cleared first.
int SendTimed(std::initializer_list<uint8_t> bytes, uint32_t ms) {
  // The deadline set here stays in force after the call, so later traffic runs under it until it
  // is set again.
  gLinkError = 0;
  SetCommTimeoutMs(ms);
  const uint8_t* data = bytes.begin();
  return HwSendPacket(data, static_cast<uint16_t>(bytes.size()));
}
}  // namespace

int TProgramableDevGroup::StartDevice() {
  const uint32_t ok = CallScriptFunction(kFunPowerOn, 10);
  // The drivers are reset once more after the power-on step ended cleanly, so that a device
  // drawing over-current once powered is caught before anything else is driven.
  if (TKernel::EndSequence() == 0) {
    const uint8_t wait[] = {0x4F, 0x64, 0x00};
    // This one packet gets 7 seconds; the deadline goes back to 1 second before the drivers are
    // reset.
    SetCommTimeoutMs(7000);
    if (gDriver != nullptr) gDriver->SendPacket(wait, sizeof wait);
    SetCommTimeoutMs(1000);
    if (gDriver != nullptr) gDriver->ResetPinDrivers();
  }
  // Asked again because the reset above may have uncovered an over-current that the first answer
  // did not show.
  const uint16_t last = TKernel::EndSequence();
  if (last == kLinkOverCurrent) {
    PrintMsg(kMsgError, "Device inserted backwards or damaged already!");
    // Set on this failing path as well, since the power-on step has already run; EndDevice clears
    // it.
    started = 1;
    gLinkError = 0;
    return 0;
  }
  if (ok) {
    // The outcome of these two packets is not looked at: the result depends on the power-on step
    // alone.
    SendTimed({0x56, 0x0A, 0x01}, 1000);
    SendTimed({0x40, 0x01}, 1000);
  }
  started = 1;
  return ok ? 1 : 0;
}

void TProgramableDevGroup::EndDevice() {
  // A programmer that timed out is not sent the idle command; the state and the work dialog are
  // cleaned up either way.
  if (gLinkError != kLinkTimeout) {
    HwSendIdle();
  }
  started = 0;
  CloseWorkDialog();
}

int TProgramableDevGroup::EndCommand(int result, const char* success) {
  EndDevice();
  // A forced failure turns a good result into 0, which also holds back the success line. forceFail
  // itself stays set for FinishOperation.
  if (result == 1 && forceFail) result = 0;
  if (result == 1) PrintMsg(kMsgResult, "%s", success);
  return result;
}

// ---- Project snapshots ----------------------------------------------------------------------

namespace {
// The radio-group mask, the number mask and the 32 valid words.
bool SameConfigShape(const TConfigMap& a, const TConfigMap& b) {
  if (a.radioMask != b.radioMask || a.numberMask != b.numberMask) return false;
  for (int w = 0; w < kConfigWords; ++w)
    if (a.valid[w] != b.valid[w]) return false;
  return true;
}

bool SameMasks(const TOptionBlock& a, const TOptionBlock& b) {
  return a.checkMask == b.checkMask && a.radioMask == b.radioMask && a.numberMask == b.numberMask;
}
}  // namespace

// All comparisons come before the first assignment, so a snapshot that does not fit returns 0 and
// leaves the current options untouched.
int TProgramableDevGroup::RestoreOptionSnapshot(const TConfigMap* map, const TOptionBlock* given,
                                                const TOptionBlock* const* pages,
                                                const TFileOptions* givenFileOptions) {
  if (options == nullptr || given == nullptr) return 0;
  // The group and the snapshot must both have a configuration map or both lack one.
  if ((configMap == nullptr) != (map == nullptr)) return 0;
  if (configMap != nullptr && !SameConfigShape(*configMap, *map)) return 0;
  if (!SameMasks(*options, *given)) return 0;
  for (int i = 0; i < kMaxOptionPages; ++i) {
    const TOptionBlock* mine = gOptionPages[i];
    const TOptionBlock* theirs = pages != nullptr ? pages[i] : nullptr;
    // Page by page, both sides must have a block or both lack it. The copy loop below relies on
    // this when it reads pages[i] without a null test.
    if ((mine == nullptr) != (theirs == nullptr)) return 0;
    if (mine != nullptr && !SameMasks(*mine, *theirs)) return 0;
  }
  *options = *given;
  for (int i = 0; i < kMaxOptionPages && gOptionPages[i] != nullptr; ++i)
    *gOptionPages[i] = *pages[i];
  if (configMap != nullptr) *configMap = *map;
  // File options are optional: when either side has none, the rest is still restored and the
  // result is 1.
  if (givenFileOptions != nullptr && fileOptions != nullptr) *fileOptions = *givenFileOptions;
  return 1;
}

// Hands out pointers to the live objects, not copies, so later changes show through them and they
// end with the group's resources. A caller passes null for a part it does not want.
void TProgramableDevGroup::GetOptionSnapshot(TConfigMap** map, TOptionBlock** block,
                                             TOptionBlock*** pages, TFileOptions** files) {
  if (map) *map = configMap;
  if (block) *block = options;
  if (pages) *pages = gOptionPages;
  if (files) *files = fileOptions.get();
}
