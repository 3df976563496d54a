#include "sim/sim_parallel_port.h"

#include "engine/link/kp_contract.h"
#include "platform/clock.h"

namespace zx {

namespace {

// Control register bits as the program writes them.
constexpr uint8_t kStrobe = 0x01;    // nStrobe asserted: the write strobe
constexpr uint8_t kAutoFeed = 0x02;  // nAutoFd asserted: the data strobe
constexpr uint8_t kInit = 0x04;      // nInit high (0 asserts the reset line)
constexpr uint8_t kSelectIn = 0x08;  // nSelectIn asserted: the address strobe
constexpr uint8_t kReverse = 0x20;   // data lines are inputs

// Status register bits.
constexpr uint8_t kNotBusy = 0x80;    // nBusy: the box takes a byte (in EPP the cycle handshake)
constexpr uint8_t kRunning = 0x20;    // PE: the box's controller runs (EPP and byte mode)
constexpr uint8_t kErrorLine = 0x08;  // nError: the box's status bit
constexpr uint8_t kEppTimeoutBit = 0x01;
constexpr uint8_t kFloating = 0x78;  // bits 3..6 with nothing driving them

}  // namespace

SimParallelPort::SimParallelPort(SimBox* box, SimParallelPortConfig config)
    : box_(box), config_(config) {
  Reconfigure();
}

void SimParallelPort::Reconfigure() {
  int bit = -1;
  switch (ecr_ >> 5) {
    case 0:
      mode_ = Mode::kStandard;
      bit = kPortStandard;
      break;
    case 1:
      mode_ = Mode::kByte;
      bit = kPortByte;
      break;
    case 4:
      mode_ = Mode::kEpp;
      bit = kPortEpp;
      break;
    default:
      mode_ = Mode::kOther;
      break;
  }
  answering_ = box_ != nullptr && bit >= 0 && (config_.answerModes >> bit & 1) ? box_ : nullptr;
  eppBox_ = mode_ == Mode::kEpp ? answering_ : nullptr;
  lineStatus_ = box_ != nullptr && mode_ != Mode::kStandard;
}

uint8_t SimParallelPort::Status() {
  const uint8_t timeout = eppTimeout_ ? kEppTimeoutBit : 0;
  if (box_ == nullptr) return kFloating | timeout;
  if (PortMode() == Mode::kStandard) {
    const uint8_t ready = box_->Ready() ? kNotBusy : 0;
    if (Answering() == nullptr) return ready | kFloating;
    const uint8_t data = box_->ReadData();
    const uint8_t nibble = (control_ & kSelectIn) ? data >> 4 : data & 0x0F;
    return static_cast<uint8_t>(ready | nibble << 3);
  }
  return LineStatus();
}

// Outside standard mode the status register shows the box's lines (the ready polls of the
// plug-ins: inline in Transfer).
inline uint8_t SimParallelPort::LineStatus() {
  if (!box_->LinesSettled()) [[unlikely]]
    return LinesOneByOne() | (eppTimeout_ ? kEppTimeoutBit : 0);
  const SimBox::Lines lines = box_->ReadLines();
  return SettledStatus(lines.ready, lines.status);
}

// The status of a settled box (its controller running) with the EPP time-out flag.
inline uint8_t SimParallelPort::SettledStatus(bool ready, bool error) const {
  return static_cast<uint8_t>((ready ? kNotBusy : 0) | kRunning | (error ? kErrorLine : 0) |
                              (eppTimeout_ ? kEppTimeoutBit : 0));
}

uint8_t SimParallelPort::LinesOneByOne() {
  const SimBox::Lines lines = box_->ReadLinesOneByOne();
  const uint8_t ready = lines.ready ? kNotBusy : 0;
  const uint8_t running = lines.alive ? kRunning : 0;
  const uint8_t error = lines.status ? kErrorLine : 0;
  return static_cast<uint8_t>(ready | running | error);
}

inline uint8_t SimParallelPort::Data() {
  const Mode mode = PortMode();
  if (mode == Mode::kStandard || !(control_ & kReverse)) return data_;
  SimBox* box = Answering();
  // Byte mode: the box drives the data lines while the data strobe is asserted in reverse.
  if (mode == Mode::kByte && box != nullptr && (control_ & kAutoFeed)) return box->ReadData();
  return 0xFF;
}

// nInit low with nAutoFd asserted is the box's reset line (the control values EA and 02 of the
// reset sequences); no cycle of any mode makes it.
inline bool SimParallelPort::ResetLineOf(uint8_t control) {
  return (control & (kInit | kAutoFeed)) == kAutoFeed;
}

inline bool SimParallelPort::StrobeEdge(uint8_t value) const {
  return !(control_ & kStrobe) && (value & kStrobe);
}

// The register and the direction of the data lines: they carry the latch again once the port
// turns forward.
inline void SimParallelPort::TakeControl(uint8_t value) {
  if (value & kReverse) {
    dataDriven_ = false;
  } else if (control_ & kReverse) {
    dataDriven_ = true;
  }
  control_ = value;
}

inline void SimParallelPort::WriteControl(uint8_t value) {
  // A strobe carries the latch only when the lines carried it before the strobe: turning the
  // port forward with the strobe itself gives the box no time to see the data.
  const bool driven = dataDriven_ && !(value & kReverse);
  const bool strobeEdge = StrobeEdge(value);
  TakeControl(value);
  const bool reset = ResetLineOf(value);
  if (reset != resetLine_ || strobeEdge) ControlEdges(value, reset, strobeEdge, driven);
}

inline void SimParallelPort::ControlEdges(uint8_t value, bool reset, bool strobeEdge, bool driven) {
  if (reset != resetLine_) {
    resetLine_ = reset;
    if (box_ != nullptr) box_->SetResetLine(reset);
  }
  if (strobeEdge) Strobe(value, driven);
}

// A rising write strobe: in byte and standard mode it carries the latch to the box.
inline void SimParallelPort::Strobe(uint8_t value, bool driven) {
  const Mode mode = PortMode();
  SimBox* box = Answering();
  if (box == nullptr) return;
  if (mode == Mode::kByte) {
    // Forward, reset line high: the write strobe with the address strobe carries a command
    // byte, with the data strobe a data byte.
    if ((value & kReverse) || !(value & kInit)) return;
    const bool command = value & kSelectIn;
    if (!command && !(value & kAutoFeed)) return;
    uint8_t byte = data_;
    if (!driven) {
      byte = 0xFF;
      ++stats_.garbledWrites;
    }
    if (command) {
      box->WriteCommand(byte);
    } else {
      box->WriteData(byte);
    }
    ++stats_.byteStrobes;
  } else if (mode == Mode::kStandard) {
    // The write strobe carries a data byte with nInit high, a command byte with nInit low.
    if (value & kInit) {
      box->WriteData(data_);
    } else {
      box->WriteCommand(data_);
    }
    ++stats_.nibbleStrobes;
  }
}

// The box an EPP cycle reaches; without one, or while the port's time-out flag is still set
// (the port makes no EPP cycle then), the cycle times out.
inline SimBox* SimParallelPort::EppBox() {
  SimBox* box = !eppTimeout_ ? eppBox_ : nullptr;
  if (box == nullptr) [[unlikely]]
    TimeOut();
  return box;
}

void SimParallelPort::TimeOut() {
  eppTimeout_ = true;
  ++stats_.eppTimeouts;
}

// The cycle's handshake waits for the box to take the byte; a busy box does not, and the
// cycle ends in the time-out with the byte lost. With the port reversed the box latches the
// floating lines.
inline void SimParallelPort::EppWrite(bool address, uint8_t value) {
  SimBox* box = EppBox();
  if (box == nullptr) return;
  if (control_ & kReverse) {
    value = 0xFF;
    ++stats_.garbledWrites;
  }
  const bool taken = address ? box->WriteCommand(value) : box->WriteData(value);
  if (!taken) {
    TimeOut();
    return;
  }
  ++stats_.eppCycles;
}

// A read cycle needs the box ready to drive the lines; with the port forward the host reads
// its own latch.
inline uint8_t SimParallelPort::EppRead() {
  SimBox* box = EppBox();
  if (box == nullptr) return 0xFF;
  if (!box->CanTake()) {
    TimeOut();
    return 0xFF;
  }
  if (!(control_ & kReverse)) {
    ++stats_.garbledReads;
    return data_;
  }
  return box->ReadData();
}

inline uint8_t SimParallelPort::ReadOther(uint32_t offset) {
  switch (offset) {
    case kRegData:
      return Data();
    case kRegStatus:
      return lineStatus_ ? LineStatus() : Status();
    case kRegControl:
      return control_;
    case kRegEppData:
      return EppRead();
    case kRegEcr:
      return ecr_;
    default:
      return 0xFF;
  }
}

inline void SimParallelPort::WriteOther(uint32_t offset, uint8_t value) {
  switch (offset) {
    case kRegData:
      data_ = value;
      dataDriven_ = !(control_ & kReverse);
      break;
    case kRegStatus:
      if (value & kEppTimeoutBit) eppTimeout_ = false;  // cleared by writing 1
      break;
    case kRegControl:
      WriteControl(value);
      break;
    case kRegEppAddress:
      EppWrite(true, value);
      break;
    case kRegEppData:
      EppWrite(false, value);
      break;
    case kRegEcr:
      SetEcr(value);
      break;
    default:
      break;
  }
}

// The register accesses of one kit call, each taking its time on the clock. The installed
// clock is looked at once for a call: nothing an access does installs another. A single
// access (the EPP plug-ins' cycles, the ready polls) that Quick takes makes no call at all.
uint32_t SimParallelPort::Transfer(TPortTransfer* transfers, uint32_t count) {
  if (count != 1) [[unlikely]]
    return TransferEach(transfers, count);
  return TransferOne(*transfers);
}

// The kit's straight path to this port, as the plug-ins' transfer callback.
uint32_t SimParallelPort::StraightOne(void* context, TPortTransfer* transfer) {
  const auto* path = static_cast<const PortStraightPath*>(context);
  if (!path->Takes(transfer, 1)) [[unlikely]]
    return path->fallback(context, transfer);
  return static_cast<SimParallelPort*>(path->port)->TransferOne(*transfer);
}

uint32_t SimParallelPort::StraightMany(void* context, TPortTransfer* transfers, uint32_t count) {
  const auto* path = static_cast<const PortStraightPath*>(context);
  if (!path->Takes(transfers, count)) [[unlikely]]
    return path->fallbackMany(context, transfers, count);
  return static_cast<SimParallelPort*>(path->port)->TransferEach(transfers, count);
}

[[gnu::always_inline]] inline uint32_t SimParallelPort::TransferOne(TPortTransfer& t) {
  if (!clock_.Unchanged()) [[unlikely]]
    return TransferEach(&t, 1);
  if (VirtualClock* clock = clock_.VirtualSeen()) clock->AdvanceUs(config_.accessUs);
  const uint32_t offset = t.port - config_.base;
  if (Quick(t, offset)) [[likely]]
    return 1;
  // The EPP plug-ins' data cycles go straight on.
  if (offset == kRegEppData) {
    if (t.command == kPortWriteByte) return EppDataWrite(static_cast<uint8_t>(t.data));
    if (t.command == kPortReadByte) return EppDataRead(t);
  }
  return Access(t, offset);
}

uint32_t SimParallelPort::EppDataWrite(uint8_t value) {
  EppWrite(false, value);
  return 1;
}

uint32_t SimParallelPort::EppDataRead(TPortTransfer& t) {
  t.data = EppRead();
  return 1;
}

// A batch: also the byte-mode strobes and reads of the data lines without a further call.
uint32_t SimParallelPort::TransferEach(TPortTransfer* transfers, uint32_t count) {
  VirtualClock* const clock = clock_.Virtual();
  uint32_t all = 1;
  for (TPortTransfer *t = transfers, *end = transfers + count; t != end; ++t) {
    if (clock != nullptr) clock->AdvanceUs(config_.accessUs);
    const uint32_t offset = t->port - config_.base;
    if (Quick(*t, offset)) continue;
    if (t->command == kPortReadByte && offset == kRegData) {
      t->data = Data();
    } else if (t->command == kPortWriteByte && offset == kRegControl) {
      WriteControl(static_cast<uint8_t>(t->data));
    } else {
      all &= Access(*t, offset);
    }
  }
  return all;
}

// The accesses that reach no further than the port's own state: a ready poll that finds the
// box settled (SimBox::QuickReady), a control write without an edge the box sees, a write of
// the output latch. False, with nothing done, for any other.
[[gnu::always_inline]] inline bool SimParallelPort::Quick(TPortTransfer& t, uint32_t offset) {
  if (t.command == kPortReadByte) {
    bool ready = false;
    if (offset != kRegStatus || !lineStatus_ || !box_->QuickReady(&ready)) return false;
    t.data = SettledStatus(ready, box_->QuietStatusLine());
    return true;
  }
  const auto value = static_cast<uint8_t>(t.data);
  if (t.command != kPortWriteByte) return false;
  if (offset == kRegControl) return QuietControl(value);
  if (offset != kRegData) return false;
  data_ = value;
  dataDriven_ = !(control_ & kReverse);
  return true;
}

// A control write that changes no line the box sees (its reset line, a rising write strobe):
// only the register and the direction of the data lines. False, with nothing done, otherwise.
inline bool SimParallelPort::QuietControl(uint8_t value) {
  if (ResetLineOf(value) != resetLine_ || StrobeEdge(value)) return false;
  TakeControl(value);
  return true;
}

// One access after its time was taken.
uint32_t SimParallelPort::Access(TPortTransfer& t, uint32_t offset) {
  if (t.command == kPortReadByte) {
    t.data = ReadOther(offset);
  } else if (t.command == kPortWriteByte) {
    WriteOther(offset, static_cast<uint8_t>(t.data));
  } else {
    return 0;  // neither a read nor a write: refused
  }
  return 1;
}

uint8_t SimParallelPort::ReadRegister(uint32_t offset) {
  TPortTransfer t{kPortReadByte, config_.base + offset, 1, 0, 0, 0};
  Transfer(&t, 1);
  return static_cast<uint8_t>(t.data);
}

void SimParallelPort::WriteRegister(uint32_t offset, uint8_t value) {
  TPortTransfer t{kPortWriteByte, config_.base + offset, 1, 0, 0, value};
  Transfer(&t, 1);
}

}  // namespace zx
