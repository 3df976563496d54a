/*
 * Reads an assembled script back from memory and resolves each device's record against a kernel,
 * turning refusals into diagnostics. Each device gets a reset kernel state, its own resource file
 * and its own kernel, and its record is resolved through a CheckingInstaller. The kernel state is
 * global, so the devices are checked strictly one after another.
 */
#include "tools/device_check.h"

#include <memory>
#include <string>

#include "devicedb/dev_record.h"
#include "devicedb/fam_code.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_installer.h"
#include "engine/kernel/wave_compiler.h"
#include "engine/link/engine_state.h"
#include "services/headless_shell.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tools/script_writer.h"

namespace zx::tools {

namespace {

// The kernel's installer, which also compiles each routine on its own first to tell which
// statement the compiler refuses.
class CheckingInstaller : public TKernelInstaller {
 public:
  CheckingInstaller(const GroupScript& group, const Device& device, Diagnostics& diagnostics)
      : g_(group), d_(device), diagnostics_(diagnostics) {}

  // Code of block type 0 is compiled twice: first here, for the offset and text of a refusal, then
  // by the base class, whose result is what the caller gets. Other block types go straight to the
  // base class.
  int CompileWaveCode(int slot, const uint8_t* code, uint16_t length, int32_t blockType) override {
    if (blockType == 0) {
      const TWaveCompileResult result = zx::CompileWaveSource(code, length);
      if (!result.ok) Refused(slot, result);
    }
    return TKernelInstaller::CompileWaveCode(slot, code, length, blockType);
  }

 private:
  // Finds the routine through the family's bindings, the last one for the slot winning, and turns
  // the offset into a source line. Without a routine, the device's line and the slot number stand
  // in.
  void Refused(int slot, const TWaveCompileResult& result) {
    const Family* family = g_.FindFamily(d_.family);
    const Routine* routine = nullptr;
    if (family) {
      for (const FamilyBinding& b : family->bindings) {
        if (b.slot == slot) routine = g_.FindRoutine(b.routine);
      }
    }
    const int line = routine ? routine->LineAt(result.offset) : d_.line;
    diagnostics_.Error(g_.file, line,
                       "device \"" + d_.name + "\": the compiler refuses routine '" +
                           (routine ? routine->name : std::to_string(slot)) + "': " + result.text);
  }

  const GroupScript& g_;
  const Device& d_;
  Diagnostics& diagnostics_;
};

// Runs before each device and once after the last, so that no device meets state left by the one
// before.
void ResetKernel() {
  ResetKernelState();
  ResetMappedSet();
}

}  // namespace

bool CheckDevicesInstall(const GroupScript& group, const std::vector<uint8_t>& scriptBytes,
                         Diagnostics& diagnostics) {
  RegisterToolTypes();
  // The diagnostics may already hold errors of other groups, so success means that the count has
  // not grown, not that it is zero.
  const size_t before = diagnostics.Count();
  // The kernel reports through the shell; what it says is collected here instead.
  HeadlessShell shell;
  const ScopedShell quiet(&shell);
  for (const Device& d : group.devices) {
    ResetKernel();
    TResourceFile file(new zx::MemoryStream(scriptBytes));
    std::unique_ptr<TKernel> kernel(file.Get<TKernel>("Kernel"));
    TDev* record = file.Get<TDev>(MakeScriptKey(kKeyDevice, d.id).c_str());
    if (!kernel || !record) {
      // The record has not been given to a kernel yet, so it must be destroyed by hand here.
      if (record) zx::DestroyStreamable(record);
      diagnostics.Error(group.file, d.line,
                        "device \"" + d.name + "\": its records do not read back");
      continue;
    }
    gKernelState.scriptFile = &file;
    kernel->installedDevice = record;
    CheckingInstaller installer(group, d, diagnostics);
    const int resolved = record->Resolve(installer);
    if (!resolved || installer.Failed()) {
      diagnostics.Error(
          group.file, d.line,
          "device \"" + d.name + "\" cannot be installed: " +
              (installer.Problem().empty() ? "its records are refused" : installer.Problem()));
    }
    kernel.reset();
  }
  ResetKernel();
  return diagnostics.Count() == before;
}

}  // namespace zx::tools
