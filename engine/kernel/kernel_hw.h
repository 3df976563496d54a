// Packets that the kernel's hardware instructions share with the command functions: supply
// ramps, timed pin and supply pulses, the power-down sequence, and the two built-in pin-driver
// configuration images.
//
// None of them arms a deadline: they run under the deadline of the running function (or of the
// command function that calls them). Each returns 1 for success and 0 for failure; an argument
// out of range (a converter channel outside 0..3, a converter code outside 0..255, a negative
// time, a pulse or rate too long for its 16-bit field) sends nothing, returns 0 and leaves
// gLinkError 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/link/prog_command.h"

// 12 ch from to steps rate_lo rate_hi, with t the ramp time in microseconds:
// steps = trunc(|from - to| x f / t + 0.5) - 1 within 0..255 (f 20 for VCC, 10 otherwise);
// rate = (t / |from - to|) x 2 - 10 (at least 0) when steps is 0 and the levels differ, else 0.
// A time of 0 takes the fastest ramp, 255 steps. gDacShadow[ch] := to.
int HwLevelRamp(int ch, int from, int to, int32_t t);
// 1 when HwLevelRamp would take these operands; otherwise 0 with gLinkError 3. Sends nothing.
int HwLevelRampFits(int ch, int from, int to, int32_t t);
// A timed pulse of socket code p (with its pin state), t microseconds: t < 258 sends
// 19 p t' (t' = t - 3 from 3 on), otherwise 1A p q_lo q_hi with q = t / 100.
int HwPinPulse(uint8_t p, int32_t t);
// A timed supply pulse of channel ch (1 VHH1A, 2 VHH1B, 3 VHH2) at the socket code `pin`, b =
// a + pin / 2: t < 258 sends (28..2A) b t', otherwise (30..32) b q_lo q_hi with
// q = t / 100 - 1. Channel 0 has no pulse command (its byte would be 00, the reply fetch)
// and is refused.
int HwSupplyPulse(uint8_t a, int ch, int32_t t, uint8_t pin);
// 38 AA 55, then the 2778 bytes of a pin-driver image. A placeholder image on a real link sends
// nothing and fails (LinkTakesBlob, supplied_files.h).
int HwSendImage(const uint8_t* image);
// Steps every supply down, highest level first: channels above 5 V to their 5 V code, then
// every channel with a level to 0, in one packet; gDacShadow := 0. Nothing to do sends
// nothing and returns 1.
int HwPowerDownSequence();

// The supply driver command of each converter channel: 1C, 20, 21, 22.
inline constexpr uint8_t SUPPLY_DRIVER_CMD[zx::kDacChannels] = {PC_VCC_PIN, PC_VHH1A_PIN,
                                                                PC_VHH1B_PIN, PC_VHH2_PIN};

// The two pin-driver configuration images, numbers 0 and 1 (2778 bytes each). They hold
// built-in placeholders until the program installs the images supplied with the system
// (LoadSuppliedFiles, supplied_files.h).
inline constexpr int kBuiltinDriverImages = 2;
extern const uint8_t* gBuiltinDriverImages[kBuiltinDriverImages];
// Installs image i from `size` bytes (copied); 0 for a number other than 0 and 1 or an image
// shorter than 2778 bytes (the first 2778 bytes of a longer one are taken).
int SetBuiltinDriverImage(int i, const uint8_t* bytes, size_t size);
// Both images back to the built-in placeholders, and image 0 current (tests).
void ResetBuiltinDriverImages();

// The pin-driver image the selected device needs, which HwLoadImage sends before device
// commands: one of gBuiltinDriverImages, image 0 until a group or a compiled routine chooses.
extern const uint8_t* gPinDriverImage;
// Makes image i current: 1; 0 for a number other than 0 and 1 (nothing changes).
int SelectPinDriverImage(int i);
// The number of the current image.
int PinDriverImageIndex();
