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

namespace zx {

// How one build of the program treats the deadlines the shared code arms and the kernel's
// blocks. The parallel-port build installs nothing and every value stands; the USB build
// (usb/usb_build.h) raises the short deadlines, sends every deadline to its unit and runs
// kernel blocks with queued transfers.
class LinkDeadlineHook {
 public:
  virtual ~LinkDeadlineHook() = default;
  // The deadline to arm when the shared code asks for `ms`.
  virtual uint32_t Map(uint32_t ms) = 0;
  // gCommTimeout has just been armed with `ms`.
  virtual void Armed(uint32_t ms) = 0;
  // A kernel block begins, asked to run for `seconds`; the seconds it runs under.
  virtual int16_t BlockBegin(int16_t seconds) = 0;
  // A kernel block ended with `result`; the block's result after the build's own end step.
  virtual uint32_t BlockEnd(uint32_t result) = 0;
  // The deadline of a pin-list read (HwReadPinList).
  virtual uint32_t PinListMs() = 0;
  // The build's own link test, run before every device command in place of the echo test of
  // the parallel-port build; -1 when the build has none.
  virtual int LinkTest() { return -1; }
};

// Installs the hook (not owned; nullptr: none) and returns the previous one.
LinkDeadlineHook* SetLinkDeadlineHook(LinkDeadlineHook* hook);
LinkDeadlineHook* GetLinkDeadlineHook();

}  // namespace zx
