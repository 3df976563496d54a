// One run of the program (ZxPar or ZxUsb) inside a QApplication: the application, its Qt
// shell services, the groups' user interface, the file dialogs, the settings and the main
// window, wired together and installed; everything is uninstalled again when it goes. The
// executables' main() and the window tests start it the same way.
#pragma once

#include <QSettings>
#include <memory>
#include <string>
#include <vector>

#include "app/programmer_link.h"
#include "app/zx_app.h"

namespace zx::app {
class QtShell;
class SoundPlayer;
}  // namespace zx::app

namespace zx::ui {

class MainWindow;
class QtFileDialogs;
class QtUnitChooser;
class WindowGroupUi;

enum class ProgramKind { kParallel, kUsb };

class Program {
 public:
  explicit Program(ProgramKind kind);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts with the arguments after the program name (joined with blanks: a project to load)
  // on the link ZX_LINK chooses. False (after a message) when the program cannot run.
  bool Start(const std::vector<std::string>& arguments, std::string* error);
  // Closes the window (saving the settings) and releases everything.
  void Shutdown();
  // Starts, then runs the windows until the user or a stop signal closes them, and shuts
  // down: the program's exit status (1, once the reason was shown, when it cannot start).
  int Run(const std::vector<std::string>& arguments);

  app::ZxApp& App() { return *app_; }
  MainWindow& Window() { return *window_; }
  app::SoundPlayer& Sounds() { return *sounds_; }
  WindowGroupUi& GroupUi() { return *groupUi_; }
  app::LinkKind Link() const { return link_; }

 private:
  ProgramKind kind_;
  app::LinkKind link_ = app::LinkKind::kParallel;
  std::unique_ptr<app::ZxApp> app_;
  std::unique_ptr<app::SoundPlayer> sounds_;
  std::unique_ptr<app::QtShell> shell_;
  std::unique_ptr<WindowGroupUi> groupUi_;
  std::unique_ptr<QtFileDialogs> fileDialogs_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QtUnitChooser> unitChooser_;  // ZxUsb: "Select Machine"
  bool installed_ = false;
};

// The main() of both executables.
int RunProgram(int argc, char** argv, ProgramKind kind);

}  // namespace zx::ui
