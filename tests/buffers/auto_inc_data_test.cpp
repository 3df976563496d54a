/*
 * Checks that a field of raw bytes, digits or letters counts up or down in place, and when its
 * shown text reaches the buffer. The field is given addresses but no buffer, so the fixture lends
 * its own through gMainBuffer for the length of each test.
 */
#include "buffers/auto_inc_data.h"

#include <gtest/gtest.h>

#include <string>

#include "buffers/buffer.h"

namespace {

class AutoIncTest : public ::testing::Test {
 protected:
  AutoIncTest() { gMainBuffer = &buffer_; }
  ~AutoIncTest() override { gMainBuffer = nullptr; }
  void Put(int at, const std::string& s) {
    buffer_.Write(s.data(), at, static_cast<int>(s.size()));
  }
  std::string Get(int at, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    buffer_.Read(s.data(), at, n);
    return s;
  }
  TBuffer buffer_{0x100, 1};
};

// The mode picks how the bytes count: 0 raw bytes, 1 hex digits, 2 decimal digits, 3 letters.
struct IncCase {
  const char* name;
  int mode;
  std::string before;
  bool fromHigh;  // "from" at the highest address
  int step;
  std::string after;
};

TEST_F(AutoIncTest, IncrementTable) {
  const IncCase cases[] = {
      {"decimal carry", 2, "0099", true, 1, "0100"},
      {"decimal wraps", 2, "9999", true, 1, "0000"},
      {"letters carry", 3, "AZ", true, 1, "BA"},
      {"binary from low", 0, std::string("\xFF\xFF\x00", 3), false, 1,
       std::string("\x00\x00\x01", 3)},
      {"hex normalised then added", 1, "0a1z", true, 1, "0A11"},
      {"decimal borrow", 2, "0100", true, -1, "0099"},
      {"one byte field", 2, "7", true, 5, "2"},
  };
  for (const IncCase& c : cases) {
    Put(0x10, c.before);
    const int n = static_cast<int>(c.before.size());
    const uint32_t low = 0x10;
    const uint32_t high = 0x10 + static_cast<uint32_t>(n) - 1;
    // The first address holds the least significant place and carries run towards the second: 0099
    // at 0x10 starts from 0x13 and gives 0100, while the binary row starts from 0x10.
    TAutoIncData field(c.mode, c.fromHigh ? high : low, c.fromHigh ? low : high, c.step);
    field.Increment();
    EXPECT_EQ(Get(0x10, n), c.after) << c.name;
  }
}

TEST_F(AutoIncTest, ShowingTheTextLeavesTheBuffer) {
  Put(0x20, "0a1z");
  buffer_.modified = 0;
  // For the text, z is no hex digit and becomes 0, and a becomes A; the buffer keeps 0a1z until
  // WriteBack.
  TAutoIncData field(1, 0x23, 0x20, 1);
  EXPECT_STREQ(field.Text(), "0A10");
  EXPECT_EQ(Get(0x20, 4), "0a1z");
  EXPECT_EQ(buffer_.modified, 0);
  field.WriteBack();
  EXPECT_EQ(Get(0x20, 4), "0A10");
  EXPECT_EQ(buffer_.modified, 1);
}

TEST_F(AutoIncTest, BinaryTextAndLongRanges) {
  Put(0x30, std::string("\xFF\xFF\x00", 3));
  TAutoIncData field(0, 0x30, 0x32, 1);
  EXPECT_STREQ(field.Text(), "FF FF 00 ");
  field.Increment();
  EXPECT_STREQ(field.Text(), "FF FF 00 ");  // the value that was just programmed
  // 0x40 to 0x80 spans 65 bytes, of which the field keeps 16.
  TAutoIncData wide(2, 0x40, 0x80, 1);
  EXPECT_EQ(wide.Length(), 16);
}

}  // namespace
