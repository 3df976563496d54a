// A transport that records the bytes it is asked to send and answers from a script.
//
// Command bytes, data bytes and whole packets are recorded; reads take their bytes from
// `replies`, answer bits from `answers` and status bytes from `statuses` (0 when a queue is
// empty). The pin and shift operations are those of CDrvComposed, as in the parallel-port and USB
// transports, so tests see exactly the bytes every transport sends. Header-only: link it with
// zx_link.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "engine/link/drv_base.h"
#include "engine/link/engine_state.h"

namespace zx::test {

class RecordingDriver : public CDrvComposed {
 public:
  struct Byte {
    char channel;  // 'C' command, 'D' data
    uint8_t value;
    bool operator==(const Byte&) const = default;
  };

  // ---- script ----
  std::deque<uint8_t> replies;
  std::deque<int> answers;
  std::deque<uint8_t> statuses;
  // The primitive call (counted from 1) that times out; 0 never.
  int failAtCall = 0;
  // Whether the transport answers as the simulated programmer (which takes placeholder blobs)
  // or as a real box.
  bool simulated = true;
  // Model answered by IdentifyModel, and by ConnectPort per port address.
  TProgModel identifyAs = kModelR7PL;
  std::map<uint32_t, TProgModel> portModels;

  // ---- record ----
  std::vector<Byte> wire;
  std::vector<std::vector<uint8_t>> packets;  // one per SendPacket
  std::vector<std::vector<uint8_t>> blocks;   // one per WriteBlock
  std::vector<uint32_t> connectAttempts;
  int calls = 0;

  // The bytes sent on one channel, in order.
  std::vector<uint8_t> Sent(char channel) const {
    std::vector<uint8_t> out;
    for (const Byte& b : wire) {
      if (b.channel == channel) out.push_back(b.value);
    }
    return out;
  }
  void Clear() {
    wire.clear();
    packets.clear();
    blocks.clear();
    connectAttempts.clear();
  }

  int WriteCommand(uint8_t b) override { return Step() && Put('C', b); }
  int WriteData(uint8_t b) override { return Step() && Put('D', b); }
  int ReadData(uint8_t* out) override { return Step() && Take(out); }
  int CommandZeroRead(uint8_t* out) override { return Step() && Put('C', 0) && Take(out); }
  int DataZeroRead(uint8_t* out) override { return Step() && Put('D', 0) && Take(out); }
  int WriteBlock(const uint8_t* data, uint16_t n) override { return Record(blocks, 'D', data, n); }
  int ReadBlock(uint8_t* buf, uint16_t n) override { return Fetch('D', buf, n); }
  int WriteDataTestBit(int* bit, uint8_t b) override {
    if (!Step()) return 0;
    Put('D', b);
    *bit = Answer();
    return 1;
  }
  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    return Record(packets, 'C', bytes, n);
  }
  int ReadReply(uint8_t* buf, uint16_t n) override { return Fetch('C', buf, n); }
  int ReadStatus(uint8_t* out) override {
    if (!Step()) return 0;
    *out = Pop(statuses);
    return 1;
  }

  TProgModel IdentifyModel() override { return identifyAs; }
  bool IsSimulated() const override { return simulated; }
  TProgModel ConnectPort(uint32_t portBase) override {
    connectAttempts.push_back(portBase);
    const auto it = portModels.find(portBase);
    return it == portModels.end() ? kModelNone : it->second;
  }

 private:
  int Record(std::vector<std::vector<uint8_t>>& into, char channel, const uint8_t* bytes,
             uint16_t n) {
    if (!Step()) return 0;
    into.emplace_back(bytes, bytes + n);
    for (uint16_t i = 0; i < n; ++i)
      Put(channel, bytes[i]);
    return 1;
  }
  int Fetch(char channel, uint8_t* buf, uint16_t n) {
    if (!Step()) return 0;
    for (uint16_t i = 0; i < n; ++i) {
      Put(channel, 0);
      Take(&buf[i]);
    }
    return 1;
  }
  // Counts a primitive call; the scripted one fails as a time-out.
  bool Step() {
    if (++calls == failAtCall) {
      gLinkError = kLinkTimeout;
      return false;
    }
    gLinkError = kLinkOk;
    return true;
  }
  bool Put(char channel, uint8_t b) {
    wire.push_back({channel, b});
    return true;
  }
  bool Take(uint8_t* out) {
    *out = Pop(replies);
    return true;
  }
  int Answer() { return Pop(answers); }
  // The front of a script queue, taken off it; 0 when it is empty.
  template <class T>
  static T Pop(std::deque<T>& queue) {
    if (queue.empty()) return 0;
    const T value = queue.front();
    queue.pop_front();
    return value;
  }
};

// Installs a transport as gDriver for the lifetime of the guard.
class ScopedDriver {
 public:
  explicit ScopedDriver(CDrvBase* driver) : previous_(gDriver) { gDriver = driver; }
  ~ScopedDriver() { gDriver = previous_; }
  ScopedDriver(const ScopedDriver&) = delete;
  ScopedDriver& operator=(const ScopedDriver&) = delete;

 private:
  CDrvBase* previous_;
};

}  // namespace zx::test
