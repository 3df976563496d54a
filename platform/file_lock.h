// An exclusive advisory lock on a file (flock): held for as long as its object holds it, and
// dropped by the kernel when the holder ends, however it ends, so a program that crashed keeps
// no lock behind. Taking it never waits for another holder.
//
// The lock belongs to one open of the file: two FileLocks on one path conflict in one process
// as they do between two programs.
#pragma once

#include <string>

namespace zx {

class FileLock {
 public:
  enum class Result { kHeld, kBusy, kFailed };

  FileLock() = default;
  // Release.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens `path` (created private to the user when missing; a symbolic link is refused) and
  // locks it exclusively without waiting: kHeld. kBusy when another open of the file holds the
  // lock, or when its holder removed the file between this open and this lock (the lock would be
  // on a file nobody else sees). kFailed when the file cannot be opened or locked. Problem()
  // says why in both cases. A lock held before is released first.
  Result Acquire(const std::string& path);
  bool Held() const { return fd_ >= 0; }
  // The open file while held (-1 otherwise): the holder may write into it.
  int Descriptor() const { return fd_; }
  // "<path>: held by another program" or "<path>: <the system's reason>".
  const std::string& Problem() const { return problem_; }
  // The system's error number of the last kFailed (0 after kHeld or kBusy).
  int Error() const { return error_; }

  // Unlocks and closes; the file stays where it is.
  void Release();
  // Removes the file, then unlocks and closes (a later holder opens a new file).
  void ReleaseRemoving();

 private:
  int fd_ = -1;
  std::string path_;
  std::string problem_;
  int error_ = 0;
};

// How FileLock::Acquire locks the file it has just opened: flock(fd, operation). Tests install a
// function that does what another program may do between that open and the lock (remove the
// file, put another one in its place) or that refuses, as a file system without locks does;
// nullptr restores flock. Returns the previous function.
using FileLockFunction = int (*)(int fd, int operation);
FileLockFunction InstallFileLockFunction(FileLockFunction function);

}  // namespace zx
