/*
 * Turns the engine's messages to the user into one event list in call order, and answers its
 * questions from queues filled beforehand, so a run needs no display and no user. A box takes the
 * next scripted answer or its default button. A wait for Next is noted in one call and answered by
 * the pump that follows. The query methods scan the same list without changing it.
 */
#include "services/headless_shell.h"

#include <cstdio>

namespace zx {

void HeadlessShell::LogLine(int level, const std::string& text) {
  events.push_back({ShellEvent::kLog, level, text});
  if (echo) std::fprintf(stderr, "[%d] %s\n", level, text.c_str());
}

void HeadlessShell::FlushLog() {
  events.push_back({ShellEvent::kFlush, 0, {}});
}

void HeadlessShell::OpenLogFile(const std::string& prefix) {
  events.push_back({ShellEvent::kOpenLog, 0, prefix});
}

void HeadlessShell::AddStatisticsLines() {
  events.push_back({ShellEvent::kStatistics, 0, {}});
}

// The box is recorded before its answer is chosen, so it appears in the events however it is
// answered. A scripted answer is used up once and is not checked against the buttons in code.
int HeadlessShell::ShowBox(const std::string& text, TMsgBoxCode code) {
  events.push_back({ShellEvent::kBox, code, text});
  if (echo) std::fprintf(stderr, "[box %04X] %s\n", code, text.c_str());
  if (boxAnswers.empty()) return DefaultButton(code);
  const int answer = boxAnswers.front();
  boxAnswers.pop_front();
  return answer;
}

void HeadlessShell::WorkDialogShown(CWorkDialog& dialog) {
  events.push_back({ShellEvent::kWorkShown, dialog.withButtons, dialog.title});
}

void HeadlessShell::WorkDialogClosed(CWorkDialog& dialog) {
  events.push_back({ShellEvent::kWorkClosed, 0, dialog.title});
}

void HeadlessShell::WorkDialogProgress(CWorkDialog&, int percent) {
  events.push_back({ShellEvent::kWorkProgress, percent, {}});
}

void HeadlessShell::WorkDialogShowNext(CWorkDialog&) {
  waitingForNext_ = true;
}

// A pending wait is answered first and returns before polls is counted, so waits do not shift
// cancelAtPoll. With cancelAtPoll at 3, the third ordinary pump sets cancel, and so does each
// later one, because the test is >=.
void HeadlessShell::WorkDialogPump(CWorkDialog& dialog) {
  if (waitingForNext_) {
    waitingForNext_ = false;
    bool cancel = false;
    if (!waitAnswers.empty()) {
      cancel = waitAnswers.front();
      waitAnswers.pop_front();
    }
    (cancel ? dialog.cancel : dialog.next) = 1;
    return;
  }
  ++polls;
  if (cancelAtPoll > 0 && polls >= cancelAtPoll) dialog.cancel = 1;
}

void HeadlessShell::WaitCursorShown() {
  ++waitCursors;
  events.push_back({ShellEvent::kWaitCursor, 1, {}});
}

void HeadlessShell::WaitCursorRestored() {
  --waitCursors;
  events.push_back({ShellEvent::kWaitCursor, 0, {}});
}

void HeadlessShell::DevViewChanged() {
  events.push_back({ShellEvent::kDevView, 0, {}});
}

void HeadlessShell::LinkIconChanged(int value) {
  events.push_back({ShellEvent::kLinkIcon, value, {}});
}

void HeadlessShell::PlaySound(Sound sound) {
  events.push_back({ShellEvent::kSound, sound == Sound::kDing ? 0 : 1, {}});
}

std::string HeadlessShell::LogText(bool withLevel) const {
  std::string out;
  for (const ShellEvent& e : events) {
    if (e.kind != ShellEvent::kLog) continue;
    if (!out.empty()) out += '\n';
    if (withLevel) out += std::to_string(e.value) + ": ";
    out += e.text;
  }
  return out;
}

std::vector<std::string> HeadlessShell::LogLines(int level) const {
  std::vector<std::string> lines;
  for (const ShellEvent& e : events) {
    if (e.kind == ShellEvent::kLog && (level == 0 || e.value == level)) lines.push_back(e.text);
  }
  return lines;
}

std::vector<std::string> HeadlessShell::Boxes() const {
  std::vector<std::string> boxes;
  for (const ShellEvent& e : events) {
    if (e.kind == ShellEvent::kBox) boxes.push_back(e.text);
  }
  return boxes;
}

bool HeadlessShell::Logged(const std::string& needle) const {
  for (const ShellEvent& e : events) {
    if (e.kind == ShellEvent::kLog && e.text.find(needle) != std::string::npos) return true;
  }
  return false;
}

int HeadlessShell::Count(ShellEvent::Kind kind) const {
  int n = 0;
  for (const ShellEvent& e : events)
    n += e.kind == kind;
  return n;
}

// Restarts the poll count, so cancelAtPoll then counts from here. Scripted answers not yet used
// and a pending wait survive.
void HeadlessShell::Clear() {
  events.clear();
  polls = 0;
}

}  // namespace zx
