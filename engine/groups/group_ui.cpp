/*
 * Passes the groups' requests for editors, sheets and the status pane to whichever shell object is
 * installed, and formats the size line shown for a new device. A file-wide pointer names the
 * current shell and falls back to a do-nothing object, so the forwarding functions need no null
 * check. The pointer is looked up on each call, so a newly installed shell takes effect with the
 * next request.
 */
#include "engine/groups/group_ui.h"

#include <cstdio>

#include "services/shell.h"

namespace zx {
namespace {
// A plain base-class object: its default methods change nothing and answer 0 or null.
GroupUi gNoUi;
GroupUi* gUi = &gNoUi;
}  // namespace

GroupUi& GroupUiServices() {
  return *gUi;
}

// The built-in object is returned as null, so a caller can later pass the result straight back to
// restore what was there. The installed object must outlive its use here, since just the pointer
// is kept.
GroupUi* InstallGroupUi(GroupUi* ui) {
  GroupUi* previous = gUi == &gNoUi ? nullptr : gUi;
  gUi = ui != nullptr ? ui : &gNoUi;
  return previous;
}

}  // namespace zx

using zx::GroupUiServices;

void SetDevViewDevice(const TSelectedDevice& device, const TDev* record) {
  GroupUiServices().SetDevice(device, record);
}

namespace {
// The layout fields are set before the device is passed on, so that the shell finds the new kind
// and size when SetDevice runs.
void ShowSized(const TSelectedDevice& device, const TDev* record, int kind, const char* sizeLine) {
  gDevView.sizeLine = sizeLine;
  gDevView.deviceKind = kind;
  gDevView.vectorCount = 0;
  SetDevViewDevice(device, record);
}
}  // namespace

// The count is in hexadecimal and the width in decimal: 32768 cells of 8 bits give "8000hX8".
void ShowMemorySize(const TSelectedDevice& device, const TDev* record, uint32_t cells,
                    int widthBits) {
  char sizeLine[48];
  std::snprintf(sizeLine, sizeof sizeLine, "%XhX%d", static_cast<unsigned>(cells), widthBits);
  ShowSized(device, record, 0, sizeLine);
}

// The count is printed in decimal, unlike a memory's cell count.
void ShowFuseCount(const TSelectedDevice& device, const TDev* record, uint32_t fuses) {
  char sizeLine[24];
  std::snprintf(sizeLine, sizeof sizeLine, "%u", static_cast<unsigned>(fuses));
  ShowSized(device, record, 1, sizeLine);
}

void ShowPofSize(const TSelectedDevice& device, const TDev* record, uint32_t dataSize) {
  char sizeLine[24];
  std::snprintf(sizeLine, sizeof sizeLine, "%u", static_cast<unsigned>(dataSize));
  ShowSized(device, record, 2, sizeLine);
}
int EditBufferDialog(int* editorState, TBuffer* buffer, int blankFlag, int16_t cellBytes,
                     TChecksumRange* range, int size) {
  return GroupUiServices().EditBuffer(editorState, buffer, blankFlag, cellBytes, range, size);
}
int EditMainBufferWords(int* editorState, int blankFlag, TChecksumRange* range) {
  return GroupUiServices().EditMainBufferWords(editorState, blankFlag, range);
}
int EditFuseMapJed(const TSelectedDevice* device, TBuffer* eFuses, TJedLogGroup* group,
                   TFuseMapBuffer* map, int blankFlag) {
  return GroupUiServices().EditFuseMapJed(device, eFuses, group, map, blankFlag);
}
int EditFuseMapEJed(int* editorState, TBuffer* eFuses, TJedLogGroup* group, TFuseMapBuffer* map,
                    int blankBit) {
  return GroupUiServices().EditFuseMapEJed(editorState, eFuses, group, map, blankBit);
}
int EditFuseMap(int* editorState, TBuffer* eFuses, TBuffer* userFuses, TFuseMapBuffer* map,
                int blankBit) {
  return GroupUiServices().EditFuseMap(editorState, eFuses, userFuses, map, blankBit);
}
int EditVectorTable(TVectorTable* table) {
  return GroupUiServices().EditVectorTable(table);
}
int RunParaDialog(int16_t settingsCount, TVarName* names) {
  return GroupUiServices().RunParaDialog(settingsCount, names);
}
int RunOptionsDialog(const TOptionLayout* layout, TOptionBlock* block) {
  return GroupUiServices().RunOptionsDialog(layout, block);
}
int RunOptionPagesDialog(const TOptionLayout* const* pageLayouts) {
  return GroupUiServices().RunOptionPagesDialog(pageLayouts);
}
int RunEOptionsDialog() {
  return GroupUiServices().RunEOptionsDialog();
}
int RunEOptionsPages(const TSplitTable* split) {
  return GroupUiServices().RunEOptionsPages(split);
}
int RunStatConfigDialog() {
  return GroupUiServices().RunStatConfigDialog();
}
