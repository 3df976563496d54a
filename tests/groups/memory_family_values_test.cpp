// The values the memory, EPROM, special-memory and microcontroller families are given, one
// table each, held against what the group does on the simulated programmer or shows the user:
// the defaults a device gets when it is selected (the option numbers and their limits, the
// buffer, the file options, the checksum range, the status pane, where the serial number lies),
// and the time limit of every script function and every deadline a group arms itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "devicedb/fam_setting.h"
#include "engine/groups/eprom_layouts.h"
#include "engine/groups/family_layouts.h"
#include "engine/groups/insertion_check.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_state.h"
#include "engine/link/prog_command.h"
#include "formats/file_options.h"
#include "formats/scripted_file_dialogs.h"
#include "services/shell.h"
#include "sim/sim_eprom.h"
#include "tests/groups/code_devices.h"
#include "tests/groups/deadline_trace.h"
#include "tests/groups/group_slots.h"
#include "tests/groups/list_ends.h"
#include "tests/support/option_trace.h"

namespace zx::test::codes {
namespace {

// ---- The codes the scripts, the sheets and the project files share -------------------------

// Each operation option is the bit of its label on the "Device Operation Option" sheet (the
// flag word the scripts' option areas and the project files hold); each operation mode the
// number a script reads in _BUF_Mode; each insertion outcome its status.
TEST(MemoryFamilyCodes, OptionsModesAndOutcomesHaveTheirNumbers) {
  const uint32_t flags[21] = {
      MEMOPT_INSERTION_TEST,
      MEMOPT_DEVICE_ID_CHECK,
      MEMOPT_BLANK_CHECK,
      MEMOPT_PROGRAM,
      MEMOPT_VERIFY,
      MEMOPT_PROTECT,
      MEMOPT_AUTO_INCREMENT,
      MEMOPT_OMIT_ERR_DATA,
      MEMOPT_OMIT_ERR_ADDR,
      MEMOPT_DEC_ERR_ADDR,
      MEMOPT_OMIT_PROG_ERR_DATA,
      MEMOPT_OMIT_PROG_VERIFY,
      MEMOPT_AUTO_ERASE,
      MEMOPT_PROG_ENCRYPT_TABLE,
      MEMOPT_DECRYPT_WHILE_READ,
      MEMOPT_OMIT_MEMPROT_MSG,
      MEMOPT_EDIT_CHIP_SIZE_ONLY,
      MEMOPT_SKIP_CALI_DATA,
      MEMOPT_FORCE_ERASE,
      MEMOPT_ID_CHECK_BEFORE_ERASE,
      MEMOPT_UNPROTECT_BEFORE_ERASE,
  };
  const char* const labels[21] = {
      "Insertion Test",
      "Device ID Check",
      "Blank Check",
      "Program",
      "Verify Passes",
      "MemProt/ProgCfig",
      "Auto-Increment",
      "Dummy OmitErrData",
      "Dummy OmitErrAddr",
      "Dummy DecErrAddr",
      "Dummy OmitProgErrData",
      "Dummy OmitProgVfy",
      "Auto Erase/Over Write",
      "Prog.Encrypt.Tbl.",
      "Decrypt While Read",
      "Dummy OmitMemProtMsg",
      "Edit Chip Size Only",
      "Skip Cali. Data",
      "Force Erase/Over Write",
      "ID Check brfore erase",
      "Unprotect before erase",
  };
  for (int bit = 0; bit < 21; ++bit) {
    SCOPED_TRACE(labels[bit]);
    EXPECT_EQ(flags[bit], 1u << bit);
    EXPECT_STREQ(MEMORY_OPTION_LABELS[bit], labels[bit]);
  }
  const int modes[] = {kModeRead,       kModeProgram,     kModeProgramVerify, kModeVerify,
                       kModeCompare,    kModePreErase,    kModeErase,         kModeSecure,
                       kModeEncryption, kModePostProgram, kModeBlankCheck,    kModeReadConfig,
                       kModeProtect,    kModeUnprotect,   kModeUnlock};
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(modes[i], i + 1);
  EXPECT_EQ((std::vector<int>{kInsertNone, kInsertEmptyAdapter, kInsertPoorContact,
                              kInsertMisplaced, kInsertInPlace}),
            (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ((std::vector<int>{kOptStartAddress, kOptEndAddress, kOptBufferSize, kOptAutoIncStart,
                              kOptAutoIncEnd, kOptAutoIncValue}),
            (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ((std::vector<int>{kRadioVerifyFactors, kRadioAutoIncFormat, kRadioVerifyLevels}),
            (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(kMassColourPass, 0x00FF00u);
  EXPECT_EQ(kMassColourFail, 0xFF4040u);
}

// ---- What a device gets when it is selected ------------------------------------------------

struct Selected {
  Device device;
  uint32_t cells;
  int widthBits;
  int32_t bufferBytes;  // the Buffer Size option and the buffer
  // The most AutoInc.Start and AutoInc.End take: the buffer; for the serial PROM the buffer
  // of its cells, set before the planes.
  int32_t serialLimit = 0;
  // The "Verifying at" passes of the levels the code's binder takes from the script (none:
  // the memory group's factors decide).
  std::vector<std::string> levels = {};
};

// The configuration pages of each code's sample: the family's own page, or the layout the
// script's index chooses from the class's table (the 27C1024's index is 8, the others' 0).
std::vector<const TOptionLayout*> PagesOf(int code) {
  const TOptionLayout* memory = &MEMORY_CONFIG_PAGE_LAYOUT;
  switch (code) {
    case 1003:
      return {CfgTableLayout(TCfgTable::k16Eprom, 8)};
    case 1004:
      return {CfgTableLayout(TCfgTable::k16EpromRdCtl, 8)};
    case 1029:
      return {CfgTableLayout(TCfgTable::k16EpromRdCtlDummy, 8)};
    case 1005:
      return {CfgTableLayout(TCfgTable::k29Eprom, 0)};
    case 1007:
      return {CfgTableLayout(TCfgTable::kAmd29, 0)};
    case 1008:
      return {CfgTableLayout(TCfgTable::kAmd29FirstPage0, 0),
              CfgTableLayout(TCfgTable::kAmd29FirstPage1, 0),
              CfgTableLayout(TCfgTable::kAmd29FirstPage2, 0)};
    case 1009:
      return {CfgTableLayout(TCfgTable::kEpromRdCtl, 0)};
    case 1010:
      return {&XIPROM_CONFIG_PAGE_LAYOUT};
    case 1012:
    case 1016:
      return {&MPU_CONFIG_PAGE_LAYOUT};
    case 1013:
      return {&XMPU_CONFIG_PAGE_LAYOUT};
    case 1014:
      return {&MOTOROLA_CONFIG_PAGE_LAYOUT};
    case 1015:
      return {&PIC_CONFIG_PAGE_LAYOUT};
    case 1018:
      return {&ENCARY_CONFIG_PAGE_LAYOUT};
    default:
      return {memory};
  }
}

void PrintTo(const Selected& s, std::ostream* out) {
  *out << s.device.code << " " << s.device.name;
}

// The sample of each code: its cells, their width and the buffer (the serial PROM's 16-bit
// cells take a 64 KB plane for their low bytes and the high bytes after it).
// clang-format off
const Selected kSelected[] = {
    {MemoryDevice(1000), 0x8000, 8, 0x8000},
    {MemoryDevice(1001), 0x20000, 8, 0x20000},
    {MemoryDevice(1002), 0x8000, 8, 0x8000},
    {MemoryDevice(1003), 0x10000, 16, 0x20000, 0, {"Verifying at 4.5V", "Verifying at 5.5V"}},
    {MemoryDevice(1004), 0x10000, 16, 0x20000},
    {MemoryDevice(1005), 0x8000, 8, 0x8000},
    {MemoryDevice(1006), 0x20000, 8, 0x20000},
    {MemoryDevice(1007), 0x20000, 8, 0x20000},
    {MemoryDevice(1008), 0x20000, 8, 0x20000},
    {MemoryDevice(1009), 0x20000, 8, 0x20000},
    {MemoryDevice(1010), 0x1000, 8, 0x1000, 0, {"Verifying at 4.5V", "Verifying at 5.5V"}},
    {MemoryDevice(1011), 0x1000, 8, 0x1000},
    {MemoryDevice(1012), 0x1000, 8, 0x1000, 0, {"Verifying at 4.5V"}},
    {MemoryDevice(1013), 0x1000, 8, 0x1000, 0, {"Verifying at 4.5V", "Verifying at 5.5V"}},
    {MemoryDevice(1014), 0x1000, 8, 0x1000},
    {MemoryDevice(1015), 0x401, 14, 0x802, 0, {"Verifying at 4.5V", "Verifying at 5.5V"}},
    {MemoryDevice(1016), 0x1000, 8, 0x1000, 0, {"Verifying at 4.5V", "Verifying at 5.5V"}},
    {MemoryDevice(1017), 0x800, 16, 0x10800, 0x1000},
    {MemoryDevice(1018), 0x1000, 8, 0x1000},
    {MemoryDevice(1029), 0x10000, 16, 0x20000},
};
// clang-format on

class SelectedDevice : public CodeTest, public ::testing::WithParamInterface<Selected> {
 protected:
  void SetUp() override { Start(GetParam().device); }
};

INSTANTIATE_TEST_SUITE_P(Codes, SelectedDevice, ::testing::ValuesIn(kSelected), DeviceCaseName());

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08Xh", value);
  return text;
}

// The option numbers, the limits the option sheet shows, the buffer, the file options, the
// checksum range and the status pane of a freshly selected device.
TEST_P(SelectedDevice, SetsUpItsOptionsBufferFilesChecksumAndPane) {
  const Selected& s = GetParam();
  TMemGroup* g = mem();
  ASSERT_NE(g, nullptr);
  const int bytes = (s.widthBits + 7) / 8;
  const int32_t total = static_cast<int32_t>(s.cells) * bytes;
  const int32_t last = static_cast<int32_t>(s.cells) - 1;

  EXPECT_EQ(g->totalBytes, total);
  const int32_t numbers[6] = {0, last, s.bufferBytes, total - 1, total - 8, 1};
  const int32_t serial = s.serialLimit != 0 ? s.serialLimit : s.bufferBytes;
  const int32_t maxima[6] = {last, last, 0x4000000, serial, serial, 0x10000000};
  const int32_t minima[6] = {0, 0, s.bufferBytes, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(g->optionLayout->Number(i)->title);
    EXPECT_EQ(g->Number(i), numbers[i]);
    EXPECT_EQ(g->optionLayout->Number(i)->maximum, maxima[i]);
    EXPECT_EQ(g->optionLayout->Number(i)->minimum, minima[i]);
    EXPECT_EQ(g->optionLayout->Number(i)->width, 10);
    EXPECT_EQ(g->optionLayout->Number(i)->radix, 16);
  }

  EXPECT_EQ(gMainBuffer->Size(), s.bufferBytes);
  EXPECT_EQ(gKernelState.dataBuffer, gMainBuffer);
  EXPECT_EQ(gKernelState.defaultWidth, bytes);

  EXPECT_STREQ(g->FileOptions()->fileName, "*.*");
  EXPECT_EQ(g->FileOptions()->size, static_cast<uint32_t>(s.bufferBytes));
  EXPECT_EQ(g->FileOptions()->clearMode, kClearBlank);

  EXPECT_EQ(g->checksumRange.start, 0);
  EXPECT_EQ(g->checksumRange.end, s.bufferBytes - 1);
  EXPECT_EQ(g->checksumRange.flags, 2);
  EXPECT_EQ(gMainBuffer->checksumRange, &g->checksumRange);

  char sizeLine[32];
  std::snprintf(sizeLine, sizeof sizeLine, "%XhX%d", s.cells, s.widthBits);
  EXPECT_EQ(gDevView.sizeLine, sizeLine);
  const uint32_t blankSum = static_cast<uint32_t>(s.bufferBytes) * 0xFF;
  EXPECT_EQ(gDevView.checksum, blankSum);
  EXPECT_EQ(gDevView.checksumText, Hex8(blankSum));
  EXPECT_EQ(gDevView.changed, 0);
  EXPECT_EQ(gDevView.baseline, blankSum) << "the blank buffer is what was loaded";

  const std::vector<const TOptionLayout*> pages = PagesOf(s.device.code);
  for (int i = 0; i < kMaxOptionPages; ++i) {
    SCOPED_TRACE(testing::Message() << "configuration page " << i);
    const TOptionLayout* expected = i < static_cast<int>(pages.size()) ? pages[i] : nullptr;
    ASSERT_TRUE(i >= static_cast<int>(pages.size()) || expected != nullptr);
    EXPECT_EQ(g->pageLayouts[i], expected);
  }
}

// The serial number lies in the device's last eight bytes, its least significant byte last:
// the mass-production window's note shows them in rising order.
TEST_P(SelectedDevice, PutsTheSerialNumberIntoTheLastEightBytes) {
  TMemGroup* g = mem();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetAutoIncText(), "") << "Auto-Increment is off";
  g->options->optionFlags |= MEMOPT_AUTO_INCREMENT;
  g->options->radioValues[kRadioAutoIncFormat] = 0;
  const int32_t total = g->totalBytes;
  for (int i = 0; i < 9; ++i)
    gMainBuffer->SetByte(total - 9 + i, static_cast<uint8_t>(0x11 * i));
  EXPECT_EQ(g->GetAutoIncText(), "Cur.Auto.Inc.Data = 11 22 33 44 55 66 77 88 ");
}

// The buffer editor opens on the device's buffer with its own state word (kept between
// openings), the blank bit, the bytes of a cell, the checksum range and the buffer's size; the
// encryption array's editor on the array, one byte a cell, with a fresh state word each time.
TEST_P(SelectedDevice, OpensTheBufferEditorOnItsBuffer) {
  TMemGroup* g = mem();
  ASSERT_NE(g, nullptr);
  g->editorState = 0x5A;
  g->EditBuffer();
  EXPECT_EQ(ui.bufferEditor.state, &g->editorState);
  EXPECT_EQ(ui.bufferEditor.stateValue, 0x5A);
  EXPECT_EQ(ui.bufferEditor.buffer, gMainBuffer);
  EXPECT_EQ(ui.bufferEditor.blankFlag, 1);
  EXPECT_EQ(ui.bufferEditor.cellBytes, (GetParam().widthBits + 7) / 8);
  EXPECT_EQ(ui.bufferEditor.range, &g->checksumRange);
  EXPECT_EQ(ui.bufferEditor.size, GetParam().bufferBytes);

  ui.calls.clear();
  g->EditAuxBuffer();
  auto* array = dynamic_cast<TEncAryDevGroup*>(g);
  if (array == nullptr) {
    EXPECT_EQ(ui.calls, std::vector<std::string>{}) << "no array to edit";
    return;
  }
  ASSERT_EQ(ui.calls, std::vector<std::string>{"EditBuffer"});
  EXPECT_NE(ui.bufferEditor.state, &g->editorState);
  EXPECT_EQ(ui.bufferEditor.stateValue, 0);
  EXPECT_EQ(ui.bufferEditor.buffer, array->encBuffer.get());
  EXPECT_EQ(ui.bufferEditor.blankFlag, 1);
  EXPECT_EQ(ui.bufferEditor.cellBytes, 1);
  EXPECT_EQ(ui.bufferEditor.range, &array->encChecksumRange);
  EXPECT_EQ(ui.bufferEditor.size, 64);
  EXPECT_EQ(array->encChecksumRange.start, 0);
  EXPECT_EQ(array->encChecksumRange.end, 63);
  EXPECT_EQ(array->encChecksumRange.flags, 0);
  EXPECT_EQ(array->encBuffer->checksumRange, &array->encChecksumRange);
  std::vector<uint8_t> bytes(64, 0);
  array->encBuffer->Read(bytes.data(), 0, 64);
  EXPECT_EQ(bytes, std::vector<uint8_t>(64, 0xFF)) << "the array starts blank";
}

// Before each load (through the dialogs, and again by the file's name with the load dialog or
// with the options it left) the buffer is cleared to the device's blank cell: the blank byte's
// bit 0 in every byte of the cell's width, the top byte cut to the bits the width leaves.
TEST_P(SelectedDevice, ClearsTheBufferToItsBlankCellBeforeEachLoad) {
  const Selected& s = GetParam();
  ASSERT_NE(mem(), nullptr);
  ScriptedFileDialogs dialogs;
  ScopedFileDialogs guard(&dialogs);
  std::vector<uint8_t> cell(static_cast<size_t>((s.widthBits + 7) / 8), 0xFF);
  if (s.widthBits % 8 != 0) cell.back() = static_cast<uint8_t>((1 << (s.widthBits % 8)) - 1);
  std::vector<uint8_t> expected(static_cast<size_t>(s.bufferBytes));
  for (size_t i = 0; i < expected.size(); ++i)
    expected[i] = cell[i % cell.size()];
  const std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF};
  std::copy(data.begin(), data.end(), expected.begin() + 0x10);
  const std::string file = dataDir.File("in.hex");
  WriteFileText(file, ":04001000DEADBEEFB4\n:00000001FF\n");
  dialogs.openAnswers = {file};
  dialogs.loadAnswers.push_back({true, kFormatIntelHex});
  for (int fromRecent : {0, 1, 2}) {
    SCOPED_TRACE(fromRecent);
    const std::vector<uint8_t> stale(static_cast<size_t>(s.bufferBytes), 0x5A);
    gMainBuffer->Write(stale.data(), 0, s.bufferBytes);
    std::string name = fromRecent != 0 ? file : std::string();
    ASSERT_EQ(gCurrentGroup->LoadFile(fromRecent, name), 1) << shell.LogText();
    const std::vector<uint8_t> loaded = BufferBytes(0, s.bufferBytes);
    const size_t at = static_cast<size_t>(
        std::mismatch(loaded.begin(), loaded.end(), expected.begin()).first - loaded.begin());
    EXPECT_EQ(at, loaded.size()) << "byte " << at << " is " << static_cast<int>(loaded[at])
                                 << ", not " << static_cast<int>(expected[at]);
  }
}

// The supply levels Verify reads the device at: the verify levels the code's binder takes from
// the script (none: the factors of the first "Verify option", 5 % or 10 % either side of VCC,
// or VCC once), and "2.Once VCC" of the second one, which counts only where levels are bound.
TEST_P(SelectedDevice, VerifiesAtTheLevelsItsCodeBinds) {
  const Selected& s = GetParam();
  const bool planes = s.device.code == 1017;
  Range(0, planes ? s.cells - 1 : 0xF, (s.widthBits + 7) / 8, planes);
  const std::vector<std::string> bound = {"Verifying at 4.5V", "Verifying at 5.5V"};
  const std::vector<std::string> once = {"Verifying at 5V"};
  const struct {
    uint16_t factors, levels;
    std::vector<std::string> unbound;
  } cases[] = {
      {0, 0, {"Verifying at 4.75V", "Verifying at 5.25V"}},
      {1, 0, {"Verifying at 4.5V", "Verifying at 5.5V"}},
      {2, 0, once},
      {0, 1, {"Verifying at 4.75V", "Verifying at 5.25V"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "radios " << c.factors << " " << c.levels);
    gCurrentGroup->options->radioValues[kRadioVerifyFactors] = c.factors;
    gCurrentGroup->options->radioValues[kRadioVerifyLevels] = c.levels;
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
    std::vector<std::string> passes;
    for (const std::string& line : shell.LogLines(kMsgInfo)) {
      if (line.rfind("Verifying at", 0) == 0) passes.push_back(line);
    }
    if (s.levels.empty()) {
      EXPECT_EQ(passes, c.unbound);
    } else {
      EXPECT_EQ(passes, c.levels != 0 ? once : s.levels);
    }
    EXPECT_EQ(verifyPassesChecked, static_cast<int>(passes.size()));
  }
}

using SelectedVariant = CodeTest;

// Serial-number ends the device's options give are kept (only a 0 is replaced), the step is
// always 1; a buffer larger than the device's cells keeps the serial number at the cells' end.
TEST_F(SelectedVariant, KeepsTheSerialEndsItsOptionsGiveAndAStepOfOne) {
  const char* const numbers =
      "    numbermask 0x3F        ; start, end, buffer size, "
      "auto-increment start, end, value\n";
  chip = Eprom27C256(box());
  ASSERT_NE(chip, nullptr);
  SelectDevice(
      Variant(MemoryDevice(1000),
              {{numbers, std::string(numbers) + "    number 3 = 0x7FF3\n    number 4 = 0x7FF0\n"
                                                "    number 5 = 9\n"},
               {"width  8              ; bits per cell\n  list \"Generic\" maker 0x20",
                "width  8              ; bits per cell\n  buffer 0x10000\n  list "
                "\"Generic\" maker 0x20"}}));
  TMemGroup* g = mem();
  EXPECT_EQ(g->Number(kOptAutoIncStart), 0x7FF3);
  EXPECT_EQ(g->Number(kOptAutoIncEnd), 0x7FF0);
  EXPECT_EQ(g->Number(kOptAutoIncValue), 1);
  EXPECT_EQ(g->Number(kOptBufferSize), 0x10000);
  EXPECT_EQ(g->Number(kOptEndAddress), 0x7FFF);
  EXPECT_EQ(g->optionLayout->Number(kOptAutoIncStart)->maximum, 0x10000);
  EXPECT_EQ(g->optionLayout->Number(kOptEndAddress)->maximum, 0x7FFF);
  EXPECT_EQ(gMainBuffer->Size(), 0x10000);
  EXPECT_EQ(g->checksumRange.end, 0xFFFF);

  // Without the numbers, the serial number ends at the cells' last byte, not the buffer's.
  SelectDevice(Variant(MemoryDevice(1000),
                       {{"width  8              ; bits per cell\n  list \"Generic\" maker 0x20",
                         "width  8              ; bits per cell\n  buffer 0x10000\n  list "
                         "\"Generic\" maker 0x20"}}));
  g = mem();
  EXPECT_EQ(g->Number(kOptAutoIncStart), 0x7FFF);
  EXPECT_EQ(g->Number(kOptAutoIncEnd), 0x7FF8);
}

// The code with three configuration pages takes page 1's layout by _VAR_CfgIndexPage2 and
// page 2's by _VAR_CfgIndexPage3; an index past a table shows the memory devices' page.
TEST_F(SelectedVariant, ChoosesEachConfigurationPageByItsOwnIndex) {
  chip = Amd29F010(box());
  ASSERT_NE(chip, nullptr);
  const auto pages = [this](const char* second, const char* third) {
    SelectDevice(
        Variant(MemoryDevice(1008),
                {{"_VAR_CfgIndex \"Config page\"",
                  "_VAR_CfgIndex \"Config page\", _VAR_CfgIndexPage2, _VAR_CfgIndexPage3"},
                 {"  setting _VAR_CfgIndex = 0\n",
                  std::string("  setting _VAR_CfgIndex = 1\n  setting _VAR_CfgIndexPage2 = ") +
                      second + "\n  setting _VAR_CfgIndexPage3 = " + third + "\n"}}));
    return std::vector<const TOptionLayout*>(gCurrentGroup->pageLayouts,
                                             gCurrentGroup->pageLayouts + 3);
  };
  const TOptionLayout* page0 = CfgTableLayout(TCfgTable::kAmd29FirstPage0, 1);
  const TOptionLayout* page1 = CfgTableLayout(TCfgTable::kAmd29FirstPage1, 0);
  const TOptionLayout* page2 = CfgTableLayout(TCfgTable::kAmd29FirstPage2, 0);
  EXPECT_EQ(pages("0", "1"),
            (std::vector<const TOptionLayout*>{page0, page1, &MEMORY_CONFIG_PAGE_LAYOUT}));
  EXPECT_EQ(pages("1", "0"),
            (std::vector<const TOptionLayout*>{page0, &MEMORY_CONFIG_PAGE_LAYOUT, page2}));
}

// ---- Deadlines and time limits --------------------------------------------------------------

// One command over a range, the options it runs with, a byte of the range (its index) the chip
// holds apart from the buffer (-1: none); the script functions and deadlines it runs under, and
// the progress of its passes.
struct Timed {
  const char* name;
  Device device;
  Slot slot;
  uint32_t first, last;
  int cellBytes;
  uint32_t flags;
  int differs;
  const char* steps;  // DeadlineTrace::Text of the command between kPowerOn and kPowerOff
  int total, chunk;   // each pass's bar: its total and the step it moves by (bytes, addresses)
  int passes;         // passes with a moving bar; -1: one pass whose bar stays at 0
  // What the script's _BUF_Mode and _BUF_Address hold afterwards: the last pass's mode (a
  // compare is a read to the script); the streaming passes keep the Start Address there, the
  // per-cell and page loops leave the cell after the last, the address table its last address.
  uint32_t mode, address;
};

void PrintTo(const Timed& t, std::ostream* out) {
  *out << t.name;
}

// What every command runs before and after its passes: the power-on function; the pin-driver
// reset it ends with (a 10 ms wait under 7 s, the reset under 1 s), the same done once more
// inline and the reset again; the VCC-range and busy-LED commands (1 s each); and at the end the
// reset again, the power-off function, the idle command and the result LED (1 s each).
const char* const kPowerOn = "B10 A7000 A1000 A7000 A1000 A7000 A1000x3";
const char* const kPowerOff = "A7000 A1000 B10 A1000x2";

// The percentages a pass's bar shows: 0 when it opens, then after each step of `chunk` (the
// last one shorter) the position over a hundredth of the total, each new value once.
std::vector<int> Percents(int total, int chunk) {
  std::vector<int> shown = {0};
  const float perPercent = static_cast<float>(static_cast<double>(total) / 100.0);
  for (int position = 0; position < total;) {
    position += std::min(chunk, total - position);
    const int percent = static_cast<int>(static_cast<float>(position) / perPercent);
    if (percent != shown.back()) shown.push_back(percent);
  }
  return shown;
}

// The range 40h..1A6h holds 359 cells: a per-cell loop runs 359 cell functions between its
// set-up and reset functions, in chunks of a hundredth of the range, 3 cells (the last one 2).
// The streaming loops run 40h..13F8h, 5049 cells, whose hundredth (50 cells, 100 bytes of
// 16-bit cells; the last chunk one cell less) no other divisor gives (the EEPROM's erase passes,
// which write every cell, 359 cells). The page part's ranges are whole 64-byte pages, a chunk
// each.
// clang-format off
const Timed kTimed[] = {
    {"1000 BlankCheck", MemoryDevice(1000), kBlankCheck, 0x40, 0x1A6, 1, 0, -1, "B10x361", 359, 3, 1, 11, 0x1A7},
    {"1001 BlankCheck", MemoryDevice(1001), kBlankCheck, 0x40, 0x13F8, 1, 0, -1, "B10 A5000x101 B10", 5049, 50, 1, 11, 0x40},
    {"1001 Read", MemoryDevice(1001), kRead, 0x40, 0x13F8, 1, 0, -1, "B10 A5000x101 B10", 5049, 50, 1, 1, 0x40},
    // After Next at a difference the compare goes on under a fresh deadline.
    {"1001 Compare", MemoryDevice(1001), kCompare, 0x40, 0x13F8, 1, 0, 4, "B10 A5000x102 B10", 5049, 50, 1, 1, 0x40},
    {"1001 Verify", MemoryDevice(1001), kVerify, 0x40, 0x13F8, 1, 0, -1, "B10 A5000x101 B10x2 A5000x101 B10", 5049, 50, 2, 4, 0x40},
    {"1001 Program", MemoryDevice(1001), kProgram, 0x40, 0x13F8, 1, MEMOPT_PROGRAM, -1, "B10 A5000x101 B10", 5049, 50, 1, 2, 0x40},
    // The pre-erase and erase passes: 30 s a chunk.
    {"1002 Erase", MemoryDevice(1002), kErase, 0x40, 0x1A6, 1, 0, -1, "B10 A30000x120 B10x2 A30000x120 B10", 359, 3, 2, 7, 0x40},
    {"1003 BlankCheck", MemoryDevice(1003), kBlankCheck, 0x40, 0x13F8, 2, 0, -1, "B10 A2000x101 B10", 10098, 100, 1, 11, 0x40},
    {"1003 Compare", MemoryDevice(1003), kCompare, 0x40, 0x13F8, 2, 0, 4, "B10 A2000x102 B10", 10098, 100, 1, 1, 0x40},
    {"1003 Program", MemoryDevice(1003), kProgram, 0x40, 0x13F8, 2, MEMOPT_PROGRAM, -1, "B10 A2000x101 B10", 10098, 100, 1, 2, 0x40},
    {"1005 BlankCheck", MemoryDevice(1005), kBlankCheck, 0x40, 0x7F, 1, 0, -1, "B10 A2000 B10", 64, 64, 1, 11, 0x80},
    {"1005 Compare", MemoryDevice(1005), kCompare, 0x40, 0x7F, 1, 0, 4, "B10 A2000x2 B10", 64, 64, 1, 1, 0x80},
    // Each page: the chunk's deadline, then the page's program function.
    {"1005 Program", MemoryDevice(1005), kProgram, 0x40, 0xBF, 1, MEMOPT_PROGRAM, -1, "B10 A2000 B10 A2000 B10x2", 128, 64, 1, 2, 0xC0},
    {"1006 Program", MemoryDevice(1006), kProgram, 0x40, 0x13F8, 1, MEMOPT_PROGRAM, -1, "B10 A5000x101 B10x2 A5000x101 B10", 5049, 50, 2, 3, 0x40},
    // The erase step: its set-up and erase functions 30 s each.
    {"1007 Erase", MemoryDevice(1007), kErase, 0x40, 0x1A6, 1, 0, -1, "B30x2 B10", 0, 0, 0, 7, 0x40},
    {"1007 Secure", MemoryDevice(1007), kSecure, 0x40, 0x1A6, 1, 0, -1, "B10x3", 0, 0, 0, 8, 0x40},
    {"1011 Compare", MemoryDevice(1011), kCompare, 0x40, 0x1A6, 1, 0, 4, "B10x361", 359, 3, 1, 1, 0x1A7},
    {"1012 Erase", MemoryDevice(1012), kErase, 0x40, 0x1A6, 1, MEMOPT_BLANK_CHECK, -1, "B30x2 B10x362", 359, 3, 1, 11, 0x1A7},
    {"1012 Secure", MemoryDevice(1012), kSecure, 0x40, 0x1A6, 1, 0, -1, "B10x3", 0, 0, 0, 8, 0x40},
    {"1014 Program", MemoryDevice(1014), kProgram, 0x40, 0x1A6, 1, MEMOPT_PROGRAM, -1, "B10x722", 359, 3, 2, 3, 0x1A7},
    // The address table's walk moves its bar every 128 addresses.
    {"1017 Program", MemoryDevice(1017), kProgram, 0, 0x7FF, 2, MEMOPT_PROGRAM, -1, "B10x4100", 2048, 128, 2, 3, 0x7FF},
    // The encryption array: one function a cell, a bar that does not move.
    {"1018 Program", MemoryDevice(1018), kProgram, 0x40, 0x1A6, 1, MEMOPT_PROG_ENCRYPT_TABLE, -1, "B10x66", 0, 0, -1, 9, 0x40},
};
// clang-format on

class TimedCommand : public CodeTest, public ::testing::WithParamInterface<Timed> {
 protected:
  void SetUp() override {
    const Timed& t = GetParam();
    Start(t.device);
    Range(t.first, t.last, t.cellBytes, t.device.code == 1017);
    gCurrentGroup->Options()->optionFlags = t.flags;
    if (t.differs >= 0) {
      const size_t at = range[static_cast<size_t>(t.differs)];
      chip->Poke(at, chip->Takes(at, static_cast<uint8_t>(chip->Image()[at] ^ 0x81)));
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Commands, TimedCommand, ::testing::ValuesIn(kTimed),
                         [](const auto& param) { return TestNameOf(param.param.name); });

// Every script function a command runs, with its time limit, and every deadline the group and
// the programmer's command functions arm between them: a chunk of the streaming loops, a
// compared cell after Next, the steps that start and end the device; and the bar of each pass.
TEST_P(TimedCommand, RunsEveryStepUnderItsDeadlineAndShowsItsProgress) {
  const Timed& t = GetParam();
  DeadlineTrace trace;
  shell.Clear();
  EXPECT_EQ(Command(t.slot), 1) << shell.LogText();
  EXPECT_EQ(trace.Text(), std::string(kPowerOn) + " " + t.steps + " " + kPowerOff);

  std::vector<int> expected = t.passes < 0 ? std::vector<int>{0} : std::vector<int>{};
  for (int pass = 0; pass < t.passes; ++pass) {
    const std::vector<int> bar = Percents(t.total, t.chunk);
    expected.insert(expected.end(), bar.begin(), bar.end());
  }
  std::vector<int> shown;
  for (const ShellEvent& e : shell.events) {
    if (e.kind == ShellEvent::kWorkProgress) shown.push_back(e.value);
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(mem()->bufMode->Value(), t.mode);
  EXPECT_EQ(mem()->bufAddress->Value(), t.address);
}

// ---- The automatic identification ----------------------------------------------------------

using Identification = CodeTest;

// The identification of a 28-pin EPROM, packet by packet (the pins it drives and reads go on
// the data channel): the contact report, both grounds at position 23, VHH1A and VHH1B at the
// VCC position 37 with both at 5 V and VHH2 at 12 V, 1 ms, 12 V on A9 (position 33), the maker
// code read, 100 us after A0 rises, the device code read, the idle command. The maker code
// answers the first attempt: no second one.
TEST_F(Identification, RunsTheRecipeOfItsPinCountWithItsLevelsAndDelays) {
  chip = Eprom27C256(box());
  ASSERT_NE(chip, nullptr);
  ASSERT_TRUE(ConnectBox());
  std::vector<std::vector<uint8_t>> packets;
  box().RecordPackets(&packets);
  uint16_t maker = 0, device = 0;
  EXPECT_EQ(AutoSearchById(&maker, &device), 1) << shell.LogText();
  box().RecordPackets(nullptr);
  EXPECT_EQ(maker, 0x20);
  EXPECT_EQ(device, 0x8D);
  const auto level = [](int channel, float volts) {
    return std::vector<uint8_t>{PC_SET_LEVEL, static_cast<uint8_t>(channel),
                                static_cast<uint8_t>(VoltsToCode(channel, volts))};
  };
  const uint8_t ground = SupplyPinOperand(23, true);
  const std::vector<std::vector<uint8_t>> expected = {
      {PC_CONTACT_READ, 0xAA, 0x55},
      {PC_RELAY_GND_PIN, ground},
      {PC_VIRTUAL_GND_PIN, ground},
      {PC_RELAY_GND_PIN, ground},
      {PC_VIRTUAL_GND_PIN, ground},
      {PC_VHH1A_PIN, SupplyPinOperand(37, true)},
      {PC_VHH1B_PIN, SupplyPinOperand(37, true)},
      level(kDacVhh1A, 5.0f),
      level(kDacVhh1B, 5.0f),
      level(kDacVhh2, 12.0f),
      {PC_DELAY_100US, 10, 0},
      {PC_VHH2_PIN, SupplyPinOperand(33, true)},
      {PC_DELAY_US, 100},
      {PC_IDLE, 0xAA, 0x55},
  };
  EXPECT_EQ(packets, expected);
}

// ---- Mass production ----------------------------------------------------------------------

// The box's packets of a wait for the next device, as tokens: "L<m>" the LEDs (bit 0 busy, 1
// fail, 2 pass), "D<n>" a delay of n x 100 us, "D<n>C" one followed by a contact read, a run of
// equal tokens as one with "x<count>".
std::string MassTrace(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<std::string> tokens;
  for (const std::vector<uint8_t>& p : packets) {
    if (p.empty()) continue;
    if (p[0] == PC_LED && p.size() == 2) {
      tokens.push_back("L" + std::to_string(p[1]));
    } else if (p[0] == PC_DELAY_100US && p.size() == 3) {
      tokens.push_back("D" + std::to_string(p[1] | p[2] << 8));
    } else if (p[0] == PC_CONTACT_READ && !tokens.empty() && tokens.back()[0] == 'D') {
      tokens.back() += "C";
    } else {
      tokens.push_back("?" + std::to_string(p[0]));
    }
  }
  std::string text;
  for (size_t i = 0; i < tokens.size();) {
    size_t n = 1;
    while (i + n < tokens.size() && tokens[i + n] == tokens[i])
      ++n;
    text += (text.empty() ? "" : " ") + tokens[i] + (n > 1 ? "x" + std::to_string(n) : "");
    i += n;
  }
  return text;
}

using MassProductionWait = CodeTest;

// Each poll waits 20 ms in the box and reads the contacts. While the old device is in the
// socket (and until it has read removed four times) the LEDs blink the last result, pass or
// fail; then they show it. A device left one row too high sounds the alarm at its 126th
// reading: the busy LED for 40 ms, then the fail LED. The busy LED flashes once per removal:
// only after 11 empty readings does the next alarm flash it again.
TEST_F(MassProductionWait, PollsBlinksAndSoundsTheAlarmAsTheBoxShows) {
  Start(MemoryDevice(1000));
  // Readings of the wait for the new device: how many in a row with a device one row too
  // high (true) or with the socket empty (false); then Stop.
  using Readings = std::vector<std::pair<long, bool>>;
  struct Case {
    int lastResult;
    long removeAt;  // the pump at which the old device is taken out (0: none is in)
    Readings readings;
    const char* trace;
  };
  const Case cases[] = {
      {0, 3, {{1, false}}, "L0 D200C L2 D200C L0 D200C L2 D200C L0 D200C L2 D200C L2 D200C D200"},
      {1, 0, {{126, true}}, "L0 D200C L4 D200C L0 D200C L4 D200C L4 D200Cx126 L1 D400 L2 D200"},
      {1,
       0,
       {{126, true}, {10, false}, {126, true}, {11, false}, {126, true}},
       "L0 D200C L4 D200C L0 D200C L4 D200C L4 D200Cx126 L1 D400 L2 D200Cx136 L2 D200Cx137 L1 "
       "D400 L2 D200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    box().Remove();
    if (c.removeAt != 0) {
      chip = Eprom27C256(box());
      ASSERT_NE(chip, nullptr);
    }
    gMassProductionResult = c.lastResult;
    gCurrentGroup->massDebounce = {};
    gCurrentGroup->massProductionStop = 0;
    ASSERT_TRUE(gCurrentGroup->BeginOperation());
    long asked = 0;
    HeadlessMassProductionView view;
    view.onPump = [&](long pump) {
      if (LastLine(view.messages) == "Please remove the device on socket !") {
        if (pump == c.removeAt) box().Remove();
        return 0;
      }
      if (asked == 0) asked = pump;
      long reading = pump - asked + 1;
      for (const auto& [count, misplaced] : c.readings) {
        if (reading <= count) {
          if (misplaced && box().Chip() == nullptr) {
            EXPECT_TRUE(box().Insert(std::make_unique<SimEprom27C256>(), SimPlacement::Shifted(1)));
          }
          if (!misplaced) box().Remove();
          return 0;
        }
        reading -= count;
      }
      return 2;
    };
    std::vector<std::vector<uint8_t>> packets;
    box().RecordPackets(&packets);
    EXPECT_EQ(gCurrentGroup->WaitForNextDevice(view), 0);
    box().RecordPackets(nullptr);
    EXPECT_EQ(MassTrace(packets), c.trace);
  }
}

// A device that bounces in and out makes the waits longer, up to a limit: an old device that
// comes back between empty readings raises the empty readings a removal needs by one each time
// from 4 up to 7; a new device that leaves again after reading in place raises the readings in
// place that start programming by one each time from 6 up to 13.
TEST_F(MassProductionWait, BouncesLengthenTheWaitsUpToTheirLimits) {
  Start(MemoryDevice(1000));
  gMassProductionResult = 1;
  gCurrentGroup->massDebounce = {};
  ASSERT_TRUE(gCurrentGroup->BeginOperation());
  // Taken out at pumps 1, 3, ..., 9 and put back at 2, 4, ..., 10; out for good from 11. In
  // the wait for the new one: put in and taken out again eight times, then put in for good.
  long asked = 0, inserted = 0;
  HeadlessMassProductionView view;
  view.onPump = [&](long pump) {
    if (LastLine(view.messages) == "Please remove the device on socket !") {
      if (pump % 2 == 1 || pump > 10) {
        box().Remove();
      } else if (box().Chip() == nullptr) {
        EXPECT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
      }
      return 0;
    }
    if (asked == 0) asked = pump;
    const long n = pump - asked;
    if (n < 16 && n % 2 == 1) {
      box().Remove();
    } else if (box().Chip() == nullptr) {
      EXPECT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
      inserted = pump;
    }
    return 0;
  };
  EXPECT_EQ(gCurrentGroup->WaitForNextDevice(view), 1) << shell.LogText();
  // Removed from the reading after pump 11: 7 empty readings, the last one ends the wait.
  EXPECT_EQ(asked, 18);
  // One reading follows each pump; programming starts on the 13th in place.
  EXPECT_EQ(view.pumps - inserted + 1, 13);
  EXPECT_TRUE(shell.Logged("Programming complete."));
}

}  // namespace
}  // namespace zx::test::codes
