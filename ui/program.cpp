#include "ui/program.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <cstdlib>

#include "app/qt/qt_shell.h"
#include "app/qt/sound_player.h"
#include "engine/groups/group_ui.h"
#include "formats/file_dialogs.h"
#include "kit/plugin_loader.h"
#include "platform/folders.h"
#include "services/shell.h"
#include "streams/file_helpers.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/quit_signals.h"
#include "ui/select_machine_dialog.h"
#include "ui/window_group_ui.h"
#include "ui/work_dialog.h"

namespace zx::ui {

namespace {

constexpr char kOrganisation[] = "Kestrelon Rizirired Corp.";

// The program's runtime folder (its data files, plug-ins and sounds): the executable's folder,
// or $ZX_RUNTIME_DIR when that is an absolute path (the build's tests).
std::string RuntimeFolder() {
  std::string folder = PluginFolder();  // the runtime folder, then "plugins/"
  folder.resize(folder.size() - (sizeof "plugins/" - 1));
  return folder;
}

std::string Join(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& a : arguments)
    joined += (joined.empty() ? "" : " ") + a;
  return joined;
}

}  // namespace

Program::Program(ProgramKind kind) : kind_(kind) {}

Program::~Program() {
  Shutdown();
}

bool Program::Start(const std::vector<std::string>& arguments, std::string* error) {
  // Numbers are read and written in the C locale, whatever the user's locale (QApplication
  // took the user's).
  std::setlocale(LC_NUMERIC, "C");
  const bool usb = kind_ == ProgramKind::kUsb;
  SetProductBuild(usb ? ProductBuild::kUsb : ProductBuild::kParallel);
  link_ =
      app::ChooseLink(std::getenv("ZX_LINK"), usb ? app::LinkKind::kUsb : app::LinkKind::kParallel);
  app_ = std::make_unique<app::ZxApp>(app::BuildOptions(usb));
  const std::string runtime = RuntimeFolder();
  SetProgramDirectory((runtime + (usb ? "ZxUsb" : "ZxPar")).c_str());

  // The arguments, joined with blanks, name a file to open (a project, or a data file); one
  // that cannot be read ends the program before it starts.
  const std::string named = Join(arguments);
  const std::string file = named.empty() ? named : app::ResolveStartFile(named);
  if (!named.empty() && file.empty()) {
    if (error) *error = "Can not open file : " + named + " !";
    return false;
  }

  std::string why;
  const std::string dataFolder = DataFolder(&why);
  sounds_ = std::make_unique<app::SoundPlayer>(runtime);
  shell_ = std::make_unique<app::QtShell>(*app_, sounds_.get());
  groupUi_ = std::make_unique<WindowGroupUi>(*app_);
  InstallShell(shell_.get());
  InstallGroupUi(groupUi_.get());
  installed_ = true;

  if (!app_->Start(link_, runtime, error)) return false;
  settings_ = std::make_unique<QSettings>(QString::fromStdString(dataFolder + "ZxWindow.ini"),
                                          QSettings::IniFormat);
  window_ = std::make_unique<MainWindow>(*app_, *settings_);
  fileDialogs_ = std::make_unique<QtFileDialogs>(window_.get());
  InstallFileDialogs(fileDialogs_.get());
  app_->SetUi(window_.get());
  shell_->SetWindows(window_.get());
  groupUi_->SetWindow(window_.get());
  if (kind_ == ProgramKind::kUsb) {
    // Two or more units found: the user chooses one.
    unitChooser_ = std::make_unique<QtUnitChooser>(window_.get());
    SetUsbUnitChooser(unitChooser_.get());
  }
  window_->ShowPlaced();

  if (link_ == app::LinkKind::kSimulated)
    PrintMsg(kMsgInfo, "%s", "The programmer is simulated: the sample devices are ready.");

  app_->LoadSettings(file);
  window_->CommandsChanged();
  window_->StatusChanged();
  return true;
}

void Program::Shutdown() {
  if (window_) {
    window_->close();
    shell_->SetWindows(nullptr);
    app_->SetUi(nullptr);
    groupUi_->SetWindow(nullptr);
  }
  if (app_) app_->Shutdown();
  if (unitChooser_) {
    SetUsbUnitChooser(nullptr);
    unitChooser_.reset();
  }
  if (installed_) {
    InstallFileDialogs(nullptr);
    InstallGroupUi(nullptr);
    InstallShell(nullptr);
    installed_ = false;
  }
  window_.reset();
  fileDialogs_.reset();
  settings_.reset();
  app_.reset();
  groupUi_.reset();
  shell_.reset();
  sounds_.reset();
}

int Program::Run(const std::vector<std::string>& arguments) {
  // Listening from the first moment: a stop while a box of the start is open (the data folder
  // held by another program, say) closes it as by Escape and the program then closes as File >
  // Exit does, its log filed.
  const QuitOnSignals stopSignals;
  std::string error;
  if (!Start(arguments, &error)) {
    if (!WorkDialog::StopRequested())
      QMessageBox::critical(nullptr, ProductName(), QString::fromStdString(error));
    return 1;
  }
  const int code = WorkDialog::StopRequested() ? 0 : QApplication::exec();
  Shutdown();
  return code;
}

int RunProgram(int argc, char** argv, ProgramKind kind) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(kOrganisation);
  QApplication::setApplicationName(kind == ProgramKind::kUsb ? "ZxUsb" : "ZxPar");
  Program program(kind);
  return program.Run(std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace zx::ui
