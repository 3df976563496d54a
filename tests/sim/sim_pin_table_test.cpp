// Every pin of every chip model, as the part's datasheet lays out its package: the part each pin
// plays (the contact test's role), what driving it does and what reading it gives. Each model
// is read through the socket as the box reads it (a parallel read, or the part's serial read
// protocol), and every pin is held to its table entry:
// - an address pin moves the read to the cell of its bit, a data pin gives its bit of the cell,
//   and no pin but the data pins (and an output the table names) drives anything in a read;
// - a control turned to its other level ends the read (or, marked '+', leaves it as it is);
// - any other pin, and every pin without a connection, changes nothing when driven;
// - the read needs the supply and the ground pins.
// Every sample chip has a row, so a model added without one fails here.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_eprom.h"
#include "sim/sim_flash.h"
#include "sim/sim_logic.h"
#include "sim/sim_memory_chip.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_pic16.h"
#include "sim/sim_samples.h"
#include "sim/sim_serial_prom.h"
#include "sim/sim_socket.h"

namespace zx {
namespace {

enum class Protocol { kParallel, kPic, kSerialProm, kFuseArray };

struct PinTable {
  const char* sample;    // the sample device whose chip it is
  const char* pins;      // pin 1 first: A<n> address bit n, D<n> data bit n, VCC, GND, NC, or a
                         // name (a control, a pin of the serial protocol, or a pin the read
                         // leaves alone)
  const char* controls;  // the controls' levels in a read: 0, 1 or V (13 V); '+' after it: the
                         // read goes on when the control turns
  const char* outputs;   // pins besides the data that drive a level of their own in a read
  Protocol protocol;
};

// The packages, pin 1 first.
constexpr const char* k27C256 =
    "VPP A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 A13 A14 VCC";
constexpr const char* k28C64 =
    "RDY A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 NC /WE VCC";
constexpr const char* k28C256 =
    "A14 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 A13 /WE VCC";
constexpr const char* k27C010 =
    "VPP A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 "
    "A13 A14 NC /PGM VCC";
constexpr const char* k27C1024 =
    "VPP /CE D15 D14 D13 D12 D11 D10 D9 D8 GND D7 D6 D5 D4 D3 D2 D1 D0 /OE A0 A1 A2 A3 A4 A5 A6 "
    "A7 A8 GND A9 A10 A11 A12 A13 A14 A15 NC /PGM VCC";
constexpr const char* kFlash128K =
    "NC A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 "
    "A13 A14 NC /WE VCC";
constexpr const char* kFlash256K =
    "NC A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 "
    "A13 A14 A17 /WE VCC";
constexpr const char* kFlash512K =
    "A18 A16 A15 A12 A7 A6 A5 A4 A3 A2 A1 A0 D0 D1 D2 GND D3 D4 D5 D6 D7 /CE A10 /OE A11 A9 A8 "
    "A13 A14 A17 /WE VCC";
constexpr const char* kFlash16 =
    "/WE /CE D15 D14 D13 D12 D11 D10 D9 D8 NC D7 D6 D5 D4 D3 D2 D1 D0 GND /OE A0 A1 A2 A3 A4 A5 "
    "A6 A7 A8 A9 A10 A11 A12 NC NC NC NC NC VCC";
constexpr const char* k8051 =
    "A0 A1 A2 A3 A4 A5 A6 A7 RST P3.0 P3.1 P3.2 P3.3 RDY P3.5 P3.6 P3.7 XTAL2 XTAL1 GND A8 A9 "
    "A10 A11 P2.4 P2.5 P2.6 P2.7 /PSEN ALE /EA D7 D6 D5 D4 D3 D2 D1 D0 VCC";
constexpr const char* k8051Read = "RST=1 /PSEN=0 ALE=1 P2.6=0 P2.7=0 P3.6=1 P3.7=1";
constexpr const char* kPic =
    "RA2 RA3 RA4 /MCLR GND RB0 RB1 RB2 RB3 RB4 RB5 RB6 RB7 VCC OSC2 OSC1 RA0 RA1";
constexpr const char* kSerialProm = "DATA CLK RESET/OE /CE GND /CEO VPP VCC";
constexpr const char* kFuseArray =
    "I1 EDIT SDIN SCLK /STB P/V OCLK I8 I9 GND I11 SDOUT O13 O14 O15 O16 O17 O18 O19 VCC";
// The GAL's logic drives its output cells' pins (Q) outside edit mode, as its fuses say.
constexpr const char* kGal =
    "I1 EDIT SDIN SCLK /STB P/V OCLK I8 I9 GND I11 SDOUT Q13 Q14 Q15 Q16 Q17 Q18 Q19 VCC";
constexpr const char* kFuseRead = "EDIT=V P/V=0";

const PinTable kTables[] = {
    {"27C256", k27C256, "/CE=0 /OE=0", "", Protocol::kParallel},
    {"28C64", k28C64, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
    {"28C64-SO", k28C64, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
    {"27C010", k27C010, "/CE=0 /OE=0", "", Protocol::kParallel},
    {"27C010-RC", k27C010, "/CE=0 /OE=0", "", Protocol::kParallel},
    {"28C256", k28C256, "/CE=0 /OE=0 /WE=1+", "", Protocol::kParallel},
    {"27C1024", k27C1024, "/CE=0 /OE=0", "", Protocol::kParallel},
    {"29C256", k28C256, "/CE=0 /OE=0 /WE=1+", "", Protocol::kParallel},
    {"29F010", kFlash128K, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
    {"89C51", k8051, k8051Read, "RDY=1", Protocol::kParallel},
    {"87C51", k8051, k8051Read, "RDY=1", Protocol::kParallel},
    {"TV51C87", k8051, k8051Read, "RDY=1", Protocol::kParallel},
    {"16F84", kPic, "/MCLR=V", "", Protocol::kPic},
    {"17S32", kSerialProm, "VPP=V /CE=0 RESET/OE=1+", "/CEO=1", Protocol::kSerialProm},
    {"GAL16V8", kGal, kFuseRead, "", Protocol::kFuseArray},
    {"GAL16V8-PES", kGal, kFuseRead, "", Protocol::kFuseArray},
    {"GAL16V8-UES", kGal, kFuseRead, "", Protocol::kFuseArray},
    {"EPX64", kFuseArray, kFuseRead, "", Protocol::kFuseArray},
    {"29F040", kFlash512K, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
    {"29F002B", kFlash256K, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
    {"29C010", kFlash128K, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
    {"29C010-PG", kFlash128K, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
    {"29F16KW", kFlash16, "/CE=0 /OE=0 /WE=1", "", Protocol::kParallel},
};

void PrintTo(const PinTable& table, std::ostream* out) {
  *out << table.sample;
}

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// What the harness puts on a pin.
enum class Drive { kLow, kHigh, kOpen, kVhh, kVcc, kGround };

Drive LevelDrive(char level) {
  return level == 'V' ? Drive::kVhh : level == '1' ? Drive::kHigh : Drive::kLow;
}

struct Control {
  int pin;
  Drive read;
  bool readGoesOn;  // '+': turning it leaves the read as it is
};

// A chip in the socket, its pins named by the table.
class PinRig {
 public:
  explicit PinRig(const PinTable& t) : table(t) {
    chip_ = MakeSampleChip(t.sample);
    if (!chip_) return;
    names_ = Words(t.pins);
    for (int pin = 1; pin <= static_cast<int>(names_.size()); ++pin)
      byName_[Name(pin)] = pin;
    for (const std::string& c : Words(t.controls)) {
      const size_t eq = c.find('=');
      controls_.push_back(
          {PinOf(c.substr(0, eq)), LevelDrive(c[eq + 1]), c.size() > eq + 2 && c[eq + 2] == '+'});
    }
    for (const std::string& o : Words(t.outputs)) {
      const size_t eq = o.find('=');
      outputs_[PinOf(o.substr(0, eq))] = o[eq + 1] == '1';
    }
    socket_.SetDac(kDacVcc, 100);    // 5.0 V
    socket_.SetDac(kDacVhh1a, 143);  // 13.0 V
    chipId_ = chip_.get();
    socket_.Insert(std::move(chip_), SimPlacement::Correct());
  }

  bool Made() const { return chipId_ != nullptr; }
  SimChip& Chip() { return *socket_.Chip(); }
  int Pins() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int pin) const { return names_[static_cast<size_t>(pin - 1)]; }
  int PinOf(const std::string& name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? 0 : it->second;
  }
  const std::vector<Control>& Controls() const { return controls_; }
  bool IsControl(int pin) const {
    for (const Control& c : controls_) {
      if (c.pin == pin) return true;
    }
    return false;
  }
  bool IsOutput(int pin) const { return outputs_.count(pin) != 0; }
  // Address bit or data bit of a pin (-1: not one).
  int Bit(int pin, char kind) const {
    const std::string& n = Name(pin);
    if (n.size() < 2 || n[0] != kind || n[1] < '0' || n[1] > '9') return -1;
    return std::stoi(n.substr(1));
  }
  int CountOf(char kind) const {
    int count = 0;
    for (int pin = 1; pin <= Pins(); ++pin) {
      if (Bit(pin, kind) >= 0) ++count;
    }
    return count;
  }
  int PinOfBit(char kind, int bit) const {
    for (int pin = 1; pin <= Pins(); ++pin) {
      if (Bit(pin, kind) == bit) return pin;
    }
    return 0;
  }

  // What the table's reads put on a pin from now on, whatever a read asks for it.
  void Override(int pin, Drive drive) { overrides_[pin] = drive; }
  void ClearOverrides() { overrides_.clear(); }

  void Set(int pin, Drive drive) {
    if (pin < 1 || pin > Pins()) {
      ADD_FAILURE() << "no pin " << pin;
      return;
    }
    const auto over = overrides_.find(pin);
    if (over != overrides_.end()) drive = over->second;
    const int position = SimSocket::PositionOf(pin, Pins(), SimPlacement::Correct());
    socket_.SetSupply(kDacVcc, position, drive == Drive::kVcc);
    socket_.SetSupply(kDacVhh1a, position, drive == Drive::kVhh);
    socket_.SetVirtualGround(position, drive == Drive::kGround);
    socket_.SetLogic(position, drive == Drive::kLow ? 0 : drive == Drive::kHigh ? 1 : 2);
  }
  void Set(const char* name, Drive drive) { Set(PinOf(name), drive); }
  void Set(const char* name, bool high) { Set(name, high ? Drive::kHigh : Drive::kLow); }

  // Time goes on and the socket applies what changed; no pin may drive but the data pins, the
  // outputs the table names and `dataOut`.
  void Step(uint64_t us = 5) {
    now_ += us;
    socket_.Evaluate(now_);
    if (socket_.OverCurrent()) ADD_FAILURE() << "an over-current";
    const auto* logic = dynamic_cast<const SimFuseArray*>(&Chip());
    const bool logicRuns = logic != nullptr && !logic->EditMode();
    for (int pin = 1; pin <= Pins(); ++pin) {
      if (Bit(pin, 'D') >= 0 || IsOutput(pin) || pin == dataOut_) continue;
      if (logicRuns && Name(pin)[0] == 'Q') continue;
      if (Chip().Output(pin).has_value()) {
        ADD_FAILURE() << "pin " << pin << " (" << Name(pin) << ") drives";
        return;
      }
    }
  }
  void SetDataOut(int pin) { dataOut_ = pin; }

  // A level the chip drives on a pin; the socket reads it there as well when nothing else
  // drives the position.
  std::optional<bool> Out(int pin) {
    const std::optional<bool> level = Chip().Output(pin);
    const int position = SimSocket::PositionOf(pin, Pins(), SimPlacement::Correct());
    if (level && !socket_.Input(position).Driven()) {
      EXPECT_EQ(socket_.ReadLevel(position), *level ? 1 : 0) << "pin " << pin << " in the socket";
    }
    return level;
  }

  // The power and the read's control levels; every other pin low, but the data pins, the
  // outputs and those `open` names, which nothing drives.
  void PowerUp(const std::set<int>& open = {}) {
    for (int pin = 1; pin <= Pins(); ++pin) {
      const std::string& n = Name(pin);
      if (n == "VCC") {
        Set(pin, Drive::kVcc);
      } else if (n == "GND") {
        Set(pin, Drive::kGround);
      } else if (n == "NC" || Bit(pin, 'D') >= 0 || IsOutput(pin) || open.count(pin) != 0) {
        Set(pin, Drive::kOpen);
      } else {
        Set(pin, Drive::kLow);
      }
    }
    for (const Control& c : controls_)
      Set(c.pin, c.read);
  }

  const PinTable& table;

 private:
  std::unique_ptr<SimChip> chip_;
  const SimChip* chipId_ = nullptr;
  SimSocket socket_;
  std::vector<std::string> names_;
  std::map<std::string, int> byName_;
  std::vector<Control> controls_;
  std::map<int, bool> outputs_;
  std::map<int, Drive> overrides_;
  int dataOut_ = 0;
  uint64_t now_ = 0;
};

// ---- the reads, one per protocol ------------------------------------------------------------

// A parallel read of the cell at `address`: nothing when a data pin is not driven.
std::optional<uint32_t> ParallelRead(PinRig& rig, uint32_t address) {
  rig.PowerUp();
  for (int pin = 1; pin <= rig.Pins(); ++pin) {
    const int bit = rig.Bit(pin, 'A');
    if (bit >= 0) rig.Set(pin, ((address >> bit) & 1) != 0 ? Drive::kHigh : Drive::kLow);
  }
  rig.Step(10);
  uint32_t word = 0;
  bool whole = true;
  for (int pin = 1; pin <= rig.Pins(); ++pin) {
    const int bit = rig.Bit(pin, 'D');
    if (bit < 0) continue;
    const std::optional<bool> level = rig.Out(pin);
    if (!level) whole = false;
    if (level.value_or(false)) word |= 1u << bit;
  }
  return whole ? std::optional<uint32_t>(word) : std::nullopt;
}

// Bits on a data pin, low bit first, each taken on a falling edge of the clock.
void ShiftIn(PinRig& rig, const char* data, const char* clock, uint32_t bits, int count) {
  for (int i = 0; i < count; ++i) {
    rig.Set(data, ((bits >> i) & 1) != 0);
    rig.Set(clock, true);
    rig.Step();
    rig.Set(clock, false);
    rig.Step();
  }
}

// `count` bits the part drives on `data`, one after each rising edge of the clock (sampled
// while the clock is high), bit `first` to the word's bit 0; nothing when a bit is not driven.
std::optional<uint32_t> ClockOut(PinRig& rig, const char* data, const char* clock, int count,
                                 int first, int width) {
  const int pin = rig.PinOf(data);
  rig.Set(pin, Drive::kOpen);
  rig.SetDataOut(pin);
  uint32_t word = 0;
  bool whole = true;
  for (int i = 0; i < count; ++i) {
    rig.Set(clock, true);
    rig.Step();
    const std::optional<bool> level = rig.Out(pin);
    if (i >= first && i < first + width) {
      if (!level) whole = false;
      if (level.value_or(false)) word |= 1u << (i - first);
    }
    rig.Set(clock, false);
    rig.Step();
  }
  rig.SetDataOut(0);
  return whole ? std::optional<uint32_t>(word) : std::nullopt;
}

// The PIC's read of the word `address` words on from 0: the program/verify mode entered anew,
// increments, then a read command and its 16-bit frame (a start bit, 14 data bits, a stop bit).
std::optional<uint32_t> PicRead(PinRig& rig, uint32_t address) {
  rig.PowerUp({rig.PinOf("RB7")});
  rig.Set("/MCLR", Drive::kLow);
  rig.Set("RB7", false);
  rig.Step();
  rig.Set("/MCLR", Drive::kVhh);
  rig.Step();
  for (uint32_t i = 0; i < address; ++i)
    ShiftIn(rig, "RB7", "RB6", 0x06, 6);
  ShiftIn(rig, "RB7", "RB6", 0x04, 6);
  return ClockOut(rig, "RB7", "RB6", 16, 1, 14);
}

// The serial PROM's read: its programming mode entered anew, command 05 and a 16-bit address,
// then the word, low bit first.
std::optional<uint32_t> SerialPromRead(PinRig& rig, uint32_t address) {
  rig.PowerUp();
  rig.Set("VPP", Drive::kLow);
  rig.Step();
  rig.Set("VPP", Drive::kVhh);
  rig.Step();
  ShiftIn(rig, "DATA", "CLK", 0x05, 8);
  ShiftIn(rig, "DATA", "CLK", address, 16);
  return ClockOut(rig, "DATA", "CLK", 16, 0, 16);
}

// The fuse array's read of cell (row, column) = (address & FF, address >> 8): edit mode entered
// anew, the 16-bit frame shifted in on SCLK, a read strobe, then the 32 bits on SDOUT, each
// falling edge of OCLK moving the next one there.
std::optional<uint32_t> FuseArrayRead(PinRig& rig, uint32_t address) {
  // SDOUT drives throughout edit mode.
  const int pin = rig.PinOf("SDOUT");
  rig.SetDataOut(pin);
  rig.PowerUp({pin});
  rig.Set("/STB", true);
  rig.Set("EDIT", Drive::kLow);
  rig.Step();
  rig.Set("EDIT", Drive::kVhh);
  rig.Step();
  for (int i = 0; i < 16; ++i) {
    rig.Set("SDIN", ((address >> i) & 1) != 0);
    rig.Set("SCLK", true);
    rig.Step();
    rig.Set("SCLK", false);
    rig.Step();
  }
  rig.Set("/STB", false);
  rig.Step(10);
  rig.Set("/STB", true);
  rig.Step();
  uint32_t word = 0;
  bool whole = true;
  for (int i = 0; i < 32; ++i) {
    const std::optional<bool> level = rig.Out(pin);
    if (!level) whole = false;
    if (level.value_or(false)) word |= 1u << i;
    rig.Set("OCLK", true);
    rig.Step();
    rig.Set("OCLK", false);
    rig.Step();
  }
  rig.SetDataOut(0);
  return whole ? std::optional<uint32_t>(word) : std::nullopt;
}

std::optional<uint32_t> Read(PinRig& rig, uint32_t address) {
  switch (rig.table.protocol) {
    case Protocol::kParallel:
      return ParallelRead(rig, address);
    case Protocol::kPic:
      return PicRead(rig, address);
    case Protocol::kSerialProm:
      return SerialPromRead(rig, address);
    case Protocol::kFuseArray:
      return FuseArrayRead(rig, address);
  }
  return std::nullopt;
}

// The protocol's own pins: driven by the read, not turned by the table. (A GAL's output pins,
// named Q, are turned: in edit mode they are inputs the part leaves alone.)
bool ProtocolPin(const PinRig& rig, int pin) {
  static const std::set<std::string> kPins = {"RB6",  "RB7",  "DATA", "CLK",  "SDIN",
                                              "SCLK", "/STB", "OCLK", "SDOUT"};
  return rig.table.protocol != Protocol::kParallel && kPins.count(rig.Name(pin)) != 0;
}

// ---- the cells the reads find ---------------------------------------------------------------

// The addresses a read is tried at: 0, each address bit alone, every bit.
std::vector<uint32_t> Addresses(const PinRig& rig) {
  switch (rig.table.protocol) {
    case Protocol::kParallel: {
      std::vector<uint32_t> out = {0};
      const int bits = rig.CountOf('A');
      for (int bit = 0; bit < bits; ++bit)
        out.push_back(1u << bit);
      out.push_back((1u << bits) - 1);
      return out;
    }
    case Protocol::kPic:
      return {0, 1, 2};
    case Protocol::kSerialProm: {
      std::vector<uint32_t> out = {0};
      for (int bit = 0; bit < 11; ++bit)  // 2K words
        out.push_back(1u << bit);
      return out;
    }
    case Protocol::kFuseArray:
      return {0x0000, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0100, 0x0107};
  }
  return {};
}

int Width(const PinRig& rig) {
  switch (rig.table.protocol) {
    case Protocol::kParallel:
      return rig.CountOf('D');
    case Protocol::kPic:
      return 14;
    case Protocol::kSerialProm:
      return 16;
    case Protocol::kFuseArray:
      return 32;
  }
  return 0;
}

// The word of the n-th address a read is tried at: an odd multiple, so no two of them are
// alike in `width` bits, and none blank.
uint32_t Pattern(size_t n, int width) {
  const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  const uint32_t x = (static_cast<uint32_t>(n) + 1) * 0x9E3779B1u & mask;
  return x == mask ? x ^ 0x3Cu : x;
}

bool Store(SimChip& chip, uint32_t address, uint32_t value) {
  if (auto* memory = dynamic_cast<SimMemoryChip*>(&chip)) {
    memory->Memory().at(address) = static_cast<uint8_t>(value);
  } else if (auto* parallel = dynamic_cast<SimParallelMemory*>(&chip)) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    parallel->Load(address * static_cast<uint32_t>(parallel->CellBytes()),
                   std::span<const uint8_t>(bytes, static_cast<size_t>(parallel->CellBytes())));
  } else if (auto* flash = dynamic_cast<SimNorFlash*>(&chip)) {
    flash->Cells().at(address) = static_cast<uint16_t>(value);
  } else if (auto* pic = dynamic_cast<SimPic16*>(&chip)) {
    pic->Program().at(address) = static_cast<uint16_t>(value);
  } else if (auto* prom = dynamic_cast<SimSerialProm*>(&chip)) {
    prom->Cells().at(address) = static_cast<uint16_t>(value);
  } else if (auto* fuses = dynamic_cast<SimFuseArray*>(&chip)) {
    fuses->SetCell(static_cast<int>(address & 0xFF), static_cast<int>(address >> 8), value);
  } else {
    return false;
  }
  return true;
}

std::string Expected(std::optional<uint32_t> word) {
  std::ostringstream out;
  if (word) {
    out << std::hex << *word;
  } else {
    out << "nothing";
  }
  return out.str();
}

class ChipPins : public ::testing::TestWithParam<PinTable> {};

TEST_P(ChipPins, EveryPinPlaysItsPartInARead) {
  PinRig rig(GetParam());
  ASSERT_TRUE(rig.Made()) << "no sample chip of that name";
  SimChip& chip = rig.Chip();
  ASSERT_EQ(chip.PinCount(), rig.Pins()) << "the table's pins";
  // The part each pin plays in the contact test.
  for (int pin = 1; pin <= rig.Pins(); ++pin) {
    const std::string& n = rig.Name(pin);
    const SimPinRole role = n == "VCC"   ? SimPinRole::kSupply
                            : n == "GND" ? SimPinRole::kGround
                            : n == "NC"  ? SimPinRole::kNoConnect
                                         : SimPinRole::kSignal;
    EXPECT_EQ(chip.Role(pin), role) << "pin " << pin << " " << n;
  }
  // Every cell the reads try holds its own word.
  const int width = Width(rig);
  const std::vector<uint32_t> addresses = Addresses(rig);
  std::set<uint32_t> words;
  for (size_t n = 0; n < addresses.size(); ++n) {
    ASSERT_TRUE(Store(chip, addresses[n], Pattern(n, width)));
    words.insert(Pattern(n, width));
  }
  ASSERT_EQ(words.size(), addresses.size()) << "the words tell the cells apart";

  // Each address gives its cell; in every read the outputs the table names drive their level.
  for (size_t n = 0; n < addresses.size(); ++n) {
    SCOPED_TRACE("address " + Expected(addresses[n]));
    EXPECT_EQ(Expected(Read(rig, addresses[n])), Expected(Pattern(n, width)));
    for (int pin = 1; pin <= rig.Pins(); ++pin) {
      if (!rig.IsOutput(pin)) continue;
      const std::string level = rig.table.outputs;
      EXPECT_EQ(rig.Out(pin), level.find(rig.Name(pin) + "=1") != std::string::npos)
          << "pin " << pin << " " << rig.Name(pin);
    }
  }

  // While it reads, a pin the part does not have drives nothing.
  for (const int pin : {-1, 0, rig.Pins() + 1, 48, 64}) {
    EXPECT_FALSE(chip.Output(pin).has_value()) << "pin " << pin << " of " << rig.Pins();
  }

  const uint32_t at = addresses.back();
  const std::optional<uint32_t> word = Pattern(addresses.size() - 1, width);
  // A control at its other level ends the read (or leaves it, marked '+').
  for (const Control& c : rig.Controls()) {
    SCOPED_TRACE("control " + rig.Name(c.pin));
    rig.Override(c.pin, c.read == Drive::kHigh ? Drive::kLow : Drive::kHigh);
    const std::optional<uint32_t> got = Read(rig, at);
    if (c.readGoesOn) {
      EXPECT_EQ(Expected(got), Expected(word));
    } else {
      EXPECT_NE(Expected(got), Expected(word)) << "the read went on";
    }
    rig.ClearOverrides();
  }
  // Any other pin changes nothing, low, high or open.
  for (int pin = 1; pin <= rig.Pins(); ++pin) {
    const std::string& n = rig.Name(pin);
    if (n == "VCC" || n == "GND" || rig.Bit(pin, 'A') >= 0 || rig.Bit(pin, 'D') >= 0 ||
        rig.IsControl(pin) || rig.IsOutput(pin) || ProtocolPin(rig, pin)) {
      continue;
    }
    for (const Drive drive : {Drive::kHigh, Drive::kOpen, Drive::kLow}) {
      SCOPED_TRACE("pin " + std::to_string(pin) + " " + n + " driven " +
                   std::to_string(static_cast<int>(drive)));
      rig.Override(pin, drive);
      EXPECT_EQ(Expected(Read(rig, at)), Expected(word));
      rig.ClearOverrides();
    }
  }
  // The read needs its power.
  for (int pin = 1; pin <= rig.Pins(); ++pin) {
    if (rig.Name(pin) != "VCC" && rig.Name(pin) != "GND") continue;
    SCOPED_TRACE("pin " + std::to_string(pin) + " " + rig.Name(pin) + " open");
    rig.Override(pin, Drive::kOpen);
    EXPECT_EQ(Expected(Read(rig, at)), "nothing");
    rig.ClearOverrides();
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ChipPins, ::testing::ValuesIn(kTables), [](const auto& table) {
  std::string name = table.param.sample;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
});

TEST(ChipPinTables, EverySampleChipHasOne) {
  for (const SimSampleChip& sample : SimSampleChips()) {
    bool found = false;
    for (const PinTable& table : kTables) {
      if (std::string(table.sample) == sample.deviceName) found = true;
    }
    EXPECT_TRUE(found) << sample.deviceName << " has no pin table";
  }
}

// Each fuse-array sample holds its part's array, rows by columns of erased cells, and no cell
// past it: a frame addressing a row or a column outside the part changes nothing on it.
TEST(ChipPinTables, EachFuseArraySampleHoldsItsPartsArray) {
  struct Size {
    const char* sample;
    int rows;
    int columns;
  };
  for (const Size& size : {Size{"EPX64", 48, 2}, Size{"GAL16V8", 69, 2}, Size{"GAL16V8-PES", 69, 2},
                           Size{"GAL16V8-UES", 69, 2}}) {
    SCOPED_TRACE(size.sample);
    const std::unique_ptr<SimChip> chip = MakeSampleChip(size.sample);
    const auto* array = dynamic_cast<const SimFuseArray*>(chip.get());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Cell(size.rows - 1, size.columns - 1), 0xFFFFFFFFu) << "the last cell";
    EXPECT_EQ(array->Cell(size.rows, 0), 0u) << "a row past the array";
    EXPECT_EQ(array->Cell(0, size.columns), 0u) << "a column past the array";
  }
}

}  // namespace
}  // namespace zx
