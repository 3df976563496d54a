/*
 * Turns level ramps, timed pulses, pin-driver image loads and the power-down into command packets
 * for the programmer. The ramp and pulse calls check their operands first and refuse with
 * gLinkError set, so nothing is sent for a bad operand. HwLevelRamp records its target in
 * gDacShadow, and HwPowerDownSequence relies on that shadow alone to decide which channels to
 * bring down. The built-in images sit in one fixed store, and the rest of the code selects and
 * recognises them by their address in it.
 */
#include "engine/kernel/kernel_hw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/kernel/hw_commands.h"
#include "engine/kernel/supplied_files.h"
#include "engine/link/engine_state.h"

namespace {

// Below this limit a time fits the one-byte short form: the longest, 257, is sent as 254. From 258
// on, the long form counts in hundreds with 16 bits.
constexpr int32_t kShortPulseLimit = 258;

// Supply pulse command bytes by channel; channel 0 has none.
constexpr uint8_t kSupplyPulseShort[zx::kDacChannels] = {0x00, 0x28, 0x29, 0x2A};
constexpr uint8_t kSupplyPulseLong[zx::kDacChannels] = {0x00, 0x30, 0x31, 0x32};

using ImageStore = std::array<std::array<uint8_t, zx::kPinDriverImageSize>, kBuiltinDriverImages>;

// Both images as their placeholders.
ImageStore PlaceholderImages() {
  ImageStore store{};
  for (int i = 0; i < kBuiltinDriverImages; ++i) {
    const std::vector<uint8_t> image = MakePinDriverImagePlaceholder(i);
    // The copy has no bound of its own, so a placeholder must not be longer than
    // kPinDriverImageSize.
    std::copy(image.begin(), image.end(), store[i].begin());
  }
  return store;
}

// The two pin-driver images: placeholders until the program installs the supplied ones.
ImageStore gImageStore = PlaceholderImages();

// Gives a bad operand the same error as a bad instruction. Returning 0 lets callers write it as
// their result.
int Refuse() {
  gLinkError = kLinkBadOpcode;
  return 0;
}

bool IsChannel(int ch) {
  return ch >= 0 && ch < zx::kDacChannels;
}
bool IsCode(int code) {
  return code >= 0 && code <= 0xFF;
}

// The short-form time byte: t - 3 from 3 on.
uint8_t ShortTime(int32_t t) {
  return static_cast<uint8_t>(t >= 3 ? t - 3 : t);
}

}  // namespace

const uint8_t* gBuiltinDriverImages[kBuiltinDriverImages] = {gImageStore[0].data(),
                                                             gImageStore[1].data()};

// Bytes beyond kPinDriverImageSize are ignored. The copy is made in place, so if image i is the
// selected one, gPinDriverImage shows the new bytes without being set again.
int SetBuiltinDriverImage(int i, const uint8_t* bytes, size_t size) {
  if (i < 0 || i >= kBuiltinDriverImages || bytes == nullptr || size < zx::kPinDriverImageSize) {
    return 0;
  }
  std::memcpy(gImageStore[i].data(), bytes, zx::kPinDriverImageSize);
  gBuiltinDriverImages[i] = gImageStore[i].data();
  return 1;
}

// Also selects image 0 again, whatever was selected before.
void ResetBuiltinDriverImages() {
  gImageStore = PlaceholderImages();
  for (int i = 0; i < kBuiltinDriverImages; ++i)
    gBuiltinDriverImages[i] = gImageStore[i].data();
  gPinDriverImage = gImageStore[0].data();
}

const uint8_t* gPinDriverImage = gImageStore[0].data();

int SelectPinDriverImage(int i) {
  if (i < 0 || i >= kBuiltinDriverImages) return 0;
  gPinDriverImage = gImageStore[i].data();
  return 1;
}

// Compares addresses, not contents. Any pointer other than image 1, such as an image from a
// script, gives 0.
int PinDriverImageIndex() {
  return gPinDriverImage == gImageStore[1].data() ? 1 : 0;
}

namespace {
// The steps and rate of a level ramp, or false when its time does not fit the rate field.
bool RampTiming(int ch, int from, int to, int32_t t, int* steps, int64_t* rate) {
  if (!IsChannel(ch) || !IsCode(from) || !IsCode(to) || t < 0) return false;
  const int diff = from > to ? from - to : to - from;
  const int f = ch == zx::kDacVcc ? 20 : 10;
  *steps = 255;
  if (t > 0) {
    // Rounds to the nearest count, and the field holds the count less one: a VCC change of 100
    // codes with t = 200 gives 100 x 20 / 200 = 10, sent as 9. The cap of 1024 comes before the
    // cast, so a large quotient cannot overflow the int.
    const double exact = static_cast<double>(diff) * f / t + 0.5;
    *steps = std::clamp(static_cast<int>(std::min(exact, 1024.0)) - 1, 0, 255);
  }
  *rate = 0;
  // The rate is needed only when the step field has bottomed out at 0. A change of 50 codes in
  // 10000 gives 200 per code and a rate of 390. The diff test avoids dividing by zero when both
  // levels are equal.
  if (*steps == 0 && diff > 0)
    *rate = std::max<int64_t>(static_cast<int64_t>(t / diff) * 2 - 10, 0);
  // The packet has 16 bits for the rate, so 32772 per code (65534) still fits and 32773 (65536)
  // does not.
  return *rate <= 0xFFFF;
}
}  // namespace

// Lets a caller test a ramp without sending it or touching gDacShadow. A ramp that does not fit
// still sets gLinkError.
int HwLevelRampFits(int ch, int from, int to, int32_t t) {
  int steps = 0;
  int64_t rate = 0;
  return RampTiming(ch, from, to, t, &steps, &rate) ? 1 : Refuse();
}

int HwLevelRamp(int ch, int from, int to, int32_t t) {
  int steps = 0;
  int64_t rate = 0;
  if (!RampTiming(ch, from, to, t, &steps, &rate)) return Refuse();
  const uint8_t packet[7] = {PC_LEVEL_RAMP,
                             static_cast<uint8_t>(ch),
                             static_cast<uint8_t>(from),
                             static_cast<uint8_t>(to),
                             static_cast<uint8_t>(steps),
                             static_cast<uint8_t>(rate),
                             static_cast<uint8_t>(rate >> 8)};
  // Updated before the send, so after a failed send the power-down still treats the channel as
  // being at the target level.
  gDacShadow[ch] = static_cast<uint8_t>(to);
  return HwSendPacket(packet, 7);
}

int HwPinPulse(uint8_t p, int32_t t) {
  if (t < 0) return Refuse();
  if (t < kShortPulseLimit) {
    const uint8_t packet[3] = {PC_TIMING, p, ShortTime(t)};
    return HwSendPacket(packet, 3);
  }
  // Division drops the remainder: 258 is sent as 2. The longest time accepted is 6553599.
  const int32_t q = t / 100;
  if (q > 0xFFFF) return Refuse();
  const uint8_t packet[4] = {PC_TIMING_LONG, p, static_cast<uint8_t>(q),
                             static_cast<uint8_t>(q >> 8)};
  return HwSendPacket(packet, 4);
}

int HwSupplyPulse(uint8_t a, int ch, int32_t t, uint8_t pin) {
  if (ch < zx::kDacVhh1a || ch >= zx::kDacChannels || t < 0) return Refuse();
  // Two neighbouring pins share one value: with a = 16, pins 4 and 5 both give 18.
  const uint8_t b = static_cast<uint8_t>(a + pin / 2);
  if (t < kShortPulseLimit) {
    const uint8_t packet[3] = {kSupplyPulseShort[ch], b, ShortTime(t)};
    return HwSendPacket(packet, 3);
  }
  // Sends the hundreds less one, unlike HwPinPulse: 258 gives 1. This branch starts at 258, so the
  // result cannot go below zero.
  const int32_t q = t / 100 - 1;
  if (q > 0xFFFF) return Refuse();
  const uint8_t packet[4] = {kSupplyPulseLong[ch], b, static_cast<uint8_t>(q),
                             static_cast<uint8_t>(q >> 8)};
  return HwSendPacket(packet, 4);
}

// The address tells a built-in image from one in the script, so that LinkTakesBlob gets the
// matching description and file name. That check comes before the load command, so a refused image
// leaves no load half done.
int HwSendImage(const uint8_t* image) {
  static constexpr uint8_t kLoad[3] = {PC_LOAD_IMAGE, zx::kLongFormMark1, zx::kLongFormMark2};
  const char* what = "The pin-driver image of the group script";
  const char* file = "the group script file";
  for (int i = 0; i < kBuiltinDriverImages; ++i) {
    if (image == gImageStore[i].data()) {
      what = i == 0 ? "Pin-driver image 0" : "Pin-driver image 1";
      file = kPinDriverImageFiles[i];
    }
  }
  if (!LinkTakesBlob(image, zx::kPinDriverImageSize, what, file)) return 0;
  return HwSendPacket(kLoad, 3) && HwSendPacket(image, zx::kPinDriverImageSize) ? 1 : 0;
}

// Works in two passes, highest level first: channels above 5 V are lowered to 5 V, then every
// channel that is on goes to 0. No high supply is thus still above 5 V when the first channel is
// switched off.
int HwPowerDownSequence() {
  // Present levels in hundredths of a volt.
  int level[zx::kDacChannels];
  // A VHH2 code of 140 gives (140 - 20) x 10 = 1200, or 12 V. Codes up to 20 count as off. The 5 V
  // code 70 gives exactly 500 by the same formula.
  level[zx::kDacVhh2] = gDacShadow[zx::kDacVhh2] > 20 ? (gDacShadow[zx::kDacVhh2] - 20) * 10 : 0;
  for (int ch : {zx::kDacVhh1a, zx::kDacVhh1b})
    level[ch] = gDacShadow[ch] > 13 ? (gDacShadow[ch] - 13) * 10 : 0;
  level[zx::kDacVcc] = gDacShadow[zx::kDacVcc] * 5;
  // Highest first, from the order VHH2, VHH1B, VHH1A, VCC.
  int order[zx::kDacChannels] = {zx::kDacVhh2, zx::kDacVhh1b, zx::kDacVhh1a, zx::kDacVcc};
  for (int i = 0; i < zx::kDacChannels - 1; ++i) {
    for (int j = i + 1; j < zx::kDacChannels; ++j) {
      if (level[order[j]] > level[order[i]]) std::swap(order[i], order[j]);
    }
  }
  // The 5 V code of each channel.
  constexpr uint8_t kFiveVolt[zx::kDacChannels] = {100, 63, 63, 70};
  // Large enough for the worst case: 4 channels, 2 passes and 3 bytes per command make 24.
  uint8_t packet[24];
  int n = 0;
  for (int ch : order) {
    if (level[ch] > 500) {
      packet[n++] = PC_SET_LEVEL;
      packet[n++] = static_cast<uint8_t>(ch);
      packet[n++] = kFiveVolt[ch];
    }
  }
  for (int ch : order) {
    if (level[ch] != 0) {
      packet[n++] = PC_SET_LEVEL;
      packet[n++] = static_cast<uint8_t>(ch);
      packet[n++] = 0;
    }
  }
  // Clears the shadow whether or not the send succeeds, so a second call finds all levels 0, sends
  // nothing and returns 1.
  std::fill(gDacShadow, gDacShadow + zx::kDacChannels, 0);
  return n == 0 ? 1 : HwSendPacket(packet, static_cast<uint16_t>(n));
}
