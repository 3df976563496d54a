/*
 * Two dialogs for naming a folder. In PathDialog the tree and the line feed one another in one
 * direction: a tree selection overwrites the line, while typing leaves the tree alone, and accept
 * reads only the line. The result is stored once the folder check has passed. AutoFileDialog keeps
 * its state in its widgets, opens a PathDialog for browsing and copies the path back if that was
 * accepted.
 */
#include "ui/path_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/folder_check.h"

namespace zx::ui {

PathDialog::PathDialog(const QString& caption, const QString& prompt, const QString& initialFolder,
                       QWidget* parent)
    : QDialog(parent) {
  setObjectName("pathDialog");
  if (!caption.isEmpty()) setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(prompt, this);
  label->setTextFormat(Qt::PlainText);
  layout->addWidget(label);
  line_ = new QLineEdit(this);
  line_->setObjectName("path");
  line_->setMaxLength(static_cast<int>(app::kMaxFolderPath));
  layout->addWidget(line_);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  // The view gets no root index of its own, so the tree shows everything from the top of the file
  // system.
  model_->setRootPath("/");
  tree_ = new QTreeView(this);
  tree_->setObjectName("folders");
  tree_->setModel(model_);
  // Column 0 holds the name; the model's further details are hidden.
  for (int column = 1; column < model_->columnCount(); ++column)
    tree_->hideColumn(column);
  tree_->header()->hide();
  layout->addWidget(tree_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected after setModel, which gives the view a new selection model; a connection made to an
  // earlier one would miss the changes.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { Selected(index); });
  // textEdited reports the user's typing but not setText, so Selected can set the line and the OK
  // button without this handler interfering.
  connect(line_, &QLineEdit::textEdited, this,
          [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });

  const QString start = initialFolder.isEmpty() ? QDir::currentPath() : initialFolder;
  // Filled before the tree is positioned: an existing folder then passes through Selected, which
  // writes the model's path here, while a missing one leaves this text standing.
  line_->setText(start);
  // The tree opens on the folder. A folder that does not exist (yet) leaves nothing chosen in
  // it, and the tree taking the focus then does not put its first folder over the line's.
  const QModelIndex index = model_->index(start);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
  line_->setFocus();
}

void PathDialog::Selected(const QModelIndex& index) {
  // An item without a folder path empties the line and disables OK.
  const QString path = index.isValid() ? model_->filePath(index) : QString();
  // Only an absolute path counts, so an empty one from an invalid index is refused too.
  const bool valid = path.startsWith('/');
  line_->setText(valid ? path : QString());
  ok_->setEnabled(valid);
}

void PathDialog::accept() {
  const std::string typed = line_->text().toStdString();
  // The empty test comes first, so CheckFolder never gets an empty path. Any result but 0 keeps
  // the dialog open with the text unchanged and the focus on it.
  if (typed.empty() || app::CheckFolder(typed) != 0) {
    line_->setFocus();
    return;
  }
  // Set only here, so Path() stays empty after Cancel.
  path_ = typed;
  QDialog::accept();
}

AutoFileDialog::AutoFileDialog(bool enabled, const QString& folder, QWidget* parent)
    : QDialog(parent) {
  setObjectName("autoFileDialog");
  setWindowTitle("Auto change file mode");
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox("Auto change file mode", this);
  auto* boxLayout = new QVBoxLayout(box);
  enable_ = new QCheckBox("Enable", box);
  enable_->setObjectName("enable");
  enable_->setChecked(enabled);
  boxLayout->addWidget(enable_);
  auto* row = new QHBoxLayout;
  label_ = new QLabel("File path:", box);
  folder_ = new QLineEdit(folder, box);
  folder_->setObjectName("folder");
  folder_->setMaxLength(static_cast<int>(app::kMaxFolderPath));
  browse_ = new QPushButton("...", box);
  browse_->setObjectName("browse");
  // Without this, Enter in the folder line could press the browse button instead of OK.
  browse_->setAutoDefault(false);
  row->addWidget(label_);
  row->addWidget(folder_);
  row->addWidget(browse_);
  boxLayout->addLayout(row);
  layout->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(enable_, &QCheckBox::toggled, this, [this] { Follow(); });
  connect(browse_, &QPushButton::clicked, this, [this] {
    PathDialog chooser("Choose directory", "Please select the path of the data files ...",
                       folder_->text(), this);
    // Cancelling the chooser leaves the folder line as it was.
    if (chooser.exec() == QDialog::Accepted)
      folder_->setText(QString::fromStdString(chooser.Path()));
  });
  // The box was ticked before its signal was connected, so the initial state is applied by hand.
  Follow();
}

// Switching off greys the folder controls but keeps the text, so Folder() still returns it and
// switching on again restores it for editing.
void AutoFileDialog::Follow() {
  const bool on = enable_->isChecked();
  label_->setEnabled(on);
  folder_->setEnabled(on);
  browse_->setEnabled(on);
}

bool AutoFileDialog::Enabled() const {
  return enable_->isChecked();
}

QString AutoFileDialog::Folder() const {
  return folder_->text();
}

}  // namespace zx::ui
