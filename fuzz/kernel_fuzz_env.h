// What a fuzz target of the kernel runs in: a virtual clock, a headless shell, a recording
// transport answering from a script, the link and kernel state reset; everything is reset
// again when it goes. The kernel bounds loops by time, so the clock moves ten seconds at every
// reading: a loop ends after a few steps for each ten seconds of the longest deadline it arms
// (at most 65535 s).
#pragma once

#include <cstdint>

#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "platform/clock.h"
#include "services/headless_shell.h"
#include "tests/support/recording_driver.h"

namespace zx::fuzz {

class KernelFuzzEnv {
 public:
  static constexpr uint64_t kClockStepUs = 10000000;

  KernelFuzzEnv() {
    ResetLinkState();
    ResetKernelState();
  }
  ~KernelFuzzEnv() { ResetKernelState(); }
  KernelFuzzEnv(const KernelFuzzEnv&) = delete;
  KernelFuzzEnv& operator=(const KernelFuzzEnv&) = delete;

  // 64 answer bits from the bits of `answers`, replies counting up from `reply`, and status
  // bytes that report an over-current when bit 3 of `reply` is set.
  void ScriptTransport(uint8_t answers, uint8_t reply) {
    for (int i = 0; i < 64; ++i) {
      drv.answers.push_back((answers >> (i % 8)) & 1);
      drv.replies.push_back(static_cast<uint8_t>(reply + i));
      drv.statuses.push_back(static_cast<uint8_t>(reply & 0x08));
    }
  }

  VirtualClock clock{1000000, kClockStepUs};
  HeadlessShell shell;
  test::RecordingDriver drv;

 private:
  ScopedClock clockGuard_{&clock};
  ScopedShell shellGuard_{&shell};
  test::ScopedDriver driverGuard_{&drv};
};

}  // namespace zx::fuzz
