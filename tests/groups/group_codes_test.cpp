// Every group code of the memory, EPROM, special-memory and microcontroller families end to end
// on the simulated programmer: Program, Verify and Read of a small range, and Erase and Secure,
// each run as the shell runs a command, with what the chip holds afterwards, the closing lines
// of the log and the result checked. A code without a sample device of its own runs on a
// variant of another sample's source.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "engine/groups/eprom16_group.h"
#include "engine/groups/eprom_group.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/mpu_group.h"
#include "engine/groups/special_mem_group.h"
#include "sim/sim_eprom.h"
#include "sim/sim_flash29f010.h"
#include "tests/groups/group_codes.h"

namespace zx::test::codes {
namespace {

// ---- The chips of the codes' devices -----------------------------------------------------

std::unique_ptr<Chip> Eprom27C256(SimBox& box) {
  return Put<SimEprom27C256, MemoryChip>(box);
}
std::unique_ptr<Chip> Eprom27C010(SimBox& box) {
  return Put<SimParallelMemory, ParallelChip>(box, std::cref(Part27C010()));
}
std::unique_ptr<Chip> Eeprom28C256(SimBox& box) {
  return Put<SimParallelMemory, ParallelChip>(box, std::cref(Part28C256()));
}
std::unique_ptr<Chip> Eprom27C1024(SimBox& box) {
  return Put<SimParallelMemory, ParallelChip>(box, std::cref(Part27C1024()));
}
std::unique_ptr<Chip> Flash29C256(SimBox& box) {
  return Put<SimParallelMemory, ParallelChip>(box, std::cref(Part29C256()));
}
std::unique_ptr<Chip> Mcu89C51(SimBox& box) {
  return Put<SimMcu51, Mcu51Chip>(box, SimMcu51::Kind::kFlash);
}
std::unique_ptr<Chip> Mcu87C51(SimBox& box) {
  return Put<SimMcu51, Mcu51Chip>(box, SimMcu51::Kind::kEpromWithEncryption);
}
std::unique_ptr<Chip> Pic16F84(SimBox& box) {
  return Put<SimPic16, Pic16Chip>(box);
}
std::unique_ptr<Chip> Prom17S32(SimBox& box) {
  return Put<SimSerialProm, SerialPromChip>(box);
}

// The 29F010: sector 7 checked on the configuration page.
class Amd29Chip : public FlashChip {
 public:
  using FlashChip::FlashChip;
  void ChooseProtection() override { gOptionPages[0]->optionFlags = 0x80; }
  bool Protected() const override { return model_->Protected(7); }
};
std::unique_ptr<Chip> Flash29F010(SimBox& box) {
  return Put<SimNorFlash, Amd29Chip>(box, zx::Flash29F010());
}

// ---- The stop lines of a failed pass ----------------------------------------------------------

using StopLines = std::vector<std::string> (*)(uint32_t cell);
// The byte-cell streaming loop.
std::vector<std::string> StreamStop(uint32_t cell) {
  return {StopLine("address", cell)};
}
// The per-cell and page loops of byte cells.
std::vector<std::string> DeviceStop(uint32_t cell) {
  return {StopLine("device address", cell)};
}
// Two-byte cells.
std::vector<std::string> WordStop(uint32_t cell) {
  return {StopLine("device address", cell), StopLine("buffer address", 2 * cell)};
}
// The address-table walk names the cell in both lines.
std::vector<std::string> TableStop(uint32_t cell) {
  return {StopLine("device address", cell), StopLine("buffer address", cell)};
}

// ---- The codes ------------------------------------------------------------------------------

// What Erase and Secure do for a code's device.
enum class Step {
  kDone,     // the step succeeds and the chip shows it
  kMissing,  // the device's script has no function for it: the step fails and says so
};

struct Code {
  Device device;
  uint32_t first, last;  // the cells of the range
  int cellBytes;
  StopLines stop;
  Step erase, secure;
  bool planes = false;  // byte i of every cell in the buffer's 64 KB plane i
  // What Erase reaches: the whole device (clearing the protection Secure wrote), the range
  // (the erase passes of an EEPROM), or the sectors Secure left unprotected (a flash chip
  // erase; Secure protects the last sector).
  enum Reach { kDevice, kRange, kUnprotected } erases = kDevice;
};

void PrintTo(const Code& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

// A PSD script gives its address routine a place in the built-in table.
const Edits kPsdEdits = {{"function _FUN_PROGRAM, _FUN_ERASE",
                          "function _FUN_PostOption, ZPLD = 20\nbuiltin _CFUN_GetAddrZPLD\n"
                          "function _FUN_PROGRAM, _FUN_ERASE"}};
const Edits kMotorolaEdits = {{"function _FUN_PROGRAM, _FUN_ERASE",
                               "function _FUN_PreConfig, _FUN_PostConfig, _FUN_PostLoadProject\n"
                               "function _FUN_PROGRAM, _FUN_ERASE"}};

constexpr Step kDone = Step::kDone;
constexpr Step kMissing = Step::kMissing;

// Ranges: away from cell 0 and short of the device's end; the page part's on page bounds; the
// serial PROM's is its address table.
// clang-format off
const Code kCodes[] = {
    {{1000, "27C256", 1000, {}, &typeid(TMemGroup), &Eprom27C256},
     0x30, 0x8F, 1, &DeviceStop, kMissing, kMissing},
    {{1001, "27C010", 1001, {}, &typeid(TEPROMGroup), &Eprom27C010},
     0x30, 0x18F, 1, &StreamStop, kMissing, kMissing},
    {{1002, "28C256", 1002, {}, &typeid(TEEPROMGroup), &Eeprom28C256},
     0x30, 0x18F, 1, &StreamStop, kDone, kMissing, false, Code::kRange},
    {{1003, "27C1024", 1003, {}, &typeid(T16EPROMGroup), &Eprom27C1024},
     0x30, 0x18F, 2, &WordStop, kMissing, kMissing},
    {{1004, "27C1024", 1003, {}, &typeid(T16EPROMRdCtlGroup), &Eprom27C1024},
     0x30, 0x18F, 2, &WordStop, kMissing, kMissing},
    {{1005, "29C256", 1005, {}, &typeid(T29EPROMGroup), &Flash29C256},
     0x40, 0x17F, 1, &DeviceStop, kMissing, kMissing},
    {{1006, "27C010", 1001, {}, &typeid(TRapidEPROMGroup), &Eprom27C010},
     0x30, 0x18F, 1, &StreamStop, kMissing, kMissing},
    {{1007, "29F010", 1007, {}, &typeid(TAMD29Group), &Flash29F010},
     0x30, 0x18F, 1, &StreamStop, kDone, kDone, false, Code::kUnprotected},
    {{1008, "29F010", 1007, {}, &typeid(TAMD29_1stGroup), &Flash29F010},
     0x30, 0x18F, 1, &StreamStop, kDone, kDone, false, Code::kUnprotected},
    {{1009, "27C010-RC", 1009, {}, &typeid(TEPROMRdCtlGroup), &Eprom27C010},
     0x30, 0x18F, 1, &StreamStop, kMissing, kMissing},
    {{1010, "89C51", 1013, {}, &typeid(TXiPROMGroup), &Mcu89C51},
     0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {{1011, "89C51", 1013, {}, &typeid(TCypressEPROMGroup), &Mcu89C51},
     0x30, 0x8F, 1, &DeviceStop, kMissing, kMissing},
    {{1012, "89C51", 1013, {}, &typeid(TMPUGroup), &Mcu89C51},
     0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {{1013, "89C51", 1013, {}, &typeid(TxMPUGroup), &Mcu89C51},
     0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {{1014, "89C51", 1013, kMotorolaEdits, &typeid(TMotorolaMPUGroup), &Mcu89C51},
     0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {{1015, "16F84", 1015, {}, &typeid(TPICGroup), &Pic16F84},
     0x30, 0x8F, 2, &WordStop, kDone, kDone},
    {{1016, "89C51", 1013, kPsdEdits, &typeid(TPSDGroup), &Mcu89C51},
     0x30, 0x8F, 1, &DeviceStop, kMissing, kDone},
    {{1017, "17S32", 1017, {}, &typeid(TXilinxMemGroup), &Prom17S32},
     0, 0x7FF, 2, &TableStop, kMissing, kMissing, true},
    {{1018, "87C51", 1018, {}, &typeid(TEncAryDevGroup), &Mcu87C51},
     0x30, 0x8F, 1, &DeviceStop, kMissing, kDone},
    {{1029, "27C1024", 1003, {}, &typeid(T16EPROMRdCtlGroupDummy), &Eprom27C1024},
     0x30, 0x18F, 2, &WordStop, kMissing, kMissing},
};
// clang-format on

class MemoryCode : public CodeTest, public ::testing::WithParamInterface<Code> {
 protected:
  void SetUp() override {
    const Code& c = GetParam();
    Start(c.device);
    Range(c.first, c.last, c.cellBytes, c.planes);
  }
};

INSTANTIATE_TEST_SUITE_P(Codes, MemoryCode, ::testing::ValuesIn(kCodes), [](const auto& param) {
  return TestName(param.param.device.code, param.param.device.name);
});

TEST_P(MemoryCode, ProgramsVerifiesAndReadsItsRange) {
  const Code& c = GetParam();
  // A failed verify names the cell, what the buffer holds and what the device holds there
  // (the bits the device has not, as the buffer holds them).
  const auto failed = [&](uint32_t cell, size_t) {
    EXPECT_TRUE(HasLine(shell.LogLines(kMsgError), "Verify error !")) << shell.LogText();
    const std::vector<std::string> info = shell.LogLines(kMsgInfo);
    for (const std::string& line : c.stop(cell))
      EXPECT_TRUE(HasLine(info, line)) << line;
    const std::vector<uint8_t> device = chip->Image();
    const std::vector<uint8_t> buffer = Buffer();
    std::vector<uint8_t> deviceCell, bufferCell;
    const size_t cells = c.last - c.first + 1;
    for (size_t i = 0; i < static_cast<size_t>(c.cellBytes); ++i) {
      const size_t at = range[i * cells + (cell - c.first)];
      const auto held = chip->Takes(at, 0xFF);
      deviceCell.push_back(static_cast<uint8_t>((device[at] & held) | (buffer[at] & ~held)));
      bufferCell.push_back(buffer[at]);
    }
    EXPECT_TRUE(
        HasLine(info, "Buffer data    : " + FormatHexBytes(bufferCell.data(), c.cellBytes)));
    EXPECT_TRUE(HasLine(info, "Device data    : " + FormatHexBytes(deviceCell.data(), c.cellBytes)))
        << shell.LogText();
  };
  ProgramVerifyRead(c.device.code, {"Programming complete.", "Verify complete.", "Read complete."},
                    c.first + (c.last - c.first) / 3, failed);
}

TEST_P(MemoryCode, ErasesAndSecuresAsItsDeviceOffers) {
  const Code& c = GetParam();
  const std::vector<uint8_t> blank = chip->Image();
  // Data in the range, in the middle of the device and in its last byte.
  for (size_t i = 0; i < range.size(); ++i)
    chip->Poke(range[i], chip->Takes(range[i], static_cast<uint8_t>(i * 13 + 1)));
  const size_t middle = blank.size() / 2;
  const size_t last = blank.size() - 1;
  chip->Poke(middle, chip->Takes(middle, 0x24));
  chip->Poke(last, chip->Takes(last, 0x42));
  const std::vector<uint8_t> programmed = chip->Image();

  if (c.secure == kDone) {
    chip->ChooseProtection();
    Passes(&TProgramableDevGroup::Secure, {"Writing configured protection option complete."});
    EXPECT_TRUE(chip->Protected());
    EXPECT_EQ(Inside(chip->Image()), Inside(programmed)) << "the data stay";
  } else {
    Missing(&TProgramableDevGroup::Secure, "Writing configured protection option complete.");
  }

  if (c.erase == kDone) {
    Passes(&TProgramableDevGroup::Erase, {"Erase complete."});
    std::vector<uint8_t> erased = blank;
    if (c.erases == Code::kRange) erased[middle] = programmed[middle];
    if (c.erases != Code::kDevice) erased[last] = programmed[last];
    EXPECT_EQ(chip->Image(), erased);
    EXPECT_EQ(chip->Protected(), c.erases == Code::kUnprotected);
  } else {
    Missing(&TProgramableDevGroup::Erase, "Erase complete.");
  }
}

// ---- Through the links ------------------------------------------------------------------------

// The codes whose passes read with plain reads (1004, 1009) or stream to a flash (1007) take
// their range through the parallel-port chain in EPP and byte mode and through the USB link.
using LinkCase = std::tuple<Code, SimLink>;

class MemoryCodeLink : public CodeTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  MemoryCodeLink() : CodeTest(std::get<1>(GetParam())) {}
  void SetUp() override {
    const Code& c = std::get<0>(GetParam());
    Start(c.device);
    Range(c.first, c.last, c.cellBytes);
  }
};

Code CodeOf(int code) {
  for (const Code& c : kCodes) {
    if (c.device.code == code) return c;
  }
  return kCodes[0];
}
const Code kLinkCodes[] = {CodeOf(1004), CodeOf(1007), CodeOf(1009)};

INSTANTIATE_TEST_SUITE_P(Codes, MemoryCodeLink,
                         ::testing::Combine(::testing::ValuesIn(kLinkCodes),
                                            ::testing::Values(SimLink::kLptEpp, SimLink::kLptByte,
                                                              SimLink::kUsb)),
                         [](const auto& param) {
                           const Code& c = std::get<0>(param.param);
                           return TestName(c.device.code, c.device.name) + "_" +
                                  SimLinkName(std::get<1>(param.param));
                         });

TEST_P(MemoryCodeLink, ProgramsVerifiesAndReadsItsRange) {
  const Code& c = std::get<0>(GetParam());
  ProgramVerifyRead(c.device.code, {"Programming complete.", "Verify complete.", "Read complete."},
                    c.first + (c.last - c.first) / 3, [&](uint32_t cell, size_t) {
                      for (const std::string& line : c.stop(cell))
                        EXPECT_TRUE(HasLine(shell.LogLines(kMsgInfo), line)) << line;
                    });
}

}  // namespace
}  // namespace zx::test::codes
