// The "Project Description" dialog as a user types into it: each field takes what the project
// file keeps of it (69 and 29 bytes of UTF-8), so what is typed is what is saved and read back.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include <sstream>
#include <string>

#include "app/project_file.h"
#include "tests/ui/ui_fixture.h"
#include "ui/dialogs.h"

namespace {

using namespace zx::app;
using zx::ui::ProjectDescriptionDialog;

class ProjectDescription : public zx::test::WindowTest {};

// Types each character as a key of its own that carries it, as a keyboard layout that has the
// character would (a character outside the 16-bit range as its surrogate pair).
void TypeChars(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
    i += n;
  }
}

QString Repeated(const char* text, int n) {
  return QString::fromUtf8(text).repeated(n);
}

// The texts through a project file and back.
zx::app::ProjectDescription RoundTrip(const zx::app::ProjectDescription& texts) {
  ProjectSnapshot snapshot;
  snapshot.vendorName = "Generic";
  snapshot.deviceName = "27C256";
  std::stringstream file;
  EXPECT_TRUE(WriteProjectHeader(file, texts, snapshot));
  zx::app::ProjectDescription back;
  ProjectSnapshot read;
  EXPECT_EQ(ReadProjectHeader(file, &back, &read), ProjectReadResult::kOk);
  return back;
}

TEST_F(ProjectDescription, EachFieldTakesWhatTheFileKeepsAndTheFileGivesItBack) {
  const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // 4 bytes, a surrogate pair
  const struct {
    const char* what;
    bool author;
    QString typed, kept;
  } cases[] = {
      {"69 ASCII characters, then one more", false, Repeated("d", 70), Repeated("d", 69)},
      {"three-byte characters past the end", false, Repeated("a", 60) + Repeated("€", 4),
       Repeated("a", 60) + Repeated("€", 3)},
      {"a two-byte character that does not fit, then one byte that does", false,
       Repeated("a", 68) + "é" + "b", Repeated("a", 68) + "b"},
      {"23 characters of three bytes fill the field", false, Repeated("中", 24),
       Repeated("中", 23)},
      {"a four-byte character that fits exactly", false, Repeated("a", 65) + clef + "x",
       Repeated("a", 65) + clef},
      {"a four-byte character one byte too long", false, Repeated("a", 66) + clef + "xyz",
       Repeated("a", 66) + "xyz"},
      {"half a surrogate pair is a character of its own (three bytes, as U+FFFD)", false,
       Repeated("a", 66) + "b" + QChar(0xDC00), Repeated("a", 66) + "b"},
      {"the author's 29 bytes", true, Repeated("a", 27) + "é" + "x", Repeated("a", 27) + "é"},
      {"the author in two-byte characters", true, Repeated("ü", 15), Repeated("ü", 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectDescriptionDialog dialog("/data/board.PR7", {}, nullptr);
    dialog.show();
    QLineEdit* field = c.author ? dialog.Author() : dialog.Description();
    TypeChars(field, c.typed);
    EXPECT_EQ(field->text().toStdString(), c.kept.toStdString());
    const zx::app::ProjectDescription texts = dialog.Texts();
    const zx::app::ProjectDescription back = RoundTrip(texts);
    EXPECT_EQ(back.description, texts.description);
    EXPECT_EQ(back.author, texts.author);
    // Saving onto the project offers the texts again as they were typed.
    ProjectDescriptionDialog again("/data/board.PR7", back, nullptr);
    EXPECT_EQ((c.author ? again.Author() : again.Description())->text().toStdString(),
              c.kept.toStdString());
  }
}

// A paste keeps as much of the pasted text as fits, at the cursor, and what stood after it.
TEST_F(ProjectDescription, APasteKeepsWhatFitsAndTheTextAroundIt) {
  ProjectDescriptionDialog dialog("/data/board.PR7", {"abcdef", ""}, nullptr);
  dialog.show();
  QLineEdit* field = dialog.Description();
  field->setFocus();
  field->setCursorPosition(3);
  QApplication::clipboard()->setText(Repeated("ä", 40));
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field->text().toStdString(), ("abc" + Repeated("ä", 31) + "def").toStdString());
  EXPECT_EQ(field->cursorPosition(), 3 + 31);
}

// Texts read from an older file that are longer in UTF-8 than their field (characters of
// another encoding come in as replacement characters) are offered as they will be saved.
TEST_F(ProjectDescription, ATextLongerThanItsFieldIsOfferedAsItWillBeSaved) {
  ProjectDescriptionDialog dialog("/data/board.PR7",
                                  {std::string(60, '\xE9'), std::string(20, '\xFC')}, nullptr);
  const QChar replacement = QChar::ReplacementCharacter;
  EXPECT_EQ(dialog.Description()->text().toStdString(), QString(23, replacement).toStdString());
  EXPECT_EQ(dialog.Author()->text().toStdString(), QString(9, replacement).toStdString());
  EXPECT_EQ(RoundTrip(dialog.Texts()).description, dialog.Texts().description);
}

}  // namespace
