/*
 * Holds the fixed rows of the program's commands and answers from them which row an id has, which
 * ids a menu or the toolbar shows, and whether an id is enabled. Menus and toolbar carry ids
 * alone; text, key and capability bit come from the row through FindCommand. The Device menu and
 * the enabling test the same capBit against the device's capability word, so changing a row's bit
 * changes both. The tables are const; the selected device, the flags and the recent counts come in
 * as arguments.
 */
#include "app/command_table.h"

#include "services/shell.h"

namespace zx::app {

namespace {

using E = Enable;
using M = Menu;

// Rows are filled by position, so their values must keep the member order of CommandInfo: the
// number after the tooltip is capBit, the last one statBit. A row with E::kCapBit needs a non-zero
// capBit, since a zero mask would leave it disabled for every device. Program, for example, has
// 0x100 and 3: it is enabled when the capability word has bit 0x100 and counts under statistics
// bit 3. Secure and Memory Protect share statistics bit 7.
const std::vector<CommandInfo> kCommands = {
    {kCmdSave, M::kFile, "&Save\tAlt+S", "Alt+S", "Save the memory buffer to a file", "Save", 0,
     E::kDeviceCaps, -1},
    {kCmdLoad, M::kFile, "&Load\tAlt+L", "Alt+L", "Load a file into the memory buffer", "Load", 0,
     E::kDeviceCaps, -1},
    {kCmdExit, M::kFile, "E&xit\tAlt+X", "Alt+X", "Quit the system", "Exit", 0, E::kAlways, -1},
    {kCmdSaveProject, M::kProject, "Save Project\tAlt+F1", "Alt+F1",
     "Save the environment to a project file", "Save Project", 0, E::kDeviceCaps, -1},
    {kCmdLoadProject, M::kProject, "Load Project\tAlt+F2", "Alt+F2",
     "Load a project file into the system", "Load Project", 0, E::kAlways, -1},
    {kCmdChange, M::kDevice, "&Change\tAlt+C", "Alt+C", "Change current device", "Change", 0,
     E::kAlways, -1},
    {kCmdAutoSelect, M::kDevice, "&Auto Select EPROM\tAlt+A", "Alt+A",
     "Automatically identify and select the EPROM", "Auto Select EPROM", 0, E::kDeviceCaps, -1},
    {kCmdMassProduction, M::kDevice, "Mass Production Mode", nullptr, "Mass production mode",
     "Mass Production Mode", 0, E::kDeviceCaps, -1},
    {kCmdEdit, M::kDevice, "&Edit\tAlt+E", "Alt+E", "Edit the momory buffer", "Edit", 0x1,
     E::kCapBit, -1},
    {kCmdModifyVectors, M::kDevice, "Modify Vectors", "Alt+M", "Modify the function test vectors",
     "Modify Vectors", 0x2, E::kCapBit, -1},
    {kCmdEditEField, M::kDevice, "Edit E-Field", nullptr, "Edit E-Field Fuses", "Edit E-Field", 0x8,
     E::kCapBit, -1},
    {kCmdEditUserCode, M::kDevice, "Edit User-Code", nullptr, "Edit User-Code Fuses",
     "Edit E-Field", 0x10000, E::kCapBit, -1},
    {kCmdEditDataBuffer, M::kDevice, "Edit Data Buffer", nullptr, "Edit the data memory buffer",
     "Edit Data Buffer", 0x10, E::kCapBit, -1},
    {kCmdEditEncryption, M::kDevice, "Edit Encryption Array", nullptr, "Edit the encryption array",
     "Edit Encryption Array", 0x8000, E::kCapBit, -1},
    {kCmdRead, M::kDevice, "&Read\tAlt+R", "Alt+R", "Read device data into the memory buffrer",
     "Read", 0x80, E::kCapBit, -1},
    {kCmdBlankCheck, M::kDevice, "&Blank Check\tAlt+B", "Alt+B", "Device blank check",
     "Blank Check", 0x40, E::kCapBit, 5},
    {kCmdProgram, M::kDevice, "&Program/Auto\tAlt+P", "Alt+P",
     "Program/Auto.operation with the memory buffer", "Program/Auto", 0x100, E::kCapBit, 3},
    {kCmdVerify, M::kDevice, "&Verify\tAlt+V", "Alt+V", "Verify device with the memory buffer",
     "Verify", 0x200, E::kCapBit, 4},
    {kCmdSecure, M::kDevice, "Sec&ure\tAlt+U", nullptr, "Program the security fuse", "Secure",
     0x400, E::kCapBit, 7},
    {kCmdMemoryProtect, M::kDevice, "Memory Prot/Prog Config", nullptr,
     "Program the memory protection fuse and user defined configuration", "Memory Protect", 0x800,
     E::kCapBit, 7},
    {kCmdFunctionTest, M::kDevice, "Function &Test\tAlt+T", "Alt+T",
     "Test device with the test vectors in the buffer", "Function Test", 0x1000, E::kCapBit, -1},
    {kCmdErase, M::kDevice, "Erase\tCtrl+F1", "Ctrl+F1", "Erase device", "Erase", 0x2000,
     E::kCapBit, 6},
    {kCmdCompare, M::kDevice, "Compare\tCtrl+F3", "Ctrl+F3",
     "Compare device data with the memory buffer", "Compare", 0x4000, E::kCapBit, -1},
    {kCmdConfiguration, M::kDevice, "Confi&guration\tAlt+G", "Alt+G", "Device configuration",
     "Configuration", 0, E::kConfig, -1},
    {kCmdParameters, M::kOptions, "&Parameters\tF3", "F3",
     "Modify the device programming parameters", "Parameters", 0, E::kDeviceCaps, -1},
    {kCmdOperation, M::kOptions, "&Operation\tF4", "F4", "Device operation options", "Operation", 0,
     E::kDeviceCaps, -1},
    {kCmdParallelPort, M::kOptions, "Parallel Port\tF5", "F5",
     "Assign parallel port connected to the programmer", "Parallel Port", 0, E::kAlways, -1},
    {kCmdStatistic, M::kOptions, "Statistic\tF6", "F6", "Statistic", "Statistic", 0, E::kAlways,
     -1},
    {kCmdSetPrintRange, M::kFile, "Set Print Range...", nullptr,
     "Set the range of the buffer to print", "Set Print Range", 0, E::kPrintable, -1},
    {kCmdPrint, M::kFile, "&Print...\tCtrl+P", "Ctrl+P", "Print the buffer as a hex dump", "Print",
     0, E::kPrintable, -1},
    {kCmdPrintPreview, M::kFile, "Print Pre&view", nullptr, "Show the printed hex dump",
     "Print Preview", 0, E::kPrintable, -1},
    {kCmdSelfTest, M::kDiagnostics, "&Self Test\tF7", "F7", "Hardware Self-Test", "Self-Test", 0,
     E::kAlways, -1},
    {kCmdHelpTopics, M::kHelp, "&Help Topics", nullptr, "List Help topics", "Help Topics", 0,
     E::kAlways, -1},
    {kCmdAbout, M::kHelp, "&About", nullptr,
     "Display program information, version number and copyright", "About", 0, E::kAlways, -1},
    {kCmdHelp, M::kNone, nullptr, "F1", "Display help for current task or command", "Help", 0,
     E::kAlways, -1},
    {kCmdContextHelp, M::kNone, nullptr, "Shift+F1",
     "Display help for clicked buttons, menus and windows", "Help", 0, E::kAlways, -1},
};

// ZxUsb has no parallel port: its F5 searches the USB units again.
const CommandInfo kSearchMachine = {kCmdSearchMachine,
                                    M::kOptions,
                                    "Search Machine\tF5",
                                    "F5",
                                    "Assign USB connected to the programmer",
                                    "Search Machine",
                                    0,
                                    E::kAlways,
                                    -1};

// The same buttons for every device: unlike the Device menu, this list is not filtered by the
// capability word.
const std::vector<int> kToolbar = {
    kCmdSave,      kCmdLoad,          kCmdSeparator,     kCmdChange,        kCmdAutoSelect,
    kCmdSeparator, kCmdEdit,          kCmdModifyVectors, kCmdSeparator,     kCmdMassProduction,
    kCmdRead,      kCmdBlankCheck,    kCmdProgram,       kCmdVerify,        kCmdErase,
    kCmdCompare,   kCmdMemoryProtect, kCmdSeparator,     kCmdConfiguration, kCmdOperation};

}  // namespace

// Returns the table itself, not a copy. It is filled by dynamic initialisation, so the static
// initialisers of other source files can't count on it being ready.
const std::vector<CommandInfo>& Commands() {
  return kCommands;
}

// A linear search; the pointer returned refers to a const table and stays valid while the program
// runs.
const CommandInfo* FindCommand(int id) {
  // Must come before the search: kCmdSearchMachine and kCmdParallelPort are the same number,
  // 32797, so the loop would find the Parallel Port row in the USB build too.
  if (id == kCmdSearchMachine && CurrentProductBuild() == ProductBuild::kUsb)
    return &kSearchMachine;
  for (const CommandInfo& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// Builds a new list on each call, so the caller may insert the recent entries without touching a
// shared table.
std::vector<int> MenuItems(Menu menu) {
  switch (menu) {
    case Menu::kFile:
      return {kCmdSave,  kCmdLoad,         kCmdSeparator, kCmdSetPrintRange,
              kCmdPrint, kCmdPrintPreview, kCmdSeparator, kCmdExit};
    case Menu::kProject:
      return {kCmdSaveProject, kCmdLoadProject};
    case Menu::kDevice:
      // No device is known here, so this gives only the fixed part: Change, Auto Select EPROM,
      // Mass Production Mode and the two separators. The menu of a selected device comes from
      // calling DeviceMenuItems with its capability word.
      return DeviceMenuItems(0, false);
    case Menu::kOptions:
      // The parallel port id serves both builds: looked up through FindCommand, it becomes Search
      // Machine in the USB build.
      return {kCmdParameters, kCmdOperation, kCmdParallelPort, kCmdStatistic};
    case Menu::kDiagnostics:
      return {kCmdSelfTest};
    case Menu::kHelp:
      return {kCmdHelpTopics, kCmdSeparator, kCmdAbout};
    case Menu::kNone:
      break;
  }
  return {};
}

const std::vector<int>& ToolbarButtons() {
  return kToolbar;
}

// The order of the items is that of the two id lists, not of the bits: Read (0x80) stands before
// Blank Check (0x40). For a word of 0x1C1 without configuration the result is the three fixed
// commands, a separator, Edit (0x1), a separator, then Read, Blank Check (0x40) and Program
// (0x100).
std::vector<int> DeviceMenuItems(uint32_t devcap, bool configAvailable) {
  std::vector<int> items = {kCmdChange, kCmdAutoSelect, kCmdMassProduction, kCmdSeparator};
  for (int id : {kCmdEdit, kCmdModifyVectors, kCmdEditEField, kCmdEditUserCode, kCmdEditDataBuffer,
                 kCmdEditEncryption}) {
    // The row is used without a null check, so an id added to either list must also have a row in
    // kCommands, and one with a non-zero capBit, or it would never be shown.
    if (devcap & FindCommand(id)->capBit) items.push_back(id);
  }
  items.push_back(kCmdSeparator);
  for (int id : {kCmdRead, kCmdBlankCheck, kCmdProgram, kCmdVerify, kCmdSecure, kCmdMemoryProtect,
                 kCmdFunctionTest, kCmdErase, kCmdCompare}) {
    if (devcap & FindCommand(id)->capBit) items.push_back(id);
  }
  if (configAvailable) {
    items.push_back(kCmdSeparator);
    items.push_back(kCmdConfiguration);
  }
  return items;
}

// Recent entries have no rows in the table, so their id ranges are tested first; other ids go by
// the Enable rule of their row.
bool CommandEnabled(int id, const CommandState& s) {
  // The id's distance from the first one is its position in the list. With two recent files, 57624
  // and 57625 give 0 and 1 and are enabled, while 57626 gives 2 and is not. Loading a file needs a
  // selected device, hence the group.
  if (id >= kCmdRecentFile1 && id <= kCmdRecentFile4)
    return s.hasGroup && id - kCmdRecentFile1 < s.recentFiles;
  // No group is needed here, in line with Load Project, which is enabled without a device.
  if (id >= kCmdRecentProject1 && id <= kCmdRecentProject4)
    return id - kCmdRecentProject1 < s.recentProjects;
  const CommandInfo* c = FindCommand(id);
  // Ids without a row, such as kCmdSeparator, end here as disabled.
  if (c == nullptr) return false;
  switch (c->enable) {
    case Enable::kAlways:
      return true;
    case Enable::kGroup:
      return s.hasGroup;
    // Any capability bit will do here, whereas kCapBit asks for the command's own bit.
    case Enable::kDeviceCaps:
      return s.hasGroup && s.devcap != 0;
    case Enable::kCapBit:
      return s.hasGroup && (s.devcap & c->capBit) != 0;
    case Enable::kConfig:
      return s.hasGroup && s.configAvailable;
    case Enable::kPrintable:
      return s.hasGroup && s.printable;
  }
  return false;
}

}  // namespace zx::app
