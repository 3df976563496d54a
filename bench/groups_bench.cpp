// A whole device command as the user runs it: Program with its blank check and its verify at
// 4.75 V and 5.25 V of the sample 27C256 (32 KiB), from the group through the parallel-port
// chain (CDrvLPT, the driver kit, a plug-in module, SimParallelPort) to the simulated box and
// chip, on a virtual clock. The benchmark's time is the host's; the counter sim_s is the time
// a real box would take, as the simulated box counts it, and box_bytes the command and data
// bytes that reached the box.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/quiet_shell.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/group_registry.h"
#include "engine/groups/mem_group.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "platform/clock.h"
#include "services/headless_shell.h"
#include "sim/sim_eprom.h"
#include "streams/file_helpers.h"
#include "tests/support/sim_programmer.h"

namespace {

void ProgramAndVerify27C256(benchmark::State& state, zx::test::SimLink link) {
  setenv("ZX_RUNTIME_DIR", ZX_BENCH_RUNTIME_DIR, 0);
  zx::VirtualClock clock(0, 0);
  zx::ScopedClock clockGuard(&clock);
  zx::bench::QuietShell shell;
  zx::ScopedShell shellGuard(&shell);
  ResetEngineState();
  zx::RegisterDevicedbTypes();
  RegisterKernelTypes();
  RegisterBuiltinGroups();
  std::snprintf(gProgramDirectory, sizeof gProgramDirectory, "%s/", ZX_BENCH_RUNTIME_DIR);

  auto sim = std::make_unique<zx::test::SimProgrammer>(link);
  auto chip = std::make_unique<zx::SimEprom27C256>();
  zx::SimEprom27C256* eprom = chip.get();
  sim->box.Insert(std::move(chip));
  clock.SetStepPerReadUs(1);
  TSelectedDevice device;
  if (!sim->Connect() || !zx::test::FindSampleDevice("Generic", "27C256", &device)) {
    state.SkipWithError("the simulated programmer or the sample device is missing");
    return;
  }
  CreateDevGroup(device);
  if (gCurrentGroup == nullptr) {
    state.SkipWithError("the group of the sample 27C256 did not start");
    return;
  }
  std::vector<uint8_t> data(zx::SimEprom27C256::kSize);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 13 + 7);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(data.size()));

  double simulatedSeconds = 0;
  double boxBytes = 0;
  for (auto _ : state) {
    eprom->Erase();
    const uint64_t start = clock.NowUs();
    const uint64_t startStep = sim->box.Steps();
    TProgramableDevGroup* group = gCurrentGroup;
    int result = group->BeginOperation();
    if (result) {
      result = group->Program();
      group->FinishOperation(result, 0);
    }
    simulatedSeconds += static_cast<double>(clock.NowUs() - start) / 1e6;
    boxBytes += static_cast<double>(sim->box.Steps() - startStep);
    if (result != 1 || eprom->Memory() != data) {
      state.SkipWithError("Program failed");
      break;
    }
  }
  state.counters["sim_s"] =
      benchmark::Counter(simulatedSeconds, benchmark::Counter::kAvgIterations);
  state.counters["box_bytes"] = benchmark::Counter(boxBytes, benchmark::Counter::kAvgIterations);
  ResetEngineState();
  UnregisterDevGroups();
}

void BM_Program27C256_Direct(benchmark::State& state) {
  ProgramAndVerify27C256(state, zx::test::SimLink::kDirect);
}
void BM_Program27C256_LptEpp(benchmark::State& state) {
  ProgramAndVerify27C256(state, zx::test::SimLink::kLptEpp);
}
void BM_Program27C256_LptByte(benchmark::State& state) {
  ProgramAndVerify27C256(state, zx::test::SimLink::kLptByte);
}

}  // namespace

BENCHMARK(BM_Program27C256_Direct)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Program27C256_LptEpp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Program27C256_LptByte)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
