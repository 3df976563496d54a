/*
 * Moves the contents of gMainBuffer between the editor, files and project streams, and keeps the
 * status pane in step. A load or save runs through a heap FileIO that the group can reach as
 * group.fileIO until it is deleted; the project parts use a FileIO on the stack over fresh options
 * that carry only a size. Editing and loading use the buffer's modified flag as a probe: they zero
 * it, look whether it was set, then merge the earlier value back. A successful load or save renews
 * the checksum and its baseline, while a broken load leaves the baseline alone.
 */
#include "engine/groups/buffer_files.h"

#include <algorithm>
#include <istream>

#include "buffers/buffer.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/group_ui.h"
#include "formats/file_io.h"
#include "formats/file_options.h"
#include "services/shell.h"

namespace zx {

namespace {
// The name in the pane; the checksum shown and taken as the baseline.
void ShowFile(const std::string& name, bool log) {
  SetFileNameField(name.c_str());
  SetChecksumField(gMainBuffer->SumSelection());
  if (log) PrintMsg(kMsgResult, "file Checksum = %s ", gDevView.checksumText);
  MarkChecksumBaseline();
  RefreshDevView();
}
}  // namespace

void EditMainBuffer(int* editorState, int blankFlag, int16_t cellBytes, TChecksumRange* range,
                    bool postEditHook) {
  // The flag is zeroed so that a set flag afterwards can only come from this edit or its script
  // hook; the earlier value is merged back at the end.
  const int before = gMainBuffer->modified;
  gMainBuffer->modified = 0;
  EditBufferDialog(editorState, gMainBuffer, blankFlag, cellBytes, range, gMainBuffer->Size());
  if (postEditHook) CallIfDefined(kFunPostEditBuf, 10);
  if (gMainBuffer->modified) {
    SetChecksumField(gMainBuffer->SumSelection());
    IsChecksumChanged();
  }
  gMainBuffer->modified = gMainBuffer->modified || before;
  RefreshDevView();
}

void ShowReadIncomplete(const std::string& fileName) {
  const std::string line = fileName + " (read incomplete)";
  SetFileNameField(line.c_str());
  IsChecksumChanged();
  RefreshDevView();
}

int ReadShowingFailure(FileIO& io, int readType, const std::function<void()>& showChecksum) {
  const int before = gMainBuffer->modified;
  gMainBuffer->modified = 0;
  const int result = io.Read(readType);
  const bool written = gMainBuffer->modified != 0;
  gMainBuffer->modified = gMainBuffer->modified || before;
  // A failed read that left the flag at 0 changed nothing, so the pane may go on naming the
  // earlier file.
  if (!result && written) {
    showChecksum();
    ShowReadIncomplete(io.Options()->fileName);
  }
  return result;
}

int LoadMainBufferFile(TProgramableDevGroup& group, const char* recentName, int mode, int blankFlag,
                       int widthBits, std::string& name, uint64_t deviceBytes,
                       int32_t* bufferSize) {
  const auto width = static_cast<int16_t>(widthBits);
  FileIO* io = recentName != nullptr
                   ? new RecentFileIn(recentName, group.fileOptions.get(), blankFlag, width)
                   : new FileIO(group.fileOptions.get(), gMainBuffer, blankFlag, width);
  group.fileIO = io;
  const int result = ReadShowingFailure(*io, recentName != nullptr ? mode : 0,
                                        [] { SetChecksumField(gMainBuffer->SumSelection()); });
  if (bufferSize != nullptr && gMainBuffer->Size() > *bufferSize) *bufferSize = gMainBuffer->Size();
  const uint64_t end = io->LoadedEnd();
  // Counts only loaded bytes past the device's end. With deviceBytes 1000h, a load of 0 to 1200h
  // gives 200h; one of 1100h to 1200h gives 100h, because its own start lies higher.
  const uint64_t beyond =
      deviceBytes > 0 && end > deviceBytes ? end - std::max(deviceBytes, io->LoadedStart()) : 0;
  if (result) {
    if (recentName == nullptr) name = group.fileOptions->fileName;
    ShowFile(beyond > 0 ? name + " (" + std::to_string(beyond) + " bytes beyond the device's end)"
                        : name,
             true);
  }
  if (beyond > 0) {
    PrintMsg(kMsgError,
             "%llu (%llx) bytes lie beyond the device's end at %llxh and will not be programmed !",
             static_cast<unsigned long long>(beyond), static_cast<unsigned long long>(beyond),
             static_cast<unsigned long long>(deviceBytes));
  }
  // Runs before the FileIO is deleted, so group.fileIO still points at the finished load during
  // the script's step.
  if (result) CallIfDefined(kFunFileToCfg, 10);
  delete io;
  group.fileIO = nullptr;
  return result;
}

int SaveMainBufferFile(TProgramableDevGroup& group, int blankFlag, int widthBits,
                       std::string& name) {
  auto* io =
      new FileIO(group.fileOptions.get(), gMainBuffer, blankFlag, static_cast<int16_t>(widthBits));
  group.fileIO = io;
  const int result = io->Write();
  if (result) {
    name = group.fileOptions->fileName;
    ShowFile(name, false);
  }
  delete io;
  group.fileIO = nullptr;
  return result;
}

namespace {
TFileOptions ProjectOptions(int32_t bufferSize) {
  TFileOptions options{};
  ClearFileOptions(&options);
  options.size = static_cast<uint32_t>(bufferSize);
  return options;
}

// The bytes from the stream's position to its end (0 when it cannot tell); the position stays.
uint64_t BytesLeft(std::istream& in) {
  // tellg gives -1 while the stream is marked failed, so old state bits are cleared first; they
  // are cleared again before seeking back, in case the trip to the end set them.
  in.clear();
  const std::streampos here = in.tellg();
  if (here == std::streampos(-1)) return 0;
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.clear();
  in.seekg(here);
  return end != std::streampos(-1) && end > here ? static_cast<uint64_t>(end - here) : 0;
}
}  // namespace

int ReadProjectPart(FileIO& io, std::istream& project, uint64_t whole) {
  // Measured before the read, which moves the stream's position. The read stands first in the &&
  // below, so a short part still reaches the buffer.
  const bool held = BytesLeft(project) >= whole;
  return io.ReadBinary(project, 0) && held ? 1 : 0;
}

int ReadMainBufferFromProject(std::istream& project, int32_t bufferSize, int blankFlag,
                              int widthBits) {
  TFileOptions options = ProjectOptions(bufferSize);
  FileIO io(&options, gMainBuffer, blankFlag, static_cast<int16_t>(widthBits));
  // With bufferSize 131072 and a buffer of 65536 bytes, 65536 must be there. A bufferSize of 0 or
  // less asks for nothing, so the length test then passes.
  const uint64_t whole = bufferSize > 0
                             ? std::min<uint64_t>(static_cast<uint64_t>(bufferSize),
                                                  static_cast<uint64_t>(gMainBuffer->Size()))
                             : 0;
  const int result = ReadProjectPart(io, project, whole);
  SetChecksumField(gMainBuffer->SumSelection());
  // The checksum of a part cut short is no file's.
  if (result) PrintMsg(kMsgResult, "file Checksum = %s ", gDevView.checksumText);
  RefreshDevView();
  return result;
}

int WriteMainBufferToProject(std::ostream& project, int32_t bufferSize, int blankFlag,
                             int widthBits) {
  TFileOptions options = ProjectOptions(bufferSize);
  FileIO io(&options, gMainBuffer, blankFlag, static_cast<int16_t>(widthBits));
  const int result = io.WriteBinary(project, 0);
  RefreshDevView();
  return result;
}

}  // namespace zx
