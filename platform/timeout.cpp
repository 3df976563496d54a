/*
 * Measures elapsed milliseconds against a limit and formats them as text.
 */
#include "platform/timeout.h"

#include <cstdio>

#include "platform/clock.h"

TTimeout::TTimeout() : expired(0), startTick(0), limit(0) {}

void TTimeout::Arm(uint32_t ms) {
  limit = ms;
  startTick = GetTickMs();
  expired = 0;
}

int TTimeout::Expired() {
  // Unsigned subtraction survives a tick wrap: 0xFFFFFFF0 to 0x10 is 32 ms. Once set, expired
  // stays until Arm.
  if (!expired && limit < static_cast<uint32_t>(GetTickMs() - startTick)) expired = 1;
  return static_cast<int>(expired);
}

void FormatElapsedMs(uint32_t e, char out[20]) {
  // 3723450 gives "01:02:03.45"; hours restart after 23.
  const unsigned hours = (e / 3600000u) % 24u;
  const unsigned minutes = (e / 60000u) % 60u;
  const unsigned seconds = (e / 1000u) % 60u;
  const unsigned hundredths = (e / 10u) % 100u;
  std::snprintf(out, 20, "%02u:%02u:%02u.%02u", hours, minutes, seconds, hundredths);
}
