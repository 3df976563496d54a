// USB units: the search under the lock file, units held by another program, the choice among
// several, the claim by the unit probed, the firmware download and its refusals, and the
// release that always runs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_usb_link.h"
#include "tests/usb/usb_fixture.h"
#include "usb/usb_lock_file.h"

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

TEST_F(UsbUnitsTest, AUnitWhoseIdentityChangedIsNotClaimed) {
  SimUsbUnit& unit = AddUnit(Identity(1));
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
  EXPECT_EQ(ConnectUsbMachine(), 0);  // gone: the command is refused
  second.Replug();
  EXPECT_EQ(ConnectUsbMachine(), 1);
  EXPECT_NE(second.Owner(), 0);
  EXPECT_EQ(bus.Unit(0).Owner(), 0);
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
  gUsbBackEnd = &other;
  TUsbIdentity id{};
  EXPECT_FALSE(other.ProbeUnit(0, &id));
  EXPECT_NE(other.FirmwareProblem().find(kFirmwareFileName), std::string::npos);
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

}  // namespace
}  // namespace zx::test
