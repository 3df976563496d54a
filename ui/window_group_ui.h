// The groups' user interface in the windows: the device status pane (from the application's
// AppGroupUi), and the editors, sheets, statistics settings and mass-production dialog the
// groups open, each over the main window.
#pragma once

#include <memory>

#include "app/app_group_ui.h"

class QWidget;

namespace zx::ui {

class WindowGroupUi : public app::AppGroupUi {
 public:
  explicit WindowGroupUi(app::ZxApp& app) : AppGroupUi(app) {}
  // The window the dialogs belong to (the main window; null: the active window).
  void SetWindow(QWidget* window) { window_ = window; }

  // ---- Sheets, statistics and mass production ----
  int RunParaDialog(int16_t settingsCount, TVarName* names) override;
  int RunOptionsDialog(const TOptionLayout* layout, TOptionBlock* block) override;
  int RunOptionPagesDialog(const TOptionLayout* const* pageLayouts) override;
  int RunEOptionsDialog() override;
  int RunEOptionsPages(const TSplitTable* split) override;
  int RunStatConfigDialog() override;
  std::unique_ptr<MassProductionView> OpenMassProductionView() override;

 private:
  QWidget* Owner() const;

  QWidget* window_ = nullptr;
};

}  // namespace zx::ui
