// The range every group code's end-to-end tables run on: its device (code_devices.h), the cells
// of the range and their width, where the range's bytes lie in the buffer, and what the code's
// script lacks; and a fixture that puts the same data in the range of the buffer and the chip.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/groups/logic_group.h"
#include "tests/groups/code_devices.h"
#include "tests/groups/logic_fixture.h"
#include "tests/groups/marked_steps.h"

namespace zx::test::codes {

enum class Data {
  kPattern,    // a pattern in the range, as much of it as the chip holds
  kGalDesign,  // the GAL16V8 design and its test vectors, from a JEDEC text
};

struct Code {
  Device device;
  uint32_t first, last;  // the cells of the range (a logic device: its bytes in the buffer)
  int cellBytes;
  bool planes = false;      // byte i of every cell in the buffer's 64 KB plane i
  uint32_t missing = 0;     // capabilities whose command the code's script has no function for
  uint32_t eraseWords = 0;  // a flash device: Erase erases its first sector of so many words
  Data data = Data::kPattern;
  uint32_t cleared = 0;    // operation options cleared from the device's own
  const char* label = "";  // what tells the row from another of the code's
};

inline void PrintTo(const Code& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name << c.label;
}

// A row's name: its code and device, and its label.
inline std::string RowName(const ::testing::TestParamInfo<Code>& info) {
  return TestName(info.param.device.code, info.param.device.name) + info.param.label;
}

inline constexpr uint32_t kEraseCap = 0x2000;
inline constexpr uint32_t kSecureCaps = 0x400 | 0x800;

// The serial PROM with an address table of 128 cells (its Xilinx walk visits the whole table).
inline const Edits kShortTable = {{"  unit 1, 0xFFFF : 0 to 0x7FE\n  unit 2, 0x00FF : 0x7FF\n",
                                   "  unit 1, 0xFFFF : 0x30 to 0xAF\n"}};

inline Code Memory(int code, uint32_t first = 0x30, uint32_t last = 0x4F, int cellBytes = 1,
                   uint32_t missing = 0) {
  return {MemoryDevice(code), first, last, cellBytes, false, missing};
}
inline Code Flash(int code) {
  const Device d = FlashDevice(code);
  if (code >= 1041 && code <= 1043) return {d, 0x80, 0xFF, 1, false, 0, 0x1000};  // a page
  if (code >= 1044) return {d, 0x30, 0x4F, 2, false, 0, 0x1000};
  return {d, 0x30, 0x4F, 1, false, 0, 0x10000};
}
inline Code Gal(const Device& d, uint32_t cleared = 0, const char* label = "") {
  return {d, 0, SimGal16V8::kFuseCount - 1, 1, false, 0, 0, Data::kGalDesign, cleared, label};
}
inline Code Pof(const Device& d, uint32_t bytes, uint32_t missing = 0) {
  return {d, 0, bytes - 1, 1, false, missing};
}

// clang-format off
inline const Code kCodes[] = {
    Memory(1000), Memory(1001), Memory(1002), Memory(1003, 0x30, 0x4F, 2),
    Memory(1004, 0x30, 0x4F, 2), Memory(1005, 0x40, 0x7F), Memory(1006), Memory(1007),
    Memory(1008), Memory(1009), Memory(1010), Memory(1011, 0x30, 0x4F, 1, kEraseCap | kSecureCaps),
    Memory(1012), Memory(1013), Memory(1014), Memory(1015, 0x30, 0x4F, 2),
    Memory(1016, 0x30, 0x4F, 1, kEraseCap),
    {Variant(MemoryDevice(1017), kShortTable), 0x30, 0xAF, 2, true},
    Memory(1018), Memory(1029, 0x30, 0x4F, 2),
    Gal(LogicDevice(1019)), Gal(LogicDevice(1020)), Gal(LogicDevice(1021)), Gal(LogicDevice(1022)),
    Gal(LogicDevice(1023)), Gal(LogicDevice(1024)), Gal(LogicDevice(1025)),
    // Programs without a blank check of its own: what the last one found is not its.
    Gal(LogicDevice(1025), LOGOPT_BLANK_CHECK | LOGOPT_AUTO_ERASE, "_ProgramOnly"),
    Pof(LogicDevice(1026), 64), Pof(LogicDevice(1027), 8), Pof(LogicDevice(1028), 56, kEraseCap),
    Flash(1030), Flash(1031), Flash(1032), Flash(1033), Flash(1034), Flash(1035), Flash(1036),
    Flash(1037), Flash(1038), Flash(1039), Flash(1040), Flash(1041), Flash(1042), Flash(1043),
    Flash(1044), Flash(1045), Flash(1046), Flash(1047), Flash(1048),
};
// clang-format on

// A table over the codes, each row with its range.
class RangeTest : public MarkedTest, public ::testing::WithParamInterface<Code> {
 protected:
  // Data in the buffer's range as a file of the device's gives them: the GAL16V8's design and
  // test vectors from a JEDEC text, or a pattern (a logic group takes it in as a load does);
  // what the chip holds of them, byte by byte of the range.
  std::vector<uint8_t> LoadRangeData() {
    const Code& c = GetParam();
    if (c.data == Data::kGalDesign) {
      std::stringstream jedec(JedecText(GalDesign(), GalRowWidths(), GalVectors()));
      EXPECT_EQ(gCurrentGroup->LoadBufferFromProject(jedec), 1) << shell.LogText();
      return GalDesign();
    }
    std::vector<uint8_t> data = FillRange(c.device.code, true);
    if (dynamic_cast<TLogicGroup*>(gCurrentGroup) != nullptr) TakeBuffer();
    return data;
  }

  // Puts the chip in the socket, selects the device from its marked source (changed by
  // `change`) and gives the buffer and the chip the same data in the range; the commands check
  // neither the insertion nor the identification.
  void StartWithData(const std::function<std::string(std::string)>& change = nullptr) {
    const Code& c = GetParam();
    box().Remove();
    StartMarked(c.device, change);
    Range(c.first, c.last, c.cellBytes, c.planes);
    gCurrentGroup->Options()->optionFlags &= ~c.cleared;
    gCurrentGroup->Options()->optionFlags &= ~uint32_t{MEMOPT_INSERTION_TEST};
    if (dynamic_cast<TLogicGroup*>(gCurrentGroup) == nullptr)
      gCurrentGroup->Options()->optionFlags &= ~uint32_t{MEMOPT_DEVICE_ID_CHECK};
    const std::vector<uint8_t> data = LoadRangeData();
    for (size_t i = 0; i < range.size(); ++i)
      chip->Poke(range[i], data[i]);
  }
};

}  // namespace zx::test::codes
