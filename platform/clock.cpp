/*
 * Reads and sleeps on the system's monotonic clock, and keeps the pointer through which SetClock
 * swaps in another.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace zx {

uint64_t MonotonicClock::NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 5999 ns give 2000005; the rest below a microsecond is dropped.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void MonotonicClock::SleepUs(uint64_t us) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(us / 1000000u);
  ts.tv_nsec = static_cast<long>((us % 1000000u) * 1000u);
  // A signal ends nanosleep early with the time left in ts, so the loop sleeps only the remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace detail {

Clock* gInstalledClock = nullptr;

Clock& MonotonicClockInstance() {
  static MonotonicClock clock;  // function-local: safe to use during static initialisation
  return clock;
}

}  // namespace detail

Clock* SetClock(Clock* clock) {
  Clock* previous = detail::gInstalledClock;
  detail::gInstalledClock = clock;
  return previous;
}

}  // namespace zx
