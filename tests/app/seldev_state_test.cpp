// "SelDev.dat": its layout, and what a damaged file gives.
#include "app/seldev_state.h"
#include "tests/support/list_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zx::app;
using Bytes = std::vector<uint8_t>;

SelDevState Sample() {
  SelDevState s;
  s.typeChoice = 3;
  s.vendorIndex = 2;
  s.deviceIndex = 7;
  s.searchText = "at 29c";
  s.history = {"AT29C", "Atmel AT29C256"};
  return s;
}

TEST(SelDevState, LaysOutTheRecordAndReadsItBack) {
  const Bytes bytes = EncodeSelDevState(Sample());
  const std::string id = "Select Device Dialog ID String";
  ASSERT_EQ(bytes.size(), 92u);  // 71 bytes, then the two strings with their counts
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 30), id);
  EXPECT_EQ(bytes[30] | bytes[31] << 8, 1420);
  EXPECT_EQ(bytes[32], 3);
  EXPECT_EQ(bytes[44], 6);  // the search text's count
  const Bytes tail(bytes.begin() + 51, bytes.begin() + 69);
  const Bytes header = {0xFF, 0xFF, 0,   0,   12,  0,   'C', 'S', 't',
                        'r',  'i',  'n', 'g', 'A', 'r', 'r', 'a', 'y'};
  EXPECT_EQ(tail, header);

  SelDevState back;
  ASSERT_TRUE(ParseSelDevState(bytes, &back));
  EXPECT_EQ(back, Sample());
}

// "SelDev.dat" laid out here byte by byte: the writer makes exactly these bytes and the reader
// takes exactly these values from them.
TEST(SelDevState, AFileLaidOutByHandReadsAndWritesByteForByte) {
  Bytes file;
  const std::string id = "Select Device Dialog ID String";
  file.insert(file.end(), id.begin(), id.end());       // 0: 30 bytes, no terminator
  file.insert(file.end(), {0x8C, 0x05});               // 30: version 1420
  file.insert(file.end(), {4, 0, 0, 0});               // 32: type choice 4 (MPU)
  file.insert(file.end(), {0x02, 0x01, 0, 0});         // 36: vendor 258
  file.insert(file.end(), {0x07, 0, 0x01, 0});         // 40: device 65543
  file.insert(file.end(), {3, 'a', ' ', 'b'});         // 44: the search text "a b"
  file.insert(file.end(), {0xFF, 0xFF, 0, 0, 12, 0});  // 48: new class, schema 0, 12 bytes
  const std::string cls = "CStringArray";
  file.insert(file.end(), cls.begin(), cls.end());                            // 54: the class name
  file.insert(file.end(), {2, 0});                                            // 66: two strings
  file.insert(file.end(), {2, 'A', 'B'});                                     // 68: the older
  file.insert(file.end(), {9, 'G', 'e', 'n', 'e', 'r', 'i', 'c', ' ', 'X'});  // 71: the newer
  ASSERT_EQ(file.size(), 81u);
  const SelDevState expected{4, 258, 65543, "a b", {"AB", "Generic X"}};
  SelDevState read;
  ASSERT_TRUE(ParseSelDevState(file, &read));
  EXPECT_EQ(read, expected);
  EXPECT_EQ(EncodeSelDevState(expected), file);
}

TEST(SelDevState, KeepsTheNewestTwentyAndTheLongCountForms) {
  SelDevState s = Sample();
  s.history.clear();
  for (int i = 0; i < 25; ++i)
    s.history.push_back("H" + std::to_string(i) + std::string(i == 24 ? 250 : 0, 'x'));
  SelDevState back;
  ASSERT_TRUE(ParseSelDevState(EncodeSelDevState(s), &back));
  ASSERT_EQ(back.history.size(), kHistoryShown);
  EXPECT_EQ(zx::test::First(back.history), "H5");
  EXPECT_EQ(zx::test::Last(back.history).size(), 253u);  // 0xFF and a u16 count
}

// A count of 255 or more is written as FF and a 16-bit count; a reader also takes the longest
// form (FF, FFFF and a 32-bit count) for a text and for the number of history strings.
TEST(SelDevState, TheLongCountForms) {
  SelDevState s = Sample();
  s.history = {std::string(255, 'a'), std::string(300, 'b')};
  const Bytes bytes = EncodeSelDevState(s);
  ASSERT_EQ(bytes.size(), 71u + 3 + 255 + 3 + 255);
  EXPECT_EQ(Bytes(bytes.begin() + 71, bytes.begin() + 74), (Bytes{0xFF, 0xFF, 0x00}));
  EXPECT_EQ(Bytes(bytes.begin() + 329, bytes.begin() + 332), (Bytes{0xFF, 0xFF, 0x00}));
  SelDevState back;
  ASSERT_TRUE(ParseSelDevState(bytes, &back));
  EXPECT_EQ(back.history, (std::vector<std::string>{std::string(255, 'a'), std::string(255, 'b')}));

  // The search text and the history count in their longest forms.
  const Bytes good = EncodeSelDevState(Sample());
  ASSERT_EQ(good.size(), 92u);
  Bytes longest(good.begin(), good.begin() + 44);
  longest.insert(longest.end(), {0xFF, 0xFF, 0xFF, 6, 0, 0, 0});
  longest.insert(longest.end(), good.begin() + 45, good.begin() + 69);
  longest.insert(longest.end(), {0xFF, 0xFF, 2, 0, 0, 0});
  longest.insert(longest.end(), good.begin() + 71, good.end());
  back = SelDevState{};
  ASSERT_TRUE(ParseSelDevState(longest, &back));
  EXPECT_EQ(back, Sample());
  // A 16-bit text count above what the field may hold is refused.
  Bytes tooLong = longest;
  tooLong[47] = 65;
  EXPECT_FALSE(ParseSelDevState(tooLong, &back));
}

// A file may hold up to 4096 history strings (the newest 20 are kept); one more and the file is
// refused as damaged. A longer history (a long session) is written as its newest 4096, so the
// next start reads it.
TEST(SelDevState, TheMostHistoryAFileMayHold) {
  for (const uint32_t count : {4096u, 4097u, 70000u}) {
    SelDevState s = Sample();
    s.history.clear();
    for (uint32_t i = 0; i < count; ++i)
      s.history.push_back("H" + std::to_string(i));
    const Bytes bytes = EncodeSelDevState(s);
    ASSERT_GT(bytes.size(), 72u) << count;
    EXPECT_EQ(bytes[69] | bytes[70] << 8, 4096) << count;
    const std::string oldest = "H" + std::to_string(count - 4096);  // the first one written
    ASSERT_EQ(bytes[71], oldest.size());
    ASSERT_GE(bytes.size(), 72u + bytes[71]) << count;
    EXPECT_EQ(std::string(bytes.begin() + 72, bytes.begin() + 72 + bytes[71]), oldest);
    SelDevState back;
    ASSERT_TRUE(ParseSelDevState(bytes, &back)) << count;
    ASSERT_EQ(back.history.size(), kHistoryShown);
    EXPECT_EQ(zx::test::Last(back.history), "H" + std::to_string(count - 1));

    // The same file counting one string more, and holding it, is refused.
    Bytes more = bytes;
    more[69] = 0x01;
    more[70] = 0x10;
    more.insert(more.end(), {1, 'X'});
    back = SelDevState{};
    EXPECT_FALSE(ParseSelDevState(more, &back)) << count;
    EXPECT_EQ(back, SelDevState{});
  }
}

TEST(SelDevState, EveryDamageGivesTheDefaults) {
  const Bytes good = EncodeSelDevState(Sample());
  ASSERT_EQ(good.size(), 92u);
  // Every truncation.
  for (size_t n = 0; n < good.size(); ++n) {
    SelDevState out = Sample();
    out.typeChoice = 1;
    EXPECT_FALSE(ParseSelDevState(Bytes(good.begin(), good.begin() + static_cast<long>(n)), &out))
        << n;
    EXPECT_EQ(out.typeChoice, 1) << n;
  }
  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Damage damages[] = {
      {"identification text", 0, 's'}, {"version", 30, 0x8D},     {"type 5", 32, 5},
      {"negative vendor", 39, 0x80},   {"search count", 44, 200}, {"class tag", 51, 0},
      {"class name", 57, 'c'},         {"history count", 69, 9},
  };
  for (const Damage& d : damages) {
    Bytes bad = good;
    bad[d.at] = d.value;
    SelDevState out;
    EXPECT_FALSE(ParseSelDevState(bad, &out)) << d.what;
    EXPECT_EQ(out, SelDevState{}) << d.what;
  }
  // A count far above what a file may hold is refused before anything is read for it.
  Bytes huge(good.begin(), good.begin() + 69);
  huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  SelDevState out;
  EXPECT_FALSE(ParseSelDevState(huge, &out));
}

}  // namespace
