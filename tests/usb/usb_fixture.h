// A simulated USB programmer for the tests: the simulated bus with units in front of SimBoxes,
// the back-end over it, CDrvUSB installed as gDriver and the USB build's deadline hook, on a
// virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "sim/sim_box.h"
#include "sim/sim_usb_bus.h"
#include "sim/sim_usb_unit.h"
#include "tests/support/recording_driver.h"
#include "tests/support/sink_routine.h"
#include "tests/support/test_support.h"
#include "tests/usb/usb_test_helpers.h"
#include "tools/placeholder_blobs.h"
#include "usb/drv_usb.h"
#include "usb/usb_build.h"
#include "usb/usb_firmware.h"
#include "usb/usb_unit.h"

namespace zx::test {

// The generated firmware image, as the program loads it.
inline const UsbFirmwareImage& PlaceholderFirmware() {
  static const UsbFirmwareImage image = [] {
    UsbFirmwareImage parsed;
    const std::vector<uint8_t> bytes = tools::MakeUsbFirmwarePlaceholder();
    std::string error;
    EXPECT_TRUE(ParseFirmwareImage(bytes.data(), bytes.size(), &parsed, &error)) << error;
    return parsed;
  }();
  return image;
}

class UsbTest : public EngineTest {
 protected:
  UsbTest() {
    ResetLinkState();
    ResetUsbUnitState();
    ResetUsbTransportState();
    gUsbBackEnd = &backEnd;
    previousHook = SetLinkDeadlineHook(&hook);
  }
  ~UsbTest() override {
    ExpectClaimsUnderTheLock(bus);
    usb.Close();
    SetLinkDeadlineHook(previousHook);
    gUsbBackEnd = nullptr;
    backEnd.Close();
    ResetUsbTransportState();
    ResetUsbUnitState();
    ResetLinkState();
  }

  // A unit in front of a box of its own, attached to the bus.
  SimUsbUnit& AddUnit(SimUsbUnitConfig config = {}) {
    boxes.push_back(std::make_unique<SimBox>(SimBoxConfig{"Zentrix-R7USB"}));
    return bus.Attach(
        std::make_shared<SimUsbUnit>(boxes.back().get(), &PlaceholderFirmware(), config));
  }
  static SimUsbUnitConfig Identity(uint8_t last, bool highSpeed = true) {
    SimUsbUnitConfig c;
    c.identity[6] = last;
    c.highSpeed = highSpeed;
    return c;
  }
  void Connect() { ASSERT_EQ(usb.ConnectUsb(), kModelR7USB) << gLinkError; }

  // Uploads and starts the sink routine in the first box.
  void StartSink(size_t stopAt = 0) {
    boxes.front()->AddStandIn(
        kSinkAddress, [this, stopAt] { return std::make_unique<SinkRoutine>(&received, stopAt); });
    static const uint8_t kCode[1] = {0x00};
    const TStoredRoutine routine{kSinkAddress, 1, kCode};
    ASSERT_EQ(UploadAndCallRoutine(&routine), 1) << gLinkError;
    ASSERT_TRUE(boxes.front()->RoutineRunning());
  }

  // The lock file lies in the test's own folder.
  ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", dataDir.path()};
  SimUsbBus bus;
  std::vector<std::unique_ptr<SimBox>> boxes;
  CUsbR7USB backEnd{bus, kDefaultUsbVendorId, &PlaceholderFirmware()};
  UsbBuildHook hook;
  LinkDeadlineHook* previousHook = nullptr;
  CDrvUSB usb;
  ScopedDriver driverGuard{&usb};
  std::vector<uint8_t> received;
};

}  // namespace zx::test
