// Small helpers of the USB tests: an environment variable for a scope, the log lines with their
// levels, the check that units were claimed only under the lock file, and a bus that records
// what the program hands the units' handles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_usb_bus.h"
#include "tests/support/test_support.h"

namespace zx::test {

// Every unit was claimed only while a program held the lock file of the unit search.
inline void ExpectClaimsUnderTheLock(SimUsbBus& bus) {
  for (size_t i = 0; i < bus.UnitCount(); ++i)
    EXPECT_EQ(bus.Unit(i).Stats().claimsOutsideLock, 0u) << "unit " << i;
}

// The log lines as "level: text".
inline std::vector<std::string> LeveledLines(const TestShell& shell) {
  std::vector<std::string> lines;
  for (const ShellEvent& e : shell.events)
    if (e.kind == ShellEvent::kLog) lines.push_back(std::to_string(e.value) + ": " + e.text);
  return lines;
}

// One call of a unit's handle that reaches the unit: the end point (0 for a control request),
// the length asked for and, for a command packet on EP2, its bytes.
struct UsbHandleCall {
  uint8_t endpoint = 0;
  int length = 0;
  std::vector<uint8_t> bytes;
};

// The simulated bus seen through handles that log every transfer, control request and halt
// clearing they pass on, for all units opened through it.
class RecordingBus final : public UsbSeam {
 public:
  explicit RecordingBus(SimUsbBus& bus) : bus_(bus) {}
  std::vector<std::shared_ptr<UsbDeviceRef>> Enumerate(uint16_t v, uint16_t p) override {
    std::vector<std::shared_ptr<UsbDeviceRef>> refs;
    for (const auto& inner : bus_.Enumerate(v, p)) {
      std::shared_ptr<UsbDeviceRef>& ref = refs_[inner.get()];
      if (!ref) ref = std::make_shared<Ref>(inner, calls_);
      refs.push_back(ref);
    }
    return refs;
  }
  uint32_t StackVersion() override { return bus_.StackVersion(); }
  bool Simulated() const override { return true; }

  const std::vector<UsbHandleCall>& Calls() const { return *calls_; }
  // The last command packet sent on EP2 (empty when none was).
  std::vector<uint8_t> LastCommandPacket() const {
    const auto it = std::find_if(calls_->rbegin(), calls_->rend(),
                                 [](const UsbHandleCall& c) { return c.endpoint == kUsbEp2Out; });
    return it == calls_->rend() ? std::vector<uint8_t>{} : it->bytes;
  }

 private:
  using Log = std::shared_ptr<std::vector<UsbHandleCall>>;
  class Handle final : public UsbDeviceHandle {
   public:
    Handle(std::unique_ptr<UsbDeviceHandle> inner, Log calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    int ClaimInterface() override { return inner_->ClaimInterface(); }
    int SetAltSetting(uint8_t alt) override { return inner_->SetAltSetting(alt); }
    int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data,
                   uint16_t length, uint32_t timeoutMs) override {
      calls_->push_back({0, length, {}});
      return inner_->ControlOut(request, value, index, data, length, timeoutMs);
    }
    int BulkOut(uint8_t endpoint, const uint8_t* data, int length, int* transferred,
                uint32_t timeoutMs) override {
      UsbHandleCall call{endpoint, length, {}};
      // A packet is never longer than the send buffer; a longer length is logged, not read.
      if (endpoint == kUsbEp2Out && length > 0)
        call.bytes.assign(data, data + std::min(length, kUsbMaxPacket));
      calls_->push_back(std::move(call));
      return inner_->BulkOut(endpoint, data, length, transferred, timeoutMs);
    }
    int BulkIn(uint8_t endpoint, uint8_t* data, int length, int* transferred,
               uint32_t timeoutMs) override {
      calls_->push_back({endpoint, length, {}});
      return inner_->BulkIn(endpoint, data, length, transferred, timeoutMs);
    }
    int ClearHalt(uint8_t endpoint) override {
      calls_->push_back({endpoint, 0, {}});
      return inner_->ClearHalt(endpoint);
    }
    int MaxPacketSize(uint8_t endpoint) override { return inner_->MaxPacketSize(endpoint); }

   private:
    std::unique_ptr<UsbDeviceHandle> inner_;
    Log calls_;
  };
  class Ref final : public UsbDeviceRef {
   public:
    Ref(std::shared_ptr<UsbDeviceRef> inner, Log calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    uint16_t VendorId() const override { return inner_->VendorId(); }
    uint16_t ProductId() const override { return inner_->ProductId(); }
    std::string Location() const override { return inner_->Location(); }
    std::unique_ptr<UsbDeviceHandle> Open(int* status) override {
      std::unique_ptr<UsbDeviceHandle> handle = inner_->Open(status);
      if (!handle) return nullptr;
      return std::make_unique<Handle>(std::move(handle), calls_);
    }

   private:
    std::shared_ptr<UsbDeviceRef> inner_;
    Log calls_;
  };

  SimUsbBus& bus_;
  Log calls_ = std::make_shared<std::vector<UsbHandleCall>>();
  // One reference per unit, so that a unit keeps its reference over enumerations.
  std::map<const UsbDeviceRef*, std::shared_ptr<UsbDeviceRef>> refs_;
};

}  // namespace zx::test
