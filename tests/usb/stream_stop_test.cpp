// One table of stream-stop cases run through the parallel-port transport (CDrvLPT, the kit,
// a plug-in module, SimParallelPort) and the USB transport (CDrvUSB, the simulated unit at
// full and at high speed), each in front of a box whose routine refuses from a chosen byte
// on. Both give the same counts: on return, the elements not yet started.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/link/drv_lpt.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "sim/sim_parallel_port.h"
#include "tests/support/scoped_driver_kit.h"
#include "tests/usb/usb_fixture.h"

namespace zx::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct StopCase {
  const char* name;
  uint16_t elementSize;
  int16_t count;
  size_t stopAt;  // the byte (from 1) at which the box refuses; 0 never
  int16_t left;   // elements not yet started on return
  int stopped;
};

const StopCase kCases[] = {
    {"all go through", 2, 5, 0, 0, 0},
    {"first byte of the third element", 2, 5, 5, 2, 1},
    {"second byte of the third element", 2, 5, 6, 2, 1},
    {"the very first byte", 2, 5, 1, 4, 1},
    {"the very last byte", 2, 5, 10, 0, 1},
    {"element size 0 counts every element off", 0, 5, 0, 0, 0},
    {"byte elements", 1, 10, 7, 3, 1},
    {"in the short piece after a full 64-byte packet", 3, 40, 100, 6, 1},
    {"the last byte of a 64-byte packet", 3, 40, 64, 18, 1},
    {"the first byte after a 64-byte packet", 3, 40, 65, 18, 1},
    {"in the piece after a 512-byte packet", 8, 100, 600, 25, 1},
    {"the last byte of two whole 512-byte packets", 16, 64, 1024, 0, 1},
    {"the last byte of the first 512-byte packet", 16, 64, 512, 32, 1},
};

struct Outcome {
  int result = -1;
  int16_t count = -1;
  int stopped = -1;
  int16_t linkError = -1;
  Bytes received;
};

Bytes Data(size_t n) {
  Bytes data(n);  // the bytes of a stream, the first n of any longer one
  for (size_t i = 0; i < n; ++i)
    data[i] = static_cast<uint8_t>(i * 5 + 1);
  return data;
}

// Runs a stream through whatever transport is gDriver, with the sink already running.
Outcome RunStream(CDrvBase& drv, const StopCase& c, bool byStatus, Bytes* received,
                  uint32_t deadlineMs) {
  const Bytes data = Data(static_cast<size_t>(std::max<int>(c.count, 0)) * c.elementSize + 1);
  Outcome o;
  o.count = c.count;
  o.stopped = -1;
  SetCommTimeoutMs(deadlineMs);
  o.result = byStatus ? drv.WriteStream(data.data(), c.elementSize, &o.count, &o.stopped)
                      : drv.WriteStreamEcho(data.data(), c.elementSize, &o.count, &o.stopped);
  o.linkError = gLinkError;
  o.received = *received;
  return o;
}

class StreamStopTest : public UsbTest {
 protected:
  StreamStopTest() { clock.SetStepPerReadUs(10); }

  // `hangAfter`: the box stops answering for good once it took that many bytes of the
  // stream (0: it answers throughout).
  Outcome ThroughTheParallelPort(const StopCase& c, bool byStatus, uint64_t hangAfter = 0) {
    // The parallel-port build has no deadline hook.
    SetLinkDeadlineHook(nullptr);
    ResetLptState();
    SimBox box;
    SimParallelPort port(&box, SimParallelPortConfig::OnlyIn(kPortEpp));
    SimPortBackend ports;
    ports.Attach(&port);
    SilentTone tone;
    DriverKit kit(ports, &tone);
    ScopedDriverKit kitGuard(&kit);
    CDrvLPT lpt;
    ScopedDriver installed(&lpt);
    lpt.Open();
    Outcome o;
    if (lpt.ConnectPort(0x378) == kModelR7PL && Sink(box, c.stopAt, hangAfter))
      o = RunStream(lpt, c, byStatus, &received, deadlineMs);
    lpt.Close();
    ResetLptState();
    SetLinkDeadlineHook(&hook);
    return o;
  }

  // `silentAfterStream`: the unit stops answering once the stream's two packets (its command
  // and, for a stream of one packet's data, that data) are in, so the status record a stop asks
  // for never comes.
  Outcome ThroughUsb(const StopCase& c, bool byStatus, bool highSpeed, uint64_t hangAfter = 0,
                     bool silentAfterStream = false) {
    SimBox box(SimBoxConfig{"Zentrix-R7USB"});
    SimUsbBus units;
    const auto unit =
        std::make_shared<SimUsbUnit>(&box, &PlaceholderFirmware(), Identity(1, highSpeed));
    units.Attach(unit);
    CUsbR7USB be(units, kDefaultUsbVendorId, &PlaceholderFirmware());
    gUsbBackEnd = &be;
    CDrvUSB drv;
    ScopedDriver installed(&drv);
    Outcome o;
    if (drv.ConnectUsb() == kModelR7USB && Sink(box, c.stopAt, hangAfter)) {
      if (silentAfterStream) unit->InjectFault(SimUsbFault::Hang(unit->Stats().packets + 3));
      o = RunStream(drv, c, byStatus, &received, deadlineMs);
      // The unit's status record: its failed-stream mark at reply byte 16.
      failedStreamMark = gUsbReplyBuffer[16];
    }
    drv.Close();
    gUsbBackEnd = &backEnd;
    return o;
  }

  bool Sink(SimBox& box, size_t stopAt, uint64_t hangAfter) {
    received.clear();
    box.AddStandIn(kSinkAddress,
                   [this, stopAt] { return std::make_unique<SinkRoutine>(&received, stopAt); });
    static const uint8_t kCode[1] = {0x00};
    const TStoredRoutine routine{kSinkAddress, 1, kCode};
    if (UploadAndCallRoutine(&routine) != 1 || !box.RoutineRunning()) return false;
    if (hangAfter != 0) box.InjectFault(SimFault::NeverReady(box.Steps() + hangAfter));
    return true;
  }

  uint8_t failedStreamMark = 0xEE;
  uint32_t deadlineMs = 10000;
};

TEST_F(StreamStopTest, BothTransportsGiveTheSameCounts) {
  for (const StopCase& c : kCases) {
    for (bool byStatus : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (byStatus ? " (WriteStream)" : " (WriteStreamEcho)"));
      const Outcome lpt = ThroughTheParallelPort(c, byStatus);
      EXPECT_EQ(lpt.result, 1);
      EXPECT_EQ(lpt.count, c.left);
      EXPECT_EQ(lpt.stopped, c.stopped);
      const size_t sent = c.stopAt != 0 ? c.stopAt : size_t(c.count) * c.elementSize;
      EXPECT_EQ(lpt.received, Data(sent));
      for (bool highSpeed : {false, true}) {
        SCOPED_TRACE(highSpeed ? "USB high speed" : "USB full speed");
        const Outcome usb = ThroughUsb(c, byStatus, highSpeed);
        EXPECT_EQ(usb.result, lpt.result);
        EXPECT_EQ(usb.count, lpt.count);
        EXPECT_EQ(usb.stopped, lpt.stopped);
        EXPECT_EQ(usb.received, lpt.received);
      }
    }
  }
}

// A box that stops answering in the middle of a stream is a time-out, not a stop: the stream
// fails with error 1 on both links (the USB unit marks it in its status record).
TEST_F(StreamStopTest, ABoxThatStopsAnsweringMidStreamFailsWithError1OnBoth) {
  const StopCase c{"hangs", 2, 40, 0, 0, 0};
  deadlineMs = 1000;  // the unit's own time-out: 5000 ms
  for (bool byStatus : {true, false}) {
    SCOPED_TRACE(byStatus ? "WriteStream" : "WriteStreamEcho");
    const Outcome lpt = ThroughTheParallelPort(c, byStatus, 7);
    EXPECT_EQ(lpt.result, 0);
    EXPECT_EQ(lpt.linkError, kLinkTimeout);
    EXPECT_EQ(lpt.received, Data(7));
    for (bool highSpeed : {false, true}) {
      SCOPED_TRACE(highSpeed ? "USB high speed" : "USB full speed");
      failedStreamMark = 0xEE;
      const Outcome usb = ThroughUsb(c, byStatus, highSpeed, 7);
      EXPECT_EQ(usb.result, 0);
      EXPECT_EQ(usb.linkError, kLinkTimeout);
      EXPECT_EQ(usb.received, Data(7));
      EXPECT_EQ(failedStreamMark, 1);
    }
  }
}

// A stop whose status record never comes is no stop: the stream fails.
TEST_F(StreamStopTest, AStopWhoseStatusRecordNeverComesFailsTheStream) {
  const StopCase c = kCases[1];  // the first byte of the third element
  deadlineMs = 1000;
  for (bool byStatus : {true, false}) {
    SCOPED_TRACE(byStatus ? "WriteStream" : "WriteStreamEcho");
    const Outcome usb = ThroughUsb(c, byStatus, false, 0, true);
    EXPECT_EQ(usb.received, Data(c.stopAt)) << "the stream itself went as far as the stop";
    EXPECT_EQ(usb.result, 0);
  }
}

TEST_F(StreamStopTest, ANegativeCountIsRefusedOnBoth) {
  const StopCase c{"negative", 2, -1, 0, -1, 0};
  EXPECT_EQ(ThroughTheParallelPort(c, true).result, 0);
  const Outcome usb = ThroughUsb(c, true, true);
  EXPECT_EQ(usb.result, 0);
  EXPECT_EQ(usb.count, -1);
}

}  // namespace
}  // namespace zx::test
