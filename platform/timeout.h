// TTimeout: a latching millisecond deadline on the installed clock.
#pragma once

#include <cstdint>

struct TTimeout {
  char text[20];       // receives the elapsed-time text "%02d:%02d:%02d.%02d"
  uint32_t expired;    // 0 or 1; latched by Expired()
  uint32_t startTick;  // tick counter when armed
  uint32_t limit;      // milliseconds

  TTimeout();

  // Arms the deadline: limit := ms, start := now, expired := 0.
  void Arm(uint32_t ms);
  // start := now, expired := 0; the limit is kept.
  void Start();
  // expired := 0; the start and the limit are kept.
  void ClearExpired() { expired = 0; }
  // limit := s x 1000 ms (a negative count gives 0), without re-arming.
  void SetLimitSeconds(int16_t s) { limit = s > 0 ? static_cast<uint32_t>(s) * 1000u : 0u; }
  // limit := ms, without re-arming.
  void SetLimitMs(uint32_t ms) { limit = ms; }
  // Latching test: becomes 1 once limit < now - start (unsigned, so the tick wrap does no
  // harm) and stays 1 until the next Start or Arm.
  int Expired();
  // Waits until now - start exceeds the limit, then sets the expired flag.
  void WaitExpired();
  // limit := ms, start := now, then waits until now - start exceeds the limit; the expired
  // flag is not touched.
  void Delay(uint32_t ms);
  // Milliseconds since the start (unsigned 32-bit).
  uint32_t ElapsedMs() const;
  // Fills `text` with the time since the start as "%02d:%02d:%02d.%02d" and returns it.
  const char* ElapsedText();
};

// Formats a millisecond count as "%02d:%02d:%02d.%02d" (hours mod 24) into out[20].
void FormatElapsedMs(uint32_t ms, char out[20]);
