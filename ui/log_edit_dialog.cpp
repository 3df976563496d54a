#include "ui/log_edit_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include "ui/edit_dialogs.h"

namespace zx::ui {

using Pane = app::TLogEditData::Pane;
constexpr int kRows = app::TLogEditData::kRows;

// ---- Panes --------------------------------------------------------------------------------------

TLogEditRect::TLogEditRect(app::TLogEditData& data, Pane pane, int columns, QWidget* parent)
    : CEditRect(columns, kRows, true, parent), data_(data), pane_(pane) {}

bool TLogEditRect::OnKey(app::EditKey key, int count, bool ctrl) {
  return data_.Key(pane_, key, count, ctrl);
}

bool TLogEditRect::OnClick(int column, int row) {
  data_.Click(pane_, column, row);
  return true;
}

bool TLogEditRect::OnChar(char32_t ch, int count) {
  return data_.Char(pane_, ch, count);
}

CellStyle TLogEditRect::RowStyle(int row) const {
  return hasFocus() && row == data_.CursorRow() ? kCursorLineCell : kPlainCell;
}

TLogEditAddress::TLogEditAddress(app::TLogEditData& data, QWidget* parent)
    : TLogEditRect(data, Pane::kAddress, app::TLogEditData::kAddressDigits, parent) {}

void TLogEditAddress::OnPaint(QPainter& painter) {
  for (int i = 0; i < kRows; ++i)
    DrawCells(painter, 0, i, QString::fromStdString(data_.AddressText(i)), RowStyle(i));
  SetCaretCell(data_.AddressCaret(), data_.CursorRow());
}

TLogEditFuse::TLogEditFuse(app::TLogEditData& data, int columns, QWidget* parent)
    : TLogEditRect(data, Pane::kFuse, columns, parent) {}

void TLogEditFuse::OnPaint(QPainter& painter) {
  QString text;
  std::vector<CellStyle> styles;
  for (int i = 0; i < kRows; ++i) {
    text.clear();
    styles.clear();
    const CellStyle rowStyle = RowStyle(i);
    for (int c = 0; c < Columns(); ++c) {
      bool modified = false;
      const char fuse = data_.Fuse(i, c, &modified);
      text += QLatin1Char(fuse ? fuse : ' ');
      styles.push_back(modified ? CellStyle{Qt::white, rowStyle.background, true} : rowStyle);
    }
    DrawCells(painter, 0, i, text, styles);
  }
  SetCaretCell(data_.CursorColumn(), data_.CursorRow());
}

TLogEditCurAddr::TLogEditCurAddr(app::TLogEditData& data, QWidget* parent)
    : CEditRect(app::TLogEditData::kAddressDigits, 1, false, parent), data_(data) {}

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
  vertical_->setRange(0, std::max(data_->RowCount() - 1, 0));
  vertical_->setPageStep(kRows);
  grid->addWidget(vertical_, 1, 2);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  horizontal_->setObjectName("horizontal");
  horizontal_->setRange(0, std::max(data_->WidestRow() - 1, 0));
  horizontal_->setPageStep(20);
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
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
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
  add("&Help", "help");
  grid->addLayout(buttons, 4, 0, 1, 3);

  for (TLogEditRect* pane : {static_cast<TLogEditRect*>(address_),
                             static_cast<TLogEditRect*>(fuses_)}) {
    pane->onRefresh = [this] { Refresh(); };
    pane->onWheel = [this](int lines) {
      if (lines < 0)
        data_->RowUp(-lines);
      else
        data_->RowDown(lines);
      Refresh();
    };
  }
  connect(vertical_, &QScrollBar::actionTriggered, this, &CLogEditDialog::VerticalAction);
  connect(horizontal_, &QScrollBar::actionTriggered, this, &CLogEditDialog::HorizontalAction);
  Refresh();
  fuses_->setFocus();
}

CLogEditDialog::~CLogEditDialog() = default;

QPushButton* CLogEditDialog::Button(const char* name) const {
  return findChild<QPushButton*>(name);
}

void CLogEditDialog::Refresh() {
  vertical_->setValue(data_->TopRow() + data_->CursorRow());
  horizontal_->setValue(data_->FirstColumn() + data_->CursorColumn());
  fuses_->update();
  address_->update();
  curAddr_->update();
}

void CLogEditDialog::Fill() {
  CLogEditFill dialog(data_->fillRange, blankFlag_, data_->Radix(),
                      static_cast<int>(data_->TotalFuses()), this);
  if (dialog.exec() != QDialog::Accepted) return;
  const TBufRange r = dialog.Range();
  data_->Fill(r.from, r.to, r.value);
  Refresh();
}

void CLogEditDialog::VerticalAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      data_->RowUp(1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      data_->RowDown(1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      data_->PageUp(1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      data_->PageDown(1);
      break;
    case QAbstractSlider::SliderMove:
      data_->GoToRow(vertical_->sliderPosition());
      break;
    default:
      break;
  }
  Refresh();
}

void CLogEditDialog::HorizontalAction(int action) {
  const int half = data_->VisibleColumns() / 2;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      data_->MoveLeft(1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      data_->ColumnRight(1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      data_->MoveLeft(half);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      data_->ColumnRight(half);
      break;
    case QAbstractSlider::SliderMove:
      data_->GoToColumn(horizontal_->sliderPosition());
      break;
    default:
      break;
  }
  Refresh();
}

}  // namespace zx::ui
