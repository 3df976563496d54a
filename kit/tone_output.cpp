/*
 * Drives the console's tone generator through a device opened at the first Tone call and kept
 * until destruction, which silences it before closing.
 */
#include "kit/tone_output.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>

namespace zx {

namespace {
int gDeviceOpenAttempts = 0;
}  // namespace

int ConsoleTone::DeviceOpenAttempts() {
  return gDeviceOpenAttempts;
}

ConsoleTone::~ConsoleTone() {
  if (fd_ >= 0) {
    ioctl(fd_, KIOCSOUND, 0);
    close(fd_);
  }
}

void ConsoleTone::Tone(uint32_t divisor) {
  if (!tried_) {
    // Set before the search, so a failed one is not repeated at each tone.
    tried_ = true;
    for (const char* device : {"/dev/tty0", "/dev/console"}) {
      ++gDeviceOpenAttempts;
      const int fd = open(device, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) continue;
      // Divisor 0 tries the device without a sound.
      if (ioctl(fd, KIOCSOUND, 0) == 0) {
        fd_ = fd;
        break;
      }
      close(fd);
    }
  }
  if (fd_ >= 0) ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(divisor));
}

}  // namespace zx
