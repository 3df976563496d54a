// Who owns the data folder. The first program started on a data folder takes an exclusive lock
// on the folder itself (flock on the open folder, which the kernel drops when the program ends,
// however it ends, and which no file in the folder can spoil) and holds it for its whole life:
// it owns the folder's kept state and settings. As a courtesy it writes its name and process id
// into "ZxDataFolder.lck" there, where that file can be written, so that a program started
// later can name it.
//
// A program started while another holds the lock works as usual but leaves that state to the
// holder: it writes none of it, and its temporary files in the folder carry its process id, so
// the two never share one. A program that can take no lock at all (a file system without locks)
// cannot know that it is alone: it behaves as the second program does.
#pragma once

#include <string>
#include <vector>

namespace zx {

inline constexpr char kDataFolderLockFile[] = "ZxDataFolder.lck";

class DataFolderLock {
 public:
  enum class State {
    kOwner,          // this program holds the lock (also before Acquire)
    kHeldByAnother,  // another program held it when this one started
    kUnlocked,       // no lock could be had: Problem() says why
  };

  DataFolderLock() = default;
  // Release.
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Takes the lock of `folder` (ending with '/') for `program` ("ZxPar"), whose name and process
  // id go into the lock file for the programs that start later. True when this program owns the
  // folder. False when another program holds it (Holder() then names that program) or when no
  // lock can be had there (Problem() says why).
  bool Acquire(const std::string& folder, const std::string& program);
  State GetState() const { return state_; }
  bool Owner() const { return state_ == State::kOwner; }
  // The other program as the lock file names it, "ZxPar (process 4242)", else "another program"
  // (a file that cannot be read, or that names a process that no longer runs).
  const std::string& Holder() const { return holder_; }
  // Why no lock could be had: the system's reason ("No locks available").
  const std::string& Problem() const { return problem_; }
  // True while the program that held the folder when this one started holds it still: the lock
  // is held and the lock file names the same holder. Looking takes the lock for a moment when
  // it is free. False in any other state.
  bool HolderStillHolds() const;
  // Gives the folder up (the lock file stays); the program owns it no longer.
  void Release();

 private:
  int fd_ = -1;
  State state_ = State::kOwner;
  bool acquired_ = false;
  std::string folder_;
  std::string holder_;
  std::string problem_;
};

// How a folder is locked: flock(fd, operation) on the open folder. Tests install a function
// that refuses, as a file system without locks does; nullptr restores flock. Returns the
// previous function.
using FolderLockFunction = int (*)(int fd, int operation);
FolderLockFunction InstallFolderLockFunction(FolderLockFunction function);

// The name of a temporary file of the data folder for this process: `name` itself, or while the
// folder is shared, `name` with the process id before its extension ("ZxLoad.4242.tmp").
std::string DataFolderTempName(const std::string& name);
// True when `file` is a name DataFolderTempName gives for `name` in some process: `name` itself
// or `name` with 1 to 10 digits before its extension ("ZxLoad.tmp", "ZxLoad.4242.tmp").
bool IsDataFolderTempName(const std::string& file, const std::string& name);
// Removes from `folder` the temporary files of the forms of `name` (IsDataFolderTempName) that
// no program holds: their writers hold a FileLock on them while they live, and the kernel drops
// it when a writer dies, so what is not held was left by a program that ended. Regular files
// only; a symbolic link is never followed nor removed. Returns the names removed.
std::vector<std::string> RemoveLeftTempFiles(const std::string& folder, const std::string& name);

// The holder text of a lock file's contents "<program> <process id>\n" (a program name of
// letters, digits, '_', '-' and '.', at most 32 characters; a process id of 1 to 10 digits):
// "ZxPar (process 4242)". Anything else: "another program".
std::string DataFolderHolderText(const std::string& contents);

}  // namespace zx
