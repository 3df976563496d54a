// The chip models held to what the real parts do where a lenient model would let a fault in
// the program pass: every sample chip turned end for end draws an over-current when powered as
// its device is, whatever its model checks itself; the 28C64's toggle bit changes at each read
// cycle of a write cycle and at nothing else.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_eeprom28c64.h"
#include "sim/sim_pins.h"
#include "sim/sim_samples.h"
#include "sim/sim_socket.h"
#include "tests/sim/sim_host.h"

namespace zx {
namespace {

// A model that forwards to a sample chip but answers for itself that it never draws an
// over-current: the socket must find a reversed supply all the same.
class Forgetful : public SimChip {
 public:
  explicit Forgetful(std::unique_ptr<SimChip> chip) : chip_(std::move(chip)) {}
  const char* Name() const override { return chip_->Name(); }
  int PinCount() const override { return chip_->PinCount(); }
  SimPinRole Role(int pin) const override { return chip_->Role(pin); }
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override {
    chip_->Apply(pins, nowUs);
  }
  std::optional<bool> Output(int pin) const override { return chip_->Output(pin); }
  bool DrawsOverCurrent(std::span<const SimPinInput>) const override { return false; }
  uint64_t WatchedPins() const override { return chip_->WatchedPins(); }

 private:
  std::unique_ptr<SimChip> chip_;
};

struct Powering {
  // The positions a correctly placed chip has them at.
  std::vector<int> supplies, grounds, signals;
};

// The positions of the chip's supply and ground pins when it sits correctly.
Powering PoweringOf(const SimChip& chip) {
  Powering p;
  for (int pin = 1; pin <= chip.PinCount(); ++pin) {
    const int position = SimSocket::PositionOf(pin, chip.PinCount(), SimPlacement::Correct());
    if (chip.Role(pin) == SimPinRole::kSupply) p.supplies.push_back(position);
    if (chip.Role(pin) == SimPinRole::kGround) p.grounds.push_back(position);
    if (chip.Role(pin) == SimPinRole::kSignal) p.signals.push_back(position);
  }
  return p;
}

// Powers the socket as a device's script does: VCC at 5 V on the supply pins' positions, ground
// on the ground pins', the signal pins' positions driven low; the over-current the socket finds.
bool PowerDrawsOverCurrent(std::unique_ptr<SimChip> chip, const SimPlacement& placement) {
  const Powering p = PoweringOf(*chip);
  EXPECT_FALSE(p.supplies.empty());
  EXPECT_FALSE(p.grounds.empty());
  SimSocket socket;
  EXPECT_TRUE(socket.Insert(std::move(chip), placement));
  socket.Evaluate(0);
  EXPECT_FALSE(socket.OverCurrent()) << "unpowered";
  socket.SetDac(0, 100);  // 5.00 V
  for (int position : p.grounds)
    socket.SetVirtualGround(position, true);
  for (int position : p.supplies)
    socket.SetSupply(0, position, true);
  for (int position : p.signals)
    socket.SetLogic(position, 0);
  socket.Evaluate(10);
  return socket.OverCurrent();
}

class SampleModel : public ::testing::TestWithParam<SimSampleChip> {};

TEST_P(SampleModel, PoweredTheRightWayRoundItDrawsNoOverCurrentTurnedRoundItDoes) {
  const char* name = GetParam().deviceName;
  EXPECT_FALSE(PowerDrawsOverCurrent(MakeSampleChip(name), SimPlacement::Correct()));
  EXPECT_TRUE(PowerDrawsOverCurrent(MakeSampleChip(name), SimPlacement::Reversed()));
  // The socket finds it whatever the model answers for itself.
  EXPECT_TRUE(PowerDrawsOverCurrent(std::make_unique<Forgetful>(MakeSampleChip(name)),
                                    SimPlacement::Reversed()));
  EXPECT_FALSE(PowerDrawsOverCurrent(std::make_unique<Forgetful>(MakeSampleChip(name)),
                                     SimPlacement::Correct()));
  // And the model's own answer at its pins agrees.
  std::unique_ptr<SimChip> chip = MakeSampleChip(name);
  std::vector<SimPinInput> pins(static_cast<size_t>(chip->PinCount()));
  for (int pin = 1; pin <= chip->PinCount(); ++pin) {
    if (chip->Role(pin) == SimPinRole::kSupply)
      pins[static_cast<size_t>(pin - 1)] = {SimPinInput::kGround, 0.0};
    if (chip->Role(pin) == SimPinRole::kGround)
      pins[static_cast<size_t>(pin - 1)] = {SimPinInput::kSupply, 5.0};
  }
  EXPECT_TRUE(chip->DrawsOverCurrent(pins));
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleModel,
                         ::testing::ValuesIn(SimSampleChips().begin(), SimSampleChips().end()),
                         [](const auto& sample) {
                           std::string name = sample.param.deviceName;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// ---- The 28C64's toggle bit ---------------------------------------------------------------

class Eeprom28C64Pins : public ::testing::Test {
 protected:
  static constexpr int kGnd = 14, kVcc = 28, kCe = 20, kOe = 22, kWe = 27;
  static constexpr int kAddressPins[13] = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2};
  static constexpr int kDataPins[8] = {11, 12, 13, 15, 16, 17, 18, 19};

  Eeprom28C64Pins() {
    pins[kGnd - 1] = {SimPinInput::kGround, 0.0};
    pins[kVcc - 1] = {SimPinInput::kSupply, 5.0};
    for (int pin : {kCe, kOe, kWe})
      Drive(pin, true);
    Apply();
    Wait(SimEeprom28C64::kPowerUpWriteDelayUs);
  }
  void Apply() { chip.Apply(pins, now); }
  void Wait(uint64_t us) {
    now += us;
    Apply();
  }
  void Drive(int pin, bool high) {
    pins[static_cast<size_t>(pin - 1)] = {SimPinInput::kLogic, high ? 5.0 : 0.0};
  }
  void Set(int pin, bool high) {
    Drive(pin, high);
    Apply();
  }
  void Address(uint32_t a) {
    for (int bit = 0; bit < 13; ++bit)
      Drive(kAddressPins[bit], (a >> bit) & 1);
    Apply();
  }
  int Outputs() const {
    int byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const std::optional<bool> level = chip.Output(kDataPins[bit]);
      if (!level) return -1;
      byte |= *level << bit;
    }
    return byte;
  }
  // A /WE-controlled write of `d` at `a`.
  void Write(uint32_t a, uint8_t d) {
    Address(a);
    for (int bit = 0; bit < 8; ++bit)
      Drive(kDataPins[bit], (d >> bit) & 1);
    Apply();
    Set(kCe, false);
    Set(kWe, false);
    Wait(10);
    Set(kWe, true);
    Set(kCe, true);
    for (int pin : kDataPins)
      pins[static_cast<size_t>(pin - 1)] = {};
    Apply();
  }

  SimEeprom28C64 chip;
  std::array<SimPinInput, 28> pins{};
  uint64_t now = 0;
};

TEST_F(Eeprom28C64Pins, TheToggleBitChangesAtEveryReadCycleAndAtNothingElse) {
  Write(0x0042, 0x2A);
  ASSERT_TRUE(chip.Writing());
  // Reads made by /OE and by /CE, with no, one, two and three other changes of the pins (and
  // evaluations without a change) between them: DQ6 changes at each read, so it alternates
  // whatever happens between the reads.
  struct Read {
    const char* how;
    int changesBefore;  // address changes before the read
    bool byCe;          // /CE falls last (else /OE)
    int changesDuring;  // address changes while the outputs are on
  };
  const Read reads[] = {
      {"by /OE", 0, false, 0},
      {"by /OE after one change", 1, false, 0},
      {"by /CE", 0, true, 0},
      {"by /OE after two changes", 2, false, 0},
      {"by /CE after three", 3, true, 1},
      {"by /OE, address moving", 0, false, 2},
      {"by /OE again", 1, false, 3},
  };
  int expected = -1;
  for (const Read& r : reads) {
    SCOPED_TRACE(r.how);
    for (int i = 0; i < r.changesBefore; ++i)
      Address(0x0100u + static_cast<uint32_t>(i));
    Wait(0);
    Set(r.byCe ? kOe : kCe, false);
    Set(r.byCe ? kCe : kOe, false);
    const int first = Outputs();
    ASSERT_GE(first, 0);
    EXPECT_EQ(first & 0x80, 0x80) << "DATA polling: the complement of the data's bit 7";
    EXPECT_EQ(first & 0x3F, 0x2A);
    if (expected >= 0) {
      EXPECT_EQ(first & 0x40, expected) << "DQ6 changes from read to read";
    }
    expected = (first & 0x40) ^ 0x40;
    // Within one read cycle DQ6 stands.
    for (int i = 0; i < r.changesDuring; ++i) {
      Address(0x0200u + static_cast<uint32_t>(i));
      EXPECT_EQ(Outputs() & 0x40, first & 0x40);
    }
    Set(kOe, true);
    Set(kCe, true);
    Wait(5);
  }
  // The cycle over, a read gives the data, DQ6 included.
  Wait(SimEeprom28C64::kWriteCycleUs);
  Address(0x0042);
  Set(kCe, false);
  Set(kOe, false);
  EXPECT_EQ(Outputs(), 0x2A);
  EXPECT_FALSE(chip.Writing());
}

// A chip placed in a socket that is already powered and driven sees the pins at the next
// evaluation, even one that watches only some of its pins and though nothing changed since.
TEST(SocketInsert, AChipPlacedSeesThePinsAtTheNextEvaluation) {
  class Watcher final : public SimChip {
   public:
    const char* Name() const override { return "watcher"; }
    int PinCount() const override { return 4; }
    SimPinRole Role(int pin) const override {
      return pin == 4 ? SimPinRole::kSupply : pin == 2 ? SimPinRole::kGround : SimPinRole::kSignal;
    }
    void Apply(std::span<const SimPinInput> pins, uint64_t) override {
      ++applies;
      supplyVolts = pins[3].volts;
    }
    std::optional<bool> Output(int) const override { return std::nullopt; }
    uint64_t WatchedPins() const override { return PinBit(1); }
    int applies = 0;
    double supplyVolts = 0.0;
  };
  SimSocket socket;
  socket.SetDac(0, 100);  // 5.00 V
  const int supply = SimSocket::PositionOf(4, 4, SimPlacement::Correct());
  socket.SetSupply(0, supply, true);
  socket.Evaluate(0);
  // The first chip placed, and one placed after it was taken out.
  for (int placed = 1; placed <= 2; ++placed) {
    SCOPED_TRACE(placed);
    auto owned = std::make_unique<Watcher>();
    Watcher* chip = owned.get();
    ASSERT_TRUE(socket.Insert(std::move(owned), SimPlacement::Correct()));
    socket.Evaluate(10 * placed);
    EXPECT_EQ(chip->applies, 1);
    EXPECT_EQ(chip->supplyVolts, 5.0);
    socket.Evaluate(10 * placed + 5);
    EXPECT_EQ(chip->applies, 1) << "applied again with nothing changed";
    socket.Remove();
  }
}

// A supply switched onto a grounded position is a short, and the box's over-current, once it
// is more than half a volt; below that, and on a position nothing grounds, nothing is.
TEST(SocketShort, ASupplyOnAGroundedPositionShortsAboveHalfAVolt) {
  struct Case {
    const char* name;
    uint8_t vccCode;  // 0.05 V a step
    bool grounded;
    bool shorted;
  };
  const std::vector<Case> cases = {
      {"off", 0, true, false},
      {"half a volt", 10, true, false},
      {"a step above half a volt", 11, true, true},
      {"5 V", 100, true, true},
      {"5 V on a position nothing grounds", 100, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSocket socket;
    socket.SetDac(0, c.vccCode);
    socket.SetSupply(0, 7, true);
    socket.SetVirtualGround(7, c.grounded);
    socket.SetVirtualGround(9, true);
    socket.Evaluate(0);
    EXPECT_EQ(socket.OverCurrent(), c.shorted);
  }
}

// A model is supplied while its ground pin is held below half a volt and its supply pin at the
// model's least supply or more.
TEST(Supplied, TheGroundBelowHalfAVoltAndTheSupplyAtItsLeastOrMore) {
  using P = SimPinInput;
  struct Case {
    const char* name;
    P ground;
    P supply;
    bool supplied;
  };
  const std::vector<Case> cases = {
      {"grounded and supplied", {P::kGround, 0.0}, {P::kSupply, 5.0}, true},
      {"ground fed just under half a volt", {P::kSupply, 0.45}, {P::kSupply, 5.0}, true},
      {"ground fed at half a volt", {P::kSupply, 0.5}, {P::kSupply, 5.0}, false},
      {"ground pin open", {}, {P::kSupply, 5.0}, false},
      {"supply pin open", {P::kGround, 0.0}, {}, false},
      {"supply at its least", {P::kGround, 0.0}, {P::kSupply, 4.5}, true},
      {"supply a step under its least", {P::kGround, 0.0}, {P::kSupply, 4.45}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Supplied(c.ground, c.supply, 4.5), c.supplied);
  }
}

// The rule behind every model's over-current when it is supplied backwards, case by case: a
// ground pin held above a supply pin, or a supply pin held low while a supply feeds another
// pin, each by more than a diode's drop; nothing else (pin 1 is the supply pin, pin 2 the
// ground pin, pin 3 another).
TEST(SuppliedBackwards, ADiodeConductsOnlyWhenAPinIsHeldMoreThanItsDropTheWrongWay) {
  using P = SimPinInput;
  const P open{};
  struct Case {
    const char* name;
    std::array<P, 3> pins;
    bool backwards;
  };
  const std::vector<Case> cases = {
      {"the right way round", {P{P::kSupply, 5.0}, P{P::kGround, 0.0}, open}, false},
      {"turned end for end", {P{P::kGround, 0.0}, P{P::kSupply, 5.0}, open}, true},
      {"ground fed above a supply fed lower", {P{P::kSupply, 3.0}, P{P::kSupply, 5.0}, open}, true},
      {"ground above the supply by less than the drop",
       {P{P::kSupply, 4.5}, P{P::kSupply, 5.0}, open},
       false},
      {"ground high with the supply pin open", {open, P{P::kSupply, 5.0}, open}, false},
      {"supply with the ground pin open", {P{P::kSupply, 5.0}, open, open}, false},
      {"supply pin driven low while another pin is supplied",
       {P{P::kLogic, 0.0}, open, P{P::kSupply, 5.0}},
       true},
      {"supply pin driven low while another pin is driven high",
       {P{P::kLogic, 0.0}, open, P{P::kLogic, 5.0}},
       false},
      {"supply pin driven high while another pin is supplied higher",
       {P{P::kLogic, 5.0}, open, P{P::kSupply, 12.0}},
       false},
      {"supply pin grounded while another is supplied within the drop",
       {P{P::kGround, 0.0}, open, P{P::kSupply, 0.5}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SimChip::SuppliedBackwards(c.pins, /*grounds=*/0b010, /*supplies=*/0b001),
              c.backwards);
  }
}

}  // namespace
// A pin driver takes low, high and off (0, 1, 2) only: any other state, and a position outside
// the socket, changes no driver.
TEST(SimSocketDrivers, OnlyLowHighAndOffAtAPositionOfTheSocketChangeADriver) {
  SimSocket socket;
  std::array<int, SimSocket::kPositions> before{};
  for (int p = 0; p < SimSocket::kPositions; ++p)
    before[static_cast<size_t>(p)] = socket.Logic(p);
  const struct {
    int position, state;
  } refused[] = {{5, 3}, {5, -1}, {5, 4}, {-1, 0}, {SimSocket::kPositions, 0}};
  for (const auto& r : refused) {
    socket.SetLogic(r.position, r.state);
    for (int p = 0; p < SimSocket::kPositions; ++p)
      EXPECT_EQ(socket.Logic(p), before[static_cast<size_t>(p)])
          << "position " << r.position << ", state " << r.state << ": driver " << p;
  }
  for (const int state : {0, 1, 2}) {
    socket.SetLogic(SimSocket::kPositions - 1, state);
    EXPECT_EQ(socket.Logic(SimSocket::kPositions - 1), state);
  }
}

// A supply, ground, converter or driver setting for a channel or a position the socket does not
// have changes nothing the socket drives.
TEST(SimSocketDrivers, AChannelOrPositionOutsideTheSocketChangesNothing) {
  constexpr int kLast = SimSocket::kPositions - 1;
  const struct {
    const char* what;
    std::function<void(SimSocket&)> set;
  } refused[] = {
      {"supply channel -1", [](SimSocket& s) { s.SetSupply(-1, 5, true); }},
      {"supply channel 4", [](SimSocket& s) { s.SetSupply(4, 5, true); }},
      {"supply position -1", [](SimSocket& s) { s.SetSupply(0, -1, true); }},
      {"supply position 48 (VCC)", [](SimSocket& s) { s.SetSupply(0, kLast + 1, true); }},
      {"supply position 48 (last channel)", [](SimSocket& s) { s.SetSupply(3, kLast + 1, true); }},
      {"supply position 100", [](SimSocket& s) { s.SetSupply(0, 100, true); }},
      {"ground position -1", [](SimSocket& s) { s.SetVirtualGround(-1, true); }},
      {"ground position 48", [](SimSocket& s) { s.SetVirtualGround(kLast + 1, true); }},
      {"relay ground with no relay", [](SimSocket& s) { s.SetRelayGround(kLast + 1, true); }},
      {"converter -1", [](SimSocket& s) { s.SetDac(-1, 0x5A); }},
      {"converter 4", [](SimSocket& s) { s.SetDac(4, 0x5A); }},
      {"dead driver -1", [](SimSocket& s) { s.SetDriverDead(-1, true); }},
      {"dead driver 48", [](SimSocket& s) { s.SetDriverDead(kLast + 1, true); }},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    SimSocket socket;
    for (int p = 0; p < SimSocket::kPositions; ++p)
      socket.SetLogic(p, p % 3);
    const test::SocketState before = test::SocketState::Of(socket);
    r.set(socket);
    EXPECT_TRUE(test::SocketState::Of(socket) == before);
  }
  // The last channel and position are the socket's own.
  SimSocket socket;
  socket.SetSupply(3, kLast, true);
  socket.SetVirtualGround(kLast, true);
  socket.SetDac(3, 0x5A);
  EXPECT_TRUE(socket.Supply(3, kLast));
  EXPECT_TRUE(socket.Grounded(kLast));
  EXPECT_EQ(socket.Dac(3), 0x5A);
}

}  // namespace zx
