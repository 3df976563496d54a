/*
 * Keeps a serial number as digits in a working copy, adds a step to it with carry and stores it in
 * the main buffer. Digit 0 is the least significant and sits at the from address; the others run
 * towards to, up or down. ReadDigits refills the copy and only WriteBack changes the buffer. The
 * pointer is taken from gMainBuffer at construction, so an object must not be used after that
 * buffer is deleted.
 */
#include "buffers/auto_inc_data.h"

#include <algorithm>

#include "buffers/buffer.h"
#include "streams/hex_digits.h"

char HexCharOf(int value) {
  return zx::kHexDigitsUpper[value & 15];
}

int HexValueOf(char c) {
  const int value = zx::kHexNibble[static_cast<uint8_t>(c)];
  return value < 0 ? 0 : value;
}

namespace {

// Foreign characters become the notation's zero digit, which keeps the subtractions in Increment
// within range. Lower-case hex is raised, but a lower-case letter in letters mode becomes 'A'.
uint8_t Normalise(int mode, uint8_t c) {
  switch (mode) {
    case kAutoIncHex:
      if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 'A');
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ? c : '0';
    case kAutoIncDecimal:
      return c >= '0' && c <= '9' ? c : '0';
    case kAutoIncLetters:
      return c >= 'A' && c <= 'Z' ? c : 'A';
    default:
      return c;
  }
}

// Floor division and the matching non-negative remainder.
void DivMod(int64_t v, int64_t base, int64_t* quotient, int64_t* remainder) {
  int64_t q = v / base;
  int64_t r = v % base;
  // C++ division truncates towards zero, so a negative remainder is moved up. Decimal digit 3 with
  // step -5 gives -2: digit 8, carry -1.
  if (r < 0) {
    r += base;
    --q;
  }
  *quotient = q;
  *remainder = r;
}

}  // namespace

TAutoIncData::TAutoIncData(int mode, uint32_t from, uint32_t to, int32_t step)
    : mode_(mode >= 0 && mode <= 3 ? mode : kAutoIncBinary),
      from_(from),
      to_(to),
      step_(step),
      buffer_(gMainBuffer) {
  const uint32_t span = std::max(from, to) - std::min(from, to);
  // Comparing before adding 1 keeps the largest span from overflowing.
  n_ = span >= kMaxDigits ? kMaxDigits : static_cast<int>(span) + 1;
  ReadDigits();
  // Rising buffer-address order: digit 0 first when from < to.
  for (int k = 0; k < n_; ++k) {
    const uint8_t d = digits_[from_ < to_ ? k : n_ - 1 - k];
    if (mode_ == kAutoIncBinary) {
      text_ += HexCharOf(d >> 4);
      text_ += HexCharOf(d);
      text_ += ' ';
    } else {
      text_ += static_cast<char>(d);
    }
  }
}

uint32_t TAutoIncData::AddressOf(int digit) const {
  return from_ < to_ ? from_ + static_cast<uint32_t>(digit) : from_ - static_cast<uint32_t>(digit);
}

void TAutoIncData::ReadDigits() {
  for (int i = 0; i < n_; ++i) {
    const uint32_t a = AddressOf(i);
    const uint8_t raw = buffer_ && a <= 0x7FFFFFFFu ? buffer_->GetByte(static_cast<int>(a)) : 0xFF;
    digits_[i] = Normalise(mode_, raw);
  }
}

void TAutoIncData::WriteBack() {
  if (!buffer_) return;
  for (int i = 0; i < n_; ++i) {
    const uint32_t a = AddressOf(i);
    if (a <= 0x7FFFFFFFu) buffer_->SetByte(static_cast<int>(a), digits_[i]);
  }
}

void TAutoIncData::Increment() {
  ReadDigits();
  int64_t carry = step_;
  // The step enters whole at digit 0: 7 plus 25 in decimal leaves 2 and carries 3.
  for (int i = 0; i < n_ && carry != 0; ++i) {
    const uint8_t c = digits_[i];
    int64_t q = 0;
    int64_t r = 0;
    switch (mode_) {
      case kAutoIncBinary:
        DivMod(carry + c, 256, &q, &r);
        digits_[i] = static_cast<uint8_t>(r);
        break;
      case kAutoIncHex:
        DivMod(carry + HexValueOf(static_cast<char>(c)), 16, &q, &r);
        digits_[i] = static_cast<uint8_t>(HexCharOf(static_cast<int>(r)));
        break;
      case kAutoIncDecimal:
        DivMod(carry + (c - '0'), 10, &q, &r);
        digits_[i] = static_cast<uint8_t>('0' + r);
        break;
      default:
        DivMod(carry + (c - 'A'), 26, &q, &r);
        digits_[i] = static_cast<uint8_t>('A' + r);
        break;
    }
    carry = q;
  }
  WriteBack();
}
