// The kernel's side of device installation: what resolving a device record writes into the
// kernel tables through zx::DeviceInstaller (devicedb/device_installer.h).
//
// Settings, the option area and the option pages go into the tables as they are; routines go
// through the byte-code compiler (wave_compiler.h); the pin description becomes the socket pin
// map and the configuration-set id the configuration map (device_resources.h).
//
// A routine the compiler refuses is reported by the compiler and left out (its block stays
// empty, calling it is a missing function); the installation goes on. Anything else that
// cannot be installed marks the installation failed.
#pragma once

#include <string>

#include "devicedb/device_installer.h"

class TKernelInstaller : public zx::DeviceInstaller {
 public:
  TResourceFile* ScriptFile() override;
  TKernelLimits Limits() const override;

  // Lays the pins into the socket; a description the kernel cannot take fails the
  // installation.
  void BuildSocketPinMap(const TPinDesc& pins) override;
  // Stores the setting at its slot; a slot outside the table fails the installation.
  void InstallSetting(int slot, TFamSetting* setting) override;
  // Installs the routine (CompileWaveCode). A block outside the table fails the installation
  // (0); a refused routine answers 1 and is counted in RefusedRoutines().
  int CompileWaveCode(int slot, const uint8_t* code, uint16_t length, int32_t blockType) override;
  // Copies the area over the option area of the kernel header.
  void SetOptionArea(const TOptionArea& area) override;
  // Replaces the option pages by copies of the given ones (LoadOptionPages).
  void LoadOptionPages(const TOptionBlock* const (&pages)[kMaxOptionPages]) override;
  // Stores the id and its list in gAppState and selects the configuration map
  // (SelectConfigMap); a set that does not exist is reported there and leaves the device
  // without a configuration map.
  void SelectConfigSet(uint16_t id, int fromListA) override;
  // Compiles a fuse code (TFuseCode::Compile) and frees its instructions; an object that is
  // no fuse code, or a code that does not compile, fails the installation.
  int CompileFuseCode(TStreamable* fuseCode) override;
  // Takes a POF template only when the object is one; anything else stored under the 'A' key
  // fails the installation.
  int AcceptPofTemplate(TStreamable* pofTemplate) override;

  // True once a call was refused; Problem() says which first.
  bool Failed() const { return failed_; }
  const std::string& Problem() const { return problem_; }
  // Routines the compiler refused.
  int RefusedRoutines() const { return refused_; }

 protected:
  // Marks the installation failed with a reason (the first one is kept) and logs it.
  void Fail(const std::string& reason);

 private:
  bool failed_ = false;
  std::string problem_;
  int refused_ = 0;
};
