// The record of the selected device, as device selection fills it from a device-list entry
// and the group factory and project files read it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kVendorNameSize = 23;
inline constexpr size_t kDeviceNameSize = 24;

// 77 bytes, packed, little-endian in files. The words are unaligned: copy a field (e.g. with
// unary +) before binding it to a reference.
#pragma pack(push, 1)
struct TSelectedDevice {
  char vendorName[kVendorNameSize] = {};
  char deviceName[kDeviceNameSize] = {};
  uint16_t groupCode = 0;  // algorithm-group code, 1000 to 1048
  uint16_t deviceId = 0;   // device-record id: the 'D' key of the group script file
  uint16_t makerCode = 0;
  uint16_t deviceCode = 0;
  uint16_t idTableIndex = 0;  // 0 none
  uint16_t category = 0;      // 0 EPROM, 1 PROM, 2 PLD, 3 MPU
  uint16_t adapterIndex = 0;  // 0: no adapter
  uint16_t noteIndex = 0;
  uint16_t levelMask = 0;  // required programmer level bits
  int32_t tenthWord = 0;   // carried along unread
  uint32_t further1 = 0;
  uint32_t further2 = 0;
};
#pragma pack(pop)
inline constexpr size_t kSelectedDeviceBytes = 77;
static_assert(sizeof(TSelectedDevice) == kSelectedDeviceBytes);

namespace zx {
// From and to exactly kSelectedDeviceBytes bytes (names as stored, words little-endian).
void DecodeSelectedDevice(const uint8_t* bytes, TSelectedDevice& device);
void EncodeSelectedDevice(const TSelectedDevice& device, uint8_t* bytes);
}  // namespace zx
