// The command table: the Device menu built from DEVCAP and which commands are enabled.
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace zx::app;

TEST(CommandTable, DeviceMenuFollowsTheCapabilityWord) {
  EXPECT_EQ(DeviceMenuItems(0, false),
            (std::vector<int>{kCmdChange, kCmdAutoSelect, kCmdMassProduction, kCmdSeparator,
                              kCmdSeparator}));
  // The sample EPROM: edit, edit buffer, blank check, read, program, verify, compare.
  EXPECT_EQ(DeviceMenuItems(0x43D1, false),
            (std::vector<int>{kCmdChange, kCmdAutoSelect, kCmdMassProduction, kCmdSeparator,
                              kCmdEdit, kCmdEditDataBuffer, kCmdSeparator, kCmdRead, kCmdBlankCheck,
                              kCmdProgram, kCmdVerify, kCmdCompare}));
  // Secure and Memory Protect both, and the configuration.
  EXPECT_EQ(DeviceMenuItems(0xC00, true),
            (std::vector<int>{kCmdChange, kCmdAutoSelect, kCmdMassProduction, kCmdSeparator,
                              kCmdSeparator, kCmdSecure, kCmdMemoryProtect, kCmdSeparator,
                              kCmdConfiguration}));
}

TEST(CommandTable, WithoutAGroupOnlyTheCommandsThatNeedNoDeviceAreEnabled) {
  CommandState none;
  none.devcap = 0xFFFFFFFF;  // left over: without a group it does not count
  none.configAvailable = true;
  none.printable = true;
  none.recentFiles = 2;
  none.recentProjects = 1;
  std::vector<int> enabled;
  for (const CommandInfo& c : Commands())
    if (CommandEnabled(c.id, none)) enabled.push_back(c.id);
  EXPECT_EQ(enabled, (std::vector<int>{kCmdExit, kCmdLoadProject, kCmdChange, kCmdParallelPort,
                                       kCmdStatistic, kCmdSelfTest, kCmdHelpTopics, kCmdAbout,
                                       kCmdHelp, kCmdContextHelp}));
  EXPECT_FALSE(CommandEnabled(kCmdRecentFile1, none));
  EXPECT_TRUE(CommandEnabled(kCmdRecentProject1, none));
  EXPECT_FALSE(CommandEnabled(kCmdRecentProject1 + 1, none));

  CommandState group = none;
  group.hasGroup = true;
  group.devcap = 0x43D1;
  group.configAvailable = false;
  EXPECT_TRUE(CommandEnabled(kCmdProgram, group));
  EXPECT_FALSE(CommandEnabled(kCmdErase, group));
  EXPECT_FALSE(CommandEnabled(kCmdConfiguration, group));
  EXPECT_TRUE(CommandEnabled(kCmdPrint, group));
  EXPECT_TRUE(CommandEnabled(kCmdRecentFile1 + 1, group));
  EXPECT_FALSE(CommandEnabled(kCmdRecentFile1 + 2, group));
  group.devcap = 0;
  EXPECT_FALSE(CommandEnabled(kCmdAutoSelect, group));
  EXPECT_FALSE(CommandEnabled(kCmdSave, group));
  EXPECT_FALSE(CommandEnabled(12345, group));
}

// Each device command follows its own bit of the capability word and no other: with that bit
// alone set, it is the one device command enabled; with every other bit set, it is not.
TEST(CommandTable, EachDeviceCommandFollowsItsOwnCapabilityBit) {
  const struct {
    int id;
    uint32_t bit;
  } kBits[] = {{kCmdEdit, 0x1},
               {kCmdModifyVectors, 0x2},
               {kCmdEditEField, 0x8},
               {kCmdEditDataBuffer, 0x10},
               {kCmdBlankCheck, 0x40},
               {kCmdRead, 0x80},
               {kCmdProgram, 0x100},
               {kCmdVerify, 0x200},
               {kCmdSecure, 0x400},
               {kCmdMemoryProtect, 0x800},
               {kCmdFunctionTest, 0x1000},
               {kCmdErase, 0x2000},
               {kCmdCompare, 0x4000},
               {kCmdEditEncryption, 0x8000},
               {kCmdEditUserCode, 0x10000}};
  CommandState state;
  state.hasGroup = true;
  for (const auto& b : kBits) {
    SCOPED_TRACE(testing::Message() << b.id << " bit " << std::hex << b.bit);
    state.devcap = b.bit;
    std::vector<int> enabled;
    for (const auto& other : kBits)
      if (CommandEnabled(other.id, state)) enabled.push_back(other.id);
    EXPECT_EQ(enabled, std::vector<int>{b.id});
    state.devcap = ~b.bit;
    EXPECT_FALSE(CommandEnabled(b.id, state));
  }
}

TEST(CommandTable, StatisticsBitsOfTheDeviceCommands) {
  const struct {
    int id;
    int statBit;
  } bits[] = {{kCmdProgram, 3}, {kCmdVerify, 4},   {kCmdBlankCheck, 5},
              {kCmdErase, 6},   {kCmdSecure, 7},   {kCmdMemoryProtect, 7},
              {kCmdRead, -1},   {kCmdCompare, -1}, {kCmdFunctionTest, -1}};
  for (const auto& b : bits) {
    const auto* command = FindCommand(b.id);
    ASSERT_NE(command, nullptr) << "no command " << b.id;
    EXPECT_EQ(command->statBit, b.statBit) << b.id;
  }
  ASSERT_NE(FindCommand(kCmdEdit), nullptr) << "no Edit command";
  EXPECT_STREQ(FindCommand(kCmdEdit)->prompt, "Edit the momory buffer");
}

// Every command's texts as the Part's table and string table give them, looked up by id as the
// main window builds its menus, accelerators, status tips and tooltips. A text the table does
// not give is not looked at (kAny); "none" in the table is a null text.
TEST(CommandTable, EveryCommandsTextsAsTheyAreShown) {
  const char* const kAny = "(not given)";
  struct Row {
    int id;
    const char* text;
    const char* key;
    const char* prompt;
    const char* tooltip;
  };
  const Row rows[] = {
      {32771, "&Save\tAlt+S", "Alt+S", "Save the memory buffer to a file", "Save"},
      {32772, "&Load\tAlt+L", "Alt+L", "Load a file into the memory buffer", "Load"},
      {32773, "Save Project\tAlt+F1", "Alt+F1", "Save the environment to a project file",
       "Save Project"},
      {32774, "Load Project\tAlt+F2", "Alt+F2", "Load a project file into the system",
       "Load Project"},
      {32775, "&Auto Select EPROM\tAlt+A", "Alt+A", "Automatically identify and select the EPROM",
       "Auto Select EPROM"},
      {32776, "&Change\tAlt+C", "Alt+C", "Change current device", "Change"},
      {32777, "Mass Production Mode", nullptr, "Mass production mode", kAny},
      {32778, "&Edit\tAlt+E", "Alt+E", "Edit the momory buffer", "Edit"},
      {32779, "Edit Data Buffer", nullptr, "Edit the data memory buffer", "Edit Data Buffer"},
      {32780, "Edit Encryption Array", nullptr, "Edit the encryption array",
       "Edit Encryption Array"},
      {32782, "Modify Vectors", "Alt+M", "Modify the function test vectors", "Modify Vectors"},
      {32783, "Edit E-Field", nullptr, "Edit E-Field Fuses", "Edit E-Field"},
      {32784, "Edit User-Code", nullptr, "Edit User-Code Fuses", "Edit E-Field"},
      {32785, "&Read\tAlt+R", "Alt+R", "Read device data into the memory buffrer", "Read"},
      {32786, "&Blank Check\tAlt+B", "Alt+B", "Device blank check", "Blank Check"},
      {32787, "&Program/Auto\tAlt+P", "Alt+P", "Program/Auto.operation with the memory buffer",
       "Program/Auto"},
      {32788, "Function &Test\tAlt+T", "Alt+T", "Test device with the test vectors in the buffer",
       "Function Test"},
      {32789, "&Verify\tAlt+V", "Alt+V", "Verify device with the memory buffer", "Verify"},
      {32790, "Sec&ure\tAlt+U", nullptr, "Program the security fuse", "Secure"},
      {32791, "Memory Prot/Prog Config", nullptr,
       "Program the memory protection fuse and user defined configuration", "Memory Protect"},
      {32792, "Erase\tCtrl+F1", "Ctrl+F1", "Erase device", "Erase"},
      {32793, "Compare\tCtrl+F3", "Ctrl+F3", "Compare device data with the memory buffer",
       "Compare"},
      {32794, "Confi&guration\tAlt+G", "Alt+G", "Device configuration", "Configuration"},
      {32795, "&Parameters\tF3", "F3", "Modify the device programming parameters", "Parameters"},
      {32796, "&Operation\tF4", "F4", "Device operation options", "Operation"},
      {32797, "Parallel Port\tF5", "F5", "Assign parallel port connected to the programmer", kAny},
      {32798, "Statistic\tF6", "F6", kAny, kAny},
      {32800, "&Self Test\tF7", "F7", "Hardware Self-Test", "Self-Test"},
      {57665, "E&xit\tAlt+X", "Alt+X", "Quit the system", "Exit"},
      {57667, "&Help Topics", nullptr, kAny, kAny},
      {57664, "&About", nullptr, kAny, kAny},
      {57670, nullptr, "F1", kAny, kAny},
      {57669, nullptr, "Shift+F1", kAny, kAny},
  };
  const auto expect = [&](const char* what, const char* shown, const char* given) {
    if (given == kAny) return;
    if (given == nullptr) {
      EXPECT_EQ(shown, nullptr) << what << " \"" << shown << "\"";
    } else {
      ASSERT_NE(shown, nullptr) << what;
      EXPECT_STREQ(shown, given) << what;
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const CommandInfo* c = FindCommand(row.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, row.id);
    expect("text", c->text, row.text);
    expect("key", c->key, row.key);
    expect("prompt", c->prompt, row.prompt);
    expect("tooltip", c->tooltip, row.tooltip);
  }
  // Ids the table does not hold: none, the gaps and the ends around the table's ids.
  for (int id : {int{kCmdSeparator}, -1, 32770, 32781, 32801, 57623, 57671})
    EXPECT_EQ(FindCommand(id), nullptr) << id;
}

// The Device menu is built from the device's capabilities; the fixed table gives its empty
// form, and no menu for kNone.
TEST(CommandTable, TheDeviceMenuOfTheFixedTableIsItsEmptyForm) {
  EXPECT_EQ(MenuItems(Menu::kDevice), DeviceMenuItems(0, false));
  EXPECT_TRUE(MenuItems(Menu::kNone).empty());
}

}  // namespace
