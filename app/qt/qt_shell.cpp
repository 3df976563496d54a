/*
 * Carries the engine's shell calls to the application's log, the windows and the sound player. The
 * windows are attached through SetWindows after construction, so each call that uses them first
 * checks for null, while log lines are kept either way. Message boxes need no attached windows:
 * ShowQtBox finds an owner through BoxOwner and blocks until a button is chosen. A wait for Next
 * spans several calls: WorkDialogShowNext starts it and WorkDialogPump ends it.
 */
#include "app/qt/qt_shell.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <ctime>

#include "app/qt/sound_player.h"
#include "app/zx_app.h"
#include "engine/link/engine_state.h"

namespace zx::app {

namespace {

// QPointer turns null by itself when the widget is destroyed, so BoxOwner never gets a dangling
// main window.
QPointer<QWidget>& MainWindowRef() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

void SetBoxOwnerWindow(QWidget* window) {
  MainWindowRef() = window;
}

QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  QWidget* main = MainWindowRef().data();
  return main != nullptr && main->isVisible() ? main : nullptr;
}

int ShowQtBox(const std::string& text, TMsgBoxCode code) {
  QMessageBox box(BoxOwner());
  box.setWindowTitle(ProductName());
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  static const QMessageBox::Icon kIcons[] = {QMessageBox::Critical, QMessageBox::Warning,
                                             QMessageBox::Information, QMessageBox::Question};
  // The low two bits of the code pick the icon, 0 for critical up to 3 for question, so the index
  // stays inside the table; the remaining bits pick the buttons.
  box.setIcon(kIcons[code & 3]);
  struct Button {
    QMessageBox::StandardButton button;
    int result;
  };
  std::vector<Button> buttons;
  switch (code & ~3u) {
    case kBoxYesNo:
      buttons = {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
      break;
    case kBoxYesNoCancel:
      buttons = {
          {QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
      break;
    case kBoxOkCancel:
      buttons = {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
      break;
    case kBoxAbortRetryIgnore:
      buttons = {{QMessageBox::Abort, kIdAbort},
                 {QMessageBox::Retry, kIdRetry},
                 {QMessageBox::Ignore, kIdIgnore}};
      break;
    // Any other button code gets a single OK, so the list is never empty and front() and back()
    // below are valid.
    default:
      buttons = {{QMessageBox::Ok, kIdOk}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons)
    set |= b.button;
  box.setStandardButtons(set);
  box.setDefaultButton(buttons.front().button);
  // The order in the lists matters: the first button is the default and the last is what Escape
  // gives. A Yes/No box thus answers kIdNo on Escape, an Abort/Retry/Ignore box kIdIgnore.
  box.setEscapeButton(buttons.back().button);
  const int pressed = box.exec();
  for (const Button& b : buttons)
    if (pressed == b.button) return b.result;
  return buttons.back().result;
}

QtShell::QtShell(ZxApp& app, SoundPlayer* sounds) : app_(app), sounds_(sounds) {}

QtShell::~QtShell() = default;

void QtShell::LogLine(int level, const std::string& text) {
  // The line must be in the log before LogChanged, which repaints at once.
  app_.Log().AddMessage(level, text);
  if (windows_) windows_->LogChanged();
}

void QtShell::FlushLog() {
  app_.Log().FlushToLogFile();
  if (windows_) windows_->LogChanged();
}

void QtShell::OpenLogFile(const std::string& prefix) {
  app_.Log().OpenLogFile(prefix, std::time(nullptr));
  if (windows_) windows_->LogChanged();
}

void QtShell::AddStatisticsLines() {
  app_.Log().AddStatisticsLines(gStatCounters);
  if (windows_) windows_->LogChanged();
}

int QtShell::ShowBox(const std::string& text, TMsgBoxCode code) {
  return ShowQtBox(text, code);
}

void QtShell::WorkDialogShown(CWorkDialog& dialog) {
  if (windows_) windows_->ProgressShown(dialog);
}

void QtShell::WorkDialogClosed(CWorkDialog& dialog) {
  if (windows_) windows_->ProgressClosed(dialog);
}

void QtShell::WorkDialogProgress(CWorkDialog& dialog, int percent) {
  if (windows_) windows_->ProgressChanged(dialog, percent);
}

void QtShell::WorkDialogPump(CWorkDialog& dialog) {
  if (windows_ == nullptr) {
    // Nobody can press a button: a wait for Next ends as Cancel, and only that wait.
    if (waitingForNext_) {
      dialog.cancel = 1;
      waitingForNext_ = false;
    }
    return;
  }
  // While waiting for Next the pump sleeps until an event arrives instead of spinning.
  windows_->ProgressPump(dialog, waitingForNext_ && !dialog.next && !dialog.cancel);
  // The round of events may have set either flag; ending the wait here keeps later pumps from
  // sleeping while work goes on.
  if (dialog.next || dialog.cancel) waitingForNext_ = false;
}

void QtShell::WorkDialogShowNext(CWorkDialog& dialog) {
  // Set even without windows, so that the next pump can end the wait.
  waitingForNext_ = true;
  if (windows_) windows_->ProgressShowNext(dialog);
}

void QtShell::WaitCursorShown() {
  // Qt stacks override cursors, so each call needs its own WaitCursorRestored.
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void QtShell::WaitCursorRestored() {
  QApplication::restoreOverrideCursor();
}

void QtShell::DevViewChanged() {
  if (windows_) windows_->StatusChanged();
}

void QtShell::LinkIconChanged(int) {
  if (windows_) windows_->StatusChanged();
}

void QtShell::PlaySound(Sound sound) {
  if (sounds_) sounds_->Play(sound);
}

}  // namespace zx::app
