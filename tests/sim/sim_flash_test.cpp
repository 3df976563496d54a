// The NOR flash model: its bus cycles, the timing of its embedded operations, protection, the
// page-write variant and the secured region, and its pins in the simulated socket.
#include "sim/sim_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/link/prog_command.h"
#include "sim/sim_box.h"
#include "sim/sim_flash29f010.h"
#include "sim/sim_routines_flash.h"
#include "tests/sim/sim_host.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

constexpr uint16_t kDq7 = 0x80, kDq6 = 0x40, kDq5 = 0x20, kDq3 = 0x08;

// A part powered at 5 V with its controls at rest.
class FlashModel : public ::testing::Test {
 protected:
  void Power(SimNorFlash& chip, double vcc = 5.0) {
    const SimFlashConfig& c = chip.Config();
    std::vector<SimPinInput> pins(static_cast<size_t>(c.pinCount));
    pins[static_cast<size_t>(c.vccPin - 1)] = {SimPinInput::kSupply, vcc};
    pins[static_cast<size_t>(c.gndPin - 1)] = {SimPinInput::kGround, 0.0};
    for (int pin : {c.cePin, c.oePin, c.wePin})
      pins[static_cast<size_t>(pin - 1)] = {SimPinInput::kLogic, 5.0};
    chip.Apply(pins, now);
  }
  // One write cycle through the pins at `vcc`: /CE and /WE low for `widthUs`; `vid` puts 12 V
  // on A9 and /OE (the protection cycles).
  void PinWrite(SimNorFlash& chip, uint32_t address, uint16_t data, double vcc = 5.0,
                uint64_t widthUs = 1, bool vid = false) {
    const SimFlashConfig& c = chip.Config();
    std::vector<SimPinInput> pins(static_cast<size_t>(c.pinCount));
    auto at = [&pins](int pin) -> SimPinInput& { return pins[static_cast<size_t>(pin - 1)]; };
    auto logic = [](bool high) { return SimPinInput{SimPinInput::kLogic, high ? 5.0 : 0.0}; };
    at(c.vccPin) = {SimPinInput::kSupply, vcc};
    at(c.gndPin) = {SimPinInput::kGround, 0.0};
    for (size_t bit = 0; bit < c.addressPins.size(); ++bit)
      at(c.addressPins[bit]) = logic(((address >> bit) & 1) != 0);
    for (size_t bit = 0; bit < c.dataPins.size(); ++bit)
      at(c.dataPins[bit]) = logic(((data >> bit) & 1) != 0);
    if (vid) at(c.addressPins[9]) = {SimPinInput::kSupply, 12.0};
    at(c.oePin) = vid ? SimPinInput{SimPinInput::kSupply, 12.0} : logic(true);
    at(c.cePin) = logic(false);
    at(c.wePin) = logic(false);
    chip.Apply(pins, now);
    now += widthUs;
    at(c.wePin) = logic(true);
    chip.Apply(pins, now);
    ++now;
  }
  void Command(SimNorFlash& chip, uint16_t command, uint32_t at = 0x555) {
    const SimFlashConfig& c = chip.Config();
    chip.BusWrite(c.unlock1, 0xAA, now);
    chip.BusWrite(c.unlock2, 0x55, now);
    chip.BusWrite(at == 0x555 ? c.unlock1 : at, command, now);
  }
  uint64_t now = 1000;
};

// A read past the part's words, in the array or in the secured region, gives the erased word,
// and the last word is the part's own; a pin past the part's connects nothing.
TEST_F(FlashModel, AReadPastThePartGivesTheErasedWord) {
  // The smallest secured region, one word, is entered like any other.
  SimFlashConfig (*const oneSecuredWord)() = [] {
    SimFlashConfig c = Flash29F16KW();
    c.secureWords = 1;
    return c;
  };
  for (SimFlashConfig (*config)() : {&Flash29F040, &Flash29C010, &Flash29F16KW, oneSecuredWord}) {
    SimNorFlash chip(config());
    const SimFlashConfig& c = chip.Config();
    SCOPED_TRACE(c.name);
    Power(chip);
    for (const int pin : {-1, 0, c.pinCount + 1, 48})
      EXPECT_EQ(chip.Role(pin), SimPinRole::kNoConnect) << "pin " << pin;
    chip.Cells().back() = 0x0012;
    EXPECT_EQ(chip.BusRead(c.words - 1, now), 0x0012);
    for (const uint32_t past : {c.words, c.words + 1, 0xFFFFFFFFu})
      EXPECT_EQ(chip.BusRead(past, now), c.Erased()) << std::hex << past;
    if (c.secureWords == 0) continue;
    Command(chip, 0x88);
    chip.SecureCells().back() = 0x0034;
    EXPECT_EQ(chip.BusRead(c.secureWords - 1, now), 0x0034);
    EXPECT_EQ(chip.BusRead(c.secureWords, now), c.Erased());
  }
}

TEST_F(FlashModel, AProgramClearsBitsAndTakesItsTime) {
  SimNorFlash chip(Flash29F040());
  Power(chip);
  Command(chip, 0xA0);
  chip.BusWrite(0x1234, 0x5A, now);
  const uint16_t first = chip.BusRead(0x1234, now + 2);
  const uint16_t second = chip.BusRead(0x1234, now + 3);
  EXPECT_EQ(first & kDq7, (~0x5A) & kDq7) << "DQ7 reads the complement while busy";
  EXPECT_NE(first & kDq6, second & kDq6) << "DQ6 toggles from read to read";
  EXPECT_EQ(chip.BusRead(0x1234, now + 8), 0x5A);

  // A 0 cannot become 1: the algorithm runs out of time, reports DQ5, and waits for a reset.
  Command(chip, 0xA0);
  chip.BusWrite(0x1234, 0xA5, now + 20);
  EXPECT_EQ(chip.BusRead(0x1234, now + 100) & kDq5, 0);
  EXPECT_EQ(chip.BusRead(0x1234, now + 600) & kDq5, kDq5);
  EXPECT_TRUE(chip.Busy(now + 10000));
  chip.BusWrite(0, 0xF0, now + 10000);
  EXPECT_EQ(chip.BusRead(0x1234, now + 10001), 0x5A & 0xA5);
}

TEST_F(FlashModel, AnEraseReadsBusyUntilItsTimeHasPassed) {
  SimNorFlash chip(Flash29F040());
  Power(chip);
  chip.Cells()[0x10000] = 0x00;
  chip.Cells()[0x20000] = 0x00;
  Command(chip, 0x80);
  Command(chip, 0x30, 0x10000);
  const uint16_t status = chip.BusRead(0x10000, now + 500000);
  EXPECT_EQ(status & (kDq7 | kDq3), kDq3);
  EXPECT_EQ(chip.BusRead(0x10000, now + 999999) & kDq7, 0);
  EXPECT_EQ(chip.BusRead(0x10000, now + 1000000), 0xFF);
  EXPECT_EQ(chip.BusRead(0x20000, now + 1000000), 0x00) << "one sector only";
  EXPECT_EQ(chip.EraseLog(), std::vector<int>{1});
}

// The sixth cycle of an erase decides what it erases: 10 at the first unlock address the
// chip, 30 the sector it addresses; any other byte or address, or either one while the secured
// region is entered, erases nothing and leaves the part reading its array.
TEST_F(FlashModel, TheSixthCycleOfAnEraseDecidesWhatIsErased) {
  struct Row {
    const char* name;
    bool secured;
    uint16_t command;
    uint32_t at;  // 0x555: the first unlock address
    std::vector<int> erased;
  };
  const Row rows[] = {
      {"10 at the unlock address", false, 0x10, 0x555, {-1}},
      {"10 at a sector's address", false, 0x10, 0x10000, {}},
      {"30 at a sector's address", false, 0x30, 0x10000, {1}},
      {"30 at the unlock address", false, 0x30, 0x555, {0}},
      {"F0 at a sector's address", false, 0xF0, 0x10000, {}},
      {"A0 at a sector's address", false, 0xA0, 0x10000, {}},
      {"20 at the unlock address", false, 0x20, 0x555, {}},
      {"30 in the secured region", true, 0x30, 0x10000, {}},
      {"10 in the secured region", true, 0x10, 0x555, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimNorFlash chip(row.secured ? Flash29F16KW() : Flash29F040());
    Power(chip);
    if (row.secured) Command(chip, 0x88);
    std::vector<uint16_t>& cells = chip.Cells();
    std::fill(cells.begin(), cells.end(), uint16_t{0});
    const std::vector<uint16_t> region = chip.SecureCells();
    Command(chip, 0x80);
    Command(chip, row.command, row.at);
    EXPECT_EQ(chip.Busy(now + 1), !row.erased.empty());
    now += 100000000;
    EXPECT_FALSE(chip.Busy(now));
    EXPECT_EQ(chip.EraseLog(), row.erased);
    if (row.erased.empty()) {
      EXPECT_EQ(std::count(cells.begin(), cells.end(), 0), static_cast<long>(cells.size()))
          << "the array changed";
    }
    EXPECT_EQ(chip.SecureCells(), region);
    if (!row.secured) {
      const bool wholeChip = row.erased == std::vector<int>{-1};
      EXPECT_EQ(chip.BusRead(0x20000, now), wholeChip ? 0xFF : 0) << "sector 2 read as an array";
    }
  }
}

// A reset (F0) ends the command sequence it interrupts: the cycles that would have completed
// it afterwards program or erase nothing.
TEST_F(FlashModel, AResetEndsTheSequenceItInterrupts) {
  struct Cycle {
    uint32_t address;
    uint16_t data;
  };
  struct Row {
    const char* name;
    std::vector<Cycle> before, after;  // around the reset
  };
  const Row rows[] = {
      {"after the first unlock", {{0x555, 0xAA}}, {{0x2AA, 0x55}, {0x555, 0xA0}, {0x1234, 0x00}}},
      {"after both unlocks", {{0x555, 0xAA}, {0x2AA, 0x55}}, {{0x555, 0xA0}, {0x1234, 0x00}}},
      {"after an erase's fifth cycle",
       {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}},
       {{0x555, 0x10}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SimNorFlash chip(Flash29F040());
    Power(chip);
    chip.Cells()[0x1234] = 0xFF;
    for (const Cycle& c : row.before)
      chip.BusWrite(c.address, c.data, now++);
    chip.BusWrite(0, 0xF0, now++);
    for (const Cycle& c : row.after)
      chip.BusWrite(c.address, c.data, now++);
    now += 2000000;
    EXPECT_FALSE(chip.Busy(now));
    EXPECT_EQ(chip.BusRead(0x1234, now), 0xFF);
    EXPECT_EQ(chip.EraseLog(), std::vector<int>{});
  }
}

TEST_F(FlashModel, AProtectedSectorRefusesProgramAndErase) {
  SimNorFlash chip(Flash29F040());
  Power(chip);
  chip.SetProtected(2, true);
  Command(chip, 0xA0);
  chip.BusWrite(0x20000, 0x00, now);
  EXPECT_FALSE(chip.Busy(now));
  EXPECT_EQ(chip.BusRead(0x20000, now + 10), 0xFF);
  Command(chip, 0x80);
  Command(chip, 0x30, 0x20000);
  EXPECT_FALSE(chip.Busy(now)) << "an erase of a protected sector never starts";
  chip.Cells()[0] = 0;
  chip.Cells()[0x20000] = 0;
  Command(chip, 0x80);
  Command(chip, 0x10);
  EXPECT_TRUE(chip.Busy(now));
  EXPECT_FALSE(chip.Busy(now + 9000000));
  EXPECT_EQ(chip.BusRead(0, now + 9000000), 0xFF);
  EXPECT_EQ(chip.BusRead(0x20000, now + 9000000), 0x00) << "the chip erase leaves it too";
  // Autoselect tells the maker, the device and each sector's protection.
  now += 9000000;
  Command(chip, 0x90);
  EXPECT_EQ(chip.BusRead(0, now), 0x01);
  EXPECT_EQ(chip.BusRead(1, now), 0xA4);
  EXPECT_EQ(chip.BusRead(0x20002, now), 1);
  EXPECT_EQ(chip.BusRead(0x30002, now), 0);
  chip.BusWrite(0, 0xF0, now);
  EXPECT_EQ(chip.BusRead(1, now), 0xFF);
}

// The autoselect space of every part, by command and with 12 V on A9 through the pins: the
// maker at 0, the device at 1, the addressed sector's protection at 2, 0 at 3 (each repeated
// every four words), a part's own codes at their whole addresses; a reset (F0) reads the array.
TEST_F(FlashModel, AutoselectAnswersItsWholeSpace) {
  struct Part {
    SimFlashConfig config;
    std::vector<std::pair<uint32_t, uint16_t>>
        codes;  // the whole addresses with codes of their own
  };
  const Part parts[] = {
      {Flash29F010(), {}},
      {Flash29F040(), {}},
      {Flash29F002B(), {}},
      {Flash29C010(), {}},
      {Flash29F16KW(), {{0x0, 0x0001}, {0x1, 0x227E}, {0xE, 0x2213}, {0xF, 0x2201}}},
  };
  for (const Part& part : parts) {
    SCOPED_TRACE(part.config.name);
    SimNorFlash chip(part.config);
    const SimFlashConfig& c = chip.Config();
    Power(chip);
    for (uint32_t word = 0; word < 16; ++word)
      chip.Cells()[word] = static_cast<uint16_t>(0x40 + word);
    const int last = chip.SectorCount() - 1;
    chip.SetProtected(last, true);
    // Every word of the first sixteen, and the third of each sector.
    std::vector<std::pair<uint32_t, uint16_t>> expected;
    for (uint32_t word = 0; word < 16; ++word) {
      uint16_t code = word % 4 == 0 ? c.maker : word % 4 == 1 ? c.device : 0;
      for (const auto& [at, own] : part.codes) {
        if (at == word) code = own;
      }
      if (word % 4 == 2 && !(word == 0xE && !part.codes.empty())) code = last == 0 ? 1 : 0;
      expected.emplace_back(word, code);
    }
    for (int sector = 1; sector <= last; ++sector)
      expected.emplace_back(chip.SectorStart(sector) + 2, sector == last ? 1 : 0);
    Command(chip, 0x90);
    for (const auto& [word, code] : expected) {
      EXPECT_EQ(chip.BusRead(word, now), code) << "word " << std::hex << word;
    }
    chip.BusWrite(0, 0xF0, now);
    EXPECT_EQ(chip.BusRead(1, now), 0x41) << "the array after the reset";
    // With 12 V on A9 a read cycle gives the codes of the low address bits without a command.
    for (const auto& [word, code] : expected) {
      if (word >= 4 && word < 16) continue;  // A9 is part of the whole address
      std::vector<SimPinInput> pins(static_cast<size_t>(c.pinCount));
      auto at = [&pins](int pin) -> SimPinInput& { return pins[static_cast<size_t>(pin - 1)]; };
      auto logic = [](bool high) { return SimPinInput{SimPinInput::kLogic, high ? 5.0 : 0.0}; };
      at(c.vccPin) = {SimPinInput::kSupply, 5.0};
      at(c.gndPin) = {SimPinInput::kGround, 0.0};
      for (size_t bit = 0; bit < c.addressPins.size(); ++bit)
        at(c.addressPins[bit]) = logic(((word >> bit) & 1) != 0);
      at(c.addressPins[9]) = {SimPinInput::kSupply, 12.0};
      at(c.wePin) = logic(true);
      at(c.cePin) = logic(false);
      at(c.oePin) = logic(false);
      chip.Apply(pins, ++now);
      uint16_t read = 0;
      for (size_t bit = 0; bit < c.dataPins.size(); ++bit) {
        if (chip.Output(c.dataPins[bit]).value_or(false))
          read = static_cast<uint16_t>(read | 1u << bit);
      }
      EXPECT_EQ(read, code) << "word " << std::hex << word << " with 12 V on A9";
      at(c.oePin) = logic(true);
      at(c.cePin) = logic(true);
      chip.Apply(pins, ++now);
    }
  }
}

TEST_F(FlashModel, OutsideItsSupplyRangeThePartTakesNoCommand) {
  SimNorFlash chip(Flash29F040());
  Power(chip, 4.2);
  EXPECT_FALSE(chip.Working());
  Command(chip, 0xA0);
  chip.BusWrite(0x10, 0x00, now);
  Power(chip, 5.0);
  EXPECT_EQ(chip.BusRead(0x10, now + 50), 0xFF);

  // Nor through its pins; at 5 V the same cycles program.
  for (const double vcc : {4.2, 5.0}) {
    SCOPED_TRACE(vcc);
    for (const auto& [address, data] :
         {std::pair{0x555u, 0xAA}, {0x2AAu, 0x55}, {0x555u, 0xA0}, {0x10u, 0x00}})
      PinWrite(chip, address, static_cast<uint16_t>(data), vcc);
    Power(chip, 5.0);
    EXPECT_EQ(chip.BusRead(0x10, now + 50), vcc < 4.5 ? 0xFF : 0x00);
    now += 100;
  }
}

TEST_F(FlashModel, ProtectionNeedsItsPulseWidths) {
  SimNorFlash chip(Flash29F040());
  Power(chip);
  // A protect pulse shorter than 100 us protects nothing; one of 100 us protects the sector.
  PinWrite(chip, 0x20000, 0, 5.0, 99, true);
  EXPECT_FALSE(chip.Protected(2));
  PinWrite(chip, 0x20000, 0, 5.0, 100, true);
  EXPECT_TRUE(chip.Protected(2));
  // The unprotect pulse (A6 high) needs every sector protected and 10 ms.
  PinWrite(chip, 0x40, 0, 5.0, 15000, true);
  EXPECT_TRUE(chip.Protected(2)) << "sectors left unprotected";
  for (int s = 0; s < chip.SectorCount(); ++s)
    chip.SetProtected(s, true);
  PinWrite(chip, 0x40, 0, 5.0, 9999, true);
  EXPECT_TRUE(chip.Protected(0)) << "an unprotect pulse short of 10 ms";
  PinWrite(chip, 0x40, 0, 5.0, 10000, true);
  for (int s = 0; s < chip.SectorCount(); ++s)
    EXPECT_FALSE(chip.Protected(s)) << s;
}

TEST_F(FlashModel, APageProgramsWhenItsLoadWindowCloses) {
  SimNorFlash chip(Flash29C010());
  Power(chip);
  Command(chip, 0xA0);
  for (uint32_t i = 0; i < 4; ++i)
    chip.BusWrite(0x100 + i, static_cast<uint16_t>(0x10 + i), now + i);
  // A word of another page ends the load: it is lost.
  chip.BusWrite(0x200, 0x00, now + 5);
  EXPECT_TRUE(chip.Busy(now + 6));
  EXPECT_EQ(chip.BusRead(0x103, now + 100) & kDq7, (~0x13) & kDq7);
  EXPECT_FALSE(chip.Busy(now + 5200));
  EXPECT_EQ(chip.BusRead(0x102, now + 5200), 0x12);
  EXPECT_EQ(chip.BusRead(0x200, now + 5200), 0xFF);
  EXPECT_EQ(chip.PagePrograms(), 1);
  // Without a further word the window's end starts the programming.
  now += 6000;
  Command(chip, 0xA0);
  chip.BusWrite(0x180, 0x77, now);
  EXPECT_EQ(chip.BusRead(0x180, now + 100) & kDq7, (~0x77) & kDq7);
  EXPECT_EQ(chip.BusRead(0x180, now + 150 + 5000 + 1), 0x77);
}

TEST_F(FlashModel, TheSecuredRegionIsEnteredAndLeftByCommand) {
  SimNorFlash chip(Flash29F16KW());
  Power(chip);
  Command(chip, 0x88);
  Command(chip, 0xA0);
  chip.BusWrite(3, 0x1234, now);
  EXPECT_EQ(chip.BusRead(3, now + 10), 0x1234);
  // A word past the region's 128 is no word of it: the program never starts, and neither the
  // region nor the array changes.
  const std::vector<uint16_t> region = chip.SecureCells();
  const std::vector<uint16_t> array = chip.Cells();
  now += 10;
  Command(chip, 0xA0);
  chip.BusWrite(0x80, 0x0000, now);
  EXPECT_FALSE(chip.Busy(now + 1)) << "a program past the region ran";
  EXPECT_EQ(chip.ReadyAt(), 0u);
  EXPECT_EQ(chip.SecureCells(), region);
  EXPECT_EQ(chip.Cells(), array);
  EXPECT_EQ(chip.BusRead(0x7F, now + 20), 0xFFFF) << "the region's last word";
  Command(chip, 0x90);
  chip.BusWrite(0, 0x00, now + 10);
  EXPECT_EQ(chip.BusRead(3, now + 11), 0xFFFF) << "the array again";
  EXPECT_EQ(chip.SecureCells()[3], 0x1234);
  Command(chip, 0x90);
  EXPECT_EQ(chip.BusRead(0xE, now + 12), 0x2213) << "autoselect outside the region";
}

// A part whose configuration lists no sectors is one sector: a sector erase at its first word,
// as at any other, erases the whole array.
TEST_F(FlashModel, APartWithoutSectorsIsOneSector) {
  SimFlashConfig config = Flash29F040();
  config.sectorWords.clear();
  for (const uint32_t at : {0u, 0x40000u}) {
    SCOPED_TRACE(at);
    SimNorFlash chip(config);
    EXPECT_EQ(chip.SectorCount(), 1);
    chip.Cells()[0] = 0x00;
    chip.Cells()[config.words - 1] = 0x00;
    Power(chip);
    Command(chip, 0x80);
    Command(chip, 0x30, at);
    const uint64_t start = now;
    EXPECT_TRUE(chip.Busy(start + 1));
    EXPECT_FALSE(chip.Busy(start + config.sectorEraseUs));
    EXPECT_EQ(chip.Cells()[0], 0xFF);
    EXPECT_EQ(chip.Cells()[config.words - 1], 0xFF);
  }
}

// A running program or erase ignores every bus write, a reset included, until it ends; only
// after it ran out of time does a reset (F0) end it.
TEST_F(FlashModel, ARunningOperationIgnoresTheBus) {
  SimNorFlash chip(Flash29F040());
  const uint32_t programUs = chip.Config().programUs;
  Power(chip);
  Command(chip, 0xA0);
  chip.BusWrite(0x1234, 0x5A, now);
  const uint64_t start = now;
  chip.BusWrite(0, 0xF0, start + 1);
  Command(chip, 0xA0);
  chip.BusWrite(0x1235, 0x00, start + 2);
  EXPECT_TRUE(chip.Busy(start + programUs - 1)) << "a reset does not stop a running program";
  EXPECT_FALSE(chip.Busy(start + programUs));
  EXPECT_EQ(chip.BusRead(0x1234, start + programUs), 0x5A);
  EXPECT_EQ(chip.BusRead(0x1235, start + programUs), 0xFF) << "a program given while busy";

  now = start + programUs + 1;
  chip.Cells()[0x10000] = 0x00;
  Command(chip, 0x80);
  Command(chip, 0x30, 0x10000);
  const uint64_t erase = now;
  chip.BusWrite(0, 0xF0, erase + 10);
  EXPECT_TRUE(chip.Busy(erase + chip.Config().sectorEraseUs - 1));
  EXPECT_EQ(chip.BusRead(0x10000, erase + chip.Config().sectorEraseUs), 0xFF);
}

// A program that cannot reach its data (a 0 bit asked to become 1) runs to its time limit: a
// reset before then is ignored, one at the limit ends it with the bits it could clear cleared.
// Power cut before the limit ends it with the cell as it was.
TEST_F(FlashModel, AFailingProgramEndsOnlyAtItsTimeLimitOrWithThePower) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "power cut" : "reset");
    SimNorFlash chip(Flash29F040());
    const uint32_t limitUs = chip.Config().programLimitUs;
    chip.Cells()[0x100] = 0x0F;
    Power(chip);
    Command(chip, 0xA0);
    chip.BusWrite(0x100, 0xF3, now);
    const uint64_t start = now;
    now = start + limitUs - 1;
    if (cut) {
      Power(chip, 0.0);
      Power(chip);
      EXPECT_FALSE(chip.Busy(now));
      EXPECT_EQ(chip.Cells()[0x100], 0x0F);
      continue;
    }
    chip.BusWrite(0, 0xF0, now);
    EXPECT_TRUE(chip.Busy(now)) << "a reset before the limit ended the program";
    chip.BusWrite(0, 0xF0, start + limitUs);
    EXPECT_FALSE(chip.Busy(start + limitUs));
    EXPECT_EQ(chip.Cells()[0x100], 0x03);
    EXPECT_EQ(chip.Cells()[0x101], 0xFF);
  }
}

// The data pins drive only in a read cycle (/CE and /OE low, /WE high) with VCC in the part's
// range; every other state of the controls, or VCC out of range, leaves them floating.
TEST_F(FlashModel, TheOutputsDriveOnlyInAReadCycleWithVccInRange) {
  for (SimFlashConfig config : {Flash29F040(), Flash29F002B(), Flash29C010(), Flash29F16KW()}) {
    SimNorFlash chip(config);
    const SimFlashConfig& c = chip.Config();
    const uint16_t cell = c.Bits() == 16 ? 0xA55A : 0xA5;
    chip.Cells()[3] = cell;
    const double nominal = (c.vccMin + c.vccMax) / 2;
    for (double vcc : {nominal, c.vccMin - 0.2, c.vccMax + 0.2}) {
      for (int controls = 0; controls < 8; ++controls) {
        const bool ce = controls & 1, oe = controls & 2, we = controls & 4;  // high
        SCOPED_TRACE(testing::Message() << c.name << " at " << vcc << " V, /CE " << ce << " /OE "
                                        << oe << " /WE " << we);
        std::vector<SimPinInput> pins(static_cast<size_t>(c.pinCount));
        auto at = [&pins](int pin) -> SimPinInput& { return pins[static_cast<size_t>(pin - 1)]; };
        auto logic = [](bool high) { return SimPinInput{SimPinInput::kLogic, high ? 5.0 : 0.0}; };
        at(c.vccPin) = {SimPinInput::kSupply, vcc};
        at(c.gndPin) = {SimPinInput::kGround, 0.0};
        for (size_t bit = 0; bit < c.addressPins.size(); ++bit)
          at(c.addressPins[bit]) = logic(bit < 2);
        // From rest, so that no write cycle ends on the way.
        for (int pin : {c.cePin, c.oePin, c.wePin})
          at(pin) = logic(true);
        chip.Apply(pins, now);
        at(c.oePin) = logic(oe);
        at(c.wePin) = logic(we);
        at(c.cePin) = logic(ce);
        chip.Apply(pins, ++now);
        const bool reads = !ce && !oe && we && vcc == nominal;
        for (size_t bit = 0; bit < c.dataPins.size(); ++bit) {
          const std::optional<bool> expected =
              reads ? std::optional<bool>(((cell >> bit) & 1) != 0) : std::nullopt;
          EXPECT_EQ(chip.Output(c.dataPins[bit]), expected) << "DQ" << bit;
        }
        for (int pin : {c.cePin, c.oePin, c.wePin})
          at(pin) = logic(true);
        chip.Apply(pins, ++now);
        EXPECT_EQ(chip.Output(c.dataPins[0]), std::nullopt) << "back at rest";
      }
    }
    EXPECT_EQ(chip.Cells()[3], cell);
  }
}

// ---- In the socket ---------------------------------------------------------------------------

class FlashInSocket : public test::EngineTest {
 protected:
  // The host waits for ready before each byte (tests/sim/sim_host.h).
  void Ready() { test::SimHost{clock, box}.Ready(); }
  void Send(std::initializer_list<uint8_t> bytes) { test::SimHost{clock, box}.Send(bytes); }
  void Data(uint8_t b) { test::SimHost{clock, box}.Data(b); }
  // 29F040 in a correct placement: pin 1 at position 8; VCC (pin 32) at 39, VSS (16) at 23.
  static constexpr int kVcc = 39, kVss = 23, kCe = 8 + 21, kOe = 8 + 23, kWe = 8 + 30;
  void PowerUp() {
    Send({PC_SET_LEVEL, 0, 100});  // 5 V
    Send({PC_VCC_PIN, SupplyPinOperand(kVcc, true)});
    Send({PC_VIRTUAL_GND_PIN, SupplyPinOperand(kVss, true)});
  }
  SimBox box;
};

TEST_F(FlashInSocket, InsertedBackwardsItDrawsAnOverCurrent) {
  ASSERT_TRUE(box.Insert(std::make_unique<SimNorFlash>(Flash29F040()), SimPlacement::Reversed()));
  PowerUp();
  EXPECT_TRUE(box.OverCurrentLatched());
}

TEST_F(FlashInSocket, ItsPinsCarryWriteAndReadCycles) {
  auto chip = std::make_unique<SimNorFlash>(Flash29F040());
  SimNorFlash* flash = chip.get();
  ASSERT_TRUE(box.Insert(std::move(chip)));
  PowerUp();
  const SimFlashConfig& c = flash->Config();
  auto position = [&c](int pin) { return SimSocket::PositionOf(pin, c.pinCount, {}); };
  auto drive = [&](uint32_t address, int data) {
    for (size_t bit = 0; bit < c.addressPins.size(); ++bit)
      Data(SocketCode(position(c.addressPins[bit]), (address >> bit) & 1));
    for (size_t bit = 0; bit < c.dataPins.size(); ++bit)
      Data(SocketCode(position(c.dataPins[bit]), data < 0 ? kPinHighZ : (data >> bit) & 1));
  };
  auto write = [&](uint32_t address, uint8_t data) {
    drive(address, data);
    Send({PC_TIMING, SocketCode(kWe, kPinLow), 2});  // a /WE pulse
  };
  Data(SocketCode(kOe, kPinHigh));
  Data(SocketCode(kWe, kPinHigh));
  Data(SocketCode(kCe, kPinLow));
  write(0x555, 0xAA);
  write(0x2AA, 0x55);
  write(0x555, 0xA0);
  write(0x4321, 0x3C);
  clock.AdvanceUs(100);  // past the box's pulses and the program time
  EXPECT_EQ(box.Stats().pulses, 4u);
  // Read the cell back through the pins.
  drive(0x4321, -1);
  Data(SocketCode(kOe, kPinLow));
  int value = 0;
  for (size_t bit = 0; bit < c.dataPins.size(); ++bit) {
    Data(SocketCode(position(c.dataPins[bit]), kPinUnchanged));
    value |= box.AnswerBit() << bit;
  }
  EXPECT_EQ(value, 0x3C);
  EXPECT_EQ(flash->Cells()[0x4321], 0x3C);
}

// ---- The box's flash routines ----------------------------------------------------------------

// The 29F040's wiring table as its device script uploads it at B0F0.
std::vector<uint8_t> Wiring040() {
  std::vector<uint8_t> t = {'Z', 'X', 'F', 'W', 1, 32, 8, 19};
  for (uint8_t pin : {12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3, 2, 30, 1})
    t.push_back(pin);
  for (uint8_t pin : {13, 14, 15, 17, 18, 19, 20, 21})
    t.push_back(pin);
  for (uint8_t b : {22, 24, 31, 0x55, 0x05, 0xAA, 0x02, 0x00, 0x00})
    t.push_back(b);
  return t;
}

class FlashRoutineInBox : public FlashInSocket {
 protected:
  FlashRoutineInBox() {
    auto chip = std::make_unique<SimNorFlash>(Flash29F040());
    flash = chip.get();
    EXPECT_TRUE(box.Insert(std::move(chip)));
    PowerUp();
    Upload(kFlashProgramRoutine, {0x00});
  }
  void Upload(uint16_t address, const std::vector<uint8_t>& code) {
    test::SimHost{clock, box}.Upload(address, code);
  }
  void Call(uint16_t address) { test::SimHost{clock, box}.Call(address); }
  SimNorFlash* flash = nullptr;
};

// A table whose pins do not all lie within its package, or that is cut short or of another
// kind, starts no routine.
TEST_F(FlashRoutineInBox, AWiringTableWithAPinOutsideItsPackageStartsNothing) {
  struct Case {
    const char* what;
    size_t at;  // the byte changed, or the length the table is cut to
    int value;  // -1: cut
  };
  const size_t data = 8 + 19, controls = data + 8;
  const Case cases[] = {
      {"the table as it is", 0, 'Z'},    {"A0 on pin 0", 8, 0},
      {"A18 on pin 33", 8 + 18, 33},     {"A18 on pin 32", 8 + 18, 32},
      {"DQ0 on pin 0", data, 0},         {"DQ7 on pin 33", data + 7, 33},
      {"/CE on pin 0", controls, 0},     {"/CE on pin 33", controls, 33},
      {"/OE on pin 0", controls + 1, 0}, {"/OE on pin 33", controls + 1, 33},
      {"/WE on pin 0", controls + 2, 0}, {"/WE on pin 33", controls + 2, 33},
      {"another kind", 0, 'Y'},          {"version 2", 4, 2},
      {"12 data bits", 6, 12},           {"cut before the page words", controls + 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> table = Wiring040();
    if (c.value < 0) {
      table.resize(c.at);
    } else {
      table[c.at] = static_cast<uint8_t>(c.value);
    }
    Upload(kFlashWiringAddress, table);
    Call(kFlashProgramRoutine);
    const bool usable = (c.at == 0 && c.value == 'Z') || (c.at == 8 + 18 && c.value == 32);
    EXPECT_EQ(box.RoutineRunning(), usable);
    if (box.RoutineRunning()) Send({0x00});
    EXPECT_FALSE(box.RoutineRunning());
  }
}

// The box is busy for the time the routine spent on a byte: a programmed word keeps it busy,
// the result of the last word (command 01) costs nothing.
TEST_F(FlashRoutineInBox, TheBoxIsBusyForTheTimeTheRoutineSpentOnEachByte) {
  Upload(kFlashWiringAddress, Wiring040());
  Call(kFlashProgramRoutine);
  ASSERT_TRUE(box.RoutineRunning());
  for (uint8_t b : {0x10, 0x00, 0x00, 0x00})
    Data(b);
  Data(0x5A);
  EXPECT_FALSE(box.Ready()) << "the word is being programmed";
  clock.AdvanceUs(10000);
  EXPECT_TRUE(box.Ready());
  EXPECT_EQ(flash->Cells()[0x10], 0x5A);
  box.WriteCommand(0x01);
  EXPECT_TRUE(box.Ready()) << "the last word's result is at hand";
  EXPECT_EQ(box.StatusBit(), 1);
  Send({0x00});
  EXPECT_FALSE(box.RoutineRunning());
  EXPECT_EQ(box.Stats().streamsLeftOpen, 0u);
}

// A routine drives every control of its bus cycles itself, wherever the host left them: the
// chip reads and programs as it would with the controls at rest, through the pins as through
// the short way.
TEST_F(FlashRoutineInBox, EachCycleDrivesItsOwnControls) {
  struct Case {
    const char* what;
    int pin;  // socket position the host drives before the routine, -1: none
    int level;
  };
  const Case cases[] = {
      {"controls as the box left them", -1, 0},
      {"/CE high", kCe, kPinHigh},
      {"/OE high", kOe, kPinHigh},
      {"/OE low", kOe, kPinLow},
      {"/WE high", kWe, kPinHigh},
      {"/WE low", kWe, kPinLow},
  };
  Upload(kFlashWiringAddress, Wiring040());
  Upload(kFlashReadRoutine, {0x00});
  const std::vector<uint8_t> pattern = {0x5A, 0xC3, 0x0F, 0x81};
  for (const bool pinLevel : {false, true}) {
    SetFlashRoutinesPinLevel(pinLevel);
    struct Restore {
      ~Restore() { SetFlashRoutinesPinLevel(false); }
    } restore;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (pinLevel ? ", through the pins" : ""));
      std::fill(flash->Cells().begin(), flash->Cells().end(), 0xFF);
      for (size_t i = 0; i < pattern.size(); ++i)
        flash->Cells()[0x40 + i] = pattern[i];
      // Read four bytes from 0x40.
      if (c.pin >= 0) Data(SocketCode(c.pin, c.level));
      Call(kFlashReadRoutine);
      ASSERT_TRUE(box.RoutineRunning());
      for (uint8_t b : {0x40, 0x00, 0x00, 0x00})
        Data(b);
      std::vector<uint8_t> read;
      for (size_t i = 0; i < pattern.size(); ++i) {
        Data(0x00);
        Ready();
        read.push_back(box.ReadData());
      }
      Send({0x00});
      EXPECT_EQ(read, pattern);
      // Program one byte at 0x80.
      if (c.pin >= 0) Data(SocketCode(c.pin, c.level));
      Call(kFlashProgramRoutine);
      ASSERT_TRUE(box.RoutineRunning());
      for (uint8_t b : {0x80, 0x00, 0x00, 0x00, 0x3C})
        Data(b);
      Send({0x01});
      EXPECT_EQ(box.StatusBit(), 1);
      Send({0x00});
      EXPECT_EQ(flash->Cells()[0x80], 0x3C);
    }
  }
}

}  // namespace
}  // namespace zx
