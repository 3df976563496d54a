// Every sample device on the simulated programmer through each link the programs drive it by
// (ZxPar's parallel-port chain with the EPP plug-in and with the byte-mode plug-in, ZxUsb's USB
// link), its commands run as the main window runs them, under a clock that jumps ahead at random
// at its readings: a host that the system keeps interrupting. What the chip sees must depend only
// on what the script and the box command, so each command passes however the host is scheduled:
// Blank check on a new chip, Program, Verify, Read (which reads back what Program wrote), Erase
// and Blank check again where the device offers them. Each case has its own seed, so a failure
// comes back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/logic_group.h"
#include "engine/link/engine_state.h"
#include "services/headless_shell.h"
#include "sim/sim_box.h"
#include "sim/sim_parallel_port.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/support/app_support.h"
#include "tests/support/test_support.h"

namespace zx::test {
namespace {

using namespace zx::app;

enum class Link { kEpp, kByte, kUsb };
const char* const kLinkNames[] = {"Epp", "Byte", "Usb"};

// Every device of the sample database, under its vendor, with the bits of the high byte of a
// two-byte cell that are the device's (the 16F84's cells have 14 bits).
struct Sample {
  const char* vendor;
  const char* device;
  uint8_t highBits = 0xFF;
};
const Sample kSamples[] = {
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

struct Case {
  const char* vendor;
  const char* device;
  uint8_t highBits;
  Link link;
  uint64_t seed;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Sample& sample : kSamples) {
    for (const Link link : {Link::kEpp, Link::kByte, Link::kUsb})
      cases.push_back({sample.vendor, sample.device, sample.highBits, link, cases.size() + 1});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.vendor) + "_" + info.param.device + "_" +
                     kLinkNames[static_cast<int>(info.param.link)];
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("ZX_RUNTIME_DIR");
  return std::string(runtime ? runtime : ".") + "/";
}

// About one reading in six jumps ahead by up to 1.5 ms.
constexpr uint32_t kJumpEvery = 6;
constexpr uint64_t kJumpMaxUs = 1500;
// The cells a command works on, at most: the programs run their whole range in a test's time.
constexpr int32_t kFirstCell = 0x100;
constexpr int32_t kMostCells = 0x180;

class SampleOnEveryLink : public EngineTest, public ::testing::WithParamInterface<Case> {
 protected:
  SampleOnEveryLink() : usb_(GetParam().link == Link::kUsb) {
    SetProgramDirectory((RuntimeFolder() + (usb_ ? "ZxUsb" : "ZxPar")).c_str());
    clock.SetStepPerReadUs(2);
    clock.SetJumps(GetParam().seed, kJumpEvery, kJumpMaxUs);
    jumpsFrom_ = ClockJumps::Of(clock);
  }
  ~SampleOnEveryLink() override {
    if (app) app->Shutdown();
    app.reset();
    ResetEngineState();
  }

  void Start() {
    app = std::make_unique<ZxApp>(BuildOptions(usb_));
    app->SetUi(&ui);
    std::string error;
    ASSERT_TRUE(app->Start(LinkKind::kSimulated, RuntimeFolder(), &error)) << error;
    if (GetParam().link == Link::kByte) app->Link().Port()->SetAnswerModes(1u << kPortByte);
    app->LoadSettings("");
  }
  TSelectedDevice Sample() {
    RegisterDevicedbTypes();
    TSelectedDevice d{};
    std::strcpy(d.vendorName, GetParam().vendor);
    std::strcpy(d.deviceName, GetParam().device);
    TResourceFile db(
        new fpstream((RuntimeFolder() + (usb_ ? "devr7usb.rez" : "devr7pl.rez")).c_str()));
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
  // The buffer bytes the commands work on: the range of a device with a start and an end, else
  // the whole buffer.
  std::vector<uint8_t> Worked() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(last_ - first_));
    gMainBuffer->Read(bytes.data(), first_, last_ - first_);
    return bytes;
  }
  // Only the device's bits of those bytes.
  std::vector<uint8_t> DeviceBits(std::vector<uint8_t> bytes) const {
    if (gCurrentGroup->cellBytes == 2) {
      for (size_t i = 1; i < bytes.size(); i += 2)
        bytes[i] &= GetParam().highBits;
    }
    return bytes;
  }

  bool usb_;
  ClockJumps jumpsFrom_;
  NoWindows ui;
  std::unique_ptr<ZxApp> app;
  int first_ = 0;
  int last_ = 0;  // one past the last byte
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleOnEveryLink, ::testing::ValuesIn(Cases()), CaseName);

TEST_P(SampleOnEveryLink, EachCommandPassesHoweverTheHostIsScheduled) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample())) << shell.LogText();
  ASSERT_NE(gCurrentGroup, nullptr);
  ASSERT_EQ(gDemoMode, 0) << shell.LogText();
  TOptionBlock* options = gCurrentGroup->Options();
  last_ = gMainBuffer->Size();
  if ((options->numberMask & 3) == 3) {
    // Start and End Address: a range away from cell 0, on page bounds.
    options->numbers[0] = std::min(kFirstCell, options->numbers[1]);
    options->numbers[1] = std::min(options->numbers[1], options->numbers[0] + kMostCells - 1);
    const int cellBytes = std::max<int>(gCurrentGroup->cellBytes, 1);
    first_ = options->numbers[0] * cellBytes;
    last_ = (options->numbers[1] + 1) * cellBytes;
  }
  if (Offers(kCmdBlankCheck)) Run(kCmdBlankCheck, "Blank check of a new chip");

  std::mt19937 random(static_cast<uint32_t>(GetParam().seed));
  const bool fuses = dynamic_cast<TLogicGroup*>(gCurrentGroup) != nullptr;
  for (int i = first_; i < last_; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(fuses ? random() & 1 : random()));
  if (fuses) {
    // A logic device takes its fuses in as a load does: through its part of a project.
    std::stringstream project;
    ASSERT_EQ(gCurrentGroup->SaveBufferToProject(project), 1) << shell.LogText();
    project.seekg(0);
    ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(project), 1) << shell.LogText();
  }
  const std::vector<uint8_t> written = Worked();
  ASSERT_TRUE(Offers(kCmdProgram));
  Run(kCmdProgram, "Program");
  if (Offers(kCmdVerify)) Run(kCmdVerify, "Verify");
  if (Offers(kCmdRead)) {
    for (int i = first_; i < last_; ++i)
      gMainBuffer->SetByte(i, static_cast<uint8_t>(~gMainBuffer->GetByte(i)));
    Run(kCmdRead, "Read");
    EXPECT_TRUE(DeviceBits(Worked()) == DeviceBits(written))
        << "Read does not give back what Program wrote";
  }
  if (Offers(kCmdErase)) {
    Run(kCmdErase, "Erase");
    if (Offers(kCmdBlankCheck)) Run(kCmdBlankCheck, "Blank check after Erase");
  }
  EXPECT_GT(clock.Jumps(), 100u) << "the clock hardly jumped";
  ExpectJumped(clock, jumpsFrom_, kJumpEvery, kJumpMaxUs);
}

// The table above holds every device of the sample database, so that a new sample device is
// run on every link too.
TEST(SampleDevices, EveryDeviceOfTheDatabaseIsRunOnEveryLink) {
  SetProgramDirectory((RuntimeFolder() + "ZxPar").c_str());
  std::vector<std::string> listed, database;
  for (const Sample& sample : kSamples)
    listed.push_back(std::string(sample.vendor) + " " + sample.device);
  for (const TSelectedDevice& device : SampleDatabaseDevices("devr7pl.rez"))
    database.push_back(std::string(device.vendorName) + " " + device.deviceName);
  std::sort(listed.begin(), listed.end());
  std::sort(database.begin(), database.end());
  EXPECT_EQ(listed, database);
}

}  // namespace
}  // namespace zx::test
