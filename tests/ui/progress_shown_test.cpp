// What the progress dialog shows while a command steps through its range: one percentage, the
// one beside the bar, taken from the position as the engine's services compute it; the bar itself
// shows no text of its own (which could say another number than the label).
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

#include <string>
#include <vector>

#include "services/shell.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_window.h"
#include "ui/program.h"
#include "ui/work_dialog.h"

namespace {

class ProgressShown : public zx::test::WindowTest {
 protected:
  ~ProgressShown() override {
    CloseWorkDialog();
    ResetShellState();
  }
};

// The bar as the screen shows it.
QImage BarImage(QProgressBar* bar) {
  return bar->grab().toImage();
}

// The bar draws no text: what it would say (its format) changes none of its pixels, at any value.
void ExpectBarWithoutText(QProgressBar* bar) {
  EXPECT_FALSE(bar->isTextVisible());
  const QString format = bar->format();
  const QImage shown = BarImage(bar);
  bar->setFormat("88888%");
  const QImage other = BarImage(bar);
  bar->setFormat(format);
  EXPECT_TRUE(shown == other) << "the bar shows a text of its own at " << bar->value();
}

// The percentage beside the bar, and the bar at the same number.
void ExpectShown(zx::ui::WorkDialog* dialog, const QString& text) {
  EXPECT_EQ(dialog->PercentText()->text(), text);
  EXPECT_EQ(QString("%1%").arg(dialog->Bar()->value()), text) << "the bar and the label agree";
}

// A command's range stepped through with the engine's services: the label shows the percentage
// of each position (position / (total / 100) in single precision, truncated, at most 100), the
// bar the same, and the bar no text, for both kinds of dialog.
TEST_F(ProgressShown, EachStepOfARangeShowsItsPercentBesideATextlessBar) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  struct Checkpoint {
    int steps;  // WorkDlgStep calls since the range was set
    const char* shown;
  };
  const struct {
    const char* what;
    int total, position, step;
    std::vector<Checkpoint> checkpoints;  // in order; steps 0: as the range was set
  } ranges[] = {
      {"steps that divide the total: the last one ends on it",
       1000,
       0,
       250,
       {{0, "0%"}, {1, "25%"}, {2, "50%"}, {3, "75%"}, {4, "100%"}}},
      {"steps of 16 KiB through a million: the last one goes past the total",
       1000000,
       0,
       0x4000,
       {{0, "0%"}, {1, "1%"}, {7, "11%"}, {61, "99%"}, {62, "100%"}, {63, "100%"}}},
      {"steps of 7 through 300 (a third of a percent each time)",
       300,
       0,
       7,
       {{0, "0%"}, {1, "2%"}, {2, "4%"}, {42, "98%"}, {43, "100%"}}},
      {"a total of 3", 3, 0, 1, {{0, "0%"}, {1, "33%"}, {2, "66%"}, {3, "100%"}}},
      {"steps smaller than a percent: the percentage moves at whole percents only",
       1000,
       0,
       1,
       {{0, "0%"}, {9, "0%"}, {10, "1%"}, {19, "1%"}, {20, "2%"}}},
      {"a range set at a position already taken",
       200,
       150,
       10,
       {{0, "75%"}, {1, "80%"}, {5, "100%"}}},
      {"a total beyond single precision: one short of it is counted as the total",
       100000001,
       99999990,
       9,
       {{0, "99%"}, {1, "100%"}}},
  };
  for (int buttons : {0, 1}) {
    for (const auto& r : ranges) {
      SCOPED_TRACE(testing::Message() << r.what << (buttons ? ", with buttons" : ""));
      ShowWorkDialog("Programming...", buttons);
      zx::ui::WorkDialog* dialog = window.Progress();
      ASSERT_NE(dialog, nullptr);
      ExpectShown(dialog, "0%");
      WorkDlgSetRange(r.total, r.position, r.step);
      int taken = 0;
      for (const Checkpoint& c : r.checkpoints) {
        for (; taken < c.steps; ++taken)
          WorkDlgStep();
        SCOPED_TRACE(testing::Message() << "after " << c.steps << " steps");
        ExpectShown(dialog, c.shown);
        ExpectBarWithoutText(dialog->Bar());
      }
      CloseWorkDialog();
    }
  }
  program.Shutdown();
}

}  // namespace
