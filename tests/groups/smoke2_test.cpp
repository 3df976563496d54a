/*
 * Programs a pattern into a simulated chip, reads it back through a zeroed main buffer and
 * verifies it, once for each device in the table at the end.
 */
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>
#include "sim/sim_mcu51.h"
#include "sim/sim_pic16.h"
#include "sim/sim_serial_prom.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {
struct McuSample {
  const char* device;
  // Insert takes ownership of the chip, so the row holds a factory and not a chip.
  std::function<std::unique_ptr<SimChip>()> make;
  int cells;
  int bytes;
};
class Smoke2 : public GroupTest, public ::testing::WithParamInterface<McuSample> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box().Insert(GetParam().make()));
    Select(GetParam().device);
  }
};
TEST_P(Smoke2, ProgramReadVerify) {
  const int bytes = GetParam().bytes;
  // The end address is inclusive: 0x40 cells end at 0x3F.
  mem()->Number(kOptEndAddress) = GetParam().cells - 1;
  std::vector<uint8_t> data(GetParam().cells * bytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  // Two-byte cells keep six bits of each odd byte, so 14 bits a cell: byte 9 is 0x42 and becomes
  // 0x02.
  if (bytes == 2) for (size_t i = 1; i < data.size(); i += 2) data[i] &= 0x3F;
  gMainBuffer->Write(data.data(), 0, static_cast<int>(data.size()));
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  // Without the zeroes, a Read that stored nothing would still match the pattern.
  std::vector<uint8_t> blank(data.size(), 0);
  gMainBuffer->Write(blank.data(), 0, static_cast<int>(blank.size()));
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, static_cast<int>(data.size())), data);
  shell.Clear();
  // The buffer now holds what Read left there, not a fresh copy of the pattern.
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  std::printf("%s\n", shell.LogText().c_str());
}
INSTANTIATE_TEST_SUITE_P(S, Smoke2,
  ::testing::Values(
    McuSample{"89C51", [] { return std::make_unique<SimMcu51>(SimMcu51::Kind::kFlash); }, 0x40, 1},
    McuSample{"87C51", [] { return std::make_unique<SimMcu51>(SimMcu51::Kind::kEpromWithEncryption); }, 0x40, 1},
    McuSample{"16F84", [] { return std::make_unique<SimPic16>(); }, 0x20, 2},
    McuSample{"17S32", [] { return std::make_unique<SimSerialProm>(); }, 0x20, 2}));
}  // namespace
}  // namespace zx::test
