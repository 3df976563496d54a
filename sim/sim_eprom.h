// A 27C256-class EPROM (32K x 8, 28-pin DIP) at pin level.
//
// Pins: 1 VPP, 2 A12, 3 A7, 4 A6, 5 A5, 6 A4, 7 A3, 8 A2, 9 A1, 10 A0, 11 O0, 12 O1, 13 O2,
// 14 GND, 15 O3, 16 O4, 17 O5, 18 O6, 19 O7, 20 /CE, 21 A10, 22 /OE, 23 A11, 24 A9, 25 A8,
// 26 A13, 27 A14, 28 VCC.
//
// Powered when GND is held at 0 V and VCC from 4.5 to 6.5 V; the supplies it reads and
// programs at are SimEpromSupplies'. Read: /CE and /OE low drive the addressed byte on O0..O7
// in read mode and in program verify. Identification: 11.5 V or more on A9 with /CE and /OE
// low drive the maker code (A0 low) or the device code (A0 high). Program: /CE low and /OE
// high at the programming supplies start a program pulse, which latches the address and the
// data on O0..O7; when the pulse ends after at least kMinProgramPulseUs the cell becomes cell
// AND data (bits only go from 1 to 0). Supplying GND above VCC (a device inserted backwards)
// draws an over-current.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_memory_chip.h"

namespace zx {

class SimEprom27C256 : public SimMemoryChip {
 public:
  static constexpr int kSize = 0x8000;
  static constexpr uint64_t kMinProgramPulseUs = 50;

  explicit SimEprom27C256(uint8_t makerCode = 0x20, uint8_t deviceCode = 0x8D);

  const char* Name() const override { return "27C256"; }
  int PinCount() const override { return 28; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  // Reads the supply and address pins again only where they changed (ChangedPins).
  std::optional<bool> Output(int pin) const override;
  // Only edges move the state (a program pulse is timed from edge to edge): of the supplies,
  // VPP, /CE, /OE and A9, and of the address while the outputs are on. The data pins count
  // only at a program pulse's start, when they are read as they stand.
  uint64_t WatchedPins() const override;

  // The cells (Memory, Load) of a new chip are erased (0xFF); StickBits damages one.
  // Ultraviolet erase: every cell 0xFF.
  void Erase();
  // Program pulses that changed or confirmed a cell.
  int ProgramPulses() const { return programPulses_; }
  bool Powered() const { return powered_; }

 private:
  uint8_t OutputByte() const;

  uint8_t makerCode_;
  uint8_t deviceCode_;
  bool powered_ = false;
  bool outputsOn_ = false;
  bool idMode_ = false;
  uint32_t address_ = 0;  // the address pins as last applied, outputs on or off
  bool programming_ = false;
  uint64_t pulseStartUs_ = 0;
  uint32_t pulseAddress_ = 0;
  uint8_t pulseData_ = 0xFF;
  int programPulses_ = 0;
};

}  // namespace zx
