// The auto-increment serial field of the memory groups' program operation: up to 16 bytes of
// the main buffer holding a serial number in one of four notations.
#pragma once

#include <cstdint>
#include <string>

class TBuffer;

enum TAutoIncMode : int {
  kAutoIncBinary = 0,   // "1.Binary": bytes
  kAutoIncHex = 1,      // "2.ASCII Hex.": '0'..'9', 'A'..'F'
  kAutoIncDecimal = 2,  // "3.ASCII Decimal": '0'..'9'
  kAutoIncLetters = 3,  // "4.Modulo-26": 'A'..'Z'
};

class TAutoIncData {
 public:
  static constexpr int kMaxDigits = 16;

  // Reads the field between the two buffer addresses of gMainBuffer ("from" is the least
  // significant end; with more than 16 bytes between the ends the 16 at the "from" end form the
  // field), normalises the digits for the mode in a working copy and builds the display text.
  // The buffer is not changed: showing the current value leaves it as it is.
  TAutoIncData(int mode, uint32_t from, uint32_t to, int32_t step);

  // Writes the normalised digits into the buffer (sets its modified flag): the program
  // operation does this before it programs a device.
  void WriteBack();
  // Reads the field again, normalises it, adds the step with carry (a carry out of the last
  // digit is dropped; a negative step borrows) and writes the digits back. The text keeps the
  // value shown at construction.
  void Increment();

  // The display text: in binary mode two upper-case hex digits and a blank per byte, else the
  // characters, in rising buffer-address order.
  const char* Text() const { return text_.c_str(); }
  int Length() const { return n_; }
  int Mode() const { return mode_; }

 private:
  uint32_t AddressOf(int digit) const;
  void ReadDigits();

  int mode_;
  uint32_t from_;
  uint32_t to_;
  int32_t step_;
  TBuffer* buffer_;
  uint8_t digits_[kMaxDigits] = {};
  std::string text_;
  int n_;
};

// A value 0..15 as its upper-case hex character; a hex character as its value (anything that
// is not a hex digit gives 0).
char HexCharOf(int value);
int HexValueOf(char c);
