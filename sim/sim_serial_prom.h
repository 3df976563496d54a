// A serial configuration PROM (2K x 16 one-time-programmable EPROM cells) in its programming
// mode, at pin level.
//
// 8-pin DIP: 1 DATA, 2 CLK, 3 RESET/OE, 4 /CE, 5 GND, 6 /CEO, 7 VPP, 8 VCC.
//
// Powered when GND is held at 0 V and VCC from 4.5 to 5.5 V. With 11.5 V or more on VPP and /CE
// low the part is in programming mode and takes an 8-bit command, low bit first, on DATA at each
// falling edge of CLK:
//   05h read: a 16-bit address follows; then the part drives DATA with the word at that
//       address, low bit first, one bit at each rising edge of CLK (the host reads while CLK is
//       high)
//   0Ah load: a 16-bit address and a 16-bit word follow; they are latched for programming
// A program pulse is RESET/OE held low for at least kMinPulseUs with VPP from 12.0 to 13.0 V
// at its start and end: the latched cell becomes cell AND word (bits only go from 1 to 0). A
// pulse without a latched word, at another VPP or shorter changes nothing. A slow cell (SlowCell)
// takes that many pulses before it changes at all.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_chip.h"

namespace zx {

class SimSerialProm : public SimChip {
 public:
  static constexpr uint32_t kCells = 0x800;
  static constexpr uint64_t kMinPulseUs = 100;

  SimSerialProm();

  const char* Name() const override { return "17S32"; }
  int PinCount() const override { return 8; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  std::optional<bool> Output(int pin) const override;

  std::vector<uint16_t>& Cells() { return cells_; }
  // The cell needs `pulses` program pulses before it takes a word.
  void SlowCell(uint32_t address, int pulses);
  int Pulses() const { return pulses_; }

 private:
  enum class State { kCommand, kReadAddress, kReadOut, kLoadAddress, kLoadWord };
  void Bit(bool bit);

  std::vector<uint16_t> cells_;
  std::vector<int> pulsesNeeded_;  // per cell: pulses still to come before it takes a word
  bool programMode_ = false;
  bool clock_ = false;
  State state_ = State::kCommand;
  uint32_t shift_ = 0;
  int bits_ = 0;
  uint16_t address_ = 0;
  uint16_t outWord_ = 0;
  int outBit_ = -1;
  bool latched_ = false;
  uint16_t latchAddress_ = 0;
  uint16_t latchWord_ = 0xFFFF;
  bool pulsing_ = false;
  uint64_t pulseStartUs_ = 0;
  bool pulseVpp_ = false;  // VPP at a programming level when the pulse began
  int pulses_ = 0;
};

}  // namespace zx
