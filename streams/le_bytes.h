// Little-endian field access on byte arrays, and records of a fixed byte size moved through
// an object stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/object_stream.h"

namespace zx::le {

inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads N bytes and decodes them; short reads give zeros and fail the stream.
template <size_t N, class T>
bool ReadEncoded(ipstream& is, T& out, void (*decode)(const uint8_t*, T&)) {
  uint8_t bytes[N];
  is.ReadBytes(bytes, N);
  decode(bytes, out);
  return !is.Fail();
}

template <size_t N, class T>
void WriteEncoded(opstream& os, const T& in, void (*encode)(const T&, uint8_t*)) {
  uint8_t bytes[N];
  encode(in, bytes);
  os.WriteBytes(bytes, N);
}

}  // namespace zx::le
