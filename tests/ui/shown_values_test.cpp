// What the windows show, checked exactly: the progress dialog painted at once during a step
// that blocks, the message log's lines with their marks, colours and weights, every text
// field's length limit, label and mnemonic, the editor panes' colours, caret and wheel, the
// search dialog's panes following each other, the word editor's swap width, the print range's
// ends and the recent entries of the File and Project menus.
#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_ui.h"
#include "app/command_table.h"
#include "app/message_log.h"
#include "app/number_text.h"
#include "app/self_test.h"
#include "app/settings_files.h"
#include "app/stat_config.h"
#include "buffers/buffer.h"
#include "platform/folders.h"
#include "services/shell.h"
#include "streams/file_helpers.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/dialogs.h"
#include "ui/edit_dialogs.h"
#include "ui/main_window.h"
#include "ui/mem_edit_dialog.h"
#include "ui/msg_log_view.h"
#include "ui/program.h"
#include "ui/self_test_dialog.h"
#include "ui/stat_config_dialog.h"
#include "ui/window_group_ui.h"
#include "ui/work_dialog.h"

namespace {

using namespace zx::app;
using zx::test::OnNextModal;
using zx::test::PaintCounter;
using zx::test::PendingModals;
using zx::test::PressOk;
using zx::test::TypeInto;

class ShownValues : public zx::test::WindowTest {
 protected:
  ~ShownValues() override {
    ResetBuffers();
    ResetShellState();
  }
};

// The paint events each widget got while it lived.
void ShowActive(QWidget* w) {
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QCoreApplication::processEvents();  // nothing left to paint
}

// ---- The progress dialog ------------------------------------------------------------------------

// A command's step runs without the event loop: the bar and the percentage are painted before
// SetPercent returns, on every step: small ones (which the bar alone would leave for later),
// large ones, and the bar already full while the percentage still moves.
TEST_F(ShownValues, TheProgressDialogPaintsEveryStepBeforeTheStepGoesOn) {
  for (int buttons : {0, 1}) {
    CWorkDialog state("Programming...", buttons);
    zx::ui::WorkDialog dialog(state, nullptr);
    ShowActive(&dialog);
    const struct {
      int shown, unclamped;
    } steps[] = {{1, 1}, {2, 2}, {40, 40}, {41, 41}, {100, 250}, {99, 250}, {99, 250}};
    for (const auto& step : steps) {
      SCOPED_TRACE(testing::Message() << buttons << ": " << step.shown << "/" << step.unclamped);
      PaintCounter paints;
      dialog.SetPercent(step.shown, step.unclamped);
      EXPECT_GE(paints.Of(dialog.Bar()), 1);
      EXPECT_GE(paints.Of(dialog.PercentText()), 1);
      EXPECT_EQ(dialog.PercentText()->text(), QString("%1%").arg(step.shown));
      EXPECT_EQ(dialog.Bar()->value(), std::clamp(step.unclamped, 0, 100));
      QCoreApplication::processEvents();
    }
  }
}

// The progress dialog of a command with buttons shows Next (disabled until the command asks for
// it) and Cancel side by side at the right under the progress box; one without has neither.
TEST_F(ShownValues, TheProgressDialogsButtonsStandInARowUnderTheProgress) {
  for (int buttons : {0, 1}) {
    SCOPED_TRACE(buttons);
    CWorkDialog state("Programming...", buttons);
    zx::ui::WorkDialog dialog(state, nullptr);
    ShowActive(&dialog);
    auto* next = dialog.findChild<QPushButton*>("nextButton");
    auto* cancel = dialog.findChild<QPushButton*>("cancelButton");
    if (buttons == 0) {
      EXPECT_EQ(next, nullptr);
      EXPECT_EQ(cancel, nullptr);
      continue;
    }
    ASSERT_NE(next, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(next->isVisible());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    const QRect progress = zx::test::Child<QGroupBox>(&dialog)->geometry();
    EXPECT_EQ(next->geometry().top(), cancel->geometry().top());
    EXPECT_GT(next->geometry().top(), progress.bottom());
    EXPECT_LT(next->geometry().right(), cancel->geometry().left());
    EXPECT_LT(cancel->geometry().left() - next->geometry().right(), 20) << "side by side";
    EXPECT_GT(next->geometry().left(), progress.left() + 20) << "pushed to the right";
    EXPECT_NEAR(cancel->geometry().right(), progress.right(), 2);
  }
}

// Next, Cancel and Escape reach the running command's flags, each its own; once the command has
// ended and let the dialog go (a press queued as it ends), they touch nothing.
TEST_F(ShownValues, TheProgressDialogsButtonsReachOnlyARunningCommand) {
  const struct {
    const char* press;  // a button's name, or "Escape"
    bool ended;
    int next, cancel;
  } rows[] = {
      {"nextButton", false, 1, 0}, {"cancelButton", false, 0, 1}, {"Escape", false, 0, 1},
      {"nextButton", true, 0, 0},  {"cancelButton", true, 0, 0},  {"Escape", true, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.press << (row.ended ? " after the end" : ""));
    CWorkDialog state("Programming...", 1);
    zx::ui::WorkDialog dialog(state, nullptr);
    ShowActive(&dialog);
    dialog.ShowNext();
    if (row.ended) dialog.Detach();
    if (std::string(row.press) == "Escape") {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      auto* button = dialog.findChild<QPushButton*>(row.press);
      ASSERT_NE(button, nullptr);
      ASSERT_TRUE(button->isEnabled());
      QTest::mouseClick(button, Qt::LeftButton);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(state.next, row.next);
    EXPECT_EQ(state.cancel, row.cancel);
  }
}

// The progress dialog opens in the middle of its owner, 32 pixels above its centre; one with
// Cancel and Next opens where the user left the last one with them, one without is centred
// every time.
TEST_F(ShownValues, TheProgressDialogOpensCentredOnItsOwnerOrWhereTheLastWithButtonsWasLeft) {
  QWidget owner;
  owner.setGeometry(100, 80, 800, 600);
  owner.show();
  const QPoint centre = owner.frameGeometry().center();
  QPoint left;
  {
    CWorkDialog state("Programming...", 1);
    zx::ui::WorkDialog dialog(state, &owner);
    dialog.show();
    left = dialog.pos() + QPoint(40, -25);
    dialog.move(left);
  }
  for (int buttons : {0, 1, 0, 1}) {
    SCOPED_TRACE(buttons);
    CWorkDialog state("Verifying...", buttons);
    zx::ui::WorkDialog dialog(state, &owner);
    dialog.show();
    EXPECT_EQ(dialog.pos(),
              buttons != 0 ? left : centre - QPoint(dialog.width() / 2, dialog.height() / 2 + 32));
  }
}

// ---- The message log ----------------------------------------------------------------------------

// A message log shown in its view, 640 x 400, the view following each change as the main
// window's does.
struct ShownLog {
  explicit ShownLog(const std::string& folder) : log(folder, "Message", 0), view(log, nullptr) {
    log.onChanged = [this] { view.LinesChanged(); };
    view.resize(640, 400);
    ShowActive(&view);
  }
  ~ShownLog() { log.onChanged = nullptr; }
  zx::app::MessageLog log;
  zx::ui::MsgLogView view;
};

// Each line arriving is drawn at once (no event is processed in between): the newest marked
// ">>", the others "  ", information lines (level 1) black and normal, every other level bold
// in its colour, a line break drawn as a blank.
TEST_F(ShownValues, TheMessageLogDrawsEachLineAtOnceInTheColourAndWeightOfItsLevel) {
  ShownLog shown(dataDir.path());
  zx::app::MessageLog& log = shown.log;
  zx::ui::MsgLogView& view = shown.view;
  using Painted = zx::ui::MsgLogView::PaintedLine;
  const struct {
    int level;
    const char* text;
    Painted drawn;  // as the newest line
  } lines[] = {
      {1, "Information", {">>Information", QColor(0, 0, 0), false}},
      {2, "Level two", {">>Level two", QColor(50, 0, 50), true}},
      {3, "Level three", {">>Level three", QColor(196, 0, 255), true}},
      {0, "Counters", {">>Counters", QColor(196, 0, 0), true}},
      {4, "Failed\nat 0010h\r!", {">>Failed at 0010h !", QColor(196, 0, 0), true}},
  };
  std::vector<Painted> want;
  for (const auto& line : lines) {
    SCOPED_TRACE(line.text);
    if (!want.empty()) want.back().text.replace(0, 2, "  ");
    want.push_back(line.drawn);
    log.AddMessage(line.level, line.text);
    ASSERT_EQ(view.PaintedLines().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(view.PaintedLines()[i].text, want[i].text) << i;
      EXPECT_EQ(view.PaintedLines()[i].colour, want[i].colour) << i;
      EXPECT_EQ(view.PaintedLines()[i].bold, want[i].bold) << i;
    }
  }
}

// A line arriving below the view brings the newest line into view at its start; one that
// arrives where the view shows it already leaves the view where the user put it.
TEST_F(ShownValues, TheMessageLogFollowsTheNewestLineOnlyWhenItWouldBeOutOfView) {
  ShownLog shown(dataDir.path());
  zx::app::MessageLog& log = shown.log;
  zx::ui::MsgLogView& view = shown.view;
  QScrollBar* across = view.horizontalScrollBar();
  QScrollBar* down = view.verticalScrollBar();
  const std::string wide(150, 'W');
  for (int i = 0; i < 3; ++i)
    log.AddMessage(1, wide.c_str());
  ASSERT_GT(across->maximum(), 100);
  across->setValue(100);
  log.AddMessage(1, wide.c_str());  // within the view: it stays as the user put it
  EXPECT_EQ(across->value(), 100);
  EXPECT_EQ(down->value(), 0);
  zx::test::ExpectShownAsDrawn(view.viewport());
  while (down->maximum() == 0)
    log.AddMessage(1, wide.c_str());  // past the view: it follows to the end, at the lines' start
  EXPECT_EQ(down->value(), down->maximum());
  EXPECT_EQ(across->value(), 0);
  zx::test::ExpectShownAsDrawn(view.viewport());
  across->setValue(100);
  down->setValue(0);  // the user reads the first lines: a new one brings the end back
  zx::test::ExpectShownAsDrawn(view.viewport());
  log.AddMessage(1, wide.c_str());
  EXPECT_EQ(down->value(), down->maximum());
  EXPECT_EQ(across->value(), 0);
  zx::test::ExpectShownAsDrawn(view.viewport());
  // A click in a bar's trough (or Page Down) moves the view by what it shows.
  while (down->maximum() < 2 * view.viewport()->height())
    log.AddMessage(1, wide.c_str());
  down->setValue(0);
  down->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(down->value(), view.viewport()->height());
  across->setValue(0);
  across->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(across->value(), std::min(view.viewport()->width(), across->maximum()));
}

// Where the log's view stands after a step: the vertical position counted from its start or,
// with `fromEnd`, from its end, in lines and keyboard pages (the pane's height less a line); the
// horizontal position in characters from its far left or, with `farRight`, from its far right.
struct LogPlace {
  bool fromEnd;
  int lines = 0, pages = 0;
  int chars = 0;
  bool farRight = false;
  int tenths = 0;  // keyboard pages of a pane lower than a line: a tenth of the lines' height
};

// Shows what the view must show at `at`: the lines in view from the one at its top, marked,
// both bars' positions, and a screen that holds what the view draws.
void ExpectLogShown(zx::ui::MsgLogView& view, const zx::app::MessageLog& log, const LogPlace& at) {
  QCoreApplication::processEvents();
  QScrollBar* down = view.verticalScrollBar();
  QScrollBar* across = view.horizontalScrollBar();
  const int line = view.LineHeight();
  const int height = view.viewport()->height();
  const int count = static_cast<int>(log.Lines().size());
  EXPECT_EQ(down->maximum(), std::max(0, count * line - height));
  const int y = std::clamp((at.fromEnd ? down->maximum() : 0) + at.lines * line +
                               at.pages * std::max(height - line, 1) +
                               at.tenths * std::max(1, count * line / 10),
                           0, down->maximum());
  EXPECT_EQ(down->value(), y);
  // 196 characters across, a character a step, the pane's width a page.
  const int charWidth = view.CharWidth();
  EXPECT_GT(charWidth, 1);
  EXPECT_EQ(across->singleStep(), charWidth);
  EXPECT_EQ(across->pageStep(), view.viewport()->width());
  EXPECT_EQ(across->maximum(), std::max(0, 196 * charWidth - view.viewport()->width()));
  EXPECT_EQ(down->singleStep(), line);
  EXPECT_EQ(across->value(),
            std::clamp((at.farRight ? across->maximum() : 0) + at.chars * charWidth, 0,
                       across->maximum()));
  std::vector<std::string> want, shown;
  for (int i = y / line; i < std::min(count, (y + height) / line + 1); ++i) {
    std::string text = log.Lines()[static_cast<size_t>(i)].text;
    want.push_back((i + 1 == count ? ">>" : "  ") + text);
  }
  for (const auto& painted : view.PaintedLines())
    shown.push_back(painted.text.toStdString());
  if (height > 0) {
    EXPECT_EQ(shown, want);
  }
  zx::test::ExpectShownAsDrawn(view.viewport());
}

// A walk through the log by its keys and bars, with lines arriving on the way and its pane
// closed down to nothing and opened again: after each step the view shows the lines and
// positions it must. Page Up and Down move by the pane's height less a line, Up and Down a line,
// Left and Right a character, Home and End to the far left and right; a line arriving out of
// view brings the end back at the lines' start, also while the pane is closed, so that it opens
// again on the newest line.
TEST_F(ShownValues, TheMessageLogShowsEachPlaceAWalkLeadsTo) {
  ShownLog shown(dataDir.path());
  zx::app::MessageLog& log = shown.log;
  zx::ui::MsgLogView& view = shown.view;
  // Courier New of 11 points, fixed pitch, in its normal weight and bold.
  for (const bool bold : {false, true}) {
    const QFont& font = view.LineFont(bold);
    EXPECT_EQ(font.families().value(0), "Courier New");
    EXPECT_EQ(font.pointSize(), 11);
    EXPECT_EQ(font.weight(), bold ? QFont::Bold : QFont::Normal);
    EXPECT_TRUE(font.fixedPitch() || QFontInfo(font).fixedPitch());
  }
  view.setFocus();
  int next = 0;
  const auto add = [&](int n) {
    return [&log, &next, n] {
      for (int i = 0; i < n; ++i, ++next)
        log.AddMessage(1 + next % 3, ("Line " + std::to_string(next)).c_str());
    };
  };
  const auto key = [&view](Qt::Key k, int times = 1) {
    return [&view, k, times] {
      for (int i = 0; i < times; ++i)
        QTest::keyClick(&view, k);
    };
  };
  QScrollBar* across = view.horizontalScrollBar();
  const struct {
    const char* what;
    std::function<void()> step;
    LogPlace at;
  } walk[] = {
      {"three lines: all in view", add(3), {false}},
      {"Page Down with everything in view: nothing", key(Qt::Key_PageDown), {false}},
      {"sixty lines: the view follows the newest", add(57), {true}},
      {"Page Up", key(Qt::Key_PageUp), {true, 0, -1}},
      {"Up", key(Qt::Key_Up), {true, -1, -1}},
      {"Right three times", key(Qt::Key_Right, 3), {true, -1, -1, 3}},
      {"End: the far right", key(Qt::Key_End), {true, -1, -1, 0, true}},
      {"Left", key(Qt::Key_Left), {true, -1, -1, -1, true}},
      {"Home: the far left", key(Qt::Key_Home), {true, -1, -1}},
      {"Page Up past the start", key(Qt::Key_PageUp, 20), {false}},
      {"Down", key(Qt::Key_Down), {false, 1}},
      {"Page Down", key(Qt::Key_PageDown), {false, 1, 1}},
      {"the arrow right of the bar",
       [across] { across->triggerAction(QAbstractSlider::SliderSingleStepAdd); },
       {false, 1, 1, 1}},
      {"a line out of view: the end again, at the lines' start", add(1), {true}},
      {"Up", key(Qt::Key_Up), {true, -1}},
      {"Page Up to the start", key(Qt::Key_PageUp, 20), {false}},
      {"the pane closed down to nothing: the view stays where the user put it",
       [&view] { view.resize(640, 0); },
       {false}},
      {"lines arriving while it is closed: the end", add(5), {true}},
      {"the pane opened again: the newest line in view",
       [&view] { view.resize(640, 400); },
       {true}},
      {"the pane closed at the end: kept at the end", [&view] { view.resize(640, 0); }, {true}},
      {"opened again: the newest line in view", [&view] { view.resize(640, 400); }, {true}},
      {"Page Up after the opening", key(Qt::Key_PageUp), {true, 0, -1}},
      {"Page Down to the end", key(Qt::Key_PageDown, 5), {true}},
      {"the pane lower than a line",
       [&view] {
         view.resize(640, view.height() - view.viewport()->height() + view.LineHeight() / 2);
       },
       {true}},
      {"Page Up in it: a tenth of the lines", key(Qt::Key_PageUp), {true, 0, 0, 0, false, -1}},
      {"Page Down in it", key(Qt::Key_PageDown), {true}},
      {"opened again", [&view] { view.resize(640, 400); }, {true}},
      {"Right three times", key(Qt::Key_Right, 3), {true, 0, 0, 3}},
      {"every line filed at once (a new device): the view stays across",
       [&log] { log.FlushToLogFile(); },
       {false, 0, 0, 3}},
      {"a line in view: it stays", add(1), {false, 0, 0, 3}},
  };
  for (const auto& w : walk) {
    SCOPED_TRACE(w.what);
    w.step();
    ExpectLogShown(view, log, w.at);
    if (::testing::Test::HasFailure()) break;
  }
}

// ---- The statistics dialog ---------------------------------------------------------------------

// Each counter's arrows step that counter alone, by one, within 0..500000; a field that holds
// no number steps from 0.
TEST_F(ShownValues, EachCountersArrowsStepItAloneWithinItsRange) {
  TStatCounters counters{};
  zx::app::StatConfigModel model(&counters);
  zx::ui::StatConfigDialog dialog(model, nullptr);
  ShowActive(&dialog);
  const struct {
    const char* typed;
    int up, down;  // clicks of each arrow
    const char* shown;
  } steps[] = {{"7", 1, 0, "8"},          {"7", 0, 2, "5"},           {"0", 0, 1, "0"},
               {"x", 1, 0, "1"},          {"499999", 2, 0, "500000"}, {"500000", 0, 1, "499999"},
               {"900000", 0, 1, "500000"}};
  for (int i = 0; i < 4; ++i) {
    for (const auto& step : steps) {
      SCOPED_TRACE(testing::Message() << "counter " << i << ": " << step.typed);
      for (int j = 0; j < 4; ++j)
        TypeInto(dialog.Counter(j), "100");
      TypeInto(dialog.Counter(i), step.typed);
      for (int n = 0; n < step.up; ++n)
        QTest::mouseClick(dialog.Up(i), Qt::LeftButton);
      for (int n = 0; n < step.down; ++n)
        QTest::mouseClick(dialog.Down(i), Qt::LeftButton);
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(dialog.Counter(j)->text(), j == i ? step.shown : "100") << j;
    }
  }
}

// ---- The self-test dialog -----------------------------------------------------------------------

// The options in use are shown as they are, each item and driver under its own name, and come
// back unchanged from Execute; what the user changes comes back changed, bit by bit.
TEST_F(ShownValues, TheSelfTestDialogShowsTheOptionsAndGivesBackWhatIsChosen) {
  const QStringList items = {"Parallel Port", "LED Display", "Pin Driver", "DAC Voltage Drop"};
  const QStringList drivers = {"TTL", "DAC0", "DAC1", "DAC2", "DAC3", "GND", "VGND"};
  const zx::app::TSelfTestOptions rows[] = {
      {0, 1, 0, 0x0F, 0x7F}, {1, 48, 1, 0x05, 0x2A}, {1, 17, 0, 0x08, 0x41}, {0, 9, 1, 0x02, 0}};
  for (const auto& in : rows) {
    SCOPED_TRACE(testing::Message() << in.range << " " << in.pin << " " << in.mode << " "
                                    << in.items << " " << in.drivers);
    for (bool flip : {false, true}) {
      zx::ui::SelfTestDialog dialog(in, nullptr);
      EXPECT_EQ(dialog.OnePin()->isChecked(), in.range == 1);
      EXPECT_EQ(dialog.AllPins()->isChecked(), in.range == 0);
      EXPECT_EQ(dialog.Single()->isChecked(), in.mode == 1);
      EXPECT_EQ(dialog.Loop()->isChecked(), in.mode == 0);
      EXPECT_EQ(dialog.PinNumber()->text(), QString::number(in.pin));
      for (int bit = 0; bit < 4; ++bit) {
        EXPECT_EQ(dialog.Item(bit)->text(), items[bit]);
        EXPECT_EQ(dialog.Item(bit)->isChecked(), ((in.items >> bit) & 1) != 0) << bit;
      }
      for (int bit = 0; bit < 7; ++bit) {
        EXPECT_EQ(dialog.Driver(bit)->text(), drivers[bit]);
        EXPECT_EQ(dialog.Driver(bit)->isChecked(), ((in.drivers >> bit) & 1) != 0) << bit;
      }
      zx::app::TSelfTestOptions want = in;
      if (flip) {
        (in.range == 0 ? dialog.OnePin() : dialog.AllPins())->setChecked(true);
        (in.mode == 0 ? dialog.Single() : dialog.Loop())->setChecked(true);
        want.range = static_cast<int16_t>(1 - in.range);
        want.mode = static_cast<int16_t>(1 - in.mode);
        // Every driver switched; the items but the first.
        for (int bit = 0; bit < 7; ++bit)
          dialog.Driver(bit)->setChecked(!dialog.Driver(bit)->isChecked());
        for (int bit = 1; bit < 4; ++bit)
          dialog.Item(bit)->setChecked(!dialog.Item(bit)->isChecked());
        dialog.Item(0)->setChecked(true);
        want.drivers = static_cast<uint16_t>(~in.drivers & 0x7F);
        want.items = static_cast<uint16_t>((~in.items & 0x0E) | 1);
      }
      QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
      EXPECT_EQ(PendingModals(), 0);
      ASSERT_EQ(dialog.result(), QDialog::Accepted) << flip;
      const zx::app::TSelfTestOptions& out = dialog.Options();
      EXPECT_EQ(out.range, want.range) << flip;
      EXPECT_EQ(out.pin, want.pin) << flip;
      EXPECT_EQ(out.mode, want.mode) << flip;
      EXPECT_EQ(out.items, want.items) << flip;
      EXPECT_EQ(out.drivers, want.drivers) << flip;
    }
  }
}

// One pin takes a pin number from 1 to 48 and tells any other, keeping the dialog open with the
// number selected; all pins take any text and keep the pin in use unless it names a pin.
TEST_F(ShownValues, TheSelfTestsPinIsCheckedOnlyForOnePin) {
  const struct {
    bool onePin;
    const char* typed;
    const char* told;  // null: taken
    int32_t pin;       // the pin given back
  } rows[] = {{true, "1", nullptr, 1},
              {true, "48", nullptr, 48},
              {true, "0", "Value must be in the range 1 to 48.", 0},
              {true, "49", "Value must be in the range 1 to 48.", 0},
              {true, "4x", "Invalid characters found: ", 0},
              {false, "30", nullptr, 30},
              {false, "49", nullptr, 7},
              {false, "0", nullptr, 7},
              {false, "x", nullptr, 7}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.onePin ? "one pin " : "all pins ") << r.typed);
    zx::app::TSelfTestOptions in;
    in.pin = 7;
    zx::ui::SelfTestDialog dialog(in, nullptr);
    ShowActive(&dialog);
    (r.onePin ? dialog.OnePin() : dialog.AllPins())->setChecked(true);
    TypeInto(dialog.PinNumber(), r.typed);
    dialog.ExecuteButton()->setFocus();
    if (r.told != nullptr) {
      OnNextModal("QMessageBox", [&r](QWidget* box) {
        EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), r.told);
        EXPECT_EQ(static_cast<QMessageBox*>(box)->icon(), QMessageBox::Warning);
        static_cast<QMessageBox*>(box)->accept();
      });
    }
    QTest::mouseClick(dialog.ExecuteButton(), Qt::LeftButton);
    EXPECT_EQ(PendingModals(), 0);
    if (r.told != nullptr) {
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.focusWidget(), dialog.PinNumber());
      EXPECT_EQ(dialog.PinNumber()->selectedText(), r.typed);
      EXPECT_EQ(dialog.Options().pin, 7);
    } else {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.Options().pin, r.pin);
    }
  }
}

// ---- Text fields --------------------------------------------------------------------------------

struct Field {
  const char* name;
  const char* label;  // the name a screen reader gives it (its label's text without the "&")
  int mnemonic;       // Alt and this key bring the focus to it (0: none)
};

// Every text field of these dialogs takes at most 31 characters, is named by its label, and its
// label's mnemonic brings the focus to it.
TEST_F(ShownValues, EveryTextFieldIsLimitedNamedByItsLabelAndReachedByItsMnemonic) {
  TStatCounters counters{};
  zx::app::StatConfigModel statistics(&counters);
  const TBufRange range{0, 0xFF, 2};
  const struct {
    const char* dialog;
    std::function<QDialog*()> make;
    std::vector<Field> fields;
  } dialogs[] = {
      {"print range",
       [] { return new zx::ui::PrintRangeDialog(0, 0xFF, 0x100, nullptr); },
       {{"from", "From Address", Qt::Key_F}, {"to", "To Address", Qt::Key_T}}},
      {"port",
       [] { return new zx::ui::PortDialog(TPortSettings{}, {}, nullptr); },
       {{"address", nullptr, 0}}},
      {"statistics",
       [&statistics] { return new zx::ui::StatConfigDialog(statistics, nullptr); },
       {{"currentCount", "Current Count ", 0},
        {"targetCount", "Target Count ", 0},
        {"currentFailures", "Current Failure ", 0},
        {"maxFailures", "Max. Failure ", 0}}},
      {"self-test",
       [] { return new zx::ui::SelfTestDialog(zx::app::TSelfTestOptions{}, nullptr); },
       {{"pinNumber", "Pin Number", Qt::Key_P}}},
      {"fill",
       [&range] { return new zx::ui::CMemEditFill(range, 16, 0x100, nullptr); },
       {{"from", "From Adderss", Qt::Key_F},
        {"to", "To Address", Qt::Key_T},
        {"code", "Code", Qt::Key_C}}},
      {"copy",
       [&range] { return new zx::ui::CMemEditCopy(range, 16, 0x100, nullptr); },
       {{"from", "From Address", Qt::Key_F},
        {"to", "To Address", Qt::Key_T},
        {"destination", "Destination Address", Qt::Key_D}}},
      {"swap",
       [&range] { return new zx::ui::CMemEditSwap(range, 16, 0x100, nullptr); },
       {{"from", "From Address", Qt::Key_F},
        {"to", "To Address", Qt::Key_T},
        {"width", "Word Width", Qt::Key_W}}},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.dialog);
    std::unique_ptr<QDialog> dialog(d.make());
    ShowActive(dialog.get());
    zx::test::ExpectLaidOut(dialog.get());
    const auto fields = dialog->findChildren<QLineEdit*>();
    EXPECT_EQ(fields.size(), static_cast<qsizetype>(d.fields.size()));
    for (const Field& f : d.fields) {
      SCOPED_TRACE(f.name);
      auto* edit = dialog->findChild<QLineEdit*>(f.name);
      ASSERT_NE(edit, nullptr);
      TypeInto(edit, QString(40, QChar('7')));
      EXPECT_EQ(edit->text(), QString(static_cast<int>(zx::app::kFieldTextMax), QChar('7')));
      if (f.label != nullptr) {
        QAccessibleInterface* named = QAccessible::queryAccessibleInterface(edit);
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->text(QAccessible::Name), f.label);
      }
      if (f.mnemonic != 0) {
        // From another field, or from the dialog's first button.
        QWidget* from = fields.front() != edit ? static_cast<QWidget*>(fields.front())
                                               : dialog->findChild<QPushButton*>();
        ASSERT_NE(from, nullptr);
        from->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), from);
        QTest::keyClick(dialog.get(), static_cast<Qt::Key>(f.mnemonic), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), edit);
      }
    }
    dialog->reject();
  }
  EXPECT_EQ(PendingModals(), 0);
}

// ---- The port dialog ---------------------------------------------------------------------------

// The system's parallel ports are offered as found: parport0 to parport7 with a base address
// from 1 to FFFFFF and a device file; any other is left out.
TEST_F(ShownValues, ThePortsFoundAreTheSystemsUsableOnes) {
  zx::test::TempDir proc;
  zx::test::TempDir dev;
  const struct {
    const char* name;
    const char* base;  // the base-addr file (null: none)
    bool device;
  } ports[] = {{"parport0", "888\n", true},      {"parport1", "0\n", true},
               {"parport2", "-632\n", true},     {"parport3", "16777216\n", true},
               {"parport4", "16777215\n", true}, {"parport5", "632\n", false},
               {"parport6", nullptr, true},      {"parport7", "1\n", true},
               {"parport8", "956\n", true}};
  for (const auto& p : ports) {
    zx::MakeFolders(proc.File(p.name));
    if (p.base != nullptr)
      zx::test::WriteFileText(proc.File(std::string(p.name) + "/base-addr"), p.base);
    if (p.device) zx::test::WriteFileText(dev.File(p.name), "");
  }
  const auto device = [&dev](const char* name) { return dev.path() + "/" + name; };
  std::vector<std::pair<std::string, uint32_t>> found;
  for (const zx::ui::SystemPort& p : zx::ui::FindSystemPorts(proc.path(), dev.path()))
    found.emplace_back(p.device, p.base);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, uint32_t>>{{device("parport0"), 0x378},
                                                                  {device("parport4"), 0xFFFFFF},
                                                                  {device("parport7"), 1}}));
  // The dialog names them, the standard ports and the custom address as they are.
  zx::ui::PortDialog dialog(TPortSettings{}, zx::ui::FindSystemPorts(proc.path(), dev.path()),
                            nullptr);
  QStringList texts;
  for (QAbstractButton* b : dialog.Choice()->buttons())
    texts << b->text();
  EXPECT_EQ(texts, QStringList({"Auto Search", "LPT1", "LPT2", "LPT3", ""}));
  QStringList labels;
  for (QLabel* l : dialog.findChildren<QLabel*>())
    labels << l->text();
  EXPECT_EQ(labels, QStringList({"378h", "3BCh", "278h", "h"}));
  QStringList offered;
  for (int i = 0; i < dialog.Found()->count(); ++i)
    offered << dialog.Found()->itemText(i);
  EXPECT_EQ(offered,
            QStringList({"Ports found:", QString::fromStdString(device("parport0")) + " at 378h",
                         QString::fromStdString(device("parport4")) + " at FFFFFFh",
                         QString::fromStdString(device("parport7")) + " at 1h"}))
      << offered.join(", ").toStdString();
  zx::ui::PortDialog none(TPortSettings{}, {}, nullptr);
  EXPECT_EQ(none.Found()->itemText(0), "No parallel port found on this computer");
  // The heading is no port: choosing it changes nothing.
  TypeInto(dialog.Address(), "3BC");
  dialog.Choice()->button(1)->setChecked(true);
  emit dialog.Found()->activated(0);
  EXPECT_EQ(dialog.Address()->text(), "3BC");
  EXPECT_EQ(dialog.Choice()->checkedId(), 1);
}

// The dialog opens on the port in use and gives back the one chosen, with the address typed
// (from 0 to FFFFFF).
TEST_F(ShownValues, ThePortDialogOpensOnThePortInUseAndGivesBackTheOneChosen) {
  const struct {
    TPortSettings before;
    int shown;   // the radio button checked at opening
    int chosen;  // the one the user then checks
    const char* address;
    TPortSettings after;
  } rows[] = {
      {{0, 1, 0x378}, 0, 0, "378", {0, 1, 0x378}},
      {{1, 0, 0x378}, 2, 2, "378", {1, 0, 0x378}},
      {{0, 0, 0x378}, 1, 3, "278", {2, 0, 0x278}},
      {{kPortIndexCustom, 0, 0x2BC}, 4, 4, "FFFFFF", {kPortIndexCustom, 0, 0xFFFFFF}},
      {{2, 0, 0x278}, 3, 1, "0", {0, 0, 0}},
      {{9, 0, 0x278}, 4, 0, "3BC", {0, 1, 0x3BC}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << r.before.portIndex << "/" << r.before.autoSearch << " -> " << r.chosen);
    zx::ui::PortDialog dialog(r.before, {}, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.Choice()->checkedId(), r.shown);
    TypeInto(dialog.Address(), r.address);
    dialog.Choice()->button(r.chosen)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Settings().portIndex, r.after.portIndex);
    EXPECT_EQ(dialog.Settings().autoSearch, r.after.autoSearch);
    EXPECT_EQ(dialog.Settings().ioAddress, r.after.ioAddress);
  }
}

// Each standard port's address stands on its radio button's row, and the custom address field
// with its "h" beside the last radio button: the user reads each address as its port's.
TEST_F(ShownValues, ThePortDialogShowsEachAddressBesideItsPort) {
  zx::ui::PortDialog dialog(TPortSettings{}, {}, nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const auto middle = [&dialog](const QWidget* w) {
    return w->mapTo(&dialog, w->rect().center()).y();
  };
  const auto label = [&dialog](const QString& text) -> QWidget* {
    for (QLabel* l : dialog.findChildren<QLabel*>())
      if (l->text() == text) return l;
    return nullptr;
  };
  const std::pair<int, QWidget*> beside[] = {
      {1, label("378h")},    {2, label("3BCh")}, {3, label("278h")},
      {4, dialog.Address()}, {4, label("h")},
  };
  for (const auto& [port, widget] : beside) {
    SCOPED_TRACE(port);
    ASSERT_NE(widget, nullptr);
    const QWidget* radio = dialog.Choice()->button(port);
    EXPECT_NEAR(middle(widget), middle(radio), 1);
    EXPECT_GT(widget->mapTo(&dialog, QPoint(0, 0)).x(), radio->mapTo(&dialog, QPoint(0, 0)).x());
  }
}

// ---- The editor panes ---------------------------------------------------------------------------

// The colour a pane drew at the top of a cell (its background: no glyph reaches it).
QColor CellBackground(const QImage& drawn, zx::ui::CEditRect* pane, int column, int row) {
  const QRect cell = pane->CellRect(column, row);
  return drawn.pixelColor(cell.left() + cell.width() / 2, cell.top());
}

// The buffer editor's hex pane over 0x100 bytes: the line of the cursor is drawn yellow on
// black while the pane has the focus, every other line black on silver; a search hit is drawn
// black on green in place of the cursor line, the rest of its line silver, cell by cell. The
// caret follows every click, row and column.
TEST_F(ShownValues, TheBufferEditorsPaneDrawsTheCursorLineTheHitAndTheCaretWhereTheyAre) {
  TBuffer buffer(0x100, 16);
  const uint8_t pattern[] = {0x11, 0x22, 0x33};
  buffer.Write(pattern, 0x45, 3);
  TChecksumRange range{0, 0xFF, 0};
  int start = 0;
  zx::ui::CMemEditDialog dialog(&start, &buffer, 1, 1, &range, 0x100, nullptr, nullptr);
  ShowActive(&dialog);
  zx::ui::CMemEditHexData* hex = dialog.HexPane();
  const QColor silver(192, 192, 192), black(0, 0, 0), green(0, 255, 0);
  // The columns of byte b in the hex pane: 3b and 3b + 1 (3b + 2 is the gap after it).
  for (const auto& [column, row] : std::vector<std::pair<int, int>>{{0, 0}, {4, 3}, {45, 15}}) {
    SCOPED_TRACE(testing::Message() << column << "," << row);
    QTest::mouseClick(hex, Qt::LeftButton, Qt::NoModifier, hex->CellCenter(column, row));
    ASSERT_TRUE(hex->hasFocus());
    const QImage drawn = hex->grab().toImage();
    EXPECT_EQ(hex->CaretColumn(), column);
    EXPECT_EQ(hex->CaretRow(), row);
    for (int line = 0; line < 16; ++line)
      for (int c : {0, 23, 46})
        EXPECT_EQ(CellBackground(drawn, hex, c, line), line == row ? black : silver)
            << line << "," << c;
    // The margin around the cells is silver too.
    EXPECT_EQ(drawn.pixelColor(0, 0), silver);
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, drawn.height() - 1), silver);
    // The text pane, without the focus, shows no cursor line.
    zx::ui::CMemEditText* text = dialog.TextPane();
    EXPECT_EQ(CellBackground(text->grab().toImage(), text, 0, row), silver);
  }
  // A click on the pane's margin, past its last cell, is on the last cell; before its first
  // cell, on the first.
  for (const auto& [at, column, row] : std::vector<std::tuple<QPoint, int, int>>{
           {QPoint(hex->width() - 1, hex->height() - 1), 46, 15}, {QPoint(1, 1), 0, 0}}) {
    QTest::mouseClick(hex, Qt::LeftButton, Qt::NoModifier, at);
    hex->repaint();
    EXPECT_EQ(hex->CaretColumn(), column);
    EXPECT_EQ(hex->CaretRow(), row);
    EXPECT_EQ(dialog.Data().CursorAddress(), row * 16 + column / 3);
  }
  // Searched forward from the top.
  QTest::mouseClick(hex, Qt::LeftButton, Qt::NoModifier, hex->CellCenter(0, 0));
  OnNextModal("searchDialog", [](QWidget* d) {
    QTest::keyClicks(zx::test::Child<QWidget>(d, "hexCode"), "112233");
    auto* forward = d->findChild<QRadioButton*>("forward");
    ASSERT_NE(forward, nullptr);
    forward->setChecked(true);
    PressOk(d);
  });
  QTest::mouseClick(dialog.Button("search"), Qt::LeftButton);
  EXPECT_EQ(PendingModals(), 0);
  ASSERT_EQ(dialog.Data().CursorAddress(), 0x48);  // after the hit
  const QImage drawn = hex->grab().toImage();
  for (int b = 0; b < 16; ++b) {
    const bool hit = b >= 5 && b < 8;
    for (int c : {3 * b, 3 * b + 1})
      EXPECT_EQ(CellBackground(drawn, hex, c, 4), hit ? green : silver)
          << "byte " << b << ", column " << c;
  }
}

// The caret is a bar along the bottom of its cell, inverting it, that blinks while the pane has
// the focus: each tick of the blink takes it away or brings it back. Without the focus the
// pane shows no caret and nothing blinks.
TEST_F(ShownValues, TheCaretBlinksInItsCellWhileThePaneHasTheFocus) {
  TBuffer buffer(0x100, 16);
  TChecksumRange range{0, 0xFF, 0};
  int start = 0;
  zx::ui::CMemEditDialog dialog(&start, &buffer, 1, 1, &range, 0x100, nullptr, nullptr);
  ShowActive(&dialog);
  zx::ui::CMemEditHexData* hex = dialog.HexPane();
  auto* blink = hex->findChild<QTimer*>("caretBlink");
  ASSERT_NE(blink, nullptr);
  // The bottom of a cell: the caret's bar inverts it (white on the cursor line's black).
  const auto bottom = [hex](int column, int row) {
    const QRect cell = hex->CellRect(column, row);
    return hex->grab().toImage().pixelColor(cell.left() + cell.width() / 2, cell.bottom());
  };
  const QColor white(255, 255, 255), black(0, 0, 0);
  QTest::mouseClick(hex, Qt::LeftButton, Qt::NoModifier, hex->CellCenter(4, 2));
  ASSERT_TRUE(hex->hasFocus());
  EXPECT_TRUE(blink->isActive());
  EXPECT_EQ(blink->interval(), 300) << "a blink every 300 ms";
  blink->setInterval(3600 * 1000);  // from here on it ticks when the test says
  EXPECT_EQ(bottom(4, 2), white);
  EXPECT_EQ(bottom(3, 2), black);
  {
    // A third of the cell high (rounded), along its left edge as well.
    const QImage drawn = hex->grab().toImage();
    const QRect cell = hex->CellRect(4, 2);
    int high = 0;
    while (high < cell.height() && drawn.pixelColor(cell.left(), cell.bottom() - high) == white)
      ++high;
    EXPECT_EQ(high, (cell.height() + 1) / 3);
  }
  for (const QColor& caret : {black, white, black}) {
    PaintCounter paints;
    QMetaObject::invokeMethod(blink, "timeout");
    QCoreApplication::processEvents();
    EXPECT_GE(paints.Of(hex), 1);  // the cell is drawn again
    EXPECT_EQ(bottom(4, 2), caret);
  }
  // A move brings the caret back at once in its new cell.
  QTest::keyClick(hex, Qt::Key_Down);
  EXPECT_EQ(bottom(4, 3), white);
  EXPECT_EQ(bottom(4, 2), QColor(192, 192, 192));
  QMetaObject::invokeMethod(blink, "timeout");  // the caret blinked away, then the focus goes
  EXPECT_EQ(bottom(4, 3), black);
  dialog.TextPane()->setFocus();
  ASSERT_FALSE(hex->hasFocus());
  EXPECT_FALSE(blink->isActive());
  EXPECT_EQ(bottom(4, 3), QColor(192, 192, 192));
  // The focus back: the caret shows at once, and blinks again.
  hex->setFocus();
  EXPECT_TRUE(blink->isActive());
  EXPECT_EQ(bottom(4, 3), white);
}

// A wheel turned where the pane has nothing to scroll (a sideways turn, or a pane without a
// scroll such as the search pattern's) is left to the window; a turn up or down is the pane's.
TEST_F(ShownValues, AWheelThePaneCannotUseIsLeftToItsWindow) {
  TBuffer buffer(0x1000, 16);
  TChecksumRange range{0, 0xFFF, 0};
  int start = 0x100;
  zx::ui::CMemEditDialog editor(&start, &buffer, 1, 1, &range, 0x1000, nullptr, nullptr);
  TSearchSpec spec;
  zx::ui::CMemEditSrh search(spec, zx::app::CodePageId::kWindows1252, nullptr);
  const struct {
    const char* what;
    QWidget* pane;
    QPoint angle;
    bool taken;
    int start;  // the editor's window after it
  } turns[] = {
      {"sideways on the hex pane", editor.HexPane(), {120, 0}, false, 0x100},
      {"down on the hex pane", editor.HexPane(), {0, -120}, true, 0x130},
      {"up on the text pane", editor.TextPane(), {0, 120}, true, 0x100},
      {"up on the search pattern", search.HexPane(), {0, 120}, false, 0x100},
      {"down on the search text", search.TextPane(), {0, -240}, false, 0x100},
  };
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.what);
    const QPointF at(4, 4);
    QWheelEvent wheel(at, turn.pane->mapToGlobal(at), QPoint(), turn.angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(turn.pane, &wheel);
    EXPECT_EQ(wheel.isAccepted(), turn.taken);
    EXPECT_EQ(editor.Data().WindowStart(), turn.start);
  }
}

// A key either pane of the search dialog takes redraws both panes (the pattern is one), and the
// caret where the key put it; a key it does not take goes on to the dialog.
TEST_F(ShownValues, TheSearchDialogsPanesRedrawTogetherOnEveryKeyTheyTake) {
  TSearchSpec spec;
  zx::ui::CMemEditSrh dialog(spec, zx::app::CodePageId::kWindows1252, nullptr);
  ShowActive(&dialog);
  QTest::keyClicks(dialog.HexPane(), "4142");
  QCoreApplication::processEvents();
  const struct {
    const char* what;
    zx::ui::CMemEditSrhPane* pane;
    Qt::Key key;
    bool taken;
    int hexCaret, textCaret;
  } keys[] = {
      {"Left in the hex pane", dialog.HexPane(), Qt::Key_Left, true, 3, 2},
      {"Home in the hex pane", dialog.HexPane(), Qt::Key_Home, true, 0, 0},
      {"End in the text pane", dialog.TextPane(), Qt::Key_End, true, 4, 4},
      {"Left in the text pane", dialog.TextPane(), Qt::Key_Left, true, 2, 2},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.what);
    PaintCounter paints;
    QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier);
    QApplication::sendEvent(k.pane, &press);
    EXPECT_EQ(press.isAccepted(), k.taken);
    QCoreApplication::processEvents();
    EXPECT_GE(paints.Of(dialog.HexPane()), 1);
    EXPECT_GE(paints.Of(dialog.TextPane()), 1);
    EXPECT_EQ(dialog.HexPane()->CaretColumn(), k.hexCaret);
    EXPECT_EQ(dialog.TextPane()->CaretColumn(), k.textCaret);
  }
}

// A block dialog's OK with a field it refuses tells why and leaves that field focused with its
// text selected, to be typed over; the search dialog opens with the typing in its text pane.
TEST_F(ShownValues, ARefusedBlockFieldIsSelectedAndTheSearchOpensOnItsText) {
  const TBufRange range{0, 0xFF, 2};
  const struct {
    const char* field;
    const char* typed;
    const char* told;
  } rows[] = {{"to", "100", "Value must be in the range 0h(0) to FFh(255)."},
              {"from", "1Z", "Invalid characters found: "},
              {"code", "100", "Value must be in the range 0h(0) to FFh(255)."}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.field);
    zx::ui::CMemEditFill dialog(range, 16, 0x100, nullptr);
    ShowActive(&dialog);
    auto* edit = dialog.findChild<QLineEdit*>(r.field);
    ASSERT_NE(edit, nullptr);
    TypeInto(edit, r.typed);
    OnNextModal("QMessageBox", [&r](QWidget* box) {
      EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), r.told);
      EXPECT_EQ(static_cast<QMessageBox*>(box)->icon(), QMessageBox::Warning);
      static_cast<QMessageBox*>(box)->accept();
    });
    PressOk(&dialog);
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), r.typed);
  }
  TSearchSpec spec;
  zx::ui::CMemEditSrh search(spec, zx::app::CodePageId::kWindows1252, nullptr);
  ShowActive(&search);
  EXPECT_EQ(QApplication::focusWidget(), search.TextPane());
}

// The word editor the groups open over the main buffer seeds the word swap with a width of two
// bytes.
TEST_F(ShownValues, TheWordEditorSwapsWordsOfTwoBytes) {
  gMainBuffer = new TBuffer(0x100, 16);
  zx::app::ZxApp app;
  zx::ui::WindowGroupUi ui(app);
  int start = 0;
  TChecksumRange range{0, 0xFF, 0};
  OnNextModal("memEditDialog", [](QWidget* w) {
    auto* editor = static_cast<zx::ui::CMemEditDialog*>(w);
    OnNextModal("swapDialog", [](QWidget* d) {
      EXPECT_EQ(zx::test::Child<QLineEdit>(d, "width")->text(), "2");
      static_cast<QDialog*>(d)->reject();
    });
    QTest::mouseClick(editor->Button("swap"), Qt::LeftButton);
    QTest::mouseClick(editor->Button("ok"), Qt::LeftButton);
  });
  EXPECT_EQ(ui.EditMainBufferWords(&start, 1, &range), 1);
  EXPECT_EQ(PendingModals(), 0);
}

// The print range takes any range inside the buffer, both of its ends included.
TEST_F(ShownValues, ThePrintRangeTakesBothEndsOfTheBuffer) {
  const struct {
    const char* from;
    const char* to;
    uint32_t start, end;
  } ranges[] = {{"0", "FF", 0, 0xFF}, {"0", "0", 0, 0}, {"FF", "FF", 0xFF, 0xFF}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.from + std::string("..") + r.to);
    zx::ui::PrintRangeDialog dialog(0x10, 0x20, 0x100, nullptr);
    dialog.show();
    TypeInto(dialog.From(), r.from);
    TypeInto(dialog.To(), r.to);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Start(), r.start);
    EXPECT_EQ(dialog.End(), r.end);
  }
}

// ---- The main window ----------------------------------------------------------------------------

// The File menu lists the recent data files before Exit, the Project menu the recent projects
// at its end: exactly the entries there are, newest first, each with its path as its tooltip.
TEST_F(ShownValues, TheMenusListExactlyTheRecentEntries) {
  zx::test::UseRuntimeProgramFolder();
  const struct { int files, projects; } rows[] = {{2, 1}, {4, 4}, {0, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.files << " files, " << row.projects << " projects");
    zx::app::RecentLists lists;
    std::vector<QString> files, projects;
    for (int i = row.files - 1; i >= 0; --i) {
      lists.dataFiles.Add(dataDir.File("data" + std::to_string(i) + ".bin"));
      files.insert(files.begin(),
                   QString::fromStdString(dataDir.File("data" + std::to_string(i) + ".bin")));
    }
    for (int i = row.projects - 1; i >= 0; --i) {
      lists.projects.Add(dataDir.File("job" + std::to_string(i) + ".zxp"));
      projects.insert(projects.begin(),
                      QString::fromStdString(dataDir.File("job" + std::to_string(i) + ".zxp")));
    }
    zx::test::WriteFileBytes(dataDir.File(zx::app::kRecentFile), zx::app::EncodeRecentFile(lists));
    zx::ui::Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    zx::ui::MainWindow& window = program.Window();
    const auto tips = [&window](const char* menuName, int firstId) {
      auto* menu = window.findChild<QMenu*>(menuName);
      std::vector<QString> shown;
      EXPECT_NE(menu, nullptr);
      if (menu == nullptr) return shown;
      for (QAction* a : menu->actions())
        for (int i = 0; i < zx::app::RecentList::kEntries; ++i)
          if (a == window.Action(firstId + i)) shown.push_back(a->toolTip());
      return shown;
    };
    EXPECT_EQ(tips("fileMenu", kCmdRecentFile1), files);
    EXPECT_EQ(tips("projectMenu", kCmdRecentProject1), projects);
    // The data files stand right before the separator above Exit.
    const QList<QAction*> file = zx::test::Child<QMenu>(&window, "fileMenu")->actions();
    const qsizetype exit = file.indexOf(window.Action(kCmdExit));
    ASSERT_GE(exit, 1 + row.files);
    EXPECT_TRUE(file[exit - 1]->isSeparator());
    for (int i = 0; i < row.files; ++i)
      EXPECT_EQ(file[exit - 1 - row.files + i], window.Action(kCmdRecentFile1 + i)) << i;
    program.Shutdown();
  }
}

// While a command runs (here About, its box open) closing the main window is refused: the command
// has its own way out; once it returned the window closes.
TEST_F(ShownValues, TheMainWindowStaysWhileACommandRuns) {
  zx::test::UseRuntimeProgramFolder();
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  ASSERT_TRUE(window.isVisible());
  OnNextModal("aboutDialog", [&window](QWidget* about) {
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    static_cast<QDialog*>(about)->reject();
  });
  window.Action(kCmdAbout)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  program.Shutdown();
}

// The About box shows its lines in their order and leaves out one it has no text for (ZxUsb's
// model line when no unit was found): no blank row between the others.
TEST_F(ShownValues, TheAboutBoxShowsOnlyTheLinesItHas) {
  const zx::app::AboutTexts texts{"About Zentrix-R7USB",
                                  "Kestrelon Rizirired Corp.",
                                  "Zentrix-R7PL/USB for Linux Ver. 14.20.00",
                                  {"USB driver version : 1.00.00.26", "", "USB communication Spec"},
                                  "",
                                  "no programmer"};
  zx::ui::AboutDialog about(texts, nullptr);
  QStringList shown;
  QLayout* layout = about.layout();
  for (int i = 0; i < layout->count(); ++i) {
    if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) shown << label->text();
  }
  EXPECT_EQ(
      shown,
      QStringList({"Kestrelon Rizirired Corp.", "Zentrix-R7PL/USB for Linux Ver. 14.20.00",
                   "USB driver version : 1.00.00.26", "USB communication Spec", "no programmer"}));
}

// A command runs without the event loop: what it changes is on the screen before it goes on. The
// status pane and the status bar are painted at each change, a log line at once, the progress
// dialog as soon as it opens, and it is hidden as soon as it closes.
TEST_F(ShownValues, TheMainWindowShowsEachChangeBeforeTheCommandGoesOn) {
  zx::test::UseRuntimeProgramFolder();
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();
  {
    PaintCounter paints;
    window.StatusChanged();
    EXPECT_GE(paints.Of(window.Pane()), 1);
    EXPECT_GE(paints.Of(window.statusBar()), 1);
    // And every field of the status bar, the programmer link's picture among them.
    for (const char* field : {"statusCount", "statusCounter", "statusLink"})
      EXPECT_GE(paints.Of(window.findChild<QLabel*>(field)), 1) << field;
  }
  PrintMsg(kMsgResult, "Drawn at once");
  ASSERT_FALSE(window.Log()->PaintedLines().empty());
  EXPECT_EQ(window.Log()->PaintedLines().back().text, ">>Drawn at once");
  {
    PaintCounter paints;
    ShowWorkDialog("Programming...", 1);
    ASSERT_NE(window.Progress(), nullptr);
    EXPECT_TRUE(window.Progress()->isVisible());
    EXPECT_GE(paints.Of(window.Progress()), 1);
  }
  const QPointer<zx::ui::WorkDialog> progress = window.Progress();
  CloseWorkDialog();
  EXPECT_EQ(window.Progress(), nullptr);
  ASSERT_FALSE(progress.isNull());
  EXPECT_FALSE(progress->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(progress.isNull());
  program.Shutdown();
}

// The main window's log closed down to nothing by its splitter keeps its end: lines logged while
// it is closed are there, the newest in view, when it is opened again.
TEST_F(ShownValues, TheMainWindowsLogOpensAgainOnTheNewestLine) {
  zx::test::UseRuntimeProgramFolder();
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  zx::ui::MsgLogView* log = window.Log();
  auto* splitter = qobject_cast<QSplitter*>(log->parentWidget());
  ASSERT_NE(splitter, nullptr);
  const QList<int> open = splitter->sizes();
  ASSERT_GT(open[0], 5 * log->LineHeight());
  for (int i = 0; i < 40; ++i)
    PrintMsg(kMsgInfo, "Before %d", i);
  QScrollBar* down = log->verticalScrollBar();
  ASSERT_GT(down->maximum(), 0);
  EXPECT_EQ(down->value(), down->maximum());
  for (const bool readingAbove : {false, true}) {
    SCOPED_TRACE(readingAbove ? "the user reading above" : "at the end");
    if (readingAbove) down->setValue(0);
    splitter->setSizes({0, open[0] + open[1]});
    QCoreApplication::processEvents();
    ASSERT_EQ(log->viewport()->height(), 0);
    EXPECT_EQ(down->value(), readingAbove ? 0 : down->maximum());
    for (int i = 0; i < 5; ++i)
      PrintMsg(kMsgInfo, "While closed %d", i);
    EXPECT_EQ(down->value(), down->maximum());
    splitter->setSizes(open);
    QCoreApplication::processEvents();
    EXPECT_EQ(down->value(), down->maximum());
    ASSERT_FALSE(log->PaintedLines().empty());
    EXPECT_EQ(log->PaintedLines().back().text, ">>While closed 4");
    zx::test::ExpectShownAsDrawn(log->viewport());
  }
  program.Shutdown();
}

}  // namespace
