// The command table: every menu command, accelerator and toolbar button of the program, its
// menu text, key, prompt and when it is enabled; and the Device menu built from the selected
// device's capability word (DEVCAP).
#pragma once

#include <cstdint>
#include <vector>

namespace zx::app {

enum CommandId : int {
  kCmdSave = 32771,
  kCmdLoad = 32772,
  kCmdSaveProject = 32773,
  kCmdLoadProject = 32774,
  kCmdAutoSelect = 32775,
  kCmdChange = 32776,
  kCmdMassProduction = 32777,
  kCmdEdit = 32778,
  kCmdEditDataBuffer = 32779,
  kCmdEditEncryption = 32780,
  kCmdModifyVectors = 32782,
  kCmdEditEField = 32783,
  kCmdEditUserCode = 32784,
  kCmdRead = 32785,
  kCmdBlankCheck = 32786,
  kCmdProgram = 32787,
  kCmdFunctionTest = 32788,
  kCmdVerify = 32789,
  kCmdSecure = 32790,
  kCmdMemoryProtect = 32791,
  kCmdErase = 32792,
  kCmdCompare = 32793,
  kCmdConfiguration = 32794,
  kCmdParameters = 32795,
  kCmdOperation = 32796,
  kCmdParallelPort = 32797,   // ZxPar: "Parallel Port"
  kCmdSearchMachine = 32797,  // ZxUsb: "Search Machine" in its place
  kCmdStatistic = 32798,
  kCmdSetPrintRange = 32799,
  kCmdSelfTest = 32800,
  kCmdPrint = 57607,
  kCmdPrintDirect = 57608,
  kCmdPrintPreview = 57609,
  kCmdRecentFile1 = 57624,
  kCmdRecentFile4 = 57627,
  kCmdRecentProject1 = 57628,
  kCmdRecentProject4 = 57631,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdHelpTopics = 57667,
  kCmdContextHelp = 57669,
  kCmdHelp = 57670,
  kCmdSeparator = 0,
};

// The menus of the main window, in their order.
enum class Menu { kNone, kFile, kProject, kDevice, kOptions, kDiagnostics, kHelp };

// When a command is enabled.
enum class Enable {
  kAlways,
  kGroup,       // a device is selected (a group exists)
  kDeviceCaps,  // DEVCAP != 0
  kCapBit,      // the command's DEVCAP bit
  kConfig,      // the configuration-available flag
  kPrintable,   // the log's printable flag (and a group)
};

struct CommandInfo {
  int id;
  Menu menu;
  const char* text;  // menu text with '&' and "\t" key text; null for commands without item
  const char* key;   // the accelerator ("Alt+S"), or null
  const char* prompt;
  const char* tooltip;
  uint32_t capBit;
  Enable enable;
  // The statistics flag bit the command counts under (-1 none; a device command without one
  // is not counted and skips the statistics gate).
  int statBit;
};

// Every command, as the build that runs has it (zx::CurrentProductBuild: ZxUsb's F5 is Search
// Machine); null for an id the table lacks.
const CommandInfo* FindCommand(int id);
const std::vector<CommandInfo>& Commands();

// The fixed items of the menus (the recent entries and the Device menu are built at run time).
std::vector<int> MenuItems(Menu menu);
// The toolbar's buttons in order (kCmdSeparator between groups).
const std::vector<int>& ToolbarButtons();

// The Device menu for a capability word: Change, Auto Select EPROM, Mass Production Mode, a
// separator, the edit items whose bits are set, a separator, the operation items whose bits
// are set, and, when the configuration is available, a separator and Configuration.
std::vector<int> DeviceMenuItems(uint32_t devcap, bool configAvailable);

// What the enabling of the commands looks at.
struct CommandState {
  bool hasGroup = false;
  uint32_t devcap = 0;
  bool configAvailable = false;
  bool printable = false;
  int recentFiles = 0;
  int recentProjects = 0;
};
// Whether the command is enabled. Without a group only Change, the project loads, the
// options that need no device, the help and Exit are.
bool CommandEnabled(int id, const CommandState& state);

}  // namespace zx::app
