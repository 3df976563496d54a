/*
 * Checks that the part in the socket identifies itself as the selected device, by running the
 * script's identification function and comparing what it leaves in the code variables. A device
 * with a nonzero idTableIndex is judged against a built-in table entry, one script call per code;
 * otherwise a single call yields maker and device code together. The caller's address variable is
 * borrowed during the table checks and put back afterwards, whether they passed or not.
 */
#include "engine/groups/id_check_table.h"

#include <array>
#include <cstddef>

#include "devicedb/selected_device.h"
#include "engine/groups/dev_group.h"
#include "services/shell.h"

namespace {

const char* const kLabelsOneDie3[] = {"Man. ID", "Dev ID1", "Dev ID2", "Dev ID3"};
const char* const kLabelsOneDie2[] = {"Man. ID", "Dev ID1", "Dev ID2"};
const char* const kLabelsTwoDies[] = {"Man. ID1", "Dev1 ID", "Man. ID2", "Dev2 ID"};
const char* const kLabelsTwoDies3[] = {"Man. ID1", "Dev1 ID1", "Dev1 ID2", "Dev1 ID3",
                                       "Man. ID2", "Dev2 ID1", "Dev2 ID2", "Dev2 ID3"};

// The entries whose contents are known; every other entry has no checks and passes.
std::array<TIdCheckEntry, kIdCheckEntries + 1> MakeTable() {
  // Value-initialization leaves count at 0, so for an entry not filled below the check loop runs
  // zero times and the device passes. Slot 0 exists so that an index can be used directly.
  std::array<TIdCheckEntry, kIdCheckEntries + 1> t{};
  t[1] = {4, {0x0, 0x1, 0xE, 0xF}, {0x0001, 0x227E, 0x2213, 0x2201}, kLabelsOneDie3};
  t[6] = {8,
          {0x0, 0x1, 0xE, 0xF, 0x400000, 0x400001, 0x40000E, 0x40000F},
          {0x0001, 0x227E, 0x2202, 0x2201, 0x0001, 0x227E, 0x2202, 0x2201},
          kLabelsTwoDies3};
  t[15] = {4, {0x0, 0x1, 0x400000, 0x400001}, {0x0089, 0x8855, 0x0089, 0x8854}, kLabelsTwoDies};
  t[17] = {3, {0x5000, 0x6000, 0x4000}, {0x0015, 0x00C2, 0x00EF}, kLabelsOneDie2};
  return t;
}

const std::array<TIdCheckEntry, kIdCheckEntries + 1> kTable = MakeTable();

uint16_t First16(const TKernelBuf* b) {
  return b != nullptr ? b->U16() : 0;
}
void Put(TKernelBuf* b, uint32_t value) {
  if (b != nullptr) b->SetValue(value);
}

// The checks of a table entry, each code read at its own address.
int CheckTableCodes(const TIdCheckEntry& entry, TKernelBuf* address, TKernelBuf* devCode,
                    bool preload) {
  for (int i = 0; i < entry.count; ++i) {
    Put(address, entry.addresses[i]);
    // Written anew for each code: in the read-only form the 0 wipes the previous answer, so a call
    // that stores nothing cannot match on it.
    Put(devCode, preload ? entry.codes[i] : 0);
    if (!CallScriptFunction(kFunGetId, 10)) return 0;
    const uint16_t read = First16(devCode);
    // Entry 1 with 2202h read at 0xE, where 2213h is expected, prints "Dev ID2 unmatched !
    // (2202h)" and skips the remaining address.
    if (read != entry.codes[i]) {
      PrintMsg(kMsgError, "%s unmatched ! (%04Xh)", entry.labels[i], read);
      return 0;
    }
  }
  return 1;
}

}  // namespace

const TIdCheckEntry* FindIdCheckEntry(int k) {
  if (k < 1 || k > kIdCheckEntries) return nullptr;
  return &kTable[static_cast<size_t>(k)];
}

int CheckIdentification(const TSelectedDevice& device, TKernelBuf* address, TKernelBuf* manCode,
                        TKernelBuf* devCode, TIdCheckForm form) {
  const bool preload = form == TIdCheckForm::kExpectedPreloaded;
  if (device.idTableIndex != 0) {
    const TIdCheckEntry* entry = FindIdCheckEntry(device.idTableIndex);
    if (entry == nullptr) {
      PrintMsg(kMsgError, "The identification table %d does not exist !", device.idTableIndex);
      return 0;
    }
    // The addresses the identification reads are its own: the step that started the device
    // goes on from the address it had set.
    const TKernelBuf stepAddress = address != nullptr ? *address : TKernelBuf();
    const int passed = CheckTableCodes(*entry, address, devCode, preload);
    if (address != nullptr) *address = stepAddress;
    return passed;
  }
  Put(manCode, preload ? device.makerCode : 0);
  Put(devCode, preload ? device.deviceCode : 0);
  if (!CallScriptFunction(kFunGetId, 10)) return 0;
  const uint16_t m = First16(manCode);
  const uint16_t d = First16(devCode);
  if (device.makerCode == 0 && device.deviceCode == 0) {
    // All 16 bits count here: 00FF and 00FF pass, FFFF and FFFF do not. The preloaded form below
    // compares low bytes, so FFFF and 00FF pass there.
    if (!preload) return m == d && (m == 0x0000 || m == 0x00FF) ? 1 : 0;
    const uint8_t low = static_cast<uint8_t>(m);
    return low == static_cast<uint8_t>(d) && (low == 0x00 || low == 0xFF) ? 1 : 0;
  }
  // Both codes are compared before returning, so a wrong part can produce both messages.
  const bool makerOk = m == device.makerCode;
  const bool deviceOk = d == device.deviceCode;
  if (!makerOk) PrintMsg(kMsgError, "Manufacturer's Code unmatched ! (%04Xh)", m);
  if (!deviceOk) PrintMsg(kMsgError, "Device Code unmatched ! (%04Xh)", d);
  return makerOk && deviceOk ? 1 : 0;
}
