// A kernel over the simulated programmer with a 27C256 holding a known pattern in its socket.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/sim_box.h"
#include "sim/sim_eprom.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/drv_sim.h"
#include "tests/support/live_parts.h"

namespace zx::test {

class SimEpromTest : public KernelTest {
 public:
  SimEpromTest() {
    auto chip = std::make_unique<SimEprom27C256>();
    eprom = chip.get();
    std::vector<uint8_t> pattern(SimEprom27C256::kSize);
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    eprom->Load(0, pattern);
    EXPECT_TRUE(box.Insert(std::move(chip)));
  }

  // Powers the chip with function `powerOn`, reads a few addresses with function `read` (the
  // address in variable 0, the byte into variable 1), powers it off with `powerOff`, and
  // checks that the box understood every byte it was sent.
  void ExpectReadsThrough(int16_t powerOn, int16_t read, int16_t powerOff) {
    ASSERT_EQ(TKernel::CallFunction(powerOn, 10), 1u) << gLinkError;
    EXPECT_TRUE(eprom->Powered());
    for (uint32_t address : {0x0000u, 0x0001u, 0x1234u, 0x4AC5u, 0x7FFFu}) {
      V(0).SetValue(address);
      ASSERT_EQ(TKernel::CallFunction(read, 10), 1u) << gLinkError;
      EXPECT_EQ(V(1).Byte(), eprom->Memory()[address]) << std::hex << address;
    }
    EXPECT_EQ(TKernel::CallFunction(powerOff, 10), 1u);
    EXPECT_EQ(TKernel::EndSequence(), 0);
    EXPECT_FALSE(eprom->Powered());
    EXPECT_EQ(zx::test::LiveParts(box.Socket()), "") << "the power-off leaves the socket dead";
    EXPECT_EQ(box.Stats().unknownCommands, 0u);
    EXPECT_EQ(box.Stats().framingErrors, 0u);
  }

  SimBox box;
  CDrvSim sim{box};
  ScopedDriver simInstalled{&sim};
  SimEprom27C256* eprom = nullptr;
};

}  // namespace zx::test
