// The hardware self test on the simulated programmer, without windows: every item on a
// healthy box, the faults of a box's own hardware found by the items that look for them, the
// safe state after a failure, Cancel, the loop, the report and its name, and the folder
// checks of the folder chooser.
#include "app/self_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <map>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/folder_check.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "services/shell.h"
#include "sim/sim_box.h"
#include "sim/sim_usb_unit.h"
#include "tests/support/drv_sim.h"
#include "tests/support/list_parts.h"
#include "tests/support/sim_programmer.h"
#include "tests/support/test_support.h"
#include "usb/drv_usb.h"
#include "usb/usb_unit.h"

namespace zx::app {
namespace {

// The unit's identity in the box's EEPROM (words 38h to 3Bh): "ZX" and five bytes.
void WriteIdentity(SimBox& box, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    box.Eeprom()[0x38 * 2 + i] = bytes[i];
}

class SelfTest : public test::EngineTest {
 protected:
  explicit SelfTest(test::SimLink link = test::SimLink::kDirect)
      : sim(link), test({dataDir.path(), "Linux 6.1 x86_64", link == test::SimLink::kUsb}) {
    clock.SetStepPerReadUs(10);
    ResetLinkState();
    gDriver->Open();
    EXPECT_TRUE(sim.Connect());
    WriteIdentity(sim.box, {'Z', 'X', 0x12, 0x34, 0x56, 0x78, 0x9A});
  }
  ~SelfTest() override {
    CloseWorkDialog();
    ResetLinkState();
  }

  // One Execute as the command runs it, under the progress dialog.
  bool Execute(const TSelfTestOptions& options) {
    ShowWorkDialog("Self-Testing", 1);
    const bool completed = test.RunItems(options);
    CloseWorkDialog();
    return completed;
  }

  static TSelfTestOptions Single(uint16_t items = kAllSelfTestItems,
                                 uint16_t drivers = kAllDriverOptions) {
    TSelfTestOptions o;
    o.mode = 1;
    o.items = items;
    o.drivers = drivers;
    return o;
  }

  std::vector<ItemResult> Results() const {
    std::vector<ItemResult> r;
    for (const SelfTestItem& item : test.Items())
      r.push_back(item.result);
    return r;
  }

  // Runs the pin-driver item alone over the chosen driver groups on a box with the fault: the
  // item fails with the one finding, logged as an error, No ends the run, and the box is left
  // safe.
  void ExpectPinDriverFinding(uint16_t drivers, const SimFault& fault, const std::string& finding) {
    SCOPED_TRACE(finding);
    shell.Clear();
    sim.box.ClearFaults();
    sim.box.InjectFault(fault);
    shell.boxAnswers = {kIdNo};
    EXPECT_FALSE(Execute(Single(0b0100, drivers)));
    sim.box.ClearFaults();
    EXPECT_EQ(Results(), (std::vector<ItemResult>{ItemResult::kNotRun, ItemResult::kNotRun,
                                                  ItemResult::kFailed, ItemResult::kNotRun}));
    EXPECT_EQ(test.Items()[2].findings, std::vector<std::string>{finding});
    EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{finding});
    ExpectSafe();
  }

  // The box holds nothing: drivers released, no supply or ground, converters at 0, pull-down.
  void ExpectSafe() {
    const SimSocket& socket = sim.box.Socket();
    for (int position = 0; position < 48; ++position) {
      EXPECT_EQ(socket.Logic(position), 2) << position;
      EXPECT_FALSE(socket.Grounded(position)) << position;
      for (int channel = 0; channel < 4; ++channel)
        EXPECT_FALSE(socket.Supply(channel, position)) << position;
    }
    for (int channel = 0; channel < 4; ++channel) {
      EXPECT_EQ(socket.Dac(channel), 0) << channel;
      EXPECT_EQ(gDacShadow[channel], 0) << channel;
    }
    EXPECT_EQ(socket.PullUpMask(), 0);
  }

  test::SimProgrammer sim;
  HardwareSelfTest test;
};

using R = ItemResult;

TEST_F(SelfTest, AHealthyBoxPassesEveryItemAndTheReportSaysSo) {
  ASSERT_TRUE(Execute(Single()));
  EXPECT_EQ(Results(), (std::vector<R>{R::kPassed, R::kPassed, R::kPassed, R::kPassed}));
  EXPECT_TRUE(shell.Boxes().empty()) << shell.LogText();
  EXPECT_TRUE(shell.Logged("     Zentrix-R7PL/USB at LPT 1"));
  // The sweep: VCC reads high from code 40 (2 V), VHH1A and VHH1B from 33, VHH2 from 40.
  const std::vector<std::string> lines = shell.LogLines(kMsgResult);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "DAC0 25 34 36 38 40 44 46 ");
  EXPECT_TRUE(shell.Logged("     40 40 40 40 40 40 40 "));
  EXPECT_TRUE(shell.Logged(
      "     33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 "));
  ExpectSafe();
  EXPECT_EQ(sim.box.Leds(), 0x04) << "the LEDs stay as the last packet set them";

  std::string path;
  ASSERT_TRUE(test.WriteReport(&path));
  EXPECT_EQ(path, dataDir.File("ZX123456789a.rep"));
  const std::string report = test::ReadFileText(path);
  EXPECT_EQ(report.find("Zentrix-R7PL/USB self test report on "), 0u);
  EXPECT_NE(report.find("\n\nZentrix-R7PL/USB software version 14.20.00(2601)\n"
                        "Zentrix-R7PL/USB F/W V2.10\n\n"
                        "Serial number > ZX123456789a\n\n"
                        "OS > Linux 6.1 x86_64\n\n"),
            std::string::npos)
      << report;
  for (const char* line : {"Parallel Port    : Passed\n", "LED Display      : Passed\n",
                           "Pin Driver       : Passed\n", "DAC Voltage Drop : Passed\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
}

TEST_F(SelfTest, FaultsOfTheBoxShowAsFailedItems) {
  struct Case {
    const char* what;
    SimFault fault;
    std::vector<R> results;
    const char* finding;
  };
  const std::vector<Case> cases = {
      {"a dead pin driver",
       SimFault::DeadDriver(5),
       {R::kPassed, R::kPassed, R::kFailed, R::kPassed},
       "Set pin 6 to LOW and get HIGH at pin 6"},
      {"a supply out of range",
       SimFault::SupplyLimit(1, 1.5),
       {R::kPassed, R::kPassed, R::kFailed, R::kPassed},
       "Set pin 2 to VHH1A failure !"},
      {"a relay GND switch that never closes",
       SimFault::StuckCommand(PC_RELAY_GND_PIN, 0),
       {R::kPassed, R::kPassed, R::kFailed, R::kPassed},
       "Set pin 15 to relay GND failure !"},
      {"a stuck LED packet",
       SimFault::StuckCommand(0x40, 1500000),
       {R::kPassed, R::kFailed, R::kPassed, R::kPassed},
       "The LED packet 40 01 failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell.Clear();
    sim.box.ClearFaults();
    sim.box.InjectFault(c.fault);
    shell.boxAnswers = {kIdYes, kIdYes};  // go on after the error
    EXPECT_TRUE(Execute(Single()));
    EXPECT_EQ(Results(), c.results);
    ASSERT_EQ(shell.Boxes().size(), 1u);
    EXPECT_EQ(shell.Boxes()[0], "Error found, do you want to continue ?");
    EXPECT_TRUE(shell.Logged(c.finding)) << shell.LogText();
    std::string path;
    sim.box.ClearFaults();
    ASSERT_TRUE(test.WriteReport(&path));
    const std::string report = test::ReadFileText(path);
    EXPECT_NE(report.find(std::string(": Failed\n    ") + c.finding), std::string::npos) << report;
    ExpectSafe();
  }
  // The weak converter never reaches 2 V: the sweep records 00 for its pins after running the
  // converter up to 255.
  EXPECT_TRUE(sim.box.Stats().commands[0x10] > 0);
}

// A driver group whose set-up the box does not carry out (its supply level, its ground relays)
// fails the pin-driver item with the group's name, before any pin of it is driven.
TEST_F(SelfTest, ADriverGroupThatCannotBeSetUpFailsTheItem) {
  const struct {
    uint16_t drivers;
    uint8_t opcode;
    const char* finding;
  } cases[] = {
      {0b0000010, PC_SET_LEVEL, "The set-up of the VCC drivers failed."},
      {0b0010000, PC_SET_LEVEL, "The set-up of the VHH2 drivers failed."},
      {0b0100000, PC_GROUND_MASK, "The set-up of the relay GND drivers failed."},
      {0b1000000, PC_GROUND_MASK, "The set-up of the virtual GND drivers failed."},
  };
  for (const auto& c : cases)
    ExpectPinDriverFinding(c.drivers, SimFault::StuckCommand(c.opcode, 8000000), c.finding);
}

// Each supply and ground driver group names its driver in the line that fails its first pin
// (the TTL group's lines name levels, not a driver): the names of the driver-group table, with
// each group's first pin.
TEST_F(SelfTest, EachDriverGroupNamesItsDriverWhereItsFirstPinFails) {
  const struct {
    uint16_t drivers;
    SimFault fault;
    const char* finding;
  } rows[] = {
      {0b0000010, SimFault::SupplyLimit(0, 1.5), "Set pin 25 to VCC failure !"},
      {0b0000100, SimFault::SupplyLimit(1, 1.5), "Set pin 2 to VHH1A failure !"},
      {0b0001000, SimFault::SupplyLimit(2, 1.5), "Set pin 1 to VHH1B failure !"},
      {0b0010000, SimFault::SupplyLimit(3, 1.5), "Set pin 1 to VHH2 failure !"},
      {0b0100000, SimFault::StuckCommand(PC_RELAY_GND_PIN, 0), "Set pin 15 to relay GND failure !"},
      {0b1000000, SimFault::StuckCommand(PC_VIRTUAL_GND_PIN, 0),
       "Set pin 3 to virtual GND failure !"},
  };
  for (const auto& row : rows)
    ExpectPinDriverFinding(row.drivers, row.fault, row.finding);
}

// A shell that looks at the box whenever the user is asked something or a line is logged.
class AskingShell : public HeadlessShell {
 public:
  std::function<void()> onBox;
  std::function<void(const std::string&)> onLine;
  int ShowBox(const std::string& text, TMsgBoxCode code) override {
    if (onBox) onBox();
    return HeadlessShell::ShowBox(text, code);
  }
  void LogLine(int level, const std::string& text) override {
    if (onLine) onLine(text);
    HeadlessShell::LogLine(level, text);
  }
};

TEST_F(SelfTest, AFailureMakesTheBoxSafeBeforeTheQuestion) {
  // Pin 6's driver is dead: the TTL check fails with the pins pulled up and pin 6 asked low.
  AskingShell asking;
  ScopedShell guard(&asking);
  int asked = 0;
  asking.onBox = [&] {
    ++asked;
    ExpectSafe();
  };
  sim.box.InjectFault(SimFault::DeadDriver(5));
  asking.boxAnswers = {kIdNo};
  EXPECT_FALSE(Execute(Single(0b0100, 0b1)));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Results(), (std::vector<R>{R::kNotRun, R::kNotRun, R::kFailed, R::kNotRun}));
  EXPECT_TRUE(asking.Logged("Set pin 6 to LOW and get HIGH at pin 6"));
  ExpectSafe();
}

// The safe state is true only when every step of it went out: a box that does not carry out
// one of them makes it false, also when it is ready again for the steps after it.
TEST_F(SelfTest, TheSafeStateSaysWhetherEveryStepWentOut) {
  EXPECT_TRUE(MakeProgrammerSafe());
  const struct {
    uint8_t opcode;
    uint64_t busyUs;
  } cases[] = {{PC_IDLE, 8000000},
               {PC_RESET_DRIVERS, 8000000},
               {PC_SET_LEVEL, 8000000},
               {PC_GROUND_MASK, 8000000},
               {PC_SET_LEVEL, 1500000}};  // the next level step alone fails
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.opcode} << " busy " << c.busyUs << " us");
    sim.box.ClearFaults();
    const uint32_t groundMasks = sim.box.Stats().commands[PC_GROUND_MASK];
    sim.box.InjectFault(SimFault::StuckCommand(c.opcode, c.busyUs));
    EXPECT_FALSE(MakeProgrammerSafe());
    if (c.busyUs < 8000000) {
      EXPECT_EQ(sim.box.Stats().commands[PC_GROUND_MASK], groundMasks + 1)
          << "the last step went out";
    }
    sim.box.ClearFaults();
    clock.AdvanceUs(8000000);
    EXPECT_TRUE(MakeProgrammerSafe());
  }
}

// A short in the socket: positions wired together (pin p at position p - 1, a 48-pin part),
// each following what drives another of them while it is not driven itself.
class Short : public SimChip {
 public:
  explicit Short(std::vector<int> pins) : pins_(std::move(pins)) {}
  const char* Name() const override { return "short"; }
  int PinCount() const override { return SimSocket::kPositions; }
  SimPinRole Role(int pin) const override {
    return Wired(pin) ? SimPinRole::kSignal : SimPinRole::kNoConnect;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t) override {
    inputs_.assign(pins.begin(), pins.end());
  }
  std::optional<bool> Output(int pin) const override {
    if (!Wired(pin)) return std::nullopt;
    for (int other : pins_) {
      if (other == pin || static_cast<size_t>(other) > inputs_.size()) continue;
      const SimPinInput& driven = inputs_[static_cast<size_t>(other - 1)];
      if (driven.Driven()) return driven.High();
    }
    return std::nullopt;
  }

 private:
  bool Wired(int pin) const { return std::find(pins_.begin(), pins_.end(), pin) != pins_.end(); }
  std::vector<int> pins_;
  std::vector<SimPinInput> inputs_;
};

// A pin driver that goes low, and drives nothing from the moment it is first released: the TTL
// check finds it when it drives the pin high, and the check fails there (the pin reads the weak
// pull-down).
class DriverDiesAfterLow : public SimChip {
 public:
  DriverDiesAfterLow(SimBox& box, int pin) : box_(box), pin_(pin) {}
  const char* Name() const override { return "driver dies after low"; }
  int PinCount() const override { return SimSocket::kPositions; }
  SimPinRole Role(int pin) const override {
    return pin == pin_ ? SimPinRole::kSignal : SimPinRole::kNoConnect;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t) override {
    const SimPinInput& in = pins[static_cast<size_t>(pin_ - 1)];
    if (in.source == SimPinInput::kLogic && !in.High()) {
      wentLow_ = true;
    } else if (wentLow_ && !in.Driven() && !dead_) {
      dead_ = true;
      box_.InjectFault(SimFault::DeadDriver(pin_ - 1));
    }
  }
  std::optional<bool> Output(int) const override { return std::nullopt; }

 private:
  SimBox& box_;
  int pin_;
  bool wentLow_ = false;
  bool dead_ = false;
};

TEST_F(SelfTest, ADriverThatCannotDriveHighFailsTheTtlCheck) {
  ASSERT_TRUE(sim.box.Insert(std::make_unique<DriverDiesAfterLow>(sim.box, 6)));
  shell.boxAnswers = {kIdYes};
  EXPECT_TRUE(Execute(Single(0b0100, 1)));
  EXPECT_EQ(test.Items()[2].result, R::kFailed) << shell.LogText();
  EXPECT_EQ(test.Items()[2].findings,
            std::vector<std::string>{"Set pin 6 to HIGH and get LOW at pin 6"});
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{"Error found, do you want to continue ?"});
  ExpectSafe();
}

// A pin held at one level while nothing drives it (a strong pull on the board): the checks of
// the pins before it name it as a neighbour at that level; its own check finds it in the
// released phase whose weak pull it overrides, and fails there.
class HeldWhenReleased : public SimChip {
 public:
  HeldWhenReleased(int pin, bool high) : pin_(pin), high_(high) {}
  const char* Name() const override { return "held when released"; }
  int PinCount() const override { return SimSocket::kPositions; }
  SimPinRole Role(int pin) const override {
    return pin == pin_ ? SimPinRole::kSignal : SimPinRole::kNoConnect;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t) override {
    driven_ = pins[static_cast<size_t>(pin_ - 1)].Driven();
  }
  std::optional<bool> Output(int pin) const override {
    if (pin != pin_ || driven_) return std::nullopt;
    return high_;
  }

 private:
  int pin_;
  bool high_;
  bool driven_ = false;
};

TEST_F(SelfTest, APinHeldWhileReleasedFailsTheTtlCheckInThatPhase) {
  const struct {
    int pin;
    bool high;
    const char* finding;
  } cases[] = {
      {3, false, "Unexpected LOW at pin 3 when pulling HIGH !"},
      {4, true, "Unexpected HIGH at pin 4 when pulling LOW !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finding);
    sim.box.Remove();
    ASSERT_TRUE(sim.box.Insert(std::make_unique<HeldWhenReleased>(c.pin, c.high)));
    shell.Clear();
    shell.boxAnswers = {kIdYes};
    EXPECT_TRUE(Execute(Single(0b0100, 1)));
    EXPECT_EQ(test.Items()[2].result, R::kFailed) << shell.LogText();
    const char* level = c.high ? "HIGH" : "LOW";
    std::vector<std::string> findings;
    for (int before = 1; before < c.pin; ++before)
      findings.push_back("Set pin " + std::to_string(before) + " to " + level + " and get " +
                         level + " at pin " + std::to_string(c.pin));
    findings.push_back(c.finding);
    EXPECT_EQ(test.Items()[2].findings, findings);
    EXPECT_EQ(shell.LogLines(kMsgError), findings);
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{"Error found, do you want to continue ?"});
    ExpectSafe();
  }
}

// The ground checks ground each position of their group in turn with every other pin pulled
// up: a pin shorted to the grounded one reads low, and the check names it (and still passes:
// the scan reports a neighbour, it does not fail the check). Each group sees only its own
// positions: a short from a virtual-GND-only position is not the relay group's to find.
TEST_F(SelfTest, AShortFromAGroundPositionIsFoundAndNamed) {
  constexpr uint16_t kGnd = 1 << 5, kVgnd = 1 << 6;
  struct Case {
    const char* what;
    uint16_t drivers;
    std::vector<int> shorted;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {"relay GND at pin 15 to pin 20",
       kGnd,
       {15, 20},
       {"Set pin 15 to relay GND and get LOW at pin 20"}},
      {"relay GND at pin 34 to pin 1",
       kGnd,
       {1, 34},
       {"Set pin 34 to relay GND and get LOW at pin 1"}},
      {"relay GND at pin 24 to pins 48 and 30: the first one named",
       kGnd,
       {24, 48, 30},
       {"Set pin 24 to relay GND and get LOW at pin 30"}},
      {"virtual GND at pin 9 to pin 40",
       kVgnd,
       {9, 40},
       {"Set pin 9 to virtual GND and get LOW at pin 40"}},
      {"virtual GND at pin 3 to pin 2",
       kVgnd,
       {2, 3},
       {"Set pin 3 to virtual GND and get LOW at pin 2"}},
      {"two virtual-GND positions shorted: each finds the other",
       kVgnd,
       {41, 45},
       {"Set pin 41 to virtual GND and get LOW at pin 45",
        "Set pin 45 to virtual GND and get LOW at pin 41"}},
      {"a virtual-GND position shorted, the relay group checked", kGnd, {9, 40}, {}},
      {"no short", kGnd | kVgnd, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.box.Remove();
    if (!c.shorted.empty()) {
      ASSERT_TRUE(sim.box.Insert(std::make_unique<Short>(c.shorted)));
    }
    shell.Clear();
    EXPECT_TRUE(Execute(Single(0b0100, c.drivers)));
    EXPECT_EQ(test.Items()[2].result, R::kPassed) << shell.LogText();
    EXPECT_EQ(test.Items()[2].findings, c.findings);
    EXPECT_EQ(shell.LogLines(kMsgError), c.findings);
    ExpectSafe();
  }
}

// An item keeps its first 200 findings, over every round of a loop, for the report; the log has
// them all. Here the virtual-GND positions 9 to 36 are shorted together, so each round finds
// one neighbour per position, and the loop runs until far more lines than that were logged.
TEST_F(SelfTest, AnItemKeepsItsFirst200FindingsForTheReport) {
  AskingShell watching;
  ScopedShell guard(&watching);
  std::vector<int> shorted;
  for (int pin = 9; pin <= 36; ++pin)
    shorted.push_back(pin);
  ASSERT_TRUE(sim.box.Insert(std::make_unique<Short>(shorted)));
  size_t logged = 0;
  watching.onLine = [&](const std::string& text) {
    if (text.find("virtual GND and get LOW") != std::string::npos && ++logged == 260)
      watching.cancelAtPoll = watching.polls + 1;
  };
  TSelfTestOptions loop = Single(0b0100, 1 << 6);
  loop.mode = 0;
  EXPECT_TRUE(Execute(loop));
  const std::vector<std::string> lines = watching.LogLines(kMsgError);
  ASSERT_GE(lines.size(), 260u);
  EXPECT_EQ(test.Items()[2].findings, std::vector<std::string>(lines.begin(), lines.begin() + 200));
  std::string path;
  ASSERT_TRUE(test.WriteReport(&path));
  const std::string report = test::ReadFileText(path);
  size_t reported = 0;
  for (size_t at = report.find("\n    Set pin"); at != std::string::npos;
       at = report.find("\n    Set pin", at + 1))
    ++reported;
  EXPECT_EQ(reported, 200u);
}

// Each pass of the level sweep has set its converter back to 0 when it reports, so no pass
// runs with the converter of the one before still up.
TEST_F(SelfTest, EverySweepPassSetsItsConverterBackToZeroBeforeItReports) {
  AskingShell watching;
  ScopedShell guard(&watching);
  int reports = 0;
  watching.onLine = [&](const std::string& text) {
    if (text.rfind("DAC", 0) != 0) return;
    ++reports;
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_EQ(sim.box.Socket().Dac(channel), 0) << text << " converter " << channel;
  };
  ASSERT_TRUE(Execute(Single(0b1000)));
  EXPECT_GE(reports, 4);
  EXPECT_EQ(test.Items()[3].result, R::kPassed);
}

// A part that watches the socket and, the first time `when` holds, keeps the box busy for
// `busyUs` once `laterBytes` more bytes have reached it: with 0 the packet that made the change
// fails under its 1 s deadline, with a following packet's length that packet fails. The box is
// ready again for the steps after it.
class OneStepFails : public SimChip {
 public:
  OneStepFails(SimBox& box, std::function<bool(const SimSocket&)> when, uint64_t laterBytes,
               uint64_t busyUs)
      : box_(box), when_(std::move(when)), laterBytes_(laterBytes), busyUs_(busyUs) {}
  const char* Name() const override { return "one step fails"; }
  int PinCount() const override { return SimSocket::kPositions; }
  SimPinRole Role(int) const override { return SimPinRole::kNoConnect; }
  void Apply(std::span<const SimPinInput>, uint64_t) override {
    if (fired || !when_(box_.Socket())) return;
    fired = true;
    box_.InjectFault(SimFault::BusyFor(busyUs_, box_.Steps() + laterBytes_));
  }
  std::optional<bool> Output(int) const override { return std::nullopt; }
  bool fired = false;

 private:
  SimBox& box_;
  std::function<bool(const SimSocket&)> when_;
  uint64_t laterBytes_, busyUs_;
};

// Every step of the level sweep that does not go out fails the item, whatever the sweep would
// have read after it, and the box is left safe.
TEST_F(SelfTest, EachStepOfTheLevelSweepThatFailsFailsTheItem) {
  // The packet itself, the 4F packet after it, the read of a pin after that.
  constexpr uint64_t kPacket = 0, kDelayPacket = 3, kReadBytes = 1;
  constexpr uint64_t kPastOneSecond = 1500000, kPastSevenSeconds = 7500000;
  // Pin p is at position p - 1; VCC is converter 0, VHH1A (the even pins) converter 1.
  const auto vhh1aOnPin2At25 = [](const SimSocket& s) { return s.Dac(1) == 25 && s.Supply(1, 1); };
  const auto offAfterOn = [](std::function<bool(const SimSocket&)> on) {
    return [on, seen = false](const SimSocket& s) mutable {
      if (on(s)) seen = true;
      return seen && !on(s);
    };
  };
  const struct {
    const char* what;
    std::function<bool(const SimSocket&)> when;
    uint64_t laterBytes, busyUs;
  } cases[] = {
      {"VCC switched onto pin 25", [](const SimSocket& s) { return s.Supply(0, 24); }, kPacket,
       kPastOneSecond},
      {"the VCC converter set to code 30", [](const SimSocket& s) { return s.Dac(0) == 30; },
       kPacket, kPastOneSecond},
      {"the 10 ms wait after code 30", [](const SimSocket& s) { return s.Dac(0) == 30; },
       kDelayPacket, kPastSevenSeconds},
      {"VHH1A switched onto pin 2 at code 25", vhh1aOnPin2At25, kPacket, kPastOneSecond},
      {"the 1 ms wait after pin 2 gets VHH1A", vhh1aOnPin2At25, kDelayPacket, kPastSevenSeconds},
      {"the read of pin 2 under VHH1A at code 25", vhh1aOnPin2At25, kDelayPacket + kReadBytes,
       kPastOneSecond},
      {"VHH1A switched off pin 2 at code 25", offAfterOn(vhh1aOnPin2At25), kPacket, kPastOneSecond},
      {"the VHH1A converter set back to 0 after its pass",
       offAfterOn([](const SimSocket& s) { return s.Dac(1) != 0; }), kPacket, kPastOneSecond},
      {"VCC switched off pin 46 after its pass",
       offAfterOn([](const SimSocket& s) { return s.Supply(0, 45); }), kPacket, kPastOneSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell.Clear();
    sim.box.Remove();
    auto chip = std::make_unique<OneStepFails>(sim.box, c.when, c.laterBytes, c.busyUs);
    const OneStepFails* failing = chip.get();
    ASSERT_TRUE(sim.box.Insert(std::move(chip)));
    shell.boxAnswers = {kIdYes};
    EXPECT_TRUE(Execute(Single(0b1000)));
    EXPECT_TRUE(failing->fired);
    EXPECT_EQ(Results(), (std::vector<R>{R::kNotRun, R::kNotRun, R::kNotRun, R::kFailed}))
        << shell.LogText();
    ExpectSafe();
  }
}

// A supply group whose box trips its over-current latch: the tear-down's pin-driver reset
// reports it and clears the latch, and the item fails.
TEST_F(SelfTest, ATrippedSupplyIsToldByTheGroupsTearDown) {
  sim.box.InjectFault(SimFault::OverCurrent());
  shell.boxAnswers = {kIdYes};
  EXPECT_TRUE(Execute(Single(0b0100, 0b10)));
  EXPECT_EQ(test.Items()[2].result, R::kFailed);
  EXPECT_TRUE(shell.Logged("The VCC drivers could not be switched off.")) << shell.LogText();
  EXPECT_FALSE(sim.box.OverCurrentLatched());
  ExpectSafe();
}

TEST_F(SelfTest, AFailedDelayPacketFailsTheLedItem) {
  sim.box.InjectFault(SimFault::StuckCommand(0x4F, 8000000));
  shell.boxAnswers = {kIdYes};
  EXPECT_TRUE(Execute(Single(0b0010)));
  EXPECT_EQ(test.Items()[1].result, R::kFailed);
  EXPECT_TRUE(shell.Logged("The delay packet 4F 0A 00 failed."));
}

// In the loop an item that failed once stays failed, whether a later round passes it or is
// cancelled in it.
TEST_F(SelfTest, AFailureInOneRoundOfTheLoopStays) {
  AskingShell asking;
  ScopedShell guard(&asking);
  sim.box.InjectFault(SimFault::StuckCommand(0x4F, 8000000));
  asking.onBox = [&] {
    sim.box.ClearFaults();  // the next rounds pass until Cancel
    asking.cancelAtPoll = asking.polls + 450;
  };
  asking.boxAnswers = {kIdYes};
  TSelfTestOptions loop = Single(0b0010);
  loop.mode = 0;
  EXPECT_TRUE(Execute(loop));
  EXPECT_EQ(asking.Boxes().size(), 1u);
  EXPECT_EQ(Results(), (std::vector<R>{R::kNotRun, R::kFailed, R::kNotRun, R::kNotRun}));
  EXPECT_EQ(test.Items()[1].findings,
            std::vector<std::string>{"The delay packet 4F 0A 00 failed."});
}

TEST_F(SelfTest, CancelNeverPassesAnItemAndEndsTheLoop) {
  // Loop mode with every item passing runs until Cancel; the bar steps 0, 25, 50, 75, 100.
  TSelfTestOptions loop = Single(0b0011);
  loop.mode = 0;
  shell.cancelAtPoll = 1500;
  EXPECT_TRUE(Execute(loop));
  EXPECT_EQ(test.Items()[0].result, R::kPassed);
  EXPECT_EQ(test.Items()[1].result, R::kCancelled);
  std::vector<int> percents;
  for (const ShellEvent& e : shell.events)
    if (e.kind == ShellEvent::kWorkProgress && (percents.empty() || percents.back() != e.value))
      percents.push_back(e.value);
  ASSERT_GE(percents.size(), 9u);
  EXPECT_EQ(std::vector<int>(percents.begin(), percents.begin() + 5),
            (std::vector<int>{0, 25, 50, 75, 100}));
  ExpectSafe();

  // Cancel before the link item: the item does not pass.
  shell.Clear();
  shell.cancelAtPoll = shell.polls + 1;
  EXPECT_TRUE(Execute(Single()));
  EXPECT_EQ(Results(), (std::vector<R>{R::kCancelled, R::kNotRun, R::kNotRun, R::kNotRun}));
}

// Cancel pressed inside an item (seen at its first look at the dialog after it has begun) ends
// that item as cancelled, never passed, and runs no later item.
TEST_F(SelfTest, CancelInsideEachItemEndsThatItem) {
  struct Case {
    const char* opening;  // the line the item begins with
    std::vector<R> results;
  };
  const Case cases[] = {
      {"Testing parallel port...", {R::kCancelled, R::kNotRun, R::kNotRun, R::kNotRun}},
      {"Testing LED...", {R::kPassed, R::kCancelled, R::kNotRun, R::kNotRun}},
      {"Test pin driver switching...", {R::kPassed, R::kPassed, R::kCancelled, R::kNotRun}},
      {"Test output volt drop...", {R::kPassed, R::kPassed, R::kPassed, R::kCancelled}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opening);
    AskingShell watching;
    ScopedShell guard(&watching);
    watching.onLine = [&](const std::string& text) {
      if (text == c.opening) watching.cancelAtPoll = watching.polls + 1;
    };
    EXPECT_TRUE(Execute(Single(kAllSelfTestItems, 0b1)));
    EXPECT_EQ(Results(), c.results) << watching.LogText();
    ExpectSafe();
  }
}

// Cancel pressed between two items (as the bar moves on after the second) ends the test there:
// the next items do not run and the bar does not go on to its end, in one pass or in the loop.
TEST_F(SelfTest, CancelBetweenItemsRunsNoFurtherItem) {
  for (const uint16_t mode : {1, 0}) {
    SCOPED_TRACE(mode ? "one pass" : "loop");
    shell.Clear();
    TSelfTestOptions options = Single(0b0111, 0b1);
    options.mode = mode;
    shell.onEvent = [](const ShellEvent& e) {
      if (e.kind == ShellEvent::kWorkProgress && e.value == 25 && gWorkDialog != nullptr)
        gWorkDialog->cancel = 1;
    };
    EXPECT_TRUE(Execute(options));
    shell.onEvent = nullptr;
    EXPECT_EQ(Results(), (std::vector<R>{R::kPassed, R::kPassed, R::kNotRun, R::kNotRun}));
    int last = -1;
    for (const ShellEvent& e : shell.events)
      if (e.kind == ShellEvent::kWorkProgress) last = e.value;
    EXPECT_EQ(last, 25);
    ExpectSafe();
  }
}

TEST_F(SelfTest, AnEmptyItemSetRunsNothingEvenInLoopMode) {
  TSelfTestOptions none = Single(0);
  none.mode = 0;
  const uint64_t steps = sim.box.Steps();
  EXPECT_TRUE(Execute(none));
  EXPECT_EQ(sim.box.Steps(), steps);
  // The command shows the dialog again instead of running nothing.
  int shown = 0;
  test.Run([&](TSelfTestOptions* o) {
    *o = none;
    return ++shown < 3;
  });
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(shell.Count(ShellEvent::kWorkShown), 1);  // only the Execute above
}

TEST_F(SelfTest, TheCommandLogsTheReportOnlyWhenItWasWritten) {
  int shown = 0;
  test.Run([&](TSelfTestOptions*) { return ++shown < 1; });  // Done at once
  EXPECT_TRUE(shell.Logged("Hardware self-testing complete !"));
  EXPECT_TRUE(shell.Logged("Report file: ZX123456789a.rep"));
  EXPECT_TRUE(shell.Logged("Report file path: " + dataDir.path()));

  // A data folder that cannot take the file: the completion line without the report lines.
  shell.Clear();
  HardwareSelfTest nowhere({dataDir.File("missing/"), "Linux", false});
  nowhere.Run([](TSelfTestOptions*) { return false; });
  EXPECT_TRUE(shell.Logged("Hardware self-testing complete !"));
  EXPECT_FALSE(shell.Logged("Report file"));

  // Stopping at an error leaves out the completion line.
  shell.Clear();
  sim.box.InjectFault(SimFault::DeadDriver(0));
  shell.boxAnswers = {kIdNo};
  shown = 0;
  test.Run([&](TSelfTestOptions* o) {
    *o = Single(0b0100, 0b1);
    return ++shown < 2;
  });
  EXPECT_FALSE(shell.Logged("Hardware self-testing complete !"));
  EXPECT_EQ(gSelfTestOptions, nullptr);
}

// The last lines of a self test that ran to its end: the parallel-port build names the data
// folder and the report, both by the unit's identity.
TEST_F(SelfTest, TheClosingLinesNameTheFolderAndTheReport) {
  test.Run([](TSelfTestOptions*) { return false; });  // Done at once
  const std::string log = shell.LogText(true);
  const std::string closing =
      "2: Hardware self-testing complete !\n"
      "1: Report file path: " +
      dataDir.path() +
      "\n"
      "1: Report file: ZX123456789a.rep";
  ASSERT_GE(log.size(), closing.size()) << log;
  EXPECT_EQ(zx::test::Tail(log, closing.size()), closing) << log;
  EXPECT_FALSE(shell.Logged("Serial Number:")) << log;
}

// The link item tells where it found the programmer: a custom port by its address in capital
// hexadecimal, a standard port by its number counted from 1 (after a search, the port where
// the search found it).
TEST_F(SelfTest, TheLinkItemNamesThePortWhereItFoundTheProgrammer) {
  struct Case {
    const char* what;
    uint16_t autoSearch;
    uint16_t portIndex;
    uint32_t ioAddress;
    std::vector<uint32_t> wired;  // the ports where the box answers
    R result;
    std::string lines;
  };
  const Case cases[] = {
      {"the custom address 3BCh",
       0,
       3,
       0x3BC,
       {0x3BC},
       R::kPassed,
       "1: Testing parallel port...\n1:      Zentrix-R7PL/USB at I/O Port 3BCh"},
      {"the custom address 2ACh",
       0,
       3,
       0x2AC,
       {0x2AC},
       R::kPassed,
       "1: Testing parallel port...\n1:      Zentrix-R7PL/USB at I/O Port 2ACh"},
      {"LPT1",
       0,
       0,
       0x3BC,
       {0x378},
       R::kPassed,
       "1: Testing parallel port...\n1:      Zentrix-R7PL/USB at LPT 1"},
      {"LPT2",
       0,
       1,
       0x2AC,
       {0x3BC},
       R::kPassed,
       "1: Testing parallel port...\n1:      Zentrix-R7PL/USB at LPT 2"},
      {"LPT3",
       0,
       2,
       0x2AC,
       {0x278},
       R::kPassed,
       "1: Testing parallel port...\n1:      Zentrix-R7PL/USB at LPT 3"},
      {"a search from the custom address",
       1,
       3,
       0x3BC,
       {0x278},
       R::kPassed,
       "1: Testing parallel port...\n1:      Zentrix-R7PL/USB at LPT 3"},
      {"a search from LPT3",
       1,
       2,
       0x2AC,
       {0x3BC},
       R::kPassed,
       "1: Testing parallel port...\n1:      Zentrix-R7PL/USB at LPT 2"},
      {"LPT3 with the box at LPT2",
       0,
       2,
       0x3BC,
       {0x3BC},
       R::kFailed,
       "1: Testing parallel port...\n3:      Zentrix-R7PL/USB not found."},
      {"the custom address with the box elsewhere",
       0,
       3,
       0x2AC,
       {0x378, 0x3BC, 0x278},
       R::kFailed,
       "1: Testing parallel port...\n3:      Zentrix-R7PL/USB not found."},
  };
  CDrvBase* const previous = gDriver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDrvSim wired(sim.box, c.wired);
    gDriver = &wired;
    wired.Open();
    gPortSettings.autoSearch = c.autoSearch;
    gPortSettings.portIndex = c.portIndex;
    gPortSettings.ioAddress = c.ioAddress;
    shell.Clear();
    shell.boxAnswers = {kIdYes};
    EXPECT_TRUE(Execute(Single(0b0001)));
    EXPECT_EQ(test.Items()[0].result, c.result);
    EXPECT_EQ(shell.LogText(true), c.lines);
    gDriver = previous;
  }
}

// One pin is checked only in the driver groups that hold it (the groups' pins as the box wires
// them); all pins checks every pin of each group. The packets of each group's pin command show
// which pins were checked: two per pin (on and off); the TTL check of a pin sends two ground
// masks (11).
TEST_F(SelfTest, OnePinIsCheckedOnlyInTheGroupsThatHoldIt) {
  enum : uint8_t { TTL = 1, VCC = 2, VHH1A = 4, VHH1B = 8, VHH2 = 16, GND = 32, VGND = 64 };
  struct Case {
    int16_t range;
    int32_t pin;
    uint16_t drivers;
    uint8_t groups;  // the chosen groups that hold the pin
  };
  const Case cases[] = {
      // Pin 25 with DAC0 and GND chosen: GND has no pin 25, only its set-up and tear-down run.
      {1, 25, 0b0100010, VCC},
      {1, 0, 0x7F, 0},
      {1, 1, 0x7F, TTL | VHH1B | VHH2},
      {1, 2, 0x7F, TTL | VHH1A | VHH2},
      {1, 3, 0x7F, TTL | VHH1B | VHH2 | VGND},
      {1, 8, 0x7F, TTL | VHH1A | VHH2},
      {1, 9, 0x7F, TTL | VHH1B | VHH2 | VGND},
      {1, 14, 0x7F, TTL | VHH1A | VHH2 | VGND},
      {1, 15, 0x7F, TTL | VHH1B | VHH2 | GND | VGND},
      {1, 24, 0x7F, TTL | VHH1A | VHH2 | GND | VGND},
      {1, 25, 0x7F, TTL | VCC | VHH1B | VHH2 | VGND},
      {1, 33, 0x7F, TTL | VHH1B | VHH2 | VGND},
      {1, 34, 0x7F, TTL | VCC | VHH1A | VHH2 | GND | VGND},
      {1, 35, 0x7F, TTL | VHH1B | VHH2 | VGND},
      {1, 36, 0x7F, TTL | VCC | VHH1A | VHH2 | VGND},
      {1, 37, 0x7F, TTL | VHH1B | VHH2},
      {1, 38, 0x7F, TTL | VCC | VHH1A | VHH2},
      {1, 40, 0x7F, TTL | VCC | VHH1A | VHH2},
      {1, 41, 0x7F, TTL | VHH1B | VHH2 | VGND},
      {1, 44, 0x7F, TTL | VCC | VHH1A | VHH2},
      {1, 45, 0x7F, TTL | VHH1B | VHH2 | VGND},
      {1, 46, 0x7F, TTL | VCC | VHH1A | VHH2},
      {1, 47, 0x7F, TTL | VHH1B | VHH2},
      {1, 48, 0x7F, TTL | VHH1A | VHH2},
      {1, 49, 0x7F, 0},
      {1, 34, 0b1000001, TTL | VGND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pin " << c.pin << ", drivers " << c.drivers);
    TSelfTestOptions options = Single(0b0100, c.drivers);
    options.range = c.range;
    options.pin = c.pin;
    const SimBoxStats before = sim.box.Stats();
    EXPECT_TRUE(Execute(options));
    EXPECT_EQ(test.Items()[2].result, R::kPassed) << shell.LogText();
    const auto sent = [&](uint8_t opcode) {
      return sim.box.Stats().commands[opcode] - before.commands[opcode];
    };
    const auto twiceIf = [&](uint8_t group) { return (c.groups & group) ? 2u : 0u; };
    EXPECT_EQ(sent(PC_VCC_PIN), twiceIf(VCC));
    EXPECT_EQ(sent(PC_VHH1A_PIN), twiceIf(VHH1A));
    EXPECT_EQ(sent(PC_VHH1B_PIN), twiceIf(VHH1B));
    EXPECT_EQ(sent(PC_VHH2_PIN), twiceIf(VHH2));
    EXPECT_EQ(sent(PC_RELAY_GND_PIN), twiceIf(GND));
    EXPECT_EQ(sent(PC_VIRTUAL_GND_PIN), twiceIf(VGND));
    // The TTL check's masks, the set-up and tear-down of each chosen ground group, and the
    // safe state at the end.
    const uint32_t groundGroups = ((c.drivers & GND) ? 2u : 0u) + ((c.drivers & VGND) ? 2u : 0u);
    EXPECT_EQ(sent(PC_GROUND_MASK), twiceIf(TTL) + groundGroups + 1);
    ExpectSafe();
  }

  // All pins: every pin of each group.
  const SimBoxStats before = sim.box.Stats();
  EXPECT_TRUE(Execute(Single(0b0100)));
  EXPECT_EQ(test.Items()[2].result, R::kPassed) << shell.LogText();
  const auto sent = [&](uint8_t opcode) {
    return sim.box.Stats().commands[opcode] - before.commands[opcode];
  };
  EXPECT_EQ(sent(PC_VCC_PIN), 2u * 7);
  EXPECT_EQ(sent(PC_VHH1A_PIN), 2u * 24);
  EXPECT_EQ(sent(PC_VHH1B_PIN), 2u * 24);
  EXPECT_EQ(sent(PC_VHH2_PIN), 2u * 48);
  EXPECT_EQ(sent(PC_RELAY_GND_PIN), 2u * 3);
  EXPECT_EQ(sent(PC_VIRTUAL_GND_PIN), 2u * 31);
  EXPECT_EQ(sent(PC_GROUND_MASK), 2u * 48 + 2 + 2 + 1);
}

// The TTL check drives each pin low and reads it back, releases it, then drives it high
// before it reads it back driven high: every pin driver goes low, released, high, released, and
// nothing else.
TEST_F(SelfTest, TheTtlCheckDrivesEachPinLowReleasedHighReleased) {
  std::vector<SimSocket::LogicChange> changes;
  sim.box.Socket().RecordLogicChanges(&changes);
  EXPECT_TRUE(Execute(Single(0b0100, 1)));
  sim.box.Socket().RecordLogicChanges(nullptr);
  EXPECT_EQ(test.Items()[2].result, R::kPassed) << shell.LogText();
  std::map<int, std::vector<int>> byPosition;
  for (const SimSocket::LogicChange& change : changes)
    byPosition[change.position].push_back(change.state);
  EXPECT_EQ(byPosition.size(), 48u);
  for (const auto& [position, states] : byPosition)
    EXPECT_EQ(states, (std::vector<int>{0, 2, 1, 2})) << "position " << position;
}

// The counts the items are held to: three LED packets, each followed by a hundred 1 ms waits;
// the level sweep runs each converter from its first level (27, 20, 20, 28, 28) up to the level
// where its pins read high, or to 255 when they never do, and sets it back to 0 after each pass.
TEST_F(SelfTest, TheLedsAndTheLevelSweepRunTheirStatedCounts) {
  SimBoxStats before = sim.box.Stats();
  EXPECT_TRUE(Execute(Single(0b0010)));
  EXPECT_EQ(test.Items()[1].result, R::kPassed);
  EXPECT_EQ(sim.box.Stats().commands[PC_LED] - before.commands[PC_LED], 3u);
  EXPECT_EQ(sim.box.Stats().commands[PC_DELAY_100US] - before.commands[PC_DELAY_100US], 300u);

  // A healthy box: VCC reads high from 40, VHH1A and VHH1B from 33, VHH2 from 40. Each pass
  // sets the levels from its first up to that one and then 0; the safe state sets all four to 0.
  const uint32_t passes = (40 - 27 + 1) + (33 - 20 + 1) * 2 + (40 - 28 + 1) * 2 + 5;
  before = sim.box.Stats();
  EXPECT_TRUE(Execute(Single(0b1000)));
  EXPECT_EQ(sim.box.Stats().commands[PC_SET_LEVEL] - before.commands[PC_SET_LEVEL], passes + 4);

  // VCC never reaches 2 V: its pass runs from 27 to 255 and records 00 for every pin.
  sim.box.InjectFault(SimFault::SupplyLimit(0, 1.5));
  shell.Clear();
  before = sim.box.Stats();
  EXPECT_TRUE(Execute(Single(0b1000)));
  EXPECT_EQ(test.Items()[3].result, R::kPassed);
  EXPECT_EQ(sim.box.Stats().commands[PC_SET_LEVEL] - before.commands[PC_SET_LEVEL],
            passes - (40 - 27 + 1) + (255 - 27 + 1) + 4);
  const std::vector<std::string> results = shell.LogLines(kMsgResult);
  ASSERT_EQ(results.size(), 5u) << shell.LogText();
  EXPECT_EQ(results[0], "DAC0 25 34 36 38 40 44 46 ");
  EXPECT_TRUE(shell.Logged("     00 00 00 00 00 00 00 ")) << shell.LogText();
  ExpectSafe();
}

// A part in the socket that notes what the socket applies to some of its pins, and when: each
// change as "<us after the first> <pin> <volts>" ("open" for a pin nothing drives).
class PinWatch : public SimChip {
 public:
  explicit PinWatch(std::vector<int> pins) : pins_(std::move(pins)), last_(pins_.size()) {}
  const char* Name() const override { return "pin watch"; }
  int PinCount() const override { return SimSocket::kPositions; }
  SimPinRole Role(int) const override { return SimPinRole::kNoConnect; }
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override {
    for (size_t i = 0; i < pins_.size(); ++i) {
      const SimPinInput& in = pins[static_cast<size_t>(pins_[i] - 1)];
      if (in == last_[i]) continue;
      last_[i] = in;
      if (!watching) continue;
      if (changes.empty()) first_ = nowUs;
      char text[64];
      if (in.Driven())
        std::snprintf(text, sizeof text, "%llu %d %.2f", (unsigned long long)(nowUs - first_),
                      pins_[i], in.volts);
      else
        std::snprintf(text, sizeof text, "%llu %d open", (unsigned long long)(nowUs - first_),
                      pins_[i]);
      changes.push_back(text);
    }
  }
  std::optional<bool> Output(int) const override { return std::nullopt; }
  bool watching = false;
  std::vector<std::string> changes;

 private:
  std::vector<int> pins_;
  std::vector<SimPinInput> last_;
  uint64_t first_ = 0;
};

// The waits the box needs, on the box's own time (the clock stands still but for the waits):
// a VCC pin has 20 ms to rise before it is read and 20 ms to fall before the next is switched
// on; the sweep lets each level settle for 10 ms, and a VHH pin for 1 ms before it is read;
// each LED stays lit for a hundred 1 ms waits.
TEST_F(SelfTest, TheTimedStepsWaitWhatTheBoxNeeds) {
  const struct {
    const char* what;
    uint16_t items, drivers;
    std::vector<int> pins;
    uint64_t elapsedUs;  // the whole run (0: not compared)
    std::vector<std::string> firstChanges;
  } cases[] = {
      {"the LEDs", 0b0010, 0, {}, 3 * 100 * 1000, {}},
      {"VCC switched on and off pin by pin",
       0b0100,
       0b10,
       {25, 34},
       0,
       {"0 25 5.00", "20000 25 open", "40000 34 5.00", "60000 34 open"}},
      {"the VCC levels of the sweep",
       0b1000,
       0,
       {25},
       0,
       {"0 25 0.00", "0 25 1.35", "10000 25 1.40", "20000 25 1.45"}},
      {"the VHH1A pins of the sweep",
       0b1000,
       0,
       {2, 4},
       0,
       {"0 2 0.70", "1000 2 open", "1000 4 0.70", "2000 4 open", "34000 2 0.80"}},
  };
  clock.SetStepPerReadUs(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.box.Remove();
    auto watch = std::make_unique<PinWatch>(c.pins);
    PinWatch* seen = watch.get();
    ASSERT_TRUE(sim.box.Insert(std::move(watch)));
    seen->watching = true;
    const uint64_t start = clock.NowUs();
    EXPECT_TRUE(Execute(Single(c.items, c.drivers)));
    if (c.elapsedUs != 0) {
      EXPECT_EQ(clock.NowUs() - start, c.elapsedUs);
    }
    const size_t n = std::min(seen->changes.size(), c.firstChanges.size());
    EXPECT_EQ(std::vector<std::string>(seen->changes.begin(), seen->changes.begin() + n),
              c.firstChanges);
  }
}

TEST_F(SelfTest, TheReportNameAndTheVersionReplyAreCheckedBeforeUse) {
  EXPECT_EQ(ReportFileName("ZX12/4\x01:\\6\x7F\xC3", "Zentrix-R7PL"), "ZX1246.rep");
  EXPECT_EQ(ReportFileName("/\n", "Zentrix-R7PL"), "Zentrix-R7PL.rep");
  // Each build's report on one unit has a name of its own.
  const struct {
    const char* identity;
    const char* zxPar;
    const char* zxUsb;
  } names[] = {
      {"ZX0000000001", "ZX0000000001.rep", "ZX0000000001_USB.rep"},
      {"ZX12/4:6", "ZX1246.rep", "ZX1246_USB.rep"},
      {"", "Zentrix-R7PL.rep", "Zentrix-R7USB.rep"},
      {"/\n", "Zentrix-R7PL.rep", "Zentrix-R7USB.rep"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(SelfTestReportName(n.identity, false), n.zxPar) << n.identity;
    EXPECT_EQ(SelfTestReportName(n.identity, true), n.zxUsb) << n.identity;
  }

  // Identity bytes that are no letters or digits, and a version reply shorter than the
  // model's name.
  WriteIdentity(sim.box, {'.', '/', 0, 0, 0, 0, 1});
  sim.box.InjectFault(SimFault::WrongIdentification("Zentrix"));
  std::string path;
  ASSERT_TRUE(test.WriteReport(&path));
  EXPECT_EQ(path, dataDir.File("__0000000001.rep"));
  EXPECT_NE(test::ReadFileText(path).find("(2601)\nZentrix-R7PL/USB\n\n"), std::string::npos);

  // An erased EEPROM holds no identity: the model names the report.
  WriteIdentity(sim.box, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(test.WriteReport(&path));
  EXPECT_EQ(path, dataDir.File("Zentrix-R7PL.rep"));

  // With no model detected the model line stays empty, whatever the version reply holds.
  sim.box.ClearFaults();
  gHwDetectResult = kModelNone;
  ASSERT_TRUE(test.WriteReport(&path));
  EXPECT_NE(test::ReadFileText(path).find("(2601)\n\n\nSerial number > "), std::string::npos)
      << test::ReadFileText(path);
}

// The report's item lines, each result by its name: the items that did not run, and one that
// was cancelled, say so.
TEST_F(SelfTest, TheReportNamesEachItemsResult) {
  struct Case {
    const char* what;
    uint16_t items;
    bool cancel;
    std::string lines;
  };
  const Case cases[] = {
      {"the link item alone", 0b0001, false,
       "Parallel Port    : Passed\n"
       "         Zentrix-R7PL/USB at LPT 1\n"
       "LED Display      : Not tested\n"
       "Pin Driver       : Not tested\n"
       "DAC Voltage Drop : Not tested\n"},
      {"Cancel at once", kAllSelfTestItems, true,
       "Parallel Port    : Cancelled\n"
       "LED Display      : Not tested\n"
       "Pin Driver       : Not tested\n"
       "DAC Voltage Drop : Not tested\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell.Clear();
    if (c.cancel) shell.cancelAtPoll = shell.polls + 1;
    EXPECT_TRUE(Execute(Single(c.items)));
    std::string path;
    ASSERT_TRUE(test.WriteReport(&path));
    const std::string report = test::ReadFileText(path);
    const size_t at = report.find("Parallel Port");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.substr(at), c.lines);
  }
  // The first line dates the report in local time, with English names.
  const auto dated = [] {
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
    return "Zentrix-R7PL/USB self test report on " + std::string(when) + "\n";
  };
  const std::string before = dated();
  std::string path;
  ASSERT_TRUE(test.WriteReport(&path));
  const std::string report = test::ReadFileText(path);
  const std::string first = report.substr(0, report.find('\n') + 1);
  EXPECT_TRUE(first == before || first == dated()) << first << before;
}

class SelfTestUsb : public SelfTest {
 protected:
  SelfTestUsb() : SelfTest(test::SimLink::kUsb) {}
};

TEST_F(SelfTestUsb, EveryItemPassesThroughTheUsbLinkAndTheUnitNamesTheReport) {
  ASSERT_FALSE(gUsbUnitSerial.empty());
  gHwDetectResult = kModelR7USB;  // as the USB build's model detection leaves it
  int shown = 0;
  test.Run([&](TSelfTestOptions* o) {
    EXPECT_EQ(gUsbTransferMode, kUsbModeQueued) << "the self test queues its packets";
    *o = Single();
    return ++shown < 2;
  });
  EXPECT_EQ(Results(), (std::vector<R>{R::kPassed, R::kPassed, R::kPassed, R::kPassed}))
      << shell.LogText();
  EXPECT_EQ(gUsbTransferMode, kUsbModeImmediate);
  // The simulated unit runs at high speed.
  EXPECT_TRUE(shell.Logged("USB communication Spec : USB 2.00")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("USB communication Spec : USB 1.10")) << shell.LogText();
  EXPECT_TRUE(shell.Logged("     40 40 40 40 40 40 40 ")) << shell.LogText();
  ExpectSafe();
  const std::string name = gUsbUnitSerial + "_USB.rep";
  EXPECT_TRUE(shell.Logged("Report file: " + name)) << shell.LogText();
  const std::string report = test::ReadFileText(dataDir.File(name));
  EXPECT_NE(
      report.find("(2601)\nZentrix-R7PL/USB F/W V2.10\n\nSerial number > " + gUsbUnitSerial + "\n"),
      std::string::npos)
      << report;
  EXPECT_NE(report.find("DAC Voltage Drop : Passed\n"), std::string::npos) << report;
}

// A unit that is gone or does not answer as it should fails every item that needs it, from
// the link item on; each failure asks whether to go on, and Yes runs the next item.
TEST_F(SelfTestUsb, AUnitThatIsGoneOrAnswersWrongFailsTheItemsThatNeedIt) {
  struct Case {
    const char* what;
    const char* unplugAt;  // the logged line at which the unit goes (null: before the test)
    std::optional<SimUsbFault> unitFault;
    std::optional<SimFault> boxFault;
    std::vector<R> results;
    std::vector<std::string> linkFindings;
  };
  const std::vector<std::string> notFound = {"     Zentrix-R7PL/USB not found."};
  const std::vector<Case> cases = {
      {"gone before the test",
       nullptr,
       SimUsbFault::Unplug(),
       {},
       {R::kFailed, R::kFailed, R::kFailed, R::kFailed},
       notFound},
      {"gone as the LEDs are tested",
       "Testing LED...",
       {},
       {},
       {R::kPassed, R::kFailed, R::kFailed, R::kFailed},
       {"USB communication Spec : USB 2.00"}},
      {"echoes that come back wrong",
       nullptr,
       {},
       SimFault::StuckBits(0x01, 0x01),
       {R::kFailed, R::kPassed, R::kFailed, R::kPassed},
       notFound},
  };
  AskingShell asking;
  ScopedShell guard(&asking);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asking.Clear();
    SimUsbUnit& unit = *sim.UsbUnit();
    if (c.unitFault) unit.InjectFault(*c.unitFault);
    if (c.boxFault) sim.box.InjectFault(*c.boxFault);
    asking.onLine = [&](const std::string& text) {
      if (c.unplugAt != nullptr && text == c.unplugAt) unit.Unplug();
    };
    asking.boxAnswers = {kIdYes, kIdYes, kIdYes, kIdYes};
    EXPECT_TRUE(Execute(Single(kAllSelfTestItems, 0b1)));
    EXPECT_EQ(Results(), c.results) << asking.LogText();
    EXPECT_EQ(test.Items()[0].findings, c.linkFindings);
    EXPECT_EQ(asking.Boxes().size(),
              static_cast<size_t>(std::count(c.results.begin(), c.results.end(), R::kFailed)));
    unit.Replug();  // the next case starts from a unit that answers
    sim.box.ClearFaults();
  }
}

// The USB build's last lines name the unit by its serial number, and the report after it.
TEST_F(SelfTestUsb, TheClosingLinesNameTheUnitsSerialNumberAndReport) {
  ASSERT_FALSE(gUsbUnitSerial.empty());
  test.Run([](TSelfTestOptions*) { return false; });  // Done at once
  const std::string log = shell.LogText(true);
  const std::string closing =
      "2: Hardware self-testing complete !\n"
      "1: Serial Number:" +
      gUsbUnitSerial +
      "\n"
      "1: Report file: " +
      gUsbUnitSerial + "_USB.rep";
  ASSERT_GE(log.size(), closing.size()) << log;
  EXPECT_EQ(zx::test::Tail(log, closing.size()), closing) << log;
  EXPECT_FALSE(shell.Logged("Report file path")) << log;
  EXPECT_TRUE(test::ReadFileText(dataDir.File(gUsbUnitSerial + "_USB.rep")).size() > 0);
}

TEST(FolderCheck, PosixPathsAndNames) {
  struct Case {
    const char* path;
    int result;
  };
  for (const Case& c : std::vector<Case>{
           {"/", kPathValid},
           {"", kPathInvalid},
           {"data/files", kPathInvalid},
           {"/home/user/", kPathInvalid},
           {"/home//user", kPathInvalid},
           {"/home/ user", kPathInvalid},
           {"/home/user.", kPathInvalid},
           {"/home/user ", kPathInvalid},
           {"/home/user /data", kPathInvalid},
           {"/home/..", kPathInvalid},
           {"/home/a?b", kPathInvalid},
           {"/home/a\tb", kPathInvalid},
           {"/home/.config/zx data", kPathValid},
       }) {
    EXPECT_EQ(WalkFolderPath(c.path, false), c.result) << c.path;
  }
  EXPECT_EQ(WalkFolderPath("/" + std::string(kMaxFolderPath, 'a'), false), kPathInvalid);
  EXPECT_EQ(WalkFolderPath("/", true), kPathValid) << "the root always exists";
}

TEST(FolderCheck, AMissingFolderIsCreatedOnlyAfterYes) {
  test::TempDir dir;
  HeadlessShell shell;
  ScopedShell guard(&shell);
  const std::string two = dir.File("one/two");
  shell.boxAnswers = {kIdNo};
  EXPECT_EQ(CheckFolder(two), -1);
  EXPECT_EQ(WalkFolderPath(two, false), kPathValid);
  struct stat st {};
  EXPECT_NE(::stat(two.c_str(), &st), 0);
  shell.boxAnswers = {kIdYes};
  EXPECT_EQ(CheckFolder(two), 0);
  ASSERT_EQ(shell.Boxes().size(), 2u);
  EXPECT_EQ(shell.Boxes()[1],
            "The folder:\n\n" + two + "\n\ndoes not exist. Do you want the folder to be created?");
  EXPECT_EQ(::stat(two.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(CheckFolder(two), 0);  // exists: no question
  EXPECT_EQ(shell.Boxes().size(), 2u);

  test::WriteFileText(dir.File("file"), "x");
  EXPECT_EQ(CheckFolder(dir.File("file")), kPathInvalid);
  EXPECT_EQ(zx::test::Last(shell.Boxes()),
            "The folder:\n\n" + dir.File("file") + "\n\nis invalid. Please reenter.");
  shell.boxAnswers = {kIdYes};
  EXPECT_EQ(CheckFolder(dir.File("file/sub")), kPathCannotCreate);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "The folder:\n\n" + dir.File("file/sub") +
                                               "\n\ncan not be created. Please double check.");
}

}  // namespace
}  // namespace zx::app
