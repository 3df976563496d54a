// The flash family beyond the 29F040: sector maps (29F002B), page programming (29C010, group
// 1041), address tables (29F16KW, group 1044, and the walker itself), and the script faults
// that refuse a flash group.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/groups/address_tables.h"
#include "engine/groups/flash_groups.h"
#include "engine/kernel/kernel.h"
#include "sim/sim_routines_flash.h"
#include "tests/groups/flash_fixture.h"
#include "tools/script_parser.h"
#include "tools/script_writer.h"

namespace zx::test {
namespace {

// Words of a 16-bit part from buffer bytes (low byte first).
std::vector<uint16_t> Words16(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

// Runs the sheet until it is accepted: each opening sets the erase range (or the address
// range) of the next case and presses OK.
void RunSheet(HeadlessGroupUi& ui, TQXMemGroup* g, std::vector<std::pair<int, int>> ranges,
              int first, int* opens) {
  ui.answers.assign(ranges.size(), 1);
  ui.onOpen = [&ui, ranges, first, opens](const std::string& what) {
    if (what != "RunOptionsDialog") return;
    if (static_cast<size_t>(*opens) >= ranges.size()) {
      ADD_FAILURE() << "the sheet opened again after the last range";
      return;
    }
    const auto& r = ranges[static_cast<size_t>((*opens)++)];
    ui.optionsBlock->numbers[first] = r.first;
    ui.optionsBlock->numbers[first + 1] = r.second;
  };
  g->OperationOptions();
}

// ---- Sector maps ------------------------------------------------------------------------------

class Flash002B : public FlashTest {
 protected:
  void SetUp() override { Start(Flash29F002B(), "29F002B"); }
};

TEST_F(Flash002B, TheBuiltInMapGivesTheSectorsOfTheWalks) {
  ASSERT_EQ(g->normalTable,
            (std::vector<int32_t>{5, 0, 0x4000, 0x6000, 0x8000, 0x20000, 0x40000, 0}));
  struct Case {
    int32_t start, end;
    std::vector<int> sectors;
  } cases[] = {{0, 0x3FFFF, {0, 1, 2, 3, 4}}, {0x4000, 0x7FFF, {1, 2}}, {0x20000, 0x3FFFF, {4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    flash->Load(0, Pattern(0x40000));
    flash->ClearEraseLog();
    EraseRange(c.start, c.end);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
    EXPECT_EQ(flash->EraseLog(), c.sectors);
    EXPECT_EQ(flash->Bytes()[static_cast<size_t>(c.start)], 0xFF);
  }
}

TEST_F(Flash002B, AWalkEndsWithItsTable) {
  // A table of two sectors (24 KB) under a range of the whole device: the walk stops after
  // the table's last sector.
  g->normalTable = {2, 0, 0x4000, 0x6000, 0};
  EraseRange(0, 0x3FFFF);
  Flags(MEMOPT_INSERTION_TEST);
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_EQ(flash->EraseLog(), (std::vector<int>{0, 1}));
}

TEST_F(Flash002B, TheSheetTakesOnlyEraseRangesOnSectorBounds) {
  int opens = 0;
  RunSheet(ui, g, {{0x5000, 0x7FFF}, {0x4000, 0x6FFF}, {0x6000, 0x7FFF}}, kFlashStartErase, &opens);
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>(2, "Illegal range of address setting ! Retry again !")));
  EXPECT_EQ(g->Number(kFlashStartErase), 0x6000);
  EXPECT_EQ(g->Number(kFlashEndErase), 0x7FFF);
}

TEST_F(Flash002B, TheUniformSectorsOfThe29F040BoundItsSheetToo) {
  box().Remove();
  ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(Flash29F040())));
  Select("29F040");
  g = dynamic_cast<TQXMemGroup*>(gCurrentGroup);
  int opens = 0;
  RunSheet(ui, g, {{0x8000, 0xFFFF}, {0x10000, 0x2FFFF}}, kFlashStartErase, &opens);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(shell.Boxes(),
            std::vector<std::string>{"Illegal range of address setting ! Retry again !"});
  EXPECT_EQ(g->Number(kFlashStartErase), 0x10000);
  // Closing the sheet without OK changes nothing and checks nothing.
  shell.Clear();
  ui.onOpen = nullptr;
  ui.answers.clear();
  g->OperationOptions();
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{});
}

// ---- Page programming ---------------------------------------------------------------------

class Page010 : public FlashTest {
 protected:
  void SetUp() override { Start(Flash29C010(), "29C010"); }
  TPageMemGroup* page() { return dynamic_cast<TPageMemGroup*>(g); }
};

TEST_F(Page010, ProgramsAndVerifiesPageByPageWithAndWithoutAPageFunction) {
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->PageWords(), 128);
  const std::vector<uint8_t> data = Pattern(0x20000, 11);
  Fill(data);
  // The whole chip with a page function; a part of it with one stream of pages per block.
  for (bool function : {true, false}) {
    SCOPED_TRACE(function ? "one call per page" : "one stream of pages per block");
    const int32_t bytes = function ? 0x20000 : 0x4000;
    if (!function) TKernel::ClearBlock(gFunctionIndex[kFunProg]);
    Range(0, bytes - 1);
    flash->EraseAll();
    const int pages = flash->PagePrograms();
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
    const std::vector<uint8_t> chip = flash->Bytes();
    EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + bytes, data.begin()));
    EXPECT_EQ(flash->PagePrograms() - pages, bytes / 128);
    EXPECT_TRUE(InOrder(Lines(kMsgResult), {"Programming .....", "Verifying at 4.75V",
                                            "Verifying at 5.25V", "Program completed !"}));
  }
}

// A block of the page stream carries a hundredth of the pages, never more than 8192 bytes,
// never less than one page.
TEST(PageBlocks, AHundredthOfThePagesUpTo8192BytesAndAtLeastOne) {
  const struct {
    int32_t pages, pageBytes, perBlock;
  } cases[] = {
      {1024, 128, 10},   // the 29C010 whole
      {254, 128, 2},     // from page 2 on
      {99, 128, 1},      // fewer than a hundred
      {1, 0x8000, 1},    // one page of the largest size
      {6400, 128, 64},   // 8192 bytes exactly
      {6500, 128, 64},   // 65 pages would pass 8192 bytes
      {4096, 256, 32},   // a 1 MB part in pages of 256
      {300, 4096, 2},    // three pages would pass 8192 bytes
      {300, 0x8000, 1},  // a page larger than a block: one page
      {250, 3000, 2},    // 6000 bytes
      {300, 3000, 2},    // 9000 bytes would pass: 8192 / 3000
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TPageMemGroup::PagesPerBlock(c.pages, c.pageBytes), c.perBlock)
        << c.pages << " pages of " << c.pageBytes << " bytes";
  }
}

TEST_F(Page010, AFailingPageIsReportedByItsNumber) {
  // 254 pages from page 2 on go two to a block: the failing page 4 opens the block of 4 and 5.
  const std::vector<uint8_t> data = Pattern(0x8000, 0x40);
  const uint32_t address = 4 * 128 + 3;
  const uint8_t d = data[address];
  const uint8_t stuck = static_cast<uint8_t>(~d & (d + 1));
  for (bool function : {true, false}) {
    SCOPED_TRACE(function ? "one call per page" : "one stream of pages per block");
    if (!function) TKernel::ClearBlock(gFunctionIndex[kFunProg]);
    flash->EraseAll();
    flash->StickBits(address, stuck, stuck);
    Fill(data);
    Range(0x100, 0x7FFF);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
    EXPECT_EQ(Lines(kMsgSevere),
              (std::vector<std::string>{"Programming error on Page 4h", "Program error found !"}))
        << shell.LogText();
    const std::vector<uint8_t> chip = flash->Bytes();
    EXPECT_EQ(chip[2 * 128 - 1], 0xFF) << "nothing before the range";
    EXPECT_EQ(chip[3 * 128], data[3 * 128]);
    EXPECT_EQ(chip[5 * 128], 0xFF) << "nothing after the failing page, not even in its block";
  }
}

// Cancel during the page loop stops it after the pages of the block in hand and names the page
// it reached; a program that runs to its end names none.
TEST_F(Page010, CancelStopsAtThePageReachedAndNamesIt) {
  const std::vector<uint8_t> data = Pattern(0x4000, 3);
  const auto breakLines = [this] {
    std::vector<std::string> found;
    for (const std::string& line : Lines())
      if (line.rfind("User Break", 0) == 0) found.push_back(line);
    return found;
  };
  for (bool function : {true, false}) {
    SCOPED_TRACE(function ? "one call per page" : "one stream of pages per block");
    if (!function) TKernel::ClearBlock(gFunctionIndex[kFunProg]);
    for (bool cancel : {true, false}) {
      SCOPED_TRACE(cancel ? "cancelled" : "run to its end");
      flash->EraseAll();
      Fill(data);
      Range(0x100, 0x3FFF);  // pages 2 to 127, one page to a block
      Flags(kProgramOnly);
      shell.Clear();
      shell.cancelAtPoll = cancel ? shell.polls + 3 : 0;  // after the third page
      EXPECT_EQ(Command(&TProgramableDevGroup::Program), cancel ? 0 : 1);
      shell.cancelAtPoll = 0;
      const std::vector<uint8_t> chip = flash->Bytes();
      if (cancel) {
        EXPECT_EQ(breakLines(), std::vector<std::string>{"User Break Page 5h"}) << shell.LogText();
        EXPECT_TRUE(Logged("Program Aborted !"));
        EXPECT_EQ(chip[5 * 128 - 1], data[5 * 128 - 1]);
        EXPECT_EQ(chip[5 * 128], 0xFF) << "no page after the one reached";
      } else {
        EXPECT_EQ(breakLines(), std::vector<std::string>{}) << shell.LogText();
        EXPECT_TRUE(std::equal(chip.begin() + 0x100, chip.begin() + 0x4000, data.begin() + 0x100));
      }
    }
  }
}

TEST_F(Page010, ARangeIsProgrammedInWholePages) {
  const std::vector<uint8_t> data = Pattern(0x400);
  Fill(data);
  Range(0x80, 0x80 + 4 * 128 + 0x3F);  // four pages and a part of one
  Flags(kProgramOnly);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  const std::vector<uint8_t> after = flash->Bytes();
  EXPECT_EQ(after[0x7F], 0xFF);
  EXPECT_EQ(after[0x80], data[0x80]);
  EXPECT_EQ(after[0x27F], data[0x27F]);
  EXPECT_EQ(after[0x280], 0xFF) << "the part of a page is left out";
}

TEST_F(Page010, TheSheetTakesOnlyWholePages) {
  int opens = 0;
  // A start inside a page, no more than one word, an end inside a page, then whole pages.
  RunSheet(ui, g, {{0x10, 0xFF}, {0x80, 0x80}, {0x80, 0x100}, {0x80, 0x17F}}, kFlashStartAddress,
           &opens);
  EXPECT_EQ(opens, 4);
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>(3, "Illegal range of address setting ! Retry again !")));
  EXPECT_EQ(g->Number(kFlashStartAddress), 0x80);
  EXPECT_EQ(g->Number(kFlashEndAddress), 0x17F);
}

// A device that shows its page size on the parameters sheet takes whatever count the user
// gives there: a page of 0 words is refused by the program step, which sends no page. The
// step closes the program routine it started (as for a range past the device), so the box is
// left with no stream open.
TEST_F(Page010, TheProgramStepRefusesAPageOfNoWordsAndARangePastTheDevice) {
  Start(Flash29C010(), "29C010-PG");
  ASSERT_NE(gFlashBindings.page, nullptr);
  ASSERT_TRUE(gFlashBindings.page->Shown());
  Fill(Pattern(0x400, 9));
  const uint32_t defaults = g->options->optionFlags;
  // The user sets the page size on the sheet and confirms it.
  const auto setPage = [this](int32_t words) {
    ui.onOpen = [words](const std::string& what) {
      if (what != "RunParaDialog") return;
      gFlashBindings.page->value = words;
      ASSERT_EQ(gFlashBindings.page->Compute(), 1);
    };
    ui.answers = {1};
    EXPECT_EQ(g->Parameters(), 1);
    ui.onOpen = nullptr;
    ASSERT_EQ(page()->PageWords(), words);
  };
  const struct {
    const char* what;
    int32_t pageWords;
    int32_t end;
    uint32_t flags;
    const char* line;
  } cases[] = {
      {"no words, program only", 0, 0x3FF, kProgramOnly,
       "The page size of the device (0 words) cannot be programmed !"},
      {"no words, after the blank check", 0, 0x3FF, defaults,
       "The page size of the device (0 words) cannot be programmed !"},
      {"a range past the device", 128, 0x20000, kProgramOnly,
       "The address range 0h-20000h is outside the device !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setPage(c.pageWords);
    Range(0, c.end);
    Flags(c.flags);
    const int pages = flash->PagePrograms();
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
    EXPECT_EQ(Lines(kMsgSevere), (std::vector<std::string>{c.line, "Program error found !"}))
        << shell.LogText();
    EXPECT_FALSE(Logged("Program completed !"));
    EXPECT_EQ(flash->PagePrograms(), pages);
    EXPECT_EQ(flash->Bytes(), std::vector<uint8_t>(0x20000, 0xFF));
    EXPECT_EQ(box().Stats().streamsLeftOpen, 0u);
  }
}

TEST_F(Page010, AMissingDownloadRoutineIsAnErrorLineAndFailsTheCommand) {
  struct Case {
    int function;
    int (TProgramableDevGroup::*command)();
    std::vector<std::string> lines;  // the severe lines, the command's failure line last
  };
  const Case cases[] = {
      {kFunDnldProg, &TProgramableDevGroup::Program, {"Funtion DnLdProgram not initialed yet !"}},
      {kFunDnldRead, &TProgramableDevGroup::Read, {"Funtion DnLdRead not initialed yet !"}},
      {kFunDnldBlkChk,
       &TProgramableDevGroup::BlankCheck,
       {"Funtion DnLdBlankCheck not initialed yet !", "Blank Check error found !"}},
      {kFunDnldVerify,
       &TProgramableDevGroup::Verify,
       {"Funtion DnLdVerify not initialed yet !", "Verify error found !"}},
      {kFunDnldVerify,
       &TProgramableDevGroup::Compare,
       {"Funtion DnLdVerify not initialed yet !", "Compare error found !"}},
      {kFunErase,
       &TProgramableDevGroup::Erase,
       {"Funtion Erase not initialed yet", "Erase error found !"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    Start(Flash29C010(), "29C010");
    TKernel::ClearBlock(gFunctionIndex[c.function]);
    shell.Clear();
    EXPECT_EQ(Command(c.command), 0);
    EXPECT_EQ(Lines(kMsgSevere), c.lines);
  }
}

// ---- Address tables --------------------------------------------------------------------------

class AddTab16 : public FlashTest {
 protected:
  void SetUp() override { Start(Flash29F16KW(), "29F16KW"); }
  static constexpr int kRegion = 0xF00000;
};

TEST_F(AddTab16, ProgramsVerifiesAndReadsBothSegments) {
  const std::vector<uint8_t> array = Pattern(0x4000, 5);
  const std::vector<uint8_t> region = Pattern(0x100, 77);
  Fill(array);
  Fill(region, kRegion);
  EXPECT_EQ(g->Number(kFlashEndAddress), 0x207F);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(flash->Cells(), Words16(array));
  EXPECT_EQ(flash->SecureCells(), Words16(region));
  EXPECT_TRUE(
      InOrder(Lines(kMsgResult), {"Blank Checking .....", "Programming .....", "Verifying at 4.5V",
                                  "Verifying at 5.5V", "Program completed !"}))
      << shell.LogText();

  gMainBuffer->Write(std::vector<uint8_t>(0x4000, 0).data(), 0, 0x4000);
  gMainBuffer->Write(std::vector<uint8_t>(0x100, 0).data(), kRegion, 0x100);
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, 0x4000), array);
  EXPECT_EQ(BufferBytes(kRegion, 0x100), region);
}

// The sheet of an address-table device refuses what the flash sheet refuses (a start after
// the end, an end past the device) and takes a range in the device.
TEST_F(AddTab16, TheSheetRefusesARangeOutsideTheDevice) {
  int opens = 0;
  RunSheet(ui, g, {{0x100, 0x80}, {0, 0x2080}, {0x10, 0x207F}}, kFlashStartAddress, &opens);
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>(2, "Illegal range of address setting ! Retry again !")));
  EXPECT_EQ(g->Number(kFlashStartAddress), 0x10);
  EXPECT_EQ(g->Number(kFlashEndAddress), 0x207F);
}

TEST_F(AddTab16, ARangeStartingInsideASegmentStartsAtThatOffsetInTheDevice) {
  const std::vector<uint8_t> array = Pattern(0x4000, 5);
  const std::vector<uint8_t> region = Pattern(0x100, 77);
  Fill(array);
  Fill(region, kRegion);
  Range(0x1800, 0x2040);  // from word 1800h of the array to word 40h of the region
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  const std::vector<uint16_t> words = Words16(array);
  EXPECT_EQ(flash->Cells()[0x17FF], 0xFFFF);
  EXPECT_EQ(flash->Cells()[0x1800], words[0x1800]);
  EXPECT_EQ(flash->Cells()[0x1FFF], words[0x1FFF]);
  EXPECT_EQ(flash->SecureCells()[0x40], Words16(region)[0x40]);
  EXPECT_EQ(flash->SecureCells()[0x41], 0xFFFF);
}

TEST_F(AddTab16, BlankCheckNamesTheBufferAndTheDeviceAddress) {
  flash->SecureCells()[5] = 0x1234;
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_EQ(Lines(kMsgSevere),
            (std::vector<std::string>{"Blank checking error on BufAddress f0000ah DevAddress 5h",
                                      "Blank Check error found !"}));
}

TEST_F(AddTab16, TheIdentificationTableIsChecked) {
  // The sample names entry 1: four codes at words 0, 1, Eh and Fh.
  Range(0, 0xF);
  ASSERT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();

  // A part that differs in any one of them, the first and the last included.
  const struct {
    uint32_t word;
    uint16_t code;
    const char* line;
  } parts[] = {{0x0, 0x0020, "Man. ID unmatched ! (0020h)"},
               {0x1, 0x227F, "Dev ID1 unmatched ! (227Fh)"},
               {0xE, 0x2214, "Dev ID2 unmatched ! (2214h)"},
               {0xF, 0x2200, "Dev ID3 unmatched ! (2200h)"}};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.line);
    box().Remove();
    SimFlashConfig config = Flash29F16KW();
    config.autoselect[part.word] = part.code;
    ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(config)));
    shell.Clear();
    shell.boxAnswers = {kIdAbort};
    EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
    EXPECT_EQ(Lines(kMsgError), std::vector<std::string>{part.line});
    EXPECT_EQ(shell.Boxes(),
              std::vector<std::string>{"Device ID unmatched, do you want to retry ?"});
  }

  // An entry without codes passes without asking the device.
  g->selectedDevice->idTableIndex = 2;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

TEST_F(AddTab16, TheScriptsEndEraseKeepsTheEraseOnTheArray) {
  EXPECT_EQ(g->Number(kFlashEndErase), 0x1FFF);
  flash->Load(0, Pattern(0x4000));
  flash->SecureCells()[0] = 0x1234;
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_EQ(flash->EraseLog(), (std::vector<int>{0, 1}));
  EXPECT_EQ(flash->SecureCells()[0], 0x1234);
}

TEST(AddressTableWalker, WalksTheSegmentsOfTheBuiltInTables) {
  struct Step {
    int32_t chunk;
    uint32_t address, bufAddress;
  };
  struct Case {
    int id;
    int16_t w;
    int32_t start, end;
    std::vector<Step> steps;
  } cases[] = {
      // Id 25, 16-bit words: a start inside the array, on into the region.
      {25, 2, 0x1000, 0x207F, {{0x2000, 0x1000, 0x2000}, {0x100, 0, 0xF00000}}},
      // A range within one segment is one chunk.
      {25, 2, 0x10, 0x1F, {{0x20, 0x10, 0x20}}},
      // Id 7, bytes: three segments packed one after another.
      {7,
       1,
       0xFFFFF,
       0x200000,
       {{1, 0xFFFFF, 0xFFFFF}, {0x100000, 0x100000, 0x100000}, {1, 0x200000, 0x200000}}},
      // Id 1: the second segment's device address and buffer address.
      {1, 1, 0x1FFFFE, 0x200001, {{2, 0x1FFFFE, 0x1FFFFE}, {2, 0x1F0000, 0x200000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TAddrTable* table = FindAddressTable(c.id);
    ASSERT_NE(table, nullptr);
    TAddrTableWalker walker;
    std::string problem;
    ASSERT_TRUE(walker.Build(*table, c.w, 0x1000000, &problem)) << problem;
    TKernelBuf address, bufAddress, sysPage;
    walker.Bind(&address, &bufAddress, &sysPage);
    int32_t chunk = walker.Begin(c.start, c.end);
    for (const Step& s : c.steps) {
      EXPECT_EQ(chunk, s.chunk);
      EXPECT_EQ(address.Value(), s.address);
      EXPECT_EQ(bufAddress.Value(), s.bufAddress);
      EXPECT_EQ(sysPage.Value(), 1u);
      chunk = walker.Next();
    }
    EXPECT_EQ(chunk, 0) << "the range is done";
  }
}

TEST(AddressTableWalker, RefusesWhatLeavesTheTable) {
  EXPECT_EQ(FindAddressTable(0), nullptr);
  EXPECT_EQ(FindAddressTable(331), nullptr);
  EXPECT_EQ(FindAddressTable(2), nullptr) << "no built-in segments";
  TAddrTableWalker walker;
  std::string problem;
  ASSERT_TRUE(walker.Build(*FindAddressTable(25), 2, 0x1000000, &problem));
  EXPECT_EQ(walker.Begin(0, 0x2080), -1) << "past the last segment";
  EXPECT_EQ(walker.Begin(-1, 4), -1);
  // The buffer must hold every segment; sizes must be whole words.
  EXPECT_FALSE(walker.Build(*FindAddressTable(25), 2, 0x4000, &problem));
  EXPECT_EQ(problem, "a segment lies outside the buffer");
  const int32_t device[] = {1, 0};
  const int32_t sizes[] = {1, 0x101};
  EXPECT_FALSE(walker.Build(TAddrTable{99, device, sizes, nullptr, nullptr}, 2, 0x1000, &problem));
  const int32_t nine[] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(walker.Build(TAddrTable{99, nine, nine, nullptr, nullptr}, 1, 0x1000, &problem));
}

// The segments of a table, laid end to end, may reach the largest buffer offset but not pass it.
TEST(AddressTableWalker, TakesSegmentsUpToTheLargestOffsetAndNoFurther) {
  struct Case {
    int32_t first, second;
    bool built;
  };
  const Case cases[] = {
      {0x40000000, 0x3FFFFFFF, true},
      {0x40000000, 0x40000000, false},
      {0x7FFFFFFF, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const int32_t device[] = {2, 0, 0};
    const int32_t sizes[] = {2, c.first, c.second};
    const int32_t buffer[] = {2, 0, 0};
    TAddrTableWalker walker;
    std::string problem;
    EXPECT_EQ(walker.Build(TAddrTable{99, device, sizes, buffer, nullptr}, 1, INT32_MAX, &problem),
              c.built)
        << problem;
    if (!c.built) {
      EXPECT_EQ(problem, "the segments are too large");
    }
  }
}

TEST(AddressTableWalker, ChecksPageAlignmentWhereTheTableHasPages) {
  const int32_t device[] = {2, 0, 0x10000};
  const int32_t sizes[] = {2, 0x1000, 0x800};
  const int32_t pages[] = {2, 0x100, 0x40};
  TAddrTableWalker walker;
  std::string problem;
  ASSERT_TRUE(walker.Build(TAddrTable{99, device, sizes, nullptr, pages}, 1, 0x2000, &problem));
  EXPECT_EQ(walker.CheckPageAlignment(0x100, 0x17FF), 1);
  EXPECT_EQ(walker.CheckPageAlignment(0x80, 0x17FF), 0);
  EXPECT_EQ(walker.CheckPageAlignment(0x0, 0x103F), 1);
  EXPECT_EQ(walker.CheckPageAlignment(0x0, 0x101F), 0);
  EXPECT_EQ(walker.CheckPageAlignment(0x0, 0x1FFF), 0) << "an end past the table";
  EXPECT_EQ(walker.CheckPageAlignment(0x1800, 0x17FF + 0x100), 0) << "a start past the table";
  TKernelBuf address, bufAddress, sysPage;
  walker.Bind(&address, &bufAddress, &sysPage);
  EXPECT_EQ(walker.Begin(0x1040, 0x107F), 0x40);
  EXPECT_EQ(address.Value(), 0x10040u);
  EXPECT_EQ(sysPage.Value(), 0x40u);
}

// ---- Script faults that refuse a flash group ---------------------------------------------------

class FlashScriptVariant : public GroupTest {
 protected:
  // Assembles a sample source with one change into the working folder, where the factory
  // looks first.
  void Write(const std::string& source, const std::string& stem,
             const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string text = ReadFileText(SourceDir() + "/data/" + source);
    for (const auto& [from, to] : changes) {
      size_t at = 0;
      int found = 0;
      while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
        ++found;
      }
      ASSERT_GT(found, 0) << from;
    }
    tools::RegisterToolTypes();
    tools::GroupScript script;
    tools::Diagnostics diagnostics;
    ASSERT_TRUE(tools::ParseGroupSource(source, text, script, diagnostics)) << diagnostics.Text();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tools::BuildGroupScript(script, bytes, diagnostics)) << diagnostics.Text();
    WriteFileBytes(dataDir.File(stem + ".rez"), bytes);
  }
};

TEST_F(FlashScriptVariant, ScriptFaultsRefuseTheGroup) {
  struct Case {
    const char* what;
    const char* source;
    const char* stem;
    std::vector<std::pair<std::string, std::string>> changes;
    const char* device;
    SimFlashConfig (*part)();
    const char* box;
  } cases[] = {
      {"no VCC setting",
       "group_1030.zxs",
       "GDAA___",
       {{"_VAR_VCC", "_VAR_VDD"}},
       "29F040",
       &Flash29F040,
       "The internal defined name '_VAR_VCC' doesn't exist !"},
      {"no page size",
       "group_1041.zxs",
       "GDBA___",
       {{"_VAR_Page", "_VAR_PageWords"}},
       "29C010",
       &Flash29C010,
       "The internal defined name '_VAR_Page' doesn't exist !"},
      {"a page size of 0",
       "group_1041.zxs",
       "GDBA___",
       {{"_VAR_Page    = 128", "_VAR_Page    = 0"}},
       "29C010",
       &Flash29C010,
       "The page size of 29C010 (0 words) cannot be programmed !"},
      {"an address table of 0",
       "group_1044.zxs",
       "GDCA___",
       {{"addresstable 25", "addresstable 0"}},
       "29F16KW",
       &Flash29F16KW,
       "The address table 0 of 29F16KW is outside 1 to 330 !"},
      {"an address table past 330",
       "group_1044.zxs",
       "GDCA___",
       {{"addresstable 25", "addresstable 331"}},
       "29F16KW",
       &Flash29F16KW,
       "The address table 331 of 29F16KW is outside 1 to 330 !"},
      {"an address table that is not built in",
       "group_1044.zxs",
       "GDCA___",
       {{"addresstable 25", "addresstable 2"}},
       "29F16KW",
       &Flash29F16KW,
       "The address table 2 of 29F16KW is not built in !"},
      // The last id of the range is looked up, the first past it is not.
      {"the last address table",
       "group_1044.zxs",
       "GDCA___",
       {{"addresstable 25", "addresstable 330"}},
       "29F16KW",
       &Flash29F16KW,
       "The address table 330 of 29F16KW is not built in !"},

      {"an address table whose segment lies past the buffer",
       "group_1044.zxs",
       "GDCA___",
       {{"buffer       0xF00100", "buffer       0xF000FF"}},
       "29F16KW",
       &Flash29F16KW,
       "The address table 25 of 29F16KW cannot be used: a segment lies outside the buffer !"},
      // The first id of the range is looked up: the group comes up (no box).
      {"the first address table",
       "group_1044.zxs",
       "GDCA___",
       {{"addresstable 25", "addresstable 1"}},
       "29F16KW",
       &Flash29F16KW,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box().Remove();
    ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(c.part())));
    Write(c.source, c.stem, c.changes);
    shell.Clear();
    TrySelect(c.device);
    if (c.box == nullptr) {
      EXPECT_NE(gCurrentGroup, nullptr);
      EXPECT_EQ(shell.Boxes(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(gCurrentGroup, nullptr);
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{c.box});
  }
}

// A sector of the configuration walk whose function reports a failure (its _BUF_DataIn 0)
// stops the walk there with the step's error line at the sector's address.
TEST_F(FlashScriptVariant, AConfigurationSectorThatFailsStopsTheWalkAtItsAddress) {
  auto chip = std::make_unique<SimNorFlash>(Flash29F040());
  SimNorFlash* flash = chip.get();
  ASSERT_TRUE(box().Insert(std::move(chip)));
  Write("group_1030.zxs", "GDAA___",
        {{"routine ProtectSector {\n  FILL_BYTES      _BUF_DataIn, 0, 4\n",
          "routine ProtectSector {\n  FILL_BYTES      _BUF_DataIn, 0, 4\n"
          "  IF _BUF_Address == 0x20000\n    RETURN        1\n  ENDIF\n"}});
  Select("29F040");
  gCurrentGroup->configMap->options[0] = 0xFF;
  EXPECT_EQ(Command(&TProgramableDevGroup::Secure), 0);
  EXPECT_EQ(shell.LogLines(kMsgSevere),
            (std::vector<std::string>{
                "Writing configured protection option error on Device Address 20000h",
                "Writing configured protection option error found !"}));
  for (int s = 0; s < 8; ++s)
    EXPECT_EQ(flash->Protected(s), s < 2) << s;
}

// A walk of the address table that stops in a segment (a programmed word in the array) leaves
// the segment's addresses where the device's routines read them: the reset that follows the
// blank check (here it copies the buffer and device addresses into buffer bytes 0 to 7) sees
// the array's, not the secured region's that comes next.
TEST_F(FlashScriptVariant, AWalkThatStopsInASegmentLeavesItsAddresses) {
  auto chip = std::make_unique<SimNorFlash>(Flash29F16KW());
  chip->Cells()[5] = 0x1234;
  ASSERT_TRUE(box().Insert(std::move(chip)));
  Write("group_1044.zxs", "GDCA___",
        {{"routine DevReset {\n",
          "routine DevReset {\n"
          "  BUF_WRITE_IMM   0, _BUF_BufAddress, 4\n"
          "  BUF_WRITE_IMM   1, _BUF_Address, 4\n"}});
  Select("29F16KW");
  gMainBuffer->Write(std::vector<uint8_t>(8, 0x5A).data(), 0, 8);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_EQ(shell.LogLines(kMsgSevere),
            (std::vector<std::string>{"Blank checking error on BufAddress ah DevAddress 5h",
                                      "Blank Check error found !"}));
  EXPECT_EQ(BufferBytes(0, 8), std::vector<uint8_t>(8, 0));
}

// Before it powers the device the flash group selects the box's VCC range: the full range
// (0F 0F) for a supply above 4.00 V, the low-voltage range (0F 07) up to it.
TEST_F(FlashScriptVariant, TheVccRangeFollowsTheDevicesSupplyLevel) {
  ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(Flash29F040())));
  struct Case {
    const char* vcc;
    uint8_t range;
  };
  for (const Case& c : {Case{"3.30V", 7}, Case{"5.00V", 15}, Case{"4.00V", 7}, Case{"4.01V", 15},
                        Case{"3.30V", 7}}) {
    SCOPED_TRACE(c.vcc);
    Write("group_1030.zxs", "GDAA___",
          {{"setting _VAR_VCC     = 5.00V", std::string("setting _VAR_VCC     = ") + c.vcc}});
    Select("29F040");
    gCurrentGroup->Options()->numbers[kFlashStartAddress] = 0;
    gCurrentGroup->Options()->numbers[kFlashEndAddress] = 0xF;
    const uint32_t sent = box().Stats().commands[0x0F];
    Command(&TProgramableDevGroup::BlankCheck);
    EXPECT_EQ(box().Stats().commands[0x0F] - sent, 1u);
    EXPECT_EQ(box().Select4(), c.range);
  }
}

// The identification check puts the codes it expects into the code buffers before it calls
// _FUN_GETID, so that a script may compare in the box: one that reads nothing into them
// passes with the codes as they were given, by the maker and device codes and by the table.
TEST_F(FlashScriptVariant, TheExpectedCodesReachTheScriptBeforeItsIdentification) {
  const std::pair<std::string, std::string> noMaker = {
      "  FILL_BYTES     _BUF_ManCode, 0, 4\n  READ_PIN_LIST  DATA, _BUF_ManCode\n", ""};
  const std::pair<std::string, std::string> noDevice = {
      "  FILL_BYTES     _BUF_DevCode, 0, 4\n  READ_PIN_LIST  DATA, _BUF_DevCode\n", ""};
  const struct {
    const char* source;
    const char* stem;
    const char* device;
    SimFlashConfig (*part)();
  } cases[] = {{"group_1030.zxs", "GDAA___", "29F040", &Flash29F040},
               {"group_1044.zxs", "GDCA___", "29F16KW", &Flash29F16KW}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    box().Remove();
    ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(c.part())));
    Write(c.source, c.stem, {noMaker, noDevice});
    Select(c.device);
    gCurrentGroup->Options()->numbers[kFlashStartAddress] = 0;
    gCurrentGroup->Options()->numbers[kFlashEndAddress] = 0xF;
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
    EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{});
  }
}

TEST_F(FlashScriptVariant, APinDriverImageShorterThanTheImageFailsTheStart) {
  Write("group_1030.zxs", "GDAA___",
        {{"bind _FUN_FLASHPINS    = Pins040",
          "bind _FUN_FLASHPINS    = Pins040\n  bind _FUN_XC3030Data   = ShortImage"},
         {"; ---- 29F040-class",
          "routine ShortImage type 5 {\n  fill 100, 0\n}\n\n; ---- 29F040-class"}});
  ASSERT_TRUE(box().Insert(std::make_unique<SimNorFlash>(Flash29F040())));
  Select("29F040");
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
  EXPECT_TRUE(
      shell.Logged("The pin-driver configuration of the device is shorter than 2778 bytes !"))
      << shell.LogText();
}

}  // namespace
}  // namespace zx::test
