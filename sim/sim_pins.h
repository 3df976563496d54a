// Pin helpers of the chip models that do not share SimMemoryChip's cells.
#pragma once

#include <cstddef>
#include <span>

#include "sim/sim_chip.h"

namespace zx {

// What the socket applies to pin 1..count.
inline const SimPinInput& PinInput(std::span<const SimPinInput> pins, int pin) {
  return pins[static_cast<size_t>(pin - 1)];
}

// The ground pin held at 0 V and the supply pin at `minVolts` or more.
inline bool Supplied(const SimPinInput& ground, const SimPinInput& supply, double minVolts) {
  return ground.Driven() && ground.volts < 0.5 && supply.Driven() && supply.volts >= minVolts;
}

}  // namespace zx
