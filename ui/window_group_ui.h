// The groups' user interface in the windows: the device status pane (from the application's
// AppGroupUi), and the editors, sheets, statistics settings and mass-production dialog the
// groups open, each over the main window.
#pragma once

#include <memory>

#include "app/app_group_ui.h"
#include "app/code_page.h"

class QWidget;

namespace zx::ui {

class WindowGroupUi : public app::AppGroupUi {
 public:
  explicit WindowGroupUi(app::ZxApp& app) : AppGroupUi(app) {}
  // The window the dialogs belong to (the main window; null: the active window).
  void SetWindow(QWidget* window) { window_ = window; }

  // ---- Editors ----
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
  // The fuse-map editor over `linear` laid out by the map's code; afterwards, when the linear
  // fuses were changed, the map is rebuilt from them and true is answered.
  int RunFuseEditor(int* position, TBuffer* linear, TFuseMapBuffer* map, int blankFlag,
                    bool* changed);

  QWidget* window_ = nullptr;
  // The buffer editor's text pane code page, kept between openings.
  app::CodePageId codePage_ = app::CodePageId::kWindows1252;
  // Where the main fuse map's editor was left, for the group it was left in.
  const TJedLogGroup* fuseGroup_ = nullptr;
  int fusePosition_ = 0;
};

}  // namespace zx::ui
