#include "ui/window_group_ui.h"

#include <QApplication>
#include <QWidget>

#include <vector>

#include "app/sheet_model.h"
#include "app/stat_config.h"
#include "engine/kernel/kernel_state.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"
#include "ui/mass_production_dialog.h"
#include "ui/sheet_dialog.h"
#include "ui/stat_config_dialog.h"

namespace zx::ui {

QWidget* WindowGroupUi::Owner() const {
  return window_ != nullptr ? window_ : QApplication::activeWindow();
}

// ---- Sheets, statistics and mass production ----------------------------------------------------

int WindowGroupUi::RunParaDialog(int16_t settingsCount, TVarName* names) {
  app::ParameterSheetModel model(gKernelState.settings, settingsCount, names);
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
  return std::make_unique<QtMassProductionView>(Owner());
}

}  // namespace zx::ui
