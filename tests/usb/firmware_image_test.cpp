// The controller firmware image: every record is read within the file and checked against
// the controller's memory before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/guarded_bytes.h"
#include "tests/support/test_support.h"
#include "tools/placeholder_blobs.h"
#include "usb/usb_firmware.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds one record as it lies in the file: length and address low byte first, then the type, then
// the data. The fill goes into the whole data area whatever the length says, and no value is
// checked, so the same helper makes damaged records. Record(3, 0x0010, 0, 0x11) begins 03 00 10 00
// 00 and is filled with 11, of which only three bytes count.
Bytes Record(uint16_t length, uint16_t address, uint8_t type, uint8_t fill = 0x5A) {
  Bytes r(kFirmwareRecordSize, 0);
  r[0] = static_cast<uint8_t>(length);
  r[1] = static_cast<uint8_t>(length >> 8);
  r[2] = static_cast<uint8_t>(address);
  r[3] = static_cast<uint8_t>(address >> 8);
  r[4] = type;
  for (int i = 0; i < kFirmwareRecordData; ++i)
    r[5 + i] = fill;
  return r;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The controller's memory as the image fills it: each record's bytes at its address, the
// bytes no record writes 0 and unmarked.
TEST(FirmwareImage, TheMemoryImageHoldsEachRecordAtItsAddress) {
  // The second record ends exactly at the top of memory: 0x3FF0 + 16 = 0x4000.
  const Bytes bytes =
      Join({Record(3, 0x0010, 0, 0x11), Record(16, 0x3FF0, 0, 0x22), Record(0, 0, 1)});
  UsbFirmwareImage image;
  std::string error;
  ASSERT_TRUE(ParseFirmwareImage(bytes.data(), bytes.size(), &image, &error)) << error;
  const Bytes memory = image.Memory();
  const Bytes mask = image.WrittenMask();
  ASSERT_EQ(memory.size(), kFirmwareMemorySize);
  ASSERT_EQ(mask.size(), kFirmwareMemorySize);
  Bytes expected(kFirmwareMemorySize, 0);
  Bytes expectedMask(kFirmwareMemorySize, 0);
  for (uint32_t a = 0x0010; a < 0x0013; ++a) {
    expected[a] = 0x11;
    expectedMask[a] = 1;
  }
  for (uint32_t a = 0x3FF0; a < 0x4000; ++a) {
    expected[a] = 0x22;
    expectedMask[a] = 1;
  }
  EXPECT_EQ(memory, expected);
  EXPECT_EQ(mask, expectedMask);
  // 3 + 16 bytes; the end record adds none, and the fill beyond the first record's length is not
  // counted.
  EXPECT_EQ(image.DataBytes(), 19u);
}

TEST(FirmwareImage, ThePlaceholderReadsBackAndSaysWhatItIs) {
  const Bytes bytes = tools::MakeUsbFirmwarePlaceholder();
  UsbFirmwareImage image;
  std::string error;
  ASSERT_TRUE(ParseFirmwareImage(bytes.data(), bytes.size(), &image, &error)) << error;
  EXPECT_TRUE(image.placeholder);
  EXPECT_EQ(image.DataBytes(), 4813u);
  // The parsed list leaves out the end record, hence the one added here.
  EXPECT_EQ(bytes.size(), (image.records.size() + 1) * kFirmwareRecordSize);
  // Starts at the most a record can hold, so the loop can only lower it.
  size_t shortest = 16;
  for (const UsbFirmwareRecord& r : image.records)
    shortest = std::min(shortest, r.data.size());
  EXPECT_EQ(shortest, 1u);
  // The serializer has to add the end record itself and give unused bytes the same values, or the
  // comparison of whole files fails.
  EXPECT_EQ(SerializeFirmwareImage(image.records), bytes);
}

TEST(FirmwareImage, DamagedImagesAreRefusedWithTheRecordAndTheReason) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // Closes most of the damaged images, so that the fault under test is what gets reported and not
  // a missing end.
  const Bytes end = Record(0, 0, 1);
  // Records count from 1, and a missing one is named by the number it would have had: one good
  // record without an end gives "record 2". The address 0x3FF1 with 16 bytes ends at 0x4001, one
  // byte too far.
  const Case cases[] = {
      {"empty file", {}, "record 1: the file ends without an end record"},
      {"no end record", Record(4, 0, 0), "record 2: the file ends without an end record"},
      {"cut record", Join({Record(4, 0, 0), Bytes(10, 0)}), "record 2: the record is cut off"},
      {"length 17", Join({Record(17, 0, 0), end}), "record 1: data length 17 above 16"},
      {"length 0xFFFF", Join({Record(0xFFFF, 0, 0), end}), "record 1: data length 65535"},
      {"past the memory", Join({Record(16, 0x3FF1, 0), end}), "record 1: address and length past"},
      {"at the CPU register", Join({Record(1, 0xE600, 0), end}), "record 1: address and length"},
      {"end record with type 0", Join({Record(4, 0, 0), Record(0, 0, 0)}),
       "record 2: an empty record that is not the end record"},
      {"data with type 1", Join({Record(4, 0, 1), end}), "record 1: record type 1 with data"},
      {"only an end record", end, "record 1: an image without data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbFirmwareImage image;
    // A marker record: a failed parse must leave the caller's image as it was.
    image.records.push_back({1, {1}});
    std::string error;
    // Read from bytes that end where readable memory ends: nothing past them is read.
    const test::GuardedBytes input(c.bytes);
    ASSERT_NE(input.data(), nullptr);
    EXPECT_FALSE(ParseFirmwareImage(input.data(), input.size(), &image, &error));
    // Searching backwards from position 0 can match only at the start, so the table may hold just
    // the beginning of a message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(image.records.size(), 1u);  // untouched
  }
  // The last byte of memory is allowed; data after the end record is not read.
  const Bytes edge = Join({Record(16, 0x3FF0, 0), end, Bytes(5, 0xEE)});
  UsbFirmwareImage image;
  std::string error;
  ASSERT_TRUE(ParseFirmwareImage(edge.data(), edge.size(), &image, &error)) << error;
  EXPECT_FALSE(image.placeholder);
}

TEST(FirmwareImage, LoadingNamesTheFile) {
  test::TempDir dir;
  UsbFirmwareImage image;
  std::string error;
  EXPECT_FALSE(LoadFirmwareImage(dir.File("none.bin"), &image, &error));
  EXPECT_NE(error.find("none.bin"), std::string::npos);
  // One whole record and no end: the parser's own message must follow the file name.
  test::WriteFileBytes(dir.File("cut.bin"), Record(3, 0, 0));
  EXPECT_FALSE(LoadFirmwareImage(dir.File("cut.bin"), &image, &error));
  EXPECT_NE(error.find("cut.bin\" is damaged: record 2"), std::string::npos) << error;
}

// A file holds at most 4096 records, the end record included: the largest loads whole, one
// record more is refused for its count, not read as cut off.
TEST(FirmwareImage, TheLargestImageLoadsFromItsFile) {
  test::TempDir dir;
  for (const size_t dataRecords : {size_t{4095}, size_t{4096}}) {
    SCOPED_TRACE(dataRecords);
    Bytes file;
    for (size_t i = 0; i < dataRecords; ++i) {
      // The last address is 4095 * 4 = 0x3FFC, so every record fits in memory and only the count
      // can be at fault.
      const Bytes r = Record(4, static_cast<uint16_t>(i * 4 % 0x4000), 0);
      file.insert(file.end(), r.begin(), r.end());
    }
    const Bytes end = Record(0, 0, 1);
    file.insert(file.end(), end.begin(), end.end());
    ASSERT_EQ(file.size(), (dataRecords + 1) * 22);
    test::WriteFileBytes(dir.File("big.bin"), file);
    UsbFirmwareImage image;
    std::string error;
    const bool loaded = LoadFirmwareImage(dir.File("big.bin"), &image, &error);
    if (dataRecords == 4095) {
      EXPECT_TRUE(loaded) << error;
      EXPECT_EQ(image.records.size(), 4095u);
    } else {
      EXPECT_FALSE(loaded);
      // Record 4097 is the end record here: 4096 data records already use up the limit.
      EXPECT_NE(error.find("record 4097: too many records"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace zx
