// A file written under a temporary name beside its target and renamed over the target only
// when it is complete, so that a failed or abandoned write leaves the target as it was.
//
// The writer holds a lock on its temporary file (a FileLock) from its making to its rename or
// removal; the kernel drops the lock when the writer dies, however it dies. A later file
// written to the same target removes the temporary files of that target that nobody holds
// (those of writers that ended), never a running writer's.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "platform/file_lock.h"
#include "platform/file_output.h"

namespace zx {

class ReplacementFile {
 public:
  // Removes the target's temporary files that no writer holds, then creates its own: hidden,
  // in the target's folder, with the target's permissions (a new target: 0666 less the umask).
  // A target that is a symbolic link is replaced at the file the link names.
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
  FileLock lock_;  // the temporary file, held until it is renamed or removed
  int fd_ = -1;    // the stream's own descriptor of it, whose close reports a failed write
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
// True when `file` is a name a ReplacementFile of the target `name` (without its folder) gives
// its temporary file in some process: '.', the name, '.', the process id, '-', the attempt and
// ".tmp" (".keep.bin.4242-0.tmp"), each number of 1 to 10 digits.
bool IsReplacementTempName(const std::string& file, const std::string& name);

using SyncFunction = int (*)(int fd);
SyncFunction InstallSyncFunction(SyncFunction function);

}  // namespace zx
