#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/timeout.h"
#include "tests/support/time_limit.h"

namespace {

TEST(VirtualClock, SleepAndStepAdvanceTime) {
  zx::VirtualClock clock(5000, 0);
  EXPECT_EQ(clock.NowMs(), 5u);
  clock.SleepMs(7);
  EXPECT_EQ(clock.NowUs(), 12000u);
  clock.SetStepPerReadUs(1000);
  EXPECT_EQ(clock.NowMs(), 12u);
  EXPECT_EQ(clock.NowMs(), 13u);
  // Set, advanced and set back: each reading shows exactly what the test made of it.
  clock.SetStepPerReadUs(0);
  clock.SetNowUs(0xFFFFFFFFull * 1000);
  EXPECT_EQ(clock.NowUs(), 0xFFFFFFFFull * 1000);
  clock.AdvanceUs(7);
  clock.AdvanceMs(2);
  EXPECT_EQ(clock.NowUs(), 0xFFFFFFFFull * 1000 + 2007);
  clock.SetNowUs(3);
  EXPECT_EQ(clock.NowUs(), 3u);
  EXPECT_EQ(clock.Readings(), 7u);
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
  // The same readings on every platform: the seed's first twelve.
  EXPECT_EQ(std::vector<uint64_t>(times.begin(), times.begin() + 12),
            (std::vector<uint64_t>{0, 2, 4, 139, 141, 365, 367, 369, 371, 373, 375, 526}));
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
  // A jump dropped on a clock not read yet does not come at its first readings either.
  zx::VirtualClock unread(0, 0);
  unread.JumpAt(0, 700);
  EXPECT_EQ(unread.NowUs(), 0u);
  EXPECT_EQ(unread.NowUs(), 0u);
  EXPECT_EQ(unread.Jumps(), 0u);
  // Dropping a chosen jump leaves the drawn ones going.
  clock.SetJumps(3, 1, 10);
  clock.JumpAt(2, 100);
  clock.JumpAt(0, 0);
  const uint64_t before = clock.Jumps();
  for (int i = 0; i < 5; ++i)
    clock.NowUs();
  EXPECT_EQ(clock.Jumps(), before + 5);
}

// A jumping clock shows that it jumped. With every 1 each reading comes after a jump of 1 to
// maxUs (a maxUs of 0 counts as 1), all counted in Jumps() and JumpedUs(); the same seed gives the
// same jumps, another seed others. JumpAt jumps once, before exactly the reading it names, and
// the jumps drawn go on after it; every 0 ends those.
TEST(VirtualClock, EveryJumpIsCountedAndWithinItsBounds) {
  const auto everyReading = [](uint64_t seed, uint64_t maxUs) {
    zx::VirtualClock clock(1000, 0);
    clock.SetJumps(seed, 1, maxUs);
    std::vector<uint64_t> jumps;
    uint64_t last = 1000;
    for (int i = 0; i < 2000; ++i) {
      const uint64_t now = clock.NowUs();
      jumps.push_back(now - last);
      last = now;
    }
    EXPECT_EQ(clock.Readings(), 2000u);
    EXPECT_EQ(clock.Jumps(), 2000u);
    EXPECT_EQ(clock.JumpedUs(), last - 1000);
    return jumps;
  };
  for (const uint64_t maxUs : {0u, 1u, 7u, 300u}) {
    SCOPED_TRACE(maxUs);
    const std::vector<uint64_t> jumps = everyReading(3, maxUs);
    EXPECT_EQ(*std::min_element(jumps.begin(), jumps.end()), 1u);
    EXPECT_EQ(*std::max_element(jumps.begin(), jumps.end()), std::max<uint64_t>(maxUs, 1));
  }
  EXPECT_EQ(everyReading(3, 300), everyReading(3, 300));
  EXPECT_NE(everyReading(4, 300), everyReading(3, 300));

  // One jump before the fifth reading from now, on top of the step.
  zx::VirtualClock clock(0, 10);
  clock.NowUs();
  clock.JumpAt(5, 700);
  std::vector<uint64_t> times;
  for (int i = 0; i < 8; ++i)
    times.push_back(clock.NowUs());
  EXPECT_EQ(times, (std::vector<uint64_t>{10, 20, 30, 40, 750, 760, 770, 780}));
  EXPECT_EQ(clock.Jumps(), 1u);
  EXPECT_EQ(clock.JumpedUs(), 700u);

  // With jumps at every reading, one set with JumpAt comes on top, and those drawn go on.
  zx::VirtualClock both(0, 0);
  both.SetJumps(5, 1, 3);
  both.JumpAt(2, 1000);
  uint64_t last = 0;
  for (int i = 1; i <= 6; ++i) {
    const uint64_t now = both.NowUs();
    EXPECT_GE(now - last, i == 2 ? 1001u : 1u) << "reading " << i;
    EXPECT_LE(now - last, i == 2 ? 1003u : 3u) << "reading " << i;
    last = now;
  }
  EXPECT_EQ(both.Jumps(), 7u);
  EXPECT_EQ(both.JumpedUs(), last);

  // every 0 ends the drawn jumps; a jump set with JumpAt still comes.
  both.JumpAt(3, 50);
  both.SetJumps(5, 0, 3);
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(both.NowUs(), i < 3 ? last : last + 50) << "reading " << i;
  EXPECT_EQ(both.Jumps(), 8u);
  EXPECT_EQ(both.JumpedUs(), last + 50);
}

// A clock installed for a scope is the program's clock for that scope only: the one before it
// comes back when the scope ends, however the scopes nest, and the monotonic clock at the end.
TEST(ScopedClock, InstallsItsClockForItsScopeOnly) {
  zx::Clock& start = zx::GetClock();
  zx::VirtualClock outer(5, 0);
  zx::VirtualClock inner(7, 0);
  {
    zx::ScopedClock outerGuard(&outer);
    EXPECT_EQ(&zx::GetClock(), &outer);
    {
      zx::ScopedClock innerGuard(&inner);
      EXPECT_EQ(&zx::GetClock(), &inner);
      EXPECT_EQ(zx::GetClock().NowUs(), 7u);
    }
    EXPECT_EQ(&zx::GetClock(), &outer);
    EXPECT_EQ(zx::GetClock().NowUs(), 5u);
  }
  EXPECT_EQ(&zx::GetClock(), &start);
  EXPECT_EQ(outer.Readings(), 1u);
  EXPECT_EQ(inner.Readings(), 1u);
}

// The program's own clock, which every test but these replaces: it moves on by at least what a
// sleep asked, never back, and no faster than the system's steady clock it is read within.
TEST(MonotonicClock, MovesOnByAtLeastWhatASleepAskedAndNeverBack) {
  using Steady = std::chrono::steady_clock;
  const auto steadyUs = [](Steady::duration d) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  zx::MonotonicClock clock;
  uint64_t last = clock.NowUs();
  for (int i = 0; i < 10000; ++i) {
    const uint64_t now = clock.NowUs();
    ASSERT_GE(now, last);
    last = now;
  }
  // A whole second, too: the sleep's seconds and its fraction are apart.
  for (const uint64_t us : {1u, 100u, 2000u, 15000u, 1000000u}) {
    SCOPED_TRACE(us);
    const Steady::time_point steadyBefore = Steady::now();
    const uint64_t before = clock.NowUs();
    clock.SleepUs(us);
    const uint64_t after = clock.NowUs();
    const uint64_t steady = steadyUs(Steady::now() - steadyBefore);
    EXPECT_GE(after - before, us);
    EXPECT_LE(after - before, steady + 2);
  }
  const uint32_t beforeMs = clock.NowMs();
  clock.SleepMs(3);
  EXPECT_GE(clock.NowMs() - beforeMs, 3u);
  EXPECT_GT(clock.NowUs(), last);
}

// A sleep ends once its time has passed whatever errno held before it, and a signal that
// interrupts it does not cut it short.
TEST(MonotonicClock, ASleepIsWholeAcrossASignalAndEndsWhateverErrnoHeld) {
  zx::test::TimeLimit limit(std::chrono::seconds(10), "sleeps of 1 and 50 ms on the system clock");
  zx::MonotonicClock clock;
  errno = EINTR;
  uint64_t before = clock.NowUs();
  clock.SleepUs(1000);
  EXPECT_GE(clock.NowUs() - before, 1000u);

  struct sigaction action {
  }, saved{};
  action.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
  const pthread_t sleeper = ::pthread_self();
  std::thread interrupter([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::pthread_kill(sleeper, SIGUSR1);
  });
  before = clock.NowUs();
  clock.SleepUs(50000);
  const uint64_t slept = clock.NowUs() - before;
  interrupter.join();
  ::sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_GE(slept, 50000u);
}

// With no clock installed the program runs on the monotonic one, and a deadline on it ends.
TEST(MonotonicClock, IsTheProgramsClockAndItsDeadlinesEnd) {
  zx::test::TimeLimit limit(std::chrono::seconds(10), "a deadline of 20 ms on the system clock");
  zx::ScopedClock none(nullptr);
  const uint64_t start = zx::GetClock().NowUs();
  zx::GetClock().SleepUs(1000);
  EXPECT_GE(zx::GetClock().NowUs() - start, 1000u);
  const auto steadyStart = std::chrono::steady_clock::now();
  TTimeout t;
  t.Arm(20);
  EXPECT_EQ(t.Expired(), 0);
  while (t.Expired() == 0)
    zx::GetClock().SleepMs(1);
  EXPECT_GT(zx::GetClock().NowMs() - t.startTick, 20u);
  EXPECT_GE(std::chrono::steady_clock::now() - steadyStart, std::chrono::milliseconds(20));
}

// A timeout made and never armed has not expired and counts from tick 0 with no limit; arming
// it again clears the latch and takes the new limit from now.
TEST(Timeout, ArmingStartsAfreshFromAnyState) {
  zx::VirtualClock clock(0, 0);
  zx::ScopedClock guard(&clock);
  TTimeout t;
  EXPECT_EQ(t.expired, 0u);
  EXPECT_EQ(t.startTick, 0u);
  EXPECT_EQ(t.limit, 0u);
  EXPECT_EQ(t.Expired(), 0) << "no time has passed";
  clock.AdvanceMs(1);
  EXPECT_EQ(t.Expired(), 1) << "past its limit of 0";
  t.Arm(30);
  EXPECT_EQ(t.expired, 0u);
  EXPECT_EQ(t.startTick, 1u);
  EXPECT_EQ(t.Expired(), 0);
  clock.AdvanceMs(31);
  EXPECT_EQ(t.Expired(), 1);
  t.limit = 40;  // a longer limit alone does not clear the latch
  EXPECT_EQ(t.Expired(), 1);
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

TEST(Timeout, ElapsedTextOfEachUnitAtItsEdges) {
  struct Case {
    uint32_t ms;
    const char* text;
  } cases[] = {
      {3723450, "01:02:03.45"},
      {0, "00:00:00.00"},
      // Each unit at its first and last millisecond.
      {9, "00:00:00.00"},
      {10, "00:00:00.01"},
      {999, "00:00:00.99"},
      {1000, "00:00:01.00"},
      {59999, "00:00:59.99"},
      {60000, "00:01:00.00"},
      {3599999, "00:59:59.99"},
      {3600000, "01:00:00.00"},
      {86399999, "23:59:59.99"},
      {86400000, "00:00:00.00"},
      {86400000u + 61009, "00:01:01.00"},  // hours wrap at 24
  };
  for (const Case& c : cases) {
    char text[20];
    FormatElapsedMs(c.ms, text);
    EXPECT_STREQ(text, c.text) << c.ms;
  }
}

}  // namespace
