// The device option record and the option area of a family code and of the kernel header.
//
// Both are stored byte for byte (little-endian, no padding) in family codes, in the kernel
// header, in the configuration option pages and in project files; the Encode/Decode and
// Read/Write helpers below are the only way they reach bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class ipstream;
class opstream;

inline constexpr int kOptionNumbers = 32;
inline constexpr int kOptionRadios = 32;
// Configuration option pages of a family code and of the kernel.
inline constexpr int kMaxOptionPages = 20;

// 208 bytes:
//   0  u32 checkMask     check-box items in use
//   4  u32 radioMask     radio groups in use
//   8  u32 numberMask    number fields in use
//  12  u32 optionFlags   one bit per check box
//  16  32 x s32 numbers
// 144  32 x u16 radioValues (the chosen item of each radio group)
struct TOptionBlock {
  uint32_t checkMask = 0;
  uint32_t radioMask = 0;
  uint32_t numberMask = 0;
  uint32_t optionFlags = 0;
  int32_t numbers[kOptionNumbers] = {};
  uint16_t radioValues[kOptionRadios] = {};

  bool operator==(const TOptionBlock&) const = default;
};
inline constexpr size_t kOptionBlockBytes = 208;
static_assert(sizeof(TOptionBlock) == kOptionBlockBytes);

// 212 bytes: the device's capability word (DEVCAP), then its operation-option record.
struct TOptionArea {
  uint32_t devcap = 0;
  TOptionBlock block;

  bool operator==(const TOptionArea&) const = default;
};
inline constexpr size_t kOptionAreaBytes = 212;
static_assert(sizeof(TOptionArea) == kOptionAreaBytes);

namespace zx {

// From and to exactly kOptionBlockBytes / kOptionAreaBytes bytes.
void DecodeOptionBlock(const uint8_t* bytes, TOptionBlock& block);
void EncodeOptionBlock(const TOptionBlock& block, uint8_t* bytes);
void DecodeOptionArea(const uint8_t* bytes, TOptionArea& area);
void EncodeOptionArea(const TOptionArea& area, uint8_t* bytes);

// Stream forms (the same bytes). A read that falls short fails the stream, leaves the record
// zeroed and answers false.
bool ReadOptionBlock(ipstream& is, TOptionBlock& block);
void WriteOptionBlock(opstream& os, const TOptionBlock& block);
bool ReadOptionArea(ipstream& is, TOptionArea& area);
void WriteOptionArea(opstream& os, const TOptionArea& area);

}  // namespace zx
