// Drives the simulated box's channel operations with arbitrary byte streams: the packet
// parser, the command table and the chip model must never read or write out of bounds,
// whatever a host sends.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "sim/sim_box.h"
#include "sim/sim_eprom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::VirtualClock clock(0, 7);
  zx::ScopedClock installed(&clock);
  zx::SimBox box;
  if (size > 0) {
    const uint8_t placement = data[0];
    zx::SimPlacement where = zx::SimPlacement::Correct();
    if (placement & 1) where = zx::SimPlacement::Reversed();
    if (placement & 2) where = zx::SimPlacement::Shifted(placement >> 4);
    if (placement & 4) where.loosePins = {placement % 29, (placement >> 3) % 29};
    if (!(placement & 8)) box.Insert(std::make_unique<zx::SimEprom27C256>(), where);
  }
  for (size_t i = 1; i + 1 < size; i += 2) {
    const uint8_t b = data[i + 1];
    switch (data[i] % 8) {
      case 0:
      case 1:
      case 2:
        box.WriteCommand(b);
        break;
      case 3:
      case 4:
        box.WriteData(b);
        break;
      case 5:
        box.ReadData();
        box.AnswerBit();
        break;
      case 6:
        box.StatusBit();
        box.Ready();
        break;
      default:
        clock.AdvanceUs(b * 100u);
        break;
    }
  }
  return 0;
}
