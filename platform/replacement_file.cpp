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

SyncFunction InstallSyncFunction(SyncFunction function) {
  const SyncFunction previous = gSync;
  gSync = function;
  return previous;
}

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    const std::string named = std::filesystem::canonical(target, ec).string();
    if (!ec && !named.empty()) target_ = named;
  }
  const size_t slash = target_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = target_.substr(folder.size());
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_ = folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) +
            ".tmp";
    fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    errno_ = errno;
    temp_.clear();
    out_ = std::make_unique<FileOutput>(-1);
    out_->setstate(std::ios::badbit);
    return;
  }
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  fd_ = fd;
  out_ = std::make_unique<FileOutput>(fd_);
  opened_ = true;
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) std::remove(temp_.c_str());
}

bool ReplacementFile::Close() {
  if (closed_) return written_;
  closed_ = true;
  if (!opened_) return false;
  errno = 0;
  bool ok = out_->Buffer().Flush() && out_->good();
  if (!ok) errno = out_->Buffer().ErrorNumber();
  if (ok && SyncFile(fd_) != 0) ok = false;
  if (close(fd_) != 0 && ok) ok = false;
  fd_ = -1;
  if (!ok) errno_ = errno;
  written_ = ok;
  return ok;
}

bool ReplacementFile::Commit() {
  if (committed_) return true;
  if (!Close()) return false;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    errno_ = errno;
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace zx
