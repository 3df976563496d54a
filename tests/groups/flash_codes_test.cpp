// Every flash group code end to end on the simulated programmer: Program, Verify and Read of a
// small range, the erase of one sector and Secure, each run as the shell runs a command, with
// what the NOR flash holds afterwards, the closing lines of the log and the result checked.
// The codes without a sample device run on a variant of the sample of their class: 1031 to
// 1040 on the 29F040's source, 1042 and 1043 on the 29C010's, 1045 to 1048 on the 29F16KW's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "devicedb/config_map.h"
#include "engine/groups/flash_groups.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/qx_mem_group.h"
#include "tests/groups/group_codes.h"

namespace zx::test::codes {
namespace {

std::unique_ptr<Chip> Flash040(SimBox& box) {
  return Put<SimNorFlash, FlashChip>(box, Flash29F040());
}
std::unique_ptr<Chip> Flash010(SimBox& box) {
  return Put<SimNorFlash, FlashChip>(box, Flash29C010());
}
std::unique_ptr<Chip> Flash16KW(SimBox& box) {
  return Put<SimNorFlash, FlashChip>(box, Flash29F16KW());
}

struct FlashCode {
  Device device;
  uint32_t first, last;  // the words of the range
  int wordBytes;
  uint32_t sectorWords;  // the first sector, which Erase erases
  bool protects;         // the device's script protects sectors
};

void PrintTo(const FlashCode& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

// The range lies in the first sector, away from word 0; the page part's on page bounds.
FlashCode Sectors(int code) {
  const std::type_info* type = code == 1040 ? &typeid(TNoSecurityMemGroup) : &typeid(TQXMemGroup);
  return {{code, "29F040", 1030, {}, type, &Flash040}, 0x30, 0x12F, 1, 0x10000, true};
}
FlashCode Pages(int code) {
  return {
      {code, "29C010", 1041, {}, &typeid(TPageMemGroup), &Flash010}, 0x80, 0x27F, 1, 0x1000, false};
}
FlashCode Table(int code) {
  return {{code, "29F16KW", 1044, {}, &typeid(TAddTabMemGroup), &Flash16KW},
          0x30,
          0x12F,
          2,
          0x1000,
          false};
}

const FlashCode kFlashCodes[] = {
    Sectors(1030), Sectors(1031), Sectors(1032), Sectors(1033), Sectors(1034),
    Sectors(1035), Sectors(1036), Sectors(1037), Sectors(1038), Sectors(1039),
    Sectors(1040), Pages(1041),   Pages(1042),   Pages(1043),   Table(1044),
    Table(1045),   Table(1046),   Table(1047),   Table(1048),
};

class FlashCodeTest : public CodeTest, public ::testing::WithParamInterface<FlashCode> {
 protected:
  void SetUp() override {
    const FlashCode& c = GetParam();
    Start(c.device);
    Range(c.first, c.last, c.wordBytes);
    flash = &static_cast<FlashChip&>(*chip).Model();
  }
  static std::string Hex(const char* format, uint32_t value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
  }
  SimNorFlash* flash = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Codes, FlashCodeTest, ::testing::ValuesIn(kFlashCodes),
                         [](const auto& param) {
                           return TestName(param.param.device.code, param.param.device.name);
                         });

TEST_P(FlashCodeTest, ProgramsVerifiesAndReadsItsRange) {
  const FlashCode& c = GetParam();
  ProgramVerifyRead(
      c.device.code, {"Program completed !", "Verify completed !", "Read completed !"},
      c.first + (c.last - c.first) / 3, [&](uint32_t word, size_t at) {
        // The word's addresses and its data in the buffer and in the device.
        const std::vector<std::string> severe = shell.LogLines(kMsgSevere);
        const std::vector<uint8_t> device = chip->Image();
        const std::vector<uint8_t> buffer = BufferBytes(static_cast<int>(at), c.wordBytes);
        EXPECT_TRUE(HasLine(severe, Hex("Buffer Address %xh", static_cast<uint32_t>(at))));
        EXPECT_TRUE(HasLine(severe, Hex("Device Address %xh", word)));
        EXPECT_TRUE(
            HasLine(severe, "Expect Data " + FormatHexBytes(buffer.data(), c.wordBytes) + "h"));
        EXPECT_TRUE(
            HasLine(severe, "Device Data " + FormatHexBytes(&device[at], c.wordBytes) + "h"));
        EXPECT_TRUE(HasLine(severe, "Verify error found !")) << shell.LogText();
      });
}

// A device whose set-up routine fails: every command fails and changes nothing.
TEST_P(FlashCodeTest, ASetUpThatFailsFailsEveryCommand) {
  SelectWithFailingSetUp(GetParam().device, "routine DevInit {\n");
  Range(GetParam().first, GetParam().last, GetParam().wordBytes);
  FillRange(GetParam().device.code);
  std::vector<Closing> commands = {{&TProgramableDevGroup::Program, "Program completed !"},
                                   {&TProgramableDevGroup::Verify, "Verify completed !"},
                                   {&TProgramableDevGroup::Read, "Read completed !"},
                                   {&TProgramableDevGroup::BlankCheck, "Blank Check completed !"},
                                   {&TProgramableDevGroup::Erase, "Erase completed !"}};
  if (GetParam().protects) {
    commands.push_back(
        {&TProgramableDevGroup::Secure, "Writing configured protection option completed !"});
  }
  FailChangingNothing(commands);
}

TEST_P(FlashCodeTest, ErasesASectorAndSecuresAsItsDeviceOffers) {
  const FlashCode& c = GetParam();
  // Words in the first sector and in the second.
  const std::vector<uint8_t> blank = chip->Image();
  for (size_t i = 0; i < range.size(); ++i)
    chip->Poke(range[i], static_cast<uint8_t>(i * 13 + 1));
  const size_t second = static_cast<size_t>(c.sectorWords) * static_cast<size_t>(c.wordBytes);
  chip->Poke(second, 0x42);

  if (c.protects) {
    gCurrentGroup->configMap->options[0] = 0x04;  // the third sector
    Passes(&TProgramableDevGroup::Secure, {"Writing configured protection option completed !"});
    for (int s = 0; s < flash->SectorCount(); ++s)
      EXPECT_EQ(flash->Protected(s), s == 2) << s;
  } else {
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Secure), 0);
    EXPECT_EQ(
        shell.LogLines(kMsgSevere),
        (std::vector<std::string>{"Funtion MemProt not initialed yet or sectorConfig set zero !",
                                  "Writing configured protection option error found !"}));
    EXPECT_FALSE(chip->Protected());
  }

  gCurrentGroup->Options()->numbers[kFlashStartErase] = 0;
  gCurrentGroup->Options()->numbers[kFlashEndErase] = static_cast<int32_t>(c.sectorWords - 1);
  Passes(&TProgramableDevGroup::Erase, {"Erase completed !"});
  EXPECT_EQ(flash->EraseLog(), std::vector<int>{0});
  std::vector<uint8_t> erased = blank;
  erased[second] = 0x42;
  EXPECT_EQ(chip->Image(), erased);
}

}  // namespace
}  // namespace zx::test::codes
