// The controller firmware image: the program the USB unit's controller runs after the
// computer has downloaded it into the controller's memory.
//
// The file is a sequence of 22-byte records, little-endian: u16 data length (0..16), u16 load
// address, u8 record type (0 data, 1 end), 16 data bytes of which the first `length` count, and
// one padding byte. The first record whose length is 0 ends the image; it has type 1. Every
// record is read within the file, and a data record's address plus its length must lie inside
// the controller's program memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/kernel/supplied_files.h"

namespace zx {

inline constexpr size_t kFirmwareRecordSize = 22;
inline constexpr int kFirmwareRecordData = 16;
// The controller's program and data memory that a download may write: 0x0000..0x3FFF.
inline constexpr uint32_t kFirmwareMemorySize = 0x4000;
// At most this many records are read (the image supplied with the system has 311).
inline constexpr size_t kFirmwareMaxRecords = 4096;
// The CPU control register of the controller: 1 holds the CPU in reset, 0 lets it run.
inline constexpr uint16_t kCpuControlAddress = 0xE600;
// The vendor request that writes the controller's memory.
inline constexpr uint8_t kFirmwareLoadRequest = 0xA0;

// The file name of the image in the program's data folder.
inline constexpr char kFirmwareFileName[] = "zxr7usb_firmware.bin";
// The text a generated placeholder image starts its first record's data with: the one mark of
// every placeholder blob (engine/kernel/supplied_files.h).
inline constexpr const auto& kFirmwarePlaceholderMark = kPlaceholderMark;

struct UsbFirmwareRecord {
  uint16_t address = 0;
  std::vector<uint8_t> data;  // 1..16 bytes
};

struct UsbFirmwareImage {
  std::vector<UsbFirmwareRecord> records;  // the data records, in file order
  // True when the image is the generated placeholder, never to be sent to a real unit.
  bool placeholder = false;
  // The bytes of all records in one memory image of kFirmwareMemorySize bytes (unwritten
  // bytes 0), and a mask of which bytes the image writes.
  std::vector<uint8_t> Memory() const;
  std::vector<uint8_t> WrittenMask() const;
  size_t DataBytes() const;
};

// Parses an image; false with the reason in *error (naming the record and what is wrong).
bool ParseFirmwareImage(const uint8_t* bytes, size_t size, UsbFirmwareImage* out,
                        std::string* error);
// Reads and parses the file; the error names the file and, when it cannot be opened, the folder
// it is looked for in.
bool LoadFirmwareImage(const std::string& path, UsbFirmwareImage* out, std::string* error);

// Writes an image in the file's record form (the data records, then the end record).
std::vector<uint8_t> SerializeFirmwareImage(const std::vector<UsbFirmwareRecord>& records);

}  // namespace zx
