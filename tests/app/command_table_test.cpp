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
  EXPECT_EQ(FindCommand(kCmdProgram)->statBit, 3);
  EXPECT_EQ(FindCommand(kCmdVerify)->statBit, 4);
  EXPECT_EQ(FindCommand(kCmdBlankCheck)->statBit, 5);
  EXPECT_EQ(FindCommand(kCmdErase)->statBit, 6);
  EXPECT_EQ(FindCommand(kCmdSecure)->statBit, 7);
  EXPECT_EQ(FindCommand(kCmdMemoryProtect)->statBit, 7);
  for (int id : {kCmdRead, kCmdCompare, kCmdFunctionTest})
    EXPECT_EQ(FindCommand(id)->statBit, -1);
  EXPECT_STREQ(FindCommand(kCmdEdit)->prompt, "Edit the momory buffer");
}

// The Device menu is built from the device's capabilities; the fixed table gives its empty
// form, and no menu for kNone.
TEST(CommandTable, TheDeviceMenuOfTheFixedTableIsItsEmptyForm) {
  EXPECT_EQ(MenuItems(Menu::kDevice), DeviceMenuItems(0, false));
  EXPECT_TRUE(MenuItems(Menu::kNone).empty());
}

}  // namespace
