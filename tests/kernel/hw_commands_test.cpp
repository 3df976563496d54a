/*
 * Checks the commands sent to the programmer byte by byte, against a driver that records packets,
 * data bytes and command bytes and plays back queued replies. The first tests cover single
 * commands with their ranges and deadlines; later ones cover exchanges of several steps, such as
 * the version, the life counter, the link test and the contact reads. The connection tests then
 * search ports for a programmer and follow the result into demo mode, the found model and the link
 * icon. Much of the outcome is left in globals such as gLinkError and gCommTimeout, so the fixture
 * resets them before and after each test. Failures are provoked by the number of the driver call
 * that is to fail.
 */
#include "engine/kernel/hw_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zx::ShellEvent;
using zx::test::RecordingDriver;

class HwCommandsTest : public zx::test::EngineTest {
 protected:
  HwCommandsTest() {
    ResetLinkState();
    ResetHwCommands();
  }
  ~HwCommandsTest() override {
    ResetLinkState();
    ResetHwCommands();
  }

  // The reply of an identification: the length byte and the text.
  void ReplyVersion(const std::string& text) {
    // The length goes out as a single byte, so a text may have at most 255 characters.
    drv.replies.push_back(static_cast<uint8_t>(text.size()));
    drv.replies.insert(drv.replies.end(), text.begin(), text.end());
  }
  // Later events overwrite earlier ones, so the icon shown last wins; -1 means that none was sent.
  int LastLinkIcon() const {
    int value = -1;
    for (const ShellEvent& e : shell.events) {
      if (e.kind == ShellEvent::kLinkIcon) value = e.value;
    }
    return value;
  }

  RecordingDriver drv;
  // Declared after drv, so it is destroyed first, while the driver it points to still exists.
  zx::test::ScopedDriver installed{&drv};
};

// The deadline of a case is the limit still armed after the call. The counter write ends with 2000
// ms, the delays with 7000 ms.
TEST_F(HwCommandsTest, CommandPacketsAndTheirDeadlines) {
  struct Case {
    const char* name;
    std::function<int()> call;
    std::vector<Bytes> packets;
    uint32_t deadline;
  };
  // Pin commands carry pin * 2 plus the on bit: pin 37 on is 0x4B, pin 33 off 0x42. Delays up to
  // 255 go out in one byte after 0x4E; longer ones follow 0x4F as whole hundreds, low byte first,
  // so 1000 becomes 0A 00, 256 is cut to 2, and the count stops at 0xFFFF. HwSelect4 clamps its
  // argument to 0..15 instead of refusing it.
  const Case cases[] = {
      {"leds off", [] { return HwSetLeds(3); }, {{0x40, 0x00}}, 1000},
      {"pass led", [] { return HwSetLeds(2); }, {{0x40, 0x04}}, 1000},
      {"busy led", [] { return HwSetLeds(0); }, {{0x40, 0x01}}, 1000},
      {"select below", [] { return HwSelect4(-1); }, {{0x0F, 0x00}}, 1000},
      {"select above", [] { return HwSelect4(20); }, {{0x0F, 0x0F}}, 1000},
      {"relay ground", [] { return HwGroundPin(14, 1); }, {{0x1D, 0x1D, 0x1E, 0x1D}}, 1000},
      {"virtual ground", [] { return HwGroundPin(0, 0); }, {{0x1E, 0x00}}, 1000},
      {"relay ground 33", [] { return HwGroundPin(33, 0); }, {{0x1D, 0x42, 0x1E, 0x42}}, 1000},
      {"delay", [] { return HwDelay(1000); }, {{0x4F, 0x0A, 0x00}}, 7000},
      {"short delay", [] { return HwDelay(255); }, {{0x4E, 0xFF}}, 7000},
      {"delay 256", [] { return HwDelay(256); }, {{0x4F, 0x02, 0x00}}, 7000},
      {"delay 25599", [] { return HwDelay(25599); }, {{0x4F, 0xFF, 0x00}}, 7000},
      {"longest delay", [] { return HwDelay(0xFFFFFFFFu); }, {{0x4F, 0xFF, 0xFF}}, 7000},
      {"dac", [] { return HwSetDac(1, 140); }, {{0x10, 0x01, 0x8C}}, 1000},
      {"vcc driver", [] { return HwSupplyPin(0, 37, 1); }, {{0x1C, 0x4B}}, 1000},
      {"vhh2 driver off", [] { return HwSupplyPin(3, 33, 0); }, {{0x22, 0x42}}, 1000},
      {"ground relays", [] { return HwSetGroundRelays(5); }, {{0x11, 0x05}}, 1000},
      {"idle", [] { return HwSendIdle(); }, {{0x49, 0xAA, 0x55}}, 1000},
      {"write counter",
       [] { return HwWriteLifeCounter(0x01020304); },
       {{0x3F, 0xAA, 0x55, 0x40, 0x30, 0x01}, {0x04, 0x03, 0x02, 0x01}},
       2000},
  };
  for (const Case& c : cases) {
    drv.Clear();
    // A stale error, so that the check below proves that each successful command clears it.
    gLinkError = 9;
    EXPECT_EQ(c.call(), 1) << c.name;
    EXPECT_EQ(drv.packets, c.packets) << c.name;
    EXPECT_EQ(gCommTimeout.limit, c.deadline) << c.name;
    EXPECT_EQ(gLinkError, kLinkOk) << c.name;
  }
  // The shadow keeps the last value sent to the DAC channel; the commands after it in the table
  // leave it alone.
  EXPECT_EQ(gDacShadow[1], 140);
}

// The values stand just outside the ranges: pins 0..47, DAC channels 0..3, DAC values 0..255 and
// LED states 0..3. A refusal returns 0 before anything reaches the wire, and the DAC shadow keeps
// its value.
TEST_F(HwCommandsTest, ArgumentsOutOfRangeAreRefusedWithoutATransfer) {
  const std::function<int()> calls[] = {
      [] { return HwSetDac(0, 256); },      [] { return HwSetDac(0, -1); },
      [] { return HwSetDac(4, 10); },       [] { return HwSetLevelCode(-1, 10); },
      [] { return HwSetLevelCode(4, 10); }, [] { return HwSetLevelCode(0, 256); },
      [] { return HwSetLevelCode(0, -1); }, [] { return HwDrivePin(48, 0); },
      [] { return HwDrivePin(3, 4); },      [] { return HwSupplyPin(4, 0, 1); },
      [] { return HwSupplyPin(0, -1, 1); }, [] { return HwGroundPin(48, 1); },
      [] { return HwSetLeds(4); },          [] { return HwDrivePinRead(-1, 0); },
      [] { return HwReadPin(48); },
  };
  for (const auto& call : calls)
    EXPECT_EQ(call(), 0);
  EXPECT_TRUE(drv.wire.empty());
  EXPECT_EQ(gDacShadow[0], 0);
}

TEST_F(HwCommandsTest, PinsOnTheDataChannel) {
  // Only the two calls that read consume an answer; HwDrivePin returns 1 for success without
  // taking one.
  drv.answers = {1, 0};
  EXPECT_EQ(HwDrivePin(10, 1), 1);
  EXPECT_EQ(HwReadPin(20), 1);
  EXPECT_EQ(HwDrivePinRead(21, 0), 0);
  // Each byte is pin * 4 plus a two-bit code: 10 * 4 + 1 = 41 drives, 20 * 4 + 2 = 82 reads. The
  // combined call sends 21 * 4 + 0 = 84, and its result 0 is the level read, not a failure.
  EXPECT_EQ(drv.Sent('D'), (Bytes{41, 82, 84}));
  EXPECT_TRUE(drv.packets.empty());
}

TEST_F(HwCommandsTest, ImageIsSentAfterItsHeader) {
  // HwLoadImage takes no length and sends 2778 bytes, so a caller's buffer must hold at least that
  // many.
  Bytes image(2778);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(HwLoadImage(image.data()), 1);
  ASSERT_EQ(drv.packets.size(), 2u);
  EXPECT_EQ(drv.packets[0], (Bytes{0x38, 0xAA, 0x55}));
  EXPECT_EQ(drv.packets[1], image);
  EXPECT_EQ(gCommTimeout.limit, 2000u);

  drv.Clear();
  // Null means that there is no image to load: it counts as success and sends nothing.
  EXPECT_EQ(HwLoadImage(nullptr), 1);
  EXPECT_TRUE(drv.wire.empty());
}

// The reply is a signed 32-bit number, low byte first: 7F 96 98 00 is 9 999 999, the highest count
// accepted. One more is refused as a bad reply, and a refusal sets the caller's value to 0, so the
// -7 put there never survives.
TEST_F(HwCommandsTest, LifeCounterReadsOnlySensibleValues) {
  struct Case {
    Bytes reply;
    int result;
    int32_t value;
    int16_t error;
  };
  const Case cases[] = {
      {{0x80, 0x96, 0x98, 0x00}, 0, 0, kLinkBadReply},  // 10 000 000
      {{0x7F, 0x96, 0x98, 0x00}, 1, 9999999, kLinkOk},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, kLinkBadReply},  // negative (an erased EEPROM)
      {{0x00, 0x00, 0x00, 0x00}, 1, 0, kLinkOk},        // a stored 0 is a count
      {{0x2A, 0x00, 0x00, 0x00}, 1, 42, kLinkOk},
  };
  for (const Case& c : cases) {
    drv.Clear();
    drv.replies.assign(c.reply.begin(), c.reply.end());
    int32_t value = -7;
    EXPECT_EQ(HwReadLifeCounter(&value), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(drv.packets, (std::vector<Bytes>{{0x3E, 0x40, 0x30, 0x01}}));
    EXPECT_EQ(gLinkError, c.error);
  }
  // Counted on from the calls made so far: the command passes and reading its reply fails. The
  // error is then a timeout, not a bad reply.
  drv.failAtCall = drv.calls + 2;
  drv.replies = {0x2A, 0, 0, 0};
  int32_t value = -7;
  EXPECT_EQ(HwReadLifeCounter(&value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

// From version 2.0 on the second capability bit is set. A text without a number gives version 0,
// which clears that bit and leaves the first one set.
TEST_F(HwCommandsTest, FirmwareVersionDecidesTheCapabilityBit) {
  struct Case {
    const char* text;
    double version;
    uint16_t caps;
  };
  const Case cases[] = {
      {"Zentrix-R7PL F/W V1.99", 1.99, 0x0001},
      {"Zentrix-R7PL F/W V2.00", 2.0, 0x0003},
      {"Zentrix-R7PL 3", 3.0, 0x0003},
      {"Zentrix-R7PLV12.5", 12.5, 0x0003},
      {"Zentrix-R7PL no digits", 0.0, 0x0001},
      {"Zentrix-R7", 0.0, 0x0001},  // digits among the first 11 characters are not looked at
      {"", 0.0, 0x0001},
  };
  for (const Case& c : cases) {
    drv.Clear();
    ReplyVersion(c.text);
    EXPECT_DOUBLE_EQ(HwGetFirmwareVersion(), c.version) << c.text;
    EXPECT_EQ(drv.packets, (std::vector<Bytes>{{0x51, 0xAA, 0x55}})) << c.text;
    // Queued again, because the call above has used up the first reply.
    ReplyVersion(c.text);
    // Starts with the capability bit the wrong way round, so the check has to set it in some cases
    // and clear it in others.
    gProgrammerCaps = c.caps ^ kCapsFirmware2;
    EXPECT_EQ(HwCheckFirmwareVersion(), c.caps) << c.text;
    EXPECT_EQ(gProgrammerCaps, c.caps) << c.text;
  }
}

// The search for the version number starts at the 12th character (index 11): a digit there is
// found, one at index 10 is not.
TEST_F(HwCommandsTest, VersionSearchStartsAtTheTwelfthCharacter) {
  // In the third text the 1 stands at index 10 and is passed over; the search meets the point,
  // then reads 99. In the second the V at index 11 is skipped and 2.50 is read whole.
  const struct {
    const char* text;
    double version;
  } cases[] = {
      {"ABCDEFGHIJK3", 3.0},
      {"ABCDEFGHIJ1V2.50", 2.5},
      {"ABCDEFGHIJ1.99", 99.0},
      {"ABCDEFGHIJ9", 0.0},
  };
  for (const auto& c : cases) {
    ReplyVersion(c.text);
    EXPECT_DOUBLE_EQ(HwGetFirmwareVersion(), c.version) << c.text;
  }
}

TEST_F(HwCommandsTest, VersionIsReadOnlyWithinTheCharactersReceived) {
  // The length byte says 14. The 2.5 queued behind it lies beyond the text and must not be taken
  // for the version.
  const std::string text = "Zentrix-R7PL V";
  ReplyVersion(text);
  for (char c : std::string("2.5"))
    drv.replies.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(HwGetFirmwareVersion(), 0.0);

  drv.replies.clear();
  drv.replies.push_back(12);
  for (char c : std::string("Zentrix-R7PL"))
    drv.replies.push_back(static_cast<uint8_t>(c));
  char buffer[256];
  // Filled with x, so the text compares equal only if the read itself puts the terminating zero
  // after the 12 characters.
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(HwReadVersionText(buffer), 1);
  EXPECT_STREQ(buffer, "Zentrix-R7PL");
}

TEST_F(HwCommandsTest, AFailedVersionReadIsVersionZero) {
  ReplyVersion("Zentrix-R7PL V2.10");
  drv.failAtCall = 3;  // the text after the length byte
  // Starts with the firmware 2 bit set: a failed read must take it away, not keep the earlier
  // finding.
  gProgrammerCaps = 0x0003;
  EXPECT_EQ(HwCheckFirmwareVersion(), 0x0001);
  EXPECT_EQ(gLinkError, kLinkTimeout);

  char buffer[256] = "untouched";
  // Here the command itself fails, so the caller's buffer is not written at all.
  drv.failAtCall = drv.calls + 1;
  EXPECT_EQ(HwReadVersionText(buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
}

// For each pattern the packet goes out, its echo is read back and a data byte follows, rising by 4
// from 0x02. When all four match, the port number becomes the link icon.
TEST_F(HwCommandsTest, LinkTestEchoesFourPatternsAndIdentifies) {
  drv.replies = {0x55, 0xAA, 0x00, 0xFF};
  gLinkPortNumber = 2;
  drv.identifyAs = kModelR7PL;
  EXPECT_EQ(HwLinkTest(), 1);
  EXPECT_EQ(drv.packets,
            (std::vector<Bytes>{{0x4C, 0x55}, {0x4C, 0xAA}, {0x4C, 0x00}, {0x4C, 0xFF}}));
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x02, 0x06, 0x0A, 0x0E}));
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7PL);
  EXPECT_EQ(gPortLinkIcon, 2);
  EXPECT_EQ(LastLinkIcon(), 2);
}

TEST_F(HwCommandsTest, LinkTestStopsAtTheFirstWrongEchoAndStillIdentifies) {
  // The first echo is right, so its data byte 0x02 is sent. The second should be AA; at AB the
  // test ends, without the byte 0x06 or the other two patterns.
  drv.replies = {0x55, 0xAB};
  drv.identifyAs = kModelR7USB;
  // An icon left from an earlier success: the failed test must clear it, although the box still
  // identifies itself.
  gPortLinkIcon = 1;
  EXPECT_EQ(HwLinkTest(), 0);
  EXPECT_EQ(drv.packets.size(), 2u);
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x02}));
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7USB);
  EXPECT_EQ(gPortLinkIcon, 0);
  EXPECT_EQ(LastLinkIcon(), 0);
}

// The echo test arms a fresh 1000 ms before each data byte: a box that takes 300 ms for each
// exchange passes (a data byte and the next echo and reply fit in one deadline), although the
// twelve exchanges together take 3.6 s. One of 340 ms per exchange misses the second echo's
// reply.
TEST_F(HwCommandsTest, LinkTestGivesEachStepItsOwnSecond) {
  // Every exchange takes its time on the clock and times out once the deadline has run out.
  struct SlowBox : RecordingDriver {
    SlowBox(zx::VirtualClock& c, uint64_t ms) : clock(c), perExchangeMs(ms) {}
    zx::VirtualClock& clock;
    uint64_t perExchangeMs;
    // The time passes before the deadline is checked, so an exchange that ends too late fails like
    // one that got no answer.
    bool Slow() {
      clock.AdvanceMs(perExchangeMs);
      if (!CommTimeoutExpired()) return true;
      gLinkError = kLinkTimeout;
      return false;
    }
    // The && keeps an exchange that has timed out from reaching the recorder, so the sent bytes
    // show just what got through in time.
    int SendPacket(const uint8_t* bytes, uint16_t n) override {
      return Slow() && RecordingDriver::SendPacket(bytes, n);
    }
    int ReadReply(uint8_t* buf, uint16_t n) override {
      return Slow() && RecordingDriver::ReadReply(buf, n);
    }
    int WriteData(uint8_t b) override { return Slow() && RecordingDriver::WriteData(b); }
  };
  struct Case {
    uint64_t perExchangeMs;
    int passed;
    Bytes dataSent;
  };
  // After a data byte's deadline is armed, three exchanges share it: 3 * 300 = 900 ms fits into
  // 1000, 3 * 340 = 1020 does not. The first echo and reply take only 680 ms, so 0x02 is still
  // sent in the slow case.
  const Case cases[] = {
      {300, 1, {0x02, 0x06, 0x0A, 0x0E}},
      {340, 0, {0x02}},
  };
  for (const Case& c : cases) {
    SlowBox box(clock, c.perExchangeMs);
    box.replies = {0x55, 0xAA, 0x00, 0xFF};
    zx::test::ScopedDriver slow{&box};
    EXPECT_EQ(HwLinkTest(), c.passed) << c.perExchangeMs << " ms per exchange";
    EXPECT_EQ(box.Sent('D'), c.dataSent) << c.perExchangeMs << " ms per exchange";
  }
}

// Both contact reads hand over the twelve reply bytes in order; a failed read leaves the report
// as it was.
TEST_F(HwCommandsTest, ContactReadsGiveTheReplyBytesInOrder) {
  const Bytes reply = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::pair<int (*)(uint8_t*), Bytes> reads[] = {{HwReadContacts, {0x47, 0xAA, 0x55}},
                                                       {HwReadAdapterContacts, {0x05, 0xAA, 0x55}}};
  for (const auto& [read, command] : reads) {
    drv.Clear();
    drv.replies.assign(reply.begin(), reply.end());
    uint8_t report[12] = {};
    ASSERT_EQ(read(report), 1);
    EXPECT_EQ(Bytes(report, report + 12), reply);
    ASSERT_FALSE(drv.packets.empty());
    // Only the last packet is compared, since the adapter read first sends packets to upload and
    // start its routine.
    EXPECT_EQ(drv.packets.back(), command);
    // Restarts the count so that the second driver call of the next read fails. The report still
    // holds the first read's bytes and must keep them.
    drv.calls = 0;
    drv.failAtCall = 2;
    EXPECT_EQ(read(report), 0);
    EXPECT_EQ(Bytes(report, report + 12), reply);
    // Withdrawn before the next pass, which has to succeed first.
    drv.failAtCall = 0;
  }
}

TEST_F(HwCommandsTest, AdapterContactReadRunsTheRoutineFirst) {
  drv.replies.assign(12, 0x5A);
  uint8_t report[12] = {};
  ASSERT_EQ(HwReadAdapterContacts(report), 1);
  ASSERT_EQ(drv.packets.size(), 4u);
  // Address and length go low byte first: 00 B0 is 0xB000, and DB 01 is 475, one less than the 476
  // bytes that follow. The start command in the third packet repeats the address.
  EXPECT_EQ(drv.packets[0], (Bytes{0x39, 0xAA, 0x55, 0x00, 0xB0, 0xDB, 0x01}));
  EXPECT_EQ(drv.packets[1].size(), 476u);
  EXPECT_EQ(drv.packets[2], (Bytes{0x3B, 0xAA, 0x55, 0x00, 0xB0}));
  EXPECT_EQ(drv.packets[3], (Bytes{0x05, 0xAA, 0x55}));
  EXPECT_EQ(report[11], 0x5A);
  // the reply's twelve command bytes 00, then the closing command byte 00
  const Bytes commands = drv.Sent('C');
  ASSERT_GE(commands.size(), 13u) << "the reply's command bytes";
  EXPECT_EQ(Bytes(commands.end() - 13, commands.end()), Bytes(13, 0x00));
}

// A routine set in gAdapterContactRoutine is uploaded in place of the default one, with its own
// length: two bytes here instead of 476.
TEST_F(HwCommandsTest, AdapterContactReadUploadsTheInstalledRoutine) {
  const uint8_t code[2] = {0x75, 0x80};
  const TStoredRoutine supplied{kAdapterRoutineAddress, 2, code};
  gAdapterContactRoutine = &supplied;
  uint8_t report[12];
  ASSERT_EQ(HwReadAdapterContacts(report), 1);
  ASSERT_GE(drv.packets.size(), 2u) << "the routine's upload";
  EXPECT_EQ(drv.packets[1], (Bytes{0x75, 0x80}));
  EXPECT_EQ(gCommTimeout.limit, 2000u);  // the routine's own deadline runs on to the read
}

// With the very first transfer failing, nothing is started or read, and the report keeps its old
// contents.
TEST_F(HwCommandsTest, AdapterContactReadFailsWhenTheRoutineCannotBeUploaded) {
  drv.failAtCall = 1;
  uint8_t report[12] = {7};
  EXPECT_EQ(HwReadAdapterContacts(report), 0);
  EXPECT_EQ(report[0], 7);
  EXPECT_TRUE(drv.packets.empty());
}

// Both connect functions try no port while gPortOpen is 0, so the search tests need it set.
class ConnectTest : public HwCommandsTest {
 protected:
  ConnectTest() { gPortOpen = 1; }
};

// The table holds 0x378, 0x3BC and 0x278 at the indexes 0 to 2. The search begins at the chosen
// index and wraps round, so a start at 2 tries 0x278 first; the custom index 3 is not in the table
// and begins at 0.
TEST_F(ConnectTest, SearchWithoutAProgrammerTriesEachPortOnceAndLeavesAValidIndex) {
  struct Case {
    uint16_t start;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      {2, {0x278, 0x378, 0x3BC}},
      {0, {0x378, 0x3BC, 0x278}},
      {3, {0x378, 0x3BC, 0x278}},
  };
  for (const Case& c : cases) {
    drv.Clear();
    gPortSettings.portIndex = c.start;
    // Cleared each time, so that the 1 expected below comes from this failed search.
    gDemoMode = 0;
    EXPECT_EQ(ConnectByPortTable(), 0);
    EXPECT_EQ(drv.connectAttempts, c.order);
    EXPECT_LT(gPortSettings.portIndex, kPortIndexCustom);
    EXPECT_EQ(gDemoMode, 1);
    EXPECT_EQ(gHwDetectResult, kModelNone);
    EXPECT_EQ(gPortLinkIcon, 0);
  }
}

// The box answers on the third port, index 2. The port number and the icon are the index plus one,
// so both become 3.
TEST_F(ConnectTest, SearchStopsAtTheFirstPortThatAnswers) {
  drv.portModels[0x278] = kModelR7PL;
  gPortSettings.portIndex = 0;
  EXPECT_EQ(ConnectByPortTable(), 1);
  EXPECT_EQ(drv.connectAttempts, (std::vector<uint32_t>{0x378, 0x3BC, 0x278}));
  EXPECT_EQ(gPortSettings.portIndex, 2);
  EXPECT_EQ(gFoundModel, kModelR7PL);
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7PL);
  EXPECT_EQ(gLinkPortNumber, 3);
  EXPECT_EQ(gPortLinkIcon, 3);
  EXPECT_EQ(LastLinkIcon(), 3);
  EXPECT_EQ(gCommTimeout.limit, 2000u);
}

// A result of 1 only means that something answered. Callers must look at gDemoMode too: for this
// model it stays 1, and neither the icon nor the hardware model is set.
TEST_F(ConnectTest, AnotherFamilyAnswersButTheProgramStaysInDemoMode) {
  drv.portModels[0x378] = kModelR9PLX;
  EXPECT_EQ(ConnectByPortTable(), 1);
  EXPECT_EQ(gHwDetectResult, kModelR9PLX);
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_EQ(gStatCounters.hardwareModel, 0);
  EXPECT_EQ(gPortLinkIcon, 0);
}

TEST_F(ConnectTest, WithThePortClosedNoProgrammerIsReported) {
  gPortOpen = 0;
  drv.portModels[0x378] = kModelR7PL;
  ASSERT_EQ(gFoundModel, kModelR7PL);  // the start value must not pass for a programmer
  EXPECT_EQ(ConnectByPortTable(), 0);
  EXPECT_EQ(ConnectAtPort(), 0);
  EXPECT_TRUE(drv.connectAttempts.empty());
  EXPECT_EQ(gFoundModel, kModelNone);
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_EQ(gStatCounters.hardwareModel, 0);
  EXPECT_EQ(gPortLinkIcon, 0);
}

// Index 3 takes its address from ioAddress instead of the table. The icon is again the index plus
// one, 2 and 4 here, and unlike the search no other port is tried.
TEST_F(ConnectTest, ConnectAtPortTriesTheChosenPortOnce) {
  struct Case {
    uint16_t index;
    uint32_t address;
    uint16_t icon;
  };
  const Case cases[] = {{1, 0x3BC, 2}, {3, 0x2E0, 4}};
  gPortSettings.ioAddress = 0x2E0;
  drv.portModels[0x3BC] = kModelR7PL;
  drv.portModels[0x2E0] = kModelR7USB;
  for (const Case& c : cases) {
    // Clears the recorded attempts but keeps portModels, so the boxes set up above answer in every
    // pass.
    drv.Clear();
    gPortSettings.portIndex = c.index;
    EXPECT_EQ(ConnectAtPort(), 1);
    EXPECT_EQ(drv.connectAttempts, (std::vector<uint32_t>{c.address}));
    EXPECT_EQ(gPortLinkIcon, c.icon);
    EXPECT_EQ(gDemoMode, 0);
  }
  drv.Clear();
  gPortSettings.portIndex = 9;  // not a port setting: nothing is tried
  EXPECT_EQ(ConnectAtPort(), 0);
  EXPECT_TRUE(drv.connectAttempts.empty());
  EXPECT_EQ(gDemoMode, 1);
}

TEST_F(HwCommandsTest, WithoutATransportEveryCommandFailsAsDisconnected) {
  // Puts a null driver in place of the fixture's, so each command must cope with having no
  // transport and report a timeout.
  zx::test::ScopedDriver none(nullptr);
  uint8_t report[12];
  EXPECT_EQ(HwSendIdle(), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(HwReadContacts(report), 0);
  EXPECT_EQ(HwLinkTest(), 0);
  int32_t count = 0;
  EXPECT_EQ(HwReadLifeCounter(&count), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

}  // namespace
