#include <gtest/gtest.h>

#include <cstring>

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
