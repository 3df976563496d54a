#include "kit/ppdev_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zx {

namespace {

constexpr uint8_t kControlLines = 0x0F;  // strobe, autofd, init, selectin
constexpr uint8_t kControlReverse = 0x20;

int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

PpdevBackend::PpdevBackend(std::string procFolder, std::string deviceFolder)
    : procFolder_(std::move(procFolder)), deviceFolder_(std::move(deviceFolder)) {}

PpdevBackend::~PpdevBackend() {
  for (Port& port : ports_) {
    Ioctl(port.fd, PPRELEASE, nullptr);
    close(port.fd);
  }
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

PpdevBackend::Port* PpdevBackend::Owner(uint32_t address, uint32_t* offset) {
  for (Port& port : ports_) {
    if (PortRegisterOffset(port.base, address, offset)) return &port;
  }
  return nullptr;
}

bool PpdevBackend::Claim(uint32_t first, uint32_t count) {
  if (count == 0) return false;
  uint32_t offset = 0;
  if (Port* port = Owner(first, &offset)) {
    uint32_t lastOffset = 0;
    return Owner(first + count - 1, &lastOffset) == port;
  }
  if (count > kPortSpan) return false;
  const std::string device = FindDevice(first);
  if (device.empty()) return false;
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  if (Ioctl(fd, PPCLAIM, nullptr) < 0) {
    close(fd);
    return false;
  }
  Port port;
  port.base = first;
  port.fd = fd;
  unsigned char control = 0;
  if (Ioctl(fd, PPRCONTROL, &control) == 0) port.control = control;
  ports_.push_back(port);
  return true;
}

void PpdevBackend::Release(uint32_t first, uint32_t) {
  for (auto it = ports_.begin(); it != ports_.end(); ++it) {
    if (it->base != first) continue;
    Ioctl(it->fd, PPRELEASE, nullptr);
    close(it->fd);
    ports_.erase(it);
    return;
  }
}

bool PpdevBackend::SetMode(Port& port, int mode) {
  if (port.mode == mode) return true;
  if (Ioctl(port.fd, PPSETMODE, &mode) < 0) return false;
  port.mode = mode;
  return true;
}

uint8_t PpdevBackend::Read(uint32_t address) {
  uint32_t offset = 0;
  Port* port = Owner(address, &offset);
  if (port == nullptr) return 0xFF;
  unsigned char value = 0xFF;
  switch (offset) {
    case 0:
      Ioctl(port->fd, PPRDATA, &value);
      break;
    case 1:
      Ioctl(port->fd, PPRSTATUS, &value);
      break;
    case 2:
      if (Ioctl(port->fd, PPRCONTROL, &value) == 0)
        value =
            static_cast<unsigned char>((value & kControlLines) | (port->control & ~kControlLines));
      break;
    case 3:
      if (!SetMode(*port, IEEE1284_MODE_EPP | IEEE1284_ADDR) || read(port->fd, &value, 1) != 1)
        value = 0xFF;
      break;
    case 4:
      if (!SetMode(*port, IEEE1284_MODE_EPP) || read(port->fd, &value, 1) != 1) value = 0xFF;
      break;
    case kExtendedOffset + 2:
      value = port->ecr;
      break;
    default:
      break;
  }
  return value;
}

void PpdevBackend::Write(uint32_t address, uint8_t value) {
  uint32_t offset = 0;
  Port* port = Owner(address, &offset);
  if (port == nullptr) return;
  unsigned char byte = value;
  switch (offset) {
    case 0:
      Ioctl(port->fd, PPWDATA, &byte);
      break;
    case 2: {
      unsigned char lines = value & kControlLines;
      Ioctl(port->fd, PPWCONTROL, &lines);
      int reverse = (value & kControlReverse) ? 1 : 0;
      if (reverse != port->reverse && Ioctl(port->fd, PPDATADIR, &reverse) == 0)
        port->reverse = reverse;
      port->control = value;
      break;
    }
    case 3:
      if (SetMode(*port, IEEE1284_MODE_EPP | IEEE1284_ADDR)) (void)!write(port->fd, &byte, 1);
      break;
    case 4:
      if (SetMode(*port, IEEE1284_MODE_EPP)) (void)!write(port->fd, &byte, 1);
      break;
    case kExtendedOffset + 2:
      port->ecr = value;
      break;
    default:  // the status register and the ECP registers: not reachable through ppdev
      break;
  }
}

}  // namespace zx
