/*
 * Draws the message log as rows of equal pixel height. The scroll bars hold pixel offsets,
 * computed by UpdateScrollBars from the number of log lines and the viewport size, and painting
 * turns the vertical offset back into row numbers. LinesChanged must run after the log changes,
 * because it renews the ranges before it scrolls to the end and repaints. The log is held by
 * reference, so it must outlive the view.
 */
#include "ui/msg_log_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "app/message_log.h"

namespace zx::ui {

// Levels 1 to 3 have their own colours; any other number, such as 0 or 4, gets the default red.
QColor LevelColour(int level) {
  switch (level) {
    case 1:
      return QColor(0, 0, 0);
    case 2:
      return QColor(50, 0, 50);
    case 3:
      return QColor(196, 0, 255);
    default:
      return QColor(196, 0, 0);
  }
}

MsgLogView::MsgLogView(app::MessageLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), log_(log) {
  setObjectName("messageLog");
  normal_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  normal_.setFamilies({"Courier New", normal_.family()});
  normal_.setPointSize(11);
  // Copied once family and size are set, so the two fonts differ in weight alone.
  bold_ = normal_;
  bold_.setBold(true);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  UpdateScrollBars();
}

// Measured on the bold font for both weights, so that row i starts at i * LineHeight() whatever
// its level.
int MsgLogView::LineHeight() const {
  return QFontMetrics(bold_).lineSpacing();
}

int MsgLogView::CharWidth() const {
  return QFontMetrics(bold_).averageCharWidth();
}

QStringList MsgLogView::DisplayedLines() const {
  QStringList out;
  const auto& lines = log_.Lines();
  for (size_t i = 0; i < lines.size(); ++i)
    out << QString(i + 1 == lines.size() ? ">>" : "  ") + QString::fromStdString(lines[i].text);
  return out;
}

void MsgLogView::UpdateScrollBars() {
  const int total = LineHeight() * static_cast<int>(log_.Lines().size());
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(LineHeight());
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  // A fixed width of 196 average characters, not the longest line's, keeps the horizontal range
  // steady while lines arrive.
  const int width = CharWidth() * 196;
  horizontalScrollBar()->setSingleStep(CharWidth());
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

void MsgLogView::LinesChanged() {
  UpdateScrollBars();
  const int total = LineHeight() * static_cast<int>(log_.Lines().size());
  const int y = verticalScrollBar()->value();
  const int h = viewport()->height();
  // Scrolls only if the end lies below the view or above its top. With 18-pixel rows, 20 lines and
  // a height of 200, total is 360 and the new value 160.
  if (total > y + h || total < y) {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(std::max(0, total - h));
  }
  viewport()->repaint();
}

void MsgLogView::resizeEvent(QResizeEvent* event) {
  // A view at the end of the lines stays there whatever its new height (a pane closed down to
  // nothing as well), so that it shows the newest line when it is opened again.
  const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  // The position was compared with the old maximum above; after UpdateScrollBars the maximum may
  // differ and the test would fail.
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void MsgLogView::keyPressEvent(QKeyEvent* event) {
  // A scroll bar is shown only while its range is not empty: the keys of a bar the lines do not
  // need move nothing.
  QScrollBar* down = verticalScrollBar();
  QScrollBar* across = horizontalScrollBar();
  const int line = LineHeight();
  int page = viewport()->height() - line;
  // A pane no taller than one row has no page of its own, so a tenth of all the lines is used: 50
  // rows of 18 pixels give 90. The minimum of 1 keeps the keys working on a short log.
  if (page <= 0) page = std::max(1, line * static_cast<int>(log_.Lines().size()) / 10);
  switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      down->setValue(down->value() + (event->key() == Qt::Key_PageUp ? -page : page));
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      down->setValue(down->value() + (event->key() == Qt::Key_Up ? -line : line));
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      across->setValue(across->value() +
                       (event->key() == Qt::Key_Left ? -1 : 1) * across->singleStep());
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      across->setValue(event->key() == Qt::Key_Home ? across->minimum() : across->maximum());
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void MsgLogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int lineHeight = LineHeight();
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  const auto& lines = log_.Lines();
  // Only rows touching the viewport are drawn. With dy 30, rows of 18 and a height of 100, first
  // is 1 and last is 130 / 18 + 1 = 8, so rows 1 to 7 are drawn, the outer two cut off.
  const int first = std::max(0, dy / lineHeight);
  const int last =
      std::min(static_cast<int>(lines.size()), (dy + viewport()->height()) / lineHeight + 1);
  const int ascent = QFontMetrics(bold_).ascent();
  painted_.clear();
  for (int i = first; i < last; ++i) {
    const app::LogLine& line = lines[static_cast<size_t>(i)];
    QString text = QString::fromStdString(line.text);
    // Line breaks become blanks because each log entry has exactly one row.
    text.replace('\n', ' ');
    text.replace('\r', ' ');
    text.prepend(static_cast<size_t>(i) + 1 == lines.size() ? ">>" : "  ");
    const PaintedLine shown{text, LevelColour(line.level), line.level != 1};
    painter.setFont(shown.bold ? bold_ : normal_);
    painter.setPen(shown.colour);
    // drawText takes the baseline, hence the ascent added to the row's top.
    painter.drawText(-dx, i * lineHeight - dy + ascent, text);
    painted_.push_back(shown);
  }
}

}  // namespace zx::ui
