/*
 * Runs the editors, sheets and settings dialogs modally over the owner window and answers 1 when
 * one was accepted, 0 when it was cancelled or its data is absent. The fuse editors share
 * RunFuseEditor, which edits linear fuses and carries them back into the map; a separate changed
 * flag then decides whether the checksum is computed again. Device fields are set before
 * RefreshDevView, so the pane shows the new values. The mass-production view is the exception: it
 * is handed to the caller and not run here.
 */
#include "ui/window_group_ui.h"

#include <QApplication>
#include <QWidget>

#include <vector>

#include "app/log_edit_data.h"
#include "app/sheet_model.h"
#include "app/stat_config.h"
#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/vector_table.h"
#include "engine/kernel/kernel_state.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"
#include "ui/log_edit_dialog.h"
#include "ui/mass_production_dialog.h"
#include "ui/mem_edit_dialog.h"
#include "ui/sheet_dialog.h"
#include "ui/stat_config_dialog.h"
#include "ui/vec_edit_dialog.h"

namespace zx::ui {

namespace {

// The packed fuse sum of the main fuses, plus the E-field fuses' sum from the bit where the
// main fuses end.
uint32_t FuseChecksum(TBuffer* eFuses) {
  // A missing main buffer adds 0 to the sum, and EFieldFuseSum is still called with the null
  // pointer.
  return (gMainBuffer ? gMainBuffer->BitSum(0) : 0) + EFieldFuseSum(gMainBuffer, eFuses);
}

}  // namespace

// Without a set window the active one is taken, which Qt may report as null; the dialog then has
// no parent.
QWidget* WindowGroupUi::Owner() const {
  return window_ != nullptr ? window_ : QApplication::activeWindow();
}

// ---- Editors ------------------------------------------------------------------------------------

int WindowGroupUi::EditBuffer(int* editorState, TBuffer* buffer, int blankFlag, int16_t cellBytes,
                              TChecksumRange* range, int size) {
  if (!editorState || !buffer) return 0;
  // The code page goes in by address, so the dialog can leave the user's choice in codePage_ for
  // the next opening.
  CMemEditDialog dialog(editorState, buffer, blankFlag, cellBytes, range, size, &codePage_,
                        Owner());
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

int WindowGroupUi::EditMainBufferWords(int* editorState, int blankFlag, TChecksumRange* range) {
  // Tested here although EditBuffer tests its buffer too, because Size() is called while the
  // arguments are built.
  if (!gMainBuffer) return 0;
  return EditBuffer(editorState, gMainBuffer, blankFlag, 2, range, gMainBuffer->Size());
}

int WindowGroupUi::RunFuseEditor(int* position, TBuffer* linear, TFuseMapBuffer* map, int blankFlag,
                                 bool* changed) {
  *changed = false;
  // changed is already false here, so a caller that reads it after this early return leaves its
  // checksum alone.
  if (!linear || !map || !map->Code()) return 0;
  app::FuseLayout layout = app::FuseCodeLayout(*map->Code());
  int result = 0;
  {
    // The inner scope destroys the dialog before the buffer's modified flag is read and the map is
    // rebuilt.
    CLogEditDialog dialog(position, linear, std::move(layout.rows), layout.total, blankFlag,
                          Owner());
    result = dialog.exec() == QDialog::Accepted ? 1 : 0;
  }
  // Opening the editor sizes the linear fuses to the code's total, so this is always so.
  if (linear->modified) {
    // The condition looks at the buffer and not at result, so the map follows the linear fuses
    // after a cancelled dialog as well.
    map->LinearToMap();
    *changed = true;
  }
  return result;
}

int WindowGroupUi::EditFuseMapJed(const TSelectedDevice*, TBuffer* eFuses, TJedLogGroup* group,
                                  TFuseMapBuffer* map, int blankFlag) {
  // The position belongs to one group, told apart by its address. Left at 120, the editor reopens
  // at 120 for the same group and at 0 for another one.
  if (group != fuseGroup_) {
    fuseGroup_ = group;
    fusePosition_ = 0;
  }
  bool changed = false;
  const int result = RunFuseEditor(&fusePosition_, gMainBuffer, map, blankFlag, &changed);
  if (changed) {
    SetChecksumField(FuseChecksum(eFuses));
    // The flag follows the sums and not the act of editing: an edit that ends on the baseline
    // checksum gives 0.
    gDevView.changed = gDevView.checksum != gDevView.baseline ? 1 : 0;
  }
  RefreshDevView();
  return result;
}

int WindowGroupUi::EditFuseMapEJed(int* editorState, TBuffer* eFuses, TJedLogGroup*,
                                   TFuseMapBuffer* map, int blankBit) {
  // Here the position is the caller's, and eFuses is both the edited buffer and a part of the
  // checksum.
  bool changed = false;
  const int result = RunFuseEditor(editorState, eFuses, map, blankBit, &changed);
  if (changed) SetChecksumField(FuseChecksum(eFuses));
  RefreshDevView();
  return result;
}

int WindowGroupUi::EditFuseMap(int* editorState, TBuffer* eFuses, TBuffer* userFuses,
                               TFuseMapBuffer* map, int blankBit) {
  bool changed = false;
  const int result = RunFuseEditor(editorState, userFuses, map, blankBit, &changed);
  if (changed) SetChecksumField(FuseChecksum(eFuses));
  RefreshDevView();
  return result;
}

int WindowGroupUi::EditVectorTable(TVectorTable* table) {
  if (!table) return 0;
  int result = 0;
  {
    CVecEditDialog dialog(table, Owner());
    result = dialog.exec() == QDialog::Accepted ? 1 : 0;
  }
  // The count is read from the table after the dialog is gone and shown whatever the result.
  SetVectorCountField(table->count);
  RefreshDevView();
  return result;
}

// ---- Sheets, statistics and mass production ----------------------------------------------------

int WindowGroupUi::RunParaDialog(int16_t settingsCount, TVarName* names) {
  app::ParameterSheetModel model(gKernelState.settings, settingsCount, names);
  // A cancelled sheet returns before the refresh, so the pane is redrawn only for accepted
  // settings.
  if (!RunSheet(model, Owner())) return 0;
  RefreshDevView();
  return 1;
}

int WindowGroupUi::RunOptionsDialog(const TOptionLayout* layout, TOptionBlock* block) {
  if (block == nullptr) return 0;
  app::OptionSheetModel model("Device Operation Option", {layout}, {block});
  return RunSheet(model, Owner()) ? 1 : 0;
}

int WindowGroupUi::RunOptionPagesDialog(const TOptionLayout* const* pageLayouts) {
  std::vector<const TOptionLayout*> layouts;
  std::vector<TOptionBlock*> blocks;
  // Pages end at the first null entry: with entries 0 and 1 set and 2 null, two pages are shown
  // even if 3 is set. Layouts and blocks grow together, so equal indexes belong to one page;
  // without pageLayouts each layout is null. A given array needs an entry for every page used.
  for (int i = 0; i < kMaxOptionPages && gOptionPages[i] != nullptr; ++i) {
    layouts.push_back(pageLayouts != nullptr ? pageLayouts[i] : nullptr);
    blocks.push_back(gOptionPages[i]);
  }
  if (blocks.empty()) return 0;
  app::OptionSheetModel model("Configuration", layouts, blocks);
  return RunSheet(model, Owner()) ? 1 : 0;
}

int WindowGroupUi::RunEOptionsDialog() {
  return RunEOptionsPages(nullptr);
}

int WindowGroupUi::RunEOptionsPages(const TSplitTable* split) {
  // The layout is dereferenced below, so both parts must exist. split may be null, as
  // RunEOptionsDialog passes it.
  if (!gKernelState.configLayout || !gKernelState.configMap) return 0;
  app::ConfigSheetModel model(*gKernelState.configLayout, gKernelState.configMap.get(), split);
  return RunSheet(model, Owner()) ? 1 : 0;
}

int WindowGroupUi::RunStatConfigDialog() {
  app::StatConfigModel model(&gStatCounters);
  StatConfigDialog dialog(model, Owner());
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

std::unique_ptr<MassProductionView> WindowGroupUi::OpenMassProductionView() {
  // The caller owns the view and decides how long it lives.
  return std::make_unique<QtMassProductionView>(Owner());
}

}  // namespace zx::ui
