/*
 * Plays tones on the PC speaker by programming timer channel 2 and the gate bits of port B through
 * the driver kit. SpeakerOpen comes first: it opens a kit handle, checks the version and registers
 * the three ports, and SpeakerClose undoes this. SpeakerTone loads the divisor, opens the gates,
 * sleeps and closes them again, with the port accesses going through Transfer. A failed open
 * leaves its reason in gSpeakerError.
 */
#include "engine/link/speaker.h"

#include <cstring>

#include "platform/clock.h"

char gSpeakerError[64] = "";

namespace {

zx::DriverKitInterface* Kit() {
  return zx::GetDriverKit();
}

// The value goes in and comes back through the same pointer. Without a speaker, a handle or a kit
// it stays as it was, so SpeakerReadPortB then returns its initial 0.
void Transfer(TSpeaker* speaker, uint32_t command, uint32_t port, uint8_t* value) {
  TPortTransfer t{command, port, 0, 0, 0, *value};
  if (speaker == nullptr || speaker->kit == kKitInvalidHandle || Kit() == nullptr) return;
  Kit()->Transfer(speaker->kit, &t);
  *value = static_cast<uint8_t>(t.data);
}

void Write(TSpeaker* speaker, uint32_t port, uint8_t value) {
  Transfer(speaker, kPortWriteByte, port, &value);
}

void Fail(TSpeaker* speaker, const char* reason) {
  std::strncpy(gSpeakerError, reason, sizeof gSpeakerError - 1);
  SpeakerClose(speaker);
}

}  // namespace

void SpeakerFillPortRecord(TSpeaker* speaker) {
  speaker->record = TPortRecord{};
  speaker->record.itemCount = 3;
  speaker->record.items[0] = TPortItem{kItemIoRange, 0, kSpeakerTimer2, 1};
  speaker->record.items[1] = TPortItem{kItemIoRange, 0, kSpeakerTimerMode, 1};
  speaker->record.items[2] = TPortItem{kItemIoRange, 0, kSpeakerPortB, 1};
}

int SpeakerOpen(TSpeaker** out) {
  gSpeakerError[0] = '\0';
  if (Kit() == nullptr) {
    std::strcpy(gSpeakerError, "Cannot open WinDriver device\n");
    return 0;
  }
  auto* speaker = new TSpeaker;
  speaker->kit = Kit()->Open();
  if (speaker->kit == kKitInvalidHandle) {
    Fail(speaker, "Cannot open WinDriver device\n");
    return 0;
  }
  if (Kit()->Version(speaker->kit) < kKitVersionUsable) {
    Fail(speaker, "error - incorrect WinDriver version\n");
    return 0;
  }
  SpeakerFillPortRecord(speaker);
  Kit()->Register(speaker->kit, &speaker->record);
  // SpeakerFillPortRecord zeroed the record, so a handle still zero here means that the
  // registration was refused.
  if (speaker->record.handle == 0) {
    Fail(speaker, "error - could not lock device\n");
    return 0;
  }
  *out = speaker;
  return 1;
}

void SpeakerWritePortB(TSpeaker* speaker, uint8_t value) {
  Write(speaker, kSpeakerPortB, value);
}

uint8_t SpeakerReadPortB(TSpeaker* speaker) {
  uint8_t value = 0;
  Transfer(speaker, kPortReadByte, kSpeakerPortB, &value);
  return value;
}

void SpeakerWriteTimer2(TSpeaker* speaker, uint8_t value) {
  Write(speaker, kSpeakerTimer2, value);
}

void SpeakerSetTimer2Mode(TSpeaker* speaker) {
  Write(speaker, kSpeakerTimerMode, kSpeakerSquareWave);
}

void SpeakerTone(TSpeaker* speaker, uint32_t hz, uint32_t ms) {
  if (speaker == nullptr || hz < kSpeakerMinHz || hz > kSpeakerMaxHz) return;
  // 1000 Hz gives 1190 = 0x04A6, sent as A6 and then 04. The lower limit keeps this in 16 bits: 19
  // Hz gives 62631, while 18 Hz would give 66111.
  const uint32_t divisor = kSpeakerClockHz / hz;
  SpeakerSetTimer2Mode(speaker);
  SpeakerWriteTimer2(speaker, static_cast<uint8_t>(divisor & 0xFF));
  SpeakerWriteTimer2(speaker, static_cast<uint8_t>((divisor >> 8) & 0xFF));
  const uint8_t portB = SpeakerReadPortB(speaker);
  SpeakerWritePortB(speaker, static_cast<uint8_t>(portB | kSpeakerGates));
  zx::GetClock().SleepMs(ms);
  SpeakerWritePortB(speaker, static_cast<uint8_t>(portB & ~kSpeakerGates));
}

void SpeakerClose(TSpeaker* speaker) {
  if (speaker == nullptr) return;
  if (Kit() != nullptr && speaker->kit != kKitInvalidHandle) {
    // Unregistering needs the open handle, so it comes before Close.
    if (speaker->record.handle != 0) Kit()->Unregister(speaker->kit, &speaker->record);
    Kit()->Close(speaker->kit);
  }
  delete speaker;
}
