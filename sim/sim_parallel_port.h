// SimParallelPort: a parallel port at register level with the simulated box on its cable.
//
// The kit's `sim` back-end routes register accesses here (kit/sim_backend.h). The port has the
// data, status and control registers, the EPP address and data registers and the extended
// control register (ECR) of an ECP port; the ECR's mode bits choose how accesses reach the box:
// EPP cycles in EPP mode, the control-register strobes of byte mode, the strobes and nibble
// reads of standard mode. What is decoded becomes the box's channel operations; the box's
// ready line, error line and data register come back in the status and data registers.
//
// The box's side of the cable is as strict as a real one: a byte is taken only by the strobe
// cycle its mode gives (the strobe asserted with the lines already carrying the byte, the
// write line and the lines held until the strobe is released, where the byte is taken), a
// read finds the box's data only while its strobe is asserted, and a write framed by two
// strobes at once is a framing error after which the box answers no handshake until the
// reset line is pulsed. sim/README.md describes every choice.
#pragma once

#include <cstdint>

#include "engine/link/drv_base.h"
#include "kit/port_backend.h"
#include "platform/clock.h"
#include "sim/sim_box.h"

namespace zx {

struct SimParallelPortConfig {
  uint32_t base = 0x378;
  // The port modes in which the box answers: bit (1 << TPortMode) for each.
  uint32_t answerModes = (1u << kPortStandard) | (1u << kPortEpp) | (1u << kPortByte);
  // Microseconds one register access (an EPP cycle too) takes. The port advances the
  // installed clock by it when that is a VirtualClock; on the real clock time passes anyway.
  uint32_t accessUs = 1;

  static SimParallelPortConfig OnlyIn(TPortMode mode, uint32_t base = 0x378) {
    return {base, 1u << mode};
  }
};

// What the port decoded, for tests.
struct SimParallelPortStats {
  uint32_t eppCycles = 0;      // address and data cycles that reached the box
  uint32_t eppTimeouts = 0;    // cycles that ended in the port's EPP time-out
  uint32_t byteStrobes = 0;    // byte-mode writes that reached the box
  uint32_t nibbleStrobes = 0;  // standard-mode writes that reached the box
  // Writes that found the data lines undriven (an EPP write or a byte-mode strobe with the
  // lines reversed or just turned): the box sampled FF. Reads while the port drove the lines
  // itself: the host read its own latch.
  uint32_t garbledWrites = 0;
  uint32_t garbledReads = 0;
  // Write strobes the box took nothing from: the write line released before the strobe, or
  // the data lines changed (or were turned) while the strobe was asserted.
  uint32_t strobeFaults = 0;
  // Writes framed by two strobes at once (an EPP cycle too, when the control register held the
  // other strobe): the box latched nothing and stood until the next reset pulse.
  uint32_t framingErrors = 0;
};

class SimParallelPort : public PortDevice {
 public:
  // A port at config.base with `box` on its cable (nullptr: nothing attached).
  explicit SimParallelPort(SimBox* box, SimParallelPortConfig config = {});

  uint32_t Base() const override { return config_.base; }
  uint8_t ReadRegister(uint32_t offset) override;
  void WriteRegister(uint32_t offset, uint8_t value) override;
  // The kit's accesses: the same as ReadRegister and WriteRegister one after the other.
  uint32_t Transfer(TPortTransfer* transfers, uint32_t count) override;
  StraightFunctions Straight() const override { return {&StraightOne, &StraightMany}; }

  void Attach(SimBox* box) {
    box_ = box;
    framing_ = false;
    if (box_ != nullptr) box_->SetResetLine(resetLine_);
    Reconfigure();
  }
  SimBox* Box() const { return box_; }
  void SetAnswerModes(uint32_t modes) {
    config_.answerModes = modes;
    Reconfigure();
  }

  // Register state (tests; also the state a program finds before it first uses the port).
  uint8_t Control() const { return control_; }
  // The data register's output latch.
  uint8_t Latch() const { return data_; }
  uint8_t Ecr() const { return ecr_; }
  void SetControl(uint8_t value) { control_ = value; }
  void SetEcr(uint8_t value) {
    ecr_ = value;
    Reconfigure();
  }
  bool EppTimeout() const { return eppTimeout_; }
  // The box's interface stands after a framing error: it is not ready and its error line is
  // low until the reset line is pulsed.
  bool FramingError() const { return framing_; }
  const SimParallelPortStats& Stats() const { return stats_; }

 private:
  enum class Mode { kStandard, kByte, kEpp, kOther };

  // The mode the ECR selects and the box that answers in it, worked out again whenever the
  // ECR, the box or the answer modes change.
  void Reconfigure();
  Mode PortMode() const { return mode_; }
  // The box when it is attached and answers in the port's present mode.
  SimBox* Answering() const { return answering_; }
  // Accesses after their time was taken (Transfer): one, and the registers one by one.
  static uint32_t StraightOne(void* path, TPortTransfer* transfer);
  static uint32_t StraightMany(void* path, TPortTransfer* transfers, uint32_t count);
  uint32_t TransferOne(TPortTransfer& transfer);
  uint32_t Access(TPortTransfer& transfer, uint32_t offset);
  uint32_t EppDataWrite(uint8_t value);
  uint32_t EppDataRead(TPortTransfer& transfer);
  uint32_t TransferEach(TPortTransfer* transfers, uint32_t count);
  uint8_t ReadOther(uint32_t offset);
  void WriteOther(uint32_t offset, uint8_t value);
  bool QuietControl(uint8_t value);
  bool Quick(TPortTransfer& transfer, uint32_t offset);
  uint8_t Status();
  // The status of EPP and byte mode with a box on the cable: its ready, running and status
  // lines and the EPP time-out flag.
  uint8_t LineStatus();
  uint8_t SettledStatus(bool ready, bool error) const;
  // The lines but the EPP time-out flag while a fault, a reset or a start may hold them.
  uint8_t LinesOneByOne();
  uint8_t Data();
  static bool ResetLineOf(uint8_t control);
  // Whether a control write changes something the box sees: its reset line, a strobe line of
  // the mode with the write line asserted, or anything at all while a write cycle runs.
  bool ControlSeen(uint8_t value) const;
  // A control write as the port itself takes it (the data lines' direction with it).
  void TakeControl(uint8_t value);
  // A control write that QuietControl did not take: what the box sees of it.
  void SeenControl(uint8_t value);
  void ResetLineChanged();
  void NoteStrobesLive();
  // The strobes of byte and standard mode (`before`: the control register before the write;
  // `driven`: the data lines carried the latch before it).
  void ByteStrobes(uint8_t before, bool driven);
  void StandardStrobes(uint8_t before);
  // The data lines as the box sees them now: the latch while the port drives it, else FF.
  uint8_t Lines() const;
  // A write cycle begins: the box samples the lines; it takes the byte at the release.
  void BeginWrite(bool command, uint8_t lines);
  // The strobe of the running cycle released: a write cycle that held delivers its byte.
  void EndCycle();
  // A write cycle whose write line or data lines did not hold takes nothing.
  void CheckHold(uint8_t control);
  // Two strobes framed one write: the box latches nothing and stands until a reset pulse.
  void Framing();
  // An EPP cycle made while the control register holds a strobe line asserted: false when
  // the cycle does not reach the box (it times out, or frames a write two ways).
  bool EppStrobesClear(bool write, bool address);
  // The box an EPP cycle reaches; without one the cycle times out (the port's time-out flag).
  SimBox* EppBox();
  void TimeOut();
  void EppWrite(bool address, uint8_t value);
  uint8_t EppRead();

  SimBox* box_;
  SimParallelPortConfig config_;
  uint8_t data_ = 0;
  uint8_t control_ = 0x0C;
  uint8_t ecr_ = 0x15;
  Mode mode_ = Mode::kStandard;
  SimBox* answering_ = nullptr;
  SimBox* eppBox_ = nullptr;  // answering_ in EPP mode, else null
  bool lineStatus_ = false;   // the status register shows the box's lines (LineStatus)
  // The data lines carry the output latch since before the present access: the port drove
  // them forward when the latch was written, or turned forward before.
  bool dataDriven_ = true;
  bool eppTimeout_ = false;
  bool resetLine_ = false;  // the box's reset line, as the control register drives it
  // The control lines that are strobes of the port's mode to the box that answers in it
  // (none in EPP mode, where the port makes the strobes itself).
  uint8_t strobeLines_ = 0;
  bool strobesLive_ = false;  // strobe lines, and neither the reset line held nor a framing error
  // The box that drives the data lines in a byte-mode read (answering_ in byte mode, until a
  // framing error).
  SimBox* reader_ = nullptr;
  // The write cycle the box is in: one that samples the lines at its strobe's leading edge and
  // takes them at its release, or one that did not hold.
  enum class Cycle : uint8_t { kNone, kWrite, kBroken };
  Cycle cycle_ = Cycle::kNone;
  bool cycleCommand_ = false;
  uint8_t cycleByte_ = 0;
  bool framing_ = false;  // a framing error stands until the next reset pulse
  ClockView clock_;
  SimParallelPortStats stats_;
};

}  // namespace zx
