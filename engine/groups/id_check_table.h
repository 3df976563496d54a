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

struct TKernelBuf;
struct TSelectedDevice;

// The identification check of the flash groups, through the script's _FUN_GETID (which must be
// defined). With an identification table entry for the device: for each of its codes, the
// read address into `address` and the expected code into `devCode`, then _FUN_GETID; the code
// read back in `devCode` must be the expected one ("%s unmatched ! (%04Xh)" with the entry's
// label otherwise). Without one: the maker and device codes of the record into `manCode` and
// `devCode`, _FUN_GETID, and both read back must match ("Manufacturer's Code unmatched !
// (%04Xh)", "Device Code unmatched ! (%04Xh)"); with both expected codes 0 the low bytes read
// must be equal and 00 or FF. 1 when the device passes.
int CheckIdentification(const TSelectedDevice& device, TKernelBuf* address, TKernelBuf* manCode,
                        TKernelBuf* devCode);
