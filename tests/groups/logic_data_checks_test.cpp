// The data checks of every programmable-logic group code: Blank Check and Verify, each run as
// the shell runs a command, against a fuse array that differs from what the check expects in a
// single bit. The bit lies in the first and in the last byte of a record (a GAL product term's
// fuses 0 to 7 and 24 to 31), in the last record of a row and the first of the next, in the
// map's last row; in the first and last byte of a POF packet, a tag-7 cell's low and high byte.
// Each check must fail with the family's exact lines and stop its walk at that record (the
// walk's variables name it); a bit the cell's mask drops must fail none.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "buffers/fuse_buffer.h"
#include "engine/groups/jed_family_groups.h"
#include "engine/groups/jed_group.h"
#include "engine/groups/pof_fuse_group.h"
#include "engine/groups/pof_group.h"
#include "sim/sim_logic.h"
#include "sim/sim_samples.h"
#include "tests/groups/group_codes.h"

namespace zx::test::codes {
namespace {

// Where the walk stands when it stops: the record's map row and column, a tag-17 byte's
// address, or a tag-7 cell's column and row.
enum class Place { kRecord, kAddress, kCell, kTranslated };

// One bit of the fuse array: the cell's row, column and bit; where the walk stops at it.
struct ArrayBit {
  const char* where;
  int row, column, bit;
  uint32_t placeA, placeB;  // map row and column, address (and 0), or column and row
};

struct LogicDataCode {
  int code;
  const char* device;
  int sampleCode;
  Edits edits;
  const std::type_info* type;
  std::unique_ptr<SimChip> (*chip)();
  Place place;
  std::vector<ArrayBit> bits;
  std::vector<ArrayBit> masked;  // bits the cells' masks drop
  bool tag17 = false;            // a verify failure names the byte (tag 17)
};

void PrintTo(const LogicDataCode& c, std::ostream* out) {
  *out << c.code << " " << c.device;
}

// ---- The GAL16V8 sample ----------------------------------------------------------------------

std::unique_ptr<SimChip> Gal() {
  return MakeSampleChip("GAL16V8");
}
std::unique_ptr<SimChip> GalPes() {
  return MakeSampleChip("GAL16V8-PES");
}

ArrayBit GalFuse(const char* where, int fuse) {
  int row = 0, column = 0, bit = 0;
  EXPECT_TRUE(SimGal16V8::FuseCell(fuse, &row, &column, &bit));
  return {where, row, column, bit, static_cast<uint32_t>(row), static_cast<uint32_t>(column)};
}

// The first and last byte of the first and the last product term (records of 32 fuses), the
// one-byte XOR record, the last record of the signature and PTD rows, the last record of the
// map (SYN and AC0).
std::vector<ArrayBit> GalBits() {
  return {GalFuse("term 0, fuse 0", 0),
          GalFuse("term 0, fuse 7", 7),
          GalFuse("term 0, fuse 24", 24),
          GalFuse("term 0, fuse 31", 31),
          GalFuse("term 1, fuse 0", 32),
          GalFuse("term 63, fuse 0", 63 * 32),
          GalFuse("term 63, fuse 31", 63 * 32 + 31),
          GalFuse("XOR 7", SimGal16V8::kXorFuse + 7),
          GalFuse("signature, last record's last fuse", SimGal16V8::kSignatureFuse + 63),
          GalFuse("PTD, first record's first fuse", SimGal16V8::kPtdFuse),
          GalFuse("PTD, last record's last fuse", SimGal16V8::kPtdFuse + 63),
          GalFuse("AC0, the map's last fuse", SimGal16V8::kSynFuse + 1)};
}

const Edits kPlaceEdits = {
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Stage"},
    {"function _FUN_ERASE, _FUN_SECU",
     "function _FUN_ERASE, _FUN_SECU, _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine\n"
     "function _FUN_SetPinTTL, _FUN_ClockInCol"}};
const Edits kExtendedEdits = {
    {"setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
     "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_VerifyVCC0, "
     "_VAR_VerifyVCC1"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_VerifyVCC0 = 4.75V channel VCC\n"
     "  setting _VAR_VerifyVCC1 = 5.25V channel VCC\n"},
    {"  function _FUN_DEVINIT {\n", "  function _FUN_DEVINIT {\n    LEVEL         _VAR_VCC\n"},
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Stage, _BUF_RowDataIn\n"
     "buffer   _BUF_RowDataOut, _BUF_Parameter, _BUF_ParameterA"},
    {"function _FUN_ERASE, _FUN_SECU",
     "function _FUN_ERASE, _FUN_SECU, _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine\n"
     "function _FUN_GETaBYTE, _FUN_PUTaBYTE"}};
const Edits kXc95Edits = {
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Signature"},
    {"setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
     "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_RETRY, _VAR_ERS_RTY\n"
     "function _FUN_PostConfig"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_RETRY = 2\n  setting _VAR_ERS_RTY = 1\n"}};

// ---- The EPX64 sample and its family's variants -------------------------------------------

std::unique_ptr<SimChip> Epx64() {
  return MakeSampleChip("EPX64");
}
// A tag-17 byte at address A is the low byte of the cell in row A AND FF, column A shr 8.
ArrayBit LinearBit(const char* where, uint32_t address, int bit) {
  return {where, static_cast<int>(address & 0xFF), static_cast<int>(address >> 8), bit, address, 0};
}

// The family's cell functions taking the cell from _BUF_Col (array row) and _BUF_Row (array
// column), as a fuse-row packet walks them.
const std::pair<std::string, std::string> kCellFrame = {
    "    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n",
    "    MOVE_BYTES      frame, 0, _BUF_Col, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_Row, 0, 1\n"};
// Fuse-row packets: 7 columns of 8 rows of one byte whose bits 0 and 4 count; 2 columns of 8
// rows of two bytes whose bits 0 and 15 count (the cell functions keep 16 bits).
const Edits kRowsEdits = {
    kCellFrame,
    kCellFrame,
    {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 7, 8, 0x11\n"}};
const Edits kWideRowsEdits = {
    kCellFrame,
    kCellFrame,
    {"    LOGIC_BYTES_IMM 1, _BUF_DataIn, 0xFF, 4\n",
     "    LOGIC_BYTES_IMM 1, _BUF_DataIn, 0xFFFF, 4\n"},
    {"    LOGIC_BYTES_IMM 2, data, 0xFFFFFF00, 4\n",
     "    LOGIC_BYTES_IMM 2, data, 0xFFFF0000, 4\n"},
    {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 2, 8, 0x8001, 1\n"}};
std::unique_ptr<SimChip> RowsArray() {
  return std::make_unique<SimFuseArray>("ROWS", 8, 8);
}
// A tag-7 cell of column c, row r is array cell (row c, column r).
ArrayBit CellBit(const char* where, int column, int row, int bit) {
  return {where, column, row, bit, static_cast<uint32_t>(column), static_cast<uint32_t>(row)};
}

// The POF fuse-map variant: 2 rows of 8 one-fuse records, fuse f in bit 0 of cell (f / 8,
// f % 8).
const Edits kPofFuseEdits = {
    {"buffer   _BUF_Row, _BUF_Col, _BUF_DataIn, _BUF_DataOut, _BUF_Mask, _BUF_Mode, _BUF_FuseType\n"
     "buffer   _BUF_Address, frame, data, secured",
     "buffer   _BUF_PLine, _BUF_ILine, _BUF_DataIn, _BUF_DataOut, _BUF_DataMask, _BUF_Mode\n"
     "buffer   _BUF_FuseType, frame, data, secured"},
    {"_VAR_TVS \"Edit setup\"",
     "_VAR_TVS \"Edit setup\"\nsetting  _VAR_tBE, _VAR_tPG, _VAR_VPG, _VAR_PIAbitCnt"},
    {"function _FUN_ERASE, _FUN_SECU, _FUN_POSTPROG",
     "function _FUN_ERASE, _FUN_SECU, _FUN_POSTPROG, _FUN_LoadStartAnd, _FUN_LoadStartArch\n"
     "function _FUN_GETaCOL, _FUN_ShortPulse, _FUN_SSlow, _FUN_Next, _FUN_PUTaCOL"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_tBE = 0\n  setting _VAR_tPG = 0\n"
     "  setting _VAR_VPG = 0\n  setting _VAR_PIAbitCnt = 4\n"},
    {"    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n    PIN             PV, LOW\n",
     "    MOVE_BYTES      frame, 0, _BUF_PLine, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_ILine, 0, "
     "1\n"
     "    PIN             PV, LOW\n"},
    {"    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n"
     "    MOVE_BYTES      data, 0, _BUF_DataOut, 0, 4\n"
     "    LOGIC_BYTES_IMM 2, data, 0xFFFFFF00, 4\n",
     "    MOVE_BYTES      frame, 0, _BUF_PLine, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_ILine, 0, "
     "1\n"
     "    MOVE_BYTES      data, 0, _BUF_DataMask, 0, 4\n"
     "    LOGIC_BYTES_IMM 3, data, 0xFFFFFFFF, 4\n    LOGIC_BYTES     2, data, _BUF_DataOut, 4\n"},
    {"pof EPX64 {\n  name   \"EPX64\"\n  linear 0x000, 48\n  linear 0x100, 16\n",
     "fusecode C {\n  section T, start 1, count 16\n  section P, start 0, up 8, count 16\n"
     "  section I, start 0, up 1, repeat 8, count 16\n  section O, start 0, count 16\n"
     "  section R, start 8, count 2\n}\n\n"
     "pof EPX64 {\n  name   \"EPX64\"\n  linear6 0, 10, 1\n  linear 10, 6\n"},
    {"  record   pof\n", "  record   poffuse\n"},
    {"  template EPX64\n", "  template EPX64\n  fusecode C\n"}};
std::unique_ptr<SimChip> PofFuseArray() {
  return std::make_unique<SimFuseArray>("POFFUSE", 2, 8);
}
ArrayBit FuseBit(const char* where, int fuse) {
  return {where,
          fuse / 8,
          fuse % 8,
          0,
          static_cast<uint32_t>(fuse / 8),
          static_cast<uint32_t>(fuse % 8)};
}

// The translated variant: 7 columns of 8 rows of cells whose bits 0 and 4 count, placed by
// translation 0 (the map row in _BUF_Col, the map column in _BUF_Row).
const Edits kTranslatedEdits = {
    {"_VAR_TVS \"Edit setup\"", "_VAR_TVS \"Edit setup\", _VAR_POFTrsIndex"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_POFTrsIndex = 0\n"},
    kCellFrame,
    kCellFrame,
    {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 7, 8, 0x11\n"}};
std::unique_ptr<SimChip> TranslatedArray() {
  return std::make_unique<SimFuseArray>("TRS", 101, 46);
}
// Bit b of the cell of column c, row r, where translation 0 places it.
ArrayBit TranslatedBit(const char* where, uint32_t column, uint32_t row, uint32_t bit) {
  TPofFusePos at{};
  EXPECT_TRUE(PofTranslate(0, column, row, bit, &at));
  return {where,
          static_cast<int>(at.row),
          static_cast<int>(at.column),
          static_cast<int>(at.bit),
          at.row,
          at.column};
}

// clang-format off
const LogicDataCode kLogicDataCodes[] = {
    {1019, "GAL16V8", 1019, {}, &typeid(TJedLogGroup), &Gal, Place::kRecord, GalBits()},
    {1020, "GAL16V8-PES", 1020, {}, &typeid(TLatticeGroup), &GalPes, Place::kRecord, GalBits()},
    {1021, "GAL16V8", 1019, {}, &typeid(TPALGroup), &Gal, Place::kRecord, GalBits()},
    {1022, "GAL16V8", 1019, {}, &typeid(T2ndPALGroup), &Gal, Place::kRecord, GalBits()},
    {1023, "GAL16V8", 1019, kPlaceEdits, &typeid(TPLACEGroup), &Gal, Place::kRecord, GalBits()},
    {1024, "GAL16V8", 1019, kExtendedEdits, &typeid(TEJedLogGroup), &Gal, Place::kRecord, GalBits()},
    {1025, "GAL16V8", 1019, kXc95Edits, &typeid(TXC95Group), &Gal, Place::kRecord, GalBits()},
    {1026, "EPX64", 1026, {}, &typeid(TPofGroup), &Epx64, Place::kAddress,
     {LinearBit("the first packet's first byte, bit 0", 0, 0),
      LinearBit("the first packet's first byte, bit 7", 0, 7),
      LinearBit("the first packet's last byte", 47, 7),
      LinearBit("the second packet's first byte", 0x100, 0),
      LinearBit("the second packet's last byte", 0x10F, 7)},
     {}, true},
    {1026, "EPX64", 1026, kRowsEdits, &typeid(TPofGroup), &RowsArray, Place::kCell,
     {CellBit("the first cell, bit 0", 0, 0, 0), CellBit("the first cell, bit 4", 0, 0, 4),
      CellBit("a column's last cell", 0, 7, 4), CellBit("the next column's first cell", 1, 0, 0),
      CellBit("the last cell", 6, 7, 4)},
     {CellBit("the first cell, bit 1", 0, 0, 1), CellBit("the last cell, bit 7", 6, 7, 7)}},
    {1026, "EPX64", 1026, kWideRowsEdits, &typeid(TPofGroup), &RowsArray, Place::kCell,
     {CellBit("the first cell's low byte", 0, 0, 0), CellBit("the first cell's high byte", 0, 0, 15),
      CellBit("a column's last cell's high byte", 0, 7, 15),
      CellBit("the last cell's low byte", 1, 7, 0), CellBit("the last cell's high byte", 1, 7, 15)},
     {CellBit("the first cell, bit 8", 0, 0, 8), CellBit("the last cell, bit 7", 1, 7, 7)}},
    {1027, "EPX64", 1026, kPofFuseEdits, &typeid(TPofFuseGroup), &PofFuseArray, Place::kRecord,
     {FuseBit("the first fuse", 0), FuseBit("the first row's last fuse", 7),
      FuseBit("the packed packet's last fuse", 9), FuseBit("the unpacked packet's first fuse", 10),
      FuseBit("the last fuse", 15)}},
    {1028, "EPX64", 1026, kTranslatedEdits, &typeid(TPofTrsGroup), &TranslatedArray,
     Place::kTranslated,
     {TranslatedBit("the first cell, bit 0", 0, 0, 0), TranslatedBit("the first cell, bit 4", 0, 0, 4),
      TranslatedBit("a column's last cell", 0, 7, 4), TranslatedBit("the next column's first", 1, 0, 0),
      TranslatedBit("the last cell, bit 0", 6, 7, 0), TranslatedBit("the last cell, bit 4", 6, 7, 4)}},
};
// clang-format on

std::string Name(const LogicDataCode& c) {
  std::string name = TestName(c.code, c.device);
  if (c.edits == kRowsEdits) name += "_rows";
  if (c.edits == kWideRowsEdits) name += "_wide_rows";
  return name;
}

class LogicDataCheck : public CodeTest, public ::testing::WithParamInterface<LogicDataCode> {
 protected:
  void SetUp() override {
    const LogicDataCode& c = GetParam();
    std::unique_ptr<SimChip> made = c.chip();
    array = dynamic_cast<SimFuseArray*>(made.get());
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(box().Insert(std::move(made)));
    if (c.edits.empty() && c.code == c.sampleCode) {
      Select(c.device);
    } else {
      Edits edits = c.edits;
      edits.insert(edits.begin(),
                   {"group " + std::to_string(c.sampleCode), "group " + std::to_string(c.code)});
      SelectVariant(Edited(SampleSource(c.sampleCode), edits), c.device);
    }
    ASSERT_NE(gCurrentGroup, nullptr);
    ASSERT_EQ(typeid(*gCurrentGroup), *c.type);
  }
  const LogicDataCode& C() const { return GetParam(); }

  // The group takes the buffer's data in as a load does: through its part of a project file.
  void TakeBuffer() {
    std::stringstream project;
    ASSERT_EQ(gCurrentGroup->SaveBufferToProject(project), 1) << shell.LogText();
    project.seekg(0);
    ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(project), 1) << shell.LogText();
  }

  void Flip(const ArrayBit& b) {
    array->SetCell(b.row, b.column, array->Cell(b.row, b.column) ^ (1u << b.bit));
  }

  // Where the walk stopped.
  std::pair<uint32_t, uint32_t> Stopped() const {
    TProgramableDevGroup* g = gCurrentGroup;
    if (auto* jed = dynamic_cast<TJedLogGroup*>(g))
      return {jed->bufPLine->U16(), jed->bufILine->U16()};
    if (auto* fuse = dynamic_cast<TPofFuseGroup*>(g))
      return {fuse->bufPLine->U16(), fuse->bufILine->U16()};
    auto* pof = dynamic_cast<TPofGroup*>(g);
    if (pof == nullptr) return {~0u, ~0u};
    if (C().place == Place::kAddress) return {pof->bufAddress->Value(), 0};
    return {pof->bufCol->U16(), pof->bufRow->U16()};
  }

  // A check that stops at the bit: its result, its error lines and where its walk stopped.
  void StopsAt(int (TProgramableDevGroup::*slot)(), const ArrayBit& b, bool fails,
               const std::vector<std::string>& errors, const std::vector<std::string>& results) {
    shell.Clear();
    EXPECT_EQ(Command(slot), fails ? 0 : 1) << shell.LogText();
    EXPECT_EQ(box().Leds(), fails ? kFailLed : kPassLed);
    EXPECT_EQ(shell.LogLines(kMsgError), errors) << shell.LogText();
    const std::vector<std::string> lines = shell.LogLines(kMsgResult);
    for (const std::string& line : results)
      EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << shell.LogText();
    EXPECT_EQ(Stopped(), std::make_pair(b.placeA, b.placeB));
  }

  static std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
  }

  SimFuseArray* array = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Codes, LogicDataCheck, ::testing::ValuesIn(kLogicDataCodes),
                         [](const auto& param) { return Name(param.param); });

TEST_P(LogicDataCheck, ABlankCheckStopsAtTheOneProgrammedBit) {
  for (const ArrayBit& b : C().bits) {
    SCOPED_TRACE(b.where);
    Flip(b);
    StopsAt(&TProgramableDevGroup::BlankCheck, b, true, {"Device is not blank !"}, {});
    Flip(b);
  }
  for (const ArrayBit& b : C().masked) {
    SCOPED_TRACE(b.where);
    Flip(b);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
    Flip(b);
  }
}

TEST_P(LogicDataCheck, VerifyStopsAtTheOneWrongBit) {
  // The buffer holds a pattern the device programs; Program puts it into the chip.
  const int size = gMainBuffer->Size();
  for (int i = 0; i < size; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(i * 37 + C().code));
  if (C().place == Place::kRecord && C().code < 1026) {
    // One fuse a byte.
    for (int i = 0; i < size; ++i)
      gMainBuffer->SetByte(i, static_cast<uint8_t>((i * 7 + i / 3) & 1));
  }
  TakeBuffer();
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  for (const ArrayBit& b : C().bits) {
    SCOPED_TRACE(b.where);
    std::vector<std::string> results;
    if (C().tag17) {
      const uint32_t p = b.placeA < 48 ? b.placeA : b.placeA - 0x100 + 48;
      const uint32_t o = gMainBuffer->GetByte(static_cast<int>(p));
      results = {"Tag17 Address " + Hex(p) + "h", "Tag17 BufData " + Hex(o) + "h",
                 "Tag17 DevData " + Hex(o ^ (1u << b.bit)) + "h"};
    }
    Flip(b);
    StopsAt(&TProgramableDevGroup::Verify, b, true, {"Verify error !"}, results);
    Flip(b);
  }
  for (const ArrayBit& b : C().masked) {
    SCOPED_TRACE(b.where);
    Flip(b);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
    Flip(b);
  }
}

}  // namespace
}  // namespace zx::test::codes
