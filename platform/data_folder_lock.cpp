#include "platform/data_folder_lock.h"

#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>

namespace zx {

namespace {

bool gShared = false;
FolderLockFunction gLockFolder = nullptr;

constexpr char kAnotherProgram[] = "another program";
// The most of a lock file read for its holder's name.
constexpr size_t kHolderBytes = 64;
// Open flags for a name in the data folder that may be anything: never through a symbolic
// link, never waiting on a named pipe.
constexpr int kOpenAsIs = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool AllOf(const std::string& text, size_t from, size_t to, int (*is)(int)) {
  for (size_t i = from; i < to; ++i)
    if (!is(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

int IsNameCharacter(int c) {
  return std::isalnum(c) || c == '_' || c == '-' || c == '.';
}

int IsDigit(int c) {
  return std::isdigit(c);
}

int LockFolder(int fd, int operation) {
  return gLockFolder != nullptr ? gLockFolder(fd, operation) : ::flock(fd, operation);
}

int OpenFolder(const std::string& folder) {
  return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool Runs(long long pid) {
  return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The holder the folder's lock file names. A file that cannot be read names "another program";
// so does one that names a process that no longer runs (an earlier holder's text, where the
// present holder could not write its own).
std::string ReadHolder(const std::string& folder) {
  const int fd = ::open((folder + kDataFolderLockFile).c_str(), O_RDONLY | kOpenAsIs);
  if (fd < 0) return kAnotherProgram;
  std::string contents(kHolderBytes, '\0');
  struct stat st {};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    n = ::pread(fd, contents.data(), contents.size(), 0);
  ::close(fd);
  contents.resize(n > 0 ? static_cast<size_t>(n) : 0);
  const std::string text = DataFolderHolderText(contents);
  if (text == kAnotherProgram) return text;
  return Runs(std::stoll(contents.substr(contents.find(' ') + 1))) ? text : kAnotherProgram;
}

// The holder's name for the programs that start later, where the lock file can be written; the
// lock is what counts.
void WriteHolder(const std::string& folder, const std::string& text) {
  const int fd =
      ::open((folder + kDataFolderLockFile).c_str(), O_WRONLY | O_CREAT | kOpenAsIs, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0 &&
      ::pwrite(fd, text.data(), text.size(), 0) < 0) {
    // A name half written reads as "another program".
  }
  ::close(fd);
}

}  // namespace

std::string DataFolderHolderText(const std::string& contents) {
  const size_t blank = contents.find(' ');
  const size_t end = contents.size() && contents.back() == '\n' ? contents.size() - 1 : 0;
  if (blank == std::string::npos || blank == 0 || blank > 32 || end <= blank + 1 ||
      end - blank - 1 > 10 || !AllOf(contents, 0, blank, IsNameCharacter) ||
      !AllOf(contents, blank + 1, end, IsDigit))
    return kAnotherProgram;
  return contents.substr(0, blank) + " (process " + contents.substr(blank + 1, end - blank - 1) +
         ")";
}

DataFolderLock::~DataFolderLock() {
  Release();
}

bool DataFolderLock::Acquire(const std::string& folder, const std::string& program) {
  Release();
  acquired_ = true;
  folder_ = folder;
  const int fd = OpenFolder(folder);
  if (fd >= 0 && LockFolder(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    state_ = State::kOwner;
    WriteHolder(folder, program + " " + std::to_string(::getpid()) + "\n");
    return true;
  }
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (fd >= 0 && error == EWOULDBLOCK) {
    state_ = State::kHeldByAnother;
    holder_ = ReadHolder(folder);
  } else {
    state_ = State::kUnlocked;
    problem_ = std::strerror(error);
  }
  gShared = true;
  return false;
}

bool DataFolderLock::HolderStillHolds() const {
  if (state_ != State::kHeldByAnother) return false;
  const int fd = OpenFolder(folder_);
  if (fd < 0) return false;
  bool held = false;
  if (LockFolder(fd, LOCK_EX | LOCK_NB) == 0)
    LockFolder(fd, LOCK_UN);
  else
    held = errno == EWOULDBLOCK && ReadHolder(folder_) == holder_;
  ::close(fd);
  return held;
}

void DataFolderLock::Release() {
  if (!acquired_) return;
  acquired_ = false;
  if (fd_ >= 0) {
    LockFolder(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
  if (state_ != State::kOwner) gShared = false;
  state_ = State::kOwner;
  holder_.clear();
  problem_.clear();
}

FolderLockFunction InstallFolderLockFunction(FolderLockFunction function) {
  const FolderLockFunction previous = gLockFolder;
  gLockFolder = function;
  return previous;
}

std::string DataFolderTempName(const std::string& name) {
  if (!gShared) return name;
  const size_t dot = name.rfind('.');
  const std::string id = "." + std::to_string(::getpid());
  return dot == std::string::npos ? name + id : name.substr(0, dot) + id + name.substr(dot);
}

bool IsDataFolderTempName(const std::string& file, const std::string& name) {
  if (file == name) return true;
  const size_t dot = name.rfind('.');
  const size_t stem = dot == std::string::npos ? name.size() : dot;
  const size_t ext = name.size() - stem;
  // The stem, '.', 1 to 10 digits, the extension.
  if (file.size() < stem + 2 + ext || file.size() > stem + 11 + ext) return false;
  return file.compare(0, stem, name, 0, stem) == 0 && file[stem] == '.' &&
         file.compare(file.size() - ext, ext, name, stem, ext) == 0 &&
         AllOf(file, stem + 1, file.size() - ext, IsDigit);
}

std::vector<std::string> RemoveLeftTempFiles(const std::string& folder, const std::string& name) {
  return RemoveUnheldFiles(
      folder, [&name](const std::string& file) { return IsDataFolderTempName(file, name); });
}

}  // namespace zx
