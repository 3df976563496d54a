/*
 * Serves programmable logic families whose device scripts lean on native helper routines. Each
 * group lets its base class initialise first, which builds the fuse map, and binds its own script
 * variables and routine table only when the device carries the group's code. Data then moves
 * through the bound kernel buffers and settings: the signature routines turn bytes read from the
 * device into voltages and times, while the row routines gather or hand out one device row at a
 * time. The row buffers live at file level, outside the group objects, so a script must create
 * one, work through its rows and free it in that order.
 */
#include "engine/groups/jed_family_groups.h"

#include <algorithm>
#include <initializer_list>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/fuse_code.h"
#include "devicedb/dev_record.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"

namespace {
const char* const kEJedConfigLabels[] = {"CF Enable", "SECURE Enable", "ParaMode Enable"};

// The families' row buffers.
TRowBufferState gPlaceRows;
TRowBufferState gEJedRows;

constexpr size_t kMachRowBytes = 100;  // "mach210" and "mach"
constexpr size_t kMach4RowBytes = 99;  // "MACH435" and "MACH436"
// This makes 792 bits, used as eight planes of 99 columns, with plane k starting at bit 99 * k.
constexpr uint32_t kMach436Bits = 8 * kMach4RowBytes;

// Fails a routine with an error code.
uint32_t Fail(int code) {
  // The returned zero is the failure answer of a routine, so a caller can set the code and leave
  // in one statement.
  gLinkError = static_cast<int16_t>(code);
  return 0;
}

uint8_t Low(const TKernelBuf* v) {
  return v->bytes[0];
}

// The rows whose columns the MACH4 devices shift by four.
bool ShiftedRow(uint32_t row) {
  return row >= 66 && row <= 79;
}
bool IsOneOf(uint32_t v, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}
}  // namespace

const TOptionLayout EJED_CONFIG_PAGE_LAYOUT = {kEJedConfigLabels, 3, nullptr, 0, nullptr, 0};

TRowBufferState& PlaceRowState() {
  return gPlaceRows;
}
TRowBufferState& EJedRowState() {
  return gEJedRows;
}

// Whatever the buffer held is replaced, so a second create without a free in between starts a
// fresh row and loses the old one.
void TRowBufferState::Create(size_t size, uint8_t fill) {
  buffer.assign(size, fill);
  created = true;
}

// Only the bytes and the created flag go. The width, the stage and the function indexes stay, so
// the script can create the buffer again without a new binding.
void TRowBufferState::Free() {
  buffer.clear();
  buffer.shrink_to_fit();
  created = false;
}

// ---- TLatticeGroup -----------------------------------------------------------------------------

int TLatticeGroup::Initialise() {
  if (!TJedLogGroup::Initialise()) return 0;
  // A device with another code is no failure: the base class has done its work, and only the
  // signature names and routines are left out.
  if (!ServesCode({1020})) return 1;
  if (!LoadDefineNames()) return 0;
  BindJedNames();
  vccp = BindSetting("_VAR_VCCP");
  viep = BindSetting("_VAR_VIEP");
  viev = BindSetting("_VAR_VIEV");
  viep1 = BindSetting("_VAR_VIEP1");
  viev1 = BindSetting("_VAR_VIEV1");
  vih = BindSetting("_VAR_VIH");
  tpwp = BindSetting("_VAR_TPWP");
  tpwpBe = BindSetting("_VAR_TPWP_BE");
  tpwv = BindSetting("_VAR_TPWV");
  manId = BindSetting("_VAR_manID");
  devId = BindSetting("_VAR_devID");
  oldParaIdx = BindSetting("_VAR_oldParaIdx");
  using T = TLatticeGroup;
  return FinishBinding(RoutineTable<T>(this, {{"_CFUN_PES_Access", &T::PesAccess},
                                              {"_CFUN_PES_AccessPLSI", &T::PesAccessPLSI},
                                              {"_CFUN_PES_Access_LV", &T::PesAccessLV}}));
}

// Unpacks five fields, from the low end: 2 bits for tpwv, 3 for tpwpBe, 4 for tpwp, 5 for viep and
// 5 for viev. The word 0x3A869 holds 1, 2, 3, 20 and 14, which gives tpwv 10, tpwpBe 500, tpwp
// 100, viep 1500 and viev 1200.
bool TLatticeGroup::DecodeParameterWord(uint32_t p) {
  const uint32_t tpwpIndex = (p >> 5) & 15;
  const uint32_t beIndex = (p >> 2) & 7;
  // Four bits can hold 14 and 15 and three bits can hold 7, all past the ends of their tables. The
  // other fields need no test, because every value they can take has an entry. Both tests come
  // before the first assignment, so a refused word leaves the settings as they were.
  if (tpwpIndex >= zx::pes::kTpwpEntries || beIndex >= zx::pes::kTpwpBeEntries) {
    gLinkError = 6;
    return false;
  }
  *viep = zx::pes::Voltage(static_cast<int>((p >> 9) & 31));
  *viev = zx::pes::Voltage(static_cast<int>((p >> 14) & 31));
  *viep1 = *viep;
  *viev1 = *viev;
  *tpwp = zx::pes::kTpwp[tpwpIndex];
  *tpwpBe = zx::pes::kTpwpBe[beIndex];
  *tpwv = zx::pes::kTpwv[p & 3];
  return true;
}

// Only the low byte of the setting takes part in the comparison, since the signature holds the
// code in a single byte.
bool TLatticeGroup::ManufacturerMatches() {
  if (bufDataIn->bytes[3] == (static_cast<uint32_t>(*manId) & 0xFF)) return true;
  gLinkError = 5;
  return false;
}

namespace {
// The word lies in bytes 4 to 7 with the lowest byte first: 69 A8 03 00 gives 0x0003A869.
uint32_t ParameterWord(const TKernelBuf* dataIn) {
  const uint8_t* b = dataIn->bytes;
  return static_cast<uint32_t>(b[4]) | static_cast<uint32_t>(b[5]) << 8 |
         static_cast<uint32_t>(b[6]) << 16 | static_cast<uint32_t>(b[7]) << 24;
}
}  // namespace

// Byte 1 of the signature picks the source of the parameters. Index 5 means the signature carries
// its own parameter word; 0 to 4 select a column in the fixed tables, whose row comes from
// oldParaIdx. With row 0 and index 2, viep becomes 1650 and tpwp 100.
uint32_t TLatticeGroup::PesAccess() {
  if (!ManufacturerMatches()) return 0;
  const uint8_t index = bufDataIn->bytes[1];
  if (index == 5) return DecodeParameterWord(ParameterWord(bufDataIn)) ? 1 : 0;
  const uint32_t set = static_cast<uint32_t>(*oldParaIdx) & 0xFF;
  // Guards the table lookups below, which have two rows of five columns.
  if (set > 1 || index > 4) return Fail(6);
  *viep = zx::pes::kOldViep[set][index];
  *viev = 1200;
  *tpwp = zx::pes::kOldTpwp[set][index];
  *tpwpBe = 1000;
  *tpwv = 10;
  return 1;
}

// Decodes the word without looking at the manufacturer byte or the index, unlike the other two
// routines.
uint32_t TLatticeGroup::PesAccessPLSI() {
  return DecodeParameterWord(ParameterWord(bufDataIn)) ? 1 : 0;
}

uint32_t TLatticeGroup::PesAccessLV() {
  if (!ManufacturerMatches()) return 0;
  const uint8_t device = bufDataIn->bytes[2];
  // The device code may equal the one the script expects or be any of six fixed codes; only a code
  // that fails both tests is refused.
  if (device != (static_cast<uint32_t>(*devId) & 0xFF) &&
      !IsOneOf(device, {0x1B, 0x1E, 0x1F, 0x3B, 0x3E, 0x3F})) {
    return Fail(6);
  }
  const uint8_t index = bufDataIn->bytes[1];
  int32_t level = 0;
  if (index == 0x25) {
    level = 330;
  } else if (index == 0x15) {
    level = 500;
  } else {
    return Fail(6);
  }
  // The decoding comes before the two supply settings are written, so a word that is refused
  // leaves vccp and vih unchanged as well.
  if (!DecodeParameterWord(ParameterWord(bufDataIn))) return 0;
  *vccp = level;
  *vih = level;
  return 1;
}

// ---- TPALGroup, T2ndPALGroup -------------------------------------------------------------------

int TPALGroup::Initialise() {
  if (!TJedLogGroup::Initialise()) return 0;
  // T2ndPALGroup runs this method too. For its code 1022 the binding is skipped here and done by
  // the derived class.
  if (!ServesCode({1021})) return 1;
  if (!LoadDefineNames()) return 0;
  BindJedNames();
  return FinishBinding();
}

int T2ndPALGroup::Initialise() {
  if (!TPALGroup::Initialise()) return 0;
  if (!ServesCode({1022})) return 1;
  if (!LoadDefineNames()) return 0;
  BindJedNames();
  gMarginVerifyRef = BindSetting("_VAR_MarginVer", false);
  return FinishBinding();
}

// ---- Row buffers -------------------------------------------------------------------------------

namespace {

// The script functions of the row routines; their results are not checked.
void Call(int16_t index) {
  TKernel::CallFunction(index, 10);
}

// "mach210" and "mach": the row so far into the device, last column first.
uint32_t FlushRow(TRowBufferState& s, TKernelBuf* dataOut) {
  // Sends the row from column width - 1 down to column 0, one byte per call of the clock-in
  // function, between one call that opens the row and one that programs it. Each byte passes
  // through byte 0 of dataOut, whose former content is lost.
  if (!s.created) return Fail(4);
  // The width comes from the fuse map and the buffer size from the create routine. Without this
  // test a map with more columns than the buffer has bytes would be read past its end.
  if (s.width > s.buffer.size()) return Fail(6);
  Call(s.initProgramWord);
  for (int i = s.width - 1; i >= 0; --i) {
    dataOut->bytes[0] = s.buffer[static_cast<size_t>(i)];
    Call(s.clockInWord);
  }
  Call(s.programPLine);
  return 1;
}

// The program step shared by "mach210" and "mach": the byte kept at its column, the row
// flushed when the walk moved to another row.
uint32_t ProgramRowByte(TRowBufferState& s, TKernelBuf* line, TKernelBuf* column,
                        TKernelBuf* dataOut) {
  if (!s.created) return Fail(4);
  // Must be taken before the flush, which reuses byte 0 of dataOut for the bytes of the finished
  // row.
  const uint8_t d = Low(dataOut);
  // The stage variable remembers which row the buffer belongs to. On a step from row 4 to row 5,
  // row 4 is flushed and the buffer zeroed before the first byte of row 5 is stored.
  if (line->U16() != s.stage->U16()) {
    // Row 0 has no row before it, so entering it flushes nothing.
    if (line->U16() != 0) {
      if (!FlushRow(s, dataOut)) return 0;
      std::fill(s.buffer.begin(), s.buffer.end(), 0);
    }
    // Moved only after the flush, so the script functions called there still find the number of
    // the finished row in the stage variable.
    s.stage->SetValue(line->U16());
  }
  const uint32_t c = column->Value();
  if (c >= s.buffer.size()) return Fail(6);
  s.buffer[c] = d;
  return 1;
}

}  // namespace

// ---- TPLACEGroup -------------------------------------------------------------------------------

TPLACEGroup::~TPLACEGroup() {
  // The buffer is file-level state and would otherwise outlive the group.
  gPlaceRows.Free();
}

void TPLACEGroup::ReleaseResources() {
  gPlaceRows.Free();
  // The fresh state also drops the stage pointer and the function indexes, which belong to the
  // binding that is being released.
  gPlaceRows = TRowBufferState{};
  TJedLogGroup::ReleaseResources();
}

int TPLACEGroup::Initialise() {
  if (!TJedLogGroup::Initialise()) return 0;
  if (!ServesCode({1023})) return 1;
  if (!LoadDefineNames()) return 0;
  BindJedNames();
  // Clears what an earlier group left behind. The base class must have run by now, because the
  // width below is read from the fuse map it creates.
  gPlaceRows = TRowBufferState{};
  gPlaceRows.width = static_cast<uint16_t>(std::min<uint32_t>(fuseMap->Columns(), 0xFFFF));
  gPlaceRows.stage = BindBuffer("_BUF_Stage");
  gPlaceRows.initProgramWord = static_cast<int16_t>(GetDefinedIndex("_FUN_InitProgramWord"));
  gPlaceRows.clockInWord = static_cast<int16_t>(GetDefinedIndex("_FUN_ClockInWord"));
  gPlaceRows.programPLine = static_cast<int16_t>(GetDefinedIndex("_FUN_ProgramPLine"));
  setPinTTL = static_cast<int16_t>(GetDefinedIndex("_FUN_SetPinTTL"));
  clockInCol = static_cast<int16_t>(GetDefinedIndex("_FUN_ClockInCol"));
  using T = TPLACEGroup;
  return FinishBinding(
      RoutineTable<T>(this, {{"_CFUN_BitSort", &T::BitSort},
                             {"_CFUN_mach210initP", &T::Mach210InitP},
                             {"_CFUN_mach210program", &T::Mach210Program},
                             {"_CFUN_mach210endP", &T::Mach210EndP},
                             {"_CFUN_MACH435Buffer", &T::Mach435Buffer},
                             {"_CFUN_MACH435NewBuffer", &T::Mach435NewBuffer},
                             {"_CFUN_MACH435DeleteBuffer", &T::Mach435DeleteBuffer},
                             {"_CFUN_MACH435PUTaROW", &T::Mach435PutARow}}));
}

// Transposes the first eight bytes of bufDataIn as an 8 by 8 bit matrix: bit i of byte k lands in
// bit 7 - k of byte i. A lone 0x10 in byte 2 becomes 0x20 in byte 4. The result is built in a
// separate array because every source byte is read again for each output byte.
uint32_t TPLACEGroup::BitSort() {
  uint8_t* s = bufDataIn->bytes;
  uint8_t out[8] = {};
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 8; ++k) {
      if ((s[k] >> i) & 1) out[i] = static_cast<uint8_t>(out[i] | (1u << (7 - k)));
    }
  }
  std::copy(std::begin(out), std::end(out), s);
  return 1;
}

uint32_t TPLACEGroup::Mach210InitP() {
  gPlaceRows.Create(kMachRowBytes, 0x00);
  return 1;
}

uint32_t TPLACEGroup::Mach210Program() {
  // A change of row overwrites byte 0 of bufDataOut during the flush, so the script's own byte is
  // put back after the step.
  const uint8_t d = Low(bufDataOut);
  if (!ProgramRowByte(gPlaceRows, bufPLine, bufILine, bufDataOut)) return 0;
  bufDataOut->bytes[0] = d;
  return 1;
}

uint32_t TPLACEGroup::Mach210EndP() {
  // The last row has no following row to trigger its flush, so it is sent here. The buffer is
  // freed even when the flush fails, and the flush's answer is still returned.
  const uint32_t result = FlushRow(gPlaceRows, bufDataOut);
  gPlaceRows.Free();
  return result;
}

uint32_t TPLACEGroup::Mach435NewBuffer() {
  gPlaceRows.Create(kMach4RowBytes, 0xFF);
  return 1;
}

uint32_t TPLACEGroup::Mach435DeleteBuffer() {
  gPlaceRows.Free();
  return 1;
}

uint32_t TPLACEGroup::Mach435Buffer() {
  if (!gPlaceRows.created) return Fail(4);
  uint32_t c = Low(bufILine);
  // In rows 66 to 79 eight columns, 11 apart, are stored four places higher: in row 70 a byte for
  // column 13 goes to position 17, while in row 65 it stays at 13.
  if (ShiftedRow(bufPLine->U16()) && IsOneOf(c, {2, 13, 24, 35, 46, 57, 68, 79})) c += 4;
  if (c >= gPlaceRows.buffer.size()) return Fail(6);
  gPlaceRows.buffer[c] = Low(bufDataOut);
  return 1;
}

uint32_t TPLACEGroup::Mach435PutARow() {
  if (!gPlaceRows.created) return Fail(4);
  if (gPlaceRows.buffer.size() < kMach4RowBytes) return Fail(6);
  // The loop sends all bytes through byte 0 of bufDataOut, so the script's value is saved and
  // restored around it.
  const uint8_t kept = Low(bufDataOut);
  for (int i = static_cast<int>(kMach4RowBytes) - 1; i >= 0; --i) {
    // Byte 0 goes out last, and the pin function has to run just before it is clocked in.
    if (i == 0) Call(setPinTTL);
    bufDataOut->bytes[0] = gPlaceRows.buffer[static_cast<size_t>(i)];
    Call(clockInCol);
  }
  bufDataOut->bytes[0] = kept;
  // Positions the script does not write for the next row must go out as 0xFF, not as leftovers of
  // this row.
  std::fill(gPlaceRows.buffer.begin(), gPlaceRows.buffer.end(), 0xFF);
  return 1;
}

// ---- TEJedLogGroup -----------------------------------------------------------------------------

TEJedLogGroup::~TEJedLogGroup() {
  gEJedRows.Free();
}

void TEJedLogGroup::ReleaseResources() {
  gEJedRows.Free();
  gEJedRows = TRowBufferState{};
  TJedLogGroup::ReleaseResources();
}

int TEJedLogGroup::Initialise() {
  if (!TJedLogGroup::Initialise()) return 0;
  // The base class has just installed its own page, so this assignment has to follow its
  // Initialise.
  pageLayouts[0] = &EJED_CONFIG_PAGE_LAYOUT;
  editorStates[0] = 0;
  if (ServesCode({1024})) {
    if (!LoadDefineNames()) return 0;
    BindJedNames();
    gEJedRows = TRowBufferState{};
    gEJedRows.width = static_cast<uint16_t>(std::min<uint32_t>(fuseMap->Columns(), 0xFFFF));
    gEJedRows.stage = BindBuffer("_BUF_Stage");
    rowDataIn = BindBuffer("_BUF_RowDataIn");
    rowDataOut = BindBuffer("_BUF_RowDataOut");
    parameter = BindBuffer("_BUF_Parameter");
    parameterA = BindBuffer("_BUF_ParameterA");
    gVerifyLevelRef[0] = BindSetting("_VAR_VerifyVCC0", false);
    gVerifyLevelRef[1] = BindSetting("_VAR_VerifyVCC1", false);
    gMarginVerifyRef = BindSetting("_VAR_MarginVer", false);
    gEJedRows.initProgramWord = static_cast<int16_t>(GetDefinedIndex("_FUN_InitProgramWord"));
    gEJedRows.clockInWord = static_cast<int16_t>(GetDefinedIndex("_FUN_ClockInWord"));
    gEJedRows.programPLine = static_cast<int16_t>(GetDefinedIndex("_FUN_ProgramPLine"));
    getAByte = static_cast<int16_t>(GetDefinedIndex("_FUN_GETaBYTE"));
    putAByte = static_cast<int16_t>(GetDefinedIndex("_FUN_PUTaBYTE"));
    using T = TEJedLogGroup;
    auto table = RoutineTable<T>(this, {{"_CFUN_mach_initP", &T::MachInitP},
                                        {"_CFUN_mach_program", &T::MachProgram},
                                        {"_CFUN_mach_endP", &T::MachEndP},
                                        {"_CFUN_MACH436NewBuffer", &T::Mach436NewBuffer},
                                        {"_CFUN_MACH436ResetBuffer", &T::Mach436ResetBuffer},
                                        {"_CFUN_MACH436DeleteBuffer", &T::Mach436DeleteBuffer},
                                        {"_CFUN_MACH436GETaROW", &T::Mach436GetARow},
                                        {"_CFUN_MACH436GETaBYTE", &T::Mach436GetAByte},
                                        {"_CFUN_MACH436GETaBIT", &T::Mach436GetABit},
                                        {"_CFUN_MACH436PUTaROW", &T::Mach436PutARow},
                                        {"_CFUN_MACH436PUTaBYTE", &T::Mach436PutAByte},
                                        {"_CFUN_MACH436PUTaBIT", &T::Mach436PutABit}});
    if (!FinishBinding(std::move(table))) return 0;
  }

  // The E-field and user-code fuses, each with its map.
  const auto makeField = [this](uint32_t count, zx::OwnedStreamable& owned, const char* name,
                                std::unique_ptr<TBuffer>& fuses,
                                std::unique_ptr<TFuseMapBuffer>& map, const char* what) {
    auto* code = dynamic_cast<TFuseCode*>(owned.get());
    // A count of zero means the device has no such field. That is a success which creates no map,
    // and the editors and the walk test for the missing map.
    if (count == 0) return 1;
    if (code == nullptr || count > 0x1000000) {
      ErrorBox("The %s of %s cannot be laid out !", what, selectedDevice->deviceName);
      return 0;
    }
    fuses = std::make_unique<TBuffer>(static_cast<int>(count), 4);
    map = std::make_unique<TFuseMapBuffer>(name, code, fuses.get());
    if (!CheckRecordWidth(*map, what)) return 0;
    map->LinearToMap();
    return 1;
  };
  if (!makeField(logDevice->eFieldCount, logDevice->eFieldFuse, "efuse.swp", eFieldFuses, eFieldMap,
                 "E-field map")) {
    return 0;
  }
  // Runs after the main checksum was set by the base class, since the E-field sum is added to that
  // value.
  if (eFieldFuses) AddToChecksumField(EFieldFuseSum(gMainBuffer, eFieldFuses.get()));
  return makeField(logDevice->uFieldCount, logDevice->uFieldFuse, "ufuse.swp", userCodeFuses,
                   userCodeMap, "user-code map");
}

void TEJedLogGroup::EditEFieldFuses() {
  if (!eFieldMap) return;
  EditFuseMapEJed(&editorStates[0], eFieldFuses.get(), this, eFieldMap.get(), BlankBit());
}

void TEJedLogGroup::EditUserCodeFuses() {
  if (!userCodeMap) return;
  // The E-field fuses are passed along too; the pointer is null for a device that has a user code
  // but no E-field.
  EditFuseMap(&editorStates[1], eFieldFuses.get(), userCodeFuses.get(), userCodeMap.get(),
              BlankBit());
}

int TEJedLogGroup::RunOperation(int16_t mode, const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  SetOperation(mode);
  int result = started ? 1 : StartDevice();
  int verdict = 1;
  if (result == 1) result = CallScriptFunction(kFunDevInit, 10) ? 1 : 0;
  if (result == 1) {
    result = WalkFuseMap(mode, title, fuseMap.get(), &verdict);
    // Once a walk fails or its verdict drops to 0, the remaining maps are skipped. All walks share
    // one verdict, so the final answer covers every map that was walked.
    if (result == 1 && verdict == 1 && eFieldMap) {
      const std::string eTitle = std::string("E-Field ") + title;
      result = WalkFuseMap(mode, eTitle.c_str(), eFieldMap.get(), &verdict);
    }
    if (result != 0 && verdict == 1 && userCodeMap) {
      const std::string uTitle = std::string("User-Code ") + title;
      result = WalkFuseMap(mode, uTitle.c_str(), userCodeMap.get(), &verdict);
    }
    // The device is reset after every walk that started, also after a failed one.
    CallScriptFunction(kFunDevReset, 10);
  }
  if (userBreak) PrintMsg(kMsgError, "User break !");
  return result != 0 && verdict == 1 ? 1 : 0;
}

uint32_t TEJedLogGroup::MachInitP() {
  gEJedRows.Create(kMachRowBytes, 0x00);
  return 1;
}

uint32_t TEJedLogGroup::MachProgram() {
  if (!ProgramRowByte(gEJedRows, bufPLine, bufILine, bufDataOut)) return 0;
  bufDataIn->bytes[0] = Low(bufDataOut);
  return 1;
}

uint32_t TEJedLogGroup::MachEndP() {
  // Sends the last collected row, then frees the buffer whatever the flush answered.
  const uint32_t result = FlushRow(gEJedRows, bufDataOut);
  gEJedRows.Free();
  return result;
}

// Uses the same state as the "mach" routines, so a script can have only one of the two buffers at
// a time; creating this one discards the other.
uint32_t TEJedLogGroup::Mach436NewBuffer() {
  gEJedRows.Create(kMach4RowBytes, 0xFF);
  return 1;
}

uint32_t TEJedLogGroup::Mach436ResetBuffer() {
  if (!gEJedRows.created) return Fail(4);
  std::fill(gEJedRows.buffer.begin(), gEJedRows.buffer.end(), 0xFF);
  return 1;
}

uint32_t TEJedLogGroup::Mach436DeleteBuffer() {
  gEJedRows.Free();
  return 1;
}

namespace {
// The size test keeps every bit number below 792 inside the buffer for the helpers that follow,
// which do no range check of their own.
bool Mach436Ready(const TRowBufferState& s) {
  return s.created && s.buffer.size() >= kMach4RowBytes;
}
// Bits count from the lowest bit of each byte: number 208 is bit 0 of byte 26.
bool Bit(const TRowBufferState& s, uint32_t n) {
  return ((s.buffer[n / 8] >> (n % 8)) & 1) != 0;
}
// There is no counterpart that sets a bit. Rows start filled with 0xFF, and the put routines only
// take ones away.
void ClearBit(TRowBufferState& s, uint32_t n) {
  s.buffer[n / 8] = static_cast<uint8_t>(s.buffer[n / 8] & ~(1u << (n % 8)));
}
}  // namespace

// The first byte read from the device lands in position 98 and the last in position 0. The
// parameter variable is 0 for the first 98 calls and 1 for the final one, which tells the script
// function that the row ends.
uint32_t TEJedLogGroup::Mach436GetARow() {
  if (!Mach436Ready(gEJedRows)) return Fail(4);
  std::fill(gEJedRows.buffer.begin(), gEJedRows.buffer.end(), 0xFF);
  parameter->SetValue(0);
  for (int i = static_cast<int>(kMach4RowBytes) - 1; i >= 0; --i) {
    if (i == 0) parameter->SetValue(1);
    Call(getAByte);
    gEJedRows.buffer[static_cast<size_t>(i)] = Low(rowDataIn);
  }
  return 1;
}

// Sends positions 0 to 98 upwards, the opposite direction to the reading routine, again with the
// parameter variable at 1 for the last byte only.
uint32_t TEJedLogGroup::Mach436PutARow() {
  if (!Mach436Ready(gEJedRows)) return Fail(4);
  parameter->SetValue(0);
  for (size_t i = 0; i < kMach4RowBytes; ++i) {
    if (i == kMach4RowBytes - 1) parameter->SetValue(1);
    const uint8_t b = gEJedRows.buffer[i];
    // A nonzero parameterA sends the complement, so 0x0F goes out as 0xF0; the buffer itself keeps
    // the plain value.
    rowDataOut->bytes[0] = parameterA->Value() != 0 ? static_cast<uint8_t>(~b) : b;
    Call(putAByte);
  }
  // The put routines can only clear bits, so the next row needs all ones to start from.
  std::fill(gEJedRows.buffer.begin(), gEJedRows.buffer.end(), 0xFF);
  return 1;
}

uint32_t TEJedLogGroup::Mach436GetABit() {
  if (!Mach436Ready(gEJedRows)) return Fail(4);
  const uint32_t b = bufILine->Value();
  if (b >= kMach436Bits) return Fail(6);
  // Only bit 0 carries the answer and the upper seven stay 1. A cleared bit gives 0xFE, or 0xFF
  // when parameterA asks for the inverse.
  uint8_t v = Bit(gEJedRows, b) ? 0xFF : 0xFE;
  if (parameterA->Value() != 0) v ^= 1;
  bufDataIn->bytes[0] = v;
  return 1;
}

uint32_t TEJedLogGroup::Mach436PutABit() {
  if (!Mach436Ready(gEJedRows)) return Fail(4);
  const uint32_t b = bufILine->Value();
  if (b >= kMach436Bits) return Fail(6);
  // A one needs no work, because the bit is still set from the last fill. Writing a one over a bit
  // already cleared in this row does not set it again.
  if ((bufDataOut->bytes[0] & 1) == 0) ClearBit(gEJedRows, b);
  return 1;
}

uint32_t TEJedLogGroup::Mach436GetAByte() {
  if (!Mach436Ready(gEJedRows)) return Fail(4);
  const uint32_t b = bufILine->Value();
  if (b >= kMach4RowBytes) return Fail(6);  // plane 7 of b must stay within the 792 bits
  uint8_t v = 0xFF;
  for (uint32_t k = 0; k < 8; ++k) {
    // Gathers one bit from each plane at column b, plane 0 going to the highest bit. With b = 10,
    // plane 2 is bit 208 of the buffer and decides bit 5 of the result.
    if (!Bit(gEJedRows, b + 99 * k)) v = static_cast<uint8_t>(v & ~(1u << (7 - k)));
  }
  bufDataIn->bytes[0] = v;
  return 1;
}

uint32_t TEJedLogGroup::Mach436PutAByte() {
  if (!Mach436Ready(gEJedRows)) return Fail(4);
  uint32_t b = bufILine->Value();
  // In rows 66 to 79 these columns are stored four places lower, so column 30 goes to position 26.
  // The subtraction cannot wrap, as the smallest listed column is 19.
  if (ShiftedRow(bufPLine->U16()) && IsOneOf(b, {19, 30, 41, 52, 63, 74, 85, 96})) b -= 4;
  if (b >= kMach4RowBytes) return Fail(6);
  for (uint32_t k = 0; k < 8; ++k) {
    // The mirror of the byte read: data 0xDF at column 10 has only bit 5 clear, which belongs to
    // plane 2, so just bit 208 is cleared.
    if (((bufDataOut->bytes[0] >> (7 - k)) & 1) == 0) ClearBit(gEJedRows, b + 99 * k);
  }
  return 1;
}
