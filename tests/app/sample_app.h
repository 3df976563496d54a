// The program without windows on the simulated programmer, driven as the main window drives it,
// with the devices of the sample database: what the tests that run every sample device on every
// link share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/zx_app.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/link/engine_state.h"
#include "services/headless_shell.h"
#include "sim/sim_parallel_port.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/support/app_support.h"
#include "tests/support/test_support.h"

namespace zx::test {

// The links the programs drive the programmer by: ZxPar's parallel-port chain with the EPP
// plug-in and with the byte-mode plug-in, ZxUsb's USB link.
enum class Link { kEpp, kByte, kUsb };
inline const char* const kLinkNames[] = {"Epp", "Byte", "Usb"};

// Every device of the sample database, under its vendor, with the bits of the high byte of a
// two-byte cell that are the device's (the 16F84's cells have 14 bits).
struct SampleDevice {
  const char* vendor;
  const char* device;
  uint8_t highBits = 0xFF;
};
inline const SampleDevice kSampleDevices[] = {
    {"Generic", "27C256"},    {"Generic", "28C64"},       {"Generic", "28C64-SO"},
    {"Generic", "27C010"},    {"Generic", "27C010-RC"},   {"Generic", "28C256"},
    {"Generic", "27C1024"},   {"Generic", "29C256"},      {"Generic", "29F010"},
    {"Generic", "89C51"},     {"Generic", "16F84", 0x3F}, {"Generic", "17S32"},
    {"Generic", "87C51"},     {"Generic", "29F040"},      {"Generic", "29F002B"},
    {"Generic", "29C010"},    {"Generic", "29C010-PG"},   {"Generic", "29F16KW"},
    {"Generic", "GAL16V8"},   {"Generic", "GAL16V8-PES"}, {"Generic", "GAL16V8-UES"},
    {"Generic", "E-GAL16V8"}, {"Generic", "EPX64"},       {"Tarvos", "TV28C64"},
    {"Tarvos", "TV51C87"},
};

// One sample device on one link, with the seed of its test clock's jumps.
struct SampleCase {
  SampleDevice sample;
  Link link;
  uint64_t seed;
};
// How a test's messages and listing show a case: "Generic 27C256 Epp seed 1".
inline void PrintTo(const SampleCase& c, std::ostream* out) {
  *out << c.sample.vendor << " " << c.sample.device << " " << kLinkNames[static_cast<int>(c.link)]
       << " seed " << c.seed;
}
// Every sample device on each of `links`, the seeds counted from 1.
inline std::vector<SampleCase> SampleCases(std::initializer_list<Link> links) {
  std::vector<SampleCase> cases;
  for (const SampleDevice& sample : kSampleDevices) {
    for (const Link link : links)
      cases.push_back({sample, link, cases.size() + 1});
  }
  return cases;
}

// A test name of letters, digits and underscores.
inline std::string TestName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

inline std::string SampleRuntimeFolder() {
  const char* runtime = std::getenv("ZX_RUNTIME_DIR");
  return std::string(runtime ? runtime : ".") + "/";
}

// ZxPar or ZxUsb on the simulated programmer, its windows all cancelled.
class SampleApp : public EngineTest {
 protected:
  explicit SampleApp(Link link) : link_(link), usb_(link == Link::kUsb) {
    SetProgramDirectory((SampleRuntimeFolder() + (usb_ ? "ZxUsb" : "ZxPar")).c_str());
  }
  ~SampleApp() override {
    if (app) app->Shutdown();
    app.reset();
    ResetEngineState();
  }

  void Start() {
    app = std::make_unique<app::ZxApp>(app::BuildOptions(usb_));
    app->SetUi(&ui);
    std::string error;
    ASSERT_TRUE(app->Start(app::LinkKind::kSimulated, SampleRuntimeFolder(), &error)) << error;
    if (link_ == Link::kByte) app->Link().Port()->SetAnswerModes(1u << kPortByte);
    app->LoadSettings("");
  }
  // The device as Change Device gives it.
  TSelectedDevice Device(const SampleDevice& sample) {
    RegisterDevicedbTypes();
    TSelectedDevice d{};
    std::strcpy(d.vendorName, sample.vendor);
    std::strcpy(d.deviceName, sample.device);
    TResourceFile db(
        new fpstream((SampleRuntimeFolder() + (usb_ ? "devr7usb.rez" : "devr7pl.rez")).c_str()));
    EXPECT_TRUE(FindDeviceInDatabase(&db, d));
    FreeVendorCollection();
    FreeReadVendors();
    SetDeviceDatabase(nullptr);
    return d;
  }
  bool Offers(int id) const {
    const std::vector<int> menu = app->DeviceMenu();
    return std::find(menu.begin(), menu.end(), id) != menu.end();
  }
  // Runs a command as the main window does; it must pass: one pass sound, no fail sound, no box.
  void Run(int id, const char* what) {
    SCOPED_TRACE(what);
    shell.Clear();
    app->Execute(id);
    int passes = 0, fails = 0;
    for (const ShellEvent& e : shell.events) {
      if (e.kind == ShellEvent::kSound)
        ++(e.value == static_cast<int>(Sound::kDing) ? passes : fails);
    }
    EXPECT_EQ(passes, 1) << shell.LogText();
    EXPECT_EQ(fails, 0);
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{});
  }
  // Narrows a device's Start and End Address, where it has them, to at most `most` cells from
  // `first` on; returns the buffer bytes the commands then work on, [first, last).
  std::pair<int, int> NarrowRange(int32_t first, int32_t most) {
    TOptionBlock* options = gCurrentGroup->Options();
    if ((options->numberMask & 3) != 3) return {0, static_cast<int>(gMainBuffer->Size())};
    options->numbers[0] = std::min(first, options->numbers[1]);
    options->numbers[1] = std::min(options->numbers[1], options->numbers[0] + most - 1);
    const int cellBytes = std::max<int>(gCurrentGroup->cellBytes, 1);
    return {options->numbers[0] * cellBytes, (options->numbers[1] + 1) * cellBytes};
  }

  const Link link_;
  const bool usb_;
  NoWindows ui;
  std::unique_ptr<app::ZxApp> app;
};

}  // namespace zx::test
