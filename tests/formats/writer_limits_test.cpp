// Every writer at the limits of its format: ranges that cross the 64 KB and 16 MB boundaries
// where a format changes its record kind or address width, ranges that end on the last address
// a format can carry or one past it, lane modes whose extracted bytes decide the addresses, and
// sizes that run past the buffer's end. Each file is read back by the program's own reader, and
// the records at the boundary are compared byte for byte with records built apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formats/file_io.h"
#include "tests/formats/formats_fixture.h"
#include "tests/formats/record_text.h"

namespace {

using zx::test::FormatsTest;
using Bytes = std::vector<uint8_t>;

constexpr const char* kMosLimit = "MOS Technology hex file can be 64 KB maximum !";
constexpr const char* kTekLimit = "Tektronic hex file can be 64 KB maximum !";
constexpr uint32_t kAll = 0xFFFFFFFF;

// A record the file must hold: a line as it stands, or the data record of `count` lane bytes
// from lane byte `from` whose address field carries `address`.
struct Spot {
  std::string literal;  // empty: a data record
  uint32_t address = 0;
  uint32_t count = 0;
  uint32_t from = 0;
};
Spot Line(std::string text) {
  return {std::move(text)};
}
Spot Rec(uint32_t address, uint32_t count, uint32_t from) {
  return {"", address, count, from};
}

struct WriterCase {
  const char* name;
  uint16_t format;
  uint16_t lane;
  uint32_t start;
  uint32_t size;
  uint32_t bufferSize;  // 0: the range's end and a little more
  int result;
  const char* box;          // the box the save shows, or none
  uint32_t written;         // data bytes in the file: lane bytes, cut where the format ends
  char srecType;            // Motorola S: the type of every data record
  std::vector<Spot> spots;  // in file order
  std::string ending;       // the file's last bytes
  const char* counted;      // a record prefix ...
  int count;                // ... and how often the file holds it
};

// The bytes a writer takes: those whose distance from the start modulo the lane's stride is its
// offset, from the range cut at the buffer's end.
Bytes LaneBytes(const TBuffer& b, uint32_t start, uint32_t size, uint16_t lane) {
  const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(start) + size, b.Size());
  Bytes out;
  for (uint64_t a = start + LaneOffset(lane); a < end; a += LaneStride(lane))
    out.push_back(b.GetByte(static_cast<int>(a)));
  return out;
}

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

std::string Expected(const WriterCase& c, const Spot& s, const Bytes& lane) {
  if (!s.literal.empty()) return s.literal;
  const Bytes data(lane.begin() + s.from, lane.begin() + s.from + s.count);
  switch (c.format) {
    case kFormatIntelHex:
      return zx::test::Intel(s.address & 0xFFFF, 0, data);
    case kFormatMotorola:
      return zx::test::Srec(c.srecType, s.address, c.srecType - '0' + 1, data);
    case kFormatMos:
      return zx::test::Mos(s.address, data);
    case kFormatTektronix:
      return zx::test::Tek(s.address, data);
    case kFormatAsciiHex:
      return zx::test::AsciiHexLine(data);
    case kFormatHp64000:
      return zx::test::HpRecord(s.address, data);
    default:
      return std::string(data.begin(), data.end());
  }
}

class WriterLimits : public FormatsTest {};

TEST_F(WriterLimits, EveryWriterAtTheLimitsOfItsFormat) {
  // clang-format off
  const WriterCase cases[] = {
      // Binary: no addresses; every lane byte of the range, cut at the buffer's end.
      {"binary past 64 KB", kFormatBinary, kLaneNormal, 0xFFFF, 0x10002, 0, 1,
       "Write completed,65538 (10002) bytes written !", 0x10002},
      {"binary 4th of 4 across 64 KB", kFormatBinary, kLane4Of4, 0xFFF1, 0x1000F, 0, 1,
       "Write completed,16387 (4003) bytes written !", 0x4003},
      {"binary size past the buffer's end", kFormatBinary, kLaneNormal, 0x100, kAll, 0x10100, 1,
       "Write completed,65536 (10000) bytes written !", 0x10000},

      // Intel HEX: one piece per 64 KB of address, led by its extended linear address record.
      {"Intel HEX across 64 KB", kFormatIntelHex, kLaneNormal, 0xFFF0, 0x20, 0, 1, nullptr, 0x20, 0,
       {Line(":020000040000FA\r\n"), Rec(0xFFF0, 16, 0), Line(":020000040001F9\r\n"),
        Rec(0x10000, 16, 16)},
       ":00000001FF", ":02000004", 2},
      {"Intel HEX one whole piece", kFormatIntelHex, kLaneNormal, 0x10000, 0x10000, 0, 1, nullptr,
       0x10000, 0,
       {Line(":020000040001F9\r\n"), Rec(0x10000, 32, 0), Rec(0x1FFE0, 32, 0xFFE0)},
       ":00000001FF", ":02000004", 1},
      {"Intel HEX across 16 MB", kFormatIntelHex, kLaneNormal, 0xFFFFF0, 0x30, 0, 1, nullptr, 0x30,
       0,
       {Line(":0200000400FFFB\r\n"), Rec(0xFFFFF0, 16, 0), Line(":020000040100F9\r\n"),
        Rec(0x1000000, 32, 16)},
       ":00000001FF", ":02000004", 2},
      {"Intel HEX across 32 MB", kFormatIntelHex, kLaneNormal, 0x1FFFFF0, 0x20, 0, 1, nullptr, 0x20,
       0,
       {Line(":0200000401FFFA\r\n"), Rec(0x1FFFFF0, 16, 0), Line(":020000040200F8\r\n"),
        Rec(0x2000000, 16, 16)},
       ":00000001FF", ":02000004", 2},
      {"Intel HEX 4th of 4 across 64 KB", kFormatIntelHex, kLane4Of4, 0xFFC0, 0x200, 0, 1, nullptr,
       0x80, 0,
       {Line(":020000040000FA\r\n"), Rec(0xFFE0, 32, 0x20), Line(":020000040001F9\r\n"),
        Rec(0x10000, 32, 0x40)},
       ":00000001FF", ":02000004", 2},
      {"Intel HEX size past the buffer's end", kFormatIntelHex, kLaneNormal, 0x100, kAll, 0x10110,
       1, nullptr, 0x10010, 0,
       {Line(":020000040001F9\r\n"), Rec(0x10000, 32, 0xFF00)},
       ":00000001FF", ":02000004", 2},

      // Motorola S: one record type for the file by the range's end (start + bytes written).
      {"Motorola S1 up to an end of 0xFFFF", kFormatMotorola, kLaneNormal, 0xFFDF, 0x20, 0, 1,
       nullptr, 0x20, '1', {Rec(0xFFDF, 32, 0)}, "S9030000FC\r\n", "S1", 1},
      {"Motorola S2 from an end of 0x10000", kFormatMotorola, kLaneNormal, 0xFFE0, 0x20, 0, 1,
       nullptr, 0x20, '2', {Rec(0xFFE0, 32, 0)}, "S804000000FB\r\n", "S2", 1},
      {"Motorola S2 up to an end of 0xFFFFFF", kFormatMotorola, kLaneNormal, 0xFFFFDF, 0x20, 0, 1,
       nullptr, 0x20, '2', {Rec(0xFFFFDF, 32, 0)}, "S804000000FB\r\n", "S2", 1},
      {"Motorola S3 from an end of 0x1000000", kFormatMotorola, kLaneNormal, 0xFFFFE0, 0x41, 0, 1,
       nullptr, 0x41, '3', {Rec(0xFFFFE0, 32, 0), Rec(0x1000000, 32, 32), Rec(0x1000020, 1, 64)},
       "S70500000000FA\r\n", "S3", 3},
      // The end counts the lane bytes, not the buffer range they come from.
      {"Motorola Even lane ending at 0xFFFF", kFormatMotorola, kLaneEven, 0xFF80, 0xFE, 0, 1,
       nullptr, 0x7F, '1', {Rec(0xFF80, 32, 0), Rec(0xFFE0, 31, 0x60)}, "S9030000FC\r\n", "S1", 4},
      {"Motorola Even lane ending at 0x10000", kFormatMotorola, kLaneEven, 0xFF80, 0x100, 0, 1,
       nullptr, 0x80, '2', {Rec(0xFF80, 32, 0), Rec(0xFFE0, 32, 0x60)}, "S804000000FB\r\n", "S2",
       4},

      // MOS Technology: 16-bit addresses; the file ends once the next address reaches 0x10000.
      {"MOS up to 0xFFFE", kFormatMos, kLaneNormal, 0xFFDF, 0x20, 0, 1, nullptr, 0x20, 0,
       {Rec(0xFFDF, 32, 0)}, ";0000010001\r\n", ";", 2},
      {"MOS ending at 0xFFFF", kFormatMos, kLaneNormal, 0xFFE0, 0x20, 0, 1, kMosLimit, 0x20, 0,
       {Rec(0xFFE0, 32, 0)}, ";0000010001\r\n", ";", 2},
      {"MOS across 64 KB at a record's end", kFormatMos, kLaneNormal, 0xFFC0, 0x80, 0, 1, kMosLimit,
       0x40, 0, {Rec(0xFFC0, 32, 0), Rec(0xFFE0, 32, 32)}, ";0000020002\r\n", ";", 3},
      {"MOS across 64 KB inside a record", kFormatMos, kLaneNormal, 0xFFF0, 0x40, 0, 1, kMosLimit,
       0x20, 0, {Rec(0xFFF0, 32, 0)}, ";0000010001\r\n", ";", 2},
      {"MOS a whole 64 KB", kFormatMos, kLaneNormal, 0, 0x10000, 0, 1, kMosLimit, 0x10000, 0,
       {Rec(0, 32, 0), Rec(0xFFE0, 32, 0xFFE0)}, ";0008000008\r\n", ";", 0x801},
      {"MOS Even lane across 64 KB", kFormatMos, kLaneEven, 0xFF00, 0x400, 0, 1, kMosLimit, 0x100,
       0, {Rec(0xFFE0, 32, 0xE0)}, ";0000080008\r\n", ";", 9},
      {"MOS from 0x10000", kFormatMos, kLaneNormal, 0x10000, 0x20, 0, 0, kMosLimit, 0},

      // Tektronix: the same limit; the end record in the short form other tools read.
      {"Tektronix up to 0xFFFE", kFormatTektronix, kLaneNormal, 0xFFDF, 0x20, 0, 1, nullptr, 0x20,
       0, {Rec(0xFFDF, 32, 0)}, "/00000000\r\n", "/", 2},
      {"Tektronix ending at 0xFFFF", kFormatTektronix, kLaneNormal, 0xFFE0, 0x20, 0, 1, kTekLimit,
       0x20, 0, {Rec(0xFFE0, 32, 0)}, "/00000000\r\n", "/", 2},
      {"Tektronix across 64 KB", kFormatTektronix, kLaneNormal, 0xFFC0, 0x80, 0, 1, kTekLimit,
       0x40, 0, {Rec(0xFFC0, 32, 0), Rec(0xFFE0, 32, 32)}, "/00000000\r\n", "/", 3},
      {"Tektronix Odd lane across 64 KB", kFormatTektronix, kLaneOdd, 0xFFC0, 0x100, 0, 1,
       kTekLimit, 0x40, 0, {Rec(0xFFE0, 32, 0x20)}, "/00000000\r\n", "/", 3},
      {"Tektronix from 0x10000", kFormatTektronix, kLaneNormal, 0x10000, 0x20, 0, 0, kTekLimit, 0},

      // Straight ASCII hex: no addresses and no limit.
      {"ASCII hex past 64 KB", kFormatAsciiHex, kLaneNormal, 0, 0x10001, 0, 1, nullptr, 0x10001, 0,
       {Rec(0, 16, 0xFFF0), Rec(0, 1, 0x10000)}, "", "\r\n", 0x1001},
      {"ASCII hex across 64 KB", kFormatAsciiHex, kLaneNormal, 0xFFF8, 0x18, 0, 1, nullptr, 0x18,
       0, {Rec(0, 16, 0), Rec(0, 8, 16)}, "", "\r\n", 2},
      {"ASCII hex across 16 MB", kFormatAsciiHex, kLaneNormal, 0xFFFFF8, 0x18, 0, 1, nullptr, 0x18,
       0, {Rec(0, 16, 0), Rec(0, 8, 16)}, "", "\r\n", 2},
      {"ASCII hex 2nd of 4 past 64 KB of lane bytes", kFormatAsciiHex, kLane2Of4, 0x8000, 0x40004,
       0, 1, nullptr, 0x10001, 0, {Rec(0, 1, 0x10000)}, "", "\r\n", 0x1001},
      {"ASCII hex size past the buffer's end", kFormatAsciiHex, kLaneNormal, 0x10, kAll, 0x10020, 1,
       nullptr, 0x10010, 0, {Rec(0, 16, 0x10000)}, "", "\r\n", 0x1001},

      // HP 64000: 32-bit addresses, low word first; records of up to 250 bytes.
      {"HP 64000 across 64 KB", kFormatHp64000, kLaneNormal, 0xFF06, 500, 0, 1, nullptr, 500, 0,
       {Line(zx::test::HpHeader(0xFF06)), Rec(0xFF06, 250, 0), Rec(0x10000, 250, 250)}},
      {"HP 64000 across 16 MB", kFormatHp64000, kLaneNormal, 0xFFFF06, 501, 0, 1, nullptr, 501, 0,
       {Line(zx::test::HpHeader(0xFFFF06)), Rec(0xFFFF06, 250, 0), Rec(0x1000000, 250, 250),
        Rec(0x10000FA, 1, 500)}},
      {"HP 64000 past 64000 bytes", kFormatHp64000, kLaneNormal, 0xFF06, 65792, 0, 1, nullptr,
       65792, 0, {Rec(0x1F906, 250, 64000), Rec(0x1FEE2, 250, 65500), Rec(0x1FFDC, 42, 65750)}},
      {"HP 64000 across 32 MB", kFormatHp64000, kLaneNormal, 0x1FFFF06, 501, 0, 1, nullptr, 501, 0,
       {Line(zx::test::HpHeader(0x1FFFF06)), Rec(0x1FFFF06, 250, 0), Rec(0x2000000, 250, 250),
        Rec(0x20000FA, 1, 500)}},
      {"HP 64000 Odd lane", kFormatHp64000, kLaneOdd, 0xFF00, 0x200, 0, 1, nullptr, 0x100, 0,
       {Rec(0xFF00, 250, 0), Rec(0xFFFA, 6, 250)}},
      {"HP 64000 size past the buffer's end", kFormatHp64000, kLaneNormal, 0x10, kAll, 0x210, 1,
       nullptr, 0x200, 0, {Rec(0x10A, 250, 250), Rec(0x204, 12, 500)}},
  };
  // clang-format on
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t bufferSize =
        c.bufferSize ? c.bufferSize : static_cast<uint32_t>(c.start + c.size + 0x10);
    TBuffer source(static_cast<int>(bufferSize), 16);
    Ramp(&source, static_cast<int>(c.start), static_cast<int>(bufferSize - c.start));
    const Bytes lane = LaneBytes(source, c.start, c.size, c.lane);
    ASSERT_LE(c.written, lane.size());

    ClearFileOptions(&options);
    options.bufferAddress = c.start;
    options.size = c.size;
    options.bufferLaneMode = c.lane;
    shell.Clear();
    int result = -1;
    const std::string text = Save(&source, c.format, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(shell.Boxes(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    size_t at = 0;
    for (const Spot& s : c.spots) {
      const std::string want = Expected(c, s, lane);
      // A straight hex line is found only where a line starts.
      size_t found = text.find(want, at);
      while (c.format == kFormatAsciiHex && found != std::string::npos && found > 0 &&
             text[found - 1] != '\n')
        found = text.find(want, found + 1);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << want.substr(0, 40);
      at = found + want.size();
    }
    EXPECT_TRUE(text.ends_with(c.ending))
        << text.substr(text.size() - std::min<size_t>(40, text.size()));
    if (c.counted) {
      EXPECT_EQ(Occurrences(text, c.counted), c.count) << c.counted;
    }
    if (c.written == 0) {
      EXPECT_EQ(text, "");
      continue;
    }

    // Read back: the file's first address goes to buffer address 0.
    ClearFileOptions(&options);
    options.size = kAll;
    options.fromFileAddress =
        c.format == kFormatBinary || c.format == kFormatAsciiHex ? 0 : c.start;
    TBuffer back(0, 16);
    ASSERT_EQ(Load(&back, c.format, text), 1) << shell.LogText();
    ASSERT_EQ(back.Size(), static_cast<int>(c.written));
    EXPECT_TRUE(Range(back, 0, back.Size()) == Bytes(lane.begin(), lane.begin() + c.written));
  }
}

}  // namespace
