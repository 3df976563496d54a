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
  uint8_t Answer() { return test::SimHost{clock, box}.Answer(); }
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

// The write modes of the stream, each over a cell that already holds its value and an erased
// one: program writes both, program-and-verify only the one that differs, verify none; no other
// cell of the part changes.
TEST_F(EpromRoutineInBox, EachWriteModeWritesOnlyWhatItMust) {
  struct Case {
    uint8_t mode;
    uint8_t secondVerdict;
    int writes;
    uint8_t secondCell;
  };
  for (const Case& c : {Case{2, 0x01, 2, 0x5A}, Case{3, 0x01, 1, 0x5A}, Case{4, 0x00, 0, 0xFF}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode});
    const std::vector<uint8_t> before(Part28C256().cells, 0xFF);
    eeprom->Load(0, before);
    eeprom->Load(0x10, std::vector<uint8_t>{0xA5});
    const int writesBefore = eeprom->Writes();
    Send({PC_UPLOAD, 0xAA, 0x55, 0x00, 0xC1, 0x00, 0x00, 0x00});
    Send({PC_CALL, 0xAA, 0x55, 0x00, 0xC1});
    ASSERT_TRUE(box.RoutineRunning());
    for (uint8_t b :
         {c.mode, uint8_t{0x10}, uint8_t{0}, uint8_t{0}, uint8_t{2}, uint8_t{0}, uint8_t{1}})
      Data(b);
    EXPECT_EQ(Answer(), 0x01) << "the stream taken";
    Data(0xA5);
    EXPECT_EQ(Answer(), 0x01);
    Data(0x5A);
    EXPECT_EQ(Answer(), 0x01) << "the cell that holds its value";
    Send({0x00});
    EXPECT_EQ(Answer(), c.secondVerdict) << "the erased cell";
    Send({PC_END_ROUTINE, 0xAA, 0x55});
    clock.AdvanceUs(20000);
    EXPECT_EQ(eeprom->Writes() - writesBefore, c.writes);
    std::vector<uint8_t> expected = before;
    expected[0x10] = 0xA5;
    expected[0x11] = c.secondCell;
    EXPECT_EQ(eeprom->Bytes(), expected);
  }
}

}  // namespace
}  // namespace zx
