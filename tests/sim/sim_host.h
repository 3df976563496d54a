// The host's side of the box's byte channels in the simulator tests: it waits for ready before
// each byte, as every link does (the box loses a byte that finds it busy), advancing the test's
// clock while it waits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "sim/sim_box.h"

namespace zx::test {

struct SimHost {
  VirtualClock& clock;
  SimBox& box;

  void Ready() {
    while (!box.Ready())
      clock.AdvanceUs(1);
  }
  void Send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      Ready();
      box.WriteCommand(b);
    }
  }
  void Data(uint8_t b) {
    Ready();
    box.WriteData(b);
  }
  uint8_t Answer() {
    Ready();
    return box.ReadData();
  }
  // Code loaded into the box's memory at address, and a call of the routine there.
  void Upload(uint16_t address, const std::vector<uint8_t>& code) {
    const size_t last = code.size() - 1;
    Send({PC_UPLOAD, 0xAA, 0x55, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
          static_cast<uint8_t>(last), static_cast<uint8_t>(last >> 8)});
    for (uint8_t b : code)
      Send({b});
  }
  void Call(uint16_t address) {
    Send({PC_CALL, 0xAA, 0x55, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
  }
};

}  // namespace zx::test
