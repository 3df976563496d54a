// File dialogs without windows: each dialog takes the next answer of its script and records
// what it was shown. Tests and tools install one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "formats/file_dialogs.h"

namespace zx {

class ScriptedFileDialogs : public FileDialogs {
 public:
  // --- script (an empty queue answers Cancel) ---
  std::deque<std::string> openAnswers;  // chosen paths of the open dialog
  std::deque<std::string> saveAnswers;  // chosen paths of the save dialog
  // Option-dialog answers: OK with the values to change (unset ones stay as shown), or Cancel.
  // An empty queue answers OK with the options unchanged.
  struct OptionsAnswer {
    bool ok = true;
    std::optional<uint16_t> format, fileLaneMode, bufferLaneMode, clearMode;
    std::optional<uint32_t> fromFileAddress, bufferAddress, size;
  };
  std::deque<OptionsAnswer> loadAnswers;
  std::deque<OptionsAnswer> saveOptionAnswers;

  // --- record ---
  std::vector<std::string> shown;       // "open <folder>", "save <folder>", "load-options", ...
  std::vector<TFileOptions> loadShown;  // the options each load dialog was opened with
  std::vector<TFileOptions> saveShown;

  bool ChooseOpenFile(const TFileDialogParams& params, const std::string& initialFolder,
                      std::string* path) override;
  bool ChooseSaveFile(const TFileDialogParams& params, const std::string& initialFolder,
                      std::string* path) override;
  bool EditLoadOptions(TFileOptions* options) override;
  bool EditSaveOptions(TFileOptions* options) override;
};

}  // namespace zx
