#include "formats/load_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/file_io.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "services/shell.h"

namespace zx {

bool LoadCopySystem::FreeBytes(const std::string& folder, uint64_t* bytes) {
  struct statvfs fs {};
  if (statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return false;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return true;
}

bool LoadCopySystem::Clone(int in, int out) {
  return ioctl(out, FICLONE, in) == 0;
}

long long LoadCopySystem::CopyPiece(int in, int out, size_t n) {
  const ssize_t k = copy_file_range(in, nullptr, out, nullptr, n, 0);
  if (k >= 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
    return k;
  // The kernel does not copy between these two files: read and write.
  thread_local std::vector<char> buffer;
  if (buffer.empty()) buffer.resize(size_t{1} << 20);
  const ssize_t got = read(in, buffer.data(), std::min(n, buffer.size()));
  if (got <= 0) return got;
  for (ssize_t done = 0; done < got;) {
    const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(got - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return -1;
    }
    done += w;
  }
  return got;
}

namespace {

LoadCopySystem gRealSystem;
LoadCopySystem* gSystem = nullptr;

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return fd_; }
  // Closes now; false (errno set) when the close reports an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The data folder cannot take the copy: logged, and shown in a box as every other load that
// fails is (the whole text: a long path must not cut the reason off).
void CopyFailed(int level, const std::string& source, const std::string& folder,
                const char* reason) {
  const std::string text =
      "Can not copy file : " + source + " into the data folder " + folder + " : " + reason + " !";
  PrintMsg(level, "%s", text.c_str());
  ShowMsgBoxCode(text.c_str(), kBoxOk | kIconStop);
}

// The progress dialog of a copy that takes long, in KiB so that any file fits its range.
class CopyProgress {
 public:
  explicit CopyProgress(uint64_t size) : size_(size), start_(GetTickMs()) {}
  ~CopyProgress() {
    if (shown_) CloseWorkDialog();
  }
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // Moves the dialog (shown once the copy has run long); true when Cancel was pressed.
  bool Cancelled(uint64_t copied) {
    if (!shown_) {
      if (GetTickMs() - start_ < kLoadCopyDialogAfterMs) return false;
      ShowWorkDialog("Copy the file to the data folder ...", 1);
      WorkDlgSetRange(ProgressValue(std::max<uint64_t>(Kib(size_), 1)), 0, 1);
      shown_ = true;
    }
    WorkDlgSetPos(ProgressValue(Kib(copied)));
    return WorkDlgPoll() != 0;
  }

 private:
  static uint64_t Kib(uint64_t bytes) { return (bytes + 1023) >> 10; }
  uint64_t size_;
  uint32_t start_;
  bool shown_ = false;
};

}  // namespace

LoadCopySystem& GetLoadCopySystem() {
  return gSystem != nullptr ? *gSystem : gRealSystem;
}

LoadCopySystem* InstallLoadCopySystem(LoadCopySystem* system) {
  LoadCopySystem* previous = gSystem;
  gSystem = system;
  return previous;
}

bool MakeLoadCopy(const std::string& source, const std::string& target, int level, FileLock* hold) {
  hold->Release();
  FileHandle in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat src {};
  struct stat dst {};
  // A folder cannot be loaded, and a file copied onto itself would be emptied.
  if (in.Get() < 0 || fstat(in.Get(), &src) != 0 || S_ISDIR(src.st_mode) ||
      (stat(target.c_str(), &dst) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
    PrintMsg(level, "Can not open file : %s !", source.c_str());
    return false;
  }
  const std::string folder = FolderOf(target);
  // The copy is locked before a byte goes into it, and stays locked while it lives. The data
  // folder's owner may remove a left copy of this name between the open and the lock: the lock
  // is then taken again, on a new file.
  FileLock::Result locked = FileLock::Result::kBusy;
  for (int attempt = 0; attempt < 3 && locked == FileLock::Result::kBusy; ++attempt)
    locked = hold->Acquire(target);
  if (locked != FileLock::Result::kHeld) {
    CopyFailed(level, source, folder,
               locked == FileLock::Result::kFailed ? std::strerror(hold->Error())
                                                   : "held by another program");
    return false;
  }
  // From here on every way out but a whole copy removes the target.
  bool whole = false;
  struct RemoveUnlessWhole {
    FileLock* hold;
    const bool& whole;
    ~RemoveUnlessWhole() {
      if (!whole) hold->ReleaseRemoving();
    }
  } cleanup{hold, whole};
  // The copy is written through a descriptor of its own, whose close reports a write the file
  // system could not finish; the lock stays with `hold`.
  FileHandle out(dup(hold->Descriptor()));
  if (out.Get() < 0 || ftruncate(out.Get(), 0) != 0) {
    CopyFailed(level, source, folder, std::strerror(errno));
    return false;
  }

  LoadCopySystem& system = GetLoadCopySystem();
  // Only the length known now is copied: a file that grows (or a device that never ends)
  // cannot fill the folder.
  const uint64_t size = S_ISREG(src.st_mode) ? static_cast<uint64_t>(src.st_size) : 0;
  if (size == 0 || !system.Clone(in.Get(), out.Get())) {
    uint64_t freeBytes = 0;
    if (system.FreeBytes(folder, &freeBytes) && size > freeBytes) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "not enough space, %llu bytes needed, %llu bytes free",
                    static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(freeBytes));
      CopyFailed(level, source, folder, reason);
      return false;
    }
    CopyProgress progress(size);
    for (uint64_t copied = 0; copied < size;) {
      const long long n =
          system.CopyPiece(in.Get(), out.Get(), std::min<uint64_t>(kLoadCopyPiece, size - copied));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        CopyFailed(level, source, folder, std::strerror(errno));
        return false;
      }
      if (n == 0) {
        // The file ended before its length: it shrank while it was copied.
        PrintMsg(level, "Can not open file : %s !", source.c_str());
        return false;
      }
      copied += static_cast<uint64_t>(n);
      if (progress.Cancelled(copied)) {
        PrintMsg(kMsgError, "User break !");
        return false;
      }
    }
  }
  if (!out.Close()) {
    CopyFailed(level, source, folder, std::strerror(errno));
    return false;
  }
  whole = true;
  return true;
}

}  // namespace zx
