// The simulator's chip for every sample device: the device is in the sample database, its
// group comes up on the chip, and a fresh chip reads as blank through the whole command.
#include <gtest/gtest.h>

#include <memory>

#include "sim/sim_samples.h"
#include "tests/groups/sample_chips.h"

namespace zx::test {
namespace {

using SampleChip = SampleChipTest;

TEST_P(SampleChip, ComesUpAndReadsBlankWhenFresh) {
  InsertAndSelect();
  // The status pane shows the supply the device's script sets.
  ASSERT_NE(gCurrentGroup->VccValue(), nullptr);
  EXPECT_EQ(*gCurrentGroup->VccValue(), 500);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleChip, EverySampleChip(), SampleChipName);

// The size the status pane shows, and how it names it: a memory's cells and width, a logic
// device's fuses, a programming file's data length.
using PaneSize = GroupTest;

TEST_F(PaneSize, EachFamilyShowsItsOwnSize) {
  const struct {
    const char* device;
    int kind;
    const char* sizeLine;
  } cases[] = {{"27C256", 0, "8000hX8"}, {"GAL16V8", 1, "2194"}, {"EPX64", 2, "64"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    Select(c.device);
    EXPECT_EQ(gDevView.deviceKind, c.kind);
    EXPECT_EQ(gDevView.sizeLine, c.sizeLine);
  }
}

TEST(SampleChipNames, AVendorPrefixFindsTheLongestSampleName) {
  const std::unique_ptr<SimChip> gal = MakeSampleChip("XYGAL16V8-PES");
  ASSERT_NE(gal, nullptr);
  EXPECT_EQ(MakeSampleChip("AM27C256")->Name(), MakeSampleChip("27C256")->Name());
  EXPECT_EQ(MakeSampleChip("NOSUCHPART"), nullptr);
}

}  // namespace
}  // namespace zx::test
