// Converts one data file into another through the program's own load and save, so that a
// load or a save can be timed as a whole process beside srec_cat (scripts/bench_formats.sh):
// the source is read into the main buffer as a recent-file entry is (the load copy, the clear,
// the conversion image, the lane copy), and the buffer is saved as the File menu saves it (a
// temporary file beside the target, written to the disk and renamed over it).
//
//   format_convert IN IN_FORMAT OUT OUT_FORMAT [SIZE]
//
// Formats: binary, intel, motorola. SIZE is the buffer size in bytes (default 16 MiB), as a
// memory group sets it: the load and the save cover it whole. The per-user data folder (for the
// load copy and the conversion image) is ZX_DATA_DIR when it is set.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/quiet_shell.h"
#include "buffers/buffer.h"
#include "formats/file_io.h"
#include "formats/scripted_file_dialogs.h"
#include "services/shell.h"

namespace {

bool FormatCode(const char* name, uint16_t* code) {
  if (std::strcmp(name, "binary") == 0) {
    *code = kFormatBinary;
  } else if (std::strcmp(name, "intel") == 0) {
    *code = kFormatIntelHex;
  } else if (std::strcmp(name, "motorola") == 0) {
    *code = kFormatMotorola;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t inFormat = 0;
  uint16_t outFormat = 0;
  if ((argc != 5 && argc != 6) || !FormatCode(argv[2], &inFormat) ||
      !FormatCode(argv[4], &outFormat)) {
    std::fprintf(stderr,
                 "usage: format_convert IN binary|intel|motorola OUT binary|intel|motorola"
                 " [SIZE]\n");
    return 2;
  }
  const long size = argc == 6 ? std::strtol(argv[5], nullptr, 0) : 16L << 20;
  if (size <= 0 || size > 0x40000000L) {
    std::fprintf(stderr, "format_convert: size out of range\n");
    return 2;
  }
  zx::bench::QuietShell shell;
  zx::InstallShell(&shell);
  zx::ScriptedFileDialogs dialogs;
  zx::InstallFileDialogs(&dialogs);
  TBuffer buffer(static_cast<int>(size), 16);
  gMainBuffer = &buffer;

  // A memory group's options: the whole buffer, cleared with the blank state before a load.
  TFileOptions options;
  ClearFileOptions(&options);
  options.size = static_cast<uint32_t>(size);
  options.clearMode = kClearBlank;
  options.format = inFormat;
  RecentFileIn in(argv[1], &options, 1, 8);
  if (!in.Read(2)) {
    std::fprintf(stderr, "format_convert: loading %s failed\n", argv[1]);
    return 1;
  }

  dialogs.saveAnswers.push_back(argv[3]);
  zx::ScriptedFileDialogs::OptionsAnswer save;
  save.format = outFormat;
  save.bufferAddress = 0;
  save.size = static_cast<uint32_t>(size);
  dialogs.saveOptionAnswers.push_back(save);
  FileIO out(&options, &buffer, 1, 8);
  if (!out.Write()) {
    std::fprintf(stderr, "format_convert: saving %s failed\n", argv[3]);
    return 1;
  }
  return 0;
}
