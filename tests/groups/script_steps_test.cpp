// Which functions of the device's script each command runs, in which order, on every group
// code: every function the group calls through its function-index cache is marked (its call
// shows in the packets the box receives, marked_steps.h), the hooks a script may leave out are
// given to every device, and each command, sheet, editor and load runs from a fresh group (made
// after a device of another family). The
// trace of one run is its result and the script's steps in order, with the log lines, questions
// and sheets between them. Each command runs with the device's options, and again with each option
// flag turned the other way, each of its radio groups at each other value and each verify level of
// its settings at 0 (the runs whose steps or result change are listed, with the change);
// Program also with each option alone and on a chip that holds other data; then each mode's
// set-up answering 0, in the first run that set it up. The traces are held
// to the listing of the code in tests/groups/script_steps/ (ZX_UPDATE_TABLES=1 writes the
// listings anew from the program, for a change made on purpose).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "devicedb/builtin_tables.h"
#include "engine/groups/logic_group.h"
#include "engine/link/engine_state.h"
#include "formats/scripted_file_dialogs.h"
#include "tests/groups/code_ranges.h"
#include "tests/groups/group_slots.h"
#include "tests/groups/marked_steps.h"
#include "tests/support/option_trace.h"

namespace zx::test::codes {
namespace {

// A command of the Device menu, the capabilities that offer it and what the chip holds when it
// runs.
enum class Holds { kBlank, kData, kOtherData };

struct DeviceCommand {
  const char* name;
  uint32_t caps;
  Slot slot;
  Holds chip;
};

const DeviceCommand kDeviceCommands[] = {
    {"Read", 0x80, kRead, Holds::kData},
    {"Blank check", 0x40, kBlankCheck, Holds::kBlank},
    {"Program", 0x100, kProgram, Holds::kBlank},
    {"Program (not blank)", 0x100, kProgram, Holds::kOtherData},
    {"Verify", 0x200, kVerify, Holds::kData},
    {"Compare", 0x4000, kCompare, Holds::kData},
    {"Erase", 0x2000, kErase, Holds::kData},
    {"Secure", 0x400 | 0x800, kSecure, Holds::kData},
    {"Function test", 0x1000, kFunctionTest, Holds::kData},
};
const DeviceCommand& kProgramBlank = kDeviceCommands[2];
const DeviceCommand& kProgramNotBlank = kDeviceCommands[3];
const DeviceCommand& kVerifyData = kDeviceCommands[4];
// The highest bit of the operation options any family reads.
constexpr int kLastOptionBit = 20;

// Steps in a row that are the same, counted: "load*32".
std::vector<std::string> Counted(const std::vector<std::string>& steps) {
  std::vector<std::string> out;
  for (size_t i = 0; i < steps.size();) {
    size_t n = 1;
    while (i + n < steps.size() && steps[i + n] == steps[i])
      ++n;
    out.push_back(n == 1 ? steps[i] : steps[i] + "*" + std::to_string(n));
    i += n;
  }
  return out;
}

// One run: its result and its steps.
struct Traced {
  int result = -1;
  std::vector<std::string> steps;
};

class ScriptSteps : public RangeTest {
 protected:
  void SetUp() override {
    markEveryFunction = true;
    StartWithData(WithHooks);
    database_ = dataDir.File("variants.rez");
  }

  // The device selected afresh from its marked source, the data in the buffer's range, and the
  // chip `holds` (a new chip in the socket).
  void Fresh(Holds holds) {
    const Code& c = GetParam();
    box().Remove();
    SelectAnother();
    chip = c.device.chip(box());
    ASSERT_NE(chip, nullptr);
    Select(c.device.name, "Generic", database_);
    ASSERT_EQ(typeid(*gCurrentGroup), *c.device.type);
    CallThroughMarks();
    Range(c.first, c.last, c.cellBytes, c.planes);
    gCurrentGroup->Options()->optionFlags &= ~c.cleared;
    const std::vector<uint8_t> data = LoadRangeData();
    if (holds == Holds::kBlank) return;
    for (size_t i = 0; i < range.size(); ++i) {
      const auto other = static_cast<uint8_t>(data[i] ^ 0x5A);
      chip->Poke(range[i], holds == Holds::kData ? data[i] : chip->Takes(range[i], other));
    }
  }

  // A sample device of another family, selected before the device under test (one after the
  // other from run to run): what its group leaves in the engine (function indices, verify
  // levels, built-in routines, the pin-driver image, the configuration state) must not reach
  // the next device's runs.
  void SelectAnother() {
    static const struct {
      int code;
      const char* name;
    } kOthers[] = {{1015, "16F84"}, {1020, "GAL16V8-PES"}, {1026, "EPX64"}, {1044, "29F16KW"}};
    const auto& other = kOthers[runs_++ % std::size(kOthers)];
    if (other.code != GetParam().device.code) Select(other.name);
  }

  // What `action` made the box do: the marked steps, with the questions and sheets at the
  // place they came.
  Traced Trace(const std::function<int()>& action) {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<MarkedStep> shown;
    box().RecordPackets(&packets);
    shell.onEvent = [&](const ShellEvent& e) {
      if (e.kind == ShellEvent::kBox) shown.push_back({packets.size(), "? " + e.text});
      if (e.kind == ShellEvent::kLog) shown.push_back({packets.size(), LogToken(e)});
    };
    const std::function<void(const std::string&)> opened = ui.onOpen;
    ui.onOpen = [&](const std::string& what) {
      shown.push_back({packets.size(),
                       "ui " + what + (ui.openedWith.empty() ? "" : " (" + ui.openedWith + ")")});
      if (opened) opened(what);
    };
    Traced t;
    t.result = action();
    ui.onOpen = opened;
    shell.onEvent = nullptr;
    box().RecordPackets(nullptr);
    std::vector<std::string> steps;
    size_t s = 0;
    for (const MarkedStep& step : MarkedStepsAt(packets)) {
      for (; s < shown.size() && shown[s].packet <= step.packet; ++s)
        steps.push_back(shown[s].step);
      steps.push_back(step.step);
    }
    for (; s < shown.size(); ++s)
      steps.push_back(shown[s].step);
    t.steps = Counted(steps);
    return t;
  }

  // A device command from a fresh group, its options changed by `change`.
  Traced RunCommand(const DeviceCommand& c, const std::function<void(TOptionBlock&)>& change,
                    std::deque<int> answers = {}) {
    lastRun_ = {&c, change, answers};
    Fresh(c.chip);
    if (change) change(*gCurrentGroup->Options());
    shell.boxAnswers = std::move(answers);
    return Trace([&] { return Command(c.slot, SocketAfter::kMayStayOn); });
  }

  // A command run again as it ran: the command, the change of its options, the answers.
  struct CommandRun {
    const DeviceCommand* command = nullptr;
    std::function<void(TOptionBlock&)> change;
    std::deque<int> answers;
    std::string name;
  };

  // The first listed command run whose steps set up each operation mode.
  void RememberModes(const std::string& name, const Traced& t) {
    if (lastRun_.command == nullptr) return;
    for (const std::string& step : t.steps) {
      if (step.rfind("set-up ", 0) != 0) continue;
      const int mode = std::atoi(step.c_str() + 7);
      if (firstRunOf_.count(mode) != 0) continue;
      firstRunOf_[mode] = lastRun_;
      firstRunOf_[mode].name = name;
    }
  }

  // A log line with its level; the elapsed time and the test's own folder, which differ from
  // run to run, by a name.
  std::string LogToken(const ShellEvent& e) const {
    if (IsElapsedTime(e.text)) return std::to_string(e.value) + " <elapsed>";
    std::string text = e.text;
    const std::string folder = dataDir.path();
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
      text.replace(at, folder.size(), "<data>/");
    return std::to_string(e.value) + " " + text;
  }

  // A run: its name and result, then its steps one a line.
  void Note(const std::string& name, const Traced& t) {
    RememberModes(name, t);
    if (lastRun_.command != nullptr && !listingFailures_) {
      commandRuns_.push_back(lastRun_);
      commandRuns_.back().name = name;
    }
    listing_.push_back(name + ": " + std::to_string(t.result));
    for (const std::string& step : t.steps)
      listing_.push_back("  " + step);
  }
  // A run against the command's run with the device's options: what differs.
  // (Only a run that differs is listed: a change that no longer shows, or one that now does,
  // makes the listing differ as well.)
  void NoteChange(const std::string& name, const Traced& base, const Traced& t) {
    const std::vector<std::string> diff = TraceDiff(base.steps, t.steps);
    if (diff.empty() && t.result == base.result) return;
    RememberModes(name, t);
    listing_.push_back(name + ": " + std::to_string(t.result));
    for (const std::string& line : diff)
      listing_.push_back("  " + line);
  }

  // Every offered command with the device's options, then each option the other way and each
  // radio group at its other values.
  void ListCommands() {
    Fresh(Holds::kBlank);
    const uint32_t caps = gCurrentGroup->DeviceCaps();
    const TOptionBlock defaults = *gCurrentGroup->Options();
    for (const DeviceCommand& c : kDeviceCommands) {
      if ((caps & c.caps) == 0) continue;
      SCOPED_TRACE(c.name);
      const Traced base = RunCommand(c, nullptr);
      Note(c.name, base);
      for (int bit = 0; bit <= kLastOptionBit; ++bit) {
        const uint32_t flag = 1u << bit;
        char name[64];
        std::snprintf(name, sizeof name, "%s, option %X %s", c.name, flag,
                      (defaults.optionFlags & flag) != 0 ? "off" : "on");
        NoteChange(name, base, RunCommand(c, [flag](TOptionBlock& o) { o.optionFlags ^= flag; }));
      }
      for (int group = 0; group < kOptionRadios; ++group) {
        if ((defaults.radioMask & (1u << group)) == 0) continue;
        // (A group the sheet does not lay out still has the first of two values chosen.) Each
        // run selects the device afresh: the layout is the group's of now.
        const TOptionLayout* layout = gCurrentGroup->optionLayout;
        const TOptionGroup* radio = layout != nullptr ? layout->RadioGroup(group) : nullptr;
        const int items = radio != nullptr ? radio->count : 2;
        for (uint16_t value = 0; value < items; ++value) {
          if (value == defaults.radioValues[group]) continue;
          char name[64];
          std::snprintf(name, sizeof name, "%s, radio %d at %u", c.name, group, value);
          NoteChange(name, base, RunCommand(c, [group, value](TOptionBlock& o) {
                       o.radioValues[group] = value;
                     }));
        }
      }
    }
    // Program with no option, and with each option alone (where that runs other steps or
    // ends otherwise).
    if (caps & kProgramBlank.caps) {
      const auto only = [](uint32_t flags) {
        return [flags](TOptionBlock& o) { o.optionFlags = flags; };
      };
      const Traced none = RunCommand(kProgramBlank, only(0));
      Note("Program, no option", none);
      for (int bit = 0; bit <= kLastOptionBit; ++bit) {
        const Traced t = RunCommand(kProgramBlank, only(1u << bit));
        if (t.steps == none.steps && t.result == none.result) continue;
        char name[64];
        std::snprintf(name, sizeof name, "Program, option %X alone", 1u << bit);
        Note(name, t);
      }
    }
    // The verify levels of the device's settings, each bound one at 0 and all of them.
    std::vector<int> bound;
    for (int i = 0; i < kVerifyLevelRefs; ++i)
      if (gVerifyLevelRef[i] != nullptr) bound.push_back(i);
    for (const DeviceCommand* c : {&kVerifyData, &kProgramBlank}) {
      if ((caps & c->caps) == 0 || bound.empty()) continue;
      const Traced base = RunCommand(*c, nullptr);
      std::vector<std::vector<int>> zeroed;
      for (int i : bound)
        zeroed.push_back({i});
      if (bound.size() > 1) zeroed.push_back(bound);
      for (const std::vector<int>& levels : zeroed) {
        std::string name = std::string(c->name) + ", verify level";
        for (int i : levels)
          name += " " + std::to_string(i);
        NoteChange(name + " at 0", base, RunCommand(*c, [&levels](TOptionBlock&) {
                     for (int i : levels)
                       *gVerifyLevelRef[i] = 0;
                   }));
      }
    }
    // The question of a Program that finds the chip not blank, answered Cancel.
    if (caps & 0x100) {
      Note("Program (not blank), Cancel", RunCommand(kProgramNotBlank, nullptr, {kIdCancel}));
    }
  }

  // A slot that is not a device command, from a fresh group; `before` sets it up.
  void ListSlot(const std::string& name, const std::function<int()>& slot,
                const std::function<void()>& before = nullptr) {
    SCOPED_TRACE(name);
    lastRun_ = {};
    Fresh(Holds::kData);
    if (before) before();
    Note(name, Trace(slot));
  }

  void ListSheetsAndEditors() {
    TProgramableDevGroup* const* g = &gCurrentGroup;
    const auto sheet = [g](void (TProgramableDevGroup::*slot)()) {
      return [g, slot] {
        ((*g)->*slot)();
        return 1;
      };
    };
    for (int answer : {1, 0}) {
      const std::string how = answer ? " OK" : " Cancel";
      const auto answered = [this, answer] { ui.answers = {answer, answer}; };
      ListSlot("Operation options" + how, sheet(&TProgramableDevGroup::OperationOptions), answered);
      ListSlot("Configuration" + how, sheet(&TProgramableDevGroup::Configuration), answered);
      // The configuration sets of the built-in tables for the device, one page or several.
      ListSlot("Configuration of a mapped set" + how, sheet(&TProgramableDevGroup::Configuration),
               [answered] {
                 answered();
                 gAppState.mappedSet = TMappedSet{1, 1, nullptr, nullptr};
               });
      ListSlot("Configuration of a mapped set of pages" + how,
               sheet(&TProgramableDevGroup::Configuration), [answered] {
                 answered();
                 gAppState.mappedSet = TMappedSet{1, 1, PagedConfigSet(), nullptr};
               });
      ListSlot("Configuration of a mapped set of list B" + how,
               sheet(&TProgramableDevGroup::Configuration), [answered] {
                 answered();
                 gAppState.mappedSet = TMappedSet{1, 0, nullptr, nullptr};
               });
      ListSlot("Buffer editor" + how, sheet(&TProgramableDevGroup::EditBuffer), answered);
    }
    ListSlot(
        "Parameters", [g] { return (*g)->Parameters(); }, [this] { ui.answers = {1}; });
    ListSlot("Vector editor", sheet(&TProgramableDevGroup::EditVectors),
             [this] { ui.answers = {1}; });
    ListSlot("E-field editor", sheet(&TProgramableDevGroup::EditEFieldFuses),
             [this] { ui.answers = {1}; });
    ListSlot("User-code editor", sheet(&TProgramableDevGroup::EditUserCodeFuses),
             [this] { ui.answers = {1}; });
    ListSlot("Second buffer editor", sheet(&TProgramableDevGroup::EditAuxBuffer),
             [this] { ui.answers = {1}; });
    ListSlot("Project loaded", sheet(&TProgramableDevGroup::PostLoadProject));
  }

  // A file loaded into a memory buffer through the dialogs, and a load the user cancels.
  void ListLoads() {
    if (dynamic_cast<TLogicGroup*>(gCurrentGroup) != nullptr) return;
    ScriptedFileDialogs dialogs;
    ScopedFileDialogs guard(&dialogs);
    const std::string in = dataDir.File("in.hex");
    WriteFileText(in, ":04001000DEADBEEFB4\n:00000001FF\n");
    TProgramableDevGroup* const* g = &gCurrentGroup;
    ListSlot(
        "Load file",
        [g] {
          std::string name;
          return (*g)->LoadFile(0, name);
        },
        [&] {
          dialogs.openAnswers = {in};
          dialogs.loadAnswers.push_back({true, kFormatIntelHex});
        });
    ListSlot("Load file, Cancel", [g] {
      std::string name;
      return (*g)->LoadFile(0, name);
    });
    // The blank byte decides what a load clears the buffer to; the same file again by its name
    // (the recent-file list).
    const auto blankZero = [g] { (*g)->blankByte = 0x00; };
    ListSlot(
        "Load file, blank byte 00",
        [g] {
          std::string name;
          return (*g)->LoadFile(0, name);
        },
        [&] {
          blankZero();
          dialogs.openAnswers = {in};
          dialogs.loadAnswers.push_back({true, kFormatIntelHex});
        });
    for (const bool blank : {true, false}) {
      ListSlot(
          blank ? "Load recent file" : "Load recent file, blank byte 00",
          [g, &in] {
            std::string name = in;
            return (*g)->LoadFile(1, name);
          },
          blank ? std::function<void()>(nullptr) : blankZero);
    }
  }

  // Each operation mode's set-up answering 0, in the first listed run that set it up: where the
  // command stops, what it reports, how it ends the device step.
  void ListFailingSetUps() {
    const std::map<int, CommandRun> runs = firstRunOf_;
    listingFailures_ = true;
    for (const auto& [mode, run] : runs) {
      SCOPED_TRACE(run.name);
      const std::string failing =
          "    IF _BUF_Mode == " + std::to_string(mode) + "\n      RETURN 0\n    ENDIF\n";
      StartWithData([&failing](std::string source) {
        return AtBodyStart(WithHooks(source), "_FUN_DEVINIT", failing);
      });
      Note(run.name + ", set-up " + std::to_string(mode) + " failing",
           RunCommand(*run.command, run.change, run.answers));
    }
    listingFailures_ = false;
  }

  // Each listed command run with the device's power-on answering 0: the command stops there
  // and the device step is ended, whatever later step (a post-programming, a secure, a function
  // test) would start the device itself.
  void ListFailingPowerOns() {
    const std::vector<CommandRun> runs = commandRuns_;
    listingFailures_ = true;
    StartWithData([](std::string source) {
      return AtBodyStart(WithHooks(source), "_FUN_POWERON", "    RETURN 0\n");
    });
    for (const CommandRun& run : runs) {
      SCOPED_TRACE(run.name);
      Note(run.name + ", power-on failing", RunCommand(*run.command, run.change, run.answers));
    }
    listingFailures_ = false;
  }

  // A configuration set of the built-in list A whose sheet has pages.
  static const TConfigSet* PagedConfigSet() {
    for (uint32_t id = 1; id < 10000; ++id) {
      const TConfigSet* set = FindConfigSet(id);
      if (set != nullptr && set->pages != nullptr) return set;
    }
    return nullptr;
  }

  // The listing held to the file of the code.
  void ExpectListed() {
    const Code& c = GetParam();
    const std::string path = SourceDir() + "/tests/groups/script_steps/" +
                             TestName(c.device.code, c.device.name) + c.label + ".txt";
    std::string actual;
    for (const std::string& line : listing_)
      actual += line + "\n";
    if (const char* update = std::getenv("ZX_UPDATE_TABLES"); update && std::string(update) == "1")
      WriteFileText(path, actual);
    const std::string expected = ReadFileText(path);
    ASSERT_FALSE(expected.empty()) << "no listing " << path;
    std::vector<std::string> listed;
    for (size_t at = 0; at < expected.size();) {
      const size_t end = expected.find('\n', at);
      listed.push_back(expected.substr(at, end - at));
      at = end == std::string::npos ? expected.size() : end + 1;
    }
    const std::vector<std::string> diff = TraceDiff(listed, listing_);
    EXPECT_TRUE(diff.empty()) << path << ": the lines the listing has (-) and the program (+)\n"
                              << TraceText(diff);
  }

  std::string database_;
  std::vector<std::string> listing_;
  size_t runs_ = 0;
  CommandRun lastRun_;
  std::map<int, CommandRun> firstRunOf_;
  // The command runs Note listed, in order (not those with a failing step).
  std::vector<CommandRun> commandRuns_;
  bool listingFailures_ = false;
};

INSTANTIATE_TEST_SUITE_P(Codes, ScriptSteps, ::testing::ValuesIn(kCodes), RowName);

TEST_P(ScriptSteps, EveryCommandRunsTheListedStepsOfTheScript) {
  ListCommands();
  ListSheetsAndEditors();
  ListLoads();
  ListFailingSetUps();
  ListFailingPowerOns();
  ExpectListed();
}

}  // namespace
}  // namespace zx::test::codes
