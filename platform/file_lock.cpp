#include "platform/file_lock.h"

#include <dirent.h>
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
  return OpenLocked(path, O_CREAT, 0600, false);
}

FileLock::Result FileLock::Create(const std::string& path, unsigned mode) {
  return OpenLocked(path, O_CREAT | O_EXCL, mode, true);
}

FileLock::Result FileLock::OpenLocked(const std::string& path, int flags, unsigned mode,
                                      bool lockless) {
  Release();
  problem_.clear();
  error_ = 0;
  path_ = path;
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | flags, static_cast<mode_t>(mode));
  if (fd < 0) {
    error_ = errno;
    problem_ = path + ": " + std::strerror(error_);
    return error_ == EEXIST && (flags & O_EXCL) != 0 ? Result::kExists : Result::kFailed;
  }
  return Lock(fd, lockless);
}

FileLock::Result FileLock::Lock(int fd, bool lockless) {
  if (LockFile(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    if (!busy && lockless) {
      fd_ = fd;
      return Result::kHeld;
    }
    error_ = busy ? 0 : errno;
    problem_ = path_ + (busy ? std::string(": held by another program")
                             : ": " + std::string(std::strerror(error_)));
    ::close(fd);
    return busy ? Result::kBusy : Result::kFailed;
  }
  // The holder before us may have removed the file between our open and our lock: then the
  // lock is on a file nobody else will see, and it counts as held by another program.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path_.c_str(), &named) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    problem_ = path_ + ": held by another program";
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

std::vector<std::string> RemoveUnheldFiles(const std::string& folder,
                                           const std::function<bool(const std::string&)>& matches) {
  // Never through a symbolic link, never waiting on a named pipe.
  constexpr int kOpenAsIs = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  std::vector<std::string> removed;
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return removed;
  std::vector<std::string> names;
  const int listed = ::dup(dir);
  if (DIR* list = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    while (const dirent* entry = ::readdir(list))
      if (matches(entry->d_name)) names.push_back(entry->d_name);
    ::closedir(list);
  } else if (listed >= 0) {
    ::close(listed);
  }
  for (const std::string& file : names) {
    const int fd = ::openat(dir, file.c_str(), O_RDONLY | kOpenAsIs);
    if (fd < 0) continue;  // a symbolic link among them
    // Not held: its writer has ended. Removed while this lock is held, and only when the name
    // is still that file, so a writer that opens the name now finds its file gone and makes
    // a new one.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        ::unlinkat(dir, file.c_str(), 0) == 0)
      removed.push_back(file);
    ::close(fd);
  }
  ::close(dir);
  return removed;
}

}  // namespace zx
