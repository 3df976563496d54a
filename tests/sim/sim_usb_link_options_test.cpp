// The USB link's options from the environment: ZX_LINK chooses the simulated unit, ZX_USB_VID
// the units' vendor id (1 to 4 hexadecimal digits, anything else ignored with a message), and
// the controller firmware is looked for in $ZX_RUNTIME_DIR or the program's folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "sim/sim_usb_link.h"
#include "tests/usb/usb_test_helpers.h"
#include "usb/usb_firmware.h"

namespace zx {
namespace {

using test::ScopedEnv;

// Runs with the variable set to `value`, or unset when there is none.
class OptionalEnv {
 public:
  OptionalEnv(const char* name, const std::optional<std::string>& value) {
    if (value) {
      set_.emplace(name, *value);
    } else {
      clear_.emplace(name, "");
      unsetenv(name);
    }
  }

 private:
  std::optional<ScopedEnv> set_;
  std::optional<ScopedEnv> clear_;  // puts back what was set before
};

TEST(UsbLinkOptions, TheVendorIdIsOneToFourHexadecimalDigits) {
  struct Case {
    std::optional<std::string> text;
    uint16_t vendorId;
    bool refused;
  };
  const Case cases[] = {
      {std::nullopt, kDefaultUsbVendorId, false},
      {"", kDefaultUsbVendorId, false},
      {"0", 0x0000, false},
      {"9", 0x0009, false},
      {"1234", 0x1234, false},
      {"04b4", 0x04B4, false},
      {"af", 0x00AF, false},
      {"AF", 0x00AF, false},
      {"FFFF", 0xFFFF, false},
      {"09Af", 0x09AF, false},
      {"12345", kDefaultUsbVendorId, true},  // five digits
      {"00000", kDefaultUsbVendorId, true},
      {"0x12", kDefaultUsbVendorId, true},
      {"-1", kDefaultUsbVendorId, true},
      {"g", kDefaultUsbVendorId, true},
      {"G", kDefaultUsbVendorId, true},
      {"/", kDefaultUsbVendorId, true},  // the characters either side of the digit ranges
      {":", kDefaultUsbVendorId, true},
      {"@", kDefaultUsbVendorId, true},
      {"`", kDefaultUsbVendorId, true},
      {"12 ", kDefaultUsbVendorId, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? "\"" + *c.text + "\"" : std::string("unset"));
    OptionalEnv vid("ZX_USB_VID", c.text);
    std::string problem;
    const UsbLinkOptions options = UsbLinkOptions::FromEnvironment(&problem);
    EXPECT_EQ(options.vendorId, c.vendorId);
    EXPECT_EQ(problem, c.refused ? "ZX_USB_VID \"" + *c.text +
                                       "\" is not a hexadecimal vendor id; using the default"
                                 : "");
    // Without a place for the message the value is ignored all the same.
    EXPECT_EQ(UsbLinkOptions::FromEnvironment().vendorId, c.vendorId);
  }
}

TEST(UsbLinkOptions, OnlyZxLinkSimChoosesTheSimulatedUnit) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"sim", true}, {"SIM", false}, {"sim ", false},
      {"simx", false},       {"", false},   {"usb", false},
  };
  for (const auto& [text, simulated] : cases) {
    SCOPED_TRACE(text ? "\"" + *text + "\"" : std::string("unset"));
    OptionalEnv link("ZX_LINK", text);
    EXPECT_EQ(UsbLinkOptions::FromEnvironment().simulated, simulated);
  }
}

TEST(UsbLinkOptions, TheFirmwareIsLookedForInTheRuntimeFolderOrTheProgramFolder) {
  const std::string inProgramFolder = ProgramFolder() + kFirmwareFileName;
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, inProgramFolder},
      {"/opt/zx", std::string("/opt/zx/") + kFirmwareFileName},
      {"/opt/zx/", std::string("/opt/zx/") + kFirmwareFileName},
      {"/", std::string("/") + kFirmwareFileName},
      {"opt/zx", inProgramFolder},  // a relative folder is not used
      {"", inProgramFolder},
  };
  for (const auto& [runtime, path] : cases) {
    SCOPED_TRACE(runtime ? "\"" + *runtime + "\"" : std::string("unset"));
    OptionalEnv folder("ZX_RUNTIME_DIR", runtime);
    EXPECT_EQ(UsbLinkOptions::FromEnvironment().firmwarePath, path);
  }
}

}  // namespace
}  // namespace zx
