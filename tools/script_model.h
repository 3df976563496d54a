// What a group source says, as the parser collects it and the writers turn it into records:
// the group's kernel symbols, its routines, families, pin sets and devices, and the devices'
// entries in the device database.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devicedb/fam_setting.h"
#include "devicedb/option_block.h"
#include "devicedb/pin_desc.h"
#include "devicedb/vendor_list.h"
#include "tools/script_lexer.h"

namespace zx::tools {

enum class SymbolKind : uint8_t {
  kBuffer,    // a kernel buffer variable (index)
  kSetting,   // a settings slot
  kFunction,  // a kernel function block
  kBuiltin,   // an entry of the group's built-in function table
  kPinList,   // a kernel pin list
  kPinVar,    // a kernel pin variable
  kConstant,  // a named number
};
// "buffer variable", "setting", ...
const char* SymbolKindName(SymbolKind kind);

struct Symbol {
  SymbolKind kind = SymbolKind::kConstant;
  std::string name;
  int64_t value = 0;  // the kernel index, or the constant
  std::string label;  // settings: the slot's name on the parameters sheet ("VarName")
  int line = 0;
};

// One setting of a family: the group's slot of `name` gets the stored record.
struct FamilySetting {
  int line = 0;
  std::string name;
  int slot = 0;
  TSettingRecord record{};
};

// Function block `slot` (the group's function `function`) runs routine `routine`.
struct FamilyBinding {
  int line = 0;
  std::string function;
  int slot = 0;
  std::string routine;
};

// A device routine ('W'): byte code to be compiled at device selection (type 0) or a block
// stored as it stands (any other type).
struct Routine {
  std::string name;
  int line = 0;
  uint16_t id = 0;
  int32_t blockType = 0;
  std::optional<uint16_t> address;  // type 6: the routine's address in the programmer
  std::vector<SourceLine> body;     // statements (type 0) or data lines
  std::vector<uint8_t> code;        // assembled
  // The pin variables, pin lists and settings the routine names (their kernel indices), so
  // that every device whose family runs it can be checked to lay those pins and give those
  // settings.
  std::set<int> pinVars;
  std::set<int> pinLists;
  std::set<int> settings;
  // Where each instruction starts in `code`, and its line.
  std::vector<std::pair<size_t, int>> statementLines;
  // The line of the instruction at a byte offset of `code` (the routine's line when none).
  int LineAt(size_t offset) const;
};

// A device family ('M').
struct Family {
  std::string name;
  int line = 0;
  uint16_t id = 0;
  uint16_t configSetId = 0;
  std::vector<FamilySetting> settings;
  std::vector<FamilyBinding> bindings;
  std::optional<TOptionArea> area;
  std::vector<TOptionBlock> pages;
};

// A pin description ('P') with the device's pin names.
struct PinSet {
  std::string name;
  int line = 0;
  uint16_t id = 0;
  TPinDesc desc;
  std::map<std::string, int> pinNames;  // name -> device pin counted from 1
};

enum class RecordKind : uint8_t {
  kDev,           // "TDev"
  kMemory,        // "TMemDev"
  kQxMemory,      // "TQXMemDev"
  kAddTab,        // "TAddTabMemDev"
  kDoubleBuffer,  // "TDblBufMemDev"
  kLogic,         // "TLogDev": fuse codes over a linear fuse array
  kPof,           // "TPofDev": a POF template
  kPofFuse,       // "TPofFuseDev": a POF template and a fuse code
};
// True for the record kinds with a memory size (TMemDev and its subclasses).
inline bool IsMemoryRecord(RecordKind kind) {
  return kind == RecordKind::kMemory || kind == RecordKind::kQxMemory ||
         kind == RecordKind::kAddTab || kind == RecordKind::kDoubleBuffer;
}

// A fuse code ('F'): the generator program of a logic device's fuse map, as its 3-byte
// instructions (the end instruction included).
struct FuseCodeSource {
  std::string name;
  int line = 0;
  uint16_t id = 0;
  std::vector<uint8_t> instructions;
};

// One kept packet of a POF template: its tag, the packet length it announces and the bytes
// kept (the head of a data packet, the text of a name, the check value of a terminator).
struct PofUnitSource {
  uint16_t tag = 0;
  uint32_t length = 0;
  std::vector<uint8_t> stored;
};

// A POF template ('A').
struct PofTemplateSource {
  std::string name;
  int line = 0;
  uint16_t id = 0;
  std::vector<PofUnitSource> units;
};

// One entry of the device database for a device: the vendor it is listed under and the
// entry with its name and codes (the writer fills in the group code and the record id).
struct Listing {
  int line = 0;
  std::string vendor;
  TDevice entry;
};

// A device record ('D').
struct Device {
  std::string name;
  int line = 0;
  uint16_t id = 0;
  RecordKind kind = RecordKind::kMemory;
  std::string family;
  std::string pins;
  std::optional<std::array<uint8_t, 24>> ncMap;
  uint16_t ncId = 0;  // the 'N' object's id when there is a map
  uint8_t blank = 0xFF;
  uint32_t sizeWords = 0;
  uint16_t widthBits = 8;
  uint32_t bufferBytes = 0;  // 0: size x bytes per word
  uint32_t normalItem = 0;
  uint32_t configItem = 0;
  uint16_t addressTable = 0;
  uint32_t secondSize = 0;
  uint16_t secondWidth = 0;
  // Logic devices.
  uint32_t fuseCount = 0;
  std::vector<std::string> fuseCodes;  // 'F' objects by name (a POF fuse device: one)
  uint32_t eFieldCount = 0;
  std::string eFieldCode;
  uint32_t uFieldCount = 0;
  std::string uFieldCode;
  // POF devices.
  std::string pofTemplate;
  std::vector<Listing> listings;
};

// Minimum kernel table sizes asked for by the source; the writer takes the larger of these
// and what the symbols need.
struct KernelSizes {
  int settings = 0;
  int buffers = 0;
  int pinLists = 0;
  int pinVars = 0;
  int blocks = 0;
  int builtins = 0;
};

struct GroupScript {
  std::string file;  // as named to the assembler, for messages
  int line = 0;      // of the "group" line
  uint16_t groupCode = 0;
  std::string stem;  // the script file's name without ".rez"

  std::vector<Symbol> symbols;
  std::map<std::string, size_t> symbolIndex;
  KernelSizes kernelMinimum;
  std::optional<TOptionArea> headerArea;

  std::vector<Routine> routines;
  std::vector<Family> families;
  std::vector<PinSet> pinSets;
  std::vector<FuseCodeSource> fuseCodes;
  std::vector<PofTemplateSource> pofTemplates;
  std::vector<Device> devices;

  const Symbol* Find(const std::string& name) const;
  const FuseCodeSource* FindFuseCode(const std::string& name) const;
  const PofTemplateSource* FindPofTemplate(const std::string& name) const;
  const Routine* FindRoutine(const std::string& name) const;
  const Family* FindFamily(const std::string& name) const;
  const PinSet* FindPins(const std::string& name) const;
  // The table sizes: the minimum asked for, raised to cover every declared index.
  KernelSizes Sizes() const;
};

}  // namespace zx::tools
