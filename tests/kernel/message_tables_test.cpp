// The kernel's message table, every entry as a device script prints it: the notice texts of
// opcode 112 (the text alone) and opcode 130 (the text before a variable's bytes), and the
// indices past the table's end, which the kernel refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kernel/kernel_fixture.h"

namespace zx::test {
namespace {

class ScriptNoticeTexts : public KernelTest {};

TEST_F(ScriptNoticeTexts, EveryIndexPrintsItsTextAloneAndBeforeTheBytes) {
  struct Row {
    uint16_t index;
    const char* text;
  };
  const Row rows[] = {
      {0, ""},
      {1, "Please wait 58sec more after the programming progress reach to 100% !"},
      {2,
       "Warning: Because the device's highest program memory space \nis not blank, so this "
       "location will not be programmed."},
      {3, "Erasing again. "},
      {4, "Device ID Code"},
      {5, "Expected ID Code"},
      {6, "The device is secured !"},
      {7, "The READ Option is Read Config Only !!!"},
      {8, "This device does not support LF mode"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "notice " << row.index);
    // The text is printed unchanged, not used as a format (text 1 holds a '%').
    const uint16_t level = static_cast<uint16_t>(row.index % 5 + 1);
    shell.Clear();
    V(1).SetValue(0x00A0FF01);
    EXPECT_EQ(Run({KOP_NOTICE, row.index, level, KOP_PRINT_HEX, 1, 3, row.index, 2}), 1u);
    EXPECT_EQ(shell.LevelLines(), (std::vector<std::string>{
                                      std::to_string(level) + ": " + row.text,
                                      std::string("2: ") + row.text + "  1,ff,a0,",
                                  }));
  }
}

// An index past the last text stops the function as a faulty instruction, with nothing printed.
TEST_F(ScriptNoticeTexts, AnIndexPastTheLastTextIsRefused) {
  for (uint16_t index : {uint16_t{9}, uint16_t{10}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    for (bool hex : {false, true}) {
      SCOPED_TRACE(testing::Message() << "notice " << index << (hex ? " with bytes" : ""));
      shell.Clear();
      gLinkError = 0;
      const Words code = hex ? Words{KOP_PRINT_HEX, 1, 3, index, 2} : Words{KOP_NOTICE, index, 2};
      EXPECT_EQ(Run(code), 0u);
      EXPECT_EQ(gLinkError, kLinkBadOpcode);
      EXPECT_EQ(shell.LevelLines(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace zx::test
