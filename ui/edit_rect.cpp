/*
 * Lays out a widget as equal character cells measured from the bold font, paints them, and passes
 * input on as cells, keys and characters. A paint clears the background and the record of drawn
 * characters, lets the subclass draw through DrawCells, then lays the caret over the result. Key,
 * click and character hooks answer whether they took the input, and a yes triggers onRefresh. The
 * wheel bypasses them and goes to onWheel. Free functions at the end turn scroll bar actions into
 * grid moves.
 */
#include "ui/edit_rect.h"

#include <QAbstractSlider>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>

namespace zx::ui {

namespace {

QFont GridFont(bool bold) {
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(10);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

bool MapKey(int key, app::EditKey* out) {
  using app::EditKey;
  static const struct {
    int key;
    EditKey edit;
  } kKeys[] = {{Qt::Key_Left, EditKey::kLeft},
               {Qt::Key_Right, EditKey::kRight},
               {Qt::Key_Up, EditKey::kUp},
               {Qt::Key_Down, EditKey::kDown},
               {Qt::Key_Home, EditKey::kHome},
               {Qt::Key_End, EditKey::kEnd},
               {Qt::Key_PageUp, EditKey::kPageUp},
               {Qt::Key_PageDown, EditKey::kPageDown},
               {Qt::Key_Backspace, EditKey::kBackspace},
               {Qt::Key_Delete, EditKey::kDelete}};
  for (const auto& k : kKeys) {
    if (k.key != key) continue;
    *out = k.edit;
    return true;
  }
  return false;
}

}  // namespace

CEditRect::CEditRect(int columns, int rows, bool caret, QWidget* parent)
    : QWidget(parent),
      columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      caret_(caret),
      normal_(GridFont(false)),
      bold_(GridFont(true)) {
  const QFontMetrics bold(bold_);
  const QFontMetrics normal(normal_);
  // Bold sets the cell for both weights. The floor of 1 keeps the divisions in mousePressEvent
  // defined even if the font reports no width.
  cellWidth_ = std::max(bold.horizontalAdvance(QLatin1Char('W')), 1);
  cellHeight_ = std::max(bold.height(), 1);
  ascent_ = bold.ascent();
  // Mixes a wide and a narrow character: with 8-pixel cells both weights must measure 24 for
  // "W.W". Otherwise DrawRun places characters one by one, so that text does not drift off its
  // cells.
  exactRuns_ = normal.horizontalAdvance(QStringLiteral("W.W")) == 3 * cellWidth_ &&
               bold.horizontalAdvance(QStringLiteral("W.W")) == 3 * cellWidth_;
  setFocusPolicy(caret ? Qt::StrongFocus : Qt::NoFocus);
  // Qt then does not erase the background first, so paintEvent has to cover the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled);
  setFixedSize(sizeHint());
  blink_.setParent(this);  // a child, so that tests find it
  blink_.setObjectName("caretBlink");
  blink_.setInterval(300);
  connect(&blink_, &QTimer::timeout, this, [this] {
    caretOn_ = !caretOn_;
    update(CellRect(caretColumn_, caretRow_));
  });
}

QSize CEditRect::sizeHint() const {
  // The 4 extra pixels become a margin of 2 on each side once CellRect centres the grid: 10
  // columns of 8 make a width of 84, and (84 - 80) / 2 = 2.
  return {columns_ * cellWidth_ + 4, rows_ * cellHeight_ + 4};
}

QRect CEditRect::CellRect(int column, int row) const {
  const int left = std::max((width() - columns_ * cellWidth_) / 2, 0);
  const int top = std::max((height() - rows_ * cellHeight_) / 2, 0);
  return {left + column * cellWidth_, top + row * cellHeight_, cellWidth_, cellHeight_};
}

void CEditRect::SetCaretCell(int column, int row) {
  // Subclasses call this while painting, so an unchanged cell must not ask for another paint, or
  // painting would never settle.
  if (column == caretColumn_ && row == caretRow_) return;
  if (caret_ && hasFocus()) update(CellRect(caretColumn_, caretRow_));
  caretColumn_ = column;
  caretRow_ = row;
  caretOn_ = true;
  if (caret_ && hasFocus()) update(CellRect(caretColumn_, caretRow_));
}

void CEditRect::DrawRun(QPainter& painter, int column, int row, const QString& text,
                        const CellStyle& style) {
  // The record keeps what falls inside the grid. QString::replace never writes outside the
  // row (a place before its start changes nothing, one at its end adds to it), so a wrong bound
  // shows in the record, not in memory.
  if (row >= 0 && row < rows_)
    for (qsizetype i = 0; i < text.size(); ++i)
      if (column + i >= 0 && column + i < columns_)
        paintedRows_[row].replace(column + i, 1, text[i]);
  const QRect first = CellRect(column, row);
  painter.fillRect(
      QRect(first.left(), first.top(), cellWidth_ * static_cast<int>(text.size()), cellHeight_),
      style.background);
  painter.setFont(style.bold ? bold_ : normal_);
  painter.setPen(style.text);
  if (exactRuns_) {
    painter.drawText(QPoint(first.left(), first.top() + ascent_), text);
    return;
  }
  for (qsizetype i = 0; i < text.size(); ++i)
    painter.drawText(QPoint(first.left() + static_cast<int>(i) * cellWidth_, first.top() + ascent_),
                     QString(text[i]));
}

void CEditRect::DrawCells(QPainter& painter, int column, int row, const QString& text,
                          const std::vector<CellStyle>& styles) {
  qsizetype start = 0;
  const qsizetype n = std::min<qsizetype>(text.size(), static_cast<qsizetype>(styles.size()));
  // Runs one step past the last character to flush the final run. Styles A, A, B: i = 2 draws
  // characters 0 and 1 together, i = 3 draws character 2. The i < n test comes first because
  // styles[n] may lie past the end.
  for (qsizetype i = 1; i <= n; ++i) {
    if (i < n && styles[static_cast<size_t>(i)] == styles[static_cast<size_t>(start)]) continue;
    DrawRun(painter, column + static_cast<int>(start), row, text.mid(start, i - start),
            styles[static_cast<size_t>(start)]);
    start = i;
  }
}

void CEditRect::DrawCells(QPainter& painter, int column, int row, const QString& text,
                          const CellStyle& style) {
  DrawRun(painter, column, row, text, style);
}

void CEditRect::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kGridSilver);
  // Starting from blanks drops what earlier paints drew. OnPaint is not told which area is due, so
  // even for a caret blink it has to draw the full pane to keep the record complete.
  paintedRows_ = QStringList(rows_, QString(columns_, QLatin1Char(' ')));
  OnPaint(painter);
  if (caret_ && hasFocus() && caretOn_) {
    // A bar along the bottom of the cell, a third of a cell high, inverting what is under it.
    const QRect cell = CellRect(caretColumn_, caretRow_);
    // A cell 16 high gives 17 / 3 = 5. QRect::bottom() is the last pixel row inside the rectangle,
    // so the + 1 below makes the bar end exactly there.
    const int h = (cellHeight_ + 1) / 3;
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(QRect(cell.left(), cell.bottom() - h + 1, cellWidth_ - 1, h), Qt::white);
  }
}

void CEditRect::keyPressEvent(QKeyEvent* event) {
  app::EditKey key{};
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  if (MapKey(event->key(), &key)) {
    if (OnKey(key, std::max(event->count(), 1), ctrl)) {
      event->accept();
      if (onRefresh) onRefresh();
      return;
    }
    // A mapped key that is refused goes to the parent widget and is not tried as text, although
    // keys such as Backspace carry some.
    event->ignore();
    return;
  }
  // Enter and Escape carry text too, so OnChar can receive control characters; refusing one passes
  // the key on to QWidget.
  if (!ctrl && TypeText(event->text())) {
    event->accept();
    if (onRefresh) onRefresh();
  } else {
    QWidget::keyPressEvent(event);
  }
}

bool CEditRect::TypeText(const QString& typed) {
  const QList<uint> text = typed.toUcs4();
  // Pressing Shift alone yields no text, and the test below needs a first character to compare
  // with.
  if (text.isEmpty()) return false;
  // A run of one character is that character with a repeat count.
  if (std::all_of(text.begin(), text.end(), [&](uint c) { return c == text[0]; }))
    return OnChar(static_cast<char32_t>(text[0]), static_cast<int>(text.size()));
  bool taken = false;
  // OnChar stands before the ||, so later characters are still typed after one was taken. "aab"
  // makes three calls with count 1, while "aaa" makes the single call above with count 3.
  for (uint c : text)
    taken = OnChar(static_cast<char32_t>(c), 1) || taken;
  return taken;
}

void CEditRect::inputMethodEvent(QInputMethodEvent* event) {
  if (TypeText(event->commitString()) && onRefresh) onRefresh();
  event->accept();
}

void CEditRect::mousePressEvent(QMouseEvent* event) {
  const QRect origin = CellRect(0, 0);
  const QPoint p = event->position().toPoint();
  // With cells 8 wide starting at x = 2, a click at 19 gives 17 / 8 = column 2. Clicks in the
  // margin or beyond go to the nearest edge cell.
  const int column = std::clamp((p.x() - origin.left()) / cellWidth_, 0, columns_ - 1);
  const int row = std::clamp((p.y() - origin.top()) / cellHeight_, 0, rows_ - 1);
  if (caret_) setFocus(Qt::MouseFocusReason);
  if (OnClick(column, row) && onRefresh) onRefresh();
}

void CEditRect::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0 || !onWheel) {
    event->ignore();
    return;
  }
  // A fine wheel or a touchpad turns by parts of a notch: they add up to whole notches, and a
  // turn the other way drops the part left over.
  if ((wheelRest_ > 0 && delta < 0) || (wheelRest_ < 0 && delta > 0)) wheelRest_ = 0;
  const int64_t turned = int64_t{wheelRest_} + delta;
  // Division truncates toward zero and the remainder keeps the sign. Two turns of 80: the first
  // gives 0 notches and leaves 80, the second makes 160, so 1 notch is reported as -3 lines (up)
  // and 40 stay.
  const int64_t notches = turned / kWheelNotch;
  wheelRest_ = static_cast<int>(turned % kWheelNotch);
  if (notches != 0) onWheel(static_cast<int>(-3 * notches));
  event->accept();
}

void CEditRect::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  caretOn_ = true;
  if (caret_) blink_.start();
  // Repaints the whole pane, because subclasses may colour rows by focus, as ModelGrid::RowStyle
  // does.
  update();
}

void CEditRect::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  blink_.stop();
  update();
}

QPushButton* MakeButton(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

void ScrollRows(app::RowGrid& grid, int action, const std::function<void()>& thumb) {
  // Actions not listed, such as jumps to either end, leave the grid alone.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      grid.RowUp(1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      grid.RowDown(1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      grid.PageUp(1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      grid.PageDown(1);
      break;
    case QAbstractSlider::SliderMove:
      thumb();
      break;
  }
}

// The page step is the caller's half, while ScrollRows passes just a count and leaves the page's
// size to the grid.
void ScrollColumns(app::RowGrid& grid, int action, int half, const std::function<void()>& thumb) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      grid.MoveLeft(1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      grid.ColumnRight(1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      grid.MoveLeft(half);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      grid.ColumnRight(half);
      break;
    case QAbstractSlider::SliderMove:
      thumb();
      break;
  }
}

}  // namespace zx::ui
