// The form dialogs as a user meets them: every row's label and field, in order, each field shown,
// limited to what its value can hold, and reached by its label's key.
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/project_file.h"
#include "formats/file_options.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dialogs.h"
#include "ui/edit_dialogs.h"
#include "ui/elided_label.h"
#include "ui/file_dialogs.h"

namespace {

using zx::test::OnNextModal;
using zx::test::PendingModals;
using zx::test::TypeInto;
using zx::test::WindowTest;

class DialogForms : public WindowTest {};

// The field of a row: its widget, or the first widget of the row's layout (a field with a
// text after it); `after` gets the texts of the labels that follow the field there.
QWidget* RowField(QLayoutItem* item, std::string* after = nullptr) {
  if (item == nullptr) return nullptr;
  if (item->widget()) return item->widget();
  QLayout* row = item->layout();
  if (row == nullptr || row->count() == 0) return nullptr;
  for (int i = 1; after && i < row->count(); ++i)
    if (auto* text = qobject_cast<QLabel*>(row->itemAt(i)->widget()))
      *after += " + \"" + text->text().toStdString() + "\"";
  return row->itemAt(0)->widget();
}

// One row as shown: "label | field name | what the field holds".
std::string RowText(QFormLayout* form, int row) {
  QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
  std::string after;
  QWidget* field = RowField(form->itemAt(row, QFormLayout::FieldRole), &after);
  auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
  std::string text = (label ? label->text().toStdString() : "-") + " | " +
                     (field ? field->objectName().toStdString() : "-");
  if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    text += " | \"" + edit->text().toStdString() + "\"";
    if (edit->validator() == nullptr) text += " max " + std::to_string(edit->maxLength());
  } else if (auto* list = qobject_cast<QComboBox*>(field)) {
    text += " | " + std::to_string(list->count()) + " items, \"" +
            list->currentText().toStdString() + "\"";
  }
  return text + after;
}

std::vector<std::string> FormRows(QDialog& dialog) {
  std::vector<std::string> rows;
  for (QFormLayout* form : dialog.findChildren<QFormLayout*>()) {
    for (int row = 0; row < form->rowCount(); ++row) {
      rows.push_back(RowText(form, row));
      QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
      auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
      QWidget* field = RowField(form->itemAt(row, QFormLayout::FieldRole));
      if (label == nullptr || field == nullptr) continue;
      EXPECT_TRUE(label->isVisible()) << rows.back();
      EXPECT_TRUE(field->isVisible()) << rows.back();
      EXPECT_EQ(label->buddy(), field) << rows.back();
    }
  }
  return rows;
}

// Each label's Alt+key moves the focus to its field (where labels share a key, one of as many
// presses as share it).
void ExpectLabelKeysReachTheirFields(QDialog& dialog) {
  QApplication::setActiveWindow(&dialog);
  std::map<Qt::Key, int> sharing;
  std::vector<std::pair<QLabel*, Qt::Key>> keyed;
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    const QString text = label->text();
    const qsizetype amp = text.indexOf('&');
    if (amp < 0 || amp + 1 >= text.size() || text[amp + 1] == '&') continue;
    const auto key = static_cast<Qt::Key>(text[amp + 1].toUpper().unicode());
    keyed.emplace_back(label, key);
    ++sharing[key];
  }
  for (auto [label, key] : keyed) {
    dialog.setFocus();
    bool reached = false;
    for (int press = 0; press < sharing[key] && !reached; ++press) {
      QTest::keyClick(&dialog, key, Qt::AltModifier);
      reached = QApplication::focusWidget() == label->buddy();
    }
    EXPECT_TRUE(reached) << label->text().toStdString();
  }
}

TEST_F(DialogForms, EachFormShowsItsRowsInOrderWithTheirLimits) {
  TFileOptions options;
  ClearFileOptions(&options);
  options.format = 2;
  options.bufferLaneMode = 1;
  options.bufferAddress = 0x100;
  options.size = 0x7F00;
  const TBufRange fill{0x10, 0x7FFF, 0x1AB};
  const zx::app::ProjectDescription texts{"board 7", "J. Doe"};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> open;
    std::vector<std::string> rows;
  } cases[] = {
      {"load options",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(options, true, nullptr); },
       {"File : | fileName", "&Auto Format Detected | format | 7 items, \"Intel HEX\"",
        "F&rom File Mode | fileLane | 7 items, \"Normal\"",
        "To B&uffer Mode | bufferLane | 7 items, \"Even(1st of 2)\"",
        "&From File Address | fromFileAddress | \"0\" max 31 + \"h\"",
        "&To Buffer Address | bufferAddress | \"100\" max 31 + \"h\"",
        "&Buffer Size | size | \"7F00\" max 31 + \"h\""}},
      {"save options",
       [&] { return std::make_unique<zx::ui::FileOptionsDialog>(options, false, nullptr); },
       {"File : | fileName", "File For&mat | format | 7 items, \"Intel HEX\"",
        "&Buffer Mode | bufferLane | 7 items, \"Even(1st of 2)\"",
        "From &Buffer Address | bufferAddress | \"100\" max 31 + \"h\"",
        "Buffer &Size | size | \"7F00\" max 31 + \"h\""}},
      {"buffer fill",
       [&] { return std::make_unique<zx::ui::CMemEditFill>(fill, 16, 0x8000, nullptr); },
       {"&From Adderss | from | \"10\" max 31", "&To Address | to | \"7FFF\" max 31",
        "&Code | code | \"AB\" max 31"}},
      {"buffer copy",
       [&] { return std::make_unique<zx::ui::CMemEditCopy>(fill, 10, 0x8000, nullptr); },
       {"&From Address | from | \"16\" max 31", "&To Address | to | \"32767\" max 31",
        "&Destination Address | destination | \"427\" max 31"}},
      {"word swap",
       [&] { return std::make_unique<zx::ui::CMemEditSwap>(fill, 16, 0x8000, nullptr); },
       {"&From Address | from | \"10\" max 31", "&To Address | to | \"7FFF\" max 31",
        "Word &Width | width | \"1AB\" max 31"}},
      {"fuse fill",
       [&] { return std::make_unique<zx::ui::CLogEditFill>(fill, 1, 10, 2194, nullptr); },
       {"&From Address | from | \"16\" max 31", "&To Address | to | \"32767\" max 31"}},
      {"print range",
       [&] { return std::make_unique<zx::ui::PrintRangeDialog>(0x20, 0x3FF, 0x400, nullptr); },
       {"&From Address | from | \"20\" max 31 + \"h\"",
        "&To Address | to | \"3FF\" max 31 + \"h\""}},
      {"project description",
       [&] {
         return std::make_unique<zx::ui::ProjectDescriptionDialog>("/tmp/board.zxp", texts,
                                                                   nullptr);
       },
       {"File : | fileName", "Description : | description | \"board 7\"",
        "Author : | author | \"J. Doe\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = c.open();
    dialog->show();
    EXPECT_EQ(FormRows(*dialog), c.rows);
    ExpectLabelKeysReachTheirFields(*dialog);
    dialog->close();
  }
}

// The dialogs that show a file's path: the dialog widens with its path (a short one does not
// need the room a path of a line's length takes) only up to a width of its own; a path longer than
// that (room for 60 average characters: a path of 79 characters, or of 1000) gives it that same
// width, and shows shortened in the middle, the file's name in view, the whole path kept.
TEST_F(DialogForms, ALongPathWidensItsDialogNoFurtherThanItsOwnWidth) {
  const std::string folder = "/home/user/programs/firmware/board-7/release-2026/";
  const std::string shortPath = "/tmp/a.hex";
  const std::string longPath = folder + "builds/output/final/image.hex";  // 79 characters
  std::string veryLongPath = folder;
  while (veryLongPath.size() < 985)
    veryLongPath += "deep/";
  veryLongPath += "image.hex";
  const zx::app::ProjectDescription texts{"board 7", "J. Doe"};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>(const std::string& path)> open;
  } cases[] = {
      {"load options",
       [](const std::string& path) {
         TFileOptions options;
         ClearFileOptions(&options);
         SetOptionsFileName(&options, path.c_str());
         return std::make_unique<zx::ui::FileOptionsDialog>(options, true, nullptr);
       }},
      {"save options",
       [](const std::string& path) {
         TFileOptions options;
         ClearFileOptions(&options);
         SetOptionsFileName(&options, path.c_str());
         return std::make_unique<zx::ui::FileOptionsDialog>(options, false, nullptr);
       }},
      {"project description",
       [&](const std::string& path) {
         return std::make_unique<zx::ui::ProjectDescriptionDialog>(path, texts, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, int> widths;
    for (const std::string& path : {shortPath, longPath, veryLongPath}) {
      SCOPED_TRACE(path.size());
      std::unique_ptr<QDialog> dialog = c.open(path);
      dialog->show();
      QCoreApplication::processEvents();
      // The width it opens at on a screen with room for it (a window opens no wider than two
      // thirds of the screen, here a small one).
      widths[path] = dialog->sizeHint().width();
      EXPECT_LE(dialog->width(), widths[path]);
      const auto* name = dialog->findChild<zx::ui::ElidedLabel*>("fileName");
      ASSERT_NE(name, nullptr);
      const QString whole = QString::fromStdString(path);
      EXPECT_EQ(name->FullText(), whole);
      EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
      // Its own width: room for 60 average characters; a shorter path asks for its length.
      const QFontMetrics metrics = name->fontMetrics();
      EXPECT_EQ(name->sizeHint().width(), path == shortPath ? metrics.horizontalAdvance(whole)
                                                            : 60 * metrics.averageCharWidth());
      if (path != veryLongPath) continue;
      const QString shown = name->text();
      const qsizetype dots = shown.indexOf(QChar(0x2026));
      ASSERT_GT(dots, 0) << shown.toStdString();
      EXPECT_TRUE(whole.startsWith(shown.left(dots))) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith("/image.hex")) << shown.toStdString();
      EXPECT_TRUE(whole.endsWith(shown.mid(dots + 1))) << shown.toStdString();
      EXPECT_EQ(name->toolTip(), whole);
    }
    EXPECT_LT(widths[shortPath], widths[longPath]) << "a path as long as a line widens it";
    EXPECT_EQ(widths[veryLongPath], widths[longPath]);
  }
}

}  // namespace

namespace {

// A buffer of one byte has one address: the block dialogs offer 0 and refuse 1.
TEST_F(DialogForms, TheBlockDialogsOfAOneByteBufferOfferItsOnlyAddress) {
  const TBufRange range{0, 0, 0};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<zx::ui::RadixFieldsDialog>()> open;
  } cases[] = {
      {"fill", [&] { return std::make_unique<zx::ui::CMemEditFill>(range, 16, 1, nullptr); }},
      {"copy", [&] { return std::make_unique<zx::ui::CMemEditCopy>(range, 16, 1, nullptr); }},
      {"swap", [&] { return std::make_unique<zx::ui::CMemEditSwap>(range, 16, 1, nullptr); }},
      {"fuse fill",
       [&] { return std::make_unique<zx::ui::CLogEditFill>(range, 0, 16, 1, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<zx::ui::RadixFieldsDialog> dialog = c.open();
    dialog->show();
    TypeInto(dialog->Edit(1), "1");
    OnNextModal("QMessageBox", [](QWidget* box) {
      EXPECT_EQ(static_cast<QMessageBox*>(box)->text(),
                "Value must be in the range 0h(0) to 0h(0).");
      static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    dialog->accept();
    EXPECT_EQ(PendingModals(), 0);
    EXPECT_TRUE(dialog->isVisible());
    TypeInto(dialog->Edit(1), "0");
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Value(1), 0);
  }
}

}  // namespace
