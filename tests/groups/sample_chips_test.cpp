// The simulator's chip for every sample device: the device is in the sample database, its
// group comes up on the chip, and a fresh chip reads as blank through the whole command.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_samples.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {

class SampleChip : public GroupTest, public ::testing::WithParamInterface<SimSampleChip> {};

TEST_P(SampleChip, ComesUpAndReadsBlankWhenFresh) {
  std::unique_ptr<SimChip> chip = MakeSampleChip(GetParam().deviceName);
  ASSERT_NE(chip, nullptr);
  ASSERT_TRUE(box().Insert(std::move(chip)));
  Select(GetParam().deviceName);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleChip,
                         ::testing::ValuesIn(SimSampleChips().begin(), SimSampleChips().end()),
                         [](const auto& sample) {
                           std::string name = sample.param.deviceName;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(SampleChipNames, AVendorPrefixFindsTheLongestSampleName) {
  const std::unique_ptr<SimChip> gal = MakeSampleChip("XYGAL16V8-PES");
  ASSERT_NE(gal, nullptr);
  EXPECT_EQ(MakeSampleChip("AM27C256")->Name(), MakeSampleChip("27C256")->Name());
  EXPECT_EQ(MakeSampleChip("NOSUCHPART"), nullptr);
}

}  // namespace
}  // namespace zx::test
