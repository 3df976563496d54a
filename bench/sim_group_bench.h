// What the benchmarks of whole device commands share: a virtual clock, a quiet shell, the
// engine reset with the groups registered, and the simulated programmer with a chip in its
// socket and a sample device of the build's database selected.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/quiet_shell.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/group_registry.h"
#include "engine/kernel/kernel.h"
#include "platform/clock.h"
#include "services/headless_shell.h"
#include "sim/sim_chip.h"
#include "streams/file_helpers.h"
#include "tests/support/sim_programmer.h"

namespace zx::bench {

class SimGroupBench {
 public:
  explicit SimGroupBench(zx::test::SimLink link) {
    setenv("ZX_RUNTIME_DIR", ZX_BENCH_RUNTIME_DIR, 0);
    ResetEngineState();
    zx::RegisterDevicedbTypes();
    RegisterKernelTypes();
    RegisterBuiltinGroups();
    std::snprintf(gProgramDirectory, sizeof gProgramDirectory, "%s/", ZX_BENCH_RUNTIME_DIR);
    sim = std::make_unique<zx::test::SimProgrammer>(link);
  }
  ~SimGroupBench() {
    ResetEngineState();
    UnregisterDevGroups();
  }
  SimGroupBench(const SimGroupBench&) = delete;
  SimGroupBench& operator=(const SimGroupBench&) = delete;

  // Puts the chip into the socket, connects and selects the sample device of the vendor
  // "Generic": its group, or null after the benchmark was told why.
  TProgramableDevGroup* Select(benchmark::State& state, std::unique_ptr<zx::SimChip> chip,
                               const char* name) {
    sim->box.Insert(std::move(chip));
    clock.SetStepPerReadUs(1);
    TSelectedDevice device;
    if (!sim->Connect() || !zx::test::FindSampleDevice("Generic", name, &device)) {
      state.SkipWithError("the simulated programmer or the sample device is missing");
      return nullptr;
    }
    CreateDevGroup(device);
    if (gCurrentGroup == nullptr) state.SkipWithError("the sample device's group did not start");
    return gCurrentGroup;
  }

  zx::VirtualClock clock{0, 0};
  zx::ScopedClock clockGuard{&clock};
  QuietShell shell;
  zx::ScopedShell shellGuard{&shell};
  std::unique_ptr<zx::test::SimProgrammer> sim;
};

}  // namespace zx::bench
