// The parallel-port link's host-side cost: a 64 KiB block (the largest a WriteBlock carries,
// 65535 bytes) through CDrvLPT, the driver kit, a plug-in module, SimParallelPort and the
// simulated box, on the monotonic clock. The fastest EPP port moves about 2 MB/s on the wire,
// so the host side should manage 10 MB/s or more.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "platform/clock.h"
#include "sim/sim_box.h"
#include "sim/sim_parallel_port.h"
#include "tests/support/scoped_driver_kit.h"

namespace {

constexpr uint16_t kSinkAddress = 0xC000;

// A routine in the box that swallows every data byte (as a flash block routine takes its data).
class Sink : public zx::SimRoutine {
 public:
  bool Start(zx::SimBox&) override { return true; }
  bool Data(zx::SimBox&, uint8_t) override { return true; }
};

void WriteBlockThroughTheChain(benchmark::State& state, TPortMode mode) {
  setenv("ZX_RUNTIME_DIR", ZX_BENCH_RUNTIME_DIR, 0);
  zx::SimBox box;
  box.AddStandIn(kSinkAddress, [] { return std::make_unique<Sink>(); });
  zx::SimParallelPort port(&box, zx::SimParallelPortConfig::OnlyIn(mode));
  zx::SimPortBackend ports;
  ports.Attach(&port);
  zx::SilentTone tone;
  zx::DriverKit kit(ports, &tone);
  zx::ScopedDriverKit kitGuard(&kit);
  CDrvLPT lpt;
  gDriver = &lpt;
  {
    // The connection's reset sequences sleep for seconds: run them on a virtual clock.
    zx::VirtualClock clock(0, 10);
    zx::ScopedClock clockGuard(&clock);
    lpt.Open();
    if (lpt.ConnectPort(0x378) != kModelR7PL) {
      state.SkipWithError("the simulated box was not found");
      return;
    }
  }
  static const uint8_t kCode[1] = {0};
  const TStoredRoutine routine{kSinkAddress, 1, kCode};
  if (!UploadAndCallRoutine(&routine)) {
    state.SkipWithError("the sink routine did not start");
    return;
  }
  std::vector<uint8_t> block(65535);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    SetCommTimeoutMs(2000);
    if (!lpt.WriteBlock(block.data(), static_cast<uint16_t>(block.size()))) {
      state.SkipWithError("WriteBlock failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(block.size()));
  lpt.Close();
  gDriver = nullptr;
  ResetLptState();
}

void BM_WriteBlockEpp(benchmark::State& state) {
  WriteBlockThroughTheChain(state, kPortEpp);
}
void BM_WriteBlockByteMode(benchmark::State& state) {
  WriteBlockThroughTheChain(state, kPortByte);
}

BENCHMARK(BM_WriteBlockEpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBlockByteMode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
