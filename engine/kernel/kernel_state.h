// The device-script kernel's one set of tables and the records they are made of.
//
// gKernelState holds the tables of the current group's kernel: script function blocks,
// buffer variables, pin lists, pin variables, the settings table, the configuration block
// and the kernel header. TKernel::Read (kernel.h) sizes and creates them from the header of
// the group script's "Kernel" object; the device record's resolution fills them; the
// interpreter runs against them; the kernel's destructor frees them. The error code of the
// last step is the link's gLinkError (engine/link/engine_state.h), and the port-open flag is
// gPortOpen there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devicedb/config_map.h"
#include "devicedb/fam_setting.h"
#include "devicedb/option_block.h"
#include "engine/link/drv_base.h"

class TBuffer;
class TKernel;
class TResourceFile;

// ---- Records ------------------------------------------------------------------------------

// Kind of a function block: 0 word code, 3 built-in function, 6 routine that runs inside the
// programmer; any other value marks a data table.
using TBlockType = uint32_t;
inline constexpr TBlockType kBlockWordCode = 0;
inline constexpr TBlockType kBlockBuiltin = 3;
inline constexpr TBlockType kBlockRoutine = 6;

// A buffer variable: 32 bytes (256 bits), bit 0 = bit 0 of byte 0. As a number it is its first
// 4 bytes, little-endian; the 16-bit and 8-bit uses take the first 2 bytes or the first byte.
struct TKernelBuf {
  static constexpr int kBytes = 32;
  static constexpr int kBits = 256;
  uint8_t bytes[kBytes] = {};

  uint32_t Value() const {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  void SetValue(uint32_t v) {
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
    bytes[2] = static_cast<uint8_t>(v >> 16);
    bytes[3] = static_cast<uint8_t>(v >> 24);
  }
  uint16_t U16() const { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
  uint8_t Byte() const { return bytes[0]; }
};
static_assert(sizeof(TKernelBuf) == 32);

// A pin list in the link's pin-list form (engine/link/drv_base.h): a count byte, then up to 47
// socket codes (position x 4); codes from kPinCodeSkip (252) on are empty entries that every
// pin-list operation skips.
struct TPinList {
  static constexpr int kBytes = kPinListSize;
  static constexpr int kMaxCodes = kPinListMaxEntries;
  uint8_t bytes[kBytes] = {};

  // The entries in use: the count byte, at most 47.
  int Count() const { return bytes[0] < kMaxCodes ? bytes[0] : kMaxCodes; }
  uint8_t Code(int i) const { return bytes[1 + i]; }
};
static_assert(sizeof(TPinList) == 48);

// The stored form of a TKernel: 240 bytes, little-endian.
//   0 s16 settingCount  2 s16 bufVarCount  4 s16 pinListCount  6 s16 pinVarCount
//   8 s16 blockCount   10 s16 builtinCount 12 16 reserved bytes (kept, never read)
//  28 the option area: u32 DEVCAP, then the 208-byte operation-option record
struct TKernelHeader {
  int16_t settingCount = 0;
  int16_t bufVarCount = 0;
  int16_t pinListCount = 0;
  int16_t pinVarCount = 0;
  int16_t blockCount = 0;
  int16_t builtinCount = 0;  // sizes the group's gCFunTable; the kernel does not read it
  uint8_t reserved[16] = {};
  TOptionArea optionArea;

  bool operator==(const TKernelHeader&) const = default;
};
inline constexpr size_t kKernelHeaderBytes = 240;

namespace zx {
void DecodeKernelHeader(const uint8_t* bytes, TKernelHeader& header);
void EncodeKernelHeader(const TKernelHeader& header, uint8_t* bytes);
}  // namespace zx

// ---- What the groups hand the kernel -------------------------------------------------------

namespace zx {

// The fuse map that the fuse instructions work on. A record has n bitmap bytes and is 2n + 2
// bytes long: type byte, used flag, presence bitmap, value bitmap.
class KernelFuseMap {
 public:
  virtual ~KernelFuseMap() = default;
  virtual int BitmapBytes() const = 0;
  virtual void ReadRecord(uint16_t row, uint16_t column, uint8_t* record) = 0;
  virtual void WriteRecord(uint16_t row, uint16_t column, const uint8_t* record) = 0;
  // Makes fuse code `index` current; an index the map does not have changes nothing.
  virtual void SelectMap(int index) = 0;
  virtual void LinearToMap() = 0;
};

}  // namespace zx

// A built-in function of the current group: receives its table index, returns nonzero for
// success.
using TCFun = std::function<uint32_t(uint16_t index)>;

// The current group's table of built-in functions, one entry per _CFUN_ name of the kernel
// header; an empty entry succeeds without doing anything.
struct TCFunTable {
  std::vector<TCFun> entries;
};
// Installed by the group that owns it (none for groups without built-in functions).
extern TCFunTable* gCFunTable;

// ---- The tables ----------------------------------------------------------------------------

// One installed function block. Word code is kept as host-order words; a stored block keeps
// the bytes as they were stored, followed by the word 0xFFFF.
struct TKernelBlock {
  std::unique_ptr<uint16_t[]> words;
  uint32_t bytes = 0;  // the contents: the count word and the code, or the stored bytes

  explicit operator bool() const { return words != nullptr; }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(words.get()); }
};

struct TKernelState {
  int16_t defaultWidth = 0;                     // bytes per cell of the data instructions' width 0
  TResourceFile* scriptFile = nullptr;          // the open group script (not owned)
  zx::KernelFuseMap* fuseMap = nullptr;         // none for memory groups (not owned)
  TBuffer* dataBuffer = nullptr;                // the group's gMainBuffer (not owned)
  std::vector<uint16_t> blockLengths;           // [blockCount] length entry of each block
  std::vector<TBlockType> blockTypes;           // [blockCount]
  std::vector<TKernelBlock> blocks;             // [blockCount] empty where the script left none
  std::vector<uint8_t> pinVars;                 // [pinVarCount] one socket code each
  std::vector<TPinList> pinLists;               // [pinListCount] one storage for all lists
  std::vector<TKernelBuf> bufVars;              // [bufVarCount] one storage for all variables
  std::vector<uint8_t> resetFlags;              // [bufVarCount] 1: ResetBufs clears the variable
  std::vector<TFamSetting*> settings;           // [settingCount] owned by the family code
  std::unique_ptr<TConfigLayout> configLayout;  // the selected configuration set's layout
  std::unique_ptr<TConfigMap> configMap;        // read and written by the configuration ops
  TKernelHeader* header = nullptr;              // the header of the kernel that owns the tables
  uint32_t currentOperation = 0;                // TOperationMode of the running logic-group step
  TKernel* owner = nullptr;                     // the kernel whose Read created the tables

  int SettingCount() const { return static_cast<int>(settings.size()); }
  int BufVarCount() const { return static_cast<int>(bufVars.size()); }
  int PinListCount() const { return static_cast<int>(pinLists.size()); }
  int PinVarCount() const { return static_cast<int>(pinVars.size()); }
  int BlockCount() const { return static_cast<int>(blocks.size()); }
};

extern TKernelState gKernelState;

// The device's configuration option pages (none where absent; the kernel owns the copies).
extern TOptionBlock* gOptionPages[kMaxOptionPages];

// Set by a script beside gLinkError: the level index of the error report.
extern int16_t gErrorMsgIndex;

// The kernel's one FOR-EACH loop state.
struct TForEachState {
  int32_t active = 0;
  uint32_t mask = 0;
  int16_t index = 0;
  int16_t count = 0;
  uint8_t current = 0;              // the current entry of the loop's pin list
  const uint16_t* block = nullptr;  // the block that runs the loop
  uint32_t loopStart = 0;           // word address of the FOR-EACH instruction
  uint32_t exit = 0;                // word address of the loop exit
};
extern TForEachState gForEachState;

// Frees every table and option page and puts every kernel global back to its start state,
// the built-in images included (tests).
void ResetKernelState();
// Frees the tables of gKernelState (not the option pages).
void FreeKernelTables();
// Deletes every option page and clears gOptionPages.
void FreeOptionPages();
