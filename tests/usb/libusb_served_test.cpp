// The program's USB link on the real libusb code path, with a unit that answers. The test
// process runs under umockdev-wrapper: each test builds an umockdev testbed holding the unit's
// device node (fixtures/zxr7usb.umockdev) and serves the node's usbdevfs calls from a simulated
// unit (UsbdevfsServer). libusb enumerates the unit through udev and sysfs as usual, and every
// claim, alternate setting, control transfer of the firmware download and bulk packet goes
// through libusb's own URB submission and reaping to the simulated unit. Run outside
// umockdev-wrapper, the tests skip (ctest runs them under it, and there they must not skip).
#include <gtest/gtest.h>
#include <umockdev.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/kernel/hw_commands.h"
#include "engine/link/engine_state.h"
#include "sim/sim_box.h"
#include "sim/sim_usb_link.h"
#include "sim/sim_usb_unit.h"
#include "tests/support/recording_driver.h"
#include "tests/support/sink_routine.h"
#include "tests/support/test_support.h"
#include "tests/usb/usb_test_helpers.h"
#include "tests/usb/usbdevfs_server.h"
#include "usb/drv_usb.h"
#include "usb/usb_build.h"
#include "usb/usb_firmware.h"
#include "usb/usb_libusb.h"
#include "usb/usb_unit.h"

namespace zx::test {
namespace {

constexpr char kDevnode[] = "/dev/bus/usb/001/002";

// A controller firmware of the tests' own: the generated placeholder is never sent to a unit
// reached through libusb.
UsbFirmwareImage TestFirmware() {
  UsbFirmwareImage image;
  image.records = {
      {0x0000, {0x02, 0x01, 0x00}},
      {0x0100,
       {0x75, 0x81, 0x5F, 0x12, 0x02, 0x00, 0x80, 0xFE, 0x90, 0xE6, 0x00, 0x74, 0x10, 0xF0, 0x22,
        0x00}},
      {0x14C0, {0xA5, 0x5A, 0x01, 0x02, 0x03, 0x04, 0x05}},
  };
  return image;
}

struct TestbedUnref {
  void operator()(UMockdevTestbed* t) const { g_object_unref(t); }
};

class LibusbServedUnit : public EngineTest {
 protected:
  LibusbServedUnit() {
    ResetLinkState();
    ResetUsbUnitState();
    ResetUsbTransportState();
  }
  ~LibusbServedUnit() override {
    driverGuard.reset();
    transport.reset();  // libusb goes before the node it talks to
    server.reset();
    testbed.reset();
    ResetUsbTransportState();
    ResetUsbUnitState();
    ResetLinkState();
  }

  void SetUp() override {
    testbed.reset(umockdev_testbed_new());
    if (!umockdev_in_mock_environment()) {
      if (std::getenv("ZX_UMOCKDEV_REQUIRED") != nullptr)
        FAIL() << "ctest runs this test under umockdev-wrapper, but the preload is missing";
      GTEST_SKIP() << "not run under umockdev-wrapper";
    }
    GError* error = nullptr;
    const std::string described = SourceDir() + "tests/usb/fixtures/zxr7usb.umockdev";
    ASSERT_TRUE(umockdev_testbed_add_from_file(testbed.get(), described.c_str(), &error))
        << (error != nullptr ? error->message : described);
    server = std::make_unique<UsbdevfsServer>(testbed.get(), kDevnode, unit);
    ASSERT_TRUE(server->Attached()) << server->Problem();
    // The program's own transport, for real units: libusb, the firmware file in its folder.
    UsbLinkOptions options;
    options.firmwarePath = dataDir.File(kFirmwareFileName);
    WriteFileBytes(options.firmwarePath, SerializeFirmwareImage(firmware.records));
    std::string problem;
    transport = MakeUsbTransport(options, &problem);
    ASSERT_TRUE(transport) << problem;
    ASSERT_EQ(problem, "");
    ASSERT_FALSE(transport->Simulated());
    driverGuard.emplace(transport->Driver());
  }

  void Detect() {
    ASSERT_TRUE(DetectUsbHardware()) << UsbSearchProblem();
    ASSERT_EQ(gHwDetectResult, kModelR7USB);
  }

  // The lock file lies in the test's own folder.
  ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", dataDir.path()};
  SimBox box{SimBoxConfig{"Zentrix-R7USB"}};
  UsbFirmwareImage firmware = TestFirmware();
  SimUsbUnit unit{&box, &firmware};
  std::unique_ptr<UMockdevTestbed, TestbedUnref> testbed;
  std::unique_ptr<UsbdevfsServer> server;
  std::unique_ptr<UsbTransport> transport;
  std::optional<ScopedDriver> driverGuard;
};

TEST_F(LibusbServedUnit, TheProgramBootsClaimsAndTalksToTheUnitThroughLibusb) {
  ASSERT_NO_FATAL_FAILURE(Detect());
  // The probe and the claim each downloaded the whole firmware while the CPU was held, in
  // alternate setting 1, and started it.
  const SimUsbStats& stats = unit.Stats();
  EXPECT_EQ(stats.memoryWrites, 2 * firmware.records.size());
  EXPECT_EQ(stats.firmwareStarts, 2u);
  EXPECT_EQ(stats.refusedStarts, 0u);
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000001");
  EXPECT_NE(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 1);
  EXPECT_TRUE(unit.LinkStarted());
  EXPECT_EQ(unit.SessionWord(), 0x1234);
  EXPECT_EQ(unit.PacketSize(), 512u);  // high speed, from the unit's answer
  EXPECT_EQ(gUsbPacketSize, 512u);

  // The link test: the echo of 55 AA 00 FF through the box, then the identification, whose
  // text comes as block data on EP8.
  EXPECT_EQ(ConnectUsbMachine(), 1);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7USB);
  char text[256] = {};
  ASSERT_EQ(HwReadVersionText(text), 1);
  EXPECT_EQ(std::string(text), box.IdentificationText());

  // Block data on EP4, more than one packet in one transfer, reaches a routine in the box.
  std::vector<uint8_t> received;
  box.AddStandIn(kSinkAddress, [&] { return std::make_unique<SinkRoutine>(&received, 0); });
  static const uint8_t kCode[1] = {0x00};
  const TStoredRoutine routine{kSinkAddress, 1, kCode};
  ASSERT_EQ(UploadAndCallRoutine(&routine), 1) << gLinkError;
  std::vector<uint8_t> block(600);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(gDriver->WriteBlock(block.data(), static_cast<uint16_t>(block.size())), 1);
  ASSERT_EQ(gDriver->WaitReady(), 1);
  EXPECT_EQ(received, block);

  // Every transfer completed: libusb never had to give one up.
  EXPECT_EQ(server->UrbsDiscarded(), 0u);
  EXPECT_GT(server->UrbsSubmitted(), stats.memoryWrites + stats.packets);
  // At exit the session ends and the unit is left idle for the next program.
  driverGuard.reset();
  transport.reset();
  EXPECT_EQ(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 0);
  EXPECT_EQ(unit.SessionWord(), 0xFFFF);
  EXPECT_FALSE(unit.LinkStarted());
  EXPECT_EQ(server->Unserved(), std::vector<unsigned long>{});
}

TEST_F(LibusbServedUnit, AStalledCommandEndPointFailsOneCommandAndIsCleared) {
  ASSERT_NO_FATAL_FAILURE(Detect());
  const uint64_t before = unit.Stats().packets;
  unit.InjectFault(SimUsbFault::Stall(kUsbEp2Out, before + 1));
  shell.Clear();
  EXPECT_EQ(gDriver->WaitReady(), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  // libusb's reason reaches the log.
  EXPECT_EQ(LeveledLines(shell),
            std::vector<std::string>{"3:      bus 1 device 2: command packet on EP2: end point "
                                     "stalled"});
  // The halt was cleared through libusb: the next command goes through.
  EXPECT_EQ(gDriver->WaitReady(), 1);
  EXPECT_EQ(gLinkError, kLinkOk);
  EXPECT_EQ(unit.Stats().packets, before + 2);
  EXPECT_EQ(server->Unserved(), std::vector<unsigned long>{});
}

TEST_F(LibusbServedUnit, AnUnpluggedUnitFailsAtOnceAndIsFoundAgainWhenPluggedBackIn) {
  ASSERT_NO_FATAL_FAILURE(Detect());
  unit.Unplug();
  const uint64_t start = clock.NowUs();
  shell.Clear();
  EXPECT_EQ(gDriver->WaitReady(), 0);
  EXPECT_EQ(clock.NowUs(), start);  // no time-out waited for
  EXPECT_EQ(LeveledLines(shell),
            std::vector<std::string>{"3:      bus 1 device 2: command packet on EP2: no device "
                                     "(unplugged)"});
  EXPECT_EQ(ConnectUsbMachine(), 0);
  unit.Replug();
  EXPECT_EQ(ConnectUsbMachine(), 1);
  EXPECT_NE(unit.Owner(), 0);
  EXPECT_EQ(unit.AltSetting(), 1);
  EXPECT_EQ(unit.Stats().firmwareStarts, 4u);  // found again by its identity, then claimed
  EXPECT_EQ(server->Unserved(), std::vector<unsigned long>{});
}

// A unit the search cannot have is named with libusb's reason: one another program holds,
// one that is gone, one whose device node does not open.
TEST_F(LibusbServedUnit, AUnitTheSearchCannotHaveIsNamedWithLibusbsReason) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string problem;
  };
  gchar* root = umockdev_testbed_get_root_dir(testbed.get());
  const std::string node = std::string(root) + kDevnode;
  g_free(root);
  const std::vector<Case> cases = {
      {"held by another program", [&] { unit.HoldByAnotherProgram(); },
       "bus 1 device 2: held by another program"},
      {"gone from the bus",
       [&] {
         unit.ReleaseByAnotherProgram();
         unit.Unplug();
       },
       "bus 1 device 2: no device (unplugged)"},
      {"a device node that does not open",
       [&] {
         unit.Replug();
         // A folder where the node should be: opening it for writing fails.
         ASSERT_EQ(::unlink(node.c_str()), 0);
         ASSERT_EQ(::mkdir(node.c_str(), 0700), 0);
       },
       "bus 1 device 2: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    shell.Clear();
    EXPECT_FALSE(DetectUsbHardware());
    EXPECT_EQ(UsbSearchProblem(), c.problem);
    EXPECT_EQ(shell.LogLines(), std::vector<std::string>{});
    EXPECT_EQ(unit.Stats().memoryWrites, 0u);
  }
  EXPECT_EQ(server->Unserved(), std::vector<unsigned long>{});
}

// Units on several buses are listed by bus, then by device number, whatever order the system
// enumerates them in: the unit numbers the search shows stay the same from run to run.
TEST_F(LibusbServedUnit, UnitsAreListedByBusThenByDeviceNumber) {
  std::ifstream in(SourceDir() + "tests/usb/fixtures/zxr7usb.umockdev");
  const std::string described((std::istreambuf_iterator<char>(in)), {});
  ASSERT_NE(described.find("usb1/1-1\n"), std::string::npos);
  // The described unit moved to another bus and device number.
  const auto movedTo = [&](int bus, int device) {
    char port[16], node[16], busText[8], deviceText[8];
    std::snprintf(port, sizeof port, "usb%d/%d-%d", bus, bus, device);
    std::snprintf(node, sizeof node, "%03d/%03d", bus, device);
    std::snprintf(busText, sizeof busText, "%03d", bus);
    std::snprintf(deviceText, sizeof deviceText, "%03d", device);
    std::string text = described;
    const std::vector<std::pair<std::string, std::string>> swaps = {
        {"usb1/1-1", port},
        {"001/002", node},
        {"BUSNUM=001", std::string("BUSNUM=") + busText},
        {"DEVNUM=002", std::string("DEVNUM=") + deviceText},
        {"busnum=1\\n", "busnum=" + std::to_string(bus) + "\\n"},
        {"devnum=2\\n", "devnum=" + std::to_string(device) + "\\n"},
    };
    for (const auto& [from, to] : swaps)
      text = Replaced(text, from, to);
    return text;
  };
  for (const auto& [bus, device] : {std::pair{2, 3}, std::pair{1, 5}}) {
    GError* error = nullptr;
    EXPECT_TRUE(
        umockdev_testbed_add_from_string(testbed.get(), movedTo(bus, device).c_str(), &error))
        << (error != nullptr ? error->message : "");
  }
  std::string problem;
  std::unique_ptr<UsbContext> context = UsbContext::Create(&problem);
  ASSERT_TRUE(context) << problem;
  LibusbSeam seam(*context);
  std::vector<std::string> listed;
  for (const auto& unit : seam.Enumerate(kDefaultUsbVendorId, kUsbProductId))
    listed.push_back(unit->Location());
  EXPECT_EQ(listed,
            (std::vector<std::string>{"bus 1 device 2", "bus 1 device 5", "bus 2 device 3"}));
}

}  // namespace
}  // namespace zx::test
