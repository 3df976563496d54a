#include "app/qt/sound_player.h"

#include <QUrl>

#include "engine/link/speaker.h"
#include "platform/clock.h"

#ifdef ZX_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

namespace zx::app {

struct SoundPlayer::Effects {
#ifdef ZX_HAVE_QT_MULTIMEDIA
  QSoundEffect ding, chord;
#endif
};

std::vector<std::pair<int, int>> SpeakerTones(Sound sound) {
  if (sound == Sound::kDing) return {{4500, 100}};
  return {{600, 80}, {0, 60}, {600, 100}};
}

SoundPlayer::SoundPlayer(std::string folder) : folder_(std::move(folder)) {}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::UsesWaveFiles() const {
#ifdef ZX_HAVE_QT_MULTIMEDIA
  return !QMediaDevices::audioOutputs().isEmpty();
#else
  return false;
#endif
}

void SoundPlayer::Play(Sound sound) {
  played_.push_back(sound == Sound::kDing ? "Ding.wav" : "Chord.wav");
  if (muted_) return;
#ifdef ZX_HAVE_QT_MULTIMEDIA
  if (UsesWaveFiles()) {
    // The wave files are loaded at the first sound, not at start-up: loading runs on a
    // thread of Qt's own, which must not still be running when a short-lived program ends.
    if (!effects_) {
      effects_ = std::make_unique<Effects>();
      effects_->ding.setSource(QUrl::fromLocalFile(QString::fromStdString(folder_ + "Ding.wav")));
      effects_->chord.setSource(
          QUrl::fromLocalFile(QString::fromStdString(folder_ + "Chord.wav")));
    }
    (sound == Sound::kDing ? effects_->ding : effects_->chord).play();
    return;
  }
#endif
  TSpeaker* speaker = nullptr;
  if (!SpeakerOpen(&speaker)) return;
  for (const auto& [hz, ms] : SpeakerTones(sound)) {
    if (hz == 0)
      GetClock().SleepMs(static_cast<uint32_t>(ms));
    else
      SpeakerTone(speaker, static_cast<uint32_t>(hz), static_cast<uint32_t>(ms));
  }
  SpeakerClose(speaker);
}

}  // namespace zx::app
