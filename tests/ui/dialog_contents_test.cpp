// What every dialog shows before the user does anything: each control placed by the dialog's
// layout, each label's Alt key moving the focus to the control it names, each text field
// holding no more than its value may have, and the focus where the user types first.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/device_selector.h"
#include "app/folder_check.h"
#include "app/number_text.h"
#include "app/seldev_state.h"
#include "app/sheet_model.h"
#include "app/status_pane.h"
#include "buffers/buffer.h"
#include "buffers/vector_table.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/group_ui.h"
#include "formats/file_dialogs.h"
#include "formats/file_options.h"
#include "services/shell.h"
#include "streams/file_helpers.h"
#include "tests/ui/dialog_stock.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dev_view.h"
#include "ui/elided_label.h"
#include "ui/file_dialogs.h"
#include "ui/log_edit_dialog.h"
#include "ui/mass_production_dialog.h"
#include "ui/mem_edit_dialog.h"
#include "ui/path_dialog.h"
#include "ui/program.h"
#include "ui/select_device_dialog.h"
#include "ui/select_machine_dialog.h"
#include "ui/sheet_dialog.h"
#include "ui/vec_edit_dialog.h"

namespace {

using zx::app::DeviceSelector;

std::string Name(const QWidget* w) {
  return (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName())
      .toStdString();
}

bool Holds(const QWidget* target, const QWidget* focus) {
  return focus != nullptr && (focus == target || target->isAncestorOf(focus));
}

// A line edit is named by itself or, inside an editable box, by the box.
QString FieldName(const QLineEdit* edit) {
  if (auto* box = qobject_cast<const QComboBox*>(edit->parentWidget())) return box->objectName();
  return edit->objectName();
}

struct Expected {
  const char* focus = nullptr;    // the control holding the focus first (nullptr: any)
  std::map<QString, int> limits;  // every text field's longest text, by its name
};

// Shows the dialog and checks everything the user meets before acting.
void ExpectReady(QDialog* dialog, const Expected& expected) {
  dialog->show();
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));

  if (expected.focus != nullptr) {
    auto* first = dialog->findChild<QWidget*>(expected.focus);
    ASSERT_NE(first, nullptr) << expected.focus;
    EXPECT_TRUE(Holds(first, QApplication::focusWidget()))
        << "the focus is on "
        << (QApplication::focusWidget() ? Name(QApplication::focusWidget())
                                        : std::string("nothing"));
  }

  std::map<QString, int> limits;
  for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
    const QString name = FieldName(edit);
    EXPECT_EQ(limits.count(name), 0u) << name.toStdString();
    limits[name] = edit->maxLength();
  }
  EXPECT_EQ(limits, expected.limits);

  zx::test::ExpectLaidOut(dialog);

  // Alt with a label's key reaches the control it names, however many others share the key.
  std::map<int, int> sharing;
  std::vector<std::pair<QWidget*, QKeySequence>> named;
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
    if (auto* box = qobject_cast<QGroupBox*>(w)) text = box->title();
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (key.isEmpty()) continue;
    named.emplace_back(w, key);
    ++sharing[key[0].key()];
  }
  for (auto [w, key] : named) {
    QWidget* target = w;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      target = label->buddy();
      ASSERT_NE(target, nullptr) << label->text().toStdString() << " names no control";
    }
    bool reached = false;
    for (int press = 0; press < sharing[key[0].key()] && !reached; ++press) {
      QTest::keyClick(dialog, key[0].key(), Qt::AltModifier);
      reached = Holds(target, QApplication::focusWidget());
    }
    EXPECT_TRUE(reached) << key.toString().toStdString() << " does not reach " << Name(target);
  }
}

// A sheet of one page: a field group, a check group and a radio group.
class OnePageSheet : public zx::app::SheetModel {
 public:
  OnePageSheet() : SheetModel("Options") {
    zx::app::SheetPage page;
    page.caption = "Page 1";
    zx::app::SheetFieldGroup fields;
    fields.title = "Voltages";
    for (int i = 0; i < 2; ++i) {
      zx::app::SheetField f;
      f.id = 100 + i;
      f.label = i == 0 ? "&Vpp" : "Vcc";
      f.kind = zx::app::FieldKind::kNumber;
      f.maximum = 0xFFFF;
      f.value = 0x10 * (i + 1);
      f.row = i;
      fields.fields.push_back(f);
    }
    page.fieldGroups.push_back(fields);
    zx::app::SheetCheckGroup checks;
    checks.title = "Steps";
    checks.checks.push_back({200, "Blank check", true, 0, 0});
    page.checkGroups.push_back(checks);
    zx::app::SheetRadioGroup radio;
    radio.id = 300;
    radio.title = "Mode";
    radio.items = {"Fast", "Slow"};
    radio.choice = 1;
    page.radioGroups.push_back(radio);
    Targets targets;
    targets.fields = {&values_[0], &values_[1]};
    targets.checks = {{&word_, 1}};
    targets.radios = {{&mode_, nullptr}};
    AddPage(std::move(page), std::move(targets));
  }

 protected:
  void Commit() override {}

 private:
  int32_t values_[2] = {};
  uint32_t word_ = 0;
  uint16_t mode_ = 0;
};

class DialogContents : public zx::test::WindowTest {
 protected:
  DialogContents() { zx::test::UseRuntimeProgramFolder(); }
  ~DialogContents() override { zx::ResetDevicedbState(); }
};

TEST_F(DialogContents, EveryDialogOpensLaidOutWithItsKeysLimitsAndFirstFocus) {
  const int field = static_cast<int>(zx::app::kFieldTextMax);
  const int folder = static_cast<int>(zx::app::kMaxFolderPath);

  zx::test::DialogStock stock(dataDir.File("SelDev.dat"));
  OnePageSheet sheet;
  TFileOptions options{};
  SetOptionsFileName(&options, "/tmp/a.bin");
  // The mass-production window keeps its place for the run: this test leaves it as it was.
  const QPoint massOffset = zx::ui::MassProductionDialog::Offset();

  struct Case {
    const char* what;
    std::function<std::unique_ptr<QDialog>()> make;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {"Buffer Edit",
       [&] { return stock.BufferEditor(); },
       {"address", {{"rangeFrom", field}, {"rangeTo", field}}}},
      {"Fuse Edit", [&] { return stock.FuseEditor(0); }, {"fuses", {}}},
      {"Function Test Vectors Edit", [&] { return stock.VectorEditor(); }, {"vectors", {}}},
      {"Change Device",
       [&] { return stock.DeviceChoice(false); },
       {"searchBox", {{"searchBox", static_cast<int>(zx::app::kMaxSearchText)}}}},
      {"Auto Select EPROM", [&] { return stock.DeviceChoice(true); }, {nullptr, {}}},
      {"Choose directory",
       [&] {
         return std::make_unique<zx::ui::PathDialog>(
             "Choose directory", "The folder", QString::fromStdString(dataDir.path()), nullptr);
       },
       {"path", {{"path", folder}}}},
      {"Auto change file mode",
       [&] { return std::make_unique<zx::ui::AutoFileDialog>(true, "/tmp", nullptr); },
       {nullptr, {{"folder", folder}}}},
      {"Options",
       [&] { return std::make_unique<zx::ui::SheetDialog>(sheet, nullptr); },
       {nullptr, {{"id100", field}, {"id101", field}}}},
      {"Load A File To Buffer",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(options, true, nullptr); },
       {nullptr, {{"fromFileAddress", field}, {"bufferAddress", field}, {"size", field}}}},
      {"Save Buffer To A File",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(options, false, nullptr); },
       {nullptr, {{"bufferAddress", field}, {"size", field}}}},
      {"Select Machine",
       [] {
         return std::make_unique<zx::ui::SelectMachineDialog>(
             std::vector<std::string>{"Unit 1", "Unit 2"}, nullptr);
       },
       {nullptr, {}}},
      {"Mass Production Mode",
       [] { return std::make_unique<zx::ui::MassProductionDialog>(nullptr); },
       {nullptr, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<QDialog> dialog = c.make();
    EXPECT_EQ(dialog->windowTitle().toStdString(), c.what);
    ExpectReady(dialog.get(), c.expected);
    if (auto* mass = dynamic_cast<zx::ui::MassProductionDialog*>(dialog.get())) {
      mass->StopButton()->click();
      continue;
    }
    dialog->hide();
  }
  zx::ui::MassProductionDialog::Offset() = massOffset;
}

// The status pane as the user reads it: rows from top to bottom, each label beside its value
// left to right, the labels and the values of each column starting at one edge (the values of
// the second column ending at one edge too), the file, the note and the programmer running
// across both columns, and the counters' box on the right beside every row; nothing over
// anything else.
void ExpectPaneLaidOut(zx::ui::DevView& pane) {
  const auto find = [&pane](const char* name) -> QWidget* {
    if (auto* named = pane.findChild<QLabel*>(name)) return named;
    for (QLabel* label : pane.findChildren<QLabel*>())
      if (label->text() == name) return label;
    ADD_FAILURE() << "the pane shows no " << name;
    return nullptr;
  };
  const auto at = [&pane](QWidget* w) { return QRect(w->mapTo(&pane, QPoint(0, 0)), w->size()); };
  const std::vector<std::vector<const char*>> rows = {
      {"Device : ", "device", "sizeLabel", "size"},
      {"Adapter : ", "adapter", "vccLabel", "vcc"},
      {"Pin : ", "pins", "vppLabel", "vpp"},
      {"Check Sum : ", "checksum", "code1Label", "code1"},
      {"code2Label", "code2"},
      {"File : ", "file"},
      {"Note : ", "note"},
      {"Programmer : ", "programmer"},
  };
  const std::vector<std::vector<const char*>> edges = {
      {"Device : ", "Adapter : ", "Pin : ", "Check Sum : ", "File : ", "Note : ", "Programmer : "},
      {"device", "adapter", "pins", "checksum", "file", "note", "programmer"},
      {"sizeLabel", "vccLabel", "vppLabel", "code1Label", "code2Label"},
      {"size", "vcc", "vpp", "code1", "code2"},
  };
  zx::test::ExpectLaidOut(&pane);
  QWidget* box = pane.findChild<QGroupBox*>();
  ASSERT_NE(box, nullptr);
  int above = -1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.front());
    int left = -1;
    for (const char* name : row) {
      QWidget* w = find(name);
      ASSERT_NE(w, nullptr);
      const QRect r = at(w);
      EXPECT_NEAR(r.center().y(), at(find(row.front())).center().y(), 1) << name;
      EXPECT_GT(r.left(), left) << name << " is not right of the one before";
      left = r.right();
      EXPECT_GT(r.top(), above) << name << " is not below the row above";
      EXPECT_LT(r.right(), box->geometry().left()) << name << " runs under the counters";
      EXPECT_GE(r.top(), box->geometry().top()) << name;
      EXPECT_LE(r.bottom(), box->geometry().bottom()) << name;
    }
    above = at(find(row.front())).bottom();
  }
  for (const auto& column : edges) {
    SCOPED_TRACE(column.front());
    for (const char* name : column) {
      EXPECT_EQ(at(find(name)).left(), at(find(column.front())).left()) << name;
    }
  }
  for (const char* name : {"vcc", "vpp", "code1", "code2", "file", "note", "programmer"})
    EXPECT_EQ(at(find(name)).right(), at(find("size")).right()) << name;
}

// The status pane shows every text it is given in its own place and colour: the device in blue,
// the values in grey-blue, the note (and a file loaded from elsewhere) in teal, the labels in
// black. Before a device is chosen only the device and the programmer change.
TEST_F(DialogContents, TheStatusPaneShowsEveryTextInItsColour) {
  const QColor black(Qt::black), device(0, 0, 255), value(90, 90, 110), teal(0, 160, 160);
  zx::ui::DevView pane(nullptr);
  pane.show();
  const auto colour = [&](const char* name) {
    return zx::test::Child<QLabel>(&pane, name)->palette().color(QPalette::WindowText);
  };
  zx::app::StatusPaneTexts none;
  none.programmer = "parallel port LPT 1";
  none.device = "No Actived Device";
  pane.Show(none);
  zx::app::StatusPaneTexts t;
  t.deviceSet = true;
  t.device = "Generic 27C256";
  t.adapter = "ADP-01";
  t.pins = "28";
  t.checksum = "00FF00FFh";
  t.fileName = "/data/" + std::string(400, 'x') + ".bin";
  t.note = "Blank check first";
  t.sizeLabel = "Bytes : ";
  t.size = "8000h";
  t.codeLabel1 = "Maker : ";
  t.code1 = "0020h";
  t.codeLabel2 = "Part : ";
  t.code2 = "008Dh";
  t.vccLabel = "Vdd : ";
  t.vcc = "5.00V";
  t.vppLabel = "Vpp : ";
  t.vpp = "12.50V";
  t.currentCount = ": 7";
  t.currentFailures = ": 1";
  t.targetCount = ": 10";
  t.maxFailures = ": 2";
  t.programmer = "USB unit ZX0000000001";
  for (const bool highlighted : {false, true}) {
    SCOPED_TRACE(highlighted ? "file highlighted" : "file plain");
    t.fileHighlighted = highlighted;
    pane.Show(t);
    const struct {
      const char* name;
      std::string text;
      QColor colour;
    } fields[] = {
        {"device", t.device, device},
        {"adapter", t.adapter, value},
        {"pins", t.pins, value},
        {"checksum", t.checksum, value},
        {"file", t.fileName, highlighted ? teal : value},
        {"note", t.note, teal},
        {"sizeLabel", t.sizeLabel, black},
        {"size", t.size, value},
        {"code1Label", t.codeLabel1, black},
        {"code1", t.code1, value},
        {"code2Label", t.codeLabel2, black},
        {"code2", t.code2, value},
        {"vccLabel", t.vccLabel, black},
        {"vcc", t.vcc, value},
        {"vppLabel", t.vppLabel, black},
        {"vpp", t.vpp, value},
        {"programmer", t.programmer, value},
        {"currentCount", t.currentCount, value},
        {"currentFailures", t.currentFailures, value},
        {"targetCount", t.targetCount, value},
        {"maxFailures", t.maxFailures, value},
    };
    for (const auto& f : fields) {
      EXPECT_EQ(pane.Field(f.name).toStdString(), f.text) << f.name;
      EXPECT_EQ(colour(f.name), f.colour) << f.name;
    }
    ExpectPaneLaidOut(pane);
    // A long path is shortened in its place: the line asks for 24 average characters, and a
    // longer one does not widen the pane.
    auto* file = pane.findChild<zx::ui::ElidedLabel*>("file");
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->text().toStdString(), t.fileName);
    EXPECT_EQ(file->sizeHint().width(), 24 * file->fontMetrics().averageCharWidth());
    const int width = pane.sizeHint().width();
    zx::app::StatusPaneTexts longer = t;
    longer.fileName += std::string(800, 'y');
    pane.Show(longer);
    EXPECT_EQ(pane.sizeHint().width(), width);
  }
  zx::app::StatusPaneTexts cleared;
  cleared.programmer = "no USB unit found: demo mode";
  pane.Show(cleared);
  EXPECT_EQ(pane.Field("device").toStdString(), cleared.device);
  EXPECT_EQ(pane.Field("programmer").toStdString(), cleared.programmer);
  EXPECT_EQ(pane.Field("adapter").toStdString(), t.adapter);
  EXPECT_EQ(pane.Field("currentCount").toStdString(), t.currentCount);
}

// The socket picture: 48 marks 3 by 15 pixels, 8 apart from 75 pixels on; the lower row
// (positions 0 to 23, left to right) at 53, the upper row (47 down to 24) at 21. Each mark is
// filled whole in the contact colour or white, and nothing around it is.
TEST_F(DialogContents, TheSocketPictureDrawsEachContactInItsPlace) {
  zx::ui::SocketPicture picture(nullptr);
  EXPECT_EQ(picture.size(), QSize(300, 96));
  for (int position = 0; position < 48; ++position) {
    const int column = position < 24 ? position : 47 - position;
    EXPECT_EQ(zx::ui::SocketPicture::MarkRect(position),
              QRect(75 + 8 * column, position < 24 ? 53 : 21, 3, 15))
        << position;
  }
  const QColor contact(0x12, 0x34, 0x56);
  // Every third position in: bits of the lower-row word (0..23) and the upper-row word.
  RowWords words{};
  for (int position = 0; position < 48; position += 3) {
    const RowWords mask = zx::PositionMask(position);
    words[0] |= mask[0];
    words[1] |= mask[1];
  }
  picture.SetState(words, 0x123456);
  const QImage image = picture.grab().toImage();
  for (int position = 0; position < 48; ++position) {
    const QRect mark = zx::ui::SocketPicture::MarkRect(position);
    const QColor fill = position % 3 == 0 ? contact : QColor(Qt::white);
    for (int y = mark.top() - 1; y <= mark.bottom() + 1; ++y) {
      for (int x = mark.left() - 1; x <= mark.right() + 1; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (mark.contains(x, y))
          ASSERT_EQ(pixel, fill) << position << " at " << x << "," << y;
        else
          ASSERT_TRUE(pixel != contact && pixel != QColor(Qt::white))
              << position << " spills to " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(image.pixelColor(2, 2), QColor(64, 64, 64));  // the socket's body
  // The lever (alone at x 12), its square base (x 40) and the socket (x 80, between two
  // contacts) stand out of the background on one horizontal middle line, their outlines 9, 37
  // and 73 pixels high.
  const QColor background(64, 64, 64);
  for (const auto& [x, height] : {std::pair{12, 9}, {40, 37}, {80, 73}}) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) != background) {
        if (top < 0) top = y;
        bottom = y;
      }
    EXPECT_EQ(bottom - top + 1, height) << "at x " << x;
    EXPECT_EQ(top + bottom, 96) << "at x " << x;  // centred on 48
  }
}

// The whole socket picture, pixel for pixel: every shape in its colours over the dark ground,
// painted in order (a later shape covers an earlier one), and the four position labels in white
// centred in their cells. The labels are drawn here with the picture's own font, so the check
// holds whatever fonts the machine has.
TEST_F(DialogContents, TheSocketPictureIsDrawnPixelForPixel) {
  zx::ui::SocketPicture picture(nullptr);
  const std::vector<int> touched = {0, 5, 23, 24, 30, 47};
  RowWords words{};
  for (int position : touched) {
    const RowWords mask = zx::PositionMask(position);
    words[0] |= mask[0];
    words[1] |= mask[1];
  }
  const QColor contact(0x12, 0x34, 0x56);
  picture.SetState(words, 0x123456);
  const QImage shown = picture.grab().toImage();
  ASSERT_EQ(shown.size(), QSize(300, 96));

  const QColor ground(64, 64, 64), outline(200, 200, 200), body(40, 40, 40), metal(150, 150, 150);
  // Each box by the pixels it covers: its edge one pixel wide in `edge`, the inside in `fill`;
  // the body's corners rounded with a radius of 4.
  const struct {
    QRect outer;
    QColor edge, fill;
    int radius;
  } boxes[] = {
      {QRect(QPoint(70, 12), QPoint(266, 84)), outline, body, 4},  // the socket's body
      {QRect(QPoint(20, 30), QPoint(56, 66)), outline, metal, 0},  // the lever's base
      {QRect(QPoint(8, 44), QPoint(28, 52)), outline, metal, 0},   // the lever's handle
  };
  QImage expected(shown.size(), shown.format());
  expected.fill(ground);
  for (const auto& box : boxes) {
    if (box.radius > 0) {
      QPainter painter(&expected);
      painter.setPen(box.edge);
      painter.setBrush(box.fill);
      painter.drawRoundedRect(box.outer.adjusted(0, 0, -1, -1), box.radius, box.radius);
      continue;
    }
    for (int y = box.outer.top(); y <= box.outer.bottom(); ++y)
      for (int x = box.outer.left(); x <= box.outer.right(); ++x)
        expected.setPixelColor(
            x, y, box.outer.adjusted(1, 1, -1, -1).contains(x, y) ? box.fill : box.edge);
  }
  for (int position = 0; position < 48; ++position) {
    const QRect mark(75 + 8 * (position < 24 ? position : 47 - position), position < 24 ? 53 : 21,
                     3, 15);
    const bool in = std::count(touched.begin(), touched.end(), position) != 0;
    for (int y = mark.top(); y <= mark.bottom(); ++y)
      for (int x = mark.left(); x <= mark.right(); ++x)
        expected.setPixelColor(x, y, in ? contact : QColor(Qt::white));
  }
  const QImage unlabelled = expected;
  const struct {
    const char* text;
    QRect cell;
  } labels[] = {
      {"48", QRect(52, 21, 20, 15)},
      {"25", QRect(268, 21, 24, 15)},
      {"01", QRect(52, 53, 20, 15)},
      {"24", QRect(268, 53, 24, 15)},
  };
  {
    QPainter painter(&expected);
    QFont font = picture.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (const auto& label : labels)
      painter.drawText(label.cell, Qt::AlignCenter, label.text);
  }
  for (const auto& label : labels) {
    int ink = 0;
    for (int y = label.cell.top(); y <= label.cell.bottom(); ++y)
      for (int x = label.cell.left(); x <= label.cell.right(); ++x)
        ink += expected.pixel(x, y) != unlabelled.pixel(x, y);
    EXPECT_GT(ink, 0) << "the label " << label.text << " draws nothing here";
  }
  int wrong = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QColor pixel = shown.pixelColor(x, y);
      if (pixel != expected.pixelColor(x, y) && ++wrong <= 10)
        ADD_FAILURE() << "at " << x << "," << y << ": " << pixel.name().toStdString()
                      << " instead of " << expected.pixelColor(x, y).name().toStdString();
    }
  }
  EXPECT_EQ(wrong, 0);
}

// "Select Machine" ends only with a unit chosen: by OK, by Enter, by a double click on a line.
// Escape and the window's close box leave it open.
TEST_F(DialogContents, TheUnitChooserEndsOnlyWithAUnitChosen) {
  using zx::ui::SelectMachineDialog;
  const auto line = [](SelectMachineDialog* d, int row) {
    QListWidget* list = d->List();
    return list->visualItemRect(list->item(row)).center();
  };
  const struct {
    const char* how;
    std::function<void(SelectMachineDialog*)> act;
    size_t chosen;
  } cases[] = {
      {"OK on the first line", [](SelectMachineDialog* d) { d->OkButton()->click(); }, 0},
      {"Enter on the third line",
       [](SelectMachineDialog* d) {
         QTest::keyClick(d->List(), Qt::Key_Down);
         QTest::keyClick(d->List(), Qt::Key_Down);
         QTest::keyClick(d, Qt::Key_Return);
       },
       2},
      {"a double click on the second line",
       [&](SelectMachineDialog* d) {
         QTest::mouseClick(d->List()->viewport(), Qt::LeftButton, Qt::NoModifier, line(d, 1));
         QTest::mouseDClick(d->List()->viewport(), Qt::LeftButton, Qt::NoModifier, line(d, 1));
       },
       1},
      {"the close box and Escape, then OK on the second line",
       [](SelectMachineDialog* d) {
         d->windowHandle()->close();
         EXPECT_TRUE(d->isVisible()) << "the close box closed it";
         QTest::keyClick(d, Qt::Key_Escape);
         EXPECT_TRUE(d->isVisible()) << "Escape closed it";
         d->List()->setCurrentRow(1);
         d->OkButton()->click();
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    zx::test::OnNextModal("selectMachineDialog", [&](QWidget* w) {
      auto* dialog = static_cast<SelectMachineDialog*>(w);
      EXPECT_EQ(dialog->List()->currentRow(), 0);
      c.act(dialog);
      if (dialog->isVisible()) {  // the way did not end it: end it on a unit no case expects
        ADD_FAILURE() << "still open";
        dialog->List()->setCurrentRow(3);
        dialog->OkButton()->click();
      }
    });
    zx::ui::QtUnitChooser chooser;
    EXPECT_EQ(chooser.Choose({"ZX0000000001", "ZX0000000002", "ZX0000000003", "ZX0000000004"}),
              c.chosen);
    EXPECT_EQ(zx::test::PendingModals(), 0);
  }
}

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i)
    items << list->item(i)->text();
  return items;
}

QStringList Texts(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& t : texts)
    out << QString::fromStdString(t);
  return out;
}

// The two code labels "Change Device" shows: the selected device's, and while no device is
// listed the ones shown before (as the dialog opens, "Man. Code " and "Dev. Code ").
struct CodeLabels {
  std::string maker = "Man. Code ", device = "Dev. Code ";
  void Take(const zx::app::DeviceInfo& info) {
    EXPECT_EQ(info.makerLabel.has_value(), info.deviceLabel.has_value());
    if (info.makerLabel) maker = *info.makerLabel;
    if (info.deviceLabel) device = *info.deviceLabel;
  }
};

// "Change Device" shows what the selection holds after every step the user takes: the vendors
// and devices found, the ones selected, and each line of the device's information in its place.
TEST_F(DialogContents, TheDeviceSelectionShowsTheListsAndTheInformationOfEachStep) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(dataDir.File("SelDev.dat"));
  zx::ui::SelectDeviceDialog dialog(selector, nullptr);
  dialog.show();
  CodeLabels labels;
  const auto expectShown = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Items(dialog.VendorList()), Texts(selector.VendorNames()));
    EXPECT_EQ(Items(dialog.DeviceList()), Texts(selector.DeviceNames()));
    EXPECT_EQ(dialog.VendorList()->currentRow(), selector.VendorIndex());
    EXPECT_EQ(dialog.DeviceList()->currentRow(), selector.DeviceIndex());
    const zx::app::DeviceInfo info = selector.Info();
    labels.Take(info);
    const std::pair<const char*, std::string> lines[] = {
        {"infoType", info.type},
        {"infoAdapter", info.adapter},
        {"infoMakerLabel", labels.maker},
        {"infoMaker", info.makerCode},
        {"infoDeviceLabel", labels.device},
        {"infoDevice", info.deviceCode},
        {"infoNote", info.note},
    };
    for (const auto& [name, text] : lines)
      EXPECT_EQ(zx::test::Child<QLabel>(&dialog, name)->text().toStdString(), text) << name;
    const int type = selector.Type();
    for (int id = 0; id < 5; ++id)
      EXPECT_EQ(dialog.findChildren<QRadioButton*>()[id]->isChecked(), id == type) << id;
  };
  expectShown("as opened");
  {
    // The device's information stands in three rows of a caption and its value, the columns
    // one under the other, and the note runs to the right end of the rows above it.
    SCOPED_TRACE("the information's places");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto label = [&](const char* nameOrText) {
      for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->objectName() == nameOrText || l->text() == nameOrText)
          return static_cast<QWidget*>(l);
      ADD_FAILURE() << "no label " << nameOrText;
      return static_cast<QWidget*>(&dialog);
    };
    QWidget* type = label("Type ");
    QWidget* note = label("Note");
    using zx::test::ExpectAdjoining;
    ExpectAdjoining({type, label("infoType"), label("Adapter "), label("infoAdapter")},
                    Qt::Horizontal);
    ExpectAdjoining({label("infoMakerLabel"), label("infoMaker"), label("infoDeviceLabel"),
                     label("infoDevice")},
                    Qt::Horizontal);
    ExpectAdjoining({note, label("infoNote")}, Qt::Horizontal);
    ExpectAdjoining({type, label("infoMakerLabel"), note}, Qt::Vertical);
    ExpectAdjoining({label("infoType"), label("infoMaker"), label("infoNote")}, Qt::Vertical);
    ExpectAdjoining({label("infoAdapter"), label("infoDevice")}, Qt::Vertical);
    EXPECT_EQ(label("infoNote")->geometry().right(), label("infoDevice")->geometry().right());
    // The dialog opens 620 by 420, the device list three times as wide as the vendor list
    // (the two sharing the width left by the spacing between them).
    EXPECT_EQ(dialog.size(), QSize(620, 420));
    const int vendors = dialog.VendorList()->width();
    const int devices = dialog.DeviceList()->width();
    EXPECT_NEAR(devices, 3 * vendors, 3);
    EXPECT_GT(dialog.DeviceList()->height(), dialog.height() / 3) << "the lists take the height";
  }
  QTest::keyClicks(dialog.SearchBox(), "27C");
  ASSERT_GT(dialog.DeviceList()->count(), 1);
  expectShown("a search typed");
  dialog.DeviceList()->setCurrentRow(1);
  EXPECT_EQ(selector.DeviceIndex(), 1);
  expectShown("the second device");
  dialog.DeviceList()->setCurrentRow(0);
  EXPECT_EQ(selector.DeviceIndex(), 0);
  expectShown("the first device again");
  QTest::mouseClick(zx::test::Child<QRadioButton>(&dialog, "typePLD"), Qt::LeftButton,
                    Qt::NoModifier, QPoint(6, 6));
  EXPECT_EQ(selector.Type(), 3);
  expectShown("the PLD type");
  QTest::mouseClick(zx::test::Child<QRadioButton>(&dialog, "typeAll"), Qt::LeftButton,
                    Qt::NoModifier, QPoint(6, 6));
  dialog.SearchBox()->setEditText("");
  ASSERT_GT(dialog.VendorList()->count(), 1);
  dialog.VendorList()->setCurrentRow(1);
  EXPECT_EQ(selector.VendorIndex(), 1);
  expectShown("the second vendor");
  dialog.VendorList()->setCurrentRow(0);
  EXPECT_EQ(selector.VendorIndex(), 0);
  expectShown("the first vendor again");
  // A search that finds nothing: OK does nothing and the dialog stays.
  dialog.SearchBox()->setEditText("NO SUCH DEVICE");
  expectShown("nothing found");
  EXPECT_EQ(dialog.DeviceList()->count(), 0);
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  dialog.SearchBox()->setEditText("27C256");
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_NE(std::string(dialog.Result().deviceName).find("27C256"), std::string::npos);
}

// A walk through "Change Device" by keys, typing and clicks: after each step the lists hold the
// vendors and devices found, the vendor and device the step leads to are the ones selected (and
// the selection's), the selected device is scrolled into view in its list, and the information
// lines are that device's.
TEST_F(DialogContents, TheDeviceListsShowEachPlaceAWalkLeadsTo) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(dataDir.File("SelDev.dat"));
  zx::ui::SelectDeviceDialog dialog(selector, nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QListWidget* vendors = dialog.VendorList();
  QListWidget* devices = dialog.DeviceList();
  const auto key = [](QWidget* w, Qt::Key k, int times = 1) {
    return [w, k, times] {
      for (int i = 0; i < times; ++i)
        QTest::keyClick(w, k);
    };
  };
  const auto click = [](QListWidget* list, const char* name) {
    return [list, name] {
      const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1) << name;
      list->scrollToItem(items[0]);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                        list->visualItemRect(items[0]).center());
    };
  };
  const struct {
    const char* what;
    std::function<void()> step;
    const char* vendor;
    const char* device;
    int devices;  // listed
  } walk[] = {
      {"opened", [] {}, "Generic", "16F84", 23},
      {"a click on 27C256", click(devices, "27C256"), "Generic", "27C256", 23},
      {"Down", key(devices, Qt::Key_Down), "Generic", "28C256", 23},
      {"Down three times", key(devices, Qt::Key_Down, 3), "Generic", "29C010", 23},
      {"End", key(devices, Qt::Key_End), "Generic", "GAL16V8-UES", 23},
      {"Up", key(devices, Qt::Key_Up), "Generic", "GAL16V8-PES", 23},
      {"Home", key(devices, Qt::Key_Home), "Generic", "16F84", 23},
      {"29 typed", [&] { QTest::keyClicks(dialog.SearchBox(), "29"); }, "Generic", "29C010", 7},
      {"Down in the devices", key(devices, Qt::Key_Down), "Generic", "29C010-PG", 7},
      {"Backspace in the search", key(dialog.SearchBox(), Qt::Key_Backspace), "Generic", "27C010",
       15},
      {"Down in the vendors", key(vendors, Qt::Key_Down), "Tarvos", "TV28C64", 1},
      {"End in the devices", key(devices, Qt::Key_End), "Tarvos", "TV28C64", 1},
      {"Up in the vendors", key(vendors, Qt::Key_Up), "Generic", "17S32", 15},
      {"a click on 29F16KW", click(devices, "29F16KW"), "Generic", "29F16KW", 15},
      {"PLD: nothing matches", [&] { zx::test::ClickRadio(&dialog, "typePLD"); }, "", "", 0},
      {"Down in the empty devices", key(devices, Qt::Key_Down), "", "", 0},
      {"All", [&] { zx::test::ClickRadio(&dialog, "typeAll"); }, "Generic", "27C010", 15},
      {"the search emptied", [&] { dialog.SearchBox()->setEditText(""); }, "Generic", "16F84", 23},
      {"End in the devices", key(devices, Qt::Key_End), "Generic", "GAL16V8-UES", 23},
  };
  const auto text = [](const QListWidget* list) {
    return list->currentItem() ? list->currentItem()->text().toStdString() : std::string();
  };
  CodeLabels labels;
  for (const auto& w : walk) {
    SCOPED_TRACE(w.what);
    const CodeLabels before = labels;
    w.step();
    QCoreApplication::processEvents();
    EXPECT_EQ(Items(vendors), Texts(selector.VendorNames()));
    EXPECT_EQ(vendors->currentRow(), selector.VendorIndex());
    EXPECT_EQ(text(vendors), w.vendor);
    EXPECT_EQ(Items(devices), Texts(selector.DeviceNames()));
    EXPECT_EQ(devices->count(), w.devices);
    EXPECT_EQ(devices->currentRow(), selector.DeviceIndex());
    EXPECT_EQ(text(devices), w.device);
    for (QListWidget* list : {vendors, devices}) {
      // The selected entry is scrolled into view, along the list and across its columns.
      if (QListWidgetItem* item = list->currentItem()) {
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(item)))
            << list->objectName().toStdString();
        EXPECT_TRUE(item->isSelected());
      }
    }
    const zx::app::DeviceInfo info = selector.Info();
    labels.Take(info);
    const std::pair<const char*, std::string> lines[] = {{"infoType", info.type},
                                                         {"infoAdapter", info.adapter},
                                                         {"infoMakerLabel", labels.maker},
                                                         {"infoMaker", info.makerCode},
                                                         {"infoDeviceLabel", labels.device},
                                                         {"infoDevice", info.deviceCode},
                                                         {"infoNote", info.note}};
    for (const auto& [name, shown] : lines)
      EXPECT_EQ(zx::test::Child<QLabel>(&dialog, name)->text().toStdString(), shown) << name;
    if (w.devices == 0) {
      // Type, adapter and codes go blank, the note says why, and the labels stay as they were.
      EXPECT_EQ(info.note, "No device matched !");
      for (const std::string* blank :
           {&info.type, &info.adapter, &info.makerCode, &info.deviceCode})
        EXPECT_EQ(*blank, "");
      EXPECT_EQ(labels.maker, before.maker);
      EXPECT_EQ(labels.device, before.device);
    }
  }
  QTest::keyClick(devices, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(std::string(dialog.Result().deviceName), "GAL16V8-UES");
  // The next opening starts where this one was left, the device in view.
  DeviceSelector again;
  ASSERT_TRUE(again.Open("devr7pl.rez"));
  again.StartSearch(dataDir.File("SelDev.dat"));
  zx::ui::SelectDeviceDialog reopened(again, nullptr);
  reopened.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&reopened));
  QListWidgetItem* item = reopened.DeviceList()->currentItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "GAL16V8-UES");
  EXPECT_TRUE(reopened.DeviceList()->viewport()->rect().contains(
      reopened.DeviceList()->visualItemRect(item)));
}

// The device a search finds stays the one selected while the lists are filled again (also where
// it is not the first of its list); a click on another device shows that device's information;
// OK or Enter in the search box takes the device selected.
TEST_F(DialogContents, TheDeviceASearchFindsIsTheOneShownAndTaken) {
  const auto ok = [](zx::ui::SelectDeviceDialog& d) { zx::test::PressOk(&d); };
  const auto enter = [](zx::ui::SelectDeviceDialog& d) {
    QTest::keyClick(d.SearchBox(), Qt::Key_Return);
  };
  const struct {
    const char* typed;
    const char* vendor;
    const char* found;
    const char* clicked;  // the device then clicked, nullptr for none
    std::function<void(zx::ui::SelectDeviceDialog&)> take;
  } cases[] = {
      {"GAL", "Generic", "GAL16V8", nullptr, ok},
      {"8", "Generic", "87C51", "28C256", enter},
      {"27C256", "Generic", "27C256", nullptr, enter},
      {"C5", "Generic", "27C256", "87C51", ok},
  };
  const char* const infoLines[] = {"infoType",        "infoAdapter", "infoMakerLabel", "infoMaker",
                                   "infoDeviceLabel", "infoDevice",  "infoNote"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(dataDir.File("SelDev.dat"));
    zx::ui::SelectDeviceDialog dialog(selector, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto expectSelected = [&](const char* step, const char* device) {
      SCOPED_TRACE(step);
      ASSERT_NE(dialog.VendorList()->currentItem(), nullptr);
      ASSERT_NE(dialog.DeviceList()->currentItem(), nullptr);
      EXPECT_EQ(dialog.VendorList()->currentItem()->text().toStdString(), c.vendor);
      EXPECT_EQ(dialog.DeviceList()->currentItem()->text().toStdString(), device);
    };
    const auto shownInfo = [&] {
      QStringList shown;
      for (const char* name : infoLines)
        shown << zx::test::Child<QLabel>(&dialog, name)->text();
      return shown;
    };
    QTest::keyClicks(dialog.SearchBox(), c.typed);
    expectSelected("typed", c.found);
    zx::test::ClickRadio(&dialog, "typeAll");
    expectSelected("the type chosen again", c.found);
    const char* taken = c.found;
    if (c.clicked) {
      const QStringList before = shownInfo();
      QListWidget* list = dialog.DeviceList();
      const QList<QListWidgetItem*> items = list->findItems(c.clicked, Qt::MatchExactly);
      ASSERT_EQ(items.size(), 1);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                        list->visualItemRect(items[0]).center());
      expectSelected("another device clicked", c.clicked);
      const zx::app::DeviceInfo info = selector.Info();
      ASSERT_TRUE(info.makerLabel && info.deviceLabel);
      const QStringList expected = Texts({info.type, info.adapter, *info.makerLabel, info.makerCode,
                                          *info.deviceLabel, info.deviceCode, info.note});
      EXPECT_EQ(shownInfo(), expected);
      EXPECT_NE(shownInfo(), before) << "the two devices must differ in what they show";
      taken = c.clicked;
      dialog.SearchBox()->setFocus();
    }
    c.take(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(std::string(dialog.Result().deviceName), taken);
  }
}

// A shortened text keeps its two ends around an ellipsis and gives the whole text in its
// tooltip; given room it is shown whole again. It asks for room up to its preferred width and
// can shrink to four characters.
TEST_F(DialogContents, AShortenedTextKeepsItsEndsAndTellsTheWholeInItsTooltip) {
  zx::ui::ElidedLabel label(nullptr, 12);
  const QFontMetrics metrics = label.fontMetrics();
  const QString whole = "/home/user/programs/firmware/board-7/release-2026/image.hex";
  label.resize(metrics.horizontalAdvance(whole.left(20)), 20);
  label.show();
  const struct {
    const char* what;
    QString text;
    int width;
    bool shortened;
  } steps[] = {
      {"a short text", "image.hex", metrics.horizontalAdvance(whole.left(20)), false},
      {"a long text", whole, metrics.horizontalAdvance(whole.left(20)), true},
      {"room for it", whole, metrics.horizontalAdvance(whole) + 4, false},
      {"narrower again", whole, metrics.horizontalAdvance(whole.left(30)), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    label.SetFullText(step.text);
    label.resize(step.width, 20);
    EXPECT_EQ(label.FullText(), step.text);
    const int preferred =
        std::min(metrics.horizontalAdvance(step.text), 12 * metrics.averageCharWidth());
    EXPECT_EQ(label.sizeHint().width(), preferred);
    EXPECT_EQ(label.minimumSizeHint().width(), metrics.horizontalAdvance("MMMM"));
    if (!step.shortened) {
      EXPECT_EQ(label.text(), step.text);
      EXPECT_EQ(label.toolTip(), "");
      continue;
    }
    const QString shown = label.text();
    EXPECT_LE(metrics.horizontalAdvance(shown), step.width);
    const qsizetype dots = shown.indexOf(QChar(0x2026));
    ASSERT_GT(dots, 0) << shown.toStdString();
    EXPECT_TRUE(step.text.startsWith(shown.left(dots))) << shown.toStdString();
    EXPECT_TRUE(step.text.endsWith(shown.mid(dots + 1))) << shown.toStdString();
    EXPECT_LT(dots, shown.size() - 1) << "the end is kept";
    EXPECT_EQ(label.toolTip(), step.text);
  }
}

// A program that has shut down takes nothing away from the one running after it, however late
// it is destroyed: the shell, the groups' windows and the file dialogs stay the running one's.
TEST_F(DialogContents, AProgramShutDownLeavesTheNextOneItsServices) {
  auto first = std::make_unique<zx::ui::Program>(zx::ui::ProgramKind::kParallel);
  std::string error;
  ASSERT_TRUE(first->Start({}, &error)) << error;
  first->Shutdown();
  EXPECT_EQ(zx::InstallShell(nullptr), nullptr);
  EXPECT_EQ(zx::InstallGroupUi(nullptr), nullptr);
  EXPECT_EQ(zx::InstallFileDialogs(nullptr), nullptr);
  zx::ui::Program second(zx::ui::ProgramKind::kParallel);
  ASSERT_TRUE(second.Start({}, &error)) << error;
  first.reset();
  zx::ShellServices* shell = zx::InstallShell(nullptr);
  zx::GroupUi* groups = zx::InstallGroupUi(nullptr);
  zx::FileDialogs* files = zx::InstallFileDialogs(nullptr);
  EXPECT_NE(shell, nullptr);
  EXPECT_NE(groups, nullptr);
  EXPECT_NE(files, nullptr);
  zx::InstallShell(shell);
  zx::InstallGroupUi(groups);
  zx::InstallFileDialogs(files);
  second.Shutdown();
}

// The radio buttons checked in the dialog, by name.
std::vector<std::string> Checked(const QWidget& dialog) {
  std::vector<std::string> names;
  for (const QRadioButton* radio : dialog.findChildren<QRadioButton*>())
    if (radio->isChecked()) names.push_back(radio->objectName().toStdString());
  return names;
}

// The load and save options open on the stored choices (a stored number past a list's end shows
// its first entry, one past the clear modes the first radio button) and OK takes each choice
// into its own field; the save dialog leaves the load's own fields as they were.
TEST_F(DialogContents, TheFileOptionsShowAndTakeEachChoiceInItsField) {
  TFileOptions stored{};
  SetOptionsFileName(&stored, "/tmp/board.hex");
  stored.format = 2;
  stored.fileLaneMode = 3;
  stored.bufferLaneMode = 6;
  stored.clearMode = 1;
  stored.fromFileAddress = 0x12;
  stored.bufferAddress = 0x34;
  stored.size = 0x56;
  for (const bool load : {true, false}) {
    SCOPED_TRACE(load ? "load" : "save");
    zx::ui::FileOptionsDialog dialog(stored, load, nullptr);
    dialog.show();
    const auto list = [&](const char* name) { return dialog.findChild<QComboBox*>(name); };
    const auto field = [&](const char* name) {
      return zx::test::Child<QLineEdit>(&dialog, name)->text().toStdString();
    };
    EXPECT_EQ(list("format")->currentIndex(), 2);
    EXPECT_EQ(list("bufferLane")->currentIndex(), 6);
    EXPECT_EQ(field("bufferAddress"), "34");
    EXPECT_EQ(field("size"), "56");
    EXPECT_EQ(zx::test::Child<zx::ui::ElidedLabel>(&dialog, "fileName")->FullText(),
              "/tmp/board.hex");
    if (load) {
      EXPECT_EQ(list("fileLane")->currentIndex(), 3);
      EXPECT_EQ(Checked(dialog), (std::vector<std::string>{"clearBlank"}));
      EXPECT_EQ(field("fromFileAddress"), "12");
      list("fileLane")->setCurrentIndex(5);
      zx::test::ClickRadio(&dialog, "clearOnes");
    } else {
      EXPECT_EQ(list("fileLane"), nullptr);
      EXPECT_EQ(dialog.findChild<QGroupBox*>("clearMode"), nullptr);
    }
    list("format")->setCurrentIndex(4);
    list("bufferLane")->setCurrentIndex(1);
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    const TFileOptions& taken = dialog.Options();
    EXPECT_EQ(taken.format, 4);
    EXPECT_EQ(taken.bufferLaneMode, 1);
    EXPECT_EQ(taken.fileLaneMode, load ? 5 : 3);
    EXPECT_EQ(taken.clearMode, load ? 3 : 1);
    EXPECT_EQ(taken.fromFileAddress, 0x12u);
    EXPECT_EQ(taken.bufferAddress, 0x34u);
    EXPECT_EQ(taken.size, 0x56u);
  }
  TFileOptions past = stored;
  past.format = 7;
  past.fileLaneMode = 7;
  past.bufferLaneMode = 99;
  past.clearMode = 4;
  zx::ui::FileOptionsDialog dialog(past, true, nullptr);
  for (const char* name : {"format", "fileLane", "bufferLane"})
    EXPECT_EQ(zx::test::Child<QComboBox>(&dialog, name)->currentIndex(), 0) << name;
  EXPECT_EQ(Checked(dialog), (std::vector<std::string>{"clearNone"}));
}

}  // namespace
