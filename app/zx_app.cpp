/*
 * Drives a device programmer's main program: it starts and ends the programmer link, restores and
 * saves the kept state, and carries out menu commands. Start comes first, then LoadSettings;
 * SaveSettings has to run before Shutdown, which destroys the group it saves. Execute routes a
 * command to the current device group, reached through the global gCurrentGroup, which a device
 * change replaces. ChangeDevice brings selected_ and the log's print range in line with the new
 * group, and RebuildDeviceMenu then derives what the menus enable. Projects go through
 * ReadProjectFile and WriteProjectFile, which also carry the last state between sessions.
 */
#include "app/zx_app.h"

#include <bitset>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/app_ui.h"
#include "app/device_selector.h"
#include "app/device_tables.h"
#include "app/number_text.h"
#include "app/self_test.h"
#include "buffers/buffer.h"
#include "devicedb/builtin_tables.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/buffer_files.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/dev_group_factory.h"
#include "engine/groups/group_registry.h"
#include "engine/groups/group_ui.h"
#include "engine/groups/insertion_check.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_state.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "formats/file_io.h"
#include "formats/load_copy.h"
#include "platform/folders.h"
#include "platform/replacement_file.h"
#include "services/shell.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "usb/usb_build.h"
#include "usb/usb_unit.h"

namespace zx::app {

// The count last read from the programmer, without this session's share: CounterText and
// SaveSettings add gSessionCounter to it. It stays 0 until ReadLifetimeCount succeeds.
int32_t gLifetimeCount = 0;

namespace {

// About formats this with two decimals and appends a third part of its own, giving "14.20.00".
constexpr double kProgramVersion = 14.20;

// Keeps the closing slash: "/work/chip.prj" gives "/work/". A bare name gives an empty string,
// which ProjectDialogFolder answers with the data folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The counterpart of FolderOf: the two results joined give the path again. A path that ends in a
// slash has an empty name.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names in a device record are fixed-size fields, so the scan stops at size as well as at a
// NUL: a name that fills its field has no terminator to find.
std::string NameField(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0')
    ++n;
  return std::string(field, n);
}

}  // namespace

// Only a dot among the last five characters counts as the start of an extension, so at most four
// characters after it are dropped: "chip.jed" becomes "chip.prj", but "chip.jedec" becomes
// "chip.jedec.prj". An empty name stays empty.
std::string ReplaceExtWithPrj(const std::string& name) {
  if (name.empty()) return name;
  std::string out = name;
  const size_t n = out.size();
  // The bound back < n keeps the first character out of the search, so a name that is nothing but
  // a dot and an extension keeps both: ".abc" gives ".abc.prj".
  for (size_t back = 1; back <= 5 && back < n; ++back) {
    if (out[n - back] == '.') {
      out.resize(n - back);
      break;
    }
  }
  return out + ".prj";
}

// Tries the name as given, then where FindDataFile places it, then that second path with the
// project extension. The result is empty when none of the three opens, so a caller can tell a
// missing file without opening it again.
std::string ResolveStartFile(const std::string& name) {
  if (CanOpenFile(name.c_str())) return name;
  const std::string found = FindDataFile(name);
  if (CanOpenFile(found.c_str())) return found;
  const std::string project = ReplaceExtWithPrj(found);
  return CanOpenFile(project.c_str()) ? project : std::string();
}

// A count rather than a flag, so nested guards would release in order. Execute drops commands
// while it is above zero, and the destructor lowers it on each way out of the command.
struct ZxApp::BusyGuard {
  explicit BusyGuard(ZxApp& a) : app(a) { ++app.busy_; }
  ~BusyGuard() { --app.busy_; }
  ZxApp& app;
};

// The two builds differ in link, in device database and in whether a port settings file exists.
// With hasPortSettings false, that file is neither read nor written and PortDialog returns at
// once.
AppOptions BuildOptions(bool usb) {
  AppOptions options;
  options.ownLink = usb ? LinkKind::kUsb : LinkKind::kParallel;
  options.database = usb ? "devr7usb.rez" : "devr7pl.rez";
  options.hasPortSettings = !usb;
  return options;
}

ZxApp::ZxApp(AppOptions options) : options_(std::move(options)) {
  // A session counts from 0; the lifetime count is read from the programmer once it is found.
  gSessionCounter = 0;
  gLifetimeCount = 0;
}

// Harmless after an explicit Shutdown: that call has cleared started_, and the second one returns
// at once.
ZxApp::~ZxApp() {
  Shutdown();
}

// Fails only when the data folder can't be had. A link that doesn't start is merely logged and the
// program goes on, so true doesn't mean that a programmer is there. started_ is set last: after a
// failed Start, SaveSettings and Shutdown do nothing.
bool ZxApp::Start(LinkKind link, const std::string& runtimeFolder, std::string* error) {
  std::string why;
  dataFolder_ = zx::DataFolder(&why);
  // A message in why counts as a failure even when a folder name came back with it.
  if (dataFolder_.empty() || !why.empty()) {
    if (error) *error = "The data folder can not be made: " + why;
    return false;
  }
  // The first program on the folder owns its kept state for its whole life. The owner removes
  // the load copies that programs which ended left there (its own among them).
  if (folderLock_.Acquire(dataFolder_, options_.ownLink == LinkKind::kUsb ? "ZxUsb" : "ZxPar"))
    RemoveLeftTempFiles(dataFolder_, kLoadCopyName);
  // The product build is process-wide state. The value found here is put back by Shutdown, so it
  // must be read before SetProductBuild changes it.
  previousBuild_ = CurrentProductBuild();
  SetProductBuild(options_.ownLink == LinkKind::kUsb ? ProductBuild::kUsb
                                                     : ProductBuild::kParallel);
  // The log is made before the link starts, since a link failure below is already printed to it,
  // and after the data folder is known, since it is built on that folder.
  log_ = std::make_unique<MessageLog>(dataFolder_, options_.logPrefix, std::time(nullptr));
  // ui_ is tested at each call, not when the handler is set: lines can be logged while no user
  // interface is attached.
  log_->onChanged = [this] {
    if (ui_) ui_->StatusChanged();
  };
  SetWorkingDirectory();
  RegisterBuiltinGroups();
  std::string problem;
  if (!link_.Start(link, runtimeFolder, options_.ownLink == LinkKind::kUsb, &problem))
    PrintMsg(kMsgError, "The USB link can not be started: %s", problem.c_str());
  pane_.SetLink(link_.Simulated(), link_.Usb());
  started_ = true;
  return true;
}

// ---- Settings ------------------------------------------------------------------------------

std::string ZxApp::LastStateFile() const {
  // A USB unit with a known serial has a state file of its own: serial "A100" gives "A100.dat". In
  // demo mode, without a serial or on the parallel link the common file is used. The answer thus
  // depends on the last search, so LoadSettings has to search before it asks.
  if (link_.Usb() && !gDemoMode && !gUsbUnitSerial.empty())
    return StateFile((gUsbUnitSerial + ".dat").c_str());
  return StateFile(kLastStateFile);
}

// Tells apart a lock that could not be made at all, where it is unknown whether another program
// uses the folder, and a folder that another program holds. The log gets the reason and the
// consequence as two short lines, the box the longer wording.
void ZxApp::TellDataFolderNotOwned() {
  std::string line;
  std::string more;
  if (folderLock_.GetState() == DataFolderLock::State::kUnlocked) {
    line =
        "The data folder " + dataFolder_ + " can not be locked : " + folderLock_.Problem() + " !";
    more =
        "This program can not tell whether another program uses it: it works as usual, but "
        "its settings and last state will not be saved at exit.";
  } else {
    line = "The data folder " + dataFolder_ + " is in use by " + folderLock_.Holder() + " !";
    more =
        "This program works as usual, but its settings and last state will not be saved at "
        "exit.";
  }
  PrintMsg(kMsgError, "%s", line.c_str());
  PrintMsg(kMsgInfo, "%s", "Settings and last state will not be saved at exit.");
  // The whole text: a long folder name must not cut the rest off.
  const std::string text = line + "\n" + more;
  ShowMsgBoxCode(text.c_str(), kBoxOk | kIconExclamation);
}

// The order matters: units are searched first, then ports and folders are read, then the recent
// files, then a project or the last state, which brings the device, and last a data file, which
// needs that device.
void ZxApp::LoadSettings(const std::string& startProject) {
  if (!OwnsDataFolder()) TellDataFolderNotOwned();
  // The USB build searches its units first: the last state is the chosen unit's.
  if (link_.Usb()) SearchMachine();
  // Reset before reading, so a missing or oversized file leaves the default port settings and not
  // those of an earlier call.
  gPortSettings = TPortSettings{};
  std::vector<uint8_t> bytes;
  if (options_.hasPortSettings && ReadFileBounded(StateFile(kLptNumFile), 64, &bytes))
    ParseLptNum(bytes, &gPortSettings);
  FileFolders folders;
  if (ReadFileBounded(StateFile(kFileDirFile), 4096, &bytes) && ParseFileDir(bytes, &folders)) {
    // The strict comparison leaves room for the terminator, which the + 1 copies along. A folder
    // name that doesn't fit is passed over whole and gLastDataDir keeps its value; a cut path
    // would name some other folder.
    if (folders.dataFolder.size() < sizeof gLastDataDir)
      std::memcpy(gLastDataDir, folders.dataFolder.c_str(), folders.dataFolder.size() + 1);
    lastProjectDir_ = folders.projectFolder;
  }
  // The recent files before the file named at start, which heads them.
  if (ReadFileBounded(StateFile(kRecentFile), 1 << 20, &bytes)) ParseRecentFile(bytes, &recent_);
  // The file named at start: a project replaces the last state; any other file is a data
  // file, loaded into the last state's device.
  bool isProject = false;
  // The signature in the file decides, not its extension, so a project under another name is still
  // taken as one.
  if (!startProject.empty()) {
    std::ifstream probe(startProject, std::ios::binary);
    isProject = probe && ReadProjectSignature(probe);
  }
  // A project that fails to load leaves loaded false, and the last state is then read in its
  // place.
  const bool loaded = isProject && LoadProjectAndReport(startProject);
  bool stateRead = loaded;
  if (!loaded) {
    ProjectDescription description;
    const std::string last = LastStateFile();
    // Tested first because ReadProjectFile reports a file it can't open in an error box, and
    // having no last state yet is an ordinary start.
    if (CanOpenFile(last.c_str())) {
      // Set whatever the read returns: a failed read may have logged lines too, and the search's
      // result is to stand below them.
      stateRead = true;
      ReadProjectFile(last, &description);
      // Asked instead of the read's result: a last state whose buffer part was incomplete reports
      // failure, yet it has already changed the device and the menus must follow.
      if (groupChanged_) RebuildDeviceMenu();
    }
  }
  // The search's result again, below what the project or the last state logged.
  if (stateRead) {
    // SearchLine kept these lines. They are printed directly here, since going through SearchLine
    // again would append to the list being walked.
    for (const LogLine& line : searchLines_)
      PrintMsg(line.level, "%s", line.text.c_str());
  }
  if (!startProject.empty() && !isProject) {
    if (gCurrentGroup == nullptr) {
      ErrorBox("Select a device to load the file %s into !", startProject.c_str());
    } else {
      std::string name = startProject;
      // The 1 says that the name is given, as for a recent file, so none has to be chosen. The
      // title and the recent list take the name as it stands after the load.
      if (gCurrentGroup->LoadFile(1, name)) {
        log_->SetPrintTitle(name);
        recent_.dataFiles.Add(name);
      }
    }
  }
  CommandsChanged();
}

// Two kinds of state are kept apart here: the programmer's own counter is brought up to date even
// when another program owns the data folder, while the files in that folder are written by its
// owner alone.
void ZxApp::SaveSettings() {
  if (!started_) return;
  const bool owner = OwnsDataFolder();
  if (gCurrentGroup != nullptr) {
    if (owner) WriteProjectFile(LastStateFile(), {"Last status !", "System"});
    // The lifetime counter: only on a box that answered the read.
    if (!gDemoMode && gDriver != nullptr && gSessionCounter > 0 && ReadLifetimeCount())
      HwWriteLifeCounter(static_cast<uint32_t>(gLifetimeCount) + gSessionCounter);
  }
  if (!owner) {
    // What is true now: the holder may have ended since this program started.
    const char* holder = folderLock_.Holder().c_str();
    if (folderLock_.GetState() == DataFolderLock::State::kUnlocked)
      PrintMsg(kMsgError, "%s",
               "Settings and last state not saved : the data folder could not be locked !");
    else if (folderLock_.HolderStillHolds())
      PrintMsg(kMsgError, "Settings and last state not saved : the data folder is in use by %s !",
               holder);
    else
      PrintMsg(kMsgError,
               "Settings and last state not saved : the data folder belonged to %s when this "
               "program started !",
               holder);
    // Leaves before the files below: they belong to the program that holds the folder, and writing
    // them would replace its settings with these.
    return;
  }
  if (options_.hasPortSettings)
    WriteFileReplacing(StateFile(kLptNumFile), EncodeLptNum(gPortSettings));
  WriteFileReplacing(StateFile(kFileDirFile), EncodeFileDir({gLastDataDir, lastProjectDir_}));
  WriteFileReplacing(StateFile(kRecentFile), EncodeRecentFile(recent_));
}

// started_ is cleared first, so a repeated call does nothing. The group is destroyed before the
// link is stopped, and the log is written out after both because either may still add lines.
void ZxApp::Shutdown() {
  if (!started_) return;
  started_ = false;
  DestroyDevGroup();
  pane_.Clear();
  link_.Stop();
  FreeBuiltinTables();
  // Last, so that the log file holds every line: also those the end of the link logged (a USB
  // unit that refused the end of its session).
  if (log_) log_->FlushToLogFile();
  SetProductBuild(previousBuild_);
  // Released after the log was written, so that the folder stays owned until this program's last
  // write to it here.
  folderLock_.Release();
}

// ---- Commands ------------------------------------------------------------------------------

CommandState ZxApp::State() const {
  // A snapshot taken afresh for each question, so CommandEnabled judges from values alone. The
  // capabilities are forced to 0 without a group, because devcap_ keeps the old device's value
  // until RebuildDeviceMenu runs.
  CommandState s;
  s.hasGroup = gCurrentGroup != nullptr;
  s.devcap = s.hasGroup ? devcap_ : 0;
  s.configAvailable = configAvailable_;
  s.printable = s.hasGroup && gMsgLog.printEnabled != 0;
  s.recentFiles = recent_.dataFiles.Count();
  s.recentProjects = recent_.projects.Count();
  return s;
}

bool ZxApp::Enabled(int id) const {
  return CommandEnabled(id, State());
}

// The single entry for menu commands. It checks the enabling again itself, so a command that
// arrives by another way than an enabled menu item is still refused, and a command that comes
// while another runs is dropped, not queued.
void ZxApp::Execute(int id) {
  if (busy_ > 0 || !CommandEnabled(id, State())) return;
  // Exit closes the main window, which refuses to close while a command runs: it runs outside
  // the busy guard.
  if (id == kCmdExit) {
    if (ui_) ui_->Quit();
    return;
  }
  BusyGuard guard(*this);
  // May be null, and the cases below test for that where they use it. It is the group at the start
  // of the command; a case that changes the device must not use it afterwards.
  TProgramableDevGroup* group = gCurrentGroup;
  if (id >= kCmdRecentFile1 && id <= kCmdRecentFile4) {
    // The ids are consecutive, so the difference is the place in the list: the second recent file
    // gives entry 1.
    LoadDataFile(1, id - kCmdRecentFile1);
  } else if (id >= kCmdRecentProject1 && id <= kCmdRecentProject4) {
    const int entry = id - kCmdRecentProject1;
    // The name is copied out before the load, so it no longer depends on the entry's place in the
    // list. Entry 0 already heads the list, so only a lower one is moved, and the menus are
    // refreshed only if that changed the order.
    const std::string name = recent_.projects.At(entry);
    LoadProjectAndReport(name);
    if (entry > 0 && recent_.projects.MoveToTop(name)) CommandsChanged();
  } else {
    switch (id) {
      case kCmdSave:
        SaveDataFile();
        break;
      case kCmdLoad:
        LoadDataFile(0, 0);
        break;
      case kCmdSaveProject:
        SaveProject();
        break;
      case kCmdLoadProject:
        LoadProject();
        break;
      case kCmdChange: {
        DeviceSelector selector;
        if (ui_ == nullptr || !OpenDeviceDatabase(&selector)) break;
        selector.StartSearch(StateFile(kSelDevFile), OwnsDataFolder());
        // The dialog works on a copy. selected_ changes only through ChangeDevice, once the dialog
        // was confirmed, so Cancel leaves the device and its group as they are.
        TSelectedDevice device = selected_;
        if (ui_->SelectDevice(selector, &device)) ChangeDevice(device);
        break;
      }
      case kCmdAutoSelect:
        AutoSelect();
        break;
      case kCmdMassProduction:
        // Mass production doesn't pass through DeviceCommand, so it has to ask the gate itself.
        // The group is tested first because Gate calls into it.
        if (group && Gate(group)) group->RunMassProduction();
        StatusChanged();
        break;
      case kCmdEdit:
        if (group == nullptr) break;
        group->EditBuffer();
        StatusChanged();
        break;
      case kCmdModifyVectors:
        if (group != nullptr && group->HasVectorEditor()) group->EditVectors();
        StatusChanged();
        break;
      case kCmdEditEField:
        if (group == nullptr) break;
        group->EditEFieldFuses();
        StatusChanged();
        break;
      case kCmdEditUserCode:
        if (group == nullptr) break;
        group->EditUserCodeFuses();
        StatusChanged();
        break;
      case kCmdEditDataBuffer:
      case kCmdEditEncryption:
        if (group == nullptr) break;
        group->EditAuxBuffer();
        StatusChanged();
        break;
      case kCmdRead:
      case kCmdBlankCheck:
      case kCmdProgram:
      case kCmdVerify:
      case kCmdSecure:
      case kCmdMemoryProtect:
      case kCmdFunctionTest:
      case kCmdErase:
      case kCmdCompare:
        DeviceCommand(id);
        break;
      case kCmdConfiguration:
        if (group == nullptr) break;
        group->Configuration();
        StatusChanged();
        break;
      case kCmdParameters:
        if (group == nullptr) break;
        group->Parameters();
        StatusChanged();
        break;
      case kCmdOperation:
        if (group == nullptr) break;
        group->OperationOptions();
        break;
      case kCmdParallelPort:  // ZxUsb: Search Machine
        if (link_.Usb())
          SearchMachine();
        else
          PortDialog();
        break;
      case kCmdStatistic:
        if (RunStatConfigDialog()) StatusChanged();
        break;
      case kCmdSelfTest:
        // Demo mode is tested first, so the link is only tried when a programmer was found.
        // Without an answer the command ends with no self-test.
        if (!gDemoMode && HwLinkTest()) RunSelfTest();
        break;
      case kCmdSetPrintRange:
        SetPrintRangeCommand();
        break;
      case kCmdPrint:
      case kCmdPrintDirect:
        if (ui_) ui_->Print(false);
        break;
      case kCmdPrintPreview:
        if (ui_) ui_->Print(true);
        break;
      case kCmdAbout:
        About();
        break;
      case kCmdHelpTopics:
      case kCmdHelp:
        if (ui_) ui_->ShowHelp();
        break;
      case kCmdContextHelp:
        if (ui_) ui_->ContextHelp();
        break;
      default:
        break;
    }
  }
}

// The options are asked for through a callback while the test runs. Without a user interface the
// callback answers false, as a cancelled dialog would.
void ZxApp::RunSelfTest() {
  HardwareSelfTest test({dataFolder_, OsDescription(), link_.Usb()});
  test.Run([this](TSelfTestOptions* options) {
    return ui_ != nullptr && ui_->EditSelfTestOptions(options);
  });
  StatusChanged();
}

// True means go on. The user is asked only when this operation is counted, both low flag bits are
// set and a limit is reached: with a target of 100, a current count of 99 passes as long as the
// failures are below their maximum, while 100 brings up the question. DeviceCommand must set
// countThisOperation first.
bool ZxApp::StatLimitCheck() {
  const TStatCounters& c = gStatCounters;
  if (c.countThisOperation == 0 || (c.flags & 3) != 3) return true;
  if (c.currentCount < c.targetCount && c.currentFailures < c.maxFailures) return true;
  return ShowMsgBoxCode(
             "Statistic counter exceed preset value ! Press OK if you want to continue !",
             kBoxYesNo | kIconQuestion) == kIdYes;
}

// Logs each problem, not just the first, so that several unusable files show up in one attempt.
bool ZxApp::BlobsUsable() {
  const std::vector<std::string> problems = BlobProblems(link_);
  for (const std::string& text : problems)
    PrintMsg(kMsgError, "%s", text.c_str());
  return problems.empty();
}

bool ZxApp::Gate(TProgramableDevGroup* group) {
  // The group's gate first: demo mode and a programmer that does not answer are refused with
  // their own texts; only a programmer that answered needs the files it is sent.
  return group->BeginOperation() && BlobsUsable();
}

// The common path of the device operations: settle the counting, check the limits, pass the gate,
// run the operation, report its result. A refusal at any of the first three leaves the device
// untouched. The id has to be one that FindCommand knows.
void ZxApp::DeviceCommand(int id) {
  TProgramableDevGroup* group = gCurrentGroup;
  if (group == nullptr) return;
  const CommandInfo* info = FindCommand(id);
  // A negative statBit marks a command that is never counted. The field is cleared for it, because
  // it would otherwise keep the choice made for the previous operation, and the limit question is
  // skipped.
  if (info->statBit < 0) {
    gStatCounters.countThisOperation = 0;
  } else {
    // test() throws for a bit outside the flags rather than shifting by it.
    const std::bitset<32> flags(static_cast<uint32_t>(gStatCounters.flags));
    // The bit numbered statBit decides: with flags 0x8, a command whose statBit is 3 is counted
    // and one whose statBit is 2 is not. StatLimitCheck reads the result, so it comes after.
    gStatCounters.countThisOperation = flags.test(static_cast<size_t>(info->statBit)) ? 1 : 0;
    if (!StatLimitCheck()) return;
  }
  if (!Gate(group)) return;
  int result = 0;
  switch (id) {
    case kCmdRead:
      result = group->Read();
      break;
    case kCmdBlankCheck:
      result = group->BlankCheck();
      break;
    case kCmdProgram:
      result = group->Program();
      break;
    case kCmdVerify:
      result = group->Verify();
      break;
    case kCmdSecure:
    case kCmdMemoryProtect:
      result = group->Secure();
      break;
    case kCmdFunctionTest:
      result = group->FunctionTest();
      break;
    case kCmdErase:
      result = group->Erase();
      break;
    case kCmdCompare:
      result = group->Compare();
      break;
    default:
      break;
  }
  // The group is compared by address, not used, because the operation may have ended with another
  // group in its place or none. In that case its result is not reported, but the work dialog is
  // closed all the same.
  if (gCurrentGroup == group) group->FinishOperation(result, 0);
  CloseWorkDialog();
  StatusChanged();
}

// ---- Device changes ------------------------------------------------------------------------

void ZxApp::AfterGroupChange() {
  // Points the log's printing at the new main buffer. It has to follow a change of group, since
  // the log is handed the buffer itself; without a group or buffer, range, switch and pointer are
  // all cleared, so that nothing of the former buffer stays in use.
  if (gCurrentGroup != nullptr && gMainBuffer != nullptr) {
    log_->SetPrintRange(static_cast<uint32_t>(gMainBuffer->Size()));
    EnableLogPrint(gCurrentGroup->HasMemoryBuffer());
    SetLogPrintBuffer(gMainBuffer);
  } else {
    log_->SetPrintRange(0);
    EnableLogPrint(0);
    SetLogPrintBuffer(nullptr);
    pane_.Clear();
  }
}

// Returns true only when the requested device is now current. Otherwise selected_ follows the
// truth: the device still in place, or a zeroed record when no group is left. A caller that still
// has project contents to load passes rebuild as false and rebuilds the menu later, when
// groupChanged_ says so.
bool ZxApp::ChangeDevice(const TSelectedDevice& device, bool rebuild) {
  // A group left from before is not this change's, even when it is the same device's.
  const bool built = CreateDevGroup(device);
  groupChanged_ = true;
  const TSelectedDevice* now = CurrentSelectedDevice();
  // Compares the whole record byte by byte, the bytes behind a short name included. A caller must
  // therefore hand in a record without leftovers, as ReadProjectFile does by starting from a
  // zeroed one.
  const bool changed = built && now != nullptr && std::memcmp(now, &device, sizeof device) == 0;
  if (changed) {
    selected_ = device;
    link_.InsertChipFor(NameField(device.deviceName, kDeviceNameSize));
  } else if (now != nullptr) {
    selected_ = *now;
  } else {
    selected_ = TSelectedDevice{};
  }
  if (rebuild) RebuildDeviceMenu();
  AfterGroupChange();
  StatusChanged();
  return changed;
}

// Derives devcap_ and configAvailable_, on which the enabling of commands rests, so it must follow
// a device change. On the way it may search for the programmer and show boxes, which is why
// ReadProjectFile leaves it to its callers until the project is loaded.
void ZxApp::RebuildDeviceMenu() {
  TProgramableDevGroup* group = gCurrentGroup;
  if (group == nullptr) {
    devcap_ = 0;
    configAvailable_ = false;
    CommandsChanged();
    return;
  }
  // ZxPar searches again while no programmer answered; ZxUsb searches only at start, with F5
  // and (finding a unit that went away) before every device command.
  if (gDemoMode && !link_.Usb()) DetectProgrammer();
  // The group held here may be destroyed by now, so its capabilities can't be asked for below.
  if (gCurrentGroup != group) return;  // a dialog replaced the device meanwhile
  const std::string notice = DeviceNotice(selected_.noteIndex);
  if (!notice.empty()) InfoBox("%s", notice.c_str());
  if (!gDemoMode && HwLinkTest()) {
    HwCheckFirmwareVersion();
    // One common bit is enough: a levelMask of 6 suits caps of 4, but not caps of 1. The box only
    // informs; the device stays selected.
    if ((selected_.levelMask & gProgrammerCaps) == 0)
      InfoBox(
          "This device requires firmware version 2.0 and hardware version B1.0 on your %s. "
          "Please contact your local supplier for upgrade.",
          ProductName());
  }
  devcap_ = group->DeviceCaps();
  // Either a first option page or a mapped set that was found makes the configuration command
  // available.
  configAvailable_ = gOptionPages[0] != nullptr || gAppState.mappedSet.found != 0;
  CommandsChanged();
}

// Searches until a programmer is found or the search is given up, and then leaves the program in
// demo mode. Only the result "nothing found" offers another try; the others would come out the
// same, and retry stays false for them.
void ZxApp::DetectProgrammer() {
  if (link_.Usb()) {
    // The USB build searches its units instead of the parallel ports.
    SearchMachine();
    return;
  }
  for (;;) {
    if (gPortSettings.autoSearch)
      ConnectByPortTable();
    else
      ConnectAtPort();
    if (!gDemoMode) break;
    // Copied before the boxes below are shown, so the whole chain judges one and the same search.
    const int result = gHwDetectResult;
    bool retry = false;
    if (result == 0) {
      PrintMsg(kMsgError, "%s not found !", ProductName());
      retry = MsgBoxFmt(kBoxOkCancel | kIconQuestion, "%s not found, do you want to retry ?",
                        ProductName()) == kIdOk;
    } else if (result == 1) {
      PrintMsg(kMsgError, "%s", "Hardware incompatible error!");
      WarningUpgradeBox();
    } else if (result == 2 || result == 3 || result == 6) {
      PrintMsg(kMsgFatal, "%s", "Found an unmatch Device!");
    }
    if (retry) continue;
    PrintMsg(kMsgFatal, "%s", "The system is in demo mode !");
    pane_.SetSearched();
    StatusChanged();
    return;
  }
  pane_.SetSearched();
  char version[256] = {};
  const int haveVersion = HwReadVersionText(version);
  // Ends the text whatever the read left in the buffer, so the strlen below stays inside it.
  version[sizeof version - 1] = '\0';
  // Only a custom port chosen by hand is shown by its address. The other ports are indexed from 0
  // and shown from 1: index 0 reads as LPT 1.
  if (gPortSettings.portIndex == kPortIndexCustom && !gPortSettings.autoSearch)
    PrintMsg(kMsgInfo, "%s at I/O Port %Xh", ProductName(), gPortSettings.ioAddress);
  else
    PrintMsg(kMsgInfo, "%s at LPT %d", ProductName(), gPortSettings.portIndex + 1);
  // The number of leading characters to leave out depends on the model; for other models it is 0
  // and no line is printed. With a skip of 12, a text of 20 characters shows its last 8, and one
  // of 12 or fewer, or none at all, shows just the product name.
  const size_t skip = gHwDetectResult == kModelR7PL ? 12 : gHwDetectResult == kModelR7USB ? 13 : 0;
  const size_t length = haveVersion ? std::strlen(version) : 0;
  if (skip != 0) PrintMsg(kMsgInfo, "%s%s", ProductName(), length > skip ? version + skip : "");
  // Read before the repaint, so that the counter shown already includes the box's own count.
  ReadLifetimeCount();
  StatusChanged();
}

// Prints and remembers. LoadSettings prints the remembered lines again after a project or the last
// state has logged its own.
void ZxApp::SearchLine(int level, const std::string& text) {
  PrintMsg(level, "%s", text.c_str());
  searchLines_.push_back({level, text});
}

// Finds the USB unit and reports it to the log, the About texts and the status. gDemoMode tells
// afterwards whether a usable unit was found. The remembered lines are cleared first, so they
// describe the latest search alone.
void ZxApp::SearchMachine() {
  DetectUsbHardware();
  pane_.SetSearched();
  searchLines_.clear();
  const std::string product = ProductName();
  if (gDemoMode) {
    OpenLogWithPrefix("Message");
    // Something answered, but it is a model this search can't use, so an upgrade is suggested
    // instead of "not found".
    if (gHwDetectResult == kModelR7 || gHwDetectResult == kModelR7PL) {
      SearchLine(kMsgError, "Hardware incompatible error!");
      SearchLine(kMsgSevere, "The system is in demo mode !");
      WarningUpgradeBox();
    } else {
      SearchLine(kMsgError, product + " not found !");
      // What the back-end knows more (a unit this user may not open, a firmware it could not
      // send) is said too.
      const std::string problem = UsbSearchProblem();
      if (!problem.empty()) SearchLine(kMsgError, "     " + problem);
      SearchLine(kMsgSevere, "The system is in demo mode !");
    }
    // The About box would otherwise go on showing the unit of an earlier search.
    usbAbout_ = {};
    // A search changes no menu: the status repaint takes the title and the enabling too.
    StatusChanged();
    return;
  }
  // From here on the log goes under the unit's serial, so the log is opened before the lines about
  // the unit are printed.
  OpenLogWithPrefix(gUsbUnitSerial.c_str());
  usbAbout_[0] = UsbDriverVersionText(gUsbBackEnd != nullptr ? gUsbBackEnd->GetDriverVersion() : 0);
  usbAbout_[1] =
      gUsbHighSpeed ? "USB communication Spec : USB 2.00" : "USB communication Spec : USB 1.10";
  SearchLine(kMsgInfo, usbAbout_[1]);
  SearchLine(kMsgInfo, "Found " + product + " - " + gUsbUnitSerial);
  char version[256] = {};
  const size_t length = HwReadVersionText(version) ? std::strlen(version) : 0;
  // The model and version: the version text from its 14th character on.
  usbAbout_[2] = product + (length > 13 ? version + 13 : "");
  SearchLine(kMsgInfo, usbAbout_[2]);
  ReadLifetimeCount();
  StatusChanged();
}

void ZxApp::WarningUpgradeBox() {
  WarningBox(
      "You need to upgrade the hardware to %s. Please contact your local distributor to "
      "purchase upgrade kit.",
      ProductName());
}

// True means that the box answered, even if the count was out of range; SaveSettings writes the
// counter only then. Reading into a local leaves gLifetimeCount alone when there is no answer.
bool ZxApp::ReadLifetimeCount() {
  // A count out of range (an erased counter reads -1) counts as 0; a box that did not answer
  // leaves the count as it was.
  int32_t count = 0;
  if (!HwReadLifeCounter(&count) && gLinkError != kLinkBadReply) return false;
  gLifetimeCount = count;
  return true;
}

// The gate comes first because the identification needs a programmer that answers. The maker and
// device numbers read from the chip narrow the list, and the user's choice goes through
// ChangeDevice like a manual one.
void ZxApp::AutoSelect() {
  TProgramableDevGroup* group = gCurrentGroup;
  if (group == nullptr || !Gate(group)) return;
  uint16_t maker = 0, device = 0;
  if (!AutoSearchById(&maker, &device)) return;
  DeviceSelector selector;
  if (ui_ == nullptr || !OpenDeviceDatabase(&selector)) return;
  selector.StartAutoSelect(maker, device);
  TSelectedDevice record = selected_;
  if (ui_->AutoSelectDevice(selector, &record)) ChangeDevice(record);
}

bool ZxApp::OpenDeviceDatabase(DeviceSelector* selector) {
  if (selector->Open(options_.database)) return true;
  // The dialog is not shown: without a word the command would seem to do nothing.
  const std::string text = "The device database " + selector->Path() + " can not be read !";
  PrintMsg(kMsgError, "%s", text.c_str());
  ShowMsgBoxCode(text.c_str(), kBoxOk | kIconStop);
  return false;
}

// ---- Projects --------------------------------------------------------------------------------

bool ZxApp::ReadProjectFile(const std::string& path, ProjectDescription* description) {
  // Tells the callers whether the device was changed, which the return value can't: a read that
  // fails after ChangeDevice returns false with a new device in place.
  groupChanged_ = false;
  // A folder opens as a stream too, but no project can be read from it.
  std::ifstream in(path, std::ios::binary);
  if (!in || !CanOpenFile(path.c_str())) {
    ErrorBox("Can not open file : %s !", path.c_str());
    return false;
  }
  ProjectSnapshot snapshot;
  // The header is judged before anything is touched, so a damaged or newer file leaves the current
  // device and its data as they were.
  switch (ReadProjectHeader(in, description, &snapshot)) {
    case ProjectReadResult::kBadFormat:
      ErrorBox("%s", "Wrong file format or file is corrupt !");
      PrintMsg(kMsgError, "Wrong file format or file is corrupt : %s", path.c_str());
      return false;
    case ProjectReadResult::kNewer:
      // The version is stored in hundredths: 1420 is shown as 14.20.
      ErrorBox(
          "The version no. of this project file is newer than this software. Please "
          "upgrade this software to version %s or later for loading this project file.",
          FormatFixed(snapshot.version / 100.0, 2).c_str());
      return false;
    case ProjectReadResult::kOk:
      break;
  }

  // Zeroed first, and each copy stops one byte short of its field, so both names keep a terminator
  // however long the project's names are.
  TSelectedDevice record{};
  std::memcpy(record.vendorName, snapshot.vendorName.c_str(),
              std::min(snapshot.vendorName.size(), kVendorNameSize - 1));
  std::memcpy(record.deviceName, snapshot.deviceName.c_str(),
              std::min(snapshot.deviceName.size(), kDeviceNameSize - 1));
  {
    // The braces end the database's life before ChangeDevice runs, so the file isn't held open
    // while the new group is built.
    RegisterDevicedbTypes();
    const std::string dbPath = FindDataFile(options_.database);
    if (!CanOpenFile(dbPath.c_str())) {
      ErrorBox("Can not open file : %s !", dbPath.c_str());
      return false;
    }
    TResourceFile database(new fpstream(dbPath.c_str(), std::ios::in | std::ios::binary));
    const bool found = FindDeviceInDatabase(&database, record);
    // The lists and the database pointer are given up before the result is looked at, so both
    // outcomes leave them cleared. A pointer kept longer would outlive the local database object.
    FreeVendorCollection();
    FreeReadVendors();
    SetDeviceDatabase(nullptr);
    if (!found) {
      ErrorBox("The device : %s %s is not found !", snapshot.vendorName.c_str(),
               snapshot.deviceName.c_str());
      return false;
    }
  }

  if (!ChangeDevice(record, false)) return false;  // the previous device stays whole
  TProgramableDevGroup* group = gCurrentGroup;
  if (snapshot.checksumRange) group->SetChecksumRange(*snapshot.checksumRange);
  const TOptionBlock* pages[kMaxOptionPages] = {};
  // The pages are used from the front up to the first absent one, and the remaining pointers stay
  // null: with two pages stored, pages[0] and pages[1] are set. They point into snapshot, which
  // must live until RestoreOptionSnapshot returns.
  for (int i = 0; i < kMaxOptionPages && snapshot.pages[static_cast<size_t>(i)]; ++i)
    pages[i] = &*snapshot.pages[static_cast<size_t>(i)];
  const bool accepted =
      group->RestoreOptionSnapshot(snapshot.map ? &*snapshot.map : nullptr, &snapshot.options,
                                   pages, &snapshot.fileOptions) != 0;
  // Refused options don't end the load. The buffer data still follows, but PostLoadProject is
  // skipped, because it comes only after options that were taken.
  if (!accepted) {
    const std::string version = FormatFixed(snapshot.version / 100.0, 2);
    WarningBox(
        "The project file, originally created by ver.%s, is corrupted, or incompatible "
        "with the cur. ver. Only buffer data would be loaded. Please reset all the "
        "Config./Options, then save as a new prj file. Please reload the data, if the "
        "checksum is unmatched.",
        version.c_str());
    PrintMsg(kMsgError, "The project file(Ver.%s) is corrupted, or incompatible with the cur. ver.",
             version.c_str());
  }
  // Reads on from where ReadProjectHeader left the stream, so nothing may read from or move the
  // stream in between.
  const int bufferRead = group->LoadBufferFromProject(in);
  if (accepted && bufferRead) group->PostLoadProject();
  AfterGroupChange();
  if (gCurrentGroup == group && gMainBuffer != nullptr) {
    // The group's own checksum of its data (a logic device's is that of its fuses), as a data
    // file loaded into it shows. What the project held is the baseline; a buffer part that
    // was not read whole shows as a data file read incompletely does.
    group->ShowDataChecksum();
    if (bufferRead) {
      MarkChecksumBaseline();
      RefreshDevView();
    } else {
      zx::ShowReadIncomplete(path);
    }
  }
  StatusChanged();
  // The device and part of the data have been replaced by now. False reports the incomplete file;
  // it doesn't mean that the former state is back.
  if (!bufferRead) {
    ErrorBox("%s", "File read incomplete !");
    PrintMsg(kMsgSevere, "File read incomplete : %s", path.c_str());
    return false;
  }
  return true;
}

// Collects names, options and checksum range into a snapshot and writes it, followed by the
// buffer, in the order ReadProjectFile expects. Without a group there is nothing to describe and
// it returns false with no message.
bool ZxApp::WriteProjectFile(const std::string& path, const ProjectDescription& description) {
  TProgramableDevGroup* group = gCurrentGroup;
  if (group == nullptr) return false;
  ProjectSnapshot s;
  s.vendorName = NameField(selected_.vendorName, kVendorNameSize);
  s.deviceName = NameField(selected_.deviceName, kDeviceNameSize);
  TConfigMap* map = nullptr;
  TOptionBlock* options = nullptr;
  TOptionBlock** pages = nullptr;
  TFileOptions* fileOptions = nullptr;
  // These pointers lead to data outside the snapshot, so the values are copied. A pointer that
  // stays null leaves the snapshot's own default for that part.
  group->GetOptionSnapshot(&map, &options, &pages, &fileOptions);
  if (options) s.options = *options;
  // Stops at the first null entry, which matches the way ReadProjectFile takes the pages back.
  for (int i = 0; pages != nullptr && i < kMaxOptionPages && pages[i] != nullptr; ++i)
    s.pages[static_cast<size_t>(i)] = *pages[i];
  if (map != nullptr) {
    s.map = *map;
    s.mapFlag = static_cast<uint16_t>(gAppState.mappedSet.found);
  }
  if (fileOptions) s.fileOptions = *fileOptions;
  TChecksumRange range;
  group->GetChecksumRange(&range);
  s.checksumRange = range;

  ReplacementFile file(path);
  if (!file.Opened()) {
    ErrorBox("Can not open file : %s !", path.c_str());
    return false;
  }
  // The chain reaches Commit only when header and buffer were both written, so a failure in either
  // never commits the new file.
  const bool written = WriteProjectHeader(file.Stream(), description, s) &&
                       group->SaveBufferToProject(file.Stream()) && file.Commit();
  if (!written) {
    ErrorBox("Can not write file : %s !", path.c_str());
    return false;
  }
  return true;
}

// Wraps the read with the menu rebuild and the messages. The rebuild stands before the test of
// read because a failed read can still have changed the device.
bool ZxApp::LoadProjectAndReport(const std::string& path) {
  ProjectDescription description;
  const bool read = ReadProjectFile(path, &description);
  if (groupChanged_) RebuildDeviceMenu();
  if (!read) return false;
  SetFileNameField(path.c_str());
  StatusChanged();
  InfoBox("Load project file : %s !", path.c_str());
  PrintMsg(kMsgInfo, "Load project : %s !", path.c_str());
  PrintMsg(kMsgInfo, "Description  : %s", description.description.c_str());
  PrintMsg(kMsgInfo, "Author       : %s", description.author.c_str());
  return true;
}

std::string ZxApp::ProjectDialogFolder() const {
  // The error code form doesn't throw when the remembered folder can't be examined; such a folder,
  // or one that has been removed, gives way to the data folder.
  std::error_code ec;
  if (!lastProjectDir_.empty() && std::filesystem::is_directory(lastProjectDir_, ec))
    return lastProjectDir_;
  return dataFolder_;
}

void ZxApp::SaveProject() {
  if (gCurrentGroup == nullptr || ui_ == nullptr) return;
  std::string path;
  if (!ui_->ChooseProjectFile(true, ProjectDialogFolder(), std::string(), &path)) return;
  lastProjectDir_ = FolderOf(path);
  lastProjectName_ = NameOf(path);
  ProjectDescription description;
  {
    // When the chosen file is a project already, its description is offered for editing, so saving
    // again doesn't lose it. It is taken over only if the whole record could be read, and a new
    // file starts with an empty one.
    std::ifstream existing(path, std::ios::binary);
    ProjectDescription offered;
    if (existing && ReadProjectSignature(existing) && ReadDescriptionRecord(existing, &offered))
      description = offered;
  }
  // Cancel here writes nothing, though the folder and name just chosen stay remembered for the
  // next dialog.
  if (!ui_->EditProjectDescription(path, &description)) return;
  if (!WriteProjectFile(path, description)) return;
  PrintMsg(kMsgInfo, "Save environment to : %s !", path.c_str());
  recent_.projects.Add(path);
  CommandsChanged();
}

void ZxApp::LoadProject() {
  if (ui_ == nullptr) return;
  std::string path;
  if (!ui_->ChooseProjectFile(false, ProjectDialogFolder(), lastProjectName_, &path)) return;
  lastProjectDir_ = FolderOf(path);
  lastProjectName_ = NameOf(path);
  // Only a project that loaded whole enters the recent list. The folder and name are remembered
  // before this, so the next dialog opens there even after a failure.
  if (!LoadProjectAndReport(path)) return;
  recent_.projects.Add(path);
  CommandsChanged();
}

// ---- Data files ----------------------------------------------------------------------------

void ZxApp::SaveDataFile() {
  TProgramableDevGroup* group = gCurrentGroup;
  if (group == nullptr) return;
  std::string name;
  // SaveFile supplies the name, which is empty before the call; the print title and the recent
  // list use it only when the save succeeded.
  if (!group->SaveFile(name)) return;
  log_->SetPrintTitle(name);
  recent_.dataFiles.Add(name);
  CommandsChanged();
  StatusChanged();
}

// With fromRecent set, entry picks a name from the recent list; otherwise the name starts out
// empty and comes from LoadFile. Entry counts from 0, where 0 is the latest.
void ZxApp::LoadDataFile(int fromRecent, int entry) {
  TProgramableDevGroup* group = gCurrentGroup;
  if (group == nullptr) return;
  std::string name = fromRecent ? recent_.dataFiles.At(entry) : std::string();
  // An entry without a name ends the command here, since LoadFile is to get a name when fromRecent
  // is set.
  if (fromRecent && name.empty()) return;
  // The status is repainted whatever the result, while the title and the recent list change only
  // after a successful load.
  const bool loaded = group->LoadFile(fromRecent, name) != 0;
  StatusChanged();
  if (!loaded) return;
  log_->SetPrintTitle(name);
  if (!fromRecent) {
    recent_.dataFiles.Add(name);
  } else if (entry > 0) {
    recent_.dataFiles.MoveToTop(name);
  }
  CommandsChanged();
}

// ---- Options, printing, About ------------------------------------------------------------------

void ZxApp::PortDialog() {
  if (ui_ == nullptr || !options_.hasPortSettings) return;
  // Edited as a copy, so neither Cancel nor a value out of range reaches gPortSettings. Accepted
  // settings start a new search at once, since the programmer found before may not be at the new
  // port.
  TPortSettings settings = gPortSettings;
  if (!ui_->EditPortSettings(&settings)) return;
  if (settings.portIndex > kPortIndexCustom || settings.ioAddress > kMaxIoAddress) return;
  gPortSettings = settings;
  DetectProgrammer();
}

void ZxApp::SetPrintRangeCommand() {
  if (ui_ == nullptr || gCurrentGroup == nullptr) return;
  const MessageLog::PrintRange& range = log_->Range();
  uint32_t start = range.start, end = range.end;
  // Asks again until the range is in order or the user cancels; start and end keep what was typed,
  // so it can be corrected. Equal addresses are accepted: 100h to 100h is a valid range. The log's
  // own range changes only after the loop.
  for (;;) {
    if (!ui_->EditPrintRange(&start, &end, range.sizeLimit)) return;  // Cancel keeps the range
    if (end >= start) break;
    WarningBox("%s", "StartAddr cann't larger than EndAddr !");
  }
  log_->SetPrintRange(start, end);
}

void ZxApp::About() {
  if (ui_ == nullptr) return;
  AboutTexts t;
  t.caption = std::string("About ") + ProductName();
  t.maker = "Kestrelon Rizirired Corp.";
  char version[96];
  std::snprintf(version, sizeof version, "%s for Linux Ver. %s.%02d", ProductName(),
                FormatFixed(kProgramVersion, 2).c_str(), 0);
  t.version = version;
  // On USB these are the texts the last search left, empty after a search that found nothing; on
  // the parallel link they are the two plug-in versions, read with a bound like the other fixed
  // fields.
  if (link_.Usb())
    t.linkTexts.assign(usbAbout_.begin(), usbAbout_.end());
  else
    t.linkTexts = {NameField(gEppPluginVersion, sizeof gEppPluginVersion),
                   NameField(gBytePluginVersion, sizeof gBytePluginVersion)};
  t.system = OsDescription();
  t.link = std::string("Programmer: ") + LinkName(link_.Kind());
  ui_->ShowAbout(t);
}

// ---- Repaints --------------------------------------------------------------------------------

std::string ZxApp::Title() const {
  std::string title = ProductName();
  // Without a group selected_ names no device in use, so the title is the product name alone.
  if (gCurrentGroup != nullptr)
    title += " - " + NameField(selected_.vendorName, kVendorNameSize) + " " +
             NameField(selected_.deviceName, kDeviceNameSize);
  if (link_.Simulated()) title += " (simulated programmer)";
  return title;
}

// Lifetime and session counts together, padded to seven digits: 1200 and 15 give "0001215". The
// sum is unsigned, so it wraps instead of overflowing, and its longest form of ten digits still
// fits the buffer.
std::string ZxApp::CounterText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%07u",
                static_cast<unsigned>(static_cast<uint32_t>(gLifetimeCount) + gSessionCounter));
  return text;
}

// This and StatusChanged accept a missing user interface, so the code above can report changes
// without testing ui_ itself.
void ZxApp::CommandsChanged() {
  if (ui_) ui_->CommandsChanged();
}

void ZxApp::StatusChanged() {
  if (ui_) ui_->StatusChanged();
}

}  // namespace zx::app
