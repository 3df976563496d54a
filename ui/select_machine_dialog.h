// "Select Machine": the USB units found, one line per unit (its identity), the first selected.
// OK or a double click on a line takes the selected unit; the dialog cannot be cancelled
// (Escape and the close box leave it open), so a search always ends with a unit chosen.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "usb/usb_unit.h"

class QKeyEvent;
class QListWidget;
class QPushButton;

namespace zx::ui {

class SelectMachineDialog : public QDialog {
 public:
  SelectMachineDialog(const std::vector<std::string>& lines, QWidget* parent);

  // The list position taken (0 until OK).
  size_t Chosen() const { return chosen_; }
  QListWidget* List() const { return list_; }
  QPushButton* OkButton() const { return ok_; }

  void accept() override;
  // The close box asks for a reject (the dialog's close event): refused, as Escape is.
  void reject() override {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QListWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  size_t chosen_ = 0;
};

// The unit chooser of the USB link, asking the user with the dialog over `parent` (null: the
// active window).
class QtUnitChooser : public UsbUnitChooser {
 public:
  explicit QtUnitChooser(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  size_t Choose(const std::vector<std::string>& lines) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace zx::ui
