// Compiler speed: source bytes compiled per second for a routine that mixes pin expansions,
// kernel instructions and nested constructs, as a device selection compiles a family's
// routines.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/kernel/device_resources.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/wave_compiler.h"

namespace {

std::unique_ptr<TKernel> MakeKernel() {
  ResetKernelState();
  return ReadKernelHeader(
      {.settingCount = 4, .bufVarCount = 8, .pinListCount = 4, .pinVarCount = 4, .blockCount = 4});
}

void BM_CompileRoutine(benchmark::State& state) {
  auto kernel = MakeKernel();
  TPinDesc pins;
  pins.pinCount = 28;
  pins.groups = {{1, {13}}, {2, {0, 27}}, {3, {10, 11, 12, 14, 15, 16, 17, 18}}};
  pins.assigns = {{0, 27, 0}, {1, 19, 0}, {2, 21, 0}, {3, 0, 0}};
  BuildSocketPinMap(pins);
  TFamSetting vcc;
  vcc.kind = kSettingVoltage;
  vcc.value = 500;
  vcc.Compute();
  SetKernelSetting(0, &vcc);
  // One round: a loop with a conditional BREAK, pin and list expansions, kernel instructions.
  const std::vector<uint8_t> round = {
      97, 1, 2, 2,                    // WHILE v1 < v2
      3,  0, 0,                       //   PIN_ON
      13, 3, 0,                       //   LIST_ON_CH list 3
      93, 1, 0, 3, 103, 96,           //   IF v1 == v3 BREAK ENDIF
      26, 0, 1, 1, 2,   3,  4, 8, 0,  //   SHIFT_OUT_IMM
      78, 1,                          //   INC v1
      99,                             // ENDWHILE
      14, 3, 0, 2,                    // LIST_OFF_CH
      51, 1,                          // GROUND
  };
  std::vector<uint8_t> source;
  while (source.size() + round.size() <= 2000)
    source.insert(source.end(), round.begin(), round.end());
  for (auto _ : state) {
    const TWaveCompileResult result = zx::CompileWaveSource(source.data(), source.size());
    benchmark::DoNotOptimize(result.code.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  ResetKernelState();
}
BENCHMARK(BM_CompileRoutine);

}  // namespace
BENCHMARK_MAIN();
