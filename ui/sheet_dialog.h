// The option, configuration and parameter sheets: one tab per page of a SheetModel, each page
// built from the model's items (number fields in two columns, check boxes in two columns,
// radio groups two side by side). OK hands every page's entries to the model; a refused field
// shows its message, its page comes to the front and the field gets the focus, and nothing is
// written back. Cancel writes nothing.
//
// Each control carries its control id as its object name ("id100"); a radio group's box
// carries the id of its first button.
#pragma once

#include <QDialog>
#include <vector>

#include "app/sheet_model.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zx::ui {

class SheetDialog : public QDialog {
 public:
  SheetDialog(app::SheetModel& model, QWidget* parent);
  void accept() override;

  QTabWidget* Tabs() const { return tabs_; }
  QPushButton* OkButton() const { return ok_; }
  // The control with the id on a page (null when the page has none).
  QWidget* Control(int page, int id) const;

 private:
  struct PageWidgets {
    std::vector<QLineEdit*> fields;
    std::vector<QCheckBox*> checks;
    std::vector<QButtonGroup*> radios;
  };
  QWidget* BuildPage(const app::SheetPage& page, PageWidgets* widgets);

  app::SheetModel& model_;
  QTabWidget* tabs_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::vector<PageWidgets> pages_;
};

// Runs a sheet over the model modally; true when OK wrote it back.
bool RunSheet(app::SheetModel& model, QWidget* parent);

}  // namespace zx::ui
