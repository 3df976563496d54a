// SimUsbBus: the USB seam over simulated units, several at once.
//
// Units are attached in bus order; an unplugged unit drops out of the enumeration and every
// call on it fails with "no device". Each opened handle is a claimer of its own, so two
// handles (two programs) cannot hold one unit at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/sim_usb_unit.h"
#include "usb/usb_seam.h"

namespace zx {

class SimUsbBus final : public UsbSeam {
 public:
  // Attaches a unit; the bus keeps it alive as long as a reference to it exists.
  SimUsbUnit& Attach(std::shared_ptr<SimUsbUnit> unit);
  SimUsbUnit& Unit(size_t i) { return *units_.at(i); }
  // The unit kept alive by the caller too (to look at it after the bus went).
  std::shared_ptr<SimUsbUnit> SharedUnit(size_t i) { return units_.at(i); }
  size_t UnitCount() const { return units_.size(); }

  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t vendorId,
                                                       uint16_t productId) override;
  // The simulated stack reports itself as libusb 1.0.26.
  uint32_t StackVersion() override { return PackUsbStackVersion(1, 0, 26); }
  bool Simulated() const override { return true; }

 private:
  std::vector<std::shared_ptr<SimUsbUnit>> units_;
};

}  // namespace zx
