/*
 * Pins down the stored form of the load and save options, the lane arithmetic, the hex digit
 * helpers and the detection of a file's format. Options go through a byte array and a stream and
 * must come back identical. Detection is run on small files written to disk, with binary as the
 * answer whenever no record format fits.
 */
#include "formats/file_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "formats/file_io.h"
#include "formats/hex_text.h"
#include "tests/formats/formats_fixture.h"

namespace {

TEST(FileOptions, StoredLayoutIsLittleEndianFieldByField) {
  TFileOptions o;
  ClearFileOptions(&o);
  SetOptionsFileName(&o, "a/b.hex");
  o.fromFileAddress = 0x11223344;
  o.bufferAddress = 0x55667788;
  o.size = 0x99AABBCC;
  o.format = kFormatMotorola;
  o.fileLaneMode = kLaneOdd;
  o.bufferLaneMode = kLane4Of4;
  o.clearMode = kClearOnes;
  uint8_t b[kFileOptionsBytes];
  StoreFileOptions(o, b);
  EXPECT_EQ(std::memcmp(b, "a/b.hex\0", 8), 0);
  const uint8_t tail[20] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB,
                            0xAA, 0x99, 4,    0,    2,    0,    6,    0,    3,    0};
  // The numbers follow a name field of fixed 1024 bytes, so a whole record is 1024 + 20 = 1044
  // bytes.
  EXPECT_EQ(std::memcmp(b + 1024, tail, 20), 0);

  std::stringstream s;
  ASSERT_EQ(WriteFileOptions(s, o), 1);
  EXPECT_EQ(s.str().size(), 1044u);
  TFileOptions back;
  ClearFileOptions(&back);
  ASSERT_EQ(ReadFileOptions(s, &back), 1);
  // Compares the bytes behind the name's terminator too, hence both structs start out cleared.
  EXPECT_EQ(std::memcmp(&back, &o, sizeof o), 0);

  // Loading must give up the last character to end the string: 1024 become 1023.
  std::memset(b, 'x', 1024);  // a name without its terminator
  LoadFileOptions(b, &back);
  EXPECT_EQ(std::strlen(back.fileName), 1023u);
  std::istringstream shortRecord(std::string(100, '\0'));
  EXPECT_EQ(ReadFileOptions(shortRecord, &back), 0);
}

TEST(FileOptions, LaneModes) {
  // Stride and offset per mode: mode 2 (kLaneOdd) steps by 2 from 1.
  const int expected[7][2] = {{1, 0}, {2, 0}, {2, 1}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
  for (uint16_t m = 0; m < 7; ++m) {
    EXPECT_EQ(LaneStride(m), expected[m][0]);
    EXPECT_EQ(LaneOffset(m), expected[m][1]);
  }
  // A mode outside 0 to 6 falls back to every byte.
  EXPECT_EQ(LaneStride(9), 1);
  EXPECT_STREQ(kLoadFileFormatNames[0], "Binary ");
  EXPECT_STREQ(kFileFormatNames[5], "Tektronic HEX");
}

TEST(HexText, DigitHelpers) {
  EXPECT_EQ(HexDigitValue('7'), 7);
  EXPECT_EQ(HexDigitValue('C'), 12);
  const char* p = "A5FF";
  // Each call moves the pointer past its two digits.
  EXPECT_EQ(HexPairToByte(&p), 0xA5);
  EXPECT_EQ(HexPairToByte(&p), 0xFF);
  EXPECT_EQ(zx::HexPair("g0"), -1);
  EXPECT_EQ(zx::HexPair("aF"), 0xAF);
}

class DetectTest : public zx::test::FormatsTest {};

TEST_F(DetectTest, FirstRecordDecides) {
  std::string hp(30, '\0');
  hp[19] = 7;
  hp[29] = 37;
  std::string hpLong = hp;
  // The big-endian word at 28 becomes 0x0125 = 293 instead of 37.
  hpLong[28] = 1;  // a first length word of 256 or more
  // The first Intel record's bytes before its checksum add up to 1E, so E2 completes them to zero
  // and E3 does not.
  const struct {
    std::string text;
    TFileFormat format;
  } cases[] = {
      {":0400100001020304E2\r\n:00000001FF", kFormatIntelHex},
      {":0400100001020304E3\r\n:00000001FF", kFormatBinary},  // wrong checksum
      {"S107001001020304DE\r\nS9030000FC", kFormatMotorola},
      {";02001001020015\r\n;0000010001", kFormatMos},
      {"/00100203010203\r\n/00000000", kFormatTektronix},
      {"/00100204010203\r\n", kFormatBinary},
      {hp, kFormatHp64000},
      {hpLong, kFormatBinary},
      {"01 02 03\r\n", kFormatBinary},  // straight hex is never detected
      {"", kFormatBinary},
  };
  for (const auto& c : cases) {
    const std::string path = files.File("detect.dat");
    zx::test::WriteFileText(path, c.text);
    EXPECT_EQ(DetectFileFormat(path.c_str()), c.format) << c.text;
  }
  // An unreadable path gives the same answer as unrecognized content.
  EXPECT_EQ(DetectFileFormat(files.File("missing").c_str()), kFormatBinary);
}

}  // namespace
