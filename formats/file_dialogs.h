// The dialogs of a data-file load or save, as the file framework sees them: the platform's open
// and save file dialogs and the two option dialogs ("Load A File To Buffer", template 106, and
// "Save Buffer To A File", template 111).
//
// The shell installs its implementation; until one is installed every dialog answers Cancel.
// Tests install a ScriptedFileDialogs.
#pragma once

#include <cstdint>
#include <string>

#include "formats/file_options.h"

// Dialog flags of the file dialogs.
enum : uint32_t {
  kDlgHideReadOnly = 0x0004,
  kDlgPathMustExist = 0x0800,
  kDlgFileMustExist = 0x1000,
};

// One file dialog's settings, per kind of data and direction.
struct TFileDialogParams {
  const char* defaultExtension;  // without the dot; null for none
  const char* initialName;       // always none
  uint32_t flags;
  const char* filter;  // "Text (*.ext)|*.ext|..." pairs separated by '|'
};

namespace zx {

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // The platform's open or save dialog, opened in `initialFolder`; true with the chosen path
  // (using '/') on OK, false on anything else.
  virtual bool ChooseOpenFile(const TFileDialogParams& params, const std::string& initialFolder,
                              std::string* path) = 0;
  virtual bool ChooseSaveFile(const TFileDialogParams& params, const std::string& initialFolder,
                              std::string* path) = 0;

  // The load dialog over a copy of the options (file name shown only; format, file and buffer
  // lane modes, from-file address, buffer address, size and clear mode edited). True on OK with
  // the edited values in *options; false on Cancel, *options unchanged.
  virtual bool EditLoadOptions(TFileOptions* options) = 0;
  // The save dialog: format, buffer lane mode, buffer address and size edited; the from-file
  // address, file lane mode and clear mode keep their values.
  virtual bool EditSaveOptions(TFileOptions* options) = 0;
};

// The installed dialogs (one that cancels everything when none is installed).
FileDialogs& GetFileDialogs();
// Installs `dialogs` (not owned; nullptr restores the cancelling one); returns the previous.
FileDialogs* InstallFileDialogs(FileDialogs* dialogs);

class ScopedFileDialogs {
 public:
  explicit ScopedFileDialogs(FileDialogs* dialogs) : previous_(InstallFileDialogs(dialogs)) {}
  ~ScopedFileDialogs() { InstallFileDialogs(previous_); }
  ScopedFileDialogs(const ScopedFileDialogs&) = delete;
  ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;

 private:
  FileDialogs* previous_;
};

}  // namespace zx
