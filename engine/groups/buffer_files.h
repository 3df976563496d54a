// The memory families' way between gMainBuffer and files: the load and save dialogs, a
// recent-file entry, and the buffer part of a project file, with what the status pane shows
// after each.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

class FileIO;
class TProgramableDevGroup;
struct TChecksumRange;

namespace zx {

// The buffer editor over gMainBuffer; then, with `postEditHook`, _FUN_PostEditBuf when the
// script defines it (before the checksum, as the flash groups run it); when the buffer was
// changed, its checksum and the changed mark are renewed in the status pane. The buffer's
// modified flag keeps an earlier change.
void EditMainBuffer(int* editorState, int blankFlag, int16_t cellBytes, TChecksumRange* range,
                    bool postEditHook);

// After a load that did not read its file whole (the pane already shows the checksum of what
// the buffer holds now): the file line names the file followed by " (read incomplete)", the
// changed mark compares the checksum with the baseline, which stays, and the pane is repainted.
void ShowReadIncomplete(const std::string& fileName);

// One read through `io` with the read type (FileIO::Read), the result its own. When it fails
// after writing gMainBuffer (what the reader placed stays there), the status pane stops naming
// the file loaded before: `showChecksum` puts the buffer's checksum in, then ShowReadIncomplete.
// A read that wrote nothing (a dialog cancelled, a file that cannot be opened) leaves the pane
// as it was.
int ReadShowingFailure(FileIO& io, int readType, const std::function<void()>& showChecksum);

// Loads gMainBuffer over the group's file options: through the load dialog when `recentName`
// is null (the chosen file's name into `name`), else from that stored name with the recent
// entry's `mode`. On success the name goes into the status pane, the buffer's checksum is
// shown, logged ("file Checksum = %s ") and taken as the baseline, and _FUN_FileToCfg runs
// when the script defines it. A failed load shows what stays (ReadShowingFailure). The result is
// the reader's.
//
// A load that places data past `deviceBytes` (the device's own buffer size; 0: not known)
// grows the buffer and keeps it, and says so: a log line and, after the file's name in the
// status pane, how many bytes lie beyond the device's end, which no device command programs.
// The group's Buffer Size option (`bufferSize`, may be null) then follows the buffer, so that
// neither the option sheet nor a project or the kept state cuts the loaded bytes off unasked.
int LoadMainBufferFile(TProgramableDevGroup& group, const char* recentName, int mode, int blankFlag,
                       int widthBits, std::string& name, uint64_t deviceBytes, int32_t* bufferSize);
// The save dialog; on success the name, the checksum and its baseline as after a load.
int SaveMainBufferFile(TProgramableDevGroup& group, int blankFlag, int widthBits,
                       std::string& name);
// A binary part of a project file: FileIO::ReadBinary (no announcement) of the options' size
// from the stream's position. 1 only when the stream held at least `whole` bytes: a part cut
// shorter is read as far as it goes and gives 0.
int ReadProjectPart(FileIO& io, std::istream& project, uint64_t whole);
// The buffer at the end of a project file: at most bufferSize bytes (ReadProjectPart). The
// writer wrote the smaller of bufferSize and the buffer's size then, which was never below a
// fresh buffer's: a part shorter than the smaller of bufferSize and gMainBuffer's size now is
// cut short. The checksum is shown (the baseline stays) and, when the part was whole, logged.
int ReadMainBufferFromProject(std::istream& project, int32_t bufferSize, int blankFlag,
                              int widthBits);
int WriteMainBufferToProject(std::ostream& project, int32_t bufferSize, int blankFlag,
                             int widthBits);

}  // namespace zx
