// The main window's own parts as the user sees them, read from its widgets: the menu bar with
// every menu and item in order (separators, the key shown beside each item, which items are
// off), the Device menu of each kind of device, the toolbar's buttons in their order with their
// separators and tips, the status bar's panes, and the keys that reach each command. ZxPar and
// ZxUsb differ only in the F5 command.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/vendor_list.h"
#include "engine/link/engine_state.h"
#include "tests/support/sim_programmer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/main_window.h"
#include "ui/msg_log_view.h"
#include "ui/program.h"

namespace {

using zx::ui::MainWindow;
using zx::ui::Program;
using zx::ui::ProgramKind;

// A command as the window shows it: its menu text (without the key), the key shown beside it
// (and pressed to run it), its toolbar button's tooltip and the prompt the status bar shows.
struct Command {
  const char* text;
  const char* key;
  const char* tooltip;
  const char* prompt;
};

const std::vector<Command> kCommands = {
    {"&Save", "Alt+S", "Save", "Save the memory buffer to a file"},
    {"&Load", "Alt+L", "Load", "Load a file into the memory buffer"},
    {"Set Print Range...", "", "Set Print Range", "Set the range of the buffer to print"},
    {"&Print...", "Ctrl+P", "Print", "Print the buffer as a hex dump"},
    {"Print Pre&view", "", "Print Preview", "Show the printed hex dump"},
    {"E&xit", "Alt+X", "Exit", "Quit the system"},
    {"Save Project", "Alt+F1", "Save Project", "Save the environment to a project file"},
    {"Load Project", "Alt+F2", "Load Project", "Load a project file into the system"},
    {"&Change", "Alt+C", "Change", "Change current device"},
    {"&Auto Select EPROM", "Alt+A", "Auto Select EPROM",
     "Automatically identify and select the EPROM"},
    {"Mass Production Mode", "", "Mass Production Mode", "Mass production mode"},
    {"&Edit", "Alt+E", "Edit", "Edit the momory buffer"},
    {"Modify Vectors", "Alt+M", "Modify Vectors", "Modify the function test vectors"},
    {"Edit E-Field", "", "Edit E-Field", "Edit E-Field Fuses"},
    {"Edit User-Code", "", "Edit E-Field", "Edit User-Code Fuses"},
    {"Edit Data Buffer", "", "Edit Data Buffer", "Edit the data memory buffer"},
    {"Edit Encryption Array", "", "Edit Encryption Array", "Edit the encryption array"},
    {"&Read", "Alt+R", "Read", "Read device data into the memory buffrer"},
    {"&Blank Check", "Alt+B", "Blank Check", "Device blank check"},
    {"&Program/Auto", "Alt+P", "Program/Auto", "Program/Auto.operation with the memory buffer"},
    {"&Verify", "Alt+V", "Verify", "Verify device with the memory buffer"},
    {"Sec&ure", "", "Secure", "Program the security fuse"},
    {"Memory Prot/Prog Config", "", "Memory Protect",
     "Program the memory protection fuse and user defined configuration"},
    {"Function &Test", "Alt+T", "Function Test", "Test device with the test vectors in the buffer"},
    {"Erase", "Ctrl+F1", "Erase", "Erase device"},
    {"Compare", "Ctrl+F3", "Compare", "Compare device data with the memory buffer"},
    {"Confi&guration", "Alt+G", "Configuration", "Device configuration"},
    {"&Parameters", "F3", "Parameters", "Modify the device programming parameters"},
    {"&Operation", "F4", "Operation", "Device operation options"},
    {"Parallel Port", "F5", "Parallel Port", "Assign parallel port connected to the programmer"},
    {"Search Machine", "F5", "Search Machine", "Assign USB connected to the programmer"},
    {"Statistic", "F6", "Statistic", "Statistic"},
    {"&Self Test", "F7", "Self-Test", "Hardware Self-Test"},
    {"&Help Topics", "", "Help Topics", "List Help topics"},
    {"&About", "", "About", "Display program information, version number and copyright"},
};

const Command* FindShown(const QString& text) {
  for (const Command& c : kCommands)
    if (text == c.text) return &c;
  return nullptr;
}

// A menu's items as shown: "-" a separator, else the text, a tab and the key when it has one,
// "(off) " before an item that is off.
QStringList Items(const QMenu* menu) {
  QStringList items;
  for (QAction* a : menu->actions()) {
    if (!a->isVisible()) continue;
    if (a->isSeparator()) {
      items << "-";
      continue;
    }
    QString text = a->text();
    if (!a->shortcut().isEmpty()) text += "\t" + a->shortcut().toString(QKeySequence::PortableText);
    items << (a->isEnabled() ? "" : "(off) ") + text;
  }
  return items;
}

QMenu* MenuOf(MainWindow& window, const QString& title) {
  for (QAction* a : window.menuBar()->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// Each item of the menu shows its command's key, and its prompt in the status bar.
void ExpectCommandTips(const QMenu* menu) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const Command* c = FindShown(a->text());
    if (c == nullptr) {
      ADD_FAILURE() << "the item " << a->text().toStdString() << " is no command";
      continue;
    }
    EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText).toStdString(), c->key) << c->text;
    EXPECT_EQ(a->statusTip().toStdString(), c->prompt) << c->text;
    EXPECT_EQ(a->whatsThis().toStdString(), c->prompt) << c->text;
  }
}

class MainWindowParts : public zx::test::WindowTest {
 protected:
  MainWindowParts() { zx::test::UseRuntimeProgramFolder(); }
  ~MainWindowParts() override {
    if (program) program->Shutdown();
    zx::ResetDevicedbState();
  }

  MainWindow& Start(ProgramKind kind) {
    program = std::make_unique<Program>(kind);
    std::string error;
    EXPECT_TRUE(program->Start({}, &error)) << error;
    MainWindow& window = program->Window();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return window;
  }
  void Select(const char* vendor, const char* name) {
    TSelectedDevice device;
    zx::RegisterDevicedbTypes();
    ASSERT_TRUE(zx::test::FindSampleDevice(vendor, name, &device)) << name;
    ASSERT_TRUE(program->App().ChangeDevice(device)) << name;
  }

  std::unique_ptr<Program> program;
};

// The six menus in their order, each with its items; the Device menu without a device, and the
// Options menu with the F5 command of the program.
TEST_F(MainWindowParts, TheMenuBarShowsEveryMenuWithItsItemsAndKeys) {
  for (const ProgramKind kind : {ProgramKind::kParallel, ProgramKind::kUsb}) {
    const bool usb = kind == ProgramKind::kUsb;
    SCOPED_TRACE(usb ? "ZxUsb" : "ZxPar");
    MainWindow& window = Start(kind);
    QStringList titles;
    for (QAction* a : window.menuBar()->actions())
      titles << a->text();
    EXPECT_EQ(titles, QStringList({"File", "Project", "Device", "Options", "Diagnostics", "Help"}));
    EXPECT_EQ(MenuOf(window, "Device"), window.DeviceMenu());

    // Without a device (and a data folder without recent files).
    const std::vector<std::pair<QString, QStringList>> menus = {
        {"File",
         {"(off) &Save\tAlt+S", "(off) &Load\tAlt+L", "-", "(off) Set Print Range...",
          "(off) &Print...\tCtrl+P", "(off) Print Pre&view", "-", "-", "E&xit\tAlt+X"}},
        {"Project", {"(off) Save Project\tAlt+F1", "Load Project\tAlt+F2", "-"}},
        {"Device",
         {"&Change\tAlt+C", "(off) &Auto Select EPROM\tAlt+A", "(off) Mass Production Mode", "-",
          "-"}},
        {"Options",
         {"(off) &Parameters\tF3", "(off) &Operation\tF4",
          usb ? "Search Machine\tF5" : "Parallel Port\tF5", "Statistic\tF6"}},
        {"Diagnostics", {"&Self Test\tF7"}},
        {"Help", {"&Help Topics", "-", "&About"}},
    };
    for (const auto& [title, items] : menus) {
      SCOPED_TRACE(title.toStdString());
      QMenu* menu = MenuOf(window, title);
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(Items(menu), items);
      ExpectCommandTips(menu);
    }
    program->Shutdown();
    program.reset();
  }
}

// The Device menu follows the device: its edit items, then its operations, each group after a
// separator, and Configuration last when the device has a configuration; every item is on.
TEST_F(MainWindowParts, TheDeviceMenuShowsTheCommandsOfTheDevice) {
  MainWindow& window = Start(ProgramKind::kParallel);
  const QStringList head = {"&Change\tAlt+C", "&Auto Select EPROM\tAlt+A", "Mass Production Mode",
                            "-"};
  const QStringList eprom = {"&Read\tAlt+R", "&Blank Check\tAlt+B", "&Program/Auto\tAlt+P",
                             "&Verify\tAlt+V"};
  const struct {
    const char* vendor;
    const char* device;
    QStringList items;  // after the head
  } rows[] = {
      {"Generic", "27C256",
       QStringList{"&Edit\tAlt+E", "-"} + eprom + QStringList{"Compare\tCtrl+F3"}},
      {"Generic", "29F010",
       QStringList{"&Edit\tAlt+E", "-"} + eprom +
           QStringList{"Sec&ure", "Erase\tCtrl+F1", "Compare\tCtrl+F3", "-",
                       "Confi&guration\tAlt+G"}},
      {"Generic", "29F040",
       QStringList{"&Edit\tAlt+E", "-"} + eprom +
           QStringList{"Memory Prot/Prog Config", "Erase\tCtrl+F1", "Compare\tCtrl+F3", "-",
                       "Confi&guration\tAlt+G"}},
      {"Generic", "87C51",
       QStringList{"&Edit\tAlt+E", "Edit Encryption Array", "-"} + eprom +
           QStringList{"Sec&ure", "Compare\tCtrl+F3", "-", "Confi&guration\tAlt+G"}},
      {"Generic", "GAL16V8-UES",
       QStringList{"&Edit\tAlt+E", "Modify Vectors\tAlt+M", "Edit User-Code", "-"} + eprom +
           QStringList{"Sec&ure", "Function &Test\tAlt+T", "Erase\tCtrl+F1"}},
      {"Generic", "E-GAL16V8",
       QStringList{"&Edit\tAlt+E", "Modify Vectors\tAlt+M", "Edit E-Field", "-"} + eprom +
           QStringList{"Sec&ure", "Function &Test\tAlt+T", "Erase\tCtrl+F1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.device);
    Select(r.vendor, r.device);
    EXPECT_EQ(Items(window.DeviceMenu()), head + r.items);
    ExpectCommandTips(window.DeviceMenu());
  }
}

// The toolbar: one, at the top, every button in its order with the separators between the
// groups, each showing its command's picture (the checksum of its pixels) and its command's name
// in its tooltip, its prompt in the status bar, all of them in view at the window's first size,
// one after another without overlapping.
TEST_F(MainWindowParts, TheToolbarShowsItsButtonsInOrder) {
  const std::vector<std::pair<QString, quint16>> expected = {
      {"Save", 244},
      {"Load", 7218},
      {"|", 0},
      {"Change", 1858},
      {"Auto Select EPROM", 27382},
      {"|", 0},
      {"Edit", 49068},
      {"Modify Vectors", 11627},
      {"|", 0},
      {"Mass Production Mode", 37597},
      {"Read", 52980},
      {"Blank Check", 25672},
      {"Program/Auto", 51720},
      {"Verify", 64195},
      {"Erase", 29759},
      {"Compare", 64252},
      {"Memory Protect", 61799},
      {"|", 0},
      {"Configuration", 33887},
      {"Operation", 9491},
  };
  for (const ProgramKind kind : {ProgramKind::kParallel, ProgramKind::kUsb}) {
    SCOPED_TRACE(kind == ProgramKind::kUsb ? "ZxUsb" : "ZxPar");
    MainWindow& window = Start(kind);
    EXPECT_EQ(window.size(), QSize(660, 480)) << "not the window's first size";
    const QList<QToolBar*> bars = window.findChildren<QToolBar*>();
    ASSERT_EQ(bars.size(), 1);
    QToolBar* bar = bars.front();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(window.toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_LT(bar->geometry().bottom(), window.centralWidget()->geometry().top());
    std::vector<std::pair<QString, quint16>> shown;
    int right = -1;
    for (QAction* a : bar->actions()) {
      if (a->isSeparator()) {
        shown.emplace_back("|", 0);
        continue;
      }
      auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
      ASSERT_NE(button, nullptr) << a->text().toStdString();
      const Command* c = FindShown(a->text());
      ASSERT_NE(c, nullptr) << a->text().toStdString();
      const QImage picture =
          button->icon().pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
      EXPECT_EQ(picture.size(), QSize(24, 24)) << c->text;
      EXPECT_GE(button->width(), 24) << c->text;
      EXPECT_GE(button->height(), 24) << c->text;
      const auto* bits = reinterpret_cast<const char*>(picture.constBits());
      shown.emplace_back(button->toolTip(), qChecksum(QByteArrayView(bits, picture.sizeInBytes())));
      EXPECT_EQ(button->statusTip().toStdString(), c->prompt);
      EXPECT_TRUE(button->isVisible()) << c->text << " is not in view";
      EXPECT_TRUE(bar->rect().contains(button->geometry())) << c->text;
      EXPECT_GT(button->geometry().left(), right) << c->text;
      right = button->geometry().right();
    }
    EXPECT_EQ(shown, expected);
    program->Shutdown();
    program.reset();
  }
}

// The status bar: the prompt line on the left, then the Alarm and Count marks, the programming
// counter and the programmer link's icon, each wide enough for what it shows.
TEST_F(MainWindowParts, TheStatusBarShowsItsPanesInOrder) {
  MainWindow& window = Start(ProgramKind::kParallel);
  QStatusBar* bar = window.statusBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_GT(bar->geometry().top(), window.centralWidget()->geometry().bottom());
  const char* const names[] = {"statusAlarm", "statusCount", "statusCounter", "statusLink"};
  const char* const widest[] = {"Alarm", "Count", "9999999", nullptr};
  int left = bar->width() / 2;  // the prompt line has the left part
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    auto* pane = bar->findChild<QLabel*>(names[i]);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    const QRect at(pane->mapTo(bar, QPoint(0, 0)), pane->size());
    EXPECT_TRUE(bar->rect().contains(at));
    EXPECT_GT(at.left(), left);
    left = at.right();
    if (widest[i] != nullptr) {
      EXPECT_GE(pane->width(), pane->fontMetrics().horizontalAdvance(widest[i]));
    }
  }
  gStatCounters.flags = 3;
  window.StatusChanged();
  EXPECT_EQ(window.StatusText("statusAlarm"), "Alarm");
  EXPECT_EQ(window.StatusText("statusCount"), "Count");
  gStatCounters.flags = 0;
  window.StatusChanged();
  EXPECT_EQ(window.StatusText("statusAlarm"), "");
  EXPECT_EQ(window.StatusText("statusCount"), "");
  auto* link = bar->findChild<QLabel*>("statusLink");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->pixmap().size(), QSize(16, 16));
  // A prompt goes to the line on the left.
  window.Action(zx::app::kCmdRead)->showStatusText(&window);
  EXPECT_EQ(bar->currentMessage(), "Read device data into the memory buffrer");
}

// Shift+F1, then a click on a part of the window: the part tells what it is for.
TEST_F(MainWindowParts, EachPartTellsWhatItIsForAfterShiftF1) {
  MainWindow& window = Start(ProgramKind::kParallel);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const std::vector<std::pair<QWidget*, QString>> parts = {
      {window.Log(),
       "The message log: what the program and the programmer report, the newest line last. "
       "Older lines go to the log file in the data folder."},
      {window.Pane(),
       "The device status pane: the selected device, the checksum of the buffer and the file it "
       "came from, the supplies, and the statistics counters with their buttons."},
      {window.findChild<QLabel*>("statusCounter"),
       "The programmer's lifetime counter with the devices counted since start."},
      {window.findChild<QLabel*>("statusLink"),
       "Where the programmer answered: a green plug with the port's number, a grey one when no "
       "programmer answered."},
  };
  for (const auto& [part, told] : parts) {
    ASSERT_NE(part, nullptr);
    SCOPED_TRACE(part->objectName().toStdString());
    EXPECT_EQ(part->whatsThis(), told);
    zx::test::ExpectWhatsThisOnClick(&window, part);
  }
}

// Each key of the table reaches its command and no other: pressed in the window (every command
// on), the key's shortcut event goes to the command's action (held there, so nothing runs).
// Secure's item names no key it answers to.
class ShortcutCatcher : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Shortcut) return false;
    auto* action = qobject_cast<QAction*>(object);
    reached.push_back(action ? action->text() : QString("?"));
    prompts.push_back(action ? action->statusTip() : QString("?"));
    return true;
  }
  QStringList reached, prompts;
};

TEST_F(MainWindowParts, EachKeyReachesItsCommand) {
  for (const ProgramKind kind : {ProgramKind::kParallel, ProgramKind::kUsb}) {
    const bool usb = kind == ProgramKind::kUsb;
    SCOPED_TRACE(usb ? "ZxUsb" : "ZxPar");
    MainWindow& window = Start(kind);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ShortcutCatcher catcher;
    for (QAction* a : window.findChildren<QAction*>()) {
      a->setEnabled(true);
      a->installEventFilter(&catcher);
    }
    const std::vector<std::pair<QKeyCombination, QString>> keys = {
        {Qt::ALT | Qt::Key_S, "&Save"},
        {Qt::ALT | Qt::Key_L, "&Load"},
        {Qt::ALT | Qt::Key_X, "E&xit"},
        {Qt::CTRL | Qt::Key_P, "&Print..."},
        {Qt::ALT | Qt::Key_F1, "Save Project"},
        {Qt::ALT | Qt::Key_F2, "Load Project"},
        {Qt::ALT | Qt::Key_C, "&Change"},
        {Qt::ALT | Qt::Key_A, "&Auto Select EPROM"},
        {Qt::ALT | Qt::Key_E, "&Edit"},
        {Qt::ALT | Qt::Key_M, "Modify Vectors"},
        {Qt::ALT | Qt::Key_R, "&Read"},
        {Qt::ALT | Qt::Key_B, "&Blank Check"},
        {Qt::ALT | Qt::Key_P, "&Program/Auto"},
        {Qt::ALT | Qt::Key_V, "&Verify"},
        {Qt::ALT | Qt::Key_T, "Function &Test"},
        {Qt::CTRL | Qt::Key_F1, "Erase"},
        {Qt::CTRL | Qt::Key_F3, "Compare"},
        {Qt::ALT | Qt::Key_G, "Confi&guration"},
        {QKeyCombination(Qt::Key_F3), "&Parameters"},
        {QKeyCombination(Qt::Key_F4), "&Operation"},
        {QKeyCombination(Qt::Key_F5), usb ? "Search Machine" : "Parallel Port"},
        {QKeyCombination(Qt::Key_F6), "Statistic"},
        {QKeyCombination(Qt::Key_F7), "&Self Test"},
        {QKeyCombination(Qt::Key_F1), "Help"},
        {Qt::SHIFT | Qt::Key_F1, "Help"},
        {Qt::ALT | Qt::Key_U, ""},
    };
    for (const auto& [key, command] : keys) {
      SCOPED_TRACE(QKeySequence(key).toString().toStdString());
      catcher.reached.clear();
      catcher.prompts.clear();
      QTest::keyClick(&window, key.key(), key.keyboardModifiers());
      EXPECT_EQ(catcher.reached, command.isEmpty() ? QStringList() : QStringList{command});
    }
    // F1 is the help, Shift+F1 the help on what is clicked next: two commands.
    catcher.prompts.clear();
    QTest::keyClick(&window, Qt::Key_F1);
    QTest::keyClick(&window, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(catcher.prompts,
              QStringList({"Display help for current task or command",
                           "Display help for clicked buttons, menus and windows"}));
    for (QAction* a : window.findChildren<QAction*>())
      a->removeEventFilter(&catcher);
    program->Shutdown();
    program.reset();
  }
}

}  // namespace
