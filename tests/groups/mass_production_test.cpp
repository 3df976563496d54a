// Mass production on the simulated programmer: the operator takes the programmed chip out and
// puts the next one in; the socket contacts start each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/link/engine_state.h"
#include "sim/sim_eprom.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/sample_variants.h"

namespace zx::test {
namespace {

constexpr int kCells = 64;

class MassProduction : public GroupTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
    Select("27C256");
    mem()->Number(kOptEndAddress) = kCells - 1;
    for (int i = 0; i < kCells; ++i)
      gMainBuffer->SetByte(i, static_cast<uint8_t>(0x30 + i));
    gStatCounters.flags = 1 | 4;  // Count, Mass Production
    gStatCounters.currentCount = 0;
    gStatCounters.currentFailures = 0;
    shell.boxAnswers = {kIdOk, kIdNo};  // enter the mode; no capacitor adapter
  }

  // The operator: takes the chip out when asked, puts the next one of `chips` in when asked,
  // and presses Stop when none is left. Records the pump at which each chip went in.
  void Operate() {
    ui.massView.onPump = [this](long pump) {
      const std::string& message = LastLine(ui.massView.messages);
      if (message == "Please remove the device on socket !") {
        ExpectSocketDead(box(), "when the operator is asked to take the device out");
        if (box().Chip() != nullptr) removed.push_back(box().Remove());
        return 0;
      }
      if (box().Chip() == nullptr) {
        if (chips.empty()) return 2;
        EXPECT_TRUE(box().Insert(std::move(chips.front())));
        chips.pop_front();
        insertedAt.push_back(pump);
      }
      return 0;
    };
  }

  static std::unique_ptr<SimEprom27C256> Chip(bool stuck = false) {
    auto chip = std::make_unique<SimEprom27C256>();
    if (stuck) chip->StickBits(4, 0x01, 0x01);  // cell 4 wants 0x34
    return chip;
  }

  // The operator takes the old chip out, puts a new one in at `placement` and leaves it there
  // for `pumps` pumps, then presses Stop. The pumps after the insertion's at which the fail
  // sound had been heard, and the LEDs at each of them (index 0 the insertion's).
  struct LeftChip {
    std::vector<long> soundsAt;
    std::vector<uint8_t> leds;
  };
  LeftChip LeaveChip(const SimPlacement& placement, long pumps) {
    LeftChip left;
    long insertedAt = -1;
    size_t heard = shell.events.size();
    HeadlessMassProductionView view;
    view.onPump = [&](long pump) {
      if (LastLine(view.messages) == "Please remove the device on socket !") {
        box().Remove();
        return 0;
      }
      if (box().Chip() == nullptr) {
        EXPECT_TRUE(box().Insert(Chip(), placement));
        insertedAt = pump;
      }
      for (; heard < shell.events.size(); ++heard) {
        if (shell.events[heard].kind == ShellEvent::kSound && shell.events[heard].value == 1)
          left.soundsAt.push_back(pump - insertedAt);
      }
      left.leds.push_back(box().Leds());
      return pump == insertedAt + pumps ? 2 : 0;
    };
    EXPECT_EQ(gCurrentGroup->WaitForNextDevice(view), 0);
    EXPECT_EQ(left.leds.size(), static_cast<size_t>(pumps + 1));
    return left;
  }

  std::deque<std::unique_ptr<SimEprom27C256>> chips;
  std::vector<std::unique_ptr<SimChip>> removed;
  std::vector<long> insertedAt;
};

TEST_F(MassProduction, EachInsertedChipIsProgrammedAndCounted) {
  chips.push_back(Chip());
  chips.push_back(Chip(true));  // a bit of cell 4 cannot be programmed
  chips.push_back(Chip());
  Operate();

  ASSERT_EQ(gCurrentGroup->RunMassProduction(), 1) << shell.LogText();
  // The chip in the socket at the start is taken out first; the three new ones are counted.
  EXPECT_EQ(gStatCounters.currentCount, 3);
  EXPECT_EQ(gStatCounters.currentFailures, 1);
  EXPECT_EQ(FirstLine(shell.LogLines(kMsgResult)), "Enter Mass Production Mode...");
  EXPECT_EQ(LastLine(shell.LogLines(kMsgResult)), "End of Mass Production Mode !");
  EXPECT_TRUE(shell.Logged("User break !"));
  EXPECT_EQ(ui.massViewsOpen, 0) << "the dialog is closed";
  ASSERT_EQ(removed.size(), 4u);
  for (size_t i = 1; i < removed.size(); ++i) {
    auto* eprom = static_cast<SimEprom27C256*>(removed[i].get());
    for (int cell = 0; cell < kCells; ++cell) {
      const uint8_t want = static_cast<uint8_t>(0x30 + cell);
      if (i == 2 && cell >= 4) break;  // the failing chip stopped at its stuck cell
      ASSERT_EQ(eprom->Memory()[static_cast<size_t>(cell)], want)
          << "chip " << i << " cell " << cell;
    }
  }
  EXPECT_EQ(FirstLine(ui.massView.notes), "Automatic increment disabled");
}

// A new run starts as after a good device, whatever the last device of an earlier run did: the
// wait for the socket to be emptied ends with the pass LED lit, not the fail LED.
TEST_F(MassProduction, ANewRunStartsAsAfterAGoodDevice) {
  for (const int earlier : {1, 0}) {
    SCOPED_TRACE(earlier);
    gMassProductionResult = earlier;
    gCurrentGroup->massDebounce = {};
    shell.boxAnswers = {kIdOk, kIdNo};
    ui.massView.messages.clear();
    Operate();  // no chips: Stop at the first request for a new one
    const auto operate = ui.massView.onPump;
    std::vector<uint8_t> ledsAtInsert;
    ui.massView.onPump = [&](long pump) {
      if (LastLine(ui.massView.messages) == "Please insert a new device on socket !")
        ledsAtInsert.push_back(box().Leds());
      return operate(pump);
    };
    ASSERT_EQ(gCurrentGroup->RunMassProduction(), 1) << shell.LogText();
    ASSERT_FALSE(ledsAtInsert.empty());
    EXPECT_EQ(ledsAtInsert.front(), 0x04);  // the pass LED
  }
}

// Before the long programming run starts, the dialog is repainted with the status cleared and
// the socket shown full: the operator sees the chip taken while it is still blank.
TEST_F(MassProduction, TheDialogShowsTheTakenChipBeforeItIsProgrammed) {
  chips.push_back(Chip());
  chips.push_back(Chip());
  Operate();
  std::vector<const SimChip*> shownBlank;  // chips shown taken, in order
  ui.massView.onRepaint = [this, &shownBlank](bool) {
    const auto* chip = static_cast<const SimEprom27C256*>(box().Chip());
    const HeadlessMassProductionView& v = ui.massView;
    if (chip == nullptr || v.statuses.empty() || v.sockets.empty()) return;
    if (!v.statuses.back().empty() || v.sockets.back() != gSocketDeviceMask) return;
    const auto& memory = chip->Memory();
    if (!std::all_of(memory.begin(), memory.begin() + kCells, [](uint8_t b) { return b == 0xFF; }))
      return;
    if (shownBlank.empty() || shownBlank.back() != chip) shownBlank.push_back(chip);
  };

  ASSERT_EQ(gCurrentGroup->RunMassProduction(), 1) << shell.LogText();
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(shownBlank, (std::vector<const SimChip*>{removed[1].get(), removed[2].get()}));
}

// The dialog shows the counts with the Mass Production statistic and the limits with the Alarm
// statistic, each on its own.
TEST_F(MassProduction, TheCountsAndTheLimitsAreShownEachByItsOwnFlag) {
  struct Case {
    int32_t flags;
    std::vector<std::string> counters;  // at the start, before the first and the second chip
  };
  const Case cases[] = {
      {1 | 4, {"None/None/None/None", "0/0/None/None", "0/1/None/None"}},
      {1 | 2, {"None/None/None/None", "None/None/5/3", "None/None/5/3"}},
      {1 | 2 | 4, {"None/None/None/None", "0/0/5/3", "0/1/5/3"}},
      {1, {"None/None/None/None", "None/None/None/None", "None/None/None/None"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    gStatCounters.flags = c.flags;
    gStatCounters.currentCount = 0;
    gStatCounters.currentFailures = 0;
    gStatCounters.targetCount = 5;
    gStatCounters.maxFailures = 3;
    ui.massView.counters.clear();
    if (box().Chip() == nullptr) {
      ASSERT_TRUE(box().Insert(Chip()));
    }
    chips.push_back(Chip());
    shell.boxAnswers = {kIdOk, kIdNo};
    Operate();
    ASSERT_EQ(gCurrentGroup->RunMassProduction(), 1) << shell.LogText();
    EXPECT_EQ(ui.massView.counters, c.counters);
  }
}

// The operator's answers: an adapter with a capacitor makes a socket that holds only the
// supply and ground contacts an empty adapter; past the statistics limit Yes goes on and No
// ends the mode.
TEST_F(MassProduction, TheOperatorsAnswersDecideTheAdapterTestAndTheLimit) {
  struct AdapterCase {
    int answer;
    const char* status;
  };
  for (const AdapterCase& c : {AdapterCase{kIdYes, "An empty adapter on socket !"},
                               AdapterCase{kIdNo, "Device insertion error or damaged already !"}}) {
    SCOPED_TRACE(c.status);
    // Only pin 14 (GND) and pin 28 (VCC) touch the socket: an adapter with nothing in it.
    std::vector<int> loose;
    for (int pin = 1; pin <= 28; ++pin)
      if (pin != 14 && pin != 28) loose.push_back(pin);
    box().Remove();
    shell.boxAnswers = {kIdOk, c.answer};
    ui.massView.statuses.clear();
    ui.massView.pumps = 0;
    ui.massView.onPump = [&](long pump) {
      if (pump == 1) {
        box().Remove();
        return 0;
      }
      if (pump == 10) {
        EXPECT_TRUE(box().Insert(Chip(), SimPlacement::BadContact(loose)));
      }
      return pump >= 12 ? 2 : 0;
    };
    ASSERT_EQ(gCurrentGroup->RunMassProduction(), 1) << shell.LogText();
    EXPECT_EQ(gCurrentGroup->capacitorAdapter, c.answer == kIdYes ? 1 : 0);
    EXPECT_TRUE(HasLine(ui.massView.statuses, c.status)) << Joined(ui.massView.statuses);
    EXPECT_EQ(HasLine(ui.massView.statuses, "An empty adapter on socket !"), c.answer == kIdYes);
  }

  // The limit is asked about only with both the Count and the Alarm statistics on (without
  // Count nothing is counted, and a target of 0 is reached from the start).
  struct LimitCase {
    int32_t flags;
    int32_t target;
    int answer;  // past the target
    int programmed;
    size_t questions;
  };
  const std::string limit =
      "Statistic counter exceed preset value ! Press OK if you want to continue !";
  for (const LimitCase& c :
       {LimitCase{1 | 2 | 4, 2, kIdYes, 3, 2}, LimitCase{1 | 2 | 4, 2, kIdNo, 2, 1},
        LimitCase{1 | 4, 2, kIdNo, 3, 0}, LimitCase{2 | 4, 0, kIdNo, 3, 0}}) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.answer);
    gStatCounters.flags = c.flags;
    gStatCounters.currentCount = 0;
    gStatCounters.currentFailures = 0;
    gStatCounters.targetCount = c.target;
    gStatCounters.maxFailures = 5;
    if (box().Chip() == nullptr) {
      ASSERT_TRUE(box().Insert(Chip()));
    }
    chips.clear();
    for (int i = 0; i < 3; ++i)
      chips.push_back(Chip());
    shell.Clear();
    shell.boxAnswers = {kIdOk, kIdNo, c.answer, kIdNo};
    Operate();
    ASSERT_EQ(gCurrentGroup->RunMassProduction(), 1) << shell.LogText();
    EXPECT_EQ(gStatCounters.currentCount, (c.flags & 1) != 0 ? c.programmed : 0);
    EXPECT_EQ(chips.size(), static_cast<size_t>(3 - c.programmed));
    const std::vector<std::string> boxes = shell.Boxes();
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), limit), static_cast<long>(c.questions));
  }
}

TEST_F(MassProduction, DecliningTheModeShowsNoSheet) {
  shell.boxAnswers = {kIdCancel};
  EXPECT_EQ(gCurrentGroup->RunMassProduction(), 0);
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_TRUE(shell.LogLines().empty());
}

TEST_F(MassProduction, AChipLeftInTheSocketIsNeverProgrammedTwice) {
  // The operator never takes the chip out and stops after 40 polls.
  ui.massView.onPump = [](long pump) { return pump >= 40 ? 2 : 0; };
  const int pulses = static_cast<SimEprom27C256*>(box().Chip())->ProgramPulses();
  ASSERT_EQ(gCurrentGroup->RunMassProduction(), 1);
  EXPECT_EQ(gStatCounters.currentCount, 0);
  EXPECT_EQ(static_cast<SimEprom27C256*>(box().Chip())->ProgramPulses(), pulses);
}

TEST_F(MassProduction, ANewChipMustReadInPlaceSeveralTimesInARow) {
  struct Case {
    uint16_t adapter;
    long readings;  // good readings before programming starts
  };
  for (const Case& c : {Case{0, 6}, Case{1, 9}}) {
    SCOPED_TRACE(c.adapter);
    gCurrentGroup->selectedDevice->adapterIndex = c.adapter;
    gCurrentGroup->massDebounce = {};
    box().Remove();
    gMassProductionResult = 1;
    long insertedAt = 0;
    HeadlessMassProductionView view;
    view.onPump = [&](long pump) {
      if (LastLine(view.messages) == "Please insert a new device on socket !" && !box().Chip()) {
        EXPECT_TRUE(box().Insert(Chip()));
        insertedAt = pump;
      }
      return 0;
    };
    ASSERT_TRUE(gCurrentGroup->BeginOperation());
    EXPECT_EQ(gCurrentGroup->WaitForNextDevice(view), 1) << shell.LogText();
    // One contact reading follows the insertion's pump and each later pump; the program
    // starts on the last needed reading without a further pump.
    EXPECT_EQ(view.pumps - insertedAt + 1, c.readings);
  }
}

// The old chip must read removed several times in a row (one reading follows each pump) before a
// new one is asked for; a chip that reads back in place in between makes the wait one longer.
TEST_F(MassProduction, TheOldChipMustReadRemovedSeveralTimesInARow) {
  struct Case {
    std::vector<long> removeAt, putBackAt;
    long askedAt;  // the first pump that asks for a new chip
  };
  for (const Case& c : {Case{{3}, {}, 7}, Case{{3, 5}, {4}, 10}}) {
    SCOPED_TRACE(c.askedAt);
    gCurrentGroup->massDebounce = {};
    gCurrentGroup->massProductionStop = 0;
    gMassProductionResult = 1;
    if (box().Chip() == nullptr) {
      ASSERT_TRUE(box().Insert(Chip()));
    }
    long askedAt = 0;
    HeadlessMassProductionView view;
    view.onPump = [&](long pump) {
      if (LastLine(view.messages) != "Please remove the device on socket !") {
        if (askedAt == 0) askedAt = pump;
        return 2;
      }
      if (std::count(c.removeAt.begin(), c.removeAt.end(), pump)) box().Remove();
      if (std::count(c.putBackAt.begin(), c.putBackAt.end(), pump)) {
        EXPECT_TRUE(box().Insert(Chip()));
      }
      return 0;
    };
    ASSERT_TRUE(gCurrentGroup->BeginOperation());
    EXPECT_EQ(gCurrentGroup->WaitForNextDevice(view), 0);
    EXPECT_EQ(askedAt, c.askedAt);
  }
}

// A chip that stays one row too high, or sits in place with a pin that makes no contact, sounds
// the alarm after 126 readings (K = 5) and lights the fail LED; nothing before that.
TEST_F(MassProduction, AChipLeftMisplacedSoundsTheAlarmAndLightsTheFailLed) {
  for (const SimPlacement& placement :
       {SimPlacement::Shifted(1), SimPlacement::BadContact({3, 17, 26})}) {
    SCOPED_TRACE(placement.shiftRows != 0 ? "misplaced" : "poor contact");
    gCurrentGroup->selectedDevice->adapterIndex = 0;
    gCurrentGroup->massDebounce = {};
    gCurrentGroup->massProductionStop = 0;
    gMassProductionResult = 1;
    box().Remove();
    shell.Clear();
    ASSERT_TRUE(gCurrentGroup->BeginOperation());
    // One reading follows each pump: the 126th follows the pump 125 after the insertion's.
    const LeftChip left = LeaveChip(placement, 126);
    EXPECT_EQ(left.soundsAt, std::vector<long>{126});
    ASSERT_EQ(left.leds.size(), 127u);
    EXPECT_EQ(left.leds[125], 0x04);
    EXPECT_EQ(left.leds[126], 0x02);
  }
}

// A new chip that reads in place and then not (it was pulled out again) makes every later wait
// one reading longer: 7 readings in place from its second insertion, where 6 were needed; and
// the alarm for a chip left misplaced then sounds 25 readings later, at the 151st.
TEST_F(MassProduction, AChipThatBouncesMakesTheNextWaitsLonger) {
  gCurrentGroup->selectedDevice->adapterIndex = 0;
  gCurrentGroup->massDebounce = {};
  gMassProductionResult = 1;
  box().Remove();
  long insertedAt = 0, pulledAt = 0;
  HeadlessMassProductionView view;
  view.onPump = [&](long pump) {
    if (LastLine(view.messages) != "Please insert a new device on socket !") return 0;
    if (insertedAt == 0) {
      EXPECT_TRUE(box().Insert(Chip()));
      insertedAt = pump;
    } else if (pulledAt == 0 && pump == insertedAt + 2) {
      box().Remove();
      pulledAt = pump;
    } else if (pulledAt != 0 && box().Chip() == nullptr) {
      EXPECT_TRUE(box().Insert(Chip()));
      insertedAt = pump;
    }
    return 0;
  };
  ASSERT_TRUE(gCurrentGroup->BeginOperation());
  EXPECT_EQ(gCurrentGroup->WaitForNextDevice(view), 1) << shell.LogText();
  ASSERT_NE(pulledAt, 0);
  EXPECT_EQ(view.pumps - insertedAt + 1, 7);

  EXPECT_EQ(LeaveChip(SimPlacement::Shifted(1), 152).soundsAt, std::vector<long>{151});
}

TEST_F(MassProduction, IgnoreProgramsTheChipInTheSocketAtOnce) {
  HeadlessMassProductionView view;
  view.onPump = [](long) { return 1; };
  ASSERT_TRUE(gCurrentGroup->BeginOperation());
  EXPECT_EQ(gCurrentGroup->WaitForNextDevice(view), 1) << shell.LogText();
  EXPECT_EQ(view.pumps, 1);
  EXPECT_TRUE(shell.Logged("Programming complete."));
}

}  // namespace
}  // namespace zx::test
