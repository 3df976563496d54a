// The memory group end to end: the sample 27C256 EPROM and 28C64 EEPROM selected from the
// sample database, their group built by the factory, and every command run as the shell runs
// it against the simulated programmer, through the direct adapter and through the whole
// parallel-port chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "engine/groups/dev_group_factory.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "formats/file_dialogs.h"
#include "formats/file_io.h"
#include "sim/sim_eeprom28c64.h"
#include "sim/sim_eprom.h"
#include "sim/sim_samples.h"
#include "tests/groups/acting_shell.h"
#include "tests/groups/group_fixture.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/variant_fixture.h"

namespace zx::test {
namespace {

constexpr uint8_t kLedFail = 0x02;
constexpr uint8_t kLedPass = 0x04;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> p(size);
  for (size_t i = 0; i < size; ++i)
    p[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
  return p;
}

// A sample device of the memory group and its chip model.
struct Sample {
  const char* name;
  std::unique_ptr<SimMemoryChip> (*make)(uint8_t maker, uint8_t device);
  uint8_t maker, device;
};
void PrintTo(const Sample* sample, std::ostream* out) {
  *out << sample->name;
}
const Sample kEprom = {"27C256",
                       [](uint8_t m, uint8_t d) -> std::unique_ptr<SimMemoryChip> {
                         return std::make_unique<SimEprom27C256>(m, d);
                       },
                       0x20, 0x8D};
const Sample kEeprom = {"28C64",
                        [](uint8_t m, uint8_t d) -> std::unique_ptr<SimMemoryChip> {
                          return std::make_unique<SimEeprom28C64>(m, d);
                        },
                        0x20, 0x64};

using MemoryParam = std::tuple<const Sample*, SimLink>;

class SampleMemory : public GroupTest, public ::testing::WithParamInterface<MemoryParam> {
 protected:
  SampleMemory() : GroupTest(std::get<1>(GetParam())), sample(*std::get<0>(GetParam())) {}

  void SetUp() override {
    auto chip = NewChip();
    eprom = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select(sample.name);
    // Every step of Program, whatever the device's defaults.
    mem()->options->optionFlags |=
        MEMOPT_INSERTION_TEST | MEMOPT_BLANK_CHECK | MEMOPT_PROGRAM | MEMOPT_VERIFY;
    kSize = static_cast<int>(eprom->Memory().size());
  }

  std::unique_ptr<SimMemoryChip> NewChip() const {
    return sample.make(sample.maker, sample.device);
  }
  void Blank() { std::fill(eprom->Memory().begin(), eprom->Memory().end(), 0xFF); }
  std::vector<uint8_t> Pattern() const { return test::Pattern(static_cast<size_t>(kSize)); }

  // Loads the buffer with the pattern.
  void FillBuffer(const std::vector<uint8_t>& bytes) {
    gMainBuffer->Write(bytes.data(), 0, static_cast<int>(bytes.size()));
  }

  std::vector<std::string> Lines(int level = 0) const { return shell.LogLines(level); }
  bool Logged(const std::string& text) const { return shell.Logged(text); }
  int Sounds(int which) const {
    int n = 0;
    for (const ShellEvent& e : shell.events)
      n += e.kind == ShellEvent::kSound && e.value == which;
    return n;
  }

  const Sample& sample;
  SimMemoryChip* eprom = nullptr;
  int kSize = 0;
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleMemory,
                         ::testing::Combine(::testing::Values(&kEprom, &kEeprom),
                                            ::testing::Values(SimLink::kDirect, SimLink::kLptEpp,
                                                              SimLink::kLptByte, SimLink::kUsb)),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param)->name) + "_" +
                                  SimLinkName(std::get<1>(param.param));
                         });

// The engine's reset (between tests and benchmarks) leaves nothing of the last run: no main
// buffer, the mass-production result passed in its colour, the session counter at 0, the
// socket picture's contacts and masks empty, no last data folder and no file dialogs of the
// run's own.
TEST(EngineStateReset, LeavesNothingOfTheLastRun) {
  struct Watched : TBuffer {
    explicit Watched(bool* gone) : TBuffer(0x100, 16), gone(gone) {}
    ~Watched() override { *gone = true; }
    bool* gone;
  };
  struct Dialogs : zx::FileDialogs {
    bool ChooseOpenFile(const TFileDialogParams&, const std::string&, std::string*) override {
      return true;
    }
    bool ChooseSaveFile(const TFileDialogParams&, const std::string&, std::string*) override {
      return true;
    }
    bool EditLoadOptions(TFileOptions*) override { return true; }
    bool EditSaveOptions(TFileOptions*) override { return true; }
  } dialogs;
  zx::InstallFileDialogs(&dialogs);
  std::snprintf(gLastDataDir, sizeof gLastDataDir, "%s", "/tmp/last/");
  bool freed = false;
  gMainBuffer = new Watched(&freed);
  gMassProductionResult = 0;
  gMassResultColour = 0x123456;
  gSessionCounter = 7;
  for (RowWords* words : {&gSocketContacts, &gSocketDeviceMask, &gSocketFreeMask,
                          &gSocketGroundMask, &gSocketSupplyMask})
    *words = RowWords{1, 2};
  ResetEngineState();
  EXPECT_TRUE(freed) << "the main buffer was dropped, not freed";
  EXPECT_EQ(gMainBuffer, nullptr);
  EXPECT_EQ(gMassProductionResult, 1);
  EXPECT_EQ(gMassResultColour, kMassColourPass);
  EXPECT_EQ(gSessionCounter, 0u);
  for (const RowWords* words : {&gSocketContacts, &gSocketDeviceMask, &gSocketFreeMask,
                                &gSocketGroundMask, &gSocketSupplyMask})
    EXPECT_EQ(*words, RowWords{});
  EXPECT_STREQ(gLastDataDir, "") << "the last data folder";
  EXPECT_NE(&zx::GetFileDialogs(), &dialogs) << "the installed file dialogs";
  zx::InstallFileDialogs(nullptr);
}

// A cell's bytes as the error lines show them: high byte first, two digits each, up to the
// widest cell (32 bytes), never more.
TEST(CellText, ShowsTheCellHighByteFirstUpToTheWidestCell) {
  std::vector<uint8_t> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::string widest = "DAD3CCC5BEB7B0A9A29B948D867F78716A635C554E474039322B241D160F0801";
  EXPECT_EQ(FormatHexBytes(bytes.data(), 0), "");
  EXPECT_EQ(FormatHexBytes(bytes.data(), 1), "01");
  EXPECT_EQ(FormatHexBytes(bytes.data(), 2), "0801");
  EXPECT_EQ(FormatHexBytes(bytes.data(), 32), widest);
  EXPECT_EQ(FormatHexBytes(bytes.data(), 33), widest);
}

TEST_P(SampleMemory, ProgramsBlankChecksVerifiesAtBothLevelsAndCounts) {
  const std::vector<uint8_t> data = Pattern();
  FillBuffer(data);
  const int countBefore = gStatCounters.currentCount;

  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(eprom->Memory(), data);
  const std::vector<std::string> results = Lines(kMsgInfo);
  for (const char* step :
       {"Blank checking...", "Programming...", "Verifying at 4.75V", "Verifying at 5.25V"}) {
    EXPECT_NE(std::find(results.begin(), results.end(), step), results.end()) << step;
  }
  EXPECT_EQ(LastLine(Lines(kMsgResult)), "Programming complete.");
  EXPECT_EQ(box().Leds(), kLedPass);
  EXPECT_EQ(Sounds(0), 1);
  EXPECT_EQ(Sounds(1), 0);
  EXPECT_EQ(gStatCounters.currentCount, countBefore + 1);
  EXPECT_EQ(gSessionCounter, 1u);
  EXPECT_EQ(gWorkDialog, nullptr) << "the progress dialog closes with the command";
  // The supply was back at its nominal level after the verify passes.
  EXPECT_EQ(*mem()->vccValue, 500);
}

TEST_P(SampleMemory, ReadsVerifiesAndComparesWithNextAndCancel) {
  const std::vector<uint8_t> data = Pattern();
  eprom->Load(0, data);

  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, kSize), data);
  EXPECT_TRUE(Logged("Read complete."));
  char checksum[16];
  FormatHex8(std::accumulate(data.begin(), data.end(), 0u), checksum);
  EXPECT_TRUE(Logged(std::string("Read Checksum = ") + checksum + " "));
  EXPECT_EQ(gDevView.fileName, "Read From Device");

  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  EXPECT_TRUE(Logged("Verify complete."));

  // Two differences: Next at the first, Cancel at the second.
  gMainBuffer->SetByte(0x10, static_cast<uint8_t>(data[0x10] ^ 0x01));
  gMainBuffer->SetByte(0x1FF0, static_cast<uint8_t>(data[0x1FF0] ^ 0x80));
  shell.Clear();
  shell.waitAnswers = {false, true};
  EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 0);
  const std::vector<std::string> lines = Lines(kMsgInfo);
  auto compareLine = [&](int address) {
    char text[128];
    std::snprintf(text, sizeof text, "Address = %08Xh, Device data = %02Xh, Buffer data = %02Xh",
                  address, data[static_cast<size_t>(address)], gMainBuffer->GetByte(address));
    return std::string(text);
  };
  EXPECT_NE(std::find(lines.begin(), lines.end(), compareLine(0x10)), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), compareLine(0x1FF0)), lines.end());
  EXPECT_TRUE(Logged("User break !"));
  EXPECT_FALSE(Logged("Compare complete."));
  EXPECT_EQ(box().Leds(), kLedFail);
  EXPECT_EQ(Sounds(1), 1);
}

// Passes over part of the device, each starting where the pins were left at another address
// (or powered up low): the first cell of a pass drives every address pin, the cells after it
// only those that change, across boundaries where many lines flip.
TEST_P(SampleMemory, ProgramsAndReadsRangesThatStartAnywhere) {
  const std::vector<uint8_t> data = Pattern();
  FillBuffer(data);
  struct Range {
    int start, end;
  };
  const Range ranges[] = {{0x0FF1, 0x1010}, {0x1011, 0x1032}, {0x0001, 0x0022}, {0x1F80, 0x1FFF}};
  std::vector<uint8_t> expected(static_cast<size_t>(kSize), 0xFF);
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.start);
    mem()->Number(kOptStartAddress) = r.start;
    mem()->Number(kOptEndAddress) = r.end;
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    std::copy(data.begin() + r.start, data.begin() + r.end + 1, expected.begin() + r.start);
  }
  EXPECT_EQ(eprom->Memory(), expected);

  FillBuffer(std::vector<uint8_t>(static_cast<size_t>(kSize), 0x00));
  mem()->Number(kOptStartAddress) = 0x0FF9;
  mem()->Number(kOptEndAddress) = 0x1018;
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0x0FF9, 0x20),
            std::vector<uint8_t>(expected.begin() + 0x0FF9, expected.begin() + 0x1019));
}

TEST_P(SampleMemory, BlankCheckOfAProgrammedChipReportsTheFirstCell) {
  std::vector<uint8_t> data(kSize, 0xFF);
  data[0x123] = 0x5A;
  eprom->Load(0, data);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_EQ(Lines(kMsgError), (std::vector<std::string>{"Device is not blank !"}));
  const std::vector<std::string> info = Lines(kMsgInfo);
  EXPECT_NE(std::find(info.begin(), info.end(), "Blank state    : FF"), info.end());
  EXPECT_NE(std::find(info.begin(), info.end(), "Device data    : 5A"), info.end());
  EXPECT_NE(std::find(info.begin(), info.end(), "Stop at device address : (hex)123, (dec)291 "),
            info.end());
  EXPECT_FALSE(Logged("Stop at buffer address")) << "one-byte cells have no buffer address line";
}

TEST_P(SampleMemory, AStuckBitFailsProgramAtItsCellAndLeavesTheBuffer) {
  const std::vector<uint8_t> data = Pattern();
  FillBuffer(data);
  eprom->StickBits(0x1322, 0x01, 0x01);  // bit 0 of the cell cannot be programmed
  ASSERT_EQ(data[0x1322] & 1, 0) << "the pattern must need the stuck bit programmed";

  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_EQ(BufferBytes(0, kSize), data);
  char expected[32], device[32];
  std::snprintf(expected, sizeof expected, "Buffer data    : %02X", data[0x1322]);
  std::snprintf(device, sizeof device, "Device data    : %02X", data[0x1322] | 1);
  EXPECT_TRUE(Logged("Program Error !"));
  EXPECT_TRUE(Logged(expected));
  EXPECT_TRUE(Logged(device));
  EXPECT_TRUE(Logged("Stop at device address : (hex)1322, (dec)4898 "));
  EXPECT_FALSE(Logged("Programming complete."));
  EXPECT_EQ(box().Leds(), kLedFail);
  EXPECT_EQ(gStatCounters.currentFailures, 1);
}

TEST_P(SampleMemory, CancelAtAProgressPollEndsTheCommandAsAUserBreak) {
  FillBuffer(Pattern());
  shell.cancelAtPoll = 5;
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(Logged("User break !"));
  EXPECT_FALSE(Logged("Programming complete."));
  EXPECT_EQ(gWorkDialog, nullptr);
}

TEST_P(SampleMemory, ADeviceInsertedBackwardsTripsThePowerOn) {
  box().Remove();
  ASSERT_TRUE(box().Insert(NewChip(), SimPlacement::Reversed()));
  shell.boxAnswers = {kIdIgnore};  // go on past the insertion check
  const std::vector<uint8_t> before = BufferBytes(0, kSize);
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(Logged("Device inserted backwards or damaged already!")) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, kSize), before);
  EXPECT_EQ(box().Leds(), kLedFail);
}

TEST_P(SampleMemory, TheInsertionCheckStopsAMissingOrShiftedDevice) {
  struct Case {
    bool present;
    int shift;
    const char* text;
  };
  for (const Case& c : {Case{false, 0, "No device on socket !"},
                        Case{true, 2, "Device inserted upwards 2 slot(s) !"}}) {
    SCOPED_TRACE(c.text);
    box().Remove();
    if (c.present) {
      ASSERT_TRUE(box().Insert(NewChip(), SimPlacement::Shifted(c.shift)));
    }
    shell.Clear();
    shell.boxAnswers = {kIdAbort};
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
    EXPECT_EQ(shell.Boxes(), (std::vector<std::string>{c.text}));
    ASSERT_FALSE(Lines(kMsgError).empty());
    EXPECT_EQ(Lines(kMsgError).front(), c.text);
    EXPECT_FALSE(Logged("Programming..."));
  }
}

// The box stops answering at a chosen byte of a whole Program (of the first 512 cells): every
// such stop ends the command with the time-out report, nothing hangs, and the buffer stays as
// it was.
TEST_P(SampleMemory, TheBoxStoppingAnywhereInAProgramEndsInATimeOut) {
  const std::vector<uint8_t> data = Pattern();
  FillBuffer(data);
  mem()->Number(kOptEndAddress) = 0x1FF;
  TProgramableDevGroup* g = gCurrentGroup;
  ASSERT_TRUE(g->BeginOperation());
  const uint64_t start = box().Steps();
  ASSERT_EQ(g->Program(), 1);
  g->FinishOperation(1, 0);
  const uint64_t length = box().Steps() - start;
  ASSERT_GT(length, 1000u);

  for (uint64_t n : {uint64_t{1}, uint64_t{40}, length / 7, length / 3, length / 2, length * 4 / 5,
                     length - 30}) {
    SCOPED_TRACE(n);
    Blank();
    shell.Clear();
    ASSERT_TRUE(g->BeginOperation()) << shell.LogText();
    box().InjectFault(SimFault::NeverReady(box().Steps() + n));
    const int result = g->Program();
    g->FinishOperation(result, 0);
    EXPECT_EQ(result, 0) << shell.LogText(true);
    EXPECT_TRUE(Logged("Time-Out error !")) << shell.LogText();
    EXPECT_FALSE(Logged("Programming complete."));
    EXPECT_EQ(BufferBytes(0, kSize), data);
    EXPECT_EQ(gWorkDialog, nullptr);
    PowerCycleBox();
  }
}

// A memory group that also checks the device's identification, as the EPROM families do.
class IdCheckingGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  int Initialise() override {
    if (!TMemGroup::Initialise()) return 0;
    if (!LoadDefineNames()) return BindingResult();
    BindFunction(kFunGetId);
    manCode = BindBuffer("_BUF_ManCode");
    devCode = BindBuffer("_BUF_DevCode");
    return BindingResult();
  }
};

class IdCheck : public GroupTest {
 protected:
  void SetUp() override {
    RegisterDevGroupClass("TMemGroup", [](TSelectedDevice* d, TResourceFile* s) {
      return static_cast<TProgramableDevGroup*>(new IdCheckingGroup(d, s));
    });
    Insert(0x20, 0x8D);
    Select("27C256");
    mem()->options->optionFlags |= MEMOPT_DEVICE_ID_CHECK;
    mem()->options->optionFlags &= ~(MEMOPT_PROGRAM | MEMOPT_VERIFY);  // a blank check starts it
  }
  void Insert(uint8_t maker, uint8_t device) {
    box().Remove();
    ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>(maker, device)));
  }
};

TEST_F(IdCheck, AWrongIdentificationAsksAbortRetryIgnore) {
  struct Case {
    uint8_t maker, device;
    std::vector<int> answers;
    int result;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {0x20, 0x8D, {}, 1, {}},
      {0x20, 0x8C, {kIdAbort}, 0, {"Device Code unmatched ! (008Ch)"}},
      {0x1F,
       0x8C,
       {kIdAbort},
       0,
       {"Manufacturer's Code unmatched ! (001Fh)", "Device Code unmatched ! (008Ch)"}},
      {0x1F, 0x8D, {kIdIgnore}, 1, {"Manufacturer's Code unmatched ! (001Fh)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.maker} << " " << int{c.device});
    Insert(c.maker, c.device);
    shell.Clear();
    shell.boxAnswers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), c.result) << shell.LogText();
    EXPECT_EQ(shell.LogLines(kMsgError), c.errors);
    const std::vector<std::string> asked = shell.Boxes();
    EXPECT_EQ(asked.size(), c.answers.size());
    for (const std::string& box : asked)
      EXPECT_EQ(box, "Device ID unmatched, do you want to retry ?");
  }
}

TEST_F(IdCheck, RetryChecksTheDeviceTheOperatorPutIn) {
  Insert(0x20, 0x00);
  ActingShell acting;
  ScopedShell guard(&acting);
  acting.boxAnswers = {kIdRetry};
  acting.whileBoxOpen = [this] { Insert(0x20, 0x8D); };
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 1) << acting.LogText();
  EXPECT_EQ(acting.Boxes().size(), 1u);
  EXPECT_EQ(acting.LogLines(kMsgError),
            (std::vector<std::string>{"Device Code unmatched ! (0000h)"}));
}

TEST_F(IdCheck, AnIdentificationTableIndexBeyondTheTableIsRefused) {
  TSelectedDevice* device = gCurrentGroup->selectedDevice;
  device->idTableIndex = 159;
  shell.boxAnswers = {kIdAbort};
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("The identification table 159 does not exist !"));
  // An entry the tables hold with no checks passes.
  device->idTableIndex = 2;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
}

// A script step that fails fails the command with the script's error and without its success
// line: a read step at cell 10h stops each pass that reads there (a Compare shows no
// difference line), a program step stops Program, and a power-off
// that fails fails a Read whose pass went through. The memory group's walk (27C256) and the
// address-table walk (17S32).
class MemScriptFailure : public VariantTest {
 protected:
  // The sample's source with `failure` put in place of `at` (its first place).
  void SelectFailing(int code, const char* device, const std::string& at,
                     const std::string& failure) {
    box().Remove();
    ASSERT_TRUE(box().Insert(MakeSampleChip(device)));
    SelectVariant(Edited(SampleSource(code), {{at, failure}}), device);
  }
};

TEST_F(MemScriptFailure, AFailedStepFailsTheCommandWithTheScriptsError) {
  using Slot = int (TProgramableDevGroup::*)();
  struct Step {
    Slot slot;
    const char* success;
  };
  const Step read{&TProgramableDevGroup::Read, "Read complete."};
  const Step compare{&TProgramableDevGroup::Compare, "Compare complete."};
  const Step verify{&TProgramableDevGroup::Verify, "Verify complete."};
  const Step blank{&TProgramableDevGroup::BlankCheck, "Blank check complete."};
  const Step program{&TProgramableDevGroup::Program, "Programming complete."};
  const std::string loadAt10 =
      "    IF _BUF_Address == 0x10\n      SET_ERROR 6, 1\n      RETURN 0\n    ENDIF\n";
  struct Case {
    int code;
    const char* device;
    std::string at, failure;
    std::vector<Step> steps;
    bool readsNothing;  // the buffer keeps what it held after the Read
  };
  const Case cases[] = {
      {1000,
       "27C256",
       "  function _FUN_LOAD {\n",
       "  function _FUN_LOAD {\n" + loadAt10,
       {read, compare},
       true},
      {1000,
       "27C256",
       "    POWER_DOWN\n    IDLE\n",
       "    POWER_DOWN\n    IDLE\n    SET_ERROR 6, 1\n    RETURN 0\n",
       {read},
       false},
      {1017,
       "17S32",
       "  function _FUN_LOAD {\n",
       "  function _FUN_LOAD {\n" + loadAt10,
       {read, compare, verify, blank},
       false},  // the cells before 10h are in the buffer
      {1017,
       "17S32",
       "  function _FUN_PROGRAM {\n",
       "  function _FUN_PROGRAM {\n" + loadAt10,
       {program},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.failure);
    SelectFailing(c.code, c.device, c.at, c.failure);
    ASSERT_NE(gCurrentGroup, nullptr) << shell.LogText();
    const int size = gMainBuffer->Size();
    const std::vector<uint8_t> zeros(static_cast<size_t>(size), 0);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.success);
      // Before a Read the buffer is all 0; otherwise it holds what the fresh chip holds.
      const std::vector<uint8_t> held(static_cast<size_t>(size), step.slot == read.slot ? 0 : 0xFF);
      gMainBuffer->Write(held.data(), 0, size);
      shell.Clear();
      EXPECT_EQ(Command(step.slot, SocketAfter::kDeadNotReset), 0);
      EXPECT_TRUE(shell.Logged("Device code unmatched !")) << shell.LogText();
      EXPECT_FALSE(shell.Logged(step.success));
      for (const std::string& line : shell.LogLines(kMsgInfo))
        EXPECT_EQ(line.find("Address = "), std::string::npos) << line;
      if (step.slot == read.slot) {
        EXPECT_EQ(BufferBytes(0, size) == zeros, c.readsNothing) << "what the Read left";
      }
    }
  }
}

}  // namespace
}  // namespace zx::test
