// A shell without windows: it records every call and answers from a script.
//
// Tests install one to see what the engine told the user; tools use it to run the engine
// without a display.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "services/shell.h"

namespace zx {

struct ShellEvent {
  enum Kind {
    kLog,
    kBox,
    kWorkShown,
    kWorkClosed,
    kWorkProgress,
    kSound,
    kFlush,
    kDevView,
    kLinkIcon,
    kOpenLog,     // the log continues in a new file; text: the prefix
    kStatistics,  // the statistics block's lines
    kWaitCursor   // value 1: the wait cursor shown, 0: the normal cursor restored
  };
  Kind kind;
  int value;         // log level, box code, percent, or sound
  std::string text;  // log line, box text, dialog title
};

class HeadlessShell : public ShellServices {
 public:
  // --- script ---
  // Answers for the next boxes, in order; when none is left a box gets DefaultButton().
  std::deque<int> boxAnswers;
  // The poll (counted from 1 over the life of the shell) at which Cancel is pressed; 0 never.
  long cancelAtPoll = 0;
  // Answers for WorkDlgWaitNext in order: true presses Cancel, false Next; empty: Next.
  std::deque<bool> waitAnswers;
  bool escapeDown = false;
  // Also write log lines to standard error.
  bool echo = false;

  // --- record ---
  std::vector<ShellEvent> events;
  long polls = 0;
  // Wait cursors shown and not yet restored (Clear keeps the count).
  int waitCursors = 0;

  // Every log line (with "level: " prefix when withLevel) joined by '\n'.
  std::string LogText(bool withLevel = false) const;
  std::vector<std::string> LogLines(int level = 0) const;  // 0: every level
  std::vector<std::string> Boxes() const;
  bool Logged(const std::string& needle) const;  // some log line contains the text
  int Count(ShellEvent::Kind kind) const;
  void Clear();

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
  bool EscapeKeyDown() override { return escapeDown; }
  void WaitCursorShown() override;
  void WaitCursorRestored() override;
  void DevViewChanged() override;
  void LinkIconChanged(int value) override;
  void PlaySound(Sound sound) override;

 private:
  bool waitingForNext_ = false;
};

// Installs a shell for the lifetime of the guard.
class ScopedShell {
 public:
  explicit ScopedShell(ShellServices* shell) : previous_(InstallShell(shell)) {}
  ~ScopedShell() { InstallShell(previous_); }
  ScopedShell(const ScopedShell&) = delete;
  ScopedShell& operator=(const ScopedShell&) = delete;

 private:
  ShellServices* previous_;
};

}  // namespace zx
