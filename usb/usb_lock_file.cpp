#include "usb/usb_lock_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/folders.h"

namespace zx {

std::string UsbLockFilePath() {
  return DocumentsFolder() + "ZXR7USB.tkn";
}

UsbLockFile::~UsbLockFile() {
  Close();
}

bool UsbLockFile::Open() {
  Close();
  problem_.clear();
  path_ = UsbLockFilePath();
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    problem_ = path_ + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    problem_ = path_ + (errno == EWOULDBLOCK ? std::string(": held by another program")
                                             : ": " + std::string(std::strerror(errno)));
    ::close(fd);
    return false;
  }
  // The holder before us may have deleted the file between our open and our lock: then the
  // lock is on a file nobody else will see, and the search is refused like a held lock.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path_.c_str(), &named) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    problem_ = path_ + ": held by another program";
    ::close(fd);
    return false;
  }
  if (::ftruncate(fd, 0) != 0) {
    // An empty lock file is only tidier; the lock is what counts.
  }
  fd_ = fd;
  return true;
}

void UsbLockFile::Close() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  CloseKeepingFile();
}

void UsbLockFile::CloseKeepingFile() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace zx
