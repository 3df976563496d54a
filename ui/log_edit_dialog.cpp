/*
 * Shows a window of a fuse map and edits it through one shared model. The panes hold no fuse data:
 * they draw what the model returns for its current position. Scroll bars, wheel, buttons and pane
 * input change the model first, then call Refresh(), which moves the bars to the cursor and
 * repaints the three panes. A new way of changing the model has to end in Refresh() too, or the
 * panes and bars keep showing the old position.
 */
#include "ui/log_edit_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include "ui/edit_dialogs.h"
#include "ui/help.h"

namespace zx::ui {

using Pane = app::TLogEditData::Pane;
constexpr int kRows = app::TLogEditData::kRows;

// ---- Panes --------------------------------------------------------------------------------------

TLogEditAddress::TLogEditAddress(app::TLogEditData& data, QWidget* parent)
    : TLogEditRect(data, Pane::kAddress, app::TLogEditData::kAddressDigits, kRows, parent) {}

// The caret is placed at each paint from the model's cursor row, so it stays level with the caret
// of the fuse pane.
void TLogEditAddress::OnPaint(QPainter& painter) {
  DrawLines(painter, [this](int i) { return data_.AddressText(i); });
  SetCaretCell(data_.AddressCaret(), data_.CursorRow());
}

TLogEditFuse::TLogEditFuse(app::TLogEditData& data, int columns, QWidget* parent)
    : TLogEditRect(data, Pane::kFuse, columns, kRows, parent) {}

// The model also reports through `modified` whether a fuse was changed, which the grid gets
// together with the fuse's value.
void TLogEditFuse::OnPaint(QPainter& painter) {
  DrawGrid(painter, [this](int i, int c, bool* modified) { return data_.Fuse(i, c, modified); });
  SetCaretCell(data_.CursorColumn(), data_.CursorRow());
}

TLogEditCurAddr::TLogEditCurAddr(app::TLogEditData& data, QWidget* parent)
    : CEditRect(app::TLogEditData::kAddressDigits, 1, false, parent), data_(data) {}

// One line of text in fixed colours; this pane takes no caret from the model.
void TLogEditCurAddr::OnPaint(QPainter& painter) {
  DrawCells(painter, 0, 0, QString::fromStdString(data_.CurrentAddressText()),
            CellStyle{kGridYellow, kGridSilver, true});
}

// ---- The dialog ---------------------------------------------------------------------------------

CLogEditDialog::CLogEditDialog(int* position, TBuffer* linear, std::vector<TFuseRow> rows,
                               uint32_t totalFuses, int blankFlag, QWidget* parent)
    : QDialog(parent),
      data_(std::make_unique<app::TLogEditData>(position, linear, std::move(rows), totalFuses,
                                                kFuseColumns)),
      blankFlag_(blankFlag) {
  // The model already exists here, made in the initializer list, because the panes below are
  // constructed with a reference to it.
  setObjectName("fuseEditDialog");
  setWindowTitle("Fuse Edit");
  auto* grid = new QGridLayout(this);
  address_ = new TLogEditAddress(*data_, this);
  address_->setObjectName("address");
  fuses_ = new TLogEditFuse(*data_, kFuseColumns, this);
  fuses_->setObjectName("fuses");
  auto* addressLabel = new QLabel("&Address", this);
  addressLabel->setBuddy(address_);
  auto* fuseLabel = new QLabel("Fuse &map", this);
  fuseLabel->setBuddy(fuses_);
  grid->addWidget(addressLabel, 0, 0);
  grid->addWidget(fuseLabel, 0, 1);
  grid->addWidget(address_, 1, 0);
  grid->addWidget(fuses_, 1, 1);
  vertical_ = new QScrollBar(Qt::Vertical, this);
  vertical_->setObjectName("vertical");
  // The bar's value is a row index, so 100 rows give 0 to 99; the max keeps an empty map at 0 to
  // 0.
  vertical_->setRange(0, std::max(data_->RowCount() - 1, 0));
  vertical_->setPageStep(kRows);
  grid->addWidget(vertical_, 1, 2);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  horizontal_->setObjectName("horizontal");
  horizontal_->setRange(0, std::max(data_->WidestRow() - 1, 0));
  // A page across is what a click in the trough moves: half the columns shown.
  horizontal_->setPageStep(data_->VisibleColumns() / 2);
  grid->addWidget(horizontal_, 2, 1);
  auto* current = new QHBoxLayout;
  current->addWidget(new QLabel("Cur.Addr,", this));
  curAddr_ = new TLogEditCurAddr(*data_, this);
  curAddr_->setObjectName("curAddr");
  current->addWidget(curAddr_);
  current->addStretch();
  grid->addLayout(current, 3, 0, 1, 2);

  auto* buttons = new QHBoxLayout;
  const auto add = [&](const char* text, const char* name) {
    QPushButton* button = MakeButton(this, text, name);
    buttons->addWidget(button);
    return button;
  };
  connect(add("&Radix", "radix"), &QPushButton::clicked, this, [this] {
    data_->ToggleRadix();
    Refresh();
  });
  connect(add("&Fill", "fill"), &QPushButton::clicked, this, &CLogEditDialog::Fill);
  connect(add("&Undo", "undo"), &QPushButton::clicked, this, [this] {
    data_->Undo();
    Refresh();
  });
  QPushButton* done = add("&Done", "done");
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  connect(add("&Help", "help"), &QPushButton::clicked, this, [] { ShowHelp(kHelpFuseEdit); });
  grid->addLayout(buttons, 4, 0, 1, 3);

  // The two panes have different types, so the casts give the list the one base type it needs.
  for (TLogEditRect* pane :
       {static_cast<TLogEditRect*>(address_), static_cast<TLogEditRect*>(fuses_)}) {
    pane->onRefresh = [this] { Refresh(); };
    pane->onWheel = [this](int lines) {
      data_->ScrollLines(lines);
      Refresh();
    };
  }
  // actionTriggered comes from the user's moves and not from setValue(), so Refresh() can set the
  // bars without calling these handlers again.
  connect(vertical_, &QScrollBar::actionTriggered, this, &CLogEditDialog::VerticalAction);
  connect(horizontal_, &QScrollBar::actionTriggered, this, &CLogEditDialog::HorizontalAction);
  Refresh();
  fuses_->setFocus();
}

CLogEditDialog::~CLogEditDialog() = default;

QPushButton* CLogEditDialog::Button(const char* name) const {
  return findChild<QPushButton*>(name);
}

// The bars follow the cursor, not the first line shown: with top row 16 and the cursor on the
// fourth row shown (3), the vertical bar stands at 19.
void CLogEditDialog::Refresh() {
  vertical_->setValue(data_->TopRow() + data_->CursorRow());
  horizontal_->setValue(data_->FirstColumn() + data_->CursorColumn());
  fuses_->update();
  address_->update();
  curAddr_->update();
}

// The dialog starts from the model's fill range; on cancel the fuses stay as they are.
void CLogEditDialog::Fill() {
  CLogEditFill dialog(data_->fillRange, blankFlag_, data_->Radix(),
                      static_cast<int>(data_->TotalFuses()), this);
  if (dialog.exec() != QDialog::Accepted) return;
  const TBufRange r = dialog.Range();
  data_->Fill(r.from, r.to, r.value);
  Refresh();
}

// When the action arrives the slider position has moved but the value has not, hence
// sliderPosition() here. Refresh() then sets the bar to the row the model really reached.
void CLogEditDialog::VerticalAction(int action) {
  ScrollRows(*data_, action, [this] { data_->GoToRow(vertical_->sliderPosition()); });
  Refresh();
}

// Works as VerticalAction() does, with a page of half the visible columns, the same step the bar
// was given.
void CLogEditDialog::HorizontalAction(int action) {
  ScrollColumns(*data_, action, data_->VisibleColumns() / 2,
                [this] { data_->GoToColumn(horizontal_->sliderPosition()); });
  Refresh();
}

}  // namespace zx::ui
