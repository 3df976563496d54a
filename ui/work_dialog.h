// The progress dialog of a running command: a caption naming the step, a bar with its
// percentage and, when the command can be stopped, Next and Cancel.
//
// It is application-modal while the command runs, so no menu command reaches the engine
// meanwhile. Cancel, Escape and closing the window set the cancel flag (the dialog stays until
// the command closes it); Next sets the next flag. The command's loop pumps the dialog's
// events (WorkDialogPump).
#pragma once

#include <QDialog>

#include "services/shell.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace zx::ui {

class WorkDialog : public QDialog {
  Q_OBJECT

 public:
  WorkDialog(CWorkDialog& state, QWidget* parent);
  ~WorkDialog() override;

  // The engine's dialog record (null once the command dropped it).
  void Detach() { state_ = nullptr; }
  void SetPercent(int shown, int unclamped);
  void ShowNext();

  // The program is asked to stop: the dialog of the running command is cancelled as by its
  // Cancel, and so is every dialog with buttons that opens (or waits for Next) afterwards,
  // until the request is taken back (false). A dialog without buttons cannot be cancelled: its
  // command finishes.
  static void RequestStop(bool stop);
  static bool StopRequested();

  QProgressBar* Bar() const { return bar_; }
  QLabel* PercentText() const { return percent_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* NextButton() const { return next_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Cancel();

  CWorkDialog* state_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* percent_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* next_ = nullptr;
  bool withButtons_;
};

}  // namespace zx::ui
