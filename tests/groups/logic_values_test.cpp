// The values the programmable-logic groups are given, each held in a table against what the
// group does: what selecting a device of each code sets (the status pane, the buffer, the file
// options, the configuration page, the vector store, the checksum range); what the script reads
// in the walk's variables for every record of every pass (the record's row, column, type, value
// and presence bits, the operation code); the time limit of every device step and of the
// function test's own exchanges; and every entry of the signature routines' parameter tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "buffers/fuse_buffer.h"
#include "sim/sim_logic.h"
#include "tests/buffers/fuse_program.h"
#include "tests/groups/code_devices.h"
#include "tests/groups/logic_fixture.h"
#include "tests/groups/packet_deadline_trace.h"

namespace zx::test::codes {
namespace {

constexpr int kPins = 20;  // every sample logic device

TLogicGroup* Logic() {
  return dynamic_cast<TLogicGroup*>(gCurrentGroup);
}

// The packed fuse sum of fuses that start at bit `start` of the first byte.
uint32_t FuseSumFrom(const std::vector<uint8_t>& fuses, int start) {
  std::vector<uint8_t> shifted(static_cast<size_t>(start), 0);
  shifted.insert(shifted.end(), fuses.begin(), fuses.end());
  return FuseSum(shifted);
}

uint32_t ByteSum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes)
    sum += b;
  return sum;
}

// The extended JEDEC device with an E field of 12 fuses (one record in row 70) and a user code
// of 8 (row 72), in an array that has those rows.
const char kFieldCodes[] = R"(fusecode E {
  section T, start 7, count 12
  section P, start 70, count 12
  section I, start 0, count 12
  section O, start 0, up 1, count 12
  section R, start 12, count 1
}

fusecode U {
  section T, start 8, count 8
  section P, start 72, count 8
  section I, start 0, count 8
  section O, start 0, up 1, count 8
  section R, start 8, count 1
}

device "GAL16V8" {)";
constexpr int kEFuses = 12;
constexpr int kUserFuses = 8;

// An array the walks are read through their prints only.
class PrintedArray : public FuseArrayChip {
 public:
  using FuseArrayChip::FuseArrayChip;
  std::vector<uint8_t> Image() const override { return {}; }
  void Poke(size_t, uint8_t) override {}
};

std::unique_ptr<Chip> FieldsArray(SimBox& box) {
  return Put<SimFuseArray, PrintedArray>(box, "FIELDS", 73, 2);
}

// The translated device under translation 1: one column of 8 one-byte cells whose bits 0 and 6
// count (both in the translation's first group), in an array of 7 rows of 46 cells.
std::unique_ptr<Chip> SecondTranslationArray(SimBox& box) {
  return Put<SimFuseArray, PrintedArray>(box, "TRS1", 7, 46);
}
Device SecondTranslation() {
  return Variant(LogicDevice(1028),
                 {{"  setting _VAR_POFTrsIndex = 0\n", "  setting _VAR_POFTrsIndex = 1\n"},
                  {"  rows 0, 0, 7, 8, 0x11\n", "  rows 0, 0, 1, 8, 0x41\n"}},
                 &SecondTranslationArray);
}

Device ExtendedWithFields() {
  return Variant(LogicDevice(1024),
                 {{"device \"GAL16V8\" {", kFieldCodes},
                  {"  fusecode GAL16V8\n", "  fusecode GAL16V8\n  efield 12, E\n  ufield 8, U\n"}},
                 &FieldsArray);
}

// ---- The operation options ---------------------------------------------------------------

// Each flag the logic families read is the bit of its check box on the "Device Operation
// Option" sheet (the sheet sets bit i for check box i); the two without a box above them.
// Each radio value is the group of its title.
// The kernel's map select reaches the group's coded map: each index chooses its code.
class KernelMapView : public EngineTest {};

TEST_F(KernelMapView, SelectingAMapChoosesTheGroupsCodeOfThatIndex) {
  auto first = EightByEightCode();
  auto second = TwoByThreeCode();
  gMainBuffer = new TBuffer(64, 4);
  TFuseCode* codes[] = {first.get(), second.get()};
  TFuseMapBuffer map(codes, 2);
  KernelFuseMapOf view(&map);
  view.SelectMap(1);
  EXPECT_EQ(map.Code(), second.get());
  view.SelectMap(0);
  EXPECT_EQ(map.Code(), first.get());
}

TEST(LogicOptions, EachFlagIsTheBitOfItsCheckBoxAndEachRadioTheGroupOfItsTitle) {
  const struct {
    uint32_t flag;
    int bit;
    const char* label;
  } flags[] = {
      {LOGOPT_INSERTION_TEST, 0, "Insertion Test"},
      {LOGOPT_BLANK_CHECK, 1, "Blank Check"},
      {LOGOPT_PROGRAM, 2, "Program"},
      {LOGOPT_VERIFY, 3, "Verify"},
      {LOGOPT_FUNCTION_TEST, 4, "Function Test"},
      {LOGOPT_SECURE, 5, "Secure aft.Prog."},
      {LOGOPT_FUNTEST_AFTER_SECURE, 6, "FunTst aft.Secure"},
      {LOGOPT_AUTO_ERASE, 7, "Auto Erase/Over Write"},
      {LOGOPT_DEVICE_ID_CHECK, 8, "Device ID Check"},
      {LOGOPT_KEEP_VARIABLES, 9, nullptr},
      {LOGOPT_POST_PROGRAM, 10, nullptr},
  };
  for (const auto& f : flags) {
    EXPECT_EQ(f.flag, 1u << f.bit) << f.bit;
    const char* label = LOGIC_OPTION_LAYOUT.CheckLabel(f.bit);
    if (f.label == nullptr) {
      EXPECT_EQ(label, nullptr) << f.bit;
    } else {
      ASSERT_NE(label, nullptr) << f.bit;
      EXPECT_STREQ(label, f.label);
    }
  }
  const struct {
    int index;
    const char* title;
  } radios[] = {{kRadioFunTestVoltage, "FunTest Voltage"},
                {kRadioFunTestDisplay, "FunTest Display"},
                {kRadioVectorXState, "Vector 'X's State"}};
  for (const auto& r : radios) {
    const TOptionGroup* group = LOGIC_OPTION_LAYOUT.RadioGroup(r.index);
    ASSERT_NE(group, nullptr) << r.index;
    EXPECT_STREQ(group->title, r.title);
  }
}

// ---- What selecting a device sets -------------------------------------------------------------

struct Selection {
  Device device;
  const TOptionLayout* page;  // the configuration page (none: the POF groups have none)
  int kind;                   // the status pane's device kind: 1 fuse map, 2 POF
  uint32_t size;              // fuses or data bytes: the buffer, the pane, the file options
  const char* fileName;       // the file options' name
};

void PrintTo(const Selection& s, std::ostream* out) {
  *out << s.device.code << " " << s.device.name;
}

// clang-format off
const Selection kSelections[] = {
    {LogicDevice(1019), &JED_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {LogicDevice(1020), &JED_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {LogicDevice(1021), &JED_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {LogicDevice(1022), &JED_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {LogicDevice(1023), &JED_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {LogicDevice(1024), &EJED_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {ExtendedWithFields(), &EJED_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {LogicDevice(1025), &XC95_CONFIG_PAGE_LAYOUT, 1, SimGal16V8::kFuseCount, "*.JED"},
    {LogicDevice(1026), nullptr, 2, 64, "*.POF"},
    {LogicDevice(1027), nullptr, 2, 8, "*.POF"},
    {LogicDevice(1028), nullptr, 2, 56, "*.POF"},
    {SecondTranslation(), nullptr, 2, 8, "*.POF"},
};
// clang-format on

class LogicSelection : public CodeTest, public ::testing::WithParamInterface<Selection> {};

// A case's name: its code and device, and what its variant adds.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    const Device& d = info.param.device;
    return TestName(d.code, d.name) + (d.chip == &FieldsArray              ? "_fields"
                                       : d.chip == &SecondTranslationArray ? "_translation1"
                                                                           : "");
  }
};

INSTANTIATE_TEST_SUITE_P(Codes, LogicSelection, ::testing::ValuesIn(kSelections), CaseName());

TEST_P(LogicSelection, SetsThePaneTheBufferTheFileOptionsAndThePages) {
  const Selection& s = GetParam();
  Start(s.device);
  TLogicGroup* g = Logic();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->optionLayout, &LOGIC_OPTION_LAYOUT);
  EXPECT_EQ(g->pageLayouts[0], s.page);
  for (int i = 1; i < kMaxOptionPages; ++i)
    EXPECT_EQ(g->pageLayouts[i], nullptr) << i;

  // The buffer holds the device's fuses (one a byte) or its data bytes, erased.
  ASSERT_EQ(gMainBuffer->Size(), static_cast<int>(s.size));
  const std::vector<uint8_t> buffer = Buffer();
  EXPECT_EQ(buffer, std::vector<uint8_t>(s.size, 0xFF));

  // The pane: the device's kind and size, no vectors, the checksum of the buffer.
  EXPECT_EQ(gDevView.deviceKind, s.kind);
  EXPECT_EQ(gDevView.sizeLine, std::to_string(s.size));
  EXPECT_EQ(gDevView.vectorCount, 0);
  // The E field's fuses count from the bit after the main fuses (2194 mod 8 = 2).
  uint32_t sum = s.kind == 1 ? FuseSum(buffer) : ByteSum(buffer);
  if (s.device.chip == &FieldsArray) {
    ASSERT_TRUE(g->eFieldFuses && g->eFieldMap && g->userCodeFuses && g->userCodeMap);
    EXPECT_EQ(g->eFieldFuses->Size(), kEFuses);
    EXPECT_EQ(g->userCodeFuses->Size(), kUserFuses);
    sum += FuseSumFrom(std::vector<uint8_t>(kEFuses, 0xFF), 2);
  } else {
    EXPECT_FALSE(g->eFieldFuses || g->eFieldMap || g->userCodeFuses || g->userCodeMap);
  }
  EXPECT_EQ(gDevView.checksum, sum);

  // The file options a project keeps, and the load dialog starts from.
  EXPECT_STREQ(g->fileOptions->fileName, s.fileName);
  EXPECT_EQ(g->fileOptions->size, s.size);

  // The vector store: a vector a pin, room for 500 before it grows, none yet.
  ASSERT_TRUE(g->vectors);
  EXPECT_EQ(g->vectors->recordSize, kPins);
  EXPECT_EQ(g->vectors->count, 0);
  EXPECT_EQ(g->vectors->capacity, 500);
  EXPECT_EQ(g->vectorData->Size(), kPins * 500);

  // A POF device's checksum covers the whole buffer while the range's switch (bit 0) is off.
  if (s.kind == 2) {
    EXPECT_EQ(g->checksumRange.start, 0);
    EXPECT_EQ(g->checksumRange.end, static_cast<int>(s.size) - 1);
    EXPECT_EQ(g->checksumRange.flags, 2);
    EXPECT_EQ(gMainBuffer->checksumRange, &g->checksumRange);
    gMainBuffer->SetByte(0, 0x12);
    EXPECT_EQ(gMainBuffer->SumSelection(), ByteSum(Buffer()));
  }
}

// ---- The editors ------------------------------------------------------------------------------

// A group UI that notes what each fuse editor was opened over.
class EditorRecorder : public HeadlessGroupUi {
 public:
  struct Opened {
    std::string what;
    const void* state;
    const TBuffer* first;
    const void* second;
    const TFuseMapBuffer* map;
    int blank;
  };
  std::vector<Opened> opened;

  int EditFuseMapJed(const TSelectedDevice* device, TBuffer* eFuses, TJedLogGroup* group,
                     TFuseMapBuffer* map, int blankFlag) override {
    opened.push_back({"jed", device, eFuses, group, map, blankFlag});
    return HeadlessGroupUi::EditFuseMapJed(device, eFuses, group, map, blankFlag);
  }
  int EditFuseMapEJed(int* state, TBuffer* eFuses, TJedLogGroup* group, TFuseMapBuffer* map,
                      int blankBit) override {
    opened.push_back({"e-field", state, eFuses, group, map, blankBit});
    return HeadlessGroupUi::EditFuseMapEJed(state, eFuses, group, map, blankBit);
  }
  int EditFuseMap(int* state, TBuffer* eFuses, TBuffer* userFuses, TFuseMapBuffer* map,
                  int blankBit) override {
    opened.push_back({"user code", state, eFuses, userFuses, map, blankBit});
    return HeadlessGroupUi::EditFuseMap(state, eFuses, userFuses, map, blankBit);
  }
};

using LogicEditors = CodeTest;

// The fuse-map editor over the main map, the E-field editor over the E field (with its
// state word), the user-code editor over the user code (with the second word), each with the
// device's blank bit; without an E field or a user code their editors open nothing.
TEST_F(LogicEditors, EachFuseEditorOpensOverItsMapWithTheBlankBit) {
  EditorRecorder recorder;
  ScopedGroupUi installed(&recorder);
  Start(ExtendedWithFields());
  auto* g = dynamic_cast<TEJedLogGroup*>(gCurrentGroup);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->blankByte & 1, 1);
  g->EditBuffer();
  g->EditEFieldFuses();
  g->EditUserCodeFuses();
  ASSERT_EQ(recorder.opened.size(), 3u);
  const EditorRecorder::Opened& main = recorder.opened[0];
  EXPECT_EQ(main.what, "jed");
  EXPECT_EQ(main.state, g->selectedDevice);
  EXPECT_EQ(main.first, g->eFieldFuses.get());
  EXPECT_EQ(main.second, g);
  EXPECT_EQ(main.map, g->fuseMap.get());
  const EditorRecorder::Opened& e = recorder.opened[1];
  EXPECT_EQ(e.what, "e-field");
  EXPECT_EQ(e.state, &g->editorStates[0]);
  EXPECT_EQ(e.first, g->eFieldFuses.get());
  EXPECT_EQ(e.second, g);
  EXPECT_EQ(e.map, g->eFieldMap.get());
  const EditorRecorder::Opened& u = recorder.opened[2];
  EXPECT_EQ(u.what, "user code");
  EXPECT_EQ(u.state, &g->editorStates[1]);
  EXPECT_EQ(u.first, g->eFieldFuses.get());
  EXPECT_EQ(u.second, g->userCodeFuses.get());
  EXPECT_EQ(u.map, g->userCodeMap.get());
  for (const auto& o : recorder.opened)
    EXPECT_EQ(o.blank, 1) << o.what;

  // A device without the fields: the main editor only, with a blank bit 0 for a blank byte 0.
  recorder.opened.clear();
  SelectDevice(Variant(LogicDevice(1024), {{"  blank    0xFF ", "  blank    0xFE "}}));
  g = dynamic_cast<TEJedLogGroup*>(gCurrentGroup);
  ASSERT_NE(g, nullptr);
  g->EditBuffer();
  g->EditEFieldFuses();
  g->EditUserCodeFuses();
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0].what, "jed");
  EXPECT_EQ(recorder.opened[0].blank, 0);
}

// ---- The function test's vectors ------------------------------------------------------------

using LogicVectorRun = CodeTest;

// A run that shows failing vectors only looks at its progress dialog at every fourth vector
// (0, 4, 8, ...): a Cancel seen at the second look stops the run after the fifth vector.
TEST_F(LogicVectorRun, ThePassingVectorsLookAtTheDialogEveryFourthVector) {
  Start(LogicDevice(1019));
  TLogicGroup* g = Logic();
  for (int i = 0; i < 9; ++i)
    ASSERT_GT(g->vectors->Append("XXXXXXXXXNXXXXXXXXXN"), 0);  // nothing compared
  g->Options()->optionFlags = 0;
  g->Options()->radioValues[kRadioFunTestVoltage] = 2;  // once
  g->Options()->radioValues[kRadioFunTestDisplay] = 0;  // failing vectors only
  Passes(&TProgramableDevGroup::FunctionTest,
         {"Total 9 vectors, 9 passed 0 error !", "Function test complete !"});
  EXPECT_EQ(shell.polls, 3);
  shell.Clear();
  shell.cancelAtPoll = 2;
  EXPECT_EQ(Command(&TProgramableDevGroup::FunctionTest), 0);
  EXPECT_EQ(shell.LogLines(kMsgResult),
            (std::vector<std::string>{"Total 9 vectors, 5 passed 0 error !"}))
      << shell.LogText();
  EXPECT_TRUE(shell.Logged("User break !"));
}

// ---- The signature routines' tables -----------------------------------------------------------

using LatticeTables = CodeTest;

// Parameter index 5 decodes the parameter word through its tables: the programming and verify
// levels (500 + 50 k hundredths of a volt for k = 0 to 31), the programming pulse (14
// entries), the erase pulse (7) and the verify pulse (4). Every entry of every table.
TEST_F(LatticeTables, EveryEntryOfTheParameterWordsTablesGivesItsValue) {
  Start(LogicDevice(1020));
  auto* g = dynamic_cast<TLatticeGroup*>(gCurrentGroup);
  ASSERT_NE(g, nullptr);
  const int32_t tpwp[] = {5, 10, 50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000};
  const int32_t tpwpBe[] = {100, 250, 500, 1000, 2000, 4000, 8000};
  const int32_t tpwv[] = {5, 10, 50, 100};
  for (uint32_t k = 0; k < 32; ++k) {
    const uint32_t viev = 31 - k;
    const uint32_t p = (k << 9) | (viev << 14) | ((k % 14) << 5) | ((k % 7) << 2) | (k % 4);
    for (auto routine :
         {&TLatticeGroup::PesAccess, &TLatticeGroup::PesAccessLV, &TLatticeGroup::PesAccessPLSI}) {
      SCOPED_TRACE(testing::Message() << "entry " << k << ", routine "
                                      << (routine == &TLatticeGroup::PesAccess     ? "PES_Access"
                                          : routine == &TLatticeGroup::PesAccessLV ? "LV"
                                                                                   : "PLSI"));
      uint8_t* b = g->bufDataIn->bytes;
      std::fill(b, b + TKernelBuf::kBytes, 0);
      b[1] = routine == &TLatticeGroup::PesAccessLV ? 0x25 : 5;
      b[2] = static_cast<uint8_t>(*g->devId);
      b[3] = static_cast<uint8_t>(*g->manId);
      for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<uint8_t>(p >> (8 * i));
      ASSERT_EQ((g->*routine)(), 1u);
      EXPECT_EQ(*g->viep, static_cast<int32_t>(500 + 50 * k));
      EXPECT_EQ(*g->viev, static_cast<int32_t>(500 + 50 * viev));
      EXPECT_EQ(*g->viep1, *g->viep);
      EXPECT_EQ(*g->viev1, *g->viev);
      EXPECT_EQ(*g->tpwp, tpwp[k % 14]);
      EXPECT_EQ(*g->tpwpBe, tpwpBe[k % 7]);
      EXPECT_EQ(*g->tpwv, tpwv[k % 4]);
    }
  }
}

// ---- What the script reads in the walk's variables -------------------------------------------

// A script variable the device's functions print, and how many of its bytes.
struct Var {
  const char* name;
  int bytes;
};

// The device's load and program functions print the variables first thing, one log line of
// hexadecimal bytes each at level 0; the program function's lines after the notice text 3.
constexpr int kLoadText = 0;
constexpr int kProgramText = 3;
const std::string kProgramPrefix = "Erasing again.  ";

std::string PrintLines(const std::vector<Var>& vars, int text) {
  std::string lines;
  for (const Var& v : vars) {
    lines += "    PRINT_HEX       " + std::string(v.name) + ", " + std::to_string(v.bytes) + ", " +
             std::to_string(text) + ", 0\n";
  }
  return lines;
}

Edits PrintingEdits(const std::vector<Var>& vars) {
  return {{"  function _FUN_LOAD {\n", "  function _FUN_LOAD {\n" + PrintLines(vars, kLoadText)},
          {"  function _FUN_PROGRAM {\n",
           "  function _FUN_PROGRAM {\n" + PrintLines(vars, kProgramText)}};
}

using Bytes = std::vector<uint8_t>;

// One print of the variables: by the load ('L') or the program ('P') function, each
// variable's bytes.
struct Seen {
  char function;
  std::vector<Bytes> values;
};
// What one print must show; a value left out is not the walk's to set in that mode.
struct Expected {
  char function;
  std::vector<std::optional<Bytes>> values;
};

Bytes HexBytes(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.find_first_not_of(' ') == std::string::npos) continue;
    out.push_back(static_cast<uint8_t>(std::strtoul(item.c_str(), nullptr, 16)));
  }
  return out;
}

std::vector<Seen> SeenPrints(const HeadlessShell& shell, size_t vars) {
  std::vector<Seen> out;
  for (const ShellEvent& e : shell.events) {
    if (e.kind != ShellEvent::kLog || e.value != 0) continue;
    const bool program = e.text.rfind(kProgramPrefix, 0) == 0;
    if (out.empty() || out.back().values.size() == vars) out.push_back({program ? 'P' : 'L', {}});
    out.back().values.push_back(HexBytes(program ? e.text.substr(kProgramPrefix.size()) : e.text));
  }
  return out;
}

std::string Text(const Bytes& bytes) {
  std::string text;
  char item[4];
  for (uint8_t b : bytes) {
    std::snprintf(item, sizeof item, "%02x ", b);
    text += item;
  }
  return text;
}

// The prints in their order, each with what it must show; the first that differs is named.
void ExpectPrints(const std::vector<Seen>& seen, const std::vector<Expected>& want,
                  const std::vector<Var>& vars) {
  EXPECT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < std::min(seen.size(), want.size()); ++i) {
    std::string differs;
    if (seen[i].function != want[i].function)
      differs += std::string(" function ") + seen[i].function + ", not " + want[i].function;
    for (size_t v = 0; v < vars.size(); ++v) {
      if (v >= seen[i].values.size()) {
        differs += std::string(" ") + vars[v].name + " not printed";
        continue;
      }
      // A record narrower than the printed bytes: its own bytes count.
      const Bytes& got = seen[i].values[v];
      if (!want[i].values[v] ||
          (got.size() >= want[i].values[v]->size() &&
           std::equal(want[i].values[v]->begin(), want[i].values[v]->end(), got.begin()))) {
        continue;
      }
      differs += std::string(" ") + vars[v].name + " " + Text(seen[i].values[v]) + "not " +
                 Text(*want[i].values[v]);
    }
    if (!differs.empty()) {
      ADD_FAILURE() << "print " << i << ":" << differs;
      return;
    }
  }
}

Bytes Le(uint32_t value, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// The three record walks: the JEDEC groups', the POF fuse-map group's and the translated
// map's. Each gives the script the record's row and column (the translated map the row in
// _BUF_Col, the column in _BUF_Row), its type and the operation code, and by mode the
// record's presence bits, its value bits (or the blank bits) and, to program, the value bits
// as what is read back.
enum class Walk { kJedec, kPofFuse, kTranslated };

std::vector<Var> RecordVars(Walk walk, int n) {
  if (walk == Walk::kTranslated) {
    return {{"_BUF_Col", 2},  {"_BUF_Row", 2},     {"_BUF_FuseType", 4}, {"_BUF_Mode", 4},
            {"_BUF_Mask", n}, {"_BUF_DataOut", n}, {"_BUF_DataIn", n}};
  }
  return {{"_BUF_PLine", 2},    {"_BUF_ILine", 2},   {"_BUF_FuseType", 4}, {"_BUF_Mode", 4},
          {"_BUF_DataMask", n}, {"_BUF_DataOut", n}, {"_BUF_DataIn", n}};
}
enum { kVarMask = 4, kVarOut = 5, kVarIn = 6 };

// The prints of one pass in `mode` over the records in use, row by row.
void AddRecordPass(std::vector<Expected>& out, Walk walk, TFuseBuffer& map, int16_t mode,
                   uint8_t blank) {
  const int n = map.N();
  TFuseBuf record(n);
  for (uint32_t r = 0; r < map.Rows(); ++r) {
    for (uint32_t c = 0; c < map.Columns(); ++c) {
      ASSERT_TRUE(
          map.ReadRecord(static_cast<uint16_t>(r), static_cast<uint16_t>(c), record.Bytes()));
      if (!record.Used()) continue;
      const Bytes presence(record.Presence(), record.Presence() + n);
      const Bytes values(record.Values(), record.Values() + n);
      Bytes blanks = presence;
      for (uint8_t& b : blanks)
        b &= blank;
      Expected e{'L',
                 {Le(r, 2), Le(c, 2), Le(record.Type(), 4), Le(static_cast<uint32_t>(mode), 4),
                  std::nullopt, std::nullopt, std::nullopt}};
      auto& v = e.values;
      const bool jedec = walk == Walk::kJedec;
      const bool fuse = walk == Walk::kPofFuse;
      switch (mode) {
        case kModeRead:
          if (!fuse) v[kVarOut] = values;
          if (jedec || fuse) v[kVarMask] = presence;
          break;
        case kModeProgram:
          v[kVarMask] = presence;
          v[kVarOut] = values;
          v[kVarIn] = values;
          break;
        case kModeProgramVerify:
        case kModeVerify:
          v[kVarOut] = values;
          if (fuse) v[kVarMask] = presence;
          break;
        case kModeBlankCheck:
          if (jedec) v[kVarOut] = blanks;
          if (fuse) v[kVarMask] = presence;
          break;
        default:
          break;
      }
      if (mode == kModeProgram) {
        e.function = 'P';
        out.push_back(e);
        e.function = 'L';  // the program function reads the record back
      }
      out.push_back(e);
    }
  }
}

struct RecordWalkCase {
  Device device;
  Walk walk;
  std::vector<int16_t> programModes;  // the passes of Program (blank check, program, verify)
};

void PrintTo(const RecordWalkCase& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

const std::vector<int16_t> kProgramPasses = {kModeBlankCheck, kModeProgram, kModeVerify};

// clang-format off
const RecordWalkCase kRecordWalks[] = {
    {LogicDevice(1019), Walk::kJedec, kProgramPasses},
    {LogicDevice(1020), Walk::kJedec, kProgramPasses},
    {LogicDevice(1021), Walk::kJedec, kProgramPasses},
    {LogicDevice(1022), Walk::kJedec, kProgramPasses},
    {LogicDevice(1023), Walk::kJedec, kProgramPasses},
    // Verified at its two levels.
    {LogicDevice(1024), Walk::kJedec, {kModeBlankCheck, kModeProgram, kModeVerify, kModeVerify}},
    // Each pass walks the E field and the user code after the main map.
    {ExtendedWithFields(), Walk::kJedec,
     {kModeBlankCheck, kModeProgram, kModeVerify, kModeVerify}},
    // A program-verify pass after the program pass.
    {LogicDevice(1025), Walk::kJedec,
     {kModeBlankCheck, kModeProgram, kModeProgramVerify, kModeVerify}},
    {LogicDevice(1027), Walk::kPofFuse, kProgramPasses},
    {LogicDevice(1028), Walk::kTranslated, kProgramPasses},
    {SecondTranslation(), Walk::kTranslated, kProgramPasses},
};
// clang-format on

class LogicRecordWalk : public CodeTest, public ::testing::WithParamInterface<RecordWalkCase> {};

INSTANTIATE_TEST_SUITE_P(Codes, LogicRecordWalk, ::testing::ValuesIn(kRecordWalks), CaseName());

// Program (blank check, program, verify) and Read of a pattern: every record in use is handed
// to the script once per pass, in row order, with what the pass must give it.
TEST_P(LogicRecordWalk, EveryRecordReachesTheScriptWithItsRowColumnTypeAndBits) {
  const RecordWalkCase& c = GetParam();
  ASSERT_NE(c.device.chip, nullptr);
  chip = c.device.chip(box());
  ASSERT_NE(chip, nullptr);
  // The record width of the device's map, known once it is selected.
  Device probe = c.device;
  SelectDevice(probe);
  ASSERT_TRUE(Logic() && Logic()->fuseMap);
  const std::vector<Var> vars = RecordVars(c.walk, Logic()->fuseMap->N());
  SelectDevice(Variant(c.device, PrintingEdits(vars)));
  for (size_t i = 0; i < static_cast<size_t>(gMainBuffer->Size()); ++i)
    range.push_back(i);
  FillRange(c.device.code, true);
  TLogicGroup* g = Logic();
  // The E field and the user code (where the device has them) hold patterns of their own.
  const auto fieldPattern = [](TBuffer* fuses, int seed) {
    Bytes bytes;
    for (int i = 0; fuses != nullptr && i < fuses->Size(); ++i)
      bytes.push_back(static_cast<uint8_t>(((i + seed) * 5 / 3) & 1));
    return bytes;
  };
  const Bytes eFuses = fieldPattern(g->eFieldFuses.get(), 1);
  const Bytes userFuses = fieldPattern(g->userCodeFuses.get(), 2);
  for (size_t i = 0; i < eFuses.size(); ++i)
    g->eFieldFuses->SetByte(static_cast<int>(i), eFuses[i]);
  for (size_t i = 0; i < userFuses.size(); ++i)
    g->userCodeFuses->SetByte(static_cast<int>(i), userFuses[i]);
  TakeBuffer();
  // Each pass walks the main map, then the E field's and the user code's.
  std::vector<TFuseBuffer*> maps = {Logic()->fuseMap.get()};
  if (g->eFieldMap) maps.push_back(g->eFieldMap.get());
  if (g->userCodeMap) maps.push_back(g->userCodeMap.get());
  const uint8_t blank = gCurrentGroup->blankByte;

  std::vector<Expected> program;
  for (int16_t mode : c.programModes) {
    for (TFuseBuffer* map : maps)
      AddRecordPass(program, c.walk, *map, mode, blank);
  }
  std::vector<Expected> read;
  for (TFuseBuffer* map : maps)
    AddRecordPass(read, c.walk, *map, kModeRead, blank);
  ASSERT_GT(read.size(), 1u);

  gCurrentGroup->Options()->optionFlags = LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY;
  Passes(&TProgramableDevGroup::Program, {"Programming complete."});
  ExpectPrints(SeenPrints(shell, vars.size()), program, vars);
  // A read brings the E field and the user code back from the device as well.
  for (TBuffer* fuses : {g->eFieldFuses.get(), g->userCodeFuses.get()}) {
    for (int i = 0; fuses != nullptr && i < fuses->Size(); ++i)
      fuses->SetByte(i, 0);
  }
  Passes(&TProgramableDevGroup::Read, {"Read complete."});
  ExpectPrints(SeenPrints(shell, vars.size()), read, vars);
  // The progress dialog is looked at once a map row.
  long rows = 0;
  for (TFuseBuffer* map : maps)
    rows += static_cast<long>(map->Rows());
  EXPECT_EQ(shell.polls, rows);
  const auto bytesOf = [](TBuffer* fuses) {
    Bytes bytes(static_cast<size_t>(fuses != nullptr ? fuses->Size() : 0));
    if (fuses != nullptr) fuses->Read(bytes.data(), 0, fuses->Size());
    return bytes;
  };
  EXPECT_EQ(bytesOf(g->eFieldFuses.get()), eFuses);
  EXPECT_EQ(bytesOf(g->userCodeFuses.get()), userFuses);
}

// The POF group's packet walk: a linear packet's bytes by their address, a fuse-row packet's
// cells by column and row with the packet's mask; to program and verify the buffer's byte or
// cell (masked) both as the data to write and as what is read back, to blank-check the blank
// value.
struct PacketWalkCase {
  const char* name;
  Edits edits;
  int cellBytes;  // 0: linear packets of bytes; 1 or 2: a fuse-row packet's cells
  uint16_t mask;
  bool readOnly = false;  // read only: the array does not hold the device's cells
};

void PrintTo(const PacketWalkCase& c, std::ostream* out) {
  *out << c.name;
}

// The sample's two linear packets (48 bytes from 0, 16 from 100h); 7 columns of 8 one-byte
// cells whose bits 0 and 4 count; 2 columns of 8 two-byte cells whose bits 0 and 15 count.
const PacketWalkCase kPacketWalks[] = {
    {"linear", {}, 0, 0xFF},
    // 600 bytes from 0: chunks of 256, 256 and 88 bytes (more than the array holds).
    {"long_linear",
     {{"  linear 0x000, 48\n  linear 0x100, 16\n", "  linear 0x000, 600\n"}},
     0,
     0xFF,
     true},
    {"rows",
     {kCellFrame,
      kCellFrame,
      {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 7, 8, 0x11\n"}},
     1,
     0x11},
    {"wide_rows",
     {kCellFrame,
      kCellFrame,
      {"    LOGIC_BYTES_IMM 1, _BUF_DataIn, 0xFF, 4\n",
       "    LOGIC_BYTES_IMM 1, _BUF_DataIn, 0xFFFF, 4\n"},
      {"    LOGIC_BYTES_IMM 2, data, 0xFFFFFF00, 4\n",
       "    LOGIC_BYTES_IMM 2, data, 0xFFFF0000, 4\n"},
      {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 2, 8, 0x8001, 1\n"}},
     2,
     0x8001},
};

enum { kVarAddress = 0, kVarCol, kVarRow, kVarCellMask, kVarMode, kVarCellOut, kVarCellIn };

class PofPacketWalk : public CodeTest, public ::testing::WithParamInterface<PacketWalkCase> {};

INSTANTIATE_TEST_SUITE_P(Walks, PofPacketWalk, ::testing::ValuesIn(kPacketWalks),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_P(PofPacketWalk, EveryByteAndCellReachesTheScriptWithItsPlaceAndData) {
  const PacketWalkCase& c = GetParam();
  const int s = c.cellBytes == 0 ? 1 : c.cellBytes;
  const std::vector<Var> vars = {{"_BUF_Address", 4}, {"_BUF_Col", 2},  {"_BUF_Row", 2},
                                 {"_BUF_Mask", 2},    {"_BUF_Mode", 4}, {"_BUF_DataOut", s},
                                 {"_BUF_DataIn", s}};
  // Rows A AND FF, columns A shr 8 for the linear bytes; rows c, columns r for the cells.
  chip = Put<SimFuseArray, PrintedArray>(box(), "ARRAY", 256, 8);
  Edits edits = c.edits;
  for (auto& e : PrintingEdits(vars))
    edits.push_back(e);
  SelectDevice(Variant(LogicDevice(1026), edits));
  const int size = gMainBuffer->Size();
  for (int i = 0; i < size; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(i * 29 + 7));
  TakeBuffer();
  const Bytes data = Buffer();
  const uint8_t blank = gCurrentGroup->blankByte;

  const auto pass = [&](std::vector<Expected>& out, int16_t mode) {
    const int cells = size / s;
    for (int i = 0; i < cells; ++i) {
      Expected e{'L', std::vector<std::optional<Bytes>>(vars.size())};
      auto& v = e.values;
      v[kVarMode] = Le(static_cast<uint32_t>(mode), 4);
      uint32_t cell = data[static_cast<size_t>(i * s)];
      if (s == 2) cell |= uint32_t{data[static_cast<size_t>(i * s + 1)]} << 8;
      if (c.cellBytes == 0) {
        const bool sample = size == 64;  // 48 bytes from 0, 16 from 100h
        v[kVarAddress] = Le(sample && i >= 48 ? 0x100u + i - 48 : static_cast<uint32_t>(i), 4);
      } else {
        v[kVarCol] = Le(static_cast<uint32_t>(i / 8), 2);
        v[kVarRow] = Le(static_cast<uint32_t>(i % 8), 2);
        v[kVarCellMask] = Le(c.mask, 2);
        cell &= c.mask;
      }
      if (mode == kModeProgram || mode == kModeVerify) {
        v[kVarCellOut] = Le(cell, s);
        v[kVarCellIn] = Le(cell, s);
      }
      // The blank value (a wide cell's high byte is the group's to widen).
      if (mode == kModeBlankCheck && s == 1) v[kVarCellOut] = Bytes{blank};
      if (mode == kModeProgram) {
        e.function = 'P';
        out.push_back(e);
        e.function = 'L';
      }
      out.push_back(e);
    }
  };
  std::vector<Expected> program;
  for (int16_t mode : kProgramPasses)
    pass(program, mode);
  std::vector<Expected> read;
  pass(read, kModeRead);

  gCurrentGroup->Options()->optionFlags = LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY;
  if (!c.readOnly) {
    Passes(&TProgramableDevGroup::Program, {"Programming complete."});
    ExpectPrints(SeenPrints(shell, vars.size()), program, vars);
  }
  Passes(&TProgramableDevGroup::Read, {"Read complete."});
  ExpectPrints(SeenPrints(shell, vars.size()), read, vars);
  // The progress dialog is looked at once a column of cells, once a chunk of up to 256 bytes,
  // and shows how far the walk came: the buffer position after a column, the address after
  // a chunk.
  if (c.cellBytes == 0) {
    const long chunks = size == 64 ? 2 : 3;
    EXPECT_EQ(shell.polls, chunks);
    const std::vector<int> percents =
        size == 64 ? std::vector<int>{0, 75, 425} : std::vector<int>{0, 42, 85, 100};
    EXPECT_EQ(ProgressOf(shell, "Reading..."), percents);
  } else {
    const int columns = size / s / 8;
    EXPECT_EQ(shell.polls, columns);
    std::vector<int> percents = {0};
    for (int column = 1; column <= columns; ++column)
      percents.push_back(column * 100 / columns);
    EXPECT_EQ(ProgressOf(shell, "Reading..."), percents);
  }
}

// ---- The kernel's fuse instructions ----------------------------------------------------------

// The script's fuse instructions work on the group's map: a record read gives its value bits
// (a record outside the map reads as 0), a record written takes the bits; a group without a
// map (the POF packet walk) leaves the variable as it was.
struct FuseMapCase {
  Device device;
  bool hasMap;
};

void PrintTo(const FuseMapCase& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

const FuseMapCase kFuseMapCases[] = {
    {LogicDevice(1019), true},  {LogicDevice(1024), true}, {LogicDevice(1025), true},
    {LogicDevice(1026), false}, {LogicDevice(1027), true}, {LogicDevice(1028), true},
};

class LogicKernelFuseMap : public CodeTest, public ::testing::WithParamInterface<FuseMapCase> {};

INSTANTIATE_TEST_SUITE_P(Codes, LogicKernelFuseMap, ::testing::ValuesIn(kFuseMapCases), CaseName());

TEST_P(LogicKernelFuseMap, TheScriptsFuseInstructionsReadAndWriteTheGroupsMap) {
  const FuseMapCase& c = GetParam();
  chip = c.device.chip(box());
  ASSERT_NE(chip, nullptr);
  // The map's first and last records in use.
  SelectDevice(c.device);
  uint32_t first[2] = {0, 0};
  uint32_t last[2] = {0, 0};
  int n = 4;
  if (c.hasMap) {
    TFuseBuffer& map = *Logic()->fuseMap;
    n = map.N();
    TFuseBuf record(n);
    bool found = false;
    for (uint32_t r = 0; r < map.Rows(); ++r) {
      for (uint32_t col = 0; col < map.Columns(); ++col) {
        ASSERT_TRUE(
            map.ReadRecord(static_cast<uint16_t>(r), static_cast<uint16_t>(col), record.Bytes()));
        if (!record.Used()) continue;
        if (!found) first[0] = r, first[1] = col;
        found = true;
        last[0] = r, last[1] = col;
      }
    }
    ASSERT_TRUE(found);
    ASSERT_NE(first[0] * 1000 + first[1], last[0] * 1000 + last[1]);
  }
  const auto at = [](const uint32_t(&place)[2]) {
    return std::to_string(place[0] | place[1] << 16);
  };
  const std::string opening = "  function _FUN_DEVINIT {\n";
  SelectDevice(Variant(c.device, {{opening, opening +
                                                "    FILL_BYTES      data, 0x5A, 4\n"
                                                "    FUSE_READ_IMM   " +
                                                at(first) +
                                                ", data\n"
                                                "    PRINT_HEX       data, 4, 0, 0\n"
                                                "    FILL_BYTES      data, 0x5A, 4\n"
                                                "    FUSE_READ_IMM   " +
                                                std::to_string(0x00F000F0) +
                                                ", data\n"
                                                "    PRINT_HEX       data, 4, 0, 0\n"
                                                "    FILL_BYTES      data, 0, 4\n"
                                                "    FUSE_WRITE_IMM  " +
                                                at(last) + ", data\n"}}));
  // A pattern in the first record: the fuses set, the map rebuilt from them.
  for (int i = 0; i < gMainBuffer->Size(); ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>((i * 3 + i / 5) & 1 ? 0xA5 : 0x00));
  TakeBuffer();
  Bytes firstValues(4, 0x5A);
  if (c.hasMap) {
    TFuseBuffer& map = *Logic()->fuseMap;
    TFuseBuf record(n);
    ASSERT_TRUE(map.ReadRecord(static_cast<uint16_t>(first[0]), static_cast<uint16_t>(first[1]),
                               record.Bytes()));
    std::copy(record.Values(), record.Values() + n, firstValues.begin());
    ASSERT_NE(firstValues, Bytes(4, 0x5A));
  }
  Bytes outside(4, 0x5A);
  if (c.hasMap) std::fill(outside.begin(), outside.begin() + n, 0);

  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
  std::vector<Bytes> printed;
  for (const ShellEvent& e : shell.events) {
    if (e.kind == ShellEvent::kLog && e.value == 0) printed.push_back(HexBytes(e.text));
  }
  EXPECT_EQ(printed, (std::vector<Bytes>{firstValues, outside}));
  if (c.hasMap) {
    TFuseBuf record(n);
    ASSERT_TRUE(Logic()->fuseMap->ReadRecord(static_cast<uint16_t>(last[0]),
                                             static_cast<uint16_t>(last[1]), record.Bytes()));
    EXPECT_EQ(Bytes(record.Values(), record.Values() + n), Bytes(static_cast<size_t>(n), 0));
  }
}

// ---- Time limits ------------------------------------------------------------------------------

// Each script function of the device begins with a pause of its own length (DELAY 201 ...),
// which the box sees as the packet 4E nn: the deadline in force there is the function's.
const char* const kStepFunctions[] = {"_FUN_POWERON",  "_FUN_POWEROFF", "_FUN_DEVINIT",
                                      "_FUN_DEVRESET", "_FUN_LOAD",     "_FUN_PROGRAM",
                                      "_FUN_ERASE",    "_FUN_SECU",     "_FUN_POSTPROG"};
constexpr uint8_t kFirstMark = 201;

Edits MarkingEdits(const std::string& source) {
  Edits edits;
  for (size_t i = 0; i < std::size(kStepFunctions); ++i) {
    const std::string opening = std::string("  function ") + kStepFunctions[i] + " {\n";
    if (source.find(opening) == std::string::npos) continue;
    edits.push_back(
        {opening, opening + "    DELAY           " + std::to_string(kFirstMark + i) + "\n"});
  }
  return edits;
}

// The steps of a command as "<function without _FUN_> <ms>", in order; the record functions
// (load, program), called once a record, apart: every deadline they ran under.
struct Steps {
  std::vector<std::string> steps;
  std::vector<uint32_t> recordDeadlines;
};

Steps StepsOf(const PacketDeadlineTrace& trace) {
  Steps out;
  for (size_t i = 0; i < trace.packets.size(); ++i) {
    const Bytes& p = trace.packets[i];
    if (p.size() != 2 || p[0] != 0x4E || p[1] < kFirstMark ||
        p[1] >= kFirstMark + std::size(kStepFunctions)) {
      continue;
    }
    const std::string name = kStepFunctions[p[1] - kFirstMark] + 5;
    if (name == "LOAD" || name == "PROGRAM") {
      out.recordDeadlines.push_back(trace.At(i));
    } else {
      out.steps.push_back(name + " " + std::to_string(trace.At(i)));
    }
  }
  return out;
}

struct StepCase {
  Device device;
  int (TProgramableDevGroup::*slot)();
  uint32_t flags;
  std::vector<std::string> steps;
};

std::string CommandName(int (TProgramableDevGroup::*slot)()) {
  if (slot == &TProgramableDevGroup::Program) return "Program";
  if (slot == &TProgramableDevGroup::Erase) return "Erase";
  return "Read";
}

void PrintTo(const StepCase& c, std::ostream* out) {
  *out << c.device.code << " " << CommandName(c.slot);
}

constexpr uint32_t kBlankProgramVerifySecure =
    LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY | LOGOPT_SECURE;

// A pass: the step frame around the walk.
std::vector<std::string> Pass() {
  return {"DEVINIT 10000", "DEVRESET 10000"};
}
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}
const std::vector<std::string> kOn = {"POWERON 10000"};
const std::vector<std::string> kOff = {"POWEROFF 10000"};
const std::vector<std::string> kSecureStep = {"DEVINIT 10000", "SECU 10000", "DEVRESET 10000"};
const std::vector<std::string> kEraseStep = {"DEVINIT 30000", "ERASE 30000", "DEVRESET 10000"};

// The sample POF device with a post-programming function.
Device PofWithPostProgramming() {
  return Variant(LogicDevice(1026), {{"  function _FUN_DEVRESET {\n",
                                      "  function _FUN_POSTPROG {\n    NOP\n  }\n\n"
                                      "  function _FUN_DEVRESET {\n"}});
}

// clang-format off
const StepCase kStepCases[] = {
    // The JEDEC group: blank check, program, verify and security fuse passes.
    {LogicDevice(1019), &TProgramableDevGroup::Program, kBlankProgramVerifySecure,
     Join({kOn, Pass(), Pass(), Pass(), kSecureStep, kOff})},
    {LogicDevice(1019), &TProgramableDevGroup::Erase, LOGOPT_BLANK_CHECK,
     Join({kOn, kEraseStep, Pass(), kOff})},
    {LogicDevice(1019), &TProgramableDevGroup::Read, 0, Join({kOn, Pass(), kOff})},
    // The extended JEDEC group verifies at its two levels.
    {LogicDevice(1024), &TProgramableDevGroup::Program, kBlankProgramVerifySecure,
     Join({kOn, Pass(), Pass(), Pass(), Pass(), kSecureStep, kOff})},
    {LogicDevice(1024), &TProgramableDevGroup::Erase, LOGOPT_BLANK_CHECK,
     Join({kOn, kEraseStep, Pass(), kOff})},
    {LogicDevice(1024), &TProgramableDevGroup::Read, 0, Join({kOn, Pass(), kOff})},
    // The XC95 group: a program-verify pass after the program pass.
    {LogicDevice(1025), &TProgramableDevGroup::Program, kBlankProgramVerifySecure,
     Join({kOn, Pass(), Pass(), Pass(), Pass(), kSecureStep, kOff})},
    {LogicDevice(1025), &TProgramableDevGroup::Erase, LOGOPT_BLANK_CHECK,
     Join({kOn, kEraseStep, Pass(), kOff})},
    {LogicDevice(1025), &TProgramableDevGroup::Read, 0, Join({kOn, Pass(), kOff})},
    // The POF group, with its post-programming step.
    {PofWithPostProgramming(), &TProgramableDevGroup::Program,
     kBlankProgramVerifySecure | LOGOPT_POST_PROGRAM,
     Join({kOn, Pass(), Pass(), Pass(), {"DEVINIT 10000", "POSTPROG 10000", "DEVRESET 10000"},
           kSecureStep, kOff})},
    {LogicDevice(1026), &TProgramableDevGroup::Erase, LOGOPT_BLANK_CHECK,
     Join({kOn, kEraseStep, Pass(), kOff})},
    {LogicDevice(1026), &TProgramableDevGroup::Read, 0, Join({kOn, Pass(), kOff})},
    {LogicDevice(1027), &TProgramableDevGroup::Program, kBlankProgramVerifySecure,
     Join({kOn, Pass(), Pass(), Pass(), kSecureStep, kOff})},
    {LogicDevice(1027), &TProgramableDevGroup::Erase, LOGOPT_BLANK_CHECK,
     Join({kOn, kEraseStep, Pass(), kOff})},
    {LogicDevice(1027), &TProgramableDevGroup::Read, 0, Join({kOn, Pass(), kOff})},
    {LogicDevice(1028), &TProgramableDevGroup::Program, kBlankProgramVerifySecure,
     Join({kOn, Pass(), Pass(), Pass(), kSecureStep, kOff})},
    {LogicDevice(1028), &TProgramableDevGroup::Read, 0, Join({kOn, Pass(), kOff})},
};
// clang-format on

class LogicStepLimits : public CodeTest, public ::testing::WithParamInterface<StepCase> {};

INSTANTIATE_TEST_SUITE_P(Codes, LogicStepLimits, ::testing::ValuesIn(kStepCases),
                         [](const auto& p) {
                           return TestName(p.param.device.code, p.param.device.name) + "_" +
                                  CommandName(p.param.slot) + "_" + std::to_string(p.index);
                         });

// Every step of the command runs under its own time limit: 10 s, 30 s for the set-up and the
// erase function of an erase step; every record of a walk under 10 s.
TEST_P(LogicStepLimits, EachStepRunsUnderItsTimeLimit) {
  const StepCase& c = GetParam();
  const Device d = c.device;
  const std::string source = Edited(SampleSource(d.sampleCode), d.edits);
  Start(Variant(d, MarkingEdits(source)));
  for (size_t i = 0; i < static_cast<size_t>(gMainBuffer->Size()); ++i)
    range.push_back(i);
  FillRange(d.code, true);
  TakeBuffer();
  gCurrentGroup->Options()->optionFlags = c.flags;
  if (c.slot != &TProgramableDevGroup::Program) {
    // A device that holds the data: the blank check after the erase has something to find.
    gCurrentGroup->Options()->optionFlags = LOGOPT_PROGRAM;
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    gCurrentGroup->Options()->optionFlags = c.flags;
  }
  PacketDeadlineTrace trace(box());
  shell.Clear();
  EXPECT_EQ(Command(c.slot), 1) << shell.LogText();
  const Steps steps = StepsOf(trace);
  EXPECT_EQ(steps.steps, c.steps);
  ASSERT_FALSE(steps.recordDeadlines.empty());
  EXPECT_EQ(steps.recordDeadlines, std::vector<uint32_t>(steps.recordDeadlines.size(), 10000));
}

// The function test's own exchanges: the busy LED under 1000 ms, each vector (its pins set,
// its outputs read under both pulls) under 2000 ms, the supply switched off under 1000 ms; the
// device's power-off before and after the test under its 10 s.
TEST_F(LogicStepLimits, TheFunctionTestsExchangesRunUnderTheirTimeLimits) {
  Start(Variant(LogicDevice(1019), MarkingEdits(SampleSource(1019))));
  const std::vector<uint8_t> design = GalDesign();
  for (size_t i = 0; i < design.size(); ++i)
    gMainBuffer->SetByte(static_cast<int>(i), design[i]);
  TakeBuffer();
  TLogicGroup* g = Logic();
  for (const std::string& v : GalVectors())
    ASSERT_GT(g->vectors->Append(v.c_str()), 0);
  g->Options()->optionFlags = LOGOPT_PROGRAM;
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  g->Options()->optionFlags = 0;
  g->Options()->radioValues[kRadioFunTestVoltage] = 0;  // twice, at 95 and 105 %
  PacketDeadlineTrace trace(box());
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::FunctionTest), 1) << shell.LogText();
  const size_t vectors = GalVectors().size() * 2;
  EXPECT_EQ(trace.Of({0x40, 0x01}), std::vector<uint32_t>{1000});
  EXPECT_EQ(trace.Of({0x11, 0x0F}), std::vector<uint32_t>(vectors, 2000));
  EXPECT_EQ(trace.Of({0x11, 0x00}), std::vector<uint32_t>(vectors, 2000));
  const std::vector<uint32_t> dacOff = trace.Of({0x10, 0x01, 0x00});
  ASSERT_FALSE(dacOff.empty());
  EXPECT_EQ(dacOff.back(), 1000u);
  // The supply switched off stays off: the device's power-off after the test finds no
  // converter to bring down.
  const auto& packets = trace.packets;
  const auto off = std::find(packets.rbegin(), packets.rend(), Bytes{0x10, 0x02, 0x00});
  ASSERT_NE(off, packets.rend());
  for (auto p = packets.rbegin(); p != off; ++p)
    EXPECT_NE(p->front(), 0x10) << "a converter set after the test: " << Text(*p);
  EXPECT_EQ(StepsOf(trace).steps, (std::vector<std::string>{"POWEROFF 10000", "POWEROFF 10000"}));
}

}  // namespace
}  // namespace zx::test::codes
