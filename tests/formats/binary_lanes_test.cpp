// The raw binary reader and writer through the lane modes, the clear and the conversion-image
// dump that the text readers start from.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "formats/file_io.h"
#include "tests/formats/formats_fixture.h"
#include "tests/support/list_parts.h"

namespace {

using zx::test::FormatsTest;

std::string FileOf(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s.push_back(static_cast<char>(0xA0 + i));
  return s;
}

class BinaryLanes : public FormatsTest {};

// Every pair of lane modes over odd and even file sizes: element k of the file lane lands on
// element k of the buffer lane, no element lies outside the size limit, and every other byte
// keeps its value.
TEST_F(BinaryLanes, EveryLanePairOverOddAndEvenSizes) {
  for (int n = 1; n <= 9; ++n) {
    for (uint16_t fm = 0; fm < 7; ++fm) {
      for (uint16_t bm = 0; bm < 7; ++bm) {
        for (const uint32_t limit : {0xFFFFFFFFu, 3u}) {
          TBuffer b(0x20, 1);
          Fill(&b, 0xEE);
          options.fileLaneMode = fm;
          options.bufferLaneMode = bm;
          options.bufferAddress = 0x10;
          options.size = limit;
          const std::string file = FileOf(n);
          ASSERT_EQ(Load(&b, kFormatBinary, file), 1);
          const int fs = LaneStride(fm), fo = LaneOffset(fm), bs = LaneStride(bm),
                    bo = LaneOffset(bm);
          std::vector<uint8_t> want(0x40, 0xEE);
          int elements = 0;
          for (int k = 0; k * fs + fo < n && static_cast<uint32_t>(k * bs + bo) < limit;
               ++k, ++elements)
            want[static_cast<size_t>(0x10 + k * bs + bo)] =
                static_cast<uint8_t>(file[static_cast<size_t>(k * fs + fo)]);
          const int span = elements ? (elements - 1) * bs + bo + 1 : 0;
          // The bytes it placed data in: from the buffer address to the last element's byte.
          const std::pair<uint64_t, uint64_t> placed{elements ? 0x10 : 0,
                                                     elements ? 0x10 + span : 0};
          EXPECT_EQ(loaded, placed) << n << " " << fm << " " << bm << " " << limit;
          const int size = std::max(0x20, 0x10 + span);
          ASSERT_EQ(b.Size(), size) << n << " " << fm << " " << bm << " " << limit;
          want.resize(static_cast<size_t>(size), 0xFF);
          for (int a = 0x20; a < size; ++a)
            if (want[static_cast<size_t>(a)] == 0xEE) want[static_cast<size_t>(a)] = 0xFF;
          EXPECT_EQ(Range(b, 0, size), want) << n << " " << fm << " " << bm << " " << limit;
        }
      }
    }
  }
}

TEST_F(BinaryLanes, FixedExamples) {
  TBuffer b(0x20, 1);
  options.fileLaneMode = kLaneEven;
  options.bufferAddress = 0x10;
  ASSERT_EQ(Load(&b, kFormatBinary, "\x01\x02\x03\x04\x05"), 1);
  EXPECT_EQ(Range(b, 0x10, 4), (std::vector<uint8_t>{1, 3, 5, 0xFF}));
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "Read completed,3 (3) bytes read !");

  TBuffer c(0x20, 1);
  options.fileLaneMode = kLane2Of4;
  options.bufferAddress = 0;
  ASSERT_EQ(Load(&c, kFormatBinary, "\x01\x02\x03\x04\x05\x06"), 1);
  EXPECT_EQ(Range(c, 0, 3), (std::vector<uint8_t>{2, 6, 0xFF}));

  TBuffer d(0x20, 1);
  Fill(&d, 0);
  options.fileLaneMode = kLaneNormal;
  options.bufferLaneMode = kLaneOdd;
  ASSERT_EQ(Load(&d, kFormatBinary, "\x07\x08"), 1);
  EXPECT_EQ(Range(d, 0, 5), (std::vector<uint8_t>{0, 7, 0, 8, 0}));

  options.size = 0;
  ASSERT_EQ(Load(&d, kFormatBinary, "\x07\x08"), 1);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "Read completed,0 (0) bytes read !");
}

TEST_F(BinaryLanes, FromFileAddressBeyondTheFileFails) {
  TBuffer b(0x20, 1);
  options.fromFileAddress = 6;
  EXPECT_EQ(Load(&b, kFormatBinary, "\x01\x02\x03\x04\x05"), 0);
  EXPECT_EQ(zx::test::Last(shell.Boxes()),
            "The file address must be less the file size (5(D),5(H)) !");
  EXPECT_EQ(b.GetByte(0), 0xFF);
  options.fromFileAddress = 3;
  EXPECT_EQ(Load(&b, kFormatBinary, "\x01\x02\x03\x04\x05"), 1);
  EXPECT_EQ(Range(b, 0, 3), (std::vector<uint8_t>{4, 5, 0xFF}));
}

TEST_F(BinaryLanes, WriterPutsOnlyTheLane) {
  for (int n = 1; n <= 9; ++n) {
    for (uint16_t bm = 0; bm < 7; ++bm) {
      TBuffer b(0x40, 1);
      Ramp(&b, 0, 0x40);
      options.bufferLaneMode = bm;
      options.bufferAddress = 0x21;
      options.size = static_cast<uint32_t>(n);
      int result = 0;
      const std::string out = Save(&b, kFormatBinary, &result);
      ASSERT_EQ(result, 1);
      std::string want;
      for (int i = LaneOffset(bm); i < n; i += LaneStride(bm))
        want.push_back(static_cast<char>(b.GetByte(0x21 + i)));
      EXPECT_EQ(out, want) << n << " " << bm;
    }
  }
  TBuffer b(0x10, 1);
  options.bufferAddress = 0x0C;
  options.size = 100;  // cut at the buffer's end
  options.bufferLaneMode = kLaneNormal;
  EXPECT_EQ(Save(&b, kFormatBinary).size(), 4u);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "Write completed,4 (4) bytes written !");
}

TEST_F(BinaryLanes, WriteErrorIsReported) {
  TBuffer b(0x100, 1);
  options.format = kFormatBinary;
  FileIO io(&options, &b, 1, 8);
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(io.WriteBinary(out, 1), 0);
  EXPECT_EQ(shell.Boxes().size(), 0u);
}

TEST_F(BinaryLanes, ClearRepeatsTheDeviceWordFromAddressZero) {
  const struct {
    int mode, blank, width;
    std::vector<uint8_t> want;
  } cases[] = {
      {kClearBlank, 1, 12, {0xFF, 0x0F, 0xFF, 0x0F, 0xFF}},
      {kClearBlank, 0, 8, {0, 0, 0, 0, 0}},
      {kClearZeros, 1, 16, {0, 0, 0, 0, 0}},
      {kClearOnes, 0, 4, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
  };
  for (const auto& c : cases) {
    TBuffer b(5, 1);
    Fill(&b, 0x55);
    FileIO io(&options, &b, c.blank, static_cast<int16_t>(c.width));
    io.ClearBuffer(c.mode);
    EXPECT_EQ(Range(b, 0, 5), c.want) << c.mode << " " << c.width;
  }
}

// The clear covers addresses 0 to the load size - 1, cut at the buffer's end; the bytes past
// it keep their values.
TEST_F(BinaryLanes, ClearCoversTheLoadSizeFromAddressZero) {
  const struct {
    uint32_t size;
    std::vector<uint8_t> want;
  } cases[] = {
      {0, {0x55, 0x55, 0x55, 0x55, 0x55}},
      {3, {0xFF, 0x0F, 0xFF, 0x55, 0x55}},
      {5, {0xFF, 0x0F, 0xFF, 0x0F, 0xFF}},
      {0x10000, {0xFF, 0x0F, 0xFF, 0x0F, 0xFF}},
  };
  for (const auto& c : cases) {
    TBuffer b(5, 1);
    Fill(&b, 0x55);
    options.size = c.size;
    FileIO io(&options, &b, 1, 12);
    io.ClearBuffer(kClearBlank);
    EXPECT_EQ(Range(b, 0, 5), c.want) << c.size;
    EXPECT_EQ(b.Size(), 5);
  }
  // A load of 8 bytes at buffer address 0x10 clears addresses 0 to 7, not 0x10 to 0x17.
  TBuffer b(0x20, 1);
  Fill(&b, 0x55);
  options.size = 8;
  options.bufferAddress = 0x10;
  options.clearMode = kClearOnes;
  ASSERT_EQ(Load(&b, kFormatBinary, "\x01\x02\x03\x04"), 1);
  std::vector<uint8_t> want(0x20, 0x55);
  std::fill(want.begin(), want.begin() + 8, 0xFF);
  for (int i = 0; i < 4; ++i)
    want[static_cast<size_t>(0x10 + i)] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(Range(b, 0, 0x20), want);
}

// The dump reproduces the buffer when read back through the lanes, so bytes a text file does
// not define keep their values.
TEST_F(BinaryLanes, TextLoadKeepsUndefinedBytesInEveryLane) {
  for (uint16_t fm = 0; fm < 7; ++fm) {
    for (uint16_t bm = 0; bm < 7; ++bm) {
      TBuffer b(0x40, 1);
      Ramp(&b, 0, 0x40);
      const std::vector<uint8_t> before = Range(b, 0, 0x40);
      options.fileLaneMode = fm;
      options.bufferLaneMode = bm;
      options.bufferAddress = 5;
      ASSERT_EQ(Load(&b, kFormatIntelHex, ":00000001FF\r\n"), 1);
      EXPECT_EQ(Range(b, 0, 0x40), before) << fm << " " << bm;
      EXPECT_EQ(b.Size(), 0x40);
    }
  }
}

// Loads and saves of several megabytes move the bytes between the file and the buffer in
// large pieces: across those pieces, and across the buffer's growth into a second allocation,
// every byte lands where it belongs.
TEST_F(BinaryLanes, LargeFilesCrossPiecesAndTheGrownBuffer) {
  const int n = 0x280005;
  std::string file(static_cast<size_t>(n), '\0');
  for (int i = 0; i < n; ++i)
    file[static_cast<size_t>(i)] = static_cast<char>(i * 131 + (i >> 11));
  TBuffer b(0x1000, 1);
  Fill(&b, 0x55);
  options.clearMode = kClearDisable;
  options.bufferAddress = 0x123;
  ASSERT_EQ(Load(&b, kFormatBinary, file), 1);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "Read completed,2621445 (280005) bytes read !");
  ASSERT_EQ(b.Size(), 0x123 + n);
  EXPECT_EQ(Range(b, 0, 0x123), std::vector<uint8_t>(0x123, 0x55));
  EXPECT_TRUE(Range(b, 0x123, n) == std::vector<uint8_t>(file.begin(), file.end()));

  options.size = static_cast<uint32_t>(n);
  int result = 0;
  EXPECT_TRUE(Save(&b, kFormatBinary, &result) == file);
  EXPECT_EQ(result, 1);

  // A text file that defines two bytes leaves every other byte of the large buffer as it was.
  options.bufferAddress = 0;
  options.size = 0xFFFFFFFF;
  const std::vector<uint8_t> before = Range(b, 0, b.Size());
  ASSERT_EQ(Load(&b, kFormatIntelHex, ":020000040020DA\r\n:02000100ABCD85\r\n:00000001FF\r\n"), 1);
  std::vector<uint8_t> want = before;
  want[0x200001] = 0xAB;
  want[0x200002] = 0xCD;
  EXPECT_TRUE(Range(b, 0, b.Size()) == want);
}

}  // namespace
