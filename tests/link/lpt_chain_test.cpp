// The parallel-port link end to end: CDrvLPT, the driver kit, the plug-in modules loaded from
// the build's plug-in folder, SimParallelPort and the simulated box, in EPP and in byte mode.
//
// The box is as strict as a real one: a byte that reaches it while it is busy is lost, a byte
// the port did not drive is garbled, a strobe that departs from its cycle takes nothing or
// stops the box, and every chain test ends by checking that none of this happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/kernel/hw_commands.h"
#include "engine/link/deadlines.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "sim/sim_box.h"
#include "sim/sim_parallel_port.h"
#include "tests/link/scripted_kit.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scoped_driver_kit.h"
#include "tests/support/sink_routine.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

using test::kSinkAddress;
using test::NotingKit;
using test::SinkRoutine;

constexpr uint16_t kSourceAddress = 0xC100;

// Longer than one plug-in ready wait (the retry limit, 20 ms): an exchange that meets it
// stalls at its phase code and is continued by its follow-up message.
constexpr uint64_t kStallUs = 30000;

// A routine that presents the bytes of `data` one after another, the next one at each data
// byte it receives (the acknowledge of a read block).
class SourceRoutine : public SimRoutine {
 public:
  explicit SourceRoutine(Bytes data) : data_(std::move(data)) {}
  bool Start(SimBox& box) override {
    box.PresentByte(data_.empty() ? 0 : data_[0]);
    return true;
  }
  bool Data(SimBox& box, uint8_t) override {
    ++next_;
    box.PresentByte(next_ < data_.size() ? data_[next_] : 0);
    return true;
  }

 private:
  Bytes data_;
  size_t next_ = 0;
};

// The whole chain with a box at 0x378 that answers only in the mode under test.
class LptChainTest : public test::EngineTest, public ::testing::WithParamInterface<TPortMode> {
 protected:
  LptChainTest() {
    clock.SetStepPerReadUs(10);
    ResetLinkState();
    ResetLptState();
    ports.Attach(&port);
    lpt.Open();
  }
  ~LptChainTest() override {
    lpt.Close();
    ResetLptState();
    ResetLinkState();
  }

  // Nothing reached the box while it was busy, nothing was garbled, and since the connection
  // no EPP cycle timed out.
  void TearDown() override {
    EXPECT_EQ(box.Stats().writesWhileBusy, 0u) << "bytes reached a busy box";
    EXPECT_EQ(port.Stats().garbledWrites, 0u) << "bytes strobed without the port driving them";
    EXPECT_EQ(port.Stats().garbledReads, 0u) << "reads with the port driving the lines";
    EXPECT_EQ(port.Stats().strobeFaults, 0u) << "write strobes that did not hold their lines";
    EXPECT_EQ(port.Stats().framingErrors, 0u) << "writes framed by two strobes at once";
    EXPECT_EQ(port.Stats().eppTimeouts, connected.eppTimeouts) << "EPP cycles timed out";
  }

  void Connect() {
    ASSERT_EQ(lpt.ConnectPort(0x378), kModelR7PL) << kit.LastError();
    const uint32_t expected = GetParam() == kPortEpp ? gKpPluginE.handle : gKpPluginB.handle;
    ASSERT_EQ(gKpCall.handle, expected);
    connected = port.Stats();
    noting.messages.clear();
  }

  // Uploads and starts a routine stand-in at `address`; from then on data bytes go to it.
  void StartRoutine(uint16_t address, std::function<std::unique_ptr<SimRoutine>()> make) {
    box.AddStandIn(address, std::move(make));
    static const uint8_t kCode[1] = {0x00};
    const TStoredRoutine routine{address, 1, kCode};
    ASSERT_EQ(UploadAndCallRoutine(&routine), 1);
    ASSERT_TRUE(box.RoutineRunning());
  }
  // The sink routine: data bytes go to `received`.
  void StartSink(size_t stopAt = 0) {
    StartRoutine(kSinkAddress,
                 [this, stopAt] { return std::make_unique<SinkRoutine>(&received, stopAt); });
  }

  SimBox box;
  SimParallelPort port{&box, SimParallelPortConfig::OnlyIn(GetParam())};
  SimPortBackend ports;
  SilentTone tone;
  DriverKit kit{ports, &tone};
  NotingKit noting{kit};
  ScopedDriverKit kitGuard{&noting};
  CDrvLPT lpt;
  test::ScopedDriver driverGuard{&lpt};
  Bytes received;
  SimParallelPortStats connected;
};

std::string ModeName(const ::testing::TestParamInfo<TPortMode>& info) {
  return info.param == kPortEpp ? "Epp" : "Byte";
}

INSTANTIATE_TEST_SUITE_P(Modes, LptChainTest, ::testing::Values(kPortEpp, kPortByte), ModeName);

// The search reads the identification without touching the socket: no byte of it reaches the
// box as a pin operation.
TEST_P(LptChainTest, ConnectFindsTheBoxInItsModeAndIdentifiesTheParallelPortModel) {
  std::vector<SimSocket::LogicChange> pins;
  box.Socket().RecordLogicChanges(&pins);
  Connect();
  box.Socket().RecordLogicChanges(nullptr);
  EXPECT_EQ(pins, std::vector<SimSocket::LogicChange>{});
  EXPECT_STREQ(gEppPluginVersion, "ZXKPE1 Driver V1.63");
  EXPECT_STREQ(gBytePluginVersion, "ZXKPB1 Driver V1.63");
  EXPECT_EQ(lpt.IdentifyModel(), kModelR7PL);
  if (GetParam() == kPortEpp) {
    EXPECT_GT(port.Stats().eppCycles, 0u);
  } else {
    EXPECT_GT(port.Stats().byteStrobes, 0u);
  }
}

// Opening the link again (a new search) gives the port back first: the port takes one
// registration at a time, and the link opened again connects as the first did.
TEST_P(LptChainTest, OpeningTheOpenLinkAgainGivesThePortBackFirst) {
  Connect();
  lpt.Open();
  EXPECT_EQ(gPortOpen, 1);
  Connect();
  EXPECT_EQ(HwLinkTest(), 1);
  EXPECT_EQ(gLinkError, kLinkOk);
}

TEST_P(LptChainTest, LinkTestPasses) {
  Connect();
  EXPECT_EQ(HwLinkTest(), 1);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7PL);
  EXPECT_EQ(gLinkError, kLinkOk);
}

TEST_P(LptChainTest, ABlockThatStallsHalfwayArrivesWhole) {
  Connect();
  StartSink();
  Bytes block(1000);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 7 + 3);
  // After the 500th byte the box stays busy for longer than one plug-in wait lasts: counted
  // in polls of its ready line, then in time.
  for (const SimFault& stall : {SimFault::BusyPolls(3000), SimFault::BusyFor(kStallUs)}) {
    SCOPED_TRACE(stall.kind);
    received.clear();
    noting.messages.clear();
    SimFault fault = stall;
    fault.atStep = box.Steps() + 500;
    box.InjectFault(fault);
    SetCommTimeoutMs(2000);
    EXPECT_EQ(lpt.WriteBlock(block.data(), static_cast<uint16_t>(block.size())), 1);
    EXPECT_EQ(gLinkError, kLinkOk);
    EXPECT_EQ(received, block);
    EXPECT_TRUE(noting.Sent(KPM_WRITE_BLOCK_RESUME));
  }
}

TEST_P(LptChainTest, StreamsStopWhereTheBoxRefusesDuringTheThirdOfFiveElements) {
  Connect();
  StartSink(5);  // the first byte of the third two-byte element
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // WriteStream stops on the box's status line, WriteStreamEcho on its answer bit.
  for (bool byStatus : {true, false}) {
    SCOPED_TRACE(byStatus ? "WriteStream" : "WriteStreamEcho");
    received.clear();
    int16_t count = 5;
    int stopped = 0;
    SetCommTimeoutMs(1000);
    const int done = byStatus ? lpt.WriteStream(data.data(), 2, &count, &stopped)
                              : lpt.WriteStreamEcho(data.data(), 2, &count, &stopped);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(received, Bytes(data.begin(), data.begin() + 5));
  }
}

// A stream of no elements sends nothing and goes through; a negative count is refused before
// anything is sent. Both stream kinds alike.
TEST_P(LptChainTest, AStreamOfNoElementsGoesThroughAndANegativeCountIsRefused) {
  Connect();
  StartSink();
  const Bytes data = {1, 2, 3, 4};
  struct Case {
    int16_t count;
    int result;
  };
  for (bool byStatus : {true, false}) {
    for (const Case& c : {Case{0, 1}, Case{-1, 0}}) {
      SCOPED_TRACE(testing::Message()
                   << (byStatus ? "WriteStream" : "WriteStreamEcho") << ", count " << c.count);
      received.clear();
      int16_t count = c.count;
      int stopped = 7;
      SetCommTimeoutMs(1000);
      const int done = byStatus ? lpt.WriteStream(data.data(), 2, &count, &stopped)
                                : lpt.WriteStreamEcho(data.data(), 2, &count, &stopped);
      EXPECT_EQ(done, c.result);
      EXPECT_TRUE(received.empty());
      if (c.result == 1) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(stopped, 0);
      }
    }
  }
}

TEST_P(LptChainTest, ReadPinListGivesTheSocketLevels) {
  Connect();
  ASSERT_EQ(HwSetDac(kDacVcc, 100), 1);
  ASSERT_EQ(HwSupplyPin(kDacVcc, 7, 1), 1);
  ASSERT_EQ(HwSupplyPin(kDacVcc, 9, 1), 1);
  ASSERT_EQ(HwGroundPin(6, 1), 1);
  // Positions 7, (skipped), 6, 5, 9: powered, -, grounded, undriven, powered.
  const uint8_t list[kPinListSize] = {5, 7 * 4, 0xFC, 6 * 4, 5 * 4, 9 * 4};
  uint8_t bits[1] = {0xFF};
  SetCommTimeoutMs(1000);
  ASSERT_EQ(lpt.ReadPinList(bits, list), 1);
  EXPECT_EQ(bits[0], 0x11);
  EXPECT_EQ(HwReadPin(7), 1);
  EXPECT_EQ(HwReadPin(6), 0);
}

TEST_P(LptChainTest, OverCurrentFailsThePinDriverResetWithError2) {
  Connect();
  box.InjectFault(SimFault::OverCurrent(box.Steps()));
  SetCommTimeoutMs(1000);
  gLinkError = kLinkOk;
  EXPECT_EQ(lpt.ResetPinDrivers(), 0);
  EXPECT_EQ(gLinkError, kLinkOverCurrent);
  // The reset dropped the latch: the next one passes.
  SetCommTimeoutMs(1000);
  EXPECT_EQ(lpt.ResetPinDrivers(), 1);
}

TEST_P(LptChainTest, ANeverReadyBoxTimesOutAtTheCallersDeadline) {
  Connect();
  box.InjectFault(SimFault::NeverReady(box.Steps()));
  SetCommTimeoutMs(1000);
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(lpt.WriteCommand(PC_IDLE), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  const uint64_t elapsedMs = (clock.NowUs() - start) / 1000;
  EXPECT_GE(elapsedMs, 1000u);
  EXPECT_LE(elapsedMs, 1100u);  // at most the plug-in's wait after the deadline
}

TEST_P(LptChainTest, ReplyAndShiftOperationsRoundTrip) {
  Connect();
  SetCommTimeoutMs(1000);
  char text[256] = {};
  ASSERT_EQ(HwReadVersionText(text), 1);
  EXPECT_EQ(std::string(text), box.IdentificationText());
  uint8_t reply[3] = {};
  const uint8_t echo[2] = {PC_ECHO, 0x5A};
  ASSERT_EQ(lpt.SendPacket(echo, 2), 1);
  ASSERT_EQ(lpt.ReadReply(reply, 1), 1);
  EXPECT_EQ(reply[0], 0x5A);
  ASSERT_EQ(lpt.SendPacket(echo, 2), 1);
  ASSERT_EQ(lpt.CommandZeroRead(reply), 1);
  EXPECT_EQ(reply[0], 0x5A);
  EXPECT_EQ(HwWriteLifeCounter(1234), 1);
  int32_t count = 0;
  EXPECT_EQ(HwReadLifeCounter(&count), 1);
  EXPECT_EQ(count, 1234);
}

// Each exchange that meets the box busy for longer than one plug-in wait, in the middle of its
// bytes, stalls at its phase code; the link continues it with the follow-up message and the
// exchange completes whole.
TEST_P(LptChainTest, EveryFollowUpCompletesAnExchangeThatStalledMidway) {
  Connect();
  ASSERT_EQ(HwSetDac(kDacVcc, 100), 1);
  ASSERT_EQ(HwSupplyPin(kDacVcc, 7, 1), 1);
  ASSERT_EQ(HwSupplyPin(kDacVcc, 9, 1), 1);
  Bytes image(kPinDriverImageSize);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 5 + 1);
  for (size_t i = 0; i < 32; ++i)
    box.Eeprom()[i] = static_cast<uint8_t>(0x40 + i);
  const Bytes stream = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Bytes source = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  // Five two-byte elements, none refused.
  const auto streamGoesWhole = [&](int (CDrvLPT::*send)(const uint8_t*, uint16_t, int16_t*, int*)) {
    int16_t count = 5;
    int stopped = 1;
    ASSERT_EQ((lpt.*send)(stream.data(), 2, &count, &stopped), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(received, stream);
  };

  struct Case {
    const char* name;
    uint32_t followUp;
    uint64_t stallAfter;            // bytes of the exchange that reach the box before it stalls
    std::function<void()> prepare;  // runs before the stall is armed
    std::function<void()> run;      // the exchange and its checks
  };
  const Case cases[] = {
      {"CommandZeroRead", KPM_READ, 1,
       [&] {
         const uint8_t echo[2] = {PC_ECHO, 0x5A};
         ASSERT_EQ(lpt.SendPacket(echo, 2), 1);
       },
       [&] {
         uint8_t byte = 0;
         ASSERT_EQ(lpt.CommandZeroRead(&byte), 1);
         EXPECT_EQ(byte, 0x5A);
       }},
      {"WriteDataGetBit", KPM_ANSWER, 1, nullptr, [&] { EXPECT_EQ(HwReadPin(7), 1); }},
      {"WriteCommandStatusBit", KPM_STATUS, 1, nullptr,
       [&] {
         int bit = 0;
         ASSERT_EQ(lpt.WriteCommandStatusBit(0x00, &bit), 1);
         EXPECT_EQ(bit, 1);
       }},
      {"ReadPinList", KPM_PIN_ANSWERS_RESUME, 2, nullptr,
       [&] {
         const uint8_t list[kPinListSize] = {4, 7 * 4, 6 * 4, 9 * 4, 5 * 4};
         uint8_t bits[1] = {0xFF};
         ASSERT_EQ(lpt.ReadPinList(bits, list), 1);
         EXPECT_EQ(bits[0], 0x05);
       }},
      {"SendPacket", KPM_PACKET_RESUME, 3 + 1000, nullptr,
       [&] {
         ASSERT_EQ(HwLoadImage(image.data()), 1);
         EXPECT_EQ(box.DriverImage(), image);
       }},
      {"ReadReply", KPM_READ_REPLY_RESUME, 4 + 10, nullptr,
       [&] {
         const uint8_t read[4] = {PC_EEPROM_READ, SimBox::kEepromDevice, 0x00, 0x0F};
         ASSERT_EQ(lpt.SendPacket(read, 4), 1);
         Bytes reply(32);
         ASSERT_EQ(lpt.ReadReply(reply.data(), 32), 1);
         EXPECT_EQ(reply, Bytes(box.Eeprom().begin(), box.Eeprom().begin() + 32));
       }},
      {"ReadBlock", KPM_READ_BLOCK_RESUME, 4 + 6, nullptr,
       [&] { EXPECT_EQ(lpt.IdentifyModel(), kModelR7PL); }},
      {"WriteStream", KPM_STATUS_STREAM_RESUME, 3, [&] { StartSink(); },
       [&] { streamGoesWhole(&CDrvLPT::WriteStream); }},
      {"WriteStreamEcho", KPM_ECHO_STREAM_RESUME, 3, [&] { StartSink(); },
       [&] { streamGoesWhole(&CDrvLPT::WriteStreamEcho); }},
      {"ReadBlockAck", KPM_READ_BLOCK_ACK_RESUME, 3,
       [&] {
         StartRoutine(kSourceAddress, [&] { return std::make_unique<SourceRoutine>(source); });
       },
       [&] {
         Bytes read(source.size());
         ASSERT_EQ(lpt.ReadBlockAck(read.data(), static_cast<uint16_t>(read.size())), 1);
         EXPECT_EQ(read, source);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    SetCommTimeoutMs(2000);
    if (c.prepare) c.prepare();
    noting.messages.clear();
    box.InjectFault(SimFault::BusyFor(kStallUs, box.Steps() + c.stallAfter));
    SetCommTimeoutMs(2000);
    c.run();
    EXPECT_EQ(gLinkError, kLinkOk);
    EXPECT_TRUE(noting.Sent(c.followUp)) << "the exchange did not stall where it should";
  }
}

// While the box runs a timed command its ready line (status bit 7) is low and its controller
// keeps running (bit 5 stays high); the link waits the command out before the next byte.
TEST_P(LptChainTest, TheLinkWaitsOutTheBoxsTimedCommands) {
  Connect();
  // 1 ms, shorter than one plug-in wait, and 50 ms, longer.
  for (uint16_t hundreds : {10, 500}) {
    SCOPED_TRACE(hundreds);
    const uint64_t start = clock.NowUs();
    const uint8_t delay[3] = {PC_DELAY_100US, static_cast<uint8_t>(hundreds & 0xFF),
                              static_cast<uint8_t>(hundreds >> 8)};
    const uint8_t echo[2] = {PC_ECHO, 0xA5};
    uint8_t reply = 0;
    SetCommTimeoutMs(1000);
    ASSERT_EQ(lpt.SendPacket(delay, 3), 1);
    ASSERT_EQ(lpt.SendPacket(echo, 2), 1);
    ASSERT_EQ(lpt.ReadReply(&reply, 1), 1);
    EXPECT_EQ(reply, 0xA5);
    EXPECT_GE(clock.NowUs() - start, hundreds * 100u);
  }
  EXPECT_EQ(box.Stats().commands[PC_DELAY_100US], 2u);
}

// A box left in the middle of a packet (38 AA 55 without its 2778 image bytes) would take the
// next bytes as the rest of it; the connection's reset pulse clears its parser.
TEST_P(LptChainTest, TheNextConnectionResetsABoxLeftInTheMiddleOfAPacket) {
  Connect();
  const uint8_t header[3] = {PC_LOAD_IMAGE, 0xAA, 0x55};
  SetCommTimeoutMs(1000);
  ASSERT_EQ(lpt.SendPacket(header, 3), 1);
  const uint32_t resets = box.Stats().resets;
  Connect();
  EXPECT_GT(box.Stats().resets, resets);
  EXPECT_EQ(HwLinkTest(), 1);
  EXPECT_EQ(box.Stats().commands[PC_LOAD_IMAGE], 0u);
}

// ---- Detection, the port scan and the port's registers ----------------------------------------

class LptDetectTest : public test::EngineTest {
 protected:
  LptDetectTest() {
    clock.SetStepPerReadUs(10);
    ResetLinkState();
    ResetLptState();
  }
  ~LptDetectTest() override {
    lpt.Close();
    ResetLptState();
    ResetLinkState();
  }

  // A port attached to the kit's back-end, alive as long as the fixture.
  SimParallelPort& AddPort(SimBox* attached, SimParallelPortConfig config) {
    owned.push_back(std::make_unique<SimParallelPort>(attached, config));
    ports.Attach(owned.back().get());
    return *owned.back();
  }
  // Closes the link and takes every port away.
  void Unplug() {
    lpt.Close();
    ports.DetachAll();
    owned.clear();
  }

  SimBox box;
  std::vector<std::unique_ptr<SimParallelPort>> owned;
  SimPortBackend ports;
  SilentTone tone;
  DriverKit kit{ports, &tone};
  ScopedDriverKit kitGuard{&kit};
  CDrvLPT lpt;
  test::ScopedDriver driverGuard{&lpt};
};

TEST_F(LptDetectTest, DetectionFindsEachModeOnABoxThatAnswersOnlyInIt) {
  struct Case {
    TPortMode mode;
    TProgModel model;  // a "Zentrix-R7PL" answering in standard mode reads as "Zentrix-R7"
  };
  for (const Case& c :
       {Case{kPortEpp, kModelR7PL}, Case{kPortByte, kModelR7PL}, Case{kPortStandard, kModelR7}}) {
    SCOPED_TRACE(c.mode);
    AddPort(&box, SimParallelPortConfig::OnlyIn(c.mode));
    lpt.Open();
    ASSERT_EQ(lpt.SelectPort(0x378), 1);
    int mode = -1;
    EXPECT_EQ(lpt.DetectPortMode(&mode), 1);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(lpt.ConnectPort(0x378), c.model);
    // Only models 4 to 6 rebind; otherwise the byte-mode plug-in stays bound.
    EXPECT_EQ(gKpCall.handle, c.mode == kPortEpp ? gKpPluginE.handle : gKpPluginB.handle);
    Unplug();
  }
}

TEST_F(LptDetectTest, ABoxThatAnswersInNoModeIsNotDetected) {
  AddPort(&box, SimParallelPortConfig{0x378, 0});
  lpt.Open();
  ASSERT_EQ(lpt.SelectPort(0x378), 1);
  int mode = 7;
  EXPECT_EQ(lpt.DetectPortMode(&mode), 0);
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(lpt.ConnectPort(0x378), kModelNone);
}

TEST_F(LptDetectTest, AScanOfThreePortsWithoutABoxRunsOnTheVirtualClock) {
  for (uint32_t base : kStandardPorts)
    AddPort(nullptr, SimParallelPortConfig{base});
  lpt.Open();
  ASSERT_EQ(gPortOpen, 1u);
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(ConnectByPortTable(), 0);
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_EQ(gHwDetectResult, kModelNone);
  // Three ports, each with the three reset sequences (3.2 s) and the waits of its cycles.
  EXPECT_GE(clock.NowUs() - start, 3u * 3200000u);
}

TEST_F(LptDetectTest, ThePortsRegistersAreGivenBackAsTheProgramFoundThem) {
  SimParallelPort& port = AddPort(&box, SimParallelPortConfig{0x378});
  port.SetControl(0x0C);
  port.SetEcr(0x15);
  lpt.Open();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(lpt.ConnectPort(0x378), kModelR7PL);
    EXPECT_NE(port.Ecr(), 0x15);
  }
  EXPECT_EQ(gSavedPortRegs.control, 0x0C);
  EXPECT_EQ(gSavedPortRegs.extControl, 0x15);
  lpt.Close();
  EXPECT_EQ(port.Control(), 0x0C);
  EXPECT_EQ(port.Ecr(), 0x15);
}

TEST_F(LptDetectTest, EachPortBaseOpensThePluginsOfItsNumber) {
  struct Case {
    uint32_t base;
    const char* epp;
    const char* byte;
  };
  for (const Case& c : {Case{0x378, "ZXKPE1 Driver V1.63", "ZXKPB1 Driver V1.63"},
                        Case{0x3BC, "ZXKPE2 Driver V1.63", "ZXKPB2 Driver V1.63"},
                        Case{0x278, "ZXKPE3 Driver V1.63", "ZXKPB3 Driver V1.63"},
                        Case{0x2BC, "ZXKPE2 Driver V1.63", "ZXKPB2 Driver V1.63"}}) {
    SCOPED_TRACE(c.base);
    AddPort(&box, SimParallelPortConfig{c.base});
    lpt.Open();
    EXPECT_EQ(lpt.SelectPort(c.base), 1) << kit.LastError();
    EXPECT_STREQ(gEppPluginVersion, c.epp);
    EXPECT_STREQ(gBytePluginVersion, c.byte);
    Unplug();
  }
}

TEST_F(LptDetectTest, OpenTakesTheFirstPortThatRegisters) {
  AddPort(&box, SimParallelPortConfig{0x278});
  lpt.Open();
  EXPECT_EQ(gPortOpen, 1u);
  EXPECT_EQ(gKpOpenData.portBase, 0x278u);
  EXPECT_EQ(gKpOpenData.retryLimit, kLptRetryLimit);
  EXPECT_STREQ(gEppPluginVersion, "ZXKPE3 Driver V1.63");
  EXPECT_EQ(kit.OpenPlugins(), 2u);
  lpt.Close();
  EXPECT_EQ(kit.OpenPlugins(), 0u);
  EXPECT_EQ(kit.OpenHandles(), 0u);
}

// With no port registered (the kit open, every port refused) no plug-in is opened, whatever
// port was tried last.
TEST_F(LptDetectTest, NoPluginOpensWithoutARegisteredPort) {
  lpt.Open();
  ASSERT_EQ(gPortOpen, 1u) << "the kit is open";
  ASSERT_EQ(kit.OpenPlugins(), 0u);
  for (const uint32_t base : {0x378u, 0x278u}) {
    EXPECT_EQ(lpt.OpenPlugins(base, kLptRetryLimit), 0u) << base;
    EXPECT_EQ(kit.OpenPlugins(), 0u) << base;
  }
}

// A plug-in the kit cannot open (here: another handle holds it) leaves the port unconnected,
// even where the box would answer in the mode of the other plug-in: no byte reaches it.
TEST_F(LptDetectTest, APortWithoutBothPluginsIsNotConnected) {
  for (const char* held : {"ZXKPE1", "ZXKPB1"}) {
    SCOPED_TRACE(held);
    AddPort(&box, SimParallelPortConfig{0x378});
    const TKitHandle other = kit.Open();
    TKpOpenData openData{0x378, 200};
    TKpPluginOpen open{0, held, 0, &openData};
    ASSERT_EQ(kit.PluginOpen(other, &open), 1) << kit.LastError();
    lpt.Open();
    EXPECT_EQ(lpt.ConnectPort(0x378), kModelNone);
    EXPECT_EQ(kit.LastError(), std::string(held) + " is already open");
    EXPECT_EQ(box.Steps(), 0u);
    kit.Close(other);
    Unplug();
  }
}

// Once the plug-ins' accesses go straight to a simulated port, they still reach only the port
// that is attached, and only while the handle holds its registration.
TEST_F(LptDetectTest, AccessesReachOnlyTheAttachedPortWhileItIsRegistered) {
  SimParallelPort& first = AddPort(&box, SimParallelPortConfig{0x378});
  lpt.Open();
  ASSERT_EQ(lpt.ConnectPort(0x378), kModelR7PL);
  SetCommTimeoutMs(1000);
  ASSERT_EQ(lpt.WriteData(0x07), 1);
  // Another port (with another box) takes the base's place: the link's next byte reaches it
  // alone.
  SimBox other;
  SimParallelPort second(&other, SimParallelPortConfig{0x378});
  second.SetEcr(first.Ecr());
  second.SetControl(first.Control());
  ports.Attach(&second);
  const uint64_t firstSteps = box.Steps();
  ASSERT_EQ(lpt.WriteData(0x07), 1);
  EXPECT_EQ(box.Steps(), firstSteps);
  EXPECT_EQ(other.Steps(), 1u);
  ports.Attach(&first);
  lpt.Close();

  // A plug-in left open after its handle gave the registration back reaches no port.
  const TKitHandle handle = kit.Open();
  TPortRecord record{};
  lpt.FillPortRecord(&record, 0x378);
  ASSERT_EQ(kit.Register(handle, &record), 1);
  TKpOpenData openData{0x378, 200};
  TKpPluginOpen open{0, "ZXKPE1", 0, &openData};
  ASSERT_EQ(kit.PluginOpen(handle, &open), 1) << kit.LastError();
  TKpParams params{};
  params.data1 = 0x07;
  WD_KERNEL_PLUGIN_CALL call{open.handle, KPM_RESET_PORT, &params, 0};
  ASSERT_EQ(kit.PluginCall(handle, &call), 1);
  call.message = KPM_DATA;
  ASSERT_EQ(kit.PluginCall(handle, &call), 1);
  ASSERT_EQ(call.result, KPR_DONE);
  const uint64_t steps = box.Steps();
  const SimParallelPortStats stats = first.Stats();
  ASSERT_EQ(kit.Unregister(handle, &record), 1);
  ASSERT_EQ(kit.PluginCall(handle, &call), 1);
  EXPECT_EQ(call.result, KPR_NOT_READY);
  EXPECT_EQ(box.Steps(), steps);
  EXPECT_EQ(first.Stats().eppCycles, stats.eppCycles);
  kit.Close(handle);
}

}  // namespace
}  // namespace zx
