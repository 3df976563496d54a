// A file written under a temporary name beside its target and renamed over the target only
// when it is complete, so that a failed or abandoned write leaves the target as it was.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "platform/file_output.h"

namespace zx {

class ReplacementFile {
 public:
  // Creates the temporary file: hidden, in the target's folder, with the target's permissions
  // (a new target: 0666 less the umask). A target that is a symbolic link is replaced at the
  // file the link names.
  explicit ReplacementFile(const std::string& target);
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  bool Opened() const { return opened_; }
  std::ostream& Stream() { return *out_; }
  // Flushes the stream, writes the file to the disk and closes it; false when any of that
  // failed (a second call answers as the first did). The stream hands what it writes to the
  // disk as it goes, so the wait here is for the last part only.
  bool Close();
  // Closes the file when it is still open and renames it over the target.
  bool Commit();

  const std::string& TemporaryPath() const { return temp_; }
  // The errno of the step that failed; 0 when none did or the stream did not say.
  int ErrorNumber() const { return errno_; }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<FileOutput> out_;
  bool opened_ = false;
  bool closed_ = false;
  bool written_ = false;
  bool committed_ = false;
  int errno_ = 0;
};

// The call that hands a file's data to the disk before it replaces its target (fsync). Tests
// install one that fails, as a disk with an I/O error does; nullptr restores fsync. Returns
// the previous function.
using SyncFunction = int (*)(int fd);
SyncFunction InstallSyncFunction(SyncFunction function);

}  // namespace zx
