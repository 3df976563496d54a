// The stand-in behaviours of the routines that run inside the simulated box, all in this one
// file, keyed by the address at which the device scripts upload them.
//
// | Address | Routine                      | Stand-in                                         |
// |---------|------------------------------|--------------------------------------------------|
// | 0xB000  | adapter contact preparation  | arms the adapter contact read: the next 05 AA 55 |
// |         |                              | answers the socket's contact report; finishes at |
// |         |                              | once and leaves the data channel alone.          |
// | 0xB100  | flash read stream            | sim_routines_flash.cpp (and the four below)      |
// | 0xB200  | flash blank-check stream     |                                                  |
// | 0xB300  | flash program stream         |                                                  |
// | 0xB400  | flash verify/compare stream  |                                                  |
// | 0xB500  | flash page program           |                                                  |
// | 0xC000- | EPROM block streams and the  | sim_routines_eprom.cpp (its table there)         |
// | 0xC3FF  | page load                    |                                                  |
//
// A call of an address that has no stand-in runs nothing (the box notes it in its
// statistics), whatever code was uploaded there.
#include "sim/sim_routines.h"

#include <iterator>
#include <vector>

#include "sim/sim_box.h"
#include "sim/sim_routines_eprom.h"
#include "sim/sim_routines_flash.h"

namespace zx {

bool SimRoutine::Data(SimBox&, uint8_t) {
  return false;
}

SimRoutine::Take SimRoutine::Command(SimBox&, uint8_t) {
  return Take::kNotMine;
}

void SimRoutine::Stop(SimBox&) {}

namespace {

class AdapterContactRoutine : public SimRoutine {
 public:
  bool Start(SimBox& box) override {
    box.SetAdapterPrepared(true);
    return false;
  }
};

template <class T>
std::unique_ptr<SimRoutine> Make() {
  return std::make_unique<T>();
}

constexpr SimRoutineEntry kRoutines[] = {
    {0xB000, "adapter contact preparation", &Make<AdapterContactRoutine>},
    // ---- The flash block-stream routines (sim_routines_flash.cpp) ----
    {kFlashReadRoutine, "flash read stream", &MakeFlashReadRoutine},
    {kFlashBlankCheckRoutine, "flash blank-check stream", &MakeFlashBlankCheckRoutine},
    {kFlashProgramRoutine, "flash program stream", &MakeFlashProgramRoutine},
    {kFlashVerifyRoutine, "flash verify and compare stream", &MakeFlashVerifyRoutine},
    {kFlashPageRoutine, "flash page program", &MakeFlashPageRoutine},
    // ---- end of the flash routines ----
};

}  // namespace

std::span<const SimRoutineEntry> BuiltinRoutines() {
  // ---- The EPROM families' routines (sim_routines_eprom.cpp) join the table ----
  static const std::vector<SimRoutineEntry> all = [] {
    std::vector<SimRoutineEntry> entries(std::begin(kRoutines), std::end(kRoutines));
    for (const SimRoutineEntry& entry : EpromRoutines())
      entries.push_back(entry);
    return entries;
  }();
  return all;
}

}  // namespace zx
