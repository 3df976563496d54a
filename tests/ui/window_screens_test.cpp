// The main window on a desk of two screens (the offscreen platform set up with two, side by
// side): a window left on either screen starts there again, and one left off both comes back
// onto the primary screen.
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <string>

#include "tests/ui/ui_fixture.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace {

// The program's one QApplication is made on first use, after this has set its platform
// (whatever platform the test was started with).
const bool kTwoScreens = setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZX_TWO_SCREENS, 1) == 0;

class MainWindowScreens : public zx::test::WindowTest {
 protected:
  MainWindowScreens() { zx::test::UseRuntimeProgramFolder(); }
};

TEST_F(MainWindowScreens, AWindowStartsOnTheScreenItWasLeftOn) {
  ASSERT_TRUE(kTwoScreens);
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2)
      << "the test program runs on the offscreen platform with two screens";
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect other = (screens[0] == QGuiApplication::primaryScreen() ? screens[1] : screens[0])
                          ->availableGeometry();
  ASSERT_FALSE(primary.intersects(other));

  const struct {
    const char* what;
    QPoint left;  // where the user leaves the window's top left corner
    QRect onto;   // the screen it must start on again, wholly
    bool stays;   // and at the very place it was left
  } cases[] = {
      {"on the primary screen", primary.topLeft() + QPoint(40, 30), primary, true},
      {"on the other screen", other.topLeft() + QPoint(200, 100), other, true},
      {"off both screens", QPoint(other.right() + 20000, other.bottom() + 3000), primary, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QRect left;
    {
      zx::ui::Program program(zx::ui::ProgramKind::kParallel);
      std::string error;
      ASSERT_TRUE(program.Start({}, &error)) << error;
      const QSize size = program.Window().minimumSize().expandedTo(QSize(500, 400));
      left = QRect(c.left, size);
      program.Window().setGeometry(left);
      ASSERT_EQ(program.Window().geometry(), left);
      program.Shutdown();
    }
    zx::ui::Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    const QRect shown = program.Window().geometry();
    EXPECT_TRUE(c.onto.contains(shown)) << testing::PrintToString(shown);
    EXPECT_EQ(shown.size(), left.size());
    if (c.stays) {
      EXPECT_EQ(shown, left);
    }
    program.Shutdown();
  }
}

}  // namespace
