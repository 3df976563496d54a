// Program of a range on every memory and flash group, with the blank check before programming
// off and on: the command passes and the chip holds the buffer's bytes in the range, at
// exactly its cells, and nothing else of it changed. The ranges start away from cell 0 (a
// page part's on a page bound past the first page), so that a cell's place in the buffer is
// its address times its width; the word-wide page part runs both page walks, the pages in one
// stream and the script's page function before each page.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "engine/groups/flash_groups.h"
#include "engine/groups/mem_group.h"
#include "sim/sim_flash.h"
#include "tests/groups/code_devices.h"
#include "tests/support/option_trace.h"

namespace zx::test::codes {
namespace {

// A word-wide page-write flash: the 29F16KW's 8K x 16 array and pins with pages of 128 words
// and no secured region, answering the 29C010's codes.
std::unique_ptr<Chip> WordPageFlash(SimBox& box) {
  SimFlashConfig c = Flash29F16KW();
  c.name = "29C010W";
  c.maker = 0xBF;
  c.device = 0x07;
  c.autoselect.clear();
  c.secureWords = 0;
  c.pageWords = 128;
  c.pageProgramUs = 5000;
  return Put<SimNorFlash, FlashChip>(box, c);
}

// The 29C010's source with the 29F16KW's 40-pin word-wide package: the routines' wiring
// table, the pins and the device's size and width.
const Edits kWordPageEdits = {
    {"  byte 1, 32, 8, 17\n"
     "  byte 12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3, 2\n"
     "  byte 13, 14, 15, 17, 18, 19, 20, 21\n"
     "  byte 22, 24, 31\n"
     "  word 0x5555, 0x2AAA, 128\n",
     "  byte 1, 40, 16, 13\n"
     "  byte 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34\n"
     "  byte 19, 18, 17, 16, 15, 14, 13, 12, 10, 9, 8, 7, 6, 5, 4, 3\n"
     "  byte 2, 21, 1\n"
     "  word 0x555, 0x2AA, 128\n"},
    {"pins DIP32_010 {\n",
     "pins DIP40_W {\n"
     "  count 40\n"
     "  pin 1 WE, 2 CE, 3 DQ15, 4 DQ14, 5 DQ13, 6 DQ12, 7 DQ11, 8 DQ10, 9 DQ9, 10 DQ8, 11 NC11\n"
     "  pin 12 DQ7, 13 DQ6, 14 DQ5, 15 DQ4, 16 DQ3, 17 DQ2, 18 DQ1, 19 DQ0, 20 VSS, 21 OE\n"
     "  pin 22 A0, 23 A1, 24 A2, 25 A3, 26 A4, 27 A5, 28 A6, 29 A7, 30 A8, 31 A9, 32 A10\n"
     "  pin 33 A11, 34 A12, 35 NC35, 36 NC36, 37 NC37, 38 NC38, 39 NC39, 40 VCC\n"
     "  list GROUNDS   = VSS\n"
     "  list SUPPLIES  = VCC\n"
     "  list NOCONTACT = NC11 NC35 NC36 NC37 NC38 NC39\n"
     "  list ADDR      = A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 A10 A11 A12\n"
     "  list DATA      = DQ0 DQ1 DQ2 DQ3 DQ4 DQ5 DQ6 DQ7 DQ8 DQ9 DQ10 DQ11 DQ12 DQ13 DQ14 DQ15\n"
     "  var  VCC = VCC\n"
     "  var  CE  = CE\n"
     "  var  OE  = OE\n"
     "  var  WE  = WE\n"
     "}\n\n"
     "pins DIP32_010 {\n"},
    {"  pins    DIP32_010\n  blank   0xFF\n  size    0x20000\n  width   8\n",
     "  pins    DIP40_W\n  blank   0xFF\n  size    0x2000\n  width   16\n"}};

const Device kWordPages = Variant(FlashDevice(1041), kWordPageEdits, &WordPageFlash);
// The same without the page function: the pages go to the page routine in one stream.
const Device kWordPageStream =
    Variant(kWordPages, {{"  bind _FUN_PROG         = ProgramPage\n", ""}});
const Device kPageStream =
    Variant(FlashDevice(1041), {{"  bind _FUN_PROG         = ProgramPage\n", ""}});

struct ProgramCase {
  const char* name;
  Device device;
  uint32_t first, last;  // the cells of the range
  int cellBytes;
  const char* closing;  // Program's closing line
  bool planes = false;  // byte i of every cell in the buffer's 64 KB plane i
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr const char* kMemoryDone = "Programming complete.";
constexpr const char* kFlashDone = "Program completed !";

// clang-format off
const ProgramCase kProgramCases[] = {
    {"1000", MemoryDevice(1000), 0x30, 0x8F, 1, kMemoryDone},
    {"1001", MemoryDevice(1001), 0x30, 0x18F, 1, kMemoryDone},
    {"1002", MemoryDevice(1002), 0x30, 0x18F, 1, kMemoryDone},
    {"1003", MemoryDevice(1003), 0x30, 0x18F, 2, kMemoryDone},
    {"1004", MemoryDevice(1004), 0x30, 0x18F, 2, kMemoryDone},
    {"1005", MemoryDevice(1005), 0x40, 0x17F, 1, kMemoryDone},
    {"1006", MemoryDevice(1006), 0x30, 0x18F, 1, kMemoryDone},
    {"1007", MemoryDevice(1007), 0x30, 0x18F, 1, kMemoryDone},
    {"1008", MemoryDevice(1008), 0x30, 0x18F, 1, kMemoryDone},
    {"1009", MemoryDevice(1009), 0x30, 0x18F, 1, kMemoryDone},
    {"1010", MemoryDevice(1010), 0x30, 0x8F, 1, kMemoryDone},
    {"1011", MemoryDevice(1011), 0x30, 0x8F, 1, kMemoryDone},
    {"1012", MemoryDevice(1012), 0x30, 0x8F, 1, kMemoryDone},
    {"1013", MemoryDevice(1013), 0x30, 0x8F, 1, kMemoryDone},
    {"1014", MemoryDevice(1014), 0x30, 0x8F, 1, kMemoryDone},
    {"1015", MemoryDevice(1015), 0x30, 0x8F, 2, kMemoryDone},
    {"1016", MemoryDevice(1016), 0x30, 0x8F, 1, kMemoryDone},
    {"1017", MemoryDevice(1017), 0, 0x7FF, 2, kMemoryDone, true},
    {"1018", MemoryDevice(1018), 0x30, 0x8F, 1, kMemoryDone},
    {"1029", MemoryDevice(1029), 0x30, 0x18F, 2, kMemoryDone},
    {"1030", FlashDevice(1030), 0x30, 0x12F, 1, kFlashDone},
    {"1040", FlashDevice(1040), 0x30, 0x12F, 1, kFlashDone},
    {"1041", FlashDevice(1041), 0x80, 0x27F, 1, kFlashDone},
    {"1041_PageStream", kPageStream, 0x80, 0x27F, 1, kFlashDone},
    {"1041_WordPages", kWordPages, 0x80, 0x27F, 2, kFlashDone},
    {"1041_WordPageStream", kWordPageStream, 0x80, 0x27F, 2, kFlashDone},
    // The last pages of the device, in its second sector.
    {"1041_WordPagesAtTheEnd", kWordPages, 0x1F00, 0x1FFF, 2, kFlashDone},
    {"1041_WordPageStreamAtTheEnd", kWordPageStream, 0x1F00, 0x1FFF, 2, kFlashDone},
    {"1044", FlashDevice(1044), 0x30, 0x12F, 2, kFlashDone},
};
// clang-format on

using ProgramRangeCase = std::tuple<ProgramCase, bool>;

class ProgramRange : public CodeTest, public ::testing::WithParamInterface<ProgramRangeCase> {
 protected:
  void SetUp() override {
    const ProgramCase& c = std::get<0>(GetParam());
    Start(c.device);
    Range(c.first, c.last, c.cellBytes, c.planes);
  }
};

INSTANTIATE_TEST_SUITE_P(Codes, ProgramRange,
                         ::testing::Combine(::testing::ValuesIn(kProgramCases), ::testing::Bool()),
                         [](const auto& param) {
                           return TestNameOf(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_BlankCheckFirst" : "");
                         });

// The chip in the socket is blank: a blank check before programming finds it so and the
// programming goes on.
TEST_P(ProgramRange, LeavesTheBufferInTheChipWithOrWithoutABlankCheckFirst) {
  const ProgramCase& c = std::get<0>(GetParam());
  const bool blankCheckFirst = std::get<1>(GetParam());
  const std::vector<uint8_t> blank = chip->Image();
  const std::vector<uint8_t> data = FillRange(static_cast<int>(c.first) + 5);
  ASSERT_NE(Inside(blank), data) << "the pattern differs from the blank chip";
  gCurrentGroup->Options()->optionFlags =
      MEMOPT_PROGRAM | (blankCheckFirst ? MEMOPT_BLANK_CHECK : 0u);
  Passes(&TProgramableDevGroup::Program, {c.closing});
  const std::vector<uint8_t> programmed = chip->Image();
  EXPECT_EQ(Inside(programmed), data) << shell.LogText();
  EXPECT_EQ(Outside(programmed), Outside(blank)) << "only the range is programmed";
}

}  // namespace
}  // namespace zx::test::codes
