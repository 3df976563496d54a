/*
 * Models a serially programmed microcontroller as a state machine driven by pin levels. Apply
 * compares the pins with those of the previous call, so an edge exists only between two calls.
 * Falling clock edges shift in a command, which acts on the word at the current address, while a
 * read goes out through a frame that Output exposes bit by bit. Time reaches the part only through
 * Apply, which also ends the busy period.
 */
#include "sim/sim_pic16.h"

#include <algorithm>

#include "sim/sim_pins.h"

namespace zx {

namespace {

constexpr int kMclrPin = 4;
constexpr int kVssPin = 5;
constexpr int kClockPin = 12;
constexpr int kDataPin = 13;
constexpr int kVddPin = 14;

enum : uint8_t {
  kLoadConfig = 0x00,
  kLoadData = 0x02,
  kReadData = 0x04,
  kIncrement = 0x06,
  kBeginProgramming = 0x08,
  kBulkErase = 0x09,
};

// VDD from 2.0 to 5.5 V; program/verify mode entered with /MCLR at 12 to 14 V (VIHH); bulk
// erase and programming only with VDD from 4.5 to 5.5 V.
constexpr SimVoltRange kVdd{2.0, 5.5};
constexpr SimVoltRange kMclrProgram{12.0, 14.0};
constexpr SimVoltRange kWriteVdd{4.5, 5.5};

}  // namespace

SimPic16::SimPic16() : program_(kProgramWords, kBlank), ids_{kBlank, kBlank, kBlank, kBlank} {}

SimPinRole SimPic16::Role(int pin) const {
  if (pin == kVssPin) return SimPinRole::kGround;
  if (pin == kVddPin) return SimPinRole::kSupply;
  return SimPinRole::kSignal;
}

// Only one cell can be marginal: a second call replaces the first.
void SimPic16::MarginalCell(uint32_t address, double minVolts) {
  marginalAddress_ = address;
  marginalVolts_ = minVolts;
}

void SimPic16::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  nowUs_ = nowUs;
  const SimPinInput& vdd = PinInput(pins, kVddPin);
  powered_ = Supplied(PinInput(pins, kVssPin), vdd, 0.0) && kVdd.Holds(vdd);
  FollowProgramPin(powered_, PinInput(pins, kMclrPin));
  vdd_ = vdd.volts;
  // Cleared before the clock is looked at, so a command completed exactly at busyUntilUs_ is
  // accepted.
  if (busy_ && nowUs >= busyUntilUs_) busy_ = false;
  const bool mclr = powered_ && kMclrProgram.Holds(PinInput(pins, kMclrPin));
  const bool clock = PinInput(pins, kClockPin).High();
  const bool data = PinInput(pins, kDataPin).High();
  // Needs the rise of /MCLR itself: if clock or data is high at that moment, /MCLR must leave the
  // range and rise again.
  if (mclr && !mclrHigh_ && !clock && !data) {
    programMode_ = true;
    pc_ = 0;
    state_ = State::kCommand;
    shift_ = 0;
    bits_ = 0;
  } else if (!mclr) {
    programMode_ = false;
  }
  mclrHigh_ = mclr;
  if (programMode_ && clock != clock_) {
    if (clock && state_ == State::kReadOut) {
      ++outBit_;
    } else if (!clock && state_ == State::kReadOut && outBit_ >= 15) {
      // The sixteenth rising edge shows bit 15, and the fall after it ends the frame without being
      // taken as a command bit.
      state_ = State::kCommand;
      outBit_ = -1;
    } else if (!clock && state_ != State::kReadOut) {
      shift_ |= (data ? 1u : 0u) << bits_;
      ++bits_;
      if (state_ == State::kCommand && bits_ == 6) {
        const auto command = static_cast<uint8_t>(shift_ & 0x3F);
        shift_ = 0;
        bits_ = 0;
        Command(command);
      } else if (state_ == State::kData && bits_ == 16) {
        // The shift drops the start bit and the mask the stop bit: frame 2468h gives word 1234h.
        if (!busy_) latch_ = static_cast<uint16_t>((shift_ >> 1) & kBlank);
        shift_ = 0;
        bits_ = 0;
        state_ = State::kCommand;
      }
    }
  }
  clock_ = clock;
}

void SimPic16::Command(uint8_t command) {
  if (busy_) {
    // Ignored, but its data frame still arrives.
    if (command == kLoadConfig || command == kLoadData) state_ = State::kData;
    return;
  }
  switch (command) {
    case kLoadConfig:
      pc_ = 0x2000;
      state_ = State::kData;
      break;
    case kLoadData:
      state_ = State::kData;
      break;
    case kReadData:
      // The word is sampled now, so a later VDD change does not alter the frame. Bit 0 is the
      // start bit.
      outFrame_ = static_cast<uint32_t>(Read()) << 1;
      outBit_ = -1;
      state_ = State::kReadOut;
      break;
    case kIncrement:
      pc_ = static_cast<uint16_t>((pc_ + 1) & 0x3FFF);
      break;
    case kBeginProgramming:
      if (!kWriteVdd.Holds(vdd_)) break;
      Write(latch_);
      busy_ = true;
      busyUntilUs_ = nowUs_ + kProgramUs;
      break;
    case kBulkErase:
      if (!kWriteVdd.Holds(vdd_)) break;
      std::fill(program_.begin(), program_.end(), kBlank);
      // The configuration word goes blank here too, which lifts code protection; program memory is
      // erased even while protected.
      if (pc_ >= 0x2000 && pc_ <= kConfigAddress) {
        std::fill(std::begin(ids_), std::end(ids_), kBlank);
        config_ = kBlank;
      }
      busy_ = true;
      busyUntilUs_ = nowUs_ + kBulkEraseUs;
      break;
    default:
      break;
  }
}

uint16_t SimPic16::Read() const {
  if (pc_ < kProgramWords) {
    if (CodeProtected()) return 0;
    uint16_t word = program_[pc_];
    if (pc_ == marginalAddress_ && vdd_ < marginalVolts_) word ^= 1;
    return word;
  }
  if (pc_ >= 0x2000 && pc_ <= 0x2003) return ids_[pc_ - 0x2000];
  if (pc_ == kDeviceIdAddress) return kDeviceId;
  if (pc_ == kConfigAddress) return config_;
  return kBlank;
}

// Protection covers program memory only, and other addresses, the device ID among them, ignore the
// write.
void SimPic16::Write(uint16_t word) {
  if (pc_ < kProgramWords) {
    if (!CodeProtected()) program_[pc_] = word;
  } else if (pc_ >= 0x2000 && pc_ <= 0x2003) {
    ids_[pc_ - 0x2000] = word;
  } else if (pc_ == kConfigAddress) {
    config_ = word;
  }
}

std::optional<bool> SimPic16::Output(int pin) const {
  // RB7 stays undriven until the first rising edge after the read command.
  if (pin != kDataPin || !programMode_ || state_ != State::kReadOut || outBit_ < 0 ||
      outBit_ > 15) {
    return std::nullopt;
  }
  return ((outFrame_ >> outBit_) & 1) != 0;
}

}  // namespace zx
