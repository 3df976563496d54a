// The simulated USB unit: its boot loader (the firmware load request alone writes its memory or
// holds and releases its CPU, and only as the real controller takes it), its ready waits (as
// long as the box is busy by its own time, no longer, and up to the unit's time-out), and every
// primitive of its firmware when the box cannot take it.
#include "sim/sim_usb_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/link/drv_base.h"
#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "sim/sim_box.h"
#include "tests/support/test_support.h"
#include "usb/usb_firmware.h"
#include "usb/usb_lock_file.h"
#include "usb/usb_packets.h"
#include "usb/usb_seam.h"
#include "usb/usb_unit.h"

namespace zx {
namespace {

TEST(SimUsbUnitBootLoader, TakesOnlyTheFirmwareLoadRequestWithData) {
  SimBox box;
  const UsbFirmwareImage firmware;
  SimUsbUnit unit(&box, &firmware);
  constexpr int kOwner = 7;
  ASSERT_EQ(unit.Claim(kOwner), kUsbOk);
  const uint8_t hold = 1;
  const std::vector<uint8_t> code(16, 0x5A);
  struct Case {
    const char* what;
    uint8_t request;
    uint16_t value;
    uint16_t length;
    int result;
    bool held;  // the CPU afterwards
  };
  const Case cases[] = {
      {"the CPU held by another request", kFirmwareLoadRequest - 1, kCpuControlAddress, 1,
       kUsbErrorPipe, false},
      {"the CPU held by another request", kFirmwareLoadRequest + 1, kCpuControlAddress, 1,
       kUsbErrorPipe, false},
      {"the CPU held with no data", kFirmwareLoadRequest, kCpuControlAddress, 0, kUsbErrorPipe,
       false},
      {"the CPU held with two bytes", kFirmwareLoadRequest, kCpuControlAddress, 2, kUsbErrorPipe,
       false},
      {"memory written while the CPU runs", kFirmwareLoadRequest, 0x0100, 16, kUsbErrorPipe, false},
      {"the CPU held", kFirmwareLoadRequest, kCpuControlAddress, 1, 1, true},
      {"memory written by another request", kFirmwareLoadRequest + 1, 0x0100, 16, kUsbErrorPipe,
       true},
      {"memory written with no data", kFirmwareLoadRequest, 0x0100, 0, kUsbErrorPipe, true},
      {"memory written", kFirmwareLoadRequest, 0x0100, 16, 16, true},
      {"memory written up to its end", kFirmwareLoadRequest, kFirmwareMemorySize - 16, 16, 16,
       true},
      {"memory written past its end", kFirmwareLoadRequest, kFirmwareMemorySize - 15, 16,
       kUsbErrorPipe, true},
  };
  uint32_t writes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t* data = c.value == kCpuControlAddress ? &hold : code.data();
    std::vector<uint8_t> two = {1, 1};
    if (c.value == kCpuControlAddress && c.length == 2) data = two.data();
    EXPECT_EQ(unit.ControlOut(kOwner, c.request, c.value, data, c.length), c.result);
    EXPECT_EQ(unit.CpuHeld(), c.held);
    if (c.value != kCpuControlAddress && c.result > 0) ++writes;
    EXPECT_EQ(unit.Stats().memoryWrites, writes);
  }
  EXPECT_EQ(unit.ControlOut(kOwner + 1, kFirmwareLoadRequest, 0x0100, code.data(), 16), kUsbErrorIo)
      << "a program that did not claim the unit";
}

// ---- the firmware in front of its box -------------------------------------------------------

constexpr int kOwner = 7;

// A unit running its firmware (a one-record image), claimed, in alternate setting 1, in front
// of a box of its own, on a virtual clock that stands still between sleeps.
class RunningUnit {
 public:
  explicit RunningUnit(bool startLink = true, SimUsbUnitConfig config = {})
      : unit(&box, &firmware_, config) {
    firmware_.records.push_back({0x0100, {0x02, 0x01, 0x00}});
    EXPECT_EQ(unit.Claim(kOwner), kUsbOk);
    const uint8_t hold = 1, run = 0;
    EXPECT_EQ(unit.ControlOut(kOwner, kFirmwareLoadRequest, kCpuControlAddress, &hold, 1), 1);
    const UsbFirmwareRecord& r = firmware_.records.front();
    EXPECT_EQ(unit.ControlOut(kOwner, kFirmwareLoadRequest, r.address, r.data.data(), 3), 3);
    EXPECT_EQ(unit.ControlOut(kOwner, kFirmwareLoadRequest, kCpuControlAddress, &run, 1), 1);
    EXPECT_TRUE(unit.FirmwareRunning());
    EXPECT_EQ(unit.SetAltSetting(kOwner, 1), kUsbOk);
    if (startLink) {
      EXPECT_EQ(Status(Exchange({USB_LINK_CONTROL, 0xAA, 0x55, USB_LINK_START})), 1);
    }
  }

  // A command packet on EP2, as the host sends it: a whole packet.
  void Send(std::vector<uint8_t> bytes) {
    bytes.resize(std::max<size_t>(bytes.size(), unit.PacketSize()));
    int moved = 0;
    ASSERT_EQ(unit.BulkOut(kOwner, kUsbEp2Out, bytes.data(), static_cast<int>(bytes.size()), &moved,
                           1000),
              kUsbOk);
  }
  void SendBlock(const std::vector<uint8_t>& bytes) {
    int moved = 0;
    ASSERT_EQ(unit.BulkOut(kOwner, kUsbEp4Out, bytes.data(), static_cast<int>(bytes.size()), &moved,
                           1000),
              kUsbOk);
  }
  // The next packet on EP8 (none: the read timed out).
  std::optional<std::vector<uint8_t>> Read() {
    std::vector<uint8_t> packet(kUsbMaxPacket * 64);
    int moved = 0;
    const int r = unit.BulkIn(kOwner, kUsbEp8In, packet.data(), static_cast<int>(packet.size()),
                              &moved, 1000);
    if (r == kUsbErrorTimeout) return std::nullopt;
    EXPECT_EQ(r, kUsbOk);
    packet.resize(static_cast<size_t>(moved));
    return packet;
  }
  std::vector<uint8_t> Exchange(std::vector<uint8_t> bytes) {
    Send(std::move(bytes));
    return Read().value_or(std::vector<uint8_t>{});
  }
  // The status word of a reply packet of the unit's size (-1: no such packet).
  int Status(const std::vector<uint8_t>& reply) const {
    if (reply.size() != unit.PacketSize()) return -1;
    return reply[0] | reply[1] << 8;
  }
  // The unit's time-out, in units of 10 ms.
  void SetTimeout(uint32_t c) {
    Send(
        {USB_SET_TIMEOUT, 0x10, 0x0A, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 0, 0});
  }
  // The box busy for `us` (a multiple of 100) by its own command.
  void BusyFor(uint64_t us) {
    const uint64_t n = us / 100;
    box.WriteCommand(PC_DELAY_100US);
    box.WriteCommand(static_cast<uint8_t>(n));
    box.WriteCommand(static_cast<uint8_t>(n >> 8));
  }

  VirtualClock clock{1'000'000};
  ScopedClock clockGuard{&clock};
  SimBox box{SimBoxConfig{"Zentrix-R7USB"}};

 private:
  UsbFirmwareImage firmware_;

 public:
  SimUsbUnit unit;
};

// A box busy by its own time is answered the moment that time is over: the unit does not
// look at it in steps of its own, so the clock moves exactly as far as the box was busy.
TEST(SimUsbUnitWait, TheBoxIsTakenTheMomentItsBusyTimeEnds) {
  const uint64_t busyTimes[] = {1, 19, 237, 1300, 999'900};
  for (const uint64_t us : busyTimes) {
    SCOPED_TRACE(us);
    RunningUnit rig;
    const uint64_t steps = rig.box.Steps();
    if (us < 256) {
      rig.box.WriteCommand(PC_DELAY_US);
      rig.box.WriteCommand(static_cast<uint8_t>(us));
    } else {
      rig.BusyFor(us);
    }
    const uint64_t start = rig.clock.NowUs();
    const uint64_t readings = rig.clock.Readings();
    EXPECT_EQ(rig.Status(rig.Exchange({USB_COMMAND, PC_ECHO})), 1);
    EXPECT_EQ(rig.clock.NowUs() - start, us) << "the clock moved other than the box's busy time";
    EXPECT_LE(rig.clock.Readings() - readings, 8u) << "the unit looked at the box in steps";
    EXPECT_EQ(rig.box.Steps(), steps + (us < 256 ? 2 : 3) + 1);
    EXPECT_EQ(rig.box.Stats().writesWhileBusy, 0u);
    EXPECT_EQ(rig.unit.Stats().timeouts, 0u);
  }
}

// A clock as the system's is: every sleep lasts longer than asked (timer slack and wake-up), and
// each reading takes a microsecond.
class SlackClock final : public Clock {
 public:
  uint64_t NowUs() override { return now_++; }
  void SleepUs(uint64_t us) override {
    ++sleeps;
    now_ += us + kSlackUs;
  }
  static constexpr uint64_t kSlackUs = 60;
  int sleeps = 0;

 private:
  uint64_t now_ = 5'000'000;
};

// On the system's clock the unit sleeps at most once through a busy time, waking before its end,
// and looks at the box without a break for the rest: it takes the box within microseconds of the
// end, where a sleep at each look would overrun it by the slack.
TEST(SimUsbUnitWait, OnTheSystemsClockTheBoxIsTakenWithinMicrosecondsOfItsEnd) {
  for (const uint64_t us : {100u, 300u, 5'000u}) {
    SCOPED_TRACE(us);
    RunningUnit rig;
    SlackClock clock;
    ScopedClock guard(&clock);
    rig.BusyFor(us);
    const uint64_t start = clock.NowUs();
    EXPECT_EQ(rig.Status(rig.Exchange({USB_WAIT_READY})), 1);
    const uint64_t took = clock.NowUs() - start;
    EXPECT_GE(took, us);
    EXPECT_LE(took, us + 8) << "the box was taken late";
    EXPECT_LE(clock.sleeps, 1);
    EXPECT_EQ(rig.unit.Stats().timeouts, 0u);
  }
}

// A box busy past the unit's time-out fails the wait on the first look after the time-out, and
// a box that a fault holds (for a number of polls, or for good) is looked at until then.
TEST(SimUsbUnitWait, TheTimeOutEndsAWaitJustAfterIt) {
  struct Case {
    const char* what;
    std::function<void(RunningUnit&)> hold;
    bool answers;
    uint64_t elapsedUs;
  };
  const Case cases[] = {
      {"busy past the time-out", [](RunningUnit& r) { r.BusyFor(20'000); }, false, 10'001},
      {"busy up to the time-out", [](RunningUnit& r) { r.BusyFor(10'000); }, true, 10'000},
      {"never ready", [](RunningUnit& r) { r.box.InjectFault(SimFault::NeverReady()); }, false,
       10'001},
      {"unplugged", [](RunningUnit& r) { r.box.InjectFault(SimFault::Unplug()); }, false, 10'001},
      // Looked at every 20 us.
      {"busy for 40 polls", [](RunningUnit& r) { r.box.InjectFault(SimFault::BusyPolls(40)); },
       true, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningUnit rig;
    rig.SetTimeout(1);  // 10 ms
    const uint64_t start = rig.clock.NowUs();
    c.hold(rig);
    EXPECT_EQ(rig.Status(rig.Exchange({USB_WAIT_READY})), c.answers ? 1 : 0);
    EXPECT_EQ(rig.unit.Stats().timeouts, c.answers ? 0u : 1u);
    EXPECT_EQ(rig.clock.NowUs() - start, c.elapsedUs);
  }
}

// Every primitive of the firmware that reaches the box, in each way its box can fail it: it
// answers failure as its kind does (status 0; a raw reply or block read short of its length; a
// block write failing the next answer; a stream stopped with its failed mark) and hands the box
// nothing it could not take; with the box ready in time it answers as the box answers.
enum class Kind { kStatus, kRaw, kBlockIn, kBlockOut, kStream };
struct Primitive {
  const char* what;
  std::vector<uint8_t> packet;
  std::vector<uint8_t> block;  // on EP4 after the packet
  Kind kind;
  uint64_t handed;          // bytes the box takes when it is ready throughout
  bool looksAfterFirst;     // waits for the box again after handing it the first byte
  std::vector<int> answer;  // with the box ready: reply bytes from 2 (status), the packet (raw,
                            // block); -1 any
};

// The box before each primitive: the identification asked, its length fetched into the data
// register, the text queued.
constexpr uint8_t kIdLength = 23;  // "Zentrix-R7USB F/W V2.10"
const Primitive kPrimitives[] = {
    {"00 command byte", {USB_COMMAND, PC_ECHO}, {}, Kind::kStatus, 1, false, {}},
    {"01 data byte", {USB_DATA, 0x05}, {}, Kind::kStatus, 1, false, {}},
    {"02 read", {USB_READ}, {}, Kind::kStatus, 0, false, {kIdLength}},
    {"03 ready wait", {USB_WAIT_READY}, {}, Kind::kStatus, 0, false, {}},
    {"04 data byte, read", {USB_DATA_READ, 0x05}, {}, Kind::kStatus, 1, true, {1}},
    {"04 data byte 0, read", {USB_DATA_READ, 0x00}, {}, Kind::kStatus, 1, true, {'Z'}},
    {"09 pin list",
     {USB_PIN_LIST, 3, 0x04, kPinCodeSkip, 0x08},
     {},
     Kind::kStatus,
     2,
     true,
     {0, 0, 0}},
    {"0A data byte, status bit", {USB_DATA_STATUS, 0x05}, {}, Kind::kStatus, 1, true, {1}},
    {"0B status bit", {USB_STATUS}, {}, Kind::kStatus, 0, false, {1}},
    {"0C command byte, status bit", {USB_COMMAND_STATUS, PC_ECHO}, {}, Kind::kStatus, 1, true, {1}},
    {"0D status byte",
     {USB_READ_STATUS, 0x00},
     {},
     Kind::kStatus,
     0,
     false,
     {0x80 | (kIdLength & 0x0F) << 3}},
    {"0D data byte, status byte", {USB_READ_STATUS, 0x05}, {}, Kind::kStatus, 1, true, {0x88}},
    {"0E raw reply", {USB_RAW_REPLY, 3, 0}, {}, Kind::kRaw, 3, true, {'Z', 'e', 'n', 0}},
    {"0F long packet",
     {USB_LONG_PACKET, 3, 0, PC_ECHO, 0x55, 0x00},
     {},
     Kind::kStatus,
     3,
     true,
     {}},
    {"2C command entry", {USB_FLUSH, USBQ_COMMAND, PC_ECHO, 0}, {}, Kind::kStatus, 1, false, {}},
    {"2C data entry", {USB_FLUSH, USBQ_DATA, 0x05, 0}, {}, Kind::kStatus, 1, false, {}},
    {"2C read entry", {USB_FLUSH, USBQ_READ, 0, 0}, {}, Kind::kStatus, 0, false, {kIdLength}},
    {"2C read entry 4", {USB_FLUSH, USBQ_READ_ALT, 0, 0}, {}, Kind::kStatus, 0, false, {kIdLength}},
    {"2C entries and a read",
     {USB_FLUSH, USBQ_COMMAND, PC_ECHO, USBQ_DATA, 0x5A, USBQ_DATA, 0x00, USBQ_READ, 0, 0},
     {},
     Kind::kStatus,
     3,
     true,
     {0x5A}},
    {"40 command byte, read", {USB_COMMAND_READ, PC_ECHO}, {}, Kind::kStatus, 1, true, {kIdLength}},
    {"41 read, data byte", {USB_READ_THEN_DATA, 0x05}, {}, Kind::kStatus, 1, false, {kIdLength}},
    {"43 block read",
     {USB_READ_BLOCK, 0, 0, 3, 0, 0},
     {},
     Kind::kBlockIn,
     3,
     true,
     {'Z', 'e', 'n'}},
    {"46 block read, acknowledged",
     {USB_READ_BLOCK_ACK, 0, 0, 3, 0, kReadAck},
     {},
     Kind::kBlockIn,
     3,
     true,
     {kIdLength, 0, 0}},
    {"44 block write",
     {USB_WRITE_BLOCK, 0, 0, 3, 0},
     {0x05, 0x09, 0x0D},
     Kind::kBlockOut,
     3,
     true,
     {}},
    {"47 stream, stopped by the answer bit",
     {USB_STREAM_ECHO, 0, 0, 2, 0, 1},
     {0x05, 0x09},
     Kind::kStream,
     2,
     true,
     {}},
    {"48 stream, stopped by the status bit",
     {USB_STREAM_STATUS, 0, 0, 2, 0, 1},
     {0x05, 0x09},
     Kind::kStream,
     2,
     true,
     {}},
};

enum class BoxState {
  kReady,
  kBusyInTime,
  kNeverReady,
  kBusyPastTimeOut,
  kStopsAfterFirstByte,
  kLinkNotStarted
};
const char* const kBoxNames[] = {"ready",
                                 "busy within the time-out",
                                 "never ready",
                                 "busy past the time-out",
                                 "never ready after the first byte",
                                 "link not started"};

TEST(SimUsbUnitPrimitives, FailWithoutTouchingABoxThatIsNotReady) {
  for (const BoxState state :
       {BoxState::kReady, BoxState::kBusyInTime, BoxState::kNeverReady, BoxState::kBusyPastTimeOut,
        BoxState::kStopsAfterFirstByte, BoxState::kLinkNotStarted}) {
    for (const Primitive& p : kPrimitives) {
      if (state == BoxState::kStopsAfterFirstByte && p.handed == 0) continue;
      SCOPED_TRACE(std::string(kBoxNames[static_cast<int>(state)]) + ": " + p.what);
      RunningUnit rig(state != BoxState::kLinkNotStarted);
      rig.SetTimeout(1);  // 10 ms
      rig.box.WriteCommand(PC_IDENTIFY);
      rig.box.WriteData(kLongFormMark1);
      rig.box.WriteData(kLongFormMark2);
      rig.box.WriteCommand(0x00);
      ASSERT_EQ(rig.box.ReadData(), kIdLength);
      switch (state) {
        case BoxState::kBusyInTime:
          rig.box.InjectFault(SimFault::BusyFor(9'999));
          break;
        case BoxState::kBusyPastTimeOut:
          rig.box.InjectFault(SimFault::BusyFor(10'002));
          break;
        case BoxState::kNeverReady:
          rig.box.InjectFault(SimFault::NeverReady());
          break;
        case BoxState::kStopsAfterFirstByte:
          rig.box.InjectFault(SimFault::NeverReady(rig.box.Steps() + 1));
          break;
        default:
          break;
      }
      const uint64_t steps = rig.box.Steps();
      const uint32_t lost = rig.box.Stats().writesWhileBusy;
      std::vector<std::vector<uint8_t>> packets;
      rig.box.RecordPackets(&packets);

      const bool ready = state == BoxState::kReady || state == BoxState::kBusyInTime ||
                         (state == BoxState::kStopsAfterFirstByte && !p.looksAfterFirst);
      uint64_t handed = ready ? p.handed : 0;
      if (state == BoxState::kStopsAfterFirstByte) handed = 1;

      rig.Send(p.packet);
      if (!p.block.empty()) rig.SendBlock(p.block);
      std::vector<uint8_t> reply;
      if (p.kind == Kind::kBlockOut) {
        // Its result shows in the next answer.
        reply = rig.Exchange({USB_LINK_QUERY, 0xAA, 0x55, USB_QUERY_SPEED});
      } else {
        const std::optional<std::vector<uint8_t>> r = rig.Read();
        ASSERT_TRUE(r.has_value()) << "no answer";
        reply = *r;
      }
      EXPECT_EQ(rig.box.Steps() - steps, handed) << "bytes handed to the box";
      EXPECT_EQ(rig.box.Stats().writesWhileBusy, lost) << "bytes lost at a busy box";
      rig.box.RecordPackets(nullptr);
      if (!ready) {
        EXPECT_EQ(packets, std::vector<std::vector<uint8_t>>{}) << "packets carried out";
      }

      switch (p.kind) {
        case Kind::kStatus:
        case Kind::kBlockOut:
          ASSERT_EQ(rig.Status(reply), ready ? 1 : 0);
          break;
        case Kind::kRaw:
          ASSERT_EQ(reply.size(), ready ? rig.unit.PacketSize() : 0u);
          break;
        case Kind::kBlockIn:
          if (ready) {
            ASSERT_EQ(reply.size(), p.handed);
          } else {
            EXPECT_LT(reply.size(), p.handed) << "a block read as though it came whole";
          }
          break;
        case Kind::kStream: {
          ASSERT_EQ(rig.Status(reply), ready ? 1 : 0);
          const std::vector<uint8_t> record =
              rig.Exchange({USB_CONTROL, 0xAA, 0x55, USB_STATUS_RECORD});
          ASSERT_EQ(rig.Status(record), 1);
          EXPECT_EQ(record[16], ready ? 0 : 1) << "the failed-stream mark";
          break;
        }
      }
      if (ready) {
        const size_t from = p.kind == Kind::kStatus ? 2 : 0;
        for (size_t i = 0; i < p.answer.size(); ++i) {
          if (p.answer[i] >= 0) {
            EXPECT_EQ(reply[from + i], p.answer[i]) << "answer byte " << i;
          }
        }
      }
      EXPECT_FALSE(rig.Read().has_value()) << "a second answer";
    }
  }
}

// ---- every packet's reply, byte for byte ----------------------------------------------------

// What each command packet leaves on EP8, in order on one unit: a reply packet of the unit's
// size holding exactly the given bytes and zeros after them (a block read: exactly its bytes),
// or nothing; and the reply bytes the box then holds queued.
struct PacketRow {
  const char* what;
  std::vector<uint8_t> packet;
  std::vector<uint8_t> block;                 // on EP4 after the packet
  std::optional<std::vector<uint8_t>> reply;  // nothing on EP8 when absent
  bool padded;                                // the reply fills a packet of the unit's size
  size_t pending;                             // reply bytes the box holds afterwards
};

const std::vector<PacketRow>& PacketRows() {
  using B = std::vector<uint8_t>;
  static const std::vector<PacketRow> rows = {
      {"00 command byte: an echo opens", {0x00, 0x4C}, {}, B{0x01, 0x00}, true, 0},
      {"01 data byte: the echo's operand", {0x01, 0x5A}, {}, B{0x01, 0x00}, true, 1},
      {"0E raw reply", {0x0E, 0x01, 0x00}, {}, B{0x5A}, true, 0},
      {"03 ready wait", {0x03}, {}, B{0x01, 0x00}, true, 0},
      {"02 read", {0x02}, {}, B{0x01, 0x00, 0x5A}, true, 0},
      {"04 data byte, read: position 0 released reads low",
       {0x04, 0x02},
       {},
       B{0x01, 0x00, 0x00},
       true,
       0},
      {"0F long packet: 11 0F pulls up",
       {0x0F, 0x02, 0x00, 0x11, 0x0F},
       {},
       B{0x01, 0x00},
       true,
       0},
      {"09 pin list", {0x09, 0x03, 0x08, 0xFC, 0x0C}, {}, B{0x01, 0x00, 0x01, 0x00, 0x01}, true, 0},
      {"0A data byte, status bit", {0x0A, 0x0A}, {}, B{0x01, 0x00, 0x01}, true, 0},
      {"0B status bit", {0x0B}, {}, B{0x01, 0x00, 0x01}, true, 0},
      {"0C command byte, status bit", {0x0C, 0x4C}, {}, B{0x01, 0x00, 0x01}, true, 0},
      {"01 the echo's operand", {0x01, 0x33}, {}, B{0x01, 0x00}, true, 1},
      {"40 command byte 00, read", {0x40, 0x00}, {}, B{0x01, 0x00, 0x33}, true, 0},
      {"0D status byte", {0x0D, 0x00}, {}, B{0x01, 0x00, 0x98}, true, 0},
      {"0D data byte, status byte", {0x0D, 0x0E}, {}, B{0x01, 0x00, 0x88}, true, 0},
      {"0F long packet: 11 00 and an echo",
       {0x0F, 0x03, 0x00, 0x11, 0x00, 0x4C},
       {},
       B{0x01, 0x00},
       true,
       0},
      {"41 read, data byte", {0x41, 0x77}, {}, B{0x01, 0x00, 0x01}, true, 1},
      {"2C fetch and read", {0x2C, 0x01, 0x00, 0x03, 0x00, 0x00}, {}, B{0x01, 0x00, 0x77}, true, 0},
      {"2C restart", {0x2C, 0x08, 0x00, 0x00}, {}, B{0x01, 0x00, 0x00}, true, 0},
      {"2C read entry with a value", {0x2C, 0x03, 0x01, 0x00}, {}, B{0x00, 0x00}, true, 0},
      {"2C restart entry with a value", {0x2C, 0x08, 0x01, 0x00}, {}, B{0x00, 0x00}, true, 0},
      {"2C unknown entry", {0x2C, 0x05, 0x00, 0x00}, {}, B{0x00, 0x00}, true, 0},
      {"11 speed", {0x11, 0xAA, 0x55, 0x01}, {}, B{0x01, 0x00, 0x80}, true, 0},
      {"11 packet size", {0x11, 0xAA, 0x55, 0x02}, {}, B{0x01, 0x00, 0x40, 0x00}, true, 0},
      {"11 set packet size 64", {0x11, 0xAA, 0x55, 0x00, 0x40, 0x00}, {}, B{0x01, 0x00}, true, 0},
      {"11 set packet size 32", {0x11, 0xAA, 0x55, 0x00, 0x20, 0x00}, {}, B{0x00, 0x00}, true, 0},
      {"11 unknown", {0x11, 0xAA, 0x55, 0x07}, {}, B{0x00, 0x00}, true, 0},
      {"11 without its mark", {0x11, 0xAB, 0x55, 0x01}, {}, B{0x00, 0x00}, true, 0},
      {"20 session word that reads like a time-out",
       {0x20, 0x10, 0x0A, 0x01, 0x00, 0x00, 0x00},
       {},
       std::nullopt,
       true,
       0},
      {"20 session word", {0x20, 0x34, 0x12}, {}, std::nullopt, true, 0},
      {"21 time-out", {0x21, 0x10, 0x0A, 0xF4, 0x01, 0x00, 0x00}, {}, std::nullopt, true, 0},
      {"29 control", {0x29, 0xAA, 0x55, 0x00, 0x07}, {}, B{0x01, 0x00}, true, 0},
      {"29 status record", {0x29, 0xAA, 0x55, 0xFF}, {}, B{0x01, 0x00}, true, 0},
      {"29 unknown", {0x29, 0xAA, 0x55, 0x05}, {}, B{0x00, 0x00}, true, 0},
      {"29 without its mark", {0x29, 0xAA, 0x54, 0xFF}, {}, B{0x00, 0x00}, true, 0},
      {"2A output", {0x2A, 0xAA, 0x55, 0x01, 0xB0}, {}, B{0x01, 0x00}, true, 0},
      {"2A identity",
       {0x2A, 0xAA, 0x55, 0x04},
       {},
       B{0x01, 0x00, 'Z', 'X', 0x00, 0x00, 0x00, 0x00, 0x01},
       true,
       0},
      {"2A unknown", {0x2A, 0xAA, 0x55, 0x09}, {}, B{0x00, 0x00}, true, 0},
      {"2A without its mark", {0x2A, 0x55, 0xAA, 0x04}, {}, B{0x00, 0x00}, true, 0},
      {"2A link end", {0x2A, 0xAA, 0x55, 0x03}, {}, B{0x01, 0x00}, true, 0},
      {"02 read before the link starts", {0x02}, {}, B{0x00, 0x00}, true, 0},
      {"0E raw reply before the link starts", {0x0E, 0x02, 0x00}, {}, B{}, false, 0},
      {"2A link start", {0x2A, 0xAA, 0x55, 0x02}, {}, B{0x01, 0x00}, true, 0},
      {"0F long packet: an echo", {0x0F, 0x02, 0x00, 0x4C, 0x21}, {}, B{0x01, 0x00}, true, 1},
      {"43 block read", {0x43, 0x00, 0x00, 0x02, 0x00, 0x00}, {}, B{0x21, 0x00}, false, 0},
      {"46 block read, acknowledged", {0x46, 0x00, 0x00, 0x01, 0x00, 0xD0}, {}, B{0x00}, false, 0},
      {"44 block write", {0x44, 0x00, 0x00, 0x02, 0x00}, {0x0A, 0x0E}, std::nullopt, true, 0},
      // Position 2 reads low: the stream stops at its first byte, taken in the last piece.
      {"47 stream stopped by the answer bit",
       {0x47, 0x00, 0x00, 0x02, 0x00, 0x01},
       {0x0A, 0x0E},
       B{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
       true,
       0},
      {"48 stream the status bit lets through",
       {0x48, 0x00, 0x00, 0x02, 0x00, 0x01},
       {0x0A, 0x0E},
       B{0x01, 0x00},
       true,
       0},
      {"an opcode the unit does not know", {0x77}, {}, B{0x00, 0x00}, true, 0},
  };
  return rows;
}

TEST(SimUsbUnitPackets, EachLeavesExactlyItsReplyOnEp8) {
  RunningUnit rig;
  for (const PacketRow& row : PacketRows()) {
    SCOPED_TRACE(row.what);
    rig.Send(row.packet);
    if (!row.block.empty()) rig.SendBlock(row.block);
    const std::optional<std::vector<uint8_t>> reply = rig.Read();
    if (!row.reply) {
      EXPECT_FALSE(reply.has_value()) << "a reply to a packet that has none";
    } else {
      ASSERT_TRUE(reply.has_value()) << "no reply";
      std::vector<uint8_t> expected = *row.reply;
      if (row.padded) expected.resize(rig.unit.PacketSize(), 0x00);
      EXPECT_EQ(*reply, expected);
    }
    EXPECT_FALSE(rig.Read().has_value()) << "a second reply";
    EXPECT_EQ(rig.box.PendingReply(), row.pending) << "reply bytes the box holds";
  }
  EXPECT_EQ(rig.unit.SessionWord(), 0x1234);
  EXPECT_EQ(rig.unit.TimeoutMs(), 5000u);
  EXPECT_EQ(rig.unit.Stats().timeoutsSet, std::vector<uint32_t>{5000}) << "set by another packet";
  ASSERT_FALSE(rig.unit.Stats().outputs.empty());
  EXPECT_EQ(rig.unit.Stats().outputs.back(), 0xB0);
  EXPECT_EQ(rig.box.Stats().writesWhileBusy, 0u);
}

// ---- every transfer as the controller ends it -------------------------------------------------

// Each bulk transfer ends as the unit's controller ends it: its result, the bytes it moved, and
// the time it took on the clock (a transfer that nothing takes or answers lasts its time-out).
TEST(SimUsbUnitTransfers, EachEndsAsTheControllerEndsIt) {
  enum Way { kOut, kIn };
  struct Case {
    const char* what;
    std::function<void(RunningUnit&)> before;
    Way way;
    uint8_t endpoint;
    int length;
    int owner;
    int result;
    int moved;
    uint64_t tookUs;
  };
  constexpr int kTimeoutMs = 300;
  auto nothing = [](RunningUnit&) {};
  auto replyQueued = [](RunningUnit& r) { r.Send({USB_WAIT_READY}); };
  const Case cases[] = {
      {"a command packet", nothing, kOut, kUsbEp2Out, 64, kOwner, kUsbOk, 64, 0},
      {"an empty command packet", nothing, kOut, kUsbEp2Out, 0, kOwner, kUsbErrorTimeout, 0,
       kTimeoutMs * 1000},
      {"a command packet past the largest", nothing, kOut, kUsbEp2Out, kUsbMaxPacket + 1, kOwner,
       kUsbErrorOverflow, 0, 0},
      {"a transfer past what the controller buffers", nothing, kOut, kUsbEp4Out,
       kUsbMaxPacket * 64 + 1, kOwner, kUsbErrorTimeout, 0, kTimeoutMs * 1000},
      {"block data nobody asked for", nothing, kOut, kUsbEp4Out, 100, kOwner, kUsbOk, 100, 0},
      {"out on an in end point", nothing, kOut, kUsbEp8In, 64, kOwner, kUsbErrorNotFound, 0, 0},
      {"out on EP6", nothing, kOut, kUsbEp6In, 64, kOwner, kUsbErrorNotFound, 0, 0},
      {"out by a program that did not claim it", nothing, kOut, kUsbEp2Out, 64, kOwner + 1,
       kUsbErrorIo, 0, 0},
      {"out after the firmware hung",
       [](RunningUnit& r) { r.unit.InjectFault(SimUsbFault::Hang(0)); }, kOut, kUsbEp2Out, 64,
       kOwner, kUsbErrorTimeout, 0, kTimeoutMs * 1000},
      {"out on a halted end point",
       [](RunningUnit& r) { r.unit.InjectFault(SimUsbFault::Stall(kUsbEp2Out, 0)); }, kOut,
       kUsbEp2Out, 64, kOwner, kUsbErrorPipe, 0, 0},
      {"out in alternate setting 0",
       [](RunningUnit& r) { EXPECT_EQ(r.unit.SetAltSetting(kOwner, 0), kUsbOk); }, kOut, kUsbEp2Out,
       64, kOwner, kUsbErrorNotFound, 0, 0},
      {"out to an unplugged unit", [](RunningUnit& r) { r.unit.Unplug(); }, kOut, kUsbEp2Out, 64,
       kOwner, kUsbErrorNoDevice, 0, 0},
      {"a reply", replyQueued, kIn, kUsbEp8In, 512, kOwner, kUsbOk, 64, 0},
      {"a reply into too small a buffer", replyQueued, kIn, kUsbEp8In, 10, kOwner,
       kUsbErrorOverflow, 10, 0},
      {"nothing to read", nothing, kIn, kUsbEp8In, 512, kOwner, kUsbErrorTimeout, 0,
       kTimeoutMs * 1000},
      {"in on EP6", replyQueued, kIn, kUsbEp6In, 512, kOwner, kUsbErrorNotFound, 0, 0},
      {"in on an out end point", replyQueued, kIn, kUsbEp2Out, 512, kOwner, kUsbErrorNotFound, 0,
       0},
      {"in by a program that did not claim it", replyQueued, kIn, kUsbEp8In, 512, kOwner + 1,
       kUsbErrorIo, 0, 0},
      {"in on a halted end point",
       [](RunningUnit& r) {
         r.Send({USB_WAIT_READY});
         r.unit.InjectFault(SimUsbFault::Stall(kUsbEp8In, 0));
         r.Send({USB_WAIT_READY});
       },
       kIn, kUsbEp8In, 512, kOwner, kUsbErrorPipe, 0, 0},
      {"in from an unplugged unit",
       [](RunningUnit& r) {
         r.Send({USB_WAIT_READY});
         r.unit.Unplug();
       },
       kIn, kUsbEp8In, 512, kOwner, kUsbErrorNoDevice, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningUnit rig;
    c.before(rig);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(c.length, 1)), 0x00);
    buffer[0] = USB_WAIT_READY;
    const uint64_t start = rig.clock.NowUs();
    int moved = -1;
    const int result =
        c.way == kOut
            ? rig.unit.BulkOut(c.owner, c.endpoint, buffer.data(), c.length, &moved, kTimeoutMs)
            : rig.unit.BulkIn(c.owner, c.endpoint, buffer.data(), c.length, &moved, kTimeoutMs);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(rig.clock.NowUs() - start, c.tookUs);
  }
}

// ---- where a stream stopped -----------------------------------------------------------------

// A stream the box stops answers status 0 and where it stopped: the packet of the stream
// (counted from 1) and the byte in it (from 1) while in the whole packets, the last whole
// packet, its last byte and the byte in the short piece after them beyond; a stream that went
// through answers status 1 and nothing else. The box takes exactly the bytes up to the stop.
TEST(SimUsbUnitStreams, AStoppedStreamTellsWhereItStopped) {
  struct Case {
    const char* what;
    uint8_t opcode;
    uint16_t quotient, remainder;  // of the stream's length by the packet size, 64
    int stopAt;                    // the byte (from 1) the box answers 0 to; 0 none
    std::vector<uint8_t> fields;   // reply bytes 0 to 7
  };
  const Case cases[] = {
      {"in the first packet", USB_STREAM_ECHO, 1, 2, 5, {0, 0, 1, 0, 5, 0, 0, 0}},
      {"at the last byte of the whole packets",
       USB_STREAM_ECHO,
       1,
       2,
       64,
       {0, 0, 1, 0, 64, 0, 0, 0}},
      {"in the short piece", USB_STREAM_ECHO, 1, 2, 65, {0, 0, 1, 0, 64, 0, 1, 0}},
      {"at the stream's last byte", USB_STREAM_ECHO, 1, 2, 66, {0, 0, 1, 0, 64, 0, 2, 0}},
      {"in the second packet", USB_STREAM_ECHO, 2, 0, 100, {0, 0, 2, 0, 36, 0, 0, 0}},
      {"a short piece alone", USB_STREAM_ECHO, 0, 9, 3, {0, 0, 0, 0, 0, 0, 3, 0}},
      {"through", USB_STREAM_ECHO, 1, 2, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"by the status line, in the first packet",
       USB_STREAM_STATUS,
       1,
       2,
       3,
       {0, 0, 1, 0, 3, 0, 0, 0}},
      {"by the status line, through", USB_STREAM_STATUS, 1, 2, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Position 2 released reads high under the pull-up; driven low it reads low.
  constexpr uint8_t kHigh = 0x0A, kLow = 0x08;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningUnit rig;
    rig.box.WriteCommand(PC_GROUND_MASK);
    rig.box.WriteCommand(0x0F);
    const int total = c.quotient * 64 + c.remainder;
    std::vector<uint8_t> data(static_cast<size_t>(total), kHigh);
    if (c.opcode == USB_STREAM_ECHO && c.stopAt > 0) data[static_cast<size_t>(c.stopAt - 1)] = kLow;
    if (c.opcode == USB_STREAM_STATUS && c.stopAt > 0) {
      // The over-current latch takes the status line low as the byte arrives.
      rig.box.InjectFault(SimFault::OverCurrent(rig.box.Steps() + static_cast<uint64_t>(c.stopAt)));
    }
    const uint64_t steps = rig.box.Steps();
    rig.Send({c.opcode, static_cast<uint8_t>(c.quotient), static_cast<uint8_t>(c.quotient >> 8),
              static_cast<uint8_t>(c.remainder), static_cast<uint8_t>(c.remainder >> 8), 1});
    rig.SendBlock(data);
    const std::optional<std::vector<uint8_t>> reply = rig.Read();
    ASSERT_TRUE(reply.has_value());
    std::vector<uint8_t> expected = c.fields;
    expected.resize(rig.unit.PacketSize(), 0x00);
    EXPECT_EQ(*reply, expected);
    EXPECT_EQ(rig.box.Steps() - steps, static_cast<uint64_t>(c.stopAt > 0 ? c.stopAt : total))
        << "bytes handed to the box";
    EXPECT_FALSE(rig.Read().has_value()) << "a second reply";
    const std::vector<uint8_t> record = rig.Exchange({USB_CONTROL, 0xAA, 0x55, USB_STATUS_RECORD});
    ASSERT_EQ(rig.Status(record), 1);
    EXPECT_EQ(record[16], 0) << "a stop by the box is no failed stream";
  }
}

// Another program holding the unit has it claimed in alternate setting 1; when it lets go the
// unit is free again, back in alternate setting 0, where its bulk end points do not exist.
TEST(SimUsbUnitOwner, AnotherProgramHoldsTheUnitUntilItLetsGo) {
  SimBox box;
  const UsbFirmwareImage firmware;
  SimUsbUnit unit(&box, &firmware);
  unit.HoldByAnotherProgram();
  EXPECT_EQ(unit.Owner(), SimUsbUnit::kOtherProgram);
  EXPECT_EQ(unit.AltSetting(), 1);
  EXPECT_EQ(unit.Claim(kOwner), kUsbErrorBusy);
  EXPECT_EQ(unit.MaxPacketSize(kUsbEp2Out), 512) << "its setting's end points";
  unit.ReleaseByAnotherProgram();
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 0);
  EXPECT_EQ(unit.MaxPacketSize(kUsbEp2Out), kUsbErrorNotFound);
  ASSERT_EQ(unit.Claim(kOwner), kUsbOk);
  EXPECT_EQ(unit.Stats().claims, 1u) << "another program's claim is not this computer's";
  EXPECT_EQ(unit.SetAltSetting(kOwner, 1), kUsbOk);
  EXPECT_EQ(unit.MaxPacketSize(kUsbEp2Out), 512);
  unit.ReleaseByAnotherProgram();
  EXPECT_EQ(unit.Owner(), kOwner) << "it lets go only of its own claim";
  EXPECT_EQ(unit.AltSetting(), 1);
}

// The unit counts each claim made while no program holds the lock file "ZXR7USB.tkn" (the tests
// read it to see that programs search and claim only under the lock), whether the file is
// missing or left behind unlocked by a program that ended; the unit's look at the file leaves it
// free for the next program.
TEST(SimUsbUnitOwner, AClaimWithoutTheLockFileHeldIsCounted) {
  for (const bool leftBehind : {false, true}) {
    SCOPED_TRACE(leftBehind ? "a lock file left behind" : "no lock file");
    const zx::test::TempDir documents;
    const zx::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", documents.path());
    if (leftBehind) zx::test::WriteFileBytes(zx::UsbLockFilePath(), {});
    SimBox box;
    const UsbFirmwareImage firmware;
    SimUsbUnit unit(&box, &firmware);
    for (unsigned claim = 1; claim <= 2; ++claim) {
      ASSERT_EQ(unit.Claim(kOwner), kUsbOk);
      EXPECT_EQ(unit.Stats().claims, claim);
      EXPECT_EQ(unit.Stats().claimsOutsideLock, claim);
      unit.Release(kOwner);
    }
    UsbLockFile lock;
    ASSERT_TRUE(lock.Open()) << lock.Problem();
    ASSERT_EQ(unit.Claim(kOwner), kUsbOk);
    EXPECT_EQ(unit.Stats().claims, 3u);
    EXPECT_EQ(unit.Stats().claimsOutsideLock, 2u) << "a claim under the lock";
  }
}

// A firmware started again starts its session afresh: packets of 64 bytes, no session word, the
// time-out of 5 s, the link not started, no reply waiting; it does not carry the last session's
// settings.
TEST(SimUsbUnitOwner, AFirmwareStartedAgainForgetsTheLastSession) {
  RunningUnit rig;
  ASSERT_EQ(rig.Status(rig.Exchange({USB_LINK_QUERY, 0xAA, 0x55, USB_SET_PACKET_SIZE, 0x00, 0x02})),
            1);
  rig.Send({USB_SET_WORD, 0x34, 0x12});
  rig.SetTimeout(700);
  ASSERT_EQ(rig.unit.PacketSize(), 512u);
  ASSERT_EQ(rig.unit.SessionWord(), 0x1234);
  ASSERT_EQ(rig.unit.TimeoutMs(), 7000u);
  ASSERT_TRUE(rig.unit.LinkStarted());
  rig.Send({USB_WAIT_READY});  // a reply waits on EP8
  const uint8_t hold = 1, run = 0;
  ASSERT_EQ(rig.unit.ControlOut(kOwner, kFirmwareLoadRequest, kCpuControlAddress, &hold, 1), 1);
  ASSERT_EQ(rig.unit.ControlOut(kOwner, kFirmwareLoadRequest, kCpuControlAddress, &run, 1), 1);
  ASSERT_TRUE(rig.unit.FirmwareRunning());
  EXPECT_EQ(rig.unit.PacketSize(), 64u);
  EXPECT_EQ(rig.unit.SessionWord(), 0);
  EXPECT_EQ(rig.unit.TimeoutMs(), 5000u);
  EXPECT_FALSE(rig.unit.LinkStarted());
  uint8_t buffer[64] = {};
  int moved = -1;
  EXPECT_EQ(rig.unit.BulkIn(kOwner, kUsbEp8In, buffer, 64, &moved, 10), kUsbErrorTimeout)
      << "the reply that waited is gone";
}

// A unit plugged in again is a bare controller again: unclaimed, in alternate setting 0 (no bulk
// end points), its firmware gone, its end points empty and none halted.
TEST(SimUsbUnitOwner, AUnitPluggedInAgainStartsAfresh) {
  RunningUnit rig;
  rig.Send({USB_WAIT_READY});  // a reply waits on EP8
  rig.unit.InjectFault(SimUsbFault::Stall(kUsbEp4Out, 0));
  rig.Send({USB_WAIT_READY});
  rig.unit.Unplug();
  EXPECT_FALSE(rig.unit.Present());
  EXPECT_EQ(rig.unit.Claim(kOwner), kUsbErrorNoDevice);
  rig.unit.Replug();
  EXPECT_TRUE(rig.unit.Present());
  EXPECT_EQ(rig.unit.Owner(), 0);
  EXPECT_EQ(rig.unit.AltSetting(), 0);
  EXPECT_FALSE(rig.unit.FirmwareRunning());
  EXPECT_FALSE(rig.unit.CpuHeld());
  EXPECT_EQ(rig.unit.MaxPacketSize(kUsbEp2Out), kUsbErrorNotFound);
  ASSERT_EQ(rig.unit.Claim(kOwner), kUsbOk);
  uint8_t buffer[64] = {USB_WAIT_READY};
  int moved = -1;
  EXPECT_EQ(rig.unit.BulkIn(kOwner, kUsbEp8In, buffer, 64, &moved, 10), kUsbErrorNotFound)
      << "no bulk end point in alternate setting 0";
  ASSERT_EQ(rig.unit.SetAltSetting(kOwner, 1), kUsbOk);
  const uint64_t start = rig.clock.NowUs();
  EXPECT_EQ(rig.unit.BulkIn(kOwner, kUsbEp8In, buffer, 64, &moved, 10), kUsbErrorTimeout)
      << "the reply that waited is gone";
  EXPECT_EQ(rig.unit.BulkOut(kOwner, kUsbEp4Out, buffer, 64, &moved, 10), kUsbErrorTimeout)
      << "no halt, and no firmware to take the data";
  EXPECT_EQ(rig.clock.NowUs() - start, 20'000u);
}

// The identity packet answers the unit's own seven bytes, each in its place.
TEST(SimUsbUnitPackets, TheIdentityIsAnsweredByteForByte) {
  SimUsbUnitConfig config;
  config.identity = {'Z', 'X', 0x31, 0x42, 0x53, 0x64, 0x75};
  RunningUnit rig(true, config);
  std::vector<uint8_t> expected = {0x01, 0x00, 'Z', 'X', 0x31, 0x42, 0x53, 0x64, 0x75};
  expected.resize(rig.unit.PacketSize(), 0x00);
  EXPECT_EQ(rig.Exchange({USB_LINK_CONTROL, 0xAA, 0x55, USB_READ_IDENTITY}), expected);
}

// Each record a test reads back keeps its first 4096 entries and takes no more, however long
// the session runs.
TEST(SimUsbUnitStats, EachRecordKeepsItsFirst4096Entries) {
  constexpr size_t kKept = 4096;
  struct Row {
    const char* what;
    std::function<void(RunningUnit&, uint32_t)> write;
    std::function<std::vector<uint32_t>(const SimUsbUnit&)> record;
  };
  const auto widen = [](const auto& v) { return std::vector<uint32_t>(v.begin(), v.end()); };
  const std::vector<Row> rows = {
      {"time-outs set", [](RunningUnit& rig, uint32_t i) { rig.SetTimeout(i + 1); },
       [](const SimUsbUnit& u) { return u.Stats().timeoutsSet; }},
      {"output control bytes",
       [](RunningUnit& rig, uint32_t) {
         rig.Exchange({USB_LINK_CONTROL, 0xAA, 0x55, USB_SET_OUTPUT, 0xB0});
       },
       [&](const SimUsbUnit& u) { return widen(u.Stats().outputs); }},
      {"CPU control writes",
       [](RunningUnit& rig, uint32_t) {
         const uint8_t hold = 1;
         rig.unit.ControlOut(kOwner, kFirmwareLoadRequest, kCpuControlAddress, &hold, 1);
       },
       [&](const SimUsbUnit& u) { return widen(u.Stats().cpuControl); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunningUnit rig;
    const size_t before = row.record(rig.unit).size();
    ASSERT_LT(before, kKept);
    for (uint32_t i = 0; i < kKept + 5; ++i)
      row.write(rig, i);
    EXPECT_EQ(row.record(rig.unit).size(), kKept);
  }
}
}  // namespace
}  // namespace zx
