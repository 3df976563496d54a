// The PC speaker through the driver kit: the pass and fail tones of computers without a
// sound device. Each tone sequence opens its own kit handle and registers the speaker's three
// ports (sharable), independent of the link.
#pragma once

#include <cstdint>

#include "engine/link/driver_kit.h"

// The kit handle and registration of one speaker sequence.
struct TSpeaker {
  TKitHandle kit = kKitInvalidHandle;
  TPortRecord record{};
};

// Ports of the speaker: timer channel 2, the timer's mode register, port B.
inline constexpr uint32_t kSpeakerTimer2 = 0x42;
inline constexpr uint32_t kSpeakerTimerMode = 0x43;
inline constexpr uint32_t kSpeakerPortB = 0x61;
// The timer mode of channel 2: low byte then high byte, square wave.
inline constexpr uint8_t kSpeakerSquareWave = 0xB6;
// The two bits of port B that gate the timer onto the speaker.
inline constexpr uint8_t kSpeakerGates = 0x03;
// The timer's input clock divided by a frequency gives the divisor.
inline constexpr uint32_t kSpeakerClockHz = 1190000;
// The frequencies a 16-bit divisor can give.
inline constexpr uint32_t kSpeakerMinHz = 19;
inline constexpr uint32_t kSpeakerMaxHz = kSpeakerClockHz;

// The reason of the last failed SpeakerOpen (kept, never shown); empty after a success.
extern char gSpeakerError[64];

// Opens the kit, checks its version and registers the speaker's ports; 1 with *out set,
// 0 when any step failed (nothing stays open).
int SpeakerOpen(TSpeaker** out);
// Sounds hz for ms milliseconds on the installed clock. Frequencies outside 19..1190000 Hz
// sound nothing and take no time.
void SpeakerTone(TSpeaker* speaker, uint32_t hz, uint32_t ms);
// Releases the registration, closes the kit handle and frees the record.
void SpeakerClose(TSpeaker* speaker);

// The pieces of the above.
void SpeakerFillPortRecord(TSpeaker* speaker);
void SpeakerWritePortB(TSpeaker* speaker, uint8_t value);
uint8_t SpeakerReadPortB(TSpeaker* speaker);
void SpeakerWriteTimer2(TSpeaker* speaker, uint8_t value);
// Timer channel 2: low byte then high byte, square wave (kSpeakerSquareWave).
void SpeakerSetTimer2Mode(TSpeaker* speaker);
