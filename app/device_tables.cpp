/*
 * Turns the small index numbers kept in device records into the texts shown to the user. An index
 * is a position in a table here, so reordering or removing entries would change the meaning of
 * existing records. Numbers outside a table give a substitute text, an empty string or null
 * instead of reading past its end.
 */
#include "app/device_tables.h"

#include <cstdio>

namespace zx::app {

namespace {

// Counted from 0, while the selector's type choice has 0 for All: category 0, EPROM, is type 1.
const char* const kCategories[] = {"EPROM", "PROM", "PLD", "MPU"};

const char* const kAdapters[] = {
    "NONE",           "Customer Adapter", "PLCC32 to DIP32", "PLCC44 to DIP40", "TSOP32 to DIP32",
    "SOIC28 to DIP28"};

struct Note {
  const char* note;
  const char* notice;
};
const Note kNotes[] = {
    {"", ""},
    {"This device requires an adapter.",
     "This device requires an adapter.Use the correct adapter (contact your supplier if "
     "necessary)."},
    {"Press Alt-G to set device's features.",
     "This device has features that can be set in the configuration: press Alt-G to set "
     "them before programming."},
    {"Please cover the device window if necessary.",
     "If you are using a window-package device,you must cover the window before performing any "
     "operation on it !"},
    {"Only supportd in firmware ver.1.90.",
     "This device is only supported in firmware version 1.90 of the programmer."},
    {"OTP memory is located on 200000h~20003Fh",
     "The one-time programmable memory of this device is located on 200000h~20003Fh of the "
     "buffer."},
};

const DeviceIdEntry kIdTable[] = {
    {0x0020, {0x008D}, "Man. ID", "Dev ID1"},
    {0x0089, {0x0018, 0x0001}, "Man. ID1", "Dev1 ID"},
};

// Gives the length as int, so that it compares with the int indexes without mixing signs.
template <class T, size_t N>
constexpr int Size(const T (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

std::string CategoryName(int category) {
  return category >= 0 && category < Size(kCategories) ? kCategories[category] : "Unknown";
}

// Index 2 gives "PLCC32 to DIP32"; 6, past the last entry, gives "Adapter #6".
std::string AdapterName(int index) {
  if (index >= 0 && index < Size(kAdapters)) return kAdapters[index];
  return "Adapter #" + std::to_string(index);
}

std::string DeviceNote(int index) {
  if (index >= 0 && index < Size(kNotes)) return kNotes[index].note;
  return "Note #" + std::to_string(index);
}

// Unlike DeviceNote, an unknown index gives an empty string, the same as index 0.
std::string DeviceNotice(int index) {
  if (index > 0 && index < Size(kNotes)) return kNotes[index].notice;
  return std::string();
}

// Only the low 16 bits are shown, padded to four digits: 0x89 gives "0089h".
std::string CodeText(uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04Xh", code & 0xFFFFu);
  return buf;
}

// Counted from 1, so that 0 can mean a device without an entry.
const DeviceIdEntry* FindDeviceIdEntry(int index) {
  if (index >= 1 && index <= Size(kIdTable)) return &kIdTable[index - 1];
  return nullptr;
}

}  // namespace zx::app
