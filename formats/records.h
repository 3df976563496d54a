// The record objects of the text formats: each parses one record's text and builds one.
//
// Parse takes the text as it comes from the file (it is changed in place: characters below
// 0x21 and from 0x80 up are removed and, except for Tektronix, letters are upper-cased);
// ParseStripped takes text that already holds no such characters. A digit that is not a
// hexadecimal digit makes the record invalid (as a checksum error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What every text record offers: its flags, data length, data and built text.
class TextRecord {
 public:
  bool Valid() const { return valid_; }
  bool LengthError() const { return lengthError_; }
  bool ChecksumError() const { return checksumError_; }
  uint8_t Length() const { return length_; }
  const uint8_t* Data() const { return data_; }
  const std::string& Text() const { return text_; }

 protected:
  void ClearFlags() {
    valid_ = lengthError_ = checksumError_ = false;
    length_ = 0;
  }
  bool valid_ = false, lengthError_ = false, checksumError_ = false;
  uint8_t length_ = 0;
  uint8_t data_[256] = {};
  std::string text_;
};

// ":" LL AAAA TT DD... CC
class IntelHexRecord : public TextRecord {
 public:
  // The type of a line that is not a record.
  static constexpr uint8_t kNotRecord = ';';

  void Parse(char* line);
  void ParseStripped(const char* text, size_t n);
  // Fills the record and builds its text without the leading colon.
  void Format(uint8_t length, uint16_t address, uint8_t type, const uint8_t* data);
  // The checksum of the record's fields.
  uint8_t Checksum() const;
  // Writes ':' and the record with CR LF at out; returns the end.
  static char* Build(char* out, uint8_t length, uint16_t address, uint8_t type,
                     const uint8_t* data);

  uint8_t Type() const { return type_; }
  uint8_t StoredChecksum() const { return checksum_; }
  uint16_t Address() const { return address_; }

 private:
  uint8_t type_ = 0, checksum_ = 0;
  uint16_t address_ = 0;
};

// "S" T CC AA.. DD... KK
class SRecord : public TextRecord {
 public:
  // The text after the "S".
  void Parse(char* text);
  void ParseStripped(const char* text, size_t n);
  // Builds the text without the leading "S"; the type is the digit character.
  void Format(uint8_t length, uint32_t address, char type, const uint8_t* data);
  // Address bytes of a type: 2 for '1', 3 for '2', 4 for '3', else 0.
  static int AddressBytes(char type);
  // Writes 'S' and the record with CR LF at out; returns the end.
  static char* Build(char* out, uint8_t length, uint32_t address, char type, const uint8_t* data);

  char Type() const { return type_; }
  uint8_t StoredChecksum() const { return checksum_; }
  uint32_t Address() const { return address_; }

 private:
  uint8_t checksum_ = 0;
  char type_ = 0;
  uint32_t address_ = 0;
};

// ";" LL AAAA DD... CCCC; LL = 00 is the end record.
class MosRecord : public TextRecord {
 public:
  void Parse(char* text);
  void ParseStripped(const char* text, size_t n);
  void Format(uint8_t length, uint16_t address, const uint8_t* data);
  uint16_t Checksum() const;
  static char* Build(char* out, uint8_t length, uint16_t address, const uint8_t* data);

  uint16_t Address() const { return address_; }
  uint16_t StoredChecksum() const { return checksum_; }

 private:
  uint16_t address_ = 0, checksum_ = 0;
};

// "/" AAAA LL HH DD... SS; LL = 00 is the end record (only HH checked).
class TekRecord : public TextRecord {
 public:
  void Parse(char* text);
  void ParseStripped(const char* text, size_t n);
  void Format(uint8_t length, uint16_t address, const uint8_t* data);
  static char* Build(char* out, uint8_t length, uint16_t address, const uint8_t* data);

  uint16_t Address() const { return address_; }

 private:
  uint16_t address_ = 0;
};

// One HP 64000 absolute data record: length word (count + 5), count, address low and high
// 16 bits, data; every number big-endian.
class HpRecord {
 public:
  static constexpr int kMaxData = 250;
  void Format(uint16_t count, uint32_t address, const uint8_t* data);
  const uint8_t* Bytes() const { return bytes_; }
  int Size() const { return count_ + 8; }
  uint16_t Count() const { return count_; }
  uint32_t Address() const { return address_; }

 private:
  uint16_t count_ = 0;
  uint32_t address_ = 0;
  uint8_t bytes_[kMaxData + 8] = {};
};
