// Whole device commands as the user runs them: Program with its blank check and its verify at
// 4.75 V and 5.25 V of the sample 27C256 (32 KiB, cell by cell) and of the sample 29F040
// (512 KiB, block streaming), from the group through the direct adapter or the parallel-port
// chain (CDrvLPT, the driver kit, a plug-in module, SimParallelPort) to the simulated box and
// chip, on a virtual clock. The benchmark's time is the host's; the counter sim_s is the time
// a real box would take, as the simulated box counts it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/sim_group_bench.h"
#include "engine/groups/mem_group.h"
#include "sim/sim_eprom.h"
#include "sim/sim_flash.h"

namespace {

// Programs the sample device `name` whose chip `owned` is, erasing it with `erase` before
// each run, and checks the chip against the buffer with `contents`.
template <class Chip>
void ProgramAndVerify(benchmark::State& state, zx::test::SimLink link, const char* name,
                      std::unique_ptr<Chip> owned, size_t bytes, void (*erase)(Chip&),
                      std::vector<uint8_t> (*contents)(const Chip&)) {
  zx::bench::SimGroupBench bench(link);
  Chip* chip = owned.get();
  if (bench.Select(state, std::move(owned), name) == nullptr) return;
  zx::VirtualClock& clock = bench.clock;
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 13 + 7);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(data.size()));

  double simulatedSeconds = 0;
  for (auto _ : state) {
    erase(*chip);
    const uint64_t start = clock.NowUs();
    TProgramableDevGroup* group = gCurrentGroup;
    int result = group->BeginOperation();
    if (result) {
      result = group->Program();
      group->FinishOperation(result, 0);
    }
    simulatedSeconds += static_cast<double>(clock.NowUs() - start) / 1e6;
    if (result != 1 || contents(*chip) != data) {
      state.SkipWithError("Program failed");
      break;
    }
  }
  state.counters["sim_s"] =
      benchmark::Counter(simulatedSeconds, benchmark::Counter::kAvgIterations);
}

void ProgramAndVerify27C256(benchmark::State& state, zx::test::SimLink link) {
  ProgramAndVerify<zx::SimEprom27C256>(
      state, link, "27C256", std::make_unique<zx::SimEprom27C256>(), zx::SimEprom27C256::kSize,
      [](zx::SimEprom27C256& c) { c.Erase(); },
      [](const zx::SimEprom27C256& c) { return c.Memory(); });
}

void ProgramAndVerify29F040(benchmark::State& state, zx::test::SimLink link) {
  ProgramAndVerify<zx::SimNorFlash>(
      state, link, "29F040", std::make_unique<zx::SimNorFlash>(zx::Flash29F040()), 0x80000,
      [](zx::SimNorFlash& c) { c.EraseAll(); }, [](const zx::SimNorFlash& c) { return c.Bytes(); });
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
void BM_Program29F040_Direct(benchmark::State& state) {
  ProgramAndVerify29F040(state, zx::test::SimLink::kDirect);
}
void BM_Program29F040_LptEpp(benchmark::State& state) {
  ProgramAndVerify29F040(state, zx::test::SimLink::kLptEpp);
}
void BM_Program29F040_LptByte(benchmark::State& state) {
  ProgramAndVerify29F040(state, zx::test::SimLink::kLptByte);
}

}  // namespace

BENCHMARK(BM_Program27C256_Direct)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Program27C256_LptEpp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Program27C256_LptByte)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Program29F040_Direct)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Program29F040_LptEpp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Program29F040_LptByte)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
