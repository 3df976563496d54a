// SimMemoryChip: what the byte-wide memory models share: their cells, damaged cells for tests,
// and the reading of their pins (address and data lines, the supply pins).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_chip.h"

namespace zx {

class SimMemoryChip : public SimChip {
 public:
  // The cells as stored.
  std::vector<uint8_t>& Memory() { return memory_; }
  const std::vector<uint8_t>& Memory() const { return memory_; }
  // Copies bytes into the cells from offset on (as far as they fit).
  void Load(uint32_t offset, std::span<const uint8_t> bytes) {
    if (offset >= memory_.size()) return;
    const size_t n = std::min(bytes.size(), memory_.size() - offset);
    std::copy_n(bytes.begin(), n, memory_.begin() + offset);
  }

  // What a read of the cell gives: its byte with the stuck bits in place. The address is one of
  // the cells' (the models' address pins give no other).
  uint8_t Read(uint32_t address) const {
    if (!anyStuck_) return memory_[address];
    const StuckBits& s = stuck_[address];
    return static_cast<uint8_t>((memory_[address] & ~s.mask) | s.value);
  }
  // A damaged cell: the bits of `mask` at `address` always read as in `value`, whatever the
  // cell holds.
  void StickBits(uint32_t address, uint8_t mask, uint8_t value) {
    if (address >= stuck_.size()) return;
    stuck_[address] = {mask, static_cast<uint8_t>(value & mask)};
    anyStuck_ = true;
  }
  void ClearStuckBits() {
    std::fill(stuck_.begin(), stuck_.end(), StuckBits{});
    anyStuck_ = false;
  }

  // A part that fails in the socket: while its VCC is supplied it draws an over-current.
  void SetShorted(bool shorted) { shorted_ = shorted; }

  // Supplying GND above VCC (a device inserted backwards), or VCC to a shorted part, draws an
  // over-current.
  bool DrawsOverCurrent(std::span<const SimPinInput> pins) const override {
    const SimPinInput& vcc = Pin(pins, vccPin_);
    return SimChip::DrawsOverCurrent(pins) || (shorted_ && vcc.Driven() && vcc.volts > 1.0);
  }

 protected:
  // `cells` cells holding `blank`; the supply on pins gndPin and vccPin.
  SimMemoryChip(size_t cells, uint8_t blank, int gndPin, int vccPin)
      : memory_(cells, blank), stuck_(cells), gndPin_(gndPin), vccPin_(vccPin) {}

  static const SimPinInput& Pin(std::span<const SimPinInput> pins, int pin) {
    return pins[static_cast<size_t>(pin - 1)];
  }
  // The number the high pins of a list make, lines[i] giving bit i.
  template <size_t N>
  static uint32_t PinBits(std::span<const SimPinInput> pins, const int (&lines)[N]) {
    static_assert(N <= 32);
    uint32_t bits = 0;
    for (size_t bit = 0; bit < N; ++bit) {
      if (Pin(pins, lines[bit]).High()) bits |= 1u << bit;
    }
    return bits;
  }
  // GND held at 0 V and VCC within the range.
  bool PowerGood(std::span<const SimPinInput> pins, SimVoltRange vcc) const {
    const SimPinInput& gnd = Pin(pins, gndPin_);
    return gnd.Driven() && gnd.volts < 0.5 && vcc.Holds(Pin(pins, vccPin_));
  }
  double VccVolts(std::span<const SimPinInput> pins) const { return Pin(pins, vccPin_).volts; }

  std::vector<uint8_t> memory_;

 private:
  struct StuckBits {
    uint8_t mask = 0;
    uint8_t value = 0;
  };

  std::vector<StuckBits> stuck_;
  bool anyStuck_ = false;  // a cell was damaged (StickBits) since the last ClearStuckBits
  bool shorted_ = false;
  int gndPin_;
  int vccPin_;
};

}  // namespace zx
