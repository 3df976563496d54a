// The engine's three latching deadlines on the millisecond tick counter.
//
// gCommTimeout bounds every hardware exchange: the caller arms it just before the call, and
// the transport's wait loops poll it. gPollTimeout bounds the kernel's wait instructions (in
// ticks of 56 ms) and gUserTimer the kernel's user timer (in seconds). Arming sets
// limit := the value, start := now, expired := 0. Every sum and product is computed in 32 bits
// and saturates instead of wrapping.
#pragma once

#include <cstdint>

#include "platform/timeout.h"

extern TTimeout gCommTimeout;
extern TTimeout gPollTimeout;
extern TTimeout gUserTimer;

// Milliseconds of one poll tick.
inline constexpr uint32_t kPollTickMs = 56;

// Arms gCommTimeout with ms.
void SetCommTimeoutMs(uint32_t ms);
// Arms gCommTimeout with s x 1000 ms (a negative count arms 0 ms).
void SetCommTimeoutSeconds(int16_t s);
// Adds ms (sign-extended) to the limit of gCommTimeout without re-arming; never below 0.
void AddCommTimeoutMs(int16_t ms);
// Adds n x 56 ms to the limit of gCommTimeout without re-arming.
void AddCommTimeoutTicks(uint32_t n);
// Latched expiry of gCommTimeout.
int CommTimeoutExpired();

// Arms gPollTimeout with n x 56 ms.
void SetPollTimeoutTicks(uint32_t n);
int PollTimeoutExpired();

// Arms gUserTimer with s x 1000 ms and gCommTimeout with (s + 10) x 1000 ms (a negative count
// counts as 0).
void StartUserTimer(int16_t s);
int UserTimerExpired();

// All three deadlines back to their start state: every field 0.
void ResetDeadlines();
