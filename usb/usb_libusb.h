// The USB seam on libusb-1.0: real units.
//
// The libusb context is created by the program at start-up (UsbContext::Create) and handed to
// the seam; nothing is created during static initialisation. Closing a device releases its
// interface; destroying the context's owner exits libusb. Nothing here throws.
//
// A unit is reached through /dev/bus/usb, which needs read and write access for the user: the
// udev rule usb/60-zentrix.rules grants it to the logged-in user (README.md says how to install
// it), so the program never runs as root.
#pragma once

#include <memory>
#include <string>

#include "usb/usb_seam.h"

struct libusb_context;
struct libusb_version;

namespace zx {

// libusb's version (major, minor and micro; the nano number is a build count and not shown) as
// the seam gives it (PackUsbStackVersion).
uint32_t PackLibusbVersion(const libusb_version& version);

// Owns a libusb context.
class UsbContext {
 public:
  // A new context; nullptr with the reason in *error when libusb cannot start.
  static std::unique_ptr<UsbContext> Create(std::string* error);
  ~UsbContext();
  UsbContext(const UsbContext&) = delete;
  UsbContext& operator=(const UsbContext&) = delete;
  libusb_context* Get() const { return context_; }

 private:
  explicit UsbContext(libusb_context* context) : context_(context) {}
  libusb_context* context_;
};

class LibusbSeam final : public UsbSeam {
 public:
  // The context is not owned and must outlive the seam and every device it opened.
  explicit LibusbSeam(UsbContext& context) : context_(context) {}
  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t vendorId,
                                                       uint16_t productId) override;
  uint32_t StackVersion() override;

 private:
  UsbContext& context_;
};

}  // namespace zx
