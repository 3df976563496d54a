// TTimeout: a latching millisecond deadline on the installed clock.
#pragma once

#include <cstdint>

struct TTimeout {
  uint32_t expired;    // 0 or 1; latched by Expired()
  uint32_t startTick;  // tick counter when armed
  uint32_t limit;      // milliseconds

  TTimeout();

  // Arms the deadline: limit := ms, start := now, expired := 0.
  void Arm(uint32_t ms);
  // Latching test: becomes 1 once limit < now - start (unsigned, so the tick wrap does no
  // harm) and stays 1 until the next Arm.
  int Expired();
};

// Formats a millisecond count as "%02d:%02d:%02d.%02d" (hours mod 24) into out[20].
void FormatElapsedMs(uint32_t ms, char out[20]);
