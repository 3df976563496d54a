/*
 * Puts the engine's free functions for logs, boxes, progress and status in front of whichever
 * shell is installed, with standard error as the fallback. Text is formatted and percentages are
 * worked out here, so a shell receives finished strings and numbers. The progress calls share one
 * global dialog: ShowWorkDialog creates it, WorkDlgSetRange sets the scale, the position and poll
 * calls use it, and CloseWorkDialog frees it. Without a dialog, position calls do nothing and
 * polls report no cancel.
 */
#include "services/shell.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/timeout.h"

CWorkDialog* gWorkDialog = nullptr;
TMsgLogState gMsgLog;
TDevViewState gDevView;

namespace zx {
namespace {

const char* LevelName(int level) {
  switch (level) {
    case kMsgInfo:
      return "info";
    case kMsgResult:
      return "result";
    case kMsgError:
      return "error";
    default:
      return "severe";
  }
}

class ConsoleShell final : public ShellServices {
 public:
  void LogLine(int level, const std::string& text) override {
    std::fprintf(stderr, "[%s] %s\n", LevelName(level), text.c_str());
  }
  int ShowBox(const std::string& text, TMsgBoxCode code) override {
    std::fprintf(stderr, "[box] %s\n", text.c_str());
    return DefaultButton(code);
  }
};

// Built on first use, so Shell() has a fallback even when called while other globals are still
// being initialised.
ConsoleShell& Console() {
  static ConsoleShell shell;
  return shell;
}

// Not owned: the installer keeps the shell alive until another replaces it. Null selects the
// console.
ShellServices* gShell = nullptr;
ProductBuild gBuild = ProductBuild::kParallel;

}  // namespace

void SetProductBuild(ProductBuild build) {
  gBuild = build;
}

ProductBuild CurrentProductBuild() {
  return gBuild;
}

const char* ProductName() {
  return gBuild == ProductBuild::kUsb ? "Zentrix-R7USB" : "Zentrix-R7PL/USB";
}

ShellServices& Shell() {
  return gShell ? *gShell : Console();
}

// Hands back the previous shell, possibly null, so that a caller can restore it. Nested installs
// must be undone in reverse order.
ShellServices* InstallShell(ShellServices* shell) {
  ShellServices* previous = gShell;
  gShell = shell;
  return previous;
}

int DefaultButton(TMsgBoxCode code) {
  switch (code & ~3u) {
    case kBoxYesNo:
    case kBoxYesNoCancel:
      return kIdYes;
    case kBoxAbortRetryIgnore:
      return kIdAbort;
    default:
      return kIdOk;
  }
}

WaitCursor::WaitCursor() {
  Shell().WaitCursorShown();
}

// Looks the shell up again, so the shell must not be swapped while a cursor guard lives, or one
// shell gets the show and another the restore.
WaitCursor::~WaitCursor() {
  Shell().WaitCursorRestored();
}

// Cuts the result to size - 1 characters, as the terminating zero takes one place: 512 keeps at
// most 511. A formatting error gives an empty string. size must not be 0, and the caller still
// owns args and ends it.
std::string FormatBounded(size_t size, const char* format, va_list args) {
  std::vector<char> buf(size);
  const int n = std::vsnprintf(buf.data(), size, format, args);
  if (n < 0) return std::string();
  return std::string(buf.data());
}

}  // namespace zx

// ---- Message log --------------------------------------------------------------------------

int PrintMsg(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = zx::FormatBounded(512, format, args);
  va_end(args);
  zx::Shell().LogLine(level, line);
  return 1;
}

// Runs of line breaks count as one separator, so blank lines inside the text vanish:
// "\r\nA\n\nB\n" logs an empty line, "A" and "B".
void PrintMsgLines(const char* text) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    const char* start = p;
    while (*p && *p != '\r' && *p != '\n')
      ++p;
    const auto length = static_cast<size_t>(p - start);
    // A piece before a run of line breaks is a line even when empty (only the first can be);
    // the rest after the last run only when it holds something.
    if (*p != '\0' || length > 0) zx::Shell().LogLine(kMsgInfo, std::string(start, length));
    while (*p == '\r' || *p == '\n')
      ++p;
  }
}

void PrintMsgHex(const char* label, uint32_t value) {
  char digits[12];
  std::snprintf(digits, sizeof digits, "%x", value);
  // The label goes through %s, so percent signs in it stay plain text. Label "Addr " with value
  // 0x1F logs "Addr 1fh".
  PrintMsg(kMsgInfo, "%s%sh", label ? label : "", digits);
}

void OpenLogWithPrefix(const char* prefix) {
  zx::Shell().OpenLogFile(prefix ? prefix : "");
}

void PrintStatisticsLines() {
  zx::Shell().AddStatisticsLines();
}

void StartLogTimer() {
  gMsgLog.opStartTick = GetTickMs();
}

void PrintElapsedTime() {
  char text[20];
  // The difference is taken modulo 2^32, so a tick wrap does no harm: start 0xFFFFFFF0 and now
  // 0x10 give 32 ms.
  FormatElapsedMs(static_cast<uint32_t>(GetTickMs() - gMsgLog.opStartTick), text);
  PrintMsg(kMsgInfo, "%s", text);
}

void FlushToLogFile() {
  zx::Shell().FlushLog();
}
void SetLogPrintBuffer(const void* buffer) {
  gMsgLog.printBuffer = buffer;
}
void EnableLogPrint(int flag) {
  gMsgLog.printEnabled = flag;
}

// ---- Message boxes ------------------------------------------------------------------------

int ShowMsgBoxCode(const char* text, TMsgBoxCode code) {
  return zx::Shell().ShowBox(text ? text : "", code);
}

// Declares args and var in the calling function, so it can be used once per function, and the last
// named parameter must be the format.
#define ZX_FORMAT_INTO(var, size, format)                        \
  va_list args;                                                  \
  va_start(args, format);                                        \
  const std::string var = zx::FormatBounded(size, format, args); \
  va_end(args)

void InfoBox(const char* format, ...) {
  ZX_FORMAT_INTO(text, 260, format);
  ShowMsgBoxCode(text.c_str(), kBoxOk | kIconInformation);
}

void WarningBox(const char* format, ...) {
  ZX_FORMAT_INTO(text, 260, format);
  ShowMsgBoxCode(text.c_str(), kBoxOk | kIconExclamation);
}

int ErrorBox(const char* format, ...) {
  ZX_FORMAT_INTO(text, 260, format);
  return ShowMsgBoxCode(text.c_str(), kBoxOk | kIconStop);
}

int MsgBoxFmt(TMsgBoxCode code, const char* format, ...) {
  ZX_FORMAT_INTO(text, 256, format);
  // Keeps the low 16 bits as a signed number; answers up to 32767 pass unchanged.
  return static_cast<int16_t>(ShowMsgBoxCode(text.c_str(), code));
}

#undef ZX_FORMAT_INTO

int AskOkCancel(const char* text) {
  return ShowMsgBoxCode(text, kBoxOkCancel | kIconQuestion) == kIdOk;
}

int AskYesNo(const char* text) {
  return ShowMsgBoxCode(text, kBoxYesNo | kIconQuestion) == kIdYes;
}

// Returns its own codes, not button ids: 0 retry, 1 ignore, 2 for abort or any other answer.
int AskAbortRetryIgnore(const char* text) {
  switch (ShowMsgBoxCode(text, kBoxAbortRetryIgnore | kIconQuestion)) {
    case kIdRetry:
      return 0;
    case kIdIgnore:
      return 1;
    default:
      return 2;
  }
}

// ---- Progress dialog ----------------------------------------------------------------------

CWorkDialog::CWorkDialog(const char* t, int buttons) : title(t ? t : ""), withButtons(buttons) {}

void CWorkDialog::SetPos(int pos) {
  position = pos;
  int percent;
  if (unitsPerPercent > 0.0f) {
    const float p = static_cast<float>(pos) / unitsPerPercent;
    // Limits are tested before the cast because converting an out-of-range float to int is
    // undefined. The cast drops the fraction: at 2 units per percent, position 51 gives 25.
    percent = p >= static_cast<float>(INT_MAX)   ? INT_MAX
              : p <= static_cast<float>(INT_MIN) ? INT_MIN
                                                 : static_cast<int>(p);
  } else {
    percent = pos > 0 ? 100 : 0;  // a total of 0: nothing to measure against
  }
  // Spares the shell a call when a small step leaves the whole percent as it was, such as 50 to 51
  // at 2 units per percent.
  if (percent == shownPercent) return;
  shownPercent = percent > 100 ? 100 : percent;
  zx::Shell().WorkDialogProgress(*this, percent);
}

void ShowWorkDialog(const char* title, int withButtons) {
  CloseWorkDialog();
  gWorkDialog = new CWorkDialog(title, withButtons);
  gWorkDialog->created = 1;
  zx::Shell().WorkDialogShown(*gWorkDialog);
  // Initialisation: 0% shown.
  gWorkDialog->shownPercent = 1;
  gWorkDialog->step = 1;
  gWorkDialog->unitsPerPercent = 1.0f;
  // The preset shownPercent of 1 differs from 0, so this call reaches the shell; a preset of 0
  // would make SetPos return early.
  gWorkDialog->SetPos(0);
}

void CloseWorkDialog() {
  if (!gWorkDialog) return;
  CWorkDialog* dialog = gWorkDialog;
  // Cleared before the shell is told, so a nested close finds no dialog and cannot delete it
  // twice. The object lives until the callback returns, so a shell must not keep the reference.
  gWorkDialog = nullptr;
  zx::Shell().WorkDialogClosed(*dialog);
  delete dialog;
}

void WorkDlgSetRange(int total, int position, int step) {
  if (!gWorkDialog) return;
  gWorkDialog->step = step;
  // A total of 50 gives 0.5 units per percent, so position 10 shows 20%. A total of 0 or less
  // takes the branch in SetPos that shows 0 or 100.
  gWorkDialog->unitsPerPercent = static_cast<float>(static_cast<double>(total) / 100.0);
  gWorkDialog->SetPos(position);
}

void WorkDlgSetPos(int position) {
  if (gWorkDialog) gWorkDialog->SetPos(position);
}

void WorkDlgStep() {
  if (gWorkDialog) gWorkDialog->SetPos(gWorkDialog->position + gWorkDialog->step);
}

void WorkDlgAdvance(int n) {
  if (gWorkDialog) gWorkDialog->SetPos(gWorkDialog->position + n);
}

int WorkDlgPoll() {
  if (!gWorkDialog) return 0;
  if (gWorkDialog->withButtons && zx::Shell().EscapeKeyDown()) gWorkDialog->cancel = 1;
  zx::Shell().WorkDialogPump(*gWorkDialog);
  // Read again through the global, since the pump may have closed the dialog. A set cancel stays
  // set for later polls until WorkDlgWaitNext clears it.
  return gWorkDialog ? gWorkDialog->cancel : 0;
}

int PollUserBreak() {
  return WorkDlgPoll();
}

int WorkDlgWaitNext() {
  if (!gWorkDialog) return 1;
  CWorkDialog& dialog = *gWorkDialog;
  if (dialog.withButtons) zx::Shell().WorkDialogShowNext(dialog);
  // Drops a cancel left from earlier polling. The flags are cleared after WorkDialogShowNext, so a
  // shell must give its answer from the pump, not from that call. The dialog must stay open
  // throughout the loop.
  dialog.cancel = 0;
  dialog.next = 0;
  // A dialog without buttons has no Next: nothing could end the wait, so it counts as Cancel.
  if (!dialog.withButtons) return dialog.cancel = 1;
  while (!dialog.cancel && !dialog.next)
    zx::Shell().WorkDialogPump(dialog);
  return dialog.cancel;
}

int WaitNextStep() {
  return WorkDlgWaitNext();
}
// Reads the flag without pumping, so it sees a cancel only after a poll or wait has let the shell
// set it.
int IsUserBreak() {
  return gWorkDialog ? gWorkDialog->cancel : 0;
}

// ---- Status pane --------------------------------------------------------------------------

void FormatHex8(uint32_t value, char* out) {
  // Writes nine characters and a zero, so out needs at least 10 bytes: 0xAB becomes "000000ABh".
  std::snprintf(out, 16, "%08Xh", value);
}

void SetChecksumField(uint32_t value) {
  gDevView.checksum = value;
  FormatHex8(value, gDevView.checksumText);
}

// The sum wraps modulo 2^32: 0xFFFFFFFF plus 2 gives 1.
void AddToChecksumField(uint32_t value) {
  SetChecksumField(gDevView.checksum + value);
}

void MarkChecksumBaseline() {
  gDevView.baseline = gDevView.checksum;
  gDevView.changed = 0;
}

// The change latches when asked: with baseline 5, asking at 7 gives 1, and it stays 1 after a
// return to 5 until a new baseline is marked.
int IsChecksumChanged() {
  if (gDevView.checksum != gDevView.baseline) gDevView.changed = 1;
  return gDevView.changed;
}

void SetFileNameField(const char* name) {
  gDevView.fileName = name ? name : "";
}
void SetVectorCountField(int count) {
  gDevView.vectorCount = count;
}
// The field setters above only store values; this call tells the shell about them.
void RefreshDevView() {
  zx::Shell().DevViewChanged();
}

void SetLinkIcon(int value) {
  zx::Shell().LinkIconChanged(value);
}

// ---- Sounds -------------------------------------------------------------------------------

void PlayDing() {
  zx::Shell().PlaySound(zx::Sound::kDing);
}
void PlayChord() {
  zx::Shell().PlaySound(zx::Sound::kChord);
}

// Deletes the dialog without telling the shell, so no close is reported. The installed shell and
// the product build are kept.
void ResetShellState() {
  delete gWorkDialog;
  gWorkDialog = nullptr;
  gMsgLog = TMsgLogState{};
  gDevView = TDevViewState{};
}
