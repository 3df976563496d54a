// The chip models held to what the real parts do where a lenient model would let a fault in
// the program pass: every sample chip turned end for end draws an over-current when powered as
// its device is, whatever its model checks itself; the 28C64's toggle bit changes at each read
// cycle of a write cycle and at nothing else.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_eeprom28c64.h"
#include "sim/sim_samples.h"
#include "sim/sim_socket.h"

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

}  // namespace
}  // namespace zx
