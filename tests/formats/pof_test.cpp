/*
 * Checks that FileIO reads and writes POF images correctly, measured against a device template
 * that is itself parsed from an image. Each test calls UseTemplate first, because it sets both the
 * template and a data buffer of the template's length. Import and Export then run a new FileIO
 * over that buffer, the vector table and the flags, so what an import leaves there is what the
 * next export writes. PacketTags walks exported bytes without the program's parser, and the
 * mismatch cases check that a refused file leaves this shared state as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/pof_core.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "tests/buffers/pof_image.h"
#include "tests/formats/formats_fixture.h"
#include "tests/support/list_parts.h"

namespace {

using zx::test::PofImage;

// The tags of the packets of an image, walked by their lengths; the walk must end exactly at
// the end of the image and meet as many packets as the header counts.
std::vector<uint16_t> PacketTags(const std::string& image) {
  std::vector<uint16_t> tags;
  // The cast through uint8_t matters where char is signed: 0xFF would otherwise widen to
  // 0xFFFFFFFF and spoil the ORed sums. A packet head cut off at the end makes at() throw instead
  // of reading outside the string.
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(image.at(i))); };
  const uint32_t count = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
  size_t at = 12;
  while (at < image.size()) {
    tags.push_back(static_cast<uint16_t>(byte(at) | byte(at + 1) << 8));
    const uint32_t length =
        byte(at + 2) | byte(at + 3) << 8 | byte(at + 4) << 16 | byte(at + 5) << 24;
    // Six bytes of tag and length, then the contents: a security packet of length 2 moves the walk
    // by 8. A length that overruns the image leaves `at` past its size, which the check below the
    // loop reports.
    at += 6 + length;
  }
  EXPECT_EQ(at, image.size());
  EXPECT_EQ(count, tags.size());
  return tags;
}

class Pof : public zx::test::FormatsTest {
 protected:
  // Being in the destructor, this also runs when a failed ASSERT has left the test body early.
  ~Pof() override { ResetBuffers(); }

  // Makes the device's template from an image (a parse kept as the template).
  void UseTemplate(const PofImage& image) {
    std::istringstream in(image.Text());
    pofTemplate = std::make_unique<TPOFCoreCode>(in);
    ASSERT_EQ(pofTemplate->valid, 1u) << pofTemplate->problem;
    // A new buffer replaces the one before, so earlier imported data is gone after each call. The
    // four and three data bytes of RowDevice() give 7 bytes here. The vectors and flags are left
    // alone.
    data = std::make_unique<TBuffer>(static_cast<int>(pofTemplate->dataLength), 16);
  }
  int Import(const std::string& image, size_t lead = 0) {
    FileIO io(&options, data.get(), &vectors, pofTemplate.get(), &flags);
    std::string text(lead, '#');
    // The lead bytes put the image at a stream offset other than 0. With a lead of 9 its first
    // byte is at offset 9, so a reader that counted from the start of the stream would fail.
    text += image;
    std::istringstream in(text);
    in.seekg(static_cast<std::streamoff>(lead));
    return io.ReadPof(in);
  }
  std::string Export(int* result = nullptr) {
    FileIO io(&options, data.get(), &vectors, pofTemplate.get(), &flags);
    std::ostringstream out;
    const int r = io.WritePof(out);
    if (result) *result = r;
    EXPECT_EQ(r, 1);
    return out.str();
  }
  std::vector<uint8_t> DataBytes() const { return Range(*data, 0, data->Size()); }

  // A device of two fuse-row packets with a row head between them.
  static PofImage RowDevice(std::vector<uint8_t> first = {0x11, 0x22, 0x33, 0x44},
                            uint16_t mask = 0xFF) {
    // Another size of `first` makes a device that does not match: six bytes give 6 + 3 = 9 data
    // bytes instead of 7.
    PofImage p;
    p.Text(2, "EPM7032")
        .Rows(0, 0, 2, 2, mask, 0, first)
        .Packet(12, std::vector<uint8_t>(14, 0xAB))
        .Rows(2, 0, 1, 3, 0xFF, 0, {5, 6, 7})
        .Terminator();
    return p;
  }

  std::unique_ptr<TPOFCoreCode> pofTemplate;
  std::unique_ptr<TBuffer> data;
  // Must stay declared before `vectors`, which takes its address; members are constructed in the
  // order of declaration.
  TBuffer vectorData{0, 16};
  TVectorTable vectors{20, &vectorData};
  uint32_t flags = 0;
};

TEST_F(Pof, ExportOfAnImportedFileIsTheSameFile) {
  PofImage linear;
  linear.Text(2, "XC9536").Linear(6, {1, 0, 1, 1}).Linear(17, {9, 8, 7}).Terminator();
  for (const PofImage& image : {RowDevice(), linear}) {
    UseTemplate(image);
    // From the middle of a stream, as in a project file.
    ASSERT_EQ(Import(image.Text(), 9), 1);
    const std::string out = Export();
    EXPECT_EQ(out, image.Text());
    PacketTags(out);
  }
  // The linear image came last in the loop, so these are its packets 6 and 17 joined: four bytes
  // at offset 0, three at offset 4.
  EXPECT_EQ(DataBytes(), (std::vector<uint8_t>{1, 0, 1, 1, 9, 8, 7}));
}

TEST_F(Pof, ImportCopiesMaskedDataTextsAndSecurity) {
  UseTemplate(RowDevice());
  PofImage file;
  file.Text(1, "Compiled today")
      .Text(2, "EPM7032")
      .Text(3, "Second note")
      .Security(0x0001)
      .Rows(0, 0, 2, 2, 0x0F, 0, {0x1A, 0x2B, 0x3C, 0x4D})
      .Packet(12, std::vector<uint8_t>(14, 0))
      .Rows(2, 0, 1, 3, 0xFF, 0, {5, 6, 7})
      .Terminator(0x1234);
  ASSERT_EQ(Import(file.Text()), 1);
  // The mask is the file's 0x0F, not the template's 0xFF: 0x1A & 0x0F = 0x0A, and the bits outside
  // the mask arrive as 0.
  EXPECT_EQ(DataBytes(), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 5, 6, 7}));
  EXPECT_EQ(shell.LogLines(kMsgInfo),
            (std::vector<std::string>{"Compiled today", "EPM7032", "Second note", "Security ON"}));
  EXPECT_EQ(flags & LOGOPT_SECURE, LOGOPT_SECURE);
  // Texts 1 and 3 are not exported; the template's device name and a zero check value are.
  flags = 0;
  const std::string out = Export();
  // The order comes from the template. The imported file had a security packet 5, but flags was
  // set back to 0, so none is written.
  EXPECT_EQ(PacketTags(out), (std::vector<uint16_t>{2, 7, 12, 7, 8}));
  EXPECT_EQ(out.find("Compiled today"), std::string::npos);
  EXPECT_EQ(zx::test::Tail(out, 2), std::string(2, '\0'));
}

TEST_F(Pof, SecurityAndVectorsGoBeforeTheTerminator) {
  UseTemplate(RowDevice());
  ASSERT_EQ(Import(RowDevice().Text()), 1);
  EXPECT_TRUE(shell.Logged("Security OFF"));
  flags = LOGOPT_SECURE;
  std::string out = Export();
  EXPECT_EQ(PacketTags(out), (std::vector<uint16_t>{2, 7, 12, 7, 5, 8}));
  // Tag 5, length 2, value 1, each little-endian. The explicit size 8 is needed because the
  // literal holds zero bytes and would otherwise end after the first character.
  EXPECT_NE(out.find(std::string("\x05\x00\x02\x00\x00\x00\x01\x00", 8)), std::string::npos);

  vectors.Reset(4);
  vectors.Append("01HL");
  vectors.Append("10LH");
  vectors.Append("XXZZ");
  out = Export();
  EXPECT_EQ(PacketTags(out), (std::vector<uint16_t>{2, 7, 12, 7, 10, 5, 8}));
  // Length 0x13 is 19: four bytes for the count 3, then three records of four characters and a
  // zero, 4 + 3 * 5.
  const std::string vectorPacket =
      std::string("\x0A\x00\x13\x00\x00\x00\x03\x00\x00\x00", 10) + std::string(
                                                                        "01HL\0"
                                                                        "10LH\0"
                                                                        "XXZZ\0",
                                                                        15);
  EXPECT_NE(out.find(vectorPacket), std::string::npos);

  // Importing it restores the security option, the record length and the vectors.
  flags = 0;
  // A record length other than 4, so that the 4 expected below can come only from the file.
  vectors.Reset(16);
  shell.Clear();
  ASSERT_EQ(Import(out), 1);
  EXPECT_EQ(flags, LOGOPT_SECURE);
  EXPECT_TRUE(shell.Logged("Security ON"));
  EXPECT_EQ(vectors.recordSize, 4);
  ASSERT_EQ(vectors.count, 3);
  char record[8];
  vectors.Get(2, record);
  EXPECT_STREQ(record, "XXZZ");
}

TEST_F(Pof, HeaderCountsExactlyThePacketsWritten) {
  // A template without a terminator: the security packet goes last.
  PofImage noEnd;
  noEnd.Text(2, "DEV").Linear(17, {1, 2});
  UseTemplate(noEnd);
  flags = LOGOPT_SECURE;
  vectors.Reset(2);
  vectors.Append("HL");
  // Four packets go out where the template has two, so a count copied from the template would fail
  // in PacketTags. The vectors stand before the linear data here, while in the row device they
  // follow the rows.
  EXPECT_EQ(PacketTags(Export()), (std::vector<uint16_t>{2, 10, 17, 5}));

  // A template of texts, a device name and a terminator: length 0, kind 0.
  PofImage bare;
  bare.Text(2, "NOTHING").Terminator();
  UseTemplate(bare);
  EXPECT_EQ(pofTemplate->dataLength, 0u);
  EXPECT_EQ(pofTemplate->addressing, kPofAddressNone);
  PofImage file = bare;
  file.Text(1, "note");
  EXPECT_EQ(Import(file.Text()), 1);
  // The table still held "HL" from the first half, since UseTemplate does not touch it. A
  // successful import without a vector packet therefore empties it.
  EXPECT_EQ(vectors.count, 0);  // the file brings none
}

TEST_F(Pof, AFileThatDoesNotMatchChangesNothing) {
  struct Case {
    const char* what;
    std::string image;
    const char* reason;  // logged before the not-matched line, or null
  };
  PofImage longer = RowDevice({1, 2, 3, 4, 5, 6});
  PofImage linear;
  // Same device name and same 7 data bytes as the template, which leaves the addressing kind as
  // the difference.
  linear.Text(2, "EPM7032").Linear(17, {1, 2, 3, 4, 5, 6, 7}).Terminator();
  PofImage mixed;
  mixed.Rows(0, 0, 2, 2, 0xFF, 0, {1, 2, 3, 4}).Linear(17, {5, 6, 7});
  PofImage cut = RowDevice();
  std::string truncated = cut.Text();
  // The terminator takes 6 + 2 = 8 bytes, so removing 12 also cuts into the row packet before it.
  truncated.resize(truncated.size() - 12);
  PofImage zeroVectors = RowDevice();
  zeroVectors.Packet(10, {0, 0, 0, 0});
  const Case cases[] = {
      {"another data length", longer.Text(), nullptr},
      {"another addressing kind", linear.Text(), nullptr},
      {"rows mixed with linear data", mixed.Text(), "mixes the addressing kinds"},
      {"data cut short by the end of the file", truncated, "cut short"},
      {"a vector packet without vectors", zeroVectors.Text(), "holds no vectors"},
  };
  UseTemplate(RowDevice());
  SetOptionsFileName(&options, "/data/other.pof");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // State is set again for each case. 0x5A occurs in none of the data bytes of the images, so a
    // single byte copied before the refusal would show.
    Fill(data.get(), 0x5A);
    vectors.Reset(3);
    vectors.Append("ABC");
    flags = LOGOPT_SECURE;
    shell.Clear();
    EXPECT_EQ(Import(c.image), 0);
    EXPECT_TRUE(
        shell.Logged("The file \" /data/other.pof \" is not matched with current device !"));
    if (c.reason) {
      EXPECT_TRUE(shell.Logged(c.reason)) << shell.LogText();
    }
    EXPECT_EQ(DataBytes(), std::vector<uint8_t>(7, 0x5A));
    EXPECT_EQ(vectors.count, 1);
    EXPECT_EQ(vectors.recordSize, 3);
    EXPECT_EQ(flags, LOGOPT_SECURE);
  }
}

TEST_F(Pof, LoadAndSaveThroughTheFileDialogs) {
  UseTemplate(RowDevice());
  const std::string path = files.File("device.pof");
  PofImage file = RowDevice({7, 7, 7, 7});
  zx::test::WriteFileBytes(path, file.Bytes());
  dialogs.openAnswers.push_back(path);
  FileIO load(&options, data.get(), &vectors, pofTemplate.get(), &flags);
  ASSERT_EQ(load.Read(0), 1);
  EXPECT_EQ(dialogs.shown.size(), 1u);
  EXPECT_TRUE(shell.Logged("Reading file : " + path + " ..."));
  EXPECT_TRUE(shell.Logged("Read file complete !"));
  EXPECT_EQ(DataBytes(), (std::vector<uint8_t>{7, 7, 7, 7, 5, 6, 7}));

  // Makes the saved file differ from the loaded one, so the 0x42 read back later proves that the
  // saved file was read.
  data->SetByte(0, 0x42);
  const std::string saved = files.File("saved.pof");
  dialogs.saveAnswers.push_back(saved);
  FileIO save(&options, data.get(), &vectors, pofTemplate.get(), &flags);
  ASSERT_EQ(save.Write(), 1);
  EXPECT_TRUE(shell.Logged("Write file complete !"));
  const std::vector<uint8_t> bytes = zx::test::ReadFileBytes(saved);
  EXPECT_EQ(PacketTags(std::string(bytes.begin(), bytes.end())),
            (std::vector<uint16_t>{2, 7, 12, 7, 8}));

  // A recent-file entry reads into gMainBuffer without a dialog.
  gMainBuffer = new TBuffer(7, 16);
  RecentFileIn recent(saved.c_str(), &options, &vectors, pofTemplate.get(), &flags);
  ASSERT_EQ(recent.Read(0), 1);
  EXPECT_EQ(Range(*gMainBuffer, 0, 7), (std::vector<uint8_t>{0x42, 7, 7, 7, 5, 6, 7}));
  // Still the one open and the one save dialog; the recent-file read added none.
  EXPECT_EQ(dialogs.shown.size(), 2u);

  // A file of another device: reported, the buffer kept.
  zx::test::WriteFileBytes(path, RowDevice({1, 2}).Bytes());
  RecentFileIn other(path.c_str(), &options, &vectors, pofTemplate.get(), &flags);
  // This file has 2 + 3 = 5 data bytes against the template's 7. Byte 0 must stay 0x42 and not
  // become the file's 1.
  EXPECT_EQ(other.Read(0), 0);
  EXPECT_TRUE(shell.Logged("File read incomplete !"));
  EXPECT_EQ(Range(*gMainBuffer, 0, 1), std::vector<uint8_t>{0x42});
}

}  // namespace
