#include "engine/groups/headless_group_ui.h"

#include <utility>

namespace zx {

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
  bufferEditor = {
      editorState, editorState != nullptr ? *editorState : 0, buffer, blankFlag, cellBytes, range,
      size};
  return Answer("EditBuffer");
}
int HeadlessGroupUi::EditMainBufferWords(int*, int, TChecksumRange*) {
  return Answer("EditMainBufferWords");
}
int HeadlessGroupUi::EditFuseMapJed(const TSelectedDevice*, TBuffer*, TJedLogGroup*,
                                    TFuseMapBuffer*, int) {
  return Answer("EditFuseMapJed");
}
int HeadlessGroupUi::EditFuseMapEJed(int*, TBuffer*, TJedLogGroup*, TFuseMapBuffer*, int) {
  return Answer("EditFuseMapEJed");
}
int HeadlessGroupUi::EditFuseMap(int*, TBuffer*, TBuffer*, TFuseMapBuffer*, int) {
  return Answer("EditFuseMap");
}
int HeadlessGroupUi::EditVectorTable(TVectorTable*) {
  return Answer("EditVectorTable");
}
int HeadlessGroupUi::RunParaDialog(int16_t, TVarName*) {
  return Answer("RunParaDialog");
}
int HeadlessGroupUi::RunOptionsDialog(const TOptionLayout* layout, TOptionBlock* block) {
  optionsLayout = layout;
  optionsBlock = block;
  return Answer("RunOptionsDialog");
}
int HeadlessGroupUi::RunOptionPagesDialog(const TOptionLayout* const*) {
  return Answer("RunOptionPagesDialog");
}
int HeadlessGroupUi::RunEOptionsDialog() {
  return Answer("RunEOptionsDialog");
}
int HeadlessGroupUi::RunEOptionsPages(const TSplitTable*) {
  return Answer("RunEOptionsPages");
}
int HeadlessGroupUi::RunStatConfigDialog() {
  return Answer("RunStatConfigDialog");
}
namespace {
// A view that forwards to the UI's record.
class ForwardingView : public MassProductionView {
 public:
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
  if (!canOpenMassView) return nullptr;
  return std::make_unique<ForwardingView>(massView, massViewsOpen);
}

}  // namespace zx
