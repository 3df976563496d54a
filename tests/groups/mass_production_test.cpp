// Mass production on the simulated programmer: the operator takes the programmed chip out and
// puts the next one in; the socket contacts start each run.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/link/engine_state.h"
#include "sim/sim_eprom.h"
#include "tests/groups/group_fixture.h"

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
      const std::string& message = ui.massView.messages.back();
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
  EXPECT_EQ(shell.LogLines(kMsgResult).front(), "Enter Mass Production Mode...");
  EXPECT_EQ(shell.LogLines(kMsgResult).back(), "End of Mass Production Mode !");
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
  EXPECT_EQ(ui.massView.notes.front(), "Automatic increment disabled");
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
      if (view.messages.back() == "Please insert a new device on socket !" && !box().Chip()) {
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
