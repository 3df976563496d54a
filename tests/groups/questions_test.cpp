// The operator's answers to the groups' questions, and Cancel and Next in their progress
// dialogs, each way, on the sample chips: what the command then does to the chip, what it
// reports and how it is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/groups/pof_group.h"
#include "engine/groups/special_mem_group.h"
#include "sim/sim_flash.h"
#include "sim/sim_logic.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_samples.h"
#include "sim/sim_serial_prom.h"
#include "tests/groups/acting_shell.h"
#include "tests/groups/logic_fixture.h"
#include "tests/groups/sample_cells.h"
#include "tests/support/live_parts.h"

namespace zx::test {
namespace {

const char kNotBlank[] = "Device is not blank, do you still want to program ?";
const char kIdUnmatched[] = "Device ID unmatched, do you want to retry ?";

// How many of the boxes asked the question.
long Asked(const HeadlessShell& shell, const std::string& question) {
  const std::vector<std::string> boxes = shell.Boxes();
  return std::count(boxes.begin(), boxes.end(), question);
}
long LinesStartingWith(const HeadlessShell& shell, const std::string& start) {
  const std::vector<std::string> lines = shell.LogLines();
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// The answers to "Device is not blank, do you still want to program ?": Cancel leaves the
// device as it was and fails the command, OK programs it; with Auto Erase nothing is asked.
struct NotBlankCase {
  const char* name;
  std::deque<int> answers;
  bool autoErase;
  int result;
  long asked;
};
const NotBlankCase kNotBlankCases[] = {{"Cancel", {kIdCancel}, false, 0, 1},
                                       {"OK", {kIdOk}, false, 1, 1},
                                       {"Auto Erase", {}, true, 1, 0}};

// A group test whose shell lets the operator act while a box is open, and that counts the
// commands that fail.
template <class Base>
class Answering : public Base {
 protected:
  using SocketAfter = typename Base::SocketAfter;
  Answering() {
    gStatCounters.flags |= 1;
    gStatCounters.countThisOperation = 1;
  }
  // One command; its result and whether it was counted as a failure.
  int Run(int (TProgramableDevGroup::*slot)(), bool* countedFailed = nullptr,
          SocketAfter after = SocketAfter::kDead) {
    const int failures = gStatCounters.currentFailures;
    const int result = this->Command(slot, after);
    if (countedFailed != nullptr) *countedFailed = gStatCounters.currentFailures == failures + 1;
    return result;
  }

  // Program answering the question about a device that is not blank as `c` says (with the
  // family's Auto Erase flag set or cleared); checks what was asked and counted.
  int ProgramAnswering(const NotBlankCase& c, uint32_t autoEraseFlag) {
    uint32_t& flags = gCurrentGroup->options->optionFlags;
    flags = c.autoErase ? flags | autoEraseFlag : flags & ~autoEraseFlag;
    acting.Clear();
    acting.boxAnswers = c.answers;
    bool failed = false;
    const int result = Run(&TProgramableDevGroup::Program, &failed);
    EXPECT_EQ(result, c.result) << acting.LogText();
    EXPECT_EQ(Asked(acting, kNotBlank), c.asked);
    EXPECT_EQ(acting.Boxes().size(), static_cast<size_t>(c.asked));
    EXPECT_EQ(failed, c.result == 0);
    return result;
  }

  ActingShell acting;
  ScopedShell actingGuard{&acting};
};
using Questions = Answering<VariantTest>;

// ---- The cell families ---------------------------------------------------------------------

class CellQuestions : public Questions, public ::testing::WithParamInterface<CellFamily> {
 protected:
  void SetUp() override {
    std::unique_ptr<SimChip> made = MakeSampleChip(GetParam().device);
    ASSERT_NE(made, nullptr);
    chip = made.get();
    ASSERT_TRUE(box().Insert(std::move(made)));
    Select(GetParam().device);
    cells = std::make_unique<SampleCells>(GetParam(), chip);
    const int32_t page = GetParam().roundCells;
    first = page > 1 ? page : 0x10;
    last = page > 1 ? 2 * page - 1 : 0x2F;
    cells->SetRange(first, last);
    gCurrentGroup->options->optionFlags =
        MEMOPT_INSERTION_TEST | MEMOPT_BLANK_CHECK | MEMOPT_PROGRAM | MEMOPT_VERIFY;
  }
  const CellFamily& F() const { return GetParam(); }
  // The buffer holds a pattern over the range; the chip is blank there but for one cell that
  // already holds its data (a part that cannot be erased can still be programmed over it).
  void NotBlank() const {
    for (int32_t c = first; c <= last; ++c) {
      cells->SetBuffer(c, cells->Value(c, 1));
      cells->SetChip(c, c == first + 2 ? cells->Value(c, 1) : F().blank);
    }
  }
  bool Programmed() const {
    for (int32_t c = first; c <= last; ++c)
      if (cells->Chip(c) != cells->Value(c, 1)) return false;
    return true;
  }
  bool AsLeft() const {
    for (int32_t c = first; c <= last; ++c)
      if (cells->Chip(c) != (c == first + 2 ? cells->Value(c, 1) : F().blank)) return false;
    return true;
  }

  SimChip* chip = nullptr;
  std::unique_ptr<SampleCells> cells;
  int32_t first = 0, last = 0;
};

// Each family's own loops: the per-cell loop, the EPROM block stream (an EPROM and an
// EEPROM), its 16-bit form, the page loop, the flash block loops whole, page by page and by
// address-table segments; and the microcontrollers' Program.
const CellFamily kQuestionFamilies[] = {
    CellFamilyOf("28C64"),  CellFamilyOf("89C51"),   CellFamilyOf("27C010"),
    CellFamilyOf("28C256"), CellFamilyOf("27C1024"), CellFamilyOf("29C256"),
    CellFamilyOf("29F040"), CellFamilyOf("29C010"),  CellFamilyOf("29F16KW")};
// The families with a compare loop of their own.
const CellFamily kCompareFamilies[] = {CellFamilyOf("28C64"),   CellFamilyOf("27C010"),
                                       CellFamilyOf("27C1024"), CellFamilyOf("29C256"),
                                       CellFamilyOf("29F040"),  CellFamilyOf("29F16KW")};
// The block loops (the per-cell loop's Cancel is tested with the memory group).
const CellFamily kBlockFamilies[] = {CellFamilyOf("27C010"), CellFamilyOf("27C1024"),
                                     CellFamilyOf("29C256"), CellFamilyOf("29F040"),
                                     CellFamilyOf("29C010"), CellFamilyOf("29F16KW")};

const auto kFamilyName = [](const auto& param) { return std::string("P") + param.param.device; };

INSTANTIATE_TEST_SUITE_P(Families, CellQuestions, ::testing::ValuesIn(kQuestionFamilies),
                         kFamilyName);

class CompareNext : public CellQuestions {};
INSTANTIATE_TEST_SUITE_P(Families, CompareNext, ::testing::ValuesIn(kCompareFamilies), kFamilyName);

class ProgressCancel : public CellQuestions {};
INSTANTIATE_TEST_SUITE_P(Families, ProgressCancel, ::testing::ValuesIn(kBlockFamilies),
                         kFamilyName);

// A blank check that finds data asks before programming: Cancel leaves the chip as it was and
// counts a failure, OK programs over the data; with Auto Erase nothing is asked.
TEST_P(CellQuestions, ADeviceThatIsNotBlankIsProgrammedOnlyAfterOk) {
  for (const NotBlankCase& c : kNotBlankCases) {
    SCOPED_TRACE(c.name);
    NotBlank();
    if (ProgramAnswering(c, MEMOPT_AUTO_ERASE)) {
      EXPECT_TRUE(Programmed());
    } else {
      EXPECT_TRUE(AsLeft());
    }
  }
}

// Compare stops at each difference: Next goes on to the next one, Cancel ends the compare as
// a user break.
TEST_P(CompareNext, CompareWaitsAtEachDifferenceForNextOrCancel) {
  for (int32_t c = first; c <= last; ++c) {
    cells->SetChip(c, cells->Value(c, 1));
    cells->SetBuffer(c, cells->Value(c, 1));
  }
  cells->SetBuffer(first + 3, cells->Value(first + 3, 1) ^ 1);
  cells->SetBuffer(first + 9, cells->Value(first + 9, 1) ^ 4);
  struct Case {
    const char* name;
    std::deque<bool> answers;  // true: Cancel
    int result;
    long lines;
  };
  const Case cases[] = {{"Next, Next", {false, false}, 1, 2},
                        {"Cancel", {true}, 0, 1},
                        {"Next, Cancel", {false, true}, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cells->SetRange(first, last);
    acting.Clear();
    acting.waitAnswers = c.answers;
    EXPECT_EQ(Run(&TProgramableDevGroup::Compare), c.result) << acting.LogText();
    EXPECT_EQ(LinesStartingWith(acting, "Address = "), c.lines) << acting.LogText();
    EXPECT_TRUE(acting.waitAnswers.empty()) << "every answer was asked for";
    EXPECT_EQ(gCurrentGroup->userBreak, c.result == 0 ? 1 : 0);
  }
}

// Cancel in the progress dialog stops a pass after the block in hand: the cells before it are
// done, the range's last cell is not, and the command fails as a user break.
TEST_P(ProgressCancel, CancelInTheProgressDialogStopsAPassPartWay) {
  const int32_t page = F().roundCells;
  const int32_t end = page > 1 ? 10 * page - 1 : 299;
  const int32_t start = F().bufferByte == TableBufferByte ? 0x1000 : 0;
  cells->SetRange(start, start + end);
  gCurrentGroup->options->optionFlags = MEMOPT_INSERTION_TEST | MEMOPT_PROGRAM;
  for (int32_t c = start; c <= start + end; ++c) {
    cells->SetBuffer(c, cells->Value(c, 1));
    cells->SetChip(c, F().blank);
  }
  acting.Clear();
  acting.cancelAtPoll = 2;
  bool failed = false;
  EXPECT_EQ(Run(&TProgramableDevGroup::Program, &failed), 0) << acting.LogText();
  EXPECT_TRUE(failed);
  EXPECT_EQ(gCurrentGroup->userBreak, 1);
  EXPECT_EQ(cells->Chip(start), cells->Value(start, 1)) << acting.LogText();
  EXPECT_EQ(cells->Chip(start + end), F().blank);

  // Read likewise stores what it read before the Cancel, and nothing after it.
  for (int32_t c = start; c <= start + end; ++c) {
    cells->SetChip(c, cells->Value(c, 2));
    cells->SetBuffer(c, 0);
  }
  cells->SetRange(start, start + end);
  acting.Clear();
  acting.cancelAtPoll = 2;
  EXPECT_EQ(Run(&TProgramableDevGroup::Read), 0) << acting.LogText();
  EXPECT_EQ(gCurrentGroup->userBreak, 1);
  EXPECT_EQ(cells->Buffer(start), cells->Value(start, 2));
  EXPECT_EQ(cells->Buffer(start + end), 0u);

  // A blank check of a blank range fails as a user break too.
  for (int32_t c = start; c <= start + end; ++c)
    cells->SetChip(c, F().blank);
  acting.Clear();
  acting.cancelAtPoll = 2;
  EXPECT_EQ(Run(&TProgramableDevGroup::BlankCheck), 0) << acting.LogText();
  EXPECT_EQ(gCurrentGroup->userBreak, 1);
}

// ---- The socket and the identification --------------------------------------------------

// One way to answer a question of Abort, Retry and Ignore: the answers, whether the operator
// puts the device right while the first box is open, and what follows.
struct AbortRetryIgnore {
  const char* name;
  std::deque<int> answers;
  bool putRight;
  long boxes;
  int result;  // -1: whatever the device then does
  int userBreak;
};
const AbortRetryIgnore kAbortRetryIgnore[] = {
    {"Abort", {kIdAbort}, false, 1, 0, 1},
    {"Retry, Abort", {kIdRetry, kIdAbort}, false, 2, 0, 1},
    {"Retry after putting it right", {kIdRetry}, true, 1, 1, 0},
    {"Ignore", {kIdIgnore}, false, 1, -1, 0},
};

// The insertion check of the memory and flash families (a device two rows too high) and the
// identification check of the EPROM and flash families (a device of another code): Abort
// stops before anything is done to the device, Retry checks again, Ignore goes on.
TEST_F(Questions, AbortRetryIgnoreOfTheInsertionAndIdentificationChecks) {
  static const SimMemoryPart kOther27C010 = [] {
    SimMemoryPart part = Part27C010();
    part.deviceCode = static_cast<uint8_t>(part.deviceCode ^ 1);
    return part;
  }();
  struct Check {
    const char* device;
    const char* question;  // empty: the insertion check's own text
    std::unique_ptr<SimChip> (*wrong)();
    SimPlacement placement;
    int ignored;  // the result after Ignore (-1: whatever a misplaced device does)
  };
  const Check checks[] = {
      {"27C256", "", [] { return MakeSampleChip("27C256"); }, SimPlacement::Shifted(2), -1},
      {"29F040", "", [] { return MakeSampleChip("29F040"); }, SimPlacement::Shifted(2), -1},
      {"27C010", kIdUnmatched,
       []() -> std::unique_ptr<SimChip> {
         return std::make_unique<SimParallelMemory>(kOther27C010);
       },
       SimPlacement{}, 1},
      {"29F040", kIdUnmatched,
       []() -> std::unique_ptr<SimChip> {
         SimFlashConfig config = Flash29F040();
         config.device = 0xA5;
         return std::make_unique<SimNorFlash>(config);
       },
       SimPlacement{}, 1},
  };
  for (const Check& check : checks) {
    for (const AbortRetryIgnore& c : kAbortRetryIgnore) {
      SCOPED_TRACE(std::string(check.device) + " " + check.question + ": " + c.name);
      box().Remove();
      std::unique_ptr<SimChip> wrong = check.wrong();
      SimChip* chip = wrong.get();
      ASSERT_TRUE(box().Insert(std::move(wrong), check.placement));
      Select(check.device);
      const CellFamily& family = CellFamilyOf(check.device);
      SampleCells cells(family, chip);
      cells.SetRange(0x10, 0x2F);
      gCurrentGroup->options->optionFlags = MEMOPT_INSERTION_TEST | MEMOPT_PROGRAM;
      if (*check.question) gCurrentGroup->options->optionFlags |= MEMOPT_DEVICE_ID_CHECK;
      for (int32_t cell = 0x10; cell <= 0x2F; ++cell)
        cells.SetBuffer(cell, cells.Value(cell, 1));
      acting.Clear();
      acting.boxAnswers = c.answers;
      acting.whileBoxOpen = [&] {
        if (!c.putRight || acting.Boxes().size() > 1) return;
        box().Remove();
        std::unique_ptr<SimChip> right = MakeSampleChip(check.device);
        chip = right.get();
        ASSERT_TRUE(box().Insert(std::move(right)));
      };
      const int result = Run(&TProgramableDevGroup::Program);
      acting.whileBoxOpen = nullptr;
      const int expected = c.answers.front() == kIdIgnore ? check.ignored : c.result;
      if (expected >= 0) {
        EXPECT_EQ(result, expected) << acting.LogText();
      }
      const std::vector<std::string> boxes = acting.Boxes();
      EXPECT_EQ(static_cast<long>(boxes.size()), c.boxes) << acting.LogText();
      if (*check.question) {
        EXPECT_EQ(Asked(acting, check.question), c.boxes);
      }
      // Abort at the insertion check is a user break; at the identification it fails the start.
      EXPECT_EQ(gCurrentGroup->userBreak, *check.question ? 0 : c.userBreak);
      // Abort leaves the device as it was; a command that ran to its end programmed it.
      const SampleCells now(family, chip);
      for (int32_t cell = 0x10; cell <= 0x2F; ++cell) {
        if (c.userBreak) {
          ASSERT_EQ(now.Chip(cell), family.blank) << cell;
        } else if (result == 1) {
          ASSERT_EQ(now.Chip(cell), now.Value(cell, 1)) << cell;
        }
      }
    }
  }
}

// ---- The logic and serial PROM families ------------------------------------------------------

class GalQuestions : public Answering<GalTest> {
 protected:
  // Fuses and vectors of the design loaded, every step of Program chosen but the function test.
  void SetUp() override {
    GalTest::SetUp();
    LoadDesign();
    Options().optionFlags =
        LOGOPT_INSERTION_TEST | LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY;
  }
};

// The logic family asks before it programs a device that is not blank: Cancel leaves the
// device as it was, OK erases it and programs; Auto Erase asks nothing.
TEST_F(GalQuestions, ADeviceThatIsNotBlankIsProgrammedOnlyAfterOk) {
  for (const NotBlankCase& c : kNotBlankCases) {
    SCOPED_TRACE(c.name);
    gal->Erase();
    gal->SetCell(3, 0, 0);
    const std::vector<uint8_t> before = gal->Fuses();
    const int erases = gal->GetStats().erases;
    // The device is powered off while the question waits.
    std::vector<std::string> live;
    acting.whileBoxOpen = [&] { live.push_back(zx::test::LiveParts(box().Socket())); };
    const int result = ProgramAnswering(c, LOGOPT_AUTO_ERASE);
    acting.whileBoxOpen = nullptr;
    EXPECT_EQ(live, std::vector<std::string>(static_cast<size_t>(c.asked), ""));
    EXPECT_EQ(gal->GetStats().erases - erases, result);
    EXPECT_EQ(gal->Fuses(), result ? GalDesign() : before);
  }
}

// The insertion check of the logic family, before Program and before the function test.
TEST_F(GalQuestions, AbortRetryIgnoreOfTheInsertionCheck) {
  for (auto slot : {&TProgramableDevGroup::Program, &TProgramableDevGroup::FunctionTest}) {
    for (const AbortRetryIgnore& c : kAbortRetryIgnore) {
      SCOPED_TRACE(std::string(slot == &TProgramableDevGroup::Program ? "Program: " : "Test: ") +
                   c.name);
      std::unique_ptr<SimChip> chip = box().Remove();
      gal->Erase();
      gal->LoadFuses(slot == &TProgramableDevGroup::Program
                         ? std::vector<uint8_t>(SimGal16V8::kFuseCount, 1)
                         : GalDesign());
      ASSERT_TRUE(box().Insert(std::move(chip), SimPlacement::Shifted(2)));
      const int programs = gal->GetStats().programs;
      acting.Clear();
      acting.boxAnswers = c.answers;
      acting.whileBoxOpen = [&] {
        if (!c.putRight || acting.Boxes().size() > 1) return;
        ASSERT_TRUE(box().Insert(box().Remove()));
      };
      const int result = Run(slot);
      acting.whileBoxOpen = nullptr;
      if (c.result >= 0) {
        EXPECT_EQ(result, c.result) << acting.LogText();
      }
      // The insertion question (a device gone on past it may be asked about its data too).
      EXPECT_EQ(static_cast<long>(acting.Boxes().size()) - Asked(acting, kNotBlank), c.boxes)
          << acting.LogText();
      EXPECT_EQ(gCurrentGroup->userBreak, c.userBreak);
      if (c.userBreak) {
        EXPECT_EQ(gal->GetStats().programs, programs);
        EXPECT_FALSE(acting.Logged("Expected 0001")) << "no vector was applied";
      } else if (result == 1 && slot == &TProgramableDevGroup::Program) {
        EXPECT_EQ(gal->Fuses(), GalDesign());
      }
    }
  }
}

// The function test stops at a failing vector until Next or Cancel, and in the step-by-step
// display at every vector; Cancel ends it as a user break where it stands.
TEST_F(GalQuestions, TheFunctionTestWaitsForNextOrCancel) {
  Options().radioValues[kRadioFunTestVoltage] = 2;  // once, at VCC
  struct Case {
    const char* name;
    bool stuck;              // a fuse that fails vector 1
    uint16_t display;        // 0 errors only, 2 step by step
    std::deque<bool> waits;  // true: Cancel
    long poll;               // Cancel at this poll (0 never)
    int result;
    const char* total;
    bool userBreak;
  };
  const Case cases[] = {
      {"a failing vector, Cancel",
       true,
       0,
       {true},
       0,
       0,
       "Total 5 vectors, 0 passed 1 error !",
       true},
      // Three vectors fail: a wait at each.
      {"failing vectors, Next",
       true,
       0,
       {false, false, false},
       0,
       0,
       "Total 5 vectors, 2 passed 3 error !",
       false},
      {"step by step, Cancel at the third",
       false,
       2,
       {false, false, true},
       0,
       0,
       "Total 5 vectors, 3 passed 0 error !",
       true},
      {"errors only, Cancel at the first poll",
       false,
       0,
       {},
       1,
       0,
       "Total 5 vectors, 1 passed 0 error !",
       true},
      {"errors only, no Cancel", false, 0, {}, 0, 1, "Total 5 vectors, 5 passed 0 error !", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gal->ClearStuckBits();
    gal->LoadFuses(GalDesign());
    if (c.stuck) gal->StickFuse(32 * 1 + 1, 0);  // pin 19 low in vector 1
    Options().radioValues[kRadioFunTestDisplay] = c.display;
    acting.Clear();
    acting.waitAnswers = c.waits;
    acting.cancelAtPoll = c.poll;
    EXPECT_EQ(Run(&TProgramableDevGroup::FunctionTest), c.result) << acting.LogText();
    EXPECT_TRUE(acting.Logged(c.total)) << acting.LogText();
    EXPECT_TRUE(acting.waitAnswers.empty()) << "every answer was asked for";
    EXPECT_EQ(acting.Logged("User break !"), c.userBreak);
  }
}

// Cancel in the progress dialog of the logic family's walk over the fuse map.
TEST_F(GalQuestions, CancelInTheProgressDialogStopsTheWalk) {
  Options().optionFlags = LOGOPT_INSERTION_TEST | LOGOPT_PROGRAM;
  acting.Clear();
  acting.cancelAtPoll = 2;
  // The JEDEC group resets the device only after a walk that ran to its end.
  EXPECT_EQ(Run(&TProgramableDevGroup::Program, nullptr, SocketAfter::kDeadNotReset), 0);
  EXPECT_TRUE(acting.Logged("User break !")) << acting.LogText();
  EXPECT_EQ(gCurrentGroup->userBreak, 1);
  EXPECT_GT(gal->GetStats().programs, 0);
  EXPECT_NE(gal->Fuses(), GalDesign());
}

// The POF family's not-blank question and Cancel in its walk, on the sample's two linear
// packets (48 bytes from address 0, 16 from 100h).
TEST_F(Questions, ThePofFamilyAsksBeforeProgrammingAndStopsAtCancel) {
  auto made = std::make_unique<SimFuseArray>("EPX64", 48, 2);
  SimFuseArray* chip = made.get();
  ASSERT_TRUE(box().Insert(std::move(made)));
  Select("EPX64");
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 29 + 7);
  gMainBuffer->Write(data.data(), 0, 64);
  const auto device = [chip](size_t i) {
    const uint32_t a = i < 48 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(0x100 + i - 48);
    return static_cast<uint8_t>(chip->Cell(static_cast<int>(a & 0xFF), static_cast<int>(a >> 8)));
  };
  const auto deviceBytes = [&] {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 64; ++i)
      bytes.push_back(device(i));
    return bytes;
  };
  gCurrentGroup->options->optionFlags =
      LOGOPT_INSERTION_TEST | LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY;
  for (const NotBlankCase& c : kNotBlankCases) {
    SCOPED_TRACE(c.name);
    chip->Erase();
    chip->SetCell(3, 0, 0xFFFFFF00u | data[3]);
    const std::vector<uint8_t> before = deviceBytes();
    EXPECT_EQ(deviceBytes(), ProgramAnswering(c, LOGOPT_AUTO_ERASE) ? data : before);
  }

  // Cancel at the first poll: the first packet is programmed, the second is not.
  chip->Erase();
  gCurrentGroup->options->optionFlags = LOGOPT_INSERTION_TEST | LOGOPT_PROGRAM;
  acting.Clear();
  acting.cancelAtPoll = 1;
  EXPECT_EQ(Run(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(acting.Logged("User break !")) << acting.LogText();
  EXPECT_EQ(device(47), data[47]);
  EXPECT_EQ(device(48), 0xFF);
}

// The serial PROM's Program asks about a device that is not blank (the part cannot be erased:
// OK programs over the cell that already holds its data), its compare waits at each
// difference, and Cancel stops its walk.
TEST_F(Questions, TheSerialPromAsksComparesAndStopsAtCancel) {
  auto made = std::make_unique<SimSerialProm>();
  SimSerialProm* prom = made.get();
  ASSERT_TRUE(box().Insert(std::move(made)));
  Select("17S32");
  std::vector<uint16_t> cells(SimSerialProm::kCells);
  for (size_t a = 0; a < cells.size(); ++a) {
    cells[a] = static_cast<uint16_t>(a * 0x9E37 + 5);
    gMainBuffer->SetByte(static_cast<int>(a), static_cast<uint8_t>(cells[a]));
    gMainBuffer->SetByte(static_cast<int>(a + 0x10000), static_cast<uint8_t>(cells[a] >> 8));
  }
  cells.back() &= 0x00FF;  // the trailer's unit keeps the low byte only
  const std::vector<uint16_t> blank(SimSerialProm::kCells, 0xFFFF);
  gCurrentGroup->options->optionFlags = MEMOPT_INSERTION_TEST | MEMOPT_BLANK_CHECK | MEMOPT_PROGRAM;
  for (const NotBlankCase& c : kNotBlankCases) {
    SCOPED_TRACE(c.name);
    prom->Cells() = blank;
    prom->Cells()[0] = cells[0];
    std::vector<uint16_t> asLeft = blank;
    asLeft[0] = cells[0];
    EXPECT_EQ(prom->Cells(), ProgramAnswering(c, MEMOPT_AUTO_ERASE) ? cells : asLeft);
  }

  // Two differences: Next goes on to the second, Cancel ends the compare.
  prom->Cells()[3] ^= 1;
  prom->Cells()[700] ^= 0x100;
  for (const auto& [waits, result, lines] : {std::tuple{std::deque<bool>{false, false}, 1, 2L},
                                             std::tuple{std::deque<bool>{true}, 0, 1L}}) {
    SCOPED_TRACE(result);
    acting.Clear();
    acting.waitAnswers = waits;
    EXPECT_EQ(Run(&TProgramableDevGroup::Compare), result) << acting.LogText();
    EXPECT_EQ(LinesStartingWith(acting, "Address = "), lines);
    EXPECT_EQ(gCurrentGroup->userBreak, 1 - result);
  }

  // Cancel at the second poll (after 256 addresses) of a program walk.
  prom->Cells() = blank;
  gCurrentGroup->options->optionFlags = MEMOPT_INSERTION_TEST | MEMOPT_PROGRAM;
  acting.Clear();
  acting.cancelAtPoll = 2;
  EXPECT_EQ(Run(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(acting.Logged("User break !")) << acting.LogText();
  EXPECT_EQ(prom->Cells()[255], cells[255]);
  EXPECT_EQ(prom->Cells()[SimSerialProm::kCells - 2], 0xFFFF);
}

// Cancel in a sector walk with a progress dialog: the flash erase stops at the sector in hand.
TEST_F(Questions, CancelStopsTheFlashSectorWalk) {
  ASSERT_TRUE(box().Insert(MakeSampleChip("29F040")));
  Select("29F040");
  auto* flash = static_cast<SimNorFlash*>(box().Chip());
  gCurrentGroup->options->optionFlags = MEMOPT_INSERTION_TEST;
  acting.Clear();
  acting.cancelAtPoll = 2;
  EXPECT_EQ(Run(&TProgramableDevGroup::Erase), 0);
  EXPECT_EQ(gCurrentGroup->userBreak, 1);
  EXPECT_TRUE(acting.Logged("Erase Aborted !")) << acting.LogText();
  EXPECT_EQ(flash->EraseLog().size(), 2u);
}

}  // namespace
}  // namespace zx::test
