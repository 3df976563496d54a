// The edges of an address range through each family's loop on the sample chips: a range given
// end first, a single cell, the device's last cell. Program must write exactly the cells of
// the range (in order, whichever end was given first) and Read must store exactly those cells
// into the buffer; the cells around the range stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/groups/mem_group.h"
#include "engine/groups/qx_mem_group.h"
#include "sim/sim_flash.h"
#include "sim/sim_memory_chip.h"
#include "sim/sim_parallel_memory.h"
#include "sim/sim_samples.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {

// Where the loops meet the chip: a sample device, the cells of its model, and where a cell lies
// in the buffer.
struct Family {
  const char* device;
  int cellBytes;
  int32_t lastCell;
  uint32_t blank;
  uint32_t (*chipCell)(SimChip& chip, int32_t cell);
  void (*setChipCell)(SimChip& chip, int32_t cell, uint32_t value);
  // The buffer offset of a cell's first byte (its bytes follow, low byte first).
  uint32_t (*bufferByte)(int32_t cell, int cellBytes);
  // The option numbers of the range (the flash groups number them apart).
  int startOption, endOption;
  // Cells that a pass rounds the range out to (whole pages); 1 for none. With `wholePages` the
  // family takes only ranges of whole pages (its option sheet refuses others).
  int32_t roundCells;
  bool wholePages;
  // What the option block holds after a pass over a range given end first.
  enum Options { kAsEntered, kInOrder, kNotChecked } reversedOptions;
};

uint32_t MemoryCell(SimChip& chip, int32_t cell) {
  return static_cast<SimMemoryChip&>(chip).Memory()[static_cast<size_t>(cell)];
}
void SetMemoryCell(SimChip& chip, int32_t cell, uint32_t value) {
  static_cast<SimMemoryChip&>(chip).Memory()[static_cast<size_t>(cell)] =
      static_cast<uint8_t>(value);
}
uint32_t ParallelCell(SimChip& chip, int32_t cell) {
  return static_cast<SimParallelMemory&>(chip).Cell(static_cast<uint32_t>(cell));
}
void SetParallelCell(SimChip& chip, int32_t cell, uint32_t value) {
  auto& memory = static_cast<SimParallelMemory&>(chip);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  memory.Load(static_cast<uint32_t>(cell * memory.CellBytes()),
              std::span<const uint8_t>(bytes, static_cast<size_t>(memory.CellBytes())));
}
uint32_t FlashCell(SimChip& chip, int32_t cell) {
  return static_cast<SimNorFlash&>(chip).Cells()[static_cast<size_t>(cell)];
}
void SetFlashCell(SimChip& chip, int32_t cell, uint32_t value) {
  static_cast<SimNorFlash&>(chip).Cells()[static_cast<size_t>(cell)] = static_cast<uint16_t>(value);
}
uint32_t Linear(int32_t cell, int cellBytes) {
  return static_cast<uint32_t>(cell * cellBytes);
}

// The address-table part: the array's 2000h words, then the 80h words of the region that lies
// at F00000h in the buffer (and in the chip's secured cells).
constexpr int32_t kArrayWords = 0x2000;
constexpr uint32_t kRegion = 0xF00000;
uint32_t TableCell(SimChip& chip, int32_t cell) {
  auto& flash = static_cast<SimNorFlash&>(chip);
  return cell < kArrayWords ? flash.Cells()[static_cast<size_t>(cell)]
                            : flash.SecureCells()[static_cast<size_t>(cell - kArrayWords)];
}
void SetTableCell(SimChip& chip, int32_t cell, uint32_t value) {
  auto& flash = static_cast<SimNorFlash&>(chip);
  (cell < kArrayWords ? flash.Cells()[static_cast<size_t>(cell)]
                      : flash.SecureCells()[static_cast<size_t>(cell - kArrayWords)]) =
      static_cast<uint16_t>(value);
}
uint32_t TableBuffer(int32_t cell, int cellBytes) {
  return cell < kArrayWords ? static_cast<uint32_t>(cell * cellBytes)
                            : kRegion + static_cast<uint32_t>((cell - kArrayWords) * cellBytes);
}

const Family kFamilies[] = {
    // The per-cell loop of the memory group (and of the microcontrollers).
    {"27C256", 1, 0x7FFF, 0xFF, MemoryCell, SetMemoryCell, Linear, kOptStartAddress, kOptEndAddress,
     1, false, Family::kAsEntered},
    {"89C51", 1, 0xFFF, 0xFF, MemoryCell, SetMemoryCell, Linear, kOptStartAddress, kOptEndAddress,
     1, false, Family::kAsEntered},
    // The EPROM block stream, its 16-bit form and the page loop.
    {"27C010", 1, 0x1FFFF, 0xFF, ParallelCell, SetParallelCell, Linear, kOptStartAddress,
     kOptEndAddress, 1, false, Family::kInOrder},
    {"27C1024", 2, 0xFFFF, 0xFFFF, ParallelCell, SetParallelCell, Linear, kOptStartAddress,
     kOptEndAddress, 1, false, Family::kInOrder},
    {"29C256", 1, 0x7FFF, 0xFF, ParallelCell, SetParallelCell, Linear, kOptStartAddress,
     kOptEndAddress, 64, false, Family::kInOrder},
    // The flash block loops, page by page, and by the segments of an address table.
    {"29F040", 1, 0x7FFFF, 0xFF, FlashCell, SetFlashCell, Linear, kFlashStartAddress,
     kFlashEndAddress, 1, false, Family::kNotChecked},
    {"29C010", 1, 0x1FFFF, 0xFF, FlashCell, SetFlashCell, Linear, kFlashStartAddress,
     kFlashEndAddress, 128, true, Family::kNotChecked},
    {"29F16KW", 2, kArrayWords + 0x7F, 0xFFFF, TableCell, SetTableCell, TableBuffer,
     kFlashStartAddress, kFlashEndAddress, 1, false, Family::kNotChecked},
};

class RangeEdges : public GroupTest, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    std::unique_ptr<SimChip> made = MakeSampleChip(F().device);
    ASSERT_NE(made, nullptr);
    chip = made.get();
    ASSERT_TRUE(box().Insert(std::move(made)));
    Select(F().device);
    gCurrentGroup->options->optionFlags =
        MEMOPT_INSERTION_TEST | MEMOPT_BLANK_CHECK | MEMOPT_PROGRAM | MEMOPT_VERIFY;
  }
  const Family& F() const { return GetParam(); }

  // A value of a cell that differs from the blank value and between neighbouring cells.
  uint32_t Value(int32_t cell, int seed) const {
    const uint32_t v = static_cast<uint32_t>(cell) * 0x9E37u + static_cast<uint32_t>(seed) * 0x51u;
    return (v ^ (v >> 7)) & (F().blank >> 1);  // the top bit stays clear: never blank
  }
  uint32_t BufferCell(int32_t cell) const {
    uint32_t v = 0;
    for (int i = 0; i < F().cellBytes; ++i)
      v |= static_cast<uint32_t>(
               gMainBuffer->GetByte(static_cast<int>(F().bufferByte(cell, F().cellBytes)) + i))
           << (8 * i);
    return v;
  }
  void SetBufferCell(int32_t cell, uint32_t value) const {
    for (int i = 0; i < F().cellBytes; ++i)
      gMainBuffer->SetByte(static_cast<int>(F().bufferByte(cell, F().cellBytes)) + i,
                           static_cast<uint8_t>(value >> (8 * i)));
  }
  void SetRange(int32_t start, int32_t end) {
    gCurrentGroup->Number(F().startOption) = start;
    gCurrentGroup->Number(F().endOption) = end;
  }
  // The cells a pass over lo..hi touches: the range rounded out to whole pages.
  std::pair<int32_t, int32_t> Rounded(int32_t lo, int32_t hi) const {
    const int32_t r = F().roundCells;
    return {lo / r * r, std::min(F().lastCell, (hi / r + 1) * r - 1)};
  }
  // The cells to look at: the range and a few around it, inside the device.
  std::vector<int32_t> Around(int32_t lo, int32_t hi) const {
    std::vector<int32_t> cells;
    const int32_t margin = std::max<int32_t>(3, F().roundCells);
    for (int32_t c = std::max(0, lo - margin); c <= std::min(F().lastCell, hi + margin); ++c)
      cells.push_back(c);
    return cells;
  }

  SimChip* chip = nullptr;
};

void PrintTo(const Family& family, std::ostream* os) {
  *os << family.device;
}

INSTANTIATE_TEST_SUITE_P(Families, RangeEdges, ::testing::ValuesIn(kFamilies),
                         [](const auto& param) { return std::string("P") + param.param.device; });

TEST_P(RangeEdges, ProgramAndReadTouchExactlyTheCellsOfTheRange) {
  const int32_t last = F().lastCell;
  const int32_t page = F().roundCells;
  struct Case {
    const char* name;
    int32_t start, end;
  };
  std::vector<Case> cases;
  if (F().wholePages) {
    cases = {{"end first", 4 * page - 1, 3 * page},
             {"one page", 2 * page, 3 * page - 1},
             {"the last page", last - page + 1, last}};
  } else {
    cases = {{"end first", 0x108, 0x103}, {"one cell", 0x11, 0x11}, {"the last cell", last, last}};
  }
  // The address table's range crosses from the array into the region.
  if (F().bufferByte == TableBuffer) cases[0] = {"end first", kArrayWords + 2, kArrayWords - 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t lo = std::min(c.start, c.end), hi = std::max(c.start, c.end);
    const auto [from, to] = Rounded(lo, hi);
    const std::vector<int32_t> around = Around(from, to);

    // Program: the buffer holds a pattern everywhere, the chip is blank around the range.
    for (int32_t cell : around) {
      SetBufferCell(cell, Value(cell, 1));
      F().setChipCell(*chip, cell, F().blank);
    }
    SetRange(c.start, c.end);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    for (int32_t cell : around) {
      const bool inside = cell >= from && cell <= to;
      ASSERT_EQ(F().chipCell(*chip, cell), inside ? Value(cell, 1) : F().blank) << "cell " << cell;
    }
    const int32_t startOption = gCurrentGroup->Number(F().startOption);
    const int32_t endOption = gCurrentGroup->Number(F().endOption);
    if (F().reversedOptions == Family::kAsEntered) {
      EXPECT_EQ(startOption, c.start);
      EXPECT_EQ(endOption, c.end);
    } else if (F().reversedOptions == Family::kInOrder) {
      EXPECT_LE(startOption, endOption);
    }

    // Read: the chip holds another pattern; the buffer takes the range's cells only.
    for (int32_t cell : around) {
      F().setChipCell(*chip, cell, Value(cell, 2));
      SetBufferCell(cell, 0);
    }
    SetRange(c.start, c.end);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
    for (int32_t cell : around) {
      const bool inside = cell >= from && cell <= to;
      ASSERT_EQ(BufferCell(cell), inside ? Value(cell, 2) : 0u) << "cell " << cell;
    }
  }
}

// The erase range of a flash device given end first: its sector is erased and blank-checked,
// and the sectors around it keep their data.
using FlashRange = GroupTest;

TEST_F(FlashRange, AnEraseRangeGivenEndFirstErasesItsSectorAndChecksIt) {
  auto made = std::make_unique<SimNorFlash>(Flash29F040());
  SimNorFlash* flash = made.get();
  ASSERT_TRUE(box().Insert(std::move(made)));
  Select("29F040");
  std::vector<uint8_t> data(0x80000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 1);
  flash->Load(0, data);
  gCurrentGroup->options->optionFlags = MEMOPT_INSERTION_TEST | MEMOPT_BLANK_CHECK;
  gCurrentGroup->Number(kFlashStartErase) = 0x2FFFF;
  gCurrentGroup->Number(kFlashEndErase) = 0x20000;
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_EQ(flash->EraseLog(), std::vector<int>{2});
  const std::vector<uint8_t> after = flash->Bytes();
  EXPECT_EQ(after[0x1FFFF], data[0x1FFFF]);
  EXPECT_EQ(after[0x20000], 0xFF);
  EXPECT_EQ(after[0x2FFFF], 0xFF);
  EXPECT_EQ(after[0x30000], data[0x30000]);
}

}  // namespace
}  // namespace zx::test
