// An exclusive advisory lock on a file (flock): held for as long as its object holds it, and
// dropped by the kernel when the holder ends, however it ends, so a program that crashed keeps
// no lock behind. Taking it never waits for another holder.
//
// The lock belongs to one open of the file: two FileLocks on one path conflict in one process
// as they do between two programs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zx {

class FileLock {
 public:
  enum class Result { kHeld, kBusy, kFailed, kExists };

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
  // Makes `path` afresh (a name that is taken, a symbolic link among them: kExists) with `mode`
  // less the user's mask, and locks it as Acquire does: kHeld. kBusy when another program took
  // the new file from it before the lock (a sweep of files nobody holds, RemoveUnheldFiles): the
  // file is given up and the name is free again. kFailed when the file cannot be made. On a file
  // system that takes no locks the new file is kept open without one (kHeld): nothing can tell
  // whether its holder runs, so no sweep removes it either.
  Result Create(const std::string& path, unsigned mode);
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
  // Opens `path` with `flags` (and `mode` when it makes the file), then Lock.
  Result OpenLocked(const std::string& path, int flags, unsigned mode, bool lockless);
  // Locks the file just opened on `fd` (kept when held, else closed). `lockless`: a file system
  // that takes no locks keeps the file unlocked rather than failing.
  Result Lock(int fd, bool lockless);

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

// Removes from `folder` the files whose names `matches` accepts and that no program holds:
// their writers hold a FileLock on them while they live, and the kernel drops it when a writer
// dies, so what is not held was left by a program that ended. Regular files only; a symbolic
// link is never followed nor removed. Returns the names removed.
std::vector<std::string> RemoveUnheldFiles(const std::string& folder,
                                           const std::function<bool(const std::string&)>& matches);

}  // namespace zx
