// The shell services of the program on Qt: log lines go to the application's message log,
// message boxes are QMessageBoxes with the product caption owned by the dialog in front or the
// active window, else by the main window, the progress dialog and the repaints go to the main
// window's ShellWindows, the sounds to the SoundPlayer.
#pragma once

#include <memory>
#include <string>

#include "services/shell.h"

class QWidget;

namespace zx::app {

class SoundPlayer;
class ZxApp;

// What the shell needs of the windows (the main window implements it).
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  // The progress dialog: created, closed, moved to a percentage, one round of its events,
  // its Next button shown.
  virtual void ProgressShown(CWorkDialog& dialog) = 0;
  virtual void ProgressClosed(CWorkDialog& dialog) = 0;
  virtual void ProgressChanged(CWorkDialog& dialog, int percent) = 0;
  virtual void ProgressPump(CWorkDialog& dialog, bool wait) = 0;
  virtual void ProgressShowNext(CWorkDialog& dialog) = 0;
  // Repaint at once: the log (a line was added), the status pane and bar.
  virtual void LogChanged() = 0;
  virtual void StatusChanged() = 0;
};

class QtShell : public ShellServices {
 public:
  QtShell(ZxApp& app, SoundPlayer* sounds);
  ~QtShell() override;

  void SetWindows(ShellWindows* windows) { windows_ = windows; }

  void LogLine(int level, const std::string& text) override;
  void FlushLog() override;
  void OpenLogFile(const std::string& prefix) override;
  void AddStatisticsLines() override;
  int ShowBox(const std::string& text, TMsgBoxCode code) override;
  void WorkDialogShown(CWorkDialog& dialog) override;
  void WorkDialogClosed(CWorkDialog& dialog) override;
  void WorkDialogProgress(CWorkDialog& dialog, int percent) override;
  void WorkDialogPump(CWorkDialog& dialog) override;
  void WorkDialogShowNext(CWorkDialog& dialog) override;
  // The application's override cursor: the wait cursor, then the one before it.
  void WaitCursorShown() override;
  void WaitCursorRestored() override;
  void DevViewChanged() override;
  void LinkIconChanged(int value) override;
  void PlaySound(Sound sound) override;

 private:
  ZxApp& app_;
  SoundPlayer* sounds_ = nullptr;
  ShellWindows* windows_ = nullptr;
  bool waitingForNext_ = false;
};

// Shows a modal box with the product caption: buttons and icon by the code; the text is shown
// as plain text. Returns the button result (kIdOk ...). The box belongs to the dialog in front
// (the top modal window), else to the program's active window, else to the main window while
// it is shown, so it appears over the program and never alone in the middle of the screen.
int ShowQtBox(const std::string& text, TMsgBoxCode code);

// The main window, the owner of the boxes raised while no window of the program is active
// (null: none). The window it names may go: it is then forgotten.
void SetBoxOwnerWindow(QWidget* window);
// The window a box raised now belongs to (null: none).
QWidget* BoxOwner();

}  // namespace zx::app
