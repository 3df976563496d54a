/*
 * Builds a tabbed dialog from a SheetModel and hands the user's entries back to it. BuildPage
 * records the edit fields, check boxes and radio groups of a page in the order the model lists
 * them, and accept() walks the same lists to fill one PageEntries per page. An entry is thus tied
 * to its item by position; the control ids serve as object names, by which Control finds a widget.
 * Checking the entries is left to the model, and the dialog shows what it refuses.
 */
#include "ui/sheet_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/number_text.h"
#include "app/qt/qt_shell.h"

namespace zx::ui {

namespace {

// A text from the tables shown on a button or a box: its '&' is a character, not a mnemonic.
QString Literal(const std::string& text) {
  // "A&B" becomes "A&&B", which Qt draws as "A&B".
  return QString::fromStdString(text).replace('&', "&&");
}

QString IdName(int id) {
  return QString("id%1").arg(id);
}

}  // namespace

// The model is kept by reference and must outlive the dialog. Tabs and pages_ are filled in the
// same order, so one page number serves for both.
SheetDialog::SheetDialog(app::SheetModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("sheetDialog");
  setWindowTitle(QString::fromStdString(model.Title()));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("pages");
  layout->addWidget(tabs_);
  for (const app::SheetPage& page : model.Pages()) {
    PageWidgets widgets;
    tabs_->addTab(BuildPage(page, &widgets), QString::fromStdString(page.caption));
    // Moves just the lists of pointers; the widgets themselves belong to their Qt parents.
    pages_.push_back(std::move(widgets));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QWidget* SheetDialog::BuildPage(const app::SheetPage& page, PageWidgets* widgets) {
  // Created without a parent: addTab in the constructor puts it into the tab widget, which then
  // owns it.
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  for (const app::SheetFieldGroup& group : page.fieldGroups) {
    auto* box = new QGroupBox(Literal(group.title), widget);
    auto* grid = new QGridLayout(box);
    for (const app::SheetField& field : group.fields) {
      // Not passed through Literal, so an '&' in a field label makes a shortcut that leads to the
      // edit field, its buddy.
      auto* label = new QLabel(QString::fromStdString(field.label), box);
      auto* edit = new QLineEdit(QString::fromStdString(app::FieldText(field)), box);
      edit->setObjectName(IdName(field.id));
      edit->setMaxLength(static_cast<int>(app::kFieldTextMax));
      label->setBuddy(edit);
      // A field takes two grid columns, label and edit: field column 1 uses grid columns 2 and 3.
      grid->addWidget(label, field.row, field.column * 2);
      grid->addWidget(edit, field.row, field.column * 2 + 1);
      widgets->fields.push_back(edit);
    }
    layout->addWidget(box);
  }
  for (const app::SheetCheckGroup& group : page.checkGroups) {
    auto* box = new QGroupBox(Literal(group.title), widget);
    auto* grid = new QGridLayout(box);
    for (const app::SheetCheck& check : group.checks) {
      auto* button = new QCheckBox(Literal(check.label), box);
      button->setObjectName(IdName(check.id));
      button->setChecked(check.checked);
      grid->addWidget(button, check.row, check.column);
      widgets->checks.push_back(button);
    }
    layout->addWidget(box);
  }
  if (!page.radioGroups.empty()) {
    auto* grid = new QGridLayout;
    for (const app::SheetRadioGroup& radio : page.radioGroups) {
      auto* box = new QGroupBox(Literal(radio.title), widget);
      box->setObjectName(IdName(radio.id));
      auto* column = new QVBoxLayout(box);
      auto* buttons = new QButtonGroup(box);
      for (size_t i = 0; i < radio.items.size(); ++i) {
        auto* button = new QRadioButton(Literal(radio.items[i]), box);
        // The item's position is its id, so checkedId() in accept() gives the choice directly.
        // Without an explicit id Qt would assign negative numbers.
        buttons->addButton(button, static_cast<int>(i));
        // A choice that matches no item leaves all buttons off, and checkedId() then gives -1.
        button->setChecked(static_cast<int>(i) == radio.choice);
        column->addWidget(button);
      }
      column->addStretch();
      // Keeps a short box at the top of its cell instead of centring or stretching it beside a
      // taller one.
      grid->addWidget(box, radio.row, radio.column, Qt::AlignTop);
      widgets->radios.push_back(buttons);
    }
    layout->addLayout(grid);
  }
  layout->addStretch();
  return widget;
}

// Searches below the one page, so an id that occurs on two pages gives the control of the page
// asked for. A page number out of range gives null.
QWidget* SheetDialog::Control(int page, int id) const {
  if (page < 0 || page >= tabs_->count()) return nullptr;
  return tabs_->widget(page)->findChild<QWidget*>(IdName(id));
}

// Collects all pages, including those the user never opened, and passes them to the model in a
// single call.
void SheetDialog::accept() {
  std::vector<app::PageEntries> entries;
  for (const PageWidgets& page : pages_) {
    app::PageEntries e;
    for (QLineEdit* edit : page.fields)
      e.fields.push_back(edit->text().toStdString());
    for (QCheckBox* check : page.checks)
      e.checks.push_back(check->isChecked());
    for (QButtonGroup* group : page.radios)
      e.radios.push_back(group->checkedId());
    entries.push_back(std::move(e));
  }
  app::SheetRefusal refusal;
  if (!model_.Accept(entries, &refusal)) {
    // A refusal without a page leaves the dialog open with no message.
    if (refusal.page < 0) return;
    // The page comes to the front before the message, so the user sees it behind the box. The
    // focus is set after the box closes.
    tabs_->setCurrentIndex(refusal.page);
    app::ShowQtBox(refusal.message, kBoxOk | kIconExclamation);
    const std::vector<QLineEdit*>& fields = pages_[static_cast<size_t>(refusal.page)].fields;
    // A refusal may name no field; then the focus is not moved.
    if (refusal.field >= 0 && refusal.field < static_cast<int>(fields.size())) {
      QLineEdit* edit = fields[static_cast<size_t>(refusal.field)];
      edit->setFocus();
      edit->selectAll();
    }
    return;
  }
  QDialog::accept();
}

bool RunSheet(app::SheetModel& model, QWidget* parent) {
  SheetDialog dialog(model, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace zx::ui
