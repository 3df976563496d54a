// TLogicGroup: the base of every programmable-logic family (PALs, GALs and CPLDs programmed
// from JEDEC fuse maps or POF files). It is never created by the factory itself: the JEDEC
// groups (jed_group.h, jed_family_groups.h) and the POF groups (pof_group.h, pof_fuse_group.h)
// derive from it and supply RunOperation, the walk over the device in one operation mode.
//
// Around that walk the class owns the command sequences (Read, Program, Verify, Erase, Secure,
// FunctionTest) as the logic operation options order them, the insertion question before the
// device is powered, the end of a device step with its power-off and error report, and the
// function test: the socket powered from the supply drivers, every test vector driven onto the
// pins, clocked and read back under both weak pulls, mismatches reported pin by pin, the whole
// run repeated at a low and a high supply when the options ask for it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/vector_table.h"
#include "engine/groups/dev_group.h"
#include "formats/file_io.h"

// Operation-option flags of the logic families (the option block's flag word). LOGOPT_SECURE
// (0x20) is the formats library's, since the JEDEC and POF files carry it too.
enum : uint32_t {
  LOGOPT_INSERTION_TEST = 0x1,
  LOGOPT_BLANK_CHECK = 0x2,
  LOGOPT_PROGRAM = 0x4,
  LOGOPT_VERIFY = 0x8,
  LOGOPT_FUNCTION_TEST = 0x10,
  LOGOPT_FUNTEST_AFTER_SECURE = 0x40,
  LOGOPT_AUTO_ERASE = 0x80,
  LOGOPT_DEVICE_ID_CHECK = 0x100,
  LOGOPT_KEEP_VARIABLES = 0x200,
  LOGOPT_POST_PROGRAM = 0x400,
};
static_assert(LOGOPT_SECURE == 0x20);

// The radio values of the logic families.
enum : int {
  kRadioFunTestVoltage = 0,  // 0 twice at +/- 5 %, 1 twice at +/- 10 %, 2 once
  kRadioFunTestDisplay = 1,  // 0 failing vectors, 1 every vector, 2 step by step
  kRadioVectorXState = 2,    // the state of an 'X': 0 low, 1 high, 2 high impedance
};

// The "Device Operation Option" layout of the logic families.
extern const char* const LOGIC_OPTION_LABELS[9];
extern const TOptionGroup LOGIC_OPTION_RADIOS[3];
extern const TOptionLayout LOGIC_OPTION_LAYOUT;

namespace zx {
// The kernel's view of a group's fuse map (the kernel's fuse instructions read and write its
// records).
class KernelFuseMapOf : public KernelFuseMap {
 public:
  explicit KernelFuseMapOf(TFuseBuffer* map) : map_(map) {}
  int BitmapBytes() const override;
  void ReadRecord(uint16_t row, uint16_t column, uint8_t* record) override;
  void WriteRecord(uint16_t row, uint16_t column, const uint8_t* record) override;
  void SelectMap(int index) override;
  void LinearToMap() override;

 private:
  TFuseBuffer* map_ = nullptr;
};
}  // namespace zx

// What a record walk over a fuse map works with: the map and how many of its rows and
// columns to walk, and the script variables it fills for each record in use (all six bound:
// a group whose script lacks one is refused when it is made).
struct TRecordWalk {
  TFuseBuffer* map = nullptr;
  uint32_t rows = 0;
  uint32_t columns = 0;
  TKernelBuf* row = nullptr;
  TKernelBuf* column = nullptr;
  TKernelBuf* type = nullptr;
  TKernelBuf* dataIn = nullptr;
  TKernelBuf* dataOut = nullptr;
  TKernelBuf* mask = nullptr;
};

// One function-test vector under test.
struct TVectorCheck {
  // A vector of `length` characters with the 'X' state `xState`.
  TVectorCheck(int16_t length, int16_t xState);

  int16_t length;
  int16_t xState;
  std::string vector;                // the vector under test
  std::string result;                // the vector with the observed letter at compared places
  std::vector<uint8_t> firstLevels;  // the first read-back (pulled up)
  std::string marks;                 // "^" under every mismatch, blanks elsewhere
  int passed = 1;
};

// The function-test supply of the socket: on (ground pins of pin list 1, supply pins of pin
// list 2 on VHH1A at odd and VHH1B at even positions, both converters at the VCC setting's
// level) or off (converters 1 and 2 to 0, every ground and supply of the two lists off).
// 1 or 0.
int HwSocketPower(int on, int16_t vccIndex);

class TLogicGroup : public TProgramableDevGroup {
 public:
  TLogicGroup(TSelectedDevice* device, TResourceFile* script)
      : TProgramableDevGroup(device, script) {}
  ~TLogicGroup() override;

  // The base part, the logic option layout, no E-field or user-code maps.
  int Initialise() override;
  // The base release, then the vectors, the maps and the fuse buffers the concrete class
  // made; the kernel forgets the fuse map.
  void ReleaseResources() override;

  // ---- Slots ----
  int LoadFile(int fromRecent, std::string& name) override;
  int SaveFile(std::string& name) override { return SaveFileDialog(name); }
  int LoadBufferFromProject(std::istream& project) override;
  int SaveBufferToProject(std::ostream& project) override;
  void EditVectors() override;
  bool HasVectorEditor() const override { return true; }
  int Read() override;
  int Program() override;
  int Verify() override;
  int Erase() override;
  int Secure() override;
  int FunctionTest() override;
  int StartDevice() override;
  void EndDevice() override;

  // ---- The logic families' own slots ----
  // Verify (mode 4) at the bound verify levels, or at low and high margin, or once.
  virtual int VerifyAtVoltages();
  // Mode 7: _FUN_DEVINIT, _FUN_ERASE, _FUN_DEVRESET.
  virtual int EraseCore();
  // Mode 8: _FUN_DEVINIT, _FUN_SECU, _FUN_DEVRESET.
  virtual int SecureCore();
  // Socket power, the vectors at one or two supply levels, socket power off. Fails (with a
  // message) without vectors, with vectors of another length than the device's pins, and when
  // a vector does not match.
  virtual int FunctionTestCore();
  // Mode 10: _FUN_DEVINIT, _FUN_POSTPROG, _FUN_DEVRESET.
  virtual int PostProgram();
  // 43 to 45: the group's data file (JEDEC or POF) saved or loaded.
  virtual int SaveFileDialog(std::string& name);
  virtual int LoadFileDialog(std::string& name);
  virtual int LoadRecentFile(int readType, std::string& name);
  // Resets the kernel's buffer variables (unless the step is running and the options keep
  // them) and puts the mode into the current-operation word.
  virtual void SetOperation(int16_t mode);

  // ---- Function test ----
  // One pass over every vector at the current supply: 1 when every vector was applied and
  // matched; 0 after a transfer failure, a Cancel or a mismatch (reported).
  int RunTestVectors(const char* title);
  // Applies one vector; 0 when a transfer failed, else 1 (the match is in check.passed).
  int ApplyTestVector(TVectorCheck& check);

  // ---- Record walks ----
  // Walks the records in use of a map, row by row, in one mode: read (the record takes the
  // device's bits), program, program-verify and verify (the device's bits must match the
  // record's), blank check (they must match the blank byte). Before each script call the
  // record's type, value bits (or the blank bits) and presence bits are in the walk's
  // variables. 1 when the walk ran to its end or stopped at a mismatch (*verdict 0, reported);
  // 0 when a script call failed or the user cancelled (userBreak set).
  int WalkRecords(int16_t mode, const char* title, const TRecordWalk& walk, int* verdict);

  // ---- What the families share ----
  uint32_t OptionFlags() const { return options != nullptr ? options->optionFlags : 0; }
  bool Option(uint32_t flag) const { return (OptionFlags() & flag) != 0; }
  uint16_t Radio(int i) const { return options != nullptr ? options->radioValues[i] : 0; }
  // The device's pin count (the vector length).
  int PinCount() const;
  // The insertion question of StartDevice and FunctionTest: 1 go on, 0 aborted (userBreak).
  int InsertionCheckLoop();
  // The fuses' checksum into the status pane: the main fuses' bit sum, plus the E-field
  // fuses' from the bit that follows them.
  void ShowFuseChecksum();
  // The steps of Program after programming: verify at the supply levels, post-programming
  // (when `postProgram`), the function test and the security fuse, each as the options select
  // it; the result of the last step run (`result` when none runs).
  int ProgramLaterSteps(int result, bool postProgram);
  // The end of Program: the device step ended, "Programming complete." on success.
  int EndProgram(int result);
  // Makes `map` the kernel's fuse map (null: none).
  void InstallKernelFuseMap(TFuseBuffer* map);
  // An empty built-in routine table of the kernel header's count.
  std::unique_ptr<TCFunTable> NewRoutineTable() const;
  // Puts `routine` at the index of `name` when the script defines it (a binder calls it while
  // the defined names are loaded).
  void RegisterRoutine(TCFunTable& table, const char* name, TCFun routine);
  // A routine table of the group's member functions by their _CFUN_ names.
  template <class G>
  std::unique_ptr<TCFunTable> RoutineTable(
      G* group, std::initializer_list<std::pair<const char*, uint32_t (G::*)()>> routines) {
    auto table = NewRoutineTable();
    for (const auto& [name, routine] : routines) {
      const auto fn = routine;
      RegisterRoutine(*table, name, [group, fn](uint16_t) { return (group->*fn)(); });
    }
    return table;
  }
  // The end of a binder: 0 when a required name was missing, else the routine table (when
  // given) becomes the family's and 1.
  int FinishBinding(std::unique_ptr<TCFunTable> table = nullptr);
  // The status pane of a logic device: its size (fuses or data bytes), its kind (1 fuse map,
  // 2 POF), no vectors yet.
  void ShowDeviceSize(uint32_t size, int kind);

  // ---- Fields ----
  std::unique_ptr<TBuffer> vectorData;
  std::unique_ptr<TVectorTable> vectors;
  std::unique_ptr<TFuseBuffer> fuseMap;
  // The E-field and user-code fuses (before their maps, which read them).
  std::unique_ptr<TBuffer> eFieldFuses;
  std::unique_ptr<TFuseMapBuffer> eFieldMap;
  std::unique_ptr<TBuffer> userCodeFuses;
  std::unique_ptr<TFuseMapBuffer> userCodeMap;
  int16_t vccIndex = -1;          // the index of _VAR_VCC
  int32_t* vccValue = nullptr;    // its value
  TKernelBuf* bufMode = nullptr;  // _BUF_Mode
  // The variables of the family's record walk (its map and extent left empty).
  TRecordWalk walkNames;

 protected:
  // Binds _VAR_VCC (index and value) and _BUF_Mode; the binders call it between
  // LoadDefineNames and BindingResult.
  void BindLogicNames();
  // Binds the record walk's variables: the row, column and mask variables of these names,
  // _BUF_DataIn, _BUF_DataOut and _BUF_FuseType.
  void BindRecordWalk(const char* row, const char* column, const char* mask);
  // Binds each of the functions (all required).
  void BindFunctions(std::initializer_list<TScriptFunction> functions);
  // Program's decisions: whether a device found not blank may be programmed (asked unless the
  // options erase without asking), and whether to erase before programming.
  bool ProgramNotBlankDevice();
  bool EraseBeforeProgram(bool foundNotBlank) const;
  // The family's file object over `options` (JEDEC or POF), and one of a stored name.
  virtual FileIO* NewFileIO(TFileOptions* /*options*/) { return nullptr; }
  virtual FileIO* NewRecentFileIn(const char* /*name*/, TFileOptions* /*options*/) {
    return nullptr;
  }
  // After the data changed by a load: the family's maps rebuilt from it.
  virtual void OnDataLoaded() {}
  // Runs one load (readType 0 or more: FileIO::Read) or save (negative: FileIO::Write)
  // through `io`, which the group holds in fileIO while it runs. 1 on success.
  int RunFileIO(FileIO* io, int readType);
  // After a successful load: the data's maps, the file name, checksum, baseline and vector
  // count in the pane.
  void ShowLoadedFile(const char* name);
  // Creates the vector storage (16 KB pages) and the table for the device's pins.
  void MakeVectorTable();

 private:
  std::unique_ptr<zx::KernelFuseMapOf> kernelMap_;  // what the kernel sees of the fuse map
};
