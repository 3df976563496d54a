// TMemGroup: the algorithm group of memory devices whose script handles one cell at a time
// (group code 1000), and the base of the EPROM, special-memory and microcontroller families.
//
// For each cell the group puts the cell's address (and, to program, its data) into the
// script's buffer variables and runs a named script function: _FUN_LOAD reads a cell,
// _FUN_PROGRAM programs one. On top of the group base it supplies the device set-up (buffer
// size, option numbers, file options, checksum range, status pane), the chunked per-cell loop
// with progress, Cancel and the error and stop-address lines, the Program sequence (blank
// check, erase, program, verify at supply levels, protection, auto-increment serial number),
// Read, Verify, Compare, Erase and Secure, the insertion and identification checks of
// StartDevice, file load and save, the buffer part of project files and the buffer editor.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "devicedb/builtin_tables.h"
#include "engine/groups/dev_group.h"
#include "services/shell.h"

class TMemDev;

// Operation-option flags of the memory families (the option block's flag word).
enum : uint32_t {
  MEMOPT_INSERTION_TEST = 0x1,
  MEMOPT_DEVICE_ID_CHECK = 0x2,
  MEMOPT_BLANK_CHECK = 0x4,
  MEMOPT_PROGRAM = 0x8,
  MEMOPT_VERIFY = 0x10,
  MEMOPT_PROTECT = 0x20,
  MEMOPT_AUTO_INCREMENT = 0x40,
  MEMOPT_OMIT_ERR_DATA = 0x80,
  MEMOPT_OMIT_ERR_ADDR = 0x100,
  MEMOPT_DEC_ERR_ADDR = 0x200,
  MEMOPT_OMIT_PROG_ERR_DATA = 0x400,
  MEMOPT_OMIT_PROG_VERIFY = 0x800,
  MEMOPT_AUTO_ERASE = 0x1000,
  MEMOPT_PROG_ENCRYPT_TABLE = 0x2000,
  MEMOPT_DECRYPT_WHILE_READ = 0x4000,
  MEMOPT_OMIT_MEMPROT_MSG = 0x8000,
  MEMOPT_EDIT_CHIP_SIZE_ONLY = 0x10000,
  MEMOPT_SKIP_CALI_DATA = 0x20000,
  MEMOPT_FORCE_ERASE = 0x40000,
  MEMOPT_ID_CHECK_BEFORE_ERASE = 0x80000,
  MEMOPT_UNPROTECT_BEFORE_ERASE = 0x100000,
};

// The option numbers of the memory families.
enum : int {
  kOptStartAddress = 0,
  kOptEndAddress = 1,
  kOptBufferSize = 2,
  kOptAutoIncStart = 3,
  kOptAutoIncEnd = 4,
  kOptAutoIncValue = 5,
};

// The radio values of the memory families.
enum : int {
  kRadioVerifyFactors = 0,  // 0 twice at +/- 5 %, 1 twice at +/- 10 %, 2 once
  kRadioAutoIncFormat = 1,
  kRadioVerifyLevels = 2,  // 0 at every bound level, 1 once at the nominal level
};

// The memory families' "Device Operation Option" layout (the number limits are the group's
// own copy) and configuration page 0 layout.
extern const char* const MEMORY_OPTION_LABELS[21];
extern const TOptionGroup MEMORY_OPTION_RADIOS[3];
extern const TNumberSetting MEMORY_OPTION_NUMBERS[6];
extern const TOptionLayout MEMORY_CONFIG_PAGE_LAYOUT;

// Writes n bytes as 2n upper-case hexadecimal digits, the last byte first (the cell as a
// little-endian number: 34 12 gives "1234"); at most a kernel buffer's bytes.
std::string FormatHexBytes(const uint8_t* bytes, int n);

// How a family's Program differs from the memory group's sequence (serial number, blank check
// and its question, erase, program, verify at supply levels, protection, the closing lines).
struct TProgramPlan {
  // The erase before programming: only when the script defines _FUN_ERASE; the progress
  // dialog closed first; the level of its "Erasing..." line.
  bool eraseNeedsFunction = true;
  bool eraseClosesDialog = true;
  int eraseLevel = kMsgResult;
  // The program step (default: one pass in mode 2, "Programming..."); a step right after it
  // whether or not programming was selected, and one after the verify step (none by default).
  std::function<int()> program;
  std::function<int()> afterProgram;
  std::function<int()> afterVerify;
  // The protection step: announced with "Writing configured protection option ..." at
  // protectLevel, silent with "Memory Protected." after it (unless omitted), or none.
  enum Protection { kAnnounced, kSilent, kNoProtection } protect = kAnnounced;
  int protectLevel = kMsgInfo;
};

// How a family's per-cell loop differs from the memory group's.
struct TCellLoopStyle {
  bool programVerifyActs = true;       // mode 3 programs each cell as mode 2 does
  bool loadBeforeCompareCopy = false;  // compare runs _FUN_LOAD before it sets _BUF_DataOut
  bool trimBlankPattern = true;        // the blank pattern keeps only the cell's bits
  bool blankDataLines = true;          // a blank-check failure prints the data lines
  bool advanceWholeChunk = false;      // the progress moves a whole chunk, the last one too
  bool stopLinesAlways = false;        // the stop lines whatever the omit/decrement options
};

class TMemGroup : public TProgramableDevGroup {
 public:
  TMemGroup(TSelectedDevice* device, TResourceFile* script)
      : TProgramableDevGroup(device, script) {}

  int Initialise() override;

  // ---- Slots of the base that the memory families override ----
  int HasMemoryBuffer() override { return 1; }
  int LoadFile(int fromRecent, std::string& name) override;
  int SaveFile(std::string& name) override { return SaveFileDialog(name); }
  int LoadBufferFromProject(std::istream& project) override;
  int SaveBufferToProject(std::ostream& project) override;
  void EditBuffer() override;
  void EditAuxBuffer() override {}
  int Read() override;
  int Program() override;
  std::string GetAutoIncText() override;
  int Verify() override;
  int Compare() override;
  int Erase() override;
  int Secure() override;
  void OperationOptions() override;
  void Configuration() override;
  int StartDevice() override;
  int RunOperation(int16_t mode, const char* title) override;
  void EndDevice() override;

  // ---- The memory families' own slots ----
  virtual int SaveFileDialog(std::string& name);
  virtual int LoadFileDialog(std::string& name);
  virtual int LoadRecentFile(int mode, std::string& name);
  // Verifies at each chosen supply level; stops at the first failure.
  virtual int VerifyAtVoltages();
  // Resets the buffer variables, _BUF_Address := Start Address, _BUF_Mode := mode (compare is
  // written as read).
  virtual void SetStartAndMode(int16_t mode);
  // The per-cell loop over buffer cells start..end (either order) of `widthBits`-bit cells.
  virtual int RunChunkedLoop(int16_t mode, const char* title, TBuffer* buffer, int start, int end,
                             int widthBits);
  virtual int EraseCore();
  virtual int ProtectCore();
  virtual int CheckDeviceId();
  // Total bytes and chunk size of a range; orders start and end.
  virtual void ComputeChunkSize(int* total, int* chunk, int* start, int* end, int16_t cellBytes);

  // The Program sequence with a family's differences.
  int RunProgramSequence(const TProgramPlan& plan);
  // Program's blank check (when chosen): 1 to go on; on data found the question "Device is not
  // blank, do you still want to program ?" unless Auto Erase is set; 0 to stop.
  int BlankCheckBeforeProgram();
  // Whether Program erases before programming: programming chosen, _FUN_ERASE defined (when
  // `needsFunction`), and data found or Auto Erase chosen without a blank check.
  bool EraseBeforeProgram(bool needsFunction) const;
  // The stop lines of a failed pass: the device address and, with `withBuffer`, the buffer
  // address.
  static void PrintStopLines(uint32_t address, uint64_t bufferAddress, bool withBuffer);

  // Read's step between the read pass and the end of the device step (a family that decodes
  // what it read); answers the command's result. The memory group keeps the pass's result.
  virtual int AfterRead(int result) { return result; }

  // The error lines of a failed cell.
  void ReportError(int16_t mode, const uint8_t* expected, const uint8_t* device, int bytes);
  // SetStartAndMode, then StartDevice unless the device is started; 1 or StartDevice's result.
  int PrepareStep(int16_t mode);

  // ---- What the families share ----
  // After a failed loop: "User break !" when the user cancelled, then (unless the omit option
  // says otherwise) the stop-address lines of the cell `address` (one less with the
  // decrement option, never below 0) with `bytes` bytes per cell; `always` prints the lines of
  // the cell itself whatever the options say.
  void ReportLoopEnd(bool failed, uint32_t address, int bytes, bool always = false);
  // One poll of the progress dialog; a Cancel sets userBreak and answers true.
  bool CancelRequested();
  // Shows the buffer's checksum over the checksum range in the status pane and repaints.
  void ShowChecksum();

  // ---- Accessors ----
  TMemDev* MemDevice() const { return memDevice; }
  int CellBytesOf(int widthBits) const { return (widthBits + 7) / 8; }

  // Bound names (the families' binders set them).
  TKernelBuf* bufAddress = nullptr;
  TKernelBuf* bufDataIn = nullptr;
  TKernelBuf* bufDataOut = nullptr;
  TKernelBuf* bufMode = nullptr;
  TKernelBuf* manCode = nullptr;  // _BUF_ManCode (EPROM families)
  TKernelBuf* devCode = nullptr;  // _BUF_DevCode
  int32_t* vccValue = nullptr;    // the value of _VAR_VCC
  int totalBytes = 0;
  TMemDev* memDevice = nullptr;

 protected:
  // The binder of group code 1000.
  int BindNames();
  // The names of the families' binders: _BUF_ManCode and _BUF_DevCode with `idCodes`,
  // _BUF_Address, _BUF_DataIn and _BUF_DataOut (with `data`), _BUF_Mode, _VAR_VCC, _VAR_VPP
  // when present with `vpp`, the named verify-level settings when present (each into its
  // place, in order) and the functions; vccValue := the bound _VAR_VCC. The caller loads the
  // defined names before and answers BindingResult() after.
  void BindCellNames(bool idCodes, bool vpp, std::initializer_list<const char*> levels,
                     std::span<const TScriptFunction> functions, bool data = true);
  // The binder shared by the families that bind the memory group's names (1000 and 1010);
  // `thirdLevel` binds _VAR_VerifyVCC2 too.
  int BindMemoryNames(bool thirdLevel);
  // Reads a cell's bytes into the script's DataOut and DataIn.
  static void CopyCell(TKernelBuf* to, const uint8_t* from, int bytes);
  static bool SameCell(const TKernelBuf* a, const TKernelBuf* b, int bytes);

  // The per-cell loop's differences of the family (none for the memory group).
  TCellLoopStyle loopStyle;

  // The group's copy of the memory option layout (its number limits are written per device).
  TNumberSetting optionNumbers_[6] = {};
  TOptionLayout optionLayout_{};
};
