// The chip models of the EPROM, EEPROM, page-flash, 8051, PIC, serial-PROM and fuse-array
// samples at their pins: a cell changes only under the conditions the real part asks for (VCC
// and VPP on the right pins at the levels its datasheet gives, for the whole pulse, a pulse long
// enough, a write cycle that has run its time), and never otherwise; a part answers reads only
// at the supplies it reads at.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/sim_eprom.h"
#include "sim/sim_logic.h"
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
  void Open(int pin) { At(pin) = {}; }
  void Bits(const std::vector<int>& lines, uint32_t value) {
    for (size_t bit = 0; bit < lines.size(); ++bit)
      Logic(lines[bit], ((value >> bit) & 1) != 0);
  }
  void Apply(SimChip& chip, uint64_t nowUs) const { chip.Apply(pins_, nowUs); }

 private:
  SimPinInput& At(int pin) { return pins_[static_cast<size_t>(pin - 1)]; }
  std::vector<SimPinInput> pins_;
};

// ---- UV EPROMs: program pulses and reads at the supplies the datasheets give -----------------

// An EPROM model with its pins: the pulse pin is /PGM, or /CE on a part without /PGM.
struct EpromKind {
  const char* name;
  SimMemoryPinout pins;
  int widthBits;
  std::unique_ptr<SimChip> (*make)();
  uint32_t (*cell)(const SimChip& chip, uint32_t address);
  int PulsePin() const { return pins.pgm != 0 ? pins.pgm : pins.ce; }
};

template <const SimMemoryPart& (*Part)()>
const EpromKind* ParallelEprom() {
  static const EpromKind kind{
      Part().name, Part().pins, Part().widthBits,
      [] { return std::unique_ptr<SimChip>(std::make_unique<SimParallelMemory>(Part())); },
      [](const SimChip& chip, uint32_t address) {
        return static_cast<const SimParallelMemory&>(chip).Cell(address);
      }};
  return &kind;
}

const EpromKind* Eprom27C256() {
  static const EpromKind kind = [] {
    SimMemoryPinout p;
    p.pinCount = 28;
    p.address = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 27};
    p.data = {11, 12, 13, 15, 16, 17, 18, 19};
    p.ce = 20;
    p.oe = 22;
    p.vpp = 1;
    p.vcc = 28;
    p.grounds = {14};
    return EpromKind{"27C256", p, 8,
                     [] { return std::unique_ptr<SimChip>(std::make_unique<SimEprom27C256>()); },
                     [](const SimChip& chip, uint32_t address) {
                       return uint32_t{static_cast<const SimEprom27C256&>(chip).Read(address)};
                     }};
  }();
  return &kind;
}

// A parameter shows as the part's name, not as the address of its function.
void PrintTo(const EpromKind* (*kind)(), std::ostream* out) {
  *out << kind()->name;
}

class EpromModel : public ::testing::TestWithParam<const EpromKind* (*)()> {
 protected:
  const EpromKind& Kind() const { return *GetParam()(); }
  // Powered with the supplies given, the chip disabled, the address and data on the pins.
  Pins Powered(double vcc, double vpp, uint32_t address, uint32_t data) const {
    const SimMemoryPinout& p = Kind().pins;
    Pins pins(p.pinCount);
    for (int ground : p.grounds)
      pins.Ground(ground);
    pins.Supply(p.vcc, vcc);
    pins.Supply(p.vpp, vpp);
    pins.Logic(p.ce, Kind().pins.pgm == 0);
    pins.Logic(p.oe, true);
    if (p.pgm != 0) pins.Logic(p.pgm, true);
    pins.Bits(p.address, address);
    pins.Bits(p.data, data);
    return pins;
  }
};

INSTANTIATE_TEST_SUITE_P(Parts, EpromModel,
                         ::testing::Values(&ParallelEprom<Part27C010>, &ParallelEprom<Part27C1024>,
                                           &Eprom27C256),
                         [](const auto& param) { return std::string(param.param()->name); });

TEST_P(EpromModel, ACellTakesItsDataOnlyFromAWholePulseAtProgrammingSupplies) {
  struct Case {
    const char* what;
    double vcc;         // VCC for the whole pulse
    double vpp;         // VPP for the whole pulse
    uint64_t widthUs;   // the pulse pin low
    bool dropVppEarly;  // VPP falls to a logic level before the pulse pin rises
    bool takes;
  };
  const Case cases[] = {
      {"a pulse with VPP", 6.25, 12.75, 100, false, true},
      {"no VPP", 6.25, 6.25, 100, false, false},
      {"VPP below its level", 6.25, 12.0, 100, false, false},
      {"VPP above its level", 6.25, 13.5, 100, false, false},
      {"VCC at the read level", 5.0, 12.75, 100, false, false},
      {"a pulse too short", 6.25, 12.75, SimParallelMemory::kMinProgramPulseUs - 1, false, false},
      {"the shortest pulse", 6.25, 12.75, SimParallelMemory::kMinProgramPulseUs, false, true},
      {"VPP gone before the pulse's time", 6.25, 12.75, 100, true, false},
  };
  const EpromKind& kind = Kind();
  const uint32_t data = kind.widthBits == 16 ? 0x1234 : 0x34;
  const uint32_t blank = kind.widthBits == 16 ? 0xFFFF : 0xFF;
  uint32_t address = 0x155;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SimChip> chip = kind.make();
    Pins pins = Powered(c.vcc, c.vpp, address, data);
    uint64_t now = 1000;
    pins.Apply(*chip, now);
    pins.Logic(kind.PulsePin(), false);
    pins.Apply(*chip, ++now);
    if (c.dropVppEarly) {
      pins.Logic(kind.pins.vpp, true);
      pins.Apply(*chip, now + 10);
    }
    pins.Logic(kind.PulsePin(), true);
    pins.Apply(*chip, now + c.widthUs);
    EXPECT_EQ(kind.cell(*chip, address), c.takes ? data : blank);
    ++address;
  }
}

// A read (/CE and /OE low) is answered in read mode (VCC 4.5 to 5.5 V, VPP at a logic level) and
// in program verify (the programming supplies); anything else, VPP left on at the read level
// included, leaves the outputs off.
TEST_P(EpromModel, ItsOutputsAnswerOnlyAtReadOrProgramVerifySupplies) {
  struct Case {
    const char* what;
    double vcc;
    double vpp;
    bool answers;
  };
  const Case cases[] = {
      {"read mode at 4.5 V", 4.5, 5.0, true},
      {"read mode at 5.5 V", 5.5, 5.0, true},
      {"VCC below the part's range", 4.4, 4.4, false},
      {"VCC above the read range without VPP", 6.25, 5.0, false},
      {"program verify", 6.25, 12.75, true},
      {"VPP left on at the read level", 5.0, 12.75, false},
      {"VPP between a logic level and its programming level", 5.0, 9.0, false},
  };
  const EpromKind& kind = Kind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SimChip> chip = kind.make();
    Pins pins = Powered(c.vcc, c.vpp, 0x2A, 0);
    for (int data : kind.pins.data)
      pins.Open(data);
    pins.Logic(kind.pins.ce, false);
    pins.Logic(kind.pins.oe, false);
    pins.Apply(*chip, 1000);
    EXPECT_EQ(chip->Output(kind.pins.data[0]).has_value(), c.answers);
    if (c.answers) {
      EXPECT_EQ(chip->Output(kind.pins.data[0]), true) << "a blank cell's bit";
    }
  }
}

// At read supplies the outputs drive only while /CE and /OE are both low, and then every data
// pin shows its bit of the cell addressed.
TEST_P(EpromModel, ItsOutputsDriveOnlyWithCeAndOeLow) {
  const EpromKind& kind = Kind();
  for (int controls = 0; controls < 4; ++controls) {
    const bool ce = controls & 1, oe = controls & 2;  // high
    SCOPED_TRACE(testing::Message() << "/CE " << ce << " /OE " << oe);
    std::unique_ptr<SimChip> chip = kind.make();
    Pins pins = Powered(5.0, 5.0, 0x2A, 0);
    for (int data : kind.pins.data)
      pins.Open(data);
    pins.Apply(*chip, 1000);
    pins.Logic(kind.pins.ce, ce);
    pins.Logic(kind.pins.oe, oe);
    pins.Apply(*chip, 1001);
    for (int data : kind.pins.data) {
      EXPECT_EQ(chip->Output(data), !ce && !oe ? std::optional<bool>(true) : std::nullopt)
          << "pin " << data;
    }
    EXPECT_EQ(chip->Output(kind.pins.address[0]), std::nullopt) << "an address pin";
  }
}

// With 12 V on its identification pin and /CE and /OE low, each part answers its maker code at
// A0 low and its device code at A0 high; at a logic level the pin reads the cell.
TEST(ParallelMemoryModel, EachPartAnswersItsOwnCodesWith12VOnItsIdentificationPin) {
  struct Case {
    const SimMemoryPart& (*part)();
    uint8_t maker;
    uint8_t device;
  };
  const Case cases[] = {
      {&Part27C010, 0x20, 0x05},
      {&Part28C256, 0x20, 0x56},
      {&Part27C1024, 0x20, 0x8C},
      {&Part29C256, 0x1F, 0xDC},
  };
  for (const Case& c : cases) {
    const SimMemoryPart& part = c.part();
    const SimMemoryPinout& p = part.pins;
    SCOPED_TRACE(part.name);
    SimParallelMemory chip(part);
    chip.Load(0, std::vector<uint8_t>(4, 0x3C));
    auto read = [&](bool highVoltage, uint32_t address) {
      Pins pins(p.pinCount);
      for (int ground : p.grounds)
        pins.Ground(ground);
      pins.Supply(p.vcc, 5.0);
      if (p.vpp != 0) pins.Supply(p.vpp, 5.0);
      if (p.pgm != 0) pins.Logic(p.pgm, true);
      if (p.we != 0) pins.Logic(p.we, true);
      pins.Bits(p.address, address);
      if (highVoltage) pins.Supply(p.idPin, 12.0);
      for (int data : p.data)
        pins.Open(data);
      pins.Logic(p.ce, false);
      pins.Logic(p.oe, false);
      pins.Apply(chip, 1000);
      uint32_t word = 0;
      for (size_t bit = 0; bit < 8; ++bit)
        word |= chip.Output(p.data[bit]).value_or(false) ? 1u << bit : 0u;
      return word;
    };
    EXPECT_EQ(read(true, 0), c.maker);
    EXPECT_EQ(read(true, 1), c.device);
    EXPECT_EQ(read(false, 0), 0x3Cu) << "the cell, at a logic level";
  }
}

TEST_P(EpromModel, AProgramPulseNeverTurnsAZeroBitBackToOne) {
  const EpromKind& kind = Kind();
  std::unique_ptr<SimChip> chip = kind.make();
  Pins pins = Powered(6.25, 12.75, 0, 0xF0F0);
  pins.Apply(*chip, 1000);
  pins.Logic(kind.PulsePin(), false);
  pins.Apply(*chip, 1001);
  pins.Logic(kind.PulsePin(), true);
  pins.Apply(*chip, 1200);
  pins.Bits(kind.pins.data, 0x0F0F);
  pins.Logic(kind.PulsePin(), false);
  pins.Apply(*chip, 1300);
  pins.Logic(kind.PulsePin(), true);
  pins.Apply(*chip, 1500);
  EXPECT_EQ(kind.cell(*chip, 0), 0u);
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
  explicit Mcu51Pins(double vcc = 5.0) {
    pins.Ground(20);
    pins.Supply(40, vcc);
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
    double vcc = 5.0;
  };
  const Case cases[] = {
      {SimMcu51::Kind::kFlash, 12.0, 1, true},
      {SimMcu51::Kind::kFlash, 5.0, 100, false},
      {SimMcu51::Kind::kFlash, 13.0, 1, false},  // above the flash part's 12 V +/- 0.5 V
      {SimMcu51::Kind::kFlash, 12.0, 1, false, 6.0},
      {SimMcu51::Kind::kEpromWithEncryption, 12.75, 50, true},
      {SimMcu51::Kind::kEpromWithEncryption, 12.75, 49, false},
      {SimMcu51::Kind::kEpromWithEncryption, 5.0, 100, false},
      {SimMcu51::Kind::kEpromWithEncryption, 12.0, 100, false},  // below 12.75 V +/- 0.25 V
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "VPP " << c.vpp << " V, " << c.widthUs << " us, VCC " << c.vcc << " V");
    SimMcu51 chip(c.kind);
    Mcu51Pins m(c.vcc);
    m.Pulse(chip, kWriteCode, 0x123, 0x3C, c.vpp, c.widthUs);
    EXPECT_EQ(chip.Memory()[0x123], c.takes ? 0x3C : 0xFF);
    m.Pulse(chip, kWriteLock1, 0, 0, c.vpp, c.widthUs);
    EXPECT_EQ(chip.LockBits(), c.takes ? 1 : 0);
  }
}

// A chip erase pulse clears the flash part's array and lock bits; the EPROM part has no
// electrical erase and keeps everything, its encryption key too.
TEST(Mcu51Model, AChipEraseClearsOnlyTheFlashPart) {
  for (const bool flash : {true, false}) {
    SCOPED_TRACE(flash ? "flash" : "EPROM");
    SimMcu51 chip(flash ? SimMcu51::Kind::kFlash : SimMcu51::Kind::kEpromWithEncryption);
    const double vpp = flash ? 12.0 : 12.75;
    Mcu51Pins m;
    chip.Memory()[0x123] = 0x3C;
    m.Pulse(chip, kChipErase, 0x005, 0x00, vpp, SimMcu51::kEraseUs);
    EXPECT_EQ(chip.Memory()[0x123], flash ? 0xFF : 0x3C);
    EXPECT_EQ(chip.Key()[5], 0xFF);
    EXPECT_EQ(chip.LockBits(), 0);
  }
}

// After a code byte the flash part is busy for kFlashWriteUs, whatever the pins do meanwhile:
// RDY/BSY (P3.4) low, P0.7 the complement of the byte's bit 7, a further pulse not taken; at
// the end of the write cycle RDY/BSY rises and the cell reads back.
TEST(Mcu51Model, AFlashWriteCycleReadsBusyForItsWholeTime) {
  constexpr int kReadCode = 0b0011, kRdy = 14, kP07 = 32;
  SimMcu51 chip(SimMcu51::Kind::kFlash);
  Mcu51Pins m;
  m.Mode(kWriteCode);
  m.pins.Bits({1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24}, 0x123);
  m.pins.Bits({39, 38, 37, 36, 35, 34, 33, 32}, 0x3C);
  m.pins.Supply(Mcu51Pins::kEa, 12.0);
  m.pins.Apply(chip, m.now);
  m.pins.Logic(Mcu51Pins::kAle, false);
  m.pins.Apply(chip, ++m.now);
  m.pins.Logic(Mcu51Pins::kAle, true);
  m.pins.Apply(chip, ++m.now);
  constexpr uint64_t kWriteCycleUs = 1000;  // the part's write cycle: 1 ms
  const uint64_t end = m.now + kWriteCycleUs;
  // A second byte pulsed in at once is not taken.
  m.pins.Bits({1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24}, 0x124);
  m.pins.Bits({39, 38, 37, 36, 35, 34, 33, 32}, 0x00);
  m.pins.Logic(Mcu51Pins::kAle, false);
  m.pins.Apply(chip, ++m.now);
  m.pins.Logic(Mcu51Pins::kAle, true);
  m.pins.Apply(chip, m.now + 2);
  m.pins.Logic(Mcu51Pins::kEa, true);
  m.Mode(kReadCode);
  m.pins.Bits({1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24}, 0x123);
  for (int pin : {39, 38, 37, 36, 35, 34, 33, 32})
    m.pins.Open(pin);
  for (uint64_t at : {m.now + 3, end - 500, end - 1}) {
    SCOPED_TRACE(testing::Message() << at - (end - kWriteCycleUs) << " us in");
    m.pins.Apply(chip, at);
    EXPECT_EQ(chip.Output(kRdy), std::optional<bool>(false));
    EXPECT_EQ(chip.Output(kP07), std::optional<bool>(true)) << "the complement of bit 7 of 3C";
  }
  m.pins.Apply(chip, end);
  EXPECT_EQ(chip.Output(kRdy), std::optional<bool>(true));
  EXPECT_EQ(chip.Output(kP07), std::optional<bool>(false));
  EXPECT_EQ(chip.Output(39), std::optional<bool>(false));  // P0.0: bit 0 of 3C
  EXPECT_EQ(chip.Output(37), std::optional<bool>(true));   // P0.2
  EXPECT_EQ(chip.Memory()[0x123], 0x3C);
  EXPECT_EQ(chip.Memory()[0x124], 0xFF) << "the byte pulsed in while busy";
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
      {"VPP above its programming level", 12.5, 13.5, SimSerialProm::kMinPulseUs, false},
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
  static constexpr uint8_t kLoadData = 0x02, kIncrement = 0x06, kBeginProgramming = 0x08,
                           kBulkErase = 0x09;
  explicit PicPins(double vdd = 5.0) : SerialPins(18, 13, 12) {
    pins.Ground(5);
    pins.Supply(14, vdd);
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
  // Load configuration with `word` in its frame, then begin programming: ID word 2000h written,
  // its cycle over.
  void ProgramFirstIdWord(SimPic16& chip, uint16_t word) {
    Shift(chip, kLoadConfiguration, 6);
    Shift(chip, static_cast<uint32_t>(word) << 1, 16);
    Program(chip, word);
    now += SimPic16::kProgramUs;
  }
  // Read data: the 14 bits of the frame the part drives on RB7 (-1: a bit not driven).
  int Read(SimPic16& chip) {
    Shift(chip, kReadData, 6);
    pins.Open(kData);
    int word = 0;
    for (int bit = 0; bit < 16; ++bit) {
      pins.Logic(kClock, true);
      pins.Apply(chip, ++now);
      const std::optional<bool> level = chip.Output(kData);
      if (bit >= 1 && bit <= 14) {
        if (!level) word = -1;
        if (word >= 0 && *level) word |= 1 << (bit - 1);
      }
      pins.Logic(kClock, false);
      pins.Apply(chip, ++now);
    }
    pins.Logic(kData, false);
    return word;
  }
  static constexpr int kData = 13, kClock = 12;
  static constexpr uint8_t kLoadConfiguration = 0x00, kReadData = 0x04;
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

// Program/verify mode needs /MCLR at 12 to 14 V; a write in it, VDD from 4.5 to 5.5 V.
TEST(Pic16Model, TheProgramModeAndItsWritesNeedTheirSupplies) {
  struct Case {
    double mclr;
    double vdd;
    bool inMode;
    bool written;
  };
  const Case cases[] = {
      {13.0, 5.0, true, true},  {14.5, 5.0, false, false}, {11.8, 5.0, false, false},
      {13.0, 4.0, true, false}, {13.0, 5.8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "/MCLR " << c.mclr << " V, VDD " << c.vdd << " V");
    SimPic16 chip;
    PicPins p(c.vdd);
    p.Enter(chip, c.mclr);
    EXPECT_EQ(chip.InProgramMode(), c.inMode);
    p.Program(chip, 0x1234);
    EXPECT_EQ(chip.Program()[0], c.written ? 0x1234 : SimPic16::kBlank);
  }
}

// The configuration memory word by word from 2000h: the four ID words, two reserved words that
// read blank, the device ID, the configuration word, then blank words to the end of the space;
// the address wraps from 3FFFh to program memory.
TEST(Pic16Model, TheConfigurationMemoryReadsWordByWord) {
  SimPic16 chip;
  chip.SetConfig(0x3FF9);
  chip.Program()[0] = 0x0123;
  PicPins p;
  p.Enter(chip, 13.0);
  p.ProgramFirstIdWord(chip, 0x1111);
  const int expected[] = {0x1111, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF,
                          0x3FFF, 0x0560, 0x3FF9, 0x3FFF, 0x3FFF};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(testing::Message() << "word " << std::hex << 0x2000 + i);
    EXPECT_EQ(p.Read(chip), expected[i]);
    p.Shift(chip, PicPins::kIncrement, 6);
  }
  // 200Ah on to 3FFFh, then 0000h.
  for (uint32_t address = 0x200A; address <= 0x3FFF; ++address)
    p.Shift(chip, PicPins::kIncrement, 6);
  EXPECT_EQ(p.Read(chip), 0x0123) << "program memory again";
}

// Bulk erase sets every program word to 3FFFh; with the address in 2000h-2007h it erases the ID
// words and the configuration word too, and outside that range it leaves them as they were.
TEST(Pic16Model, BulkEraseTakesTheIdsAndConfigurationOnlyFromTheirAddresses) {
  struct Case {
    int increments;  // after load configuration; -1: the address left at 0
    bool idsAndConfig;
  };
  for (const Case& c : {Case{-1, false}, Case{0, true}, Case{7, true}, Case{8, false}}) {
    SCOPED_TRACE(testing::Message() << "increments " << c.increments);
    SimPic16 chip;
    chip.SetConfig(0x3FF9);
    chip.Program()[0] = 0x0123;
    chip.Program()[0x3FF] = 0x0456;
    PicPins p;
    p.Enter(chip, 13.0);
    p.ProgramFirstIdWord(chip, 0x1111);
    p.pins.Logic(PicPins::kMclr, false);
    p.Enter(chip, 13.0);  // the address back at 0
    if (c.increments >= 0) {
      p.Shift(chip, PicPins::kLoadConfiguration, 6);
      p.Shift(chip, 0x3FFF << 1, 16);
      for (int i = 0; i < c.increments; ++i)
        p.Shift(chip, PicPins::kIncrement, 6);
    }
    p.Shift(chip, PicPins::kBulkErase, 6);
    p.now += SimPic16::kBulkEraseUs;
    EXPECT_EQ(chip.Program()[0], 0x3FFF);
    EXPECT_EQ(chip.Program()[0x3FF], 0x3FFF);
    EXPECT_EQ(chip.Config(), c.idsAndConfig ? 0x3FFF : 0x3FF9);
    p.pins.Logic(PicPins::kMclr, false);
    p.Enter(chip, 13.0);
    p.Shift(chip, PicPins::kLoadConfiguration, 6);
    p.Shift(chip, 0x3FFF << 1, 16);
    EXPECT_EQ(p.Read(chip), c.idsAndConfig ? 0x3FFF : 0x1111) << "ID word 2000h";
  }
}

// A read-out cut short by leaving program/verify mode is over: the next read, once the part is
// back in the mode, gives its word whole from the first bit.
TEST(Pic16Model, AReadOutCutShortLeavesTheNextReadWhole) {
  SimPic16 chip;
  chip.Program()[0] = 0x2A5B;
  PicPins p;
  p.Enter(chip, 13.0);
  p.Shift(chip, PicPins::kReadData, 6);
  p.pins.Open(PicPins::kData);
  for (int bit = 0; bit < 5; ++bit) {
    p.pins.Logic(PicPins::kClock, true);
    p.pins.Apply(chip, ++p.now);
    p.pins.Logic(PicPins::kClock, false);
    p.pins.Apply(chip, ++p.now);
  }
  p.pins.Logic(PicPins::kData, false);
  p.pins.Logic(PicPins::kMclr, false);
  p.pins.Apply(chip, ++p.now);
  ASSERT_FALSE(chip.InProgramMode());
  p.Enter(chip, 13.0);
  ASSERT_TRUE(chip.InProgramMode());
  EXPECT_EQ(p.Read(chip), 0x2A5B);
}

TEST(Pic16Model, CodeProtectionStopsProgramMemoryWrites) {
  SimPic16 chip;
  chip.SetConfig(0x000F);  // every code-protection bit 0
  PicPins p;
  p.Enter(chip, 13.0);
  p.Program(chip, 0x1234);
  EXPECT_EQ(chip.Program()[0], SimPic16::kBlank);
}

// ---- The fuse array ----------------------------------------------------------------------------

// Edit mode needs VCC from 4.5 to 5.5 V and 11.5 to 16.5 V on the edit pin.
TEST(FuseArrayModel, EditModeNeedsItsSupplies) {
  struct Case {
    double vcc;
    double edit;
    bool editMode;
  };
  const Case cases[] = {
      {5.0, 12.0, true},  {5.0, 16.5, true},  {5.0, 17.0, false},
      {5.0, 11.0, false}, {4.4, 12.0, false}, {5.6, 12.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "VCC " << c.vcc << " V, edit pin " << c.edit << " V");
    SimFuseArray chip("FA", 4, 1);
    Pins pins(SimFuseArray::kPins);
    pins.Ground(SimFuseArray::kPinGnd);
    pins.Supply(SimFuseArray::kPinVcc, c.vcc);
    pins.Supply(SimFuseArray::kPinEdit, c.edit);
    pins.Apply(chip, 1000);
    EXPECT_EQ(chip.EditMode(), c.editMode);
  }
}

// Shifts the first `bits` bits of `frame` in, pulses /STB low for `widthUs` with P/V high for a
// program, and answers the 32 bits shifted out after it.
uint32_t FuseFrame(SimFuseArray& chip, Pins& pins, uint64_t& now, uint64_t frame, int bits,
                   bool program, uint64_t widthUs) {
  for (int i = 0; i < bits; ++i) {
    pins.Logic(SimFuseArray::kPinSdin, ((frame >> i) & 1) != 0);
    pins.Logic(SimFuseArray::kPinSclk, false);
    pins.Apply(chip, ++now);
    pins.Logic(SimFuseArray::kPinSclk, true);
    pins.Apply(chip, ++now);
  }
  pins.Logic(SimFuseArray::kPinPv, program);
  pins.Logic(SimFuseArray::kPinStrobe, false);
  pins.Apply(chip, ++now);
  now += widthUs;
  pins.Logic(SimFuseArray::kPinStrobe, true);
  pins.Apply(chip, now);
  uint32_t out = 0;
  for (int i = 0; i < 32; ++i) {
    if (chip.Output(SimFuseArray::kPinSdout).value_or(false)) out |= 1u << i;
    pins.Logic(SimFuseArray::kPinOclk, true);
    pins.Apply(chip, ++now);
    pins.Logic(SimFuseArray::kPinOclk, false);
    pins.Apply(chip, ++now);
  }
  return out;
}

TEST(FuseArrayModel, ACellTakesOnlyAWholeProgramPulseAndASecuredDeviceReadsAsZero) {
  SimFuseArray chip("FA", 4, 2);
  Pins pins(SimFuseArray::kPins);
  pins.Ground(SimFuseArray::kPinGnd);
  pins.Supply(SimFuseArray::kPinVcc, 5.0);
  pins.Supply(SimFuseArray::kPinEdit, 12.0);
  pins.Logic(SimFuseArray::kPinStrobe, true);
  uint64_t now = 1000;
  pins.Apply(chip, now);
  ASSERT_TRUE(chip.EditMode());
  const uint64_t cell = 1 | 1 << 8;  // row 1, column 1
  const uint64_t program = cell | uint64_t{0x12345678} << 16;
  FuseFrame(chip, pins, now, program, 48, true, SimFuseArray::kProgramPulseUs - 1);
  EXPECT_EQ(chip.Cell(1, 1), 0xFFFFFFFFu) << "a short pulse programmed the cell";
  EXPECT_EQ(chip.GetStats().shortPulses, 1);
  FuseFrame(chip, pins, now, program, 48, true, SimFuseArray::kProgramPulseUs);
  EXPECT_EQ(chip.Cell(1, 1), 0x12345678u);
  EXPECT_EQ(FuseFrame(chip, pins, now, cell, 16, false, 10), 0x12345678u);

  const uint64_t security = SimFuseArray::kRowSecurity;
  FuseFrame(chip, pins, now, security, 16, true, SimFuseArray::kProgramPulseUs - 1);
  EXPECT_FALSE(chip.Secured()) << "a short pulse secured the device";
  EXPECT_EQ(chip.GetStats().shortPulses, 2);
  FuseFrame(chip, pins, now, security, 16, true, SimFuseArray::kProgramPulseUs);
  EXPECT_TRUE(chip.Secured());
  EXPECT_EQ(FuseFrame(chip, pins, now, cell, 16, false, 10), 0u) << "a secured cell was read";
  EXPECT_EQ(FuseFrame(chip, pins, now, security, 16, false, 10), 1u);
}

// The GAL16V8's fuse map runs from fuse 0 (row 0, bit 0) to fuse 2193 (AC0: row 68, bit 1):
// a fuse number outside it has no cell, and a fuse list longer than the map loads only the map.
TEST(Gal16V8Model, TheFuseMapEndsAtFuse2193) {
  struct Case {
    int fuse;
    bool inMap;
    int row;
    int bit;
  };
  for (const Case& c : {Case{-1, false, 0, 0}, Case{0, true, 0, 0}, Case{2193, true, 68, 1},
                        Case{2194, false, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "fuse " << c.fuse);
    int row = -5, column = -5, bit = -5;
    ASSERT_EQ(SimGal16V8::FuseCell(c.fuse, &row, &column, &bit), c.inMap);
    if (c.inMap) {
      EXPECT_EQ(std::tuple(row, column, bit), std::tuple(c.row, 0, c.bit));
    }
  }
  SimGal16V8 chip;
  std::vector<uint8_t> fuses(2195, 1);
  fuses[2194] = 0;  // past the map
  chip.LoadFuses(fuses);
  chip.StickFuse(2194, 0);
  EXPECT_EQ(chip.Fuses(), std::vector<uint8_t>(2194, 1));
}

// The GAL's registers start at 0 at every power-up: a register clocked to 1 reads 0 again after
// the supply went away and came back.
TEST(Gal16V8Model, ItsRegistersStartAtZeroAtEveryPowerUp) {
  SimGal16V8 chip;
  std::vector<uint8_t> fuses(SimGal16V8::kFuseCount, 1);  // every term true, polarity high
  fuses[SimGal16V8::kSynFuse] = 0;
  fuses[SimGal16V8::kAc1Fuse + 0] = 0;  // output 0 (pin 19) registered
  chip.LoadFuses(fuses);
  Pins pins(SimGal16V8::kPins);
  for (int pin = 1; pin <= SimGal16V8::kPins; ++pin)
    pins.Logic(pin, false);  // the clock (pin 1) low, /OE (pin 11) low
  pins.Ground(SimGal16V8::kPinGnd);
  pins.Supply(SimGal16V8::kPinVcc, 5.0);
  uint64_t now = 1000;
  pins.Apply(chip, now);
  EXPECT_EQ(chip.Output(19), std::optional<bool>(false)) << "the register at power-up";
  pins.Logic(1, true);
  pins.Apply(chip, ++now);
  EXPECT_EQ(chip.Output(19), std::optional<bool>(true)) << "the register clocked";
  pins.Logic(1, false);
  pins.Supply(SimGal16V8::kPinVcc, 0.0);
  pins.Apply(chip, ++now);
  EXPECT_EQ(chip.Output(19), std::nullopt) << "an unpowered part drives nothing";
  pins.Supply(SimGal16V8::kPinVcc, 5.0);
  pins.Apply(chip, ++now);
  EXPECT_EQ(chip.Output(19), std::optional<bool>(false)) << "the register after a new power-up";
}

}  // namespace
}  // namespace zx
