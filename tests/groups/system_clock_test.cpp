// A device command on the program's own clock rather than a test clock: a Read of the sample
// 27C256 through the parallel-port chain (the kit, the EPP plug-in, the simulated port and box)
// as ZxPar runs it. Every deadline, wait and elapsed time of the path reads the system clock;
// the command must end, read the chip and report the time it took.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_eprom.h"
#include "tests/groups/group_fixture.h"
#include "tests/support/time_limit.h"

namespace zx::test {
namespace {

// "hh:mm:ss.cc" as milliseconds.
uint32_t ElapsedTextMs(const std::string& text) {
  unsigned h = 0, m = 0, s = 0, cs = 0;
  if (std::sscanf(text.c_str(), "%2u:%2u:%2u.%2u", &h, &m, &s, &cs) != 4) return 0;
  return ((h * 60 + m) * 60 + s) * 1000 + cs * 10;
}

class SystemClockRead : public GroupTest {
 protected:
  SystemClockRead() : GroupTest(SimLink::kLptEpp) {}
};

TEST_F(SystemClockRead, AReadOfTheSampleEpromEndsAndReportsTheTimeItTook) {
  TimeLimit limit(std::chrono::seconds(30), "a Read on the system clock");
  ScopedClock system(nullptr);
  auto chip = std::make_unique<SimEprom27C256>();
  SimEprom27C256* eprom = chip.get();
  std::vector<uint8_t> pattern(SimEprom27C256::kSize);
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  eprom->Load(0, pattern);
  ASSERT_TRUE(box().Insert(std::move(chip)));
  // The box is switched on and found again with the system clock installed.
  PowerCycleBox();
  Select("27C256");

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(BufferBytes(0, static_cast<int>(pattern.size())), pattern);
  EXPECT_TRUE(shell.Logged("Read complete.")) << shell.LogText();

  // The elapsed time the command reports is the time it took on the system clock (its
  // millisecond ticks may count one more than whole milliseconds passed).
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  ASSERT_FALSE(info.empty());
  const uint32_t reportedMs = ElapsedTextMs(info.back());
  RecordProperty("reported_ms", static_cast<int>(reportedMs));
  EXPECT_GT(reportedMs, 0u) << info.back();
  EXPECT_LE(reportedMs, static_cast<uint32_t>(took.count()) + 1) << info.back();
}

}  // namespace
}  // namespace zx::test
