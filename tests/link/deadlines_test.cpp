#include "engine/link/deadlines.h"

#include <gtest/gtest.h>

#include "engine/link/engine_state.h"
#include "tests/support/test_support.h"

namespace {

class DeadlineTest : public zx::test::EngineTest {
 protected:
  DeadlineTest() { ResetLinkState(); }
  ~DeadlineTest() override { ResetLinkState(); }
};

TEST_F(DeadlineTest, ExpiresOnlyWhenMoreThanTheLimitHasPassed) {
  SetCommTimeoutMs(100);
  clock.AdvanceMs(100);
  EXPECT_EQ(CommTimeoutExpired(), 0);
  clock.AdvanceMs(1);
  EXPECT_EQ(CommTimeoutExpired(), 1);
}

TEST_F(DeadlineTest, LatchedExpiryNeitherReadsTheClockNorClears) {
  SetPollTimeoutTicks(1);
  clock.AdvanceMs(57);
  ASSERT_EQ(PollTimeoutExpired(), 1);
  const uint64_t readings = clock.Readings();
  clock.SetNowUs(0);  // even a clock that went back does not clear the latch
  EXPECT_EQ(PollTimeoutExpired(), 1);
  EXPECT_EQ(clock.Readings(), readings);
  SetPollTimeoutTicks(1);
  EXPECT_EQ(PollTimeoutExpired(), 0);
}

TEST_F(DeadlineTest, WrapOfTheTickCounterGivesTheTrueElapsedTime) {
  clock.SetNowUs((0xFFFFFFFFull - 20) * 1000);
  SetCommTimeoutMs(100);
  clock.AdvanceMs(60);  // the 32-bit tick has wrapped to a small number
  EXPECT_EQ(CommTimeoutExpired(), 0);
  clock.AdvanceMs(41);
  EXPECT_EQ(CommTimeoutExpired(), 1);
}

TEST_F(DeadlineTest, AnUnarmedDeadlineReportsExpiryAtOnce) {
  EXPECT_EQ(UserTimerExpired(), 1);
  EXPECT_EQ(CommTimeoutExpired(), 1);
}

TEST_F(DeadlineTest, ArmingValuesAreComputedInThirtyTwoBits) {
  struct Case {
    const char* name;
    void (*arm)();
    const TTimeout* deadline;
    uint32_t limit;
  };
  const Case cases[] = {
      {"seconds", [] { SetCommTimeoutSeconds(40); }, &gCommTimeout, 40000},
      {"seconds past 16 bits", [] { SetCommTimeoutSeconds(32767); }, &gCommTimeout, 32767000},
      {"negative seconds", [] { SetCommTimeoutSeconds(-5); }, &gCommTimeout, 0},
      {"poll ticks", [] { SetPollTimeoutTicks(3); }, &gPollTimeout, 168},
      {"poll ticks past 16 bits", [] { SetPollTimeoutTicks(1200); }, &gPollTimeout, 67200},
      {"poll ticks saturate", [] { SetPollTimeoutTicks(0xFFFFFFFFu); }, &gPollTimeout, 0xFFFFFFFFu},
      {"user timer", [] { StartUserTimer(5); }, &gUserTimer, 5000},
      {"user timer comm", [] { StartUserTimer(5); }, &gCommTimeout, 15000},
      {"user timer comm past 16 bits", [] { StartUserTimer(30); }, &gCommTimeout, 40000},
      {"user timer largest", [] { StartUserTimer(32767); }, &gCommTimeout, 32777000},
      {"user timer negative", [] { StartUserTimer(-3); }, &gCommTimeout, 10000},
  };
  for (const Case& c : cases) {
    ResetDeadlines();
    c.arm();
    EXPECT_EQ(c.deadline->limit, c.limit) << c.name;
    EXPECT_EQ(c.deadline->expired, 0u) << c.name;
    EXPECT_EQ(c.deadline->startTick, GetTickMs()) << c.name;
  }
}

TEST_F(DeadlineTest, AdditionsExtendWithoutRearming) {
  SetCommTimeoutMs(100);
  const uint32_t start = gCommTimeout.startTick;
  clock.AdvanceMs(500);
  AddCommTimeoutTicks(1000);  // 56 000 ms: would be negative as a 16-bit quantity
  EXPECT_EQ(gCommTimeout.limit, 56100u);
  EXPECT_EQ(gCommTimeout.startTick, start);
  EXPECT_EQ(CommTimeoutExpired(), 0);

  AddCommTimeoutMs(-100);
  EXPECT_EQ(gCommTimeout.limit, 56000u);
  AddCommTimeoutMs(-32768);
  AddCommTimeoutMs(-32768);
  EXPECT_EQ(gCommTimeout.limit, 0u);  // never below 0
}

}  // namespace
