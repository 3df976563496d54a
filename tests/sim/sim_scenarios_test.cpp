// The engine's command functions against the simulated programmer, through the
// CDrvBase-level adapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kernel/hw_commands.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "sim/sim_box.h"
#include "sim/sim_eprom.h"
#include "tests/support/drv_sim.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

// Socket positions of a 27C256 seated correctly (pin k at position k + 9).
constexpr int kAddressPositions[15] = {19, 18, 17, 16, 15, 14, 13, 12, 34, 33, 30, 32, 11, 35, 36};
// D0 to D7 in order. The jump from 22 to 24 leaves out position 23, the chip's ground pin 14.
constexpr int kDataPositions[8] = {20, 21, 22, 24, 25, 26, 27, 28};
// kA9 is also kAddressPositions[9], so DriveAddress sets the logic level of the same position that
// the identification test feeds with 12 V.
constexpr int kVpp = 10, kGnd = 23, kCe = 29, kOe = 31, kA9 = 33, kVcc = 37;

class SimScenarioTest : public test::EngineTest {
 protected:
  // The link state is global (gLinkError, gPortSettings, gDemoMode and others) and outlives a
  // test, so it is reset on both sides of each one.
  SimScenarioTest() {
    ResetLinkState();
    drv.Open();
  }
  ~SimScenarioTest() override { ResetLinkState(); }

  // The box takes ownership of the chip. The returned pointer is only for looking into the model
  // and is good only while the chip stays in the box.
  SimEprom27C256* InsertEprom(SimPlacement placement = SimPlacement::Correct()) {
    auto chip = std::make_unique<SimEprom27C256>();
    SimEprom27C256* raw = chip.get();
    EXPECT_TRUE(box.Insert(std::move(chip), std::move(placement)));
    return raw;
  }

  // VCC 5 V at pin 28, ground at pin 14, VPP at logic high, /CE and /OE low.
  void PowerForRead() {
    // The converter is set before the supply is switched to the pin. One step is 0.05 V, so 100
    // gives 5.00 V and 125, used for programming, gives 6.25 V.
    ASSERT_EQ(HwSetDac(kDacVcc, 100), 1);
    ASSERT_EQ(HwGroundPin(kGnd, 1), 1);
    ASSERT_EQ(HwSupplyPin(kDacVcc, kVcc, 1), 1);
    ASSERT_EQ(HwDrivePin(kVpp, 1), 1);
    ASSERT_EQ(HwDrivePin(kCe, 0), 1);
    ASSERT_EQ(HwDrivePin(kOe, 0), 1);
  }

  // Bit n goes to kAddressPositions[n]. Address 0x0123 has bits 0, 1, 5 and 8 set, so positions
  // 19, 18, 14 and 34 go high and the other eleven low. A failed ASSERT here leaves only this
  // helper; the calling test goes on.
  void DriveAddress(uint32_t address) {
    for (int bit = 0; bit < 15; ++bit) {
      ASSERT_EQ(HwDrivePin(kAddressPositions[bit], (address >> bit) & 1), 1);
    }
  }

  // Returns -1 on a failed read, which no byte value can equal, so the caller's comparison fails.
  // ASSERT macros need a void function and cannot be used here.
  int ReadByteWithPins(uint32_t address) {
    DriveAddress(address);
    // A pin list starts with its entry count, followed by one byte per pin holding the position
    // times 4: D0 at position 20 is entry 80. The answer packs entry i into bit i, so listing D0
    // first yields the byte directly.
    uint8_t list[kPinListSize] = {8};
    for (int i = 0; i < 8; ++i)
      list[1 + i] = static_cast<uint8_t>(kDataPositions[i] * 4);
    uint8_t bits[1] = {};
    if (!HwReadPinList(list, bits)) return -1;
    return bits[0];
  }

  // The order of these members matters: drv refers to box and installed points to drv, and members
  // are destroyed in reverse order.
  SimBox box;
  CDrvSim drv{box};
  test::ScopedDriver installed{&drv};
};

TEST_F(SimScenarioTest, LinkTestPassesAndTheBoxIdentifiesAsTheParallelPortModel) {
  EXPECT_EQ(HwLinkTest(), 1);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7PL);
  EXPECT_EQ(gDriver->IdentifyModel(), kModelR7PL);
  EXPECT_EQ(gPortLinkIcon, gLinkPortNumber);
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u);
}

TEST_F(SimScenarioTest, VersionTextAndFirmwareCapability) {
  char text[256];
  ASSERT_EQ(HwReadVersionText(text), 1);
  EXPECT_STREQ(text, "Zentrix-R7PL F/W V2.10");
  EXPECT_DOUBLE_EQ(HwGetFirmwareVersion(), 2.1);
  EXPECT_EQ(HwCheckFirmwareVersion(), 0x0003);

  // A second box with older firmware, installed over the fixture's driver for the rest of the
  // test. The capability value drops to 0x0001 while the model stays the same.
  SimBox old(SimBoxConfig{"Zentrix-R7PL", "F/W V1.50"});
  CDrvSim oldDrv(old);
  test::ScopedDriver installedOld(&oldDrv);
  EXPECT_EQ(HwCheckFirmwareVersion(), 0x0001);
  EXPECT_EQ(gDriver->IdentifyModel(), kModelR7PL);
}

TEST_F(SimScenarioTest, LifeCounterIsWrittenAndReadBack) {
  int32_t count = 1;
  EXPECT_EQ(HwReadLifeCounter(&count), 1);  // a used box
  EXPECT_EQ(count, zx::SimBox::kStartLifeCount);
  box.SetLifeCounter(-1);
  EXPECT_EQ(HwReadLifeCounter(&count), 0);  // an erased EEPROM reads as -1: no count
  // A failed read must also clear the caller's count, not just return 0.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(gLinkError, kLinkBadReply);
  ASSERT_EQ(HwWriteLifeCounter(1234567), 1);
  EXPECT_EQ(box.LifeCounter(), 1234567);
  EXPECT_EQ(HwReadLifeCounter(&count), 1);
  EXPECT_EQ(count, 1234567);
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u);
}

// The contact report read the way the insertion check reads it for a 28-pin device in the
// socket's bottom rows: row words, ground pins from the second pattern, then the verdict.
std::string InsertionVerdict(const uint8_t report[12]) {
  // Mirrors a byte: 0x01 becomes 0x80.
  auto reversed = [](uint8_t b) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
      r |= ((b >> i) & 1u) << (7 - i);
    return r;
  };
  // Turns six report bytes into two row words, left column in w[0] and right column in w[1], with
  // row 0 at the bottom. The left column runs the other way, so its bytes and bits are both
  // reversed: bit 7 of p[2] becomes row 0, as does bit 0 of p[3] on the right.
  auto words = [&](const uint8_t* p, uint32_t w[2]) {
    w[0] = reversed(p[2]) | reversed(p[1]) << 8 | reversed(p[0]) << 16;
    w[1] = p[3] | p[4] << 8 | static_cast<uint32_t>(p[5]) << 16;
  };
  uint32_t x[2], y[2];
  words(report, x);
  words(report + 6, y);
  // Rows the device fills, which is half its pin count; 0x3FFF is those 14 rows in each column.
  const int n = 14;
  const uint32_t device[2] = {0x3FFF, 0x3FFF};
  const uint32_t ground[2] = {0x0001, 0x0000};  // pin 14 in row 0 of the left column
  for (int w = 0; w < 2; ++w)
    x[w] |= y[w] & ground[w];
  uint32_t missing[2], extra[2];
  // Missing is a contact the device should have and does not show; extra is a contact outside its
  // rows. The mask 0xFFFFFF keeps the 24 rows of a column.
  for (int w = 0; w < 2; ++w) {
    missing[w] = device[w] & ~x[w];
    extra[w] = ~device[w] & 0xFFFFFF & x[w];
  }
  if (!(missing[0] | missing[1] | extra[0] | extra[1])) return "A Device on socket !";
  // Must come before the row search: with no contact at all, first and last would both stay -1 and
  // give a span of 1.
  if (!(x[0] | x[1])) return "No device on socket !";
  int first = -1, last = -1;
  for (int row = 0; row < 24; ++row) {
    // A row counts when either column has contact, so one bad pin does not shorten the span as
    // long as the pin opposite it is seen.
    if (((x[0] | x[1]) >> row) & 1) {
      if (first < 0) first = row;
      last = row;
    }
  }
  const int span = last - first + 1;
  // The device sits in the right rows but some pins are silent. Pin k of the left column is bit n
  // - k and pin n + k of the right column is bit k - 1: pin 3 is bit 11 on the left, pin 17 is bit
  // 2 on the right.
  if (first == 0 && span == n) {
    std::string pins;
    for (int k = 1; k <= n; ++k) {
      if ((missing[0] >> (n - k)) & 1) pins += (pins.empty() ? "" : ",") + std::to_string(k);
    }
    for (int k = 1; k <= n; ++k) {
      if ((missing[1] >> (k - 1)) & 1) pins += (pins.empty() ? "" : ",") + std::to_string(n + k);
    }
    return "Poor contact at pin " + pins + " !";
  }
  // The right height but too far up: Shifted(2) fills rows 2 to 15, so first is 2 and the span is
  // still 14.
  if (first != 0 && span == n)
    return "Device inserted upwards " + std::to_string(first) + " slot(s) !";
  return "An unmatched device (" + std::to_string(span * 2) + " pins) inserted !";
}

TEST_F(SimScenarioTest, ContactReportTellsThePlacementsApart) {
  struct Case {
    const char* name;
    bool inserted;
    SimPlacement placement;
    std::string verdict;
  };
  // In the reversed case the chip's ground pin 14 lies where pin 28 belongs. The ground mask takes
  // only the place of pin 14 from the second pattern, so pin 28 counts as missing.
  const Case cases[] = {
      {"correct", true, SimPlacement::Correct(), "A Device on socket !"},
      {"shifted", true, SimPlacement::Shifted(2), "Device inserted upwards 2 slot(s) !"},
      {"missing", false, {}, "No device on socket !"},
      {"reversed", true, SimPlacement::Reversed(), "Poor contact at pin 28 !"},
      {"bad contact", true, SimPlacement::BadContact({3, 17}), "Poor contact at pin 3,17 !"},
  };
  for (const Case& c : cases) {
    box.Remove();
    if (c.inserted) InsertEprom(c.placement);
    uint8_t report[12] = {};
    ASSERT_EQ(HwReadContacts(report), 1) << c.name;
    EXPECT_EQ(InsertionVerdict(report), c.verdict) << c.name;
  }
}

TEST_F(SimScenarioTest, AdapterContactReadAnswersThroughItsRoutine) {
  InsertEprom();
  uint8_t direct[12], adapter[12];
  ASSERT_EQ(HwReadContacts(direct), 1);
  ASSERT_EQ(HwReadAdapterContacts(adapter), 1);
  EXPECT_EQ(Bytes(adapter, adapter + 12), Bytes(direct, direct + 12));
  // Equal bytes alone would not show which way the answer came; the upload record shows that the
  // adapter routine was sent in full.
  EXPECT_EQ(box.Uploaded().at(kAdapterRoutineAddress).size(), kAdapterRoutineLength);
}

TEST_F(SimScenarioTest, ADeviceInsertedBackwardsTripsTheOverCurrentLatch) {
  struct Case {
    const char* name;
    SimPlacement placement;
    int reset;
    int16_t error;
  };
  const Case cases[] = {
      {"correct", SimPlacement::Correct(), 1, kLinkOk},
      {"reversed", SimPlacement::Reversed(), 0, kLinkOverCurrent},
  };
  for (const Case& c : cases) {
    box.Remove();
    InsertEprom(c.placement);
    // For the reversed chip this puts 5 V on its ground pin and grounds its supply pin.
    ASSERT_EQ(HwSetDac(kDacVcc, 100), 1);
    ASSERT_EQ(HwGroundPin(kGnd, 1), 1);
    ASSERT_EQ(HwSupplyPin(kDacVcc, kVcc, 1), 1);
    // The driver is called directly here, so the test sets the timeout and clears gLinkError
    // itself.
    SetCommTimeoutMs(1000);
    gLinkError = kLinkOk;
    EXPECT_EQ(gDriver->ResetPinDrivers(), c.reset) << c.name;
    EXPECT_EQ(gLinkError, c.error) << c.name;
    ASSERT_EQ(HwSendIdle(), 1);
  }
  // The report cleared the latch; with the supplies off the next check passes.
  EXPECT_EQ(gDriver->ResetPinDrivers(), 1);
}

TEST_F(SimScenarioTest, PreloadedEpromIsReadWithPinCommandsAlone) {
  SimEprom27C256* chip = InsertEprom();
  // The factor 29 is odd, so the 16 bytes all differ and a wrong address among them gives a wrong
  // value.
  Bytes preload(16);
  for (size_t i = 0; i < preload.size(); ++i)
    preload[i] = static_cast<uint8_t>(0xC3 ^ (i * 29));
  chip->Load(0, preload);
  PowerForRead();
  for (uint32_t address = 0; address < 16; ++address) {
    EXPECT_EQ(ReadByteWithPins(address), preload[address]) << address;
  }
  // Sets address bits 4 to 14, which the loop above never raises.
  const uint32_t high = 0x7FF0;
  chip->Memory()[high] = 0x5A;
  EXPECT_EQ(ReadByteWithPins(high), 0x5A);
}

TEST_F(SimScenarioTest, TwelveVoltsOnA9ShowTheIdentificationCodes) {
  InsertEprom();
  PowerForRead();
  // The converters have different scales: code 140 is 12.0 V here but 12.7 V on kDacVhh1a in the
  // programming test.
  ASSERT_EQ(HwSetDac(kDacVhh2, 140), 1);  // 12.0 V
  ASSERT_EQ(HwSupplyPin(kDacVhh2, kA9, 1), 1);
  EXPECT_EQ(ReadByteWithPins(0), 0x20);
  EXPECT_EQ(ReadByteWithPins(1), 0x8D);
  ASSERT_EQ(HwSupplyPin(kDacVhh2, kA9, 0), 1);
  // With A9 back at a logic level the same address reads the blank array again, so the code came
  // from the 12 V alone.
  EXPECT_EQ(ReadByteWithPins(1), 0xFF);
}

TEST_F(SimScenarioTest, ProgramPulseWithVppClearsBits) {
  SimEprom27C256* chip = InsertEprom();
  PowerForRead();
  // A pulse at the programming supplies: VCC 6.25 V, VPP 12.7 V.
  auto program = [&](uint32_t address, uint8_t value, uint8_t pulseTicks) {
    // /OE goes high first so that the chip's outputs are off before the data pins are driven, and
    // /CE goes high so that the packet below makes a pulse of its own.
    ASSERT_EQ(HwDrivePin(kOe, 1), 1);
    ASSERT_EQ(HwDrivePin(kCe, 1), 1);
    ASSERT_EQ(HwSetDac(kDacVcc, 125), 1);
    ASSERT_EQ(HwSetDac(kDacVhh1a, 140), 1);
    ASSERT_EQ(HwSupplyPin(kDacVhh1a, kVpp, 1), 1);
    DriveAddress(address);
    for (int bit = 0; bit < 8; ++bit)
      ASSERT_EQ(HwDrivePin(kDataPositions[bit], (value >> bit) & 1), 1);
    // Command, position times 4 plus the level (29 * 4 + 0 = 116), then the length. The lengths
    // used here fit ticks + 3 us: 97 gives 100 us and 7 gives 10 us.
    const uint8_t pulse[3] = {0x19, static_cast<uint8_t>(kCe * 4 + 0), pulseTicks};
    SetCommTimeoutMs(1000);
    ASSERT_EQ(gDriver->SendPacket(pulse, 3), 1);
    // VPP comes off before VCC is lowered, the reverse of the order in which they were applied.
    ASSERT_EQ(HwSupplyPin(kDacVhh1a, kVpp, 0), 1);
    ASSERT_EQ(HwSetDac(kDacVcc, 100), 1);
    ASSERT_EQ(HwDrivePin(kCe, 0), 1);
    ASSERT_EQ(HwDrivePin(kOe, 0), 1);
  };
  program(0x0123, 0xA5, 97);  // 100 us
  EXPECT_EQ(chip->Memory()[0x0123], 0xA5);
  EXPECT_EQ(ReadByteWithPins(0x0123), 0xA5);
  // Programming over 0xA5 leaves 0xA5 & 0x0F = 0x05.
  program(0x0123, 0x0F, 97);
  EXPECT_EQ(ReadByteWithPins(0x0123), 0x05);  // bits only go from 1 to 0
  program(0x0124, 0x00, 7);                   // 10 us: too short to program
  EXPECT_EQ(ReadByteWithPins(0x0124), 0xFF);
  // The 10 us pulse is not counted.
  EXPECT_EQ(chip->ProgramPulses(), 2);
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u);
}

TEST_F(SimScenarioTest, ABoxThatNeverGetsReadyFailsAtItsDeadline) {
  // Each reading of the clock moves it on by 1 ms, so the deadline is reached without real
  // waiting.
  clock.SetStepPerReadUs(1000);
  box.InjectFault(SimFault::NeverReady());
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(HwSendIdle(), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  const uint64_t elapsedMs = (clock.NowUs() - start) / 1000;
  EXPECT_GT(elapsedMs, 1000u);
  EXPECT_LT(elapsedMs, 1100u);
  // The idle command itself never reached the box: the wait for ready failed first.
  EXPECT_EQ(box.Stats().commands[0x49], 0u);
}

TEST_F(SimScenarioTest, ABusyBoxIsWaitedFor) {
  box.InjectFault(SimFault::BusyPolls(200));
  EXPECT_EQ(HwSendIdle(), 1);
  EXPECT_EQ(box.Stats().commands[0x49], 1u);
  const uint64_t before = clock.NowUs();
  ASSERT_EQ(HwDelay(50000), 1);  // 50 ms inside the box: the packet's last ready wait
  EXPECT_GE(clock.NowUs() - before, 50000u);
  EXPECT_EQ(HwSendIdle(), 1);
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u);
}

TEST_F(SimScenarioTest, TheBoxIsFoundOnlyAtItsPort) {
  CDrvSim at3bc(box, {0x3BC});
  test::ScopedDriver installedAt3bc(&at3bc);
  // Index 0 is port 0x378, where this driver has nothing wired, so the search has to move on to
  // index 1.
  gPortSettings.portIndex = 0;
  EXPECT_EQ(ConnectByPortTable(), 1);
  EXPECT_EQ(at3bc.SelectedPort(), 0x3BCu);
  EXPECT_EQ(gPortSettings.portIndex, 1);
  EXPECT_EQ(gHwDetectResult, kModelR7PL);
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_EQ(gPortLinkIcon, 2);
  EXPECT_EQ(HwLinkTest(), 1);

  gPortSettings.portIndex = 0;
  // Unlike the table search, this tries only the port selected, and its failure switches demo mode
  // on again.
  EXPECT_EQ(ConnectAtPort(), 0);
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_EQ(HwSendIdle(), 0);  // nothing is wired at 0x378
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

TEST_F(SimScenarioTest, AnUnpluggedOrForeignBoxLeavesTheProgramInDemoMode) {
  clock.SetStepPerReadUs(500);
  box.InjectFault(SimFault::WrongIdentification("Zentrix-R9PLX"));
  // The search returns 1 because a box answered, yet the model is not the expected one and demo
  // mode stays on. The return value alone does not tell whether the box can be used.
  EXPECT_EQ(ConnectByPortTable(), 1);
  EXPECT_EQ(gHwDetectResult, kModelR9PLX);
  EXPECT_EQ(gDemoMode, 1);

  box.InjectFault(SimFault::Unplug());
  EXPECT_EQ(ConnectByPortTable(), 0);
  EXPECT_EQ(gHwDetectResult, kModelNone);
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_EQ(HwLinkTest(), 0);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelNone);
}

// A routine that takes the streamed bytes and refuses the one at index `stopAt` (counted
// from 0) by a 0 answer bit and a low status line.
class StreamSink : public SimRoutine {
 public:
  explicit StreamSink(int stopAt) : stopAt_(stopAt) {}
  bool Start(SimBox&) override { return true; }
  // Gives its answer both as the presented bit and on the status line, so one routine serves both
  // stream calls. It returns true even when refusing, and the test expects it to run on until the
  // idle command.
  bool Data(SimBox& box, uint8_t) override {
    const bool accept = taken_++ != stopAt_;
    box.PresentByte(accept ? 1 : 0);
    box.SetStatusLine(accept);
    return true;
  }

 private:
  int stopAt_;
  int taken_ = 0;
};

TEST_F(SimScenarioTest, StreamsStopWhereTheRoutineRefuses) {
  // The factory makes a new sink for each call, so the byte count starts at 0 in both passes.
  // Index 4 is the first byte of the third two-byte element, which leaves two whole elements
  // accepted.
  box.AddStandIn(0x2100, [] { return std::make_unique<StreamSink>(4); });
  const uint8_t code[1] = {0x00};
  const TStoredRoutine routine{0x2100, 1, code};
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (bool byStatus : {true, false}) {
    ASSERT_EQ(UploadAndCallRoutine(&routine), 1);
    ASSERT_TRUE(box.RoutineRunning());
    int16_t count = 5;
    int stopped = 0;
    SetCommTimeoutMs(1000);
    const int done = byStatus ? gDriver->WriteStream(data, 2, &count, &stopped)
                              : gDriver->WriteStreamEcho(data, 2, &count, &stopped);
    // A refusal is not a link failure: the call still returns 1 and reports the stop through count
    // and stopped.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(count, 2);  // stopped during the third of five elements
    EXPECT_EQ(stopped, 1);
    ASSERT_EQ(HwSendIdle(), 1);
    EXPECT_FALSE(box.RoutineRunning());
  }
  // With an element size of 0 there is nothing to send; the call succeeds and must overwrite both
  // preset values.
  int16_t count = 3;
  int stopped = 1;
  ASSERT_EQ(gDriver->WriteStream(data, 0, &count, &stopped), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stopped, 0);
}

}  // namespace
}  // namespace zx

namespace zx {
namespace {

// A damaged pin list that announces more entries than a list holds sends nothing.
TEST_F(SimScenarioTest, OverlongPinListsAreRefusedWithNothingSent) {
  InsertEprom();
  PowerForRead();
  // Only the count is wrong. The entries all name positions from 0 to 47, so a refusal can come
  // from nothing else.
  uint8_t list[kPinListSize] = {kPinListMaxEntries + 1};
  for (int i = 1; i < kPinListSize; ++i)
    list[i] = static_cast<uint8_t>(4 * (i % 48));
  const uint8_t mask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t bits[8] = {};
  const SimBoxStats before = box.Stats();
  std::vector<int> logicBefore;
  for (int p = 0; p < 48; ++p)
    logicBefore.push_back(box.Socket().Logic(p));
  EXPECT_EQ(drv.SetPinList(1, list), 0);
  EXPECT_EQ(drv.SetPinStates(mask, list), 0);
  EXPECT_EQ(drv.SetPinsToFirstOn(mask, list), 0);
  // The driver takes the bits first and the list second, the reverse of HwReadPinList.
  EXPECT_EQ(drv.ReadPinList(bits, list), 0);
  // Comparing the pulses as well as the commands shows that not even part of a packet went out.
  EXPECT_EQ(box.Stats().pulses, before.pulses);
  EXPECT_EQ(box.Stats().commands, before.commands);
  for (int p = 0; p < 48; ++p)
    EXPECT_EQ(box.Socket().Logic(p), logicBefore[p]) << p;
  // The same list one entry shorter is a valid list.
  list[0] = kPinListMaxEntries;
  EXPECT_EQ(drv.ReadPinList(bits, list), 1);
}

}  // namespace
}  // namespace zx
