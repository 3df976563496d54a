// The controller firmware image reader with arbitrary files: it must never read past the file
// or accept a record that leaves the controller's memory, and what it accepts must write back
// to the same records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "usb/usb_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::UsbFirmwareImage image;
  std::string error;
  if (!zx::ParseFirmwareImage(data, size, &image, &error)) {
    ZX_FUZZ_CHECK(!error.empty());
    return 0;
  }
  ZX_FUZZ_CHECK(!image.records.empty());
  for (const zx::UsbFirmwareRecord& r : image.records) {
    ZX_FUZZ_CHECK(!r.data.empty() && r.data.size() <= zx::kFirmwareRecordData);
    ZX_FUZZ_CHECK(r.address + r.data.size() <= zx::kFirmwareMemorySize);
  }
  ZX_FUZZ_CHECK((image.records.size() + 1) * zx::kFirmwareRecordSize <= size);
  const std::vector<uint8_t> again = zx::SerializeFirmwareImage(image.records);
  zx::UsbFirmwareImage reread;
  ZX_FUZZ_CHECK(zx::ParseFirmwareImage(again.data(), again.size(), &reread, &error));
  ZX_FUZZ_CHECK(reread.records.size() == image.records.size());
  ZX_FUZZ_CHECK(reread.Memory() == image.Memory());
  return 0;
}
