// The character grid on which every editor pane is built: a fixed-pitch grid of equal cells in
// a Courier font (normal and bold weights), with its own caret drawn as a bar along the bottom
// of a cell. It turns key events into the editors' keys (app::EditKey) and typed characters,
// clicks into cells, and leaves what they mean and what the cells show to its subclasses.
#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/edit_keys.h"
#include "app/row_grid.h"

class QPushButton;

namespace zx::ui {

inline const QColor kGridSilver(192, 192, 192);
inline const QColor kGridYellow(255, 255, 0);
inline const QColor kGridGreen(0, 255, 0);

struct CellStyle {
  QColor text = Qt::black;
  QColor background = kGridSilver;
  bool bold = false;
  bool operator==(const CellStyle& o) const {
    return bold == o.bold && text == o.text && background == o.background;
  }
};

// Black on silver, and the cursor line's yellow on black.
inline const CellStyle kPlainCell{};
inline const CellStyle kCursorLineCell{kGridYellow, Qt::black, false};

class CEditRect : public QWidget {
 public:
  // A grid of columns x rows cells; `caret` says whether the pane shows a caret when it has
  // the focus (the one-line display panes do not).
  CEditRect(int columns, int rows, bool caret, QWidget* parent);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // The characters the pane drew in its last paint, a string a row and a character a cell (a
  // cell nothing was drawn in is a space; what fell outside the grid is not there).
  const QStringList& PaintedRows() const { return paintedRows_; }
  // The font the cells are drawn in: the normal weight, or the bold one.
  const QFont& CellFont(bool bold) const { return bold ? bold_ : normal_; }
  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  // The cell's rectangle and centre in widget coordinates (clicks in tests land there).
  QRect CellRect(int column, int row) const;
  QPoint CellCenter(int column, int row) const { return CellRect(column, row).center(); }
  // Stores the caret cell and repaints it.
  void SetCaretCell(int column, int row);
  int CaretColumn() const { return caretColumn_; }
  int CaretRow() const { return caretRow_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Called after every handled key, click or character (the dialog refreshes).
  std::function<void()> onRefresh;
  // Called with the lines a mouse wheel turned (negative: up).
  std::function<void(int)> onWheel;

 protected:
  // A key with its repeat count; true when handled.
  virtual bool OnKey(app::EditKey /*key*/, int /*count*/, bool /*ctrl*/) { return false; }
  // A click on a cell (clamped to the grid); true when handled.
  virtual bool OnClick(int /*column*/, int /*row*/) { return false; }
  // A typed character with its repeat count; true when taken.
  virtual bool OnChar(char32_t /*ch*/, int /*count*/) { return false; }
  // Draws the cells (the background is silver already); the subclass places the caret with
  // SetCaretCell as it paints.
  virtual void OnPaint(QPainter& painter) = 0;

  // Draws `text` from cell (column, row) on, one character per cell, character i in
  // styles[i]; runs of one style are drawn together.
  void DrawCells(QPainter& painter, int column, int row, const QString& text,
                 const std::vector<CellStyle>& styles);
  // The same with one style for the whole text.
  void DrawCells(QPainter& painter, int column, int row, const QString& text,
                 const CellStyle& style);

  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Characters composed by an input method (dead keys, compose sequences) are typed as well.
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void DrawRun(QPainter& painter, int column, int row, const QString& text, const CellStyle& style);
  // Types the characters of `text`; true when any was taken (the dialog then refreshes).
  bool TypeText(const QString& text);

  int columns_;
  int rows_;
  bool caret_;
  QStringList paintedRows_;
  QFont normal_;
  QFont bold_;
  int cellWidth_ = 0;  // measured from the font
  int cellHeight_ = 0;
  int ascent_ = 0;
  bool exactRuns_ = true;  // both weights advance exactly one cell per character
  int caretColumn_ = 0;
  int caretRow_ = 0;
  bool caretOn_ = true;
  QTimer blink_;
  // The mouse wheel's angle of one notch, and the part of a notch turned and not yet moved.
  static constexpr int kWheelNotch = 120;
  int wheelRest_ = 0;
};

// A pane over an editor model: keys, clicks and characters go to the model's Key, Click and Char
// for this pane, and the cursor's row is drawn as the cursor line while the pane has the focus.
template <class Model>
class ModelGrid : public CEditRect {
 public:
  using Pane = typename Model::Pane;
  ModelGrid(Model& data, Pane pane, int columns, int rows, QWidget* parent)
      : CEditRect(columns, rows, true, parent), data_(data), pane_(pane) {}

 protected:
  bool OnKey(app::EditKey key, int count, bool ctrl) override {
    return data_.Key(pane_, key, count, ctrl);
  }
  bool OnClick(int column, int row) override {
    data_.Click(pane_, column, row);
    return true;
  }
  bool OnChar(char32_t ch, int count) override { return data_.Char(pane_, ch, count); }
  CellStyle RowStyle(int row) const {
    return hasFocus() && row == data_.CursorRow() ? kCursorLineCell : kPlainCell;
  }
  // Draws each row's text(row) in its row's style.
  template <class Text>
  void DrawLines(QPainter& painter, Text text) {
    for (int row = 0; row < Rows(); ++row)
      DrawCells(painter, 0, row, QString::fromStdString(text(row)), RowStyle(row));
  }
  // Draws every cell: cell(row, column, &modified) gives its character (0: blank); a
  // modified cell is bold white on its row's colour.
  template <class Cell>
  void DrawGrid(QPainter& painter, Cell cell) {
    QString text;
    std::vector<CellStyle> styles;
    for (int row = 0; row < Rows(); ++row) {
      text.clear();
      styles.clear();
      const CellStyle rowStyle = RowStyle(row);
      for (int c = 0; c < Columns(); ++c) {
        bool modified = false;
        const char ch = cell(row, c, &modified);
        text += QLatin1Char(ch >= 32 && ch < 127 ? ch : ' ');
        styles.push_back(modified ? CellStyle{Qt::white, rowStyle.background, true} : rowStyle);
      }
      DrawCells(painter, 0, row, text, styles);
    }
  }

  Model& data_;
  Pane pane_;
};

// An editor dialog's push button: named (tests find it by name), never the default on Enter.
QPushButton* MakeButton(QWidget* parent, const char* text, const char* name);

// What a scroll bar's action (QAbstractSlider::SliderAction) does to a row grid: a line or a
// page up or down; the thumb's position goes to `thumb`.
void ScrollRows(app::RowGrid& grid, int action, const std::function<void()>& thumb);
// Sideways: a column, or `half` columns, left or right.
void ScrollColumns(app::RowGrid& grid, int action, int half, const std::function<void()>& thumb);

}  // namespace zx::ui
