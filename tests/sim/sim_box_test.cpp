// The simulated box at its six channel operations.
#include "sim/sim_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "sim/sim_eprom.h"
#include "tests/support/drv_sim.h"
#include "tests/support/live_parts.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

void Send(SimBox& box, const Bytes& bytes) {
  for (uint8_t b : bytes)
    box.WriteCommand(b);
}

Bytes Fetch(SimBox& box, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) {
    box.WriteCommand(0x00);
    out.push_back(box.ReadData());
  }
  return out;
}

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class SimBoxTest : public test::EngineTest {
 protected:
  SimBoxTest() { ResetLinkState(); }
  ~SimBoxTest() override { ResetLinkState(); }

  SimBox box;
};

TEST_F(SimBoxTest, IdentifiesInThePacketFormAndInThePortForm) {
  Send(box, {0x51, 0xAA, 0x55});
  const Bytes length = Fetch(box, 1);
  ASSERT_EQ(length.size(), 1u);
  EXPECT_EQ(Text(Fetch(box, length[0])), "Zentrix-R7PL F/W V2.10");

  box.WriteCommand(0x51);
  box.WriteData(0xAA);
  box.WriteData(0x55);
  box.WriteData(0x00);
  const int n = box.ReadData();
  std::string text;
  for (int i = 0; i < n; ++i) {
    box.WriteData(0x00);
    text.push_back(static_cast<char>(box.ReadData()));
  }
  EXPECT_EQ(text, "Zentrix-R7PL F/W V2.10");

  SimBox usb(SimBoxConfig{"Zentrix-R7USB", "V3.01"});
  Send(usb, {0x51, 0xAA, 0x55});
  EXPECT_EQ(Text(Fetch(usb, Fetch(usb, 1)[0])), "Zentrix-R7USB V3.01");
}

TEST_F(SimBoxTest, EchoesOnEitherChannel) {
  Send(box, {0x4C, 0xA5});
  EXPECT_EQ(Fetch(box, 1), (Bytes{0xA5}));
  box.WriteCommand(0x4C);
  box.WriteData(0x3C);
  box.WriteData(0x00);
  EXPECT_EQ(box.ReadData(), 0x3C);
}

TEST_F(SimBoxTest, MalformedAndUnknownPacketsAreDroppedAndTheParserRecovers) {
  Send(box, {0x49, 0xAB, 0x55});  // a long form without AA
  Send(box, {0x54, 0x00});        // reset without its second 54
  Send(box, {0x77});              // not a command
  EXPECT_EQ(box.Stats().framingErrors, 2u);
  EXPECT_EQ(box.Stats().unknownCommands, 2u);  // 0x55 after the dropped long form, and 0x77
  Send(box, {0x4C, 0x42});
  EXPECT_EQ(Fetch(box, 1), (Bytes{0x42}));
  EXPECT_EQ(box.Stats().commands[0x4C], 1u);
}

TEST_F(SimBoxTest, LifeCounterEepromIsReadAndWrittenByWords) {
  Send(box, {0x3F, 0xAA, 0x55, 0x40, 0x30, 0x01, 0x40, 0xE2, 0x01, 0x00});
  EXPECT_EQ(box.LifeCounter(), 123456);
  EXPECT_FALSE(box.Ready());  // writing the EEPROM takes time
  clock.AdvanceMs(10);
  EXPECT_TRUE(box.Ready());
  Send(box, {0x3E, 0x40, 0x30, 0x01});
  EXPECT_EQ(Fetch(box, 4), (Bytes{0x40, 0xE2, 0x01, 0x00}));
  Send(box, {0x3E, 0x41, 0x30, 0x00});  // no such EEPROM
  EXPECT_EQ(Fetch(box, 2), (Bytes{0xFF, 0xFF}));
  Send(box, {0x3E, 0x40, 0xFF, 0x01});  // the second word is past the end
  EXPECT_EQ(Fetch(box, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// The unit's serial number lies in EEPROM words 38h to 3Bh, low byte first, the eighth byte
// unused; the next word and the one before are erased.
TEST_F(SimBoxTest, TheSerialNumberIsInTheEepromFromWord38h) {
  Send(box, {0x3E, 0x40, 0x37, 0x05});
  EXPECT_EQ(Fetch(box, 12),
            (Bytes{0xFF, 0xFF, 'Z', 'X', 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF}));
  SimBoxConfig config;
  config.identity = {'Z', 'P', 0x12, 0x34, 0x56, 0x78, 0x9A};
  SimBox other(config);
  Send(other, {0x3E, 0x40, 0x38, 0x03});
  EXPECT_EQ(Fetch(other, 8), (Bytes{'Z', 'P', 0x12, 0x34, 0x56, 0x78, 0x9A, 0xFF}));
  EXPECT_EQ(other.LifeCounter(), SimBox::kStartLifeCount);
}

TEST_F(SimBoxTest, DelaysKeepTheBoxBusyOnTheClock) {
  struct Case {
    Bytes packet;
    uint64_t busyUs;
  };
  const Case cases[] = {{{0x4E, 200}, 200}, {{0x4F, 0x0A, 0x00}, 1000}, {{0x19, 92, 97}, 100}};
  for (const Case& c : cases) {
    Send(box, c.packet);
    clock.AdvanceUs(c.busyUs - 1);
    EXPECT_FALSE(box.Ready()) << int(c.packet[0]);
    clock.AdvanceUs(1);
    EXPECT_TRUE(box.Ready()) << int(c.packet[0]);
  }
}

TEST_F(SimBoxTest, ResetDriversReportsAndClearsALatchedOverCurrent) {
  Send(box, {0x10, 0x00, 100});  // VCC 5.0 V
  box.WriteData(5 * 4 + 1);      // a pin driver high
  Send(box, {0x54, 0x54});
  EXPECT_EQ(box.ReadData(), 0x00);
  EXPECT_EQ(box.Socket().Logic(5), 1);  // nothing found, nothing dropped

  Send(box, {0x1E, 2 * 7 + 1});  // ground at 7
  Send(box, {0x1C, 2 * 7 + 1});  // and VCC at 7: a short
  EXPECT_TRUE(box.OverCurrentLatched());
  EXPECT_FALSE(box.Socket().Supply(0, 7));  // the box cut its supplies at once
  EXPECT_EQ(box.StatusBit(), 0);
  Send(box, {0x54, 0x54});
  EXPECT_EQ(box.ReadData() & 0x08, 0x08);
  EXPECT_EQ(box.AnswerBit(), 1);
  EXPECT_FALSE(box.OverCurrentLatched());
  EXPECT_EQ(box.Socket().Logic(5), 2);  // drivers dropped
  EXPECT_FALSE(box.Socket().Grounded(7));
  EXPECT_EQ(box.StatusBit(), 1);
}

TEST_F(SimBoxTest, IdleReleasesDriversSuppliesAndGroundsButKeepsLevelsAndLeds) {
  Send(box, {0x10, 0x03, 145});
  Send(box, {0x22, 2 * 33 + 1});
  Send(box, {0x1D, 2 * 23 + 1});
  Send(box, {0x40, 0x04});
  box.WriteData(12 * 4 + 0);
  Send(box, {0x49, 0xAA, 0x55});
  EXPECT_FALSE(box.Socket().Supply(3, 33));
  EXPECT_FALSE(box.Socket().Grounded(23));
  EXPECT_EQ(box.Socket().Logic(12), 2);
  EXPECT_EQ(box.Socket().Dac(3), 145);
  EXPECT_EQ(box.Leds(), 0x04);
}

// Command 0F selects the VCC supply's range: the low range keeps VCC at or below 4.4 V, so a
// 5 V part given it by mistake is not powered; the other supplies are not limited.
TEST_F(SimBoxTest, TheVccRangeCommandLimitsOnlyTheVccSupply) {
  struct Case {
    uint8_t select;
    uint8_t vccCode;
    double vccVolts;
  };
  const Case cases[] = {
      {15, 100, 5.0}, {8, 125, 6.25}, {7, 100, 4.4}, {0, 66, 3.3}, {20, 110, 5.5},
  };
  Send(box, {0x10, 0x01, 140});
  Send(box, {0x20, 2 * 10 + 1});
  Send(box, {0x1C, 2 * 37 + 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0F " << int(c.select) << ", VCC code " << int(c.vccCode));
    Send(box, {0x0F, c.select});
    Send(box, {0x10, 0x00, c.vccCode});
    EXPECT_NEAR(box.Socket().Input(37).volts, c.vccVolts, 1e-9);
    EXPECT_NEAR(box.Socket().Input(10).volts, 12.7, 1e-9);
  }
}

// After a command the socket must be dead: the box tells what is still on until the power-off
// steps the converters down and idle releases the rest.
TEST_F(SimBoxTest, TellsWhatIsStillOnInTheSocket) {
  EXPECT_EQ(zx::test::LiveParts(box.Socket()), "");
  Send(box, {0x10, 0x00, 100});
  Send(box, {0x10, 0x01, 140});
  Send(box, {0x1C, 2 * 37 + 1});
  Send(box, {0x1E, 2 * 23 + 1});
  Send(box, {0x11, 0x01});
  box.WriteData(12 * 4 + 1);
  EXPECT_EQ(zx::test::LiveParts(box.Socket()),
            "pin driver at 12 high; ground at 23; VCC supply at 37; pull-up mask 1; "
            "VCC converter at 5.00 V; VHH1A converter at 12.70 V");
  Send(box, {0x49, 0xAA, 0x55});
  EXPECT_EQ(zx::test::LiveParts(box.Socket()),
            "VCC converter at 5.00 V; VHH1A converter at 12.70 V");
  Send(box, {0x10, 0x01, 0x00, 0x10, 0x00, 0x00});
  EXPECT_EQ(zx::test::LiveParts(box.Socket()), "");
  Send(box, {0x10, 0x03, 20});  // VHH2's lowest codes give 0 V
  EXPECT_EQ(zx::test::LiveParts(box.Socket()), "");
}

TEST_F(SimBoxTest, RelayGroundsExistOnlyAtTheirThreePositions) {
  Send(box, {0x1D, 2 * 14 + 1});
  Send(box, {0x1D, 2 * 15 + 1});
  EXPECT_TRUE(box.Socket().Grounded(14));
  EXPECT_FALSE(box.Socket().Grounded(15));
  Send(box, {0x1D, 2 * 14});
  EXPECT_FALSE(box.Socket().Grounded(14));
}

// Command 11 sets the weak pull of undriven positions (the self test's TTL check and the
// function test read an undriven pin high under 11 0F and low under 11 00); it closes no
// relay.
TEST_F(SimBoxTest, TheMaskCommandPullsUndrivenPositionsUpByBanks) {
  Send(box, {0x11, 0x0F});
  for (int position : {0, 14, 23, 33, 47}) {
    box.WriteData(static_cast<uint8_t>(position * 4 + 2));
    EXPECT_EQ(box.ReadData(), 1) << position;
    EXPECT_FALSE(box.Socket().Grounded(position)) << position;
  }
  box.WriteData(5 * 4 + 0);  // a driven position reads its drive
  EXPECT_EQ(box.ReadData(), 0);
  Send(box, {0x11, 0b0010});  // only positions 12 to 23
  box.WriteData(11 * 4 + 2);
  EXPECT_EQ(box.ReadData(), 0);
  box.WriteData(12 * 4 + 2);
  EXPECT_EQ(box.ReadData(), 1);
  Send(box, {0x11, 0x00});
  box.WriteData(12 * 4 + 2);
  EXPECT_EQ(box.ReadData(), 0);
  Send(box, {0x11, 0x0F});
  Send(box, {0x49, 0xAA, 0x55});  // idle lets the pins fall back to the pull-down
  box.WriteData(12 * 4 + 2);
  EXPECT_EQ(box.ReadData(), 0);
}

TEST_F(SimBoxTest, FaultsTakeEffectAtTheirStep) {
  box.InjectFault(SimFault::NeverReady(3));
  EXPECT_TRUE(box.Ready());
  Send(box, {0x4C, 0x01});
  EXPECT_TRUE(box.Ready());
  box.WriteCommand(0x00);
  EXPECT_FALSE(box.Ready());
  box.ClearFaults();
  EXPECT_TRUE(box.Ready());

  box.InjectFault(SimFault::BusyPolls(2, box.Steps()));
  EXPECT_FALSE(box.Ready());
  EXPECT_FALSE(box.Ready());
  EXPECT_TRUE(box.Ready());

  box.InjectFault(SimFault::StuckBits(0x81, 0x01, box.Steps()));
  Send(box, {0x4C, 0xF0});
  EXPECT_EQ(Fetch(box, 1), (Bytes{0x71}));
  box.ClearFaults();

  box.InjectFault(SimFault::WrongIdentification("Zentrix-R9PLX", box.Steps()));
  Send(box, {0x51, 0xAA, 0x55});
  EXPECT_EQ(Text(Fetch(box, Fetch(box, 1)[0])), "Zentrix-R9PLX");

  box.InjectFault(SimFault::OverCurrent(box.Steps() + 1));
  box.WriteCommand(0x00);
  EXPECT_FALSE(box.OverCurrentLatched());
  box.WriteCommand(0x00);
  EXPECT_TRUE(box.OverCurrentLatched());

  box.InjectFault(SimFault::Unplug(box.Steps()));
  Send(box, {0x4C, 0x12});
  box.WriteCommand(0x00);
  EXPECT_EQ(box.ReadData(), 0xFF);
  EXPECT_FALSE(box.Ready());
  EXPECT_EQ(box.Stats().commands[0x4C], 2u);  // the last echo never arrived
}

// The faults of the box's own hardware that its self test must find: a pin driver that
// drives nothing, a converter that cannot reach its level, a command that hangs the box.
TEST_F(SimBoxTest, HardwareFaultsShowWhereTheSelfTestLooks) {
  box.InjectFault(SimFault::DeadDriver(5));
  Send(box, {0x11, 0x0F});
  box.WriteData(5 * 4 + 0);  // driven low, but the driver is dead: the pull-up wins
  EXPECT_EQ(box.ReadData(), 1);
  box.WriteData(6 * 4 + 0);
  EXPECT_EQ(box.ReadData(), 0);
  Send(box, {0x11, 0x00});
  box.WriteData(5 * 4 + 1);
  EXPECT_EQ(box.ReadData(), 0);
  // A driver that dies while it drives lets go of its pin at once: read without driving it
  // again, the pin shows the pull-up.
  box.WriteData(7 * 4 + 0);
  EXPECT_EQ(box.ReadData(), 0);
  Send(box, {0x11, 0x0F});
  box.InjectFault(SimFault::DeadDriver(7, box.Steps()));
  box.WriteData(7 * 4 + 3);
  EXPECT_EQ(box.Socket().Logic(7), kPinHighZ);
  EXPECT_EQ(box.ReadData(), 1) << "the dead driver still held its pin low";
  Send(box, {0x11, 0x00});

  box.InjectFault(SimFault::SupplyLimit(1, 1.5, box.Steps()));
  Send(box, {0x10, 0x01, 63});   // 5.0 V asked
  Send(box, {0x20, 2 * 9 + 1});  // VHH1A at position 9
  EXPECT_DOUBLE_EQ(box.Socket().Input(9).volts, 1.5);
  box.WriteData(9 * 4 + 3);
  EXPECT_EQ(box.ReadData(), 0);  // below the 2 V a read needs
  Send(box, {0x10, 0x02, 63});
  Send(box, {0x21, 2 * 10 + 1});  // the other channels are whole
  EXPECT_DOUBLE_EQ(box.Socket().Input(10).volts, 5.0);

  box.InjectFault(SimFault::StuckCommand(0x40, 1500000, box.Steps()));
  Send(box, {0x40, 0x04});
  EXPECT_EQ(box.Leds(), 0x00);  // not carried out
  EXPECT_FALSE(box.Ready());
  clock.AdvanceUs(1500000);
  EXPECT_TRUE(box.Ready());
  Send(box, {0x4C, 0x21});  // other commands go on
  EXPECT_EQ(Fetch(box, 1), (Bytes{0x21}));

  box.ClearFaults();
  Send(box, {0x40, 0x04});
  EXPECT_EQ(box.Leds(), 0x04);
  EXPECT_DOUBLE_EQ(box.Socket().Input(9).volts, 5.0);
  Send(box, {0x11, 0x0F});
  box.WriteData(5 * 4 + 0);
  EXPECT_EQ(box.ReadData(), 0);
}

// A routine that takes over the data channel: it accepts bytes until it sees 0xEE, lowers
// the status line at its fifth byte and finishes at 0xFF.
class CountingRoutine : public SimRoutine {
 public:
  bool Start(SimBox& box) override {
    box.PresentByte(0x01);
    return true;
  }
  bool Data(SimBox& box, uint8_t b) override {
    ++count_;
    box.PresentByte(b == 0xEE ? 0x00 : 0x01);
    box.SetStatusLine(count_ < 5);
    return b != 0xFF;
  }

 private:
  int count_ = 0;
};

TEST_F(SimBoxTest, ARoutineStandInHoldsTheDataChannelUntilItEnds) {
  box.AddStandIn(0x2000, [] { return std::make_unique<CountingRoutine>(); });
  Send(box, {0x3B, 0xAA, 0x55, 0x00, 0x20});
  EXPECT_EQ(box.Stats().callsWithoutUpload, 1u);
  EXPECT_FALSE(box.RoutineRunning());

  Send(box, {0x39, 0xAA, 0x55, 0x00, 0x20, 0x01, 0x00, 0x12, 0x34});
  EXPECT_EQ(box.Uploaded().at(0x2000), (Bytes{0x12, 0x34}));
  Send(box, {0x3B, 0xAA, 0x55, 0x00, 0x20});
  ASSERT_TRUE(box.RoutineRunning());
  box.WriteData(3 * 4 + 1);  // goes to the routine, not to position 3
  EXPECT_EQ(box.Socket().Logic(3), 2);
  EXPECT_EQ(box.AnswerBit(), 1);
  box.WriteData(0xEE);
  EXPECT_EQ(box.AnswerBit(), 0);
  Send(box, {0x50, 0xAA, 0x55});
  EXPECT_FALSE(box.RoutineRunning());
  box.WriteData(3 * 4 + 1);
  EXPECT_EQ(box.Socket().Logic(3), 1);

  Send(box, {0x39, 0xAA, 0x55, 0x00, 0x30, 0x00, 0x00, 0x00});
  Send(box, {0x3B, 0xAA, 0x55, 0x00, 0x30});
  EXPECT_EQ(box.Stats().callsWithoutStandIn, 1u);
}

// A stream that must be closed and is cut instead (the box idled or reset under it) is counted;
// one closed by 50 AA 55, ended by the next call, or that needs no close, is not.
TEST_F(SimBoxTest, AStreamCutBeforeItsCloseIsCounted) {
  class Stream : public CountingRoutine {
   public:
    explicit Stream(bool needsClose) : needsClose_(needsClose) {}
    bool NeedsClose() const override { return needsClose_; }

   private:
    bool needsClose_;
  };
  const struct {
    const char* what;
    bool needsClose;
    std::function<void(SimBox&)> end;
    uint32_t counted;
  } cases[] = {
      {"closed by 50 AA 55", true,
       [](SimBox& b) {
         Send(b, {0x50, 0xAA, 0x55});
       },
       0},
      {"ended by the next call", true,
       [](SimBox& b) {
         Send(b, {0x3B, 0xAA, 0x55, 0x00, 0x20});
       },
       0},
      {"cut by idle (49 AA 55)", true,
       [](SimBox& b) {
         Send(b, {PC_IDLE, 0xAA, 0x55});
       },
       1},
      {"cut by a reset", true, [](SimBox& b) { b.SetResetLine(true); }, 1},
      {"cut by idle, needing no close", false,
       [](SimBox& b) {
         Send(b, {PC_IDLE, 0xAA, 0x55});
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimBox fresh;
    const bool needsClose = c.needsClose;
    fresh.AddStandIn(0x2000, [needsClose] { return std::make_unique<Stream>(needsClose); });
    Send(fresh, {0x39, 0xAA, 0x55, 0x00, 0x20, 0x00, 0x00, 0x00});
    Send(fresh, {0x3B, 0xAA, 0x55, 0x00, 0x20});
    ASSERT_TRUE(fresh.RoutineRunning());
    c.end(fresh);
    EXPECT_EQ(fresh.Stats().streamsLeftOpen, c.counted);
  }
}

TEST_F(SimBoxTest, TheAdapterContactReadNeedsItsRoutine) {
  box.Insert(std::make_unique<SimEprom27C256>());
  Send(box, {0x05, 0xAA, 0x55});
  EXPECT_EQ(Fetch(box, 12), Bytes(12, 0x00));

  Send(box, {0x39, 0xAA, 0x55, 0x00, 0xB0, 0x00, 0x00, 0x00});
  Send(box, {0x3B, 0xAA, 0x55, 0x00, 0xB0});
  EXPECT_TRUE(box.AdapterPrepared());
  Send(box, {0x05, 0xAA, 0x55});
  Bytes direct(12);
  box.Socket().ContactReport(direct.data());
  EXPECT_EQ(Fetch(box, 12), direct);
  EXPECT_FALSE(box.AdapterPrepared());
}

TEST_F(SimBoxTest, PlacementsMapChipPinsToSocketPositions) {
  struct Case {
    const char* name;
    SimPlacement placement;
    int pin;
    int position;
  };
  const Case cases[] = {
      {"pin 1", SimPlacement::Correct(), 1, 10},
      {"pin 14", SimPlacement::Correct(), 14, 23},
      {"pin 15", SimPlacement::Correct(), 15, 24},
      {"pin 28", SimPlacement::Correct(), 28, 37},
      {"shifted pin 1", SimPlacement::Shifted(2), 1, 8},
      {"shifted pin 28", SimPlacement::Shifted(2), 28, 39},
      {"reversed pin 1", SimPlacement::Reversed(), 1, 24},
      {"reversed pin 14", SimPlacement::Reversed(), 14, 37},
      {"reversed pin 28", SimPlacement::Reversed(), 28, 23},
      {"shifted too far", SimPlacement::Shifted(11), 1, -1},
      {"shifted down", SimPlacement::Shifted(-1), 14, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SimSocket::PositionOf(c.pin, 28, c.placement), c.position) << c.name;
  }
  EXPECT_FALSE(box.Insert(std::make_unique<SimEprom27C256>(), SimPlacement::Shifted(11)));
  EXPECT_EQ(box.Chip(), nullptr);
}

TEST_F(SimBoxTest, ContactReportShowsGroundPinsInTheSecondPattern) {
  ASSERT_TRUE(box.Insert(std::make_unique<SimEprom27C256>()));
  uint8_t report[12];
  box.Socket().ContactReport(report);
  // positions 10..37 touch a pin; 23 (pin 14, ground) only in the second pattern
  EXPECT_EQ(Bytes(report, report + 6), (Bytes{0x00, 0xFC, 0x7F, 0xFF, 0x3F, 0x00}));
  EXPECT_EQ(Bytes(report + 6, report + 12), (Bytes{0x00, 0x00, 0x80, 0x00, 0x00, 0x00}));
}

// A four-pin model at positions 22..25 (pin 3 ground) that counts the evaluations it sees
// and watches the pins it is told to.
class WatchingChip : public SimChip {
 public:
  uint64_t watched = kEveryEvaluation;
  int applies = 0;
  std::vector<SimPinInput> seen;  // the pins of the last Apply

  const char* Name() const override { return "watching"; }
  int PinCount() const override { return 4; }
  SimPinRole Role(int pin) const override {
    return pin == 3 ? SimPinRole::kGround : SimPinRole::kSignal;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t) override {
    ++applies;
    seen.assign(pins.begin(), pins.end());
  }
  std::optional<bool> Output(int) const override { return std::nullopt; }
  bool DrawsOverCurrent(std::span<const SimPinInput>) const override { return false; }
  uint64_t WatchedPins() const override { return watched; }
};

TEST_F(SimBoxTest, AChipSeesTheEvaluationsItWatches) {
  constexpr uint8_t kPin1High = 22 * 4 + 1, kPin2High = 23 * 4 + 1, kPin2Off = 23 * 4 + 2;
  struct Case {
    const char* name;
    uint64_t watched;
    uint8_t code;  // a pin operation after pin 1 was driven high
    int applies;   // Apply calls it makes
  };
  const Case cases[] = {
      {"every evaluation, nothing changed", SimChip::kEveryEvaluation, kPin2Off, 1},
      {"every evaluation, a change", SimChip::kEveryEvaluation, kPin2High, 1},
      {"any pin, nothing changed", 0xF, kPin2Off, 0},
      {"any pin, a change", 0xF, kPin2High, 1},
      {"pin 1, pin 2 changed", SimChip::PinBit(1), kPin2High, 0},
      {"pin 1, pin 1 driven as it is", SimChip::PinBit(1), kPin1High, 0},
      {"nothing watched", 0, kPin2High, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBox fresh;
    auto owned = std::make_unique<WatchingChip>();
    WatchingChip* chip = owned.get();
    chip->watched = c.watched;
    ASSERT_TRUE(fresh.Insert(std::move(owned)));
    EXPECT_EQ(chip->applies, 1) << "a chip just placed sees the pins";
    ASSERT_TRUE(fresh.WriteData(kPin1High));
    const int before = chip->applies;
    ASSERT_TRUE(fresh.WriteData(c.code));
    EXPECT_EQ(chip->applies - before, c.applies);
  }

  // A watched pin's change brings every pin as it stands, also those changed unseen.
  auto owned = std::make_unique<WatchingChip>();
  WatchingChip* chip = owned.get();
  chip->watched = SimChip::PinBit(1);
  ASSERT_TRUE(box.Insert(std::move(owned)));
  ASSERT_TRUE(box.WriteData(kPin2High));
  ASSERT_TRUE(box.WriteData(kPin1High));
  ASSERT_EQ(chip->seen.size(), 4u);
  EXPECT_TRUE(chip->seen[0].High());
  EXPECT_TRUE(chip->seen[1].High());
  EXPECT_EQ(chip->applies, 2);
}

// A four-pin serial device at positions 22..25: pin 1 data, pin 2 clock, pin 3 ground. Its
// clock rests low, or high when made with `idleHigh`. It records the data each time the clock
// leaves its rest level and drives the next bit of `out` on pin 1, moving on each time the
// clock comes back to rest.
class SerialChip : public SimChip {
 public:
  explicit SerialChip(bool idleHigh = false) : idleHigh_(idleHigh), clock_(idleHigh) {}

  std::vector<int> in;
  int leadingEdges = 0;   // the clock leaving its rest level
  int trailingEdges = 0;  // the clock coming back to it

  void StartOutput(std::vector<int> bits) {
    out_ = std::move(bits);
    next_ = 0;
  }
  void ClearRecord() {
    in.clear();
    leadingEdges = 0;
    trailingEdges = 0;
  }
  bool ClockAtRest() const { return clock_ == idleHigh_; }

  const char* Name() const override { return "serial"; }
  int PinCount() const override { return 4; }
  SimPinRole Role(int pin) const override {
    return pin == 3 ? SimPinRole::kGround : SimPinRole::kSignal;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t) override {
    const bool clock = pins[1].High();
    if (clock != clock_ && clock != idleHigh_) {
      ++leadingEdges;
      in.push_back(pins[0].High() ? 1 : 0);
    } else if (clock != clock_) {
      ++trailingEdges;
      ++next_;
    }
    clock_ = clock;
  }
  std::optional<bool> Output(int pin) const override {
    if (pin != 1 || next_ >= out_.size()) return std::nullopt;
    return out_[next_] != 0;
  }
  bool DrawsOverCurrent(std::span<const SimPinInput>) const override { return false; }

 private:
  bool idleHigh_;
  std::vector<int> out_;
  bool clock_;
  size_t next_ = 0;
};

// A four-pin part at positions 22..25 (pin 3 ground, pin 4 supply) that drives pin 1 high
// while powered.
class SuppliedChip : public SimChip {
 public:
  const char* Name() const override { return "supplied"; }
  int PinCount() const override { return 4; }
  SimPinRole Role(int pin) const override {
    return pin == 3 ? SimPinRole::kGround : pin == 4 ? SimPinRole::kSupply : SimPinRole::kSignal;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t) override {
    powered_ = pins[2].source == SimPinInput::kGround && pins[3].volts >= 2.0;
  }
  std::optional<bool> Output(int pin) const override {
    return pin == 1 && powered_ ? std::optional<bool>(true) : std::nullopt;
  }
  bool DrawsOverCurrent(std::span<const SimPinInput>) const override { return false; }

 private:
  bool powered_ = false;
};

// Every read of a pin the chip drives is a read the chip answered, at the VCC its supply pin
// carries; a pin the box drives is not.
TEST_F(SimBoxTest, AChipNotesTheSupplyOfEveryReadItAnswers) {
  auto owned = std::make_unique<SuppliedChip>();
  SimChip* chip = owned.get();
  ASSERT_TRUE(box.Insert(std::move(owned)));
  Send(box, {0x1E, 2 * 24 + 1});
  Send(box, {0x1C, 2 * 25 + 1});
  auto readAt = [&](uint8_t vccCode) {
    Send(box, {0x10, 0x00, vccCode});
    box.WriteData(22 * 4 + 2);
    EXPECT_EQ(box.AnswerBit(), 1);
  };
  readAt(95);
  readAt(95);
  box.WriteData(22 * 4 + 1);  // the box drives the pin: no read of the chip
  Send(box, {0x10, 0x00, 105});
  box.WriteData(22 * 4 + 1);
  EXPECT_EQ(chip->ReadLevels(), (std::set<int>{475}));
  readAt(105);
  const size_t mark = chip->MarkReads();
  readAt(105);
  readAt(95);
  readAt(105);
  EXPECT_EQ(chip->ReadLevels(), (std::set<int>{475, 525}));
  EXPECT_EQ(chip->ReadLevelRuns(), (std::vector<int>{475, 525, 525, 475, 525}));
  EXPECT_EQ(mark, 2u);
}

TEST_F(SimBoxTest, ShiftsClockBitsThroughTheDataPin) {
  auto owned = std::make_unique<SerialChip>();
  SerialChip* chip = owned.get();
  ASSERT_TRUE(box.Insert(std::move(owned)));
  CDrvSim drv(box);
  SetCommTimeoutMs(1000);
  const uint8_t data = 22 * 4;
  const uint8_t clk = 23 * 4;

  const uint8_t bits[2] = {0x35, 0x02};
  ASSERT_EQ(drv.ShiftOut(1, 10, bits, clk, data), 1);
  EXPECT_EQ(chip->in, (std::vector<int>{1, 0, 1, 0, 1, 1, 0, 0, 0, 1}));
  chip->in.clear();
  ASSERT_EQ(drv.ShiftOutReversed(1, 10, bits, clk, data), 1);
  EXPECT_EQ(chip->in, (std::vector<int>{1, 0, 0, 0, 1, 1, 0, 1, 0, 1}));

  const std::vector<int> pattern = {1, 1, 0, 1, 0, 0, 0, 0, 1};
  chip->StartOutput(pattern);
  uint8_t read[2] = {};
  ASSERT_EQ(drv.ShiftIn(1, 9, read, clk, data), 1);
  EXPECT_EQ(read[0], 0x0B);
  EXPECT_EQ(read[1], 0x01);
  chip->StartOutput(pattern);
  ASSERT_EQ(drv.ShiftInReversed(1, 9, read, clk, data), 1);
  EXPECT_EQ(read[0], 0xA1);  // the first bit clocked in is the highest
  EXPECT_EQ(read[1], 0x01);
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u);
}

// A shift packet clocks exactly the bits its count byte gives (byte 3 plus 1), whatever its
// data bytes hold, with the clock resting at the level byte 2 gives. 58 and 60 go low bit first
// from the first byte; 59 carries the host's bytes last byte first and clocks from the string's
// highest bit down; 61 fills the string from its highest bit and answers last byte first.
struct ShiftCase {
  const char* name;
  uint8_t opcode;
  bool clockRestsHigh;
  int count;
  Bytes data;        // 58, 59: the data bytes in packet order
  std::string bits;  // the data pin at each clock, in clock order: into the chip (58, 59), or
                     // what the chip gives (60, 61)
  Bytes reply;       // 60, 61: the reply bytes in the order the host fetches them
};

void PrintTo(const ShiftCase& c, std::ostream* out) {
  *out << c.name;
}

const ShiftCase kShiftCases[] = {
    // The three-byte cases carry a byte 6 that is not byte 3.
    {"Out58_OneBit", PC_SHIFT_OUT, false, 1, {0xFF}, "1", {}},
    {"Out58_FiveBits_ClockRestingHigh", PC_SHIFT_OUT, true, 5, {0x1A}, "01011", {}},
    {"Out58_EightBits", PC_SHIFT_OUT, false, 8, {0xC5}, "10100011", {}},
    {"Out58_NineBits_ClockRestingHigh", PC_SHIFT_OUT, true, 9, {0x5C, 0x03}, "001110101", {}},
    {"Out58_SeventeenBits",
     PC_SHIFT_OUT,
     false,
     17,
     {0x0F, 0xA0, 0x03},
     "11110000"
     "00000101"
     "1",
     {}},
    {"Out58_TwentyFourBits_ClockRestingHigh",
     PC_SHIFT_OUT,
     true,
     24,
     {0x81, 0x42, 0x24},
     "10000001"
     "01000010"
     "00100100",
     {}},
    {"Out59_OneBit", PC_SHIFT_OUT_REVERSED, false, 1, {0x01}, "1", {}},
    {"Out59_EightBits", PC_SHIFT_OUT_REVERSED, false, 8, {0xC5}, "11000101", {}},
    {"Out59_NineBits_ClockRestingHigh",
     PC_SHIFT_OUT_REVERSED,
     true,
     9,
     {0x01, 0x35},
     "1"
     "00110101",
     {}},
    {"Out59_SeventeenBits",
     PC_SHIFT_OUT_REVERSED,
     false,
     17,
     {0x01, 0xA0, 0x0F},
     "1"
     "10100000"
     "00001111",
     {}},
    {"Out59_TwentyFourBits_ClockRestingHigh",
     PC_SHIFT_OUT_REVERSED,
     true,
     24,
     {0x3C, 0x42, 0x81},
     "00111100"
     "01000010"
     "10000001",
     {}},
    {"In60_OneBit", PC_SHIFT_IN, false, 1, {}, "1", {0x01}},
    {"In60_EightBits", PC_SHIFT_IN, false, 8, {}, "01100101", {0xA6}},
    {"In60_NineBits_ClockRestingHigh", PC_SHIFT_IN, true, 9, {}, "110100001", {0x0B, 0x01}},
    {"In60_SeventeenBits",
     PC_SHIFT_IN,
     false,
     17,
     {},
     "10000000"
     "01000000"
     "1",
     {0x01, 0x02, 0x01}},
    {"In60_TwentyFourBits_ClockRestingHigh",
     PC_SHIFT_IN,
     true,
     24,
     {},
     "11110000"
     "00001111"
     "10101010",
     {0x0F, 0xF0, 0x55}},
    {"In61_OneBit", PC_SHIFT_IN_REVERSED, false, 1, {}, "1", {0x01}},
    {"In61_ThreeBits_ClockRestingHigh", PC_SHIFT_IN_REVERSED, true, 3, {}, "110", {0x06}},
    {"In61_NineBits", PC_SHIFT_IN_REVERSED, false, 9, {}, "110100001", {0x01, 0xA1}},
    {"In61_SeventeenBits_ClockRestingHigh",
     PC_SHIFT_IN_REVERSED,
     true,
     17,
     {},
     "1"
     "00000011"
     "11000000",
     {0x01, 0x03, 0xC0}},
    {"In61_TwentyFourBits",
     PC_SHIFT_IN_REVERSED,
     false,
     24,
     {},
     "00010010"
     "00110100"
     "01010110",
     {0x12, 0x34, 0x56}},
};

class SimBoxShift : public SimBoxTest, public ::testing::WithParamInterface<ShiftCase> {
 protected:
  static constexpr int kData = 22;
  static constexpr int kClock = 23;

  void WaitReady(SimBox& target) {
    while (!target.Ready())
      clock.SleepUs(1);
  }
  void WaitReady() { WaitReady(box); }
  // Each byte once the box is ready, as a host sends it.
  void SendWhenReady(SimBox& target, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      WaitReady(target);
      ASSERT_TRUE(i == 0 ? target.WriteCommand(bytes[i]) : target.WriteData(bytes[i]));
    }
  }
  void SendWhenReady(const Bytes& bytes) { SendWhenReady(box, bytes); }
  Bytes FetchWhenReady(size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) {
      WaitReady();
      box.WriteCommand(PC_NOP);
      out.push_back(box.ReadData());
    }
    return out;
  }
};

std::vector<int> BitList(const std::string& bits) {
  std::vector<int> out;
  for (char c : bits)
    out.push_back(c == '1' ? 1 : 0);
  return out;
}

std::string BitText(const std::vector<int>& bits) {
  std::string out;
  for (int b : bits)
    out.push_back(b != 0 ? '1' : '0');
  return out;
}

std::string ShiftCaseName(const ::testing::TestParamInfo<ShiftCase>& param) {
  return param.param.name;
}

TEST_P(SimBoxShift, ClocksExactlyTheCountedBitsInThePacketsOrder) {
  const ShiftCase& c = GetParam();
  const bool in = c.opcode == PC_SHIFT_IN || c.opcode == PC_SHIFT_IN_REVERSED;
  auto owned = std::make_unique<SerialChip>(c.clockRestsHigh);
  SerialChip* chip = owned.get();
  ASSERT_TRUE(box.Insert(std::move(owned)));
  const uint8_t rest = c.clockRestsHigh ? 1 : 0;
  WaitReady();
  ASSERT_TRUE(box.WriteData(static_cast<uint8_t>(kClock * 4 + rest)));
  chip->ClearRecord();
  // The chip has more bits than the count: a clock too many would take one of them.
  if (in) chip->StartOutput(BitList(c.bits + "1111"));

  // Byte 1 carries the first bit of the host's string (or 2 for a read), as the host sends it.
  const uint8_t firstBit =
      in ? kPinHighZ : (c.opcode == PC_SHIFT_OUT_REVERSED ? c.data.back() : c.data.front()) & 1;
  Bytes packet = {c.opcode, static_cast<uint8_t>(kData * 4 + firstBit),
                  static_cast<uint8_t>(kClock * 4 + rest), static_cast<uint8_t>(c.count - 1)};
  packet.insert(packet.end(), c.data.begin(), c.data.end());
  SendWhenReady(packet);
  ASSERT_EQ(box.Stats().commands[c.opcode], 1u);

  EXPECT_EQ(chip->leadingEdges, c.count);
  EXPECT_EQ(chip->trailingEdges, c.count);
  EXPECT_TRUE(chip->ClockAtRest());
  if (in) {
    EXPECT_EQ(box.Socket().Logic(kData), kPinHighZ);  // the box never drove against the chip
    EXPECT_EQ(box.PendingReply(), c.reply.size());
    EXPECT_EQ(FetchWhenReady(c.reply.size()), c.reply);
  } else {
    EXPECT_EQ(BitText(chip->in), c.bits);
    EXPECT_EQ(box.PendingReply(), 0u);
  }
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u);
}

INSTANTIATE_TEST_SUITE_P(Packets, SimBoxShift, ::testing::ValuesIn(kShiftCases), ShiftCaseName);

// A clock the host left at its active level goes back to rest before the first bit: the chip
// sees that return, then one whole clock per bit.
TEST_F(SimBoxShift, AClockLeftActiveRestsBeforeTheFirstBit) {
  for (const bool restsHigh : {false, true}) {
    SCOPED_TRACE(restsHigh ? "resting high" : "resting low");
    SimBox fresh;
    auto owned = std::make_unique<SerialChip>(restsHigh);
    SerialChip* chip = owned.get();
    ASSERT_TRUE(fresh.Insert(std::move(owned)));
    WaitReady(fresh);
    ASSERT_TRUE(fresh.WriteData(static_cast<uint8_t>(kClock * 4 + (restsHigh ? 0 : 1))));
    chip->ClearRecord();
    const uint8_t rest = restsHigh ? 1 : 0;
    const Bytes packet = {PC_SHIFT_OUT, static_cast<uint8_t>(kData * 4 + 1),
                          static_cast<uint8_t>(kClock * 4 + rest), 7, 0xC5};
    SendWhenReady(fresh, packet);
    EXPECT_EQ(chip->trailingEdges, 9) << "the return to rest, then eight bits";
    EXPECT_EQ(chip->leadingEdges, 8);
    EXPECT_EQ(BitText(chip->in), "10100011");
  }
}

}  // namespace
}  // namespace zx
