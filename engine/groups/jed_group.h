// TJedLogGroup: the algorithm group of devices programmed from JEDEC fuse maps (group code
// 1019), and the base of the device-family groups (jed_family_groups.h) and of TXC95Group
// (1025).
//
// The device's fuses are kept one per byte in gMainBuffer (the linear fuse array, in JEDEC
// fuse-number order) and laid out as a fuse map by the device's fuse codes. One operation is a
// walk over the map: for every record in use the group puts the row and column into
// _BUF_PLine and _BUF_ILine, the record's type, value bits and presence bits into
// _BUF_FuseType, _BUF_DataOut and _BUF_DataMask, and runs _FUN_LOAD or _FUN_PROGRAM, whose
// answer comes back in _BUF_DataIn. The group's data file is a JEDEC file (with the test
// vectors and the security option), which is also its part of a project file.
//
// TXC95Group repeats programming and erasing: a program pass and a program-verify pass up to
// _VAR_RETRY times, an erase and a blank check up to _VAR_ERS_RTY times; the verdicts of those
// walks are kept in VerifyFlag and BlankFlag.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "engine/groups/logic_group.h"

class TLogDev;

// The configuration page of the JEDEC group: one check box.
extern const TOptionLayout JED_CONFIG_PAGE_LAYOUT;
// The configuration page of the XC95 group.
extern const TOptionLayout XC95_CONFIG_PAGE_LAYOUT;

class TJedLogGroup : public TLogicGroup {
 public:
  TJedLogGroup(TSelectedDevice* device, TResourceFile* script) : TLogicGroup(device, script) {}

  // The logic base, the status pane, the names (code 1019), the fuse buffer, the vectors, the
  // fuse map and the kernel wiring.
  int Initialise() override;

  // ---- Slots ----
  int HasMemoryBuffer() override { return 0; }
  void EditBuffer() override;
  int RunOperation(int16_t mode, const char* title) override;

  // The walk over one map in one mode. 1 when it ran to its end or stopped at a mismatch
  // (*verdict 0, reported); 0 when a script call failed or the user cancelled.
  int WalkFuseMap(int16_t mode, const char* title, TFuseBuffer* map, int* verdict);

  TLogDev* LogDevice() const { return logDevice; }
  TFuseMapBuffer* MainMap() const;
  int BlankBit() const { return blankByte & 1; }

  // The walk's variables by their script names.
  TKernelBuf*& bufPLine = walkNames.row;
  TKernelBuf*& bufILine = walkNames.column;
  TKernelBuf*& bufDataIn = walkNames.dataIn;
  TKernelBuf*& bufDataOut = walkNames.dataOut;
  TKernelBuf*& bufDataMask = walkNames.mask;
  TKernelBuf*& bufFuseType = walkNames.type;
  TLogDev* logDevice = nullptr;

 protected:
  // The names every JEDEC family binds: the walk variables, _BUF_Mode, _VAR_VCC and the
  // functions of the step frame, the walk, erase and security. Binders call it between
  // LoadDefineNames and BindingResult.
  void BindJedNames();
  // Kind-1 file objects over the group's maps, vectors and options.
  FileIO* NewFileIO(TFileOptions* options) override;
  FileIO* NewRecentFileIn(const char* name, TFileOptions* options) override;
  void ShowDataChecksum() override;
  // A map of up to 32 bitmap bytes (what the kernel's data variables hold); 0 reported.
  int CheckRecordWidth(const TFuseBuffer& map, const char* what);
};

class TXC95Group : public TJedLogGroup {
 public:
  TXC95Group(TSelectedDevice* device, TResourceFile* script) : TJedLogGroup(device, script) {}

  int Initialise() override;
  int Program() override;
  int Erase() override;
  // The step frame and the walk; a read prints the device's signature first. Every mode's
  // result is the pass's outcome and its verdict.
  int RunOperation(int16_t mode, const char* title) override;

  int VerifyFlag = 0;  // the last program-verify walk matched
  int BlankFlag = 1;   // the last blank-check walk found the device blank

  TKernelBuf* bufSignature = nullptr;
  int32_t* retryCount = nullptr;       // _VAR_RETRY
  int32_t* eraseRetryCount = nullptr;  // _VAR_ERS_RTY

 private:
  // One pass: the step frame and the walk, the verdict of modes 3 and 11 kept in their flag.
  // Answers whether the pass ran (1) or failed before or during its walk (0); the walk's
  // verdict in *verdict.
  int RunPass(int16_t mode, const char* title, bool printTitle, int* verdict);
  void PrintSignature();
};
