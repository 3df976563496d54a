// The memory group's other slots on the sample 27C256: files, project buffers, the option
// sheet, the editor, the verify options and the serial number.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/scripted_file_dialogs.h"
#include "sim/sim_eprom.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {

class MemSlots : public GroupTest {
 protected:
  void SetUp() override {
    auto chip = std::make_unique<SimEprom27C256>();
    eprom = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select("27C256");
    g = mem();
    ASSERT_NE(g, nullptr);
  }
  std::vector<std::string> Info() const { return shell.LogLines(kMsgInfo); }
  TMemGroup* g = nullptr;
  SimEprom27C256* eprom = nullptr;
};

TEST_F(MemSlots, TheDeviceSetsUpItsBufferOptionsAndChecksum) {
  EXPECT_EQ(gMainBuffer->Size(), 0x8000);
  EXPECT_EQ(g->Number(kOptStartAddress), 0);
  EXPECT_EQ(g->Number(kOptEndAddress), 0x7FFF);
  EXPECT_EQ(g->Number(kOptBufferSize), 0x8000);
  EXPECT_EQ(g->optionLayout->Number(kOptEndAddress)->maximum, 0x7FFF);
  EXPECT_EQ(g->optionLayout->Number(kOptBufferSize)->minimum, 0x8000);
  EXPECT_EQ(gDevView.sizeLine, "8000hX8");
  EXPECT_EQ(gDevView.checksum, 0x8000u * 0xFF);
  EXPECT_STREQ(g->FileOptions()->fileName, "*.*");
  EXPECT_EQ(g->FileOptions()->size, 0x8000u);
  EXPECT_EQ(gMainBuffer->checksumRange, &g->checksumRange);
}

// The Buffer Size option after a load: a file within the buffer leaves it, one past the
// buffer's end grows the buffer and the option with it, and a load never shrinks an option
// larger than the buffer (as a project cut short leaves it).
TEST_F(MemSlots, ALoadGrowsTheBufferSizeOptionAndNeverShrinksIt) {
  ScriptedFileDialogs dialogs;
  ScopedFileDialogs guard(&dialogs);
  struct Case {
    const char* what;
    int32_t option;
    const char* hex;
    int buffer, after;
  };
  const char* const within = ":04001000DEADBEEFB4\n:00000001FF\n";
  const char* const past = ":04900000DEADBEEF34\n:00000001FF\n";
  for (const Case& c : {Case{"a file within the buffer", 0x8000, within, 0x8000, 0x8000},
                        Case{"an option above the buffer", 0x10000, within, 0x8000, 0x10000},
                        Case{"a file past the buffer", 0x8000, past, 0x9004, 0x9004}}) {
    SCOPED_TRACE(c.what);
    g->Number(kOptBufferSize) = c.option;
    const std::string in = dataDir.File("in.hex");
    WriteFileText(in, c.hex);
    dialogs.openAnswers = {in};
    ScriptedFileDialogs::OptionsAnswer answer;
    answer.format = kFormatIntelHex;
    answer.size = 0x10000;
    dialogs.loadAnswers.push_back(answer);
    std::string name;
    ASSERT_EQ(g->LoadFile(0, name), 1) << shell.LogText();
    EXPECT_EQ(gMainBuffer->Size(), c.buffer);
    EXPECT_EQ(g->Number(kOptBufferSize), c.after);
  }
}

TEST_F(MemSlots, AFileIsLoadedAndSavedThroughTheDialogs) {
  ScriptedFileDialogs dialogs;
  ScopedFileDialogs guard(&dialogs);
  std::string name = LoadHexThroughDialogs(dialogs);
  EXPECT_EQ(gDevView.changed, 0);
  char checksum[16];
  FormatHex8(gMainBuffer->SumSelection(), checksum);
  EXPECT_TRUE(shell.Logged(std::string("file Checksum = ") + checksum + " "));
  EXPECT_EQ(g->fileIO, nullptr);

  const std::string out = dataDir.File("out.bin");
  dialogs.saveAnswers = {out};
  dialogs.saveOptionAnswers.push_back({true, kFormatBinary});
  ASSERT_EQ(g->SaveFile(name), 1);
  EXPECT_EQ(name, out);
  const std::vector<uint8_t> saved = ReadFileBytes(out);
  ASSERT_EQ(saved.size(), 0x8000u);
  EXPECT_EQ(saved[0x13], 0xEF);
}

TEST_F(MemSlots, TheProjectBufferRoundTrips) {
  for (int i = 0; i < 0x8000; i += 3)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(i));
  const std::vector<uint8_t> before = BufferBytes(0, 0x8000);
  std::stringstream project;
  ASSERT_EQ(g->SaveBufferToProject(project), 1);
  EXPECT_EQ(project.str().size(), 0x8000u);
  std::vector<uint8_t> zeros(0x8000, 0);
  gMainBuffer->Write(zeros.data(), 0, 0x8000);
  SetFileNameField("design.hex");
  const uint32_t baseline = gDevView.baseline;
  shell.Clear();
  ASSERT_EQ(g->LoadBufferFromProject(project), 1);
  EXPECT_EQ(BufferBytes(0, 0x8000), before);
  // The pane shows the checksum of what was read and logs it; the file and the baseline stay.
  uint32_t sum = 0;
  for (uint8_t b : before)
    sum += b;
  char text[16];
  FormatHex8(sum, text);
  EXPECT_EQ(gDevView.checksum, sum);
  EXPECT_STREQ(gDevView.checksumText, text);
  EXPECT_EQ(shell.LogLines(),
            std::vector<std::string>{std::string("file Checksum = ") + text + " "});
  EXPECT_EQ(gDevView.fileName, "design.hex");
  EXPECT_EQ(gDevView.baseline, baseline);
}

// A buffer part cut short fails the load and logs no file checksum: its sum is no file's.
TEST_F(MemSlots, AProjectBufferCutShortFailsWithoutAFileChecksum) {
  std::stringstream project(std::string(0x4000, '\x5A'));
  shell.Clear();
  EXPECT_EQ(g->LoadBufferFromProject(project), 0);
  EXPECT_EQ(shell.LogLines(), std::vector<std::string>{}) << shell.LogText();
}

// The option sheet's Buffer Size grows the buffer; the status pane shows the grown buffer's
// checksum (its new bytes blank) at once, as a change of the buffer.
TEST_F(MemSlots, TheOptionSheetGrowsTheBufferAndThePaneShowsItsChecksum) {
  ui.onOpen = [&](const std::string& what) {
    if (what == "RunOptionsDialog") ui.optionsBlock->numbers[kOptBufferSize] = 0x10000;
  };
  shell.Clear();
  g->OperationOptions();
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"RunOptionsDialog"}));
  EXPECT_EQ(ui.optionsLayout, g->optionLayout);
  EXPECT_EQ(gMainBuffer->Size(), 0x10000);
  EXPECT_EQ(gDevView.checksum, 0x10000u * 0xFF);
  EXPECT_EQ(gDevView.changed, 1);
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(shell.events.back().kind, ShellEvent::kDevView) << "repainted after the change";
}

TEST_F(MemSlots, TheEditorsChangesUpdateTheChecksum) {
  ui.onOpen = [](const std::string&) { gMainBuffer->SetByte(7, 0x00); };
  const uint32_t before = gDevView.checksum;
  g->EditBuffer();
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"EditBuffer"}));
  EXPECT_EQ(gDevView.checksum, before - 0xFF);
  EXPECT_EQ(gDevView.changed, 1);
}

TEST_F(MemSlots, TheVerifyOptionsChooseTheLevels) {
  g->Number(kOptEndAddress) = 0x0F;
  struct Case {
    uint16_t factors;
    std::vector<std::string> passes;
  };
  const std::vector<Case> cases = {
      {0, {"Verifying at 4.75V", "Verifying at 5.25V"}},
      {1, {"Verifying at 4.5V", "Verifying at 5.5V"}},
      {2, {"Verifying at 5V"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factors);
    g->options->radioValues[kRadioVerifyFactors] = c.factors;
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
    std::vector<std::string> passes;
    for (const std::string& line : Info())
      if (line.rfind("Verifying at", 0) == 0) passes.push_back(line);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(*g->vccValue, 500);
  }
}

TEST_F(MemSlots, TheSerialNumberIsWrittenBeforeProgrammingAndAdvancedAfterAPass) {
  g->Number(kOptEndAddress) = 0x0F;
  g->Number(kOptAutoIncStart) = 0x0F;  // least significant end
  g->Number(kOptAutoIncEnd) = 0x0C;
  g->Number(kOptAutoIncValue) = 1;
  g->options->radioValues[kRadioAutoIncFormat] = 1;  // ASCII hex
  g->options->optionFlags |= MEMOPT_AUTO_INCREMENT;
  const char serial[] = "00A9";
  gMainBuffer->Write(serial, 0x0C, 4);
  EXPECT_EQ(g->GetAutoIncText(), "Cur.Auto.Inc.Data = 00A9");

  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(std::string(eprom->Memory().begin() + 0x0C, eprom->Memory().begin() + 0x10), "00A9");
  EXPECT_TRUE(shell.Logged("Auto. Increment Data = 00A9"));
  EXPECT_EQ(BufferBytes(0x0C, 4), (std::vector<uint8_t>{'0', '0', 'A', 'A'}));
}

// A serial field that holds characters its notation does not use is tidied in the buffer
// before the cells are programmed: the chip receives the tidy serial, the buffer then holds
// the next one.
TEST_F(MemSlots, AnUntidySerialIsTidiedBeforeTheChipReceivesIt) {
  struct Case {
    int format;
    std::string before, programmed, after;
  };
  const Case cases[] = {
      {1, "0a1z", "0A10", "0A11"},  // ASCII hex: lower case raised, other characters 0
      {2, "1x9 ", "1090", "1091"},  // ASCII decimal
      {3, "Ab?Z", "AAAZ", "AABA"},  // modulo 26: letters only
  };
  g->Number(kOptEndAddress) = 0x0F;
  g->Number(kOptAutoIncStart) = 0x0F;  // least significant end
  g->Number(kOptAutoIncEnd) = 0x0C;
  g->Number(kOptAutoIncValue) = 1;
  g->options->optionFlags = MEMOPT_PROGRAM | MEMOPT_VERIFY | MEMOPT_AUTO_INCREMENT;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    std::fill(eprom->Memory().begin(), eprom->Memory().end(), 0xFF);
    g->options->radioValues[kRadioAutoIncFormat] = static_cast<uint16_t>(c.format);
    gMainBuffer->Write(c.before.data(), 0x0C, 4);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    EXPECT_EQ(std::string(eprom->Memory().begin() + 0x0C, eprom->Memory().begin() + 0x10),
              c.programmed);
    EXPECT_TRUE(shell.Logged("Auto. Increment Data = " + c.programmed)) << shell.LogText();
    const std::vector<uint8_t> after = BufferBytes(0x0C, 4);
    EXPECT_EQ(std::string(after.begin(), after.end()), c.after);
  }
}

TEST_F(MemSlots, ProgramWithNoStepSelectedSucceeds) {
  g->options->optionFlags &= ~(MEMOPT_BLANK_CHECK | MEMOPT_PROGRAM | MEMOPT_VERIFY);
  const uint64_t steps = box().Steps();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 1);
  EXPECT_TRUE(shell.Logged("Programming complete."));
  EXPECT_EQ(eprom->ProgramPulses(), 0);
  EXPECT_GT(box().Steps(), steps);  // the gate and the accounting still talk to the box
}

TEST_F(MemSlots, EraseOfADeviceWithoutAnEraseRoutineIsAMissingFunction) {
  EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
  EXPECT_TRUE(shell.Logged("Function code has not been initialized yet !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Erase complete."));
}

TEST_F(MemSlots, AFailedReadStillShowsTheChecksum) {
  g->Number(kOptEndAddress) = 0xFF;
  ASSERT_TRUE(gCurrentGroup->BeginOperation());
  box().InjectFault(SimFault::NeverReady(box().Steps() + 500));
  EXPECT_EQ(g->Read(), 0);
  EXPECT_TRUE(shell.Logged(std::string("Read Checksum = ") + gDevView.checksumText + " "));
  EXPECT_EQ(gDevView.fileName, "Read From Device");
}

// The chip fails in the socket after the last cell of the last verify pass: the reset that ends
// the pass trips the over-current, and the command counts as failed although every cell
// matched.
TEST_F(MemSlots, AnOverCurrentAtTheLastResetFailsAVerifyThatPassed) {
  constexpr int kCells = 64;
  g->Number(kOptEndAddress) = kCells - 1;
  std::vector<uint8_t> data(kCells);
  for (int i = 0; i < kCells; ++i)
    data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 5 + 1);
  eprom->Load(0, data);
  gMainBuffer->Write(data.data(), 0, kCells);
  std::string pass;
  shell.onEvent = [&](const ShellEvent& e) {
    if (e.kind == ShellEvent::kLog) pass = e.text;
    if (e.kind == ShellEvent::kWorkProgress && e.value >= 100 && pass == "Verifying at 5.25V")
      eprom->SetShorted(true);
  };
  gStatCounters.flags |= 1;
  gStatCounters.countThisOperation = 1;
  const int failures = gStatCounters.currentFailures;
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify, SocketAfter::kDeadNotReset), 0);
  EXPECT_TRUE(shell.Logged("Over current detected !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Verify complete."));
  EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
  EXPECT_EQ(box().Leds(), 0x02) << "the fail LED";
  EXPECT_EQ(gSessionCounter, 0u) << "no device passed";
}

}  // namespace
}  // namespace zx::test
