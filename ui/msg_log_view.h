// The message log's window: the lines of the application's MessageLog, the newest marked with
// ">>", in bold and in the colour of their level except information lines. It scrolls to keep
// the newest line in sight and repaints at once when a line arrives (a running command
// processes no other events).
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>
#include <vector>

namespace zx::app {
class MessageLog;
}

namespace zx::ui {

class MsgLogView : public QAbstractScrollArea {
 public:
  MsgLogView(app::MessageLog& log, QWidget* parent);

  // Lines were added or removed: scroll to the newest and repaint now.
  void LinesChanged();
  // The displayed texts, oldest first (with the ">>" or "  " mark).
  QStringList DisplayedLines() const;
  int LineHeight() const;
  // The average width of a character, a step across.
  int CharWidth() const;
  // The font of information lines, and of every other level (bold).
  const QFont& LineFont(bool bold) const { return bold ? bold_ : normal_; }
  // What the last paint drew, line by line from the top of the view.
  struct PaintedLine {
    QString text;
    QColor colour;
    bool bold = false;
    friend bool operator==(const PaintedLine&, const PaintedLine&) = default;
  };
  const std::vector<PaintedLine>& PaintedLines() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Page Up and Page Down a page (the pane's height less a line), Up and Down a line, Left and
  // Right a character, Home and End to the far left and right; each only where its bar is
  // shown. Other keys are the window's.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateScrollBars();

  app::MessageLog& log_;
  QFont normal_, bold_;
  std::vector<PaintedLine> painted_;
};

// The text colour of a level.
QColor LevelColour(int level);

}  // namespace zx::ui
