/*
 * Models a byte-writable EEPROM at pin level: Apply turns the pin levels into power, write strobe
 * and output state, and Output answers from what it left. A strobe fixes its address when it
 * starts and its data when it ends, then opens a timed write cycle. The byte is stored only when a
 * later Apply finds that time over.
 */
#include "sim/sim_eeprom28c64.h"

#include <algorithm>

namespace zx {

namespace {

constexpr int kReadyPin = 1;
constexpr int kGndPin = 14;
constexpr int kCePin = 20;
constexpr int kOePin = 22;
constexpr int kA9Pin = 24;
constexpr int kNcPin = 26;
constexpr int kWePin = 27;
constexpr int kVccPin = 28;
// Address bit i is on pin kAddressPins[i].
constexpr int kAddressPins[13] = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2};
// Data bit i is on pin kDataPins[i].
constexpr int kDataPins[8] = {11, 12, 13, 15, 16, 17, 18, 19};
constexpr SimVoltRange kVcc{4.5, 5.5};

}  // namespace

SimEeprom28C64::SimEeprom28C64(uint8_t makerCode, uint8_t deviceCode)
    : SimMemoryChip(kSize, 0xFF, kGndPin, kVccPin),
      makerCode_(makerCode),
      deviceCode_(deviceCode) {}

SimPinRole SimEeprom28C64::Role(int pin) const {
  if (pin == kGndPin) return SimPinRole::kGround;
  if (pin == kVccPin) return SimPinRole::kSupply;
  if (pin == kNcPin) return SimPinRole::kNoConnect;
  return SimPinRole::kSignal;
}

void SimEeprom28C64::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  const bool powered = PowerGood(pins, kVcc);
  if (powered && !powered_) poweredSinceUs_ = nowUs;
  powered_ = powered;
  if (!powered_) {
    // An open strobe and a running cycle each count as lost; the addressed byte keeps its old
    // value, as nothing was stored yet.
    if (strobe_) ++lostWrites_;
    if (cycle_.active) ++lostWrites_;
    strobe_ = false;
    cycle_.active = false;
    outputsOn_ = false;
    idMode_ = false;
    return;
  }

  // Comes before the strobe check, so a strobe starting in the call that ends a cycle is accepted.
  if (cycle_.active && nowUs >= cycle_.endUs) {
    cycle_.active = false;
    memory_[cycle_.address] = cycle_.data;
    ++writes_;
  }

  const bool ce = !Pin(pins, kCePin).High();
  const bool oe = !Pin(pins, kOePin).High();
  const bool we = !Pin(pins, kWePin).High();
  idMode_ = Pin(pins, kA9Pin).HighVoltage();
  address_ = PinBits(pins, kAddressPins);

  const bool strobe = ce && we && !oe;
  if (strobe && !strobe_) {
    strobe_ = true;
    strobeStartUs_ = nowUs;
    strobeAddress_ = address_;
    // Decided once, at the start: a refused strobe stays refused even if the cycle or the power-up
    // delay ends while it is held.
    strobeAllowed_ = !cycle_.active && !idMode_ && nowUs - poweredSinceUs_ >= kPowerUpWriteDelayUs;
  } else if (!strobe && strobe_) {
    EndStrobe(pins, nowUs, ce && we);
  }

  const bool outputsOn = ce && oe && !we;
  // Flips when the outputs turn on, not on each Output call, so bit 6 holds still within one read.
  if (outputsOn && !outputsOn_ && cycle_.active) toggle_ = !toggle_;
  outputsOn_ = outputsOn;
}

// The strobe ends: by /CE or /WE going high (a write), or by /OE going low while both are
// still low (write inhibit: nothing is written).
void SimEeprom28C64::EndStrobe(std::span<const SimPinInput> pins, uint64_t nowUs, bool cutByOe) {
  strobe_ = false;
  if (cutByOe || !strobeAllowed_ || nowUs - strobeStartUs_ < kMinWritePulseUs) {
    ++lostWrites_;
    return;
  }
  cycle_.active = true;
  cycle_.address = strobeAddress_;
  cycle_.data = static_cast<uint8_t>(PinBits(pins, kDataPins));
  cycle_.endUs = nowUs + kWriteCycleUs;
  toggle_ = false;
}

uint64_t SimEeprom28C64::WatchedPins() const {
  constexpr uint64_t kAllPins = (uint64_t{1} << 28) - 1;
  // A cycle ends by time alone, so while it runs the model needs evaluations without a pin change.
  return cycle_.active ? kEveryEvaluation : kAllPins;
}

uint8_t SimEeprom28C64::OutputByte() const {
  if (cycle_.active) {
    // Bit 7 reads inverted during the cycle: for data 0x25, successive reads give 0xE5, then 0xA5.
    const uint8_t polling = static_cast<uint8_t>(~cycle_.data & 0x80);
    return static_cast<uint8_t>(polling | (toggle_ ? 0x40 : 0x00) | (cycle_.data & 0x3F));
  }
  if (idMode_) return (address_ & 1) ? deviceCode_ : makerCode_;
  return Read(address_);
}

std::optional<bool> SimEeprom28C64::Output(int pin) const {
  if (pin == kReadyPin) {
    // Open drain: pulled low while writing, released otherwise.
    if (cycle_.active) return false;
    return std::nullopt;
  }
  if (!outputsOn_) return std::nullopt;
  for (int bit = 0; bit < 8; ++bit) {
    if (kDataPins[bit] == pin) return ((OutputByte() >> bit) & 1) != 0;
  }
  return std::nullopt;
}

}  // namespace zx
