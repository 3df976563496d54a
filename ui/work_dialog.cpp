/*
 * Shows a command's progress and hands the user's answer back through flags in the command's
 * CWorkDialog record. Cancel, Escape, closing and a stop request all end in its cancel flag; none
 * of them closes the window, which stays until the command removes it. After Detach the record is
 * gone and the buttons do nothing. The last position and the stop request are kept outside the
 * object, so they carry over from one dialog to the next.
 */
#include "ui/work_dialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace zx::ui {

namespace {
// Where the user left the last dialog with buttons: the next one opens there.
std::optional<QPoint> gButtonsDialogPosition;
// The program was asked to stop: every command is cancelled.
bool gStopRequested = false;
}  // namespace

void WorkDialog::RequestStop(bool stop) {
  // The flag is kept for dialogs that open later; the running one is cancelled directly. Passing
  // false clears the request but not a cancel flag already set.
  gStopRequested = stop;
  if (stop && gWorkDialog != nullptr && gWorkDialog->withButtons) gWorkDialog->cancel = 1;
}

bool WorkDialog::StopRequested() {
  return gStopRequested;
}

// withButtons is copied into the object because the destructor and event handlers need it even
// after Detach.
WorkDialog::WorkDialog(CWorkDialog& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      state_(&state),
      withButtons_(state.withButtons != 0) {
  if (withButtons_ && gStopRequested) state.cancel = 1;
  setObjectName("workDialog");
  setWindowTitle(QString::fromStdString(state.title));
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  auto* progress = new QGroupBox("Progress", this);
  auto* row = new QHBoxLayout(progress);
  bar_ = new QProgressBar(progress);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  percent_ = new QLabel("0%", progress);
  percent_->setObjectName("percentText");
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for the longest text is reserved, so the bar does not change width between 9%, 10% and
  // 100%.
  percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance("100%") + 4);
  row->addWidget(bar_, 1);
  row->addWidget(percent_);
  layout->addWidget(progress);
  if (withButtons_) {
    auto* buttons = new QHBoxLayout;
    next_ = new QPushButton("Next", this);
    next_->setObjectName("nextButton");
    next_->setEnabled(false);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancelButton");
    cancel_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(next_, &QPushButton::clicked, this, [this] {
      // The record can be dropped while the dialog still shows, hence the test.
      if (state_) state_->next = 1;
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
  }
  setMinimumWidth(320);
  // The size must be settled before the move below, which centres by width and height.
  adjustSize();
  if (withButtons_ && gButtonsDialogPosition) {
    move(*gButtonsDialogPosition);
  } else if (parent != nullptr) {
    const QRect p = parent->frameGeometry();
    // Sits 32 pixels above centre: a dialog 120 high starts 60 + 32 = 92 pixels above the parent's
    // middle.
    move(p.center() - QPoint(width() / 2, height() / 2 + 32));
  }
}

WorkDialog::~WorkDialog() {
  // Dialogs without buttons neither use nor replace the remembered place.
  if (withButtons_) gButtonsDialogPosition = pos();
}

void WorkDialog::SetPercent(int shown, int unclamped) {
  percent_->setText(QString::number(shown) + "%");
  // QProgressBar ignores values outside its range, so 104 is clamped to 100 to fill the bar. The
  // repaints draw at once, without waiting for the event loop, which a busy command may not reach
  // soon.
  bar_->setValue(std::clamp(unclamped, 0, 100));
  percent_->repaint();
  bar_->repaint();
}

void WorkDialog::ShowNext() {
  if (next_ == nullptr) return;
  next_->setEnabled(true);
  next_->show();
  // The wait for Next clears the cancel flag after this: Cancel comes as the first event of
  // the wait, as if pressed at once.
  if (gStopRequested)
    QMetaObject::invokeMethod(
        this, [this] { Cancel(); }, Qt::QueuedConnection);
}

void WorkDialog::Cancel() {
  if (state_) state_->cancel = 1;
}

void WorkDialog::keyPressEvent(QKeyEvent* event) {
  // Handled before QDialog sees it, which would call reject. Without buttons the key is swallowed.
  if (event->key() == Qt::Key_Escape) {
    // Escape is Cancel, and only where there is a Cancel.
    if (withButtons_) Cancel();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void WorkDialog::closeEvent(QCloseEvent* event) {
  if (withButtons_) Cancel();
  // Ignoring the event keeps the window open until the command has seen the flag.
  event->ignore();
}

// The base method is not called, since it would hide the dialog while the command still runs.
void WorkDialog::reject() {
  if (withButtons_) Cancel();
}

}  // namespace zx::ui
