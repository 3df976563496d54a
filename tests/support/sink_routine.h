// A routine in the simulated box that takes over the data channel and keeps every byte it is
// sent, as the box's block and stream routines take their data. From byte `stopAt` on (counted
// from 1) it refuses: its answer bit and its status line go low. Header-only: link zx_sim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_box.h"
#include "sim/sim_routines.h"

namespace zx::test {

inline constexpr uint16_t kSinkAddress = 0xC000;

class SinkRoutine : public SimRoutine {
 public:
  SinkRoutine(std::vector<uint8_t>* received, size_t stopAt)
      : received_(received), stopAt_(stopAt) {}
  bool Start(SimBox& box) override {
    box.PresentByte(1);
    return true;
  }
  bool Data(SimBox& box, uint8_t b) override {
    received_->push_back(b);
    const bool refuse = stopAt_ != 0 && received_->size() >= stopAt_;
    box.PresentByte(refuse ? 0 : 1);
    box.SetStatusLine(!refuse);
    return true;
  }

 private:
  std::vector<uint8_t>* received_;
  size_t stopAt_;
};

}  // namespace zx::test
