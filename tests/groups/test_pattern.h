// The bytes the group tests fill buffers and chips with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zx::test {

// Bytes of a test pattern: a byte differs from its neighbours, and a piece of 512 bytes from
// the next; `seed` gives another pattern.
inline std::vector<uint8_t> Pattern(size_t bytes, int seed = 3) {
  std::vector<uint8_t> p(bytes);
  for (size_t i = 0; i < bytes; ++i)
    p[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + static_cast<size_t>(seed));
  return p;
}

}  // namespace zx::test
