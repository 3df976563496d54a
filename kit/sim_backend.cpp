#include "kit/sim_backend.h"

#include <algorithm>

namespace zx {

namespace {

constexpr uint32_t kPortSpan = 8;
constexpr uint32_t kExtendedOffset = 0x400;
constexpr uint32_t kExtendedSpan = 3;

bool Within(uint32_t address, uint32_t first, uint32_t span, uint32_t* offset) {
  if (address < first || address - first >= span) return false;
  *offset = address - first;
  return true;
}

// The offset of an address from a port's base, when the address is one of its registers.
bool OffsetIn(const PortDevice* port, uint32_t address, uint32_t* offset) {
  const uint32_t base = port->Base();
  if (Within(address, base, kPortSpan, offset)) return true;
  if (Within(address, base + kExtendedOffset, kExtendedSpan, offset)) {
    *offset += kExtendedOffset;
    return true;
  }
  return false;
}

}  // namespace

PortDevice* SimPortBackend::Find(uint32_t address, uint32_t* offset) {
  if (last_ != nullptr && OffsetIn(last_, address, offset)) return last_;
  for (PortDevice* port : ports_) {
    if (OffsetIn(port, address, offset)) return last_ = port;
  }
  return nullptr;
}

bool SimPortBackend::Claim(uint32_t first, uint32_t count) {
  if (count == 0) return false;
  uint32_t firstOffset = 0;
  uint32_t lastOffset = 0;
  PortDevice* port = Find(first, &firstOffset);
  return port != nullptr && Find(first + count - 1, &lastOffset) == port &&
         lastOffset >= firstOffset;
}

uint8_t SimPortBackend::Read(uint32_t address) {
  uint32_t offset = 0;
  PortDevice* port = Find(address, &offset);
  return port != nullptr ? port->ReadRegister(offset) : 0xFF;
}

void SimPortBackend::Write(uint32_t address, uint8_t value) {
  uint32_t offset = 0;
  if (PortDevice* port = Find(address, &offset)) port->WriteRegister(offset, value);
}

void SimPortBackend::Attach(PortDevice* port) {
  for (PortDevice*& slot : ports_) {
    if (slot->Base() == port->Base()) {
      slot = port;
      last_ = nullptr;
      return;
    }
  }
  ports_.push_back(port);
}

void SimPortBackend::Detach(PortDevice* port) {
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
  last_ = nullptr;
}

SimPortBackend& SimPorts() {
  static SimPortBackend backend;
  return backend;
}

}  // namespace zx
