// A stop signal (the session ending, the terminal's Ctrl+C) while a command runs: a real signal
// is delivered to the process at a chosen moment of a command on the simulated programmer. The
// command stops at its next step as by its Cancel, leaving the socket off, and the program then
// closes as File > Exit does.
#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_table.h"
#include "app/qt/sound_player.h"
#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/link/engine_state.h"
#include "platform/folders.h"
#include "services/shell.h"
#include "sim/sim_box.h"
#include "sim/sim_flash.h"
#include "streams/file_helpers.h"
#include "tests/support/live_parts.h"
#include "tests/support/sim_programmer.h"
#include "tests/ui/program_process.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_window.h"
#include "ui/mass_production_dialog.h"
#include "ui/program.h"
#include "ui/quit_signals.h"
#include "ui/work_dialog.h"

namespace {

using namespace zx::app;
using zx::ui::MainWindow;
using zx::ui::Program;

class StopSignal : public zx::test::WindowTest {
 protected:
  StopSignal() { zx::test::UseRuntimeProgramFolder(); }
  ~StopSignal() override {
    gStatCounters = TStatCounters{};
    zx::ResetDevicedbState();
  }

  // What the user of a stuck program would do: Cancel and Stop, then leave the event loop.
  static void Rescue() {
    if (gWorkDialog != nullptr) gWorkDialog->cancel = 1;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* mass = dynamic_cast<zx::ui::MassProductionDialog*>(window);
          mass != nullptr && mass->isVisible())
        mass->StopButton()->click();
    QApplication::exit(1);
  }
};

std::string Title(const MainWindow& window) {
  return window.Progress() ? window.Progress()->windowTitle().toStdString() : "";
}

// The command runs from the main loop, as a menu command does; the signal is raised when
// `moment` first holds during the command (a check at every round of the events the command
// lets through). The loop must end by the signal's own exit (0), the command having stopped
// as by Cancel: the log shows how it ended, the socket is off, and the state files are written
// when the program then closes.
TEST_F(StopSignal, DuringACommandStopsItAsCancelThenClosesAsExitDoes) {
  struct Row {
    const char* what;
    int command;
    std::function<bool(MainWindow&)> moment;
    const char* ending;  // the log line of the command's end
    // The windows that open before the command runs, each with what the user does there.
    std::vector<std::pair<const char*, std::function<void(QWidget*)>>> before;
  };
  const auto press = [](QMessageBox::StandardButton button) {
    return [button](QWidget* box) { qobject_cast<QMessageBox*>(box)->button(button)->click(); };
  };
  const auto ok = [](QWidget* dialog) { QMetaObject::invokeMethod(dialog, "accept"); };
  const Row rows[] = {
      {"Program, in the programming pass",
       kCmdProgram,
       [](MainWindow& w) {
         return Title(w).rfind("Programming...", 0) == 0 && w.Progress()->Bar()->value() >= 10;
       },
       "User break !",
       {}},
      {"Compare, waiting for Next at the first difference",
       kCmdCompare,
       [](MainWindow& w) { return w.Progress() && w.Progress()->NextButton()->isEnabled(); },
       "User break !",
       {}},
      {"Mass production, waiting for the device to be taken out",
       kCmdMassProduction,
       [](MainWindow&) {
         for (QWidget* window : QApplication::topLevelWidgets())
           if (dynamic_cast<zx::ui::MassProductionDialog*>(window) && window->isVisible())
             return true;
         return false;
       },
       "End of Mass Production Mode !",
       {{"QMessageBox", press(QMessageBox::Ok)},  // enter the mode
        {"QMessageBox", press(QMessageBox::No)},  // no capacitor adapter
        {"sheetDialog", ok},                      // the operation options
        {"sheetDialog", ok},                      // the configuration
        {"statConfigDialog", ok}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::remove(dataDir.File("laststat.dat").c_str());
    Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    program.Sounds().SetMuted(true);
    TSelectedDevice device;
    zx::RegisterDevicedbTypes();
    ASSERT_TRUE(zx::test::FindSampleDevice("Generic", "29F010", &device));
    ASSERT_TRUE(program.App().ChangeDevice(device));
    auto* chip = dynamic_cast<zx::SimNorFlash*>(program.App().Link().Box()->Chip());
    ASSERT_NE(chip, nullptr);
    const int size = gMainBuffer->Size();
    for (int a = 0; a < size; ++a) {
      const auto value = static_cast<uint8_t>(a % 255);  // never the erased 0xFF
      gMainBuffer->Write(&value, a, 1);
    }
    MainWindow& window = program.Window();
    QAction* action = window.Action(row.command);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());

    int code = -1;
    int raised = 0;
    int percentAtSignal = -1;
    {
      const zx::ui::QuitOnSignals stopSignals;
      QTimer moment;  // every round of events, also those the command's polls let through
      QObject::connect(&moment, &QTimer::timeout, [&] {
        if (raised == 0 && row.moment(window)) {
          ++raised;
          percentAtSignal = window.Progress() ? window.Progress()->Bar()->value() : -1;
          std::raise(SIGTERM);
        }
      });
      moment.start(0);
      QTimer watchdog;  // fires only when the signal left the command running
      watchdog.setSingleShot(true);
      QObject::connect(&watchdog, &QTimer::timeout, &Rescue);
      watchdog.start(120000);
      for (const auto& [name, act] : row.before)
        zx::test::OnNextModal(name, act);
      QTimer::singleShot(0, action, &QAction::trigger);
      code = QApplication::exec();
      struct sigaction now = {};
      sigaction(SIGTERM, nullptr, &now);
      EXPECT_EQ(now.sa_handler, SIG_DFL) << "a second signal ends the process";
    }
    EXPECT_EQ(zx::test::PendingModals(), 0);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(code, 0) << "the loop ended by the watchdog, not by the signal";
    EXPECT_FALSE(program.App().Busy());
    EXPECT_EQ(zx::test::LiveParts(program.App().Link().Box()->Socket()), "")
        << "the socket after the stop";
    program.App().Log().FlushToLogFile();
    const std::string log = zx::test::ReadFileText(program.App().Log().LogFilePath());
    EXPECT_NE(log.find(row.ending), std::string::npos) << log;
    EXPECT_EQ(log.find("Programming complete."), std::string::npos);
    if (row.command == kCmdProgram) {
      // Stopped at the next poll: at most the chunk under way and one more were programmed.
      int programmed = 0;
      for (uint8_t b : chip->Bytes())
        programmed += b != 0xFF;
      EXPECT_GT(programmed, 0);
      EXPECT_LE(programmed, static_cast<int64_t>(size) * (percentAtSignal + 2) / 100)
          << "signal at " << percentAtSignal << "%";
    }
    if (row.command == kCmdCompare) {
      size_t differences = 0;
      for (size_t at = log.find("Device data ="); at != std::string::npos;
           at = log.find("Device data =", at + 1))
        ++differences;
      EXPECT_EQ(differences, 1u);
    }
    // The program closes as File > Exit does.
    program.Shutdown();
    EXPECT_TRUE(CanOpenFile(dataDir.File("laststat.dat").c_str()));
    EXPECT_TRUE(CanOpenFile(dataDir.File("RecentFile.dat").c_str()));
  }
}

// Once the program is asked to stop, every later dialog with buttons starts cancelled and a
// wait for Next ends as Cancel at once; a dialog without buttons (a file being read) is left
// to finish. Taking the handler away takes the request back.
TEST_F(StopSignal, EveryLaterCommandOfTheRunIsCancelledToo) {
  Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  QTimer watchdog;  // a wait for Next that was not cancelled ends by Next, failing the test
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (gWorkDialog != nullptr) gWorkDialog->next = 1;
    QApplication::exit(1);
  });
  {
    const zx::ui::QuitOnSignals stopSignals;
    QTimer::singleShot(0, [] { std::raise(SIGINT); });
    watchdog.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_TRUE(zx::ui::WorkDialog::StopRequested());
    ShowWorkDialog("Comparing", 1);
    EXPECT_EQ(WorkDlgPoll(), 1);
    watchdog.start(10000);
    EXPECT_EQ(WorkDlgWaitNext(), 1);
    watchdog.stop();
    ShowWorkDialog("Read a binary file to buffer", 0);
    EXPECT_EQ(WorkDlgPoll(), 0);
    CloseWorkDialog();
  }
  EXPECT_FALSE(zx::ui::WorkDialog::StopRequested());
  ShowWorkDialog("Comparing", 1);
  EXPECT_EQ(WorkDlgPoll(), 0);
  CloseWorkDialog();
  program.Shutdown();
}

// The program's run as its main() has it: a named file that cannot be read ends it before it
// starts, with the reason in a box and the status 1; once started, its loop runs until a stop
// signal, and it then closes as File > Exit does, with the status 0 and its state written.
TEST_F(StopSignal, TheProgramsRunTellsWhyItCannotStartOrRunsUntilStopped) {
  QTimer watchdog;  // fires only when a loop ran that the run should not have, or kept on
  QObject::connect(&watchdog, &QTimer::timeout, &Rescue);
  watchdog.start(30000);
  {
    const std::string missing = dataDir.File("missing.prj");
    Program program(zx::ui::ProgramKind::kParallel);
    zx::test::OnNextModal("QMessageBox", [&missing](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text().toStdString(), "Can not open file : " + missing + " !");
      EXPECT_EQ(box->windowTitle().toStdString(), zx::ProductName());
      EXPECT_EQ(box->icon(), QMessageBox::Critical);
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(program.Run({missing}), 1);
    EXPECT_EQ(zx::test::PendingModals(), 0);
    EXPECT_FALSE(CanOpenFile(dataDir.File("ZxWindow.ini").c_str()));
  }
  Program program(zx::ui::ProgramKind::kParallel);
  int raised = 0;
  QTimer listening;  // the signal is raised once the program listens for it
  QObject::connect(&listening, &QTimer::timeout, [&] {
    struct sigaction now = {};
    sigaction(SIGTERM, nullptr, &now);
    if (raised == 0 && now.sa_handler != SIG_DFL) {
      ++raised;
      std::raise(SIGTERM);
    }
  });
  listening.start(0);
  EXPECT_EQ(program.Run({}), 0);
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(CanOpenFile(dataDir.File("ZxWindow.ini").c_str()));
  struct sigaction after = {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL) << "the handler goes with the run";
}

// The handler's pipe goes with it: a program that sets it up and takes it away again, as each
// run of the windows does, keeps no descriptor of it open.
TEST_F(StopSignal, TheHandlerClosesItsPipeWhenItGoes) {
  const auto openFiles = [] {
    QDir fds("/proc/self/fd");
    return fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
  };
  const qsizetype before = openFiles();
  for (int run = 0; run < 3; ++run) {
    const zx::ui::QuitOnSignals stopSignals;
    EXPECT_EQ(openFiles(), before + 2) << run;  // its two ends
  }
  EXPECT_EQ(openFiles(), before);
}

// Whether process `pid` has a handler of its own for `signal` (its SigCgt mask).
bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// Waits (up to 60 s) until process `pid` listens for SIGTERM, sends it and waits for the
// process to end; its exit status in *status. Fails when it ended before or does not end.
void StopWhenListening(pid_t pid, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;
  while (!CatchesSignal(pid, SIGTERM) && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(pid, status, WNOHANG) == pid;
    if (ended) break;
    usleep(20000);
  }
  ASSERT_FALSE(ended) << "the program ended before it listened for a stop";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(pid, status, WNOHANG) == pid;
    if (!ended) usleep(20000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    FAIL() << "the program did not end on SIGTERM";
  }
}

// Each program in a process of its own, started as a user starts it, on the simulated
// programmer. Once it listens for a stop signal (its main loop runs), SIGTERM closes it as
// File > Exit does: its exit status is 0 and its window's state is written.
TEST(ProgramProcess, AStopSignalEndsItWithStatusZeroAndItsStateWritten) {
  for (const char* program : {ZX_PAR_PROGRAM, ZX_USB_PROGRAM}) {
    SCOPED_TRACE(program);
    zx::test::TempDir home;
    pid_t pid = 0;
    ASSERT_EQ(zx::test::SpawnProgram(program, home.path(), &pid), 0);
    int status = 0;
    StopWhenListening(pid, &status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(home.File("ZxWindow.ini")));
  }
}

// A program that starts on a data folder another one holds shows a box while it starts; the
// session ending then (SIGTERM) closes the box and the program as File > Exit does: status 0,
// and its log file holds what it said, the holder's folder untouched.
TEST(ProgramProcess, AStopSignalWhileTheStartsBoxIsOpenEndsItAsExitDoes) {
  zx::test::TempDir home;
  pid_t holder = 0;
  ASSERT_EQ(zx::test::SpawnProgram(ZX_PAR_PROGRAM, home.path(), &holder), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!CatchesSignal(holder, SIGTERM) && waitpid(holder, nullptr, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    usleep(20000);
  ASSERT_TRUE(CatchesSignal(holder, SIGTERM)) << "the first program did not start";
  std::vector<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    before.push_back(entry.path().filename().string());
  pid_t second = 0;
  ASSERT_EQ(zx::test::SpawnProgram(ZX_PAR_PROGRAM, home.path(), &second), 0);
  int status = 0;
  StopWhenListening(second, &status);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  std::string logged;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(before.begin(), before.end(), name) == before.end())
      logged += name + ":\n" + zx::test::ReadFileText(entry.path().string());
  }
  const std::string said = "is in use by ZxPar (process " + std::to_string(holder) + ") !";
  EXPECT_NE(logged.find(said), std::string::npos) << logged;
  int holderStatus = 0;
  StopWhenListening(holder, &holderStatus);
  EXPECT_TRUE(WIFEXITED(holderStatus) && WEXITSTATUS(holderStatus) == 0);
}

}  // namespace
