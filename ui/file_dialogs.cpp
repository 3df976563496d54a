/*
 * Shows the file choosers and the option dialogs, and hands results back through pointers that are
 * written only when the user confirms. Both choosers share RunFileDialog. FileOptionsDialog works
 * on its own copy of the options and builds its fields for loading or saving; accept() reads them
 * back, and a hexadecimal field that can't be parsed keeps the dialog open. The caller runs exec()
 * first and then takes Options().
 */
#include "ui/file_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/number_text.h"
#include "app/qt/qt_shell.h"
#include "ui/dialogs.h"
#include "ui/elided_label.h"
#include "ui/help.h"

namespace zx::ui {

// Splits into description and pattern pairs and keeps the descriptions, since Qt reads the
// patterns from their parentheses: "Text (*.a)|*.a|All (*)|*" becomes "Text (*.a);;All (*)". A
// last part without a partner is dropped. Empty parts vanish before pairing, so a trailing '|'
// changes nothing, but an empty pattern would shift the later pairs.
QString QtFilter(const char* filter) {
  const QStringList parts = QString(filter).split('|', Qt::SkipEmptyParts);
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i];
  return out.join(";;");
}

namespace {

bool RunFileDialog(QWidget* owner, bool save, const TFileDialogParams& params,
                   const std::string& folder, std::string* path) {
  QFileDialog dialog(owner, save ? "Save" : "Open", QString::fromStdString(folder),
                     QtFilter(params.filter));
  dialog.setObjectName(save ? "saveFileDialog" : "openFileDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The file framework asks "File already exists, overwrite OK ?" itself: the dialog does not
  // ask a second time.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Opening insists on a file that exists; saving also takes a new name.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QString(params.defaultExtension));  // none: no suffix added
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().front().toStdString();
  return true;
}

QComboBox* List(QWidget* parent, const char* name, const char* const* texts, int n, int current) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (int i = 0; i < n; ++i)
    box->addItem(texts[i]);
  // A stored number outside the list selects the first entry. Rows carry no separate value:
  // accept() stores the row's index as the option, so the order of the texts is part of the data.
  box->setCurrentIndex(current >= 0 && current < n ? current : 0);
  return box;
}

QLineEdit* HexEdit(QWidget* parent, const char* name, uint32_t value) {
  auto* edit = new QLineEdit(QString::fromStdString(app::FormatRadix(value, 16, false)), parent);
  edit->setObjectName(name);
  edit->setMaxLength(static_cast<int>(app::kFieldTextMax));
  return edit;
}

}  // namespace

bool QtFileDialogs::ChooseOpenFile(const TFileDialogParams& params,
                                   const std::string& initialFolder, std::string* path) {
  return RunFileDialog(owner_, false, params, initialFolder, path);
}

bool QtFileDialogs::ChooseSaveFile(const TFileDialogParams& params,
                                   const std::string& initialFolder, std::string* path) {
  return RunFileDialog(owner_, true, params, initialFolder, path);
}

bool QtFileDialogs::EditLoadOptions(TFileOptions* options) {
  FileOptionsDialog dialog(*options, true, owner_);
  if (dialog.exec() != QDialog::Accepted) return false;
  *options = dialog.Options();
  return true;
}

// The fields that only loading shows (file lane, clear mode, file address) come back with the
// values they had.
bool QtFileDialogs::EditSaveOptions(TFileOptions* options) {
  FileOptionsDialog dialog(*options, false, owner_);
  if (dialog.exec() != QDialog::Accepted) return false;
  *options = dialog.Options();
  return true;
}

FileOptionsDialog::FileOptionsDialog(const TFileOptions& options, bool load, QWidget* parent)
    : QDialog(parent), options_(options), load_(load) {
  setObjectName(load ? "loadOptionsDialog" : "saveOptionsDialog");
  setWindowTitle(load ? "Load A File To Buffer" : "Save Buffer To A File");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* file = new ElidedLabel(this, 60);  // a long path never widens the dialog
  file->setObjectName("fileName");
  file->SetFullText(QString::fromLocal8Bit(options.fileName));
  form->addRow("File :", file);
  // Each label's '&' marks the key that reaches its field (QFormLayout makes the field the
  // label's buddy).
  format_ = List(this, "format", load ? kLoadFileFormatNames : kFileFormatNames, kFileFormatCount,
                 options.format);
  form->addRow(load ? "&Auto Format Detected" : "File For&mat", format_);
  // When saving, fileLane_, fromFile_ and clear_ stay null, and accept() tests for that before it
  // reads them.
  if (load) {
    fileLane_ = List(this, "fileLane", kLaneModeNames, kLaneModeCount, options.fileLaneMode);
    form->addRow("F&rom File Mode", fileLane_);
  }
  bufferLane_ = List(this, "bufferLane", kLaneModeNames, kLaneModeCount, options.bufferLaneMode);
  form->addRow(load ? "To B&uffer Mode" : "&Buffer Mode", bufferLane_);
  if (load) {
    fromFile_ = HexEdit(this, "fromFileAddress", options.fromFileAddress);
    AddHexRow(form, "&From File Address", fromFile_);
  }
  bufferAddress_ = HexEdit(this, "bufferAddress", options.bufferAddress);
  AddHexRow(form, load ? "&To Buffer Address" : "From &Buffer Address", bufferAddress_);
  size_ = HexEdit(this, "size", options.size);
  AddHexRow(form, load ? "&Buffer Size" : "Buffer &Size", size_);
  layout->addLayout(form);
  if (load) {
    auto* group = new QGroupBox("&Clear Buffer Before Loading the file", this);
    group->setObjectName("clearMode");
    auto* column = new QVBoxLayout(group);
    clear_ = new QButtonGroup(group);
    static const char* const kNames[kClearModeCount] = {"clearNone", "clearBlank", "clearZeros",
                                                        "clearOnes"};
    for (int i = 0; i < kClearModeCount; ++i) {
      auto* radio = new QRadioButton(kClearModeNames[i], group);
      radio->setObjectName(kNames[i]);
      // The button's id is the mode's number, so checkedId() in accept() gives the mode back
      // directly.
      clear_->addButton(radio, i);
      column->addWidget(radio);
    }
    // Falls back to the first mode for a number past the table, since button() returns null for an
    // unknown id.
    const int mode = options.clearMode < kClearModeCount ? options.clearMode : 0;
    clear_->button(mode)->setChecked(true);
    layout->addWidget(group);
  }
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Help leaves the dialog open with its fields as they are.
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowHelp(kHelpDataFiles); });
}

// On failure it shows a box, then puts the focus into the bad field, so the user returns to what
// needs correcting.
bool FileOptionsDialog::ReadHex(QLineEdit* edit, uint32_t* value) {
  if (app::ParseUnsignedField(edit->text().toStdString(), 16, value)) return true;
  app::ShowQtBox(app::kInvalidCharacters, kBoxOk | kIconExclamation);
  edit->setFocus();
  return false;
}

void FileOptionsDialog::accept() {
  // Starts from the stored address, because a save dialog has no field for it and still writes it
  // back below.
  uint32_t from = options_.fromFileAddress, buffer = 0, size = 0;
  // Stops at the first field that fails, so there is one message at a time. options_ is untouched
  // until the needed fields have parsed, and returning without QDialog::accept() keeps the dialog
  // open.
  if ((fromFile_ && !ReadHex(fromFile_, &from)) || !ReadHex(bufferAddress_, &buffer) ||
      !ReadHex(size_, &size))
    return;
  options_.format = static_cast<uint16_t>(format_->currentIndex());
  if (fileLane_) options_.fileLaneMode = static_cast<uint16_t>(fileLane_->currentIndex());
  options_.bufferLaneMode = static_cast<uint16_t>(bufferLane_->currentIndex());
  if (clear_) options_.clearMode = static_cast<uint16_t>(clear_->checkedId());
  options_.fromFileAddress = from;
  options_.bufferAddress = buffer;
  options_.size = size;
  // Comes last: it ends exec() with Accepted, and the caller then copies Options().
  QDialog::accept();
}

}  // namespace zx::ui
