#include "platform/timeout.h"

#include <cstdio>

#include "platform/clock.h"

TTimeout::TTimeout() : text{}, expired(0), startTick(0), limit(0) {}

void TTimeout::Arm(uint32_t ms) {
  limit = ms;
  startTick = GetTickMs();
  expired = 0;
}

void TTimeout::Start() {
  startTick = GetTickMs();
  expired = 0;
}

int TTimeout::Expired() {
  if (!expired && limit < static_cast<uint32_t>(GetTickMs() - startTick)) expired = 1;
  return static_cast<int>(expired);
}

uint32_t TTimeout::ElapsedMs() const {
  return static_cast<uint32_t>(GetTickMs() - startTick);
}

namespace {
// Sleeps in short slices until now - start > limit, so the wait ends on any clock.
void WaitPast(uint32_t start, uint32_t limit) {
  zx::Clock& clock = zx::GetClock();
  for (;;) {
    const uint32_t elapsed = static_cast<uint32_t>(clock.NowMs() - start);
    if (elapsed > limit) return;
    const uint32_t remaining = limit - elapsed + 1;
    clock.SleepMs(remaining < 10 ? remaining : 10);
  }
}
}  // namespace

void TTimeout::WaitExpired() {
  WaitPast(startTick, limit);
  expired = 1;
}

void TTimeout::Delay(uint32_t ms) {
  limit = ms;
  startTick = GetTickMs();
  WaitPast(startTick, limit);
}

void FormatElapsedMs(uint32_t e, char out[20]) {
  const unsigned hours = (e / 3600000u) % 24u;
  const unsigned minutes = (e / 60000u) % 60u;
  const unsigned seconds = (e / 1000u) % 60u;
  const unsigned hundredths = (e / 10u) % 100u;
  std::snprintf(out, 20, "%02u:%02u:%02u.%02u", hours, minutes, seconds, hundredths);
}

const char* TTimeout::ElapsedText() {
  FormatElapsedMs(ElapsedMs(), text);
  return text;
}
