// Every operation option of the memory, EPROM, special-memory and microcontroller families
// that a group reads, tried both ways: the command runs with the option off and again with it
// on, from the same chip and buffer, with the other options where the option's effect shows,
// and the test expects the exact lines of the log and the questions in which the two runs
// differ, each run's result, and what the option does to the chip (or to the buffer). The
// verify passes of both runs are held to their supply levels by the fixture's Command.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_mcu51.h"
#include "sim/sim_parallel_memory.h"
#include "tests/groups/code_devices.h"
#include "tests/groups/group_slots.h"
#include "tests/support/option_trace.h"

namespace zx::test::codes {
namespace {

// ---- The devices --------------------------------------------------------------------------

// A 27C010 of another maker: its identification does not match the device's.
const SimMemoryPart& OtherMaker27C010() {
  static const SimMemoryPart part = [] {
    SimMemoryPart p = Part27C010();
    p.makerCode = 0x01;
    return p;
  }();
  return part;
}
std::unique_ptr<Chip> OtherEprom27C010(SimBox& box) {
  return Put<SimParallelMemory, ParallelChip>(box, std::cref(OtherMaker27C010()));
}

// A device of the table and the range its cases run over.
struct Target {
  Device device;
  uint32_t first, last;
  int cellBytes;
  bool planes = false;
};

// clang-format off
const Target kMemory27C256 = {MemoryDevice(1000), 0x30, 0x8F, 1};
const Target kEprom27C010 = {MemoryDevice(1001), 0x30, 0x8F, 1};
const Target kEprom27C010OtherMaker = {Variant(MemoryDevice(1001), {}, &OtherEprom27C010),
                                       0x30, 0x8F, 1};
const Target kEeprom28C256 = {MemoryDevice(1002), 0x30, 0x8F, 1};
const Target kAmd29F010 = {MemoryDevice(1007), 0x30, 0x8F, 1};
const Target kRapid27C010 = {MemoryDevice(1006), 0x30, 0x8F, 1};
const Target kMpu89C51 = {MemoryDevice(1012), 0x30, 0x8F, 1};
const Target kXmpu89C51 = {MemoryDevice(1013), 0x30, 0x8F, 1};
// The same 89C51 listed under another maker: its signature does not match.
const Target kXmpu89C51OtherMaker = {
    Variant(MemoryDevice(1013), {{"maker 0x1E", "maker 0x1F"}}), 0x30, 0x8F, 1};
const Target kCypress89C51 = {MemoryDevice(1011), 0x30, 0x8F, 1};
const Target kMotorola89C51 = {MemoryDevice(1014), 0x30, 0x8F, 1};
const Target kPic16F84 = {MemoryDevice(1015), 0x30, 0x8F, 2};
const Target kXilinx17S32 = {MemoryDevice(1017), 0, 0x7FF, 2, true};
const Target kEncAry87C51 = {MemoryDevice(1018), 0x30, 0x8F, 1};
// clang-format on

// ---- The cases ------------------------------------------------------------------------------

// What the chip and the buffer hold before each run. The buffer holds a pattern over the
// range; the chip is blank, or holds the pattern, or holds it but for one cell (kWrongCell:
// the cell 20h into the range differs in two bits), or is blank but for one cell that holds
// its data already (kOneCellUsed), or has a cell whose bit 0 cannot be programmed (kStuckCell,
// the same cell); or the socket is empty.
enum class Before { kBlank, kHoldsData, kWrongCell, kOneCellUsed, kStuckCell, kEmptySocket };
constexpr uint32_t kCellInto = 0x20;
// The seed of the buffer's pattern (which programs bit 0 of that cell).
constexpr int kSeed = 4;

// The options of one run: the flag word, radio values, and the radio values and flag word of
// configuration page 0 (as ChooseProtection of the chip's view leaves them where none are
// given).
struct Settings {
  uint32_t flags;
  std::vector<std::pair<int, uint16_t>> radios;
  std::vector<std::pair<int, uint16_t>> pageRadios = {};
  int64_t pageFlags = -1;
};

// What the option does besides the lines: nothing to the chip (both runs leave it alike), or
// only the run with it on (off) programs the range, or only the run with it on protects the
// chip, programs the 8051's encryption array with the key (kKeyOnlyOn), or decodes what it
// read with the key (kDecodedOnlyOn).
enum class Effect {
  kSameChip,
  kProgrammedOnlyOn,
  kProgrammedOnlyOff,
  kProtectedOnlyOn,
  kKeyOnlyOn,
  kDecodedOnlyOn,
};

struct Case {
  const char* name;
  const Target* target;
  Slot slot;
  Before before;
  Settings off, on;
  std::deque<int> answers;  // the answers to the questions of each run
  int resultOff, resultOn;
  std::vector<std::string> diff;  // the trace lines that differ (option_trace.h)
  Effect effect = Effect::kSameChip;
  bool endsBeforeReset = false;  // a run stops at a missing function, before the device's reset
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// A flag tried off and on over the other flags.
Settings Off(uint32_t others) {
  return {others, {}};
}
Settings On(uint32_t others, uint32_t flag) {
  return {others | flag, {}};
}
// Radio values tried one way and the other, with no flag set.
Settings Radios(std::vector<std::pair<int, uint16_t>> radios) {
  return {0, std::move(radios)};
}

constexpr uint32_t kBlank = MEMOPT_BLANK_CHECK;
constexpr uint32_t kProg = MEMOPT_PROGRAM;
constexpr uint32_t kVfy = MEMOPT_VERIFY;

// clang-format off
const Case kCases[] = {
    // ---- The memory group's loop and Program (27C256, a UV EPROM: no erase, no protection) ----
    {"1000 Program: Blank Check", &kMemory27C256, kProgram, Before::kBlank,
     Off(kProg), On(kProg, kBlank), {}, 1, 1,
     {"+ 1 Blank checking..."}},
    {"1000 Program: Blank Check finds data", &kMemory27C256, kProgram, Before::kOneCellUsed,
     Off(kProg), On(kProg, kBlank), {kIdCancel}, 1, 0,
     {"- 1 Programming...", "- 2 Programming complete.",
      "+ 1 Blank checking...", "+ 3 Device is not blank !", "+ 1 Blank state    : FF",
      "+ 1 Device data    : E4", "+ 1 Stop at device address : (hex)50, (dec)80 ",
      "+ ? Device is not blank, do you still want to program ?"},
     Effect::kProgrammedOnlyOff},
    {"1000 Program: Program", &kMemory27C256, kProgram, Before::kBlank,
     Off(kVfy), On(kVfy, kProg), {}, 0, 1,
     {"+ 1 Programming...", "- 3 Verify error !", "- 1 Buffer data    : 04",
      "- 1 Device data    : FF", "- 1 Stop at device address : (hex)30, (dec)48 ",
      "+ 1 Verifying at 5.25V", "+ 2 Programming complete."},
     Effect::kProgrammedOnlyOn},
    {"1000 Program: Verify", &kMemory27C256, kProgram, Before::kBlank,
     Off(kProg), On(kProg, kVfy), {}, 1, 1,
     {"+ 1 Verifying at 4.75V", "+ 1 Verifying at 5.25V"}},
    {"1000 Program: Protect without a protection routine", &kMemory27C256, kProgram,
     Before::kBlank, Off(kProg), On(kProg, MEMOPT_PROTECT), {}, 1, 0,
     {"- 2 Programming complete.", "+ 1 Writing configured protection option ...",
      "+ 5 Function code has not been initialized yet !"},
     Effect::kSameChip, true},
    {"1000 Program: Omit Prog Err Data", &kMemory27C256, kProgram, Before::kStuckCell,
     Off(kProg), On(kProg, MEMOPT_OMIT_PROG_ERR_DATA), {}, 0, 0,
     {"- 1 Buffer data    : E4", "- 1 Device data    : E5"}},
    {"1000 Program: Omit Err Data", &kMemory27C256, kProgram, Before::kStuckCell,
     Off(kProg), On(kProg, MEMOPT_OMIT_ERR_DATA), {}, 0, 0,
     {"- 1 Buffer data    : E4", "- 1 Device data    : E5"}},
    {"1000 Verify: Omit Err Data", &kMemory27C256, kVerify, Before::kWrongCell,
     Off(0), On(0, MEMOPT_OMIT_ERR_DATA), {}, 0, 0,
     {"- 1 Buffer data    : E4", "- 1 Device data    : C0"}},
    {"1000 Verify: Omit Prog Err Data keeps a verify error's data", &kMemory27C256, kVerify,
     Before::kWrongCell, Off(0), On(0, MEMOPT_OMIT_PROG_ERR_DATA), {}, 0, 0, {}},
    {"1000 Blank Check: Omit Err Data", &kMemory27C256, kBlankCheck, Before::kOneCellUsed,
     Off(0), On(0, MEMOPT_OMIT_ERR_DATA), {}, 0, 0,
     {"- 1 Blank state    : FF", "- 1 Device data    : E4"}},
    {"1000 Verify: Omit Err Addr", &kMemory27C256, kVerify, Before::kWrongCell,
     Off(0), On(0, MEMOPT_OMIT_ERR_ADDR), {}, 0, 0,
     {"- 1 Stop at device address : (hex)50, (dec)80 "}},
    {"1000 Verify: Dec Err Addr", &kMemory27C256, kVerify, Before::kWrongCell,
     Off(0), On(0, MEMOPT_DEC_ERR_ADDR), {}, 0, 0,
     {"- 1 Stop at device address : (hex)50, (dec)80 ",
      "+ 1 Stop at device address : (hex)4f, (dec)79 "}},
    {"1000 Verify: Omit Err Addr hides Dec Err Addr", &kMemory27C256, kVerify,
     Before::kWrongCell, Off(MEMOPT_OMIT_ERR_ADDR),
     On(MEMOPT_OMIT_ERR_ADDR, MEMOPT_DEC_ERR_ADDR), {}, 0, 0, {}},
    {"1000 Read: Insertion Test", &kMemory27C256, kRead, Before::kEmptySocket,
     Off(0), On(0, MEMOPT_INSERTION_TEST), {kIdAbort}, 1, 0,
     {"- 2 Read complete.", "- 2 Read Checksum = 007F2060h ", "+ 3 No device on socket !",
      "+ ? No device on socket !", "+ 2 Read Checksum = 007F4B90h "}},
    {"1000 Read: Device ID Check without an identification routine", &kMemory27C256, kRead,
     Before::kHoldsData, Off(0), On(0, MEMOPT_DEVICE_ID_CHECK), {}, 1, 1, {}},
    {"1000 Verify: the levels 10 %", &kMemory27C256, kVerify, Before::kHoldsData,
     Radios({{kRadioVerifyFactors, 0}}), Radios({{kRadioVerifyFactors, 1}}), {}, 1, 1,
     {"- 1 Verifying at 4.75V", "- 1 Verifying at 5.25V", "+ 1 Verifying at 4.5V",
      "+ 1 Verifying at 5.5V"}},
    {"1000 Verify: once", &kMemory27C256, kVerify, Before::kHoldsData,
     Radios({{kRadioVerifyFactors, 0}}), Radios({{kRadioVerifyFactors, 2}}), {}, 1, 1,
     {"- 1 Verifying at 4.75V", "- 1 Verifying at 5.25V", "+ 1 Verifying at 5V"}},
    {"1000 Verify: the second verify radio is not read without level settings",
     &kMemory27C256, kVerify, Before::kHoldsData, Radios({{kRadioVerifyLevels, 0}}),
     Radios({{kRadioVerifyLevels, 1}}), {}, 1, 1, {}},
    // ---- The EPROM stream ----
    {"1001 Read: Device ID Check", &kEprom27C010OtherMaker, kRead, Before::kHoldsData,
     Off(0), On(0, MEMOPT_DEVICE_ID_CHECK), {kIdAbort}, 1, 0,
     {"- 2 Read complete.", "+ 3 Manufacturer's Code unmatched ! (0001h)",
      "+ ? Device ID unmatched, do you want to retry ?"}},
    {"1001 Read: Device ID Check ignored", &kEprom27C010OtherMaker, kRead, Before::kHoldsData,
     Off(0), On(0, MEMOPT_DEVICE_ID_CHECK), {kIdIgnore}, 1, 1,
     {"+ 3 Manufacturer's Code unmatched ! (0001h)",
      "+ ? Device ID unmatched, do you want to retry ?"}},
    {"1001 Verify: the stream's stop line is not optional", &kEprom27C010, kVerify,
     Before::kWrongCell, Off(0), On(0, MEMOPT_OMIT_ERR_ADDR | MEMOPT_DEC_ERR_ADDR), {}, 0, 0, {}},
    {"1001 Verify: Omit Err Data", &kEprom27C010, kVerify, Before::kWrongCell,
     Off(0), On(0, MEMOPT_OMIT_ERR_DATA), {}, 0, 0,
     {"- 1 Buffer data    : E4", "- 1 Device data    : C0"}},
    {"1007 Secure: the sectors of the configuration page", &kAmd29F010, kSecure,
     Before::kHoldsData, {0, {}, {}, 0x00}, {0, {}, {}, 0x80}, {}, 1, 1, {},
     Effect::kProtectedOnlyOn},
    {"1006 Program: no protection step", &kRapid27C010, kProgram, Before::kBlank,
     Off(kProg), On(kProg, MEMOPT_PROTECT), {}, 1, 1, {}},
    // ---- Erase before programming (the EEPROM erases by passes) ----
    {"1002 Program: Auto Erase after the blank check", &kEeprom28C256, kProgram,
     Before::kOneCellUsed, Off(kBlank | kProg), On(kBlank | kProg, MEMOPT_AUTO_ERASE),
     {kIdCancel}, 0, 1,
     {"- ? Device is not blank, do you still want to program ?", "+ 1 Erasing...",
      "+ 1 PreErasing...", "+ 1 Erasing...", "+ 1 Programming...", "+ 2 Programming complete."},
     Effect::kProgrammedOnlyOn},
    {"1002 Program: Auto Erase without a blank check", &kEeprom28C256, kProgram,
     Before::kOneCellUsed, Off(kProg), On(kProg, MEMOPT_AUTO_ERASE), {}, 1, 1,
     {"+ 1 Erasing...", "+ 1 PreErasing...", "+ 1 Erasing..."}},
    {"1002 Program: Auto Erase of a chip the blank check found blank", &kEeprom28C256, kProgram,
     Before::kBlank, Off(kBlank | kProg), On(kBlank | kProg, MEMOPT_AUTO_ERASE), {}, 1, 1, {}},
    {"1002 Program: Auto Erase without programming", &kEeprom28C256, kProgram,
     Before::kOneCellUsed, Off(kVfy), On(kVfy, MEMOPT_AUTO_ERASE), {}, 0, 0, {}},
    {"1002 Erase: Blank Check", &kEeprom28C256, kErase, Before::kHoldsData,
     Off(0), On(0, kBlank), {}, 1, 1,
     {"+ 1 Blank checking..."}},
    // ---- The microcontrollers ----
    {"1012 Program: Protect", &kMpu89C51, kProgram, Before::kBlank,
     Off(kProg), On(kProg, MEMOPT_PROTECT), {}, 1, 1,
     {"+ 1 Memory Protected."},
     Effect::kProtectedOnlyOn},
    {"1012 Program: the lock bits of the configuration page", &kMpu89C51, kProgram,
     Before::kBlank, {kProg | MEMOPT_PROTECT, {}, {{0, 0}}},
     {kProg | MEMOPT_PROTECT, {}, {{0, 1}}}, {}, 1, 1, {}, Effect::kProtectedOnlyOn},
    {"1012 Program: Omit MemProt Msg", &kMpu89C51, kProgram, Before::kBlank,
     Off(kProg | MEMOPT_PROTECT), On(kProg | MEMOPT_PROTECT, MEMOPT_OMIT_MEMPROT_MSG), {}, 1, 1,
     {"- 1 Memory Protected."}},
    {"1012 Program: Auto Erase", &kMpu89C51, kProgram, Before::kOneCellUsed,
     Off(kProg), On(kProg, MEMOPT_AUTO_ERASE), {}, 1, 1,
     {"+ 1 Erasing..."}},
    {"1013 Program: Protect", &kXmpu89C51, kProgram, Before::kBlank,
     Off(kProg), On(kProg, MEMOPT_PROTECT), {}, 1, 1,
     {"+ 1 Memory Protected."},
     Effect::kProtectedOnlyOn},
    {"1013 Read: Device ID Check", &kXmpu89C51OtherMaker, kRead, Before::kHoldsData,
     Off(0), On(0, MEMOPT_DEVICE_ID_CHECK), {kIdAbort}, 1, 0,
     {"- 2 Read complete.", "+ 3 Manufacturer's Code unmatched ! (001Eh)",
      "+ ? Device ID unmatched, do you want to retry ?"}},
    {"1013 Verify: once at the nominal level", &kXmpu89C51, kVerify, Before::kHoldsData,
     Radios({{kRadioVerifyLevels, 0}}), Radios({{kRadioVerifyLevels, 1}}), {}, 1, 1,
     {"- 1 Verifying at 4.5V", "- 1 Verifying at 5.5V", "+ 1 Verifying at 5V"}},
    {"1013 Verify: the factors are not read with level settings", &kXmpu89C51, kVerify,
     Before::kHoldsData, Radios({{kRadioVerifyFactors, 0}}), Radios({{kRadioVerifyFactors, 2}}),
     {}, 1, 1, {}},
    {"1014 Program: Omit Prog Verify", &kMotorola89C51, kProgram, Before::kBlank,
     Off(kProg), On(kProg, MEMOPT_OMIT_PROG_VERIFY), {}, 1, 1,
     {"- 1 Programming and Verifying..."}},
    {"1014 Program: Program", &kMotorola89C51, kProgram, Before::kBlank,
     Off(0), On(0, kProg), {}, 1, 1,
     {"+ 1 Programming...", "+ 1 Programming and Verifying..."},
     Effect::kProgrammedOnlyOn},
    {"1015 Verify: once at the nominal level", &kPic16F84, kVerify, Before::kHoldsData,
     Radios({{kRadioVerifyLevels, 0}}), Radios({{kRadioVerifyLevels, 1}}), {}, 1, 1,
     {"- 1 Verifying at 4.5V", "- 1 Verifying at 5.5V", "+ 1 Verifying at 5V"}},
    {"1015 Secure: the code protection of the configuration page", &kPic16F84, kSecure,
     Before::kHoldsData, {0, {}, {{1, 3}}}, {0, {}, {{1, 0}}}, {}, 1, 1, {},
     Effect::kProtectedOnlyOn},
    {"1015 Verify: Dec Err Addr of two-byte cells", &kPic16F84, kVerify, Before::kWrongCell,
     Off(0), On(0, MEMOPT_DEC_ERR_ADDR), {}, 0, 0,
     {"- 1 Stop at device address : (hex)50, (dec)80 ",
      "- 1 Stop at buffer address : (hex)a0, (dec)160 ",
      "+ 1 Stop at device address : (hex)4f, (dec)79 ",
      "+ 1 Stop at buffer address : (hex)9e, (dec)158 "}},
    // ---- The special memories ----
    {"1011 Verify: the stop lines are not optional", &kCypress89C51, kVerify, Before::kWrongCell,
     Off(0), On(0, MEMOPT_OMIT_ERR_ADDR | MEMOPT_DEC_ERR_ADDR), {}, 0, 0, {}},
    {"1017 Program: Program", &kXilinx17S32, kProgram, Before::kBlank,
     Off(0), On(0, kProg), {}, 0, 1,
     {"+ 1 Programming...", "- 1 Verifying... 2 ", "- 1 Verifying... 3 ", "- 3 Program Error !",
      "+ 2 Programming complete."},
     Effect::kProgrammedOnlyOn},
    {"1017 Program: Protect without a protection routine", &kXilinx17S32, kProgram,
     Before::kBlank, Off(kProg), On(kProg, MEMOPT_PROTECT), {}, 1, 0,
     {"- 2 Programming complete.", "+ 1 Writing configured protection option ...",
      "+ 5 Function code has not been initialized yet !"},
     Effect::kSameChip, true},
    {"1017 Program: the verify pass is not optional", &kXilinx17S32, kProgram, Before::kBlank,
     Off(kProg), On(kProg, kVfy), {}, 1, 1, {}},
    {"1018 Program: Prog Encrypt Table", &kEncAry87C51, kProgram, Before::kBlank,
     Off(kProg), On(kProg, MEMOPT_PROG_ENCRYPT_TABLE), {}, 1, 1,
     {"+ 1 Encryption Array Programming..."},
     Effect::kKeyOnlyOn},
    {"1018 Read: Decrypt While Read", &kEncAry87C51, kRead, Before::kHoldsData,
     Off(0), On(0, MEMOPT_DECRYPT_WHILE_READ), {}, 1, 1,
     {"- 2 Read Checksum = 000FBB90h ", "+ 2 Read Checksum = 000FBFE0h "},
     Effect::kDecodedOnlyOn},
};
// clang-format on

class OptionEffects : public CodeTest, public ::testing::WithParamInterface<Case> {
 protected:
  // What one run leaves.
  struct Run {
    int result = -1;
    std::vector<std::string> trace;
    std::vector<uint8_t> chipBefore, chipAfter, buffer;
    bool protectedAfter = false;
    std::vector<uint8_t> key;  // an 8051's encryption array
  };

  void SetUp() override {
    const Case& c = GetParam();
    Start(c.target->device);
    const Target& t = *c.target;
    Range(t.first, t.last, t.cellBytes, t.planes);
    for (int radio : {kRadioVerifyFactors, kRadioAutoIncFormat, kRadioVerifyLevels})
      defaultRadios_.emplace_back(radio, gCurrentGroup->Options()->radioValues[radio]);
    // An encryption array that changes what it touches.
    if (auto* g = dynamic_cast<TEncAryDevGroup*>(gCurrentGroup); g != nullptr && g->EncBuffer()) {
      TBuffer& array = *g->EncBuffer();
      for (int i = 0; i < array.Size(); ++i)
        array.SetByte(i, static_cast<uint8_t>(0x3C ^ (i * 5)));
    }
  }

  Run RunWith(const Settings& settings) {
    const Case& c = GetParam();
    Run run;
    PutChip();
    if (chip) run.chipBefore = chip->Image();
    TOptionBlock& options = *gCurrentGroup->Options();
    options.optionFlags = settings.flags;
    for (const auto& [radio, value] : defaultRadios_)
      options.radioValues[radio] = value;
    for (const auto& [radio, value] : settings.radios)
      options.radioValues[radio] = value;
    for (const auto& [radio, value] : settings.pageRadios)
      gOptionPages[0]->radioValues[radio] = value;
    if (settings.pageFlags >= 0)
      gOptionPages[0]->optionFlags = static_cast<uint32_t>(settings.pageFlags);
    shell.Clear();
    shell.boxAnswers = c.answers;
    run.result =
        Command(c.slot, c.endsBeforeReset ? SocketAfter::kDeadNotReset : SocketAfter::kDead);
    run.trace = CommandTrace(shell);
    if (chip) {
      run.chipAfter = chip->Image();
      run.protectedAfter = chip->Protected();
    }
    if (auto* mcu = dynamic_cast<SimMcu51*>(box().Chip()))
      run.key.assign(mcu->Key().begin(), mcu->Key().end());
    run.buffer = Buffer();
    return run;
  }

  // A fresh chip, and the buffer, as the case wants them before a run.
  void PutChip() {
    const Case& c = GetParam();
    box().Remove();
    chip.reset();
    std::vector<uint8_t> blankBuffer(static_cast<size_t>(gMainBuffer->Size()), 0xFF);
    gMainBuffer->Write(blankBuffer.data(), 0, gMainBuffer->Size());
    if (c.before == Before::kEmptySocket) {
      const std::vector<uint8_t> data = Pattern(range.size(), kSeed);
      for (size_t i = 0; i < range.size(); ++i)
        gMainBuffer->SetByte(static_cast<int>(range[i]), data[i]);
      return;
    }
    chip = c.target->device.chip(box());
    ASSERT_NE(chip, nullptr);
    chip->ChooseProtection();
    const std::vector<uint8_t> kept = FillRange(kSeed, true);
    const size_t cells = range.size() / static_cast<size_t>(c.target->cellBytes);
    // Each byte of a cell of the range.
    auto cellBytesAt = [&](size_t cell, auto&& each) {
      for (size_t b = 0; b < static_cast<size_t>(c.target->cellBytes); ++b)
        each(b * cells + cell);
    };
    switch (c.before) {
      case Before::kBlank:
      case Before::kEmptySocket:
        break;
      case Before::kHoldsData:
      case Before::kWrongCell:
        for (size_t i = 0; i < range.size(); ++i)
          chip->Poke(range[i], kept[i]);
        if (c.before == Before::kWrongCell) {
          cellBytesAt(kCellInto, [&](size_t i) {
            chip->Poke(range[i], chip->Takes(range[i], static_cast<uint8_t>(kept[i] ^ 0x24)));
          });
        }
        break;
      case Before::kOneCellUsed:
        cellBytesAt(kCellInto, [&](size_t i) { chip->Poke(range[i], kept[i]); });
        break;
      case Before::kStuckCell: {
        auto* memory = dynamic_cast<SimMemoryChip*>(box().Chip());
        ASSERT_NE(memory, nullptr) << "a stuck cell needs a byte-wide memory model";
        ASSERT_EQ(kept[kCellInto] & 1, 0) << "the pattern must program bit 0 of the cell";
        memory->StickBits(static_cast<uint32_t>(range[kCellInto]), 0x01, 0x01);
        break;
      }
    }
  }

  std::vector<std::pair<int, uint16_t>> defaultRadios_;
};

INSTANTIATE_TEST_SUITE_P(Memory, OptionEffects, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return test::TestNameOf(param.param.name); });

TEST_P(OptionEffects, OffAndOnDifferAsTheOptionSays) {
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
      EXPECT_EQ(Inside(on.chipAfter), Inside(on.buffer));
      break;
    case Effect::kProgrammedOnlyOff:
      EXPECT_EQ(on.chipAfter, on.chipBefore);
      EXPECT_EQ(Inside(off.chipAfter), Inside(off.buffer));
      break;
    case Effect::kProtectedOnlyOn:
      EXPECT_FALSE(off.protectedAfter);
      EXPECT_TRUE(on.protectedAfter);
      break;
    case Effect::kKeyOnlyOn: {
      // The part keeps key AND data of each byte of the array; a fresh array is blank.
      auto* g = dynamic_cast<TEncAryDevGroup*>(gCurrentGroup);
      ASSERT_NE(g, nullptr);
      std::vector<uint8_t> array(static_cast<size_t>(g->EncBuffer()->Size()));
      g->EncBuffer()->Read(array.data(), 0, g->EncBuffer()->Size());
      EXPECT_EQ(off.key, std::vector<uint8_t>(array.size(), 0xFF));
      EXPECT_EQ(on.key, array);
      EXPECT_EQ(off.chipAfter, on.chipAfter);
      break;
    }
    case Effect::kDecodedOnlyOn: {
      auto* g = dynamic_cast<TEncAryDevGroup*>(gCurrentGroup);
      ASSERT_NE(g, nullptr);
      const TBuffer& array = *g->EncBuffer();
      const std::vector<uint8_t> read = Inside(off.buffer);
      std::vector<uint8_t> decoded;
      for (size_t i = 0; i < range.size(); ++i) {
        const int key =
            array.GetByte(static_cast<int>(range[i] % static_cast<size_t>(array.Size())));
        decoded.push_back(static_cast<uint8_t>(~(read[i] ^ key)));
      }
      EXPECT_EQ(read, Inside(off.chipAfter)) << "without the option the bytes are read as they are";
      EXPECT_EQ(Inside(on.buffer), decoded);
      EXPECT_EQ(Outside(on.buffer), Outside(off.buffer));
      break;
    }
  }
}

// ---- Auto-Increment ---------------------------------------------------------------------------

// The serial number between AutoInc.End (40h) and AutoInc.Start (43h, its least significant
// end) in each notation of the "AutoInc.data format" radio, advanced by AutoInc.Value.
struct SerialCase {
  const char* name;
  uint16_t format;
  int32_t step;
  std::vector<uint8_t> before;  // the buffer's field before Program
  const char* text;             // as shown
  std::vector<uint8_t> after;   // the field after Program
};

void PrintTo(const SerialCase& c, std::ostream* out) {
  *out << c.name;
}

const SerialCase kSerialCases[] = {
    {"binary", 0, 1, {0x00, 0x00, 0x12, 0xFF}, "00 00 12 FF ", {0x00, 0x00, 0x13, 0x00}},
    {"hex", 1, 1, {'0', '0', 'A', '9'}, "00A9", {'0', '0', 'A', 'A'}},
    {"decimal", 2, 5, {'0', '1', '9', '9'}, "0199", {'0', '2', '0', '4'}},
    {"letters", 3, 1, {'A', 'A', 'Z', 'Z'}, "AAZZ", {'A', 'B', 'A', 'A'}},
};

class SerialNumbers : public CodeTest, public ::testing::WithParamInterface<SerialCase> {
 protected:
  void SetUp() override {
    Start(kMemory27C256.device);
    Range(kMemory27C256.first, kMemory27C256.last, 1);
  }
};

INSTANTIATE_TEST_SUITE_P(Formats, SerialNumbers, ::testing::ValuesIn(kSerialCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(SerialNumbers, AutoIncrementWritesAndAdvancesTheSerialOnlyWhenSet) {
  const SerialCase& c = GetParam();
  constexpr int kField = 0x40;
  std::vector<std::string> traces[2];
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "Auto-Increment on" : "Auto-Increment off");
    box().Remove();
    chip = kMemory27C256.device.chip(box());
    const std::vector<uint8_t> data = FillRange(kSeed);
    gMainBuffer->Write(c.before.data(), kField, static_cast<int>(c.before.size()));
    TOptionBlock& options = *gCurrentGroup->Options();
    options.optionFlags = on ? MEMOPT_PROGRAM | MEMOPT_AUTO_INCREMENT : uint32_t{MEMOPT_PROGRAM};
    options.radioValues[kRadioAutoIncFormat] = c.format;
    options.numbers[kOptAutoIncStart] = kField + 3;
    options.numbers[kOptAutoIncEnd] = kField;
    options.numbers[kOptAutoIncValue] = c.step;
    EXPECT_EQ(gCurrentGroup->GetAutoIncText(),
              on ? std::string("Cur.Auto.Inc.Data = ") + c.text : std::string());
    shell.Clear();
    ASSERT_EQ(Command(kProgram), 1) << shell.LogText();
    traces[on] = CommandTrace(shell);
    // The chip holds the serial as it was, the buffer the next one.
    const std::vector<uint8_t> image = chip->Image();
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + kField, image.begin() + kField + 4), c.before);
    EXPECT_EQ(BufferBytes(kField, 4), on ? c.after : c.before);
  }
  EXPECT_EQ(TraceDiff(traces[0], traces[1]),
            std::vector<std::string>{std::string("+ 1 Auto. Increment Data = ") + c.text});
}

}  // namespace
}  // namespace zx::test::codes
