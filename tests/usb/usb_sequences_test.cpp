// The unit sequences step by step: what each one writes to the unit (CPU control, output
// bytes, packets), how long it waits, and what it leaves behind; the primitives' results; the
// boot of an idle unit when the USB stack gives no version; the units a loose enumeration
// offers that are not this model.
#include <unistd.h>

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/link/prog_command.h"
#include "tests/usb/usb_fixture.h"
#include "usb/usb_lock_file.h"
#include "usb/usb_packets.h"

namespace zx::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Chooses the position it was given, whatever the list.
class FixedChooser : public UsbUnitChooser {
 public:
  size_t Choose(const std::vector<std::string>& shown) override {
    lines = shown;
    return pick;
  }
  std::vector<std::string> lines;
  size_t pick = 0;
};

// The simulated bus as a USB stack that reports no version (the driver version query fails).
class VersionlessBus : public UsbSeam {
 public:
  explicit VersionlessBus(SimUsbBus& bus) : bus_(bus) {}
  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t v, uint16_t p) override {
    return bus_.Enumerate(v, p);
  }
  uint32_t StackVersion() override { return 0; }
  bool Simulated() const override { return true; }

 private:
  SimUsbBus& bus_;
};

// The simulated bus as a USB stack that lists every attached unit, whatever its ids.
class LooseBus : public UsbSeam {
 public:
  explicit LooseBus(SimUsbBus& bus) : bus_(bus) {}
  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t, uint16_t) override {
    std::vector<std::shared_ptr<UsbDeviceRef>> all;
    for (size_t i = 0; i < bus_.UnitCount(); ++i) {
      const SimUsbUnitConfig& c = bus_.Unit(i).Config();
      for (auto& ref : bus_.Enumerate(c.vendorId, c.productId))
        if (std::find(all.begin(), all.end(), ref) == all.end()) all.push_back(ref);
    }
    return all;
  }
  uint32_t StackVersion() override { return PackUsbStackVersion(1, 0, 26); }
  bool Simulated() const override { return true; }

 private:
  SimUsbBus& bus_;
};

class UsbSequencesTest : public UsbTest {
 protected:
  UsbSequencesTest() { SetUsbUnitChooser(&chooser); }
  ~UsbSequencesTest() override { SetUsbUnitChooser(nullptr); }

  // The command packets a step sent, by opcode.
  static std::map<uint8_t, uint32_t> Sent(const SimUsbStats& before, const SimUsbStats& after) {
    std::map<uint8_t, uint32_t> sent;
    for (const auto& [op, n] : after.opcodes) {
      const auto it = before.opcodes.find(op);
      const uint32_t was = it == before.opcodes.end() ? 0 : it->second;
      if (n != was) sent[op] = n - was;
    }
    return sent;
  }
  template <typename T>
  static std::vector<T> From(const std::vector<T>& all, size_t at) {
    EXPECT_LE(at, all.size()) << "fewer entries than before the step";
    if (at > all.size()) return {};
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(at), all.end());
  }

  // Opens unit n in alternate setting 1 with its end points, ready for a boot.
  bool OpenForBoot(uint8_t n) {
    return backEnd.OpenUnit(n) && backEnd.SelectAltSetting(1) && backEnd.FindEndPoints();
  }

  FixedChooser chooser;
};

// The present units are the attached units of this model in bus order, at most 127 of them
// (numbers 0 to 126).
TEST_F(UsbSequencesTest, ThePresentUnitsAreTheAttachedOnesUpTo127) {
  EXPECT_TRUE(backEnd.PresentUnits().empty());
  EXPECT_FALSE(FindUsbUnit());
  SimUsbUnitConfig other = Identity(9);
  other.vendorId = 0x1234;
  AddUnit(other);
  AddUnit(Identity(1));
  AddUnit(Identity(2));
  ASSERT_EQ(backEnd.PresentUnits().size(), 2u);
  EXPECT_EQ(backEnd.PresentUnits()[1]->ProductId(), kUsbProductId);
  EXPECT_TRUE(FindUsbUnit());
  for (int i = 3; i <= 128; ++i)
    AddUnit(Identity(static_cast<uint8_t>(i)));
  EXPECT_EQ(backEnd.PresentUnits().size(), 127u);
}

// Alternate setting 1 must have the three end points the link uses (EP6 is not used); the
// packet size is EP2's.
TEST_F(UsbSequencesTest, TheEndPointsAreFoundOnlyWhenAllThreeArePresent) {
  struct Case {
    uint8_t missing;
    bool highSpeed;
    bool found;
    uint32_t packetSize;
  };
  const std::vector<Case> cases = {
      {0, true, true, 512},           {0, false, true, 64},          {kUsbEp6In, true, true, 512},
      {kUsbEp2Out, true, false, 32},  {kUsbEp4Out, true, false, 32}, {kUsbEp8In, true, false, 32},
      {kUsbEp4Out, false, false, 32},
  };
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "missing " << int{c.missing} << " high " << c.highSpeed);
    SimUsbUnitConfig config = Identity(1, c.highSpeed);
    config.missingEndPoint = c.missing;
    AddUnit(config);
    gUsbPacketSize = 32;
    ASSERT_TRUE(backEnd.OpenUnit(static_cast<uint8_t>(i)));
    ASSERT_TRUE(backEnd.SelectAltSetting(1));
    EXPECT_EQ(backEnd.FindEndPoints(), c.found);
    EXPECT_EQ(gUsbPacketSize, c.packetSize);
    EXPECT_EQ(backEnd.DownloadFirmware(), c.found);  // a failed step stops the next
    backEnd.Finish();
  }
}

// A chooser answering a position beyond the list (it cannot be cancelled) takes the first unit.
TEST_F(UsbSequencesTest, AChoiceBeyondTheListTakesTheFirstUnit) {
  SimUsbUnit& first = AddUnit(Identity(1));
  SimUsbUnit& second = AddUnit(Identity(2));
  chooser.pick = 2;
  Connect();
  EXPECT_EQ(chooser.lines, (std::vector<std::string>{"ZX0000000001", "ZX0000000002"}));
  EXPECT_NE(first.Owner(), 0);
  EXPECT_EQ(second.Owner(), 0);
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000001");
}

// The probe waits 1000 ms for the firmware and 100 ms before the speed query; the claim waits
// 1000 ms for the firmware and 500 ms before the session starts; each holds the CPU, lets it
// run, and the probe leaves the unit with CPU control 0 written once more at its end.
TEST_F(UsbSequencesTest, ProbeAndClaimWaitAndWriteTheCpuControlExactly) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  UsbLockFile lock;  // as the search holds it
  ASSERT_TRUE(lock.Open());
  TUsbIdentity id{};
  uint64_t start = clock.NowUs();
  SimUsbStats before = unit.Stats();
  ASSERT_TRUE(backEnd.ProbeUnit(0, &id));
  EXPECT_EQ(clock.NowUs() - start, 1100000u);
  // The packets it sent: packet size 64, speed, packet size; session word; link start and the
  // identity.
  using Packets = std::map<uint8_t, uint32_t>;
  EXPECT_EQ(Sent(before, unit.Stats()), (Packets{{0x11, 3}, {0x20, 1}, {0x2A, 2}}));
  EXPECT_EQ(UsbIdentityText(id), "ZX0000000001");
  EXPECT_EQ(unit.Stats().cpuControl, (Bytes{1, 0, 0}));
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 0);
  EXPECT_FALSE(backEnd.UnitOpen());

  backEnd.SetCurrent({0, id, backEnd.PresentUnits()[0]});
  start = clock.NowUs();
  before = unit.Stats();
  ASSERT_TRUE(backEnd.ClaimUnit());
  EXPECT_EQ(clock.NowUs() - start, 1500000u);
  // The claim asks for the packet size as well: four link queries.
  EXPECT_EQ(Sent(before, unit.Stats()), (Packets{{0x11, 4}, {0x20, 1}, {0x2A, 2}}));
  EXPECT_EQ(unit.Stats().cpuControl, (Bytes{1, 0, 0, 1, 0}));
  EXPECT_TRUE(gUsbUnitOpen);
  EXPECT_EQ(unit.AltSetting(), 1);
  EXPECT_EQ(unit.SessionWord(), 0x1234);
  EXPECT_TRUE(unit.LinkStarted());
  EXPECT_EQ(gUsbPacketSize, 512u);

  // The session's end: the presence check and the finish each write 0, the link ends.
  const size_t at = unit.Stats().cpuControl.size();
  before = unit.Stats();
  ASSERT_TRUE(EndUsbSession());
  EXPECT_EQ(Sent(before, unit.Stats()), (Packets{{0x11, 1}, {0x20, 1}, {0x2A, 1}}));
  EXPECT_EQ(From(unit.Stats().cpuControl, at), (Bytes{0, 0}));
  EXPECT_EQ(unit.SessionWord(), 0xFFFF);
  EXPECT_FALSE(unit.LinkStarted());
  EXPECT_EQ(unit.AltSetting(), 0);
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_FALSE(gUsbUnitOpen);
  EXPECT_EQ(gUsbPacketSize, 64u);
}

// A download the unit refuses stops at the first record, waits 1000 ms all the same and fails;
// the CPU stays held in reset until the finish lets it run.
TEST_F(UsbSequencesTest, ARefusedDownloadStopsAtTheFirstRecord) {
  SimUsbUnitConfig config = Identity(1);
  config.refusesFirmware = true;
  SimUsbUnit& unit = AddUnit(config);
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  ASSERT_TRUE(OpenForBoot(0));
  const uint64_t start = clock.NowUs();
  EXPECT_FALSE(backEnd.DownloadFirmware());
  EXPECT_EQ(clock.NowUs() - start, 1000000u);
  EXPECT_EQ(unit.Stats().refusedWrites, 1u);
  EXPECT_EQ(unit.Stats().memoryWrites, 0u);
  EXPECT_TRUE(unit.CpuHeld());
  EXPECT_EQ(unit.Stats().cpuControl, Bytes{1});
  EXPECT_TRUE(backEnd.Finish());
  EXPECT_EQ(unit.Stats().cpuControl, (Bytes{1, 0}));
  EXPECT_FALSE(unit.CpuHeld());
  EXPECT_FALSE(backEnd.UnitOpen());
  EXPECT_EQ(unit.Owner(), 0);

  // The probe of such a unit: the same.
  TUsbIdentity id{};
  const uint64_t probeStart = clock.NowUs();
  EXPECT_FALSE(backEnd.ProbeUnit(0, &id));
  EXPECT_EQ(clock.NowUs() - probeStart, 1000000u);
  EXPECT_EQ(unit.Stats().refusedWrites, 2u);
  EXPECT_EQ(unit.Stats().cpuControl, (Bytes{1, 0, 1, 0}));
  EXPECT_FALSE(unit.CpuHeld());
  EXPECT_EQ(id, TUsbIdentity{});
}

// A unit whose boot loader refuses the CPU control: the boot fails before any record is sent,
// and says why (once, however often the CPU control is refused after it).
TEST_F(UsbSequencesTest, ARefusedCpuControlFailsTheBootWithItsReason) {
  SimUsbUnitConfig config = Identity(1);
  config.refusesCpuControl = true;
  SimUsbUnit& unit = AddUnit(config);
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  ASSERT_TRUE(OpenForBoot(0));
  shell.Clear();
  EXPECT_FALSE(backEnd.DownloadFirmware());
  EXPECT_FALSE(backEnd.Finish());
  EXPECT_EQ(unit.Stats().memoryWrites + unit.Stats().refusedWrites, 0u);
  EXPECT_TRUE(unit.Stats().cpuControl.empty());
  EXPECT_FALSE(unit.FirmwareRunning());
  const std::string why =
      "simulated bus 1 device 1: the controller's CPU control was not accepted: end point "
      "stalled";
  EXPECT_EQ(LeveledLines(shell), std::vector<std::string>{"3:      " + why});
  EXPECT_EQ(backEnd.Problem(), why);
}

// The search by identity boots each unit in turn, leaves each one idle, and takes the one
// whose identity matches; a unit that refuses the firmware ends the search.
TEST_F(UsbSequencesTest, TheSearchByIdentityStopsAtTheMatchOrAtARefusedDownload) {
  SimUsbUnit& first = AddUnit(Identity(1));
  SimUsbUnit& second = AddUnit(Identity(2));
  SimUsbUnit& third = AddUnit(Identity(3));
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  TUsbIdentity wanted = Identity(2).identity;
  ASSERT_TRUE(backEnd.FindUnitByIdentity(wanted));
  EXPECT_EQ(backEnd.CurrentUnit(), 1);
  EXPECT_EQ(backEnd.Current().identity, wanted);
  EXPECT_EQ(first.Stats().firmwareStarts, 1u);
  EXPECT_EQ(second.Stats().firmwareStarts, 1u);
  EXPECT_EQ(third.Stats().memoryWrites, 0u);
  for (SimUsbUnit* unit : {&first, &second}) {
    EXPECT_EQ(unit->Owner(), 0);
    EXPECT_EQ(unit->AltSetting(), 0);
    EXPECT_EQ(unit->SessionWord(), 0xFFFF);
    // The packet size, the speed query, the word, the link start and the identity; then the
    // session's end: the packet size, the word and the link end.
    EXPECT_EQ(unit->Stats().opcodes,
              (std::map<uint8_t, uint32_t>{
                  {USB_LINK_QUERY, 3}, {USB_SET_WORD, 2}, {USB_LINK_CONTROL, 3}}));
  }
  EXPECT_FALSE(gUsbUnitOpen);

  wanted[6] = 9;
  EXPECT_FALSE(backEnd.FindUnitByIdentity(wanted));
  EXPECT_EQ(backEnd.CurrentUnit(), kUsbNoUnit);
  EXPECT_EQ(backEnd.Current().identity, wanted);
  EXPECT_EQ(third.Stats().firmwareStarts, 1u);
}

TEST_F(UsbSequencesTest, ARefusedDownloadEndsTheSearchByIdentity) {
  SimUsbUnitConfig refusing = Identity(1);
  refusing.refusesFirmware = true;
  SimUsbUnit& first = AddUnit(refusing);
  SimUsbUnit& second = AddUnit(Identity(2));
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  EXPECT_FALSE(backEnd.FindUnitByIdentity(Identity(2).identity));
  EXPECT_EQ(first.Stats().refusedWrites, 1u);
  EXPECT_EQ(first.Owner(), 0);
  EXPECT_EQ(second.Stats().memoryWrites, 0u);
  EXPECT_EQ(second.Stats().claims, 0u);
  EXPECT_EQ(backEnd.CurrentUnit(), kUsbNoUnit);
}

// The transport's own link start: with its flag set it starts the unit's link (2A AA 55 02,
// answered), without it it sends nothing and answers 1; a unit that does not answer fails it.
TEST_F(UsbSequencesTest, StartLinkStartsTheLinkOnlyWhenAsked) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  ASSERT_TRUE(UsbLinkEnd());
  ASSERT_FALSE(unit.LinkStarted());
  SimUsbStats before = unit.Stats();
  EXPECT_EQ(usb.StartLink(0), 1);
  EXPECT_EQ(Sent(before, unit.Stats()), (std::map<uint8_t, uint32_t>{}));
  EXPECT_FALSE(unit.LinkStarted());
  EXPECT_EQ(usb.StartLink(1), 1);
  EXPECT_EQ(Sent(before, unit.Stats()), (std::map<uint8_t, uint32_t>{{USB_LINK_CONTROL, 1}}));
  EXPECT_TRUE(unit.LinkStarted());
  unit.InjectFault(SimUsbFault::Unplug(unit.Stats().packets + 1));
  EXPECT_EQ(usb.StartLink(1), 0);
  EXPECT_EQ(usb.StartLink(0), 1);
}

// Link start, then the output control byte through B0 30 10 10 00 20 A0 E0 F0: 10 ms after
// each but E0, then one second.
TEST_F(UsbSequencesTest, ThePowerUpSequenceSetsEveryOutputByteInOrder) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  const SimUsbStats before = unit.Stats();
  const uint64_t start = clock.NowUs();
  usb.PowerUpSequence();
  EXPECT_EQ(clock.NowUs() - start, 1080000u);
  EXPECT_EQ(From(unit.Stats().outputs, before.outputs.size()),
            (Bytes{0xB0, 0x30, 0x10, 0x10, 0x00, 0x20, 0xA0, 0xE0, 0xF0}));
  EXPECT_EQ(gUsbOutputByte, 0xF0);
  EXPECT_TRUE(unit.LinkStarted());
  EXPECT_EQ(Sent(before, unit.Stats()), (std::map<uint8_t, uint32_t>{{USB_LINK_CONTROL, 10}}));
}

// The link check of a claimed unit: the deadline 50000 ms, then four echoes, each a short
// packet (2C) answered through control 0 and a raw reply, the deadline 5000 ms (sent once,
// then restarted by a queue entry) and a socket code; then the identification under 100000 ms
// (sent, then restarted): identify command, three data bytes, the length and the text block.
TEST_F(UsbSequencesTest, TheLinkCheckEchoesFourPatternsThenIdentifies) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  const SimUsbStats before = unit.Stats();
  ASSERT_EQ(ConnectUsbMachine(), 1);
  EXPECT_EQ(Sent(before, unit.Stats()), (std::map<uint8_t, uint32_t>{{USB_COMMAND, 1},
                                                                     {USB_DATA, 7},
                                                                     {USB_READ, 1},
                                                                     {USB_RAW_REPLY, 4},
                                                                     {USB_SET_TIMEOUT, 3},
                                                                     {USB_CONTROL, 4},
                                                                     {USB_FLUSH, 8},
                                                                     {USB_READ_BLOCK, 1}}));
  EXPECT_EQ(From(unit.Stats().timeoutsSet, before.timeoutsSet.size()),
            (std::vector<uint32_t>{50000, 5000, 100000}));
  EXPECT_EQ(From(unit.Stats().cpuControl, before.cpuControl.size()), Bytes{0});
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7USB);
}

// A unit whose box sends an echo back changed is no programmer: the connection ends at the
// echo, before the identification is asked for.
TEST_F(UsbSequencesTest, AUnitWhoseEchoComesBackChangedIsNoProgrammer) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  boxes.front()->InjectFault(SimFault::StuckBits(0x01, 0x01));
  const SimUsbStats before = unit.Stats();
  EXPECT_EQ(usb.ConnectUsb(), kModelNone);
  const std::map<uint8_t, uint32_t> sent = Sent(before, unit.Stats());
  EXPECT_EQ(sent.count(USB_FLUSH), 1u) << "no echo was sent";
  EXPECT_EQ(sent.count(USB_READ_BLOCK), 0u) << "identified after a failed echo";
  boxes.front()->ClearFaults();
  Connect();
}

// The echo test sends the unit 5000 ms: a deadline of 5000 ms after it only restarts the
// unit's timer (a queue entry), it sends no new time-out.
TEST_F(UsbSequencesTest, TheEchoTestsDeadlineCountsAsSent) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  const SimUsbStats before = unit.Stats();
  ASSERT_EQ(usb.EchoTest(), 1);
  SetCommTimeoutMs(5000);
  EXPECT_EQ(From(unit.Stats().timeoutsSet, before.timeoutsSet.size()), std::vector<uint32_t>{5000});
  EXPECT_EQ(unit.TimeoutMs(), 5000u);
}

// Every primitive answers exactly 1 with error 0 when its reply comes, and 0 with error 1 when
// it does not (a reply that comes late, drained before the next command).
TEST_F(UsbSequencesTest, EveryPrimitiveAnswersOneOrZeroWithItsError) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  SetCommTimeoutMs(5000);
  uint8_t byte = 0;
  int bit = -1;
  uint8_t bits[1] = {};
  const uint8_t list[kPinListSize] = {2, 7 * 4, 6 * 4};
  const std::vector<std::pair<const char*, std::function<int()>>> primitives = {
      {"WriteData", [&] { return usb.WriteData(SocketCode(2, kPinUnchanged)); }},
      {"WriteDataRead", [&] { return usb.WriteDataRead(&byte, SocketCode(2, kPinUnchanged)); }},
      {"DataZeroRead", [&] { return usb.DataZeroRead(&byte); }},
      {"ReadData", [&] { return usb.ReadData(&byte); }},
      {"WaitReady", [&] { return usb.WaitReady(); }},
      {"ReadStatus", [&] { return usb.ReadStatus(&byte); }},
      {"WriteReadStatus", [&] { return usb.WriteReadStatus(&byte, SocketCode(2, kPinUnchanged)); }},
      {"WriteDataTestBit", [&] { return usb.WriteDataTestBit(&bit, SocketCode(2, kPinHighZ)); }},
      {"WriteDataStatusBit",
       [&] { return usb.WriteDataStatusBit(SocketCode(2, kPinHighZ), &bit); }},
      {"StatusBit", [&] { return usb.StatusBit(&bit); }},
      {"WriteCommandTestBit", [&] { return usb.WriteCommandTestBit(&bit, PC_IDLE); }},
      {"WriteCommandStatusBit", [&] { return usb.WriteCommandStatusBit(PC_IDLE, &bit); }},
      {"WriteCommand", [&] { return usb.WriteCommand(PC_IDLE); }},
      {"ReadPinList", [&] { return usb.ReadPinList(bits, list); }},
  };
  for (const auto& [name, run] : primitives) {
    SCOPED_TRACE(name);
    gLinkError = kLinkTimeout;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(gLinkError, kLinkOk);
    unit.InjectFault(SimUsbFault::LateReply(unit.Stats().packets + 1));
    const uint64_t start = clock.NowUs();
    const uint32_t read = unit.Stats().repliesRead;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(gLinkError, kLinkTimeout);
    // The read waits the transfer time-out (100 s), then drains: the late reply at once, then
    // 100 ms for a further one.
    EXPECT_EQ(clock.NowUs() - start, 100100000u);
    EXPECT_EQ(unit.Stats().repliesRead, read + 1) << "the late reply is drained";
    EXPECT_EQ(run(), 1);  // the late reply was drained: the next one answers
    EXPECT_EQ(gLinkError, kLinkOk);
  }
}

// A deadline the unit did not take (no caller can report it) fails the next primitive, whatever
// it is, with error 1, also one that would send nothing (an empty block or stream); so does a
// flush of queued writes that the unit refuses, for every primitive that flushes first, before
// it sends anything of its own. The primitive after it goes through.
TEST_F(UsbSequencesTest, ALostDeadlineOrARefusedFlushFailsWhicheverPrimitiveComesNext) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  SetCommTimeoutMs(5000);
  const uint8_t code = SocketCode(2, kPinUnchanged);
  const uint8_t codes[4] = {code, code, code, code};
  uint8_t buffer[4] = {};
  int16_t count = 0;
  int stopped = 0;
  uint8_t bits[1] = {};
  const uint8_t list[kPinListSize] = {2, 7 * 4, 6 * 4};
  const uint8_t idle[1] = {PC_IDLE};
  const std::vector<uint8_t> idles(600, PC_IDLE);  // more than a packet's entries hold
  struct Primitive {
    const char* name;
    std::function<int()> run;
    bool flushesFirst;
  };
  const std::vector<Primitive> primitives = {
      {"WriteData", [&] { return usb.WriteData(code); }, false},
      {"WaitReady", [&] { return usb.WaitReady(); }, true},
      {"WriteBlock", [&] { return usb.WriteBlock(codes, 4); }, true},
      {"WriteBlock of nothing", [&] { return usb.WriteBlock(codes, 0); }, true},
      {"ReadBlock of nothing", [&] { return usb.ReadBlock(buffer, 0); }, true},
      {"SendPacket", [&] { return usb.SendPacket(idle, 1); }, false},
      {"SendPacket of a long packet",
       [&] { return usb.SendPacket(idles.data(), static_cast<uint16_t>(idles.size())); }, true},
      {"ReadReply of nothing", [&] { return usb.ReadReply(buffer, 0); }, true},
      {"ReadPinList", [&] { return usb.ReadPinList(bits, list); }, true},
      {"WriteStream of nothing",
       [&] {
         count = 0;
         return usb.WriteStream(codes, 1, &count, &stopped);
       },
       true},
      {"WriteStreamEcho of nothing",
       [&] {
         count = 0;
         return usb.WriteStreamEcho(codes, 1, &count, &stopped);
       },
       true},
  };
  uint32_t ms = 6000;
  for (const bool refusedFlush : {false, true}) {
    for (const Primitive& p : primitives) {
      if (refusedFlush && !p.flushesFirst) continue;
      SCOPED_TRACE(std::string(p.name) + (refusedFlush ? " after a refused flush" : ""));
      const uint64_t packets = unit.Stats().packets;
      unit.InjectFault(SimUsbFault::Stall(kUsbEp2Out, packets + 1));
      if (refusedFlush) {
        gUsbTransferMode = kUsbModeQueued;
        ASSERT_EQ(usb.WriteData(code), 1);
      } else {
        ASSERT_FALSE(SetUsbTimeout(ms += 10)) << "the deadline went through";
      }
      gLinkError = kLinkOk;
      EXPECT_EQ(p.run(), 0);
      EXPECT_EQ(gLinkError, kLinkTimeout);
      if (refusedFlush) {
        EXPECT_EQ(unit.Stats().packets, packets + 1) << "sent on after the refused flush";
      }
      gUsbTransferMode = kUsbModeImmediate;
      EXPECT_EQ(p.run(), 1);
      EXPECT_EQ(gLinkError, kLinkOk);
    }
  }
}

// Blocks, replies, long packets and streams of 32768 bytes and more, and stream elements of
// more than 255 bytes, are refused with error 1 before any packet goes out.
TEST_F(UsbSequencesTest, TransfersOfTheLinksLimitAndMoreSendNothing) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  Bytes big(32768, 0x00);
  int16_t count = 0;
  int stopped = 0;
  const std::vector<std::pair<const char*, std::function<int()>>> cases = {
      {"WriteBlock", [&] { return usb.WriteBlock(big.data(), 32768); }},
      {"ReadBlock", [&] { return usb.ReadBlock(big.data(), 32768); }},
      {"ReadBlockAck", [&] { return usb.ReadBlockAck(big.data(), 32768); }},
      {"ReadReply", [&] { return usb.ReadReply(big.data(), 32768); }},
      {"SendPacket", [&] { return usb.SendPacket(big.data(), 32768); }},
      {"WriteStream",
       [&] {
         count = 16384;
         return usb.WriteStream(big.data(), 2, &count, &stopped);
       }},
      {"WriteStreamEcho",
       [&] {
         count = 16384;
         return usb.WriteStreamEcho(big.data(), 2, &count, &stopped);
       }},
      {"an element of 256 bytes",
       [&] {
         count = 2;
         return usb.WriteStream(big.data(), 256, &count, &stopped);
       }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    const uint64_t packets = unit.Stats().packets;
    gLinkError = kLinkOk;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(gLinkError, kLinkTimeout);
    EXPECT_EQ(unit.Stats().packets, packets);
  }
}

// The back-end's transfers refuse with nothing sent to a unit or read from it: every one while
// no unit is open (never opened, or closed after a session), the command and reply packets also
// on an open unit while the packet size is not one a unit uses. Block data takes its length from
// the caller, not from the packet size. A refused reply leaves no status word behind.
TEST_F(UsbSequencesTest, TransfersWithoutAUnitOrAPacketSizeReachNothing) {
  AddUnit(Identity(1));
  RecordingBus recording(bus);
  CUsbR7USB recorded(recording, kDefaultUsbVendorId, &PlaceholderFirmware());
  Bytes data(64, 0x5A);
  struct Transfer {
    const char* name;
    std::function<bool()> run;
    bool packetSized;
    bool clearsStatus;
  };
  const std::vector<Transfer> transfers = {
      {"command packet", [&] { return recorded.SendCommandPacket(); }, true, false},
      {"reply packet", [&] { return recorded.ReadReplyPacket(); }, true, true},
      {"block write", [&] { return recorded.WriteDataBlock(data.data(), 64); }, false, false},
      {"block read", [&] { return recorded.ReadDataBlock(data.data(), 64); }, false, false},
  };
  auto expectRefused = [&](const Transfer& t) {
    SCOPED_TRACE(t.name);
    const size_t calls = recording.Calls().size();
    const uint64_t packets = bus.Unit(0).Stats().packets;
    gUsbReplyBuffer[0] = 0x01;
    EXPECT_FALSE(t.run());
    EXPECT_EQ(recording.Calls().size(), calls);
    EXPECT_EQ(bus.Unit(0).Stats().packets, packets);
    if (t.clearsStatus) {
      EXPECT_EQ(UsbReplyStatus(), 0);
    }
  };

  for (uint32_t size : {64u, 512u}) {
    SCOPED_TRACE("never opened, packet size " + std::to_string(size));
    gUsbPacketSize = size;
    for (const Transfer& t : transfers)
      expectRefused(t);
  }

  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  ASSERT_TRUE(recorded.OpenUnit(0) && recorded.SelectAltSetting(1) && recorded.FindEndPoints());
  ASSERT_TRUE(recorded.DownloadFirmware());
  const uint32_t packetSize = gUsbPacketSize;
  for (uint32_t size : {0u, 32u, 63u, 65u, 256u, 511u, 513u, 1024u}) {
    SCOPED_TRACE("open, packet size " + std::to_string(size));
    gUsbPacketSize = size;
    for (const Transfer& t : transfers) {
      if (t.packetSized) expectRefused(t);
    }
    gUsbPacketSize = packetSize;
  }
  // The same unit, with the packet size its firmware starts with, answers a packet-size query.
  const size_t calls = recording.Calls().size();
  gUsbPacketSize = 64;
  gUsbSendBuffer[0] = USB_LINK_QUERY;
  gUsbSendBuffer[1] = kLongFormMark1;
  gUsbSendBuffer[2] = kLongFormMark2;
  gUsbSendBuffer[3] = USB_QUERY_PACKET_SIZE;
  ASSERT_TRUE(recorded.SendCommandPacket());
  ASSERT_TRUE(recorded.ReadReplyPacket());
  EXPECT_EQ(UsbReply16(2), 64);
  EXPECT_EQ(recording.Calls().size(), calls + 2);
  gUsbPacketSize = packetSize;

  recorded.Close();
  for (const Transfer& t : transfers) {
    SCOPED_TRACE("closed");
    expectRefused(t);
  }
}

// A seam over another that reports itself as a real USB stack.
class RealStack final : public UsbSeam {
 public:
  explicit RealStack(UsbSeam& inner) : inner_(inner) {}
  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t v, uint16_t p) override {
    return inner_.Enumerate(v, p);
  }
  uint32_t StackVersion() override { return inner_.StackVersion(); }
  bool Simulated() const override { return false; }

 private:
  UsbSeam& inner_;
};

// Every step of the back-end that fails clears the step flag: until a step succeeds again, the
// CPU control (also as the presence check) and the firmware download are refused with nothing
// sent to the unit and no time spent. Each row fails one step and checks what the failure left
// of the unit and the link state; on a unit still open the next step that succeeds opens the
// way again.
TEST_F(UsbSequencesTest, EveryFailedStepRefusesTheCpuControlAndTheDownloadAfterIt) {
  RecordingBus recording(bus);
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  Bytes data(16, 0x5A);
  struct Row {
    const char* what;
    std::function<void(SimUsbUnitConfig*)> configure;  // null: a good unit
    bool firmware;                                     // the back-end has an image
    // Brings the back-end to the step (true when it got there).
    std::function<bool(CUsbR7USB&, SimUsbUnit&)> prepare;
    std::function<bool(CUsbR7USB&, SimUsbUnit&)> step;  // the step, which fails
    // What the failure left (the unit, the back-end, the link state).
    std::function<void(CUsbR7USB&, SimUsbUnit&)> left;
    bool realStack = false;  // the stack is a real one's: a placeholder image is not sent
  };
  const auto open = [&](CUsbR7USB& be, SimUsbUnit& unit) {
    const SimUsbUnitConfig& c = unit.Config();
    const auto refs = recording.Enumerate(c.vendorId, c.productId);
    return !refs.empty() && be.OpenDevice(refs.back());
  };
  const auto endPoints = [&](CUsbR7USB& be, SimUsbUnit& unit) {
    return open(be, unit) && be.SelectAltSetting(1) && be.FindEndPoints();
  };
  const auto booted = [&](CUsbR7USB& be, SimUsbUnit& unit) {
    return endPoints(be, unit) && be.DownloadFirmware();
  };
  const auto isOpen = [](bool opened, uint8_t alt) {
    return [opened, alt](CUsbR7USB& be, SimUsbUnit& unit) {
      EXPECT_EQ(be.UnitOpen(), opened);
      EXPECT_EQ(unit.AltSetting(), alt);
      EXPECT_EQ(unit.Owner() != 0, opened);
    };
  };
  // A failed read clears the reply status that an earlier reply left (01 here).
  const auto statusCleared = [&](bool opened, uint8_t alt) {
    return [&, opened, alt](CUsbR7USB& be, SimUsbUnit& unit) {
      isOpen(opened, alt)(be, unit);
      EXPECT_EQ(UsbReplyStatus(), 0);
    };
  };
  const auto readReplyAfterAStatus = [](CUsbR7USB& be, SimUsbUnit&) {
    gUsbReplyBuffer[0] = gUsbReplyBuffer[1] = 0x01;
    return be.ReadReplyPacket();
  };
  // Open in alternate setting 1, and not a byte of the image sent, nor the CPU held for it.
  const auto nothingSent = [&](CUsbR7USB& be, SimUsbUnit& unit) {
    isOpen(true, 1)(be, unit);
    EXPECT_TRUE(unit.Stats().cpuControl.empty());
    EXPECT_EQ(unit.Stats().memoryWrites, 0u);
  };
  const std::vector<Row> rows = {
      {"OpenUnit past the present units", nullptr, true, open,
       [](CUsbR7USB& be, SimUsbUnit&) { return be.OpenUnit(99); }, isOpen(false, 0)},
      {"OpenDevice of a unit another program holds", nullptr, true,
       [](CUsbR7USB&, SimUsbUnit& unit) { return unit.HoldByAnotherProgram(), true; }, open,
       [](CUsbR7USB& be, SimUsbUnit& unit) {
         EXPECT_FALSE(be.UnitOpen());
         EXPECT_EQ(unit.Owner(), SimUsbUnit::kOtherProgram);
         EXPECT_EQ(unit.AltSetting(), 1);
       }},
      {"MatchModelPid of a unit of another maker",
       [](SimUsbUnitConfig* c) { c->vendorId = 0x1234; }, true, open,
       [](CUsbR7USB& be, SimUsbUnit&) { return be.MatchModelPid(); }, isOpen(true, 0)},
      {"SelectAltSetting refused", [](SimUsbUnitConfig* c) { c->altSettingError = kUsbErrorIo; },
       true, open, [](CUsbR7USB& be, SimUsbUnit&) { return be.SelectAltSetting(1); },
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         isOpen(true, 0)(be, unit);
         EXPECT_EQ(be.GetAltSetting(), 0);
       }},
      {"FindEndPoints without EP4", [](SimUsbUnitConfig* c) { c->missingEndPoint = kUsbEp4Out; },
       true,
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         gUsbPacketSize = 64;
         return open(be, unit) && be.SelectAltSetting(1);
       },
       [](CUsbR7USB& be, SimUsbUnit&) { return be.FindEndPoints(); },
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         isOpen(true, 1)(be, unit);
         EXPECT_EQ(gUsbPacketSize, 64u);
       }},
      {"FindEndPoints in alternate setting 0", nullptr, true,
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         gUsbPacketSize = 64;
         return open(be, unit);
       },
       [](CUsbR7USB& be, SimUsbUnit&) { return be.FindEndPoints(); },
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         isOpen(true, 0)(be, unit);
         EXPECT_EQ(gUsbPacketSize, 64u);
       }},
      {"WriteCpuControl refused", [](SimUsbUnitConfig* c) { c->refusesCpuControl = true; }, true,
       endPoints, [](CUsbR7USB& be, SimUsbUnit&) { return be.HoldCpu(); },
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         isOpen(true, 1)(be, unit);
         EXPECT_FALSE(unit.CpuHeld());
       }},
      {"DownloadFirmware, a record refused", [](SimUsbUnitConfig* c) { c->refusesFirmware = true; },
       true, endPoints, [](CUsbR7USB& be, SimUsbUnit&) { return be.DownloadFirmware(); },
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         isOpen(true, 1)(be, unit);
         EXPECT_TRUE(unit.CpuHeld());  // held until the next finish or download
         EXPECT_EQ(unit.Stats().refusedWrites, 1u);
         EXPECT_EQ(unit.Stats().memoryWrites, 0u);
         EXPECT_FALSE(unit.FirmwareRunning());
       }},
      {"DownloadFirmware without an image", nullptr, false, endPoints,
       [](CUsbR7USB& be, SimUsbUnit&) { return be.DownloadFirmware(); }, nothingSent},
      {"DownloadFirmware of the placeholder image through a real stack", nullptr, true, endPoints,
       [](CUsbR7USB& be, SimUsbUnit&) { return be.DownloadFirmware(); }, nothingSent, true},
      {"SendCommandPacket with a packet size no unit has", nullptr, true,
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         if (!endPoints(be, unit)) return false;
         gUsbPacketSize = 32;
         return true;
       },
       [](CUsbR7USB& be, SimUsbUnit&) { return be.SendCommandPacket(); },
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         isOpen(true, 1)(be, unit);
         EXPECT_EQ(unit.Stats().packets, 0u);
       }},
      {"SendCommandPacket that no firmware takes", nullptr, true, endPoints,
       [](CUsbR7USB& be, SimUsbUnit&) { return be.SendCommandPacket(); }, isOpen(true, 1)},
      {"SendCommandPacket on a stalled EP2", nullptr, true,
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         unit.InjectFault(SimUsbFault::Stall(kUsbEp2Out, 1));
         return booted(be, unit);
       },
       [](CUsbR7USB& be, SimUsbUnit&) { return be.SendCommandPacket(); },
       [&](CUsbR7USB& be, SimUsbUnit& unit) {
         isOpen(true, 1)(be, unit);
         EXPECT_TRUE(unit.FirmwareRunning());
       }},
      {"WriteDataBlock that no firmware takes", nullptr, true, endPoints,
       [&](CUsbR7USB& be, SimUsbUnit&) { return be.WriteDataBlock(data.data(), 16); },
       isOpen(true, 1)},
      {"ReadDataBlock of data that does not come", nullptr, true, booted,
       [&](CUsbR7USB& be, SimUsbUnit&) {
         gUsbReplyBuffer[0] = gUsbReplyBuffer[1] = 0x01;
         return be.ReadDataBlock(data.data(), 16);
       },
       statusCleared(true, 1)},
      {"ReadReplyPacket of a reply that does not come", nullptr, true, booted,
       readReplyAfterAStatus, statusCleared(true, 1)},
      {"ReadReplyPacket with no unit open", nullptr, true,
       [](CUsbR7USB&, SimUsbUnit&) { return true; }, readReplyAfterAStatus,
       statusCleared(false, 0)},
      {"IsUnitPresent on a unit unplugged", nullptr, true, booted,
       [](CUsbR7USB& be, SimUsbUnit& unit) {
         unit.Unplug();
         return be.IsUnitPresent();
       },
       [](CUsbR7USB& be, SimUsbUnit&) { EXPECT_TRUE(be.UnitOpen()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SimUsbUnitConfig config = Identity(1);
    if (row.configure) row.configure(&config);
    SimUsbUnit& unit = AddUnit(config);
    RealStack real(recording);
    CUsbR7USB be(row.realStack ? static_cast<UsbSeam&>(real) : recording, kDefaultUsbVendorId,
                 row.firmware ? &PlaceholderFirmware() : nullptr);
    ASSERT_TRUE(row.prepare(be, unit));
    const auto refs = recording.Enumerate(config.vendorId, config.productId);
    ASSERT_FALSE(refs.empty());
    be.SetCurrent({0, config.identity, refs.back()});
    EXPECT_FALSE(row.step(be, unit));
    row.left(be, unit);

    const size_t calls = recording.Calls().size();
    const SimUsbStats stats = unit.Stats();
    const uint64_t start = clock.NowUs();
    EXPECT_FALSE(be.WriteCpuControl(0));
    EXPECT_FALSE(be.HoldCpu());
    EXPECT_FALSE(be.RunCpu());
    EXPECT_FALSE(be.IsUnitPresent());
    EXPECT_FALSE(be.DownloadFirmware());
    EXPECT_EQ(recording.Calls().size(), calls) << "a refused step reached the unit";
    EXPECT_EQ(unit.Stats().cpuControl, stats.cpuControl);
    EXPECT_EQ(unit.Stats().memoryWrites, stats.memoryWrites);
    EXPECT_EQ(clock.NowUs(), start);
    row.left(be, unit);
    if (be.UnitOpen()) {
      // A step that succeeds opens the way again: the CPU control reaches the unit.
      EXPECT_TRUE(be.SelectAltSetting(be.GetAltSetting()));
      be.WriteCpuControl(0);
      EXPECT_EQ(recording.Calls().size(), calls + 1);
    }
    be.Close();
  }
}

// Opening a unit by its number claims it in alternate setting 1; a number past the present
// units opens nothing.
TEST_F(UsbSequencesTest, OpenUsbUnitClaimsTheNumberedUnitInAlternateSetting1) {
  AddUnit(Identity(1));
  SimUsbUnit& second = AddUnit(Identity(2));
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  EXPECT_FALSE(OpenUsbUnit(2));
  EXPECT_FALSE(gUsbUnitOpen);
  EXPECT_FALSE(backEnd.UnitOpen());
  ASSERT_TRUE(OpenUsbUnit(1));
  EXPECT_TRUE(gUsbUnitOpen);
  EXPECT_TRUE(backEnd.UnitOpen());
  EXPECT_NE(second.Owner(), 0);
  EXPECT_EQ(second.AltSetting(), 1);
  EXPECT_EQ(bus.Unit(0).Owner(), 0);
}

// A USB stack that gives no version makes the session's end boot an idle unit again: the
// first idle unit is claimed, booted, and its link set up.
class UsbRebootTest : public UsbSequencesTest {
 protected:
  UsbRebootTest() { gUsbBackEnd = &versionless; }
  ~UsbRebootTest() override {
    gUsbBackEnd = &backEnd;
    versionless.Close();
  }
  VersionlessBus seam{bus};
  CUsbR7USB versionless{seam, kDefaultUsbVendorId, &PlaceholderFirmware()};
};

TEST_F(UsbRebootTest, TheFirstIdleUnitIsClaimedAndBootedAgain) {
  SimUsbUnit& held = AddUnit(Identity(1));
  SimUsbUnit& idle = AddUnit(Identity(2));
  held.HoldByAnotherProgram();
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  const uint64_t start = clock.NowUs();
  ASSERT_TRUE(RebootUsbUnit());
  EXPECT_EQ(clock.NowUs() - start, 1500000u);
  EXPECT_EQ(versionless.CurrentUnit(), 1);
  EXPECT_TRUE(gUsbUnitOpen);
  EXPECT_NE(idle.Owner(), 0);
  EXPECT_EQ(idle.AltSetting(), 1);
  EXPECT_TRUE(idle.FirmwareRunning());
  EXPECT_TRUE(idle.LinkStarted());
  EXPECT_EQ(idle.SessionWord(), 0x1234);
  EXPECT_EQ(idle.PacketSize(), 512u);
  EXPECT_EQ(gUsbPacketSize, 512u);
  EXPECT_EQ(idle.Stats().cpuControl, (Bytes{1, 0}));
  EXPECT_EQ(held.Stats().memoryWrites, 0u);
  // The unit stays present for the next check, and EnsureUsbUnit boots it once more, claimed
  // afresh as the first idle unit.
  EXPECT_TRUE(versionless.IsUnitPresent());
  const uint32_t claims = idle.Stats().claims;
  ASSERT_TRUE(EnsureUsbUnit());
  EXPECT_EQ(idle.Stats().claims, claims + 1);
  EXPECT_EQ(versionless.CurrentUnit(), 1);
  EXPECT_EQ(idle.Stats().firmwareStarts, 2u);
  EXPECT_NE(idle.Owner(), 0);
}

// A unit that refuses alternate setting 1, or lacks an end point there, is passed over and
// released: the next one is claimed; when none is left, the reboot fails with every unit free.
TEST_F(UsbRebootTest, AUnitWithoutTheBulkSettingIsPassedOver) {
  SimUsbUnitConfig noSetting = Identity(1);
  noSetting.altSettingError = kUsbErrorIo;
  SimUsbUnitConfig noEndPoint = Identity(2);
  noEndPoint.missingEndPoint = kUsbEp4Out;
  const std::vector<SimUsbUnit*> passed = {&AddUnit(noSetting), &AddUnit(noEndPoint)};
  SimUsbUnit& good = AddUnit(Identity(3));
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  // Without the good unit on the bus, then with it.
  for (const bool goodPresent : {false, true}) {
    SCOPED_TRACE(goodPresent ? "a good unit last" : "no good unit");
    if (goodPresent) {
      good.Replug();
    } else {
      good.Unplug();
    }
    EXPECT_EQ(RebootUsbUnit(), goodPresent);
    EXPECT_EQ(gUsbUnitOpen, goodPresent);
    EXPECT_EQ(versionless.UnitOpen(), goodPresent);
    EXPECT_EQ(good.FirmwareRunning(), goodPresent);
    if (goodPresent) {
      EXPECT_EQ(versionless.CurrentUnit(), 2);
      EXPECT_NE(good.Owner(), 0);
    }
    for (const SimUsbUnit* unit : passed) {
      EXPECT_EQ(unit->Owner(), 0);
      EXPECT_EQ(unit->Stats().memoryWrites, 0u);
    }
  }
}

TEST_F(UsbRebootTest, AUnitThatTakesNoFirmwareIsReleased) {
  SimUsbUnitConfig config = Identity(1);
  config.refusesFirmware = true;
  SimUsbUnit& unit = AddUnit(config);
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  EXPECT_FALSE(RebootUsbUnit());
  EXPECT_FALSE(gUsbUnitOpen);
  EXPECT_FALSE(versionless.UnitOpen());
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 0);
  // Held in reset for the download, let run by the finish.
  EXPECT_EQ(unit.Stats().cpuControl, (Bytes{1, 0}));
  EXPECT_FALSE(unit.CpuHeld());
}

// A stack that lists units of other ids too: only this model's unit is probed and claimed.
TEST_F(UsbSequencesTest, AUnitOfAnotherProductIsNeitherProbedNorClaimed) {
  SimUsbUnitConfig other = Identity(1);
  other.productId = 0x2005;
  SimUsbUnit& stranger = AddUnit(other);
  SimUsbUnit& ours = AddUnit(Identity(2));
  LooseBus seam(bus);
  CUsbR7USB loose(seam, kDefaultUsbVendorId, &PlaceholderFirmware());
  gUsbBackEnd = &loose;
  EXPECT_EQ(usb.ConnectUsb(), kModelR7USB);
  EXPECT_TRUE(chooser.lines.empty());
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000002");
  EXPECT_NE(ours.Owner(), 0);
  EXPECT_EQ(stranger.Owner(), 0);
  EXPECT_EQ(stranger.Stats().memoryWrites, 0u);
  EXPECT_TRUE(stranger.Stats().cpuControl.empty());
  usb.Close();
  gUsbBackEnd = &backEnd;
}

// The lock file: created, or emptied when present, and locked; a second holder is refused
// with the reason; Close deletes the file, CloseKeepingFile leaves it; a file that replaced
// the one the holder locked is refused like a held one.
TEST_F(UsbSequencesTest, TheLockFileIsEmptiedLockedAndDeletedOrKept) {
  const std::string path = UsbLockFilePath();
  WriteFileBytes(path, Bytes{'o', 'l', 'd'});
  {
    UsbLockFile first;
    ASSERT_TRUE(first.Open()) << first.Problem();
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(first.Problem(), "");
    EXPECT_EQ(ReadFileBytes(path), Bytes{});
    ASSERT_TRUE(first.Open()) << "opened again by its holder";
    EXPECT_TRUE(first.Held());
    UsbLockFile second;
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Problem(), path + ": held by another program");
    first.CloseKeepingFile();
    EXPECT_FALSE(first.Held());
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    ASSERT_TRUE(second.Open()) << second.Problem();
    EXPECT_EQ(second.Problem(), "");
    second.Close();
    EXPECT_FALSE(second.Held());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    ASSERT_TRUE(second.Open());
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);  // the destructor deletes a held file

  // A program started with its standard input closed gets descriptor 0 for the file: it is
  // locked, released and deleted all the same.
  const int savedInput = ::dup(0);
  ASSERT_GE(savedInput, 0);
  ::close(0);
  bool firstOpened = false, firstHeld = false, firstReleased = false, kept = false;
  bool secondOpened = false, secondReleased = false, deleted = false;
  {
    UsbLockFile first;
    firstOpened = first.Open();
    firstHeld = first.Held();
    first.CloseKeepingFile();
    firstReleased = !first.Held();
    kept = ::access(path.c_str(), F_OK) == 0;
    UsbLockFile second;
    secondOpened = second.Open();
    second.Close();
    secondReleased = !second.Held();
    deleted = ::access(path.c_str(), F_OK) != 0;
  }
  ::dup2(savedInput, 0);
  ::close(savedInput);
  EXPECT_TRUE(firstOpened);
  EXPECT_TRUE(firstHeld);
  EXPECT_TRUE(firstReleased);
  EXPECT_TRUE(kept);
  EXPECT_TRUE(secondOpened);  // the first one's lock is gone
  EXPECT_TRUE(secondReleased);
  EXPECT_TRUE(deleted);
}

// The USB build's deadlines: exactly 1000, 2000 and 3000 ms become 5000 ms; a kernel block
// runs at least 5 s with its writes queued until the outermost block ends; a failed block
// keeps its own error even when the flush goes through.
TEST_F(UsbSequencesTest, TheBuildHookMapsDeadlinesAndQueuesNestedBlocks) {
  const std::vector<std::pair<uint32_t, uint32_t>> maps = {
      {999, 999},   {1000, 5000}, {1001, 1001}, {1999, 1999}, {2000, 5000},
      {2001, 2001}, {3000, 5000}, {3001, 3001}, {4000, 4000}, {0, 0}};
  for (const auto& [ms, mapped] : maps)
    EXPECT_EQ(hook.Map(ms), mapped) << ms;
  EXPECT_EQ(hook.PinListMs(), 100000u);

  AddUnit(Identity(1));
  Connect();
  SetCommTimeoutMs(5000);
  EXPECT_EQ(hook.BlockBegin(4), 5);
  EXPECT_EQ(gUsbTransferMode, kUsbModeQueued);
  EXPECT_EQ(hook.BlockBegin(6), 6);
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinLow)), 1);
  EXPECT_EQ(hook.BlockEnd(1), 1u);  // the inner block: still queued
  EXPECT_EQ(gUsbTransferMode, kUsbModeQueued);
  EXPECT_FALSE(gUsbQueueEmpty);
  gLinkError = kLinkOverCurrent;
  EXPECT_EQ(hook.BlockEnd(0), 0u);
  EXPECT_EQ(gLinkError, kLinkOverCurrent);
  EXPECT_EQ(gUsbTransferMode, kUsbModeImmediate);
  EXPECT_TRUE(gUsbQueueEmpty);
  EXPECT_EQ(hook.BlockEnd(7), 7u);  // no block open: nothing queued, the result stands
}

// The USB stack's results are libusb's own numbers, each with the words the messages show.
// The status record's fields lie in the reply from byte 2 on, little-endian and unpadded: a u16
// at 2, a u16 at 4, a byte at 6, a u16 at 7, a u32 at 9, six bytes at 13, a u32 at 19 and a u16
// at 23; the failed-stream mark is reply byte 16.
TEST(UsbStatusRecord, EachFieldIsReadFromItsOwnBytes) {
  uint8_t reply[64] = {};
  for (int i = 0; i < 64; ++i)
    reply[i] = static_cast<uint8_t>(0x10 + i);
  const TUsbStatusRecord r = ParseUsbStatusRecord(reply);
  EXPECT_EQ(r.a, 0x1312);
  EXPECT_EQ(r.b, 0x1514);
  EXPECT_EQ(r.c, 0x16);
  EXPECT_EQ(r.d, 0x1817);
  EXPECT_EQ(r.e, 0x1C1B1A19u);
  EXPECT_EQ(Bytes(r.f, r.f + 6), (Bytes{0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22}));
  EXPECT_EQ(r.g, 0x26252423u);
  EXPECT_EQ(r.h, 0x2827);
  EXPECT_EQ(r.FailedStream(), 0x20);
}

TEST(UsbStatus, EachResultHasLibusbsNumberAndItsWords) {
  struct Case {
    int status;
    int libusb;
    const char* text;
  };
  const std::vector<Case> cases = {
      {kUsbOk, LIBUSB_SUCCESS, "done"},
      {kUsbErrorIo, LIBUSB_ERROR_IO, "input/output error"},
      {kUsbErrorInvalidParam, LIBUSB_ERROR_INVALID_PARAM, "invalid parameter"},
      {kUsbErrorAccess, LIBUSB_ERROR_ACCESS,
       "access denied: install the udev rule usb/60-zentrix.rules"},
      {kUsbErrorNoDevice, LIBUSB_ERROR_NO_DEVICE, "no device (unplugged)"},
      {kUsbErrorNotFound, LIBUSB_ERROR_NOT_FOUND, "not found"},
      {kUsbErrorBusy, LIBUSB_ERROR_BUSY, "held by another program"},
      {kUsbErrorTimeout, LIBUSB_ERROR_TIMEOUT, "timed out"},
      {kUsbErrorOverflow, LIBUSB_ERROR_OVERFLOW, "overflow"},
      {kUsbErrorPipe, LIBUSB_ERROR_PIPE, "end point stalled"},
      {kUsbErrorOther, LIBUSB_ERROR_OTHER, "failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, c.libusb) << c.text;
    EXPECT_STREQ(UsbStatusText(c.status), c.text);
  }
  EXPECT_STREQ(UsbStatusText(1), "done");  // a count of bytes moved
  EXPECT_STREQ(UsbStatusText(-10), "failed");
  EXPECT_STREQ(UsbStatusText(LIBUSB_ERROR_INTERRUPTED), "failed");
}

// The numbers the unit and its firmware know too: the simulated unit is built from the same
// names, so only their values here tell a moved one.
TEST(UsbNumbers, TheLinksNumbersAreTheUnitsOwn) {
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"product id", kUsbProductId, 0x2004},
      {"units", kUsbMaxUnits, 127},
      {"no unit", kUsbNoUnit, 255},
      {"identity bytes", kUsbIdentitySize, 7},
      {"EP2", kUsbEp2Out, 0x02},
      {"EP4", kUsbEp4Out, 0x04},
      {"EP6", kUsbEp6In, 0x86},
      {"EP8", kUsbEp8In, 0x88},
      {"transfer time-out", kUsbTransferTimeoutMs, 100000},
      {"drain time-out", kUsbDrainTimeoutMs, 100},
      {"largest packet", kUsbMaxPacket, 512},
      {"session start", kUsbSessionStart, 0x1234},
      {"session end", kUsbSessionEnd, 0xFFFF},
      {"CPU control", kCpuControlAddress, 0xE600},
      {"firmware load request", kFirmwareLoadRequest, 0xA0},
      {"queue bytes", kUsbQueueSize, 512},
      {"queued mode", kUsbModeQueued, 1},
      {"immediate mode", kUsbModeImmediate, 2},
      {"longest block", kUsbMaxBlock, 32767},
      // The firmware's opcodes, the sub-codes of its long forms and the queue's entry codes.
      {"00 command", USB_COMMAND, 0x00},
      {"01 data", USB_DATA, 0x01},
      {"02 read", USB_READ, 0x02},
      {"03 ready wait", USB_WAIT_READY, 0x03},
      {"04 data, read", USB_DATA_READ, 0x04},
      {"09 pin list", USB_PIN_LIST, 0x09},
      {"0A data, status bit", USB_DATA_STATUS, 0x0A},
      {"0B status bit", USB_STATUS, 0x0B},
      {"0C command, status bit", USB_COMMAND_STATUS, 0x0C},
      {"0D status byte", USB_READ_STATUS, 0x0D},
      {"0E raw reply", USB_RAW_REPLY, 0x0E},
      {"0F long packet", USB_LONG_PACKET, 0x0F},
      {"11 link query", USB_LINK_QUERY, 0x11},
      {"20 session word", USB_SET_WORD, 0x20},
      {"21 time-out", USB_SET_TIMEOUT, 0x21},
      {"29 control", USB_CONTROL, 0x29},
      {"2A link control", USB_LINK_CONTROL, 0x2A},
      {"2C queue", USB_FLUSH, 0x2C},
      {"40 command, read", USB_COMMAND_READ, 0x40},
      {"41 read, data", USB_READ_THEN_DATA, 0x41},
      {"43 block read", USB_READ_BLOCK, 0x43},
      {"44 block write", USB_WRITE_BLOCK, 0x44},
      {"46 acknowledged block read", USB_READ_BLOCK_ACK, 0x46},
      {"47 echo stream", USB_STREAM_ECHO, 0x47},
      {"48 status stream", USB_STREAM_STATUS, 0x48},
      {"set packet size", USB_SET_PACKET_SIZE, 0x00},
      {"query speed", USB_QUERY_SPEED, 0x01},
      {"query packet size", USB_QUERY_PACKET_SIZE, 0x02},
      {"set control", USB_SET_CONTROL, 0x00},
      {"status record", USB_STATUS_RECORD, 0xFF},
      {"set output", USB_SET_OUTPUT, 0x01},
      {"link start", USB_LINK_START, 0x02},
      {"link end", USB_LINK_END, 0x03},
      {"read identity", USB_READ_IDENTITY, 0x04},
      {"queued command", USBQ_COMMAND, 1},
      {"queued data", USBQ_DATA, 2},
      {"queued read", USBQ_READ, 3},
      {"queued read 4", USBQ_READ_ALT, 4},
      {"queued restart", USBQ_RESTART, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value, c.expected) << c.name;
}

// The link state's reset (between tests and sessions) leaves nothing of the last one.
TEST_F(UsbSequencesTest, TheLinkStateResetLeavesNothingOfTheLastSession) {
  gUsbPacketSize = 512;
  gUsbHighSpeed = true;
  gUsbUnitOpen = true;
  gUsbSessionWord = kUsbSessionStart;
  gUsbSendBuffer[5] = 1;
  gUsbReplyBuffer[7] = 1;
  gUsbUnitSerial = "ZX0000000001";
  gUsbStatusRecord.e = 7;
  gUsbStatusRecord.f[3] = 1;
  gUsbOutputByte = 0xF0;
  ResetUsbUnitState();
  EXPECT_EQ(gUsbPacketSize, 64u);
  EXPECT_FALSE(gUsbHighSpeed);
  EXPECT_FALSE(gUsbUnitOpen);
  EXPECT_EQ(gUsbSessionWord, 0xFFFF);
  EXPECT_EQ(gUsbSendBuffer[5], 0);
  EXPECT_EQ(gUsbReplyBuffer[7], 0);
  EXPECT_EQ(gUsbUnitSerial, "");
  EXPECT_EQ(gUsbStatusRecord.e, 0u);
  EXPECT_EQ(gUsbStatusRecord.FailedStream(), 0);
  EXPECT_EQ(gUsbOutputByte, 0);
  // No chooser is left either: of two units, the first is taken without asking.
  AddUnit(Identity(1));
  AddUnit(Identity(2));
  chooser.pick = 1;
  Connect();
  EXPECT_EQ(chooser.lines, std::vector<std::string>{});
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000001");
}

// So does the transport's: no queued entry, no failure left for the next primitive to report,
// the immediate mode.
TEST_F(UsbSequencesTest, TheTransportStateResetLeavesNothingOfTheLastSession) {
  gUsbTransferMode = kUsbModeQueued;
  ASSERT_FALSE(SetUsbTimeout(1234)) << "no unit to send the time-out to";
  ASSERT_TRUE(SetUsbTimeout(gUsbLastTimeout));  // a restart entry queued
  ASSERT_NE(gUsbQueueLength, 0);
  gUsbLastReadByte = 0x5A;
  ResetUsbTransportState();
  EXPECT_EQ(gUsbQueueLength, 0);
  EXPECT_TRUE(gUsbQueueEmpty);
  EXPECT_EQ(gUsbTransferMode, kUsbModeImmediate);
  EXPECT_EQ(gUsbLastReadByte, 0);
  EXPECT_EQ(gUsbLastTimeout, 0u);
  EXPECT_EQ(usb.Flush(), 1) << "the last session's lost time-out reported in this one";
}

}  // namespace
}  // namespace zx::test
