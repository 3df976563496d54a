// The application's questions, Cancels and visible state as a user meets them, through the real
// windows on the simulated programmer: the statistics gate and the counters the status pane and
// the status bar show after counting, the retry when no programmer answers, every dialog of the
// application's commands answered each way, and the state a project or the last-state file
// brings back.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/message_log.h"
#include "app/qt/sound_player.h"
#include "app/qt/window_placement.h"
#include "app/seldev_state.h"
#include "app/settings_files.h"
#include "buffers/buffer.h"
#include "buffers/checksum_field.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/logic_group.h"
#include "engine/groups/mem_group.h"
#include "engine/link/engine_state.h"
#include "sim/sim_box.h"
#include "sim/sim_eprom.h"
#include "sim/sim_logic.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_pic16.h"
#include "sim/sim_usb_bus.h"
#include "sim/sim_usb_link.h"
#include "sim/sim_usb_unit.h"
#include "streams/file_helpers.h"
#include "tests/support/live_parts.h"
#include "tests/support/sim_programmer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/elided_label.h"
#include "ui/help.h"
#include "ui/log_edit_dialog.h"
#include "ui/main_window.h"
#include "ui/mem_edit_dialog.h"
#include "ui/msg_log_view.h"
#include "ui/program.h"
#include "ui/select_device_dialog.h"
#include "ui/self_test_dialog.h"
#include "ui/sheet_dialog.h"
#include "ui/stat_config_dialog.h"
#include "ui/vec_edit_dialog.h"
#include "usb/usb_unit.h"

namespace {

using namespace zx::app;
using zx::test::ClickRadio;
using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::PressOk;
using zx::test::TypeInto;
using zx::ui::MainWindow;
using zx::ui::Program;
using zx::ui::ProgramKind;
using Act = std::function<void(QWidget*)>;

// Presses a button of the message box that opened, after checking its text.
Act Answer(QMessageBox::StandardButton button, const std::string& text) {
  return [button, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), text);
    ASSERT_NE(box->button(button), nullptr) << text;
    QTest::mouseClick(box->button(button), Qt::LeftButton);
  };
}

// Cancel by the key a user presses.
void Escape(QWidget* dialog) {
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
}

// Chooses a file in a (non-native) file dialog: the name typed, then the dialog's accept. A
// question the dialog itself asks (whether to replace a file) opens inside its accept: `then`
// are that question and every window that follows it, in order. When the dialog stays open
// (it was told not to replace the file), it is cancelled.
Act ChooseFile(const std::string& path, std::vector<std::pair<const char*, Act>> then = {}) {
  return [path, then](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The program's own dialog on every desktop, never the platform's.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // It offers the files of the command's kinds by their patterns.
    EXPECT_TRUE(dialog->nameFilters().join(";;").contains("(*."))
        << dialog->nameFilters().join(";;").toStdString();
    TypeInto(zx::test::Child<QLineEdit>(dialog, "fileNameEdit"), QString::fromStdString(path));
    dialog->selectFile(QString::fromStdString(path));
    for (const auto& [name, act] : then)
      OnNextModal(name, act);
    QMetaObject::invokeMethod(dialog, "accept");
    if (dialog->isVisible()) dialog->reject();
  };
}

class Application : public zx::test::WindowTest {
 protected:
  Application() {
    clock.SetStepPerReadUs(2);
    gStatCounters = TStatCounters{};
    Start();
  }
  ~Application() override {
    EXPECT_EQ(PendingModals(), 0);
    if (program) program->Shutdown();
    gStatCounters = TStatCounters{};
    zx::ResetDevicedbState();
  }

  void Start(const std::vector<std::string>& arguments = {},
             ProgramKind kind = ProgramKind::kParallel) {
    program = std::make_unique<Program>(kind);
    std::string error;
    ASSERT_TRUE(program->Start(arguments, &error)) << error;
    program->Sounds().SetMuted(true);
  }
  void Restart(const std::vector<std::string>& arguments = {},
               ProgramKind kind = ProgramKind::kParallel) {
    program->Shutdown();
    program.reset();
    Start(arguments, kind);
  }

  // Selects a sample device as "Change Device" does.
  void Select(const char* name) {
    TSelectedDevice device;
    zx::RegisterDevicedbTypes();
    ASSERT_TRUE(zx::test::FindSampleDevice("Generic", name, &device));
    ASSERT_TRUE(program->App().ChangeDevice(device));
  }

  // A command as the user gives it: its menu or toolbar action (the few commands without one,
  // as the message log's view gives them).
  void Run(int id) {
    if (QAction* action = Window().Action(id)) {
      ASSERT_TRUE(action->isEnabled()) << id;
      action->trigger();
    } else {
      program->App().Execute(id);
    }
  }

  // Another device first, then Load Project with the file chosen in its dialog.
  void LoadProjectOver(const char* otherDevice, const std::string& project) {
    Select(otherDevice);
    OnNextModal("loadProjectDialog", ChooseFile(project));
    OnNextModal("QMessageBox", Answer(QMessageBox::Ok, "Load project file : " + project + " !"));
    Run(kCmdLoadProject);
  }

  MainWindow& Window() { return program->Window(); }
  zx::SimBox* Box() { return program->App().Link().Box(); }
  std::string Field(const char* name) { return Window().Pane()->Field(name).toStdString(); }
  std::string Bar(const char* name) { return Window().StatusText(name).toStdString(); }
  // Everything logged so far, the filed lines and those on screen.
  std::string LogText() {
    program->App().Log().FlushToLogFile();
    return zx::test::ReadFileText(program->App().Log().LogFilePath());
  }
  static int Occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  }
  // A fresh chip in the socket; `faulty`: one whose cell 4 keeps bit 0 set.
  zx::SimEprom27C256* FreshChip(bool faulty = false) {
    Box()->Remove();
    auto chip = std::make_unique<zx::SimEprom27C256>();
    if (faulty) chip->StickBits(4, 0x01, 0x01);
    zx::SimEprom27C256* raw = chip.get();
    EXPECT_TRUE(Box()->Insert(std::move(chip)));
    return raw;
  }

  std::unique_ptr<Program> program;
};

// ---- The statistics gate and the counters --------------------------------------------------

// The program's pass and fail sounds are the wave files that lie beside it.
TEST_F(Application, TheSoundsAreTheWaveFilesOfTheProgramsFolder) {
  if (!zx::app::SoundPlayer::CanPlayWaveFiles()) GTEST_SKIP() << "built without Qt Multimedia";
  zx::app::SoundPlayer& sounds = program->Sounds();
  sounds.SetMuted(false);
  sounds.SetAudioOutput(true);
  sounds.Play(zx::Sound::kDing);
  const std::string folder = std::string(std::getenv("ZX_RUNTIME_DIR")) + "/";
  for (const auto& [sound, file] :
       {std::pair{zx::Sound::kDing, "Ding.wav"}, std::pair{zx::Sound::kChord, "Chord.wav"}}) {
    EXPECT_EQ(sounds.WaveSource(sound), folder + file);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(sounds.WaveSource(sound)))) << file;
  }
}

// Each device command passes the statistics gate: it asks only when its operation is counted,
// Count and Alarm are both on and a limit is met, and No leaves the device untouched. The
// status pane and the status bar show the counters as they are afterwards.
TEST_F(Application, TheStatisticsGateAndTheCountersTheUserSees) {
  Box()->SetLifeCounter(1000);
  Select("27C256");
  ASSERT_EQ(gDemoMode, 0);
  gCurrentGroup->Options()->numbers[kOptEndAddress] = 0x3F;  // 64 cells
  for (int i = 0; i < 64; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(0x30 + i));
  constexpr uint32_t kCount = 1, kAlarm = 2, kProgram = 8, kBlankCheck = 32;
  constexpr const char* kGate =
      "Statistic counter exceed preset value ! Press OK if you want to continue !";
  enum class Asked { kNo, kAnswerYes, kAnswerNo };
  struct Row {
    const char* what;
    int command;
    uint32_t flags;
    int count, failures;  // before (target 3, at most 2 failures)
    Asked asked;
    bool faultyChip;
    bool runs;
    int countAfter, failuresAfter;
  };
  const Row rows[] = {
      {"under both limits: a pass counts", kCmdProgram, kCount | kAlarm | kProgram, 0, 0,
       Asked::kNo, false, true, 1, 0},
      {"at the target: No leaves the chip untouched", kCmdProgram, kCount | kAlarm | kProgram, 3, 0,
       Asked::kAnswerNo, false, false, 3, 0},
      {"at the target: Yes programs and counts", kCmdProgram, kCount | kAlarm | kProgram, 3, 0,
       Asked::kAnswerYes, false, true, 4, 0},
      {"at the failure limit: No", kCmdProgram, kCount | kAlarm | kProgram, 0, 2, Asked::kAnswerNo,
       false, false, 0, 2},
      {"at the failure limit: Yes, and the chip fails", kCmdProgram, kCount | kAlarm | kProgram, 0,
       2, Asked::kAnswerYes, true, true, 1, 3},
      {"a failing chip counts a device and a failure", kCmdProgram, kCount | kAlarm | kProgram, 0,
       0, Asked::kNo, true, true, 1, 1},
      {"Count without Alarm past the target: never asked", kCmdProgram, kCount | kProgram, 5, 4,
       Asked::kNo, false, true, 6, 4},
      {"Alarm without Count past the target: never asked, nothing counted", kCmdProgram,
       kAlarm | kProgram, 5, 4, Asked::kNo, false, true, 5, 4},
      {"Program not counted: never asked, nothing counted", kCmdProgram, kCount | kAlarm, 5, 4,
       Asked::kNo, false, true, 5, 4},
      {"Blank Check counted under its own bit: asked", kCmdBlankCheck,
       kCount | kAlarm | kBlankCheck, 3, 0, Asked::kAnswerNo, false, false, 3, 0},
      {"Read is neither asked nor counted", kCmdRead, kCount | kAlarm | kProgram, 3, 2, Asked::kNo,
       false, true, 3, 2},
  };
  int passes = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gStatCounters.flags = row.flags;
    gStatCounters.targetCount = 3;
    gStatCounters.maxFailures = 2;
    gStatCounters.currentCount = row.count;
    gStatCounters.currentFailures = row.failures;
    Window().StatusChanged();  // as the statistics dialog shows what it set
    zx::SimEprom27C256* chip = FreshChip(row.faultyChip);
    if (row.asked != Asked::kNo)
      OnNextModal(
          "QMessageBox",
          Answer(row.asked == Asked::kAnswerYes ? QMessageBox::Yes : QMessageBox::No, kGate));
    const uint64_t steps = Box()->Steps();
    Run(row.command);
    EXPECT_EQ(PendingModals(), 0) << "the question was not asked";
    EXPECT_EQ(zx::test::LiveParts(Box()->Socket()), "") << "the socket after the command";
    EXPECT_EQ(Box()->Steps() != steps, row.runs);
    if (row.command == kCmdProgram) {
      EXPECT_EQ(chip->Memory()[0], row.runs ? 0x30 : 0xFF);
      if (row.runs && !row.faultyChip) ++passes;
    } else if (row.runs) {
      ++passes;
    }
    EXPECT_EQ(gStatCounters.currentCount, row.countAfter);
    EXPECT_EQ(gStatCounters.currentFailures, row.failuresAfter);
    const std::string mark = (row.flags & kCount) ? ": " : "! ";
    EXPECT_EQ(Field("currentCount"), mark + std::to_string(row.countAfter));
    EXPECT_EQ(Field("currentFailures"), mark + std::to_string(row.failuresAfter));
    EXPECT_EQ(Field("targetCount"), ": 3");
    EXPECT_EQ(Field("maxFailures"), ": 2");
    EXPECT_EQ(Bar("statusCount"), (row.flags & kCount) ? "Count" : "");
    EXPECT_EQ(Bar("statusAlarm"), (row.flags & kAlarm) ? "Alarm" : "");
    char counter[16];
    std::snprintf(counter, sizeof counter, "%07d", 1000 + passes);
    EXPECT_EQ(Bar("statusCounter"), counter);
  }
  // The pane's buttons: Reset zeroes both counters, OnOff and Alarm switch their flags.
  gStatCounters.flags = kCount | kAlarm;
  QTest::mouseClick(Window().Pane()->reset, Qt::LeftButton);
  EXPECT_EQ(Field("currentCount"), ": 0");
  EXPECT_EQ(Field("currentFailures"), ": 0");
  QTest::mouseClick(Window().Pane()->onOff, Qt::LeftButton);
  EXPECT_EQ(Field("currentCount"), "! 0");
  EXPECT_EQ(Bar("statusCount"), "");
  QTest::mouseClick(Window().Pane()->alarm, Qt::LeftButton);
  EXPECT_EQ(Bar("statusAlarm"), "");
  EXPECT_EQ(gStatCounters.flags, 0u);
}

// ---- Finding the programmer ----------------------------------------------------------------

// With no programmer answering, the search asks to retry: OK searches again (and finds a
// programmer plugged in meanwhile), Cancel leaves the system in demo mode.
TEST_F(Application, NotFoundAsksToRetryAndARetrySearchesAgain) {
  constexpr const char* kRetry = "Zentrix-R7PL/USB not found, do you want to retry ?";
  struct Reply {
    QMessageBox::StandardButton button;
    bool plugInFirst;  // the user plugs the programmer in before answering
  };
  const struct {
    const char* what;
    std::vector<Reply> answers;
    bool found;
  } rows[] = {
      {"Cancel: demo mode", {{QMessageBox::Cancel, false}}, false},
      {"OK after plugging it in: found", {{QMessageBox::Ok, true}}, true},
      {"OK while still unplugged asks again; Cancel",
       {{QMessageBox::Ok, false}, {QMessageBox::Cancel, false}},
       false},
      {"OK, then OK after plugging it in",
       {{QMessageBox::Ok, false}, {QMessageBox::Ok, true}},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t logged = LogText().size();
    Box()->InjectFault(zx::SimFault::Unplug());
    // Options > Parallel Port, OK: the programmer is searched for again.
    OnNextModal("portDialog", PressOk);
    for (const Reply& a : row.answers) {
      OnNextModal("QMessageBox", [this, a](QWidget* box) {
        if (a.plugInFirst) Box()->ClearFaults();
        Answer(a.button, kRetry)(box);
      });
    }
    Run(kCmdParallelPort);
    EXPECT_EQ(PendingModals(), 0);
    const std::string log = LogText().substr(logged);
    EXPECT_EQ(Occurrences(log, "Zentrix-R7PL/USB not found !"),
              static_cast<int>(row.answers.size()))
        << log;
    EXPECT_EQ(Occurrences(log, "The system is in demo mode !"), row.found ? 0 : 1) << log;
    EXPECT_EQ(Occurrences(log, "Zentrix-R7PL/USB at LPT 1"), row.found ? 1 : 0) << log;
    EXPECT_EQ(gDemoMode, row.found ? 0 : 1);
    EXPECT_EQ(zx::test::Child<QLabel>(&Window(), "statusLink")->toolTip().toStdString(),
              row.found ? "LPT1 (simulated)" : "no programmer (simulated)");
    Box()->ClearFaults();
  }
  // In demo mode the device commands are refused.
  Select("27C256");
  ASSERT_EQ(gDemoMode, 0);
  Box()->InjectFault(zx::SimFault::Unplug());
  OnNextModal("portDialog", PressOk);
  OnNextModal("QMessageBox", Answer(QMessageBox::Cancel, kRetry));
  Run(kCmdParallelPort);
  Box()->ClearFaults();
  const uint64_t steps = Box()->Steps();
  Run(kCmdProgram);
  EXPECT_EQ(Box()->Steps(), steps);
  EXPECT_NE(LogText().find("This function is not supported in demo mode !"), std::string::npos);
}

// ZxUsb's Search Machine (F5) shows what it found where the user looks: the status pane's
// Programmer row, the link in the status bar, the counter (the lifetime count the search reads
// from the unit found) and the title, when the unit is lost, found again, and when another unit
// answers in its place.
TEST_F(Application, TheStatusAfterSearchMachineShowsWhatItFound) {
  Restart({}, ProgramKind::kUsb);
  TSelectedDevice device;
  zx::RegisterDevicedbTypes();
  ASSERT_TRUE(zx::test::FindSampleDevice("Generic", "27C256", &device,
                                         zx::test::RuntimeDir() + "/devr7usb.rez"));
  ASSERT_TRUE(program->App().ChangeDevice(device));
  zx::UsbTransport* usb = program->App().Link().Transport();
  ASSERT_NE(usb, nullptr);
  ASSERT_NE(usb->SimBus(), nullptr);
  zx::SimUsbUnit& first = usb->SimBus()->Unit(0);
  zx::SimBox* firstBox = usb->Box();
  zx::SimBoxConfig usbModel;
  usbModel.model = "Zentrix-R7USB";
  auto secondBox = std::make_unique<zx::SimBox>(usbModel);
  secondBox->SetLifeCounter(77);
  const std::string title = "Zentrix-R7USB - Generic 27C256 (simulated programmer)";
  ASSERT_EQ(Field("programmer"), "USB unit ZX0000000001 (simulated)");
  ASSERT_EQ(Bar("statusCounter"), "0001234");

  struct Step {
    const char* what;
    std::function<void()> before;
    const char* programmer;
    const char* link;
    const char* counter;
  };
  const Step steps[] = {
      {"the unit unplugged: none found", [&] { first.Unplug(); },
       "no USB unit found: demo mode (simulated)", "no programmer (simulated)", "0001234"},
      {"plugged in again, its counter moved on meanwhile",
       [&] {
         firstBox->SetLifeCounter(2000);
         first.Replug();
       },
       "USB unit ZX0000000001 (simulated)", "USB (simulated)", "0002000"},
      {"another unit in its place",
       [&] {
         first.Unplug();
         zx::SimUsbUnitConfig config;
         config.identity = {'Z', 'X', 0x00, 0x00, 0x00, 0x00, 0x02};
         usb->SimBus()->Attach(
             std::make_shared<zx::SimUsbUnit>(secondBox.get(), usb->Firmware(), config));
       },
       "USB unit ZX0000000002 (simulated)", "USB (simulated)", "0000077"},
      {"none again", [&] { usb->SimBus()->Unit(1).Unplug(); },
       "no USB unit found: demo mode (simulated)", "no programmer (simulated)", "0000077"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    Run(kCmdSearchMachine);
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(Field("programmer"), step.programmer);
    EXPECT_EQ(zx::test::Child<QLabel>(&Window(), "statusLink")->toolTip().toStdString(), step.link);
    EXPECT_EQ(Bar("statusCounter"), step.counter);
    EXPECT_EQ(Window().windowTitle().toStdString(), title);
  }
  // The second unit goes with this test: the program first.
  program->Shutdown();
  program.reset();
}

// File > Exit (Alt+X): the log file then holds every line of the session once and in order,
// the lines filed on the way, those still on screen and those the exit itself logged (here the
// programmer's lifetime counter, which reads out of range when the session is counted in).
TEST_F(Application, AfterExitTheLogFileHoldsEveryLineOnce) {
  Select("27C256");
  Box()->SetLifeCounter(-5);
  IncSessionCounter();
  std::vector<std::string> lines;
  for (int i = 0; i < 130; ++i) {
    lines.push_back("line " + std::to_string(i));
    PrintMsg(kMsgInfo, "%s", lines.back().c_str());
  }
  const std::string path = program->App().Log().LogFilePath();
  ASSERT_LT(zx::test::ReadFileText(path).size(), 130u * 8) << "some lines are only on screen";
  QApplication::setActiveWindow(&Window());
  QTimer watchdog;  // fires only when Exit left the program running
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
  QTimer::singleShot(0, [&] {
    QTest::keyClick(&Window(), Qt::Key_X, Qt::AltModifier);
    watchdog.start(2000);
  });
  EXPECT_EQ(QApplication::exec(), 0);
  program->Shutdown();  // as the program does when its event loop has ended

  const std::string text = zx::test::ReadFileText(path);
  std::vector<std::string> filed;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    filed.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  const auto from = std::find(filed.begin(), filed.end(), lines.front());
  ASSERT_NE(from, filed.end()) << text;
  EXPECT_EQ(std::vector<std::string>(from, from + std::min<ptrdiff_t>(130, filed.end() - from)),
            lines);
  EXPECT_EQ(std::count(filed.begin(), filed.end(), lines.back()), 1);
  EXPECT_EQ(std::count(filed.begin(), filed.end(),
                       "The programmer is simulated: the sample devices are ready."),
            1);
  ASSERT_FALSE(filed.empty()) << "the log file holds no line";
  EXPECT_EQ(filed.back(), "The programmer's lifetime counter reads -5, outside 0 to 9999999 !");
}

// A device change files every line on screen before it names the new device: the log file
// holds them at once, the new device's line waits on screen for the next filing.
TEST_F(Application, ADeviceChangeFilesTheLinesOnScreenAtOnce) {
  Select("27C256");
  PrintMsg(kMsgInfo, "%s", "a line before the change");
  const std::string path = program->App().Log().LogFilePath();
  ASSERT_EQ(zx::test::ReadFileText(path).find("a line before the change"), std::string::npos);
  Select("28C64");
  const std::string text = zx::test::ReadFileText(path);
  EXPECT_NE(text.find("\r\na line before the change\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Generic 28C64"), std::string::npos) << text;
  std::vector<std::string> shown;
  for (const zx::app::LogLine& line : program->App().Log().Lines())
    shown.push_back(line.text);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "Generic 28C64");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "a line before the change"), 0);
}

// The log window follows the log as the engine changes it: each new line is painted at once,
// the newest marked at the bottom (a running command processes no other events); a filing and a
// new log file empty it; the statistics block shows as it is added.
TEST_F(Application, TheLogWindowFollowsEachChangeOfTheLog) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  QCoreApplication::processEvents();  // nothing left to paint
  zx::ui::MsgLogView& view = *Window().Log();
  const auto lastPainted = [&view]() -> std::string {
    return view.PaintedLines().empty() ? "(none)" : view.PaintedLines().back().text.toStdString();
  };
  for (int i = 0; i < 40; ++i) {
    const std::string text = "line " + std::to_string(i);
    PrintMsg(kMsgInfo, "%s", text.c_str());
    ASSERT_EQ(lastPainted(), ">>" + text);
  }
  zx::app::MessageLog& log = program->App().Log();
  const std::string first = log.LogFilePath();
  FlushToLogFile();
  EXPECT_TRUE(view.PaintedLines().empty()) << lastPainted();
  EXPECT_NE(zx::test::ReadFileText(first).find("line 39\r\n"), std::string::npos);

  gStatCounters.currentCount = 12;
  gStatCounters.currentFailures = 3;
  gStatCounters.targetCount = 50;
  gStatCounters.maxFailures = 5;
  PrintStatisticsLines();
  std::vector<std::string> shown;
  for (const zx::app::LogLine& line : log.Lines())
    shown.push_back(line.text);
  EXPECT_EQ(shown,
            (std::vector<std::string>{std::string(32, '-'), "\n", "Current Count: 12",
                                      "Current Failure: 3", "Target Count: 50", "Max Failure: 5"}));
  EXPECT_EQ(lastPainted(), ">>Max Failure: 5");

  OpenLogWithPrefix("Batch");
  const std::string second = log.LogFilePath();
  EXPECT_NE(second, first);
  EXPECT_NE(second.find("/Batch_"), std::string::npos) << second;
  EXPECT_TRUE(view.PaintedLines().empty()) << lastPainted();
  EXPECT_NE(zx::test::ReadFileText(first).find("Max Failure: 5\r\n"), std::string::npos);
}

// In ZxUsb the exit ends the unit's session as it closes the link; what that end logs (here a
// command packet the unit refuses) is in the log file too.
TEST_F(Application, WhatTheLinksEndLogsAtExitIsFiled) {
  Restart({}, ProgramKind::kUsb);
  zx::UsbTransport* usb = program->App().Link().Transport();
  ASSERT_NE(usb, nullptr);
  ASSERT_NE(usb->SimBus(), nullptr);
  zx::SimUsbUnit& unit = usb->SimBus()->Unit(0);
  const std::string path = program->App().Log().LogFilePath();
  unit.InjectFault(zx::SimUsbFault::Stall(kUsbEp2Out, unit.Stats().packets + 1));
  program->Window().close();
  program->Shutdown();
  program.reset();
  EXPECT_NE(zx::test::ReadFileText(path).find(": command packet on EP2: end point stalled\r\n"),
            std::string::npos)
      << zx::test::ReadFileText(path);
}

// ---- The application's dialogs answered each way ------------------------------------------

// Every dialog and question of the application's commands, answered the way that leaves
// everything as it was (then nothing the user can see or reach changed: the device, the
// buffer, the files, the counters, the port, the options, the print range, the recent lists),
// and the other way, with what it does.
TEST_F(Application, EveryDialogOfACommandAnsweredEachWay) {
  Select("27C256");
  for (int i = 0; i < 256; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(i));
  UpdateChecksumField();
  const std::string project = dataDir.File("kept.PR7");
  const std::string data = dataDir.File("data.bin");
  const std::string newProject = dataDir.File("new.PR7");
  ASSERT_TRUE(program->App().WriteProjectFile(project, {"Kept", "Me"}));
  zx::test::WriteFileBytes(data, std::vector<uint8_t>(16, 0x11));
  gStatCounters.currentCount = 7;
  gStatCounters.currentFailures = 1;
  LogText();  // the log file exists from here on

  struct Snapshot {
    std::string device, file, checksum, currentCount;
    uint32_t bufferSum = 0;
    std::vector<uint8_t> project, data;
    std::vector<std::string> files;
    int count = 0, failures = 0;
    TPortSettings port;
    TOptionBlock options;
    uint32_t printStart = 0, printEnd = 0;
    int recentProjects = 0, recentFiles = 0;
    // What differs from `o`, by name (empty: nothing).
    std::string Diff(const Snapshot& o) const {
      std::string d;
      const auto note = [&d](bool same, const char* name) {
        if (!same) d += std::string(d.empty() ? "" : ", ") + name;
      };
      note(device == o.device, "device");
      note(file == o.file, "file name");
      note(checksum == o.checksum, "checksum");
      note(currentCount == o.currentCount, "count shown");
      note(bufferSum == o.bufferSum, "buffer");
      note(project == o.project, "project file");
      note(data == o.data, "data file");
      note(files == o.files, "files");
      note(count == o.count && failures == o.failures, "counters");
      note(port.portIndex == o.port.portIndex && port.autoSearch == o.port.autoSearch &&
               port.ioAddress == o.port.ioAddress,
           "port");
      note(std::memcmp(&options, &o.options, sizeof options) == 0, "options");
      note(printStart == o.printStart && printEnd == o.printEnd, "print range");
      note(recentProjects == o.recentProjects && recentFiles == o.recentFiles, "recent lists");
      return d;
    }
  };
  const auto snapshot = [&] {
    Snapshot s;
    s.device = Field("device");
    s.file = Field("file");
    s.checksum = Field("checksum");
    s.currentCount = Field("currentCount");
    s.bufferSum = gMainBuffer->Sum(0, gMainBuffer->Size() - 1);
    s.project = zx::test::ReadFileBytes(project);
    s.data = zx::test::ReadFileBytes(data);
    s.files = zx::test::FolderNames(dataDir.path());
    s.count = gStatCounters.currentCount;
    s.failures = gStatCounters.currentFailures;
    s.port = gPortSettings;
    s.options = *gCurrentGroup->Options();
    s.printStart = program->App().Log().Range().start;
    s.printEnd = program->App().Log().Range().end;
    s.recentProjects = program->App().Recent().projects.Count();
    s.recentFiles = program->App().Recent().dataFiles.Count();
    return s;
  };

  const auto press = [](QWidget* w) { PressOk(w); };
  const std::string replaceProject = "kept.PR7 already exists.\nDo you want to replace it?";
  const std::string overwrite = "File already exists, overwrite OK ?";
  const auto range = [](const char* from, const char* to) {
    return [from, to](QWidget* d) {
      TypeInto(zx::test::Child<QLineEdit>(d, "from"), from);
      TypeInto(zx::test::Child<QLineEdit>(d, "to"), to);
      PressOk(d);
    };
  };
  struct Row {
    const char* what;
    int command;
    std::vector<std::pair<const char*, Act>> dialogs;  // in the order they open
    // What the answers did (null: nothing changed at all).
    std::function<void(const Snapshot& before)> changed;
  };
  const std::vector<Row> rows = {
      // ---- Cancel, No: nothing changes ----
      {"Change Device: Escape", kCmdChange, {{"changeDeviceDialog", Escape}}},
      {"Auto Select EPROM: Escape", kCmdAutoSelect, {{"autoSelectDialog", Escape}}},
      {"Load Project: Escape in the file dialog", kCmdLoadProject, {{"loadProjectDialog", Escape}}},
      {"Save Project: Escape in the file dialog", kCmdSaveProject, {{"saveProjectDialog", Escape}}},
      {"Save Project: Escape in the description",
       kCmdSaveProject,
       {{"saveProjectDialog", ChooseFile(newProject, {{"projectDescriptionDialog", Escape}})}}},
      {"Save Project onto a project: No to replacing it",
       kCmdSaveProject,
       {{"saveProjectDialog",
         ChooseFile(project, {{"QMessageBox", Answer(QMessageBox::No, replaceProject)}})}}},
      {"Save Project onto a project: Yes, then Escape in the description it offers",
       kCmdSaveProject,
       {{"saveProjectDialog",
         ChooseFile(project, {{"QMessageBox", Answer(QMessageBox::Yes, replaceProject)},
                              {"projectDescriptionDialog",
                               [](QWidget* d) {
                                 EXPECT_EQ(zx::test::Child<QLineEdit>(d, "description")->text(),
                                           "Kept");
                                 EXPECT_EQ(zx::test::Child<QLineEdit>(d, "author")->text(), "Me");
                                 Escape(d);
                               }}})}}},
      {"Load: Escape in the file dialog", kCmdLoad, {{"openFileDialog", Escape}}},
      {"Load: Escape in the load options",
       kCmdLoad,
       {{"openFileDialog", ChooseFile(data)}, {"loadOptionsDialog", Escape}}},
      {"Save: Escape in the file dialog", kCmdSave, {{"saveFileDialog", Escape}}},
      {"Save onto a file: Cancel to overwriting it",
       kCmdSave,
       {{"saveFileDialog", ChooseFile(data)},
        {"QMessageBox", Answer(QMessageBox::Cancel, overwrite)}}},
      {"Save onto a file: OK, then Escape in the save options",
       kCmdSave,
       {{"saveFileDialog", ChooseFile(data)},
        {"QMessageBox", Answer(QMessageBox::Ok, overwrite)},
        {"saveOptionsDialog", Escape}}},
      {"Parallel Port: Escape", kCmdParallelPort, {{"portDialog", Escape}}},
      {"Statistic: Reset, then Escape",
       kCmdStatistic,
       {{"statConfigDialog",
         [](QWidget* d) {
           QTest::mouseClick(static_cast<zx::ui::StatConfigDialog*>(d)->ResetButton(),
                             Qt::LeftButton);
           Escape(d);
         }}}},
      {"Operation: a typed end address, then Escape",
       kCmdOperation,
       {{"sheetDialog",
         [](QWidget* d) {
           TypeInto(static_cast<QLineEdit*>(static_cast<zx::ui::SheetDialog*>(d)->Control(0, 101)),
                    "3F");
           Escape(d);
         }}}},
      {"Set Print Range: Escape", kCmdSetPrintRange, {{"printRangeDialog", Escape}}},
      {"Set Print Range: an end below the start is told and asked again; Escape",
       kCmdSetPrintRange,
       {{"printRangeDialog", range("20", "10")},
        {"QMessageBox", Answer(QMessageBox::Ok, "StartAddr cann't larger than EndAddr !")},
        {"printRangeDialog", Escape}}},

      // ---- OK, Yes: what the command does ----
      {"Save Project onto a project: Yes, and OK to the texts it offers",
       kCmdSaveProject,
       {{"saveProjectDialog",
         ChooseFile(project, {{"QMessageBox", Answer(QMessageBox::Yes, replaceProject)},
                              {"projectDescriptionDialog", press}})}},
       [&](const Snapshot& before) {
         const std::vector<uint8_t> now = zx::test::ReadFileBytes(project);
         EXPECT_NE(now, before.project) << "the changed buffer is in the file";
         ASSERT_GT(now.size(), 30u);
         EXPECT_STREQ(reinterpret_cast<const char*>(now.data() + 20), "Kept");
         EXPECT_EQ(program->App().Recent().projects.At(0), project);
       }},
      {"Save onto a file: OK, and OK to the save options with a size typed",
       kCmdSave,
       {{"saveFileDialog", ChooseFile(data)},
        {"QMessageBox", Answer(QMessageBox::Ok, overwrite)},
        {"saveOptionsDialog",
         [](QWidget* d) {
           TypeInto(zx::test::Child<QLineEdit>(d, "size"), "100");
           PressOk(d);
         }},
        {"QMessageBox", Answer(QMessageBox::Ok, "Write completed,256 (100) bytes written !")}},
       [&](const Snapshot&) {
         const std::vector<uint8_t> now = zx::test::ReadFileBytes(data);
         ASSERT_EQ(now.size(), 0x100u);
         EXPECT_EQ(now[0], 0x99);
         EXPECT_EQ(now[255], 0xFF);
         EXPECT_EQ(program->App().Recent().dataFiles.At(0), data);
       }},
      {"Load that file: OK to the load options with a buffer address typed",
       kCmdLoad,
       {{"openFileDialog", ChooseFile(data)},
        {"loadOptionsDialog",
         [](QWidget* d) {
           TypeInto(zx::test::Child<QLineEdit>(d, "bufferAddress"), "1000");
           PressOk(d);
         }},
        {"QMessageBox", Answer(QMessageBox::Ok, "Read completed,256 (100) bytes read !")}},
       [&](const Snapshot&) {
         EXPECT_EQ(gMainBuffer->GetByte(0x1000), 0x99);
         EXPECT_EQ(gMainBuffer->GetByte(0x10FF), 0xFF);
       }},
      {"Parallel Port: the other of Auto Search and LPT1, OK: kept, and searched again",
       kCmdParallelPort,
       {{"portDialog",
         [](QWidget* d) {
           const bool automatic = zx::test::Child<QRadioButton>(d, "port0")->isChecked();
           ClickRadio(d, automatic ? "port1" : "port0");
           PressOk(d);
         }}},
       [&](const Snapshot& before) {
         EXPECT_NE(gPortSettings.autoSearch, before.port.autoSearch);
         EXPECT_EQ(gPortSettings.portIndex, 0);
         EXPECT_EQ(Occurrences(LogText(), "Zentrix-R7PL/USB at LPT 1"), 2);
       }},
      {"Statistic: Reset, then OK",
       kCmdStatistic,
       {{"statConfigDialog",
         [](QWidget* d) {
           QTest::mouseClick(static_cast<zx::ui::StatConfigDialog*>(d)->ResetButton(),
                             Qt::LeftButton);
           PressOk(d);
         }}},
       [&](const Snapshot&) {
         EXPECT_EQ(gStatCounters.currentCount, 0);
         EXPECT_EQ(gStatCounters.currentFailures, 0);
         EXPECT_EQ(Field("currentCount"), ": 0");
       }},
      {"Set Print Range: OK",
       kCmdSetPrintRange,
       {{"printRangeDialog", range("10", "1F")}},
       [&](const Snapshot&) {
         EXPECT_EQ(program->App().Log().Range().start, 0x10u);
         EXPECT_EQ(program->App().Log().Range().end, 0x1Fu);
       }},
      {"Set Print Range: one address (From = To) is a range of one byte",
       kCmdSetPrintRange,
       {{"printRangeDialog", range("20", "20")}},
       [&](const Snapshot&) {
         EXPECT_EQ(program->App().Log().Range().start, 0x20u);
         EXPECT_EQ(program->App().Log().Range().end, 0x20u);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.changed) gMainBuffer->SetByte(0, 0x99);  // something to be saved
    const Snapshot before = snapshot();
    for (const auto& [name, act] : row.dialogs)
      OnNextModal(name, act);
    Run(row.command);
    EXPECT_EQ(PendingModals(), 0) << "a dialog did not open";
    if (row.changed)
      row.changed(before);
    else
      EXPECT_EQ(snapshot().Diff(before), "");
  }
}

// Auto Select EPROM reads the chip in the socket and offers the devices of its codes: the one
// the user takes becomes the device.
TEST_F(Application, AutoSelectMakesTheDeviceTakenTheDevice) {
  Box()->Remove();
  ASSERT_TRUE(Box()->Insert(std::make_unique<zx::SimParallelMemory>(zx::Part27C010())));
  Select("27C010-RC");
  OnNextModal("autoSelectDialog", [](QWidget* d) {
    QListWidget* list = static_cast<zx::ui::SelectDeviceDialog*>(d)->DeviceList();
    const QList<QListWidgetItem*> found = list->findItems("27C010", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(list->count(), 2);  // and 27C010-RC, of the same codes
    list->setCurrentItem(found.front());
    PressOk(d);
  });
  Run(kCmdAutoSelect);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(Field("device"), "Generic 27C010");
}

// Change Device and Auto Select EPROM with a device database that cannot be read (missing,
// empty, other bytes, cut short): no dialog opens, the user is told once, in a box and in the
// log, naming the file, and the selected device and the selection's state file stay as they
// were. A database that reads opens the dialog. ZxUsb reads its own database.
TEST_F(Application, ADeviceDatabaseThatCannotBeReadOpensNoSelectionAndSaysSoOnce) {
  // The runtime folder without its databases: each case lays down its own.
  zx::test::TempDir folder;
  for (const auto& entry : std::filesystem::directory_iterator(zx::test::RuntimeDir())) {
    const std::string name = entry.path().filename().string();
    if (name != "devr7pl.rez" && name != "devr7usb.rez")
      std::filesystem::create_symlink(entry.path(), folder.File(name.c_str()));
  }
  const std::vector<uint8_t> good =
      zx::test::ReadFileBytes(zx::test::RuntimeDir() + "/devr7pl.rez");
  const std::vector<uint8_t> goodUsb =
      zx::test::ReadFileBytes(zx::test::RuntimeDir() + "/devr7usb.rez");
  ASSERT_GT(good.size(), 200u);
  std::vector<uint8_t> noise(200);
  std::mt19937 random(7);
  for (uint8_t& byte : noise)
    byte = static_cast<uint8_t>(random());
  ASSERT_FALSE(noise[0] == 'M' || noise[0] == 'F') << "bytes that begin like a resource block";
  const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const std::optional<std::vector<uint8_t>> missing;

  Select("27C256");  // its chip in the socket, for Auto Select to read
  const std::string stateFile = program->App().DataFolder() + kSelDevFile;
  SelDevState state;
  state.searchText = "28c";
  zx::test::WriteFileBytes(stateFile, EncodeSelDevState(state));
  const std::string programFolder = gProgramDirectory;
  const auto lay = [&](const char* name, const std::optional<std::vector<uint8_t>>& bytes) {
    std::filesystem::remove(folder.File(name));
    if (bytes) zx::test::WriteFileBytes(folder.File(name), *bytes);
  };

  const struct {
    const char* what;
    std::optional<std::vector<uint8_t>> database;
    bool reads;
  } files[] = {
      {"missing", missing, false},
      {"empty", std::vector<uint8_t>{}, false},
      {"200 random bytes", noise, false},
      {"cut short", cut, false},
      {"good", good, true},
  };
  const struct {
    const char* what;
    int command;
    const char* dialog;
  } commands[] = {
      {"Change", kCmdChange, "changeDeviceDialog"},
      {"Auto Select", kCmdAutoSelect, "autoSelectDialog"},
  };
  const auto expectRun = [&](int command, const char* dialog, bool reads,
                             const std::string& database) {
    const std::string told = "The device database " + database + " can not be read !";
    const TSelectedDevice before = program->App().Selected();
    const std::vector<uint8_t> stateBefore = zx::test::ReadFileBytes(stateFile);
    const int toldBefore = Occurrences(LogText(), told);
    if (reads) {
      OnNextModal(dialog, Escape);
    } else {
      OnNextModal("QMessageBox", Answer(QMessageBox::Ok, told));
    }
    Run(command);
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(Occurrences(LogText(), told) - toldBefore, reads ? 0 : 1) << LogText();
    EXPECT_EQ(std::memcmp(&program->App().Selected(), &before, sizeof before), 0);
    EXPECT_EQ(Field("device"), "Generic 27C256");
    EXPECT_EQ(zx::test::ReadFileBytes(stateFile), stateBefore);
  };
  SetProgramDirectory(folder.File("ZxPar").c_str());
  for (const auto& file : files) {
    lay("devr7pl.rez", file.database);
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(command.what) + " with a database " + file.what);
      expectRun(command.command, command.dialog, file.reads, folder.File("devr7pl.rez"));
    }
  }

  // ZxUsb reads devr7usb.rez, whatever the parallel program's database is.
  SetProgramDirectory(programFolder.c_str());
  Restart({}, ProgramKind::kUsb);
  TSelectedDevice device;
  ASSERT_TRUE(zx::test::FindSampleDevice("Generic", "27C256", &device,
                                         zx::test::RuntimeDir() + "/devr7usb.rez"));
  ASSERT_TRUE(program->App().ChangeDevice(device));
  zx::test::WriteFileBytes(stateFile, EncodeSelDevState(state));
  SetProgramDirectory(folder.File("ZxUsb").c_str());
  for (const bool usbReads : {false, true}) {
    SCOPED_TRACE(usbReads ? "ZxUsb, its database good" : "ZxUsb, its database random bytes");
    lay("devr7pl.rez", usbReads ? noise : good);
    lay("devr7usb.rez", usbReads ? goodUsb : noise);
    expectRun(kCmdChange, "changeDeviceDialog", usbReads, folder.File("devr7usb.rez"));
  }
  SetProgramDirectory(programFolder.c_str());
}

// ---- The state brought back -----------------------------------------------------------------

// A project brings back the device, its options, its checksum range and its buffer, whichever
// road it comes by: Load Project, the last-state file at the next start, or a project named at
// start. The user sees them in the status pane, the buffer editor's range and the option sheet.
TEST_F(Application, TheStateAProjectOrTheLastStateBringsBack) {
  Select("27C256");
  for (int a = 0; a < 0x8000; ++a)
    gMainBuffer->SetByte(a, static_cast<uint8_t>(a ^ 0x5A));
  // End Address 3F through Operation (F4), the checksum over 10..1F through the buffer editor.
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
    TypeInto(static_cast<QLineEdit*>(sheet->Control(0, 101)), "3F");
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  });
  Run(kCmdOperation);
  // (A byte is typed as well: the pane's checksum is renewed after an edit that changed the
  // buffer.)
  OnNextModal("memEditDialog", [](QWidget* w) {
    auto* editor = static_cast<zx::ui::CMemEditDialog*>(w);
    TypeInto(editor->RangeFrom(), "10");
    TypeInto(editor->RangeTo(), "1F");
    QTest::mouseClick(editor->Sync(), Qt::LeftButton);
    QTest::mouseClick(editor->HexPane(), Qt::LeftButton, Qt::NoModifier,
                      editor->HexPane()->CellCenter(0, 1));
    QTest::keyClicks(editor->HexPane(), "00");
    QTest::mouseClick(editor->Button("ok"), Qt::LeftButton);
  });
  Run(kCmdEdit);
  ASSERT_EQ(PendingModals(), 0);
  const std::string rangeSum = Hex8(gMainBuffer->Sum(0x10, 0x1F));
  ASSERT_EQ(Field("checksum"), rangeSum);
  const std::string project = dataDir.File("board.PR7");
  ASSERT_TRUE(program->App().WriteProjectFile(project, {"Board", "Me"}));
  const std::string loaded = "Load project file : " + project + " !";

  const struct {
    const char* what;
    std::function<void()> road;
  } roads[] = {
      {"Load Project", [&] { LoadProjectOver("28C64", project); }},
      {"the last-state file at the next start", [&] { Restart(); }},
      {"a project named at start",
       [&] {
         Select("28C64");
         OnNextModal("QMessageBox", Answer(QMessageBox::Ok, loaded));
         Restart({project});
       }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    road.road();
    EXPECT_EQ(PendingModals(), 0);
    ASSERT_NE(gCurrentGroup, nullptr);
    EXPECT_EQ(Field("device"), "Generic 27C256");
    EXPECT_EQ(Field("checksum"), rangeSum) << "the checksum range";
    EXPECT_TRUE(Window().Action(kCmdProgram)->isEnabled());
    EXPECT_EQ(gMainBuffer->GetByte(0x1234), 0x34 ^ 0x5A);
    OnNextModal("sheetDialog", [](QWidget* w) {
      auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
      EXPECT_EQ(static_cast<QLineEdit*>(sheet->Control(0, 101))->text(), "3F");
      Escape(w);
    });
    Run(kCmdOperation);
    OnNextModal("memEditDialog", [](QWidget* w) {
      auto* editor = static_cast<zx::ui::CMemEditDialog*>(w);
      EXPECT_EQ(editor->RangeFrom()->text(), "10");
      EXPECT_EQ(editor->RangeTo()->text(), "1F");
      EXPECT_TRUE(editor->Sync()->isChecked());
      Escape(w);
    });
    Run(kCmdEdit);
    EXPECT_EQ(PendingModals(), 0);
  }
}

// Load Project opens its dialog on the project loaded last, its name already chosen.
TEST_F(Application, LoadProjectOpensOnTheProjectLoadedLast) {
  Select("27C256");
  const std::string project = dataDir.File("board.PR7");
  ASSERT_TRUE(program->App().WriteProjectFile(project, {"Board", "Me"}));
  // Load Project's dialog, looked at and left by Escape: what it has chosen as it opens.
  const auto chosenAtOpen = [this] {
    QStringList chosen = {"not opened"};
    OnNextModal("loadProjectDialog", [&chosen](QWidget* d) {
      chosen = static_cast<QFileDialog*>(d)->selectedFiles();
      Escape(d);
    });
    Run(kCmdLoadProject);
    return chosen;
  };
  QStringList chosen = chosenAtOpen();
  EXPECT_TRUE(chosen.isEmpty() || QFileInfo(chosen.front()).isDir()) << "no project loaded yet";
  LoadProjectOver("28C64", project);
  chosen = chosenAtOpen();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(chosen, QStringList{QString::fromStdString(project)});
}

// Save Project's and Load Project's file dialogs open in the folder of the last project while it
// is there; once it is gone (with the folder that held it), in the data folder, not in the folder
// the program was started in nor in one a file dialog visited before.
TEST_F(Application, TheProjectDialogsOpenInTheLastProjectsFolderOnlyWhileItIsThere) {
  Select("27C256");
  zx::test::TempDir elsewhere;
  const QString above = QString::fromStdString(elsewhere.File("board"));
  const QString folder = above + "/projects";
  ASSERT_TRUE(QDir().mkpath(folder));
  const std::string project = (folder + "/board.PR7").toStdString();
  OnNextModal("saveProjectDialog", ChooseFile(project, {{"projectDescriptionDialog", PressOk}}));
  Run(kCmdSaveProject);
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(project)));
  // The folder a command's dialog shows as it opens, and the file it has chosen there.
  const auto opened = [this](int command, const char* dialog) {
    QStringList seen = {"not opened"};
    OnNextModal(dialog, [&seen](QWidget* d) {
      auto* files = static_cast<QFileDialog*>(d);
      seen = QStringList{files->directory().absolutePath()} + files->selectedFiles();
      Escape(d);
    });
    Run(command);
    return seen;
  };
  const QString dataFolder =
      QDir(QString::fromStdString(program->App().DataFolder())).absolutePath();
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "the folder removed" : "the folder there");
    if (removed) {
      ASSERT_TRUE(QDir(above).removeRecursively());
    }
    const QString expected = removed ? dataFolder : folder;
    const QStringList load = opened(kCmdLoadProject, "loadProjectDialog");
    ASSERT_FALSE(load.isEmpty());
    EXPECT_EQ(load.front(), expected);
    // Load offers the last project's name, in the folder it opened in.
    EXPECT_TRUE(load.contains(expected + "/board.PR7")) << load.join(" ").toStdString();
    const QStringList save = opened(kCmdSaveProject, "saveProjectDialog");
    ASSERT_FALSE(save.isEmpty());
    EXPECT_EQ(save.front(), expected);
  }
  EXPECT_EQ(PendingModals(), 0);
}

// The file dialogs that open a file refuse a name that does not exist: the dialog tells so and
// stays open, and nothing is read; those that save take a new name.
TEST_F(Application, TheFileDialogsThatOpenAFileRefuseANameThatDoesNotExist) {
  Select("27C256");
  const std::string missing = dataDir.File("no such file.PR7");
  const struct {
    const char* what;
    int command;
    const char* dialog;
    bool opens;        // a file that is read: the name must exist
    const char* next;  // the window a taken name leads to (left by Escape)
  } rows[] = {
      {"Load Project", kCmdLoadProject, "loadProjectDialog", true, nullptr},
      {"Load", kCmdLoad, "openFileDialog", true, nullptr},
      {"Save Project", kCmdSaveProject, "saveProjectDialog", false, "projectDescriptionDialog"},
      {"Save", kCmdSave, "saveFileDialog", false, "saveOptionsDialog"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string before = LogText();
    // Opening: the dialog's own message, and the dialog stays (and is cancelled). Saving: the
    // next window of the command.
    const Act notFound = [](QWidget* box) {
      EXPECT_TRUE(static_cast<QMessageBox*>(box)->text().contains("File not found"))
          << static_cast<QMessageBox*>(box)->text().toStdString();
      static_cast<QMessageBox*>(box)->accept();
    };
    OnNextModal(row.dialog, ChooseFile(missing, {{row.opens ? "QMessageBox" : row.next,
                                                  row.opens ? notFound : Act(Escape)}}));
    Run(row.command);
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing)));
    EXPECT_EQ(LogText(), before) << "nothing read or written";
  }
}

// ---- The status pane ----------------------------------------------------------------------

// The status pane follows the device and its data: before a device, a memory device, typing
// into its buffer, a file loaded, a read, then a logic device, whose new buffer holds no file.
TEST_F(Application, TheStatusPaneFollowsTheDeviceAndItsData) {
  const std::string file = dataDir.File("data.bin");
  zx::test::WriteFileBytes(file, std::vector<uint8_t>(0x8000, 0x00));
  auto* fileLabel = Window().Pane()->findChild<QLabel*>("file");
  auto* noteLabel = Window().Pane()->findChild<QLabel*>("note");
  ASSERT_TRUE(fileLabel && noteLabel);
  const auto highlighted = [&] {
    return fileLabel->palette().color(QPalette::WindowText) ==
           noteLabel->palette().color(QPalette::WindowText);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<const char*, std::string>> fields;
    std::optional<bool> fileHighlighted;  // the file line in the highlight colour
  } steps[] = {
      {"no device yet: the counters wait for one",
       [&] { QTest::mouseClick(Window().Pane()->reset, Qt::LeftButton); },
       {{"device", "No Actived Device"}, {"currentCount", ": "}, {"targetCount", ": "}},
       false},
      {"a memory device",
       [&] { Select("27C256"); },
       {{"device", "Generic 27C256"},
        {"sizeLabel", "Size : "},
        {"size", "8000hX8"},
        {"vcc", "5.00V"},
        {"vpp", "12.75V"},
        {"file", "No File"},
        {"checksum", "007F8000h"},
        {"currentCount", ": 0"},
        {"targetCount", ": 100"}},
       false},
      {"a byte typed into its buffer",
       [&] {
         OnNextModal("memEditDialog", [](QWidget* w) {
           auto* editor = static_cast<zx::ui::CMemEditDialog*>(w);
           QTest::mouseClick(editor->HexPane(), Qt::LeftButton, Qt::NoModifier,
                             editor->HexPane()->CellCenter(0, 0));
           QTest::keyClicks(editor->HexPane(), "00");
           QTest::mouseClick(editor->Button("ok"), Qt::LeftButton);
         });
         Run(kCmdEdit);
       },
       {{"file", "User Input"}, {"checksum", "007F7F01h"}},
       true},
      {"a file loaded",
       [&] {
         OnNextModal("openFileDialog", ChooseFile(file));
         OnNextModal("loadOptionsDialog", [](QWidget* d) {
           zx::test::Child<QComboBox>(d, "format")->setCurrentIndex(kFormatBinary);
           PressOk(d);
         });
         OnNextModal("QMessageBox",
                     Answer(QMessageBox::Ok, "Read completed,32768 (8000) bytes read !"));
         Run(kCmdLoad);
       },
       {{"file", file}, {"checksum", "00000000h"}},
       false},
      {"the device read",
       [&] { Run(kCmdRead); },
       {{"file", "Read From Device"}, {"checksum", "007F8000h"}},
       true},
      {"a logic device",
       [&] { Select("GAL16V8"); },
       {{"device", "Generic GAL16V8"},
        {"sizeLabel", "Fuse : "},
        {"size", "2194"},
        {"code1Label", "Vector : "},
        {"code1", "0"},
        {"vccLabel", ""},
        {"vcc", ""},
        {"code2", ""},
        {"file", "No File"}},
       false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(PendingModals(), 0);
    for (const auto& [name, text] : step.fields)
      EXPECT_EQ(Field(name), text) << name;
    if (step.fileHighlighted) {
      EXPECT_EQ(highlighted(), *step.fileHighlighted);
    }
  }
}

// Every device change shows the new device's own layout, whatever the device before showed:
// Alt+C, the name typed, Enter, through a logic device, a memory device, a microcontroller and
// the logic device again, in one run of the program. Every field of the pane is exact.
TEST_F(Application, EachDeviceChangeShowsTheNewDevicesOwnLayout) {
  using Fields = std::vector<std::pair<const char*, std::string>>;
  const std::string programmer = "parallel port LPT 1 (simulated)";
  const Fields logic = {{"device", "Generic GAL16V8"},
                        {"adapter", "NONE"},
                        {"pins", "20"},
                        {"checksum", "000110F1h"},
                        {"file", "No File"},
                        {"note", ""},
                        {"sizeLabel", "Fuse : "},
                        {"size", "2194"},
                        {"code1Label", "Vector : "},
                        {"code1", "0"},
                        {"code2Label", ""},
                        {"code2", ""},
                        {"vccLabel", ""},
                        {"vcc", ""},
                        {"vppLabel", ""},
                        {"vpp", ""},
                        {"programmer", programmer}};
  const Fields memory = {{"device", "Generic 27C256"},
                         {"adapter", "NONE"},
                         {"pins", "28"},
                         {"checksum", "007F8000h"},
                         {"file", "No File"},
                         {"note", ""},
                         {"sizeLabel", "Size : "},
                         {"size", "8000hX8"},
                         {"code1Label", "Manu. Code : "},
                         {"code1", "0020h"},
                         {"code2Label", "Device Code : "},
                         {"code2", "008Dh"},
                         {"vccLabel", "VCC : "},
                         {"vcc", "5.00V"},
                         {"vppLabel", "VPP : "},
                         {"vpp", "12.75V"},
                         {"programmer", programmer}};
  const Fields microcontroller = {{"device", "Generic 16F84"},
                                  {"adapter", "NONE"},
                                  {"pins", "18"},
                                  {"checksum", "0007F9FEh"},
                                  {"file", "No File"},
                                  {"note", ""},
                                  {"sizeLabel", "Size : "},
                                  {"size", "401hX14"},
                                  {"code1Label", "Manu. Code : "},
                                  {"code1", "0000h"},
                                  {"code2Label", "Device Code : "},
                                  {"code2", "0560h"},
                                  {"vccLabel", "VCC : "},
                                  {"vcc", "5.00V"},
                                  {"vppLabel", "VPP : "},
                                  {"vpp", "13.00V"},
                                  {"programmer", programmer}};
  const struct {
    const char* typed;
    const Fields& fields;
  } steps[] = {
      {"gal16v8", logic}, {"27c256", memory}, {"16f84", microcontroller}, {"gal16v8", logic}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    OnNextModal("changeDeviceDialog", [&](QWidget* dialog) {
      auto* search = dialog->findChild<QComboBox*>("searchBox");
      ASSERT_NE(search, nullptr);
      TypeInto(search->lineEdit(), step.typed);
      QTest::keyClick(search->lineEdit(), Qt::Key_Return);
      EXPECT_FALSE(dialog->isVisible()) << "Enter did not choose the device";
    });
    QTest::keyClick(&Window(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(PendingModals(), 0);
    for (const auto& [name, text] : step.fields)
      EXPECT_EQ(Field(name), text) << name;
  }
}

// A data file with a very long path, loaded and then failing to load: the main window keeps its
// width (the path never widens it, also not past the screen), the pane shows the path shortened
// with the whole path in its tooltip, as do "Load A File To Buffer" and the File menu's recent
// entry, and the width saved at the end is the user's.
TEST_F(Application, ALongFilePathNeverWidensTheWindow) {
  Select("27C256");
  QCoreApplication::processEvents();
  const int width = Window().width();
  const int screen = Window().screen()->availableGeometry().width();
  ASSERT_LE(width, screen);
  std::string folder = dataDir.path();
  for (const char* part :
       {"customer-boards-and-their-firmware-releases", "release-candidates-for-the-production-line",
        "second-revision-of-the-controller-board"}) {
    folder += std::string(part) + "/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  }
  const std::string good = folder + "firmware-of-the-controller-board-r&d-release-candidate.bin";
  const std::string bad = folder + "firmware-of-the-controller-board-damaged-copy.hex";
  ASSERT_GE(good.size(), 180u);
  zx::test::WriteFileBytes(good, std::vector<uint8_t>(0x8000, 0x5A));
  zx::test::WriteFileText(bad, ":04001000A1A2A3A462\n:0400200001020304D3\n:00000001FF\n");
  auto* fileLabel = Window().Pane()->findChild<QLabel*>("file");
  ASSERT_NE(fileLabel, nullptr);

  // "Load A File To Buffer" names the file the same way, within the screen.
  const auto options = [screen](const std::string& path, int format) -> Act {
    return [screen, path, format](QWidget* d) {
      auto* name = d->findChild<zx::ui::ElidedLabel*>("fileName");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->FullText(), QString::fromStdString(path));
      EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
      EXPECT_EQ(name->toolTip(), QString::fromStdString(path));
      EXPECT_LT(d->width(), screen);
      if (format >= 0) zx::test::Child<QComboBox>(d, "format")->setCurrentIndex(format);
      PressOk(d);
    };
  };
  const struct {
    std::string path;
    std::vector<std::pair<const char*, Act>> windows;
    std::string shown;  // the pane's file field, whole
  } loads[] = {
      {good,
       {{"loadOptionsDialog", options(good, kFormatBinary)},
        {"QMessageBox", Answer(QMessageBox::Ok, "Read completed,32768 (8000) bytes read !")}},
       good},
      {bad,
       {{"loadOptionsDialog", options(bad, -1)},
        {"QMessageBox", Answer(QMessageBox::Ok, "File read incomplete !")}},
       bad + " (read incomplete)"},
  };
  for (const auto& load : loads) {
    SCOPED_TRACE(load.shown);
    OnNextModal("openFileDialog", ChooseFile(load.path));
    for (const auto& [name, act] : load.windows)
      OnNextModal(name, act);
    Run(kCmdLoad);
    EXPECT_EQ(PendingModals(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Window().width(), width);
    EXPECT_EQ(Field("file"), load.shown);
    const QString full = QString::fromStdString(load.shown);
    EXPECT_NE(fileLabel->text(), full);
    EXPECT_TRUE(fileLabel->text().contains(QChar(0x2026))) << fileLabel->text().toStdString();
    EXPECT_LE(fileLabel->fontMetrics().horizontalAdvance(fileLabel->text()), fileLabel->width());
    EXPECT_EQ(fileLabel->toolTip(), full);
  }
  // The recent entry: shortened, the whole path in its tooltip; the menu stays narrow.
  QAction* recent = Window().Action(kCmdRecentFile1);
  EXPECT_TRUE(recent->text().contains(QChar(0x2026))) << recent->text().toStdString();
  EXPECT_TRUE(recent->text().endsWith("r&&d-release-candidate.bin"))  // an "&", not a key
      << recent->text().toStdString();
  EXPECT_EQ(recent->toolTip(), QString::fromStdString(good));
  QMenu* fileMenu = Window().findChild<QMenu*>("fileMenu");
  ASSERT_NE(fileMenu, nullptr);
  EXPECT_LT(fileMenu->sizeHint().width(), screen);
  EXPECT_LT(fileMenu->sizeHint().width(),
            fileMenu->fontMetrics().horizontalAdvance(QString::fromStdString(good)));

  program->Shutdown();
  QSettings saved(QString::fromStdString(dataDir.File("ZxWindow.ini")), QSettings::IniFormat);
  EXPECT_EQ(zx::app::ReadPlacement(saved).normal.width(), width);
}

// ---- The configuration sheet's own step ---------------------------------------------------------

// The sample 16F84's script runs a step after the configuration sheet (_FUN_PostConfig): a code
// protection chosen on the page turns Program's "Protect" on, none turns it off. Only OK runs
// it: Cancel changes nothing, also where the options differ from the page (the user switched
// Protect off in the Operation sheet).
TEST_F(Application, OkInTheConfigurationSheetRunsTheScriptsStepAfterItAndCancelDoesNot) {
  Select("16F84");
  auto* pic = dynamic_cast<zx::SimPic16*>(Box()->Chip());
  ASSERT_NE(pic, nullptr);
  constexpr uint32_t kProtect = 0x20;  // the Operation sheet's "MemProt/ProgCfig"
  const auto protectShown = [this] {
    bool checked = false;
    OnNextModal("sheetDialog", [&checked](QWidget* w) {
      auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
      auto* box = qobject_cast<QCheckBox*>(sheet->Control(0, 205));
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text().toStdString(), "MemProt/ProgCfig");
      checked = box->isChecked();
      Escape(w);
    });
    Run(kCmdOperation);
    EXPECT_EQ(PendingModals(), 0);
    return checked;
  };
  struct Step {
    const char* what;
    bool protectBefore;
    int chosen;  // code protection: 0 all ... 3 none
    bool ok;
    bool protectAfter;
    int pageAfter;
  };
  const Step steps[] = {
      {"all, OK: Protect on", false, 0, true, true, 0},
      {"none, Cancel: nothing changes", true, 3, false, true, 0},
      {"Protect off in the Operation sheet; the page's choice, Cancel: still off", false, 0, false,
       false, 0},
      {"upper half, OK: Protect on", false, 2, true, true, 2},
      {"none, OK: Protect off", true, 3, true, false, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    uint32_t& flags = gCurrentGroup->Options()->optionFlags;
    flags = step.protectBefore ? flags | kProtect : flags & ~kProtect;
    OnNextModal("sheetDialog", [&step](QWidget* w) {
      auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
      EXPECT_EQ(sheet->windowTitle(), "Configuration");
      QWidget* protection = sheet->Control(0, 301);  // radio group 1
      ASSERT_NE(protection, nullptr);
      const QList<QRadioButton*> items = protection->findChildren<QRadioButton*>();
      ASSERT_EQ(items.size(), 4);
      QRadioButton* item = items[step.chosen];
      QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(item->height() / 2, item->height() / 2));
      ASSERT_TRUE(item->isChecked());
      if (step.ok)
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
      else
        Escape(w);
    });
    Run(kCmdConfiguration);
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(gOptionPages[0]->radioValues[1], step.pageAfter);
    EXPECT_EQ(protectShown(), step.protectAfter);
  }

  // Chosen and confirmed, the protection is what Program gives the chip.
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
    QRadioButton* all = sheet->Control(0, 301)->findChildren<QRadioButton*>().value(0);
    ASSERT_NE(all, nullptr);
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(all->height() / 2, all->height() / 2));
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
  });
  Run(kCmdConfiguration);
  ASSERT_FALSE(pic->CodeProtected());
  Run(kCmdProgram);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_TRUE(pic->CodeProtected()) << LogText();
}

// ---- The user code of a logic device -----------------------------------------------------------

// The 32 fuses of a record of the signature row (row 65) of a GAL16V8-class map.
uint32_t SignatureRecord(TFuseMapBuffer& map, int column) {
  std::vector<uint8_t> bytes(static_cast<size_t>(map.RecordSize()));
  map.ReadRecord(65, static_cast<uint16_t>(column), bytes.data());
  uint32_t values = 0;
  for (int i = 0; i < 4; ++i)
    values |= uint32_t{bytes[static_cast<size_t>(6 + i)]} << (8 * i);
  return values;
}

// Device > Edit User-Code on the sample GAL16V8-UES: the fuse-map editor opens over the user
// code alone (the 64 signature fuses, one row), and what is typed there is kept in the user-code
// map: Program puts it in the chip's signature row, the editor shows it again where it was left,
// and Read brings back what the chip holds.
TEST_F(Application, EditUserCodeEditsTheUserCodeAndProgramWritesIt) {
  Select("GAL16V8-UES");
  auto* group = dynamic_cast<TLogicGroup*>(gCurrentGroup);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->userCodeMap, nullptr);
  auto* gal = dynamic_cast<zx::SimGal16V8*>(Box()->Chip());
  ASSERT_NE(gal, nullptr);
  QAction* edit = Window().Action(kCmdEditUserCode);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(zx::test::Child<QMenu>(&Window(), "deviceMenu")->actions().contains(edit));
  const QString checksum = QString::fromStdString(Field("checksum"));

  // The signature row of the map: two records of 32 fuses (row 65, columns 0 and 1).
  const auto record = [&](int column) { return SignatureRecord(*group->userCodeMap, column); };
  ASSERT_EQ(record(0), 0xFFFFFFFFu) << "a fresh user code is blank";
  // Fuses 5 and 6 and fuse 40 made intact (0): bits 5 and 6 of the first record, bit 8 of the
  // second.
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
    EXPECT_EQ(dialog->Data().TotalFuses(), 64u);
    EXPECT_EQ(dialog->Data().RowCount(), 1);
    EXPECT_EQ(dialog->Data().RowWidth(0), 64);
    EXPECT_EQ(dialog->VerticalBar()->maximum(), 0);
    bool modified = false;
    EXPECT_EQ(dialog->Data().Fuse(0, 0, &modified), '-');  // blank: every fuse 1
    for (int i = 0; i < 5; ++i)
      QTest::keyClick(dialog->FusePane(), Qt::Key_Right);
    QTest::keyClicks(dialog->FusePane(), "xx");
    dialog->Data().GoToFuse(40);
    QTest::keyClicks(dialog->FusePane(), "x");
    QTest::keyClick(dialog->FusePane(), Qt::Key_Return);
  });
  Run(kCmdEditUserCode);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(record(0), ~0x60u);
  EXPECT_EQ(record(1), ~0x100u);
  EXPECT_EQ(group->userCodeFuses->GetByte(5), 0);
  EXPECT_EQ(group->userCodeFuses->GetByte(4) & 1, 1);
  EXPECT_EQ(Field("checksum"), checksum.toStdString()) << "the user code is not summed";

  // Program writes it into the signature row; the rest of the array as the main map says.
  Run(kCmdProgram);
  EXPECT_NE(LogText().find("Programming complete."), std::string::npos) << LogText();
  EXPECT_EQ(gal->Cell(65, 0), ~0x60u);
  EXPECT_EQ(gal->Cell(65, 1), ~0x100u);

  // The editor opens again where it was left (after the last fuse typed), with the fuses
  // typed; Escape keeps them too.
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
    zx::app::TLogEditData& data = dialog->Data();
    EXPECT_EQ(data.CursorFuse(), 41);
    QTest::keyClicks(dialog->FusePane(), "x");
    bool modified = false;
    for (const auto& [fuse, shown] : {std::pair{5, 'X'}, std::pair{7, '-'}}) {
      data.GoToFuse(fuse);
      EXPECT_EQ(data.Fuse(data.CursorRow(), data.CursorColumn(), &modified), shown) << fuse;
    }
    QTest::keyClick(dialog->FusePane(), Qt::Key_Escape);
  });
  Run(kCmdEditUserCode);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(record(1), ~0x300u);

  // Read: the user code the chip holds comes back into the map and the editor.
  gal->SetCell(65, 1, 0x0000FFFF);
  Run(kCmdRead);
  EXPECT_EQ(record(0), ~0x60u);
  EXPECT_EQ(record(1), 0x0000FFFFu);
  EXPECT_EQ(group->userCodeFuses->GetByte(63), 0);
}

// Device > Edit E-Field on the sample E-GAL16V8 (the signature row as an E field): offered in
// the Device menu, where the GAL16V8-UES offers Edit User-Code instead; the editor opens over the
// E field alone, what is typed there reaches the E-field map and the checksum, and Program puts
// it in the chip's signature row.
TEST_F(Application, EditEFieldEditsTheEFieldAndProgramWritesIt) {
  QAction* editE = Window().Action(kCmdEditEField);
  QAction* editUser = Window().Action(kCmdEditUserCode);
  ASSERT_NE(editE, nullptr);
  ASSERT_NE(editUser, nullptr);
  Select("GAL16V8-UES");
  EXPECT_FALSE(editE->isEnabled());
  EXPECT_TRUE(editUser->isEnabled());
  Select("E-GAL16V8");
  EXPECT_TRUE(zx::test::Child<QMenu>(&Window(), "deviceMenu")->actions().contains(editE));
  EXPECT_TRUE(editE->isEnabled());
  EXPECT_FALSE(editUser->isEnabled());
  auto* group = dynamic_cast<TLogicGroup*>(gCurrentGroup);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->eFieldMap, nullptr);
  EXPECT_EQ(group->userCodeMap, nullptr);
  auto* gal = dynamic_cast<zx::SimGal16V8*>(Box()->Chip());
  ASSERT_NE(gal, nullptr);
  const std::string checksum = Field("checksum");

  const auto record = [&](int column) { return SignatureRecord(*group->eFieldMap, column); };
  ASSERT_EQ(record(0), 0xFFFFFFFFu) << "a fresh E field is blank";
  // Fuse 2 and fuse 33 made intact (0).
  OnNextModal("fuseEditDialog", [](QWidget* d) {
    auto* dialog = static_cast<zx::ui::CLogEditDialog*>(d);
    EXPECT_EQ(dialog->Data().TotalFuses(), 64u);
    EXPECT_EQ(dialog->Data().RowCount(), 1);
    for (int i = 0; i < 2; ++i)
      QTest::keyClick(dialog->FusePane(), Qt::Key_Right);
    QTest::keyClicks(dialog->FusePane(), "x");
    dialog->Data().GoToFuse(33);
    QTest::keyClicks(dialog->FusePane(), "x");
    QTest::keyClick(dialog->FusePane(), Qt::Key_Return);
  });
  Run(kCmdEditEField);
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(record(0), ~0x4u);
  EXPECT_EQ(record(1), ~0x2u);
  EXPECT_EQ(group->eFieldFuses->GetByte(2), 0);
  EXPECT_EQ(group->eFieldFuses->GetByte(33), 0);
  EXPECT_EQ(group->eFieldFuses->GetByte(3) & 1, 1);
  EXPECT_NE(Field("checksum"), checksum) << "the E field is summed";

  Run(kCmdProgram);
  EXPECT_NE(LogText().find("Programming complete."), std::string::npos) << LogText();
  EXPECT_EQ(gal->Cell(65, 0), ~0x4u);
  EXPECT_EQ(gal->Cell(65, 1), ~0x2u);
}

// ---- Help -------------------------------------------------------------------------------------

// Records what the help would open, instead of starting a browser.
struct HelpRecorder {
  HelpRecorder() {
    zx::ui::SetHelpOpener([this](const QUrl& url, QString* why) {
      opened.emplace_back(QFileInfo(url.toLocalFile()).canonicalFilePath(), url.fragment());
      if (fail) *why = zx::ui::NoViewerReason(false);
      return !fail;
    });
  }
  ~HelpRecorder() { zx::ui::SetHelpOpener(nullptr); }
  std::vector<std::pair<QString, QString>> opened;  // the file and the section
  bool fail = false;
};

// The Help buttons of the editors' dialogs, of the device choices, of the load and save options,
// of the project description and of the self test open the help file at their dialog's section, as
// Help Topics opens it at its top; each section is in the shipped file.
TEST_F(Application, EachHelpButtonOpensTheHelpFileAtItsDialogsSection) {
  HelpRecorder help;
  const auto clickHelp = [](QWidget* dialog) {
    QAbstractButton* button = nullptr;
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
      button = box->button(QDialogButtonBox::Help);
    if (button == nullptr) button = dialog->findChild<QPushButton*>("help");
    ASSERT_NE(button, nullptr) << dialog->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  };
  // A small dialog of an editor: Help, then Cancel.
  const auto helpThenCancel = [&](QWidget* dialog) {
    clickHelp(dialog);
    EXPECT_TRUE(dialog->isVisible());
    static_cast<QDialog*>(dialog)->reject();
  };
  Run(kCmdHelpTopics);

  Select("GAL16V8");
  OnNextModal("fuseEditDialog", [&](QWidget* w) {
    auto* editor = static_cast<zx::ui::CLogEditDialog*>(w);
    clickHelp(editor);
    OnNextModal("fuseFillDialog", helpThenCancel);
    QTest::mouseClick(editor->Button("fill"), Qt::LeftButton);
    QTest::mouseClick(editor->Button("done"), Qt::LeftButton);
  });
  Run(kCmdEdit);
  OnNextModal("vectorEditDialog", [&](QWidget* w) {
    auto* editor = static_cast<zx::ui::CVecEditDialog*>(w);
    clickHelp(editor);
    QTest::mouseClick(editor->Button("done"), Qt::LeftButton);
  });
  Run(kCmdModifyVectors);

  Select("27C256");
  // The device choices (the EPROM in the socket tells its codes): Help, then Cancel.
  OnNextModal("changeDeviceDialog", helpThenCancel);
  Run(kCmdChange);
  OnNextModal("autoSelectDialog", helpThenCancel);
  Run(kCmdAutoSelect);
  OnNextModal("memEditDialog", [&](QWidget* w) {
    auto* editor = static_cast<zx::ui::CMemEditDialog*>(w);
    for (const char* button : {"fill", "copy", "swap", "search"}) {
      OnNextModal(button == std::string("search") ? "searchDialog"
                                                  : (std::string(button) + "Dialog").c_str(),
                  helpThenCancel);
      QTest::mouseClick(editor->Button(button), Qt::LeftButton);
    }
    QTest::mouseClick(editor->Button("ok"), Qt::LeftButton);
  });
  Run(kCmdEdit);
  // The load and save options: Help, then Cancel (the save's file is a new one).
  const std::string data = dataDir.File("help.bin");
  zx::test::WriteFileBytes(data, std::vector<uint8_t>(16, 0x11));
  OnNextModal("openFileDialog", ChooseFile(data));
  OnNextModal("loadOptionsDialog", helpThenCancel);
  Run(kCmdLoad);
  OnNextModal("saveFileDialog", ChooseFile(dataDir.File("help-saved.bin")));
  OnNextModal("saveOptionsDialog", helpThenCancel);
  Run(kCmdSave);
  OnNextModal("saveProjectDialog",
              ChooseFile(dataDir.File("help.PR7"), {{"projectDescriptionDialog", helpThenCancel}}));
  Run(kCmdSaveProject);
  OnNextModal("selfTestDialog", [&](QWidget* w) {
    auto* dialog = static_cast<zx::ui::SelfTestDialog*>(w);
    clickHelp(dialog);
    QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
  });
  Run(kCmdSelfTest);
  EXPECT_EQ(PendingModals(), 0);

  const char* runtime = std::getenv("ZX_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  const QString file = QFileInfo(QString(runtime) + "/zentrix_help.html").canonicalFilePath();
  ASSERT_FALSE(file.isEmpty());
  using Opened = std::vector<std::pair<QString, QString>>;
  EXPECT_EQ(help.opened, (Opened{{file, ""},
                                 {file, "fuse-edit"},
                                 {file, "fuse-edit"},
                                 {file, "vector-edit"},
                                 {file, "start"},
                                 {file, "start"},
                                 {file, "buffer-fill"},
                                 {file, "buffer-fill"},
                                 {file, "buffer-fill"},
                                 {file, "buffer-search"},
                                 {file, "data-files"},
                                 {file, "data-files"},
                                 {file, "options"},
                                 {file, "self-test"}}));
  const std::string html = zx::test::ReadFileText(file.toStdString());
  for (const auto& [path, section] : help.opened) {
    if (section.isEmpty()) continue;
    EXPECT_NE(html.find("id=\"" + section.toStdString() + "\""), std::string::npos)
        << section.toStdString();
  }
}

// When no program can show the help file, the box names the file and says why; a help file that
// is not there is told as such.
TEST_F(Application, HelpThatCannotBeShownSaysWhy) {
  HelpRecorder help;
  help.fail = true;
  const char* runtime = std::getenv("ZX_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  bool found = false;
  const std::string file = FindDataFile(std::string("zentrix_help.html"), &found);
  ASSERT_TRUE(found);
  OnNextModal("QMessageBox",
              Answer(QMessageBox::Ok,
                     "The help file " + file +
                         " can not be opened: no program to show it was found (xdg-open is not "
                         "installed): install xdg-utils and a web browser, or open the file in a "
                         "web browser yourself."));
  Run(kCmdHelpTopics);
  EXPECT_EQ(help.opened.size(), 1u);
  EXPECT_EQ(zx::ui::NoViewerReason(true).toStdString(),
            "the desktop could not start a program to show it: set up a web browser, or open "
            "the file in a web browser yourself");

  // The file missing: the program's folder without it (the working folder has none either).
  const std::string programFolder = gProgramDirectory;
  SetProgramDirectory(dataDir.File("ZxPar").c_str());
  OnNextModal("QMessageBox",
              Answer(QMessageBox::Ok, "The help file zentrix_help.html can not be opened."));
  Run(kCmdHelpTopics);
  SetProgramDirectory((programFolder + "ZxPar").c_str());
  EXPECT_EQ(help.opened.size(), 1u);
}

// The desktop's launchers drop a file URL's section: the page the desktop's opener shows in its
// place sends the browser on to the file at the section (the URL written as an attribute).
TEST(HelpSectionPage, SendsTheBrowserOnToTheSection) {
  zx::test::TempDir folder;
  const QString help = QString::fromStdString(folder.File("R&D help/zentrix_help.html"));
  QUrl url = QUrl::fromLocalFile(help);
  url.setFragment("fuse-edit");
  const std::string page = zx::ui::WriteSectionPage(folder.path(), url);
  EXPECT_EQ(page, folder.File("zentrix_help_section.html"));
  const std::string target =
      "file://" + folder.path() + "R&amp;D%20help/zentrix_help.html#fuse-edit";
  EXPECT_EQ(zx::test::ReadFileText(page),
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"refresh\" content=\"0; url=" +
                target +
                "\">\n"
                "<title>Zentrix-R7PL/USB help</title></head>\n"
                "<body><p><a href=\"" +
                target + "\">Zentrix-R7PL/USB help</a></p></body></html>\n");
  // A folder it cannot write in: no page (the opener then opens the file itself).
  EXPECT_EQ(zx::ui::WriteSectionPage(folder.File("missing/"), url), "");
}

// The configuration a device was given comes back with its project and with the last state:
// the sector protection of a flash device (its configuration map) and the lock bits of a
// microcontroller (its configuration page).
TEST_F(Application, AProjectBringsBackTheConfigurationOfTheDevice) {
  // The check boxes and radio buttons of every page of the sheet, in order, and whether each
  // is on.
  const auto buttons = [](QWidget* w) {
    QList<QAbstractButton*> all;
    auto* sheet = static_cast<zx::ui::SheetDialog*>(w);
    for (int page = 0; page < sheet->Tabs()->count(); ++page)
      for (QAbstractButton* b : sheet->Tabs()->widget(page)->findChildren<QAbstractButton*>())
        if (b->isCheckable()) all << b;
    return all;
  };
  const auto states = [&](QWidget* w) {
    std::vector<bool> on;
    for (QAbstractButton* b : buttons(w))
      on.push_back(b->isChecked());
    return on;
  };
  for (const char* device : {"29F040", "89C51"}) {
    SCOPED_TRACE(device);
    Select(device);
    // The second and the last choice clicked, OK.
    std::vector<bool> chosen;
    OnNextModal("sheetDialog", [&](QWidget* w) {
      EXPECT_EQ(w->windowTitle(), "Configuration");
      const std::vector<bool> before = states(w);
      const QList<QAbstractButton*> all = buttons(w);
      ASSERT_GE(all.size(), 3);
      for (QAbstractButton* b : {all[1], all.back()})
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->height() / 2, b->height() / 2));
      chosen = states(w);
      EXPECT_NE(chosen, before);
      QTest::mouseClick(static_cast<zx::ui::SheetDialog*>(w)->OkButton(), Qt::LeftButton);
    });
    Run(kCmdConfiguration);
    ASSERT_EQ(PendingModals(), 0);
    const std::string project = dataDir.File(std::string(device) + ".PR7");
    ASSERT_TRUE(program->App().WriteProjectFile(project, {"Configured", "Me"}));

    const struct {
      const char* what;
      std::function<void()> road;
    } roads[] = {
        {"Load Project", [&] { LoadProjectOver("27C256", project); }},
        {"the last-state file at the next start", [&] { Restart(); }},
    };
    for (const auto& road : roads) {
      SCOPED_TRACE(road.what);
      road.road();
      ASSERT_EQ(PendingModals(), 0);
      EXPECT_EQ(Field("device"), "Generic " + std::string(device));
      std::vector<bool> shown;
      OnNextModal("sheetDialog", [&](QWidget* w) {
        shown = states(w);
        Escape(w);
      });
      Run(kCmdConfiguration);
      EXPECT_EQ(PendingModals(), 0);
      EXPECT_EQ(shown, chosen);
    }
  }
}

}  // namespace
