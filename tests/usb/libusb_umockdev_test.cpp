// The libusb back-end on the real libusb code path, without hardware: umockdev-run gives the
// process a sysfs and /dev with one described unit (fixtures/zxr7usb.umockdev), and libusb
// enumerates, opens and claims it as it would a real one. umockdev replays no transfers of
// this unit (its ioctl replay does not serve control transfers), so the boot fails: it must
// fail cleanly, release the unit and wait for nothing (libusb_served_test.cpp serves the node
// itself and boots the unit). Run outside umockdev, the test skips. Every test ends with libusb
// finding no device still referenced when its context ends: the seam gives back every device
// it took.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "usb/usb_firmware.h"
#include "usb/usb_libusb.h"
#include "usb/usb_unit.h"

namespace zx {
namespace {

// libusb's warnings, as its context logs them.
std::vector<std::string> gWarnings;

class LibusbUnderUmockdev : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("UMOCKDEV_DIR") == nullptr) GTEST_SKIP() << "not run under umockdev-run";
    std::string error;
    context = UsbContext::Create(&error);
    ASSERT_TRUE(context) << error;
    gWarnings.clear();
    libusb_set_option(context->Get(), LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_WARNING);
    libusb_set_log_cb(
        context->Get(),
        [](libusb_context*, libusb_log_level, const char* text) { gWarnings.emplace_back(text); },
        LIBUSB_LOG_CB_CONTEXT);
    seam = std::make_unique<LibusbSeam>(*context);
  }
  void TearDown() override {
    seam.reset();
    context.reset();
    for (const std::string& warning : gWarnings)
      EXPECT_EQ(warning.find("still referenced"), std::string::npos) << warning;
  }
  std::unique_ptr<UsbContext> context;
  std::unique_ptr<LibusbSeam> seam;
};

TEST_F(LibusbUnderUmockdev, EnumeratesOpensAndClaimsTheDescribedUnit) {
  EXPECT_TRUE(seam->Enumerate(kDefaultUsbVendorId, 0x2005).empty());
  auto units = seam->Enumerate(kDefaultUsbVendorId, kUsbProductId);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]->Location(), "bus 1 device 2");
  EXPECT_NE(seam->StackVersion(), 0u);
  auto handle = units[0]->Open();
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->ClaimInterface(), kUsbOk);
  EXPECT_EQ(handle->MaxPacketSize(kUsbEp2Out), 512);
  EXPECT_EQ(handle->MaxPacketSize(kUsbEp8In), 512);
  EXPECT_LT(handle->MaxPacketSize(0x03), 0);
}

TEST_F(LibusbUnderUmockdev, ABootThatTheUnitDoesNotAnswerFailsAndReleasesIt) {
  UsbFirmwareImage firmware;
  firmware.records.push_back({0, {1, 2, 3}});
  CUsbR7USB backEnd(*seam, kDefaultUsbVendorId, &firmware);
  VirtualClock clock;
  ScopedClock installed(&clock);
  TUsbIdentity identity{};
  EXPECT_FALSE(backEnd.ProbeUnit(0, &identity));
  EXPECT_FALSE(backEnd.UnitOpen());
  EXPECT_EQ(identity, TUsbIdentity{});
  // Released: the unit can be opened and claimed again.
  auto handle = seam->Enumerate(kDefaultUsbVendorId, kUsbProductId).at(0)->Open();
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->ClaimInterface(), kUsbOk);
}

}  // namespace
}  // namespace zx
