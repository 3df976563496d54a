// The data checks of every programmable-logic group code: Blank Check and Verify, each run as
// the shell runs a command, against a fuse array that differs from what the check expects in a
// single bit. The bit lies in the first and in the last byte of a record (a GAL product term's
// fuses 0 to 7 and 24 to 31), in the last record of a row and the first of the next, in the
// map's last row; in the first and last byte of a POF packet, a tag-7 cell's low and high byte.
// Each check must fail with the family's exact lines and stop its walk at that record (the
// walk's variables name it); a bit the cell's mask drops must fail none.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_logic.h"
#include "tests/groups/code_devices.h"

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
  Device device;
  Place place;
  std::vector<ArrayBit> bits;
  std::vector<ArrayBit> masked;  // bits the cells' masks drop
  bool tag17 = false;            // a verify failure names the byte (tag 17)
};

void PrintTo(const LogicDataCode& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

// ---- The GAL16V8 sample ----------------------------------------------------------------------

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

// ---- The EPX64 sample and its family's variants -------------------------------------------

// A tag-17 byte at address A is the low byte of the cell in row A AND FF, column A shr 8.
ArrayBit LinearBit(const char* where, uint32_t address, int bit) {
  return {where, static_cast<int>(address & 0xFF), static_cast<int>(address >> 8), bit, address, 0};
}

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
// The array of the fuse-row variants, 8 rows of 8 cells: the test reads and flips its cells
// through the model.
class RowsChip : public ChipOf<SimFuseArray> {
 public:
  using ChipOf::ChipOf;
  std::vector<uint8_t> Image() const override {
    ADD_FAILURE() << "the fuse-row variants are read through the array's cells";
    return {};
  }
  void Poke(size_t, uint8_t) override {
    ADD_FAILURE() << "the fuse-row variants are changed through the array's cells";
  }
};
std::unique_ptr<Chip> RowsArray(SimBox& box) {
  return Put<SimFuseArray, RowsChip>(box, "ROWS", 8, 8);
}
// A tag-7 cell of column c, row r is array cell (row c, column r).
ArrayBit CellBit(const char* where, int column, int row, int bit) {
  return {where, column, row, bit, static_cast<uint32_t>(column), static_cast<uint32_t>(row)};
}

// The POF fuse-map variant: fuse f in bit 0 of cell (f / 8, f % 8).
ArrayBit FuseBit(const char* where, int fuse) {
  return {where,
          fuse / 8,
          fuse % 8,
          0,
          static_cast<uint32_t>(fuse / 8),
          static_cast<uint32_t>(fuse % 8)};
}

// Bit b of the cell of column c, row r, where translation 0 places it.
ArrayBit TranslatedBit(const char* where, uint32_t column, uint32_t row, uint32_t bit) {
  const TPofFusePos at = TranslatedPlace(column, row, bit);
  return {where,
          static_cast<int>(at.row),
          static_cast<int>(at.column),
          static_cast<int>(at.bit),
          at.row,
          at.column};
}

// clang-format off
const LogicDataCode kLogicDataCodes[] = {
    {LogicDevice(1019), Place::kRecord, GalBits()},
    {LogicDevice(1020), Place::kRecord, GalBits()},
    {LogicDevice(1021), Place::kRecord, GalBits()},
    {LogicDevice(1022), Place::kRecord, GalBits()},
    {LogicDevice(1023), Place::kRecord, GalBits()},
    {LogicDevice(1024), Place::kRecord, GalBits()},
    {LogicDevice(1025), Place::kRecord, GalBits()},
    {LogicDevice(1026), Place::kAddress,
     {LinearBit("the first packet's first byte, bit 0", 0, 0),
      LinearBit("the first packet's first byte, bit 7", 0, 7),
      LinearBit("the first packet's last byte", 47, 7),
      LinearBit("the second packet's first byte", 0x100, 0),
      LinearBit("the second packet's last byte", 0x10F, 7)},
     {}, true},
    {Variant(LogicDevice(1026), kRowsEdits, &RowsArray), Place::kCell,
     {CellBit("the first cell, bit 0", 0, 0, 0), CellBit("the first cell, bit 4", 0, 0, 4),
      CellBit("a column's last cell", 0, 7, 4), CellBit("the next column's first cell", 1, 0, 0),
      CellBit("the last cell", 6, 7, 4)},
     {CellBit("the first cell, bit 1", 0, 0, 1), CellBit("the last cell, bit 7", 6, 7, 7)}},
    {Variant(LogicDevice(1026), kWideRowsEdits, &RowsArray), Place::kCell,
     {CellBit("the first cell's low byte", 0, 0, 0), CellBit("the first cell's high byte", 0, 0, 15),
      CellBit("a column's last cell's high byte", 0, 7, 15),
      CellBit("the last cell's low byte", 1, 7, 0), CellBit("the last cell's high byte", 1, 7, 15)},
     {CellBit("the first cell, bit 8", 0, 0, 8), CellBit("the last cell, bit 7", 1, 7, 7)}},
    {LogicDevice(1027), Place::kRecord,
     {FuseBit("the first fuse", 0), FuseBit("the first row's last fuse", 7),
      FuseBit("the packed packet's last fuse", 9), FuseBit("the unpacked packet's first fuse", 10),
      FuseBit("the last fuse", 15)}},
    {LogicDevice(1028), Place::kTranslated,
     {TranslatedBit("the first cell, bit 0", 0, 0, 0), TranslatedBit("the first cell, bit 4", 0, 0, 4),
      TranslatedBit("a column's last cell", 0, 7, 4), TranslatedBit("the next column's first", 1, 0, 0),
      TranslatedBit("the last cell, bit 0", 6, 7, 0), TranslatedBit("the last cell, bit 4", 6, 7, 4)}},
};
// clang-format on

std::string Name(const LogicDataCode& c) {
  std::string name = TestName(c.device.code, c.device.name);
  if (c.device.edits == kRowsEdits) name += "_rows";
  if (c.device.edits == kWideRowsEdits) name += "_wide_rows";
  return name;
}

class LogicDataCheck : public CodeTest, public ::testing::WithParamInterface<LogicDataCode> {
 protected:
  void SetUp() override {
    Start(GetParam().device);
    array = dynamic_cast<SimFuseArray*>(box().Chip());
    ASSERT_NE(array, nullptr);
  }
  const LogicDataCode& C() const { return GetParam(); }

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
    EXPECT_EQ(box().Leds(), fails ? kLedFail : kLedPass);
    EXPECT_EQ(shell.LogLines(kMsgError), errors) << shell.LogText();
    const std::vector<std::string> lines = shell.LogLines(kMsgResult);
    for (const std::string& line : results)
      EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << shell.LogText();
    EXPECT_EQ(Stopped(), std::make_pair(b.placeA, b.placeB));
  }

  // A bit the cells' masks drop fails no check: the command passes with each one flipped.
  void MaskedBitsPass(int (TProgramableDevGroup::*slot)()) {
    for (const ArrayBit& b : C().masked) {
      SCOPED_TRACE(b.where);
      Flip(b);
      shell.Clear();
      EXPECT_EQ(Command(slot), 1) << shell.LogText();
      Flip(b);
    }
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
  MaskedBitsPass(&TProgramableDevGroup::BlankCheck);
}

TEST_P(LogicDataCheck, VerifyStopsAtTheOneWrongBit) {
  // The buffer holds a pattern the device programs; Program puts it into the chip.
  const int size = gMainBuffer->Size();
  for (int i = 0; i < size; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(i * 37 + C().device.code));
  if (C().place == Place::kRecord && C().device.code < 1026) {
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
      results = {Hex("Tag17 Address %xh", p), Hex("Tag17 BufData %xh", o),
                 Hex("Tag17 DevData %xh", o ^ (1u << b.bit))};
    }
    Flip(b);
    StopsAt(&TProgramableDevGroup::Verify, b, true, {"Verify error !"}, results);
    Flip(b);
  }
  MaskedBitsPass(&TProgramableDevGroup::Verify);
}

}  // namespace
}  // namespace zx::test::codes
