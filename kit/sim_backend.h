// The `sim` port back-end: register accesses go to the simulated ports attached to it
// (SimParallelPort in sim/), each at its base address. A base with nothing attached is a
// port that does not exist.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/port_backend.h"

namespace zx {

class SimPortBackend final : public PortBackend {
 public:
  const char* Name() const override { return "sim"; }
  bool IsSimulated() const override { return true; }
  bool Claim(uint32_t first, uint32_t count) override;
  bool Release(uint32_t, uint32_t) override { return true; }
  // Most accesses reach the port of the access before again; the others search the ports.
  bool Read(uint32_t address, uint8_t* value) override {
    if (last_ != nullptr && address - lastBase_ < kPortSpan) [[likely]] {
      *value = last_->ReadRegister(address - lastBase_);
      return true;
    }
    return ReadAttached(address, value);
  }
  bool Write(uint32_t address, uint8_t value) override {
    if (last_ != nullptr && address - lastBase_ < kPortSpan) [[likely]] {
      last_->WriteRegister(address - lastBase_, value);
      return true;
    }
    return WriteAttached(address, value);
  }

  // The port the last access reached and its base (nullptr before the first access, and after
  // a port was attached or detached).
  PortDevice* LastPort() const { return last_; }
  uint32_t LastBase() const { return lastBase_; }
  // Changes whenever a port is attached or detached: a port the kit found stays attached while
  // this stays the same, so the kit may send the accesses to its registers straight to it.
  uint64_t Generation() const { return generation_; }
  const uint64_t* GenerationCounter() const { return &generation_; }

  // Attaches a port (not owned) at its base, replacing one there; Detach removes it.
  void Attach(PortDevice* port);
  void Detach(PortDevice* port);
  void DetachAll() {
    ports_.clear();
    last_ = nullptr;
    ++generation_;
  }

 private:
  // The port owning an address and the address's offset from its base. Most accesses reach
  // the registers base + 0..7 of the port of the access before.
  PortDevice* Find(uint32_t address, uint32_t* offset) {
    if (last_ != nullptr && address - lastBase_ < kPortSpan) [[likely]] {
      *offset = address - lastBase_;
      return last_;
    }
    return FindAttached(address, offset);
  }
  PortDevice* FindAttached(uint32_t address, uint32_t* offset);
  // Read and Write for an access off the port of the access before.
  bool ReadAttached(uint32_t address, uint8_t* value);
  bool WriteAttached(uint32_t address, uint8_t value);

  std::vector<PortDevice*> ports_;
  PortDevice* last_ = nullptr;  // the port of the last access (most accesses hit it again)
  uint32_t lastBase_ = 0;       // its base (a port's base never changes)
  uint64_t generation_ = 0;
};

// The back-end that ZX_LINK=sim selects; the program attaches its simulated programmer here.
SimPortBackend& SimPorts();

}  // namespace zx
