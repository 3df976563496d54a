#include "sim/sim_eprom.h"

#include <algorithm>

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

const SimPinInput& Pin(std::span<const SimPinInput> pins, int pin) {
  return pins[static_cast<size_t>(pin - 1)];
}

}  // namespace

SimEprom27C256::SimEprom27C256(uint8_t makerCode, uint8_t deviceCode)
    : memory_(kSize, 0xFF), makerCode_(makerCode), deviceCode_(deviceCode) {}

SimPinRole SimEprom27C256::Role(int pin) const {
  if (pin == kGndPin) return SimPinRole::kGround;
  if (pin == kVccPin) return SimPinRole::kSupply;
  return SimPinRole::kSignal;
}

uint32_t SimEprom27C256::Address(std::span<const SimPinInput> pins) const {
  uint32_t address = 0;
  for (int bit = 0; bit < 15; ++bit) {
    if (Pin(pins, kAddressPins[bit]).High()) address |= 1u << bit;
  }
  return address;
}

uint8_t SimEprom27C256::DataIn(std::span<const SimPinInput> pins) const {
  uint8_t data = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (Pin(pins, kDataPins[bit]).High()) data = static_cast<uint8_t>(data | 1u << bit);
  }
  return data;
}

void SimEprom27C256::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  const SimPinInput& gnd = Pin(pins, kGndPin);
  const SimPinInput& vcc = Pin(pins, kVccPin);
  powered_ = gnd.Driven() && gnd.volts < 0.5 && vcc.Driven() && vcc.volts >= 4.5;
  const bool ce = !Pin(pins, kCePin).High();
  const bool oe = !Pin(pins, kOePin).High();
  const bool program = powered_ && ce && !oe && Pin(pins, kVppPin).HighVoltage();

  if (program && !programming_) {
    programming_ = true;
    pulseStartUs_ = nowUs;
    pulseAddress_ = Address(pins);
    pulseData_ = DataIn(pins);
  } else if (!program && programming_) {
    programming_ = false;
    if (nowUs - pulseStartUs_ >= kMinProgramPulseUs) {
      memory_[pulseAddress_] &= pulseData_;
      ++programPulses_;
    }
  }

  outputsOn_ = powered_ && ce && oe;
  idMode_ = Pin(pins, kA9Pin).HighVoltage();
  address_ = Address(pins);
}

uint8_t SimEprom27C256::OutputByte() const {
  if (idMode_) return (address_ & 1) ? deviceCode_ : makerCode_;
  const uint8_t cell = memory_[address_];
  return address_ == stuckAddress_ ? static_cast<uint8_t>((cell & ~stuckMask_) | stuckValue_)
                                   : cell;
}

void SimEprom27C256::StickBits(uint32_t address, uint8_t mask, uint8_t value) {
  stuckAddress_ = address;
  stuckMask_ = mask;
  stuckValue_ = static_cast<uint8_t>(value & mask);
}

std::optional<bool> SimEprom27C256::Output(int pin) const {
  if (!outputsOn_) return std::nullopt;
  for (int bit = 0; bit < 8; ++bit) {
    if (kDataPins[bit] == pin) return ((OutputByte() >> bit) & 1) != 0;
  }
  return std::nullopt;
}

bool SimEprom27C256::DrawsOverCurrent(std::span<const SimPinInput> pins) const {
  const SimPinInput& gnd = Pin(pins, kGndPin);
  const SimPinInput& vcc = Pin(pins, kVccPin);
  return gnd.Driven() && vcc.Driven() && gnd.volts > vcc.volts + 0.6;
}

void SimEprom27C256::Load(uint32_t offset, std::span<const uint8_t> bytes) {
  if (offset >= memory_.size()) return;
  const size_t n = std::min(bytes.size(), memory_.size() - offset);
  std::copy_n(bytes.begin(), n, memory_.begin() + offset);
}

void SimEprom27C256::Erase() {
  std::fill(memory_.begin(), memory_.end(), 0xFF);
}

}  // namespace zx
