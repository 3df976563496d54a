#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/timeout.h"

namespace {

TEST(VirtualClock, SleepAndStepAdvanceTime) {
  zx::VirtualClock clock(5000, 0);
  EXPECT_EQ(clock.NowMs(), 5u);
  clock.SleepMs(7);
  EXPECT_EQ(clock.NowUs(), 12000u);
  clock.SetStepPerReadUs(1000);
  EXPECT_EQ(clock.NowMs(), 12u);
  EXPECT_EQ(clock.NowMs(), 13u);
}

// A jumping clock: the same seed gives the same readings, the jumps come about one reading in
// `every`, each of 1 to maxUs, on top of the step; a jump at a chosen reading comes once.
TEST(VirtualClock, JumpsAreRepeatableAndWithinTheirBounds) {
  const auto readings = [](uint64_t seed) {
    zx::VirtualClock clock(0, 2);
    clock.SetJumps(seed, 4, 300);
    std::vector<uint64_t> times;
    for (int i = 0; i < 4000; ++i)
      times.push_back(clock.NowUs());
    return std::make_pair(times, clock.Jumps());
  };
  const auto [times, jumps] = readings(9);
  EXPECT_EQ(readings(9).first, times);
  EXPECT_NE(readings(10).first, times);
  EXPECT_GT(jumps, 800u);
  EXPECT_LT(jumps, 1200u);
  uint64_t longest = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    ASSERT_GE(times[i] - times[i - 1], 2u);
    longest = std::max(longest, times[i] - times[i - 1] - 2);
  }
  EXPECT_LE(longest, 300u);
  EXPECT_GT(longest, 250u);

  zx::VirtualClock clock(0, 0);
  clock.JumpAt(3, 500);
  EXPECT_EQ(clock.NowUs(), 0u);
  EXPECT_EQ(clock.NowUs(), 0u);
  EXPECT_EQ(clock.NowUs(), 500u);
  EXPECT_EQ(clock.NowUs(), 500u);
  EXPECT_EQ(clock.Jumps(), 1u);
  clock.JumpAt(2, 100);
  clock.JumpAt(0, 0);  // dropped before it came
  EXPECT_EQ(clock.NowUs(), 500u);
  EXPECT_EQ(clock.NowUs(), 500u);
  EXPECT_EQ(clock.Jumps(), 1u);
}

TEST(Timeout, LatchesAcrossDelayAndRearm) {
  zx::VirtualClock clock(0, 0);
  zx::ScopedClock guard(&clock);
  TTimeout t;
  t.Arm(100);
  clock.AdvanceMs(100);
  EXPECT_EQ(t.Expired(), 0) << "expires only once limit < elapsed";
  clock.AdvanceMs(1);
  EXPECT_EQ(t.Expired(), 1);
  t.Delay(5);  // restarts the start tick but must not clear the latch
  EXPECT_EQ(t.Expired(), 1);
  t.Start();
  EXPECT_EQ(t.Expired(), 0);
  EXPECT_EQ(t.limit, 5u);
}

TEST(Timeout, SurvivesTickCounterWrap) {
  zx::VirtualClock clock((uint64_t{0xFFFFFFFF} - 10) * 1000, 0);
  zx::ScopedClock guard(&clock);
  TTimeout t;
  t.Arm(50);
  clock.AdvanceMs(40);  // wraps the 32-bit millisecond counter
  EXPECT_EQ(t.Expired(), 0);
  clock.AdvanceMs(11);
  EXPECT_EQ(t.Expired(), 1);
}

TEST(Timeout, WaitsWithoutRealTimeOnVirtualClock) {
  zx::VirtualClock clock(0, 0);
  zx::ScopedClock guard(&clock);
  TTimeout t;
  t.Arm(60000);
  t.WaitExpired();
  EXPECT_EQ(t.expired, 1u);
  EXPECT_GT(clock.NowMs(), 60000u);
}

TEST(Timeout, ElapsedText) {
  struct Case {
    uint32_t ms;
    const char* text;
  } cases[] = {
      {3723450, "01:02:03.45"},
      {0, "00:00:00.00"},
      {86400000u + 61009, "00:01:01.00"},  // hours wrap at 24
  };
  for (const Case& c : cases) {
    zx::VirtualClock clock(0, 0);
    zx::ScopedClock guard(&clock);
    TTimeout t;
    t.Start();
    clock.AdvanceMs(c.ms);
    EXPECT_STREQ(t.ElapsedText(), c.text) << c.ms;
  }
}

}  // namespace
