// The `ppdev` port back-end: a real parallel port through the Linux ppdev driver.
//
// The port whose base address is asked for is the /dev/parportN whose
// /proc/sys/dev/parport/parportN/base-addr begins with that address. The device is opened
// non-blocking, so that an EPP cycle no box answers returns instead of waiting for ever, and
// claimed exclusively, so that a port another driver holds is refused at once with a message
// instead of the claim waiting for it. The data, status and control registers are reached with
// the ppdev register ioctls (the direction bit of the control register through PPDATADIR), EPP
// address and data cycles with read() and write() in the EPP mode. An EPP cycle that times out
// shows, as on the port itself, in status bit 0 until the program writes 1 there. The extended
// control register keeps the last value written (ppdev sets the port's mode itself). The port
// is given back forward and in compatibility mode.
//
// Every failure of a system call is reported (Error()), never swallowed.
//
// A port needs read and write access to its /dev/parportN: membership of the lp group on
// Debian; no root. See kit/README.md.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/port_backend.h"

namespace zx {

// The system calls the back-end makes: open, close, ioctl, read and write of a device file,
// failing with -1 and errno as the system does. Tests stand in for a port with one of their
// own.
class PpdevSystem {
 public:
  virtual ~PpdevSystem() = default;
  virtual int Open(const char* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t size) = 0;
};

// The system's own calls.
PpdevSystem& LinuxPpdevSystem();

class PpdevBackend : public PortBackend {
 public:
  // `system` is not owned; nullptr means the system's own calls.
  explicit PpdevBackend(std::string procFolder = "/proc/sys/dev/parport",
                        std::string deviceFolder = "/dev", PpdevSystem* system = nullptr);
  ~PpdevBackend() override;
  PpdevBackend(const PpdevBackend&) = delete;
  PpdevBackend& operator=(const PpdevBackend&) = delete;

  const char* Name() const override { return "ppdev"; }
  bool Claim(uint32_t first, uint32_t count) override;
  bool Release(uint32_t first, uint32_t count) override;
  bool Read(uint32_t address, uint8_t* value) override;
  bool Write(uint32_t address, uint8_t value) override;
  std::string Error() const override { return error_; }

  // The device of the port at base ("/dev/parport0"), or "" when no port has that base.
  std::string FindDevice(uint32_t base) const;

 private:
  struct Port {
    uint32_t base = 0;
    int fd = -1;
    std::string device;
    int mode = -1;            // the ppdev transfer mode last set
    int reverse = -1;         // the data direction last set; -1 when not known
    uint8_t control = 0;      // the control register as last written
    uint8_t ecr = 0x15;       // the extended control register as last written
    bool eppTimeout = false;  // an EPP cycle timed out since the program last cleared it
  };

  Port* Owner(uint32_t address, uint32_t* offset);
  // One ioctl on the port; false with the reason in error_ when it failed.
  bool Call(Port& port, unsigned long request, void* arg, const char* name);
  bool SetMode(Port& port, int mode);
  bool WriteControl(Port& port, uint8_t value);
  bool EppCycle(Port& port, bool address, bool write, uint8_t* byte);
  // Gives the port back forward and in compatibility mode, releases and closes it.
  bool Drop(Port& port);
  bool Fail(const std::string& what);

  std::string procFolder_;
  std::string deviceFolder_;
  PpdevSystem* system_;
  std::vector<Port> ports_;
  std::string error_;
};

}  // namespace zx
