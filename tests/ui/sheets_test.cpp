// The sheets and dialogs of the groups as a user meets them, under the offscreen platform:
// the option, configuration and parameter sheets with typed values and clicked boxes, the
// statistics settings, mass production on the simulated programmer with chips put in and taken
// out of its socket, the hardware self test on a healthy and on a faulty box, and the folder
// chooser.
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "buffers/buffer.h"
#include "devicedb/fam_setting.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/mem_group.h"
#include "engine/kernel/kernel_state.h"
#include "engine/link/engine_state.h"
#include "sim/sim_box.h"
#include "sim/sim_eprom.h"
#include "tests/support/sim_programmer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/main_window.h"
#include "ui/mass_production_dialog.h"
#include "ui/path_dialog.h"
#include "ui/program.h"
#include "ui/self_test_dialog.h"
#include "ui/sheet_dialog.h"
#include "ui/stat_config_dialog.h"
#include "ui/window_group_ui.h"
#include "ui/work_dialog.h"

namespace {

using namespace zx::app;
using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::TypeInto;
using zx::ui::SheetDialog;

// Presses a button of the message box that opened and checks its text.
std::function<void(QWidget*)> Answer(QMessageBox::StandardButton button, std::string text = "") {
  return [button, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    if (!text.empty()) {
      EXPECT_EQ(box->text().toStdString(), text);
    }
    QTest::mouseClick(box->button(button), Qt::LeftButton);
  };
}

template <class T>
T* Find(QWidget* parent, const QString& name) {
  T* w = parent->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

QRadioButton* RadioItem(QWidget* group, int item) {
  const QList<QRadioButton*> buttons = group->findChildren<QRadioButton*>();
  return item < buttons.size() ? buttons[item] : nullptr;
}

// A click where a user clicks: on the indicator of a check box or radio button, in the middle
// of a push button.
void Click(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  const bool checkable = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
  QTest::mouseClick(
      button, Qt::LeftButton, {},
      checkable ? QPoint(button->height() / 2, button->height() / 2) : button->rect().center());
}

// The widget that has (or, in an inactive window, would have) the keyboard focus.
QWidget* Focus(QWidget* window) {
  return window->focusWidget();
}

// The log as the program keeps it: the lines filed so far and those on screen.
std::string LogText(zx::ui::Program& program) {
  program.App().Log().FlushToLogFile();
  return zx::test::ReadFileText(program.App().Log().LogFilePath());
}

class Sheets : public zx::test::WindowTest {
 protected:
  Sheets() {
    clock.SetStepPerReadUs(2);
    std::string error;
    EXPECT_TRUE(program.Start({}, &error)) << error;
  }
  ~Sheets() override {
    EXPECT_EQ(PendingModals(), 0);
    program.Shutdown();
  }

  zx::ui::WindowGroupUi& ui() { return program.GroupUi(); }

  // Selects a sample device as device selection does; the simulated box (null on failure).
  zx::SimBox* SelectSample(const char* name) {
    TSelectedDevice device;
    zx::RegisterDevicedbTypes();
    if (!zx::test::FindSampleDevice("Generic", name, &device) ||
        !program.App().ChangeDevice(device)) {
      ADD_FAILURE() << "cannot select " << name;
      return nullptr;
    }
    return program.App().Link().Box();
  }

  zx::ui::Program program{zx::ui::ProgramKind::kParallel};
};

// ---- The option sheet ----------------------------------------------------------------------

const char* const kLabels[3] = {"Blank Check", "Program", "Verify"};
const char* const kModes[3] = {"Fast", "Normal", "Slow"};
const char* const kLevels[2] = {"Low", "High"};
const TOptionGroup kRadios[2] = {{"Mode", 3, kModes}, {"Level", 2, kLevels}};
const TNumberSetting kNumbers[6] = {
    {"Start", 8, 16, 0xFFFF, 0}, {"B", 8, 16, 0, 0}, {"C", 8, 16, 0, 0},
    {"End", 8, 16, 0xFFFF, 0},   {"E", 8, 16, 0, 0}, {"Size", 8, 10, 1000, 1},
};
const TOptionLayout kLayout = {kLabels, 3, kRadios, 2, kNumbers, 6};

TEST_F(Sheets, TheOptionSheetRoundTripsNumbersCheckBoxesAndRadioGroups) {
  TOptionBlock block;
  block.numberMask = 0b101001;  // numbers 0, 3, 5
  block.checkMask = 0b111;
  block.radioMask = 0b11;
  block.optionFlags = 0b010;
  block.numbers[0] = 0x10;
  block.numbers[3] = 0x7FF;
  block.numbers[5] = 20;
  block.radioValues[0] = 1;
  block.radioValues[1] = 9;  // outside "Level"'s two items: nothing checked
  TOptionBlock before = block;

  // Cancel changes nothing, whatever was typed.
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    TypeInto(static_cast<QLineEdit*>(sheet->Control(0, 100)), "FF");
    sheet->reject();
  });
  EXPECT_EQ(ui().RunOptionsDialog(&kLayout, &block), 0);
  EXPECT_EQ(block, before);

  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Device Operation Option");
    EXPECT_EQ(sheet->Tabs()->tabText(0), "Page 1");
    auto* start = static_cast<QLineEdit*>(sheet->Control(0, 100));
    auto* end = static_cast<QLineEdit*>(sheet->Control(0, 103));
    auto* size = static_cast<QLineEdit*>(sheet->Control(0, 105));
    ASSERT_TRUE(start && end && size);
    EXPECT_EQ(end->text(), "7FF");
    // Bit 0 in the left column, bit 3 right of it, bit 5 left on the next row.
    EXPECT_LT(start->x(), end->x());
    EXPECT_EQ(size->x(), start->x());
    EXPECT_GT(size->y(), start->y());
    auto* verify = static_cast<QCheckBox*>(sheet->Control(0, 202));
    auto* mode = sheet->Control(0, 300);
    auto* level = sheet->Control(0, 301);
    ASSERT_TRUE(verify && mode && level);
    EXPECT_TRUE(static_cast<QCheckBox*>(sheet->Control(0, 201))->isChecked());
    EXPECT_TRUE(RadioItem(mode, 1)->isChecked());
    EXPECT_FALSE(RadioItem(level, 0)->isChecked() || RadioItem(level, 1)->isChecked());

    TypeInto(end, "1234");
    Click(verify);
    Click(RadioItem(mode, 2));
    // An out-of-range size: the range message, the sheet stays, the field has the focus.
    TypeInto(size, "1001");
    OnNextModal("QMessageBox",
                Answer(QMessageBox::Ok, "Value must be in the range 1h(1) to 3E8h(1000)."));
    Click(sheet->OkButton());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(Focus(sheet), size);
    TypeInto(size, "999");
    Click(sheet->OkButton());
  });
  EXPECT_EQ(ui().RunOptionsDialog(&kLayout, &block), 1);
  EXPECT_EQ(block.numbers[3], 0x1234);
  EXPECT_EQ(block.numbers[5], 999);
  EXPECT_EQ(block.optionFlags, 0b110u);
  EXPECT_EQ(block.radioValues[0], 2);
  EXPECT_EQ(block.radioValues[1], 9) << "nothing checked keeps the stored choice";
}

TEST_F(Sheets, AValueOutOfRangeOnAnotherPageKeepsEveryPageAndShowsItsPage) {
  TOptionBlock pages[3];
  for (TOptionBlock& p : pages) {
    p.numberMask = 0b1;
    p.checkMask = 0b1;
    p.numbers[0] = 1;
  }
  for (int i = 0; i < 3; ++i)
    gOptionPages[i] = &pages[i];
  const TOptionLayout* layouts[kMaxOptionPages] = {&kLayout, &kLayout, &kLayout};
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Configuration");
    ASSERT_EQ(sheet->Tabs()->count(), 3);
    // On the second page the ids are 101 + i and 201 + i.
    auto* second = static_cast<QLineEdit*>(sheet->Control(1, 101));
    ASSERT_NE(second, nullptr);
    // An accepted value and a box on the first page, a refused value on the second.
    TypeInto(static_cast<QLineEdit*>(sheet->Control(0, 100)), "5");
    Click(static_cast<QCheckBox*>(sheet->Control(0, 200)));
    sheet->Tabs()->setCurrentIndex(1);
    TypeInto(second, "10000");
    sheet->Tabs()->setCurrentIndex(2);
    OnNextModal("QMessageBox",
                Answer(QMessageBox::Ok, "Value must be in the range 0h(0) to FFFFh(65535)."));
    Click(sheet->OkButton());
    EXPECT_EQ(sheet->Tabs()->currentIndex(), 1) << "the failing page comes to the front";
    sheet->reject();
  });
  EXPECT_EQ(ui().RunOptionPagesDialog(layouts), 0);
  for (const TOptionBlock& p : pages) {
    EXPECT_EQ(p.numbers[0], 1);
    EXPECT_EQ(p.optionFlags, 0u);
  }
  for (int i = 0; i < 3; ++i)
    gOptionPages[i] = nullptr;
}

// A device without option pages has no configuration to show: no sheet opens and nothing is
// taken.
TEST_F(Sheets, WithoutOptionPagesNoConfigurationSheetOpens) {
  ASSERT_EQ(gOptionPages[0], nullptr);
  int shown = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++shown;
      modal->close();
    }
  });
  watch.start(1);
  const TOptionLayout* layouts[kMaxOptionPages] = {&kLayout};
  EXPECT_EQ(ui().RunOptionPagesDialog(layouts), 0);
  EXPECT_EQ(ui().RunOptionPagesDialog(nullptr), 0);
  EXPECT_EQ(shown, 0);
}

// ---- The configuration sheet ---------------------------------------------------------------

const char* const kBits[32] = {"B0",  "B1",  "B2",  "B3",  "B4",  "B5",  "B6",  "B7",
                               "B8",  "B9",  "B10", "B11", "B12", "B13", "B14", "B15",
                               "B16", "B17", "B18", "B19", "B20", "B21", "B22", "B23",
                               "B24", "B25", "B26", "B27", "B28", "B29", "B30", "B31"};
const char* const kOnOff[2] = {"Off", "On"};

TEST_F(Sheets, TheConfigurationSplitWithSparseMasksAndMorePagesThanFit) {
  // Numbers 2 and 9, words 0 to 24 but 1 and 3 unused (23 words), radio groups 4 and 30:
  // 27 items over a split of 25 pages of one item (the last two items are left out).
  static TOptionGroup words[32];
  static TOptionGroup radios[32];
  static TNumberSetting numbers[32];
  for (int i = 0; i < 32; ++i) {
    words[i] = {"", 32, kBits};
    radios[i] = {"", 2, kOnOff};
    numbers[i] = {"", 2, 16, 0xFF, 0};
  }
  words[24].title = "Word 24";
  words[22].title = "Word 22";
  radios[4].title = "Radio 4";
  numbers[9].title = "Number 9";
  auto map = std::make_unique<TConfigMap>();
  map->numberMask = (1u << 2) | (1u << 9);
  for (int w = 0; w <= 24; ++w)
    if (w != 1 && w != 3) map->valid[w] = 0b101;
  map->radioMask = (1u << 4) | (1u << 30);
  map->numbers[9] = 0x42;
  map->radios[4] = 5;  // outside its two items
  gKernelState.configLayout =
      std::make_unique<TConfigLayout>(TConfigLayout{words, radios, numbers});
  gKernelState.configMap = std::move(map);
  std::vector<int16_t> bounds;
  for (int16_t k = 0; k <= 25; ++k)
    bounds.push_back(k);
  const TSplitTable split = {25, bounds.data()};

  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    ASSERT_EQ(sheet->Tabs()->count(), 20);
    EXPECT_EQ(sheet->Tabs()->tabText(19), "Page 20");
    // Page 2 (index 1) holds the second number, "Number 9", as its first field: id 101.
    auto* nine = static_cast<QLineEdit*>(sheet->Control(1, 101));
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->text(), "42");
    TypeInto(nine, "43");
    // The last page holds items 19 to 24: words 19 to 24 but the skipped ones (21 to 24 ...).
    QWidget* last = sheet->Tabs()->widget(19);
    QStringList titles;
    for (QGroupBox* box : last->findChildren<QGroupBox*>())
      titles << box->title();
    EXPECT_TRUE(titles.contains("Word 22"));
    EXPECT_TRUE(titles.contains("Word 24"));
    EXPECT_FALSE(titles.contains("Radio 4")) << "item 25 lies beyond the split's last bound";
    // Word 24's two check boxes, B0 and B2: the last two boxes of the page.
    QList<QCheckBox*> boxes = last->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 12);
    EXPECT_EQ(boxes.back()->text(), "B2");
    EXPECT_EQ(boxes.back()->objectName(), "id" + QString::number(300 + 19 + 11));
    Click(boxes.back());
    Click(sheet->OkButton());
  });
  EXPECT_EQ(ui().RunEOptionsPages(&split), 1);
  const TConfigMap& after = *gKernelState.configMap;
  EXPECT_EQ(after.numbers[9], 0x43);
  EXPECT_EQ(after.numbers[2], 0);
  EXPECT_EQ(after.options[24], 0b100u);
  EXPECT_EQ(after.options[22], 0u);
  EXPECT_EQ(after.radios[4], 5);
  EXPECT_EQ(after.valid[24], 0b101u);

  // One page: the radio group shows, with nothing checked for its stored 5.
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    ASSERT_EQ(sheet->Tabs()->count(), 1);
    QWidget* radio4 = sheet->Control(0, 204);
    ASSERT_NE(radio4, nullptr);
    EXPECT_FALSE(RadioItem(radio4, 0)->isChecked() || RadioItem(radio4, 1)->isChecked());
    Click(RadioItem(radio4, 1));
    Click(sheet->OkButton());
  });
  EXPECT_EQ(ui().RunEOptionsDialog(), 1);
  EXPECT_EQ(gKernelState.configMap->radios[4], 1);
  gKernelState.configLayout.reset();
  gKernelState.configMap.reset();
}

TEST_F(Sheets, TheConfigurationCommandEditsTheMappedSetOfTheDevice) {
  // The sample 29F040: one protection bit per 64 KB sector in its configuration set.
  ASSERT_NE(SelectSample("29F040"), nullptr);
  ASSERT_TRUE(gKernelState.configMap);
  TConfigMap& map = *gKernelState.configMap;
  map.options[0] = 0x80;
  QAction* configuration = program.Window().Action(kCmdConfiguration);
  ASSERT_TRUE(configuration->isEnabled());

  auto sectors = [](SheetDialog* sheet) {
    QList<QCheckBox*> boxes = sheet->Tabs()->widget(0)->findChildren<QCheckBox*>();
    EXPECT_EQ(boxes.size(), 8);
    return boxes;
  };
  // Cancel: nothing changes.
  OnNextModal("sheetDialog", [&](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Configuration");
    ASSERT_EQ(sheet->Tabs()->count(), 1);
    QList<QCheckBox*> boxes = sectors(sheet);
    ASSERT_EQ(boxes.size(), 8);
    EXPECT_EQ(boxes[0]->text(), "000000H-> 00FFFFH");
    EXPECT_EQ(boxes[0]->objectName(), "id300");
    EXPECT_TRUE(boxes[7]->isChecked());
    Click(boxes[0]);
    QTest::keyClick(sheet, Qt::Key_Escape);
  });
  configuration->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(map.options[0], 0x80u);

  // OK: sectors 0 and 2 protected, sector 7 no longer.
  OnNextModal("sheetDialog", [&](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    QList<QCheckBox*> boxes = sectors(sheet);
    ASSERT_EQ(boxes.size(), 8);
    Click(boxes[0]);
    Click(boxes[2]);
    Click(boxes[7]);
    Click(sheet->OkButton());
  });
  configuration->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(gKernelState.configMap->options[0], 0b101u);
  EXPECT_EQ(gKernelState.configMap->valid[0], 0xFFu);
}

// ---- The parameter sheet -------------------------------------------------------------------

TEST_F(Sheets, TheParameterSheetWritesOnlyAcceptedValuesAndRecomputesTheEffectiveOnes) {
  const char* const names[] = {"VCC", "VPP", "LOOPS"};
  TVarName varNames(3, names);
  auto setting = [](int kind, int slot, int32_t value, int channel) {
    auto s = std::make_unique<TFamSetting>();
    s->kind = kind;
    s->slot = static_cast<int16_t>(slot);
    s->value = value;
    s->channel = static_cast<int16_t>(channel);
    s->shown = 1;
    s->Compute();
    return s;
  };
  std::vector<std::unique_ptr<TFamSetting>> owned;
  owned.push_back(setting(kSettingVoltage, 0, 500, 0));
  owned.push_back(setting(kSettingVoltage, 1, 1275, 1));
  owned.push_back(setting(kSettingConstant, 2, 25, 0));
  for (auto& s : owned)
    gKernelState.settings.push_back(s.get());

  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Programming Parameters");
    QStringList titles;
    for (QGroupBox* box : sheet->findChildren<QGroupBox*>())
      titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Voltages", "Constants"}));
    auto* vcc = static_cast<QLineEdit*>(sheet->Control(0, 100));
    auto* vpp = static_cast<QLineEdit*>(sheet->Control(0, 101));
    auto* loops = static_cast<QLineEdit*>(sheet->Control(0, 302));
    ASSERT_TRUE(vcc && vpp && loops);
    EXPECT_EQ(vcc->text(), "5.V");
    // The labels carry their mnemonics: "&2." takes Alt+2 to the second voltage.
    QLabel* second = nullptr;
    for (QLabel* label : sheet->findChildren<QLabel*>())
      if (label->text() == "&2.VPP") second = label;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->buddy(), vpp);
    // 13.00 V on channel 0 is refused, the same on channel 1 accepted.
    TypeInto(vcc, "13.00V");
    TypeInto(vpp, "13.00V");
    TypeInto(loops, "77");
    OnNextModal("QMessageBox",
                Answer(QMessageBox::Ok, "Value must be in the range 0.00 to 12.50."));
    Click(sheet->OkButton());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(Focus(sheet), vcc);
    TypeInto(vcc, "6V");
    Click(sheet->OkButton());
  });
  const int32_t vppBefore = owned[1]->value;
  EXPECT_EQ(ui().RunParaDialog(3, &varNames), 1);
  EXPECT_NE(owned[1]->value, vppBefore);
  EXPECT_EQ(owned[0]->value, 600);
  EXPECT_EQ(owned[0]->effective, 120);
  EXPECT_EQ(owned[1]->effective, 143);
  EXPECT_EQ(owned[2]->value, 77);
  gKernelState.settings.clear();
}

// A 27C256 that remembers the highest programming voltage it was given.
class VppProbe : public zx::SimEprom27C256 {
 public:
  void Apply(std::span<const zx::SimPinInput> pins, uint64_t nowUs) override {
    if (!pins.empty() && pins[0].source == zx::SimPinInput::kSupply)
      maxVpp = std::max(maxVpp, pins[0].volts);  // pin 1: VPP
    SimEprom27C256::Apply(pins, nowUs);
  }
  double maxVpp = 0.0;
};

// The label of a field and the field it leads to.
QLineEdit* FieldLabelled(SheetDialog* sheet, const QString& text) {
  for (QLabel* label : sheet->findChildren<QLabel*>())
    if (label->text() == text) return qobject_cast<QLineEdit*>(label->buddy());
  ADD_FAILURE() << "no field labelled " << text.toStdString();
  return nullptr;
}

TEST_F(Sheets, TheParametersCommandChangesTheVoltageTheChipIsProgrammedWith) {
  zx::SimBox* box = SelectSample("27C256");
  ASSERT_NE(box, nullptr);
  zx::ui::MainWindow& window = program.Window();
  for (int i = 0; i < 64; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(0xA0 + i));
  // Program only the first 64 cells: End Address through Operation (F4).
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Device Operation Option");
    TypeInto(static_cast<QLineEdit*>(sheet->Control(0, 101)), "3F");
    Click(sheet->OkButton());
  });
  window.Action(kCmdOperation)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(window.Pane()->Field("vpp"), "12.75V");

  auto programAndMeasure = [&] {
    box->Remove();
    auto probe = std::make_unique<VppProbe>();
    VppProbe* chip = probe.get();
    EXPECT_TRUE(box->Insert(std::move(probe)));
    window.Action(kCmdProgram)->trigger();
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(chip->Memory()[63], 0xA0 + 63) << LogText(program);
    return chip->maxVpp;
  };
  const double before = programAndMeasure();
  EXPECT_GT(before, 12.5);
  EXPECT_LT(before, 12.9);

  // Parameters (F3): the script's visible settings in their groups; Cancel keeps them all.
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Programming Parameters");
    QStringList titles;
    for (QGroupBox* group : sheet->findChildren<QGroupBox*>())
      titles << group->title();
    EXPECT_EQ(titles, (QStringList{"Voltages", "Timmings", "Constants"}));
    QStringList labels;
    for (QLabel* label : sheet->findChildren<QLabel*>())
      labels << label->text();
    EXPECT_EQ(labels,
              (QStringList{"&1.VCC", "&2.VPP", "&3.VCC program", "&1.Tpw", "&1.Max. pulses"}));
    QLineEdit* vpp = FieldLabelled(sheet, "&2.VPP");
    ASSERT_NE(vpp, nullptr);
    EXPECT_EQ(vpp->text(), "12.75V");
    TypeInto(vpp, "14V");
    TypeInto(FieldLabelled(sheet, "&1.Max. pulses"), "3");
    QTest::keyClick(sheet, Qt::Key_Escape);
  });
  window.Action(kCmdParameters)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(window.Pane()->Field("vpp"), "12.75V");

  // 13.00 V on VPP: the pane shows it at once and the next Program drives it.
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(FieldLabelled(sheet, "&1.Max. pulses")->text(), "25");
    TypeInto(FieldLabelled(sheet, "&2.VPP"), "13.00V");
    Click(sheet->OkButton());
  });
  window.Action(kCmdParameters)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(window.Pane()->Field("vpp"), "13.00V");
  EXPECT_NEAR(programAndMeasure(), 13.0, 0.01);
}

// A setting whose sheet flag is not 1 stays off the parameters sheet: the sample GAL16V8-UES
// keeps "Read strobe" at flag 2 (and "Edit setup" at 0). The sheet shows the other four, OK
// writes what was typed there, and the hidden settings keep their values.
TEST_F(Sheets, ASettingWhoseFlagIsNotOneStaysOffTheParameterSheet) {
  ASSERT_NE(SelectSample("GAL16V8-UES"), nullptr);
  TFamSetting* strobe = nullptr;
  TFamSetting* tpw = nullptr;
  for (TFamSetting* s : gKernelState.settings) {
    if (s != nullptr && s->shown == 2) strobe = s;
    if (s != nullptr && s->shown == 1 && s->kind == kSettingTime && s->unit == kUnitMicroseconds)
      tpw = s;
  }
  ASSERT_NE(strobe, nullptr) << "the sample keeps a setting at flag 2";
  ASSERT_NE(tpw, nullptr);
  const int32_t strobeBefore = strobe->value;
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Programming Parameters");
    QStringList labels;
    for (QLabel* label : sheet->findChildren<QLabel*>())
      labels << label->text();
    EXPECT_EQ(labels, (QStringList{"&1.VCC", "&2.VPP (edit)", "&1.Tpw", "&2.Erase pulse"}));
    QLineEdit* field = FieldLabelled(sheet, "&1.Tpw");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "200.us");
    TypeInto(field, "300.us");
    Click(sheet->OkButton());
  });
  program.Window().Action(kCmdParameters)->trigger();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(tpw->value, 300);
  EXPECT_EQ(strobe->value, strobeBefore);
}

// ---- Statistics ------------------------------------------------------------------------------

TEST_F(Sheets, TheStatisticsDialogUsesTheWholeCounterRange) {
  gStatCounters = TStatCounters{};
  gStatCounters.currentCount = 12;
  gStatCounters.targetCount = 40;
  gStatCounters.currentFailures = 3;
  gStatCounters.maxFailures = 6;
  gStatCounters.flags = 0xB5 | 0x100;
  OnNextModal("statConfigDialog", [](QWidget* w) {
    auto* d = static_cast<zx::ui::StatConfigDialog*>(w);
    EXPECT_EQ(d->windowTitle(), "Statistic Configuration");
    const auto shown = [d](const QStringList& counters) {
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d->Counter(i)->text(), counters[i]) << i;
      for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(d->Flag(bit)->isChecked(), ((0xB5 >> bit) & 1) != 0) << bit;
    };
    shown({"12", "40", "3", "6"});
    // Reset clears the current counts alone, then Cancel: nothing stored.
    Click(d->ResetButton());
    shown({"0", "40", "0", "6"});
    d->reject();
  });
  EXPECT_EQ(ui().RunStatConfigDialog(), 0);
  EXPECT_EQ(gStatCounters.currentCount, 12);
  EXPECT_EQ(gStatCounters.currentFailures, 3);
  gStatCounters.flags = 13 | 0x100;

  OnNextModal("statConfigDialog", [](QWidget* w) {
    auto* d = static_cast<zx::ui::StatConfigDialog*>(w);
    // Each counter's arrows step its number by one within 0..500000; a text that is no
    // decimal number steps from 0.
    const struct {
      const char* text;
      bool up;
      const char* after;
    } steps[] = {{"7", true, "8"},  {"7", false, "6"}, {"19", true, "20"},
                 {"0", false, "0"}, {"1", false, "0"}, {"500000", true, "500000"},
                 {"A", true, "1"},  {"", true, "1"},   {"x9", false, "0"}};
    for (int i = 0; i < 4; ++i) {
      const QString kept = d->Counter(i)->text();
      for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(i) + " " + step.text + (step.up ? " up" : " down"));
        TypeInto(d->Counter(i), step.text);
        Click(step.up ? d->Up(i) : d->Down(i));
        EXPECT_EQ(d->Counter(i)->text(), step.after);
      }
      TypeInto(d->Counter(i), kept);
    }
    TypeInto(d->Counter(1), "499999");
    Click(d->Up(1));
    Click(d->Up(1));  // the arrows stop at 500000, not at 16959
    EXPECT_EQ(d->Counter(1)->text(), "500000");
    // A value out of range in any field is told; that field gets the focus, its text selected.
    QAbstractButton* ok = zx::test::OkButton(d);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const QString kept = d->Counter(i)->text();
      TypeInto(d->Counter(i), "500001");
      ok->setFocus();
      OnNextModal("QMessageBox",
                  Answer(QMessageBox::Ok, "Value must be in the range 0 to 500000."));
      Click(ok);
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(Focus(d), d->Counter(i));
      EXPECT_EQ(d->Counter(i)->selectedText(), "500001");
      TypeInto(d->Counter(i), kept);
    }
    TypeInto(d->Counter(3), "3");
    Click(d->Flag(1));
    Click(ok);
  });
  EXPECT_EQ(ui().RunStatConfigDialog(), 1);
  EXPECT_EQ(gStatCounters.targetCount, 500000);
  EXPECT_EQ(gStatCounters.maxFailures, 3);
  EXPECT_EQ(gStatCounters.flags, 15) << "the bits above Memory Protect are dropped";
}

// ---- Mass production -------------------------------------------------------------------------

zx::ui::MassProductionDialog* MassDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "massProductionDialog" && w->isVisible())
      return static_cast<zx::ui::MassProductionDialog*>(w);
  }
  return nullptr;
}

QColor PixelAt(QWidget* w, const QPoint& p) {
  return w->grab().toImage().pixelColor(p);
}

// The chips an operator puts in, in order: a good 27C256, one whose cell 4 keeps bit 0 set (it
// is to hold 0x34), a good one.
std::deque<std::unique_ptr<zx::SimEprom27C256>> GoodFailingGoodChips() {
  std::deque<std::unique_ptr<zx::SimEprom27C256>> chips;
  for (bool stuck : {false, true, false}) {
    auto chip = std::make_unique<zx::SimEprom27C256>();
    if (stuck) chip->StickBits(4, 0x01, 0x01);
    chips.push_back(std::move(chip));
  }
  return chips;
}

// Mass Production Mode from its button: the mode entered, no capacitor adapter, End Address
// 3F in the option sheet, and the statistics sheet acted on by `statistics`, then OK. While the
// mode runs, `operatorHand` acts on its window at every turn of the event loop.
void RunMassProductionMode(zx::ui::Program& program,
                           const std::function<void(zx::ui::StatConfigDialog*)>& statistics,
                           const std::function<void(zx::ui::MassProductionDialog*)>& operatorHand) {
  QTimer hand;
  hand.setInterval(0);
  QObject::connect(&hand, &QTimer::timeout, [&operatorHand] {
    if (zx::ui::MassProductionDialog* dialog = MassDialog()) operatorHand(dialog);
  });
  hand.start();
  OnNextModal("QMessageBox", Answer(QMessageBox::Ok));  // enter the mode
  OnNextModal("QMessageBox", Answer(QMessageBox::No));  // no capacitor adapter
  OnNextModal("sheetDialog", [](QWidget* w) {
    auto* sheet = static_cast<SheetDialog*>(w);
    EXPECT_EQ(sheet->windowTitle(), "Device Operation Option");
    TypeInto(static_cast<QLineEdit*>(sheet->Control(0, 101)), "3F");  // End Address
    Click(sheet->OkButton());
  });
  OnNextModal("statConfigDialog", [statistics](QWidget* w) {
    auto* d = static_cast<zx::ui::StatConfigDialog*>(w);
    if (statistics) statistics(d);
    zx::test::PressOk(d);
  });
  program.Window().Action(kCmdMassProduction)->trigger();
  hand.stop();
  EXPECT_EQ(PendingModals(), 0);
}

TEST_F(Sheets, MassProductionCountsPassesAndFailsOverInsertionsAndHonoursStop) {
  zx::SimBox* box = SelectSample("27C256");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->Chip(), nullptr);
  constexpr int kCells = 64;
  for (int i = 0; i < kCells; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(0x30 + i));
  gStatCounters = TStatCounters{};
  gStatCounters.flags = 1 | 4 | 8;  // Count, Mass Production, Program

  // The operator: takes the chip out a little after being asked, puts the next one in, and
  // presses Stop when none is left.
  std::deque<std::unique_ptr<zx::SimEprom27C256>> chips = GoodFailingGoodChips();
  std::vector<std::unique_ptr<zx::SimChip>> removed;
  std::vector<QColor> colours;  // pin 1's mark when each chip was taken out
  std::vector<std::string> counters;
  int waited = 0;
  int afterStop = 0;
  bool stopped = false;
  const auto operatorHand = [&](zx::ui::MassProductionDialog* dialog) {
    // No question is expected once the mode runs: answer one so that the test ends.
    if (auto* asked = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "asked: " << asked->text().toStdString();
      for (QMessageBox::StandardButton b :
           {QMessageBox::Abort, QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (asked->button(b) != nullptr) {
          asked->button(b)->click();
          return;
        }
      }
      return;
    }
    const QString message = dialog->Message()->text();
    if (message == "Please remove the device on socket !" && box->Chip() != nullptr) {
      if (++waited < 3) return;  // the dialog has shown the socket meanwhile
      waited = 0;
      colours.push_back(PixelAt(dialog->Picture(),
                                zx::ui::SocketPicture::MarkRect(10).center()));  // pin 1
      removed.push_back(box->Remove());
    } else if (message == "Please insert a new device on socket !" && box->Chip() == nullptr) {
      if (!chips.empty()) {
        EXPECT_TRUE(box->Insert(std::move(chips.front())));
        chips.pop_front();
      } else if (!stopped) {
        stopped = true;
        counters.push_back(dialog->Counter("currentCount")->text().toStdString() + "/" +
                           dialog->Counter("currentFailures")->text().toStdString() + "/" +
                           dialog->Counter("stopCount")->text().toStdString());
        Click(dialog->StopButton());
      } else if (++afterStop == 500) {
        // Stop was not honoured: pull the programmer's plug so that the mode ends.
        ADD_FAILURE() << "the mode goes on after Stop";
        box->InjectFault(zx::SimFault::Unplug());
      }
    }
  };
  RunMassProductionMode(
      program, [](zx::ui::StatConfigDialog* d) { EXPECT_TRUE(d->Flag(2)->isChecked()); },
      operatorHand);

  EXPECT_EQ(MassDialog(), nullptr) << "the window goes with the mode";
  EXPECT_TRUE(stopped);
  EXPECT_EQ(gStatCounters.currentCount, 3);
  EXPECT_EQ(gStatCounters.currentFailures, 1);
  EXPECT_EQ(counters, (std::vector<std::string>{"3/1/None"}));
  ASSERT_EQ(removed.size(), 4u);
  auto* good = static_cast<zx::SimEprom27C256*>(removed[3].get());
  EXPECT_EQ(good->Memory()[63], 0x30 + 63);
  // Green after a pass (and at the start), light red after the failed chip.
  const QColor green(0, 255, 0), red(255, 64, 64);
  EXPECT_EQ(colours, (std::vector<QColor>{green, green, red, green}));
  const std::string log = LogText(program);
  EXPECT_NE(log.find("Enter Mass Production Mode..."), std::string::npos);
  EXPECT_NE(log.find("User break !"), std::string::npos);
  EXPECT_NE(log.find("End of Mass Production Mode !"), std::string::npos);
}

// What the operator sees of the last device: the programmer's LEDs blink its result (pass or
// fail LED) while it is still in the socket and keep it lit while the next one is awaited; the
// busy LED is lit while a device is programmed. The socket picture's marks show the result
// (green after a pass and at the start, light red after a fail) while that device is in the
// socket, and green again once the next one is awaited.
TEST_F(Sheets, MassProductionShowsTheLastResultOnTheLedsAndTheSocketPicture) {
  zx::SimBox* box = SelectSample("27C256");
  ASSERT_NE(box, nullptr);
  for (int i = 0; i < 64; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(0x30 + i));
  gStatCounters = TStatCounters{};
  gStatCounters.flags = 1 | 4 | 8;

  std::deque<std::unique_ptr<zx::SimEprom27C256>> chips = GoodFailingGoodChips();
  constexpr int kBusy = 0x01, kFail = 0x02, kPass = 0x04;
  const QColor green(0, 255, 0), red(255, 64, 64);
  // The LEDs seen stretch by stretch: the dialog's message (R remove, I insert) and whether a
  // chip is in the socket; the first LEDs seen in the stretch too.
  struct Stretch {
    char message;
    bool chip;
    std::set<int> leds;
    int first = -1;
  };
  std::vector<Stretch> seen;
  // Pin 1's mark when the operator takes a chip out, and the picture's colour when the
  // operator puts the next one in (or presses Stop).
  std::vector<QColor> atRemoval;
  std::vector<QColor> atInsertion;
  int waited = 0;
  bool stopped = false;
  const auto operatorHand = [&](zx::ui::MassProductionDialog* dialog) {
    const QString message = dialog->Message()->text();
    const char kind = message == "Please remove the device on socket !"     ? 'R'
                      : message == "Please insert a new device on socket !" ? 'I'
                                                                            : '?';
    const bool chipIn = box->Chip() != nullptr;
    if (seen.empty() || seen.back().message != kind || seen.back().chip != chipIn)
      seen.push_back({kind, chipIn, {}, box->Leds()});
    seen.back().leds.insert(box->Leds());
    if (kind == 'R' && chipIn) {
      if (++waited < 4) return;  // the dialog has shown the socket meanwhile
      waited = 0;
      atRemoval.push_back(PixelAt(dialog->Picture(), zx::ui::SocketPicture::MarkRect(10).center()));
      box->Remove();
    } else if (kind == 'I' && !chipIn && !stopped) {
      // The main window shows the counts and the result of the chip just taken out.
      if (waited == 0) zx::test::ExpectShownAsDrawn(&program.Window());
      if (++waited < 4) return;
      waited = 0;
      const uint32_t c = dialog->Picture()->Colour();
      atInsertion.push_back(QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
      if (!chips.empty()) {
        EXPECT_TRUE(box->Insert(std::move(chips.front())));
        chips.pop_front();
      } else {
        stopped = true;
        Click(dialog->StopButton());
      }
    }
  };
  RunMassProductionMode(program, nullptr, operatorHand);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(gStatCounters.currentCount, 3);
  EXPECT_EQ(gStatCounters.currentFailures, 1);

  const std::vector<Stretch> expected = {
      // The chip in the socket at the start counts as passed.
      {'R', true, {0, kPass}},     {'R', false, {0, kPass}}, {'I', false, {kPass}},
      {'I', true, {kPass, kBusy}},  // the first chip: seen in place, then programmed
      {'R', true, {0, kPass}},     {'R', false, {0, kPass}}, {'I', false, {kPass}},
      {'I', true, {kPass, kBusy}},  // the second chip fails
      {'R', true, {0, kFail}},     {'R', false, {0, kFail}}, {'I', false, {kFail}},
      {'I', true, {kFail, kBusy}},  // the third chip passes
      {'R', true, {0, kPass}},     {'R', false, {0, kPass}}, {'I', false, {kPass}},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "stretch " << i);
    EXPECT_EQ(seen[i].message, expected[i].message);
    EXPECT_EQ(seen[i].chip, expected[i].chip);
    EXPECT_EQ(seen[i].leds, expected[i].leds);
    // Asked to take the device out, the LEDs are all off before they blink its result.
    if (expected[i].message == 'R' && expected[i].chip) {
      EXPECT_EQ(seen[i].first, 0);
    }
  }
  EXPECT_EQ(atRemoval, (std::vector<QColor>{green, green, red, green}));
  EXPECT_EQ(atInsertion, (std::vector<QColor>{green, green, green, green}));
  // Stop counts nothing and lights the pass LED.
  EXPECT_EQ(box->Leds(), kPass);
}

// What the statistics sheet of mass production sets is shown at once: when the mode's window
// opens, the main window's status bar (Count, Alarm) and status pane already show the flags and
// counters OK took, and the mode's window shows the counts and stop points they call for.
TEST_F(Sheets, MassProductionShowsWhatItsStatisticsSheetSet) {
  zx::SimBox* box = SelectSample("27C256");
  ASSERT_NE(box, nullptr);
  gStatCounters = TStatCounters{};
  gStatCounters.flags = 1 | 4 | 8;  // Count, Mass Production, Program
  gStatCounters.targetCount = 100;
  gStatCounters.maxFailures = 5;
  program.Window().StatusChanged();
  zx::ui::MainWindow& window = program.Window();
  ASSERT_EQ(window.StatusText("statusAlarm"), "");

  // The main window as it stands when the mode's window shows.
  struct OnShow : QObject {
    explicit OnShow(zx::ui::MainWindow& w) : window(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && watched->objectName() == "massProductionDialog" &&
          shown.isEmpty()) {
        shown << window.StatusText("statusCount") << window.StatusText("statusAlarm");
        for (const char* field : {"currentCount", "currentFailures", "targetCount", "maxFailures"})
          shown << window.Pane()->Field(field);
      }
      return false;
    }
    zx::ui::MainWindow& window;
    QStringList shown;
  } onShow(window);
  qApp->installEventFilter(&onShow);

  // The operator reads the mode's counters and stops at once.
  QStringList counters;
  RunMassProductionMode(
      program,
      [](zx::ui::StatConfigDialog* d) {
        Click(d->Flag(1));  // Alarm
        TypeInto(d->Counter(0), "3");
        TypeInto(d->Counter(1), "7");
        TypeInto(d->Counter(2), "1");
        TypeInto(d->Counter(3), "2");
      },
      [&counters](zx::ui::MassProductionDialog* dialog) {
        if (!counters.isEmpty()) return;
        for (const char* name : {"currentFailures", "currentCount", "stopFailures", "stopCount"})
          counters << dialog->Counter(name)->text();
        Click(dialog->StopButton());
      });
  qApp->removeEventFilter(&onShow);
  EXPECT_EQ(onShow.shown, (QStringList{"Count", "Alarm", ": 3", ": 1", ": 7", ": 2"}));
  EXPECT_EQ(counters, (QStringList{"1", "3", "2", "7"}));
  // Stopped before a device was programmed: nothing more was counted.
  EXPECT_EQ(gStatCounters.currentCount, 3);
  EXPECT_EQ(gStatCounters.currentFailures, 1);
  EXPECT_EQ(window.Pane()->Field("currentCount").toStdString(), ": 3");
}

TEST_F(Sheets, TheMassProductionWindowKeepsAClickUntilTheLoopReadsIt) {
  zx::ui::QtMassProductionView view(&program.Window());
  zx::ui::MassProductionDialog* dialog = view.Dialog();
  ASSERT_TRUE(dialog->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), dialog);
  // Escape and a close request do not end the window; Stop pressed while the loop was busy
  // elsewhere is still reported, and wins over Ignore.
  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());
  Click(dialog->IgnoreButton());
  Click(dialog->StopButton());
  Click(dialog->IgnoreButton());
  EXPECT_EQ(view.PumpMessages(), 2);
  EXPECT_EQ(view.PumpMessages(), 0);
  Click(dialog->IgnoreButton());
  EXPECT_EQ(view.PumpMessages(), 1);
  // Equal status texts change the line once.
  view.SetStatus("Device misplaced !");
  view.SetStatus("Device misplaced !");
  EXPECT_EQ(dialog->StatusChanges(), 1);
  // The socket picture: pin 48 at the left of the upper row, pin 1 at the left of the lower.
  gMassResultColour = kMassColourFail;
  view.SetSocketState({zx::PositionMask(0)[0], zx::PositionMask(47)[1]});
  zx::test::ExpectShownAsDrawn(
      dialog->Picture());  // the new contacts on the screen, not only in a grab
  EXPECT_EQ(PixelAt(dialog->Picture(), zx::ui::SocketPicture::MarkRect(0).center()),
            QColor(255, 64, 64));
  EXPECT_EQ(PixelAt(dialog->Picture(), zx::ui::SocketPicture::MarkRect(47).center()),
            QColor(255, 64, 64));
  EXPECT_EQ(PixelAt(dialog->Picture(), zx::ui::SocketPicture::MarkRect(1).center()),
            QColor(Qt::white));
  EXPECT_LT(zx::ui::SocketPicture::MarkRect(47).x(), zx::ui::SocketPicture::MarkRect(24).x());
  EXPECT_LT(zx::ui::SocketPicture::MarkRect(47).y(), zx::ui::SocketPicture::MarkRect(0).y());
  gMassResultColour = kMassColourPass;
  // Stop lets it close.
  Click(dialog->StopButton());
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
}

// The socket as the operator sees it, pixel by pixel: 300 by 96, its body outlined from x 70,
// and each of the 48 contacts a mark 3 pixels wide, 8 apart from x 75, the lower row (pins 1
// to 24 from the left) at y 53, the upper row (pins 48 down to 25 from the left) at y 21.
TEST_F(Sheets, TheSocketPictureDrawsEachContactWherePinSits) {
  zx::ui::QtMassProductionView view(&program.Window());
  zx::ui::SocketPicture* picture = view.Dialog()->Picture();
  EXPECT_EQ(picture->size(), QSize(300, 96));
  // Every third position touched: a mark drawn in the wrong place shows white or red there.
  RowWords words{};
  for (int position = 0; position < 48; position += 3) {
    const RowWords mask = zx::PositionMask(position);
    words[0] |= mask[0];
    words[1] |= mask[1];
  }
  gMassResultColour = kMassColourFail;
  view.SetSocketState(words);
  gMassResultColour = kMassColourPass;
  const QImage shown = picture->grab().toImage();
  const QColor body(40, 40, 40), red(255, 64, 64), white(Qt::white);
  for (int position = 0; position < 48; ++position) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    const int left = 75 + 8 * (position < 24 ? position : 47 - position);
    const int top = position < 24 ? 53 : 21;
    const QColor mark = position % 3 == 0 ? red : white;
    for (const QPoint& p :
         {QPoint(left, top), QPoint(left + 2, top + 14), QPoint(left + 1, top + 7)})
      EXPECT_EQ(shown.pixelColor(p), mark) << "at " << p.x() << "," << p.y();
    for (const QPoint& p : {QPoint(left - 1, top + 7), QPoint(left + 3, top + 7)})
      EXPECT_EQ(shown.pixelColor(p), body) << "at " << p.x() << "," << p.y();
  }
  // The body's outline, with the background outside it.
  EXPECT_EQ(shown.pixelColor(69, 48), QColor(64, 64, 64));
  EXPECT_EQ(shown.pixelColor(70, 48), QColor(200, 200, 200));
  EXPECT_EQ(shown.pixelColor(71, 48), body);
}

// Moved, the window has the main window under it repainted at once (the main window is not
// serviced while the loop runs); the next opening shows it where the user left it.
TEST_F(Sheets, TheMassProductionWindowOpensWhereTheUserLeftIt) {
  QPoint moved;
  {
    zx::ui::QtMassProductionView view(&program.Window());
    zx::test::PaintCounter paints;
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.Dialog()));
    paints.Take(&program.Window());
    moved = view.Dialog()->pos() + QPoint(30, 20);
    view.Dialog()->move(moved);
    EXPECT_GT(paints.Take(&program.Window()), 0);
  }
  zx::ui::QtMassProductionView again(&program.Window());
  EXPECT_EQ(again.Dialog()->pos(), moved);
}

// The first time in a run, the window opens in the middle of the main window, 32 pixels above
// its centre; with no main window to own it, in the middle of the screen's free area.
TEST_F(Sheets, TheMassProductionWindowFirstOpensInTheMiddleOfItsOwnerOrOfTheScreen) {
  const QPoint left = zx::ui::MassProductionDialog::Offset();
  const struct {
    const char* what;
    QWidget* owner;
    QRect area;
    int above;
  } cases[] = {
      {"the main window", &program.Window(), program.Window().frameGeometry(), 32},
      {"no owner", nullptr, QApplication::primaryScreen()->availableGeometry(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zx::ui::MassProductionDialog::Offset() = QPoint();  // not opened yet in this run
    zx::ui::QtMassProductionView view(c.owner);
    const QRect frame = view.Dialog()->frameGeometry();
    const QPoint off = frame.center() - (c.area.center() - QPoint(0, c.above));
    EXPECT_LE(std::abs(off.x()), 1) << off.x();
    EXPECT_LE(std::abs(off.y()), 1) << off.y();
    // To the pixel: the space left beside and below the frame halved (rounded down).
    EXPECT_EQ(frame.topLeft() - c.area.topLeft(),
              QPoint((c.area.width() - frame.width()) / 2,
                     (c.area.height() - frame.height()) / 2 - c.above));
    Click(view.Dialog()->StopButton());
  }
  zx::ui::MassProductionDialog::Offset() = left;
}

// ---- The hardware self test ----------------------------------------------------------------

class SelfTestWindows : public Sheets {
 protected:
  SelfTestWindows() {
    // Without a device nothing has searched the programmer yet.
    program.App().DetectProgrammer();
    EXPECT_EQ(gDemoMode, 0);
    box = program.App().Link().Box();
    // The unit's identity in its EEPROM names the report.
    const uint8_t identity[8] = {'Z', 'S', 0x00, 0x00, 0x00, 0x42, 0x01, 0xFF};
    for (size_t i = 0; i < sizeof identity; ++i)
      box->Eeprom()[0x38 * 2 + i] = identity[i];
  }

  // One Self Test command: Execute with the items and drivers chosen by clicking, then Done.
  void RunSelfTest(std::vector<int> items, std::vector<int> drivers, int questions) {
    OnNextModal("selfTestDialog", [items, drivers](QWidget* w) {
      auto* d = static_cast<zx::ui::SelfTestDialog*>(w);
      EXPECT_EQ(d->windowTitle(), "Hardware Self-Test");
      Click(d->Single());
      for (int bit = 0; bit < 4; ++bit)
        d->Item(bit)->setChecked(std::find(items.begin(), items.end(), bit) != items.end());
      for (int bit = 0; bit < 7; ++bit)
        d->Driver(bit)->setChecked(std::find(drivers.begin(), drivers.end(), bit) != drivers.end());
      Click(d->ExecuteButton());
    });
    for (int i = 0; i < questions; ++i)
      OnNextModal("QMessageBox",
                  Answer(QMessageBox::Yes, "Error found, do you want to continue ?"));
    OnNextModal("selfTestDialog",
                [](QWidget* w) { Click(static_cast<zx::ui::SelfTestDialog*>(w)->DoneButton()); });
    program.Window().Action(kCmdSelfTest)->trigger();
    EXPECT_EQ(PendingModals(), 0);
  }

  std::string Report() { return zx::test::ReadFileText(dataDir.File("ZS0000004201.rep")); }

  zx::SimBox* box = nullptr;
};

TEST_F(SelfTestWindows, AHealthyBoxPassesAndItsReportSaysSo) {
  // A dialog without any item refuses Execute.
  OnNextModal("selfTestDialog", [](QWidget* w) {
    auto* d = static_cast<zx::ui::SelfTestDialog*>(w);
    for (int bit = 0; bit < 4; ++bit)
      d->Item(bit)->setChecked(false);
    OnNextModal("QMessageBox", Answer(QMessageBox::Ok, "Please choose at least one test item !"));
    Click(d->ExecuteButton());
    EXPECT_TRUE(d->isVisible());
    // One pin outside 1..48 is refused as well.
    Click(d->OnePin());
    d->Item(0)->setChecked(true);
    TypeInto(d->PinNumber(), "49");
    OnNextModal("QMessageBox", Answer(QMessageBox::Ok, "Value must be in the range 1 to 48."));
    Click(d->ExecuteButton());
    EXPECT_TRUE(d->isVisible());
    Click(d->DoneButton());
  });
  program.Window().Action(kCmdSelfTest)->trigger();
  EXPECT_EQ(PendingModals(), 0);

  RunSelfTest({0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6}, 0);
  const std::string report = Report();
  for (const char* line :
       {"Parallel Port    : Passed\n", "LED Display      : Passed\n", "Pin Driver       : Passed\n",
        "DAC Voltage Drop : Passed\n", "Serial number > ZS0000004201\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
  const std::string log = LogText(program);
  EXPECT_NE(log.find("Hardware self-testing complete !"), std::string::npos);
  EXPECT_NE(log.find("Report file: ZS0000004201.rep"), std::string::npos);
  EXPECT_EQ(box->Socket().Dac(0), 0);
}

TEST_F(SelfTestWindows, TheFaultsOfABoxShowAsFailedItemsInItsReport) {
  box->InjectFault(zx::SimFault::StuckCommand(0x40, 1500000));
  box->InjectFault(zx::SimFault::DeadDriver(5));
  RunSelfTest({1, 2}, {0}, 2);
  std::string report = Report();
  EXPECT_NE(report.find("LED Display      : Failed\n    The LED packet 40 01 failed."),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Pin Driver       : Failed\n    Set pin 6 to LOW and get HIGH at pin 6"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Parallel Port    : Not tested"), std::string::npos);

  box->ClearFaults();
  box->InjectFault(zx::SimFault::SupplyLimit(1, 1.5));
  RunSelfTest({2}, {2}, 1);
  report = Report();
  EXPECT_NE(report.find("Pin Driver       : Failed\n    Set pin 2 to VHH1A failure !"),
            std::string::npos)
      << report;
  // After the failure the box holds nothing.
  for (int position = 0; position < 48; ++position)
    EXPECT_FALSE(box->Socket().Supply(1, position)) << position;
  EXPECT_EQ(box->Socket().Dac(1), 0);
}

// The supply sweep failing while one of the four converters is up: at the question the box
// holds nothing (every converter at 0, no supply on any pin), and the answer decides how the
// self test ends: complete after Yes, without the completion after No.
TEST_F(SelfTestWindows, AtAnErrorTheBoxIsSafeAndTheAnswerDecidesWhetherTheRunGoesOn) {
  const struct {
    const char* what;
    uint8_t stuck;    // a packet that is not carried out while the converter is up
    uint64_t busyUs;  // longer than that packet's deadline, shorter than the next step's
    QMessageBox::StandardButton answer;
  } rows[] = {
      {"DAC0: the sweep's delay after the VCC level", 0x4F, 7500000, QMessageBox::No},
      {"DAC1: VHH1A switched to a pin", 0x20, 1500000, QMessageBox::Yes},
      {"DAC2: VHH1B switched to a pin", 0x21, 1500000, QMessageBox::No},
      {"DAC3: VHH2 switched to a pin", 0x22, 1500000, QMessageBox::Yes},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t logged = LogText(program).size();
    box->ClearFaults();
    box->InjectFault(zx::SimFault::StuckCommand(row.stuck, row.busyUs));
    OnNextModal("selfTestDialog", [](QWidget* w) {
      auto* d = static_cast<zx::ui::SelfTestDialog*>(w);
      Click(d->Single());
      for (int bit = 0; bit < 4; ++bit)
        d->Item(bit)->setChecked(bit == 3);  // DAC Voltage Drop
      Click(d->ExecuteButton());
    });
    std::vector<int> levels;
    bool supplied = false;
    OnNextModal("QMessageBox", [&](QWidget* question) {
      for (int channel = 0; channel < 4; ++channel)
        levels.push_back(box->Socket().Dac(channel));
      for (int channel = 0; channel < 4; ++channel)
        for (int position = 0; position < 48; ++position)
          supplied = supplied || box->Socket().Supply(channel, position);
      Answer(row.answer, "Error found, do you want to continue ?")(question);
    });
    OnNextModal("selfTestDialog",
                [](QWidget* w) { Click(static_cast<zx::ui::SelfTestDialog*>(w)->DoneButton()); });
    program.Window().Action(kCmdSelfTest)->trigger();
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_EQ(levels, (std::vector<int>{0, 0, 0, 0})) << "the converters at the question";
    EXPECT_FALSE(supplied) << "a supply still on at the question";
    const std::string log = LogText(program).substr(logged);
    EXPECT_NE(log.find("Test output volt drop..."), std::string::npos);
    const bool goesOn = row.answer == QMessageBox::Yes;
    EXPECT_EQ(log.find("Hardware self-testing complete !") != std::string::npos, goesOn) << log;
  }
  box->ClearFaults();
}

// Cancel in the progress dialog ends a run in Loop mode after the item that runs; the self
// test still ends complete. Closing the main window meanwhile is refused.
TEST_F(SelfTestWindows, CancelInTheProgressDialogEndsALoop) {
  int rounds = 0;
  int afterCancel = 0;
  QTimer cancel;
  cancel.setInterval(0);
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    zx::ui::WorkDialog* progress = program.Window().Progress();
    if (progress == nullptr) return;
    // A few rounds of the loop (each begins with the bar full), then Cancel.
    if (rounds < 3) {
      if (progress->PercentText()->text() == "100%" && ++rounds == 3) {
        // Closing the main window while the command runs leaves it open: Cancel ends the run.
        ASSERT_TRUE(program.Window().isVisible());
        program.Window().close();
        EXPECT_TRUE(program.Window().isVisible());
        Click(progress->CancelButton());
      }
    } else if (++afterCancel == 100) {
      // Cancel was not honoured: pull the programmer's plug so that the loop ends.
      ADD_FAILURE() << "the loop goes on after Cancel";
      box->InjectFault(zx::SimFault::Unplug());
    }
  });
  OnNextModal("selfTestDialog", [&](QWidget* w) {
    auto* d = static_cast<zx::ui::SelfTestDialog*>(w);
    Click(d->Loop());
    for (int bit = 0; bit < 4; ++bit)
      d->Item(bit)->setChecked(bit == 0);  // the link only: a short round
    cancel.start();
    Click(d->ExecuteButton());
  });
  OnNextModal("selfTestDialog",
              [](QWidget* w) { Click(static_cast<zx::ui::SelfTestDialog*>(w)->DoneButton()); });
  program.Window().Action(kCmdSelfTest)->trigger();
  cancel.stop();
  box->ClearFaults();
  EXPECT_EQ(PendingModals(), 0);
  EXPECT_EQ(rounds, 3);
  const std::string log = LogText(program);
  EXPECT_NE(log.find("Hardware self-testing complete !"), std::string::npos);
  EXPECT_NE(Report().find("Parallel Port    : "), std::string::npos);
}

// ---- The folder chooser and the data-path dialog -------------------------------------------

TEST_F(Sheets, TheFolderChooserChecksCreatesAndReturnsAFolder) {
  const QString missing = QString::fromStdString(dataDir.File("data/files"));
  zx::ui::AutoFileDialog files(true, QString::fromStdString(dataDir.path()), nullptr);
  EXPECT_EQ(files.windowTitle(), "Auto change file mode");
  EXPECT_TRUE(files.Enabled());
  Click(files.EnableBox());  // off: the path and its button are disabled
  EXPECT_FALSE(files.Enabled());
  EXPECT_FALSE(files.FolderLine()->isEnabled() || files.Browse()->isEnabled() ||
               files.FolderLabel()->isEnabled());
  Click(files.EnableBox());
  EXPECT_TRUE(files.Enabled());
  EXPECT_TRUE(files.Browse()->isEnabled());

  const QString file = QString::fromStdString(dataDir.File("notes.txt"));
  zx::test::WriteFileText(file.toStdString(), "x");
  OnNextModal("pathDialog", [missing, file](QWidget* w) {
    auto* chooser = static_cast<zx::ui::PathDialog*>(w);
    EXPECT_EQ(chooser->windowTitle(), "Choose directory");
    TypeInto(chooser->PathLine(), "");
    EXPECT_FALSE(chooser->OkButton()->isEnabled());
    QTest::keyClicks(chooser->PathLine(), "r");
    EXPECT_TRUE(chooser->OkButton()->isEnabled()) << "a character enables OK";
    // A relative path and a name that ends with a period are invalid.
    OnNextModal("QMessageBox",
                Answer(QMessageBox::Ok, "The folder:\n\nr\n\nis invalid. Please reenter."));
    Click(chooser->OkButton());
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(Focus(chooser), chooser->PathLine());
    // A file is no folder: refused as invalid, never offered to be created.
    TypeInto(chooser->PathLine(), file);
    OnNextModal("QMessageBox", Answer(QMessageBox::Ok, "The folder:\n\n" + file.toStdString() +
                                                           "\n\nis invalid. Please reenter."));
    Click(chooser->OkButton());
    EXPECT_TRUE(chooser->isVisible());
    // A missing folder two levels deep: asked once; No makes nothing and the chooser stays,
    // Yes makes both.
    TypeInto(chooser->PathLine(), missing);
    const std::string question = "The folder:\n\n" + missing.toStdString() +
                                 "\n\ndoes not exist. Do you want the folder to be created?";
    OnNextModal("QMessageBox", Answer(QMessageBox::No, question));
    Click(chooser->OkButton());
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(missing).path()));
    OnNextModal("QMessageBox", Answer(QMessageBox::Yes, question));
    Click(chooser->OkButton());
  });
  Click(files.Browse());
  EXPECT_EQ(files.Folder(), missing);
  EXPECT_TRUE(QDir(missing).exists());

  // The chooser opens on that folder; a folder chosen in the tree fills the path line; Cancel
  // leaves the data path as it was.
  OnNextModal("pathDialog", [missing](QWidget* w) {
    auto* chooser = static_cast<zx::ui::PathDialog*>(w);
    EXPECT_EQ(chooser->PathLine()->text(), missing);
    chooser->Tree()->setFocus();
    QTest::keyClick(chooser->Tree(), Qt::Key_Left);  // to the parent folder
    EXPECT_EQ(chooser->PathLine()->text(), QFileInfo(missing).path());
    EXPECT_TRUE(chooser->OkButton()->isEnabled());
    QTest::keyClick(chooser, Qt::Key_Escape);
  });
  Click(files.Browse());
  EXPECT_EQ(files.Folder(), missing);

  // Opened on a folder that does not exist: the line keeps it, OK takes it (once made), and
  // passing through the tree with Tab chooses nothing in it.
  const QString absent = QString::fromStdString(dataDir.File("absent"));
  files.FolderLine()->setText(absent);
  OnNextModal("pathDialog", [absent](QWidget* w) {
    auto* chooser = static_cast<zx::ui::PathDialog*>(w);
    EXPECT_EQ(chooser->PathLine()->text(), absent);
    EXPECT_FALSE(chooser->Tree()->currentIndex().isValid());
    EXPECT_TRUE(chooser->OkButton()->isEnabled());
    chooser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chooser));
    chooser->PathLine()->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 4 && !chooser->Tree()->hasFocus(); ++press)
      QTest::keyClick(chooser->focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(chooser->Tree()->hasFocus());
    EXPECT_EQ(chooser->PathLine()->text(), absent);
    EXPECT_FALSE(chooser->Tree()->currentIndex().isValid());
    OnNextModal("QMessageBox", Answer(QMessageBox::Yes, "The folder:\n\n" + absent.toStdString() +
                                                            "\n\ndoes not exist. Do you want the "
                                                            "folder to be created?"));
    Click(chooser->OkButton());
  });
  Click(files.Browse());
  EXPECT_EQ(files.Folder(), absent);
  EXPECT_TRUE(QDir(absent).exists());
}

}  // namespace
