#include "usb/usb_lock_file.h"

#include <unistd.h>

#include "platform/folders.h"

namespace zx {

std::string UsbLockFilePath() {
  return DocumentsFolder() + "ZXR7USB.tkn";
}

UsbLockFile::~UsbLockFile() {
  Close();
}

bool UsbLockFile::Open() {
  // A lock this object held is released first (FileLock::Acquire).
  if (lock_.Acquire(UsbLockFilePath()) != FileLock::Result::kHeld) return false;
  if (::ftruncate(lock_.Descriptor(), 0) != 0) {
    // An empty lock file is only tidier; the lock is what counts.
  }
  return true;
}

void UsbLockFile::Close() {
  lock_.ReleaseRemoving();
}

void UsbLockFile::CloseKeepingFile() {
  lock_.Release();
}

}  // namespace zx
