/*
 * Arms and polls the three deadlines, working out seconds and ticks in 64 bits before clamping
 * them to 32. Requests that arm gCommTimeout go through ArmComm, where an installed hook may
 * change the value; the poll and user timers bypass the hook.
 */
#include "engine/link/deadlines.h"

#include <algorithm>
#include <limits>

TTimeout gCommTimeout;
TTimeout gPollTimeout;
TTimeout gUserTimer;

namespace {

constexpr uint64_t kMaxLimit = std::numeric_limits<uint32_t>::max();

uint32_t Saturate(uint64_t value) {
  return static_cast<uint32_t>(std::min(value, kMaxLimit));
}

uint32_t SecondsToMs(int32_t s) {
  return s > 0 ? Saturate(static_cast<uint64_t>(s) * 1000u) : 0;
}

zx::LinkDeadlineHook* gDeadlineHook = nullptr;

// Arms gCommTimeout as the installed build hook has it.
void ArmComm(uint32_t ms) {
  zx::LinkDeadlineHook* hook = gDeadlineHook;
  // Map runs before arming and Armed after it, so Armed gets the mapped value, not the requested
  // one.
  if (hook != nullptr) ms = hook->Map(ms);
  gCommTimeout.Arm(ms);
  if (hook != nullptr) hook->Armed(ms);
}

}  // namespace

zx::LinkDeadlineHook* zx::SetLinkDeadlineHook(LinkDeadlineHook* hook) {
  LinkDeadlineHook* previous = gDeadlineHook;
  gDeadlineHook = hook;
  return previous;
}

zx::LinkDeadlineHook* zx::GetLinkDeadlineHook() {
  return gDeadlineHook;
}

void SetCommTimeoutMs(uint32_t ms) {
  ArmComm(ms);
}

void SetCommTimeoutSeconds(int16_t s) {
  ArmComm(SecondsToMs(s));
}

void AddCommTimeoutTicks(uint32_t n) {
  // Only the limit grows; the hook is not consulted or told.
  gCommTimeout.limit = Saturate(gCommTimeout.limit + static_cast<uint64_t>(n) * kPollTickMs);
}

int CommTimeoutExpired() {
  return gCommTimeout.Expired();
}

void SetPollTimeoutTicks(uint32_t n) {
  gPollTimeout.Arm(Saturate(static_cast<uint64_t>(n) * kPollTickMs));
}

int PollTimeoutExpired() {
  return gPollTimeout.Expired();
}

void StartUserTimer(int16_t s) {
  // s = 5 arms 5000 ms here and asks for 15000 ms on the link; s = -3 gives 0 and 10000.
  const int32_t seconds = std::max<int32_t>(s, 0);
  gUserTimer.Arm(SecondsToMs(seconds));
  ArmComm(SecondsToMs(seconds + 10));
}

int UserTimerExpired() {
  return gUserTimer.Expired();
}

void ResetDeadlines() {
  gCommTimeout = TTimeout();
  gPollTimeout = TTimeout();
  gUserTimer = TTimeout();
}
