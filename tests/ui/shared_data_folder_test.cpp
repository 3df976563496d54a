// Two programs on one data folder, as a user runs them: the real ZxPar runs in a process of its
// own and holds the folder; the program started here after it says so in a box at start, works
// as usual, and at exit leaves every file of the holder's kept state and settings as it was
// (the window placement and Change Device's state among them); at exit it says whether the
// holder still holds the folder or held it when this program started. Once the holder is
// killed, the next program owns the folder: it says nothing and saves its state.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/qt/sound_player.h"
#include "app/zx_app.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group_factory.h"
#include "streams/file_helpers.h"
#include "tests/ui/program_process.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace {

using namespace zx::app;
using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::TypeInto;
using zx::ui::Program;

// The files the data folder's owner keeps and writes at exit.
const char* const kKept[] = {"laststat.dat",   "LptNum.dat", "FileDir.dat",
                             "RecentFile.dat", "SelDev.dat", "ZxWindow.ini"};

class SharedDataFolder : public zx::test::WindowTest {
 protected:
  SharedDataFolder() { zx::test::UseRuntimeProgramFolder(); }
  ~SharedDataFolder() override {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
    zx::ResetDevicedbState();
  }

  // One run of the program here: `user` is what the user does in it; `box` the text of the box
  // its start shows (empty: none). Returns what it logged.
  std::string RunHere(const std::function<void(Program&)>& user, const std::string& box) {
    if (!box.empty()) {
      OnNextModal("QMessageBox", [box](QWidget* w) {
        auto* message = qobject_cast<QMessageBox*>(w);
        EXPECT_EQ(message->text().toStdString(), box);
        EXPECT_EQ(message->icon(), QMessageBox::Warning);
        message->accept();
      });
    }
    Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    EXPECT_TRUE(program.Start({}, &error)) << error;
    EXPECT_EQ(PendingModals(), 0);
    program.Sounds().SetMuted(true);
    user(program);
    const std::string log = program.App().Log().LogFilePath();
    program.Shutdown();
    return zx::test::ReadFileText(log);
  }

  // "Change Device" with the sample device found by `typed`, and a window moved to `at`.
  static void ChooseDeviceAndMove(Program& program, const char* typed, QPoint at) {
    OnNextModal("changeDeviceDialog", [typed](QWidget* dialog) {
      auto* search = dialog->findChild<QComboBox*>("searchBox");
      ASSERT_NE(search, nullptr);
      TypeInto(search->lineEdit(), typed);
      QTest::keyClick(search->lineEdit(), Qt::Key_Return);
    });
    program.Window().Action(kCmdChange)->trigger();
    EXPECT_EQ(PendingModals(), 0);
    program.Window().move(at);
  }

  std::map<std::string, std::string> KeptFiles() {
    std::map<std::string, std::string> files;
    for (const char* name : kKept)
      files[name] = zx::test::ReadFileText(dataDir.File(name));
    return files;
  }

  // The real ZxPar on this data folder, on the simulated programmer; returns once it holds the
  // folder (its lock file names it).
  void StartHolder() {
    ASSERT_EQ(zx::test::SpawnProgram(ZX_PAR_PROGRAM, dataDir.path(), &holder_), 0);
    const std::string named = "ZxPar " + std::to_string(holder_) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (zx::test::ReadFileText(dataDir.File("ZxDataFolder.lck")) != named) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the holder did not start";
      ASSERT_NE(waitpid(holder_, nullptr, WNOHANG), holder_) << "the holder ended";
      usleep(20000);
    }
  }
  // The holder crashes: it writes nothing, and the kernel drops its lock.
  void KillHolder() {
    ASSERT_EQ(kill(holder_, SIGKILL), 0);
    ASSERT_EQ(waitpid(holder_, nullptr, 0), holder_);
    holder_ = 0;
  }

  pid_t holder_ = 0;
};

TEST_F(SharedDataFolder, TheSecondProgramSaysSoAndLeavesTheHoldersStateAlone) {
  // The holder's state, as it left it last time: a device chosen in "Change Device", a window
  // placement.
  RunHere([](Program& p) { ChooseDeviceAndMove(p, "27c256", QPoint(40, 30)); }, "");
  const std::map<std::string, std::string> held = KeptFiles();
  for (const auto& [name, bytes] : held)
    ASSERT_FALSE(bytes.empty()) << name;

  StartHolder();
  const std::string holder = "ZxPar (process " + std::to_string(holder_) + ")";
  const std::string log = RunHere(
      [](Program& p) {
        EXPECT_FALSE(p.App().OwnsDataFolder());
        EXPECT_EQ(p.Window().Pane()->Field("device").toStdString(), "Generic 27C256");
        ChooseDeviceAndMove(p, "28c64", QPoint(90, 70));
        EXPECT_EQ(p.Window().Pane()->Field("device").toStdString(), "Generic 28C64");
      },
      "The data folder " + dataDir.path() + " is in use by " + holder +
          " !\nThis program works as usual, but its settings and last state will not be saved "
          "at exit.");
  for (const char* line :
       {"The data folder %s is in use by %s !",
        "Settings and last state will not be saved at exit.",
        "Settings and last state not saved : the data folder is in use by %s !"}) {
    std::string want = line;
    if (const size_t at = want.find("%s is in use by %s"); at != std::string::npos)
      want.replace(at, 18, dataDir.path() + " is in use by " + holder);
    else if (const size_t by = want.find("%s"); by != std::string::npos)
      want.replace(by, 2, holder);
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  }
  EXPECT_EQ(KeptFiles(), held);

  // The holder is killed while the second program runs: at exit the second says that the folder
  // belonged to it, not that it is in use, and still leaves the state alone.
  KillHolder();
  StartHolder();
  const std::string gone = "ZxPar (process " + std::to_string(holder_) + ")";
  const std::string log2 = RunHere(
      [this](Program& p) {
        EXPECT_FALSE(p.App().OwnsDataFolder());
        ChooseDeviceAndMove(p, "28c64", QPoint(90, 70));
        KillHolder();
      },
      "The data folder " + dataDir.path() + " is in use by " + gone +
          " !\nThis program works as usual, but its settings and last state will not be saved "
          "at exit.");
  const std::string belonged = "Settings and last state not saved : the data folder belonged to " +
                               gone + " when this program started !";
  EXPECT_NE(log2.find(belonged), std::string::npos) << log2;
  EXPECT_EQ(log2.find("not saved : the data folder is in use"), std::string::npos) << log2;
  EXPECT_EQ(KeptFiles(), held);

  RunHere(
      [](Program& p) {
        EXPECT_TRUE(p.App().OwnsDataFolder());
        ChooseDeviceAndMove(p, "28c64", QPoint(90, 70));
      },
      "");
  // Its device, Change Device's history and its placement are kept.
  const std::map<std::string, std::string> now = KeptFiles();
  for (const char* name : {"laststat.dat", "SelDev.dat", "ZxWindow.ini"})
    EXPECT_NE(now.at(name), held.at(name)) << name << " is written by the folder's owner";
}

}  // namespace
