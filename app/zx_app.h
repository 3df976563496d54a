// The application: start-up, the settings files, the command handlers, device changes and
// project files, without any window. The main window forwards every command here and repaints
// from its state; the dialogs it needs are asked of an AppUi.
//
// One device command runs at a time: while a command runs (inside the progress dialog's
// polling, a message box or a dialog), Execute refuses every further command.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/message_log.h"
#include "app/programmer_link.h"
#include "app/project_file.h"
#include "app/settings_files.h"
#include "app/status_pane.h"
#include "devicedb/selected_device.h"
#include "platform/data_folder_lock.h"
#include "services/shell.h"

class TProgramableDevGroup;

namespace zx::app {

class AppUi;
class DeviceSelector;

// The programmer's lifetime counter as last read from a box that answered.
extern int32_t gLifetimeCount;

struct AppOptions {
  LinkKind ownLink = LinkKind::kParallel;  // the build's real link
  std::string database = "devr7pl.rez";
  std::string logPrefix = "Messager7pl";
  bool hasPortSettings = true;  // "LptNum.dat" and the port dialog (the parallel-port build)
};
// The options of ZxPar (usb false) or of ZxUsb.
AppOptions BuildOptions(bool usb);

class ZxApp {
 public:
  explicit ZxApp(AppOptions options = {});
  ~ZxApp();
  ZxApp(const ZxApp&) = delete;
  ZxApp& operator=(const ZxApp&) = delete;

  void SetUi(AppUi* ui) { ui_ = ui; }

  // Start: the data folder (and its lock; its owner removes the load copies that programs which
  // ended left there), the message log, the link (`link` as ZX_LINK chose
  // it), the blobs. False when the data folder cannot be made (the reason in *error).
  bool Start(LinkKind link, const std::string& runtimeFolder, std::string* error);
  // The settings files and the file named at start: a project (else "laststat.dat" when none
  // is given or it fails to load), or a data file loaded into the last state's device. A
  // program on a data folder it does not own (another program holds it, or it cannot be
  // locked) first says so, in a box and in the log.
  void LoadSettings(const std::string& startProject);
  // The main window closes: the settings files; with a device also "laststat.dat" and the
  // lifetime counter. A program on a data folder it does not own writes none of the files; the
  // log says why as it stands at exit (the holder still holds the folder, or held it when this
  // program started, or the folder could not be locked). The lifetime counter is the
  // programmer's and is written.
  void SaveSettings();
  // Exit: the group released, the log flushed, the link closed, the built-in table lists freed,
  // the data folder given up.
  void Shutdown();

  // Whether this program owns its data folder's kept state and settings: false when another
  // program held the folder when this one started, or when the folder could not be locked (it
  // cannot know it is alone there; the windows then save no placement
  // and no device-selection state either). What the user saves by name (data files, projects,
  // printed files) and the self-test report are written in any case.
  bool OwnsDataFolder() const { return folderLock_.Owner(); }

  // ---- Commands ----
  void Execute(int id);
  bool Enabled(int id) const;
  CommandState State() const;
  std::vector<int> DeviceMenu() const { return DeviceMenuItems(devcap_, configAvailable_); }
  bool Busy() const { return busy_ > 0; }

  // ---- State the windows show ----
  const RecentLists& Recent() const { return recent_; }
  MessageLog& Log() { return *log_; }
  StatusPane& Pane() { return pane_; }
  ProgrammerLink& Link() { return link_; }
  std::string Title() const;
  // "%07d" of the lifetime and session counters.
  std::string CounterText() const;
  const TSelectedDevice& Selected() const { return selected_; }
  uint32_t Devcap() const { return devcap_; }
  const std::string& DataFolder() const { return dataFolder_; }
  const std::string& LastProjectFolder() const { return lastProjectDir_; }

  // ---- The steps behind the commands (tests drive them directly) ----
  // Replaces the device: the record and the device's state change only when its group was
  // built. True when the new device is selected. `rebuild`: the Device menu follows at once.
  bool ChangeDevice(const TSelectedDevice& device, bool rebuild = true);
  // Reads a project: the device it names replaces the current one (only when its group was
  // built), then its options and buffer data. False after the message that says why. The
  // caller rebuilds the Device menu when GroupChanged() says the device changed.
  bool ReadProjectFile(const std::string& path, ProjectDescription* description);
  bool GroupChanged() const { return groupChanged_; }
  // Writes the current device's project through a temporary file; false after the message.
  bool WriteProjectFile(const std::string& path, const ProjectDescription& description);
  // Loads a project and reports it (status pane, box, log lines).
  bool LoadProjectAndReport(const std::string& path);
  // Notices, firmware check, DEVCAP, configuration flag, menus.
  void RebuildDeviceMenu();
  // Searches the programmer and reports where it is or why the system stays in demo mode.
  void DetectProgrammer();
  // ZxUsb's Search Machine (F5, and at start): the units searched and one claimed, the log
  // continued in a new file (named after the unit found, else "Message"), the result logged
  // and kept for the About box.
  void SearchMachine();
  // The About box's three USB texts of the last search: the driver version, the USB speed and
  // the model-and-version line; empty when it found no programmer.
  const std::array<std::string, 3>& UsbAboutTexts() const { return usbAbout_; }
  // The statistics gate; true when the command may run.
  bool StatLimitCheck();
  // The hardware self test (the Self Test command once the programmer answered).
  void RunSelfTest();

 private:
  struct BusyGuard;
  void DeviceCommand(int id);
  void AfterGroupChange();
  void CommandsChanged();
  void StatusChanged();
  // gLifetimeCount from the box (after a detection); false when the box did not answer.
  bool ReadLifetimeCount();
  void SaveProject();
  void LoadProject();
  // The folder the project dialogs open in: the one of the last project while it exists, else
  // the data folder (a dialog given a folder that is gone would open in the working folder).
  std::string ProjectDialogFolder() const;
  void LoadDataFile(int fromRecent, int entry);
  void SaveDataFile();
  void AutoSelect();
  // Opens the device database for a selection dialog; when it cannot be read, says so once, in a
  // box and in the log, and answers false (the dialog is not shown).
  bool OpenDeviceDatabase(DeviceSelector* selector);
  void PortDialog();
  void About();
  void SetPrintRangeCommand();
  std::string StateFile(const char* name) const { return dataFolder_ + name; }
  // The last-state file: "laststat.dat", or in the USB build with a unit claimed the unit's
  // identity text followed by ".dat", so that each unit comes back as it was left.
  std::string LastStateFile() const;
  // The files supplied with the programmer are there for a real one; else each missing or
  // placeholder file is logged.
  bool BlobsUsable();
  // The gate before every command that drives the programmer: the group's BeginOperation,
  // then BlobsUsable.
  bool Gate(TProgramableDevGroup* group);
  void WarningUpgradeBox();
  // A data folder this program does not own (another program holds it, or it cannot be
  // locked): the box and the log lines at start.
  void TellDataFolderNotOwned();
  // A line of the search's result: logged now and again after the start's last state.
  void SearchLine(int level, const std::string& text);

  AppOptions options_;
  AppUi* ui_ = nullptr;
  std::string dataFolder_;
  DataFolderLock folderLock_;
  std::string lastProjectDir_;
  std::string lastProjectName_;  // without its folder: the Load dialog offers it in its folder
  std::unique_ptr<MessageLog> log_;
  StatusPane pane_;
  ProgrammerLink link_;
  RecentLists recent_;
  TSelectedDevice selected_{};
  uint32_t devcap_ = 0;
  bool configAvailable_ = false;
  int busy_ = 0;
  bool started_ = false;
  bool groupChanged_ = false;
  std::array<std::string, 3> usbAbout_;
  std::vector<LogLine> searchLines_;
  ProductBuild previousBuild_ = ProductBuild::kParallel;
};

// Cuts an extension of at most four characters (a '.' among the last five characters, not the
// first) and appends ".prj": "a.bin" -> "a.prj", "a.jedec" -> "a.jedec.prj", "" stays "".
std::string ReplaceExtWithPrj(const std::string& name);
// The file named at start as it can be opened: as given, else found in the working or program
// folder, else with its extension replaced by ".prj"; empty when none can be opened.
std::string ResolveStartFile(const std::string& name);

}  // namespace zx::app
