/*
 * Asks the user which of the listed USB units to use. QtUnitChooser::Choose runs the dialog
 * modally and returns the position taken, an index into the lines it was given.
 */
#include "ui/select_machine_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zx::ui {

SelectMachineDialog::SelectMachineDialog(const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent) {
  setObjectName("selectMachineDialog");
  setWindowTitle("Select Machine");
  setModal(true);
  // No close box: the dialog ends only with a unit chosen.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
  list_ = new QListWidget(this);
  for (const std::string& line : lines)
    list_->addItem(QString::fromStdString(line));
  // Gives OK a row to take even if the user never touches the list.
  if (list_->count() > 0) list_->setCurrentRow(0);
  ok_ = new QPushButton("OK", this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &SelectMachineDialog::accept);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
}

// currentRow() is -1 when no row is current, as in an empty list. That becomes 0, because a cast
// to size_t would make it a huge index.
void SelectMachineDialog::accept() {
  const int row = list_->currentRow();
  chosen_ = row > 0 ? static_cast<size_t>(row) : 0;
  QDialog::accept();
}

// Swallows Escape before QDialog turns it into a reject. Other keys go on, so Enter still presses
// the default button.
void SelectMachineDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

size_t QtUnitChooser::Choose(const std::vector<std::string>& lines) {
  SelectMachineDialog dialog(lines, parent_ != nullptr ? parent_ : QApplication::activeWindow());
  dialog.exec();
  return dialog.Chosen();
}

}  // namespace zx::ui
