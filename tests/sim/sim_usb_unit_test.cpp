// The simulated USB unit: its boot loader (the firmware load request alone writes its memory or
// holds and releases its CPU, and only as the real controller takes it), its ready waits (as
// long as the box is busy by its own time, no longer, and up to the unit's time-out).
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
#include "usb/usb_firmware.h"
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
  explicit RunningUnit(bool startLink = true) {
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
  SimUsbUnit unit{&box, &firmware_};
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

}  // namespace
}  // namespace zx
