// Byte- and word-wide parallel memories at pin level: UV EPROMs (27C010, 27C1024), a byte-write
// EEPROM (28C256) and a page-programmed flash EPROM (29C256).
//
// One model serves the four parts; a part is its pinout, its size and width and the way a cell
// is written:
// - EPROM: the supplies of SimEpromSupplies. At the programming supplies, /CE low, /OE high
//   and /PGM low (parts without /PGM: /CE is the pulse) form a program pulse. Address and data
//   are latched when the pulse starts; when it ends after at least kMinProgramPulseUs the cell
//   becomes cell AND data (bits only go from 1 to 0). A shorter pulse, or one at other supplies,
//   changes nothing. Reads are answered in read mode and program verify only. 11.5 V or more on
//   A9 with /CE and /OE low drives the maker code (A0 low) or the device code (A0 high).
// - EEPROM: /CE low, /OE high and a /WE low pulse of at least 1 us write one byte: the address
//   is latched when /WE falls, the data when it rises, and the cell takes the byte (either way)
//   kEepromWriteUs later. During the write cycle a read gives the complement of the written
//   bit 7 on I/O7 (data polling) and further writes are ignored.
// - Page flash: each /WE pulse loads one byte into the page buffer of the page the first load
//   named (a load to another page is ignored); when no load follows within kPageLoadWindowUs the
//   page is programmed: every loaded byte is written, every byte of the page not loaded becomes
//   FF. The program cycle takes kPageWriteUs, during which reads poll as the EEPROM's do and
//   loads are ignored.
// Powered when every ground pin is held at 0 V and VCC from 4.5 V (to 6.5 V for an EPROM, to
// 5.5 V for the others). /CE and /OE low drive
// the addressed cell on the data pins. Supplying a ground pin above VCC (a device inserted
// backwards) draws an over-current.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_chip.h"

namespace zx {

// Pins are counted from 1; 0 means the part has no such pin.
struct SimMemoryPinout {
  int pinCount = 0;
  std::vector<int> address;  // the pin of address bit i
  std::vector<int> data;     // the pin of data bit i
  int ce = 0;
  int oe = 0;
  int pgm = 0;  // EPROM program pulse
  int we = 0;   // EEPROM and flash write enable
  int vpp = 0;
  int vcc = 0;
  std::vector<int> grounds;
  std::vector<int> noConnect;
  int idPin = 0;  // the address pin that takes 12 V for identification (A9)
};

enum class SimMemoryKind { kEprom, kEeprom, kPageFlash };

struct SimMemoryPart {
  const char* name;
  SimMemoryKind kind;
  uint32_t cells;
  int widthBits;  // 8 or 16
  SimMemoryPinout pins;
  uint8_t makerCode;
  uint8_t deviceCode;
  uint32_t pageCells;  // page flash: cells per page
};

// The four sample parts.
const SimMemoryPart& Part27C010();   // 128K x 8 EPROM, 32-pin DIP, /PGM
const SimMemoryPart& Part28C256();   // 32K x 8 EEPROM, 28-pin DIP
const SimMemoryPart& Part27C1024();  // 64K x 16 EPROM, 40-pin DIP, /PGM
const SimMemoryPart& Part29C256();   // 32K x 8 flash programmed in 64-byte pages, 28-pin DIP

class SimParallelMemory : public SimChip {
 public:
  static constexpr uint64_t kMinProgramPulseUs = 50;
  static constexpr uint64_t kMinWritePulseUs = 1;
  static constexpr uint64_t kEepromWriteUs = 3000;
  static constexpr uint64_t kPageLoadWindowUs = 150;
  static constexpr uint64_t kPageWriteUs = 10000;

  explicit SimParallelMemory(const SimMemoryPart& part);

  const char* Name() const override { return part_.name; }
  int PinCount() const override { return part_.pins.pinCount; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  std::optional<bool> Output(int pin) const override;

  const SimMemoryPart& Part() const { return part_; }
  uint32_t Cells() const { return part_.cells; }
  int CellBytes() const { return (part_.widthBits + 7) / 8; }
  uint32_t Blank() const { return mask_; }

  uint32_t Cell(uint32_t address) const { return memory_[address]; }
  // The cells as bytes, each cell low byte first (the layout of the program's buffer).
  std::vector<uint8_t> Bytes() const;
  // Copies bytes (cells low byte first) into the cells from byte offset on, as far as they fit.
  void Load(uint32_t byteOffset, std::span<const uint8_t> bytes);
  // Every cell blank (UV erase, or a fresh part).
  void Erase();
  // A damaged cell: the bits of `mask` at `address` always read as in `value`.
  void StickBits(uint32_t address, uint32_t mask, uint32_t value);
  // Cells written (EPROM pulses that took, EEPROM and page writes completed).
  int Writes() const { return writes_; }
  bool Powered() const { return powered_; }

 private:
  uint32_t Address(std::span<const SimPinInput> pins) const;
  uint32_t DataIn(std::span<const SimPinInput> pins) const;
  uint32_t OutputWord() const;
  bool Low(std::span<const SimPinInput> pins, int pin) const;
  // `supplies`: VCC and VPP at programming levels.
  void ApplyEprom(std::span<const SimPinInput> pins, uint64_t nowUs, bool ce, bool oe,
                  bool supplies);
  void ApplyWrite(std::span<const SimPinInput> pins, uint64_t nowUs, bool ce, bool oe);
  void Finish(uint64_t nowUs);

  const SimMemoryPart& part_;
  uint32_t mask_;
  std::vector<uint32_t> memory_;
  bool powered_ = false;
  bool outputsOn_ = false;
  bool idMode_ = false;
  uint32_t address_ = 0;
  // A pulse in progress (EPROM program pulse, /WE low).
  bool pulsing_ = false;
  uint64_t pulseStartUs_ = 0;
  uint32_t pulseAddress_ = 0;
  uint32_t pulseData_ = 0;
  // EEPROM write cycle, page load and page program.
  bool busy_ = false;  // a write cycle or page program runs until busyUntilUs_
  uint64_t busyUntilUs_ = 0;
  uint32_t pollData_ = 0;  // the byte being written (data polling)
  uint32_t writeAddress_ = 0;
  bool loading_ = false;  // page loads are being collected
  uint64_t lastLoadUs_ = 0;
  uint32_t page_ = 0;
  std::vector<int32_t> loaded_;  // page buffer, -1 for a byte not loaded
  int writes_ = 0;
  uint32_t stuckAddress_ = 0xFFFFFFFF;
  uint32_t stuckMask_ = 0;
  uint32_t stuckValue_ = 0;
};

}  // namespace zx
