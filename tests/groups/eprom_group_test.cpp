// The EPROM block-streaming groups end to end on the sample 27C010.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/groups/eprom_group.h"
#include "sim/sim_parallel_memory.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {

class Eprom27C010 : public GroupTest {
 protected:
  void SetUp() override {
    auto chip = std::make_unique<SimParallelMemory>(Part27C010());
    eprom = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select("27C010");
  }
  SimParallelMemory* eprom = nullptr;
};

TEST_F(Eprom27C010, Smoke) {
  mem()->Number(kOptEndAddress) = 0x3FF;
  std::vector<uint8_t> data(0x400);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 3);
  gMainBuffer->Write(data.data(), 0, 0x400);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  std::vector<uint8_t> chip = eprom->Bytes();
  chip.resize(0x400);
  EXPECT_EQ(chip, data);
}

}  // namespace
}  // namespace zx::test
