// The groups' user interface with windows: the application's part (the status pane) and the
// editors and sheets the groups open, each a modal dialog owned by the main window.
#pragma once

#include "app/app_group_ui.h"
#include "app/code_page.h"

class QWidget;

namespace zx::ui {

class WindowGroupUi : public app::AppGroupUi {
 public:
  explicit WindowGroupUi(app::ZxApp& app) : AppGroupUi(app) {}

  // The window that owns the dialogs (the main window; none in some tests).
  void SetParentWindow(QWidget* parent) { parent_ = parent; }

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

 private:
  // The fuse-map editor over `linear` laid out by the map's code; afterwards, when the linear
  // fuses were changed, the map is rebuilt from them and true is answered.
  int RunFuseEditor(int* position, TBuffer* linear, TFuseMapBuffer* map, int blankFlag,
                    bool* changed);

  QWidget* parent_ = nullptr;
  // The buffer editor's text pane code page, kept between openings.
  app::CodePageId codePage_ = app::CodePageId::kWindows1252;
  // Where the main fuse map's editor was left, for the group it was left in.
  const TJedLogGroup* fuseGroup_ = nullptr;
  int fusePosition_ = 0;
};

}  // namespace zx::ui
