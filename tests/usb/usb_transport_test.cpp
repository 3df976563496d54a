// CDrvUSB against the simulated unit: the packets of the primitives, the queue, the deadlines
// sent to the unit, and the failures (a box that never gets ready, an unplugged unit, a
// stalled end point, a late reply).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/kernel/hw_commands.h"
#include "engine/link/prog_command.h"
#include "tests/usb/usb_fixture.h"
#include "usb/drv_usb.h"
#include "usb/usb_packets.h"

namespace zx::test {
namespace {

using Bytes = std::vector<uint8_t>;

class UsbTransportTest : public UsbTest, public ::testing::WithParamInterface<bool> {
 protected:
  UsbTransportTest() : unit(AddUnit(Identity(1, GetParam()))) {}
  uint32_t Packets(uint8_t opcode) {
    const auto& ops = unit.Stats().opcodes;
    const auto it = ops.find(opcode);
    return it == ops.end() ? 0 : it->second;
  }
  SimUsbUnit& unit;
};

std::string SpeedName(const ::testing::TestParamInfo<bool>& speed) {
  return speed.param ? "HighSpeed" : "FullSpeed";
}

INSTANTIATE_TEST_SUITE_P(Speeds, UsbTransportTest, ::testing::Values(true, false), SpeedName);

TEST_P(UsbTransportTest, ConnectBootsClaimsAndIdentifiesTheUnit) {
  Connect();
  EXPECT_TRUE(unit.FirmwareRunning());
  EXPECT_EQ(unit.AltSetting(), 1);
  EXPECT_NE(unit.Owner(), 0);
  EXPECT_TRUE(unit.LinkStarted());
  EXPECT_EQ(unit.SessionWord(), 0x1234);
  EXPECT_EQ(gUsbPacketSize, GetParam() ? 512u : 64u);
  EXPECT_EQ(unit.PacketSize(), gUsbPacketSize);
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000001");
  // The probe and the claim each downloaded the firmware.
  EXPECT_EQ(unit.Stats().firmwareStarts, 2u);
  usb.Close();
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 0);
  EXPECT_EQ(unit.SessionWord(), 0xFFFF);
}

TEST_P(UsbTransportTest, QueuedWritesGoOutAsOnePacketAnsweredByTheRead) {
  Connect();
  gUsbTransferMode = kUsbModeQueued;
  const uint32_t before = Packets(USB_FLUSH);
  // Ten echo commands would each reopen a packet; data bytes at socket codes are answered.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(usb.WriteData(SocketCode(i, kPinLow)), 1);
  EXPECT_EQ(Packets(USB_FLUSH), before);  // nothing sent yet
  uint8_t value = 0xEE;
  ASSERT_EQ(usb.ReadData(&value), 1);
  EXPECT_EQ(Packets(USB_FLUSH), before + 1);
  EXPECT_EQ(value, 0);  // position 9 driven low reads 0
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinHigh)), 1);
  value = 0xEE;
  ASSERT_EQ(usb.DataZeroRead(&value), 1);  // fetches nothing: position 0 low
  EXPECT_EQ(value, 0);
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinUnchanged)), 1);
  ASSERT_EQ(usb.ReadData(&value), 1);
  EXPECT_EQ(value, 1);
}

TEST_P(UsbTransportTest, AFullQueueIsFlushedBeforeTheNextEntry) {
  Connect();
  gUsbTransferMode = kUsbModeQueued;
  const uint32_t before = Packets(USB_FLUSH);
  const uint32_t entriesBefore = unit.Stats().flushEntries;
  const uint32_t entries = gUsbPacketSize / 2;  // more than one packet holds
  // Entries are appended while the queue holds fewer than the packet size - 4 bytes.
  const uint32_t perPacket = (gUsbPacketSize - 4) / 2;
  for (uint32_t i = 0; i < entries; ++i) {
    ASSERT_EQ(usb.WriteData(SocketCode(1, kPinLow)), 1);
    EXPECT_EQ(Packets(USB_FLUSH), before + (i < perPacket ? 0 : 1)) << i;
  }
  EXPECT_EQ(unit.Stats().flushEntries - entriesBefore, perPacket);
  ASSERT_EQ(usb.Flush(), 1);
  EXPECT_EQ(Packets(USB_FLUSH), before + 2);
  EXPECT_EQ(unit.Stats().flushEntries - entriesBefore, entries);

  // A zero-data read needs room for both its entries: one entry short of a full queue, the
  // queue goes first and the two entries go together.
  for (uint32_t i = 0; i + 1 < perPacket; ++i)
    ASSERT_EQ(usb.WriteData(SocketCode(1, kPinLow)), 1);
  uint8_t value = 0xEE;
  ASSERT_EQ(usb.DataZeroRead(&value), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Packets(USB_FLUSH), before + 4);
  EXPECT_EQ(unit.Stats().lastFlushEntries, 2u);
  EXPECT_EQ(unit.Stats().flushEntries - entriesBefore, entries + perPacket - 1 + 2);

  // A repeated deadline's restart entry, too, goes after a flush of a full queue.
  ASSERT_TRUE(SetUsbTimeout(7000));
  ASSERT_EQ(usb.Flush(), 1);
  const uint32_t flushes = Packets(USB_FLUSH);
  const uint32_t entriesNow = unit.Stats().flushEntries;
  for (uint32_t i = 0; i < perPacket; ++i)
    ASSERT_EQ(usb.WriteData(SocketCode(1, kPinLow)), 1);
  EXPECT_EQ(Packets(USB_FLUSH), flushes);
  ASSERT_TRUE(SetUsbTimeout(7000));
  EXPECT_EQ(Packets(USB_FLUSH), flushes + 1);
  EXPECT_EQ(unit.Stats().flushEntries - entriesNow, perPacket);
  ASSERT_EQ(usb.Flush(), 1);
  EXPECT_EQ(unit.Stats().flushEntries - entriesNow, perPacket + 1);
}

TEST_P(UsbTransportTest, ARepeatedDeadlineOnlyRestartsTheUnitsTimer) {
  Connect();
  const uint32_t sets = Packets(USB_SET_TIMEOUT);
  const uint32_t flushes = Packets(USB_FLUSH);
  ASSERT_TRUE(SetUsbTimeout(7000));
  EXPECT_EQ(unit.TimeoutMs(), 7000u);
  ASSERT_TRUE(SetUsbTimeout(7000));
  EXPECT_EQ(Packets(USB_SET_TIMEOUT), sets + 1);
  EXPECT_EQ(Packets(USB_FLUSH), flushes + 1);  // 2C 08 00 00
  ASSERT_TRUE(SetUsbTimeout(5));
  EXPECT_EQ(unit.TimeoutMs(), 10u);  // C = 1
  // C is ms / 10, and 1 below 10 ms; its four bytes each reach the unit.
  const std::vector<std::pair<uint32_t, uint32_t>> sent = {{0, 10},
                                                           {9, 10},
                                                           {10, 10},
                                                           {19, 10},
                                                           {20, 20},
                                                           {5001, 5000},
                                                           {2621450, 2621450},
                                                           {167772170, 167772170},
                                                           {4294967295u, 4294967290u}};
  for (const auto& [ms, unitMs] : sent) {
    ASSERT_TRUE(SetUsbTimeout(ms));
    EXPECT_EQ(unit.TimeoutMs(), unitMs) << ms;
  }
  EXPECT_EQ(Packets(USB_SET_TIMEOUT), sets + 2 + sent.size());
}

// A deadline the unit did not take fails the next primitive, and what was queued meanwhile (a
// repeated deadline's restart entry) goes with it: the unit sees only what comes after.
TEST_P(UsbTransportTest, ALostDeadlineFailsTheNextPrimitiveAndDropsWhatWasQueued) {
  Connect();
  ASSERT_TRUE(SetUsbTimeout(5000));
  gUsbTransferMode = kUsbModeQueued;
  unit.InjectFault(SimUsbFault::Stall(kUsbEp2Out, unit.Stats().packets + 1));
  EXPECT_FALSE(SetUsbTimeout(7000));
  ASSERT_TRUE(SetUsbTimeout(5000));  // a restart entry queued
  ASSERT_NE(gUsbQueueLength, 0);
  const uint8_t code = SocketCode(1, kPinLow);
  EXPECT_EQ(usb.WriteData(code), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(gUsbQueueLength, 0);
  const uint32_t entries = unit.Stats().flushEntries;
  ASSERT_EQ(usb.WriteData(code), 1);
  ASSERT_EQ(usb.Flush(), 1);
  EXPECT_EQ(unit.Stats().flushEntries - entries, 1u);
  gUsbTransferMode = kUsbModeImmediate;
}

// A unit claimed again has booted afresh, with the firmware's own time-out of 5 s: the next
// deadline is sent to it even when it equals the last one the program sent.
TEST_P(UsbTransportTest, AUnitClaimedAgainIsSentTheDeadlineAnew) {
  Connect();
  SetCommTimeoutMs(7000);
  ASSERT_EQ(unit.TimeoutMs(), 7000u);
  const uint8_t hold = 1, run = 0;
  ASSERT_EQ(unit.ControlOut(unit.Owner(), kFirmwareLoadRequest, kCpuControlAddress, &hold, 1), 1);
  ASSERT_EQ(unit.ControlOut(unit.Owner(), kFirmwareLoadRequest, kCpuControlAddress, &run, 1), 1);
  ASSERT_EQ(unit.TimeoutMs(), 5000u) << "the firmware started again";
  StartUsbSession();
  SetCommTimeoutMs(7000);
  EXPECT_EQ(unit.TimeoutMs(), 7000u);
}

TEST_P(UsbTransportTest, TheBuildHookRaisesShortDeadlinesAndSendsThem) {
  Connect();
  SetCommTimeoutMs(2000);
  EXPECT_EQ(gCommTimeout.limit, 5000u);
  EXPECT_EQ(unit.TimeoutMs(), 5000u);
  SetCommTimeoutMs(7000);
  EXPECT_EQ(gCommTimeout.limit, 7000u);
  EXPECT_EQ(unit.TimeoutMs(), 7000u);
  StartUserTimer(3);
  EXPECT_EQ(unit.TimeoutMs(), 13000u);
}

TEST_P(UsbTransportTest, LongPacketsAreCutIntoPieces) {
  Connect();
  // 4E n delays carried as a long packet: every byte must reach the box's command channel.
  // The packet lies after other bytes of the caller's, which no piece may carry.
  Bytes memory(1024, PC_ECHO);
  for (int i = 0; i < 300; ++i) {
    memory.push_back(PC_DELAY_US);
    memory.push_back(static_cast<uint8_t>(i));
  }
  const Bytes packet(memory.begin() + 1024, memory.end());
  const uint32_t before = Packets(USB_LONG_PACKET);
  SetCommTimeoutMs(5000);
  std::vector<Bytes> received;
  boxes[0]->RecordPackets(&received);
  ASSERT_EQ(usb.SendPacket(memory.data() + 1024, static_cast<uint16_t>(packet.size())), 1);
  boxes[0]->RecordPackets(nullptr);
  const uint32_t piece = gUsbPacketSize - 3;
  EXPECT_EQ(Packets(USB_LONG_PACKET) - before, (packet.size() + piece - 1) / piece);
  // Each piece carries its own bytes, in order.
  std::vector<Bytes> sent;
  for (size_t i = 0; i < packet.size(); i += 2)
    sent.push_back({packet[i], packet[i + 1]});
  EXPECT_EQ(received, sent);
  EXPECT_EQ(boxes[0]->Stats().framingErrors, 0u);
}

// A reply longer than a piece is read in pieces of the packet size less three, each with its
// length in two bytes: 300 echoed bytes come back whole and in order at both speeds.
TEST_P(UsbTransportTest, ALongReplyIsReadWholeInPieces) {
  Connect();
  Bytes echoes;
  Bytes expected;
  for (int i = 0; i < 300; ++i) {
    echoes.push_back(PC_ECHO);
    echoes.push_back(static_cast<uint8_t>(i * 5 + 1));
    expected.push_back(static_cast<uint8_t>(i * 5 + 1));
  }
  SetCommTimeoutMs(5000);
  ASSERT_EQ(usb.SendPacket(echoes.data(), static_cast<uint16_t>(echoes.size())), 1);
  ASSERT_EQ(boxes[0]->PendingReply(), 300u);
  const uint32_t before = Packets(USB_RAW_REPLY);
  Bytes reply(300);
  ASSERT_EQ(usb.ReadReply(reply.data(), 300), 1);
  EXPECT_EQ(reply, expected);
  const uint32_t piece = gUsbPacketSize - 3;
  EXPECT_EQ(Packets(USB_RAW_REPLY) - before, (300 + piece - 1) / piece);
  EXPECT_EQ(boxes[0]->PendingReply(), 0u);
}

TEST_P(UsbTransportTest, BlocksArriveWholeAndCheckTheirLength) {
  Connect();
  StartSink();
  Bytes block(600);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 7 + 3);
  SetCommTimeoutMs(5000);
  const uint32_t before = Packets(USB_WRITE_BLOCK);
  const uint32_t readsBefore = Packets(USB_READ_BLOCK);
  ASSERT_EQ(usb.WriteBlock(block.data(), 0), 1);
  EXPECT_EQ(Packets(USB_WRITE_BLOCK), before);  // nothing sent for 0 bytes
  ASSERT_EQ(usb.WriteBlock(block.data(), static_cast<uint16_t>(block.size())), 1);
  ASSERT_EQ(usb.WaitReady(), 1);
  EXPECT_EQ(received, block);
  // 32768 bytes and more are refused with nothing sent.
  Bytes big(40000);
  gLinkError = kLinkOk;
  EXPECT_EQ(usb.WriteBlock(big.data(), 40000), 0);
  EXPECT_EQ(usb.ReadBlock(big.data(), 32768), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(Packets(USB_WRITE_BLOCK), before + 1);
  EXPECT_EQ(Packets(USB_READ_BLOCK), readsBefore);
}

// The longest block and stream the link carries (32767 bytes: 511 full packets of 64 and 63
// bytes, or 63 of 512 and 511 bytes) arrive whole, both ways.
TEST_P(UsbTransportTest, TheLongestBlockAndStreamArriveWhole) {
  Connect();
  StartSink();
  Bytes block(kUsbMaxBlock);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 13 + i / 256);
  SetCommTimeoutMs(60000);
  ASSERT_EQ(usb.WriteBlock(block.data(), kUsbMaxBlock), 1);
  ASSERT_EQ(usb.WaitReady(), 1);
  EXPECT_EQ(received, block);
  received.clear();
  int16_t count = static_cast<int16_t>(kUsbMaxBlock);
  int stopped = -1;
  ASSERT_EQ(usb.WriteStream(block.data(), 1, &count, &stopped), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(received, block);
  received.clear();
  Bytes back(kUsbMaxBlock, 0xEE);
  ASSERT_EQ(usb.ReadBlock(back.data(), kUsbMaxBlock), 1);
  EXPECT_EQ(back, Bytes(kUsbMaxBlock, 0x01));  // the sink presents 1 after each byte
  EXPECT_EQ(received, Bytes(kUsbMaxBlock, 0x00));
}

// The same unit reached through handles that log what reaches it.
class UsbRecordedTransportTest : public UsbTransportTest {
 protected:
  UsbRecordedTransportTest() { gUsbBackEnd = &recorded; }
  ~UsbRecordedTransportTest() override {
    usb.Close();
    gUsbBackEnd = &backEnd;
    recorded.Close();
  }
  RecordingBus recording{bus};
  CUsbR7USB recorded{recording, kDefaultUsbVendorId, &PlaceholderFirmware()};
};

INSTANTIATE_TEST_SUITE_P(Speeds, UsbRecordedTransportTest, ::testing::Values(true, false),
                         SpeedName);

// Commands sent while data entries wait in the queue join them when the queue keeps room for
// their entries and its closing byte; one command more and the queue goes out first and the
// commands follow as a long packet. No packet is ever longer than the packet size.
TEST_P(UsbRecordedTransportTest, CommandsJoinTheQueueOnlyWhenTheyFitBehindIt) {
  Connect();
  const uint32_t size = gUsbPacketSize;
  const uint8_t code = SocketCode(1, kPinLow);
  const size_t fit = (size - 12) / 2;  // head, five data entries, the commands, the closing byte
  for (const size_t n : {fit, fit + 1}) {
    SCOPED_TRACE(n);
    const Bytes idles(n, PC_IDLE);
    const size_t before = recording.Calls().size();
    gUsbTransferMode = kUsbModeQueued;
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(usb.WriteData(code), 1);
    ASSERT_EQ(usb.SendPacket(idles.data(), static_cast<uint16_t>(n)), 1);
    ASSERT_EQ(usb.Flush(), 1);
    gUsbTransferMode = kUsbModeImmediate;
    std::vector<Bytes> sent;
    for (size_t i = before; i < recording.Calls().size(); ++i) {
      const UsbHandleCall& call = recording.Calls()[i];
      if (call.endpoint != kUsbEp2Out) continue;
      EXPECT_LE(call.length, static_cast<int>(size));
      sent.push_back(call.bytes);
    }
    Bytes queue = {USB_FLUSH};
    for (int i = 0; i < 5; ++i)
      queue.insert(queue.end(), {USBQ_DATA, code});
    std::vector<Bytes> expected;
    if (n == fit) {
      for (size_t i = 0; i < n; ++i)
        queue.insert(queue.end(), {USBQ_COMMAND, PC_IDLE});
      queue.resize(size, 0x00);
      expected = {queue};
    } else {
      queue.resize(size, 0x00);
      Bytes longPacket(size, 0x00);
      longPacket[0] = USB_LONG_PACKET;
      longPacket[1] = static_cast<uint8_t>(n);
      longPacket[2] = static_cast<uint8_t>(n >> 8);
      std::fill_n(longPacket.begin() + 3, n, PC_IDLE);
      expected = {queue, longPacket};
    }
    EXPECT_EQ(sent, expected);
  }
}

// A command packet goes out as its own bytes and zeros to the packet's end, whatever longer
// packet went before it: no byte of the last packet is sent again.
TEST_P(UsbRecordedTransportTest, AShortPacketAfterALongOneIsItsBytesThenZeros) {
  Connect();
  // A long packet of delays that leaves only its last byte free.
  const uint32_t size = gUsbPacketSize;
  Bytes delays;
  while (delays.size() + 2 <= size - 3) {
    delays.push_back(PC_DELAY_US);
    delays.push_back(0x01);
  }
  Bytes longPacket = {USB_LONG_PACKET, static_cast<uint8_t>(delays.size()),
                      static_cast<uint8_t>(delays.size() >> 8)};
  longPacket.insert(longPacket.end(), delays.begin(), delays.end());
  longPacket.resize(size, 0x00);
  const uint8_t code = SocketCode(1, kPinLow);
  struct Case {
    const char* name;
    std::function<bool()> send;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"a link query",
       [] { return UsbSetPacketSize(); },
       {USB_LINK_QUERY, kLongFormMark1, kLongFormMark2, USB_SET_PACKET_SIZE,
        static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)}},
      {"a link control",
       [] { return UsbLinkStart(); },
       {USB_LINK_CONTROL, kLongFormMark1, kLongFormMark2, USB_LINK_START}},
      {"a primitive", [this] { return usb.WaitReady() == 1; }, {USB_WAIT_READY}},
      {"a session word", [] { return UsbSetWord(); }, {USB_SET_WORD, 0x34, 0x12}},
      {"a queue flush",
       [this, code] {
         gUsbTransferMode = kUsbModeQueued;
         const bool ok = usb.WriteData(code) == 1 && usb.Flush() == 1;
         gUsbTransferMode = kUsbModeImmediate;
         return ok;
       },
       {USB_FLUSH, USBQ_DATA, code, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCommTimeoutMs(5000);
    ASSERT_EQ(usb.SendPacket(delays.data(), static_cast<uint16_t>(delays.size())), 1);
    ASSERT_EQ(recording.LastCommandPacket(), longPacket);
    ASSERT_TRUE(c.send());
    Bytes expected = c.bytes;
    expected.resize(size, 0x00);
    EXPECT_EQ(recording.LastCommandPacket(), expected);
  }
}

TEST_P(UsbTransportTest, ReplyShiftAndCounterCommandsRoundTrip) {
  Connect();
  char text[256] = {};
  ASSERT_EQ(HwReadVersionText(text), 1);
  EXPECT_EQ(std::string(text), boxes[0]->IdentificationText());
  EXPECT_EQ(HwWriteLifeCounter(1234), 1);
  int32_t count = 0;
  EXPECT_EQ(HwReadLifeCounter(&count), 1);
  EXPECT_EQ(count, 1234);
  EXPECT_EQ(HwLinkTest(), 1);
  EXPECT_EQ(usb.IdentifyUsbModel(), kModelR7USB);
}

TEST_P(UsbTransportTest, ReadPinListAnswersOneBitPerEntrySkippedOnesZero) {
  Connect();
  ASSERT_EQ(HwSetDac(kDacVcc, 100), 1);
  ASSERT_EQ(HwSupplyPin(kDacVcc, 7, 1), 1);
  ASSERT_EQ(HwSupplyPin(kDacVcc, 9, 1), 1);
  ASSERT_EQ(HwGroundPin(6, 1), 1);
  // Positions 7, (skipped), 6, 5, 9, 9, (skipped), 7, 9: the ninth entry is bit 0 of byte 1.
  const uint8_t list[kPinListSize] = {9,     7 * 4, 0xFC, 6 * 4, 5 * 4,
                                      9 * 4, 9 * 4, 0xFF, 7 * 4, 9 * 4};
  uint8_t bits[2] = {0xFF, 0xFF};
  ASSERT_EQ(HwReadPinList(list, bits), 1);
  EXPECT_EQ(bits[0], 0xB1);
  EXPECT_EQ(bits[1], 0x01);
  uint8_t tooLong[kPinListSize] = {48};
  EXPECT_EQ(usb.ReadPinList(bits, tooLong), 0);
}

TEST_P(UsbTransportTest, OverCurrentFailsThePinDriverResetWithError2) {
  Connect();
  boxes[0]->InjectFault(SimFault::OverCurrent(boxes[0]->Steps()));
  SetCommTimeoutMs(1000);
  EXPECT_EQ(usb.ResetPinDrivers(), 0);
  EXPECT_EQ(gLinkError, kLinkOverCurrent);
  SetCommTimeoutMs(1000);
  EXPECT_EQ(usb.ResetPinDrivers(), 1);
}

TEST_P(UsbTransportTest, ANeverReadyBoxFailsAtTheUnitsTimeout) {
  Connect();
  boxes[0]->InjectFault(SimFault::NeverReady(boxes[0]->Steps()));
  SetCommTimeoutMs(7000);
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(usb.WriteCommand(PC_IDLE), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  const uint64_t elapsedMs = (clock.NowUs() - start) / 1000;
  EXPECT_GE(elapsedMs, 7000u);
  EXPECT_LE(elapsedMs, 7100u);
}

// A deadline armed in queued mode sends its time-out after a flush of the queue; when the unit
// fails that flush (the box stayed busy past the unit's time-out), the queued write is lost
// although its primitive succeeded. The next primitive fails with error 1 instead of reading
// the box's stale data register, and so does the end of a kernel block.
TEST_P(UsbTransportTest, AFlushADeadlineLostFailsTheNextPrimitive) {
  Connect();
  SimBox& box = *boxes.front();
  gUsbTransferMode = kUsbModeQueued;
  SetCommTimeoutMs(400);
  ASSERT_EQ(usb.WriteData(SocketCode(2, kPinLow)), 1);
  uint8_t value = 0xEE;
  ASSERT_EQ(usb.ReadData(&value), 1);
  ASSERT_EQ(value, 0);

  box.InjectFault(SimFault::BusyFor(600000, box.Steps()));
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinHigh)), 1);  // queued: would read 1
  const uint32_t flushes = Packets(USB_FLUSH);
  SetCommTimeoutMs(700);
  EXPECT_EQ(Packets(USB_FLUSH), flushes + 1);
  EXPECT_EQ(unit.Stats().timeouts, 1u);
  // The next exchange arms its deadline, then reads.
  SetCommTimeoutMs(700);
  gLinkError = kLinkOk;
  EXPECT_EQ(usb.ReadData(&value), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Packets(USB_FLUSH), flushes + 1) << "nothing went to the box after the loss";

  // Reported once: the link goes on.
  SetCommTimeoutMs(700);
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinHigh)), 1);
  ASSERT_EQ(usb.ReadData(&value), 1);
  EXPECT_EQ(value, 1);

  // A queued write or command packet after the loss fails at once.
  const std::function<int()> queued[] = {[this] { return usb.WriteData(SocketCode(4, kPinLow)); },
                                         [this] {
                                           static const uint8_t kLeds[2] = {PC_LED, 7};
                                           return usb.SendPacket(kLeds, 2);
                                         }};
  uint32_t ms = 700;
  for (const std::function<int()>& next : queued) {
    box.InjectFault(SimFault::BusyFor((ms + 100) * 1000, box.Steps()));  // past ms
    ASSERT_EQ(usb.WriteData(SocketCode(3, kPinLow)), 1);
    ms += 200;
    SetCommTimeoutMs(ms);
    gLinkError = kLinkOk;
    EXPECT_EQ(next(), 0);
    EXPECT_EQ(gLinkError, kLinkTimeout);
    SetCommTimeoutMs(ms);
    ASSERT_EQ(usb.ReadData(&value), 1);
    EXPECT_EQ(value, 1) << "neither write reached the box";
  }
  EXPECT_EQ(box.Leds(), 0);

  // In a kernel block the loss fails the block's end when no primitive follows, and only it.
  gUsbTransferMode = kUsbModeImmediate;
  hook.BlockBegin(5);
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinLow)), 1);
  box.InjectFault(SimFault::BusyFor((ms + 100) * 1000, box.Steps()));
  SetCommTimeoutMs(ms + 200);
  gLinkError = kLinkOk;
  EXPECT_EQ(hook.BlockEnd(1), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_TRUE(gUsbQueueEmpty);
  SetCommTimeoutMs(ms + 200);
  EXPECT_EQ(usb.ReadData(&value), 1);
  EXPECT_EQ(value, 1);
}

TEST_P(UsbTransportTest, ALateReplyDoesNotAnswerTheNextCommand) {
  Connect();
  const uint8_t e1[2] = {PC_ECHO, 0x11};
  const uint8_t e2[2] = {PC_ECHO, 0x22};
  uint8_t answer = 0;
  SetCommTimeoutMs(5000);
  ASSERT_EQ(usb.SendPacket(e1, 2), 1);
  // The reply to the next packet (the raw reply) comes after the host gave up.
  unit.InjectFault(SimUsbFault::LateReply(unit.Stats().packets + 2));  // after 29 AA 55 00
  EXPECT_EQ(usb.ReadReply(&answer, 1), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  ASSERT_EQ(usb.SendPacket(e2, 2), 1);
  ASSERT_EQ(usb.ReadReply(&answer, 1), 1);
  EXPECT_EQ(answer, 0x22);
}

TEST_P(UsbTransportTest, AStalledEndPointFailsOneExchangeAndIsCleared) {
  Connect();
  unit.InjectFault(SimUsbFault::Stall(kUsbEp8In, unit.Stats().packets + 1));
  uint8_t value = 0;
  EXPECT_EQ(usb.WriteDataRead(&value, SocketCode(2, kPinHigh)), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(usb.WriteDataRead(&value, SocketCode(2, kPinUnchanged)), 1);
  EXPECT_EQ(value, 1);
}

TEST_P(UsbTransportTest, AnUnpluggedUnitFailsAtOnceWithError1) {
  Connect();
  SetCommTimeoutMs(5000);
  unit.InjectFault(SimUsbFault::Unplug(unit.Stats().packets + 3));
  const uint64_t start = clock.NowUs();
  int failedAt = -1;
  for (int i = 0; i < 10 && failedAt < 0; ++i) {
    if (!usb.WriteData(SocketCode(1, kPinLow))) failedAt = i;
  }
  EXPECT_EQ(failedAt, 2);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(usb.IdentifyUsbModel(), kModelNone);
  EXPECT_LT(clock.NowUs() - start, 1000000u);  // nothing waited for a time-out
  usb.Close();
  EXPECT_FALSE(gUsbUnitOpen);
  EXPECT_FALSE(backEnd.UnitOpen());
}

TEST_P(UsbTransportTest, IdentificationWithoutAUnitFailsAtOnce) {
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(usb.IdentifyUsbModel(), kModelNone);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(usb.EchoTest(), 0);
  EXPECT_LT(clock.NowUs() - start, 1000u);
}

// Every failed transfer fails its primitive with error 1 and logs the USB stack's reason once
// (level 3); a transfer that moves fewer bytes than asked is a failure too.
TEST_P(UsbTransportTest, AFailedTransferFailsThePrimitiveAndSaysWhy) {
  const std::string size = std::to_string(GetParam() ? 512 : 64);
  const std::string half = std::to_string(GetParam() ? 256 : 32);
  Bytes data(100, 0x5A);
  const std::function<int()> waitReady = [this] { return usb.WaitReady(); };
  const std::function<int()> readBlock = [&] { return usb.ReadBlock(data.data(), 100); };
  const std::function<int()> writeBlock = [&] {
    // The block itself goes out on EP4; the box's answer comes with the next reply.
    return usb.WriteBlock(data.data(), 100);
  };
  struct Case {
    const char* name;
    SimUsbFault fault;
    const std::function<int()>* run;
    std::string reason;
    bool recovers = true;  // the end point is cleared or drained: the next transfer goes through
  };
  const std::vector<Case> cases = {
      {"command end point stalled", SimUsbFault::Stall(kUsbEp2Out), &waitReady,
       "command packet on EP2: end point stalled"},
      {"reply end point stalled", SimUsbFault::Stall(kUsbEp8In), &waitReady,
       "reply packet from EP8: end point stalled"},
      {"a late reply", SimUsbFault::LateReply(0), &waitReady, "reply packet from EP8: timed out"},
      {"a short reply", SimUsbFault::ShortReply(0), &waitReady,
       "reply packet from EP8: " + half + " of " + size + " bytes came"},
      {"short block data", SimUsbFault::ShortReply(0), &readBlock,
       "block data from EP8: 50 of 100 bytes came"},
      {"block end point stalled", SimUsbFault::Stall(kUsbEp4Out), &writeBlock,
       "block data on EP4: end point stalled"},
      {"firmware hung", SimUsbFault::Hang(0), &waitReady, "command packet on EP2: timed out",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    SetCommTimeoutMs(5000);
    SimUsbFault fault = c.fault;
    fault.atPacket = unit.Stats().packets + 1;
    unit.InjectFault(fault);
    shell.Clear();
    gLinkError = kLinkOk;
    EXPECT_EQ((*c.run)(), 0);
    EXPECT_EQ(gLinkError, kLinkTimeout);
    EXPECT_EQ(LeveledLines(shell),
              std::vector<std::string>{"3:      simulated bus 1 device 1: " + c.reason});
    EXPECT_EQ((*c.run)(), c.recovers ? 1 : 0);
    usb.Close();
  }
}

// One line per failure: a unit that is gone fails every primitive at once, and says so once;
// the next failure after a transfer that went through is said again.
TEST_P(UsbTransportTest, EachFailureIsReportedOnceUntilATransferGoesThrough) {
  Connect();
  unit.Unplug();
  shell.Clear();
  EXPECT_EQ(usb.WaitReady(), 0);
  EXPECT_EQ(usb.WriteData(0x00), 0);
  EXPECT_EQ(LeveledLines(shell),
            std::vector<std::string>{
                "3:      simulated bus 1 device 1: command packet on EP2: no device (unplugged)"});
  unit.Replug();
  shell.Clear();
  EXPECT_EQ(ConnectUsbMachine(), 1);
  unit.InjectFault(SimUsbFault::Stall(kUsbEp2Out, unit.Stats().packets + 1));
  EXPECT_EQ(usb.WaitReady(), 0);
  EXPECT_EQ(usb.WaitReady(), 1);  // the halt was cleared
  unit.InjectFault(SimUsbFault::Stall(kUsbEp8In, unit.Stats().packets + 1));
  EXPECT_EQ(usb.WaitReady(), 0);
  EXPECT_EQ(LeveledLines(shell),
            (std::vector<std::string>{
                "3:      simulated bus 1 device 1: command packet on EP2: end point stalled",
                "3:      simulated bus 1 device 1: reply packet from EP8: end point stalled"}));
}

}  // namespace
}  // namespace zx::test
