/*
 * Converts the load and save options between the struct and a 1044-byte little-endian record, and
 * turns lane modes into strides and offsets. The stream functions pass through a local byte array
 * and the two field-by-field converters, which must use the same offsets or stored options come
 * back in the wrong fields.
 */
#include "formats/file_options.h"

#include <cstring>

#include "streams/le_bytes.h"

// Indexed by TFileFormat value, so the order must follow the enum.
const char* const kFileFormatNames[kFileFormatCount] = {
    "Binary",     "HP64000ABS",    "Intel HEX",    "MOS Technology",
    "Motorola S", "Tektronic HEX", "Straight HEX",
};
const char* const kLoadFileFormatNames[kFileFormatCount] = {
    "Binary ",    "HP64000ABS",    "Intel HEX",    "MOS Technology",
    "Motorola S", "Tektronic HEX", "Straight HEX",
};
const char* const kLaneModeNames[kLaneModeCount] = {
    "Normal",        "Even(1st of 2)", "Odd(2nd of 2)", "1st byte of 4",
    "2nd byte of 4", "3rd byte of 4",  "4th byte of 4",
};
const char* const kClearModeNames[kClearModeCount] = {
    "Disable",
    "Clear buffer with blank state",
    "Clear buffer with zeros (0x00)",
    "Clear buffer with ones (0xFF)",
};

int LaneStride(uint16_t mode) {
  if (mode == kLaneEven || mode == kLaneOdd) return 2;
  if (mode >= kLane1Of4 && mode <= kLane4Of4) return 4;
  return 1;
}

int LaneOffset(uint16_t mode) {
  if (mode == kLaneOdd) return 1;
  // For example, kLane3Of4 is 5, so the offset is 5 - 3 = 2; with stride 4 it picks bytes 2, 6, 10
  // from the base.
  if (mode >= kLane1Of4 && mode <= kLane4Of4) return mode - kLane1Of4;
  return 0;
}

void ClearFileOptions(TFileOptions* options) {
  // Zero also means Binary format, Normal lanes and no clearing.
  std::memset(options, 0, sizeof *options);
}

void SetOptionsFileName(TFileOptions* options, const char* name) {
  // The limit of 1023 leaves room for the NUL; a null name gives an empty one.
  const size_t n = name ? strnlen(name, kFileNameSize - 1) : 0;
  if (n) std::memcpy(options->fileName, name, n);
  options->fileName[n] = '\0';
}

void StoreFileOptions(const TFileOptions& o, uint8_t out[kFileOptionsBytes]) {
  std::memcpy(out, o.fileName, kFileNameSize);
  // The name fills bytes 0 to 1023; three 4-byte and four 2-byte fields follow, 1024 + 12 + 8 =
  // 1044.
  zx::le::Put32(out + 1024, o.fromFileAddress);
  zx::le::Put32(out + 1028, o.bufferAddress);
  zx::le::Put32(out + 1032, o.size);
  zx::le::Put16(out + 1036, o.format);
  zx::le::Put16(out + 1038, o.fileLaneMode);
  zx::le::Put16(out + 1040, o.bufferLaneMode);
  zx::le::Put16(out + 1042, o.clearMode);
}

void LoadFileOptions(const uint8_t in[kFileOptionsBytes], TFileOptions* o) {
  std::memcpy(o->fileName, in, kFileNameSize);
  // The stored name may fill all 1024 bytes without a NUL, so the last byte is given up for one.
  o->fileName[kFileNameSize - 1] = '\0';
  o->fromFileAddress = zx::le::Get32(in + 1024);
  o->bufferAddress = zx::le::Get32(in + 1028);
  o->size = zx::le::Get32(in + 1032);
  o->format = zx::le::Get16(in + 1036);
  o->fileLaneMode = zx::le::Get16(in + 1038);
  o->bufferLaneMode = zx::le::Get16(in + 1040);
  o->clearMode = zx::le::Get16(in + 1042);
}

int WriteFileOptions(std::ostream& out, const TFileOptions& options) {
  uint8_t bytes[kFileOptionsBytes];
  StoreFileOptions(options, bytes);
  out.write(reinterpret_cast<const char*>(bytes), kFileOptionsBytes);
  return out.good() ? 1 : 0;
}

int ReadFileOptions(std::istream& in, TFileOptions* options) {
  uint8_t bytes[kFileOptionsBytes];
  in.read(reinterpret_cast<char*>(bytes), kFileOptionsBytes);
  // Decoding waits for the full count, so a short read never reaches the options.
  if (in.gcount() != kFileOptionsBytes) return 0;
  LoadFileOptions(bytes, options);
  return 1;
}
