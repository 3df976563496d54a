// What resolving a device record installs into, and through which calls.
//
// A device record (TDev and its subclasses) fetches its pin code, family code, routines,
// unconnected-pin map and extras from the group script file and installs them into the
// kernel of the current group. The kernel, the byte-code compiler and the fuse-code
// compiler live above this library, so the record reaches them through this interface; the
// kernel implements it, tests implement it with a recording fake.
//
// Order of the calls for one device (each call only after the checks named here passed):
//   ScriptFile, Limits        at any time
//   BuildSocketPinMap         once, with a description checked against Limits
//   InstallSetting            every setting of the family code, in order
//   CompileWaveCode           every routine binding, in order (after the pin map and the
//                             settings: compiling resolves pin variables and settings)
//   SetOptionArea             when the family code has one
//   LoadOptionPages           when the family code has option pages
//   SelectConfigSet           when the family code names a configuration set
//   CompileFuseCode           logic devices: each fuse code, then the E-field, then the
//                             U-field code
//   AcceptPofTemplate         POF devices: the POF template, before their fuse code
// A failed check or a missing object stops the resolution: the record's Resolve answers 0
// and the device must not be used.
#pragma once

#include <cstdint>

#include "devicedb/fam_setting.h"
#include "devicedb/kernel_limits.h"
#include "devicedb/option_block.h"
#include "devicedb/pin_desc.h"

class TResourceFile;
class TStreamable;

namespace zx {

class DeviceInstaller {
 public:
  virtual ~DeviceInstaller() = default;

  // The open group script file the records fetch from (not owned); null when none is open.
  virtual TResourceFile* ScriptFile() = 0;
  // The kernel table sizes of the current kernel header.
  virtual TKernelLimits Limits() const = 0;

  // Fills the kernel's pin lists and pin variables for the device centred in the socket:
  // each group writes the pin list of its index (count, then one socket code per pin); when
  // there is a group of index 1, pin list 0 receives TPinDesc::GroundComplement(); each
  // assignment sets its pin variable to the socket code of its pin. The description has
  // passed CheckPinDescForKernel.
  virtual void BuildSocketPinMap(const TPinDesc& pins) = 0;
  // Stores a resolved setting at its slot (0 <= slot < settingCount) of the settings table.
  // The family code keeps owning the setting and outlives the kernel tables.
  virtual void InstallSetting(int slot, TFamSetting* setting) = 0;
  // Installs one routine into function block `slot` (0 <= slot < blockCount) with its type
  // and length: type 0 is byte code to compile, any other type is stored as it stands. The
  // code stays owned by the caller. 1 when the routine was handled: installed, or refused by
  // the compiler, which reports it and leaves the block empty; 0 when the routine cannot be
  // installed at all.
  virtual int CompileWaveCode(int slot, const uint8_t* code, uint16_t length,
                              int32_t blockType) = 0;
  // Copies the 212-byte option area over the kernel header's option area.
  virtual void SetOptionArea(const TOptionArea& area) = 0;
  // Copies the option pages into the kernel's option pages, page i at index i, stopping at
  // the first null entry (or after all kMaxOptionPages).
  virtual void LoadOptionPages(const TOptionBlock* const (&pages)[kMaxOptionPages]) = 0;
  // Stores the configuration-set id (nonzero) and its list (1 for list A, ids 1 to 9999; 0
  // for list B) in the application state and selects the set (SelectConfigMap). A set that
  // does not exist is the kernel's to report; resolution goes on.
  virtual void SelectConfigSet(uint16_t id, int fromListA) = 0;
  // Compiles a fuse code fetched from the script file ('F' object; the record keeps owning
  // it) and frees its instruction bytes. 1 on success; 0 when it is not a fuse code or does
  // not compile.
  virtual int CompileFuseCode(TStreamable* fuseCode) = 0;
  // Checks a POF template fetched from the script file ('A' object; the record keeps owning
  // it). 1 when it is usable.
  virtual int AcceptPofTemplate(TStreamable* pofTemplate) { return pofTemplate != nullptr; }
};

}  // namespace zx
