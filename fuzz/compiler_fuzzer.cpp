// Compiles arbitrary byte code against a small installed device (a pin map and four settings)
// and runs whatever compiles on the kernel over a recording transport, with a bounded step
// count. A routine either compiles into whole kernel instructions whose jumps land on
// instruction boundaries inside the block, or is refused, reported once and left out.
//
// Input: a reply byte and the transfer that fails (0 none), then the routine's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "devicedb/fam_setting.h"
#include "engine/kernel/device_resources.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_opcodes.h"
#include "engine/kernel/wave_compiler.h"
#include "engine/link/engine_state.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/kernel_fuzz_env.h"

namespace {

bool IsJump(uint16_t op) {
  return op == KOP_IF_VAR || op == KOP_IF_IMM || op == KOP_JUMP || op == KOP_FOR_EACH;
}

// Where the jump of an instruction of `length` words at `at` lands (an index into the code).
int64_t JumpTarget(const uint16_t* code, size_t at, size_t length) {
  if (code[at] == KOP_FOR_EACH) return static_cast<int64_t>(at + 3) + code[at + 3];
  const size_t word = at + length - 1;
  return static_cast<int64_t>(word) + static_cast<int16_t>(code[word]);
}

// The compiled block is whole instructions and every jump lands on one of them (or the end).
void CheckBlock(const uint16_t* block) {
  const size_t n = block[0];
  const uint16_t* code = block + 1;
  std::set<int64_t> starts;
  std::vector<int64_t> targets;
  size_t at = 0;
  while (at < n) {
    const size_t length = KernelInstructionLength(code + at, n - at);
    ZX_FUZZ_CHECK(length != 0);
    starts.insert(static_cast<int64_t>(at));
    if (IsJump(code[at])) targets.push_back(JumpTarget(code, at, length));
    at += length;
  }
  ZX_FUZZ_CHECK(at == n);
  starts.insert(static_cast<int64_t>(n));
  for (int64_t t : targets)
    ZX_FUZZ_CHECK(starts.count(t) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::fuzz::KernelFuzzEnv env;
  const zx::HeadlessShell& shell = env.shell;

  const uint8_t reply = size > 0 ? data[0] : 0;
  env.drv.failAtCall = size > 1 ? data[1] : 0;
  const uint8_t* source = data + std::min<size_t>(size, 2);
  const auto length =
      static_cast<uint16_t>(std::min<size_t>(size - std::min<size_t>(size, 2), 0xFFFF));
  env.ScriptTransport(reply, reply);

  const auto kernel = ReadKernelHeader(
      {.settingCount = 5, .bufVarCount = 8, .pinListCount = 4, .pinVarCount = 4, .blockCount = 4});
  ZX_FUZZ_CHECK(kernel != nullptr);

  // A 28-pin device: ground list 1, three supply pins in list 2, eight pins in list 3.
  TPinDesc pins;
  pins.pinCount = 28;
  pins.groups = {{1, {13}}, {2, {0, 27, 21}}, {3, {10, 11, 12, 14, 15, 16, 17, 18}}};
  pins.assigns = {{0, 27, 0}, {1, 19, 0}, {2, 21, 0}, {3, 0, 0}};
  ZX_FUZZ_CHECK(BuildSocketPinMap(pins) == 1);
  TFamSetting settings[4];
  const int16_t channels[4] = {0, 1, 3, 0};
  for (int i = 0; i < 4; ++i) {
    settings[i].kind = i == 3 ? kSettingTime : kSettingVoltage;
    settings[i].channel = channels[i];
    settings[i].value = i == 3 ? 100 : 500 + 300 * i;
    settings[i].slot = static_cast<int16_t>(i);
    settings[i].Compute();
    SetKernelSetting(i, &settings[i]);
  }
  const uint8_t table[4] = {1, 2, 3, 4};
  TKernel::InstallStoredBlock(2, 9, table, sizeof table);

  const TWaveCompileResult result = zx::CompileWaveSource(source, length);
  const int installed = CompileWaveCode(0, source, length, 0);
  ZX_FUZZ_CHECK(installed == (result.ok ? 1 : 0));
  if (installed) {
    ZX_FUZZ_CHECK(shell.Boxes().empty());
    const uint16_t* block = TKernel::Block(0);
    ZX_FUZZ_CHECK(block != nullptr && block[0] == result.code.size());
    ZX_FUZZ_CHECK(result.code.size() <= kMaxCompiledWords);
    CheckBlock(block);
    TKernel::CallFunction(0, 10);
    TKernel::EndSequence();
  } else {
    ZX_FUZZ_CHECK(shell.Boxes().size() == 1);
    ZX_FUZZ_CHECK(TKernel::Block(0) == nullptr);
    ZX_FUZZ_CHECK(TKernel::CallFunction(0, 1) == 0 && gLinkError == kLinkNoFunction);
  }
  // The same bytes as a stored table are kept as they stand.
  ZX_FUZZ_CHECK(CompileWaveCode(1, source, length, 7) == 1);
  ZX_FUZZ_CHECK(TKernel::BlockLength(1) == static_cast<uint16_t>(length + 1));

  return 0;
}
