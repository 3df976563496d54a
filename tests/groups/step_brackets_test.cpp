// What ends a pass and a device step, by table, on every group code: after a Verify that passes,
// after a cell that differs, after the pass's set-up or a function of its cells that fails,
// after a transfer that times out, and after Cancel, which of the pass's reset (_FUN_DEVRESET),
// the kernel's end of the step (its wait and pin-driver reset) and the power-off
// (_FUN_POWEROFF) the box receives, in order. The rules are each family's: the memory loop
// resets the device after a differing cell and after Cancel, never after a function that failed;
// the EPROM streaming loops after any failure of the pass but its set-up; the JEDEC walk only
// after a differing record, the extended JEDEC family after anything once the set-up passed; the
// POF walks after a mismatch, and the plain and fuse-map ones after Cancel too; the flash
// groups after a block loop that ended with its stream closed. A step whose transfer timed out
// ends without the power-off, unless a reset that reached the box followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/groups/flash_groups.h"
#include "engine/groups/jed_family_groups.h"
#include "engine/groups/logic_group.h"
#include "engine/groups/pof_fuse_group.h"
#include "engine/groups/pof_group.h"
#include "engine/groups/qx_mem_group.h"
#include "engine/groups/special_mem_group.h"
#include "tests/groups/code_ranges.h"
#include "tests/groups/marked_steps.h"

namespace zx::test::codes {
namespace {

// How a Verify ends.
enum class Ending {
  kPasses,
  kCellDiffers,    // a cell of the chip differs from the buffer
  kSetUpFails,     // the pass's set-up answers 0
  kFunctionFails,  // the function that reads a cell answers 0
  kTransferFails,  // a transfer of the pass times out
  kCancelled,      // Cancel at the pass's first poll
};

// After which endings a family's pass runs its reset (a set-up that failed never has one).
struct ResetRules {
  bool cellDiffers, functionFails, transferFails, cancelled;
  bool readsCellsByFunction;    // its passes read the cells through _FUN_LOAD
  const char* programFunction;  // the script function its program pass runs per cell, page or
                                // segment; none where it streams the data to a box routine
};

// The family of a group, by the Parts of each: the memory loop and its special and
// microcontroller forms; the EPROM streaming loops (8-bit, 16-bit, page); the JEDEC walk and the
// extended JEDEC family's; the POF walks; the flash groups' block loops (the page and
// address-table groups program through a function of the script).
ResetRules RulesOf(const TProgramableDevGroup* g) {
  if (dynamic_cast<const TPageMemGroup*>(g) != nullptr ||
      dynamic_cast<const TAddTabMemGroup*>(g) != nullptr)
    return {true, false, false, true, false, "_FUN_PROG"};
  if (dynamic_cast<const TQXMemGroup*>(g) != nullptr)
    return {true, false, false, true, false, nullptr};
  if (dynamic_cast<const TEJedLogGroup*>(g) != nullptr)
    return {true, true, true, true, true, "_FUN_PROGRAM"};
  if (dynamic_cast<const TPofTrsGroup*>(g) != nullptr)
    return {true, false, false, false, true, "_FUN_PROGRAM"};
  if (dynamic_cast<const TPofGroup*>(g) != nullptr ||
      dynamic_cast<const TPofFuseGroup*>(g) != nullptr)
    return {true, false, false, true, true, "_FUN_PROGRAM"};
  if (dynamic_cast<const TLogicGroup*>(g) != nullptr)
    return {true, false, false, false, true, "_FUN_PROGRAM"};
  if (dynamic_cast<const T29EPROMGroup*>(g) != nullptr)
    return {true, false, true, true, false, "_FUN_PROGRAM"};
  if (dynamic_cast<const TEPROMGroup*>(g) != nullptr)
    return {true, false, true, true, false, nullptr};
  return {true, false, false, true, true, "_FUN_PROGRAM"};
}

class StepBrackets : public RangeTest {
 protected:
  void SetUp() override { Start({}); }

  // The device from its marked source (changed by `change`), the data in its range.
  void Start(const std::function<std::string(std::string)>& change) {
    StartWithData(change);
    rules = RulesOf(gCurrentGroup);
  }

  // Program with its program pass alone (no blank check, erase, verify or protection).
  Steps ProgramOnly() {
    uint32_t& flags = gCurrentGroup->Options()->optionFlags;
    if (dynamic_cast<TLogicGroup*>(gCurrentGroup) != nullptr) {
      flags &= ~uint32_t{LOGOPT_BLANK_CHECK | LOGOPT_VERIFY | LOGOPT_FUNCTION_TEST | LOGOPT_SECURE |
                         LOGOPT_POST_PROGRAM | LOGOPT_AUTO_ERASE};
      flags |= LOGOPT_PROGRAM;
    } else {
      flags &= ~uint32_t{MEMOPT_BLANK_CHECK | MEMOPT_VERIFY | MEMOPT_PROTECT |
                         MEMOPT_AUTO_INCREMENT | MEMOPT_AUTO_ERASE | MEMOPT_FORCE_ERASE};
      flags |= MEMOPT_PROGRAM;
    }
    return Run(&TProgramableDevGroup::Program, Ending::kFunctionFails);
  }

  // Verify as the shell runs it, ending as `ending` says; the steps the box received.
  Steps Verify(Ending ending) { return Run(&TProgramableDevGroup::Verify, ending); }

  Steps Run(int (TProgramableDevGroup::*slot)(), Ending ending) {
    OneTimeOut link(box());
    CDrvBase* const previous = gDriver;
    gDriver = &link;
    if (ending == Ending::kCellDiffers) {
      const size_t at = range[range.size() / 3];
      chip->Poke(at, chip->Takes(at, static_cast<uint8_t>(~chip->Image().at(at))));
    }
    std::vector<std::vector<uint8_t>> packets;
    box().RecordPackets(&packets);
    shell.Clear();
    if (ending == Ending::kCancelled) shell.cancelAtPoll = 1;
    link.afterSetUp = ending == Ending::kTransferFails;
    const SocketAfter after = ending == Ending::kPasses          ? SocketAfter::kDead
                              : ending == Ending::kTransferFails ? SocketAfter::kMayStayOn
                                                                 : SocketAfter::kDeadNotReset;
    result = Command(slot, after);
    shell.cancelAtPoll = 0;
    box().RecordPackets(nullptr);
    gDriver = previous;
    if (ending == Ending::kTransferFails) {
      EXPECT_EQ(link.timedOut, 1) << "no transfer of the pass timed out";
      // The box holds what the step left on: the next command finds it as switched on again.
      PowerCycleBox();
    }
    return MarkedSteps(packets);
  }

  // The passes the log announced.
  long Passes() const {
    const std::vector<std::string> lines = shell.LogLines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("Verifying", 0) == 0; });
  }

  ResetRules rules{};
  int result = -1;
};

INSTANTIATE_TEST_SUITE_P(Codes, StepBrackets, ::testing::ValuesIn(kCodes), RowName);

TEST_P(StepBrackets, EachEndingOfAPassIsFollowedByItsFamilysResetAndPowerOff) {
  const Steps pass = {"set-up 4"};
  const Steps reset = {"reset"};
  // A pass that passes, each of them reset.
  {
    SCOPED_TRACE("a Verify that passes");
    const Steps steps = Verify(Ending::kPasses);
    EXPECT_EQ(result, 1) << shell.LogText(true);
    Steps passes;
    for (long i = 0; i < Passes(); ++i)
      passes = Joined({passes, pass, reset});
    EXPECT_GE(Passes(), 1);
    EXPECT_EQ(steps, Joined({kStarted, passes, kEnded}));
  }
  {
    SCOPED_TRACE("a cell that differs");
    EXPECT_EQ(Verify(Ending::kCellDiffers),
              Joined({kStarted, pass, rules.cellDiffers ? reset : Steps{}, kEnded}));
    EXPECT_EQ(result, 0);
  }
  {
    SCOPED_TRACE("Cancel");
    EXPECT_EQ(Verify(Ending::kCancelled),
              Joined({kStarted, pass, rules.cancelled ? reset : Steps{}, kEnded}));
    EXPECT_EQ(result, 0);
  }
  {
    // A step whose transfer timed out is ended without a word to the box, unless a reset that
    // went through followed.
    SCOPED_TRACE("a transfer that times out");
    EXPECT_EQ(Verify(Ending::kTransferFails),
              Joined({kStarted, pass, rules.transferFails ? Joined({reset, kEnded}) : Steps{}}));
    EXPECT_EQ(result, 0);
  }
  {
    SCOPED_TRACE("a set-up that fails");
    Start([](std::string source) { return AtBodyStart(source, "_FUN_DEVINIT", "  RETURN 0\n"); });
    EXPECT_EQ(Verify(Ending::kSetUpFails), Joined({kStarted, pass, kEnded}));
    EXPECT_EQ(result, 0);
  }
  if (rules.readsCellsByFunction) {
    SCOPED_TRACE("a read of a cell that fails");
    Start([](std::string source) { return AtBodyStart(source, "_FUN_LOAD", "  RETURN 0\n"); });
    EXPECT_EQ(Verify(Ending::kFunctionFails),
              Joined({kStarted, pass, rules.functionFails ? reset : Steps{}, kEnded}));
    EXPECT_EQ(result, 0);
  }
  if (rules.programFunction != nullptr) {
    // Program's pass ends at its program function as Verify's at its read (the flash groups
    // unlock the sectors first where the script can).
    SCOPED_TRACE("a program function that fails");
    const std::string function = rules.programFunction;
    Start([&](std::string source) { return AtBodyStart(source, function, "  RETURN 0\n"); });
    const Steps unlock = IsFunctionDefined(gFunctionIndex[kFunUnlock]) &&
                                 dynamic_cast<TQXMemGroup*>(gCurrentGroup) != nullptr
                             ? Steps{"set-up 15", "reset"}
                             : Steps{};
    EXPECT_EQ(
        ProgramOnly(),
        Joined({kStarted, unlock, {"set-up 2"}, rules.functionFails ? reset : Steps{}, kEnded}));
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
}  // namespace zx::test::codes
