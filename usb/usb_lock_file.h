// The lock file "ZXR7USB.tkn" that makes the search-and-claim of USB units exclusive between
// programs: created (emptied) and locked exclusively while one program searches and claims;
// another program that finds it locked does not wait.
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace zx {

// The lock file's path: in the documents folder (platform/folders.h).
std::string UsbLockFilePath();

class UsbLockFile {
 public:
  UsbLockFile() = default;
  // Closes the file and, when this object held the lock, deletes it (Close).
  ~UsbLockFile();
  UsbLockFile(const UsbLockFile&) = delete;
  UsbLockFile& operator=(const UsbLockFile&) = delete;

  // Creates or empties the file and locks it without waiting; false when another program
  // holds it or it cannot be created (the reason in Problem()).
  bool Open();
  bool Held() const { return lock_.Held(); }
  // Unlocks, deletes and closes (also done by the destructor).
  void Close();
  // Unlocks and closes, leaving the file where it is (the link check's way: the next holder
  // opens the same file, and a holder that meets a deleted one refuses it).
  void CloseKeepingFile();
  // Why the last Open failed: "<path>: held by another program" or the system's reason.
  const std::string& Problem() const { return lock_.Problem(); }

 private:
  FileLock lock_;
};

}  // namespace zx
