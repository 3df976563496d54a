/*
 * Turns changes on the 28 pins into the state of an EPROM: power, address, a running program pulse
 * and whether the outputs drive. Apply leaves that state in members, and Output then answers from
 * them one pin at a time without seeing the pins. Programming is settled when a pulse ends, from
 * the address and data kept at its start. WatchedPins depends on the same state, so it has to stay
 * in step with what Apply reads.
 */
#include "sim/sim_eprom.h"

#include <algorithm>
#include <array>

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
// The bit of lines[] on pin p, -1 on the other pins.
template <size_t N>
constexpr std::array<int, 29> BitOfPin(const int (&lines)[N]) {
  // Pins count from 1, so slot 0 stays -1. From kAddressPins, pin 10 maps to bit 0 and pin 26 to
  // bit 13.
  std::array<int, 29> bits{};
  bits.fill(-1);
  for (size_t bit = 0; bit < N; ++bit)
    bits[static_cast<size_t>(lines[bit])] = static_cast<int>(bit);
  return bits;
}
constexpr std::array<int, 29> kAddressBitOfPin = BitOfPin(kAddressPins);
constexpr std::array<int, 29> kDataBitOfPin = BitOfPin(kDataPins);
constexpr uint64_t kAddressMask = [] {
  uint64_t bits = 0;
  for (int pin : kAddressPins)
    bits |= SimChip::PinBit(pin);
  return bits;
}();
constexpr uint64_t kPowerMask = SimChip::PinBit(kGndPin) | SimChip::PinBit(kVccPin);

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
  const uint64_t changed = ChangedPins();
  if ((changed & kPowerMask) != 0) powered_ = PowerGood(pins, SimEpromSupplies::kVcc);
  FollowProgramPin(powered_, Pin(pins, kVppPin));
  // The address follows the pins bit by bit: only the address pins that changed are read.
  for (uint64_t moved = changed & kAddressMask; moved != 0; moved &= moved - 1) {
    // The lowest set bit names the pin, bit 0 standing for pin 1: if only pin 26 moved, the count
    // is 25 and address bit 13 follows it.
    const int pin = __builtin_ctzll(moved) + 1;
    const uint32_t bit = 1u << kAddressBitOfPin[static_cast<size_t>(pin)];
    address_ = Pin(pins, pin).High() ? address_ | bit : address_ & ~bit;
  }
  const bool ce = !Pin(pins, kCePin).High();
  const bool oe = !Pin(pins, kOePin).High();
  const double vcc = VccVolts(pins);
  const double vpp = Pin(pins, kVppPin).volts;
  const bool program = powered_ && ce && !oe && SimEpromSupplies::Programs(vcc, vpp);

  // Acts on the edge alone, so later address or data changes cannot reach a pulse that has begun.
  if (program && !programming_) {
    programming_ = true;
    pulseStartUs_ = nowUs;
    pulseAddress_ = address_;
    pulseData_ = static_cast<uint8_t>(PinBits(pins, kDataPins));
  } else if (!program && programming_) {
    programming_ = false;
    if (nowUs - pulseStartUs_ >= kMinProgramPulseUs) {
      // A cell of 0xF0 given 0x3C becomes 0x30. A pulse under 50 us changes nothing and is not
      // counted.
      memory_[pulseAddress_] &= pulseData_;
      ++programPulses_;
    }
  }

  outputsOn_ = powered_ && ce && oe && SimEpromSupplies::Reads(vcc, vpp);
  idMode_ = Pin(pins, kA9Pin).HighVoltage();
}

uint64_t SimEprom27C256::WatchedPins() const {
  constexpr uint64_t kControl = PinBit(kVppPin) | PinBit(kGndPin) | PinBit(kCePin) |
                                PinBit(kOePin) | PinBit(kA9Pin) | PinBit(kVccPin);
  return outputsOn_ ? kControl | kAddressMask : kControl;
}

uint8_t SimEprom27C256::OutputByte() const {
  if (idMode_) return (address_ & 1) ? deviceCode_ : makerCode_;
  return Read(address_);
}

std::optional<bool> SimEprom27C256::Output(int pin) const {
  if (!outputsOn_ || pin < 1 || pin > 28) return std::nullopt;
  const int bit = kDataBitOfPin[static_cast<size_t>(pin)];
  // Supply, control and address pins carry no data bit, so the chip leaves them undriven.
  if (bit < 0) return std::nullopt;
  return ((OutputByte() >> bit) & 1) != 0;
}

void SimEprom27C256::Erase() {
  std::fill(memory_.begin(), memory_.end(), 0xFF);
}

}  // namespace zx
