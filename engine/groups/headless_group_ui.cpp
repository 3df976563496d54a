/*
 * Stands in for the shell's windows: a request to open an editor or sheet is written down as text
 * and answered from a scripted queue. An editor method first puts its arguments into openedWith,
 * then calls Answer, which logs the name, runs the onOpen hook and takes the next result. That
 * order lets the hook look at the arguments and change the caller's objects before the caller gets
 * its answer. The mass-production dialog goes another way: the views handed out forward to one
 * shared massView.
 */
#include "engine/groups/headless_group_ui.h"

#include <string>
#include <utility>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/vector_table.h"
#include "devicedb/builtin_tables.h"
#include "devicedb/option_block.h"

namespace zx {

namespace {
// Joins the pairs with commas: {state, 0} and {blank, 1} give "state 0, blank 1". A pair adds at
// least a space, so out is empty only before the first one.
std::string Words(std::initializer_list<std::pair<const char*, long long>> items) {
  std::string out;
  for (const auto& [name, value] : items)
    out += (out.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value);
  return out;
}
// A null pointer is written as -1, which keeps a missing state word apart from one that holds 0.
long long StateOf(const int* state) {
  return state != nullptr ? *state : -1;
}
long long SizeOf(const TBuffer* buffer) {
  return buffer != nullptr ? buffer->Size() : -1;
}
long long CellsOf(const TFuseMapBuffer* map) {
  return map != nullptr ? static_cast<long long>(map->Rows()) * map->Columns() : -1;
}
}  // namespace

// The queue is looked at after the hook has run, so onOpen can still push the result for the very
// call it is told about; an empty queue answers 0.
int HeadlessGroupUi::Answer(const std::string& what) {
  calls.push_back(what);
  if (onOpen) onOpen(what);
  if (answers.empty()) return 0;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

void HeadlessGroupUi::SetDevice(const TSelectedDevice&, const TDev*) {
  calls.push_back("SetDevice");
}
int HeadlessGroupUi::EditBuffer(int* editorState, TBuffer* buffer, int blankFlag, int16_t cellBytes,
                                TChecksumRange* range, int size) {
  // Keeps both the pointer and a copy of the state word, because onOpen may change the word
  // through the pointer. The pointers still belong to the caller and are good only while its
  // objects live.
  bufferEditor = {
      editorState, editorState != nullptr ? *editorState : 0, buffer, blankFlag, cellBytes, range,
      size};
  openedWith = Words({{"state", StateOf(editorState)},
                      {"blank", blankFlag},
                      {"cell", cellBytes},
                      {"size", size},
                      {"buffer", SizeOf(buffer)},
                      {"range", range != nullptr ? range->start : -1},
                      {"to", range != nullptr ? range->end : -1}});
  return Answer("EditBuffer");
}
int HeadlessGroupUi::EditMainBufferWords(int* editorState, int blankFlag, TChecksumRange* range) {
  openedWith = Words({{"state", StateOf(editorState)},
                      {"blank", blankFlag},
                      {"range", range != nullptr ? range->start : -1},
                      {"to", range != nullptr ? range->end : -1}});
  return Answer("EditMainBufferWords");
}
int HeadlessGroupUi::EditFuseMapJed(const TSelectedDevice* device, TBuffer* eFuses, TJedLogGroup*,
                                    TFuseMapBuffer* map, int blankFlag) {
  openedWith = Words({{"device", device != nullptr ? 1 : 0},
                      {"E-field", SizeOf(eFuses)},
                      {"map", CellsOf(map)},
                      {"blank", blankFlag}});
  return Answer("EditFuseMapJed");
}
int HeadlessGroupUi::EditFuseMapEJed(int* editorState, TBuffer* eFuses, TJedLogGroup*,
                                     TFuseMapBuffer* map, int blankBit) {
  openedWith = Words({{"state", StateOf(editorState)},
                      {"E-field", SizeOf(eFuses)},
                      {"map", CellsOf(map)},
                      {"blank", blankBit}});
  return Answer("EditFuseMapEJed");
}
int HeadlessGroupUi::EditFuseMap(int* editorState, TBuffer* eFuses, TBuffer* userFuses,
                                 TFuseMapBuffer* map, int blankBit) {
  openedWith = Words({{"state", StateOf(editorState)},
                      {"E-field", SizeOf(eFuses)},
                      {"user code", SizeOf(userFuses)},
                      {"map", CellsOf(map)},
                      {"blank", blankBit}});
  return Answer("EditFuseMap");
}
int HeadlessGroupUi::EditVectorTable(TVectorTable* table) {
  openedWith = Words({{"record", table != nullptr ? table->recordSize : -1},
                      {"vectors", table != nullptr ? table->count : -1}});
  return Answer("EditVectorTable");
}
int HeadlessGroupUi::RunParaDialog(int16_t settingsCount, TVarName* names) {
  openedWith = Words({{"settings", settingsCount}, {"names", names != nullptr ? 1 : 0}});
  return Answer("RunParaDialog");
}
int HeadlessGroupUi::RunOptionsDialog(const TOptionLayout* layout, TOptionBlock* block) {
  optionsLayout = layout;
  optionsBlock = block;
  openedWith =
      Words({{"checks", layout != nullptr ? layout->checkCount : -1},
             {"radios", layout != nullptr ? layout->radioCount : -1},
             {"numbers", layout != nullptr ? layout->numberCount : -1},
             {"flags", block != nullptr ? static_cast<long long>(block->optionFlags) : -1}});
  return Answer("RunOptionsDialog");
}
int HeadlessGroupUi::RunOptionPagesDialog(const TOptionLayout* const* pageLayouts) {
  long long pages = 0;
  // The limit is tested before the element is read, so a list without a closing null is read no
  // further than kMaxOptionPages entries. Two layouts and a null give "layouts 2"; a null list
  // gives 0.
  while (pageLayouts != nullptr && pages < kMaxOptionPages && pageLayouts[pages] != nullptr)
    ++pages;
  openedWith = Words({{"layouts", pages}});
  return Answer("RunOptionPagesDialog");
}
int HeadlessGroupUi::RunEOptionsDialog() {
  // There are no arguments to describe, so the text of the previous dialog is removed rather than
  // left to pass for this one.
  openedWith.clear();
  return Answer("RunEOptionsDialog");
}
int HeadlessGroupUi::RunEOptionsPages(const TSplitTable* split) {
  openedWith = Words({{"pages", split != nullptr ? split->pages : -1}});
  return Answer("RunEOptionsPages");
}
int HeadlessGroupUi::RunStatConfigDialog() {
  openedWith.clear();
  return Answer("RunStatConfigDialog");
}
namespace {
// A view that forwards to the UI's record.
class ForwardingView : public MassProductionView {
 public:
  // The counter is held by reference, so massViewsOpen follows the lifetime of the view; the
  // HeadlessGroupUi must outlive every view it hands out.
  ForwardingView(HeadlessMassProductionView& target, int& open) : target_(target), open_(open) {
    ++open_;
  }
  ~ForwardingView() override { --open_; }
  void SetMessage(const std::string& text) override { target_.SetMessage(text); }
  void SetStatus(const std::string& text) override { target_.SetStatus(text); }
  void SetNote(const std::string& text) override { target_.SetNote(text); }
  void SetSocketState(const RowWords& contacts) override { target_.SetSocketState(contacts); }
  void SetCounters(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d) override {
    target_.SetCounters(a, b, c, d);
  }
  void Repaint(bool mainWindow) override { target_.Repaint(mainWindow); }
  int PumpMessages() override { return target_.PumpMessages(); }

 private:
  HeadlessMassProductionView& target_;
  int& open_;
};
}  // namespace

std::unique_ptr<MassProductionView> HeadlessGroupUi::OpenMassProductionView() {
  calls.push_back("OpenMassProductionView");
  // The call is logged even when it is refused with null. No result is taken from answers here,
  // and onOpen does not run.
  if (!canOpenMassView) return nullptr;
  return std::make_unique<ForwardingView>(massView, massViewsOpen);
}

}  // namespace zx
