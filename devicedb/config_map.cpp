/*
 * Converts the configuration block to and from a fixed little-endian layout and fills it from a
 * built-in configuration set. The stream functions pass the decoder and encoder to shared helpers,
 * so the layout is defined only by that pair. Both FillConfigMap forms clear the map and then copy
 * the set's lists; an overlong list makes them answer 0, yet the entries that fit are still
 * stored.
 */
#include "devicedb/config_map.h"

#include "services/shell.h"
#include "streams/le_bytes.h"
#include "streams/object_stream.h"

namespace zx {

// Two masks come first, then three arrays of 32 four-byte words from 8, 136 and 264, and 32
// two-byte values from 392, ending at byte 456.
void DecodeConfigMap(const uint8_t* bytes, TConfigMap& map) {
  map.radioMask = le::Get32(bytes + 0);
  map.numberMask = le::Get32(bytes + 4);
  for (int i = 0; i < kConfigWords; ++i) {
    map.valid[i] = le::Get32(bytes + 8 + 4 * i);
    map.options[i] = le::Get32(bytes + 136 + 4 * i);
    map.numbers[i] = static_cast<int32_t>(le::Get32(bytes + 264 + 4 * i));
    map.radios[i] = static_cast<int16_t>(le::Get16(bytes + 392 + 2 * i));
  }
}

// Offsets must match DecodeConfigMap exactly; the unsigned casts keep the bits of negative values,
// so a radio value of -1 is stored as 0xFFFF and decodes to -1.
void EncodeConfigMap(const TConfigMap& map, uint8_t* bytes) {
  le::Put32(bytes + 0, map.radioMask);
  le::Put32(bytes + 4, map.numberMask);
  for (int i = 0; i < kConfigWords; ++i) {
    le::Put32(bytes + 8 + 4 * i, map.valid[i]);
    le::Put32(bytes + 136 + 4 * i, map.options[i]);
    le::Put32(bytes + 264 + 4 * i, static_cast<uint32_t>(map.numbers[i]));
    le::Put16(bytes + 392 + 2 * i, static_cast<uint16_t>(map.radios[i]));
  }
}

bool ReadConfigMap(ipstream& is, TConfigMap& map) {
  return le::ReadEncoded<kConfigMapBytes>(is, map, &DecodeConfigMap);
}

void WriteConfigMap(opstream& os, const TConfigMap& map) {
  le::WriteEncoded<kConfigMapBytes>(os, map, &EncodeConfigMap);
}

namespace {

// The entries of a counted list that the block takes: at most kConfigWords; a longer list is
// reported and cut.
int Taken(uint32_t setId, const char* what, int count, bool& cut) {
  if (count <= 0) return 0;
  if (count <= kConfigWords) return count;
  PrintMsg(kMsgError, "Configuration set %u: %d %s, the configuration block holds %d !", setId,
           count, what, kConfigWords);
  // The flag is set but never cleared here, so one variable can collect the outcome of several
  // lists.
  cut = true;
  return kConfigWords;
}

void CopyWords(uint32_t setId, const char* what, const TWordList* list, uint32_t* out, bool& cut) {
  // An absent list leaves the zeros the caller has just put there.
  if (!list || !list->words) return;
  const int n = Taken(setId, what, list->count, cut);
  for (int i = 0; i < n; ++i)
    out[i] = list->words[i];
}

int BitCount(uint32_t mask) {
  return __builtin_popcount(mask);
}

}  // namespace

int FillConfigMap(const TConfigSet& set, TConfigMap& map, TConfigLayout& layout) {
  map = TConfigMap{};
  layout = TConfigLayout{set.groups, nullptr, nullptr};
  bool cut = false;
  CopyWords(set.id, "valid words", set.valid, map.valid, cut);
  return cut ? 0 : 1;
}

int FillConfigMap(const TConfigSetEx& set, TConfigMap& map, TConfigLayout& layout) {
  map = TConfigMap{};
  layout = TConfigLayout{set.groups, set.radioGroups, set.numbers};
  bool cut = false;
  CopyWords(set.id, "valid words", set.valid, map.valid, cut);
  CopyWords(set.id, "default words", set.defaults, map.options, cut);
  map.radioMask = set.radioMask;
  if (set.radioDefaults && set.radioDefaults->values) {
    const int n = Taken(set.id, "radio defaults", set.radioDefaults->count, cut);
    for (int i = 0; i < n; ++i)
      map.radios[i] = set.radioDefaults->values[i];
  }
  map.numberMask = set.numberMask;
  if (set.numberDefaults) {
    // The defaults carry no count of their own, so the set bits of the mask tell how many to read:
    // a mask of 0x7 reads three.
    const int n = BitCount(set.numberMask);  // at most 32
    for (int i = 0; i < n; ++i)
      map.numbers[i] = set.numberDefaults[i];
  }
  return cut ? 0 : 1;
}

}  // namespace zx
