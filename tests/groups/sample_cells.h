// The cells of the sample chips that the memory and flash families program cell by cell or in
// blocks: how a test reads and sets a cell of the chip model, where the cell lies in the main
// buffer and which option numbers bound a pass, for each sample device of those families.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <string>

#include "buffers/buffer.h"
#include "engine/groups/dev_group.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/qx_mem_group.h"
#include "sim/sim_flash.h"
#include "sim/sim_memory_chip.h"
#include "sim/sim_parallel_memory.h"

namespace zx::test {

struct CellFamily {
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

inline void PrintTo(const CellFamily& family, std::ostream* os) {
  *os << family.device;
}

inline uint32_t MemoryChipCell(SimChip& chip, int32_t cell) {
  return static_cast<SimMemoryChip&>(chip).Memory()[static_cast<size_t>(cell)];
}
inline void SetMemoryChipCell(SimChip& chip, int32_t cell, uint32_t value) {
  static_cast<SimMemoryChip&>(chip).Memory()[static_cast<size_t>(cell)] =
      static_cast<uint8_t>(value);
}
inline uint32_t ParallelChipCell(SimChip& chip, int32_t cell) {
  return static_cast<SimParallelMemory&>(chip).Cell(static_cast<uint32_t>(cell));
}
inline void SetParallelChipCell(SimChip& chip, int32_t cell, uint32_t value) {
  auto& memory = static_cast<SimParallelMemory&>(chip);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  memory.Load(static_cast<uint32_t>(cell * memory.CellBytes()),
              std::span<const uint8_t>(bytes, static_cast<size_t>(memory.CellBytes())));
}
inline uint32_t FlashChipCell(SimChip& chip, int32_t cell) {
  return static_cast<SimNorFlash&>(chip).Cells()[static_cast<size_t>(cell)];
}
inline void SetFlashChipCell(SimChip& chip, int32_t cell, uint32_t value) {
  static_cast<SimNorFlash&>(chip).Cells()[static_cast<size_t>(cell)] = static_cast<uint16_t>(value);
}
inline uint32_t LinearBufferByte(int32_t cell, int cellBytes) {
  return static_cast<uint32_t>(cell * cellBytes);
}

// The address-table part: the array's 2000h words, then the 80h words of the region that lies
// at F00000h in the buffer (and in the chip's secured cells).
inline constexpr int32_t kTableArrayWords = 0x2000;
inline constexpr uint32_t kTableRegion = 0xF00000;
inline uint16_t& TableWord(SimChip& chip, int32_t cell) {
  auto& flash = static_cast<SimNorFlash&>(chip);
  return cell < kTableArrayWords
             ? flash.Cells()[static_cast<size_t>(cell)]
             : flash.SecureCells()[static_cast<size_t>(cell - kTableArrayWords)];
}
inline uint32_t TableChipCell(SimChip& chip, int32_t cell) {
  return TableWord(chip, cell);
}
inline void SetTableChipCell(SimChip& chip, int32_t cell, uint32_t value) {
  TableWord(chip, cell) = static_cast<uint16_t>(value);
}
inline uint32_t TableBufferByte(int32_t cell, int cellBytes) {
  return cell < kTableArrayWords
             ? static_cast<uint32_t>(cell * cellBytes)
             : kTableRegion + static_cast<uint32_t>((cell - kTableArrayWords) * cellBytes);
}

inline const CellFamily kCellFamilies[] = {
    // The per-cell loop of the memory group (and of the microcontrollers).
    {"27C256", 1, 0x7FFF, 0xFF, MemoryChipCell, SetMemoryChipCell, LinearBufferByte,
     kOptStartAddress, kOptEndAddress, 1, false, CellFamily::kAsEntered},
    {"28C64", 1, 0x1FFF, 0xFF, MemoryChipCell, SetMemoryChipCell, LinearBufferByte,
     kOptStartAddress, kOptEndAddress, 1, false, CellFamily::kAsEntered},
    {"89C51", 1, 0xFFF, 0xFF, MemoryChipCell, SetMemoryChipCell, LinearBufferByte, kOptStartAddress,
     kOptEndAddress, 1, false, CellFamily::kAsEntered},
    // The EPROM block stream (an EPROM and an EEPROM), its 16-bit form and the page loop.
    {"27C010", 1, 0x1FFFF, 0xFF, ParallelChipCell, SetParallelChipCell, LinearBufferByte,
     kOptStartAddress, kOptEndAddress, 1, false, CellFamily::kInOrder},
    {"28C256", 1, 0x7FFF, 0xFF, ParallelChipCell, SetParallelChipCell, LinearBufferByte,
     kOptStartAddress, kOptEndAddress, 1, false, CellFamily::kInOrder},
    {"27C1024", 2, 0xFFFF, 0xFFFF, ParallelChipCell, SetParallelChipCell, LinearBufferByte,
     kOptStartAddress, kOptEndAddress, 1, false, CellFamily::kInOrder},
    {"29C256", 1, 0x7FFF, 0xFF, ParallelChipCell, SetParallelChipCell, LinearBufferByte,
     kOptStartAddress, kOptEndAddress, 64, false, CellFamily::kInOrder},
    // The flash block loops, page by page, and by the segments of an address table.
    {"29F040", 1, 0x7FFFF, 0xFF, FlashChipCell, SetFlashChipCell, LinearBufferByte,
     kFlashStartAddress, kFlashEndAddress, 1, false, CellFamily::kNotChecked},
    {"29C010", 1, 0x1FFFF, 0xFF, FlashChipCell, SetFlashChipCell, LinearBufferByte,
     kFlashStartAddress, kFlashEndAddress, 128, true, CellFamily::kNotChecked},
    {"29F16KW", 2, kTableArrayWords + 0x7F, 0xFFFF, TableChipCell, SetTableChipCell,
     TableBufferByte, kFlashStartAddress, kFlashEndAddress, 1, false, CellFamily::kNotChecked},
};

inline const CellFamily& CellFamilyOf(const std::string& device) {
  const auto* found = std::find_if(std::begin(kCellFamilies), std::end(kCellFamilies),
                                   [&](const CellFamily& f) { return device == f.device; });
  EXPECT_NE(found, std::end(kCellFamilies)) << device;
  return found != std::end(kCellFamilies) ? *found : kCellFamilies[0];
}

// A family's cells in the chip model and in the main buffer, and its range options.
class SampleCells {
 public:
  SampleCells(const CellFamily& family, SimChip* chip) : f_(family), chip_(chip) {}

  const CellFamily& Family() const { return f_; }
  uint32_t Chip(int32_t cell) const { return f_.chipCell(*chip_, cell); }
  void SetChip(int32_t cell, uint32_t value) const { f_.setChipCell(*chip_, cell, value); }
  uint32_t Buffer(int32_t cell) const {
    uint32_t v = 0;
    for (int i = 0; i < f_.cellBytes; ++i)
      v |= static_cast<uint32_t>(gMainBuffer->GetByte(Offset(cell) + i)) << (8 * i);
    return v;
  }
  void SetBuffer(int32_t cell, uint32_t value) const {
    for (int i = 0; i < f_.cellBytes; ++i)
      gMainBuffer->SetByte(Offset(cell) + i, static_cast<uint8_t>(value >> (8 * i)));
  }
  void SetRange(int32_t start, int32_t end) const {
    gCurrentGroup->Number(f_.startOption) = start;
    gCurrentGroup->Number(f_.endOption) = end;
  }
  // A value of a cell that differs from the blank value and between neighbouring cells.
  uint32_t Value(int32_t cell, int seed) const {
    const uint32_t v =
        static_cast<uint32_t>(cell) * 0x9E37u + static_cast<uint32_t>(seed) * 0x51u + 0x21u;
    return (v ^ (v >> 7)) & (f_.blank >> 1);  // the top bit stays clear: never blank
  }

 private:
  int Offset(int32_t cell) const { return static_cast<int>(f_.bufferByte(cell, f_.cellBytes)); }

  const CellFamily& f_;
  SimChip* chip_;
};

}  // namespace zx::test
