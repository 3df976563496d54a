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

// How the identification check hands the codes to the script and judges a device whose record
// expects no codes.
enum class TIdCheckForm {
  // The flash groups: the expected codes go into the code variables before _FUN_GETID; with no
  // expected codes the low bytes read must be equal and 00 or FF.
  kExpectedPreloaded,
  // The memory and EPROM groups: the code variables start at 0 for every _FUN_GETID, so only
  // what the script reads counts; with no expected codes both codes read must be 0000 or both
  // 00FF.
  kReadOnly,
};

// The identification check through the script's _FUN_GETID (which must be defined). With an
// identification table entry for the device: for each of its codes, the read address into
// `address`, then _FUN_GETID; the code read back in `devCode` must be the expected one ("%s
// unmatched ! (%04Xh)" with the entry's label otherwise); `address` then holds again what the
// step had put there. Without one: _FUN_GETID, and the
// maker and device codes read back in `manCode` and `devCode` must be those of the record
// ("Manufacturer's Code unmatched ! (%04Xh)", "Device Code unmatched ! (%04Xh)"); a record
// without codes takes the answer of an unprogrammed part (see TIdCheckForm). 1 when the device
// passes.
int CheckIdentification(const TSelectedDevice& device, TKernelBuf* address, TKernelBuf* manCode,
                        TKernelBuf* devCode, TIdCheckForm form);
