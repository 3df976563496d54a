/*
 * Converts the selected-device record to and from its 77-byte file form, one field at a time, so
 * the result does not depend on the machine's byte order. Both functions use the same offsets and
 * must change together.
 */
#include "devicedb/selected_device.h"

#include <cstring>

#include "streams/le_bytes.h"

namespace zx {

void DecodeSelectedDevice(const uint8_t* bytes, TSelectedDevice& device) {
  std::memcpy(device.vendorName, bytes, kVendorNameSize);
  std::memcpy(device.deviceName, bytes + 23, kDeviceNameSize);
  // The vendor name fills bytes 0 to 22 and the device name 23 to 46, so the numbers start at 47.
  // Nine 16-bit words and three 32-bit ones take 30 bytes, which ends the record at 77.
  const uint8_t* w = bytes + 47;
  device.groupCode = le::Get16(w + 0);
  device.deviceId = le::Get16(w + 2);
  device.makerCode = le::Get16(w + 4);
  device.deviceCode = le::Get16(w + 6);
  device.idTableIndex = le::Get16(w + 8);
  device.category = le::Get16(w + 10);
  device.adapterIndex = le::Get16(w + 12);
  device.noteIndex = le::Get16(w + 14);
  device.levelMask = le::Get16(w + 16);
  device.tenthWord = static_cast<int32_t>(le::Get32(w + 18));
  device.further1 = le::Get32(w + 22);
  device.further2 = le::Get32(w + 26);
}

void EncodeSelectedDevice(const TSelectedDevice& device, uint8_t* bytes) {
  std::memcpy(bytes, device.vendorName, kVendorNameSize);
  std::memcpy(bytes + 23, device.deviceName, kDeviceNameSize);
  uint8_t* w = bytes + 47;
  le::Put16(w + 0, device.groupCode);
  le::Put16(w + 2, device.deviceId);
  le::Put16(w + 4, device.makerCode);
  le::Put16(w + 6, device.deviceCode);
  le::Put16(w + 8, device.idTableIndex);
  le::Put16(w + 10, device.category);
  le::Put16(w + 12, device.adapterIndex);
  le::Put16(w + 14, device.noteIndex);
  le::Put16(w + 16, device.levelMask);
  le::Put32(w + 18, static_cast<uint32_t>(device.tenthWord));
  le::Put32(w + 22, device.further1);
  le::Put32(w + 26, device.further2);
}

}  // namespace zx
