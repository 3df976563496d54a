// The USB transport as the program makes it: CDrvUSB with its back-end over either the real
// USB stack (libusb) or the simulated bus with one simulated unit in front of a SimBox with a
// 27C256 in its socket.
//
//   auto usb = zx::MakeUsbTransport(zx::UsbLinkOptions::FromEnvironment(), &problem);
//   gDriver = usb->Driver();        // before anything talks to the programmer
//   ...                             // DetectUsbHardware(), device commands
//   usb.reset();                    // at exit: ends the session, releases the unit
//
// The firmware image is read once here; a missing or damaged one is reported (problem and the
// message log) and every unit boot then fails, so the program runs in demo mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/sim_box.h"
#include "sim/sim_usb_bus.h"
#include "usb/drv_usb.h"
#include "usb/usb_build.h"
#include "usb/usb_firmware.h"
#include "usb/usb_libusb.h"
#include "usb/usb_unit.h"

namespace zx {

struct UsbLinkOptions {
  // true: the simulated unit (ZX_LINK=sim); false: real units through libusb.
  bool simulated = false;
  // The units' vendor id (ZX_USB_VID, hexadecimal, e.g. "04b4").
  uint16_t vendorId = kDefaultUsbVendorId;
  // The controller firmware image.
  std::string firmwarePath;

  // ZX_LINK, ZX_USB_VID and the image in the program's folder (ProgramFolder(), or
  // $ZX_RUNTIME_DIR when set). A ZX_USB_VID that is not 1 to 4 hexadecimal digits is ignored
  // with a message in *problem.
  static UsbLinkOptions FromEnvironment(std::string* problem = nullptr);
};

// Everything the USB link needs, alive from start-up to exit. While it exists it is installed:
// gUsbBackEnd and the build's deadline hook; destroying it ends a session and uninstalls.
class UsbTransport {
 public:
  ~UsbTransport();
  UsbTransport(const UsbTransport&) = delete;
  UsbTransport& operator=(const UsbTransport&) = delete;

  CDrvUSB* Driver() { return &driver_; }
  CUsbR7USB* BackEnd() { return backEnd_.get(); }
  bool Simulated() const { return sim_ != nullptr; }
  // The simulated bus and its first unit's box (nullptr with real units).
  SimUsbBus* SimBus() { return sim_.get(); }
  SimBox* Box() { return box_.get(); }
  const UsbFirmwareImage* Firmware() const { return firmware_.get(); }

 private:
  UsbTransport() = default;
  friend std::unique_ptr<UsbTransport> MakeUsbTransport(const UsbLinkOptions&, std::string*);

  std::unique_ptr<UsbContext> context_;
  std::unique_ptr<UsbSeam> seam_;
  std::unique_ptr<SimBox> box_;
  std::unique_ptr<SimUsbBus> sim_;
  std::unique_ptr<UsbFirmwareImage> firmware_;
  std::unique_ptr<CUsbR7USB> backEnd_;
  CDrvUSB driver_;
  UsbBuildHook hook_;
  LinkDeadlineHook* previousHook_ = nullptr;
};

// Makes and installs the transport. Null only when libusb cannot start (the reason in
// *problem); a missing or damaged firmware image gives a transport whose boots fail, with the
// reason in *problem and in the log.
std::unique_ptr<UsbTransport> MakeUsbTransport(const UsbLinkOptions& options, std::string* problem);

}  // namespace zx
