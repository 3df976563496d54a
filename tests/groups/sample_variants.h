// Helpers of the EPROM, special-memory and microcontroller group tests: variants of the sample
// group sources (variant_fixture.h), test patterns, and a transport that records the streaming
// primitives it carries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/groups/test_pattern.h"
#include "tests/groups/variant_fixture.h"
#include "tests/support/drv_sim.h"

namespace zx::test {

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// CDrvSim that records the primitives of the streaming loops while `recording` is set and a
// routine runs in the box (from its call packet, 3B, to the packet that ends it, 50 or 49):
// "Txx" WriteDataTestBit, "Sa>b" WriteStreamEcho of a elements leaving b (with "!" when the
// programmer stopped it), "Z" CommandZeroRead, "An" ReadBlockAck, "Bn" ReadBlock, "R"
// ReadThenAck, "D" DataZeroRead, "Wn" WriteBlock of n bytes.
class TracingSim : public CDrvSim {
 public:
  using CDrvSim::CDrvSim;

  bool recording = false;
  std::vector<std::string> trace;

  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    if (n > 0 && bytes[0] == 0x3B) inRoutine_ = true;
    if (n > 0 && (bytes[0] == 0x50 || bytes[0] == 0x49)) inRoutine_ = false;
    return CDrvSim::SendPacket(bytes, n);
  }

  int WriteDataTestBit(int* bit, uint8_t b) override {
    Note("T%02X", b);
    return CDrvSim::WriteDataTestBit(bit, b);
  }
  int WriteStreamEcho(const uint8_t* data, uint16_t size, int16_t* count, int* stopped) override {
    const int16_t before = *count;
    const int r = CDrvSim::WriteStreamEcho(data, size, count, stopped);
    Note("S%d>%d%s", before, *count, *stopped ? "!" : "");
    return r;
  }
  int CommandZeroRead(uint8_t* out) override {
    Note("%s", "Z");
    return CDrvSim::CommandZeroRead(out);
  }
  int ReadBlockAck(uint8_t* buf, uint16_t n) override {
    Note("A%d", n);
    return CDrvSim::ReadBlockAck(buf, n);
  }
  int ReadBlock(uint8_t* buf, uint16_t n) override {
    Note("B%d", n);
    return CDrvSim::ReadBlock(buf, n);
  }
  int ReadThenAck(uint8_t* out) override {
    Note("%s", "R");
    return CDrvSim::ReadThenAck(out);
  }
  int DataZeroRead(uint8_t* out) override {
    Note("%s", "D");
    return CDrvSim::DataZeroRead(out);
  }
  int WriteBlock(const uint8_t* data, uint16_t n) override {
    Note("W%d", n);
    return CDrvSim::WriteBlock(data, n);
  }

 private:
  template <class... Args>
  void Note(const char* format, Args... args) {
    if (!recording || !inRoutine_) return;
    char text[32];
    std::snprintf(text, sizeof text, format, args...);
    trace.emplace_back(text);
  }

  bool inRoutine_ = false;
};

// Installs a TracingSim on a box as gDriver for its lifetime.
class ScopedTracing {
 public:
  explicit ScopedTracing(SimBox& box) : driver(box), previous_(gDriver) { gDriver = &driver; }
  ~ScopedTracing() { gDriver = previous_; }
  ScopedTracing(const ScopedTracing&) = delete;
  ScopedTracing& operator=(const ScopedTracing&) = delete;
  TracingSim driver;

 private:
  CDrvBase* previous_;
};

// "T", "S1>0" ... joined by blanks.
inline std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items)
    out += (out.empty() ? "" : " ") + item;
  return out;
}

// n copies of an item.
inline std::vector<std::string> Times(int n, const std::string& item) {
  return std::vector<std::string>(static_cast<size_t>(n), item);
}

}  // namespace zx::test
