// TProgramableDevGroup: the algorithm group of the selected device, the one object through
// which every device command is carried out. The group factory (dev_group_factory.h) creates
// and destroys it; gCurrentGroup points at it.
//
// A device command from the shell always runs: BeginOperation; when that answers nonzero, the
// command's slot (Program, Read, ...); then FinishOperation with the slot's result. Inside a
// slot every device step is bracketed by StartDevice and EndDevice.
//
// A group is built in two steps: the constructor only keeps the selected-device record and
// takes the opened group script file; Initialise then reads the kernel and the names, resolves
// the device record into the kernel, binds the script names and sets up the buffers, and
// answers whether the group can serve the device. A group whose Initialise failed is only
// released and deleted: a damaged script file or a missing required name leaves no half-built
// group behind. Each class's Initialise runs its parent's first; the name binder of a class
// runs only when the class serves the selected device's group code itself (a parent's binder
// stays idle under a subclass).
//
// The operations the families vary are virtual, in the order of the group interface (the
// slot numbers in the comments). Everything the families share (progress, Cancel, the error
// and stop-address lines, verify at supply levels, counting) lives here or in TMemGroup, so a
// family supplies only its own steps.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>

#include "buffers/buffer.h"
#include "devicedb/option_block.h"
#include "devicedb/option_layout.h"
#include "devicedb/pin_desc.h"
#include "devicedb/selected_device.h"
#include "engine/kernel/kernel_state.h"
#include "streams/object.h"

class FileIO;
class TDev;
class TDNCol;
class TKernel;
class TResourceFile;
class TVarName;
struct TConfigLayout;
struct TConfigMap;
struct TFileOptions;
namespace zx {
class MassProductionView;
}

// The operation code the device script sees in _BUF_Mode (and the kernel's current operation).
enum TOperationMode : int16_t {
  kModeRead = 1,
  kModeProgram = 2,
  kModeProgramVerify = 3,
  kModeVerify = 4,
  kModeCompare = 5,
  kModePreErase = 6,
  kModeErase = 7,
  kModeSecure = 8,
  kModeEncryption = 9,
  kModePostProgram = 10,
  kModeBlankCheck = 11,
  kModeReadConfig = 12,
  kModeProtect = 13,
  kModeUnprotect = 14,
  kModeUnlock = 15,
};

// The outcome of an insertion check.
enum TInsertionStatus : int {
  kInsertNone = 0,  // no device
  kInsertEmptyAdapter = 1,
  kInsertPoorContact = 2,
  kInsertMisplaced = 3,  // misplaced, unmatched or unreadable
  kInsertInPlace = 4,
};

// The block of cells an EPROM group streams to the programmer or reads back.
struct TPendingBlock {
  uint32_t stopped = 0;    // the programmer stopped before the end of the block
  uint32_t pending = 0;    // the block has not been sent yet
  uint32_t lastChunk = 0;  // the block belongs to the last chunk of the range
  uint16_t unitSize = 0;   // bytes per cell
  int16_t count = 0;       // cells; after streaming, the count the programmer reported
  uint8_t* data = nullptr;
};

// ---- Engine state kept in globals -----------------------------------------------------------

// The script functions whose kernel index the groups cache, in this order.
enum TScriptFunction : int {
  kFunPowerOn,
  kFunPowerOff,
  kFunDevInit,
  kFunDevReset,
  kFunLoad,
  kFunProgram,
  kFunProg,
  kFunRead,
  kFunReadCfg,
  kFunBlkChk,
  kFunVerify,
  kFunErase,
  kFunProtect,
  kFunUnprotect,
  kFunUnlock,
  kFunSecu,
  kFunPostProg,
  kFunGetId,
  kFunDnldRead,
  kFunDnldBlkChk,
  kFunDnldProg,
  kFunDnldVerify,
  kFunDnldPreErase,
  kFunXC3030Data,
  kFunFileToCfg,
  kFunPostOption,
  kFunPreConfig,
  kFunPostConfig,
  kFunPostLoadProject,
  kFunPostEditBuf,
  kFunPreUnprotect,
  kFunOperation,  // set per operation by the address-table flash group
  kScriptFunctionCount
};
// The script name of each cached function ("_FUN_POWERON", ...); "" for kFunOperation.
extern const char* const SCRIPT_FUNCTION_NAMES[kScriptFunctionCount];

// The script-function index cache: the kernel block index of each function, -1 where the
// script does not define it.
extern int16_t gFunctionIndex[kScriptFunctionCount];

// The verify-level references: the values of the script settings that hold verify supply
// levels (_VAR_VerifyVCC0, _VAR_VerifyVCC1 or _VAR_VDDmin/_VAR_VDDmax, _VAR_VerifyVCC2, a
// fourth level), and the logic families' margin-verify setting; null when unbound.
inline constexpr int kVerifyLevelRefs = 4;
extern int32_t* gVerifyLevelRef[kVerifyLevelRefs];
extern int32_t* gMarginVerifyRef;

// The mass-production state shared with the shell's dialog.
extern int gMassProductionResult;   // result of the previous device (nonzero passed)
extern uint32_t gMassResultColour;  // 0x00RRGGBB of the socket picture
inline constexpr uint32_t kMassColourPass = 0x00FF00;
inline constexpr uint32_t kMassColourFail = 0xFF4040;

// The count of devices programmed since the program started (0..9999999).
extern uint32_t gSessionCounter;
// +1, wrapping to 0 above 9999999.
void IncSessionCounter();

// The contacts of the last insertion check and the masks of the checked device, for the
// socket picture of the mass-production dialog.
extern RowWords gSocketContacts;
extern RowWords gSocketDeviceMask;
extern RowWords gSocketFreeMask;
extern RowWords gSocketGroundMask;
extern RowWords gSocketSupplyMask;

// Every script-function index to -1 and every verify-level reference to null.
void ResetFunctionIndexCache();
// True when the index is not negative and the kernel holds a block for it.
bool IsFunctionDefined(int16_t index);
// Runs a cached function with a limit of `seconds` (TKernel::CallFunction); an undefined one
// is a missing function (gLinkError 4, result 0).
uint32_t CallScriptFunction(TScriptFunction f, int16_t seconds = 10);
// Runs it only when defined; 1 when it is not.
uint32_t CallIfDefined(TScriptFunction f, int16_t seconds = 10);

// Puts the whole engine back to its start state: the current group destroyed, the main buffer
// freed, the kernel tables, function-index cache, verify-level references, built-in routine
// table, pin-driver image choice, capability word, link state, progress dialog and
// mass-production state reset (tests; a device change starts from the same state).
void ResetEngineState();

// ---- The group --------------------------------------------------------------------------------

class TProgramableDevGroup : public TObject {
 public:
  // Keeps the record's address (not a copy) and takes ownership of the script file. Does
  // nothing that can fail.
  TProgramableDevGroup(TSelectedDevice* device, TResourceFile* script);
  // Slot 0: deletes gMainBuffer (the next group makes a fresh one); releases what
  // ReleaseResources has not.
  ~TProgramableDevGroup() override;
  TProgramableDevGroup(const TProgramableDevGroup&) = delete;
  TProgramableDevGroup& operator=(const TProgramableDevGroup&) = delete;

  // The second construction step. The base: creates gMainBuffer when none exists, reads
  // "Kernel" and "VarName", resolves the device record 'D' into the kernel, takes the option
  // area, option pages and configuration map, flushes the log and prints the device's name.
  // 1 when the group serves the device; 0 after the reason was reported.
  virtual int Initialise();

  // ---- Slots --------------------------------------------------------------------------------
  // 1: frees the built-in routine table, the script file, the names and the kernel (which
  // releases the device record) and the file options.
  virtual void ReleaseResources();
  // 2: 1 for the families with a memory buffer.
  virtual int HasMemoryBuffer() { return 0; }
  // 3, 4.
  virtual TBuffer* GetBuffer() { return gMainBuffer; }
  virtual uint32_t GetBufferSize();
  // 5: the pending block's verdict on the cell with countdown index `index` (see TPendingBlock):
  // streams the block first when it is pending.
  virtual int StreamPendingBlock(int* cellOk, int16_t index);
  // 6: reads the pending block back into dest.
  virtual int ReadPendingBlock(uint8_t* dest);
  // The pending block's bytes into dest with acknowledged reads (ReadBlockAck) or plain ones
  // (ReadBlock); clears the pending mark.
  int ReadPendingBlockWith(uint8_t* dest, bool acknowledged);
  // 7: fromRecent 0 runs the load dialog and writes the chosen name into `name`; otherwise the
  // recent-file entry `name` is loaded. 8: the save dialog; the saved name into `name`.
  virtual int LoadFile(int /*fromRecent*/, std::string& /*name*/) { return 1; }
  virtual int SaveFile(std::string& /*name*/) { return 1; }
  // 9: runs _FUN_PostLoadProject when defined.
  virtual void PostLoadProject();
  // 10, 11: the group's buffers in a project file, at the stream's position. 1 on success.
  virtual int LoadBufferFromProject(std::istream& /*project*/) { return 1; }
  virtual int SaveBufferToProject(std::ostream& /*project*/) { return 1; }
  // 12, 13.
  virtual void GetChecksumRange(TChecksumRange* out) { *out = checksumRange; }
  virtual void SetChecksumRange(const TChecksumRange& range) { checksumRange = range; }
  // The checksum of the group's data into the status pane's checksum field (nothing else of
  // the pane): TBuffer::SumSelection of gMainBuffer; the logic families show their own.
  virtual void ShowDataChecksum();
  // 14, 15, 17, 18, 19: the editors.
  virtual void EditBuffer() {}
  virtual void EditVectors() {}
  virtual void EditEFieldFuses() {}
  virtual void EditUserCodeFuses() {}
  virtual void EditAuxBuffer() {}
  // True when the family has a test-vector editor (the shell offers it only then).
  virtual bool HasVectorEditor() const { return false; }
  // 20 to 28: the device commands.
  virtual int BlankCheck();
  virtual int Read() { return 1; }
  virtual int Program() { return 1; }
  // 23: the auto-increment text ("" when there is none).
  virtual std::string GetAutoIncText() { return std::string(); }
  virtual int Verify();
  virtual int Compare() { return 1; }
  virtual int Erase() { return 1; }
  virtual int Secure() { return 1; }
  virtual int FunctionTest() { return 1; }
  // 29, 30, 31: the sheets. OperationOptions runs the script's _FUN_PostOption after its
  // sheet, however it was closed; Configuration runs _FUN_PreConfig before its sheet and
  // _FUN_PostConfig after OK only.
  virtual void OperationOptions();
  virtual void Configuration();
  virtual int Parameters();
  // 32: the socket contact test. The message of the outcome goes to `text`, the
  // TInsertionStatus to `status` (when given). 1 when the device is in place.
  virtual int CheckInsertion(std::string* text, int* status, int emptyAdapterTest);
  // 33: powers the device and prepares the programmer (see the families for their checks).
  virtual int StartDevice();
  // 34: one operation mode over the device with the given progress title.
  virtual int RunOperation(int16_t /*mode*/, const char* /*title*/) { return 1; }
  // 36: ends a device step: idle command (unless the link timed out), progress dialog closed.
  virtual void EndDevice();
  // Ends the device step after a command's passes: a power-off that fails or an over-current
  // at the last reset (forceFail, set by the family's EndDevice) fail a command whose passes
  // went through. The command's result; the success line is shown only for a command that
  // passed.
  int EndCommand(int result, const char* success);

  // ---- The command bracket ------------------------------------------------------------------
  // The gate before every device command; 0 refuses it (the shell then runs neither the slot
  // nor FinishOperation).
  int BeginOperation();
  // The accounting after every device command. skipAccounting: 0 from the menu commands, the
  // mass-production stop flag from mass production.
  void FinishOperation(int result, int skipAccounting);

  // ---- Mass production ------------------------------------------------------------------------
  // The whole mass-production mode; 1 when it ran, 0 when the operator declined it.
  int RunMassProduction();
  // Waits for the socket to be emptied, then for a new device, and programs it: the Program
  // result (1 pass, 0 fail or stop).
  int WaitForNextDevice(zx::MassProductionView& view);

  // ---- Project files ----------------------------------------------------------------------
  // Accepts the option snapshot of a project only when it fits the device's layout; then
  // copies it and answers 1, otherwise changes nothing and answers 0.
  int RestoreOptionSnapshot(const TConfigMap* map, const TOptionBlock* options,
                            const TOptionBlock* const* pages, const TFileOptions* fileOptions);
  // The four live records a project stores (the map and pages may be null).
  void GetOptionSnapshot(TConfigMap** map, TOptionBlock** options, TOptionBlock*** pages,
                         TFileOptions** fileOptions);

  // ---- What the shell reads ------------------------------------------------------------------
  // The device's capability word (DEVCAP of the option area): which Device-menu commands the
  // device supports.
  uint32_t DeviceCaps() const;
  // The operation-option block (the user's sheet, project files and the group share it).
  TOptionBlock* Options() const { return options; }
  // Its flag word, one flag, number i and radio group i.
  uint32_t OptionFlags() const { return options != nullptr ? options->optionFlags : 0; }
  bool Option(uint32_t flag) const { return (OptionFlags() & flag) != 0; }
  int32_t& Number(int i) { return options->numbers[i]; }
  uint16_t Radio(int i) const { return options != nullptr ? options->radioValues[i] : 0; }
  // The VCC and VPP levels of the device in hundredths of a volt (null when unbound): the
  // status pane asks for them instead of keeping pointers into a group's settings.
  virtual const int32_t* VccValue() const { return vccSetting; }
  virtual const int32_t* VppValue() const { return vppSetting; }
  TDev* DeviceRecord() const { return deviceRecord; }
  TVarName* VarNames() const { return varNames; }
  TKernel* Kernel() const { return kernel; }
  TFileOptions* FileOptions() const { return fileOptions.get(); }
  int16_t GroupCode() const { return selectedDevice ? selectedDevice->groupCode : 0; }

  // ---- Fields ----------------------------------------------------------------------------------
  TPendingBlock pendingBlock;
  TResourceFile* scriptFile;        // owned
  TKernel* kernel = nullptr;        // owned
  TVarName* varNames = nullptr;     // owned
  TSelectedDevice* selectedDevice;  // the factory's record; not owned
  TDev* deviceRecord = nullptr;     // held by the kernel
  const TOptionLayout* optionLayout = nullptr;
  const TOptionLayout* pageLayouts[kMaxOptionPages] = {};
  TConfigLayout* configLayout = nullptr;  // the kernel's
  TConfigMap* configMap = nullptr;        // the kernel's
  TOptionBlock* options = nullptr;        // the kernel header's operation options
  int forceFail = 0;
  int userBreak = 0;
  int stopRequest = 0;
  int started = 0;
  int checksPassed = 0;
  int deviceBlank = 1;  // no blank check has found data yet (every command starts so)
  int editorState = 0;
  FileIO* fileIO = nullptr;
  std::unique_ptr<TFileOptions> fileOptions;
  uint8_t blankByte = 0;
  uint16_t cellBytes = 0;
  uint32_t cellCount = 0;
  int32_t verifyLevels[4] = {};
  TChecksumRange checksumRange;
  int massProductionStop = 0;
  int capacitorAdapter = 0;
  // The debounce counts of WaitForNextDevice: good readings needed (K), empty readings needed
  // for a removal (N1), bad readings before the alarm (N2), empty readings that re-arm it (N3).
  // Set up by RunMassProduction (or the first wait).
  struct MassDebounce {
    int good = 0;
    int removal = 0;
    int alarm = 0;
    int rearm = 0;
  } massDebounce;
  TDNCol* defineNames = nullptr;  // only while a binder runs
  int32_t* vccSetting = nullptr;  // the value of _VAR_VCC
  int32_t* vppSetting = nullptr;  // the value of _VAR_VPP

 protected:
  // ---- Name binding ------------------------------------------------------------------------
  // Reads "DefineName" into defineNames; 0 (reported) when the script has none.
  int LoadDefineNames();
  void FreeDefineNames();
  // The value of a required defined name. A name the table lacks is reported with the error
  // box "The internal defined name '%s' doesn't exist !", marks the binding failed and
  // answers 0: the group then refuses to start (its Initialise answers 0); it never binds to
  // another entry.
  uint16_t GetDefinedIndex(const char* name);
  // The value of a name the script may leave out: false (no message) when absent.
  bool FindDefinedIndex(const char* name, uint16_t* value);
  // The value of a name, required or not (see GetDefinedIndex and FindDefinedIndex); false
  // when it cannot be bound.
  bool LookUpName(const char* name, bool required, uint16_t* value);
  // Binders' shorthands. A function the script lacks leaves its cache entry -1 when optional.
  void BindFunction(TScriptFunction f, bool required = true);
  // The buffer variable of a name (null, reported, when the index is outside the table).
  TKernelBuf* BindBuffer(const char* name, bool required = true);
  // The value of a setting (its `value` field); null when absent (reported when required or
  // when the index is outside the table).
  int32_t* BindSetting(const char* name, bool required = true);
  // The same, the whole setting (its effective value too).
  TFamSetting* BindSettingRecord(const char* name, bool required = true);
  // Makes `table` the family's built-in routine table (gCFunTable); the group owns it.
  void InstallCFunTable(std::unique_ptr<TCFunTable> table);
  // Answers the binding's outcome (0 when a required name was missing) and clears it.
  int BindingResult();

  // ---- Steps the device families share ----
  // The insertion check of a device step when `wanted` and the checks have not passed yet:
  // a failure is logged and asked about (Abort, Retry, Ignore); Retry checks again. 1 to go
  // on (in place, or Ignore), 0 after Abort (userBreak set).
  int CheckInsertionAsking(bool wanted);
  // Sends the device's own pin-driver image (the data block _FUN_XC3030Data) when the script
  // has one; a block shorter than the image is refused with a message. 1 when there is none
  // or it was sent.
  int SendDeviceDriverImage();
  // True when the selected device's group code is one of the given codes: a class binds its
  // names only then.
  bool ServesCode(std::initializer_list<int> codes) const;

 private:
  int bindingFailed_ = 0;
};

// The error texts by gLinkError code (0 to 35).
inline constexpr int kDeviceErrorTexts = 36;
extern const char* const DEVICE_ERROR_TEXTS[kDeviceErrorTexts];

// Reports a gLinkError code at the level the script's gErrorMsgIndex chose (0..3 give levels
// 5, 3, 1, 2; a negative index counts as 0; 4 and above print the number).
void ShowErrorCode(int code, int levelIndex);
