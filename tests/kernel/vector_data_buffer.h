// A device-data buffer over a byte vector for the kernel's tests and fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/kernel/kernel_state.h"

namespace zx::test {

class VectorDataBuffer : public zx::KernelDataBuffer {
 public:
  // Resizes beyond maxSize stop at it.
  explicit VectorDataBuffer(uint32_t size, uint32_t maxSize = 1u << 20)
      : bytes(size, 0xFF), maxSize_(maxSize) {}

  std::vector<uint8_t> bytes;

  uint32_t Size() const override { return static_cast<uint32_t>(bytes.size()); }
  void Resize(uint32_t size) override { bytes.resize(std::min(size, maxSize_), 0xFF); }
  uint32_t Read(uint8_t* dest, uint32_t address, uint32_t length) override {
    const uint32_t n = Clamp(address, length);
    std::copy_n(bytes.begin() + address, n, dest);
    return n;
  }
  uint32_t Write(const uint8_t* src, uint32_t address, uint32_t length) override {
    const uint32_t n = Clamp(address, length);
    std::copy_n(src, n, bytes.begin() + address);
    return n;
  }

 private:
  uint32_t Clamp(uint32_t address, uint32_t length) const {
    return address >= Size() ? 0 : std::min(length, Size() - address);
  }
  uint32_t maxSize_;
};

}  // namespace zx::test
