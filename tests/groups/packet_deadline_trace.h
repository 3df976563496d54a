// A recording of the deadlines the engine arms while a test runs: each with the number of
// packets the box had carried out by then, so that a packet's deadline can be read, and the
// time limit of every kernel function started. The deadlines themselves are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/link/deadlines.h"
#include "sim/sim_box.h"

namespace zx::test {

class PacketDeadlineTrace : public LinkDeadlineHook {
 public:
  explicit PacketDeadlineTrace(SimBox& box) : box_(box), previous_(SetLinkDeadlineHook(this)) {
    box_.RecordPackets(&packets);
  }
  ~PacketDeadlineTrace() override {
    box_.RecordPackets(nullptr);
    SetLinkDeadlineHook(previous_);
  }
  PacketDeadlineTrace(const PacketDeadlineTrace&) = delete;
  PacketDeadlineTrace& operator=(const PacketDeadlineTrace&) = delete;

  uint32_t Map(uint32_t ms) override { return ms; }
  void Armed(uint32_t ms) override { armed.emplace_back(packets.size(), ms); }
  int16_t BlockBegin(int16_t seconds) override {
    blocks.push_back(seconds);
    return seconds;
  }
  uint32_t BlockEnd(uint32_t result) override { return result; }
  uint32_t PinListMs() override { return 1000; }  // as the program arms it without a hook

  // The deadline in force when packet i was sent (0: none armed).
  uint32_t At(size_t i) const {
    uint32_t ms = 0;
    for (const auto& [before, limit] : armed) {
      if (before > i) break;
      ms = limit;
    }
    return ms;
  }
  // The deadlines of every packet equal to `packet`, in order.
  std::vector<uint32_t> Of(const std::vector<uint8_t>& packet) const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < packets.size(); ++i) {
      if (packets[i] == packet) out.push_back(At(i));
    }
    return out;
  }

  std::vector<std::vector<uint8_t>> packets;
  std::vector<std::pair<size_t, uint32_t>> armed;
  std::vector<int16_t> blocks;  // the time limit of each kernel function, in seconds

 private:
  SimBox& box_;
  LinkDeadlineHook* previous_;
};

}  // namespace zx::test
