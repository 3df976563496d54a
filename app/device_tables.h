// The read-only device-description tables that the index words of a selected-device record
// point into: category names, adapter names, short notes and long notices, and the
// identification table with its label pairs. The full tables are vendor data this project
// does not have; these hold the sample entries. Every lookup is bounds-checked: an index the
// table lacks gives a fallback text, never a read outside the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zx::app {

// "EPROM", "PROM", "PLD", "MPU"; "Unknown" for others.
std::string CategoryName(int category);
// Entry 0 "NONE", 1 "Customer Adapter", ...; "Adapter #n" for an index the table lacks.
std::string AdapterName(int index);
// The short note (entry 0 empty); "Note #n" for an index the table lacks.
std::string DeviceNote(int index);
// The long notice (empty for 0 and for an index the table lacks).
std::string DeviceNotice(int index);

// One entry of the identification table: the maker ID, the device ID words, and the labels.
struct DeviceIdEntry {
  uint16_t makerId = 0;
  std::vector<uint16_t> deviceIds;
  const char* makerLabel = "Man. ID";
  const char* deviceLabel = "Dev ID1";
};
// Entry 1..n; null for 0 or an index the table lacks.
const DeviceIdEntry* FindDeviceIdEntry(int index);

// A maker or device code as the dialogs show it: "%04Xh".
std::string CodeText(uint32_t code);

}  // namespace zx::app
