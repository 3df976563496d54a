// The fixture of the tests that run over every sample device of the sample database with the
// simulator's chip for it (sim/sim_samples.h): the chip in the socket, placed as the test
// says, and the device selected.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "sim/sim_box.h"
#include "sim/sim_samples.h"
#include "tests/groups/group_fixture.h"
#include "tests/support/option_trace.h"

namespace zx::test {

class SampleChipTest : public GroupTest, public ::testing::WithParamInterface<SimSampleChip> {
 protected:
  const char* DeviceName() const { return GetParam().deviceName; }

  // The sample's chip in the socket and the sample device selected.
  void InsertAndSelect(SimPlacement placement = SimPlacement::Correct()) {
    std::unique_ptr<SimChip> chip = MakeSampleChip(DeviceName());
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(box().Insert(std::move(chip), placement));
    Select(DeviceName(), GetParam().vendor);
  }
};

// Every sample, for INSTANTIATE_TEST_SUITE_P.
inline auto EverySampleChip() {
  return ::testing::ValuesIn(SimSampleChips().begin(), SimSampleChips().end());
}

// A sample's parameter name: its device name ("27C010-RC" as 27C010_RC).
inline std::string SampleChipName(const ::testing::TestParamInfo<SimSampleChip>& info) {
  return TestNameOf(info.param.deviceName);
}

}  // namespace zx::test
