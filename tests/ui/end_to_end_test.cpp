// The main road of a new user, through the real windows with synthesised input: start on the
// simulated programmer, select the 27C256 by typing part of its name, load an Intel HEX file
// (a damaged one fails and the status pane does not take it for the good one), program it (the
// progress dialog advances, the log says "Programming complete."), verify, save a project, quit;
// start again, load the project and find the device, the buffer and the options as they were. A
// screenshot of the window goes to docs/ for the README.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/qt/sound_player.h"
#include "app/status_pane.h"
#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "sim/sim_box.h"
#include "sim/sim_eeprom28c64.h"
#include "sim/sim_eprom.h"
#include "tests/support/live_parts.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/main_window.h"
#include "ui/msg_log_view.h"
#include "ui/program.h"
#include "ui/work_dialog.h"

namespace {

using namespace zx::app;
using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::PressOk;
using zx::test::TypeInto;
using zx::ui::MainWindow;
using zx::ui::Program;
using zx::ui::ProgramKind;

// An Intel HEX file of `n` bytes from address 0x100: byte i is (i * 7 + 3) & 0xFF.
std::string WriteHexFile(const std::string& path, int n) {
  std::string text;
  for (int at = 0; at < n; at += 16) {
    const int count = std::min(16, n - at);
    const int address = 0x100 + at;
    int sum = count + (address >> 8) + (address & 0xFF);
    char line[80];
    int p = std::snprintf(line, sizeof line, ":%02X%04X00", count, address);
    for (int i = 0; i < count; ++i) {
      const int b = ((at + i) * 7 + 3) & 0xFF;
      sum += b;
      p += std::snprintf(line + p, sizeof line - static_cast<size_t>(p), "%02X", b);
    }
    std::snprintf(line + p, sizeof line - static_cast<size_t>(p), "%02X\n", (-sum) & 0xFF);
    text += line;
  }
  text += ":00000001FF\n";
  std::ofstream(path) << text;
  return path;
}

// Chooses a file in the (non-native) file dialog as a user does: types the name, presses Enter.
void ChooseFile(QWidget* modal, const std::string& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  TypeInto(name, QString::fromStdString(path));
  if (name->completer() && name->completer()->popup()) name->completer()->popup()->hide();
  // Enter in the name field: the dialog's accept with the typed name.
  // The dialog lists the typed folder in the background; Enter once it has.
  dialog->selectFile(QString::fromStdString(path));
  QMetaObject::invokeMethod(dialog, "accept");
  EXPECT_FALSE(dialog->isVisible()) << "the file dialog did not take " << path;
  if (dialog->isVisible()) dialog->reject();
}

bool Logged(MainWindow& window, const QString& text) {
  for (const QString& line : window.Log()->DisplayedLines())
    if (line.contains(text)) return true;
  return false;
}

// Runs a command as the user does: its toolbar or menu action, triggered.
void RunCommand(MainWindow& window, int id) {
  QAction* action = window.Action(id);
  ASSERT_NE(action, nullptr) << id;
  ASSERT_TRUE(action->isEnabled()) << id;
  action->trigger();
  EXPECT_EQ(PendingModals(), 0) << "command " << id << " did not open every expected window";
}

class EndToEnd : public zx::test::WindowTest {};

TEST_F(EndToEnd, SelectLoadProgramVerifySaveAndRestoreAProject) {
  const std::string hexFile = WriteHexFile(dataDir.File("sample.hex"), 256);
  const std::string projectFile = dataDir.File("board.PR7");
  uint32_t checksum = 0;
  {
    Program program(ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    MainWindow& window = program.Window();
    program.Sounds().SetMuted(true);
    EXPECT_TRUE(window.windowTitle().contains("simulated"));
    EXPECT_EQ(window.Pane()->Field("programmer"), "parallel port, not searched yet (simulated)");
    EXPECT_FALSE(window.Action(kCmdProgram)->isEnabled());  // no device yet

    // Change: type part of the name, the list follows; OK.
    OnNextModal("changeDeviceDialog", [](QWidget* dialog) {
      TypeInto(zx::test::Child<QComboBox>(dialog, "searchBox")->lineEdit(), "27c2");
      auto* devices = zx::test::Child<QListWidget>(dialog, "deviceList");
      ASSERT_NE(devices->currentItem(), nullptr);
      EXPECT_EQ(devices->currentItem()->text(), "27C256");
      PressOk(dialog);
    });
    RunCommand(window, kCmdChange);
    ASSERT_NE(gCurrentGroup, nullptr);
    EXPECT_EQ(window.Pane()->Field("device"), "Generic 27C256");
    EXPECT_TRUE(Logged(window, "Zentrix-R7PL/USB at LPT 1"));
    EXPECT_EQ(window.Pane()->Field("programmer"), "parallel port LPT 1 (simulated)");
    // The simulated box is a used one: its lifetime counter is read without a warning.
    EXPECT_FALSE(Logged(window, "lifetime counter"));
    EXPECT_EQ(window.StatusText("statusCounter"), "0001234");
    EXPECT_TRUE(window.Action(kCmdProgram)->isEnabled());

    // Load the Intel HEX file: the file dialog, then the load options (format detected).
    OnNextModal("openFileDialog", [&](QWidget* d) { ChooseFile(d, hexFile); });
    OnNextModal("loadOptionsDialog", [](QWidget* d) {
      EXPECT_EQ(zx::test::Child<QComboBox>(d, "format")->currentIndex(), kFormatIntelHex);
      PressOk(d);
    });
    RunCommand(window, kCmdLoad);
    EXPECT_EQ(window.Pane()->Field("file"), QString::fromStdString(hexFile));

    // A damaged file (a record's checksum is wrong): the error box; what was read stays in the
    // buffer, and the pane shows its checksum, not the file loaded before.
    const std::string damaged = dataDir.File("damaged.hex");
    std::ofstream(damaged) << ":04001000A1A2A3A462\n:0400200001020304D3\n:00000001FF\n";
    OnNextModal("openFileDialog", [&](QWidget* d) { ChooseFile(d, damaged); });
    OnNextModal("loadOptionsDialog", PressOk);
    OnNextModal("QMessageBox", [](QWidget* box) {
      EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), "File read incomplete !");
      PressOk(box);
    });
    RunCommand(window, kCmdLoad);
    EXPECT_EQ(window.Pane()->Field("file"), QString::fromStdString(damaged + " (read incomplete)"));
    EXPECT_EQ(window.Pane()->Field("checksum"),
              QString::fromStdString(Hex8(gMainBuffer->SumSelection())));
    // The good file again, from the File menu's recent entry.
    OnNextModal("loadOptionsDialog", PressOk);
    RunCommand(window, kCmdRecentFile1);
    uint8_t byte = 0;
    ASSERT_EQ(gMainBuffer->Read(&byte, 0x101, 1), 1);
    EXPECT_EQ(byte, 10);
    EXPECT_EQ(window.Pane()->Field("file"), QString::fromStdString(hexFile));
    checksum = gMainBuffer->SumSelection();

    // Program: the progress dialog advances; the log says so.
    window.TakeProgressSeen();
    ASSERT_EQ(window.TakeProgressSeen(), 0) << "the progress seen is taken once";
    RunCommand(window, kCmdProgram);
    EXPECT_GE(window.TakeProgressSeen(), 50);
    EXPECT_TRUE(Logged(window, "Programming complete."))
        << window.Log()->DisplayedLines().join("\n").toStdString();
    zx::SimBox& box = *program.App().Link().Box();
    EXPECT_EQ(zx::test::LiveParts(box.Socket()), "") << "the socket after Program";
    auto* eprom = dynamic_cast<zx::SimEprom27C256*>(box.Chip());
    ASSERT_NE(eprom, nullptr);
    EXPECT_EQ(eprom->Memory()[0x101], 10);
    EXPECT_EQ(eprom->Memory()[0x1FF], ((255 * 7 + 3) & 0xFF));
    EXPECT_EQ(window.Progress(), nullptr);  // closed with the command

    RunCommand(window, kCmdVerify);
    EXPECT_GE(window.TakeProgressSeen(), 50);
    EXPECT_TRUE(Logged(window, "Verify complete."));
    EXPECT_EQ(zx::test::LiveParts(box.Socket()), "") << "the socket after Verify";

    // An option the user changed, to be found again.
    gCurrentGroup->Options()->optionFlags ^= 0x40;
    const uint32_t flags = gCurrentGroup->Options()->optionFlags;

    // Save the project: the file dialog, then the description.
    OnNextModal("saveProjectDialog", [&](QWidget* d) { ChooseFile(d, projectFile); });
    OnNextModal("projectDescriptionDialog", [](QWidget* d) {
      TypeInto(zx::test::Child<QLineEdit>(d, "description"), "Sample board");
      TypeInto(zx::test::Child<QLineEdit>(d, "author"), "Tester");
      PressOk(d);
    });
    RunCommand(window, kCmdSaveProject);
    EXPECT_TRUE(Logged(window, "Save environment to : "));
    window.grab().save(QString::fromStdString(dataDir.File("window.png")));
    // The README's screenshot: on a real X server, into docs/ when asked for
    // (ZX_UPDATE_SCREENSHOT=1), else beside the tests.
    if (QGuiApplication::platformName() == "xcb") {
      const char* source = std::getenv("ZX_SOURCE_DIR");
      const bool update = std::getenv("ZX_UPDATE_SCREENSHOT") != nullptr && source != nullptr;
      window.grab().save(update ? QString(source) + "/docs/zxpar-quickstart.png"
                                : QString("zxpar-quickstart.png"));
    }

    program.Shutdown();  // quit: the window closes and writes the settings
    EXPECT_EQ(gCurrentGroup, nullptr);
    ASSERT_TRUE(std::ifstream(projectFile).good());
    gCurrentGroup = nullptr;
    (void)flags;
    std::ofstream(dataDir.File("flags")) << flags;
  }
  {
    // Start again without the last state, load the project.
    std::remove(dataDir.File("laststat.dat").c_str());
    Program program(ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    program.Sounds().SetMuted(true);
    MainWindow& window = program.Window();
    EXPECT_EQ(gCurrentGroup, nullptr);
    OnNextModal("loadProjectDialog", [&](QWidget* d) { ChooseFile(d, projectFile); });
    OnNextModal("QMessageBox", [](QWidget* box) {
      EXPECT_TRUE(static_cast<QMessageBox*>(box)->text().startsWith("Load project file : "));
      PressOk(box);
    });
    RunCommand(window, kCmdLoadProject);
    ASSERT_NE(gCurrentGroup, nullptr);
    EXPECT_EQ(window.Pane()->Field("device"), "Generic 27C256");
    EXPECT_EQ(gMainBuffer->SumSelection(), checksum);
    uint8_t byte = 0;
    gMainBuffer->Read(&byte, 0x1FF, 1);
    EXPECT_EQ(byte, (255 * 7 + 3) & 0xFF);
    uint32_t flags = 0;
    std::ifstream(dataDir.File("flags")) >> flags;
    EXPECT_EQ(gCurrentGroup->Options()->optionFlags, flags);
    EXPECT_TRUE(Logged(window, "Description  : Sample board"));
    EXPECT_TRUE(Logged(window, "Author       : Tester"));
    EXPECT_EQ(window.Action(kCmdRecentProject1)->text(), QString::fromStdString(projectFile));
    program.Shutdown();
  }
}

// The road the issue of a busy host took: the sample 28C64, an 8 KiB file of random bytes,
// Program, three times in a row, while the host's clock jumps ahead at random (a host that the
// system keeps interrupting): each run writes the whole file.
TEST_F(EndToEnd, TheSample28C64TakesAnEightKilobyteFileHoweverTheHostIsScheduled) {
  clock.SetJumps(28, 6, 2000);
  const zx::test::ClockJumps from = zx::test::ClockJumps::Of(clock);
  const std::string binFile = dataDir.File("random.bin");
  std::mt19937 random(64);
  std::vector<uint8_t> bytes(0x2000);
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>(random());
  std::ofstream(binFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  Program program(ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  MainWindow& window = program.Window();
  program.Sounds().SetMuted(true);
  OnNextModal("changeDeviceDialog", [](QWidget* dialog) {
    TypeInto(zx::test::Child<QComboBox>(dialog, "searchBox")->lineEdit(), "28c64");
    auto* devices = zx::test::Child<QListWidget>(dialog, "deviceList");
    ASSERT_NE(devices->currentItem(), nullptr);
    EXPECT_EQ(devices->currentItem()->text(), "28C64");
    PressOk(dialog);
  });
  RunCommand(window, kCmdChange);
  EXPECT_EQ(window.Pane()->Field("device"), "Generic 28C64");
  OnNextModal("openFileDialog", [&](QWidget* d) { ChooseFile(d, binFile); });
  OnNextModal("loadOptionsDialog", PressOk);
  OnNextModal("QMessageBox", [](QWidget* box) {
    EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), "Read completed,8192 (2000) bytes read !");
    PressOk(box);
  });
  RunCommand(window, kCmdLoad);
  zx::SimBox& box = *program.App().Link().Box();
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto* eeprom = dynamic_cast<zx::SimEeprom28C64*>(box.Chip());
    ASSERT_NE(eeprom, nullptr);
    std::fill(eeprom->Memory().begin(), eeprom->Memory().end(), static_cast<uint8_t>(run));
    RunCommand(window, kCmdProgram);
    EXPECT_EQ(window.Log()->DisplayedLines().filter("Programming complete.").size(), run)
        << window.Log()->DisplayedLines().join("\n").toStdString();
    EXPECT_FALSE(Logged(window, "Program Error !"));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), eeprom->Memory().begin()));
  }
  EXPECT_GT(clock.Jumps(), 1000u);
  zx::test::ExpectJumped(clock, from, 6, 2000);
  program.Shutdown();
}

}  // namespace
