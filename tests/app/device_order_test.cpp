// Every sample device selected after every other one, on ZxPar's parallel-port chain and on
// ZxUsb's USB link: the simulated socket then holds a new chip of the selected device, whatever
// stood there before, even a chip of the same model that identifies as another part (the four
// GAL16V8 samples share a model, and only one carries a signature). What the chip answers tells:
// the device's blank check and its verify against the new device's blank buffer (which read its
// identification where the device checks it) pass. Selecting the same device again keeps the
// chip the user worked on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_box.h"
#include "tests/app/sample_app.h"

namespace zx::test {
namespace {

using namespace zx::app;

using Case = SampleCase;

constexpr uint32_t kJumpEvery = 6;
constexpr uint64_t kJumpMaxUs = 1500;

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return TestName(std::string(info.param.sample.device) + "_" +
                  kLinkNames[static_cast<int>(info.param.link)]);
}

class AfterEveryOtherDevice : public SampleApp, public ::testing::WithParamInterface<Case> {
 protected:
  AfterEveryOtherDevice() : SampleApp(GetParam().link) {
    clock.SetStepPerReadUs(2);
    clock.SetJumps(GetParam().seed, kJumpEvery, kJumpMaxUs);
    jumpsFrom_ = ClockJumps::Of(clock);
  }
  ClockJumps jumpsFrom_;
};

INSTANTIATE_TEST_SUITE_P(Samples, AfterEveryOtherDevice,
                         ::testing::ValuesIn(SampleCases({Link::kEpp, Link::kUsb})), CaseName);

TEST_P(AfterEveryOtherDevice, TheSocketHoldsANewChipOfTheSelectedDevice) {
  Start();
  const SampleDevice& selected = GetParam().sample;
  const TSelectedDevice device = Device(selected);
  for (const SampleDevice& before : kSampleDevices) {
    if (std::string(before.device) == selected.device) continue;
    SCOPED_TRACE(std::string("after ") + before.device);
    // The device before with a chip of its own, as when it is the session's first.
    app->Link().Box()->Remove();
    ASSERT_TRUE(app->ChangeDevice(Device(before))) << shell.LogText();
    ASSERT_NE(app->Link().Box()->Chip(), nullptr);
    const uint64_t earlier = app->Link().Box()->Chip()->Id();
    ASSERT_TRUE(app->ChangeDevice(device)) << shell.LogText();
    ASSERT_EQ(gDemoMode, 0) << shell.LogText();
    ASSERT_NE(app->Link().Box()->Chip(), nullptr);
    EXPECT_NE(app->Link().Box()->Chip()->Id(), earlier) << "the chip of the device before stayed";
    NarrowRange(0, 0x40);
    if (Offers(kCmdBlankCheck)) Run(kCmdBlankCheck, "Blank check");
    if (Offers(kCmdVerify)) Run(kCmdVerify, "Verify");
  }
  ASSERT_NE(app->Link().Box()->Chip(), nullptr);
  const uint64_t chip = app->Link().Box()->Chip()->Id();
  ASSERT_TRUE(app->ChangeDevice(device)) << shell.LogText();
  ASSERT_NE(app->Link().Box()->Chip(), nullptr);
  EXPECT_EQ(app->Link().Box()->Chip()->Id(), chip) << "the same device again took a new chip";
  ExpectJumped(clock, jumpsFrom_, kJumpEvery, kJumpMaxUs);
}

}  // namespace
}  // namespace zx::test
