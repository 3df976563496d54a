// The groups' message tables, every entry as a group reports it: the device error texts by
// gLinkError code through ShowErrorCode (the report every EndDevice makes), at the level the
// script's message index chooses, with the codes past either end of the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/groups/dev_group.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"

namespace zx::test {
namespace {

// No programmer: the time-out's link test fails, so code 1 is reported by its text too.
class DeviceErrorTexts : public EngineTest {
 protected:
  ScopedDriver noProgrammer{nullptr};
};

TEST_F(DeviceErrorTexts, EveryCodeIsReportedByItsTextAtTheScriptsLevel) {
  struct Row {
    int code;
    const char* text;
  };
  const Row rows[] = {
      {1, "Zentrix-R7PL/USB power off or disconnected from PC !"},
      {2, "Over current detected !"},
      {3, "Unknown run time instruction reached !"},
      {4, "Function code has not been initialized yet !"},
      {5, "Manufacturer's code unmatched !"},
      {6, "Device code unmatched !"},
      {7, "Please select EP1810(89) !"},
      {8, "Please select EP1810 !"},
      {9, "The device has been secured !"},
      {10, "This device does not support secure & UES programming !"},
      {11, "Program CONFIGURE-BIT error !"},
      {12, "Device contact error, an invalid, damaged or secured !"},
      {13, "Programming error !"},
      {14, "Program Configuration Word error!"},
      {15, "U4 ID unmatched !"},
      {16, "U3 ID unmatched !"},
      {17, "U2 ID unmatched !"},
      {18, "U1 ID unmatched !"},
      {19, "U14 ID unmatched !"},
      {20, "U13 ID unmatched !"},
      {21, "U12 ID unmatched !"},
      {22, "U11 ID unmatched !"},
      {23, "Product ID unmatched !"},
      {24, "Device might be secured or ID unmatch !"},
      {25, "Configure Word Error !"},
      {26, "OPTION BYTE Program Error!"},
      {27, "RESET Polarity Program Fail!"},
      {28, "Parity Bit(s) Error!"},
      {29, "Architecture Code Unmatch!"},
      {30, "Erase error !"},
      {31,
       "Some special fuses was programmed,Unable to perform loading or writing accress before "
       "erase the chip !"},
      {32, "Algorithm Code Error!"},
      {33, "Dummy Cell Data Error!"},
      {34, "This device does not support LF mode"},
      {35, "Security error !"},
  };
  // Message index 0, 1, 2, 3 chooses level 5, 3, 1, 2; each code is reported at all four.
  const int levels[4] = {5, 3, 1, 2};
  for (const Row& row : rows) {
    for (int index = 0; index < 4; ++index) {
      SCOPED_TRACE(testing::Message() << "code " << row.code << " at index " << index);
      shell.Clear();
      ShowErrorCode(row.code, index);
      std::vector<std::string> expected;
      if (row.code == 1) expected.push_back("3: Time-Out error !");
      expected.push_back(std::to_string(levels[index]) + ": " + row.text);
      EXPECT_EQ(shell.LevelLines(), expected);
    }
  }
}

// Past the table's ends, and with a message index past the four levels, the code is reported
// by its number; code 0 is no error and reports nothing.
TEST_F(DeviceErrorTexts, CodesOutsideTheTableAreReportedByTheirNumber) {
  struct Row {
    int code;
    int index;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {0, 0, {}},
      {0, 3, {}},
      {36, 1, {"3: Error code = 36"}},
      {36, 2, {"1: Error code = 36"}},
      {37, 0, {"5: Error code = 37"}},
      {32767, 3, {"2: Error code = 32767"}},
      {-1, 1, {"3: Error code = -1"}},
      {-32768, 2, {"1: Error code = -32768"}},
      {35, 4, {"3: Error code = 35"}},
      {2, 7, {"3: Error code = 2"}},
      {1, 4, {"3: Time-Out error !", "3: Error code = 1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "code " << row.code << " at index " << row.index);
    shell.Clear();
    ShowErrorCode(row.code, row.index);
    EXPECT_EQ(shell.LevelLines(), row.lines);
  }
}

}  // namespace
}  // namespace zx::test
