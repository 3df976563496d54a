// The stand-in behaviours of the routines that run inside the simulated box, all in this one
// file, keyed by the address at which the device scripts upload them.
//
// | Address | Routine                      | Stand-in                                         |
// |---------|------------------------------|--------------------------------------------------|
// | 0xB000  | adapter contact preparation  | arms the adapter contact read: the next 05 AA 55 |
// |         |                              | answers the socket's contact report; finishes at |
// |         |                              | once and leaves the data channel alone.          |
//
// The EPROM families' stand-ins (block streaming and page loads, 0xC000 to 0xC3FF) live in
// sim_routines_eprom.cpp and join this table.
//
// A call of an address that has no stand-in runs nothing (the box notes it in its
// statistics), whatever code was uploaded there.
#include "sim/sim_routines.h"

#include <iterator>
#include <vector>

#include "sim/sim_box.h"
#include "sim/sim_routines_eprom.h"

namespace zx {

bool SimRoutine::Data(SimBox&, uint8_t) {
  return false;
}

void SimRoutine::Fetch(SimBox&) {}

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
};

}  // namespace

std::span<const SimRoutineEntry> BuiltinRoutines() {
  static const std::vector<SimRoutineEntry> all = [] {
    std::vector<SimRoutineEntry> entries(std::begin(kRoutines), std::end(kRoutines));
    for (const SimRoutineEntry& entry : EpromRoutines())
      entries.push_back(entry);
    return entries;
  }();
  return all;
}

}  // namespace zx
