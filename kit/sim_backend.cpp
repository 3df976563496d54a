/*
 * Accesses that miss the port remembered by the header's inline accessors end here: FindAttached
 * searches the attached ports and remembers its hit, so the next access to that port can skip the
 * search. The list holds borrowed pointers, so a port must be detached before it is destroyed.
 */
#include "kit/sim_backend.h"

#include <algorithm>

namespace zx {

uint32_t PortDevice::Transfer(TPortTransfer* transfers, uint32_t count) {
  uint32_t all = 1;
  for (uint32_t i = 0; i < count; ++i) {
    TPortTransfer& t = transfers[i];
    if (t.command == kPortReadByte) {
      t.data = ReadRegister(t.port - Base());
    } else if (t.command == kPortWriteByte) {
      WriteRegister(t.port - Base(), static_cast<uint8_t>(t.data));
    } else {
      // An unknown command turns the result to 0, but the transfers after it still run.
      all = 0;
    }
  }
  return all;
}

PortDevice* SimPortBackend::FindAttached(uint32_t address, uint32_t* offset) {
  for (PortDevice* port : ports_) {
    const uint32_t base = port->Base();
    if (PortRegisterOffset(base, address, offset)) {
      last_ = port;
      lastBase_ = base;
      return port;
    }
  }
  return nullptr;
}

bool SimPortBackend::ReadAttached(uint32_t address, uint8_t* value) {
  uint32_t offset = 0;
  PortDevice* port = FindAttached(address, &offset);
  *value = port != nullptr ? port->ReadRegister(offset) : 0xFF;
  return port != nullptr;
}

bool SimPortBackend::WriteAttached(uint32_t address, uint8_t value) {
  uint32_t offset = 0;
  PortDevice* port = FindAttached(address, &offset);
  if (port != nullptr) port->WriteRegister(offset, value);
  return port != nullptr;
}

bool SimPortBackend::Claim(uint32_t first, uint32_t count) {
  if (count == 0) return false;
  uint32_t firstOffset = 0;
  uint32_t lastOffset = 0;
  // Both ends must lie in the same port: first 0x378 and count 8 look up 0x378 and 0x37F.
  // Comparing the offsets refuses a range that wraps round.
  PortDevice* port = Find(first, &firstOffset);
  return port != nullptr && Find(first + count - 1, &lastOffset) == port &&
         lastOffset >= firstOffset;
}

void SimPortBackend::Attach(PortDevice* port) {
  ++generation_;
  for (PortDevice*& slot : ports_) {
    if (slot->Base() == port->Base()) {
      slot = port;
      // The remembered port may be the one just replaced.
      last_ = nullptr;
      return;
    }
  }
  ports_.push_back(port);
}

void SimPortBackend::Detach(PortDevice* port) {
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
  last_ = nullptr;
  ++generation_;
}

SimPortBackend& SimPorts() {
  static SimPortBackend backend;
  return backend;
}

}  // namespace zx
