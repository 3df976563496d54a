// A PIC-class microcontroller (16F84 class: 1K x 14 of flash program memory, a configuration
// word) in its serial program/verify mode, at pin level.
//
// 18-pin DIP: 1 RA2, 2 RA3, 3 RA4, 4 /MCLR (VPP), 5 VSS, 6-11 RB0-RB5, 12 RB6 (clock),
// 13 RB7 (data), 14 VDD, 15 OSC2, 16 OSC1, 17 RA0, 18 RA1.
//
// Powered when VSS is held at 0 V and VDD from 2.0 to 5.5 V. Raising /MCLR to 12 to 14 V
// while RB6 and RB7 are low enters program/verify mode with the address at 0; /MCLR leaving
// that range leaves it. Bulk erase and programming need VDD from 4.5 to 5.5 V. In the mode the part
// takes a 6-bit command, low bit first, on RB7 at each falling edge of RB6; a command with data is
// followed by a 16-bit frame (a start bit 0, 14 data bits low first, a stop bit 0):
//   000000 load configuration: the address jumps to 2000h, the frame goes to the data latch
//   000010 load data: the frame goes to the data latch
//   000100 read data: the part drives RB7 with a frame of the word at the address, one bit at
//          each rising edge of RB6 (the host reads while RB6 is high)
//   000110 increment the address
//   001000 begin erase and programming: the latch replaces the word (program memory 0-3FFh,
//          ID words 2000h-2003h, the configuration word 2007h); the part is busy for
//          kProgramUs and ignores every command meanwhile
//   001001 bulk erase: every program word 3FFFh and, with the address in 2000h-2007h, the ID
//          words and the configuration word too (busy kBulkEraseUs)
// Address 2006h reads the device ID (kDeviceId). Code protection: while the configuration
// word's bits 4 to 13 are all 0, program memory reads 0000h and cannot be written.
// A marginal cell (MarginalCell) reads with bit 0 inverted at VDD below its level.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_chip.h"

namespace zx {

class SimPic16 : public SimChip {
 public:
  static constexpr uint32_t kProgramWords = 0x400;
  static constexpr uint16_t kBlank = 0x3FFF;
  static constexpr uint16_t kConfigAddress = 0x2007;
  static constexpr uint16_t kDeviceIdAddress = 0x2006;
  static constexpr uint16_t kDeviceId = 0x0560;
  static constexpr uint16_t kCodeProtectBits = 0x3FF0;
  static constexpr uint64_t kProgramUs = 4000;
  static constexpr uint64_t kBulkEraseUs = 8000;

  SimPic16();

  const char* Name() const override { return "16F84"; }
  int PinCount() const override { return 18; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  std::optional<bool> Output(int pin) const override;

  std::vector<uint16_t>& Program() { return program_; }
  uint16_t Config() const { return config_; }
  void SetConfig(uint16_t word) { config_ = word & kBlank; }
  bool CodeProtected() const { return (config_ & kCodeProtectBits) == 0; }
  // The cell reads with bit 0 inverted while VDD is below `minVolts`.
  void MarginalCell(uint32_t address, double minVolts);
  bool InProgramMode() const { return programMode_; }

 private:
  enum class State { kCommand, kData, kReadOut };
  void Command(uint8_t command);
  uint16_t Read() const;
  void Write(uint16_t word);

  std::vector<uint16_t> program_;
  uint16_t ids_[4];
  uint16_t config_ = kBlank;
  bool powered_ = false;
  bool programMode_ = false;
  bool mclrHigh_ = false;
  bool clock_ = false;
  double vdd_ = 0.0;
  uint16_t pc_ = 0;
  uint16_t latch_ = kBlank;
  State state_ = State::kCommand;
  uint32_t shift_ = 0;
  int bits_ = 0;
  uint32_t outFrame_ = 0;
  int outBit_ = -1;  // the bit on RB7 while reading out; -1 before the first rising edge
  bool busy_ = false;
  uint64_t busyUntilUs_ = 0;
  uint64_t nowUs_ = 0;
  uint32_t marginalAddress_ = 0xFFFFFFFF;
  double marginalVolts_ = 0.0;
};

}  // namespace zx
