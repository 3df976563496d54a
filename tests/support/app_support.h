// What tests and benchmarks of the application without windows share: windows that cancel every
// dialog, and the devices of the sample database as device selection lists them.
#pragma once

#include <string>
#include <vector>

#include "app/app_ui.h"
#include "app/device_selector.h"
#include "app/self_test.h"
#include "devicedb/selected_device.h"

namespace zx::test {

// The windows, all cancelled: every dialog answers Cancel, nothing is shown or painted.
class NoWindows : public app::AppUi {
 public:
  bool ChooseProjectFile(bool, const std::string&, const std::string&, std::string*) override {
    return false;
  }
  bool EditProjectDescription(const std::string&, app::ProjectDescription*) override {
    return false;
  }
  bool SelectDevice(app::DeviceSelector&, TSelectedDevice*) override { return false; }
  bool AutoSelectDevice(app::DeviceSelector&, TSelectedDevice*) override { return false; }
  bool EditPortSettings(TPortSettings*) override { return false; }
  void ShowAbout(const app::AboutTexts&) override {}
  bool EditSelfTestOptions(app::TSelfTestOptions*) override { return false; }
  bool EditPrintRange(uint32_t*, uint32_t*, uint32_t) override { return false; }
  void Print(bool) override {}
  void CommandsChanged() override {}
  void StatusChanged() override {}
  void Quit() override {}
};

// Every device of a sample database (found as the program finds it), vendor by vendor, as
// "Change Device" lists them; empty when the database does not open.
inline std::vector<TSelectedDevice> SampleDatabaseDevices(const std::string& database) {
  std::vector<TSelectedDevice> devices;
  app::DeviceSelector selector;
  if (!selector.Open(database)) return devices;
  selector.StartSearch("", false);
  for (int v = 0; v < static_cast<int>(selector.VendorNames().size()); ++v) {
    selector.SelectVendor(v);
    for (int i = 0; i < static_cast<int>(selector.DeviceNames().size()); ++i) {
      selector.SelectDevice(i);
      TSelectedDevice device{};
      if (selector.Accept(&device)) devices.push_back(device);
    }
  }
  return devices;
}

}  // namespace zx::test
