// Every group code of the memory, EPROM, special-memory and microcontroller families end to end
// on the simulated programmer: Program, Verify and Read of a small range, and Erase and Secure,
// each run as the shell runs a command, with what the chip holds afterwards, the closing lines
// of the log and the result checked. A code without a sample device of its own runs on a
// variant of another sample's source.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/groups/family_layouts.h"
#include "tests/groups/code_devices.h"

namespace zx::test::codes {
namespace {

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

constexpr Step kDone = Step::kDone;
constexpr Step kMissing = Step::kMissing;

// Ranges: away from cell 0 and short of the device's end; the page part's on page bounds; the
// serial PROM's is its address table.
// clang-format off
const Code kCodes[] = {
    {MemoryDevice(1000), 0x30, 0x8F, 1, &DeviceStop, kMissing, kMissing},
    {MemoryDevice(1001), 0x30, 0x18F, 1, &StreamStop, kMissing, kMissing},
    {MemoryDevice(1002), 0x30, 0x18F, 1, &StreamStop, kDone, kMissing, false, Code::kRange},
    {MemoryDevice(1003), 0x30, 0x18F, 2, &WordStop, kMissing, kMissing},
    {MemoryDevice(1004), 0x30, 0x18F, 2, &WordStop, kMissing, kMissing},
    {MemoryDevice(1005), 0x40, 0x17F, 1, &DeviceStop, kMissing, kMissing},
    {MemoryDevice(1006), 0x30, 0x18F, 1, &StreamStop, kMissing, kMissing},
    {MemoryDevice(1007), 0x30, 0x18F, 1, &StreamStop, kDone, kDone, false, Code::kUnprotected},
    {MemoryDevice(1008), 0x30, 0x18F, 1, &StreamStop, kDone, kDone, false, Code::kUnprotected},
    {MemoryDevice(1009), 0x30, 0x18F, 1, &StreamStop, kMissing, kMissing},
    {MemoryDevice(1010), 0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {MemoryDevice(1011), 0x30, 0x8F, 1, &DeviceStop, kMissing, kMissing},
    {MemoryDevice(1012), 0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {MemoryDevice(1013), 0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {MemoryDevice(1014), 0x30, 0x8F, 1, &DeviceStop, kDone, kDone},
    {MemoryDevice(1015), 0x30, 0x8F, 2, &WordStop, kDone, kDone},
    {MemoryDevice(1016), 0x30, 0x8F, 1, &DeviceStop, kMissing, kDone},
    {MemoryDevice(1017), 0, 0x7FF, 2, &TableStop, kMissing, kMissing, true},
    {MemoryDevice(1018), 0x30, 0x8F, 1, &DeviceStop, kMissing, kDone},
    {MemoryDevice(1029), 0x30, 0x18F, 2, &WordStop, kMissing, kMissing},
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

INSTANTIATE_TEST_SUITE_P(Codes, MemoryCode, ::testing::ValuesIn(kCodes), DeviceCaseName());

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

// A device whose script fails its pass set-up: every pass command (and Erase and Secure where
// the device offers them) fails at once and changes nothing.
TEST_P(MemoryCode, APassWhoseSetUpFailsFailsItsCommand) {
  SelectWithFailingSetUp(GetParam().device);
  Range(GetParam().first, GetParam().last, GetParam().cellBytes, GetParam().planes);
  FillRange(GetParam().device.code);
  std::vector<Closing> commands = PassCommands();
  if (GetParam().erase == kDone)
    commands.push_back({&TProgramableDevGroup::Erase, "Erase complete."});
  if (GetParam().secure == kDone) {
    commands.push_back(
        {&TProgramableDevGroup::Secure, "Writing configured protection option complete."});
  }
  FailChangingNothing(commands);
}

// ---- The configuration page ---------------------------------------------------------------------

// Each microcontroller and special-memory code lays its configuration sheet out as its own
// device's options are: the plain MPU its watchdog and lock bits, the extended MPU its EEPROM
// enable as well, and so on.
using CodeLayout = CodeTest;

TEST_F(CodeLayout, EachMicrocontrollerCodeOffersItsOwnConfigurationPage) {
  const struct {
    int code;
    const TOptionLayout* layout;
  } cases[] = {
      {1010, &XIPROM_CONFIG_PAGE_LAYOUT},   {1011, &MEMORY_CONFIG_PAGE_LAYOUT},
      {1012, &MPU_CONFIG_PAGE_LAYOUT},      {1013, &XMPU_CONFIG_PAGE_LAYOUT},
      {1014, &MOTOROLA_CONFIG_PAGE_LAYOUT}, {1015, &PIC_CONFIG_PAGE_LAYOUT},
      {1016, &MPU_CONFIG_PAGE_LAYOUT},      {1018, &ENCARY_CONFIG_PAGE_LAYOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SelectDevice(MemoryDevice(c.code));
    ASSERT_NE(gCurrentGroup, nullptr) << shell.LogText();
    EXPECT_EQ(gCurrentGroup->pageLayouts[0], c.layout);
  }
  EXPECT_EQ(XMPU_CONFIG_PAGE_LAYOUT.CheckLabel(0), std::string("EEON"));
  EXPECT_EQ(MPU_CONFIG_PAGE_LAYOUT.CheckLabel(0), std::string("WDT Enable"));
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
