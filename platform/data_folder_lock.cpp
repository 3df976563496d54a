#include "platform/data_folder_lock.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace zx {

namespace {

bool gShared = false;

// The most of a lock file read for its holder's name.
constexpr size_t kHolderBytes = 64;

bool AllOf(const std::string& text, size_t from, size_t to, int (*is)(int)) {
  for (size_t i = from; i < to; ++i)
    if (!is(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

int IsNameCharacter(int c) {
  return std::isalnum(c) || c == '_' || c == '-' || c == '.';
}

}  // namespace

std::string DataFolderHolderText(const std::string& contents) {
  const size_t blank = contents.find(' ');
  const size_t end = contents.size() && contents.back() == '\n' ? contents.size() - 1 : 0;
  if (blank == std::string::npos || blank == 0 || blank > 32 || end <= blank + 1 ||
      end - blank - 1 > 10 || !AllOf(contents, 0, blank, IsNameCharacter) ||
      !AllOf(contents, blank + 1, end, [](int c) { return std::isdigit(c); }))
    return "another program";
  return contents.substr(0, blank) + " (process " + contents.substr(blank + 1, end - blank - 1) +
         ")";
}

DataFolderLock::~DataFolderLock() {
  Release();
}

bool DataFolderLock::Acquire(const std::string& folder, const std::string& program) {
  Release();
  const std::string path = folder + kDataFolderLockFile;
  switch (lock_.Acquire(path)) {
    case FileLock::Result::kHeld: {
      // Who holds it, for the programs that start later.
      const std::string text = program + " " + std::to_string(getpid()) + "\n";
      const int fd = lock_.Descriptor();
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) {
        // The name is only a courtesy; the lock is what counts.
      }
      break;
    }
    case FileLock::Result::kBusy: {
      std::ifstream in(path, std::ios::binary);
      std::string contents(kHolderBytes, '\0');
      in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
      contents.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
      holder_ = DataFolderHolderText(contents);
      owner_ = false;
      gShared = true;
      break;
    }
    case FileLock::Result::kFailed:
      break;
  }
  acquired_ = true;
  return owner_;
}

void DataFolderLock::Release() {
  if (!acquired_) return;
  acquired_ = false;
  lock_.Release();
  if (!owner_) gShared = false;
  owner_ = true;
  holder_.clear();
}

bool SharesDataFolder() {
  return gShared;
}

std::string DataFolderTempName(const std::string& name) {
  if (!gShared) return name;
  const size_t dot = name.rfind('.');
  const std::string id = "." + std::to_string(getpid());
  return dot == std::string::npos ? name + id : name.substr(0, dot) + id + name.substr(dot);
}

}  // namespace zx
