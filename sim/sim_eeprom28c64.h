// A 28C64-class EEPROM (8K x 8, 28-pin DIP) at pin level.
//
// Pins: 1 RDY/BUSY (open drain), 2 A12, 3 A7, 4 A6, 5 A5, 6 A4, 7 A3, 8 A2, 9 A1, 10 A0,
// 11 I/O0, 12 I/O1, 13 I/O2, 14 GND, 15 I/O3, 16 I/O4, 17 I/O5, 18 I/O6, 19 I/O7, 20 /CE,
// 21 A10, 22 /OE, 23 A11, 24 A9, 25 A8, 26 NC, 27 /WE, 28 VCC.
//
// Powered when GND is held at 0 V and VCC between 4.5 V and 5.5 V. For kPowerUpWriteDelayUs
// after power comes up the chip ignores writes.
//
// Read: /CE and /OE low with /WE high drive the addressed byte on I/O0..I/O7. Identification:
// 11.5 V or more on A9 drives the maker code (A0 low) or the device code (A0 high) instead.
//
// Byte write: /CE and /WE both low with /OE high make the write strobe (whichever edge comes
// last starts it, whichever comes first ends it). The address is latched when the strobe
// starts and the data on I/O0..I/O7 when it ends. A strobe shorter than kMinWritePulseUs, one
// that /OE low cuts off, one during the power-up delay or one with A9 at 11.5 V writes
// nothing. A valid strobe starts the internal write cycle of kWriteCycleUs: meanwhile
// further strobes are ignored, RDY/BUSY is low, and a read (of any address) shows the
// complement of the written bit 7 on I/O7 (DATA polling), a bit on I/O6 that changes with each
// read cycle (toggle bit: each time /CE and /OE go low together) and the written bits 0..5 on
// I/O0..I/O5. When the cycle ends the cell holds the written byte, whatever it held before: an
// EEPROM needs no erase. Power lost during a cycle loses the write.
//
// Supplying GND above VCC (a device inserted backwards) draws an over-current.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_memory_chip.h"

namespace zx {

class SimEeprom28C64 : public SimMemoryChip {
 public:
  static constexpr int kSize = 0x2000;
  static constexpr uint64_t kMinWritePulseUs = 5;
  static constexpr uint64_t kWriteCycleUs = 1000;
  static constexpr uint64_t kPowerUpWriteDelayUs = 5000;

  explicit SimEeprom28C64(uint8_t makerCode = 0x20, uint8_t deviceCode = 0x64);

  const char* Name() const override { return "28C64"; }
  int PinCount() const override { return 28; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  std::optional<bool> Output(int pin) const override;
  // Every pin counts; while a write cycle runs, every evaluation does (the cycle ends at the
  // first evaluation after its time).
  uint64_t WatchedPins() const override;

  // The cells (Memory, Load) of a new chip hold 0xFF; StickBits damages one, Read gives what a
  // read of a cell shows.
  bool Powered() const { return powered_; }
  // True while an internal write cycle runs (as of the last change of the pins).
  bool Writing() const { return cycle_.active; }
  // Write cycles that ended with the cell written.
  int Writes() const { return writes_; }
  // Write strobes that wrote nothing: too short, cut off by /OE, during a write cycle, during
  // the power-up delay, with A9 at 11.5 V; and write cycles lost to a power failure.
  int LostWrites() const { return lostWrites_; }

 private:
  struct WriteCycle {
    bool active = false;
    uint32_t address = 0;
    uint8_t data = 0xFF;
    uint64_t endUs = 0;
  };

  void EndStrobe(std::span<const SimPinInput> pins, uint64_t nowUs, bool cutByOe);
  uint8_t OutputByte() const;

  uint8_t makerCode_;
  uint8_t deviceCode_;
  bool powered_ = false;
  uint64_t poweredSinceUs_ = 0;
  bool strobe_ = false;
  uint64_t strobeStartUs_ = 0;
  uint32_t strobeAddress_ = 0;
  bool strobeAllowed_ = false;
  WriteCycle cycle_;
  bool outputsOn_ = false;
  bool toggle_ = false;
  bool idMode_ = false;
  uint32_t address_ = 0;
  int writes_ = 0;
  int lostWrites_ = 0;
};

}  // namespace zx
