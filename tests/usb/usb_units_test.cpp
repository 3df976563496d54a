// USB units: the search under the lock file, units held by another program, the choice among
// several, the claim by the unit probed, the firmware download and its refusals, and the
// release that always runs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_usb_link.h"
#include "tests/usb/usb_fixture.h"
#include "usb/usb_libusb.h"
#include "usb/usb_lock_file.h"
#include "usb/usb_packets.h"

namespace zx::test {
namespace {

class RecordingChooser : public UsbUnitChooser {
 public:
  size_t Choose(const std::vector<std::string>& shown) override {
    lines = shown;
    return pick;
  }
  std::vector<std::string> lines;
  size_t pick = 0;
};

class UsbUnitsTest : public UsbTest {
 protected:
  UsbUnitsTest() { SetUsbUnitChooser(&chooser); }
  ~UsbUnitsTest() override { SetUsbUnitChooser(nullptr); }
  RecordingChooser chooser;
};

TEST_F(UsbUnitsTest, OfTwoUnitsTheOneAnotherProgramHoldsIsSkipped) {
  SimUsbUnit& held = AddUnit(Identity(1));
  SimUsbUnit& free = AddUnit(Identity(2));
  held.HoldByAnotherProgram();
  Connect();
  EXPECT_TRUE(chooser.lines.empty());  // one unit found: no choice
  EXPECT_NE(free.Owner(), 0);
  EXPECT_EQ(held.Owner(), SimUsbUnit::kOtherProgram);
  EXPECT_EQ(held.Stats().memoryWrites, 0u);  // never touched
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000002");
  EXPECT_TRUE(FindUsbUnit());
}

TEST_F(UsbUnitsTest, SeveralFreeUnitsAreOfferedAndTheChosenOneIsClaimed) {
  AddUnit(Identity(1));
  SimUsbUnit& held = AddUnit(Identity(2));
  SimUsbUnit& third = AddUnit(Identity(3));
  held.HoldByAnotherProgram();
  chooser.pick = 1;
  Connect();
  EXPECT_EQ(chooser.lines, (std::vector<std::string>{"ZX0000000001", "ZX0000000003"}));
  EXPECT_NE(third.Owner(), 0);
  EXPECT_EQ(bus.Unit(0).Owner(), 0);
  EXPECT_EQ(bus.Unit(0).AltSetting(), 0);  // probed, left idle
  EXPECT_TRUE(bus.Unit(0).FirmwareRunning());
}

TEST_F(UsbUnitsTest, TheClaimReachesTheUnitThatWasProbedEvenWhenTheBusChanged) {
  AddUnit(Identity(1));
  AddUnit(Identity(2));
  // Unit 0 goes away after the probes, while the list is shown: the chosen second unit is
  // still the one claimed, although it is now the first unit on the bus.
  chooser.pick = 1;
  struct Unplugger : UsbUnitChooser {
    SimUsbUnit* unit;
    RecordingChooser* inner;
    size_t Choose(const std::vector<std::string>& lines) override {
      unit->Unplug();
      return inner->Choose(lines);
    }
  } unplugger;
  unplugger.unit = &bus.Unit(0);
  unplugger.inner = &chooser;
  SetUsbUnitChooser(&unplugger);
  Connect();
  EXPECT_NE(bus.Unit(1).Owner(), 0);
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000002");
}

// A unit of another maker under the entry is opened, found not ours and let go at once.
TEST_F(UsbUnitsTest, AUnitOfAnotherMakerIsReleasedByTheClaim) {
  SimUsbUnitConfig config = Identity(1);
  config.vendorId = 0x1234;
  SimUsbUnit& unit = AddUnit(config);
  UsbLockFile lock;  // as a claim holds it
  ASSERT_TRUE(lock.Open());
  const auto found = bus.Enumerate(0x1234, kUsbProductId);
  ASSERT_EQ(found.size(), 1u);
  backEnd.SetCurrent(TUsbUnitEntry{0, {}, found[0]});
  EXPECT_FALSE(backEnd.ClaimUnit());
  EXPECT_EQ(unit.Stats().claims, 1u) << "the unit was opened";
  EXPECT_EQ(unit.Owner(), 0) << "and let go";
  EXPECT_FALSE(backEnd.UnitOpen());
  EXPECT_FALSE(gUsbUnitOpen);
}

TEST_F(UsbUnitsTest, AUnitWhoseIdentityChangedIsNotClaimed) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  UsbLockFile lock;  // as the search holds it
  ASSERT_TRUE(lock.Open());
  ASSERT_TRUE(FindUsbUnit());
  TUsbIdentity id{};
  ASSERT_TRUE(backEnd.ProbeUnit(0, &id));
  TUsbUnitEntry entry{0, id, backEnd.PresentUnits()[0]};
  entry.identity[6] = 9;  // another unit was probed under this entry
  backEnd.SetCurrent(entry);
  EXPECT_FALSE(backEnd.ClaimUnit());
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_FALSE(gUsbUnitOpen);
}

TEST_F(UsbUnitsTest, TheLockFileHeldByAnotherProgramGivesNoModelAtOnce) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  const std::string path = UsbLockFilePath();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(usb.ConnectUsb(), kModelNone);
  EXPECT_EQ(clock.NowUs(), start);
  EXPECT_EQ(unit.Stats().packets, 0u);
  ::close(fd);
  ::unlink(path.c_str());
  Connect();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);  // deleted after the search
}

TEST_F(UsbUnitsTest, NoUnitAttachedGivesNoModel) {
  EXPECT_FALSE(FindUsbUnit());
  EXPECT_EQ(usb.ConnectUsb(), kModelNone);
  EXPECT_FALSE(DetectUsbHardware());
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_NE(::access(UsbLockFilePath().c_str(), F_OK), 0);
}

TEST_F(UsbUnitsTest, DetectionLeavesDemoModeAndTheLinkTestPasses) {
  AddUnit(Identity(1));
  EXPECT_TRUE(DetectUsbHardware());
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_EQ(gHwDetectResult, kModelR7USB);
  EXPECT_EQ(ConnectUsbMachine(), 1);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7USB);
}

TEST_F(UsbUnitsTest, AUnitReplugedBetweenCommandsIsFoundAgainByItsIdentity) {
  AddUnit(Identity(1));
  SimUsbUnit& second = AddUnit(Identity(2));
  chooser.pick = 1;
  Connect();
  second.Unplug();
  SetCommTimeoutMs(1234);
  EXPECT_EQ(ConnectUsbMachine(), 0);  // gone: the command is refused
  EXPECT_EQ(gCommTimeout.limit, 1234u) << "an echo was tried on a unit that is not there";
  second.Replug();
  EXPECT_EQ(ConnectUsbMachine(), 1);
  EXPECT_NE(second.Owner(), 0);
  EXPECT_EQ(bus.Unit(0).Owner(), 0);
}

// Under a stack that gives its version the claimed unit is kept as it runs: no claim, no boot.
TEST_F(UsbUnitsTest, EnsureUsbUnitKeepsTheClaimedUnitAsItRuns) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  const SimUsbStats before = unit.Stats();
  EXPECT_TRUE(EnsureUsbUnit());
  EXPECT_EQ(unit.Stats().claims, before.claims);
  EXPECT_EQ(unit.Stats().firmwareStarts, before.firmwareStarts);
  EXPECT_TRUE(gUsbUnitOpen);
  EXPECT_NE(unit.Owner(), 0);
}

// A back end that goes away takes itself out of the global it was installed in, and only
// itself.
TEST_F(UsbUnitsTest, ABackEndDestroyedLeavesNoDanglingGlobal) {
  CUsbR7USB* const installed = gUsbBackEnd;
  {
    CUsbR7USB other(bus, kDefaultUsbVendorId, &PlaceholderFirmware());
    EXPECT_EQ(gUsbBackEnd, installed) << "a back end is installed only by its owner";
  }
  EXPECT_EQ(gUsbBackEnd, installed) << "another back end's end changes nothing";
  {
    CUsbR7USB other(bus, kDefaultUsbVendorId, &PlaceholderFirmware());
    gUsbBackEnd = &other;
  }
  EXPECT_EQ(gUsbBackEnd, nullptr);
  gUsbBackEnd = installed;
}

TEST_F(UsbUnitsTest, EndUsbSessionReleasesTheUnitEvenWhenAStepFails) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  // The reply of the packet-size step stalls: the session still ends and the unit is free.
  unit.InjectFault(SimUsbFault::Stall(kUsbEp8In, unit.Stats().packets + 1));
  EXPECT_FALSE(EndUsbSession());
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 0);
  EXPECT_FALSE(gUsbUnitOpen);
}

TEST_F(UsbUnitsTest, AFirmwareDownloadThatMissesARecordLeavesTheUnitSilent) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  UsbFirmwareImage cut = PlaceholderFirmware();
  cut.records.erase(cut.records.begin() + 10);
  CUsbR7USB other(bus, kDefaultUsbVendorId, &cut);
  gUsbBackEnd = &other;
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  TUsbIdentity id{};
  EXPECT_FALSE(other.ProbeUnit(0, &id));
  EXPECT_EQ(unit.Stats().refusedStarts, 1u);
  EXPECT_FALSE(unit.FirmwareRunning());
  EXPECT_EQ(unit.Owner(), 0);  // released after the failed step
  gUsbBackEnd = &backEnd;
}

// A seam that claims to be real hardware, over the simulated bus.
class RealLookingBus : public UsbSeam {
 public:
  explicit RealLookingBus(SimUsbBus& bus) : bus_(bus) {}
  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t v, uint16_t p) override {
    return bus_.Enumerate(v, p);
  }
  uint32_t StackVersion() override { return 1; }

 private:
  SimUsbBus& bus_;
};

TEST_F(UsbUnitsTest, ThePlaceholderFirmwareIsNeverSentToARealUnit) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  RealLookingBus real(bus);
  CUsbR7USB other(real, kDefaultUsbVendorId, &PlaceholderFirmware());
  other.SetFirmwareSource("/opt/zx/" + std::string(kFirmwareFileName), "");
  gUsbBackEnd = &other;
  UsbLockFile lock;
  ASSERT_TRUE(lock.Open());
  TUsbIdentity id{};
  EXPECT_FALSE(other.ProbeUnit(0, &id));
  EXPECT_EQ(other.Problem(),
            "the USB controller firmware zxr7usb_firmware.bin is a generated placeholder: install "
            "the firmware supplied with the programmer under that name in /opt/zx/");
  EXPECT_EQ(unit.Stats().memoryWrites, 0u);
  gUsbBackEnd = &backEnd;
}

TEST_F(UsbUnitsTest, ADamagedFirmwareFileIsRefusedWithAMessage) {
  std::vector<uint8_t> bytes = tools::MakeUsbFirmwarePlaceholder();
  bytes[22 * 5] = 17;  // record 6 claims 17 data bytes
  const std::string path = dataDir.File("damaged.bin");
  WriteFileBytes(path, bytes);
  UsbLinkOptions options;
  options.simulated = true;
  options.firmwarePath = path;
  std::string problem;
  SetLinkDeadlineHook(nullptr);
  {
    auto transport = MakeUsbTransport(options, &problem);
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->Firmware(), nullptr);
    ScopedDriver installed(transport->Driver());
    EXPECT_EQ(transport->Driver()->ConnectUsb(), kModelNone);
    EXPECT_EQ(transport->SimBus()->Unit(0).Stats().firmwareStarts, 0u);
  }
  EXPECT_NE(problem.find("record 6: data length 17 above 16"), std::string::npos) << problem;
  EXPECT_TRUE(shell.Logged("damaged.bin"));
  SetLinkDeadlineHook(&hook);
  gUsbBackEnd = &backEnd;
}

TEST_F(UsbUnitsTest, TheFactoryMakesASimulatedProgrammerThatAnswers) {
  UsbLinkOptions options;
  options.simulated = true;
  options.firmwarePath = std::string(std::getenv("ZX_RUNTIME_DIR")) + "/" + kFirmwareFileName;
  std::string problem;
  SetLinkDeadlineHook(nullptr);
  {
    auto transport = MakeUsbTransport(options, &problem);
    ASSERT_TRUE(transport) << problem;
    EXPECT_TRUE(problem.empty()) << problem;
    ScopedDriver installed(transport->Driver());
    EXPECT_TRUE(DetectUsbHardware());
    EXPECT_EQ(gHwDetectResult, kModelR7USB);
    EXPECT_NE(transport->Box()->Chip(), nullptr);
  }
  EXPECT_EQ(gUsbBackEnd, nullptr);
  EXPECT_EQ(GetLinkDeadlineHook(), nullptr);
  SetLinkDeadlineHook(&hook);
  gUsbBackEnd = &backEnd;
}

// Another program holding the lock file of the unit search (a descriptor of its own).
class OtherProgramsLock {
 public:
  OtherProgramsLock() {
    fd_ = ::open(UsbLockFilePath().c_str(), O_RDWR | O_CREAT, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherProgramsLock() { ::close(fd_); }
  OtherProgramsLock(const OtherProgramsLock&) = delete;
  OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;

 private:
  int fd_ = -1;
};

bool LockFileExists() {
  return ::access(UsbLockFilePath().c_str(), F_OK) == 0;
}

// The link check looks for a unit that went away under the lock file: while another program
// holds the lock it neither boots nor claims anything and says why; afterwards it leaves the
// file in place. The search deletes it.
TEST_F(UsbUnitsTest, TheLinkCheckClaimsAgainOnlyUnderTheLockFileAndKeepsTheFile) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  EXPECT_FALSE(LockFileExists());
  unit.Unplug();
  unit.Replug();
  const uint64_t packets = unit.Stats().packets;
  const uint32_t writes = unit.Stats().memoryWrites;
  {
    OtherProgramsLock other;
    shell.Clear();
    EXPECT_EQ(ConnectUsbMachine(), 0);
    EXPECT_EQ(unit.Owner(), 0);
    EXPECT_EQ(unit.Stats().packets, packets);
    EXPECT_EQ(unit.Stats().memoryWrites, writes);
    EXPECT_EQ(LeveledLines(shell), std::vector<std::string>{"3:      " + UsbLockFilePath() +
                                                            ": held by another program"});
  }
  shell.Clear();
  const uint32_t claims = unit.Stats().claims;
  EXPECT_EQ(ConnectUsbMachine(), 1);
  EXPECT_NE(unit.Owner(), 0);
  EXPECT_EQ(unit.Stats().claims, claims + 2);  // found by its identity, then claimed
  EXPECT_EQ(LeveledLines(shell), std::vector<std::string>{});
  EXPECT_TRUE(LockFileExists());  // kept by the link check
  Connect();
  EXPECT_FALSE(LockFileExists());  // deleted by the search
}

// The link icon follows the last link test and search: 1 while the unit answers, else 0.
TEST_F(UsbUnitsTest, TheLinkIconFollowsTheLinkTestAndTheSearch) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  struct Step {
    const char* name;
    std::function<int()> run;
    int result;
    uint16_t icon;
  };
  const std::vector<Step> steps = {
      {"search finds the unit", [] { return DetectUsbHardware() ? 1 : 0; }, 1, 1},
      {"link test passes", [] { return ConnectUsbMachine(); }, 1, 1},
      {"unit unplugged",
       [&] {
         unit.Unplug();
         return ConnectUsbMachine();
       },
       0, 0},
      {"unit plugged back in",
       [&] {
         unit.Replug();
         return ConnectUsbMachine();
       },
       1, 1},
      {"the box stops answering",
       [&] {
         boxes[0]->InjectFault(SimFault::NeverReady(boxes[0]->Steps()));
         return ConnectUsbMachine();
       },
       0, 0},
      {"search finds none",
       [&] {
         unit.Unplug();
         return DetectUsbHardware() ? 1 : 0;
       },
       0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    SetPortLinkIcon(7);
    shell.Clear();
    EXPECT_EQ(step.run(), step.result);
    EXPECT_EQ(gPortLinkIcon, step.icon);
    std::vector<int> icons;
    for (const ShellEvent& e : shell.events)
      if (e.kind == ShellEvent::kLinkIcon) icons.push_back(e.value);
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.back(), step.icon);
  }
}

// A search that claims no unit keeps its own first failure (not one an earlier command left),
// in words the user can act on, and logs nothing itself (the caller reports).
TEST_F(UsbUnitsTest, ASearchThatClaimsNoUnitSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(SimUsbUnitConfig*)> configure;
    std::function<void(SimUsbUnit&)> prepare;
    std::string problem;  // after "simulated bus 1 device 1: " when it names the unit
    bool namesUnit;
  };
  const std::vector<Case> cases = {
      {"held by another program", [](SimUsbUnitConfig*) {},
       [](SimUsbUnit& u) { u.HoldByAnotherProgram(); }, "held by another program", true},
      {"no access", [](SimUsbUnitConfig* c) { c->accessDenied = true; }, [](SimUsbUnit&) {},
       "access denied: install the udev rule usb/60-zentrix.rules", true},
      {"alternate setting refused", [](SimUsbUnitConfig* c) { c->altSettingError = kUsbErrorIo; },
       [](SimUsbUnit&) {}, "alternate setting 1: input/output error", true},
      {"firmware not accepted", [](SimUsbUnitConfig* c) { c->refusesFirmware = true; },
       [](SimUsbUnit&) {},
       "the controller firmware was not accepted (record 1 at 0000): end point stalled", true},
      {"CPU control not accepted", [](SimUsbUnitConfig* c) { c->refusesCpuControl = true; },
       [](SimUsbUnit&) {}, "the controller's CPU control was not accepted: end point stalled",
       true},
      {"firmware stops answering at once", [](SimUsbUnitConfig*) {},
       [](SimUsbUnit& u) { u.InjectFault(SimUsbFault::Hang(1)); },
       "command packet on EP2: timed out", true},
      {"a short reply", [](SimUsbUnitConfig*) {},
       [](SimUsbUnit& u) { u.InjectFault(SimUsbFault::ShortReply(1)); },
       "reply packet from EP8: 32 of 64 bytes came", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimUsbBus own;
    SimBox box(SimBoxConfig{"Zentrix-R7USB"});
    SimUsbUnitConfig config = Identity(1);
    c.configure(&config);
    SimUsbUnit& unit =
        own.Attach(std::make_shared<SimUsbUnit>(&box, &PlaceholderFirmware(), config));
    c.prepare(unit);
    CUsbR7USB other(own, kDefaultUsbVendorId, &PlaceholderFirmware());
    gUsbBackEnd = &other;
    other.Failed("a failure of an earlier command");  // not this search's
    shell.Clear();
    EXPECT_FALSE(DetectUsbHardware());
    EXPECT_EQ(UsbSearchProblem(),
              c.namesUnit ? "simulated bus 1 device 1: " + c.problem : c.problem);
    EXPECT_EQ(shell.LogLines(), std::vector<std::string>{});
    EXPECT_EQ(gDemoMode, 1);
    ExpectClaimsUnderTheLock(own);
    gUsbBackEnd = &backEnd;
  }
}

// A search begins by ending the session of the unit it had; what fails there is not the
// search's reason: here the unit stops answering, and is gone by the session's last packet,
// so the search finds no unit and names no unit's failure.
TEST_F(UsbUnitsTest, ASearchSaysItsOwnReasonNotTheEndedSessions) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  const uint64_t packets = unit.Stats().packets;
  unit.InjectFault(SimUsbFault::Hang(packets + 1));
  unit.InjectFault(SimUsbFault::Unplug(packets + 3));
  shell.Clear();
  EXPECT_FALSE(DetectUsbHardware());
  EXPECT_EQ(unit.Stats().packets, packets + 3) << "the session's end: size, word, link end";
  EXPECT_EQ(UsbSearchProblem(), "");
}

TEST_F(UsbUnitsTest, ASearchSaysWhenTheFirmwareFileIsMissingAndWhereItBelongs) {
  AddUnit(Identity(1));
  UsbLinkOptions options;
  options.simulated = true;
  options.firmwarePath = dataDir.File("firmware/") + kFirmwareFileName;
  const std::string missing = std::string(kFirmwareFileName) + " is missing in " +
                              dataDir.File("firmware/") +
                              ": install the file supplied with the programmer there";
  std::string problem;
  SetLinkDeadlineHook(nullptr);
  {
    auto transport = MakeUsbTransport(options, &problem);
    ASSERT_TRUE(transport);
    EXPECT_EQ(problem, "The USB controller firmware cannot be used: " + missing);
    ScopedDriver installed(transport->Driver());
    EXPECT_FALSE(DetectUsbHardware());
    EXPECT_EQ(UsbSearchProblem(), "the USB controller firmware cannot be used: " + missing);
  }
  SetLinkDeadlineHook(&hook);
  gUsbBackEnd = &backEnd;
}

// A unit whose firmware stopped answering stays on the bus: its failed transfer marks it gone,
// so the next link check boots and claims it again by its identity, and the command runs.
TEST_F(UsbUnitsTest, AUnitThatStoppedAnsweringIsBootedAgainByTheNextLinkCheck) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  unit.InjectFault(SimUsbFault::Hang(unit.Stats().packets + 1));
  shell.Clear();
  SetCommTimeoutMs(5000);
  EXPECT_EQ(usb.WaitReady(), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_FALSE(unit.FirmwareRunning());
  EXPECT_EQ(LeveledLines(shell),
            std::vector<std::string>{
                "3:      simulated bus 1 device 1: command packet on EP2: timed out"});
  const uint32_t starts = unit.Stats().firmwareStarts;
  EXPECT_EQ(ConnectUsbMachine(), 1);
  EXPECT_EQ(unit.Stats().firmwareStarts, starts + 2);  // found by its identity, then claimed
  EXPECT_TRUE(unit.FirmwareRunning());
  SetCommTimeoutMs(5000);
  EXPECT_EQ(usb.WaitReady(), 1);
}

// A unit whose firmware stops answering when a deadline is sent to it: the failure is kept for
// the next primitive, but a unit claimed afresh (by the link check or a search) starts clean.
TEST_F(UsbUnitsTest, AFailureKeptFromADeadlineDoesNotOutliveTheUnitsNextClaim) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  for (const bool search : {false, true}) {
    SCOPED_TRACE(search ? "Search Machine" : "link check");
    Connect();
    unit.InjectFault(SimUsbFault::Hang(unit.Stats().packets + 1));
    SetCommTimeoutMs(7000);
    EXPECT_FALSE(unit.FirmwareRunning());
    if (search) {
      EXPECT_TRUE(DetectUsbHardware());
    } else {
      EXPECT_EQ(ConnectUsbMachine(), 1);
    }
    SetCommTimeoutMs(7000);
    EXPECT_EQ(usb.WaitReady(), 1);
  }
}

// The About box's driver version shows the USB stack's own numbers.
TEST(UsbDriverVersion, TheTextShowsTheLibrarysOwnNumbers) {
  struct Case {
    libusb_version version;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{1, 0, 26, 11724, "", nullptr}, "USB driver version : 1.00.00.26"},
      {{1, 0, 27, 11882, "", nullptr}, "USB driver version : 1.00.00.27"},
      {{1, 0, 24, 11584, "-rc1", nullptr}, "USB driver version : 1.00.00.24"},
      {{1, 0, 9, 0, "", nullptr}, "USB driver version : 1.00.00.09"},
      {{1, 2, 105, 7, "", nullptr}, "USB driver version : 1.02.01.05"},
      {{12, 34, 5678, 0, "", nullptr}, "USB driver version : 12.34.56.78"},
      {{100, 100, 10000, 0, "", nullptr}, "USB driver version : 99.99.99.99"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UsbDriverVersionText(PackLibusbVersion(c.version)), c.text) << c.text;
  // The library this program runs with.
  const libusb_version* v = libusb_get_version();
  ASSERT_NE(v, nullptr);
  char own[64];
  std::snprintf(own, sizeof own, "USB driver version : %u.%02u.%02u.%02u", unsigned{v->major},
                unsigned{v->minor}, v->micro / 100u, v->micro % 100u);
  EXPECT_EQ(UsbDriverVersionText(PackLibusbVersion(*v)), own);
  std::string why;
  if (auto context = UsbContext::Create(&why)) {
    LibusbSeam seam(*context);
    EXPECT_EQ(UsbDriverVersionText(seam.StackVersion()), own);
  }
  // The simulated stack names itself libusb 1.0.26.
  SimUsbBus bus;
  EXPECT_EQ(UsbDriverVersionText(bus.StackVersion()), "USB driver version : 1.00.00.26");
}

// A unit is present only while the back end keeps its number: one opened and answering that
// is not the current unit (no number kept) is not; the claimed unit is, until it is closed.
TEST_F(UsbUnitsTest, AUnitIsPresentOnlyWhileItsNumberIsKept) {
  AddUnit(Identity(1));
  ASSERT_EQ(backEnd.Current().number, kUsbNoUnit);
  {
    UsbLockFile lock;  // as every claim, under the lock file
    ASSERT_TRUE(lock.Open()) << lock.Problem();
    ASSERT_TRUE(backEnd.OpenUnit(0));
    EXPECT_FALSE(backEnd.IsUnitPresent()) << "opened, no number kept";
    backEnd.Close();
  }
  Connect();
  EXPECT_NE(backEnd.Current().number, kUsbNoUnit);
  EXPECT_TRUE(backEnd.IsUnitPresent()) << "claimed";
  backEnd.Close();
  EXPECT_FALSE(backEnd.IsUnitPresent()) << "its number kept, closed";
}

// Without a USB stack (no back end) every way into the unit refuses at once: nothing is
// searched, opened or sent, and nothing dereferences the missing back end, even with a unit
// claimed before the back end went away.
TEST_F(UsbUnitsTest, WithoutABackEndEveryWayInRefuses) {
  SimUsbUnit& unit = AddUnit(Identity(1));
  Connect();
  gUsbBackEnd = nullptr;
  const uint64_t packets = unit.Stats().packets;
  uint8_t byte = 0;
  const std::vector<std::pair<const char*, std::function<bool()>>> refused = {
      {"FindUsbUnit", [] { return FindUsbUnit(); }},
      {"IsUsbDeviceOpen", [] { return IsUsbDeviceOpen(); }},
      {"OpenUsbUnit", [] { return OpenUsbUnit(0); }},
      {"ClaimIdleUsbUnit", [] { return ClaimIdleUsbUnit(); }},
      {"EnsureUsbUnit", [] { return EnsureUsbUnit(); }},
      {"UsbSearchProblem", [] { return !UsbSearchProblem().empty(); }},
      {"UsbExchange", [] { return UsbExchange({USB_LINK_QUERY}, true); }},
      {"UsbSetPacketSize", [] { return UsbSetPacketSize(); }},
      {"WriteCommand", [&] { return usb.WriteCommand(0x10) != 0; }},
      {"a queued command flushed",
       [&] {
         gUsbTransferMode = kUsbModeQueued;
         const bool sent = usb.WriteCommand(0x10) != 0 && usb.Flush() != 0;
         gUsbTransferMode = kUsbModeImmediate;
         return sent;
       }},
      {"ReadData", [&] { return usb.ReadData(&byte) != 0; }},
      {"IdentifyUsbModel", [&] { return usb.IdentifyUsbModel() != kModelNone; }},
      {"IsSimulated", [&] { return usb.IsSimulated(); }},
      {"DetectUsbHardware", [] { return DetectUsbHardware(); }},
  };
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call());
    EXPECT_EQ(unit.Stats().packets, packets);
  }
}

}  // namespace
}  // namespace zx::test
