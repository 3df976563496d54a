// Port back-ends of the driver kit: what performs a register access.
//
// The kit checks every transfer against the caller's registrations and hands what it allows
// to the back-end: `ppdev` for a real parallel port (ppdev_backend.h), `sim` for the
// simulated programmer's port registers (sim_backend.h). ZX_LINK=sim selects the simulator;
// unset (or any other value) means real hardware.
#pragma once

#include <cstdint>
#include <string>

#include "engine/link/kp_contract.h"

namespace zx {

// A port's registers: base + 0..7, and its extended registers base + 0x400..0x402.
inline constexpr uint32_t kPortSpan = 8;
inline constexpr uint32_t kExtendedOffset = 0x400;
inline constexpr uint32_t kExtendedSpan = 3;

// The offset from a port's base of an address that is one of the port's registers; false for
// any other address.
inline bool PortRegisterOffset(uint32_t base, uint32_t address, uint32_t* offset) {
  if (address >= base && address - base < kPortSpan) [[likely]] {
    *offset = address - base;
    return true;
  }
  const uint32_t extended = base + kExtendedOffset;
  if (address >= extended && address - extended < kExtendedSpan) {
    *offset = address - base;
    return true;
  }
  return false;
}

class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // "ppdev" or "sim".
  virtual const char* Name() const = 0;
  // True for the simulated programmer's ports (default false: real hardware).
  virtual bool IsSimulated() const { return false; }
  // Makes the range [first, first + count) reachable; false when the back-end has no port
  // there, or has one it cannot use (then Error() says why). A port is its registers
  // base + 0..7; its extended registers base + 0x400..0x402 belong to it.
  virtual bool Claim(uint32_t first, uint32_t count) = 0;
  // Gives the range back; false when that failed (Error() says why).
  virtual bool Release(uint32_t first, uint32_t count) = 0;
  // One register access inside a claimed range; false when it failed (Error() says why),
  // and a read then gives 0xFF.
  virtual bool Read(uint32_t address, uint8_t* value) = 0;
  virtual bool Write(uint32_t address, uint8_t value) = 0;
  // Why the last Claim, Release, Read or Write failed; empty when a Claim failed only because
  // there is no port at that address.
  virtual std::string Error() const { return {}; }
};

class PortDevice;

// The kit's straight path to a simulated port: the port makes the transfers that lie in
// [first, first + count) while the back-end's ports are as they were (*generation is
// expected); any other transfer (a batch with any other) goes to `fallback` (`fallbackMany`),
// the kit's general path, with the path. `owner` is the kit's own.
struct PortStraightPath {
  PortDevice* port = nullptr;
  uint32_t first = 0;
  uint32_t count = 0;
  const uint64_t* generation = nullptr;
  uint64_t expected = 0;
  uint32_t (*fallback)(void* path, TPortTransfer* transfer) = nullptr;
  uint32_t (*fallbackMany)(void* path, TPortTransfer* transfers, uint32_t count) = nullptr;
  void* owner = nullptr;

  // Whether the path holds and every one of the transfers lies in its window.
  bool Takes(const TPortTransfer* transfers, uint32_t n) const {
    if (port == nullptr || *generation != expected) [[unlikely]]
      return false;
    for (const TPortTransfer *t = transfers, *end = transfers + n; t != end; ++t) {
      if (t->port - first >= count) [[unlikely]]
        return false;
    }
    return true;
  }
};

// A simulated parallel port at a base address: its registers by offset from the base
// (0..4, 0x400..0x402). The base never changes while the port lives.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint32_t Base() const = 0;
  virtual uint8_t ReadRegister(uint32_t offset) = 0;
  virtual void WriteRegister(uint32_t offset, uint8_t value) = 0;
  // Makes `count` (at least 1) transfers in order, each addressed to one of the port's
  // registers (the caller has checked that): a read (kPortReadByte) stores its byte in the
  // data field, a write (kPortWriteByte) writes it; a transfer with any other command is
  // refused and does nothing. The same as ReadRegister and WriteRegister one by one, which is
  // what this default does; a port whose accesses are many (the simulator's) makes them in one
  // call. Returns the kit's result: 1, or 0 when a transfer was refused.
  virtual uint32_t Transfer(TPortTransfer* transfers, uint32_t count);
  // Functions that make one transfer, or a batch, given a PortStraightPath to this port (their
  // first argument), as Transfer does, and hand transfers outside the path to the path's
  // fallbacks: the kit gives them to the plug-ins as their transfer callbacks, which saves a
  // call for every access. Null (the default): the kit calls Transfer.
  struct StraightFunctions {
    uint32_t (*one)(void* path, TPortTransfer* transfer) = nullptr;
    uint32_t (*many)(void* path, TPortTransfer* transfers, uint32_t count) = nullptr;
  };
  virtual StraightFunctions Straight() const { return {}; }
};

// The back-end that ZX_LINK chooses: SimPorts() for "sim", else the system's ppdev ports.
PortBackend& EnvironmentPortBackend();

}  // namespace zx
