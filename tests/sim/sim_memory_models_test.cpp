// The chip models of the EPROM, EEPROM, page-flash, 8051, PIC and serial-PROM samples at their
// pins: a cell changes only under the conditions the real part asks for (VPP on the right pin
// for the whole pulse, a pulse long enough, a write cycle that has run its time), and never
// otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_mcu51.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_pic16.h"
#include "sim/sim_serial_prom.h"

namespace zx {
namespace {

// What the socket applies, pin by pin (pin 1 first).
class Pins {
 public:
  explicit Pins(int count) : pins_(static_cast<size_t>(count)) {}
  void Logic(int pin, bool high) { At(pin) = {SimPinInput::kLogic, high ? 5.0 : 0.0}; }
  void Supply(int pin, double volts) { At(pin) = {SimPinInput::kSupply, volts}; }
  void Ground(int pin) { At(pin) = {SimPinInput::kGround, 0.0}; }
  void Bits(const std::vector<int>& lines, uint32_t value) {
    for (size_t bit = 0; bit < lines.size(); ++bit)
      Logic(lines[bit], ((value >> bit) & 1) != 0);
  }
  void Apply(SimChip& chip, uint64_t nowUs) const { chip.Apply(pins_, nowUs); }

 private:
  SimPinInput& At(int pin) { return pins_[static_cast<size_t>(pin - 1)]; }
  std::vector<SimPinInput> pins_;
};

// ---- UV EPROMs: a program pulse on /PGM with VPP ---------------------------------------------

struct EpromPulse {
  const char* what;
  double vppVolts;    // on VPP for the whole pulse
  uint64_t widthUs;   // /PGM low
  bool dropVppEarly;  // VPP falls to a logic level before /PGM rises
  bool takes;
};

class EpromModel : public ::testing::TestWithParam<const SimMemoryPart* (*)()> {};

const SimMemoryPart* Eprom27C010() {
  return &Part27C010();
}
const SimMemoryPart* Eprom27C1024() {
  return &Part27C1024();
}

INSTANTIATE_TEST_SUITE_P(Parts, EpromModel, ::testing::Values(&Eprom27C010, &Eprom27C1024),
                         [](const auto& param) { return std::string(param.param()->name); });

TEST_P(EpromModel, ACellTakesItsDataOnlyFromAWholePulseWithVpp) {
  const SimMemoryPart& part = *GetParam()();
  const SimMemoryPinout& p = part.pins;
  const EpromPulse cases[] = {
      {"a pulse with VPP", 12.75, 100, false, true},
      {"no VPP", 6.25, 100, false, false},
      {"VPP below its level", 10.0, 100, false, false},
      {"a pulse too short", 12.75, SimParallelMemory::kMinProgramPulseUs - 1, false, false},
      {"VPP gone before the pulse's time", 12.75, 100, true, false},
  };
  const uint32_t data = part.widthBits == 16 ? 0x1234 : 0x34;
  uint32_t address = 0x155;
  for (const EpromPulse& c : cases) {
    SCOPED_TRACE(c.what);
    SimParallelMemory chip(part);
    Pins pins(part.pins.pinCount);
    for (int ground : p.grounds)
      pins.Ground(ground);
    pins.Supply(p.vcc, 6.25);
    pins.Supply(p.vpp, c.vppVolts);
    pins.Logic(p.ce, false);
    pins.Logic(p.oe, true);
    pins.Logic(p.pgm, true);
    pins.Bits(p.address, address);
    pins.Bits(p.data, data);
    uint64_t now = 1000;
    pins.Apply(chip, now);
    pins.Logic(p.pgm, false);
    pins.Apply(chip, ++now);
    if (c.dropVppEarly) {
      pins.Logic(p.vpp, true);
      pins.Apply(chip, now + 10);
    }
    pins.Logic(p.pgm, true);
    pins.Apply(chip, now + c.widthUs);
    EXPECT_EQ(chip.Cell(address), c.takes ? data : chip.Blank());
    EXPECT_EQ(chip.Writes(), c.takes ? 1 : 0);
    ++address;
  }
}

TEST_P(EpromModel, AProgramPulseNeverTurnsAZeroBitBackToOne) {
  const SimMemoryPart& part = *GetParam()();
  const SimMemoryPinout& p = part.pins;
  SimParallelMemory chip(part);
  chip.Load(0, std::vector<uint8_t>{0x0F, 0x0F});
  Pins pins(p.pinCount);
  for (int ground : p.grounds)
    pins.Ground(ground);
  pins.Supply(p.vcc, 6.25);
  pins.Supply(p.vpp, 12.75);
  pins.Logic(p.ce, false);
  pins.Logic(p.oe, true);
  pins.Logic(p.pgm, true);
  pins.Bits(p.address, 0);
  pins.Bits(p.data, 0xF0F0);
  pins.Apply(chip, 1000);
  pins.Logic(p.pgm, false);
  pins.Apply(chip, 1001);
  pins.Logic(p.pgm, true);
  pins.Apply(chip, 1200);
  EXPECT_EQ(chip.Cell(0), 0u);
}

// ---- The 28C256 EEPROM and the 29C256 page flash ---------------------------------------------

class WriteModel : public ::testing::Test {
 protected:
  explicit WriteModel(const SimMemoryPart& part = Part28C256()) : part_(part) {}
  void PowerUp(SimParallelMemory& chip) {
    const SimMemoryPinout& p = part_.pins;
    for (int ground : p.grounds)
      pins_.Ground(ground);
    pins_.Supply(p.vcc, 5.0);
    pins_.Logic(p.ce, false);
    pins_.Logic(p.oe, true);
    pins_.Logic(p.we, true);
    pins_.Apply(chip, now_);
  }
  // One /WE pulse of `widthUs` writing `data` at `address`.
  void Write(SimParallelMemory& chip, uint32_t address, uint8_t data, uint64_t widthUs = 1) {
    const SimMemoryPinout& p = part_.pins;
    pins_.Bits(p.address, address);
    pins_.Logic(p.we, false);
    pins_.Apply(chip, ++now_);
    pins_.Bits(p.data, data);
    pins_.Logic(p.we, true);
    now_ += widthUs;
    pins_.Apply(chip, now_);
  }
  void At(SimParallelMemory& chip, uint64_t nowUs) {
    now_ = nowUs;
    pins_.Apply(chip, now_);
  }
  const SimMemoryPart& part_;
  Pins pins_{28};
  uint64_t now_ = 1000;
};

TEST_F(WriteModel, AnEepromByteIsWrittenOnlyWhenItsWriteCycleHasRun) {
  SimParallelMemory chip(Part28C256());
  PowerUp(chip);
  Write(chip, 0x100, 0x00, 0);  // a pulse of no width writes nothing
  Write(chip, 0x101, 0x5A);
  const uint64_t started = now_;
  Write(chip, 0x102, 0x11);  // ignored: the part is in its write cycle
  At(chip, started + SimParallelMemory::kEepromWriteUs - 1);
  EXPECT_EQ(chip.Cell(0x101), 0xFFu) << "still writing";
  At(chip, started + SimParallelMemory::kEepromWriteUs);
  EXPECT_EQ(chip.Cell(0x100), 0xFFu);
  EXPECT_EQ(chip.Cell(0x101), 0x5Au);
  EXPECT_EQ(chip.Cell(0x102), 0xFFu);
  EXPECT_EQ(chip.Writes(), 1);
}

class PageModel : public WriteModel {
 protected:
  PageModel() : WriteModel(Part29C256()) {}
};

TEST_F(PageModel, APageIsWrittenWholeWhenItsLoadsEndAndOnlyWithItsOwnBytes) {
  SimParallelMemory chip(Part29C256());
  chip.Load(64, std::vector<uint8_t>(128, 0x00));
  PowerUp(chip);
  for (uint32_t i = 0; i < 4; ++i)
    Write(chip, 64 + i, static_cast<uint8_t>(0xA0 + i));
  Write(chip, 130, 0x12);  // another page: not loaded
  const uint64_t loaded = now_;
  At(chip, loaded + SimParallelMemory::kPageLoadWindowUs + 1);
  EXPECT_EQ(chip.Cell(64), 0x00u) << "the page is still being written";
  At(chip, loaded + SimParallelMemory::kPageLoadWindowUs + SimParallelMemory::kPageWriteUs + 1);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(chip.Cell(64 + i), 0xA0u + i);
  EXPECT_EQ(chip.Cell(68), 0xFFu) << "a byte of the page not loaded becomes FF";
  EXPECT_EQ(chip.Cell(127), 0xFFu);
  EXPECT_EQ(chip.Cell(130), 0x00u) << "the other page is untouched";
  EXPECT_EQ(chip.Writes(), 1);
}

// ---- 8051-class microcontrollers ---------------------------------------------------------------

// The parallel programming mode: RST high, /PSEN low, ALE/PROG pulses, VPP on /EA.
class Mcu51Pins {
 public:
  static constexpr int kAle = 30, kEa = 31;
  Mcu51Pins() {
    pins.Ground(20);
    pins.Supply(40, 5.0);
    pins.Logic(9, true);    // RST
    pins.Logic(29, false);  // /PSEN
    pins.Logic(kAle, true);
    pins.Logic(kEa, true);
  }
  // The mode pins P2.6, P2.7, P3.6, P3.7 as bits 3..0.
  void Mode(int bits) {
    pins.Logic(27, (bits & 8) != 0);
    pins.Logic(28, (bits & 4) != 0);
    pins.Logic(16, (bits & 2) != 0);
    pins.Logic(17, (bits & 1) != 0);
  }
  // One PROG pulse of `widthUs` in `mode` with `vpp` volts on /EA.
  void Pulse(SimMcu51& chip, int mode, uint32_t address, uint8_t data, double vpp,
             uint64_t widthUs) {
    Mode(mode);
    pins.Bits({1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24}, address);
    pins.Bits({39, 38, 37, 36, 35, 34, 33, 32}, data);
    pins.Supply(kEa, vpp);
    pins.Apply(chip, now);
    pins.Logic(kAle, false);
    pins.Apply(chip, ++now);
    now += widthUs;
    pins.Logic(kAle, true);
    pins.Apply(chip, now);
    now += SimMcu51::kFlashWriteUs;  // past any write cycle
    pins.Logic(kEa, true);
    pins.Apply(chip, now);
  }
  Pins pins{40};
  uint64_t now = 1000;
};

constexpr int kWriteCode = 0b0111, kWriteLock1 = 0b1111, kChipErase = 0b1000, kWriteKey = 0b0101;

TEST(Mcu51Model, CodeAndLockBitsTakeOnlyPulsesWithVppOfTheirLength) {
  struct Case {
    SimMcu51::Kind kind;
    double vpp;
    uint64_t widthUs;
    bool takes;
  };
  const Case cases[] = {
      {SimMcu51::Kind::kFlash, 12.0, 1, true},
      {SimMcu51::Kind::kFlash, 5.0, 100, false},
      {SimMcu51::Kind::kEpromWithEncryption, 12.75, 50, true},
      {SimMcu51::Kind::kEpromWithEncryption, 12.75, 49, false},
      {SimMcu51::Kind::kEpromWithEncryption, 5.0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vpp << " V, " << c.widthUs << " us");
    SimMcu51 chip(c.kind);
    Mcu51Pins m;
    m.Pulse(chip, kWriteCode, 0x123, 0x3C, c.vpp, c.widthUs);
    EXPECT_EQ(chip.Memory()[0x123], c.takes ? 0x3C : 0xFF);
    m.Pulse(chip, kWriteLock1, 0, 0, c.vpp, c.widthUs);
    EXPECT_EQ(chip.LockBits(), c.takes ? 1 : 0);
  }
}

TEST(Mcu51Model, LockBitOneStopsWritesAndOnlyALongEraseClearsThePart) {
  SimMcu51 chip(SimMcu51::Kind::kFlash);
  Mcu51Pins m;
  m.Pulse(chip, kWriteLock1, 0, 0, 12.0, 1);
  m.Pulse(chip, kWriteCode, 0x10, 0x00, 12.0, 1);
  EXPECT_EQ(chip.Memory()[0x10], 0xFF) << "lock bit 1 stops programming";

  chip.Memory()[0x20] = 0x00;
  m.Pulse(chip, kChipErase, 0, 0, 12.0, SimMcu51::kEraseUs - 2);
  EXPECT_EQ(chip.Memory()[0x20], 0x00) << "an erase pulse too short";
  EXPECT_EQ(chip.LockBits(), 1);
  m.Pulse(chip, kChipErase, 0, 0, 5.0, SimMcu51::kEraseUs);
  EXPECT_EQ(chip.Memory()[0x20], 0x00) << "an erase without VPP";
  m.Pulse(chip, kChipErase, 0, 0, 12.0, SimMcu51::kEraseUs);
  EXPECT_EQ(chip.Memory()[0x20], 0xFF);
  EXPECT_EQ(chip.LockBits(), 0);
}

TEST(Mcu51Model, TheEncryptionArrayTakesItsKeyWithVppUntilLockBitOne) {
  SimMcu51 chip(SimMcu51::Kind::kEpromWithEncryption);
  Mcu51Pins m;
  m.Pulse(chip, kWriteKey, 3, 0x5A, 5.0, 100);
  EXPECT_EQ(chip.Key()[3], 0xFF);
  m.Pulse(chip, kWriteKey, 3, 0x5A, 12.75, 100);
  EXPECT_EQ(chip.Key()[3], 0x5A);
  m.Pulse(chip, kWriteLock1, 0, 0, 12.75, 100);
  m.Pulse(chip, kWriteKey, 4, 0x00, 12.75, 100);
  EXPECT_EQ(chip.Key()[4], 0xFF);
}

// ---- Parts programmed through a serial port: the serial configuration PROM, the PIC ---------

// A data pin and a clock pin; a bit is taken at each falling clock edge.
class SerialPins {
 public:
  SerialPins(int count, int dataPin, int clockPin) : pins(count), data_(dataPin), clock_(clockPin) {
    pins.Logic(clock_, false);
    pins.Logic(data_, false);
  }
  // `count` bits of `value`, low first.
  void Shift(SimChip& chip, uint32_t value, int count) {
    for (int bit = 0; bit < count; ++bit) {
      pins.Logic(data_, ((value >> bit) & 1) != 0);
      pins.Logic(clock_, true);
      pins.Apply(chip, ++now);
      pins.Logic(clock_, false);
      pins.Apply(chip, ++now);
    }
    pins.Logic(data_, false);
  }
  Pins pins;
  uint64_t now = 1000;

 private:
  int data_;
  int clock_;
};

// 1 DATA, 2 CLK, 3 RESET/OE, 4 /CE, 5 GND, 7 VPP, 8 VCC.
class SerialPromPins : public SerialPins {
 public:
  static constexpr int kOe = 3, kCe = 4, kVpp = 7;
  explicit SerialPromPins(double vpp) : SerialPins(8, 1, 2) {
    pins.Ground(5);
    pins.Supply(8, 5.0);
    pins.Supply(kVpp, vpp);
    pins.Logic(kCe, false);
    pins.Logic(kOe, true);
  }
  void Load(SimSerialProm& chip, uint16_t address, uint16_t word) {
    Shift(chip, 0x0A, 8);
    Shift(chip, address, 16);
    Shift(chip, word, 16);
  }
  void Pulse(SimSerialProm& chip, uint64_t widthUs, double vppDuring) {
    pins.Supply(kVpp, vppDuring);
    pins.Logic(kOe, false);
    pins.Apply(chip, ++now);
    now += widthUs;
    pins.Logic(kOe, true);
    pins.Apply(chip, now);
  }
};

TEST(SerialPromModel, ALatchedWordTakesOnlyAWholePulseWithVpp) {
  struct Case {
    const char* what;
    double vppAtLoad;
    double vppAtPulse;
    uint64_t widthUs;
    bool takes;
  };
  const Case cases[] = {
      {"a pulse with VPP", 12.5, 12.5, SimSerialProm::kMinPulseUs, true},
      {"a pulse too short", 12.5, 12.5, SimSerialProm::kMinPulseUs - 1, false},
      {"VPP gone at the pulse", 12.5, 5.0, SimSerialProm::kMinPulseUs, false},
      {"no programming mode without VPP", 5.0, 12.5, SimSerialProm::kMinPulseUs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimSerialProm chip;
    SerialPromPins s(c.vppAtLoad);
    s.pins.Apply(chip, s.now);
    s.Load(chip, 0x21, 0x1234);
    s.Pulse(chip, c.widthUs, c.vppAtPulse);
    EXPECT_EQ(chip.Cells()[0x21], c.takes ? 0x1234 : 0xFFFF);
  }
}

// 4 /MCLR (VPP), 5 VSS, 12 RB6 (clock), 13 RB7 (data), 14 VDD.
class PicPins : public SerialPins {
 public:
  static constexpr int kMclr = 4;
  static constexpr uint8_t kLoadData = 0x02, kIncrement = 0x06, kBeginProgramming = 0x08;
  PicPins() : SerialPins(18, 13, 12) {
    pins.Ground(5);
    pins.Supply(14, 5.0);
    pins.Logic(kMclr, false);
  }
  // /MCLR raised to `volts` with RB6 and RB7 low.
  void Enter(SimPic16& chip, double volts) {
    pins.Apply(chip, now);
    pins.Supply(kMclr, volts);
    pins.Apply(chip, ++now);
  }
  // Load data, then begin programming.
  void Program(SimPic16& chip, uint16_t word) {
    Shift(chip, kLoadData, 6);
    Shift(chip, static_cast<uint32_t>(word & SimPic16::kBlank) << 1, 16);
    Shift(chip, kBeginProgramming, 6);
  }
};

TEST(Pic16Model, AWordIsWrittenOnlyInProgramModeAndNeverWhileTheCycleRuns) {
  SimPic16 chip;
  PicPins p;
  p.Enter(chip, 5.0);
  EXPECT_FALSE(chip.InProgramMode()) << "/MCLR at a logic level";
  p.Program(chip, 0x1234);
  EXPECT_EQ(chip.Program()[0], SimPic16::kBlank);

  p.pins.Logic(PicPins::kMclr, false);
  p.Enter(chip, 13.0);
  ASSERT_TRUE(chip.InProgramMode());
  p.Program(chip, 0x1234);
  EXPECT_EQ(chip.Program()[0], 0x1234);
  // The program cycle runs: the increment and the next word are ignored.
  p.Shift(chip, PicPins::kIncrement, 6);
  p.Program(chip, 0x0555);
  EXPECT_EQ(chip.Program()[0], 0x1234);
  EXPECT_EQ(chip.Program()[1], SimPic16::kBlank);
  p.now += SimPic16::kProgramUs;
  p.Shift(chip, PicPins::kIncrement, 6);
  p.Program(chip, 0x0555);
  EXPECT_EQ(chip.Program()[1], 0x0555);
}

TEST(Pic16Model, CodeProtectionStopsProgramMemoryWrites) {
  SimPic16 chip;
  chip.SetConfig(0x000F);  // every code-protection bit 0
  PicPins p;
  p.Enter(chip, 13.0);
  p.Program(chip, 0x1234);
  EXPECT_EQ(chip.Program()[0], SimPic16::kBlank);
}

}  // namespace
}  // namespace zx
