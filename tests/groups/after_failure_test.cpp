// What a command leaves behind when it fails: nothing the next command sees. For every group code
// and every command its device offers (the Device menu's commands, by the device's
// capabilities), one command first fails on a bad chip (a cell that differs, a chip that is not
// blank, a stuck bit, another device's identification) or is cancelled in its progress dialog;
// then a good chip goes in and the command under test runs as it ran on a fresh group: the same
// result, log lines and progress, the same packets to the box (its identification too), the
// same reads of the chip at the same levels, the script's variables as they were, the same chip
// and buffer afterwards. Then the identification's own values and the level of an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/groups/logic_group.h"
#include "engine/groups/qx_mem_group.h"
#include "sim/sim_flash29f010.h"
#include "tests/groups/code_devices.h"
#include "tests/groups/code_ranges.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/logic_fixture.h"

namespace zx::test::codes {
namespace {

// ---- The commands -------------------------------------------------------------------------------

using Slot = int (TProgramableDevGroup::*)();

// What the chip holds when a command starts.
enum class Holds { kNothing, kData };

// A command of the Device menu and the device capabilities that offer it.
struct MenuCommand {
  const char* name;
  uint32_t caps;
  Slot slot;
  Holds chip;
  bool polls;  // its passes poll the progress dialog, where Cancel is seen
  // It starts the script's variables afresh (the function test runs no step of the script but
  // its power-off, and leaves them as they are).
  bool clearsVariables = true;
};

const MenuCommand kCommands[] = {
    {"Read", 0x80, &TProgramableDevGroup::Read, Holds::kData, true},
    {"Blank check", 0x40, &TProgramableDevGroup::BlankCheck, Holds::kNothing, true},
    {"Program", 0x100, &TProgramableDevGroup::Program, Holds::kNothing, true},
    {"Verify", 0x200, &TProgramableDevGroup::Verify, Holds::kData, true},
    {"Compare", 0x4000, &TProgramableDevGroup::Compare, Holds::kData, true},
    {"Erase", 0x2000, &TProgramableDevGroup::Erase, Holds::kData, false},
    {"Secure", 0x400 | 0x800, &TProgramableDevGroup::Secure, Holds::kData, false},
    {"Function test", 0x1000, &TProgramableDevGroup::FunctionTest, Holds::kData, true, false},
};
const MenuCommand& kVerify = kCommands[3];

// How the command before fails.
enum class Failure {
  kDiffers,    // Verify of a chip one of whose cells differs from the buffer
  kNotBlank,   // Blank check of a chip that holds data
  kCancelled,  // the command under test (Verify where it does not poll) cancelled at its first poll
  kStuck,      // Program of a chip with a bit stuck at its blank value
  kOtherId,    // Verify of a chip that identifies as another device
};

const char* FailureName(Failure f) {
  switch (f) {
    case Failure::kDiffers:
      return "a verify against different data";
    case Failure::kNotBlank:
      return "a blank check of a chip that is not blank";
    case Failure::kCancelled:
      return "a cancelled command";
    case Failure::kStuck:
      return "a program of a chip with a stuck bit";
    case Failure::kOtherId:
      return "a verify of a chip with another identification";
  }
  return "";
}

// ---- What a command did -----------------------------------------------------------------------

struct Outcome {
  int result = -1;
  std::vector<std::string> shown;     // log lines with their levels, boxes, progress; in order
  std::vector<uint8_t> chip, buffer;  // the chip's image, the range's bytes in the buffer
  std::vector<int> reads;             // the levels the chip was read at, in order
  std::vector<std::vector<uint8_t>> packets;  // what the box was told to do, in order
  // The kernel's buffer variables that a command starts without (those the script does not
  // keep): as the first pass shows its progress, and at the end.
  std::vector<uint8_t> variables, variablesAfter;
  uint8_t leds = 0;
};

std::vector<uint8_t> ResettableVariables() {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < gKernelState.bufVars.size(); ++i) {
    if (gKernelState.resetFlags[i] != 1) continue;
    const TKernelBuf& v = gKernelState.bufVars[i];
    out.insert(out.end(), std::begin(v.bytes), std::end(v.bytes));
  }
  return out;
}

// Two runs' records alike, or where they part.
template <class T>
::testing::AssertionResult Same(const std::vector<T>& after, const std::vector<T>& before) {
  if (after == before) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < after.size() && i < before.size() && after[i] == before[i])
    ++i;
  return ::testing::AssertionFailure() << "they part at element " << i << " (of " << after.size()
                                       << " against " << before.size() << ")";
}

class AfterFailure : public RangeTest {
 protected:
  void SetUp() override {
    const Code& c = GetParam();
    Start(c.device);
    Range(c.first, c.last, c.cellBytes, c.planes);
    gCurrentGroup->Options()->optionFlags &= ~c.cleared;
    logic = dynamic_cast<TLogicGroup*>(gCurrentGroup) != nullptr;
    data = LoadRangeData();
    buffer = RangeOfBuffer();
    if (c.eraseWords != 0) {
      gCurrentGroup->Options()->numbers[kFlashStartErase] = 0;
      gCurrentGroup->Options()->numbers[kFlashEndErase] = static_cast<int32_t>(c.eraseWords - 1);
    }
    // The flash devices that protect sectors protect the third one.
    if (gCurrentGroup->configMap != nullptr && c.eraseWords != 0)
      gCurrentGroup->configMap->options[0] = 0x04;
  }

  // The range's bytes in the buffer.
  std::vector<uint8_t> RangeOfBuffer() const {
    std::vector<uint8_t> out;
    for (size_t at : range)
      out.push_back(gMainBuffer->GetByte(static_cast<int>(at)));
    return out;
  }

  // The commands the code's device offers.
  std::vector<MenuCommand> Offered() const {
    std::vector<MenuCommand> out;
    const uint32_t caps = gCurrentGroup->DeviceCaps() & ~GetParam().missing;
    for (const MenuCommand& m : kCommands) {
      if (caps & m.caps) out.push_back(m);
    }
    return out;
  }

  // The failures the code's device can show: a stuck bit where its chip's model has one (a blank
  // chip in the socket tells), another identification where the device's commands check it.
  std::vector<Failure> Failures() {
    std::vector<Failure> out = {Failure::kDiffers, Failure::kNotBlank, Failure::kCancelled};
    PutChip(Holds::kNothing);
    if (StickABit()) out.push_back(Failure::kStuck);
    if (!logic && IsFunctionDefined(gFunctionIndex[kFunGetId]) &&
        gCurrentGroup->Option(MEMOPT_DEVICE_ID_CHECK))
      out.push_back(Failure::kOtherId);
    return out;
  }

  // A good chip in the socket: blank, or holding the data.
  void PutChip(Holds holds) {
    box().Remove();
    chip = GetParam().device.chip(box());
    ASSERT_NE(chip, nullptr);
    if (holds == Holds::kData) {
      for (size_t i = 0; i < range.size(); ++i)
        chip->Poke(range[i], data[i]);
    }
  }

  // Sticks the first bit of the range in which the data differs from the blank chip (a bit the
  // chip holds) at its blank value; false where the chip's model has no damaged cells.
  bool StickABit() const {
    const std::vector<uint8_t> image = chip->Image();
    for (size_t i = 0; i < range.size(); ++i) {
      const auto differs =
          static_cast<uint8_t>((image[range[i]] ^ data[i]) & chip->Takes(range[i], 0xFF));
      for (int b = 0; b < 8; ++b) {
        if (differs >> b & 1) return chip->Stick(range[i], b, image[range[i]] >> b & 1);
      }
    }
    return false;
  }

  // The command on a good chip, as the shell runs it.
  Outcome Run(const MenuCommand& m) {
    PutChip(m.chip);
    if (m.slot == &TProgramableDevGroup::Secure) chip->ChooseProtection();
    EXPECT_EQ(RangeOfBuffer(), buffer) << "the buffer the command starts with";
    shell.Clear();
    Outcome o;
    box().RecordPackets(&o.packets);
    bool shown = false;
    shell.onEvent = [&](const ShellEvent& e) {
      if (e.kind != ShellEvent::kWorkProgress || shown) return;
      shown = true;
      o.variables = ResettableVariables();
    };
    o.result = Command(m.slot);
    shell.onEvent = nullptr;
    o.variablesAfter = ResettableVariables();
    box().RecordPackets(nullptr);
    const std::regex elapsed("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}");
    for (const ShellEvent& e : shell.events) {
      switch (e.kind) {
        case ShellEvent::kLog:
          if (!std::regex_match(e.text, elapsed))
            o.shown.push_back(std::to_string(e.value) + ": " + e.text);
          break;
        case ShellEvent::kBox:
          o.shown.push_back("box: " + e.text);
          break;
        case ShellEvent::kWorkShown:
          o.shown.push_back("progress \"" + e.text + "\"");
          break;
        case ShellEvent::kWorkProgress:
          o.shown.push_back("at " + std::to_string(e.value) + "%");
          break;
        case ShellEvent::kWorkClosed:
          o.shown.push_back("progress closed");
          break;
        default:
          break;
      }
    }
    o.chip = chip->Image();
    o.buffer = RangeOfBuffer();
    o.reads = box().Chip()->ReadLevelRuns();
    o.leds = box().Leds();
    return o;
  }

  // The failure, before the command under test. Its command fails.
  void Fail(Failure f, const MenuCommand& underTest) {
    const MenuCommand* failing = &kVerify;
    Holds holds = Holds::kData;
    TSelectedDevice* device = gCurrentGroup->selectedDevice;
    const TSelectedDevice record = *device;
    switch (f) {
      case Failure::kDiffers:
        break;
      case Failure::kNotBlank:
        failing = &kCommands[1];
        break;
      case Failure::kCancelled:
        if (underTest.polls) {
          failing = &underTest;
          holds = underTest.chip;
        }
        break;
      case Failure::kStuck:
        failing = &kCommands[2];
        holds = Holds::kNothing;
        break;
      case Failure::kOtherId:
        // The device's record expects another device: another entry of the identification
        // tables (entry 15 and entry 1 differ in their first code), or another device code.
        if (device->idTableIndex != 0) {
          device->idTableIndex = device->idTableIndex == 15 ? 1 : 15;
        } else {
          device->deviceCode ^= 0x01;
        }
        break;
    }
    PutChip(holds);
    if (f == Failure::kDiffers) {
      const size_t k = range.size() / 3;
      chip->Poke(range[k], chip->Takes(range[k], static_cast<uint8_t>(~data[k])));
    }
    if (f == Failure::kStuck) {
      ASSERT_TRUE(StickABit());
    }
    shell.Clear();
    if (f == Failure::kCancelled) shell.cancelAtPoll = 1;
    EXPECT_EQ(Command(failing->slot, SocketAfter::kDeadNotReset), 0)
        << failing->name << " did not fail\n"
        << shell.LogText();
    EXPECT_EQ(box().Leds(), kLedFail);
    shell.cancelAtPoll = 0;
    *device = record;
  }

  bool logic = false;
  std::vector<uint8_t> data;    // what the chip holds of the buffer's range
  std::vector<uint8_t> buffer;  // the range of the buffer every command starts with
};

INSTANTIATE_TEST_SUITE_P(Codes, AfterFailure, ::testing::ValuesIn(kCodes), RowName);

TEST_P(AfterFailure, EachCommandRunsAsOnAFreshGroupAfterAFailedOne) {
  const std::vector<MenuCommand> commands = Offered();
  ASSERT_FALSE(commands.empty());
  // The commands on the fresh group (once the box holds the device's pin-driver image).
  Run(commands.front());
  std::vector<Outcome> fresh;
  for (const MenuCommand& m : commands) {
    SCOPED_TRACE(m.name);
    fresh.push_back(Run(m));
    // It passes and says so.
    EXPECT_EQ(fresh.back().result, 1) << shell.LogText();
    EXPECT_EQ(fresh.back().leds, kLedPass);
    for (int level = kMsgError; level <= kMsgFatal; ++level)
      EXPECT_EQ(shell.LogLines(level), std::vector<std::string>{}) << shell.LogText();
    const std::vector<std::string> results = shell.LogLines(kMsgResult);
    EXPECT_TRUE(std::any_of(results.begin(), results.end(), [](const std::string& line) {
      return line.find("complete") != std::string::npos;
    })) << shell.LogText();
  }
  const std::vector<Failure> failures = Failures();
  for (Failure f : failures) {
    for (size_t i = 0; i < commands.size(); ++i) {
      const MenuCommand& m = commands[i];
      SCOPED_TRACE(std::string(m.name) + " after " + FailureName(f));
      Fail(f, m);
      const Outcome after = Run(m);
      const Outcome& before = fresh[i];
      EXPECT_EQ(after.result, before.result) << shell.LogText();
      EXPECT_EQ(after.shown, before.shown);
      EXPECT_EQ(after.reads, before.reads) << "the reads of the chip";
      EXPECT_TRUE(Same(after.packets, before.packets)) << "what the box was told to do";
      if (m.clearsVariables) {
        EXPECT_TRUE(Same(after.variables, before.variables))
            << "the script's variables at the start";
        EXPECT_TRUE(Same(after.variablesAfter, before.variablesAfter))
            << "the script's variables at the end";
      }
      EXPECT_TRUE(Same(after.chip, before.chip)) << "the chip afterwards";
      EXPECT_TRUE(Same(after.buffer, before.buffer)) << "the buffer afterwards";
      EXPECT_EQ(after.leds, before.leds);
    }
  }
}

// ---- The identification -------------------------------------------------------------------------

// The 29F010 answering, with 12 V on A9, the codes of identification table 17 (15h at 5000h,
// C2h at 6000h, EFh at 4000h; A9 counts as high).
std::unique_ptr<Chip> Amd29Table17(SimBox& box) {
  SimFlashConfig config = Flash29F010();
  config.autoselect = {{0x5200, 0x15}, {0x6200, 0xC2}, {0x4200, 0xEF}};
  return Put<SimNorFlash, Amd29Chip>(box, config);
}
// Its group's identification reads the code at _BUF_Address.
const Edits kIdAtAddress = {
    {"  function _FUN_GETID {\n    PIN_LIST      ADDR, LOW\n",
     "  function _FUN_GETID {\n    PIN_STATES    ADDR, _BUF_Address\n"},
    {"    PIN           A0, HIGH\n    FILL_BYTES    _BUF_DevCode, 0, 4\n"
     "    READ_PIN_LIST DATA, _BUF_DevCode\n    PIN           A0, LOW\n",
     "    FILL_BYTES    _BUF_DevCode, 0, 4\n    READ_PIN_LIST DATA, _BUF_DevCode\n"}};

// An identification passes only on the codes its script read: a read of a code that fails, or
// that reads nothing, fails the check however the code's variable was left before it (here by
// the device's power-on, with the code expected); and the pass after an identification by the
// tables starts where the range starts (the identification put its own addresses into
// _BUF_Address).
using IdentificationCheck = CodeTest;

TEST_F(IdentificationCheck, PassesOnlyOnTheCodesItsScriptRead) {
  const std::string getId = "  function _FUN_GETID {\n";
  const auto atFirst = [&](const char* address, const char* then) -> Edits::value_type {
    return {getId, getId + "    IF _BUF_Address == " + address + "\n" + then + "    ENDIF\n"};
  };
  const char* const nothing = "      RETURN 1\n";
  const char* const fails = "      SET_ERROR 6, 1\n      RETURN 0\n";
  const auto powerOnLeaves = [](const char* at, const std::string& codes) -> Edits::value_type {
    return {at, at + codes};
  };
  const Edits::value_type leaves15 =
      powerOnLeaves("  function _FUN_POWERON {\n", "    ARITH_IMM 0, _BUF_DevCode, 0x15\n");
  const Edits::value_type leaves2005 =
      powerOnLeaves("  function _FUN_POWERON {\n",
                    "    ARITH_IMM 0, _BUF_ManCode, 0x20\n    ARITH_IMM 0, _BUF_DevCode, 0x05\n");
  const Device tables = Variant(MemoryDevice(1007), kIdAtAddress, &Amd29Table17);
  struct Case {
    const char* name;
    Device device;
    int table;  // the device's identification-table index
    int result;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"the tables' codes read", tables, 17, 1, {}},
      {"the tables' first code read as nothing",
       Variant(tables, {leaves15, atFirst("0x5000", nothing)}),
       17,
       0,
       {"Man. ID unmatched ! (0000h)"}},
      {"the tables' first code's read failing",
       Variant(tables, {leaves15, atFirst("0x5000", fails)}),
       17,
       0,
       {}},
      {"the record's codes read as nothing",
       Variant(MemoryDevice(1001), {leaves2005, {getId, getId + nothing}}),
       0,
       0,
       {"Manufacturer's Code unmatched ! (0000h)", "Device Code unmatched ! (0000h)"}},
      {"the record's codes' read failing",
       Variant(MemoryDevice(1001), {leaves2005, {getId, getId + fails}}),
       0,
       0,
       {}},
      {"the flash tables' read failing",
       Variant(FlashDevice(1044), {{"routine GetId {\n", "routine GetId {\n  RETURN 0\n"}}),
       1,
       0,
       {}},
      {"the flash record's read failing",
       Variant(FlashDevice(1030), {{"routine GetId {\n", "routine GetId {\n  RETURN 0\n"}}),
       0,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box().Remove();
    Start(c.device);
    gCurrentGroup->selectedDevice->idTableIndex = static_cast<uint16_t>(c.table);
    gCurrentGroup->Options()->optionFlags |= MEMOPT_DEVICE_ID_CHECK;
    Range(0x30, 0x4F, c.device.code == 1044 ? 2 : 1);
    const std::vector<uint8_t> data = Pattern(range.size(), 5);
    for (size_t i = 0; i < range.size(); ++i)
      chip->Poke(range[i], data[i]);
    shell.Clear();
    shell.boxAnswers = {kIdAbort};
    EXPECT_EQ(Command(&TProgramableDevGroup::Read), c.result) << shell.LogText();
    EXPECT_EQ(shell.Boxes().size(), c.result ? 0u : 1u);
    if (!c.errors.empty()) {
      EXPECT_EQ(shell.LogLines(kMsgError), c.errors);
    }
    // A check that passed read the range, from its start.
    if (c.result) {
      EXPECT_EQ(Inside(Buffer()), data);
    }
    shell.boxAnswers.clear();
  }
}

// ---- The error report
// -----------------------------------------------------------------------------

// An error is shown at the level its own step chose: after a script's error at the level it
// named (here the level of result lines), the kernel's own error of a later command (a function
// the script lacks) is shown as the kernel's errors are, at the highest level.
using ErrorReport = CodeTest;

TEST_F(ErrorReport, ALaterErrorIsShownAtItsOwnLevel) {
  const std::string load = "  function _FUN_LOAD {\n";
  Start(Variant(MemoryDevice(1000), {{load, load + "    IF _BUF_Address == 0x40\n"
                                                   "      SET_ERROR 6, 3\n      RETURN 0\n"
                                                   "    ENDIF\n"}}));
  Range(0x30, 0x4F, 1);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Read, SocketAfter::kDeadNotReset), 0);
  EXPECT_EQ(FirstLine(shell.LogLines(kMsgResult)), "Device code unmatched !") << shell.LogText();
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Erase, SocketAfter::kDeadNotReset), 0);
  EXPECT_EQ(shell.LogLines(kMsgFatal),
            std::vector<std::string>{"Function code has not been initialized yet !"})
      << shell.LogText(true);
}

}  // namespace
}  // namespace zx::test::codes
