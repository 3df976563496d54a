/*
 * Checks the link's three deadlines (communication, polling and user timer) on a test clock that
 * moves only as the tests tell it or let it. A deadline is armed with a start tick and a limit,
 * and a check compares the elapsed time with that limit and latches expiry until the next arming.
 * The deadlines are globals shared by the whole program, so the fixture resets the link state
 * around each test, and one test checks that this reset restores the other link globals too.
 */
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
  // The limit itself is still in time: 100 ms elapsed of 100 is not expired, 101 is.
  SetCommTimeoutMs(100);
  clock.AdvanceMs(100);
  EXPECT_EQ(CommTimeoutExpired(), 0);
  clock.AdvanceMs(1);
  EXPECT_EQ(CommTimeoutExpired(), 1);
}

TEST_F(DeadlineTest, LatchedExpiryNeitherReadsTheClockNorClears) {
  SetPollTimeoutTicks(1);
  // One poll tick is 56 ms, so 57 ms is the first whole millisecond past the limit.
  clock.AdvanceMs(57);
  ASSERT_EQ(PollTimeoutExpired(), 1);
  const uint64_t readings = clock.Readings();
  clock.SetNowUs(0);  // even a clock that went back does not clear the latch
  EXPECT_EQ(PollTimeoutExpired(), 1);
  EXPECT_EQ(clock.Readings(), readings);
  // Arming again is what clears the latch; it also takes the new start from the clock, now at 0.
  SetPollTimeoutTicks(1);
  EXPECT_EQ(PollTimeoutExpired(), 0);
}

TEST_F(DeadlineTest, WrapOfTheTickCounterGivesTheTrueElapsedTime) {
  // The start tick is 0xFFFFFFEB, 21 ms before the wrap. After 60 ms the counter shows 39, and 39
  // - 0xFFFFFFEB in unsigned 32-bit arithmetic is 60 again, which is under the limit of 100.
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

// The link state's reset (between tests) leaves nothing of what came before: every global at
// its start value, and the three deadlines unarmed, so each reports expiry at its first check.
TEST_F(DeadlineTest, TheLinkStatesResetPutsEveryGlobalBack) {
  // Values such as demo mode 0 and port index 2 differ from the start values 1 and 0 expected
  // below, so a global that the reset left out would show.
  SetCommTimeoutMs(100000);
  SetPollTimeoutTicks(1000);
  StartUserTimer(100);
  gLinkError = kLinkOverCurrent;
  gDemoMode = 0;
  gHwDetectResult = kModelR9PLX;
  gProgrammerCaps = kCapsBase | kCapsFirmware2;
  gStatCounters = TStatCounters{7, 0, 8, 9, 10, 11, kModelR7PL};
  gPortSettings.portIndex = 2;
  gPortSettings.ioAddress = 0x2BC;
  gDacShadow[3] = 70;
  gPortOpen = 1;
  gPortLinkIcon = 2;
  gLinkPortNumber = 3;
  gAppState.configSetId = 9;
  gAppState.mappedSet.found = 1;
  ResetLinkState();
  // The fields must be looked at before the expiry checks that follow, because a check that finds
  // a deadline passed sets its latch.
  for (const TTimeout* deadline : {&gCommTimeout, &gPollTimeout, &gUserTimer}) {
    EXPECT_EQ(deadline->expired, 0u);
    EXPECT_EQ(deadline->startTick, 0u);
    EXPECT_EQ(deadline->limit, 0u);
  }
  EXPECT_EQ(CommTimeoutExpired(), 1);
  EXPECT_EQ(PollTimeoutExpired(), 1);
  EXPECT_EQ(UserTimerExpired(), 1);
  EXPECT_EQ(gLinkError, kLinkOk);
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_EQ(gHwDetectResult, kModelR7PL);
  EXPECT_EQ(gProgrammerCaps, kCapsBase);
  EXPECT_EQ(gStatCounters.countThisOperation, 1);
  EXPECT_EQ(gStatCounters.flags, 13);
  EXPECT_EQ(gStatCounters.targetCount, 100);
  EXPECT_EQ(gStatCounters.currentCount, 0);
  EXPECT_EQ(gStatCounters.maxFailures, 5);
  EXPECT_EQ(gStatCounters.currentFailures, 0);
  EXPECT_EQ(gStatCounters.hardwareModel, 0);
  EXPECT_EQ(gPortSettings.portIndex, 0);
  EXPECT_EQ(gPortSettings.autoSearch, 1);
  EXPECT_EQ(gPortSettings.ioAddress, 0x378u);
  EXPECT_EQ(gDacShadow[3], 0);
  EXPECT_EQ(gPortOpen, 0u);
  EXPECT_EQ(gPortLinkIcon, 0);
  EXPECT_EQ(gLinkPortNumber, 1);
  EXPECT_EQ(gAppState, TAppState{});
  EXPECT_EQ(gAppState.mappedSet.fromListA, 1u);
}

TEST_F(DeadlineTest, ArmingValuesAreComputedInThirtyTwoBits) {
  struct Case {
    const char* name;
    void (*arm)();
    const TTimeout* deadline;
    uint32_t limit;
  };
  // Poll ticks count 56 ms each: 3 give 168, and 1200 give 67200, which 16 bits could not hold. A
  // product too large for 32 bits stops at the largest value instead of wrapping to a short limit.
  // The user timer arms the communication deadline as well, 10 s longer than itself: 5 s give 5000
  // and 15000. Negative seconds count as 0, so -3 leaves just those 10 s.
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

TEST_F(DeadlineTest, TicksAddedExtendWithoutRearming) {
  SetCommTimeoutMs(100);
  const uint32_t start = gCommTimeout.startTick;
  clock.AdvanceMs(500);
  // The 500 ms already exceed the first limit, but no check has latched that, so the longer limit
  // 100 + 1000 * 56 = 56100 still rescues the deadline.
  AddCommTimeoutTicks(1000);  // 56 000 ms: would be negative as a 16-bit quantity
  EXPECT_EQ(gCommTimeout.limit, 56100u);
  EXPECT_EQ(gCommTimeout.startTick, start);
  EXPECT_EQ(CommTimeoutExpired(), 0);
}

}  // namespace
