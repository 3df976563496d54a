// Hexadecimal digits of the text record formats.
#pragma once

#include <cstdint>

#include "streams/hex_digits.h"

// c - '0' when that is below 10, else c - '0' - 7: upper-case digits only, no validation.
int HexDigitValue(char c);
// 16 x value(first) + value(second) modulo 256; the cursor advances by two characters.
uint8_t HexPairToByte(const char** cursor);
