// Loading and saving a 16 MiB image in Intel HEX and Motorola S inside one process, through
// the same paths as the program (a load as a recent-file entry; a save as the File menu's,
// into a temporary file written to the disk and renamed), the buffer checksum over 64 MiB, and
// the load copy of a large file (ZX_BENCH_COPY_MIB) beside the plain whole-file copy.
// The files come from ZX_BENCH_DIR (img.hex, img.s) or, without it, are written by this
// program into a temporary folder. For the comparison with srec_cat, whole process against
// whole process, see scripts/bench_formats.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/quiet_shell.h"
#include "buffers/buffer.h"
#include "formats/file_io.h"
#include "formats/load_copy.h"
#include "formats/scripted_file_dialogs.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace {

constexpr int kImage = 16 << 20;

using zx::bench::QuietShell;

struct Setup {
  std::string dir;
  TBuffer buffer{kImage, 16};
  QuietShell shell;

  Setup() {
    zx::InstallShell(&shell);
    const char* given = getenv("ZX_BENCH_DIR");
    if (given && *given) {
      dir = std::string(given) + "/";
    } else {
      char folder[] = "/tmp/zx-bench-XXXXXX";
      if (!mkdtemp(folder)) abort();
      dir = std::string(folder) + "/";
    }
    if (!getenv("ZX_DATA_DIR")) setenv("ZX_DATA_DIR", (dir + "data").c_str(), 1);
    uint32_t seed = 1;
    for (int i = 0; i < kImage; ++i) {
      seed = seed * 1664525u + 1013904223u;
      buffer.SetByte(i, static_cast<uint8_t>(seed >> 24));
    }
    gMainBuffer = &buffer;
    for (const auto& [name, format] :
         {std::pair{"img.hex", kFormatIntelHex}, std::pair{"img.s", kFormatMotorola}}) {
      if (std::filesystem::exists(dir + name)) continue;
      TFileOptions o = Options(format);
      FileIO io(&o, &buffer, 1, 8);
      std::ofstream out(dir + name, std::ios::binary);
      io.SaveStream(out);
    }
  }

  static TFileOptions Options(uint16_t format) {
    TFileOptions o;
    ClearFileOptions(&o);
    o.size = kImage;
    o.format = format;
    return o;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void Load(benchmark::State& state, const char* name, uint16_t format) {
  Setup& s = Shared();
  const std::string path = s.dir + name;
  for (auto _ : state) {
    TFileOptions o = Setup::Options(format);
    RecentFileIn recent(path.c_str(), &o, 1, 8);
    if (!recent.Read(2)) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}

void Save(benchmark::State& state, const char* name, uint16_t format) {
  Setup& s = Shared();
  const std::string path = s.dir + "ours-" + name;
  zx::ScriptedFileDialogs dialogs;
  zx::ScopedFileDialogs installed(&dialogs);
  for (auto _ : state) {
    TFileOptions o = Setup::Options(format);
    dialogs.saveAnswers.push_back(path);
    FileIO io(&o, &s.buffer, 1, 8);
    if (!io.Write()) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
  std::remove(path.c_str());
}

void BM_LoadIntelHex(benchmark::State& state) {
  Load(state, "img.hex", kFormatIntelHex);
}
void BM_LoadMotorola(benchmark::State& state) {
  Load(state, "img.s", kFormatMotorola);
}
void BM_SaveIntelHex(benchmark::State& state) {
  Save(state, "img.hex", kFormatIntelHex);
}
void BM_SaveMotorola(benchmark::State& state) {
  Save(state, "img.s", kFormatMotorola);
}

void BM_BufferChecksum64MiB(benchmark::State& state) {
  TBuffer b(64 << 20, 16);
  for (int i = 0; i < b.Size(); i += 4096)
    b.SetByte(i, static_cast<uint8_t>(i >> 12));
  for (auto _ : state)
    benchmark::DoNotOptimize(b.Sum(0, b.Size() - 1));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.Size()));
}

// A file of ZX_BENCH_COPY_MIB MiB (1024 without it; 5120 for the 5 GB class) beside the images.
const std::string& LargeFile() {
  static const std::string path = [] {
    const char* given = getenv("ZX_BENCH_COPY_MIB");
    const long mib = given && *given ? std::strtol(given, nullptr, 10) : 1024;
    const std::string file = Shared().dir + "large.bin";
    const auto bytes = static_cast<uintmax_t>(mib > 0 ? mib : 1) << 20;
    if (!std::filesystem::exists(file) || std::filesystem::file_size(file) != bytes) {
      std::vector<char> piece(1 << 20);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      uint32_t seed = 7;
      for (uintmax_t done = 0; done < bytes; done += piece.size()) {
        for (char& c : piece) {
          seed = seed * 1664525u + 1013904223u;
          c = static_cast<char>(seed >> 24);
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      }
    }
    return file;
  }();
  return path;
}

// The load copy of the large file into the data folder: the program's (in pieces, looking at
// the progress dialog between them) and the plain whole-file copy under it.
void Copy(benchmark::State& state, bool program) {
  const std::string& source = LargeFile();
  const std::string target = zx::DataFolder() + "ZxLoad.tmp";
  for (auto _ : state) {
    zx::FileLock hold;
    const bool copied = program ? zx::MakeLoadCopy(source, target, kMsgError, &hold)
                                : CopyFileWhole(source.c_str(), target.c_str(), 0600) != 0;
    if (!copied) state.SkipWithError("copy failed");
    state.PauseTiming();
    hold.Release();
    std::remove(target.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(source)));
}

void BM_LoadCopy(benchmark::State& state) {
  Copy(state, true);
}
void BM_CopyFileWhole(benchmark::State& state) {
  Copy(state, false);
}

}  // namespace

BENCHMARK(BM_LoadCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyFileWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadIntelHex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadMotorola)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveIntelHex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveMotorola)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferChecksum64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
