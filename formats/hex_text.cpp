/*
 * Converts text digit pairs to bytes, moving the caller's cursor past each pair.
 */
#include "formats/hex_text.h"

int HexDigitValue(char c) {
  const int v = c - '0';
  return v < 10 ? v : v - 7;
}

uint8_t HexPairToByte(const char** cursor) {
  const char* p = *cursor;
  *cursor += 2;
  return static_cast<uint8_t>(16 * HexDigitValue(p[0]) + HexDigitValue(p[1]));
}
