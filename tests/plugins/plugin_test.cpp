// The plug-in modules at register level: each message's port cycles, the ready wait, the
// phase codes and their resumptions, for the EPP family and the byte-mode family.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/driver_kit.h"
#include "kit/plugin_loader.h"
#include "kit/sim_backend.h"
#include "tests/support/recording_port.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;

// One plug-in module opened through the kit on a recording port at 0x378.
class PluginTest : public test::EngineTest {
 protected:
  PluginTest() {
    clock.SetStepPerReadUs(1);
    ports.Attach(&port);
    handle = kit.Open();
    TPortRecord record{};
    record.itemCount = 2;
    record.items[0] = TPortItem{kItemIoRange, 1, 0x378, 8};
    record.items[1] = TPortItem{kItemIoRange, 1, 0x778, 3};
    kit.Register(handle, &record);
  }
  ~PluginTest() override { kit.Close(handle); }

  // Opens a plug-in with a retry limit (microseconds of waiting).
  void Load(const char* name, uint32_t retryLimit = 20000) {
    openData = TKpOpenData{0x378, retryLimit};
    open = TKpPluginOpen{0, name, 0, &openData};
    ASSERT_EQ(kit.PluginOpen(handle, &open), 1) << kit.LastError();
  }

  uint32_t Call(uint32_t message) {
    WD_KERNEL_PLUGIN_CALL call{open.handle, message, &params, 0xDEAD};
    EXPECT_EQ(kit.PluginCall(handle, &call), 1);
    return call.result;
  }

  // The port reports busy from the status read after data byte `after` was sent (counted from
  // 1), for `reads` status reads.
  void BusyAfterByte(size_t after, uint32_t reads) {
    port.status = [this, after, left = reads]() mutable -> uint8_t {
      if (port.sent.size() >= after && left > 0) {
        --left;
        return 0x08;
      }
      return 0xA8;
    };
  }

  test::RecordingPort port{0x378};
  SimPortBackend ports;
  SilentTone tone;
  DriverKit kit{ports, &tone};
  TKitHandle handle = kKitInvalidHandle;
  TKpOpenData openData{};
  TKpPluginOpen open{};
  TKpParams params{};
};

// A test for each family: the same results, counts and bytes on the programmer's channels.
class FamilyTest : public PluginTest, public ::testing::WithParamInterface<const char*> {};

std::string FamilyName(const ::testing::TestParamInfo<const char*>& param) {
  return param.param;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyTest, ::testing::Values("ZXKPE1", "ZXKPB1"), FamilyName);

TEST_F(PluginTest, EachModuleReportsItsVersion) {
  for (const char* name : {"ZXKPE1", "ZXKPE2", "ZXKPE3", "ZXKPB1", "ZXKPB2", "ZXKPB3"}) {
    SCOPED_TRACE(name);
    Load(name);
    char record[104];
    std::memset(record, 0x55, sizeof record);
    params.text = record;
    params.textSize = sizeof record;
    EXPECT_EQ(Call(KPM_VERSION), KPR_DONE);
    EXPECT_EQ(Bytes(record, record + 4), (Bytes{163, 0, 0, 0}));
    EXPECT_EQ(std::string(record + 4),
              std::string(name) + " Driver V1.63 for KESTRELON RIZIRIRED CORP.");
    // A small buffer gets what fits, with its NUL.
    std::memset(record, 0x55, sizeof record);
    params.textSize = 10;
    EXPECT_EQ(Call(KPM_VERSION), KPR_DONE);
    EXPECT_EQ(std::string(record + 4), std::string(name).substr(0, 5));
    EXPECT_EQ(record[10], 0x55);
    EXPECT_TRUE(port.accesses.empty());  // no wait, no port cycle
    kit.PluginClose(handle, &open);
  }
}

TEST_F(PluginTest, InitAcceptsOnlyTheKitVersionItWasBuiltFor) {
  for (const char* name : {"ZXKPE2", "ZXKPB3"}) {
    SCOPED_TRACE(name);
    void* library = dlopen((PluginFolder() + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<KP_FUNC_INIT>(dlsym(library, "KP_Init"));
    ASSERT_NE(init, nullptr);
    for (uint32_t version : {504u, 506u, 0u}) {
      KP_INIT record{version, {}, nullptr};
      EXPECT_EQ(init(&record), 0);
      EXPECT_EQ(record.open, nullptr);
    }
    KP_INIT record{kKitVersion, {}, nullptr};
    EXPECT_EQ(init(&record), 1);
    EXPECT_STREQ(record.name, name);
    EXPECT_NE(record.open, nullptr);
    dlclose(library);
  }
}

TEST_F(PluginTest, PortCyclesOfSingleMessages) {
  struct Case {
    const char* plugin;
    uint32_t message;
    const char* trace;
  };
  const Case cases[] = {
      {"ZXKPE1", KPM_COMMAND, "R1=a8 W2=c4 W3=51"},
      {"ZXKPB1", KPM_COMMAND, "R1=a8 W2=c4 W0=51 W2=cd W2=c4"},
      {"ZXKPE1", KPM_READ, "R1=a8 W2=e4 R4=5a"},
      {"ZXKPB1", KPM_READ, "R1=a8 W2=e4 W2=e6 R0=5a W2=e4"},
      {"ZXKPE1", KPM_DATA_READ, "R1=a8 W2=c4 W4=37 R1=a8 W2=e4 R4=5a"},
      {"ZXKPB1", KPM_ANSWER, "R1=a8 R1=a8 W2=e4 W2=e6 R0=5a W2=e4"},
      {"ZXKPE1", KPM_RESET_PORT, "W402=95 W2=e4"},
      {"ZXKPB1", KPM_RESET_PORT, "W402=35 W2=e4"},
      {"ZXKPE1", KPM_DATA_STATUS, "R1=a8 W2=c4 W4=37 R1=a8 R1=a8"},
      // A data byte: the port turned forward before the byte is written.
      {"ZXKPE1", KPM_DATA, "R1=a8 W2=c4 W4=37"},
      {"ZXKPB1", KPM_DATA, "R1=a8 W2=c4 W0=37 W2=c7 W2=c4"},
      // A stream byte (one element of one byte): the forward write goes with every byte, as
      // the answer read before it turned the port around.
      {"ZXKPE1", KPM_ECHO_STREAM, "R1=a8 W2=c4 W4=37 R1=a8 W2=e4 R1=a8 R4=5a"},
      {"ZXKPB1", KPM_ECHO_STREAM,
       "R1=a8 W2=c4 W0=37 W2=c7 W2=c4 R1=a8 R1=a8 W2=e4 W2=e6 R0=5a W2=e4"},
      {"ZXKPE1", KPM_STATUS_STREAM, "R1=a8 W2=c4 W4=37 R1=a8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + " " + std::to_string(c.message));
    Load(c.plugin);
    port.accesses.clear();
    port.dataDefault = 0x5A;
    params.command = 0x51;
    params.data1 = 0x37;
    uint8_t element[1] = {0x37};
    params.buffer = element;
    params.elementSize = 1;
    params.count = 1;
    EXPECT_EQ(Call(c.message), KPR_DONE);
    EXPECT_EQ(port.Trace(), c.trace);
    kit.PluginClose(handle, &open);
  }
}

TEST_F(PluginTest, ReadyMeansBits7And5AndForEppAClearTimeoutFlag) {
  port.status = [] { return uint8_t{0xA1}; };
  Load("ZXKPB1");
  EXPECT_EQ(Call(KPM_WAIT_READY), KPR_DONE);
  kit.PluginClose(handle, &open);
  Load("ZXKPE1", 100);
  port.accesses.clear();
  EXPECT_EQ(Call(KPM_WAIT_READY), KPR_NOT_READY);
  // The wait that gave up cleared the port's EPP time-out flag.
  ASSERT_FALSE(port.accesses.empty());
  EXPECT_EQ(port.accesses.back(), (test::RecordingPort::Access{'W', 1, 0x01}));
}

TEST_P(FamilyTest, AWaitLastsTheRetryLimitOnTheClock) {
  port.status = [] { return uint8_t{0x00}; };
  Load(GetParam(), 20000);
  params.portBase = 500;  // message 43 takes the new limit from here
  EXPECT_EQ(Call(KPM_SET_RETRY_LIMIT), KPR_DONE);
  uint64_t start = clock.NowUs();
  EXPECT_EQ(Call(KPM_WAIT_READY), KPR_NOT_READY);
  EXPECT_GE(clock.NowUs() - start, 500u);
  EXPECT_LT(clock.NowUs() - start, 1100u);
  // On a clock that stands still the wait lets time pass through the kit and still ends.
  clock.SetStepPerReadUs(0);
  start = clock.NowUs();
  EXPECT_EQ(Call(KPM_WAIT_READY), KPR_NOT_READY);
  EXPECT_GE(clock.NowUs() - start, 500u);
}

TEST_P(FamilyTest, AMessageNotServedIsUnknownOnlyWhenTheProgrammerIsReady) {
  Load(GetParam());
  EXPECT_EQ(Call(99), KPR_UNKNOWN);
  EXPECT_EQ(Call(28), KPR_UNKNOWN);
  port.status = [] { return uint8_t{0x00}; };
  params.portBase = 50;
  Call(KPM_SET_RETRY_LIMIT);
  EXPECT_EQ(Call(99), KPR_NOT_READY);
}

// A status read the kit refuses (a port the handle does not hold, a back-end that failed)
// reads as not ready: nothing is sent to a port that is not there.
TEST_P(FamilyTest, APortWhoseStatusCannotBeReadIsNeverReady) {
  openData = TKpOpenData{0x3BC, 50};
  open = TKpPluginOpen{0, GetParam(), 0, &openData};
  ASSERT_EQ(kit.PluginOpen(handle, &open), 1) << kit.LastError();
  params.data1 = 0x37;
  EXPECT_EQ(Call(KPM_DATA), KPR_NOT_READY);
  EXPECT_TRUE(port.accesses.empty());
}

TEST_P(FamilyTest, AnEmptyBlockEndsWithCountMinusOne) {
  Load(GetParam());
  params.count = 0;
  port.accesses.clear();
  EXPECT_EQ(Call(KPM_WRITE_BLOCK), KPR_DONE);
  EXPECT_EQ(params.count, -1);
  EXPECT_TRUE(port.sent.empty());
  if (std::string(GetParam()) == "ZXKPE1") {
    EXPECT_EQ(port.Trace(), "R1=a8 W2=c4");  // the wait and the forward write only
  }
}

TEST_P(FamilyTest, ABlockStalledHalfwayIsResumedByItsFollowUp) {
  Load(GetParam(), 200);
  Bytes block(1000);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i);
  BusyAfterByte(500, 400);
  params.buffer = block.data();
  params.count = 1000;
  EXPECT_EQ(Call(KPM_WRITE_BLOCK), 10u);
  EXPECT_EQ(params.buffer, block.data() + 499);  // the 500th byte, sent
  EXPECT_EQ(params.count, 500);
  uint32_t r = Call(KPM_WRITE_BLOCK_RESUME);
  while (r == KPR_NOT_READY)
    r = Call(KPM_WRITE_BLOCK_RESUME);
  EXPECT_EQ(r, KPR_DONE);
  EXPECT_EQ(params.count, -1);
  EXPECT_EQ(port.sent, block);
}

TEST_P(FamilyTest, AnEchoStreamStopsAtTheFirstAnswerBitZero) {
  Load(GetParam());
  // The data register answers 1 after each byte, 0 after the fourth.
  port.data = {0x01, 0x01, 0x01, 0x00};
  const Bytes data = {1, 2, 3, 4, 5, 6};
  params.buffer = const_cast<uint8_t*>(data.data());
  params.elementSize = 2;
  params.count = 3;
  EXPECT_EQ(Call(KPM_ECHO_STREAM), KPR_DONE);
  EXPECT_EQ(port.sent, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(params.stopped, 1u);
  EXPECT_EQ(params.count, 1);
  // Without a refusal every element goes and the stop flag is cleared.
  port.sent.clear();
  port.dataDefault = 0x01;
  params.buffer = const_cast<uint8_t*>(data.data());
  params.count = 3;
  EXPECT_EQ(Call(KPM_ECHO_STREAM), KPR_DONE);
  EXPECT_EQ(port.sent, data);
  EXPECT_EQ(params.stopped, 0u);
  EXPECT_EQ(params.count, 0);
}

TEST_P(FamilyTest, AStatusStreamStalledInAnElementContinuesWithItsNextByte) {
  Load(GetParam(), 100);
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  BusyAfterByte(2, 300);
  params.buffer = const_cast<uint8_t*>(data.data());
  params.elementSize = 4;
  params.count = 2;
  EXPECT_EQ(Call(KPM_STATUS_STREAM), 19u);
  EXPECT_EQ(port.sent, (Bytes{1, 2}));
  EXPECT_EQ(params.count, 1);
  uint32_t r = Call(KPM_STATUS_STREAM_RESUME);
  while (r == 19 || r == KPR_NOT_READY)
    r = Call(KPM_STATUS_STREAM_RESUME);
  EXPECT_EQ(r, KPR_DONE);
  EXPECT_EQ(port.sent, data);
  EXPECT_EQ(params.stopped, 0u);
  EXPECT_EQ(params.count, 0);
}

TEST_P(FamilyTest, AStatusStreamStopsWhenTheErrorLineGoesLow) {
  Load(GetParam());
  port.status = [this]() -> uint8_t { return port.sent.size() >= 3 ? 0xA0 : 0xA8; };
  const Bytes data = {1, 2, 3, 4, 5, 6};
  params.buffer = const_cast<uint8_t*>(data.data());
  params.elementSize = 2;
  params.count = 3;
  EXPECT_EQ(Call(KPM_STATUS_STREAM), KPR_DONE);
  EXPECT_EQ(port.sent, (Bytes{1, 2, 3}));
  EXPECT_EQ(params.stopped, 1u);
  EXPECT_EQ(params.count, 1);
}

TEST_P(FamilyTest, ACheckedStreamStopsOnACheckByteOutsideItsMask) {
  Load(GetParam());
  // Check bytes after each element: FE (bit 0 may be clear), then 7F (bit 7 may not).
  port.data = {0xFE, 0x7F};
  const Bytes data = {1, 2, 3, 4, 5, 6};
  params.buffer = const_cast<uint8_t*>(data.data());
  params.elementSize = 2;
  params.count = 3;
  params.checkMask = 0x01;
  EXPECT_EQ(Call(KPM_CHECKED_STREAM), KPR_DONE);
  EXPECT_EQ(port.sent, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(params.check, 0x7F);
  EXPECT_EQ(params.stopped, 1u);
  EXPECT_EQ(params.count, 1);
}

TEST_P(FamilyTest, PinAnswersReplaceTheCodesAndReadRepliesFillTheBuffer) {
  Load(GetParam());
  // Data bit 0 of each answer read: 1, 0, 1.
  port.data = {0x01, 0x00, 0x01};
  Bytes codes = {0x12, 0x22, 0x32};
  params.buffer = codes.data();
  params.count = 3;
  EXPECT_EQ(Call(KPM_PIN_ANSWERS), KPR_DONE);
  EXPECT_EQ(port.sent, (Bytes{0x12, 0x22, 0x32}));
  // Ready (status bit 5) in bit 7, the data bit in bit 3.
  EXPECT_EQ(codes, (Bytes{0x88, 0x80, 0x88}));
  port.data = {0x10, 0x20, 0x30};
  Bytes reply(3);
  params.buffer = reply.data();
  params.count = 3;
  params.command = 0;
  EXPECT_EQ(Call(KPM_READ_REPLY), KPR_DONE);
  EXPECT_EQ(reply, (Bytes{0x10, 0x20, 0x30}));
  EXPECT_EQ(port.commands, (Bytes{0, 0, 0}));
}

// Every message of single bytes, by its number: the bytes on the programmer's command and data
// channels, in order, and the byte it leaves in the result field (a data read, the packed
// answer or the raw status). The parameter block holds command 51h, data bytes 37h, 48h and
// 59h; the programmer's data register reads 5Ah.
TEST_P(FamilyTest, EachMessageSendsItsOwnBytes) {
  struct Case {
    uint32_t message;
    Bytes commands;
    Bytes data;
    uint8_t result;  // the result field after the message (it starts as 0xEE)
  };
  const uint8_t read = 0x5A, answer = 0xD0, status = 0xA8;
  const Case cases[] = {
      {29, {0x51}, {}, 0xEE},
      {30, {0x51}, {0x37}, 0xEE},
      {31, {0x51}, {0x37, 0x48}, 0xEE},
      {32, {0x51}, {0x37, 0x48, 0x59}, 0xEE},
      {33, {0x51}, {}, read},
      {34, {0x51}, {0x37}, read},
      {35, {0x51}, {0x37, 0x48}, read},
      {36, {0x51}, {0x37, 0x48, 0x59}, read},
      {37, {}, {0x37}, 0xEE},
      {38, {}, {0x37}, read},
      {39, {}, {}, 0xEE},
      {40, {}, {}, 0x0A},
      {41, {}, {}, read},
      {48, {0x51}, {}, read},
      {49, {}, {0x37}, read},
      {50, {0x51}, {}, answer},
      {51, {}, {0x37}, answer},
      {57, {}, {0x37, 0x48}, 0xEE},
      {58, {}, {0x37, 0x48, 0x59}, 0xEE},
      {59, {}, {0x37, 0x48}, read},
      {60, {}, {0x37, 0x48, 0x59}, read},
      {61, {}, {}, answer},
      {72, {0x51}, {}, status},
      {73, {}, {0x37}, status},
      {74, {}, {}, status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Load(GetParam());
    port.sent.clear();
    port.commands.clear();
    port.dataDefault = read;
    params = TKpParams{};
    params.command = 0x51;
    params.data1 = 0x37;
    params.data2 = 0x48;
    params.data3 = 0x59;
    params.result = 0xEE;
    EXPECT_EQ(Call(c.message), KPR_DONE);
    EXPECT_EQ(port.commands, c.commands);
    EXPECT_EQ(port.sent, c.data);
    EXPECT_EQ(params.result, c.result);
    kit.PluginClose(handle, &open);
  }
}

TEST_P(FamilyTest, SequencesReportWhatWasLeftUndone) {
  struct Case {
    uint32_t message;
    size_t busyAfter;  // data bytes sent before the programmer stays busy
    uint32_t phase;
  };
  const Case cases[] = {
      {KPM_COMMAND_DATA3, 0, 5},      {KPM_COMMAND_DATA3, 2, 3}, {KPM_COMMAND_DATA3_READ, 0, 9},
      {KPM_COMMAND_DATA3_READ, 3, 6}, {KPM_DATA3, 1, 4},         {KPM_DATA2_READ, 2, 6},
      {KPM_DATA_READ, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Load(GetParam(), 50);
    port.sent.clear();
    port.commands.clear();
    // Busy from the first wait after the command (and the given data bytes) on.
    port.status = [this, c]() -> uint8_t {
      const bool started = !port.commands.empty() || !port.sent.empty();
      return started && port.sent.size() >= c.busyAfter ? 0x08 : 0xA8;
    };
    params.data1 = 1;
    params.data2 = 2;
    params.data3 = 3;
    EXPECT_EQ(Call(c.message), c.phase);
    kit.PluginClose(handle, &open);
  }
}

}  // namespace
}  // namespace zx
