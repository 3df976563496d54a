#include "app/qt/sound_player.h"

#include <QUrl>

#include "engine/link/speaker.h"
#include "platform/clock.h"

#ifdef ZX_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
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

SoundPlayer::~SoundPlayer() {
#ifdef ZX_HAVE_QT_MULTIMEDIA
  // A wave file still loading when the program ends would hang its exit: Qt's sample cache,
  // cleared at exit, waits for its loader thread while holding a lock that thread needs at the
  // end of a load. The two small files take moments; the wait is bounded all the same.
  if (!effects_) return;
  const QDeadlineTimer deadline(5000);
  while ((effects_->ding.status() == QSoundEffect::Loading ||
          effects_->chord.status() == QSoundEffect::Loading) &&
         !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(1);
  }
#endif
}

bool SoundPlayer::CanPlayWaveFiles() {
#ifdef ZX_HAVE_QT_MULTIMEDIA
  return true;
#else
  return false;
#endif
}

bool SoundPlayer::UsesWaveFiles() const {
#ifdef ZX_HAVE_QT_MULTIMEDIA
  if (audioOutput_) return *audioOutput_;
  return !QMediaDevices::audioOutputs().isEmpty();
#else
  return false;
#endif
}

std::string SoundPlayer::WaveSource(Sound sound) const {
#ifdef ZX_HAVE_QT_MULTIMEDIA
  if (effects_) {
    const QSoundEffect& effect = sound == Sound::kDing ? effects_->ding : effects_->chord;
    return effect.source().toLocalFile().toStdString();
  }
#else
  (void)sound;
#endif
  return "";
}

bool SoundPlayer::WavePlaying(Sound sound) const {
#ifdef ZX_HAVE_QT_MULTIMEDIA
  if (effects_) return (sound == Sound::kDing ? effects_->ding : effects_->chord).isPlaying();
#else
  (void)sound;
#endif
  return false;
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
      effects_->chord.setSource(QUrl::fromLocalFile(QString::fromStdString(folder_ + "Chord.wav")));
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
