/*
 * Simulates the parallel programming interface of two 8051-class parts that share one pin
 * protocol. Apply samples the pins, latches mode, address and data when a PROG pulse starts, and
 * lets EndPulse carry out the operation when it ends. Reads take no pulse: Output builds the data
 * byte from the mode and address last sampled. Cells, lock bits, key and the busy flag link the
 * two sides, since writes change what later reads return.
 */
#include "sim/sim_mcu51.h"

#include <algorithm>

namespace zx {

namespace {

constexpr int kRstPin = 9;
constexpr int kRdyPin = 14;  // P3.4
constexpr int kP36Pin = 16;
constexpr int kP37Pin = 17;
constexpr int kGndPin = 20;
constexpr int kP26Pin = 27;
constexpr int kP27Pin = 28;
constexpr int kPsenPin = 29;
constexpr int kAlePin = 30;
constexpr int kEaPin = 31;
constexpr int kVccPin = 40;
// Address bit i on pin kAddressPins[i]: P1.0-P1.7, then P2.0-P2.3.
constexpr int kAddressPins[12] = {1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24};
// Data bit i on P0.i.
constexpr int kDataPins[8] = {39, 38, 37, 36, 35, 34, 33, 32};

// The mode pins P2.6, P2.7, P3.6, P3.7 as bits 3..0.
enum : int {
  kReadCode = 0b0011,
  kWriteCode = 0b0111,
  kReadSignature = 0b0000,
  kWriteLock1 = 0b1111,
  kWriteLock2 = 0b1100,
  kWriteLock3 = 0b1010,
  kReadLock = 0b1101,
  kChipErase = 0b1000,
  kWriteKey = 0b0101,
};

// VCC 5 V +/- 10 %; VPP on /EA for a write: 12 V +/- 0.5 V on the flash part, 12.75 V
// +/- 0.25 V on the EPROM part.
constexpr SimVoltRange kVcc{4.5, 5.5};
constexpr SimVoltRange kFlashVpp{11.5, 12.5};
constexpr SimVoltRange kEpromVpp{12.5, 13.0};

}  // namespace

SimMcu51::SimMcu51(Kind kind)
    : SimMemoryChip(kSize, 0xFF, kGndPin, kVccPin),
      kind_(kind),
      signature_(kind == Kind::kFlash ? std::array<uint8_t, 3>{0x1E, 0x51, 0xFF}
                                      : std::array<uint8_t, 3>{0x89, 0x58, 0xFF}) {
  // An all-ones key leaves reads unchanged, as NOT(0x3C XOR 0xFF) is 0x3C, and lets key writes
  // clear bits.
  key_.fill(0xFF);
}

const char* SimMcu51::Name() const {
  return kind_ == Kind::kFlash ? "89C51" : "87C51";
}

SimPinRole SimMcu51::Role(int pin) const {
  if (pin == kGndPin) return SimPinRole::kGround;
  if (pin == kVccPin) return SimPinRole::kSupply;
  return SimPinRole::kSignal;
}

// P2.6 is the highest bit: P2.6 low with the other three high gives 0b0111, kWriteCode.
int SimMcu51::Select(std::span<const SimPinInput> pins) const {
  return (Pin(pins, kP26Pin).High() ? 8 : 0) | (Pin(pins, kP27Pin).High() ? 4 : 0) |
         (Pin(pins, kP36Pin).High() ? 2 : 0) | (Pin(pins, kP37Pin).High() ? 1 : 0);
}

void SimMcu51::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  const bool powered = PowerGood(pins, kVcc);
  FollowProgramPin(powered, Pin(pins, kEaPin));
  const SimVoltRange& vpp = kind_ == Kind::kFlash ? kFlashVpp : kEpromVpp;
  // /PSEN must be actively driven low; a floating pin does not enter programming mode.
  programMode_ = powered && Pin(pins, kRstPin).High() && Pin(pins, kPsenPin).Driven() &&
                 !Pin(pins, kPsenPin).High();
  // Busy ends only here, so time must be brought forward by a call to Apply. Doing this first lets
  // a pulse that ends at that very moment take effect.
  if (busy_ && nowUs >= busyUntilUs_) busy_ = false;
  select_ = Select(pins);
  address_ = PinBits(pins, kAddressPins);
  const bool ale = Pin(pins, kAlePin).High();
  // Leaving programming mode with ALE still low also ends the pulse.
  const bool pulse = programMode_ && !ale;
  if (pulse && !pulsing_) {
    pulsing_ = true;
    pulseStartUs_ = nowUs;
    // EndPulse works on these latched values, so changes to mode, address or data during the pulse
    // have no effect.
    pulseSelect_ = select_;
    pulseAddress_ = address_;
    pulseVpp_ = vpp.Holds(Pin(pins, kEaPin));
    pulseData_ = static_cast<uint8_t>(PinBits(pins, kDataPins));
  } else if (!pulse && pulsing_) {
    pulsing_ = false;
    // VPP must hold for the whole pulse.
    pulseVpp_ = pulseVpp_ && vpp.Holds(Pin(pins, kEaPin));
    EndPulse(nowUs);
  }
  aleHigh_ = ale;
}

void SimMcu51::EndPulse(uint64_t nowUs) {
  // Time must not run backwards between calls, as the unsigned difference would wrap to a huge
  // width.
  const uint64_t width = nowUs - pulseStartUs_;
  const bool flash = kind_ == Kind::kFlash;
  if (!pulseVpp_ || busy_ || width < (flash ? 1u : 50u)) return;
  switch (pulseSelect_) {
    case kWriteCode:
      if (lockBits_ & 1) return;
      // Twelve address pins keep the index below kSize.
      memory_[pulseAddress_] &= pulseData_;
      if (flash) {
        busy_ = true;
        busyUntilUs_ = nowUs + kFlashWriteUs;
        pollData_ = pulseData_;
      }
      break;
    case kWriteLock1:
    case kWriteLock2:
    case kWriteLock3:
      if (!lockBitsFail_) {
        // Lock bits add up and can be set in any order; at pin level only the flash part's chip
        // erase clears them.
        lockBits_ |= pulseSelect_ == kWriteLock1 ? 1 : (pulseSelect_ == kWriteLock2 ? 2 : 4);
      }
      break;
    case kChipErase:
      if (flash && width >= kEraseUs) {
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        lockBits_ = 0;
      }
      break;
    case kWriteKey:
      // The key repeats every 64 addresses, so address 0x45 writes key byte 5.
      if (!flash && !(lockBits_ & 1)) key_[pulseAddress_ % kKeyBytes] &= pulseData_;
      break;
    default:
      break;
  }
}

uint8_t SimMcu51::OutputByte() const {
  switch (select_) {
    case kReadCode: {
      // Writing 0x41 to an erased cell reads as 0xC1 while busy and 0x41 afterwards, so a
      // programmer can poll bit 7 for the end of the write.
      if (busy_) return static_cast<uint8_t>((Read(address_) & 0x7F) | (~pollData_ & 0x80));
      if (lockBits_ & 2) return 0xFF;
      const uint8_t cell = Read(address_);
      if (kind_ == Kind::kFlash) return cell;
      // Cell 0x5A with key byte 0x0F reads as NOT 0x55, which is 0xAA.
      return static_cast<uint8_t>(~(cell ^ key_[address_ % kKeyBytes]));
    }
    case kReadSignature:
      return address_ >= 0x30 && address_ <= 0x32 ? signature_[address_ - 0x30] : 0xFF;
    case kReadLock:
      return lockBits_;
    default:
      return 0xFF;
  }
}

std::optional<bool> SimMcu51::Output(int pin) const {
  if (!programMode_) return std::nullopt;
  if (pin == kRdyPin) return !busy_;
  const bool reading = select_ == kReadCode || select_ == kReadSignature || select_ == kReadLock;
  // The data pins are released outside read modes and while ALE is low, leaving them free for the
  // programmer to drive.
  if (!reading || !aleHigh_) return std::nullopt;
  for (int bit = 0; bit < 8; ++bit) {
    if (kDataPins[bit] == pin) return ((OutputByte() >> bit) & 1) != 0;
  }
  return std::nullopt;
}

}  // namespace zx
