// The microcontroller and special memory groups end to end: the 89C51 (group 1013) with its
// lock bits and signature, the 16F84 (1015) with its configuration word verified at VDDmin
// and VDDmax, the serial configuration PROM (1017) with its address table and retries, the
// 87C51 (1018) with its encryption array, and variants of their sources for the other codes of
// the families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/groups/family_layouts.h"
#include "engine/groups/mpu_group.h"
#include "engine/groups/special_mem_group.h"
#include "engine/kernel/kernel.h"
#include "sim/sim_mcu51.h"
#include "sim/sim_pic16.h"
#include "sim/sim_serial_prom.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/sample_variants.h"

namespace zx::test {
namespace {

// ---- 89C51 -----------------------------------------------------------------------------------

class Mcu51Part : public VariantTest {
 protected:
  // The link defaults to the direct one, so the plain TEST_F cases on this fixture run once over
  // kDirect, while a derived fixture can pass another link up to VariantTest.
  explicit Mcu51Part(SimLink link = SimLink::kDirect) : VariantTest(link) {}
  void SetUp() override {
    // The raw pointer is taken before the move because the box owns the chip from Insert on. It
    // stays valid while that chip sits in the box: box().Remove() hands ownership back, and
    // dropping its result destroys the chip. A test that swaps chips must set mcu again before it
    // looks through it.
    auto chip = std::make_unique<SimMcu51>(SimMcu51::Kind::kFlash);
    mcu = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select("89C51");
  }
  void Range(int start, int end) {
    // Both ends belong to the range: 0 to 3Fh covers 64 cells.
    mem()->Number(kOptStartAddress) = start;
    mem()->Number(kOptEndAddress) = end;
  }
  // The operator chooses lock bits on the configuration page and closes it with OK.
  void ChooseLockBits(int choice) {
    // The hook runs while the sheet is open and stands for the operator's click; the answer 1
    // closes the sheet with OK. The choice is a zero-based radio index, and the tests expect that
    // many low lock bits to be set: choice 1 gives 1, choice 2 gives 3 (binary 011), choice 3
    // gives 7 (binary 111).
    ui.onOpen = [choice](const std::string&) { gOptionPages[0]->radioValues[0] = choice; };
    ui.answers = {1};
    gCurrentGroup->Configuration();
    // Without this, the next dialog opened by the same test would write the old choice into the
    // first radio group again.
    ui.onOpen = nullptr;
  }
  SimMcu51* mcu = nullptr;
};

// The whole part through every link.
class Mcu51 : public Mcu51Part, public ::testing::WithParamInterface<SimLink> {
 protected:
  // GetParam() can be used here although the WithParamInterface base is constructed after
  // Mcu51Part: it is a static function, and gtest sets the parameter before it creates the
  // fixture.
  Mcu51() : Mcu51Part(GetParam()) {}
};

// Runs each TEST_P of the suite once per link. The last argument turns the link into the test
// name's suffix, which gtest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, Mcu51,
                         ::testing::Values(SimLink::kDirect, SimLink::kLptEpp, SimLink::kLptByte),
                         [](const auto& param) { return SimLinkName(param.param); });

// One chip goes through the steps in sequence, and each step relies on the state the one before
// left: Read and Verify need the programmed cells, Secure comes after them, and the final blank
// check passes because Erase has removed both the data and the lock bits.
TEST_P(Mcu51, ProgramsReadsErasesAndLocksTheWholePart) {
  const std::vector<uint8_t> data = Pattern(SimMcu51::kSize);
  gMainBuffer->Write(data.data(), 0, SimMcu51::kSize);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(mcu->Memory(), data);
  // The option flags are left as the selection set them, so this also pins what a Program does by
  // default: a blank check, the programming, and a verify at both supply levels.
  for (const char* step :
       {"Blank checking...", "Programming...", "Verifying at 4.5V", "Verifying at 5.5V"})
    EXPECT_TRUE(HasLine(shell.LogLines(kMsgInfo), step)) << step;

  // Overwrites the buffer, so that the comparison after Read can succeed only with bytes that came
  // from the chip.
  std::vector<uint8_t> zeros(SimMcu51::kSize, 0);
  gMainBuffer->Write(zeros.data(), 0, SimMcu51::kSize);
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, SimMcu51::kSize), data);
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();

  // Lock bits 1 and 2 from the configuration page.
  ChooseLockBits(2);
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Secure), 1) << shell.LogText();
  EXPECT_EQ(mcu->LockBits(), 3);
  EXPECT_TRUE(shell.Logged("Writing configured protection option complete."));

  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_EQ(mcu->Memory(), std::vector<uint8_t>(SimMcu51::kSize, 0xFF));
  EXPECT_EQ(mcu->LockBits(), 0);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

TEST_F(Mcu51Part, ProgramProtectsWithTheChosenLockBitsAndFailsWhenTheyDoNotTake) {
  Range(0, 0x3F);
  // With this flag Program sets the lock bits itself as its last part. It reports that with
  // "Memory Protected.", not with the line that the separate Secure command writes, and the two
  // expectations below tell the two paths apart.
  mem()->options->optionFlags |= MEMOPT_PROTECT;
  ChooseLockBits(3);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(mcu->LockBits(), 7);
  EXPECT_TRUE(shell.Logged("Memory Protected."));
  EXPECT_FALSE(shell.Logged("Writing configured protection option ..."));

  // A part whose lock bits do not take: the command fails and counts as failed.
  box().Remove();
  // The replacement chip is blank again, so its programming can succeed and the lock bits are what
  // fails. The fixture's mcu is not pointed at this chip; the checks that follow go by the log and
  // the counters.
  auto chip = std::make_unique<SimMcu51>(SimMcu51::Kind::kFlash);
  chip->FailLockBits(true);
  ASSERT_TRUE(box().Insert(std::move(chip)));
  // Bit 0 of flags is the Count statistic. The failure is measured as a difference from the value
  // just before the command, so the test does not depend on what the counter held earlier.
  gStatCounters.flags |= 1;
  gStatCounters.countThisOperation = 1;
  const int failures = gStatCounters.currentFailures;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("Security error !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Programming complete."));
  EXPECT_FALSE(shell.Logged("Memory Protected."));
  EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
}

// An Erase whose device does not start (aborted at the insertion or identification question,
// or inserted backwards) erases nothing and fails: no "Erase complete.", a counted failure.
TEST_F(Mcu51Part, AnEraseWhoseDeviceDoesNotStartErasesNothing) {
  // One way for the start of the device to go wrong: how the chip sits, which code is expected of
  // it, what the operator answers, and the line that must appear in the log or in a message box.
  struct Case {
    const char* what;
    SimPlacement placement;
    uint16_t deviceCode;  // the code the selection expects
    int answer;
    const char* line;
  };
  // The real code is kept because the loop writes the expected code straight into the selected
  // device's record; the last line of the test puts it back.
  const uint16_t code = gCurrentGroup->selectedDevice->deviceCode;
  // The first two cases end because the operator aborts. The third answers Ignore, and the command
  // must still fail: a reversed device is not something the operator can wave through. Flipping
  // one bit with code ^ 0x10 gives a code that differs from the chip's own whatever its value is.
  const Case cases[] = {
      {"a device with a bad contact", SimPlacement::BadContact({2}), code, kIdAbort,
       "Poor contact at pin 2 !"},
      {"another device", SimPlacement::Correct(), static_cast<uint16_t>(code ^ 0x10), kIdAbort,
       "Device ID unmatched, do you want to retry ?"},
      {"a device inserted backwards", SimPlacement::Reversed(), code, kIdIgnore,
       "Device inserted backwards or damaged already!"},
  };
  gStatCounters.flags |= 1;
  gStatCounters.countThisOperation = 1;
  const std::vector<uint8_t> data = Pattern(SimMcu51::kSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box().Remove();
    auto chip = std::make_unique<SimMcu51>(SimMcu51::Kind::kFlash);
    mcu = chip.get();
    // The chip is loaded directly with a pattern. Erased cells read FFh, so on a blank chip an
    // erase that did run would go unnoticed.
    mcu->Memory() = data;
    ASSERT_TRUE(box().Insert(std::move(chip), c.placement));
    gCurrentGroup->selectedDevice->deviceCode = c.deviceCode;
    // The flags are assigned, not added to, so that just the insertion test and the identification
    // are on and the question that comes up is the one the case is about.
    mem()->options->optionFlags = MEMOPT_INSERTION_TEST | MEMOPT_DEVICE_ID_CHECK;
    const int failures = gStatCounters.currentFailures;
    shell.Clear();
    shell.boxAnswers = {c.answer};
    EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0) << shell.LogText();
    // Some of these texts are log lines and others are questions in a box, so either place counts.
    EXPECT_TRUE(shell.Logged(c.line) || HasLine(shell.Boxes(), c.line)) << shell.LogText();
    EXPECT_FALSE(shell.Logged("Erase complete."));
    EXPECT_EQ(mcu->Memory(), data) << "nothing was erased";
    EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
  }
  gCurrentGroup->selectedDevice->deviceCode = code;
}

// ---- 16F84 -----------------------------------------------------------------------------------

class Pic16 : public VariantTest {
 protected:
  void SetUp() override {
    auto chip = std::make_unique<SimPic16>();
    pic = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select("16F84");
  }
  // Program words and the configuration word as the buffer holds them.
  std::vector<uint8_t> Image(uint16_t config) {
    // The image has 401h words of two bytes, low byte first: 400h program words and then the
    // configuration word as cell 400h, which puts it at bytes 800h and 801h. Masking the odd bytes
    // with 3Fh limits every word to the 14 bits a cell has; otherwise a read back could not equal
    // the image.
    std::vector<uint8_t> image = Pattern(2 * 0x401, 7);
    for (size_t i = 1; i < image.size(); i += 2)
      image[i] &= 0x3F;
    // Written after the masking loop, so the configuration word goes in exactly as given: 3FF5h
    // becomes F5h at 800h and 3Fh at 801h.
    image[0x800] = static_cast<uint8_t>(config);
    image[0x801] = static_cast<uint8_t>(config >> 8);
    return image;
  }
  // Lays the chip's contents out in the same order as Image(), program words first and the
  // configuration word last, low byte first, so that a whole chip and a whole image compare with
  // one equality.
  std::vector<uint8_t> Chip() {
    std::vector<uint8_t> bytes;
    for (uint16_t word : pic->Program()) {
      bytes.push_back(static_cast<uint8_t>(word));
      bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    bytes.push_back(static_cast<uint8_t>(pic->Config()));
    bytes.push_back(static_cast<uint8_t>(pic->Config() >> 8));
    return bytes;
  }
  SimPic16* pic = nullptr;
};

TEST_F(Pic16, ProgramsTheCodeAndTheConfigurationWordAndVerifiesAtVddMinAndMax) {
  const std::vector<uint8_t> image = Image(0x3FF5);
  gMainBuffer->Write(image.data(), 0, static_cast<int>(image.size()));
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(Chip(), image);
  EXPECT_EQ(pic->Config(), 0x3FF5);
  // The levels are in hundredths of a volt, so 450 and 550 are the 4.5 V and 5.5 V verifies named
  // in the log. Comparing whole sets also makes a read at any further level a failure.
  EXPECT_EQ(pic->ReadLevels(), (std::set<int>{450, 500, 550}));
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  EXPECT_TRUE(HasLine(info, "Verifying at 4.5V") && HasLine(info, "Verifying at 5.5V"));

  std::vector<uint8_t> zeros(image.size(), 0);
  gMainBuffer->Write(zeros.data(), 0, static_cast<int>(image.size()));
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, static_cast<int>(image.size())), image);
}

TEST_F(Pic16, AMarginalCellFailsTheVerifyAtVddMin) {
  const std::vector<uint8_t> image = Image(0x3FFF);
  // The words go straight into the simulated cells, without a Program command, so that the verify
  // is the one thing under test. Each word is put together from its low and high byte, the reverse
  // of Chip().
  pic->Program().assign(0x400, 0);
  for (size_t i = 0; i < 0x400; ++i)
    pic->Program()[i] = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
  gMainBuffer->Write(image.data(), 0, static_cast<int>(image.size()));
  // The cell reads correctly from 4.75 V up. The verify at 4.5 V therefore fails and ends the
  // command before 5.5 V is tried, while a single verify at 5 V passes. The device address counts
  // words and the buffer address counts bytes, so cell 10h is reported as buffer address 20h.
  pic->MarginalCell(0x10, 4.75);
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
  EXPECT_TRUE(shell.Logged("Verifying at 4.5V"));
  EXPECT_FALSE(shell.Logged("Verifying at 5.5V"));
  EXPECT_TRUE(shell.Logged("Stop at device address : (hex)10, (dec)16 ")) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Stop at buffer address : (hex)20, (dec)32 "));

  // "2.Once VCC": one verify at the nominal level, where the cell holds.
  mem()->options->radioValues[kRadioVerifyLevels] = 1;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Verifying at 5V"));
}

TEST_F(Pic16, SecuresAsTheConfigurationPageSaysAndErasesEverything) {
  const std::vector<uint8_t> image = Image(0x3FFD);
  gMainBuffer->Write(image.data(), 0, static_cast<int>(image.size()));
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(pic->Config(), 0x3FFD);

  // "4.Protection Off" protects nothing; "1.All Memory" clears the protection bits.
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Secure), 1) << shell.LogText();
  EXPECT_FALSE(pic->CodeProtected());
  gOptionPages[0]->radioValues[1] = 0;
  ASSERT_EQ(Command(&TProgramableDevGroup::Secure), 1) << shell.LogText();
  EXPECT_TRUE(pic->CodeProtected());
  // Protecting all memory clears bits 4 to 13 and keeps the low four: 3FFDh becomes 000Dh. The low
  // digit Dh is what Program wrote earlier, so this also shows that Secure leaves the other
  // configuration bits alone.
  EXPECT_EQ(pic->Config(), 0x000D);

  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_FALSE(pic->CodeProtected());
  // The erase has to bring back the configuration word as well as the 400h program words; a
  // leftover protection bit would show here even if the code area were blank.
  EXPECT_EQ(pic->Config(), SimPic16::kBlank);
  EXPECT_EQ(pic->Program(), std::vector<uint16_t>(0x400, SimPic16::kBlank));
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

TEST_F(Pic16, TheEditorRunsTheScriptsHookWhetherOrNotTheBufferChanged) {
  // The sample's script defines no _FUN_PostEditBuf: nothing runs and nothing fails.
  ui.answers = {0};
  gCurrentGroup->EditBuffer();
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"EditBuffer"}));
  EXPECT_EQ(dynamic_cast<TPICGroup*>(gCurrentGroup)->pageLayouts[0], &PIC_CONFIG_PAGE_LAYOUT);

  // A hook that counts its runs in buffer byte 10h: it runs once per editor session, after
  // the status pane took the checksum of what the editor left.
  SelectVariant(Edited(SampleSource(1015), {{"  ; Bulk erase with the address",
                                             "  function _FUN_PostEditBuf {\n"
                                             "    BUF_READ_IMM  0x10, word, 1\n"
                                             "    INC           word\n"
                                             "    BUF_WRITE_IMM 0x10, word, 1\n"
                                             "  }\n\n"
                                             "  ; Bulk erase with the address"}}),
                "16F84");
  // A refused selection leaves gCurrentGroup null, so this stops the test before it uses the
  // group. The edit above works as an insertion: the replacement text ends with the very line it
  // replaces.
  ASSERT_NE(dynamic_cast<TPICGroup*>(gCurrentGroup), nullptr);
  gMainBuffer->SetByte(0x10, 0x40);
  struct Session {
    bool edits;
    uint8_t counter;
  };
  // The order of the two sessions matters. The first changes byte 20h from its blank FFh to 12h
  // and moves the counter from 40h to 41h; the second changes nothing, and the hook alone takes
  // the counter to 42h.
  for (const Session& s : {Session{true, 0x41}, Session{false, 0x42}}) {
    SCOPED_TRACE(s.edits);
    ui.onOpen = [&s](const std::string&) {
      if (s.edits) gMainBuffer->SetByte(0x20, 0x12);
    };
    ui.answers = {s.edits ? 1 : 0};
    // Brings the pane up to date before each session. The hook of the session before raised byte
    // 10h after the pane had taken its checksum, so without this the shown value would start one
    // behind the buffer.
    SetChecksumField(gMainBuffer->SumSelection());
    const uint32_t shownBefore = gDevView.checksum;
    const uint32_t sumBefore = gMainBuffer->SumSelection();
    gCurrentGroup->EditBuffer();
    EXPECT_EQ(gMainBuffer->GetByte(0x10), s.counter) << "one run of the hook per session";
    // The pane shows the editor's change and not the hook's, which came after it.
    const uint32_t edited = gMainBuffer->SumSelection() - 1;
    EXPECT_EQ(gDevView.checksum, s.edits ? edited : shownBefore);
    // With an edit the sum changes by 12h - FFh + 1 = -236, without one by +1. The sums are
    // unsigned 32-bit values, so the negative step wraps and still compares correctly.
    EXPECT_EQ(gMainBuffer->SumSelection(), sumBefore + (s.edits ? 0x12 - 0xFF : 0) + 1);
  }
  // The hook holds a reference to the loop's session, which is gone once the loop ends, so it must
  // not stay installed.
  ui.onOpen = nullptr;
}

// A configuration hook that writes the configuration word into the buffer (cell 400h): after
// the sheet the status pane shows the rewritten buffer's checksum, repainted at once.
TEST_F(Pic16, AConfigurationThatRewritesTheBufferShowsItsChecksum) {
  SelectVariant(Edited(SampleSource(1015), {{"  function _FUN_PostConfig {\n",
                                             "  function _FUN_PostConfig {\n"
                                             "    FILL_BYTES    word, 0, 4\n"
                                             "    ARITH_IMM     0, word, 0x3FF5\n"
                                             "    BUF_WRITE_IMM 0x400, word, 2\n"}}),
                "16F84");
  ASSERT_NE(dynamic_cast<TPICGroup*>(gCurrentGroup), nullptr);
  // Taken after the variant is selected, when the pane shows the sum of the still blank buffer;
  // the expected value further down is built on it.
  const uint32_t before = gDevView.checksum;
  shell.Clear();
  ui.answers = {1};
  gCurrentGroup->Configuration();
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"RunOptionPagesDialog"}));
  EXPECT_EQ(gMainBuffer->GetByte(0x800), 0xF5);
  EXPECT_EQ(gMainBuffer->GetByte(0x801), 0x3F);
  // Cell 400h lies at bytes 800h and 801h, which both held FFh. Replacing them with F5h and 3Fh
  // changes the sum by 245 + 63 - 510 = -202.
  EXPECT_EQ(gDevView.checksum, before - 0xFF - 0xFF + 0xF5 + 0x3F);
  // back() on an empty list would be undefined, hence the ASSERT. Looking at the last event, and
  // not for any repaint at all, shows that the repaint came at the end of the configuration.
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(shell.events.back().kind, ShellEvent::kDevView) << "repainted after the change";
}

// ---- Serial configuration PROM ----------------------------------------------------------------

class SerialProm : public VariantTest {
 protected:
  void SetUp() override {
    // The box takes ownership of the chip, and prom merely points at it. xilinx is the current
    // group seen as its own class, used to reach retryValue; after another selection it would have
    // to be fetched again.
    auto chip = std::make_unique<SimSerialProm>();
    prom = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select("17S32");
    xilinx = dynamic_cast<TXilinxMemGroup*>(gCurrentGroup);
    ASSERT_NE(xilinx, nullptr);
  }
  // The cells in the buffer's plane layout: low bytes from 0, high bytes from 10000h.
  void Fill(const std::vector<uint16_t>& cells) {
    // A 16-bit cell is split over two planes: cell 5 with the value 1234h puts 34h at buffer
    // address 5 and 12h at 10005h. Addresses between the end of the low plane and 10000h are not
    // touched.
    for (size_t a = 0; a < cells.size(); ++a) {
      gMainBuffer->SetByte(static_cast<int>(a), static_cast<uint8_t>(cells[a]));
      gMainBuffer->SetByte(static_cast<int>(a + 0x10000), static_cast<uint8_t>(cells[a] >> 8));
    }
  }
  std::vector<uint16_t> Cells(uint16_t seed) {
    std::vector<uint16_t> cells(SimSerialProm::kCells);
    // The multiplier is odd, so before the last cell is masked no two cells get the same 16-bit
    // value, and a cell written to a wrong address shows up. With seed 5, cell 0 holds 0005h and
    // cell 1 holds 9E3Ch.
    for (size_t a = 0; a < cells.size(); ++a)
      cells[a] = static_cast<uint16_t>(a * 0x9E37 + seed);
    cells.back() &= 0x00FF;  // the trailer's unit keeps the low byte only
    return cells;
  }
  SimSerialProm* prom = nullptr;
  TXilinxMemGroup* xilinx = nullptr;
};

TEST_F(SerialProm, ProgramsAndReadsThroughTheAddressTableInPlanes) {
  // The high plane starts at 10000h and needs one byte for each of the 800h cells, which makes the
  // size 10800h although much of the space below is unused.
  EXPECT_EQ(gMainBuffer->Size(), 0x10800);
  const std::vector<uint16_t> cells = Cells(5);
  Fill(cells);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(prom->Cells(), cells);

  Fill(std::vector<uint16_t>(SimSerialProm::kCells, 0));
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  // Samples the first cell, one further on, and the two at the end. 7FFh is the trailer with its
  // own unit and mask, and 7FEh is the last cell before it.
  for (uint32_t a : {0u, 0x10u, 0x7FEu, 0x7FFu}) {
    EXPECT_EQ(gMainBuffer->GetByte(static_cast<int>(a)), static_cast<uint8_t>(cells[a])) << a;
    EXPECT_EQ(gMainBuffer->GetByte(static_cast<int>(a + 0x10000)),
              static_cast<uint8_t>(cells[a] >> 8))
        << a;
  }
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  // The trailer's high byte is outside its unit's mask: a different high byte still verifies.
  gMainBuffer->SetByte(0x7FF + 0x10000, 0x5A);
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
}

TEST_F(SerialProm, ProgramTriesAgainUpToTheScriptsRetries) {
  const std::vector<uint16_t> cells = Cells(9);
  Fill(cells);
  // Cell 5 takes its data on the second attempt. The first verify fails, attempt 2 is announced
  // and succeeds, and no third is started although the script allows three. The number in the
  // messages is that of the attempt, and the first one carries none.
  prom->SlowCell(5, 2);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(prom->Cells(), cells);
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  for (const char* title :
       {"Programming...", "Verifying...", "Vfy Fail, Retry Program 2 (MAX=3)", "Verifying... 2 "})
    EXPECT_TRUE(HasLine(info, title)) << title;
  EXPECT_FALSE(HasLine(info, "Vfy Fail, Retry Program 3 (MAX=3)"));
  EXPECT_FALSE(shell.Logged("Program Error !"));
}

TEST_F(SerialProm, ACellThatNeverTakesFailsAfterTheLastAttempt) {
  *xilinx->retryValue = 2;
  Fill(Cells(3));
  // Nine attempts would be needed and two are allowed, so the command gives up after attempt 2.
  // The maximum shown in the message follows the value set in retryValue above.
  prom->SlowCell(7, 9);
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("Vfy Fail, Retry Program 2 (MAX=2)"));
  EXPECT_EQ(LastLine(shell.LogLines(kMsgError)), "Program Error !");
  EXPECT_FALSE(shell.Logged("Programming complete."));
}

TEST_F(SerialProm, NoRetriesStillMeansOneAttempt) {
  *xilinx->retryValue = 0;
  const std::vector<uint16_t> cells = Cells(4);
  Fill(cells);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(prom->Cells(), cells);
  EXPECT_TRUE(shell.Logged("Programming complete."));
}

TEST_F(SerialProm, AFailingCellStopsAtItsOwnAddressInBothLines) {
  std::vector<uint16_t> cells(SimSerialProm::kCells, 0xFFFF);
  prom->Cells()[5] = 0x1234;
  Fill(cells);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("Device is not blank !"));
  // Both lines show 5 because a cell's low byte sits in the buffer at the cell's own address. This
  // differs from the 16F84, whose words take two neighbouring bytes and whose buffer address is
  // twice the device address.
  EXPECT_TRUE(shell.Logged("Stop at device address : (hex)5, (dec)5 "));
  EXPECT_TRUE(shell.Logged("Stop at buffer address : (hex)5, (dec)5 ")) << shell.LogText();
}

TEST_F(SerialProm, AnAddressTableWithoutATotalStillMovesTheBar) {
  SelectVariant(Edited(SampleSource(1017),
                       {{"xaddress SPROM17_CELLS {", "xaddress SPROM17_CELLS {\n  total 0"}}),
                "17S32");
  ASSERT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

// The walk compares and masks the first 32 bits of a cell: wider cells, which a database from
// elsewhere may describe though the assembler refuses them, are refused when the device is
// selected.
using SerialPromVariant = VariantTest;

TEST_F(SerialPromVariant, CellsWiderThanFourBytesAreRefused) {
  // The width's place in the assembled script: the one byte in which widths 25 and 26 differ.
  const std::string script = dataDir.File("GAE____.rez");
  // Each call assembles over the same script file, so its contents are read back at once. The call
  // made last also determines the database that the selection further down uses.
  const auto assembled = [&](const char* width) {
    AssembleVariant(Edited(SampleSource(1017), {{"width   16", std::string("width   ") + width}}));
    return ReadFileText(script);
  };
  const std::string narrow = assembled("26");
  std::string wide = assembled("25");
  // Equal lengths are what makes the byte-by-byte comparison valid: the loop indexes both strings
  // with one counter.
  ASSERT_EQ(narrow.size(), wide.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] != narrow[i]) differ.push_back(i);
  }
  // Exactly one difference proves that the byte found belongs to the width; with more, the patch
  // could damage something else and the refusal would prove nothing.
  ASSERT_EQ(differ.size(), 1u);
  // 40 bits need five bytes, one more than the limit of four.
  wide[differ[0]] = 40;
  WriteFileText(script, wide);

  TSelectedDevice device;
  ASSERT_TRUE(FindSampleDevice("Generic", "17S32", &device, dataDir.File("variants.rez")));
  // CreateDevGroup reports a refusal through a message box and leaves gCurrentGroup null, and the
  // test checks both.
  CreateDevGroup(device);
  EXPECT_EQ(gCurrentGroup, nullptr);
  ASSERT_FALSE(shell.Boxes().empty());
  EXPECT_EQ(shell.Boxes().back(), "The cells of 17S32 are wider than 4 bytes !");
}

// Device records that only a damaged database holds.
using DamagedRecord = VariantTest;

// A database whose address table names a cell past the device's last one (the assembler never
// writes one: the byte is set in the assembled script) is refused at selection.
TEST_F(DamagedRecord, AnAddressTablePastTheLastCellIsRefused) {
  const std::string script = dataDir.File("GAE____.rez");
  const auto assembled = [&](const char* address) {
    AssembleVariant(Edited(SampleSource(1017), {{"unit 2, 0x00FF : 0x7FF",
                                                 std::string("unit 2, 0x00FF : ") + address}}));
    return ReadFileText(script);
  };
  // 7FDh and 7FFh differ in their low byte alone, so the single difference marks where the address
  // starts. It is stored low byte first, which puts the high byte right behind.
  const std::string before = assembled("0x7FD");
  std::string past = assembled("0x7FF");
  ASSERT_EQ(before.size(), past.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < past.size(); ++i) {
    if (past[i] != before[i]) differ.push_back(i);
  }
  ASSERT_EQ(differ.size(), 1u);
  // Checks that the neighbour really is the address's high byte before it is changed. Turning 07h
  // into 08h makes the address 8FFh, while the last cell is 7FFh.
  ASSERT_EQ(static_cast<uint8_t>(past[differ[0] + 1]), 0x07) << "the address's high byte";
  past[differ[0] + 1] = 0x08;  // 8FFh
  WriteFileText(script, past);

  TSelectedDevice device;
  ASSERT_TRUE(FindSampleDevice("Generic", "17S32", &device, dataDir.File("variants.rez")));
  CreateDevGroup(device);
  EXPECT_EQ(gCurrentGroup, nullptr);
  ASSERT_FALSE(shell.Boxes().empty());
  EXPECT_EQ(shell.Boxes().back(),
            "The address table of 17S32 names cell 8FFh, past the device's last cell !");
}

// A database whose logic device names more fuses than a map can hold (the assembler never writes
// one: the byte is set in the assembled script) is refused at selection.
TEST_F(DamagedRecord, ALogicDeviceWithMoreFusesThanAMapHoldsIsRefused) {
  const std::string script = dataDir.File("GB_____.rez");
  const auto assembled = [&](const char* fuses) {
    AssembleVariant(
        Edited(SampleSource(1019), {{"fuses    2194", std::string("fuses    ") + fuses}}));
    return ReadFileText(script);
  };
  // 2194 is 892h and 2195 is 893h, so the two scripts differ in the lowest byte of the count. The
  // count takes four bytes, low byte first, and its highest lies three further on. Setting that to
  // 4 adds 4000000h: 67108864 + 2194 = 67111058, the number in the message.
  const std::string before = assembled("2195");
  std::string wide = assembled("2194");
  ASSERT_EQ(before.size(), wide.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] != before[i]) differ.push_back(i);
  }
  ASSERT_EQ(differ.size(), 1u);
  ASSERT_EQ(static_cast<uint8_t>(wide[differ[0] + 3]), 0) << "the count's high byte";
  wide[differ[0] + 3] = 0x04;  // 4000892h fuses
  WriteFileText(script, wide);

  TSelectedDevice device;
  ASSERT_TRUE(FindSampleDevice("Generic", "GAL16V8", &device, dataDir.File("variants.rez")));
  CreateDevGroup(device);
  EXPECT_EQ(gCurrentGroup, nullptr);
  ASSERT_FALSE(shell.Boxes().empty());
  EXPECT_EQ(shell.Boxes().back(), "The fuse count of GAL16V8 (67111058) is not supported !");
}

// Device records the assembler never writes (the record is changed after the source is read):
// a logic device that names no fuse code, a memory or flash device whose cells are 0 bits wide
// or wider than the kernel's buffers. Each is refused at selection with its box; cells of 1 and
// of 256 bits, the widths at either end, are taken.
TEST_F(DamagedRecord, RecordsTheAssemblerNeverWritesAreRefused) {
  // One damaged or extreme record: the group whose sample source is used, the device, a change
  // made to its parsed record, and the box expected. A null box means that the record must be
  // accepted.
  struct Case {
    int code;
    const char* device;
    void (*damage)(tools::Device&);
    const char* box;
  };
  const Case cases[] = {
      {1019, "GAL16V8", [](tools::Device& d) { d.fuseCodes.clear(); },
       "GAL16V8 has no fuse code !"},
      {1000, "27C256", [](tools::Device& d) { d.widthBits = 0; },
       "The cell width of 27C256 (0 bits) is not supported !"},
      {1000, "27C256", [](tools::Device& d) { d.widthBits = 257; },
       "The cell width of 27C256 (257 bits) is not supported !"},
      {1030, "29F040", [](tools::Device& d) { d.widthBits = 0; },
       "The cell width of 29F040 (0 bits) is not supported !"},
      {1030, "29F040", [](tools::Device& d) { d.widthBits = 257; },
       "The cell width of 29F040 (257 bits) is not supported !"},
      {1000, "27C256", [](tools::Device& d) { d.widthBits = 1; }, nullptr},
      {1000, "27C256", [](tools::Device& d) { d.widthBits = 256; }, nullptr},
      {1030, "29F040", [](tools::Device& d) { d.widthBits = 1; }, nullptr},
      {1030, "29F040", [](tools::Device& d) { d.widthBits = 256; }, nullptr},
  };
  tools::RegisterToolTypes();
  ASSERT_TRUE(ConnectBox());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box != nullptr ? c.box : "taken");
    tools::GroupScript script;
    tools::Diagnostics diagnostics;
    ASSERT_TRUE(tools::ParseGroupSource("variant.zxs", SampleSource(c.code), script, diagnostics))
        << diagnostics.Text();
    // The change is made between parsing and building. The source itself is valid and passes the
    // parser, and the damaged value then goes into the binary script, where the selection has to
    // notice it.
    c.damage(script.devices.at(0));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tools::BuildGroupScript(script, bytes, diagnostics)) << diagnostics.Text();
    // The script is written under the group's own name in the test's data directory, so the next
    // CreateDevGroup loads the changed record.
    WriteFileBytes(dataDir.path() + script.stem + ".rez", bytes);
    shell.Clear();
    CreateDevGroup(VariantDevice(static_cast<uint16_t>(c.code), c.device));
    if (c.box == nullptr) {
      EXPECT_NE(gCurrentGroup, nullptr);
      // An accepted record must also raise no box; a group that was created with a complaint would
      // fail here.
      EXPECT_EQ(shell.Boxes(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(gCurrentGroup, nullptr);
    // The whole list is compared, so the refusal must be reported once, with no second message
    // after it.
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{c.box});
  }
}

// A memory group's script whose device is a logic record (the assembler takes it: the record's
// kind is the database's word) is refused at selection, never read as a memory record.
TEST_F(DamagedRecord, AMemoryGroupRefusesALogicDeviceRecord) {
  const std::string logic = SampleSource(1019);
  // Cuts the fuse code block out of the logic sample, from its header up to and including the
  // first closing brace and line end, which is what the + 2 takes in. The memory group's source
  // needs the block because the logic record put into it refers to that fuse code by name.
  const size_t from = logic.find("fusecode GAL16V8 {");
  ASSERT_NE(from, std::string::npos);
  const std::string fusecode = logic.substr(from, logic.find("}\n", from) + 2 - from);
  const std::string source =
      Edited(SampleSource(1000), {{"device \"27C256\" {\n  record memory\n"
                                   "  family EPROM27\n"
                                   "  pins   DIP28_EPROM\n"
                                   "  blank  0xFF\n"
                                   "  size   0x8000         ; cells\n"
                                   "  width  8              ; bits per cell",
                                   fusecode + "\ndevice \"27C256\" {\n  record logic\n"
                                              "  family EPROM27\n"
                                              "  pins   DIP28_EPROM\n"
                                              "  blank  0xFF\n"
                                              "  fuses  2194\n"
                                              "  fusecode GAL16V8"}});
  const std::string database = AssembleVariant(source);
  ASSERT_FALSE(database.empty());
  TrySelect("27C256", "Generic", database);
  EXPECT_EQ(gCurrentGroup, nullptr);
  ASSERT_FALSE(shell.Boxes().empty());
  EXPECT_EQ(shell.Boxes().back(), "The device record of 27C256 is not a memory device record !");
}

// ---- 87C51 with its encryption array -------------------------------------------------------

class EncryptedMcu : public VariantTest {
 protected:
  void SetUp() override {
    // Prepares a blank chip of the kind with an encryption array and puts a key pattern into the
    // group's second buffer. The chip's own array is still unprogrammed at this point. A fatal
    // failure here keeps the test body from running, so the tests can use group and its buffer
    // without checking them.
    auto chip = std::make_unique<SimMcu51>(SimMcu51::Kind::kEpromWithEncryption);
    mcu = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select("87C51");
    group = dynamic_cast<TEncAryDevGroup*>(gCurrentGroup);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->EncBuffer(), nullptr);
    key = Pattern(SimMcu51::kKeyBytes, 77);
    group->EncBuffer()->Write(key.data(), 0, static_cast<int>(key.size()));
  }
  void Range(int start, int end) {
    mem()->Number(kOptStartAddress) = start;
    mem()->Number(kOptEndAddress) = end;
  }
  SimMcu51* mcu = nullptr;
  TEncAryDevGroup* group = nullptr;
  std::vector<uint8_t> key;
};

TEST_F(EncryptedMcu, ProgramsTheArrayAfterTheCodeAndDecodesWhatItReads) {
  const std::vector<uint8_t> code = Pattern(SimMcu51::kSize, 3);
  gMainBuffer->Write(code.data(), 0, SimMcu51::kSize);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(mcu->Memory(), code);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), mcu->Key().begin()));
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  // Gives a line's position in the log; comparing two such iterators compares the order of the
  // lines. Order matters because once the array is programmed the part no longer returns plain
  // code, and an ordinary verify would fail.
  const auto at = [&](const char* line) { return std::find(info.begin(), info.end(), line); };
  EXPECT_LT(at("Verifying at 5.25V"), at("Encryption Array Programming..."))
      << "the array is programmed after the code is verified";

  // The part now reads its code encoded; Decrypt While Read gives the code back.
  Range(0, 0xFF);
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  // The part returns the inverted exclusive-or of code and key. Applying the same operation again
  // restores the code: 3Ch with key 5Ah reads as 99h, and 99h with 5Ah gives 3Ch.
  EXPECT_EQ(BufferBytes(0, 4)[1], static_cast<uint8_t>(~(code[1] ^ key[1])));
  mem()->options->optionFlags |= MEMOPT_DECRYPT_WHILE_READ;
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  const std::vector<uint8_t> first(code.begin(), code.begin() + 0x100);
  EXPECT_EQ(BufferBytes(0, 0x100), first);
}

TEST_F(EncryptedMcu, VerifiesBlankChecksAndLocksFromItsConfigurationPage) {
  Range(0, 0x3F);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
  const std::vector<uint8_t> code = Pattern(0x40, 12);
  // Loads the chip directly and leaves its array blank. With key bytes of FFh the encoding changes
  // nothing, since ~(c ^ FFh) is c, so both the blank check above and the verify below work on
  // plain data although the group's buffer holds a key.
  mcu->Load(0, code);
  gMainBuffer->Write(code.data(), 0, 0x40);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  EXPECT_EQ(gCurrentGroup->pageLayouts[0], &ENCARY_CONFIG_PAGE_LAYOUT);
  gOptionPages[0]->radioValues[0] = 1;  // "2.Lock Bit 1"
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Secure), 1) << shell.LogText();
  EXPECT_EQ(mcu->LockBits(), 1);
  // Lock bit 1 stops further programming.
  gMainBuffer->SetByte(0, 0x00);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("Program Error !"));
}

TEST_F(EncryptedMcu, AReadThatFailsIsNotDecoded) {
  // With a key of zeros a blank cell reads as ~(FFh ^ 00h) = 00h, the same value the buffer is
  // filled with. Decoding after the failed read would turn zeros into inverted key bytes, which
  // the comparison at the end would show.
  mcu->Key().fill(0x00);
  std::vector<uint8_t> zeros(0x100, 0);
  gMainBuffer->Write(zeros.data(), 0, 0x100);
  mem()->options->optionFlags |= MEMOPT_DECRYPT_WHILE_READ;
  Range(0, 0xFF);
  shell.cancelAtPoll = 1;
  EXPECT_EQ(Command(&TProgramableDevGroup::Read), 0);
  EXPECT_TRUE(shell.Logged("User break !"));
  // The cells past the break were never read and stay as they were.
  EXPECT_EQ(BufferBytes(0xF0, 0x10), std::vector<uint8_t>(0x10, 0));
}

TEST_F(EncryptedMcu, CancelStopsTheArrayBetweenCells) {
  // With this as the sole flag, Program works on the array alone, so the cancel falls among its
  // cells.
  mem()->options->optionFlags = MEMOPT_PROG_ENCRYPT_TABLE;
  shell.cancelAtPoll = 3;
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("User break !"));
  // Key bytes 0 to 2 are in the chip and byte 3 is still blank, which agrees with the stop address
  // 3: the break takes effect before a cell is written, not in the middle of one.
  EXPECT_TRUE(std::equal(key.begin(), key.begin() + 3, mcu->Key().begin()));
  EXPECT_EQ(mcu->Key()[3], 0xFF);
  EXPECT_TRUE(shell.Logged("Stop at device address : (hex)3, (dec)3 ")) << shell.LogText();
}

TEST_F(EncryptedMcu, AProjectCarriesTheArrayAfterTheMainBuffer) {
  const std::vector<uint8_t> code = Pattern(SimMcu51::kSize, 8);
  gMainBuffer->Write(code.data(), 0, SimMcu51::kSize);
  std::stringstream project;
  ASSERT_EQ(gCurrentGroup->SaveBufferToProject(project), 1);
  const std::string text = project.str();
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  // The project holds the two buffers back to back with nothing in between, so the array starts at
  // offset kSize. Loading depends on the same order.
  ASSERT_EQ(bytes.size(), SimMcu51::kSize + SimMcu51::kKeyBytes);
  EXPECT_TRUE(std::equal(code.begin(), code.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(key.begin(), key.end(), bytes.begin() + SimMcu51::kSize));

  // Both buffers are blanked between saving and loading, so that what is compared afterwards must
  // have come from the project. The one blank vector serves for both, as the array is the shorter.
  std::vector<uint8_t> blank(SimMcu51::kSize, 0xFF);
  gMainBuffer->Write(blank.data(), 0, SimMcu51::kSize);
  group->EncBuffer()->Write(blank.data(), 0, SimMcu51::kKeyBytes);
  project.seekg(0);
  ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(project), 1);
  EXPECT_EQ(BufferBytes(0, SimMcu51::kSize), code);
  std::vector<uint8_t> restored(SimMcu51::kKeyBytes);
  group->EncBuffer()->Read(restored.data(), 0, SimMcu51::kKeyBytes);
  EXPECT_EQ(restored, key);

  ui.answers = {0};
  gCurrentGroup->EditAuxBuffer();
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"EditBuffer"}));

  // A disk that fills up in the main part or in the array fails the save.
  for (const size_t room : {size_t{SimMcu51::kSize / 2}, size_t{SimMcu51::kSize},
                            size_t{SimMcu51::kSize + SimMcu51::kKeyBytes - 1}}) {
    SCOPED_TRACE(room);
    // The stream buffer takes room bytes and then fails. A room of exactly kSize lets the main
    // part through and refuses the first byte of the array; the last case is short by a single
    // byte. The stream is declared after its buffer and so is destroyed before it.
    FailingAfter disk(room);
    std::ostream full(&disk);
    EXPECT_EQ(gCurrentGroup->SaveBufferToProject(full), 0);
  }
}

// ---- The other codes of the families, on variants of the 89C51's source -----------------------

class McuVariant : public VariantTest {
 protected:
  void SetUp() override {
    // Inserts a chip but selects nothing: each test picks its own group code through SelectCode().
    auto chip = std::make_unique<SimMcu51>(SimMcu51::Kind::kFlash);
    mcu = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
  }
  // The 89C51's source for another group code, with further edits.
  void SelectCode(int code, std::vector<std::pair<std::string, std::string>> edits = {}) {
    // The edits are taken by value so that the change of the group code can be put in front of the
    // caller's own. The part stays the 89C51 with its pins and routines; what varies is the group
    // class that runs it.
    edits.insert(edits.begin(), {"group 1013", "group " + std::to_string(code)});
    SelectVariant(Edited(SampleSource(1013), edits), "89C51");
    mem()->Number(kOptEndAddress) = 0x1F;
  }
  SimMcu51* mcu = nullptr;
};

TEST_F(McuVariant, TheCypressLoopReportsABlankCheckFailureWithoutDataButAlwaysWithItsAddress) {
  SelectCode(1011);
  ASSERT_NE(dynamic_cast<TCypressEPROMGroup*>(gCurrentGroup), nullptr);
  // Cell 12h lies inside the range 0 to 1Fh that SelectCode() sets. The stop line has to appear
  // although the option to omit it is on, and it gives the address in hexadecimal and in decimal:
  // 12h is 18.
  mcu->Memory()[0x12] = 0x00;
  mem()->options->optionFlags |= MEMOPT_OMIT_ERR_ADDR | MEMOPT_DEC_ERR_ADDR;
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_EQ(shell.LogLines(kMsgError), (std::vector<std::string>{"Device is not blank !"}));
  EXPECT_FALSE(shell.Logged("Blank state    : FF"));
  EXPECT_TRUE(shell.Logged("Stop at device address : (hex)12, (dec)18 ")) << shell.LogText();
}

TEST_F(McuVariant, TheXiPromVerifiesAtAThirdLevel) {
  // Two edits belong together here: the first declares a third verify voltage to the script, and
  // the second gives it its setting of 5.00 V.
  SelectCode(1010, {{"_VAR_VerifyVCC1 \"Verify VCC max\"",
                     "_VAR_VerifyVCC1 \"Verify VCC max\", _VAR_VerifyVCC2 \"Verify VCC mid\""},
                    {"  setting _VAR_VerifyVCC1  = 5.50V  channel VCC",
                     "  setting _VAR_VerifyVCC1  = 5.50V  channel VCC\n"
                     "  setting _VAR_VerifyVCC2  = 5.00V  channel VCC"}});
  ASSERT_NE(dynamic_cast<TXiPROMGroup*>(gCurrentGroup), nullptr);
  EXPECT_EQ(gCurrentGroup->pageLayouts[0], &XIPROM_CONFIG_PAGE_LAYOUT);
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  for (const char* level : {"Verifying at 4.5V", "Verifying at 5.5V", "Verifying at 5V"})
    EXPECT_TRUE(HasLine(info, level)) << level;
}

TEST_F(McuVariant, TheMicrocontrollerGroupFailsAProtectionThatDoesNotTake) {
  SelectCode(1012);
  // Compares the exact class. A dynamic_cast would also accept a class derived from TMPUGroup.
  ASSERT_EQ(typeid(*gCurrentGroup), typeid(TMPUGroup));
  mem()->options->optionFlags |= MEMOPT_PROTECT | MEMOPT_OMIT_MEMPROT_MSG;
  gOptionPages[0]->radioValues[0] = 1;
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(mcu->LockBits(), 1);
  EXPECT_FALSE(shell.Logged("Memory Protected.")) << "omitted by the option";

  // The same chip is used again, so its lock bits and cells are reset first. That leaves the
  // protection that does not take as the reason for the failure.
  mcu->FailLockBits(true);
  mcu->SetLockBits(0);
  mcu->Memory().assign(SimMcu51::kSize, 0xFF);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_FALSE(shell.Logged("Programming complete."));
}

TEST_F(McuVariant, TheMotorolaPassProgramsAndVerifiesOnlyWhenProgramming) {
  SelectCode(1014, {{"function _FUN_PROGRAM, _FUN_ERASE",
                     "function _FUN_PreConfig, _FUN_PostConfig, _FUN_PostLoadProject\n"
                     "function _FUN_PROGRAM, _FUN_ERASE"}});
  ASSERT_NE(dynamic_cast<TMotorolaMPUGroup*>(gCurrentGroup), nullptr);
  struct Case {
    uint32_t flags;
    bool pass;
  };
  // The combined pass belongs to programming with its verify left on. A verify alone, or
  // programming with the verify omitted, must also succeed, but without announcing that pass.
  for (const Case& c : {Case{MEMOPT_PROGRAM, true}, Case{MEMOPT_VERIFY, false},
                        Case{MEMOPT_PROGRAM | MEMOPT_OMIT_PROG_VERIFY, false}}) {
    SCOPED_TRACE(c.flags);
    mem()->options->optionFlags = c.flags;
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    EXPECT_EQ(shell.Logged("Programming and Verifying..."), c.pass);
  }
  mem()->options->optionFlags = MEMOPT_PROTECT;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_TRUE(HasLine(shell.LogLines(kMsgResult), "Writing configured protection option ..."));

  // A program-and-verify pass that fails (here cancelled at its last step) ends the command
  // there: the part is never protected, and programming is not told complete.
  mcu->SetLockBits(0);
  // A first run without protection serves as a measurement: it counts how often the command polls
  // for a cancel. The second run adds the protection and is cancelled at that last poll, which
  // places the break at the end of the pass and before any lock bit is written.
  mem()->options->optionFlags = MEMOPT_PROGRAM;
  shell.Clear();
  shell.polls = 0;
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  const long lastPoll = shell.polls;
  mcu->SetLockBits(0);
  mem()->options->optionFlags = MEMOPT_PROGRAM | MEMOPT_PROTECT;
  shell.Clear();
  shell.polls = 0;
  shell.cancelAtPoll = lastPoll;
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0) << shell.LogText();
  // Switches the cancel off again once the command has returned.
  shell.cancelAtPoll = 0;
  EXPECT_TRUE(shell.Logged("Programming and Verifying..."));
  EXPECT_TRUE(shell.Logged("User break !"));
  EXPECT_EQ(mcu->LockBits(), 0);
  EXPECT_FALSE(shell.Logged("Writing configured protection option ..."));
  EXPECT_FALSE(shell.Logged("Programming complete."));
}

TEST_F(McuVariant, ThePsdGroupGivesItsScriptTheAddressFunction) {
  // The edits number the ZPLD function 20, declare the built-in address function, and bind ZPLD to
  // a small routine that the test can call.
  SelectCode(1016, {{"function _FUN_PROGRAM, _FUN_ERASE",
                     "function _FUN_PostOption, ZPLD = 20\nbuiltin _CFUN_GetAddrZPLD\n"
                     "function _FUN_PROGRAM, _FUN_ERASE"},
                    {"family MCU51 {", "routine ZpldCall type 3 {\n  word 0\n}\n\nfamily MCU51 {"},
                    {"  page {", "  bind ZPLD = ZpldCall\n\n  page {"}});
  TMemGroup* g = mem();
  ASSERT_NE(dynamic_cast<TPSDGroup*>(g), nullptr);
  struct Case {
    uint32_t index;
    uint32_t address;
  };
  // The five results fit one rule: take the low 16 bits of the index, count in rows of 130, start
  // each row 256 addresses further on, and number from 1. Index 130 is row 1, column 0, hence 256
  // + 0 + 1 = 257; 260 gives 2 * 256 + 1 = 513; 10005h is cut to 5 and gives 6.
  for (const Case& c :
       {Case{0, 1}, Case{129, 130}, Case{130, 257}, Case{260, 513}, Case{0x10005, 6}}) {
    g->bufAddress->SetValue(c.index);
    // 20 is the number that the edited script gave to ZPLD. The index goes in through bufAddress
    // and the result comes back in bufDataIn, so the address must be set before the call.
    ASSERT_EQ(TKernel::CallFunction(20, 10), 1u);
    EXPECT_EQ(g->bufDataIn->Value(), c.address) << c.index;
  }
}

TEST_F(McuVariant, APsdScriptWhoseAddressFunctionLiesOutsideItsTableIsRefused) {
  const std::string source = Edited(SampleSource(1013), {{"group 1013", "group 1016"},
                                                         {"function _FUN_PROGRAM, _FUN_ERASE",
                                                          "function _FUN_PostOption\n"
                                                          "buffer _CFUN_GetAddrZPLD = 30\n"
                                                          "function _FUN_PROGRAM, _FUN_ERASE"}});
  const std::string database = AssembleVariant(source);
  TSelectedDevice device;
  ASSERT_TRUE(FindSampleDevice("Generic", "89C51", &device, database));
  // The name is declared as a buffer with the number 30 and not as a built-in, while the script's
  // table has no entries. The selection must refuse that number, and the message quotes both
  // values.
  CreateDevGroup(device);
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(LastLine(shell.Boxes()),
            "The built-in routine _CFUN_GetAddrZPLD (30) lies outside the table of 0 !");
}

}  // namespace
}  // namespace zx::test
