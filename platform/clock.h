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
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t startUs = 0, uint64_t stepPerReadUs = 0)
      : now_(startUs), step_(stepPerReadUs) {}
  uint64_t NowUs() override {
    ++readings_;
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

 private:
  uint64_t now_;
  uint64_t step_;
  uint64_t readings_ = 0;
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
