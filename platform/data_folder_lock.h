// Who owns the data folder. The first program started on a data folder takes the lock file
// "ZxDataFolder.lck" there (a FileLock, which a program that crashed does not keep) and holds it
// for its whole life: it owns the folder's kept state and settings. A program started while
// another holds it works as usual but leaves that state to the holder: it writes none of it, and
// its temporary files in the folder carry its process id, so the two never share one.
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace zx {

inline constexpr char kDataFolderLockFile[] = "ZxDataFolder.lck";

class DataFolderLock {
 public:
  DataFolderLock() = default;
  // Release.
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Takes the lock of `folder` (ending with '/') for `program` ("ZxPar"), whose name and process
  // id go into the file for the programs that start later. True when this program owns the
  // folder: it took the lock, or no lock can be had there at all (a folder that cannot hold the
  // file: nobody holds it, and the program works as it always has). False when another program
  // holds it; Holder() then names that program.
  bool Acquire(const std::string& folder, const std::string& program);
  bool Owner() const { return owner_; }
  // The other program as its lock file names it, "ZxPar (process 4242)", else "another program".
  const std::string& Holder() const { return holder_; }
  // Gives the folder up (the file stays for the next holder); the program owns it no longer.
  void Release();

 private:
  FileLock lock_;
  bool owner_ = true;
  bool acquired_ = false;
  std::string holder_;
};

// True while this process works on a data folder another program holds.
bool SharesDataFolder();
// The name of a temporary file of the data folder for this process: `name` itself, or while the
// folder is shared, `name` with the process id before its extension ("ZxLoad.4242.tmp").
std::string DataFolderTempName(const std::string& name);

// The holder text of a lock file's contents "<program> <process id>\n" (a program name of
// letters, digits, '_', '-' and '.', at most 32 characters; a process id of 1 to 10 digits):
// "ZxPar (process 4242)". Anything else: "another program".
std::string DataFolderHolderText(const std::string& contents);

}  // namespace zx
