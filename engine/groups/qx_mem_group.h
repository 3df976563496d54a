// TQXMemGroup: the algorithm group of the flash memories (group codes 1030 to 1039), and the
// base of the no-security, page-programming and address-table flash groups (1040 to 1048,
// flash_groups.h).
//
// Every device operation is a fixed sequence of named script functions run through the
// kernel; the data move between the buffer and routines that the device script uploaded into
// the programmer, in block streams of about a hundredth of the range (at most 8192 bytes):
// one transport primitive per block, while the routine reads, blank-checks, programs,
// verifies or compares the chip at its own pace. Erase, protection and unlock run one script
// function per sector of the normal or the configuration area, with the sector's start word
// in _BUF_Address. The group adds the address bookkeeping (the eight option numbers, the
// sector layouts), verify passes at several supply levels, the start of the device with its
// insertion and identification checks, and every report line.
//
// The flags of the group base carry the state of an operation: stopRequest (an error report
// ended it), userBreak (Cancel or Escape), deviceBlank (no-error: cleared by a blank check
// that finds a programmed cell) and forceFail (an over-current or a lost box at the end of the
// device step).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicedb/builtin_tables.h"
#include "engine/groups/dev_group.h"

class TQXMemDev;

// The option numbers of the flash families (addresses are word addresses; the AutoInc numbers
// are byte addresses and a step).
enum : int {
  kFlashStartAddress = 0,
  kFlashEndAddress = 1,
  kFlashStartErase = 2,
  kFlashEndErase = 3,
  kFlashBufferSize = 4,
  kFlashAutoIncStart = 5,
  kFlashAutoIncEnd = 6,
  kFlashAutoIncValue = 7,
  kFlashNumbers = 8,
};

// The flash families' option sheet: the memory family's 21 check boxes, four radio groups and
// the eight numbers (the group keeps its own copy of the numbers for the device's limits).
extern const TOptionGroup FLASH_OPTION_RADIOS[4];
extern const TNumberSetting FLASH_OPTION_NUMBERS[kFlashNumbers];

// The script's buffer variables the flash groups bound last (null when unbound). The group
// that bound them clears them when it releases its resources.
struct TFlashBindings {
  TKernelBuf* address = nullptr;
  TKernelBuf* dataIn = nullptr;
  TKernelBuf* dataOut = nullptr;
  TKernelBuf* mode = nullptr;
  TKernelBuf* chipSize = nullptr;
  TKernelBuf* bufAddress = nullptr;  // the address-table group's segment buffer address
  TKernelBuf* sysPage = nullptr;     // the address-table group's segment page size
  TFamSetting* page = nullptr;       // the page group's _VAR_Page
};
extern TFlashBindings gFlashBindings;

// An address in the flash groups' messages: lower-case hexadecimal without leading zeros.
std::string FlashHex(int64_t value);

// The name lists of the flash binders.
enum TFlashBinder { kBindFlash, kBindPage, kBindAddressTable };

class TQXMemGroup : public TProgramableDevGroup {
 public:
  TQXMemGroup(TSelectedDevice* device, TResourceFile* script)
      : TProgramableDevGroup(device, script) {}

  int Initialise() override;

  // ---- Slots of the base ----
  void ReleaseResources() override;
  int HasMemoryBuffer() override { return 1; }
  int LoadFile(int fromRecent, std::string& name) override;
  int SaveFile(std::string& name) override { return SaveFileDialog(name); }
  int LoadBufferFromProject(std::istream& project) override;
  int SaveBufferToProject(std::ostream& project) override;
  void EditBuffer() override;
  int BlankCheck() override;
  int Read() override;
  int Program() override;
  std::string GetAutoIncText() override;
  int Verify() override;
  int Compare() override;
  int Erase() override;
  int Secure() override;
  void OperationOptions() override;
  int StartDevice() override;
  void EndDevice() override;

  // ---- The flash family's own slots ----
  virtual int LoadFileDialog(std::string& name);
  virtual int SaveFileDialog(std::string& name);
  virtual int LoadRecentFile(int mode, std::string& name);
  // Orders start and end; total bytes of the range and the block size (a hundredth of the
  // range in whole words, at least one word, at most 8192 bytes).
  virtual void ComputeBlockSize(int32_t* total, int32_t* block, int32_t* start, int32_t* end,
                                int16_t wordBytes);
  virtual int CheckDeviceId();
  virtual int UnlockSectors();
  // Fills verifyLevels from the first on; answers how many there are.
  virtual int CollectVerifyLevels();
  virtual int RunBlankCheck(int32_t start, int32_t end);
  virtual int EraseSequence();
  virtual int SetProtection(int protect);
  virtual int VerifyLoop();
  virtual int ReadLoop();
  virtual int ReadConfiguration();
  virtual int BlankCheckLoop(int32_t start, int32_t end);
  // Streams words start..end for mode 2 (program), 4 (verify), 5 (compare) or 6 (pre-erase):
  // from the buffer, or every byte `fill` when fillOnly.
  virtual int ProgramLoop(int16_t mode, const char* caption, int fillOnly, uint8_t fill,
                          int32_t start, int32_t end);
  // One call of `function` per sector from the word in _BUF_Address to `last`.
  virtual int WalkNormalSectors(const char* name, TScriptFunction function, int32_t last);
  // One call of `function` per configuration bit (per protection sector).
  virtual int WalkConfigSectors(const char* name, TScriptFunction function);
  virtual void SetOperationVars(int16_t mode, int reset, int32_t address);
  virtual int BeginStep(const char* text, int16_t mode, int32_t address);
  virtual int EndStep();
  // The result of an operation, with its report line.
  virtual int ReportStepResult(const char* name, int ok);
  // Reads the failing word back and reports it (mode 5 waits for Next); 0 when the read fails.
  virtual int ReportMismatch(int16_t mode, int64_t byteAddress, int64_t wordAddress,
                             const uint8_t* expected);
  virtual int ReportErrorAddress(const char* name, int64_t wordAddress);

  // ---- Helpers the flash families share ----
  int16_t WordBytes() const { return static_cast<int16_t>(cellBytes); }
  int32_t Words() const { return static_cast<int32_t>(cellCount); }
  bool Halted() const { return stopRequest != 0 || userBreak != 0; }
  TQXMemDev* FlashDevice() const { return flashDevice; }
  // The word address a loop stands at (_BUF_Address).
  int32_t CurrentAddress() const;
  void SetCurrentAddress(int64_t word);
  // Runs a script function inside a block or sector step: word code under the step's own
  // deadline, a routine or built-in function under 10 s. An undefined function fails (4).
  uint32_t CallInStep(TScriptFunction f, int16_t stepSeconds);
  // One poll of the progress dialog; Cancel sets userBreak.
  void PollCancel();
  // The expected word at a byte address: from the buffer, or the fill byte.
  std::vector<uint8_t> ExpectedWord(int64_t byteAddress, int fillOnly, uint8_t fill) const;
  // Checks a word range against the device before a loop runs (a project may bring any
  // numbers); reports and answers false when it is outside.
  bool RangeInDevice(int32_t start, int32_t end);
  // RangeInDevice for a loop whose step has started the box's block routine: a refused range
  // closes the routine's stream.
  bool StreamRangeInDevice(int32_t start, int32_t end);

  // ---- Fields ----
  int32_t normalItem = 0;  // sector size in words, a sector-map id, or 0 or less: none
  int32_t configItem = 0;
  // Expanded sector tables (n, then the n + 1 byte boundaries, then 0); empty when the item is
  // a uniform size or names no usable map.
  std::vector<int32_t> normalTable;
  std::vector<int32_t> configTable;
  TKernelBuf* manCode = nullptr;
  TKernelBuf* devCode = nullptr;
  TKernelBuf* extCode = nullptr;
  TKernelBuf* systemBuf = nullptr;
  int32_t editStart = 0;  // the byte address the buffer editor opens at
  TQXMemDev* flashDevice = nullptr;

 protected:
  // The binder of the flash groups: the list of groups 1030 to 1040; the page groups add
  // _VAR_Page, the address-table groups their own list.
  int BindFlashNames(TFlashBinder kind);
  // The program step (unlock, program loop): the page group programs page by page.
  virtual int ProgramStep();
  // Whether the erase before programming first checks that _FUN_ERASE is defined.
  bool eraseNeedsFunction_ = true;
  // A sheet's range check beyond the base's: the page and address-table groups add theirs.
  virtual bool RangeAccepted();
  // The blocks of one run of words, whose bytes lie in the buffer from *bufferByte on and
  // whose words in the device from *deviceWord on (both advanced as the blocks go): read
  // into the buffer, blank-checked (a programmed word reported with both addresses when
  // `segmented`), or streamed for the mode; the last word's result is asked for after the
  // run's last block. 0 after a failed primitive or read-back; the stream is not closed.
  int ReadRun(int64_t* bufferByte, int32_t bytes, int32_t block);
  int BlankRun(int64_t* bufferByte, int64_t* deviceWord, int32_t bytes, int32_t block,
               bool segmented);
  int StreamRun(int16_t mode, int fillOnly, uint8_t fill, int64_t* bufferByte, int64_t* deviceWord,
                int32_t bytes, int32_t block);

  // The expanded table of an area item that names a sector map; empty for a uniform size, and
  // (reported) for a map the built-in list lacks.
  std::vector<int32_t> ExpandArea(int32_t item);
  // Whether an area can be walked: it has sectors, and a map it names exists.
  bool AreaUsable(const char* zeroText, int32_t item, const std::vector<int32_t>& table);
  // The word address of the next configuration sector (entry: the next table entry); -1 past
  // the table's last sector.
  int64_t NextConfigAddress(int* entry);

  TNumberSetting optionNumbers_[kFlashNumbers] = {};
  TOptionLayout optionLayout_{};
};
