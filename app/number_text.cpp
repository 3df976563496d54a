/*
 * Converts the text of numeric fields to integers and back, and builds the range messages.
 * Characters are classified by hand and fractions go through from_chars and to_chars, so the
 * locale has no say. Whole numbers are read digit by digit and saturate at 32 bits. Volts and
 * times share one path: the text is cut and its case folded, ParseDecimal splits off the number,
 * the unit left over must match exactly, and Scaled rounds the number to the stored integer.
 */
#include "app/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zx::app {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// 99 lies above every radix up to 36, so a test against the radix also ends the number at any
// other character.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first kFieldTextMax characters.
std::string Field(const std::string& text) {
  return text.substr(0, kFieldTextMax);
}

// Reads a decimal floating-point number at the front (after white space); the rest after it
// in *rest. False when there is no number or it is not finite.
bool ParseDecimal(const std::string& text, double* value, std::string* rest) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at]))
    ++at;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (first < last && *first == '+') ++first;
  double v = 0;
  // The fixed format reads no exponent: "1e3V" gives 1 and leaves the rest from the "e", which
  // then fails the unit comparison.
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
  // from_chars also accepts "inf" and "nan", hence the second test.
  if (ec != std::errc() || !std::isfinite(v)) return false;
  *value = v;
  rest->assign(end, last);
  return true;
}

// value x scale + 0.5 truncated, refused outside the 32-bit range.
bool Scaled(double number, double scale, int32_t* out) {
  // The half makes truncation round a positive number: 3.3 x 100 + 0.5 is about 330.5 and gives
  // 330, even if the product falls slightly short.
  const double v = std::trunc(number * scale + 0.5);
  // The range is checked while the value is still a double, because converting one that does not
  // fit is undefined.
  if (!std::isfinite(v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// At most 7 significant digits, trailing zeros removed, the decimal point kept.
std::string General7(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
  std::string s(buf, ec == std::errc() ? end : buf);
  // 5 is written as "5" and becomes "5.", while "3.3" and a number with an exponent stay as they
  // are.
  if (s.find_first_of(".e") == std::string::npos) s += '.';
  return s;
}

}  // namespace

bool ParseUnsignedField(const std::string& full, int radix, uint32_t* value) {
  const std::string text = Field(full);
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at]))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // The prefix counts only with a hex digit after it; a bare "0x" reads as 0 and stops at the "x",
  // so the call returns false.
  if (radix == 16 && at + 2 < text.size() && text[at] == '0' &&
      (text[at + 1] == 'x' || text[at + 1] == 'X') && DigitValue(text[at + 2]) < 16)
    at += 2;
  uint64_t v = 0;
  bool saturated = false;
  const size_t digits = at;
  while (at < text.size() && DigitValue(text[at]) < radix) {
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(DigitValue(text[at]));
    // v is at most 0xFFFFFFFF before each step, so the 64-bit product cannot overflow. Once
    // saturated it stays so, but the remaining digits are still consumed for the final test of the
    // text's end.
    if (v > 0xFFFFFFFFull) {
      saturated = true;
      v = 0xFFFFFFFFull;
    }
    ++at;
  }
  uint32_t result = static_cast<uint32_t>(v);
  // "-1" becomes 0xFFFFFFFF; a saturated value is not negated.
  if (negative && !saturated) result = static_cast<uint32_t>(0u - result);
  if (at == digits) {
    // No digits: nothing was converted (strtoul leaves the whole text unread).
    result = 0;
    // Going back to the start makes a lone sign or blanks fail, while an empty text passes.
    at = 0;
  }
  *value = result;
  return at == text.size();
}

std::string FormatRadix(uint32_t value, int radix, bool isSigned) {
  if (radix < 2 || radix > 36) radix = 10;
  const bool negative = isSigned && radix == 10 && static_cast<int32_t>(value) < 0;
  // Widening before the negation matters for -2147483648, whose magnitude does not fit in 32
  // signed bits.
  uint64_t v =
      negative ? static_cast<uint64_t>(-static_cast<int64_t>(static_cast<int32_t>(value))) : value;
  char buf[40];
  int n = 0;
  // The body runs at least once, so 0 gives "0". Digits come out lowest first and are reversed
  // below; radix 2 needs at most 32 of the 40 places.
  do {
    const int d = static_cast<int>(v % static_cast<uint64_t>(radix));
    buf[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    v /= static_cast<uint64_t>(radix);
  } while (v != 0);
  std::string out = negative ? "-" : "";
  while (n > 0)
    out += buf[--n];
  return out;
}

std::string FormatRadixPadded(uint32_t value, int radix, int width) {
  std::string s = FormatRadix(value, radix, false);
  if (width > 31) width = 31;
  // The width is a minimum: a longer number is not cut.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

std::string FormatVolts(int32_t hundredths) {
  return General7(hundredths / 100.0) + "V";
}

bool ParseVoltsField(const std::string& full, int32_t* hundredths) {
  std::string text = Field(full);
  for (char& c : text)
    c = Upper(c);
  double number;
  std::string rest;
  if (!ParseDecimal(text, &number, &rest)) return false;
  // The number takes a trailing point ("5.V" as shown), so the unit follows it directly.
  if (rest != "V") return false;
  return Scaled(number, 100.0, hundredths);
}

std::string FormatTime(int32_t value, int unit) {
  switch (unit) {
    case 0:
      return General7(value) + "us";
    case 1:
      return General7(value / 10.0) + "ms";
    case 2:
      return General7(value / 10.0) + "s";
    default:
      return General7(value / 10.0);
  }
}

bool ParseTimeField(const std::string& full, int unit, int32_t* value) {
  static const char* const kSuffix[] = {"us", "ms", "s"};
  // This check also guards the index into kSuffix.
  if (unit < 0 || unit > 2) return false;
  std::string text = Field(full);
  for (char& c : text)
    c = Lower(c);
  double number;
  std::string rest;
  if (!ParseDecimal(text, &number, &rest) || rest.size() > 3) return false;
  const std::string suffix = kSuffix[unit];
  if (rest != suffix) return false;
  // "20us" gives 20, and "1.5ms" gives 15 tenths.
  return Scaled(number, unit == 0 ? 1.0 : 10.0, value);
}

std::string HexRangeMessage(int32_t min, int32_t max) {
  char buf[100];
  // The hexadecimal values pass through uint32_t so that a negative limit shows eight digits even
  // where long has 64 bits: -1 appears as FFFFFFFFh(-1).
  std::snprintf(buf, sizeof buf, "Value must be in the range %lXh(%ld) to %lXh(%ld).",
                static_cast<unsigned long>(static_cast<uint32_t>(min)), static_cast<long>(min),
                static_cast<unsigned long>(static_cast<uint32_t>(max)), static_cast<long>(max));
  return buf;
}

std::string IntRangeMessage(int64_t min, int64_t max) {
  return "Value must be in the range " + std::to_string(min) + " to " + std::to_string(max) + ".";
}

std::string FormatFixed(double value, int fractionDigits, int width) {
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, fractionDigits);
  // If the number does not fit the array, the text is empty before padding.
  std::string s(buf, ec == std::errc() ? end : buf);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

std::string VoltsRangeMessage(int32_t maxHundredths) {
  return "Value must be in the range " + FormatFixed(0.0, 2, 2) + " to " +
         FormatFixed(maxHundredths / 100.0, 2, 2) + ".";
}

// For a unit other than 0, max = 1000 gives " 0.0 to 100.0"; the width of 4 pads the zero.
std::string TimeRangeMessage(int32_t max, int unit) {
  if (unit == 0) return IntRangeMessage(0, max);
  return "Value must be in the range " + FormatFixed(0.0, 1, 4) + " to " +
         FormatFixed(max / 10.0, 1, 4) + ".";
}

}  // namespace zx::app
