#include "engine/kernel/kernel_installer.h"

#include "engine/kernel/kernel.h"
#include "services/shell.h"

TResourceFile* TKernelInstaller::ScriptFile() {
  return gKernelState.scriptFile;
}

TKernelLimits TKernelInstaller::Limits() const {
  TKernelLimits limits;
  limits.settingCount = gKernelState.SettingCount();
  limits.bufVarCount = gKernelState.BufVarCount();
  limits.pinListCount = gKernelState.PinListCount();
  limits.pinVarCount = gKernelState.PinVarCount();
  limits.blockCount = gKernelState.BlockCount();
  return limits;
}

void TKernelInstaller::InstallSetting(int slot, TFamSetting* setting) {
  if (slot < 0 || slot >= gKernelState.SettingCount()) {
    Fail("setting slot " + std::to_string(slot) + " outside the kernel's settings table");
    return;
  }
  gKernelState.settings[slot] = setting;
}

int TKernelInstaller::CompileWaveCode(int slot, const uint8_t* code, uint16_t length,
                                      int32_t blockType) {
  if (blockType == static_cast<int32_t>(kBlockWordCode)) {
    NotAvailable("Compiling device routines");
    return 0;
  }
  if (slot < 0 || slot >= gKernelState.BlockCount() ||
      !TKernel::InstallStoredBlock(static_cast<int16_t>(slot), static_cast<TBlockType>(blockType),
                                   code, length)) {
    Fail("function slot " + std::to_string(slot) + " outside the kernel's block table");
    return 0;
  }
  return 1;
}

void TKernelInstaller::SetOptionArea(const TOptionArea& area) {
  if (gKernelState.header == nullptr) {
    Fail("no kernel header for the option area");
    return;
  }
  gKernelState.header->optionArea = area;
}

void TKernelInstaller::LoadOptionPages(const TOptionBlock* const (&pages)[kMaxOptionPages]) {
  FreeOptionPages();
  for (int i = 0; i < kMaxOptionPages && pages[i] != nullptr; ++i)
    gOptionPages[i] = new TOptionBlock(*pages[i]);
}

void TKernelInstaller::BuildSocketPinMap(const TPinDesc&) {
  NotAvailable("The socket pin map");
}

void TKernelInstaller::SelectConfigSet(uint16_t, int) {
  NotAvailable("Selecting a configuration set");
}

int TKernelInstaller::CompileFuseCode(TStreamable*) {
  NotAvailable("Compiling fuse codes");
  return 0;
}

void TKernelInstaller::Fail(const std::string& reason) {
  PrintMsg(kMsgError, "Device installation: %s", reason.c_str());
  if (!failed_) problem_ = reason;
  failed_ = true;
}

void TKernelInstaller::NotAvailable(const char* what) {
  Fail(std::string(what) + " is not available");
}
