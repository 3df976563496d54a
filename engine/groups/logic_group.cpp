/*
 * Carries out the commands of a logic device group: read, program, verify, erase, secure and
 * function test. A command sets the operation mode, starts the device if it is not already started
 * and calls script functions, while WalkRecords moves fuse data between a fuse map and the kernel
 * variables one record at a time. Names must be bound to the script first, because the steps work
 * through the pointers and function indexes found there. The function test goes another way: it
 * ends the script's session, powers the socket itself and drives test vectors pin by pin. File and
 * project loading fill the same buffers and then refresh the status pane.
 */
#include "engine/groups/logic_group.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/vector_table.h"
#include "devicedb/dev_record.h"
#include "engine/groups/buffer_files.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/device_resources.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "formats/file_options.h"
#include "services/shell.h"

// ---- Layout -------------------------------------------------------------------------------------

const char* const LOGIC_OPTION_LABELS[9] = {
    "Insertion Test",  "Blank Check",      "Program",           "Verify",
    "Function Test",   "Secure aft.Prog.", "FunTst aft.Secure", "Auto Erase/Over Write",
    "Device ID Check",
};

namespace {
// The order is significant: FunctionTestCore switches on the chosen index, with 0 for the 5% pair,
// 1 for the 10% pair and anything else for a single run at the nominal level.
const char* const kFunTestVoltageItems[] = {"1.Twice VCC +/- 5%    ", "2.Twice VCC +/- 10%   ",
                                            "3.Once                 "};
// RunTestVectors tests these by index: 0 prints failing vectors only, while 1 and 2 print each
// vector and wait after it.
const char* const kFunTestDisplayItems[] = {"Error only             ", "All                    ",
                                            "Step by step           "};
// The index is used directly as the pin state ApplyTestVector writes for an 'X', so Low, High and
// HighZ must stay at 0, 1 and 2.
const char* const kXStateItems[] = {"Low                    ", "High                   ",
                                    "HighZ                  "};
}  // namespace

const TOptionGroup LOGIC_OPTION_RADIOS[3] = {
    {"FunTest Voltage", 3, kFunTestVoltageItems},
    {"FunTest Display", 3, kFunTestDisplayItems},
    {"Vector 'X's State", 3, kXStateItems},
};

// The counts 9 and 3 are given by hand and must follow the label and radio arrays when an entry is
// added or removed.
const TOptionLayout LOGIC_OPTION_LAYOUT = {
    LOGIC_OPTION_LABELS, 9, LOGIC_OPTION_RADIOS, 3, nullptr, 0};

// ---- The kernel's view of a fuse map -----------------------------------------------------------

namespace zx {

int KernelFuseMapOf::BitmapBytes() const {
  return map_->N();
}

void KernelFuseMapOf::ReadRecord(uint16_t row, uint16_t column, uint8_t* record) {
  // A record outside the map reads as an unused one.
  if (!map_->ReadRecord(row, column, record))
    std::memset(record, 0, static_cast<size_t>(map_->RecordSize()));
}

void KernelFuseMapOf::WriteRecord(uint16_t row, uint16_t column, const uint8_t* record) {
  map_->WriteRecord(row, column, record);
}

// Only a TFuseMapBuffer has several maps to choose from; for another kind of buffer the request is
// silently ignored.
void KernelFuseMapOf::SelectMap(int index) {
  if (auto* coded = dynamic_cast<TFuseMapBuffer*>(map_)) coded->SelectMap(index);
}

void KernelFuseMapOf::LinearToMap() {
  map_->LinearToMap();
}

}  // namespace zx

// ---- Function-test helpers ---------------------------------------------------------------------

TVectorCheck::TVectorCheck(int16_t aLength, int16_t aXState)
    : length(aLength < 0 ? 0 : aLength),
      xState(aXState),
      vector(static_cast<size_t>(length), ' '),
      result(static_cast<size_t>(length), ' '),
      firstLevels(static_cast<size_t>(length), 0),
      marks(static_cast<size_t>(length), ' ') {}

namespace {

// One packet under its own deadline, gLinkError cleared first.
int SendTimed(std::initializer_list<uint8_t> bytes, uint32_t ms) {
  // Cleared first so that an error found afterwards belongs to this packet and not to an earlier
  // one.
  gLinkError = 0;
  SetCommTimeoutMs(ms);
  return HwSendPacket(bytes.begin(), static_cast<uint16_t>(bytes.size()));
}

// Calls f(position) for every used entry of a kernel pin list; stops at the first 0.
template <class F>
int ForEachPin(int list, F f) {
  // A list the kernel does not have counts as success, with nothing to do. Codes from kPinCodeSkip
  // up are passed over. Dividing by 4 drops the state held in the low two bits, so code 13 stands
  // for position 3; ApplyTestVector packs its codes the same way.
  const TPinList* pins = TKernel::PinList(list);
  if (pins == nullptr) return 1;
  for (int i = 0; i < pins->Count(); ++i) {
    const uint8_t code = pins->Code(i);
    if (code >= kPinCodeSkip) continue;
    if (!f(code / 4)) return 0;
  }
  return 1;
}

// The supply driver the function test gives a position.
int SocketSupplyKind(int position) {
  // Odd positions use kDacVhh1A and even ones kDacVhh1B. Switching on and off both ask here, so a
  // pin is released from the same driver that was connected to it.
  return (position & 1) != 0 ? kDacVhh1A : kDacVhh1B;
}

}  // namespace

// Powers the socket up or down around the function test. Going up, the ground pins are connected
// first, then the supply pins, and only then are the two levels raised; going down, both levels
// drop to 0 before any pin is released. This way pins are never switched while a level set here is
// still applied.
int HwSocketPower(int on, int16_t vccIndex) {
  const TFamSetting* vcc = TKernel::Setting(vccIndex);
  // The setting is in hundredths of a volt. A missing setting or a value of 0 gives DAC code 0
  // without any conversion.
  const int32_t v = vcc != nullptr ? vcc->value : 0;
  // The level in volts, divided as a real number (5.25 V stays 5.25 V).
  const int32_t code = v == 0 ? 0 : VoltsToCode(kDacVhh1A, static_cast<float>(v) / 100.0f);
  if (on == 1) {
    if (!ForEachPin(1, [](int position) { return HwGroundPin(position, 1); })) return 0;
    if (!ForEachPin(
            2, [](int position) { return HwSupplyPin(SocketSupplyKind(position), position, 1); })) {
      return 0;
    }
    // Both supplies are attempted and the delay is kept even if the first one fails; either
    // failure makes the answer 0.
    int result = 1;
    if (!HwSetDac(kDacVhh1A, code)) result = 0;
    if (!HwSetDac(kDacVhh1B, code)) result = 0;
    HwDelay(10000);
    return result;
  }
  SetCommTimeoutMs(1000);
  gLinkError = 0;
  const uint8_t off[] = {0x10, 0x01, 0x00};
  // The off packet is sent directly and not through HwSetDac, so the shadow entry is brought to 0
  // by hand, before the send and whatever its outcome.
  gDacShadow[kDacVhh1A] = 0;
  if (gDriver == nullptr || !gDriver->SendPacket(off, sizeof off)) return 0;
  if (!HwSetDac(kDacVhh1B, 0)) return 0;
  if (!ForEachPin(1, [](int position) { return HwGroundPin(position, 0); })) return 0;
  return ForEachPin(
      2, [](int position) { return HwSupplyPin(SocketSupplyKind(position), position, 0); });
}

// ---- Construction ------------------------------------------------------------------------------

TLogicGroup::~TLogicGroup() {
  // The kernel holds a plain pointer to kernelMap_, which dies with the group, so it has to be
  // withdrawn here.
  InstallKernelFuseMap(nullptr);
}

int TLogicGroup::Initialise() {
  if (!TProgramableDevGroup::Initialise()) return 0;
  optionLayout = &LOGIC_OPTION_LAYOUT;
  // The electronic-field and user-code maps are optional. They start out empty, and Read and
  // ShowFuseChecksum test them before use.
  eFieldMap.reset();
  eFieldFuses.reset();
  userCodeMap.reset();
  userCodeFuses.reset();
  return 1;
}

// Order matters: the kernel's view goes before the fuse map it may point into, and the vector
// table goes before vectorData, the buffer it was built over. The base class releases its own part
// last.
void TLogicGroup::ReleaseResources() {
  InstallKernelFuseMap(nullptr);
  fuseMap.reset();
  eFieldMap.reset();
  eFieldFuses.reset();
  userCodeMap.reset();
  userCodeFuses.reset();
  vectors.reset();
  vectorData.reset();
  TProgramableDevGroup::ReleaseResources();
}

// Binds what the voltage steps need. vccValue points at the script's own setting, so writing
// through it changes the level the script sees; VerifyAtVoltages and FunctionTestCore do that and
// put the nominal value back. vccIndex names the same setting for HwSocketPower and keeps its old
// value when the script does not define the name.
void TLogicGroup::BindLogicNames() {
  uint16_t index = 0;
  if (FindDefinedIndex("_VAR_VCC", &index)) vccIndex = static_cast<int16_t>(index);
  vccValue = BindSetting("_VAR_VCC");
  vccSetting = vccValue;
  bufMode = BindBuffer("_BUF_Mode");
}

void TLogicGroup::BindRecordWalk(const char* row, const char* column, const char* mask) {
  walkNames.row = BindBuffer(row);
  walkNames.column = BindBuffer(column);
  walkNames.mask = BindBuffer(mask);
  walkNames.dataIn = BindBuffer("_BUF_DataIn");
  walkNames.dataOut = BindBuffer("_BUF_DataOut");
  walkNames.type = BindBuffer("_BUF_FuseType");
}

void TLogicGroup::BindFunctions(std::initializer_list<TScriptFunction> functions) {
  for (TScriptFunction f : functions)
    BindFunction(f);
}

// Says whether programming may go on after a failed blank check. With auto erase selected there is
// nothing to ask. Otherwise the device session is ended before the dialog opens, so the power-off
// is not left waiting for the user's answer.
bool TLogicGroup::ProgramNotBlankDevice() {
  if (Option(LOGOPT_AUTO_ERASE)) return true;
  EndDevice();
  return AskOkCancel("Device is not blank, do you still want to program ?") != 0;
}

// The script must define an erase function at all. Given that, a device found programmed is erased
// even without the auto erase option. If no blank check was selected, auto erase alone decides. A
// device that was checked and found blank is not erased.
bool TLogicGroup::EraseBeforeProgram(bool foundNotBlank) const {
  return IsFunctionDefined(gFunctionIndex[kFunErase]) &&
         (foundNotBlank || (!Option(LOGOPT_BLANK_CHECK) && Option(LOGOPT_AUTO_ERASE)));
}

// The table refers to vectorData by plain pointer, so both must live together. A device without a
// pin count gets a width of 1, which keeps the table from having empty records.
void TLogicGroup::MakeVectorTable() {
  vectorData = std::make_unique<TBuffer>(16384, 16);
  const int pins = PinCount();
  vectors =
      std::make_unique<TVectorTable>(static_cast<int16_t>(pins > 0 ? pins : 1), vectorData.get());
}

int TLogicGroup::PinCount() const {
  return deviceRecord != nullptr && deviceRecord->pins ? deviceRecord->pins->desc.pinCount : 0;
}

// Replaces the view through which the kernel reaches a fuse map; the map itself is not owned. The
// kernel's pointer is cleared only if it is still this group's, so a view installed by another
// group is left alone. Clearing comes before the reset so that the kernel never holds a destroyed
// view. Null just uninstalls.
void TLogicGroup::InstallKernelFuseMap(TFuseBuffer* map) {
  if (gKernelState.fuseMap == kernelMap_.get()) SetKernelFuseMap(nullptr);
  kernelMap_.reset();
  if (map == nullptr) return;
  kernelMap_ = std::make_unique<zx::KernelFuseMapOf>(map);
  SetKernelFuseMap(kernelMap_.get());
}

// The table starts with one empty entry for each builtin the script header counts, or none when
// there is no header or the count is negative.
std::unique_ptr<TCFunTable> TLogicGroup::NewRoutineTable() const {
  auto table = std::make_unique<TCFunTable>();
  const int16_t count = gKernelState.header != nullptr ? gKernelState.header->builtinCount : 0;
  table->entries.resize(static_cast<size_t>(count > 0 ? count : 0));
  return table;
}

// A name the script does not define is skipped, so a group may offer more routines than a script
// uses. An index beyond the table extends it: index 12 in a table of 10 entries resizes it to 13.
void TLogicGroup::RegisterRoutine(TCFunTable& table, const char* name, TCFun routine) {
  uint16_t index = 0;
  if (!FindDefinedIndex(name, &index)) return;
  if (index >= table.entries.size()) table.entries.resize(static_cast<size_t>(index) + 1);
  table.entries[index] = std::move(routine);
}

// Last step of a binder. If a binding failed, the routine table is dropped with the parameter and
// nothing is installed; a null table is allowed for groups without routines.
int TLogicGroup::FinishBinding(std::unique_ptr<TCFunTable> table) {
  if (!BindingResult()) return 0;
  if (table) InstallCFunTable(std::move(table));
  return 1;
}

void TLogicGroup::ShowDeviceSize(uint32_t size, int kind) {
  if (kind == 2)
    ShowPofSize(*selectedDevice, deviceRecord, size);
  else
    ShowFuseCount(*selectedDevice, deviceRecord, size);
}

void TLogicGroup::ShowFuseChecksum() {
  SetChecksumField(gMainBuffer->BitSum(0));
  if (eFieldFuses) AddToChecksumField(EFieldFuseSum(gMainBuffer, eFieldFuses.get()));
}

// ---- Device steps ------------------------------------------------------------------------------

void TLogicGroup::SetOperation(int16_t mode) {
  // The script's variables survive only when the option asks for it and the device is already
  // started; the first step of a session always begins with fresh ones. The reset must come before
  // the mode is stored, or it could wipe _BUF_Mode.
  if (!(started && Option(LOGOPT_KEEP_VARIABLES))) TKernel::ResetBufs();
  const auto word = static_cast<uint32_t>(static_cast<int32_t>(mode));
  if (bufMode != nullptr) bufMode->SetValue(word);
  gKernelState.currentOperation = word;
}

// Repeats the insertion test until it passes or the user decides. Only Ignore sets checksPassed in
// this loop, so after a plain pass a later start tests again. Abort marks a user break and answers
// 0, which stops StartDevice before the device is started.
int TLogicGroup::InsertionCheckLoop() {
  while (!checksPassed && Option(LOGOPT_INSERTION_TEST)) {
    std::string text;
    if (CheckInsertion(&text, nullptr, 0)) break;
    const int answer = AskAbortRetryIgnore(text.c_str());
    PrintMsg(kMsgError, "%s", text.c_str());
    if (answer == 0) continue;  // Retry
    if (answer == 1) {          // Ignore: the rest of the command skips the check
      checksPassed = 1;
      break;
    }
    userBreak = 1;  // Abort
    return 0;
  }
  return 1;
}

int TLogicGroup::StartDevice() {
  if (!InsertionCheckLoop()) return 0;
  return TProgramableDevGroup::StartDevice();
}

void TLogicGroup::EndDevice() {
  // The status of the sequence and its message index are saved at once, because the power-off
  // script below can overwrite both globals.
  uint16_t code = TKernel::EndSequence();
  int levelIndex = gErrorMsgIndex;
  // After a timeout the link is not answering, so the power-off script is not tried.
  if (gLinkError != kLinkTimeout) {
    // A power-off that fails leaves the device in an unknown state: the command fails and
    // the reason is reported like the step's own.
    if (!CallScriptFunction(kFunPowerOff, 10)) {
      forceFail = 1;
      if (code == 0) {
        code = static_cast<uint16_t>(gLinkError);
        levelIndex = gErrorMsgIndex;
      }
    }
  }
  // Over-current and timeout fail the command even when its own steps succeeded. Other codes from
  // the sequence are only passed on to be shown.
  if (code == kLinkOverCurrent || code == kLinkTimeout) forceFail = 1;
  TProgramableDevGroup::EndDevice();
  ShowErrorCode(code, levelIndex);
}

// The step frame shared by erase, secure and post-program: set the mode, start the device unless
// it is running, then initialise, act and reset. Here a failing reset fails the erase, unlike in
// the other two, which ignore its answer.
int TLogicGroup::EraseCore() {
  SetOperation(kModeErase);
  if (!started && !StartDevice()) return 0;
  if (!CallScriptFunction(kFunDevInit, 30) || !CallScriptFunction(kFunErase, 30)) return 0;
  return CallScriptFunction(kFunDevReset, 10) ? 1 : 0;
}

// The reset's answer is ignored: once the security function has succeeded, the step counts as
// done.
int TLogicGroup::SecureCore() {
  SetOperation(kModeSecure);
  if (!started && !StartDevice()) return 0;
  if (!CallScriptFunction(kFunDevInit, 10) || !CallScriptFunction(kFunSecu, 10)) return 0;
  CallScriptFunction(kFunDevReset, 10);
  return 1;
}

int TLogicGroup::PostProgram() {
  SetOperation(kModePostProgram);
  if (!started && !StartDevice()) return 0;
  if (!CallScriptFunction(kFunDevInit, 10) || !CallScriptFunction(kFunPostProg, 10)) return 0;
  CallScriptFunction(kFunDevReset, 10);
  return 1;
}

// Verifies in one of three ways, depending on what the script binds. Without level variables it
// makes one plain pass, or a low and a high margin pass when gMarginVerifyRef exists. With level
// variables it makes one pass for each non-zero level, so 475, 0 and 525 give passes at 4.75V and
// 5.25V.
int TLogicGroup::VerifyAtVoltages() {
  bool anyLevel = false;
  for (int32_t* ref : gVerifyLevelRef)
    anyLevel = anyLevel || ref != nullptr;
  if (!anyLevel) {
    if (gMarginVerifyRef == nullptr) return RunOperation(kModeVerify, "Verifying...");
    *gMarginVerifyRef = 0;
    if (!RunOperation(kModeVerify, "Verifying at low margin voltage")) return 0;
    *gMarginVerifyRef = 1;
    return RunOperation(kModeVerify, "Verifying at high margin voltage");
  }
  if (vccValue == nullptr) return 0;
  const int32_t nominal = *vccValue;
  // The levels are copied before the first pass, so the loop follows this snapshot and not
  // variables a script could change meanwhile.
  for (int i = 0; i < kVerifyLevelRefs; ++i)
    verifyLevels[i] = gVerifyLevelRef[i] != nullptr ? *gVerifyLevelRef[i] : 0;
  int result = 1;
  bool ran = false;
  for (int32_t level : verifyLevels) {
    if (level == 0) continue;
    char title[40];
    std::snprintf(title, sizeof title, "Verifying at %.3gV", static_cast<double>(level) / 100.0);
    *vccValue = level;
    ran = true;
    result = RunOperation(kModeVerify, title);
    // The first level that fails ends the loop, but control still reaches the line that restores
    // the nominal supply.
    if (result != 1) break;
  }
  *vccValue = nominal;
  // Levels bound but all 0: the device is still verified once, at the nominal level.
  if (!ran) result = RunOperation(kModeVerify, "Verifying...");
  return result;
}

// ---- Commands ----------------------------------------------------------------------------------

int TLogicGroup::Read() {
  TBuffer* map = fuseMap ? fuseMap->Map() : nullptr;
  // Cleared before the walk so that afterwards it tells whether anything was read into the map.
  // The test below looks at this flag and not at the result, so a read that broke off halfway
  // still updates the linear fuses, the checksum and the file name.
  if (map != nullptr) map->modified = 0;
  const int result = EndCommand(RunOperation(kModeRead, "Reading..."), "Read complete.");
  if (map != nullptr && map->modified) {
    fuseMap->MapToLinear();
    if (eFieldMap) eFieldMap->MapToLinear();
    if (userCodeMap) userCodeMap->MapToLinear();
    ShowFuseChecksum();
    IsChecksumChanged();
    SetFileNameField("Read From Device");
  }
  RefreshDevView();
  return result;
}

int TLogicGroup::Program() {
  // Auto erase is not counted as a step: selected alone, without blank check, programming or a
  // later step, it leaves nothing to do and the command is refused.
  constexpr uint32_t kSteps = LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY |
                              LOGOPT_POST_PROGRAM | LOGOPT_FUNCTION_TEST | LOGOPT_SECURE;
  if ((OptionFlags() & kSteps) == 0) {
    PrintMsg(kMsgError, "No programming step is selected in the operation options !");
    return 0;
  }
  int result = 1;
  // The loop runs once; break jumps to EndProgram with the current result, so a failed step still
  // goes through the common end of the command.
  do {
    if (Option(LOGOPT_BLANK_CHECK)) {
      result = RunOperation(kModeBlankCheck, "Blank checking...");
      if (!result) {
        // A result of 0 has two meanings. WalkRecords clears deviceBlank only when it finds a
        // programmed fuse, so a flag still set means a script failure or a user break, and asking
        // whether to program anyway would be wrong.
        if (deviceBlank) break;  // the walk failed for another reason than a programmed fuse
        result = ProgramNotBlankDevice() ? 1 : 0;
        if (!result) break;
      }
    }
    if (Option(LOGOPT_PROGRAM)) {
      if (EraseBeforeProgram(!deviceBlank)) {
        PrintMsg(kMsgInfo, "Erasing...");
        result = EraseCore();
        if (!result) break;
      }
      result = RunOperation(kModeProgram, "Programming...");
      if (!result) break;
    }
    result = ProgramLaterSteps(result, true);
  } while (false);
  return EndProgram(result);
}

// Runs the selected steps after programming and stops at the first failure. The calls are
// qualified with the class name, so they reach this class's versions even where a derived group
// overrides them. If no step is selected, the result passed in is returned unchanged.
int TLogicGroup::ProgramLaterSteps(int result, bool postProgram) {
  if (Option(LOGOPT_VERIFY)) {
    result = TLogicGroup::VerifyAtVoltages();
    if (!result) return 0;
  }
  if (postProgram && Option(LOGOPT_POST_PROGRAM)) {
    PrintMsg(kMsgInfo, "Post Programming...");
    result = TLogicGroup::PostProgram();
    if (!result) return 0;
  }
  if (Option(LOGOPT_FUNCTION_TEST)) {
    result = TLogicGroup::FunctionTestCore();
    if (!result) return 0;
  }
  // Securing comes after verify because a set security fuse normally blocks reading the fuses
  // back. The function test works on the pins alone, so it can be repeated afterwards.
  if (Option(LOGOPT_SECURE)) {
    PrintMsg(kMsgInfo, "Security fuse programming...");
    result = TLogicGroup::SecureCore();
    if (result && Option(LOGOPT_FUNTEST_AFTER_SECURE)) result = TLogicGroup::FunctionTestCore();
  }
  return result;
}

int TLogicGroup::EndProgram(int result) {
  return EndCommand(result ? 1 : 0, "Programming complete.");
}

int TLogicGroup::Verify() {
  int result = VerifyAtVoltages();
  // The function test follows only when all voltage passes matched.
  if (result == 1 && Option(LOGOPT_FUNCTION_TEST)) result = FunctionTestCore();
  return EndCommand(result, "Verify complete.");
}

int TLogicGroup::Erase() {
  PrintMsg(kMsgResult, "Erasing...");
  int result = EraseCore();
  if (result == 1 && Option(LOGOPT_BLANK_CHECK))
    result = RunOperation(kModeBlankCheck, "Blank checking...");
  return EndCommand(result, "Erase complete.");
}

int TLogicGroup::Secure() {
  return EndCommand(SecureCore(), "Secure complete.");
}

int TLogicGroup::FunctionTest() {
  // The insertion test normally runs inside StartDevice, which the function test does not use, so
  // it is called here directly.
  if (!InsertionCheckLoop()) return 0;
  return EndCommand(FunctionTestCore(), "Function test complete !");
}

// ---- Record walks ------------------------------------------------------------------------------

namespace {
// The whole variable is zeroed before the n bytes are copied, so nothing of a wider earlier value
// remains. WalkRecords has already made sure that n fits.
void PutBytes(TKernelBuf* v, const uint8_t* bytes, int n) {
  std::memset(v->bytes, 0, sizeof v->bytes);
  std::memcpy(v->bytes, bytes, static_cast<size_t>(n));
}
// Bits without a fuse must not take part in a comparison: a reading of 0xF3 with presence 0x0F
// becomes 0x03.
void AndBytes(TKernelBuf* v, const uint8_t* mask, int n) {
  for (int i = 0; i < n; ++i)
    v->bytes[i] &= mask[i];
}
bool SameBytes(const TKernelBuf* a, const TKernelBuf* b, int n) {
  return std::memcmp(a->bytes, b->bytes, static_cast<size_t>(n)) == 0;
}
}  // namespace

// Visits the map row by row and runs the script once for each record in use. The answer and the
// verdict are separate: a mismatch returns 1 with *verdict 0, while a script failure or a cancel
// returns 0 with *verdict still 1. Callers need both to know the outcome.
int TLogicGroup::WalkRecords(int16_t mode, const char* title, const TRecordWalk& w, int* verdict) {
  *verdict = 1;
  ShowWorkDialog(title, 1);
  userBreak = 0;
  const int n = w.map->N();
  // The record's bitmap must fit a kernel variable; this check covers all the byte copies below.
  if (n <= 0 || n > TKernelBuf::kBytes) return 0;
  TFuseBuf record(n);
  // Rows and columns are passed to the map as 16-bit numbers, so the counts are capped at 65535 to
  // keep the casts below from wrapping round.
  const uint32_t rows = std::min<uint32_t>(w.rows, 0xFFFF);
  const uint32_t columns = std::min<uint32_t>(w.columns, 0xFFFF);
  // A walk over nothing still has a range: the progress dialog divides by it.
  WorkDlgSetRange(zx::ProgressValue(std::max<uint64_t>(uint64_t{rows} * columns, 1)), 0,
                  static_cast<int>(std::max<uint32_t>(columns, 1)));
  const auto mismatch = [&](const char* text) {
    PrintMsg(kMsgError, "%s", text);
    *verdict = 0;
    return 1;
  };
  for (uint32_t row = 0; row < rows; ++row) {
    w.row->SetValue(row);
    for (uint32_t column = 0; column < columns; ++column) {
      w.column->SetValue(column);
      const auto r = static_cast<uint16_t>(row);
      const auto c = static_cast<uint16_t>(column);
      if (!w.map->ReadRecord(r, c, record.Bytes()) || !record.Used()) continue;
      w.type->SetValue(record.Type());
      const uint8_t* presence = record.Presence();
      uint8_t* values = record.Values();
      PutBytes(w.mask, presence, n);
      switch (mode) {
        case kModeRead:
          // The script sees the old values in dataOut while it loads. Its answer is masked before
          // it is stored, so positions without a fuse are written back as 0.
          PutBytes(w.dataOut, values, n);
          if (!CallScriptFunction(kFunLoad, 10)) return 0;
          AndBytes(w.dataIn, presence, n);
          std::memcpy(values, w.dataIn->bytes, static_cast<size_t>(n));
          w.map->WriteRecord(r, c, record.Bytes());
          break;
        case kModeProgram:
          // dataIn is preset with the data to be programmed. A program function that leaves dataIn
          // alone therefore compares equal, and one that reads back reports a difference.
          PutBytes(w.dataOut, values, n);
          *w.dataIn = *w.dataOut;
          if (!CallScriptFunction(kFunProgram, 10)) return 0;
          AndBytes(w.dataIn, presence, n);
          // The buffer's values may have bits set where no fuse exists, so the expected side is
          // masked like the answer.
          AndBytes(w.dataOut, presence, n);
          if (!SameBytes(w.dataIn, w.dataOut, n)) return mismatch("Program Error !");
          break;
        case kModeProgramVerify:
        case kModeVerify:
          PutBytes(w.dataOut, values, n);
          if (!CallScriptFunction(kFunLoad, 10)) return 0;
          AndBytes(w.dataIn, presence, n);
          AndBytes(w.dataOut, presence, n);
          if (!SameBytes(w.dataIn, w.dataOut, n)) return mismatch("Verify error !");
          break;
        case kModeBlankCheck: {
          // The expected pattern is the blank state at the existing fuses only: blankByte 0xFF
          // with presence 0x0F gives 0x0F. It is masked already, so only the answer needs AndBytes
          // below.
          uint8_t blank[TKernelBuf::kBytes];
          for (int i = 0; i < n; ++i)
            blank[i] = static_cast<uint8_t>(blankByte & presence[i]);
          PutBytes(w.dataOut, blank, n);
          if (!CallScriptFunction(kFunLoad, 10)) return 0;
          AndBytes(w.dataIn, presence, n);
          if (!SameBytes(w.dataIn, w.dataOut, n)) {
            // This is how Program and ProgramNotBlankDevice's caller tell a programmed device from
            // a walk that failed.
            deviceBlank = 0;
            return mismatch("Device is not blank !");
          }
          break;
        }
        default:
          break;
      }
    }
    // One step per row, whose size was set to the column count: 64 rows of 40 columns make a range
    // of 2560, filled by 64 steps of 40. Cancel is also looked at once per row.
    WorkDlgStep();
    if (WorkDlgPoll()) {
      userBreak = 1;
      return 0;
    }
  }
  return 1;
}

// ---- Files -------------------------------------------------------------------------------------

int TLogicGroup::RunFileIO(FileIO* io, int readType) {
  // Takes ownership of io and keeps it in fileIO while the transfer runs; a leftover object is
  // deleted first. A negative readType writes, any other value reads and is passed on as the kind
  // of read. A null io, from a factory that made none, is a plain failure.
  if (io == nullptr) return 0;
  delete fileIO;
  fileIO = io;
  const int result = readType < 0 ? io->Write() : zx::ReadShowingFailure(*io, readType, [this] {
    OnDataLoaded();
    ShowDataChecksum();
    SetVectorCountField(vectors ? vectors->count : 0);
  });
  delete fileIO;
  fileIO = nullptr;
  return result ? 1 : 0;
}

void TLogicGroup::ShowLoadedFile(const char* name) {
  OnDataLoaded();
  SetFileNameField(name);
  // The checksum is shown before the baseline is marked, so that the baseline belongs to the data
  // just loaded.
  ShowDataChecksum();
  MarkChecksumBaseline();
  SetVectorCountField(vectors ? vectors->count : 0);
  RefreshDevView();
}

int TLogicGroup::LoadFile(int fromRecent, std::string& name) {
  // fromRecent does two jobs: 0 opens the file dialog, and any other value is also the read type
  // for the named file.
  return fromRecent ? LoadRecentFile(fromRecent, name) : LoadFileDialog(name);
}

int TLogicGroup::LoadFileDialog(std::string& name) {
  if (!RunFileIO(NewFileIO(fileOptions.get()), 0)) return 0;
  // The name chosen in the dialog comes back through fileOptions; on failure the caller's name
  // stays as it was.
  name = fileOptions->fileName;
  ShowLoadedFile(name.c_str());
  return 1;
}

int TLogicGroup::LoadRecentFile(int readType, std::string& name) {
  if (!RunFileIO(NewRecentFileIn(name.c_str(), fileOptions.get()), readType)) return 0;
  ShowLoadedFile(name.c_str());
  return 1;
}

int TLogicGroup::SaveFileDialog(std::string& name) {
  if (!RunFileIO(NewFileIO(fileOptions.get()), -1)) return 0;
  name = fileOptions->fileName;
  SetFileNameField(name.c_str());
  MarkChecksumBaseline();
  RefreshDevView();
  return 1;
}

namespace {
// The options of the group's part of a project file: none but the buffer's size.
TFileOptions ProjectFileOptions() {
  TFileOptions options{};
  ClearFileOptions(&options);
  options.size = gMainBuffer != nullptr ? static_cast<uint32_t>(gMainBuffer->Size()) : 0;
  return options;
}

// After the JEDEC reader took a project's text: true when the text ended whole, with its ETX
// (which the reader stops at) and the four digits of the transmission checksum behind it. A
// text cut short leaves fewer digits, or none when the cut came before the ETX (the reader
// then stops at the stream's end).
bool JedecTextEnded(std::istream& project) {
  // Only the form is tested, not the checksum's value: "0A1F" passes, "0A1" at the end of the
  // stream fails on the count, and "0A1" with a line break fails the digit test.
  char digits[4];
  project.read(digits, sizeof digits);
  if (project.gcount() != static_cast<std::streamsize>(sizeof digits)) return false;
  return std::all_of(std::begin(digits), std::end(digits),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}
}  // namespace

int TLogicGroup::LoadBufferFromProject(std::istream& project) {
  // io is given a pointer to these local options; being declared later, it is destroyed before
  // them.
  TFileOptions options = ProjectFileOptions();
  std::unique_ptr<FileIO> io(NewFileIO(&options));
  if (!io) return 0;
  const int result = io->Kind() == kFileIOJedec ? io->ReadJedec(project) && JedecTextEnded(project)
                                                : io->ReadPof(project);
  // What was read stays loaded, also after a fault: the pane shows it.
  OnDataLoaded();
  ShowDataChecksum();
  SetVectorCountField(vectors ? vectors->count : 0);
  RefreshDevView();
  return result ? 1 : 0;
}

int TLogicGroup::SaveBufferToProject(std::ostream& project) {
  TFileOptions options = ProjectFileOptions();
  std::unique_ptr<FileIO> io(NewFileIO(&options));
  if (!io) return 0;
  const int result = io->Kind() == kFileIOJedec ? io->WriteJedec(project) : io->WritePof(project);
  RefreshDevView();
  return result ? 1 : 0;
}

void TLogicGroup::EditVectors() {
  if (!vectors) return;
  EditVectorTable(vectors.get());
  SetVectorCountField(vectors->count);
  RefreshDevView();
}

// ---- Function test -----------------------------------------------------------------------------

namespace {
std::string FunTestTitle(int32_t level) {
  // At most 29 characters for the levels a supply can have.
  char title[48];
  std::snprintf(title, sizeof title, "Function testing at %.3gV",
                static_cast<double>(level) / 100.0);
  return title;
}
}  // namespace

int TLogicGroup::FunctionTestCore() {
  // The test needs vectors, a record width equal to the device's pin count, and a bound supply
  // setting. All are checked before the session is ended, so a refusal leaves the device's state
  // untouched.
  if (!vectors || vectors->count == 0) {
    PrintMsg(kMsgError, "No test vectors in the buffer !");
    return 0;
  }
  if (vectors->recordSize != PinCount()) {
    PrintMsg(kMsgError, "The pin number of test vectors in the buffer unmatched !");
    return 0;
  }
  if (vccValue == nullptr) return 0;
  const int32_t nominal = *vccValue;
  // The script's own power-up ends here; the test powers the socket itself.
  EndDevice();

  // Adding 0.5 before the cut to an integer rounds to the nearest hundredth of a volt. From a
  // nominal 500 the first choice gives 475 and 525, the second 450 and 550.
  const auto scaled = [nominal](double factor) {
    return static_cast<int32_t>(static_cast<double>(static_cast<float>(nominal)) * factor + 0.5);
  };
  int32_t levels[2] = {nominal, nominal};
  int runs = 1;
  switch (Radio(kRadioFunTestVoltage)) {
    case 0:
      levels[0] = scaled(1.0 - 0.05);
      levels[1] = scaled(1.0 + 0.05);
      runs = 2;
      break;
    case 1:
      levels[0] = scaled(0.95 - 0.05);
      levels[1] = scaled(1.05 + 0.05);
      runs = 2;
      break;
    default:
      break;
  }

  // Starts as a failure, so a break before the first vectors have run reports 0. Every break leads
  // to the lines that restore the nominal level and power the socket down.
  int result = 0;
  do {
    *vccValue = levels[0];
    if (!HwSocketPower(1, vccIndex)) break;
    SendTimed({0x40, 0x01}, 1000);
    if (TKernel::EndSequence() == kLinkOverCurrent) {
      PrintMsg(kMsgError, "Device inserted backwards or damaged already!");
      gLinkError = 0;
      break;
    }
    // Integer division sets the argument: level 475 gives 14 - 2 = 12, and 500 gives 15 - 2 = 13.
    // It is worked out again for the second level.
    HwSelect4(levels[0] / 33 - 2);
    result = RunTestVectors(FunTestTitle(levels[0]).c_str());
    if (runs == 1 || !result) break;

    *vccValue = levels[1];
    const float volts = static_cast<float>(levels[1]) / 100.0f;
    // Both supplies drop to 0 and wait before rising to the second level, so the device starts the
    // second run from a fresh power-up. A failure here overrides the first run's success.
    if (!HwSetDac(kDacVhh1A, 0) || !HwSetDac(kDacVhh1B, 0) || !HwDelay(50000) ||
        !HwSetDac(kDacVhh1A, VoltsToCode(kDacVhh1A, volts)) ||
        !HwSetDac(kDacVhh1B, VoltsToCode(kDacVhh1B, volts)) || !HwDelay(10000)) {
      result = 0;
      break;
    }
    HwSelect4(levels[1] / 33 - 2);
    result = RunTestVectors(FunTestTitle(levels[1]).c_str());
  } while (false);
  *vccValue = nominal;
  HwSocketPower(0, vccIndex);
  return result;
}

// Applies the vectors in order and keeps going after a mismatch, so that all errors are counted.
// Only a vector that could not be applied or a user break ends the run early, and then passed and
// errors add up to less than the total printed.
int TLogicGroup::RunTestVectors(const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  ShowWorkDialog(title, 1);
  const int16_t length = vectors->recordSize;
  TVectorCheck check(length, static_cast<int16_t>(Radio(kRadioVectorXState)));
  const long count = vectors->count;
  WorkDlgSetRange(static_cast<int>(count), 0, 1);
  const uint16_t display = Radio(kRadioFunTestDisplay);
  std::vector<char> record(static_cast<size_t>(length) + 1);
  long passed = 0;
  long errors = 0;
  int result = 1;
  for (long i = 0; i < count; ++i) {
    vectors->Get(static_cast<int>(i), record.data());
    check.vector.assign(record.data(), static_cast<size_t>(length));
    if (!ApplyTestVector(check)) {
      result = 0;
      break;
    }
    const bool print = display == 1 || display == 2 || (display == 0 && !check.passed);
    if (print) {
      if (!check.passed) {
        std::string pins;
        for (int k = 0; k < length; ++k) {
          if (check.marks[static_cast<size_t>(k)] != '^') continue;
          if (!pins.empty()) pins += ",";
          // Pins are numbered from 1 for the user: a mark at index 4 is printed as pin 5.
          pins += std::to_string(k + 1);
        }
        PrintMsg(kMsgError, "Error at pin %s !", pins.c_str());
      }
      PrintMsg(kMsgInfo, "Expected %04d :%s", static_cast<int>(i + 1), check.vector.c_str());
      if (!check.passed) {
        PrintMsg(kMsgInfo, "Result   %04d :%s", static_cast<int>(i + 1), check.result.c_str());
        PrintMsg(kMsgResult, "               %s", check.marks.c_str());
      }
    }
    // Every failing vector counts, printed or not: a mismatch fails the test.
    if (check.passed)
      ++passed;
    else
      ++errors;
    WorkDlgStep();
    // A failing vector, or any vector in the two full display modes, waits for the user. Passing
    // vectors in the error-only mode run on, with cancel polled at every fourth one to keep the
    // test quick.
    if (!check.passed || display == 1 || display == 2) {
      if (WorkDlgWaitNext()) {
        userBreak = 1;
        result = 0;
        break;
      }
    } else if (i % 4 == 0 && WorkDlgPoll()) {
      userBreak = 1;
      result = 0;
      break;
    }
  }
  PrintMsg(kMsgResult, "Total %ld vectors, %ld passed %ld error !", count, passed, errors);
  if (userBreak) PrintMsg(kMsgError, "User break !");
  return result && errors == 0 ? 1 : 0;
}

// The return value says whether the vector could be applied; whether the device answered correctly
// is in check.passed. The order is fixed: rest states, input levels, clock pulses, then two
// readings of the outputs.
int TLogicGroup::ApplyTestVector(TVectorCheck& check) {
  const int length = check.length;
  // The device is centred in 48 positions. With 20 pins, first is 14, so pin 1 is position 14 with
  // codes from 56, and pin 20 is position 33 with codes from 132. This holds for lengths up to 48.
  const int first = (48 - length) / 2;
  const auto code = [first](int i, int state) {
    return static_cast<uint8_t>((first + i) * 4 + state);
  };
  // The result starts as a copy of the vector, so only output positions can differ when both are
  // printed.
  check.result = check.vector;
  check.passed = 1;
  SetCommTimeoutMs(2000);
  gLinkError = 0;
  if (gDriver == nullptr) return 0;
  CDrvBase& drv = *gDriver;
  const auto isOutput = [](char c) { return c == 'H' || c == 'L' || c == 'Z'; };
  const int xState = check.xState >= 0 && check.xState <= 2 ? check.xState : 2;

  // Initial states, then the input levels.
  for (int i = 0; i < length; ++i) {
    const char c = check.vector[static_cast<size_t>(i)];
    // Clocks go to their rest level first, 'C' low and 'K' high, and outputs are put in state 2,
    // before any input changes. Characters without a state here or in the next loop are not
    // written.
    int state = -1;
    if (c == 'C') state = 0;
    if (c == 'K') state = 1;
    if (isOutput(c)) state = 2;
    if (c == 'X') state = xState;
    if (state >= 0 && !drv.WriteData(code(i, state))) return 0;
  }
  for (int i = 0; i < length; ++i) {
    const char c = check.vector[static_cast<size_t>(i)];
    const int state = c == '0' ? 0 : (c == '1' ? 1 : (c == 'F' ? 2 : -1));
    if (state >= 0 && !drv.WriteData(code(i, state))) return 0;
  }
  // The clock pulses.
  for (int i = 0; i < length; ++i) {
    // 'C' and 'D' pulse up and then down, 'K' and 'U' down and then up. This is a separate pass so
    // that all inputs are settled before the first edge; several clocks are pulsed one after
    // another in pin order.
    const char c = check.vector[static_cast<size_t>(i)];
    if (c == 'C' || c == 'D') {
      if (!drv.WriteData(code(i, 1)) || !drv.WriteData(code(i, 0))) return 0;
    } else if (c == 'K' || c == 'U') {
      if (!drv.WriteData(code(i, 0)) || !drv.WriteData(code(i, 1))) return 0;
    }
  }
  // The outputs pulled up, then pulled down: one that follows the pull is not driven. A reading
  // answers its level, and gLinkError tells whether it was read: one that failed gives no level,
  // and the vector could not be applied.
  if (!drv.WriteCommand(0x11) || !drv.WriteCommand(0x0F)) return 0;
  for (int i = 0; i < length; ++i) {
    if (!isOutput(check.vector[static_cast<size_t>(i)])) continue;
    check.firstLevels[static_cast<size_t>(i)] = static_cast<uint8_t>(drv.ReadPinLevel(code(i, 0)));
    if (gLinkError != 0) return 0;
  }
  if (!drv.WriteCommand(0x11) || !drv.WriteCommand(0x00)) return 0;
  for (int i = 0; i < length; ++i) {
    const char c = check.vector[static_cast<size_t>(i)];
    char& mark = check.marks[static_cast<size_t>(i)];
    // Reset for every pin, inputs included, so that no mark is left from the vector before.
    mark = ' ';
    if (!isOutput(c)) continue;
    const int level = drv.ReadPinLevel(code(i, 0));
    if (gLinkError != 0) return 0;
    // Readings of 1 then 0 differ, so the pin followed the pull and is 'Z'; 1 and 1 mean 'H', 0
    // and 0 mean 'L'.
    const char seen =
        level != check.firstLevels[static_cast<size_t>(i)] ? 'Z' : (level != 0 ? 'H' : 'L');
    check.result[static_cast<size_t>(i)] = seen;
    if (seen != c) {
      check.passed = 0;
      mark = '^';
    }
  }
  return 1;
}
