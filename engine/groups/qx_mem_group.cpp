/*
 * Runs the commands of flash memory devices, moving data between gMainBuffer and the device
 * through the driver in blocks, and calling script functions once per sector for erase, unlock and
 * protection. A command clears the break flags, loads the script variables, starts the device,
 * runs its steps and ends the device before it reports. A step is bracketed by _FUN_DEVINIT and
 * _FUN_DEVRESET, with a block loop or a sector walk in between. Steps answer 0 for a failed call;
 * mismatches, cancels and non-blank cells travel separately in stopRequest, userBreak and
 * deviceBlank, so callers test both. Option ranges and the script's address variable count words,
 * while buffer offsets and sector tables count bytes.
 */
#include "engine/groups/qx_mem_group.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "buffers/auto_inc_data.h"
#include "devicedb/config_map.h"
#include "devicedb/dev_record.h"
#include "engine/groups/buffer_files.h"
#include "engine/groups/group_ui.h"
#include "engine/groups/id_check_table.h"
#include "engine/groups/mem_group.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "formats/file_options.h"
#include "services/shell.h"

// The script variables the flash steps share with the routines. BindFlashNames fills the pointers
// and ReleaseResources empties them; a pointer may be null, so the users below test it before they
// read or write through it.
TFlashBindings gFlashBindings;

// Lower-case hex without leading zeros. The value is printed as 64 bits, so a negative address
// shows as its two's complement: -1 gives sixteen f digits, which still fit the 24-character
// array.
std::string FlashHex(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// ---- Layout -------------------------------------------------------------------------------------

namespace {
const char* const kEncryptItems[] = {"Disable", "Enable", "Programmed"};
// The position of a text is the radio value that CollectVerifyLevels tests: 0 and 1 give two
// passes around the nominal supply, anything else one pass at it. Reordering the texts changes
// what a choice does.
const char* const kVerifyFactorItems[] = {"1.Twice VCC +/- 5%", "2.Twice VCC +/- 10%", "3.Once"};
const char* const kAutoIncItems[] = {"1.Binary", "2.ASCII Hex.", "3.ASCII Decimal", "4.Modulo-26"};
const char* const kVerifyLevelItems[] = {"1.Mult. VCC min/max ", "2.Once VCC"};

// The largest buffer a flash device may ask for.
constexpr uint64_t kMaxBufferBytes = 0x4000000;
// Deadlines of the block and sector steps (ms), and of word code run inside them (s).
constexpr uint32_t kReadBlockMs = 2000;
constexpr uint32_t kBlankBlockMs = 10000;
// A stream block gets the longest deadline because the transfer and the device's work on the
// block's words are waited for in one WriteStream call.
constexpr uint32_t kStreamBlockMs = 60000;
constexpr uint32_t kReadBackMs = 3000;
// A sector call, and a configuration bit read, run under their own deadline (CallInStep).
constexpr int16_t kSectorSeconds = 30;
constexpr int16_t kConfigReadSeconds = 2;
// Keeps a block's byte count within the uint16_t that ReadBlock takes and its word count within
// the int16_t that StreamRun passes.
constexpr int32_t kMaxBlockBytes = 8192;

// The valid words of the device's list-A configuration set, or null when it has none.
const TWordList* ConfigValidWords() {
  // The device's selection sets the list-A set only when it found the set in list A.
  const TConfigSet* set = gAppState.mappedSet.setA;
  // Null is a normal answer, not an error: the configuration steps then make a single script call
  // instead of going through sectors bit by bit.
  if (set == nullptr) return nullptr;
  const TWordList* valid = set->valid;
  return valid != nullptr && valid->count > 0 && valid->words != nullptr ? valid : nullptr;
}

// Built anew from the option sheet at each use, so the format, range and step are those set at
// that moment.
std::unique_ptr<TAutoIncData> MakeSerial(TQXMemGroup& g) {
  return std::make_unique<TAutoIncData>(
      g.Radio(kRadioAutoIncFormat), static_cast<uint32_t>(g.Number(kFlashAutoIncStart)),
      static_cast<uint32_t>(g.Number(kFlashAutoIncEnd)), g.Number(kFlashAutoIncValue));
}
}  // namespace

// The number in each entry must equal the length of its text array above; a text added there needs
// the count raised here.
const TOptionGroup FLASH_OPTION_RADIOS[4] = {
    {"Verify option", 3, kVerifyFactorItems},
    {"AutoInc.data format", 4, kAutoIncItems},
    {"Verify option", 2, kVerifyLevelItems},
    {"Encrypt Option", 3, kEncryptItems},
};

// A template without device limits. Initialise copies it into optionNumbers_ and sets minimum and
// maximum in the copy, by kFlash index, so the order of the entries must follow those indexes.
const TNumberSetting FLASH_OPTION_NUMBERS[kFlashNumbers] = {
    {"Start Address", 10, 16, 0, 0},        {"End Address", 10, 16, 0, 0},
    {"Start Erase", 10, 16, 0, 0},          {"End Erase", 10, 16, 0, 0},
    {"Buffer Size", 10, 16, 0x40000000, 0}, {"AutoInc.Start", 10, 16, 0, 0},
    {"AutoInc.End", 10, 16, 0, 0},          {"AutoInc.Value", 10, 16, 0, 0},
};

// ---- Construction -------------------------------------------------------------------------------

int TQXMemGroup::Initialise() {
  // The base class comes first, since the device record it leaves is examined next. A return of 0
  // from the checks that follow happens before the buffer and the option values are touched.
  if (!TProgramableDevGroup::Initialise()) return 0;
  flashDevice = dynamic_cast<TQXMemDev*>(deviceRecord);
  if (flashDevice == nullptr) {
    ErrorBox("The device record of %s is not a flash device record !", selectedDevice->deviceName);
    return 0;
  }
  const int widthBits = flashDevice->widthBits;
  // A cell must fit into one kernel variable: ReportMismatch reads a whole cell into an array of
  // TKernelBuf::kBytes.
  if (widthBits < 1 || widthBits > 8 * TKernelBuf::kBytes) {
    ErrorBox("The cell width of %s (%d bits) is not supported !", selectedDevice->deviceName,
             widthBits);
    return 0;
  }
  // Rounded up to whole bytes: 8 bits take 1 byte, 12 or 16 bits take 2, and 17 bits take 3.
  cellBytes = static_cast<uint16_t>((widthBits + 7) / 8);
  cellCount = flashDevice->sizeWords;
  // Multiplied in 64 bits so that a huge cell count cannot wrap and slip under the limit. With
  // both sizes held to 4000000h, the later casts to int32_t lose nothing.
  const uint64_t total = static_cast<uint64_t>(cellCount) * cellBytes;
  if (cellCount == 0 || total > kMaxBufferBytes || flashDevice->bufferBytes > kMaxBufferBytes) {
    ErrorBox("The size of %s is not supported !", selectedDevice->deviceName);
    return 0;
  }
  // The record may ask for more buffer than the cells fill, but never gets less than the cells
  // need. This size is also the least the Buffer Size option accepts.
  const int32_t bufferSize =
      static_cast<int32_t>(std::max<uint64_t>(flashDevice->bufferBytes, total));

  // 1. The status pane: the device, its size; the supplies it asks the group for.
  gDevView.vccRef = nullptr;
  gDevView.vppRef = nullptr;
  ShowMemorySize(*selectedDevice, deviceRecord, cellCount, widthBits);

  // 2. The option sheet of the flash family.
  std::copy(std::begin(FLASH_OPTION_NUMBERS), std::end(FLASH_OPTION_NUMBERS), optionNumbers_);
  optionLayout_ = {MEMORY_OPTION_LABELS, 21, FLASH_OPTION_RADIOS, 4, optionNumbers_, kFlashNumbers};
  optionLayout = &optionLayout_;

  // 3, 4. Sizes and the option numbers.
  blankByte = flashDevice->blank;
  editStart = 0;
  // Ranges are inclusive, so the last word is the count less one; cellCount is known to be above
  // zero here, or this would wrap.
  const int32_t last = static_cast<int32_t>(cellCount - 1);
  const int32_t bytes = static_cast<int32_t>(total);
  Number(kFlashStartAddress) = 0;
  Number(kFlashEndAddress) = last;
  Number(kFlashStartErase) = 0;
  Number(kFlashEndErase) = last;
  Number(kFlashBufferSize) = bufferSize;
  // Zero counts as not set, and another value is kept. A device of 80000h bytes gets 7FFFFh for
  // the start and 7FFF8h for the end, which spans its last eight bytes; max keeps the end from
  // going negative on a device below eight bytes.
  if (Number(kFlashAutoIncStart) == 0) Number(kFlashAutoIncStart) = bytes - 1;
  if (Number(kFlashAutoIncEnd) == 0) Number(kFlashAutoIncEnd) = std::max(bytes - 8, 0);
  Number(kFlashAutoIncValue) = 1;

  // 5. The sector layouts.
  normalItem = static_cast<int32_t>(flashDevice->normalItem);
  configItem = static_cast<int32_t>(flashDevice->configItem);
  normalTable = ExpandArea(normalItem);
  configTable = ExpandArea(configItem);

  // 6. The sheet's limits for this device.
  for (int i : {kFlashStartAddress, kFlashEndAddress, kFlashStartErase, kFlashEndErase})
    optionNumbers_[i].maximum = last;
  optionNumbers_[kFlashBufferSize].minimum = bufferSize;
  optionNumbers_[kFlashBufferSize].maximum = 0x40000000;
  optionNumbers_[kFlashAutoIncStart].maximum = bufferSize;
  optionNumbers_[kFlashAutoIncEnd].maximum = bufferSize;
  optionNumbers_[kFlashAutoIncValue].maximum = 0x10000000;

  // 7. The buffer and the kernel's data width.
  gMainBuffer->Resize(bufferSize);
  gKernelState.defaultWidth = static_cast<int16_t>(cellBytes);
  gKernelState.dataBuffer = gMainBuffer;

  // 8. File options and the checksum.
  SetOptionsFileName(fileOptions.get(), "*.*");
  fileOptions->size = static_cast<uint32_t>(bufferSize);
  fileOptions->clearMode = kClearBlank;
  checksumRange = {0, bufferSize - 1, 2};
  // The buffer gets the address of this object's member, not a copy, so later changes to the range
  // reach it and the member must stay alive while the buffer points to it.
  gMainBuffer->checksumRange = &checksumRange;
  SetChecksumField(gMainBuffer->SumSelection());
  MarkChecksumBaseline();

  // Codes 1030 to 1039 bind the plain flash names here. For another code this returns 1 with no
  // flash names bound by this method.
  const int code = GroupCode();
  if (code >= 1030 && code <= 1039) return BindFlashNames(kBindFlash);
  return 1;
}

// Gives a table whose entry 0 is the sector count n and whose entries 1 to n + 1 are byte
// addresses: the sector starts, then the end of the last one. Two sectors of 10000h bytes read 2,
// 0, 10000h, 20000h. The walks and RangeAccepted rely on that closing entry.
std::vector<int32_t> TQXMemGroup::ExpandArea(int32_t item) {
  // A size in words, or 0 or less: no sectors. Only an item from the base on names a map.
  if (item <= 0 || static_cast<uint32_t>(item) < SECTOR_MAP_ID_BASE) return {};
  const TSectorMapEntry* map = FindSectorMap(static_cast<uint32_t>(item));
  const int sectors = map != nullptr ? zx::SectorCount(*map) : -1;
  if (sectors >= 0) {
    std::vector<int32_t> table(static_cast<size_t>(sectors) + 3, 0);
    if (ExpandSectorMap(table.data(), static_cast<int>(table.size()), map->table,
                        map->tableWords) >= 0) {
      return table;
    }
  }
  // Reached for an unknown map and for one that does not expand. Initialisation goes on with an
  // empty table; AreaUsable later refuses a walk over that item, so the steps that need no sectors
  // still work.
  ErrorBox("Sector item %xh not found ! Check engsect & h", static_cast<unsigned>(item));
  return {};
}

// Old bindings are cleared first, so that no pointer of an earlier script survives a name that is
// not bound this time. The single binds are not tested as they run; BindingResult gives the answer
// for the whole set at the end.
int TQXMemGroup::BindFlashNames(TFlashBinder kind) {
  gFlashBindings = TFlashBindings();
  if (!LoadDefineNames()) return BindingResult();
  const bool addTab = kind == kBindAddressTable;
  if (addTab) gFlashBindings.bufAddress = BindBuffer("_BUF_BufAddress");
  gFlashBindings.address = BindBuffer("_BUF_Address");
  gFlashBindings.dataIn = BindBuffer("_BUF_DataIn");
  gFlashBindings.dataOut = BindBuffer("_BUF_DataOut");
  gFlashBindings.mode = BindBuffer("_BUF_Mode");
  gFlashBindings.chipSize = BindBuffer("_BUF_ChipSize");
  if (addTab) gFlashBindings.sysPage = BindBuffer("_BUF_SysPage");
  vccSetting = BindSetting("_VAR_VCC");
  vppSetting = BindSetting("_VAR_VPP", false);
  if (kind == kBindPage) gFlashBindings.page = BindSettingRecord("_VAR_Page");
  if (addTab) {
    gVerifyLevelRef[0] = BindSetting("_VAR_VerifyVCC0", false);
    gVerifyLevelRef[1] = BindSetting("_VAR_VerifyVCC1", false);
    // A script that defines these settings overrides the end addresses. The binding must therefore
    // follow the defaults of Initialise, which would otherwise put the last word back.
    if (const TFamSetting* end = BindSettingRecord("_VAR_EndAddr", false))
      Number(kFlashEndAddress) = end->effective;
    if (const TFamSetting* end = BindSettingRecord("_VAR_EndErase", false))
      Number(kFlashEndErase) = end->effective;
  }
  manCode = BindBuffer("_BUF_ManCode");
  devCode = BindBuffer("_BUF_DevCode");
  extCode = BindBuffer("_BUF_ExtCode");
  systemBuf = BindBuffer("_BUF_System");
  for (TScriptFunction f :
       {kFunRead,      kFunPowerOn,    kFunPowerOff,     kFunDevInit,    kFunDevReset,
        kFunGetId,     kFunReadCfg,    kFunBlkChk,       kFunProg,       kFunVerify,
        kFunErase,     kFunProtect,    kFunPreUnprotect, kFunUnprotect,  kFunUnlock,
        kFunDnldRead,  kFunDnldBlkChk, kFunDnldProg,     kFunDnldVerify, kFunDnldPreErase,
        kFunXC3030Data})
    BindFunction(f);
  if (addTab) {
    for (TScriptFunction f : {kFunPreConfig, kFunPostConfig, kFunPostEditBuf})
      BindFunction(f);
    // Here the general operation function shares the index of _FUN_READ, so it has to be set after
    // the loop above has bound that function.
    gFunctionIndex[kFunOperation] = gFunctionIndex[kFunRead];
  }
  for (const char* name : {"_FUN_ENGINEER", "_FUN_DNLDGETID", "_FUN_DNLDREADCFG", "_FUN_DNLDERASE",
                           "_FUN_DNLDPROTECT", "_FUN_DNLDUNPROTECT", "_FUN_DNLDENGINEER"})
    GetDefinedIndex(name);
  return BindingResult();
}

// Drops this group's tables and script pointers before the base class releases its own resources,
// so that the global bindings do not outlast the group that filled them.
void TQXMemGroup::ReleaseResources() {
  normalTable.clear();
  configTable.clear();
  gFlashBindings = TFlashBindings();
  vccSetting = nullptr;
  vppSetting = nullptr;
  TProgramableDevGroup::ReleaseResources();
}

// ---- Step helpers -------------------------------------------------------------------------------

int32_t TQXMemGroup::CurrentAddress() const {
  // The address variable is the position of a walk as well as the script's input:
  // WalkNormalSectors takes its start from here. It counts words, and reads as 0 when the script
  // has no such variable.
  return gFlashBindings.address != nullptr ? static_cast<int32_t>(gFlashBindings.address->Value())
                                           : 0;
}

void TQXMemGroup::SetCurrentAddress(int64_t word) {
  if (gFlashBindings.address != nullptr)
    gFlashBindings.address->SetValue(static_cast<uint32_t>(word));
}

void TQXMemGroup::SetOperationVars(int16_t mode, int reset, int32_t address) {
  // The reset must come before the assignments, or it would undo them. Commands pass 1 once at
  // their beginning; the steps inside pass 0, so that values left by an earlier routine stay.
  if (reset) TKernel::ResetBufs();
  if (gFlashBindings.chipSize != nullptr) gFlashBindings.chipSize->SetValue(cellCount);
  SetCurrentAddress(address);
  if (gFlashBindings.mode != nullptr)
    gFlashBindings.mode->SetValue(static_cast<uint32_t>(static_cast<int32_t>(mode)));
}

// The variables are set before _FUN_DEVINIT because that routine works from the mode and the
// address. A step begun here is closed with EndStep once its loop has succeeded.
int TQXMemGroup::BeginStep(const char* text, int16_t mode, int32_t address) {
  PrintMsg(kMsgResult, "%s", text);
  SetOperationVars(mode, 0, address);
  return CallScriptFunction(kFunDevInit, 10) ? 1 : 0;
}

int TQXMemGroup::EndStep() {
  return CallScriptFunction(kFunDevReset, 10) ? 1 : 0;
}

uint32_t TQXMemGroup::CallInStep(TScriptFunction f, int16_t stepSeconds) {
  const int16_t k = gFunctionIndex[f];
  // The given seconds apply to word code alone; other routines run under 10. The defined test
  // stands first, so an undefined index is not asked for its block type.
  const bool wordCode = IsFunctionDefined(k) && TKernel::BlockType(k) == kBlockWordCode;
  return TKernel::CallFunction(k, wordCode ? stepSeconds : 10);
}

void TQXMemGroup::PollCancel() {
  // The flag is set but not cleared here, so a cancel holds through the remaining steps until the
  // next command begins.
  if (WorkDlgPoll()) userBreak = 1;
}

std::vector<uint8_t> TQXMemGroup::ExpectedWord(int64_t byteAddress, int fillOnly,
                                               uint8_t fill) const {
  const int w = cellBytes;
  std::vector<uint8_t> word(static_cast<size_t>(w), fill);
  // The word keeps the fill value when the pass wrote a constant, or when the address lies outside
  // what an int offset can hold. This rebuilds what was sent, so a message can show it after the
  // stream's data has gone.
  if (!fillOnly && byteAddress >= 0 && byteAddress <= INT32_MAX)
    gMainBuffer->Read(word.data(), static_cast<int>(byteAddress), w);
  return word;
}

bool TQXMemGroup::RangeInDevice(int32_t start, int32_t end) {
  // Both ends are word addresses and inclusive: a device of 8000h words takes 0 to 7FFFh and
  // refuses an end of 8000h. An end below the start is refused as well.
  if (start >= 0 && end >= start && end < Words()) return true;
  PrintMsg(kMsgSevere, "The address range %sh-%sh is outside the device !", FlashHex(start).c_str(),
           FlashHex(end).c_str());
  return false;
}

bool TQXMemGroup::StreamRangeInDevice(int32_t start, int32_t end) {
  if (RangeInDevice(start, end)) return true;
  // The step has started the device's block routine: it is closed before the step fails.
  if (gDriver != nullptr) gDriver->WriteCommand(0);
  return false;
}

int TQXMemGroup::ReportStepResult(const char* name, int ok) {
  // A step may answer 1 and still not have passed, since a mismatch shows in stopRequest and a
  // programmed cell in deviceBlank. This must run after EndDevice, which can still set forceFail.
  const bool clean = ok && !stopRequest && !forceFail && deviceBlank;
  if (clean && !userBreak) PrintMsg(kMsgResult, "%s completed !", name);
  if (userBreak) PrintMsg(kMsgError, "%s Aborted !", name);
  // A user break ends an operation as a failure, whatever the step answered.
  if (clean && !userBreak) return 1;
  PrintMsg(kMsgSevere, "%s error found !", name);
  return 0;
}

int TQXMemGroup::ReportMismatch(int16_t mode, int64_t byteAddress, int64_t wordAddress,
                                const uint8_t* expected) {
  uint8_t device[TKernelBuf::kBytes] = {};
  const int w = cellBytes;
  // After a mismatch the box offers the device's word, and it has to be taken off the link before
  // anything else is sent.
  SetCommTimeoutMs(kReadBackMs);
  gLinkError = kLinkOk;
  if (gDriver == nullptr || !gDriver->ReadBlock(device, static_cast<uint16_t>(w))) return 0;
  // Compare shows the difference, waits for the user and leaves stopRequest alone, so the stream
  // can go on. The other modes stop the command below. The answer is 1 in both cases; 0 means the
  // device's word could not be read.
  if (mode == kModeCompare) {
    PrintMsg(kMsgInfo, "Address = %sh, Buffer data = %sh, Device data = %sh",
             FlashHex(wordAddress).c_str(), FormatHexBytes(expected, w).c_str(),
             FormatHexBytes(device, w).c_str());
    if (WorkDlgWaitNext()) userBreak = 1;
    return 1;
  }
  PrintMsg(kMsgSevere, "Buffer Address %sh", FlashHex(byteAddress).c_str());
  PrintMsg(kMsgSevere, "Device Address %sh", FlashHex(wordAddress).c_str());
  PrintMsg(kMsgSevere, "Expect Data %sh", FormatHexBytes(expected, w).c_str());
  PrintMsg(kMsgSevere, "Device Data %sh", FormatHexBytes(device, w).c_str());
  stopRequest = 1;
  return 1;
}

// Answers 1 because the call itself worked; it is stopRequest that ends the walk and fails the
// command.
int TQXMemGroup::ReportErrorAddress(const char* name, int64_t wordAddress) {
  PrintMsg(kMsgSevere, "%s error on Device Address %sh", name, FlashHex(wordAddress).c_str());
  stopRequest = 1;
  return 1;
}

// ---- Device steps -------------------------------------------------------------------------------

int TQXMemGroup::StartDevice() {
  // The mode comes back from the script variable, so SetOperationVars has to run before the device
  // is started. It decides below whether the identification may be left out.
  const int16_t mode =
      gFlashBindings.mode != nullptr ? static_cast<int16_t>(gFlashBindings.mode->U16()) : 0;
  const bool idCheck = Option(MEMOPT_DEVICE_ID_CHECK);
  const bool forceErase = Option(MEMOPT_FORCE_ERASE);
  const bool idBeforeErase = Option(MEMOPT_ID_CHECK_BEFORE_ERASE);
  // The routines are uploaded once, outside the loop; a retry repeats the insertion test, the
  // driver image and the start of the device.
  if (TKernel::UploadAllRoutines() != 1) return 0;
  for (;;) {
    if (!CheckInsertionAsking(Option(MEMOPT_INSERTION_TEST))) return 0;
    if (!SendDeviceDriverImage()) return 0;
    // The setting is in hundredths of a volt: 500 selects 15, while 330 and exactly 400 select 7.
    // An unbound supply selects 7 too.
    if (!HwSelect4(vccSetting != nullptr && *vccSetting > 400 ? 15 : 7)) return 0;
    if (!TProgramableDevGroup::StartDevice()) return 0;
    if (checksPassed) return 1;
    // An erase, or a program run that begins with a forced erase, goes ahead without the
    // identification unless the option asks for it before erasing. The check then counts as
    // passed.
    const bool skipId = (mode == kModeErase && !idBeforeErase) ||
                        (mode == kModeProgram && forceErase && !idBeforeErase);
    if (!idCheck || skipId) {
      checksPassed = 1;
      return 1;
    }
    if (CheckDeviceId()) return 1;
    // The device is shut down before the question, so it does not stay powered while the user
    // decides. Answer 2 gives up, 1 marks the check as passed, and anything else leads to another
    // check; the last two start the device again from the top of the loop.
    EndDevice();
    const int answer = AskAbortRetryIgnore("Device ID unmatched, do you want to retry ?");
    if (answer == 2) return 0;
    if (answer == 1) checksPassed = 1;
  }
}

void TQXMemGroup::EndDevice() {
  // The sequence is closed first and its code kept, because the power-off may bring an error of
  // its own, which is used only when this one is kLinkOk. After a link timeout no power-off is
  // tried, as the box no longer answers.
  uint16_t code = TKernel::EndSequence();
  if (gLinkError != kLinkTimeout) {
    // A power-off that fails leaves the device powered or in an unknown state: the command
    // fails, and the reason is reported when the step left none of its own.
    if (!CallIfDefined(kFunPowerOff, 10)) {
      forceFail = 1;
      if (code == kLinkOk) code = static_cast<uint16_t>(gLinkError);
    }
    if (IsFunctionDefined(gFunctionIndex[kFunXC3030Data])) HwLoadImage(gPinDriverImage);
  }
  // An error at the end of the step (an over-current at the last reset, a box that stopped
  // answering, a power-off that failed) fails the command even when its steps had passed.
  if (code != kLinkOk) forceFail = 1;
  TProgramableDevGroup::EndDevice();
  ShowErrorCode(code, gErrorMsgIndex);
}

int TQXMemGroup::CheckDeviceId() {
  // A script without _FUN_GETID has nothing to compare, which counts as a match.
  if (!IsFunctionDefined(gFunctionIndex[kFunGetId])) return 1;
  return CheckIdentification(*selectedDevice, gFlashBindings.address, manCode, devCode,
                             TIdCheckForm::kExpectedPreloaded);
}

namespace {
// "Start": the device is powered once per command.
int Start(TQXMemGroup& g) {
  return g.started ? 1 : g.StartDevice();
}
// The start of an operation: the flags cleared, and each range of the option block (the
// address range, the erase range) put in order when it was given end first, so that every
// step of the operation, the script's _FUN_DEVINIT too, starts at the range's lower end.
void BeginFlashOperation(TQXMemGroup& g) {
  g.stopRequest = 0;
  g.userBreak = 0;
  g.deviceBlank = 1;
  for (auto [start, end] : {std::pair{kFlashStartAddress, kFlashEndAddress},
                            std::pair{kFlashStartErase, kFlashEndErase}}) {
    // start and end are option indexes, so the swap changes the option block itself: a range given
    // as 7FFFh to 0 is 0 to 7FFFh from here on, in the sheet too.
    if (g.Number(start) > g.Number(end)) std::swap(g.Number(start), g.Number(end));
  }
}
}  // namespace

// ---- Operations ---------------------------------------------------------------------------------

int TQXMemGroup::Read() {
  if (!IsFunctionDefined(gFunctionIndex[kFunDnldRead])) {
    PrintMsg(kMsgSevere, "Funtion DnLdRead not initialed yet !");
    return 0;
  }
  BeginFlashOperation(*this);
  // The configuration is read when the script has the routine, the device has a configuration set
  // and its sectors are described. It comes before the main array, in a step of its own.
  const bool configuration = IsFunctionDefined(gFunctionIndex[kFunReadCfg]) &&
                             gAppState.configSetId != 0 && configItem > 0;
  SetOperationVars(kModeRead, 1, 0);
  int result = Start(*this);
  if (result && configuration && !Halted()) {
    result =
        BeginStep("Reading Configuration .....", kModeReadConfig, Number(kFlashStartAddress)) &&
        ReadConfiguration() && EndStep();
  }
  if (result && !Halted()) {
    result = BeginStep("Reading .....", kModeRead, Number(kFlashStartAddress)) && ReadLoop() &&
             EndStep();
  }
  // Reached after a failed step as well, so the device is not left powered. The checksum is then
  // taken again whatever the result, since a broken-off read has already changed part of the
  // buffer.
  EndDevice();
  SetChecksumField(gMainBuffer->SumSelection());
  SetFileNameField("Read From Device");
  IsChecksumChanged();
  RefreshDevView();
  result = ReportStepResult("Read", result);
  PrintMsg(kMsgResult, "Read Checksum = %s ", gDevView.checksumText);
  return result;
}

int TQXMemGroup::BlankCheck() {
  BeginFlashOperation(*this);
  SetOperationVars(kModeBlankCheck, 1, 0);
  int result = Start(*this);
  if (result && !Halted())
    result = RunBlankCheck(Number(kFlashStartAddress), Number(kFlashEndAddress));
  EndDevice();
  return ReportStepResult("Blank Check", result);
}

// Needs a started device, as it is also a step of Program and Erase. A device that is not blank
// still gives 1 here: the finding is in deviceBlank, and 0 means that a routine or the link
// failed.
int TQXMemGroup::RunBlankCheck(int32_t start, int32_t end) {
  if (!IsFunctionDefined(gFunctionIndex[kFunDnldBlkChk])) {
    PrintMsg(kMsgSevere, "Funtion DnLdBlankCheck not initialed yet !");
    return 0;
  }
  PrintMsg(kMsgResult, "Blank Checking .....");
  SetOperationVars(kModeBlankCheck, 0, start);
  return CallScriptFunction(kFunDevInit, 10) && BlankCheckLoop(start, end) &&
                 CallScriptFunction(kFunDevReset, 10)
             ? 1
             : 0;
}

int TQXMemGroup::ProgramStep() {
  // Unlocking comes first because it is a step with its own _FUN_DEVINIT and mode; a script
  // without an unlock routine passes straight through.
  if (!UnlockSectors()) return 0;
  // A sector the unlock walk reported has stopped the command: the program step does not start.
  return Halted() || (BeginStep("Programming .....", kModeProgram, Number(kFlashStartAddress)) &&
                      ProgramLoop(kModeProgram, "Programming", 0, blankByte,
                                  Number(kFlashStartAddress), Number(kFlashEndAddress)) &&
                      EndStep())
             ? 1
             : 0;
}

int TQXMemGroup::Program() {
  const bool download = IsFunctionDefined(gFunctionIndex[kFunDnldProg]);
  const bool eraseDefined = IsFunctionDefined(gFunctionIndex[kFunErase]);
  // With eraseNeedsFunction_ set, a script without _FUN_ERASE has the erase steps left out; with
  // it clear, EraseSequence is called in either case.
  const bool mayErase = eraseDefined || !eraseNeedsFunction_;
  std::unique_ptr<TAutoIncData> serial;
  if (Option(MEMOPT_AUTO_INCREMENT)) {
    serial = MakeSerial(*this);
    // The serial data goes back before the device is started, so that the program and verify
    // passes below both work with it.
    serial->WriteBack();
  }
  if (!download) {
    PrintMsg(kMsgSevere, "Funtion DnLdProgram not initialed yet !");
    return 0;
  }
  BeginFlashOperation(*this);
  SetOperationVars(kModeProgram, 1, 0);
  int result = Start(*this);
  if (result && !Halted() && mayErase && Option(MEMOPT_FORCE_ERASE)) result = EraseSequence();
  if (result && !Halted() && Option(MEMOPT_BLANK_CHECK))
    result = RunBlankCheck(Number(kFlashStartAddress), Number(kFlashEndAddress));
  if (result && !deviceBlank && !userBreak) {
    // With the option or the user's consent, deviceBlank is set back to 1; left at 0 it would make
    // ReportStepResult fail a run that programs well. The erase follows where it is possible, with
    // no second blank check.
    if (Option(MEMOPT_AUTO_ERASE) ||
        AskOkCancel("Device is not blank, do you still want to program ?")) {
      deviceBlank = 1;
      if (mayErase) result = EraseSequence();
    } else {
      // A refusal ends the command through Halted: the program and verify steps are skipped and
      // the result is a failure.
      stopRequest = 1;
    }
  }
  if (result && !Halted() && Option(MEMOPT_PROGRAM)) result = ProgramStep();
  if (result && !Halted() && Option(MEMOPT_VERIFY)) {
    result = VerifyLoop();
    // Protection is part of the verify branch: it is written after a verify without mismatch or
    // cancel, and not at all when the verify option is off. VerifyLoop can answer 1 after a
    // mismatch, hence the Halted test.
    if (result && !Halted() && Option(MEMOPT_PROTECT)) result = SetProtection(1);
  }
  EndDevice();
  result = ReportStepResult("Program", result);
  // The number moves on after a success alone, so a failed device leaves its number for the next
  // one. Since the buffer's content counts in the checksum, the field is renewed after the step.
  if (result == 1 && serial) {
    PrintMsg(kMsgInfo, "Auto. Increment Data = %s", serial->Text());
    serial->Increment();
    SetChecksumField(gMainBuffer->SumSelection());
    IsChecksumChanged();
    RefreshDevView();
  }
  return result;
}

std::string TQXMemGroup::GetAutoIncText() {
  if (!Option(MEMOPT_AUTO_INCREMENT)) return std::string();
  return std::string("Cur.Auto.Inc.Data = ") + MakeSerial(*this)->Text();
}

int TQXMemGroup::Verify() {
  BeginFlashOperation(*this);
  SetOperationVars(kModeVerify, 1, 0);
  int result = Start(*this);
  if (result && !Halted()) result = VerifyLoop();
  EndDevice();
  return ReportStepResult("Verify", result);
}

// Fills verifyLevels with one or two supply values in hundredths of a volt and returns how many.
// As soon as one of the script's level settings is bound, those settings decide; otherwise the
// levels are computed from the nominal supply.
int TQXMemGroup::CollectVerifyLevels() {
  std::fill(std::begin(verifyLevels), std::end(verifyLevels), 0);
  const int32_t vcc = vccSetting != nullptr ? *vccSetting : 0;
  int n = 0;
  const bool bound = gVerifyLevelRef[0] != nullptr || gVerifyLevelRef[1] != nullptr;
  if (bound) {
    if (Radio(kRadioVerifyLevels) != 0) {
      verifyLevels[n++] = vcc;
    } else {
      for (int i = 0; i < 2; ++i)
        if (gVerifyLevelRef[i] != nullptr) verifyLevels[n++] = *gVerifyLevelRef[i];
    }
    return n;
  }
  const uint16_t choice = Radio(kRadioVerifyFactors);
  if (choice == 0 || choice == 1) {
    // Choice 0 takes 5 percent to each side and choice 1 takes 10. From a nominal 500 that gives
    // 475 and 525, or 450 and 550; the added 0.5 rounds to the nearest unit before the cast cuts
    // off the fraction.
    const float low = choice == 0 ? 1.0f - 0.05f : 0.95f - 0.05f;
    const float high = choice == 0 ? 1.0f + 0.05f : 1.05f + 0.05f;
    verifyLevels[n++] = static_cast<int32_t>(static_cast<float>(vcc) * low + 0.5f);
    verifyLevels[n++] = static_cast<int32_t>(static_cast<float>(vcc) * high + 0.5f);
  } else {
    verifyLevels[n++] = vcc;
  }
  return n;
}

int TQXMemGroup::VerifyLoop() {
  if (!IsFunctionDefined(gFunctionIndex[kFunDnldVerify])) {
    PrintMsg(kMsgSevere, "Funtion DnLdVerify not initialed yet !");
    return 0;
  }
  if (vccSetting == nullptr) return 0;
  // Each pass writes its level into the script's own supply setting, so that _FUN_DEVINIT runs
  // with it. The nominal value is kept here and put back after the loop, which a failed pass
  // leaves by break rather than by return, so later steps do not inherit a margin voltage.
  const int32_t nominal = *vccSetting;
  const int n = CollectVerifyLevels();
  int result = 1;
  for (int i = 0; i < n && !Halted(); ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "Verifying at %.3gV",
                  static_cast<double>(verifyLevels[i]) / 100.0);
    *vccSetting = verifyLevels[i];
    result = BeginStep(text, kModeVerify, Number(kFlashStartAddress)) &&
                     ProgramLoop(kModeVerify, text, 0, blankByte, Number(kFlashStartAddress),
                                 Number(kFlashEndAddress)) &&
                     EndStep()
                 ? 1
                 : 0;
    if (!result) break;
  }
  *vccSetting = nominal;
  return result;
}

int TQXMemGroup::Compare() {
  const bool download = IsFunctionDefined(gFunctionIndex[kFunDnldVerify]);
  BeginFlashOperation(*this);
  SetOperationVars(kModeCompare, 1, 0);
  // A device that did not start (inserted backwards, its identification refused) is not
  // compared: nothing runs on it.
  int result = Start(*this);
  if (result && download) {
    PrintMsg(kMsgResult, "Compare...");
    // Compare runs the verify routine's stream under its own mode. That mode makes ReportMismatch
    // show a difference and carry on, so one run can list several.
    SetOperationVars(kModeCompare, 0, Number(kFlashStartAddress));
    result = CallScriptFunction(kFunDevInit, 10) &&
                     ProgramLoop(kModeCompare, "Compare...", 0, blankByte,
                                 Number(kFlashStartAddress), Number(kFlashEndAddress)) &&
                     EndStep()
                 ? 1
                 : 0;
  } else if (result) {
    PrintMsg(kMsgSevere, "Funtion DnLdVerify not initialed yet !");
    result = 0;
  }
  EndDevice();
  return ReportStepResult("Compare", result);
}

int TQXMemGroup::Erase() {
  BeginFlashOperation(*this);
  SetOperationVars(kModeErase, 1, 0);
  int result = Start(*this);
  if (result && !Halted()) result = EraseSequence();
  // The check covers the erase range rather than the program range, because cells outside it may
  // rightly hold data.
  if (result && !Halted() && Option(MEMOPT_BLANK_CHECK))
    result = RunBlankCheck(Number(kFlashStartErase), Number(kFlashEndErase));
  EndDevice();
  return ReportStepResult("Erase", result);
}

int TQXMemGroup::EraseSequence() {
  if (!IsFunctionDefined(gFunctionIndex[kFunErase])) {
    PrintMsg(kMsgSevere, "Funtion Erase not initialed yet");
    return 0;
  }
  // Protection comes off first, then the sectors are unlocked, and the erase step starts last.
  // Each is a step with its own mode, so they cannot be nested.
  if (IsFunctionDefined(gFunctionIndex[kFunUnprotect]) && !SetProtection(0)) return 0;
  int result = 1;
  if (!Halted()) result = UnlockSectors();
  if (!result || Halted()) return result;
  if (!BeginStep("Erasing .....", kModeErase, Number(kFlashStartErase))) return 0;
  // Pre-erase writes the complement of the blank value to every word of the device, whatever the
  // erase range: a blank byte of FFh gives 00h. The buffer is not read in this pass.
  if (IsFunctionDefined(gFunctionIndex[kFunDnldPreErase])) {
    result = ProgramLoop(kModePreErase, "PreErasing", 1, static_cast<uint8_t>(blankByte ^ 0xFF), 0,
                         Words() - 1);
  }
  // The pre-erase pass set the address to 0, and the sector walk starts from the address variable,
  // so without this line the erase could begin at the wrong sector.
  SetCurrentAddress(Number(kFlashStartErase));
  if (!result) return 0;
  return WalkNormalSectors("Erase", kFunErase, Number(kFlashEndErase)) && EndStep() ? 1 : 0;
}

int TQXMemGroup::Secure() {
  BeginFlashOperation(*this);
  SetOperationVars(kModeProtect, 1, 0);
  int result = Start(*this);
  // Existing protection is removed before the configured one is written, and a failure or stop in
  // the first step keeps the second from starting.
  if (result && !Halted()) result = SetProtection(0);
  if (result && !Halted()) result = SetProtection(1);
  EndDevice();
  return ReportStepResult("Writing configured protection option", result);
}

int TQXMemGroup::SetProtection(int protect) {
  if (protect) {
    // The two directions treat a missing routine differently: protecting without one is an error,
    // while unprotecting without one has nothing to do and succeeds.
    if (!IsFunctionDefined(gFunctionIndex[kFunProtect])) {
      PrintMsg(kMsgSevere, "Funtion MemProt not initialed yet or sectorConfig set zero !");
      return 0;
    }
    PrintMsg(kMsgResult, "Writing configured protection option ...");
    SetOperationVars(kModeProtect, 0, Number(kFlashStartAddress));
    return CallScriptFunction(kFunDevInit, 10) &&
                   WalkConfigSectors("Writing configured protection option", kFunProtect) &&
                   EndStep()
               ? 1
               : 0;
  }
  if (!IsFunctionDefined(gFunctionIndex[kFunUnprotect])) return 1;
  PrintMsg(kMsgResult, "UnProtecting .....");
  SetOperationVars(kModeUnprotect, 0, Number(kFlashStartAddress));
  if (!CallScriptFunction(kFunDevInit, 10)) return 0;
  if (IsFunctionDefined(gFunctionIndex[kFunPreUnprotect]) &&
      !WalkConfigSectors("PreUnProtect", kFunPreUnprotect)) {
    return 0;
  }
  // An error address reported by the first walk sets stopRequest, and the second is then skipped.
  // The step is still closed by EndStep, and the flag fails the command later.
  if (!stopRequest && !WalkConfigSectors("UnProtect", kFunUnprotect)) return 0;
  return EndStep();
}

int TQXMemGroup::UnlockSectors() {
  if (!IsFunctionDefined(gFunctionIndex[kFunUnlock])) return 1;
  PrintMsg(kMsgResult, "UnLocking .....");
  SetOperationVars(kModeUnlock, 0, 0);
  if (!CallScriptFunction(kFunDevInit, 10)) return 0;
  // The walk takes its start from the address variable, so it is set again here in case
  // _FUN_DEVINIT moved it. Unlocking covers the whole device, not the program range.
  SetCurrentAddress(0);
  return WalkNormalSectors("UnLock", kFunUnlock, Words() - 1) && EndStep() ? 1 : 0;
}

// ---- Block loops --------------------------------------------------------------------------------

void TQXMemGroup::ComputeBlockSize(int32_t* total, int32_t* block, int32_t* start, int32_t* end,
                                   int16_t wordBytes) {
  // The ends are put in order in the caller's variables, so callers read the start after this
  // call. The size is worked out in 64 bits and then held to what the progress range can take.
  if (*start > *end) std::swap(*start, *end);
  const int w = std::max<int16_t>(wordBytes, 1);
  const int64_t t = (static_cast<int64_t>(*end) - *start + 1) * w;
  *total = static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
  // A block is about one hundredth of the range, so the progress moves in even steps, and is
  // always whole words. 10000h words of 2 bytes are 131072 bytes and give blocks of 1310; a range
  // under 100 words falls back to one word per block; three-byte words are capped at 8190.
  const int64_t d = t / 100;
  // The cap is kept to whole words (three-byte words do not divide 8192).
  const int32_t cap = kMaxBlockBytes / w * w;
  if (d > cap)
    *block = cap;
  else if (d < w)
    *block = w;
  else
    *block = static_cast<int32_t>(d / w * w);
}

int TQXMemGroup::ReadRun(int64_t* bufferByte, int32_t bytes, int32_t block) {
  std::vector<uint8_t> data(static_cast<size_t>(block));
  int32_t remaining = bytes;
  while (remaining > 0 && !Halted()) {
    // The last block is cut to what remains. bufferByte moves on after a block has been stored, so
    // after a cancel it tells the caller how far the data reached.
    const int32_t n = std::min(block, remaining);
    SetCommTimeoutMs(kReadBlockMs);
    gLinkError = kLinkOk;
    if (!gDriver->ReadBlock(data.data(), static_cast<uint16_t>(n))) return 0;
    gMainBuffer->Write(data.data(), static_cast<int>(*bufferByte), n);
    WorkDlgAdvance(n);
    *bufferByte += n;
    remaining -= n;
    PollCancel();
  }
  return 1;
}

int TQXMemGroup::BlankRun(int64_t* bufferByte, int64_t* deviceWord, int32_t bytes, int32_t block,
                          bool segmented) {
  const int w = cellBytes;
  int32_t remaining = bytes;
  // Ends at the first programmed cell. stopRequest is not part of the condition, and a mere find
  // clears it below.
  while (remaining > 0 && deviceBlank && !userBreak) {
    const int32_t n = std::min(block, remaining);
    const int32_t words = n / w;
    SetCommTimeoutMs(kBlankBlockMs);
    gLinkError = kLinkOk;
    // For each block the box gets the number of words, low byte first, and answers with one status
    // bit; the cells themselves do not cross the link.
    const uint8_t count[2] = {static_cast<uint8_t>(words), static_cast<uint8_t>(words >> 8)};
    int blank = 0;
    if (!gDriver->WriteBlock(count, 2) || !gDriver->StatusBit(&blank)) return 0;
    PollCancel();
    int32_t advance = n;
    if (!blank) {
      uint8_t left[2] = {};
      if (!gDriver->ReadBlock(left, 2)) return 0;
      // The count of the block's words after the programmed one, as the box gives it: a count
      // that names no word of the block is taken as the nearest that does.
      const int32_t c =
          std::clamp<int32_t>(static_cast<int16_t>(left[0] | left[1] << 8), 0, words - 1);
      // With 100 words of 2 bytes and 30 words left, the programmed word starts at 200 - 31 * 2 =
      // 138, which is word 69 of the block. The progress below then moves 200 - 30 * 2 = 140
      // bytes, just past it.
      const int64_t offset = n - static_cast<int64_t>(c + 1) * w;
      if (segmented) {
        PrintMsg(kMsgSevere, "%s error on BufAddress %sh DevAddress %sh", "Blank checking",
                 FlashHex(*bufferByte + offset).c_str(),
                 FlashHex(*deviceWord + offset / w).c_str());
      } else {
        PrintMsg(kMsgSevere, "%s error on Device Address %sh", "Blank checking",
                 FlashHex(*deviceWord + offset / w).c_str());
      }
      deviceBlank = 0;
      // A device that is not blank is not a stop: Program may go on to ask the user or erase, and
      // a set stopRequest would make Halted skip that.
      stopRequest = 0;
      advance = n - c * w;
    }
    WorkDlgAdvance(advance);
    *bufferByte += advance;
    *deviceWord += advance / w;
    remaining -= advance;
  }
  return 1;
}

// Sends the range and follows both positions, in bytes and in words, for the caller. Errors arrive
// one word late: the box notices a bad word when it reaches the next, which shapes the arithmetic
// below and the extra request at the end. The caller has made sure that gDriver exists and that
// the routine is running.
int TQXMemGroup::StreamRun(int16_t mode, int fillOnly, uint8_t fill, int64_t* bufferByte,
                           int64_t* deviceWord, int32_t bytes, int32_t block) {
  const int w = cellBytes;
  std::vector<uint8_t> data(static_cast<size_t>(w + block), fill);
  int32_t remaining = bytes;
  int result = 1;
  bool previous = false;  // the stream has taken a word before this block's first
  while (result && !Halted() && remaining > 0) {
    const int32_t n = std::min(block, remaining);
    const int16_t words = static_cast<int16_t>(n / w);
    // Goes in as the number of words to send and comes back, after a stop, as the number not yet
    // started.
    int16_t c = words;
    if (!fillOnly) gMainBuffer->Read(data.data(), static_cast<int>(*bufferByte), n);
    SetCommTimeoutMs(kStreamBlockMs);
    gLinkError = kLinkOk;
    int stopped = 0;
    result = gDriver->WriteStream(data.data(), static_cast<uint16_t>(w), &c, &stopped) ? 1 : 0;
    if (!result) {
      PollCancel();
      break;
    }
    if (stopped) {
      // The box stops at the word after the failing one; the count names the words it had not
      // started. A count outside the block is taken as the nearest that is in it.
      const int32_t left = std::clamp<int32_t>(c, 0, words - 1);
      // The 2 stands for the failing word and the one at which the box stopped. With 100 words of
      // 2 bytes, a failure in word 40 stops at word 41 and leaves 58, so the offset is 200 - 60 *
      // 2 = 80. With 99 left the offset is -2: the bad word is the last of the block before.
      const int64_t offset = n - static_cast<int64_t>(left + 2) * w;
      if (offset < 0 && !previous) {
        // No word of this stream failed: the routine itself did. The box still listens, so
        // its stream is closed before the step fails.
        PrintMsg(kMsgSevere, "The programmer stopped the stream before its first word !");
        gDriver->WriteCommand(0);
        result = 0;
        break;
      }
      const std::vector<uint8_t> expected = ExpectedWord(*bufferByte + offset, fillOnly, fill);
      result =
          ReportMismatch(mode, *bufferByte + offset, *deviceWord + offset / w, expected.data());
      if (result && !stopRequest) {
        // The stream resumes at the word where the box stopped, 200 - 59 * 2 = 82 bytes on in the
        // same example. That word is still to be done, so remaining cannot reach zero here and the
        // closing request below is not missed.
        const int32_t advance = n - (left + 1) * w;
        WorkDlgAdvance(advance);
        *bufferByte += advance;
        *deviceWord += advance / w;
        remaining -= advance;
      }
      // The resumed stream has taken no word yet, so a stop at its first word would mean the
      // routine failed and not the word before it.
      previous = false;
    } else {
      WorkDlgAdvance(n);
      remaining -= n;
      if (remaining == 0) {
        // The stream cannot report its last word: the box tells its result on request.
        int ok = 0;
        result = gDriver->WriteCommandStatusBit(1, &ok) ? 1 : 0;
        if (result && !ok) {
          const std::vector<uint8_t> expected = ExpectedWord(*bufferByte + n - w, fillOnly, fill);
          result =
              ReportMismatch(mode, *bufferByte + n - w, *deviceWord + (n - w) / w, expected.data());
        }
      }
      *bufferByte += n;
      *deviceWord += n / w;
      // Lets the next block trace a stop at its first word back to the last word of this one.
      previous = true;
    }
    PollCancel();
  }
  return result;
}

int TQXMemGroup::ReadLoop() {
  const int w = cellBytes;
  int32_t total = 0, block = 0;
  ComputeBlockSize(&total, &block, &Number(kFlashStartAddress), &Number(kFlashEndAddress),
                   WordBytes());
  const int32_t start = Number(kFlashStartAddress);
  // The range is tested before the dialog opens, so this early return leaves no dialog behind. It
  // also comes after ComputeBlockSize, which may have exchanged the two option values.
  if (!StreamRangeInDevice(start, Number(kFlashEndAddress)) || gDriver == nullptr) return 0;
  ShowWorkDialog("Reading", 1);
  WorkDlgSetRange(total, 0, block);
  SetCurrentAddress(start);
  int64_t byteAddress = static_cast<int64_t>(start) * w;
  int result = ReadRun(&byteAddress, total, block);
  // Command 0 ends the box's block routine so that it can take the next script call. It is sent
  // when the run itself worked, which includes a cancelled one.
  if (result) result = gDriver->WriteCommand(0) ? 1 : 0;
  CloseWorkDialog();
  if (userBreak)
    PrintMsg(kMsgInfo, "%s%sh", "User Break Address ", FlashHex(byteAddress / w).c_str());
  return result;
}

int TQXMemGroup::BlankCheckLoop(int32_t start, int32_t end) {
  const int w = cellBytes;
  int32_t total = 0, block = 0;
  ComputeBlockSize(&total, &block, &start, &end, WordBytes());
  if (!StreamRangeInDevice(start, end) || gDriver == nullptr) return 0;
  ShowWorkDialog("Blank Checking", 1);
  WorkDlgSetRange(total, 0, block);
  SetCurrentAddress(start);
  int64_t byteAddress = static_cast<int64_t>(start) * w;
  int64_t word = start;
  int result = BlankRun(&byteAddress, &word, total, block, false);
  // Sent after a non-blank find too, since BlankRun answers 1 for it; the routine must be closed
  // before an erase or program step can follow.
  if (result) result = gDriver->WriteCommand(0) ? 1 : 0;
  CloseWorkDialog();
  if (userBreak)
    PrintMsg(kMsgInfo, "%s%sh", "User Break On Buffer Address ", FlashHex(byteAddress).c_str());
  return result;
}

// One loop serves program, verify, compare and pre-erase. What the box does with the words depends
// on the routine that _FUN_DEVINIT started; mode matters here only for how a mismatch is reported.
// The ends are copies, so exchanging them does not touch the options.
int TQXMemGroup::ProgramLoop(int16_t mode, const char* caption, int fillOnly, uint8_t fill,
                             int32_t start, int32_t end) {
  const int w = cellBytes;
  int32_t total = 0, block = 0;
  ComputeBlockSize(&total, &block, &start, &end, WordBytes());
  if (!StreamRangeInDevice(start, end) || gDriver == nullptr) return 0;
  ShowWorkDialog(caption, 1);
  WorkDlgSetRange(total, 0, block);
  SetCurrentAddress(start);
  int64_t byteAddress = static_cast<int64_t>(start) * w;
  int64_t word = start;
  int result = StreamRun(mode, fillOnly, fill, &byteAddress, &word, total, block);
  if (result) result = gDriver->WriteCommand(0) ? 1 : 0;
  CloseWorkDialog();
  if (userBreak) PrintMsg(kMsgInfo, "%s%sh", "User Break Address ", FlashHex(byteAddress).c_str());
  return result;
}

int TQXMemGroup::ReadConfiguration() {
  SetCurrentAddress(0);
  const TWordList* valid = ConfigValidWords();
  uint32_t result = 1;
  if (valid != nullptr && configMap != nullptr) {
    // Sector 0 is read at address 0, so the first next address wanted is that of sector 1, which
    // stands in entry 2 of the table.
    int entry = 2;
    // As the configuration walk does, the next sector is found before the read: a table that
    // ends before the valid bits do ends the reading there (the words after it read as 0).
    bool tableEnded = false;
    for (int k = 0; k < valid->count && k < kConfigWords; ++k) {
      configMap->options[k] = 0;
      const uint32_t mask = valid->words[k];
      // Bits are taken from bit 0 up to the first clear one: a mask of 0Fh reads four sectors,
      // while 0Dh reads one, as its bit 1 is clear. Each bit taken uses up one sector.
      for (int j = 0; j < 32 && ((mask >> j) & 1) && result && !tableEnded; ++j) {
        const int64_t next = NextConfigAddress(&entry);
        if (next < 0) {
          tableEnded = true;
          break;
        }
        result = CallInStep(kFunReadCfg, kConfigReadSeconds);
        // A non-zero answer sets the sector's bit in the map; the word was cleared above, so bits
        // that were not read stay 0.
        if (result && gFlashBindings.dataIn != nullptr && gFlashBindings.dataIn->Byte() != 0)
          configMap->options[k] |= 1u << j;
        SetCurrentAddress(next);
      }
    }
  } else {
    // Without valid words or a map there is nothing to count through, so one call of the routine
    // at address 0 does the reading and no option bits are stored here.
    result = CallScriptFunction(kFunReadCfg, 10);
  }
  if (result) result = gDriver != nullptr && gDriver->WriteCommand(0) ? 1 : 0;
  return result ? 1 : 0;
}

// ---- Sector walks -------------------------------------------------------------------------------

bool TQXMemGroup::AreaUsable(const char* zeroText, int32_t item,
                             const std::vector<int32_t>& table) {
  // Separates the two reasons for having no sectors: the device describes none, or it names a map
  // that gave no table. A uniform size passes with an empty table.
  if (item <= 0) {
    PrintMsg(kMsgSevere, "%s", zeroText);
    return false;
  }
  if (static_cast<uint32_t>(item) >= SECTOR_MAP_ID_BASE && table.empty()) {
    PrintMsg(kMsgSevere, "Sector item %xh not found ! Check engsect & h",
             static_cast<unsigned>(item));
    return false;
  }
  return true;
}

int64_t TQXMemGroup::NextConfigAddress(int* entry) {
  // Uniform sectors advance by the item, in words. Table entries are bytes and are divided by the
  // cell size: for 2, 0, 4000h, 8000h with 2-byte cells, entries 2 and 3 give 2000h and 4000h, and
  // entry 4 gives -1.
  if (configTable.empty()) return static_cast<int64_t>(CurrentAddress()) + configItem;
  // Entry k + 1 ends sector k - 1 and starts sector k; past the last sector the walk ends.
  if (*entry > configTable[0] + 1) return -1;
  return configTable[static_cast<size_t>((*entry)++)] / std::max<int>(cellBytes, 1);
}

// Calls the function once per sector from the address variable up to last, an inclusive word
// address; the caller sets that variable first. Answers 0 when the area, the range or a call
// fails. A sector that reports an error stops the walk through stopRequest with the answer still
// 1.
int TQXMemGroup::WalkNormalSectors(const char* name, TScriptFunction function, int32_t last) {
  if (!AreaUsable("sectorNormal set zero !", normalItem, normalTable)) return 0;
  const int w = cellBytes;
  int32_t start = CurrentAddress();
  int32_t total = 0, block = 0;
  ComputeBlockSize(&total, &block, &start, &last, WordBytes());
  if (!RangeInDevice(start, last)) return 0;
  const bool table = !normalTable.empty();
  const int n = table ? normalTable[0] : 0;
  int k = 1;
  if (table) {
    // The walk begins with the sector that holds the start.
    for (int i = 1; i <= n; ++i) {
      if (normalTable[static_cast<size_t>(i)] <= static_cast<int64_t>(start) * w) k = i;
    }
    // Moves the start down to its sector's beginning. With sectors at 0, 4000h and 8000h and byte
    // cells, a start of 5000h gives 4000h, so the words below the start in that sector are
    // affected too.
    start = normalTable[static_cast<size_t>(k)] / w;
  }
  SetCurrentAddress(start);
  int64_t remaining = (static_cast<int64_t>(last) - start + 1) * w;
  // A range of exactly one uniform sector takes the wait cursor instead of the progress dialog;
  // the normal cursor comes back however the walk ends.
  const bool dialog = table || static_cast<int64_t>(last) - start + 1 != normalItem;
  std::optional<zx::WaitCursor> waitCursor;
  if (dialog) {
    ShowWorkDialog(name, 1);
    WorkDlgSetRange(static_cast<int>(std::min<int64_t>(remaining, INT32_MAX)), 0, block);
  } else {
    waitCursor.emplace();
  }
  uint32_t result = 1;
  while (!Halted() && remaining > 0) {
    int64_t length = 0;
    if (table) {
      if (k > n) break;  // the table ends here
      // In the table's last sector the length runs to the end of the range, while in the others it
      // is the distance to the next entry.
      length = k == n ? (static_cast<int64_t>(last) + 1) * w - normalTable[static_cast<size_t>(k)]
                      : static_cast<int64_t>(normalTable[static_cast<size_t>(k) + 1]) -
                            normalTable[static_cast<size_t>(k)];
      ++k;
    } else {
      length = static_cast<int64_t>(w) * normalItem;
    }
    // A length of zero or less would leave remaining as it is or let it grow, and the loop would
    // not end.
    if (length <= 0) break;
    // Taken before the call, because the routine works with the same address variable and may
    // change it.
    const int64_t next = CurrentAddress() + length / w;
    result = CallInStep(function, kSectorSeconds);
    // A zero in _BUF_DataIn is the routine's sign of failure. The report uses the variable's
    // present value, so it has to come before the address moves to the next sector.
    if (result && gFlashBindings.dataIn != nullptr && gFlashBindings.dataIn->Byte() == 0)
      ReportErrorAddress(name, CurrentAddress());
    if (dialog) {
      WorkDlgAdvance(static_cast<int>(std::min<int64_t>(length, INT32_MAX)));
      PollCancel();
    }
    SetCurrentAddress(next);
    remaining -= length;
    if (!result) break;
  }
  if (dialog) CloseWorkDialog();
  return result ? 1 : 0;
}

int TQXMemGroup::WalkConfigSectors(const char* name, TScriptFunction function) {
  SetCurrentAddress(0);
  if (!AreaUsable("sectorConfig set zero !", configItem, configTable)) return 0;
  const TWordList* valid = ConfigValidWords();
  TKernelBuf* dataIn = gFlashBindings.dataIn;
  if (valid == nullptr || configLayout == nullptr || configMap == nullptr) {
    // Without valid words, a layout or a map the routine is called once at address 0 and left to
    // deal with the whole configuration area.
    if (!CallInStep(function, kSectorSeconds)) return 0;
    if (dataIn != nullptr && dataIn->Byte() == 0) ReportErrorAddress(name, 0);
    return 1;
  }
  uint32_t result = 1;
  int entry = 2;
  for (int k = 0; k < valid->count && k < kConfigWords && !stopRequest; ++k) {
    const uint32_t mask = valid->words[k];
    for (int j = 0; j < 32 && ((mask >> j) & 1) && result; ++j) {
      // Hands the routine the wanted state of this sector, 0 or 1, in the first byte of
      // _BUF_DataOut. Sectors are matched to bits by order alone, so this loop and
      // ReadConfiguration must count through the mask in the same way.
      if (gFlashBindings.dataOut != nullptr)
        gFlashBindings.dataOut->bytes[0] = static_cast<uint8_t>((configMap->options[k] >> j) & 1);
      const int64_t next = NextConfigAddress(&entry);
      // The table is used up before the valid bits are: the walk ends before the call, so the
      // routine does not run on a sector that has no end.
      if (next < 0) return result ? 1 : 0;
      result = CallInStep(function, kSectorSeconds);
      if (result && dataIn != nullptr && dataIn->Byte() == 0)
        ReportErrorAddress(name, CurrentAddress());
      SetCurrentAddress(next);
      if (stopRequest) break;
    }
  }
  return result ? 1 : 0;
}

// ---- Sheets, editor, files ----------------------------------------------------------------------

bool TQXMemGroup::RangeAccepted() {
  const int64_t w = cellBytes;
  const int32_t start = Number(kFlashStartAddress), end = Number(kFlashEndAddress);
  const int32_t eraseStart = Number(kFlashStartErase), eraseEnd = Number(kFlashEndErase);
  const int32_t last = Words() - 1;
  if (start < 0 || start > end || end > last) return false;
  if (eraseStart < 0 || eraseStart > eraseEnd || eraseEnd > last) return false;
  if (!normalTable.empty()) {
    // Both ends of the erase range must fall on boundaries, the closing entry included. With
    // 2-byte cells and a table of 2, 0, 10000h, 20000h, the range 0 to 7FFFh is accepted because
    // 8000h * 2 is an entry; 0 to 6FFFh is refused.
    const auto begin = normalTable.begin() + 1;
    const auto stop = normalTable.begin() + 2 + normalTable[0];
    return std::find(begin, stop, eraseStart * w) != stop &&
           std::find(begin, stop, (eraseEnd + 1) * w) != stop;
  }
  // Without sectors (or with a sector map that is missing) there is no boundary to check.
  if (normalItem <= 0 || static_cast<uint32_t>(normalItem) >= SECTOR_MAP_ID_BASE) return true;
  // The start, and the word after the end, must be multiples of the sector size: with 4000h words,
  // 4000h to 7FFFh passes and 4000h to 7000h does not. The 64-bit sum keeps the added 1 from
  // overflowing.
  return eraseStart % normalItem == 0 && (static_cast<int64_t>(eraseEnd) + 1) % normalItem == 0;
}

void TQXMemGroup::OperationOptions() {
  if (options == nullptr) return;
  // A sheet closed without OK changed nothing; one closed with OK opens again until its
  // ranges are accepted.
  while (RunOptionsDialog(optionLayout, options) && !RangeAccepted())
    WarningBox("Illegal range of address setting ! Retry again !");
  // The editor opens at the program range, on a line of 16 bytes: word 1005h of a 2-byte device is
  // byte 200Ah, which is cut to 2000h.
  editStart =
      static_cast<int32_t>(static_cast<int64_t>(Number(kFlashStartAddress)) * cellBytes / 16 * 16);
}

void TQXMemGroup::EditBuffer() {
  zx::EditMainBuffer(&editStart, blankByte, WordBytes(), &checksumRange, true);
}

int TQXMemGroup::LoadFile(int fromRecent, std::string& name) {
  // Zero stands for the dialog; another value is passed on as the mode for the named file.
  return fromRecent ? LoadRecentFile(fromRecent, name) : LoadFileDialog(name);
}

// The device's own buffer size is the least the Buffer Size option takes.
int TQXMemGroup::LoadFileDialog(std::string& name) {
  // The option's value goes in by address, so the loader can change the Buffer Size setting, with
  // the device's own size as the lower bound.
  return zx::LoadMainBufferFile(*this, nullptr, 0, blankByte & 1, flashDevice->widthBits, name,
                                optionNumbers_[kFlashBufferSize].minimum,
                                &Number(kFlashBufferSize));
}

int TQXMemGroup::LoadRecentFile(int mode, std::string& name) {
  return zx::LoadMainBufferFile(*this, name.c_str(), mode, blankByte & 1, flashDevice->widthBits,
                                name, optionNumbers_[kFlashBufferSize].minimum,
                                &Number(kFlashBufferSize));
}

int TQXMemGroup::SaveFileDialog(std::string& name) {
  return zx::SaveMainBufferFile(*this, blankByte & 1, flashDevice->widthBits, name);
}

int TQXMemGroup::LoadBufferFromProject(std::istream& project) {
  // Size, blank bit and cell width must be the same as in SaveBufferToProject, or a saved project
  // would not be read back as it was written.
  return zx::ReadMainBufferFromProject(project, Number(kFlashBufferSize), blankByte & 1,
                                       flashDevice->widthBits);
}

int TQXMemGroup::SaveBufferToProject(std::ostream& project) {
  return zx::WriteMainBufferToProject(project, Number(kFlashBufferSize), blankByte & 1,
                                      flashDevice->widthBits);
}
