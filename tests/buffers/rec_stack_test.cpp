/*
 * Checks a fixed-capacity stack that hands back the last record pushed first. Push and Pop copy
 * records through pointers and return 1, or 0 when the stack is full or empty.
 */
#include "buffers/rec_stack.h"

#include <gtest/gtest.h>

namespace {

TEST(RecStack, PushAndPopUntilFullAndEmpty) {
  TRecStack stack(sizeof(int), 3);
  EXPECT_EQ(stack.Empty(), 1);
  int v = 0;
  EXPECT_EQ(stack.Pop(&v), 0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(stack.Push(&i), 1);
    EXPECT_EQ(stack.Empty(), 0);
  }
  EXPECT_EQ(stack.Full(), 1);
  const int extra = 99;
  EXPECT_EQ(stack.Push(&extra), 0);
  EXPECT_EQ(stack.Count(), 3);
  for (int want = 3; want >= 1; --want) {
    EXPECT_EQ(stack.Pop(&v), 1);
    EXPECT_EQ(v, want);
    EXPECT_EQ(stack.Full(), 0);
  }
  EXPECT_EQ(stack.Empty(), 1);
  v = 42;
  EXPECT_EQ(stack.Pop(&v), 0);
  EXPECT_EQ(v, 42);  // nothing copied
}

TEST(RecStack, ZeroSizesCountAsOne) {
  // Both sizes of 0 are raised to 1, so one single-byte record already fills the stack.
  TRecStack stack(0, 0);
  EXPECT_EQ(stack.ElementSize(), 1);
  EXPECT_EQ(stack.Capacity(), 1);
  const char a = 'a';
  EXPECT_EQ(stack.Push(&a), 1);
  EXPECT_EQ(stack.Full(), 1);
  stack.Clear();
  EXPECT_EQ(stack.Empty(), 1);
  EXPECT_EQ(stack.Full(), 0);
  EXPECT_EQ(stack.Count(), 0);
}

}  // namespace
