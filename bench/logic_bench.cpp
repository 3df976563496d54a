// Whole logic-device commands as the user runs them, from the group through the simulated
// programmer (the direct adapter or the parallel-port chain) to the fuse-array model, on a
// virtual clock: Program of the sample GAL16V8 (blank check, program and verify of its 2194
// fuses in 71 records), and its function test (five vectors at 4.75 V and at 5.25 V). The
// benchmark's time is the host's; the counter sim_s is the time a real box would take, as the
// simulated box counts it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/sim_group_bench.h"
#include "buffers/vector_table.h"
#include "engine/groups/jed_group.h"
#include "sim/sim_logic.h"

namespace {

// A fuse array with something in every product term's first fuses.
std::vector<uint8_t> Fuses() {
  std::vector<uint8_t> f(zx::SimGal16V8::kFuseCount, 1);
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = static_cast<uint8_t>((i * 7 + i / 32) % 3 != 0);
  return f;
}

enum class Command { kProgram, kFunctionTest };

void RunGal(benchmark::State& state, zx::test::SimLink link, Command command) {
  zx::bench::SimGroupBench bench(link);
  auto chip = std::make_unique<zx::SimGal16V8>();
  zx::SimGal16V8* gal = chip.get();
  auto* group = dynamic_cast<TJedLogGroup*>(bench.Select(state, std::move(chip), "GAL16V8"));
  if (group == nullptr) return;
  zx::VirtualClock& clock = bench.clock;
  const std::vector<uint8_t> fuses = Fuses();
  gMainBuffer->Write(fuses.data(), 0, static_cast<int>(fuses.size()));
  group->fuseMap->LinearToMap();
  // Vectors that drive every input and compare nothing.
  for (int i = 0; i < 5; ++i)
    group->vectors->Append("C10101010N0XXXXXXXXN");

  double simulatedSeconds = 0;
  for (auto _ : state) {
    gal->Erase();
    if (command == Command::kFunctionTest) gal->LoadFuses(fuses);
    const uint64_t start = clock.NowUs();
    int result = group->BeginOperation();
    if (result) {
      result = command == Command::kProgram ? group->Program() : group->FunctionTest();
      group->FinishOperation(result, 0);
    }
    simulatedSeconds += static_cast<double>(clock.NowUs() - start) / 1e6;
    if (result != 1 || gal->Fuses() != fuses) {
      state.SkipWithError("the command failed");
      break;
    }
  }
  state.counters["sim_s"] =
      benchmark::Counter(simulatedSeconds, benchmark::Counter::kAvgIterations);
}

void BM_ProgramGal16V8_Direct(benchmark::State& state) {
  RunGal(state, zx::test::SimLink::kDirect, Command::kProgram);
}
void BM_ProgramGal16V8_LptEpp(benchmark::State& state) {
  RunGal(state, zx::test::SimLink::kLptEpp, Command::kProgram);
}
void BM_FunctionTestGal16V8_LptEpp(benchmark::State& state) {
  RunGal(state, zx::test::SimLink::kLptEpp, Command::kFunctionTest);
}

}  // namespace

BENCHMARK(BM_ProgramGal16V8_Direct)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ProgramGal16V8_LptEpp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FunctionTestGal16V8_LptEpp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
