// The flash group end to end: the sample 29F040 and 29F002B (group 1030) selected from the
// sample database, every command run as the shell runs it against the simulated programmer
// and its NOR flash model, through the direct adapter, the parallel-port chain and the USB link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/config_map.h"
#include "engine/groups/qx_mem_group.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "formats/scripted_file_dialogs.h"
#include "sim/sim_flash.h"
#include "sim/sim_routines_flash.h"
#include "tests/groups/flash_fixture.h"
#include "tests/groups/variant_fixture.h"
#include "tests/support/drv_sim.h"
#include "tests/support/live_parts.h"
#include "tests/support/recording_driver.h"

namespace zx::test {
namespace {

class Flash040 : public FlashTest {
 protected:
  void SetUp() override { Start(Flash29F040(), "29F040"); }
};

// A 29F040 in the socket and the 29F040 of a variant of its sample's source selected.
class FlashVariant : public VariantTest {
 protected:
  void Start(const Edits& edits) {
    auto chip = std::make_unique<SimNorFlash>(Flash29F040());
    flash = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    const std::string database = AssembleVariant(Edited(SampleSource(1030), edits));
    ASSERT_FALSE(database.empty());
    TrySelect("29F040", "Generic", database);
    g = dynamic_cast<TQXMemGroup*>(gCurrentGroup);
  }
  SimNorFlash* flash = nullptr;
  TQXMemGroup* g = nullptr;
};

// The 29F040 of a variant database whose sectors are a map the program does not have.
class FlashUnknownMap : public FlashVariant {
 protected:
  void SetUp() override {
    Start({{"  sectors 0x10000, 0x10000   ;", "  sectors 0x60000099, 0x10000   ;"}});
  }
  bool Logged(const std::string& text) const {
    const std::vector<std::string> lines = shell.LogLines(0);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

// ---- The whole chip, through both links -----------------------------------------------------

class Flash040Links : public FlashTest, public ::testing::WithParamInterface<SimLink> {
 protected:
  Flash040Links() : FlashTest(GetParam()) {}
  void SetUp() override { Start(Flash29F040(), "29F040"); }
};

INSTANTIATE_TEST_SUITE_P(Links, Flash040Links,
                         ::testing::Values(SimLink::kDirect, SimLink::kLptEpp, SimLink::kUsb),
                         [](const auto& param) { return SimLinkName(param.param); });

TEST_P(Flash040Links, ProgramsAndVerifiesTheWholeChipAtBothLevels) {
  const std::vector<uint8_t> data = Pattern(0x80000);
  Fill(data);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_TRUE(flash->Bytes() == data) << "the chip holds the buffer";
  EXPECT_TRUE(
      InOrder(Lines(kMsgResult), {"Blank Checking .....", "Programming .....", "Verifying at 4.75V",
                                  "Verifying at 5.25V", "Program completed !"}))
      << shell.LogText();
  EXPECT_EQ(Lines(kMsgSevere), std::vector<std::string>{});
  EXPECT_EQ(box().Leds(), kLedPass);
  EXPECT_EQ(*g->VccValue(), 500) << "the supply is back at its nominal level";
  EXPECT_EQ(verifyPassesChecked, 2) << "both verify passes read the chip at their levels";
  EXPECT_EQ(gWorkDialog, nullptr);
  // The blocks were a hundredth of the range: 5242 bytes, 101 of them per pass.
  int32_t total = 0, block = 0, start = 0, end = 0x7FFFF;
  g->ComputeBlockSize(&total, &block, &start, &end, 1);
  EXPECT_EQ(block, 5242);
}

TEST_F(Flash040, TheBoxRoutinesWorkThroughThePinsAsThroughTheShortWay) {
  // The routines take the short way to a chip that sits as their wiring table says; here they
  // drive every bus cycle through the socket's pins instead.
  SetFlashRoutinesPinLevel(true);
  struct Restore {
    ~Restore() { SetFlashRoutinesPinLevel(false); }
  } restore;
  const std::vector<uint8_t> data = Pattern(0x100, 21);
  Fill(data);
  Range(0, 0xFF);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  const std::vector<uint8_t> chip = flash->Bytes();
  EXPECT_EQ(std::vector<uint8_t>(chip.begin(), chip.begin() + 0x100), data);
  EXPECT_EQ(chip[0x100], 0xFF);
  gMainBuffer->Write(std::vector<uint8_t>(0x100, 0).data(), 0, 0x100);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, 0x100), data);
}

TEST_F(Flash040, TheDeviceSetsUpItsNumbersAndThePaneAsksTheGroupForItsSupplies) {
  EXPECT_EQ(gMainBuffer->Size(), 0x80000);
  EXPECT_EQ(g->Number(kFlashEndAddress), 0x7FFFF);
  EXPECT_EQ(g->Number(kFlashEndErase), 0x7FFFF);
  EXPECT_EQ(g->Number(kFlashBufferSize), 0x80000);
  EXPECT_EQ(g->Number(kFlashAutoIncStart), 0x7FFFF);
  EXPECT_EQ(g->Number(kFlashAutoIncEnd), 0x7FFF8);
  EXPECT_EQ(g->optionLayout->Number(kFlashEndErase)->maximum, 0x7FFFF);
  EXPECT_STREQ(g->optionLayout->RadioGroup(3)->title, "Encrypt Option");
  EXPECT_EQ(gDevView.sizeLine, "80000hX8");
  EXPECT_EQ(g->normalItem, 0x10000);
  EXPECT_TRUE(g->normalTable.empty()) << "a uniform sector size";
  // The pane keeps no pointer into the group's settings: it asks the group.
  EXPECT_EQ(gDevView.vccRef, nullptr);
  EXPECT_EQ(gDevView.vppRef, nullptr);
  ASSERT_NE(g->VccValue(), nullptr);
  EXPECT_EQ(*g->VccValue(), 500);
  EXPECT_EQ(g->VppValue(), nullptr) << "the part has no programming supply";
}

// ---- Block sizes ---------------------------------------------------------------------------

TEST_F(Flash040, BlockSizeIsAHundredthOfTheRangeInWholeWords) {
  struct Case {
    int32_t start, end;
    int16_t w;
    int32_t total, block;
  } cases[] = {
      {0, 98, 1, 99, 1},                // fewer than 100 words: one word
      {10, 0, 2, 22, 2},                // swapped ends are ordered
      {0, 0x7FFFF, 1, 0x80000, 5242},   // a hundredth
      {0, 0xFFFFF, 1, 0x100000, 8192},  // 1 MB and more: 8192 bytes
      {0, 0x7FFFF, 3, 0x180000, 8190},  // three-byte words: whole words
      {0, 999, 2, 2000, 20},
  };
  for (const Case& c : cases) {
    int32_t total = 0, block = 0, start = c.start, end = c.end;
    g->ComputeBlockSize(&total, &block, &start, &end, c.w);
    EXPECT_EQ(total, c.total) << c.start << ".." << c.end;
    EXPECT_EQ(block, c.block) << c.start << ".." << c.end;
    EXPECT_LE(start, end);
  }
}

// ---- Read, blank check, compare ------------------------------------------------------------

TEST_F(Flash040, ReadsARangeIntoTheBufferAndReportsTheChecksum) {
  const std::vector<uint8_t> data = Pattern(0x80000, 9);
  flash->Load(0, data);
  Range(0x1000, 0x2FFF);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0x1000, 0x2000),
            std::vector<uint8_t>(data.begin() + 0x1000, data.begin() + 0x3000));
  EXPECT_EQ(BufferBytes(0x0FFF, 1), std::vector<uint8_t>{0xFF}) << "outside the range";
  EXPECT_TRUE(InOrder(Lines(kMsgResult),
                      {"Reading Configuration .....", "Reading .....", "Read completed !",
                       std::string("Read Checksum = ") + gDevView.checksumText + " "}))
      << shell.LogText();
  EXPECT_EQ(gDevView.fileName, "Read From Device");
}

TEST_F(Flash040, BlankCheckReportsTheFirstProgrammedWord) {
  Range(0, 0x3FF);
  flash->Cells()[0x123] = 0x5A;
  flash->Cells()[0x200] = 0x00;
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_EQ(Lines(kMsgSevere),
            (std::vector<std::string>{"Blank checking error on Device Address 123h",
                                      "Blank Check error found !"}));
  flash->Cells()[0x123] = 0xFF;
  flash->Cells()[0x200] = 0xFF;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1);
  EXPECT_TRUE(Logged("Blank Check completed !"));
}

TEST_F(Flash040, CompareShowsEachDifferenceAndGoesOnAfterNext) {
  // Range 0..FFF streams blocks of 40 bytes: 28h is a block's first word, FFFh the range's
  // last (its result comes from the status query after the last block).
  const std::vector<uint8_t> data = Pattern(0x1000);
  flash->Load(0, data);
  Fill(data);
  Range(0, 0xFFF);
  for (int address : {0x10, 0x28, 0xFFF})
    gMainBuffer->SetByte(address, static_cast<uint8_t>(data[static_cast<size_t>(address)] ^ 0x81));
  shell.waitAnswers = {false, false, true};  // Next, Next, Cancel
  EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 0);
  std::vector<std::string> shown;
  for (int address : {0x10, 0x28, 0xFFF}) {
    const uint8_t device = data[static_cast<size_t>(address)];
    shown.push_back(Format("Address = %xh, Buffer data = %02Xh, Device data = %02Xh",
                           static_cast<unsigned>(address), device ^ 0x81u, device));
  }
  EXPECT_TRUE(InOrder(Lines(kMsgInfo), shown)) << shell.LogText();
  EXPECT_TRUE(Logged("Compare Aborted !"));
  EXPECT_TRUE(Logged("Compare error found !"));
  EXPECT_TRUE(Logged("User Break Address 1000h")) << shell.LogText();
  EXPECT_EQ(box().Leds(), kLedFail);

  // Next at every difference: the compare runs to the end.
  shell.Clear();
  shell.waitAnswers = {false, false, false};
  EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 1) << shell.LogText();
  EXPECT_EQ(shell.LogLines(kMsgInfo).size(), 4u) << "three differences and the time";
}

TEST_F(Flash040, CompareDoesNothingOnADeviceThatDidNotStart) {
  box().Remove();
  ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(Flash29F040()), SimPlacement::Reversed()));
  shell.boxAnswers = {kIdIgnore};  // past the insertion check
  const uint32_t calls = box().Stats().commands[0x3B];
  EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 0);
  EXPECT_TRUE(Logged("Device inserted backwards or damaged already!")) << shell.LogText();
  EXPECT_FALSE(Logged("Compare...")) << shell.LogText();
  EXPECT_EQ(box().Stats().commands[0x3B], calls) << "no routine was started";
  EXPECT_TRUE(Logged("Compare error found !"));
}

// ---- Program failures ------------------------------------------------------------------------

TEST_F(Flash040, AStuckBitStopsProgramWithItsAddressesAndData) {
  // Range 0..3FF: blocks of ten bytes. The box tells a word's result at the next word, so a
  // word that ends a block stops the stream in the next block (its expected value is then no
  // longer in the block being streamed); the range's last word is answered by the status
  // query after the last block.
  struct Case {
    const char* where;
    uint32_t address;
  } cases[] = {{"a block's first word", 0x14},
               {"mid-block", 0x25},
               {"a block's last word", 0x1D},
               {"the range's last word", 0x3FF}};
  const std::vector<uint8_t> data = Pattern(0x400, 0x40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The lowest bit the word needs programmed is stuck at 1.
    const uint8_t d = data[c.address];
    const uint8_t stuck = static_cast<uint8_t>(~d & (d + 1));
    ASSERT_NE(stuck, 0);
    flash->EraseAll();
    flash->StickBits(c.address, stuck, stuck);
    Fill(data);
    Range(0, 0x3FF);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
    EXPECT_EQ(Lines(kMsgSevere),
              (std::vector<std::string>{
                  Format("Buffer Address %xh", c.address), Format("Device Address %xh", c.address),
                  Format("Expect Data %02Xh", d), Format("Device Data %02Xh", d | stuck),
                  "Program error found !"}))
        << shell.LogText();
    EXPECT_FALSE(Logged("Verifying at 4.75V")) << "the program step ended the command";
    if (c.address < 0x3FF) {
      EXPECT_EQ(flash->Bytes()[c.address + 2], 0xFF) << "the stream stopped";
    }
    flash->StickBits(c.address, 0, 0);
  }
}

TEST_F(Flash040, CancelEndsTheCommandAtTheAddressReached) {
  Fill(Pattern(0x400));
  Range(0, 0x3FF);
  Flags(kProgramOnly);
  shell.cancelAtPoll = shell.polls + 3;  // after the third block of ten bytes
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(Logged("User Break Address 1eh")) << shell.LogText();
  EXPECT_TRUE(Logged("Program Aborted !"));
  EXPECT_TRUE(Logged("Program error found !"));
  EXPECT_EQ(flash->Bytes()[0x1D], Pattern(0x400)[0x1D]);
  EXPECT_EQ(flash->Bytes()[0x1E], 0xFF);
}

// A range a project brought past the device is refused after the step has started the box's
// block routine: the stream is closed before the command fails, and the chip is untouched.
TEST_F(Flash040, ARangePastTheDeviceClosesTheStartedStreamAndFails) {
  struct Case {
    const char* name;
    int (TProgramableDevGroup::*command)();
    uint32_t flags;
  };
  const Case cases[] = {
      {"Read", &TProgramableDevGroup::Read, 0},
      {"Blank Check", &TProgramableDevGroup::BlankCheck, 0},
      {"Program", &TProgramableDevGroup::Program, kProgramOnly},
      {"Verify", &TProgramableDevGroup::Verify, 0},
      {"Compare", &TProgramableDevGroup::Compare, 0},
  };
  const std::vector<uint8_t> data = Pattern(0x100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flash->EraseAll();
    flash->Load(0, data);
    Fill(std::vector<uint8_t>(0x100, 0x00));
    Range(0, 0x80000);
    Flags(c.flags);
    shell.Clear();
    EXPECT_EQ(Command(c.command), 0);
    EXPECT_TRUE(InOrder(Lines(kMsgSevere), {"The address range 0h-80000h is outside the device !",
                                            std::string(c.name) + " error found !"}))
        << shell.LogText();
    EXPECT_FALSE(Logged(std::string(c.name) + " completed !"));
    EXPECT_EQ(box().Stats().streamsLeftOpen, 0u) << "the routine's stream was left open";
    EXPECT_EQ(BufferBytes(0, 0x100), std::vector<uint8_t>(0x100, 0x00));
    const std::vector<uint8_t> chip = flash->Bytes();
    EXPECT_EQ(std::vector<uint8_t>(chip.begin(), chip.begin() + 0x100), data);
  }
}

// A program or verify routine that fails before the stream's first word (nothing of the block
// was taken) fails the command with its line; the stream is closed and no word is programmed.
TEST_F(Flash040, AStreamStoppedBeforeItsFirstWordFailsTheCommand) {
  struct Restore {
    ~Restore() { SetFlashStreamStopsAtFirstWord(false); }
  } restore;
  SetFlashStreamStopsAtFirstWord(true);
  const std::vector<uint8_t> data = Pattern(0x400, 0x40);
  struct Case {
    const char* name;
    int (TProgramableDevGroup::*command)();
    uint32_t flags;
    bool programmed;  // the chip holds the data before the command
  };
  const Case cases[] = {
      {"Program", &TProgramableDevGroup::Program, kProgramOnly, false},
      {"Verify", &TProgramableDevGroup::Verify, 0, true},
      {"Compare", &TProgramableDevGroup::Compare, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flash->EraseAll();
    if (c.programmed) flash->Load(0, data);
    Fill(data);
    Range(0, 0x3FF);
    Flags(c.flags);
    shell.Clear();
    EXPECT_EQ(Command(c.command), 0);
    EXPECT_EQ(Lines(kMsgSevere),
              (std::vector<std::string>{"The programmer stopped the stream before its first word !",
                                        std::string(c.name) + " error found !"}))
        << shell.LogText();
    EXPECT_EQ(box().Stats().streamsLeftOpen, 0u) << "the routine's stream was left open";
    EXPECT_EQ(flash->Bytes()[0], c.programmed ? data[0] : 0xFF);
    EXPECT_EQ(flash->Bytes()[1], c.programmed ? data[1] : 0xFF);
  }
}

// A transport that gives a time-out in the k-th block stream and records what the group sends
// afterwards.
class TimeOutDriver : public CDrvSim {
 public:
  TimeOutDriver(SimBox& box, int failingStream)
      : CDrvSim(box), box_(box), failing_(failingStream) {}
  int WriteStream(const uint8_t* data, uint16_t size, int16_t* count, int* stopped) override {
    if (++streams_ != failing_) return CDrvSim::WriteStream(data, size, count, stopped);
    box_.InjectFault(SimFault::NeverReady());
    const int result = CDrvSim::WriteStream(data, size, count, stopped);
    box_.ClearFaults();
    after_ = true;
    return result;
  }
  int WriteCommand(uint8_t b) override {
    if (after_) commandsAfter.push_back(b);
    return CDrvSim::WriteCommand(b);
  }
  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    if (after_ && n > 0) packetsAfter.push_back(bytes[0]);
    return CDrvSim::SendPacket(bytes, n);
  }
  std::vector<uint8_t> commandsAfter;
  std::vector<uint8_t> packetsAfter;

 private:
  SimBox& box_;
  int failing_;
  int streams_ = 0;
  bool after_ = false;
};

TEST_F(Flash040, ATimeOutInABlockEndsWithoutPowerOffOrClosingCommand) {
  Fill(Pattern(0x400));
  Range(0, 0x3FF);
  Flags(kProgramOnly);
  TimeOutDriver driver(box(), 5);
  ScopedDriver guard(&driver);
  // After a time-out the group does not power the device off, and the box, still in its
  // routine, fails the error report's link test, so not even the idle command goes out: the
  // device stays powered.
  EXPECT_EQ(Command(&TProgramableDevGroup::Program, SocketAfter::kMayStayOn), 0);
  EXPECT_NE(zx::test::LiveParts(box().Socket()), "");
  EXPECT_TRUE(Logged("Time-Out error !")) << shell.LogText();
  EXPECT_TRUE(Logged("Program error found !"));
  EXPECT_EQ(std::count(driver.commandsAfter.begin(), driver.commandsAfter.end(), 0), 0)
      << "no closing command";
  // After the time-out only the error report's link test and idle command, and the LEDs: no
  // power-off sequence (its supply levels) and no device step.
  for (uint8_t opcode : driver.packetsAfter)
    EXPECT_TRUE(opcode == PC_ECHO || opcode == PC_IDLE || opcode == PC_LED)
        << "packet " << int(opcode) << " after the time-out";
  EXPECT_EQ(flash->Bytes()[39], Pattern(0x400)[39]) << "four blocks went through";
  EXPECT_EQ(flash->Bytes()[40], 0xFF);
}

// A shell that runs an action when a progress dialog with a given title closes.
class HookShell : public HeadlessShell {
 public:
  void WorkDialogClosed(CWorkDialog& dialog) override {
    HeadlessShell::WorkDialogClosed(dialog);
    if (onClosed) onClosed(dialog.title);
  }
  std::function<void(const std::string&)> onClosed;
};

TEST_F(Flash040, AnOverCurrentAtTheEndOfTheStepFailsAVerifyThatPassed) {
  const std::vector<uint8_t> data = Pattern(0x200);
  flash->Load(0, data);
  Fill(data);
  Range(0, 0x1FF);
  HookShell hooked;
  ScopedShell guard(&hooked);
  hooked.onClosed = [this](const std::string& title) {
    if (title == "Verifying at 5.25V") flash->SetShorted(true);
  };
  const int failures = gStatCounters.currentFailures;
  gStatCounters.flags |= 1;
  gStatCounters.countThisOperation = 1;
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
  const std::string log = hooked.LogText();
  EXPECT_NE(log.find("Over current detected !"), std::string::npos) << log;
  EXPECT_NE(log.find("Verify error found !"), std::string::npos) << log;
  EXPECT_EQ(log.find("Verify completed !"), std::string::npos) << log;
  EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
}

// ---- Erase and protection ---------------------------------------------------------------------

TEST_F(Flash040, EraseCallsTheSectorFunctionOncePerSector) {
  struct Case {
    int32_t start, end;
    std::vector<int> sectors;
  } cases[] = {{0, 0x7FFFF, {0, 1, 2, 3, 4, 5, 6, 7}}, {0x20000, 0x3FFFF, {2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const std::vector<uint8_t> data = Pattern(0x80000);
    flash->Load(0, data);
    flash->ClearEraseLog();
    EraseRange(c.start, c.end);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
    EXPECT_EQ(flash->EraseLog(), c.sectors);
    EXPECT_TRUE(InOrder(Lines(kMsgResult), {"UnProtecting .....", "Erasing .....",
                                            "Blank Checking .....", "Erase completed !"}))
        << shell.LogText();
    const std::vector<uint8_t> after = flash->Bytes();
    for (size_t a = 0; a < after.size(); a += 0x4000) {
      const bool erased = static_cast<int32_t>(a) >= c.start && static_cast<int32_t>(a) <= c.end;
      EXPECT_EQ(after[a], erased ? 0xFF : data[a]) << a;
    }
  }
}

TEST_F(Flash040, ProtectionIsWrittenReadBackAndHonouredByTheChip) {
  ProtectionBits(0x0A);  // sectors 1 and 3
  ASSERT_EQ(Command(&TProgramableDevGroup::Secure), 1) << shell.LogText();
  EXPECT_TRUE(Logged("Writing configured protection option completed !"));
  for (int s = 0; s < 8; ++s)
    EXPECT_EQ(flash->Protected(s), s == 1 || s == 3) << s;

  // Reading brings the protection back into the configuration map.
  ProtectionBits(0);
  Range(0, 0xFF);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(g->configMap->options[0], 0x0Au);

  // A protected sector refuses a program: the stream stops at its first word.
  Fill(Pattern(0x80000));
  Range(0x2FFF0, 0x3000F);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(Logged("Device Address 30000h")) << shell.LogText();
  EXPECT_EQ(flash->Bytes()[0x2FFFF], Pattern(0x80000)[0x2FFFF]);
  EXPECT_EQ(flash->Bytes()[0x30000], 0xFF);

  // Without the unprotect step the protected sector refuses its erase too.
  TKernel::ClearBlock(gFunctionIndex[kFunUnprotect]);
  EraseRange(0x30000, 0x3FFFF);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
  EXPECT_EQ(Lines(kMsgSevere), (std::vector<std::string>{"Erase error on Device Address 30000h",
                                                         "Erase error found !"}));
}

TEST_F(Flash040, SecureUnprotectsEverySectorFirst) {
  for (int s = 0; s < 8; ++s)
    flash->SetProtected(s, s % 2 == 0);
  ProtectionBits(0x80);
  ASSERT_EQ(Command(&TProgramableDevGroup::Secure), 1) << shell.LogText();
  for (int s = 0; s < 8; ++s)
    EXPECT_EQ(flash->Protected(s), s == 7) << s;
  EXPECT_TRUE(InOrder(Lines(kMsgResult),
                      {"UnProtecting .....", "Writing configured protection option ..."}));
}

// The flash group with the indices of the script's own sector routines, so that a test can
// take one away.
class RoutinesFlash : public TQXMemGroup {
 public:
  using TQXMemGroup::TQXMemGroup;
  int Initialise() override {
    if (!TQXMemGroup::Initialise()) return 0;
    if (!LoadDefineNames()) return 0;
    protectPulse = static_cast<int16_t>(GetDefinedIndex("_FUN_PROTECTPULSE"));
    protectionOf = static_cast<int16_t>(GetDefinedIndex("_FUN_PROTECTIONOF"));
    return BindingResult();
  }
  int16_t protectPulse = -1;
  int16_t protectionOf = -1;
};

class Flash040Routines : public FlashTest {
 protected:
  void SetUp() override {
    RegisterDevGroupClass("TQXMemGroup", [](TSelectedDevice* d, TResourceFile* s) {
      return static_cast<TProgramableDevGroup*>(new RoutinesFlash(d, s));
    });
    StartWith(Flash29F040());
  }
  // A chip of the configuration in the socket (in place of the one there), the device
  // selected anew.
  void StartWith(SimFlashConfig config) {
    box().Remove();
    Start(std::move(config), "29F040");
    routines = dynamic_cast<RoutinesFlash*>(g);
    ASSERT_NE(routines, nullptr);
  }
  RoutinesFlash* routines = nullptr;
};

// The walk before the unprotect protects every sector (the part takes its unprotect pulse only
// then). When that walk fails, the unprotect does not run: neither when a sector function
// cannot run, nor when a sector reads back unprotected. The erase then fails without erasing,
// and every sector keeps its protection.
TEST_F(Flash040Routines, AFailedPreUnprotectWalkSkipsTheUnprotect) {
  struct Case {
    const char* what;
    bool routineMissing;    // the protect pulse's routine is gone
    bool readsUnprotected;  // sector 0's protection reads back as off (one call at address 0)
    std::vector<std::string> lines;  // in this order
  };
  const Case cases[] = {
      {"a sector function that cannot run",
       true,
       false,
       {"UnProtecting .....", "Function code has not been initialized yet !",
        "Erase error found !"}},
      {"a sector that reads back unprotected",
       false,
       true,
       {"UnProtecting .....", "PreUnProtect error on Device Address 0h", "Erase error found !"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimFlashConfig config = Flash29F040();
    if (c.readsUnprotected) config.autoselect[0x202] = 0;  // A9 at 12 V, A1 high
    StartWith(config);
    const std::vector<uint8_t> data = Pattern(0x80000);
    flash->Load(0, data);
    for (int s = 0; s < 8; ++s)
      flash->SetProtected(s, !c.readsUnprotected || s != 0);
    if (c.routineMissing) TKernel::ClearBlock(routines->protectPulse);
    if (c.readsUnprotected) gAppState.mappedSet.setA = nullptr;
    EraseRange(0, 0xFFFF);
    Flags(MEMOPT_INSERTION_TEST);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
    EXPECT_TRUE(InOrder(Lines(), c.lines)) << shell.LogText();
    EXPECT_FALSE(Logged("Erasing ....."));
    EXPECT_EQ(flash->EraseLog(), std::vector<int>{});
    EXPECT_EQ(flash->Bytes()[0], data[0]);
    for (int s = 0; s < 8; ++s)
      EXPECT_TRUE(flash->Protected(s)) << "sector " << s << " was unprotected";
  }
}

// A device with an unlock function walks every sector with it before programming. A sector
// that answers "not done" stops the command with its address; a sector function that cannot
// run fails it. Either way nothing is programmed. (The sample's sector routines stand in for
// an unlock routine: the unprotect answers "done" on an unprotected part; the pre-unprotect
// answers "not done" where the protection reads back off, and cannot run without its pulse.)
TEST_F(Flash040Routines, TheUnlockWalkRunsBeforeProgrammingAndItsFailureStopsTheCommand) {
  enum Unlock { kUnprotect, kPreUnprotect };
  struct Case {
    const char* what;
    Unlock with;
    bool readsUnprotected;  // sector 0's protection reads back as off
    bool routineMissing;    // the protect pulse's routine is gone
    int result;
    std::vector<std::string> lines;  // in this order
  };
  const Case cases[] = {
      {"every sector unlocks",
       kUnprotect,
       false,
       false,
       1,
       {"UnLocking .....", "Programming .....", "Program completed !"}},
      {"a sector refuses",
       kPreUnprotect,
       true,
       false,
       0,
       {"UnLocking .....", "UnLock error on Device Address 0h", "Program error found !"}},
      {"the sector function cannot run",
       kPreUnprotect,
       false,
       true,
       0,
       {"UnLocking .....", "Function code has not been initialized yet !",
        "Program error found !"}},
  };
  const std::vector<uint8_t> data = Pattern(0x100, 0x21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimFlashConfig config = Flash29F040();
    if (c.readsUnprotected) config.autoselect[0x202] = 0;  // A9 at 12 V, A1 high
    StartWith(config);
    gFunctionIndex[kFunUnlock] =
        gFunctionIndex[c.with == kUnprotect ? kFunUnprotect : kFunPreUnprotect];
    if (c.routineMissing) TKernel::ClearBlock(routines->protectPulse);
    Fill(data);
    Range(0, 0xFF);
    Flags(kProgramOnly | MEMOPT_VERIFY);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), c.result);
    EXPECT_TRUE(InOrder(Lines(), c.lines)) << shell.LogText();
    const std::vector<uint8_t> chip = flash->Bytes();
    if (c.result == 1) {
      EXPECT_EQ(std::vector<uint8_t>(chip.begin(), chip.begin() + 0x100), data);
    } else {
      EXPECT_FALSE(Logged("Programming .....")) << shell.LogText();
      EXPECT_EQ(verifyPassesChecked, 0) << shell.LogText();
      EXPECT_EQ(std::vector<uint8_t>(chip.begin(), chip.begin() + 0x100),
                std::vector<uint8_t>(0x100, 0xFF));
    }
  }
}

// A Read whose configuration part fails (its sector routine cannot run) reads no data: the
// buffer keeps what it held, and the command fails with the checksum line.
TEST_F(Flash040Routines, AReadWhoseConfigurationPartFailsReadsNoData) {
  flash->Load(0, Pattern(0x100));
  Fill(std::vector<uint8_t>(0x100, 0x00));
  Range(0, 0xFF);
  TKernel::ClearBlock(routines->protectionOf);
  EXPECT_EQ(Command(&TProgramableDevGroup::Read), 0);
  EXPECT_TRUE(Logged("Reading Configuration .....")) << shell.LogText();
  EXPECT_FALSE(Logged("Reading ....."));
  EXPECT_TRUE(Logged("Function code has not been initialized yet !"));
  EXPECT_TRUE(Logged("Read error found !"));
  EXPECT_FALSE(Logged("Read completed !"));
  EXPECT_EQ(BufferBytes(0, 0x100), std::vector<uint8_t>(0x100, 0x00));
  EXPECT_TRUE(Logged(std::string("Read Checksum = ") + gDevView.checksumText + " "));
}

// ---- Identification -----------------------------------------------------------------------

TEST_F(Flash040, TheIdentificationCheckComparesMakerAndDeviceCodes) {
  struct Case {
    uint16_t chipMaker, chipDevice, expectMaker, expectDevice;
    bool passes;
    std::vector<std::string> lines;
  } cases[] = {
      {0x01, 0xA4, 0x01, 0xA4, true, {}},
      {0x01, 0xA5, 0x01, 0xA4, false, {"Device Code unmatched ! (00A5h)"}},
      {0x20, 0xA4, 0x01, 0xA4, false, {"Manufacturer's Code unmatched ! (0020h)"}},
      {0x20,
       0xA5,
       0x01,
       0xA4,
       false,
       {"Manufacturer's Code unmatched ! (0020h)", "Device Code unmatched ! (00A5h)"}},
      {0xFF, 0xFF, 0, 0, true, {}},
      {0x00, 0x00, 0, 0, true, {}},
      {0x01, 0xA4, 0, 0, false, {}},
      {0xFF, 0x00, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%02X %02X", c.chipMaker, c.chipDevice));
    box().Remove();
    SimFlashConfig config = Flash29F040();
    config.maker = c.chipMaker;
    config.device = c.chipDevice;
    ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(config)));
    g->selectedDevice->makerCode = c.expectMaker;
    g->selectedDevice->deviceCode = c.expectDevice;
    Range(0, 0xF);
    shell.Clear();
    shell.boxAnswers = {kIdAbort};
    EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), c.passes ? 1 : 0);
    EXPECT_EQ(Lines(kMsgError), c.lines);
    EXPECT_EQ(shell.Boxes().size(), c.passes ? 0u : 1u);
  }
}

TEST_F(Flash040, EraseAndForcedEraseSkipTheIdCheckUnlessAskedFor) {
  box().Remove();
  SimFlashConfig config = Flash29F040();
  config.device = 0x77;
  config.sectorWords.assign(8, 0x10000);
  ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(config)));
  EraseRange(0, 0xFFFF);
  Range(0, 0xF);
  const uint32_t base = MEMOPT_INSERTION_TEST | MEMOPT_DEVICE_ID_CHECK;
  struct Case {
    const char* what;
    int (TProgramableDevGroup::*slot)();
    uint32_t flags;
    int result;
  } cases[] = {
      {"erase", &TProgramableDevGroup::Erase, base, 1},
      {"erase, ID check first", &TProgramableDevGroup::Erase, base | MEMOPT_ID_CHECK_BEFORE_ERASE,
       0},
      {"forced erase and program", &TProgramableDevGroup::Program,
       base | MEMOPT_FORCE_ERASE | MEMOPT_PROGRAM, 1},
      {"program", &TProgramableDevGroup::Program, base | MEMOPT_PROGRAM, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flags(c.flags);
    shell.Clear();
    shell.boxAnswers = {kIdAbort};
    EXPECT_EQ(Command(c.slot), c.result) << shell.LogText();
    EXPECT_EQ(Logged("Device Code unmatched ! (0077h)"), c.result == 0);
  }
}

// A command whose start the operator aborts at the identification question runs none of its
// steps: no pass begins, and the device is not touched after the power-off.
TEST_F(Flash040, ACommandAbortedAtItsStartRunsNoStep) {
  box().Remove();
  SimFlashConfig config = Flash29F040();
  config.device = 0x77;
  ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(config)));
  Range(0, 0xF);
  EraseRange(0, 0xFFFF);
  const std::string unmatched = "Device Code unmatched ! (0077h)";
  struct Case {
    const char* what;
    int (TProgramableDevGroup::*slot)();
    uint32_t flags;
    std::vector<std::string> lines;  // the elapsed time aside
  } cases[] = {
      {"read",
       &TProgramableDevGroup::Read,
       0,
       {unmatched, "Read error found !", "Read Checksum = 07F80000h "}},
      {"blank check",
       &TProgramableDevGroup::BlankCheck,
       0,
       {unmatched, "Blank Check error found !"}},
      {"program",
       &TProgramableDevGroup::Program,
       MEMOPT_BLANK_CHECK | MEMOPT_PROGRAM | MEMOPT_VERIFY | MEMOPT_PROTECT,
       {unmatched, "Program error found !"}},
      {"verify", &TProgramableDevGroup::Verify, 0, {unmatched, "Verify error found !"}},
      {"compare", &TProgramableDevGroup::Compare, 0, {unmatched, "Compare error found !"}},
      {"erase",
       &TProgramableDevGroup::Erase,
       MEMOPT_ID_CHECK_BEFORE_ERASE | MEMOPT_BLANK_CHECK,
       {unmatched, "Erase error found !"}},
      {"secure",
       &TProgramableDevGroup::Secure,
       0,
       {unmatched, "Writing configured protection option error found !"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flags(MEMOPT_DEVICE_ID_CHECK | c.flags);
    shell.Clear();
    shell.boxAnswers = {kIdAbort};
    EXPECT_EQ(Command(c.slot), 0);
    std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("00:00:", 0), 0u) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, c.lines);
  }
}

// A file comes into the buffer through the dialogs or again by its name (the recent-file
// list), and the buffer goes out through the save dialog; the pane names each file.
TEST_F(Flash040, AFileIsLoadedThroughTheDialogAgainByNameAndSaved) {
  ScriptedFileDialogs dialogs;
  ScopedFileDialogs guard(&dialogs);
  std::string name = LoadHexThroughDialogs(dialogs);
  const std::string in = name;

  Fill(std::vector<uint8_t>(4, 0x11), 0x10);
  ASSERT_EQ(g->LoadFile(1, name), 1) << shell.LogText();
  EXPECT_EQ(name, in);
  EXPECT_EQ(BufferBytes(0x10, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(gDevView.fileName, in);

  const std::string out = dataDir.File("out.bin");
  dialogs.saveAnswers = {out};
  dialogs.saveOptionAnswers.push_back({true, kFormatBinary});
  ASSERT_EQ(g->SaveFile(name), 1) << shell.LogText();
  EXPECT_EQ(name, out);
  const std::vector<uint8_t> saved = ReadFileBytes(out);
  ASSERT_EQ(saved.size(), 0x80000u);
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 0x0F, saved.begin() + 0x15),
            (std::vector<uint8_t>{0xFF, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));

  // A cancelled dialog loads and saves nothing.
  std::string kept = "kept";
  EXPECT_EQ(g->LoadFile(0, kept), 0);
  EXPECT_EQ(g->SaveFile(kept), 0);
  EXPECT_EQ(kept, "kept");
}

// A device whose sector map the program does not have is named when it is selected; every
// walk of its sectors then fails without touching the chip.
TEST_F(FlashUnknownMap, ASectorMapTheProgramDoesNotHaveFailsEverySectorWalk) {
  EXPECT_EQ(shell.Boxes(),
            std::vector<std::string>{"Sector item 60000099h not found ! Check engsect & h"});
  ASSERT_NE(g, nullptr);
  const std::vector<uint8_t> data = Pattern(0x80000);
  flash->Load(0, data);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
  EXPECT_TRUE(Logged("Sector item 60000099h not found ! Check engsect & h")) << shell.LogText();
  EXPECT_FALSE(Logged("Erase completed !"));
  EXPECT_EQ(flash->EraseLog(), std::vector<int>{});
  EXPECT_TRUE(flash->Bytes() == data);
}

// A 29F040 whose script streams a pre-erase pass before the sector erase (its set-up for the
// erase step starts the program routine): the pass programs every byte to 00, whatever the
// buffer holds, and a byte that does not take it stops the erase naming 00 as the data
// expected.
class FlashPreErase : public FlashVariant {
 protected:
  void SetUp() override {
    Start({{"  IF _BUF_Mode == MODE_PREERASE\n    CALL    _FUN_DNLDPROG\n",
            "  IF _BUF_Mode == 7\n    CALL    _FUN_DNLDPREERASE\n"},
           {"  bind _FUN_DNLDVERIFY   = FlashVerify\n",
            "  bind _FUN_DNLDVERIFY   = FlashVerify\n  bind _FUN_DNLDPREERASE = FlashProgram\n"}});
    ASSERT_NE(g, nullptr) << shell.LogText();
  }
};

TEST_F(FlashPreErase, ThePreErasePassWritesZerosAndNamesZeroAsExpectedNotTheBuffer) {
  const std::vector<uint8_t> data = Pattern(0x80000, 0x40);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(data.size()));
  flash->Load(0, data);
  g->Number(kFlashStartErase) = 0;
  g->Number(kFlashEndErase) = 0x7FFFF;
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  std::vector<std::string> titles;
  for (const ShellEvent& e : shell.events) {
    if (e.kind == ShellEvent::kWorkShown) titles.push_back(e.text);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"PreErasing", "Erase", "Blank Checking"}));
  EXPECT_EQ(flash->EraseLog(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(flash->Bytes() == std::vector<uint8_t>(0x80000, 0xFF)) << "the chip is erased";

  // A bit stuck at 1 in a byte the buffer holds nonzero.
  const uint32_t at = 0x125;
  ASSERT_NE(data[at], 0);
  flash->StickBits(at, 0x01, 0x01);
  flash->ClearEraseLog();
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
  EXPECT_EQ(
      shell.LogLines(kMsgSevere),
      (std::vector<std::string>{Format("Buffer Address %xh", at), Format("Device Address %xh", at),
                                "Expect Data 00h", "Device Data 01h", "Erase error found !"}))
      << shell.LogText();
  EXPECT_EQ(flash->EraseLog(), std::vector<int>{}) << "the failed pass ended the erase";
}

// A script that unlocks the chip before an erase walks every sector of the chip with its unlock
// function, after the unprotect and before the erase of the range. (The variant's unlock is
// the sector erase itself, so the chip's erase log shows each sector the walk visits.)
TEST_F(FlashVariant, TheUnlockWalksEverySectorBeforeTheEraseOfTheRange) {
  Start({{"  bind _FUN_UNPROTECT    = UnprotectSector\n",
          "  bind _FUN_UNPROTECT    = UnprotectSector\n  bind _FUN_UNLOCK       = EraseSector\n"}});
  ASSERT_NE(g, nullptr) << shell.LogText();
  flash->Load(0, Pattern(0x80000));
  g->Number(kFlashStartErase) = 0x20000;
  g->Number(kFlashEndErase) = 0x3FFFF;
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_EQ(flash->EraseLog(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 2, 3}));
  EXPECT_EQ(shell.LogLines(kMsgResult),
            (std::vector<std::string>{"UnProtecting .....", "UnLocking .....", "Erasing .....",
                                      "Blank Checking .....", "Erase completed !"}));
  EXPECT_TRUE(flash->Bytes() == std::vector<uint8_t>(0x80000, 0xFF));
}

// ---- Faults the group mends ------------------------------------------------------------------

TEST_F(Flash040, WalksOfAreasWithoutSectorsFailInsteadOfPassing) {
  g->normalItem = 0;
  EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
  EXPECT_TRUE(Logged("sectorNormal set zero !"));
  EXPECT_FALSE(Logged("Erase completed !"));
  g->configItem = -1;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Secure), 0);
  EXPECT_TRUE(Logged("sectorConfig set zero !"));
  EXPECT_FALSE(Logged("Writing configured protection option completed !"));
  // The sheet has no sector size to divide by: it takes any ordered range.
  ui.answers = {1};
  EraseRange(3, 5);
  g->OperationOptions();
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{});
}

TEST_F(Flash040, ACountOutsideTheBlockIsTakenAsTheNearestWordOfIt) {
  // A transport that reports a stop with a count no block has.
  struct BadCount : CDrvSim {
    using CDrvSim::CDrvSim;
    int WriteStream(const uint8_t* data, uint16_t size, int16_t* count, int* stopped) override {
      if (++calls == 2) {
        *count = -3;
        *stopped = 1;
        return 1;
      }
      return CDrvSim::WriteStream(data, size, count, stopped);
    }
    int calls = 0;
  } driver(box());
  ScopedDriver guard(&driver);
  Fill(Pattern(0x400));
  Range(0, 0x3FF);
  Flags(kProgramOnly);
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  // Count 0: the block's last word but one failed (ten-byte blocks: 12h).
  EXPECT_TRUE(Logged("Device Address 12h")) << shell.LogText();
}

TEST_F(Flash040, AMissingConfigurationSetWalksOnceAtAddressZero) {
  gAppState.mappedSet.setA = nullptr;  // a set id the built-in list lacks
  Range(0, 0xFF);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  // One unprotect call at sector 0: the part refuses it (not every sector was protected).
  EXPECT_EQ(Command(&TProgramableDevGroup::Secure), 0);
  EXPECT_TRUE(Logged("UnProtect error on Device Address 0h")) << shell.LogText();
  EXPECT_TRUE(flash->Protected(0));
  EXPECT_FALSE(flash->Protected(1));
}

// A configuration table of two sectors under a set of eight bits: the read takes the bits of
// the two sectors and stops there, as the protection walk does; the sectors past the table
// are not read (here all are protected).
TEST_F(Flash040, ReadingTheConfigurationEndsWithItsTable) {
  g->configTable = {2, 0, 0x10000, 0x20000, 0};
  for (int s = 0; s < 8; ++s)
    flash->SetProtected(s, true);
  ProtectionBits(0xFF);
  Range(0, 0xFF);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(g->configMap->options[0], 0x03u);
}

TEST_F(Flash040, ASectorEraseLongerThanTheKernelDefaultRunsUnderTheWalksDeadline) {
  box().Remove();
  SimFlashConfig config = Flash29F040();
  config.sectorEraseUs = 12000000;  // 12 s: past the kernel's 10 s, within the walk's 30 s
  auto chip = std::make_unique<SimNorFlash>(config);
  flash = chip.get();
  ASSERT_TRUE(box().Insert(std::move(chip)));
  flash->Load(0, Pattern(0x100));
  EraseRange(0, 0xFFFF);
  Flags(MEMOPT_INSERTION_TEST);
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_EQ(flash->EraseLog(), std::vector<int>{0});
  EXPECT_EQ(flash->Bytes()[0], 0xFF);
}

// A walk over exactly one uniform sector shows the application's wait cursor instead of the
// progress dialog while its sector function runs, and brings the normal cursor back however it
// ends; a walk of more than one sector shows the dialog.
TEST_F(Flash040, AWalkOfOneUniformSectorShowsTheWaitCursorInsteadOfTheDialog) {
  // The cursor changes, each with the sectors erased when it happened.
  std::vector<std::string> cursor;
  shell.onEvent = [&](const ShellEvent& e) {
    if (e.kind == ShellEvent::kWaitCursor)
      cursor.push_back(Format(e.value ? "shown, %u erased" : "restored, %u erased",
                              static_cast<unsigned>(flash->EraseLog().size())));
  };
  const auto eraseDialogs = [&] {
    int n = 0;
    for (const ShellEvent& e : shell.events)
      n += e.kind == ShellEvent::kWorkShown && e.text == "Erase";
    return n;
  };
  const std::vector<std::string> around = {"shown, 0 erased", "restored, 1 erased"};
  struct Case {
    const char* what;
    int32_t sectorWords;  // the uniform sector size
    int32_t start, end;
    std::vector<int> erased;
    bool waitCursor;
  } cases[] = {
      {"the first sector", 0x10000, 0, 0xFFFF, {0}, true},
      {"the last sector", 0x10000, 0x70000, 0x7FFFF, {7}, true},
      {"two sectors", 0x10000, 0x20000, 0x3FFFF, {2, 3}, false},
      {"one sector and a word", 0x10000, 0, 0x10000, {0, 1}, false},
      {"the whole device as one sector", 0x80000, 0, 0x7FFFF, {0}, true},
  };
  Flags(MEMOPT_INSERTION_TEST);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g->normalItem = c.sectorWords;
    flash->ClearEraseLog();
    cursor.clear();
    shell.Clear();
    EraseRange(c.start, c.end);
    EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
    EXPECT_EQ(flash->EraseLog(), c.erased);
    EXPECT_EQ(cursor, c.waitCursor ? around : std::vector<std::string>{});
    EXPECT_EQ(eraseDialogs(), c.waitCursor ? 0 : 1);
    EXPECT_EQ(shell.waitCursors, 0);
  }
  g->normalItem = 0x10000;

  // The sector function reports a failure (a protected sector, no unprotect step): the walk
  // stops with its error line and the normal cursor comes back.
  flash->SetProtected(0, true);
  TKernel::ClearBlock(gFunctionIndex[kFunUnprotect]);
  flash->ClearEraseLog();
  cursor.clear();
  shell.Clear();
  EraseRange(0, 0xFFFF);
  EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
  EXPECT_TRUE(Logged("Erase error on Device Address 0h")) << shell.LogText();
  EXPECT_EQ(cursor, (std::vector<std::string>{"shown, 0 erased", "restored, 0 erased"}));
  EXPECT_EQ(shell.waitCursors, 0);

  // A sector function that cannot run ends the walk with 0; a user break noted before the walk
  // runs no sector; a range outside the device is refused before any cursor is shown.
  struct Direct {
    const char* what;
    TScriptFunction function;
    int32_t last;
    int userBreak;
    int result;
    std::vector<std::string> cursor;
  } directs[] = {
      {"a missing function", kFunUnlock, 0xFFFF, 0, 0, {"shown, 0 erased", "restored, 0 erased"}},
      {"a user break", kFunErase, 0xFFFF, 1, 1, {"shown, 0 erased", "restored, 0 erased"}},
      {"a range past the device", kFunErase, 0x80000, 0, 0, {}},
  };
  for (const Direct& d : directs) {
    SCOPED_TRACE(d.what);
    cursor.clear();
    flash->ClearEraseLog();
    g->userBreak = d.userBreak;
    g->stopRequest = 0;
    g->SetCurrentAddress(d.last == 0x80000 ? 0x70001 : 0);
    EXPECT_EQ(g->WalkNormalSectors("UnLock", d.function, d.last), d.result);
    EXPECT_EQ(cursor, d.cursor);
    EXPECT_EQ(shell.waitCursors, 0);
    EXPECT_EQ(gWorkDialog, nullptr);
  }
  g->userBreak = 0;
}

}  // namespace
}  // namespace zx::test
