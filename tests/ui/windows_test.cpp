// The windows as a user meets them, under the offscreen platform: the progress dialog's keys
// and buttons, the message boxes, the main window without a device, device selection, the
// port and print-range dialogs, the window placement and the hex dump on paper.
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>

#include <sys/stat.h>
#include <array>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "app/command_table.h"
#include "app/device_selector.h"
#include "app/message_log.h"
#include "app/qt/qt_shell.h"
#include "app/qt/sound_player.h"
#include "app/qt/window_placement.h"
#include "app/seldev_state.h"
#include "app/settings_files.h"
#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/group_ui.h"
#include "engine/link/drv_base.h"
#include "engine/link/engine_state.h"
#include "platform/folders.h"
#include "services/shell.h"
#include "sim/sim_box.h"
#include "sim/sim_usb_link.h"
#include "sim/sim_usb_unit.h"
#include "streams/file_helpers.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/dialogs.h"
#include "ui/elided_label.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"
#include "ui/hex_dump_print.h"
#include "ui/main_window.h"
#include "ui/msg_log_view.h"
#include "ui/program.h"
#include "ui/quit_signals.h"
#include "ui/select_device_dialog.h"
#include "ui/select_machine_dialog.h"
#include "ui/window_group_ui.h"
#include "ui/work_dialog.h"
#include "usb/usb_build.h"
#include "usb/usb_unit.h"

namespace {

using namespace zx::app;
using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::TypeInto;

class Windows : public zx::test::WindowTest {
 protected:
  Windows() { zx::test::UseRuntimeProgramFolder(); }
  ~Windows() override { zx::ResetDevicedbState(); }
};

// A device as "Change Device" finds it by its name.
TSelectedDevice FindDevice(const char* database, const char* name) {
  TSelectedDevice device{};
  DeviceSelector selector;
  EXPECT_TRUE(selector.Open(database));
  selector.StartSearch("");
  selector.SetSearchText(name);
  EXPECT_TRUE(selector.Accept(&device));
  return device;
}

void PressButton(QWidget* modal, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// The names of the modal windows shown while it lives, in order.
struct ShownWindows : QObject {
  ShownWindows() { QApplication::instance()->installEventFilter(this); }
  ~ShownWindows() override { QApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType()) {
      auto* w = static_cast<QWidget*>(object);
      if (w->isWindow() && w->isModal())
        names << (w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName());
    }
    return false;
  }
  QStringList names;
};

TEST_F(Windows, TheProgressDialogTakesCancelNextAndEscapeAsKeysOfItsOwn) {
  CWorkDialog state("Programming...", 1);
  zx::ui::WorkDialog dialog(state, nullptr);
  dialog.show();
  EXPECT_TRUE(dialog.isModal());
  EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
  EXPECT_FALSE(dialog.NextButton()->isEnabled());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(state.cancel, 1);
  EXPECT_TRUE(dialog.isVisible());  // Cancel does not close it: the command does
  state.cancel = 0;
  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  EXPECT_EQ(state.cancel, 1);
  dialog.ShowNext();
  QTest::mouseClick(dialog.NextButton(), Qt::LeftButton);
  EXPECT_EQ(state.next, 1);
  dialog.SetPercent(11, 11);
  EXPECT_EQ(dialog.PercentText()->text(), "11%");
  dialog.SetPercent(100, 250);  // beyond the total: the bar stays full
  EXPECT_EQ(dialog.Bar()->value(), 100);

  // Without buttons Escape does nothing.
  CWorkDialog quiet("Reading...", 0);
  zx::ui::WorkDialog plain(quiet, nullptr);
  plain.show();
  QTest::keyClick(&plain, Qt::Key_Escape);
  plain.close();
  EXPECT_EQ(quiet.cancel, 0);
  EXPECT_EQ(plain.CancelButton(), nullptr);
}

TEST_F(Windows, TheProgressServicesThroughTheProgram) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  // The engine's services drive the window; a total of 0 and a missing dialog are harmless.
  EXPECT_EQ(WorkDlgPoll(), 0);
  WorkDlgStep();
  ShowWorkDialog("Programming...", 1);
  ASSERT_NE(window.Progress(), nullptr);
  EXPECT_TRUE(window.Progress()->isVisible());
  WorkDlgSetRange(1000000, 0, 0x4000);
  for (int i = 0; i < 7; ++i)
    WorkDlgStep();
  EXPECT_EQ(window.Progress()->PercentText()->text(), "11%");
  WorkDlgSetRange(0, 0, 1);
  WorkDlgStep();
  EXPECT_EQ(window.Progress()->PercentText()->text(), "100%");
  // The menus cannot reach the engine while it runs: the dialog is application-modal.
  EXPECT_EQ(QApplication::activeModalWidget(), window.Progress());
  // Cancel pressed while the command polls.
  QTimer::singleShot(0,
                     [&] { QTest::mouseClick(window.Progress()->CancelButton(), Qt::LeftButton); });
  int polls = 0;
  while (!WorkDlgPoll() && polls < 1000)
    ++polls;
  EXPECT_LT(polls, 1000);
  // Next: the wait ends with 0; Cancel: with 1; each wait starts with both flags clear.
  QTimer::singleShot(0,
                     [&] { QTest::mouseClick(window.Progress()->NextButton(), Qt::LeftButton); });
  EXPECT_EQ(WorkDlgWaitNext(), 0);
  QTimer::singleShot(0, [&] { QTest::keyClick(window.Progress(), Qt::Key_Escape); });
  EXPECT_EQ(WorkDlgWaitNext(), 1);
  CloseWorkDialog();
  CloseWorkDialog();
  EXPECT_EQ(window.Progress(), nullptr);
  // A dialog without buttons cannot be waited on: the wait returns at once.
  ShowWorkDialog("Reading...", 0);
  EXPECT_EQ(WorkDlgWaitNext(), 1);
  CloseWorkDialog();
  program.Shutdown();
}

// ZxUsb searches its units at start, before it reads the settings, and again with F5
// (Search Machine); each search continues the log in a new file named after what it found,
// and the About box shows the search's three texts.
TEST_F(Windows, ZxUsbSearchesAtStartAndWithF5) {
  zx::ui::Program program(zx::ui::ProgramKind::kUsb);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  QString log = window.Log()->DisplayedLines().join("\n");
  EXPECT_TRUE(log.contains("Found Zentrix-R7USB - ZX0000000001")) << log.toStdString();
  EXPECT_FALSE(log.contains("found on USB"));
  EXPECT_FALSE(gDemoMode);
  const std::string unitLog = program.App().Log().LogFilePath();
  EXPECT_NE(unitLog.find("/ZX0000000001_"), std::string::npos) << unitLog;
  EXPECT_TRUE(window.windowTitle().startsWith("Zentrix-R7USB"));
  EXPECT_EQ(window.Pane()->Field("programmer"), "USB unit ZX0000000001 (simulated)");

  QAction* f5 = window.Action(kCmdSearchMachine);
  ASSERT_NE(f5, nullptr);
  EXPECT_EQ(f5->text(), "Search Machine");
  EXPECT_EQ(f5->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(f5->statusTip(), "Assign USB connected to the programmer");

  // Unplugged, F5 finds nothing: demo mode, a "Message" log, empty About texts.
  program.App().Link().Transport()->SimBus()->Unit(0).Unplug();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_F5);
  log = window.Log()->DisplayedLines().join("\n");
  EXPECT_TRUE(log.contains("Zentrix-R7USB not found !")) << log.toStdString();
  EXPECT_TRUE(gDemoMode);
  EXPECT_EQ(window.Pane()->Field("programmer"), "no USB unit found: demo mode (simulated)");
  const std::string messageLog = program.App().Log().LogFilePath();
  EXPECT_NE(messageLog.find("/Message_"), std::string::npos) << messageLog;
  // The unit's file got every line written before the switch.
  EXPECT_NE(zx::test::ReadFileText(unitLog).find("Found Zentrix-R7USB - ZX0000000001\r\n"),
            std::string::npos);

  // Plugged back in, F5 finds it again.
  program.App().Link().Transport()->SimBus()->Unit(0).Replug();
  QTest::keyClick(&window, Qt::Key_F5);
  EXPECT_FALSE(gDemoMode);
  QStringList about;
  OnNextModal("aboutDialog", [&](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "About Zentrix-R7USB");
    for (int i = 0; i < 3; ++i) {
      auto* label = w->findChild<QLabel*>(QString("linkText%1").arg(i));
      about << (label ? label->text() : QString());
    }
    static_cast<QDialog*>(w)->accept();
  });
  window.Action(kCmdAbout)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(about, (QStringList{"USB driver version : 1.00.00.26",
                                "USB communication Spec : USB 2.00", "Zentrix-R7USB F/W V2.10"}));
  // Every message box carries the build's product caption.
  OnNextModal("QMessageBox", [](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "Zentrix-R7USB");
    PressButton(w, QMessageBox::Ok);
  });
  WarningBox("%s", "A warning.");
  EXPECT_EQ(PendingModals(), 0);
  // The statistics lines go to the window's log.
  PrintStatisticsLines();
  EXPECT_TRUE(window.Log()->DisplayedLines().join("\n").contains("Max Failure: "));

  EXPECT_TRUE(program.App().ChangeDevice(FindDevice("devr7usb.rez", "27C256")));
  EXPECT_TRUE(program.Window().windowTitle().contains("simulated"));
  program.Shutdown();
}

// Two units on the bus: the search asks which one. Escape does not end the dialog; the unit
// chosen is the one claimed.
TEST_F(Windows, ZxUsbAsksWhichOfTwoUnitsToUse) {
  zx::SimBox secondBox;
  zx::ui::Program program(zx::ui::ProgramKind::kUsb);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::UsbTransport* usb = program.App().Link().Transport();
  ASSERT_NE(usb, nullptr);
  ASSERT_NE(usb->SimBus(), nullptr);
  zx::SimUsbUnitConfig second;
  second.identity = {'Z', 'X', 0x00, 0x00, 0x00, 0x00, 0x02};
  usb->SimBus()->Attach(std::make_shared<zx::SimUsbUnit>(&secondBox, usb->Firmware(), second));

  QStringList shown;
  OnNextModal("selectMachineDialog", [&](QWidget* w) {
    auto* dialog = static_cast<zx::ui::SelectMachineDialog*>(w);
    for (int i = 0; i < dialog->List()->count(); ++i)
      shown << dialog->List()->item(i)->text();
    EXPECT_EQ(dialog->List()->currentRow(), 0);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    dialog->List()->setCurrentRow(1);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(DetectUsbHardware());
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(shown, (QStringList{"ZX0000000001", "ZX0000000002"}));
  EXPECT_EQ(gUsbUnitSerial, "ZX0000000002");
  program.Shutdown();
}

// ZxUsb keeps the last state of each unit in a file named after the unit's identity.
TEST_F(Windows, ZxUsbKeepsTheLastStateOfTheUnit) {
  {
    zx::ui::Program program(zx::ui::ProgramKind::kUsb);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    EXPECT_EQ(gUsbUnitSerial, "ZX0000000001");
    ASSERT_TRUE(program.App().ChangeDevice(FindDevice("devr7usb.rez", "28C64")));
    program.Window().close();
    program.Shutdown();
  }
  const std::string folder = dataDir.path() + "/";
  EXPECT_TRUE(CanOpenFile((folder + "ZX0000000001.dat").c_str()));
  EXPECT_FALSE(CanOpenFile((folder + "laststat.dat").c_str()));

  zx::ui::Program again(zx::ui::ProgramKind::kUsb);
  std::string error;
  ASSERT_TRUE(again.Start({}, &error)) << error;
  const TSelectedDevice* now = CurrentSelectedDevice();
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now->deviceName, "28C64");
  again.Shutdown();
}

// File > Exit (Alt+X) ends the program as closing its window does: the settings and the last
// state are written once, the programmer's lifetime counter counts the session once, and the
// program's event loop ends; the link is closed after it.
TEST_F(Windows, ExitByItsKeyEndsTheProgramOnce) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::SimBox* box = program.App().Link().Box();
  box->SetLifeCounter(40);
  ASSERT_TRUE(program.App().ChangeDevice(FindDevice("devr7pl.rez", "27C256")));
  IncSessionCounter();
  IncSessionCounter();
  zx::ui::MainWindow& window = program.Window();
  QApplication::setActiveWindow(&window);
  QTimer watchdog;  // fires only when Exit left the program running
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
  QTimer::singleShot(0, [&] {
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    watchdog.start(2000);
  });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(box->LifeCounter(), 42);
  for (const char* name :
       {"laststat.dat", "LptNum.dat", "FileDir.dat", "RecentFile.dat", "ZxWindow.ini"})
    EXPECT_TRUE(CanOpenFile(dataDir.File(name).c_str())) << name;
  std::remove(dataDir.File("laststat.dat").c_str());
  program.Shutdown();
  EXPECT_EQ(gDriver, nullptr);
  EXPECT_FALSE(CanOpenFile(dataDir.File("laststat.dat").c_str()));  // not written again
}

// The session ending (SIGTERM, SIGHUP) or Ctrl+C in the terminal closes the program as File >
// Exit does: the event loop ends and the settings and the last state are written; a second
// signal would end the process at once (the handler is taken back).
TEST_F(Windows, AStopSignalClosesTheProgramAsExitDoes) {
  for (const int signal : zx::ui::QuitOnSignals::kSignals) {
    SCOPED_TRACE(signal);
    zx::ui::Program program(zx::ui::ProgramKind::kParallel);
    std::string error;
    ASSERT_TRUE(program.Start({}, &error)) << error;
    ASSERT_TRUE(program.App().ChangeDevice(FindDevice("devr7pl.rez", "28C64")));
    int code = -1;
    {
      const zx::ui::QuitOnSignals stopSignals;
      QTimer watchdog;  // fires only when the signal left the program running
      watchdog.setSingleShot(true);
      QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
      QTimer::singleShot(0, [&] {
        std::raise(signal);
        watchdog.start(2000);
      });
      code = QApplication::exec();
      struct sigaction now = {};
      sigaction(signal, nullptr, &now);
      EXPECT_EQ(now.sa_handler, SIG_DFL) << "a second signal ends the process";
    }
    EXPECT_EQ(code, 0);
    program.Shutdown();
    EXPECT_TRUE(CanOpenFile(dataDir.File("laststat.dat").c_str()));
    zx::ui::Program again(zx::ui::ProgramKind::kParallel);
    ASSERT_TRUE(again.Start({}, &error)) << error;
    ASSERT_NE(CurrentSelectedDevice(), nullptr);
    EXPECT_STREQ(CurrentSelectedDevice()->deviceName, "28C64");
    again.Shutdown();
    std::remove(dataDir.File("laststat.dat").c_str());
  }
}

// Shift+F1 starts the help mode: the next click, here on the status pane, tells what it shows.
TEST_F(Windows, ShiftF1TellsWhatTheNextClickedWindowIsFor) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  QApplication::setActiveWindow(&window);
  zx::test::ExpectWhatsThisOnClick(&window, window.Pane());
  program.Shutdown();
}

// A box on a 16-pixel picture to a fraction of a pixel, from how much each column and row holds
// of something (0 to 1): the first and last columns and rows that hold any count by how much.
struct PictureBox {
  double left = 0, right = 0, top = 0, bottom = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  double CentreX() const { return (left + right) / 2; }
  double CentreY() const { return (top + bottom) / 2; }
};

PictureBox BoxOf(const std::function<double(int x, int y)>& amount) {
  std::array<double, 16> column{}, row{};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      column[x] = std::max(column[x], amount(x, y));
      row[y] = std::max(row[y], amount(x, y));
    }
  const auto edges = [](const std::array<double, 16>& held, double* first, double* last) {
    int a = 0, b = 15;
    while (a < 15 && held[a] == 0)
      ++a;
    while (b > 0 && held[b] == 0)
      --b;
    *first = a + 1 - held[a];
    *last = b + held[b];
  };
  PictureBox box;
  edges(column, &box.left, &box.right);
  edges(row, &box.top, &box.bottom);
  return box;
}

// The status bar draws the programmer link as a picture of its own for each link word 0 to 3
// (none for a custom address), in its colours, with the words as its tooltip.
TEST_F(Windows, TheLinkFieldDrawsAPicturePerLinkWord) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  const auto* link = program.Window().findChild<QLabel*>("statusLink");
  ASSERT_NE(link, nullptr);
  const std::pair<uint16_t, const char*> cases[] = {{0, "no programmer (simulated)"},
                                                    {1, "LPT1 (simulated)"},
                                                    {2, "LPT2 (simulated)"},
                                                    {3, "LPT3 (simulated)"},
                                                    {4, "I/O port (simulated)"}};
  std::vector<QImage> pictures;
  for (const auto& [word, words] : cases) {
    SetPortLinkIcon(word);
    EXPECT_EQ(link->toolTip(), words);
    const QPixmap picture = link->pixmap();
    if (word == 4) {
      EXPECT_TRUE(picture.isNull());
      continue;
    }
    ASSERT_FALSE(picture.isNull()) << word;
    for (const QImage& other : pictures)
      EXPECT_NE(picture.toImage(), other) << word;
    // The plug's body grey without a programmer, else green; the red bar across the grey one.
    const QImage image = picture.toImage();
    const QColor body = word == 0 ? QColor(150, 150, 150) : QColor(40, 150, 60);
    EXPECT_EQ(image.pixelColor(3, 5), body) << word;
    if (word == 0) {
      EXPECT_EQ(image.pixelColor(9, 6), QColor(200, 0, 0));
    }
    // The plug's edge: a darker shade of the body, drawn smooth (half over the paper above the
    // top edge); the corners of the picture clear.
    EXPECT_EQ(image.size(), QSize(16, 16)) << word;
    // Exactly: over the paper (row 2) and over the body (row 3), of a one-pixel pen.
    EXPECT_EQ(image.pixelColor(2, 2).rgba(), word == 0 ? 0x7f5e5e5eu : 0x7f185e24u) << word;
    EXPECT_EQ(image.pixelColor(2, 3).rgba(), word == 0 ? 0xff7a7a7au : 0xff217a31u) << word;
    const QColor edge = image.pixelColor(8, 2);
    EXPECT_NEAR(edge.alpha(), 128, 2) << word;
    EXPECT_NEAR(edge.hsvHue(), body.hsvHue(), 3) << word;
    EXPECT_NEAR(edge.value(), body.value() * 100 / 160, 2) << word;
    for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
      EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << word;
    pictures.push_back(image);
  }
  // The plug has one shape whatever the link: left and right alike, wider at the top than at
  // the foot, fourteen pixels wide and ten tall, and the same under the red bar.
  const QImage& plug = pictures[1];
  const auto alpha = [&](int x, int y) { return plug.pixelColor(x, y).alphaF(); };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_NEAR(plug.pixelColor(x, y).alpha(), plug.pixelColor(15 - x, y).alpha(), 2)
          << x << "," << y;
  const PictureBox outline = BoxOf(alpha);
  EXPECT_NEAR(outline.Width(), 15, 0.5);   // fourteen pixels and the half-pixel edges
  EXPECT_NEAR(outline.Height(), 11, 0.5);  // ten pixels and the half-pixel edges
  EXPECT_GT(alpha(1, 4), alpha(1, 11)) << "wider at the top";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QColor grey = pictures[0].pixelColor(x, y);
      if (grey.red() - grey.green() > 8) continue;  // under the red bar
      EXPECT_NEAR(grey.alpha(), plug.pixelColor(x, y).alpha(), 2) << x << "," << y;
    }
  // Without a programmer: the red bar two pixels wide, from the plug's foot on the left to its
  // top on the right, and no number.
  const QImage& none = pictures[0];
  for (const QPoint along : {QPoint(3, 13), QPoint(7, 8), QPoint(12, 2)})
    EXPECT_EQ(none.pixelColor(along), QColor(200, 0, 0)) << along.x() << "," << along.y();
  double across = 0;  // the bar's width along a row
  for (int x = 0; x < 16; ++x) {
    const QColor c = none.pixelColor(x, 8);
    if (c.red() > c.green()) across += (150 - c.green()) / 150.0;
  }
  EXPECT_NEAR(across, 2 * std::hypot(1.0, 10.0 / 12.0), 0.4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_LE(none.pixelColor(x, y).green(), 150) << x << "," << y;
  // The port's number: white, seven pixels tall, centred on the plug within half a pixel and
  // clear of its edges (every pixel around the number opaque, a pixel inside the outline).
  for (int word = 1; word <= 3; ++word) {
    SCOPED_TRACE(word);
    const QImage& image = pictures[word];
    const QColor body(40, 150, 60);
    const auto white = [&](int x, int y) {
      const QColor c = image.pixelColor(x, y);
      return c.alpha() == 255 && c.red() > body.red() ? (c.red() - body.red()) / 215.0 : 0.0;
    };
    const PictureBox digit = BoxOf(white);
    EXPECT_NEAR(digit.CentreX(), outline.CentreX(), 0.5);
    EXPECT_NEAR(digit.CentreY(), outline.CentreY(), 0.5);
    EXPECT_NEAR(digit.Height(), 7, 0.35);
    EXPECT_GE(digit.top, outline.top + 1);
    EXPECT_LE(digit.bottom, outline.bottom - 1);
    double whitest = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        whitest = std::max(whitest, white(x, y));
        if (white(x, y) == 0) continue;
        // White over the body: every channel as far from the body's towards white.
        const QColor c = image.pixelColor(x, y);
        EXPECT_NEAR((c.green() - body.green()) / 105.0, white(x, y), 0.03) << x << "," << y;
        EXPECT_NEAR((c.blue() - body.blue()) / 195.0, white(x, y), 0.03) << x << "," << y;
        for (const QPoint next :
             {QPoint(x - 1, y), QPoint(x + 1, y), QPoint(x, y - 1), QPoint(x, y + 1)})
          EXPECT_EQ(image.pixelColor(next).alpha(), 255) << x << "," << y;
      }
    EXPECT_GT(whitest, 0.9) << "the number's strokes solid";
  }
  program.Shutdown();
}

// A program shut down and then destroyed while the next one runs leaves the next one's message
// log and dialogs in place.
TEST_F(Windows, AProgramGoingAfterItsShutdownLeavesTheNextProgramsServices) {
  auto first = std::make_unique<zx::ui::Program>(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(first->Start({}, &error)) << error;
  first->Shutdown();
  zx::ui::Program second(zx::ui::ProgramKind::kParallel);
  ASSERT_TRUE(second.Start({}, &error)) << error;
  first.reset();
  EXPECT_EQ(&zx::GroupUiServices(), static_cast<zx::GroupUi*>(&second.GroupUi()));
  PrintMsg(kMsgInfo, "%s", "Still shown.");
  EXPECT_TRUE(second.Window().Log()->DisplayedLines().join("\n").contains("Still shown."))
      << second.Window().Log()->DisplayedLines().join("\n").toStdString();
  second.Shutdown();
}

TEST_F(Windows, AFileNamedAtStartThatCannotBeReadEndsTheProgram) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  EXPECT_FALSE(program.Start({"/no/such", "board.PR7"}, &error));
  EXPECT_EQ(error, "Can not open file : /no/such board.PR7 !");
}

// The engine's wait cursor is the application's override cursor while it lasts; the cursor
// that was there before comes back after it.
TEST_F(Windows, TheWaitCursorOverridesTheApplicationsCursorWhileItLasts) {
  zx::app::ZxApp app;
  QtShell qt(app, nullptr);
  zx::ScopedShell guard(&qt);
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  {
    zx::WaitCursor wait;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
  {
    zx::WaitCursor wait;
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Without windows (before the main window opens or after it closed) nobody can press Next: a
// wait for it ends as Cancel at once, and the polls of a run that waits for nothing go on.
TEST_F(Windows, WithoutWindowsAWaitForNextEndsAsCancel) {
  zx::app::ZxApp app;
  QtShell qt(app, nullptr);
  zx::ScopedShell guard(&qt);
  ShowWorkDialog("Mass production", 1);
  ASSERT_NE(gWorkDialog, nullptr);
  EXPECT_EQ(WorkDlgPoll(), 0);
  EXPECT_EQ(WorkDlgWaitNext(), 1);
  gWorkDialog->cancel = 0;
  EXPECT_EQ(WorkDlgPoll(), 0) << "the wait ended: a poll is not a Cancel";
  CloseWorkDialog();
}

TEST_F(Windows, MessageBoxesByTheirCodesAndTextsNeverFormatted) {
  constexpr auto kYesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  constexpr auto kAbortRetryIgnore = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  struct Case {
    TMsgBoxCode code;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int result;
  };
  const Case cases[] = {
      {0x0302, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
       kIdNo},
      {0x0400, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, kIdOk},
      {0x7003, QMessageBox::Question, kAbortRetryIgnore, QMessageBox::Retry, kIdRetry},
      {0x0C03, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
       kIdCancel},
      // Each button of the three-button boxes gives the caller its own answer.
      {0x0B01, QMessageBox::Warning, kYesNoCancel, QMessageBox::Yes, kIdYes},
      {0x0B01, QMessageBox::Warning, kYesNoCancel, QMessageBox::No, kIdNo},
      {0x0B01, QMessageBox::Warning, kYesNoCancel, QMessageBox::Cancel, kIdCancel},
      {0x7000, QMessageBox::Critical, kAbortRetryIgnore, QMessageBox::Abort, kIdAbort},
      {0x7000, QMessageBox::Critical, kAbortRetryIgnore, QMessageBox::Ignore, kIdIgnore},
  };
  for (const Case& c : cases) {
    OnNextModal("QMessageBox", [&](QWidget* modal) {
      auto* box = static_cast<QMessageBox*>(modal);
      EXPECT_EQ(box->windowTitle(), "Zentrix-R7PL/USB");
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->standardButtons(), c.buttons);
      // Enter takes the first button, Escape the last (in each box the buttons stand in the
      // order of their values).
      QMessageBox::StandardButton first = QMessageBox::NoButton, last = QMessageBox::NoButton;
      for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(c.buttons & bit)) continue;
        if (first == QMessageBox::NoButton) first = static_cast<QMessageBox::StandardButton>(bit);
        last = static_cast<QMessageBox::StandardButton>(bit);
      }
      EXPECT_EQ(box->defaultButton(), box->button(first));
      EXPECT_EQ(box->escapeButton(), box->button(last));
      EXPECT_EQ(box->text(), "100% done with %s and <b>tags</b>");
      PressButton(modal, c.press);
    });
    EXPECT_EQ(ShowQtBox("100% done with %s and <b>tags</b>", c.code), c.result);
    EXPECT_EQ(PendingModals(), 0);
  }
}

// A box raised while no window of the program is active belongs to the main window (it shows
// over the program, not alone in the middle of the screen); with a dialog in front, to that
// dialog.
TEST_F(Windows, ABoxRaisedWithNoActiveWindowBelongsToTheMainWindow) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  ASSERT_TRUE(window.isVisible());
  QApplication::setActiveWindow(nullptr);
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
  QWidget* owner = nullptr;
  const auto noteOwner = [&owner](QWidget* box) {
    owner = box->parentWidget();
    PressButton(box, QMessageBox::Ok);
  };
  OnNextModal("QMessageBox", noteOwner);
  WarningBox("%s", "A warning.");
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(owner, &window);

  QWidget* about = nullptr;
  OnNextModal("aboutDialog", [&](QWidget* w) {
    about = w;
    QApplication::setActiveWindow(nullptr);
    OnNextModal("QMessageBox", noteOwner);
    InfoBox("%s", "Over the dialog.");
    static_cast<QDialog*>(w)->accept();
  });
  window.Action(kCmdAbout)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(owner, about);
  program.Shutdown();
}

// The status pane's grid: every label and value in its row and column, for a memory device and
// for a logic device (whose size, code and supply rows say other things), and the counters in
// their box.
TEST_F(Windows, TheStatusPaneShowsEachLabelAndValueInItsCell) {
  // The text of the field at (row, column) of a grid: the whole text of a value.
  const auto cellText = [](const QGridLayout* grid, int row, int column) -> std::string {
    QLayoutItem* item = grid->itemAtPosition(row, column);
    if (item == nullptr || item->widget() == nullptr) return "(none)";
    if (const auto* value = dynamic_cast<const zx::ui::ElidedLabel*>(item->widget()))
      return value->FullText().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(item->widget()))
      return label->text().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(item->widget()))
      return button->text().toStdString();
    return "(other)";
  };
  // Each row of a grid, its cells from the left (null: a cell that the value before spans).
  using Row = std::array<const char*, 4>;
  const std::vector<Row> counters = {
      {" Current Count", ": 12", nullptr, nullptr}, {"Target Count", ": 100", nullptr, nullptr},
      {"Current Failure", ": 3", nullptr, nullptr}, {"Max Failure", ": 5", nullptr, nullptr},
      {"OnOff", "Config", nullptr, nullptr},        {"Reset", "Alarm", nullptr, nullptr}};
  const struct {
    const char* device;
    std::vector<Row> rows;
  } devices[] = {
      {"27C256",
       {{"Device : ", "Generic 27C256", "Size : ", "8000hX8"},
        {"Adapter : ", "NONE", "VCC : ", "5.00V"},
        {"Pin : ", "28", "VPP : ", "12.75V"},
        {"Check Sum : ", "007F8000h", "Manu. Code : ", "0020h"},
        {"(none)", "(none)", "Device Code : ", "008Dh"},
        {"File : ", "No File", nullptr, nullptr},
        {"Note : ", "", nullptr, nullptr},
        {"Programmer : ", "parallel port LPT 1 (simulated)", nullptr, nullptr}}},
      {"GAL16V8",
       {{"Device : ", "Generic GAL16V8", "Fuse : ", "2194"},
        {"Adapter : ", "NONE", "", ""},
        {"Pin : ", "20", "", ""},
        {"Check Sum : ", "000110F1h", "Vector : ", "7"},
        {"(none)", "(none)", "", ""},
        {"File : ", "No File", nullptr, nullptr},
        {"Note : ", "", nullptr, nullptr},
        {"Programmer : ", "parallel port LPT 1 (simulated)", nullptr, nullptr}}},
  };
  const auto expectRows = [&](const QGridLayout* grid, const std::vector<Row>& rows) {
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      for (int c = 0; c < 4; ++c) {
        const char* text = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
        if (text != nullptr) {
          EXPECT_EQ(cellText(grid, r, c), text) << "row " << r << ", column " << c;
        }
      }
    }
  };
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  const auto* grid = qobject_cast<QGridLayout*>(window.Pane()->layout());
  ASSERT_NE(grid, nullptr);
  const auto* counterBox = window.Pane()->findChild<QGroupBox*>();
  ASSERT_NE(counterBox, nullptr);
  EXPECT_EQ(grid->itemAtPosition(0, 4)->widget(), counterBox);
  const auto* counterGrid = qobject_cast<QGridLayout*>(counterBox->layout());
  ASSERT_NE(counterGrid, nullptr);
  for (const auto& d : devices) {
    SCOPED_TRACE(d.device);
    ASSERT_TRUE(program.App().ChangeDevice(FindDevice("devr7pl.rez", d.device)));
    gStatCounters.currentCount = 12;
    gStatCounters.currentFailures = 3;
    gDevView.vectorCount = 7;
    window.StatusChanged();
    expectRows(grid, d.rows);
    expectRows(counterGrid, counters);
    // The captions' columns are as wide as their widest caption: the room left goes to the
    // values beside them.
    QCoreApplication::processEvents();
    for (const int column : {0, 2}) {
      std::vector<const QWidget*> captions;
      int widest = 0;
      for (int i = 0; i < grid->count(); ++i) {
        int row = 0, at = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &at, &rows, &columns);
        const QWidget* w = grid->itemAt(i)->widget();
        if (at != column || columns != 1 || w == nullptr || w->isHidden()) continue;
        captions.push_back(w);
        widest = std::max(widest, w->sizeHint().width());
      }
      ASSERT_FALSE(captions.empty());
      for (const QWidget* caption : captions)
        EXPECT_LE(caption->width(), widest) << "column " << column;
    }
  }
  gStatCounters = TStatCounters{};
  program.Shutdown();
}

// Every label and button of the status pane is inside it and whole, and every value shown whole
// (none shortened), each at least a line high.
void ExpectReadable(const zx::ui::DevView& pane) {
  ASSERT_TRUE(pane.isVisible());
  EXPECT_GE(pane.height(), pane.minimumSizeHint().height());
  const auto inside = [&pane](const QWidget* w) {
    return pane.rect().contains(QRect(w->mapTo(&pane, QPoint(0, 0)), w->size()));
  };
  for (const QLabel* label : pane.findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().isEmpty() ? label->text().toStdString()
                                               : label->objectName().toStdString());
    EXPECT_TRUE(inside(label));
    EXPECT_GE(label->height(), label->fontMetrics().height());
    if (const auto* value = dynamic_cast<const zx::ui::ElidedLabel*>(label)) {
      EXPECT_EQ(value->text(), value->FullText());
    } else {
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
  }
  for (const QPushButton* button : pane.findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_TRUE(inside(button));
    EXPECT_GE(button->width(), button->minimumSizeHint().width());
    EXPECT_GE(button->height(), button->minimumSizeHint().height());
  }
}

// The main window cannot be made smaller than the size at which the status pane is readable,
// for a memory device and for a logic device; the pane keeps its room when a saved log height
// would leave it none and when the bar above it is dragged to the bottom.
TEST_F(Windows, TheMainWindowIsNeverSmallerThanAReadableStatusPane) {
  {
    QSettings saved(QString::fromStdString(dataDir.File("ZxWindow.ini")), QSettings::IniFormat);
    saved.beginGroup("Window size");
    saved.setValue("Rect", "0000 0000 0300 0200");
    saved.setValue("cyCur", 600);  // the log as high as a larger window was
    saved.endGroup();
  }
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  auto* splitter = window.findChild<QSplitter*>();
  ASSERT_NE(splitter, nullptr);
  const QSize minimum = window.minimumSize();
  EXPECT_GE(window.width(), minimum.width());
  EXPECT_GE(window.height(), minimum.height());
  ExpectReadable(*window.Pane());
  for (const char* device : {"27C256", "GAL16V8", "TV28C64"}) {
    SCOPED_TRACE(device);
    ASSERT_TRUE(program.App().ChangeDevice(FindDevice("devr7pl.rez", device)));
    window.resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(window.size(), minimum);
    ExpectReadable(*window.Pane());
    splitter->setSizes({10000, 0});  // the bar dragged to the bottom
    ExpectReadable(*window.Pane());
    splitter->setSizes({1, 10000});
  }
  program.Shutdown();
}

// Help through the desktop's xdg-open (here a stand-in on the PATH that notes what it was
// given, and that its input and output lead nowhere): xdg-open starts at once and is not waited
// for; when it then fails (it found no browser), the box names the help file and gives what
// xdg-open said, or its exit code when it said nothing; when it shows the page, nothing more is
// said. Without xdg-open and without a browser the desktop knows, the box says what to install.
TEST_F(Windows, HelpSaysWhyWhenTheDesktopsOpenerFailsAfterItStarted) {
  zx::test::TempDir bin;
  const std::string given = bin.File("given.txt");
  const std::string xdgOpen = bin.File("xdg-open");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
  bool found = false;
  const std::string help = FindDataFile(std::string("zentrix_help.html"), &found);
  ASSERT_TRUE(found);
  const std::string sectionPage = dataDir.File("zentrix_help_section.html");
  // A program that says much: the box keeps the end of it, its last 2000 bytes.
  std::string much;
  for (int i = 0; i < 300; ++i)
    much += "line " + std::to_string(i) + "\n";
  const std::string end = much.substr(much.size() - 2000, 1999);  // without the last newline
  const struct {
    const char* what;
    const char* ends;  // the stand-in's last lines
    const char* section;
    std::string page;   // what it is given
    std::string shown;  // the box, empty for none
  } cases[] = {
      {"no browser", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       nullptr, help,
       "The help file " + help + " can not be opened: xdg-open: no method available for opening '" +
           help + "'."},
      {"silent failure at a section", "exit 4\n", zx::ui::kHelpFuseEdit, sectionPage,
       "The help file " + help + " can not be opened: " + xdgOpen + " ended with exit code 4."},
      {"a long message",
       "i=0\nwhile [ $i -lt 300 ]; do echo \"line $i\" >&2; i=$((i+1)); done\nexit 5\n", nullptr,
       help, "The help file " + help + " can not be opened: " + end + "."},
      {"shown", "exit 0\n", nullptr, help, ""},
      {"shown at a section", "exit 0\n", zx::ui::kHelpBufferSearch, sectionPage, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(given.c_str());
    // It notes the page, then where its input and output lead: nowhere, so that a browser it
    // starts neither waits for input nor writes into a pipe this program no longer reads.
    zx::test::WriteFileText(xdgOpen,
                            "#!/bin/sh\nin=$(readlink /proc/$$/fd/0)\n"
                            "out=$(readlink /proc/$$/fd/1)\nprintf '%s\\n' \"$1\" "
                            "\"$in\" \"$out\" > '" +
                                given + "'\n" + c.ends);
    ASSERT_EQ(chmod(xdgOpen.c_str(), 0755), 0);
    std::string text;
    if (!c.shown.empty()) {
      OnNextModal("QMessageBox", [&text](QWidget* box) {
        text = static_cast<QMessageBox*>(box)->text().toStdString();
        PressButton(box, QMessageBox::Ok);
      });
    }
    zx::ui::ShowHelp(c.section);
    zx::ui::WaitForHelpPrograms();
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(text, c.shown);
    EXPECT_EQ(zx::test::ReadFileText(given), c.page + "\n/dev/null\n/dev/null\n");
  }
  // An xdg-open that cannot start, and no file for its messages: the box says so at once.
  const auto told = [] {
    std::string text;
    OnNextModal("QMessageBox", [&text](QWidget* box) {
      text = static_cast<QMessageBox*>(box)->text().toStdString();
      PressButton(box, QMessageBox::Ok);
    });
    zx::ui::ShowHelp();
    EXPECT_EQ(PendingModals(), 0);
    return text;
  };
  const std::string refused = "The help file " + help + " can not be opened: ";
  zx::test::WriteFileText(xdgOpen, "#!" + bin.File("no-shell") + "\n");
  std::string text = told();
  EXPECT_EQ(text.substr(0, refused.size() + xdgOpen.size() + 23),
            refused + xdgOpen + " could not be started: ")
      << text;
  const char* tmp = std::getenv("TMPDIR");
  const std::string oldTmp = tmp ? tmp : "";
  zx::test::WriteFileText(bin.File("plain"), "");  // a file: nothing can be made under it
  setenv("TMPDIR", bin.File("plain").c_str(), 1);
  text = told();
  if (tmp)
    setenv("TMPDIR", oldTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(text, refused + "no file for the messages of " + xdgOpen + " could be made.");
  // No xdg-open on the PATH and no browser the desktop knows: the box says what to install.
  std::remove(xdgOpen.c_str());
  setenv("PATH", bin.path().c_str(), 1);
  const char* browser = std::getenv("BROWSER");
  const std::string oldBrowser = browser ? browser : "";
  unsetenv("BROWSER");
  EXPECT_EQ(told(), "The help file " + help +
                        " can not be opened: no program to show it was found (xdg-open is not "
                        "installed): install xdg-utils and a web browser, or open the file in a "
                        "web browser yourself.");
  if (browser) setenv("BROWSER", oldBrowser.c_str(), 1);
  setenv("PATH", oldPath.c_str(), 1);
}

// The progress dialog: Escape, Enter (its default button, Cancel) and closing the window all
// ask the command to stop where it has Cancel, and none of them ends the dialog: the command
// ends it. Without buttons they do nothing.
TEST_F(Windows, TheProgressDialogStaysAndOnlyAsksToStop) {
  const struct {
    const char* what;
    std::function<void(QDialog&)> act;
  } ways[] = {
      {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"Enter", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
      {"closing the window", [](QDialog& d) { d.close(); }},
  };
  for (const int withButtons : {0, 1}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(way.what) + (withButtons ? " with Cancel" : " without buttons"));
      CWorkDialog state("Programming", withButtons);
      zx::ui::WorkDialog dialog(state, nullptr);
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      way.act(dialog);
      EXPECT_EQ(state.cancel, withButtons);
      EXPECT_EQ(state.next, 0);
      EXPECT_TRUE(dialog.isVisible());
    }
  }
}

TEST_F(Windows, WithoutADeviceTheDeviceMenuAndPrintingAreOff) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  QStringList items;
  for (QAction* a : window.DeviceMenu()->actions())
    items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items,
            (QStringList{"&Change", "&Auto Select EPROM", "Mass Production Mode", "-", "-"}));
  for (int id : {kCmdAutoSelect, kCmdMassProduction, kCmdProgram, kCmdSave, kCmdLoad,
                 kCmdSaveProject, kCmdPrint, kCmdPrintPreview, kCmdSetPrintRange})
    EXPECT_FALSE(window.Action(id)->isEnabled()) << id;
  EXPECT_TRUE(window.Action(kCmdChange)->isEnabled());
  EXPECT_TRUE(window.Action(kCmdLoadProject)->isEnabled());
  EXPECT_EQ(window.Action(kCmdProgram)->shortcut(), QKeySequence("Alt+P"));
  EXPECT_EQ(window.StatusText("statusCounter"), "0000000");
  EXPECT_EQ(window.StatusText("statusCount"), "Count");  // flags 13: Count on
  EXPECT_EQ(window.StatusText("statusAlarm"), "");
  EXPECT_TRUE(window.windowTitle().contains("simulated"));
  program.Shutdown();
}

// "Change Device" over the sample database, started from a state file, shown.
struct ChangeDeviceDialog {
  explicit ChangeDeviceDialog(const std::string& stateFile) {
    EXPECT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(stateFile);
    window = std::make_unique<zx::ui::SelectDeviceDialog>(selector, nullptr);
    window->show();
  }
  DeviceSelector selector;
  std::unique_ptr<zx::ui::SelectDeviceDialog> window;  // goes before the selector
};

TEST_F(Windows, ChangeDeviceFollowsTheTypingAndIgnoresOkWithNothingListed) {
  ChangeDeviceDialog change(dataDir.File("SelDev.dat"));
  zx::ui::SelectDeviceDialog& dialog = *change.window;
  TypeInto(dialog.SearchBox()->lineEdit(), "gen 28c64");
  ASSERT_NE(dialog.DeviceList()->currentItem(), nullptr);
  EXPECT_EQ(dialog.DeviceList()->currentItem()->text(), "28C64");
  EXPECT_EQ(zx::test::Child<QLabel>(&dialog, "infoType")->text(), "EPROM");
  // PLD: nothing is listed, OK does nothing.
  zx::test::Child<QRadioButton>(&dialog, "typePLD")->click();
  EXPECT_EQ(dialog.DeviceList()->count(), 0);
  EXPECT_EQ(zx::test::Child<QLabel>(&dialog, "infoNote")->text(), "No device matched !");
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  zx::test::Child<QRadioButton>(&dialog, "typeAll")->click();
  TypeInto(dialog.SearchBox()->lineEdit(), "27c25");
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_STREQ(dialog.Result().deviceName, "27C256");
}

// The search box searches what is typed: a history entry that begins with the typed text is
// offered in the drop-down list only, never filled in behind the caret, so Enter accepts the
// device typed (not 27C010-RC, a device of another group, for 27c010).
TEST_F(Windows, ChangeDeviceSearchesTheTextAsTypedNotAsTheHistoryWouldCompleteIt) {
  const struct {
    const char* history;
    const char* typed;
    const char* device;
  } cases[] = {
      {"GAL16V8-PES", "GAL16V8", "GAL16V8"},
      {"27C010-RC", "27c010", "27C010"},
      {"27C256", "27C256", "27C256"},
  };
  const std::string stateFile = dataDir.File("SelDev.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    SelDevState state;
    state.history = {"Generic 28C64", c.history};  // the newest last
    ASSERT_TRUE(WriteFileReplacing(stateFile, EncodeSelDevState(state)));
    ChangeDeviceDialog change(stateFile);
    zx::ui::SelectDeviceDialog& dialog = *change.window;
    QApplication::setActiveWindow(&dialog);
    ASSERT_EQ(dialog.SearchBox()->itemText(0), c.history);
    QLineEdit* edit = dialog.SearchBox()->lineEdit();
    ASSERT_EQ(edit->text(), "");
    edit->setFocus();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_STREQ(dialog.Result().deviceName, c.device);
  }
}

// A double click on a device in the list selects that device and accepts it, as OK does.
TEST_F(Windows, ADoubleClickInTheDeviceListAcceptsThatDevice) {
  ChangeDeviceDialog change(dataDir.File("SelDev.dat"));
  zx::ui::SelectDeviceDialog& dialog = *change.window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  TypeInto(dialog.SearchBox()->lineEdit(), "27c");
  QListWidget* list = dialog.DeviceList();
  ASSERT_EQ(list->count(), 4);
  ASSERT_EQ(list->currentRow(), 0);  // 27C010
  QListWidgetItem* item = list->item(2);
  ASSERT_EQ(item->text(), "27C1024");
  // A double click as the window system delivers it: a press and a release, then the second
  // press as a double click.
  const QPoint at = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_STREQ(dialog.Result().deviceName, "27C1024");
  EXPECT_EQ(+dialog.Result().groupCode, 1003);
}

// A vendor other than the first: chosen in the vendor list, the device list shows its devices,
// and its device is selected under its vendor's name (the simulator puts the part it names in
// the socket).
TEST_F(Windows, ChangeDeviceListsAndSelectsTheDevicesOfAnotherVendor) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  zx::ui::MainWindow& window = program.Window();
  QStringList vendors, devices;
  OnNextModal("changeDeviceDialog", [&](QWidget* w) {
    auto* dialog = static_cast<zx::ui::SelectDeviceDialog*>(w);
    QListWidget* vendorList = dialog->VendorList();
    for (int i = 0; i < vendorList->count(); ++i)
      vendors << vendorList->item(i)->text();
    ASSERT_EQ(vendorList->count(), 2);
    QTest::mouseClick(vendorList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      vendorList->visualItemRect(vendorList->item(1)).center());
    for (int i = 0; i < dialog->DeviceList()->count(); ++i)
      devices << dialog->DeviceList()->item(i)->text();
    EXPECT_EQ(zx::test::Child<QLabel>(dialog, "infoMaker")->text(), "0020h");
    EXPECT_EQ(zx::test::Child<QLabel>(dialog, "infoDevice")->text(), "0064h");
    zx::test::PressOk(dialog);
  });
  window.Action(kCmdChange)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(vendors, (QStringList{"Generic", "Tarvos"}));
  EXPECT_EQ(devices, (QStringList{"TV28C64", "TV51C87"}));
  const TSelectedDevice* selected = CurrentSelectedDevice();
  ASSERT_NE(selected, nullptr);
  EXPECT_STREQ(selected->vendorName, "Tarvos");
  EXPECT_STREQ(selected->deviceName, "TV28C64");
  EXPECT_EQ(+selected->groupCode, 1000);
  EXPECT_EQ(window.Pane()->Field("device"), "Tarvos TV28C64");
  window.Action(kCmdRead)->trigger();
  EXPECT_TRUE(window.Log()->DisplayedLines().join("\n").contains("Read complete."))
      << window.Log()->DisplayedLines().join("\n").toStdString();
  program.Shutdown();
}

// Print Preview with a device selected shows the preview of the dump, and no other window; on
// paper with no room for a row the user is told so.
TEST_F(Windows, PrintPreviewOpensThePreviewAndNothingElse) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  ASSERT_TRUE(program.App().ChangeDevice(FindDevice("devr7pl.rez", "27C256")));
  zx::ui::MainWindow& window = program.Window();
  ASSERT_TRUE(window.Action(kCmdPrintPreview)->isEnabled());
  ShownWindows shown;
  int pages = 0;
  OnNextModal("printPreview", [&](QWidget* w) {
    auto* preview = w->findChild<QPrintPreviewWidget*>();
    ASSERT_NE(preview, nullptr);
    pages = preview->pageCount();
    // Paper with no room for a row: the user is told, and nothing is drawn.
    auto* dialog = static_cast<QPrintPreviewDialog*>(w);
    dialog->printer()->setPageSize(QPageSize(QSizeF(8, 8), QPageSize::Millimeter));
    OnNextModal("QMessageBox", [](QWidget* box) {
      EXPECT_EQ(static_cast<QMessageBox*>(box)->text(),
                "The page has no room for the buffer's rows !");
      static_cast<QMessageBox*>(box)->accept();
    });
    preview->updatePreview();
    dialog->reject();
  });
  window.Action(kCmdPrintPreview)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_GT(pages, 1);  // the 2048 rows of the 27C256's 32 KB
  EXPECT_EQ(shown.names, (QStringList{"printPreview", "QMessageBox"}))
      << "the preview, and only the message of the paper with no room";
  program.Shutdown();
}

// Without a printer, Print writes the dump to the PDF file chosen: a name typed without an
// extension gets ".pdf", a name with one is kept as typed; Cancel writes nothing.
TEST_F(Windows, PrintToPdfAddsTheExtensionOnlyToANameWithoutOne) {
  if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is set up";
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  ASSERT_TRUE(program.App().ChangeDevice(FindDevice("devr7pl.rez", "28C64")));
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {{"dump", "dump.pdf"}, {"dump.out", "dump.out"}, {"board.pdf", "board.pdf"}};
  zx::test::TempDir out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string typed = out.File(c.typed);
    OnNextModal("printToPdfDialog", [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
      TypeInto(zx::test::Child<QLineEdit>(dialog, "fileNameEdit"), QString::fromStdString(typed));
      dialog->selectFile(QString::fromStdString(typed));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    program.Window().Action(kCmdPrint)->trigger();
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(zx::test::ReadFileText(out.File(c.written)).substr(0, 5), "%PDF-");
  }
  EXPECT_EQ(zx::test::FolderNames(out.path()),
            (std::vector<std::string>{"board.pdf", "dump.out", "dump.pdf"}));
  // A file that cannot be written (its folder is a file) is told as such.
  zx::test::WriteFileText(out.File("plain"), "");
  const std::string unwritable = out.File("plain") + "/dump.pdf";
  OnNextModal("printToPdfDialog", [&unwritable](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(unwritable));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  OnNextModal("QMessageBox", [](QWidget* box) {
    EXPECT_EQ(static_cast<QMessageBox*>(box)->text(),
              "The printer or its file could not be opened !");
    static_cast<QMessageBox*>(box)->accept();
  });
  program.Window().Action(kCmdPrint)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  // Cancel with a name typed writes nothing and says nothing.
  const std::string cancelled = out.File("cancelled.pdf");
  OnNextModal("printToPdfDialog", [&cancelled](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    TypeInto(zx::test::Child<QLineEdit>(dialog, "fileNameEdit"), QString::fromStdString(cancelled));
    dialog->selectFile(QString::fromStdString(cancelled));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Cancel)->click();
  });
  program.Window().Action(kCmdPrint)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(zx::test::FolderNames(out.path()),
            (std::vector<std::string>{"board.pdf", "dump.out", "dump.pdf", "plain"}));
  program.Shutdown();
}

// In both modes the labels' keys (Alt+S, Alt+V, Alt+D) move the focus to the search box and
// the lists; no label shows a literal "&".
TEST_F(Windows, DeviceSelectionLabelsTakeTheFocusByTheirKeys) {
  for (const bool autoSelect : {false, true}) {
    SCOPED_TRACE(autoSelect ? "Auto Select EPROM" : "Change Device");
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    if (autoSelect)
      selector.StartAutoSelect(0x20, 0x8D);
    else
      selector.StartSearch(dataDir.File("SelDev.dat"));
    zx::ui::SelectDeviceDialog dialog(selector, nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    std::vector<std::pair<Qt::Key, QWidget*>> keys = {{Qt::Key_V, dialog.VendorList()},
                                                      {Qt::Key_D, dialog.DeviceList()}};
    if (!autoSelect) keys.emplace_back(Qt::Key_S, dialog.SearchBox());
    for (const auto& [key, target] : keys) {
      QTest::keyClick(&dialog, key, Qt::AltModifier);
      QWidget* focus = QApplication::focusWidget();
      EXPECT_TRUE(focus == target || (focus && target->isAncestorOf(focus))) << key;
    }
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      if (label->text().contains('&')) {
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
      }
    }
    dialog.close();
  }
}

TEST_F(Windows, ThePortDialogChecksTheAddressAndOffersThePortsFound) {
  zx::test::TempDir proc;
  zx::test::TempDir dev;
  for (const auto& [name, base] : {std::pair{"parport0", "888\t1912\n"}, {"parport1", "632\n"}}) {
    zx::MakeFolders(proc.File(name));
    zx::test::WriteFileText(proc.File(std::string(name) + "/base-addr"), base);
    zx::test::WriteFileText(dev.File(name), "");
  }
  zx::MakeFolders(proc.File("parport2"));
  zx::test::WriteFileText(proc.File("parport2/base-addr"), "oops\n");
  const auto ports = zx::ui::FindSystemPorts(proc.path(), dev.path());
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[1].base, 0x278u);

  TPortSettings settings;
  zx::ui::PortDialog dialog(settings, ports, nullptr);
  dialog.show();
  EXPECT_EQ(dialog.Choice()->checkedId(), 0);  // Auto Search
  const struct {
    const char* typed;
    QString told;
  } refused[] = {{"1G", "Invalid characters found: "},
                 {"1000000", "Value must be in the range 0h(0) to FFFFFFh(16777215)."}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.typed);
    TypeInto(dialog.Address(), r.typed);
    EXPECT_EQ(dialog.Choice()->checkedId(), 4);  // typing chose the custom address
    dialog.Choice()->button(0)->setFocus();
    OnNextModal("QMessageBox", [&r](QWidget* box) {
      EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), r.told);
      EXPECT_EQ(static_cast<QMessageBox*>(box)->icon(), QMessageBox::Warning);
      PressButton(box, QMessageBox::Ok);
    });
    dialog.accept();
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), dialog.Address());
  }
  dialog.Found()->setCurrentIndex(2);
  emit dialog.Found()->activated(2);
  EXPECT_EQ(dialog.Address()->text(), "278");
  dialog.accept();
  EXPECT_EQ(dialog.Settings().autoSearch, 0);
  EXPECT_EQ(dialog.Settings().portIndex, kPortIndexCustom);
  EXPECT_EQ(dialog.Settings().ioAddress, 0x278u);
}

// Entering the address field chooses the custom address, whichever way the user comes in (Tab
// from the choices above it, Shift+Tab from the list of ports below it, a click), and OK then
// takes that address; passing the other controls on the way changes no choice, and a choice
// clicked after leaving the field is the one taken.
TEST_F(Windows, EnteringThePortAddressChoosesTheCustomAddress) {
  enum class Way { kTab, kBacktab, kClick };
  const struct {
    const char* what;
    TPortSettings before;
    Way way;
    int clickedAfter;  // a radio clicked after entering (-1: none)
    TPortSettings after;
  } rows[] = {
      {"Tab, from Auto Search", {0, 1, 0x2BC}, Way::kTab, -1, {kPortIndexCustom, 0, 0x2BC}},
      {"Tab, from LPT2", {1, 0, 0x3BC}, Way::kTab, -1, {kPortIndexCustom, 0, 0x3BC}},
      {"Shift+Tab, from LPT3", {2, 0, 0x278}, Way::kBacktab, -1, {kPortIndexCustom, 0, 0x278}},
      {"a click, from Auto Search", {0, 1, 0x378}, Way::kClick, -1, {kPortIndexCustom, 0, 0x378}},
      {"a click, from LPT1", {0, 0, 0x1F0}, Way::kClick, -1, {kPortIndexCustom, 0, 0x1F0}},
      {"a click, then LPT2 clicked", {0, 1, 0x378}, Way::kClick, 2, {1, 0, 0x378}},
      {"Tab, then Auto Search clicked", {2, 0, 0x278}, Way::kTab, 0, {0, 1, 0x278}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    zx::ui::PortDialog dialog(r.before, {}, nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const int opened = r.before.autoSearch ? 0 : r.before.portIndex + 1;
    ASSERT_EQ(dialog.Choice()->checkedId(), opened);
    QLineEdit* address = dialog.Address();
    EXPECT_FALSE(address->hasFocus()) << "the dialog opens in the address field";
    if (r.way == Way::kClick) {
      QTest::mouseClick(address, Qt::LeftButton, Qt::NoModifier, address->rect().center());
    } else {
      // From the checked choice (Tab) or from the list of ports (Shift+Tab), one key at a time:
      // no control passed on the way changes the choice.
      const bool back = r.way == Way::kBacktab;
      QWidget* start =
          back ? static_cast<QWidget*>(dialog.Found()) : dialog.Choice()->checkedButton();
      start->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      ASSERT_TRUE(start->hasFocus());
      for (int press = 0; press < 12 && !address->hasFocus(); ++press) {
        EXPECT_EQ(dialog.Choice()->checkedId(), opened)
            << "on " << QApplication::focusWidget()->objectName().toStdString();
        QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
      }
    }
    ASSERT_TRUE(address->hasFocus());
    EXPECT_EQ(dialog.Choice()->checkedId(), 4) << "entering the field chose no custom address";
    if (r.clickedAfter >= 0) {
      zx::test::ClickRadio(&dialog, qPrintable(QString("port%1").arg(r.clickedAfter)));
      EXPECT_EQ(dialog.Choice()->checkedId(), r.clickedAfter);
    }
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Settings().portIndex, r.after.portIndex);
    EXPECT_EQ(dialog.Settings().autoSearch, r.after.autoSearch);
    EXPECT_EQ(dialog.Settings().ioAddress, r.after.ioAddress);
  }
}

// The load and save options take each typed number into its own field; a field that holds no
// hexadecimal number is told, gets the focus, and nothing is taken.
TEST_F(Windows, TheFileOptionsDialogsKeepEachTypedNumberInItsField) {
  TFileOptions options;
  ClearFileOptions(&options);
  for (bool load : {true, false}) {
    SCOPED_TRACE(load ? "load" : "save");
    zx::ui::FileOptionsDialog dialog(options, load, nullptr);
    dialog.show();
    std::vector<const char*> fields = {"bufferAddress", "size"};
    if (load) fields.insert(fields.begin(), "fromFileAddress");
    for (const char* bad : fields) {
      SCOPED_TRACE(bad);
      for (const char* field : fields)
        TypeInto(zx::test::Child<QLineEdit>(&dialog, field), field == bad ? "1G" : "40");
      OnNextModal("QMessageBox", [](QWidget* box) {
        EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), "Invalid characters found: ");
        EXPECT_EQ(static_cast<QMessageBox*>(box)->icon(), QMessageBox::Warning);
        PressButton(box, QMessageBox::Ok);
      });
      dialog.accept();
      EXPECT_EQ(PendingModals(), 0);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QLineEdit*>(bad));
      EXPECT_EQ(dialog.Options().bufferAddress, options.bufferAddress);
      EXPECT_EQ(dialog.Options().size, options.size);
    }
    if (load) TypeInto(zx::test::Child<QLineEdit>(&dialog, "fromFileAddress"), "10");
    TypeInto(zx::test::Child<QLineEdit>(&dialog, "bufferAddress"), "200");
    TypeInto(zx::test::Child<QLineEdit>(&dialog, "size"), "3000");
    dialog.accept();
    EXPECT_EQ(dialog.Options().fromFileAddress, load ? 0x10u : 0u);
    EXPECT_EQ(dialog.Options().bufferAddress, 0x200u);
    EXPECT_EQ(dialog.Options().size, 0x3000u);
  }
}

TEST_F(Windows, ThePrintRangeDialogRefusesWhatIsOutsideTheBuffer) {
  zx::ui::PrintRangeDialog dialog(0, 0xFF, 0x100, nullptr);
  dialog.show();
  const struct {
    const char* from;
    const char* to;
    const char* message;
    bool toFocused;  // the field told about gets the focus
  } refused[] = {{"1G", "FF", "Invalid characters found: ", false},
                 {"0", "100", "Value must be in the range 0h(0) to FFh(255).", true},
                 {"100", "0", "Value must be in the range 0h(0) to FFh(255).", false},
                 {"0", "x", "Invalid characters found: ", true}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.from + std::string("..") + r.to);
    TypeInto(dialog.From(), r.from);
    TypeInto(dialog.To(), r.to);
    zx::test::OkButton(&dialog)->setFocus();
    OnNextModal("QMessageBox", [&](QWidget* box) {
      EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), r.message);
      PressButton(box, QMessageBox::Ok);
    });
    dialog.accept();
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), r.toFocused ? dialog.To() : dialog.From());
    EXPECT_EQ(dialog.Start(), 0u);
    EXPECT_EQ(dialog.End(), 0xFFu);
  }
  TypeInto(dialog.From(), "0x10");
  TypeInto(dialog.To(), "1f");
  dialog.accept();
  EXPECT_EQ(dialog.Start(), 0x10u);
  EXPECT_EQ(dialog.End(), 0x1Fu);
}

TEST_F(Windows, WindowPlacementIsCheckedAndKeptOnTheScreen) {
  QRect r;
  ASSERT_TRUE(ParseRectText("0100 0050 0760 0530", &r));
  EXPECT_EQ(r, QRect(QPoint(100, 50), QPoint(759, 529)));
  EXPECT_EQ(RectText(r), "0100 0050 0760 0530");
  for (const char* bad : {"", "0100 0050 0760", "0100,0050,0760,0530", "0760 0050 0100 0530",
                          "abcd 0050 0760 0530", "0100 0050 0760 05300"}) {
    QRect kept(1, 2, 3, 4);
    EXPECT_FALSE(ParseRectText(bad, &kept)) << bad;
    EXPECT_EQ(kept, QRect(1, 2, 3, 4));
  }
  const QRect screen(0, 0, 1280, 800);
  EXPECT_EQ(ClampToScreen(QRect(100, 50, 660, 480), screen), QRect(100, 50, 660, 480));
  EXPECT_EQ(ClampToScreen(QRect(5000, -300, 660, 480), screen), QRect(620, 0, 660, 480));
  EXPECT_EQ(ClampToScreen(QRect(0, 0, 9000, 9000), screen), screen);
  EXPECT_EQ(ClampToScreen(QRect(10, 10, 5, 5), screen).size(), QSize(320, 200));

  QSettings settings(QString::fromStdString(dataDir.File("w.ini")), QSettings::IniFormat);
  settings.beginGroup("Window size");
  settings.setValue("Rect", "0100 0050 0760 0530");
  settings.setValue("cyCur", -5);
  settings.endGroup();
  const WindowPlacement p = ReadPlacement(settings);
  EXPECT_EQ(p.normal.topLeft(), QPoint(100, 50));
  EXPECT_EQ(p.logHeight, 210);  // a bad value keeps the default

  // Every value written in its own key, and read back as it was written.
  for (const bool flags : {true, false}) {
    SCOPED_TRACE(flags);
    QSettings out(QString::fromStdString(dataDir.File(flags ? "w1.ini" : "w2.ini")),
                  QSettings::IniFormat);
    WindowPlacement written;
    written.normal = QRect(QPoint(12, 34), QPoint(811, 633));
    written.minimised = flags;
    written.maximised = flags;
    written.logHeight = flags ? 333 : 0;
    written.logMinimum = flags ? 44 : 0;
    WritePlacement(out, written);
    out.sync();
    out.beginGroup("Window size");
    EXPECT_EQ(out.value("Rect").toString(), "0012 0034 0812 0634");
    EXPECT_EQ(out.value("icon").toInt(), flags ? 1 : 0);
    EXPECT_EQ(out.value("max").toInt(), flags ? 1 : 0);
    EXPECT_EQ(out.value("cyCur").toInt(), flags ? 333 : 0);
    EXPECT_EQ(out.value("cyMin").toInt(), flags ? 44 : 0);
    out.endGroup();
    const WindowPlacement read = ReadPlacement(out);
    EXPECT_EQ(read.normal, written.normal);
    EXPECT_EQ(read.minimised, flags);
    EXPECT_EQ(read.maximised, flags);
    EXPECT_EQ(read.logHeight, written.logHeight);
    EXPECT_EQ(read.logMinimum, written.logMinimum);
  }
}

// The message log and the status pane keep their heights from one start to the next, however
// often the program restarts, in a normal and in a maximised window.
TEST_F(Windows, ThePanesKeepTheirHeightsOverRestarts) {
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    QList<int> kept;
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(run);
      zx::ui::Program program(zx::ui::ProgramKind::kParallel);
      std::string error;
      ASSERT_TRUE(program.Start({}, &error)) << error;
      auto* splitter = program.Window().findChild<QSplitter*>();
      ASSERT_NE(splitter, nullptr);
      if (run == 0 && maximised) program.Window().showMaximized();
      EXPECT_EQ(program.Window().isMaximized(), maximised);
      if (run == 0) {
        const QList<int> sizes = splitter->sizes();
        ASSERT_EQ(sizes.size(), 2);
        splitter->setSizes({sizes[0] - 40, sizes[1] + 40});  // the user drags the bar up
        kept = splitter->sizes();
      } else {
        EXPECT_EQ(splitter->sizes(), kept);
      }
      program.Shutdown();
    }
  }
}

TEST_F(Windows, TheHexDumpPrintsToPdfAndRefusesAPageWithoutRoom) {
  MessageLog log(dataDir.path(), "Messager7pl", 0);
  TBuffer buffer(0x1000, 4);
  log.SetPrintRange(0x1000);
  const QString path = QString::fromStdString(dataDir.File("dump.pdf"));
  {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    EXPECT_EQ(zx::ui::PrintHexDump(pdf, log, &buffer), zx::ui::PrintResult::kPrinted);
  }
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  // Every page holds rows: a dump of one row is one page, not a blank page and then the row.
  const auto pages = [](const std::string& file) {
    const std::string text = zx::test::ReadFileText(file);
    const std::regex page("/Type\\s*/Page[^s]");
    return std::distance(std::sregex_iterator(text.begin(), text.end(), page),
                         std::sregex_iterator());
  };
  EXPECT_GT(pages(path.toStdString()), 1);
  log.SetPrintRange(0x10);
  {
    QPdfWriter pdf(QString::fromStdString(dataDir.File("row.pdf")));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    EXPECT_EQ(zx::ui::PrintHexDump(pdf, log, &buffer), zx::ui::PrintResult::kPrinted);
  }
  EXPECT_EQ(pages(dataDir.File("row.pdf")), 1);
  QPdfWriter tiny(QString::fromStdString(dataDir.File("tiny.pdf")));
  tiny.setPageSize(QPageSize(QSizeF(20, 10), QPageSize::Millimeter));
  EXPECT_EQ(zx::ui::PrintHexDump(tiny, log, &buffer), zx::ui::PrintResult::kNoRoom);
}

TEST_F(Windows, TheSpeakerFallbackTones) {
  EXPECT_EQ(SpeakerTones(zx::Sound::kDing), (std::vector<std::pair<int, int>>{{4500, 100}}));
  EXPECT_EQ(SpeakerTones(zx::Sound::kChord),
            (std::vector<std::pair<int, int>>{{600, 80}, {0, 60}, {600, 100}}));
  SoundPlayer player(dataDir.path());
  player.SetMuted(true);
  player.Play(zx::Sound::kChord);
  EXPECT_EQ(player.Played(), std::vector<std::string>{"Chord.wav"});
}

}  // namespace
