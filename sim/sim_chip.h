// SimChip: a device model at pin level, placed in the simulated box's socket.
//
// The socket tells the chip what it applies to each pin (nothing, a logic level, a supply or
// ground, with the voltage); the chip answers which pins it drives as outputs and whether the
// applied pins make it draw more current than the supplies allow. All pin logic of a device
// lives in its model; the box only routes levels between its drivers and the chip's pins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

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

  bool Driven() const { return source != kOpen; }
  bool High() const { return volts >= 2.0; }
  bool HighVoltage() const { return volts >= 11.5; }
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
  // Pins of the package (even).
  virtual int PinCount() const = 0;
  // Role of pin 1..PinCount().
  virtual SimPinRole Role(int pin) const = 0;
  // The socket changed what it applies; pins[0] is pin 1. nowUs is the box's time, which
  // never goes backwards, so a model can time its pulses.
  virtual void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) = 0;
  // The level the chip drives on pin 1..PinCount(), or nothing when the pin is not an active
  // output (after the last Apply).
  virtual std::optional<bool> Output(int pin) const = 0;
  // True when the applied pins make the chip draw an over-current.
  virtual bool DrawsOverCurrent(std::span<const SimPinInput> pins) const = 0;
};

}  // namespace zx
