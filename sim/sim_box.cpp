/*
 * Plays the programmer's hardware box in software: bytes arrive on a command or a data channel,
 * drive a simulated socket and its chip, and leave answers in a reply queue and a data register. A
 * byte is dropped while the box is held, starting or busy; otherwise it belongs to the open packet
 * first, then to the running routine, and only then starts something new. A completed packet goes
 * to Execute, which changes the socket, EEPROM or routine and re-evaluates the chip. Timed work
 * moves the box's own time and a busy deadline forward instead of sleeping. Injected faults join
 * in at byte-count steps.
 */
#include "sim/sim_box.h"

#include <algorithm>
#include <array>

#include "engine/link/prog_command.h"
#include "platform/clock.h"

namespace zx {

namespace {

// Operand bytes after the opcode (the fixed part of the packet); -1 for an unknown opcode.
int OperandCount(uint8_t opcode) {
  switch (opcode) {
    case PC_SELECT4:
    case PC_GROUND_MASK:
    case PC_REPEAT18:
    case PC_VCC_PIN:
    case PC_RELAY_GND_PIN:
    case PC_VIRTUAL_GND_PIN:
    case PC_VHH1A_PIN:
    case PC_VHH1B_PIN:
    case PC_VHH2_PIN:
    case PC_LED:
    case PC_ECHO:
    case PC_DELAY_US:
    case PC_RESET_DRIVERS:
      return 1;
    // For the long-form opcodes the count includes the two mark bytes, so PC_LOAD_IMAGE and
    // PC_IDENTIFY have no operands beyond the marks.
    case PC_ADAPTER_CONTACT:
    case PC_SET_LEVEL:
    case PC_TIMING:
    case PC_SUPPLY_PULSE:
    case PC_SUPPLY_PULSE + 1:
    case PC_SUPPLY_PULSE + 2:
    case PC_LOAD_IMAGE:
    case PC_CONTACT_READ:
    case PC_IDLE:
    case PC_DELAY_100US:
    case PC_END_ROUTINE:
    case PC_IDENTIFY:
    case PC_AFTER_POWER_ON:
      return 2;
    case PC_LEVEL_PAIR:
    case PC_TIMING_LONG:
    case PC_SUPPLY_PULSE_LONG:
    case PC_SUPPLY_PULSE_LONG + 1:
    case PC_SUPPLY_PULSE_LONG + 2:
    case PC_EEPROM_READ:
    case PC_SHIFT_OUT:
    case PC_SHIFT_OUT_REVERSED:
    case PC_SHIFT_IN:
    case PC_SHIFT_IN_REVERSED:
      return 3;
    case PC_CALL:
      return 4;
    case PC_EEPROM_WRITE:
      return 5;
    case PC_LEVEL_RAMP:
    case PC_UPLOAD:
      return 6;
    default:
      // StartPacket then counts an unknown command and opens no packet, so the bytes that follow
      // are taken as new commands.
      return -1;
  }
}

// A long-form packet carries two fixed mark bytes at positions 1 and 2, which AddPacketByte checks
// as they arrive. Its real operands therefore start at p[3].
bool IsLongForm(uint8_t opcode) {
  switch (opcode) {
    case PC_ADAPTER_CONTACT:
    case PC_LOAD_IMAGE:
    case PC_UPLOAD:
    case PC_CALL:
    case PC_EEPROM_WRITE:
    case PC_CONTACT_READ:
    case PC_IDLE:
    case PC_END_ROUTINE:
    case PC_IDENTIFY:
      return true;
    default:
      return false;
  }
}

// Bytes that follow the fixed part of the packet, as the fixed part says.
size_t PayloadLength(const std::vector<uint8_t>& p) {
  // Call this only once the fixed part is complete, because the length fields sit at its end.
  // Several fields hold the count minus one: an upload with p[5] = 0xFF and p[6] = 0x01 brings
  // 0x1FF + 1 = 512 bytes, and a shift with p[3] = 9 sends 10 bits in 9 / 8 + 1 = 2 bytes.
  switch (p[0]) {
    case PC_LOAD_IMAGE:
      return kPinDriverImageSize;
    case PC_UPLOAD:
      return static_cast<size_t>(p[5] | p[6] << 8) + 1;
    case PC_EEPROM_WRITE:
      return 2 * (static_cast<size_t>(p[5]) + 1);
    case PC_SHIFT_OUT:
    case PC_SHIFT_OUT_REVERSED:
      return static_cast<size_t>(p[3]) / 8 + 1;
    default:
      return 0;
  }
}

uint16_t Word(uint8_t lo, uint8_t hi) {
  return static_cast<uint16_t>(lo | hi << 8);
}

// Converter channel of a supply driver command.
int SupplyChannel(uint8_t opcode) {
  // The default stands for PC_VHH2_PIN: Execute calls this for the four supply pin opcodes and no
  // others.
  switch (opcode) {
    case PC_VCC_PIN:
      return kDacVcc;
    case PC_VHH1A_PIN:
      return kDacVhh1a;
    case PC_VHH1B_PIN:
      return kDacVhh1b;
    default:
      return kDacVhh2;
  }
}

// Simulated durations in microseconds. The EEPROM time is per word, so writing 3 words keeps the
// box busy for 15000 us.
constexpr uint64_t kImageLoadUs = 1000;
constexpr uint64_t kEepromWordWriteUs = 5000;
constexpr uint64_t kShiftHalfPeriodUs = 1;
// A word address: the 32-bit counter fills words 0x30 and 0x31, which are bytes 0x60 to 0x63 of
// eeprom_.
constexpr uint16_t kLifeCounterWord = 0x30;

}  // namespace

// The EEPROM starts with every byte 0xFF, then receives the life counter and the identity. The
// identity is read from config_, since the parameter has already been moved from.
SimBox::SimBox(SimBoxConfig config) : config_(std::move(config)), eeprom_(2 * kEepromWords, 0xFF) {
  SetLifeCounter(kStartLifeCount);
  std::copy(config_.identity.begin(), config_.identity.end(), eeprom_.begin() + 2 * kIdentityWord);
  for (const SimRoutineEntry& entry : BuiltinRoutines()) {
    standIns_[entry.address] = entry.make;
  }
}

SimBox::~SimBox() = default;

// ---- time and faults ------------------------------------------------------------------------

void SimBox::AddBusyUs(uint64_t us) {
  // The deadline only moves later. A short delay requested during a longer one does not cut it
  // short, and the two are not added together.
  busyUntilUs_ = std::max(busyUntilUs_, Time() + us);
}

void SimBox::WorkedUntil(uint64_t us) {
  // Neither the box's time nor its deadline can go backwards here, even when the given time has
  // already passed.
  timeUs_ = std::max(Time(), us);
  busyUntilUs_ = std::max(busyUntilUs_, timeUs_);
}

// The fault is only queued here. It takes effect in ActivatePendingFaults once the step count has
// reached its atStep.
void SimBox::InjectFault(SimFault fault) {
  pending_.push_back(std::move(fault));
  NoteSettled();
}

// Drops queued and active faults alike, including those held by the socket. An over-current state
// already latched stays until PC_RESET_DRIVERS reports and clears it.
void SimBox::ClearFaults() {
  pending_.clear();
  neverReady_ = false;
  unplugged_ = false;
  busyPolls_ = 0;
  stuckMask_ = 0;
  stuckValue_ = 0;
  wrongIdentification_.clear();
  wrongIdentificationSet_ = false;
  stuckCommands_.clear();
  socket_.ClearHardwareFaults();
  NoteSettled();
}

void SimBox::ActivatePendingFaults() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // A fault is due once steps_ has reached atStep, so atStep = 3 waits until three bytes have
    // been counted. Faults not yet due stay queued in their order.
    if (it->atStep > steps_) {
      ++it;
      continue;
    }
    switch (it->kind) {
      case SimFault::kNeverReady:
        heldByFault_ = true;
        neverReady_ = true;
        break;
      case SimFault::kBusyPolls:
        heldByFault_ = true;
        busyPolls_ += it->polls;
        break;
      case SimFault::kBusyFor:
        heldByFault_ = true;
        busyUntilUs_ = std::max(busyUntilUs_, clock_.NowUs() + it->us);
        break;
      case SimFault::kOverCurrent:
        // The latch is set directly, so the socket alone is evaluated here: the chip sees its
        // supplies drop at once and the host finds the latch later.
        overCurrent_ = true;
        socket_.SuppliesOff();
        socket_.Evaluate(Time());
        break;
      case SimFault::kStuckBits:
        stuckMask_ = it->mask;
        stuckValue_ = it->value;
        break;
      case SimFault::kWrongIdentification:
        wrongIdentification_ = it->text;
        wrongIdentificationSet_ = true;
        break;
      case SimFault::kUnplug:
        heldByFault_ = true;
        unplugged_ = true;
        break;
      case SimFault::kDeadDriver:
        socket_.SetDriverDead(it->value, true);
        Evaluate();
        break;
      case SimFault::kSupplyLimit:
        socket_.SetSupplyLimit(it->value, it->volts);
        Evaluate();
        break;
      case SimFault::kStuckCommand:
        heldByFault_ = true;
        stuckCommands_[it->value] = it->us;
        break;
    }
    // Each fault fires once. Its lasting effect lives in the members set above, and erase already
    // yields the next element, so the iterator must not be advanced again.
    it = pending_.erase(it);
  }
  NoteSettled();
}

bool SimBox::StillBusy() {
  clockSeenUs_ = clock_.NowUs();
  // At the deadline itself the box is free again, because the comparison is strict.
  return clockSeenUs_ < busyUntilUs_;
}

bool SimBox::ReadyUnsettled() {
  ActivateFaults();
  if (unplugged_ || neverReady_) return false;
  // Each poll uses up one count: with busyPolls_ at 2, two polls answer not ready and the third
  // goes on to the ordinary checks. Arriving bytes do not use up the count.
  if (busyPolls_ > 0) {
    --busyPolls_;
    NoteSettled();
    return false;
  }
  return !Starting() && !Busy();
}

SimBox::Lines SimBox::ReadLinesOneByOne() {
  // The ready line is read first because that can bring a due fault into force; the lines read
  // after it then show the state that fault left.
  const bool ready = Ready();
  const bool alive = Alive();
  return {ready, alive, StatusBit() != 0};
}

// While the reset line is held, and until the box has started after it.
bool SimBox::StillStarting() {
  if (resetHeld_) return true;
  if (clock_.NowUs() < startedAtUs_) return true;
  // Zero means no start is pending, so the clock comparison is settled once and not repeated until
  // the next reset.
  startedAtUs_ = 0;
  NoteSettled();
  return false;
}

// A byte that finds the box busy is lost: the controller does not look at its port while it
// runs a timed command, so the next strobe overwrites the byte.
bool SimBox::ArriveUnsettled() {
  ActivateFaults();
  // Lost bytes count as steps too, so a fault's atStep refers to bytes sent, not bytes accepted.
  // Faults are activated before the count, so one due now already affects this byte.
  ++steps_;
  if (unplugged_) return false;
  if (neverReady_ || busyPolls_ > 0 || Starting() || Busy()) {
    ++stats_.writesWhileBusy;
    return false;
  }
  timeTaken_ = false;
  return true;
}

void SimBox::SetResetLine(bool held) {
  // Repeating the current level does nothing, so holding the line longer counts as one reset and
  // does not restart the boot time.
  if (held == resetHeld_) return;
  resetHeld_ = held;
  if (!held) {
    startedAtUs_ = clock_.NowUs() + kBootUs;
    NoteSettled();
    return;
  }
  // Taking the line drops the half-received packet, the unread replies and the running routine,
  // which is cut without its Stop. EEPROM contents and uploaded routines are not touched. The boot
  // time starts only when the line is released.
  NoteSettled();
  ++stats_.resets;
  packet_.clear();
  packetLength_ = 0;
  headerDone_ = false;
  reply_.clear();
  CutRoutine();
  adapterPrepared_ = false;
  dataRegister_ = 0;
  busyUntilUs_ = 0;
}

// ---- channel operations ---------------------------------------------------------------------

bool SimBox::WriteCommand(uint8_t b) {
  // The result says whether the byte was taken, not whether it made sense: an unknown opcode or a
  // bad mark still returns true and shows up only in the statistics.
  if (!Arrive()) return false;
  // An open packet takes the byte before anything else, so an operand that equals PC_NOP or
  // another opcode is not mistaken for a command. WriteData does the same, so operands may come on
  // either channel.
  if (packetLength_ != 0) {
    AddPacketByte(b);
  } else if (const SimRoutine::Take take =
                 routine_ ? routine_->Command(*this, b) : SimRoutine::Take::kNotMine;
             take != SimRoutine::Take::kNotMine) {
    if (take == SimRoutine::Take::kFinished) EndRoutine();
  } else if (b == PC_NOP) {
    // Each PC_NOP moves one reply byte into the data register. With an empty queue the register
    // keeps its last value.
    if (!reply_.empty()) {
      dataRegister_ = reply_.front();
      reply_.pop_front();
    }
  } else {
    StartPacket(b);
  }
  return true;
}

bool SimBox::WriteData(uint8_t b) {
  if (!Arrive()) return false;
  if (packetLength_ != 0) {
    AddPacketByte(b);
  } else if (routine_) {
    // A false result from the routine means it has finished, and it is then stopped and released.
    if (!routine_->Data(*this, b)) EndRoutine();
  } else if (b == 0x00 && !reply_.empty()) {
    // While replies wait, 0x00 fetches the next one; with none waiting it is an ordinary pin
    // operation on position 0 with state 0. Replies must therefore be drained before that pin
    // operation can be sent.
    dataRegister_ = reply_.front();
    reply_.pop_front();
  } else {
    PinOperation(b);
  }
  return true;
}

// ---- packets --------------------------------------------------------------------------------

void SimBox::StartPacket(uint8_t opcode) {
  const int operands = OperandCount(opcode);
  if (operands < 0) {
    ++stats_.unknownCommands;
    return;
  }
  packet_.assign(1, opcode);
  // A non-zero packetLength_ is what marks a packet as open. It counts the opcode too, so a
  // command with one operand starts at 2.
  packetLength_ = static_cast<size_t>(operands) + 1;
  headerDone_ = false;
}

void SimBox::AddPacketByte(uint8_t b) {
  packet_.push_back(b);
  const size_t size = packet_.size();
  const uint8_t opcode = packet_[0];
  const bool badMark = (IsLongForm(opcode) && ((size == 2 && b != kLongFormMark1) ||
                                               (size == 3 && b != kLongFormMark2))) ||
                       (opcode == PC_RESET_DRIVERS && size == 2 && b != PC_RESET_DRIVERS);
  // The packet is abandoned at the first wrong mark, and the next byte is treated as the start of
  // something new. PC_RESET_DRIVERS has its own guard: its operand must repeat the opcode.
  if (badMark) {
    ++stats_.framingErrors;
    packetLength_ = 0;
    return;
  }
  // The length grows once, when the fixed part is complete. A shift out with p[3] = 9 goes from 4
  // to 6 bytes; headerDone_ keeps the sixth byte from extending it again. Without a payload the
  // packet executes right away.
  if (!headerDone_ && size == packetLength_) {
    headerDone_ = true;
    packetLength_ += PayloadLength(packet_);
  }
  if (size == packetLength_) {
    // Closed before execution, so the box is between packets while the command runs.
    packetLength_ = 0;
    Execute();
  }
}

void SimBox::Execute() {
  // The packet moves to executing_ and packet_ takes the buffer executing_ had, so neither
  // allocates again for the next packet (StartPacket sets its bytes afresh).
  executing_.swap(packet_);
  const std::vector<uint8_t>& p = executing_;
  const uint8_t opcode = p[0];
  ++stats_.commands[opcode];
  if (packetLog_ != nullptr) [[unlikely]]
    packetLog_->push_back(p);
  // A stuck command is counted and logged, then only keeps the box busy for the fault's time: it
  // has no other effect and queues no reply.
  if (!stuckCommands_.empty()) [[unlikely]] {
    const auto stuck = stuckCommands_.find(opcode);
    if (stuck != stuckCommands_.end()) {
      AddBusyUs(stuck->second);
      return;
    }
  }
  switch (opcode) {
    case PC_ADAPTER_CONTACT:
      // The preparation serves one report. Without it the host still receives a report of full
      // length, all zeros.
      QueueContactReport(adapterPrepared_);
      adapterPrepared_ = false;
      break;
    case PC_SELECT4:
      select4_ = std::min<uint8_t>(p[1], 15);
      socket_.SetVccRange(select4_);
      Evaluate();
      break;
    case PC_SET_LEVEL:
    case PC_LEVEL_PAIR:  // the second level is the firmware's business
      socket_.SetDac(p[1], p[2]);
      Evaluate();
      break;
    case PC_GROUND_MASK:
      socket_.SetRelayMask(p[1]);
      Evaluate();
      break;
    case PC_LEVEL_RAMP:
      socket_.SetDac(p[1], p[3]);
      Evaluate();
      // The converter goes straight to p[3] and the ramp exists only as busy time. With p[4] = 9
      // and a step word of 90, that is 10 * ((90 + 10) / 2) = 500 us.
      AddBusyUs(static_cast<uint64_t>(p[4] + 1) * ((Word(p[5], p[6]) + 10u) / 2));
      break;
    case PC_REPEAT18:
      PulsePin(p[1], 1);
      break;
    case PC_TIMING:
      // The width operand has an offset of 3, so 0 gives a 3 us pulse.
      PulsePin(p[1], p[2] + 3u);
      break;
    case PC_TIMING_LONG:
      PulsePin(p[1], Word(p[2], p[3]) * 100u);
      break;
    case PC_VCC_PIN:
    case PC_VHH1A_PIN:
    case PC_VHH1B_PIN:
    case PC_VHH2_PIN:
      socket_.SetSupply(SupplyChannel(opcode), p[1] >> 1, p[1] & 1);
      Evaluate();
      break;
    case PC_RELAY_GND_PIN:
      socket_.SetRelayGround(p[1] >> 1, p[1] & 1);
      Evaluate();
      break;
    case PC_VIRTUAL_GND_PIN:
      socket_.SetVirtualGround(p[1] >> 1, p[1] & 1);
      Evaluate();
      break;
    case PC_SUPPLY_PULSE:
    case PC_SUPPLY_PULSE + 1:
    case PC_SUPPLY_PULSE + 2:
      // The three consecutive opcodes map to converter channels 1 to 3. The low bit of p[1] is not
      // used, since a pulse implies both on and off.
      PulseSupply(opcode - PC_SUPPLY_PULSE + 1, p[1] >> 1, p[2] + 3u);
      break;
    case PC_SUPPLY_PULSE_LONG:
    case PC_SUPPLY_PULSE_LONG + 1:
    case PC_SUPPLY_PULSE_LONG + 2:
      // The long width counts from one in units of 100 us: a word of 0 gives 100 us, and 4 gives
      // 500 us.
      PulseSupply(opcode - PC_SUPPLY_PULSE_LONG + 1, p[1] >> 1, (Word(p[2], p[3]) + 1u) * 100u);
      break;
    case PC_LOAD_IMAGE:
      image_.assign(p.begin() + 3, p.end());
      AddBusyUs(kImageLoadUs);
      break;
    case PC_UPLOAD:
      uploaded_[Word(p[3], p[4])].assign(p.begin() + 7, p.end());
      break;
    case PC_CALL:
      CallRoutine(Word(p[3], p[4]));
      break;
    case PC_EEPROM_READ:
      // p[3] holds the word count minus one. A wrong device or a word past the end yields 0xFF
      // bytes instead of shortening the reply, so the host gets the number of bytes it asked for.
      for (int i = 0; i <= p[3]; ++i) {
        const int word = p[2] + i;
        const bool valid = p[1] == kEepromDevice && word < kEepromWords;
        reply_.push_back(valid ? eeprom_[static_cast<size_t>(2 * word)] : 0xFF);
        reply_.push_back(valid ? eeprom_[static_cast<size_t>(2 * word + 1)] : 0xFF);
      }
      break;
    case PC_EEPROM_WRITE:
      // A wrong device writes nothing, and words past the end are dropped. The busy time below is
      // charged for the full requested count either way.
      for (int i = 0; i <= p[5] && p[3] == kEepromDevice; ++i) {
        const int word = p[4] + i;
        if (word >= kEepromWords) break;
        eeprom_[static_cast<size_t>(2 * word)] = p[static_cast<size_t>(6 + 2 * i)];
        eeprom_[static_cast<size_t>(2 * word + 1)] = p[static_cast<size_t>(7 + 2 * i)];
      }
      AddBusyUs(kEepromWordWriteUs * (p[5] + 1u));
      break;
    case PC_LED:
      leds_ = p[1];
      break;
    case PC_CONTACT_READ:
      QueueContactReport(true);
      break;
    case PC_IDLE:
      // The pins are released directly, so the routine is cut rather than allowed to drive them
      // through its Stop.
      socket_.ReleaseAll();
      CutRoutine();
      adapterPrepared_ = false;
      Evaluate();
      break;
    case PC_ECHO:
      reply_.push_back(p[1]);
      break;
    case PC_DELAY_US:
      AddBusyUs(p[1]);
      break;
    case PC_DELAY_100US:
      AddBusyUs(Word(p[1], p[2]) * 100u);
      break;
    case PC_END_ROUTINE:
      EndRoutine();
      break;
    case PC_IDENTIFY: {
      // The flag decides, not the text, so an injected empty text is sent as a length byte of 0.
      std::string text = wrongIdentificationSet_ ? wrongIdentification_ : IdentificationText();
      // The length travels in one byte, so longer text is cut to keep the length and the
      // characters in agreement.
      if (text.size() > 255) text.resize(255);
      reply_.push_back(static_cast<uint8_t>(text.size()));
      reply_.insert(reply_.end(), text.begin(), text.end());
      break;
    }
    case PC_RESET_DRIVERS:
      // The latch is reported before it is cleared, straight in the data register and not through
      // the reply queue. One command thus both reads and acknowledges an over-current, and
      // repeating it gives 0x00 unless the latch was set again.
      dataRegister_ = overCurrent_ ? (kStatusOverCurrent | 0x01) : 0x00;
      if (overCurrent_) {
        socket_.ReleaseAll();
        CutRoutine();
        overCurrent_ = false;
        Evaluate();
      }
      break;
    case PC_SHIFT_OUT:
    case PC_SHIFT_OUT_REVERSED:
      Shift(p, opcode == PC_SHIFT_OUT_REVERSED, false);
      break;
    case PC_SHIFT_IN:
    case PC_SHIFT_IN_REVERSED:
      Shift(p, opcode == PC_SHIFT_IN_REVERSED, true);
      break;
    default:  // PC_AFTER_POWER_ON: counted, nothing else
      break;
  }
}

// ---- socket ---------------------------------------------------------------------------------

bool SimBox::Insert(std::unique_ptr<SimChip> chip, SimPlacement placement) {
  if (!socket_.Insert(std::move(chip), std::move(placement))) return false;
  timeTaken_ = false;
  // The chip is evaluated at once, so it meets the levels and supplies already applied to the
  // socket.
  Evaluate();
  return true;
}

std::unique_ptr<SimChip> SimBox::Remove() {
  std::unique_ptr<SimChip> chip = socket_.Remove();
  timeTaken_ = false;
  Evaluate();
  return chip;
}

void SimBox::Evaluate() {
  socket_.Evaluate(Time());
  // An overload latches the state and cuts the supplies. The second evaluation, at the same box
  // time, lets the chip see the power go before the host does anything more.
  if (socket_.OverCurrent()) {
    overCurrent_ = true;
    socket_.SuppliesOff();
    socket_.Evaluate(timeUs_);
  }
}

void SimBox::PinOperation(uint8_t code) {
  // The upper six bits are the position and the lower two the state: 0x2D is position 11, state 1.
  // An invalid position reads as 0 and drives nothing.
  const int position = code >> 2;
  const int state = code & 3;
  if (position >= SimSocket::kPositions) {
    dataRegister_ = 0;
    return;
  }
  // The unchanged state makes this a pure read; the other states drive the pin first, so the level
  // returned is the one after the change.
  if (state != kPinUnchanged) {
    socket_.SetLogic(position, state);
    Evaluate();
  }
  dataRegister_ = static_cast<uint8_t>(socket_.ReadLevel(position));
}

// Both edges on the box's time: the chip sees the pulse last exactly its width.
void SimBox::Pulse(uint64_t widthUs, const std::function<void(bool)>& set) {
  ++stats_.pulses;
  const uint64_t start = Time();
  set(true);
  Evaluate();
  set(false);
  // Box time must move before the second evaluation, or the chip would see a pulse of no width.
  // Starting at 1000 with a width of 5, the edges fall at 1000 and 1005, and the box stays busy
  // until 1005.
  timeUs_ = start + widthUs;
  Evaluate();
  busyUntilUs_ = std::max(busyUntilUs_, timeUs_);
}

void SimBox::PulsePin(uint8_t code, uint64_t widthUs) {
  const int position = code >> 2;
  const int state = code & 3;
  if (position >= SimSocket::kPositions || state == kPinUnchanged) return;
  // The pin returns to the state it had before the pulse, not to a fixed idle level.
  const int previous = socket_.Logic(position);
  Pulse(widthUs, [&](bool on) { socket_.SetLogic(position, on ? state : previous); });
}

void SimBox::PulseSupply(int channel, int position, uint64_t widthUs) {
  if (position >= SimSocket::kPositions) return;
  const bool previous = socket_.Supply(channel, position);
  // A supply that was already on stays on throughout; the pulse never switches it off.
  Pulse(widthUs, [&](bool on) { socket_.SetSupply(channel, position, on || previous); });
}

void SimBox::Shift(const std::vector<uint8_t>& p, bool reversed, bool in) {
  const int dataPosition = p[1] >> 2;
  const int clockPosition = p[2] >> 2;
  const int idle = p[2] & 1;
  const int count = p[3] + 1;
  const int bytes = p[3] / 8 + 1;
  // The bit string as the host holds it; 59 carries its bytes last byte first. A count byte
  // gives at most 256 bits.
  std::array<uint8_t, 256 / 8> bits{};
  if (in) {
    // The data pin is released so that the chip can drive it.
    socket_.SetLogic(dataPosition, kPinHighZ);
  } else {
    for (int i = 0; i < bytes; ++i) {
      bits[static_cast<size_t>(i)] = p[static_cast<size_t>(4 + (reversed ? bytes - 1 - i : i))];
    }
  }
  // The clock rests at its idle level before the first bit, so the first active edge is a real
  // one.
  socket_.SetLogic(clockPosition, idle);
  Evaluate();
  for (int i = 0; i < count; ++i) {
    // Reversed order starts at the last bit: for 10 bits the index runs from 9 down to 0,
    // beginning with bit 1 of the second byte.
    const int index = reversed ? count - 1 - i : i;
    uint8_t& byte = bits[static_cast<size_t>(index / 8)];
    if (!in) {
      socket_.SetLogic(dataPosition, (byte >> (index % 8)) & 1);
      Evaluate();
    }
    // Data is set before this half period and the clock edge follows it. Each bit takes two half
    // periods, so 10 bits advance the box by 20 us.
    timeUs_ += kShiftHalfPeriodUs;
    socket_.SetLogic(clockPosition, !idle);
    Evaluate();
    // The input is sampled after the active edge and before the clock returns to idle, when the
    // chip has reacted to that edge.
    if (in && socket_.ReadLevel(dataPosition))
      byte = static_cast<uint8_t>(byte | 1u << (index % 8));
    timeUs_ += kShiftHalfPeriodUs;
    socket_.SetLogic(clockPosition, idle);
    Evaluate();
  }
  busyUntilUs_ = std::max(busyUntilUs_, timeUs_);
  if (!in) return;
  // The reply uses the same byte order as the outgoing packet: last byte first when reversed.
  for (int i = 0; i < bytes; ++i) {
    reply_.push_back(bits[static_cast<size_t>(reversed ? bytes - 1 - i : i)]);
  }
}

void SimBox::QueueContactReport(bool enabled) {
  uint8_t report[kContactReportSize] = {};
  if (enabled) socket_.ContactReport(report);
  reply_.insert(reply_.end(), report, report + kContactReportSize);
}

// ---- routines -------------------------------------------------------------------------------

void SimBox::AddStandIn(uint16_t address, std::function<std::unique_ptr<SimRoutine>()> make) {
  standIns_[address] = std::move(make);
}

void SimBox::CallRoutine(uint16_t address) {
  EndRoutine();
  if (uploaded_.find(address) == uploaded_.end()) {
    ++stats_.callsWithoutUpload;
    return;
  }
  const auto standIn = standIns_.find(address);
  if (standIn == standIns_.end()) {
    ++stats_.callsWithoutStandIn;
    return;
  }
  std::unique_ptr<SimRoutine> routine = standIn->second();
  // The routine becomes current only if its Start succeeds; otherwise it is destroyed here and
  // bytes keep their ordinary meaning.
  if (routine && routine->Start(*this)) routine_ = std::move(routine);
}

void SimBox::EndRoutine() {
  // The routine goes out its own way (it leaves the pins at rest) before it is gone.
  if (std::unique_ptr<SimRoutine> routine = std::move(routine_)) routine->Stop(*this);
  statusLine_ = true;
}

void SimBox::CutRoutine() {
  // Unlike EndRoutine, this does not call Stop. A routine that still needed closing is counted, so
  // an interrupted stream shows in the statistics.
  if (routine_ && routine_->NeedsClose()) ++stats_.streamsLeftOpen;
  routine_.reset();
  statusLine_ = true;
}

// ---- state ----------------------------------------------------------------------------------

std::string SimBox::IdentificationText() const {
  return config_.firmware.empty() ? config_.model : config_.model + " " + config_.firmware;
}

int32_t SimBox::LifeCounter() const {
  // The counter is stored low byte first, matching SetLifeCounter: 0x12345678 lies in the EEPROM
  // as 78 56 34 12.
  const size_t at = 2u * kLifeCounterWord;
  return static_cast<int32_t>(
      static_cast<uint32_t>(eeprom_[at]) | static_cast<uint32_t>(eeprom_[at + 1]) << 8 |
      static_cast<uint32_t>(eeprom_[at + 2]) << 16 | static_cast<uint32_t>(eeprom_[at + 3]) << 24);
}

void SimBox::SetLifeCounter(int32_t value) {
  const size_t at = 2u * kLifeCounterWord;
  // Shifting the unsigned copy keeps the bit pattern of negative values, which LifeCounter
  // restores by casting back.
  const uint32_t v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i)
    eeprom_[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace zx
