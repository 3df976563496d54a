// The file work that a load and a save through the program cannot do without, and nothing
// else: the load copy of the input made, read through and removed, and an output of a given
// size written through the program's save (a temporary file, written to the disk and renamed
// over the target). No parsing, no formatting, no buffer. scripts/bench_formats.sh times it
// beside format_convert: it is the floor that the file system sets under a conversion.
//
//   file_floor IN OUT OUT_BYTES
//
// The load copy goes where format_convert puts it: "ZxLoad.tmp" in ZX_DATA_DIR when it is set.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/load_copy.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/replacement_file.h"
#include "services/shell.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: file_floor IN OUT OUT_BYTES\n");
    return 2;
  }
  const long long outBytes = std::strtoll(argv[3], nullptr, 0);
  if (outBytes < 0 || outBytes > (1LL << 32)) {
    std::fprintf(stderr, "file_floor: OUT_BYTES out of range\n");
    return 2;
  }
  // Pieces as large as the text reader's: a larger scratch buffer costs more to fault in.
  static char piece[64 << 10];
  const std::string copy = zx::DataFolder() + "ZxLoad.tmp";
  zx::FileLock hold;  // the copy is held while it is read, as the program holds it
  if (!zx::MakeLoadCopy(argv[1], copy, kMsgError, &hold)) {
    std::fprintf(stderr, "file_floor: copying %s failed\n", argv[1]);
    return 1;
  }
  const int in = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  while (read(in, piece, sizeof piece) > 0) {
  }
  close(in);
  hold.ReleaseRemoving();

  std::memset(piece, 'S', sizeof piece);
  zx::ReplacementFile out(argv[2]);
  for (long long left = outBytes; left > 0 && out.Stream().good();) {
    const long long n = left < static_cast<long long>(sizeof piece) ? left : sizeof piece;
    out.Stream().write(piece, static_cast<std::streamsize>(n));
    left -= n;
  }
  if (!out.Commit()) {
    std::fprintf(stderr, "file_floor: writing %s failed\n", argv[2]);
    return 1;
  }
  return 0;
}
