// The folder chooser and the data-path dialog.
//
// PathDialog: a folder tree with an editable path line. Choosing a folder in the tree puts its
// path in the line; typing in the line enables OK as soon as it holds a character. OK checks
// the typed folder (app/folder_check.h): an invalid one is refused with a message, a missing
// one is created after a question, and the chooser closes only on a folder that exists.
//
// AutoFileDialog: "Auto change file mode", a switch and the folder of the data files, chosen
// by hand or with the chooser ("..."). Nothing in the program opens it yet; it stands ready
// for the data-file commands.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace zx::ui {

class PathDialog : public QDialog {
 public:
  PathDialog(const QString& caption, const QString& prompt, const QString& initialFolder,
             QWidget* parent);
  void accept() override;
  // The chosen folder (after OK).
  std::string Path() const { return path_; }

  QLineEdit* PathLine() const { return line_; }
  QTreeView* Tree() const { return tree_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  void Selected(const QModelIndex& index);

  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QLineEdit* line_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::string path_;
};

class AutoFileDialog : public QDialog {
 public:
  AutoFileDialog(bool enabled, const QString& folder, QWidget* parent);
  bool Enabled() const;
  QString Folder() const;

  QCheckBox* EnableBox() const { return enable_; }
  QLineEdit* FolderLine() const { return folder_; }
  QPushButton* Browse() const { return browse_; }
  QLabel* FolderLabel() const { return label_; }

 private:
  void Follow();

  QCheckBox* enable_ = nullptr;
  QLabel* label_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* browse_ = nullptr;
};

}  // namespace zx::ui
