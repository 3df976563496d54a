// Interpreter speed: simple variable instructions per second, in a loop and in straight-line
// code. The target is at least 100 million simple instructions per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_opcodes.h"

namespace {

// A kernel with 8 variables and 4 blocks, its tables in gKernelState.
std::unique_ptr<TKernel> MakeKernel() {
  ResetKernelState();
  return ReadKernelHeader({.bufVarCount = 8, .blockCount = 4});
}

constexpr uint32_t kPasses = 1000000;

// Six instructions a pass: increment, add, xor, set a bit, move a bit, compare and jump back.
void BM_KernelLoop(benchmark::State& state) {
  auto kernel = MakeKernel();
  const std::vector<uint16_t> code = {
      KOP_INC,
      1,  // 0
      KOP_ARITH_IMM,
      0,
      2,
      3,
      0,  // 2
      KOP_LOGIC_BYTES_IMM,
      3,
      3,
      0x5A5A,
      0x5A5A,
      4,  // 7
      KOP_SET_BIT,
      4,
      5,
      1,  // 13
      KOP_MOVE_BIT,
      4,
      6,
      4,
      5,  // 17
      KOP_IF_IMM,
      1,
      0,
      kCmpGreaterEqual,
      static_cast<uint16_t>(kPasses),
      static_cast<uint16_t>(kPasses >> 16),
      static_cast<uint16_t>(-28),  // 22
  };
  TKernel::InstallWordCode(0, code.data(), static_cast<uint16_t>(code.size()));
  for (auto _ : state) {
    TKernel::BufVar(1)->SetValue(0);
    benchmark::DoNotOptimize(TKernel::CallFunction(0, 60));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 6 * kPasses);
  kernel.reset();
}
BENCHMARK(BM_KernelLoop)->Unit(benchmark::kMillisecond);

// Straight-line code: 2000 alternating increments and additions.
void BM_KernelStraightLine(benchmark::State& state) {
  auto kernel = MakeKernel();
  std::vector<uint16_t> code;
  for (int i = 0; i < 1000; ++i) {
    code.insert(code.end(), {KOP_INC, 1});
    code.insert(code.end(), {KOP_ARITH, 0, 2, 1});
  }
  TKernel::InstallWordCode(0, code.data(), static_cast<uint16_t>(code.size()));
  for (auto _ : state)
    benchmark::DoNotOptimize(TKernel::CallFunction(0, 60));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
  kernel.reset();
}
BENCHMARK(BM_KernelStraightLine);

}  // namespace

BENCHMARK_MAIN();
