// Appending little-endian numbers to a byte vector.
#pragma once

#include <cstdint>
#include <vector>

namespace zx::tools {

inline void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
  Append16(out, v);
  Append16(out, v >> 16);
}

}  // namespace zx::tools
