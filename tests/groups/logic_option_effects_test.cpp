// Every operation option of the programmable-logic families that the logic group base reads,
// tried both ways on the sample GAL16V8 with a design and its test vectors: the command runs
// with the option off and again with it on, from the same fuses, with the other options where
// the option's effect shows, and the test expects the exact lines of the log and the
// questions in which the two runs differ, each run's result, and what the option does to the
// fuse array.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/groups/logic_group.h"
#include "sim/sim_logic.h"
#include "tests/groups/group_slots.h"
#include "tests/groups/logic_fixture.h"
#include "tests/support/option_trace.h"

namespace zx::test {
namespace {

// What the socket holds before each run: a blank GAL, one that holds the design, one that is
// blank but for one programmed fuse, or nothing.
enum class Before { kBlank, kDesign, kOneFuse, kEmptySocket };
constexpr size_t kOneFuse = 32 * 1 + 0;  // row 1, column 0: the design connects it

// The flags and radio values of one run. Radios not named are: the function test once at the
// nominal VCC, failing vectors only shown, 'X' driven low.
struct Settings {
  uint32_t flags;
  std::vector<std::pair<int, uint16_t>> radios;
};
Settings Off(uint32_t others) {
  return {others, {}};
}
Settings On(uint32_t others, uint32_t flag) {
  return {others | flag, {}};
}
Settings Radios(std::vector<std::pair<int, uint16_t>> radios) {
  return {0, std::move(radios)};
}

// What the option does to the fuses besides the lines: nothing (both runs leave them alike),
// only the run with it on (off) programs the design, only the run with it on secures the
// device.
enum class Effect { kSameFuses, kProgrammedOnlyOn, kProgrammedOnlyOff, kSecuredOnlyOn };

struct Case {
  const char* name;
  Slot slot;
  Before before;
  Settings off, on;
  std::deque<int> answers;
  int resultOff, resultOn;
  std::vector<std::string> diff;
  Effect effect = Effect::kSameFuses;
  bool endsBeforeReset = false;  // a run stops at a missing function, before the device's reset
  std::vector<std::string> vectors = GalVectors();
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

constexpr uint32_t kIns = LOGOPT_INSERTION_TEST;
constexpr uint32_t kBlank = LOGOPT_BLANK_CHECK;
constexpr uint32_t kProg = LOGOPT_PROGRAM;
constexpr uint32_t kVfy = LOGOPT_VERIFY;
constexpr uint32_t kFun = LOGOPT_FUNCTION_TEST;
constexpr uint32_t kSec = LOGOPT_SECURE;

// clang-format off
const Case kCases[] = {
    {"Read: Insertion Test", kRead, Before::kEmptySocket,
     Off(0), On(0, kIns), {kIdAbort}, 1, 0,
     {"- 2 Read complete.", "+ ? No device on socket !", "+ 3 No device on socket !",
      "+ 3 User break !"}},
    // Without the check the vectors run on the empty socket and fail.
    {"Function Test: Insertion Test", kFunctionTest, Before::kEmptySocket,
     Off(0), On(0, kIns), {kIdAbort}, 0, 0,
     {"- 1 Function testing at 5V", "- 3 Error at pin 17,18,19 !",
      "- 1 Expected 0001 :C11110000N0ZZZZZHHHN", "- 1 Result   0001 :C11110000N0ZZZZZZZZN",
      "- 2                                ^^^ ", "- 3 Error at pin 17,18,19 !",
      "- 1 Expected 0002 :C10011000N0ZZZZZLLLN", "- 1 Result   0002 :C10011000N0ZZZZZZZZN",
      "- 2                                ^^^ ", "- 3 Error at pin 18,19 !",
      "- 1 Expected 0003 :C01100000N0ZZZZZZHLN", "- 1 Result   0003 :C01100000N0ZZZZZZZZN",
      "- 2                                 ^^ ", "- 3 Error at pin 17,18,19 !",
      "- 1 Expected 0004 :011011000N0ZZZZZLHHN", "- 1 Result   0004 :011011000N0ZZZZZZZZN",
      "- 2                                ^^^ ", "- 3 Error at pin 19 !",
      "- 1 Expected 0005 :X11000000N1ZZZZZZZHN", "- 1 Result   0005 :X11000000N1ZZZZZZZZN",
      "- 2                                  ^ ", "- 2 Total 5 vectors, 0 passed 5 error !",
      "+ ? No device on socket !", "+ 3 No device on socket !"}},
    {"Program: Blank Check", kProgram, Before::kBlank,
     Off(kProg), On(kProg, kBlank), {}, 1, 1,
     {"+ 1 Blank checking..."}},
    {"Program: Blank Check finds a fuse", kProgram, Before::kOneFuse,
     Off(kProg), On(kProg, kBlank), {kIdCancel}, 1, 0,
     {"- 1 Programming...", "- 2 Programming complete.", "+ 1 Blank checking...",
      "+ 3 Device is not blank !", "+ ? Device is not blank, do you still want to program ?"},
     Effect::kProgrammedOnlyOff},
    {"Program: Auto Erase after the blank check", kProgram, Before::kOneFuse,
     Off(kBlank | kProg), On(kBlank | kProg, LOGOPT_AUTO_ERASE), {kIdCancel}, 0, 1,
     {"- ? Device is not blank, do you still want to program ?", "+ 1 Erasing...",
      "+ 1 Programming...", "+ 2 Programming complete."},
     Effect::kProgrammedOnlyOn},
    {"Program: Auto Erase without a blank check", kProgram, Before::kOneFuse,
     Off(kProg), On(kProg, LOGOPT_AUTO_ERASE), {}, 1, 1,
     {"+ 1 Erasing..."}},
    {"Program: Auto Erase of a blank device", kProgram, Before::kBlank,
     Off(kBlank | kProg), On(kBlank | kProg, LOGOPT_AUTO_ERASE), {}, 1, 1, {}},
    {"Program: Program", kProgram, Before::kBlank,
     Off(kVfy), On(kVfy, kProg), {}, 0, 1,
     {"+ 1 Programming...", "- 3 Verify error !", "+ 2 Programming complete."},
     Effect::kProgrammedOnlyOn},
    {"Program: Verify", kProgram, Before::kBlank,
     Off(kProg), On(kProg, kVfy), {}, 1, 1,
     {"+ 1 Verifying..."}},
    {"Program: Function Test", kProgram, Before::kBlank,
     Off(kProg), On(kProg, kFun), {}, 1, 1,
     {"+ 1 Function testing at 5V", "+ 2 Total 5 vectors, 5 passed 0 error !"}},
    {"Program: Secure", kProgram, Before::kBlank,
     Off(kProg), On(kProg, kSec), {}, 1, 1,
     {"+ 1 Security fuse programming..."},
     Effect::kSecuredOnlyOn},
    {"Program: Function Test after Secure", kProgram, Before::kBlank,
     Off(kProg | kSec), On(kProg | kSec, LOGOPT_FUNTEST_AFTER_SECURE), {}, 1, 1,
     {"+ 1 Function testing at 5V", "+ 2 Total 5 vectors, 5 passed 0 error !"}},
    {"Program: Function Test after Secure needs Secure", kProgram, Before::kBlank,
     Off(kProg), On(kProg, LOGOPT_FUNTEST_AFTER_SECURE), {}, 1, 1, {}},
    // The GAL's group binds no post-programming function: the step fails as a missing one.
    {"Program: Post Program without its function", kProgram, Before::kBlank,
     Off(kProg), On(kProg, LOGOPT_POST_PROGRAM), {}, 1, 0,
     {"- 2 Programming complete.", "+ 1 Post Programming...",
      "+ 5 Function code has not been initialized yet !"},
     Effect::kSameFuses, true},
    {"Program: Verify alone is a step", kProgram, Before::kDesign,
     Off(0), On(0, kVfy), {}, 0, 1,
     {"- 3 No programming step is selected in the operation options !", "+ 1 Verifying...",
      "+ 2 Programming complete."}},
    {"Verify: Function Test", kVerify, Before::kDesign,
     Off(0), On(0, kFun), {}, 1, 1,
     {"+ 1 Function testing at 5V", "+ 2 Total 5 vectors, 5 passed 0 error !"}},
    {"Erase: Blank Check", kErase, Before::kDesign,
     Off(0), On(0, kBlank), {}, 1, 1,
     {"+ 1 Blank checking..."}},
    {"Function Test: the levels 5 %", kFunctionTest, Before::kDesign,
     Radios({{kRadioFunTestVoltage, 2}}), Radios({{kRadioFunTestVoltage, 0}}), {}, 1, 1,
     {"- 1 Function testing at 5V", "+ 1 Function testing at 4.75V",
      "+ 1 Function testing at 5.25V", "+ 2 Total 5 vectors, 5 passed 0 error !"}},
    {"Function Test: the levels 10 %", kFunctionTest, Before::kDesign,
     Radios({{kRadioFunTestVoltage, 0}}), Radios({{kRadioFunTestVoltage, 1}}), {}, 1, 1,
     {"- 1 Function testing at 4.75V", "+ 1 Function testing at 4.5V",
      "- 1 Function testing at 5.25V", "+ 1 Function testing at 5.5V"}},
    {"Function Test: every vector shown", kFunctionTest, Before::kDesign,
     Radios({{kRadioFunTestDisplay, 0}}), Radios({{kRadioFunTestDisplay, 1}}), {}, 1, 1,
     {"+ 1 Expected 0001 :C11110000N0ZZZZZHHHN", "+ 1 Expected 0002 :C10011000N0ZZZZZLLLN",
      "+ 1 Expected 0003 :C01100000N0ZZZZZZHLN", "+ 1 Expected 0004 :011011000N0ZZZZZLHHN",
      "+ 1 Expected 0005 :X11000000N1ZZZZZZZHN"}},
    {"Function Test: every vector shown step by step", kFunctionTest, Before::kDesign,
     Radios({{kRadioFunTestDisplay, 1}}), Radios({{kRadioFunTestDisplay, 2}}), {}, 1, 1, {}},
    {"Function Test: nothing shown", kFunctionTest, Before::kDesign,
     Radios({{kRadioFunTestDisplay, 1}}), Radios({{kRadioFunTestDisplay, 3}}), {}, 1, 1,
     {"- 1 Expected 0001 :C11110000N0ZZZZZHHHN", "- 1 Expected 0002 :C10011000N0ZZZZZLLLN",
      "- 1 Expected 0003 :C01100000N0ZZZZZZHLN", "- 1 Expected 0004 :011011000N0ZZZZZLHHN",
      "- 1 Expected 0005 :X11000000N1ZZZZZZZHN"}},
    // Pin 19 is pin 2 AND pin 3: the 'X' of pin 2 decides it.
    {"Function Test: X driven high", kFunctionTest, Before::kDesign,
     Radios({{kRadioVectorXState, 0}}), Radios({{kRadioVectorXState, 1}}), {}, 1, 0,
     {"- 2 Total 1 vectors, 1 passed 0 error !", "- 2 Function test complete !",
      "+ 3 Error at pin 19 !", "+ 1 Expected 0001 :0X1000000N1ZZZZZZZLN",
      "+ 1 Result   0001 :0X1000000N1ZZZZZZZHN", "+ 2                                  ^ ",
      "+ 2 Total 1 vectors, 0 passed 1 error !"},
     Effect::kSameFuses, false, {"0X1000000N1ZZZZZZZLN"}},
};
// clang-format on

class LogicOptionEffects : public GalTest, public ::testing::WithParamInterface<Case> {
 protected:
  struct Run {
    int result = -1;
    std::vector<std::string> trace;
    std::vector<uint8_t> fusesBefore, fusesAfter;
    bool securedAfter = false;
  };

  void SetUp() override {
    GalTest::SetUp();
    LoadDesign(GetParam().vectors);
  }

  Run RunWith(const Settings& settings) {
    const Case& c = GetParam();
    Run run;
    box().Remove();
    gal = nullptr;
    if (c.before != Before::kEmptySocket) {
      auto chip = std::make_unique<SimGal16V8>();
      gal = chip.get();
      EXPECT_TRUE(box().Insert(std::move(chip)));
      if (c.before == Before::kDesign) gal->LoadFuses(GalDesign());
      if (c.before == Before::kOneFuse) {
        // One fuse the design programs too: programming over it needs no erase.
        std::vector<uint8_t> fuses(SimGal16V8::kFuseCount, 1);
        fuses[kOneFuse] = 0;
        gal->LoadFuses(fuses);
      }
      run.fusesBefore = gal->Fuses();
    }
    TOptionBlock& options = Options();
    options.optionFlags = settings.flags;
    options.radioValues[kRadioFunTestVoltage] = 2;
    options.radioValues[kRadioFunTestDisplay] = 0;
    options.radioValues[kRadioVectorXState] = 0;
    for (const auto& [radio, value] : settings.radios)
      options.radioValues[radio] = value;
    shell.Clear();
    shell.boxAnswers = c.answers;
    run.result =
        Command(c.slot, c.endsBeforeReset ? SocketAfter::kDeadNotReset : SocketAfter::kDead);
    run.trace = CommandTrace(shell);
    if (gal != nullptr) {
      run.fusesAfter = gal->Fuses();
      run.securedAfter = gal->Secured();
    }
    return run;
  }
};

INSTANTIATE_TEST_SUITE_P(Gal, LogicOptionEffects, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return test::TestNameOf(param.param.name); });

TEST_P(LogicOptionEffects, OffAndOnDifferAsTheOptionSays) {
  const Case& c = GetParam();
  const Run off = RunWith(c.off);
  const Run on = RunWith(c.on);
  test::ExpectOffAndOn(off, on, c);
  switch (c.effect) {
    case Effect::kSameFuses:
      EXPECT_EQ(off.fusesAfter, on.fusesAfter);
      EXPECT_EQ(off.securedAfter, on.securedAfter);
      break;
    case Effect::kProgrammedOnlyOn:
      EXPECT_EQ(off.fusesAfter, off.fusesBefore);
      EXPECT_EQ(on.fusesAfter, GalDesign());
      break;
    case Effect::kProgrammedOnlyOff:
      EXPECT_EQ(on.fusesAfter, on.fusesBefore);
      EXPECT_EQ(off.fusesAfter, GalDesign());
      break;
    case Effect::kSecuredOnlyOn:
      EXPECT_FALSE(off.securedAfter);
      EXPECT_TRUE(on.securedAfter);
      break;
  }
}

}  // namespace
}  // namespace zx::test
