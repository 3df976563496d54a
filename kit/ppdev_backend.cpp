#include "kit/ppdev_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace zx {

namespace {

constexpr uint8_t kControlLines = 0x0F;  // strobe, autofd, init, selectin
constexpr uint8_t kControlReverse = 0x20;
constexpr uint8_t kEppTimeoutBit = 0x01;
// A call that a signal interrupts is made again, this many times in all: one that is
// interrupted every time fails with its reason instead of holding the program.
constexpr int kCallAttempts = 8;

template <typename Call>
auto Attempt(Call call) {
  auto r = call();
  for (int made = 1; r < 0 && errno == EINTR && made < kCallAttempts; ++made)
    r = call();
  return r;
}

class LinuxSystem : public PpdevSystem {
 public:
  int Open(const char* path, int flags) override { return open(path, flags); }
  int Close(int fd) override { return close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override { return ioctl(fd, request, arg); }
  ssize_t Read(int fd, void* buffer, size_t size) override { return read(fd, buffer, size); }
  ssize_t Write(int fd, const void* buffer, size_t size) override {
    return write(fd, buffer, size);
  }
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string PortName(const std::string& device, uint32_t base) {
  return "Parallel port " + device + " (" + Hex(base) + ")";
}

// Why a port's device could not be opened or claimed, as the user can act on it.
std::string OpenError(const std::string& device, uint32_t base, int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "No permission to use parallel port " + device +
             ": add yourself to the group lp (sudo adduser $USER lp) and log in again.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return PortName(device, base) +
             " has no usable device file: load the ppdev module (sudo modprobe ppdev).";
    default:
      return PortName(device, base) + " cannot be opened: " + std::strerror(error) + ".";
  }
}

std::string ClaimError(const std::string& device, uint32_t base, int error) {
  switch (error) {
    case ENXIO:
    case EBUSY:
      return PortName(device, base) +
             " is held by another driver or program (such as the printer driver lp): unload "
             "it (sudo rmmod lp) or close the other program, then search for the programmer "
             "again.";
    case ENOTTY:
    case EINVAL:
      return PortName(device, base) + " is not a parallel port that ppdev drives.";
    default:
      return PortName(device, base) + " cannot be claimed: " + std::strerror(error) + ".";
  }
}

}  // namespace

PpdevSystem& LinuxPpdevSystem() {
  static LinuxSystem system;
  return system;
}

PpdevBackend::PpdevBackend(std::string procFolder, std::string deviceFolder, PpdevSystem* system)
    : procFolder_(std::move(procFolder)),
      deviceFolder_(std::move(deviceFolder)),
      system_(system != nullptr ? system : &LinuxPpdevSystem()) {}

PpdevBackend::~PpdevBackend() {
  for (Port& port : ports_)
    Drop(port);
}

std::string PpdevBackend::FindDevice(uint32_t base) const {
  DIR* dir = opendir(procFolder_.c_str());
  if (dir == nullptr) return "";
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("parport", 0) != 0 || name.size() == 7) continue;
    std::ifstream in(procFolder_ + "/" + name + "/base-addr");
    std::string first;
    if (!(in >> first) || first.empty() || first.size() > 10) continue;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(first.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value != base) continue;
    found = deviceFolder_ + "/" + name;
    break;
  }
  closedir(dir);
  return found;
}

bool PpdevBackend::Fail(const std::string& what) {
  error_ = what;
  return false;
}

PpdevBackend::Port* PpdevBackend::Owner(uint32_t address, uint32_t* offset) {
  for (Port& port : ports_) {
    if (PortRegisterOffset(port.base, address, offset)) return &port;
  }
  return nullptr;
}

bool PpdevBackend::Call(Port& port, unsigned long request, void* arg, const char* name) {
  const int r = Attempt([&] { return system_->Ioctl(port.fd, request, arg); });
  if (r >= 0) return true;
  return Fail("Parallel port " + port.device + ": " + name + " failed: " + std::strerror(errno) +
              ".");
}

bool PpdevBackend::Claim(uint32_t first, uint32_t count) {
  error_.clear();
  if (count == 0) return false;
  uint32_t offset = 0;
  if (Port* port = Owner(first, &offset)) {
    uint32_t lastOffset = 0;
    return Owner(first + count - 1, &lastOffset) == port;
  }
  if (count > kPortSpan) return false;
  Port port;
  port.base = first;
  port.device = FindDevice(first);
  if (port.device.empty()) return false;
  // Non-blocking: an EPP cycle that no box answers returns (EAGAIN) instead of being retried
  // for ever inside the driver.
  port.fd = system_->Open(port.device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (port.fd < 0) return Fail(OpenError(port.device, first, errno));
  // Exclusive: with another driver registered on the port the claim is refused at once; a
  // shared claim would wait until that driver lets the port go.
  if (system_->Ioctl(port.fd, PPEXCL, nullptr) < 0 ||
      system_->Ioctl(port.fd, PPCLAIM, nullptr) < 0) {
    const int error = errno;
    system_->Close(port.fd);
    return Fail(ClaimError(port.device, first, error));
  }
  unsigned char control = 0;
  if (!Call(port, PPRCONTROL, &control, "PPRCONTROL")) {
    const std::string reason = error_;
    Drop(port);
    return Fail(reason);
  }
  port.control = control;
  ports_.push_back(port);
  return true;
}

bool PpdevBackend::Drop(Port& port) {
  // A ppdev file closed in another mode than compatibility makes the kernel claim the port
  // again to negotiate that mode, waiting for whoever holds it then; and a printer driver
  // expects the data lines driven.
  int forward = 0;
  int compat = IEEE1284_MODE_COMPAT;
  bool ok = Call(port, PPDATADIR, &forward, "PPDATADIR");
  ok = Call(port, PPSETMODE, &compat, "PPSETMODE") && ok;
  ok = Call(port, PPRELEASE, nullptr, "PPRELEASE") && ok;
  if (system_->Close(port.fd) < 0 && ok)
    ok = Fail("Parallel port " + port.device + ": close failed: " + std::strerror(errno) + ".");
  port.fd = -1;
  return ok;
}

bool PpdevBackend::Release(uint32_t first, uint32_t) {
  error_.clear();
  for (auto it = ports_.begin(); it != ports_.end(); ++it) {
    if (it->base != first) continue;
    const bool ok = Drop(*it);
    ports_.erase(it);
    return ok;
  }
  return true;
}

bool PpdevBackend::SetMode(Port& port, int mode) {
  if (port.mode == mode) return true;
  if (!Call(port, PPSETMODE, &mode, "PPSETMODE")) return false;
  port.mode = mode;
  return true;
}

// The four lines through PPWCONTROL, the direction through PPDATADIR. The cached direction
// is what the port has: it changes only when PPDATADIR succeeded, and becomes unknown when the
// call failed, so that the next write asks again.
bool PpdevBackend::WriteControl(Port& port, uint8_t value) {
  unsigned char lines = value & kControlLines;
  if (!Call(port, PPWCONTROL, &lines, "PPWCONTROL")) return false;
  port.control = static_cast<uint8_t>((port.control & ~kControlLines) | lines);
  int reverse = (value & kControlReverse) ? 1 : 0;
  if (reverse != port.reverse) {
    if (!Call(port, PPDATADIR, &reverse, "PPDATADIR")) {
      port.reverse = -1;
      return false;
    }
    port.reverse = reverse;
  }
  port.control = value;
  return true;
}

// One EPP cycle. The driver turns the data lines for the cycle itself, so the cached
// direction is not known afterwards. A cycle no box answered (EAGAIN on the non-blocking
// file, or nothing moved) is the port's EPP time-out: it shows in status bit 0.
bool PpdevBackend::EppCycle(Port& port, bool address, bool write, uint8_t* byte) {
  if (!SetMode(port, IEEE1284_MODE_EPP | (address ? IEEE1284_ADDR : 0))) return false;
  port.reverse = -1;
  const ssize_t n = Attempt(
      [&] { return write ? system_->Write(port.fd, byte, 1) : system_->Read(port.fd, byte, 1); });
  if (n == 1) return true;
  if (!write) *byte = 0xFF;
  if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
    port.eppTimeout = true;
    return true;
  }
  return Fail("Parallel port " + port.device + ": EPP " + (write ? "write" : "read") +
              " failed: " + std::strerror(errno) + ".");
}

bool PpdevBackend::Read(uint32_t address, uint8_t* value) {
  *value = 0xFF;
  uint32_t offset = 0;
  Port* port = Owner(address, &offset);
  if (port == nullptr) return Fail("No parallel port is claimed at " + Hex(address) + ".");
  unsigned char byte = 0xFF;
  switch (offset) {
    case 0:
      if (!Call(*port, PPRDATA, &byte, "PPRDATA")) return false;
      break;
    case 1:
      if (!Call(*port, PPRSTATUS, &byte, "PPRSTATUS")) return false;
      if (port->eppTimeout) byte |= kEppTimeoutBit;
      break;
    case 2:
      if (!Call(*port, PPRCONTROL, &byte, "PPRCONTROL")) return false;
      byte = static_cast<unsigned char>((byte & kControlLines) | (port->control & ~kControlLines));
      break;
    case 3:
    case 4: {
      uint8_t read = 0xFF;
      if (!EppCycle(*port, offset == 3, false, &read)) return false;
      byte = read;
      break;
    }
    case kExtendedOffset + 2:
      byte = port->ecr;
      break;
    default:  // registers ppdev does not reach read as floating
      break;
  }
  *value = byte;
  return true;
}

bool PpdevBackend::Write(uint32_t address, uint8_t value) {
  uint32_t offset = 0;
  Port* port = Owner(address, &offset);
  if (port == nullptr) return Fail("No parallel port is claimed at " + Hex(address) + ".");
  switch (offset) {
    case 0: {
      unsigned char byte = value;
      return Call(*port, PPWDATA, &byte, "PPWDATA");
    }
    case 1:
      // The driver clears the chip's flag after each cycle; this clears it as the program
      // sees it.
      if (value & kEppTimeoutBit) port->eppTimeout = false;
      return true;
    case 2:
      return WriteControl(*port, value);
    case 3:
    case 4:
      return EppCycle(*port, offset == 3, true, &value);
    case kExtendedOffset + 2:
      port->ecr = value;
      return true;
    default:  // the ECP registers ppdev does not reach
      return true;
  }
}

}  // namespace zx
