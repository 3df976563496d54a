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
// Byte mode: the address and the data strobe; nStrobe is the write line that makes a cycle a
// write.
constexpr uint8_t kByteStrobes = kSelectIn | kAutoFeed;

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
  // A framing error leaves the box answering no handshake: no EPP cycle completes and the
  // status register goes the long way (Status), which shows the box not ready.
  eppBox_ = mode_ == Mode::kEpp && !framing_ ? answering_ : nullptr;
  lineStatus_ = box_ != nullptr && mode_ != Mode::kStandard && !framing_;
  strobeLines_ = 0;
  reader_ = mode_ == Mode::kByte && !framing_ ? answering_ : nullptr;
  if (answering_ != nullptr && mode_ == Mode::kByte) strobeLines_ = kByteStrobes | kStrobe;
  if (answering_ != nullptr && mode_ == Mode::kStandard) strobeLines_ = kStrobe;
  NoteStrobesLive();
  // The strobes of one mode mean nothing in another: a cycle ends with the mode.
  cycle_ = Cycle::kNone;
}

uint8_t SimParallelPort::Status() {
  const uint8_t timeout = eppTimeout_ ? kEppTimeoutBit : 0;
  if (box_ == nullptr) return kFloating | timeout;
  if (PortMode() == Mode::kStandard) {
    const uint8_t ready = box_->Ready() && !framing_ ? kNotBusy : 0;
    if (Answering() == nullptr) return ready | kFloating;
    const uint8_t data = box_->ReadData();
    const uint8_t nibble = (control_ & kSelectIn) ? data >> 4 : data & 0x0F;
    return static_cast<uint8_t>(ready | nibble << 3);
  }
  // After a framing error the box is not ready and its error line is low; its controller
  // runs on.
  if (framing_) return LineStatus() & ~(kNotBusy | kErrorLine);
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

// Byte mode: the box drives the data lines while the data strobe alone is asserted (a read:
// no write line, no address strobe); the port reads them in reverse. Forward, the port reads
// its own latch, and while the box drives too that is a read of lines both sides drive.
inline uint8_t SimParallelPort::Data() {
  const bool boxDrives = reader_ != nullptr && (control_ & (kStrobe | kByteStrobes)) == kAutoFeed;
  if (PortMode() == Mode::kStandard || !(control_ & kReverse)) {
    if (boxDrives) [[unlikely]]
      ++stats_.garbledReads;
    return data_;
  }
  return boxDrives ? reader_->ReadData() : 0xFF;
}

// nInit low with nAutoFd asserted is the box's reset line (the control values EA and 02 of the
// reset sequences); no cycle of any mode makes it.
inline bool SimParallelPort::ResetLineOf(uint8_t control) {
  return (control & (kInit | kAutoFeed)) == kAutoFeed;
}

// A write begins only with the write line (nStrobe) asserted, so a change of the strobe lines
// without it (the reads' E4, E6) begins nothing; a running write sees every change.
inline bool SimParallelPort::ControlSeen(uint8_t value) const {
  return ResetLineOf(value) != resetLine_ || cycle_ != Cycle::kNone ||
         ((value & kStrobe) && ((value ^ control_) & strobeLines_) != 0);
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

void SimParallelPort::SeenControl(uint8_t value) {
  const uint8_t before = control_;
  const bool drivenBefore = dataDriven_;
  TakeControl(value);
  if (ResetLineOf(value) != resetLine_) [[unlikely]]
    ResetLineChanged();
  if (!strobesLive_) [[unlikely]]
    return;
  if (mode_ == Mode::kByte) [[likely]] {
    // A strobe finds the latch on the lines only when they carried it before the strobe:
    // turning the port forward with the strobe itself gives the box no time to see the data.
    ByteStrobes(before, drivenBefore && !(value & kReverse));
  } else {
    StandardStrobes(before);
  }
}

// While the reset line is held, or after a framing error, the box sees no strobe.
void SimParallelPort::NoteStrobesLive() {
  strobesLive_ = strobeLines_ != 0 && !resetLine_ && !framing_;
}

void SimParallelPort::ResetLineChanged() {
  resetLine_ = !resetLine_;
  if (box_ != nullptr) box_->SetResetLine(resetLine_);
  // The pulse clears the box's interface: a framing error, a cycle it was in.
  if (resetLine_ && framing_) {
    framing_ = false;
    Reconfigure();
  }
  cycle_ = Cycle::kNone;
  NoteStrobesLive();
}

inline uint8_t SimParallelPort::Lines() const {
  if (mode_ == Mode::kStandard) return data_;  // a standard-mode port always drives
  return dataDriven_ && !(control_ & kReverse) ? data_ : 0xFF;
}

// Byte mode: the address strobe (nSelectIn) or the data strobe (nAutoFd) asserted with the
// write line (nStrobe) begins a write of a command or a data byte; the data strobe alone a read.
// The two strobes together without the write line begin nothing (the reset sequences frame
// their pulse so); with it they are a framing error.
inline void SimParallelPort::ByteStrobes(uint8_t before, bool driven) {
  const uint8_t now = control_;
  const uint8_t was = before & kByteStrobes;
  const uint8_t is = now & kByteStrobes;
  if (is == kByteStrobes) [[unlikely]] {
    if ((now & kStrobe) && (is != was || !(before & kStrobe))) {
      Framing();
    } else {
      cycle_ = Cycle::kNone;
    }
    return;
  }
  if (is == was) {
    CheckHold(now);
    return;
  }
  // A strobe released ends its cycle; one asserted (perhaps in the same write) begins one.
  if (was != 0) EndCycle();
  if ((is & ~was) == 0) return;
  if (now & kStrobe) {
    if (!driven) ++stats_.garbledWrites;
    BeginWrite(is == kSelectIn, driven ? data_ : 0xFF);
  }
}

// Standard mode: nStrobe carries a byte, a command with nInit low, data with nInit high.
// nAutoFd is the reset's line; with nInit high it frames the write a second way.
void SimParallelPort::StandardStrobes(uint8_t before) {
  const uint8_t now = control_;
  if (!(before & kStrobe) && (now & kStrobe)) {
    if (now & kAutoFeed) {
      Framing();
      return;
    }
    BeginWrite(!(now & kInit), data_);
  } else if ((before & kStrobe) && !(now & kStrobe)) {
    EndCycle();
  } else if (cycle_ == Cycle::kWrite) {
    if ((now & kAutoFeed) && !(before & kAutoFeed)) {
      Framing();
      return;
    }
    // The channel (nInit) must hold through the cycle as the data lines must (a standard-mode
    // port drives them always, and only a data write changes them: WriteData checks that).
    if ((now ^ before) & kInit) cycle_ = Cycle::kBroken;
  }
}

inline void SimParallelPort::BeginWrite(bool command, uint8_t lines) {
  cycle_ = Cycle::kWrite;
  cycleCommand_ = command;
  cycleByte_ = lines;
}

// A write cycle holds while its write line stays asserted (byte mode) and the lines still
// carry what the strobe found.
inline void SimParallelPort::CheckHold(uint8_t control) {
  if (cycle_ != Cycle::kWrite) return;
  const bool writeLine = mode_ == Mode::kStandard || (control & kStrobe);
  if (!writeLine || Lines() != cycleByte_) cycle_ = Cycle::kBroken;
}

// Out of line: the box's work on a byte stays off the path of the strobes' other edges.
[[gnu::noinline]] void SimParallelPort::EndCycle() {
  const Cycle cycle = cycle_;
  cycle_ = Cycle::kNone;
  if (cycle == Cycle::kBroken) {
    ++stats_.strobeFaults;
    return;
  }
  if (cycle != Cycle::kWrite) return;
  if (cycleCommand_) {
    answering_->WriteCommand(cycleByte_);
  } else {
    answering_->WriteData(cycleByte_);
  }
  if (mode_ == Mode::kByte) {
    ++stats_.byteStrobes;
  } else {
    ++stats_.nibbleStrobes;
  }
}

void SimParallelPort::Framing() {
  ++stats_.framingErrors;
  framing_ = true;
  Reconfigure();
}

// In EPP mode the port makes the strobes itself: the control register must leave nAutoFd and
// nSelectIn released, and nStrobe too for a read. A write that meets the other strobe held is
// framed two ways; a cycle whose own strobe is already asserted makes no edge, and a read
// that meets any of them is no read: neither reaches the box, which gives no handshake. While
// the reset line is held the box sees no strobe (the cycle meets a box that is not ready).
bool SimParallelPort::EppStrobesClear(bool write, bool address) {
  const uint8_t held = control_ & (write ? kByteStrobes : kByteStrobes | kStrobe);
  if (held == 0 || resetLine_) return true;
  if (write && (held & (address ? kAutoFeed : kSelectIn))) {
    Framing();
  }
  TimeOut();
  return false;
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
  if (control_ & (kReverse | kByteStrobes)) [[unlikely]] {
    if (!EppStrobesClear(true, address)) return;
    if (control_ & kReverse) {
      value = 0xFF;
      ++stats_.garbledWrites;
    }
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
  if ((control_ & (kReverse | kByteStrobes | kStrobe)) != kReverse) [[unlikely]] {
    if (!EppStrobesClear(false, false)) return 0xFF;
  }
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
      CheckHold(control_);
      break;
    case kRegStatus:
      if (value & kEppTimeoutBit) eppTimeout_ = false;  // cleared by writing 1
      break;
    case kRegControl:
      SeenControl(value);  // Quick took the writes the box does not see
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
      SeenControl(static_cast<uint8_t>(t->data));  // Quick took the writes the box does not see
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
  if (offset != kRegData || cycle_ != Cycle::kNone) return false;
  data_ = value;
  dataDriven_ = !(control_ & kReverse);
  return true;
}

// A control write that changes nothing the box sees (ControlSeen): only the register and the
// direction of the data lines. False, with nothing done, otherwise.
inline bool SimParallelPort::QuietControl(uint8_t value) {
  if (ControlSeen(value)) return false;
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
