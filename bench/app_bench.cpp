// The program's start-up (to the main window shown, on the simulated programmer) and the
// device-selection search while typing, over a generated database of 20 100 devices (300
// vendors with 67 devices each). Run with --benchmark_repetitions=10 for medians.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/device_selector.h"
#include "app/zx_app.h"
#include "bench/quiet_shell.h"
#include "devicedb/vendor_list.h"
#include "platform/folders.h"
#include "services/headless_shell.h"
#include "streams/file_helpers.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/devicedb/sample_data.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace {

constexpr int kVendors = 300;
constexpr int kDevicesPerVendor = 67;

QApplication& App() {
  static int argc = 1;
  static char name[] = "app_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A private data folder and the generated database "bench20k.rez" in it, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    char dir[] = "/tmp/zx-app-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string f = std::string(dir) + "/";
    setenv("ZX_DATA_DIR", dir, 1);
    zx::RegisterDevicedbTypes();
    TResourceFile db(new zx::MemoryStream);
    zx::test::BuildGeneratedDatabase(db, kVendors, kDevicesPerVendor);
    const auto& bytes = dynamic_cast<zx::MemoryStream*>(db.Stream())->Bytes();
    std::ofstream(f + "bench20k.rez", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    zx::ResetDevicedbState();
    return f;
  }();
  return folder;
}

// Leaves a last state with the sample 27C256 selected (argument 1) or none (0).
void PrepareLastState(bool withDevice) {
  std::remove((Folder() + "laststat.dat").c_str());
  if (!withDevice) return;
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  if (!program.Start({}, &error)) return;
  TSelectedDevice device{};
  std::strcpy(device.vendorName, "Generic");
  std::strcpy(device.deviceName, "27C256");
  const std::string db = FindDataFile(std::string("devr7pl.rez"));
  TResourceFile database(new fpstream(db.c_str(), std::ios::in | std::ios::binary));
  if (FindDeviceInDatabase(&database, device)) {
    FreeVendorCollection();
    FreeReadVendors();
    SetDeviceDatabase(nullptr);
    program.App().ChangeDevice(device);
  }
  program.Shutdown();
}

// From the program's start to its main window shown: the link with the simulated programmer,
// the blobs, the settings files (with argument 1 the last state: the 27C256 selected again,
// its group built and the programmer found), the window built and placed.
void BM_StartupToMainWindowShown(benchmark::State& state) {
  App();
  Folder();
  setenv("ZX_LINK", "sim", 1);
  zx::bench::QuietShell quiet;
  PrepareLastState(state.range(0) != 0);
  for (auto _ : state) {
    zx::ui::Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    if (!program.Start({}, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    if (!program.Window().isVisible()) state.SkipWithError("the window is not shown");
    state.PauseTiming();
    program.Shutdown();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToMainWindowShown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Typing a search text one key at a time in "Change Device": every key re-filters the
// 20 100 devices and selects the first match.
void BM_DeviceSearchWhileTyping(benchmark::State& state) {
  // The database is found in the working folder.
  std::snprintf(gWorkingDirectory, sizeof gWorkingDirectory, "%s", Folder().c_str());
  zx::bench::QuietShell shell;
  zx::ScopedShell guard(&shell);
  zx::app::DeviceSelector selector;
  if (!selector.Open("bench20k.rez")) {
    state.SkipWithError("cannot open the generated database");
    return;
  }
  selector.StartSearch("");
  const std::string typed = "vendor12at89s";
  int64_t keys = 0;
  for (auto _ : state) {
    for (size_t n = 1; n <= typed.size(); ++n) {
      selector.SetSearchText(typed.substr(0, n));
      benchmark::DoNotOptimize(selector.DeviceIndex());
      ++keys;
    }
    selector.SetSearchText("");
    ++keys;
  }
  state.counters["per_key_us"] = benchmark::Counter(
      static_cast<double>(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["vendors_listed"] = static_cast<double>(selector.VendorNames().size());
}
BENCHMARK(BM_DeviceSearchWhileTyping)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
