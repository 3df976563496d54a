#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zx {

namespace {

FileLockFunction gLockFile = nullptr;

int LockFile(int fd, int operation) {
  return gLockFile != nullptr ? gLockFile(fd, operation) : ::flock(fd, operation);
}

}  // namespace

FileLockFunction InstallFileLockFunction(FileLockFunction function) {
  const FileLockFunction previous = gLockFile;
  gLockFile = function;
  return previous;
}

FileLock::~FileLock() {
  Release();
}

FileLock::Result FileLock::Acquire(const std::string& path) {
  Release();
  problem_.clear();
  error_ = 0;
  path_ = path;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = errno;
    problem_ = path + ": " + std::strerror(error_);
    return Result::kFailed;
  }
  if (LockFile(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    error_ = busy ? 0 : errno;
    problem_ = path + (busy ? std::string(": held by another program")
                            : ": " + std::string(std::strerror(error_)));
    ::close(fd);
    return busy ? Result::kBusy : Result::kFailed;
  }
  // The holder before us may have removed the file between our open and our lock: then the
  // lock is on a file nobody else will see, and it counts as held by another program.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    problem_ = path + ": held by another program";
    ::close(fd);
    return Result::kBusy;
  }
  fd_ = fd;
  return Result::kHeld;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

void FileLock::ReleaseRemoving() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  Release();
}

}  // namespace zx
