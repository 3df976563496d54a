/*
 * Edits a vector table through one app::TVecEditData, which the dialog owns and every pane is
 * given by reference. The panes ask the model for their text while painting, so a change goes to
 * the model first and Refresh then moves the scroll bars to the cursor and repaints. Buttons,
 * mouse wheel and scroll bars all take that path. The model must therefore exist before the first
 * pane is built.
 */
#include "ui/vec_edit_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include "ui/help.h"

namespace zx::ui {

using Pane = app::TVecEditData::Pane;
constexpr int kRows = app::TVecEditData::kRows;

// ---- Panes --------------------------------------------------------------------------------------

TVecEditNum::TVecEditNum(app::TVecEditData& data, QWidget* parent)
    : TVecEditRect(data, Pane::kNumber, app::TVecEditData::kNumberDigits, kRows, parent) {}

// The caret takes its column from the number being typed but its row from the shared cursor, so
// both panes mark the same vector.
void TVecEditNum::OnPaint(QPainter& painter) {
  DrawLines(painter, [this](int i) { return data_.NumberText(i); });
  SetCaretCell(data_.NumberCaret(), data_.CursorRow());
}

TVecEditList::TVecEditList(app::TVecEditData& data, int columns, QWidget* parent)
    : TVecEditRect(data, Pane::kVector, columns, kRows, parent) {}

// The model fills in the modified flag for each cell as it answers with the pin, so the grid needs
// no second query.
void TVecEditList::OnPaint(QPainter& painter) {
  DrawGrid(painter, [this](int i, int c, bool* modified) { return data_.Pin(i, c, modified); });
  SetCaretCell(data_.CursorPin(), data_.CursorRow());
}

CVecEditLine::CVecEditLine(int columns, std::function<std::string()> text, QWidget* parent)
    : CEditRect(columns, 1, false, parent), text_(std::move(text)) {}

void CVecEditLine::OnPaint(QPainter& painter) {
  QString text = QString::fromLatin1(text_());
  // Text beyond the pane is cut: from a 100-pin clipboard shown from pin 10, 90 characters remain
  // and the first 64 are drawn.
  if (text.size() > Columns()) text.truncate(Columns());
  DrawCells(painter, 0, 0, text, CellStyle{kGridYellow, kGridSilver, true});
}

// ---- The dialog ---------------------------------------------------------------------------------

CVecEditDialog::CVecEditDialog(TVectorTable* table, QWidget* parent)
    : QDialog(parent), data_(std::make_unique<app::TVecEditData>(table, kPinColumns)) {
  setObjectName("vectorEditDialog");
  setWindowTitle("Function Test Vectors Edit");
  auto* grid = new QGridLayout(this);
  // The dialog is the Qt parent of its widgets and deletes them; the member pointers do not own.
  numbers_ = new TVecEditNum(*data_, this);
  numbers_->setObjectName("numbers");
  vectors_ = new TVecEditList(*data_, kPinColumns, this);
  vectors_->setObjectName("vectors");
  auto* numLabel = new QLabel("&Num", this);
  numLabel->setBuddy(numbers_);
  auto* vecLabel = new QLabel("&Vector", this);
  vecLabel->setBuddy(vectors_);
  grid->addWidget(numLabel, 0, 0);
  grid->addWidget(vecLabel, 0, 1);
  grid->addWidget(numbers_, 1, 0);
  grid->addWidget(vectors_, 1, 1);
  vertical_ = new QScrollBar(Qt::Vertical, this);
  vertical_->setObjectName("vertical");
  vertical_->setPageStep(kRows);
  grid->addWidget(vertical_, 1, 2);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  horizontal_->setObjectName("horizontal");
  // Positions are 0-based pins, so 40 pins give 0 to 39; max keeps an empty vector from giving -1.
  // Refresh does not set this range again.
  horizontal_->setRange(0, std::max(data_->VectorLength() - 1, 0));
  // A page across is what a click in the trough moves: half the pins.
  horizontal_->setPageStep(data_->VectorLength() / 2);
  grid->addWidget(horizontal_, 2, 1);

  // The lambdas below capture the model object behind this reference, not a local, so they stay
  // valid after the constructor returns.
  app::TVecEditData& d = *data_;
  total_ = new CVecEditLine(
      app::TVecEditData::kNumberDigits, [&d] { return d.TotalText(); }, this);
  total_->setObjectName("total");
  clipboard_ = new CVecEditLine(
      kPinColumns,
      [&d] {
        // The text starts at the first visible pin to line up with the vectors above. The length
        // test matters because substr throws when the start lies past the end: 20 characters with
        // first pin 24 give an empty line.
        const std::string& clip = d.Clipboard();
        return d.FirstPin() < static_cast<int>(clip.size()) ? clip.substr(d.FirstPin())
                                                            : std::string();
      },
      this);
  clipboard_->setObjectName("clipboard");
  curPin_ = new CVecEditLine(
      3, [&d] { return d.CurrentPinText(); }, this);
  curPin_->setObjectName("curPin");
  maxPin_ = new CVecEditLine(
      3, [&d] { return d.MaxPinText(); }, this);
  maxPin_->setObjectName("maxPin");
  grid->addWidget(new QLabel("Total", this), 3, 0);
  grid->addWidget(total_, 4, 0);
  grid->addWidget(new QLabel("Clipboard", this), 3, 1);
  grid->addWidget(clipboard_, 4, 1);
  auto* pins = new QHBoxLayout;
  pins->addWidget(new QLabel("Cur.Pin.", this));
  pins->addWidget(curPin_);
  pins->addWidget(new QLabel("Max.Pin.", this));
  pins->addWidget(maxPin_);
  pins->addStretch();
  grid->addLayout(pins, 5, 0, 1, 2);

  auto* buttons = new QHBoxLayout;
  const auto add = [&](const char* text, const char* name) {
    QPushButton* button = MakeButton(this, text, name);
    buttons->addWidget(button);
    return button;
  };
  QPushButton* done = add("&Done", "done");
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  // Turns a model operation into a click handler. The inner lambda copies op, because the outer
  // one is gone by the time a button is clicked.
  const auto action = [this](void (app::TVecEditData::*op)()) {
    return [this, op] {
      ((*data_).*op)();
      Refresh();
    };
  };
  connect(add("&Undo", "undo"), &QPushButton::clicked, this, action(&app::TVecEditData::Undo));
  connect(add("&Insert", "insert"), &QPushButton::clicked, this,
          action(&app::TVecEditData::InsertClip));
  connect(add("&Copy", "copy"), &QPushButton::clicked, this,
          action(&app::TVecEditData::CopyToClip));
  connect(add("Cu&t", "cut"), &QPushButton::clicked, this, action(&app::TVecEditData::CutToClip));
  connect(add("&Help", "help"), &QPushButton::clicked, this, [] { ShowHelp(kHelpVectorEdit); });
  grid->addLayout(buttons, 6, 0, 1, 3);

  // The two panes have different types, so the casts give the list one common type. A refresh
  // asked for by one pane thus reaches the other pane and the scroll bars.
  for (TVecEditRect* pane :
       {static_cast<TVecEditRect*>(numbers_), static_cast<TVecEditRect*>(vectors_)}) {
    pane->onRefresh = [this] { Refresh(); };
    pane->onWheel = [this](int lines) {
      data_->ScrollLines(lines);
      Refresh();
    };
  }
  // actionTriggered comes from the user's actions and not from setValue, so Refresh can set the
  // bars without calling these handlers again.
  connect(vertical_, &QScrollBar::actionTriggered, this, &CVecEditDialog::VerticalAction);
  connect(horizontal_, &QScrollBar::actionTriggered, this, &CVecEditDialog::HorizontalAction);
  Refresh();
  vectors_->setFocus();
}

CVecEditDialog::~CVecEditDialog() = default;

// Searches the children by object name; the result is null when no button has that name.
QPushButton* CVecEditDialog::Button(const char* name) const {
  return findChild<QPushButton*>(name);
}

void CVecEditDialog::Refresh() {
  // The range is set before the value, because setValue clamps to the current range. It ends at
  // Count, one position past the last 0-based vector: with 20 vectors, top 5 and cursor row 3 give
  // value 8 in 0 to 20.
  vertical_->setRange(0, data_->Count());
  vertical_->setValue(data_->TopVector() + data_->CursorRow());
  horizontal_->setValue(data_->FirstPin() + data_->CursorPin());
  for (QWidget* w : std::initializer_list<QWidget*>{numbers_, vectors_, clipboard_, total_, curPin_,
                                                    maxPin_, vertical_, horizontal_})
    w->update();
}

void CVecEditDialog::VerticalAction(int action) {
  // While actionTriggered is handled, value still holds the old position, so the new one is read
  // from sliderPosition.
  ScrollRows(*data_, action, [this] { data_->GoToCursorVector(vertical_->sliderPosition()); });
  Refresh();
}

void CVecEditDialog::HorizontalAction(int action) {
  // The page is half the vector, as in the bar's page step: 50 pins of 100.
  ScrollColumns(*data_, action, data_->VectorLength() / 2,
                [this] { data_->SetColumn(horizontal_->sliderPosition()); });
  Refresh();
}

}  // namespace zx::ui
