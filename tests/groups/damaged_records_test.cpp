// Damaged device records and scripts, one table: each row damages a sample device's script (its
// source text edited, the parsed script changed where the assembler would refuse the text, or
// the assembled file changed where no record the assembler writes can say it), selects the
// device and runs a command, and expects what a user sees: the refusal, the log's lines, the
// result, and the chip and the buffer left as they should be.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "buffers/pof_core.h"
#include "devicedb/script_records.h"
#include "engine/groups/insertion_check.h"
#include "engine/kernel/kernel.h"
#include "engine/link/prog_command.h"
#include "sim/sim_samples.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/groups/code_devices.h"
#include "tests/groups/group_slots.h"
#include "tests/support/drv_sim.h"
#include "tools/script_parser.h"
#include "tools/script_writer.h"

namespace zx::test::codes {
namespace {

// Damage the assembler would refuse in the source: made to the parsed script.
using ScriptDamage = std::function<void(tools::GroupScript&)>;
// Damage no record the assembler writes can say: made to the assembled file (the parsed script
// tells what it holds).
using FileDamage = std::function<void(TResourceFile&, const tools::GroupScript&)>;

inline std::unique_ptr<Chip> Eeprom28C64(SimBox& box) {
  return Sample<SimMemoryChip, MemoryChip>(box, "28C64");
}
const Device k28C64{1000, "28C64", 1000, {}, &typeid(TMemGroup), &Eeprom28C64};
const Device kGalUes{1024, "GAL16V8-UES", 1024, {}, &typeid(TEJedLogGroup), &Gal16V8};
const Device kGalE{1024, "E-GAL16V8", 1024, {}, &typeid(TEJedLogGroup), &Gal16V8};

struct Row;

class DamagedRecord : public CodeTest, public ::testing::WithParamInterface<Row> {
 public:
  using CodeTest::chip;
  using CodeTest::FillRange;
  using CodeTest::Inside;
  using CodeTest::Outside;
  using CodeTest::Range;
  using CodeTest::range;
  using CodeTest::shell;
  using CodeTest::TakeBuffer;

  // Assembles the damaged source into the working folder with a database of its own; the
  // database's path.
  std::string AssembleDamaged(const std::string& source, const ScriptDamage& script,
                              const FileDamage& file) {
    tools::RegisterToolTypes();
    tools::GroupScript group;
    tools::Diagnostics diagnostics;
    EXPECT_TRUE(tools::ParseGroupSource("damaged.zxs", source, group, diagnostics))
        << diagnostics.Text();
    if (script) script(group);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tools::BuildGroupScript(group, bytes, diagnostics)) << diagnostics.Text();
    if (file) {
      auto* stream = new MemoryStream(bytes);
      {
        TResourceFile rez(stream);
        file(rez, group);
        rez.Flush();
        bytes = stream->Bytes();
      }
    }
    WriteFileBytes(dataDir.path() + group.stem + ".rez", bytes);
    std::vector<uint8_t> database;
    EXPECT_TRUE(tools::BuildDeviceDatabase({&group}, database, diagnostics)) << diagnostics.Text();
    WriteFileBytes(dataDir.File("damaged.rez"), database);
    return dataDir.File("damaged.rez");
  }

  // The log's lines at the error levels, in order.
  std::vector<std::string> Errors() const {
    std::vector<std::string> lines;
    for (const ShellEvent& e : shell.events) {
      if (e.kind == ShellEvent::kLog && e.value >= kMsgError) lines.push_back(e.text);
    }
    return lines;
  }

  // The chip as it was before the command.
  std::vector<uint8_t> chipBefore;
  // What the row's set-up wrote into the buffer's range.
  std::vector<uint8_t> data;
  // The ranges of the progress dialogs (ShowsProgressRanges).
  std::vector<int> ranges;
};

// What a row expects. A row without a command expects its device refused with its boxes, or
// (no box) selected.
struct Outcome {
  int result = 0;
  std::vector<std::string> boxes;
  // Every line at the error levels (3 to 5), in order.
  std::vector<std::string> errors;
  // Lines that must be among the log's lines.
  std::vector<std::string> logged;
};

// The Lattice source with a fourth built-in routine, which no group fills, called where the
// first was.
const Edits kSpareBuiltin = {
    {"builtin  _CFUN_PES_Access, _CFUN_PES_AccessPLSI, _CFUN_PES_Access_LV",
     "builtin  _CFUN_PES_Access, _CFUN_PES_AccessPLSI, _CFUN_PES_Access_LV, _CFUN_Spare"},
    {"  bind    _FUN_PES        = builtin _CFUN_PES_Access",
     "  bind    _FUN_PES        = builtin _CFUN_Spare"}};
const Edits kOnlySpareBuiltin = {
    {"builtin  _CFUN_PES_Access, _CFUN_PES_AccessPLSI, _CFUN_PES_Access_LV",
     "builtin  _CFUN_Spare"},
    {"  bind    _FUN_PES        = builtin _CFUN_PES_Access",
     "  bind    _FUN_PES        = builtin _CFUN_Spare"}};

struct Row {
  const char* name;
  Device device;
  Edits edits;
  ScriptDamage script = nullptr;
  FileDamage file = nullptr;
  Slot command = nullptr;
  Outcome outcome;
  // Before the command: the range, the options, the buffer.
  std::function<void(DamagedRecord&)> setUp = nullptr;
  // After it: the chip and the buffer.
  std::function<void(DamagedRecord&)> check = nullptr;
};
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// The keys of the file's objects that begin with a letter.
std::vector<std::string> KeysOf(TResourceFile& file, char letter) {
  std::vector<std::string> keys;
  for (int i = 0; i < file.Count(); ++i) {
    const std::string key = file.KeyAt(i);
    if (!key.empty() && key[0] == letter) keys.push_back(key);
  }
  return keys;
}

// Removes every object whose key begins with the letter.
FileDamage RemoveAll(char letter) {
  return [letter](TResourceFile& rez, const tools::GroupScript&) {
    for (const std::string& key : KeysOf(rez, letter))
      rez.Remove(key.c_str());
  };
}

// The script's defined names with one name's value changed.
FileDamage DefineAs(const char* name, uint16_t value) {
  return [name, value](TResourceFile& rez, const tools::GroupScript& g) {
    TDNCol names(16, 16);
    for (const tools::Symbol& s : g.symbols) {
      if (s.kind == tools::SymbolKind::kBuffer || s.kind == tools::SymbolKind::kSetting ||
          s.kind == tools::SymbolKind::kFunction || s.kind == tools::SymbolKind::kBuiltin) {
        names.Add(s.name.c_str(), s.name == name ? value : static_cast<uint16_t>(s.value));
      }
    }
    rez.Put(&names, "DefineName");
    names.Dispose();
  };
}

// The kernel header with a change.
FileDamage KernelHeader(std::function<void(TKernelHeader&)> change) {
  return [change](TResourceFile& rez, const tools::GroupScript& g) {
    TKernelHeader header = tools::MakeKernelHeader(g);
    change(header);
    const TKernel kernel(header);
    rez.Put(&kernel, "Kernel");
  };
}

// Every device's record changed.
ScriptDamage Record(std::function<void(tools::Device&)> change) {
  return [change](tools::GroupScript& g) {
    for (tools::Device& d : g.devices)
      change(d);
  };
}

// ---- Set-ups and checks ----------------------------------------------------------------------

// Cells 0 to 3Fh in the range, a pattern in the buffer there.
void PatternInFirstCells(DamagedRecord& t) {
  t.Range(0, 0x3F, 1);
  t.data = t.FillRange(7);
}
// The chip holds the pattern in the range and nothing else changed.
void ChipHoldsThePattern(DamagedRecord& t) {
  const std::vector<uint8_t> image = t.chip->Image();
  EXPECT_EQ(t.Inside(image), t.data);
  EXPECT_EQ(t.Outside(image), t.Outside(t.chipBefore));
}
// The first `bytes` bytes of the buffer a pattern the chip can hold, taken in as a load does.
std::function<void(DamagedRecord&)> PatternInFirstBytes(size_t bytes) {
  return [bytes](DamagedRecord& t) {
    t.range.clear();
    for (size_t i = 0; i < bytes; ++i)
      t.range.push_back(i);
    t.data = t.FillRange(11, true);
    t.TakeBuffer();
  };
}
// The serial PROM's whole table in its planes.
void PatternInEveryCell(DamagedRecord& t) {
  t.Range(0, SimSerialProm::kCells - 1, 2, true);
  t.data = t.FillRange(5, true);
}
void ChipHoldsTheData(DamagedRecord& t) {
  EXPECT_EQ(t.chip->Image(), t.data);
}
// The range of every progress dialog that moves past its start during the command.
void ShowsProgressRanges(DamagedRecord& t) {
  t.shell.onEvent = [&t](const ShellEvent& e) {
    if (e.kind == ShellEvent::kWorkProgress && gWorkDialog != nullptr &&
        gWorkDialog->position > 0) {
      const int range = static_cast<int>(gWorkDialog->unitsPerPercent * 100 + 0.5f);
      if (t.ranges.empty() || t.ranges.back() != range) t.ranges.push_back(range);
    }
  };
}
void ChipUnchanged(DamagedRecord& t) {
  EXPECT_EQ(t.chip->Image(), t.chipBefore);
}

// ---- The table -------------------------------------------------------------------------------

// The 28C64's program step without its read-back: the cell's data stays in _BUF_DataIn.
const Edits kProgramWithoutReadBack = {
    {"    FILL_BYTES         _BUF_DataIn, 0, 4\n    READ_PIN_LIST      DATA, _BUF_DataIn\n"
     "    PIN                OE, HIGH\n",
     "    PIN                OE, HIGH\n"}};

// The GAL16V8's and the EPX64's program steps without their read-back.
const Edits kLogicProgramWithoutReadBack = {
    {"    PIN_PULSE       STB, _VAR_TPW, LOW\n    CALL            _FUN_LOAD\n",
     "    PIN_PULSE       STB, _VAR_TPW, LOW\n"}};

const Row kRows[] = {
    // A program step that does not read its cell back leaves the cell's own data in
    // _BUF_DataIn: every cell passes, and the verify pass reads what the chip took.
    {.name = "ProgramStepWithoutReadBack",
     .device = k28C64,
     .edits = kProgramWithoutReadBack,
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}},
     .setUp = PatternInFirstCells,
     .check = ChipHoldsThePattern},
    {.name = "FuseRecordProgramStepWithoutReadBack",
     .device = LogicDevice(1019),
     .edits = kLogicProgramWithoutReadBack,
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}},
     .setUp = PatternInFirstBytes(SimGal16V8::kFuseCount),
     .check = ChipHoldsTheData},
    {.name = "PofByteProgramStepWithoutReadBack",
     .device = LogicDevice(1026),
     .edits = kLogicProgramWithoutReadBack,
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}},
     .setUp = PatternInFirstBytes(64),
     .check = ChipHoldsTheData},
    {.name = "PofCellProgramStepWithoutReadBack",
     .device = Variant(LogicDevice(1026),
                       {kCellFrame,
                        kCellFrame,
                        {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 7, 8, 0x11\n"}}),
     .edits = kLogicProgramWithoutReadBack,
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}}},
    // A script that asks for no attempt at programming still gets one.
    {.name = "NoProgrammingAttempts",
     .device = MemoryDevice(1017),
     .edits = {{"  setting _VAR_RETRY = 3      shown\n", "  setting _VAR_RETRY = 0      shown\n"}},
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}},
     .setUp = PatternInEveryCell,
     .check = ChipHoldsThePattern},
    // Page sizes the page loop cannot take: larger than 64 KB, and one whose bits look like a
    // power of two once the sign is dropped.
    {.name = "PageLargerThan64KB",
     .device = MemoryDevice(1005),
     .edits = {{"_VAR_PAGE     = 64", "_VAR_PAGE     = 0x20000"}},
     .command = &TProgramableDevGroup::Program,
     .outcome = {.errors = {"The page size 131072 of the device is not a power of two !"}},
     .setUp = PatternInFirstCells,
     .check = ChipUnchanged},
    {.name = "PageOfMostNegativeSize",
     .device = MemoryDevice(1005),
     .edits = {{"_VAR_PAGE     = 64", "_VAR_PAGE     = -2147483648"}},
     .command = &TProgramableDevGroup::Program,
     .outcome = {.errors = {"The page size -2147483648 of the device is not a power of two !"}},
     .setUp = PatternInFirstCells,
     .check = ChipUnchanged},
    {.name = "FlashPageLargerThanATransfer",
     .device = FlashDevice(1041),
     .edits = {{"_VAR_Page    = 128", "_VAR_Page    = 0x8001"}},
     .outcome = {.boxes = {"The page size of 29C010 (32769 words) cannot be programmed !"}}},
    // Fuse maps the kernel's variables cannot carry or the buffers cannot hold.
    {.name = "FuseRecordsWiderThanTheVariables",
     .device = LogicDevice(1019),
     .edits = {{"  start 0, up 1, repeat 32, count 2048",
                "  start 0, up 1, repeat 300, count 2048"}},
     .outcome = {.boxes = {"A record of the fuse map of GAL16V8 holds 38 bytes of fuses; the "
                           "script's variables hold 32 !"}}},
    {.name = "UserCodeFieldTooLarge",
     .device = kGalUes,
     .script = Record([](tools::Device& d) { d.uFieldCount = 0x1000001; }),
     .outcome = {.boxes = {"The user-code map of GAL16V8-UES cannot be laid out !"}}},
    {.name = "EFieldTooLarge",
     .device = kGalE,
     .script = Record([](tools::Device& d) { d.eFieldCount = 0x1000001; }),
     .outcome = {.boxes = {"The E-field map of E-GAL16V8 cannot be laid out !"}}},
    // A fuse-row packet whose column count says more cells than the packet holds.
    {.name = "FuseRowPacketLongerThanItsData",
     .device = LogicDevice(1026),
     .edits = {{"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 7, 8, 0x11\n"}},
     .script =
         [](tools::GroupScript& g) {
           for (tools::PofUnitSource& u : g.pofTemplates.at(0).units) {
             if (u.tag == kPofTagRows) u.stored[4] = 8;  // 8 columns of 8 rows, 56 bytes held
           }
         },
     .command = &TProgramableDevGroup::BlankCheck,
     .outcome = {.errors = {"The POF template's packet 1 does not fit its data !"}},
     .check = ChipUnchanged},
    // The counted field's width from the script: 1 to 65535 bits.
    {.name = "CountedFieldOf65536Bits",
     .device = LogicDevice(1027),
     .edits = {{"  setting _VAR_PIAbitCnt = 4\n", "  setting _VAR_PIAbitCnt = 65536\n"}},
     .outcome =
         {.boxes = {"The counted-field width of EPX64 (_VAR_PIAbitCnt) must be 1 to 65535 !"}}},
    {.name = "CountedFieldOfNegativeBits",
     .device = LogicDevice(1027),
     .edits = {{"  setting _VAR_PIAbitCnt = 4\n", "  setting _VAR_PIAbitCnt = -1\n"}},
     .outcome =
         {.boxes = {"The counted-field width of EPX64 (_VAR_PIAbitCnt) must be 1 to 65535 !"}}},
    {.name = "CountedFieldOf65535Bits",
     .device = LogicDevice(1027),
     .edits = {{"  setting _VAR_PIAbitCnt = 4\n", "  setting _VAR_PIAbitCnt = 65535\n"}}},
    // An address table that gives no total: the progress counts the addresses it holds.
    {.name = "AddressTableWithoutItsTotal",
     .device = MemoryDevice(1017),
     .script = [](tools::GroupScript& g) { g.addressTables.at(0).total = 0; },
     .command = &TProgramableDevGroup::Read,
     .outcome = {.result = 1, .logged = {"Read complete."}},
     .setUp = ShowsProgressRanges,
     .check = [](DamagedRecord& t) { EXPECT_EQ(t.ranges, std::vector<int>{0x800}); }},
    // A script that reads a fuse record outside the map (after one inside it) reads an unused
    // record: no value bits.
    {.name = "FuseRecordOutsideTheMap",
     .device = LogicDevice(1019),
     .edits = {{"  function _FUN_DEVINIT {\n",
                "  function _FUN_DEVINIT {\n    FUSE_READ_IMM 0, data\n"
                "    FUSE_READ_IMM 0x03E703E7, data\n    PRINT_HEX     data, 4, 4, 2\n"}},
     .command = &TProgramableDevGroup::BlankCheck,
     .outcome = {.result = 1, .logged = {"Device ID Code  0, 0, 0, 0,"}},
     .setUp = PatternInFirstBytes(SimGal16V8::kFuseCount),
     .check =
         [](DamagedRecord& t) {
           for (const std::string& line : t.shell.LogLines()) {
             if (line.rfind("Device ID Code", 0) == 0) {
               EXPECT_EQ(line, "Device ID Code  0, 0, 0, 0,");
             }
           }
         }},
    // A kernel header that counts fewer built-in routines than the script names: the table
    // grows to hold them.
    {.name = "BuiltinRoutinesUndercounted",
     .device = LogicDevice(1020),
     .file = KernelHeader([](TKernelHeader& h) { h.builtinCount = 0; }),
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}},
     .setUp = PatternInFirstBytes(SimGal16V8::kFuseCount),
     .check = ChipHoldsTheData},
    // A built-in routine the group does not fill: an entry of the header's count answers 1, one
    // past the group's routines in a table the header undercounts is a missing function, and
    // so is every one of a table the header counts none of and the group fills none of.
    {.name = "BuiltinRoutineNotFilled",
     .device = LogicDevice(1020),
     .edits = kSpareBuiltin,
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}},
     .setUp = PatternInFirstBytes(SimGal16V8::kFuseCount),
     .check = ChipHoldsTheData},
    {.name = "BuiltinRoutineNotFilledPastAnUndercountedTable",
     .device = LogicDevice(1020),
     .edits = kSpareBuiltin,
     .file = KernelHeader([](TKernelHeader& h) { h.builtinCount = 0; }),
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 0, .errors = {"Function code has not been initialized yet !"}},
     .setUp = PatternInFirstBytes(SimGal16V8::kFuseCount),
     .check = ChipUnchanged},
    {.name = "BuiltinRoutinesNoneCountedNoneFilled",
     .device = LogicDevice(1020),
     .edits = kOnlySpareBuiltin,
     .file = KernelHeader([](TKernelHeader& h) { h.builtinCount = 0; }),
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 0, .errors = {"Function code has not been initialized yet !"}},
     .setUp = PatternInFirstBytes(SimGal16V8::kFuseCount),
     .check = ChipUnchanged},
    // The header counts exactly the one built-in the group leaves unfilled: it answers 1.
    {.name = "BuiltinRoutineOneCountedNoneFilled",
     .device = LogicDevice(1020),
     .edits = kOnlySpareBuiltin,
     .file = KernelHeader([](TKernelHeader& h) { h.builtinCount = 1; }),
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 1, .logged = {"Programming complete."}},
     .setUp = PatternInFirstBytes(SimGal16V8::kFuseCount),
     .check = ChipHoldsTheData},
    // A set-up that moves _BUF_Address past 2 GiB of buffer stops the pass before its first
    // cell, at that address.
    {.name = "AddressPastTwoGiB",
     .device = k28C64,
     .edits =
         {{"  function _FUN_DEVINIT {\n    FILL_BYTES addrNext, 0, 4\n    PIN       WE, HIGH\n",
           "  function _FUN_DEVINIT {\n    FILL_BYTES addrNext, 0, 4\n"
           "    PUT_BITS   _BUF_Address, 0, 0x80000000, 32\n    PIN       WE, HIGH\n"}},
     .command = &TProgramableDevGroup::Program,
     .outcome = {.result = 0,
                 .logged = {"Stop at device address : (hex)80000000, (dec)2147483648 "}},
     .setUp = PatternInFirstCells,
     .check = ChipUnchanged},
    // A family routine whose 'W' object the script file lacks.
    {.name = "RoutineMissing",
     .device = k28C64,
     .file = RemoveAll('W'),
     .outcome =
         {.boxes = {"The device record 'D2' cannot be installed: Script object W1: not found in "
                    "the script file !"},
          .errors = {"Script object W1: not found in the script file !"}}},
    {.name = "PinCodeMissing",
     .device = k28C64,
     .file = RemoveAll('P'),
     .outcome =
         {.boxes = {"The device record 'D2' cannot be installed: Script object P2: not found in "
                    "the script file !"},
          .errors = {"Script object P2: not found in the script file !"}}},
    {.name = "FamilyMissing",
     .device = k28C64,
     .file = RemoveAll('M'),
     .outcome =
         {.boxes = {"The device record 'D2' cannot be installed: Script object M2: not found in "
                    "the script file !"},
          .errors = {"Script object M2: not found in the script file !"}}},
    {.name = "KernelHeaderWithANegativeCount",
     .device = k28C64,
     .file = KernelHeader([](TKernelHeader& h) { h.bufVarCount = -1; }),
     .outcome =
         {.boxes = {"The object 'Kernel' of the algorithm group file is missing or damaged !"}}},
    {.name = "BufferOutsideTheKernel",
     .device = k28C64,
     .file = DefineAs("_BUF_DataOut", 200),
     .outcome = {.boxes = {"The buffer variable '_BUF_DataOut' is outside the kernel's table !"}}},
    {.name = "RequiredSettingMissing",
     .device = MemoryDevice(1017),
     .edits = {{"  setting _VAR_RETRY = 3      shown\n", ""}},
     .outcome = {.boxes = {"The setting '_VAR_RETRY' has no value for this device !"}}},
    {.name = "MemorySizeZero",
     .device = k28C64,
     .script = Record([](tools::Device& d) { d.sizeWords = 0; }),
     .outcome = {.boxes = {"The size of 28C64 is not supported !"}}},
    {.name = "MemoryBufferPast64MB",
     .device = k28C64,
     .script = Record([](tools::Device& d) { d.bufferBytes = 0x4000001; }),
     .outcome = {.boxes = {"The size of 28C64 is not supported !"}}},
    {.name = "FlashSizeZero",
     .device = FlashDevice(1030),
     .script = Record([](tools::Device& d) { d.sizeWords = 0; }),
     .outcome = {.boxes = {"The size of 29F040 is not supported !"}}},
    {.name = "FlashBufferPastItsLimit",
     .device = FlashDevice(1030),
     .script = Record([](tools::Device& d) { d.bufferBytes = 0x4000001; }),
     .outcome = {.boxes = {"The size of 29F040 is not supported !"}}},
    {.name = "LogicWithoutFuses",
     .device = LogicDevice(1019),
     .script = Record([](tools::Device& d) { d.fuseCount = 0; }),
     .outcome = {.boxes = {"The fuse count of GAL16V8 (0) is not supported !"}}},
    {.name = "EncryptionArrayOfZeroBitCells",
     .device = MemoryDevice(1018),
     .script = Record([](tools::Device& d) { d.secondWidth = 0; }),
     .outcome = {.boxes = {"The encryption array of 87C51 is not supported !"}}},
    {.name = "EncryptionArrayOf33BitCells",
     .device = MemoryDevice(1018),
     .script = Record([](tools::Device& d) { d.secondWidth = 33; }),
     .outcome = {.boxes = {"The encryption array of 87C51 is not supported !"}}},
    {.name = "EncryptionArrayTooLong",
     .device = MemoryDevice(1018),
     .script = Record([](tools::Device& d) { d.secondSize = 0x100001; }),
     .outcome = {.boxes = {"The encryption array of 87C51 is not supported !"}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DamagedRecord, ::testing::ValuesIn(kRows),
                         [](const auto& param) { return std::string(param.param.name); });

// Every group refuses what the group it is built on refuses: each code's device with its script
// file's kernel damaged (the first step of every group fails), and with its record damaged
// where its family looks first (a memory or flash size of 0, a JEDEC device without fuses, a
// POF device whose record holds no template). A group that went on after its base refused
// would come up, or show a second box.
std::vector<Row> BaseRefusals() {
  static std::deque<std::string> names;
  std::vector<Row> rows;
  for (int code = 1000; code <= 1048; ++code) {
    const bool flash = code >= 1030, jedec = code >= 1019 && code <= 1025,
               pof = code >= 1026 && code <= 1028;
    const Device d = flash          ? FlashDevice(code)
                     : jedec || pof ? LogicDevice(code)
                                    : MemoryDevice(code);
    const std::string name = d.name;
    std::string box = "The size of " + name + " is not supported !";
    ScriptDamage record = Record([](tools::Device& r) { r.sizeWords = 0; });
    if (jedec) {
      box = "The fuse count of " + name + " (0) is not supported !";
      record = Record([](tools::Device& r) { r.fuseCount = 0; });
    } else if (pof) {
      box = "The device record of " + name + " has no POF template !";
      record = Record([](tools::Device& r) {
        r.kind = tools::RecordKind::kLogic;
        r.fuseCount = 64;
      });
    }
    names.push_back(TestName(code, d.name) + "_Kernel");
    rows.push_back(
        {.name = names.back().c_str(),
         .device = d,
         .file = KernelHeader([](TKernelHeader& h) { h.bufVarCount = -1; }),
         .outcome = {.boxes = {"The object 'Kernel' of the algorithm group file is missing or "
                               "damaged !"}}});
    names.push_back(TestName(code, d.name) + "_Record");
    rows.push_back({.name = names.back().c_str(),
                    .device = d,
                    .script = std::move(record),
                    .outcome = {.boxes = {box}}});
  }
  return rows;
}
INSTANTIATE_TEST_SUITE_P(BaseRefusals, DamagedRecord, ::testing::ValuesIn(BaseRefusals()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(DamagedRecord, ShowsWhatTheDamageLeaves) {
  const Row& row = GetParam();
  const Device& d = row.device;
  chip = d.chip(box());
  ASSERT_NE(chip, nullptr);
  Edits edits = d.edits;
  if (d.code != d.sampleCode)
    edits.insert(edits.begin(),
                 {"group " + std::to_string(d.sampleCode), "group " + std::to_string(d.code)});
  edits.insert(edits.end(), row.edits.begin(), row.edits.end());
  const std::string database =
      AssembleDamaged(Edited(SampleSource(d.sampleCode), edits), row.script, row.file);
  TrySelect(d.name, "Generic", database);
  if (row.command == nullptr) {
    // Refused with its box, or (no box) selected.
    EXPECT_EQ(gCurrentGroup == nullptr, !row.outcome.boxes.empty());
    EXPECT_EQ(shell.Boxes(), row.outcome.boxes);
    EXPECT_EQ(Errors(), row.outcome.errors);
    return;
  }
  ASSERT_NE(gCurrentGroup, nullptr) << shell.LogText();
  ASSERT_EQ(typeid(*gCurrentGroup), *d.type);
  shell.Clear();
  chipBefore = chip->Image();
  if (row.setUp) row.setUp(*this);
  EXPECT_EQ(Command(row.command), row.outcome.result) << shell.LogText();
  EXPECT_EQ(shell.Boxes(), row.outcome.boxes);
  EXPECT_EQ(Errors(), row.outcome.errors) << shell.LogText();
  for (const std::string& line : row.outcome.logged)
    EXPECT_TRUE(HasLine(shell.LogLines(), line)) << line << "\n" << shell.LogText();
  shell.onEvent = nullptr;
  if (row.check) row.check(*this);
}

// ---- The identification's address pins -----------------------------------------------------

// A transport that fails one data byte once, as a box that stopped answering would.
class FailingData : public CDrvSim {
 public:
  FailingData(SimBox& box, uint8_t code) : CDrvSim(box), code_(code) {}
  int WriteData(uint8_t b) override {
    if (b == code_ && !failed) {
      failed = true;
      gLinkError = kLinkTimeout;
      return 0;
    }
    return CDrvSim::WriteData(b);
  }
  bool failed = false;

 private:
  uint8_t code_;
};

// A 32-pin package that drives nothing: its maker code reads 0 at every setting of the
// recipe's two address pins (positions 38 and 8), so the search tries them all.
class SilentPackage32 : public SimChip {
 public:
  const char* Name() const override { return "package"; }
  int PinCount() const override { return 32; }
  SimPinRole Role(int pin) const override {
    return pin == 16 ? SimPinRole::kGround : SimPinRole::kSignal;
  }
  void Apply(std::span<const SimPinInput>, uint64_t) override {}
  std::optional<bool> Output(int) const override { return std::nullopt; }
  bool DrawsOverCurrent(std::span<const SimPinInput>) const override { return false; }
};

using AddressPins = GroupTest;

// A failure to drive an address pin ends the search at once with what the attempts before it
// found: after a finished attempt the codes it read stand; before any, the search fails.
TEST_F(AddressPins, AFailureEndsTheSearchWithTheResultSoFar) {
  struct Case {
    int state;  // the state of position 38 whose drive fails: 0 in the first attempt, 1 in the
                // second
    int result;
    uint32_t attempts;  // finished, each with its idle command
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {1, 1, 1, {"Searching for 32 pin device (man=   0h,dev=   0h)..."}},
      {0, 0, 0, {}},
  };
  ASSERT_TRUE(ConnectBox());
  ASSERT_TRUE(box().Insert(std::make_unique<SilentPackage32>()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    FailingData driver(box(), static_cast<uint8_t>(38 * 4 + c.state));
    CDrvBase* const previous = gDriver;
    gDriver = &driver;
    shell.Clear();
    const uint32_t idles = box().Stats().commands[PC_IDLE];
    uint16_t maker = 7, device = 7;
    EXPECT_EQ(AutoSearchById(&maker, &device), c.result);
    gDriver = previous;
    EXPECT_TRUE(driver.failed) << "the drive of the address pin was tried";
    EXPECT_EQ(box().Stats().commands[PC_IDLE] - idles, c.attempts);
    EXPECT_EQ(shell.LogLines(), c.lines);
    EXPECT_EQ(maker, 0);
    EXPECT_EQ(device, 0);
  }
}

// A failure to select the device code (the drive of the recipe's select pin, position 19 of
// the 32-pin recipe) fails the attempt, and with it the search: no code is taken from a read
// that was not made.
TEST_F(AddressPins, AFailedSelectOfTheDeviceCodeFailsTheSearch) {
  ASSERT_TRUE(ConnectBox());
  ASSERT_TRUE(box().Insert(std::make_unique<SilentPackage32>()));
  FailingData driver(box(), static_cast<uint8_t>(19 * 4 + 1));
  CDrvBase* const previous = gDriver;
  gDriver = &driver;
  shell.Clear();
  const uint32_t idles = box().Stats().commands[PC_IDLE];
  uint16_t maker = 7, device = 7;
  EXPECT_EQ(AutoSearchById(&maker, &device), 0);
  gDriver = previous;
  EXPECT_TRUE(driver.failed) << "the select pin's drive was tried";
  EXPECT_EQ(box().Stats().commands[PC_IDLE] - idles, 0u) << "an attempt finished";
  EXPECT_EQ(shell.LogLines(), std::vector<std::string>{});
  EXPECT_EQ(maker, 0);
  EXPECT_EQ(device, 0);
}

// ---- The classes of the script objects -------------------------------------------------------

using FreshRegistry = GroupTest;

// The factory registers the classes of the objects it reads itself: in a program that has read
// no script object before, a memory device and a logic device (whose fuse codes are read with
// it) come up.
TEST_F(FreshRegistry, TheFactoryRegistersTheClassesItReads) {
  ASSERT_TRUE(ConnectBox());
  for (const char* name : {"27C256", "GAL16V8"}) {
    SCOPED_TRACE(name);
    TSelectedDevice device;
    ASSERT_TRUE(FindSampleDevice("Generic", name, &device));
    DestroyDevGroup();
    ResetStreamsState();
    CreateDevGroup(device);
    EXPECT_NE(gCurrentGroup, nullptr) << shell.LogText();
  }
  RegisterDevicedbTypes();
  RegisterKernelTypes();
}

// ---- A family without configuration pages ---------------------------------------------------

using NoPages = GroupTest;

// The 28C64's family gives no configuration pages and no configuration set: its Configuration
// opens no sheet (the memory family's page layout alone shows nothing).
TEST_F(NoPages, ConfigurationOpensNothing) {
  Select("28C64");
  ASSERT_EQ(gOptionPages[0], nullptr);
  ASSERT_NE(gCurrentGroup->pageLayouts[0], nullptr);
  gCurrentGroup->Configuration();
  EXPECT_EQ(ui.calls, std::vector<std::string>{});
}

// ---- A script's message level past the table ----------------------------------------------------

using ErrorLevel = GroupTest;

// A script that set its message level past the four levels and then lost the box: the
// time-out and then the code by its number, at the error level.
TEST_F(ErrorLevel, ALevelPastTheTableReportsTheCodeAtTheErrorLevel) {
  ASSERT_TRUE(ConnectBox());
  box().InjectFault(SimFault::Unplug());
  ShowErrorCode(kLinkTimeout, 7);
  EXPECT_EQ(shell.LogText(true), "3: Time-Out error !\n3: Error code = 1");
}

}  // namespace
}  // namespace zx::test::codes
