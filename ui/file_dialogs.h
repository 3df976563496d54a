// The data-file dialogs of the file framework on Qt: the open and save file dialogs and the
// two option dialogs, "Load A File To Buffer" and "Save Buffer To A File".
#pragma once

#include <QDialog>

#include "formats/file_dialogs.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace zx::ui {

class QtFileDialogs : public FileDialogs {
 public:
  explicit QtFileDialogs(QWidget* owner) : owner_(owner) {}
  bool ChooseOpenFile(const TFileDialogParams& params, const std::string& initialFolder,
                      std::string* path) override;
  bool ChooseSaveFile(const TFileDialogParams& params, const std::string& initialFolder,
                      std::string* path) override;
  bool EditLoadOptions(TFileOptions* options) override;
  bool EditSaveOptions(TFileOptions* options) override;

 private:
  QWidget* owner_ = nullptr;
};

// "Load A File To Buffer" (load) or "Save Buffer To A File" (save) over a copy of the options.
class FileOptionsDialog : public QDialog {
 public:
  FileOptionsDialog(const TFileOptions& options, bool load, QWidget* parent);
  const TFileOptions& Options() const { return options_; }
  void accept() override;

  QComboBox* Format() const { return format_; }

 private:
  bool ReadHex(QLineEdit* edit, uint32_t* value);
  TFileOptions options_;
  bool load_;
  QComboBox* format_ = nullptr;
  QComboBox* fileLane_ = nullptr;
  QComboBox* bufferLane_ = nullptr;
  QButtonGroup* clear_ = nullptr;  // the clear mode's radio buttons (load only)
  QLineEdit* fromFile_ = nullptr;
  QLineEdit* bufferAddress_ = nullptr;
  QLineEdit* size_ = nullptr;
};

// "Text (*.a)|*.a|..." pairs as a Qt filter ("Text (*.a);;...").
QString QtFilter(const char* filter);

}  // namespace zx::ui
