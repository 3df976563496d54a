// A GroupUi without windows: it records what the groups asked of the shell and answers from a
// script. Tests install it; tools use it to run the groups without a display.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/groups/group_ui.h"

namespace zx {

// The mass-production dialog of a HeadlessGroupUi.
class HeadlessMassProductionView : public MassProductionView {
 public:
  // Called at every pump with the pump's number (from 1); answers what the dialog reports
  // (0 nothing, 1 Ignore, 2 Stop). Tests insert and remove chips from here.
  std::function<int(long pump)> onPump;
  // Called at every repaint: tests see what the dialog shows at that moment.
  std::function<void(bool mainWindow)> onRepaint;

  std::vector<std::string> messages;
  std::vector<std::string> statuses;
  std::vector<std::string> notes;
  std::vector<RowWords> sockets;
  std::vector<std::string> counters;  // "failures/current/target/max" per update
  long pumps = 0;

  void SetMessage(const std::string& text) override { messages.push_back(text); }
  void SetStatus(const std::string& text) override {
    if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
  }
  void SetNote(const std::string& text) override { notes.push_back(text); }
  void SetSocketState(const RowWords& contacts) override { sockets.push_back(contacts); }
  void SetCounters(const std::string& failures, const std::string& current,
                   const std::string& target, const std::string& maxFailures) override {
    counters.push_back(failures + "/" + current + "/" + target + "/" + maxFailures);
  }
  void Repaint(bool mainWindow) override {
    if (onRepaint) onRepaint(mainWindow);
  }
  int PumpMessages() override { return onPump ? onPump(++pumps) : (++pumps, 0); }
};

class HeadlessGroupUi : public GroupUi {
 public:
  // --- script ---
  // Results of the editors and sheets, in order of the calls (empty: 0, closed without OK).
  std::deque<int> answers;
  // Runs when an editor or sheet opens (before it answers): tests edit the block from here.
  std::function<void(const std::string& what)> onOpen;
  // The mass-production dialog: every view OpenMassProductionView hands out forwards to it,
  // so its record outlives the mode. Answer 0 from here to refuse to open one.
  HeadlessMassProductionView massView;
  bool canOpenMassView = true;

  // --- record ---
  std::vector<std::string> calls;  // "EditBuffer", "RunOptionsDialog", ...
  // What the last editor or sheet was given, in words ("state 0, blank 1, cell 2, size 65536"):
  // set before onOpen runs.
  std::string openedWith;
  int massViewsOpen = 0;  // views handed out and not yet destroyed
  // What the last buffer editor was given (the state word as it was when it opened).
  struct BufferEditor {
    int* state = nullptr;
    int stateValue = 0;
    TBuffer* buffer = nullptr;
    int blankFlag = -1;
    int16_t cellBytes = 0;
    TChecksumRange* range = nullptr;
    int size = 0;
  } bufferEditor;

  void SetDevice(const TSelectedDevice& device, const TDev* record) override;
  int EditBuffer(int* editorState, TBuffer* buffer, int blankFlag, int16_t cellBytes,
                 TChecksumRange* range, int size) override;
  int EditMainBufferWords(int* editorState, int blankFlag, TChecksumRange* range) override;
  int EditFuseMapJed(const TSelectedDevice* device, TBuffer* eFuses, TJedLogGroup* group,
                     TFuseMapBuffer* map, int blankFlag) override;
  int EditFuseMapEJed(int* editorState, TBuffer* eFuses, TJedLogGroup* group, TFuseMapBuffer* map,
                      int blankBit) override;
  int EditFuseMap(int* editorState, TBuffer* eFuses, TBuffer* userFuses, TFuseMapBuffer* map,
                  int blankBit) override;
  int EditVectorTable(TVectorTable* table) override;
  int RunParaDialog(int16_t settingsCount, TVarName* names) override;
  int RunOptionsDialog(const TOptionLayout* layout, TOptionBlock* block) override;
  int RunOptionPagesDialog(const TOptionLayout* const* pageLayouts) override;
  int RunEOptionsDialog() override;
  int RunEOptionsPages(const TSplitTable* split) override;
  int RunStatConfigDialog() override;
  std::unique_ptr<MassProductionView> OpenMassProductionView() override;

  // The options block the last RunOptionsDialog was given (tests may change it in onOpen).
  TOptionBlock* optionsBlock = nullptr;
  const TOptionLayout* optionsLayout = nullptr;

 private:
  int Answer(const std::string& what);
};

// Installs a GroupUi for the lifetime of the guard.
class ScopedGroupUi {
 public:
  explicit ScopedGroupUi(GroupUi* ui) : previous_(InstallGroupUi(ui)) {}
  ~ScopedGroupUi() { InstallGroupUi(previous_); }
  ScopedGroupUi(const ScopedGroupUi&) = delete;
  ScopedGroupUi& operator=(const ScopedGroupUi&) = delete;

 private:
  GroupUi* previous_ = nullptr;
};

}  // namespace zx
