// However long the host is away at any one moment of a wait for the box, the wait succeeds when
// the box is ready by the time the host looks again: every wait of every transport (the direct
// adapter, the parallel-port link with either plug-in family, the USB unit's own waits) looks
// at the box once more after it has seen its deadline pass, and fails only when the box is
// still busy then.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "tests/support/sim_programmer.h"
#include "tests/support/test_support.h"

namespace zx::test {
namespace {

class LateLook : public EngineTest, public ::testing::WithParamInterface<SimLink> {
 protected:
  LateLook() { clock.SetStepPerReadUs(1); }
};

INSTANTIATE_TEST_SUITE_P(Links, LateLook,
                         ::testing::Values(SimLink::kDirect, SimLink::kLptEpp, SimLink::kLptByte,
                                           SimLink::kUsb),
                         [](const auto& link) { return SimLinkName(link.param); });

constexpr uint8_t kPinZeroReleased = 0x02;
constexpr uint64_t kAwayUs = 10'000'000;  // past every deadline the links arm

// The box busy for n x 100 us, as a command another exchange left it with.
void KeepBusy(SimBox& box, uint16_t n) {
  ASSERT_TRUE(box.WriteCommand(PC_DELAY_100US));
  ASSERT_TRUE(box.WriteData(static_cast<uint8_t>(n)));
  ASSERT_TRUE(box.WriteData(static_cast<uint8_t>(n >> 8)));
}

TEST_P(LateLook, AWaitLooksAtTheBoxOnceMoreAfterItsDeadlinePassed) {
  SimProgrammer programmer(GetParam());
  ASSERT_TRUE(programmer.Connect());
  CDrvBase* driver = programmer.driver();
  // The readings of the clock in one wait for the busy box (a wait that looks at the box only
  // when its busy time is over takes few).
  SetCommTimeoutMs(1000);
  KeepBusy(programmer.box, 50);
  const uint64_t before = clock.Readings();
  int answer = -1;
  ASSERT_EQ(driver->WriteDataTestBit(&answer, kPinZeroReleased), 1);
  const uint64_t readings = std::min<uint64_t>(clock.Readings() - before, 16);
  // The host is away once, at each of those readings in turn, each time long enough to pass the
  // deadline and the box's busy time.
  for (uint64_t reading = 1; reading <= readings; ++reading) {
    SCOPED_TRACE("away at reading " + std::to_string(reading));
    SetCommTimeoutMs(1000);
    KeepBusy(programmer.box, 50);
    const ClockJumps from = ClockJumps::Of(clock);
    clock.JumpAt(reading, kAwayUs);
    int bit = -1;
    EXPECT_EQ(driver->WriteDataTestBit(&bit, kPinZeroReleased), 1);
    EXPECT_EQ(gLinkError, kLinkOk);
    EXPECT_EQ(clock.Jumps(), from.jumps + 1) << "the wait read the clock fewer times";
    EXPECT_EQ(clock.JumpedUs(), from.jumpedUs + kAwayUs);
    clock.JumpAt(0, 0);
  }
  EXPECT_EQ(programmer.box.Stats().writesWhileBusy, 0u);
  // A box that is still busy when the host looks after its deadline fails the wait.
  SetCommTimeoutMs(500);
  KeepBusy(programmer.box, 20000);
  int bit = -1;
  EXPECT_EQ(driver->WriteDataTestBit(&bit, kPinZeroReleased), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

// Finding the box: however long the host is away at one moment of the connection (its resets,
// the box's start after them, the identification), the box is found.
TEST_P(LateLook, TheBoxIsFoundHoweverLongTheHostIsAwayAtOneMoment) {
  uint64_t readings = 0;
  {
    SimProgrammer programmer(GetParam());
    const uint64_t before = clock.Readings();
    ASSERT_TRUE(programmer.Connect());
    readings = clock.Readings() - before;
  }
  for (uint64_t reading = 1; reading <= readings; ++reading) {
    SCOPED_TRACE("away at reading " + std::to_string(reading));
    SimProgrammer programmer(GetParam());
    const ClockJumps from = ClockJumps::Of(clock);
    clock.JumpAt(reading, kAwayUs);
    EXPECT_TRUE(programmer.Connect());
    EXPECT_EQ(clock.Jumps(), from.jumps + 1) << "the connection read the clock fewer times";
    EXPECT_EQ(clock.JumpedUs(), from.jumpedUs + kAwayUs);
    clock.JumpAt(0, 0);
  }
}

}  // namespace
}  // namespace zx::test
