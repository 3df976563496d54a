// The PC speaker through the driver kit: the timer divisor of a tone, and frequencies that
// sound nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/link/speaker.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "tests/link/scripted_kit.h"
#include "tests/support/scoped_driver_kit.h"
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

// The timer takes the two bytes of its divisor in the order a control word for channel 2 sets,
// and keeps that order as the 8254 does: every byte to port 0x42 flips it, and only such a
// control word puts it back (not port B, nor a registration). A tone after an odd byte (one
// another program left) still gets its divisor because the tone writes the timer's mode first;
// the same bytes without the mode write land swapped (264 = 0x0108 becomes 0x0801). A latch
// command or a control word for another channel does not put the order back.
TEST_F(SpeakerTest, EveryToneSetsTheTimersByteOrderFirst) {
  constexpr uint32_t kHz = 4500;
  constexpr uint32_t kDivisor = kSpeakerClockHz / kHz;
  static_assert(kDivisor == 264);
  struct Case {
    const char* what;
    std::vector<uint8_t> before;  // control words to port 0x43 after the odd byte
    bool tone;                    // SpeakerTone; else the tone's bytes without the mode write
    uint32_t divisor;
  };
  const Case cases[] = {
      {"a tone", {}, true, kDivisor},
      {"the same bytes without the mode write", {}, false, 0x0801},
      {"after a latch command of channel 2", {0x80}, false, 0x0801},
      {"after a control word of channel 0", {0x36}, false, 0x0801},
      {"after a control word of channel 2", {0xB6}, false, kDivisor},
      {"after a rate generator on channel 2, low then high byte", {0xB4}, false, kDivisor},
      {"after a control word of channel 2 for the low byte only", {0x96}, false, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverKit fresh{ports, &tone};
    ScopedDriverKit freshGuard{&fresh};
    tone.divisors.clear();
    TSpeaker* speaker = nullptr;
    ASSERT_EQ(SpeakerOpen(&speaker), 1);
    SpeakerWriteTimer2(speaker, 0x5A);
    // Port B, and another program's speaker coming and going, leave the order as it is.
    SpeakerWritePortB(speaker, SpeakerReadPortB(speaker));
    TSpeaker* other = nullptr;
    ASSERT_EQ(SpeakerOpen(&other), 1);
    SpeakerClose(other);
    for (uint8_t word : c.before) {
      TPortTransfer t{kPortWriteByte, kSpeakerTimerMode, 0, 0, 0, word};
      ASSERT_EQ(fresh.Transfer(speaker->kit, &t), 1);
    }
    if (c.tone) {
      SpeakerTone(speaker, kHz, 10);
    } else {
      SpeakerWriteTimer2(speaker, static_cast<uint8_t>(kDivisor & 0xFF));
      SpeakerWriteTimer2(speaker, static_cast<uint8_t>(kDivisor >> 8));
      const uint8_t portB = SpeakerReadPortB(speaker);
      SpeakerWritePortB(speaker, static_cast<uint8_t>(portB | kSpeakerGates));
      SpeakerWritePortB(speaker, portB);
    }
    EXPECT_EQ(tone.divisors, (std::vector<uint32_t>{c.divisor, 0}));
    SpeakerClose(speaker);
  }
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

// A tone is these six records, in this order, each a single byte's with the fields a speaker
// record has (0 where the link's records have their count 1): the timer's mode, the divisor's
// low and high byte, port B read (nothing in its data field yet), port B with the gates on, then
// off again.
TEST_F(SpeakerTest, AToneIsSixSpeakerRecords) {
  test::NotingKit noting(kit);
  ScopedDriverKit notingGuard(&noting);
  TSpeaker* speaker = nullptr;
  ASSERT_EQ(SpeakerOpen(&speaker), 1);
  SpeakerWritePortB(speaker, 0x50);
  noting.transfers.clear();
  SpeakerTone(speaker, 600, 10);  // the divisor 1983 = 0x07BF
  SpeakerClose(speaker);
  struct Record {
    uint32_t command, port, bytes, reserved0, reserved1, data;
    bool operator==(const Record&) const = default;
  };
  std::vector<Record> records;
  for (const TPortTransfer& t : noting.transfers)
    records.push_back({t.command, t.port, t.bytes, t.reserved0, t.reserved1, t.data});
  const std::vector<Record> expected = {
      {kPortWriteByte, 0x43, 0, 0, 0, 0xB6}, {kPortWriteByte, 0x42, 0, 0, 0, 0xBF},
      {kPortWriteByte, 0x42, 0, 0, 0, 0x07}, {kPortReadByte, 0x61, 0, 0, 0, 0x00},
      {kPortWriteByte, 0x61, 0, 0, 0, 0x53}, {kPortWriteByte, 0x61, 0, 0, 0, 0x50}};
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(records[i] == expected[i])
        << records[i].command << " " << records[i].port << " " << records[i].bytes << " "
        << records[i].reserved0 << " " << records[i].reserved1 << " " << records[i].data;
  }
  EXPECT_EQ(tone.divisors, (std::vector<uint32_t>{1983, 0}));
}

// The speaker's registration: its three ports, one each, shared with every other holder.
TEST_F(SpeakerTest, TheRegistrationHoldsTheThreePortsShared) {
  TSpeaker speaker;
  std::memset(&speaker.record, 0x5A, sizeof speaker.record);
  SpeakerFillPortRecord(&speaker);
  test::ExpectRecordHolds(speaker.record, {{3, 0, 0x42, 1}, {3, 0, 0x43, 1}, {3, 0, 0x61, 1}});
}

// Port B reads back what the speaker wrote there; without a kit, an open speaker or a speaker
// at all it reads 0 (nothing answers) and a tone writes nothing and sounds nothing.
TEST_F(SpeakerTest, PortBReadsWhatWasWrittenAndNothingWithoutAKit) {
  TSpeaker* speaker = nullptr;
  ASSERT_EQ(SpeakerOpen(&speaker), 1);
  SpeakerWritePortB(speaker, 0x5C);
  EXPECT_EQ(SpeakerReadPortB(speaker), 0x5C);
  SpeakerWritePortB(speaker, 0x00);
  TSpeaker closed;  // no kit handle
  EXPECT_EQ(SpeakerReadPortB(&closed), 0);
  EXPECT_EQ(SpeakerReadPortB(nullptr), 0);
  {
    ScopedDriverKit none(nullptr);
    EXPECT_EQ(SpeakerReadPortB(speaker), 0);
    SpeakerTone(speaker, 4500, 10);
    SpeakerWritePortB(speaker, 0x03);
  }
  EXPECT_TRUE(tone.divisors.empty());
  EXPECT_EQ(SpeakerReadPortB(speaker), 0x00);
  SpeakerClose(speaker);
}

// Closing gives back only what the open got: a kit that handed out no handle is asked to close
// none, and a speaker closed after the kit went away releases nothing through it.
TEST_F(SpeakerTest, ClosingGivesBackOnlyWhatTheOpenGot) {
  test::ScriptedKit refusing;
  refusing.openable = false;
  {
    ScopedDriverKit refusingGuard(&refusing);
    TSpeaker* speaker = nullptr;
    EXPECT_EQ(SpeakerOpen(&speaker), 0);
    EXPECT_STREQ(gSpeakerError, "Cannot open WinDriver device\n");
    EXPECT_EQ(speaker, nullptr);
    EXPECT_TRUE(refusing.closed.empty());
  }
  TSpeaker* speaker = nullptr;
  ASSERT_EQ(SpeakerOpen(&speaker), 1);
  ASSERT_EQ(kit.OpenHandles(), 1u);
  {
    ScopedDriverKit none(nullptr);
    SpeakerClose(speaker);
  }
  EXPECT_EQ(kit.OpenHandles(), 1u);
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
