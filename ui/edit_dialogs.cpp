/*
 * Implements the number fields and the small dialogs of the buffer and fuse-map editors. The fill,
 * copy and swap dialogs only describe their fields to RadixFieldsDialog, which creates the line
 * edits, reads them back on OK and closes when all are valid; their results are then fetched by
 * field position. The search dialog works differently: its text and hex panes are two views of one
 * shared pattern editor, so keys, clicks and characters go to that editor and both panes are
 * repainted.
 */
#include "ui/edit_dialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/number_text.h"
#include "app/qt/qt_shell.h"
#include "ui/help.h"

namespace zx::ui {

// Sets the text only when it differs, because setText() moves the cursor to the end and drops the
// selection. In radix 10 the value is shown with its sign; in other radixes its 32 bits are shown
// as unsigned, so -1 in radix 16 is eight F digits.
void ShowRadixField(QLineEdit* edit, int32_t value, int radix) {
  const QString text =
      QString::fromStdString(app::FormatRadix(static_cast<uint32_t>(value), radix, radix == 10));
  if (edit->text() != text) edit->setText(text);
}

// Tells unreadable text from a number out of range, without any message, so a caller can choose
// its own reaction. With radix 16 and max 255, "FF" is stored as 255 and "100", which is 256,
// gives kRange.
FieldError ParseRadixField(QLineEdit* edit, int radix, int32_t max, int32_t* value) {
  uint32_t v = 0;
  if (!app::ParseUnsignedField(edit->text().toStdString(), radix, &v))
    return FieldError::kCharacters;
  // Values from 80000000h up turn negative here, and the test below then reports them as out of
  // range.
  const auto s = static_cast<int32_t>(v);
  if (s < 0 || s > max) return FieldError::kRange;
  *value = s;
  return FieldError::kNone;
}

bool ReadRadixField(QLineEdit* edit, int radix, int32_t max, int32_t* value) {
  const FieldError error = ParseRadixField(edit, radix, max, value);
  if (error == FieldError::kNone) return true;
  // The range message always starts at 0, as ParseRadixField() accepts nothing lower.
  app::ShowQtBox(error == FieldError::kCharacters ? std::string(app::kInvalidCharacters)
                                                  : app::HexRangeMessage(0, max),
                 kBoxOk | kIconExclamation);
  // The field's window comes back to the front (as a window manager would bring it after the
  // box) and the field has the focus.
  edit->activateWindow();
  // Selecting the whole text lets the next key replace the bad entry.
  edit->setFocus();
  edit->selectAll();
  return false;
}

// ---- Fields dialogs -----------------------------------------------------------------------------

RadixFieldsDialog::RadixFieldsDialog(const char* title, const char* objectName,
                                     std::vector<Field> fields, int radix, QWidget* parent)
    : QDialog(parent), fields_(std::move(fields)), radix_(radix) {
  setObjectName(objectName);
  setWindowTitle(title);
  layout_ = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Loops over the member, since the parameter has been moved from. One edit is added for each
  // field, so edits_[i] and fields_[i] stay a pair; accept() and Edit() depend on that.
  for (const Field& f : fields_) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(f.name);
    edit->setMaxLength(static_cast<int>(app::kFieldTextMax));
    ShowRadixField(edit, f.value, radix_);
    auto* label = new QLabel(f.label, this);
    label->setBuddy(edit);
    form->addRow(label, edit);
    edits_.push_back(edit);
  }
  layout_->addLayout(form);
}

// Separate from the constructor so that a derived dialog can first add its own widgets to layout_
// and still have the buttons at the bottom. Only the pointer helpSection is captured, so its text
// must live as long as the dialog.
void RadixFieldsDialog::AddButtons(const char* helpSection) {
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  layout_->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this,
          [helpSection] { ShowHelp(helpSection); });
}

// Works in two passes: all fields are read into a temporary list, and only then are the values
// stored. If "from" is valid and "to" is not, neither changes and the dialog stays open at "to".
void RadixFieldsDialog::accept() {
  std::vector<int32_t> values(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!ReadRadixField(edits_[i], radix_, fields_[i].max, &values[i])) return;
  for (size_t i = 0; i < fields_.size(); ++i)
    fields_[i].value = values[i];
  QDialog::accept();
}

namespace {
// An empty buffer gives 0 instead of -1, so the fields keep a valid range of 0 to 0.
int32_t LastAddress(int size) {
  return std::max(size - 1, 0);
}
}  // namespace

// The order of the fields is the order in which Range() reads them back. The code starts as the
// low byte of r.value, so 141h is shown as 41h and is within the limit of 255.
CMemEditFill::CMemEditFill(const TBufRange& r, int radix, int size, QWidget* parent)
    : RadixFieldsDialog("Buffer Fill", "fillDialog",
                        {{"&From Adderss", "from", LastAddress(size), r.from},
                         {"&To Address", "to", LastAddress(size), r.to},
                         {"&Code", "code", 255, r.value & 0xFF}},
                        radix, parent) {
  AddButtons(kHelpBufferBlocks);
}

// Here r.value is the destination address, so it has the same upper limit as the other two fields.
CMemEditCopy::CMemEditCopy(const TBufRange& r, int radix, int size, QWidget* parent)
    : RadixFieldsDialog("Buffer Copy", "copyDialog",
                        {{"&From Address", "from", LastAddress(size), r.from},
                         {"&To Address", "to", LastAddress(size), r.to},
                         {"&Destination Address", "destination", LastAddress(size), r.value}},
                        radix, parent) {
  AddButtons(kHelpBufferBlocks);
}

// Here r.value is the word width, limited to 1024 whatever the buffer size.
CMemEditSwap::CMemEditSwap(const TBufRange& r, int radix, int size, QWidget* parent)
    : RadixFieldsDialog("Word Swap", "swapDialog",
                        {{"&From Address", "from", LastAddress(size), r.from},
                         {"&To Address", "to", LastAddress(size), r.to},
                         {"Word &Width", "width", 1024, r.value}},
                        radix, parent) {
  AddButtons(kHelpBufferBlocks);
}

CLogEditFill::CLogEditFill(const TBufRange& r, int blankFlag, int radix, int size, QWidget* parent)
    : RadixFieldsDialog("Buffer Fill", "fuseFillDialog",
                        {{"&From Address", "from", LastAddress(size), r.from},
                         {"&To Address", "to", LastAddress(size), r.to}},
                        radix, parent) {
  auto* group = new QGroupBox("Pattern", this);
  auto* box = new QVBoxLayout(group);
  pattern_ = new QButtonGroup(this);
  const char* names[] = {"[&x] Intact", "[&--] BLOWN"};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(names[i], group);
    radio->setObjectName(i == 0 ? "intact" : "blown");
    pattern_->addButton(radio, i);
    box->addWidget(radio);
  }
  // Any nonzero flag selects the second button, whose id 1 is the value Range() returns for it.
  pattern_->button(blankFlag ? 1 : 0)->setChecked(true);
  layout_->addWidget(group);
  // Called last so that the pattern group stands above the buttons.
  AddButtons(kHelpFuseEdit);
}

// The addresses are those stored by the last successful OK, while the pattern is taken from the
// buttons as they are now.
TBufRange CLogEditFill::Range() const {
  return {Value(0), Value(1), pattern_->checkedId() == 1 ? 1 : 0};
}

// ---- Search -------------------------------------------------------------------------------------

CMemEditSrhPane::CMemEditSrhPane(app::SearchPatternEdit& edit, app::SearchPatternEdit::Pane pane,
                                 app::CodePageId codePage, QWidget* parent)
    : CEditRect(app::SearchPatternEdit::kCells, 1, true, parent),
      edit_(edit),
      pane_(pane),
      codePage_(codePage) {}

// The ctrl state is not used; the editor gets the key along with the pane it came from.
bool CMemEditSrhPane::OnKey(app::EditKey key, int count, bool) {
  return edit_.Key(pane_, key, count);
}

bool CMemEditSrhPane::OnClick(int column, int) {
  edit_.Click(pane_, column);
  return true;
}

// Enters the character count times and returns true if at least one was taken. Char() stands
// before the || so that it runs on each repetition; the other way round, the first success would
// skip the rest.
bool CMemEditSrhPane::OnChar(char32_t ch, int count) {
  bool taken = false;
  for (int i = 0; i < count; ++i)
    taken = edit_.Char(pane_, ch, codePage_) || taken;
  return taken;
}

// Draws the visible part of the pattern, two cells for each byte: the byte at place k starts at
// column 2 * k, so the fourth one starts at column 6. The hex pane fills both cells with digits,
// the text pane with a character and a space.
void CMemEditSrhPane::OnPaint(QPainter& painter) {
  const app::CodePage& page = app::CodePage::Get(codePage_);
  for (int k = 0; k < app::SearchPatternEdit::kVisible; ++k) {
    const int index = edit_.FirstShown() + k;
    // A pattern shorter than the visible part ends the drawing early.
    if (index >= edit_.Length()) break;
    const uint8_t byte = edit_.Byte(index);
    QString text;
    if (pane_ == app::SearchPatternEdit::Pane::kHex) {
      text = QString::fromStdString(app::FormatRadixPadded(byte, 16, 2));
    } else {
      // A zero byte is left blank in the text pane; its value can be seen in the hex pane.
      text = byte == 0 ? QStringLiteral("  ")
                       : QString(QChar(static_cast<char16_t>(page.Display(byte)))) + u' ';
    }
    // The colour alternates from byte to byte, which separates the pairs without a gap between
    // them.
    DrawCells(painter, 2 * k, 0, text,
              CellStyle{k % 2 ? kGridYellow : Qt::black, kGridSilver, true});
  }
  // The caret is placed on each paint, so it also follows changes made through the other pane.
  SetCaretCell(edit_.CaretColumn(pane_), 0);
}

// Both panes get a reference to the same edit_, which works on the caller's spec; spec must
// therefore outlive the dialog.
CMemEditSrh::CMemEditSrh(TSearchSpec& spec, app::CodePageId codePage, QWidget* parent)
    : QDialog(parent), spec_(spec), edit_(spec) {
  setObjectName("searchDialog");
  setWindowTitle("Buffer Search");
  auto* layout = new QVBoxLayout(this);
  text_ = new CMemEditSrhPane(edit_, app::SearchPatternEdit::Pane::kText, codePage, this);
  text_->setObjectName("textCode");
  hex_ = new CMemEditSrhPane(edit_, app::SearchPatternEdit::Pane::kHex, codePage, this);
  hex_->setObjectName("hexCode");
  auto* textLabel = new QLabel("&Text Code", this);
  textLabel->setBuddy(text_);
  auto* hexLabel = new QLabel("&Hex Code", this);
  hexLabel->setBuddy(hex_);
  layout->addWidget(textLabel);
  layout->addWidget(text_);
  layout->addWidget(hexLabel);
  layout->addWidget(hex_);
  // After every change both panes show the pattern again.
  const auto repaint = [this] {
    text_->update();
    hex_->update();
  };
  // Both panes need the callback, because a change made in either one alters what the other shows.
  text_->onRefresh = repaint;
  hex_->onRefresh = repaint;

  auto* group = new QGroupBox("&Direction", this);
  auto* box = new QHBoxLayout(group);
  direction_ = new QButtonGroup(this);
  const char* names[] = {"Backward", "Forward"};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(names[i], group);
    radio->setObjectName(i == 0 ? "backward" : "forward");
    direction_->addButton(radio, i);
    box->addWidget(radio);
  }
  // Any nonzero direction counts as forward, and accept() writes it back as 0 or 1.
  direction_->button(spec.direction != 0 ? 1 : 0)->setChecked(true);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowHelp(kHelpBufferSearch); });
  text_->setFocus();
}

// Only the direction is left to store here, as the pattern was edited in place.
void CMemEditSrh::accept() {
  spec_.direction = direction_->checkedId() == 1 ? 1 : 0;
  QDialog::accept();
}

}  // namespace zx::ui
