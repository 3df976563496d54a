/*
 * Builds the port, about, project description and print range dialogs, and looks up the parallel
 * ports the system reports. Each dialog is filled from its constructor's arguments, and its OK
 * button leads to accept(). The port and print range dialogs override accept() to parse and check
 * the text first; on a failure they show a message and stay open, and they store results in their
 * members only after the last check. The project description is limited while it is typed instead,
 * by a validator that counts UTF-8 bytes, so its text needs no check on OK.
 */
#include "ui/dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/number_text.h"
#include "app/qt/qt_shell.h"
#include "app/settings_files.h"
#include "ui/elided_label.h"
#include "ui/help.h"

namespace zx::ui {

namespace {

// The longest beginning of `text` in whole characters that takes at most `bytes` bytes of
// UTF-8.
QString FittingStart(const QString& text, qsizetype bytes) {
  // used counts UTF-8 bytes and i counts UTF-16 units; the two differ for text outside ASCII. With
  // a limit of 4, "aé€" gives 1 + 2 bytes, the 3 bytes of the last character would make 6, and the
  // result is "aé".
  qsizetype used = 0, i = 0;
  while (i < text.size()) {
    // A surrogate pair is one character in two units, so it is measured and taken as a whole;
    // cutting between its halves would leave invalid text.
    const qsizetype n =
        text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    const qsizetype b = QStringView(text).mid(i, n).toUtf8().size();
    if (used + b > bytes) break;
    used += b;
    i += n;
  }
  return text.left(i);
}

// A line edit limited to what a text field of a file keeps: `bytes` bytes of UTF-8, the
// encoding the file holds it in. Input that would pass the limit is cut just before the cursor
// (what was just typed or pasted), whole characters at a time, so the field shows what will be
// saved.
class Utf8FieldValidator : public QValidator {
 public:
  Utf8FieldValidator(qsizetype bytes, QObject* parent) : QValidator(parent), bytes_(bytes) {}
  State validate(QString& input, int& pos) const override {
    // The answer is Acceptable on both paths: input is shortened, not refused, so a long paste
    // still brings in the part that fits.
    if (input.toUtf8().size() <= bytes_) return Acceptable;
    // The cursor position is brought into the text before it is used to split it.
    const qsizetype at = std::clamp<qsizetype>(pos, 0, input.size());
    // The text after the cursor gets its room first and the text before it takes what is left.
    // With a limit of 5, "abXYcde" and the cursor after Y, "cde" takes 3 bytes, "ab" the other 2,
    // and the field becomes "abcde" with the cursor at 2. With the cursor at the end, the
    // beginning of the text is what stays.
    const QString after = FittingStart(input.mid(at), bytes_);
    const QString before = FittingStart(input.left(at), bytes_ - after.toUtf8().size());
    input = before + after;
    pos = static_cast<int>(before.size());
    return Acceptable;
  }

 private:
  qsizetype bytes_;
};

// The connection to QDialog::accept goes through the virtual call, so a dialog that overrides
// accept() gets its own checks run by OK.
QDialogButtonBox* OkCancel(QDialog* dialog, QLayout* layout) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Gives bare digits without a radix mark; the callers put the "h" beside the field or after the
// text.
QString Hex(uint32_t v) {
  return QString::fromStdString(app::FormatRadix(v, 16, false));
}

}  // namespace

// Tries the numbers 0 to 7 and skips those that fail a test, so a gap in the numbering does not
// end the search. The result is in rising port number and may be empty.
std::vector<SystemPort> FindSystemPorts(const std::string& procFolder,
                                        const std::string& deviceFolder) {
  std::vector<SystemPort> ports;
  std::error_code ec;
  for (int n = 0; n < 8; ++n) {
    const std::string name = "parport" + std::to_string(n);
    std::ifstream in(procFolder + "/" + name + "/base-addr");
    long base = -1;
    // A file that is absent or holds no number fails the read and is skipped like an address out
    // of range. The number is read as decimal: 888 is the port shown as 378h.
    if (!(in >> base) || base <= 0 || base > static_cast<long>(app::kMaxIoAddress)) continue;
    const std::string device = deviceFolder + "/" + name;
    // The error_code form of exists() reports a failure as false instead of throwing, so an
    // unreadable folder only drops the port.
    if (!std::filesystem::exists(device, ec)) continue;
    ports.push_back({device, static_cast<uint32_t>(base)});
  }
  return ports;
}

PortDialog::PortDialog(const TPortSettings& settings, const std::vector<SystemPort>& ports,
                       QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName("portDialog");
  setWindowTitle("Set Parallel Port");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // The button ids carry the meaning: 0 is auto search, 1 to 3 are LPT1 to LPT3, and 4 is the
  // custom address. The handlers below, eventFilter() and accept() rely on these numbers.
  choice_ = new QButtonGroup(this);
  // The last button has no text because the address field stands beside it in the same grid row.
  const char* names[] = {"Auto Search", "LPT1", "LPT2", "LPT3", ""};
  for (int i = 0; i < 5; ++i) {
    auto* radio = new QRadioButton(names[i], this);
    radio->setObjectName(QString("port%1").arg(i));
    choice_->addButton(radio, i);
    grid->addWidget(radio, i, 0);
  }
  for (int i = 0; i < 3; ++i)
    grid->addWidget(new QLabel(Hex(kStandardPorts[i]) + "h", this), i + 1, 1);
  address_ = new QLineEdit(Hex(settings.ioAddress), this);
  address_->setObjectName("address");
  address_->setMaxLength(static_cast<int>(app::kFieldTextMax));
  grid->addWidget(address_, 4, 1);
  grid->addWidget(new QLabel("h", this), 4, 2);
  layout->addLayout(grid);
  found_ = new QComboBox(this);
  found_->setObjectName("systemPorts");
  // This first entry is a heading without item data, by which the handler below tells it from a
  // real port.
  found_->addItem(ports.empty() ? "No parallel port found on this computer" : "Ports found:");
  for (const SystemPort& p : ports)
    found_->addItem(QString::fromStdString(p.device) + " at " + Hex(p.base) + "h", p.base);
  layout->addWidget(found_);
  // activated comes only from a choice by the user. setText() does not emit textEdited, so the
  // custom button has to be checked here as well.
  connect(found_, &QComboBox::activated, this, [this](int index) {
    const QVariant base = found_->itemData(index);
    if (!base.isValid()) return;
    address_->setText(Hex(base.toUInt()));
    choice_->button(4)->setChecked(true);
  });
  // Entering the address field, or typing in it, chooses the custom address: the address the
  // user is at is the one OK takes.
  address_->installEventFilter(this);
  connect(address_, &QLineEdit::textEdited, this, [this] { choice_->button(4)->setChecked(true); });
  // Without auto search the stored index is one below the button id: index 1 selects button 2,
  // LPT2. The clamp matters because button() returns null for an unknown id; an index of 9 ends at
  // the custom address.
  const int radio = settings.autoSearch ? 0 : settings.portIndex + 1;
  choice_->button(std::clamp(radio, 0, 4))->setChecked(true);
  OkCancel(this, layout);
}

// Only watches the focus event and hands it on, so the field still receives it and behaves as
// usual.
bool PortDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == address_ && event->type() == QEvent::FocusIn) choice_->button(4)->setChecked(true);
  return QDialog::eventFilter(watched, event);
}

// The address is checked whichever button is chosen, since it is stored in each case. settings_
// changes only after both checks, so a failed OK leaves it as it was.
void PortDialog::accept() {
  uint32_t address = 0;
  if (!app::ParseUnsignedField(address_->text().toStdString(), 16, &address)) {
    app::ShowQtBox(app::kInvalidCharacters, kBoxOk | kIconExclamation);
    address_->setFocus();
    address_->selectAll();
    return;
  }
  if (address > app::kMaxIoAddress) {
    app::ShowQtBox(app::HexRangeMessage(0, static_cast<int32_t>(app::kMaxIoAddress)),
                   kBoxOk | kIconExclamation);
    address_->setFocus();
    address_->selectAll();
    return;
  }
  const int radio = choice_->checkedId();
  settings_.ioAddress = address;
  // checkedId() is -1 when no button is checked, which is treated as auto search. Otherwise the
  // constructor's mapping is reversed: button 4 is stored as index 3.
  if (radio <= 0) {
    settings_.autoSearch = 1;
    settings_.portIndex = 0;
  } else {
    settings_.autoSearch = 0;
    settings_.portIndex = static_cast<uint16_t>(radio - 1);
  }
  QDialog::accept();
}

AboutDialog::AboutDialog(const app::AboutTexts& t, QWidget* parent) : QDialog(parent) {
  setObjectName("aboutDialog");
  setWindowTitle(QString::fromStdString(t.caption));
  auto* layout = new QVBoxLayout(this);
  // Adds one line to the dialog, or nothing for an empty text, so absent details leave no blank
  // row. Plain text format keeps characters such as '<' from being read as markup.
  auto add = [this, layout](const std::string& text, const QString& name) {
    if (text.empty()) return;
    auto* label = new QLabel(QString::fromStdString(text), this);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  };
  add(t.maker, "maker");
  add(t.version, "version");
  for (size_t i = 0; i < t.linkTexts.size(); ++i)
    add(t.linkTexts[i], QString("linkText%1").arg(i));
  add(t.system, "system");
  add(t.link, "link");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

ProjectDescriptionDialog::ProjectDescriptionDialog(const std::string& path,
                                                   const app::ProjectDescription& texts,
                                                   QWidget* parent)
    : QDialog(parent) {
  setObjectName("projectDescriptionDialog");
  setWindowTitle("Project Description");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* file = new ElidedLabel(this, 60);  // a long path never widens the dialog
  file->setObjectName("fileName");
  file->SetFullText(QString::fromStdString(path));
  form->addRow("File :", file);
  // (Each text is set after its limit: a text read from a file comes in as it will be saved.)
  description_ = new QLineEdit(this);
  description_->setObjectName("description");
  // The limit is in bytes, which setMaxLength() cannot express because it counts UTF-16 units. The
  // validator belongs to its field and is deleted with it.
  description_->setValidator(new Utf8FieldValidator(app::kDescriptionBytes - 1, description_));
  description_->setText(QString::fromStdString(texts.description));
  author_ = new QLineEdit(this);
  author_->setObjectName("author");
  author_->setValidator(new Utf8FieldValidator(app::kAuthorBytes - 1, author_));
  author_->setText(QString::fromStdString(texts.author));
  form->addRow("Description :", description_);
  form->addRow("Author :", author_);
  layout->addLayout(form);
  QDialogButtonBox* buttons = OkCancel(this, layout);
  // The help role makes the button emit helpRequested without closing the dialog, so the typed
  // texts stay.
  buttons->addButton("HELP", QDialogButtonBox::HelpRole)->setObjectName("help");
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowHelp(kHelpProjects); });
}

// Reads the fields as they are now; toStdString() gives UTF-8, the encoding in which the validator
// measured them.
app::ProjectDescription ProjectDescriptionDialog::Texts() const {
  return {description_->text().toStdString(), author_->text().toStdString()};
}

// The field must already have a parent, because the new labels are given the same one. The buddy
// is set by hand since the field sits inside a nested layout, for which the form sets none.
void AddHexRow(QFormLayout* form, const char* label, QLineEdit* field) {
  QWidget* parent = field->parentWidget();
  auto* row = new QHBoxLayout;
  row->addWidget(field);
  row->addWidget(new QLabel("h", parent));
  auto* text = new QLabel(label, parent);
  text->setBuddy(field);
  form->addRow(text, row);
}

PrintRangeDialog::PrintRangeDialog(uint32_t start, uint32_t end, uint32_t sizeLimit,
                                   QWidget* parent)
    : QDialog(parent), start_(start), end_(end), sizeLimit_(sizeLimit) {
  setObjectName("printRangeDialog");
  setWindowTitle("Set Print Range");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  from_ = new QLineEdit(Hex(start), this);
  from_->setObjectName("from");
  to_ = new QLineEdit(Hex(end), this);
  to_->setObjectName("to");
  from_->setMaxLength(static_cast<int>(app::kFieldTextMax));
  to_->setMaxLength(static_cast<int>(app::kFieldTextMax));
  AddHexRow(form, "&From Address", from_);
  AddHexRow(form, "&To Address", to_);
  layout->addLayout(form);
  OkCancel(this, layout);
}

// Reads one address and checks it against 0 to sizeLimit_ - 1. *value may already be written when
// the range check fails, so callers use it only after true.
bool PrintRangeDialog::ReadField(QLineEdit* edit, uint32_t* value) {
  if (!app::ParseUnsignedField(edit->text().toStdString(), 16, value)) {
    app::ShowQtBox(app::kInvalidCharacters, kBoxOk | kIconExclamation);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  // The subtraction is done in 64 bits so that a limit of 0 gives -1, and every value is refused,
  // instead of wrapping to the largest unsigned number. A limit of 8000h gives 7FFFh.
  const int64_t max = static_cast<int64_t>(sizeLimit_) - 1;
  // The first test refuses addresses from 80000000h up, which do not fit the signed range used in
  // the message.
  if (static_cast<int32_t>(*value) < 0 || static_cast<int64_t>(*value) > max) {
    app::ShowQtBox(app::HexRangeMessage(0, static_cast<int32_t>(max)), kBoxOk | kIconExclamation);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  return true;
}

void PrintRangeDialog::accept() {
  uint32_t start = 0, end = 0;
  // The || stops at the first bad field, so one OK shows at most one message. The locals keep
  // start_ and end_ unchanged unless both fields pass.
  if (!ReadField(from_, &start) || !ReadField(to_, &end)) return;
  start_ = start;
  end_ = end;
  QDialog::accept();
}

}  // namespace zx::ui
