/*
 * Maps a device name to a simulated chip through one static table whose rows hold a name, a
 * factory function and a vendor. A lookup scans the table for the exact name first and then for
 * the longest row name that ends the requested one; making a chip runs that lookup and calls the
 * row's factory. Each call builds a new chip, so two sockets never share cell contents through
 * this code.
 */
#include "sim/sim_samples.h"

#include <cstdint>
#include <utility>

#include "sim/sim_eeprom28c64.h"
#include "sim/sim_eprom.h"
#include "sim/sim_flash.h"
#include "sim/sim_flash29f010.h"
#include "sim/sim_logic.h"
#include "sim/sim_mcu51.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_pic16.h"
#include "sim/sim_serial_prom.h"

namespace zx {

namespace {

// Arguments pass by reference: a memory part is kept by reference by its chip.
template <typename Chip, typename... Args>
std::unique_ptr<SimChip> Make(Args&&... args) {
  return std::make_unique<Chip>(std::forward<Args>(args)...);
}

// The electronic signature of the GAL16V8-PES sample: parameter index 5, device code 31h,
// maker A1h, and its parameter word (VIEP entry 21, VIEV entry 14, TPWP entry 3, TPWP_BE
// entry 1, TPWV entry 1).
std::unique_ptr<SimChip> MakeGalWithSignature() {
  // The entries occupy separate bit fields, so OR works as addition here: 38000h + 2A00h + 60h + 4
  // + 1 = 3AA65h.
  constexpr uint32_t kParameterWord = (21u << 9) | (14u << 14) | (3u << 5) | (1u << 2) | 1u;
  // Built as the concrete type rather than through Make, because SetSignature must be called
  // before the pointer is converted to SimChip.
  auto gal = std::make_unique<SimGal16V8>();
  // The parameter word fills bits 32 to 63, the maker 24 to 31, the device code 16 to 23 and the
  // parameter index 8 to 15. The u on A1h matters: as a signed int the shifted value would be
  // negative and its sign bits would overwrite the parameter word.
  gal->SetSignature((uint64_t{kParameterWord} << 32) | (0xA1u << 24) | (0x31u << 16) | (5u << 8));
  return gal;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// SimSampleChip. A row without a third value keeps the default vendor.
const SimSampleChip kSamples[] = {
    {"27C256", [] { return Make<SimEprom27C256>(); }},
    {"28C64", [] { return Make<SimEeprom28C64>(); }},
    {"28C64-SO", [] { return Make<SimEeprom28C64>(); }},
    {"27C010", [] { return Make<SimParallelMemory>(Part27C010()); }},
    {"27C010-RC", [] { return Make<SimParallelMemory>(Part27C010()); }},
    {"28C256", [] { return Make<SimParallelMemory>(Part28C256()); }},
    {"27C1024", [] { return Make<SimParallelMemory>(Part27C1024()); }},
    {"29C256", [] { return Make<SimParallelMemory>(Part29C256()); }},
    {"29F010", [] { return Make<SimNorFlash>(Flash29F010()); }},
    {"89C51", [] { return Make<SimMcu51>(SimMcu51::Kind::kFlash); }},
    {"87C51", [] { return Make<SimMcu51>(SimMcu51::Kind::kEpromWithEncryption); }},
    // The 87C51 under the second vendor, whose name does not end in the first one's.
    {"TV51C87", [] { return Make<SimMcu51>(SimMcu51::Kind::kEpromWithEncryption); }, "Tarvos"},
    {"16F84", [] { return Make<SimPic16>(); }},
    {"17S32", [] { return Make<SimSerialProm>(); }},
    {"GAL16V8", [] { return Make<SimGal16V8>(); }},
    {"GAL16V8-PES", MakeGalWithSignature},
    {"GAL16V8-UES", [] { return Make<SimGal16V8>(); }},
    {"EPX64", [] { return Make<SimFuseArray>("EPX64", 48, 2); }},
    {"29F040", [] { return Make<SimNorFlash>(Flash29F040()); }},
    {"29F002B", [] { return Make<SimNorFlash>(Flash29F002B()); }},
    {"29C010", [] { return Make<SimNorFlash>(Flash29C010()); }},
    {"29C010-PG", [] { return Make<SimNorFlash>(Flash29C010()); }},
    {"29F16KW", [] { return Make<SimNorFlash>(Flash29F16KW()); }},
};

}  // namespace

std::span<const SimSampleChip> SimSampleChips() {
  // The table has static storage, so the span and the row pointers FindSampleChip returns stay
  // valid for the whole run.
  return kSamples;
}

const SimSampleChip* FindSampleChip(std::string_view deviceName) {
  // Exact names win whatever their place in the table; the comparison is case-sensitive.
  for (const SimSampleChip& sample : kSamples) {
    if (deviceName == sample.deviceName) return &sample;
  }
  const SimSampleChip* best = nullptr;
  size_t bestLength = 0;
  for (const SimSampleChip& sample : kSamples) {
    const std::string_view name(sample.deviceName);
    // Only a strictly longer device name counts, as equal names were settled above. An empty name
    // therefore matches nothing and gives nullptr.
    if (deviceName.size() > name.size() && deviceName.ends_with(name) && name.size() > bestLength) {
      best = &sample;
      bestLength = name.size();
    }
  }
  return best;
}

std::unique_ptr<SimChip> MakeSampleChip(std::string_view deviceName) {
  const SimSampleChip* sample = FindSampleChip(deviceName);
  return sample != nullptr ? sample->make() : nullptr;
}

}  // namespace zx
