// The main window's placement: every placement that is saved is read back as it was, and a
// window off every screen comes back onto one at the next start.
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/qt/window_placement.h"
#include "streams/file_helpers.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace {

using namespace zx::app;

TEST(WindowPlacementText, EverySavedRectangleReadsBack) {
  const struct {
    QRect rect;
    const char* text;
  } kept[] = {
      {QRect(QPoint(100, 50), QPoint(759, 529)), "0100 0050 0760 0530"},
      {QRect(-50, -20, 660, 480), "-050 -020 0610 0460"},
      {QRect(-5000, -3000, 660, 480), "-5000 -3000 -4340 -2520"},  // far up and to the left
      {QRect(12000, 50, 660, 480), "12000 0050 12660 0530"},       // far to the right
      {QRect(0, 0, 9000, 9000), "0000 0000 9000 9000"},
      {QRect(-999, 9999, 1, 1), "-999 9999 -998 10000"},
      {QRect(QPoint(-100000, -100000), QPoint(759, 529)), "-100000 -100000 0760 0530"},  // limit
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RectText(c.rect), c.text);
    QRect back;
    ASSERT_TRUE(ParseRectText(c.text, &back));
    EXPECT_EQ(back, c.rect);
  }
  // What cannot be kept as it is still reads back: moved inside the limit, at least 1 x 1.
  const QRect moved[] = {QRect(-200000, 0, 660, 480), QRect(150000, 0, 660, 480),
                         QRect(0, -150000, 660, 480), QRect(0, 150000, 660, 480),
                         QRect(10, 10, 0, 0),         QRect()};
  for (const QRect& r : moved) {
    SCOPED_TRACE(RectText(r).toStdString());
    QRect back;
    ASSERT_TRUE(ParseRectText(RectText(r), &back));
    EXPECT_EQ(back.size(), r.size().expandedTo(QSize(1, 1)));
    EXPECT_LE(std::abs(back.left()), kPlacementLimit);
    EXPECT_LE(std::abs(back.top()), kPlacementLimit);
  }
  // Only the writer's own form is taken.
  for (const char* bad : {"0-50 0020 0610 0460", "+100 0050 0760 0530", " 100 0050 0760 0530",
                          "0100  0050 0760 0530", "0100 0050 0760 05300", "0100 0050 0760 0530 ",
                          "100001 0050 100661 0530", "0760 0050 0100 0530", "0100 0050 0100 0530",
                          "-100001 0050 0760 0530", "0100 -100001 0760 0530"}) {
    QRect unchanged(1, 2, 3, 4);
    EXPECT_FALSE(ParseRectText(bad, &unchanged)) << bad;
    EXPECT_EQ(unchanged, QRect(1, 2, 3, 4)) << bad;
  }
}

TEST(WindowPlacementScreens, AWindowOffEveryScreenComesBackOnTheFirst) {
  const QList<QRect> screens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
  const struct {
    const char* what;
    QRect rect;
    QRect placed;
  } cases[] = {
      {"on the first screen", QRect(100, 50, 660, 480), QRect(100, 50, 660, 480)},
      {"on the second screen", QRect(2000, 300, 660, 480), QRect(2000, 300, 660, 480)},
      {"mostly on the second screen", QRect(1100, 900, 660, 480), QRect(1280, 600, 660, 480)},
      {"far to the left", QRect(-5000, -3000, 660, 480), QRect(0, 0, 660, 480)},
      {"far to the right", QRect(12000, 50, 660, 480), QRect(620, 50, 660, 480)},
      {"below both", QRect(1500, 5000, 660, 480), QRect(620, 320, 660, 480)},
      {"larger than the first", QRect(-5000, 0, 4000, 3000), QRect(0, 0, 1280, 800)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaceOnScreens(c.rect, screens), c.placed) << c.what;
  EXPECT_EQ(PlaceOnScreens(QRect(-5000, 0, 660, 480), {}), QRect(-5000, 0, 660, 480));
}

class MainWindowPlacement : public zx::test::WindowTest {
 protected:
  MainWindowPlacement() { zx::test::UseRuntimeProgramFolder(); }

  WindowPlacement Saved() {
    QSettings saved(QString::fromStdString(dataDir.File("ZxWindow.ini")), QSettings::IniFormat);
    return ReadPlacement(saved);
  }
  static QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// The user leaves the window far off the screen: that placement is saved and read back as it
// was, and the next start shows the window on the screen, where it is saved from then on.
TEST_F(MainWindowPlacement, AWindowLeftOffTheScreenIsKeptAndBroughtBack) {
  QRect away;
  {
    zx::ui::Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    // A size the window may take: never below its smallest readable size.
    const QSize size = program.Window().minimumSize().expandedTo(QSize(500, 400));
    ASSERT_TRUE(size.width() <= Screen().width() && size.height() <= Screen().height());
    away = QRect(QPoint(Screen().right() + 20000, Screen().bottom() + 3000), size);
    program.Window().setGeometry(away);
    ASSERT_EQ(program.Window().geometry(), away);
    program.Shutdown();
  }
  EXPECT_EQ(Saved().normal, away);

  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  const QRect shown = program.Window().geometry();
  EXPECT_TRUE(Screen().contains(shown)) << shown.x() << "," << shown.y();
  EXPECT_EQ(shown.size(), away.size());
  program.Shutdown();
  EXPECT_EQ(Saved().normal, shown);
}

// A window left minimised or maximised starts so again, and is saved so again.
TEST_F(MainWindowPlacement, AMinimisedOrMaximisedWindowStartsSo) {
  const struct {
    const char* what;
    Qt::WindowState state;
  } cases[] = {{"minimised", Qt::WindowMinimized}, {"maximised", Qt::WindowMaximized}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int start = 0; start < 2; ++start) {
      zx::ui::Program program(zx::ui::ProgramKind::kParallel);
      std::string error;
      ASSERT_TRUE(program.Start({}, &error)) << error;
      zx::ui::MainWindow& window = program.Window();
      if (start == 0)
        window.setWindowState(c.state);
      else
        EXPECT_EQ(window.windowState(), c.state);
      program.Shutdown();
      EXPECT_EQ(Saved().minimised, c.state == Qt::WindowMinimized);
      EXPECT_EQ(Saved().maximised, c.state == Qt::WindowMaximized);
    }
  }
}

// A window closed while minimised from maximised: every start after it shows the window
// minimised, a restore gives it back maximised, and each exit saves "icon" and "max" as the
// window was left, so "maximised" is never lost.
TEST_F(MainWindowPlacement, AWindowMinimisedFromMaximisedRestoresMaximisedAtEveryStart) {
  const Qt::WindowStates kMinimisedFromMaximised = Qt::WindowMinimized | Qt::WindowMaximized;
  const struct {
    const char* what;
    Qt::WindowStates shown;              // at the start
    std::function<void(QWidget&)> user;  // what the user does before closing it
    Qt::WindowStates left;               // the state the window is closed in
    bool icon, max;                      // what the exit saves
  } starts[] = {
      {"first start: maximised, then minimised", Qt::WindowNoState,
       [](QWidget& w) {
         w.setWindowState(Qt::WindowMaximized);
         w.setWindowState(w.windowState() | Qt::WindowMinimized);
       },
       kMinimisedFromMaximised, true, true},
      {"second start: closed while still minimised", kMinimisedFromMaximised, [](QWidget&) {},
       kMinimisedFromMaximised, true, true},
      {"third start: restored", kMinimisedFromMaximised,
       [](QWidget& w) { w.setWindowState(w.windowState() & ~Qt::WindowMinimized); },
       Qt::WindowMaximized, false, true},
      {"fourth start", Qt::WindowMaximized, [](QWidget&) {}, Qt::WindowMaximized, false, true},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.what);
    zx::ui::Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    zx::ui::MainWindow& window = program.Window();
    EXPECT_EQ(window.windowState(), s.shown);
    s.user(window);
    EXPECT_EQ(window.windowState(), s.left);
    if (!(s.left & Qt::WindowMinimized) && (s.left & Qt::WindowMaximized)) {
      // Restored maximised: the window fills the screen.
      QCoreApplication::processEvents();
      EXPECT_TRUE(window.isMaximized());
      EXPECT_EQ(window.frameGeometry().size(), Screen().size());
    }
    program.Shutdown();
    EXPECT_EQ(Saved().minimised, s.icon);
    EXPECT_EQ(Saved().maximised, s.max);
  }
}

}  // namespace
