// The simulated box's 48-position socket: pin drivers, supply drivers, grounds, the four
// converters, and the chip placed in it.
//
// Positions 0..23 form the left column (top to bottom), 24..47 the right column (bottom to
// top), so row i holds positions 23 - i and 24 + i. A device of P pins inserted correctly sits
// in rows 0..P/2 - 1 at offset (48 - P) / 2: pin 1 at position (48 - P) / 2, pin P/2 at 23,
// pin P/2 + 1 at 24, pin P at 48 - (48 - P) / 2 - 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/link/prog_command.h"
#include "sim/sim_chip.h"

namespace zx {

// How a chip sits in the socket.
struct SimPlacement {
  bool reversed = false;       // turned end for end (pin 1 where pin P/2 + 1 belongs)
  int shiftRows = 0;           // rows towards the top of the socket
  std::vector<int> loosePins;  // chip pins without contact

  static SimPlacement Correct() { return {}; }
  static SimPlacement Reversed() { return {true, 0, {}}; }
  static SimPlacement Shifted(int rows) { return {false, rows, {}}; }
  static SimPlacement BadContact(std::vector<int> pins) { return {false, 0, std::move(pins)}; }
};

class SimSocket {
 public:
  static constexpr int kPositions = kSocketPositions;
  // Logic high of the pin drivers.
  static constexpr double kLogicHighVolts = 5.0;

  // ---- box side ----
  // Pin driver of a position: 0 low, 1 high, 2 high impedance; 3 leaves it unchanged.
  void SetLogic(int position, int state) {
    if (!IsPosition(position) || state < 0 || state > 2) return;
    if ((deadDrivers_ >> position) & 1) state = 2;
    uint8_t& logic = logic_[static_cast<size_t>(position)];
    if (logic == state) return;
    logic = static_cast<uint8_t>(state);
    MarkDirty(uint64_t{1} << position);
    if (logicLog_ != nullptr) logicLog_->push_back({position, state});
  }
  // Every change of a pin driver from now on, in order, goes to `log` (nullptr stops it).
  struct LogicChange {
    int position;
    int state;
    bool operator==(const LogicChange&) const = default;
  };
  void RecordLogicChanges(std::vector<LogicChange>* log) { logicLog_ = log; }
  int Logic(int position) const { return logic_[static_cast<size_t>(position)]; }
  // Supply driver of a converter channel at a position.
  void SetSupply(int channel, int position, bool on);
  bool Supply(int channel, int position) const;
  void SetVirtualGround(int position, bool on);
  // Relay ground at one of kRelayGroundPositions; false (nothing changed) at any other position.
  bool SetRelayGround(int position, bool on);
  // The mask of command 11: the weak pull of the positions nothing drives. Bit i (0 to 3)
  // pulls positions 12i to 12i + 11 up to logic high; a clear bit leaves them pulled down.
  // The relays are switched only one by one (SetRelayGround).
  void SetRelayMask(uint8_t mask);
  uint8_t PullUpMask() const { return pullUp_; }
  bool PulledUp(int position) const { return ((pullUp_ >> (position / 12)) & 1) != 0; }
  bool Grounded(int position) const;
  void SetDac(int channel, uint8_t code);
  uint8_t Dac(int channel) const { return dac_[static_cast<size_t>(channel)]; }
  // The converter's output voltage for its code.
  static double DacVolts(int channel, uint8_t code);
  // Faults of the box's hardware: a pin driver that drives nothing (its position stays high
  // impedance), a converter whose output stays at or below `volts`.
  void SetDriverDead(int position, bool dead);
  void SetSupplyLimit(int channel, double volts);
  void ClearHardwareFaults();
  // The range of the VCC supply (command 0F n): n from kFullVccRange on the full range; below
  // it the low-voltage range, whose output stays at or below kLowRangeVccVolts (the groups
  // choose it for a device of 4.00 V or less).
  static constexpr int kFullVccRange = 8;
  static constexpr double kLowRangeVccVolts = 4.4;
  void SetVccRange(int select);
  bool LowVccRange() const { return lowVccRange_; }
  // The output of a converter channel: its code's voltage, at most its limit (and, for VCC,
  // at most what its range gives).
  double SupplyVolts(int channel) const;
  // Every driver to high impedance, every supply driver and ground off (levels kept).
  void ReleaseAll();
  void SuppliesOff();

  // ---- chip ----
  // Places a chip; false (and nothing placed) when the placement leaves the socket.
  bool Insert(std::unique_ptr<SimChip> chip, SimPlacement placement);
  std::unique_ptr<SimChip> Remove();
  SimChip* Chip() const { return chip_.get(); }
  // Chip pin (1..P) touching a position, 0 when none.
  int ChipPinAt(int position) const { return pinAt_[static_cast<size_t>(position)]; }
  // Position where a chip pin would sit with a placement (-1 outside the socket).
  static int PositionOf(int pin, int pinCount, const SimPlacement& placement);

  // ---- evaluation ----
  // Applies the present drive to the chip at the box's time and notes whether anything draws
  // an over-current (a supply shorted to a ground, or the chip). The chip sees the evaluations
  // its WatchedPins() ask for.
  void Evaluate(uint64_t nowUs) {
    // Nothing changed since the last evaluation and the chip does not ask for every one: its
    // outcome (what the chip saw, the over-current) stands.
    if (pinsDirty_ == 0 && !powerDirty_ && !applyDue_ && watched_ != SimChip::kEveryEvaluation)
      return;
    const uint64_t changed = pinsDirty_ != 0 || powerDirty_ ? Refresh() : 0;
    overCurrent_ = shorted_;
    if (!chip_) return;
    if (applyDue_ || changed != 0)
      backwards_ = SimChip::SuppliedBackwards(pins_, groundPins_, supplyPins_);
    unseen_ |= changed;
    if (applyDue_ || watched_ == SimChip::kEveryEvaluation || (changed & watched_) != 0)
      ApplyToChip(nowUs);
    if (chipOverCurrent_ || backwards_) overCurrent_ = true;
  }
  bool OverCurrent() const { return overCurrent_; }
  // Applies that gave the chip an earlier time than one it had seen already: the box's time
  // never goes backwards for a chip, so every run leaves this at 0.
  uint32_t TimeReversals() const { return timeReversals_; }
  // The latest time the chip was given.
  uint64_t AppliedUs() const { return appliedUs_; }
  // What the box applies to a position.
  SimPinInput Input(int position) const {
    if (!IsPosition(position)) return {};
    if ((dirty_ >> position & 1) != 0) [[unlikely]]
      return Recompute(position);
    return input_[static_cast<size_t>(position)];
  }
  // The level read at a position: its own drive when driven, else the chip's output, else its
  // weak pull (0 unless command 11 pulls it up).
  // A level the chip drives is a read the chip answered: the chip notes its supply's level
  // (SimChip::ReadLevels).
  int ReadLevel(int position) const {
    if (!IsPosition(position)) return 0;
    const SimPinInput input = Input(position);
    if (input.Driven()) return input.High() ? 1 : 0;
    return ChipLevel(position);
  }
  // The contact report: bytes 0..5 the positions touching a chip pin that is not a ground
  // pin, bytes 6..11 those touching a ground pin; position p is bit p % 8 of byte p / 8.
  void ContactReport(uint8_t out[12]) const;

 private:
  std::array<uint8_t, kPositions> logic_ = MakeLogic();
  std::array<std::array<bool, kPositions>, 4> supply_{};
  std::array<bool, kPositions> virtualGround_{};
  std::array<bool, 3> relay_{};
  uint8_t pullUp_ = 0;
  std::array<uint8_t, 4> dac_{};
  uint64_t deadDrivers_ = 0;          // one bit per position
  std::array<double, 4> limit_ = {};  // per channel; 0: no limit
  bool lowVccRange_ = false;
  std::unique_ptr<SimChip> chip_;
  std::array<int, kPositions> pinAt_{};
  int supplyPosition_ = -1;  // where the chip's (first) supply pin touches, -1 nowhere
  bool overCurrent_ = false;
  std::vector<LogicChange>* logicLog_ = nullptr;

  // What each position applies, recomputed only where a driver, supply, ground or converter
  // changed since the last evaluation.
  static constexpr uint64_t kAllPositions = (uint64_t{1} << kPositions) - 1;
  static bool IsPosition(int position) { return position >= 0 && position < kPositions; }
  void MarkDirty(uint64_t positions) {
    dirty_ |= positions;
    pinsDirty_ |= positions;
  }
  void MarkPower() {
    MarkDirty(kAllPositions);
    powerDirty_ = true;
  }
  SimPinInput ComputeInput(int position) const;
  // Input of a position whose input_ is out of date (RecomputeHere: inline in the socket's code).
  SimPinInput Recompute(int position) const;
  SimPinInput RecomputeHere(int position) const;
  // ComputeInput once power_ is up to date.
  SimPinInput InputWithPower(int position) const;
  // The chip's output at a position, else its weak pull.
  int ChipLevel(int position) const {
    const int pin = pinAt_[static_cast<size_t>(position)];
    if (chip_ && pin > 0) {
      const std::optional<bool> level = chip_->Output(pin);
      if (level) {
        chip_->NoteRead(supplyPosition_ >= 0 ? Input(supplyPosition_).volts : 0.0);
        return *level ? 1 : 0;
      }
    }
    return PulledUp(position) ? 1 : 0;
  }
  void ApplyToChip(uint64_t nowUs);
  // Works out power_ and shorted_ again after a supply, ground or converter changed.
  void RefreshPower() const;
  // Brings pins_ up to date; the chip pins whose input changed (bit p - 1 for pin p).
  uint64_t Refresh();
  mutable std::array<SimPinInput, kPositions> input_{};
  mutable uint64_t dirty_ = kAllPositions;  // input_ out of date
  uint64_t pinsDirty_ = kAllPositions;      // pins_ out of date
  // What the grounds and supplies apply to each position (kOpen: neither; the pin driver
  // decides), and whether a supply above 0.5 V meets a ground somewhere.
  mutable std::array<SimPinInput, kPositions> power_{};
  mutable bool powerDirty_ = true;
  mutable bool shorted_ = false;
  std::vector<SimPinInput> pins_;
  bool applyDue_ = true;            // the chip has not seen pins_ yet (a chip just placed)
  uint64_t unseen_ = ~uint64_t{0};  // chip pins changed since the chip's last Apply
  bool chipOverCurrent_ = false;    // the chip's answer at the last Apply
  uint64_t appliedUs_ = 0;          // the latest time the chip was given
  uint32_t timeReversals_ = 0;
  // The chip's pins of the ground and of the supply role (bit p - 1 for pin p), and whether
  // the pins drive current through its diodes (SimChip::SuppliedBackwards): the socket checks
  // it for every chip, whatever its model answers.
  uint64_t groundPins_ = 0;
  uint64_t supplyPins_ = 0;
  bool backwards_ = false;
  // The chip's WatchedPins() after its last Apply (its state moves only in Apply).
  uint64_t watched_ = SimChip::kEveryEvaluation;

  static std::array<uint8_t, kPositions> MakeLogic();
};

}  // namespace zx
