// A simulated port that records every register access and answers from a script, for tests of
// the driver kit and the plug-ins at register level. Header-only; link zx_kit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/port_backend.h"

namespace zx::test {

class RecordingPort : public PortDevice {
 public:
  struct Access {
    char kind;  // 'R' read, 'W' write
    uint32_t offset;
    uint32_t value;
    bool operator==(const Access&) const = default;
  };

  explicit RecordingPort(uint32_t base = 0x378) : base_(base) {}

  // ---- script ----
  // The status register; by default ready (bits 7 and 5) with the error line high (bit 3).
  std::function<uint8_t()> status = [] { return uint8_t{0xA8}; };
  // Reads of the data and EPP data registers; when empty, `dataDefault`.
  std::deque<uint8_t> data;
  uint8_t dataDefault = 0x00;

  // ---- record ----
  std::vector<Access> accesses;
  // Bytes sent on the programmer's data channel: EPP data cycles, byte-mode data strobes.
  std::vector<uint8_t> sent;
  // Bytes on the command channel: EPP address cycles, byte-mode address strobes.
  std::vector<uint8_t> commands;
  uint32_t statusReads = 0;

  uint32_t Base() const override { return base_; }
  uint8_t ReadRegister(uint32_t offset) override {
    uint8_t value = 0xFF;
    if (offset == 1) {
      ++statusReads;
      value = status();
    } else if (offset == 0 || offset == 4) {
      value = dataDefault;
      if (!data.empty()) {
        value = data.front();
        data.pop_front();
      }
    } else if (offset == 2) {
      value = control_;
    }
    accesses.push_back({'R', offset, value});
    return value;
  }
  void WriteRegister(uint32_t offset, uint8_t value) override {
    accesses.push_back({'W', offset, value});
    if (offset == 0) latch_ = value;
    if (offset == 4) sent.push_back(value);
    if (offset == 3) commands.push_back(value);
    if (offset == 2) {
      if (value == 0xC7) sent.push_back(latch_);
      if (value == 0xCD) commands.push_back(latch_);
      control_ = value;
    }
  }

  // The accesses as text ("R1=a8 W2=c4 W3=51"), for readable comparisons.
  std::string Trace() const {
    std::string out;
    char item[16];
    for (const Access& a : accesses) {
      std::snprintf(item, sizeof item, "%s%c%x=%02x", out.empty() ? "" : " ", a.kind, a.offset,
                    a.value);
      out += item;
    }
    return out;
  }

 private:
  uint32_t base_;
  uint8_t latch_ = 0;
  uint8_t control_ = 0;
};

}  // namespace zx::test
