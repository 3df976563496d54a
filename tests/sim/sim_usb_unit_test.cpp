// The simulated USB unit's boot loader: the firmware load request alone writes its memory or
// holds and releases its CPU, and only as the real controller takes it.
#include "sim/sim_usb_unit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/sim_box.h"
#include "usb/usb_firmware.h"
#include "usb/usb_seam.h"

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

}  // namespace
}  // namespace zx
