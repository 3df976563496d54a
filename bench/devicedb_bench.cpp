// Device-database speed: loading every device pool (target: at most 50 ms) and a name-pattern
// search over the whole database (target: at most 2 ms), on a generated database of 300
// vendors with 67 devices each. Run with --benchmark_repetitions=10 for medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "devicedb/vendor_list.h"
#include "services/headless_shell.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/devicedb/sample_data.h"

namespace {

constexpr int kVendors = 300;
constexpr int kDevicesPerVendor = 67;

// The generated database, built once.
TResourceFile& Database() {
  static std::unique_ptr<TResourceFile> file = [] {
    zx::RegisterDevicedbTypes();
    auto f = std::make_unique<TResourceFile>(new zx::MemoryStream);
    zx::test::BuildGeneratedDatabase(*f, kVendors, kDevicesPerVendor);
    zx::ResetDevicedbState();
    return f;
  }();
  return *file;
}

// The same database as a file on disk, opened as the program opens it.
const std::string& DatabasePath() {
  static const std::string path = [] {
    const std::string p = "/tmp/zx_devicedb_bench.rez";
    const auto& bytes = dynamic_cast<zx::MemoryStream*>(Database().Stream())->Bytes();
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::atexit([] { std::remove("/tmp/zx_devicedb_bench.rez"); });
    return p;
  }();
  return path;
}

void FreeAll() {
  FreeVendorCollection();
  FreeReadVendors();
}

// "AllDevice" of the generated database with every pool loaded.
TVendorCollection* LoadedVendors() {
  TResourceFile& db = Database();
  auto* vendors = db.Get<TVendorCollection>("AllDevice");
  SetDeviceDatabase(&db);
  vendors->LoadPools();
  return vendors;
}

// Reading "AllDevice" and every vendor's pool.
void BM_LoadEveryPool(benchmark::State& state) {
  TResourceFile& db = Database();
  zx::HeadlessShell shell;
  zx::ScopedShell guard(&shell);
  int64_t devices = 0;
  for (auto _ : state) {
    auto* vendors = db.Get<TVendorCollection>("AllDevice");
    SetDeviceDatabase(&db);
    vendors->LoadPools();
    devices = 0;
    for (int32_t i = 0; i < vendors->count; ++i)
      devices += vendors->Item(i)->Pool()->Count();
    state.PauseTiming();
    FreeAll();
    state.ResumeTiming();
  }
  state.counters["devices"] = static_cast<double>(devices);
}
BENCHMARK(BM_LoadEveryPool)->Unit(benchmark::kMillisecond);

// Opening the database file, reading "AllDevice" and every vendor's pool.
void BM_OpenFileAndLoadEveryPool(benchmark::State& state) {
  const std::string& path = DatabasePath();
  zx::HeadlessShell shell;
  zx::ScopedShell guard(&shell);
  for (auto _ : state) {
    TResourceFile db(new fpstream(path.c_str(), std::ios::in | std::ios::binary));
    auto* vendors = db.Get<TVendorCollection>("AllDevice");
    if (!vendors) {
      state.SkipWithError("cannot read the database file");
      break;
    }
    SetDeviceDatabase(&db);
    vendors->LoadPools();
    state.PauseTiming();
    FreeAll();
    SetDeviceDatabase(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenFileAndLoadEveryPool)->Unit(benchmark::kMillisecond);

// The device-selection dialog's search: a new pattern, every vendor's list rebuilt.
void BM_PatternSearchEveryVendor(benchmark::State& state) {
  zx::HeadlessShell shell;
  zx::ScopedShell guard(&shell);
  TVendorCollection* vendors = LoadedVendors();
  const char* const patterns[] = {"27C", "29LV1", "AT89", "F0"};
  int next = 0;
  int64_t shown = 0;
  for (auto _ : state) {
    zx::SetNamePattern(patterns[next++ % 4]);
    shown = 0;
    for (int32_t i = 0; i < vendors->count; ++i) {
      TVendor* vendor = vendors->Item(i);
      if (vendor->HasMatch() && vendor->RefreshDevices()) shown += vendor->List().count;
    }
    benchmark::DoNotOptimize(shown);
  }
  state.counters["shown"] = static_cast<double>(shown);
  zx::SetNamePattern("");
  FreeAll();
}
BENCHMARK(BM_PatternSearchEveryVendor)->Unit(benchmark::kMillisecond);

// The worst case: an empty pattern lists every device of the database (alternating with a
// one-character pattern so that each round rebuilds every list).
void BM_ListEveryDevice(benchmark::State& state) {
  zx::HeadlessShell shell;
  zx::ScopedShell guard(&shell);
  TVendorCollection* vendors = LoadedVendors();
  int round = 0;
  for (auto _ : state) {
    zx::SetNamePattern(round++ % 2 ? "" : "2");
    int64_t shown = 0;
    for (int32_t i = 0; i < vendors->count; ++i) {
      if (vendors->Item(i)->RefreshDevices()) shown += vendors->Item(i)->List().count;
    }
    benchmark::DoNotOptimize(shown);
  }
  zx::SetNamePattern("");
  FreeAll();
}
BENCHMARK(BM_ListEveryDevice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
