// The pass and fail sounds as a computer with an audio output plays them (a null output: the
// test machines have no sound device), and the speaker's tones on one without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/programmer_link.h"
#include "app/qt/sound_player.h"
#include "tests/ui/ui_fixture.h"

namespace {

using zx::Sound;
using zx::app::SoundPlayer;

// The simulated programmer's link keeps the speaker's tones (timer divisors, 0 for silence).
class Sounds : public zx::test::WindowTest {
 protected:
  void SetUp() override { ASSERT_TRUE(link.Start(zx::app::LinkKind::kSimulated, Runtime())); }
  void TearDown() override { link.Stop(); }

  // The program's folder, where the two wave files lie.
  static std::string Runtime() {
    const char* runtime = std::getenv("ZX_RUNTIME_DIR");
    return std::string(runtime ? runtime : ".") + "/";
  }

  zx::app::ProgrammerLink link;
};

// With an audio output the very first sound (and each after it) plays its own wave file from
// the program's folder, and the speaker stays silent.
TEST_F(Sounds, EachSoundPlaysItsWaveFileOnAnAudioOutput) {
  if (!SoundPlayer::CanPlayWaveFiles()) GTEST_SKIP() << "built without Qt Multimedia";
  SoundPlayer player(Runtime());
  player.SetAudioOutput(true);
  ASSERT_TRUE(player.UsesWaveFiles());
  const uint64_t before = clock.NowUs();
  player.Play(Sound::kChord);
  EXPECT_EQ(player.WaveSource(Sound::kChord), Runtime() + "Chord.wav");
  EXPECT_EQ(player.WaveSource(Sound::kDing), Runtime() + "Ding.wav");
  EXPECT_TRUE(player.WavePlaying(Sound::kChord));
  EXPECT_FALSE(player.WavePlaying(Sound::kDing));
  player.Play(Sound::kDing);
  EXPECT_TRUE(player.WavePlaying(Sound::kDing));
  EXPECT_EQ(player.Played(), (std::vector<std::string>{"Chord.wav", "Ding.wav"}));
  EXPECT_EQ(link.SimulatedTones(), std::vector<uint32_t>{});
  EXPECT_LT(clock.NowUs() - before, 60000u) << "the speaker's tones took their time";
}

// Without one the speaker sounds the tones, taking their time; no wave file is loaded.
TEST_F(Sounds, WithoutAnAudioOutputTheSpeakerSoundsTheTones) {
  SoundPlayer player(Runtime());
  player.SetAudioOutput(false);
  EXPECT_FALSE(player.UsesWaveFiles());
  const uint64_t before = clock.NowUs();
  player.Play(Sound::kChord);
  EXPECT_EQ(player.WaveSource(Sound::kChord), "");
  EXPECT_FALSE(player.WavePlaying(Sound::kChord));
  player.Play(Sound::kDing);
  EXPECT_EQ(player.WaveSource(Sound::kDing), "");
  EXPECT_EQ(player.Played(), (std::vector<std::string>{"Chord.wav", "Ding.wav"}));
  // 600 Hz for 80 ms, a pause of 60 ms, 600 Hz for 100 ms; then 4500 Hz for 100 ms.
  EXPECT_EQ(link.SimulatedTones(), (std::vector<uint32_t>{1983, 0, 1983, 0, 264, 0}));
  EXPECT_GE(clock.NowUs() - before, 340000u);
}

}  // namespace
