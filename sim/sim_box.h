// SimBox: the simulated programmer's firmware.
//
// The box is reached through six channel operations, the same on every front-end (the
// CDrvBase-level adapter, the parallel-port registers, the USB unit): a command byte, a data
// byte, a read of the data register, the answer bit, the status bit and ready. It parses the
// command language from the bytes by opcode length, drives the 48-position socket (pin
// drivers, supplies, grounds, relays, four converters) and the chip placed in it, keeps the
// LEDs, the life-counter EEPROM, the uploaded routines and an over-current latch, and is busy
// for the time its commands take on the installed clock. Faults can be injected at a chosen
// step. sim/README.md describes the behaviour wherever the command language leaves it open.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_routines.h"
#include "sim/sim_socket.h"

namespace zx {

struct SimBoxConfig {
  // The model name that starts the identification text: "Zentrix-R7PL" or "Zentrix-R7USB".
  std::string model = "Zentrix-R7PL";
  // What follows the model name (after a blank); the version is its first decimal number.
  std::string firmware = "F/W V2.10";
  // The unit's serial number in its EEPROM: two characters and five bytes ("ZX0000000001").
  std::array<uint8_t, 7> identity = {'Z', 'X', 0x00, 0x00, 0x00, 0x00, 0x01};
};

// A fault that takes effect at a chosen step: once `atStep` bytes (command or data) have
// reached the box. Step 0 is from the start.
struct SimFault {
  enum Kind {
    kNeverReady,           // the box stays busy for good
    kBusyPolls,            // the next `polls` ready polls answer busy
    kBusyFor,              // the box is busy for `us` microseconds of the clock
    kOverCurrent,          // the over-current latch trips
    kStuckBits,            // data register bits in `mask` read as in `value`
    kWrongIdentification,  // identification answers `text`
    kUnplug,               // the box is gone: never ready, reads 0xFF, ignores writes
    kDeadDriver,           // the pin driver at position `value` drives nothing
    kSupplyLimit,          // converter `value` gives at most `volts`
    kStuckCommand,         // a packet of opcode `value` is not carried out and keeps the box
                           // busy for `us` microseconds
  };
  Kind kind = kNeverReady;
  uint64_t atStep = 0;
  uint32_t polls = 0;
  uint8_t mask = 0;
  uint8_t value = 0;
  std::string text;
  uint64_t us = 0;
  double volts = 0.0;

  static SimFault NeverReady(uint64_t atStep = 0) { return {kNeverReady, atStep}; }
  static SimFault BusyPolls(uint32_t polls, uint64_t atStep = 0) {
    return {kBusyPolls, atStep, polls};
  }
  static SimFault BusyFor(uint64_t us, uint64_t atStep = 0) {
    SimFault f{kBusyFor, atStep};
    f.us = us;
    return f;
  }
  static SimFault OverCurrent(uint64_t atStep = 0) { return {kOverCurrent, atStep}; }
  static SimFault StuckBits(uint8_t mask, uint8_t value, uint64_t atStep = 0) {
    return {kStuckBits, atStep, 0, mask, value};
  }
  static SimFault WrongIdentification(std::string text, uint64_t atStep = 0) {
    return {kWrongIdentification, atStep, 0, 0, 0, std::move(text)};
  }
  static SimFault Unplug(uint64_t atStep = 0) { return {kUnplug, atStep}; }
  // Faults of the box's own hardware, as its self test finds them.
  static SimFault DeadDriver(int position, uint64_t atStep = 0) {
    return {kDeadDriver, atStep, 0, 0, static_cast<uint8_t>(position)};
  }
  static SimFault SupplyLimit(int channel, double volts, uint64_t atStep = 0) {
    SimFault f{kSupplyLimit, atStep, 0, 0, static_cast<uint8_t>(channel)};
    f.volts = volts;
    return f;
  }
  static SimFault StuckCommand(uint8_t opcode, uint64_t us, uint64_t atStep = 0) {
    SimFault f{kStuckCommand, atStep, 0, 0, opcode};
    f.us = us;
    return f;
  }
};

// What the box counted, for tests.
struct SimBoxStats {
  std::array<uint32_t, 256> commands{};  // completed packets by opcode
  uint32_t unknownCommands = 0;          // opcodes the box does not know (ignored)
  uint32_t framingErrors = 0;            // long forms without AA 55, 54 without its second 54
  uint32_t writesWhileBusy = 0;          // bytes that arrived while the box was not ready (lost)
  uint32_t resets = 0;                   // pulses of the reset line
  uint32_t callsWithoutStandIn = 0;      // calls of an address with no stand-in
  uint32_t callsWithoutUpload = 0;       // calls of an address where nothing was uploaded
  uint32_t pulses = 0;                   // pin and supply pulses, clock pulses of 18 x
  uint32_t streamsLeftOpen = 0;          // block streams ended without their closing command
};

class SimBox {
 public:
  static constexpr int kEepromWords = 256;
  static constexpr uint8_t kEepromDevice = 0x40;
  // The life counter of a new box: a used box, in range (an erased counter reads -1).
  static constexpr int32_t kStartLifeCount = 1234;
  // The EEPROM word where the unit's identity starts (four words, low byte first; the eighth
  // byte is not used).
  static constexpr int kIdentityWord = 0x38;

  explicit SimBox(SimBoxConfig config = {});
  ~SimBox();
  SimBox(const SimBox&) = delete;
  SimBox& operator=(const SimBox&) = delete;

  // ---- the six channel operations ----
  // A byte on a channel; false when the box did not take it (it was busy: the byte is lost
  // and counted in Stats().writesWhileBusy; or it is unplugged).
  bool WriteCommand(uint8_t b);
  bool WriteData(uint8_t b);
  uint8_t ReadData() {
    ActivateFaults();
    if (unplugged_) return 0xFF;
    return static_cast<uint8_t>((dataRegister_ & ~stuckMask_) | (stuckValue_ & stuckMask_));
  }
  int AnswerBit() { return ReadData() & 1; }  // bit 0 of the data register
  // The error line: 1, or 0 while an over-current is latched or a routine holds it low.
  int StatusBit() {
    ActivateFaults();
    if (unplugged_) return 1;
    return statusLine_ && !overCurrent_ ? 1 : 0;
  }
  // The ready line, polled: false while busy (a BusyPolls fault counts this poll).
  bool Ready() {
    if (Settled()) [[likely]]
      return !Busy();
    return ReadyUnsettled();
  }

  // ---- the lines a parallel-port front-end sees besides the channels ----
  // Ready(), Alive() and StatusBit(), read in that order, as a status register reads them
  // together: in one step while no fault, reset or start stands in the way.
  struct Lines {
    bool ready;
    bool alive;
    bool status;
  };
  [[gnu::always_inline]] Lines ReadLines() {
    if (Settled()) [[likely]]
      return {!Busy(), true, statusLine_ && !overCurrent_};
    return ReadLinesOneByOne();
  }
  // Whether ReadLines() reads the lines in one step (nothing but the busy time holds them).
  bool LinesSettled() const { return Settled(); }
  // ReadLines() for the parallel port's ready polls when it needs no call: while settled, the
  // ready line (from the busy time seen over, or from a reading of the VirtualClock installed
  // as before), alive, and the status line as QuietStatusLine() gives it. False, with nothing
  // read, when ReadLines() must be asked.
  [[gnu::always_inline]] bool QuickReady(bool* ready) {
    if (!Settled()) return false;
    if (busyUntilUs_ <= clockSeenUs_) [[likely]] {
      *ready = true;
      return true;
    }
    VirtualClock* clock = clock_.VirtualSeen();
    if (!clock_.Unchanged() || clock == nullptr) return false;
    clockSeenUs_ = clock->VirtualClock::NowUs();  // as StillBusy() reads it
    *ready = clockSeenUs_ >= busyUntilUs_;
    return true;
  }
  bool QuietStatusLine() const { return statusLine_ && !overCurrent_; }
  // Whether a byte arriving now would be taken; unlike Ready() this is not a poll.
  bool CanTake() {
    ActivateFaults();
    return !unplugged_ && !neverReady_ && busyPolls_ == 0 && !Starting() && !Busy();
  }
  // The controller runs: false while unplugged, while the reset line is held and while the
  // box starts after it.
  bool Alive() {
    ActivateFaults();
    return !unplugged_ && !Starting();
  }
  // ReadLines() while a fault, a reset or a start may hold the lines.
  Lines ReadLinesOneByOne();
  // Ready() while a fault, a reset or a start may hold the line.
  bool ReadyUnsettled();
  // The reset line. Holding it clears the parser (an open packet, reply bytes, a routine
  // holding the data channel, busy time); on release the box starts, not ready for kBootUs.
  void SetResetLine(bool held);
  static constexpr uint64_t kBootUs = 10000;

  // ---- the socket ----
  // Places a chip; false when the placement leaves the socket.
  bool Insert(std::unique_ptr<SimChip> chip, SimPlacement placement = SimPlacement::Correct());
  std::unique_ptr<SimChip> Remove();
  SimChip* Chip() const { return socket_.Chip(); }
  SimSocket& Socket() { return socket_; }
  const SimSocket& Socket() const { return socket_; }

  // ---- faults ----
  void InjectFault(SimFault fault);
  // Drops pending and active faults (a tripped over-current latch stays).
  void ClearFaults();
  // Bytes (command or data) that have reached the box so far.
  uint64_t Steps() const { return steps_; }

  // ---- state, for tests and the stand-ins ----
  const SimBoxConfig& Config() const { return config_; }
  std::string IdentificationText() const;
  uint8_t Leds() const { return leds_; }
  uint8_t Select4() const { return select4_; }
  bool OverCurrentLatched() const { return overCurrent_; }
  std::vector<uint8_t>& Eeprom() { return eeprom_; }
  const std::vector<uint8_t>& DriverImage() const { return image_; }
  const std::map<uint16_t, std::vector<uint8_t>>& Uploaded() const { return uploaded_; }
  bool RoutineRunning() const { return routine_ != nullptr; }
  const SimBoxStats& Stats() const { return stats_; }
  // Reply bytes the host has not fetched yet.
  size_t PendingReply() const { return reply_.size(); }
  // A fault that keeps the box from answering (never ready, busy, unplugged, a stuck command)
  // took effect since the box was made: a host may have given up in the middle of a reply.
  bool WasHeldByFault() const { return heldByFault_; }
  // Every packet the box carries out from now on, whole and in order, goes to `log` (nullptr
  // stops it).
  void RecordPackets(std::vector<std::vector<uint8_t>>* log) { packetLog_ = log; }
  // The life counter as the box keeps it (EEPROM words 0x30 and 0x31).
  int32_t LifeCounter() const;
  void SetLifeCounter(int32_t value);

  // Adds a stand-in for a routine address (tests; the built-in ones are in sim_routines.cpp).
  void AddStandIn(uint16_t address, std::function<std::unique_ptr<SimRoutine>()> make);

  // The box's time, which its commands, its routines and the chip in its socket go by. It takes
  // up the host's time (the installed clock) once for each byte the box takes, and each time a
  // chip is placed or removed: the host waited, or did other work, before it sent the byte.
  // From there it runs only by what the box does, so a pulse, a shift or a routine's steps last
  // exactly their own time, however the host is scheduled meanwhile.
  uint64_t TimeUs() { return Time(); }

  // Used by the routine stand-ins.
  void PresentByte(uint8_t b) { dataRegister_ = b; }
  void SetStatusLine(bool high) { statusLine_ = high; }
  // The box is busy for `us` from its time now.
  void AddBusyUs(uint64_t us);
  // Where the box's busy time ends, on the host's clock: Ready() is false before it. A box
  // that no timed command keeps busy has it at or before the clock's time.
  uint64_t BusyUntilUs() const { return busyUntilUs_; }
  // A routine's work on the byte went on to `us` of the box's time: the box's time moves there,
  // and the box is busy until then.
  void WorkedUntil(uint64_t us);
  void SetAdapterPrepared(bool prepared) { adapterPrepared_ = prepared; }
  bool AdapterPrepared() const { return adapterPrepared_; }

 private:
  // The box's time (TimeUs): the host's time taken up once since the last byte, never going
  // back.
  uint64_t Time() {
    if (!timeTaken_) {
      timeUs_ = std::max(timeUs_, clock_.NowUs());
      timeTaken_ = true;
    }
    return timeUs_;
  }
  // Reads the clock only while the busy time can still be running: the clock never goes back,
  // so once it was seen past the end the box is not busy.
  bool Busy() {
    if (busyUntilUs_ <= clockSeenUs_) [[likely]]
      return false;
    return StillBusy();
  }
  bool StillBusy();
  bool Starting() {
    if (!resetHeld_ && startedAtUs_ == 0) [[likely]]
      return false;
    return StillStarting();
  }
  bool StillStarting();
  // Nothing but the busy time can hold the lines: no pending or active fault that acts on
  // them, no reset held, no start running.
  bool Settled() const {
    assert(settled_ == WorkOutSettled());
    return settled_;
  }
  bool WorkOutSettled() const {
    return pending_.empty() && !unplugged_ && !neverReady_ && busyPolls_ == 0 && !resetHeld_ &&
           startedAtUs_ == 0;
  }
  // Every change of what Settled() looks at calls it.
  void NoteSettled() { settled_ = WorkOutSettled(); }
  void ActivateFaults() {
    if (!pending_.empty()) [[unlikely]]
      ActivatePendingFaults();
  }
  void ActivatePendingFaults();
  // Counts a byte's arrival; false when it is lost. While nothing but the busy time can hold
  // the box (Settled) in one step, else by ArriveUnsettled.
  bool Arrive() {
    if (!Settled()) [[unlikely]]
      return ArriveUnsettled();
    ++steps_;
    if (Busy()) [[unlikely]] {
      ++stats_.writesWhileBusy;
      return false;
    }
    timeTaken_ = false;
    return true;
  }
  bool ArriveUnsettled();
  void StartPacket(uint8_t opcode);
  void AddPacketByte(uint8_t b);
  void Execute();
  void Evaluate();
  void PinOperation(uint8_t code);
  // Applies set(true) for widthUs of the box's time, then set(false).
  void Pulse(uint64_t widthUs, const std::function<void(bool)>& set);
  void PulsePin(uint8_t code, uint64_t widthUs);
  void PulseSupply(int channel, int position, uint64_t widthUs);
  // 58/59 (out) and 60/61 (in).
  void Shift(const std::vector<uint8_t>& packet, bool reversed, bool in);
  void CallRoutine(uint16_t address);
  // Ends the routine its own way: it leaves the pins at rest (SimRoutine::Stop).
  void EndRoutine();
  // Ends the routine from outside it (idle, a driver reset, the reset line): it is not asked.
  void CutRoutine();
  void QueueContactReport(bool enabled);

  SimBoxConfig config_;
  SimSocket socket_;
  ClockView clock_;  // the installed clock
  uint64_t timeUs_ = 0;
  bool timeTaken_ = false;  // timeUs_ has taken up the host's time since the last byte
  uint64_t busyUntilUs_ = 0;
  uint64_t clockSeenUs_ = 0;  // the clock's last reading by Busy()
  bool resetHeld_ = false;
  uint64_t startedAtUs_ = 0;  // while not 0: the box starts after a reset until then

  std::vector<uint8_t> packet_;
  std::vector<uint8_t> executing_;  // the packet Execute() carries out
  size_t packetLength_ = 0;         // bytes expected; 0 while no packet is open
  bool headerDone_ = false;
  std::deque<uint8_t> reply_;
  uint8_t dataRegister_ = 0;
  bool statusLine_ = true;
  bool overCurrent_ = false;
  std::vector<std::vector<uint8_t>>* packetLog_ = nullptr;

  uint8_t leds_ = 0;
  uint8_t select4_ = 15;  // the VCC range (SimSocket::SetVccRange): the full range at first
  std::vector<uint8_t> eeprom_;
  std::vector<uint8_t> image_;
  std::map<uint16_t, std::vector<uint8_t>> uploaded_;
  std::map<uint16_t, std::function<std::unique_ptr<SimRoutine>()>> standIns_;
  std::unique_ptr<SimRoutine> routine_;
  bool adapterPrepared_ = false;

  std::vector<SimFault> pending_;
  uint64_t steps_ = 0;
  bool neverReady_ = false;
  bool unplugged_ = false;
  uint32_t busyPolls_ = 0;
  bool settled_ = true;  // Settled(), worked out again by NoteSettled()
  uint8_t stuckMask_ = 0;
  uint8_t stuckValue_ = 0;
  std::string wrongIdentification_;
  bool wrongIdentificationSet_ = false;
  std::map<uint8_t, uint64_t> stuckCommands_;  // opcode -> busy time
  bool heldByFault_ = false;

  SimBoxStats stats_;
};

}  // namespace zx
