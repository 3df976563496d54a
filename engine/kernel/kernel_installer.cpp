/*
 * Puts the parts of a resolved device record into the kernel's tables, handing each to a free
 * kernel function or to global state. A refusal goes through Fail, which throws nothing: later
 * calls still run, and the failure shows only in Failed() and Problem(). Routines the compiler
 * refuses are merely counted.
 */
#include "engine/kernel/kernel_installer.h"

#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "engine/kernel/device_resources.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/wave_compiler.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"

TResourceFile* TKernelInstaller::ScriptFile() {
  return gKernelState.scriptFile;
}

TKernelLimits TKernelInstaller::Limits() const {
  return KernelLimits();
}

void TKernelInstaller::BuildSocketPinMap(const TPinDesc& pins) {
  std::string why;
  // The leading :: is needed because the bare name would find this method and hide the kernel's
  // free function.
  if (!::BuildSocketPinMap(pins, &why)) Fail("socket pin map: " + why);
}

void TKernelInstaller::InstallSetting(int slot, TFamSetting* setting) {
  if (!SetKernelSetting(slot, setting)) {
    Fail("setting slot " + std::to_string(slot) + " outside the kernel's settings table");
  }
}

int TKernelInstaller::CompileWaveCode(int slot, const uint8_t* code, uint16_t length,
                                      int32_t blockType) {
  // Checked before the cast to int16_t, which would otherwise turn slot 65536 into slot 0.
  if (slot < 0 || slot >= gKernelState.BlockCount()) {
    Fail("function slot " + std::to_string(slot) + " outside the kernel's block table");
    return 0;
  }
  if (!::CompileWaveCode(static_cast<int16_t>(slot), code, length, blockType)) ++refused_;
  return 1;
}

void TKernelInstaller::SetOptionArea(const TOptionArea& area) {
  if (!SetKernelOptionArea(area)) Fail("no kernel header for the option area");
}

void TKernelInstaller::LoadOptionPages(const TOptionBlock* const (&pages)[kMaxOptionPages]) {
  ::LoadOptionPages(pages);
}

void TKernelInstaller::SelectConfigSet(uint16_t id, int fromListA) {
  // SelectConfigMap takes no arguments, so the id and its list have to be stored first.
  gAppState.configSetId = id;
  gAppState.mappedSet.fromListA = fromListA ? 1 : 0;
  SelectConfigMap();
}

int TKernelInstaller::CompileFuseCode(TStreamable* fuseCode) {
  // A null pointer also casts to null and fails here.
  auto* code = dynamic_cast<TFuseCode*>(fuseCode);
  if (code == nullptr) {
    Fail("a fuse-code key holds no fuse code");
    return 0;
  }
  if (!code->Compile()) {
    Fail("fuse code refused: " + code->CompileError());
    return 0;
  }
  // Reached only after a successful compile; a refused code keeps its instructions.
  code->FreeInstructions();
  return 1;
}

int TKernelInstaller::AcceptPofTemplate(TStreamable* pofTemplate) {
  if (dynamic_cast<TPOFCoreCode*>(pofTemplate) == nullptr) {
    Fail("a POF-template key holds no POF template");
    return 0;
  }
  return 1;
}

void TKernelInstaller::Fail(const std::string& reason) {
  PrintMsg(kMsgError, "Device installation: %s", reason.c_str());
  if (!failed_) problem_ = reason;
  failed_ = true;
}
