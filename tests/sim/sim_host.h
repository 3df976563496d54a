// The host's side of the box's byte channels in the simulator tests: it waits for ready before
// each byte, as every link does (the box loses a byte that finds it busy), advancing the test's
// clock while it waits.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "sim/sim_box.h"
#include "sim/sim_socket.h"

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

// What the host drives at each position, the supplies, grounds and converters.
struct SocketState {
  std::array<int, SimSocket::kPositions> logic{};
  std::array<std::array<bool, SimSocket::kPositions>, 4> supply{};
  std::array<bool, SimSocket::kPositions> grounded{};
  std::array<uint8_t, 4> dac{};
  uint8_t pullUp = 0;
  bool operator==(const SocketState&) const = default;

  static SocketState Of(const SimSocket& s) {
    SocketState state;
    for (int p = 0; p < SimSocket::kPositions; ++p) {
      state.logic[static_cast<size_t>(p)] = s.Logic(p);
      state.grounded[static_cast<size_t>(p)] = s.Grounded(p);
      for (int channel = 0; channel < 4; ++channel)
        state.supply[static_cast<size_t>(channel)][static_cast<size_t>(p)] = s.Supply(channel, p);
    }
    for (int channel = 0; channel < 4; ++channel)
      state.dac[static_cast<size_t>(channel)] = s.Dac(channel);
    state.pullUp = s.PullUpMask();
    return state;
  }
};

}  // namespace zx::test
