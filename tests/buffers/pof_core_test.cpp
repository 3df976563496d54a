/*
 * Tests how TPOFCoreCode parses a POF image into units, data blocks, texts and vector records, and
 * how the result is streamed as a template and checked. PofImage assembles the images packet by
 * packet, and Parse hands them to ParsePof as a stream. A parse returns 1 and sets valid, or
 * returns 0 and leaves its reason in problem. Later tests write a parsed object to a memory
 * stream, read it back and compare the units, then alter lengths to see the template or unit
 * refused.
 */
#include "buffers/pof_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/buffers_types.h"
#include "buffers/vector_table.h"
#include "streams/memory_stream.h"
#include "tests/buffers/pof_image.h"
#include "tests/support/test_support.h"

namespace {

using zx::test::PofImage;

class PofCoreTest : public zx::test::EngineTest {
 protected:
  PofCoreTest() { zx::RegisterBuffersTypes(); }

  // Parses the image placed after `lead` bytes of other data.
  int Parse(TPOFCoreCode* pof, const std::vector<uint8_t>& image, size_t lead = 0) {
    // The read position is set behind the lead bytes, so ParsePof has to start where the stream
    // stands and count its offsets from there, not from the beginning of the stream.
    std::string text(lead, '#');
    text.append(image.begin(), image.end());
    std::istringstream in(text);
    in.seekg(static_cast<std::streamoff>(lead));
    return pof->ParsePof(in);
  }

  static PofImage Sample() {
    // Eight packets, of which five are kept as units: tags 2, 7, 12, 7 and 8. The tag 1 text goes
    // only to texts, the security packet only sets a field, and tag 4 is skipped. The two rows
    // packets bring 4 + 3 = 7 data bytes.
    PofImage p;
    p.Text(1, "Made by a tool")
        .Text(2, "EPM7032")
        .Packet(4, {1, 2, 3})
        .Security(1)
        .Rows(0, 0, 2, 2, 0x0F, 0, {0x11, 0x22, 0x33, 0x44})
        .Packet(12, std::vector<uint8_t>(14, 0xAB))
        .Rows(2, 0, 1, 3, 0xFF, 0, {5, 6, 7})
        .Terminator(0xBEEF);
    return p;
  }
};

TEST_F(PofCoreTest, ParseKeepsUnitsDataBlocksTextsAndSecurity) {
  TPOFCoreCode pof;
  ASSERT_EQ(Parse(&pof, Sample().Bytes(), 5), 1) << pof.problem;
  EXPECT_EQ(pof.valid, 1u);
  EXPECT_EQ(pof.addressing, kPofAddressRows);
  EXPECT_EQ(pof.security, 1u);
  EXPECT_EQ(pof.dataLength, 7u);
  ASSERT_EQ(pof.UnitCount(), 5);
  const uint16_t tags[] = {2, 7, 12, 7, 8};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(pof.units->Item(i)->Tag(), tags[i]);
  EXPECT_EQ(pof.units->Item(0)->storedLength, 8);  // "EPM7032" and its zero
  EXPECT_STREQ(reinterpret_cast<const char*>(pof.units->Item(0)->stored), "EPM7032");
  // A rows unit keeps the 12 head bytes of its packet and not the data behind them, which is
  // recorded as an offset and length in dataItems.
  EXPECT_EQ(pof.units->Item(1)->storedLength, 12);
  EXPECT_EQ(pof.units->Item(1)->StoredWord(8), 0x0F);
  EXPECT_EQ(pof.units->Item(2)->storedLength, 14);
  const TPOFUnit& end = *pof.units->Item(4);
  EXPECT_EQ(end.Length(), 2u);
  EXPECT_EQ(end.StoredWord(0), 0);  // the check value is not kept

  ASSERT_EQ(pof.dataItems->count, 2);
  // Offsets from the start of the image: header 12, texts 6+15 and 6+8, skipped 6+3,
  // security 6+2, then the first rows packet's head (6) and its 12 head bytes.
  const uint32_t first = 12 + 21 + 14 + 9 + 8 + 6 + 12;
  // The sum is 82, and the 5 lead bytes are not part of it. The second block follows after 4 data
  // bytes, the tag 12 packet of 6 + 14 and another head of 6 + 12, at 82 + 42 = 124.
  EXPECT_EQ(pof.dataItems->Item(0)->offset, first);
  EXPECT_EQ(pof.dataItems->Item(0)->length, 4u);
  EXPECT_EQ(pof.dataItems->Item(0)->mask, 0x0F);
  EXPECT_EQ(pof.dataItems->Item(1)->offset, first + 4 + 6 + 14 + 6 + 12);
  EXPECT_EQ(pof.dataItems->Item(1)->mask, 0xFF);
  ASSERT_EQ(pof.texts->count, 2);
  EXPECT_STREQ(pof.texts->Item(0), "Made by a tool");
  EXPECT_STREQ(pof.texts->Item(1), "EPM7032");
  EXPECT_TRUE(pof.CheckTemplate(nullptr));
}

TEST_F(PofCoreTest, VectorPacketsFillTheAttachedTable) {
  TBuffer data(0, 16);
  TVectorTable table(20, &data);
  // This record of 20 characters has to be gone after the parse, which also changes the record
  // size to 4. The second packet's XXXX goes to position 0 and pushes the first packet's two
  // records down.
  table.Append("ABCDEFGHIJKLMNOPQRST");
  PofImage p;
  p.Vectors({"01HL", "10LH"});
  p.Packet(10, {2, 0, 0, 0, 'a', 'b', 'c'});  // 3 bytes for 2 records: skipped
  p.Vectors({"XXXX"});
  TPOFCoreCode pof;
  pof.vectors = &table;
  ASSERT_EQ(Parse(&pof, p.Bytes()), 1) << pof.problem;
  EXPECT_EQ(table.recordSize, 4);
  ASSERT_EQ(table.count, 3);
  char out[8];
  const char* want[] = {"XXXX", "01HL", "10LH"};  // record j of a packet goes to position j
  for (int i = 0; i < 3; ++i) {
    table.Get(i, out);
    EXPECT_STREQ(out, want[i]);
  }
  // Without a table the packets are passed over.
  TPOFCoreCode plain;
  EXPECT_EQ(Parse(&plain, p.Bytes()), 1);
  // The table is emptied by every parse, also one without vectors.
  pof.vectors = &table;
  PofImage none;
  none.Terminator();
  ASSERT_EQ(Parse(&pof, none.Bytes()), 1);
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(table.recordSize, 4);
}

TEST_F(PofCoreTest, UnusableImagesAreInvalidWithTheReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    const char* reason;
  };
  auto one = [](uint16_t tag, const std::vector<uint8_t>& bytes) {
    return PofImage().Packet(tag, bytes).Bytes();
  };
  PofImage beyond;
  // The 6 payload bytes are as long as a second packet head, so a claimed count of 2 still fits
  // the size of the file. The refusal then comes when the second head is read, unlike the count of
  // 40 below.
  beyond.Packet(4, std::vector<uint8_t>(6, 0));
  const Case cases[] = {
      {"tag 0", one(0, {}), "unknown tag 0"},
      {"tag 11", one(11, {}), "unknown tag 11"},
      {"tag 13", one(13, {}), "unknown tag 13"},
      {"tag 15", one(15, {}), "unknown tag 15"},
      {"tag 18", one(18, {}), "unknown tag 18"},
      {"rows and linear data", PofImage().Rows(0, 0, 1, 1, 0xFF, 0, {1}).Linear(17, {2}).Bytes(),
       "mixes the addressing"},
      {"linear and a row head",
       PofImage().Linear(6, {1}).Packet(12, std::vector<uint8_t>(14, 0)).Bytes(),
       "mixes the addressing"},
      {"text longer than the scratch area", PofImage().Text(1, std::string(600, 'a')).Bytes(),
       "longer than 513"},
      {"terminator longer than the scratch area", one(8, std::vector<uint8_t>(514, 0)),
       "longer than 513"},
      {"vector packet without vectors", one(10, {0, 0, 0, 0}), "holds no vectors"},
      {"vector records longer than the scratch area",
       PofImage().Vectors({std::string(600, '0')}).Bytes(), "more than 513"},
      {"vector records without pins", one(10, {2, 0, 0, 0, 0, 0}), "without pins"},
      {"vector packets of two lengths", PofImage().Vectors({"01"}).Vectors({"011"}).Bytes(),
       "another length"},
      {"packet count beyond the file", PofImage().Terminator().Bytes(40), "more than the file"},
      {"packet head beyond the end", beyond.Bytes(2), "beyond the end"},
      {"data packet cut short",
       PofImage().PacketWithLength(7, 100, std::vector<uint8_t>(20, 0)).Bytes(), "cut short"},
      {"data packet shorter than its head", one(17, std::vector<uint8_t>(8, 0)),
       "shorter than its head"},
      {"row head shorter than 14 bytes", one(12, std::vector<uint8_t>(10, 0)),
       "shorter than its head"},
      {"header cut short", std::vector<uint8_t>{'P', 'O', 'F', 0, 0, 0}, "shorter than its header"},
  };
  // The vector cases need an attached table, because without one the vector packets are passed
  // over and their reasons would not appear.
  TBuffer data(0, 16);
  TVectorTable table(8, &data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPOFCoreCode pof;
    pof.vectors = &table;
    EXPECT_EQ(Parse(&pof, c.image), 0);
    EXPECT_EQ(pof.valid, 0u);
    EXPECT_NE(pof.problem.find(c.reason), std::string::npos) << pof.problem;
  }
}

TEST_F(PofCoreTest, MagicAndCountsAtOrBelowZero) {
  TPOFCoreCode pof;
  // The magic is not compared: with XYZ in its place the image still parses to its five units.
  EXPECT_EQ(Parse(&pof, Sample().Bytes(-1, "XYZ")), 1);
  EXPECT_EQ(pof.UnitCount(), 5);
  std::vector<uint8_t> negative = Sample().Bytes();
  // Bytes 8 to 11 of the header hold the packet count, read as a signed number. The image counts
  // as valid but empty, and the five units of the previous parse are gone.
  negative[8] = negative[9] = negative[10] = negative[11] = 0xFF;  // -1: no packets
  EXPECT_EQ(Parse(&pof, negative), 1);
  EXPECT_EQ(pof.UnitCount(), 0);
}

TEST_F(PofCoreTest, TemplateStreamsAndIsChecked) {
  TPOFCoreCode parse;
  ASSERT_EQ(Parse(&parse, Sample().Bytes()), 1);
  zx::MemoryStream stream;
  stream.WritePointer(&parse);
  stream.Seek(0);
  std::unique_ptr<TPOFCoreCode> back(stream.ReadOwned<TPOFCoreCode>());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->valid, 1u);
  EXPECT_EQ(back->dataLength, 7u);
  EXPECT_EQ(back->addressing, kPofAddressRows);
  // Data items and texts are not part of the stored template, so they are null after reading,
  // while the units come back byte for byte.
  EXPECT_EQ(back->dataItems, nullptr);
  EXPECT_EQ(back->texts, nullptr);
  ASSERT_EQ(back->UnitCount(), parse.UnitCount());
  for (int i = 0; i < parse.UnitCount(); ++i) {
    const TPOFUnit& a = *parse.units->Item(i);
    const TPOFUnit& b = *back->units->Item(i);
    EXPECT_EQ(std::vector<uint8_t>(a.head, a.head + 6), std::vector<uint8_t>(b.head, b.head + 6));
    EXPECT_EQ(std::vector<uint8_t>(a.stored, a.stored + a.storedLength),
              std::vector<uint8_t>(b.stored, b.stored + b.storedLength));
  }

  // A template whose data length disagrees with its units is refused.
  parse.dataLength = 8;
  zx::MemoryStream wrong;
  wrong.WritePointer(&parse);
  wrong.Seek(0);
  EXPECT_EQ(wrong.ReadOwned<TPOFCoreCode>(), nullptr);
  EXPECT_TRUE(wrong.Fail());
  EXPECT_TRUE(shell.Logged("POF template refused: the data length 8"));

  // Units that would make an export write more than they keep are refused.
  parse.dataLength = 7;
  EXPECT_TRUE(parse.CheckTemplate(nullptr));
  // The unit claims 100000 bytes but stores 4. The list already holds units 0 to 4, so the reason
  // names it unit 5, and FreeAt takes it out by that index.
  parse.units->Insert(new TPOFUnit(kPofTagDeviceName, 100000, nullptr, 4));
  std::string why;
  EXPECT_FALSE(parse.CheckTemplate(&why));
  EXPECT_EQ(why, "unit 5 (tag 2) is longer than 32767 bytes");
  parse.units->FreeAt(5);
}

TEST_F(PofCoreTest, UnitStoredLengthIsChecked) {
  TPOFUnit unit(2, 3, reinterpret_cast<const uint8_t*>("ab"), 3);
  zx::MemoryStream out;
  unit.Write(out);
  std::vector<uint8_t> bytes = out.Bytes();
  // The stored form is the 6-byte head, a 16-bit stored length and the stored bytes, here "ab"
  // with its zero. The length therefore sits in bytes 6 and 7, low byte first.
  ASSERT_EQ(bytes.size(), 6u + 2 + 3);
  {
    zx::MemoryStream in(bytes);
    TPOFUnit back;
    EXPECT_NE(back.Read(in), nullptr);
    EXPECT_EQ(back.storedLength, 3);
  }
  // Each claim exceeds the 3 bytes that follow: 4 by just one, the other two by far and with the
  // top bit set. Read has to return null and mark the stream as failed.
  for (uint16_t claimed : {uint16_t{0x8000}, uint16_t{0xFFFF}, uint16_t{4}}) {
    bytes[6] = static_cast<uint8_t>(claimed);
    bytes[7] = static_cast<uint8_t>(claimed >> 8);
    zx::MemoryStream in(bytes);
    TPOFUnit back;
    EXPECT_EQ(back.Read(in), nullptr) << claimed;
    EXPECT_TRUE(in.Fail());
  }
}

TEST_F(PofCoreTest, LoadPofFromAFile) {
  const std::string path = dataDir.File("sample.pof");
  zx::test::WriteFileBytes(path, Sample().Bytes());
  TPOFCoreCode pof(path.c_str());
  EXPECT_EQ(pof.valid, 1u);
  EXPECT_EQ(pof.dataLength, 7u);
  // The constructor loads the file itself, so a file that does not exist shows only in valid being
  // 0.
  TPOFCoreCode missing(dataDir.File("none.pof").c_str());
  EXPECT_EQ(missing.valid, 0u);
}

}  // namespace
