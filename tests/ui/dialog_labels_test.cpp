// Every dialog of the program, as the user meets it. One table holds each dialog the program
// can open with its labelled controls; the dialogs are found in the sources (every class of ui/
// and app/ derived from QDialog, and every dialog of Qt's own that the code makes), so a dialog
// added later fails until the table has its row. Each dialog is checked laid out (every control
// placed by its layout, visible, inside the dialog and over no other), and each of its labels:
// the table holds each labelled control with its label's key ('&' before the key's letter) and
// the control the label names. A label names its field (its buddy), a group box's title the
// control inside it that takes the focus, and a check box, radio or push button names itself. For
// each row the test finds the control by its label, checks the text and the key exactly, and
// presses Alt with the key: a field or group takes the focus, a check box or radio button takes
// the focus and is clicked, a push button is pressed. Where several controls of a dialog share a
// key (the dialogs were given so), each press moves on to the next of them, and as many presses
// reach them all. A dialog that shows a labelled control the table does not hold (a label with a
// field or a key, a button or a group with a key) fails: a label added or changed later cannot
// pass unseen.
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/project_file.h"
#include "app/qt/qt_shell.h"
#include "app/self_test.h"
#include "app/sheet_model.h"
#include "app/stat_config.h"
#include "app/zx_app.h"
#include "devicedb/fam_setting.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "formats/file_options.h"
#include "services/shell.h"
#include "streams/file_helpers.h"
#include "tests/support/shown_setting.h"
#include "tests/support/sim_programmer.h"
#include "tests/ui/dialog_stock.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dialogs.h"
#include "ui/edit_dialogs.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/mass_production_dialog.h"
#include "ui/path_dialog.h"
#include "ui/program.h"
#include "ui/select_machine_dialog.h"
#include "ui/self_test_dialog.h"
#include "ui/sheet_dialog.h"
#include "ui/stat_config_dialog.h"
#include "ui/work_dialog.h"

namespace {

// One labelled control: the object name of the control the label names (for a group box, the
// control inside it that the key brings the focus to) and the label as the dialog must show it.
struct Row {
  const char* control;
  const char* label;
};

struct Dialog {
  const char* what;
  std::function<std::unique_ptr<QDialog>()> make;
  std::vector<Row> rows;
};

// The text as the user reads it: each '&' that marks a key left out, "&&" shown as "&".
QString Plain(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Alt and the letter after the label's marking '&' (none when the label has no key).
QKeySequence KeyOf(const QString& label) {
  for (qsizetype i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    return QKeySequence(
        QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(label[i + 1].toUpper().unicode())));
  }
  return QKeySequence();
}

std::string Name(const QWidget* w) {
  if (w == nullptr) return "nothing";
  return (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName())
      .toStdString();
}

bool Holds(const QWidget* target, const QWidget* focus) {
  return target != nullptr && focus != nullptr && (focus == target || target->isAncestorOf(focus));
}

// The text of a labelling widget: a label's, a button's, a group box's title.
QString TextOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
  return QString();
}

// The widgets of the shown dialog that label a control: every label that names a field or has a
// key, and every button and group box with a key (a list's or a tab bar's inner parts aside).
std::vector<QWidget*> Labelling(QWidget* dialog) {
  std::vector<QWidget*> found;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(dialog)) continue;
    bool inner = false;
    for (QWidget* up = w->parentWidget(); up != nullptr && up != dialog; up = up->parentWidget())
      inner = inner || qobject_cast<QComboBox*>(up) || qobject_cast<QTabBar*>(up);
    if (inner) continue;
    const bool keyed = !QKeySequence::mnemonic(TextOf(w)).isEmpty();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->buddy() != nullptr || keyed) found.push_back(w);
    } else if ((qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w)) && keyed) {
      found.push_back(w);
    }
  }
  return found;
}

// The control a labelling widget names: a label's buddy, the named control inside a group box,
// or the button itself.
QWidget* Named(QWidget* labelling, const char* control) {
  if (auto* label = qobject_cast<QLabel*>(labelling)) return label->buddy();
  if (qobject_cast<QGroupBox*>(labelling)) return labelling->findChild<QWidget*>(control);
  return labelling;
}

// Qt clicks a button by its key a moment later (it shows the button down first): the click is
// finished at once here, with the button's own timer. A push button is let up without acting
// (its signals held back), so that pressing OK, Fill or Help does not carry the test away; a
// check box or radio button is clicked for real.
void FinishClick(QAbstractButton* button) {
  const bool act = qobject_cast<QPushButton*>(button) == nullptr;
  const QSignalBlocker hold(act ? nullptr : button);
  for (const QAbstractEventDispatcher::TimerInfo& timer :
       QAbstractEventDispatcher::instance()->registeredTimers(button)) {
    QTimerEvent event(timer.timerId);
    QCoreApplication::sendEvent(button, &event);
  }
}

// A place the focus can rest that no key of the table names: the dialog itself.
void FocusNowhere(QDialog* dialog) {
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  dialog->setFocus();
}

// Checks the labels of the shown, active dialog against the table's rows.
void ExpectLabels(QDialog* dialog, const std::vector<Row>& rows) {
  // Each row's control, found by its label as the user reads it.
  std::vector<QWidget*> labelling = Labelling(dialog);
  std::vector<QWidget*> labels(rows.size(), nullptr), controls(rows.size(), nullptr);
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.label);
    for (QWidget* w : labelling) {
      if (Plain(TextOf(w)) != Plain(row.label)) continue;
      EXPECT_EQ(labels[r], nullptr) << "two controls are labelled so";
      labels[r] = w;
    }
    if (labels[r] == nullptr) {
      ADD_FAILURE() << "no control is labelled \"" << Plain(row.label).toStdString() << "\"";
      continue;
    }
    const QString shown = TextOf(labels[r]);
    EXPECT_EQ(shown, QString(row.label));
    EXPECT_EQ(QKeySequence::mnemonic(shown).toString(), KeyOf(row.label).toString());
    controls[r] = Named(labels[r], row.control);
    EXPECT_EQ(Name(controls[r]), row.control)
        << "the label names " << Name(controls[r]) << ", not " << row.control;
  }
  // Nothing labelled beyond the table.
  for (QWidget* w : labelling) {
    if (std::find(labels.begin(), labels.end(), w) == labels.end())
      ADD_FAILURE() << "the dialog shows \"" << TextOf(w).toStdString() << "\" ("
                    << w->metaObject()->className() << ", naming " << Name(Named(w, ""))
                    << "), which the table does not hold";
  }

  // The keys: Alt with each one, as often as controls share it.
  std::map<QKeySequence, std::vector<size_t>> byKey;
  for (size_t r = 0; r < rows.size(); ++r) {
    const QKeySequence key = KeyOf(rows[r].label);
    if (!key.isEmpty() && controls[r] != nullptr) byKey[key].push_back(r);
  }
  for (const auto& [key, sharing] : byKey) {
    SCOPED_TRACE(key.toString().toStdString());
    FocusNowhere(dialog);
    if (sharing.size() == 1) {
      const size_t r = sharing.front();
      QWidget* control = controls[r];
      auto* button = labels[r] == control ? qobject_cast<QAbstractButton*>(control) : nullptr;
      const bool wasChecked = button != nullptr && button->isChecked();
      std::unique_ptr<QSignalSpy> pressed;
      if (button != nullptr)
        pressed = std::make_unique<QSignalSpy>(button, &QAbstractButton::pressed);
      QTest::keyClick(dialog, key[0].key(), Qt::AltModifier);
      if (button == nullptr) {
        EXPECT_TRUE(Holds(control, QApplication::focusWidget()))
            << rows[r].label << " brings the focus to " << Name(QApplication::focusWidget());
        continue;
      }
      EXPECT_EQ(pressed->count(), 1) << rows[r].label << " does not press its button";
      EXPECT_TRUE(button->isDown());
      if (button->isCheckable()) {
        EXPECT_EQ(QApplication::focusWidget(), button) << rows[r].label;
      }
      FinishClick(button);
      EXPECT_FALSE(button->isDown());
      if (qobject_cast<QRadioButton*>(button)) {
        EXPECT_TRUE(button->isChecked()) << rows[r].label;
      } else if (button->isCheckable()) {
        EXPECT_NE(button->isChecked(), wasChecked) << rows[r].label;
      }
      continue;
    }
    // A shared key: each press reaches the next control that has it.
    std::vector<size_t> reached;
    for (size_t press = 0; press < sharing.size(); ++press) {
      QTest::keyClick(dialog, key[0].key(), Qt::AltModifier);
      for (size_t r : sharing)
        if (Holds(controls[r], QApplication::focusWidget())) reached.push_back(r);
    }
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, sharing) << "the presses do not reach each control of the key once";
  }
}

// The class of a dialog as its source names it, without its namespace.
std::string ClassOf(const QDialog& dialog) {
  const char* mangled = typeid(dialog).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && plain != nullptr ? plain : mangled;
  std::free(plain);
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

// The dialogs the program's sources can open: every class of ui/ and app/ derived from QDialog
// (or from a dialog of Qt's, or from such a class) that no other dialog class is derived from,
// and every dialog of Qt's own that the code makes itself (a variable, a `new`, a static
// convenience function of the class).
std::set<std::string> DialogsInSources() {
  static const char* const kQtDialogs =
      "QDialog|QFileDialog|QMessageBox|QPrintDialog|QPrintPreviewDialog|QPageSetupDialog|"
      "QInputDialog|QColorDialog|QFontDialog|QProgressDialog|QErrorMessage|QWizard";
  const std::regex qtClass(std::string("^(") + kQtDialogs + ")$");
  const std::regex classHead(R"(\bclass\s+(\w+)\s*(?:final\s*)?:([^{;]*)\{)");
  const std::regex base(R"((?:public|protected|private)\s+([\w:]+))");
  const std::regex qtMade(
      std::string(R"(\b()") + kQtDialogs +
      R"()\b(?:\s+\w+\s*[({;]|\s*::\s*(?:get\w+|information|warning|critical|question|about\w*)\s*\())");
  const std::regex qtNew(std::string(R"((?:\bnew\s+|make_unique<\s*|make_shared<\s*)()") +
                         kQtDialogs + R"()\b)");
  const std::regex comment(R"(//[^\n]*)");
  std::map<std::string, std::vector<std::string>> bases;
  std::set<std::string> found;
  for (const char* folder : {"ui", "app"}) {
    const std::string root = zx::test::SourceDir() + "/" + folder;
    EXPECT_TRUE(std::filesystem::is_directory(root)) << root;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      const std::string text =
          std::regex_replace(zx::test::ReadFileText(entry.path().string()), comment, "");
      for (auto it = std::sregex_iterator(text.begin(), text.end(), classHead);
           it != std::sregex_iterator(); ++it) {
        const std::string list = (*it)[2];
        for (auto b = std::sregex_iterator(list.begin(), list.end(), base);
             b != std::sregex_iterator(); ++b) {
          std::string name = (*b)[1];
          const size_t colons = name.rfind("::");
          if (colons != std::string::npos) name = name.substr(colons + 2);
          bases[(*it)[1]].push_back(name);
        }
      }
      for (const std::regex* made : {&qtMade, &qtNew})
        for (auto it = std::sregex_iterator(text.begin(), text.end(), *made);
             it != std::sregex_iterator(); ++it)
          found.insert((*it)[1]);
    }
  }
  // The dialog classes, by their bases, until no more are found.
  std::set<std::string> dialogs;
  for (bool more = true; more;) {
    more = false;
    for (const auto& [name, of] : bases) {
      if (dialogs.count(name)) continue;
      for (const std::string& b : of) {
        if (!std::regex_match(b, qtClass) && !dialogs.count(b)) continue;
        dialogs.insert(name);
        more = true;
        break;
      }
    }
  }
  for (const std::string& name : dialogs) {
    bool derived = false;
    for (const std::string& other : dialogs)
      for (const std::string& b : bases[other])
        derived = derived || b == name;
    if (!derived) found.insert(name);
  }
  return found;
}

// A dialog of Qt's own that the program opens, as it opens it.
struct QtDialog {
  std::string className;
  const char* what;
  std::function<void(zx::ui::MainWindow&)> open;
  const char* fileName = nullptr;  // a file dialog's name field as it opens
};

std::vector<QtDialog> QtDialogs(const std::string& folder) {
  static const TFileDialogParams kData = {"BIN", nullptr, 0, "Binary (*.bin)|*.bin|"};
  const bool printers = !QPrinterInfo::availablePrinters().isEmpty();
  return {
      {"QFileDialog", "a data file to load",
       [folder](zx::ui::MainWindow& w) {
         std::string path;
         zx::ui::QtFileDialogs(&w).ChooseOpenFile(kData, folder, &path);
       },
       ""},
      {"QFileDialog", "a data file to save",
       [folder](zx::ui::MainWindow& w) {
         std::string path;
         zx::ui::QtFileDialogs(&w).ChooseSaveFile(kData, folder, &path);
       },
       ""},
      {"QFileDialog", "a project to load, none before",
       [folder](zx::ui::MainWindow& w) {
         std::string path;
         w.ChooseProjectFile(false, folder, "", &path);
       },
       ""},
      {"QFileDialog", "a project to load after the last one",
       [folder](zx::ui::MainWindow& w) {
         std::string path;
         w.ChooseProjectFile(false, folder, "board.PR7", &path);
       },
       "board.PR7"},
      {"QFileDialog", "a project to save",
       [folder](zx::ui::MainWindow& w) {
         std::string path;
         w.ChooseProjectFile(true, folder, "", &path);
       },
       ""},
      {"QPrintPreviewDialog", "print preview", [](zx::ui::MainWindow& w) { w.Print(true); }},
      // Without a printer the dump goes to a PDF file the user names.
      {printers ? "QPrintDialog" : "QFileDialog", "print",
       [](zx::ui::MainWindow& w) { w.Print(false); }},
      {"QPrintDialog", "the printer's dialog, as Print opens it with a printer",
       [](zx::ui::MainWindow& w) {
         QPrinter printer(QPrinter::HighResolution);
         QPrintDialog dialog(&printer, &w);
         dialog.exec();
       }},
      {"QMessageBox", "a question",
       [](zx::ui::MainWindow&) {
         zx::app::ShowQtBox(
             "Statistic counter exceed preset value ! Press OK if you want to continue !",
             kBoxYesNo | kIconQuestion);
       }},
  };
}

// Shows the dialog as the program does and waits until it is the active window.
void ShowActive(QDialog* dialog) {
  dialog->show();
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
}

// Each dialog as a reader meets it, row by row (zx::test::ReadingRows): a control moved to
// another row or column, or out of its group, shows here.
const std::map<std::string, std::vector<std::string>> kReading = {
    {"load options",
     {"'File :'@0 | fileName@1", "'&Auto Format Detected'@0 | format@1",
      "'F&rom File Mode'@0 | fileLane@1", "'To B&uffer Mode'@0 | bufferLane@1",
      "'&From File Address'@0 | fromFileAddress@1 | 'h'@2",
      "'&To Buffer Address'@0 | bufferAddress@1 | 'h'@2", "'&Buffer Size'@0 | size@1 | 'h'@2",
      "[&Clear Buffer Before Loading the file]@0", "QDialogButtonBox@0",
      "[&Clear Buffer Before Loading the file] clearNone@0",
      "[&Clear Buffer Before Loading the file] clearBlank@0",
      "[&Clear Buffer Before Loading the file] clearZeros@0",
      "[&Clear Buffer Before Loading the file] clearOnes@0"}},
    {"save options",
     {"'File :'@0 | fileName@1", "'File For&mat'@0 | format@1", "'&Buffer Mode'@0 | bufferLane@1",
      "'From &Buffer Address'@0 | bufferAddress@1 | 'h'@2", "'Buffer &Size'@0 | size@1 | 'h'@2",
      "QDialogButtonBox@0"}},
    {"print range",
     {"'&From Address'@0 | from@1 | 'h'@2", "'&To Address'@0 | to@1 | 'h'@2",
      "QDialogButtonBox@0"}},
    {"project description",
     {"'File :'@0 | fileName@1", "'Description :'@0 | description@1", "'Author :'@0 | author@1",
      "QDialogButtonBox@0"}},
    {"change device",
     {"'&Search'@0", "searchBox@0", "'&Vendor'@0 | '&Device'@1", "vendorList@0 | deviceList@1",
      "[&Type]@0", "[]@0", "QDialogButtonBox@0",
      "[&Type] typeAll | typeEPROM | typePROM | typePLD | typeMPU",
      "[] 'Type '@0 | infoType@1 | 'Adapter '@2 | infoAdapter@3",
      "[] infoMakerLabel@0 | infoMaker@1 | infoDeviceLabel@2 | infoDevice@3",
      "[] 'Note'@0 | infoNote@1"}},
    {"auto select",
     {"'&Vendor'@0 | '&Device'@1", "vendorList@0 | deviceList@1", "QDialogButtonBox@0"}},
    {"operation options",
     {"pages@0", "QDialogButtonBox@0", "<Page 1> [Number Settings]@0", "<Page 1> [Options]@0",
      "<Page 1> [Mode]@0", "<Page 1> [Number Settings] 'Start' | id100 | 'Loops' | id101",
      "<Page 1> [Options] id200 | id201", "<Page 1> [Mode] 'Fast'@0", "<Page 1> [Mode] 'Slow'@0"}},
    {"programming parameters",
     {"pages@0", "QDialogButtonBox@0", "<Page 1> [Voltages]@0", "<Page 1> [Timmings]@0",
      "<Page 1> [Constants]@0", "<Page 1> [Voltages] '&1.VCC' | id100 | '&2.VPP' | id101",
      "<Page 1> [Timmings] '&1.TPW' | id202 | '&2.TOE' | id203",
      "<Page 1> [Constants] '&1.LOOPS' | id304"}},
    {"statistics",
     {"[Action]@0 | [Active]", "[Operation Counter]@0 | [Failure Counter]", "QDialogButtonBox@0",
      "[Action] count@0", "[Action] alarm@0", "[Active] massProduction@0 | program@1",
      "[Active] verify@0 | blankCheck@1", "[Active] erase@0 | memoryProtect@1",
      "[Operation Counter] 'Current Count '@0 | currentCount@1 | QToolButton@2 | QToolButton@3",
      "[Operation Counter] 'Target Count '@0 | targetCount@1 | QToolButton@2 | QToolButton@3",
      "[Failure Counter] 'Current Failure '@0 | currentFailures@1 | QToolButton@2 | QToolButton@3",
      "[Failure Counter] 'Max. Failure '@0 | maxFailures@1 | QToolButton@2 | QToolButton@3"}},
    {"self test",
     {"[&Range]@0 | [&Test Items] | [&Mode]", "[Driver &Options]@0", "execute@0 | done | help",
      "[&Range] allPins@0", "[&Range] onePin@0", "[&Range] '&Pin Number'@0", "[&Range] pinNumber@0",
      "[&Test Items] item0@0", "[&Test Items] item1@0", "[&Test Items] item2@0",
      "[&Test Items] item3@0", "[&Mode] loop@0", "[&Mode] single@0",
      "[Driver &Options] driver0@0 | driver1@1 | driver2@2 | driver3",
      "[Driver &Options] driver4@0 | driver5@1 | driver6@2"}},
    {"buffer editor",
     {"'&Address-H'@0 | '&Hex'@1 | '&Text'@2 | radix@3", "swap@3", "fill@3", "copy@3", "undo@3",
      "address@0 | hex@1 | text@2 | scroll | search@3 | next@3 | ok@3 | chkSum@3",
      "'CurAddr-H'@0 | curAddr | 'Code &page' | codePage", "[ChkSum-H (0000EF10)]@0",
      "[ChkSum-H (0000EF10)] 'From Address' | rangeFrom | 'To Address' | rangeTo | sync"}},
    {"fuse editor",
     {"'&Address'@0 | 'Fuse &map'@1", "address@0 | fuses@1 | vertical", "horizontal@1",
      "'Cur.Addr,'@0 | curAddr", "radix@0 | fill | undo | done | help"}},
    {"vector editor",
     {"'&Num'@0 | '&Vector'@1", "numbers@0 | vectors@1 | vertical", "horizontal@1",
      "'Total'@0 | 'Clipboard'@1", "total@0 | clipboard@1",
      "'Cur.Pin.'@0 | curPin | 'Max.Pin.' | maxPin", "done@0 | undo | insert | copy | cut | help"}},
    {"buffer fill",
     {"'&From Adderss'@0 | from@1", "'&To Address'@0 | to@1", "'&Code'@0 | code@1",
      "QDialogButtonBox@0"}},
    {"buffer copy",
     {"'&From Address'@0 | from@1", "'&To Address'@0 | to@1",
      "'&Destination Address'@0 | destination@1", "QDialogButtonBox@0"}},
    {"word swap",
     {"'&From Address'@0 | from@1", "'&To Address'@0 | to@1", "'Word &Width'@0 | width@1",
      "QDialogButtonBox@0"}},
    {"fuse fill",
     {"'&From Address'@0 | from@1", "'&To Address'@0 | to@1", "[Pattern]@0", "QDialogButtonBox@0",
      "[Pattern] intact@0", "[Pattern] blown@0"}},
    {"buffer search",
     {"'&Text Code'@0", "textCode@0", "'&Hex Code'@0", "hexCode@0", "[&Direction]@0",
      "QDialogButtonBox@0", "[&Direction] backward | forward"}},
    {"progress",
     {"[Progress]", "nextButton | cancelButton", "[Progress] QProgressBar | percentText"}},
    {"port",
     {"port0@0", "port1@0 | '378h'@1", "port2@0 | '3BCh'@1", "port3@0 | '278h'@1",
      "port4@0 | address@1 | 'h'", "systemPorts@0", "QDialogButtonBox@0"}},
    {"about", {"QDialogButtonBox"}},
    {"folder", {"'The folder'@0", "path@0", "folders@0", "QDialogButtonBox@0"}},
    {"auto file",
     {"[Auto change file mode]@0", "QDialogButtonBox@0", "[Auto change file mode] enable@0",
      "[Auto change file mode] 'File path:'@0 | folder | browse"}},
    {"select machine", {"QListWidget", "'OK'"}},
    {"mass production",
     {"socketPicture@0", "message@0", "note@0", "status@0",
      "'Item'@0 | 'Stop Point'@1 | 'Current'@2", "'Total Count'@0 | stopCount@1 | currentCount@2",
      "'Failure'@0 | stopFailures@1 | currentFailures@2", "ignore@0 | stop"}},
};

class DialogLabels : public zx::test::WindowTest {
 protected:
  DialogLabels() { zx::test::UseRuntimeProgramFolder(); }
  ~DialogLabels() override {
    ResetBuffers();
    zx::ResetDevicedbState();
  }
};

TEST_F(DialogLabels, EachLabelShowsItsTextAndKeyAndTheKeyReachesItsControl) {
  zx::test::DialogStock stock(dataDir.File("SelDev.dat"));
  TOptionBlock block{};
  block.checkMask = 0b11;
  block.radioMask = 1;
  block.numberMask = 0b11;
  zx::app::OptionSheetModel options("Device Operation Option", {&zx::test::kOptionPageLayout},
                                    {&block});
  // Two voltages, two times and a constant: the keys start again at 1 in each group.
  const char* const names[] = {"VCC", "VPP", "TPW", "TOE", "LOOPS"};
  TVarName varNames(5, names);
  std::vector<std::unique_ptr<TFamSetting>> owned;
  owned.push_back(zx::test::ShownSetting(kSettingVoltage, 0, 500));
  owned.push_back(zx::test::ShownSetting(kSettingVoltage, 1, 1250));
  owned.push_back(zx::test::ShownSetting(kSettingTime, 2, 100));
  owned.push_back(zx::test::ShownSetting(kSettingTime, 3, 25));
  owned.push_back(zx::test::ShownSetting(kSettingConstant, 4, 25));
  std::vector<TFamSetting*> settings;
  for (auto& setting : owned)
    settings.push_back(setting.get());
  zx::app::ParameterSheetModel parameters(settings, static_cast<int>(settings.size()), &varNames);
  TFileOptions fileOptions{};
  ClearFileOptions(&fileOptions);
  SetOptionsFileName(&fileOptions, "/tmp/a.bin");
  fileOptions.clearMode = 2;
  TStatCounters counters{};
  zx::app::StatConfigModel statistics(&counters);
  TSearchSpec spec;
  spec.direction = 0;
  CWorkDialog progress("Programming...", 1);
  const TBufRange blockRange{0x10, 0xFF, 0xAB};
  zx::app::AboutTexts about;
  about.caption = "About Zentrix-R7PL/USB";

  const std::vector<Dialog> dialogs = {
      {"load options",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(fileOptions, true, nullptr); },
       {{"fileName", "File :"},
        {"format", "&Auto Format Detected"},
        {"fileLane", "F&rom File Mode"},
        {"bufferLane", "To B&uffer Mode"},
        {"fromFileAddress", "&From File Address"},
        {"bufferAddress", "&To Buffer Address"},
        {"size", "&Buffer Size"},
        {"clearZeros", "&Clear Buffer Before Loading the file"}}},
      // "&Buffer Mode" and "From &Buffer Address" share their key.
      {"save options",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(fileOptions, false, nullptr); },
       {{"fileName", "File :"},
        {"format", "File For&mat"},
        {"bufferLane", "&Buffer Mode"},
        {"bufferAddress", "From &Buffer Address"},
        {"size", "Buffer &Size"}}},
      {"print range",
       [] { return std::make_unique<zx::ui::PrintRangeDialog>(0x20, 0x3FF, 0x400, nullptr); },
       {{"from", "&From Address"}, {"to", "&To Address"}}},
      {"project description",
       [] {
         return std::make_unique<zx::ui::ProjectDescriptionDialog>(
             "/tmp/board.PR7", zx::app::ProjectDescription{"board 7", "J. Doe"}, nullptr);
       },
       {{"fileName", "File :"}, {"description", "Description :"}, {"author", "Author :"}}},
      {"change device",
       [&] { return stock.DeviceChoice(false); },
       {{"searchBox", "&Search"},
        {"vendorList", "&Vendor"},
        {"deviceList", "&Device"},
        {"typeAll", "&Type"}}},
      {"auto select",
       [&] { return stock.DeviceChoice(true); },
       {{"vendorList", "&Vendor"}, {"deviceList", "&Device"}}},
      {"operation options",
       [&] { return std::make_unique<zx::ui::SheetDialog>(options, nullptr); },
       {{"id100", "Start"}, {"id101", "Loops"}}},
      // The keys run 1, 2, ... in each group, so the groups share them.
      {"programming parameters",
       [&] { return std::make_unique<zx::ui::SheetDialog>(parameters, nullptr); },
       {{"id100", "&1.VCC"},
        {"id101", "&2.VPP"},
        {"id202", "&1.TPW"},
        {"id203", "&2.TOE"},
        {"id304", "&1.LOOPS"}}},
      {"statistics",
       [&] { return std::make_unique<zx::ui::StatConfigDialog>(statistics, nullptr); },
       {{"currentCount", "Current Count "},
        {"targetCount", "Target Count "},
        {"currentFailures", "Current Failure "},
        {"maxFailures", "Max. Failure "}}},
      {"self test",
       [] {
         return std::make_unique<zx::ui::SelfTestDialog>(zx::app::TSelfTestOptions{}, nullptr);
       },
       {{"allPins", "&Range"},
        {"pinNumber", "&Pin Number"},
        {"item0", "&Test Items"},
        {"loop", "&Mode"},
        {"driver0", "Driver &Options"},
        {"execute", "&Execute"},
        {"done", "&Done"}}},
      // "&Copy" and "&ChkSum" share their key.
      {"buffer editor",
       [&] { return stock.BufferEditor(); },
       {{"address", "&Address-H"},
        {"hex", "&Hex"},
        {"text", "&Text"},
        {"codePage", "Code &page"},
        {"radix", "&Radix"},
        {"swap", "S&wap"},
        {"fill", "&Fill"},
        {"copy", "&Copy"},
        {"undo", "&Undo"},
        {"search", "&Search"},
        {"next", "&Next"},
        {"ok", "&OK"},
        {"chkSum", "&ChkSum"}}},
      {"fuse editor",
       [&] { return stock.FuseEditor(1); },
       {{"address", "&Address"},
        {"fuses", "Fuse &map"},
        {"radix", "&Radix"},
        {"fill", "&Fill"},
        {"undo", "&Undo"},
        {"done", "&Done"},
        {"help", "&Help"}}},
      {"vector editor",
       [&] { return stock.VectorEditor(); },
       {{"numbers", "&Num"},
        {"vectors", "&Vector"},
        {"done", "&Done"},
        {"undo", "&Undo"},
        {"insert", "&Insert"},
        {"copy", "&Copy"},
        {"cut", "Cu&t"},
        {"help", "&Help"}}},
      {"buffer fill",
       [&] { return std::make_unique<zx::ui::CMemEditFill>(blockRange, 16, 0x100, nullptr); },
       {{"from", "&From Adderss"}, {"to", "&To Address"}, {"code", "&Code"}}},
      {"buffer copy",
       [&] { return std::make_unique<zx::ui::CMemEditCopy>(blockRange, 16, 0x100, nullptr); },
       {{"from", "&From Address"}, {"to", "&To Address"}, {"destination", "&Destination Address"}}},
      {"word swap",
       [&] { return std::make_unique<zx::ui::CMemEditSwap>(blockRange, 16, 0x100, nullptr); },
       {{"from", "&From Address"}, {"to", "&To Address"}, {"width", "Word &Width"}}},
      {"fuse fill",
       [&] { return std::make_unique<zx::ui::CLogEditFill>(blockRange, 1, 10, 0x100, nullptr); },
       {{"from", "&From Address"},
        {"to", "&To Address"},
        {"intact", "[&x] Intact"},
        {"blown", "[&--] BLOWN"}}},
      {"buffer search",
       [&] {
         return std::make_unique<zx::ui::CMemEditSrh>(spec, zx::app::CodePageId::kWindows1252,
                                                      nullptr);
       },
       {{"textCode", "&Text Code"}, {"hexCode", "&Hex Code"}, {"backward", "&Direction"}}},
      // The dialogs without a labelled control: none may come unseen.
      {"progress", [&] { return std::make_unique<zx::ui::WorkDialog>(progress, nullptr); }, {}},
      {"port",
       [] {
         return std::make_unique<zx::ui::PortDialog>(TPortSettings{},
                                                     std::vector<zx::ui::SystemPort>{}, nullptr);
       },
       {}},
      {"about", [&] { return std::make_unique<zx::ui::AboutDialog>(about, nullptr); }, {}},
      {"folder",
       [&] {
         return std::make_unique<zx::ui::PathDialog>(
             "Choose directory", "The folder", QString::fromStdString(dataDir.path()), nullptr);
       },
       {}},
      {"auto file",
       [] { return std::make_unique<zx::ui::AutoFileDialog>(true, "/tmp", nullptr); },
       {}},
      {"select machine",
       [] {
         return std::make_unique<zx::ui::SelectMachineDialog>(
             std::vector<std::string>{"Unit 1", "Unit 2"}, nullptr);
       },
       {}},
      {"mass production",
       [] { return std::make_unique<zx::ui::MassProductionDialog>(nullptr); },
       {}},
  };
  const QPoint massOffset = zx::ui::MassProductionDialog::Offset();
  std::set<std::string> shown;
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.what);
    std::unique_ptr<QDialog> dialog = d.make();
    shown.insert(ClassOf(*dialog));
    ShowActive(dialog.get());
    zx::test::ExpectLaidOut(dialog.get());
    ASSERT_EQ(kReading.count(d.what), 1u) << "the reading table has no row for it";
    EXPECT_EQ(zx::test::ReadingRows(dialog.get()), kReading.at(d.what));
    ExpectLabels(dialog.get(), d.rows);
    if (auto* mass = dynamic_cast<zx::ui::MassProductionDialog*>(dialog.get()))
      mass->StopButton()->click();
    dialog->hide();
  }
  zx::ui::MassProductionDialog::Offset() = massOffset;

  // Every dialog the sources can open has its row, here or among Qt's own dialogs.
  for (const QtDialog& d : QtDialogs(dataDir.path()))
    shown.insert(d.className);
  const std::set<std::string> inSources = DialogsInSources();
  EXPECT_GE(inSources.size(), dialogs.size() / 2) << "the sources were not read";
  for (const std::string& name : inSources)
    EXPECT_EQ(shown.count(name), 1u)
        << "the program can open a " << name << ", which the table does not show";
}

// The dialogs of Qt's own that the program opens are laid out as well: each opened the way the
// program opens it (with a device selected, so that the print commands run) and checked before
// it is closed.
TEST_F(DialogLabels, QtsOwnDialogsOpenLaidOut) {
  zx::ui::Program program(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(program.Start({}, &error)) << error;
  TSelectedDevice device;
  zx::RegisterDevicedbTypes();
  ASSERT_TRUE(zx::test::FindSampleDevice("Generic", "27C256", &device));
  ASSERT_TRUE(program.App().ChangeDevice(device));
  zx::ui::MainWindow& window = program.Window();
  for (const QtDialog& d : QtDialogs(dataDir.path())) {
    SCOPED_TRACE(d.what);
    zx::test::OnNextModal(d.className.c_str(), [&d](QWidget* modal) {
      auto* dialog = qobject_cast<QDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      zx::test::ExpectLaidOut(dialog);
      if (d.fileName != nullptr) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_TRUE(name != nullptr && name->text() == d.fileName) << d.fileName;
      }
      dialog->reject();
    });
    d.open(window);
    EXPECT_EQ(zx::test::PendingModals(), 0) << "no " << d.className << " opened";
  }
  program.Shutdown();
}

}  // namespace
