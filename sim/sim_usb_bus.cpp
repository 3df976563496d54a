/*
 * Carries the USB seam's calls to simulated units. Enumerate wraps each plugged-in unit with
 * matching ids in a reference, and the reference's Open makes a handle with a fresh owner number.
 * The handle passes that number along so the unit can tell claimers apart. Opening claims nothing:
 * ClaimInterface has to succeed before the alternate setting and the transfers are accepted.
 */
#include "sim/sim_usb_bus.h"

#include <string>

namespace zx {

namespace {

class SimUsbHandle final : public UsbDeviceHandle {
 public:
  SimUsbHandle(std::shared_ptr<SimUsbUnit> unit, int owner)
      : unit_(std::move(unit)), owner_(owner) {}
  // Release ignores an owner that does not hold the unit, so dropping a handle that never claimed
  // leaves another handle's claim in place.
  ~SimUsbHandle() override { unit_->Release(owner_); }
  SimUsbHandle(const SimUsbHandle&) = delete;
  SimUsbHandle& operator=(const SimUsbHandle&) = delete;

  int ClaimInterface() override { return unit_->Claim(owner_); }
  int SetAltSetting(uint8_t alt) override { return unit_->SetAltSetting(owner_, alt); }
  int ControlOut(uint8_t request, uint16_t value, uint16_t, const uint8_t* data, uint16_t length,
                 uint32_t) override {
    return unit_->ControlOut(owner_, request, value, data, length);
  }
  int BulkOut(uint8_t endpoint, const uint8_t* data, int length, int* transferred,
              uint32_t timeoutMs) override {
    return unit_->BulkOut(owner_, endpoint, data, length, transferred, timeoutMs);
  }
  int BulkIn(uint8_t endpoint, uint8_t* data, int length, int* transferred,
             uint32_t timeoutMs) override {
    return unit_->BulkIn(owner_, endpoint, data, length, transferred, timeoutMs);
  }
  int ClearHalt(uint8_t endpoint) override { return unit_->ClearHalt(owner_, endpoint); }
  // Needs no claim, but the unit reports a size only while alternate setting 1 is selected.
  int MaxPacketSize(uint8_t endpoint) override { return unit_->MaxPacketSize(endpoint); }

 private:
  std::shared_ptr<SimUsbUnit> unit_;
  int owner_;
};

// Every opened handle claims under a number of its own.
int gNextOwner = 1;

}  // namespace

class SimUsbRef final : public UsbDeviceRef {
 public:
  SimUsbRef(std::shared_ptr<SimUsbUnit> unit, size_t place)
      : unit_(std::move(unit)), place_(place) {}
  uint16_t VendorId() const override { return unit_->Config().vendorId; }
  uint16_t ProductId() const override { return unit_->Config().productId; }
  std::string Location() const override {
    return "simulated bus 1 device " + std::to_string(place_ + 1);
  }
  std::unique_ptr<UsbDeviceHandle> Open(int* status) override {
    // Absence is tested first, so a unit both unplugged and access-denied reports "no device".
    const int refused = !unit_->Present()              ? kUsbErrorNoDevice
                        : unit_->Config().accessDenied ? kUsbErrorAccess
                                                       : kUsbOk;
    if (refused != kUsbOk) {
      if (status != nullptr) *status = refused;
      return nullptr;
    }
    return std::make_unique<SimUsbHandle>(unit_, gNextOwner++);
  }

 private:
  std::shared_ptr<SimUsbUnit> unit_;
  size_t place_;
};

// The returned reference is to the unit itself, not to its slot in the vector, so later
// attachments do not invalidate it.
SimUsbUnit& SimUsbBus::Attach(std::shared_ptr<SimUsbUnit> unit) {
  units_.push_back(std::move(unit));
  return *units_.back();
}

std::vector<std::shared_ptr<UsbDeviceRef>> SimUsbBus::Enumerate(uint16_t vendorId,
                                                                uint16_t productId) {
  std::vector<std::shared_ptr<UsbDeviceRef>> out;
  for (size_t i = 0; i < units_.size(); ++i) {
    const SimUsbUnit& u = *units_[i];
    // The reference gets the attach index, not its position in the result: with the first unit
    // unplugged, the second is still "device 2".
    if (u.Present() && u.Config().vendorId == vendorId && u.Config().productId == productId)
      out.push_back(std::make_shared<SimUsbRef>(units_[i], i));
  }
  return out;
}

}  // namespace zx
