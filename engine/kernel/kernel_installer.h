// The kernel's side of device installation: what resolving a device record writes into the
// kernel tables through zx::DeviceInstaller (devicedb/device_installer.h).
//
// The kernel owns the settings table, the function blocks, the option area of its header and
// the option pages. Compiling byte code into word code, laying the device's pins into the
// socket, selecting the configuration set and compiling fuse codes are not done here: until
// the byte-code compiler and the device resources are installed (a subclass overrides those
// calls), each of them reports that it is not available and marks the installation failed.
#pragma once

#include <string>

#include "devicedb/device_installer.h"

class TKernelInstaller : public zx::DeviceInstaller {
 public:
  TResourceFile* ScriptFile() override;
  TKernelLimits Limits() const override;

  // Stores the setting at its slot; a slot outside the table is refused (installation failed).
  void InstallSetting(int slot, TFamSetting* setting) override;
  // A block of any type but 0 is stored as it stands (TKernel::InstallStoredBlock); byte code
  // (type 0) needs the compiler and is refused here.
  int CompileWaveCode(int slot, const uint8_t* code, uint16_t length, int32_t blockType) override;
  // Copies the area over the option area of the kernel header.
  void SetOptionArea(const TOptionArea& area) override;
  // Replaces the option pages by copies of the given ones, in order, up to the first null
  // entry (at most 20).
  void LoadOptionPages(const TOptionBlock* const (&pages)[kMaxOptionPages]) override;

  // Not available here: each reports so on the message log and fails the installation.
  void BuildSocketPinMap(const TPinDesc& pins) override;
  void SelectConfigSet(uint16_t id, int fromListA) override;
  int CompileFuseCode(TStreamable* fuseCode) override;

  // True once a call was refused; Problem() says which first.
  bool Failed() const { return failed_; }
  const std::string& Problem() const { return problem_; }

 protected:
  // Marks the installation failed with a reason (the first one is kept) and logs it.
  void Fail(const std::string& reason);
  // A call this installer does not serve.
  void NotAvailable(const char* what);

 private:
  bool failed_ = false;
  std::string problem_;
};
