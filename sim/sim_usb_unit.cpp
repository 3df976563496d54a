#include "sim/sim_usb_unit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/link/drv_base.h"
#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "usb/usb_lock_file.h"
#include "usb/usb_packets.h"

namespace zx {

namespace {

// A box held busy by something other than its busy time (a fault) is looked at again after
// this long.
constexpr uint64_t kFaultPollUs = 20;
// On the real clock a sleep lasts longer than asked (the system's timer slack and wake-up): the
// wait sleeps only through what lies beyond this much of a busy time and looks at the box
// without a break for the rest, as the unit's controller polls it.
constexpr uint64_t kSleepOvershootUs = 200;
// The controller's CPU control register: the unit's own address, not the host's constant, so
// a host that writes elsewhere is seen.
constexpr uint16_t kCpuControlRegister = 0xE600;
constexpr size_t kMaxRecordedWrites = 4096;
// The time-outs a unit keeps for the tests to read (a long run keeps only the first ones).
constexpr size_t kMaxRecordedTimeouts = 4096;

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool LongMark(const uint8_t* p, int length) {
  return length >= 4 && p[1] == kLongFormMark1 && p[2] == kLongFormMark2;
}

// True when some program holds the lock file of the unit search now: a lock of our own on it
// is refused.
bool LockFileHeld() {
  const int fd = ::open(UsbLockFilePath().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);  // releases the probe's own lock, if it got one
  return held;
}

}  // namespace

SimUsbUnit::SimUsbUnit(SimBox* box, const UsbFirmwareImage* firmware, SimUsbUnitConfig config)
    : box_(box), firmware_(firmware), config_(config), memory_(kFirmwareMemorySize, 0) {
  Replug();  // a unit comes onto the bus as one plugged in
}

// ---- bus side -------------------------------------------------------------------------------

int SimUsbUnit::Gate(int owner, bool needFirmware) const {
  if (!present_) return kUsbErrorNoDevice;
  if (owner_ != owner) return kUsbErrorIo;  // interface not claimed by the caller
  if (needFirmware && alt_ != 1) return kUsbErrorNotFound;
  return kUsbOk;
}

int SimUsbUnit::Claim(int owner) {
  if (!present_) return kUsbErrorNoDevice;
  if (owner_ != 0 && owner_ != owner) return kUsbErrorBusy;
  if (owner_ != owner) {
    // Programs claim units only while they hold the lock file, so two searches never meet.
    ++stats_.claims;
    if (!LockFileHeld()) ++stats_.claimsOutsideLock;
  }
  owner_ = owner;
  return kUsbOk;
}

void SimUsbUnit::Release(int owner) {
  if (owner_ != owner) return;
  owner_ = 0;
}

void SimUsbUnit::HoldByAnotherProgram() {
  owner_ = kOtherProgram;
  alt_ = 1;
}

void SimUsbUnit::ReleaseByAnotherProgram() {
  if (owner_ != kOtherProgram) return;  // it lets go only of its own claim
  owner_ = 0;
  alt_ = 0;
}

void SimUsbUnit::Replug() {
  present_ = true;
  owner_ = 0;
  alt_ = 0;
  running_ = false;
  cpuHeld_ = false;
  in_.clear();
  late_.clear();
  halted_.clear();
}

int SimUsbUnit::SetAltSetting(int owner, uint8_t alt) {
  if (const int r = Gate(owner, false); r != kUsbOk) return r;
  if (alt > 1) return kUsbErrorNotFound;
  if (config_.altSettingError != kUsbOk) return config_.altSettingError;
  alt_ = alt;
  in_.clear();  // a new setting starts with empty end points
  halted_.clear();
  return kUsbOk;
}

int SimUsbUnit::MaxPacketSize(uint8_t endpoint) const {
  if (!present_ || alt_ != 1 || endpoint == config_.missingEndPoint) return kUsbErrorNotFound;
  switch (endpoint) {
    case kUsbEp2Out:
    case kUsbEp4Out:
    case kUsbEp6In:
    case kUsbEp8In:
      return config_.highSpeed ? 512 : 64;
    default:
      return kUsbErrorNotFound;
  }
}

int SimUsbUnit::ControlOut(int owner, uint8_t request, uint16_t value, const uint8_t* data,
                           uint16_t length) {
  if (const int r = Gate(owner, false); r != kUsbOk) return r;
  if (request != kFirmwareLoadRequest || length == 0) return kUsbErrorPipe;
  if (value == kCpuControlRegister) {
    if (length != 1 || config_.refusesCpuControl) return kUsbErrorPipe;
    if (stats_.cpuControl.size() < kMaxRecordedWrites) stats_.cpuControl.push_back(data[0]);
    const bool hold = (data[0] & 1) != 0;
    if (hold) {
      cpuHeld_ = true;
      running_ = false;
    } else if (cpuHeld_) {
      cpuHeld_ = false;
      StartFirmware();
    }
    return 1;
  }
  // The boot loader writes memory only while the CPU is held, and only inside it.
  if (!cpuHeld_ || uint32_t{value} + length > kFirmwareMemorySize || config_.refusesFirmware) {
    ++stats_.refusedWrites;
    return kUsbErrorPipe;
  }
  std::memcpy(memory_.data() + value, data, length);
  ++stats_.memoryWrites;
  return length;
}

void SimUsbUnit::StartFirmware() {
  bool good = firmware_ != nullptr && !firmware_->records.empty();
  if (good) {
    for (const UsbFirmwareRecord& r : firmware_->records) {
      if (std::memcmp(memory_.data() + r.address, r.data.data(), r.data.size()) != 0) {
        good = false;
        break;
      }
    }
  }
  if (!good) {
    ++stats_.refusedStarts;
    running_ = false;
    return;
  }
  ++stats_.firmwareStarts;
  running_ = true;
  packetSize_ = 64;
  linkStarted_ = false;
  sessionWord_ = 0;
  timeoutMs_ = 5000;
  control_ = 0;
  blockFailed_ = streamFailed_ = false;
  pendingOp_ = 0;
  in_.clear();
  late_.clear();
  RestartTimer();
}

void SimUsbUnit::ActivateFaults() {
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->atPacket > stats_.packets) {
      ++it;
      continue;
    }
    switch (it->kind) {
      case SimUsbFault::kUnplug:
        present_ = false;
        break;
      case SimUsbFault::kStall:
        halted_[it->endpoint] = true;
        break;
      case SimUsbFault::kLateReply:
        lateNext_ = true;
        break;
      case SimUsbFault::kHang:
        running_ = false;
        in_.clear();
        late_.clear();
        break;
      case SimUsbFault::kShortReply:
        shortNext_ = true;
        break;
    }
    it = faults_.erase(it);
  }
}

int SimUsbUnit::ClearHalt(int owner, uint8_t endpoint) {
  if (const int r = Gate(owner, false); r != kUsbOk) return r;
  halted_[endpoint] = false;
  return kUsbOk;
}

int SimUsbUnit::BulkOut(int owner, uint8_t endpoint, const uint8_t* data, int length,
                        int* transferred, uint32_t timeoutMs) {
  *transferred = 0;
  if (endpoint == kUsbEp2Out) {
    ++stats_.packets;
    ActivateFaults();
  }
  if (const int r = Gate(owner, true); r != kUsbOk) return r;
  if (halted_[endpoint]) return kUsbErrorPipe;
  if (endpoint != kUsbEp2Out && endpoint != kUsbEp4Out) return kUsbErrorNotFound;
  if (!running_ || length <= 0 || length > kUsbMaxPacket * 64) {
    // No firmware takes the data: the host's transfer times out.
    GetClock().SleepMs(timeoutMs);
    return kUsbErrorTimeout;
  }
  *transferred = length;
  if (endpoint == kUsbEp2Out) {
    if (length > kUsbMaxPacket) {
      *transferred = 0;
      return kUsbErrorOverflow;
    }
    ++stats_.opcodes[data[0]];
    Command(data, length);
  } else {
    BlockData(data, length);
  }
  return kUsbOk;
}

int SimUsbUnit::BulkIn(int owner, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                       uint32_t timeoutMs) {
  *transferred = 0;
  if (const int r = Gate(owner, true); r != kUsbOk) return r;
  if (halted_[endpoint]) return kUsbErrorPipe;
  if (endpoint != kUsbEp8In) return kUsbErrorNotFound;
  if (in_.empty()) {
    GetClock().SleepMs(timeoutMs);
    // A late reply arrives just after the host gave up waiting for it.
    while (!late_.empty()) {
      in_.push_back(std::move(late_.front()));
      late_.pop_front();
    }
    return kUsbErrorTimeout;
  }
  Reply front = std::move(in_.front());
  in_.pop_front();
  ++stats_.repliesRead;
  const int n = std::min<int>(length, static_cast<int>(front.size()));
  if (n > 0) std::memcpy(data, front.data(), static_cast<size_t>(n));
  *transferred = n;
  return static_cast<int>(front.size()) > length ? kUsbErrorOverflow : kUsbOk;
}

// ---- firmware -------------------------------------------------------------------------------

void SimUsbUnit::RestartTimer() {
  timerStartUs_ = clock_.NowUs();
}

// The time-out is looked at before the box: the wait fails only on a look at the box taken
// after the time had run out. Between two looks the unit lets the clock run on only up to the
// end of the box's busy time, or just past its time-out when that comes first.
bool SimUsbUnit::WaitReady() {
  const uint64_t lastInTimeUs = timerStartUs_ + uint64_t{timeoutMs_} * 1000;
  for (;;) {
    const uint64_t now = clock_.NowUs();
    const bool expired = now > lastInTimeUs;
    if (box_ != nullptr && box_->Ready()) return true;
    if (expired) {
      ++stats_.timeouts;
      return false;
    }
    PauseForBox(now, lastInTimeUs + 1);
  }
}

void SimUsbUnit::PauseForBox(uint64_t now, uint64_t expiresUs) {
  const uint64_t busyUntil = box_ != nullptr ? box_->BusyUntilUs() : 0;
  if (busyUntil <= now) {
    // Not busy by its time: a fault holds the box (polls, for good, unplugged).
    GetClock().SleepUs(std::min(kFaultPollUs, expiresUs - now));
    return;
  }
  const uint64_t until = std::min(busyUntil, expiresUs);
  if (VirtualClock* clock = clock_.Virtual()) {
    clock->SleepUs(until - now);  // exactly there
  } else if (until - now > kSleepOvershootUs) {
    GetClock().SleepUs(until - now - kSleepOvershootUs);
  }
}

uint8_t SimUsbUnit::PackedStatus() {
  return static_cast<uint8_t>(0x80 | (box_->ReadData() & 0x0F) << 3);
}

void SimUsbUnit::AnswerPacket(Reply packet) {
  if (shortNext_) {
    shortNext_ = false;
    packet.resize(packet.size() / 2);
  }
  if (lateNext_) {
    lateNext_ = false;
    late_.push_back(std::move(packet));
    return;
  }
  in_.push_back(std::move(packet));
}

void SimUsbUnit::Answer(bool ok, std::initializer_list<uint8_t> answer) {
  Reply packet(packetSize_, 0);
  if (ok && blockFailed_) {
    // A block write that ran into the time-out fails the next answer.
    blockFailed_ = false;
    ok = false;
  }
  packet[0] = ok ? 1 : 0;
  size_t i = 2;
  for (uint8_t b : answer)
    packet[i++] = b;
  AnswerPacket(std::move(packet));
}

void SimUsbUnit::Command(const uint8_t* p, int length) {
  const uint8_t op = p[0];
  pendingOp_ = 0;
  auto need = [&](int n) { return length >= n; };
  // Link control works before the link starts; the box's primitives only after.
  switch (op) {
    case USB_LINK_QUERY:
      if (!LongMark(p, length)) return Answer(false);
      if (p[3] == USB_SET_PACKET_SIZE && need(6)) {
        const uint32_t size = Get16(p + 4);
        const bool ok = size == 64 || (size == 512 && config_.highSpeed);
        if (ok) packetSize_ = size;
        return Answer(ok);
      }
      if (p[3] == USB_QUERY_SPEED) return Answer(true, {uint8_t(config_.highSpeed ? 0x80 : 0x00)});
      if (p[3] == USB_QUERY_PACKET_SIZE)
        return Answer(true, {uint8_t(packetSize_), uint8_t(packetSize_ >> 8)});
      return Answer(false);
    case USB_SET_WORD:
      if (need(3)) sessionWord_ = Get16(p + 1);
      return;
    case USB_SET_TIMEOUT:
      if (need(7) && p[1] == 0x10 && p[2] == 0x0A) {
        const uint32_t c = static_cast<uint32_t>(p[3] | p[4] << 8 | p[5] << 16) |
                           static_cast<uint32_t>(p[6]) << 24;
        timeoutMs_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c} * 10, 0xFFFFFFFFu));
        if (stats_.timeoutsSet.size() < kMaxRecordedTimeouts)
          stats_.timeoutsSet.push_back(timeoutMs_);
        RestartTimer();
      }
      return;
    case USB_CONTROL:
      if (!LongMark(p, length)) return Answer(false);
      if (p[3] == USB_SET_CONTROL && need(5)) {
        control_ = p[4];
        return Answer(true);
      }
      if (p[3] == USB_STATUS_RECORD) {
        Reply packet(packetSize_, 0);
        packet[0] = 1;
        // The record's fields from reply byte 2 on: u16, u16, u8, then a u16 at reply byte 7,
        // so record offset 15 (the failed-stream mark) is reply byte 16.
        packet[16] = streamFailed_ ? 1 : 0;
        return AnswerPacket(std::move(packet));
      }
      return Answer(false);
    case USB_LINK_CONTROL:
      if (!LongMark(p, length)) return Answer(false);
      switch (p[3]) {
        case USB_SET_OUTPUT:
          if (need(5)) {
            output_ = p[4];
            if (stats_.outputs.size() < kMaxRecordedWrites) stats_.outputs.push_back(output_);
          }
          return Answer(need(5));
        case USB_LINK_START:
          linkStarted_ = true;
          return Answer(true);
        case USB_LINK_END:
          linkStarted_ = false;
          return Answer(true);
        case USB_READ_IDENTITY: {
          const TUsbIdentity& id = config_.identity;
          return Answer(true, {id[0], id[1], id[2], id[3], id[4], id[5], id[6]});
        }
        default:
          return Answer(false);
      }
    default:
      break;
  }
  // The box's primitives.
  if (!linkStarted_ || box_ == nullptr) return Refuse(op);
  SimBox& box = *box_;
  uint8_t v = 0;
  switch (op) {
    case USB_COMMAND:
      if (!WaitReady()) return Answer(false);
      box.WriteCommand(p[1]);
      return Answer(true);
    case USB_DATA:
      if (!WaitReady()) return Answer(false);
      box.WriteData(p[1]);
      return Answer(true);
    case USB_READ:
      if (!WaitReady()) return Answer(false);
      return Answer(true, {box.ReadData()});
    case USB_WAIT_READY:
      return Answer(WaitReady());
    case USB_DATA_READ:
      if (!WaitReady()) return Answer(false);
      box.WriteData(p[1]);
      if (!WaitReady()) return Answer(false);
      return Answer(true, {box.ReadData()});
    case USB_PIN_LIST: {
      const int count = p[1];
      if (count > kPinListMaxEntries || count + 2 > length) return Answer(false);
      Reply packet(packetSize_, 0);
      packet[0] = 1;
      for (int j = 0; j < count; ++j) {
        const uint8_t code = p[2 + j];
        if (code >= kPinCodeSkip) continue;
        if (!WaitReady()) return Answer(false);
        box.WriteData(static_cast<uint8_t>(code | kPinHighZ));
        if (!WaitReady()) return Answer(false);
        packet[2 + j] = static_cast<uint8_t>(box.AnswerBit());
      }
      return AnswerPacket(std::move(packet));
    }
    case USB_DATA_STATUS:
      if (!WaitReady()) return Answer(false);
      box.WriteData(p[1]);
      if (!WaitReady()) return Answer(false);
      return Answer(true, {uint8_t(box.StatusBit())});
    case USB_STATUS:
      if (!WaitReady()) return Answer(false);
      return Answer(true, {uint8_t(box.StatusBit())});
    case USB_COMMAND_STATUS:
      if (!WaitReady()) return Answer(false);
      box.WriteCommand(p[1]);
      if (!WaitReady()) return Answer(false);
      return Answer(true, {uint8_t(box.StatusBit())});
    case USB_READ_STATUS:
      if (p[1] != 0) {
        if (!WaitReady()) return Answer(false);
        box.WriteData(p[1]);
      }
      if (!WaitReady()) return Answer(false);
      return Answer(true, {PackedStatus()});
    case USB_RAW_REPLY: {
      const uint32_t n = Get16(p + 1);
      if (n > packetSize_) return AnswerPacket({});
      Reply packet(packetSize_, 0);
      if (!WaitReady()) return AnswerPacket({});
      for (uint32_t i = 0; i < n; ++i) {
        box.WriteCommand(0x00);
        if (!WaitReady()) return AnswerPacket({});  // a zero-length packet: nothing came
        packet[i] = box.ReadData();
      }
      return AnswerPacket(std::move(packet));
    }
    case USB_LONG_PACKET: {
      const int n = Get16(p + 1);
      if (n + 3 > length || static_cast<uint32_t>(n) + 3 > packetSize_) return Answer(false);
      if (!WaitReady()) return Answer(false);
      for (int i = 0; i < n; ++i) {
        box.WriteCommand(p[3 + i]);
        if (!WaitReady()) return Answer(false);
      }
      return Answer(true);
    }
    case USB_FLUSH: {
      const int r = Flush(p + 1, length - 1);
      if (r < 0) return Answer(false);
      return Answer(true, {uint8_t(r)});
    }
    case USB_COMMAND_READ:
      if (!WaitReady()) return Answer(false);
      box.WriteCommand(p[1]);
      if (!WaitReady()) return Answer(false);
      return Answer(true, {box.ReadData()});
    case USB_READ_THEN_DATA:
      if (!WaitReady()) return Answer(false);
      v = box.ReadData();
      box.WriteData(p[1]);
      return Answer(true, {v});
    case USB_READ_BLOCK:
    case USB_READ_BLOCK_ACK: {
      const uint32_t n = Get16(p + 1) * packetSize_ + Get16(p + 3);
      Reply block;
      block.reserve(n);
      bool ok = WaitReady();
      for (uint32_t i = 0; ok && i < n; ++i) {
        if (op == USB_READ_BLOCK) {
          box.WriteData(0x00);
          ok = WaitReady();
          if (ok) block.push_back(box.ReadData());
        } else {
          block.push_back(box.ReadData());
          box.WriteData(kReadAck);
          ok = WaitReady();
        }
      }
      return AnswerPacket(std::move(block));  // short when the box stopped answering
    }
    case USB_WRITE_BLOCK:
    case USB_STREAM_ECHO:
    case USB_STREAM_STATUS:
      pendingOp_ = op;
      pendingQ_ = Get16(p + 1);
      pendingTotal_ = pendingQ_ * packetSize_ + Get16(p + 3);
      pendingElement_ = op == USB_WRITE_BLOCK ? 1 : p[5];
      pendingData_.clear();
      if (pendingTotal_ == 0) pendingOp_ = 0;
      return;
    default:
      return Answer(false);
  }
}

// Before the link starts the firmware hands the box nothing: each primitive fails as it fails
// when its box never becomes ready.
void SimUsbUnit::Refuse(uint8_t op) {
  switch (op) {
    case USB_RAW_REPLY:
    case USB_READ_BLOCK:
    case USB_READ_BLOCK_ACK:
      return AnswerPacket({});  // nothing read
    case USB_WRITE_BLOCK:
      blockFailed_ = true;  // the next answer fails
      return;
    case USB_STREAM_ECHO:
    case USB_STREAM_STATUS:
      streamFailed_ = true;  // stopped before its first byte
      return Answer(false);
    default:
      return Answer(false);
  }
}

int SimUsbUnit::Flush(const uint8_t* e, int length) {
  int last = 0;
  stats_.lastFlushEntries = 0;
  for (int i = 0; i + 1 < length; i += 2) {
    const uint8_t code = e[i];
    const uint8_t value = e[i + 1];
    if (code == 0) break;
    ++stats_.flushEntries;
    ++stats_.lastFlushEntries;
    switch (code) {
      case USBQ_COMMAND:
        if (!WaitReady()) return -1;
        box_->WriteCommand(value);
        break;
      case USBQ_DATA:
        if (!WaitReady()) return -1;
        box_->WriteData(value);
        break;
      case USBQ_READ:
      case USBQ_READ_ALT:
        // The read and restart entries carry the value 0; the firmware takes no other.
        if (value != 0 || !WaitReady()) return -1;
        last = box_->ReadData();
        break;
      case USBQ_RESTART:
        if (value != 0) return -1;
        RestartTimer();
        break;
      default:
        return -1;
    }
  }
  return last;
}

void SimUsbUnit::BlockData(const uint8_t* data, int length) {
  if (pendingOp_ == 0) return;  // data nobody asked for is dropped
  pendingData_.insert(pendingData_.end(), data, data + length);
  if (pendingData_.size() >= pendingTotal_) RunPendingOut();
}

void SimUsbUnit::RunPendingOut() {
  const uint8_t op = pendingOp_;
  pendingOp_ = 0;
  pendingData_.resize(pendingTotal_);
  if (op == USB_WRITE_BLOCK) {
    bool ok = WaitReady();
    for (size_t i = 0; ok && i < pendingData_.size(); ++i) {
      box_->WriteData(pendingData_[i]);
      ok = WaitReady();
    }
    if (!ok) blockFailed_ = true;
    return;
  }
  Stream(op == USB_STREAM_ECHO);
}

void SimUsbUnit::Stream(bool echo) {
  streamFailed_ = false;
  uint32_t taken = 0;
  bool stopped = false;
  bool ok = WaitReady();
  for (size_t i = 0; ok && !stopped && i < pendingData_.size(); ++i) {
    box_->WriteData(pendingData_[i]);
    ++taken;
    ok = WaitReady();
    if (ok) stopped = (echo ? box_->AnswerBit() : box_->StatusBit()) == 0;
  }
  if (ok && !stopped) return Answer(true);
  streamFailed_ = !ok;
  // Where the stream stopped: the packet (from 1) and the byte in it (from 1), or, in the
  // last short piece, its byte.
  Reply packet(packetSize_, 0);
  const uint32_t full = pendingQ_ * packetSize_;
  uint32_t at2 = 0;
  uint32_t at4 = 0;
  uint32_t at6 = 0;
  if (taken > 0 && taken <= full) {
    at2 = (taken - 1) / packetSize_ + 1;
    at4 = (taken - 1) % packetSize_ + 1;
  } else if (taken > full) {
    at2 = pendingQ_;
    at4 = pendingQ_ != 0 ? packetSize_ : 0;
    at6 = taken - full;
  }
  const uint32_t fields[3] = {at2, at4, at6};
  for (int i = 0; i < 3; ++i) {
    packet[2 + 2 * i] = static_cast<uint8_t>(fields[i]);
    packet[3 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
  }
  AnswerPacket(std::move(packet));
}

}  // namespace zx
