// A whole device command as the user runs it: Program with its blank check and its verify at
// 4.75 V and 5.25 V of the sample 27C256 (32 KiB), from the group through the parallel-port
// chain (CDrvLPT, the driver kit, a plug-in module, SimParallelPort) to the simulated box and
// chip, on a virtual clock. The benchmark's time is the host's; the counter sim_s is the time
// a real box would take, as the simulated box counts it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/sim_group_bench.h"
#include "engine/groups/mem_group.h"
#include "sim/sim_eprom.h"

namespace {

void ProgramAndVerify27C256(benchmark::State& state, zx::test::SimLink link) {
  zx::bench::SimGroupBench bench(link);
  auto chip = std::make_unique<zx::SimEprom27C256>();
  zx::SimEprom27C256* eprom = chip.get();
  if (bench.Select(state, std::move(chip), "27C256") == nullptr) return;
  zx::VirtualClock& clock = bench.clock;
  std::vector<uint8_t> data(zx::SimEprom27C256::kSize);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 13 + 7);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(data.size()));

  double simulatedSeconds = 0;
  for (auto _ : state) {
    eprom->Erase();
    const uint64_t start = clock.NowUs();
    TProgramableDevGroup* group = gCurrentGroup;
    int result = group->BeginOperation();
    if (result) {
      result = group->Program();
      group->FinishOperation(result, 0);
    }
    simulatedSeconds += static_cast<double>(clock.NowUs() - start) / 1e6;
    if (result != 1 || eprom->Memory() != data) {
      state.SkipWithError("Program failed");
      break;
    }
  }
  state.counters["sim_s"] =
      benchmark::Counter(simulatedSeconds, benchmark::Counter::kAvgIterations);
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
