// A label for a text of any length (a file's path): it asks its layout for little room, so a long
// text never widens its window, and shows what does not fit shortened in the middle (a path's
// file name stays in view) with the whole text in its tooltip.
#pragma once

#include <QLabel>
#include <QString>

namespace zx::ui {

class ElidedLabel : public QLabel {
 public:
  // `preferredChars`: the width it asks for at most, in average characters.
  explicit ElidedLabel(QWidget* parent, int preferredChars = 24);
  void SetFullText(const QString& text);
  // The whole text (QLabel::text() is what is shown).
  const QString& FullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString full_;
  int preferredChars_;
};

}  // namespace zx::ui
