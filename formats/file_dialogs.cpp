/*
 * Holds the one installed FileDialogs object and the scripted dialogs that answer from queues.
 * GetFileDialogs falls back to an object that cancels everything, so callers need no null check. A
 * scripted dialog first records what it was shown, then takes the front answer of its queue.
 */
#include "formats/file_dialogs.h"

#include "formats/scripted_file_dialogs.h"

namespace zx {

namespace {

class CancellingDialogs : public FileDialogs {
 public:
  bool ChooseOpenFile(const TFileDialogParams&, const std::string&, std::string*) override {
    return false;
  }
  bool ChooseSaveFile(const TFileDialogParams&, const std::string&, std::string*) override {
    return false;
  }
  bool EditLoadOptions(TFileOptions*) override { return false; }
  bool EditSaveOptions(TFileOptions*) override { return false; }
};

CancellingDialogs gCancelling;
// Not owned: whoever installs an object must keep it alive until another is installed.
FileDialogs* gInstalled = nullptr;

// An empty queue counts as Cancel and leaves the path alone.
bool TakePath(std::deque<std::string>* answers, std::string* path) {
  if (answers->empty()) return false;
  *path = answers->front();
  answers->pop_front();
  return true;
}

// Unlike TakePath, an empty queue here means OK with nothing edited. An answer is used up even
// when it is a Cancel, and a field it leaves unset keeps its present value.
bool ApplyAnswer(std::deque<ScriptedFileDialogs::OptionsAnswer>* answers, TFileOptions* options) {
  if (answers->empty()) return true;
  const ScriptedFileDialogs::OptionsAnswer a = answers->front();
  answers->pop_front();
  if (!a.ok) return false;
  if (a.format) options->format = *a.format;
  if (a.fileLaneMode) options->fileLaneMode = *a.fileLaneMode;
  if (a.bufferLaneMode) options->bufferLaneMode = *a.bufferLaneMode;
  if (a.clearMode) options->clearMode = *a.clearMode;
  if (a.fromFileAddress) options->fromFileAddress = *a.fromFileAddress;
  if (a.bufferAddress) options->bufferAddress = *a.bufferAddress;
  if (a.size) options->size = *a.size;
  return true;
}

}  // namespace

FileDialogs& GetFileDialogs() {
  return gInstalled ? *gInstalled : gCancelling;
}

FileDialogs* InstallFileDialogs(FileDialogs* dialogs) {
  FileDialogs* previous = gInstalled;
  gInstalled = dialogs;
  return previous;
}

bool ScriptedFileDialogs::ChooseOpenFile(const TFileDialogParams&, const std::string& folder,
                                         std::string* path) {
  shown.push_back("open " + folder);
  return TakePath(&openAnswers, path);
}

bool ScriptedFileDialogs::ChooseSaveFile(const TFileDialogParams&, const std::string& folder,
                                         std::string* path) {
  shown.push_back("save " + folder);
  return TakePath(&saveAnswers, path);
}

bool ScriptedFileDialogs::EditLoadOptions(TFileOptions* options) {
  shown.push_back("load-options");
  loadShown.push_back(*options);
  // The answer is applied to a copy, so that a Cancel leaves the caller's options unchanged.
  TFileOptions copy = *options;
  if (!ApplyAnswer(&loadAnswers, &copy)) return false;
  *options = copy;
  return true;
}

bool ScriptedFileDialogs::EditSaveOptions(TFileOptions* options) {
  shown.push_back("save-options");
  saveShown.push_back(*options);
  TFileOptions copy = *options;
  if (!ApplyAnswer(&saveOptionAnswers, &copy)) return false;
  // The save dialog does not carry these three.
  copy.fromFileAddress = options->fromFileAddress;
  // An answer may set these fields, so they are put back from the caller's options before the copy
  // is stored.
  copy.fileLaneMode = options->fileLaneMode;
  copy.clearMode = options->clearMode;
  *options = copy;
  return true;
}

}  // namespace zx
