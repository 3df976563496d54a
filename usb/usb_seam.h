// The USB seam: the few calls the USB link makes of a USB stack.
//
// Two back-ends implement it: libusb-1.0 (usb/usb_libusb.h) for a real unit, and the
// simulated bus of sim/sim_usb_bus.h for the simulated one. Everything above the seam (the
// unit search, the firmware download, the claim, the transport) is the same code for both.
//
// Results are libusb's error codes (0 or a byte count for success, negative for failure), so
// both back-ends report a missing device, a stalled end point or a time-out the same way.
// Nothing here throws; destructors release what they hold and never fail loudly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zx {

// libusb's error codes, as the seam reports them.
enum UsbStatus : int {
  kUsbOk = 0,
  kUsbErrorIo = -1,
  kUsbErrorInvalidParam = -2,
  kUsbErrorAccess = -3,
  kUsbErrorNoDevice = -4,
  kUsbErrorNotFound = -5,
  kUsbErrorBusy = -6,
  kUsbErrorTimeout = -7,
  kUsbErrorOverflow = -8,
  kUsbErrorPipe = -9,
  kUsbErrorOther = -99,
};

// A short English name of a status ("timed out", "no device", ...).
const char* UsbStatusText(int status);

// A USB stack's version as StackVersion gives it: each number's decimal digits as hexadecimal
// digits (binary-coded decimal), major and minor two digits each, micro four, so that the
// About box's "%x.%02x.%02x.%02x" of its bytes shows the numbers as the stack names them
// (1.0.26 -> 0x01000026 -> "1.00.00.26"). A number with more digits than its field shows all
// nines there.
uint32_t PackUsbStackVersion(unsigned major, unsigned minor, unsigned micro);

// An opened unit. Closing it (destroying the object) releases a claimed interface.
class UsbDeviceHandle {
 public:
  virtual ~UsbDeviceHandle() = default;

  // Claims interface 0 for this program; kUsbErrorBusy when another program holds it.
  virtual int ClaimInterface() = 0;
  // Selects an alternate setting of interface 0 (claimed first).
  virtual int SetAltSetting(uint8_t alt) = 0;
  // A vendor request to the device, host to device, with `length` data bytes.
  virtual int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                         uint16_t length, uint32_t timeoutMs) = 0;
  // One bulk transfer; *transferred receives the bytes moved, also when the transfer failed
  // part-way.
  virtual int BulkOut(uint8_t endpoint, const uint8_t* data, int length, int* transferred,
                      uint32_t timeoutMs) = 0;
  virtual int BulkIn(uint8_t endpoint, uint8_t* data, int length, int* transferred,
                     uint32_t timeoutMs) = 0;
  // Clears a halted (stalled) end point.
  virtual int ClearHalt(uint8_t endpoint) = 0;
  // The maximum packet size of an end point in the current alternate setting; negative when
  // the end point does not exist there.
  virtual int MaxPacketSize(uint8_t endpoint) = 0;
};

// A unit attached to the computer, whether opened or not. The reference stays valid (and keeps
// naming the same physical unit) after the bus is enumerated again; a unit that was unplugged
// fails to open.
class UsbDeviceRef {
 public:
  virtual ~UsbDeviceRef() = default;
  virtual uint16_t VendorId() const = 0;
  virtual uint16_t ProductId() const = 0;
  // Bus and address, for messages ("bus 1 device 7").
  virtual std::string Location() const = 0;
  // Null when the unit cannot be opened; the reason (a UsbStatus) then goes to *status when
  // given (kUsbErrorAccess: the user may not open the unit's device node).
  virtual std::unique_ptr<UsbDeviceHandle> Open(int* status = nullptr) = 0;
};

class UsbSeam {
 public:
  virtual ~UsbSeam() = default;
  // The units present now with this vendor and product id, in a stable order (bus, then
  // address).
  virtual std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t vendorId,
                                                               uint16_t productId) = 0;
  // The USB stack's version (PackUsbStackVersion); 0 when unknown.
  virtual uint32_t StackVersion() = 0;
  // True for the simulated bus: generated placeholder files (the controller firmware) may be
  // sent only to simulated units.
  virtual bool Simulated() const { return false; }
};

}  // namespace zx
