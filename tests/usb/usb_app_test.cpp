// The USB build's application on the simulated unit, without windows: the search at start and
// with F5 (its log lines, log files and About texts), the link check before every command
// (a unit unplugged and plugged back in), the per-unit files, the product texts, and the
// failures a user must see (a block transfer that fails mid-Program, a unit this user may not
// open).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_ui.h"
#include "app/settings_files.h"
#include "app/zx_app.h"
#include "buffers/buffer.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/link/engine_state.h"
#include "sim/sim_box.h"
#include "sim/sim_eprom.h"
#include "sim/sim_usb_link.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/app/shown_state.h"
#include "tests/support/app_support.h"
#include "tests/support/live_parts.h"
#include "tests/support/test_support.h"
#include "tests/usb/usb_test_helpers.h"
#include "usb/drv_usb.h"
#include "usb/usb_unit.h"

namespace zx::test {
namespace {

using namespace zx::app;

// The windows the application asks for: only the About box, the port dialog and the self
// test's options are looked at.
class QuietUi : public NoWindows {
 public:
  bool EditPortSettings(TPortSettings*) override {
    ++portDialogs;
    return false;
  }
  void ShowAbout(const AboutTexts& texts) override { about = texts; }
  // The self test's options dialog: the chosen options once, then Done.
  bool EditSelfTestOptions(TSelfTestOptions* options) override {
    if (selfTestRuns-- <= 0) return false;
    *options = selfTest;
    return true;
  }
  void CommandsChanged() override { painted.CommandsPainted(); }
  void StatusChanged() override { painted.StatusPainted(); }

  ShownState painted;  // what the windows show
  AboutTexts about;
  int portDialogs = 0;
  TSelfTestOptions selfTest;
  int selfTestRuns = 0;
};

class UsbApp : public EngineTest {
 protected:
  UsbApp() {
    const char* runtime = std::getenv("ZX_RUNTIME_DIR");
    runtime_ = std::string(runtime ? runtime : ".") + "/";
    SetProgramDirectory((runtime_ + "ZxUsb").c_str());
  }
  ~UsbApp() override {
    ui.painted.Attach(nullptr);
    if (app) app->Shutdown();
    app.reset();
    ResetEngineState();
  }

  // ZxUsb on the simulated unit, its settings read (the search runs first).
  void Start(bool loadSettings = true) {
    ui.painted.Attach(nullptr);
    app = std::make_unique<ZxApp>(BuildOptions(true));
    ui.painted.Attach(app.get());
    app->SetUi(&ui);
    std::string error;
    ASSERT_TRUE(app->Start(LinkKind::kSimulated, runtime_, &error)) << error;
    ui.painted.Repaint();  // the main window opens
    ASSERT_NE(Transport(), nullptr);
    if (loadSettings) app->LoadSettings("");
  }
  UsbTransport* Transport() { return app->Link().Transport(); }
  SimUsbUnit& Unit() { return Transport()->SimBus()->Unit(0); }
  // The sample 27C256 selected.
  void SelectSample() {
    RegisterDevicedbTypes();
    TSelectedDevice d{};
    std::strcpy(d.vendorName, "Generic");
    std::strcpy(d.deviceName, "27C256");
    {
      TResourceFile db(new fpstream((runtime_ + "devr7usb.rez").c_str()));
      ASSERT_TRUE(FindDeviceInDatabase(&db, d));
    }
    FreeVendorCollection();
    FreeReadVendors();
    SetDeviceDatabase(nullptr);
    ASSERT_TRUE(app->ChangeDevice(d));
  }
  std::vector<std::string> OpenedLogs() const {
    std::vector<std::string> prefixes;
    for (const ShellEvent& e : shell.events)
      if (e.kind == ShellEvent::kOpenLog) prefixes.push_back(e.text);
    return prefixes;
  }
  int Occurrences(const std::string& line) const {
    const std::vector<std::string> lines = shell.LogLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }

  // The About box's three USB texts as the About command shows them.
  std::vector<std::string> AboutLinkTexts() {
    ui.about = AboutTexts{};
    app->Execute(kCmdAbout);
    return ui.about.linkTexts;
  }

  std::string runtime_;
  // The lock file lies in the test's own folder.
  ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", dataDir.path()};
  QuietUi ui;
  std::unique_ptr<ZxApp> app;
};

// F5 searches again; what the search found decides the log file it continues in, its lines,
// its box and the About box's three texts.
TEST_F(UsbApp, SearchMachineReportsWhatItFound) {
  struct Case {
    const char* name;
    // Changes the bus before the search: 0 the unit as it is, else a replacement unit.
    int replace;  // 0 none, 1 full speed, 2 no unit, 3 a parallel-port model, 4 no access,
                  // 5 held by another program, 6 its alternate setting refused, 7 its boot
                  // loader refuses the firmware
    std::string logPrefix;
    std::vector<std::string> lines;  // "level: text"
    std::vector<std::string> boxes;
    bool found;
  };
  const std::string upgrade =
      "You need to upgrade the hardware to Zentrix-R7USB. Please contact your local "
      "distributor to purchase upgrade kit.";
  const std::vector<Case> cases = {
      {"high speed",
       0,
       "ZX0000000001",
       {"1: USB communication Spec : USB 2.00", "1: Found Zentrix-R7USB - ZX0000000001",
        "1: Zentrix-R7USB F/W V2.10"},
       {},
       true},
      {"full speed",
       1,
       "ZX0000000002",
       {"1: USB communication Spec : USB 1.10", "1: Found Zentrix-R7USB - ZX0000000002",
        "1: Zentrix-R7USB F/W V2.10"},
       {},
       true},
      {"no unit",
       2,
       "Message",
       {"3: Zentrix-R7USB not found !", "4: The system is in demo mode !"},
       {},
       false},
      {"incompatible model",
       3,
       "Message",
       {"3: Hardware incompatible error!", "4: The system is in demo mode !"},
       {upgrade},
       false},
      {"no access without the udev rule",
       4,
       "Message",
       {"3: Zentrix-R7USB not found !",
        "3:      simulated bus 1 device 2: access denied: install the udev rule "
        "usb/60-zentrix.rules",
        "4: The system is in demo mode !"},
       {},
       false},
      {"held by another program",
       5,
       "Message",
       {"3: Zentrix-R7USB not found !", "3:      simulated bus 1 device 2: held by another program",
        "4: The system is in demo mode !"},
       {},
       false},
      {"alternate setting refused",
       6,
       "Message",
       {"3: Zentrix-R7USB not found !",
        "3:      simulated bus 1 device 2: alternate setting 1: no device (unplugged)",
        "4: The system is in demo mode !"},
       {},
       false},
      {"firmware not accepted",
       7,
       "Message",
       {"3: Zentrix-R7USB not found !",
        "3:      simulated bus 1 device 2: the controller firmware was not accepted (record 1 "
        "at 0000): end point stalled",
        "4: The system is in demo mode !"},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(false);
    SimBox other(SimBoxConfig{c.replace == 3 ? "Zentrix-R7PL" : "Zentrix-R7USB"});
    if (c.replace != 0) {
      Unit().Unplug();
      SimUsbUnitConfig config;
      config.identity[6] = 2;
      config.highSpeed = c.replace != 1;
      config.accessDenied = c.replace == 4;
      if (c.replace == 6) config.altSettingError = kUsbErrorNoDevice;
      config.refusesFirmware = c.replace == 7;
      if (c.replace != 2) {
        SimUsbUnit& unit = Transport()->SimBus()->Attach(
            std::make_shared<SimUsbUnit>(&other, Transport()->Firmware(), config));
        if (c.replace == 5) unit.HoldByAnotherProgram();
      }
    }
    shell.Clear();
    app->Execute(kCmdSearchMachine);
    EXPECT_TRUE(ui.painted.Current());
    std::vector<std::string> lines;
    for (const std::string& line : shell.LogLines()) {
      if (line.find("lifetime counter") == std::string::npos) lines.push_back(line);
    }
    std::vector<std::string> logged;
    for (const ShellEvent& e : shell.events) {
      if (e.kind == ShellEvent::kLog && e.text.find("lifetime counter") == std::string::npos)
        logged.push_back(std::to_string(e.value) + ": " + e.text);
    }
    EXPECT_EQ(OpenedLogs(), std::vector<std::string>{c.logPrefix});
    EXPECT_EQ(logged, c.lines);
    EXPECT_EQ(shell.Boxes(), c.boxes);
    EXPECT_EQ(gDemoMode, c.found ? 0 : 1);
    EXPECT_EQ(app->Pane().Texts().programmer, c.found ? "USB unit " + c.logPrefix + " (simulated)"
                                                      : "no USB unit found: demo mode (simulated)");
    // The log file is switched before the search's lines are written.
    const auto first = std::find_if(shell.events.begin(), shell.events.end(), [](const auto& e) {
      return e.kind == ShellEvent::kOpenLog || e.kind == ShellEvent::kLog;
    });
    ASSERT_NE(first, shell.events.end());
    EXPECT_EQ(first->kind, ShellEvent::kOpenLog);
    app->Execute(kCmdAbout);
    ASSERT_EQ(ui.about.linkTexts.size(), 3u);
    if (c.found) {
      EXPECT_EQ(ui.about.linkTexts[0], "USB driver version : 1.00.00.26");
      EXPECT_EQ(ui.about.linkTexts[1], c.lines[0].substr(3));
      EXPECT_EQ(ui.about.linkTexts[2], "Zentrix-R7USB F/W V2.10");
      EXPECT_EQ(gStatCounters.hardwareModel, kModelR7USB);
    } else {
      EXPECT_EQ(ui.about.linkTexts, std::vector<std::string>(3));
    }
    app->Shutdown();
    app.reset();
  }
}

// Every text that names the product says which one: the USB build's own, the parallel-port
// build's shared name otherwise.
TEST_F(UsbApp, TheTextsNameTheBuildsProduct) {
  Start(false);
  EXPECT_STREQ(ProductName(), "Zentrix-R7USB");
  const CommandInfo* f5 = FindCommand(kCmdSearchMachine);
  ASSERT_NE(f5, nullptr);
  EXPECT_STREQ(f5->text, "Search Machine\tF5");
  EXPECT_STREQ(f5->key, "F5");
  EXPECT_STREQ(f5->prompt, "Assign USB connected to the programmer");
  app->Execute(kCmdSearchMachine);
  EXPECT_EQ(ui.portDialogs, 0);
  app->Execute(kCmdAbout);
  EXPECT_EQ(ui.about.caption, "About Zentrix-R7USB");
  EXPECT_EQ(ui.about.version.rfind("Zentrix-R7USB for Linux Ver. 14.20.00", 0), 0u);
  EXPECT_EQ(app->Title().rfind("Zentrix-R7USB", 0), 0u);
  Unit().Unplug();  // the time-out is not followed by a link that answers
  shell.Clear();
  ShowErrorCode(kLinkTimeout, 1);
  EXPECT_TRUE(shell.Logged("Zentrix-R7USB power off or disconnected from PC !")) << shell.LogText();
  app->Shutdown();
  // The parallel-port build again once the USB program ended.
  EXPECT_STREQ(ProductName(), "Zentrix-R7PL/USB");
  f5 = FindCommand(kCmdParallelPort);
  EXPECT_STREQ(f5->text, "Parallel Port\tF5");
  EXPECT_STREQ(f5->prompt, "Assign parallel port connected to the programmer");
  shell.Clear();
  ShowErrorCode(kLinkTimeout, 1);
  EXPECT_TRUE(shell.Logged("Zentrix-R7PL/USB power off or disconnected from PC !"));
}

// The parallel port's settings are the parallel-port program's: the USB program neither reads
// "LptNum.dat" at start nor writes it at exit, whether the shared data folder has one or not.
TEST_F(UsbApp, TheParallelPortSettingsAreLeftToTheParallelPortProgram) {
  const std::string lptNum = dataDir.File("LptNum.dat");
  TPortSettings custom;
  custom.portIndex = kPortIndexCustom;
  custom.autoSearch = 0;
  custom.ioAddress = 0xE800;
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "a parallel-port program's file in the folder" : "no file");
    std::filesystem::remove(lptNum);
    if (present) {
      ASSERT_TRUE(WriteFileReplacing(lptNum, EncodeLptNum(custom)));
    }
    const std::string before = present ? zx::test::ReadFileText(lptNum) : std::string();
    gPortSettings = custom;
    Start();
    EXPECT_EQ(gPortSettings.portIndex, TPortSettings{}.portIndex);
    EXPECT_EQ(gPortSettings.ioAddress, TPortSettings{}.ioAddress);
    gPortSettings.portIndex = 1;  // what a parallel-port program would save
    gPortSettings.ioAddress = kStandardPorts[1];
    app->SaveSettings();  // File > Exit
    app->Shutdown();
    app.reset();
    EXPECT_TRUE(CanOpenFile(dataDir.File("FileDir.dat").c_str()));  // the other settings saved
    EXPECT_EQ(CanOpenFile(lptNum.c_str()), present);
    if (present) {
      EXPECT_EQ(zx::test::ReadFileText(lptNum), before);
    }
  }
}

// The search comes first at start; the last state is the found unit's own file, and the
// search's lines follow the state's; in demo mode the state is "laststat.dat". Exit releases
// the unit.
TEST_F(UsbApp, EachUnitKeepsItsOwnLastStateAndTheSearchIsLoggedAgainAfterIt) {
  Start();
  SelectSample();
  const std::shared_ptr<SimUsbUnit> unit = Transport()->SimBus()->SharedUnit(0);
  EXPECT_NE(unit->Owner(), 0);
  app->SaveSettings();
  app->Shutdown();
  EXPECT_EQ(unit->Owner(), 0);  // the session ended at exit
  EXPECT_EQ(unit->SessionWord(), 0xFFFF);
  EXPECT_EQ(unit->AltSetting(), 0);
  const std::string unitState = dataDir.File("ZX0000000001.dat");
  EXPECT_TRUE(CanOpenFile(unitState.c_str()));
  EXPECT_FALSE(CanOpenFile(dataDir.File("laststat.dat").c_str()));
  app.reset();

  shell.Clear();
  Start();
  ASSERT_NE(CurrentSelectedDevice(), nullptr);
  EXPECT_STREQ(CurrentSelectedDevice()->deviceName, "27C256");
  const std::vector<std::string> lines = shell.LogLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "USB communication Spec : USB 2.00");  // the search came first
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"USB communication Spec : USB 2.00",
                                            "Found Zentrix-R7USB - ZX0000000001",
                                            "Zentrix-R7USB F/W V2.10"}));
  EXPECT_EQ(Occurrences("Found Zentrix-R7USB - ZX0000000001"), 2);
  app->Shutdown();
  app.reset();

  // No unit: demo mode, "laststat.dat", the unit's own state left alone.
  shell.Clear();
  Start(false);
  Unit().Unplug();
  app->LoadSettings("");
  EXPECT_EQ(CurrentSelectedDevice(), nullptr);
  EXPECT_EQ(Occurrences("Zentrix-R7USB not found !"), 1);  // nothing loaded: said once
  SelectSample();
  app->SaveSettings();
  EXPECT_TRUE(CanOpenFile(dataDir.File("laststat.dat").c_str()));
}

// The link check before every command finds a unit that was unplugged and plugged back in;
// while it stays away the command is refused.
TEST_F(UsbApp, AUnitPluggedBackInBetweenCommandsServesTheNextCommand) {
  Start();
  SelectSample();
  const std::string refused = "Power on Zentrix-R7USB and check parallel port interface !";
  app->Execute(kCmdRead);
  EXPECT_EQ(Occurrences("Read complete."), 1);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7USB);
  EXPECT_EQ(zx::test::LiveParts(Unit().Box()->Socket()), "") << "the socket after Read";

  Unit().Unplug();
  shell.Clear();
  app->Execute(kCmdRead);
  EXPECT_EQ(shell.LogLines(kMsgFatal), std::vector<std::string>{refused});
  EXPECT_EQ(Occurrences("Read complete."), 0);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelNone);

  Unit().Replug();
  shell.Clear();
  app->Execute(kCmdRead);
  EXPECT_EQ(Occurrences(refused), 0);
  EXPECT_EQ(Occurrences("Read complete."), 1) << shell.LogText(true);
  EXPECT_EQ(gStatCounters.hardwareModel, kModelR7USB);
  EXPECT_NE(Unit().Owner(), 0);
}

// A block of data that does not reach the unit fails the Program that sent it: the failure is
// said, the device is not counted as programmed.
TEST_F(UsbApp, ABlockTransferThatFailsMidProgramFailsTheProgram) {
  Start();
  SelectSample();
  for (int a = 0x100; a < 0x140; ++a)
    gMainBuffer->SetByte(a, static_cast<uint8_t>(a));
  // EP4 halts past the blank check, while the cells are programmed.
  Unit().InjectFault(SimUsbFault::Stall(kUsbEp4Out, Unit().Stats().packets + 150000));
  shell.Clear();
  const int failures = gStatCounters.currentFailures;
  app->Execute(kCmdProgram);
  EXPECT_EQ(Occurrences("Programming..."), 1);
  // The USB stack's reason first, then the engine's.
  EXPECT_EQ(shell.LogLines(kMsgError),
            (std::vector<std::string>{
                "     simulated bus 1 device 1: block data on EP4: end point stalled",
                "Time-Out error !"}))
      << shell.LogText(true);
  EXPECT_EQ(Occurrences("Programming complete."), 0);
  EXPECT_EQ(gSessionCounter, 0);  // not counted as programmed
  EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
}

// Inside one program the About box's texts, the demo mode and the link icon follow every
// search: found, emptied when a search finds none (each with its own reason, none left over
// from the search before), back when the unit is found again.
TEST_F(UsbApp, TheAboutTextsFollowEverySearchOfOneProgram) {
  Start(false);
  const std::vector<std::string> found = {"USB driver version : 1.00.00.26",
                                          "USB communication Spec : USB 2.00",
                                          "Zentrix-R7USB F/W V2.10"};
  const std::vector<std::string> foundLines = {"1: USB communication Spec : USB 2.00",
                                               "1: Found Zentrix-R7USB - ZX0000000001",
                                               "1: Zentrix-R7USB F/W V2.10"};
  const std::vector<std::string> none(3);
  struct Step {
    const char* name;
    std::function<void(SimUsbUnit&)> change;
    std::vector<std::string> lines;
    std::vector<std::string> texts;
    std::string logPrefix;
  };
  const std::vector<Step> steps = {
      {"found", [](SimUsbUnit&) {}, foundLines, found, "ZX0000000001"},
      {"held by another program",
       [](SimUsbUnit& u) { u.HoldByAnotherProgram(); },
       {"3: Zentrix-R7USB not found !", "3:      simulated bus 1 device 1: held by another program",
        "4: The system is in demo mode !"},
       none,
       "Message"},
      {"unplugged",
       [](SimUsbUnit& u) {
         u.ReleaseByAnotherProgram();
         u.Unplug();
       },
       {"3: Zentrix-R7USB not found !", "4: The system is in demo mode !"},
       none,
       "Message"},
      {"plugged back in", [](SimUsbUnit& u) { u.Replug(); }, foundLines, found, "ZX0000000001"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(Unit());
    const bool demo = step.texts == none;
    SetPortLinkIcon(7);
    ui.painted.Repaint();
    shell.Clear();
    app->Execute(kCmdSearchMachine);
    EXPECT_TRUE(ui.painted.Current());
    EXPECT_EQ(LeveledLines(shell), step.lines);
    EXPECT_EQ(OpenedLogs(), std::vector<std::string>{step.logPrefix});
    EXPECT_EQ(AboutLinkTexts(), step.texts);
    EXPECT_EQ(gDemoMode, demo ? 1 : 0);
    EXPECT_EQ(gPortLinkIcon, demo ? 0 : 1);
  }
  ExpectClaimsUnderTheLock(*Transport()->SimBus());
}

// A unit whose firmware stops answering stays on the bus. Its failed transfer says why and
// marks it gone, so the next link check finds it by its identity, boots and claims it again:
// in the middle of a command that is the link check of the time-out report, and the next
// command runs; between commands the first command's link check meets the silent unit and
// refuses the command, and the next command's link check boots it again.
TEST_F(UsbApp, AUnitThatStopsAnsweringIsBootedAgainByTheNextLinkCheck) {
  Start();
  SelectSample();
  const std::string refused = "Power on Zentrix-R7USB and check parallel port interface !";
  const std::string reason = "     simulated bus 1 device 1: command packet on EP2: timed out";
  app->Execute(kCmdRead);
  ASSERT_EQ(Occurrences("Read complete."), 1);
  const uint64_t perRead = Unit().Stats().packets;

  // In the middle of a Read.
  uint32_t starts = Unit().Stats().firmwareStarts;
  Unit().InjectFault(SimUsbFault::Hang(Unit().Stats().packets + perRead / 2));
  shell.Clear();
  app->Execute(kCmdRead);
  EXPECT_EQ(Occurrences("Read complete."), 0);
  EXPECT_EQ(shell.LogLines(kMsgError), (std::vector<std::string>{reason, "Time-Out error !"}))
      << shell.LogText(true);
  EXPECT_EQ(shell.LogLines(kMsgFatal), std::vector<std::string>{});
  EXPECT_TRUE(Unit().FirmwareRunning());
  EXPECT_EQ(Unit().Stats().firmwareStarts, starts + 2);  // found by its identity, then claimed
  shell.Clear();
  app->Execute(kCmdRead);
  EXPECT_EQ(Occurrences("Read complete."), 1) << shell.LogText(true);
  EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{});
  EXPECT_EQ(Unit().Stats().firmwareStarts, starts + 2);

  // Between commands.
  starts = Unit().Stats().firmwareStarts;
  Unit().InjectFault(SimUsbFault::Hang(Unit().Stats().packets + 1));
  shell.Clear();
  app->Execute(kCmdRead);
  EXPECT_EQ(LeveledLines(shell), (std::vector<std::string>{"3: " + reason, "5: " + refused}));
  EXPECT_EQ(gPortLinkIcon, 0);
  EXPECT_EQ(Unit().Stats().firmwareStarts, starts);
  shell.Clear();
  app->Execute(kCmdRead);
  EXPECT_EQ(Occurrences("Read complete."), 1) << shell.LogText(true);
  EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{});
  EXPECT_EQ(shell.LogLines(kMsgFatal), std::vector<std::string>{});
  EXPECT_EQ(Unit().Stats().firmwareStarts, starts + 2);
  EXPECT_NE(Unit().Owner(), 0);
  EXPECT_EQ(gPortLinkIcon, 1);
  ExpectClaimsUnderTheLock(*Transport()->SimBus());
}

// The self test's link step names the speed the unit runs at.
TEST_F(UsbApp, TheSelfTestNamesTheUnitsSpeed) {
  for (const bool highSpeed : {true, false}) {
    SCOPED_TRACE(highSpeed ? "high speed" : "full speed");
    Start(false);
    SimBox other(SimBoxConfig{"Zentrix-R7USB"});
    if (!highSpeed) {
      Unit().Unplug();
      SimUsbUnitConfig config;
      config.highSpeed = false;
      Transport()->SimBus()->Attach(
          std::make_shared<SimUsbUnit>(&other, Transport()->Firmware(), config));
    }
    app->LoadSettings("");
    ASSERT_EQ(gDemoMode, 0);
    ui.selfTest = TSelfTestOptions{};
    ui.selfTest.mode = 1;
    ui.selfTest.items = 0x01;  // the link only
    ui.selfTestRuns = 1;
    shell.Clear();
    app->Execute(kCmdSelfTest);
    std::vector<std::string> speed;
    for (const std::string& line : LeveledLines(shell))
      if (line.find("USB communication Spec") != std::string::npos) speed.push_back(line);
    EXPECT_EQ(speed, std::vector<std::string>{highSpeed ? "1: USB communication Spec : USB 2.00"
                                                        : "1: USB communication Spec : USB 1.10"})
        << shell.LogText(true);
    app->Shutdown();
    app.reset();
  }
}

// With a real link and no unit the program runs in demo mode: a command that drives the
// programmer is refused by the gate's demo-mode text alone, before the files supplied with the
// programmer are looked at.
TEST_F(UsbApp, InDemoModeACommandIsRefusedBeforeTheSuppliedFilesAreLookedAt) {
  ScopedEnv vendor("ZX_USB_VID", "0001");  // no unit of this vendor is attached
  app = std::make_unique<ZxApp>(BuildOptions(true));
  app->SetUi(&ui);
  std::string error;
  ASSERT_TRUE(app->Start(LinkKind::kUsb, runtime_, &error)) << error;
  ASSERT_FALSE(app->Link().Simulated());
  app->LoadSettings("");
  ASSERT_EQ(gDemoMode, 1);
  SelectSample();
  // The runtime folder holds the generated placeholders, which a real box cannot use.
  EXPECT_EQ(BlobProblems(app->Link()),
            (std::vector<std::string>{
                "The file pin_driver_0.bin in " + runtime_ +
                    " is a generated placeholder: install the file supplied with the programmer "
                    "there",
                "The file pin_driver_1.bin in " + runtime_ +
                    " is a generated placeholder: install the file supplied with the programmer "
                    "there",
                "The file adapter_contacts.bin in " + runtime_ +
                    " is a generated placeholder: install the file supplied with the programmer "
                    "there"}));
  for (const int command : {kCmdRead, kCmdProgram, kCmdAutoSelect, kCmdMassProduction}) {
    SCOPED_TRACE(command);
    shell.Clear();
    app->Execute(command);
    EXPECT_EQ(LeveledLines(shell),
              std::vector<std::string>{"3: This function is not supported in demo mode !"});
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{});
  }
  app->Shutdown();
  app.reset();

  // A folder without the files: each is named missing, with the folder it belongs in.
  const std::string empty = dataDir.File("empty/");
  ASSERT_TRUE(std::filesystem::create_directory(empty));
  app = std::make_unique<ZxApp>(BuildOptions(true));
  app->SetUi(&ui);
  ASSERT_TRUE(app->Start(LinkKind::kUsb, empty, &error)) << error;
  EXPECT_EQ(BlobProblems(app->Link()),
            (std::vector<std::string>{
                "The file pin_driver_0.bin supplied with the programmer is missing: install it "
                "in " +
                    empty,
                "The file pin_driver_1.bin supplied with the programmer is missing: install it "
                "in " +
                    empty,
                "The file adapter_contacts.bin supplied with the programmer is missing: install "
                "it in " +
                    empty}));
  app->Shutdown();
  app.reset();
  // The simulated programmer takes the placeholders and stand-ins.
  app = std::make_unique<ZxApp>(BuildOptions(true));
  ASSERT_TRUE(app->Start(LinkKind::kSimulated, empty, &error)) << error;
  EXPECT_EQ(BlobProblems(app->Link()), std::vector<std::string>{});
}

// A vendor id in the environment that cannot be used is named in the log, not dropped.
TEST_F(UsbApp, AVendorIdThatCannotBeUsedIsNamedInTheLog) {
  {
    ScopedEnv vendor("ZX_USB_VID", "0x04b4");
    Start(false);
  }
  EXPECT_EQ(LeveledLines(shell),
            (std::vector<std::string>{
                "3: ZX_USB_VID \"0x04b4\" is not a hexadecimal vendor id; using the default"}));
}

// F5 with the controller firmware missing says where it belongs.
TEST_F(UsbApp, ASearchWithoutTheControllerFirmwareSaysWhereItBelongs) {
  {
    ScopedEnv runtime("ZX_RUNTIME_DIR", dataDir.path());  // where the firmware is looked for
    Start(false);
  }
  const std::string missing = std::string(kFirmwareFileName) + " is missing in " + dataDir.path() +
                              ": install the file supplied with the programmer there";
  shell.Clear();
  app->Execute(kCmdSearchMachine);
  EXPECT_EQ(
      LeveledLines(shell),
      (std::vector<std::string>{"3: Zentrix-R7USB not found !",
                                "3:      the USB controller firmware cannot be used: " + missing,
                                "4: The system is in demo mode !"}));
}

}  // namespace
}  // namespace zx::test
