// The main window: the message log above the device status pane, the menus built from the
// command table (the Device menu from the selected device's capabilities), the toolbar, and
// the status bar with the statistics state, the programming counter and the programmer link.
//
// It is the application's AppUi (the dialogs it runs) and the shell's ShellWindows (the
// progress dialog, the repaints). Every command goes to the application; the window only
// shows and forwards.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>

#include "app/app_ui.h"
#include "app/qt/qt_shell.h"
#include "app/qt/window_placement.h"

class QAction;
class QLabel;
class QMenu;
class QSettings;
class QSplitter;

namespace zx::app {
class ZxApp;
}

namespace zx::ui {

class DevView;
class MsgLogView;
class WorkDialog;

class MainWindow : public QMainWindow, public app::AppUi, public app::ShellWindows {
 public:
  MainWindow(app::ZxApp& app, QSettings& settings);
  ~MainWindow() override;

  // Applies the saved placement (clamped to the screen) and shows the window.
  void ShowPlaced();

  // ---- AppUi ----
  bool ChooseProjectFile(bool save, const std::string& folder, const std::string& initialName,
                         std::string* path) override;
  bool EditProjectDescription(const std::string& path, app::ProjectDescription* texts) override;
  bool SelectDevice(app::DeviceSelector& selector, TSelectedDevice* device) override;
  bool AutoSelectDevice(app::DeviceSelector& selector, TSelectedDevice* device) override;
  bool EditPortSettings(TPortSettings* settings) override;
  void ShowAbout(const app::AboutTexts& texts) override;
  bool EditPrintRange(uint32_t* start, uint32_t* end, uint32_t sizeLimit) override;
  void Print(bool preview) override;
  void ShowHelp() override;
  void ContextHelp() override;
  bool EditSelfTestOptions(app::TSelfTestOptions* options) override;
  void CommandsChanged() override;
  void StatusChanged() override;
  void Quit() override;

  // ---- ShellWindows ----
  void ProgressShown(CWorkDialog& dialog) override;
  void ProgressClosed(CWorkDialog& dialog) override;
  void ProgressChanged(CWorkDialog& dialog, int percent) override;
  void ProgressPump(CWorkDialog& dialog, bool wait) override;
  void ProgressShowNext(CWorkDialog& dialog) override;
  void LogChanged() override;

  // ---- What tests look at ----
  QAction* Action(int id) const;
  MsgLogView* Log() const { return log_; }
  DevView* Pane() const { return pane_; }
  WorkDialog* Progress() const { return work_; }
  QMenu* DeviceMenu() const { return deviceMenu_; }
  QString StatusText(const char* name) const;
  // The highest percentage the progress dialogs showed since the last call (tests).
  int TakeProgressSeen();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* MakeAction(int id);
  void BuildMenus();
  void RebuildDeviceMenu();
  void RebuildRecentMenus();
  void UpdateEnabling();
  void SavePlacement();

  app::ZxApp& app_;
  QSettings& settings_;
  MsgLogView* log_ = nullptr;
  DevView* pane_ = nullptr;
  QSplitter* splitter_ = nullptr;
  std::map<int, QAction*> actions_;
  QMenu* fileMenu_ = nullptr;
  QMenu* projectMenu_ = nullptr;
  QMenu* deviceMenu_ = nullptr;
  QAction* fileRecentSeparator_ = nullptr;
  QLabel* alarm_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* link_ = nullptr;
  WorkDialog* work_ = nullptr;
  int progressSeen_ = 0;
  bool closing_ = false;
};

}  // namespace zx::ui
