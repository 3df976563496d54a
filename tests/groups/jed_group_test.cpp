// The JEDEC group end to end: the sample GAL16V8 selected from the sample database, a JEDEC
// file loaded, programmed, verified, read back and saved, the function test, security and the
// blank check, through the direct adapter and the whole parallel-port chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/groups/logic_group.h"
#include "sim/sim_samples.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/logic_fixture.h"
#include "tests/groups/variant_fixture.h"
#include "tests/support/recording_driver.h"

namespace zx::test {
namespace {

constexpr uint8_t kLedPass = 0x04;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GalLinks : public GalTest, public ::testing::WithParamInterface<SimLink> {
 protected:
  GalLinks() : GalTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Links, GalLinks,
                         ::testing::Values(SimLink::kDirect, SimLink::kLptEpp, SimLink::kLptByte),
                         [](const auto& param) { return SimLinkName(param.param); });

TEST_P(GalLinks, LoadsProgramsVerifiesReadsAndSavesAJedecFile) {
  const std::string loaded = LoadDesign();
  EXPECT_EQ(Fuses(), GalDesign());
  EXPECT_EQ(jed()->vectors->count, 5);

  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(gal->Fuses(), GalDesign());
  const std::vector<std::string> steps = shell.LogLines(kMsgInfo);
  for (const char* step : {"Blank checking...", "Programming...", "Verifying..."})
    EXPECT_TRUE(Contains(steps, step)) << step;
  EXPECT_EQ(LastLine(shell.LogLines(kMsgResult)), "Programming complete.");
  EXPECT_EQ(box().Leds(), kLedPass);

  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();

  // Read into a buffer that no longer holds the design.
  std::vector<uint8_t> ones(SimGal16V8::kFuseCount, 1);
  gMainBuffer->Write(ones.data(), 0, static_cast<int>(ones.size()));
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(Fuses(), GalDesign());
  EXPECT_EQ(gDevView.fileName, "Read From Device");

  const std::string saved = dataDir.File("saved.jed");
  dialogs.saveAnswers.push_back(saved);
  std::string name;
  ASSERT_EQ(gCurrentGroup->SaveFile(name), 1) << shell.LogText();
  EXPECT_EQ(WithoutDate(ReadFileText(saved)), WithoutDate(ReadFileText(loaded)));

  // A cancelled Save dialog saves nothing and changes no name.
  std::string kept = "kept";
  const std::string shown = gDevView.fileName;
  EXPECT_EQ(gCurrentGroup->SaveFile(kept), 0);
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(gDevView.fileName, shown);
}

TEST_F(GalTest, ASavedFileReadsTheSameInJedutil) {
  if (!HaveTool("jedutil")) GTEST_SKIP() << "jedutil (Debian package mame-tools) is not installed";
  const std::string loaded = LoadDesign();
  const std::string saved = dataDir.File("saved.jed");
  dialogs.saveAnswers.push_back(saved);
  std::string name;
  ASSERT_EQ(gCurrentGroup->SaveFile(name), 1);
  ASSERT_EQ(RunTool({"jedutil", "-convert", loaded, dataDir.File("loaded.bin")}), 0);
  ASSERT_EQ(RunTool({"jedutil", "-convert", saved, dataDir.File("saved.bin")}), 0);
  const std::vector<uint8_t> bin = ReadFileBytes(dataDir.File("saved.bin"));
  EXPECT_EQ(bin, ReadFileBytes(dataDir.File("loaded.bin")));
  // jedutil's binary form: the fuse count (32 bits, big-endian), then the fuses.
  ASSERT_GE(bin.size(), 4u);
  EXPECT_EQ((bin[0] << 24) | (bin[1] << 16) | (bin[2] << 8) | bin[3], SimGal16V8::kFuseCount);
}

TEST_F(GalTest, TheFunctionTestPassesOnACorrectDeviceAtBothLevels) {
  LoadDesign();
  gal->LoadFuses(GalDesign());
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::FunctionTest), 1) << shell.LogText();
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  EXPECT_TRUE(Contains(info, "Function testing at 4.75V")) << shell.LogText();
  EXPECT_TRUE(Contains(info, "Function testing at 5.25V"));
  const std::vector<std::string> results = shell.LogLines(kMsgResult);
  EXPECT_EQ(std::count(results.begin(), results.end(), "Total 5 vectors, 5 passed 0 error !"), 2);
  EXPECT_EQ(LastLine(results), "Function test complete !");
  EXPECT_FALSE(shell.Logged("Error at pin"));
}

// With each vector shown, the function test waits for Next after each: Cancel at the third
// stops it there as a user break, counting the vectors done, without the second level's run.
TEST_F(GalTest, CancelWhileTheFunctionTestWaitsForNextStopsIt) {
  LoadDesign();
  gal->LoadFuses(GalDesign());
  Options().radioValues[kRadioFunTestDisplay] = 1;
  shell.Clear();
  shell.waitAnswers = {false, false, true};
  EXPECT_EQ(Command(&TProgramableDevGroup::FunctionTest), 0);
  EXPECT_TRUE(shell.waitAnswers.empty());
  const std::vector<std::string> results = shell.LogLines(kMsgResult);
  EXPECT_TRUE(Contains(results, "Total 5 vectors, 3 passed 0 error !")) << shell.LogText();
  EXPECT_TRUE(Contains(shell.LogLines(kMsgError), "User break !"));
  EXPECT_FALSE(shell.Logged("Function testing at 5.25V"));
  EXPECT_FALSE(shell.Logged("Function test complete !"));
}

// Device > Parameters opens the parameters sheet and answers as the sheet was closed.
TEST_F(GalTest, TheParametersSheetsAnswerIsTheCommands) {
  for (const int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    ui.calls.clear();
    ui.answers = {answer};
    EXPECT_EQ(gCurrentGroup->Parameters(), answer);
    EXPECT_EQ(ui.calls, std::vector<std::string>{"RunParaDialog"});
  }
}

// Each run's progress dialog has the vector count for its range and moves one vector at a
// time: five vectors move it by a fifth each, to the full bar.
TEST_F(GalTest, TheFunctionTestsProgressMovesAVectorAtATime) {
  LoadDesign();
  gal->LoadFuses(GalDesign());
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::FunctionTest), 1) << shell.LogText();
  const std::vector<int> fifths = {0, 20, 40, 60, 80, 100};
  EXPECT_EQ(ProgressOf(shell, "Function testing at 4.75V"), fifths);
  EXPECT_EQ(ProgressOf(shell, "Function testing at 5.25V"), fifths);
}

// "D" pulses its pin high and then low, from whatever level the pin had: after a low pin the
// rising edge clocks the registered output (pin 18 takes pin 4), after a high pin (a "K"
// leaves it high) there is no rising edge and the register keeps its value. The function test
// passes only when the chip saw exactly these edges on its clock pin.
TEST_F(GalTest, TheFunctionTestPulsesADVectorHighThenLow) {
  const std::vector<std::string> vectors = {
      "C11110000N0ZZZZZHHHN",  // clocks pin 4 = 1 into pin 18
      "D10011000N0ZZZZZLLLN",  // from low: clocks pin 4 = 0
      "K11110000N0ZZZZZHHHN",  // clocks pin 4 = 1, leaves the clock pin high
      "D11010000N0ZZZZZHHHN",  // from high: no rising edge, pin 18 keeps 1 though pin 4 is 0
  };
  LoadDesign(vectors);
  gal->LoadFuses(GalDesign());
  Options().radioValues[kRadioFunTestVoltage] = 2;  // once, at VCC
  std::vector<SimSocket::LogicChange> changes;
  box().Socket().RecordLogicChanges(&changes);
  shell.Clear();
  const int result = Command(&TProgramableDevGroup::FunctionTest);
  box().Socket().RecordLogicChanges(nullptr);
  EXPECT_EQ(result, 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Total 4 vectors, 4 passed 0 error !")) << shell.LogText();
  // The clock pin (pin 1 of 20, socket position 14) as the chip saw it: C, D, K, D.
  std::vector<int> clock;
  for (const SimSocket::LogicChange& c : changes) {
    if (c.position == 14 && c.state != 2) clock.push_back(c.state);
  }
  EXPECT_EQ(clock, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST_F(GalTest, AStuckFuseFailsTheFunctionTestNamingItsPins) {
  LoadDesign();
  gal->LoadFuses(GalDesign());
  gal->StickFuse(32 * 1 + 1, 0);                    // term 1 also takes NOT pin 2: pin 19 low
  gal->StickFuse(SimGal16V8::kXorFuse + 2, 0);      // pin 17 active low
  Options().radioValues[kRadioFunTestVoltage] = 2;  // once, at VCC
  const int failures = gStatCounters.currentFailures;
  gStatCounters.flags |= 1;
  gStatCounters.countThisOperation = 1;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::FunctionTest), 0);
  const std::vector<std::string> errors = shell.LogLines(kMsgError);
  ASSERT_FALSE(errors.empty()) << shell.LogText();
  EXPECT_EQ(errors.front(), "Error at pin 17,19 !");
  EXPECT_TRUE(shell.Logged("Expected 0001 :C11110000N0ZZZZZHHHN"));
  EXPECT_TRUE(shell.Logged("Result   0001 :C11110000N0ZZZZZLHLN"));
  EXPECT_TRUE(
      Contains(shell.LogLines(kMsgResult), std::string(15, ' ') + std::string(16, ' ') + "^ ^ "));
  EXPECT_FALSE(shell.Logged("Function test complete !"));
  EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
}

TEST_F(GalTest, WithoutVectorsOrWithVectorsOfAnotherLengthTheFunctionTestFails) {
  struct Case {
    std::vector<std::string> vectors;
    const char* message;
  };
  const Case cases[] = {
      {{}, "No test vectors in the buffer !"},
      {{"C1111000N0ZZZZZHHHN1X1X"}, "The pin number of test vectors in the buffer unmatched !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LoadDesign(c.vectors);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::FunctionTest), 0);
    EXPECT_TRUE(shell.Logged(c.message)) << shell.LogText();
    EXPECT_FALSE(shell.Logged("Function test complete !"));
  }
}

TEST_F(GalTest, SecurityIsSetByProgramAndReadBackAsSecured) {
  LoadDesign();
  Options().optionFlags |= LOGOPT_SECURE;
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Security fuse programming..."));
  EXPECT_TRUE(gal->Secured());
  shell.Clear();
  const std::string shown = gDevView.fileName;
  EXPECT_EQ(Command(&TProgramableDevGroup::Read), 0);
  EXPECT_TRUE(shell.Logged("The device has been secured !")) << shell.LogText();
  EXPECT_EQ(gDevView.fileName, shown) << "a read that got nothing replaced the file's name";
  // Erase clears the security fuse: the device reads again (blank).
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_FALSE(gal->Secured());
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(Fuses(), std::vector<uint8_t>(SimGal16V8::kFuseCount, 1));
}

// FUSE_TO_MAP in a script lays the group's fuses out into its map again: a fuse changed in the
// buffer alone reaches the walk only through it.
TEST_F(GalTest, TheScriptsFuseToMapRebuildsTheMapFromTheFuses) {
  struct Case {
    const char* name;
    bool remap;
    int verify;
  };
  for (const Case& c : {Case{"the sample", false, 1}, Case{"a pass that remaps first", true, 0}}) {
    SCOPED_TRACE(c.name);
    box().Remove();
    auto chip = std::make_unique<SimGal16V8>();
    gal = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    std::string text = ReadFileText(SourceDir() + "/data/group_1019.zxs");
    if (c.remap) {
      text = Replaced(text, "  function _FUN_DEVINIT {\n",
                      "  function _FUN_DEVINIT {\n    FUSE_TO_MAP   0\n");
    }
    ASSERT_NE(SelectVariant<TJedLogGroup>(1019, text, "GAL16V8"), nullptr) << shell.LogText();
    LoadDesign();
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    ASSERT_EQ(gal->Fuses(), GalDesign());
    gMainBuffer->SetByte(0, 0);  // the map still holds 1 there
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Verify), c.verify) << shell.LogText();
    EXPECT_EQ(shell.Logged("Verify error !"), c.verify == 0);
  }
}

TEST_F(GalTest, TheBlankCheckStopsAtTheFirstRecordThatIsNotBlank) {
  gal->SetCell(5, 0, 0xFFFFFFFE);  // product term 5
  gal->SetCell(40, 0, 0x0);        // a later one is never read
  const int readsBefore = gal->GetStats().reads;
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("Device is not blank !"));
  EXPECT_FALSE(shell.Logged("Blank check complete."));
  EXPECT_EQ(gal->GetStats().reads - readsBefore, 6);  // rows 0 to 5, column 0
}

TEST_F(GalTest, ProgrammingANonBlankDeviceErasesItFirst) {
  LoadDesign();
  gal->SetCell(3, 0, 0);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Device is not blank !"));
  EXPECT_TRUE(shell.Logged("Erasing..."));
  EXPECT_EQ(gal->GetStats().erases, 1);
  EXPECT_EQ(gal->Fuses(), GalDesign());
}

// The operation options choose the steps of Program, Verify and the function test, and a step
// that fails ends the command there.
TEST_F(GalTest, TheOptionsChooseTheStepsAndAFailedStepEndsTheCommand) {
  using Slot = int (TProgramableDevGroup::*)();
  constexpr uint32_t kDefault =
      LOGOPT_INSERTION_TEST | LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY;
  constexpr uint32_t kProgramVerify = LOGOPT_PROGRAM | LOGOPT_VERIFY;
  const int kOpenFuse = 32 * 1 + 0;  // a fuse the design connects, stuck open
  struct Case {
    const char* name;
    Slot slot;
    uint32_t flags;
    int voltage;        // the function-test voltage radio
    bool programmed;    // the device holds the design already
    int stuckAtStart;   // a fuse stuck open from the start, or -1
    bool lostAtVerify;  // that fuse gives way when the verify starts
    std::vector<std::string> steps;
    int result;
    bool secured;
  };
  const Slot program = &TProgramableDevGroup::Program;
  const Case cases[] = {
      {"a blank device is not erased",
       program,
       kDefault | LOGOPT_AUTO_ERASE,
       2,
       false,
       -1,
       false,
       {"Blank checking...", "Programming...", "Verifying..."},
       1,
       false},
      {"Auto Erase without a blank check erases",
       program,
       kProgramVerify | LOGOPT_AUTO_ERASE,
       2,
       false,
       -1,
       false,
       {"Erasing...", "Programming...", "Verifying..."},
       1,
       false},
      {"a fuse that does not program ends Program",
       program,
       kProgramVerify | LOGOPT_SECURE,
       2,
       false,
       kOpenFuse,
       false,
       {"Programming..."},
       0,
       false},
      {"a failed verify ends Program",
       program,
       kProgramVerify | LOGOPT_SECURE,
       2,
       false,
       kOpenFuse,
       true,
       {"Programming...", "Verifying..."},
       0,
       false},
      {"the function test before and after the security fuse",
       program,
       kProgramVerify | LOGOPT_FUNCTION_TEST | LOGOPT_SECURE | LOGOPT_FUNTEST_AFTER_SECURE,
       2,
       false,
       -1,
       false,
       {"Programming...", "Verifying...", "Function testing at 5V", "Security fuse programming...",
        "Function testing at 5V"},
       1,
       true},
      {"Verify then the function test at both levels",
       &TProgramableDevGroup::Verify,
       LOGOPT_VERIFY | LOGOPT_FUNCTION_TEST,
       0,
       true,
       -1,
       false,
       {"Verifying...", "Function testing at 4.75V", "Function testing at 5.25V"},
       1,
       false},
      {"a failed first run ends the function test",
       &TProgramableDevGroup::FunctionTest,
       0,
       0,
       true,
       32 * 1 + 1,
       false,
       {"Function testing at 4.75V"},
       0,
       false},
      {"Erase with its blank check",
       &TProgramableDevGroup::Erase,
       LOGOPT_BLANK_CHECK,
       2,
       true,
       -1,
       false,
       {"Blank checking..."},
       1,
       false},
      {"Erase alone", &TProgramableDevGroup::Erase, 0, 2, true, -1, false, {}, 1, false},
  };
  LoadDesign();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gal->ClearStuckBits();
    gal->Erase();
    if (c.programmed) gal->LoadFuses(GalDesign());
    if (c.stuckAtStart >= 0 && !c.lostAtVerify)
      gal->StickFuse(c.stuckAtStart, c.programmed ? 0 : 1);
    Options().optionFlags = c.flags;
    Options().radioValues[kRadioFunTestVoltage] = static_cast<uint16_t>(c.voltage);
    shell.Clear();
    shell.onEvent = [&](const ShellEvent& e) {
      if (c.lostAtVerify && e.kind == ShellEvent::kLog && e.text == "Verifying...")
        gal->StickFuse(c.stuckAtStart, 1);
    };
    const int erases = gal->GetStats().erases;
    EXPECT_EQ(Command(c.slot), c.result) << shell.LogText();
    shell.onEvent = nullptr;
    std::vector<std::string> steps;
    for (const std::string& line : shell.LogLines(kMsgInfo)) {
      for (const char* step : {"Blank", "Erasing", "Programming", "Verifying", "Function testing",
                               "Security", "Post"}) {
        if (line.rfind(step, 0) == 0) steps.push_back(line);
      }
    }
    EXPECT_EQ(steps, c.steps) << shell.LogText();
    const bool erased = c.slot == &TProgramableDevGroup::Erase ||
                        (!c.steps.empty() && c.steps.front() == "Erasing...");
    EXPECT_EQ(gal->GetStats().erases - erases, erased ? 1 : 0);
    EXPECT_EQ(gal->Secured(), c.secured);
  }
  gal->ClearStuckBits();
}

// The clock pulses end at the level they started from, and an 'X' drives the level the option
// chooses: a design whose pin 19 follows pin 1 (combinational mode, where pin 1 is an input).
TEST_F(GalTest, TheClockPulsesEndAtTheirIdleLevelAndAnXDrivesTheChosenState) {
  std::vector<uint8_t> f(SimGal16V8::kFuseCount, 1);
  for (int t = 1; t < 64; ++t)
    f[static_cast<size_t>(SimGal16V8::kPtdFuse + t)] = 0;  // every term but term 0 false
  f[SimGal16V8::kAc1Fuse + 0] = 0;                         // cell 0 always enabled
  f[2] = 0;                                                // term 0 = line 1 (pin 1)
  gal->LoadFuses(f);
  struct Case {
    int xState;
    std::vector<std::string> vectors;
  };
  const Case cases[] = {
      {0,
       {"C00000000N0ZZZZZZZLN", "K00000000N0ZZZZZZZHN", "100000000N0ZZZZZZZHN",
        "X00000000N0ZZZZZZZLN"}},
      {1, {"X00000000N0ZZZZZZZHN", "C00000000N0ZZZZZZZLN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xState);
    LoadDesign(c.vectors);
    gal->LoadFuses(f);
    Options().radioValues[kRadioFunTestVoltage] = 2;
    Options().radioValues[kRadioFunTestDisplay] = 0;
    Options().radioValues[kRadioVectorXState] = static_cast<uint16_t>(c.xState);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::FunctionTest), 1) << shell.LogText();
  }
}

// A fuse typed into the fuse-map editor reaches the fuses, and the checksum follows, shown as
// changed from the design's.
TEST_F(GalTest, AFuseTypedIntoTheMapEditorReachesTheFuses) {
  LoadDesign();
  TFuseMapBuffer* map = jed()->MainMap();
  ASSERT_NE(map, nullptr);
  MarkChecksumBaseline();
  const uint32_t checksum = gDevView.checksum;
  ui.onOpen = [&](const std::string& what) {
    EXPECT_EQ(what, "EditFuseMapJed");
    // Fuse 1 (row 0, column 0, bit 1) typed from 1 to 0.
    std::vector<uint8_t> record(static_cast<size_t>(map->RecordSize()));
    ASSERT_TRUE(map->ReadRecord(0, 0, record.data()));
    record[2 + static_cast<size_t>(map->N())] &= static_cast<uint8_t>(~0x02);
    map->WriteRecord(0, 0, record.data());
  };
  gCurrentGroup->EditBuffer();
  ui.onOpen = nullptr;
  std::vector<uint8_t> fuses = GalDesign();
  fuses[1] = 0;
  EXPECT_EQ(Fuses(), fuses);
  EXPECT_EQ(gDevView.checksum, checksum - 2);
  EXPECT_EQ(gDevView.changed, 1);
}

TEST_F(GalTest, ProgramWithNoStepSelectedFails) {
  LoadDesign();
  Options().optionFlags = LOGOPT_INSERTION_TEST | LOGOPT_AUTO_ERASE;
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("No programming step is selected in the operation options !"));
  EXPECT_EQ(gal->GetStats().programs, 0);
}

TEST_F(GalTest, TheProjectFileCarriesTheFusesAndVectorsAsJedecText) {
  LoadDesign();
  std::stringstream project;
  ASSERT_EQ(gCurrentGroup->SaveBufferToProject(project), 1);
  std::vector<uint8_t> ones(SimGal16V8::kFuseCount, 1);
  gMainBuffer->Write(ones.data(), 0, static_cast<int>(ones.size()));
  jed()->vectors->Reset(20);
  project.seekg(0);
  ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(project), 1) << shell.LogText();
  EXPECT_EQ(Fuses(), GalDesign());
  EXPECT_EQ(jed()->vectors->count, 5);
}

// A file opened from the recent-files list is read by its name, fuses and vectors, and shown
// with its checksum as the baseline; a name that is gone fails and leaves the buffer as it was.
TEST_F(GalTest, ARecentFileIsLoadedByItsNameAndAGoneOneChangesNothing) {
  const std::string path = LoadDesign();
  const uint32_t shown = gDevView.checksum;
  const std::vector<uint8_t> ones(SimGal16V8::kFuseCount, 1);
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone);
    gMainBuffer->Write(ones.data(), 0, static_cast<int>(ones.size()));
    jed()->vectors->Reset(jed()->vectors->recordSize);
    SetFileNameField("before");
    SetVectorCountField(0);
    SetChecksumField(0x5A5A);
    MarkChecksumBaseline();
    std::string name = gone ? path + ".gone" : path;
    ASSERT_EQ(gCurrentGroup->LoadFile(1, name), gone ? 0 : 1) << shell.LogText();
    EXPECT_EQ(Fuses(), gone ? ones : GalDesign());
    EXPECT_EQ(jed()->vectors->count, gone ? 0 : 5);
    EXPECT_EQ(gDevView.fileName, gone ? "before" : path);
    EXPECT_EQ(gDevView.vectorCount, gone ? 0 : 5);
    EXPECT_EQ(gDevView.checksum, gone ? 0x5A5Au : shown);
    EXPECT_EQ(gDevView.baseline, gDevView.checksum);
  }
}

// The status pane counts the vectors of the file in the buffer: a device selected afterwards
// starts with none.
TEST_F(GalTest, AnotherDeviceSelectedShowsNoVectorsOfTheFileBefore) {
  LoadDesign();
  EXPECT_EQ(gDevView.vectorCount, 5);
  for (const char* next : {"GAL16V8-PES", "EPX64"}) {
    SCOPED_TRACE(next);
    Select(next);
    EXPECT_EQ(gDevView.vectorCount, 0);
    gDevView.vectorCount = 3;
  }
}

// The function test powers each supply pin from the driver of its side of the socket: VHH1A at
// an odd position, VHH1B at an even one (the GAL16V8 with pin 19 a supply as well, at position
// 32, beside pin 20 at 33), and switches them off again the same way.
TEST_F(GalTest, TheFunctionTestPowersEachSupplyPinFromTheDriverOfItsPosition) {
  SelectVariant(Edited(SampleSource(1019), {{"list SUPPLIES = VCC", "list SUPPLIES = O0 VCC"}}),
                "GAL16V8");
  LoadDesign({"C11110000N0ZZZZZHHHN"});
  RecordingDriver driver;
  ScopedDriver installed(&driver);
  driver.statuses.assign(8, 0x80);  // ready, no over-current at the pin-driver checks
  jed()->FunctionTestCore();
  using P = std::vector<uint8_t>;
  std::vector<P> supplies;
  for (const P& p : driver.packets) {
    if (!p.empty() && (p[0] == 0x20 || p[0] == 0x21)) supplies.push_back(p);
  }
  EXPECT_EQ(supplies, (std::vector<P>{{0x21, 0x41}, {0x20, 0x43}, {0x21, 0x40}, {0x20, 0x42}}));
}

// The function test's supply sequences byte by byte: the socket powered from the supply
// drivers, and the second run at the high level (5.25 V, converter code 0x41, not the 5 V a
// whole-volt division would give).
TEST_F(GalTest, TheFunctionTestPowersTheSocketAndRaisesTheSupplyByteForByte) {
  LoadDesign({"C11110000N0ZZZZZHHHN"});
  RecordingDriver driver;
  ScopedDriver installed(&driver);
  driver.statuses.assign(8, 0x80);          // ready, no over-current at the pin-driver checks
  ASSERT_EQ(jed()->FunctionTestCore(), 0);  // the recorder answers every pin with 0: a mismatch
  using P = std::vector<uint8_t>;
  const std::vector<P>& sent = driver.packets;
  const auto find = [&sent](const P& packet) {
    return std::find(sent.begin(), sent.end(), packet);
  };
  const auto at = find({0x1D, 0x2F, 0x1E, 0x2F});
  ASSERT_NE(at, sent.end()) << "no ground at pin 10";
  ASSERT_GE(sent.end() - at, 9) << "the power-on ends early";
  const std::vector<P> powerOn(at, at + 9);
  EXPECT_EQ(powerOn, (std::vector<P>{{0x1D, 0x2F, 0x1E, 0x2F},  // ground pin 10 (relay)
                                     {0x20, 0x43},              // VHH1A at pin 20
                                     {0x10, 0x01, 0x3C},        // both converters at 4.75 V
                                     {0x10, 0x02, 0x3C},
                                     {0x4F, 0x64, 0x00},  // 10 ms
                                     {0x40, 0x01},        // busy LED
                                     {0x4F, 0x64, 0x00},  // end of the step,
                                     {0x54, 0x54},        // its over-current check
                                     {0x0F, 0x0C}}));     // 4-bit level 475 / 33 - 2
  // A mismatch ends the first run; run the high level on its own.
  driver.Clear();
  jed()->vectors->Reset(20);
  jed()->vectors->Append("CXXXXXXXXNXXXXXXXXXN");  // nothing compared: passes
  ASSERT_EQ(jed()->FunctionTestCore(), 1) << shell.LogText();
  const auto high = find({0x4F, 0xF4, 0x01});
  ASSERT_NE(high, sent.end()) << "no 50 ms pause";
  ASSERT_GE(high - sent.begin(), 2) << "no converters switched off before the pause";
  ASSERT_GE(sent.end() - high, 5) << "the raise ends early";
  const std::vector<P> raise(high - 2, high + 5);
  EXPECT_EQ(raise, (std::vector<P>{{0x10, 0x01, 0x00},
                                   {0x10, 0x02, 0x00},
                                   {0x4F, 0xF4, 0x01},  // 50 ms
                                   {0x10, 0x01, 0x41},  // 5.25 V
                                   {0x10, 0x02, 0x41},
                                   {0x4F, 0x64, 0x00},  // 10 ms
                                   {0x0F, 0x0D}}));     // 4-bit level 525 / 33 - 2
  // Power off: converter 1 by its packet, converter 2, then the ground and the supply.
  const std::vector<P> off = LastOf(sent, 4);
  EXPECT_EQ(off,
            (std::vector<P>{
                {0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x1D, 0x2E, 0x1E, 0x2E}, {0x20, 0x42}}));
  EXPECT_EQ(*jed()->vccValue, 500);
}

// Any exchange of a vector that fails (one call timing out, the calls after it answering) ends
// the vector there: it is not applied and nothing more is sent. The vector has 9 pins to set to
// their states, then 9 levels, a clock pulse, the pulls, and 8 outputs read under each pull.
TEST_F(GalTest, AFailedExchangeOfAVectorEndsIt) {
  LoadDesign({"C11110000N0ZZZZZHHHN"});
  const auto apply = [this](int failAt, int* calls) {
    RecordingDriver driver;
    ScopedDriver installed(&driver);
    driver.failAtCall = failAt;
    TVectorCheck check(20, 2);
    check.vector = "C11110000N0ZZZZZHHHN";
    const int result = jed()->ApplyTestVector(check);
    *calls = driver.calls;
    return result;
  };
  int total = 0;
  ASSERT_EQ(apply(0, &total), 1);
  ASSERT_EQ(total, 9 + 9 + 2 + 2 + 8 + 2 + 8);
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    int calls = 0;
    EXPECT_EQ(apply(k, &calls), 0);
    EXPECT_EQ(calls, k);
  }
}

// A transport that fails the n-th packet equal to `failing` (counted from 1) as a time-out.
class FailingPacketDriver : public RecordingDriver {
 public:
  std::vector<uint8_t> failing;
  int occurrence = 1;
  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    if (std::vector<uint8_t>(bytes, bytes + n) == failing && --occurrence == 0) {
      gLinkError = kLinkTimeout;
      return 0;
    }
    return RecordingDriver::SendPacket(bytes, n);
  }
};

// Each exchange of the function test's supply sequences failing: the socket's ground, supply
// and converters end the test before any vector, a failed pause after them does not; a failed
// busy LED leaves the run to go on; in the second run every step of the raise ends the test
// before its vectors; a failed step of the power-off leaves the rest of it undone.
TEST_F(GalTest, EachFailingSupplyStepOfTheFunctionTestEndsItWhereItShould) {
  using P = std::vector<uint8_t>;
  struct Case {
    const char* name;
    P failing;
    int occurrence;
    int result;
    int vectorsRun;    // runs whose vectors were applied
    bool groundedOff;  // the power-off reached the ground and the supply
  };
  const Case cases[] = {
      {"ground", {0x1D, 0x2F, 0x1E, 0x2F}, 1, 0, 0, true},
      {"supply", {0x20, 0x43}, 1, 0, 0, true},
      {"converter 1", {0x10, 0x01, 0x3C}, 1, 0, 0, true},
      {"converter 2", {0x10, 0x02, 0x3C}, 1, 0, 0, true},
      {"the pause after the converters", {0x4F, 0x64, 0x00}, 1, 1, 2, true},
      {"busy LED", {0x40, 0x01}, 1, 1, 2, true},
      {"second run: converter 1 down", {0x10, 0x01, 0x00}, 1, 0, 1, true},
      {"second run: converter 2 down", {0x10, 0x02, 0x00}, 1, 0, 1, true},
      {"second run: the 50 ms pause", {0x4F, 0xF4, 0x01}, 1, 0, 1, true},
      {"second run: converter 1 up", {0x10, 0x01, 0x41}, 1, 0, 1, true},
      {"second run: converter 2 up", {0x10, 0x02, 0x41}, 1, 0, 1, true},
      {"power-off: converter 1", {0x10, 0x01, 0x00}, 2, 1, 2, false},
      {"power-off: converter 2", {0x10, 0x02, 0x00}, 2, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingPacketDriver driver;
    ScopedDriver installed(&driver);
    driver.failing = c.failing;
    driver.occurrence = c.occurrence;
    driver.statuses.assign(8, 0x80);  // ready, no over-current at the pin-driver checks
    jed()->vectors->Reset(20);
    jed()->vectors->Append("CXXXXXXXXNXXXXXXXXXN");  // nothing compared: passes
    Options().radioValues[kRadioFunTestVoltage] = 0;
    shell.Clear();
    EXPECT_EQ(jed()->FunctionTestCore(), c.result) << shell.LogText();
    const std::vector<P>& sent = driver.packets;
    const std::vector<std::string> results = shell.LogLines(kMsgResult);
    EXPECT_EQ(std::count(results.begin(), results.end(), "Total 1 vectors, 1 passed 0 error !"),
              c.vectorsRun);
    const auto offGround = std::find(sent.begin(), sent.end(), P{0x1D, 0x2E, 0x1E, 0x2E});
    EXPECT_EQ(offGround != sent.end(), c.groundedOff);
    EXPECT_EQ(*jed()->vccValue, 500);
  }
}

TEST_F(GalTest, ADeviceWithoutContactIsAskedAboutAndAbortLeavesItUntouched) {
  std::unique_ptr<SimChip> chip = box().Remove();
  ASSERT_TRUE(box().Insert(std::move(chip), SimPlacement::BadContact({3})));
  LoadDesign();
  shell.boxAnswers = {kIdRetry, kIdAbort};
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  const std::vector<std::string> boxes = shell.Boxes();
  ASSERT_EQ(boxes.size(), 2u) << shell.LogText();
  EXPECT_EQ(boxes[0], boxes[1]);
  EXPECT_EQ(gCurrentGroup->userBreak, 1);
  EXPECT_EQ(gal->GetStats().programs, 0);
}

TEST_F(GalTest, AFunctionTestOnADeviceInsertedBackwardsStopsAtTheSocketPower) {
  std::unique_ptr<SimChip> chip = box().Remove();
  ASSERT_TRUE(box().Insert(std::move(chip), SimPlacement::Reversed()));
  LoadDesign();
  Options().optionFlags &= ~LOGOPT_INSERTION_TEST;
  EXPECT_EQ(Command(&TProgramableDevGroup::FunctionTest), 0);
  EXPECT_TRUE(shell.Logged("Device inserted backwards or damaged already!")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Expected 0001"));  // no vector was applied
}

// An over-current the box reports only when the command ends fails the command: the fail LED
// and a counted failure, though every step ran.
TEST_F(GalTest, AnOverCurrentFoundAtTheEndFailsTheCommand) {
  LoadDesign();
  gal->LoadFuses(GalDesign());
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  uint64_t from = box().Steps();
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  const uint64_t steps = box().Steps() - from;
  // The latch trips after the last read, before the command's end sequence.
  box().InjectFault(SimFault::OverCurrent(box().Steps() + steps - 20));
  gStatCounters.flags |= 1;
  gStatCounters.countThisOperation = 1;
  const int failures = gStatCounters.currentFailures;
  shell.Clear();
  from = box().Steps();
  Command(&TProgramableDevGroup::Verify);
  EXPECT_EQ(box().Steps() - from, steps);
  EXPECT_TRUE(shell.Logged("Over current detected !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Verify error !"));
  // Counted as failed, so not reported as complete either.
  EXPECT_FALSE(shell.Logged("Verify complete.")) << shell.LogText();
  EXPECT_EQ(box().Leds(), 0x02);
  EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
}

// A power-off that fails leaves the device in an unknown state: every command whose passes went
// through fails (result 0), shows the script's error instead of its success line and lights the
// fail LED.
TEST_F(GalTest, ALogicDevicesPowerOffThatFailsFailsTheCommand) {
  SelectVariant(Edited(SampleSource(1019), {{"    POWER_DOWN\n    IDLE\n",
                                             "    POWER_DOWN\n    IDLE\n    SET_ERROR 6, 1\n"
                                             "    RETURN 0\n"}}),
                "GAL16V8");
  LoadDesign();
  using Slot = int (TProgramableDevGroup::*)();
  const std::pair<Slot, const char*> commands[] = {
      {&TProgramableDevGroup::Program, "Programming complete."},
      {&TProgramableDevGroup::Verify, "Verify complete."},
      {&TProgramableDevGroup::Read, "Read complete."},
      {&TProgramableDevGroup::FunctionTest, "Function test complete !"},
      {&TProgramableDevGroup::Secure, "Secure complete."},
      {&TProgramableDevGroup::Erase, "Erase complete."}};
  for (const auto& [slot, success] : commands) {
    SCOPED_TRACE(success);
    shell.Clear();
    EXPECT_EQ(Command(slot, SocketAfter::kDeadNotReset), 0);
    EXPECT_TRUE(shell.Logged("Device code unmatched !")) << shell.LogText();
    EXPECT_FALSE(shell.Logged(success));
    EXPECT_EQ(box().Leds(), kLedFail);
    // The passes themselves went through.
    if (slot == &TProgramableDevGroup::Program) {
      EXPECT_EQ(gal->Fuses(), GalDesign());
    } else if (slot == &TProgramableDevGroup::FunctionTest) {
      EXPECT_TRUE(shell.Logged("Total 5 vectors, 5 passed 0 error !")) << shell.LogText();
    } else if (slot == &TProgramableDevGroup::Secure) {
      EXPECT_TRUE(gal->Secured());
    }
  }
}

}  // namespace
}  // namespace zx::test
