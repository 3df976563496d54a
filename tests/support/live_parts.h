// What is still on in a simulated socket: the checks that a command leaves it dead.
#pragma once

#include <cstdio>
#include <string>

#include "sim/sim_socket.h"

namespace zx::test {

// Each pin driver that drives, each supply and ground still switched to a position, the
// pull-ups, the converters above 0 V; "" when the socket is dead (as a device must be left
// between commands).
inline std::string LiveParts(const SimSocket& socket) {
  static constexpr const char* kChannels[4] = {"VCC", "VHH1A", "VHH1B", "VHH2"};
  std::string live;
  auto add = [&live](const char* format, auto... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    live += (live.empty() ? "" : "; ") + std::string(text);
  };
  for (int position = 0; position < SimSocket::kPositions; ++position) {
    const int logic = socket.Logic(position);
    if (logic != 2) add("pin driver at %d %s", position, logic == 1 ? "high" : "low");
    for (int channel = 0; channel < 4; ++channel) {
      if (socket.Supply(channel, position)) add("%s supply at %d", kChannels[channel], position);
    }
    if (socket.Grounded(position)) add("ground at %d", position);
  }
  if (socket.PullUpMask() != 0) add("pull-up mask %X", socket.PullUpMask());
  for (int channel = 0; channel < 4; ++channel) {
    const double volts = SimSocket::DacVolts(channel, socket.Dac(channel));
    if (volts > 0.0) add("%s converter at %.2f V", kChannels[channel], volts);
  }
  return live;
}

}  // namespace zx::test
