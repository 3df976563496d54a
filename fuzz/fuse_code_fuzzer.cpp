// Fuzz target of the fuse-code reader and compiler: the input is a stored fuse code (header
// and instructions). A code that compiles has its row layout expanded and, when its map is
// small, is used to lay out a linear fuse array both ways, plainly and with counted fields.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/fuse_code.h"
#include "fuzz/fuzz_check.h"
#include "services/headless_shell.h"
#include "streams/memory_stream.h"

namespace {

zx::HeadlessShell gShell;

bool Init() {
  zx::InstallShell(&gShell);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Init();
  (void)ready;
  gShell.Clear();
  zx::MemoryStream in(data, size);
  TFuseCode code;
  if (!code.Read(in)) return 0;
  if (!code.Compile()) {
    ZX_FUZZ_CHECK(!code.IsCompiled() && !code.CompileError().empty());
    return 0;
  }
  code.FreeInstructions();

  const std::vector<TFuseRow> rows = code.EditRows();
  ZX_FUZZ_CHECK(!rows.empty() && rows.size() <= size_t{code.rowCount} + 1);
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    ZX_FUZZ_CHECK(rows[i + 1].first == rows[i].first + rows[i].width && rows[i].width > 0);

  // The map as the stored header sizes it, when small.
  const uint64_t recordBytes = 2 * (uint64_t{code.largestBit} / 8 + 1) + 2;
  const uint64_t mapBytes =
      (uint64_t{code.largestRow} + 1) * (uint64_t{code.largestColumn} + 1) * recordBytes;
  if (mapBytes <= (uint64_t{1} << 20)) {
    const int fuses = static_cast<int>(std::min<uint32_t>(code.fuseTotal, 4096));
    TBuffer linear(fuses, 4);
    for (int k = 0; k < fuses; ++k)
      linear.SetByte(k, data[static_cast<size_t>(k) % size] >> (k % 8) & 1);
    TFuseMapBuffer map("ZxFuse.swp", &code, &linear);
    map.LinearToMap();
    map.MapToLinear();
    ZX_FUZZ_CHECK(linear.Size() == fuses);
    TPOFFuseMapBuffer counted(&code, &linear, static_cast<uint16_t>(data[0] % 40));
    counted.LinearToMap();
    counted.MapToLinear();
    ZX_FUZZ_CHECK(linear.Size() == fuses);
  }

  // Totals walk every run once; keep them to codes of a modest size.
  if (size <= 256) code.CheckTotals();
  return 0;
}
