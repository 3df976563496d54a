// The EPROM block-streaming groups end to end on the sample parts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/groups/eprom_group.h"
#include "sim/sim_parallel_memory.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {

struct Sample {
  const char* device;
  const SimMemoryPart& (*part)();
};

class Smoke : public GroupTest, public ::testing::WithParamInterface<Sample> {
 protected:
  void SetUp() override {
    auto chip = std::make_unique<SimParallelMemory>(GetParam().part());
    memory = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select(GetParam().device);
  }
  SimParallelMemory* memory = nullptr;
};

TEST_P(Smoke, ProgramReadVerify) {
  const int bytes = memory->CellBytes();
  mem()->Number(kOptEndAddress) = 0x1FF;
  std::vector<uint8_t> data(0x200 * bytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(data.size()));
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  std::vector<uint8_t> chip = memory->Bytes();
  chip.resize(data.size());
  EXPECT_EQ(chip, data);
  std::vector<uint8_t> blank(data.size(), 0);
  gMainBuffer->Write(blank.data(), 0, static_cast<int>(blank.size()));
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, static_cast<int>(data.size())), data);
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  shell.Clear();
  gMainBuffer->SetByte(5, gMainBuffer->GetByte(5) ^ 0x40);
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0) << shell.LogText();
  std::printf("%s\n", shell.LogText().c_str());
}

INSTANTIATE_TEST_SUITE_P(S, Smoke,
                         ::testing::Values(Sample{"27C010", &Part27C010},
                                           Sample{"27C010-RC", &Part27C010},
                                           Sample{"28C256", &Part28C256},
                                           Sample{"27C1024", &Part27C1024},
                                           Sample{"29C256", &Part29C256}));

}  // namespace
}  // namespace zx::test
