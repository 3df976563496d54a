// Damaged device records and scripts, one table: each row damages a sample device's script (its
// source text edited, the parsed script changed where the assembler would refuse the text, or
// the assembled file changed where no record the assembler writes can say it), selects the
// device and runs a command, and expects what a user sees: the refusal, the log's lines, the
// result, and the chip and the buffer left as they should be.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "devicedb/script_records.h"
#include "engine/groups/insertion_check.h"
#include "engine/kernel/kernel.h"
#include "sim/sim_samples.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/groups/code_devices.h"
#include "tools/script_parser.h"
#include "tools/script_writer.h"

namespace zx::test::codes {
namespace {

using Slot = int (TProgramableDevGroup::*)();
// Damage the assembler would refuse in the source: made to the parsed script.
using ScriptDamage = std::function<void(tools::GroupScript&)>;
// Damage no record the assembler writes can say: made to the assembled file (the parsed script
// tells what it holds).
using FileDamage = std::function<void(TResourceFile&, const tools::GroupScript&)>;

inline std::unique_ptr<Chip> Eeprom28C64(SimBox& box) {
  return Sample<SimMemoryChip, MemoryChip>(box, "28C64");
}
const Device k28C64{1000, "28C64", 1000, {}, &typeid(TMemGroup), &Eeprom28C64};

struct Row;

class DamagedRecord : public CodeTest, public ::testing::WithParamInterface<Row> {
 public:
  using CodeTest::chip;
  using CodeTest::FillRange;
  using CodeTest::Inside;
  using CodeTest::Outside;
  using CodeTest::Range;
  using GroupTest::SocketAfter;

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
};

// What a row expects. A row without a command expects its device to be refused.
struct Outcome {
  int result = 0;
  std::vector<std::string> boxes;
  // Every line at the error levels (3 to 5), in order.
  std::vector<std::string> errors;
  // Lines that must be among the log's lines, and lines that must not.
  std::vector<std::string> logged;
  std::vector<std::string> absent;
};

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
  DamagedRecord::SocketAfter after = DamagedRecord::SocketAfter::kDead;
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
void ChipUnchanged(DamagedRecord& t) {
  EXPECT_EQ(t.chip->Image(), t.chipBefore);
}

// ---- The table -------------------------------------------------------------------------------

// The 28C64's program step without its read-back: the cell's data stays in _BUF_DataIn.
const Edits kProgramWithoutReadBack = {
    {"    FILL_BYTES         _BUF_DataIn, 0, 4\n    READ_PIN_LIST      DATA, _BUF_DataIn\n"
     "    PIN                OE, HIGH\n",
     "    PIN                OE, HIGH\n"}};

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
    EXPECT_EQ(gCurrentGroup, nullptr);
    EXPECT_EQ(shell.Boxes(), row.outcome.boxes);
    EXPECT_EQ(Errors(), row.outcome.errors);
    return;
  }
  ASSERT_NE(gCurrentGroup, nullptr) << shell.LogText();
  ASSERT_EQ(typeid(*gCurrentGroup), *d.type);
  shell.Clear();
  chipBefore = chip->Image();
  if (row.setUp) row.setUp(*this);
  EXPECT_EQ(Command(row.command, row.after), row.outcome.result) << shell.LogText();
  EXPECT_EQ(shell.Boxes(), row.outcome.boxes);
  EXPECT_EQ(Errors(), row.outcome.errors) << shell.LogText();
  for (const std::string& line : row.outcome.logged)
    EXPECT_TRUE(HasLine(shell.LogLines(), line)) << line << "\n" << shell.LogText();
  for (const std::string& line : row.outcome.absent)
    EXPECT_FALSE(HasLine(shell.LogLines(), line)) << line << "\n" << shell.LogText();
  if (row.check) row.check(*this);
}

}  // namespace
}  // namespace zx::test::codes
