// SimChip: a device model at pin level, placed in the simulated box's socket.
//
// The socket tells the chip what it applies to each pin (nothing, a logic level, a supply or
// ground, with the voltage); the chip answers which pins it drives as outputs and whether the
// applied pins make it draw more current than the supplies allow. All pin logic of a device
// lives in its model; the box only routes levels between its drivers and the chip's pins.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace zx {

// What the socket applies to one chip pin.
struct SimPinInput {
  enum Source : unsigned char {
    kOpen,    // nothing drives the pin (or it has no contact); the box's weak pull holds it
              // (low, or high where command 11 pulls the pins up: `volts` says which)
    kLogic,   // a pin driver at logic low (0 V) or high (5 V)
    kSupply,  // a supply driver at its converter's level
    kGround,  // a relay or virtual ground
  };
  Source source = kOpen;
  double volts = 0.0;

  bool operator==(const SimPinInput&) const = default;
  bool Driven() const { return source != kOpen; }
  bool High() const { return volts >= 2.0; }
  bool HighVoltage() const { return volts >= 11.5; }
};

// A range of volts that a part's datasheet allows on a pin, held with a margin for the
// converters' steps (110 x 0.05 V is a little above 5.5 in binary).
struct SimVoltRange {
  double min;
  double max;
  bool Holds(double volts) const { return volts >= min - 1e-6 && volts <= max + 1e-6; }
  // A pin that something drives within the range.
  bool Holds(const SimPinInput& pin) const { return pin.Driven() && Holds(pin.volts); }
};

// The supplies of a UV EPROM, as the 27C-series datasheets give them: the part works with VCC
// from 4.5 to 6.5 V; it reads (read mode) with VCC from 4.5 to 5.5 V and VPP at a logic level
// (at most VCC + 0.6 V); it programs, and reads back what it programmed (program verify), with
// VCC from 6.0 to 6.5 V and VPP from 12.5 to 13.0 V. With any other VPP its outputs stay off
// and a program pulse changes nothing.
struct SimEpromSupplies {
  static constexpr SimVoltRange kVcc{4.5, 6.5};
  static constexpr SimVoltRange kReadVcc{4.5, 5.5};
  static constexpr SimVoltRange kProgramVcc{6.0, 6.5};
  static constexpr SimVoltRange kVpp{12.5, 13.0};
  static bool Programs(double vcc, double vpp) { return kProgramVcc.Holds(vcc) && kVpp.Holds(vpp); }
  static bool Reads(double vcc, double vpp) {
    return (kReadVcc.Holds(vcc) && vpp <= vcc + 0.6) || Programs(vcc, vpp);
  }
};

// The part a pin plays, for the box's contact test.
enum class SimPinRole {
  kSignal,     // shows in the first contact pattern
  kSupply,     // shows in the first contact pattern
  kGround,     // shows in the second contact pattern
  kNoConnect,  // shows in neither
};

class SimChip {
 public:
  virtual ~SimChip() = default;

  virtual const char* Name() const = 0;
  // Which chip this is: a number no other chip of the process had, a copy of this one included.
  // A test asking whether the socket took a new chip compares these: an address cannot tell, as
  // a new chip may be placed where a freed one was.
  uint64_t Id() const { return id_.value; }
  // Pins of the package (even).
  virtual int PinCount() const = 0;
  // Role of pin 1..PinCount().
  virtual SimPinRole Role(int pin) const = 0;
  // The socket changed what it applies; pins[0] is pin 1. nowUs is the box's time, which
  // never goes backwards, so a model can time its pulses.
  virtual void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) = 0;
  // Apply, told which pins' inputs changed since the chip last saw them (bit p - 1 for pin p;
  // every bit at the first call after the chip is placed). The socket calls this one; a model
  // that decodes some pins only when they change reads the set with ChangedPins() in Apply.
  void ApplyChanges(std::span<const SimPinInput> pins, uint64_t changed, uint64_t nowUs) {
    changedPins_ = changed;
    Apply(pins, nowUs);
    changedPins_ = kEveryPin;
  }
  // The level the chip drives on pin 1..PinCount(), or nothing when the pin is not an active
  // output (after the last Apply).
  virtual std::optional<bool> Output(int pin) const = 0;
  // True when the applied pins make the chip draw an over-current. Every part does when its
  // protection diodes conduct between what drives its pins (SuppliedBackwards), as a part
  // turned end for end does. The socket finds that for every chip from the pins' roles,
  // whatever the model answers here; a model adds what else makes it draw one (a part that
  // fails in the socket) and calls this first.
  virtual bool DrawsOverCurrent(std::span<const SimPinInput> pins) const {
    uint64_t grounds = 0, supplies = 0;
    const int count = std::min(PinCount(), static_cast<int>(pins.size()));
    for (int pin = 1; pin <= count; ++pin) {
      if (Role(pin) == SimPinRole::kGround) grounds |= PinBit(pin);
      if (Role(pin) == SimPinRole::kSupply) supplies |= PinBit(pin);
    }
    return SuppliedBackwards(pins.first(static_cast<size_t>(count)), grounds, supplies);
  }

  // The forward drop of a part's protection and substrate diodes.
  static constexpr double kDiodeVolts = 0.6;
  // Whether the pins drive current through a part's diodes, the part's ground and supply pins
  // given as sets (bit p - 1 for pin p):
  // - a ground pin held more than a diode's drop above a supply pin (the substrate diode
  //   between them conducts), as in a part whose VCC and ground pins sit across the package
  //   from each other turned end for end (its VCC pin where the device's ground is switched,
  //   its ground pin where VCC is supplied);
  // - a supply pin held low (by a ground or a pin driver) while a box supply feeds another pin
  //   more than a diode's drop above it: the pin's protection diode to the supply rail carries
  //   that supply's current into what holds the supply pin low, as in a part whose supply pin
  //   turned end for end lands on a pin the device drives low (a 27C1024, a serial PROM).
  static bool SuppliedBackwards(std::span<const SimPinInput> pins, uint64_t grounds,
                                uint64_t supplies) {
    for (uint64_t s = supplies; s != 0; s &= s - 1) {
      const SimPinInput& supply = pins[static_cast<size_t>(__builtin_ctzll(s))];
      if (!supply.Driven()) continue;
      for (uint64_t g = grounds; g != 0; g &= g - 1) {
        const SimPinInput& ground = pins[static_cast<size_t>(__builtin_ctzll(g))];
        if (ground.Driven() && ground.volts > supply.volts + kDiodeVolts) return true;
      }
      if (supply.source == SimPinInput::kSupply || supply.volts > 0.5) continue;
      for (const SimPinInput& pin : pins) {
        if (pin.source == SimPinInput::kSupply && pin.volts > supply.volts + kDiodeVolts)
          return true;
      }
    }
    return false;
  }
  // The evaluations the model must see. By default every one (kEveryEvaluation). A model whose
  // state moves only when some of its pins change answers the set of those pins (bit p - 1 for
  // pin p), as it stands after the last Apply (the socket asks after each Apply, so the answer
  // may change only there): the socket then calls Apply (and asks DrawsOverCurrent) only when
  // what it applies to one of them has changed since, and always after the chip is placed. Every
  // call still passes all pins as they are. A model whose state also moves with time (a write cycle
  // that ends after a while) answers kEveryEvaluation while that is so.
  static constexpr uint64_t kEveryEvaluation = ~uint64_t{0};
  virtual uint64_t WatchedPins() const { return kEveryEvaluation; }
  // The bit of pin p in a set of pins.
  static constexpr uint64_t PinBit(int pin) { return uint64_t{1} << (pin - 1); }

  // ---- the supply the chip's reads ran at ----
  // The VCC levels (hundredths of a volt at the chip's supply pin) of the reads the chip
  // answered since it was made or since ClearReadLevels: the socket notes every read of a pin
  // the chip drives, and a model whose reads also bypass its pins (the flash routines' bus
  // cycles) notes those itself. A test compares them with the level a pass says it runs at.
  const std::set<int>& ReadLevels() const { return readLevels_; }
  // The same in the order the reads came: an entry at each change of level, and one at the
  // first read after MarkReads (which answers the index that entry will have).
  const std::vector<int>& ReadLevelRuns() const { return readRuns_; }
  size_t MarkReads() {
    lastReadVolts_ = -1.0;
    readMarked_ = true;
    return readRuns_.size();
  }
  void ClearReadLevels() {
    readLevels_.clear();
    readRuns_.clear();
    lastReadVolts_ = -1.0;
  }
  // A read answered with `vccVolts` on the supply pin (cheap while the level stays the same).
  void NoteRead(double vccVolts) {
    if (vccVolts == lastReadVolts_) return;
    lastReadVolts_ = vccVolts;
    const int level = static_cast<int>(std::lround(vccVolts * 100.0));
    readLevels_.insert(level);
    if (readMarked_ || readRuns_.empty() || readRuns_.back() != level) readRuns_.push_back(level);
    readMarked_ = false;
  }

  // ---- a programming mode left without its reset ----
  // How often the part lost its power (its supply left the range it works in) while its
  // programming pin (VPP, /EA, /MCLR, the edit pin) was still switched to a supply: the
  // script's reset, which puts that pin back to a logic level, never reached the part, and the
  // power-off found it still in the mode the script had put it in.
  int LeftInProgramMode() const { return leftInProgramMode_; }
  void ClearLeftInProgramMode() { leftInProgramMode_ = 0; }

 protected:
  static constexpr uint64_t kEveryPin = ~uint64_t{0};
  // A model with a programming pin calls this at every Apply with its power and that pin.
  void FollowProgramPin(bool powered, const SimPinInput& programPin) {
    if (poweredBefore_ && !powered && programPin.source == SimPinInput::kSupply)
      ++leftInProgramMode_;
    poweredBefore_ = powered;
  }
  // In Apply: the pins whose input changed since the last Apply; every pin when Apply was
  // called directly rather than through ApplyChanges.
  uint64_t ChangedPins() const { return changedPins_; }

 private:
  struct Identity {
    Identity() : value(Next()) {}
    Identity(const Identity&) : value(Next()) {}
    Identity& operator=(const Identity&) { return *this; }
    static uint64_t Next() {
      static std::atomic<uint64_t> next{0};
      return ++next;
    }
    uint64_t value;
  };
  Identity id_;
  uint64_t changedPins_ = kEveryPin;
  std::set<int> readLevels_;
  std::vector<int> readRuns_;
  double lastReadVolts_ = -1.0;
  bool readMarked_ = false;
  bool poweredBefore_ = false;
  int leftInProgramMode_ = 0;
};

}  // namespace zx
