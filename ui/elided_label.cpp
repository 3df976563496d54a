/*
 * Keeps the full text apart from the shown one and shortens it again whenever the text or the
 * width changes.
 */
#include "ui/elided_label.h"

#include <algorithm>

namespace zx::ui {

ElidedLabel::ElidedLabel(QWidget* parent, int preferredChars)
    : QLabel(parent), preferredChars_(preferredChars) {
  setTextFormat(Qt::PlainText);
}

void ElidedLabel::SetFullText(const QString& text) {
  if (full_ == text && !text.isEmpty()) return;
  full_ = text;
  // The size hint depends on full_, so the layout must ask again.
  updateGeometry();
  Elide();
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("MMMM")),
          QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
  // Measured on full_, not on the shortened text: otherwise a narrowed label would ask for less
  // room and not grow back.
  return {std::min(fontMetrics().horizontalAdvance(full_),
                   preferredChars_ * fontMetrics().averageCharWidth()),
          QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1));
  setText(shown);  // the same text again repaints nothing
  const QString tip = shown == full_ ? QString() : full_;
  setToolTip(tip);
}

}  // namespace zx::ui
