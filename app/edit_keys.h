// The keys the editors' character grids handle, independent of the window system: the windows
// translate their key events into these and hand them to the editor models.
#pragma once

#include <cstdint>
#include <string>

namespace zx::app {

enum class EditKey {
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kBackspace,
  kDelete
};

// "0".."9", "A".."F", "a".."f" as 0..15; -1 for anything else.
int HexDigitValue(char32_t ch);

// The number shown in a grid's number column with one digit replaced: `shown` (the column's
// text) with `typed` at `caret`, read in the radix as a signed 32-bit number (a value past the
// 32-bit range saturates). False when `typed` is not a digit of the radix, or is a letter in
// radix 10 (the caller then changes nothing).
bool TypeIntoNumber(const std::string& shown, int caret, char32_t typed, int radix, int32_t* value);

}  // namespace zx::app
