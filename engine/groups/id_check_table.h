// The built-in identification tables: for an identification-table index (1..158) of the
// selected device, the cells to read with the identification function and the codes they must
// hold. The status pane, device selection and the flash groups read the same tables.
#pragma once

#include <cstdint>

struct TIdCheckEntry {
  int count = 0;  // checks, 0 to 8; an entry without checks passes
  uint32_t addresses[8] = {};
  uint16_t codes[8] = {};
  const char* const* labels = nullptr;  // count labels
};

inline constexpr int kIdCheckEntries = 158;

// Entry k (1..158); null for an index outside the table.
const TIdCheckEntry* FindIdCheckEntry(int k);
