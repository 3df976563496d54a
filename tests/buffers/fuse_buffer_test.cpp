/*
 * Checks the conversion between a linear array, one byte per fuse or data byte, and a map of
 * records addressed by row and column. A fuse code or a POF packet says where each item belongs;
 * LinearToMap fills the records and MapToLinear rebuilds the array from them. The tests usually
 * overwrite the array in between, so a value that comes back must have come from the map.
 * Positions outside the array or the map are counted in Faults instead of being accessed.
 */
#include "buffers/fuse_buffer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "tests/buffers/fuse_program.h"
#include "tests/support/test_support.h"

namespace {

using zx::test::FuseProgram;

class FuseBufferTest : public zx::test::EngineTest {
 protected:
  // A test may leave gMainBuffer set to a buffer it allocated, so the shared buffers are reset
  // after each one.
  ~FuseBufferTest() override { ResetBuffers(); }

  static void Randomize(TBuffer* b, std::mt19937& rng) {
    // A fuse takes a whole byte of the linear array, holding 0 or 1.
    for (int i = 0; i < b->Size(); ++i)
      b->SetByte(i, static_cast<uint8_t>(rng() & 1));
  }
  static std::vector<uint8_t> Bytes(const TBuffer& b) {
    std::vector<uint8_t> out(static_cast<size_t>(b.Size()));
    b.Read(out.data(), 0, b.Size());
    return out;
  }
  // The record at (row, column) as a TFuseBuf.
  static TFuseBuf Record(const TFuseBuffer& map, int row, int column) {
    // The record must be made with the map's own N, since ReadRecord fills as many bytes as the
    // map's records have.
    TFuseBuf r(map.N());
    EXPECT_EQ(map.ReadRecord(static_cast<uint16_t>(row), static_cast<uint16_t>(column), r.Bytes()),
              1);
    return r;
  }
};

TEST_F(FuseBufferTest, RecordBitsAndGeometry) {
  // A record is a type byte, a used byte, N presence bytes and N value bytes: 2 + 2 * 2 = 6 for N
  // = 2, with room for bits 0 to 15.
  TFuseBuf r(2);
  EXPECT_EQ(r.recordSize, 6);
  EXPECT_EQ(r.SetBit(7, 9, 1), 1);
  EXPECT_EQ(r.SetBit(7, 3, 0), 1);
  EXPECT_EQ(r.SetBit(7, 16, 1), 0);  // outside the record
  // Bit 9 is bit 1 of the second byte, so it sets 0x02 in both presence and value. Bit 3 was set
  // to 0, so only its presence bit, 0x08, appears.
  const uint8_t want[] = {7, 1, 0x08, 0x02, 0x00, 0x02};
  EXPECT_EQ(std::vector<uint8_t>(r.Bytes(), r.Bytes() + 6), std::vector<uint8_t>(want, want + 6));
  EXPECT_EQ(r.TestBit(9), 1);
  EXPECT_EQ(r.TestBit(3), 0);
  r.SetBit(7, 9, 0);  // never cleared
  EXPECT_EQ(r.TestBit(9), 1);

  auto code = zx::test::EightByEightCode();
  TBuffer linear(64, 4);
  TFuseMapBuffer map("ZxFuse.swp", code.get(), &linear);
  EXPECT_EQ(map.Rows(), 8u);
  EXPECT_EQ(map.Columns(), 8u);
  EXPECT_EQ(map.N(), 1);
  EXPECT_EQ(map.RecordSize(), 4);
  // The storage is rounded to whole KiB with one to spare: 64 records of 4 bytes are 256, and 256
  // / 1024 + 1 gives 1 KiB.
  EXPECT_EQ(map.Map()->Size(), (4 * 64 / 1024 + 1) * 1024);
  EXPECT_EQ(map.RecordOffset(2, 3), (2 * 8 + 3) * 4);
  EXPECT_EQ(map.RecordOffset(8, 0), -1);
  uint8_t rec[4];
  EXPECT_EQ(map.ReadRecord(0, 8, rec), 0);

  // That would be 4.9 billion records. The refusal also empties the map, so its old dimensions are
  // not left standing.
  EXPECT_EQ(map.SetDims(70000, 70000, 8), 0);  // far too large: refused, and said so
  EXPECT_EQ(map.Rows(), 0u);
  EXPECT_TRUE(shell.Logged("do not fit in memory"));
}

TEST_F(FuseBufferTest, WorkedExampleLinearToMapAndBack) {
  auto code = zx::test::EightByEightCode();
  TBuffer linear(64, 4);
  std::mt19937 rng(7);
  Randomize(&linear, rng);
  // Fuse 19 = 2 * 8 + 3 belongs to row 2, column 3.
  linear.SetByte(19, 1);
  TFuseMapBuffer map("ZxFuse.swp", code.get(), &linear);
  map.LinearToMap();
  TFuseBuf r = Record(map, 2, 3);
  EXPECT_EQ(r.Type(), 1);
  EXPECT_EQ(r.Used(), 1);
  EXPECT_EQ(r.HasBit(0), 1);
  EXPECT_EQ(r.TestBit(0), 1);
  linear.SetByte(19, 0);
  map.LinearToMap();
  EXPECT_EQ(Record(map, 2, 3).TestBit(0), 0);
  // Used and presence tell that a fuse reaches the record, whatever its value; a 0 fuse differs
  // from no fuse in this way alone.
  EXPECT_EQ(Record(map, 2, 3).Used(), 1);
  EXPECT_EQ(map.Faults(), 0u);

  const std::vector<uint8_t> before = Bytes(linear);
  TBufRange all{0, 63, 0x55};
  linear.Fill(&all);
  linear.modified = 0;
  map.MapToLinear();
  EXPECT_EQ(Bytes(linear), before);
  EXPECT_EQ(linear.modified, 1);

  const std::vector<TFuseRow> rows = map.RowLayout();
  // The layout has one entry more than there are rows; row 7 starts at fuse 7 * 8 = 56.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[7].first, 56u);
}

TEST_F(FuseBufferTest, RecordsNoFuseReachesStayZero) {
  // Columns 0 to 5 are used; the header makes room for 8.
  FuseProgram p;
  p.Section('T').Run(3, 12).Section('P').Run(0, 12, 6).Section('I').Run(0, 12, 1, 6);
  p.Section('O').Run(1, 12).Section('R').Run(6, 2).End();
  // The arguments are the largest row, column and bit, then fuses per row, rows and fuses in
  // total. Column 7 is declared although the program stops at 5, which leaves two records per row
  // unreached.
  auto code = p.Code(1, 7, 1, 6, 2, 12);
  TBuffer linear(12, 4);
  TBufRange ones{0, 11, 1};
  linear.Fill(&ones);
  TFuseMapBuffer map("efuse.swp", code.get(), &linear);
  map.LinearToMap();
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 8; ++col) {
      TFuseBuf r = Record(map, row, col);
      const bool reached = col < 6;
      EXPECT_EQ(r.Type(), reached ? 3 : 0);
      EXPECT_EQ(r.Used(), reached ? 1 : 0);
      // The O section puts each fuse at bit 1, hence 0x02.
      EXPECT_EQ(r.Presence()[0], reached ? 0x02 : 0);
      EXPECT_EQ(r.Values()[0], reached ? 0x02 : 0);
    }
  }
}

TEST_F(FuseBufferTest, RandomArraysRoundTripThroughLargerMaps) {
  // 37 columns x 3 bits in 100 rows: column = k / 3 mod 37, bit = k mod 3, row = k / 111.
  FuseProgram p;
  // The group between the two marks repeats 100 times: 60 fuses of type 2 and 51 of type 5, which
  // make one row of 111.
  p.Section('T').Op(':').Run(2, 60).Run(5, 51).Op('!', 100);
  p.Section('P').Run(0, 11100, 111);
  p.Section('I').Run(0, 11100, 3, 111);
  p.Section('O').Op(':').Run(0, 3, 1).Op('!', 3700);
  p.Section('R').Run(111, 100).End();
  auto code = p.Code(99, 36, 2, 111, 100, 11100);
  TBuffer linear(11100, 16);
  TFuseMapBuffer map("ZxFuse.swp", code.get(), &linear);
  EXPECT_EQ(map.LargeMap(), 0);
  std::mt19937 rng(11);
  for (int round = 0; round < 5; ++round) {
    Randomize(&linear, rng);
    const std::vector<uint8_t> want = Bytes(linear);
    map.LinearToMap();
    // The fill value is neither 0 nor 1, so a fuse that MapToLinear misses cannot pass for a right
    // one.
    TBufRange clear{0, linear.Size() - 1, 0xEE};
    linear.Fill(&clear);
    map.MapToLinear();
    EXPECT_EQ(Bytes(linear), want);
    EXPECT_EQ(map.Faults(), 0u);
  }
  // The last record takes fuses 108 to 110 of its row, past the first 60, so it has type 5 and
  // bits 0 to 2 present.
  TFuseBuf r = Record(map, 99, 36);
  EXPECT_EQ(r.Type(), 5);
  EXPECT_EQ(r.Presence()[0], 0x07);
}

// A fuse that cannot be placed counts as one fault: 64 - 40 = 24 beyond a short array, 4 rows * 8
// = 32 below row 3, and 64 - 40 = 24 once the row generator has run out.
TEST_F(FuseBufferTest, ConvertersCheckTheArrayAndEveryPosition) {
  struct Case {
    const char* what;
    FuseProgram program;
    uint16_t largestRow;
    int linearSize;
    uint64_t faults;
  };
  FuseProgram rowsPastTheMap = zx::test::EightByEight();
  FuseProgram shortRowGenerator;
  shortRowGenerator.Section('T').Run(1, 64).Section('P').Run(0, 40, 8);
  shortRowGenerator.Section('I').Run(0, 64, 1, 8).Section('O').Run(0, 64).Section('R').Run(8, 8);
  shortRowGenerator.End();
  const Case cases[] = {
      {"linear array shorter than the code", zx::test::EightByEight(), 7, 40, 24},
      {"rows beyond the map's largest row", rowsPastTheMap, 3, 64, 32},
      {"row generator ends before the type generator", shortRowGenerator, 7, 64, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell.Clear();
    auto code = c.program.Code(c.largestRow, 7, 0, 8, 8, 64);
    TBuffer linear(c.linearSize, 4);
    TBufRange ones{0, c.linearSize - 1, 1};
    linear.Fill(&ones);
    TFuseMapBuffer map("ZxFuse.swp", code.get(), &linear);
    map.LinearToMap();
    EXPECT_EQ(map.Faults(), c.faults);
    EXPECT_TRUE(shell.Logged("could not be placed"));
    map.MapToLinear();
    // The count starts afresh with each conversion; otherwise it would have doubled here.
    EXPECT_EQ(map.Faults(), c.faults);
    EXPECT_EQ(linear.Size(), c.linearSize);
  }
}

TEST_F(FuseBufferTest, SelectMapChangesTheCurrentCode) {
  auto first = zx::test::EightByEightCode();
  auto second = zx::test::TwoByThreeCode();
  // This map is given no linear array and takes gMainBuffer instead, so the buffer has to exist
  // before the constructor runs.
  gMainBuffer = new TBuffer(64, 4);
  TFuseCode* codes[] = {first.get(), second.get()};
  TFuseMapBuffer map(codes, 2);
  EXPECT_EQ(map.Name(), "ZxFuse.swp");
  EXPECT_EQ(map.LinearFuses(), gMainBuffer);
  EXPECT_EQ(map.Code(), first.get());
  EXPECT_EQ(map.SelectMap(2), 0);  // index equal to the count: nothing changes
  EXPECT_EQ(map.SelectMap(-1), 0);
  EXPECT_EQ(map.Code(), first.get());
  EXPECT_EQ(map.Rows(), 8u);
  EXPECT_EQ(map.SelectMap(1), 1);
  // Selecting a code also brings in its own dimensions, so a row or column from the earlier code
  // may no longer exist.
  EXPECT_EQ(map.Code(), second.get());
  EXPECT_EQ(map.Rows(), 2u);
  EXPECT_EQ(map.Columns(), 3u);
  EXPECT_EQ(map.RowLayout().size(), 3u);
}

// ---- Counted fields ------------------------------------------------------------------------

TEST_F(FuseBufferTest, CountedFieldsHoldTheirNumberAsRecords) {
  struct Case {
    int type;
    uint16_t width;
    std::vector<uint8_t> fuses;     // the field's fuses, most significant first
    std::vector<int> records;       // value bit of record j (j from 0)
    std::vector<uint8_t> readBack;  // the fuses after MapToLinear
  };
  const Case cases[] = {
      {12, 4, {0, 1, 0}, {1, 1, 0, 1}, {0, 1, 0}},
      {13, 4, {0, 1, 0}, {1, 1, 0, 1}, {0, 1, 0}},
      {12, 4, {0, 0, 0}, {0, 1, 1, 1}, {0, 0, 0}},
      {12, 4, {1, 0, 1}, {1, 1, 1, 1}, {1, 1, 1}},  // N = 5 lies beyond the width
      {15, 4, {1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1}},  // all ones: 255
      {16, 3, {1, 1}, {1, 1, 1}, {1, 1}},
      {12, 4, {1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1}},  // N = 7: all set, read as 255
      {15, 5, {0, 1, 1}, {1, 1, 1, 0, 1}, {0, 1, 1}},
      // A field of ones whose N falls inside the width: types 15 and 16 set every record,
      // types 12 and 13 clear record N.
      {15, 4, {1}, {1, 1, 1, 1}, {1}},
      {16, 4, {1}, {1, 1, 1, 1}, {1}},
      {12, 4, {1}, {1, 0, 1, 1}, {1}},
      {13, 4, {1}, {1, 0, 1, 1}, {1}},
      {16, 4, {1, 1}, {1, 1, 1, 1}, {1, 1}},
      {13, 4, {1, 1}, {1, 1, 1, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width);
    shell.Clear();
    // The field in column 2 (first row 1 going down, 5 going up), then one plain fuse in
    // column 0 that ends it.
    const int n = static_cast<int>(c.fuses.size());
    // Types 12 and 15 take rows 1, 2, 3 and on, types 13 and 16 rows 5, 4, 3 and on. Both fit in
    // rows 0 to 6 for widths up to 5.
    const bool down = c.type == 12 || c.type == 15;
    const int firstRow = down ? 1 : 5;
    FuseProgram p;
    p.Section('T').Run(c.type, n).Run(1, 1);
    // The field's fuses share one start position; the map spreads them over the rows itself.
    p.Section('P').Run(firstRow, n).Run(0, 1);
    p.Section('I').Run(2, n).Run(0, 1);
    p.Section('O').Run(0, n + 1);
    p.Section('R').Run(n + 1, 1).End();
    auto code = p.Code(6, 2, 0, static_cast<uint16_t>(n + 1), 1, static_cast<uint32_t>(n + 1));
    TBuffer linear(n + 1, 4);
    for (int i = 0; i < n; ++i)
      linear.SetByte(i, c.fuses[static_cast<size_t>(i)]);
    linear.SetByte(n, 1);
    TPOFFuseMapBuffer map(code.get(), &linear, c.width);
    map.LinearToMap();
    EXPECT_EQ(map.Faults(), 0u);
    for (int j = 0; j < c.width; ++j) {
      TFuseBuf r = Record(map, down ? firstRow + j : firstRow - j, 2);
      // The records are stored as type 12 whichever of the four types the field had.
      EXPECT_EQ(r.Type(), 12) << "record " << j;
      EXPECT_EQ(r.Used(), 1);
      EXPECT_EQ(r.HasBit(0), 1);
      EXPECT_EQ(r.TestBit(0), c.records[static_cast<size_t>(j)]) << "record " << j;
    }
    EXPECT_EQ(Record(map, 0, 0).TestBit(0), 1);  // the plain fuse after the field
    for (int i = 0; i <= n; ++i)
      linear.SetByte(i, 0x77);
    map.MapToLinear();
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(linear.GetByte(i), c.readBack[static_cast<size_t>(i)]) << "fuse " << i;
    EXPECT_EQ(linear.GetByte(n), 1);
  }
}

TEST_F(FuseBufferTest, CountedFieldLeavingTheMapIsCounted) {
  FuseProgram p;
  p.Section('T').Run(13, 2).Section('P').Run(1, 2).Section('I').Run(0, 2);
  p.Section('O').Run(0, 2).Section('R').Run(2, 1).End();
  auto code = p.Code(3, 0, 0, 2, 1, 2);
  TBuffer linear(2, 4);
  TPOFFuseMapBuffer map(code.get(), &linear, 4);  // up from row 1: rows 1, 0, -1, -2
  map.LinearToMap();
  // Rows -1 and -2 do not exist, so two of the four records are counted as faults and not written.
  EXPECT_EQ(map.Faults(), 2u);
  EXPECT_EQ(map.CountedWidth(), 4);
}

// ---- POF-translated maps -------------------------------------------------------------------

// A tag-7 unit {first column, first row, columns, rows, mask, flags} with its data length.
TPOFUnit* RowsUnit(uint16_t col, uint16_t row, uint16_t cols, uint16_t rows, uint16_t mask,
                   uint16_t flags, uint32_t dataLength) {
  const uint16_t words[6] = {col, row, cols, rows, mask, flags};
  uint8_t head[12];
  // The six words are stored low byte first, and the 12 bytes they take are part of the unit's
  // length.
  for (int i = 0; i < 6; ++i) {
    head[2 * i] = static_cast<uint8_t>(words[i]);
    head[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return new TPOFUnit(kPofTagRows, dataLength + 12, head, 12);
}

// Cell (a, b) bit j -> row b, column a, bit j.
void MapCell(uint32_t a, uint32_t b, uint32_t j, TPofFusePos* out, void* context) {
  // The context is the caller's counter, which lets the test see that the map asks this function
  // for positions.
  ++*static_cast<int*>(context);
  *out = TPofFusePos{b, a, j};
}

TEST_F(FuseBufferTest, PofCellsAreMappedAndAdvanceByTheirSize) {
  TPOFCoreCode pof;
  pof.units = new TPOFCollection;
  // 2 columns x 3 rows of 8-bit cells, low nibble; then 1 x 2 of 16-bit cells, bits 0 and 8.
  pof.units->Insert(RowsUnit(0, 0, 2, 3, 0x000F, 0, 6));
  // A unit of another kind between the two cell units must not shift the data: the second block
  // still starts at byte 6.
  pof.units->Insert(new TPOFUnit(kPofTagRowHead, 14, nullptr, 14));
  pof.units->Insert(RowsUnit(4, 1, 1, 2, 0x0101, 1, 4));
  pof.addressing = kPofAddressRows;
  pof.dataLength = 10;
  int calls = 0;
  TPofMapFn fn{&calls, &MapCell};
  TBuffer linear(10, 4);
  const uint8_t data[10] = {0x1F, 0x22, 0x03, 0x84, 0x05, 0x06, 0x01, 0x01, 0x00, 0x01};
  linear.Write(data, 0, 10);
  TTrsPOFBuffer map(&pof, &fn, &linear);
  // The dimensions come from the largest positions met: row 2, column 4 and bit 8. Nine bits need
  // two bytes, so N is 2.
  EXPECT_EQ(map.Rows(), 3u);
  EXPECT_EQ(map.Columns(), 5u);
  EXPECT_EQ(map.BitsPerRecord(), 9u);
  EXPECT_EQ(map.N(), 2);
  EXPECT_GT(calls, 0);
  // Cells are taken column by column, three rows each, so (a, b) of the first block is byte a * 3
  // + b.
  map.LinearToMap();
  EXPECT_EQ(map.Faults(), 0u);
  // Cell (a=1, b=0) is the fourth byte, 0x84: low nibble 4.
  TFuseBuf r = Record(map, 0, 1);
  EXPECT_EQ(r.Type(), 0);
  // Type is 0 for these records, so Used is what tells a reached record from an empty one.
  EXPECT_EQ(r.Used(), 1);
  EXPECT_EQ(r.Presence()[0], 0x0F);
  EXPECT_EQ(r.Values()[0 + 0], 0x04);
  // The 16-bit cells start right after the 6 bytes: (4, 1) = 0x0101, (4, 2) = 0x0100.
  TFuseBuf w1 = Record(map, 1, 4);
  EXPECT_EQ(w1.TestBit(0), 1);
  EXPECT_EQ(w1.TestBit(8), 1);
  // The bytes 00 01 are read low byte first as 0x0100, so bit 8 is set and bit 0 is clear.
  TFuseBuf w2 = Record(map, 2, 4);
  EXPECT_EQ(w2.TestBit(0), 0);
  EXPECT_EQ(w2.TestBit(8), 1);

  TBufRange clear{0, 9, 0xAA};
  linear.Fill(&clear);
  map.MapToLinear();
  // Bits outside the mask never enter the map and come back as 0: 0x1F gives 0x0F and 0x84 gives
  // 0x04.
  const uint8_t want[10] = {0x0F, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x01, 0x00, 0x01};
  uint8_t got[10];
  linear.Read(got, 0, 10);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 10), std::vector<uint8_t>(want, want + 10));

  // A packet whose cells need more bytes than its data holds is refused.
  TPOFCoreCode bad;
  bad.units = new TPOFCollection;
  // 100 * 100 cells of two bytes need 20000 bytes against 50. The map must come out empty, and a
  // conversion on it must still be possible.
  bad.units->Insert(RowsUnit(0, 0, 100, 100, 0xFF, 1, 50));
  EXPECT_EQ(map.SetPof(&bad), 0);
  EXPECT_EQ(map.Rows(), 0u);
  map.LinearToMap();
  EXPECT_TRUE(shell.Logged("more cells than data"));
}

TEST_F(FuseBufferTest, PofCellsPastTheLinearDataAreCounted) {
  TPOFCoreCode pof;
  pof.units = new TPOFCollection;
  pof.units->Insert(RowsUnit(0, 0, 4, 1, 0x01, 0, 4));
  int calls = 0;
  TPofMapFn fn{&calls, &MapCell};
  TBuffer linear(2, 4);  // two of the four cells
  TTrsPOFBuffer map(&pof, &fn, &linear);
  map.LinearToMap();
  // Cells 2 and 3 have no byte in the array, so each direction counts two faults, and the array is
  // not grown to fit them.
  EXPECT_EQ(map.Faults(), 2u);
  map.MapToLinear();
  EXPECT_EQ(map.Faults(), 2u);
  EXPECT_EQ(linear.Size(), 2);
}

}  // namespace
