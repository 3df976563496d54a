/*
 * Models the memories as cells plus a small state machine driven by pin snapshots. Apply is the
 * one place where time and pins come in: it settles the power, address and mode state, finishes
 * work that has fallen due, then looks for the start or end of a write pulse. Output only reports
 * from the state the last Apply left, so a caller polling for the end of a write must keep
 * applying pins with a later time. A static part description supplies the pin numbers, sizes and
 * codes, so the same logic serves every part.
 */
#include "sim/sim_parallel_memory.h"

#include <algorithm>

#include "sim/sim_pins.h"

namespace zx {

namespace {

// The byte-write EEPROM and the page flash work with VCC from 4.5 to 5.5 V.
constexpr SimVoltRange kWriteVcc{4.5, 5.5};

bool Contains(const std::vector<int>& pins, int pin) {
  return std::find(pins.begin(), pins.end(), pin) != pins.end();
}

// The JEDEC 28-pin EEPROM pinout, shared by the 28C256 and the 29C256.
SimMemoryPinout Pinout28() {
  SimMemoryPinout p;
  p.pinCount = 28;
  // The position in the list is the address bit: A0 is on pin 10, A8 on pin 25 and A14 on pin 1.
  // Entry 9 is pin 24, which is why idPin below names the same pin.
  p.address = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 1};
  p.data = {11, 12, 13, 15, 16, 17, 18, 19};
  p.ce = 20;
  p.oe = 22;
  p.we = 27;
  p.vcc = 28;
  p.grounds = {14};
  p.idPin = 24;
  return p;
}

}  // namespace

// The part is built on the first call and lives until the program ends; SimParallelMemory keeps
// only a reference to it, so a temporary part must not be passed there.
const SimMemoryPart& Part27C010() {
  static const SimMemoryPart part = [] {
    SimMemoryPinout p;
    p.pinCount = 32;
    p.address = {12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3, 2};
    p.data = {13, 14, 15, 17, 18, 19, 20, 21};
    p.ce = 22;
    p.oe = 24;
    p.pgm = 31;
    p.vpp = 1;
    p.vcc = 32;
    p.grounds = {16};
    p.noConnect = {30};
    p.idPin = 26;
    return SimMemoryPart{"27C010", SimMemoryKind::kEprom, 0x20000, 8, p, 0x20, 0x05, 0};
  }();
  return part;
}

const SimMemoryPart& Part28C256() {
  static const SimMemoryPart part{
      "28C256", SimMemoryKind::kEeprom, 0x8000, 8, Pinout28(), 0x20, 0x56, 0};
  return part;
}

const SimMemoryPart& Part29C256() {
  static const SimMemoryPart part{
      "29C256", SimMemoryKind::kPageFlash, 0x8000, 8, Pinout28(), 0x1F, 0xDC, 64};
  return part;
}

const SimMemoryPart& Part27C1024() {
  static const SimMemoryPart part = [] {
    SimMemoryPinout p;
    p.pinCount = 40;
    p.address = {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36, 37};
    p.data = {19, 18, 17, 16, 15, 14, 13, 12, 10, 9, 8, 7, 6, 5, 4, 3};
    p.ce = 2;
    p.oe = 20;
    p.pgm = 39;
    p.vpp = 1;
    p.vcc = 40;
    p.grounds = {11, 30};
    p.noConnect = {38};
    p.idPin = 31;
    return SimMemoryPart{"27C1024", SimMemoryKind::kEprom, 0x10000, 16, p, 0x20, 0x8C, 0};
  }();
  return part;
}

// The mask is a blank cell as well as the width limit: 8 bits give 0xFF, 16 give 0xFFFF. The
// separate case for 32 avoids a shift by the full width, which is undefined.
SimParallelMemory::SimParallelMemory(const SimMemoryPart& part)
    : part_(part),
      mask_(part.widthBits >= 32 ? 0xFFFFFFFFu : (1u << part.widthBits) - 1),
      memory_(part.cells) {
  Erase();  // a new part comes erased
}

SimPinRole SimParallelMemory::Role(int pin) const {
  if (Contains(part_.pins.grounds, pin)) return SimPinRole::kGround;
  if (pin == part_.pins.vcc) return SimPinRole::kSupply;
  if (Contains(part_.pins.noConnect, pin)) return SimPinRole::kNoConnect;
  return SimPinRole::kSignal;
}

// A pin number of 0 gives false, so a control line the part lacks never counts as asserted.
bool SimParallelMemory::Low(std::span<const SimPinInput> pins, int pin) const {
  return pin != 0 && !PinInput(pins, pin).High();
}

uint32_t SimParallelMemory::Address(std::span<const SimPinInput> pins) const {
  uint32_t address = 0;
  for (size_t bit = 0; bit < part_.pins.address.size(); ++bit) {
    if (PinInput(pins, part_.pins.address[bit]).High()) address |= 1u << bit;
  }
  // Keeps the result a valid index into memory_, which is read and written without further checks.
  return address % part_.cells;
}

uint32_t SimParallelMemory::DataIn(std::span<const SimPinInput> pins) const {
  uint32_t data = 0;
  for (size_t bit = 0; bit < part_.pins.data.size(); ++bit) {
    if (PinInput(pins, part_.pins.data[bit]).High()) data |= 1u << bit;
  }
  return data;
}

void SimParallelMemory::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  const SimMemoryPinout& p = part_.pins;
  const bool eprom = part_.kind == SimMemoryKind::kEprom;
  const SimPinInput& vcc = PinInput(pins, p.vcc);
  powered_ = (eprom ? SimEpromSupplies::kVcc : kWriteVcc).Holds(vcc);
  for (int ground : p.grounds)
    powered_ = powered_ && Supplied(PinInput(pins, ground), vcc, 0.0);
  if (p.vpp != 0) FollowProgramPin(powered_, PinInput(pins, p.vpp));
  const double vpp = p.vpp != 0 ? PinInput(pins, p.vpp).volts : 0.0;
  const bool reads = !eprom || SimEpromSupplies::Reads(vcc.volts, vpp);
  const bool ce = Low(pins, p.ce);
  const bool oe = Low(pins, p.oe);
  address_ = Address(pins);
  idMode_ = p.idPin != 0 && PinInput(pins, p.idPin).HighVoltage();
  // Must come before the pulse handling: a write cycle due by now clears busy_ first, so a pulse
  // ending in this same call is not refused.
  Finish(nowUs);
  if (eprom) {
    ApplyEprom(pins, nowUs, ce, oe, SimEpromSupplies::Programs(vcc.volts, vpp));
  } else {
    ApplyWrite(pins, nowUs, ce, oe);
  }
  outputsOn_ = powered_ && reads && ce && oe && !pulsing_;
}

// Called on every Apply, it finds edges by comparing the wanted pulse state with pulsing_. Losing
// any condition, not just the strobe, ends the pulse.
void SimParallelMemory::ApplyEprom(std::span<const SimPinInput> pins, uint64_t nowUs, bool ce,
                                   bool oe, bool supplies) {
  const SimMemoryPinout& p = part_.pins;
  const bool strobe = p.pgm != 0 ? Low(pins, p.pgm) : true;
  const bool program = powered_ && supplies && ce && !oe && strobe;
  if (program && !pulsing_) {
    pulsing_ = true;
    pulseStartUs_ = nowUs;
    pulseAddress_ = address_;
    pulseData_ = DataIn(pins);
  } else if (!program && pulsing_) {
    pulsing_ = false;
    if (nowUs - pulseStartUs_ >= kMinProgramPulseUs) {
      // Programming 0x3C over 0xF0 leaves 0x30. The AND also keeps bits beyond the cell width
      // clear, so pulseData_ needs no mask.
      memory_[pulseAddress_] &= pulseData_;
      ++writes_;
    }
  }
}

void SimParallelMemory::ApplyWrite(std::span<const SimPinInput> pins, uint64_t nowUs, bool ce,
                                   bool oe) {
  const bool write = powered_ && ce && !oe && Low(pins, part_.pins.we);
  if (write && !pulsing_) {
    pulsing_ = true;
    pulseStartUs_ = nowUs;
    pulseAddress_ = address_;
    return;
  }
  if (write || !pulsing_) return;
  // /WE rose: the data are latched now.
  pulsing_ = false;
  if (busy_ || nowUs - pulseStartUs_ < kMinWritePulseUs) return;
  const uint32_t data = DataIn(pins) & mask_;
  if (part_.kind == SimMemoryKind::kEeprom) {
    busy_ = true;
    busyUntilUs_ = nowUs + kEepromWriteUs;
    writeAddress_ = pulseAddress_;
    pollData_ = data;
    return;
  }
  // With 64-cell pages, address 130 belongs to page 2 and fills slot 2 of the buffer.
  const uint32_t page = pulseAddress_ / part_.pageCells;
  if (!loading_) {
    loading_ = true;
    page_ = page;
    // The buffer is wider than a byte so that -1 can mark an empty slot while 0xFF remains a
    // loadable value.
    loaded_.assign(part_.pageCells, -1);
  } else if (page != page_) {
    return;
  }
  loaded_[pulseAddress_ % part_.pageCells] = static_cast<int32_t>(data);
  lastLoadUs_ = nowUs;
  pollData_ = data;
}

// Ends a page load whose window has passed and completes a write cycle whose time is up.
void SimParallelMemory::Finish(uint64_t nowUs) {
  if (loading_ && nowUs - lastLoadUs_ > kPageLoadWindowUs) {
    loading_ = false;
    busy_ = true;
    // Counted from the last load, not from this call: a load at 1000 us ends at 11150 us however
    // late Apply comes. A call after that closes the window and programs the page in one go.
    busyUntilUs_ = lastLoadUs_ + kPageLoadWindowUs + kPageWriteUs;
  }
  if (!busy_ || nowUs < busyUntilUs_) return;
  busy_ = false;
  if (part_.kind == SimMemoryKind::kEeprom) {
    memory_[writeAddress_] = pollData_;
    ++writes_;
    return;
  }
  const uint32_t first = page_ * part_.pageCells;
  for (uint32_t i = 0; i < part_.pageCells && first + i < part_.cells; ++i) {
    memory_[first + i] = loaded_[i] >= 0 ? static_cast<uint32_t>(loaded_[i]) : mask_;
  }
  ++writes_;
}

// Polling takes precedence over identification, and both over the damaged cell. With 0x41 being
// written, bit 7 reads 1 until the cycle ends, then 0.
uint32_t SimParallelMemory::OutputWord() const {
  if (busy_ || loading_) {
    // Data polling: I/O7 shows the complement of the byte being written.
    const uint32_t cell = memory_[address_];
    return (cell & ~0x80u) | (~pollData_ & 0x80u);
  }
  if (idMode_) return (address_ & 1) ? part_.deviceCode : part_.makerCode;
  const uint32_t cell = memory_[address_];
  // The initial stuckAddress_ lies beyond the cells of all four parts, so nothing matches until
  // StickBits is called.
  return address_ == stuckAddress_ ? (cell & ~stuckMask_) | stuckValue_ : cell;
}

std::optional<bool> SimParallelMemory::Output(int pin) const {
  if (!outputsOn_) return std::nullopt;
  for (size_t bit = 0; bit < part_.pins.data.size(); ++bit) {
    if (part_.pins.data[bit] == pin) return ((OutputWord() >> bit) & 1) != 0;
  }
  return std::nullopt;
}

std::vector<uint8_t> SimParallelMemory::Bytes() const {
  const int bytes = CellBytes();
  std::vector<uint8_t> out;
  out.reserve(memory_.size() * static_cast<size_t>(bytes));
  for (uint32_t cell : memory_) {
    // A 16-bit cell holding 0x1234 goes out as 0x34, 0x12.
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<uint8_t>(cell >> (8 * i)));
  }
  return out;
}

void SimParallelMemory::Load(uint32_t byteOffset, std::span<const uint8_t> bytes) {
  const uint32_t cellBytes = static_cast<uint32_t>(CellBytes());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The sum is taken in 64 bits so that a large offset cannot wrap round to the first cells. In
    // a 16-bit part, byte 3 lands in cell 1 with a shift of 8.
    const uint64_t at = uint64_t{byteOffset} + i;
    const uint64_t cell = at / cellBytes;
    if (cell >= memory_.size()) return;
    const uint32_t shift = static_cast<uint32_t>(at % cellBytes) * 8;
    uint32_t& c = memory_[cell];
    c = ((c & ~(0xFFu << shift)) | (uint32_t{bytes[i]} << shift)) & mask_;
  }
}

// Only the cells change; stuck bits, the write count and a cycle in progress stay as they are.
void SimParallelMemory::Erase() {
  std::fill(memory_.begin(), memory_.end(), mask_);
}

// One damaged cell is kept at a time: a second call replaces the first, and a mask of 0 removes
// the damage.
void SimParallelMemory::StickBits(uint32_t address, uint32_t mask, uint32_t value) {
  stuckAddress_ = address;
  stuckMask_ = mask & mask_;
  stuckValue_ = value & stuckMask_;
}

}  // namespace zx
