// The pass and fail sounds: "Ding.wav" and "Chord.wav" through Qt Multimedia when the
// computer has an audio output, else the PC speaker through the driver kit (4500 Hz for
// 100 ms; 600 Hz for 80 ms, a pause of 60 ms, 600 Hz for 100 ms). A sound that cannot be
// played is silent; nothing is reported.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/shell.h"

namespace zx::app {

class SoundPlayer {
 public:
  // The wave files are looked for in `folder` (ending with '/').
  explicit SoundPlayer(std::string folder);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  void Play(Sound sound);
  // Silent: nothing is played (tests record the sounds instead).
  void SetMuted(bool muted) { muted_ = muted; }
  // What was asked, in order ("Ding.wav", "Chord.wav").
  const std::vector<std::string>& Played() const { return played_; }
  // True when the wave files are played (an audio output exists), else the speaker is used.
  bool UsesWaveFiles() const;
  // Whether there is an audio output is asked of Qt Multimedia at every sound, unless it is
  // set here: a test's null output, on which the wave files are loaded and played to no device.
  void SetAudioOutput(std::optional<bool> present) { audioOutput_ = present; }
  // The wave files can be played at all (the program was built with Qt Multimedia).
  static bool CanPlayWaveFiles();
  // The file the sound's wave player plays ("" until the first sound loaded it), and whether
  // it was last asked to play.
  std::string WaveSource(Sound sound) const;
  bool WavePlaying(Sound sound) const;

 private:
  struct Effects;
  std::string folder_;
  std::unique_ptr<Effects> effects_;
  bool muted_ = false;
  std::optional<bool> audioOutput_;
  std::vector<std::string> played_;
};

// The speaker tones of a sound: (frequency, milliseconds) pairs, a frequency of 0 a pause.
std::vector<std::pair<int, int>> SpeakerTones(Sound sound);

}  // namespace zx::app
