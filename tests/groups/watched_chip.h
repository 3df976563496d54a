// A chip in the socket as a test watches it: the model it holds sees the socket as it would in
// the socket itself, and the watch notes what reached each of its pins (whether anything drove
// it, and the highest level). A watched chip may also be damaged: it then draws an over-current
// as soon as one of its supply pins is powered.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/sim_chip.h"

namespace zx::test {

class WatchedChip : public SimChip {
 public:
  explicit WatchedChip(std::unique_ptr<SimChip> model, bool damaged = false)
      : model_(std::move(model)),
        damaged_(damaged),
        peak_(static_cast<size_t>(model_->PinCount()), 0.0) {}

  const char* Name() const override { return model_->Name(); }
  int PinCount() const override { return model_->PinCount(); }
  SimPinRole Role(int pin) const override { return model_->Role(pin); }
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override {
    for (size_t i = 0; i < pins.size() && i < peak_.size(); ++i) {
      if (!pins[i].Driven()) continue;
      driven_ = true;
      peak_[i] = std::max(peak_[i], pins[i].volts);
    }
    model_->ApplyChanges(pins, ChangedPins(), nowUs);
  }
  std::optional<bool> Output(int pin) const override { return model_->Output(pin); }
  bool DrawsOverCurrent(std::span<const SimPinInput> pins) const override {
    if (model_->DrawsOverCurrent(pins)) return true;
    if (!damaged_) return false;
    for (int pin = 1; pin <= PinCount() && pin <= static_cast<int>(pins.size()); ++pin) {
      const SimPinInput& in = pins[static_cast<size_t>(pin - 1)];
      if (Role(pin) == SimPinRole::kSupply && in.source == SimPinInput::kSupply && in.volts > 0.5)
        return true;
    }
    return false;
  }
  // Every evaluation: the watch sees each change of every pin.
  uint64_t WatchedPins() const override { return kEveryEvaluation; }

  SimChip& Model() { return *model_; }
  // Whether anything drove a pin of the chip since the last Forget.
  bool Driven() const { return driven_; }
  // The highest level (volts) that reached pin 1..PinCount() since the last Forget.
  double Peak(int pin) const { return peak_[static_cast<size_t>(pin - 1)]; }
  double HighestPeak() const { return *std::max_element(peak_.begin(), peak_.end()); }
  void Forget() {
    driven_ = false;
    std::fill(peak_.begin(), peak_.end(), 0.0);
  }

 private:
  std::unique_ptr<SimChip> model_;
  bool damaged_;
  bool driven_ = false;
  std::vector<double> peak_;
};

}  // namespace zx::test
