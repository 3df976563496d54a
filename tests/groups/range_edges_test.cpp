// The edges of an address range through each family's loop on the sample chips: a range given
// end first, a single cell, the device's last cell. Program must write exactly the cells of
// the range (in order, whichever end was given first) and Read must store exactly those cells
// into the buffer; the cells around the range stay as they were. And a Program over a range
// powers the device once for all its passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/link/prog_command.h"
#include "sim/sim_samples.h"
#include "tests/groups/group_fixture.h"
#include "tests/groups/sample_cells.h"

namespace zx::test {
namespace {

// The families whose cells the range reaches; the serial PROM walks its address table whatever
// the range, and the logic families have no range.
const CellFamily kFamilies[] = {CellFamilyOf("27C256"), CellFamilyOf("89C51"),
                                CellFamilyOf("27C010"), CellFamilyOf("27C1024"),
                                CellFamilyOf("29C256"), CellFamilyOf("29F040"),
                                CellFamilyOf("29C010"), CellFamilyOf("29F16KW")};

class RangeEdges : public GroupTest, public ::testing::WithParamInterface<CellFamily> {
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
  const CellFamily& F() const { return GetParam(); }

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

  // A range given end first: across a page boundary where a pass rounds to pages, from the
  // array into the region of an address table.
  std::pair<int32_t, int32_t> EndFirst() const {
    if (F().bufferByte == TableBufferByte) return {kTableArrayWords + 2, kTableArrayWords - 3};
    if (F().wholePages) return {4 * F().roundCells - 1, 3 * F().roundCells};
    return {0x145, 0x103};
  }

  SimChip* chip = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Families, RangeEdges, ::testing::ValuesIn(kFamilies),
                         [](const auto& param) { return std::string("P") + param.param.device; });

TEST_P(RangeEdges, ProgramAndReadTouchExactlyTheCellsOfTheRange) {
  const SampleCells cells(F(), chip);
  const int32_t last = F().lastCell;
  const int32_t page = F().roundCells;
  struct Case {
    const char* name;
    int32_t start, end;
  };
  const auto [endFirst, startLast] = EndFirst();
  std::vector<Case> cases = {{"end first", endFirst, startLast}};
  if (F().wholePages) {
    cases.push_back({"one page", 2 * page, 3 * page - 1});
    cases.push_back({"the last page", last - page + 1, last});
  } else {
    cases.push_back({"one cell", 0x11, 0x11});
    cases.push_back({"the last cell", last, last});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t lo = std::min(c.start, c.end), hi = std::max(c.start, c.end);
    const auto [from, to] = Rounded(lo, hi);
    const std::vector<int32_t> around = Around(from, to);

    // Program: the buffer holds a pattern everywhere, the chip is blank around the range.
    for (int32_t cell : around) {
      cells.SetBuffer(cell, cells.Value(cell, 1));
      cells.SetChip(cell, F().blank);
    }
    cells.SetRange(c.start, c.end);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    for (int32_t cell : around) {
      const bool inside = cell >= from && cell <= to;
      ASSERT_EQ(cells.Chip(cell), inside ? cells.Value(cell, 1) : F().blank) << "cell " << cell;
    }
    const int32_t startOption = gCurrentGroup->Number(F().startOption);
    const int32_t endOption = gCurrentGroup->Number(F().endOption);
    if (F().reversedOptions == CellFamily::kAsEntered) {
      EXPECT_EQ(startOption, c.start);
      EXPECT_EQ(endOption, c.end);
    } else if (F().reversedOptions == CellFamily::kInOrder) {
      EXPECT_LE(startOption, endOption);
    }

    // Read: the chip holds another pattern; the buffer takes the range's cells only.
    for (int32_t cell : around) {
      cells.SetChip(cell, cells.Value(cell, 2));
      cells.SetBuffer(cell, 0);
    }
    cells.SetRange(c.start, c.end);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
    for (int32_t cell : around) {
      const bool inside = cell >= from && cell <= to;
      ASSERT_EQ(cells.Buffer(cell), inside ? cells.Value(cell, 2) : 0u) << "cell " << cell;
    }
  }
}

// A blank check over a range given end first looks at every cell of it, its two ends too, and
// at nothing outside it.
TEST_P(RangeEdges, ABlankCheckOverARangeGivenEndFirstSeesEitherEnd) {
  const SampleCells cells(F(), chip);
  const auto [start, end] = EndFirst();
  const auto [from, to] = Rounded(end, start);
  for (int32_t cell : Around(from, to))
    cells.SetChip(cell, F().blank);
  struct Case {
    const char* name;
    int32_t programmed;  // the one cell that is not blank
    int result;
  } cases[] = {{"a blank range", -1, 1},
               {"its lower end", end, 0},
               {"its upper end", start, 0},
               {"the cell below it", from - 1, 1},
               {"the cell above it", to + 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.programmed >= 0) cells.SetChip(c.programmed, cells.Value(c.programmed, 1));
    cells.SetRange(start, end);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), c.result) << shell.LogText();
    if (c.programmed >= 0) cells.SetChip(c.programmed, F().blank);
  }
}

// One command powers the device once: Program's blank check, programming and verify passes
// run in one power-up, as a blank check alone does (the box counts the packet that follows a
// successful power-on).
TEST_P(RangeEdges, ProgramBlankChecksProgramsAndVerifiesInOnePowerUp) {
  const SampleCells cells(F(), chip);
  const int32_t first = F().roundCells > 1 ? F().roundCells : 0x10;
  const int32_t last = F().roundCells > 1 ? 2 * F().roundCells - 1 : 0x2F;
  for (int32_t cell = first; cell <= last; ++cell) {
    cells.SetChip(cell, F().blank);
    cells.SetBuffer(cell, cells.Value(cell, 1));
  }
  const auto powerUps = [&](int (TProgramableDevGroup::*slot)()) {
    cells.SetRange(first, last);
    const uint32_t before = box().Stats().commands[PC_AFTER_POWER_ON];
    EXPECT_EQ(Command(slot), 1) << shell.LogText();
    return box().Stats().commands[PC_AFTER_POWER_ON] - before;
  };
  const uint32_t blankCheck = powerUps(&TProgramableDevGroup::BlankCheck);
  EXPECT_EQ(blankCheck, 1u);
  shell.Clear();
  EXPECT_EQ(powerUps(&TProgramableDevGroup::Program), blankCheck) << shell.LogText();
  EXPECT_GE(verifyPassesChecked, 1) << "the verify passes ran";
  for (int32_t cell = first; cell <= last; ++cell)
    ASSERT_EQ(cells.Chip(cell), cells.Value(cell, 1)) << "cell " << cell;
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
