// The kernel drives the simulated programmer: a hand-written word program powers a 27C256 in
// the simulated socket and reads bytes from it through pin operations.
#include <gtest/gtest.h>

#include <vector>

#include "engine/link/prog_command.h"
#include "tests/kernel/sim_eprom_fixture.h"

namespace {

using zx::test::Words;

// A 28-pin device sits from socket position 10 on: pin k (from 1) at position 9 + k.
constexpr uint8_t Code(int pin) {
  return static_cast<uint8_t>((9 + pin) * 4);
}

class KernelSimTest : public zx::test::SimEpromTest {
 public:
  KernelSimTest() {
    // List 0: A0..A14; list 1: O0..O7.
    SetList(0, {Code(10), Code(9), Code(8), Code(7), Code(6), Code(5), Code(4), Code(3), Code(25),
                Code(24), Code(21), Code(23), Code(2), Code(26), Code(27)});
    SetList(1, {Code(11), Code(12), Code(13), Code(15), Code(16), Code(17), Code(18), Code(19)});
    Voltage(0, 500, 0);  // VCC 5.00 V
  }
};

TEST_F(KernelSimTest, ReadsBytesThroughPinOperations) {
  const uint8_t vcc = Code(28);
  const uint8_t groundArg = static_cast<uint8_t>(Code(14) / 2 + 1);
  // Power on: VCC level, ground at pin 14 (a relay-ground position), the VCC driver at pin 28,
  // VPP, /CE and /OE low.
  Install(1, {KOP_SET_LEVEL,     0,
              KOP_COMMAND,       PC_RELAY_GND_PIN,
              KOP_COMMAND,       groundArg,
              KOP_COMMAND,       PC_VIRTUAL_GND_PIN,
              KOP_COMMAND,       groundArg,
              KOP_DATA,          uint16_t(vcc + 1),
              KOP_COMMAND,       PC_VCC_PIN,
              KOP_COMMAND,       uint16_t(vcc / 2 + 1),
              KOP_DATA,          uint16_t(vcc + 2),
              KOP_RESET_DRIVERS, KOP_DATA,
              Code(1),           KOP_DATA,
              Code(20),          KOP_DATA,
              Code(22)});
  // Read: the address in v0 on A0..A14, the data pins into v1.
  Install(2, {KOP_SET_PIN_STATES, 0, 0, KOP_READ_PIN_LIST, 1, 1});
  // Power off.
  Install(3, {KOP_POWER_DOWN, KOP_IDLE});

  ExpectReadsThrough(1, 2, 3);
}

TEST_F(KernelSimTest, DeadBoxTimesOutOnTheVirtualClock) {
  box.InjectFault(zx::SimFault::NeverReady());
  const uint32_t start = GetTickMs();
  EXPECT_EQ(Run({KOP_SET_LEVEL, 0, KOP_INC, 1}, 3), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(V(1).Value(), 0u);
  EXPECT_GT(GetTickMs() - start, 3000u);
}

}  // namespace
