// Each sample device on its simulated programmer as the programs run it, through both links:
// ZxPar on the simulated parallel port (its plug-ins), ZxUsb on the simulated USB unit. On the
// real clock, alone on its CPU and with a busy thread sharing it (so the system takes the CPU
// from it at any moment). Program: each iteration puts a new chip in the socket, fills the
// device's range (its whole data, at most 8 KiB) with random data and runs Device > Program
// with the device's own steps (blank check, programming, verification as its options say).
// Verify: a chip programmed so once, then Device > Verify in each iteration. The counters say
// how many runs passed; the two links of a device and command stand next to each other.
//
//   build-bench/bench/sim_program_bench                          every sample, both links
//   build-bench/bench/sim_program_bench --benchmark_filter='Verify/27C010/.*/busy:1'
//   ZX_BENCH_CELLS=0x100 build-bench/bench/sim_program_bench     a quick look: fewer cells
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

enum class Link { kPar, kUsb };

// The program's own folder and sample database on each link.
const char* ProgramName(Link link) {
  return link == Link::kUsb ? "ZxUsb" : "ZxPar";
}
const char* Database(Link link) {
  return link == Link::kUsb ? "devr7usb.rez" : "devr7pl.rez";
}

// The program on the simulated programmer of its link, with the device selected.
class SampleRun {
 public:
  SampleRun(benchmark::State& state, Link link, const TSelectedDevice& device)
      : device_(device), shellGuard_(&shell) {
    SetProgramDirectory((RuntimeFolder() + ProgramName(link)).c_str());
    app_ = std::make_unique<ZxApp>(BuildOptions(link == Link::kUsb));
    app_->SetUi(&ui_);
    std::string error;
    if (!app_->Start(LinkKind::kSimulated, RuntimeFolder(), &error)) {
      state.SkipWithError(error.c_str());
      app_.reset();
      return;
    }
    app_->LoadSettings("");
  }
  ~SampleRun() {
    if (app_) app_->Shutdown();
  }
  SampleRun(const SampleRun&) = delete;
  SampleRun& operator=(const SampleRun&) = delete;

  bool Started() const { return app_ != nullptr; }

  // Selects the device, puts a new chip in the socket (the one there took the last run's data:
  // an EPROM keeps it) and fills the range a command works on with random data.
  bool NewChip(benchmark::State& state) {
    if (!app_->ChangeDevice(device_) || gCurrentGroup == nullptr) {
      state.SkipWithError("the device was not selected");
      return false;
    }
    app_->Link().Box()->Remove();
    app_->Link().InsertChipFor(device_.deviceName);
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
      gMainBuffer->SetByte(i, static_cast<uint8_t>(fuses ? random_() & 1 : random_()));
    if (fuses) {
      std::stringstream project;
      gCurrentGroup->SaveBufferToProject(project);
      project.seekg(0);
      gCurrentGroup->LoadBufferFromProject(project);
    }
    return true;
  }
  bool Offers(int command) const {
    const std::vector<int> menu = app_->DeviceMenu();
    return std::find(menu.begin(), menu.end(), command) != menu.end();
  }
  void Execute(int command) { app_->Execute(command); }

  CountingShell shell;

 private:
  TSelectedDevice device_;
  zx::ScopedShell shellGuard_;
  zx::test::NoWindows ui_;
  std::unique_ptr<ZxApp> app_;
  std::mt19937 random_{1};
};

void RunSample(benchmark::State& state, Link link, int command, TSelectedDevice device) {
  // The program's thread on one CPU, the busy threads on the same one.
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  SampleRun run(state, link, device);
  if (!run.Started()) return;
  if (command == kCmdVerify) {
    // The chip Verify compares: programmed once, before the clock runs.
    if (!run.NewChip(state)) return;
    if (!run.Offers(kCmdVerify)) return state.SkipWithError("the device offers no Verify");
    run.Execute(kCmdProgram);
    if (run.shell.passes != 1) return state.SkipWithError("the chip to verify did not program");
    run.shell.passes = 0;
  }
  int runs = 0;
  {
    BusyLoops busy(static_cast<int>(state.range(0)), cpu);
    for (auto _ : state) {
      if (command == kCmdProgram) {
        state.PauseTiming();
        const bool ready = run.NewChip(state);
        state.ResumeTiming();
        if (!ready) break;
      }
      run.Execute(command);
      ++runs;
    }
  }
  state.counters["runs"] = runs;
  state.counters["passed"] = run.shell.passes;
  state.counters["failed"] = run.shell.fails;
}

}  // namespace

int main(int argc, char** argv) {
  // A data folder of its own.
  char folder[] = "/tmp/zx-sim-program-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("ZX_DATA_DIR", folder, 1);
  // The plug-in modules and the controller firmware of the build's runtime folder.
  setenv("ZX_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
  std::vector<TSelectedDevice> devices[2];
  for (const Link link : {Link::kPar, Link::kUsb}) {
    SetProgramDirectory((RuntimeFolder() + ProgramName(link)).c_str());
    devices[static_cast<int>(link)] = zx::test::SampleDatabaseDevices(Database(link));
  }
  // Device by device, each command on both links.
  for (const TSelectedDevice& device : devices[0]) {
    for (const auto& [command, name] :
         {std::pair{kCmdProgram, "Program"}, {kCmdVerify, "Verify"}}) {
      for (const Link link : {Link::kPar, Link::kUsb}) {
        const std::vector<TSelectedDevice>& own = devices[static_cast<int>(link)];
        const auto found = std::find_if(own.begin(), own.end(), [&](const TSelectedDevice& d) {
          return std::strcmp(d.vendorName, device.vendorName) == 0 &&
                 std::strcmp(d.deviceName, device.deviceName) == 0;
        });
        if (found == own.end()) continue;
        const std::string title = std::string(name) + "/" + device.deviceName + "/" +
                                  (link == Link::kUsb ? "Usb" : "Par");
        benchmark::RegisterBenchmark(title.c_str(), RunSample, link, command, *found)
            ->ArgName("busy")
            ->Arg(0)
            ->Arg(1)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
