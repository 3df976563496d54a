// The EPROM block-streaming, 16-bit and page groups end to end on the sample parts: a 27C010
// (group 1001, and 1009 with plain reads), a 28C256 EEPROM (1002), a 27C1024 (1003) and a
// 29C256 page-programmed flash EPROM (1005), through the simulated programmer and its
// streaming routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/groups/eprom16_group.h"
#include "engine/groups/eprom_group.h"
#include "engine/groups/eprom_layouts.h"
#include "engine/kernel/kernel_hw.h"
#include "sim/sim_eprom.h"
#include "sim/sim_parallel_memory.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/sample_variants.h"
#include "tests/support/recording_driver.h"

namespace zx::test {
namespace {

std::string StopLine(const char* what, uint32_t address) {
  char text[96];
  std::snprintf(text, sizeof text, "Stop at %s : (hex)%x, (dec)%u ", what, address, address);
  return text;
}

// ---- Every streaming sample ------------------------------------------------------------------

struct Sample {
  const char* device;
  const SimMemoryPart& (*part)();
  // The cells of a failure at the range's first cell, in the middle of a chunk, at a chunk's
  // last cell, in the last chunk and at the range's end, for the range 0..299.
  std::vector<uint32_t> failingCells;
  // The stop lines of a failed pass at a cell.
  std::vector<std::string> (*stopLines)(uint32_t cell);
};
void PrintTo(const Sample& sample, std::ostream* out) {
  *out << sample.device;
}

std::vector<std::string> EpromStop(uint32_t cell) {
  return {StopLine("address", cell)};
}
std::vector<std::string> WordStop(uint32_t cell) {
  return {StopLine("device address", cell), StopLine("buffer address", 2 * cell)};
}
std::vector<std::string> PageStop(uint32_t cell) {
  return {StopLine("device address", cell)};
}

// The range 0..299 runs chunks of 3 cells; the page part raises it to 0..319 and runs one
// page (64 cells) per chunk.
const Sample kSamples[] = {
    {"27C010", &Part27C010, {0, 4, 5, 297, 299}, &EpromStop},
    {"28C256", &Part28C256, {0, 4, 5, 297, 299}, &EpromStop},
    {"27C1024", &Part27C1024, {0, 4, 5, 297, 299}, &WordStop},
    {"29C256", &Part29C256, {0, 30, 63, 256, 319}, &PageStop},
};

class StreamingSample : public GroupTest, public ::testing::WithParamInterface<Sample> {
 protected:
  void SetUp() override {
    auto chip = std::make_unique<SimParallelMemory>(GetParam().part());
    memory = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select(GetParam().device);
  }
  void Range(int start, int end) {
    mem()->Number(kOptStartAddress) = start;
    mem()->Number(kOptEndAddress) = end;
  }
  int Bytes() const { return memory->CellBytes(); }
  std::vector<uint8_t> Chip(size_t bytes) const {
    std::vector<uint8_t> chip = memory->Bytes();
    chip.resize(bytes);
    return chip;
  }
  SimParallelMemory* memory = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Samples, StreamingSample, ::testing::ValuesIn(kSamples),
                         [](const auto& param) { return std::string("P") + param.param.device; });

TEST_P(StreamingSample, ProgramsTheWholeChipAndReadsItBack) {
  const size_t size = memory->Cells() * static_cast<size_t>(Bytes());
  const std::vector<uint8_t> data = Pattern(size);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(size));

  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(memory->Bytes(), data);
  EXPECT_TRUE(shell.Logged("Programming..."));
  EXPECT_EQ(LastLine(shell.LogLines(kMsgResult)), "Programming complete.");

  std::vector<uint8_t> zeros(size, 0);
  gMainBuffer->Write(zeros.data(), 0, static_cast<int>(size));
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, static_cast<int>(size)), data);
  EXPECT_TRUE(shell.Logged("Read complete."));
}

TEST_P(StreamingSample, VerifiesComparesAndBlankChecksARange) {
  Range(0, 299);
  const size_t bytes = 320u * static_cast<size_t>(Bytes());
  const std::vector<uint8_t> data = Pattern(bytes, 11);
  memory->Load(0, data);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(bytes));

  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Verify complete."));
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 1) << shell.LogText();
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_EQ(shell.LogLines(kMsgError), (std::vector<std::string>{"Device is not blank !"}));
  EXPECT_TRUE(HasLine(shell.LogLines(kMsgInfo), GetParam().stopLines(0).front()));

  memory->Erase();
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Blank check complete."));
}

// A cell that differs at the range's first cell, inside a chunk, at a chunk's last cell, in the
// last chunk (whose block is one cell short) and at the range's last cell (judged apart): the
// verify stops there and names that cell.
TEST_P(StreamingSample, AFailingCellIsReportedWhereverItLies) {
  const int bytes = Bytes();
  const size_t size = 320u * static_cast<size_t>(bytes);
  const std::vector<uint8_t> data = Pattern(size, 5);
  memory->Load(0, data);
  for (uint32_t cell : GetParam().failingCells) {
    SCOPED_TRACE(cell);
    Range(0, 299);
    gMainBuffer->Write(data.data(), 0, static_cast<int>(size));
    const int at = static_cast<int>(cell) * bytes;
    gMainBuffer->SetByte(at, static_cast<uint8_t>(data[static_cast<size_t>(at)] ^ 0x21));
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
    EXPECT_EQ(shell.LogLines(kMsgError), (std::vector<std::string>{"Verify error !"}));
    const std::vector<std::string> info = shell.LogLines(kMsgInfo);
    const std::vector<uint8_t> buffered = BufferBytes(at, bytes);
    EXPECT_TRUE(HasLine(info, "Buffer data    : " + FormatHexBytes(buffered.data(), bytes)));
    EXPECT_TRUE(
        HasLine(info, "Device data    : " + FormatHexBytes(&data[static_cast<size_t>(at)], bytes)))
        << shell.LogText();
    for (const std::string& line : GetParam().stopLines(cell))
      EXPECT_TRUE(HasLine(info, line)) << line << "\n" << shell.LogText();
  }
}

// A cell that does not take its data while programming is the one Program reports.
TEST_P(StreamingSample, ACellThatWillNotProgramStopsProgramThere) {
  // (A page part programs its pages without a verdict per cell; its verify pass finds the cell.)
  Range(0, 299);
  const size_t size = 300u * static_cast<size_t>(Bytes());
  std::vector<uint8_t> data(size, 0x00);
  gMainBuffer->Write(data.data(), 0, static_cast<int>(size));
  memory->StickBits(4, 0x01, 0x01);
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  const bool pages = memory->Part().kind == SimMemoryKind::kPageFlash;
  EXPECT_TRUE(shell.Logged(pages ? "Verify error !" : "Program Error !")) << shell.LogText();
  for (const std::string& line : GetParam().stopLines(4))
    EXPECT_TRUE(HasLine(shell.LogLines(kMsgInfo), line)) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Programming complete."));
}

// ---- The pipeline's primitives --------------------------------------------------------------

class Eprom27C010 : public VariantTest, public ::testing::WithParamInterface<SimLink> {
 protected:
  Eprom27C010() : VariantTest(GetParam()) {}
  void Insert() {
    auto chip = std::make_unique<SimParallelMemory>(Part27C010());
    eprom = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
  }
  void SetUp() override {
    Insert();
    Select("27C010");
    // The pass alone: no insertion or identification check before it.
    mem()->options->optionFlags &= ~(MEMOPT_INSERTION_TEST | MEMOPT_DEVICE_ID_CHECK);
  }
  void Range(int start, int end) {
    mem()->Number(kOptStartAddress) = start;
    mem()->Number(kOptEndAddress) = end;
  }
  // The streaming primitives of one command.
  template <class Slot>
  std::string Traced(Slot slot, int expectedResult = 1) {
    ScopedTracing tracing(box());
    tracing.driver.recording = true;
    EXPECT_EQ(Command(slot), expectedResult) << shell.LogText();
    return Joined(tracing.driver.trace);
  }
  SimParallelMemory* eprom = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Links, Eprom27C010, ::testing::Values(SimLink::kDirect),
                         [](const auto& param) { return SimLinkName(param.param); });

// Streams of 1, 3 and 250 cells: the first cell goes out alone, every chunk's block starts one
// cell after the chunk's first, the last chunk's block is one cell short and the last cell's
// verdict is fetched.
TEST_P(Eprom27C010, GoldenTracesOfABlankCheck) {
  Range(0, 0);
  EXPECT_EQ(Traced(&TProgramableDevGroup::BlankCheck), "TFF Z");
  Range(0, 2);
  EXPECT_EQ(Traced(&TProgramableDevGroup::BlankCheck), "TFF S1>0 S1>0 Z");
  // 250 cells run chunks of 2.
  Range(0, 249);
  std::vector<std::string> golden{"TFF"};
  const std::vector<std::string> blocks = Times(124, "S2>0");
  golden.insert(golden.end(), blocks.begin(), blocks.end());
  golden.insert(golden.end(), {"S1>0", "Z"});
  EXPECT_EQ(Traced(&TProgramableDevGroup::BlankCheck), Joined(golden));
}

TEST_P(Eprom27C010, GoldenTracesOfReadsAndOfAStop) {
  Range(0, 0);
  EXPECT_EQ(Traced(&TProgramableDevGroup::Read), "A1");
  Range(0, 2);
  EXPECT_EQ(Traced(&TProgramableDevGroup::Read), "A1 A1 A1");
  Range(0, 249);
  EXPECT_EQ(Traced(&TProgramableDevGroup::Read), Joined(Times(125, "A2")));

  // Cell 101 is the last of its chunk (100, 101): the block of that chunk (101, 102) stops at
  // its second element, whose answer judges cell 101; the cell is read back.
  std::vector<uint8_t> blank(250, 0xFF);
  eprom->Load(0, blank);
  eprom->Load(101, std::vector<uint8_t>{0x7E});
  std::vector<std::string> golden{"TFF"};
  const std::vector<std::string> blocks = Times(50, "S2>0");
  golden.insert(golden.end(), blocks.begin(), blocks.end());
  golden.insert(golden.end(), {"S2>0!", "Z"});
  EXPECT_EQ(Traced(&TProgramableDevGroup::BlankCheck, 0), Joined(golden));
  EXPECT_TRUE(shell.Logged("Device data    : 7E"));
  EXPECT_TRUE(shell.Logged("Stop at address : (hex)65, (dec)101 "));
}

// The acknowledged block read (group 1001) and the read-control form (group 1009) give the same
// buffer; each compares with its own cell read.
TEST_P(Eprom27C010, ReadsAlikeWithAcknowledgedAndPlainReads) {
  const std::vector<uint8_t> data = Pattern(0x4000, 9);
  eprom->Load(0, data);
  Range(0, 0x3FFF);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  const std::vector<uint8_t> acknowledged = BufferBytes(0, 0x4000);

  Select("27C010-RC");
  ASSERT_NE(dynamic_cast<TEPROMRdCtlGroup*>(gCurrentGroup), nullptr);
  mem()->options->optionFlags &= ~(MEMOPT_INSERTION_TEST | MEMOPT_DEVICE_ID_CHECK);
  Range(0, 0x3FFF);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, 0x4000), data);
  EXPECT_EQ(acknowledged, data);

  Range(0, 2);
  EXPECT_EQ(Traced(&TProgramableDevGroup::Read), "B1 B1 B1");
  gMainBuffer->SetByte(1, static_cast<uint8_t>(data[1] ^ 0x80));
  shell.waitAnswers = {false};
  EXPECT_EQ(Traced(&TProgramableDevGroup::Compare), "D D D");
  char line[96];
  std::snprintf(line, sizeof line, "Address = 00000001h, Device data = %02Xh, Buffer data = %02Xh",
                data[1], data[1] ^ 0x80);
  EXPECT_TRUE(shell.Logged(line)) << shell.LogText();
}

// The whole chip through the parallel-port chain in EPP and in byte mode, and through the USB
// link.
class Eprom27C010Chain : public Eprom27C010 {};
INSTANTIATE_TEST_SUITE_P(Links, Eprom27C010Chain,
                         ::testing::Values(SimLink::kLptEpp, SimLink::kLptByte, SimLink::kUsb),
                         [](const auto& param) { return SimLinkName(param.param); });

// A quarter of the part, in a hundred chunks and a short last one.
TEST_P(Eprom27C010Chain, ProgramsReadsAndReportsAFailureThroughTheLink) {
  constexpr int kCells = 0x8000;
  const std::vector<uint8_t> data = Pattern(kCells);
  gMainBuffer->Write(data.data(), 0, kCells);
  mem()->options->optionFlags |= MEMOPT_DEVICE_ID_CHECK;
  Range(0, kCells - 1);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  std::vector<uint8_t> chip = eprom->Bytes();
  chip.resize(kCells);
  EXPECT_EQ(chip, data);

  std::vector<uint8_t> zeros(kCells, 0);
  gMainBuffer->Write(zeros.data(), 0, kCells);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(BufferBytes(0, kCells), data);

  Range(0, 299);
  gMainBuffer->SetByte(5, static_cast<uint8_t>(data[5] ^ 0x01));
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
  EXPECT_TRUE(shell.Logged("Stop at address : (hex)5, (dec)5 ")) << shell.LogText();
}

// ---- The other classes of the family ------------------------------------------------------

class EpromVariant : public VariantTest {
 protected:
  SimParallelMemory* Insert(const SimMemoryPart& part) {
    auto chip = std::make_unique<SimParallelMemory>(part);
    SimParallelMemory* raw = chip.get();
    EXPECT_TRUE(box().Insert(std::move(chip)));
    return raw;
  }
  void Range(int start, int end) {
    mem()->Number(kOptStartAddress) = start;
    mem()->Number(kOptEndAddress) = end;
  }
};

TEST_F(EpromVariant, TheEepromErasesWithAPreErasePassAndAnErasePass) {
  SimParallelMemory* eeprom = Insert(Part28C256());
  Select("28C256");
  ASSERT_NE(dynamic_cast<TEEPROMGroup*>(gCurrentGroup), nullptr);
  mem()->options->optionFlags |= MEMOPT_BLANK_CHECK;
  eeprom->Load(0, Pattern(0x200));
  Range(0, 0x1FF);
  ScopedTracing tracing(box());
  tracing.driver.recording = true;
  ASSERT_EQ(Command(&TProgramableDevGroup::Erase), 1) << shell.LogText();
  EXPECT_EQ(eeprom->Bytes(), std::vector<uint8_t>(0x8000, 0xFF));
  // The pre-erase pass streams 00 to every cell, the erase pass FF; a blank check follows.
  std::vector<std::string> firsts;
  for (const std::string& item : tracing.driver.trace) {
    if (item[0] == 'T') firsts.push_back(item);
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"T00", "TFF", "TFF"}));
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  EXPECT_TRUE(HasLine(info, "PreErasing...") && HasLine(info, "Erasing...") &&
              HasLine(info, "Blank checking..."));
  EXPECT_TRUE(shell.Logged("Erase complete."));
}

// A cell the pre-erase pass cannot clear, or the erase pass cannot set, stops the erase with
// its pass's error, the state the pass wanted and the device's data.
TEST_F(EpromVariant, AnEepromCellThatWillNotEraseStopsTheErasePassThatFoundIt) {
  struct Case {
    const char* what;
    uint8_t stuckValue;  // bit 0 of cell 0x123 reads as this
    std::vector<std::string> errors;
    std::vector<std::string> data;
  };
  const Case cases[] = {
      {"stuck at 1", 0x01, {"PreErasing error !"}, {"PreErase state : 00", "Device data    : 01"}},
      {"stuck at 0", 0x00, {"Erase error !"}, {"Erase state    : FF", "Device data    : FE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box().Remove();
    SimParallelMemory* eeprom = Insert(Part28C256());
    Select("28C256");
    eeprom->StickBits(0x123, 0x01, c.stuckValue);
    Range(0, 0x1FF);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Erase), 0);
    EXPECT_EQ(shell.LogLines(kMsgError), c.errors) << shell.LogText();
    const std::vector<std::string> info = shell.LogLines(kMsgInfo);
    EXPECT_NE(std::search(info.begin(), info.end(), c.data.begin(), c.data.end()), info.end())
        << shell.LogText();
    EXPECT_FALSE(shell.Logged("Erase complete."));
  }
}

TEST_F(EpromVariant, TheRapidGroupProgramsThenProgramsAndVerifiesAndNeverProtects) {
  SimParallelMemory* eprom = Insert(Part27C010());
  SelectVariant(Edited(SampleSource(1001), {{"group 1001", "group 1006"}}), "27C010");
  ASSERT_NE(dynamic_cast<TRapidEPROMGroup*>(gCurrentGroup), nullptr);
  mem()->options->optionFlags |= MEMOPT_PROTECT;
  Range(0, 0xFF);
  const std::vector<uint8_t> data = Pattern(0x100);
  gMainBuffer->Write(data.data(), 0, 0x100);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  std::vector<uint8_t> chip = eprom->Bytes();
  chip.resize(0x100);
  EXPECT_EQ(chip, data);
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  EXPECT_TRUE(HasLine(info, "Programming...") && HasLine(info, "Programming and Verifying..."));
  EXPECT_FALSE(shell.Logged("Writing configured protection option ..."));
}

TEST_F(EpromVariant, TheReadControl16BitGroupsReadWithPlainReads) {
  SimParallelMemory* eprom = Insert(Part27C1024());
  const std::vector<uint8_t> data = Pattern(0x200, 2);
  eprom->Load(0, data);
  for (int code : {1004, 1029}) {
    SCOPED_TRACE(code);
    SelectVariant(Edited(SampleSource(1003), {{"group 1003", "group " + std::to_string(code)}}),
                  "27C1024");
    ASSERT_NE(dynamic_cast<T16EPROMRdCtlGroup*>(gCurrentGroup), nullptr);
    mem()->options->optionFlags &= ~(MEMOPT_INSERTION_TEST | MEMOPT_DEVICE_ID_CHECK);
    Range(0, 0xFF);
    ScopedTracing tracing(box());
    tracing.driver.recording = true;
    ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
    EXPECT_EQ(BufferBytes(0, 0x200), data);
    EXPECT_EQ(FirstLine(tracing.driver.trace), "B4") << "chunks of 4 bytes, two cells, plain reads";
  }
}

// Before it powers the device the group selects the box's VCC range: the full range (0F 0F)
// for a supply above 4.00 V, the low-voltage range (0F 07) up to it.
TEST_F(EpromVariant, TheVccRangeFollowsTheDevicesSupplyLevel) {
  ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
  struct Case {
    const char* vcc;
    uint8_t range;
  };
  for (const Case& c : {Case{"3.30V", 7}, Case{"5.00V", 15}, Case{"4.00V", 7}, Case{"4.01V", 15},
                        Case{"3.30V", 7}}) {
    SCOPED_TRACE(c.vcc);
    SelectVariant(Edited(SampleSource(1000), {{"setting _VAR_VCC    = 5.00V",
                                               std::string("setting _VAR_VCC    = ") + c.vcc}}),
                  "27C256");
    Range(0, 0xF);
    const uint32_t sent = box().Stats().commands[0x0F];
    Command(&TProgramableDevGroup::Read);
    EXPECT_EQ(box().Stats().commands[0x0F] - sent, 1u);
    EXPECT_EQ(box().Select4(), c.range);
  }
}

// A family with verify levels of its own verifies at each of them; levels that are all 0 still
// verify the device once, at its supply level, rather than pass it unread.
TEST_F(EpromVariant, TheFamilysVerifyLevelsChooseThePassesAndNoLevelLeavesOne) {
  SimParallelMemory* eprom = Insert(Part27C1024());
  const std::vector<uint8_t> data = Pattern(0x20, 5);
  eprom->Load(0, data);
  struct Case {
    const char* low;
    const char* high;
    std::vector<std::string> passes;
  };
  const Case cases[] = {
      {"4.50V", "5.50V", {"Verifying at 4.5V", "Verifying at 5.5V"}},
      {"0.00V", "5.25V", {"Verifying at 5.25V"}},
      {"0.00V", "0.00V", {"Verifying at 5V"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + " " + c.high);
    SelectVariant(Edited(SampleSource(1003),
                         {{"_VAR_VerifyVCC0 = 4.50V", std::string("_VAR_VerifyVCC0 = ") + c.low},
                          {"_VAR_VerifyVCC1 = 5.50V", std::string("_VAR_VerifyVCC1 = ") + c.high}}),
                  "27C1024");
    Range(0, 0xF);
    gMainBuffer->Write(data.data(), 0, 0x20);
    shell.Clear();
    ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
    std::vector<std::string> passes;
    for (const std::string& line : shell.LogLines(kMsgInfo))
      if (line.rfind("Verifying", 0) == 0) passes.push_back(line);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(verifyPassesChecked, static_cast<int>(c.passes.size()));
    EXPECT_TRUE(shell.Logged("Verify complete."));
    EXPECT_EQ(*mem()->vccValue, 500);
  }
}

// The compare line of a 16-bit cell shows the cell's address and both bytes, high byte first.
TEST_F(EpromVariant, A16BitCompareLineShowsBothBytesHighFirst) {
  SimParallelMemory* eprom = Insert(Part27C1024());
  Select("27C1024");
  const std::vector<uint8_t> data = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
  eprom->Load(0, data);
  gMainBuffer->Write(data.data(), 0, 6);
  gMainBuffer->SetByte(3, 0x66);
  Range(0, 2);
  shell.waitAnswers = {true};
  EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 0);
  EXPECT_TRUE(shell.Logged("Address = 00000001h, Device data = 5678h, Buffer data = 6678h"))
      << shell.LogText();
  EXPECT_TRUE(shell.Logged("User break !"));
}

// A page device of 16-bit cells: its verify judges byte by byte and reports a failing byte with
// the whole cell (word) that holds it, high byte first, and the cell's address. (The 16-bit
// cells of the variant lie two bytes each in the byte-wide sample part.)
TEST_F(EpromVariant, APageDeviceOf16BitCellsReportsTheWholeFailingCell) {
  SimParallelMemory* flash = Insert(Part29C256());
  SelectVariant(
      Edited(SampleSource(1005), {{"size   0x8000\n  width  8", "size   0x4000\n  width  16"}}),
      "29C256");
  ASSERT_EQ(gCurrentGroup->cellBytes, 2);
  // Cells 0..63: bytes 0..127, two pages of 64 bytes.
  std::vector<uint8_t> chip(128);
  for (size_t i = 0; i < chip.size(); ++i)
    chip[i] = static_cast<uint8_t>(0x10 + i);
  flash->Load(0, chip);
  struct Case {
    int byte;            // the buffer byte that differs from the chip
    std::string buffer;  // the lines of the failing cell
    std::string device;
    std::string stops;
  };
  // Byte 22h holds 32h, 23h holds 33h: cell 11h is 3332h.
  const Case cases[] = {
      {0x22, "Buffer data    : 33B2", "Device data    : 3332",
       "Stop at device address : (hex)11, (dec)17 \nStop at buffer address : (hex)22, (dec)34 "},
      {0x23, "Buffer data    : B332", "Device data    : 3332",
       "Stop at device address : (hex)11, (dec)17 \nStop at buffer address : (hex)22, (dec)34 "},
      {0x00, "Buffer data    : 1190", "Device data    : 1110",
       "Stop at device address : (hex)0, (dec)0 \nStop at buffer address : (hex)0, (dec)0 "},
      {0x7E, "Buffer data    : 8F0E", "Device data    : 8F8E",
       "Stop at device address : (hex)3f, (dec)63 \nStop at buffer address : (hex)7e, (dec)126 "},
      {0x7F, "Buffer data    : 0F8E", "Device data    : 8F8E",
       "Stop at device address : (hex)3f, (dec)63 \nStop at buffer address : (hex)7e, (dec)126 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    std::vector<uint8_t> buffer = chip;
    buffer[static_cast<size_t>(c.byte)] ^= 0x80;
    gMainBuffer->Write(buffer.data(), 0, 128);
    Range(0, 63);
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
    EXPECT_EQ(shell.LogLines(kMsgError), (std::vector<std::string>{"Verify error !"}));
    const std::vector<std::string> info = shell.LogLines(kMsgInfo);
    const auto at = std::find(info.begin(), info.end(), c.buffer);
    ASSERT_NE(at, info.end()) << shell.LogText();
    ASSERT_GE(info.end() - at, 4) << shell.LogText();
    EXPECT_EQ(*(at + 1), c.device) << shell.LogText();
    EXPECT_EQ(*(at + 2) + "\n" + *(at + 3), c.stops) << shell.LogText();
  }

  // A blank check of the programmed part stops at its first word.
  Range(0, 63);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(HasLine(shell.LogLines(kMsgInfo), "Blank state    : FFFF")) << shell.LogText();
  EXPECT_TRUE(HasLine(shell.LogLines(kMsgInfo), "Device data    : 1110")) << shell.LogText();
}

// A range from a project file that leaves the device, and a device whose cells do not suit the
// loop, are refused before anything is streamed.
// The EPROM families judge only the codes their script read: the code variables start empty
// for every identification, and a record without codes takes the answer of an unprogrammed part
// (both codes 0000h or both 00FFh), whole words compared.
TEST_F(EpromVariant, TheIdentificationCheckJudgesOnlyWhatTheScriptRead) {
  struct Case {
    const char* name;
    uint16_t maker, device;  // the record's codes
    const char* reads;       // what the script's _FUN_GETID puts into the codes
    int result;
    std::vector<std::string> errors;
  };
  const auto codes = [](const char* m, const char* d) {
    return std::string("    ARITH_IMM 0, _BUF_ManCode, ") + m +
           "\n    ARITH_IMM 0, _BUF_DevCode, " + d + "\n";
  };
  const std::string c2005 = codes("0x20", "0x05"), c0000 = codes("0", "0"),
                    c00ff = codes("0xFF", "0xFF"), c0_ff = codes("0", "0xFF"),
                    cffff = codes("0xFFFF", "0xFFFF"), chigh = codes("0x12FF", "0x34FF");
  const Case cases[] = {
      {"the record's codes", 0x20, 0x05, c2005.c_str(), 1, {}},
      {"nothing read",
       0x20,
       0x05,
       "",
       0,
       {"Manufacturer's Code unmatched ! (0000h)", "Device Code unmatched ! (0000h)"}},
      {"no codes expected, 0000h read", 0, 0, c0000.c_str(), 1, {}},
      {"no codes expected, 00FFh read", 0, 0, c00ff.c_str(), 1, {}},
      {"no codes expected, 0000h and 00FFh read", 0, 0, c0_ff.c_str(), 0, {}},
      {"no codes expected, FFFFh read", 0, 0, cffff.c_str(), 0, {}},
      {"no codes expected, low bytes FFh read", 0, 0, chigh.c_str(), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box().Remove();
    Insert(Part27C010());
    SelectVariant(Edited(SampleSource(1001),
                         {{"  function _FUN_GETID {\n",
                           std::string("  function _FUN_GETID {\n") + c.reads + "    RETURN 1\n"}}),
                  "27C010");
    gCurrentGroup->selectedDevice->makerCode = c.maker;
    gCurrentGroup->selectedDevice->deviceCode = c.device;
    mem()->options->optionFlags |= MEMOPT_DEVICE_ID_CHECK;
    Range(0, 3);
    shell.boxAnswers = {kIdAbort};
    EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), c.result) << shell.LogText();
    EXPECT_EQ(shell.LogLines(kMsgError), c.errors);
    EXPECT_EQ(shell.Boxes().size(), c.result ? 0u : 1u);
    shell.boxAnswers.clear();
  }
}

TEST_F(EpromVariant, ARangeOutsideTheDeviceOrCellsOfAnotherWidthAreRefused) {
  Insert(Part27C010());
  Select("27C010");
  Range(0, 0x20000);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("The address range 0h-20000h lies outside the device (0h-1FFFFh) !"))
      << shell.LogText();

  SelectVariant(Edited(SampleSource(1001), {{"width  8 ", "width  16 "}}), "27C010");
  Range(0, 0xFF);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("The cells of 2 bytes do not suit the group's loop of 1-byte cells !"));
}

// ---- Pages ----------------------------------------------------------------------------------

TEST_F(EpromVariant, PagesRaiseTheEndToAPageAndProgramEachPageOnce) {
  SimParallelMemory* flash = Insert(Part29C256());
  Select("29C256");
  mem()->options->optionFlags &= ~MEMOPT_VERIFY;
  const std::vector<uint8_t> data = Pattern(0x80, 4);
  gMainBuffer->Write(data.data(), 0, 0x80);
  Range(0, 99);
  ScopedTracing tracing(box());
  tracing.driver.recording = true;
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(mem()->Number(kOptEndAddress), 127);
  EXPECT_EQ(std::count(tracing.driver.trace.begin(), tracing.driver.trace.end(), "W64"), 2);
  std::vector<uint8_t> chip = flash->Bytes();
  chip.resize(0x80);
  EXPECT_EQ(chip, data);
}

// A page write the link does not take stops the program pass at that page: the pages before
// it are written, none after it, and the stop line names the page's first cell.
TEST_F(EpromVariant, APageWriteTheLinkRefusesStopsTheProgramPassThere) {
  class RefusingSecondPage : public CDrvSim {
   public:
    using CDrvSim::CDrvSim;
    int WriteBlock(const uint8_t* data, uint16_t n) override {
      if (n == 64 && ++pages == 2) {
        refused = true;
        return 0;
      }
      return CDrvSim::WriteBlock(data, n);
    }
    int SendPacket(const uint8_t* bytes, uint16_t n) override {
      if (refused && n > 0) packetsAfter.push_back(bytes[0]);
      return CDrvSim::SendPacket(bytes, n);
    }
    int pages = 0;
    bool refused = false;
    std::vector<uint8_t> packetsAfter;
  };
  SimParallelMemory* flash = Insert(Part29C256());
  Select("29C256");
  mem()->options->optionFlags &= ~MEMOPT_VERIFY;
  const std::vector<uint8_t> data = Pattern(0x100, 8);
  gMainBuffer->Write(data.data(), 0, 0x100);
  Range(0, 0xFF);
  RefusingSecondPage driver(box());
  ScopedDriver guard(&driver);
  EXPECT_EQ(Command(&TProgramableDevGroup::Program, SocketAfter::kMayStayOn), 0);
  EXPECT_EQ(driver.pages, 2) << "no page after the refused one";
  // After the refused page only the link failure's handling reaches the box (a delay,
  // the drivers and supplies dropped, idle, the LEDs): no device reset of the pass.
  EXPECT_EQ(driver.packetsAfter, (std::vector<uint8_t>{PC_DELAY_100US, PC_RESET_DRIVERS,
                                                       PC_SET_LEVEL, PC_IDLE, PC_IDLE, PC_LED}))
      << shell.LogText();
  EXPECT_TRUE(shell.Logged(StopLine("device address", 0x40))) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Programming complete."));
  const std::vector<uint8_t> chip = flash->Bytes();
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x40, chip.begin()));
  EXPECT_EQ(std::vector<uint8_t>(chip.begin() + 0x40, chip.begin() + 0x100),
            std::vector<uint8_t>(0xC0, 0xFF));
}

TEST_F(EpromVariant, AnUnalignedStartGoesDownToItsPageAndTheEndStaysInTheDevice) {
  SimParallelMemory* flash = Insert(Part29C256());
  // A device that ends inside a page.
  SelectVariant(Edited(SampleSource(1005), {{"size   0x8000", "size   0x7FF0"}}), "29C256");
  mem()->options->optionFlags &= ~MEMOPT_VERIFY;
  const std::vector<uint8_t> data = Pattern(0x8000, 6);
  gMainBuffer->Write(data.data(), 0, 0x7FF0);
  Range(0x7F8A, 0x7FC0);
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_TRUE(
      shell.Logged("Start Address 7F8Ah is not on a page boundary, the pass starts at 7F80h."));
  EXPECT_EQ(mem()->Number(kOptStartAddress), 0x7F80);
  EXPECT_EQ(mem()->Number(kOptEndAddress), 0x7FEF);
  const std::vector<uint8_t> chip = flash->Bytes();
  EXPECT_TRUE(std::equal(chip.begin() + 0x7F80, chip.begin() + 0x7FF0, data.begin() + 0x7F80));
}

// An end past the device is refused as in the other groups, not cut down to the device's last
// page and programmed.
TEST_F(EpromVariant, APageRangeThatLeavesTheDeviceIsRefusedNotShortened) {
  SimParallelMemory* flash = Insert(Part29C256());
  Select("29C256");
  const std::vector<uint8_t> data(0x100, 0x00);
  gMainBuffer->Write(data.data(), 0x7F00, 0x100);
  Range(0x7F00, 0x8000);
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("The address range 7F00h-8000h lies outside the device (0h-7FFFh) !"))
      << shell.LogText();
  EXPECT_EQ(mem()->Number(kOptEndAddress), 0x8000);
  EXPECT_EQ(flash->Writes(), 0);
}

// A pass that does not open (its range refused, or the device's start refused and aborted at
// the insertion check) fails its command before anything of the pass reaches the box: no
// routine traffic, the buffer as it was, the chip untouched. For the byte, word and page
// groups alike.
TEST_F(EpromVariant, APassThatDoesNotOpenSendsNothingOfThePass) {
  struct Sample {
    const char* device;
    const SimMemoryPart& (*part)();
    int last;  // the last cell
    std::string outside;
  };
  const Sample samples[] = {
      {"27C010", &Part27C010, 0x1FFFF,
       "The address range 1FF00h-20000h lies outside the device (0h-1FFFFh) !"},
      {"27C1024", &Part27C1024, 0xFFFF,
       "The address range FF00h-10000h lies outside the device (0h-FFFFh) !"},
      {"29C256", &Part29C256, 0x7FFF,
       "The address range 7F00h-8000h lies outside the device (0h-7FFFh) !"},
  };
  struct Case {
    const char* what;
    int (TProgramableDevGroup::*command)();
    bool backwards;  // the chip sits backwards: the insertion check fails, the user aborts
  };
  const Case cases[] = {
      {"Read, range refused", &TProgramableDevGroup::Read, false},
      {"Blank check, range refused", &TProgramableDevGroup::BlankCheck, false},
      {"Verify, range refused", &TProgramableDevGroup::Verify, false},
      {"Compare, range refused", &TProgramableDevGroup::Compare, false},
      {"Read, start aborted", &TProgramableDevGroup::Read, true},
      {"Program, start aborted", &TProgramableDevGroup::Program, true},
  };
  const std::vector<uint8_t> held(0x20000, 0x5A);
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.device);
    Insert(sample.part());
    Select(sample.device);
    const int bytes = mem()->cellBytes;
    const std::vector<uint8_t> chipData = Pattern(static_cast<size_t>(sample.last + 1) * bytes, 3);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      box().Remove();
      auto chip = std::make_unique<SimParallelMemory>(sample.part());
      SimParallelMemory* memory = chip.get();
      ASSERT_TRUE(box().Insert(std::move(chip),
                               c.backwards ? SimPlacement::Reversed() : SimPlacement::Correct()));
      memory->Load(0, chipData);
      gMainBuffer->Write(held.data(), 0, static_cast<int>(gMainBuffer->Size()));
      mem()->options->optionFlags |= MEMOPT_INSERTION_TEST;
      shell.boxAnswers = {kIdAbort};
      if (c.backwards)
        Range(0, 0x3F);
      else
        Range(sample.last - 0xFF, sample.last + 1);
      shell.Clear();
      ScopedTracing tracing(box());
      tracing.driver.recording = true;
      EXPECT_EQ(Command(c.command), 0);
      if (c.backwards) {
        EXPECT_EQ(shell.LogLines(kMsgError).size(), 1u) << shell.LogText();
      } else {
        EXPECT_TRUE(shell.Logged(sample.outside)) << shell.LogText();
      }
      EXPECT_EQ(Joined(tracing.driver.trace), "") << "the pass reached the box";
      const int size = static_cast<int>(gMainBuffer->Size());
      EXPECT_EQ(BufferBytes(0, size), std::vector<uint8_t>(static_cast<size_t>(size), 0x5A));
      EXPECT_EQ(memory->Writes(), 0);
    }
    box().Remove();
  }
}

TEST_F(EpromVariant, APageSizeThatIsNotAPowerOfTwoIsRefused) {
  Insert(Part29C256());
  for (const char* size : {"48", "0"}) {
    SCOPED_TRACE(size);
    SelectVariant(Edited(SampleSource(1005),
                         {{"_VAR_PAGE     = 64", std::string("_VAR_PAGE     = ") + size}}),
                  "29C256");
    Range(0, 99);
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
    EXPECT_TRUE(shell.Logged(std::string("The page size ") + size +
                             " of the device is not a power of two !"))
        << shell.LogText();
  }
}

// ---- Configuration pages chosen by the script -------------------------------------------------

TEST_F(EpromVariant, TheScriptsIndexChoosesThePageAndAnIndexPastTheTableShowsTheMemoryPage) {
  Insert(Part27C010());
  struct Case {
    int code;
    const char* index;
    const TOptionLayout* expected;
  };
  const Case cases[] = {
      {1009, "7", CfgTableLayout(TCfgTable::kEpromRdCtl, 7)},
      {1009, "9", &MEMORY_CONFIG_PAGE_LAYOUT},
      {1007, "8", CfgTableLayout(TCfgTable::kAmd29, 8)},
      {1007, "16", &MEMORY_CONFIG_PAGE_LAYOUT},
      {1008, "16", CfgTableLayout(TCfgTable::kAmd29FirstPage0, 16)},
      {1008, "29", &MEMORY_CONFIG_PAGE_LAYOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.index);
    SelectVariant(Edited(SampleSource(1009),
                         {{"group 1009", "group " + std::to_string(c.code)},
                          {"_VAR_CfgIndex = 0", std::string("_VAR_CfgIndex = ") + c.index}}),
                  "27C010-RC");
    EXPECT_EQ(gCurrentGroup->pageLayouts[0], c.expected);
  }
  EXPECT_EQ(CfgTableLayout(TCfgTable::kEpromRdCtl, 7)->CheckLabel(0), std::string("HR0= 0"));
}

// The entries the layouts are known by.
TEST(EpromLayouts, TheTablesHoldTheirTellingEntries) {
  EXPECT_EQ(CfgTableSize(TCfgTable::kAmd29), 16);
  EXPECT_EQ(CfgTableSize(TCfgTable::kAmd29FirstPage0), 29);
  EXPECT_EQ(CfgTableSize(TCfgTable::kEpromRdCtl), 9);
  EXPECT_EQ(CfgTableSize(TCfgTable::k16Eprom), 35);
  EXPECT_EQ(CfgTableSize(TCfgTable::k16EpromRdCtl), 29);
  EXPECT_EQ(CfgTableSize(TCfgTable::k16EpromRdCtlDummy), 16);
  EXPECT_EQ(CfgTableSize(TCfgTable::k29Eprom), 12);
  EXPECT_EQ(CfgTableLayout(TCfgTable::k29Eprom, 12), nullptr);
  EXPECT_EQ(CfgTableLayout(TCfgTable::k29Eprom, -1), nullptr);

  struct Label {
    TCfgTable table;
    int entry;
    int bit;
    const char* text;
  };
  const Label labels[] = {
      {TCfgTable::kAmd29, 0, 0, "Protect 00>03FFFh"},
      {TCfgTable::kAmd29, 0, 7, "Protect 1C>1FFFFh"},
      {TCfgTable::kAmd29, 0, 8, "Protect 00>0FFFFh"},
      {TCfgTable::kAmd29, 0, 15, "Protect 70>7FFFFh"},
      {TCfgTable::kAmd29, 8, 31, "Protect >1FFFFFh"},
      {TCfgTable::kAmd29FirstPage0, 10, 0, "Master Lock"},
      {TCfgTable::kAmd29FirstPage0, 10, 1, "Pt.1  00>01FFFFh"},
      {TCfgTable::kAmd29FirstPage0, 10, 31, "Pt.31 3C>3DFFFFh"},
      {TCfgTable::kAmd29FirstPage0, 16, 3, "Pt.3   06>07FFFFh"},
      {TCfgTable::kAmd29FirstPage0, 16, 4, "Pt.4-Pt.123 Block"},
      {TCfgTable::kAmd29FirstPage0, 16, 8, "Pt.127 FE>FFFFFFh"},
      {TCfgTable::kAmd29FirstPage0, 16, 9, "Protect Register"},
      {TCfgTable::kAmd29FirstPage1, 0, 0, "Pt.32 3E>3FFFFFh"},
      {TCfgTable::kAmd29FirstPage1, 0, 31, "Pt.63 7C>7DFFFFh"},
      {TCfgTable::kAmd29FirstPage2, 0, 0, "Pt.64 7E>7FFFFFh"},
      {TCfgTable::kEpromRdCtl, 0, 0, "SA0       Protect"},
      {TCfgTable::kEpromRdCtl, 0, 1, "SA1-SA3   Protect"},
      {TCfgTable::kEpromRdCtl, 0, 16, "SA38      Protect"},
      {TCfgTable::kEpromRdCtl, 0, 18, "SecSi Factory Pt"},
      {TCfgTable::k16Eprom, 30, 31, "Pt. 1F0000>1FFFFF"},
      {TCfgTable::k16Eprom, 33, 0, "Protect 000>03FFFh"},
      {TCfgTable::k16Eprom, 33, 18, "Protect 3F8>3FFFFh"},
      {TCfgTable::k16Eprom, 33, 19, "Security On"},
      {TCfgTable::k16EpromRdCtl, 10, 31, "SGA31 3E>3FFFFFh"},
      {TCfgTable::k16EpromRdCtl, 11, 12, "Protect BA12-BA58"},
      {TCfgTable::k16EpromRdCtl, 11, 24, "Protect BA70"},
      {TCfgTable::k16EpromRdCtl, 20, 9, "F2 Customer Lock Bit"},
      {TCfgTable::k29Eprom, 0, 1, "Ptect F0000>FFFFFh"},
      {TCfgTable::k29Eprom, 8, 0, "Protect. GA17"},
      {TCfgTable::k29Eprom, 8, 16, "Protect. GA01"},
  };
  for (const Label& l : labels) {
    SCOPED_TRACE(l.text);
    const TOptionLayout* layout = CfgTableLayout(l.table, l.entry);
    ASSERT_NE(layout, nullptr);
    ASSERT_NE(layout->CheckLabel(l.bit), nullptr);
    EXPECT_EQ(std::string(layout->CheckLabel(l.bit)), l.text);
  }
  EXPECT_EQ(CfgTableLayout(TCfgTable::kEpromRdCtl, 0)->checkCount, 19);
  EXPECT_EQ(CfgTableLayout(TCfgTable::kAmd29FirstPage0, 10)->checkCount, 32);
  EXPECT_EQ(CfgTableLayout(TCfgTable::k16Eprom, 30)->checkCount, 32);
  EXPECT_EQ(CfgTableLayout(TCfgTable::k29Eprom, 8)->checkCount, 17);
  const TOptionLayout* numbers = CfgTableLayout(TCfgTable::kEpromRdCtl, 4);
  ASSERT_EQ(numbers->numberCount, 6);
  EXPECT_EQ(std::string(numbers->Number(0)->title), "Boundary 09-08h");
  EXPECT_EQ(std::string(numbers->Number(5)->title), "Long time");
  EXPECT_EQ(std::string(CfgTableLayout(TCfgTable::kAmd29FirstPage0, 16)->Number(3)->title),
            "Register(88H)");
  EXPECT_EQ(std::string(CfgTableLayout(TCfgTable::k29Eprom, 9)->Number(4)->title),
            "Pt Block[32-35]");
  EXPECT_EQ(std::string(CfgTableLayout(TCfgTable::kAmd29, 15)->RadioGroup(1)->title),
            "Top Protect");
  EXPECT_EQ(std::string(CfgTableLayout(TCfgTable::k16EpromRdCtlDummy, 11)->RadioGroup(0)->title),
            "DEVICE SELECT");
}

// A device with a pin-driver configuration of its own has it in the box for the command; the
// box has the selected configuration back when the command ends.
TEST_F(EpromVariant, ADevicesOwnPinDriverImageIsReplacedWhenTheCommandEnds) {
  ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
  SelectVariant(Edited(SampleSource(1000),
                       {{"family EPROM27 {",
                         "routine DevicePins type 5 {\n  fill 2778, 0x5A\n}\n\nfamily EPROM27 {"},
                        {"  bind SetAddress = SetAddress",
                         "  bind SetAddress = SetAddress\n  bind _FUN_XC3030Data = DevicePins"}}),
                "27C256");
  Range(0, 0x3F);
  const std::vector<uint8_t> selected(gPinDriverImage, gPinDriverImage + kPinDriverImageSize);
  const uint32_t sent = box().Stats().commands[0x38];
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  // The gate's (the resident configuration is another), the device's, the selected one again.
  EXPECT_EQ(box().Stats().commands[0x38] - sent, 3u);
  EXPECT_EQ(box().DriverImage(), selected);
}

// The pin-driver image a device's routines choose goes with the device: the next device (of
// another group's script, selected with nothing assembled between them) starts from image 0,
// which the gate gives the box (whose resident image is image 1) before its first command.
TEST_F(EpromVariant, ThePinDriverImageADeviceChoseGoesWithIt) {
  SelectVariant(Edited(SampleSource(1000), {{"  function _FUN_POWERON {\n",
                                             "  function _FUN_POWERON {\n    DRIVER_IMAGE  1\n"}}),
                "27C256");
  EXPECT_EQ(PinDriverImageIndex(), 1);
  const uint32_t before = box().Stats().commands[0x38];
  ASSERT_EQ(gCurrentGroup->BeginOperation(), 1) << shell.LogText();
  EXPECT_EQ(box().Stats().commands[0x38] - before, 0u);
  Select("27C010");
  EXPECT_EQ(PinDriverImageIndex(), 0);
  const uint32_t sent = box().Stats().commands[0x38];
  ASSERT_EQ(gCurrentGroup->BeginOperation(), 1) << shell.LogText();
  EXPECT_EQ(box().Stats().commands[0x38] - sent, 1u);
  EXPECT_EQ(
      box().DriverImage(),
      std::vector<uint8_t>(gBuiltinDriverImages[0], gBuiltinDriverImages[0] + kPinDriverImageSize));
}

}  // namespace
}  // namespace zx::test
