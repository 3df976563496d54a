// The EPROM families' block-streaming routines in the box: what they do at the part's pins
// whatever state the host's own pin operations left them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/link/prog_command.h"
#include "sim/sim_box.h"
#include "sim/sim_parallel_memory.h"
#include "tests/sim/sim_host.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

class EpromRoutineInBox : public test::EngineTest {
 protected:
  // The 28C256 where a 28-pin part sits, powered at 5 V.
  EpromRoutineInBox() {
    auto chip = std::make_unique<SimParallelMemory>(Part28C256());
    eeprom = chip.get();
    EXPECT_TRUE(box.Insert(std::move(chip)));
    Send({PC_SET_LEVEL, 0, 100});
    Send({PC_VCC_PIN, SupplyPinOperand(Position(28), true)});
    Send({PC_VIRTUAL_GND_PIN, SupplyPinOperand(Position(14), true)});
  }
  static int Position(int pin) { return SimSocket::PositionOf(pin, 28, SimPlacement::Correct()); }
  void Send(std::initializer_list<uint8_t> bytes) { test::SimHost{clock, box}.Send(bytes); }
  void Data(uint8_t b) { test::SimHost{clock, box}.Data(b); }
  SimBox box;
  SimParallelMemory* eeprom = nullptr;
};

// A read walks the cells with /WE held high at every read cycle, even when the host's shifts
// left /WE low: with /CE low, /WE low and /OE rising the part would start a write cycle.
TEST_F(EpromRoutineInBox, AReadNeverWritesWhateverTheHostLeftOnWe) {
  const std::vector<uint8_t> cells = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  eeprom->Load(0, cells);
  Send({PC_UPLOAD, 0xAA, 0x55, 0x00, 0xC1, 0x00, 0x00, 0x00});
  Send({PC_CALL, 0xAA, 0x55, 0x00, 0xC1});
  ASSERT_TRUE(box.RoutineRunning());
  for (uint8_t b : {1, 0, 0, 0, 0, 0, 1})  // read from cell 0
    Data(b);
  EXPECT_EQ(box.ReadData(), cells[0]);
  // Two shifts of one bit: a 1 onto /CE (clocked on an empty position), then one with /WE as
  // the clock, idle low: the part deselected, /WE is left low.
  Send({PC_SHIFT_OUT, static_cast<uint8_t>(Position(20) << 2), 0x00, 0x00, 0x01});
  Send({PC_SHIFT_OUT, 0x00, static_cast<uint8_t>(Position(27) << 2), 0x00, 0x00});
  ASSERT_EQ(box.Socket().Logic(Position(20)), 1);
  ASSERT_EQ(box.Socket().Logic(Position(27)), 0);
  for (size_t i = 1; i < cells.size(); ++i) {
    clock.AdvanceUs(50);
    Data(kReadAck);
    EXPECT_EQ(box.ReadData(), cells[i]) << "cell " << i;
  }
  Send({PC_END_ROUTINE, 0xAA, 0x55});
  clock.AdvanceUs(Part28C256().cells);
  EXPECT_EQ(eeprom->Writes(), 0);
  for (size_t i = 0; i < cells.size(); ++i)
    EXPECT_EQ(eeprom->Cell(static_cast<uint32_t>(i)), cells[i]) << "cell " << i;
}

}  // namespace
}  // namespace zx
