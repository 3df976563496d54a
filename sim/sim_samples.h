// The chip model of every sample device of the sample database, by the device's name: what the
// simulated programmer puts in its socket when a program on the simulator selects a device.
#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <string_view>

#include "sim/sim_chip.h"

namespace zx {

struct SimSampleChip {
  const char* deviceName;  // as the sample database names the device
  std::unique_ptr<SimChip> (*make)();
  const char* vendor = "Generic";  // the vendor the sample database lists it under
};
// How a test's messages and listing show a sample: "Generic 27C010-RC".
inline void PrintTo(const SimSampleChip& sample, std::ostream* out) {
  *out << sample.vendor << " " << sample.deviceName;
}

// Every sample device with its chip model, in the order of the sample database's groups.
std::span<const SimSampleChip> SimSampleChips();

// The sample a device's chip is made by: its exact name, else the longest sample name the
// device's name ends in ("AM27C256" gets the 27C256); nullptr when no sample matches.
const SimSampleChip* FindSampleChip(std::string_view deviceName);

// A new chip of FindSampleChip(deviceName); nullptr when no sample matches.
std::unique_ptr<SimChip> MakeSampleChip(std::string_view deviceName);

}  // namespace zx
