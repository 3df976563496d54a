// The values the flash groups work by, each held against what the group does on the simulated
// programmer: the deadline of every step, block and sector call (a box that answers just
// inside it lets the command pass, one that answers just past it makes it time out, on the
// virtual clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/groups/address_tables.h"
#include "engine/groups/flash_groups.h"
#include "engine/groups/id_check_table.h"
#include "engine/groups/qx_mem_group.h"
#include "engine/link/prog_command.h"
#include "sim/sim_routines_flash.h"
#include "tests/groups/code_devices.h"
#include "tests/groups/flash_fixture.h"
#include "tests/groups/group_slots.h"
#include "tests/support/drv_sim.h"
#include "tests/support/option_trace.h"
#include "tests/support/recording_driver.h"

namespace zx::test::codes {
namespace {

// ---- Deadlines ----------------------------------------------------------------------------------

// A deadline of D ms expires once more than D ms have passed on the millisecond tick counter:
// a step of D - kInsideUs passes, one of D + kPastUs times out, wherever in its millisecond
// the deadline was armed. Each case runs twice, its start moved by half a millisecond the
// second time, so that in one of the runs a deadline a millisecond shorter or longer than D
// would decide otherwise.
constexpr uint64_t kInsideUs = 400;
// Taking the command's start as the moment the deadline is armed, a step of D ms + 1600 us spans D
// + 1 ticks from offset 0 and D + 2 from offset 500, so a deadline of D has expired in both runs.
// A deadline of D + 1 would still hold in the run from offset 0, and that run would then fail the
// test.
constexpr uint64_t kPastUs = 1600;
// The offset of 500 is what catches a deadline that is too short. A step of D ms - 400 us started
// at 500 ends 100 us into tick D, which a deadline of D still allows and one of D - 1 does not.
// Started at 0, the same step ends on tick D - 1 and would let both pass.
constexpr uint64_t kStartOffsetsUs[] = {0, 500};

// Lines of a device routine that keep the box busy for `us` (a multiple of 100): delays of at
// most 6 s each, as the box takes them.
std::string DelayLines(uint64_t us) {
  // Cuts the time into full delays of 6000000 us and one remainder. The 10 s deadline less 400 us
  // is 9999600 us, which gives "DELAY 6000000" and "DELAY 3999600"; 60 s plus 1600 us gives ten
  // full delays and "DELAY 1600". A time of 0 gives no line at all.
  std::string lines;
  for (; us > 0;) {
    const uint64_t d = std::min<uint64_t>(us, 6000000);
    lines += "    DELAY " + std::to_string(d) + "\n";
    us -= d;
  }
  return lines;
}

// What makes one step slow: the script routine that opens with `opening` begins with delays
// (only while `gate` holds, when one is given); or, without an opening, the box's flash
// routines spend the time on each unit of their work (a word read, streamed or read back, a
// block blank-checked, a page).
struct Slow {
  // RunWith replaces this text in the device script by itself followed by the delay lines, so it
  // has to repeat the script's spelling exactly, line end included. A null pointer selects the
  // other way of being slow, the work time of the box's own flash routines.
  const char* opening;
  // The condition of a script IF put round the delays. DevInit and DevReset run for several steps
  // of one command, so without a gate on _BUF_Mode each of those steps would be slow, not just the
  // one whose deadline is measured. Sector functions are gated on _BUF_Address so that one
  // sector's call is slow and the calls for the others are not.
  const char* gate;
};

// One deadline to measure: which part of which device is slowed, the command that reaches it, and
// what that command shows when the step still ends in time. RunWith turns a row into a device
// variant and a clock setting, and the test runs the row on both sides of the deadline.
struct DeadlineCase {
  const char* name;
  Device device;
  Slow slow;
  // Given in milliseconds, as the deadline itself is, and turned into microseconds by the test.
  // The 2000 of "ConfigurationBit" becomes steps of 1999600 us and 2001600 us.
  uint64_t deadlineMs;
  Slot slot;
  // Both ends count. The rows that slow the flash routines keep the range to one unit of work,
  // because the time is spent on each unit: one word (first equal to last), or the 80h words of
  // one page for "PageBlock". A longer range would spend the time several times over.
  uint32_t first, last;  // the words of the range
  uint32_t flags;        // 0: the device's own
  // The line the command shows when the slow step ends in time, and its result then.
  const char* inTime;
  // This is 1 where the command succeeds. The two read-back rows expect 0 even in time, since the
  // word that differs makes Verify fail; there the line "Device Address 1h" is the proof that the
  // read-back ended before its deadline.
  int inTimeResult;
  // A word of the range the chip holds otherwise than the buffer (the buffer is blank).
  int32_t differs = -1;
};

// GoogleTest finds this overload by the namespace of the argument's type, so it has to stay beside
// the struct. Without it a failing test would print the row as raw bytes.
void PrintTo(const DeadlineCase& c, std::ostream* out) {
  *out << c.name;
}

// The 29F040 with an unlock walk: its sector function answers "done" at once.
Device Unlocking(Device d) {
  // Two edits are needed. The first puts the new routine in front of the "; ---- 29F040-class"
  // marker and writes the marker again behind it, so the script after it stays as it was. The
  // second binds _FUN_UNLOCK to that routine right after the erase binding; the routine alone
  // would not be reached.
  return Variant(d, {{"; ---- 29F040-class",
                      "routine UnlockSector {\n  FILL_BYTES _BUF_DataIn, 0, 4\n"
                      "  LOAD_BYTES _BUF_DataIn, 1\n}\n\n; ---- 29F040-class"},
                     {"  bind _FUN_ERASE        = EraseSector\n",
                      "  bind _FUN_ERASE        = EraseSector\n"
                      "  bind _FUN_UNLOCK       = UnlockSector\n"}});
}
// The 29F040 whose configuration set is one of list B: its configuration is read in one call.
Device ListBConfiguration(Device d) {
  // The line end belongs to the searched text: it makes the match stop at a configuration number
  // of exactly 1 and keeps it from hitting a longer number that begins with 1.
  return Variant(d, {{"  config 1\n", "  config 10001\n"}});
}
// The 29F040 without an unprotect step.
Device NoUnprotect(Device d) {
  // Only the binding goes; the UnprotectSector routine stays in the script, unbound.
  // "ProtectAtOnce" combines this with ListBConfiguration, so that kSecure has no unprotect step
  // in front of the one protect call being timed.
  return Variant(d, {{"  bind _FUN_UNPROTECT    = UnprotectSector\n", ""}});
}
// The 29F040 whose erase step first streams its complement of the blank value over the chip.
Device PreErasing(Device d) {
  // The literal 7 is the operation code that the erase step's routines show in the traces
  // ("DevInit 7", "EraseSector 7"), so the changed branch is taken during an erase. It calls
  // _FUN_DNLDPREERASE, which the second edit binds to FlashProgram, the routine a normal program
  // stream also uses.
  return Variant(
      d, {{"  IF _BUF_Mode == MODE_PREERASE\n    CALL    _FUN_DNLDPROG\n",
           "  IF _BUF_Mode == 7\n    CALL    _FUN_DNLDPREERASE\n"},
          {"  bind _FUN_DNLDVERIFY   = FlashVerify\n",
           "  bind _FUN_DNLDVERIFY   = FlashVerify\n  bind _FUN_DNLDPREERASE = FlashProgram\n"}});
}
// The 29C010 without a page function: its pages go in one stream.
Device PageStream(Device d) {
  // Takes away the call before each page. With ProgramPage bound, the traces show a "PageFunction"
  // line and one "W128 S1" for each page; without it they show "T" notes that count pages.
  return Variant(d, {{"  bind _FUN_PROG         = ProgramPage\n", ""}});
}

std::unique_ptr<Chip> Flash002B(SimBox& box) {
  return Put<SimNorFlash, FlashChip>(box, Flash29F002B());
}

// These shared devices are what the rows below name. The variants above take them by value and
// return an edited copy, so a row can change its script without touching what other rows use.
const Device k040 = FlashDevice(1030);
// Carries the same code 1030 as k040 but has its own name and its own chip. It supplies the cases
// with sectors of unequal size, which the evenly divided 29F040 cannot give.
const Device k002B = {1030, "29F002B", 1030, {}, &typeid(TQXMemGroup), &Flash002B};
// A 29F040 in the socket that answers another device code.
std::unique_ptr<Chip> OtherFlash040(SimBox& box) {
  // Only the device code is altered, which is enough for the identification to fail: the traces
  // show "Device Code unmatched ! (0077h)".
  SimFlashConfig config = Flash29F040();
  config.device = 0x77;
  return Put<SimNorFlash, FlashChip>(box, config);
}
// Selected just as k040 is, with only the chip in the socket differing, so the mismatch shows up
// when a command identifies the part. The two "IdMismatch" traces use it to answer the question
// once with abort and once with ignore.
const Device kOther040 = {1030, "29F040", 1030, {}, &typeid(TQXMemGroup), &OtherFlash040};
const Device k010 = FlashDevice(1041);
const Device k16KW = FlashDevice(1044);
// With this as the whole flag word, the identification, blank check, verify and protect steps are
// off. The command then comes down to the program step, plus an unlock walk where the device has
// one, so nothing else adds time or trace lines.
constexpr uint32_t kProgramOnly = MEMOPT_PROGRAM;

// clang-format off
const DeadlineCase kDeadlineCases[] = {
    // The set-up and reset of each step: 10 s.
    {"StepSetUp", k040, {"routine DevInit {\n", "_BUF_Mode == 1"}, 10000, kRead, 0, 1, 0,
     "Read completed !", 1},
    {"StepReset", k040, {"routine DevReset {\n", "_BUF_Mode == 1"}, 10000, kRead, 0, 1, 0,
     "Read completed !", 1},
    {"BlankCheckSetUp", k040, {"routine DevInit {\n", "_BUF_Mode == 11"}, 10000, kBlankCheck, 0, 1,
     0, "Blank Check completed !", 1},
    {"BlankCheckReset", k040, {"routine DevReset {\n", "_BUF_Mode == 11"}, 10000, kBlankCheck, 0,
     1, 0, "Blank Check completed !", 1},
    {"CompareSetUp", k040, {"routine DevInit {\n", "_BUF_Mode == 5"}, 10000, kCompare, 0, 1, 0,
     "Compare completed !", 1},
    {"ProtectSetUp", k040, {"routine DevInit {\n", "_BUF_Mode == 13"}, 10000, kSecure, 0, 1, 0,
     "Writing configured protection option completed !", 1},
    {"UnprotectSetUp", k040, {"routine DevInit {\n", "_BUF_Mode == 14"}, 10000, kSecure, 0, 1, 0,
     "Writing configured protection option completed !", 1},
    {"UnlockSetUp", Unlocking(k040), {"routine DevInit {\n", "_BUF_Mode == 15"}, 10000, kProgram,
     0, 1, kProgramOnly, "Program completed !", 1},
    {"Identification", k040, {"routine GetId {\n", nullptr}, 10000, kBlankCheck, 0, 1, 0,
     "Blank Check completed !", 1},
    {"PowerOff", k040, {"routine PowerOff {\n", nullptr}, 10000, kRead, 0, 1, 0,
     "Read completed !", 1},
    // A sector call: 30 s (one per protection bit, or one for a configuration set without them).
    {"UnlockSector", Unlocking(k040), {"routine UnlockSector {\n", "_BUF_Address == 0"}, 30000,
     kProgram, 0, 1, kProgramOnly, "Program completed !", 1},
    {"ProtectSector", k040, {"routine ProtectSector {\n", "_BUF_Address == 0"}, 30000, kSecure,
     0, 1, 0, "Writing configured protection option completed !", 1},
    {"ProtectAtOnce", NoUnprotect(ListBConfiguration(k040)), {"routine ProtectSector {\n", nullptr},
     30000, kSecure, 0, 1, 0, "Writing configured protection option completed !", 1},
    // A configuration bit read: 2 s; the configuration of a set without bits, read at once: 10 s.
    {"ConfigurationBit", k040, {"routine ReadProtection {\n", "_BUF_Address == 0"}, 2000, kRead,
     0, 1, 0, "Read completed !", 1},
    {"ConfigurationAtOnce", ListBConfiguration(k040), {"routine ReadProtection {\n", nullptr},
     10000, kRead, 0, 1, 0, "Read completed !", 1},
    // The page function before each page: 60 s; the step function of a segment: 10 s.
    {"PageFunction", k010, {"routine ProgramPage {\n", "_BUF_Address == 0"}, 60000, kProgram, 0,
     0xFF, kProgramOnly, "Program completed !", 1},
    {"SegmentStep", k16KW, {"routine SegmentRead {\n", nullptr}, 10000, kRead, 0, 1, 0,
     "Read completed !", 1},
    // A block (here of one word or page): a read 2 s, a blank check 10 s, a stream 60 s, a page
    // stream 60 s; the word read back after a stop 3 s, a word of two bytes read once.
    {"ReadBlock", k040, {}, 2000, kRead, 0, 0, 0, "Read completed !", 1},
    {"BlankCheckBlock", k040, {}, 10000, kBlankCheck, 0, 0, 0, "Blank Check completed !", 1},
    {"StreamBlock", k040, {}, 60000, kProgram, 0, 0, kProgramOnly, "Program completed !", 1},
    {"PageBlock", PageStream(k010), {}, 60000, kProgram, 0, 0x7F, kProgramOnly,
     "Program completed !", 1},
    {"ReadBack", k040, {}, 3000, kVerify, 1, 1, 0, "Device Address 1h", 0, 1},
    {"ReadBackWide", k16KW, {}, 3000, kVerify, 1, 1, 0, "Device Address 1h", 0, 1},
};
// clang-format on

class FlashDeadlines : public CodeTest,
                       public ::testing::WithParamInterface<std::tuple<DeadlineCase, bool>> {
 protected:
  // The work time is set through a free function and is not a member of the fixture, so it would
  // outlive this test. Setting it back to 0 here also covers a test that leaves early through a
  // failed ASSERT.
  ~FlashDeadlines() override { SetFlashRoutineWorkUs(0); }

  // Runs the case with its slow step taking `us`, the command starting `offsetUs` into a
  // millisecond of the clock; the command's result.
  int RunWith(uint64_t us, uint64_t offsetUs) {
    // Builds the slow device, puts it in an emptied box, places the clock and only then runs the
    // command. The order matters: the selection in Start may use time of its own, so the clock is
    // aligned after it. A result of -1 means the set-up failed, which no command result in the
    // rows equals.
    const DeadlineCase& c = std::get<0>(GetParam());
    Device d = c.device;
    // The same test body runs twice, so the work time of the first run may still be set. Clearing
    // it first means that a case slowed by script lines has no second source of delay.
    SetFlashRoutineWorkUs(0);
    if (c.slow.opening != nullptr) {
      // For a step of 9999600 us gated on "_BUF_Mode == 1" the inserted text is an IF line, "DELAY
      // 6000000", "DELAY 3999600" and an ENDIF line, all placed directly behind the routine's
      // opening.
      std::string lines = DelayLines(us);
      if (c.slow.gate != nullptr)
        lines = "  IF " + std::string(c.slow.gate) + "\n" + lines + "  ENDIF\n";
      // The opening is written back in front of the delays because the edit replaces the text it
      // finds. The delays therefore run first, ahead of the routine's own work.
      d = Variant(d, {{c.slow.opening, c.slow.opening + lines}});
    } else {
      // No script changes here. The time is spent inside the simulated block routines for each
      // unit, which is how the deadlines of a block and of the read-back are reached.
      SetFlashRoutineWorkUs(us);
    }
    // On the second pass of the test's loop the chip of the first run is still in the socket; it
    // has to come out before Start puts in a fresh one.
    box().Remove();
    Start(d);
    // Start can record a fatal failure, but that only ends Start itself, not its caller. Without
    // this check the lines below would use a group and a buffer that may not have been set up.
    if (HasFatalFailure()) return -1;
    // Only sleeps move the clock: a step takes the time the box keeps it waiting.
    clock.SetStepPerReadUs(0);
    // Moves forward to the next whole millisecond and then adds the offset: from 12345 us the
    // clock goes to 13000, or to 13500 with an offset of 500. The 1 added makes sure the clock
    // never goes back, even when it already stands on a whole millisecond.
    clock.SetNowUs((clock.NowUs() / 1000 + 1) * 1000 + offsetUs);
    const int bytes = gCurrentGroup->GetBufferSize();
    // An all-FFh buffer agrees with a blank chip, so program, verify and compare find no
    // difference except the one word a case plants on purpose.
    gMainBuffer->Write(std::vector<uint8_t>(static_cast<size_t>(bytes), 0xFF).data(), 0, bytes);
    TQXMemGroup* g = dynamic_cast<TQXMemGroup*>(gCurrentGroup);
    Range(c.first, c.last, g->WordBytes());
    // Zero keeps the flag word that the selection set, so a row with 0 runs the device's own
    // default steps, the identification among them.
    if (c.flags != 0) g->options->optionFlags = c.flags;
    // Bit 0 asks for the first sector to be protected, which gives the protect and unprotect calls
    // at address 0 something to do. Devices without protection settings have no map, hence the
    // null check.
    if (g->configMap != nullptr) g->configMap->options[0] = 0x01;
    // The word number is turned into a byte offset: word 1 is byte 1 on the 29F040 and byte 2 on
    // the 29F16KW. One byte of 00h against the buffer's FFh is enough to stop the verify stream at
    // that word and cause the read-back being timed.
    if (c.differs >= 0) chip->Poke(static_cast<size_t>(c.differs) * g->WordBytes(), 0x00);
    shell.Clear();
    // A command that times out may leave the socket powered, so the helper is told to accept that.
    // For runs that end in time the test makes the stricter check itself with ExpectSocketDead.
    return Command(c.slot, SocketAfter::kMayStayOn);
  }
};

// Combine pairs each row with false and true, and the second value becomes "_Inside" or "_Past" in
// the test's name. The row names have to be unique and made of letters, digits and underscores for
// GoogleTest to accept the result.
INSTANTIATE_TEST_SUITE_P(Flash, FlashDeadlines,
                         ::testing::Combine(::testing::ValuesIn(kDeadlineCases), ::testing::Bool()),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_Past" : "_Inside");
                         });

// Runs one side of one deadline from both start offsets. A step just inside must give the row's
// result and its line with no time-out; a step just past must fail with "Time-Out error !" and
// must not show that line. Together the two sides hold the deadline to its exact millisecond.
TEST_P(FlashDeadlines, AStepEndingInsideItsDeadlinePassesOneEndingPastItTimesOut) {
  const DeadlineCase& c = std::get<0>(GetParam());
  const bool past = std::get<1>(GetParam());
  const uint64_t deadlineUs = c.deadlineMs * 1000;
  for (const uint64_t offset : kStartOffsetsUs) {
    SCOPED_TRACE("started " + std::to_string(offset) + " us into a millisecond");
    // For the 30 s sector call this is 30001600 us on the far side and 29999600 us on the near
    // side, each run once from offset 0 and once from offset 500.
    const int result = RunWith(past ? deadlineUs + kPastUs : deadlineUs - kInsideUs, offset);
    ASSERT_FALSE(HasFatalFailure());
    if (past) {
      EXPECT_EQ(result, 0) << shell.LogText();
      EXPECT_TRUE(shell.Logged("Time-Out error !")) << shell.LogText();
      // Checking that the success line is absent matters as much as the time-out itself: it shows
      // that the command stopped there and did not log the error and then carry on to its usual
      // end.
      EXPECT_FALSE(shell.Logged(c.inTime)) << shell.LogText();
    } else {
      EXPECT_EQ(result, c.inTimeResult) << shell.LogText();
      EXPECT_FALSE(shell.Logged("Time-Out error !")) << shell.LogText();
      EXPECT_TRUE(shell.Logged(c.inTime)) << shell.LogText();
      ExpectSocketDead(box(), "after the command");
    }
  }
}

// ---- What a selection sets up
// ---------------------------------------------------------------------

// A sample flash device as its selection sets it up: the option numbers with their limits on
// the sheet, the buffer, the file options, the checksum range and the status pane.
struct SelectionCase {
  const char* name;
  Device device;
  // Counted in device words, not bytes. The test multiplies by wordBytes: the 29F16KW has 2080h
  // words of two bytes, so 4100h bytes.
  int32_t words;
  int wordBytes;
  // The buffer can be larger than the device's bytes. The 29F16KW needs F00100h for 4100h bytes of
  // data, because its last 100h bytes are placed at buffer address F00000h and the space between
  // has to exist.
  int32_t bufferBytes;
  // Not always the last word of the device: the 29F16KW ends its erase range at 1FFFh although its
  // last word is 207Fh.
  int32_t endErase;  // End Erase (the script may give it)
  const char* sizeLine;
  uint8_t blank;
  // For evenly divided parts this is the sector size in words, such as 10000h for the 29F040. For
  // the 29F002B it is a code instead, and the sectors come from the expanded map in normalTable.
  int32_t normalItem, configItem;
  // The first element is the number of sectors and the sector bounds follow. The 29F002B's {5, 0,
  // 4000h, 6000h, 8000h, 20000h, 40000h, 0} gives five sectors, the second running from 4000h to
  // 5FFFh and the last from 20000h to 3FFFFh.
  std::vector<int32_t> normalTable;  // the expanded map, or none
};

void PrintTo(const SelectionCase& c, std::ostream* out) {
  *out << c.name;
}

const SelectionCase kSelectionCases[] = {
    {"29F040", k040, 0x80000, 1, 0x80000, 0x7FFFF, "80000hX8", 0xFF, 0x10000, 0x10000, {}},
    {"29F002B",
     k002B,
     0x40000,
     1,
     0x40000,
     0x3FFFF,
     "40000hX8",
     0xFF,
     0x60000001,
     0x60000001,
     {5, 0, 0x4000, 0x6000, 0x8000, 0x20000, 0x40000, 0}},
    {"29C010", k010, 0x20000, 1, 0x20000, 0x1FFFF, "20000hX8", 0xFF, 0x1000, 0x1000, {}},
    {"29F16KW", k16KW, 0x2080, 2, 0xF00100, 0x1FFF, "2080hX16", 0xFF, 0x1000, 0x2080, {}},
};

class FlashSelection : public CodeTest, public ::testing::WithParamInterface<SelectionCase> {};

INSTANTIATE_TEST_SUITE_P(Flash, FlashSelection, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Only selects the device and runs no command, so each value checked here is one that the
// selection alone produced. The lists are compared by position, which also fixes the order of the
// option numbers, labels and radio groups that other code addresses by index.
TEST_P(FlashSelection, SetsUpItsNumbersBufferFilesAndPane) {
  const SelectionCase& c = GetParam();
  Start(c.device);
  ASSERT_FALSE(HasFatalFailure());
  TQXMemGroup* g = dynamic_cast<TQXMemGroup*>(gCurrentGroup);
  // The device's size in bytes, which differs from c.bufferBytes on the 29F16KW. The serial's
  // default place is worked out from this size and not from the end of the buffer.
  const int32_t bytes = c.words * c.wordBytes;
  EXPECT_EQ(g->Words(), c.words);
  EXPECT_EQ(g->WordBytes(), c.wordBytes);
  EXPECT_EQ(g->blankByte, c.blank);
  EXPECT_EQ(g->editStart, 0);
  // The numbers: the whole device, the buffer, the auto-increment serial in the last eight
  // bytes counting by one.
  const int32_t numbers[kFlashNumbers] = {0,         c.words - 1, 0, c.endErase, c.bufferBytes,
                                          bytes - 1, bytes - 8,   1};
  for (int i = 0; i < kFlashNumbers; ++i)
    EXPECT_EQ(g->Number(i), numbers[i]) << FLASH_OPTION_NUMBERS[i].title;
  // What the sheet lets the user give.
  struct Limit {
    int32_t minimum, maximum;
  };
  // In the order of the numbers above. The buffer size has the device's own need as its minimum,
  // so a user can enlarge the buffer but not shrink it below what the part takes. The four range
  // numbers stop at the last word, while the two serial addresses may go up to the buffer's size.
  const Limit limits[kFlashNumbers] = {
      {0, c.words - 1},
      {0, c.words - 1},
      {0, c.words - 1},
      {0, c.words - 1},
      {c.bufferBytes, 0x40000000},
      {0, c.bufferBytes},
      {0, c.bufferBytes},
      {0, 0x10000000},
  };
  ASSERT_NE(g->optionLayout, nullptr);
  // Has to be fatal: the loop below asks the layout for a setting at each index up to
  // kFlashNumbers and reads through the pointer it gets.
  ASSERT_EQ(g->optionLayout->numberCount, kFlashNumbers);
  for (int i = 0; i < kFlashNumbers; ++i) {
    const TNumberSetting* n = g->optionLayout->Number(i);
    EXPECT_STREQ(n->title, FLASH_OPTION_NUMBERS[i].title);
    EXPECT_EQ(n->minimum, limits[i].minimum) << n->title;
    EXPECT_EQ(n->maximum, limits[i].maximum) << n->title;
    EXPECT_EQ(n->width, 10) << n->title;
    EXPECT_EQ(n->radix, 16) << n->title;
  }
  // The sheet's check boxes and radio groups.
  EXPECT_EQ(g->optionLayout->checkCount, 21);
  // The first and the last label stand for the whole list. Index 20 is the last of 21 boxes, so a
  // label added or dropped in between shows up in the count or moves this one.
  EXPECT_STREQ(g->optionLayout->CheckLabel(0), "Insertion Test");
  EXPECT_STREQ(g->optionLayout->CheckLabel(20), "Unprotect before erase");
  // Each inner list is the group's title followed by its items. Two groups share the title "Verify
  // option", so the position is what tells them apart. The blank at the end of "1.Mult. VCC
  // min/max " is part of the label and is compared too.
  const std::vector<std::vector<std::string>> radios = {
      {"Verify option", "1.Twice VCC +/- 5%", "2.Twice VCC +/- 10%", "3.Once"},
      {"AutoInc.data format", "1.Binary", "2.ASCII Hex.", "3.ASCII Decimal", "4.Modulo-26"},
      {"Verify option", "1.Mult. VCC min/max ", "2.Once VCC"},
      {"Encrypt Option", "Disable", "Enable", "Programmed"}};
  ASSERT_EQ(g->optionLayout->radioCount, 4);
  for (int r = 0; r < 4; ++r) {
    const TOptionGroup* group = g->optionLayout->RadioGroup(r);
    // Title and items are gathered into one list so that a mismatch prints the whole group at
    // once.
    std::vector<std::string> shown = {group->title};
    for (int i = 0; i < group->count; ++i)
      shown.push_back(group->items[i]);
    EXPECT_EQ(shown, radios[static_cast<size_t>(r)]);
  }
  // The buffer, blank, as the kernel's data with the device's word width.
  ASSERT_NE(gMainBuffer, nullptr);
  // The size is checked in bytes, and the two lines after it check that the kernel refers to this
  // same buffer object and reads it in the device's word width.
  EXPECT_EQ(gMainBuffer->Size(), c.bufferBytes);
  EXPECT_EQ(gKernelState.dataBuffer, gMainBuffer);
  EXPECT_EQ(gKernelState.defaultWidth, c.wordBytes);
  // The file options: any file, the whole buffer, the buffer cleared to blank before a load.
  EXPECT_STREQ(g->fileOptions->fileName, "*.*");
  EXPECT_EQ(g->fileOptions->size, static_cast<uint32_t>(c.bufferBytes));
  EXPECT_EQ(g->fileOptions->clearMode, 1);
  EXPECT_EQ(g->fileOptions->bufferAddress, 0u);
  // The checksum over the whole buffer, in the pane as its baseline.
  EXPECT_EQ(g->checksumRange.start, 0);
  EXPECT_EQ(g->checksumRange.end, c.bufferBytes - 1);
  EXPECT_EQ(g->checksumRange.flags, 2);
  EXPECT_EQ(gMainBuffer->checksumRange, &g->checksumRange);
  // The sum of a blank buffer is its size times the blank byte: 80000h * FFh = 07F80000h for the
  // 29F040 and F00100h * FFh = EF10FF00h for the 29F16KW. The arithmetic is unsigned 32-bit, as is
  // the checksum it is compared with.
  const uint32_t sum = static_cast<uint32_t>(c.bufferBytes) * c.blank;
  char text[16];
  std::snprintf(text, sizeof text, "%08Xh", sum);
  EXPECT_STREQ(gDevView.checksumText, text);
  EXPECT_EQ(gDevView.checksum, sum);
  EXPECT_EQ(gDevView.baseline, sum);
  EXPECT_EQ(gDevView.changed, 0);
  EXPECT_EQ(gDevView.sizeLine, c.sizeLine);
  // The sectors.
  EXPECT_EQ(g->normalItem, c.normalItem);
  EXPECT_EQ(g->configItem, c.configItem);
  EXPECT_EQ(std::vector<int32_t>(g->normalTable.begin(), g->normalTable.end()), c.normalTable);
  // Where both items are the same, the configuration's sectors must be the same expanded map as
  // the normal ones. Only the 29F16KW row has different items (1000h and 2080h), and it expects an
  // empty configuration table.
  EXPECT_EQ(std::vector<int32_t>(g->configTable.begin(), g->configTable.end()),
            c.configItem == c.normalItem ? c.normalTable : std::vector<int32_t>{});
}

// ---- What the option sheet takes
// ------------------------------------------------------------------

// The address and erase ranges a device's sheet takes or refuses: a range in the device, start
// not after end (for a page part, start before end and both on page bounds), the erase range on
// sector bounds; a refusal shows its warning and the sheet again (here closed the second time).
// A range taken moves the buffer editor to its start's line.
struct SheetCase {
  const char* name;
  Device device;
  // Word numbers with both ends included, so a range ends properly when its end plus one is a
  // bound. For the 29F002B an erase end of 5FFFh passes because 6000h starts a sector, while 6FFFh
  // fails because 7000h does not. For the 29C010 an end of 17Fh closes a page of 80h words and
  // 17Eh does not.
  int32_t start, end, eraseStart, eraseEnd;
  bool taken;
  // A byte address rounded down to a line of 16 bytes. Word 123h of the 29F040 gives 120h; word
  // 1009h of the 29F16KW is byte 2012h and gives 2010h.
  int32_t editStart;  // when taken
};

void PrintTo(const SheetCase& c, std::ostream* out) {
  *out << c.name;
}

// clang-format off
const SheetCase kSheetCases[] = {
    {"WholeDevice", k040, 0, 0x7FFFF, 0, 0x7FFFF, true, 0},
    {"OneWord", k040, 0x123, 0x123, 0x10000, 0x1FFFF, true, 0x120},
    {"StartAfterEnd", k040, 0x456, 0x123, 0, 0xFFFF, false, 0},
    {"NegativeStart", k040, -1, 0x123, 0, 0xFFFF, false, 0},
    {"EndPastDevice", k040, 0, 0x80000, 0, 0xFFFF, false, 0},
    {"EraseStartAfterEnd", k040, 0, 0xFF, 0x20000, 0xFFFF, false, 0},
    {"EraseNegative", k040, 0, 0xFF, -0x10000, 0xFFFF, false, 0},
    {"ErasePastDevice", k040, 0, 0xFF, 0x70000, 0x8FFFF, false, 0},
    {"EraseOffSectors", k040, 0, 0xFF, 0x100, 0xFFFF, false, 0},
    {"EraseEndOffSectors", k040, 0, 0xFF, 0, 0x10000, false, 0},
    {"MapSectors", k002B, 0x35, 0x1000, 0x4000, 0x5FFF, true, 0x30},
    {"MapEndOffSectors", k002B, 0, 0xFF, 0x4000, 0x6FFF, false, 0},
    {"MapStartAfterEnd", k002B, 0, 0xFF, 0x6000, 0x3FFF, false, 0},
    {"MapStartOffSectors", k002B, 0, 0xFF, 0x5000, 0x7FFF, false, 0},
    {"WholePages", k010, 0x80, 0x17F, 0, 0xFFF, true, 0x80},
    {"OneWordPage", k010, 0x80, 0x80, 0, 0xFFF, false, 0},
    {"StartInsidePage", k010, 0x81, 0x17F, 0, 0xFFF, false, 0},
    {"EndInsidePage", k010, 0x80, 0x17E, 0, 0xFFF, false, 0},
    {"PageEraseOffSectors", k010, 0x80, 0x17F, 0x800, 0xFFF, false, 0},
    {"WordWideRange", k16KW, 0x1009, 0x207F, 0x1000, 0x1FFF, true, 0x2010},
    {"WordWidePastDevice", k16KW, 0x10, 0x2080, 0, 0x1FFF, false, 0},
};
// clang-format on

class FlashSheet : public CodeTest, public ::testing::WithParamInterface<SheetCase> {};

INSTANTIATE_TEST_SUITE_P(Flash, FlashSheet, ::testing::ValuesIn(kSheetCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Plays a user who opens the option sheet, types one set of ranges and confirms. What happens next
// tells the outcome: a range taken closes the sheet after one opening and moves the editor, while
// a refused one brings a warning and the sheet again.
TEST_P(FlashSheet, TakesARangeInTheDeviceOnItsBoundsAndRefusesAnyOther) {
  const SheetCase& c = GetParam();
  Start(c.device);
  ASSERT_FALSE(HasFatalFailure());
  TQXMemGroup* g = dynamic_cast<TQXMemGroup*>(gCurrentGroup);
  // A mark that no row expects. The selection leaves editStart at 0, which is also what
  // "WholeDevice" expects, so without the mark that row would pass even if the sheet never moved
  // the editor.
  g->editStart = 0x5550;
  int opens = 0;
  // The first opening of the sheet is confirmed and the second is cancelled. The cancel ends the
  // loop of warning and retry after a refusal; a range that is taken never gets to it.
  ui.answers = {1, 0};
  ui.onOpen = [&](const std::string& what) {
    // The name is tested first, so other dialogs are not counted. The count is raised after the
    // comparison: the first opening sees 0 and goes on to type the numbers, and a later one leaves
    // the sheet as it finds it.
    if (what != "RunOptionsDialog" || opens++ > 0) return;
    ui.optionsBlock->numbers[kFlashStartAddress] = c.start;
    ui.optionsBlock->numbers[kFlashEndAddress] = c.end;
    ui.optionsBlock->numbers[kFlashStartErase] = c.eraseStart;
    ui.optionsBlock->numbers[kFlashEndErase] = c.eraseEnd;
  };
  shell.Clear();
  g->OperationOptions();
  // Two openings mean that the warning led back to the sheet, and one means that the values were
  // accepted. The box list checked next has to agree: empty, or exactly one warning.
  EXPECT_EQ(opens, c.taken ? 1 : 2);
  EXPECT_EQ(shell.Boxes(),
            c.taken ? std::vector<std::string>{}
                    : std::vector<std::string>{"Illegal range of address setting ! Retry again !"});
  if (c.taken) {
    EXPECT_EQ(g->editStart, c.editStart);
  }
}

// ---- The built-in tables ------------------------------------------------------------------------

// The address tables: each segment's device address, size and buffer address (bytes), and its
// page size.
struct Segment {
  // One stretch of the packed address space. Stretches may overlap in the device and still have
  // separate places in the buffer, which is why the two addresses are held apart.
  int32_t device, size, buffer, page;
};
struct AddressTableCase {
  int id;
  // When this is false the table holds no buffer addresses, and the segments follow one another in
  // the buffer: in table 7 the third lies at 200000h, the sum of the two sizes of 100000h before
  // it.
  bool bufferList;  // the table places its segments in the buffer itself
  std::vector<Segment> segments;
};

// Checks each built-in table twice: its raw lists, and then the chunks that a TAddrTableWalker
// makes from it. The second part shows that the lists lead to the right device address, buffer
// address and page size when a range is walked.
TEST(FlashTables, EachAddressTableHoldsItsSegments) {
  // In tables 1 and 25 the segments overlap in the device: table 1 has 1F0000h inside its first
  // segment and again as the start of its second, and table 25 starts both at 0. Their buffer
  // addresses keep the data apart.
  const AddressTableCase cases[] = {
      {1, true, {{0, 0x200000, 0, 1}, {0x1F0000, 0x10000, 0x200000, 1}}},
      {7,
       false,
       {{0, 0x100000, 0, 1}, {0x100000, 0x100000, 0x100000, 1}, {0x200000, 0x2000, 0x200000, 1}}},
      {25, true, {{0, 0x4000, 0, 1}, {0, 0x100, 0xF00000, 1}}},
  };
  for (const AddressTableCase& c : cases) {
    SCOPED_TRACE(c.id);
    const TAddrTable* table = FindAddressTable(c.id);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->id, c.id);
    EXPECT_EQ(table->pageSizes, nullptr) << "no built-in table has pages";
    EXPECT_EQ(table->bufferAddresses != nullptr, c.bufferList);
    const int n = static_cast<int>(c.segments.size());
    // Element 0 of each list is its number of segments, and the lists must agree on it. The checks
    // are fatal because the walk below relies on that number.
    ASSERT_EQ(table->deviceAddresses[0], n);
    ASSERT_EQ(table->sizes[0], n);
    // Guarded by the flag because the pointer is null for a table without such a list, and reading
    // element 0 through it would crash.
    if (c.bufferList) {
      ASSERT_EQ(table->bufferAddresses[0], n);
    }
    // Walked word by word in bytes, each segment is one chunk at its addresses.
    TAddrTableWalker walker;
    std::string problem;
    ASSERT_TRUE(walker.Build(*table, 1, 0x1000000, &problem)) << problem;
    TKernelBuf address, bufAddress, sysPage;
    // The walker reports through these three buffers: Begin and Next store the current chunk's
    // addresses and page size in them. They have to be bound before Begin, or the first chunk's
    // values would not arrive here.
    walker.Bind(&address, &bufAddress, &sysPage);
    int32_t total = 0;
    for (const Segment& s : c.segments)
      total += s.size;
    EXPECT_EQ(walker.PackedBytes(), total);
    EXPECT_EQ(walker.SegmentCount(), n);
    // The range covers the whole packed space, for table 25 bytes 0 to 40FFh. Begin returns the
    // length of the first chunk and Next that of each following one, with 0 once the range is used
    // up.
    int32_t chunk = walker.Begin(0, total - 1);
    for (const Segment& s : c.segments) {
      EXPECT_EQ(chunk, s.size);
      EXPECT_EQ(address.Value(), static_cast<uint32_t>(s.device));
      EXPECT_EQ(bufAddress.Value(), static_cast<uint32_t>(s.buffer));
      EXPECT_EQ(sysPage.Value(), static_cast<uint32_t>(s.page));
      chunk = walker.Next();
    }
    EXPECT_EQ(chunk, 0);
  }
  // The ids just below and above 1, 7 and 25, and two larger ones. An unknown id has to give null
  // and not the nearest table.
  for (int id : {0, 2, 6, 8, 24, 26, 330, 331})
    EXPECT_EQ(FindAddressTable(id), nullptr) << id;
}

// The identification checks of the flash groups: the codes, the word addresses they are read at
// and their labels.
struct IdCheckCase {
  // The three lists run in parallel: the code at index i is read at address i and shown under
  // label i.
  int entry;
  std::vector<uint32_t> addresses;
  std::vector<uint16_t> codes;
  std::vector<std::string> labels;
};

// The checks are compared entry by entry, with their order, since labels and codes belong together
// by index. In entry 6 the four addresses of the first half come back raised by 400000h, with the
// same codes and labels of their own.
TEST(FlashTables, EachIdentificationCheckHoldsItsCodesAddressesAndLabels) {
  const IdCheckCase cases[] = {
      {1,
       {0x0, 0x1, 0xE, 0xF},
       {0x0001, 0x227E, 0x2213, 0x2201},
       {"Man. ID", "Dev ID1", "Dev ID2", "Dev ID3"}},
      {6,
       {0x0, 0x1, 0xE, 0xF, 0x400000, 0x400001, 0x40000E, 0x40000F},
       {0x0001, 0x227E, 0x2202, 0x2201, 0x0001, 0x227E, 0x2202, 0x2201},
       {"Man. ID1", "Dev1 ID1", "Dev1 ID2", "Dev1 ID3", "Man. ID2", "Dev2 ID1", "Dev2 ID2",
        "Dev2 ID3"}},
      {15,
       {0x0, 0x1, 0x400000, 0x400001},
       {0x0089, 0x8855, 0x0089, 0x8854},
       {"Man. ID1", "Dev1 ID", "Man. ID2", "Dev2 ID"}},
      {17, {0x5000, 0x6000, 0x4000}, {0x0015, 0x00C2, 0x00EF}, {"Man. ID", "Dev ID1", "Dev ID2"}},
      {2, {}, {}, {}},
      {158, {}, {}, {}},
  };
  for (const IdCheckCase& c : cases) {
    SCOPED_TRACE(c.entry);
    const TIdCheckEntry* e = FindIdCheckEntry(c.entry);
    // An entry can exist and still hold no codes: 2 and 158 are found and have a count of 0. That
    // differs from 0 and 159, checked at the end, which are not found at all.
    ASSERT_NE(e, nullptr);
    // Fatal, so that the loop cannot index past the expected lists when the entry holds more codes
    // than the case gives.
    ASSERT_EQ(e->count, static_cast<int>(c.codes.size()));
    for (int i = 0; i < e->count; ++i) {
      EXPECT_EQ(e->addresses[i], c.addresses[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(e->codes[i], c.codes[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(e->labels[i], c.labels[static_cast<size_t>(i)]) << i;
    }
  }
  EXPECT_EQ(FindIdCheckEntry(0), nullptr);
  EXPECT_EQ(FindIdCheckEntry(159), nullptr);
}

// ---- What a command does, seen from outside -----------------------------------------------------

// The simulated programmer's transport, noting the primitives of the block loops while a
// routine runs in the box (from its call to the command that closes its stream, or to idle):
// "R<n>" a block of n bytes read, "W<n>" one of n bytes written, "S<bit>" the status line read,
// "T<n>><left>" a stream of n words that left `left` ("!" when the box stopped it), "C<b>" a
// command byte, "Q<b>=<bit>" a command byte and the status line after it. Each note keeps the
// place it came among the shell's events.
class BlockTrace : public CDrvSim {
 public:
  // Stands in for the simulated driver and passes each call on to it unchanged, so watching does
  // not alter the command. It keeps a reference to the shell, which must outlive it.
  BlockTrace(SimBox& box, const HeadlessShell& shell) : CDrvSim(box), shell_(shell) {}

  struct Note {
    // This number ties the notes to the shell's events: a note with the value k came after event k
    // - 1 and before event k. Trace relies on it to merge the two lists into one order.
    size_t event;  // how many shell events came before it
    std::string text;
  };
  std::vector<Note> notes;

  // Decides from the first byte of a packet whether a routine is running. The flag changes before
  // the packet is passed on, and an empty packet is passed on without looking at its first byte.
  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    if (n > 0 && bytes[0] == PC_CALL) inRoutine_ = true;
    if (n > 0 && (bytes[0] == PC_IDLE || bytes[0] == PC_END_ROUTINE)) inRoutine_ = false;
    return CDrvSim::SendPacket(bytes, n);
  }
  // The note is added after the base call, as in the other overrides, because it needs the call's
  // outcome: Add marks a zero result with "-failed".
  int ReadBlock(uint8_t* buf, uint16_t n) override {
    const int r = CDrvSim::ReadBlock(buf, n);
    Add("R" + std::to_string(n), r);
    return r;
  }
  int WriteBlock(const uint8_t* data, uint16_t n) override {
    const int r = CDrvSim::WriteBlock(data, n);
    Add("W" + std::to_string(n), r);
    return r;
  }
  int StatusBit(int* bit) override {
    const int r = CDrvSim::StatusBit(bit);
    Add("S" + std::to_string(*bit), r);
    return r;
  }
  int WriteStream(const uint8_t* data, uint16_t size, int16_t* count, int* stopped) override {
    // The count is both input and output: the number of words to send goes in and the number left
    // over comes out. It is saved here because the call overwrites it. "T2>0" is a stream of two
    // words sent in full, and "T2>1!" one that the box stopped with a word left.
    const int16_t before = *count;
    const int r = CDrvSim::WriteStream(data, size, count, stopped);
    Add("T" + std::to_string(before) + ">" + std::to_string(*count) + (*stopped ? "!" : ""), r);
    return r;
  }
  int WriteCommand(uint8_t b) override {
    const int r = CDrvSim::WriteCommand(b);
    Add("C" + std::to_string(b), r);
    // A command byte of 0 closes the stream. The flag is cleared after the note, so that "C0"
    // still appears as the last note of its block loop.
    if (b == 0) inRoutine_ = false;
    return r;
  }
  int WriteCommandStatusBit(uint8_t b, int* bit) override {
    const int r = CDrvSim::WriteCommandStatusBit(b, bit);
    Add("Q" + std::to_string(b) + "=" + std::to_string(*bit), r);
    return r;
  }

 private:
  void Add(std::string text, int result) {
    // Traffic outside a running routine, such as set-up packets, is dropped here, which keeps the
    // traces to the block loops.
    if (!inRoutine_) return;
    if (!result) text += "-failed";
    notes.push_back({shell_.events.size(), std::move(text)});
  }
  const HeadlessShell& shell_;
  bool inRoutine_ = false;
};

// Notes in a row, a repeated run of one to four of them written once with its count:
// "(W2 S1)x3 C0".
std::string Compressed(const std::vector<std::string>& notes) {
  // Works greedily from left to right: at each position it takes the repeated unit that covers the
  // most notes, writes it once with its count and goes on behind it. An empty list gives an empty
  // string.
  std::string out;
  for (size_t i = 0; i < notes.size();) {
    size_t bestLength = 1, bestCount = 1;
    for (size_t length = 1; length <= 4 && i + length <= notes.size(); ++length) {
      size_t count = 1;
      // Adds one repetition at a time, comparing the first unit with the next stretch of the same
      // length. The bound makes sure that the whole stretch lies inside the list. For W2 S1 W2 S1
      // C0 a length of 2 reaches a count of 2, and the result is "(W2 S1)x2 C0".
      while (i + (count + 1) * length <= notes.size() &&
             std::equal(notes.begin() + static_cast<ptrdiff_t>(i),
                        notes.begin() + static_cast<ptrdiff_t>(i + length),
                        notes.begin() + static_cast<ptrdiff_t>(i + count * length))) {
        ++count;
      }
      // A count of 1 is no repetition and must not win by its length alone. The strict comparison
      // leaves a tie to the shorter unit: eight R1 are covered equally by units of one, two and
      // four, and are written "R1x8".
      if (count > 1 && count * length > bestCount * bestLength) {
        bestLength = length;
        bestCount = count;
      }
    }
    std::string unit;
    for (size_t k = 0; k < bestLength; ++k)
      unit += (k ? " " : "") + notes[i + k];
    if (!out.empty()) out += " ";
    if (bestCount == 1) {
      out += unit;
    } else {
      out += (bestLength > 1 ? "(" + unit + ")" : unit) + "x" + std::to_string(bestCount);
    }
    i += bestLength * bestCount;
  }
  return out;
}

// A line the traced script routines print: the routine's tag, the operation code, the word
// address, the chip size, the first byte of _BUF_DataOut and, where the script has it,
// _BUF_BufAddress (hexadecimal bytes, low byte first, as PRINT_HEX gives them), told as
// "DevInit 4 @0 /80000 out 0" (and " buf f00000").
std::string Decoded(const std::string& text) {
  // The index is the tag that TraceLines stores and Traced hands out, so the two lists have to
  // change together. Slot 0 only fills the place, since the tags start at 1.
  static const char* const kNames[] = {"?",
                                       "DevInit",
                                       "DevReset",
                                       "GetId",
                                       "EraseSector",
                                       "ProtectSector",
                                       "PreUnprotect",
                                       "Unprotect",
                                       "ReadProtection",
                                       "Unlock",
                                       "SegmentRead",
                                       "PageFunction",
                                       "SegmentBlankCheck",
                                       "SegmentProgram",
                                       "SegmentVerify"};
  std::vector<unsigned> b;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    // Skips items that hold nothing but blanks, such as one left by a comma at the end of the
    // line; the number conversion below would throw on them.
    if (item.find_first_not_of(' ') == std::string::npos) continue;
    b.push_back(static_cast<unsigned>(std::stoul(item, nullptr, 16)));
  }
  // The two lengths are the two layouts of TraceLines: 1 tag + 1 operation code + 4 address + 4
  // size + 1 data byte = 11, and 4 more for the buffer address = 15. A line of another length, or
  // with an unknown tag, is returned as it came so that it still shows in the trace.
  if ((b.size() != 11 && b.size() != 15) || b[0] == 0 || b[0] >= std::size(kNames)) return text;
  // Puts four bytes together, low byte first: 00 00 08 00 becomes 80000h. The offsets used below
  // follow the layout: address at 2, chip size at 6, data byte at 10 and buffer address at 11.
  auto u32 = [&b](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; };
  char line[96];
  std::snprintf(line, sizeof line, "%s %u @%x /%x out %u", kNames[b[0]], b[1], u32(2), u32(6),
                b[10]);
  std::string decoded = line;
  if (b.size() == 15) {
    std::snprintf(line, sizeof line, " buf %x", u32(11));
    decoded += line;
  }
  return decoded;
}

// The script lines that print a traced routine's line (tag `tag`).
std::string TraceLines(int tag, bool bufAddress) {
  // Fills the script's `trace` buffer field by field and prints as many bytes as were filled, 11
  // or 15. Decoded tells the two forms apart by that length, so a field added here needs a new
  // length and offset there.
  return "  LOAD_BYTES trace, " + std::to_string(tag) +
         "\n"
         "  MOVE_BYTES trace, 1, _BUF_Mode, 0, 1\n"
         "  MOVE_BYTES trace, 2, _BUF_Address, 0, 4\n"
         "  MOVE_BYTES trace, 6, _BUF_ChipSize, 0, 4\n"
         "  MOVE_BYTES trace, 10, _BUF_DataOut, 0, 1\n" +
         (bufAddress ? "  MOVE_BYTES trace, 11, _BUF_BufAddress, 0, 4\n"
                       "  PRINT_HEX trace, 15, 0, 1\n"
                     : "  PRINT_HEX trace, 11, 0, 1\n");
}

// The variant of a device whose routines print a line each time they run (TraceLines): the
// set-up and reset of each step, the identification, and the sector, configuration, page and
// segment functions the device has.
Device Traced(Device d) {
  // Pairs a routine's opening line in the script with its tag. Being local, the struct hides the
  // function of the same name inside this body only.
  struct Traced {
    const char* opening;
    int tag;
  };
  // Each tag must match its name in Decoded: ProgramPage carries 11 and is shown as
  // "PageFunction". The order of the rows does not matter, as each opening is looked up by itself.
  static const Traced kRoutines[] = {
      {"routine DevInit {\n", 1},
      {"routine DevReset {\n", 2},
      {"routine GetId {\n", 3},
      {"routine EraseSector {\n", 4},
      {"routine ProtectSector {\n", 5},
      {"routine PreUnprotectSector {\n", 6},
      {"routine UnprotectSector {\n", 7},
      {"routine ReadProtection {\n", 8},
      {"routine UnlockSector {\n", 9},
      {"routine SegmentRead {\n", 10},
      {"routine SegmentBlankCheck {\n", 12},
      {"routine SegmentProgram {\n", 13},
      {"routine SegmentVerify {\n", 14},
      {"routine ProgramPage {\n", 11},
  };
  // The device's earlier edits are applied before the search. A routine that such an edit brings
  // in, like the UnlockSector of Unlocking, would not be found in the plain sample script and
  // would go untraced.
  const std::string source = Edited(SampleSource(d.sampleCode), d.edits);
  // Declares the `trace` buffer in the script's list of buffers. The lines that TraceLines inserts
  // use it, so this edit has to be there whichever routines are found.
  Edits edits = {{"buffer   status, again", "buffer   trace, status, again"}};
  const bool bufAddress = source.find("_BUF_BufAddress") != std::string::npos;
  for (const Traced& r : kRoutines) {
    // A script holds only some of these routines, so an edit is made just for the openings that
    // occur in it. The printing goes directly behind the opening and shows the buffers as they are
    // at the call, before the routine works on them.
    if (source.find(r.opening) != std::string::npos)
      edits.push_back({r.opening, r.opening + TraceLines(r.tag, bufAddress)});
  }
  return Variant(d, edits);
}

// What the chip holds before the command.
enum class Holds { kNothing, kData, kOtherData };

// One command from a known state and the full trace it must leave. The fields up to cancelAtPoll
// are its conditions, which the test applies in turn before it runs the slot; a zero, a -1 or an
// empty list in most of them leaves the selection's value alone.
struct TraceCase {
  const char* name;
  Device device;
  Slot slot;
  // Range and erase range are separate: "Erase040" has the address range 10h to 2Fh but erases and
  // blank-checks 10000h to 2FFFFh, since the erase command works by the second pair.
  uint32_t first, last;           // the words of the range
  int32_t eraseFirst, eraseLast;  // the erase range (-1: the device's)
  uint32_t flags;                 // 0: the device's own
  std::vector<std::pair<int, uint16_t>> radios;
  // Bit k stands for sector k. With 05h in "Secure040" the calls for sectors 0 and 2 carry "out 1"
  // and the others "out 0".
  uint32_t protection;  // configuration word 0
  Holds holds;
  std::vector<int> answers;        // the boxes' answers
  // The break address follows from the number of polls. In "ReadCancelled040" 20 blocks of two
  // words are read before the loop stops, so 28h words from 10h on, and the line says 38h.
  // "PageCancelled010" starts on page 1, finishes two pages and reports page 3.
  long cancelAtPoll;               // the progress dialog's poll that presses Cancel (0: none)
  // The block sizes in these lines are a hundredth of the work, rounded down and at least 1. 120h
  // words go as 144 blocks of 2; 200h words as 102 blocks of 5 and one of 2; 32 words one by one.
  // Page streams count in pages: 198 pages go one at a time and 200 pages two at a time.
  std::vector<std::string> trace;  // what the command shows
};

void PrintTo(const TraceCase& c, std::ostream* out) {
  *out << c.name;
}

// Declared ahead because the instantiation below names it, while the table itself stands further
// down, behind the Calls and Joined helpers that it is built with.
const std::vector<TraceCase>& TraceCases();

class FlashTraces : public CodeTest, public ::testing::WithParamInterface<TraceCase> {
 protected:
  // The command's lines (level and text), the boxes it asked, its progress dialogs ("[" and the
  // title, "]" when it closes), the wait cursor, the traced routines' lines and the block
  // primitives between them ("> " and the notes), in the order they came.
  std::vector<std::string> Trace(const BlockTrace& driver) const {
    // Merges two lists, the shell's events and the driver's notes, into one sequence. Notes that
    // fall between two shown events are joined into a single compressed line, so a loop of 144
    // reads between "[Reading" and "]" becomes "> R2x144 C0".
    std::vector<std::string> lines;
    size_t note = 0;
    auto notesUpTo = [&](size_t events) {
      std::vector<std::string> run;
      // A note numbered k belongs in front of event k, hence "less than or equal". The index
      // `note` lives outside the lambda and only moves forward, so each note is written once.
      for (; note < driver.notes.size() && driver.notes[note].event <= events; ++note)
        run.push_back(driver.notes[note].text);
      if (!run.empty()) lines.push_back("> " + Compressed(run));
    };
    for (size_t i = 0; i < shell.events.size(); ++i) {
      const ShellEvent& e = shell.events[i];
      std::string line;
      switch (e.kind) {
        case ShellEvent::kLog:
          // The script's printed lines arrive as info messages that begin with a blank; that blank
          // is how they are told from the command's own info lines, such as "User Break Address
          // 38h". They are decoded and indented, and other log lines are shown with their level in
          // front.
          if (e.value == kMsgInfo && !e.text.empty() && e.text[0] == ' ') {
            line = "  " + Decoded(e.text);
          } else {
            // The elapsed time can vary from run to run, so its text is replaced by a fixed word
            // while the line's presence and place are still checked.
            line = std::to_string(e.value) + " " +
                   (IsElapsedTime(e.text) ? std::string("<elapsed>") : e.text);
          }
          break;
        case ShellEvent::kBox:
          line = "? " + e.text;
          break;
        case ShellEvent::kWorkShown:
          line = "[" + e.text;
          break;
        case ShellEvent::kWorkClosed:
          line = "]";
          break;
        case ShellEvent::kWaitCursor:
          line = e.value ? "(wait" : "wait)";
          break;
        // An event of another kind is left out before the notes are flushed. The notes on both
        // sides of it therefore stay together in one line and are not split by something the trace
        // does not show.
        default:
          continue;
      }
      // The notes have to go out before the event's own line, because they happened before it.
      notesUpTo(i);
      lines.push_back(line);
    }
    // Writes whatever came after the last shown event; no later event would bring it out.
    notesUpTo(SIZE_MAX);
    return lines;
  }
};

INSTANTIATE_TEST_SUITE_P(Flash, FlashTraces, ::testing::ValuesIn(TraceCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Selects the traced variant, sets ranges, options, buffer and chip to the row's state, and only
// then starts recording. The whole sequence is compared as one list, so an extra, missing or moved
// step, address or block fails the row.
TEST_P(FlashTraces, ACommandRunsItsStepsWithTheirCodesAddressesBlocksAndLines) {
  const TraceCase& c = GetParam();
  Start(Traced(c.device));
  ASSERT_FALSE(HasFatalFailure());
  TQXMemGroup* g = dynamic_cast<TQXMemGroup*>(gCurrentGroup);
  const int w = g->WordBytes();
  Range(c.first, c.last, w);
  if (c.eraseFirst >= 0) {
    g->Number(kFlashStartErase) = c.eraseFirst;
    g->Number(kFlashEndErase) = c.eraseLast;
  }
  if (c.flags != 0) g->options->optionFlags = c.flags;
  for (const auto& [radio, value] : c.radios)
    g->options->radioValues[radio] = value;
  if (g->configMap != nullptr) g->configMap->options[0] = c.protection;
  // The pattern's seed comes from the first word, so data written to the wrong place would show.
  // In "Compare040" the range starts at 10h, the seed is 15h, and 15h is the first buffer byte the
  // command reports.
  const std::vector<uint8_t> data = FillRange(static_cast<int>(c.first) + 5);
  if (c.holds != Holds::kNothing) {
    for (size_t i = 0; i < range.size(); ++i) {
      // The complement differs from the data in each bit, so a verify or compare fails at the
      // first word: 15h against EAh. Programming over it fails as well, since a flash cell can
      // only go from 1 to 0: 15h on top of EAh leaves the 00h shown in "ProgramOverData040".
      chip->Poke(range[i], c.holds == Holds::kData ? data[i] : static_cast<uint8_t>(~data[i]));
    }
  }
  // Made after the selection and the filling of the chip, so their traffic is not noted. The guard
  // below puts it in as the driver and, being declared later, is destroyed first, while the driver
  // still exists.
  BlockTrace driver(box(), shell);
  ScopedDriver guard(&driver);
  // Must come before the command, as the notes store positions in this event list; events left
  // from the selection would also show up at the head of the trace.
  shell.Clear();
  shell.boxAnswers.assign(c.answers.begin(), c.answers.end());
  // The poll number in the row counts from the start of the command, so the polls made so far are
  // added. Zero stays zero and means that Cancel is never pressed.
  shell.cancelAtPoll = c.cancelAtPoll > 0 ? shell.polls + c.cancelAtPoll : 0;
  // The result is not checked on its own: the trace holds either the "completed" line or the
  // "error found" line that goes with it.
  Command(c.slot);
  const std::vector<std::string> trace = Trace(driver);
  EXPECT_EQ(trace, c.trace) << TraceText(trace);
}

// The lines of a traced routine called `count` times, from word `from` on, `step` words apart
// (one call per sector), with bit k of `out` in _BUF_DataOut at call k.
std::vector<std::string> Calls(const char* routine, int mode, uint32_t from, uint32_t step,
                               int count, uint32_t size, uint32_t out = 0) {
  // Stands for one line per sector. With from 0, step 10000h, count 8 and out 5 the addresses run
  // from @0 to @70000, and "out 1" appears at calls 0 and 2. The step must be the distance of
  // equal sectors; "Erase002B" can use it because its three sectors start at 4000h, 6000h and
  // 8000h.
  std::vector<std::string> lines;
  for (int k = 0; k < count; ++k) {
    char line[96];
    // Has to give the same text as Decoded, with the two blanks that Trace puts in front, or each
    // row that uses Calls fails. It has no "buf" part, so it serves only devices whose script
    // lacks _BUF_BufAddress.
    std::snprintf(line, sizeof line, "  %s %d @%x /%x out %u", routine, mode,
                  from + static_cast<uint32_t>(k) * step, size, (out >> k) & 1u);
    lines.push_back(line);
  }
  return lines;
}

// Puts literal lines and the results of Calls together in the given order, since a row's trace is
// a single flat list.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& part : parts)
    lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// The number after a routine's name is the operation code of the step: 1 read, 2 program, 4
// verify, 5 compare, 7 erase, 11 blank check, 12 configuration read, 13 protect, 14 unprotect, 15
// unlock. Numbers in front of the other lines are message levels. DevReset shows the address as
// the step left it, for instance @80000 after a walk over the 29F040's eight sectors.
const std::vector<TraceCase>& TraceCases() {
  // clang-format off
  static const std::vector<TraceCase> cases = {
      {"Read040", k040, kRead, 0x10, 0x12F, -1, -1, 0, {}, 0x01, Holds::kData, {}, 0,
       Joined({{"  GetId 1 @0 /80000 out 0",
                "2 Reading Configuration .....",
                "  DevInit 12 @10 /80000 out 0"},
               Calls("ReadProtection", 12, 0x0, 0x10000, 8, 0x80000),
               {"  DevReset 12 @80000 /80000 out 0",
                "2 Reading .....",
                "  DevInit 1 @10 /80000 out 0",
                "[Reading",
                "> R2x144 C0",
                "]",
                "  DevReset 1 @10 /80000 out 0",
                "2 Read completed !",
                "2 Read Checksum = 07F770D0h ",
                "1 <elapsed>"}})},
      {"Program040", k040, kProgram, 0x10, 0x12F, -1, -1, 0, {}, 0x01, Holds::kNothing, {}, 0,
       {"  GetId 2 @0 /80000 out 0",
        "2 Blank Checking .....",
        "  DevInit 11 @10 /80000 out 0",
        "[Blank Checking",
        "> (W2 S1)x144 C0",
        "]",
        "  DevReset 11 @10 /80000 out 0",
        "2 Programming .....",
        "  DevInit 2 @10 /80000 out 0",
        "[Programming",
        "> T2>0x144 Q1=1 C0",
        "]",
        "  DevReset 2 @10 /80000 out 0",
        "2 Verifying at 4.75V",
        "  DevInit 4 @10 /80000 out 0",
        "[Verifying at 4.75V",
        "> T2>0x144 Q1=1 C0",
        "]",
        "  DevReset 4 @10 /80000 out 0",
        "2 Verifying at 5.25V",
        "  DevInit 4 @10 /80000 out 0",
        "[Verifying at 5.25V",
        "> T2>0x144 Q1=1 C0",
        "]",
        "  DevReset 4 @10 /80000 out 0",
        "2 Program completed !",
        "1 <elapsed>"}},
      {"Erase040", k040, kErase, 0x10, 0x2F, 0x10000, 0x2FFFF, 0, {}, 0x01, Holds::kData, {}, 0,
       Joined({{"2 UnProtecting .....",
                "  DevInit 14 @10 /80000 out 0"},
               Calls("PreUnprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x1),
               Calls("Unprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x1),
               {"  DevReset 14 @80000 /80000 out 0",
                "2 Erasing .....",
                "  DevInit 7 @10000 /80000 out 0",
                "[Erase",
                "  EraseSector 7 @10000 /80000 out 0",
                "  EraseSector 7 @20000 /80000 out 0",
                "]",
                "  DevReset 7 @30000 /80000 out 0",
                "2 Blank Checking .....",
                "  DevInit 11 @10000 /80000 out 0",
                "[Blank Checking",
                "> (W2 S1)x101 C0",
                "]",
                "  DevReset 11 @10000 /80000 out 0",
                "2 Erase completed !",
                "1 <elapsed>"}})},
      {"Secure040", k040, kSecure, 0x10, 0x2F, -1, -1, 0, {}, 0x05, Holds::kNothing, {}, 0,
       Joined({{"  GetId 13 @0 /80000 out 0",
                "2 UnProtecting .....",
                "  DevInit 14 @10 /80000 out 0"},
               Calls("PreUnprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x5),
               Calls("Unprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x5),
               {"  DevReset 14 @80000 /80000 out 0",
                "2 Writing configured protection option ...",
                "  DevInit 13 @10 /80000 out 0",
                "  ProtectSector 13 @0 /80000 out 1",
                "  PreUnprotect 13 @0 /80000 out 1",
                "  ProtectSector 13 @10000 /80000 out 0",
                "  ProtectSector 13 @20000 /80000 out 1",
                "  PreUnprotect 13 @20000 /80000 out 1"},
               Calls("ProtectSector", 13, 0x30000, 0x10000, 5, 0x80000),
               {"  DevReset 13 @80000 /80000 out 0",
                "2 Writing configured protection option completed !",
                "1 <elapsed>"}})},
      {"Compare040", k040, kCompare, 0x10, 0x13, -1, -1, 0, {}, 0x01, Holds::kOtherData, {}, 0,
       {"  GetId 5 @0 /80000 out 0",
        "2 Compare...",
        "  DevInit 5 @10 /80000 out 0",
        "[Compare...",
        "> T1>0 T1>0! R1",
        "1 Address = 10h, Buffer data = 15h, Device data = EAh",
        "> T1>0 T1>0! R1",
        "1 Address = 11h, Buffer data = 1Ch, Device data = E3h",
        "> T1>0 T1>0! R1",
        "1 Address = 12h, Buffer data = 23h, Device data = DCh",
        "> T1>0 Q1=0 R1",
        "1 Address = 13h, Buffer data = 2Ah, Device data = D5h",
        "> C0",
        "]",
        "  DevReset 5 @10 /80000 out 0",
        "2 Compare completed !",
        "1 <elapsed>"}},
      {"Erase002B", k002B, kErase, 0x10, 0x2F, 0x4000, 0x1FFFF, 0, {}, 0, Holds::kNothing, {}, 0,
       Joined({{"2 Erasing .....",
                "  DevInit 7 @4000 /40000 out 0",
                "[Erase"},
               Calls("EraseSector", 7, 0x4000, 0x2000, 3, 0x40000),
               {"]",
                "  DevReset 7 @20000 /40000 out 0",
                "2 Blank Checking .....",
                "  DevInit 11 @4000 /40000 out 0",
                "[Blank Checking",
                "> (W2 S1)x101 C0",
                "]",
                "  DevReset 11 @4000 /40000 out 0",
                "2 Erase completed !",
                "1 <elapsed>"}})},
      {"Program010", k010, kProgram, 0x80, 0x27F, -1, -1, 0, {}, 0, Holds::kNothing, {}, 0,
       {"  GetId 2 @0 /20000 out 0",
        "2 Blank Checking .....",
        "  DevInit 11 @80 /20000 out 0",
        "[Blank Checking",
        "> (W2 S1)x103 C0",
        "]",
        "  DevReset 11 @80 /20000 out 0",
        "2 Programming .....",
        "  DevInit 2 @80 /20000 out 0",
        "[Programming",
        "  PageFunction 2 @80 /20000 out 0",
        "> W128 S1",
        "  PageFunction 2 @100 /20000 out 0",
        "> W128 S1",
        "  PageFunction 2 @180 /20000 out 0",
        "> W128 S1",
        "  PageFunction 2 @200 /20000 out 0",
        "> W128 S1 C0",
        "]",
        "  DevReset 2 @280 /20000 out 0",
        "2 Verifying at 4.75V",
        "  DevInit 4 @80 /20000 out 0",
        "[Verifying at 4.75V",
        "> T5>0x102 T2>0 Q1=1 C0",
        "]",
        "  DevReset 4 @80 /20000 out 0",
        "2 Verifying at 5.25V",
        "  DevInit 4 @80 /20000 out 0",
        "[Verifying at 5.25V",
        "> T5>0x102 T2>0 Q1=1 C0",
        "]",
        "  DevReset 4 @80 /20000 out 0",
        "2 Program completed !",
        "1 <elapsed>"}},
      {"Program16KW", k16KW, kProgram, 0x1FF0, 0x200F, -1, -1, 0, {}, 0, Holds::kNothing, {}, 0,
       {"  GetId 2 @0 /2080 out 0 buf 0",
        "  GetId 2 @1 /2080 out 0 buf 0",
        "  GetId 2 @e /2080 out 0 buf 0",
        "  GetId 2 @f /2080 out 0 buf 0",
        "2 Blank Checking .....",
        "  DevInit 11 @1ff0 /2080 out 0 buf 0",
        "[Blank Checking",
        "  SegmentBlankCheck 11 @1ff0 /2080 out 0 buf 3fe0",
        "> (W2 S1)x16 C0",
        "  SegmentBlankCheck 11 @0 /2080 out 0 buf f00000",
        "> (W2 S1)x16 C0",
        "]",
        "  DevReset 11 @0 /2080 out 0 buf f00000",
        "2 Programming .....",
        "  DevInit 2 @1ff0 /2080 out 0 buf f00000",
        "[Programming",
        "  SegmentProgram 2 @1ff0 /2080 out 0 buf 3fe0",
        "> T1>0x16 Q1=1 C0",
        "  SegmentProgram 2 @0 /2080 out 0 buf f00000",
        "> T1>0x16 Q1=1 C0",
        "]",
        "  DevReset 2 @0 /2080 out 0 buf f00000",
        "2 Verifying at 4.5V",
        "  DevInit 4 @1ff0 /2080 out 0 buf f00000",
        "[Verifying at 4.5V",
        "  SegmentVerify 4 @1ff0 /2080 out 0 buf 3fe0",
        "> T1>0x16 Q1=1 C0",
        "  SegmentVerify 4 @0 /2080 out 0 buf f00000",
        "> T1>0x16 Q1=1 C0",
        "]",
        "  DevReset 4 @0 /2080 out 0 buf f00000",
        "2 Verifying at 5.5V",
        "  DevInit 4 @1ff0 /2080 out 0 buf f00000",
        "[Verifying at 5.5V",
        "  SegmentVerify 4 @1ff0 /2080 out 0 buf 3fe0",
        "> T1>0x16 Q1=1 C0",
        "  SegmentVerify 4 @0 /2080 out 0 buf f00000",
        "> T1>0x16 Q1=1 C0",
        "]",
        "  DevReset 4 @0 /2080 out 0 buf f00000",
        "2 Program completed !",
        "1 <elapsed>"}},
      {"ForcedEraseUnlockProtect040", Unlocking(k040), kProgram, 0x10, 0x2F, 0, 0xFFFF,
       MEMOPT_DEVICE_ID_CHECK | MEMOPT_PROGRAM | MEMOPT_VERIFY | MEMOPT_PROTECT |
       MEMOPT_FORCE_ERASE, {{kRadioVerifyFactors, 1}}, 0x02, Holds::kOtherData, {}, 0,
       Joined({{"2 UnProtecting .....",
                "  DevInit 14 @10 /80000 out 0"},
               Calls("PreUnprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x2),
               Calls("Unprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x2),
               {"  DevReset 14 @80000 /80000 out 0",
                "2 UnLocking .....",
                "  DevInit 15 @0 /80000 out 0",
                "[UnLock"},
               Calls("Unlock", 15, 0x0, 0x10000, 8, 0x80000),
               {"]",
                "  DevReset 15 @80000 /80000 out 0",
                "2 Erasing .....",
                "  DevInit 7 @0 /80000 out 0",
                "(wait",
                "  EraseSector 7 @0 /80000 out 0",
                "wait)",
                "  DevReset 7 @10000 /80000 out 0",
                "2 UnLocking .....",
                "  DevInit 15 @0 /80000 out 0",
                "[UnLock"},
               Calls("Unlock", 15, 0x0, 0x10000, 8, 0x80000),
               {"]",
                "  DevReset 15 @80000 /80000 out 0",
                "2 Programming .....",
                "  DevInit 2 @10 /80000 out 0",
                "[Programming",
                "> T1>0x32 Q1=1 C0",
                "]",
                "  DevReset 2 @10 /80000 out 0",
                "2 Verifying at 4.5V",
                "  DevInit 4 @10 /80000 out 0",
                "[Verifying at 4.5V",
                "> T1>0x32 Q1=1 C0",
                "]",
                "  DevReset 4 @10 /80000 out 0",
                "2 Verifying at 5.5V",
                "  DevInit 4 @10 /80000 out 0",
                "[Verifying at 5.5V",
                "> T1>0x32 Q1=1 C0",
                "]",
                "  DevReset 4 @10 /80000 out 0",
                "2 Writing configured protection option ...",
                "  DevInit 13 @10 /80000 out 0",
                "  ProtectSector 13 @0 /80000 out 0",
                "  ProtectSector 13 @10000 /80000 out 1",
                "  PreUnprotect 13 @10000 /80000 out 1"},
               Calls("ProtectSector", 13, 0x20000, 0x10000, 6, 0x80000),
               {"  DevReset 13 @80000 /80000 out 0",
                "2 Program completed !",
                "1 <elapsed>"}})},
      {"NotBlankCancelled040", k040, kProgram, 0x10, 0x2F, -1, -1, MEMOPT_BLANK_CHECK |
       MEMOPT_PROGRAM | MEMOPT_VERIFY, {}, 0x01, Holds::kOtherData, {kIdCancel}, 0,
       {"2 Blank Checking .....",
        "  DevInit 11 @10 /80000 out 0",
        "[Blank Checking",
        "> W2 S0 R2",
        "4 Blank checking error on Device Address 10h",
        "> C0",
        "]",
        "  DevReset 11 @10 /80000 out 0",
        "? Device is not blank, do you still want to program ?",
        "4 Program error found !",
        "1 <elapsed>"}},
      {"NotBlankAutoErase040", k040, kProgram, 0x10, 0x2F, 0x0, 0xFFFF, MEMOPT_BLANK_CHECK |
       MEMOPT_PROGRAM | MEMOPT_AUTO_ERASE, {}, 0x01, Holds::kOtherData, {}, 0,
       Joined({{"2 Blank Checking .....",
                "  DevInit 11 @10 /80000 out 0",
                "[Blank Checking",
                "> W2 S0 R2",
                "4 Blank checking error on Device Address 10h",
                "> C0",
                "]",
                "  DevReset 11 @10 /80000 out 0",
                "2 UnProtecting .....",
                "  DevInit 14 @10 /80000 out 0"},
               Calls("PreUnprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x1),
               Calls("Unprotect", 14, 0x0, 0x10000, 8, 0x80000, 0x1),
               {"  DevReset 14 @80000 /80000 out 0",
                "2 Erasing .....",
                "  DevInit 7 @0 /80000 out 0",
                "(wait",
                "  EraseSector 7 @0 /80000 out 0",
                "wait)",
                "  DevReset 7 @10000 /80000 out 0",
                "2 Programming .....",
                "  DevInit 2 @10 /80000 out 0",
                "[Programming",
                "> T1>0x32 Q1=1 C0",
                "]",
                "  DevReset 2 @10 /80000 out 0",
                "2 Program completed !",
                "1 <elapsed>"}})},
      {"ProgramOverData040", k040, kProgram, 0x10, 0x2F, -1, -1, kProgramOnly, {}, 0x01,
       Holds::kOtherData, {}, 0,
       {"2 Programming .....",
        "  DevInit 2 @10 /80000 out 0",
        "[Programming",
        "> T1>0 T1>0! R1",
        "4 Buffer Address 10h",
        "4 Device Address 10h",
        "4 Expect Data 15h",
        "4 Device Data 00h",
        "> C0",
        "]",
        "  DevReset 2 @10 /80000 out 0",
        "4 Program error found !",
        "1 <elapsed>"}},
      {"VerifyOnce040", k040, kVerify, 0x10, 0x2F, -1, -1, 0, {{kRadioVerifyFactors, 2}}, 0x01,
       Holds::kData, {}, 0,
       {"  GetId 4 @0 /80000 out 0",
        "2 Verifying at 5V",
        "  DevInit 4 @10 /80000 out 0",
        "[Verifying at 5V",
        "> T1>0x32 Q1=1 C0",
        "]",
        "  DevReset 4 @10 /80000 out 0",
        "2 Verify completed !",
        "1 <elapsed>"}},
      {"VerifyFails040", k040, kVerify, 0x10, 0x2F, -1, -1, 0, {}, 0x01, Holds::kOtherData, {}, 0,
       {"  GetId 4 @0 /80000 out 0",
        "2 Verifying at 4.75V",
        "  DevInit 4 @10 /80000 out 0",
        "[Verifying at 4.75V",
        "> T1>0 T1>0! R1",
        "4 Buffer Address 10h",
        "4 Device Address 10h",
        "4 Expect Data 15h",
        "4 Device Data EAh",
        "> C0",
        "]",
        "  DevReset 4 @10 /80000 out 0",
        "4 Verify error found !",
        "1 <elapsed>"}},
      {"ReadCancelled040", k040, kRead, 0x10, 0x12F, -1, -1, 0, {}, 0x01, Holds::kData, {}, 20,
       Joined({{"  GetId 1 @0 /80000 out 0",
                "2 Reading Configuration .....",
                "  DevInit 12 @10 /80000 out 0"},
               Calls("ReadProtection", 12, 0x0, 0x10000, 8, 0x80000),
               {"  DevReset 12 @80000 /80000 out 0",
                "2 Reading .....",
                "  DevInit 1 @10 /80000 out 0",
                "[Reading",
                "> R2x20 C0",
                "]",
                "1 User Break Address 38h",
                "  DevReset 1 @10 /80000 out 0",
                "3 Read Aborted !",
                "4 Read error found !",
                "2 Read Checksum = 07F770D0h ",
                "1 <elapsed>"}})},
      {"ProgramCancelled040", k040, kProgram, 0x10, 0x12F, -1, -1, kProgramOnly, {}, 0x01,
       Holds::kNothing, {}, 20,
       {"2 Programming .....",
        "  DevInit 2 @10 /80000 out 0",
        "[Programming",
        "> T2>0x20 C0",
        "]",
        "1 User Break Address 38h",
        "  DevReset 2 @10 /80000 out 0",
        "3 Program Aborted !",
        "4 Program error found !",
        "1 <elapsed>"}},
      {"BlankCheckCancelled040", k040, kBlankCheck, 0x10, 0x12F, -1, -1, 0, {}, 0x01,
       Holds::kNothing, {}, 20,
       {"  GetId 11 @0 /80000 out 0",
        "2 Blank Checking .....",
        "  DevInit 11 @10 /80000 out 0",
        "[Blank Checking",
        "> (W2 S1)x20 C0",
        "]",
        "1 User Break On Buffer Address 38h",
        "  DevReset 11 @10 /80000 out 0",
        "3 Blank Check Aborted !",
        "4 Blank Check error found !",
        "1 <elapsed>"}},
      {"BlankCheckFails040", k040, kBlankCheck, 0x10, 0x2F, -1, -1, 0, {}, 0x01, Holds::kData, {},
       0,
       {"  GetId 11 @0 /80000 out 0",
        "2 Blank Checking .....",
        "  DevInit 11 @10 /80000 out 0",
        "[Blank Checking",
        "> W2 S0 R2",
        "4 Blank checking error on Device Address 10h",
        "> C0",
        "]",
        "  DevReset 11 @10 /80000 out 0",
        "4 Blank Check error found !",
        "1 <elapsed>"}},
      {"ReadListB040", ListBConfiguration(k040), kRead, 0x10, 0x2F, -1, -1, 0, {}, 0x01,
       Holds::kData, {}, 0,
       {"  GetId 1 @0 /80000 out 0",
        "2 Reading Configuration .....",
        "  DevInit 12 @10 /80000 out 0",
        "  ReadProtection 12 @0 /80000 out 0",
        "  DevReset 12 @0 /80000 out 0",
        "2 Reading .....",
        "  DevInit 1 @10 /80000 out 0",
        "[Reading",
        "> R1x32 C0",
        "]",
        "  DevReset 1 @10 /80000 out 0",
        "2 Read completed !",
        "2 Read Checksum = 07F7F050h ",
        "1 <elapsed>"}},
      {"Read16KW", k16KW, kRead, 0x1FF8, 0x2007, -1, -1, 0, {}, 0, Holds::kData, {}, 0,
       {"  GetId 1 @0 /2080 out 0 buf 0",
        "  GetId 1 @1 /2080 out 0 buf 0",
        "  GetId 1 @e /2080 out 0 buf 0",
        "  GetId 1 @f /2080 out 0 buf 0",
        "2 Reading .....",
        "  DevInit 1 @1ff8 /2080 out 0 buf 0",
        "[Reading",
        "  SegmentRead 1 @1ff8 /2080 out 0 buf 3ff0",
        "> R2x8 C0",
        "  SegmentRead 1 @0 /2080 out 0 buf f00000",
        "> R2x8 C0",
        "]",
        "  DevReset 1 @0 /2080 out 0 buf f00000",
        "2 Read completed !",
        "2 Read Checksum = EF10E5B8h ",
        "1 <elapsed>"}},
      {"BlankCheckFails16KW", k16KW, kBlankCheck, 0x1FF8, 0x2007, -1, -1, 0, {}, 0, Holds::kData,
       {}, 0,
       {"  GetId 11 @0 /2080 out 0 buf 0",
        "  GetId 11 @1 /2080 out 0 buf 0",
        "  GetId 11 @e /2080 out 0 buf 0",
        "  GetId 11 @f /2080 out 0 buf 0",
        "2 Blank Checking .....",
        "  DevInit 11 @1ff8 /2080 out 0 buf 0",
        "[Blank Checking",
        "  SegmentBlankCheck 11 @1ff8 /2080 out 0 buf 3ff0",
        "> W2 S0 R2",
        "4 Blank checking error on BufAddress 3ff0h DevAddress 1ff8h",
        "> C0",
        "]",
        "  DevReset 11 @1ff8 /2080 out 0 buf 3ff0",
        "4 Blank Check error found !",
        "1 <elapsed>"}},
      {"VerifyFails16KW", k16KW, kVerify, 0x1FF8, 0x2007, -1, -1, 0, {}, 0, Holds::kOtherData, {},
       0,
       {"  GetId 4 @0 /2080 out 0 buf 0",
        "  GetId 4 @1 /2080 out 0 buf 0",
        "  GetId 4 @e /2080 out 0 buf 0",
        "  GetId 4 @f /2080 out 0 buf 0",
        "2 Verifying at 4.5V",
        "  DevInit 4 @1ff8 /2080 out 0 buf 0",
        "[Verifying at 4.5V",
        "  SegmentVerify 4 @1ff8 /2080 out 0 buf 3ff0",
        "> T1>0 T1>0! R2",
        "4 Buffer Address 3ff0h",
        "4 Device Address 1ff8h",
        "4 Expect Data 6DFDh",
        "4 Device Data 9202h",
        "> C0",
        "]",
        "  DevReset 4 @1ff8 /2080 out 0 buf 3ff0",
        "4 Verify error found !",
        "1 <elapsed>"}},
      {"PageStream010", PageStream(k010), kProgram, 0x80, 0x27F, -1, -1, kProgramOnly, {}, 0,
       Holds::kNothing, {}, 0,
       {"2 Programming .....",
        "  DevInit 2 @80 /20000 out 0",
        "[Programming",
        "> T1>0x4 C0",
        "]",
        "  DevReset 2 @80 /20000 out 0",
        "2 Program completed !",
        "1 <elapsed>"}},
      {"PageFails010", k010, kProgram, 0x80, 0x27F, -1, -1, kProgramOnly, {}, 0, Holds::kOtherData,
       {}, 0,
       {"2 Programming .....",
        "  DevInit 2 @80 /20000 out 0",
        "[Programming",
        "  PageFunction 2 @80 /20000 out 0",
        "> W128 S0",
        "4 Programming error on Page 1h",
        "> C0",
        "]",
        "  DevReset 2 @100 /20000 out 0",
        "4 Program error found !",
        "1 <elapsed>"}},
      {"PageStreamFails010", PageStream(k010), kProgram, 0x80, 0x27F, -1, -1, kProgramOnly, {}, 0,
       Holds::kOtherData, {}, 0,
       {"2 Programming .....",
        "  DevInit 2 @80 /20000 out 0",
        "[Programming",
        "> T1>0!",
        "4 Programming error on Page 1h",
        "> C0",
        "]",
        "  DevReset 2 @80 /20000 out 0",
        "4 Program error found !",
        "1 <elapsed>"}},
      {"PageCancelled010", k010, kProgram, 0x80, 0x27F, -1, -1, kProgramOnly, {}, 0,
       Holds::kNothing, {}, 2,
       {"2 Programming .....",
        "  DevInit 2 @80 /20000 out 0",
        "[Programming",
        "  PageFunction 2 @80 /20000 out 0",
        "> W128 S1",
        "  PageFunction 2 @100 /20000 out 0",
        "> W128 S1 C0",
        "]",
        "1 User Break Page 3h",
        "  DevReset 2 @180 /20000 out 0",
        "3 Program Aborted !",
        "4 Program error found !",
        "1 <elapsed>"}},
      {"Compare16KW", k16KW, kCompare, 0x1FFE, 0x2001, -1, -1, 0, {}, 0, Holds::kOtherData, {}, 0,
       {"  GetId 5 @0 /2080 out 0 buf 0",
        "  GetId 5 @1 /2080 out 0 buf 0",
        "  GetId 5 @e /2080 out 0 buf 0",
        "  GetId 5 @f /2080 out 0 buf 0",
        "2 Compare...",
        "  DevInit 5 @1ffe /2080 out 0 buf 0",
        "[Compare...",
        "  SegmentVerify 5 @1ffe /2080 out 0 buf 3ffc",
        "> T1>0 T1>0! R2",
        "1 Address = 1ffeh, Buffer data = 1F03h, Device data = E0FCh",
        "> T1>0 Q1=0 R2",
        "1 Address = 1fffh, Buffer data = 260Ah, Device data = D9F5h",
        "> C0",
        "  SegmentVerify 5 @0 /2080 out 0 buf f00000",
        "> T1>0 T1>0! R2",
        "1 Address = 0h, Buffer data = FFFFh, Device data = D2EEh",
        "> T1>0 Q1=0 R2",
        "1 Address = 1h, Buffer data = FFFFh, Device data = CBE7h",
        "> C0",
        "]",
        "  DevReset 5 @0 /2080 out 0 buf f00000",
        "2 Compare completed !",
        "1 <elapsed>"}},
      {"VerifyOnce16KW", k16KW, kVerify, 0x1FF0, 0x1FFF, -1, -1, 0, {{kRadioVerifyLevels, 1}}, 0,
       Holds::kData, {}, 0,
       {"  GetId 4 @0 /2080 out 0 buf 0",
        "  GetId 4 @1 /2080 out 0 buf 0",
        "  GetId 4 @e /2080 out 0 buf 0",
        "  GetId 4 @f /2080 out 0 buf 0",
        "2 Verifying at 5V",
        "  DevInit 4 @1ff0 /2080 out 0 buf 0",
        "[Verifying at 5V",
        "  SegmentVerify 4 @1ff0 /2080 out 0 buf 3fe0",
        "> T1>0x16 Q1=1 C0",
        "]",
        "  DevReset 4 @1ff0 /2080 out 0 buf 3fe0",
        "2 Verify completed !",
        "1 <elapsed>"}},
      {"Erase16KW", k16KW, kErase, 0x10, 0x2F, -1, -1, 0, {}, 0, Holds::kData, {}, 0,
       {"2 Erasing .....",
        "  DevInit 7 @0 /2080 out 0 buf 0",
        "[Erase",
        "  EraseSector 7 @0 /2080 out 0 buf 0",
        "  EraseSector 7 @1000 /2080 out 0 buf 0",
        "]",
        "  DevReset 7 @2000 /2080 out 0 buf 0",
        "2 Blank Checking .....",
        "  DevInit 11 @0 /2080 out 0 buf 0",
        "[Blank Checking",
        "  SegmentBlankCheck 11 @0 /2080 out 0 buf 0",
        "> (W2 S1)x102 C0",
        "]",
        "  DevReset 11 @0 /2080 out 0 buf 0",
        "2 Erase completed !",
        "1 <elapsed>"}},
      {"PreErase040", PreErasing(k040), kErase, 0x10, 0x2F, 0, 0xFFFF, 0, {}, 0, Holds::kData, {},
       0,
       Joined({{"2 UnProtecting .....",
                "  DevInit 14 @10 /80000 out 0"},
               Calls("PreUnprotect", 14, 0x0, 0x10000, 8, 0x80000),
               Calls("Unprotect", 14, 0x0, 0x10000, 8, 0x80000),
               {"  DevReset 14 @80000 /80000 out 0",
                "2 Erasing .....",
                "  DevInit 7 @0 /80000 out 0",
                "[PreErasing",
                "> T5242>0x100 T88>0 Q1=1 C0",
                "]",
                "(wait",
                "  EraseSector 7 @0 /80000 out 0",
                "wait)",
                "  DevReset 7 @10000 /80000 out 0",
                "2 Blank Checking .....",
                "  DevInit 11 @0 /80000 out 0",
                "[Blank Checking",
                "> (W2 S1)x101 C0",
                "]",
                "  DevReset 11 @0 /80000 out 0",
                "2 Erase completed !",
                "1 <elapsed>"}})},
      {"IdMismatchAbort040", kOther040, kRead, 0x10, 0x2F, -1, -1, 0, {}, 0x01, Holds::kNothing,
       {kIdAbort}, 0,
       {"  GetId 1 @0 /80000 out 0",
        "3 Device Code unmatched ! (0077h)",
        "? Device ID unmatched, do you want to retry ?",
        "4 Read error found !",
        "2 Read Checksum = 07F7F050h ",
        "1 <elapsed>"}},
      {"IdMismatchIgnore040", kOther040, kRead, 0x10, 0x2F, -1, -1, 0, {}, 0x01, Holds::kNothing,
       {kIdIgnore}, 0,
       Joined({{"  GetId 1 @0 /80000 out 0",
                "3 Device Code unmatched ! (0077h)",
                "? Device ID unmatched, do you want to retry ?",
                "2 Reading Configuration .....",
                "  DevInit 12 @10 /80000 out 0"},
               Calls("ReadProtection", 12, 0x0, 0x10000, 8, 0x80000),
               {"  DevReset 12 @80000 /80000 out 0",
                "2 Reading .....",
                "  DevInit 1 @10 /80000 out 0",
                "[Reading",
                "> R1x32 C0",
                "]",
                "  DevReset 1 @10 /80000 out 0",
                "2 Read completed !",
                "2 Read Checksum = 07F80000h ",
                "1 <elapsed>"}})},
      {"PageStream198_010", PageStream(k010), kProgram, 0, 198 * 128 - 1, -1, -1, kProgramOnly, {},
       0, Holds::kNothing, {}, 0,
       {"2 Programming .....",
        "  DevInit 2 @0 /20000 out 0",
        "[Programming",
        "> T1>0x198 C0",
        "]",
        "  DevReset 2 @0 /20000 out 0",
        "2 Program completed !",
        "1 <elapsed>"}},
      {"PageStream200_010", PageStream(k010), kProgram, 0, 200 * 128 - 1, -1, -1, kProgramOnly, {},
       0, Holds::kNothing, {}, 0,
       {"2 Programming .....",
        "  DevInit 2 @0 /20000 out 0",
        "[Programming",
        "> T2>0x100 C0",
        "]",
        "  DevReset 2 @0 /20000 out 0",
        "2 Program completed !",
        "1 <elapsed>"}},
      {"PageStreamFails200_010", PageStream(k010), kProgram, 0, 200 * 128 - 1, -1, -1, kProgramOnly,
       {}, 0, Holds::kOtherData, {}, 0,
       {"2 Programming .....",
        "  DevInit 2 @0 /20000 out 0",
        "[Programming",
        "> T2>1!",
        "4 Programming error on Page 0h",
        "> C0",
        "]",
        "  DevReset 2 @0 /20000 out 0",
        "4 Program error found !",
        "1 <elapsed>"}},
  };
  // clang-format on
  return cases;
}

// ---- The levels Verify reads at
// ------------------------------------------------------------------

const Edits kNoLowLevel = {{", _VAR_VerifyVCC0 \"VCC verify lo\"\n", "\n"},
                           {"  setting _VAR_VerifyVCC0  = 4.50V  channel VCC   shown\n", ""}};
// Each set takes out two things, the setting's declaration with its label and the line that gives
// it a value. Removing only one would leave the script with half a setting.
const Edits kNoHighLevel = {{"setting  _VAR_VerifyVCC1 \"VCC verify hi\", ", "setting  "},
                            {"  setting _VAR_VerifyVCC1  = 5.50V  channel VCC   shown\n", ""}};
// Applies the low edits first and the high ones after them, leaving a script without either level.
// With neither present the group goes by the factors instead.
Edits NoLevel() {
  Edits none = kNoLowLevel;
  none.insert(none.end(), kNoHighLevel.begin(), kNoHighLevel.end());
  return none;
}

struct LevelCase {
  const char* name;
  Edits edits;
  // Stored in the kRadioVerifyLevels radio, where 0 is the first choice, one pass at each level
  // given, and 1 is "2.Once VCC".
  uint16_t once;  // "2.Once VCC" chosen
  std::vector<std::string> passes;
};

// A single level gives a single pass at that level, and "once" replaces it by VCC, 5V. Without
// levels the choice of "once" changes nothing: both rows show the default factors of 5 %, 5V *
// 0.95 = 4.75V and 5V * 1.05 = 5.25V.
const LevelCase kLevelCases[] = {
    {"Both", {}, 0, {"Verifying at 4.5V", "Verifying at 5.5V"}},
    {"BothOnce", {}, 1, {"Verifying at 5V"}},
    {"Low", kNoHighLevel, 0, {"Verifying at 4.5V"}},
    {"LowOnce", kNoHighLevel, 1, {"Verifying at 5V"}},
    {"High", kNoLowLevel, 0, {"Verifying at 5.5V"}},
    {"None", NoLevel(), 0, {"Verifying at 4.75V", "Verifying at 5.25V"}},
    {"NoneOnce", NoLevel(), 1, {"Verifying at 4.75V", "Verifying at 5.25V"}},
};

void PrintTo(const LevelCase& c, std::ostream* out) {
  *out << c.name;
}

class FlashVerifyLevels : public CodeTest, public ::testing::WithParamInterface<LevelCase> {};

INSTANTIATE_TEST_SUITE_P(Flash, FlashVerifyLevels, ::testing::ValuesIn(kLevelCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A flash device verifies at the levels its script gives, either or both of them; "2.Once VCC"
// reads once at VCC where any is given; a script that gives none verifies by the factors.
TEST_P(FlashVerifyLevels, AreTheLevelsTheScriptGivesEitherOrBoth) {
  // The script variant is selected afresh for each row, the range is cut to 16 words to keep the
  // passes short, and the passes are then read from the log.
  const LevelCase& c = GetParam();
  Start(Variant(k16KW, c.edits));
  ASSERT_FALSE(HasFatalFailure());
  Range(0, 0xF, 2);
  gCurrentGroup->Options()->radioValues[kRadioVerifyLevels] = c.once;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  std::vector<std::string> passes;
  for (const std::string& line : shell.LogLines(kMsgResult)) {
    // Searching backwards from position 0 can match only at the very start, so this keeps the
    // lines that begin with the text. Other result lines, such as the one that reports completion,
    // are left out, and the order of the passes is kept for the comparison.
    if (line.rfind("Verifying at", 0) == 0) passes.push_back(line);
  }
  EXPECT_EQ(passes, c.passes);
}

}  // namespace
}  // namespace zx::test::codes
