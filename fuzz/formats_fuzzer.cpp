// Fuzz target of one data-file reader, chosen at build time by ZX_FUZZ_READER: the input is
// the file, loaded through the reader's whole path (conversion image and binary load) into a
// small buffer with a headless shell.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "buffers/buffer.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "fuzz/fuzz_data_dir.h"
#include "services/headless_shell.h"
#include "tests/formats/jedec_fixture.h"

#ifndef ZX_FUZZ_READER
#error "ZX_FUZZ_READER selects the reader"
#endif

namespace {

zx::HeadlessShell gShell;

bool Init() {
  // ZX_DATA_DIR is set here, before the "detect" branch builds a path from it; without it getenv
  // would return null.
  zx::fuzz::PrivateDataFolder();
  zx::InstallShell(&gShell);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A function-local static runs Init on the first input only; later inputs share the folder and
  // the shell, so the shell is cleared below.
  static const bool ready = Init();
  (void)ready;
  gShell.Clear();
  const std::string input(reinterpret_cast<const char*>(data), size);
  TFileOptions options;
  ClearFileOptions(&options);
  options.size = 0xFFFFFFFF;
  const std::string reader = ZX_FUZZ_READER;
  if (reader == "jedec") {
    zx::test::FakeFuseMap fuses(200, std::vector<uint16_t>{200}),
        efuses(10, std::vector<uint16_t>{10}), ufuses(6, std::vector<uint16_t>{6});
    TBuffer vectorData(0, 16);
    TVectorTable vectors(20, &vectorData);
    uint32_t flags = 0;
    FileIO io(&options, &vectors, &fuses, &efuses, &ufuses, &flags, 1);
    std::istringstream in(input);
    io.ReadJedec(in);
    // Whatever the reader left in the maps and vectors is written out too, as the result of the
    // read is not consulted.
    std::ostringstream out;
    io.WriteJedec(out);
    return 0;
  }
  if (reader == "detect") {
    const std::string path = std::string(getenv("ZX_DATA_DIR")) + "/detect.dat";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the detector opens the path. Each run truncates the same file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    DetectFileFormat(path.c_str());
    return 0;
  }
  static const char* const kNames[] = {"binary",   "hp64000",   "intel_hex", "mos",
                                       "motorola", "tektronix", "ascii_hex"};
  // A name's position in kNames is its format number, so the order must follow the format
  // constants. An unmatched name keeps the format set by ClearFileOptions.
  for (uint16_t f = 0; f < kFileFormatCount; ++f)
    if (reader == kNames[f]) options.format = f;
  std::string file = input;
  if (options.format == kFormatBinary && !file.empty()) {
    // The first byte chooses the lanes and a from-file address.
    const uint8_t pick = static_cast<uint8_t>(file[0]);
    // A first byte of 23 gives file lanes 23 % 7 = 2, buffer lanes 23 / 7 = 3 and from-file
    // address 23 & 3 = 3.
    options.fileLaneMode = pick % 7;
    options.bufferLaneMode = (pick / 7) % 7;
    options.fromFileAddress = pick & 3;
    // The choosing byte is not data, so the loader sees the file without it.
    file.erase(0, 1);
  } else if (!file.empty() && (file[0] & 0x80) == 0) {
    // Here the byte stays in the file: ':' (0x3A) has bit 4 set and gives 0x10, '/' (0x2F) gives
    // 0.
    options.fromFileAddress = static_cast<uint8_t>(file[0]) & 0x10;
  }
  TBuffer buffer(0x1000, 16);
  FileIO io(&options, &buffer, 1, 8);
  std::istringstream in(file);
  io.LoadStream(in);
  return 0;
}
