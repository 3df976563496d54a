// The load copy: a data file is copied whole into the per-user data folder ("ZxLoad.tmp")
// before it is read, so the readers work on a file nobody else changes under them.
//
// The program that makes a copy holds a lock on it (a FileLock) until it has removed it; the
// kernel drops the lock when the program dies, however it dies. A copy nobody holds is one a
// program that ended left behind: the data folder's owner removes those when it starts
// (RemoveLeftTempFiles).
//
// The copy says what went wrong and where: a file that cannot be read is the file's fault; a
// copy that cannot be made (no permission, no space) names the data folder and the reason, in
// the log and in an error box, as every failed load is shown to the user. A copy that cannot fit
// into the folder's free space is refused before it starts. A copy that takes long shows the
// progress dialog with Cancel; a cancelled or failed copy leaves no load copy behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zx {

class FileLock;

// The load copy's name in the data folder (a program on a folder it does not own puts its
// process id into it: DataFolderTempName).
inline constexpr char kLoadCopyName[] = "ZxLoad.tmp";

// What the load copy asks of the system. Tests install their own to fake a full disk, a
// failing write or a slow copy.
class LoadCopySystem {
 public:
  virtual ~LoadCopySystem() = default;
  // The bytes this user may still write in the folder; false when that cannot be told.
  virtual bool FreeBytes(const std::string& folder, uint64_t* bytes);
  // Makes `out` share the blocks of `in` (a copy without moving the data, where the file
  // system can); false when it cannot.
  virtual bool Clone(int in, int out);
  // Copies up to `n` bytes from `in` to `out`, each at its own file position, and moves both
  // positions on. The bytes copied (fewer than asked is no error), 0 at the end of the source,
  // or -1 with errno set.
  virtual long long CopyPiece(int in, int out, size_t n);
};

// The installed system (the real one when none is installed).
LoadCopySystem& GetLoadCopySystem();
// Installs `system` (not owned; nullptr restores the real one); returns the previous.
LoadCopySystem* InstallLoadCopySystem(LoadCopySystem* system);

// The copy of one load shows the progress dialog once it has run this long.
inline constexpr uint32_t kLoadCopyDialogAfterMs = 500;
// The most a copy moves between two looks at the progress dialog.
inline constexpr size_t kLoadCopyPiece = size_t{16} << 20;

// Copies `source` over `target` (created private to the user; a symbolic link is never followed)
// and keeps `target` locked in `hold` (a lock held before is released first): the caller removes
// the copy with hold->ReleaseRemoving() once it has read it. On failure the reason goes to the
// log at `level` (a copy the data folder cannot take also to an error box) and no target is
// left; a copy cancelled in its progress dialog logs "User break !". True when the copy is
// whole.
bool MakeLoadCopy(const std::string& source, const std::string& target, int level, FileLock* hold);

}  // namespace zx
