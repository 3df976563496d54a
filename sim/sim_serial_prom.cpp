/*
 * Models the serial PROM as a state machine driven by successive pin snapshots. Apply compares
 * each snapshot with the levels it remembered: clock edges either shift a bit into Bit or step the
 * word being read out, and the end of a low pulse on RESET/OE programs the latched cell. Bit
 * collects commands, addresses and words, while Output only reports the state Apply left behind.
 * Edges and pulse lengths exist only between calls, so Apply has to see every change of the pins
 * in time order.
 */
#include "sim/sim_serial_prom.h"

#include "sim/sim_pins.h"

namespace zx {

namespace {

constexpr int kDataPin = 1;
constexpr int kClockPin = 2;
constexpr int kOePin = 3;
constexpr int kCePin = 4;
constexpr int kGndPin = 5;
constexpr int kCeoPin = 6;
constexpr int kVppPin = 7;
constexpr int kVccPin = 8;

// VCC 5 V +/- 10 %; programming mode with 11.5 V or more on VPP, a program pulse only with
// VPP from 12.0 to 13.0 V.
constexpr SimVoltRange kVcc{4.5, 5.5};
constexpr SimVoltRange kProgramVpp{12.0, 13.0};

// Commands arrive low bit first, so 05h is clocked in as 1, 0, 1, 0, 0, 0, 0, 0.
constexpr uint8_t kRead = 0x05;
constexpr uint8_t kLoad = 0x0A;

}  // namespace

// Cells start as all ones because programming can only clear bits; one pulse is enough unless
// SlowCell says otherwise.
SimSerialProm::SimSerialProm() : cells_(kCells, 0xFFFF), pulsesNeeded_(kCells, 1) {}

SimPinRole SimSerialProm::Role(int pin) const {
  if (pin == kGndPin) return SimPinRole::kGround;
  if (pin == kVccPin) return SimPinRole::kSupply;
  return SimPinRole::kSignal;
}

// With 3 pulses the first two only count down and the third writes; 0 or less acts like 1. An
// address past the last cell is ignored.
void SimSerialProm::SlowCell(uint32_t address, int pulses) {
  if (address < kCells) pulsesNeeded_[address] = pulses;
}

void SimSerialProm::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  const bool powered = Supplied(PinInput(pins, kGndPin), PinInput(pins, kVccPin), 0.0) &&
                       kVcc.Holds(PinInput(pins, kVccPin));
  FollowProgramPin(powered, PinInput(pins, kVppPin));
  const bool vpp = PinInput(pins, kVppPin).HighVoltage();
  const bool programVpp = kProgramVpp.Holds(PinInput(pins, kVppPin));
  const bool mode = powered && vpp && !PinInput(pins, kCePin).High();
  // Entering programming mode drops a half-received command. The latched address and word are
  // kept.
  if (mode && !programMode_) {
    state_ = State::kCommand;
    shift_ = 0;
    bits_ = 0;
    outBit_ = -1;
  }
  programMode_ = mode;
  const bool clock = PinInput(pins, kClockPin).High();
  if (programMode_ && clock != clock_) {
    if (state_ == State::kReadOut) {
      // outBit_ starts at -1, so the first rising edge selects bit 0 and the sixteenth bit 15. The
      // falling edge after bit 15 ends the read and releases DATA.
      if (clock) {
        ++outBit_;
      } else if (outBit_ >= 15) {
        state_ = State::kCommand;  // the next read's address sets the bit position afresh
      }
    } else if (!clock) {
      Bit(PinInput(pins, kDataPin).High());
    }
  }
  // Remembered outside programming mode too, so an earlier clock change is not taken for an edge
  // once the mode begins.
  clock_ = clock;

  const bool pulse = programMode_ && !PinInput(pins, kOePin).High();
  if (pulse && !pulsing_) {
    pulsing_ = true;
    pulseStartUs_ = nowUs;
    pulseVpp_ = programVpp;
  } else if (!pulse && pulsing_) {
    // The pulse ends when RESET/OE rises or programming mode is left, and its length is judged
    // only here: 100 us counts, 99 us does not.
    pulsing_ = false;
    // VPP must hold for the whole pulse.
    if (programVpp && pulseVpp_ && latched_ && nowUs - pulseStartUs_ >= kMinPulseUs) {
      ++pulses_;
      int& left = pulsesNeeded_[latchAddress_];
      if (--left <= 0) {
        // Held at 0 so that each further pulse on this cell writes at once.
        left = 0;
        // A cell of 00FFh given 0F0Fh becomes 000Fh.
        cells_[latchAddress_] &= latchWord_;
      }
    }
  }
}

void SimSerialProm::Bit(bool bit) {
  shift_ |= (bit ? 1u : 0u) << bits_;
  ++bits_;
  // An incomplete field returns early and keeps its bits; a complete one breaks out to the reset
  // below, so the next field starts at bit 0. An unknown command byte is dropped and the next
  // eight bits are taken as a command.
  switch (state_) {
    case State::kCommand:
      if (bits_ < 8) return;
      state_ = (shift_ & 0xFF) == kRead   ? State::kReadAddress
               : (shift_ & 0xFF) == kLoad ? State::kLoadAddress
                                          : State::kCommand;
      break;
    case State::kReadAddress:
      if (bits_ < 16) return;
      // Addresses wrap at the cell count: 0805h reaches cell 005h.
      address_ = static_cast<uint16_t>(shift_ % kCells);
      outWord_ = cells_[address_];
      outBit_ = -1;
      state_ = State::kReadOut;
      break;
    case State::kLoadAddress:
      if (bits_ < 16) return;
      address_ = static_cast<uint16_t>(shift_ % kCells);
      state_ = State::kLoadWord;
      break;
    case State::kLoadWord:
      if (bits_ < 16) return;
      latched_ = true;
      latchAddress_ = address_;
      latchWord_ = static_cast<uint16_t>(shift_);
      state_ = State::kCommand;
      break;
    case State::kReadOut:
      break;
  }
  shift_ = 0;
  bits_ = 0;
}

std::optional<bool> SimSerialProm::Output(int pin) const {
  if (pin == kCeoPin) return programMode_ ? std::optional<bool>(true) : std::nullopt;
  // DATA stays undriven between the last address bit and the first rising edge of the read-out.
  if (pin != kDataPin || state_ != State::kReadOut || !programMode_ || outBit_ < 0) {
    return std::nullopt;
  }
  return ((outWord_ >> outBit_) & 1) != 0;
}

}  // namespace zx
