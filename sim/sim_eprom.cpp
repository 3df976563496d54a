#include "sim/sim_eprom.h"

#include <algorithm>
#include <array>
#include <limits>

namespace zx {

namespace {

constexpr int kVppPin = 1;
constexpr int kGndPin = 14;
constexpr int kCePin = 20;
constexpr int kOePin = 22;
constexpr int kA9Pin = 24;
constexpr int kVccPin = 28;
// Address bit i is on pin kAddressPins[i].
constexpr int kAddressPins[15] = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 27};
// Data bit i is on pin kDataPins[i].
constexpr int kDataPins[8] = {11, 12, 13, 15, 16, 17, 18, 19};
// The data bit on pin p, -1 on the other pins.
constexpr std::array<int, 29> kDataBitOfPin = [] {
  std::array<int, 29> bits{};
  bits.fill(-1);
  for (int bit = 0; bit < 8; ++bit)
    bits[static_cast<size_t>(kDataPins[bit])] = bit;
  return bits;
}();

}  // namespace

SimEprom27C256::SimEprom27C256(uint8_t makerCode, uint8_t deviceCode)
    : SimMemoryChip(kSize, 0xFF, kGndPin, kVccPin),
      makerCode_(makerCode),
      deviceCode_(deviceCode) {}

SimPinRole SimEprom27C256::Role(int pin) const {
  if (pin == kGndPin) return SimPinRole::kGround;
  if (pin == kVccPin) return SimPinRole::kSupply;
  return SimPinRole::kSignal;
}

void SimEprom27C256::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  powered_ = PowerGood(pins, 4.5, std::numeric_limits<double>::infinity());
  const bool ce = !Pin(pins, kCePin).High();
  const bool oe = !Pin(pins, kOePin).High();
  const bool program = powered_ && ce && !oe && Pin(pins, kVppPin).HighVoltage();

  if (program && !programming_) {
    programming_ = true;
    pulseStartUs_ = nowUs;
    pulseAddress_ = PinBits(pins, kAddressPins);
    pulseData_ = static_cast<uint8_t>(PinBits(pins, kDataPins));
  } else if (!program && programming_) {
    programming_ = false;
    if (nowUs - pulseStartUs_ >= kMinProgramPulseUs) {
      memory_[pulseAddress_] &= pulseData_;
      ++programPulses_;
    }
  }

  outputsOn_ = powered_ && ce && oe;
  idMode_ = Pin(pins, kA9Pin).HighVoltage();
  // The address matters only to the outputs; while they are off an Apply that turns them on
  // comes before any read.
  if (outputsOn_) address_ = PinBits(pins, kAddressPins);
}

uint64_t SimEprom27C256::WatchedPins() const {
  constexpr uint64_t kControl = PinBit(kVppPin) | PinBit(kGndPin) | PinBit(kCePin) |
                                PinBit(kOePin) | PinBit(kA9Pin) | PinBit(kVccPin);
  constexpr uint64_t kAddress = [] {
    uint64_t bits = 0;
    for (int pin : kAddressPins)
      bits |= PinBit(pin);
    return bits;
  }();
  return outputsOn_ ? kControl | kAddress : kControl;
}

uint8_t SimEprom27C256::OutputByte() const {
  if (idMode_) return (address_ & 1) ? deviceCode_ : makerCode_;
  return Read(address_);
}

std::optional<bool> SimEprom27C256::Output(int pin) const {
  if (!outputsOn_ || pin < 1 || pin > 28) return std::nullopt;
  const int bit = kDataBitOfPin[static_cast<size_t>(pin)];
  if (bit < 0) return std::nullopt;
  return ((OutputByte() >> bit) & 1) != 0;
}

void SimEprom27C256::Erase() {
  std::fill(memory_.begin(), memory_.end(), 0xFF);
}

}  // namespace zx
