#include "ui/vec_edit_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

namespace zx::ui {

using Pane = app::TVecEditData::Pane;
constexpr int kRows = app::TVecEditData::kRows;

// ---- Panes --------------------------------------------------------------------------------------

TVecEditRect::TVecEditRect(app::TVecEditData& data, Pane pane, int columns, QWidget* parent)
    : CEditRect(columns, kRows, true, parent), data_(data), pane_(pane) {}

bool TVecEditRect::OnKey(app::EditKey key, int count, bool ctrl) {
  return data_.Key(pane_, key, count, ctrl);
}

bool TVecEditRect::OnClick(int column, int row) {
  data_.Click(pane_, column, row);
  return true;
}

bool TVecEditRect::OnChar(char32_t ch, int count) {
  return data_.Char(pane_, ch, count);
}

CellStyle TVecEditRect::RowStyle(int row) const {
  return hasFocus() && row == data_.CursorRow() ? kCursorLineCell : kPlainCell;
}

TVecEditNum::TVecEditNum(app::TVecEditData& data, QWidget* parent)
    : TVecEditRect(data, Pane::kNumber, app::TVecEditData::kNumberDigits, parent) {}

void TVecEditNum::OnPaint(QPainter& painter) {
  for (int i = 0; i < kRows; ++i)
    DrawCells(painter, 0, i, QString::fromStdString(data_.NumberText(i)), RowStyle(i));
  SetCaretCell(data_.NumberCaret(), data_.CursorRow());
}

TVecEditList::TVecEditList(app::TVecEditData& data, int columns, QWidget* parent)
    : TVecEditRect(data, Pane::kVector, columns, parent) {}

void TVecEditList::OnPaint(QPainter& painter) {
  QString text;
  std::vector<CellStyle> styles;
  for (int i = 0; i < kRows; ++i) {
    text.clear();
    styles.clear();
    const CellStyle rowStyle = RowStyle(i);
    for (int c = 0; c < Columns(); ++c) {
      bool modified = false;
      const char pin = data_.Pin(i, c, &modified);
      text += QLatin1Char(pin >= 32 && pin < 127 ? pin : ' ');
      styles.push_back(modified ? CellStyle{Qt::white, rowStyle.background, true} : rowStyle);
    }
    DrawCells(painter, 0, i, text, styles);
  }
  SetCaretCell(data_.CursorPin(), data_.CursorRow());
}

CVecEditLine::CVecEditLine(int columns, std::function<std::string()> text, QWidget* parent)
    : CEditRect(columns, 1, false, parent), text_(std::move(text)) {}

void CVecEditLine::OnPaint(QPainter& painter) {
  QString text = QString::fromLatin1(text_());
  if (text.size() > Columns()) text.truncate(Columns());
  DrawCells(painter, 0, 0, text, CellStyle{kGridYellow, kGridSilver, true});
}

// ---- The dialog ---------------------------------------------------------------------------------

CVecEditDialog::CVecEditDialog(TVectorTable* table, QWidget* parent)
    : QDialog(parent), data_(std::make_unique<app::TVecEditData>(table, kPinColumns)) {
  setObjectName("vectorEditDialog");
  setWindowTitle("Function Test Vectors Edit");
  auto* grid = new QGridLayout(this);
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
  horizontal_->setRange(0, std::max(data_->VectorLength() - 1, 0));
  horizontal_->setPageStep(1);
  grid->addWidget(horizontal_, 2, 1);

  app::TVecEditData& d = *data_;
  total_ = new CVecEditLine(app::TVecEditData::kNumberDigits, [&d] { return d.TotalText(); }, this);
  total_->setObjectName("total");
  clipboard_ = new CVecEditLine(
      kPinColumns,
      [&d] {
        const std::string& clip = d.Clipboard();
        return d.FirstPin() < static_cast<int>(clip.size()) ? clip.substr(d.FirstPin())
                                                            : std::string();
      },
      this);
  clipboard_->setObjectName("clipboard");
  curPin_ = new CVecEditLine(3, [&d] { return d.CurrentPinText(); }, this);
  curPin_->setObjectName("curPin");
  maxPin_ = new CVecEditLine(3, [&d] { return d.MaxPinText(); }, this);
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
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    buttons->addWidget(button);
    return button;
  };
  QPushButton* done = add("&Done", "done");
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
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
  add("&Help", "help");
  grid->addLayout(buttons, 6, 0, 1, 3);

  for (TVecEditRect* pane : {static_cast<TVecEditRect*>(numbers_),
                             static_cast<TVecEditRect*>(vectors_)}) {
    pane->onRefresh = [this] { Refresh(); };
    pane->onWheel = [this](int lines) {
      if (lines < 0)
        data_->RowUp(-lines);
      else
        data_->RowDown(lines);
      Refresh();
    };
  }
  connect(vertical_, &QScrollBar::actionTriggered, this, &CVecEditDialog::VerticalAction);
  connect(horizontal_, &QScrollBar::actionTriggered, this, &CVecEditDialog::HorizontalAction);
  Refresh();
  vectors_->setFocus();
}

CVecEditDialog::~CVecEditDialog() = default;

QPushButton* CVecEditDialog::Button(const char* name) const {
  return findChild<QPushButton*>(name);
}

void CVecEditDialog::Refresh() {
  if (vertical_->maximum() != data_->Count()) vertical_->setRange(0, data_->Count());
  vertical_->setValue(data_->TopVector() + data_->CursorRow());
  horizontal_->setValue(data_->FirstPin() + data_->CursorPin());
  for (QWidget* w : std::initializer_list<QWidget*>{numbers_, vectors_, clipboard_, total_, curPin_,
                                                    maxPin_, vertical_, horizontal_})
    w->update();
}

void CVecEditDialog::VerticalAction(int action) {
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
      data_->GoToCursorVector(vertical_->sliderPosition());
      break;
    default:
      break;
  }
  Refresh();
}

void CVecEditDialog::HorizontalAction(int action) {
  const int half = data_->VectorLength() / 2;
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
      data_->SetColumn(horizontal_->sliderPosition());
      break;
    default:
      break;
  }
  Refresh();
}

}  // namespace zx::ui
