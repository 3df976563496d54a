// The program's one source of time: a millisecond tick counter and sleep.
//
// Every deadline, delay and elapsed time in the system reads this clock, never the
// operating system directly, so that tests can run whole time-outs on a virtual clock
// without waiting.
#pragma once

#include <cstdint>

namespace zx {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since an arbitrary origin; never goes backwards.
  virtual uint64_t NowUs() = 0;
  // Suspends the caller for at least `us` microseconds.
  virtual void SleepUs(uint64_t us) = 0;

  // The millisecond tick counter: 32 bits, wrapping like the platform's tick count.
  uint32_t NowMs() { return static_cast<uint32_t>(NowUs() / 1000); }
  void SleepMs(uint32_t ms) { SleepUs(static_cast<uint64_t>(ms) * 1000); }
};

// CLOCK_MONOTONIC and nanosleep.
class MonotonicClock final : public Clock {
 public:
  uint64_t NowUs() override;
  void SleepUs(uint64_t us) override;
};

// A clock that only moves when told to. Sleeping advances it by the time slept, and every
// reading may advance it by a fixed step, so a loop that polls a deadline on it ends after
// a bounded number of readings without any real waiting.
//
// It can also jump ahead at random at its readings (SetJumps), or once at a chosen reading
// (JumpAt), as the time a host program sees does when the system runs other work between two of
// its steps: a test of a path whose result must not depend on when its host runs runs it under
// such a clock, seeded, so that a failure comes back with its seed.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t startUs = 0, uint64_t stepPerReadUs = 0)
      : now_(startUs), step_(stepPerReadUs) {}
  uint64_t NowUs() override {
    ++readings_;
    if (jumping_) [[unlikely]]
      Jump();
    const uint64_t t = now_;
    now_ += step_;
    return t;
  }
  void SleepUs(uint64_t us) override { now_ += us; }

  void AdvanceUs(uint64_t us) { now_ += us; }
  void AdvanceMs(uint64_t ms) { now_ += ms * 1000; }
  void SetNowUs(uint64_t us) { now_ = us; }
  // Time added after each reading (0: the clock stands still between sleeps).
  void SetStepPerReadUs(uint64_t us) { step_ = us; }
  uint64_t Readings() const { return readings_; }

  // From now on, before about one reading in `every` (drawn from `seed`; every 1: before each
  // reading), the clock jumps ahead by 1 to `maxUs` microseconds, the length drawn too; every 0
  // ends these jumps (a jump set with JumpAt still comes).
  void SetJumps(uint64_t seed, uint32_t every, uint64_t maxUs) {
    random_ = seed * 0x9E3779B97F4A7C15ull + 1;
    if (random_ == 0) random_ = 1;
    jumpEvery_ = every;
    jumpMaxUs_ = maxUs == 0 ? 1 : maxUs;
    jumping_ = jumpEvery_ != 0 || jumpAtReading_ != 0;
  }
  // One jump of `us` before the reading `n` readings from now (n from 1; 0 drops a jump not
  // yet made).
  void JumpAt(uint64_t n, uint64_t us) {
    jumpAtReading_ = n == 0 ? 0 : readings_ + n;
    jumpAtUs_ = us;
    jumping_ = jumpEvery_ != 0 || jumpAtReading_ != 0;
  }
  uint64_t Jumps() const { return jumps_; }
  uint64_t JumpedUs() const { return jumpedUs_; }

 private:
  uint64_t Next() {
    // xorshift64*: repeatable for a seed, whatever the platform.
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    return random_ * 0x2545F4914F6CDD1Dull;
  }
  void Jump() {
    if (readings_ == jumpAtReading_) {
      now_ += jumpAtUs_;
      ++jumps_;
      jumpedUs_ += jumpAtUs_;
      jumpAtReading_ = 0;
      jumping_ = jumpEvery_ != 0;
    }
    if (jumpEvery_ == 0 || Next() % jumpEvery_ != 0) return;
    const uint64_t us = 1 + Next() % jumpMaxUs_;
    now_ += us;
    ++jumps_;
    jumpedUs_ += us;
  }

  uint64_t now_;
  uint64_t step_;
  uint64_t readings_ = 0;
  uint64_t random_ = 1;
  bool jumping_ = false;  // jumps are set
  uint32_t jumpEvery_ = 0;
  uint64_t jumpAtReading_ = 0;
  uint64_t jumpAtUs_ = 0;
  uint64_t jumpMaxUs_ = 1;
  uint64_t jumps_ = 0;
  uint64_t jumpedUs_ = 0;
};

namespace detail {
// The installed clock (nullptr: the monotonic one); set only through SetClock.
extern Clock* gInstalledClock;
Clock& MonotonicClockInstance();
}  // namespace detail

// The installed clock; a MonotonicClock until something else is installed. Inline: every
// deadline, poll and simulated register access asks for it.
inline Clock& GetClock() {
  Clock* installed = detail::gInstalledClock;
  return installed != nullptr ? *installed : detail::MonotonicClockInstance();
}
// Installs `clock` (not owned; nullptr restores the monotonic clock) and returns the
// previous one.
Clock* SetClock(Clock* clock);

// The installed clock for code that reads it very often (the simulated programmer, at every
// register access): it looks at which clock is installed on every use, as GetClock() does,
// but reads and advances a VirtualClock without the virtual call.
class ClockView {
 public:
  ClockView() { Note(); }
  uint64_t NowUs() {
    if (VirtualClock* clock = Virtual()) [[likely]]
      return clock->VirtualClock::NowUs();
    return GetClock().NowUs();
  }
  // The installed clock when it is a VirtualClock, else null.
  VirtualClock* Virtual() {
    if (!Unchanged()) [[unlikely]]
      Note();
    return virtual_;
  }
  // Whether the installed clock is the one looked at last; then Virtual() is VirtualSeen().
  bool Unchanged() const { return detail::gInstalledClock == installed_; }
  VirtualClock* VirtualSeen() const { return virtual_; }

 private:
  void Note() {
    installed_ = detail::gInstalledClock;
    virtual_ = dynamic_cast<VirtualClock*>(installed_);
  }

  Clock* installed_ = nullptr;  // the installed clock when last looked at (null: monotonic)
  VirtualClock* virtual_ = nullptr;
};

// Installs a clock for the lifetime of the guard (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock) : previous_(SetClock(clock)) {}
  ~ScopedClock() { SetClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace zx

// The millisecond tick counter of the installed clock.
inline uint32_t GetTickMs() {
  return zx::GetClock().NowMs();
}
