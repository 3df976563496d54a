/*
 * Exercises a table of fixed-length text records that keeps its bytes in a TBuffer owned by the
 * caller. The buffer is resized with the table to record size times capacity, and capacity starts
 * at 500 records.
 */
#include "buffers/vector_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffers/buffer.h"

namespace {

std::vector<std::string> All(const TVectorTable& t) {
  std::vector<std::string> out;
  // The extra byte holds the zero that ends the string; the vector starts out zeroed.
  std::vector<char> record(static_cast<size_t>(t.recordSize) + 1);
  for (int i = 0; i < t.count; ++i) {
    t.Get(i, record.data());
    out.emplace_back(record.data());
  }
  return out;
}

TEST(VectorTable, GrowsInStepsOfOneHundredAndResets) {
  TBuffer data(0, 16);
  TVectorTable t(4, &data);
  EXPECT_EQ(t.capacity, 500);
  EXPECT_EQ(data.Size(), 2000);
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(t.Append("0101"), i + 1);
    // The 501st record is the first that does not fit in 500, so capacity steps to 600 and the
    // buffer to 600 * 4 = 2400 bytes.
    if (i + 1 == 501) {
      EXPECT_EQ(t.capacity, 600);
      EXPECT_EQ(data.Size(), 2400);
    }
  }
  EXPECT_EQ(t.capacity, 600);
  t.Append("1111");
  EXPECT_EQ(t.capacity, 700);
  EXPECT_EQ(data.Size(), 4 * 700);

  for (int16_t size : {int16_t{2}, int16_t{9}}) {
    EXPECT_EQ(t.Reset(size), 1);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.capacity, 500);
    EXPECT_EQ(data.Size(), size * 500);
  }
  // A refused size leaves the table with the last good one, 9.
  EXPECT_EQ(t.Reset(0), 0);
  EXPECT_EQ(t.Reset(-3), 0);
  EXPECT_EQ(t.recordSize, 9);
}

TEST(VectorTable, InsertDeleteAndGetKeepTheOrder) {
  TBuffer data(0, 16);
  TVectorTable t(3, &data);
  t.Insert(0, "AAA");
  t.Insert(1, "BBB");
  t.Insert(1, "CCC");  // before the last: the last moves up
  EXPECT_EQ(All(t), (std::vector<std::string>{"AAA", "CCC", "BBB"}));
  t.Insert(3, "DDD");  // at the count: only written
  EXPECT_EQ(t.Delete(0), 1);
  EXPECT_EQ(All(t), (std::vector<std::string>{"CCC", "BBB", "DDD"}));
  EXPECT_EQ(t.InsertBlock(1, "XXXYYY", 2), 1);
  EXPECT_EQ(All(t), (std::vector<std::string>{"CCC", "XXX", "YYY", "BBB", "DDD"}));

  // Every index is checked; a refused call changes nothing.
  char out[8] = "junk";
  EXPECT_EQ(t.Get(5, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(t.Get(-1, out), 0);
  EXPECT_EQ(t.Insert(7, "ZZZ"), 0);
  EXPECT_EQ(t.Insert(-1, "ZZZ"), 0);
  EXPECT_EQ(t.Insert(0, nullptr), 0);
  EXPECT_EQ(t.InsertBlock(0, "ZZZ", -1), 0);
  EXPECT_EQ(t.Delete(5), 0);
  EXPECT_EQ(t.Delete(-1), 0);
  EXPECT_EQ(t.count, 5);

  TVectorTable noBuffer(3, nullptr);
  EXPECT_EQ(noBuffer.Append("ABC"), 0);
  EXPECT_EQ(noBuffer.count, 0);
}

TEST(VectorTable, AssignCopiesSizeAndVectors) {
  TBuffer a(0, 16), b(0, 16);
  TVectorTable from(5, &a), to(2, &b);
  for (int i = 0; i < 1234; ++i)
    from.Append(std::to_string(10000 + i).c_str());
  to.Append("QQ");
  EXPECT_EQ(to.Assign(from), 1);
  EXPECT_EQ(to.recordSize, 5);
  EXPECT_EQ(All(to), All(from));
  // The 1234 records need 13 steps of 100, so capacity ends at 1300.
  EXPECT_EQ(to.capacity, 1300);
}

TEST(VectorTable, RefusesToGrowPastItsLimit) {
  TBuffer data(0, 16);
  TVectorTable t(32767, &data);
  // The source holds just one record, so the call below must be refused before it reads from it:
  // copying 40000 records would run far past the string.
  const std::string record(32767, 'N');
  // 40000 records of 32767 bytes pass 1 GB: refused before anything moves.
  EXPECT_EQ(t.InsertBlock(0, record.c_str(), 40000), 0);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.capacity, 500);
  EXPECT_EQ(data.Size(), 32767 * 500);
  EXPECT_EQ(t.Append(record.c_str()), 1);
}

}  // namespace
