// The engine's view of the application shell: the message log, message boxes, the progress
// dialog, the device status pane and the pass/fail sounds.
//
// Everything below the shell calls the free functions declared here (PrintMsg, InfoBox,
// ShowWorkDialog, ...). They forward to the one installed zx::ShellServices: the Qt shell
// in the program, a HeadlessShell in tests and tools.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Level of a message-log line.
enum TMsgLevel : int {
  kMsgInfo = 1,
  kMsgResult = 2,
  kMsgError = 3,
  kMsgSevere = 4,
  kMsgFatal = 5,
};

// Buttons (code with the two low bits cleared) and icon (low two bits) of a message box.
using TMsgBoxCode = uint16_t;
enum : TMsgBoxCode {
  kBoxOk = 0x0000,
  kBoxYesNo = 0x0300,
  kBoxYesNoCancel = 0x0B00,
  kBoxOkCancel = 0x0C00,
  kBoxAbortRetryIgnore = 0x7000,
  kIconStop = 0,
  kIconExclamation = 1,
  kIconInformation = 2,
  kIconQuestion = 3,
};

// Button results.
enum : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

namespace zx {

// The program that runs: ZxPar (the parallel-port build) or ZxUsb (the USB build). Both share
// every library; the product name in the texts, the caption of every message box and the few
// commands that differ follow this one setting, installed at start.
enum class ProductBuild { kParallel, kUsb };
void SetProductBuild(ProductBuild build);
ProductBuild CurrentProductBuild();
// "Zentrix-R7PL/USB", or "Zentrix-R7USB" in the USB build: the caption of every message box
// and the product name in the texts that name it.
const char* ProductName();

}  // namespace zx

// The progress dialog of a running command. The engine reads and writes its fields
// directly; the shell draws it.
class CWorkDialog {
 public:
  CWorkDialog(const char* title, int withButtons);

  // Moves the bar: percent := position / unitsPerPercent (truncated); redraws only when
  // the percent changed. The shown percent is at most 100.
  void SetPos(int position);

  std::string title;
  int withButtons;
  int cancel = 0;        // set by Cancel or Escape
  int next = 0;          // set by Next
  int shownPercent = 1;  // percentage last shown
  int position = 0;
  int step = 1;
  float unitsPerPercent = 1.0f;
  int created = 0;  // the shell created a window for it
};

// The current progress dialog, or null.
extern CWorkDialog* gWorkDialog;

// What the engine sets in the message log view.
struct TMsgLogState {
  uint32_t opStartTick = 0;           // millisecond tick at the start of the current operation
  const void* printBuffer = nullptr;  // the TBuffer that hex-dump printing reads
  int printEnabled = 0;
};
extern TMsgLogState gMsgLog;

// The fields of the device status pane that the engine sets.
struct TDevViewState {
  uint32_t checksum = 0;
  char checksumText[16] = {};  // "%08Xh"
  uint32_t baseline = 0;       // checksum after the last load
  int changed = 0;
  std::string fileName;
  std::string sizeLine;
  int vectorCount = 0;
  int deviceKind = 0;                      // 0 memory, 1 fuse map, 2 POF
  const int32_t* const* vccRef = nullptr;  // address of the engine's pointer to the VCC value
  const int32_t* const* vppRef = nullptr;
};
extern TDevViewState gDevView;

namespace zx {

enum class Sound { kDing, kChord };

// What a shell provides. Every call comes from the one GUI thread.
class ShellServices {
 public:
  virtual ~ShellServices() = default;

  // Message log.
  virtual void LogLine(int level, const std::string& text) = 0;
  virtual void FlushLog() {}
  // The log continues in a new file named after the prefix and the time.
  virtual void OpenLogFile(const std::string& /*prefix*/) {}
  // The statistics block's lines (a separator, an empty line and the four counters), when the
  // log exists.
  virtual void AddStatisticsLines() {}

  // A modal box with the product caption; returns the button result (kIdOk ...).
  virtual int ShowBox(const std::string& text, TMsgBoxCode code) = 0;

  // Progress dialog.
  virtual void WorkDialogShown(CWorkDialog&) {}
  virtual void WorkDialogClosed(CWorkDialog&) {}
  virtual void WorkDialogProgress(CWorkDialog&, int /*unclampedPercent*/) {}
  // Handles at most one pending message of the dialog (which may set cancel or next).
  virtual void WorkDialogPump(CWorkDialog&) {}
  virtual void WorkDialogShowNext(CWorkDialog&) {}
  virtual bool EscapeKeyDown() { return false; }

  // The application's wait cursor, in place of a progress dialog for a short step: shown,
  // then the normal cursor restored. Calls come in pairs.
  virtual void WaitCursorShown() {}
  virtual void WaitCursorRestored() {}

  // Status pane: repaint after the engine changed gDevView.
  virtual void DevViewChanged() {}

  // The main window's programmer-link indicator changed (0 no programmer, else the port
  // number); the shell repaints its status bar.
  virtual void LinkIconChanged(int /*value*/) {}

  virtual void PlaySound(Sound) {}
};

// The installed shell. Until one is installed, a console shell writes log lines and boxes
// to standard error and answers every box with its first button.
ShellServices& Shell();
// Installs `shell` (not owned; nullptr restores the console shell); returns the previous.
ShellServices* InstallShell(ShellServices* shell);

// The first button of a box code: what a box answers when nobody is there to press one.
int DefaultButton(TMsgBoxCode code);

// Shows the application's wait cursor for its lifetime: the normal cursor comes back on every
// way out of the scope that holds it.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// vsnprintf into a fixed buffer of `size` bytes (the shell's buffers are fixed-size).
std::string FormatBounded(size_t size, const char* format, va_list args);

}  // namespace zx

// Message log.
int PrintMsg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A text of several lines at level 1, one log line per piece: every run of CR and LF ends a
// piece, a text that begins with a line break gives an empty first line, and what follows the
// last run is a line when it is not empty. Each piece is printed as it stands.
void PrintMsgLines(const char* text);
// The label and the value in lower-case hexadecimal followed by "h" ("Address 1a2bh"), level 1.
void PrintMsgHex(const char* label, uint32_t value);
// The log continues in a new file: the data folder, the prefix, "_", the time and ".log".
void OpenLogWithPrefix(const char* prefix);
// The statistics block's lines at the end of the log.
void PrintStatisticsLines();
void StartLogTimer();
void PrintElapsedTime();
void FlushToLogFile();
void SetLogPrintBuffer(const void* buffer);
void EnableLogPrint(int flag);

// Message boxes.
void InfoBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WarningBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ShowMsgBoxCode(const char* text, TMsgBoxCode code);
int MsgBoxFmt(TMsgBoxCode code, const char* format, ...) __attribute__((format(printf, 2, 3)));
int AskOkCancel(const char* text);
int AskYesNo(const char* text);
int AskAbortRetryIgnore(const char* text);  // 2 Abort, 0 Retry, 1 Ignore

// Progress dialog.
void ShowWorkDialog(const char* title, int withButtons);
void CloseWorkDialog();
void WorkDlgSetRange(int total, int position, int step);
void WorkDlgSetPos(int position);
void WorkDlgStep();
void WorkDlgAdvance(int n);
int WorkDlgPoll();
int PollUserBreak();
int WorkDlgWaitNext();
int WaitNextStep();
int IsUserBreak();

// Status pane.
void FormatHex8(uint32_t value, char* out);
void SetChecksumField(uint32_t value);
void AddToChecksumField(uint32_t value);
void MarkChecksumBaseline();
int IsChecksumChanged();
void SetFileNameField(const char* name);
void SetVectorCountField(int count);
void RefreshDevView();

// Programmer-link indicator of the main window's status bar.
void SetLinkIcon(int value);

// Sounds.
void PlayDing();
void PlayChord();

// Clears the progress dialog, the log and pane fields (tests).
void ResetShellState();
