// Walks through the editors as a user takes them: keys (one press or a repeat count), clicks,
// the wheel, the scroll bars' arrows, troughs and thumbs dragged with the mouse, buttons and
// typing. After every step the whole of what the editor shows is held against what the user
// must see at the place the step leads to: every row of every pane (numbers, fuses, pins,
// bytes and their text), the current address or pin, the caret's cell, and both scroll bars'
// ranges and positions. Each table gives the place after each step; what the panes show there
// is drawn up here from the data alone.
#include <QAbstractSlider>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/vector_table.h"
#include "tests/ui/ui_fixture.h"
#include "ui/log_edit_dialog.h"
#include "ui/mem_edit_dialog.h"
#include "ui/vec_edit_dialog.h"

namespace {

using Step = std::function<void()>;

class EditorWalks : public zx::test::WindowTest {
 protected:
  ~EditorWalks() override { ResetBuffers(); }
};

// A number as the editors show it: upper case in the radix, padded with '0' to `width`.
QString Padded(int64_t value, int radix, int width) {
  return QString::number(value, radix).toUpper().rightJustified(width, QLatin1Char('0'));
}

// Shows the editor active, its caret blinking only when a test says (a blink repaints a pane,
// which would hide a step that forgot to repaint it).
void ShowActive(QDialog& dialog) {
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  for (QTimer* blink : dialog.findChildren<QTimer*>("caretBlink"))
    blink->setInterval(3600 * 1000);
  QCoreApplication::processEvents();
}

// ---- What a user does ---------------------------------------------------------------------------

Step Key(QWidget* pane, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return [=] { QTest::keyClick(pane, key, modifiers); };
}

// One key event standing for `count` presses (the keyboard's repeat).
Step Repeated(QWidget* pane, Qt::Key key, int count) {
  return [=] {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true,
                    static_cast<quint16>(count));
    QApplication::sendEvent(pane, &press);
  };
}

Step Presses(QWidget* pane, Qt::Key key, int count) {
  return [=] {
    for (int i = 0; i < count; ++i)
      QTest::keyClick(pane, key);
  };
}

Step Type(QWidget* pane, const char* text) {
  return [=] { QTest::keyClicks(pane, text); };
}

Step ClickCell(zx::ui::CEditRect* pane, int column, int row) {
  return [=] {
    QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier, pane->CellCenter(column, row));
  };
}

// A click on a cell's first pixel (its upper left corner) or its last (lower right).
Step ClickCorner(zx::ui::CEditRect* pane, int column, int row, bool last) {
  return [=] {
    const QRect cell = pane->CellRect(column, row);
    QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier,
                      last ? cell.bottomRight() : cell.topLeft());
  };
}

// The wheel turned by `notches` towards the user (down the list).
Step Wheel(QWidget* pane, int notches) {
  return [=] {
    const QPointF at(4, 4);
    QWheelEvent wheel(at, pane->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane, &wheel);
  };
}

// A click on a scroll bar's arrow or trough.
Step Bar(QScrollBar* bar, QAbstractSlider::SliderAction action) {
  return [=] { bar->triggerAction(action); };
}

Step Button(QPushButton* button) {
  return [=] { QTest::mouseClick(button, Qt::LeftButton); };
}

// The thumb dragged with the mouse to `value` (a drag past the bar's end stops at its end) and
// let go there: the bar's own steps of a drag, pressed, moved (the editor follows the thumb as it
// moves) and released.
Step DragThumb(QScrollBar* bar, int value) {
  return [=] {
    bar->setSliderDown(true);
    bar->setSliderPosition(value);
    bar->setSliderDown(false);
  };
}

// ---- What the editor must show ------------------------------------------------------------------

struct BarShown {
  int maximum, value;
};

// Every row a pane drew last (once the step's repaints were delivered), the pane's caret cell
// when it has the focus, and a screen that holds what the pane draws.
void ExpectPane(zx::ui::CEditRect* pane, const QStringList& rows, int caretColumn = -1,
                int caretRow = -1) {
  ASSERT_NE(pane, nullptr) << "no such pane";
  SCOPED_TRACE(pane->objectName().toStdString());
  EXPECT_EQ(pane->PaintedRows(), rows);
  if (caretColumn >= 0 && pane->hasFocus()) {
    EXPECT_EQ(pane->CaretColumn(), caretColumn);
    EXPECT_EQ(pane->CaretRow(), caretRow);
  }
  zx::test::ExpectShownAsDrawn(pane);
}

void ExpectBar(const QScrollBar* bar, const BarShown& shown) {
  SCOPED_TRACE(bar->objectName().toStdString());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), shown.maximum);
  EXPECT_EQ(bar->value(), shown.value);
  EXPECT_EQ(bar->sliderPosition(), shown.value);
}

// ---- The fuse-map editor ------------------------------------------------------------------------

// The fuse map as the user has it: its rows' widths and every fuse (1: blown).
struct FuseMap {
  std::vector<int> widths;
  std::vector<uint8_t> blown;
  uint32_t First(int row) const {
    uint32_t first = 0;
    for (int r = 0; r < row; ++r)
      first += static_cast<uint32_t>(widths[static_cast<size_t>(r)]);
    return first;
  }
  int Rows() const { return static_cast<int>(widths.size()); }
  int Widest() const { return *std::max_element(widths.begin(), widths.end()); }
};

// Where the fuse editor stands: the top row, the first fuse column in view, the cursor's row in
// view and its column in view; the fuse-number column's caret and the radix.
struct FusePlace {
  int top, first, row, column;
  int caret = 0;
  int radix = 10;
};

void ExpectFuseEditor(zx::ui::CLogEditDialog& dialog, const FuseMap& map, const FusePlace& at) {
  QCoreApplication::processEvents();
  const int columns = dialog.FusePane()->Columns();
  QStringList numbers, fuses;
  for (int i = 0; i < 16; ++i) {
    const int row = at.top + i;
    const bool exists = row < map.Rows();
    const int width = exists ? map.widths[static_cast<size_t>(row)] : 0;
    numbers << (exists && width > at.first ? Padded(map.First(row) + at.first, at.radix, 8)
                                           : QString(8, ' '));
    QString line;
    for (int c = 0; c < columns; ++c) {
      const int column = at.first + c;
      line += column < width ? (map.blown[map.First(row) + column] ? '-' : 'X') : ' ';
    }
    fuses << line;
  }
  ExpectPane(dialog.AddressPane(), numbers, at.caret, at.row);
  ExpectPane(dialog.FusePane(), fuses, at.column, at.row);
  ExpectPane(dialog.CurAddrPane(),
             {Padded(map.First(at.top + at.row) + at.first + at.column, at.radix, 8)});
  ExpectBar(dialog.VerticalBar(), {map.Rows() - 1, at.top + at.row});
  ExpectBar(dialog.HorizontalBar(), {map.Widest() - 1, at.first + at.column});
}

// 40 rows, 100 fuses wide and 30 wide by turns (wider and narrower than the 64 columns in
// view), the fuses blown in an uneven pattern.
TEST_F(EditorWalks, TheFuseEditorShowsEachPlaceAWalkLeadsTo) {
  FuseMap map;
  std::vector<TFuseRow> rows;
  uint32_t total = 0;
  for (int r = 0; r < 40; ++r) {
    const uint16_t width = r % 2 ? 30 : 100;
    map.widths.push_back(width);
    rows.push_back({total, width});
    total += width;
  }
  TBuffer linear(static_cast<int>(total), 4);
  for (uint32_t f = 0; f < total; ++f) {
    map.blown.push_back(f % 7 == 0 || f % 11 == 3 ? 1 : 0);
    linear.SetByte(static_cast<int>(f), map.blown.back());
  }
  int position = 0;
  zx::ui::CLogEditDialog dialog(&position, &linear, rows, total, 0, nullptr);
  ShowActive(dialog);
  ASSERT_EQ(dialog.FusePane()->Columns(), 64);
  auto* fuses = dialog.FusePane();
  auto* numbers = dialog.AddressPane();
  QScrollBar* down = dialog.VerticalBar();
  QScrollBar* across = dialog.HorizontalBar();
  const auto blow = [&map](uint32_t fuse) { map.blown[fuse] = 1; };
  struct Walk {
    const char* what;
    Step step;
    FusePlace at;
    std::function<void()> changes = nullptr;  // what the step does to the map
  };
  const Walk walk[] = {
      {"opened on fuse 0", [] {}, {0, 0, 0, 0}},
      {"End: the last fuse of the wide row, scrolled into view",
       Key(fuses, Qt::Key_End),
       {0, 36, 0, 63}},
      {"Down onto the narrow row: its last fuse", Key(fuses, Qt::Key_Down), {0, 29, 1, 0}},
      {"Right past its end: the first fuse of the next row",
       Key(fuses, Qt::Key_Right),
       {0, 0, 2, 0}},
      {"Left before it: the narrow row's last fuse", Key(fuses, Qt::Key_Left), {0, 0, 1, 29}},
      {"Home", Key(fuses, Qt::Key_Home), {0, 0, 1, 0}},
      {"the thumb dragged past the narrow row's end: its last fuse",
       DragThumb(across, 90),
       {0, 0, 1, 29}},
      {"Down onto the wide row", Key(fuses, Qt::Key_Down), {0, 0, 2, 29}},
      {"the thumb dragged to fuse 90 of the wide row", DragThumb(across, 90), {0, 27, 2, 63}},
      {"the thumb dragged past the bar's end: the row's last fuse",
       DragThumb(across, 500),
       {0, 36, 2, 63}},
      {"the thumb dragged to its start", DragThumb(across, 0), {0, 0, 2, 0}},
      {"PgDn", Key(fuses, Qt::Key_PageDown), {16, 0, 2, 0}},
      {"Ctrl+PgDn: the last page",
       Key(fuses, Qt::Key_PageDown, Qt::ControlModifier),
       {24, 0, 2, 0}},
      {"Down 14 times in one event: the top row moves by 14, the cursor on the last row",
       Repeated(fuses, Qt::Key_Down, 14),
       {38, 0, 1, 0}},
      {"the row thumb dragged to row 5", DragThumb(down, 5), {4, 0, 1, 0}},
      {"a click past the narrow row's end: its last fuse", ClickCell(fuses, 50, 3), {4, 0, 3, 29}},
      {"the wheel a notch down: three rows", Wheel(fuses, 1), {4, 0, 6, 29}},
      {"the trough right: half the view",
       Bar(across, QAbstractSlider::SliderPageStepAdd),
       {4, 0, 6, 61}},
      {"the trough right again: the view follows",
       Bar(across, QAbstractSlider::SliderPageStepAdd),
       {4, 30, 6, 63}},
      {"Up onto a narrow row scrolled past its end", Key(fuses, Qt::Key_Up), {4, 29, 5, 0}},
      {"the arrow left: the view scrolls a fuse",
       Bar(across, QAbstractSlider::SliderSingleStepSub),
       {4, 28, 5, 0}},
      {"the row arrow down", Bar(down, QAbstractSlider::SliderSingleStepAdd), {4, 28, 6, 0}},
      {"the row trough down", Bar(down, QAbstractSlider::SliderPageStepAdd), {20, 28, 6, 0}},
      {"the row trough up", Bar(down, QAbstractSlider::SliderPageStepSub), {4, 28, 6, 0}},
      {"a click on the number column", ClickCell(numbers, 6, 0), {4, 28, 0, 0, 6}},
      {"5 typed over the number's 7th digit: fuse 258 on the cursor's row",
       Type(numbers, "5"),
       {3, 28, 0, 0, 7}},
      {"Radix: the numbers in hexadecimal", Button(dialog.Button("radix")), {3, 28, 0, 0, 7, 16}},
      {"Left in the number column", Key(numbers, Qt::Key_Left), {3, 28, 0, 0, 6, 16}},
      {"Ctrl+PgUp: the first page",
       Key(numbers, Qt::Key_PageUp, Qt::ControlModifier),
       {0, 28, 0, 0, 6, 16}},
      {"Home in the fuses", Key(fuses, Qt::Key_Home), {0, 0, 0, 0, 6, 16}},
      {"Left on the first fuse: nothing before it", Key(fuses, Qt::Key_Left), {0, 0, 0, 0, 6, 16}},
      {"two fuses blown by typing",
       Type(fuses, "--"),
       {0, 0, 0, 2, 6, 16},
       [&] {
         blow(0);
         blow(1);
       }},
      {"Up on the first row: nothing above it", Key(fuses, Qt::Key_Up), {0, 0, 0, 2, 6, 16}},
      {"Radix again", Button(dialog.Button("radix")), {0, 0, 0, 2, 6, 10}},
      {"Down onto the narrow row", Key(fuses, Qt::Key_Down), {0, 0, 1, 2, 6, 10}},
      {"End: its last fuse", Key(fuses, Qt::Key_End), {0, 0, 1, 29, 6, 10}},
      {"the trough right past the row's end: on into the next row, as far past its start",
       Bar(across, QAbstractSlider::SliderPageStepAdd),
       {0, 0, 2, 31, 6, 10}},
  };
  for (const Walk& w : walk) {
    SCOPED_TRACE(w.what);
    w.step();
    if (w.changes) w.changes();
    ExpectFuseEditor(dialog, map, w.at);
    if (::testing::Test::HasFailure()) break;
  }
}

// ---- The test-vector editor ---------------------------------------------------------------------

// Where the vector editor stands: the top vector, the first pin in view, the cursor's row in
// view and its pin column in view; the number column's caret.
struct VectorPlace {
  int top, first, row, column;
  int caret = 0;
};

void ExpectVectorEditor(zx::ui::CVecEditDialog& dialog, const std::vector<std::string>& vectors,
                        const std::string& clipboard, const VectorPlace& at) {
  QCoreApplication::processEvents();
  const int columns = dialog.VectorPane()->Columns();
  const int count = static_cast<int>(vectors.size());
  const int length = static_cast<int>(clipboard.size());
  QStringList numbers, pins;
  for (int i = 0; i < 16; ++i) {
    const int v = at.top + i;
    numbers << (v < count ? Padded(v + 1, 10, 8) : QString(8, ' '));
    QString line(columns, ' ');
    if (v < count)
      for (int c = 0; c < columns && at.first + c < length; ++c)
        line[c] = QLatin1Char(vectors[static_cast<size_t>(v)][static_cast<size_t>(at.first + c)]);
    pins << line;
  }
  ExpectPane(dialog.findChild<zx::ui::CEditRect*>("numbers"), numbers, at.caret, at.row);
  ExpectPane(dialog.VectorPane(), pins, at.column, at.row);
  ExpectPane(dialog.findChild<zx::ui::CEditRect*>("total"), {Padded(count, 10, 8)});
  const QString clip = QString::fromStdString(clipboard.substr(static_cast<size_t>(at.first)));
  ExpectPane(dialog.findChild<zx::ui::CEditRect*>("clipboard"),
             {clip.left(columns).leftJustified(columns, ' ')});
  ExpectPane(dialog.findChild<zx::ui::CEditRect*>("curPin"),
             {Padded(at.first + at.column + 1, 10, 3)});
  ExpectPane(dialog.findChild<zx::ui::CEditRect*>("maxPin"), {Padded(length, 10, 3)});
  ExpectBar(dialog.VerticalBar(), {count, at.top + at.row});
  ExpectBar(dialog.HorizontalBar(), {length - 1, at.first + at.column});
}

// One step of a walk through the vector editor and the place it leads to.
struct VectorStep {
  const char* what;
  Step step;
  VectorPlace at;
  std::function<void()> changes = nullptr;  // what the step does to the vectors
};

template <size_t N>
void WalkVectorEditor(zx::ui::CVecEditDialog& dialog, const VectorStep (&walk)[N],
                      std::vector<std::string>& vectors, std::string& clipboard) {
  for (const VectorStep& w : walk) {
    SCOPED_TRACE(w.what);
    w.step();
    if (w.changes) w.changes();
    ExpectVectorEditor(dialog, vectors, clipboard, w.at);
    if (::testing::Test::HasFailure()) break;
  }
}

// 40 vectors of 100 pins (more than the 64 in view), each pin letter another.
TEST_F(EditorWalks, TheVectorEditorShowsEachPlaceAWalkLeadsTo) {
  static const char kLetters[] = "01BCDFHKLNPUXZ";
  std::vector<std::string> vectors;
  TBuffer data(0, 16);
  TVectorTable table(100, &data);
  for (int v = 0; v < 40; ++v) {
    std::string pins;
    for (int p = 0; p < 100; ++p)
      pins += kLetters[(v * 5 + p * 3 + p / 7) % 14];
    vectors.push_back(pins);
    table.Append(pins.c_str());
  }
  std::string clipboard(100, 'N');
  zx::ui::CVecEditDialog dialog(&table, nullptr);
  ShowActive(dialog);
  ASSERT_EQ(dialog.VectorPane()->Columns(), 64);
  auto* pins = dialog.VectorPane();
  auto* numbers = dialog.findChild<zx::ui::CEditRect*>("numbers");
  ASSERT_NE(numbers, nullptr) << "no number pane";
  QScrollBar* down = dialog.VerticalBar();
  QScrollBar* across = dialog.HorizontalBar();
  const VectorStep walk[] = {
      {"opened on pin 1 of vector 1", [] {}, {0, 0, 0, 0}},
      {"End: the last pin, scrolled into view", Key(pins, Qt::Key_End), {0, 36, 0, 63}},
      {"Right past it: pin 1 of the next vector", Key(pins, Qt::Key_Right), {0, 0, 1, 0}},
      {"Right 70 times in one event: the view follows",
       Repeated(pins, Qt::Key_Right, 70),
       {0, 7, 1, 63}},
      {"the arrow right", Bar(across, QAbstractSlider::SliderSingleStepAdd), {0, 8, 1, 63}},
      {"the trough left: half the pins",
       Bar(across, QAbstractSlider::SliderPageStepSub),
       {0, 8, 1, 13}},
      {"the trough left again: the view scrolls a pin",
       Bar(across, QAbstractSlider::SliderPageStepSub),
       {0, 7, 1, 0}},
      {"the thumb dragged to pin 91", DragThumb(across, 90), {0, 27, 1, 63}},
      {"the thumb dragged past the bar's end: the last pin",
       DragThumb(across, 500),
       {0, 36, 1, 63}},
      {"the thumb dragged to pin 4", DragThumb(across, 3), {0, 3, 1, 0}},
      {"Left: the view scrolls a pin", Key(pins, Qt::Key_Left), {0, 2, 1, 0}},
      {"Home", Key(pins, Qt::Key_Home), {0, 0, 1, 0}},
      {"Left before pin 1: the last pin of the vector before",
       Key(pins, Qt::Key_Left),
       {0, 36, 0, 63}},
      {"PgDn", Key(pins, Qt::Key_PageDown), {16, 36, 0, 63}},
      {"Down 20 times in one event", Repeated(pins, Qt::Key_Down, 20), {21, 36, 15, 63}},
      {"Ctrl+PgDn: the last vector on top",
       Key(pins, Qt::Key_PageDown, Qt::ControlModifier),
       {39, 36, 0, 63}},
      {"Down on the last vector: nothing after it", Key(pins, Qt::Key_Down), {39, 36, 0, 63}},
      {"the vector thumb dragged to vector 11", DragThumb(down, 10), {10, 36, 0, 63}},
      {"a click on a pin", ClickCell(pins, 5, 4), {10, 36, 4, 5}},
      {"h typed: H, and the cursor a pin on",
       Type(pins, "h"),
       {10, 36, 4, 6},
       [&] { vectors[14][41] = 'H'; }},
      {"a letter that is no pin: nothing", Type(pins, "a"), {10, 36, 4, 6}},
      {"the wheel a notch down: three vectors", Wheel(pins, 1), {10, 36, 7, 6}},
      {"Copy", Button(dialog.Button("copy")), {10, 36, 7, 6}, [&] { clipboard = vectors[17]; }},
      {"a click on the number column", ClickCell(numbers, 7, 2), {10, 36, 2, 6, 7}},
      {"5 typed over the last digit: vector 15 on the caret's row",
       Type(numbers, "5"),
       {12, 36, 2, 6, 7}},
      {"Insert: the clipboard before the cursor's vector",
       Button(dialog.Button("insert")),
       {12, 36, 2, 6, 7},
       [&] { vectors.insert(vectors.begin() + 14, clipboard); }},
      {"Cut: the cursor's vector out, into the clipboard",
       Button(dialog.Button("cut")),
       {12, 36, 2, 6, 7},
       [&] {
         clipboard = vectors[14];
         vectors.erase(vectors.begin() + 14);
       }},
      {"the vector trough up", Bar(down, QAbstractSlider::SliderPageStepSub), {0, 36, 2, 6, 7}},
      {"the vector arrow up three times",
       [&] {
         for (int i = 0; i < 3; ++i)
           down->triggerAction(QAbstractSlider::SliderSingleStepSub);
       },
       {0, 36, 0, 6, 7}},
      {"the vector arrow down", Bar(down, QAbstractSlider::SliderSingleStepAdd), {0, 36, 1, 6, 7}},
      {"End in the number column", Key(numbers, Qt::Key_End), {0, 36, 1, 6, 7}},
      {"Home in the number column", Key(numbers, Qt::Key_Home), {0, 36, 1, 6, 0}},
      {"End in the pins", Key(pins, Qt::Key_End), {0, 36, 1, 63, 0}},
      {"the trough right past the last pin: pin 1 of the next vector",
       Bar(across, QAbstractSlider::SliderPageStepAdd),
       {0, 0, 2, 0, 0}},
  };
  WalkVectorEditor(dialog, walk, vectors, clipboard);
}

// 5 vectors of 20 pins, fewer than the 64 columns in view: the columns past the last pin stay
// empty, and no step puts the cursor on one of them.
TEST_F(EditorWalks, TheVectorEditorOfFewPinsKeepsTheCursorOnItsLastPin) {
  std::vector<std::string> vectors = {"01BCDFHKLNPUXZ01BCDF", "10CBFDKHNLUPZX10CBFD",
                                      "XZ01BCDFHKLNPU01BCDF", "ZX10CBFDKHNLUP10CBFD",
                                      "HKLNPUXZ01BCDF01BCDF"};
  TBuffer data(0, 16);
  TVectorTable table(20, &data);
  for (const std::string& pins : vectors)
    table.Append(pins.c_str());
  std::string clipboard(20, 'N');
  zx::ui::CVecEditDialog dialog(&table, nullptr);
  ShowActive(dialog);
  ASSERT_EQ(dialog.VectorPane()->Columns(), 64);
  auto* pins = dialog.VectorPane();
  QScrollBar* across = dialog.HorizontalBar();
  const VectorStep walk[] = {
      {"opened on pin 1 of vector 1", [] {}, {0, 0, 0, 0}},
      {"End: the last pin, no scrolling", Key(pins, Qt::Key_End), {0, 0, 0, 19}},
      {"Right past it: pin 1 of the next vector", Key(pins, Qt::Key_Right), {0, 0, 1, 0}},
      {"a click past the last pin: the last pin", ClickCell(pins, 40, 2), {0, 0, 2, 19}},
      {"a click on the last column: the last pin", ClickCell(pins, 63, 3), {0, 0, 3, 19}},
      {"a click on the column right after the last pin", ClickCell(pins, 20, 1), {0, 0, 1, 19}},
      {"Left", Key(pins, Qt::Key_Left), {0, 0, 1, 18}},
      {"Right 3 times in one event: over the last pin onto the next vector",
       Repeated(pins, Qt::Key_Right, 3),
       {0, 0, 2, 0}},
      {"Left before pin 1: the last pin of the vector before",
       Key(pins, Qt::Key_Left),
       {0, 0, 1, 19}},
      {"the thumb dragged past the bar's end: the last pin", DragThumb(across, 500), {0, 0, 1, 19}},
      {"the arrow right on the last pin: as Right, pin 1 of the next vector",
       Bar(across, QAbstractSlider::SliderSingleStepAdd),
       {0, 0, 2, 0}},
      {"End", Key(pins, Qt::Key_End), {0, 0, 2, 19}},
      {"PgDn on the last pin: the last vector on top", Key(pins, Qt::Key_PageDown), {4, 0, 0, 19}},
      {"u typed on the last pin: U, and nothing after the last vector",
       Type(pins, "u"),
       {4, 0, 0, 0},
       [&] { vectors[4][19] = 'U'; }},
      {"a click past the last pin and the last vector", ClickCell(pins, 50, 9), {4, 0, 0, 19}},
  };
  WalkVectorEditor(dialog, walk, vectors, clipboard);
}

// ---- The buffer editor --------------------------------------------------------------------------

// Where the buffer editor stands: the window start, the cursor's offset in the window, whether
// the hex pane's next digit is the low one, the address column's caret and the radix.
struct BufferPlace {
  int start, cursor;
  bool low = false;
  int caret = 0;
  int radix = 16;
};

void ExpectBufferEditor(zx::ui::CMemEditDialog& dialog, const std::vector<uint8_t>& bytes,
                        const BufferPlace& at) {
  QCoreApplication::processEvents();
  const int size = static_cast<int>(bytes.size());
  QStringList addresses, hex, text;
  for (int line = 0; line < 16; ++line) {
    const int address = at.start + 16 * line;
    addresses << (address < size ? Padded(address, at.radix, 9) : QString(9, ' '));
    QString h, t;
    for (int b = 0; b < 16; ++b) {
      const int a = address + b;
      const QString separator = b == 15 ? "" : b == 7 ? "-" : " ";
      if (a >= size) {
        h += QString(2 + separator.size(), ' ');
        t += ' ';
        continue;
      }
      const uint8_t byte = bytes[static_cast<size_t>(a)];
      h += Padded(byte, 16, 2) + separator;
      t += byte == 0 ? QChar(' ') : QChar(static_cast<char16_t>(byte));
    }
    hex << h;
    text << t;
  }
  const int row = at.cursor / 16;
  ExpectPane(dialog.AddressPane(), addresses, at.caret, row);
  ExpectPane(dialog.HexPane(), hex, 3 * (at.cursor % 16) + (at.low ? 1 : 0), row);
  ExpectPane(dialog.TextPane(), text, at.cursor % 16, row);
  ExpectPane(dialog.CurAddrPane(), {Padded(at.start + at.cursor, at.radix, 9)});
  ExpectBar(dialog.ScrollBar(), {size - 1, at.start});
}

// A buffer of 0x1005 bytes (its last line holds five), printable bytes and some zeros.
TEST_F(EditorWalks, TheBufferEditorShowsEachPlaceAWalkLeadsTo) {
  std::vector<uint8_t> bytes;
  TBuffer buffer(0x1005, 16);
  for (int a = 0; a < 0x1005; ++a) {
    bytes.push_back(a % 97 == 0 ? 0 : static_cast<uint8_t>(0x21 + (a * 5 + a / 16) % 94));
    buffer.SetByte(a, bytes.back());
  }
  TChecksumRange range{0, 0x1004, 0};
  int start = 0x100;
  zx::ui::CMemEditDialog dialog(&start, &buffer, 1, 1, &range, 0x1005, nullptr, nullptr);
  ShowActive(dialog);
  auto* addresses = dialog.AddressPane();
  auto* hex = dialog.HexPane();
  auto* text = dialog.TextPane();
  QScrollBar* bar = dialog.ScrollBar();
  struct Walk {
    const char* what;
    Step step;
    BufferPlace at;
    std::function<void()> changes = nullptr;  // what the step does to the bytes
  };
  const Walk walk[] = {
      {"opened at 100h", [] {}, {0x100, 0}},
      {"a click on a byte's second digit", ClickCell(hex, 4, 2), {0x100, 33, true}},
      {"a click on the first pixel of byte 2's first digit",
       ClickCorner(hex, 6, 2, false),
       {0x100, 34}},
      {"a click on the last pixel of the blank after byte 1: its second digit",
       ClickCorner(hex, 5, 2, true),
       {0x100, 33, true}},
      {"a click on the blank after it: its second digit too",
       ClickCell(hex, 5, 2),
       {0x100, 33, true}},
      {"Right: the next byte's first digit", Key(hex, Qt::Key_Right), {0x100, 34}},
      {"End: the line's last byte", Key(hex, Qt::Key_End), {0x100, 47}},
      {"Right: its second digit", Key(hex, Qt::Key_Right), {0x100, 47, true}},
      {"Right past the line's end: the next line's first byte",
       Key(hex, Qt::Key_Right),
       {0x100, 48}},
      {"Down to the last line", Presses(hex, Qt::Key_Down, 12), {0x100, 240}},
      {"Down on the last line: the window moves a line", Key(hex, Qt::Key_Down), {0x110, 240}},
      {"PgDn", Key(hex, Qt::Key_PageDown), {0x210, 240}},
      {"Ctrl+PgDn: the last window, its last line the five bytes of the end",
       Key(hex, Qt::Key_PageDown, Qt::ControlModifier),
       {0xF10, 240}},
      {"PgDn at the end: nothing", Key(hex, Qt::Key_PageDown), {0xF10, 240}},
      {"Up", Key(hex, Qt::Key_Up), {0xF10, 224}},
      {"a click in the text on the last line's 4th byte", ClickCell(text, 3, 15), {0xF10, 243}},
      {"Right three times, past the buffer's end", Presses(text, Qt::Key_Right, 3), {0xF10, 246}},
      {"the arrow up", Bar(bar, QAbstractSlider::SliderSingleStepSub), {0xF00, 246}},
      {"the thumb dragged to 345h: the window keeps its alignment",
       DragThumb(bar, 0x345),
       {0x340, 246}},
      {"the wheel a notch up: three lines", Wheel(text, -1), {0x310, 246}},
      {"the trough down", Bar(bar, QAbstractSlider::SliderPageStepAdd), {0x410, 246}},
      {"the trough up", Bar(bar, QAbstractSlider::SliderPageStepSub), {0x310, 246}},
      {"a click on the address column: the cursor to its line",
       ClickCell(addresses, 4, 0),
       {0x310, 6, false, 4}},
      {"A typed: an address past the end, the window stays",
       Type(addresses, "A"),
       {0x310, 6, false, 5}},
      {"1 typed: past the end again", Type(addresses, "1"), {0x310, 6, false, 6}},
      {"5 typed: the line shows 510h", Type(addresses, "5"), {0x510, 6, false, 7}},
      {"Down 3 lines in one event in the address column",
       Repeated(addresses, Qt::Key_Down, 3),
       {0x510, 54, false, 7}},
      {"Up 5 lines in one event: the window moves up 5 lines",
       Repeated(addresses, Qt::Key_Up, 5),
       {0x4C0, 54, false, 7}},
      {"Radix: decimal addresses", Button(dialog.Button("radix")), {0x4C0, 54, false, 7, 10}},
      {"a click on the first byte", ClickCell(hex, 0, 0), {0x4C0, 0, false, 7, 10}},
      {"41 typed over it", Type(hex, "41"), {0x4C0, 1, false, 7, 10}, [&] { bytes[0x4C0] = 0x41; }},
      {"Ctrl+PgUp: the first window",
       Key(hex, Qt::Key_PageUp, Qt::ControlModifier),
       {0, 1, false, 7, 10}},
      {"Left: the first byte's second digit", Key(hex, Qt::Key_Left), {0, 0, true, 7, 10}},
      {"Left: its first digit", Key(hex, Qt::Key_Left), {0, 0, false, 7, 10}},
      {"Left on the first window's first digit: the line's last byte, its second digit",
       Key(hex, Qt::Key_Left),
       {0, 15, true, 7, 10}},
      {"Radix again", Button(dialog.Button("radix")), {0, 15, false, 7, 16}},
  };
  for (const Walk& w : walk) {
    SCOPED_TRACE(w.what);
    w.step();
    if (w.changes) w.changes();
    ExpectBufferEditor(dialog, bytes, w.at);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
