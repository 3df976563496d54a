// The editors as a user meets them, under the offscreen platform: the buffer editor's panes,
// scroll bar, range fields and its fill, copy, swap and search dialogs; the fuse-map editor and
// the test-vector editor through the groups' launchers; the buffer editor from the Device
// menu's Edit command on the sample 27C256.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/command_table.h"
#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/vector_table.h"
#include "devicedb/vendor_list.h"
#include "platform/folders.h"
#include "services/shell.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/buffers/fuse_program.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/edit_dialogs.h"
#include "ui/edit_rect.h"
#include "ui/log_edit_dialog.h"
#include "ui/main_window.h"
#include "ui/mem_edit_dialog.h"
#include "ui/program.h"
#include "ui/vec_edit_dialog.h"
#include "ui/window_group_ui.h"

namespace {

using zx::test::ClickRadio;
using zx::test::ExpectAdjoining;
using zx::test::ExpectShownAsDrawn;
using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::PressOk;
using zx::test::TypeInto;
using zx::ui::CMemEditDialog;

class Editors : public zx::test::WindowTest {
 protected:
  ~Editors() override {
    ResetBuffers();
    ResetShellState();
  }
};

// Types text as key events that carry it (any character, also those without a key code).
void TypeText(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

// One key event standing for `count` presses of a character (the keyboard's repeat count).
void TypeRepeated(QWidget* widget, QChar c, int count) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(count, c), true,
                  static_cast<quint16>(count));
  QApplication::sendEvent(widget, &press);
}

void ShowExposed(QWidget* w) {
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

// The line a pane drew last (empty when it did not draw).
QString Painted(zx::ui::CMemEditRect* pane, int line) {
  pane->repaint();
  return pane->PaintedLines().value(line);
}

void Click(zx::ui::CEditRect* pane, int column, int row) {
  ASSERT_NE(pane, nullptr) << "no pane to click";
  QTest::mouseClick(pane, Qt::LeftButton, Qt::NoModifier, pane->CellCenter(column, row));
}

// A turn of the mouse wheel by `angle` (eighths of a degree, 120 a notch; positive: away from
// the user, up the list).
void WheelAngle(QWidget* widget, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at(4, 4);
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

// A turn of the mouse wheel by `notches` (positive: towards the user, down the list).
void Wheel(QWidget* widget, int notches) {
  WheelAngle(widget, -120 * notches);
}

// One key event standing for `count` presses of a key.
void KeyRepeated(QWidget* widget, Qt::Key key, int count) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true,
                  static_cast<quint16>(count));
  QApplication::sendEvent(widget, &press);
}

// Rows of `width` fuses.
std::vector<TFuseRow> FuseRows(int rows, uint16_t width) {
  std::vector<TFuseRow> r;
  for (int i = 0; i < rows; ++i)
    r.push_back({static_cast<uint32_t>(i * width), width});
  return r;
}

// Appends `count` vectors of the table's length, all pins L and H by turns.
void AppendVectors(TVectorTable& table, int count) {
  for (int i = 0; i < count; ++i)
    table.Append(std::string(static_cast<size_t>(table.recordSize), i % 2 ? 'H' : 'L').c_str());
}

QString Hex8(uint32_t v) {
  return QString("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// A buffer of `size` bytes in 16 KB pages holding the low byte of each address.
std::unique_ptr<TBuffer> Counting(int size) {
  auto buffer = std::make_unique<TBuffer>(size, 16);
  for (int a = 0; a < size; ++a)
    buffer->SetByte(a, static_cast<uint8_t>(a));
  buffer->modified = 0;
  return buffer;
}

void PressBox(QWidget* modal, const QString& text) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), text);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
}

// ---- The buffer editor --------------------------------------------------------------------------

TEST_F(Editors, TypingInBothPanesChangesTheBufferAndTheChecksum) {
  auto buffer = Counting(0x10000);
  TChecksumRange range{0, 0xFFFF, 2};
  int start = 0;
  zx::app::CodePageId codePage = zx::app::CodePageId::kWindows1252;
  const uint32_t before = buffer->Sum(0, 0xFFFF);
  {
    CMemEditDialog dialog(&start, buffer.get(), 1, 1, &range, 0x10000, &codePage, nullptr);
    ShowExposed(&dialog);
    EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (" + Hex8(before) + ")");
    EXPECT_EQ(dialog.RangeTo()->text(), "FFFF");
    // Hex pane: byte 0x12 (line 1, third byte) becomes 5A.
    Click(dialog.HexPane(), 6, 1);
    QTest::keyClicks(dialog.HexPane(), "5a");
    // Text pane: bytes 0x20.. get "é€" through Windows-1252; what it lacks is ignored.
    Click(dialog.TextPane(), 0, 2);
    TypeText(dialog.TextPane(), QString::fromUtf8("é\u03A9€"));
    // A key without a character (Shift) and an input method still composing (nothing
    // committed) type nothing: the cursor stays on 0x20.
    QTest::keyClick(dialog.TextPane(), Qt::Key_Shift);
    QInputMethodEvent composing(QStringLiteral("u"), {});
    QApplication::sendEvent(dialog.TextPane(), &composing);
    EXPECT_EQ(dialog.Data().Byte(0x20), 0xE9);
    EXPECT_EQ(dialog.Data().Byte(0x22), 0x22);
    // Characters an input method composed, taken in one event.
    QInputMethodEvent composed;
    composed.setCommitString(QString::fromUtf8("ü!"));
    QApplication::sendEvent(dialog.TextPane(), &composed);
    EXPECT_EQ(dialog.Data().Byte(0x12), 0x5A);
    EXPECT_EQ(dialog.Data().Byte(0x20), 0xE9);
    EXPECT_EQ(dialog.Data().Byte(0x21), 0x80);
    EXPECT_EQ(dialog.Data().Byte(0x22), 0xFC);
    EXPECT_EQ(dialog.Data().Byte(0x23), 0x21);
    EXPECT_TRUE(dialog.Data().Modified(0x12));
    const uint32_t typed =
        before - 0x12 + 0x5A - 0x20 + 0xE9 - 0x21 + 0x80 - 0x22 + 0xFC - 0x23 + 0x21;
    EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (" + Hex8(typed) + ")");
    EXPECT_EQ(Painted(dialog.HexPane(), 1).mid(6, 2), "5A");
    dialog.CurAddrPane()->repaint();
    EXPECT_EQ(dialog.CurAddrPane()->PaintedRows(), QStringList{"000000024"});  // past "ü!"
    EXPECT_EQ(Painted(dialog.TextPane(), 2).left(4), QString::fromUtf8("é€ü!"));
    EXPECT_EQ(buffer->GetByte(0x12), 0x12);  // not written yet
    // The caption in radix 10, the range fields too.
    QTest::mouseClick(dialog.Button("radix"), Qt::LeftButton);
    EXPECT_EQ(dialog.ChecksumBox()->title(),
              QString("ChkSum-D (%1)").arg(typed, 10, 10, QLatin1Char('0')));
    EXPECT_EQ(dialog.RangeTo()->text(), "65535");
    EXPECT_EQ(Painted(dialog.AddressPane(), 15), "000000240");
    dialog.CurAddrPane()->repaint();
    EXPECT_EQ(dialog.CurAddrPane()->PaintedRows(), QStringList{"000000036"});
    EXPECT_EQ(buffer->GetByte(0x12), 0x5A);  // the recomputation wrote the window back
    // Escape still writes what was typed since.
    Click(dialog.HexPane(), 0, 3);
    QTest::keyClicks(dialog.HexPane(), "77");
    EXPECT_EQ(buffer->GetByte(0x30), 0x30);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(buffer->GetByte(0x30), 0x77);
  EXPECT_EQ(buffer->GetByte(0x21), 0x80);
  EXPECT_EQ(range.flags, 2);  // Escape leaves the flags
}

// A refused range value gives its message as soon as the field is left, by Tab or by a
// click, and the field gets the focus back; the click goes no further; a good value passes.
TEST_F(Editors, ARefusedRangeValueIsToldWhenItsFieldIsLeftAndNeverKept) {
  auto buffer = Counting(0x10000);
  TChecksumRange range{0x100, 0x1FF, 2};
  int start = 0;
  CMemEditDialog dialog(&start, buffer.get(), 1, 1, &range, 0x10000, nullptr, nullptr);
  ShowExposed(&dialog);
  const QString sum100 = "ChkSum-H (" + Hex8(buffer->Sum(0x100, 0x1FF)) + ")";
  EXPECT_EQ(dialog.ChecksumBox()->title(), sum100);
  const auto refused = [](QWidget* box) {
    PressBox(box, "Value must be in the range 0h(0) to FFFFh(65535).");
  };
  const int cursor = dialog.Data().Cursor();
  // Each way of leaving the field with a refused value: the message once, the focus back in
  // the field, nothing taken, and what the user clicked is not done.
  const struct {
    const char* how;
    std::function<void()> leave;
  } ways[] = {
      {"Tab", [&] { QTest::keyClick(dialog.RangeTo(), Qt::Key_Tab); }},
      {"Shift+Tab", [&] { QTest::keyClick(dialog.RangeTo(), Qt::Key_Backtab); }},
      {"a click on OK", [&] { QTest::mouseClick(dialog.Button("ok"), Qt::LeftButton); }},
      {"a click on Fill", [&] { QTest::mouseClick(dialog.Button("fill"), Qt::LeftButton); }},
      {"a click in the hex pane", [&] { Click(dialog.HexPane(), 6, 9); }},
      {"a click in the other field",
       [&] { QTest::mouseClick(dialog.RangeFrom(), Qt::LeftButton); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    TypeInto(dialog.RangeTo(), "FFFFFFFF");
    OnNextModal("QMessageBox", refused);
    way.leave();
    // The editor comes back to the front once the message is answered.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), dialog.RangeTo());
    EXPECT_EQ(range.start, 0x100);
    EXPECT_EQ(range.end, 0x1FF);
    EXPECT_EQ(dialog.ChecksumBox()->title(), sum100);
    EXPECT_EQ(dialog.Data().Cursor(), cursor);
  }
  // A good value passes when the field is left: the range and its checksum, no message.
  TypeInto(dialog.RangeTo(), "10FF");
  QTest::keyClick(dialog.RangeTo(), Qt::Key_Tab);
  EXPECT_EQ(range.end, 0x10FF);
  EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (" + Hex8(buffer->Sum(0x100, 0x10FF)) + ")");
  // A refused start is told when it is left too; OK then takes both with the sync box.
  TypeInto(dialog.RangeFrom(), "1G");
  OnNextModal("QMessageBox", [](QWidget* box) { PressBox(box, "Invalid characters found: "); });
  QTest::mouseClick(dialog.Sync(), Qt::LeftButton);
  EXPECT_EQ(PendingModals(), 0);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(dialog.focusWidget(), dialog.RangeFrom());
  EXPECT_FALSE(dialog.Sync()->isChecked());
  EXPECT_EQ(range.start, 0x100);
  TypeInto(dialog.RangeFrom(), "200");
  QTest::mouseClick(dialog.Sync(), Qt::LeftButton);
  EXPECT_EQ(range.start, 0x200);
  QTest::mouseClick(dialog.Button("ok"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(range.start, 0x200);
  EXPECT_EQ(range.end, 0x10FF);
  EXPECT_EQ(range.flags, 3);

  // Escape with a refused value in a field closes the editor without a message.
  CMemEditDialog again(&start, buffer.get(), 1, 1, &range, 0x10000, nullptr, nullptr);
  ShowExposed(&again);
  TypeInto(again.RangeTo(), "FFFFFFFF");
  QTest::keyClick(again.RangeTo(), Qt::Key_Escape);
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(range.end, 0x10FF);
}

// Only the click that moved the focus away from a refused value is swallowed: after leaving it
// by Tab, the next click on the widget the key moved to acts, however soon it comes.
TEST_F(Editors, AfterARefusedValueWasLeftByTabTheNextClickActs) {
  auto buffer = Counting(0x10000);
  TChecksumRange range{0x100, 0x1FF, 2};
  int start = 0;
  CMemEditDialog dialog(&start, buffer.get(), 1, 1, &range, 0x10000, nullptr, nullptr);
  ShowExposed(&dialog);
  // Where Tab goes from the field with a good value.
  dialog.RangeTo()->setFocus();
  QTest::keyClick(dialog.RangeTo(), Qt::Key_Tab);
  auto* next = qobject_cast<QAbstractButton*>(dialog.focusWidget());
  ASSERT_NE(next, nullptr);
  TypeInto(dialog.RangeTo(), "FFFFFFFF");
  OnNextModal("QMessageBox", [](QWidget* box) {
    PressBox(box, "Value must be in the range 0h(0) to FFFFh(65535).");
  });
  QTest::keyClick(dialog.RangeTo(), Qt::Key_Tab);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(dialog.focusWidget(), dialog.RangeTo());
  // A good value again, and at once a click on that widget: it is pressed.
  TypeInto(dialog.RangeTo(), "1FF");
  int pressed = 0;
  QObject::connect(next, &QAbstractButton::pressed, [&] { ++pressed; });
  QTest::mousePress(next, Qt::LeftButton, {}, QPoint(next->height() / 2, next->height() / 2));
  EXPECT_EQ(pressed, 1);
  QTest::mouseRelease(next, Qt::LeftButton, {}, QPoint(next->height() / 2, next->height() / 2));
  EXPECT_EQ(dialog.focusWidget(), next);
  EXPECT_TRUE(dialog.isVisible());
}

// The scroll bar's arrows and trough move the window a line or a window, the wheel three lines a
// notch; the window stays within the buffer, and an action that is no step leaves it.
TEST_F(Editors, TheBufferEditorsScrollBarAndWheelMoveTheWindowByLinesAndPages) {
  auto buffer = Counting(0x400);
  TChecksumRange range{0, 0x3FF, 0};
  int start = 0;
  CMemEditDialog dialog(&start, buffer.get(), 1, 1, &range, 0x400, nullptr, nullptr);
  ShowExposed(&dialog);
  QScrollBar* bar = dialog.ScrollBar();
  const auto act = [bar](QAbstractSlider::SliderAction action) {
    return [bar, action] { bar->triggerAction(action); };
  };
  const struct {
    const char* what;
    std::function<void()> step;
    int start;
  } steps[] = {
      {"a line down", act(QAbstractSlider::SliderSingleStepAdd), 0x10},
      {"a window down", act(QAbstractSlider::SliderPageStepAdd), 0x110},
      {"a line up", act(QAbstractSlider::SliderSingleStepSub), 0x100},
      {"a window up", act(QAbstractSlider::SliderPageStepSub), 0x000},
      {"a window up at the top", act(QAbstractSlider::SliderPageStepSub), 0x000},
      {"a line up at the top", act(QAbstractSlider::SliderSingleStepSub), 0x000},
      {"a notch of the wheel down", [&] { Wheel(dialog.HexPane(), 1); }, 0x30},
      {"two notches down", [&] { Wheel(dialog.TextPane(), 2); }, 0x90},
      {"a notch up", [&] { Wheel(dialog.AddressPane(), -1); }, 0x60},
      {"to the bar's end: no step", act(QAbstractSlider::SliderToMaximum), 0x60},
      {"three windows down",
       [&] {
         for (int i = 0; i < 3; ++i)
           bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
       },
       0x360},
      {"a window down past the end is refused", act(QAbstractSlider::SliderPageStepAdd), 0x360},
      {"a line down", act(QAbstractSlider::SliderSingleStepAdd), 0x370},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.step();
    EXPECT_EQ(start, s.start);
    EXPECT_EQ(bar->value(), s.start);
    EXPECT_EQ(Painted(dialog.AddressPane(), 0),
              QString("%1").arg(s.start, 9, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(Painted(dialog.HexPane(), 0).left(2),
              QString("%1").arg(s.start & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
  }
}

// "Sync. the system panel" shows bit 0 of the range's flags and can be changed only where bit 1
// allows it; OK writes it back there. Without a range the whole buffer is summed and the box is
// off.
TEST_F(Editors, TheBufferEditorsSyncBoxFollowsTheRangesFlags) {
  auto buffer = Counting(0x100);
  int start = 0;
  const struct {
    bool hasRange;
    int flags;
    bool checked, enabled;
    int after;  // the flags after a click on the box and OK
  } cases[] = {
      {true, 0, false, false, 0}, {true, 1, true, false, 1},   {true, 2, false, true, 3},
      {true, 3, true, true, 2},   {false, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << (c.hasRange ? "" : ", no range"));
    TChecksumRange range{0x10, 0x1F, c.flags};
    CMemEditDialog dialog(&start, buffer.get(), 1, 1, c.hasRange ? &range : nullptr, 0x100, nullptr,
                          nullptr);
    ShowExposed(&dialog);
    EXPECT_EQ(dialog.Sync()->isChecked(), c.checked);
    EXPECT_EQ(dialog.Sync()->isEnabled(), c.enabled);
    EXPECT_EQ(
        dialog.ChecksumBox()->title(),
        "ChkSum-H (" + Hex8(c.hasRange ? buffer->Sum(0x10, 0x1F) : buffer->Sum(0, 0xFF)) + ")");
    QTest::mouseClick(dialog.Sync(), Qt::LeftButton);
    QTest::mouseClick(dialog.Button("ok"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(range.flags, c.after);
    EXPECT_EQ(range.start, 0x10);
    EXPECT_EQ(range.end, 0x1F);
  }
}

// Every step of the buffer editor repaints what it changed by itself: once the window has had
// its events, each pane shows what a fresh repaint would draw.
TEST_F(Editors, EveryStepOfTheBufferEditorRepaintsWhatItChanged) {
  auto buffer = Counting(0x1000);
  TChecksumRange range{0, 0xFFF, 2};
  int start = 0;
  zx::app::CodePageId codePage = zx::app::CodePageId::kWindows1252;
  CMemEditDialog dialog(&start, buffer.get(), 1, 1, &range, 0x1000, &codePage, nullptr);
  ShowExposed(&dialog);
  zx::ui::CMemEditRect* panes[] = {dialog.AddressPane(), dialog.HexPane(), dialog.TextPane()};
  const struct {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"typing in the hex pane", [&] { QTest::keyClicks(dialog.HexPane(), "4142"); }},
      {"typing in the text pane",
       [&] {
         Click(dialog.TextPane(), 5, 3);
         QTest::keyClicks(dialog.TextPane(), "xyz");
       }},
      {"Undo", [&] { QTest::mouseClick(dialog.Button("undo"), Qt::LeftButton); }},
      {"another code page", [&] { QTest::keyClick(dialog.CodePageChoice(), Qt::Key_Down); }},
      {"Radix", [&] { QTest::mouseClick(dialog.Button("radix"), Qt::LeftButton); }},
      {"the wheel", [&] { Wheel(dialog.HexPane(), 2); }},
      {"the scroll bar's arrow",
       [&] { dialog.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
      {"the scroll bar's trough",
       [&] { dialog.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
      {"a key moving the window", [&] { QTest::keyClick(dialog.HexPane(), Qt::Key_PageDown); }},
      {"typing in the text pane, then a range field taking the focus",
       [&] {
         dialog.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
         Click(dialog.TextPane(), 2, 1);
         QTest::keyClicks(dialog.TextPane(), "q");
         QCoreApplication::processEvents();  // the typed byte shown bold in both panes
         dialog.RangeFrom()->setFocus(Qt::TabFocusReason);
         ASSERT_EQ(QApplication::focusWidget(), dialog.RangeFrom());
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (zx::ui::CMemEditRect* pane : panes)
      pane->repaint();
    QStringList before;
    for (zx::ui::CMemEditRect* pane : panes)
      before << pane->PaintedLines().join('\n');
    step.act();
    for (QWidget* pane : panes)
      ExpectShownAsDrawn(pane);
    QStringList shown, fresh;
    for (zx::ui::CMemEditRect* pane : panes)
      shown << pane->PaintedLines().join('\n');
    for (zx::ui::CMemEditRect* pane : panes) {
      pane->repaint();
      fresh << pane->PaintedLines().join('\n');
    }
    EXPECT_NE(fresh, before) << "the step changed nothing";
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(shown[i], fresh[i]) << panes[i]->objectName().toStdString() << " not repainted";
  }
}

// The panes a step leaves unpainted.
class PanePaints {
 public:
  explicit PanePaints(std::vector<QWidget*> widgets) : widgets_(std::move(widgets)) {}
  // The widgets not painted since the last call, by name.
  std::vector<std::string> Unpainted() {
    std::vector<std::string> missed;
    for (QWidget* w : widgets_)
      if (paints_.Take(w) == 0) missed.push_back(w->objectName().toStdString());
    return missed;
  }

 private:
  std::vector<QWidget*> widgets_;
  zx::test::PaintCounter paints_;
};

// The fuse-map and vector editors repaint every pane after each step that moves the cursor or
// changes what is shown.
TEST_F(Editors, TheFuseAndVectorEditorsRepaintEveryPaneAfterEachStep) {
  TBuffer linear(44 * 200, 4);
  int position = 0;
  zx::ui::CLogEditDialog fuses(&position, &linear, FuseRows(44, 200), 44 * 200, 0, nullptr);
  ShowExposed(&fuses);
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const auto run = [](PanePaints& panes, const std::vector<Step>& steps) {
    panes.Unpainted();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act();
      EXPECT_EQ(panes.Unpainted(), std::vector<std::string>{});
    }
  };
  PanePaints fusePanes({fuses.FusePane(), fuses.AddressPane(), fuses.CurAddrPane()});
  run(fusePanes,
      {
          {"typing a fuse", [&] { QTest::keyClicks(fuses.FusePane(), "-"); }},
          {"Undo", [&] { QTest::mouseClick(fuses.Button("undo"), Qt::LeftButton); }},
          {"Radix", [&] { QTest::mouseClick(fuses.Button("radix"), Qt::LeftButton); }},
          {"the wheel", [&] { Wheel(fuses.FusePane(), 1); }},
          {"the scroll bar's arrow",
           [&] { fuses.VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
          {"the sideways bar's trough",
           [&] { fuses.HorizontalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
      });

  TBuffer data(0, 16);
  TVectorTable table(70, &data);
  AppendVectors(table, 40);
  zx::ui::CVecEditDialog vectors(&table, nullptr);
  ShowExposed(&vectors);
  std::vector<QWidget*> vectorPanes;
  for (const char* name : {"numbers", "vectors", "total", "clipboard", "curPin", "maxPin"})
    vectorPanes.push_back(vectors.findChild<QWidget*>(name));
  PanePaints vectorPainted(vectorPanes);
  run(vectorPainted,
      {
          {"typing a pin", [&] { QTest::keyClicks(vectors.VectorPane(), "X"); }},
          {"Copy", [&] { QTest::mouseClick(vectors.Button("copy"), Qt::LeftButton); }},
          {"Insert", [&] { QTest::mouseClick(vectors.Button("insert"), Qt::LeftButton); }},
          {"Cut", [&] { QTest::mouseClick(vectors.Button("cut"), Qt::LeftButton); }},
          {"Undo", [&] { QTest::mouseClick(vectors.Button("undo"), Qt::LeftButton); }},
          {"the wheel", [&] { Wheel(vectors.VectorPane(), 1); }},
          {"the scroll bar's arrow",
           [&] { vectors.VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
          {"the sideways bar's arrow",
           [&] { vectors.HorizontalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
      });
}

// Every editor's scroll bar has one page: a click in its trough, a page turn of the wheel over
// it (Ctrl and the wheel) and its thumb's share of the groove all go by what the editor's own
// page moves (the rows shown, the window, half the columns or pins shown); the thumb dragged to
// an end goes to the first or the last row, column or line.
TEST_F(Editors, EachEditorsScrollBarsPageIsTheEditorsOwnPage) {
  TBuffer linear(44 * 200, 4);
  int position = 0;
  zx::ui::CLogEditDialog fuses(&position, &linear, FuseRows(44, 200), 44 * 200, 0, nullptr);
  ShowExposed(&fuses);
  TBuffer data(0, 16);
  TVectorTable table(70, &data);
  AppendVectors(table, 60);
  zx::ui::CVecEditDialog vectors(&table, nullptr);
  ShowExposed(&vectors);
  auto buffer = Counting(0x400);
  TChecksumRange range{0, 0x3FF, 0};
  int start = 0;
  CMemEditDialog memory(&start, buffer.get(), 1, 1, &range, 0x400, nullptr, nullptr);
  ShowExposed(&memory);
  const struct {
    const char* what;
    QScrollBar* bar;
    int page;
    int end;   // the bar's last position
    int last;  // where the thumb dragged there goes: the last row, column or line's start
  } bars[] = {
      {"the fuse rows", fuses.VerticalBar(), 16, 43, 43},
      {"the fuse columns", fuses.HorizontalBar(), 32, 199, 199},
      // The bar ends on the row past the last vector, where keys take the cursor to append.
      {"the vectors", vectors.VerticalBar(), 16, 60, 59},
      {"the pins", vectors.HorizontalBar(), 35, 69, 69},
      {"the buffer", memory.ScrollBar(), 0x100, 0x3FF, 0x3F0},
  };
  for (const auto& b : bars) {
    SCOPED_TRACE(b.what);
    QScrollBar* bar = b.bar;
    const int from = bar->value();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), from + b.page) << "the trough";
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar->value(), from) << "the trough";
    WheelAngle(bar, -120, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), from + b.page) << "a page turn of the wheel";
    WheelAngle(bar, 120, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), from) << "a page turn of the wheel";
    // The thumb's share of the groove is the page's share of the positions and the page.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    QStyle* style = bar->style();
    const QRect groove =
        style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    const QRect thumb =
        style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const bool across = bar->orientation() == Qt::Horizontal;
    const double share = double(across ? thumb.width() : thumb.height()) /
                         double(across ? groove.width() : groove.height());
    const double expected = double(b.page) / double(bar->maximum() - bar->minimum() + b.page);
    EXPECT_NEAR(share, expected, 0.02);
    // The thumb dragged to the bar's end goes to the last row, column or line.
    EXPECT_EQ(bar->maximum(), b.end);
    bar->setSliderPosition(bar->maximum());
    EXPECT_EQ(bar->value(), b.last) << "the thumb at the end";
    bar->setSliderPosition(0);
    EXPECT_EQ(bar->value(), 0) << "the thumb at the start";
  }
}

// The code page chosen shows the text pane's bytes in it at once and is kept for the next
// editor; Undo takes back what was typed, in the buffer, the panes and the checksum.
TEST_F(Editors, TheBufferEditorsCodePageAndUndo) {
  auto buffer = Counting(0x100);
  TChecksumRange range{0, 0xFF, 0};
  int start = 0;
  zx::app::CodePageId codePage = zx::app::CodePageId::kWindows1252;
  const uint32_t before = buffer->Sum(0, 0xFF);
  CMemEditDialog dialog(&start, buffer.get(), 1, 1, &range, 0x100, &codePage, nullptr);
  ShowExposed(&dialog);
  QComboBox* choice = dialog.CodePageChoice();
  const struct {
    const char* what;
    zx::app::CodePageId id;
    QString x80, xA4;  // what bytes 80 and A4 show
  } pages[] = {
      {"Windows-1252", zx::app::CodePageId::kWindows1252, QString::fromUtf8("€"),
       QString::fromUtf8("¤")},
      {"ISO 8859-1", zx::app::CodePageId::kIso8859_1, ".", QString::fromUtf8("¤")},
      {"ISO 8859-15", zx::app::CodePageId::kIso8859_15, ".", QString::fromUtf8("€")},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.what);
    if (page.id != zx::app::CodePageId::kWindows1252) QTest::keyClick(choice, Qt::Key_Down);
    EXPECT_EQ(codePage, page.id);
    EXPECT_EQ(dialog.Data().codePage, page.id);
    EXPECT_EQ(Painted(dialog.TextPane(), 8).left(1), page.x80);
    EXPECT_EQ(Painted(dialog.TextPane(), 10).mid(4, 1), page.xA4);
  }
  // Typed in the new code page: the euro sign is A4 in ISO 8859-15.
  Click(dialog.TextPane(), 0, 1);
  TypeText(dialog.TextPane(), QString::fromUtf8("€"));
  EXPECT_EQ(dialog.Data().Byte(0x10), 0xA4);
  EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (" + Hex8(before - 0x10 + 0xA4) + ")");
  QTest::mouseClick(dialog.Button("undo"), Qt::LeftButton);
  EXPECT_EQ(dialog.Data().Byte(0x10), 0x10);
  EXPECT_FALSE(dialog.Data().Modified(0x10));
  EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (" + Hex8(before) + ")");
  EXPECT_EQ(Painted(dialog.HexPane(), 1).left(2), "10");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(buffer->GetByte(0x10), 0x10);
}

TEST_F(Editors, ScrollingToTheEndOfA64MiBBufferShowsItsLastByte) {
  constexpr int kSize = 64 << 20;
  TBuffer buffer(kSize, 16);
  buffer.SetByte(kSize - 1, 0x5A);
  TChecksumRange range{0, kSize - 1, 0};
  int start = 0;
  CMemEditDialog dialog(&start, &buffer, 1, 1, &range, kSize, nullptr, nullptr);
  ShowExposed(&dialog);
  QScrollBar* bar = dialog.ScrollBar();
  EXPECT_EQ(bar->maximum(), kSize - 1);
  // A byte typed at the top stays in the window until the window moves.
  Click(dialog.HexPane(), 0, 0);
  QTest::keyClicks(dialog.HexPane(), "AB");
  EXPECT_NE(buffer.GetByte(0), 0xAB);
  // Dragging the thumb to the bottom.
  bar->setSliderDown(true);
  bar->setSliderPosition(bar->maximum());
  bar->setSliderDown(false);
  EXPECT_EQ(start, kSize - 16);
  EXPECT_EQ(buffer.GetByte(0), 0xAB);
  EXPECT_EQ(bar->value(), kSize - 16);
  EXPECT_TRUE(Painted(dialog.HexPane(), 0).endsWith("FF 5A"))
      << Painted(dialog.HexPane(), 0).toStdString();
  EXPECT_EQ(Painted(dialog.AddressPane(), 0), "003FFFFF0");
  // From the top with the keys: Ctrl+PgDn shows the last byte on the last full line.
  QTest::keyClick(dialog.HexPane(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(start, 0);
  QTest::keyClick(dialog.HexPane(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(start, kSize - 240);
  EXPECT_TRUE(Painted(dialog.HexPane(), 14).endsWith("FF 5A"));
  EXPECT_EQ(dialog.HexPane()->PaintedLines().value(15).trimmed(), "");
  // A line down is refused at the end; the window stays.
  QTest::mouseClick(dialog.TextPane(), Qt::LeftButton, Qt::NoModifier,
                    dialog.TextPane()->CellCenter(0, 15));
  for (int i = 0; i < 20; ++i)
    QTest::keyClick(dialog.TextPane(), Qt::Key_Down);
  EXPECT_EQ(start, kSize - 16);
}

// Editors over nothing: a buffer of size 0, a fuse code without rows, vector records of size 0.
// Every key, button and scroll bar is harmless and nothing is written.
TEST_F(Editors, EditorsOverNothingChangeNothing) {
  TBuffer buffer(0, 16);
  TChecksumRange range{0, 0, 2};
  int start = 7;
  {
    CMemEditDialog dialog(&start, &buffer, 1, 1, &range, 0, nullptr, nullptr);
    ShowExposed(&dialog);
    EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (00000000)");
    Click(dialog.HexPane(), 0, 0);
    QTest::keyClicks(dialog.HexPane(), "5A");
    QTest::keyClick(dialog.HexPane(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(dialog.HexPane(), Qt::Key_Down);
    Click(dialog.TextPane(), 15, 15);
    TypeText(dialog.TextPane(), "xyz");
    dialog.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(Painted(dialog.HexPane(), 0).trimmed(), "");
    EXPECT_EQ(Painted(dialog.AddressPane(), 0).trimmed(), "");
    OnNextModal("fillDialog", [](QWidget* d) {
      EXPECT_EQ(zx::test::Child<QLineEdit>(d, "to")->text(), "0");
      PressOk(d);
    });
    QTest::mouseClick(dialog.Button("fill"), Qt::LeftButton);
    OnNextModal("searchDialog", [](QWidget* d) {
      QTest::keyClicks(zx::test::Child<QWidget>(d, "hexCode"), "FF");
      PressOk(d);
    });
    OnNextModal("QMessageBox", [](QWidget* box) { PressBox(box, "Search pattern not found !"); });
    QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
    QTest::mouseClick(dialog.Button("chkSum"), Qt::LeftButton);
    QTest::mouseClick(dialog.Button("ok"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(PendingModals(), 0);
  }
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_EQ(start, 0);

  TBuffer linear(0, 4);
  int position = 5;
  {
    zx::ui::CLogEditDialog dialog(&position, &linear, {}, 0, 1, nullptr);
    ShowExposed(&dialog);
    auto* fuses = dialog.FusePane();
    QTest::keyClicks(fuses, "-x-");
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_End, Qt::Key_Down, Qt::Key_PageDown})
      QTest::keyClick(fuses, key);
    QTest::keyClick(fuses, Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClicks(dialog.AddressPane(), "12");
    dialog.VerticalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    dialog.HorizontalBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    OnNextModal("fuseFillDialog", [](QWidget* f) { PressOk(f); });
    QTest::mouseClick(dialog.Button("fill"), Qt::LeftButton);
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(dialog.Data().CursorFuse(), 0);
  }
  EXPECT_EQ(linear.Size(), 0);
  EXPECT_EQ(position, 0);

  TBuffer data(0, 16);
  TVectorTable table(4, &data);
  table.Append("HLHL");
  table.recordSize = 0;
  zx::app::ZxApp app;
  zx::ui::WindowGroupUi ui(app);
  OnNextModal("vectorEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CVecEditDialog*>(d);
    QTest::keyClicks(dialog->VectorPane(), "HL01");
    QTest::keyClick(dialog->VectorPane(), Qt::Key_End);
    QTest::keyClick(dialog->VectorPane(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClicks(dialog->NumberPane(), "9");
    dialog->HorizontalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    dialog->VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    for (const char* b : {"insert", "copy", "cut", "undo"})
      QTest::mouseClick(dialog->Button(b), Qt::LeftButton);
    EXPECT_EQ(dialog->Data().Count(), 0);
    QTest::mouseClick(dialog->Button("done"), Qt::LeftButton);
  });
  EXPECT_EQ(ui.EditVectorTable(&table), 1);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(table.count, 1);
  table.recordSize = 4;
  char out[8];
  table.Get(0, out);
  EXPECT_STREQ(out, "HLHL");
}

TEST_F(Editors, FillCopyAndSwapAcrossPageBoundaries) {
  auto buffer = Counting(0x10000);
  TChecksumRange range{0, 0xFFFF, 0};
  int start = 0x3F80;
  CMemEditDialog dialog(&start, buffer.get(), 1, 2, &range, 0x10000, nullptr, nullptr);
  ShowExposed(&dialog);

  // Fill 3FF8..4008 with AA; a code of 100h is refused first and the dialog stays.
  OnNextModal("fillDialog", [](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Buffer Fill");
    TypeInto(zx::test::Child<QLineEdit>(d, "from"), "4008");
    TypeInto(zx::test::Child<QLineEdit>(d, "to"), "3FF8");
    TypeInto(zx::test::Child<QLineEdit>(d, "code"), "100");
    QTimer::singleShot(0, d, [d] { PressOk(d); });
  });
  OnNextModal("QMessageBox", [&](QWidget* box) {
    QWidget* fill = box->parentWidget();
    PressBox(box, "Value must be in the range 0h(0) to FFh(255).");
    QTimer::singleShot(0, fill, [fill] {
      TypeInto(zx::test::Child<QLineEdit>(fill, "code"), "AA");
      PressOk(fill);
    });
  });
  QTest::mouseClick(dialog.Button("fill"), Qt::LeftButton);
  EXPECT_EQ(PendingModals(), 0);
  for (int a = 0x3FF8; a <= 0x4008; ++a)
    ASSERT_EQ(buffer->GetByte(a), 0xAA) << a;
  EXPECT_EQ(buffer->GetByte(0x3FF7), 0xF7);
  EXPECT_EQ(buffer->GetByte(0x4009), 0x09);
  EXPECT_EQ(dialog.Data().fillRange.from, 0x3FF8);  // stored ordered for the next opening
  EXPECT_EQ(dialog.Data().Byte(0x78), 0xAA);        // the window was read again
  EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (" + Hex8(buffer->Sum(0, 0xFFFF)) + ")");

  // Copy 4000..401F down to 3FFC (overlapping, across the boundary).
  OnNextModal("copyDialog", [](QWidget* d) {
    TypeInto(zx::test::Child<QLineEdit>(d, "from"), "4010");
    TypeInto(zx::test::Child<QLineEdit>(d, "to"), "402F");
    TypeInto(zx::test::Child<QLineEdit>(d, "destination"), "3FFC");
    PressOk(d);
  });
  QTest::mouseClick(dialog.Button("copy"), Qt::LeftButton);
  for (int i = 0; i < 0x20; ++i)
    ASSERT_EQ(buffer->GetByte(0x3FFC + i), 0x10 + i) << i;

  // Word swap of width 4 over 3FFC..4003 (the seed is the editor's word width, 2).
  OnNextModal("swapDialog", [](QWidget* d) {
    EXPECT_EQ(zx::test::Child<QLineEdit>(d, "width")->text(), "2");
    TypeInto(zx::test::Child<QLineEdit>(d, "from"), "3FFC");
    TypeInto(zx::test::Child<QLineEdit>(d, "to"), "4003");
    TypeInto(zx::test::Child<QLineEdit>(d, "width"), "4");
    PressOk(d);
  });
  QTest::mouseClick(dialog.Button("swap"), Qt::LeftButton);
  const uint8_t want[] = {0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(buffer->GetByte(0x3FFC + i), want[i]) << i;
  // Cancel changes nothing.
  OnNextModal("swapDialog", [](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  QTest::mouseClick(dialog.Button("swap"), Qt::LeftButton);
  EXPECT_EQ(buffer->GetByte(0x3FFC), 0x13);
  EXPECT_EQ(PendingModals(), 0);
}

// Search, with hex digits typed into the empty pattern's hex pane, in the direction of the
// radio button named ("forward", "backward").
void SearchFor(CMemEditDialog& dialog, const char* hexDigits, const char* direction) {
  OnNextModal("searchDialog", [hexDigits, direction](QWidget* d) {
    QTest::keyClicks(zx::test::Child<QWidget>(d, "hexCode"), hexDigits);
    ClickRadio(d, direction);
    PressOk(d);
  });
  QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
  EXPECT_EQ(PendingModals(), 0);
}

// The buffer editor, shown from `windowStart`, over a buffer of `size` zero bytes with runs of
// bytes written at their addresses.
struct EditorOver {
  using Runs = std::vector<std::pair<int, std::vector<uint8_t>>>;
  EditorOver(int size, int windowStart, const Runs& runs)
      : buffer(size, 16), range{0, size - 1, 0}, start(windowStart) {
    for (const auto& [at, bytes] : runs)
      buffer.Write(bytes.data(), at, static_cast<int>(bytes.size()));
    dialog =
        std::make_unique<CMemEditDialog>(&start, &buffer, 1, 1, &range, size, nullptr, nullptr);
    ShowExposed(dialog.get());
  }
  TBuffer buffer;
  TChecksumRange range;
  int start;
  std::unique_ptr<CMemEditDialog> dialog;
};

// Text dragged onto a field and dropped after its last character (the focus stays where it is).
void DropAtEnd(QLineEdit* field, const QString& text) {
  QMimeData mime;
  mime.setText(text);
  const QPoint end(field->width() - 4, field->height() / 2);
  QDragEnterEvent enter(end, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &enter);
  QDropEvent dropped(end, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &dropped);
}

// Text dropped on a range field while the typing is elsewhere changes it without the field
// having the focus; a click that enters the field takes the range then: a readable value is
// written back in the radix's form and the caption sums the new range (the bytes typed in the
// hex pane since written to the buffer); an unreadable one stays as dropped, quietly, until
// the field is left.
TEST_F(Editors, TextDroppedOnARangeFieldIsTakenWhenTheFieldIsEntered) {
  EditorOver editor(0x10000, 0, {{0x30, {0x11, 0x22, 0x33}}});
  CMemEditDialog& dialog = *editor.dialog;
  const TChecksumRange& range = editor.range;
  const auto caption = [&editor](int from, int to) {
    return "ChkSum-H (" + Hex8(editor.buffer.Sum(from, to)) + ")";
  };
  const auto enter = [&dialog](QLineEdit* field) {
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
    EXPECT_EQ(dialog.focusWidget(), field);
  };
  Click(dialog.HexPane(), 3 * 15, 2);  // byte 0x2F
  ASSERT_EQ(dialog.focusWidget(), dialog.HexPane());
  DropAtEnd(dialog.RangeFrom(), "2f");
  ASSERT_EQ(dialog.RangeFrom()->text(), "02f");
  EXPECT_EQ(dialog.focusWidget(), dialog.HexPane());
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(dialog.ChecksumBox()->title(), caption(0, 0xFFFF));
  QTest::keyClicks(dialog.HexPane(), "AB");  // 0x2F becomes 0xAB
  enter(dialog.RangeFrom());
  EXPECT_EQ(dialog.RangeFrom()->text(), "2F");
  EXPECT_EQ(range.start, 0x2F);
  EXPECT_EQ(editor.buffer.GetByte(0x2F), 0xAB);
  EXPECT_EQ(dialog.ChecksumBox()->title(), caption(0x2F, 0xFFFF));
  EXPECT_NE(caption(0x2F, 0xFFFF), caption(0x30, 0xFFFF));

  // An unreadable drop: entering the field leaves its text, the range and the caption, and
  // gives no message.
  Click(dialog.HexPane(), 0, 0);
  DropAtEnd(dialog.RangeTo(), "G");
  ASSERT_EQ(dialog.RangeTo()->text(), "FFFFG");
  enter(dialog.RangeTo());
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(dialog.RangeTo()->text(), "FFFFG");
  EXPECT_EQ(dialog.RangeFrom()->text(), "2F");
  EXPECT_EQ(range.end, 0xFFFF);
  EXPECT_EQ(dialog.ChecksumBox()->title(), caption(0x2F, 0xFFFF));
  // Mended where it stands, it is taken when the field is left.
  QTest::keyClick(dialog.RangeTo(), Qt::Key_End);
  QTest::keyClick(dialog.RangeTo(), Qt::Key_Backspace);
  QTest::keyClick(dialog.RangeTo(), Qt::Key_Backspace);  // "FFF"
  QTest::keyClick(dialog.RangeTo(), Qt::Key_Tab);
  EXPECT_EQ(range.end, 0xFFF);
  EXPECT_EQ(dialog.RangeTo()->text(), "FFF");
  EXPECT_EQ(dialog.ChecksumBox()->title(), caption(0x2F, 0xFFF));
}

TEST_F(Editors, SearchForwardAndBackwardWithHitsAtZeroAndAtAWindowsEdge) {
  // The pattern at address 0, and ending at 0x12FF, the last byte of a window.
  EditorOver editor(0x10000, 0, {{0, {0x11, 0x22, 0x33}}, {0x12FD, {0x11, 0x22, 0x33}}});
  CMemEditDialog& dialog = *editor.dialog;
  const int& start = editor.start;
  const auto search = [&](bool forward) {
    OnNextModal("searchDialog", [forward](QWidget* d) {
      QWidget* hex = zx::test::Child<QWidget>(d, "hexCode");
      QTest::keyClick(hex, Qt::Key_Home);
      for (int i = 0; i < 3; ++i)
        QTest::keyClick(hex, Qt::Key_Delete);
      QTest::keyClicks(hex, "112233");
      ClickRadio(d, forward ? "forward" : "backward");
      PressOk(d);
    });
    QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
  };
  const auto expectHit = [&](const char* what, int windowStart, int cursor, int from, int to) {
    EXPECT_EQ(start, windowStart) << what;
    EXPECT_EQ(dialog.Data().Cursor(), cursor) << what;
    dialog.HexPane()->repaint();
    EXPECT_EQ(dialog.HexPane()->DrawnMatchStart(), from) << what;
    EXPECT_EQ(dialog.HexPane()->DrawnMatchEnd(), to) << what;
    dialog.HexPane()->repaint();  // the highlight is drawn once
    EXPECT_EQ(dialog.HexPane()->DrawnMatchEnd(), 0) << what;
  };
  search(true);
  expectHit("forward at 0", 0, 3, 0, 3);
  QTest::mouseClick(dialog.Button("next"), Qt::LeftButton);
  expectHit("forward to the edge", 0x12F0, 16, 13, 16);
  OnNextModal("QMessageBox", [](QWidget* box) { PressBox(box, "Search pattern not found !"); });
  QTest::mouseClick(dialog.Button("next"), Qt::LeftButton);
  EXPECT_EQ(start, 0x12F0);
  search(false);
  expectHit("backward", 0x1200, 0xFC, 0xFD, 0x100);
  QTest::mouseClick(dialog.Button("next"), Qt::LeftButton);
  expectHit("backward to 0", 0, 0, 0, 3);
  OnNextModal("QMessageBox", [](QWidget* box) { PressBox(box, "Search pattern not found !"); });
  QTest::mouseClick(dialog.Button("next"), Qt::LeftButton);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(PendingModals(), 0);
  // An empty pattern is not found.
  OnNextModal("searchDialog", [](QWidget* d) {
    QWidget* text = zx::test::Child<QWidget>(d, "textCode");
    QTest::keyClick(text, Qt::Key_End);
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(text, Qt::Key_Backspace);
    PressOk(d);
  });
  OnNextModal("QMessageBox", [](QWidget* box) { PressBox(box, "Search pattern not found !"); });
  QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
  EXPECT_EQ(dialog.Data().search.patternLength, 0);
  EXPECT_EQ(PendingModals(), 0);
}

// The search dialog's hex pane takes every digit typed into its nibble, from the first digit of
// an empty pattern on (no key is lost while the pane takes the focus); Home then overwrites the
// first byte's high nibble and low nibble in turn, keeping the other; a click moves the caret.
TEST_F(Editors, TheSearchPatternHoldsEveryHexDigitTypedFromTheFirstOn) {
  TSearchSpec spec;
  zx::ui::CMemEditSrh dialog(spec, zx::app::CodePageId::kWindows1252, nullptr);
  ShowExposed(&dialog);
  const auto pattern = [&spec] {
    return std::vector<uint8_t>(spec.pattern, spec.pattern + spec.patternLength);
  };
  zx::test::PaintCounter paints;
  QWidget* hex = dialog.HexPane();
  QWidget* text = dialog.TextPane();
  paints.Take(hex);
  paints.Take(text);
  QTest::keyClicks(dialog.HexPane(), "a53C0f");
  EXPECT_EQ(pattern(), (std::vector<uint8_t>{0xA5, 0x3C, 0x0F}));
  EXPECT_EQ(spec.caret, 3);
  // Each pane draws the pattern's bytes, and nothing past them.
  dialog.HexPane()->repaint();
  dialog.TextPane()->repaint();
  const int width = dialog.HexPane()->Columns();
  EXPECT_EQ(dialog.HexPane()->PaintedRows(), QStringList{QString("A53C0F").leftJustified(width)});
  EXPECT_EQ(dialog.TextPane()->PaintedRows(),
            QStringList{QString::fromUtf8("¥ < . ").leftJustified(width)});
  // Both panes show the pattern again after every change, whichever pane it was typed in.
  EXPECT_GT(paints.Take(hex), 0);
  EXPECT_GT(paints.Take(text), 0);
  QTest::keyClick(dialog.HexPane(), Qt::Key_Home);
  QTest::keyClicks(dialog.HexPane(), "7");
  EXPECT_EQ(pattern(), (std::vector<uint8_t>{0x75, 0x3C, 0x0F}));
  QTest::keyClicks(dialog.HexPane(), "E");
  EXPECT_EQ(pattern(), (std::vector<uint8_t>{0x7E, 0x3C, 0x0F}));
  EXPECT_EQ(spec.caret, 1);
  // The text pane types over the same bytes, from its first.
  QTest::keyClick(dialog.TextPane(), Qt::Key_Home);
  paints.Take(hex);
  TypeText(dialog.TextPane(), "Zx");
  EXPECT_EQ(pattern(), (std::vector<uint8_t>{'Z', 'x', 0x0F}));
  EXPECT_GT(paints.Take(hex), 0);
  // A click puts the caret on the byte clicked: in the hex pane on the nibble clicked.
  Click(dialog.HexPane(), 3, 0);
  EXPECT_EQ(spec.caret, 1);
  QTest::keyClicks(dialog.HexPane(), "5");
  EXPECT_EQ(pattern(), (std::vector<uint8_t>{'Z', 0x75, 0x0F}));
  Click(dialog.TextPane(), 4, 0);
  EXPECT_EQ(spec.caret, 2);
  TypeText(dialog.TextPane(), "A");
  EXPECT_EQ(pattern(), (std::vector<uint8_t>{'Z', 0x75, 'A'}));
}

// The buffer editor's search finds the pattern typed, its first digit included: not the bytes
// before it that differ from it in that digit alone.
TEST_F(Editors, TheSearchFindsThePatternTypedNotOneThatDiffersInItsFirstDigit) {
  const std::vector<uint8_t> wanted = {0xA5, 0x3C, 0x0F};
  EditorOver editor(0x1000, 0, {{0x10, {0x15, 0x3C, 0x0F}}, {0x40, wanted}});
  SearchFor(*editor.dialog, "A53C0F", "forward");
  const TSearchSpec& spec = editor.dialog->Data().search;
  EXPECT_EQ(std::vector<uint8_t>(spec.pattern, spec.pattern + spec.patternLength), wanted);
  EXPECT_EQ(editor.dialog->Data().CursorAddress(), 0x43);
}

// Backward, a hit whose last byte would fall just past the window (0x12FE..0x1300 found from
// the window at 0x2000) moves up a line so that it is drawn whole.
TEST_F(Editors, ABackwardHitAtTheWindowsEdgeIsDrawnWhole) {
  EditorOver editor(0x10000, 0x2000, {{0x12FE, {0x11, 0x22, 0x33}}});
  CMemEditDialog& dialog = *editor.dialog;
  SearchFor(dialog, "112233", "backward");
  EXPECT_EQ(editor.start, 0x1210);
  EXPECT_EQ(dialog.Data().CursorAddress(), 0x12FD);
  dialog.HexPane()->repaint();
  EXPECT_EQ(dialog.HexPane()->DrawnMatchStart(), 0xEE);
  EXPECT_EQ(dialog.HexPane()->DrawnMatchEnd(), 0xF1);
  const QStringList& lines = dialog.HexPane()->PaintedLines();
  EXPECT_EQ(lines.value(14).mid(3 * 14), "11 22");
  EXPECT_EQ(lines.value(15).left(2), "33");
}

// The colours of the buffer editor's cells, each compared with what it stands for: the focused
// pane's cursor line yellow on black, the rest black on silver, a typed byte in white, the
// cells past the buffer's end empty silver; right after a search the hit in black on green and
// no cursor line, in both panes.
TEST_F(Editors, EveryCellOfTheBufferEditorShowsItsStateInItsColours) {
  constexpr int kSize = 0x90;  // the window's last seven lines lie past the end
  EditorOver editor(kSize, 0, {{0x20, {0x11, 0x22, 0x33}}});
  CMemEditDialog& dialog = *editor.dialog;
  Click(dialog.HexPane(), 3 * 4, 1);
  QTest::keyClicks(dialog.HexPane(), "5a");  // byte 0x14, typed
  ASSERT_TRUE(dialog.Data().Modified(0x14));
  const QColor silver(192, 192, 192), yellow(255, 255, 0), green(0, 255, 0);
  const QColor black(Qt::black), white(Qt::white);
  struct Cell {
    QColor background, text;  // text invalid: nothing drawn
  };
  const auto check = [&](zx::ui::CMemEditRect* pane, int cellsPerByte, const auto& expected) {
    const QImage image = pane->grab().toImage();
    std::map<QRgb, int> exact;  // by text colour, the pixels of exactly that colour
    for (int line = 0; line < 16; ++line) {
      for (int b = 0; b < 16; ++b) {
        const int offset = 16 * line + b;
        const Cell want = expected(line, offset);
        const QRect cell = pane->CellRect(cellsPerByte * b, line);
        ASSERT_EQ(image.pixelColor(cell.topLeft()), want.background)
            << pane->objectName().toStdString() << " byte " << offset;
        // The glyphs are smoothed: a text pixel is one near the text's colour. The caret's cell
        // is drawn over and not looked at.
        if (pane->hasFocus() && line == pane->CaretRow() && pane->CaretColumn() / cellsPerByte == b)
          continue;
        const auto near = [](QColor a, QColor c) {
          return std::abs(a.red() - c.red()) < 48 && std::abs(a.green() - c.green()) < 48 &&
                 std::abs(a.blue() - c.blue()) < 48;
        };
        int textPixels = 0, exactPixels = 0, whitePixels = 0, drawn = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
          for (int x = cell.left(); x < cell.left() + std::min(cellsPerByte, 2) * cell.width();
               ++x) {
            textPixels += near(image.pixelColor(x, y), want.text) ? 1 : 0;
            exactPixels += image.pixelColor(x, y) == want.text ? 1 : 0;
            whitePixels += near(image.pixelColor(x, y), white) ? 1 : 0;
            drawn += image.pixelColor(x, y) != want.background ? 1 : 0;
          }
        }
        if (!want.text.isValid()) {
          EXPECT_EQ(drawn, 0) << pane->objectName().toStdString() << " byte " << offset;
        }
        if (want.text.isValid() && cellsPerByte == 3) {  // every byte shows two digits
          EXPECT_GT(textPixels, 0) << pane->objectName().toStdString() << " byte " << offset;
          exact[want.text.rgb()] += exactPixels;
        }
        if (want.text != white) {
          EXPECT_EQ(whitePixels, 0) << pane->objectName().toStdString() << " byte " << offset;
        }
      }
    }
    // The strokes' cores are each text colour itself.
    for (const auto& [colour, pixels] : exact)
      EXPECT_GT(pixels, 0) << pane->objectName().toStdString() << " " << std::hex << colour;
  };
  const int cursorLine = dialog.Data().CursorRow();
  ASSERT_EQ(cursorLine, 1);
  const auto typed = [&](bool focused) {
    return [&, focused](int line, int offset) -> Cell {
      if (offset >= kSize) return {silver, QColor()};
      const bool cursor = focused && line == cursorLine;
      const QColor text = offset == 0x14 ? white : cursor ? yellow : black;
      return {cursor ? black : silver, text};
    };
  };
  check(dialog.HexPane(), 3, typed(true));
  check(dialog.TextPane(), 1, typed(false));

  SearchFor(dialog, "112233", "forward");  // writes the typed byte back: no longer marked
  const auto found = [&](int, int offset) -> Cell {
    if (offset >= kSize) return {silver, QColor()};
    if (offset >= 0x20 && offset < 0x23) return {green, black};
    return {silver, dialog.Data().Modified(offset) ? white : black};
  };
  check(dialog.HexPane(), 3, found);
  check(dialog.TextPane(), 1, found);
}

// The fuse and vector editors' grids, cell by cell: the focused pane's cursor line black, every
// other line silver, a typed cell in white and no other; the same once the cursor has moved on.
TEST_F(Editors, EveryCellOfTheGridEditorsShowsItsStateInItsColours) {
  const QColor silver(192, 192, 192), black(Qt::black), white(Qt::white);
  const auto check = [&](zx::ui::CEditRect* pane, int cursorRow, const auto& cell) {
    const QImage image = pane->grab().toImage();
    for (int row = 0; row < pane->Rows(); ++row) {
      for (int column = 0; column < pane->Columns(); ++column) {
        SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
        bool modified = false;
        const char shown = cell(row, column, &modified);
        const QRect rect = pane->CellRect(column, row);
        EXPECT_EQ(image.pixelColor(rect.topLeft()), row == cursorRow ? black : silver);
        if (shown == 0 || (row == pane->CaretRow() && column == pane->CaretColumn())) continue;
        int whitePixels = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
          for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            whitePixels += p.red() > 208 && p.green() > 208 && p.blue() > 208 ? 1 : 0;
          }
        }
        EXPECT_EQ(whitePixels > 0, modified);
      }
    }
  };

  TBuffer linear(44 * 200, 4);
  int position = 0;
  zx::ui::CLogEditDialog fuses(&position, &linear, FuseRows(44, 200), 44 * 200, 0, nullptr);
  ShowExposed(&fuses);
  const auto fuse = [&](int row, int column, bool* modified) {
    return fuses.Data().Fuse(row, column, modified);
  };
  Click(fuses.FusePane(), 3, 2);
  QTest::keyClicks(fuses.FusePane(), "-");
  ASSERT_EQ(fuses.Data().CursorRow(), 2);
  check(fuses.FusePane(), 2, fuse);
  QTest::keyClick(fuses.FusePane(), Qt::Key_Down);
  QTest::keyClick(fuses.FusePane(), Qt::Key_Down);
  ASSERT_EQ(fuses.Data().CursorRow(), 4);
  check(fuses.FusePane(), 4, fuse);

  TBuffer data(0, 16);
  TVectorTable table(70, &data);
  AppendVectors(table, 40);
  zx::ui::CVecEditDialog vectors(&table, nullptr);
  ShowExposed(&vectors);
  const auto pin = [&](int row, int column, bool* modified) {
    return vectors.Data().Pin(row, column, modified);
  };
  Click(vectors.VectorPane(), 5, 3);
  QTest::keyClicks(vectors.VectorPane(), "X");
  ASSERT_EQ(vectors.Data().CursorRow(), 3);
  check(vectors.VectorPane(), 3, pin);
  QTest::keyClick(vectors.VectorPane(), Qt::Key_Up);
  check(vectors.VectorPane(), 2, pin);
}

// The search dialog opens on the direction the last search took; Cancel leaves it so.
TEST_F(Editors, TheSearchDialogOpensOnTheLastDirection) {
  EditorOver editor(0x100, 0, {});
  CMemEditDialog& dialog = *editor.dialog;
  for (const int direction : {0, 1, 0}) {
    SCOPED_TRACE(direction);
    dialog.Data().search.direction = direction;
    bool forward = false, backward = false;
    OnNextModal("searchDialog", [&](QWidget* d) {
      forward = zx::test::Child<QRadioButton>(d, "forward")->isChecked();
      backward = zx::test::Child<QRadioButton>(d, "backward")->isChecked();
      static_cast<QDialog*>(d)->reject();
    });
    QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(forward, direction == 1);
    EXPECT_EQ(backward, direction == 0);
    EXPECT_EQ(dialog.Data().search.direction, direction);
  }
}

// A block operation started by its Alt key while a range field keeps the focus with a new end
// typed in it takes that range: afterwards the caption is the sum over the range the fields show.
TEST_F(Editors, ABlockOperationByItsKeyTakesTheRangeTheFieldsShow) {
  EditorOver editor(0x10000, 0, {});
  CMemEditDialog& dialog = *editor.dialog;
  QApplication::setActiveWindow(&dialog);
  QTest::mouseClick(dialog.RangeTo(), Qt::LeftButton);
  ASSERT_TRUE(dialog.RangeTo()->hasFocus());
  dialog.RangeTo()->selectAll();
  QTest::keyClicks(dialog.RangeTo(), "000F");
  bool filled = false;
  OnNextModal("fillDialog", [&filled](QWidget* d) {
    TypeInto(zx::test::Child<QLineEdit>(d, "from"), "0");
    TypeInto(zx::test::Child<QLineEdit>(d, "to"), "F");
    TypeInto(zx::test::Child<QLineEdit>(d, "code"), "11");
    PressOk(d);
    filled = true;
  });
  // The key presses the button as a click would, a moment later.
  QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
  for (int i = 0; i < 200 && !filled; ++i)
    QTest::qWait(10);
  ASSERT_TRUE(filled);
  QTest::qWait(20);  // the operation after the fill dialog
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(editor.buffer.GetByte(0xF), 0x11);
  EXPECT_EQ(editor.range.end, 0xF);
  EXPECT_EQ(dialog.RangeTo()->text(), "F");  // written back in the radix's form
  EXPECT_EQ(dialog.ChecksumBox()->title(), "ChkSum-H (00000110)");
}

// Every operation of the buffer editor run right after typing keeps what was typed: the window
// goes back to the buffer before the operation (the buffer holds the typed byte at once, and
// an operation over it works on it), and once more when the editor closes.
TEST_F(Editors, EveryBufferEditorOperationRightAfterTypingKeepsWhatWasTyped) {
  constexpr int kTyped = 0x1023;  // typed 5A over 23, in the window at 1000
  const auto openDialog = [](const char* name, std::function<void(QWidget*)> act) {
    OnNextModal(name, std::move(act));
  };
  const auto fields = [](std::vector<std::pair<const char*, const char*>> values) {
    return [values](QWidget* d) {
      for (const auto& [name, text] : values)
        TypeInto(zx::test::Child<QLineEdit>(d, name), text);
      PressOk(d);
    };
  };
  const auto searchBackward = [](QWidget* d) {
    QTest::keyClicks(zx::test::Child<QWidget>(d, "hexCode"), "5A");
    ClickRadio(d, "backward");
    PressOk(d);
  };
  struct Case {
    const char* what;
    std::function<void(CMemEditDialog&)> act;
    // What the operation did, seen in the buffer and the editor (null: nothing more).
    std::function<void(const TBuffer&, CMemEditDialog&)> check;
    bool closes = false;      // the operation ends the editor
    int typedAt = kTyped;     // where the typed byte is afterwards
    bool seedSearch = false;  // a pattern is left in the search dialog before typing
  };
  const std::vector<Case> cases = {
      {"Fill beside it",
       [&](CMemEditDialog& d) {
         openDialog("fillDialog", fields({{"from", "1030"}, {"to", "103F"}, {"code", "11"}}));
         QTest::mouseClick(d.Button("fill"), Qt::LeftButton);
       },
       [](const TBuffer& b, CMemEditDialog& d) {
         EXPECT_EQ(b.GetByte(0x1030), 0x11);
         EXPECT_EQ(d.Data().Byte(0x23), 0x5A);
       }},
      {"Copy of its line",
       [&](CMemEditDialog& d) {
         openDialog("copyDialog",
                    fields({{"from", "1020"}, {"to", "102F"}, {"destination", "1100"}}));
         QTest::mouseClick(d.Button("copy"), Qt::LeftButton);
       },
       [](const TBuffer& b, CMemEditDialog&) { EXPECT_EQ(b.GetByte(0x1103), 0x5A); }},
      {"Word swap over it",
       [&](CMemEditDialog& d) {
         openDialog("swapDialog", fields({{"from", "1022"}, {"to", "1025"}, {"width", "2"}}));
         QTest::mouseClick(d.Button("swap"), Qt::LeftButton);
       },
       [](const TBuffer& b, CMemEditDialog& d) {
         EXPECT_EQ(b.GetByte(0x1023), 0x22);
         EXPECT_EQ(d.Data().Byte(0x22), 0x5A);
       },
       false, 0x1022},
      {"Search for it",
       [&](CMemEditDialog& d) {
         openDialog("searchDialog", searchBackward);
         QTest::mouseClick(d.Button("search"), Qt::LeftButton);
       },
       [](const TBuffer&, CMemEditDialog& d) { EXPECT_EQ(d.Data().CursorAddress(), 0x1022); }},
      {"Next", [](CMemEditDialog& d) { QTest::mouseClick(d.Button("next"), Qt::LeftButton); },
       [](const TBuffer&, CMemEditDialog& d) { EXPECT_EQ(d.Data().CursorAddress(), 0x1022); },
       false, kTyped, true},
      {"Radix", [](CMemEditDialog& d) { QTest::mouseClick(d.Button("radix"), Qt::LeftButton); },
       nullptr},
      {"ChkSum", [](CMemEditDialog& d) { QTest::mouseClick(d.Button("chkSum"), Qt::LeftButton); },
       nullptr},
      {"a range field taking the focus",
       [](CMemEditDialog& d) { QTest::mouseClick(d.RangeFrom(), Qt::LeftButton); }, nullptr},
      {"PgDn and PgUp",
       [](CMemEditDialog& d) {
         QTest::keyClick(d.HexPane(), Qt::Key_PageDown);
         QTest::keyClick(d.HexPane(), Qt::Key_PageUp);
       },
       [](const TBuffer&, CMemEditDialog& d) { EXPECT_EQ(d.Data().Byte(0x23), 0x5A); }},
      {"Ctrl+PgDn and Ctrl+PgUp",
       [](CMemEditDialog& d) {
         QTest::keyClick(d.TextPane(), Qt::Key_PageDown, Qt::ControlModifier);
         QTest::keyClick(d.TextPane(), Qt::Key_PageUp, Qt::ControlModifier);
       },
       nullptr},
      {"a line up past the window's top",
       [](CMemEditDialog& d) {
         Click(d.TextPane(), 0, 0);
         QTest::keyClick(d.TextPane(), Qt::Key_Up);
       },
       [](const TBuffer&, CMemEditDialog& d) { EXPECT_EQ(d.Data().WindowStart(), 0xFF0); }},
      {"the scroll bar a page down",
       [](CMemEditDialog& d) { d.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); },
       nullptr},
      {"an address typed in the address column",
       [](CMemEditDialog& d) {
         Click(d.AddressPane(), 5, 0);
         QTest::keyClicks(d.AddressPane(), "2");
       },
       [](const TBuffer&, CMemEditDialog& d) { EXPECT_EQ(d.Data().WindowStart(), 0x2000); }},
      {"OK", [](CMemEditDialog& d) { QTest::mouseClick(d.Button("ok"), Qt::LeftButton); }, nullptr,
       true},
      {"Enter", [](CMemEditDialog& d) { QTest::keyClick(d.Button("ok"), Qt::Key_Return); }, nullptr,
       true},
      {"Escape", [](CMemEditDialog& d) { QTest::keyClick(d.HexPane(), Qt::Key_Escape); }, nullptr,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto buffer = Counting(0x10000);
    TChecksumRange range{0, 0xFFFF, 0};
    int start = 0x1000;
    {
      CMemEditDialog dialog(&start, buffer.get(), 1, 1, &range, 0x10000, nullptr, nullptr);
      ShowExposed(&dialog);
      if (c.seedSearch) {
        // A pattern typed in a search dialog left by Cancel: Next searches with it.
        OnNextModal("searchDialog", [](QWidget* d) {
          QTest::keyClicks(zx::test::Child<QWidget>(d, "hexCode"), "5A");
          static_cast<QDialog*>(d)->reject();
        });
        QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
        dialog.Data().search.direction = 0;
      }
      Click(dialog.HexPane(), 9, 2);
      QTest::keyClicks(dialog.HexPane(), "5a");
      ASSERT_EQ(dialog.Data().Byte(0x23), 0x5A);
      ASSERT_EQ(buffer->GetByte(kTyped), 0x23);
      c.act(dialog);
      EXPECT_EQ(PendingModals(), 0);
      EXPECT_EQ(dialog.isVisible(), !c.closes);
      if (!c.closes) {
        EXPECT_EQ(buffer->GetByte(c.typedAt), 0x5A) << "not written back at once";
        const uint32_t sum = buffer->Sum(0, 0xFFFF);
        EXPECT_EQ(dialog.ChecksumBox()->title(),
                  dialog.Data().Radix() == 16
                      ? "ChkSum-H (" + Hex8(sum) + ")"
                      : QString("ChkSum-D (%1)").arg(sum, 10, 10, QLatin1Char('0')));
      }
      if (c.check) c.check(*buffer, dialog);
    }
    EXPECT_EQ(buffer->GetByte(c.typedAt), 0x5A);
  }
}

// ---- The fuse-map editor ------------------------------------------------------------------------

// A fuse code of `rows` rows of `width` fuses, one record per fuse.
std::unique_ptr<TFuseCode> GridCode(int rows, int width) {
  zx::test::FuseProgram p;
  p.Section('T').Op(':').Run(1, width).Op('!', static_cast<int16_t>(rows));
  p.Section('P');
  for (int r = 0; r < rows; ++r)
    p.Run(r, width);
  p.Section('I').Op(':').Run(0, width, 1).Op('!', static_cast<int16_t>(rows));
  p.Section('O').Op(':').Run(0, width).Op('!', static_cast<int16_t>(rows));
  p.Section('R').Run(width, rows);
  p.End();
  return p.Code(static_cast<uint16_t>(rows - 1), static_cast<uint16_t>(width - 1), 0,
                static_cast<uint16_t>(width), static_cast<uint16_t>(rows),
                static_cast<uint32_t>(rows * width));
}

class FuseEditors : public Editors {
 protected:
  // An intact main fuse buffer and a map over it laid out by a grid code.
  void Make(int rows, int width) {
    code = GridCode(rows, width);
    gMainBuffer = new TBuffer(rows * width, 4);
    std::vector<uint8_t> zeros(static_cast<size_t>(rows) * static_cast<size_t>(width), 0);
    gMainBuffer->Write(zeros.data(), 0, static_cast<int>(zeros.size()));
    map = std::make_unique<TFuseMapBuffer>("ZxFuse.swp", code.get(), gMainBuffer);
    ASSERT_TRUE(code->IsCompiled()) << code->CompileError();
    map->LinearToMap();
  }
  // The value bit of the map's record for fuse (row, column).
  int MapFuse(int row, int column) {
    std::vector<uint8_t> record(static_cast<size_t>(map->RecordSize()));
    map->ReadRecord(static_cast<uint16_t>(row), static_cast<uint16_t>(column), record.data());
    return record[3] & 1;
  }
  zx::app::ZxApp app;
  zx::ui::WindowGroupUi ui{app};
  std::unique_ptr<TFuseCode> code;
  std::unique_ptr<TFuseMapBuffer> map;
};

TEST_F(FuseEditors, AMapWiderThan4095Fuses) {
  Make(20, 5000);
  gDevView.baseline = gMainBuffer->BitSum(0);
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
    auto* fuses = dialog->FusePane();
    EXPECT_EQ(dialog->HorizontalBar()->maximum(), 4999);
    // The last fuse of row 15, then a row further down: the window moves.
    for (int i = 0; i < 15; ++i)
      QTest::keyClick(fuses, Qt::Key_Down);
    QTest::keyClick(fuses, Qt::Key_End);
    QTest::keyClicks(fuses, "-");
    EXPECT_EQ(dialog->Data().CursorFuse(), 16 * 5000);  // on to the next row
    QTest::keyClick(fuses, Qt::Key_End);
    EXPECT_EQ(dialog->HorizontalBar()->value(), 4999);
    QTest::keyClicks(fuses, "-");
    EXPECT_EQ(dialog->Data().TopRow(), 2);
    EXPECT_EQ(dialog->VerticalBar()->value(), 17);
    EXPECT_EQ(dialog->HorizontalBar()->value(), 0);
    QTest::mouseClick(dialog->Button("done"), Qt::LeftButton);
  });
  EXPECT_EQ(ui.EditFuseMapJed(nullptr, nullptr, nullptr, map.get(), 0), 1);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(gMainBuffer->GetByte(15 * 5000 + 4999), 1);
  EXPECT_EQ(gMainBuffer->GetByte(16 * 5000 + 4999), 1);
  EXPECT_EQ(MapFuse(15, 4999), 1);  // the map was rebuilt from the linear fuses
  EXPECT_EQ(MapFuse(16, 4999), 1);
  EXPECT_EQ(MapFuse(16, 4998), 0);
  EXPECT_EQ(gDevView.checksum, gMainBuffer->BitSum(0));
  EXPECT_EQ(gDevView.changed, 1);
}

TEST_F(FuseEditors, AMapOf16RowsOrFewer) {
  Make(8, 8);
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
    auto* fuses = dialog->FusePane();
    EXPECT_EQ(dialog->VerticalBar()->maximum(), 7);
    // Every fuse of the map drawn intact ("X"), every cell past its rows and columns blank.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    fuses->repaint();
    ASSERT_EQ(fuses->PaintedRows().size(), fuses->Rows());
    for (int r = 0; r < fuses->Rows(); ++r)
      EXPECT_EQ(fuses->PaintedRows()[r], r < 8 ? "XXXXXXXX" + QString(fuses->Columns() - 8, ' ')
                                               : QString(fuses->Columns(), ' '))
          << r;
    QTest::keyClick(fuses, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(dialog->Data().TopRow(), 0);
    for (int i = 0; i < 20; ++i)
      QTest::keyClick(fuses, Qt::Key_Down);
    EXPECT_EQ(dialog->Data().CursorRow(), 7);
    EXPECT_EQ(dialog->VerticalBar()->value(), 7);
    // Each row's first fuse beside it, the cursor's fuse in the line under the panes.
    dialog->AddressPane()->repaint();
    dialog->CurAddrPane()->repaint();
    QStringList rowStarts;
    for (int r = 0; r < dialog->AddressPane()->Rows(); ++r)
      rowStarts << (r < 8 ? QString("%1").arg(8 * r, 8, 10, QLatin1Char('0')) : QString(8, ' '));
    EXPECT_EQ(dialog->AddressPane()->PaintedRows(), rowStarts);
    EXPECT_EQ(dialog->CurAddrPane()->PaintedRows(), QStringList{"00000056"});
    // The thumb put on row 3 puts the cursor on row 3.
    dialog->VerticalBar()->setSliderDown(true);
    dialog->VerticalBar()->setSliderPosition(3);
    dialog->VerticalBar()->setSliderDown(false);
    EXPECT_EQ(dialog->Data().TopRow() + dialog->Data().CursorRow(), 3);
    // Fill fuses 60..63 blown (the pattern starts as the blank flag says: intact).
    OnNextModal("fuseFillDialog", [](QWidget* f) {
      QStringList patterns;  // the two patterns and nothing else
      for (const QRadioButton* radio : f->findChildren<QRadioButton*>())
        patterns << radio->text();
      EXPECT_EQ(patterns, (QStringList{"[&x] Intact", "[&--] BLOWN"}));
      EXPECT_TRUE(zx::test::Child<QRadioButton>(f, "intact")->isChecked());
      TypeInto(zx::test::Child<QLineEdit>(f, "from"), "63");
      TypeInto(zx::test::Child<QLineEdit>(f, "to"), "60");
      ClickRadio(f, "blown");
      PressOk(f);
    });
    QTest::mouseClick(dialog->Button("fill"), Qt::LeftButton);
    EXPECT_EQ(dialog->Data().fillRange.from, 60);
    EXPECT_EQ(dialog->Data().fillRange.to, 63);
    EXPECT_EQ(dialog->Data().fillRange.value, 1);
    QTest::keyClick(fuses, Qt::Key_Escape);
  });
  int state = 0;
  ui.EditFuseMap(&state, nullptr, gMainBuffer, map.get(), 0);
  EXPECT_EQ(PendingModals(), 0);
  for (int f = 56; f < 64; ++f)
    EXPECT_EQ(gMainBuffer->GetByte(f), f >= 60 ? 1 : 0) << f;
  EXPECT_EQ(MapFuse(7, 4), 1);
  EXPECT_EQ(state, 3 * 8);  // where the cursor was left
}

// The fuse editor of a logic device opens where it was left while the same device group asks,
// and at the first fuse for another group.
TEST_F(FuseEditors, TheLogicFuseEditorReopensWhereItWasLeftForTheSameGroup) {
  Make(8, 8);
  // Two groups the editor tells apart by their address alone.
  alignas(8) static char groups[2][8];
  auto* first = reinterpret_cast<TJedLogGroup*>(groups[0]);
  auto* second = reinterpret_cast<TJedLogGroup*>(groups[1]);
  auto openAndCheck = [&](TJedLogGroup* group, int expectedFuse, int rowsDown) {
    OnNextModal("fuseEditDialog", [&](QWidget* d) {
      auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
      EXPECT_EQ(dialog->Data().CursorFuse(), expectedFuse);
      for (int i = 0; i < rowsDown; ++i)
        QTest::keyClick(dialog->FusePane(), Qt::Key_Down);
      QTest::keyClick(dialog->FusePane(), Qt::Key_Escape);
    });
    ui.EditFuseMapJed(nullptr, gMainBuffer, group, map.get(), 0);
    EXPECT_EQ(PendingModals(), 0);
  };
  openAndCheck(first, 0, 3);
  openAndCheck(first, 3 * 8, 2);
  openAndCheck(second, 0, 1);
  openAndCheck(second, 8, 0);
  openAndCheck(first, 0, 0);
}

// Each way into the fuse editor tells how the editor was left: 1 by Done, 0 by Escape.
TEST_F(FuseEditors, EachWayIntoTheEditorTellsHowItWasLeft) {
  Make(8, 8);
  int state = 0;
  const std::function<int()> entries[] = {
      [&] { return ui.EditFuseMap(&state, gMainBuffer, gMainBuffer, map.get(), 0); },
      [&] { return ui.EditFuseMapEJed(&state, gMainBuffer, nullptr, map.get(), 0); },
      [&] { return ui.EditFuseMapJed(nullptr, gMainBuffer, nullptr, map.get(), 0); }};
  for (size_t i = 0; i < std::size(entries); ++i) {
    for (const bool done : {true, false}) {
      SCOPED_TRACE(testing::Message() << "entry " << i << (done ? ", Done" : ", Escape"));
      OnNextModal("fuseEditDialog", [done](QWidget* d) {
        auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
        if (done) {
          QTest::mouseClick(dialog->Button("done"), Qt::LeftButton);
        } else {
          QTest::keyClick(dialog->FusePane(), Qt::Key_Escape);
        }
      });
      EXPECT_EQ(entries[i](), done ? 1 : 0);
      EXPECT_EQ(PendingModals(), 0);
    }
  }
}

// A fuse editor asked for without its fuses or without their map opens no window.
TEST_F(FuseEditors, AnEditorWithoutItsFusesOrItsMapOpensNothing) {
  Make(8, 8);
  int state = 5;
  EXPECT_EQ(ui.EditFuseMap(&state, nullptr, nullptr, map.get(), 0), 0);
  EXPECT_EQ(ui.EditFuseMapEJed(&state, nullptr, nullptr, map.get(), 0), 0);
  EXPECT_EQ(ui.EditFuseMap(&state, nullptr, gMainBuffer, nullptr, 0), 0);
  EXPECT_EQ(ui.EditFuseMapJed(nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(state, 5);
}

TEST_F(FuseEditors, TypingARepeatCountThatMovesTheWindowKeepsEveryFuse) {
  Make(20, 8);
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
    auto* fuses = dialog->FusePane();
    Click(fuses, 4, 15);
    TypeRepeated(fuses, '-', 20);
    EXPECT_EQ(dialog->Data().TopRow(), 3);
    QTest::keyClick(fuses, Qt::Key_Return);
  });
  int state = 0;
  EXPECT_EQ(ui.EditFuseMapEJed(&state, gMainBuffer, nullptr, map.get(), 0), 1);
  for (int f = 0; f < 160; ++f)
    ASSERT_EQ(gMainBuffer->GetByte(f), f >= 124 && f < 144 ? 1 : 0) << f;
  EXPECT_EQ(state, 144);
}

// Every control of a window shown by its layout: inside its parent, and no two controls of one
// parent on top of each other.
void ExpectLaidOut(QWidget* window) {
  QList<QWidget*> shown;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->isVisible() && !w->isWindow()) shown << w;
  ASSERT_FALSE(shown.isEmpty());
  const auto name = [](const QWidget* w) {
    return (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName())
        .toStdString();
  };
  for (const QWidget* w : shown) {
    EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name(w);
    for (const QWidget* other : shown) {
      if (other == w || other->parentWidget() != w->parentWidget() || other < w) continue;
      EXPECT_FALSE(w->geometry().intersects(other->geometry())) << name(w) << " " << name(other);
    }
  }
}

// The first control of each row of `window` (named, or a label by its text) starts at the same
// left edge: no row begins under another row's second column.
void ExpectLeftAligned(QWidget* window, const std::vector<const char*>& firsts) {
  std::optional<int> left;
  for (const char* first : firsts) {
    QWidget* found = window->findChild<QWidget*>(first);
    for (QLabel* label : window->findChildren<QLabel*>())
      if (found == nullptr && label->text() == first) found = label;
    ASSERT_NE(found, nullptr) << first;
    if (!left) left = found->geometry().left();
    EXPECT_EQ(found->geometry().left(), *left) << first;
  }
}

// The fuse-map editor and the vector editor lay out every control, and open with the keys going
// to the fuses or the vectors; the buffer editor lays out its controls and opens in its address
// pane.
TEST_F(FuseEditors, TheEditorsShowEveryControlInItsOwnPlaceAndOpenInTheirPane) {
  Make(8, 8);
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    ExpectLaidOut(d);
    auto* editor = static_cast<zx::ui::CLogEditDialog*>(d);
    ExpectAdjoining({editor->AddressPane(), editor->FusePane(), editor->VerticalBar()},
                    Qt::Horizontal);
    ExpectAdjoining({editor->FusePane(), editor->HorizontalBar()}, Qt::Vertical);
    ExpectLeftAligned(d, {"&Address", "address", "Cur.Addr,", "radix"});
    // The buttons fill the width, out to the scroll bar's right edge.
    EXPECT_EQ(editor->Button("help")->geometry().right(),
              editor->VerticalBar()->geometry().right());
    EXPECT_EQ(d->focusWidget(), editor->FusePane());
    static_cast<QDialog*>(d)->reject();
  });
  ui.EditFuseMapJed(nullptr, nullptr, nullptr, map.get(), 0);
  TBuffer data(0, 16);
  TVectorTable table(6, &data);
  table.Append("HL01XZ");
  OnNextModal("vectorEditDialog", [](QWidget* d) {
    ExpectLaidOut(d);
    auto* editor = static_cast<zx::ui::CVecEditDialog*>(d);
    ExpectAdjoining({editor->NumberPane(), editor->VectorPane(), editor->VerticalBar()},
                    Qt::Horizontal);
    ExpectAdjoining({editor->VectorPane(), editor->HorizontalBar()}, Qt::Vertical);
    ExpectLeftAligned(d, {"&Num", "numbers", "Total", "total", "Cur.Pin.", "done"});
    EXPECT_EQ(editor->Button("help")->geometry().right(),
              editor->VerticalBar()->geometry().right());
    EXPECT_EQ(d->focusWidget(), editor->VectorPane());
    static_cast<QDialog*>(d)->reject();
  });
  ui.EditVectorTable(&table);
  EXPECT_EQ(PendingModals(), 0);
  auto buffer = Counting(0x100);
  TChecksumRange range{0, 0xFF, 2};
  int start = 0;
  CMemEditDialog memory(&start, buffer.get(), 1, 1, &range, 0x100, nullptr, nullptr);
  ShowExposed(&memory);
  ExpectLaidOut(&memory);
  ExpectAdjoining({memory.AddressPane(), memory.HexPane(), memory.TextPane(), memory.ScrollBar()},
                  Qt::Horizontal);
  EXPECT_EQ(memory.focusWidget(), memory.AddressPane());
}

// Every operation of the fuse-map editor run right after typing keeps the typed fuse: a move of
// the top row and Fill write the window back first, and closing writes it back.
TEST_F(Editors, EveryFuseEditorOperationRightAfterTypingKeepsWhatWasTyped) {
  using zx::ui::CLogEditDialog;
  constexpr int kTyped = 2 * 8 + 3;  // row 2, fourth fuse of rows of 8
  struct Case {
    const char* what;
    std::function<void(CLogEditDialog&)> act;
    std::function<void(const TBuffer&, CLogEditDialog&)> check;
    bool writesBack = true;  // the typed fuse is in the buffer at once
    bool closes = false;
  };
  const std::vector<Case> cases = {
      {"Fill beside it",
       [](CLogEditDialog& d) {
         OnNextModal("fuseFillDialog", [](QWidget* f) {
           TypeInto(zx::test::Child<QLineEdit>(f, "from"), "100");
           TypeInto(zx::test::Child<QLineEdit>(f, "to"), "110");
           ClickRadio(f, "blown");
           PressOk(f);
         });
         QTest::mouseClick(d.Button("fill"), Qt::LeftButton);
       },
       [](const TBuffer& b, CLogEditDialog& d) {
         EXPECT_EQ(b.GetByte(100), 1);
         EXPECT_EQ(b.GetByte(110), 1);
         bool modified = false;
         EXPECT_EQ(d.Data().Fuse(2, 3, &modified), '-');
       }},
      {"PgDn and PgUp",
       [](CLogEditDialog& d) {
         QTest::keyClick(d.FusePane(), Qt::Key_PageDown);
         QTest::keyClick(d.FusePane(), Qt::Key_PageUp);
       },
       nullptr},
      {"Ctrl+PgDn and Ctrl+PgUp",
       [](CLogEditDialog& d) {
         QTest::keyClick(d.AddressPane(), Qt::Key_PageDown, Qt::ControlModifier);
         QTest::keyClick(d.AddressPane(), Qt::Key_PageUp, Qt::ControlModifier);
       },
       nullptr},
      {"a row down past the window's last row",
       [](CLogEditDialog& d) {
         Click(d.FusePane(), 0, 15);
         QTest::keyClick(d.FusePane(), Qt::Key_Down);
       },
       [](const TBuffer&, CLogEditDialog& d) { EXPECT_EQ(d.Data().TopRow(), 1); }},
      {"the mouse wheel", [](CLogEditDialog& d) { Wheel(d.FusePane(), 8); },
       [](const TBuffer&, CLogEditDialog& d) { EXPECT_GT(d.Data().TopRow(), 0); }},
      {"the scroll bar a page down",
       [](CLogEditDialog& d) {
         d.VerticalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
       },
       nullptr},
      {"a fuse number typed in the address column",
       [](CLogEditDialog& d) {
         Click(d.AddressPane(), 6, 0);
         QTest::keyClicks(d.AddressPane(), "9");
       },
       [](const TBuffer&, CLogEditDialog& d) { EXPECT_EQ(d.Data().TopRow(), 11); }},
      {"Radix", [](CLogEditDialog& d) { QTest::mouseClick(d.Button("radix"), Qt::LeftButton); },
       nullptr, false},
      {"Done", [](CLogEditDialog& d) { QTest::mouseClick(d.Button("done"), Qt::LeftButton); },
       nullptr, false, true},
      {"Enter", [](CLogEditDialog& d) { QTest::keyClick(d.FusePane(), Qt::Key_Return); }, nullptr,
       false, true},
      {"Escape", [](CLogEditDialog& d) { QTest::keyClick(d.FusePane(), Qt::Key_Escape); }, nullptr,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBuffer linear(44 * 8, 4);
    std::vector<uint8_t> intact(44 * 8, 0);
    linear.Write(intact.data(), 0, 44 * 8);
    int position = 0;
    {
      CLogEditDialog dialog(&position, &linear, FuseRows(44, 8), 44 * 8, 0, nullptr);
      ShowExposed(&dialog);
      Click(dialog.FusePane(), 3, 2);
      QTest::keyClicks(dialog.FusePane(), "-");
      ASSERT_EQ(linear.GetByte(kTyped), 0);
      c.act(dialog);
      EXPECT_EQ(PendingModals(), 0);
      EXPECT_EQ(dialog.isVisible(), !c.closes);
      if (c.writesBack) {
        EXPECT_EQ(linear.GetByte(kTyped), 1) << "not written back at once";
      }
      if (c.check) c.check(linear, dialog);
    }
    EXPECT_EQ(linear.GetByte(kTyped), 1);
  }
}

// Past the window's last row (or above its first) a move of n rows moves the top row by n.
// The fuse editor, shown, over a linear buffer of 44 rows of 8 fuses.
struct FuseGridEditor {
  FuseGridEditor()
      : linear(44 * 8, 4), dialog(&position, &linear, FuseRows(44, 8), 44 * 8, 0, nullptr) {
    ShowExposed(&dialog);
  }
  TBuffer linear;
  int position = 0;
  zx::ui::CLogEditDialog dialog;
};

TEST_F(Editors, TheFuseEditorsRowMovesShiftTheTopRowByTheRowsAsked) {
  FuseGridEditor editor;
  zx::ui::CLogEditDialog& dialog = editor.dialog;
  auto* fuses = dialog.FusePane();
  const struct {
    const char* what;
    std::function<void()> act;
    int top, row;
  } steps[] = {
      {"a click on row 14", [&] { Click(fuses, 0, 14); }, 0, 14},
      {"the wheel three rows down", [&] { Wheel(fuses, 1); }, 3, 15},
      {"Down four times in one event", [&] { KeyRepeated(fuses, Qt::Key_Down, 4); }, 7, 15},
      {"a click on row 1", [&] { Click(fuses, 0, 1); }, 7, 1},
      {"the wheel three rows up", [&] { Wheel(fuses, -1); }, 4, 0},
      {"Up twice in one event", [&] { KeyRepeated(fuses, Qt::Key_Up, 2); }, 2, 0},
      {"Up five times: the top row stops at 0", [&] { KeyRepeated(fuses, Qt::Key_Up, 5); }, 0, 0},
      {"Down 60 times: the last row on top", [&] { KeyRepeated(fuses, Qt::Key_Down, 60); }, 43, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(dialog.Data().TopRow(), step.top);
    EXPECT_EQ(dialog.Data().CursorRow(), step.row);
    EXPECT_EQ(dialog.VerticalBar()->value(), step.top + step.row);
  }
}

// The scroll bars of a map wider than its view: the arrows move the cursor a row or a fuse, the
// trough a window of rows or half the columns in view, the thumb to its fuse; an action that is
// no step (the bar's end) changes nothing. A key the grid does not use goes on to the dialog.
TEST_F(Editors, TheFuseEditorsScrollBarsStepByRowsFusesAndHalfTheView) {
  TBuffer linear(44 * 200, 4);
  int position = 0;
  zx::ui::CLogEditDialog dialog(&position, &linear, FuseRows(44, 200), 44 * 200, 0, nullptr);
  ShowExposed(&dialog);
  const zx::app::TLogEditData& data = dialog.Data();
  ASSERT_EQ(data.VisibleColumns(), 64);
  QScrollBar* across = dialog.HorizontalBar();
  QScrollBar* down = dialog.VerticalBar();
  const auto act = [](QScrollBar* bar, QAbstractSlider::SliderAction action) {
    return [bar, action] { bar->triggerAction(action); };
  };
  const struct {
    const char* what;
    std::function<void()> step;
    int row, column, firstColumn;
  } steps[] = {
      {"a fuse right", act(across, QAbstractSlider::SliderSingleStepAdd), 0, 1, 0},
      {"half the view right", act(across, QAbstractSlider::SliderPageStepAdd), 0, 33, 0},
      {"half the view again: the view follows", act(across, QAbstractSlider::SliderPageStepAdd), 0,
       65, 2},
      {"a fuse left", act(across, QAbstractSlider::SliderSingleStepSub), 0, 64, 2},
      {"half the view left", act(across, QAbstractSlider::SliderPageStepSub), 0, 32, 2},
      {"the thumb to fuse 150", [&] { across->setSliderPosition(150); }, 0, 150, 87},
      {"the bar's end: no step", act(across, QAbstractSlider::SliderToMaximum), 0, 150, 87},
      {"a row down", act(down, QAbstractSlider::SliderSingleStepAdd), 1, 150, 87},
      {"a window of rows down", act(down, QAbstractSlider::SliderPageStepAdd), 17, 150, 87},
      {"a row up", act(down, QAbstractSlider::SliderSingleStepSub), 16, 150, 87},
      {"a window of rows up", act(down, QAbstractSlider::SliderPageStepSub), 0, 150, 87},
      {"the bar's start: no step", act(down, QAbstractSlider::SliderToMinimum), 0, 150, 87},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.step();
    EXPECT_EQ(data.TopRow() + data.CursorRow(), s.row);
    EXPECT_EQ(data.FirstColumn() + data.CursorColumn(), s.column);
    EXPECT_EQ(data.FirstColumn(), s.firstColumn);
    EXPECT_EQ(down->value(), s.row);
    EXPECT_EQ(across->value(), s.column);
  }
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(dialog.FusePane(), &del);
  EXPECT_FALSE(del.isAccepted());
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(dialog.FusePane(), &right);
  EXPECT_TRUE(right.isAccepted());
  EXPECT_EQ(data.FirstColumn() + data.CursorColumn(), 151);
}

// Undo takes back the fuses typed since the window was last written: shown as before, not
// marked, and not written when the window moves on.
TEST_F(Editors, TheFuseEditorsUndoTakesBackWhatWasTyped) {
  FuseGridEditor editor;
  zx::ui::CLogEditDialog& dialog = editor.dialog;
  bool modified = true;
  const char before = dialog.Data().Fuse(2, 3, &modified);
  const uint8_t stored = editor.linear.GetByte(2 * 8 + 3);
  Click(dialog.FusePane(), 3, 2);
  QTest::keyClicks(dialog.FusePane(), before == '-' ? "x" : "-");
  EXPECT_NE(dialog.Data().Fuse(2, 3, &modified), before);
  EXPECT_TRUE(modified);
  QTest::mouseClick(dialog.Button("undo"), Qt::LeftButton);
  EXPECT_EQ(dialog.Data().Fuse(2, 3, &modified), before);
  EXPECT_FALSE(modified);
  // Moving the window on writes nothing back.
  QTest::keyClick(dialog.FusePane(), Qt::Key_PageDown);
  EXPECT_EQ(editor.linear.GetByte(2 * 8 + 3), stored);
}

// A fine wheel or a touchpad turns by parts of a notch: the parts add up, and each whole notch
// moves the cursor three rows; a turn the other way starts afresh.
TEST_F(Editors, TheWheelMovesThreeRowsForEachWholeNotchItsPartsAddUpTo) {
  FuseGridEditor editor;
  zx::ui::CLogEditDialog& dialog = editor.dialog;
  const struct {
    const char* what;
    std::vector<int> angles;
    int row;  // the cursor's row in the map
  } steps[] = {
      {"all but the last eighth of a degree of a notch down", {-60, -59}, 0},
      {"the last one", {-1}, 3},
      {"eight eighths of a notch down", std::vector<int>(8, -15), 6},
      {"a notch and a half down", {-180}, 9},
      {"half a notch up: the half down is dropped", {60}, 9},
      {"the other half up", {60}, 6},
      {"two notches up in one turn", {240}, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (int angle : step.angles)
      WheelAngle(dialog.FusePane(), angle);
    EXPECT_EQ(dialog.Data().TopRow() + dialog.Data().CursorRow(), step.row);
    EXPECT_EQ(dialog.VerticalBar()->value(), step.row);
  }
}

// A pane records what it drew inside its grid only: a run that starts left of the first column
// or runs past the last keeps its cells inside, and every row keeps the grid's width.
TEST_F(Editors, ARunCrossingTheGridsEdgesIsRecordedOnlyInsideIt) {
  struct Pane : zx::ui::CEditRect {
    Pane() : CEditRect(4, 3, false, nullptr) {}
    void OnPaint(QPainter& painter) override {
      DrawCells(painter, -2, 0, QStringLiteral("abcdef"), zx::ui::kPlainCell);
      DrawCells(painter, 2, 1, QStringLiteral("wxyz"), zx::ui::kPlainCell);
      DrawCells(painter, 0, 3, QStringLiteral("gone"), zx::ui::kPlainCell);
      DrawCells(painter, 0, -1, QStringLiteral("gone"), zx::ui::kPlainCell);
    }
  } pane;
  pane.grab();
  EXPECT_EQ(pane.PaintedRows(),
            (QStringList{QStringLiteral("cdef"), QStringLiteral("  wx"), QStringLiteral("    ")}));
}

// A number field shows its value in the radix, signed only in radix 10, in upper case and not
// padded.
TEST_F(Editors, ARadixFieldIsSignedOnlyInRadix10) {
  QLineEdit edit;
  const struct {
    int32_t value;
    int radix;
    const char* shown;
  } cases[] = {
      {-1, 10, "-1"},
      {-1, 16, "FFFFFFFF"},
      {-5, 10, "-5"},
      {255, 16, "FF"},
      {255, 10, "255"},
      {5, 2, "101"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MIN, 16, "80000000"},
  };
  for (const auto& c : cases) {
    zx::ui::ShowRadixField(&edit, c.value, c.radix);
    EXPECT_EQ(edit.text().toStdString(), c.shown) << c.value << " in radix " << c.radix;
  }
}

// A key event counts at least one press: one that says none (as some input methods send)
// moves the cursor as one press does, one that says three moves it three rows.
TEST_F(Editors, AKeyCountsAtLeastOnePress) {
  FuseGridEditor editor;
  zx::ui::CLogEditDialog& dialog = editor.dialog;
  for (const auto& [count, row] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{3, 5}}) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), false,
                   static_cast<quint16>(count));
    QApplication::sendEvent(dialog.FusePane(), &down);
    EXPECT_EQ(dialog.Data().TopRow() + dialog.Data().CursorRow(), row) << count;
  }
}

// A new pane has turned no part of a notch: its first turn up adds up from nothing, as down does.
TEST_F(Editors, ANewPanesFirstTurnUpAddsUpFromNothing) {
  FuseGridEditor editor;
  zx::ui::CLogEditDialog& dialog = editor.dialog;
  for (int i = 0; i < 6; ++i)
    QTest::keyClick(dialog.FusePane(), Qt::Key_Down);
  ASSERT_EQ(dialog.Data().TopRow() + dialog.Data().CursorRow(), 6);
  WheelAngle(dialog.FusePane(), 60);
  WheelAngle(dialog.FusePane(), 59);
  EXPECT_EQ(dialog.Data().TopRow() + dialog.Data().CursorRow(), 6) << "a notch all but an eighth";
  WheelAngle(dialog.FusePane(), 1);
  EXPECT_EQ(dialog.Data().TopRow() + dialog.Data().CursorRow(), 3) << "the whole notch";
}

// Hex digits are not decimal: typed into the fuse-number column in radix 10 they are taken but
// change nothing: the cursor stays on its fuse (not moved to the view's first column), the caret
// and the numbers shown stay. A decimal digit then jumps as always, and in radix 16 the same
// letters are digits.
TEST_F(Editors, HexDigitsInTheDecimalFuseNumberColumnChangeNothing) {
  FuseGridEditor editor;
  zx::ui::CLogEditDialog& dialog = editor.dialog;
  const zx::app::TLogEditData& data = dialog.Data();
  Click(dialog.FusePane(), 5, 2);     // fuse 21: row 2, column 5
  Click(dialog.AddressPane(), 6, 2);  // the caret on the tens digit of row 2's number
  ASSERT_EQ(data.CursorFuse(), 21);
  ASSERT_EQ(data.Radix(), 10);
  for (const char* letters : {"A", "b", "F", "cDe"}) {
    SCOPED_TRACE(letters);
    QTest::keyClicks(dialog.AddressPane(), letters);
    EXPECT_EQ(data.CursorFuse(), 21);
    EXPECT_EQ(data.CursorRow(), 2);
    EXPECT_EQ(data.CursorColumn(), 5);
    EXPECT_EQ(data.TopRow(), 0);
    EXPECT_EQ(data.FirstColumn(), 0);
    EXPECT_EQ(data.AddressCaret(), 6);
    EXPECT_EQ(data.AddressText(2), "00000016");
    EXPECT_EQ(data.CurrentAddressText(), "00000021");
    EXPECT_EQ(dialog.HorizontalBar()->value(), 5);
  }
  // "9" over the tens digit: fuse 96, the first of row 12, on the cursor's window row.
  QTest::keyClicks(dialog.AddressPane(), "9");
  EXPECT_EQ(data.CursorFuse(), 96);
  EXPECT_EQ(data.TopRow(), 10);
  EXPECT_EQ(data.AddressCaret(), 7);
  // In radix 16, "A" over the last digit of 00000060: fuse 6Ah.
  QTest::mouseClick(dialog.Button("radix"), Qt::LeftButton);
  QTest::keyClicks(dialog.AddressPane(), "A");
  EXPECT_EQ(data.CursorFuse(), 0x6A);
  EXPECT_EQ(data.CurrentAddressText(), "0000006A");
}

// ---- The test-vector editor ---------------------------------------------------------------------

TEST_F(Editors, TheVectorEditorInsertsCutsAndDeletesTheLastRecord) {
  TBuffer data(0, 16);
  TVectorTable table(6, &data);
  for (const char* v : {"HL01XZ", "LH10ZX", "HHLLNN"})
    table.Append(v);
  zx::app::ZxApp app;
  zx::ui::WindowGroupUi ui(app);
  OnNextModal("vectorEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CVecEditDialog*>(d);
    auto* vectors = dialog->VectorPane();
    EXPECT_EQ(dialog->VerticalBar()->maximum(), 3);
    Click(vectors, 0, 2);  // the last vector
    QTest::mouseClick(dialog->Button("cut"), Qt::LeftButton);
    EXPECT_EQ(dialog->Data().Count(), 2);
    EXPECT_EQ(dialog->Data().Clipboard(), "HHLLNN");
    EXPECT_EQ(dialog->VerticalBar()->maximum(), 2);
    // Insert on the row past the last vector appends it again.
    QTest::mouseClick(dialog->Button("insert"), Qt::LeftButton);
    EXPECT_EQ(dialog->Data().Count(), 3);
    // Type over the first pins of the last vector, then copy it and insert it before vector 1.
    QTest::keyClicks(vectors, "zx");
    QTest::mouseClick(dialog->Button("copy"), Qt::LeftButton);
    EXPECT_EQ(dialog->Data().Clipboard(), "ZXLLNN");
    Click(vectors, 0, 0);
    QTest::mouseClick(dialog->Button("insert"), Qt::LeftButton);
    // Delete the last record by cutting it: the count goes down and the view stays sound.
    Click(vectors, 0, 3);
    QTest::mouseClick(dialog->Button("cut"), Qt::LeftButton);
    EXPECT_EQ(dialog->Data().Count(), 3);
    QTest::mouseClick(dialog->Button("done"), Qt::LeftButton);
  });
  EXPECT_EQ(ui.EditVectorTable(&table), 1);
  EXPECT_EQ(PendingModals(), 0);
  ASSERT_EQ(table.count, 3);
  char out[8];
  const char* want[] = {"ZXLLNN", "HL01XZ", "LH10ZX"};
  for (int i = 0; i < 3; ++i) {
    table.Get(i, out);
    EXPECT_STREQ(out, want[i]) << i;
  }
  EXPECT_EQ(gDevView.vectorCount, 3);
}

// The lines under the vectors: the count of vectors, the clipboard from the first pin in view
// on, the cursor's pin and the vectors' length, each as it stands after every change.
TEST_F(Editors, TheVectorEditorsLinesShowTheCountTheClipboardAndThePins) {
  using zx::ui::CVecEditLine;
  std::string pins;
  while (pins.size() < 70)
    pins += "HL01XZN";  // a period other than the six pins the view moves on
  pins.resize(70);
  TBuffer data(0, 16);
  TVectorTable table(70, &data);
  table.Append(pins.c_str());
  table.Append(std::string(70, 'L').c_str());
  zx::ui::CVecEditDialog dialog(&table, nullptr);
  ShowExposed(&dialog);
  const auto shown = [&dialog](const char* name) {
    auto* line = dialog.findChild<CVecEditLine*>(name);
    EXPECT_NE(line, nullptr) << name;
    if (!line) return QString();
    line->repaint();
    // Nothing is drawn past the cells: a text longer than the line is cut at its last cell, and
    // the margin around the cells stays silver.
    const QImage image = line->grab().toImage();
    const QRect cells = line->CellRect(0, 0).united(line->CellRect(line->Columns() - 1, 0));
    int spilt = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        spilt += !cells.contains(x, y) && image.pixelColor(x, y) != zx::ui::kGridSilver;
    EXPECT_EQ(spilt, 0) << name << ": pixels drawn outside the cells";
    QString row = line->PaintedRows().value(0);
    while (row.endsWith(' '))
      row.chop(1);
    return row;
  };
  auto* vectors = dialog.VectorPane();
  const struct {
    const char* what;
    std::function<void()> act;
    const char *total, *curPin;
    QString clipboard;
  } steps[] = {
      {"as opened: a clipboard of N", [] {}, "00000002", "001", QString(64, 'N')},
      {"the first vector copied",
       [&] {
         Click(vectors, 0, 0);
         QTest::mouseClick(dialog.Button("copy"), Qt::LeftButton);
       },
       "00000002", "001", QString::fromStdString(pins.substr(0, 64))},
      {"End: the last pin, the view moved on by six",
       [&] { QTest::keyClick(vectors, Qt::Key_End); }, "00000002", "070",
       QString::fromStdString(pins.substr(6))},
      {"inserted before the second (clicked on the seventh pin)",
       [&] {
         Click(vectors, 0, 1);
         QTest::mouseClick(dialog.Button("insert"), Qt::LeftButton);
       },
       "00000003", "007", QString::fromStdString(pins.substr(6))},
      {"Home: the first pin", [&] { QTest::keyClick(vectors, Qt::Key_Home); }, "00000003", "001",
       QString::fromStdString(pins.substr(0, 64))},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(shown("total"), s.total);
    EXPECT_EQ(shown("curPin"), s.curPin);
    EXPECT_EQ(shown("maxPin"), "070");
    EXPECT_EQ(shown("clipboard"), s.clipboard);
  }
  // A click on the pane puts the typing there; a click on a read-out line leaves it there.
  dialog.activateWindow();
  dialog.Button("copy")->setFocus();
  Click(vectors, 1, 0);
  EXPECT_EQ(QApplication::focusWidget(), vectors);
  for (const char* line : {"total", "curPin", "maxPin", "clipboard"}) {
    Click(dialog.findChild<CVecEditLine*>(line), 0, 0);
    EXPECT_EQ(QApplication::focusWidget(), vectors) << line;
  }
}

// 40 vectors "HLHLHL".
struct FortyVectors {
  FortyVectors() {
    for (int i = 0; i < 40; ++i)
      table.Append("HLHLHL");
  }
  TBuffer data{0, 16};
  TVectorTable table{6, &data};
};

// Shows the editor a page down (vectors 16 to 31 in view) and types "z" over the first pin of
// window row 2, vector 18.
void TypeOnVector18(zx::ui::CVecEditDialog& dialog) {
  ShowExposed(&dialog);
  QTest::keyClick(dialog.VectorPane(), Qt::Key_PageDown);
  Click(dialog.VectorPane(), 0, 2);
  QTest::keyClicks(dialog.VectorPane(), "z");
}

// A move that leaves the top vector where it is writes nothing back: the typed pin stays marked
// as typed and Undo takes it back, so the table never sees it. The editor is a page down
// (vectors 16 to 31 in view), the pin typed on window row 2.
TEST_F(Editors, VectorEditorMovesInsideTheWindowLeaveTheTypingUndoable) {
  using zx::ui::CVecEditDialog;
  const auto key = [](Qt::Key k) {
    return [k](CVecEditDialog& d) { QTest::keyClick(d.VectorPane(), k); };
  };
  const auto bar = [](QScrollBar* (CVecEditDialog::*which)() const,
                      QAbstractSlider::SliderAction action) {
    return [which, action](CVecEditDialog& d) { (d.*which)()->triggerAction(action); };
  };
  const auto thumb = [](QScrollBar* (CVecEditDialog::*which)() const, int position) {
    return [which, position](CVecEditDialog& d) {
      (d.*which)()->setSliderDown(true);
      (d.*which)()->setSliderPosition(position);
      (d.*which)()->setSliderDown(false);
    };
  };
  struct Case {
    const char* what;
    std::function<void(CVecEditDialog&)> act;
  };
  const Case cases[] = {
      {"a click on another vector", [](CVecEditDialog& d) { Click(d.VectorPane(), 3, 9); }},
      {"a click in the number column", [](CVecEditDialog& d) { Click(d.NumberPane(), 2, 4); }},
      {"a vector up", key(Qt::Key_Up)},
      {"a vector down", key(Qt::Key_Down)},
      {"Left", key(Qt::Key_Left)},
      {"Right", key(Qt::Key_Right)},
      {"Home", key(Qt::Key_Home)},
      {"End", key(Qt::Key_End)},
      {"the scroll bar a line up",
       bar(&CVecEditDialog::VerticalBar, QAbstractSlider::SliderSingleStepSub)},
      {"the scroll bar a line down",
       bar(&CVecEditDialog::VerticalBar, QAbstractSlider::SliderSingleStepAdd)},
      {"the scroll bar's thumb on a vector in view", thumb(&CVecEditDialog::VerticalBar, 25)},
      {"the sideways scroll bar a pin right",
       bar(&CVecEditDialog::HorizontalBar, QAbstractSlider::SliderSingleStepAdd)},
      {"the sideways scroll bar's thumb", thumb(&CVecEditDialog::HorizontalBar, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FortyVectors vectors;
    TVectorTable& table = vectors.table;
    {
      CVecEditDialog dialog(&table, nullptr);
      TypeOnVector18(dialog);
      c.act(dialog);
      ASSERT_EQ(dialog.Data().TopVector(), 16);
      bool typed = false;
      EXPECT_EQ(dialog.Data().Pin(2, 0, &typed), 'Z');
      EXPECT_TRUE(typed) << "still marked as typed";
      QTest::mouseClick(dialog.Button("undo"), Qt::LeftButton);
      EXPECT_EQ(dialog.Data().Pin(2, 0, &typed), 'H');
      EXPECT_FALSE(typed);
      QTest::mouseClick(dialog.Button("done"), Qt::LeftButton);
    }
    char out[8] = {};
    table.Get(18, out);
    EXPECT_STREQ(out, "HLHLHL");
  }
}

// Every operation of the test-vector editor run right after typing keeps the typed pin: each
// move of the top vector, Copy, Cut and Insert write the window back first, and closing writes
// it back. The editor is a page down (vectors 16 to 31 in view) when the pin is typed.
TEST_F(Editors, EveryVectorEditorOperationRightAfterTypingKeepsWhatWasTyped) {
  using zx::ui::CVecEditDialog;
  constexpr int kCount = 40;
  constexpr int kTyped = 18;  // window row 2
  const auto vector = [](const TVectorTable& t, int i) {
    char out[8] = {};
    if (i >= 0 && i < t.count) t.Get(i, out);
    return std::string(out);
  };
  const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return [k, modifiers](CVecEditDialog& d) { QTest::keyClick(d.VectorPane(), k, modifiers); };
  };
  const auto clickThenKey = [](int row, Qt::Key k) {
    return [row, k](CVecEditDialog& d) {
      Click(d.VectorPane(), 0, row);
      QTest::keyClick(d.VectorPane(), k);
    };
  };
  const auto bar = [](QAbstractSlider::SliderAction action) {
    return [action](CVecEditDialog& d) { d.VerticalBar()->triggerAction(action); };
  };
  const auto button = [](const char* name) {
    return [name](CVecEditDialog& d) { QTest::mouseClick(d.Button(name), Qt::LeftButton); };
  };
  struct Case {
    const char* what;
    std::function<void(CVecEditDialog&)> act;
    std::function<void(const TVectorTable&, CVecEditDialog&)> check;
    int typedAt = kTyped;    // the vector that holds the typed pin afterwards (-1: none)
    bool writesBack = true;  // the typed pin is in the table at once
    bool closes = false;
  };
  const std::vector<Case> cases = {
      {"Copy of it", button("copy"),
       [](const TVectorTable&, CVecEditDialog& d) { EXPECT_EQ(d.Data().Clipboard(), "ZLHLHL"); }},
      {"Copy of another vector",
       [](CVecEditDialog& d) {
         Click(d.VectorPane(), 0, 5);
         QTest::mouseClick(d.Button("copy"), Qt::LeftButton);
       },
       nullptr},
      {"Cut of it", button("cut"),
       [](const TVectorTable& t, CVecEditDialog& d) {
         EXPECT_EQ(d.Data().Clipboard(), "ZLHLHL");
         EXPECT_EQ(t.count, kCount - 1);
       },
       -1},
      {"Insert before it", button("insert"),
       [&](const TVectorTable& t, CVecEditDialog&) {
         EXPECT_EQ(t.count, kCount + 1);
         EXPECT_EQ(vector(t, kTyped), "NNNNNN");
       },
       kTyped + 1},
      {"a vector up past the window's first row", clickThenKey(0, Qt::Key_Up),
       [](const TVectorTable&, CVecEditDialog& d) { EXPECT_EQ(d.Data().TopVector(), 15); }},
      {"a vector down past the window's last row", clickThenKey(15, Qt::Key_Down),
       [](const TVectorTable&, CVecEditDialog& d) { EXPECT_EQ(d.Data().TopVector(), 17); }},
      {"PgUp", key(Qt::Key_PageUp)},
      {"PgDn", key(Qt::Key_PageDown)},
      {"Ctrl+PgUp", key(Qt::Key_PageUp, Qt::ControlModifier)},
      {"Ctrl+PgDn", key(Qt::Key_PageDown, Qt::ControlModifier)},
      {"the mouse wheel up", [](CVecEditDialog& d) { Wheel(d.VectorPane(), -8); }},
      {"the mouse wheel down", [](CVecEditDialog& d) { Wheel(d.VectorPane(), 8); }},
      {"the scroll bar a page up", bar(QAbstractSlider::SliderPageStepSub)},
      {"the scroll bar a page down", bar(QAbstractSlider::SliderPageStepAdd)},
      {"the scroll bar's thumb",
       [](CVecEditDialog& d) {
         d.VerticalBar()->setSliderDown(true);
         d.VerticalBar()->setSliderPosition(39);
         d.VerticalBar()->setSliderDown(false);
       },
       [](const TVectorTable&, CVecEditDialog& d) {
         EXPECT_EQ(d.Data().TopVector() + d.Data().CursorRow(), 39);
       }},
      {"a vector number typed in the number column",
       [](CVecEditDialog& d) {
         Click(d.NumberPane(), 6, 0);
         QTest::keyClicks(d.NumberPane(), "3");
       },
       [](const TVectorTable&, CVecEditDialog& d) { EXPECT_EQ(d.Data().TopVector(), 36); }},
      {"Done", button("done"), nullptr, kTyped, false, true},
      {"Enter", key(Qt::Key_Return), nullptr, kTyped, false, true},
      {"Escape", key(Qt::Key_Escape), nullptr, kTyped, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FortyVectors vectors;
    TVectorTable& table = vectors.table;
    {
      CVecEditDialog dialog(&table, nullptr);
      TypeOnVector18(dialog);
      ASSERT_EQ(dialog.Data().TopVector(), 16);
      ASSERT_EQ(vector(table, kTyped), "HLHLHL");
      c.act(dialog);
      EXPECT_EQ(PendingModals(), 0);
      EXPECT_EQ(dialog.isVisible(), !c.closes);
      if (c.writesBack && c.typedAt >= 0) {
        EXPECT_EQ(vector(table, c.typedAt), "ZLHLHL") << "not written back at once";
      }
      if (c.check) c.check(table, dialog);
    }
    if (c.typedAt >= 0) {
      EXPECT_EQ(vector(table, c.typedAt), "ZLHLHL");
    }
  }
}

// Past the window's last row a move of n vectors moves the top vector by the rows the cursor
// went past; above its first row by the n rows asked.
TEST_F(Editors, TheVectorEditorsRowMovesShiftTheTopVectorAsAsked) {
  using zx::ui::CVecEditDialog;
  TBuffer data(0, 16);
  TVectorTable table(6, &data);
  for (int i = 0; i < 40; ++i)
    table.Append("HLHLHL");
  CVecEditDialog dialog(&table, nullptr);
  ShowExposed(&dialog);
  auto* vectors = dialog.VectorPane();
  const struct {
    const char* what;
    std::function<void()> act;
    int top, row;
  } steps[] = {
      {"a click on row 14", [&] { Click(vectors, 0, 14); }, 0, 14},
      {"the wheel three rows down", [&] { Wheel(vectors, 1); }, 2, 15},
      {"Down four times in one event", [&] { KeyRepeated(vectors, Qt::Key_Down, 4); }, 6, 15},
      {"a click on row 1", [&] { Click(vectors, 0, 1); }, 6, 1},
      {"the wheel three rows up", [&] { Wheel(vectors, -1); }, 3, 0},
      {"a click on row 1 again", [&] { Click(vectors, 0, 1); }, 3, 1},
      {"Up twice in one event", [&] { KeyRepeated(vectors, Qt::Key_Up, 2); }, 1, 0},
      {"Up five times: the top vector stops at 0", [&] { KeyRepeated(vectors, Qt::Key_Up, 5); }, 0,
       0},
      {"Down 60 times: the last vector on top", [&] { KeyRepeated(vectors, Qt::Key_Down, 60); }, 39,
       0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(dialog.Data().TopVector(), step.top);
    EXPECT_EQ(dialog.Data().CursorRow(), step.row);
    EXPECT_EQ(dialog.VerticalBar()->value(), step.top + step.row);
  }
}

// ---- From the Device menu -----------------------------------------------------------------------

// The program on the simulated programmer with a sample device of the database selected.
class ProgramEditors : public Editors {
 protected:
  void Start(const char* deviceName) {
    const char* runtime = std::getenv("ZX_RUNTIME_DIR");
    const std::string folder = std::string(runtime ? runtime : ".") + "/";
    SetProgramDirectory((folder + "ZxPar").c_str());
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    TSelectedDevice device{};
    std::strcpy(device.vendorName, "Generic");
    std::strcpy(device.deviceName, deviceName);
    zx::RegisterDevicedbTypes();
    {
      TResourceFile db(new fpstream((folder + "devr7pl.rez").c_str()));
      ASSERT_TRUE(FindDeviceInDatabase(&db, device));
    }
    FreeVendorCollection();
    FreeReadVendors();
    SetDeviceDatabase(nullptr);
    ASSERT_TRUE(program.App().ChangeDevice(device));
  }
  ~ProgramEditors() override {
    program.Shutdown();
    zx::ResetDevicedbState();
  }
  QString Field(const char* name) { return program.Window().Pane()->Field(name); }

  zx::ui::Program program{zx::ui::ProgramKind::kParallel};
};

TEST_F(ProgramEditors, TheEditCommandOpensTheBufferEditorAndTheStatusPaneFollows) {
  Start("27C256");
  EXPECT_EQ(Field("checksum"), "007F8000h");  // 32 KB of FF
  OnNextModal("memEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<CMemEditDialog*>(d);
    Click(dialog->HexPane(), 0, 0);
    QTest::keyClicks(dialog->HexPane(), "00");
    Click(dialog->TextPane(), 1, 0);
    TypeText(dialog->TextPane(), "A");
    QTest::mouseClick(dialog->Button("ok"), Qt::LeftButton);
  });
  program.App().Execute(zx::app::kCmdEdit);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(gMainBuffer->GetByte(0), 0x00);
  EXPECT_EQ(gMainBuffer->GetByte(1), 'A');
  EXPECT_EQ(Field("checksum"), Hex8(0x7F8000 - 0xFF - 0xFF + 'A') + "h");
}

// The sample GAL16V8: Edit opens the fuse-map editor over its 2194 fuses, Modify Vectors the
// vector editor; the status pane follows both.
TEST_F(ProgramEditors, TheLogicDevicesEditorsFromTheDeviceMenu) {
  Start("GAL16V8");
  const QString before = Field("checksum");
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
    EXPECT_EQ(dialog->Data().TotalFuses(), 2194u);
    EXPECT_EQ(dialog->Data().RowFirst(1), 32u);  // records of 32 fuses
    bool modified = false;
    const bool intact = dialog->Data().Fuse(0, 0, &modified) == 'X';
    QTest::keyClicks(dialog->FusePane(), intact ? "-" : "x");
    QTest::keyClick(dialog->FusePane(), Qt::Key_Return);
  });
  program.App().Execute(zx::app::kCmdEdit);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(gMainBuffer->Size(), 2194);
  EXPECT_NE(Field("checksum"), before);
  EXPECT_EQ(gDevView.checksum, gMainBuffer->BitSum(0));

  OnNextModal("vectorEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CVecEditDialog*>(d);
    EXPECT_EQ(dialog->Data().VectorLength(), 20);  // one letter per pin
    QTest::mouseClick(dialog->Button("insert"), Qt::LeftButton);
    QTest::mouseClick(dialog->Button("insert"), Qt::LeftButton);
    QTest::keyClicks(dialog->VectorPane(), "01HL");
    QTest::mouseClick(dialog->Button("done"), Qt::LeftButton);
  });
  program.App().Execute(zx::app::kCmdModifyVectors);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(gDevView.vectorCount, 2);
}

// ---- The blank state ----------------------------------------------------------------------------

// The device's blank flag says what its blank cells hold, and so what the editors fill with until
// told otherwise. The buffer editor's Fill opens over the whole buffer with the blank byte as its
// code (0xFF when the flag is set, 0x00 when it is clear), and OK writes it there: the panes show
// it and the caption sums it. Both ways the groups open the editor pass the flag on, and the word
// width (the Word Swap's first width) too.
TEST_F(Editors, TheBufferEditorFillsWithTheBlankByteOfItsFlag) {
  const struct {
    int flag;
    uint8_t byte;
    const char* code;     // the Fill dialog's code in radix 16
    const char* decimal;  // and in radix 10
    const char* hexLine;  // a line of the hex pane
    QChar text;           // a byte of the text pane
    int16_t cellBytes;    // the word width the byte editor is given
  } blanks[] = {
      {0, 0x00, "0", "0", "00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00", QChar(u' '), 1},
      {1, 0xFF, "FF", "255", "FF FF FF FF FF FF FF FF-FF FF FF FF FF FF FF FF", QChar(0xFF), 4},
  };
  zx::app::ZxApp app;
  zx::ui::WindowGroupUi ui(app);
  for (const auto& b : blanks) {
    for (bool words : {false, true}) {
      SCOPED_TRACE(testing::Message() << "blank flag " << b.flag << (words ? ", words" : ""));
      ResetBuffers();
      gMainBuffer = Counting(0x1000).release();
      const auto own = Counting(0x1000);
      TBuffer* edited = words ? gMainBuffer : own.get();
      TChecksumRange range{0, 0xFFF, 0};
      int start = 0x800;
      OnNextModal("memEditDialog", [&b, words](QWidget* w) {
        auto* editor = static_cast<CMemEditDialog*>(w);
        // The word swap starts on the word width the editor was given: two bytes for words.
        OnNextModal("swapDialog", [&b, words](QWidget* d) {
          EXPECT_EQ(zx::test::Child<QLineEdit>(d, "width")->text(),
                    QString::number(words ? 2 : b.cellBytes));
          static_cast<QDialog*>(d)->reject();
        });
        QTest::mouseClick(editor->Button("swap"), Qt::LeftButton);
        OnNextModal("fillDialog", [&b](QWidget* d) {
          EXPECT_EQ(zx::test::Child<QLineEdit>(d, "from")->text(), "0");
          EXPECT_EQ(zx::test::Child<QLineEdit>(d, "to")->text(), "FFF");
          EXPECT_EQ(zx::test::Child<QLineEdit>(d, "code")->text(), b.code);
          PressOk(d);
        });
        QTest::mouseClick(editor->Button("fill"), Qt::LeftButton);
        for (int line : {0, 7, 15}) {
          EXPECT_EQ(Painted(editor->HexPane(), line), b.hexLine) << line;
          EXPECT_EQ(Painted(editor->TextPane(), line), QString(16, b.text)) << line;
        }
        EXPECT_EQ(editor->ChecksumBox()->title(), "ChkSum-H (" + Hex8(b.byte * 0x1000u) + ")");
        // The stored fill in radix 10.
        QTest::mouseClick(editor->Button("radix"), Qt::LeftButton);
        OnNextModal("fillDialog", [&b](QWidget* d) {
          EXPECT_EQ(zx::test::Child<QLineEdit>(d, "to")->text(), "4095");
          EXPECT_EQ(zx::test::Child<QLineEdit>(d, "code")->text(), b.decimal);
          static_cast<QDialog*>(d)->reject();
        });
        QTest::mouseClick(editor->Button("fill"), Qt::LeftButton);
        QTest::mouseClick(editor->Button("ok"), Qt::LeftButton);
      });
      EXPECT_EQ(words ? ui.EditMainBufferWords(&start, b.flag, &range)
                      : ui.EditBuffer(&start, edited, b.flag, b.cellBytes, &range, 0x1000),
                1);
      EXPECT_EQ(PendingModals(), 0);
      for (int a : {0, 0x800, 0xFFF})
        EXPECT_EQ(edited->GetByte(a), b.byte) << a;
    }
  }
}

// The fuse-map editor's Fill opens on the blank pattern ("[--] BLOWN" when the flag is set,
// "[x] Intact" when it is clear) over every fuse, each time it opens, whatever the last fill
// took; OK fills with the pattern chosen, which the fuse pane shows. Each of the three ways into
// the editor passes the flag on.
TEST_F(FuseEditors, TheFuseEditorsFillOpensOnTheBlankPatternOfItsFlag) {
  const struct {
    int flag;
    const char* blank;  // the radio button of the blank pattern
    const char* other;
    QChar blankFuse;  // a fuse of each pattern as the pane draws it
    QChar otherFuse;
    uint8_t otherByte;
  } blanks[] = {{0, "intact", "blown", u'X', u'-', 1}, {1, "blown", "intact", u'-', u'X', 0}};
  const struct {
    const char* what;
    std::function<int(int)> open;
  } ways[] = {
      {"main fuses",
       [this](int flag) { return ui.EditFuseMapJed(nullptr, nullptr, nullptr, map.get(), flag); }},
      {"E-field fuses",
       [this](int flag) {
         int state = 0;
         return ui.EditFuseMapEJed(&state, gMainBuffer, nullptr, map.get(), flag);
       }},
      {"user-code fuses",
       [this](int flag) {
         int state = 0;
         return ui.EditFuseMap(&state, nullptr, gMainBuffer, map.get(), flag);
       }},
  };
  for (const auto& b : blanks) {
    for (const auto& way : ways) {
      SCOPED_TRACE(testing::Message() << way.what << ", blank flag " << b.flag);
      map.reset();
      ResetBuffers();
      Make(4, 8);
      // Every fuse of the pattern that is not blank, so that the blank fill shows.
      for (int f = 0; f < 32; ++f)
        gMainBuffer->SetByte(f, static_cast<uint8_t>(1 - b.flag));
      OnNextModal("fuseEditDialog", [&b](QWidget* d) {
        auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
        auto* fuses = dialog->FusePane();
        const auto shown = [fuses](QChar fuse) {
          fuses->repaint();
          for (int r = 0; r < 4; ++r)
            EXPECT_EQ(fuses->PaintedRows().value(r).left(9), QString(8, fuse) + ' ') << r;
        };
        OnNextModal("fuseFillDialog", [&b](QWidget* f) {
          EXPECT_TRUE(zx::test::Child<QRadioButton>(f, b.blank)->isChecked());
          EXPECT_FALSE(zx::test::Child<QRadioButton>(f, b.other)->isChecked());
          EXPECT_EQ(zx::test::Child<QLineEdit>(f, "from")->text(), "0");
          EXPECT_EQ(zx::test::Child<QLineEdit>(f, "to")->text(), "31");
          PressOk(f);
        });
        QTest::mouseClick(dialog->Button("fill"), Qt::LeftButton);
        shown(b.blankFuse);
        OnNextModal("fuseFillDialog", [&b](QWidget* f) {
          ClickRadio(f, b.other);
          PressOk(f);
        });
        QTest::mouseClick(dialog->Button("fill"), Qt::LeftButton);
        shown(b.otherFuse);
        // Opened again, it starts on the blank pattern, not on the last one taken.
        OnNextModal("fuseFillDialog", [&b](QWidget* f) {
          EXPECT_TRUE(zx::test::Child<QRadioButton>(f, b.blank)->isChecked());
          static_cast<QDialog*>(f)->reject();
        });
        QTest::mouseClick(dialog->Button("fill"), Qt::LeftButton);
        QTest::mouseClick(dialog->Button("done"), Qt::LeftButton);
      });
      EXPECT_EQ(way.open(b.flag), 1);
      EXPECT_EQ(PendingModals(), 0);
      for (int f : {0, 17, 31})
        EXPECT_EQ(gMainBuffer->GetByte(f), b.otherByte) << f;
    }
  }
}

// ---- A refused range value when the checksum is computed again ----------------------------------

// ChkSum, Radix, Undo, Fill and OK read the range fields again. With a refused value in a field
// (dropped there while the typing was in the hex pane), each tells it once and gives its field
// the focus. The fields are read From first: a From read before a refused To is kept, a To after
// a refused From is not read. The checksum is still computed: the typed bytes are written back
// and the caption sums the range as it stands, and the fields show that range again (but after
// OK, which leaves them as they are to be mended; the editor stays open).
TEST_F(Editors, ARefusedRangeValueLeavesTheChecksumOfTheRangeAsItStands) {
  const struct {
    const char* what;
    const char* fromDrop;  // dropped after "10"
    const char* toDrop;    // dropped after "1FF"
    const char* told;
    bool fromRefused;
    int start, end;  // the range afterwards
  } spoilt[] = {
      {"To out of range after a new From", "8", "FFFF",
       "Value must be in the range 0h(0) to FFFFh(65535).", false, 0x108, 0x1FF},
      {"From unreadable before a new To", "G", "F", "Invalid characters found: ", true, 0x10,
       0x1FF},
      {"both refused: From is told", "G", "FFFF", "Invalid characters found: ", true, 0x10, 0x1FF},
  };
  const struct {
    const char* button;
    bool decimal = false;  // the radix is 10 afterwards
    bool undone = false;   // the typed byte is taken back
    bool filled = false;   // 0x180..0x18F filled with 0x11 first
    bool written = true;   // the typed byte is in the buffer
    bool reloads = true;   // the fields show the range again
  } ways[] = {
      {"chkSum"},
      {"radix", true},
      {"undo", false, true, false, false},
      {"fill", false, false, true},
      {"ok", false, false, false, false, false},
  };
  for (const auto& s : spoilt) {
    for (const auto& w : ways) {
      SCOPED_TRACE(testing::Message() << s.what << ", " << w.button);
      auto buffer = Counting(0x10000);
      auto shadow = Counting(0x10000);  // the bytes the editor's caption must sum
      TChecksumRange range{0x10, 0x1FF, 0};
      int start = 0x100;
      CMemEditDialog dialog(&start, buffer.get(), 0, 1, &range, 0x10000, nullptr, nullptr);
      ShowExposed(&dialog);
      QApplication::setActiveWindow(&dialog);
      Click(dialog.HexPane(), 0, 1);
      QTest::keyClicks(dialog.HexPane(), "5a");  // 0x110
      if (!w.undone) shadow->SetByte(0x110, 0x5A);
      DropAtEnd(dialog.RangeFrom(), s.fromDrop);
      DropAtEnd(dialog.RangeTo(), s.toDrop);
      const QString fromText = dialog.RangeFrom()->text();
      const QString toText = dialog.RangeTo()->text();
      ASSERT_EQ(dialog.focusWidget(), dialog.HexPane());
      if (w.filled) {
        OnNextModal("fillDialog", [](QWidget* f) {
          TypeInto(zx::test::Child<QLineEdit>(f, "from"), "180");
          TypeInto(zx::test::Child<QLineEdit>(f, "to"), "18F");
          TypeInto(zx::test::Child<QLineEdit>(f, "code"), "11");
          PressOk(f);
        });
        TBufRange fill{0x180, 0x18F, 0x11};
        shadow->Fill(&fill);
      }
      OnNextModal("QMessageBox", [&s](QWidget* box) { PressBox(box, s.told); });
      QTest::mouseClick(dialog.Button(w.button), Qt::LeftButton);
      EXPECT_EQ(PendingModals(), 0);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.focusWidget(), s.fromRefused ? dialog.RangeFrom() : dialog.RangeTo());
      EXPECT_EQ(range.start, s.start);
      EXPECT_EQ(range.end, s.end);
      const int radix = w.decimal ? 10 : 16;
      EXPECT_EQ(dialog.RangeFrom()->text(),
                w.reloads ? QString::number(s.start, radix).toUpper() : fromText);
      EXPECT_EQ(dialog.RangeTo()->text(),
                w.reloads ? QString::number(s.end, radix).toUpper() : toText);
      const uint32_t sum = shadow->Sum(s.start, s.end);
      EXPECT_EQ(dialog.ChecksumBox()->title(),
                w.decimal ? QString("ChkSum-D (%1)").arg(sum, 10, 10, QLatin1Char('0'))
                          : "ChkSum-H (" + Hex8(sum) + ")");
      EXPECT_EQ(buffer->GetByte(0x110), w.written ? 0x5A : 0x10);
      EXPECT_EQ(buffer->GetByte(0x180), w.filled ? 0x11 : 0x80);
    }
  }
}

// ---- What the buffer editor shows after a search, a drag of its thumb and a change of radix -----

// A hit found by Next while the hex pane has the focus is drawn in green in place of the cursor
// line: on the screen no line of the pane is yellow on black; the next paint shows the cursor
// line again.
TEST_F(Editors, AHitFoundWhileThePaneHasTheFocusTakesThePlaceOfTheCursorLineOnce) {
  EditorOver editor(0x1000, 0, {{0x230, {0x11, 0x22, 0x33}}});
  CMemEditDialog& dialog = *editor.dialog;
  // A pattern typed in the search dialog left by Cancel: Next searches with it.
  OnNextModal("searchDialog", [](QWidget* d) {
    QTest::keyClicks(zx::test::Child<QWidget>(d, "hexCode"), "112233");
    static_cast<QDialog*>(d)->reject();
  });
  QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
  EXPECT_EQ(PendingModals(), 0);
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Click(dialog.HexPane(), 0, 0);
  QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);  // Next, by its key
  for (int i = 0; i < 100 && dialog.Data().WindowStart() != 0x200; ++i)
    QTest::qWait(10);
  ASSERT_EQ(dialog.Data().WindowStart(), 0x200);
  ASSERT_EQ(dialog.focusWidget(), dialog.HexPane());
  const int cursorLine = dialog.Data().CursorRow();
  ASSERT_EQ(cursorLine, 3);  // on 0x233, just past the hit
  QCoreApplication::processEvents();
  const auto lineBackgrounds = [&dialog](const QImage& pane) {
    QList<QColor> backgrounds;
    for (int line = 0; line < 16; ++line)
      backgrounds << pane.pixelColor(dialog.HexPane()->CellRect(3 * 15, line).topLeft());
    return backgrounds;
  };
  const QImage screen = dialog.screen()->grabWindow(dialog.winId()).toImage();
  const QImage shown =
      screen.copy(QRect(dialog.HexPane()->mapTo(&dialog, QPoint(0, 0)), dialog.HexPane()->size()));
  QList<QColor> silver(16, QColor(192, 192, 192));
  EXPECT_EQ(lineBackgrounds(shown), silver) << "no cursor line beside the hit";
  EXPECT_EQ(shown.pixelColor(dialog.HexPane()->CellRect(0, 3).topLeft()), QColor(0, 255, 0));
  silver[cursorLine] = Qt::black;
  EXPECT_EQ(lineBackgrounds(dialog.HexPane()->grab().toImage()), silver) << "the next paint";
}

// The thumb dragged to an address moves the window there, keeping its alignment: a window that
// starts 3 bytes into a line starts 3 bytes into the line it is dragged to.
TEST_F(Editors, TheBufferEditorsThumbKeepsTheWindowsAlignment) {
  EditorOver editor(0x10000, 0x1003, {});
  CMemEditDialog& dialog = *editor.dialog;
  QScrollBar* bar = dialog.ScrollBar();
  EXPECT_EQ(bar->value(), 0x1003);
  for (const int dragged : {0x4000, 0x4005, 0x4010, 0xFFF0}) {
    SCOPED_TRACE(dragged);
    bar->setSliderDown(true);
    bar->setSliderPosition(dragged);
    bar->setSliderDown(false);
    const int start = (dragged & ~0xF) | 3;
    EXPECT_EQ(dialog.Data().WindowStart(), start);
    EXPECT_EQ(editor.start, start);
    EXPECT_EQ(Painted(dialog.AddressPane(), 0),
              QString("%1").arg(start, 9, 16, QLatin1Char('0')).toUpper());
  }
}

// The radix names itself in the labels of the address column and the current address: "-H" in
// radix 16, "-D" in radix 10, back and forth.
TEST_F(Editors, TheBufferEditorsLabelsNameTheRadix) {
  EditorOver editor(0x10000, 0, {});
  CMemEditDialog& dialog = *editor.dialog;
  const auto label = [&dialog](const char* start) {
    for (const QLabel* l : dialog.findChildren<QLabel*>()) {
      const QString text = QString(l->text()).remove('&');
      if (text.startsWith(start)) return text;
    }
    return QString();
  };
  for (const char* suffix : {"H", "D", "H", "D"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(label("Address-"), QString("Address-") + suffix);
    EXPECT_EQ(label("CurAddr-"), QString("CurAddr-") + suffix);
    QTest::mouseClick(dialog.Button("radix"), Qt::LeftButton);
  }
}

// A character key held with Ctrl types nothing into any pane: the bytes, fuses and pins stay and
// nothing is marked as typed.
TEST_F(Editors, ACharacterWithCtrlTypesNothing) {
  auto buffer = Counting(0x1000);
  int start = 0;
  CMemEditDialog memory(&start, buffer.get(), 0, 1, nullptr, 0x1000, nullptr, nullptr);
  ShowExposed(&memory);
  TBuffer linear(64, 4);
  int position = 0;
  zx::ui::CLogEditDialog fuses(&position, &linear, FuseRows(8, 8), 64, 0, nullptr);
  ShowExposed(&fuses);
  FortyVectors forty;
  zx::ui::CVecEditDialog vectors(&forty.table, nullptr);
  ShowExposed(&vectors);
  const struct {
    const char* what;
    QWidget* pane;
    Qt::Key key;
    std::function<bool()> typed;  // anything marked as typed
  } cases[] = {
      {"hex pane", memory.HexPane(), Qt::Key_5, [&] { return memory.Data().Dirty(); }},
      {"text pane", memory.TextPane(), Qt::Key_5, [&] { return memory.Data().Dirty(); }},
      {"text pane, a letter", memory.TextPane(), Qt::Key_A, [&] { return memory.Data().Dirty(); }},
      {"fuse pane", fuses.FusePane(), Qt::Key_Minus, [&] { return fuses.Data().Dirty(); }},
      {"vector pane", vectors.VectorPane(), Qt::Key_Z, [&] { return vectors.Data().Dirty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTest::keyClick(c.pane, c.key, Qt::ControlModifier);
    EXPECT_FALSE(c.typed());
  }
  EXPECT_EQ(memory.Data().Byte(0), 0);
  EXPECT_EQ(memory.Data().Cursor(), 0);
}

}  // namespace
