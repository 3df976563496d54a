/*
 * Turns the bytes of a controller image into address-and-data records and back. Loading reads the
 * file into memory, then the parser walks its fixed-size records and checks each one before
 * keeping it, up to the end record. The memory and mask views copy records without checks of their
 * own, so they rely on the bounds the parser enforced. No state is shared between calls.
 */
#include "usb/usb_firmware.h"

#include <errno.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace zx {

namespace {

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Takes the zero-based index and reports it counted from 1. The constant false lets the parser
// report and leave in one return statement.
bool Fail(std::string* error, size_t record, const std::string& what) {
  if (error != nullptr) *error = "record " + std::to_string(record + 1) + ": " + what;
  return false;
}

}  // namespace

// Records are applied in file order, so where two overlap the later one wins.
std::vector<uint8_t> UsbFirmwareImage::Memory() const {
  std::vector<uint8_t> memory(kFirmwareMemorySize, 0);
  for (const UsbFirmwareRecord& r : records)
    std::memcpy(memory.data() + r.address, r.data.data(), r.data.size());
  return memory;
}

// Tells a byte the image sets to 0 from one it never touches, which Memory() shows alike.
std::vector<uint8_t> UsbFirmwareImage::WrittenMask() const {
  std::vector<uint8_t> mask(kFirmwareMemorySize, 0);
  for (const UsbFirmwareRecord& r : records)
    std::memset(mask.data() + r.address, 1, r.data.size());
  return mask;
}

size_t UsbFirmwareImage::DataBytes() const {
  size_t n = 0;
  for (const UsbFirmwareRecord& r : records)
    n += r.data.size();
  return n;
}

bool ParseFirmwareImage(const uint8_t* bytes, size_t size, UsbFirmwareImage* out,
                        std::string* error) {
  // Built locally and moved out only at the end, so a failed parse leaves the caller's image as it
  // was.
  UsbFirmwareImage image;
  for (size_t i = 0;; ++i) {
    // The end record counts towards the limit: at most 4095 data records can precede it.
    if (i >= kFirmwareMaxRecords) return Fail(error, i, "too many records");
    const size_t at = i * kFirmwareRecordSize;
    // With two data records and no end record, i = 2 gives at = 44: a size of 44 ends on a
    // boundary, a size of 50 cuts the third record off.
    if (size < at + kFirmwareRecordSize)
      return Fail(error, i,
                  size == at ? "the file ends without an end record"
                             : "the record is cut off by the end of the file");
    const uint8_t* r = bytes + at;
    const uint16_t length = Get16(r);
    const uint16_t address = Get16(r + 2);
    const uint8_t type = r[4];
    // Whatever follows the end record is ignored, and its address is not checked.
    if (length == 0) {
      if (type != 1) return Fail(error, i, "an empty record that is not the end record");
      break;
    }
    if (type != 0) return Fail(error, i, "record type " + std::to_string(type) + " with data");
    if (length > kFirmwareRecordData)
      return Fail(error, i, "data length " + std::to_string(length) + " above 16");
    // An address of 0x3FF0 with 16 bytes reaches exactly 0x4000 and passes; 0x3FF1 with 16 is
    // refused.
    if (uint32_t{address} + length > kFirmwareMemorySize)
      return Fail(error, i, "address and length past the controller's memory");
    image.records.push_back({address, std::vector<uint8_t>(r + 5, r + 5 + length)});
  }
  if (image.records.empty()) return Fail(error, 0, "an image without data");
  const UsbFirmwareRecord& first = image.records.front();
  const size_t mark = sizeof kFirmwarePlaceholderMark - 1;
  image.placeholder = first.data.size() >= mark &&
                      std::memcmp(first.data.data(), kFirmwarePlaceholderMark, mark) == 0;
  *out = std::move(image);
  return true;
}

bool LoadFirmwareImage(const std::string& path, UsbFirmwareImage* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The file's name and the folder it is looked for in, so the user knows where it goes.
    const int why = errno;
    // The error number is already saved, since the string work from here on may change errno.
    // "a/b.bin" splits into "a/" and "b.bin".
    const size_t cut = path.rfind('/');
    const std::string name = cut != std::string::npos ? path.substr(cut + 1) : path;
    const std::string folder = cut != std::string::npos ? path.substr(0, cut + 1) : "./";
    if (error != nullptr)
      *error = why == ENOENT ? name + " is missing in " + folder +
                                   ": install the file supplied with the programmer there"
                             : name + " in " + folder + " cannot be read: " + std::strerror(why);
    return false;
  }
  // Larger than any image can be: the records up to the limit.
  constexpr size_t kMaxFile = kFirmwareMaxRecords * kFirmwareRecordSize + kFirmwareRecordSize;
  std::vector<uint8_t> bytes;
  bytes.reserve(16 * 1024);
  char c;
  // Stops one byte past the limit, so an oversized file cannot fill memory; without an end record
  // in the part read, the parser then refuses it.
  while (bytes.size() <= kMaxFile && in.get(c))
    bytes.push_back(static_cast<uint8_t>(c));
  std::string why;
  if (!ParseFirmwareImage(bytes.data(), bytes.size(), out, &why)) {
    if (error != nullptr) *error = "\"" + path + "\" is damaged: " + why;
    return false;
  }
  return true;
}

// Expects 1 to 16 data bytes in each record, the range the parser accepts back.
std::vector<uint8_t> SerializeFirmwareImage(const std::vector<UsbFirmwareRecord>& records) {
  std::vector<uint8_t> out;
  auto put = [&out](uint16_t length, uint16_t address, uint8_t type, const uint8_t* data) {
    // Zeroed first, so a short record's unused data bytes and the padding byte are 0.
    uint8_t r[kFirmwareRecordSize] = {};
    r[0] = static_cast<uint8_t>(length);
    r[1] = static_cast<uint8_t>(length >> 8);
    r[2] = static_cast<uint8_t>(address);
    r[3] = static_cast<uint8_t>(address >> 8);
    r[4] = type;
    if (data != nullptr) std::memcpy(r + 5, data, length);
    out.insert(out.end(), std::begin(r), std::end(r));
  };
  for (const UsbFirmwareRecord& r : records)
    put(static_cast<uint16_t>(r.data.size()), r.address, 0, r.data.data());
  put(0, 0, 1, nullptr);
  return out;
}

}  // namespace zx
