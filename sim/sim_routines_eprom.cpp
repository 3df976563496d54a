#include "sim/sim_routines_eprom.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/sim_box.h"
#include "sim/sim_flash29f010.h"
#include "sim/sim_parallel_memory.h"

namespace zx {

namespace {

constexpr uint8_t kReadAckByte = 0xD0;
constexpr uint64_t kPollStepUs = 500;
constexpr uint64_t kPollLimitUs = 20000;

// The pins of a part sitting where its pin count places it, driven by a routine on the box's
// time: changes take effect at the next Step.
class PartPins {
 public:
  explicit PartPins(const SimMemoryPinout& pins) : pins_(pins) {}

  // The routine got a byte: its time goes on from the box's.
  void Enter(SimBox& box) { nowUs_ = std::max(nowUs_, box.TimeUs()); }
  // The box's time goes on to the routine's, and the box is busy for the time the routine took.
  void Leave(SimBox& box) const { box.WorkedUntil(nowUs_); }

  void Drive(SimBox& box, int pin, int state) {
    if (pin != 0) box.Socket().SetLogic(Position(pin), state);
  }
  void SetAddress(SimBox& box, uint32_t address) {
    for (size_t bit = 0; bit < pins_.address.size(); ++bit)
      Drive(box, pins_.address[bit], (address >> bit) & 1);
  }
  void DriveData(SimBox& box, uint32_t value) {
    for (size_t bit = 0; bit < pins_.data.size(); ++bit)
      Drive(box, pins_.data[bit], (value >> bit) & 1);
  }
  void ReleaseData(SimBox& box) {
    for (int pin : pins_.data)
      Drive(box, pin, 2);
  }
  // Lets `us` pass and applies what is driven then.
  void Step(SimBox& box, uint64_t us) {
    nowUs_ += us;
    box.Socket().Evaluate(nowUs_);
  }
  // Lets `us` pass with the pins as they are.
  void Wait(uint64_t us) { nowUs_ += us; }
  uint32_t ReadData(SimBox& box) const {
    uint32_t value = 0;
    for (size_t bit = 0; bit < pins_.data.size(); ++bit) {
      if (box.Socket().ReadLevel(Position(pins_.data[bit]))) value |= 1u << bit;
    }
    return value;
  }
  const SimMemoryPinout& Pinout() const { return pins_; }

 private:
  int Position(int pin) const {
    return SimSocket::PositionOf(pin, pins_.pinCount, SimPlacement::Correct());
  }

  const SimMemoryPinout& pins_;
  uint64_t nowUs_ = 0;
};

// The cell operations of the streaming and page routines.
class CellAccess {
 public:
  explicit CellAccess(const SimMemoryPart& part) : part_(part), pins_(part.pins) {}

  PartPins& Pins() { return pins_; }
  int CellBytes() const { return (part_.widthBits + 7) / 8; }
  uint32_t Mask() const {
    return part_.widthBits >= 32 ? 0xFFFFFFFFu : (1u << part_.widthBits) - 1;
  }

  // Every control pin inactive, the data pins released.
  void Rest(SimBox& box) {
    const SimMemoryPinout& p = pins_.Pinout();
    pins_.Drive(box, p.ce, 1);
    pins_.Drive(box, p.oe, 1);
    pins_.Drive(box, p.pgm, 1);
    pins_.Drive(box, p.we, 1);
    pins_.ReleaseData(box);
    pins_.Step(box, 1);
  }

  uint32_t Read(SimBox& box, uint32_t address) {
    const SimMemoryPinout& p = pins_.Pinout();
    pins_.ReleaseData(box);
    pins_.SetAddress(box, address);
    pins_.Drive(box, p.pgm, 1);
    pins_.Drive(box, p.we, 1);
    pins_.Drive(box, p.ce, 0);
    pins_.Drive(box, p.oe, 0);
    pins_.Step(box, 1);
    const uint32_t value = pins_.ReadData(box) & Mask();
    pins_.Drive(box, p.oe, 1);
    pins_.Step(box, 1);
    return value;
  }

  // One EPROM program pulse of `widthUs` (on /PGM, or on /CE for parts without it).
  void Pulse(SimBox& box, uint32_t address, uint32_t value, uint64_t widthUs) {
    const SimMemoryPinout& p = pins_.Pinout();
    const int strobe = p.pgm != 0 ? p.pgm : p.ce;
    pins_.Drive(box, p.oe, 1);
    pins_.Drive(box, p.pgm, 1);
    if (p.pgm != 0) pins_.Drive(box, p.ce, 0);
    pins_.SetAddress(box, address);
    pins_.DriveData(box, value);
    pins_.Step(box, 1);
    pins_.Drive(box, strobe, 0);
    pins_.Step(box, 0);
    pins_.Wait(widthUs);
    pins_.Drive(box, strobe, 1);
    pins_.Step(box, 0);
    pins_.Wait(1);
    pins_.ReleaseData(box);
  }

  // One /WE pulse of `widthUs` with the data on the pins (EEPROM write, flash page load).
  void WritePulse(SimBox& box, uint32_t address, uint32_t value, uint64_t widthUs) {
    const SimMemoryPinout& p = pins_.Pinout();
    pins_.Drive(box, p.oe, 1);
    pins_.Drive(box, p.ce, 0);
    pins_.SetAddress(box, address);
    pins_.DriveData(box, value);
    pins_.Step(box, 1);
    pins_.Drive(box, p.we, 0);
    pins_.Step(box, 0);
    pins_.Wait(widthUs);
    pins_.Drive(box, p.we, 1);
    pins_.Step(box, 0);
    pins_.Wait(1);
    pins_.ReleaseData(box);
  }

  // A NOR flash program: the unlock cycles at the JEDEC addresses 555h and 2AAh, the program
  // command, the byte, then data polling. A byte the part cannot take (a 0 to be turned into
  // 1) never completes: the part is reset (F0) and the cell read as it stands.
  uint32_t FlashProgram(SimBox& box, uint32_t address, uint32_t value, uint64_t widthUs) {
    WritePulse(box, 0x555, 0xAA, widthUs);
    WritePulse(box, 0x2AA, 0x55, widthUs);
    WritePulse(box, 0x555, 0xA0, widthUs);
    WritePulse(box, address, value, widthUs);
    const uint32_t got = Poll(box, address, value);
    if (got == value) return got;
    WritePulse(box, 0, 0xF0, widthUs);
    return Read(box, address);
  }

  // Polls I/O7 at the address until it shows bit 7 of the value written, at most 20 ms; then
  // reads the cell.
  uint32_t Poll(SimBox& box, uint32_t address, uint32_t value) {
    for (uint64_t waited = 0; waited < kPollLimitUs; waited += kPollStepUs) {
      if (((Read(box, address) ^ value) & 0x80) == 0) break;
      pins_.Step(box, kPollStepUs);
    }
    return Read(box, address);
  }

 private:
  const SimMemoryPart& part_;
  PartPins pins_;
};

// A routine that drives a part's pins: it puts them at rest when it starts.
class PartRoutine : public SimRoutine {
 public:
  explicit PartRoutine(const SimMemoryPart& part) : cells_(part) {}
  bool Start(SimBox& box) override {
    cells_.Pins().Enter(box);
    cells_.Rest(box);
    cells_.Pins().Leave(box);
    return true;
  }

 protected:
  CellAccess cells_;
};

// How the streaming routine of a part writes a cell.
enum class CellWrite { kPulses, kByteWrite, kFlashCommands, kNone };

struct StreamSpec {
  const SimMemoryPart& (*part)();
  CellWrite write;
};

class StreamRoutine : public PartRoutine {
 public:
  static constexpr size_t kHeaderBytes = 7;

  explicit StreamRoutine(const StreamSpec& spec)
      : PartRoutine(spec.part()), spec_(spec), bytes_(cells_.CellBytes()) {}

  bool Data(SimBox& box, uint8_t byte) override {
    cells_.Pins().Enter(box);
    if (header_.size() < kHeaderBytes) {
      header_.push_back(byte);
      if (header_.size() == kHeaderBytes) Begin(box);
    } else if (ReadMode()) {
      ReadByte(box, byte);
    } else {
      WriteByte(box, byte);
    }
    cells_.Pins().Leave(box);
    return true;
  }

  // Command byte 00 is the fetch: the verdict on the held cell, or a byte read back.
  Take Command(SimBox& box, uint8_t byte) override {
    if (byte != 0x00 || header_.size() < kHeaderBytes || ReadMode()) return Take::kNotMine;
    cells_.Pins().Enter(box);
    if (failed_) {
      // The failing cell's bytes, then those of the cells after it.
      const int i = fetched_++;
      const uint32_t value =
          i < bytes_ ? readBack_
                     : cells_.Read(box, heldAddress_ + static_cast<uint32_t>(i / bytes_));
      box.PresentByte(static_cast<uint8_t>(value >> (8 * (i % bytes_))));
    } else if (held_) {
      held_ = false;
      Verdict(box, Process(box, heldAddress_, heldValue_));
    } else {
      box.PresentByte(0x00);
    }
    cells_.Pins().Leave(box);
    return Take::kTaken;
  }

  // The host ends the stream: the part is left deselected, as it rests.
  void Stop(SimBox& box) override {
    cells_.Pins().Enter(box);
    cells_.Rest(box);
    cells_.Pins().Leave(box);
  }

 private:
  uint8_t Mode() const { return header_[0]; }
  bool ReadMode() const { return Mode() == 1 || Mode() == 5; }
  uint32_t FirstCell() const { return header_[1] | header_[2] << 8 | uint32_t{header_[3]} << 16; }
  uint64_t PulseUs() const { return header_[4] | header_[5] << 8; }
  int MaxPulses() const { return std::max<int>(header_[6], 1); }

  void Begin(SimBox& box) {
    cursor_ = uint64_t{FirstCell()} * static_cast<uint64_t>(bytes_);
    if (ReadMode()) {
      Present(box);
    } else {
      box.PresentByte(0x01);
    }
  }

  // ---- read modes ----
  void Present(SimBox& box) {
    const uint32_t address = static_cast<uint32_t>(cursor_ / static_cast<uint64_t>(bytes_));
    if (!cached_ || cachedAddress_ != address) {
      cachedValue_ = cells_.Read(box, address);
      cachedAddress_ = address;
      cached_ = true;
    }
    box.PresentByte(static_cast<uint8_t>(cachedValue_ >> (8 * (cursor_ % bytes_))));
    fresh_ = true;
  }

  void ReadByte(SimBox& box, uint8_t byte) {
    if (byte == kReadAckByte) {
      ++cursor_;
      Present(box);
    } else if (byte == 0x00) {
      if (fresh_) {
        fresh_ = false;
      } else {
        ++cursor_;
        Present(box);
        fresh_ = false;
      }
    }
  }

  // ---- write modes ----
  void WriteByte(SimBox& box, uint8_t byte) {
    if (failed_) {
      box.PresentByte(0x00);
      return;
    }
    incoming_ |= uint32_t{byte} << (8 * incomingBytes_);
    if (++incomingBytes_ < bytes_) {
      box.PresentByte(0x01);
      return;
    }
    const uint32_t value = incoming_;
    incoming_ = 0;
    incomingBytes_ = 0;
    uint32_t next = FirstCell();
    if (held_) {
      if (!Process(box, heldAddress_, heldValue_)) {
        held_ = false;
        Verdict(box, false);
        return;
      }
      next = heldAddress_ + 1;
    }
    held_ = true;
    heldAddress_ = next;
    heldValue_ = value;
    box.PresentByte(0x01);
  }

  void Verdict(SimBox& box, bool good) {
    if (!good) {
      failed_ = true;
      fetched_ = 0;
    }
    box.PresentByte(good ? 0x01 : 0x00);
  }

  bool Process(SimBox& box, uint32_t address, uint32_t value) {
    cached_ = false;
    switch (Mode()) {
      case 2:
        return Program(box, address, value);
      case 3:
        return Check(box, address, value) || Program(box, address, value);
      case 4:
      case 11:
        return Check(box, address, value);
      case 6:
      case 7:
        return spec_.write == CellWrite::kByteWrite && Program(box, address, value);
      default:
        return false;
    }
  }

  bool Check(SimBox& box, uint32_t address, uint32_t value) {
    readBack_ = cells_.Read(box, address);
    return readBack_ == value;
  }

  bool Program(SimBox& box, uint32_t address, uint32_t value) {
    switch (spec_.write) {
      case CellWrite::kPulses:
        for (int pulse = 0; pulse < MaxPulses(); ++pulse) {
          cells_.Pulse(box, address, value, PulseUs());
          if (Check(box, address, value)) return true;
        }
        return false;
      case CellWrite::kByteWrite:
        cells_.WritePulse(box, address, value, PulseUs());
        readBack_ = cells_.Poll(box, address, value);
        return readBack_ == value;
      case CellWrite::kFlashCommands:
        readBack_ = cells_.FlashProgram(box, address, value, PulseUs());
        return readBack_ == value;
      case CellWrite::kNone:
        readBack_ = cells_.Read(box, address);
        return false;
    }
    return false;
  }

  const StreamSpec& spec_;
  const int bytes_;
  std::vector<uint8_t> header_;
  // read modes
  uint64_t cursor_ = 0;  // the byte presented
  bool fresh_ = false;   // not taken by a fetch yet
  bool cached_ = false;
  uint32_t cachedAddress_ = 0;
  uint32_t cachedValue_ = 0;
  // write modes
  uint32_t incoming_ = 0;
  int incomingBytes_ = 0;
  bool held_ = false;
  uint32_t heldAddress_ = 0;
  uint32_t heldValue_ = 0;
  bool failed_ = false;
  uint32_t readBack_ = 0;
  int fetched_ = 0;
};

class PageLoadRoutine : public PartRoutine {
 public:
  static constexpr size_t kHeaderBytes = 3;
  static constexpr uint64_t kLoadPulseUs = 1;

  explicit PageLoadRoutine(const SimMemoryPart& part) : PartRoutine(part), part_(part) {}

  bool Data(SimBox& box, uint8_t byte) override {
    box.PresentByte(0x01);
    if (header_.size() < kHeaderBytes) {
      header_.push_back(byte);
      return true;
    }
    page_.push_back(byte);
    if (page_.size() < part_.pageCells) return true;
    cells_.Pins().Enter(box);
    const uint32_t first = header_[0] | header_[1] << 8 | uint32_t{header_[2]} << 16;
    for (size_t i = 0; i < page_.size(); ++i)
      cells_.WritePulse(box, first + static_cast<uint32_t>(i), page_[i], kLoadPulseUs);
    const uint32_t last = first + static_cast<uint32_t>(page_.size()) - 1;
    cells_.Pins().Step(box, 1);
    cells_.Poll(box, last, page_.back());
    cells_.Rest(box);
    cells_.Pins().Leave(box);
    return false;
  }

 private:
  const SimMemoryPart& part_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> page_;
};

const StreamSpec k27C010Stream{&Part27C010, CellWrite::kPulses};
const StreamSpec k28C256Stream{&Part28C256, CellWrite::kByteWrite};
const StreamSpec k27C1024Stream{&Part27C1024, CellWrite::kPulses};
const StreamSpec k29C256Stream{&Part29C256, CellWrite::kNone};
const StreamSpec k29F010Stream{&Part29F010, CellWrite::kFlashCommands};

template <const StreamSpec& Spec>
std::unique_ptr<SimRoutine> MakeStream() {
  return std::make_unique<StreamRoutine>(Spec);
}

std::unique_ptr<SimRoutine> Make29C256PageLoad() {
  return std::make_unique<PageLoadRoutine>(Part29C256());
}

constexpr SimRoutineEntry kEpromRoutines[] = {
    {0xC000, "27C010 block streaming", &MakeStream<k27C010Stream>},
    {0xC100, "28C256 block streaming", &MakeStream<k28C256Stream>},
    {0xC200, "27C1024 block streaming", &MakeStream<k27C1024Stream>},
    {0xC300, "29C256 block streaming", &MakeStream<k29C256Stream>},
    {0xC310, "29C256 page load", &Make29C256PageLoad},
    {0xC400, "29F010 block streaming", &MakeStream<k29F010Stream>},
};

}  // namespace

std::span<const SimRoutineEntry> EpromRoutines() {
  return kEpromRoutines;
}

}  // namespace zx
