// The configuration block of the selected device and the layout the configuration sheet shows
// it with, both made from a built-in configuration set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devicedb/builtin_tables.h"

class ipstream;
class opstream;

// 456 bytes, little-endian, stored as it stands in project files:
//   0 u32 radioMask   4 u32 numberMask   8 32 x u32 valid   136 32 x u32 options
// 264 32 x s32 numbers   392 32 x s16 radios
struct TConfigMap {
  uint32_t radioMask = 0;               // bit r: radio group r exists
  uint32_t numberMask = 0;              // bit i: number i exists
  uint32_t valid[kConfigWords] = {};    // per configuration word, the bits shown
  uint32_t options[kConfigWords] = {};  // per configuration word, the bits checked
  int32_t numbers[kConfigWords] = {};
  int16_t radios[kConfigWords] = {};  // the 0-based choice of radio group r

  bool operator==(const TConfigMap&) const = default;
};
inline constexpr size_t kConfigMapBytes = 456;
static_assert(sizeof(TConfigMap) == kConfigMapBytes);

// Three pointers into the selected set; radioGroups and numbers are null for a list-A set.
struct TConfigLayout {
  const TOptionGroup* groups = nullptr;
  const TOptionGroup* radioGroups = nullptr;
  const TNumberSetting* numbers = nullptr;
};

namespace zx {

void DecodeConfigMap(const uint8_t* bytes, TConfigMap& map);
void EncodeConfigMap(const TConfigMap& map, uint8_t* bytes);
bool ReadConfigMap(ipstream& is, TConfigMap& map);
void WriteConfigMap(opstream& os, const TConfigMap& map);

// Clears the block and fills it and the layout from a set: a TConfigSet gives its valid
// words only; a TConfigSetEx its masks, valid words, default words (as option words),
// number defaults (one per set bit of the number mask, in order) and radio defaults. A null
// part or a count of 0 or less copies nothing. A list longer than the block's 32 entries is
// cut at 32 and the cut is reported on the log, naming the set. Answers 1, or 0 when
// something was cut.
int FillConfigMap(const TConfigSet& set, TConfigMap& map, TConfigLayout& layout);
int FillConfigMap(const TConfigSetEx& set, TConfigMap& map, TConfigLayout& layout);

}  // namespace zx
