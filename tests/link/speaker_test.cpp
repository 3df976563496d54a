// The PC speaker through the driver kit: the timer divisor of a tone, and frequencies that
// sound nothing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/link/speaker.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

class RecordingTone : public ToneOutput {
 public:
  void Tone(uint32_t divisor) override { divisors.push_back(divisor); }
  std::vector<uint32_t> divisors;
};

class SpeakerTest : public test::EngineTest {
 protected:
  SimPortBackend ports;
  RecordingTone tone;
  DriverKit kit{ports, &tone};
  ScopedDriverKit kitGuard{&kit};
};

TEST_F(SpeakerTest, ATonePlaysItsDivisorForItsDuration) {
  struct Case {
    uint32_t hz;
    uint32_t divisor;
  };
  for (const Case& c : {Case{4500, 264}, Case{600, 1983}, Case{19, 62631}, Case{1190000, 1}}) {
    SCOPED_TRACE(c.hz);
    tone.divisors.clear();
    TSpeaker* speaker = nullptr;
    ASSERT_EQ(SpeakerOpen(&speaker), 1);
    const uint64_t start = clock.NowUs();
    SpeakerTone(speaker, c.hz, 100);
    EXPECT_EQ(clock.NowUs() - start, 100000u);
    EXPECT_EQ(tone.divisors, (std::vector<uint32_t>{c.divisor, 0}));
    SpeakerClose(speaker);
  }
  EXPECT_EQ(kit.OpenHandles(), 0u);
}

TEST_F(SpeakerTest, FrequenciesNoDivisorCanGiveSoundNothing) {
  TSpeaker* speaker = nullptr;
  ASSERT_EQ(SpeakerOpen(&speaker), 1);
  const uint64_t start = clock.NowUs();
  for (uint32_t hz : {0u, 1u, 18u, 1190001u, 0xFFFFFFFFu})
    SpeakerTone(speaker, hz, 100);
  EXPECT_TRUE(tone.divisors.empty());
  EXPECT_EQ(clock.NowUs(), start);
  SpeakerClose(speaker);
}

TEST_F(SpeakerTest, TheSpeakerSharesItsPortsAndNeedsAKit) {
  TSpeaker* first = nullptr;
  TSpeaker* second = nullptr;
  ASSERT_EQ(SpeakerOpen(&first), 1);
  ASSERT_EQ(SpeakerOpen(&second), 1);
  SpeakerClose(first);
  SpeakerClose(second);
  // Port B held for itself by another program: the speaker cannot have its ports.
  const TKitHandle other = kit.Open();
  TPortRecord held{};
  held.itemCount = 1;
  held.items[0] = TPortItem{kItemIoRange, 1, kSpeakerPortB, 1};
  kit.Register(other, &held);
  ASSERT_NE(held.handle, 0u);
  TSpeaker* refused = nullptr;
  EXPECT_EQ(SpeakerOpen(&refused), 0);
  EXPECT_STREQ(gSpeakerError, "error - could not lock device\n");
  EXPECT_EQ(kit.OpenHandles(), 1u);
  kit.Unregister(other, &held);
  kit.Close(other);
  kit.SetVersion(504);
  TSpeaker* old = nullptr;
  EXPECT_EQ(SpeakerOpen(&old), 0);
  EXPECT_STREQ(gSpeakerError, "error - incorrect WinDriver version\n");
  EXPECT_EQ(kit.OpenHandles(), 0u);
  ScopedDriverKit none(nullptr);
  EXPECT_EQ(SpeakerOpen(&old), 0);
  EXPECT_STREQ(gSpeakerError, "Cannot open WinDriver device\n");
}

// A scoped kit is the installed one for its scope only, nested or not.
TEST(ScopedDriverKit, InstallsItsKitForItsScopeOnly) {
  DriverKitInterface* const start = GetDriverKit();
  SimPortBackend ports;
  RecordingTone tone;
  DriverKit outer{ports, &tone};
  DriverKit inner{ports, &tone};
  {
    ScopedDriverKit outerGuard(&outer);
    EXPECT_EQ(GetDriverKit(), &outer);
    {
      ScopedDriverKit innerGuard(&inner);
      EXPECT_EQ(GetDriverKit(), &inner);
    }
    EXPECT_EQ(GetDriverKit(), &outer);
  }
  EXPECT_EQ(GetDriverKit(), start);
}

}  // namespace
}  // namespace zx
