// Programmable logic at pin level: a fuse array in a 20-pin DIP, programmed cell by cell
// through serial shifts in edit mode, and (SimGal16V8) the logic the fuses describe.
//
// Pins: 10 GND, 20 VCC; powered when GND is held at 0 V and VCC from 4.5 to 5.5 V.
//
// Edit mode: powered with 11.5 to 16.5 V on pin 2 (EDIT). The pins then serve the programming
// interface:
//   3 SDIN   serial data in, taken on each rising edge of SCLK, first bit first
//   4 SCLK   input clock
//   5 /STB   strobe: a low pulse runs the operation that P/V selects on the frame shifted in
//            since the last strobe (the width counts from the falling to the rising edge)
//   6 P/V    1 program, 0 read
//   7 OCLK   output clock: each falling edge moves the next bit of the output register onto
//            SDOUT
//   12 SDOUT serial data out: bit 0 of the output register, driven in edit mode
// A frame is bit 0-7 the row, 8-15 the column, 16-47 the 32 data bits of a program frame. The
// array holds rows x columns cells of 32 bits; erased, every bit is 1.
//   read (P/V 0, at least 16 bits): the output register := the cell (0 while the device is
//     secured), the security row's bit 0 the security fuse, the signature row's columns 0
//     and 1 the two halves of the 64-bit signature;
//   program (P/V 1, at least 48 bits, a pulse of kProgramPulseUs or more): cell := cell AND
//     data (bits only go from 1 to 0);
//   erase row (P/V 1, at least 16 bits, kErasePulseUs or more): every cell 1, security off;
//   security row (P/V 1, at least 16 bits, kProgramPulseUs or more): the security fuse set.
// A shorter pulse, a short frame or a cell outside the array changes nothing.
//
// Supplying GND above VCC (a device inserted backwards) draws an over-current.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_chip.h"

namespace zx {

class SimFuseArray : public SimChip {
 public:
  static constexpr int kPins = 20;
  static constexpr int kPinEdit = 2;
  static constexpr int kPinSdin = 3;
  static constexpr int kPinSclk = 4;
  static constexpr int kPinStrobe = 5;
  static constexpr int kPinPv = 6;
  static constexpr int kPinOclk = 7;
  static constexpr int kPinGnd = 10;
  static constexpr int kPinSdout = 12;
  static constexpr int kPinVcc = 20;
  static constexpr int kRowSignature = 0x7D;
  static constexpr int kRowErase = 0x7E;
  static constexpr int kRowSecurity = 0x7F;
  static constexpr uint64_t kProgramPulseUs = 100;
  static constexpr uint64_t kErasePulseUs = 10000;

  struct Stats {
    int reads = 0;     // read strobes of array cells
    int programs = 0;  // program pulses that reached a cell
    int erases = 0;
    int shortPulses = 0;  // program, erase or security pulses too short to act
    int shortFrames = 0;  // strobes whose frame lacked bits
  };

  SimFuseArray(std::string name, int rows, int columns);

  const char* Name() const override { return name_.c_str(); }
  int PinCount() const override { return kPins; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  std::optional<bool> Output(int pin) const override;

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // A cell as it reads (stuck bits applied); 0 outside the array.
  uint32_t Cell(int row, int column) const;
  // Writes a cell directly (a device programmed elsewhere).
  void SetCell(int row, int column, uint32_t value);
  // Every cell erased (1) and the security fuse cleared.
  void Erase();
  bool Secured() const { return secured_; }
  void SetSecured(bool on) { secured_ = on; }
  void SetSignature(uint64_t bits) { signature_ = bits; }
  // A damaged cell: bit `bit` of cell (row, column) reads `value` whatever was programmed.
  void StickBit(int row, int column, int bit, int value);
  void ClearStuckBits() { stuck_.clear(); }
  bool Powered() const { return powered_; }
  bool EditMode() const { return edit_; }
  const Stats& GetStats() const { return stats_; }
  // Changes whenever a cell or a stuck bit changes (for caches of the cells).
  uint64_t Version() const { return version_; }

 protected:
  // The device's behaviour outside edit mode: called on every change while powered and not
  // in edit mode (and once with powered false when the power goes).
  virtual void ApplyLogic(std::span<const SimPinInput> /*pins*/, bool /*powered*/) {}
  // What the logic drives on a pin outside edit mode.
  virtual std::optional<bool> LogicOutput(int /*pin*/) const { return std::nullopt; }

 private:
  struct StuckBit {
    int row;
    int column;
    int bit;
    int value;
  };
  void Strobe(uint64_t widthUs);
  size_t Index(int row, int column) const {
    return static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
  }

  std::string name_;
  int rows_;
  int columns_;
  std::vector<uint32_t> cells_;
  std::vector<StuckBit> stuck_;
  bool secured_ = false;
  uint64_t signature_ = 0;
  bool powered_ = false;
  bool edit_ = false;
  // Edit-mode state.
  bool sclk_ = false;
  bool oclk_ = false;
  bool strobeLow_ = false;
  bool pv_ = false;
  uint64_t in_ = 0;
  int inBits_ = 0;
  uint64_t frame_ = 0;
  int frameBits_ = 0;
  uint64_t strobeStartUs_ = 0;
  uint32_t out_ = 0;
  uint64_t version_ = 1;
  Stats stats_;
};

// A GAL16V8-class device: the fuse array of a 2194-fuse JEDEC map and its logic.
//
// Fuses (JEDEC numbers) and their cells: the AND array 0-2047 (product term t = fuse / 32 in
// row t, column 0, bit fuse % 32); XOR(n) 2048 + n (row 64, bit n); the signature 2056-2119
// (row 65, columns 0-1); AC1(n) 2120 + n (row 66, bit n); PTD(t) 2128 + t (row 67, columns 0-1);
// SYN 2192 and AC0 2193 (row 68, bits 0 and 1). A fuse of 0 is intact (connected).
//
// Logic: output cells n = 0..7 drive pins 19 - n. Their product terms are 8n..8n+7; a term
// is the AND of the array columns whose fuse is 0 (column 2k line k, column 2k + 1 its
// complement), false when its PTD fuse is 0. Lines: k = 0, 2, ..., 14 the inputs on pins 2
// to 9; k = 2n + 1 the feedback of output cell n (with SYN 1, line 1 is pin 1 and line 15 pin
// 11). Polarity: XOR(n) 1 active high, 0 active low.
//   SYN 0 (registered mode): pin 1 clocks, pin 11 is /OE. AC1(n) 0: a register takes the OR of
//   the 8 terms (after polarity) on the rising edge of pin 1; the pin shows it while /OE is
//   low; its feedback is the register. AC1(n) 1: term 8n enables the output, the OR of the
//   other seven drives it; its feedback is the pin.
//   SYN 1: every cell is combinational; with AC1(n) 1 term 8n enables it as above, with
//   AC1(n) 0 it is always enabled and takes the OR of all 8 terms.
// The registers start at 0 when the device is powered.
class SimGal16V8 : public SimFuseArray {
 public:
  static constexpr int kFuseCount = 2194;
  static constexpr int kRows = 69;
  static constexpr int kColumns = 2;
  static constexpr int kXorFuse = 2048;
  static constexpr int kSignatureFuse = 2056;
  static constexpr int kAc1Fuse = 2120;
  static constexpr int kPtdFuse = 2128;
  static constexpr int kSynFuse = 2192;
  static constexpr int kAc0Fuse = 2193;

  SimGal16V8();

  // The cell of a JEDEC fuse; false for a fuse number outside the map.
  static bool FuseCell(int fuse, int* row, int* column, int* bit);
  // The fuses as they read (0 or 1 each), by JEDEC number: what the logic runs on.
  const std::vector<uint8_t>& Fuses() const;
  // Programs the fuses directly (a device programmed elsewhere); missing fuses stay 1.
  void LoadFuses(const std::vector<uint8_t>& fuses);
  // A damaged fuse: it reads `value` whatever is programmed.
  void StickFuse(int fuse, int value);

 protected:
  void ApplyLogic(std::span<const SimPinInput> pins, bool powered) override;
  std::optional<bool> LogicOutput(int pin) const override;

 private:
  int Fuse(int fuse) const;
  bool Term(int term, const bool lines[16]) const;

  bool wasPowered_ = false;
  bool clock_ = false;
  mutable std::vector<uint8_t> cache_;  // the fuses as they read
  mutable uint64_t cacheVersion_ = 0;
  bool q_[8] = {};
  bool enabled_[8] = {};
  bool level_[8] = {};
};

}  // namespace zx
