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
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "buffers/buffer.h"
#include "engine/groups/logic_group.h"
#include "tests/app/sample_app.h"

namespace zx::test {
namespace {

using namespace zx::app;

using Case = SampleCase;

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return TestName(std::string(info.param.sample.vendor) + "_" + info.param.sample.device + "_" +
                  kLinkNames[static_cast<int>(info.param.link)]);
}

// About one reading in six jumps ahead by up to 1.5 ms.
constexpr uint32_t kJumpEvery = 6;
constexpr uint64_t kJumpMaxUs = 1500;
// The cells a command works on, at most: the programs run their whole range in a test's time.
constexpr int32_t kFirstCell = 0x100;
constexpr int32_t kMostCells = 0x180;

class SampleOnEveryLink : public SampleApp, public ::testing::WithParamInterface<Case> {
 protected:
  SampleOnEveryLink() : SampleApp(GetParam().link) {
    clock.SetStepPerReadUs(2);
    clock.SetJumps(GetParam().seed, kJumpEvery, kJumpMaxUs);
    jumpsFrom_ = ClockJumps::Of(clock);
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
        bytes[i] &= GetParam().sample.highBits;
    }
    return bytes;
  }

  ClockJumps jumpsFrom_;
  int first_ = 0;
  int last_ = 0;  // one past the last byte
};

INSTANTIATE_TEST_SUITE_P(Samples, SampleOnEveryLink,
                         ::testing::ValuesIn(SampleCases({Link::kEpp, Link::kByte, Link::kUsb})),
                         CaseName);

TEST_P(SampleOnEveryLink, EachCommandPassesHoweverTheHostIsScheduled) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Device(GetParam().sample))) << shell.LogText();
  ASSERT_NE(gCurrentGroup, nullptr);
  ASSERT_EQ(gDemoMode, 0) << shell.LogText();
  // Start and End Address: a range away from cell 0, on page bounds.
  std::tie(first_, last_) = NarrowRange(kFirstCell, kMostCells);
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
  SetProgramDirectory((SampleRuntimeFolder() + "ZxPar").c_str());
  std::vector<std::string> listed, database;
  for (const SampleDevice& sample : kSampleDevices)
    listed.push_back(std::string(sample.vendor) + " " + sample.device);
  for (const TSelectedDevice& device : SampleDatabaseDevices("devr7pl.rez"))
    database.push_back(std::string(device.vendorName) + " " + device.deviceName);
  std::sort(listed.begin(), listed.end());
  std::sort(database.begin(), database.end());
  EXPECT_EQ(listed, database);
}

}  // namespace
}  // namespace zx::test
