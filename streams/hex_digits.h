// Hexadecimal digits as text: the tables behind the record formats' readers and writers and
// the serial-number field.
#pragma once

#include <array>
#include <cstdint>

namespace zx {

inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
inline constexpr char kHexDigitsLower[] = "0123456789abcdef";

namespace hex_tables {

constexpr std::array<int8_t, 256> MakeNibbles() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = -1;
  for (int i = 0; i < 10; ++i)
    t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<int8_t>(10 + i);
    t['a' + i] = static_cast<int8_t>(10 + i);
  }
  return t;
}

constexpr std::array<char, 512> MakePairs(const char* digits) {
  std::array<char, 512> t{};
  for (int i = 0; i < 256; ++i) {
    t[2 * i] = digits[i >> 4];
    t[2 * i + 1] = digits[i & 15];
  }
  return t;
}

}  // namespace hex_tables

// The value of a hexadecimal digit of either case, or -1.
inline constexpr std::array<int8_t, 256> kHexNibble = hex_tables::MakeNibbles();
// Two hexadecimal digits of each byte value: upper case, and lower case.
inline constexpr std::array<char, 512> kHexPairsUpper = hex_tables::MakePairs(kHexDigitsUpper);
inline constexpr std::array<char, 512> kHexPairsLower = hex_tables::MakePairs(kHexDigitsLower);

// Writes the byte as two upper-case digits at out; returns out + 2.
inline char* PutHexUpper(char* out, uint8_t b) {
  out[0] = kHexPairsUpper[2 * b];
  out[1] = kHexPairsUpper[2 * b + 1];
  return out + 2;
}

// The byte of two hexadecimal digits of either case; -1 when either is not a digit.
inline int HexPair(const char* p) {
  const int hi = kHexNibble[static_cast<uint8_t>(p[0])];
  const int lo = kHexNibble[static_cast<uint8_t>(p[1])];
  return (hi | lo) < 0 ? -1 : (hi << 4) | lo;
}

}  // namespace zx
