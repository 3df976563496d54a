// The parallel-port link end to end: CDrvLPT, the driver kit, the plug-in modules loaded from
// the build's plug-in folder, SimParallelPort and the simulated box, in EPP and in byte mode.
#include <gtest/gtest.h>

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
#include "tests/support/recording_driver.h"
#include "tests/support/sink_routine.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

using test::kSinkAddress;
using test::SinkRoutine;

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

  void Connect() {
    ASSERT_EQ(lpt.ConnectPort(0x378), kModelR7PL) << kit.LastError();
    const uint32_t expected = GetParam() == kPortEpp ? gKpPluginE.handle : gKpPluginB.handle;
    ASSERT_EQ(gKpCall.handle, expected);
  }

  // Uploads and starts the sink routine; from then on data bytes go to `received`.
  void StartSink(size_t stopAt = 0) {
    box.AddStandIn(kSinkAddress,
                   [this, stopAt] { return std::make_unique<SinkRoutine>(&received, stopAt); });
    static const uint8_t kCode[1] = {0x00};
    const TStoredRoutine routine{kSinkAddress, 1, kCode};
    ASSERT_EQ(UploadAndCallRoutine(&routine), 1);
    ASSERT_TRUE(box.RoutineRunning());
  }

  SimBox box;
  SimParallelPort port{&box, SimParallelPortConfig::OnlyIn(GetParam())};
  SimPortBackend ports;
  SilentTone tone;
  DriverKit kit{ports, &tone};
  ScopedDriverKit kitGuard{&kit};
  CDrvLPT lpt;
  test::ScopedDriver driverGuard{&lpt};
  Bytes received;
};

std::string ModeName(const ::testing::TestParamInfo<TPortMode>& info) {
  return info.param == kPortEpp ? "Epp" : "Byte";
}

INSTANTIATE_TEST_SUITE_P(Modes, LptChainTest, ::testing::Values(kPortEpp, kPortByte), ModeName);

TEST_P(LptChainTest, ConnectFindsTheBoxInItsModeAndIdentifiesTheParallelPortModel) {
  Connect();
  EXPECT_STREQ(gEppPluginVersion, "ZXKPE1 Driver V1.63");
  EXPECT_STREQ(gBytePluginVersion, "ZXKPB1 Driver V1.63");
  EXPECT_EQ(lpt.IdentifyModel(), kModelR7PL);
  if (GetParam() == kPortEpp) {
    EXPECT_GT(port.Stats().eppCycles, 0u);
  } else {
    EXPECT_GT(port.Stats().byteStrobes, 0u);
  }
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
  // After the 500th byte the box stays busy for longer than one plug-in wait lasts.
  box.InjectFault(SimFault::BusyPolls(3000, box.Steps() + 500));
  SetCommTimeoutMs(2000);
  EXPECT_EQ(lpt.WriteBlock(block.data(), static_cast<uint16_t>(block.size())), 1);
  EXPECT_EQ(gLinkError, kLinkOk);
  EXPECT_EQ(received, block);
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
  EXPECT_EQ(HwReadLifeCounter(), 1234);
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

}  // namespace
}  // namespace zx
