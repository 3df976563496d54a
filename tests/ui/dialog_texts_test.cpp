// Every text a window shows before the user acts, in the order the window holds its controls:
// its caption, each label with its Alt key and the control the key reaches, each button (the
// default one marked), check box and radio button with its state, each group box's title, each
// field with its first value and its length limit, each list with its entries, each scroll bar
// with its range and page, each character grid with its cells and its font. One table holds
// them all, so a text, key, first value, limit or font changed anywhere shows here.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QValidator>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/device_selector.h"
#include "app/project_file.h"
#include "app/qt/qt_shell.h"
#include "app/self_test.h"
#include "app/sheet_model.h"
#include "app/stat_config.h"
#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "buffers/vector_table.h"
#include "devicedb/fam_setting.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "formats/file_options.h"
#include "services/shell.h"
#include "tests/support/shown_setting.h"
#include "tests/ui/dialog_stock.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dialogs.h"
#include "ui/edit_dialogs.h"
#include "ui/edit_rect.h"
#include "ui/file_dialogs.h"
#include "ui/log_edit_dialog.h"
#include "ui/mass_production_dialog.h"
#include "ui/mem_edit_dialog.h"
#include "ui/path_dialog.h"
#include "ui/select_device_dialog.h"
#include "ui/select_machine_dialog.h"
#include "ui/self_test_dialog.h"
#include "ui/sheet_dialog.h"
#include "ui/stat_config_dialog.h"
#include "ui/vec_edit_dialog.h"
#include "ui/work_dialog.h"

namespace {

std::string Q(const QString& s) {
  return s.toStdString();
}

// The quotes make an empty text and spaces at either end visible in a compared line, as with label
// "Type " or the load window's entry "Binary ", which the save window shows without the space.
std::string Quoted(const QString& s) {
  return "\"" + Q(s) + "\"";
}

// A control's inner parts (a list's edit, a scroll area's bars, a tab bar's arrows) are not the
// window's own controls.
bool InnerPart(const QWidget* w, const QWidget* window) {
  // The walk starts at the parent and stops below the window, so a control is judged by what holds
  // it and not by what it is. A combo box placed on the window passes, while the line edit inside
  // it is dropped because its parent is a combo box.
  for (const QWidget* up = w->parentWidget(); up != nullptr && up != window;
       up = up->parentWidget()) {
    // Qt gives its internal helper widgets names that start with "qt_", and whatever sits inside
    // one is dropped. The stacked widget of a tab control has such a name too, but it holds the
    // pages; without the exception every control on the option sheet's "Page 1" would vanish from
    // the list.
    if (qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractScrollArea*>(up) ||
        qobject_cast<const QTabBar*>(up) ||
        (up->objectName().startsWith("qt_") && up->objectName() != "qt_tabwidget_stackedwidget"))
      return true;
  }
  // A tab bar is itself an inner part, even though no ancestor marks it. Its titles are already
  // given by the line of the QTabWidget that owns it.
  return qobject_cast<const QTabBar*>(w) != nullptr;
}

// The longest text a field keeps of a long one typed into it: its length limit, or what its
// validator leaves.
int Kept(const QLineEdit* edit) {
  // The sample is longer than the largest limit in the tables, 4095, so a real limit always shows
  // as a number below 5000. A digit is used because number fields, decimal or hexadecimal, accept
  // it as well as plain text fields do.
  QString text(5000, QChar('7'));
  // A field without a limit of its own has Qt's default maximum of 32767, so the sample stays
  // whole here and only a validator can still shorten it.
  text.truncate(edit->maxLength());
  if (const QValidator* validator = edit->validator()) {
    int pos = static_cast<int>(text.size());
    // QValidator::validate takes the text and the cursor position by reference and may change
    // both. The verdict it returns is ignored: what counts is how long the text is afterwards, so
    // a validator that cuts its input to 31 characters gives 31 here.
    validator->validate(text, pos);
  }
  return static_cast<int>(text.size());
}

// The word carries its own leading space, so an enabled control adds nothing to its line.
// isEnabled is also false for a control whose parent is disabled.
std::string State(const QWidget* w) {
  return w->isEnabled() ? "" : " disabled";
}

// One line for each control the window shows, in the order it holds them.
std::vector<std::string> Shown(QWidget* window) {
  // The caption is always the first line, so a window with no reportable control still yields one
  // line to compare.
  std::vector<std::string> lines{"window " + Quoted(window->windowTitle())};
  // findChildren goes down through all levels and gives a parent ahead of its own children, so a
  // group box's line stands before those of the buttons inside it. Moving a control to another
  // parent, or creating it at another point, changes the order and fails the comparison.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // isVisibleTo asks whether the control would show once the window does, so the answer depends
    // on what was hidden explicitly and not on the state of the screen. A hidden control leaves no
    // line at all, which is how the auto select window comes to lack the search box and type
    // buttons of the change device window.
    if (!w->isVisibleTo(window) || InnerPart(w, window)) continue;
    std::string line;
    // The grid test comes first, so a grid is reported as one whatever Qt class it is built on.
    // The order of the branches matters wherever one class could match two of them; the first
    // match wins.
    if (auto* grid = dynamic_cast<zx::ui::CEditRect*>(w)) {
      // QFont reports the family, size and pitch that were asked for, not the font the system
      // matched to them. "+bold" appears only if the second font is bold, the first is not, and
      // both agree in family and size, so a bold font that differs in more than weight loses the
      // mark.
      const QFont& font = grid->CellFont(false);
      const QFont& bold = grid->CellFont(true);
      line = "grid " + Q(w->objectName()) + " " + std::to_string(grid->Columns()) + "x" +
             std::to_string(grid->Rows()) + " " + Q(font.family()) + " " +
             std::to_string(font.pointSize()) + (font.fixedPitch() ? " fixed" : "") +
             (bold.bold() && !font.bold() && bold.family() == font.family() &&
                      bold.pointSize() == font.pointSize()
                  ? " +bold"
                  : "");
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      // A label that holds just a picture has no text to compare and is skipped. A label with
      // neither picture nor text is kept, as the four blank value labels of the mass production
      // window show.
      if (!label->pixmap().isNull() && label->text().isEmpty()) continue;
      line = "label " + Quoted(label->text());
      // The buddy is the control that takes the focus when the label's Alt key is pressed. It is
      // given by object name, so renaming a control changes the label's line too.
      if (label->buddy()) line += " -> " + Q(label->buddy()->objectName());
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      line = "check " + Quoted(check->text()) + (check->isChecked() ? " on" : " off");
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      line = "radio " + Quoted(radio->text()) + (radio->isChecked() ? " on" : " off");
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      line = "button " + Quoted(push->text()) + (push->isDefault() ? " default" : "");
    } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
      // The array is indexed by Qt::ArrowType, whose values run from NoArrow at 0 through up, down
      // and left to right at 4, so the order of the words must stay as it is. The spin buttons of
      // the statistics window have no text and differ in this word alone.
      static const char* const kArrows[] = {"", "up", "down", "left", "right"};
      line = "tool " + Quoted(tool->text()) + " " + kArrows[tool->arrowType()];
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      line = "group " + Quoted(box->title()) + (box->isCheckable() ? " checkable" : "");
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      line = "edit " + Q(edit->objectName()) + " " + Quoted(edit->text()) + " keeps " +
             std::to_string(Kept(edit)) + (edit->isReadOnly() ? " read-only" : "");
    } else if (auto* list = qobject_cast<QComboBox*>(w)) {
      // The entries are joined with '|' and followed by the current text, which is printed on its
      // own because an editable list can hold text that is none of its entries. An empty list
      // gives "[] \"\"", as the device search box does.
      line = "list " + Q(list->objectName()) + " [";
      for (int i = 0; i < list->count(); ++i)
        line += (i ? "|" : "") + Q(list->itemText(i));
      line += "] " + Quoted(list->currentText());
      // lineEdit() is null unless the list is editable, so the check has to come before Kept,
      // which reads through the pointer.
      if (list->isEditable()) line += " editable, keeps " + std::to_string(Kept(list->lineEdit()));
    } else if (auto* items = qobject_cast<QListWidget*>(w)) {
      // A list without a current item has row -1 and a null currentItem, so the text is added only
      // when there is one. The entries are counted rather than listed: 23 devices give "23 at 0"
      // and the name of the first.
      line = "items " + Q(items->objectName()) + " " + std::to_string(items->count()) + " at " +
             std::to_string(items->currentRow()) +
             (items->currentItem() ? " " + Quoted(items->currentItem()->text()) : "");
    } else if (auto* bar = qobject_cast<QScrollBar*>(w)) {
      // The bars reported here are those a window places itself. The bars of a scroll area were
      // already dropped as inner parts.
      line = "bar " + Q(bar->objectName()) + " " + std::to_string(bar->minimum()) + ".." +
             std::to_string(bar->maximum()) + " page " + std::to_string(bar->pageStep()) +
             " step " + std::to_string(bar->singleStep()) + " at " + std::to_string(bar->value());
    } else if (auto* progress = qobject_cast<QProgressBar*>(w)) {
      // Qt starts a progress bar at -1, below its minimum, until a first value is set. The work
      // windows are therefore expected "at -1" although their range is 0..100 and their label
      // already reads "0%".
      line = "progress " + std::to_string(progress->minimum()) + ".." +
             std::to_string(progress->maximum()) + " at " + std::to_string(progress->value());
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      // This line alone carries the tab titles. Controls follow for the page in front, since the
      // other pages are hidden.
      line = "tabs [";
      for (int i = 0; i < tabs->count(); ++i)
        line += (i ? "|" : "") + Q(tabs->tabText(i));
      line += "]";
    } else if (qobject_cast<QTreeView*>(w)) {
      // Only the name of a tree is given; its rows would depend on the folders of the computer
      // that runs the test.
      line = "tree " + Q(w->objectName());
    } else {
      // Plain containers, frames and widgets of a kind not named above leave no line. A new kind
      // of control in a window stays unnoticed until it gets a branch here.
      continue;
    }
    // The state goes on last for every kind of control, so "disabled" always ends the line, as for
    // the "Next" button of the progress window.
    lines.push_back(line + State(w));
  }
  return lines;
}

// Fixture for the three tests below. The base fixture supplies the data folder. The constructor
// body runs once the base is ready, and the destructor clears the buffers and the device database
// state before the base is taken down, because both are shared by the whole program and would
// otherwise carry what one test filled into the next.
class DialogTexts : public zx::test::WindowTest {
 protected:
  DialogTexts() { zx::test::UseRuntimeProgramFolder(); }
  ~DialogTexts() override {
    ResetBuffers();
    zx::ResetDevicedbState();
  }
};

// One window of the table. The dialog is made by a function and not stored, so it exists just
// while its case runs and a failure in one case does not disturb the windows after it.
struct Case {
  const char* what;
  std::function<std::unique_ptr<QDialog>()> make;
  std::vector<std::string> shown;
};

// Builds each window from fixed starting data, lists its controls with Shown and compares the
// lines with the table. The objects set up first are captured by reference in the functions that
// make the dialogs, so they must be declared before the table and live until the loop ends.
TEST_F(DialogTexts, EveryWindowShowsItsTextsKeysValuesAndLimits) {
  zx::test::DialogStock stock(dataDir.File("SelDev.dat"));
  // Each value here can be found again in the "operation options" case. Two bits in checkMask give
  // two check boxes, and the flag value 0b100 ticks just the second, "Verify". Radio value 1 picks
  // the second button, "Slow". The numbers appear as "1F" in a hexadecimal field and "7" in a
  // decimal one.
  TOptionBlock block{};
  block.checkMask = 0b101;
  block.optionFlags = 0b100;
  block.radioMask = 1;
  block.radioValues[0] = 1;
  block.numberMask = 0b11;
  block.numbers[0] = 0x1F;
  block.numbers[1] = 7;
  // The model is given the address of the block, so the block is declared first and outlives it.
  zx::app::OptionSheetModel options("Device Operation Option", {&zx::test::kOptionPageLayout},
                                    {&block});
  TFileOptions fileOptions{};
  ClearFileOptions(&fileOptions);
  SetOptionsFileName(&fileOptions, "/tmp/a.bin");
  // Both file windows share these options. The size shows as "8000", in hexadecimal and without
  // leading zeros, and the flag passed to the dialog, true or false, decides whether it opens as
  // the load or the save window.
  fileOptions.size = 0x8000;
  TStatCounters counters{};
  // 13 is binary 1101, three bits set, and the table expects three boxes ticked: "Count", "Mass
  // Production" and "Program". Another value here needs other "on" and "off" words in the
  // statistics case.
  counters.flags = 13;
  counters.targetCount = 100;
  counters.maxFailures = 5;
  counters.currentCount = 3;
  zx::app::StatConfigModel statistics(&counters);
  TSearchSpec spec;
  // The second argument decides whether the work window has its "Next" and "Cancel" buttons; with
  // 0, as in the next line, the window ends after the label.
  CWorkDialog progress("Programming...", 1);
  CWorkDialog quiet("Reading...", 0);
  // One range serves four windows, and its third value means something else in three of them: the
  // fill code, the copy destination and the swap width all show "AB". The fuse fill window is
  // opened with radix 10 and shows the same first two values as "16" and "255".
  const TBufRange blockRange{0x10, 0xFF, 0xAB};
  zx::app::AboutTexts about;
  about.caption = "About Zentrix-R7PL/USB";
  about.maker = "Kestrelon Rizirired Corp.";
  about.version = "Zentrix-R7PL/USB for Linux Ver. 14.20.00";
  about.system = "Linux";
  about.link = "simulated programmer";

  std::string folder = dataDir.path();  // shown without its closing '/'
  // The length check leaves a path that is just "/" as it is; without it the root would become an
  // empty text.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The order of the lines in a case is the order in which the window holds its controls, not the
  // order on the screen, so a label may come after the field it names. The table is built at run
  // time because the folder case contains the path of this run's data folder.
  const std::vector<Case> cases = {
      {"buffer editor",
       [&] { return stock.BufferEditor(); },
       {
           "window \"Buffer Edit\"",
           "grid address 9x16 Courier New 10 fixed +bold",
           "grid hex 47x16 Courier New 10 fixed +bold",
           "grid text 16x16 Courier New 10 fixed +bold",
           "label \"&Address-H\" -> address",
           "label \"&Hex\" -> hex",
           "label \"&Text\" -> text",
           "bar scroll 0..255 page 256 step 16 at 0",
           "label \"CurAddr-H\"",
           "grid curAddr 9x1 Courier New 10 fixed +bold",
           "list codePage [Windows-1252|ISO-8859-1|ISO-8859-15|CP437 (DOS)] \"Windows-1252\"",
           "label \"Code &page\" -> codePage",
           "group \"ChkSum-H (0000EF10)\"",
           "edit rangeFrom \"10\" keeps 31",
           "edit rangeTo \"FF\" keeps 31",
           "label \"From Address\"",
           "label \"To Address\"",
           "check \"Sync. the system panel\" off",
           "button \"&Radix\"",
           "button \"S&wap\"",
           "button \"&Fill\"",
           "button \"&Copy\"",
           "button \"&Undo\"",
           "button \"&Search\"",
           "button \"&Next\"",
           "button \"&OK\" default",
           "button \"&ChkSum\"",
       }},
      {"fuse editor",
       [&] { return stock.FuseEditor(1); },
       {
           "window \"Fuse Edit\"",
           "grid address 8x16 Courier New 10 fixed +bold",
           "grid fuses 64x16 Courier New 10 fixed +bold",
           "label \"&Address\" -> address",
           "label \"Fuse &map\" -> fuses",
           "bar vertical 0..7 page 16 step 1 at 0",
           "bar horizontal 0..7 page 32 step 1 at 0",
           "label \"Cur.Addr,\"",
           "grid curAddr 8x1 Courier New 10 fixed +bold",
           "button \"&Radix\"",
           "button \"&Fill\"",
           "button \"&Undo\"",
           "button \"&Done\" default",
           "button \"&Help\"",
       }},
      {"vector editor",
       [&] { return stock.VectorEditor(); },
       {
           "window \"Function Test Vectors Edit\"",
           "grid numbers 8x16 Courier New 10 fixed +bold",
           "grid vectors 64x16 Courier New 10 fixed +bold",
           "label \"&Num\" -> numbers",
           "label \"&Vector\" -> vectors",
           "bar vertical 0..1 page 16 step 1 at 0",
           "bar horizontal 0..5 page 3 step 1 at 0",
           "grid total 8x1 Courier New 10 fixed +bold",
           "grid clipboard 64x1 Courier New 10 fixed +bold",
           "grid curPin 3x1 Courier New 10 fixed +bold",
           "grid maxPin 3x1 Courier New 10 fixed +bold",
           "label \"Total\"",
           "label \"Clipboard\"",
           "label \"Cur.Pin.\"",
           "label \"Max.Pin.\"",
           "button \"&Done\" default",
           "button \"&Undo\"",
           "button \"&Insert\"",
           "button \"&Copy\"",
           "button \"Cu&t\"",
           "button \"&Help\"",
       }},
      {"buffer fill",
       [&] { return std::make_unique<zx::ui::CMemEditFill>(blockRange, 16, 0x100, nullptr); },
       {
           "window \"Buffer Fill\"",
           "edit from \"10\" keeps 31",
           "label \"&From Adderss\" -> from",
           "edit to \"FF\" keeps 31",
           "label \"&To Address\" -> to",
           "edit code \"AB\" keeps 31",
           "label \"&Code\" -> code",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Help\"",
       }},
      {"buffer copy",
       [&] { return std::make_unique<zx::ui::CMemEditCopy>(blockRange, 16, 0x100, nullptr); },
       {
           "window \"Buffer Copy\"",
           "edit from \"10\" keeps 31",
           "label \"&From Address\" -> from",
           "edit to \"FF\" keeps 31",
           "label \"&To Address\" -> to",
           "edit destination \"AB\" keeps 31",
           "label \"&Destination Address\" -> destination",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Help\"",
       }},
      {"word swap",
       [&] { return std::make_unique<zx::ui::CMemEditSwap>(blockRange, 16, 0x100, nullptr); },
       {
           "window \"Word Swap\"",
           "edit from \"10\" keeps 31",
           "label \"&From Address\" -> from",
           "edit to \"FF\" keeps 31",
           "label \"&To Address\" -> to",
           "edit width \"AB\" keeps 31",
           "label \"Word &Width\" -> width",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Help\"",
       }},
      {"fuse fill",
       [&] { return std::make_unique<zx::ui::CLogEditFill>(blockRange, 1, 10, 0x100, nullptr); },
       {
           "window \"Buffer Fill\"",
           "edit from \"16\" keeps 31",
           "label \"&From Address\" -> from",
           "edit to \"255\" keeps 31",
           "label \"&To Address\" -> to",
           "group \"Pattern\"",
           "radio \"[&x] Intact\" off",
           "radio \"[&--] BLOWN\" on",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Help\"",
       }},
      {"buffer search",
       [&] {
         return std::make_unique<zx::ui::CMemEditSrh>(spec, zx::app::CodePageId::kWindows1252,
                                                      nullptr);
       },
       {
           "window \"Buffer Search\"",
           "grid textCode 56x1 Courier New 10 fixed +bold",
           "grid hexCode 56x1 Courier New 10 fixed +bold",
           "label \"&Text Code\" -> textCode",
           "label \"&Hex Code\" -> hexCode",
           "group \"&Direction\"",
           "radio \"Backward\" off",
           "radio \"Forward\" on",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Help\"",
       }},
      {"change device",
       [&] { return stock.DeviceChoice(false); },
       {
           "window \"Change Device\"",
           "label \"&Search\" -> searchBox",
           "list searchBox [] \"\" editable, keeps 64",
           "label \"&Vendor\" -> vendorList",
           "items vendorList 2 at 0 \"Generic\"",
           "label \"&Device\" -> deviceList",
           "items deviceList 23 at 0 \"16F84\"",
           "group \"&Type\"",
           "radio \"All\" on",
           "radio \"EPROM\" off",
           "radio \"PROM\" off",
           "radio \"PLD\" off",
           "radio \"MPU\" off",
           "group \"\"",
           "label \"Type \"",
           "label \"MPU\"",
           "label \"Adapter \"",
           "label \"NONE\"",
           "label \"Man. Code:\"",
           "label \"0000h\"",
           "label \"Dev. Code:\"",
           "label \"0560h\"",
           "label \"Note\"",
           "label \"\"",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"HELP\"",
       }},
      {"auto select",
       [&] { return stock.DeviceChoice(true); },
       {
           "window \"Auto Select EPROM\"",
           "label \"&Vendor\" -> vendorList",
           "items vendorList 1 at 0 \"Generic\"",
           "label \"&Device\" -> deviceList",
           "items deviceList 1 at 0 \"27C256\"",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"HELP\"",
       }},
      {"operation options",
       [&] { return std::make_unique<zx::ui::SheetDialog>(options, nullptr); },
       {
           "window \"Device Operation Option\"",
           "tabs [Page 1]",
           "group \"Number Settings\"",
           "label \"Start\" -> id100",
           "edit id100 \"1F\" keeps 31",
           "label \"Loops\" -> id101",
           "edit id101 \"7\" keeps 31",
           "group \"Options\"",
           "check \"Blank Check\" off",
           "check \"Verify\" on",
           "group \"Mode\"",
           "radio \"Fast\" off",
           "radio \"Slow\" on",
           "button \"OK\" default",
           "button \"Cancel\"",
       }},
      {"statistics",
       [&] { return std::make_unique<zx::ui::StatConfigDialog>(statistics, nullptr); },
       {
           "window \"Statistic Configuration\"",
           "group \"Action\"",
           "check \"Count\" on",
           "check \"Alarm\" off",
           "group \"Active\"",
           "check \"Mass Production\" on",
           "check \"Program\" on",
           "check \"Verify\" off",
           "check \"Blank Check\" off",
           "check \"Erase\" off",
           "check \"Memory Protect\" off",
           "group \"Operation Counter\"",
           "edit currentCount \"3\" keeps 31",
           "label \"Current Count \" -> currentCount",
           "tool \"\" up",
           "tool \"\" down",
           "edit targetCount \"100\" keeps 31",
           "label \"Target Count \" -> targetCount",
           "tool \"\" up",
           "tool \"\" down",
           "group \"Failure Counter\"",
           "edit currentFailures \"0\" keeps 31",
           "label \"Current Failure \" -> currentFailures",
           "tool \"\" up",
           "tool \"\" down",
           "edit maxFailures \"5\" keeps 31",
           "label \"Max. Failure \" -> maxFailures",
           "tool \"\" up",
           "tool \"\" down",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Reset\"",
       }},
      {"mass production",
       [] { return std::make_unique<zx::ui::MassProductionDialog>(nullptr); },
       {
           "window \"Mass Production Mode\"",
           "label \"Please remove device on socket !\"",
           "label \"Automatic increment disabled !\"",
           "label \"A device on socket !\"",
           "label \"Item\"",
           "label \"Stop Point\"",
           "label \"Current\"",
           "label \"Total Count\"",
           "label \"Failure\"",
           "label \"\"",
           "label \"\"",
           "label \"\"",
           "label \"\"",
           "button \"Ignore\"",
           "button \"Stop\"",
       }},
      {"self test",
       [] {
         // Options left at their defaults open the window with all pins, every test item and every
         // driver option chosen, in loop mode.
         return std::make_unique<zx::ui::SelfTestDialog>(zx::app::TSelfTestOptions{}, nullptr);
       },
       {
           "window \"Hardware Self-Test\"",
           "group \"&Range\"",
           "radio \"All Pins\" on",
           "radio \"One Pin\" off",
           "label \"&Pin Number\" -> pinNumber",
           "edit pinNumber \"1\" keeps 31",
           "group \"&Test Items\"",
           "check \"Parallel Port\" on",
           "check \"LED Display\" on",
           "check \"Pin Driver\" on",
           "check \"DAC Voltage Drop\" on",
           "group \"&Mode\"",
           "radio \"Loop\" on",
           "radio \"Single\" off",
           "group \"Driver &Options\"",
           "check \"TTL\" on",
           "check \"DAC0\" on",
           "check \"DAC1\" on",
           "check \"DAC2\" on",
           "check \"DAC3\" on",
           "check \"GND\" on",
           "check \"VGND\" on",
           "button \"&Execute\" default",
           "button \"&Done\"",
           "button \"Help\"",
       }},
      {"progress with buttons",
       [&] { return std::make_unique<zx::ui::WorkDialog>(progress, nullptr); },
       {
           "window \"Programming...\"",
           "group \"Progress\"",
           "progress 0..100 at -1",
           "label \"0%\"",
           "button \"Next\" disabled",
           "button \"Cancel\" default",
       }},
      {"progress without buttons",
       [&] { return std::make_unique<zx::ui::WorkDialog>(quiet, nullptr); },
       {
           "window \"Reading...\"",
           "group \"Progress\"",
           "progress 0..100 at -1",
           "label \"0%\"",
       }},
      {"print range",
       [] { return std::make_unique<zx::ui::PrintRangeDialog>(0x20, 0x3FF, 0x400, nullptr); },
       {
           "window \"Set Print Range\"",
           "edit from \"20\" keeps 31",
           "edit to \"3FF\" keeps 31",
           "label \"h\"",
           "label \"&From Address\" -> from",
           "label \"h\"",
           "label \"&To Address\" -> to",
           "button \"OK\" default",
           "button \"Cancel\"",
       }},
      {"project description",
       [] {
         // The description and author fields have limits of their own, 69 and 29 characters, where
         // the number fields of the other windows keep 31.
         return std::make_unique<zx::ui::ProjectDescriptionDialog>(
             "/tmp/board.PR7", zx::app::ProjectDescription{"board 7", "J. Doe"}, nullptr);
       },
       {
           "window \"Project Description\"",
           "label \"/tmp/board.PR7\"",
           "edit description \"board 7\" keeps 69",
           "edit author \"J. Doe\" keeps 29",
           "label \"File :\" -> fileName",
           "label \"Description :\" -> description",
           "label \"Author :\" -> author",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"HELP\"",
       }},
      {"port",
       [] {
         // With no ports to offer, the list is not left empty: it holds one entry that says so,
         // and that entry is the current text. Default settings select "Auto Search" and still
         // fill the address field with 378.
         return std::make_unique<zx::ui::PortDialog>(TPortSettings{},
                                                     std::vector<zx::ui::SystemPort>{}, nullptr);
       },
       {
           "window \"Set Parallel Port\"",
           "radio \"Auto Search\" on",
           "radio \"LPT1\" off",
           "radio \"LPT2\" off",
           "radio \"LPT3\" off",
           "radio \"\" off",
           "label \"378h\"",
           "label \"3BCh\"",
           "label \"278h\"",
           "edit address \"378\" keeps 31",
           "label \"h\"",
           "list systemPorts [No parallel port found on this computer] \"No parallel port found on "
           "this computer\"",
           "button \"OK\" default",
           "button \"Cancel\"",
       }},
      {"about",
       [&] { return std::make_unique<zx::ui::AboutDialog>(about, nullptr); },
       {
           "window \"About Zentrix-R7PL/USB\"",
           "label \"Kestrelon Rizirired Corp.\"",
           "label \"Zentrix-R7PL/USB for Linux Ver. 14.20.00\"",
           "label \"Linux\"",
           "label \"simulated programmer\"",
           "button \"OK\" default",
       }},
      {"load options",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(fileOptions, true, nullptr); },
       {
           "window \"Load A File To Buffer\"",
           "label \"/tmp/a.bin\"",
           "list format [Binary |HP64000ABS|Intel HEX|MOS Technology|Motorola S|Tektronic "
           "HEX|Straight HEX] \"Binary \"",
           "list fileLane [Normal|Even(1st of 2)|Odd(2nd of 2)|1st byte of 4|2nd byte of 4|3rd "
           "byte of 4|4th byte of 4] \"Normal\"",
           "list bufferLane [Normal|Even(1st of 2)|Odd(2nd of 2)|1st byte of 4|2nd byte of 4|3rd "
           "byte of 4|4th byte of 4] \"Normal\"",
           "edit fromFileAddress \"0\" keeps 31",
           "label \"h\"",
           "label \"&From File Address\" -> fromFileAddress",
           "edit bufferAddress \"0\" keeps 31",
           "label \"h\"",
           "label \"&To Buffer Address\" -> bufferAddress",
           "edit size \"8000\" keeps 31",
           "label \"h\"",
           "label \"&Buffer Size\" -> size",
           "label \"File :\" -> fileName",
           "label \"&Auto Format Detected\" -> format",
           "label \"F&rom File Mode\" -> fileLane",
           "label \"To B&uffer Mode\" -> bufferLane",
           "group \"&Clear Buffer Before Loading the file\"",
           "radio \"Disable\" on",
           "radio \"Clear buffer with blank state\" off",
           "radio \"Clear buffer with zeros (0x00)\" off",
           "radio \"Clear buffer with ones (0xFF)\" off",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Help\"",
       }},
      {"save options",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(fileOptions, false, nullptr); },
       {
           "window \"Save Buffer To A File\"",
           "label \"/tmp/a.bin\"",
           "list format [Binary|HP64000ABS|Intel HEX|MOS Technology|Motorola S|Tektronic "
           "HEX|Straight HEX] \"Binary\"",
           "list bufferLane [Normal|Even(1st of 2)|Odd(2nd of 2)|1st byte of 4|2nd byte of 4|3rd "
           "byte of 4|4th byte of 4] \"Normal\"",
           "edit bufferAddress \"0\" keeps 31",
           "label \"h\"",
           "label \"From &Buffer Address\" -> bufferAddress",
           "edit size \"8000\" keeps 31",
           "label \"h\"",
           "label \"Buffer &Size\" -> size",
           "label \"File :\" -> fileName",
           "label \"File For&mat\" -> format",
           "label \"&Buffer Mode\" -> bufferLane",
           "button \"OK\" default",
           "button \"Cancel\"",
           "button \"Help\"",
       }},
      {"folder",
       [&] {
         // The dialog is handed the path as the fixture gives it, while the expected line uses the
         // trimmed copy, so the case also checks that a closing '/' is dropped.
         return std::make_unique<zx::ui::PathDialog>(
             "Choose directory", "The folder", QString::fromStdString(dataDir.path()), nullptr);
       },
       {
           "window \"Choose directory\"",
           "label \"The folder\"",
           "edit path \"" + folder + "\" keeps 4095",
           "tree folders",
           "button \"OK\" default",
           "button \"Cancel\"",
       }},
      {"auto file",
       [] { return std::make_unique<zx::ui::AutoFileDialog>(true, "/tmp", nullptr); },
       {
           "window \"Auto change file mode\"",
           "group \"Auto change file mode\"",
           "check \"Enable\" on",
           "label \"File path:\"",
           "edit folder \"/tmp\" keeps 4095",
           "button \"...\"",
           "button \"OK\" default",
       }},
      {"select machine",
       [] {
         // The list in this window has no object name, which is why its expected line has two
         // spaces after "items".
         return std::make_unique<zx::ui::SelectMachineDialog>(
             std::vector<std::string>{"Unit 1", "Unit 2"}, nullptr);
       },
       {
           "window \"Select Machine\"",
           "items  2 at 0 \"Unit 1\"",
           "button \"OK\" default",
       }},
  };
  // Offset() gives access to one position shared by all mass production windows. It is copied
  // before the first window opens and written back after the loop, so that nothing this test does
  // to it reaches a later test. No check inside the loop ends the test early, so the write is
  // reached even when a case fails.
  const QPoint massOffset = zx::ui::MassProductionDialog::Offset();
  // Only the presence of the variable counts, not its value. When it is set, the windows' lines
  // are printed in the form of the table and are not compared, so such a run says nothing about
  // whether the texts are right.
  const bool dump = std::getenv("ZX_DUMP_TEXTS") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer belongs to this round of the loop, so each window is destroyed before the next
    // is made.
    std::unique_ptr<QDialog> dialog = c.make();
    // show() returns at once, where exec() would wait for the user. The controls are listed after
    // it, so whatever a window sets up while it is being shown is included.
    dialog->show();
    const std::vector<std::string> shown = Shown(dialog.get());
    if (dump) {
      // The dots stand where the function that makes the dialog belongs; it has to be filled in by
      // hand when the output is taken over into the table.
      printf("      {\"%s\", ..., {\n", c.what);
      for (const std::string& l : shown) {
        std::string esc;
        for (char ch : l) {
          // Quotes and backslashes get a backslash in front, so that each printed line is a valid
          // C++ string. The line for a label "&Hex" comes out with \" around the text.
          if (ch == '"' || ch == '\\') esc += '\\';
          esc += ch;
        }
        printf("        \"%s\",\n", esc.c_str());
      }
      printf("      }},\n");
    } else {
      // EXPECT and not ASSERT, so one changed window does not hide the differences in the windows
      // after it; SCOPED_TRACE names the case that failed.
      EXPECT_EQ(shown, c.shown);
    }
    // The mass production window is ended through its own Stop button before it is hidden; the
    // other windows are simply hidden.
    if (auto* mass = dynamic_cast<zx::ui::MassProductionDialog*>(dialog.get()))
      mass->StopButton()->click();
    dialog->hide();
  }
  zx::ui::MassProductionDialog::Offset() = massOffset;
}

// ---- Message boxes ------------------------------------------------------------------------------

// Every message-box service as the user meets it: the box's caption, icon, buttons, the button
// Enter presses and the one Escape presses, the text as formatted, and what each button gives
// back. The USB program's boxes carry its own caption.
TEST_F(DialogTexts, EveryMessageBoxShowsItsCaptionIconButtonsAndGivesItsAnswer) {
  // The box functions take no shell as an argument; they reach the one that the guard installs.
  // The three objects depend on each other in this order, and C++ destroys them in reverse: the
  // guard goes first, while the shell it refers to still exists, and the application goes last.
  zx::app::ZxApp app;
  zx::app::QtShell qt(app, nullptr);
  zx::ScopedShell guard(&qt);
  using B = QMessageBox;
  const auto YesNo = B::Yes | B::No;
  const auto OkCancel = B::Ok | B::Cancel;
  const auto AbortRetryIgnore = B::Abort | B::Retry | B::Ignore;
  const auto YesNoCancel = B::Yes | B::No | B::Cancel;
  // 300 characters lie above both cuts tried below, 259 for the information, warning and error
  // boxes and 255 for MsgBoxFmt, so each row shows exactly where its function stops.
  const std::string longText(300, 'w');
  struct Row {
    const char* what;
    // Runs the service and gives its answer as an int. For the information and warning boxes the
    // function ends in ", 0", so the 0 expected in their rows comes from the row itself and not
    // from the box.
    std::function<int()> call;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton enter, escape;  // the default button and the escape button
    QMessageBox::StandardButton press;
    // The answer depends on the service as well as on the button. Retry gives 0 from
    // AskAbortRetryIgnore, whose Ignore is 1 and Abort 2, but kIdRetry from MsgBoxFmt. AskYesNo
    // and AskOkCancel give 1 for the agreeing button and 0 for the other.
    int result;
    std::string text;
  };
  // In the rows with a code, the low byte goes with the icon: 0 critical, 1 warning, 2
  // information, 3 question. The high byte goes with the buttons: 0x04 is OK, 0x0C OK and Cancel,
  // 0x03 Yes and No, 0x0B Yes, No and Cancel, 0x70 Abort, Retry and Ignore. So 0x0C01 is a warning
  // with OK and Cancel. ShowMsgBoxCode takes the text first and leaves "100% %s" as it is.
  const Row rows[] = {
      {"InfoBox", [] { return InfoBox("Load %s : %d !", "file", 7), 0; }, B::Information, B::Ok,
       B::Ok, B::Ok, B::Ok, 0, "Load file : 7 !"},
      {"InfoBox cut to 259 characters", [&] { return InfoBox("%s", longText.c_str()), 0; },
       B::Information, B::Ok, B::Ok, B::Ok, B::Ok, 0, std::string(259, 'w')},
      {"WarningBox", [] { return WarningBox("Only %d%% done", 50), 0; }, B::Warning, B::Ok, B::Ok,
       B::Ok, B::Ok, 0, "Only 50% done"},
      {"WarningBox cut to 259 characters", [&] { return WarningBox("%s", longText.c_str()), 0; },
       B::Warning, B::Ok, B::Ok, B::Ok, B::Ok, 0, std::string(259, 'w')},
      {"ErrorBox", [] { return ErrorBox("Can not open file : %s !", "x.bin"); }, B::Critical, B::Ok,
       B::Ok, B::Ok, B::Ok, kIdOk, "Can not open file : x.bin !"},
      {"ErrorBox cut to 259 characters", [&] { return ErrorBox("%s", longText.c_str()); },
       B::Critical, B::Ok, B::Ok, B::Ok, B::Ok, kIdOk, std::string(259, 'w')},
      {"AskYesNo, Yes", [] { return AskYesNo("Go on ?"); }, B::Question, YesNo, B::Yes, B::No,
       B::Yes, 1, "Go on ?"},
      {"AskYesNo, No", [] { return AskYesNo("Go on ?"); }, B::Question, YesNo, B::Yes, B::No, B::No,
       0, "Go on ?"},
      {"AskOkCancel, OK", [] { return AskOkCancel("Retry ?"); }, B::Question, OkCancel, B::Ok,
       B::Cancel, B::Ok, 1, "Retry ?"},
      {"AskOkCancel, Cancel", [] { return AskOkCancel("Retry ?"); }, B::Question, OkCancel, B::Ok,
       B::Cancel, B::Cancel, 0, "Retry ?"},
      {"AskAbortRetryIgnore, Abort", [] { return AskAbortRetryIgnore("Failed"); }, B::Question,
       AbortRetryIgnore, B::Abort, B::Ignore, B::Abort, 2, "Failed"},
      {"AskAbortRetryIgnore, Retry", [] { return AskAbortRetryIgnore("Failed"); }, B::Question,
       AbortRetryIgnore, B::Abort, B::Ignore, B::Retry, 0, "Failed"},
      {"AskAbortRetryIgnore, Ignore", [] { return AskAbortRetryIgnore("Failed"); }, B::Question,
       AbortRetryIgnore, B::Abort, B::Ignore, B::Ignore, 1, "Failed"},
      {"MsgBoxFmt 0x0303", [] { return MsgBoxFmt(0x0303, "%s ?", "Erase"); }, B::Question, YesNo,
       B::Yes, B::No, B::No, kIdNo, "Erase ?"},
      {"MsgBoxFmt 0x0C03", [] { return MsgBoxFmt(0x0C03, "%d", 3); }, B::Question, OkCancel, B::Ok,
       B::Cancel, B::Ok, kIdOk, "3"},
      {"MsgBoxFmt 0x0401", [] { return MsgBoxFmt(0x0401, "Unknown command %02X", 0x3A); },
       B::Warning, B::Ok, B::Ok, B::Ok, B::Ok, kIdOk, "Unknown command 3A"},
      {"MsgBoxFmt 0x0B02", [] { return MsgBoxFmt(0x0B02, "Save ?"); }, B::Information, YesNoCancel,
       B::Yes, B::Cancel, B::Cancel, kIdCancel, "Save ?"},
      {"MsgBoxFmt 0x7000", [] { return MsgBoxFmt(0x7000, "Stuck"); }, B::Critical, AbortRetryIgnore,
       B::Abort, B::Ignore, B::Retry, kIdRetry, "Stuck"},
      {"MsgBoxFmt cut to 255 characters", [&] { return MsgBoxFmt(0x0402, "%s", longText.c_str()); },
       B::Information, B::Ok, B::Ok, B::Ok, B::Ok, kIdOk, std::string(255, 'w')},
      {"ShowMsgBoxCode, not formatted", [] { return ShowMsgBoxCode("100% %s", 0x0C01); },
       B::Warning, OkCancel, B::Ok, B::Cancel, B::Cancel, kIdCancel, "100% %s"},
  };
  // All rows run once for each build, since the build decides the caption and nothing else that is
  // compared here.
  for (const zx::ProductBuild build : {zx::ProductBuild::kParallel, zx::ProductBuild::kUsb}) {
    zx::SetProductBuild(build);
    const QString caption = build == zx::ProductBuild::kUsb ? "Zentrix-R7USB" : "Zentrix-R7PL/USB";
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message()
                   << row.what << (build == zx::ProductBuild::kUsb ? " (USB)" : ""));
      // The handler has to be in place before the call below, because the call does not return
      // until its box is closed. The handler runs while the box is open, checks it and presses the
      // button. It may capture the row and the caption by reference, as both outlive the call.
      zx::test::OnNextModal("QMessageBox", [&](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        EXPECT_EQ(box->windowTitle(), caption);
        EXPECT_EQ(box->icon(), row.icon);
        EXPECT_EQ(box->standardButtons(), row.buttons);
        // button() turns a standard button into the box's own widget, so this compares widgets:
        // the default button must be the very one the row names. The escape button is checked the
        // same way in the next line.
        EXPECT_EQ(box->defaultButton(), box->button(row.enter));
        EXPECT_EQ(box->escapeButton(), box->button(row.escape));
        EXPECT_EQ(Q(box->text()), row.text);
        // A missing button would make the click below use a null pointer. ASSERT leaves just this
        // handler, not the test, so the build is still set back at the end.
        ASSERT_NE(box->button(row.press), nullptr);
        QTest::mouseClick(box->button(row.press), Qt::LeftButton);
      });
      EXPECT_EQ(row.call(), row.result);
      // Nothing left waiting means that a box did open and used up the handler. A handler left
      // over would otherwise fire on the box of a later row and report the failure in the wrong
      // place.
      EXPECT_EQ(zx::test::PendingModals(), 0);
    }
  }
  // The build is a setting of the whole program. The limits test expects the caption
  // "Zentrix-R7PL/USB", which belongs to the parallel build, so it must be put back.
  zx::SetProductBuild(zx::ProductBuild::kParallel);
}

// ---- Limits -------------------------------------------------------------------------------------

// Every field with a range, at both ends: the last value it takes, in its radix and form, and
// the first it refuses, with the message (caption, exclamation icon) that tells the range; the
// dialog stays open with the refused field focused and selected, and takes the last value.
TEST_F(DialogTexts, EveryFieldTakesItsRangeToItsEndsAndTellsItPastThem) {
  const TBufRange blockRange{0x10, 0xFF, 0xAB};
  TStatCounters counters{};
  zx::app::StatConfigModel statistics(&counters);
  TOptionBlock block{};
  block.numberMask = 0b11;
  // The second number has a range of 1 to 99, so the zero left by the empty block would be
  // refused. With 7 in it, the row that tries the first number can be accepted without a message
  // about the second.
  block.numbers[1] = 7;
  zx::app::OptionSheetModel options("Device Operation Option", {&zx::test::kOptionPageLayout},
                                    {&block});
  const char* const names[] = {"VCC", "VPP", "T0", "T1", "N"};
  TVarName varNames(5, names);
  // The settings are owned here, while the model works with plain pointers to them, so this vector
  // must outlive the model and every sheet made from it. The second argument of each setting runs
  // from 0 to 4, in step with the five names above.
  std::vector<std::unique_ptr<TFamSetting>> owned;
  owned.push_back(zx::test::ShownSetting(kSettingVoltage, 0, 500, 0));
  owned.push_back(zx::test::ShownSetting(kSettingVoltage, 1, 1250, 1));
  // The two times differ in unit, and with it in form and range: the one in microseconds takes
  // whole numbers up to 999us, the one in tenths of a millisecond takes one decimal, up to
  // 999.9ms.
  owned.push_back(zx::test::ShownSetting(kSettingTime, 2, 100, 0, kUnitMicroseconds));
  owned.push_back(zx::test::ShownSetting(kSettingTime, 3, 25, 0, kUnitTenthMillisecond));
  owned.push_back(zx::test::ShownSetting(kSettingConstant, 4, 25));
  std::vector<TFamSetting*> settings;
  for (auto& setting : owned)
    settings.push_back(setting.get());
  zx::app::ParameterSheetModel parameters(settings, static_cast<int>(settings.size()), &varNames);
  // The buffer, the checksum range and the start address are handed to the editor by pointer, so
  // they stay alive for the whole test. With 0x100 units, FF is the last address and 100 the first
  // one refused.
  auto buffer = std::make_unique<TBuffer>(0x100, 16);
  TChecksumRange range{0, 0xFF, 2};
  int start = 0;
  // The common start of the messages whose range begins at zero and is told in both radices. A row
  // adds the upper end, hexadecimal first and decimal in brackets, so "FFh(255)." completes the
  // sentence.
  const std::string hex = "Value must be in the range 0h(0) to ";
  struct Row {
    const char* what;
    std::function<std::unique_ptr<QDialog>()> make;
    // The object name of the field, used to find it in the dialog. Renaming a field in a window
    // makes its row fail at the lookup.
    const char* field;
    const char* last;     // the last value taken at the end tried
    const char* refused;  // the first value past it
    std::string message;
  };
  const auto fill = [&] {
    return std::make_unique<zx::ui::CMemEditFill>(blockRange, 16, 0x100, nullptr);
  };
  // Opened with radix 10, unlike fill and swap, so the typed values are decimal: 255 is taken and
  // 256 refused. The message is the same as for a hexadecimal field, since it gives both forms.
  const auto copy = [&] {
    return std::make_unique<zx::ui::CMemEditCopy>(blockRange, 10, 0x100, nullptr);
  };
  // The size of 0x100 bounds the two addresses but not the width, which runs to 400h, that is
  // 1024.
  const auto swap = [&] {
    return std::make_unique<zx::ui::CMemEditSwap>(blockRange, 16, 0x100, nullptr);
  };
  // The size is 2194, not a power of two, so the last address is 2193, or 891h: 8 x 256 + 9 x 16 +
  // 1. A limit rounded to a full block would show here.
  const auto fuseFill = [&] {
    return std::make_unique<zx::ui::CLogEditFill>(blockRange, 0, 10, 2194, nullptr);
  };
  const auto print = [] {
    return std::make_unique<zx::ui::PrintRangeDialog>(0, 0x3FF, 0x400, nullptr);
  };
  // The model is shared by all statistics rows, though each row gets its own dialog. Anything a
  // row leaves in it was accepted as a last value and so lies within the range, which lets the
  // later rows start from valid fields. The same holds for the two sheets below.
  const auto stat = [&] { return std::make_unique<zx::ui::StatConfigDialog>(statistics, nullptr); };
  const auto optionSheet = [&] { return std::make_unique<zx::ui::SheetDialog>(options, nullptr); };
  const auto paramSheet = [&] {
    return std::make_unique<zx::ui::SheetDialog>(parameters, nullptr);
  };
  const auto editor = [&] {
    return std::make_unique<zx::ui::CMemEditDialog>(&start, buffer.get(), 1, 1, &range, 0x100,
                                                    nullptr, nullptr);
  };
  // The form of a message follows its field: most address and code fields give both radices, the
  // counters and pin number plain decimals, the voltage two decimals. 63h in the messages of the
  // second option number is 6 x 16 + 3 = 99. In the row for milliseconds the format pads "0.0" to
  // four characters, which explains the second space after "range".
  const Row rows[] = {
      {"fill from", fill, "from", "FF", "100", hex + "FFh(255)."},
      {"fill to", fill, "to", "FF", "100", hex + "FFh(255)."},
      {"fill code", fill, "code", "FF", "100", hex + "FFh(255)."},
      {"copy from, in decimal", copy, "from", "255", "256", hex + "FFh(255)."},
      {"copy to", copy, "to", "255", "256", hex + "FFh(255)."},
      {"copy destination", copy, "destination", "255", "256", hex + "FFh(255)."},
      {"swap from", swap, "from", "FF", "100", hex + "FFh(255)."},
      {"swap to", swap, "to", "FF", "100", hex + "FFh(255)."},
      {"swap width", swap, "width", "400", "401", hex + "400h(1024)."},
      {"fuse fill from", fuseFill, "from", "2193", "2194", hex + "891h(2193)."},
      {"fuse fill to", fuseFill, "to", "2193", "2194", hex + "891h(2193)."},
      {"print range from", print, "from", "3FF", "400", hex + "3FFh(1023)."},
      {"print range to", print, "to", "3FF", "400", hex + "3FFh(1023)."},
      {"port address",
       [] {
         return std::make_unique<zx::ui::PortDialog>(TPortSettings{},
                                                     std::vector<zx::ui::SystemPort>{}, nullptr);
       },
       "address", "FFFFFF", "1000000", hex + "FFFFFFh(16777215)."},
      {"current count", stat, "currentCount", "500000", "500001",
       "Value must be in the range 0 to 500000."},
      {"target count", stat, "targetCount", "500000", "500001",
       "Value must be in the range 0 to 500000."},
      {"current failures", stat, "currentFailures", "500000", "500001",
       "Value must be in the range 0 to 500000."},
      {"maximum failures", stat, "maxFailures", "500000", "500001",
       "Value must be in the range 0 to 500000."},
      {"self-test pin, above",
       [] {
         // Range 1 replaces the default, with which the window opens on "All Pins".
         zx::app::TSelfTestOptions one;
         one.range = 1;
         return std::make_unique<zx::ui::SelfTestDialog>(one, nullptr);
       },
       "pinNumber", "48", "49", "Value must be in the range 1 to 48."},
      {"self-test pin, below",
       [] {
         // The lower end of the same field: 1 is the last value taken going down and 0 the first
         // refused. Rows for fields that start at zero have no such partner.
         zx::app::TSelfTestOptions one;
         one.range = 1;
         return std::make_unique<zx::ui::SelfTestDialog>(one, nullptr);
       },
       "pinNumber", "1", "0", "Value must be in the range 1 to 48."},
      {"option number, hexadecimal", optionSheet, "id100", "FFFF", "10000", hex + "FFFFh(65535)."},
      {"option number, decimal, below", optionSheet, "id101", "1", "0",
       "Value must be in the range 1h(1) to 63h(99)."},
      {"option number, decimal, above", optionSheet, "id101", "99", "100",
       "Value must be in the range 1h(1) to 63h(99)."},
      {"VCC", paramSheet, "id100", "12.5V", "12.51V", "Value must be in the range 0.00 to 12.50."},
      {"a time in microseconds", paramSheet, "id202", "999us", "1000us",
       "Value must be in the range 0 to 999."},
      {"a time in milliseconds", paramSheet, "id203", "999.9ms", "1000ms",
       "Value must be in the range  0.0 to 999.9."},  // "%4.1f"
      {"a constant", paramSheet, "id304", "9999", "10000", "Value must be in the range 0 to 9999."},
      {"checksum range from", editor, "rangeFrom", "FF", "100", hex + "FFh(255)."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<QDialog> dialog = row.make();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    // The focus and selection checked below are dependable only in an active window, so the test
    // waits for the activation. ASSERT ends the whole test here, not just the row.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* edit = dialog->findChild<QLineEdit*>(row.field);
    ASSERT_NE(edit, nullptr);
    // The refused value goes first, because the dialog stays open after it and the same dialog can
    // then take the good value. The other way round, the dialog would already be closed.
    zx::test::TypeInto(edit, row.refused);
    // Set up before accept(), which opens the box and waits inside it. The handler must close the
    // box itself, or accept() would never return.
    zx::test::OnNextModal("QMessageBox", [&row](QWidget* modal) {
      auto* box = static_cast<QMessageBox*>(modal);
      EXPECT_EQ(Q(box->text()), row.message);
      EXPECT_EQ(box->windowTitle(), "Zentrix-R7PL/USB");
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      box->accept();
    });
    // Calls the same function that the OK button leads to. The dialog checks its fields there and
    // stays open if one is refused.
    dialog->accept();
    // Shows that the message did appear; without this check a dialog that refused the value
    // silently would pass.
    EXPECT_EQ(zx::test::PendingModals(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), edit);
    // The buffer editor is left out of the selection check. In the other dialogs the whole refused
    // text must be selected, so that the next key typed replaces it.
    if (dynamic_cast<zx::ui::CMemEditDialog*>(dialog.get()) == nullptr) {
      EXPECT_EQ(edit->selectedText(), row.refused);
    }
    // No handler is set up this time, since the last value has to be taken without a message.
    zx::test::TypeInto(edit, row.last);
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());
    // A hidden dialog alone could also have been cancelled; the result tells that the value was
    // accepted.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
  }
}

}  // namespace
