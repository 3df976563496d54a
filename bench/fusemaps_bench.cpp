// Laying out a fuse map of 250,000 fuses (100 rows x 100 columns x 25 bits) from its fuse
// code and reading it back, and importing a 1 MiB POF.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/quiet_shell.h"
#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "services/shell.h"
#include "tests/buffers/fuse_program.h"
#include "tests/buffers/pof_image.h"

namespace {

using zx::bench::QuietShell;

// Row k / 2500, column (k mod 2500) / 25, bit k mod 25, written as groups.
std::unique_ptr<TFuseCode> LargeCode() {
  zx::test::FuseProgram p;
  // Each section covers all 250,000 fuses: here 25,000 values repeated 10 times, in the column
  // section 2,500 values repeated 100 times, in the bit section 25 values repeated 10,000 times.
  p.Section('T').Op(':').Run(1, 25000).Op('!', 10);
  p.Section('P');  // ten runs of ten rows each
  // Fuse 27530 falls in run g = 1 at offset 2530, so its row is 10 + 2530 / 2500 = 11; its column
  // is 30 / 25 = 1 and its bit is 5.
  for (int g = 0; g < 10; ++g)
    p.Run(g * 10, 25000, 2500);
  p.Section('I').Op(':').Run(0, 2500, 25).Op('!', 100);
  p.Section('O').Op(':').Run(0, 25, 1).Op('!', 10000);
  p.Section('R').Run(2500, 100);
  p.End();
  // The first three arguments are the highest row, column and bit, not counts.
  return p.Code(99, 99, 24, 2500, 100, 250000);
}

// The map takes pointers to the code and the linear buffer, so it is declared last: it is
// destroyed before them.
struct MapSetup {
  QuietShell shell;
  std::unique_ptr<TFuseCode> code = LargeCode();
  TBuffer linear{250000, 16};
  std::unique_ptr<TFuseMapBuffer> map;
  MapSetup() {
    zx::InstallShell(&shell);
    // The unsigned product wraps at 32 bits and its top bit becomes the fuse, so each byte is 0 or
    // 1: k = 1 gives 1, k = 2 gives 0.
    for (int k = 0; k < linear.Size(); ++k)
      linear.SetByte(k, static_cast<uint8_t>((k * 2654435761u) >> 31));
    map = std::make_unique<TFuseMapBuffer>("ZxFuse.swp", code.get(), &linear);
  }
};

// Built on the first call and shared by both map benchmarks. Its shell is installed only then, and
// BM_PofImport ends by installing null.
MapSetup& Map() {
  static MapSetup setup;
  return setup;
}

void BM_LinearToMap(benchmark::State& state) {
  MapSetup& s = Map();
  for (auto _ : state)
    s.map->LinearToMap();
  if (s.map->Faults() != 0) state.SkipWithError("fuses were not placed");
  state.SetItemsProcessed(state.iterations() * 250000);
}
BENCHMARK(BM_LinearToMap)->Unit(benchmark::kMillisecond);

void BM_MapToLinear(benchmark::State& state) {
  MapSetup& s = Map();
  // Fills the map untimed, so this benchmark also works when it is run alone.
  s.map->LinearToMap();
  for (auto _ : state)
    s.map->MapToLinear();
  state.SetItemsProcessed(state.iterations() * 250000);
}
BENCHMARK(BM_MapToLinear)->Unit(benchmark::kMillisecond);

void BM_Compile(benchmark::State& state) {
  const std::unique_ptr<TFuseCode> code = LargeCode();
  for (auto _ : state)
    benchmark::DoNotOptimize(code->Compile());
}
BENCHMARK(BM_Compile);

// 64 fuse-row packets of 16 KiB each and a terminator.
std::string LargePof() {
  zx::test::PofImage image;
  std::vector<uint8_t> cells(16384);
  for (int p = 0; p < 64; ++p) {
    for (int i = 0; i < 16384; ++i)
      cells[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + p);
    // Packet p starts at row p * 128; the last, 63, starts at 8064.
    image.Rows(0, static_cast<uint16_t>(p * 128), 128, 128, 0xFF, 0, cells);
  }
  image.Terminator();
  return image.Text();
}

void BM_PofImport(benchmark::State& state) {
  QuietShell shell;
  zx::InstallShell(&shell);
  const std::string image = LargePof();
  std::istringstream in(image);
  TPOFCoreCode pofTemplate(in);
  TBuffer data(static_cast<int>(pofTemplate.dataLength), 16);
  TBuffer vectorData(0, 16);
  TVectorTable vectors(20, &vectorData);
  uint32_t flags = 0;
  TFileOptions options;
  ClearFileOptions(&options);
  FileIO io(&options, &data, &vectors, &pofTemplate, &flags);
  for (auto _ : state) {
    // Reading consumes the stream, so each pass needs a new one; building it is part of the
    // measured time.
    std::istringstream file(image);
    if (io.ReadPof(file) != 1) state.SkipWithError("the POF did not import");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
  // The shell is a local, so it must be uninstalled before it goes out of scope.
  zx::InstallShell(nullptr);
}
BENCHMARK(BM_PofImport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
