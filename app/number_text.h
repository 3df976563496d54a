// The numeric edit fields of the dialogs: hexadecimal and decimal numbers, voltages and
// times, shown and read in the C locale whatever the user's locale, with the range checks and
// their messages. Plain functions; the dialogs show the messages.
#pragma once

#include <cstdint>
#include <string>

namespace zx::app {

// The message of a text that does not convert completely.
inline constexpr char kInvalidCharacters[] = "Invalid characters found: ";
// At most this many characters of a field are read.
inline constexpr size_t kFieldTextMax = 31;

// Reads an unsigned number in the radix (2..36) as the C library's unsigned conversion does:
// leading white space, an optional sign ('-' negates, modulo 2^32), for radix 16 an optional
// 0x, and the digits; a value above 32 bits saturates at 0xFFFFFFFF. An empty text is 0.
// False when anything but white space follows the number (the value is stored all the same).
bool ParseUnsignedField(const std::string& text, int radix, uint32_t* value);

// The value in the radix, upper case, signed only for radix 10 when `isSigned`.
std::string FormatRadix(uint32_t value, int radix, bool isSigned);
// Unsigned in the radix, upper case, left-padded with '0' to the width (at most 31).
std::string FormatRadixPadded(uint32_t value, int radix, int width);

// Volts in hundredths of a volt: shown with at most 7 significant digits, the decimal point
// kept ("5.V", "3.3V"); read as a decimal number followed by exactly "V" or ".V" (case does
// not matter). Infinities, NaN and values outside the 32-bit range are refused.
std::string FormatVolts(int32_t hundredths);
bool ParseVoltsField(const std::string& text, int32_t* hundredths);

// Times: unit 0 microseconds ("us", value in us), 1 milliseconds ("ms", tenths of a ms),
// 2 seconds ("s", tenths of a second).
std::string FormatTime(int32_t value, int unit);
bool ParseTimeField(const std::string& text, int unit, int32_t* value);

// The range-check messages.
// "Value must be in the range %lXh(%ld) to %lXh(%ld)."
std::string HexRangeMessage(int32_t min, int32_t max);
// "Value must be in the range %d to %d."
std::string IntRangeMessage(int64_t min, int64_t max);
// "Value must be in the range %2.2f to %2.2f." with 0.0 and max / 100.
std::string VoltsRangeMessage(int32_t maxHundredths);
// Unit 0: IntRangeMessage(0, max); other units "Value must be in the range %4.1f to %4.1f."
// with 0.0 and max / 10.
std::string TimeRangeMessage(int32_t max, int unit);

// A decimal number with a fixed count of fraction digits, in the C locale.
std::string FormatFixed(double value, int fractionDigits, int width = 0);

}  // namespace zx::app
