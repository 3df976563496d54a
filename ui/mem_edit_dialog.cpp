/*
 * Edits a buffer through a window of bytes shown side by side as addresses, hex and text, together
 * with a checksum over an address range. The panes and the dialog share one CMemEditData, which
 * holds the window, cursor, radix and code page; a pane that changes it calls back into Refresh(),
 * which redraws the panes, moves the scroll bar and updates the caption. The range lives in the
 * caller's structure and passes through the two address fields by SaveExchange() and
 * LoadExchange(). Both use the current radix, so fields must be read before the radix changes and
 * rewritten after it. Block operations and undo change the data first, then recompute the checksum
 * and refresh.
 */
#include "ui/mem_edit_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "app/number_text.h"
#include "app/qt/qt_shell.h"
#include "ui/edit_dialogs.h"

namespace zx::ui {

using Pane = app::CMemEditData::Pane;
// Scrolled() uses kLine - 1 as a bit mask, so the line length has to be a power of two.
constexpr int kLine = app::CMemEditData::kLineBytes;
constexpr int kLines = app::CMemEditData::kLines;

namespace {
// PaintBytes() takes the text and background colours from here but keeps the weight of the byte,
// so a modified byte inside a match stays bold.
const CellStyle kMatchCell{Qt::black, kGridGreen, false};
}  // namespace

// ---- Panes --------------------------------------------------------------------------------------

CMemEditRect::CMemEditRect(app::CMemEditData& data, Pane pane, int columns, QWidget* parent)
    : ModelGrid(data, pane, columns, kLines, parent) {}

CMemEditAddress::CMemEditAddress(app::CMemEditData& data, QWidget* parent)
    : CMemEditRect(data, Pane::kAddress, app::CMemEditData::kAddressDigits, parent) {}

void CMemEditAddress::OnPaint(QPainter& painter) {
  DrawLines(painter, [this](int line) { return data_.AddressText(line); });
  // The caret is placed while painting, so it follows the cursor with each redraw and needs no
  // call of its own.
  SetCaretCell(data_.CaretColumn(Pane::kAddress), data_.CursorRow());
}

// Draws the window line by line for the hex and text panes; byteText supplies the characters of
// one byte, and its style is repeated for each of them so that text and styles keep equal length.
// The match range drawn is remembered as start and exclusive end, and 0 to 0 stands for none.
template <class Text>
void CMemEditRect::PaintBytes(QPainter& painter, Text byteText) {
  const bool match = data_.TakeMatch(pane_);
  drawnMatchStart_ = match ? data_.MatchStart() : 0;
  drawnMatchEnd_ = match ? data_.MatchEnd() : 0;
  QString text;
  std::vector<CellStyle> styles;
  for (int line = 0; line < kLines; ++line) {
    text.clear();
    styles.clear();
    // The match, when there is one to draw, takes the place of the cursor line.
    const CellStyle lineStyle = match ? kPlainCell : RowStyle(line);
    for (int b = 0; b < kLine; ++b) {
      const int offset = line * kLine + b;
      // byteText is also called for offsets that are not valid, because the length of its result
      // tells how many blanks keep the columns aligned.
      QString cells = byteText(offset, b);
      CellStyle style = kPlainCell;
      if (!data_.Valid(offset)) {
        cells.fill(u' ');
      } else {
        style = lineStyle;
        // The order decides what shows: the line style first, then white bold for a modified byte,
        // then the match colours over both.
        if (data_.Modified(offset)) style = CellStyle{Qt::white, lineStyle.background, true};
        if (match && offset >= drawnMatchStart_ && offset < drawnMatchEnd_)
          style = CellStyle{kMatchCell.text, kMatchCell.background, style.bold};
      }
      text += cells;
      styles.insert(styles.end(), static_cast<size_t>(cells.size()), style);
    }
    DrawCells(painter, 0, line, text, styles);
  }
  SetCaretCell(data_.CaretColumn(pane_), data_.CursorRow());
}

// Three columns a byte, less the separator the last byte of a line does not have.
CMemEditHexData::CMemEditHexData(app::CMemEditData& data, QWidget* parent)
    : CMemEditRect(data, Pane::kHex, 3 * kLine - 1, parent) {}

void CMemEditHexData::OnPaint(QPainter& painter) {
  static const char kDigits[] = "0123456789ABCDEF";
  PaintBytes(painter, [this](int offset, int b) {
    // 00 11 22 33 44 55 66 77-88 99 AA BB CC DD EE FF
    const uint8_t byte = data_.Byte(offset);
    QString cells;
    cells += QLatin1Char(kDigits[byte >> 4]);
    cells += QLatin1Char(kDigits[byte & 15]);
    // The separator belongs to the byte before it and takes its style: 3F at b = 7 gives "3F-", at
    // b = 3 "3F ", and in the last column just "3F".
    if (b != kLine - 1) cells += QLatin1Char(b == 7 ? '-' : ' ');
    return cells;
  });
}

CMemEditText::CMemEditText(app::CMemEditData& data, QWidget* parent)
    : CMemEditRect(data, Pane::kText, kLine, parent) {}

void CMemEditText::OnPaint(QPainter& painter) {
  // Fetched at each paint, so a new choice in the code page box needs no more than an update of
  // this pane.
  const app::CodePage& page = app::CodePage::Get(data_.codePage);
  PaintBytes(painter, [this, &page](int offset, int) {
    return QString(QChar(static_cast<char16_t>(page.Display(data_.Byte(offset)))));
  });
}

CMemEditCurAddr::CMemEditCurAddr(app::CMemEditData& data, QWidget* parent)
    : CEditRect(app::CMemEditData::kAddressDigits, 1, false, parent), data_(data) {}

void CMemEditCurAddr::OnPaint(QPainter& painter) {
  DrawCells(painter, 0, 0, QString::fromStdString(data_.CurrentAddressText()),
            CellStyle{kGridYellow, kGridSilver, true});
}

// ---- The dialog ---------------------------------------------------------------------------------

namespace {

QPushButton* AddButton(QDialog* dialog, QGridLayout* grid, int row, const char* text,
                       const char* name) {
  QPushButton* button = MakeButton(dialog, text, name);
  grid->addWidget(button, row, 0);
  return button;
}

}  // namespace

// The range and the code page store may be null: the address fields then stay empty, and the code
// page is not handed back. The data object is built before the panes, which keep references to it.
CMemEditDialog::CMemEditDialog(int* windowStart, TBuffer* buffer, int blankFlag, int wordWidth,
                               TChecksumRange* range, int size, app::CodePageId* codePage,
                               QWidget* parent)
    : QDialog(parent),
      data_(std::make_unique<app::CMemEditData>(windowStart, buffer, blankFlag, wordWidth, size)),
      range_(range),
      codePageStore_(codePage) {
  setObjectName("memEditDialog");
  setWindowTitle("Buffer Edit");
  if (codePageStore_) data_->codePage = *codePageStore_;

  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  top->addLayout(left);
  auto* panes = new QGridLayout;
  left->addLayout(panes);
  address_ = new CMemEditAddress(*data_, this);
  address_->setObjectName("address");
  hex_ = new CMemEditHexData(*data_, this);
  hex_->setObjectName("hex");
  text_ = new CMemEditText(*data_, this);
  text_->setObjectName("text");
  addressLabel_ = new QLabel(this);
  addressLabel_->setBuddy(address_);
  auto* hexLabel = new QLabel("&Hex", this);
  hexLabel->setBuddy(hex_);
  auto* textLabel = new QLabel("&Text", this);
  textLabel->setBuddy(text_);
  panes->addWidget(addressLabel_, 0, 0);
  panes->addWidget(hexLabel, 0, 1);
  panes->addWidget(textLabel, 0, 2);
  panes->addWidget(address_, 1, 0);
  panes->addWidget(hex_, 1, 1);
  panes->addWidget(text_, 1, 2);
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->setObjectName("scroll");
  // Scroll positions are byte addresses, not lines: a buffer of 65536 bytes gives 0 to 65535, and
  // an empty one 0 to 0.
  scroll_->setRange(0, std::max(data_->Size() - 1, 0));
  scroll_->setPageStep(app::CMemEditData::kWindowSize);
  scroll_->setSingleStep(kLine);
  panes->addWidget(scroll_, 1, 3);

  auto* current = new QHBoxLayout;
  curAddrLabel_ = new QLabel(this);
  curAddr_ = new CMemEditCurAddr(*data_, this);
  curAddr_->setObjectName("curAddr");
  current->addWidget(curAddrLabel_);
  current->addWidget(curAddr_);
  current->addStretch();
  codePage_ = new QComboBox(this);
  codePage_->setObjectName("codePage");
  // Each entry carries its id as item data, so the order of the list does not matter when a choice
  // is read back.
  for (app::CodePageId id : app::CodePage::All())
    codePage_->addItem(app::CodePage::Get(id).Name(), static_cast<int>(id));
  codePage_->setCurrentIndex(codePage_->findData(static_cast<int>(data_->codePage)));
  auto* codePageLabel = new QLabel("Code &page", this);
  codePageLabel->setBuddy(codePage_);
  current->addWidget(codePageLabel);
  current->addWidget(codePage_);
  left->addLayout(current);

  checksumBox_ = new QGroupBox("ChkSum-D [8888888888]", this);
  checksumBox_->setObjectName("checksum");
  auto* rangeLayout = new QHBoxLayout(checksumBox_);
  from_ = new QLineEdit(checksumBox_);
  from_->setObjectName("rangeFrom");
  to_ = new QLineEdit(checksumBox_);
  to_->setObjectName("rangeTo");
  for (QLineEdit* edit : {from_, to_}) {
    edit->setMaxLength(static_cast<int>(app::kFieldTextMax));
    edit->installEventFilter(this);
  }
  rangeLayout->addWidget(new QLabel("From Address", checksumBox_));
  rangeLayout->addWidget(from_);
  rangeLayout->addWidget(new QLabel("To Address", checksumBox_));
  rangeLayout->addWidget(to_);
  sync_ = new QCheckBox("Sync. the system panel", checksumBox_);
  sync_->setObjectName("sync");
  // Bit 0 of the flags is the state of the box, bit 1 whether the user may change it: 3 is checked
  // and enabled, 1 checked but greyed.
  sync_->setChecked(range_ && (range_->flags & 1));
  sync_->setEnabled(range_ && (range_->flags & 2));
  rangeLayout->addWidget(sync_);
  left->addWidget(checksumBox_);

  auto* buttons = new QGridLayout;
  top->addLayout(buttons);
  connect(AddButton(this, buttons, 0, "&Radix", "radix"), &QPushButton::clicked, this,
          &CMemEditDialog::ToggleRadix);
  connect(AddButton(this, buttons, 1, "S&wap", "swap"), &QPushButton::clicked, this,
          &CMemEditDialog::Swap);
  connect(AddButton(this, buttons, 2, "&Fill", "fill"), &QPushButton::clicked, this,
          &CMemEditDialog::Fill);
  connect(AddButton(this, buttons, 3, "&Copy", "copy"), &QPushButton::clicked, this,
          &CMemEditDialog::Copy);
  connect(AddButton(this, buttons, 4, "&Undo", "undo"), &QPushButton::clicked, this,
          &CMemEditDialog::Undo);
  connect(AddButton(this, buttons, 5, "&Search", "search"), &QPushButton::clicked, this,
          &CMemEditDialog::Search);
  connect(AddButton(this, buttons, 6, "&Next", "next"), &QPushButton::clicked, this,
          &CMemEditDialog::SearchNext);
  QPushButton* ok = AddButton(this, buttons, 7, "&OK", "ok");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CMemEditDialog::accept);
  connect(AddButton(this, buttons, 8, "&ChkSum", "chkSum"), &QPushButton::clicked, this, [this] {
    RecomputeChecksum();
    InvalidatePanes();
  });
  buttons->setRowStretch(9, 1);

  // The casts give the list elements one common type, without which the braced list could not be
  // looped over.
  for (CMemEditRect* pane : {static_cast<CMemEditRect*>(address_), static_cast<CMemEditRect*>(hex_),
                             static_cast<CMemEditRect*>(text_)}) {
    pane->onRefresh = [this] { Refresh(); };
    pane->onWheel = [this](int lines) {
      // Computed in 64 bits so that a large address cannot overflow. The target may lie outside
      // the buffer: 3 lines back from address 0 asks for a negative one, so MoveTo() has to cope
      // with that.
      data_->MoveTo(int64_t{data_->WindowStart()} + int64_t{lines} * kLine);
      Refresh();
    };
  }
  connect(scroll_, &QScrollBar::actionTriggered, this, &CMemEditDialog::Scrolled);
  // activated comes from a choice by the user, not from the setCurrentIndex() call above.
  connect(codePage_, &QComboBox::activated, this, [this](int index) {
    data_->codePage = static_cast<app::CodePageId>(codePage_->itemData(index).toInt());
    if (codePageStore_) *codePageStore_ = data_->codePage;
    text_->update();
  });

  // Without a range the sum covers the whole buffer, from 0 to Size() - 1.
  checksum_ = data_->RangeSum(range_ ? range_->start : 0, range_ ? range_->end : data_->Size() - 1);
  LoadExchange();
  Refresh();
  address_->setFocus();
}

// With the filters removed first, focus changes of the two fields during destruction no longer
// start an exchange.
CMemEditDialog::~CMemEditDialog() {
  // Every byte typed is in the buffer when the dialog is gone, however it was closed.
  for (QLineEdit* edit : {from_, to_})
    edit->removeEventFilter(this);
  data_->Flush();
}

QPushButton* CMemEditDialog::Button(const char* name) const {
  return findChild<QPushButton*>(name);
}

void CMemEditDialog::InvalidatePanes() {
  address_->update();
  hex_->update();
  text_->update();
  curAddr_->update();
}

void CMemEditDialog::Refresh() {
  InvalidatePanes();
  // setValue, not setSliderPosition: the latter would trigger a slider move of its own.
  scroll_->setValue(data_->WindowStart());
  ShowCaption();
}

void CMemEditDialog::ShowCaption() {
  // The caption follows what is typed: the sum is of the buffer with the window in it.
  if (range_) checksum_ = data_->RangeSum(range_->start, range_->end);
  // The longest caption has 21 characters, with the ten digits of 4294967295. A sum of 255 reads
  // "ChkSum-H (000000FF)" or "ChkSum-D (0000000255)".
  char text[40];
  if (data_->Radix() == 16)
    std::snprintf(text, sizeof text, "ChkSum-H (%08X)", checksum_);
  else
    std::snprintf(text, sizeof text, "ChkSum-D (%010u)", checksum_);
  checksumBox_->setTitle(text);
}

// Moves the two fields into the range and tells whether both were accepted; with no range there is
// nothing to refuse. The quiet form shows no message and stores both values or neither. The other
// form reports a refused field to the user and can store From alone.
bool CMemEditDialog::SaveExchange(bool quiet) {
  if (!range_) return true;
  const int32_t max = std::max(data_->Size() - 1, 0);
  int32_t from = 0;
  int32_t to = 0;
  if (quiet) {
    if (ParseRadixField(from_, data_->Radix(), max, &from) != FieldError::kNone ||
        ParseRadixField(to_, data_->Radix(), max, &to) != FieldError::kNone)
      return false;
  } else {
    // The message box and the focus given back to a refused field move the focus: those
    // moves are not the user's leaving a field.
    exchanging_ = true;
    const bool fromRead = ReadRadixField(from_, data_->Radix(), max, &from);
    // To is read only after From was accepted, so the user gets one message at a time.
    const bool toRead = fromRead && ReadRadixField(to_, data_->Radix(), max, &to);
    exchanging_ = false;
    // The fields are read From first: a refused value ends the exchange, and a From read
    // before a refused To is kept (the caption sums the range as it now stands).
    if (!toRead) {
      if (fromRead && range_->start != from) {
        range_->start = from;
        ShowCaption();
      }
      return false;
    }
  }
  range_->start = from;
  range_->end = to;
  return true;
}

// Rewrites labels, fields and caption from the stored range, which also replaces any refused text
// still standing in a field.
void CMemEditDialog::LoadExchange() {
  const bool hex = data_->Radix() == 16;
  addressLabel_->setText(hex ? "&Address-H" : "&Address-D");
  curAddrLabel_->setText(hex ? "CurAddr-H" : "CurAddr-D");
  if (range_) {
    ShowRadixField(from_, range_->start, data_->Radix());
    ShowRadixField(to_, range_->end, data_->Radix());
  }
  ShowCaption();
}

void CMemEditDialog::RecomputeChecksum() {
  // Typed bytes go into the buffer first, before the range is read and its sum shown.
  data_->Flush();
  // The sum runs over the range's current ends even when a field was refused.
  SaveExchange();
  LoadExchange();
}

// The fields are read while the old radix still applies: "10" typed in hex is stored as 16 and
// then shown as decimal 16, whereas toggling first would read it as 10. After a refusal,
// LoadExchange() puts the stored values back, so the second reading inside RecomputeChecksum()
// does not meet the refused text again.
void CMemEditDialog::ToggleRadix() {
  SaveExchange();
  data_->ToggleRadix();
  LoadExchange();
  RecomputeChecksum();
  InvalidatePanes();
}

void CMemEditDialog::Undo() {
  data_->Undo();
  RecomputeChecksum();
  Refresh();
}

// Common course of Fill, Copy and Swap: the dialog opens with the stored range in the current
// radix, and the operation runs on the range it returns. Cancelling leaves before any change to
// the data.
template <class Dialog>
void CMemEditDialog::BlockOperation(const TBufRange& stored,
                                    void (app::CMemEditData::*operation)(const TBufRange&)) {
  Dialog dialog(stored, data_->Radix(), data_->Size(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  ((*data_).*operation)(dialog.Range());
  RecomputeChecksum();
  Refresh();
}

void CMemEditDialog::Fill() {
  BlockOperation<CMemEditFill>(data_->fillRange, &app::CMemEditData::Fill);
}

void CMemEditDialog::Copy() {
  BlockOperation<CMemEditCopy>(data_->copyRange, &app::CMemEditData::Copy);
}

void CMemEditDialog::Swap() {
  BlockOperation<CMemEditSwap>(data_->swapRange, &app::CMemEditData::Swap);
}

void CMemEditDialog::Search() {
  CMemEditSrh dialog(data_->search, data_->codePage, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // A new search goes straight on to its first hit by the same path as the Next button.
  SearchNext();
}

// Next() moves the state in the data object; the Refresh() after it makes the panes repaint, and
// PaintBytes() then picks up the match.
void CMemEditDialog::SearchNext() {
  if (!data_->Next()) app::ShowQtBox("Search pattern not found !", kBoxOk | kIconExclamation);
  Refresh();
}

// Steps and pages start from the window itself, not from the slider. When this signal arrives the
// slider position has already changed but the value has not, and Refresh() finally sets the bar to
// where the window really is.
void CMemEditDialog::Scrolled(int action) {
  const int64_t start = data_->WindowStart();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      data_->MoveTo(start - kLine);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      data_->MoveTo(start + kLine);
      break;
    case QAbstractSlider::SliderPageStepSub:
      data_->MoveTo(start - app::CMemEditData::kWindowSize);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      data_->MoveTo(start + app::CMemEditData::kWindowSize);
      break;
    case QAbstractSlider::SliderMove:
      // The window keeps its alignment.
      data_->MoveTo((int64_t{scroll_->sliderPosition()} & ~int64_t{kLine - 1}) |
                    (start & (kLine - 1)));
      break;
  }
  Refresh();
}

bool CMemEditDialog::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == from_ || watched == to_) &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // A range field gaining or losing the focus takes the range and shows its checksum. Only
    // the user moving the focus counts (not another window coming to the front), and nothing
    // while an exchange runs: its message box and the focus it gives back move the focus too.
    if (!exchanging_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      data_->Flush();
      // Leaving a field reports a refused value. Entering one only tries the quiet exchange, and
      // if that fails the texts stay as typed.
      if (event->type() == QEvent::FocusOut)
        LeaveRangeField(reason);
      else if (SaveExchange(true))
        LoadExchange();
      hex_->update();
      text_->update();
    }
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

// Takes the mouse button events of one widget until control returns to the event loop.
class ClickEater : public QObject {
 public:
  // A child of the widget it watches, so it cannot outlive it.
  explicit ClickEater(QWidget* widget) : QObject(widget) {
    widget->installEventFilter(this);
    // The zero timer fires at the next return to the event loop, after the click now being
    // delivered. The object must therefore be created after the message box has closed, since the
    // box runs an event loop of its own.
    QTimer::singleShot(0, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

void CMemEditDialog::LeaveRangeField(Qt::FocusReason reason) {
  // The widget the user moved to; the refused field takes the focus back from it.
  const QPointer<QWidget> taker = QApplication::focusWidget();
  if (SaveExchange()) {
    LoadExchange();
    return;
  }
  // The click that moved the focus away was answered by the message: it does not go on to
  // press the button or move the cursor it landed on.
  if (reason == Qt::MouseFocusReason && taker && taker != from_ && taker != to_ &&
      isAncestorOf(taker))
    new ClickEater(taker);
}

void CMemEditDialog::accept() {
  const bool ok = SaveExchange();
  // Only an enabled box writes its state back: flags 2 with the box checked become 3, and the
  // other bits are kept. A refused field keeps the dialog open.
  if (range_ && (range_->flags & 2))
    range_->flags = (range_->flags & ~1) | (sync_->isChecked() ? 1 : 0);
  if (ok) QDialog::accept();
}

}  // namespace zx::ui
