// Every labelled control of every dialog, as the user reaches it from the keyboard: one table
// holds each dialog's labels with their keys ('&' before the key's letter) and the control each
// names. A label names its field (its buddy), a group box's title the control inside it that
// takes the focus, and a check box, radio or push button names itself. For each row the test
// finds the control by its label, checks the text and the key exactly, and presses Alt with the
// key: a field or group takes the focus, a check box or radio button takes the focus and is
// clicked, a push button is pressed. Where several controls of a dialog share a key (the dialogs
// were given so), each press moves on to the next of them, and as many presses reach them all.
// A dialog that shows a labelled control the table does not hold (a label with a field or a key,
// a button or a group with a key) fails: a label added or changed later cannot pass unseen.
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/project_file.h"
#include "app/self_test.h"
#include "app/sheet_model.h"
#include "app/stat_config.h"
#include "app/zx_app.h"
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
#include "ui/file_dialogs.h"
#include "ui/mass_production_dialog.h"
#include "ui/path_dialog.h"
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

void ExpectLabels(QDialog* dialog, const std::vector<Row>& rows) {
  dialog->show();
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));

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
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.what);
    std::unique_ptr<QDialog> dialog = d.make();
    ExpectLabels(dialog.get(), d.rows);
    if (auto* mass = dynamic_cast<zx::ui::MassProductionDialog*>(dialog.get()))
      mass->StopButton()->click();
    dialog->hide();
  }
  zx::ui::MassProductionDialog::Offset() = massOffset;
}

}  // namespace
