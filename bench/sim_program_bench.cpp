// ZxPar programming each sample device on its simulated programmer as the program runs it: on
// the real clock, through the parallel-port chain and its plug-ins, while other threads keep the
// CPU it runs on busy (so the system takes the CPU from it at any moment). Each iteration puts a
// new chip in the socket, fills the device's range (its whole data, at most 8 KiB) with random
// data and runs Device > Program with the device's own steps (blank check, programming,
// verification as its options say). The counters say how many runs passed.
//
//   build-bench/bench/sim_program_bench                          every sample, 0 and 1 busy thread
//   build-bench/bench/sim_program_bench --benchmark_filter=28C64/busy:1
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/zx_app.h"
#include "bench/quiet_shell.h"
#include "buffers/buffer.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/logic_group.h"
#include "services/headless_shell.h"
#include "sim/sim_box.h"
#include "streams/file_helpers.h"
#include "tests/support/app_support.h"

namespace {

using namespace zx::app;

// The most cells a run programs (ZX_BENCH_CELLS sets fewer, for a quick look).
int32_t MostCells() {
  const char* cells = std::getenv("ZX_BENCH_CELLS");
  const long n = cells != nullptr ? std::strtol(cells, nullptr, 0) : 0;
  return n > 0 && n < 0x2000 ? static_cast<int32_t>(n) : 0x2000;
}

// Counts the pass and fail sounds.
class CountingShell : public zx::bench::QuietShell {
 public:
  void PlaySound(zx::Sound sound) override { ++(sound == zx::Sound::kDing ? passes : fails); }
  int passes = 0;
  int fails = 0;
};

std::string RuntimeFolder() {
#ifdef ZX_BENCH_RUNTIME_DIR
  return std::string(ZX_BENCH_RUNTIME_DIR) + "/";
#else
  return "./";
#endif
}

// Threads that spin on one CPU until they are told to stop.
class BusyLoops {
 public:
  BusyLoops(int threads, int cpu) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, cpu] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed))
          benchmark::DoNotOptimize(++n);
      });
    }
  }
  ~BusyLoops() {
    stop_ = true;
    for (std::thread& t : threads_)
      t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void ProgramSample(benchmark::State& state, TSelectedDevice device) {
  // The program's thread on one CPU, the busy threads on the same one.
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  CountingShell shell;
  zx::ScopedShell shellGuard(&shell);
  zx::test::NoWindows ui;
  SetProgramDirectory((RuntimeFolder() + "ZxPar").c_str());
  auto app = std::make_unique<ZxApp>();
  app->SetUi(&ui);
  std::string error;
  if (!app->Start(LinkKind::kSimulated, RuntimeFolder(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  app->LoadSettings("");
  std::mt19937 random(1);
  int runs = 0;
  {
    BusyLoops busy(static_cast<int>(state.range(0)), cpu);
    for (auto _ : state) {
      state.PauseTiming();
      if (!app->ChangeDevice(device) || gCurrentGroup == nullptr) {
        state.SkipWithError("the device was not selected");
        break;
      }
      // A new chip: the one in the socket took the last run's data (an EPROM keeps it).
      app->Link().Box()->Remove();
      app->Link().InsertChipFor(device.deviceName);
      TOptionBlock* options = gCurrentGroup->Options();
      int first = 0, last = gMainBuffer->Size();
      if ((options->numberMask & 3) == 3) {
        options->numbers[1] = std::min(options->numbers[1], options->numbers[0] + MostCells() - 1);
        const int cellBytes = std::max<int>(gCurrentGroup->cellBytes, 1);
        first = options->numbers[0] * cellBytes;
        last = (options->numbers[1] + 1) * cellBytes;
      }
      const bool fuses = dynamic_cast<TLogicGroup*>(gCurrentGroup) != nullptr;
      for (int i = first; i < last; ++i)
        gMainBuffer->SetByte(i, static_cast<uint8_t>(fuses ? random() & 1 : random()));
      if (fuses) {
        std::stringstream project;
        gCurrentGroup->SaveBufferToProject(project);
        project.seekg(0);
        gCurrentGroup->LoadBufferFromProject(project);
      }
      state.ResumeTiming();
      app->Execute(kCmdProgram);
      ++runs;
    }
  }
  state.counters["runs"] = runs;
  state.counters["passed"] = shell.passes;
  state.counters["failed"] = shell.fails;
  app->Shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  // A data folder of its own.
  char folder[] = "/tmp/zx-sim-program-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("ZX_DATA_DIR", folder, 1);
  // The plug-in modules of the build's runtime folder.
  setenv("ZX_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
  SetProgramDirectory((RuntimeFolder() + "ZxPar").c_str());
  for (const TSelectedDevice& device : zx::test::SampleDatabaseDevices("devr7pl.rez")) {
    benchmark::RegisterBenchmark((std::string("ProgramSample/") + device.deviceName).c_str(),
                                 ProgramSample, device)
        ->ArgName("busy")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
