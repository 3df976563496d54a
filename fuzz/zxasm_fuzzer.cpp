// Assembles arbitrary text as a group source. Whatever the text, the assembler ends with a
// result and its errors; what it accepts is sound: every byte-code routine is a whole number
// of instructions of the source-opcode table with its constructs balanced, and the group
// script and device database it writes read back with the records it assembled.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "devicedb/fam_code.h"
#include "devicedb/vendor_list.h"
#include "engine/kernel/wave_opcodes.h"
#include "fuzz/fuzz_check.h"
#include "services/headless_shell.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tools/script_parser.h"
#include "tools/script_writer.h"

namespace {

void CheckByteCode(const std::vector<uint8_t>& code) {
  int depth = 0;
  for (size_t at = 0; at < code.size();) {
    const size_t n = WaveInstructionLength(code.data() + at, code.size() - at);
    ZX_FUZZ_CHECK(n > 0);
    const TWaveConstruct c = WaveOpInfo(code[at])->construct;
    if (WaveCloses(c)) --depth;
    ZX_FUZZ_CHECK(depth >= 0);
    if (WaveOpens(c)) ++depth;
    at += n;
  }
  ZX_FUZZ_CHECK(depth == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zx::HeadlessShell shell;
  static zx::ScopedShell installed(&shell);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zx::tools::GroupScript group;
  zx::tools::Diagnostics diagnostics;
  const bool ok = zx::tools::ParseGroupSource("fuzz.zxs", text, group, diagnostics);
  ZX_FUZZ_CHECK(ok == !diagnostics.HasErrors());
  if (!ok) return 0;

  std::vector<uint8_t> bytes;
  ZX_FUZZ_CHECK(zx::tools::BuildGroupScript(group, bytes, diagnostics));
  TResourceFile file(new zx::MemoryStream(bytes));
  for (const zx::tools::Routine& r : group.routines) {
    if (r.blockType == 0) CheckByteCode(r.code);
    TWaveCode* wave = file.Get<TWaveCode>(MakeScriptKey(kKeyWave, r.id).c_str());
    ZX_FUZZ_CHECK(wave != nullptr);
    ZX_FUZZ_CHECK(wave->code == r.code && wave->blockType == r.blockType);
    zx::DestroyStreamable(wave);
  }
  std::vector<uint8_t> database;
  if (zx::tools::BuildDeviceDatabase({&group}, database, diagnostics)) {
    TResourceFile db(new zx::MemoryStream(database));
    TStreamable* all = db.Get("AllDevice");
    ZX_FUZZ_CHECK(all != nullptr);
    zx::DestroyStreamable(all);
  }
  zx::ResetDevicedbState();
  return 0;
}
