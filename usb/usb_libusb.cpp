/*
 * Connects the seam's device search, opening and transfers to libusb. Enumerate yields device
 * references in bus order; a reference opens into a handle, which claims interface 0, runs the
 * transfers and closes the device when destroyed. Libusb's status codes are passed up unchanged,
 * negative for a failure, and UsbStatusText puts them into words. The version helpers pack decimal
 * digits so that a hexadecimal print reads as the version number.
 */
#include "usb/usb_libusb.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace zx {

const char* UsbStatusText(int status) {
  // Transfers may return a byte count, so positive values count as success too.
  if (status >= 0) return "done";
  switch (status) {
    case kUsbErrorIo:
      return "input/output error";
    case kUsbErrorInvalidParam:
      return "invalid parameter";
    case kUsbErrorAccess:
      return "access denied: install the udev rule usb/60-zentrix.rules";
    case kUsbErrorNoDevice:
      return "no device (unplugged)";
    case kUsbErrorNotFound:
      return "not found";
    case kUsbErrorBusy:
      return "held by another program";
    case kUsbErrorTimeout:
      return "timed out";
    case kUsbErrorOverflow:
      return "overflow";
    case kUsbErrorPipe:
      return "end point stalled";
    default:
      return "failed";
  }
}

namespace {

// The number's decimal digits as hexadecimal digits, at most `digits` of them (all nines when
// it has more).
uint32_t DecimalDigits(unsigned value, int digits) {
  // For two digits the limit is 100: 27 becomes 0x27, while 123 is held at 99 and becomes 0x99
  // instead of spilling into the next field.
  unsigned limit = 1;
  for (int i = 0; i < digits; ++i)
    limit *= 10;
  if (value >= limit) value = limit - 1;
  uint32_t packed = 0;
  // The lowest decimal digit goes into the lowest four bits, and each further digit four bits
  // higher.
  for (int shift = 0; shift < 4 * digits; shift += 4) {
    packed |= (value % 10) << shift;
    value /= 10;
  }
  return packed;
}

}  // namespace

// Version 1.0.27 packs to 0x01000027: one byte for major, one for minor, two for micro.
uint32_t PackUsbStackVersion(unsigned major, unsigned minor, unsigned micro) {
  return DecimalDigits(major, 2) << 24 | DecimalDigits(minor, 2) << 16 | DecimalDigits(micro, 4);
}

uint32_t PackLibusbVersion(const libusb_version& version) {
  return PackUsbStackVersion(version.major, version.minor, version.micro);
}

namespace {

constexpr uint8_t kVendorOut = static_cast<uint8_t>(LIBUSB_ENDPOINT_OUT) |
                               static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                               static_cast<uint8_t>(LIBUSB_RECIPIENT_DEVICE);

// Owns the open libusb handle, so copying is deleted: a second owner would close it twice.
class LibusbHandle final : public UsbDeviceHandle {
 public:
  explicit LibusbHandle(libusb_device_handle* handle) : handle_(handle) {}
  // The release comes first because it needs a handle that is still open; it is skipped when no
  // claim succeeded.
  ~LibusbHandle() override {
    if (claimed_) libusb_release_interface(handle_, 0);
    libusb_close(handle_);
  }
  LibusbHandle(const LibusbHandle&) = delete;
  LibusbHandle& operator=(const LibusbHandle&) = delete;

  int ClaimInterface() override {
    // No kernel driver binds to the unit's vendor-class interface, so none is detached.
    const int r = libusb_claim_interface(handle_, 0);
    claimed_ = r == LIBUSB_SUCCESS;
    return r;
  }
  // Libusb requires interface 0 to be claimed before this call.
  int SetAltSetting(uint8_t alt) override {
    return libusb_set_interface_alt_setting(handle_, 0, alt);
  }
  // Returns the number of bytes sent or a negative status. The cast is needed because libusb has
  // one buffer parameter for both directions; an outgoing transfer only reads it.
  int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                 uint16_t length, uint32_t timeoutMs) override {
    return libusb_control_transfer(handle_, kVendorOut, request, value, index,
                                   const_cast<uint8_t*>(data), length, timeoutMs);
  }
  // The count is cleared first so that it never holds an old value after an early failure. A
  // timed-out transfer may still have moved some bytes, so callers need both the status and the
  // count.
  int BulkOut(uint8_t endpoint, const uint8_t* data, int length, int* transferred,
              uint32_t timeoutMs) override {
    *transferred = 0;
    return libusb_bulk_transfer(handle_, endpoint, const_cast<uint8_t*>(data), length, transferred,
                                timeoutMs);
  }
  // A unit that sends more than `length` allows makes libusb report an overflow, so the buffer
  // should be sized in whole packets.
  int BulkIn(uint8_t endpoint, uint8_t* data, int length, int* transferred,
             uint32_t timeoutMs) override {
    *transferred = 0;
    return libusb_bulk_transfer(handle_, endpoint, data, length, transferred, timeoutMs);
  }
  int ClearHalt(uint8_t endpoint) override { return libusb_clear_halt(handle_, endpoint); }
  // Read from the device's descriptors without a transfer; negative when the end point is not
  // found.
  int MaxPacketSize(uint8_t endpoint) override {
    return libusb_get_max_packet_size(libusb_get_device(handle_), endpoint);
  }

 private:
  libusb_device_handle* handle_;
  bool claimed_ = false;
};

// Holds its own libusb reference, which keeps the device valid after the list it came from is
// freed.
class LibusbRef final : public UsbDeviceRef {
 public:
  LibusbRef(libusb_device* device, uint16_t vendorId, uint16_t productId)
      : device_(libusb_ref_device(device)), vendorId_(vendorId), productId_(productId) {}
  ~LibusbRef() override { libusb_unref_device(device_); }
  LibusbRef(const LibusbRef&) = delete;
  LibusbRef& operator=(const LibusbRef&) = delete;

  uint16_t VendorId() const override { return vendorId_; }
  uint16_t ProductId() const override { return productId_; }
  std::string Location() const override {
    char text[48];
    std::snprintf(text, sizeof text, "bus %u device %u", libusb_get_bus_number(device_),
                  libusb_get_device_address(device_));
    return text;
  }
  // *status is written only on failure. A null handle despite a success code is reported as
  // kUsbErrorOther, so a null result always comes with an error.
  std::unique_ptr<UsbDeviceHandle> Open(int* status) override {
    libusb_device_handle* handle = nullptr;
    const int r = libusb_open(device_, &handle);
    if (r != LIBUSB_SUCCESS || handle == nullptr) {
      if (status != nullptr) *status = r != LIBUSB_SUCCESS ? r : kUsbErrorOther;
      return nullptr;
    }
    return std::make_unique<LibusbHandle>(handle);
  }
  // The address fits in 8 bits, so bus 2 device 5 gives 0x205 and sorts after every device of bus
  // 1.
  uint32_t SortKey() const {
    return uint32_t{libusb_get_bus_number(device_)} << 8 | libusb_get_device_address(device_);
  }

 private:
  libusb_device* device_;
  uint16_t vendorId_;
  uint16_t productId_;
};

}  // namespace

std::unique_ptr<UsbContext> UsbContext::Create(std::string* error) {
  libusb_context* context = nullptr;
  const int r = libusb_init(&context);
  if (r != LIBUSB_SUCCESS || context == nullptr) {
    if (error != nullptr) *error = std::string("libusb cannot start: ") + libusb_error_name(r);
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<UsbContext>(new UsbContext(context));
}

UsbContext::~UsbContext() {
  libusb_exit(context_);
}

std::vector<std::shared_ptr<UsbDeviceRef>> LibusbSeam::Enumerate(uint16_t vendorId,
                                                                 uint16_t productId) {
  std::vector<std::shared_ptr<UsbDeviceRef>> out;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_.Get(), &list);
  // A failed listing looks the same to the caller as no matching unit: an empty result.
  if (count < 0 || list == nullptr) return out;
  // Kept as LibusbRef until sorted, because the seam's base type has no SortKey.
  std::vector<std::shared_ptr<LibusbRef>> found;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    // A device whose descriptor cannot be read is passed over, so it does not hide the others.
    if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
    if (d.idVendor == vendorId && d.idProduct == productId)
      found.push_back(std::make_shared<LibusbRef>(list[i], d.idVendor, d.idProduct));
  }
  // The 1 also drops the list's reference on each device; the matches survive through the
  // references taken by LibusbRef.
  libusb_free_device_list(list, 1);
  // Makes the order depend on bus and address alone, not on the order in which libusb lists
  // devices.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a->SortKey() < b->SortKey(); });
  out.assign(found.begin(), found.end());
  return out;
}

uint32_t LibusbSeam::StackVersion() {
  const libusb_version* v = libusb_get_version();
  return v != nullptr ? PackLibusbVersion(*v) : 0;
}

}  // namespace zx
