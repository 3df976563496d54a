// The data checks of every memory, EPROM, special-memory, microcontroller and flash group code:
// Blank Check, Verify and Compare, each run as the shell runs a command, against a chip that
// differs from what the check expects in a single bit of a single byte. The byte is the first
// and the last of each unit the family's loop has: a cell's low and high byte, the last cell of
// a chunk or block and the first of the next, the range's first and last cell (which the
// streaming loops send and fetch apart), the high byte of a serial PROM cell in its plane. Each
// check must fail at that cell with the family's exact lines; a bit the device's unit mask does
// not keep must not fail it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/groups/code_devices.h"

namespace zx::test::codes {
namespace {

// ---- The families ----------------------------------------------------------------------------

// How a family's loop cuts a range and reports a failed cell.
enum class Loop {
  kPerCell,        // the memory group's chunked per-cell loop (and the microcontrollers')
  kCypress,        // the same, a blank-check failure without data lines, stop lines always
  kStream,         // the EPROM block stream of byte cells
  kStream16,       // the 16-bit stream
  kPages,          // the page loop (blocks of whole pages)
  kTable,          // the serial PROM's address table, cells in the buffer's planes
  kFlash,          // the flash block loops
  kFlashSegments,  // the flash block loops by the segments of an address table
};

struct DataCode {
  Device device;
  uint32_t first, last;  // the cells (words) of the range
  int cellBytes;
  Loop loop;
  uint32_t pageCells = 1;  // the page loop's blocks are whole pages of this many cells
};

void PrintTo(const DataCode& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

DataCode Sectors(int code) {
  return {FlashDevice(code), 0x30, 0x12F, 1, Loop::kFlash};
}
DataCode Pages(int code) {
  return {FlashDevice(code), 0x80, 0x27F, 1, Loop::kFlash};
}
// The range crosses from the array's last words into the region at F00000h.
DataCode Table(int code) {
  return {FlashDevice(code), kTableArrayWords - 0x80, kTableArrayWords + 0x7F, 2,
          Loop::kFlashSegments};
}

// Ranges of more than 100 bytes, so that a chunk or block holds more than one cell; the
// streams' ranges end with a whole chunk (351 cells in chunks of 3), so that their last block
// streams more than the cell sent first.
// clang-format off
const DataCode kDataCodes[] = {
    {MemoryDevice(1000), 0x30, 0x12F, 1, Loop::kPerCell},
    {MemoryDevice(1001), 0x30, 0x18E, 1, Loop::kStream},
    {MemoryDevice(1002), 0x30, 0x18E, 1, Loop::kStream},
    {MemoryDevice(1003), 0x30, 0x18E, 2, Loop::kStream16},
    {MemoryDevice(1004), 0x30, 0x18E, 2, Loop::kStream16},
    {MemoryDevice(1005), 0x40, 0x1BF, 1, Loop::kPages, 64},
    {MemoryDevice(1006), 0x30, 0x18E, 1, Loop::kStream},
    {MemoryDevice(1007), 0x30, 0x18E, 1, Loop::kStream},
    {MemoryDevice(1008), 0x30, 0x18E, 1, Loop::kStream},
    {MemoryDevice(1009), 0x30, 0x18E, 1, Loop::kStream},
    {MemoryDevice(1010), 0x30, 0x12F, 1, Loop::kPerCell},
    {MemoryDevice(1011), 0x30, 0x12F, 1, Loop::kCypress},
    {MemoryDevice(1012), 0x30, 0x12F, 1, Loop::kPerCell},
    {MemoryDevice(1013), 0x30, 0x12F, 1, Loop::kPerCell},
    {MemoryDevice(1014), 0x30, 0x12F, 1, Loop::kPerCell},
    {MemoryDevice(1015), 0x30, 0x12F, 2, Loop::kPerCell},
    {MemoryDevice(1016), 0x30, 0x12F, 1, Loop::kPerCell},
    {MemoryDevice(1017), 0, SimSerialProm::kCells - 1, 2, Loop::kTable},
    {MemoryDevice(1018), 0x30, 0x12F, 1, Loop::kPerCell},
    {MemoryDevice(1029), 0x30, 0x18E, 2, Loop::kStream16},
    Sectors(1030), Sectors(1031), Sectors(1032), Sectors(1033), Sectors(1034),
    Sectors(1035), Sectors(1036), Sectors(1037), Sectors(1038), Sectors(1039),
    Sectors(1040), Pages(1041), Pages(1042), Pages(1043), Table(1044),
    Table(1045), Table(1046), Table(1047), Table(1048),
};
// clang-format on

bool IsFlash(const DataCode& c) {
  return c.loop == Loop::kFlash || c.loop == Loop::kFlashSegments;
}

// One wrong bit: the cell, the byte of the cell and the bit.
struct WrongBit {
  const char* where;
  uint32_t cell;
  int byte;
  uint8_t bit;
};

class DataCheck : public CodeTest, public ::testing::WithParamInterface<DataCode> {
 protected:
  void SetUp() override {
    const DataCode& c = GetParam();
    Start(c.device);
    range.clear();
    for (int i = 0; i < c.cellBytes; ++i) {
      for (uint32_t cell = c.first; cell <= c.last; ++cell) {
        range.push_back(At(cell, i));
        chipRange.push_back(ChipAt(cell, i));
      }
    }
    gCurrentGroup->Options()->numbers[0] = static_cast<int32_t>(c.first);
    gCurrentGroup->Options()->numbers[1] = static_cast<int32_t>(c.last);
    if (IsFlash(c)) {
      gCurrentGroup->Options()->numbers[kFlashStartAddress] = static_cast<int32_t>(c.first);
      gCurrentGroup->Options()->numbers[kFlashEndAddress] = static_cast<int32_t>(c.last);
    }
    blank = chip->Image();
  }

  const DataCode& C() const { return GetParam(); }

  // The buffer offset of byte i of a cell.
  size_t At(uint32_t cell, int i) const {
    if (C().loop == Loop::kTable) return static_cast<size_t>(i) * 0x10000 + cell;
    if (C().loop == Loop::kFlashSegments) return TableBufferByte(static_cast<int32_t>(cell), 2) + i;
    return static_cast<size_t>(cell) * static_cast<size_t>(C().cellBytes) + static_cast<size_t>(i);
  }
  // Where byte i of a cell lies in the chip's image: where the buffer holds it, but for the
  // address-table part, whose image holds its segments one after the other.
  size_t ChipAt(uint32_t cell, int i) const {
    if (C().loop == Loop::kFlashSegments)
      return static_cast<size_t>(cell) * 2 + static_cast<size_t>(i);
    return At(cell, i);
  }
  // A cell's bytes in the buffer and in the chip (what of them the device's unit keeps, where
  // the family masks its cells).
  uint8_t Kept(uint32_t cell, int i) const {
    return C().loop == Loop::kTable ? chip->Takes(At(cell, i), 0xFF) : 0xFF;
  }
  std::vector<uint8_t> BufferCell(uint32_t cell) const {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < C().cellBytes; ++i)
      bytes.push_back(static_cast<uint8_t>(gMainBuffer->GetByte(static_cast<int>(At(cell, i))) &
                                           Kept(cell, i)));
    return bytes;
  }
  std::vector<uint8_t> ChipCell(const std::vector<uint8_t>& image, uint32_t cell) const {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < C().cellBytes; ++i)
      bytes.push_back(static_cast<uint8_t>(image.at(ChipAt(cell, i)) & Kept(cell, i)));
    return bytes;
  }
  std::string HexCell(const std::vector<uint8_t>& bytes) const {
    return FormatHexBytes(bytes.data(), static_cast<int>(bytes.size()));
  }

  // The cells a chunk (or block) of the family's loop holds over the range.
  uint32_t ChunkCells() const {
    const uint32_t b = static_cast<uint32_t>(C().cellBytes);
    const uint32_t total = (C().last - C().first + 1) * b;
    const uint32_t d = total / 100;
    if (C().loop == Loop::kPages) {
      const uint32_t page = C().pageCells * b;
      return std::max(page, std::min<uint32_t>(d, 8192) / page * page) / b;
    }
    if (d > 8192) return 8192 / b;
    return std::max(b, d / b * b) / b;
  }

  // The first and the last byte of every unit of the family's loop, each with a bit the device
  // keeps.
  std::vector<WrongBit> WrongBits() const {
    const uint32_t chunk = ChunkCells();
    const int last = C().cellBytes - 1;
    std::vector<WrongBit> bits;
    const auto add = [&](const char* where, uint32_t cell, int byte) {
      // The lowest bit the device keeps in the first byte of a cell, the highest in the others.
      const uint8_t kept = chip->Takes(At(cell, byte), 0xFF);
      uint8_t bit = 0;
      for (int b = 0; b < 8; ++b) {
        if ((kept >> b) & 1) {
          bit = static_cast<uint8_t>(1u << b);
          if (byte == 0) break;
        }
      }
      ASSERT_NE(bit, 0) << where;
      bits.push_back({where, cell, byte, bit});
    };
    add("the first cell's first byte", C().first, 0);
    if (last > 0) add("the first cell's last byte", C().first, last);
    if (C().loop == Loop::kTable) {
      // The last cell of the first unit (mask FFFF) and the last unit's cell (mask 00FF).
      add("the first unit's last cell, high byte", C().last - 1, last);
      add("the first unit's last cell, low byte", C().last - 1, 0);
      add("the last unit's cell, low byte", C().last, 0);
      return bits;
    }
    add("a chunk's last cell, last byte", C().first + chunk - 1, last);
    add("the next chunk's first cell, first byte", C().first + chunk, 0);
    if (last > 0) add("the next chunk's first cell, last byte", C().first + chunk, last);
    if (C().first + 7 * chunk < C().last - 1)
      add("a middle chunk's last cell, last byte", C().first + 7 * chunk - 1, last);
    if (C().loop == Loop::kFlashSegments) {
      add("the first segment's last word, last byte", kTableArrayWords - 1, last);
      add("the second segment's first word, first byte", kTableArrayWords, 0);
    }
    add("the cell before the range's last, last byte", C().last - 1, last);
    add("the range's last cell, first byte", C().last, 0);
    if (last > 0) add("the range's last cell, last byte", C().last, last);
    return bits;
  }

  // The stop lines of a failed pass at a cell.
  std::vector<std::string> StopLines(uint32_t cell) const {
    switch (C().loop) {
      case Loop::kStream:
        return {StopLine("address", cell)};
      case Loop::kStream16:
        return {StopLine("device address", cell), StopLine("buffer address", 2 * cell)};
      case Loop::kTable:
        return {StopLine("device address", cell), StopLine("buffer address", cell)};
      default:
        if (C().cellBytes > 1)
          return {StopLine("device address", cell),
                  StopLine("buffer address", cell * static_cast<uint32_t>(C().cellBytes))};
        return {StopLine("device address", cell)};
    }
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  // The flash groups' addresses of a word: its buffer byte address and its device word address.
  uint32_t BufferAddress(uint32_t cell) const { return static_cast<uint32_t>(At(cell, 0)); }
  uint32_t DeviceWord(uint32_t cell) const {
    if (C().loop == Loop::kFlashSegments && cell >= static_cast<uint32_t>(kTableArrayWords))
      return cell - static_cast<uint32_t>(kTableArrayWords);
    return cell;
  }

  // A command that fails at a cell: its result, the fail LED, the error lines of its level and
  // the stop lines of the family.
  void FailsAt(int (TProgramableDevGroup::*slot)(), uint32_t cell,
               const std::vector<std::string>& errors, const std::vector<std::string>& data) {
    shell.Clear();
    EXPECT_EQ(Command(slot), 0) << shell.LogText();
    EXPECT_EQ(box().Leds(), kLedFail);
    const int level = IsFlash(C()) ? kMsgSevere : kMsgError;
    EXPECT_EQ(shell.LogLines(level), errors) << shell.LogText();
    const std::vector<std::string> info = shell.LogLines(kMsgInfo);
    for (const std::string& line : data)
      EXPECT_TRUE(HasLine(info, line)) << line << "\n" << shell.LogText();
    if (!IsFlash(C())) {
      EXPECT_EQ(Starting(info, "Stop at "), StopLines(cell)) << shell.LogText();
      EXPECT_EQ(Starting(info, "Blank state"), Starting(data, "Blank state"));
      EXPECT_EQ(Starting(info, "Buffer data"), Starting(data, "Buffer data"));
      EXPECT_EQ(Starting(info, "Device data"), Starting(data, "Device data"));
    }
  }

  // Blank check of a blank chip but for the one bit.
  void BlankCheckFails(const WrongBit& w) {
    const size_t at = ChipAt(w.cell, w.byte);
    chip->Poke(at, static_cast<uint8_t>(blank[at] ^ w.bit));
    const std::vector<uint8_t> device = ChipCell(chip->Image(), w.cell);
    const std::vector<uint8_t> expected = ChipCell(blank, w.cell);
    if (IsFlash(C())) {
      const std::string where =
          C().loop == Loop::kFlashSegments
              ? Hex("Blank checking error on BufAddress %xh", BufferAddress(w.cell)) +
                    Hex(" DevAddress %xh", DeviceWord(w.cell))
              : Hex("Blank checking error on Device Address %xh", w.cell);
      FailsAt(&TProgramableDevGroup::BlankCheck, w.cell, {where, "Blank Check error found !"}, {});
    } else if (C().loop == Loop::kCypress) {
      FailsAt(&TProgramableDevGroup::BlankCheck, w.cell, {"Device is not blank !"}, {});
    } else {
      FailsAt(&TProgramableDevGroup::BlankCheck, w.cell, {"Device is not blank !"},
              {"Blank state    : " + HexCell(expected), "Device data    : " + HexCell(device)});
    }
    chip->Poke(at, blank[at]);
  }

  // Verify and Compare of a chip that holds the buffer's data but for the one bit.
  void VerifyAndCompareFail(const WrongBit& w) {
    const size_t at = ChipAt(w.cell, w.byte);
    const uint8_t held = chip->Image()[at];
    chip->Poke(at, static_cast<uint8_t>(held ^ w.bit));
    const std::vector<uint8_t> device = ChipCell(chip->Image(), w.cell);
    const std::vector<uint8_t> buffer = BufferCell(w.cell);
    if (IsFlash(C())) {
      FailsAt(
          &TProgramableDevGroup::Verify, w.cell,
          {Hex("Buffer Address %xh", BufferAddress(w.cell)),
           Hex("Device Address %xh", DeviceWord(w.cell)), "Expect Data " + HexCell(buffer) + "h",
           "Device Data " + HexCell(device) + "h", "Verify error found !"},
          {});
    } else {
      FailsAt(&TProgramableDevGroup::Verify, w.cell, {"Verify error !"},
              {"Buffer data    : " + HexCell(buffer), "Device data    : " + HexCell(device)});
    }

    // Compare shows the one difference and goes on after Next.
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 1) << shell.LogText();
    const std::vector<std::string> lines = shell.LogLines(kMsgInfo);
    const std::string line =
        IsFlash(C()) ? Hex("Address = %xh, Buffer data = ", DeviceWord(w.cell)) + HexCell(buffer) +
                           "h, Device data = " + HexCell(device) + "h"
                     : Hex("Address = %08Xh, Device data = ", w.cell) + HexCell(device) +
                           "h, Buffer data = " + HexCell(buffer) + "h";
    EXPECT_EQ(Starting(lines, "Address = "), std::vector<std::string>{line}) << shell.LogText();
    chip->Poke(at, held);
  }

  // The chip holds what the buffer's range holds (what of it the chip can hold).
  void ProgramTheRange() {
    const std::vector<uint8_t> data = FillRange(C().device.code, true);
    for (size_t i = 0; i < range.size(); ++i)
      chip->Poke(chipRange[i], data[i]);
  }

  std::vector<uint8_t> blank;
  std::vector<size_t> chipRange;  // where the chip's image holds the bytes of `range`
};

INSTANTIATE_TEST_SUITE_P(Codes, DataCheck, ::testing::ValuesIn(kDataCodes), DeviceCaseName());

TEST_P(DataCheck, ABlankCheckFailsAtTheOneWrongBitOfAnyUnit) {
  std::vector<WrongBit> bits;
  ASSERT_NO_FATAL_FAILURE(bits = WrongBits());
  ASSERT_GE(bits.size(), 5u);
  for (const WrongBit& w : bits) {
    SCOPED_TRACE(std::string(w.where) + Hex(" (cell %x)", w.cell));
    BlankCheckFails(w);
  }
  // The blank chip passes.
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
}

TEST_P(DataCheck, VerifyAndCompareFailAtTheOneWrongBitOfAnyUnit) {
  ProgramTheRange();
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  std::vector<WrongBit> bits;
  ASSERT_NO_FATAL_FAILURE(bits = WrongBits());
  ASSERT_GE(bits.size(), 5u);
  for (const WrongBit& w : bits) {
    SCOPED_TRACE(std::string(w.where) + Hex(" (cell %x)", w.cell));
    VerifyAndCompareFail(w);
  }
}

// A bit outside the unit's mask is not the device's: the serial PROM's last cell keeps its low
// byte only, so its high byte differs without a failure, in every check.
using MaskedBit = DataCheck;

TEST_P(MaskedBit, ABitTheUnitMaskDropsFailsNoCheck) {
  const uint32_t cell = C().last;
  const size_t high = At(cell, 1);
  ASSERT_EQ(chip->Takes(high, 0xFF), 0);
  chip->Poke(high, static_cast<uint8_t>(blank[high] ^ 0x80));
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 1) << shell.LogText();
  ProgramTheRange();
  chip->Poke(high, 0x5A);
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Compare), 1) << shell.LogText();
  EXPECT_EQ(Starting(shell.LogLines(kMsgInfo), "Address = "), std::vector<std::string>{});
}

const DataCode kMaskedCodes[] = {kDataCodes[17]};
INSTANTIATE_TEST_SUITE_P(Codes, MaskedBit, ::testing::ValuesIn(kMaskedCodes), DeviceCaseName());

}  // namespace
}  // namespace zx::test::codes
