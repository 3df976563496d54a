// Every operation option that the flash groups read, tried both ways on the sample flash
// parts: the command runs with the option off and again with it on, from the same chip and
// buffer, with the other options where the option's effect shows, and the test expects the
// exact lines of the log and the questions in which the two runs differ, each run's result,
// and what the option does to the chip.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/groups/flash_groups.h"
#include "engine/groups/qx_mem_group.h"
#include "sim/sim_flash.h"
#include "tests/groups/flash_fixture.h"
#include "tests/groups/group_slots.h"
#include "tests/support/list_parts.h"
#include "tests/support/option_trace.h"

namespace zx::test {
namespace {

// A sample flash part and the words its cases run over (the erase range is the sector of
// those words).
struct Part {
  const char* device;
  SimFlashConfig (*config)();
  int cellBytes;
  int32_t first, last;
  int32_t eraseFirst, eraseLast;
};
const Part k29F040 = {"29F040", &Flash29F040, 1, 0x40, 0x13F, 0, 0xFFFF};
const Part k29F16KW = {"29F16KW", &Flash29F16KW, 2, 0x40, 0x13F, 0, 0xFFF};

// What the chip holds before each run: nothing (blank), the buffer's data, the data but for
// one word (the word 20h into the range differs), other data (each byte the complement of
// the buffer's: programming over it fails), one word of the data and blank elsewhere; or the
// socket is empty.
enum class Before { kBlank, kHoldsData, kWrongWord, kOtherData, kOneWordUsed, kEmptySocket };
constexpr int32_t kWordInto = 0x20;
constexpr int kSeed = 9;

// The flag word, radio values and the protection bits of the configuration map (word 0: the
// sectors that Protect protects; the first sector where none are given).
struct Settings {
  uint32_t flags;
  std::vector<std::pair<int, uint16_t>> radios;
  uint32_t protectionBits = 0x01;
};
Settings Off(uint32_t others) {
  return {others, {}};
}
Settings On(uint32_t others, uint32_t flag) {
  return {others | flag, {}};
}
Settings Radios(std::vector<std::pair<int, uint16_t>> radios) {
  return {0, std::move(radios)};
}

// What the option does to the chip besides the lines: nothing (both runs leave it alike), or
// only the run with it on (off) programs the range with the buffer's data and the other run
// leaves the chip as it was (kDataOnlyOn: the other run leaves something else in the range),
// or only the run with it on leaves the first sector protected, or only the run with it off
// erases the range.
enum class Effect {
  kSameChip,
  kProgrammedOnlyOn,
  kProgrammedOnlyOff,
  kDataOnlyOn,
  kProtectedOnlyOn,
  kErasedOnlyOff,
};

struct Case {
  const char* name;
  const Part* part;
  bool otherDevice;  // the part answers another device code (77h) than the device's
  Slot slot;
  Before before;
  Settings off, on;
  std::deque<int> answers;
  int resultOff, resultOn;
  std::vector<std::string> diff;
  Effect effect = Effect::kSameChip;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

constexpr uint32_t kIns = MEMOPT_INSERTION_TEST;
constexpr uint32_t kId = MEMOPT_DEVICE_ID_CHECK;
constexpr uint32_t kBlank = MEMOPT_BLANK_CHECK;
constexpr uint32_t kProg = MEMOPT_PROGRAM;
constexpr uint32_t kVfy = MEMOPT_VERIFY;

// clang-format off
const Case kCases[] = {
    {"Read: Insertion Test", &k29F040, false, kRead, Before::kEmptySocket,
     Off(0), On(0, kIns), {kIdAbort}, 1, 0,
     {"- 2 Reading Configuration .....", "- 2 Reading .....", "- 2 Read completed !",
      "- 2 Read Checksum = 07F70100h ", "+ 3 No device on socket !", "+ ? No device on socket !",
      "+ 3 Read Aborted !", "+ 4 Read error found !", "+ 2 Read Checksum = 07F78080h "}},
    {"Read: Device ID Check", &k29F040, true, kRead, Before::kHoldsData,
     Off(0), On(0, kId), {kIdAbort}, 1, 0,
     {"- 2 Reading Configuration .....", "- 2 Reading .....", "- 2 Read completed !",
      "+ 3 Device Code unmatched ! (0077h)", "+ ? Device ID unmatched, do you want to retry ?",
      "+ 4 Read error found !"}},
    {"Erase: ID Check before Erase", &k29F040, true, kErase, Before::kHoldsData,
     Off(kId), On(kId, MEMOPT_ID_CHECK_BEFORE_ERASE), {kIdAbort}, 1, 0,
     {"- 2 UnProtecting .....", "- 2 Erasing .....", "- 2 Erase completed !",
      "+ 3 Device Code unmatched ! (0077h)", "+ ? Device ID unmatched, do you want to retry ?",
      "+ 4 Erase error found !"},
     Effect::kErasedOnlyOff},
    {"Erase: ID Check before Erase without the ID check", &k29F040, true, kErase,
     Before::kHoldsData, Off(0), On(0, MEMOPT_ID_CHECK_BEFORE_ERASE), {kIdAbort}, 1, 1, {}},
    {"Program: Force Erase", &k29F040, false, kProgram, Before::kOtherData,
     Off(kProg), On(kProg, MEMOPT_FORCE_ERASE), {}, 0, 1,
     {"+ 2 UnProtecting .....", "+ 2 Erasing .....", "- 4 Buffer Address 40h",
      "- 4 Device Address 40h", "- 4 Expect Data 09h", "- 4 Device Data 00h",
      "- 4 Program error found !", "+ 2 Program completed !"},
     Effect::kDataOnlyOn},
    {"Program: Force Erase skips the ID check", &k29F040, true, kProgram, Before::kBlank,
     Off(kId | kProg), On(kId | kProg, MEMOPT_FORCE_ERASE), {kIdAbort}, 0, 1,
     {"- 3 Device Code unmatched ! (0077h)", "- ? Device ID unmatched, do you want to retry ?",
      "- 4 Program error found !", "+ 2 UnProtecting .....", "+ 2 Erasing .....",
      "+ 2 Programming .....", "+ 2 Program completed !"},
     Effect::kProgrammedOnlyOn},
    {"Program: ID Check before Erase with Force Erase", &k29F040, true, kProgram, Before::kBlank,
     Off(kId | kProg | MEMOPT_FORCE_ERASE),
     On(kId | kProg | MEMOPT_FORCE_ERASE, MEMOPT_ID_CHECK_BEFORE_ERASE), {kIdAbort}, 1, 0,
     {"- 2 UnProtecting .....", "- 2 Erasing .....", "- 2 Programming .....",
      "- 2 Program completed !", "+ 3 Device Code unmatched ! (0077h)",
      "+ ? Device ID unmatched, do you want to retry ?", "+ 4 Program error found !"},
     Effect::kProgrammedOnlyOff},
    {"Program: Blank Check", &k29F040, false, kProgram, Before::kBlank,
     Off(kProg), On(kProg, kBlank), {}, 1, 1,
     {"+ 2 Blank Checking ....."}},
    {"Program: Blank Check finds data", &k29F040, false, kProgram, Before::kOneWordUsed,
     Off(kProg), On(kProg, kBlank), {kIdCancel}, 1, 0,
     {"- 2 Programming .....", "- 2 Program completed !", "+ 2 Blank Checking .....",
      "+ 4 Blank checking error on Device Address 60h",
      "+ ? Device is not blank, do you still want to program ?", "+ 4 Program error found !"},
     Effect::kProgrammedOnlyOff},
    {"Program: Auto Erase after the blank check", &k29F040, false, kProgram, Before::kOneWordUsed,
     Off(kBlank | kProg), On(kBlank | kProg, MEMOPT_AUTO_ERASE), {kIdCancel}, 0, 1,
     {"- ? Device is not blank, do you still want to program ?", "- 4 Program error found !",
      "+ 2 UnProtecting .....", "+ 2 Erasing .....", "+ 2 Programming .....",
      "+ 2 Program completed !"},
     Effect::kProgrammedOnlyOn},
    {"Program: Auto Erase is read only after a blank check", &k29F040, false, kProgram,
     Before::kOtherData, Off(kProg), On(kProg, MEMOPT_AUTO_ERASE), {}, 0, 0, {}},
    {"Program: Program", &k29F040, false, kProgram, Before::kBlank,
     Off(kVfy), On(kVfy, kProg), {}, 0, 1,
     {"+ 2 Programming .....", "- 4 Buffer Address 40h", "- 4 Device Address 40h",
      "- 4 Expect Data 09h", "- 4 Device Data FFh", "- 4 Program error found !",
      "+ 2 Verifying at 5.25V", "+ 2 Program completed !"},
     Effect::kProgrammedOnlyOn},
    {"Program: Verify", &k29F040, false, kProgram, Before::kBlank,
     Off(kProg), On(kProg, kVfy), {}, 1, 1,
     {"+ 2 Verifying at 4.75V", "+ 2 Verifying at 5.25V"}},
    {"Program: Protect", &k29F040, false, kProgram, Before::kBlank,
     Off(kProg | kVfy), On(kProg | kVfy, MEMOPT_PROTECT), {}, 1, 1,
     {"+ 2 Writing configured protection option ..."},
     Effect::kProtectedOnlyOn},
    {"Program: the sectors of the configuration map", &k29F040, false, kProgram, Before::kBlank,
     {kProg | kVfy | MEMOPT_PROTECT, {}, 0x00}, {kProg | kVfy | MEMOPT_PROTECT, {}, 0x01}, {},
     1, 1, {}, Effect::kProtectedOnlyOn},
    {"Program: Protect needs the verify step", &k29F040, false, kProgram, Before::kBlank,
     Off(kProg), On(kProg, MEMOPT_PROTECT), {}, 1, 1, {}},
    {"Erase: Blank Check", &k29F040, false, kErase, Before::kHoldsData,
     Off(0), On(0, kBlank), {}, 1, 1,
     {"+ 2 Blank Checking ....."}},
    {"Verify: the levels 10 %", &k29F040, false, kVerify, Before::kHoldsData,
     Radios({{kRadioVerifyFactors, 0}}), Radios({{kRadioVerifyFactors, 1}}), {}, 1, 1,
     {"- 2 Verifying at 4.75V", "- 2 Verifying at 5.25V", "+ 2 Verifying at 4.5V",
      "+ 2 Verifying at 5.5V"}},
    {"Verify: once", &k29F040, false, kVerify, Before::kHoldsData,
     Radios({{kRadioVerifyFactors, 0}}), Radios({{kRadioVerifyFactors, 2}}), {}, 1, 1,
     {"- 2 Verifying at 4.75V", "- 2 Verifying at 5.25V", "+ 2 Verifying at 5V"}},
    {"Verify: the second verify radio is not read without level settings", &k29F040, false,
     kVerify, Before::kHoldsData, Radios({{kRadioVerifyLevels, 0}}),
     Radios({{kRadioVerifyLevels, 1}}), {}, 1, 1, {}},
    {"Address table Verify: once at the nominal level", &k29F16KW, false, kVerify,
     Before::kHoldsData, Radios({{kRadioVerifyLevels, 0}}), Radios({{kRadioVerifyLevels, 1}}),
     {}, 1, 1,
     {"- 2 Verifying at 4.5V", "- 2 Verifying at 5.5V", "+ 2 Verifying at 5V"}},
    {"Address table Verify: the factors are not read with level settings", &k29F16KW, false,
     kVerify, Before::kHoldsData, Radios({{kRadioVerifyFactors, 0}}),
     Radios({{kRadioVerifyFactors, 2}}), {}, 1, 1, {}},
};
// clang-format on

class FlashOptionEffects : public FlashTest, public ::testing::WithParamInterface<Case> {
 protected:
  struct Run {
    int result = -1;
    std::vector<std::string> trace;
    std::vector<uint8_t> chipBefore, chipAfter, buffer;
    bool protectedAfter = false;
  };

  void SetUp() override {
    const Case& c = GetParam();
    Start(c.part->config(), c.part->device);
    for (int radio : {kRadioVerifyFactors, kRadioAutoIncFormat, kRadioVerifyLevels})
      defaultRadios_.emplace_back(radio, g->Options()->radioValues[radio]);
  }

  // The range's bytes of an image.
  std::vector<uint8_t> Inside(const std::vector<uint8_t>& image) const {
    const size_t from = static_cast<size_t>(GetParam().part->first * GetParam().part->cellBytes);
    const size_t to = static_cast<size_t>((GetParam().part->last + 1) * GetParam().part->cellBytes);
    return zx::test::Slice(image, from, to);
  }

  void PutChip() {
    const Case& c = GetParam();
    const Part& p = *c.part;
    box().Remove();
    flash = nullptr;
    const int size = gMainBuffer->Size();
    gMainBuffer->Write(std::vector<uint8_t>(static_cast<size_t>(size), 0xFF).data(), 0, size);
    const size_t n = static_cast<size_t>((p.last - p.first + 1) * p.cellBytes);
    data_ = Pattern(n, kSeed);
    Fill(data_, p.first * p.cellBytes);
    Range(p.first, p.last);
    EraseRange(p.eraseFirst, p.eraseLast);
    if (c.before == Before::kEmptySocket) return;
    SimFlashConfig config = p.config();
    if (c.otherDevice) config.device = 0x77;
    auto chip = std::make_unique<SimNorFlash>(config);
    flash = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    const uint32_t first = static_cast<uint32_t>(p.first);
    const size_t word = static_cast<size_t>(kWordInto * p.cellBytes);
    std::vector<uint8_t> bytes = data_;
    switch (c.before) {
      case Before::kBlank:
      case Before::kEmptySocket:
        return;
      case Before::kHoldsData:
        break;
      case Before::kWrongWord:
        bytes[word] ^= 0x24;
        break;
      case Before::kOtherData:
        for (uint8_t& b : bytes)
          b = static_cast<uint8_t>(~b);
        break;
      case Before::kOneWordUsed:
        bytes.assign(bytes.size(), 0xFF);
        for (int i = 0; i < p.cellBytes; ++i)
          bytes[word + static_cast<size_t>(i)] = data_[word + static_cast<size_t>(i)];
        break;
    }
    flash->Load(first, bytes);
  }

  Run RunWith(const Settings& settings) {
    const Case& c = GetParam();
    Run run;
    PutChip();
    if (flash) run.chipBefore = flash->Bytes();
    g->options->optionFlags = settings.flags;
    for (const auto& [radio, value] : defaultRadios_)
      g->options->radioValues[radio] = value;
    for (const auto& [radio, value] : settings.radios)
      g->options->radioValues[radio] = value;
    if (g->configMap != nullptr) ProtectionBits(settings.protectionBits);
    shell.Clear();
    shell.boxAnswers = c.answers;
    run.result = Command(c.slot);
    run.trace = CommandTrace(shell);
    if (flash) {
      run.chipAfter = flash->Bytes();
      run.protectedAfter = flash->Protected(0);
    }
    run.buffer = BufferBytes(0, gMainBuffer->Size());
    return run;
  }

  std::vector<uint8_t> data_;
  std::vector<std::pair<int, uint16_t>> defaultRadios_;
};

INSTANTIATE_TEST_SUITE_P(Flash, FlashOptionEffects, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return test::TestNameOf(param.param.name); });

TEST_P(FlashOptionEffects, OffAndOnDifferAsTheOptionSays) {
  const Case& c = GetParam();
  const Run off = RunWith(c.off);
  const Run on = RunWith(c.on);
  test::ExpectOffAndOn(off, on, c);
  switch (c.effect) {
    case Effect::kSameChip:
      EXPECT_EQ(off.chipAfter, on.chipAfter);
      EXPECT_EQ(off.protectedAfter, on.protectedAfter);
      break;
    case Effect::kProgrammedOnlyOn:
      EXPECT_EQ(off.chipAfter, off.chipBefore);
      EXPECT_EQ(Inside(on.chipAfter), data_);
      break;
    case Effect::kProgrammedOnlyOff:
      EXPECT_EQ(on.chipAfter, on.chipBefore);
      EXPECT_EQ(Inside(off.chipAfter), data_);
      break;
    case Effect::kErasedOnlyOff:
      EXPECT_EQ(Inside(off.chipAfter), std::vector<uint8_t>(data_.size(), 0xFF));
      EXPECT_EQ(on.chipAfter, on.chipBefore);
      break;
    case Effect::kDataOnlyOn:
      EXPECT_NE(Inside(off.chipAfter), data_);
      EXPECT_EQ(Inside(on.chipAfter), data_);
      break;
    case Effect::kProtectedOnlyOn:
      EXPECT_FALSE(off.protectedAfter);
      EXPECT_TRUE(on.protectedAfter);
      break;
  }
}

// Auto-Increment on a flash part: the serial (ASCII hex, 40h to 43h, one digit in lower case)
// is tidied before it is programmed and advanced in the buffer only when the option is set;
// without the option the bytes are programmed as they stand.
TEST_F(FlashTest, AutoIncrementWritesAndAdvancesTheSerialOnlyWhenSet) {
  std::vector<std::string> traces[2];
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "Auto-Increment on" : "Auto-Increment off");
    if (g == nullptr) {
      Start(Flash29F040(), "29F040");
    } else {
      box().Remove();
      auto chip = std::make_unique<SimNorFlash>(Flash29F040());
      flash = chip.get();
      ASSERT_TRUE(box().Insert(std::move(chip)));
    }
    Fill(Pattern(0x100, kSeed));
    const char serial[] = "12fF";
    gMainBuffer->Write(serial, 0x40, 4);
    Range(0, 0xFF);
    Flags(on ? MEMOPT_PROGRAM | MEMOPT_AUTO_INCREMENT : uint32_t{MEMOPT_PROGRAM});
    g->options->radioValues[kRadioAutoIncFormat] = 1;
    g->Number(kFlashAutoIncStart) = 0x43;
    g->Number(kFlashAutoIncEnd) = 0x40;
    g->Number(kFlashAutoIncValue) = 1;
    EXPECT_EQ(g->GetAutoIncText(), on ? "Cur.Auto.Inc.Data = 12FF" : "");
    shell.Clear();
    ASSERT_EQ(Command(kProgram), 1) << shell.LogText();
    traces[on] = CommandTrace(shell);
    const std::vector<uint8_t> chip = flash->Bytes();
    EXPECT_EQ(std::string(chip.begin() + 0x40, chip.begin() + 0x44), on ? "12FF" : "12fF");
    const std::vector<uint8_t> field = BufferBytes(0x40, 4);
    EXPECT_EQ(std::string(field.begin(), field.end()), on ? "1300" : "12fF");
  }
  EXPECT_EQ(TraceDiff(traces[0], traces[1]),
            std::vector<std::string>{"+ 1 Auto. Increment Data = 12FF"});
}

}  // namespace
}  // namespace zx::test
