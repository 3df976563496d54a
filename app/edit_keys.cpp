/*
 * Turns typed characters into digit values and changes one digit of a number shown in an editor's
 * column. TypeIntoNumber uses HexDigitValue both to check the key and to read the text back.
 */
#include "app/edit_keys.h"

#include <limits>

namespace zx::app {

int HexDigitValue(char32_t ch) {
  if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
  if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
  if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
  return -1;
}

bool TypeIntoNumber(const std::string& shown, int caret, char32_t typed, int radix,
                    int32_t* value) {
  const int digit = HexDigitValue(typed);
  if (digit < 0 || digit >= radix) return false;
  std::string text = shown;
  if (caret < 0 || static_cast<size_t>(caret) >= text.size()) return false;
  text[static_cast<size_t>(caret)] = "0123456789ABCDEF"[digit];
  int64_t v = 0;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  for (char c : text) {
    const int d = HexDigitValue(static_cast<unsigned char>(c));
    // Characters that are not digits of the radix are skipped: "00000120" with '4' at caret 5
    // gives 420.
    if (d < 0 || d >= radix) continue;
    v = v * radix + d;
    if (v > kMax) v = kMax;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace zx::app
