// The record formats: byte-exact files, placement rules and one failure fixture per reader
// (the message, and what was converted before the error stays loaded).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "formats/file_io.h"
#include "formats/records.h"
#include "tests/formats/formats_fixture.h"
#include "tests/formats/record_text.h"
#include "tests/support/list_parts.h"

namespace {

using zx::test::FormatsTest;
using zx::test::Intel;
using zx::test::Mos;
using zx::test::Srec;
using zx::test::Tek;
using Bytes = std::vector<uint8_t>;

// Bytes counting up from `from`, modulo 256: Seq(32, 0xC5) ends at 0xE4, and byte 256 of Seq(300)
// is 0 again.
Bytes Seq(int n, int from = 0) {
  Bytes b;
  for (int i = 0; i < n; ++i)
    b.push_back(static_cast<uint8_t>(from + i));
  return b;
}

class IntelHex : public FormatsTest {};

// A byte goes to its file address minus the from-file address plus the buffer address. Here file
// address 0 lands at 0 - 0 + 0x100. The 0xFF at 0xFF shows a byte the load did not touch.
TEST_F(IntelHex, PlacementRelativeToTheFromFileAddress) {
  TBuffer b(0x200, 16);
  options.bufferAddress = 0x100;
  ASSERT_EQ(Load(&b, kFormatIntelHex, Intel(0, 0, Seq(16, 1)) + ":00000001FF"), 1);
  EXPECT_EQ(Range(b, 0x100, 16), Seq(16, 1));
  EXPECT_EQ(b.GetByte(0xFF), 0xFF);

  // A segment record: data at 0x10000 + the address.
  TBuffer seg(0x100, 16);
  options.bufferAddress = 0;
  // The segment value 0x1000 counts in units of 16, giving 0x10000; with the record's 0x20 the
  // data starts at 0x10020. The buffer of 0x100 bytes grows to just past the last byte, 0x10022.
  ASSERT_EQ(Load(&seg, kFormatIntelHex,
                 Intel(0, 2, {0x10, 0x00}) + Intel(0x20, 0, {9, 8}) + ":00000001FF"),
            1);
  EXPECT_EQ(seg.Size(), 0x10022);
  EXPECT_EQ(Range(seg, 0x10020, 2), (Bytes{9, 8}));

  // A record straddling the from-file address loads its upper part only.
  TBuffer s(0x100, 16);
  options.fromFileAddress = 0x1008;
  // Addresses 0x1000 to 0x1007 are dropped and 0x1008, holding 0x48, becomes buffer address 0. The
  // file has no end record, and that is accepted.
  ASSERT_EQ(Load(&s, kFormatIntelHex, Intel(0x1000, 0, Seq(16, 0x40))), 1);
  EXPECT_EQ(Range(s, 0, 9), (Bytes{0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0xFF}));
}

TEST_F(IntelHex, FileWithoutDataRecordsDoesNotShiftTheBuffer) {
  TBuffer b(0x100, 16);
  Ramp(&b, 0, 0x100);
  const Bytes before = Range(b, 0, 0x100);
  // Would move data down by 0x10 if it were applied without a data record. Ramp makes neighbouring
  // bytes differ by 7, so a shift would be visible.
  options.fromFileAddress = 0x10;
  ASSERT_EQ(Load(&b, kFormatIntelHex, ":00000001FF\r\n"), 1);
  EXPECT_EQ(Range(b, 0, 0x100), before);
}

TEST_F(IntelHex, UnsupportedTypesAndTextLinesAreLogged) {
  TBuffer b(0x100, 16);
  // Neither the type 3 record nor the line without a colon stops the load: the first is reported,
  // the second goes to the log in upper case, and the data record after them still arrives.
  ASSERT_EQ(
      Load(&b, kFormatIntelHex, Intel(0, 3, {0, 0, 0, 0}) + "0123abcd\r\n" + Intel(0x10, 0, {5})),
      1);
  EXPECT_TRUE(shell.Logged(" record = 3"));
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgInfo)), "0123ABCD");
  EXPECT_EQ(b.GetByte(0x10), 5);
}

TEST_F(IntelHex, FailureFixtures) {
  // In the first case the sum 04 + 14 + 05 + 06 + 07 + 08 is 32h, so the checksum should be CE,
  // not CB. The second has three bytes left where count 4 needs four and a checksum. "hello" shows
  // that a line without a colon can also be an error, unlike the hexadecimal text line above. In
  // the last, the upper word 1000h puts the data at 10000000h.
  const struct {
    std::string bad;
    const char* message;
  } cases[] = {
      {":0400140005060708CB\r\n", "Record checksum error !"},
      {":04001400050607\r\n", "Record length error !"},
      {"hello\r\n", "Record checksum error !"},
      {Intel(0, 4, {0x10, 0x00}) + Intel(0, 0, {1}), "Record address out of range (10000000h) !"},
  };
  for (const auto& c : cases) {
    TBuffer b(0x100, 16);
    shell.Clear();
    // The bad record stands between two good ones: the first must stay loaded, and the one at 0x20
    // must not be reached.
    EXPECT_EQ(Load(&b, kFormatIntelHex,
                   Intel(0x10, 0, {1, 2, 3, 4}) + c.bad + Intel(0x20, 0, {7}) + ":00000001FF"),
              0)
        << c.message;
    EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), c.message);
    EXPECT_EQ(Range(b, 0x10, 4), (Bytes{1, 2, 3, 4})) << c.message;
    EXPECT_EQ(b.GetByte(0x20), 0xFF) << c.message;
  }
}

TEST_F(IntelHex, WriterSplitsAt64KBoundaries) {
  TBuffer b(0x10100, 16);
  Ramp(&b, 0xFFF0, 40);
  options.bufferAddress = 0xFFF0;
  options.size = 40;
  Bytes first, second;
  // 0xFFF0 + 16 reaches 0x10000, so the 40 bytes split into 16 and 24. A record across the
  // boundary would need an address that no longer fits in 16 bits.
  for (int i = 0; i < 40; ++i)
    (i < 16 ? first : second).push_back(b.GetByte(0xFFF0 + i));
  // Each part is preceded by a type 4 record with the upper address word, 0 and then 1. The second
  // part therefore starts again at address 0. The end record has no line end.
  EXPECT_EQ(Save(&b, kFormatIntelHex), ":020000040000FA\r\n" + Intel(0xFFF0, 0, first) +
                                           ":020000040001F9\r\n" + Intel(0, 0, second) +
                                           ":00000001FF");
}

TEST_F(IntelHex, WriterWithALaneWritesContiguousRecords) {
  TBuffer b(0x100, 16);
  Ramp(&b, 0, 0x100);
  options.bufferAddress = 0x10;
  options.size = 12;
  options.bufferLaneMode = kLane3Of4;
  // Lane 3 of 4 takes offset 2 of every group of four, so 12 buffer bytes give 12 / 4 = 3 file
  // bytes. They are written as one run from address 0x10, without gaps for the bytes left out.
  EXPECT_EQ(Save(&b, kFormatIntelHex),
            ":020000040000FA\r\n" +
                Intel(0x10, 0, {b.GetByte(0x12), b.GetByte(0x16), b.GetByte(0x1A)}) +
                ":00000001FF");
  options.bufferAddress = 0x200;  // nothing to write
  int result = 0;
  // 0x200 lies past the end of the 0x100-byte buffer. An empty file counts as success, not as an
  // error.
  EXPECT_EQ(Save(&b, kFormatIntelHex, &result), "");
  EXPECT_EQ(result, 1);
}

class Motorola : public FormatsTest {};

TEST_F(Motorola, WriterChoosesOneRecordTypeByTheEnd) {
  TBuffer b(0x20000, 16);
  Ramp(&b, 0, 0x20000);
  options.size = 100;
  std::string want;
  // Records hold 32 bytes, so 100 bytes make three full records and one of 4.
  for (int i = 0; i < 100; i += 32) {
    Bytes d;
    for (int j = i; j < std::min(100, i + 32); ++j)
      d.push_back(b.GetByte(j));
    want += Srec('1', static_cast<unsigned>(i), 2, d);
  }
  EXPECT_EQ(Save(&b, kFormatMotorola), want + "S9030000FC\r\n");

  options.bufferAddress = 0xFFFE;
  options.size = 2;  // ends exactly at 0xFFFF: S2
  // S2 records carry three address bytes and close with S8, whose checksum is the complement of
  // its count: 04 gives FB. The S1 file above closes with S9, where 03 gives FC.
  EXPECT_EQ(Save(&b, kFormatMotorola),
            Srec('2', 0xFFFE, 3, {b.GetByte(0xFFFE), b.GetByte(0xFFFF)}) + "S804000000FB\r\n");
}

// Megabytes of text go out through the writer's ring of pieces: every byte arrives, in order.
TEST_F(Motorola, LongFilesInBothRecordFormatsArriveWholeAndInOrder) {
  constexpr int kSize = 2 << 20;
  TBuffer b(kSize, 16);
  Ramp(&b, 0, kSize);
  options.size = kSize;
  std::string intel;
  std::string motorola;
  for (int a = 0; a < kSize; a += 32) {
    Bytes d;
    for (int j = a; j < a + 32; ++j)
      d.push_back(b.GetByte(j));
    // The type 4 record comes at each multiple of 64 KB, including address 0: 2 MB hold 32 of
    // them, with upper words 0 to 31.
    if (a % 0x10000 == 0) intel += Intel(0, 4, {0, static_cast<uint8_t>(a >> 16)});
    // The full address may be passed: Intel() prints its low 16 bits, and the higher bits drop out
    // of a checksum taken modulo 256. Address 0x12340 is written as 2340.
    intel += Intel(static_cast<unsigned>(a), 0, d);
    motorola += Srec('2', static_cast<unsigned>(a), 3, d);
  }
  const std::string savedIntel = Save(&b, kFormatIntelHex);
  // The 11 is the length of the end record without a line end; the Motorola one below has 12
  // characters and CR LF, so 14. Comparing sizes first and then using EXPECT_TRUE keeps a failure
  // from printing megabytes of text.
  ASSERT_EQ(savedIntel.size(), intel.size() + 11);
  EXPECT_TRUE(savedIntel == intel + ":00000001FF");
  const std::string savedMotorola = Save(&b, kFormatMotorola);
  ASSERT_EQ(savedMotorola.size(), motorola.size() + 14);
  EXPECT_TRUE(savedMotorola == motorola + "S804000000FB\r\n");
}

TEST_F(Motorola, ReadsAllTypesAndStopsAtTheEndRecord) {
  TBuffer b(0x100, 16);
  // The S0 and S5 records bring no data and are passed over. S9 ends the reading, so the S1 record
  // behind it must leave 0x40 at 0xFF.
  const std::string file = "S00600004844521B\r\n" + Srec('1', 0x10, 2, {1, 2}) +
                           Srec('2', 0x20, 3, {3}) + Srec('3', 0x30, 4, {4}) + "S5030003F9\r\n" +
                           "S9030000FC\r\n" + Srec('1', 0x40, 2, {5});
  ASSERT_EQ(Load(&b, kFormatMotorola, file), 1);
  EXPECT_EQ(Range(b, 0x10, 2), (Bytes{1, 2}));
  EXPECT_EQ(b.GetByte(0x20), 3);
  EXPECT_EQ(b.GetByte(0x30), 4);
  EXPECT_EQ(b.GetByte(0x40), 0xFF);
}

TEST_F(Motorola, FailureFixtures) {
  TBuffer b(0x100, 16);
  // Count 05 announces two address bytes, two data bytes and a checksum, but this line holds one
  // byte after the address.
  EXPECT_EQ(Load(&b, kFormatMotorola,
                 Srec('1', 0x10, 2, {1, 2}) + "S1050020AB\r\n" + Srec('1', 0x30, 2, {9})),
            0);
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), "Record length error !");
  EXPECT_EQ(Range(b, 0x10, 2), (Bytes{1, 2}));
  EXPECT_EQ(b.GetByte(0x30), 0xFF);

  // A bad first record loads nothing; a file of lower-case "s" lines has no record.
  TBuffer c(0x100, 16);
  // 04 + 10 + AA is BE, whose complement 41 would be the right checksum instead of 00.
  EXPECT_EQ(Load(&c, kFormatMotorola, "S1040010AA00\r\n"), 0);
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), "Record checksum error !");
  EXPECT_EQ(Load(&c, kFormatMotorola, "s1040010AAAA\r\ns9030000fc\r\n"), 0);
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), "No Motorola S record found !");
  EXPECT_EQ(c.GetByte(0x10), 0xFF);
}

class MosTek : public FormatsTest {};

TEST_F(MosTek, MosRecordsAtTheirAddresses) {
  TBuffer b(0x100, 16);
  // The checksum is the plain 16-bit sum, not a complement: 2 + 10h + 1 + 2 = 15h. The end record
  // has count 0 and, in place of an address, the number of data records, here 1.
  ASSERT_EQ(Load(&b, kFormatMos, ";02001001020015\r\n;0000010001\r\n"), 1);
  EXPECT_EQ(Range(b, 0x10, 3), (Bytes{1, 2, 0xFF}));

  // From-file address 0x100: loading starts at the file's address 0x100; bytes the file does
  // not define keep their buffer values.
  TBuffer c(0x100, 16);
  Ramp(&c, 0, 0x100);
  options.fromFileAddress = 0x100;
  // The record at address 0 lies below the from-file address and is dropped, yet the end record
  // counts it. The byte at 0x102 goes to buffer address 2, and address 0 keeps the 3 that Ramp put
  // there.
  ASSERT_EQ(Load(&c, kFormatMos, Mos(0, {9}) + Mos(0x102, {0xAB}) + ";0000020002\r\n"), 1);
  EXPECT_EQ(c.GetByte(0), 3);
  EXPECT_EQ(c.GetByte(2), 0xAB);
}

TEST_F(MosTek, MosWriterAndItsLimit) {
  TBuffer b(0x20000, 16);
  Ramp(&b, 0, 0x20000);
  options.size = 70;
  const std::string text = Save(&b, kFormatMos);
  // 70 bytes make records of 32, 32 and 6, hence the 3 in the end record.
  EXPECT_EQ(zx::test::Tail(text, 13), ";0000030003\r\n");
  EXPECT_EQ(text.substr(0, 7), ";200000");

  options.bufferAddress = 0xFFE0;
  options.size = 0x40;
  int result = 0;
  // The range would end at 0x10020, 0x20 bytes past 64 KB. The single record for 0xFFE0 to 0xFFFF
  // is still written, the end record counts 1, and the result is 1 in spite of the message.
  const std::string cut = Save(&b, kFormatMos, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "MOS Technology hex file can be 64 KB maximum !");
  EXPECT_EQ(zx::test::Tail(cut, 13), ";0000010001\r\n");

  options.bufferAddress = 0x10000;  // cannot be written: refused
  EXPECT_EQ(Save(&b, kFormatMos, &result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(MosTek, TektronixReadsBothEndFormsAndWritesTheShortOne) {
  // Address, count and header checksum make eight zeros; the longer form adds a data checksum of
  // 00, though there is no data.
  for (const char* end : {"/00000000\r\n", "/0000000000\r\n"}) {
    TBuffer b(0x100, 16);
    ASSERT_EQ(Load(&b, kFormatTektronix, Tek(0x10, {1, 2}) + end), 1) << end;
    EXPECT_EQ(Range(b, 0x10, 2), (Bytes{1, 2}));
  }
  TBuffer b(0x10000, 16);
  Ramp(&b, 0, 0x10000);
  options.size = 0x10000;
  const std::string text = Save(&b, kFormatTektronix);
  EXPECT_EQ(zx::test::Tail(text, 11), "/00000000\r\n");
  // The message already appears at exactly 0x10000 bytes, while the file still holds all of them,
  // as reading it back shows.
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "Tektronic hex file can be 64 KB maximum !");
  TBuffer back(0x10000, 16);
  ASSERT_EQ(Load(&back, kFormatTektronix, text), 1);
  EXPECT_EQ(Range(back, 0, 0x10000), Range(b, 0, 0x10000));
}

TEST_F(MosTek, FailureFixtures) {
  // Lower case changes only the data digits AB here. The checksums stay as they were, so the error
  // shows that this reader does not take lower-case digits.
  std::string lower = Tek(0x20, {0xAB});
  for (char& c : lower)
    c = static_cast<char>(std::tolower(c));
  // In the first case 2 + 20h + 1 + 2 is 25h, not 16h. The Tektronix length case has a correct
  // header sum, 2 + 3 = 5, but holds two bytes where count 3 needs three and a checksum. The stray
  // text after a semicolon becomes the error message itself, and the last case is a single line of
  // 1101 characters.
  const struct {
    uint16_t format;
    std::string file;
    const char* message;
  } cases[] = {
      {kFormatMos, Mos(0x10, {1, 2}) + ";02002001020016\r\n;0000020002", "Record checksum error !"},
      {kFormatMos, Mos(0x10, {1, 2}) + ";0200200102\r\n", "Record length error !"},
      {kFormatMos, Mos(0x10, {1, 2}) + ";;junk\r\n", ";junk"},
      {kFormatTektronix, Tek(0x10, {1, 2}) + lower, "Record checksum error !"},
      {kFormatTektronix, Tek(0x10, {1, 2}) + "/002003050102\r\n", "Record length error !"},
      {kFormatTektronix, Tek(0x10, {1, 2}) + "/" + std::string(1100, '0'),
       "Unexpected code reached !"},
  };
  for (const auto& c : cases) {
    TBuffer b(0x100, 16);
    shell.Clear();
    EXPECT_EQ(Load(&b, c.format, c.file), 0) << c.message;
    EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), c.message);
    EXPECT_EQ(Range(b, 0x10, 2), (Bytes{1, 2})) << c.message;
  }
  // A record after the end record fails without a message of its own.
  TBuffer b(0x100, 16);
  shell.Clear();
  EXPECT_EQ(Load(&b, kFormatMos, Mos(0x10, {1}) + ";0000010001\r\n" + Mos(0x20, {2})), 0);
  EXPECT_TRUE(shell.LogLines(kMsgError).empty());
  EXPECT_EQ(b.GetByte(0x10), 1);
}

class AsciiHex : public FormatsTest {};

TEST_F(AsciiHex, LinesOfPairs) {
  TBuffer b(0x10, 16);
  // The format has no addresses: pairs fill the buffer in file order. Either case is accepted, the
  // spaces are optional, and the last line needs no line end.
  ASSERT_EQ(Load(&b, kFormatAsciiHex, "01 02 0a\r\n0B0c"), 1);
  EXPECT_EQ(Range(b, 0, 6), (Bytes{1, 2, 0x0A, 0x0B, 0x0C, 0xFF}));
  // Lines longer than 511 characters load whole.
  TBuffer c(0x10, 16);
  ASSERT_EQ(Load(&c, kFormatAsciiHex, std::string(600, '5') + "\n"), 1);
  // 600 digits are 300 bytes, so the buffer had to grow from 16.
  EXPECT_EQ(c.Size(), 300);
  EXPECT_EQ(c.GetByte(299), 0x55);

  TBuffer w(0x20, 16);
  Ramp(&w, 0, 0x20);
  options.size = 17;
  // A line holds 16 pairs, so the 17th byte starts a second one. Its value is Ramp's 7 * 16 + 3 =
  // 115, which is 73h.
  EXPECT_EQ(Save(&w, kFormatAsciiHex), "03 0a 11 18 1f 26 2d 34 3b 42 49 50 57 5e 65 6c\r\n73\r\n");
}

TEST_F(AsciiHex, FailureFixtures) {
  for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
           {"01 02\r\n03 0\r\n04\r\n", "Record length error !"},
           {"01 02\r\n03 0G\r\n04\r\n", "Unexpected code reached !"}}) {
    TBuffer b(0x10, 16);
    EXPECT_EQ(Load(&b, kFormatAsciiHex, file), 0);
    EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), message);
    // The 03 is missing although it stands before the error: a line is stored only when the whole
    // of it is right. The third line is not reached.
    EXPECT_EQ(Range(b, 0, 3), (Bytes{1, 2, 0xFF}));
  }
}

class Hp64000 : public FormatsTest {
 protected:
  static std::string Header(uint8_t code = 7) { return zx::test::HpHeader(0x8000, code); }
  static std::string Record(uint32_t address, const Bytes& data, int extra = 0) {
    // The namespace must be written out, since HpRecord alone names the record type of the
    // program, which is used further down.
    return zx::test::HpRecord(address, data, extra);
  }
};

TEST_F(Hp64000, WriterLayout) {
  TBuffer b(0x10000, 16);
  Ramp(&b, 0x8000, 600);
  options.bufferAddress = 0x8000;
  options.size = 600;
  const std::string out = Save(&b, kFormatHp64000);
  // The header takes 28 bytes. Each record adds 8 bytes, for length, count and address, to its
  // data, and 600 bytes split into 250, 250 and 100.
  ASSERT_EQ(out.size(), 28u + 258 + 258 + 108);
  EXPECT_EQ(out.substr(0, 28), Header());
  Bytes first, second, third;
  for (int i = 0; i < 600; ++i)
    (i < 250 ? first : i < 500 ? second : third).push_back(b.GetByte(0x8000 + i));
  // The address advances by the data written: 0x8000 + 250 is 0x80FA, and 0x8000 + 500 is 0x81F4.
  EXPECT_EQ(out.substr(28), Record(0x8000, first) + Record(0x80FA, second) + Record(0x81F4, third));
  TBuffer back(0x10, 16);
  // Brings the data back to buffer address 0 and so checks that the from-file address is
  // subtracted in this format too. The 16-byte buffer grows to take all 600 bytes.
  options.fromFileAddress = 0x8000;
  options.bufferAddress = 0;
  ASSERT_EQ(Load(&back, kFormatHp64000, out), 1);
  EXPECT_EQ(Range(back, 0, 600), Range(b, 0x8000, 600));
  EXPECT_TRUE(shell.Logged("Transfer address : 8000h"));
}

TEST_F(Hp64000, ReaderRules) {
  TBuffer b(0x100, 16);
  ASSERT_EQ(Load(&b, kFormatHp64000, Header()), 1);  // only the header
  options.fromFileAddress = 0x8010;
  ASSERT_EQ(Load(&b, kFormatHp64000, Header() + Record(0x8000, Seq(32))), 1);
  // Of the record's 32 bytes, the 16 below 0x8010 are dropped, so the buffer starts with the value
  // 16 and ends its data after 16 bytes.
  EXPECT_EQ(Range(b, 0, 17), ([] {
              Bytes want = Seq(16, 16);
              want.push_back(0xFF);
              return want;
            }()));
}

TEST_F(Hp64000, FailureFixtures) {
  // The first tail has the 8 bytes before the data and one of its four data bytes. The second is a
  // bare length word of 257, more than the 250 + 5 of a full record, and is refused for its length
  // before the missing bytes matter. The third says 8 where count 4 needs 4 + 5 = 9.
  const struct {
    std::string tail;
    const char* message;
  } cases[] = {
      {Record(0x20, Seq(4)).substr(0, 9), "Unexpected end of file reached !"},
      {std::string("\x01\x01", 2), "Record length error !"},
      {Record(0x20, Seq(4), -1), "Record length error !"},  // counts more data than it holds
  };
  for (const auto& c : cases) {
    TBuffer b(0x100, 16);
    shell.Clear();
    EXPECT_EQ(Load(&b, kFormatHp64000, Header() + Record(0x10, {1, 2}) + c.tail), 0) << c.message;
    EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), c.message);
    EXPECT_EQ(Range(b, 0x10, 3), (Bytes{1, 2, 0xFF}));
  }
  TBuffer b(0x100, 16);
  // The format code in the header must be 7; with 6 the load fails even though the record is good.
  EXPECT_EQ(Load(&b, kFormatHp64000, Header(6) + Record(0x10, {1})), 0);
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)), "Unexpected code reached !");
}

// Every digit of a long record is decoded and checked, in either case: one digit that is not
// hexadecimal, wherever it stands, makes the record invalid.
TEST(Records, EveryDigitOfALongRecordCounts) {
  const Bytes data = Seq(32, 0xC5);
  const std::string intel = Intel(0x1234, 0, data);
  const std::string srec = Srec('3', 0x12345678, 4, data);
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    return s;
  };
  for (const std::string& text : {intel, lower(intel)}) {
    IntelHexRecord r;
    // The length leaves out CR and LF but keeps the colon. For an S record, below, the pointer
    // also skips the "S", so 3 is taken off instead of 2.
    r.ParseStripped(text.data(), text.size() - 2);
    ASSERT_TRUE(r.Valid()) << text;
    EXPECT_EQ(Bytes(r.Data(), r.Data() + r.Length()), data);
  }
  for (const std::string& text : {srec, lower(srec)}) {
    SRecord r;
    r.ParseStripped(text.data() + 1, text.size() - 3);
    ASSERT_TRUE(r.Valid()) << text;
    EXPECT_EQ(r.Address(), 0x12345678u);
    EXPECT_EQ(Bytes(r.Data(), r.Data() + r.Length()), data);
  }
  // Starts behind the colon and stops before CR LF, so count, address, type, data and checksum
  // digits are all replaced in turn.
  for (size_t i = 1; i + 2 < intel.size(); ++i) {
    // Six of these stand right beside the digit ranges: '/' and ':' around 0 to 9, '@' and 'G'
    // around A to F, '`' and 'g' around a to f. The last, 10h, becomes '0' when bit 20h is set,
    // which catches a decoder that folds case that way without checking.
    for (char bad : {'G', 'g', '/', ':', '@', '`', '\x10'}) {
      std::string text = intel;
      text[i] = bad;
      IntelHexRecord r;
      r.ParseStripped(text.data(), text.size() - 2);
      EXPECT_FALSE(r.Valid()) << i << " " << bad;
    }
  }
  // Starts at 2 to leave the "S" and the type digit alone.
  for (size_t i = 2; i + 2 < srec.size(); ++i) {
    std::string text = srec;
    text[i] = 'G';
    SRecord r;
    r.ParseStripped(text.data() + 1, text.size() - 3);
    EXPECT_FALSE(r.Valid()) << i;
  }
  // Built back, byte for byte.
  IntelHexRecord built;
  built.Format(32, 0x1234, 0, data.data());
  EXPECT_EQ(":" + built.Text() + "\r\n", intel);
  SRecord builtS;
  builtS.Format(32, 0x12345678, '3', data.data());
  EXPECT_EQ("S" + builtS.Text() + "\r\n", srec);
  // A wrong digit that is still a digit is a checksum error.
  std::string text = intel;
  // Data digits begin at index 9, so index 20 is the low digit of the sixth byte: CA becomes C0.
  // All digits stay hexadecimal and the length is unchanged, which leaves only the sum wrong.
  text[20] = text[20] == '0' ? '1' : '0';
  IntelHexRecord r;
  r.ParseStripped(text.data(), text.size() - 2);
  EXPECT_TRUE(r.ChecksumError());
}

TEST(Records, ParseAndFormatRoundTrip) {
  IntelHexRecord i;
  char line[] = " :0400100001020304e2 \r\n";
  // Parse copes with the blank before the colon, the blank and line end behind, and lower-case
  // digits. ParseStripped above gets the bare record instead.
  i.Parse(line);
  EXPECT_TRUE(i.Valid());
  EXPECT_EQ(i.Address(), 0x10);
  // The same object is filled anew. The temporary's data pointer is good only until this statement
  // ends. The bytes add up to 1C0h, and 100h - C0h gives the checksum 40.
  i.Format(2, 0x1234, 0, Bytes{0xAB, 0xCD}.data());
  EXPECT_EQ(i.Text(), "02123400ABCD40");
  SRecord s;
  s.Format(1, 0x123456, '2', Bytes{7}.data());
  EXPECT_TRUE(s.Valid());
  EXPECT_EQ(s.Address(), 0x123456u);
  MosRecord m;
  m.Format(2, 0x10, Bytes{1, 2}.data());
  EXPECT_EQ(m.Text(), "02001001020015");
  TekRecord t;
  // With a length of 0 the data pointer may be null.
  t.Format(0, 0, nullptr);
  EXPECT_EQ(t.Text(), "00000000");
  HpRecord h;
  h.Format(300, 1, Seq(300).data());
  // A record takes 250 bytes at most; Format cuts the 300 it is offered.
  EXPECT_EQ(h.Count(), 250);
}

}  // namespace

namespace {

class WriteErrors : public FormatsTest {};

TEST_F(WriteErrors, EveryWriterReportsAFailedStream) {
  TBuffer b(0x100, 16);
  options.size = 0x100;
  for (uint16_t format = 0; format < kFileFormatCount; ++format) {
    options.format = format;
    FileIO io(&options, &b, 1, 8);
    std::ostringstream out;
    // Set before the first write, so each writer meets a stream that refuses everything and must
    // return 0.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(io.SaveStream(out), 0) << kFileFormatNames[format];
  }
}

}  // namespace

namespace {

class ReaderProgress : public FormatsTest {};

// Every text reader moves its conversion dialog as it reads the stream: from the start to the
// stream's last percent, forward only, in many steps (a file of 3000 bytes of data in each
// format, as its writer writes it). The dialog shows a position only when its percent changes.
TEST_F(ReaderProgress, EveryTextReaderShowsTheStreamAsItGoes) {
  // 3000 bytes make 12 records of 250, or 94 of 32. A step shows only when the percent changes,
  // which limits the number to about 100, so 50 is a lower bound with room to spare.
  const struct {
    uint16_t format;
    const char* title;
    size_t steps;  // at least: one a record (HP 64000: records of 250 bytes)
  } readers[] = {
      {kFormatHp64000, "Convert HP6400ABS file ...", 12},
      {kFormatIntelHex, "Convert Intel HEX file ...", 50},
      {kFormatMos, "Convert MOS Technology Hex file ...", 50},
      {kFormatMotorola, "Convert Motorola S file ...", 50},
      {kFormatTektronix, "Convert Tekronic Hex file ...", 50},
      {kFormatAsciiHex, "Convert ASCII HEX file ...", 50},
  };
  TBuffer b(0x2000, 16);
  Ramp(&b, 0, 0x2000);
  for (const auto& r : readers) {
    SCOPED_TRACE(r.title);
    options.bufferAddress = 0x100;
    options.size = 3000;
    // Saved before the event handler is set, so the writer's own progress is not collected with
    // the reader's.
    const std::string text = Save(&b, r.format);
    ASSERT_FALSE(text.empty());
    options.bufferAddress = 0;
    options.fromFileAddress = 0;
    options.size = 0x2000;
    std::vector<int> positions;
    shell.Clear();
    shell.onEvent = [&](const zx::ShellEvent& e) {
      if (e.kind == zx::ShellEvent::kWorkProgress && gWorkDialog != nullptr &&
          gWorkDialog->title == r.title)
        positions.push_back(gWorkDialog->position);
    };
    TBuffer in(0x2000, 16);
    const int result = Load(&in, r.format, text);
    // Removed at once: the handler refers to `positions`, which dies with this pass, and a failing
    // ASSERT would leave the function earlier.
    shell.onEvent = nullptr;
    EXPECT_EQ(result, 1) << shell.LogText();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(zx::test::First(positions), 0);
    // The last position may fall short of the end, but not by more than the last percent.
    EXPECT_GE(zx::test::Last(positions), static_cast<int>(text.size() * 99 / 100));
    EXPECT_LE(zx::test::Last(positions), static_cast<int>(text.size()));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GE(positions.size(), r.steps) << "the dialog follows the stream";
  }
}

class WriterProgress : public FormatsTest {};

// What a save shows in its progress dialog, read from the dialog at each step of the bar: the
// title, the range (position units per percent x 100), the step, the last position and the
// percents, and whether the dialog was closed when the writer returned.
struct ShownProgress {
  std::string title;
  // Starts at -1 so that 0, meaning no buttons, can only come from a dialog that was shown.
  int withButtons = -1;
  float range = 0;
  int step = 0;
  int lastPosition = 0;
  std::vector<int> percents;
  bool closed = false;
};

// Every writer shows its own dialog over what it writes, advances it to the end and closes it:
// the text writers and the binary one, each with a Normal and with an Even buffer lane.
TEST_F(WriterProgress, EveryWriterShowsItsDialogToTheEndAndClosesIt) {
  const struct {
    uint16_t format;
    const char* title;
    int step;
  } writers[] = {
      {kFormatBinary, "Write buffer to a binary file", 16384},
      {kFormatHp64000, "Write buffer to a HP6400ABS file...", 250},
      {kFormatIntelHex, "Write buffer to a Intel HEX file...", 32},
      {kFormatMos, "Write buffer to a MOS Technology hex file...", 32},
      {kFormatMotorola, "Write buffer to a Motorola_S file...", 32},
      {kFormatTektronix, "Write buffer to a Tektronic hex file...", 32},
      {kFormatAsciiHex, "Write buffer to a ASCII HEX file...", 16},
  };
  TBuffer b(0x2000, 16);
  Ramp(&b, 0, 0x2000);
  options.bufferAddress = 0x100;
  options.size = 3000;
  for (const auto& w : writers) {
    for (const uint16_t lane : {kLaneNormal, kLaneEven}) {
      SCOPED_TRACE(std::string(w.title) + (lane == kLaneNormal ? ", Normal" : ", Even"));
      options.bufferLaneMode = lane;
      shell.Clear();
      ShownProgress shown;
      shell.onEvent = [&shown](const zx::ShellEvent& e) {
        if (e.kind != zx::ShellEvent::kWorkProgress || gWorkDialog == nullptr) return;
        // For 3000 bytes one percent is 30 units, which gives the range 3000 back.
        shown.range = gWorkDialog->unitsPerPercent * 100;
        shown.step = gWorkDialog->step;
        shown.lastPosition = gWorkDialog->position;
        shown.percents.push_back(e.value);
      };
      int result = 0;
      const std::string text = Save(&b, w.format, &result);
      // The handler holds a reference to `shown`, so it must go before an ASSERT can leave the
      // function.
      shell.onEvent = nullptr;
      ASSERT_EQ(result, 1);
      ASSERT_FALSE(text.empty());
      // Opening and closing are taken from the recorded events, because the dialog no longer
      // exists once the writer has returned.
      for (const zx::ShellEvent& e : shell.events) {
        if (e.kind == zx::ShellEvent::kWorkShown) {
          EXPECT_EQ(shown.title, "");  // one dialog only
          shown.title = e.text;
          shown.withButtons = e.value;
        }
        if (e.kind == zx::ShellEvent::kWorkClosed) shown.closed = e.text == w.title;
      }
      // The text writers count the bytes of the lane; the binary writer the buffer range.
      const int bytes = lane == kLaneNormal || w.format == kFormatBinary ? 3000 : 1500;
      EXPECT_EQ(shown.title, w.title);
      EXPECT_EQ(shown.withButtons, 0);
      EXPECT_FLOAT_EQ(shown.range, static_cast<float>(bytes));
      EXPECT_EQ(shown.step, w.step);
      // The last step counts only what is left: 94 steps of 32 would give 3008, and one binary
      // step alone 16384, but the position must stop at exactly 3000.
      EXPECT_EQ(shown.lastPosition, bytes);
      ASSERT_FALSE(shown.percents.empty());
      EXPECT_TRUE(std::is_sorted(shown.percents.begin(), shown.percents.end()));
      EXPECT_EQ(zx::test::Last(shown.percents), 100);
      EXPECT_TRUE(shown.closed);
      EXPECT_EQ(gWorkDialog, nullptr);
    }
  }
}

}  // namespace
