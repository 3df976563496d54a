// What the algorithm groups need of the shell beyond the message log, boxes and progress
// dialog of services/shell.h: the device status pane's device fields, the editors, the option,
// parameter and configuration sheets, the statistics settings dialog and the mass-production
// dialog.
//
// The groups call the free functions below (EditBufferDialog, RunOptionsDialog, ...); they
// forward to the one installed zx::GroupUi: the Qt shell's in the program, a
// zx::HeadlessGroupUi (headless_group_ui.h) in tests. Until one is installed, every editor and
// sheet answers "closed without OK" and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicedb/option_layout.h"
#include "devicedb/pin_desc.h"

class TBuffer;
class TDev;
class TJedLogGroup;
class TFuseMapBuffer;
class TLogDev;
class TProgramableDevGroup;
class TVarName;
class TVectorTable;
struct TChecksumRange;
struct TSelectedDevice;
struct TOptionBlock;

namespace zx {

// The modeless mass-production dialog as the engine drives it.
class MassProductionView {
 public:
  virtual ~MassProductionView() = default;
  virtual void SetMessage(const std::string& text) = 0;
  // Shown only when it changed.
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetNote(const std::string& text) = 0;
  // The socket picture: the positions in `contacts`, in the colour gMassResultColour.
  virtual void SetSocketState(const RowWords& contacts) = 0;
  // The four counter texts: failures, current count, target count, maximum failures.
  virtual void SetCounters(const std::string& failures, const std::string& current,
                           const std::string& target, const std::string& maxFailures) = 0;
  // Repaints the dialog (and, with `mainWindow`, the main window).
  virtual void Repaint(bool /*mainWindow*/) {}
  // Handles at most one pending message: 2 after Stop, 1 after Ignore, else 0. A Stop or an
  // Ignore pressed between two calls is kept until a call reports it.
  virtual int PumpMessages() = 0;
};

class GroupUi {
 public:
  virtual ~GroupUi() = default;

  // ---- Device status pane ----
  // Fills the pane's device fields from the selected device and its record.
  virtual void SetDevice(const TSelectedDevice& /*device*/, const TDev* /*record*/) {}

  // ---- Editors (modal; nonzero when closed with OK) ----
  // The buffer editor over `buffer` with cells of `cellBytes` bytes; it keeps its state in
  // *editorState between openings and marks the buffer modified when it changed bytes.
  virtual int EditBuffer(int* /*editorState*/, TBuffer* /*buffer*/, int /*blankFlag*/,
                         int16_t /*cellBytes*/, TChecksumRange* /*range*/, int /*size*/) {
    return 0;
  }
  // The same editor over gMainBuffer with 16-bit words.
  virtual int EditMainBufferWords(int* /*editorState*/, int /*blankFlag*/,
                                  TChecksumRange* /*range*/) {
    return 0;
  }
  // The fuse-map editor over gMainBuffer and the map's fuse code (E-field fuses or null).
  virtual int EditFuseMapJed(const TSelectedDevice* /*device*/, TBuffer* /*eFuses*/,
                             TJedLogGroup* /*group*/, TFuseMapBuffer* /*map*/, int /*blankFlag*/) {
    return 0;
  }
  virtual int EditFuseMapEJed(int* /*editorState*/, TBuffer* /*eFuses*/, TJedLogGroup* /*group*/,
                              TFuseMapBuffer* /*map*/, int /*blankBit*/) {
    return 0;
  }
  virtual int EditFuseMap(int* /*editorState*/, TBuffer* /*eFuses*/, TBuffer* /*userFuses*/,
                          TFuseMapBuffer* /*map*/, int /*blankBit*/) {
    return 0;
  }
  // The test-vector editor.
  virtual int EditVectorTable(TVectorTable* /*table*/) { return 0; }

  // ---- Sheets ----
  // "Programming Parameters" over the kernel's settings.
  virtual int RunParaDialog(int16_t /*settingsCount*/, TVarName* /*names*/) { return 0; }
  // "Device Operation Option" over a copy of the block; copies it back on OK.
  virtual int RunOptionsDialog(const TOptionLayout* /*layout*/, TOptionBlock* /*block*/) {
    return 0;
  }
  // "Configuration" over the option pages (gOptionPages), page i laid out by pageLayouts[i].
  virtual int RunOptionPagesDialog(const TOptionLayout* const* /*pageLayouts*/) { return 0; }
  // "Configuration" on one page over the kernel's configuration layout and block.
  virtual int RunEOptionsDialog() { return 0; }
  // "Configuration" over the pages of the selected set's split table.
  virtual int RunEOptionsPages(const TSplitTable* /*split*/) { return 0; }
  // The statistics settings dialog over gStatCounters.
  virtual int RunStatConfigDialog() { return 0; }

  // ---- Mass production ----
  // Creates and shows the modeless dialog; null when none can be shown (mass production then
  // does not start).
  virtual std::unique_ptr<MassProductionView> OpenMassProductionView() { return nullptr; }
};

// The installed implementation (a do-nothing one until something is installed).
GroupUi& GroupUiServices();
// Installs `ui` (not owned; nullptr restores the do-nothing one); returns the previous.
GroupUi* InstallGroupUi(GroupUi* ui);

}  // namespace zx

// The forwarding functions the groups call.
void SetDevViewDevice(const TSelectedDevice& device, const TDev* record);
// The status pane's layout for a new device, each followed by SetDevViewDevice: every group
// that is created for a device calls one of them, so the pane never keeps the layout of the
// device before.
// A memory device: kind 0, the size line "%XhX%d" of its cell count and cell width in bits.
void ShowMemorySize(const TSelectedDevice& device, const TDev* record, uint32_t cells,
                    int widthBits);
// A fuse-map (logic) device: kind 1, the size line its fuse count, vector count 0.
void ShowFuseCount(const TSelectedDevice& device, const TDev* record, uint32_t fuses);
// A POF device: kind 2, the size line its data size, vector count 0.
void ShowPofSize(const TSelectedDevice& device, const TDev* record, uint32_t dataSize);
int EditBufferDialog(int* editorState, TBuffer* buffer, int blankFlag, int16_t cellBytes,
                     TChecksumRange* range, int size);
int EditMainBufferWords(int* editorState, int blankFlag, TChecksumRange* range);
int EditFuseMapJed(const TSelectedDevice* device, TBuffer* eFuses, TJedLogGroup* group,
                   TFuseMapBuffer* map, int blankFlag);
int EditFuseMapEJed(int* editorState, TBuffer* eFuses, TJedLogGroup* group, TFuseMapBuffer* map,
                    int blankBit);
int EditFuseMap(int* editorState, TBuffer* eFuses, TBuffer* userFuses, TFuseMapBuffer* map,
                int blankBit);
int EditVectorTable(TVectorTable* table);
int RunParaDialog(int16_t settingsCount, TVarName* names);
int RunOptionsDialog(const TOptionLayout* layout, TOptionBlock* block);
int RunOptionPagesDialog(const TOptionLayout* const* pageLayouts);
int RunEOptionsDialog();
int RunEOptionsPages(const TSplitTable* split);
int RunStatConfigDialog();
