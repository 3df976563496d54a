/*
 * Keeps what the box drives onto each socket position and passes the result to the inserted chip.
 * Setters only store state and mark positions out of date; Evaluate later has Refresh recompute
 * them, collects the chip pins that really changed and calls ApplyToChip when the chip needs to
 * know. Two dirty masks do separate jobs: dirty_ covers the cached input of a position, which a
 * read may bring up to date early, and pinsDirty_ covers what has still to reach the chip's pins.
 * Supplies, grounds and converters share a cached power state that is rebuilt as a whole.
 */
#include "sim/sim_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zx {

namespace {

constexpr double kShortVolts = 0.5;

// The index into relay_ of a relay position, or -1 when the position has no relay.
int RelayIndex(int position) {
  for (int i = 0; i < 3; ++i) {
    if (kRelayGroundPositions[i] == position) return i;
  }
  return -1;
}

}  // namespace

std::array<uint8_t, SimSocket::kPositions> SimSocket::MakeLogic() {
  std::array<uint8_t, kPositions> logic{};
  // State 2 is high impedance; the zeros of a fresh array would mean every driver pulling low.
  logic.fill(2);
  return logic;
}

void SimSocket::SetSupply(int channel, int position, bool on) {
  if (channel < 0 || channel > 3 || !IsPosition(position)) return;
  supply_[static_cast<size_t>(channel)][static_cast<size_t>(position)] = on;
  // A supply change can create or clear a short as well as change the voltage here, so the whole
  // power state is worked out again.
  MarkPower();
}

// Channel and position must be in range; only the setter checks them.
bool SimSocket::Supply(int channel, int position) const {
  return supply_[static_cast<size_t>(channel)][static_cast<size_t>(position)];
}

void SimSocket::SetVirtualGround(int position, bool on) {
  if (!IsPosition(position)) return;
  virtualGround_[static_cast<size_t>(position)] = on;
  MarkPower();
}

bool SimSocket::SetRelayGround(int position, bool on) {
  const int relay = RelayIndex(position);
  if (relay < 0) return false;
  relay_[static_cast<size_t>(relay)] = on;
  MarkPower();
  return true;
}

void SimSocket::SetRelayMask(uint8_t mask) {
  // Four bits cover the socket, 12 positions each.
  pullUp_ = static_cast<uint8_t>(mask & 0x0F);
  MarkPower();
}

bool SimSocket::Grounded(int position) const {
  const int relay = RelayIndex(position);
  return virtualGround_[static_cast<size_t>(position)] ||
         (relay >= 0 && relay_[static_cast<size_t>(relay)]);
}

void SimSocket::SetDac(int channel, uint8_t code) {
  if (channel < 0 || channel >= 4) return;
  dac_[static_cast<size_t>(channel)] = code;
  MarkPower();
}

void SimSocket::SetDriverDead(int position, bool dead) {
  if (!IsPosition(position)) return;
  const uint64_t bit = uint64_t{1} << position;
  deadDrivers_ = dead ? deadDrivers_ | bit : deadDrivers_ & ~bit;
  // SetLogic forces state 2 for as long as the driver is dead. Reviving it does not bring the old
  // level back: the position stays at high impedance until the next SetLogic.
  if (dead) logic_[static_cast<size_t>(position)] = 2;
  MarkDirty(bit);
}

void SimSocket::SetSupplyLimit(int channel, double volts) {
  if (channel < 0 || channel >= 4) return;
  // Zero or a negative value removes the limit, since 0 stands for none.
  limit_[static_cast<size_t>(channel)] = volts > 0.0 ? volts : 0.0;
  MarkPower();
}

void SimSocket::ClearHardwareFaults() {
  deadDrivers_ = 0;
  limit_.fill(0.0);
  MarkPower();
}

void SimSocket::SetVccRange(int select) {
  lowVccRange_ = select < kFullVccRange;
  MarkPower();
}

double SimSocket::SupplyVolts(int channel) const {
  double volts = DacVolts(channel, dac_[static_cast<size_t>(channel)]);
  // The limits combine by taking the lowest: code 100 on channel 0 is 5.0 V, 4.4 V in the low
  // range, and 3.0 V with a limit of 3.0.
  if (channel == 0 && lowVccRange_) volts = std::min(volts, kLowRangeVccVolts);
  const double limit = limit_[static_cast<size_t>(channel)];
  return limit > 0.0 ? std::min(volts, limit) : volts;
}

double SimSocket::DacVolts(int channel, uint8_t code) {
  if (channel == 0) return code * 0.05;
  const int offset = channel == 3 ? 20 : 13;
  // Codes up to the offset give 0 V. Code 140 gives 12.0 V on channel 3 and 12.7 V on channels 1
  // and 2.
  return code > offset ? (code - offset) * 0.1 : 0.0;
}

void SimSocket::ReleaseAll() {
  // Converter codes, supply limits, dead drivers and the VCC range are left as they are; the weak
  // pulls go back to down.
  logic_ = MakeLogic();
  SuppliesOff();
  virtualGround_.fill(false);
  relay_.fill(false);
  pullUp_ = 0;
  MarkPower();
}

void SimSocket::SuppliesOff() {
  for (auto& channel : supply_)
    channel.fill(false);
  MarkPower();
}

int SimSocket::PositionOf(int pin, int pinCount, const SimPlacement& placement) {
  if (pinCount <= 0 || pinCount > kPositions || pinCount % 2 != 0 || pin < 1 || pin > pinCount) {
    return -1;
  }
  const int half = pinCount / 2;
  const int offset = (kPositions - pinCount) / 2;
  // Turning the chip moves each pin half the pin count onward. For 8 pins the offset is 20: pin 1
  // sits at position 20, or reversed takes spot 5 and sits at 24.
  const int spot = placement.reversed ? (pin - 1 + half) % pinCount + 1 : pin;
  if (spot <= half) {
    // A shift towards the top lowers left positions and raises right ones, so both columns move
    // together. Each result must stay in its own column: 8 pins shifted by -1 would put pin 4 at
    // 24, which is refused.
    const int position = offset + spot - 1 - placement.shiftRows;
    return position >= 0 && position < kPositions / 2 ? position : -1;
  }
  const int position = kPositions / 2 - 1 + (spot - half) + placement.shiftRows;
  return position >= kPositions / 2 && position < kPositions ? position : -1;
}

bool SimSocket::Insert(std::unique_ptr<SimChip> chip, SimPlacement placement) {
  if (!chip) return false;
  const int pinCount = chip->PinCount();
  // The map is built in a local array and stored only once every pin fits, so a refused placement
  // leaves the present chip in place. The refused chip is destroyed with the argument.
  std::array<int, kPositions> pinAt{};
  for (int pin = 1; pin <= pinCount; ++pin) {
    const int position = PositionOf(pin, pinCount, placement);
    if (position < 0) return false;
    const bool loose = std::find(placement.loosePins.begin(), placement.loosePins.end(), pin) !=
                       placement.loosePins.end();
    // A loose pin must still lie inside the socket but gets no entry, so Refresh never updates its
    // input.
    if (!loose) pinAt[static_cast<size_t>(position)] = pin;
  }
  supplyPosition_ = -1;
  // The lowest position with contact wins, not the lowest pin number; ChipLevel takes the supply
  // voltage of a read from there.
  for (int position = 0; position < kPositions && supplyPosition_ < 0; ++position) {
    const int pin = pinAt[static_cast<size_t>(position)];
    if (pin > 0 && chip->Role(pin) == SimPinRole::kSupply) supplyPosition_ = position;
  }
  groundPins_ = 0;
  supplyPins_ = 0;
  for (int pin = 1; pin <= pinCount; ++pin) {
    const SimPinRole role = chip->Role(pin);
    if (role == SimPinRole::kGround) groundPins_ |= SimChip::PinBit(pin);
    if (role == SimPinRole::kSupply) supplyPins_ |= SimChip::PinBit(pin);
  }
  backwards_ = false;
  appliedUs_ = 0;  // a chip placed starts on this box's time
  chip_ = std::move(chip);
  pinAt_ = pinAt;
  pins_.assign(static_cast<size_t>(pinCount), SimPinInput{});
  applyDue_ = true;
  // All bits set tells the new chip at its first Apply that every pin changed, and applyDue_ makes
  // that Apply happen at the next Evaluate.
  unseen_ = ~uint64_t{0};
  chipOverCurrent_ = false;
  MarkPower();
  return true;
}

std::unique_ptr<SimChip> SimSocket::Remove() {
  pinAt_.fill(0);
  supplyPosition_ = -1;
  groundPins_ = 0;
  supplyPins_ = 0;
  backwards_ = false;
  pins_.clear();
  overCurrent_ = false;
  chipOverCurrent_ = false;
  MarkPower();
  // Moving out leaves chip_ null, so Evaluate stops before using the cleared pin list. An empty
  // socket returns nullptr.
  return std::move(chip_);
}

void SimSocket::RefreshPower() const {
  powerDirty_ = false;
  shorted_ = false;
  for (int position = 0; position < kPositions; ++position) {
    const bool grounded = Grounded(position);
    // -1 means no supply driver is on. A driver that is on at 0 V still counts as a supply and
    // overrides the pin driver.
    double supplyVolts = -1.0;
    for (int channel = 0; channel < 4; ++channel) {
      if (!Supply(channel, position)) continue;
      const double volts = SupplyVolts(channel);
      // With several channels on one position the highest voltage is applied.
      supplyVolts = std::max(supplyVolts, volts);
      // Checked per channel before the ground hides the supply below, as power_ alone would no
      // longer show the short.
      if (grounded && volts > kShortVolts) shorted_ = true;
    }
    SimPinInput& power = power_[static_cast<size_t>(position)];
    if (grounded) {
      power = {SimPinInput::kGround, 0.0};
    } else if (supplyVolts >= 0.0) {
      power = {SimPinInput::kSupply, supplyVolts};
    } else {
      power = {};
    }
  }
}

// A ground wins over a supply, a supply over the pin driver.
inline SimPinInput SimSocket::ComputeInput(int position) const {
  if (powerDirty_) RefreshPower();
  return InputWithPower(position);
}

inline SimPinInput SimSocket::InputWithPower(int position) const {
  const SimPinInput& power = power_[static_cast<size_t>(position)];
  if (power.Driven()) return power;
  switch (logic_[static_cast<size_t>(position)]) {
    case 0:
      return {SimPinInput::kLogic, 0.0};
    case 1:
      return {SimPinInput::kLogic, kLogicHighVolts};
    default:
      // Undriven: the weak pull holds the pin (the chip's own output, if any, wins on reads).
      return {SimPinInput::kOpen, PulledUp(position) ? kLogicHighVolts : 0.0};
  }
}

inline SimPinInput SimSocket::RecomputeHere(int position) const {
  const SimPinInput input = ComputeInput(position);
  input_[static_cast<size_t>(position)] = input;
  // Only dirty_ is cleared. pinsDirty_ keeps its bit, so a read between two evaluations cannot
  // hide the change from the chip.
  dirty_ &= ~(uint64_t{1} << position);
  return input;
}

SimPinInput SimSocket::Recompute(int position) const {
  return RecomputeHere(position);
}

uint64_t SimSocket::Refresh() {
  if (powerDirty_) RefreshPower();
  uint64_t changed = 0;
  uint64_t dirty = pinsDirty_;
  pinsDirty_ = 0;
  while (dirty != 0) {
    const int position = __builtin_ctzll(dirty);
    // Clears the lowest set bit: 1100b handles position 2, then 1000b handles position 3.
    dirty &= dirty - 1;
    // power_ is up to date here.
    SimPinInput input = input_[static_cast<size_t>(position)];
    // A read may have refreshed input_ already; the cached value is then used as it stands.
    if ((dirty_ >> position & 1) != 0) {
      input = InputWithPower(position);
      input_[static_cast<size_t>(position)] = input;
      dirty_ &= ~(uint64_t{1} << position);
    }
    const int pin = pinAt_[static_cast<size_t>(position)];
    if (pin > 0 && static_cast<size_t>(pin) <= pins_.size()) {
      SimPinInput& applied = pins_[static_cast<size_t>(pin - 1)];
      // A power change marks all 48 positions, but only pins whose input really differs are
      // reported, which spares the chip needless Apply calls.
      if (applied != input) {
        applied = input;
        changed |= SimChip::PinBit(pin);
      }
    }
  }
  return changed;
}

void SimSocket::ApplyToChip(uint64_t nowUs) {
  applyDue_ = false;
  if (nowUs < appliedUs_) ++timeReversals_;
  appliedUs_ = std::max(appliedUs_, nowUs);
  // Holds every change since the last Apply, including those from evaluations skipped because no
  // watched pin moved.
  const uint64_t changed = unseen_;
  unseen_ = 0;
  chip_->ApplyChanges(pins_, changed, nowUs);
  // Both answers are fetched after the Apply because they may depend on the state it left;
  // Evaluate reuses them until the next one.
  chipOverCurrent_ = chip_->DrawsOverCurrent(pins_);
  watched_ = chip_->WatchedPins();
}

void SimSocket::ContactReport(uint8_t out[12]) const {
  std::memset(out, 0, 12);
  if (!chip_) return;
  for (int position = 0; position < kPositions; ++position) {
    const int pin = pinAt_[static_cast<size_t>(position)];
    if (pin == 0) continue;
    const SimPinRole role = chip_->Role(pin);
    if (role == SimPinRole::kNoConnect) continue;
    // An 8-pin chip with ground on pin 5 touches position 24 there, which sets bit 0 of byte 6 + 3
    // = 9. Pins without a connection are left out of both halves.
    const int base = role == SimPinRole::kGround ? 6 : 0;
    out[base + position / 8] =
        static_cast<uint8_t>(out[base + position / 8] | 1u << (position % 8));
  }
}

}  // namespace zx
