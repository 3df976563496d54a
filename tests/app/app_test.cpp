// The application on the engine and the simulated programmer, without windows: device
// changes, project files, the statistics gate, the settings files written at the end and the
// programmer's lifetime counter.
#include "app/zx_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "app/app_group_ui.h"
#include "app/app_ui.h"
#include "app/device_selector.h"
#include "app/project_file.h"
#include "app/status_pane.h"
#include "buffers/buffer.h"
#include "devicedb/builtin_tables.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/group_registry.h"
#include "engine/groups/headless_group_ui.h"
#include "engine/groups/qx_mem_group.h"
#include "engine/kernel/group_table.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/link/driver_kit.h"
#include "engine/link/drv_base.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "engine/link/speaker.h"
#include "formats/file_dialogs.h"
#include "formats/file_io.h"
#include "formats/load_copy.h"
#include "formats/scripted_file_dialogs.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "kit/tone_output.h"
#include "platform/data_folder_lock.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "sim/sim_box.h"
#include "sim/sim_eprom.h"
#include "sim/sim_parallel_port.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/app/shown_state.h"
#include "tests/support/app_support.h"
#include "tests/support/list_parts.h"
#include "tests/support/live_parts.h"
#include "tests/support/option_trace.h"
#include "tests/support/scoped_driver_kit.h"
#include "tests/support/test_support.h"
#include "usb/usb_unit.h"

namespace {

using namespace zx::app;

// The windows, scripted: each dialog takes the next answer; nothing is drawn.
class FakeUi : public AppUi {
 public:
  std::deque<std::string> projectFiles;  // chosen in the project dialogs; empty: Cancel
  std::deque<TSelectedDevice> devices;   // chosen in "Change Device"; empty: Cancel
  std::vector<std::string> shown;
  std::vector<std::string> projectFolders;  // the folder each project dialog opened in
  std::vector<std::string> projectNames;    // and the name it offered

  bool ChooseProjectFile(bool save, const std::string& folder, const std::string& initialName,
                         std::string* path) override {
    shown.push_back(save ? "save project" : "load project");
    projectFolders.push_back(folder);
    projectNames.push_back(initialName);
    if (projectFiles.empty()) return false;
    *path = projectFiles.front();
    projectFiles.pop_front();
    return true;
  }
  bool EditProjectDescription(const std::string&, ProjectDescription* texts) override {
    shown.push_back("description " + texts->description);
    texts->description = "Board";
    texts->author = "Me";
    return true;
  }
  bool SelectDevice(DeviceSelector& selector, TSelectedDevice* device) override {
    shown.push_back("change device");
    selectorStates.push_back(selector.State());
    if (choose) return choose(selector, device);
    if (whileChoosing) whileChoosing();
    if (devices.empty()) return false;
    *device = devices.front();
    devices.pop_front();
    return true;
  }
  bool AutoSelectDevice(DeviceSelector&, TSelectedDevice*) override { return false; }
  // Each port dialog takes the next answer; none left: Cancel.
  bool EditPortSettings(TPortSettings* settings) override {
    shown.push_back("port settings");
    if (portAnswers.empty()) return false;
    *settings = portAnswers.front();
    portAnswers.pop_front();
    return true;
  }
  std::deque<TPortSettings> portAnswers;
  void ShowAbout(const AboutTexts& texts) override {
    shown.push_back("about");
    about = texts;
  }
  AboutTexts about;
  // Each print-range dialog shows the range and the limit it opened with, then takes the next
  // answer (start, end); none left: Cancel.
  bool EditPrintRange(uint32_t* start, uint32_t* end, uint32_t sizeLimit) override {
    shown.push_back("print range " + std::to_string(*start) + ".." + std::to_string(*end) + " of " +
                    std::to_string(sizeLimit));
    if (printRanges.empty()) return false;
    *start = printRanges.front().first;
    *end = printRanges.front().second;
    printRanges.pop_front();
    return true;
  }
  std::deque<std::pair<uint32_t, uint32_t>> printRanges;
  void Print(bool preview) override { shown.push_back(preview ? "print preview" : "print"); }
  void ShowHelp() override { shown.push_back("help"); }
  void ContextHelp() override { shown.push_back("context help"); }
  bool EditSelfTestOptions(TSelfTestOptions*) override {
    shown.push_back("self test options");
    return false;
  }
  void CommandsChanged() override { painted.CommandsPainted(); }
  void StatusChanged() override { painted.StatusPainted(); }
  void Quit() override { ++quits; }

  zx::test::ShownState painted;         // what the windows show
  std::function<void()> whileChoosing;  // runs while "Change Device" is open
  // The user's own steps in "Change Device" (the answer is the dialog's); unset: the devices.
  std::function<bool(DeviceSelector&, TSelectedDevice*)> choose;
  std::vector<SelDevState> selectorStates;  // as each "Change Device" opened
  int quits = 0;
};

TSelectedDevice Named(const char* vendor, const char* device) {
  TSelectedDevice d{};
  std::strcpy(d.vendorName, vendor);
  std::strcpy(d.deviceName, device);
  return d;
}

class AppTest : public zx::test::EngineTest {
 protected:
  AppTest() {
    clock.SetStepPerReadUs(2);
    const char* runtime = std::getenv("ZX_RUNTIME_DIR");
    runtime_ = std::string(runtime ? runtime : ".") + "/";
    SetProgramDirectory((runtime_ + "ZxPar").c_str());
  }
  ~AppTest() override {
    ui.painted.Attach(nullptr);
    if (app) app->Shutdown();
    app.reset();
    ResetEngineState();
    SetProgramDirectory((runtime_ + "ZxPar").c_str());
  }

  void Start() {
    ui.painted.Attach(nullptr);
    app = std::make_unique<ZxApp>();
    ui.painted.Attach(app.get());
    app->SetUi(&ui);
    std::string error;
    ASSERT_TRUE(app->Start(LinkKind::kSimulated, runtime_, &error)) << error;
    Repaint();  // the main window opens
  }
  void Repaint() { ui.painted.Repaint(); }
  // A sample device (the 27C256 unless named) as device selection finds it.
  TSelectedDevice Sample(const char* name = "27C256") {
    zx::RegisterDevicedbTypes();
    TSelectedDevice d = Named("Generic", name);
    TResourceFile db(new fpstream((runtime_ + "devr7pl.rez").c_str()));
    EXPECT_TRUE(FindDeviceInDatabase(&db, d));
    FreeVendorCollection();
    FreeReadVendors();
    SetDeviceDatabase(nullptr);
    return d;
  }
  std::string Data(const char* name) { return dataDir.File(name); }
  // A command as the main window runs it; afterwards the windows show the application's state
  // as it is: every change the command made was followed by its repaint.
  void Run(int id) {
    app->Execute(id);
    ExpectShownCurrent();
  }
  // The settings read at start; afterwards too the windows show the state as it is.
  void LoadSettings(const std::string& startFile) {
    app->LoadSettings(startFile);
    ExpectShownCurrent();
  }
  // A search for the programmer (at a device change, or with F5); afterwards too the windows
  // show the state as it is.
  void DetectProgrammer() {
    app->DetectProgrammer();
    ExpectShownCurrent();
  }
  void ExpectShownCurrent() { EXPECT_TRUE(ui.painted.Current()); }
  // A program folder of the test's own, in which every file is the runtime's (linked), so that a
  // test may take one away or put another in its place; the program reads from it from now on.
  // Answers the folder, ending with '/'.
  std::string OwnProgramFolder() {
    const std::string folder = Data("program/");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(runtime_))
      std::filesystem::create_symlink(entry.path(), folder + entry.path().filename().string());
    SetProgramDirectory((folder + "ZxPar").c_str());
    return folder;
  }

  std::string runtime_;
  FakeUi ui;
  std::unique_ptr<ZxApp> app;
};

// A data folder that cannot be made (its parent is a file) stops the start with the reason.
TEST_F(AppTest, AStartWithoutItsDataFolderFails) {
  const std::string blocker = Data("blocker");
  std::ofstream(blocker) << "x";
  setenv("ZX_DATA_DIR", (blocker + "/data").c_str(), 1);  // the fixture restores it
  app = std::make_unique<ZxApp>();
  app->SetUi(&ui);
  std::string error;
  EXPECT_FALSE(app->Start(LinkKind::kSimulated, runtime_, &error));
  EXPECT_EQ(error.rfind("The data folder can not be made: cannot create the data folder ", 0), 0u)
      << error;
}

TEST_F(AppTest, WithoutADeviceOnlyThePortAndFileSettingsAreWritten) {
  Start();
  gPortSettings.portIndex = 2;
  app->SaveSettings();
  EXPECT_TRUE(CanOpenFile(Data("LptNum.dat").c_str()));
  EXPECT_TRUE(CanOpenFile(Data("FileDir.dat").c_str()));
  EXPECT_TRUE(CanOpenFile(Data("RecentFile.dat").c_str()));
  EXPECT_FALSE(CanOpenFile(Data("laststat.dat").c_str()));
  EXPECT_EQ(app->Link().Box()->Stats().commands[0x3F], 0u);  // no counter written
  // The next start takes the port back.
  app->Shutdown();
  gPortSettings = TPortSettings{};
  Start();
  LoadSettings("");
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(gPortSettings.portIndex, 2);
}

// What the program keeps from one run to the next, one row for each setting and kept file: the
// row's value is set as the user sets it, the program ends and starts again (a new application
// object, every global as a new process finds it) and the value is seen again; every value the
// row does not set is what it was before, both after the setting and after the new start. The
// statistics are not kept: a new start begins with their defaults.
class KeptSettingsTest : public AppTest {
 protected:
  KeptSettingsTest() {
    // A search that finds no box is not tried again (the chosen port has none).
    shell.onEvent = [this](const zx::ShellEvent& e) {
      if (e.kind == zx::ShellEvent::kLog && e.text == "Zentrix-R7PL/USB not found !")
        shell.boxAnswers.push_front(kIdCancel);
    };
  }
  ~KeptSettingsTest() override {
    shell.onEvent = nullptr;
    zx::InstallFileDialogs(nullptr);
  }

  // The program ends (as the main window closes it when `save`), and everything of it goes, as
  // when its process ends.
  void EndProgram(bool save) {
    if (app) {
      if (save) app->SaveSettings();
      app->Shutdown();
    }
    ui.painted.Attach(nullptr);
    app.reset();
    ResetEngineState();
    zx::ResetDevicedbState();
    zx::InstallFileDialogs(&dialogs);
  }
  // A new program starts on the data folder.
  void StartProgram() {
    Start();
    LoadSettings("");
  }
  void Restart() {
    EndProgram(true);
    StartProgram();
  }

  // Every value the program keeps, as the user meets it.
  std::map<std::string, std::string> Seen() {
    std::map<std::string, std::string> seen;
    seen["port index"] = std::to_string(gPortSettings.portIndex);
    seen["auto search"] = std::to_string(gPortSettings.autoSearch);
    seen["I/O address"] = std::to_string(gPortSettings.ioAddress);
    seen["data folder"] = gLastDataDir;
    const auto joined = [](const std::vector<std::string>& names) {
      std::string text;
      for (const std::string& name : names)
        text += name + "|";
      return text;
    };
    seen["recent data files"] = joined(app->Recent().dataFiles.Entries());
    seen["recent projects"] = joined(app->Recent().projects.Entries());
    seen["device"] = gCurrentGroup == nullptr ? "none"
                                              : std::string(app->Selected().vendorName) + " " +
                                                    app->Selected().deviceName;
    std::string buffer = "none";
    if (gMainBuffer != nullptr) {
      uint64_t hash = 1469598103934665603ull;
      for (int i = 0; i < gMainBuffer->Size(); ++i)
        hash = (hash ^ gMainBuffer->GetByte(i)) * 1099511628211ull;
      buffer = std::to_string(gMainBuffer->Size()) + " bytes, " + std::to_string(hash);
    }
    seen["buffer"] = buffer;
    std::string options = "none";
    if (gCurrentGroup != nullptr) {
      const TOptionBlock& o = *gCurrentGroup->Options();
      options = std::to_string(o.checkMask) + " " + std::to_string(o.radioMask);
      for (const int32_t n : o.numbers)
        options += " " + std::to_string(n);
      for (const uint16_t r : o.radioValues)
        options += " " + std::to_string(r);
    }
    seen["options"] = options;
    const TStatCounters& c = gStatCounters;
    seen["statistics"] = std::to_string(c.flags) + " " + std::to_string(c.targetCount) + " " +
                         std::to_string(c.currentCount) + " " + std::to_string(c.maxFailures) +
                         " " + std::to_string(c.currentFailures);
    // The dialogs as they open (and are cancelled).
    ui.projectFolders.clear();
    Run(kCmdLoadProject);
    seen["project folder"] = ui.projectFolders.size() == 1 ? ui.projectFolders[0] : "not shown";
    ui.selectorStates.clear();
    Run(kCmdChange);
    if (ui.selectorStates.size() == 1) {
      const SelDevState& st = ui.selectorStates[0];
      seen["device selection"] =
          std::to_string(st.typeChoice) + " " + std::to_string(st.vendorIndex) + " " +
          std::to_string(st.deviceIndex) + " '" + st.searchText + "' " + joined(st.history);
    } else {
      seen["device selection"] = "not shown";
    }
    return seen;
  }

  zx::ScriptedFileDialogs dialogs;
};

TEST_F(KeptSettingsTest, EverySettingComesBackAtTheNextStartAndLeavesTheOthers) {
  const std::string files = Data("files/"), projects = Data("projects/");
  ASSERT_TRUE(std::filesystem::create_directories(files));
  ASSERT_TRUE(std::filesystem::create_directories(projects));
  zx::test::WriteFileText(files + "a.hex", ":0400100001020304E2\n:00000001FF\n");
  zx::test::WriteFileText(files + "b.hex", ":04001000A1A2A3A462\n:00000001FF\n");
  struct Row {
    const char* what;
    std::vector<std::string> changes;  // the values the row sets
    bool kept;                         // false: the next start shows them as they were before
    std::function<void()> set;
  };
  const auto port = [this](uint16_t index, uint16_t autoSearch, uint32_t address) {
    return [=, this] {
      ui.portAnswers = {TPortSettings{index, autoSearch, address}};
      Run(kCmdParallelPort);
    };
  };
  const Row rows[] = {
      {"LptNum.dat: auto search off", {"auto search"}, true, port(0, 0, 0x378)},
      {"LptNum.dat: LPT3", {"port index", "auto search"}, true, port(2, 0, 0x378)},
      {"LptNum.dat: an I/O address",
       {"port index", "auto search", "I/O address"},
       true,
       port(kPortIndexCustom, 0, 0xE800)},
      {"FileDir.dat and RecentFile.dat: two data files loaded",
       {"data folder", "recent data files", "buffer"},
       true,
       [&] {
         dialogs.openAnswers = {files + "a.hex"};
         Run(kCmdLoad);
         dialogs.openAnswers = {files + "b.hex"};
         Run(kCmdLoad);
       }},
      {"FileDir.dat and RecentFile.dat: a project saved",
       {"project folder", "recent projects"},
       true,
       [&] {
         ui.projectFiles = {projects + "board.PR7"};
         Run(kCmdSaveProject);
       }},
      {"laststat.dat: another device",
       {"device", "buffer", "options"},
       true,
       [this] {
         ui.devices = {Sample("28C64")};
         Run(kCmdChange);
       }},
      {"laststat.dat: the buffer edited",
       {"buffer"},
       true,
       [] { gMainBuffer->SetByte(0x123, 0x5A); }},
      {"laststat.dat: the operation options",
       {"options"},
       true,
       [] { gCurrentGroup->Options()->numbers[1] = 0x1FF; }},
      {"SelDev.dat: the type, the text and the device chosen",
       {"device selection"},
       true,
       [this] {
         ui.choose = [](DeviceSelector& selector, TSelectedDevice* device) {
           selector.SetType(1);
           selector.SetSearchText("27c");
           selector.SelectDevice(3);  // the 27C256 again
           return selector.Accept(device);
         };
         Run(kCmdChange);
         ui.choose = nullptr;
       }},
      {"the statistics",
       {"statistics"},
       false,
       [this] {
         zx::HeadlessGroupUi dialog;  // the statistics dialog, confirmed with new values
         dialog.answers = {1};
         dialog.onOpen = [](const std::string&) {
           gStatCounters.flags = 0x3F;
           gStatCounters.targetCount = 7;
           gStatCounters.currentCount = 3;
           gStatCounters.maxFailures = 2;
           gStatCounters.currentFailures = 1;
         };
         zx::ScopedGroupUi installed(&dialog);
         Run(kCmdStatistic);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A data folder with the files of a program that ran with the 27C256.
    EndProgram(false);
    for (const std::string& name : zx::test::FolderNames(dataDir.path()))
      if (name != "files" && name != "projects") std::filesystem::remove_all(Data(name.c_str()));
    StartProgram();
    ASSERT_TRUE(app->ChangeDevice(Sample()));
    Restart();
    const std::map<std::string, std::string> before = Seen();
    ASSERT_EQ(before.at("device"), "Generic 27C256");

    row.set();
    const std::map<std::string, std::string> set = Seen();
    Restart();
    const std::map<std::string, std::string> again = Seen();
    for (const auto& [name, value] : before) {
      const bool changed =
          std::find(row.changes.begin(), row.changes.end(), name) != row.changes.end();
      if (changed) {
        EXPECT_NE(set.at(name), value) << name << ": the row did not set it";
        EXPECT_EQ(again.at(name), row.kept ? set.at(name) : value) << name;
      } else {
        EXPECT_EQ(set.at(name), value) << name << ": changed by the setting";
        EXPECT_EQ(again.at(name), value) << name << ": changed at the next start";
      }
    }
    for (const std::string& name : row.changes)
      EXPECT_EQ(before.count(name), 1u) << name << ": not a value the program keeps";
  }
}

// The data-file folder and the project folder last used come back at the next start: the file
// dialogs open there; the end of the program writes the ones in use.
TEST_F(AppTest, TheLastFoldersComeBackAtTheNextStart) {
  const std::string dataDir = Data("data/"), projectDir = Data("projects/");
  ASSERT_EQ(::mkdir(projectDir.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileReplacing(Data(kFileDirFile), EncodeFileDir({dataDir, projectDir})));
  const std::string before = gLastDataDir;
  Start();
  LoadSettings("");
  EXPECT_EQ(std::string(gLastDataDir), dataDir);
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  ui.projectFolders.clear();
  Run(kCmdLoadProject);  // Cancel
  Run(kCmdSaveProject);  // Cancel
  EXPECT_EQ(ui.projectFolders, (std::vector<std::string>{projectDir, projectDir}));

  std::strcpy(gLastDataDir, Data("other/").c_str());
  app->SaveSettings();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBounded(Data(kFileDirFile), 4096, &bytes));
  FileFolders folders;
  ASSERT_TRUE(ParseFileDir(bytes, &folders));
  EXPECT_EQ(folders.dataFolder, Data("other/"));
  EXPECT_EQ(folders.projectFolder, projectDir);
  std::strcpy(gLastDataDir, before.c_str());
}

TEST_F(AppTest, TheExitClosesTheLinkAndFreesTheBuiltinTableLists) {
  Start();
  ASSERT_NE(FindSectorMap(0x60000001), nullptr);  // a lookup builds the lists
  app->Shutdown();
  EXPECT_EQ(gDriver, nullptr);
  EXPECT_EQ(gSectorMapList, nullptr);
  EXPECT_EQ(gConfigSetList, nullptr);
  EXPECT_EQ(gConfigSetExList, nullptr);
}

TEST_F(AppTest, DamagedSettingsFilesGiveTheDefaults) {
  for (const char* name : {"LptNum.dat", "FileDir.dat", "RecentFile.dat", "laststat.dat"})
    zx::test::WriteFileBytes(Data(name), {0x8C, 0x05, 0xFF, 0xFF, 0xFF});
  Start();
  LoadSettings("");
  EXPECT_EQ(gPortSettings.portIndex, 0);
  EXPECT_EQ(gPortSettings.autoSearch, 1);
  EXPECT_EQ(app->Recent().dataFiles.Count(), 0);
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{"Wrong file format or file is corrupt !"});
}

TEST_F(AppTest, ADeviceChangeAndTheLifetimeCounter) {
  Start();
  ui.devices.push_back(Sample());
  Run(kCmdChange);
  ASSERT_NE(gCurrentGroup, nullptr);
  EXPECT_STREQ(app->Selected().deviceName, "27C256");
  EXPECT_TRUE(shell.Logged("Zentrix-R7PL/USB at LPT 1"));
  EXPECT_TRUE(shell.Logged("Zentrix-R7PL/USB F/W V2.10")) << "the box's own text after its model";
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_NE(app->Devcap() & 0x100, 0u);

  // A passed command counts one device; at the end the box's counter gets it added.
  app->Link().Box()->SetLifeCounter(40);
  gSessionCounter = 2;
  app->SaveSettings();
  EXPECT_EQ(app->Link().Box()->LifeCounter(), 42);
  EXPECT_TRUE(CanOpenFile(Data("laststat.dat").c_str()));

  // A box that does not answer the read keeps its counter: nothing is written.
  app->Link().Box()->SetLifeCounter(40);
  app->Link().Box()->InjectFault(zx::SimFault::NeverReady());
  app->SaveSettings();
  app->Link().Box()->ClearFaults();
  EXPECT_EQ(app->Link().Box()->LifeCounter(), 40);

  // A box whose counter reads as nonsense (erased, or beyond 9 999 999) starts counting
  // from 0.
  for (const int32_t nonsense : {-1, 10000000}) {
    app->Link().Box()->SetLifeCounter(nonsense);
    app->SaveSettings();
    EXPECT_EQ(app->Link().Box()->LifeCounter(), 2);
  }
}

// A program started on a data folder another running program holds says so at start, reads
// the holder's state and works as usual, and at exit writes none of the holder's kept state and
// settings (it says so in the log). What the user saves by name is written, the programmer's
// lifetime counter is counted, and its load copies never touch the holder's. Once the holder is
// gone, the next program owns the folder again.
TEST_F(AppTest, ASecondProgramOnAHeldDataFolderLeavesTheHoldersStateAlone) {
  const char* const kKept[] = {"laststat.dat", "LptNum.dat", "FileDir.dat", "RecentFile.dat"};
  // The holder's state, as it left it the last time.
  Start();
  EXPECT_TRUE(app->OwnsDataFolder());
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  gPortSettings.portIndex = 2;
  app->SaveSettings();
  app->Shutdown();
  std::map<std::string, std::string> held;
  for (const char* name : kKept) {
    held[name] = zx::test::ReadFileText(Data(name));
    ASSERT_FALSE(held[name].empty()) << name;
  }
  zx::test::WriteFileText(Data("ZxLoad.tmp"), "the holder's load copy");
  zx::test::WriteFileText(Data("ZxLoad.999.tmp"), "the copy of a program that ended");

  // The holder runs now; this program starts second.
  zx::DataFolderLock holder;
  ASSERT_TRUE(holder.Acquire(dataDir.path(), "ZxUsb"));
  const std::string name = "ZxUsb (process " + std::to_string(getpid()) + ")";
  shell.Clear();
  Start();
  EXPECT_FALSE(app->OwnsDataFolder());
  LoadSettings("");
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{
                               "The data folder " + dataDir.path() + " is in use by " + name +
                               " !\nThis program works as usual, but its settings and last state "
                               "will not be saved at exit."});
  const std::vector<std::string> startLines = {
      "The data folder " + dataDir.path() + " is in use by " + name + " !",
      "Settings and last state will not be saved at exit."};
  const std::vector<std::string> lines = shell.LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), startLines);
  EXPECT_STREQ(app->Selected().deviceName, "27C256");  // the holder's last state

  // The user works: another device, another port, a data file loaded, a project saved by name.
  ASSERT_TRUE(app->ChangeDevice(Sample("28C64")));
  gPortSettings.portIndex = 1;
  const std::string data = Data("image.bin");
  zx::test::WriteFileBytes(data, std::vector<uint8_t>(0x100, 0x5A));
  zx::ScriptedFileDialogs dialogs;
  zx::ScopedFileDialogs guard(&dialogs);
  dialogs.openAnswers = {data};
  Run(kCmdLoad);
  EXPECT_EQ(gMainBuffer->GetByte(0xFF), 0x5A);
  EXPECT_EQ(app->Recent().dataFiles.At(0), data);
  const std::string project = Data("mine.PR7");
  ui.projectFiles.push_back(project);
  Run(kCmdSaveProject);
  EXPECT_TRUE(CanOpenFile(project.c_str()));

  app->Link().Box()->SetLifeCounter(40);
  gSessionCounter = 2;
  shell.Clear();
  app->SaveSettings();
  EXPECT_EQ(shell.LogLines(kMsgError),
            std::vector<std::string>{
                "Settings and last state not saved : the data folder is in use by " + name + " !"});
  EXPECT_EQ(app->Link().Box()->LifeCounter(), 42);  // the programmer's, not the folder's
  app->Shutdown();
  for (const char* file : kKept)
    EXPECT_EQ(zx::test::ReadFileText(Data(file)), held[file]) << file;
  // It removes no left load copy: that is the owner's work.
  EXPECT_EQ(zx::test::ReadFileText(Data("ZxLoad.tmp")), "the holder's load copy");
  EXPECT_EQ(zx::test::ReadFileText(Data("ZxLoad.999.tmp")), "the copy of a program that ended");

  // The holder ends: the next program owns the folder, says nothing and saves its state; the
  // load copies nobody holds are gone.
  holder.Release();
  shell.Clear();
  Start();
  EXPECT_TRUE(app->OwnsDataFolder());
  EXPECT_FALSE(std::filesystem::exists(Data("ZxLoad.tmp")));
  EXPECT_FALSE(std::filesystem::exists(Data("ZxLoad.999.tmp")));
  LoadSettings("");
  EXPECT_TRUE(shell.Boxes().empty());
  EXPECT_FALSE(shell.Logged("is in use by"));
  gPortSettings.portIndex = 1;
  app->SaveSettings();
  EXPECT_NE(zx::test::ReadFileText(Data("LptNum.dat")), held["LptNum.dat"]);
}

// At exit a second program says what is true then: the holder still holds the folder, or it
// held it when this program started (it has ended, and maybe another program holds the folder
// now). Either way nothing of the folder's kept state is written.
TEST_F(AppTest, ASecondProgramSaysAtExitWhetherTheHolderStillHoldsTheFolder) {
  const std::string pid = std::to_string(getpid());
  const std::string held =
      "Settings and last state not saved : the data folder is in use by "
      "ZxUsb (process " +
      pid + ") !";
  const std::string belonged =
      "Settings and last state not saved : the data folder belonged to "
      "ZxUsb (process " +
      pid + ") when this program started !";
  const struct {
    const char* what;
    int ended;  // 0: the holder runs; 1: it ended; 2: it ended and another program holds it
    std::string line;
  } cases[] = {
      {"the holder still runs", 0, held},
      {"the holder has ended", 1, belonged},
      {"another program holds the folder now", 2, belonged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto holder = std::make_unique<zx::DataFolderLock>();
    ASSERT_TRUE(holder->Acquire(dataDir.path(), "ZxUsb"));
    Start();
    EXPECT_FALSE(app->OwnsDataFolder());
    LoadSettings("");
    ASSERT_TRUE(app->ChangeDevice(Sample()));
    zx::DataFolderLock next;
    if (c.ended > 0) holder.reset();
    if (c.ended > 1) {
      ASSERT_TRUE(next.Acquire(dataDir.path(), "ZxPar"));
    }
    shell.Clear();
    app->SaveSettings();
    EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{c.line});
    app->Shutdown();
    for (const char* name : {"laststat.dat", "LptNum.dat", "FileDir.dat", "RecentFile.dat"})
      EXPECT_FALSE(std::filesystem::exists(Data(name))) << name;
  }
}

// A data folder that cannot be locked (a file system without locks): the program cannot know
// that it is alone there, so it behaves as a second program does. It says so at start, in a
// box and in the log, works as usual, removes no load copy, and at exit writes none of the
// folder's kept state and says why.
TEST_F(AppTest, AFolderThatCannotBeLockedIsNotOwnedAndTheProgramSaysSo) {
  // The state an owner left.
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  app->SaveSettings();
  app->Shutdown();
  const char* const kKept[] = {"laststat.dat", "LptNum.dat", "FileDir.dat", "RecentFile.dat"};
  std::map<std::string, std::string> kept;
  for (const char* name : kKept)
    kept[name] = zx::test::ReadFileText(Data(name));
  zx::test::WriteFileText(Data("ZxLoad.tmp"), "a copy that may be another program's");

  struct Refuse {
    Refuse()
        : before(zx::InstallFolderLockFunction([](int, int) -> int {
            errno = ENOLCK;
            return -1;
          })) {}
    ~Refuse() { zx::InstallFolderLockFunction(before); }
    zx::FolderLockFunction before;
  } refuse;
  shell.Clear();
  Start();
  EXPECT_FALSE(app->OwnsDataFolder());
  EXPECT_NE(zx::DataFolderTempName("x"), "x") << "the folder is shared";
  LoadSettings("");
  const std::string line =
      "The data folder " + dataDir.path() + " can not be locked : No locks available !";
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{
                               line + "\nThis program can not tell whether another program uses "
                                      "it: it works as usual, but its settings and last state "
                                      "will not be saved at exit."});
  const std::vector<std::string> lines = shell.LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{line, "Settings and last state will not be saved at exit."}));
  EXPECT_EQ(zx::test::ReadFileText(Data("ZxLoad.tmp")), "a copy that may be another program's");

  ASSERT_TRUE(app->ChangeDevice(Sample("28C64")));
  gPortSettings.portIndex = 1;
  shell.Clear();
  app->SaveSettings();
  EXPECT_EQ(shell.LogLines(kMsgError),
            std::vector<std::string>{
                "Settings and last state not saved : the data folder could not be locked !"});
  app->Shutdown();
  for (const char* name : kKept)
    EXPECT_EQ(zx::test::ReadFileText(Data(name)), kept[name]) << name;
  EXPECT_TRUE(std::filesystem::exists(Data("ZxLoad.tmp")));
}

// A program killed while a load was open leaves its load copy behind, locked no more: the
// folder's owner removes it when it next starts. While its program lives, the copy stays.
TEST_F(AppTest, ALoadCopyLeftByAKilledProgramIsRemovedAtTheOwnersNextStart) {
  const std::string source = Data("image.bin");
  zx::test::WriteFileBytes(source, std::vector<uint8_t>(0x10000, 0xA5));
  // A second program with a load open: its copy is made and held.
  bool held = false;
  const pid_t child = zx::test::ForkHolder(
      [&] {
        static zx::FileLock hold;
        const std::string copy = Data(("ZxLoad." + std::to_string(getpid()) + ".tmp").c_str());
        return zx::MakeLoadCopy(source, copy, kMsgError, &hold);
      },
      &held);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(held);
  const std::string copy = Data(("ZxLoad." + std::to_string(child) + ".tmp").c_str());
  ASSERT_EQ(std::filesystem::file_size(copy), 0x10000u);

  Start();
  EXPECT_TRUE(app->OwnsDataFolder());
  EXPECT_TRUE(std::filesystem::exists(copy));  // its program runs
  app->Shutdown();

  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(std::filesystem::exists(copy));
  Start();
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// A load that fails half-way keeps what the reader placed in the buffer: the status pane then
// shows that buffer's checksum, and its file line names the file as read incompletely instead
// of the file loaded before. A load that writes nothing (a cancelled dialog) changes nothing.
TEST_F(AppTest, AFailedLoadShowsTheBufferItLeavesNotTheFileBefore) {
  struct Case {
    const char* device;
    const char* good;
    const char* bad;  // data, then a fault the reader finds
    uint32_t (*checksum)();
  };
  const Case cases[] = {
      {"27C256", ":0400100001020304E2\n:00000001FF\n",
       ":04001000A1A2A3A462\n:0400200001020304D3\n:00000001FF\n",
       [] { return gMainBuffer->SumSelection(); }},
      // Fuses 0-7 blown, but a fuse checksum that does not match them.
      {"GAL16V8", "\x02*QF2194*L0000 1111*C000F*\x03", "\x02*QF2194*L0000 11111111*C0001*\x03",
       [] { return gMainBuffer->BitSum(0); }},
  };
  Start();
  zx::ScriptedFileDialogs dialogs;
  zx::ScopedFileDialogs guard(&dialogs);
  AppGroupUi groupUi(*app);  // the groups fill the application's status pane
  zx::GroupUi* before = zx::InstallGroupUi(&groupUi);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ASSERT_TRUE(app->ChangeDevice(Sample(c.device)));
    const std::string good = Data("good.dat"), bad = Data("bad.dat");
    zx::test::WriteFileText(good, c.good);
    zx::test::WriteFileText(bad, c.bad);
    dialogs.openAnswers = {good};
    Run(kCmdLoad);
    StatusPaneTexts pane = app->Pane().Texts();
    ASSERT_EQ(pane.fileName, good) << shell.LogText();
    const std::string goodChecksum = pane.checksum;

    dialogs.openAnswers = {bad};
    Run(kCmdLoad);
    EXPECT_EQ(zx::test::Last(shell.Boxes()), "File read incomplete !");
    pane = app->Pane().Texts();
    EXPECT_EQ(pane.checksum, Hex8(c.checksum()));
    EXPECT_NE(pane.checksum, goodChecksum);
    EXPECT_EQ(pane.fileName, bad + " (read incomplete)");
    EXPECT_TRUE(pane.fileHighlighted);
    EXPECT_EQ(app->Recent().dataFiles.At(0), good);  // a failed load is no recent file

    dialogs.openAnswers = {good};
    Run(kCmdLoad);
    dialogs.openAnswers.clear();  // Cancel
    Run(kCmdLoad);
    pane = app->Pane().Texts();
    EXPECT_EQ(pane.fileName, good);
    EXPECT_EQ(pane.checksum, goodChecksum);
    EXPECT_FALSE(pane.fileHighlighted);
  }
  zx::InstallGroupUi(before);
}

// While a command runs (here inside its dialog) every further command is refused, Exit too;
// once it has ended they run again.
TEST_F(AppTest, ACommandAskedForWhileAnotherRunsIsRefused) {
  Start();
  bool busy = false;
  ui.whileChoosing = [&] {
    busy = app->Busy();
    app->Execute(kCmdLoadProject);
    app->Execute(kCmdExit);
    app->Execute(kCmdAbout);
  };
  Run(kCmdChange);
  ui.whileChoosing = nullptr;
  EXPECT_TRUE(busy);
  EXPECT_EQ(ui.shown, std::vector<std::string>{"change device"});
  EXPECT_EQ(ui.quits, 0);
  EXPECT_FALSE(app->Busy());
  Run(kCmdLoadProject);
  Run(kCmdExit);
  EXPECT_EQ(ui.shown, (std::vector<std::string>{"change device", "load project"}));
  EXPECT_EQ(ui.quits, 1);
}

TEST_F(AppTest, AFailedChangeLeavesThePreviousDeviceWhole) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  gMainBuffer->SetByte(5, 0x12);
  TSelectedDevice unknown = Sample();
  unknown.groupCode = 1047;  // a group whose script file is not there
  EXPECT_FALSE(app->ChangeDevice(unknown));
  ASSERT_NE(gCurrentGroup, nullptr);
  EXPECT_STREQ(app->Selected().deviceName, "27C256");
  EXPECT_EQ(+app->Selected().groupCode, 1000);
}

// A project read frees the vendor list and the vendors it read from the device database, whether
// its device is found there or not: none is left alive and the list is no longer current.
TEST_F(AppTest, AProjectReadFreesTheVendorListItRead) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  const std::string project = Data("a.PR7");
  ui.projectFiles.push_back(project);
  Run(kCmdSaveProject);
  std::string missing = zx::test::ReadFileText(project);
  ASSERT_GT(missing.size(), 152u);
  std::memcpy(&missing[145], "NOSUCH", 7);
  zx::test::WriteFileText(Data("missing.PR7"), missing);
  FreeVendorCollection();  // what the sample's look-up read
  FreeReadVendors();
  for (const std::string& path : {project, Data("missing.PR7")}) {
    SCOPED_TRACE(path);
    const int live = zx::LiveVendorCollections();
    app->LoadProjectAndReport(path);
    EXPECT_EQ(zx::LiveVendorCollections(), live);
    EXPECT_EQ(gVendorCollection, nullptr);
    EXPECT_TRUE(gBuiltVendors.empty());
  }
}

TEST_F(AppTest, ProjectsKeepDeviceOptionsAndBufferAndRefuseWhatDoesNotFit) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  for (int i = 0; i < 0x100; ++i)
    gMainBuffer->SetByte(i, static_cast<uint8_t>(i));
  gCurrentGroup->Options()->optionFlags ^= 0x40;
  const uint32_t flags = gCurrentGroup->Options()->optionFlags;
  const std::string project = Data("a.PR7");
  ui.projectFiles.push_back(project);
  Run(kCmdSaveProject);
  ASSERT_TRUE(shell.Logged("Save environment to : " + project + " !"));
  EXPECT_EQ(app->Recent().projects.At(0), project);

  // A project naming a device the database lacks changes nothing.
  std::string bytes = zx::test::ReadFileText(project);
  ASSERT_GT(bytes.size(), 377u) << "the project's device and options";
  std::string missing = bytes;
  std::memcpy(&missing[145], "NOSUCH", 7);
  zx::test::WriteFileText(Data("missing.PR7"), missing);
  gMainBuffer->SetByte(0, 0x77);
  EXPECT_FALSE(app->LoadProjectAndReport(Data("missing.PR7")));
  EXPECT_EQ(gMainBuffer->GetByte(0), 0x77);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "The device : Generic NOSUCH is not found !");

  // A newer version: the message with 14.21, nothing changes.
  std::string newer = bytes;
  newer[120] = static_cast<char>(1421 & 0xFF);
  newer[121] = static_cast<char>(1421 >> 8);
  zx::test::WriteFileText(Data("newer.PR7"), newer);
  EXPECT_FALSE(app->LoadProjectAndReport(Data("newer.PR7")));
  EXPECT_NE(zx::test::Last(shell.Boxes()).find("to version 14.21 or later"), std::string::npos);
  EXPECT_EQ(gMainBuffer->GetByte(0), 0x77);

  // The project itself brings everything back.
  gCurrentGroup->Options()->optionFlags = 0;
  ASSERT_TRUE(app->LoadProjectAndReport(project));
  EXPECT_EQ(gMainBuffer->GetByte(0), 0);
  EXPECT_EQ(gMainBuffer->GetByte(0xFF), 0xFF);
  EXPECT_EQ(gMainBuffer->GetByte(0x7F), 0x7F);
  EXPECT_EQ(gCurrentGroup->Options()->optionFlags, flags);
  EXPECT_TRUE(shell.Logged("Description  : Board"));

  // An option block of another layout: the buffer only, with the warning.
  std::string other = bytes;
  other[169] ^= 0x01;  // the check-box mask
  zx::test::WriteFileText(Data("other.PR7"), other);
  gMainBuffer->SetByte(0, 0x55);
  ASSERT_TRUE(app->LoadProjectAndReport(Data("other.PR7")));
  EXPECT_EQ(gMainBuffer->GetByte(0), 0);
  EXPECT_TRUE(shell.Logged("is corrupted, or incompatible with the cur. ver."));

  // A recent project that no longer exists still moves to the top.
  app->Recent();
  ui.projectFiles.push_back(Data("other.PR7"));
  Run(kCmdLoadProject);
  std::remove(project.c_str());
  ASSERT_EQ(app->Recent().projects.At(1), project);
  Run(kCmdRecentProject1 + 1);
  EXPECT_EQ(app->Recent().projects.At(0), project);

  // The next project dialog opens in the folder of the project loaded last.
  const std::string folder = Data("projects");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  zx::test::WriteFileText(folder + "/b.PR7", other);
  ui.projectFiles.push_back(folder + "/b.PR7");
  Run(kCmdLoadProject);
  ui.projectFolders.clear();
  Run(kCmdLoadProject);  // Cancel
  EXPECT_EQ(ui.projectFolders, std::vector<std::string>{folder + "/"});
}

// The project dialogs open in the folder of the last project while it is there, else in the
// data folder, whichever road the folder came by (a project saved or loaded, or the folder
// remembered from the last run); Load offers the last project's name in it.
TEST_F(AppTest, TheProjectDialogsOpenInTheLastProjectsFolderOnlyWhileItIsThere) {
  const std::string folder = Data("projects/"), project = folder + "board.PR7";
  const std::string remembered = Data("remembered/");
  ASSERT_TRUE(WriteFileReplacing(Data(kFileDirFile), EncodeFileDir({"", remembered})));
  const struct {
    const char* what;
    std::function<void()> before;
    std::string expected;      // the folder both dialogs open in
    std::string expectedName;  // the name Load offers
  } rows[] = {
      {"a remembered folder that is gone", [] {}, "", ""},
      {"a remembered folder that is there",
       [&] { ASSERT_EQ(::mkdir(remembered.c_str(), 0755), 0); }, remembered, ""},
      {"the folder of a project saved",
       [&] {
         ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
         ui.projectFiles.push_back(project);
         Run(kCmdSaveProject);
         ASSERT_TRUE(shell.Logged("Save environment to : " + project + " !"));
       },
       folder, "board.PR7"},
      {"the folder of a project loaded",
       [&] {
         ui.projectFiles.push_back(project);
         Run(kCmdLoadProject);
         ASSERT_TRUE(shell.Logged("Load project : " + project + " !"));
       },
       folder, "board.PR7"},
      {"that folder removed",
       [&] {
         ASSERT_EQ(std::remove(project.c_str()), 0);
         ASSERT_EQ(::rmdir(folder.c_str()), 0);
       },
       "", "board.PR7"},
  };
  Start();
  LoadSettings("");
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.before();
    ui.projectFolders.clear();
    ui.projectNames.clear();
    Run(kCmdLoadProject);  // Cancel
    Run(kCmdSaveProject);  // Cancel
    const std::string expected = row.expected.empty() ? app->DataFolder() : row.expected;
    EXPECT_EQ(ui.projectFolders, (std::vector<std::string>{expected, expected}));
    EXPECT_EQ(ui.projectNames, (std::vector<std::string>{row.expectedName, ""}));
  }
}

// ---- What a project brings back, and a project cut short ----------------------------------

// The settings of the current device that a project holds, as the group has them, in their
// stored bytes.
struct DeviceSettings {
  std::vector<uint8_t> options;
  std::vector<std::vector<uint8_t>> pages;  // the present ones
  std::vector<uint8_t> map;                 // empty without a map
  std::vector<uint8_t> fileOptions;
  TChecksumRange range;

  static DeviceSettings Of(TProgramableDevGroup& group) {
    TConfigMap* map = nullptr;
    TOptionBlock* options = nullptr;
    TOptionBlock** pages = nullptr;
    TFileOptions* files = nullptr;
    group.GetOptionSnapshot(&map, &options, &pages, &files);
    DeviceSettings d;
    const auto block = [](const TOptionBlock& b) {
      std::vector<uint8_t> bytes(kOptionBlockBytes);
      zx::EncodeOptionBlock(b, bytes.data());
      return bytes;
    };
    d.options = block(*options);
    for (int i = 0; pages != nullptr && i < kMaxOptionPages && pages[i] != nullptr; ++i)
      d.pages.push_back(block(*pages[i]));
    if (map != nullptr) {
      d.map.resize(kConfigMapBytes);
      zx::EncodeConfigMap(*map, d.map.data());
    }
    d.fileOptions.resize(kFileOptionsBytes);
    StoreFileOptions(*files, d.fileOptions.data());
    group.GetChecksumRange(&d.range);
    return d;
  }
};

// Every value of an option block in use changed: the check boxes flipped, the numbers and the
// radio choices moved.
void ChangeBlock(TOptionBlock& b, int by) {
  b.optionFlags ^= b.checkMask;
  for (int i = 0; i < kOptionNumbers; ++i)
    if (b.numberMask & (1u << i)) b.numbers[i] += by + i;
  for (int r = 0; r < kOptionRadios; ++r)
    if (b.radioMask & (1u << r)) b.radioValues[r] ^= 1;
}

// Everything a project holds of a device comes back exactly when the project is loaded after
// another device: the operation options, every configuration page, the configuration map, the
// load and save options and the checksum range.
TEST_F(AppTest, AProjectBringsBackEverySettingItHolds) {
  Start();
  int withPages = 0, withMap = 0;
  for (const char* device : {"27C256", "89C51", "29F040", "GAL16V8", "16F84"}) {
    SCOPED_TRACE(device);
    ASSERT_TRUE(app->ChangeDevice(Sample(device)));
    TProgramableDevGroup& group = *gCurrentGroup;
    TConfigMap* map = nullptr;
    TOptionBlock* options = nullptr;
    TOptionBlock** pages = nullptr;
    TFileOptions* files = nullptr;
    group.GetOptionSnapshot(&map, &options, &pages, &files);
    ChangeBlock(*options, 3);
    for (int i = 0; pages != nullptr && i < kMaxOptionPages && pages[i] != nullptr; ++i)
      ChangeBlock(*pages[i], 5 + i);
    if (map != nullptr) {
      for (int w = 0; w < kConfigWords; ++w) {
        map->options[w] ^= map->valid[w];
        if (map->numberMask & (1u << w)) map->numbers[w] += 7 + w;
        if (map->radioMask & (1u << w)) map->radios[w] ^= 1;
      }
    }
    SetOptionsFileName(files, "/boards/first.hex");
    files->fromFileAddress = 0x123;
    files->bufferAddress = 0x456;
    files->size = 0x789;
    files->format = 2;
    files->fileLaneMode = 1;
    files->bufferLaneMode = 3;
    files->clearMode = 1;
    group.SetChecksumRange({2, 0x3F, 1});
    const DeviceSettings saved = DeviceSettings::Of(group);
    withPages += !saved.pages.empty();
    withMap += !saved.map.empty();

    const std::string project = Data("settings.PR7");
    ASSERT_TRUE(app->WriteProjectFile(project, {"Board", "Me"}));
    ASSERT_TRUE(app->ChangeDevice(Sample("28C64")));
    shell.Clear();
    ASSERT_TRUE(app->LoadProjectAndReport(project));
    EXPECT_FALSE(shell.Logged("is corrupted, or incompatible with the cur. ver."))
        << shell.LogText();
    ASSERT_STREQ(app->Selected().deviceName, device);
    const DeviceSettings loaded = DeviceSettings::Of(*gCurrentGroup);
    EXPECT_EQ(loaded.options, saved.options) << "the operation options";
    EXPECT_EQ(loaded.pages, saved.pages) << "the configuration pages";
    EXPECT_EQ(loaded.map, saved.map) << "the configuration map";
    EXPECT_EQ(loaded.fileOptions, saved.fileOptions) << "the load and save options";
    EXPECT_EQ(loaded.range.start, 2);
    EXPECT_EQ(loaded.range.end, 0x3F);
    EXPECT_EQ(loaded.range.flags, 1);
  }
  EXPECT_GE(withPages, 2);
  EXPECT_GE(withMap, 1);
}

// The groups fill the application's status pane while it lives.
class PaneOf {
 public:
  explicit PaneOf(ZxApp& app) : ui_(app), before_(zx::InstallGroupUi(&ui_)) {}
  ~PaneOf() { zx::InstallGroupUi(before_); }
  PaneOf(const PaneOf&) = delete;
  PaneOf& operator=(const PaneOf&) = delete;

 private:
  AppGroupUi ui_;
  zx::GroupUi* before_;
};

// The application whose status pane the groups fill.
class AppPaneTest : public AppTest {
 protected:
  void StartWithPane() {
    pane_.reset();
    Start();
    pane_.emplace(*app);
  }

 private:
  std::optional<PaneOf> pane_;
};

// A sample device of each family with data of its own in the buffer, and the checksum the
// status pane shows for its buffer.
struct Family {
  const char* device;
  void (*fill)();
  uint32_t (*checksum)();
};

void FillBytes(int size) {
  for (int a = 0; a < size; ++a)
    gMainBuffer->SetByte(a, static_cast<uint8_t>(a * 7 + (a >> 8) + 1));
}

// GAL16V8 fuses (one a byte): a pattern whose packed sum differs from the count of 1s.
void FillFuses() {
  for (int f = 0; f < gMainBuffer->Size(); ++f)
    gMainBuffer->SetByte(f, static_cast<uint8_t>(f % 7 < 3));
}

std::vector<uint8_t> MainBufferBytes() {
  std::vector<uint8_t> bytes(static_cast<size_t>(gMainBuffer->Size()));
  gMainBuffer->Read(bytes.data(), 0, gMainBuffer->Size());
  return bytes;
}

const Family kMemory = {"27C256", [] { FillBytes(0x8000); },
                        [] { return gMainBuffer->SumSelection(); }};
const Family kGal = {"GAL16V8", FillFuses, [] { return gMainBuffer->BitSum(0); }};
const Family kGalPes = {"GAL16V8-PES", FillFuses, [] { return gMainBuffer->BitSum(0); }};
const Family kPof = {"EPX64", [] { FillBytes(64); }, [] { return gMainBuffer->SumSelection(); }};
// A microcontroller whose project part holds its encryption array after its memory.
const Family kEncrypted = {"87C51", [] { FillBytes(0x1000); },
                           [] { return gMainBuffer->SumSelection(); }};
const Family kFlash = {"29F040", [] { FillBytes(0x80000); },
                       [] { return gMainBuffer->SumSelection(); }};

// A project or last-state file cut short is refused, in whatever part the cut lies. A cut in
// the header changes nothing. A cut in the buffer part brings the project's device with what
// was read; the status pane shows that buffer's checksum with the file marked as read
// incompletely, as after a data file that could not be read whole, never as a project that
// loaded (the memory device's checksum range lies before the cut, so its number is the one
// the project was saved with).
TEST_F(AppPaneTest, AProjectCutShortIsRefusedAndItsBufferShownIncomplete) {
  const struct {
    Family f;
    void (*more)();  // what else the project is saved with
    bool bytesKept;  // a buffer part cut short leaves its bytes, then the blank state
  } projects[] = {
      {kMemory,
       [] {
         gCurrentGroup->SetChecksumRange({0, 0xFFF, 1});
       },
       true},
      {kGal, nullptr, false},
      {kPof, nullptr, false},
      {kEncrypted, nullptr, false},
      // Buffer Size above the buffer (the flash sheet leaves the buffer as it is): the project
      // holds the buffer, and that is whole.
      {kFlash, [] { gCurrentGroup->Options()->numbers[kFlashBufferSize] += 0x1000; }, true},
  };
  for (const auto& [f, more, bytesKept] : projects) {
    SCOPED_TRACE(f.device);
    StartWithPane();
    ASSERT_TRUE(app->ChangeDevice(Sample(f.device)));
    f.fill();
    if (more) more();
    const std::string whole = Data("whole.PR7");
    ASSERT_TRUE(app->WriteProjectFile(whole, {"Board", "Me"}));
    const std::vector<uint8_t> bytes = zx::test::ReadFileBytes(whole);
    size_t header = 0;
    {
      std::ifstream in(whole, std::ios::binary);
      ProjectDescription d;
      ProjectSnapshot s;
      ASSERT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kOk);
      header = static_cast<size_t>(in.tellg());
    }
    ASSERT_LT(header, bytes.size()) << "the project file holds no buffer part";
    ASSERT_TRUE(app->LoadProjectAndReport(whole)) << shell.LogText();
    const std::vector<uint8_t> data = MainBufferBytes();

    const struct {
      const char* what;
      size_t at;
    } cuts[] = {{"inside the header", header / 2},
                {"at the buffer part", header},
                {"inside the buffer part", (header + bytes.size()) / 2},
                {"one byte short", bytes.size() - 1}};
    for (const auto& cut : cuts) {
      for (const bool lastState : {false, true}) {
        SCOPED_TRACE(std::string(cut.what) + (lastState ? ", the last state" : ", a project"));
        const std::string path = lastState ? Data("laststat.dat") : Data("cut.PR7");
        zx::test::WriteFileBytes(path, {bytes.begin(), bytes.begin() + cut.at});
        ASSERT_TRUE(app->ChangeDevice(Sample("28C64")));
        gMainBuffer->SetByte(0, 0x5A);
        shell.Clear();
        if (lastState) {
          StartWithPane();
          LoadSettings("");
        } else {
          EXPECT_FALSE(app->LoadProjectAndReport(path));
          EXPECT_EQ(app->Recent().projects.Count(), 0);
        }
        EXPECT_FALSE(shell.Logged("Load project :"));
        if (cut.at < header) {
          EXPECT_EQ(shell.Boxes(),
                    std::vector<std::string>{"Wrong file format or file is corrupt !"});
          EXPECT_TRUE(shell.Logged("Wrong file format or file is corrupt : " + path));
          if (lastState) {
            EXPECT_EQ(gCurrentGroup, nullptr);
          } else {
            EXPECT_STREQ(app->Selected().deviceName, "28C64");
            EXPECT_EQ(gMainBuffer->GetByte(0), 0x5A);
          }
          continue;
        }
        EXPECT_EQ(zx::test::Last(shell.Boxes()), "File read incomplete !");
        EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgSevere)), "File read incomplete : " + path);
        ASSERT_NE(gCurrentGroup, nullptr);
        EXPECT_STREQ(app->Selected().deviceName, f.device);
        const StatusPaneTexts texts = app->Pane().Texts();
        EXPECT_EQ(texts.fileName, path + " (read incomplete)");
        EXPECT_EQ(texts.checksum, Hex8(f.checksum()));
        if (bytesKept) {
          // What the cut left: the data up to it, the blank state after it.
          const size_t kept = cut.at - header;
          ASSERT_GE(data.size(), kept) << "the buffer holds less than the file";
          std::vector<uint8_t> expected(data.begin(), data.begin() + kept);
          expected.resize(data.size(), 0xFF);
          EXPECT_EQ(MainBufferBytes(), expected);
        }
      }
    }
  }
}

// Every way a project or the state kept at the exit can fail to load, each on every road the
// user loads it by: Load Project, a recent project, the state kept at the exit and a project
// named at start (when the file is one). The user hears why in one box and sees nothing that says
// it loaded: the device, its buffer and its options, the recent list and the status pane's file
// are what they were. A recent project still moves to the top; a project named at start that
// fails gives way to the kept state, and a kept state that fails leaves no device. A project
// whose buffer part is cut short brings its device with what was read, shown as read
// incompletely. The first two rows load, as the controls.
TEST_F(AppPaneTest, EveryWayAProjectFailsToLoadSaysWhyAndLeavesWhatWasThere) {
  enum Outcome { kLoads, kIncomplete, kRefused };
  enum Road { kLoadCommand, kRecentEntry, kKeptState, kStartProject };
  const char* const kRoads[] = {"Load Project", "a recent project", "the kept state",
                                "a project named at start"};
  using Damage = std::function<void(const std::string& path, const std::string& program)>;
  using Why = std::function<std::string(const std::string& path, const std::string& program)>;
  struct Row {
    const char* what;
    Damage damage;  // to the project at `path`, or to the program folder it is read with
    Why box;        // the box that says why (none: the load says nothing but that it loaded)
    Outcome outcome;
    bool unopenable = false;    // nothing there to open: as a kept state that is no state at all
    bool everyProject = false;  // the damage reaches every project, the kept state's too
  };
  const auto edit = [](std::function<void(std::string&)> change) -> Damage {
    return [change](const std::string& path, const std::string&) {
      std::string bytes = zx::test::ReadFileText(path);
      if (bytes.size() < 377) {
        ADD_FAILURE() << path << " holds " << bytes.size() << " bytes, not a whole header";
        return;
      }
      change(bytes);
      zx::test::WriteFileText(path, bytes);
    };
  };
  const auto says = [](std::string text) -> Why {
    return [text](const std::string&, const std::string&) { return text; };
  };
  const auto cannotOpen = [](const char* name) -> Why {
    return [name](const std::string& path, const std::string& program) {
      return "Can not open file : " + (name == nullptr ? path : program + name) + " !";
    };
  };
  // The bytes of a project's header (all but its buffer part).
  const auto headerBytes = [](const std::string& bytes) {
    std::istringstream in(bytes);
    ProjectDescription d;
    ProjectSnapshot s;
    EXPECT_EQ(ReadProjectHeader(in, &d, &s), ProjectReadResult::kOk);
    return static_cast<size_t>(in.tellg());
  };
  ASSERT_NE(+Sample("27C256").groupCode, +Sample("29F010").groupCode);
  const TDevGroupRow* group = FindDevGroupRow(Sample("27C256").groupCode);
  ASSERT_NE(group, nullptr);
  const std::string script = std::string(group->stem) + ".rez";
  const Row rows[] = {
      {"a whole project", [](const std::string&, const std::string&) {}, nullptr, kLoads},
      {"options the device does not take", edit([](std::string& b) { b[169] ^= 0x01; }),
       says("The project file, originally created by ver.14.20, is corrupted, or incompatible "
            "with the cur. ver. Only buffer data would be loaded. Please reset all the "
            "Config./Options, then save as a new prj file. Please reload the data, if the "
            "checksum is unmatched."),
       kLoads},
      {"no file", [](const std::string& path, const std::string&) { std::remove(path.c_str()); },
       cannotOpen(nullptr), kRefused, true},
      {"a folder in its place",
       [](const std::string& path, const std::string&) {
         std::remove(path.c_str());
         ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
       },
       cannotOpen(nullptr), kRefused, true},
      {"another kind of file",
       [](const std::string& path, const std::string&) {
         zx::test::WriteFileText(path, ":0400100001020304E2\n:00000001FF\n");
       },
       says("Wrong file format or file is corrupt !"), kRefused},
      {"cut inside the header", edit([&](std::string& b) { b.resize(headerBytes(b) / 2); }),
       says("Wrong file format or file is corrupt !"), kRefused},
      {"a newer version", edit([](std::string& b) {
         b[120] = static_cast<char>(1421 & 0xFF);
         b[121] = static_cast<char>(1421 >> 8);
       }),
       says("The version no. of this project file is newer than this software. Please upgrade "
            "this software to version 14.21 or later for loading this project file."),
       kRefused},
      {"a device the database lacks",
       edit([](std::string& b) { std::memcpy(&b[145], "NOSUCH", 7); }),
       says("The device : Generic NOSUCH is not found !"), kRefused},
      {"no device database",
       [](const std::string&, const std::string& program) {
         std::remove((program + "devr7pl.rez").c_str());
       },
       cannotOpen("devr7pl.rez"), kRefused, false, true},
      {"its device's routine file missing",
       [&](const std::string&, const std::string& program) {
         std::remove((program + script).c_str());
       },
       cannotOpen(script.c_str()), kRefused},
      {"its device's routine file damaged",
       [&](const std::string&, const std::string& program) {
         std::remove((program + script).c_str());  // the link, not the runtime's file
         zx::test::WriteFileText(program + script, "not a routine file");
       },
       says("Data file version unmatched !"), kRefused},
      {"its buffer part cut short",
       edit([&](std::string& b) { b.resize((headerBytes(b) + b.size()) / 2); }),
       says("File read incomplete !"), kIncomplete},
  };

  const std::string board = Data("board.PR7"), before = Data("before.PR7");
  for (const Row& row : rows) {
    for (const Road road : {kLoadCommand, kRecentEntry, kKeptState, kStartProject}) {
      SCOPED_TRACE(std::string(row.what) + ", " + kRoads[road]);
      StartWithPane();
      const std::string program = OwnProgramFolder();
      for (const std::string& left : {board, Data("laststat.dat")})
        std::filesystem::remove_all(left);  // a folder the row before left in its place
      // The project: the 27C256 with data and options of its own.
      ASSERT_TRUE(app->ChangeDevice(Sample("27C256")));
      kMemory.fill();
      gCurrentGroup->Options()->optionFlags ^= 0x40;
      const std::vector<uint8_t> boardData = MainBufferBytes();
      const TOptionBlock boardOptions = *gCurrentGroup->Options();
      ASSERT_TRUE(app->WriteProjectFile(board, {"Board", "Me"}));
      // What the user has: another device from a project loaded after that one.
      ASSERT_TRUE(app->ChangeDevice(Sample("29F010")));
      gMainBuffer->SetByte(0, 0x5A);
      gCurrentGroup->Options()->optionFlags ^= 0x40;
      ASSERT_TRUE(app->WriteProjectFile(before, {"Before", "Me"}));
      ui.projectFiles = {board, before};
      Run(kCmdLoadProject);
      Run(kCmdLoadProject);
      ASSERT_EQ(app->Recent().projects.Entries(), (std::vector<std::string>{before, board}));
      ASSERT_EQ(app->Pane().Texts().fileName, before);
      const std::vector<uint8_t> beforeData = MainBufferBytes();
      const TOptionBlock beforeOptions = *gCurrentGroup->Options();

      std::string path = board;
      if (road == kKeptState || road == kStartProject) {
        app->SaveSettings();  // kept: the device before, the recent list
        app->Shutdown();
      }
      if (road == kKeptState) {
        path = Data("laststat.dat");
        zx::test::WriteFileBytes(path, zx::test::ReadFileBytes(board));
      }
      row.damage(path, program);
      if (road == kStartProject) {
        std::ifstream probe(path, std::ios::binary);
        if (!(probe && ReadProjectSignature(probe))) continue;  // a data file named at start
      }
      shell.Clear();
      switch (road) {
        case kLoadCommand:
          ui.projectFiles = {path};
          Run(kCmdLoadProject);
          break;
        case kRecentEntry:
          Run(kCmdRecentProject1 + 1);
          break;
        case kKeptState:
          StartWithPane();
          LoadSettings("");
          break;
        case kStartProject:
          StartWithPane();
          LoadSettings(path);
          break;
      }

      const bool loads = row.outcome == kLoads;
      const std::string why = row.box ? row.box(path, program) : "";
      std::vector<std::string> boxes;
      if (!why.empty() && !(road == kKeptState && row.unopenable)) boxes.push_back(why);
      if (road == kStartProject && row.everyProject) boxes.push_back(why);  // the kept state's
      if (loads && road != kKeptState) boxes.push_back("Load project file : " + path + " !");
      EXPECT_EQ(shell.Boxes(), boxes);
      EXPECT_EQ(shell.Logged("Load project : "), loads && road != kKeptState);
      const std::vector<std::string> recent =
          road == kRecentEntry || (road == kLoadCommand && loads)
              ? std::vector<std::string>{board, before}
              : std::vector<std::string>{before, board};
      EXPECT_EQ(app->Recent().projects.Entries(), recent);

      // The device the user has now: the project's, the one before (a failed start project
      // gives way to the kept state, which holds it) or none.
      enum { kBoard, kBefore, kNone } has = kBefore;
      if (loads || (row.outcome == kIncomplete && road != kStartProject))
        has = kBoard;
      else if (road == kKeptState || (road == kStartProject && row.everyProject))
        has = kNone;
      std::string file = has == kNone ? "" : "No File";  // without a device: a blank field
      if (has == kBoard && row.outcome == kIncomplete)
        file = path + " (read incomplete)";
      else if (loads && road != kKeptState)
        file = path;
      else if (has == kBefore && (road == kLoadCommand || road == kRecentEntry))
        file = before;
      const StatusPaneTexts pane = app->Pane().Texts();
      EXPECT_EQ(pane.fileName, file);
      if (has == kNone) {
        EXPECT_EQ(gCurrentGroup, nullptr);
        EXPECT_EQ(pane.device, "No Actived Device");
        continue;
      }
      ASSERT_NE(gCurrentGroup, nullptr);
      const char* device = has == kBoard ? "27C256" : "29F010";
      EXPECT_STREQ(app->Selected().deviceName, device);
      EXPECT_EQ(pane.device, std::string("Generic ") + device);
      if (has == kBefore) {
        EXPECT_EQ(MainBufferBytes(), beforeData);
        EXPECT_EQ(*gCurrentGroup->Options(), beforeOptions);
      } else if (loads) {
        EXPECT_EQ(MainBufferBytes(), boardData);
        if (row.box == nullptr) {
          EXPECT_EQ(*gCurrentGroup->Options(), boardOptions);
        }
      }
    }
  }
}

// A project of the device already selected, whose routine file has gone since it was selected,
// is refused like a project of any other device: the box that names the file, nothing that says
// the project loaded, and the device keeps its own buffer.
TEST_F(AppPaneTest, AProjectOfTheSelectedDeviceWhoseRoutineFileWentIsRefused) {
  StartWithPane();
  const std::string program = OwnProgramFolder();
  ASSERT_TRUE(app->ChangeDevice(Sample("27C256")));
  kMemory.fill();
  const std::string project = Data("board.PR7");
  ASSERT_TRUE(app->WriteProjectFile(project, {"Board", "Me"}));
  gMainBuffer->SetByte(0, 0x5A);
  const std::vector<uint8_t> kept = MainBufferBytes();
  const TDevGroupRow* group = FindDevGroupRow(Sample("27C256").groupCode);
  ASSERT_NE(group, nullptr);
  const std::string script = program + group->stem + ".rez";
  ASSERT_EQ(std::remove(script.c_str()), 0);

  shell.Clear();
  ui.projectFiles = {project};
  Run(kCmdLoadProject);
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{"Can not open file : " + script + " !"});
  EXPECT_FALSE(shell.Logged("Load project : "));
  EXPECT_TRUE(app->Recent().projects.Entries().empty());
  ASSERT_NE(gCurrentGroup, nullptr);
  EXPECT_STREQ(app->Selected().deviceName, "27C256");
  EXPECT_EQ(MainBufferBytes(), kept);
  EXPECT_EQ(app->Pane().Texts().fileName, "No File");
}

// One buffer shows one checksum however it came there: from a data file, from a project or
// from the state kept at the exit. The file line names the data file or the project, never
// taken for an edit; after a start it names no file.
TEST_F(AppPaneTest, TheSameDataShowsTheSameChecksumFromAFileAProjectOrTheLastState) {
  zx::ScriptedFileDialogs dialogs;
  zx::ScopedFileDialogs guard(&dialogs);
  for (const Family& f : {kMemory, kGal, kGalPes, kPof}) {
    SCOPED_TRACE(f.device);
    StartWithPane();
    ASSERT_TRUE(app->ChangeDevice(Sample(f.device)));
    f.fill();
    const std::string file = Data("data.dat"), project = Data("data.PR7");
    dialogs.saveAnswers = {file};
    Run(kCmdSave);
    ASSERT_TRUE(app->ChangeDevice(Sample(f.device)));  // a fresh buffer
    dialogs.openAnswers = {file};
    Run(kCmdLoad);
    StatusPaneTexts texts = app->Pane().Texts();
    ASSERT_EQ(texts.fileName, file) << shell.LogText();
    EXPECT_FALSE(texts.fileHighlighted);
    const std::string checksum = texts.checksum;
    EXPECT_EQ(checksum, Hex8(f.checksum()));
    ui.projectFiles.push_back(project);
    Run(kCmdSaveProject);

    ASSERT_TRUE(app->ChangeDevice(Sample("28C64")));
    ASSERT_TRUE(app->LoadProjectAndReport(project));
    texts = app->Pane().Texts();
    EXPECT_EQ(texts.checksum, checksum) << "Load Project";
    EXPECT_EQ(texts.fileName, project);
    EXPECT_FALSE(texts.fileHighlighted);

    app->SaveSettings();
    app->Shutdown();
    StartWithPane();
    LoadSettings("");
    texts = app->Pane().Texts();
    EXPECT_EQ(texts.device, std::string("Generic ") + f.device);
    EXPECT_EQ(texts.checksum, checksum) << "the last state";
    EXPECT_EQ(texts.fileName, "No File");
    EXPECT_FALSE(texts.fileHighlighted);
  }
}

// What a project brought is what the buffer is compared with: the device read back with the
// project's data leaves the file line as it is; read back with a byte changed, it turns to the
// highlight colour.
TEST_F(AppPaneTest, AfterAProjectTheDeviceReadBackIsComparedWithTheProject) {
  StartWithPane();
  ASSERT_TRUE(app->ChangeDevice(Sample("27C256")));
  kMemory.fill();
  const std::string project = Data("read.PR7");
  ASSERT_TRUE(app->WriteProjectFile(project, {"Board", "Me"}));
  ASSERT_TRUE(app->ChangeDevice(Sample("28C64")));
  ASSERT_TRUE(app->LoadProjectAndReport(project));
  const std::string checksum = app->Pane().Texts().checksum;
  app->Link().Box()->Remove();
  auto chip = std::make_unique<zx::SimEprom27C256>();
  chip->Memory() = MainBufferBytes();
  zx::SimEprom27C256* eprom = chip.get();
  ASSERT_TRUE(app->Link().Box()->Insert(std::move(chip)));
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a byte changed" : "the same data");
    if (changed) eprom->Memory()[0x100] ^= 0xFF;
    Run(kCmdRead);
    ASSERT_TRUE(shell.Logged("Read complete.")) << shell.LogText();
    const StatusPaneTexts texts = app->Pane().Texts();
    EXPECT_EQ(texts.fileName, "Read From Device");
    EXPECT_EQ(texts.checksum == checksum, !changed);
    EXPECT_EQ(texts.fileHighlighted, changed);
  }
}

// The pane's code rows: a device with an identification table of its own shows the table's
// labels and first codes, the others their own maker and device codes.
TEST_F(AppPaneTest, TheCodeRowsComeFromTheIdentificationTableWhenTheDeviceHasOne) {
  const struct {
    const char* device;
    const char *label1, *code1, *label2, *code2;
  } cases[] = {
      {"29F16KW", "Man. ID : ", "0020h", "Dev ID1 : ", "008Dh"},
      {"29F010", "Manu. Code : ", "0001h", "Device Code : ", "0020h"},
  };
  StartWithPane();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ASSERT_TRUE(app->ChangeDevice(Sample(c.device)));
    const StatusPaneTexts pane = app->Pane().Texts();
    EXPECT_EQ(pane.codeLabel1, c.label1);
    EXPECT_EQ(pane.code1, c.code1);
    EXPECT_EQ(pane.codeLabel2, c.label2);
    EXPECT_EQ(pane.code2, c.code2);
  }
}

// A device change that can build neither the new device's group nor the previous device's
// again (here their groups can no longer be built) leaves no device: the Device menu holds only
// what needs none, the pane shows no device, the title names none, nothing can be printed (the
// freed buffer is not read), and the next Change Device starts from no device.
TEST_F(AppPaneTest, AChangeThatLeavesNoDeviceShowsNone) {
  StartWithPane();
  ASSERT_TRUE(app->ChangeDevice(Sample("89C51")));  // with a configuration page
  Repaint();
  const std::vector<int> menu = app->DeviceMenu();
  ASSERT_NE(std::find(menu.begin(), menu.end(), kCmdConfiguration), menu.end());
  ASSERT_EQ(gMsgLog.printEnabled, 1);
  ASSERT_TRUE(app->Pane().HasDevice());
  ASSERT_NE(app->Log().Range().sizeLimit, 0u);
  const auto none = [](TSelectedDevice*, TResourceFile*) -> TProgramableDevGroup* {
    return nullptr;
  };
  for (const uint16_t code : {1000, 1013})
    ASSERT_EQ(RegisterDevGroup(code, none), 1);
  ui.devices.push_back(Sample("27C256"));
  Run(kCmdChange);
  RegisterBuiltinGroups();
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(app->DeviceMenu(), DeviceMenuItems(0, false));
  const TSelectedDevice noDevice{};
  EXPECT_EQ(std::memcmp(&app->Selected(), &noDevice, sizeof noDevice), 0);
  EXPECT_FALSE(app->Pane().HasDevice());
  EXPECT_EQ(app->Pane().Texts().device, "No Actived Device");
  EXPECT_EQ(app->Title(), "Zentrix-R7PL/USB (simulated programmer)");
  EXPECT_EQ(app->Log().Range().sizeLimit, 0u);
  EXPECT_EQ(gMsgLog.printEnabled, 0);
  EXPECT_EQ(gMsgLog.printBuffer, nullptr);
  EXPECT_FALSE(app->Enabled(kCmdPrint));
}

TEST_F(AppTest, TheStatisticsGateAsksBeforeACountedCommand) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  gStatCounters.flags = 0x3 | 0x8;  // Count, Alarm, Program counted
  gStatCounters.targetCount = 100;
  gStatCounters.currentCount = 100;
  Repaint();
  shell.boxAnswers.push_back(kIdNo);
  const uint32_t before = app->Link().Box()->Stats().commands[0x49];
  Run(kCmdProgram);
  ASSERT_FALSE(shell.Boxes().empty());
  EXPECT_EQ(zx::test::Last(shell.Boxes()),
            "Statistic counter exceed preset value ! Press OK if you want to continue !");
  EXPECT_FALSE(shell.Logged("Programming complete."));
  EXPECT_EQ(app->Link().Box()->Stats().commands[0x49], before);  // not even the idle command
  // Read does not ask.
  const size_t boxes = shell.Boxes().size();
  Run(kCmdRead);
  EXPECT_EQ(shell.Boxes().size(), boxes);
  EXPECT_TRUE(shell.Logged("Read complete."));
  EXPECT_EQ(zx::test::LiveParts(app->Link().Box()->Socket()), "") << "the socket after Read";
}

// Every command a sample device offers does something for it: its editor or sheet opens, or the
// command takes its step on the simulated programmer (its progress dialog opens or it reports
// what it did) without running into a script function the device lacks. A capability bit
// whose command the device's group does not carry out (an "Edit Data Buffer" without a second
// buffer) would put a command in the Device menu that does nothing.
TEST_F(AppTest, EveryCommandASampleDeviceOffersDoesSomething) {
  Start();
  const std::vector<TSelectedDevice> samples = zx::test::SampleDatabaseDevices("devr7pl.rez");
  ASSERT_GE(samples.size(), 19u);  // every sample device of data/README.md
  const auto elapsedTime = [](const std::string& line) {
    return line.size() == 11 && line[2] == ':' && line[5] == ':' && line[8] == '.';
  };
  zx::HeadlessGroupUi groupUi;
  zx::GroupUi* before = zx::InstallGroupUi(&groupUi);
  for (const TSelectedDevice& device : samples) {
    SCOPED_TRACE(device.deviceName);
    ASSERT_TRUE(app->ChangeDevice(device)) << shell.LogText();
    // "Edit Data Buffer" and "Edit Encryption Array" both open the group's one second buffer:
    // a device offers the one that names it, never both.
    EXPECT_NE(app->Devcap() & 0x8010, 0x8010u);
    for (const int id : app->DeviceMenu()) {
      if (id == kCmdSeparator || id == kCmdChange || id == kCmdAutoSelect ||
          id == kCmdMassProduction)
        continue;
      const CommandInfo* command = FindCommand(id);
      ASSERT_NE(command, nullptr);
      SCOPED_TRACE(command->tooltip);
      EXPECT_TRUE(app->Enabled(id));
      shell.Clear();
      groupUi.calls.clear();
      // The first step is enough to see: Cancel at the progress dialog's first poll.
      shell.cancelAtPoll = shell.polls + 1;
      Run(id);
      bool didSomething = !groupUi.calls.empty() || shell.Count(zx::ShellEvent::kWorkShown) > 0;
      for (const std::string& line : shell.LogLines())
        didSomething = didSomething || !elapsedTime(line);
      EXPECT_TRUE(didSomething) << "the command did nothing";
      EXPECT_FALSE(shell.Logged("Function code has not been initialized yet !")) << shell.LogText();
    }
    // A command the device does not offer does nothing, even when asked for by its id.
    const std::vector<int> menu = app->DeviceMenu();
    for (int id = kCmdEdit; id <= kCmdCompare; ++id) {
      if (std::find(menu.begin(), menu.end(), id) != menu.end() || FindCommand(id) == nullptr)
        continue;
      SCOPED_TRACE(FindCommand(id)->tooltip);
      EXPECT_FALSE(app->Enabled(id));
      shell.Clear();
      groupUi.calls.clear();
      Run(id);
      EXPECT_TRUE(groupUi.calls.empty());
      EXPECT_EQ(shell.Count(zx::ShellEvent::kWorkShown), 0);
      EXPECT_EQ(shell.LogText(), "");
    }
  }
  zx::InstallGroupUi(before);
}

// Each flag of the statistics tried off and on: a device command is counted only with Count
// and the command's own flag set (Read never), whether it passes or fails; the question before
// a counted command comes only with Alarm set, once the count or the failures reach their
// limits.
TEST_F(AppTest, TheStatisticsFlagsChooseWhatIsCountedAndWhenToAsk) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample("89C51")));  // a device with every command
  gCurrentGroup->Options()->optionFlags = 0;        // Program without a step: quick
  struct Command {
    int id;
    int bit;  // its flag, or -1
  };
  const Command commands[] = {{kCmdProgram, 3}, {kCmdVerify, 4}, {kCmdBlankCheck, 5},
                              {kCmdErase, 6},   {kCmdSecure, 7}, {kCmdRead, -1}};
  gStatCounters.targetCount = 1000;
  gStatCounters.maxFailures = 1000;
  for (const Command& c : commands) {
    const int32_t own = c.bit >= 0 ? 1 << c.bit : 0xF8;
    for (const int32_t flags : {own, 0x1 | own, 0x1 | (0xF8 & ~own)}) {
      SCOPED_TRACE(testing::Message() << "command " << c.id << ", flags " << flags);
      gStatCounters.flags = flags;
      Repaint();
      const int32_t count = gStatCounters.currentCount;
      const int32_t failures = gStatCounters.currentFailures;
      shell.Clear();
      Run(c.id);
      ASSERT_FALSE(shell.LogLines().empty()) << "the command ran";
      const bool passed = shell.LogLines(kMsgError).empty() && shell.LogLines(kMsgFatal).empty();
      const bool counted = flags == (0x1 | own) && c.bit >= 0;
      EXPECT_EQ(gStatCounters.currentCount, count + (counted ? 1 : 0)) << shell.LogText();
      EXPECT_EQ(gStatCounters.currentFailures, failures + (counted && !passed ? 1 : 0));
      EXPECT_TRUE(shell.Boxes().empty());
    }
  }
  // Read right after a counted command is not counted either.
  gStatCounters.flags = 0x1 | 0x8;
  Run(kCmdProgram);
  const int32_t programmed = gStatCounters.currentCount;
  Run(kCmdRead);
  EXPECT_EQ(gStatCounters.currentCount, programmed);

  // The limits: a count at its target, or failures at their maximum, ask before a counted
  // command only with Alarm.
  struct Limit {
    int32_t flags;
    int32_t count, failures;
    bool asked;
  };
  const Limit limits[] = {
      {0x1 | 0x8, 5, 0, false}, {0x1 | 0x2 | 0x8, 5, 0, true}, {0x1 | 0x2 | 0x8, 4, 0, false},
      {0x1 | 0x8, 0, 5, false}, {0x1 | 0x2 | 0x8, 0, 5, true}, {0x1 | 0x2 | 0x8, 0, 4, false},
      {0x2 | 0x8, 5, 5, false}, {0x1 | 0x2, 5, 5, false},
  };
  gStatCounters.targetCount = 5;
  gStatCounters.maxFailures = 5;
  for (const Limit& l : limits) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << l.flags << ", count " << l.count << ", failures " << l.failures);
    gStatCounters.flags = l.flags;
    gStatCounters.currentCount = l.count;
    gStatCounters.currentFailures = l.failures;
    Repaint();
    shell.Clear();
    shell.boxAnswers = {kIdNo};
    Run(kCmdProgram);
    EXPECT_EQ(shell.Boxes(),
              l.asked ? std::vector<std::string>{"Statistic counter exceed preset value ! Press OK "
                                                 "if you want to continue !"}
                      : std::vector<std::string>{});
    EXPECT_EQ(shell.Logged("Programming complete."), !l.asked);
  }
}

TEST_F(AppTest, WithoutAGroupTheDeviceCommandsDoNothing) {
  Start();
  for (int id : {kCmdProgram, kCmdRead, kCmdEdit, kCmdSave, kCmdLoad, kCmdSaveProject,
                 kCmdConfiguration, kCmdPrint, kCmdAutoSelect, kCmdMassProduction})
    Run(id);
  EXPECT_TRUE(shell.Boxes().empty());
  EXPECT_TRUE(ui.shown.empty());
}

// A group that only records which of its operations the shell asked for.
class RecordingGroup : public TProgramableDevGroup {
 public:
  RecordingGroup(TSelectedDevice* device, TResourceFile* script, std::vector<std::string>* calls)
      : TProgramableDevGroup(device, script), calls_(calls) {}
  int HasMemoryBuffer() override { return 1; }  // the log prints it
  int LoadFile(int, std::string&) override { return Call("LoadFile", 0); }
  int SaveFile(std::string&) override { return Call("SaveFile", 0); }
  void EditBuffer() override { Call("EditBuffer"); }
  void EditVectors() override { Call("EditVectors"); }
  void EditEFieldFuses() override { Call("EditEFieldFuses"); }
  void EditUserCodeFuses() override { Call("EditUserCodeFuses"); }
  void EditAuxBuffer() override { Call("EditAuxBuffer"); }
  bool HasVectorEditor() const override { return true; }
  int BlankCheck() override { return Call("BlankCheck"); }
  int Read() override { return Call("Read"); }
  int Program() override { return Call("Program"); }
  int Verify() override { return Call("Verify"); }
  int Compare() override { return Call("Compare"); }
  int Erase() override { return Call("Erase"); }
  int Secure() override { return Call("Secure"); }
  int FunctionTest() override { return Call("FunctionTest"); }
  void OperationOptions() override { Call("OperationOptions"); }
  void Configuration() override { Call("Configuration"); }
  int Parameters() override { return Call("Parameters"); }

 private:
  int Call(const char* name, int result = 1) {
    calls_->push_back(name);
    return result;
  }
  std::vector<std::string>* calls_;
};

// Every command, run as the main window runs it, asks for its own operation of the group, or
// opens its own dialog, once, and for nothing else: a command that went on into the next one
// would open a second editor or run a second operation behind the first. The device offers
// every command of the Device menu.
TEST_F(AppTest, EachCommandRunsItsOwnOperationOnceAndNoOther) {
  Start();
  std::vector<std::string> calls;            // the group's operations and the dialogs, in order
  TSelectedDevice device = Sample("89C51");  // with a configuration page
  ASSERT_EQ(RegisterDevGroup(device.groupCode,
                             [&calls](TSelectedDevice* d, TResourceFile* script) {
                               return new RecordingGroup(d, script, &calls);
                             }),
            1);
  const bool changed = app->ChangeDevice(device);
  RegisterBuiltinGroups();
  ASSERT_TRUE(changed) << shell.LogText();
  ASSERT_NE(gKernelState.header, nullptr);
  uint32_t every = 0;
  for (const CommandInfo& c : Commands())
    every |= c.capBit;
  gKernelState.header->optionArea.devcap = every;
  app->RebuildDeviceMenu();
  Repaint();
  zx::HeadlessGroupUi groupUi;
  zx::ScopedGroupUi installed(&groupUi);
  const struct {
    int id;
    const char* opens;
  } commands[] = {
      {kCmdSave, "SaveFile"},
      {kCmdLoad, "LoadFile"},
      {kCmdSaveProject, "save project"},
      {kCmdLoadProject, "load project"},
      {kCmdChange, "change device"},
      {kCmdMassProduction, "box <<MASS PRODUCTION MODE>>"},  // answered Cancel
      {kCmdEdit, "EditBuffer"},
      {kCmdModifyVectors, "EditVectors"},
      {kCmdEditEField, "EditEFieldFuses"},
      {kCmdEditUserCode, "EditUserCodeFuses"},
      {kCmdEditDataBuffer, "EditAuxBuffer"},
      {kCmdEditEncryption, "EditAuxBuffer"},
      {kCmdRead, "Read"},
      {kCmdBlankCheck, "BlankCheck"},
      {kCmdProgram, "Program"},
      {kCmdVerify, "Verify"},
      {kCmdSecure, "Secure"},
      {kCmdMemoryProtect, "Secure"},
      {kCmdFunctionTest, "FunctionTest"},
      {kCmdErase, "Erase"},
      {kCmdCompare, "Compare"},
      {kCmdConfiguration, "Configuration"},
      {kCmdParameters, "Parameters"},
      {kCmdOperation, "OperationOptions"},
      {kCmdParallelPort, "port settings"},
      {kCmdStatistic, "RunStatConfigDialog"},
      {kCmdSelfTest, "self test options"},
      {kCmdSetPrintRange, "print range 0..65535 of 65536"},
      {kCmdPrint, "print"},
      {kCmdPrintPreview, "print preview"},
      {kCmdAbout, "about"},
      {kCmdHelpTopics, "help"},
      {kCmdHelp, "help"},
      {kCmdContextHelp, "context help"},
  };
  const std::vector<int> menu = app->DeviceMenu();
  for (const int id : menu) {
    const bool listed = std::any_of(std::begin(commands), std::end(commands),
                                    [id](const auto& c) { return c.id == id; });
    EXPECT_TRUE(id == kCmdSeparator || id == kCmdAutoSelect || listed) << id;
  }
  for (const auto& c : commands) {
    SCOPED_TRACE(c.opens);
    ASSERT_TRUE(app->Enabled(c.id));
    calls.clear();
    ui.shown.clear();
    groupUi.calls.clear();
    shell.Clear();
    shell.boxAnswers = {kIdCancel};
    Run(c.id);
    std::vector<std::string> opened = calls;
    opened.insert(opened.end(), ui.shown.begin(), ui.shown.end());
    opened.insert(opened.end(), groupUi.calls.begin(), groupUi.calls.end());
    for (const std::string& box : shell.Boxes())
      opened.push_back("box " + box.substr(0, 24));
    EXPECT_EQ(opened, std::vector<std::string>{c.opens});
  }
}

}  // namespace

namespace {

TEST(StartFile, ReplaceExtWithPrj) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"board.bin", "board.prj"},
      {"board.PR7", "board.prj"},
      {"a.jedec", "a.jedec.prj"},
      {"noext", "noext.prj"},
      {".hex", ".hex.prj"},  // never cut at the first character
      {"dir.d/file", "dir.d/file.prj"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(ReplaceExtWithPrj(in), out) << in;
}

TEST_F(AppTest, AProjectNamedAtStartReplacesTheLastState) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  gMainBuffer->SetByte(3, 0x33);
  ASSERT_TRUE(app->WriteProjectFile(Data("start.PR7"), {"Start", "Me"}));
  gMainBuffer->SetByte(3, 0x44);
  app->SaveSettings();  // laststat.dat holds 0x44
  app->Shutdown();
  Start();
  // A name that resolves to nothing leaves the last state.
  LoadSettings(ResolveStartFile(Data("start.bin")));
  EXPECT_EQ(gCurrentGroup == nullptr ? -1 : gMainBuffer->GetByte(3), 0x44);
  app->Shutdown();
  Start();
  LoadSettings(Data("start.PR7"));
  ASSERT_NE(gCurrentGroup, nullptr);
  EXPECT_EQ(gMainBuffer->GetByte(3), 0x33);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "Load project file : " + Data("start.PR7") + " !");
  EXPECT_EQ(ResolveStartFile(Data("nothing.hex")), "");
}

// The status pane's Programmer row names the link in use: the port or the unit where the
// programmer answered, or that the search found none (demo mode); before the first search it
// says so. The row follows the engine's state as the search and the link tests leave it.
TEST_F(AppTest, TheProgrammerRowNamesTheLinkInUse) {
  struct Case {
    bool simulated, usb, searched, demo;
    uint16_t linkWord;
    uint32_t ioAddress;
    const char* unit;
    const char* text;
  };
  const Case cases[] = {
      {false, false, false, true, 0, 0x378, "", "parallel port, not searched yet"},
      {false, false, true, true, 0, 0x378, "", "none found on the parallel port: demo mode"},
      {false, false, true, false, 1, 0x378, "", "parallel port LPT 1"},
      {false, false, true, false, 3, 0x278, "", "parallel port LPT 3"},
      {false, false, true, false, 4, 0x2F8, "", "parallel port at I/O Port 2F8h"},
      {false, false, true, false, 0, 0x378, "", "parallel port: the programmer does not answer"},
      {true, false, false, true, 0, 0x378, "", "parallel port, not searched yet (simulated)"},
      {true, false, true, false, 1, 0x378, "", "parallel port LPT 1 (simulated)"},
      {false, true, false, true, 0, 0x378, "", "USB, not searched yet"},
      {false, true, true, true, 0, 0x378, "", "no USB unit found: demo mode"},
      {false, true, true, false, 1, 0x378, "ZX0000000007", "USB unit ZX0000000007"},
      {true, true, true, false, 1, 0x378, "ZX0000000001", "USB unit ZX0000000001 (simulated)"},
      {true, true, true, true, 0, 0x378, "", "no USB unit found: demo mode (simulated)"},
  };
  const std::string unitBefore = gUsbUnitSerial;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StatusPane pane;
    pane.SetLink(c.simulated, c.usb);
    if (c.searched) pane.SetSearched();
    gDemoMode = c.demo ? 1 : 0;
    gPortLinkIcon = c.linkWord;
    gPortSettings.ioAddress = c.ioAddress;
    gUsbUnitSerial = c.unit;
    EXPECT_EQ(pane.Texts().programmer, c.text);
  }
  gUsbUnitSerial = unitBefore;
  gPortSettings = TPortSettings{};

  // The application sets the link at start and notes each search.
  Start();
  EXPECT_EQ(app->Pane().Texts().programmer, "parallel port, not searched yet (simulated)");
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  EXPECT_EQ(app->Pane().Texts().programmer, "parallel port LPT 1 (simulated)");
  app->Link().Box()->InjectFault(zx::SimFault::NeverReady());
  shell.boxAnswers = {kIdCancel};  // no retry
  DetectProgrammer();
  app->Link().Box()->ClearFaults();
  EXPECT_EQ(app->Pane().Texts().programmer,
            "none found on the parallel port: demo mode (simulated)");

  // A first search that finds none says so too.
  Start();
  app->Link().Box()->InjectFault(zx::SimFault::NeverReady());
  shell.boxAnswers = {kIdCancel};
  DetectProgrammer();
  app->Link().Box()->ClearFaults();
  EXPECT_EQ(app->Pane().Texts().programmer,
            "none found on the parallel port: demo mode (simulated)");
}

// A search that finds another model of programmer says so and leaves the program in demo mode
// without asking; a search that finds none asks whether to search again (here: Cancel).
TEST_F(AppTest, ASearchThatFindsAnotherModelSaysSoAndGoesToDemoMode) {
  struct Case {
    const char* answer;  // the box's identification
    std::vector<std::string> errors, fatal;
    size_t questions;
    bool standardOnly = false;  // the port answers in its standard mode alone
  };
  const Case cases[] = {
      {"Zentrix-R9PLX", {}, {"Found an unmatch Device!", "The system is in demo mode !"}, 0},
      {"Zentrix-R9M", {"Zentrix-R7PL/USB not found !"}, {"The system is in demo mode !"}, 1},
      // The older models answer only in the port's standard mode, and are named only there.
      {"Zentrix-R9M", {}, {"Found an unmatch Device!", "The system is in demo mode !"}, 0, true},
      {"Zentrix-R5CM", {}, {"Found an unmatch Device!", "The system is in demo mode !"}, 0, true},
  };
  Start();
  zx::SimBox* box = app->Link().Box();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.standardOnly ? " (standard mode only)" : ""));
    shell.Clear();
    box->ClearFaults();
    box->InjectFault(zx::SimFault::WrongIdentification(c.answer));
    app->Link().Port()->SetAnswerModes(c.standardOnly ? 1u << kPortStandard
                                                      : (1u << kPortStandard) | (1u << kPortEpp) |
                                                            (1u << kPortByte));
    shell.boxAnswers = {kIdCancel};
    DetectProgrammer();
    EXPECT_EQ(gDemoMode, 1);
    EXPECT_EQ(shell.LogLines(kMsgError), c.errors);
    EXPECT_EQ(shell.LogLines(kMsgFatal), c.fatal);
    EXPECT_EQ(shell.Boxes().size(), c.questions);
  }
  box->ClearFaults();
}

// The port dialog's answer is taken only when the program can use its port and address (the
// custom address up to kMaxIoAddress); a refused answer keeps the port the program had.
TEST_F(AppTest, ThePortDialogsAnswerIsTakenOnlyWithinItsLimits) {
  struct Case {
    uint16_t portIndex;
    uint32_t ioAddress;
    bool taken;
  };
  const Case cases[] = {
      {2, 0x278, true},
      {kPortIndexCustom, kMaxIoAddress, true},
      {kPortIndexCustom, kMaxIoAddress + 1, false},
      {kPortIndexCustom + 1, 0x378, false},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.portIndex) + " at " + std::to_string(c.ioAddress));
    const TPortSettings before{0, 0, 0x378};
    gPortSettings = before;
    ui.portAnswers = {TPortSettings{c.portIndex, 0, c.ioAddress}};
    shell.boxAnswers = {kIdCancel, kIdCancel};  // a port without a box: no second search
    Run(kCmdParallelPort);
    EXPECT_TRUE(ui.portAnswers.empty()) << "the dialog was shown";
    const TPortSettings& now = gPortSettings;
    EXPECT_EQ(now.portIndex, c.taken ? c.portIndex : before.portIndex);
    EXPECT_EQ(now.ioAddress, c.taken ? c.ioAddress : before.ioAddress);
  }
}

// What the search says when the programmer does not answer as this model: a box that answers
// only in the port's standard mode is an older model (the upgrade notice, demo mode); a box
// not found is searched again when the user answers OK, and found then. A port chosen by its
// I/O address is named by it.
TEST_F(AppTest, TheSearchSaysWhyTheBoxIsNotUsedAndRetriesWhenAsked) {
  Start();
  zx::SimBox* box = app->Link().Box();
  ASSERT_NE(app->Link().Port(), nullptr);

  app->Link().Port()->SetAnswerModes(1u << kPortStandard);
  shell.Clear();
  DetectProgrammer();
  EXPECT_EQ(gDemoMode, 1);
  EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{"Hardware incompatible error!"});
  EXPECT_EQ(shell.LogLines(kMsgFatal), std::vector<std::string>{"The system is in demo mode !"});
  EXPECT_EQ(shell.Boxes(),
            std::vector<std::string>{"You need to upgrade the hardware to Zentrix-R7PL/USB. Please "
                                     "contact your local distributor to purchase upgrade kit."});
  app->Link().Port()->SetAnswerModes((1u << kPortStandard) | (1u << kPortEpp) | (1u << kPortByte));

  // Not found; OK searches again, and the box answers by then.
  box->InjectFault(zx::SimFault::NeverReady());
  shell.Clear();
  shell.boxAnswers = {kIdOk, kIdCancel};
  shell.onEvent = [box](const zx::ShellEvent& e) {
    if (e.kind == zx::ShellEvent::kLog && e.text == "Zentrix-R7PL/USB not found !")
      box->ClearFaults();
  };
  DetectProgrammer();
  shell.onEvent = nullptr;
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_EQ(shell.Boxes(),
            std::vector<std::string>{"Zentrix-R7PL/USB not found, do you want to retry ?"});
  EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{"Zentrix-R7PL/USB not found !"});
  EXPECT_TRUE(shell.LogLines(kMsgFatal).empty());
  EXPECT_TRUE(shell.Logged("Zentrix-R7PL/USB at LPT 1"));

  // The port given by its address, without the search over the port table.
  gPortSettings.autoSearch = 0;
  gPortSettings.portIndex = kPortIndexCustom;
  gPortSettings.ioAddress = 0x378;
  shell.Clear();
  DetectProgrammer();
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_EQ(zx::test::First(shell.LogLines(kMsgInfo)), "Zentrix-R7PL/USB at I/O Port 378h");
  gPortSettings = TPortSettings{};
}

// A data file named at start goes into the last state's device and heads the recent files
// kept from before; without a device the user is told to choose one. A recent file chosen
// again is loaded and moves to the top.
TEST_F(AppTest, ADataFileNamedAtStartAndTheRecentFiles) {
  const std::string first = Data("first.hex"), second = Data("second.hex");
  zx::test::WriteFileText(first, ":0400100001020304E2\n:00000001FF\n");
  zx::test::WriteFileText(second, ":04001000A1A2A3A462\n:00000001FF\n");
  zx::ScriptedFileDialogs dialogs;
  zx::ScopedFileDialogs guard(&dialogs);
  Start();
  LoadSettings(first);
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(shell.Boxes(),
            std::vector<std::string>{"Select a device to load the file " + first + " into !"});
  EXPECT_EQ(app->Recent().dataFiles.Count(), 0);

  ASSERT_TRUE(app->ChangeDevice(Sample()));
  dialogs.openAnswers = {second};
  Run(kCmdLoad);
  ASSERT_EQ(app->Recent().dataFiles.At(0), second);
  app->SaveSettings();
  app->Shutdown();
  Start();
  dialogs.shown.clear();
  LoadSettings(first);
  ASSERT_NE(gCurrentGroup, nullptr);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"load-options"});
  EXPECT_EQ(gMainBuffer->GetByte(0x13), 0x04);
  EXPECT_EQ(app->Recent().dataFiles.Count(), 2);
  EXPECT_EQ(app->Recent().dataFiles.At(0), first);
  EXPECT_EQ(app->Recent().dataFiles.At(1), second);
  EXPECT_EQ(app->Log().PrintTitle(), first);

  Run(kCmdRecentFile1 + 1);
  EXPECT_EQ(gMainBuffer->GetByte(0x13), 0xA4);
  EXPECT_EQ(app->Recent().dataFiles.At(0), second);
  EXPECT_EQ(app->Recent().dataFiles.At(1), first);
  EXPECT_EQ(app->Log().PrintTitle(), second);
  Run(kCmdRecentFile1);  // the top one again: the order stays
  EXPECT_EQ(app->Recent().dataFiles.At(0), second);
  EXPECT_EQ(app->Recent().dataFiles.Count(), 2);
}

// Each of the four entries of both recent lists loads its own file, whichever entry it is, and
// an entry below the top changes places with the top.
TEST_F(AppTest, EveryRecentEntryLoadsItsOwnFileAndComesToTheTop) {
  zx::ScriptedFileDialogs dialogs;
  zx::ScopedFileDialogs guard(&dialogs);
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  std::map<std::string, uint8_t> marks;  // each file's byte at 0x10
  for (uint8_t n = 1; n <= 4; ++n) {
    const std::string file = Data(("d" + std::to_string(n) + ".hex").c_str());
    const uint8_t mark = static_cast<uint8_t>(0x10 * n);
    char record[64];
    std::snprintf(record, sizeof record, ":01001000%02X%02X\n:00000001FF\n", mark,
                  static_cast<unsigned>((0x100 - (1 + 0x10 + mark)) & 0xFF));
    zx::test::WriteFileText(file, record);
    dialogs.openAnswers = {file};
    Run(kCmdLoad);
    ASSERT_EQ(gMainBuffer->GetByte(0x10), mark) << shell.LogText();
    marks[file] = mark;

    const std::string project = Data(("p" + std::to_string(n) + ".PR7").c_str());
    gMainBuffer->SetByte(0x20, static_cast<uint8_t>(n));
    ui.projectFiles = {project};
    Run(kCmdSaveProject);
    marks[project] = n;
  }
  const struct {
    const char* what;
    int first;  // the command of the list's first entry
    std::function<const RecentList&()> list;
    int address;  // where each file leaves its mark
  } lists[] = {
      {"data files", kCmdRecentFile1,
       [this]() -> const RecentList& { return app->Recent().dataFiles; }, 0x10},
      {"projects", kCmdRecentProject1,
       [this]() -> const RecentList& { return app->Recent().projects; }, 0x20},
  };
  for (const auto& l : lists) {
    ASSERT_EQ(l.list().Count(), 4) << l.what;
    for (const int entry : {3, 0, 2, 1, 3}) {
      SCOPED_TRACE(std::string(l.what) + " entry " + std::to_string(entry + 1));
      std::vector<std::string> order = l.list().Entries();
      ASSERT_EQ(order.size(), 4u);
      const std::string chosen = order[static_cast<size_t>(entry)];
      gMainBuffer->SetByte(l.address, 0);
      Run(l.first + entry);
      EXPECT_EQ(gMainBuffer->GetByte(l.address), marks[chosen]) << "loaded " << chosen;
      std::swap(order[0], order[static_cast<size_t>(entry)]);
      EXPECT_EQ(l.list().Entries(), order);
    }
  }
}

// A project that cannot be written says so and is no recent project: a folder that is not
// there (nothing can be opened), a folder in the project's place (nothing replaces it). A
// project whose device database is missing loads nothing.
TEST_F(AppTest, AProjectThatCannotBeWrittenOrReadSaysSo) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  const std::string missing = Data("nofolder/a.PR7"), folder = Data("taken.PR7");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ui.projectFiles = {missing, folder};
  Run(kCmdSaveProject);
  Run(kCmdSaveProject);
  EXPECT_EQ(shell.Boxes(), (std::vector<std::string>{"Can not open file : " + missing + " !",
                                                     "Can not write file : " + folder + " !"}));
  EXPECT_FALSE(shell.Logged("Save environment to"));
  EXPECT_EQ(app->Recent().projects.Count(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  const std::string project = Data("good.PR7");
  ASSERT_TRUE(app->WriteProjectFile(project, {"Board", "Me"}));
  app->Shutdown();
  AppOptions options;
  options.database = "nosuch.rez";
  app = std::make_unique<ZxApp>(options);
  ui.painted.Attach(app.get());
  app->SetUi(&ui);
  std::string error;
  ASSERT_TRUE(app->Start(LinkKind::kSimulated, runtime_, &error)) << error;
  shell.Clear();
  EXPECT_FALSE(app->LoadProjectAndReport(project));
  ASSERT_EQ(shell.Boxes().size(), 1u);
  const std::string box = zx::test::First(shell.Boxes());
  EXPECT_EQ(box.rfind("Can not open file : ", 0), 0u) << box;
  EXPECT_NE(box.find("nosuch.rez !"), std::string::npos) << box;
  EXPECT_FALSE(shell.Logged("Load project"));
}

// The speaker's tones (the sounds without an audio output) never reach the host's console while
// the programmer is simulated: the simulated link keeps them.
TEST_F(AppTest, TheSimulatedLinkNeverOpensTheConsoleForTheSpeaker) {
  const int opensBefore = zx::ConsoleTone::DeviceOpenAttempts();
  {
    ProgrammerLink link;
    ASSERT_TRUE(link.Start(LinkKind::kSimulated, runtime_));
    ASSERT_NE(link.Tone(), nullptr);
    EXPECT_EQ(dynamic_cast<zx::ConsoleTone*>(link.Tone()), nullptr);
    TSpeaker* speaker = nullptr;
    ASSERT_EQ(SpeakerOpen(&speaker), 1);
    SpeakerTone(speaker, 4500, 100);
    SpeakerTone(speaker, 600, 80);
    SpeakerClose(speaker);
    EXPECT_EQ(link.SimulatedTones(), (std::vector<uint32_t>{264, 0, 1983, 0}));
    link.Stop();
  }
  EXPECT_EQ(zx::ConsoleTone::DeviceOpenAttempts(), opensBefore);
}

// After a device change the programmer is asked for its firmware only when its link test
// passes: a box that stopped answering since it was found is not asked, and the link
// indicator and the Programmer row say that it does not answer.
TEST_F(AppTest, TheFirmwareIsAskedOnlyAfterTheLinkTestPassed) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_EQ(gPortLinkIcon, 1);
  EXPECT_EQ(app->Pane().Texts().programmer, "parallel port LPT 1 (simulated)");
  zx::SimBox* box = app->Link().Box();
  const uint32_t versionReads = box->Stats().commands[PC_IDENTIFY];
  ASSERT_TRUE(app->ChangeDevice(Sample("28C64")));
  EXPECT_EQ(box->Stats().commands[PC_IDENTIFY], versionReads + 2) << "the box answers: asked";
  const uint16_t caps = gProgrammerCaps;
  EXPECT_EQ(caps, 3) << "firmware 2.10";

  box->InjectFault(zx::SimFault::NeverReady());
  shell.Clear();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  box->ClearFaults();
  EXPECT_EQ(box->Stats().commands[PC_IDENTIFY], versionReads + 2) << "not asked";
  EXPECT_EQ(gProgrammerCaps, caps) << "what the firmware allows stays as it was read";
  EXPECT_EQ(gDemoMode, 0);
  EXPECT_EQ(gPortLinkIcon, 0);
  EXPECT_EQ(app->Pane().Texts().programmer,
            "parallel port: the programmer does not answer (simulated)");
  EXPECT_EQ(zx::test::CommandTrace(shell), std::vector<std::string>{"2 Generic 27C256"});
}

// A device change tells the device's notice, and that the device needs a firmware the
// programmer lacks when the programmer answers and its firmware serves none of the levels the
// device needs.
TEST_F(AppTest, ADeviceChangeTellsTheNoticeAndAFirmwareTheDeviceNeeds) {
  const std::string firmware =
      "This device requires firmware version 2.0 and hardware version B1.0 on your "
      "Zentrix-R7PL/USB. Please contact your local supplier for upgrade.";
  const std::string adapter =
      "This device requires an adapter.Use the correct adapter (contact your supplier if "
      "necessary).";
  const std::string otp =
      "The one-time programmable memory of this device is located on 200000h~20003Fh of the "
      "buffer.";
  const struct {
    uint16_t note, levels;
    bool answers;
    std::vector<std::string> boxes;
  } cases[] = {
      {0, 1, true, {}},         {1, 1, true, {adapter}},
      {5, 2, true, {otp}},      {6, 1, true, {}},  // no such notice
      {0, 4, true, {firmware}}, {1, 0xFFFC, true, {adapter, firmware}},
      {0, 4, false, {}},
  };
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  ASSERT_EQ(gProgrammerCaps, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "notice " << c.note << ", levels " << c.levels
                                    << (c.answers ? "" : ", no answer"));
    TSelectedDevice device = Sample();
    device.noteIndex = c.note;
    device.levelMask = c.levels;
    if (!c.answers) app->Link().Box()->InjectFault(zx::SimFault::NeverReady());
    shell.Clear();
    EXPECT_TRUE(app->ChangeDevice(device));
    app->Link().Box()->ClearFaults();
    EXPECT_EQ(shell.Boxes(), c.boxes);
  }
}

// A project load tells what its device change tells once, as a change in the Change Device
// dialog does: the device's notice, the search while no programmer was found (demo mode), the
// programmer's firmware asked once; then that the project is loaded.
TEST_F(AppPaneTest, AProjectLoadTellsWhatItsDeviceChangeTellsOnce) {
  StartWithPane();
  ASSERT_TRUE(app->ChangeDevice(Sample("28C64-SO")));  // a device held in an adapter
  const std::string project = Data("adapter.PR7");
  ASSERT_TRUE(app->WriteProjectFile(project, {"Board", "Me"}));
  zx::SimBox* box = app->Link().Box();
  const std::string notice =
      "This device requires an adapter.Use the correct adapter (contact your supplier if "
      "necessary).";
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the programmer answers" : "demo mode");
    ASSERT_TRUE(app->ChangeDevice(Sample("27C256")));
    if (!answers) {
      box->InjectFault(zx::SimFault::NeverReady());
      shell.boxAnswers = {kIdCancel};
      DetectProgrammer();
      ASSERT_EQ(gDemoMode, 1);
      // No retry, however often asked.
      shell.boxAnswers = {kIdCancel, kIdCancel, kIdCancel, kIdCancel, kIdCancel};
    }
    const uint32_t identifies = box->Stats().commands[PC_IDENTIFY];
    shell.Clear();
    ui.projectFiles = {project};
    Run(kCmdLoadProject);
    box->ClearFaults();
    std::vector<std::string> boxes = {notice, "Load project file : " + project + " !"};
    std::vector<std::string> log = {"2: Generic 28C64-SO", "2: file Checksum = 001FE000h "};
    if (!answers) {
      boxes.insert(boxes.begin(), "Zentrix-R7PL/USB not found, do you want to retry ?");
      log.insert(log.end(), {"3: Zentrix-R7PL/USB not found !", "5: The system is in demo mode !"});
    }
    log.insert(log.end(), {"1: Load project : " + project + " !", "1: Description  : Board",
                           "1: Author       : Me"});
    EXPECT_EQ(shell.Boxes(), boxes);
    std::string text;
    for (const std::string& line : log)
      text += (text.empty() ? "" : "\n") + line;
    EXPECT_EQ(shell.LogText(true), text);
    // The link test and the firmware version: one identification each, when the box answers.
    EXPECT_EQ(box->Stats().commands[PC_IDENTIFY], identifies + (answers ? 2u : 0u));
    EXPECT_STREQ(app->Selected().deviceName, "28C64-SO");
    EXPECT_EQ(app->Title(), "Zentrix-R7PL/USB - Generic 28C64-SO (simulated programmer)");
    const StatusPaneTexts pane = app->Pane().Texts();
    EXPECT_EQ(pane.device, "Generic 28C64-SO");
    EXPECT_EQ(pane.note, "This device requires an adapter.");
    EXPECT_EQ(pane.adapter, "SOIC28 to DIP28");
    EXPECT_EQ(pane.fileName, project);
    EXPECT_EQ(app->Recent().projects.Entries(), std::vector<std::string>{project});
  }

  // A project that does not load changes no device: it tells why, and nothing of the device
  // change before it again.
  DetectProgrammer();
  ASSERT_EQ(gDemoMode, 0);
  ASSERT_TRUE(app->LoadProjectAndReport(project));
  std::string bytes = zx::test::ReadFileText(project);
  ASSERT_GT(bytes.size(), 121u) << "the project's version";
  bytes[120] = static_cast<char>(1421 & 0xFF);
  bytes[121] = static_cast<char>(1421 >> 8);
  const std::string newer = Data("newer.PR7"), nowhere = Data("nosuch.PR7");
  zx::test::WriteFileText(newer, bytes);
  const struct {
    std::string path, box;
  } failures[] = {
      {nowhere, "Can not open file : " + nowhere + " !"},
      {newer,
       "The version no. of this project file is newer than this software. Please upgrade this "
       "software to version 14.21 or later for loading this project file."},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.path);
    const uint32_t identifies = box->Stats().commands[PC_IDENTIFY];
    shell.Clear();
    EXPECT_FALSE(app->LoadProjectAndReport(f.path));
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{f.box});
    EXPECT_EQ(shell.LogText(), "");
    EXPECT_EQ(box->Stats().commands[PC_IDENTIFY], identifies);
    EXPECT_STREQ(app->Selected().deviceName, "28C64-SO");
    EXPECT_EQ(app->Pane().Texts().fileName, project);
  }
}

// About names the product, its maker, the version, the plug-ins the link loaded, the system and
// the link in use.
// The About box names the version, the plug-ins, the link and the system; the system as it
// describes itself (its name, release and machine from uname), in the About box and in the
// self-test report alike.
TEST_F(AppTest, AboutNamesTheVersionThePlugInsAndTheLink) {
  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  const std::string system = std::string(u.sysname) + " " + u.release + " " + u.machine;
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  ui.shown.clear();
  Run(kCmdAbout);
  ASSERT_EQ(ui.shown, std::vector<std::string>{"about"});
  EXPECT_EQ(ui.about.caption, "About Zentrix-R7PL/USB");
  EXPECT_EQ(ui.about.maker, "Kestrelon Rizirired Corp.");
  EXPECT_EQ(ui.about.version, "Zentrix-R7PL/USB for Linux Ver. 14.20.00");
  // The plug-ins' own version texts, as the simulated kit's plug-ins give them.
  EXPECT_EQ(ui.about.linkTexts,
            (std::vector<std::string>{"ZXKPE1 Driver V1.63", "ZXKPB1 Driver V1.63"}));
  EXPECT_EQ(ui.about.system, system);
  EXPECT_EQ(ui.about.link, "Programmer: simulated");

  // The self test (closed at once) writes its report with the same description.
  Run(kCmdSelfTest);
  std::vector<std::string> reports;
  for (const std::string& name : zx::test::FolderNames(dataDir.path()))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rep") == 0) reports.push_back(name);
  ASSERT_EQ(reports.size(), 1u) << shell.LogText();
  const std::string report = zx::test::ReadFileText(Data(reports[0].c_str()));
  EXPECT_NE(report.find("\n\nOS > " + system + "\n\n"), std::string::npos) << report;
}

// Set Print Range opens on the range in use and the buffer's size; an end before the start is
// refused with a warning and asked again; Cancel keeps the range.
TEST_F(AppTest, ThePrintRangeIsAskedUntilItsEndIsNotBeforeItsStart) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  const MessageLog::PrintRange& range = app->Log().Range();
  ASSERT_EQ(range.sizeLimit, 0x8000u);
  ui.shown.clear();
  ui.printRanges = {{0x200, 0x100}, {0x100, 0x2FF}};
  Run(kCmdSetPrintRange);
  EXPECT_EQ(ui.shown, (std::vector<std::string>{"print range 0..32767 of 32768",
                                                "print range 512..256 of 32768"}));
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{"StartAddr cann't larger than EndAddr !"});
  EXPECT_EQ(range.start, 0x100u);
  EXPECT_EQ(range.end, 0x2FFu);
  EXPECT_EQ(range.count, 0x200u);
  ui.shown.clear();
  Run(kCmdSetPrintRange);  // Cancel
  EXPECT_EQ(ui.shown, std::vector<std::string>{"print range 256..767 of 32768"});
  EXPECT_EQ(range.start, 0x100u);
  EXPECT_EQ(range.end, 0x2FFu);
  // One byte is a range; one past the buffer is not (the range stays).
  ui.shown.clear();
  shell.Clear();
  ui.printRanges = {{0x7FFF, 0x7FFF}, {0x7FFF, 0x8000}};
  Run(kCmdSetPrintRange);
  Run(kCmdSetPrintRange);
  EXPECT_EQ(ui.shown.size(), 2u);
  EXPECT_TRUE(shell.Boxes().empty());
  EXPECT_EQ(range.start, 0x7FFFu);
  EXPECT_EQ(range.end, 0x7FFFu);
  EXPECT_EQ(range.count, 1u);
}

// Without windows (the application driven by itself) the commands that need one do nothing:
// no dialog is opened on a window that is not there, and the device and its buffer stay.
TEST_F(AppTest, WithoutWindowsTheCommandsThatNeedOneDoNothing) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  ui.painted.Attach(nullptr);
  app->SetUi(nullptr);
  const MessageLog::PrintRange before = app->Log().Range();
  for (const int id : {kCmdSetPrintRange, kCmdPrint, kCmdPrintPreview, kCmdSaveProject,
                       kCmdLoadProject, kCmdParallelPort, kCmdAbout, kCmdChange, kCmdAutoSelect,
                       kCmdHelp, kCmdHelpTopics, kCmdContextHelp, kCmdExit}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(CommandEnabled(id, app->State()));
    app->Execute(id);
    ASSERT_NE(gCurrentGroup, nullptr);
    EXPECT_EQ(app->Log().Range().start, before.start);
    EXPECT_EQ(app->Log().Range().end, before.end);
  }
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(ui.quits, 0);
}

// On a link to a real box, a device command is refused while a file supplied with the
// programmer is missing or only a generated placeholder: the log says, for each, which file and
// where to install it. (The box here is simulated behind a real-box link.)
TEST_F(AppTest, ADeviceCommandOnARealBoxNamesEverySuppliedFileItLacks) {
  Start();
  ASSERT_TRUE(app->ChangeDevice(Sample()));
  const std::string folder = Data("supplied/");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  zx::test::WriteFileText(folder + "pin_driver_0.bin",
                          zx::test::ReadFileText(runtime_ + "pin_driver_0.bin"));
  ASSERT_TRUE(app->Link().Start(LinkKind::kParallel, folder));
  zx::SimBox box;
  box.Insert(MakeSimChip("27C256"));
  zx::SimParallelPort port(&box);
  zx::SimPorts().Attach(&port);
  zx::DriverKit kit(zx::SimPorts());
  {
    zx::ScopedDriverKit installed(&kit);
    gDriver->Close();
    gDriver->Open();
    shell.boxAnswers = {kIdCancel};
    DetectProgrammer();
    ASSERT_EQ(gDemoMode, 0);
    shell.Clear();
    Run(kCmdRead);
    // Those lines only: the read did not start.
    EXPECT_EQ(shell.LogLines(),
              (std::vector<std::string>{
                  "The file pin_driver_1.bin supplied with the programmer is missing: install it "
                  "in " +
                      folder,
                  "The file adapter_contacts.bin supplied with the programmer is missing: "
                  "install it in " +
                      folder,
                  "The file pin_driver_0.bin in " + folder +
                      " is a generated placeholder: install the file supplied with the "
                      "programmer there"}));
    gDriver->Close();
  }
  zx::SimPorts().Detach(&port);
}

// Which supplied pin-driver image each link takes: the simulator takes the generated placeholder
// as the box's own, a real box only a file that is not one.
TEST_F(AppTest, EachLinkTakesThePinDriverImagesItMay) {
  const std::string placeholder = zx::test::ReadFileText(runtime_ + "pin_driver_0.bin");
  ASSERT_GE(placeholder.size(), zx::kPinDriverImageSize);
  std::string genuine = placeholder;
  std::fill(genuine.begin(), genuine.begin() + 256, '\x5A');
  struct Row {
    LinkKind kind;
    const std::string* file;
    bool taken;
  };
  const Row rows[] = {{LinkKind::kSimulated, &placeholder, true},
                      {LinkKind::kSimulated, &genuine, true},
                      {LinkKind::kParallel, &placeholder, false},
                      {LinkKind::kParallel, &genuine, true}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(LinkName(row.kind)) +
                 (row.file == &genuine ? " genuine" : " placeholder"));
    const std::string folder = Data(("supplied" + std::to_string(n++) + "/").c_str());
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    zx::test::WriteFileText(folder + "pin_driver_0.bin", *row.file);
    ResetBuiltinDriverImages();
    const std::vector<uint8_t> before(gBuiltinDriverImages[0],
                                      gBuiltinDriverImages[0] + zx::kPinDriverImageSize);
    ProgrammerLink link;
    ASSERT_TRUE(link.Start(row.kind, folder));
    const bool named = std::find(link.PlaceholderBlobs().begin(), link.PlaceholderBlobs().end(),
                                 "pin_driver_0.bin") != link.PlaceholderBlobs().end();
    EXPECT_EQ(named, !row.taken);
    const std::vector<uint8_t> image(gBuiltinDriverImages[0],
                                     gBuiltinDriverImages[0] + zx::kPinDriverImageSize);
    if (row.taken) {
      EXPECT_EQ(image, std::vector<uint8_t>(row.file->begin(),
                                            row.file->begin() + zx::kPinDriverImageSize));
    } else {
      EXPECT_EQ(image, before);
    }
    link.Stop();
  }
  ResetBuiltinDriverImages();
}

// A stopped link leaves nothing of its own installed in the engine: no transport, no kit, the
// built-in adapter routine instead of the one it read; with a real box (no simulator) a device
// change puts no chip anywhere.
TEST_F(AppTest, AStoppedLinkLeavesNothingOfItsOwnInstalled) {
  const TStoredRoutine* const builtin = gAdapterContactRoutine;
  for (const LinkKind kind : {LinkKind::kSimulated, LinkKind::kParallel}) {
    SCOPED_TRACE(LinkName(kind));
    auto link = std::make_unique<ProgrammerLink>();
    ASSERT_TRUE(link->Start(kind, runtime_));
    EXPECT_NE(gDriver, nullptr);
    EXPECT_NE(zx::GetDriverKit(), nullptr);
    if (kind == LinkKind::kSimulated) {
      EXPECT_NE(gAdapterContactRoutine, builtin) << "the simulator takes the routine read";
      ASSERT_NE(link->Box(), nullptr);
      link->InsertChipFor("28C64");
      ASSERT_NE(link->Box()->Chip(), nullptr);
      EXPECT_STREQ(link->Box()->Chip()->Name(), "28C64");
    } else {
      EXPECT_EQ(gAdapterContactRoutine, builtin) << "a real box never takes the placeholder";
      EXPECT_EQ(link->Box(), nullptr);
      link->InsertChipFor("28C64");  // nothing to put it in
    }
    link->Stop();
    EXPECT_EQ(gDriver, nullptr);
    EXPECT_EQ(zx::GetDriverKit(), nullptr);
    EXPECT_EQ(gAdapterContactRoutine, builtin);
    link.reset();
    EXPECT_EQ(gAdapterContactRoutine, builtin);
  }
}

// ZX_LINK chooses the link by its exact name; anything else (unset, empty, another spelling)
// keeps the build's own link.
TEST(ProgrammerLinkChoice, ZxLinkNamesTheLinkExactly) {
  const struct {
    const char* zxLink;
    LinkKind own, chosen;
  } cases[] = {
      {nullptr, LinkKind::kParallel, LinkKind::kParallel},
      {"", LinkKind::kUsb, LinkKind::kUsb},
      {"sim", LinkKind::kParallel, LinkKind::kSimulated},
      {"lpt", LinkKind::kUsb, LinkKind::kParallel},
      {"usb", LinkKind::kParallel, LinkKind::kUsb},
      {"USB", LinkKind::kParallel, LinkKind::kParallel},
      {"lpt1", LinkKind::kUsb, LinkKind::kUsb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zxLink ? c.zxLink : "unset");
    EXPECT_EQ(ChooseLink(c.zxLink, c.own), c.chosen);
  }
  EXPECT_STREQ(LinkName(LinkKind::kSimulated), "simulated");
  EXPECT_STREQ(LinkName(LinkKind::kParallel), "parallel port");
  EXPECT_STREQ(LinkName(LinkKind::kUsb), "USB");
}

// The pane's supply levels: hundredths of a volt above 0 in volts; no setting, 0 or below is
// "None".
TEST(StatusPaneSupplies, LevelsAboveZeroShowInVoltsAndTheRestAsNone) {
  const struct {
    std::optional<int32_t> hundredths;
    const char* text;
  } cases[] = {{std::nullopt, "None"}, {-100, "None"}, {0, "None"},
               {1, "0.01V"},           {500, "5.00V"}, {1250, "12.50V"}};
  for (const auto& c : cases)
    EXPECT_EQ(SupplyText(c.hundredths ? &*c.hundredths : nullptr), c.text) << c.text;
}

}  // namespace
