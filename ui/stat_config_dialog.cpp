/*
 * Shows the statistic counters and flags and collects the user's changes. A StatConfigEntries
 * carries the values in both directions: Show puts one into the widgets and Entries reads one out,
 * and the first display, Reset and accept() all rest on these two. What is typed, stepped or reset
 * stays in the widgets until OK hands it to the model, so Cancel drops it.
 */
#include "ui/stat_config_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/number_text.h"
#include "app/qt/qt_shell.h"

namespace zx::ui {

namespace {

// The position is the index into flags_ and into the flags of the entries. The first two go under
// "Action", the rest under "Active".
const char* const kFlagTexts[8] = {"Count",  "Alarm",       "Mass Production", "Program",
                                   "Verify", "Blank Check", "Erase",           "Memory Protect"};
// Object names, in the same order as kFlagTexts.
const char* const kFlagNames[8] = {"count",  "alarm",      "massProduction", "program",
                                   "verify", "blankCheck", "erase",          "memoryProtect"};
// Positions 0 and 1 belong to the operation counter, 2 and 3 to the failure counter.
// kCounterNames, counters_ and the counters of the entries share this order.
const char* const kCounterTexts[4] = {"Current Count ", "Target Count ", "Current Failure ",
                                      "Max. Failure "};
const char* const kCounterNames[4] = {"currentCount", "targetCount", "currentFailures",
                                      "maxFailures"};

}  // namespace

StatConfigDialog::StatConfigDialog(app::StatConfigModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName("statConfigDialog");
  setWindowTitle("Statistic Configuration");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* action = new QGroupBox("Action", this);
  auto* actionLayout = new QVBoxLayout(action);
  auto* active = new QGroupBox("Active", this);
  auto* activeLayout = new QGridLayout(active);
  for (int bit = 0; bit < 8; ++bit) {
    auto* box = new QCheckBox(kFlagTexts[bit], this);
    box->setObjectName(kFlagNames[bit]);
    flags_[static_cast<size_t>(bit)] = box;
    // Bits from 2 on fill "Active" two to a row: bit 5, "Blank Check", gives row 3 / 2 = 1 and
    // column 3 % 2 = 1.
    if (bit < 2)
      actionLayout->addWidget(box);
    else
      activeLayout->addWidget(box, (bit - 2) / 2, (bit - 2) % 2);
  }
  top->addWidget(action);
  top->addWidget(active);
  layout->addLayout(top);

  auto* counters = new QHBoxLayout;
  for (int box = 0; box < 2; ++box) {
    auto* group = new QGroupBox(box == 0 ? "Operation Counter" : "Failure Counter", this);
    auto* grid = new QGridLayout(group);
    for (int row = 0; row < 2; ++row) {
      // The second box (1) with its first row (0) gives 2, "Current Failure".
      const int i = box * 2 + row;
      auto* edit = new QLineEdit(group);
      edit->setObjectName(kCounterNames[i]);
      edit->setMaxLength(static_cast<int>(app::kFieldTextMax));
      auto* label = new QLabel(kCounterTexts[i], group);
      label->setBuddy(edit);
      auto* up = new QToolButton(group);
      up->setArrowType(Qt::UpArrow);
      auto* down = new QToolButton(group);
      down->setArrowType(Qt::DownArrow);
      // i is captured by value, because the loop's variable is gone by the time a button is
      // clicked.
      connect(up, &QToolButton::clicked, this, [this, i] { Step(i, 1); });
      connect(down, &QToolButton::clicked, this, [this, i] { Step(i, -1); });
      grid->addWidget(label, row, 0);
      grid->addWidget(edit, row, 1);
      grid->addWidget(up, row, 2);
      grid->addWidget(down, row, 3);
      counters_[static_cast<size_t>(i)] = edit;
      up_[static_cast<size_t>(i)] = up;
      down_[static_cast<size_t>(i)] = down;
    }
    counters->addWidget(group);
  }
  layout->addLayout(counters);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  reset_ = buttons->addButton("Reset", QDialogButtonBox::ResetRole);
  reset_->setObjectName("reset");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Works on what the widgets show and not on the model's values, so edits that Reset leaves alone
  // survive it.
  connect(reset_, &QPushButton::clicked, this, [this] {
    app::StatConfigEntries e = Entries();
    app::StatConfigModel::Reset(&e);
    Show(e);
  });
  // Comes last, since Show writes to all counters and flags and needs them built.
  Show(model_.Shown());
}

void StatConfigDialog::Show(const app::StatConfigEntries& entries) {
  for (size_t i = 0; i < counters_.size(); ++i)
    counters_[i]->setText(QString::fromStdString(entries.counters[i]));
  for (size_t b = 0; b < flags_.size(); ++b)
    flags_[b]->setChecked(entries.flags[b]);
}

// Counters are returned as the text typed, even when it is no number; judging it is left to the
// model's Accept.
app::StatConfigEntries StatConfigDialog::Entries() const {
  app::StatConfigEntries e;
  for (size_t i = 0; i < counters_.size(); ++i)
    e.counters[i] = counters_[i]->text().toStdString();
  for (size_t b = 0; b < flags_.size(); ++b)
    e.flags[b] = flags_[b]->isChecked();
  return e;
}

// The spin buttons step the number within the counters' whole range.
void StatConfigDialog::Step(int i, int by) {
  QLineEdit* edit = counters_[static_cast<size_t>(i)];
  uint32_t value = 0;
  // Text that cannot be read counts as 0, so up gives 1 and down gives 0.
  if (!app::ParseUnsignedField(edit->text().toStdString(), 10, &value)) value = 0;
  // The sum is made in 64 bits, so a step up from 2147483647 cannot overflow before it is clamped.
  // A value above that limit turns negative in the cast to int32_t and ends at 0. One above
  // kMaxCounter by more than a step drops to kMaxCounter with either button.
  const int64_t next = std::clamp<int64_t>(static_cast<int64_t>(static_cast<int32_t>(value)) + by,
                                           0, app::StatConfigModel::kMaxCounter);
  edit->setText(QString::number(next));
}

// The model decides. On a refusal it supplies the message and may name the counter at fault by its
// position.
void StatConfigDialog::accept() {
  int field = -1;
  std::string message;
  if (!model_.Accept(Entries(), &field, &message)) {
    app::ShowQtBox(message, kBoxOk | kIconExclamation);
    // The field stays -1 when the model names none; then the message is all the user gets.
    // Otherwise the counter is selected after the box closes, ready to be typed over.
    if (field >= 0 && field < 4) {
      counters_[static_cast<size_t>(field)]->setFocus();
      counters_[static_cast<size_t>(field)]->selectAll();
    }
    return;
  }
  QDialog::accept();
}

}  // namespace zx::ui
