/*
 * Builds the new content in a locked temporary file, then swaps it in with one rename. The
 * constructor sweeps leftovers, makes and locks the file and opens the stream; the caller writes
 * to Stream() and calls Commit, which runs Close first. Failures are not thrown for these steps
 * but kept in errno_, and after a failed opening the stream is bad and Close and Commit return
 * false.
 */
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zx {

namespace {

SyncFunction gSync = nullptr;

int SyncFile(int fd) {
  return gSync != nullptr ? gSync(fd) : fsync(fd);
}

}  // namespace

bool IsReplacementTempName(const std::string& file, const std::string& name) {
  const std::string head = "." + name + ".";
  const std::string tail = ".tmp";
  if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
      file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // The process id and the attempt: digits, '-', digits.
  const std::string numbers = file.substr(head.size(), file.size() - head.size() - tail.size());
  // For "keep.bin", ".keep.bin.4242-0.tmp" leaves "4242-0": dash is 4, and both sides are digits.
  // A second dash fails the digit test of the right side.
  const size_t dash = numbers.find('-');
  const auto digits = [&numbers](size_t from, size_t to) {
    if (to <= from || to - from > 10) return false;
    for (size_t i = from; i < to; ++i)
      if (numbers[i] < '0' || numbers[i] > '9') return false;
    return true;
  };
  return dash != std::string::npos && digits(0, dash) && digits(dash + 1, numbers.size());
}

SyncFunction InstallSyncFunction(SyncFunction function) {
  const SyncFunction previous = gSync;
  gSync = function;
  return previous;
}

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  std::error_code ec;
  // rename would replace the link itself, so the path is resolved first; the temporary file then
  // lies in the real file's folder, as the rename needs one file system.
  if (std::filesystem::is_symlink(target, ec)) {
    const std::string named = std::filesystem::canonical(target, ec).string();
    if (!ec && !named.empty()) target_ = named;
  }
  const size_t slash = target_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = target_.substr(folder.size());
  // What writers that ended left of this target goes first; a running writer's file is held.
  RemoveUnheldFiles(folder,
                    [&name](const std::string& file) { return IsReplacementTempName(file, name); });
  FileLock::Result made = FileLock::Result::kFailed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) +
            ".tmp";
    made = lock_.Create(temp_, 0666);
    // A name that is taken, or lost to a sweep before the lock, moves on to the next attempt
    // number; other failures would only repeat.
    if (made == FileLock::Result::kHeld || made == FileLock::Result::kFailed) break;
  }
  // The stream writes through a descriptor of its own; the lock stays with lock_.
  if (made == FileLock::Result::kHeld) fd_ = fcntl(lock_.Descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) {
    errno_ = made == FileLock::Result::kHeld     ? errno
             : made == FileLock::Result::kFailed ? lock_.Error()
                                                 : EEXIST;
    lock_.ReleaseRemoving();
    temp_.clear();
    out_ = std::make_unique<FileOutput>(-1);
    out_->setstate(std::ios::badbit);
    return;
  }
  struct stat st {};
  // fchmod is not subject to the umask, so an existing target's permission bits carry over
  // exactly.
  if (stat(target_.c_str(), &st) == 0) fchmod(fd_, st.st_mode & 07777);
  out_ = std::make_unique<FileOutput>(fd_);
  opened_ = true;
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) close(fd_);
  // Removed while still held, so no sweep takes a file of the same name made since.
  if (!committed_) lock_.ReleaseRemoving();
}

bool ReplacementFile::Close() {
  if (closed_) return written_;
  closed_ = true;
  if (!opened_) return false;
  errno = 0;
  bool ok = out_->Buffer().Flush() && out_->good();
  // A stream can be bad without a failed write; errno_ then stays 0.
  if (!ok) errno = out_->Buffer().ErrorNumber();
  if (ok && SyncFile(fd_) != 0) ok = false;
  // The flock is shared with lock_'s descriptor, so closing this duplicate does not drop it.
  if (close(fd_) != 0 && ok) ok = false;
  fd_ = -1;
  if (!ok) errno_ = errno;
  written_ = ok;
  return ok;
}

bool ReplacementFile::Commit() {
  if (committed_) return true;
  if (!Close()) return false;
  // Renamed before the lock is released, or a sweep could remove the finished file in between.
  // After a failed rename, another Commit tries it again, since Close just repeats its answer.
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    errno_ = errno;
    return false;
  }
  committed_ = true;
  lock_.Release();
  return true;
}

}  // namespace zx
