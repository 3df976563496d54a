// The `ppdev` port back-end: a real parallel port through the Linux ppdev driver.
//
// The port whose base address is asked for is the /dev/parportN whose
// /proc/sys/dev/parport/parportN/base-addr begins with that address. The data, status and
// control registers are reached with the ppdev register ioctls (the direction bit of the
// control register through PPDATADIR), EPP address and data cycles with read() and write() in
// the EPP mode. What ppdev cannot reach is recorded as requested: the extended control
// register keeps the last value written (ppdev sets the port's mode itself), and writes to the
// status register are dropped (ppdev clears the EPP time-out flag itself).
//
// A port needs read and write access to its /dev/parportN: membership of the lp group on
// Debian; no root. See kit/README.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/port_backend.h"

namespace zx {

class PpdevBackend : public PortBackend {
 public:
  explicit PpdevBackend(std::string procFolder = "/proc/sys/dev/parport",
                        std::string deviceFolder = "/dev");
  ~PpdevBackend() override;
  PpdevBackend(const PpdevBackend&) = delete;
  PpdevBackend& operator=(const PpdevBackend&) = delete;

  const char* Name() const override { return "ppdev"; }
  bool Claim(uint32_t first, uint32_t count) override;
  void Release(uint32_t first, uint32_t count) override;
  uint8_t Read(uint32_t address) override;
  void Write(uint32_t address, uint8_t value) override;

  // The device of the port at base ("/dev/parport0"), or "" when no port has that base.
  std::string FindDevice(uint32_t base) const;

 private:
  struct Port {
    uint32_t base = 0;
    int fd = -1;
    int mode = -1;        // the ppdev transfer mode last set
    int reverse = -1;     // the data direction last set
    uint8_t control = 0;  // the control register as last written
    uint8_t ecr = 0x15;   // the extended control register as last written
  };

  Port* Owner(uint32_t address, uint32_t* offset);
  bool SetMode(Port& port, int mode);

  std::string procFolder_;
  std::string deviceFolder_;
  std::vector<Port> ports_;
};

}  // namespace zx
