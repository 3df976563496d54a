/*
 * Shows the progress of a mass-production run to the operator and hands button presses back to the
 * loop that polls for them. The view forwards texts, counters and socket contacts to the dialog,
 * where the text lines and the picture are repainted synchronously and so change even between two
 * rounds of event processing. Clicks take the other way: PumpMessages() runs the event queue, the
 * button handlers store the press, and the same call returns and clears it. The loop has to keep
 * calling it for the window to react. A static offset carries the window position from one dialog
 * to the next.
 */
#include "ui/mass_production_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/groups/dev_group.h"

namespace zx::ui {

namespace {

// Pixel geometry that has to fit the socket body drawn in paintEvent(): the last mark of a row
// starts at 75 + 23 * 8 = 259 and ends at 261, inside the body, which spans 70 to 265.
constexpr int kMarkLeft = 75;
constexpr int kMarkStep = 8;
constexpr int kMarkWidth = 3;
constexpr int kMarkHeight = 15;
constexpr int kUpperRowTop = 21;
constexpr int kLowerRowTop = 53;

QColor Rgb(uint32_t rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A position belongs to one contact of either row, so its mask is tested against both words and a
// hit in one of them is enough.
bool InWords(const RowWords& words, int position) {
  const RowWords mask = PositionMask(position);
  return (words[0] & mask[0]) != 0 || (words[1] & mask[1]) != 0;
}

}  // namespace

// ---- The socket picture --------------------------------------------------------------------

SocketPicture::SocketPicture(QWidget* parent) : QWidget(parent) {
  setObjectName("socketPicture");
  setFixedSize(kWidth, kHeight);
}

// The numbering runs around the socket: position 23 is at x = 75 + 23 * 8 = 259 in the lower row,
// and position 24 is right above it, since (47 - 24) * 8 gives the same x. Position 47 ends up
// above position 0.
QRect SocketPicture::MarkRect(int position) {
  if (position < 24)
    return {kMarkLeft + position * kMarkStep, kLowerRowTop, kMarkWidth, kMarkHeight};
  return {kMarkLeft + (47 - position) * kMarkStep, kUpperRowTop, kMarkWidth, kMarkHeight};
}

void SocketPicture::SetState(const RowWords& words, uint32_t colour) {
  words_ = words;
  colour_ = colour;
  // repaint() draws before returning, whereas update() would wait for the next event processing.
  repaint();
}

void SocketPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The socket: its body, the lever at the left and the two rows of contacts.
  p.fillRect(rect(), QColor(64, 64, 64));
  p.setPen(QColor(200, 200, 200));
  p.setBrush(QColor(40, 40, 40));
  p.drawRoundedRect(QRect(70, 12, 196, 72), 4, 4);
  p.setBrush(QColor(150, 150, 150));
  p.drawRect(QRect(20, 30, 36, 36));
  p.drawRect(QRect(8, 44, 20, 8));
  p.setPen(Qt::white);
  QFont font = p.font();
  // A size in pixels keeps the numbers inside their fixed 15-pixel boxes whatever the screen
  // resolution. The numbers count from 1, so "01" stands beside position 0 and "48" beside
  // position 47.
  font.setPixelSize(10);
  p.setFont(font);
  p.drawText(QRect(52, kUpperRowTop, 20, kMarkHeight), Qt::AlignCenter, "48");
  p.drawText(QRect(268, kUpperRowTop, 24, kMarkHeight), Qt::AlignCenter, "25");
  p.drawText(QRect(52, kLowerRowTop, 20, kMarkHeight), Qt::AlignCenter, "01");
  p.drawText(QRect(268, kLowerRowTop, 24, kMarkHeight), Qt::AlignCenter, "24");
  const QColor contact = Rgb(colour_);
  for (int position = 0; position < 48; ++position)
    p.fillRect(MarkRect(position), InWords(words_, position) ? contact : QColor(Qt::white));
}

// ---- The dialog ----------------------------------------------------------------------------

QPoint& MassProductionDialog::Offset() {
  static QPoint offset;
  return offset;
}

MassProductionDialog::MassProductionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("massProductionDialog");
  setWindowTitle("Mass Production Mode");
  // No system menu and no close button: the window goes by Stop.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  picture_ = new SocketPicture(this);
  layout->addWidget(picture_, 0, Qt::AlignHCenter);
  message_ = new QLabel("Please remove device on socket !", this);
  message_->setObjectName("message");
  note_ = new QLabel("Automatic increment disabled !", this);
  note_->setObjectName("note");
  status_ = new QLabel("A device on socket !", this);
  status_->setObjectName("status");
  for (QLabel* line : {message_, note_, status_}) {
    // Plain text keeps a message containing characters such as "<" from being interpreted as
    // markup.
    line->setTextFormat(Qt::PlainText);
    layout->addWidget(line);
  }
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Item", this), 0, 0);
  grid->addWidget(new QLabel("Stop Point", this), 0, 1);
  grid->addWidget(new QLabel("Current", this), 0, 2);
  grid->addWidget(new QLabel("Total Count", this), 1, 0);
  grid->addWidget(new QLabel("Failure", this), 2, 0);
  struct Cell {
    const char* name;
    int row, column;
  };
  // The object names are the keys by which Counter() finds these labels again; SetCounters() uses
  // the result without a null check, so names must be changed in both places.
  for (const Cell& c : {Cell{"stopCount", 1, 1}, Cell{"currentCount", 1, 2},
                        Cell{"stopFailures", 2, 1}, Cell{"currentFailures", 2, 2}}) {
    auto* label = new QLabel(this);
    label->setObjectName(c.name);
    label->setTextFormat(Qt::PlainText);
    grid->addWidget(label, c.row, c.column);
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  ignore_ = new QPushButton("Ignore", this);
  ignore_->setObjectName("ignore");
  stop_ = new QPushButton("Stop", this);
  stop_->setObjectName("stop");
  // Without auto-default, pressing Enter in the dialog does not trigger a button by accident.
  ignore_->setAutoDefault(false);
  stop_->setAutoDefault(false);
  buttons->addWidget(ignore_);
  buttons->addWidget(stop_);
  layout->addLayout(buttons);
  connect(ignore_, &QPushButton::clicked, this, [this] {
    // An Ignore clicked after a Stop that has not been read yet must not replace it; a Stop
    // replaces a waiting Ignore.
    if (pressed_ != kStop) pressed_ = kIgnore;
  });
  connect(stop_, &QPushButton::clicked, this, [this] {
    pressed_ = kStop;
    // Kept apart from pressed_, which TakeButton() clears: closeEvent() must still accept after
    // the press has been read.
    stopped_ = true;
  });
  // The window is shown before it is placed because the frame size used for centring is not known
  // for a window that was never shown.
  show();
  Place();
}

MassProductionDialog::~MassProductionDialog() {
  // The next opening in this run shows the window where the user left it.
  Offset() += pos() - opened_;
}

// The offset is relative to the top left corner of the owner, so the dialog follows a moved main
// window. A null offset means no place yet: a 400 by 300 window over a 1000 by 800 owner gets
// (300, 250 - 32) = (300, 218).
void MassProductionDialog::Place() {
  QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  QRect area;
  if (owner != nullptr) {
    area = owner->frameGeometry();
  } else if (QScreen* screen = QApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  QPoint& offset = Offset();
  if (offset.isNull()) {
    offset = QPoint((area.width() - frameGeometry().width()) / 2,
                    (area.height() - frameGeometry().height()) / 2 - (owner ? 32 : 0));
  }
  move(area.topLeft() + offset);
  // Read back after the move, so the destructor adds just the distance moved since then: a drag by
  // (10, 5) turns (300, 218) into (310, 223).
  opened_ = pos();
}

QLabel* MassProductionDialog::Counter(const char* name) const {
  return findChild<QLabel*>(name);
}

void MassProductionDialog::SetMessage(const std::string& text) {
  message_->setText(QString::fromStdString(text));
  message_->repaint();
}

void MassProductionDialog::SetStatus(const std::string& text) {
  // lastStatus_ starts empty, so the first text counts as a change even if it equals the one set
  // by the constructor.
  if (text == lastStatus_) return;
  lastStatus_ = text;
  ++statusChanges_;
  status_->setText(QString::fromStdString(text));
  status_->repaint();
}

void MassProductionDialog::SetNote(const std::string& text) {
  note_->setText(QString::fromStdString(text));
  note_->repaint();
}

void MassProductionDialog::SetSocketState(const RowWords& contacts, uint32_t colour) {
  picture_->SetState(contacts, colour);
}

void MassProductionDialog::SetCounters(const std::string& failures, const std::string& current,
                                       const std::string& target, const std::string& maxFailures) {
  Counter("currentFailures")->setText(QString::fromStdString(failures));
  Counter("currentCount")->setText(QString::fromStdString(current));
  Counter("stopCount")->setText(QString::fromStdString(target));
  Counter("stopFailures")->setText(QString::fromStdString(maxFailures));
}

int MassProductionDialog::TakeButton() {
  const int pressed = pressed_;
  pressed_ = kNone;
  return pressed;
}

void MassProductionDialog::closeEvent(QCloseEvent* event) {
  // Only Stop ends the window; any other request to close it is ignored.
  if (stopped_)
    event->accept();
  else
    event->ignore();
}

void MassProductionDialog::reject() {
  // Escape does not close it either.
}

void MassProductionDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Moving the dialog uncovers parts of the main window; update() queues their painting for the
  // next event processing.
  if (parentWidget() != nullptr) parentWidget()->window()->update();
}

// ---- The engine's view -------------------------------------------------------------------------

QtMassProductionView::QtMassProductionView(QWidget* parent)
    : dialog_(std::make_unique<MassProductionDialog>(parent)) {}

// The dialog is also a child of the widget passed in, so the view has to be destroyed before that
// widget. hide() does not go through closeEvent() and works without a Stop.
QtMassProductionView::~QtMassProductionView() {
  dialog_->hide();
}

void QtMassProductionView::SetSocketState(const RowWords& contacts) {
  // The colour is a global read at the moment of the call, so it must be set before the contacts
  // are reported.
  dialog_->SetSocketState(contacts, gMassResultColour);
}

void QtMassProductionView::Repaint(bool mainWindow) {
  dialog_->repaint();
  if (mainWindow && dialog_->parentWidget() != nullptr) dialog_->parentWidget()->window()->update();
}

int QtMassProductionView::PumpMessages() {
  // Handles what is queued and returns without waiting for more; with no click the result is
  // kNone.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return dialog_->TakeButton();
}

}  // namespace zx::ui
