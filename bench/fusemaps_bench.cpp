// Laying out a fuse map of 250,000 fuses (100 rows x 100 columns x 25 bits) from its fuse
// code and reading it back, and importing a 1 MiB POF.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "services/shell.h"

namespace {

class QuietShell : public zx::ShellServices {
 public:
  void LogLine(int, const std::string&) override {}
  int ShowBox(const std::string&, TMsgBoxCode code) override { return zx::DefaultButton(code); }
};

void Op(std::vector<uint8_t>* b, int op, int operand = 0) {
  b->push_back(static_cast<uint8_t>(op));
  b->push_back(static_cast<uint8_t>(operand));
  b->push_back(static_cast<uint8_t>(operand >> 8));
}

// Row k / 2500, column (k mod 2500) / 25, bit k mod 25, written as groups.
TFuseCode* LargeCode() {
  std::vector<uint8_t> b;
  auto run = [&](int start, int count, int step, int repeat) {
    Op(&b, '#', start);
    if (step) Op(&b, '+', step);
    if (repeat) Op(&b, '^', repeat);
    Op(&b, '>', count);
  };
  auto section = [&](char letter) {
    Op(&b, '@');
    Op(&b, letter);
  };
  section('T');
  Op(&b, ':');
  run(1, 25000, 0, 0);
  Op(&b, '!', 10);
  section('P');  // ten runs of ten rows each
  for (int g = 0; g < 10; ++g)
    run(g * 10, 25000, 2500, 0);
  section('I');
  Op(&b, ':');
  run(0, 2500, 25, 0);
  Op(&b, '!', 100);
  section('O');
  Op(&b, ':');
  run(0, 25, 1, 0);
  Op(&b, '!', 10000);
  section('R');
  run(2500, 100, 0, 0);
  Op(&b, 0xFF);
  auto* code = new TFuseCode;
  code->SetInstructions(b.data(), static_cast<uint16_t>(b.size() / 3));
  code->largestRow = 99;
  code->largestColumn = 99;
  code->largestBit = 24;
  code->widestRow = 2500;
  code->rowCount = 100;
  code->fuseTotal = 250000;
  return code;
}

struct MapSetup {
  QuietShell shell;
  TFuseCode* code = LargeCode();
  TBuffer linear{250000, 16};
  TFuseMapBuffer* map;
  MapSetup() {
    zx::InstallShell(&shell);
    for (int k = 0; k < linear.Size(); ++k)
      linear.SetByte(k, static_cast<uint8_t>((k * 2654435761u) >> 31));
    map = new TFuseMapBuffer("ZxFuse.swp", code, &linear);
  }
};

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
  s.map->LinearToMap();
  for (auto _ : state)
    s.map->MapToLinear();
  state.SetItemsProcessed(state.iterations() * 250000);
}
BENCHMARK(BM_MapToLinear)->Unit(benchmark::kMillisecond);

void BM_Compile(benchmark::State& state) {
  TFuseCode* code = LargeCode();
  for (auto _ : state)
    benchmark::DoNotOptimize(code->Compile());
  delete code;
}
BENCHMARK(BM_Compile);

void Put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v));
  s->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

// 64 fuse-row packets of 16 KiB each and a terminator.
std::string LargePof() {
  std::string s("POF\0", 4);
  Put32(&s, 65536);
  Put32(&s, 65);
  for (int p = 0; p < 64; ++p) {
    Put16(&s, 7);
    Put32(&s, 12 + 16384);
    for (uint16_t w : {uint16_t(0), uint16_t(p * 128), uint16_t(128), uint16_t(128), uint16_t(0xFF),
                       uint16_t(0)})
      Put16(&s, w);
    for (int i = 0; i < 16384; ++i)
      s.push_back(static_cast<char>(i * 31 + p));
  }
  Put16(&s, 8);
  Put32(&s, 2);
  Put16(&s, 0);
  return s;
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
    std::istringstream file(image);
    if (io.ReadPof(file) != 1) state.SkipWithError("the POF did not import");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
  zx::InstallShell(nullptr);
}
BENCHMARK(BM_PofImport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
