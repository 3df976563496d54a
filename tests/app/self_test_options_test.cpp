// Every choice of the self test's dialog tried both ways on the simulated programmer: each test
// item, each driver option, the range, the pin number and the mode. An item shows in the log
// lines it adds; a driver option, the range and the pin in the packets the box receives: the
// pin-driver command of each group once to switch a pin on and once to switch it off, the
// set-up and tear-down of its supply or ground relays.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/self_test.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "services/shell.h"
#include "sim/sim_box.h"
#include "tests/support/option_trace.h"
#include "tests/support/sim_programmer.h"
#include "tests/support/test_support.h"

namespace zx::app {
namespace {

using R = ItemResult;

class SelfTestOptions : public test::EngineTest {
 protected:
  SelfTestOptions() : sim(test::SimLink::kDirect), test({dataDir.path(), "Linux", false}) {
    clock.SetStepPerReadUs(10);
    ResetLinkState();
    gDriver->Open();
    EXPECT_TRUE(sim.Connect());
  }
  ~SelfTestOptions() override {
    CloseWorkDialog();
    ResetLinkState();
  }

  // What one Execute left: the log and questions, the item results and the packets the box
  // completed, by opcode.
  struct Run {
    bool completed = false;
    std::vector<std::string> trace;
    std::vector<R> results;
    std::array<uint32_t, 256> packets{};
  };
  Run Execute(const TSelfTestOptions& options) {
    Run run;
    shell.Clear();
    const std::array<uint32_t, 256> before = sim.box.Stats().commands;
    ShowWorkDialog("Self-Testing", 1);
    run.completed = test.RunItems(options);
    CloseWorkDialog();
    for (size_t i = 0; i < 256; ++i)
      run.packets[i] = sim.box.Stats().commands[i] - before[i];
    run.trace = test::CommandTrace(shell);
    for (const SelfTestItem& item : test.Items())
      run.results.push_back(item.result);
    return run;
  }

  // The packets a run with `on` completed beyond those of a run with `off`, by opcode (only
  // the opcodes that differ).
  static std::map<int, int> MorePackets(const Run& off, const Run& on) {
    std::map<int, int> more;
    for (size_t i = 0; i < 256; ++i) {
      const int d = static_cast<int>(on.packets[i]) - static_cast<int>(off.packets[i]);
      if (d != 0) more[static_cast<int>(i)] = d;
    }
    return more;
  }

  static TSelfTestOptions Options(uint16_t items, uint16_t drivers = 0, int16_t range = 0,
                                  int32_t pin = 1) {
    TSelfTestOptions o;
    o.mode = 1;
    o.items = items;
    o.drivers = drivers;
    o.range = range;
    o.pin = pin;
    return o;
  }

  test::SimProgrammer sim;
  HardwareSelfTest test;
};

constexpr uint16_t kPort = 0x1, kLed = 0x2, kPins = 0x4, kDac = 0x8;

// Each test item: the lines it adds to a run of the link item alone, and its result.
TEST_F(SelfTestOptions, EachItemRunsOnlyWhenChosen) {
  struct Case {
    const char* name;
    uint16_t item;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"LED Display", kLed, {"+ 1 Testing LED..."}},
      {"Pin Driver", kPins, {"+ 1 Test pin driver switching..."}},
      {"DAC Voltage Drop",
       kDac,
       {"+ 1 Test output volt drop...", "+ 2 DAC0 25 34 36 38 40 44 46 ",
        "+ 1      40 40 40 40 40 40 40 ",
        "+ 2 DAC1 02 04 06 08 10 12 14 16 18 20 22 24 26 28 30 32 34 36 38 40 42 44 46 48 ",
        "+ 1      33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 ",
        "+ 2 DAC2 01 03 05 07 09 11 13 15 17 19 21 23 25 27 29 31 33 35 37 39 41 43 45 47 ",
        "+ 1      33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 ",
        "+ 2 DAC3 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 ",
        "+ 1      40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 ",
        "+ 2 DAC3 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 ",
        "+ 1      40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run off = Execute(Options(kPort, 0x7F));
    const Run on = Execute(Options(kPort | c.item, 0x7F));
    EXPECT_TRUE(off.completed);
    EXPECT_TRUE(on.completed);
    EXPECT_EQ(test::TraceDiff(off.trace, on.trace), c.lines) << test::TraceText(on.trace);
    std::vector<R> results = {R::kPassed, R::kNotRun, R::kNotRun, R::kNotRun};
    EXPECT_EQ(off.results, results);
    for (int i = 0; i < kSelfTestItems; ++i)
      if (c.item >> i & 1) results[static_cast<size_t>(i)] = R::kPassed;
    EXPECT_EQ(on.results, results);
  }
  // The link item, over the LED item.
  const Run off = Execute(Options(kLed));
  const Run on = Execute(Options(kLed | kPort));
  EXPECT_EQ(test::TraceDiff(off.trace, on.trace),
            (std::vector<std::string>{"+ 1 Testing parallel port...",
                                      "+ 1      Zentrix-R7PL/USB at LPT 1"}));
  EXPECT_EQ(off.results, (std::vector<R>{R::kNotRun, R::kPassed, R::kNotRun, R::kNotRun}));
  EXPECT_EQ(on.results, (std::vector<R>{R::kPassed, R::kPassed, R::kNotRun, R::kNotRun}));
  // The LED item switches each LED once.
  EXPECT_EQ(MorePackets(Execute(Options(kPort)), Execute(Options(kPort | kLed))),
            (std::map<int, int>{{PC_LED, 3}, {PC_DELAY_100US, 300}}));
}

// Each driver option over none: its group's pins, each switched on and off by the group's
// command, and the set-up and tear-down of its converter or ground relays.
TEST_F(SelfTestOptions, EachDriverOptionChecksItsGroupsPins) {
  constexpr int kReset = 0x54;  // the pin-driver reset of a tear-down
  struct Case {
    const char* name;
    uint16_t driver;
    std::map<int, int> packets;
  };
  const std::vector<Case> cases = {
      {"TTL", 0x01, {{PC_GROUND_MASK, 2 * 48}}},
      {"DAC0",
       0x02,
       {{PC_SET_LEVEL, 2}, {PC_VCC_PIN, 2 * 7}, {PC_DELAY_100US, 2 * 7}, {kReset, 1}}},
      {"DAC1", 0x04, {{PC_SET_LEVEL, 2}, {PC_VHH1A_PIN, 2 * 24}, {kReset, 1}}},
      {"DAC2", 0x08, {{PC_SET_LEVEL, 2}, {PC_VHH1B_PIN, 2 * 24}, {kReset, 1}}},
      {"DAC3", 0x10, {{PC_SET_LEVEL, 2}, {PC_VHH2_PIN, 2 * 48}, {kReset, 1}}},
      {"GND", 0x20, {{PC_GROUND_MASK, 2}, {PC_RELAY_GND_PIN, 2 * 3}, {kReset, 1}}},
      {"VGND", 0x40, {{PC_GROUND_MASK, 2}, {PC_VIRTUAL_GND_PIN, 2 * 31}, {kReset, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run off = Execute(Options(kPins, 0));
    const Run on = Execute(Options(kPins, c.driver));
    EXPECT_EQ(on.results, (std::vector<R>{R::kNotRun, R::kNotRun, R::kPassed, R::kNotRun}));
    EXPECT_EQ(test::TraceDiff(off.trace, on.trace), std::vector<std::string>{});
    EXPECT_EQ(MorePackets(off, on), c.packets);
  }
}

// One pin instead of all: only the groups that hold the pin check it, and only it.
TEST_F(SelfTestOptions, TheRangeAndThePinChooseThePinsChecked) {
  constexpr uint16_t kVccAndGnd = 0x02 | 0x20;
  // Pin 25 of all: six VCC pins and three ground pins fewer.
  EXPECT_EQ(MorePackets(Execute(Options(kPins, kVccAndGnd, 0, 25)),
                        Execute(Options(kPins, kVccAndGnd, 1, 25))),
            (std::map<int, int>{
                {PC_VCC_PIN, -2 * 6}, {PC_DELAY_100US, -2 * 6}, {PC_RELAY_GND_PIN, -2 * 3}}));
  // Pin 24 (a ground pin, no VCC pin), then pin 25 (a VCC pin, no ground pin).
  EXPECT_EQ(MorePackets(Execute(Options(kPins, kVccAndGnd, 1, 24)),
                        Execute(Options(kPins, kVccAndGnd, 1, 25))),
            (std::map<int, int>{{PC_VCC_PIN, 2}, {PC_DELAY_100US, 2}, {PC_RELAY_GND_PIN, -2}}));
}

// Single runs the items once; Loop runs them again until Cancel.
TEST_F(SelfTestOptions, LoopRunsTheItemsAgainUntilCancel) {
  TSelfTestOptions options = Options(kLed);
  const Run single = Execute(options);
  EXPECT_EQ(single.packets[PC_LED], 3u);
  options.mode = 0;
  // Each round polls the dialog 300 times (100 per LED): Cancel at the 1000th poll comes
  // while the first LED of the fourth round is lit.
  shell.cancelAtPoll = 1000;
  const Run loop = Execute(options);
  EXPECT_EQ(loop.packets[PC_LED], 10u);
  EXPECT_EQ(loop.results, (std::vector<R>{R::kNotRun, R::kCancelled, R::kNotRun, R::kNotRun}));
}

}  // namespace
}  // namespace zx::app
