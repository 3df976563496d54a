// Every sample chip turned end for end in the socket: its VCC pin sits where the device's
// ground is switched and its ground pin where VCC is supplied, so powering it draws an
// over-current, as a real part does. The command stops at the power-on, says why, fails and
// leaves the chip as it was, whatever the chip's model and the device's family.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/groups/sample_chips.h"

namespace zx::test {
namespace {

using ReversedSample = SampleChipTest;

TEST_P(ReversedSample, PoweringItTripsTheOverCurrentAndTheCommandFails) {
  InsertAndSelect(SimPlacement::Reversed());
  // The insertion check (where the device's options ask for it) sees poor contact; go on past
  // it, as an operator who ignores it would.
  for (int i = 0; i < 8; ++i)
    shell.boxAnswers.push_back(kIdIgnore);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0) << shell.LogText();
  // Where the part's ground pin lands on the device's VCC, the power-on trips; where its VCC
  // pin lands on a pin the device drives low only to read (the 27C1024's /OE, the serial
  // PROM's /CE), the first read does, and the step's end reports it.
  const std::string name = DeviceName();
  const bool atTheFirstRead = name == "27C1024" || name == "17S32";
  EXPECT_EQ(shell.Logged("Device inserted backwards or damaged already!"), !atTheFirstRead)
      << shell.LogText();
  EXPECT_EQ(shell.Logged("Over current detected !"), atTheFirstRead) << shell.LogText();
  EXPECT_EQ(box().Leds(), kLedFail);
  // Placed correctly, the same device passes (the trip came from the placement alone).
  std::unique_ptr<SimChip> again = box().Remove();
  ASSERT_TRUE(box().Insert(std::move(again)));
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

INSTANTIATE_TEST_SUITE_P(Samples, ReversedSample, EverySampleChip(), SampleChipName);

}  // namespace
}  // namespace zx::test
