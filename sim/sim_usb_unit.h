// SimUsbUnit: a simulated USB unit, the USB front-end of the simulated box.
//
// At power-up the unit is a bare USB controller: its boot loader answers vendor request A0
// (write the controller's memory; address E600 is the CPU control register, 1 holding the CPU
// in reset, 0 letting it run). When the CPU is let run, the unit checks that its memory holds
// the controller firmware it was built for; only then does the firmware start and speak the
// USB packet protocol (usb/usb_packets.h) in front of a SimBox, the same box the parallel-port
// chain drives: commands on EP2, block data on EP4, replies and block data on EP8, in
// alternate setting 1 of interface 0. Ready waits happen inside the unit, bounded by the unit's
// own time-out (21 10 0A C32, restarted by a queue entry 8), on the installed clock. The unit
// looks at its box again as soon as the box's busy time (SimBox::BusyUntilUs) is over, as its
// controller polls the box in microseconds: on a VirtualClock the clock moves exactly to that
// end, or just past the time-out when that comes first; on the real clock the unit sleeps
// through all but the last 200 us of a longer busy time and looks without a break for the rest.
// A box that a fault holds (busy for polls, never ready, unplugged) is looked at every 20 us.
// A primitive whose box is not ready in time, or that comes before the link started, fails
// (status 0, a short block, a failed block write at the next answer, a stream stopped with its
// failed mark) and hands the box no byte it could not take.
//
// Faults can be injected at a chosen command packet: unplug, a stalled end point, a reply that
// arrives late (after the host's read has given up). sim/README.md describes every choice.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_box.h"
#include "usb/usb_firmware.h"
#include "usb/usb_seam.h"
#include "usb/usb_unit.h"

namespace zx {

struct SimUsbUnitConfig {
  uint16_t vendorId = kDefaultUsbVendorId;
  uint16_t productId = kUsbProductId;
  bool highSpeed = true;
  TUsbIdentity identity = {'Z', 'X', 0x00, 0x00, 0x00, 0x00, 0x01};
  // The unit's device node cannot be opened by this user (no udev rule installed).
  bool accessDenied = false;
  // The status the unit answers a change of its alternate setting with (0: it takes it).
  int altSettingError = 0;
  // The boot loader refuses writes of the controller's memory (a stall): no firmware is taken.
  bool refusesFirmware = false;
  // The boot loader refuses writes of the CPU control register (a stall): the CPU can be
  // neither held nor let run.
  bool refusesCpuControl = false;
  // An end point that alternate setting 1 lacks (a unit of another make; 0: none lacks).
  uint8_t missingEndPoint = 0;
};

struct SimUsbFault {
  enum Kind {
    kUnplug,      // the unit is gone from the bus: every call fails with "no device"
    kStall,       // the end point halts until the host clears it
    kLateReply,   // the reply of the packet comes only after the host's read gave up
    kHang,        // the firmware stops answering; the unit stays on the bus, its boot loader
                  // still takes control requests
    kShortReply,  // the next packet on EP8 (a reply or block data) is cut to half its length
  };
  Kind kind = kUnplug;
  // The command packet (counted from 1 over the unit's life) at which the fault acts; 0 at once.
  uint64_t atPacket = 0;
  uint8_t endpoint = 0;

  static SimUsbFault Unplug(uint64_t atPacket = 0) { return {kUnplug, atPacket, 0}; }
  static SimUsbFault Stall(uint8_t endpoint, uint64_t atPacket = 0) {
    return {kStall, atPacket, endpoint};
  }
  static SimUsbFault LateReply(uint64_t atPacket) { return {kLateReply, atPacket, 0}; }
  static SimUsbFault Hang(uint64_t atPacket) { return {kHang, atPacket, 0}; }
  static SimUsbFault ShortReply(uint64_t atPacket) { return {kShortReply, atPacket, 0}; }
};

struct SimUsbStats {
  std::map<uint8_t, uint32_t> opcodes;  // command packets by opcode
  uint64_t packets = 0;                 // command packets received
  uint32_t memoryWrites = 0;            // boot-loader writes of the controller's memory
  uint32_t refusedWrites = 0;           // of the memory writes, those the boot loader refused
  uint32_t firmwareStarts = 0;          // the firmware started after a download
  uint32_t refusedStarts = 0;           // the CPU let run on memory that is not the firmware
  uint32_t flushEntries = 0;            // queue entries of 2C packets
  uint32_t lastFlushEntries = 0;        // of them, the entries of the last 2C packet
  uint32_t timeouts = 0;                // ready waits that ran into the unit's time-out
  uint32_t repliesRead = 0;             // reply packets the host read from EP8
  std::vector<uint32_t> timeoutsSet;    // the time-outs received (21 packets), in ms, in order
  std::vector<uint8_t> cpuControl;      // the values written to the CPU control register, in order
  std::vector<uint8_t> outputs;         // the output control bytes set (2A AA 55 03), in order
  uint32_t claims = 0;                  // claims of the interface by this computer's programs
  uint32_t claimsOutsideLock = 0;       // of them, claims made while no program held the lock
                                        // file (usb/usb_lock_file.h)
};

class SimUsbUnit {
 public:
  // A unit in front of `box` (not owned) that runs `firmware` (not owned; the image the
  // program downloads).
  SimUsbUnit(SimBox* box, const UsbFirmwareImage* firmware, SimUsbUnitConfig config = {});

  const SimUsbUnitConfig& Config() const { return config_; }
  SimBox* Box() const { return box_; }

  // ---- the bus side (called through the seam) ----
  bool Present() const { return present_; }
  int Claim(int owner);
  void Release(int owner);
  int SetAltSetting(int owner, uint8_t alt);
  int ControlOut(int owner, uint8_t request, uint16_t value, const uint8_t* data, uint16_t length);
  int BulkOut(int owner, uint8_t endpoint, const uint8_t* data, int length, int* transferred,
              uint32_t timeoutMs);
  int BulkIn(int owner, uint8_t endpoint, uint8_t* data, int length, int* transferred,
             uint32_t timeoutMs);
  int ClearHalt(int owner, uint8_t endpoint);
  int MaxPacketSize(uint8_t endpoint) const;

  // ---- tests ----
  void InjectFault(SimUsbFault fault) { faults_.push_back(fault); }
  // Another program claims the unit and holds it (alternate setting 1); when it lets go, the
  // unit is free and back in alternate setting 0 (a claim of this computer's stays as it is).
  void HoldByAnotherProgram();
  void ReleaseByAnotherProgram();
  void Unplug() { present_ = false; }
  // The unit plugged in (again): present, unclaimed, alternate setting 0, its firmware not
  // running, nothing waiting on its end points.
  void Replug();
  bool FirmwareRunning() const { return running_; }
  bool CpuHeld() const { return cpuHeld_; }
  bool LinkStarted() const { return linkStarted_; }
  uint8_t AltSetting() const { return alt_; }
  int Owner() const { return owner_; }
  uint16_t SessionWord() const { return sessionWord_; }
  uint32_t PacketSize() const { return packetSize_; }
  uint32_t TimeoutMs() const { return timeoutMs_; }
  const SimUsbStats& Stats() const { return stats_; }
  // Owner number of "another program".
  static constexpr int kOtherProgram = -1;

 private:
  using Reply = std::vector<uint8_t>;

  int Gate(int owner, bool needFirmware) const;
  void ActivateFaults();
  void StartFirmware();
  void Command(const uint8_t* p, int length);
  void Refuse(uint8_t op);
  void BlockData(const uint8_t* data, int length);
  void RunPendingOut();
  // A reply packet of the firmware's packet size: the status word and the answer.
  void Answer(bool ok, std::initializer_list<uint8_t> answer = {});
  void AnswerPacket(Reply packet);
  // Ready wait inside the unit, bounded by its time-out.
  bool WaitReady();
  // Lets the clock run on from `now` while the box is not ready: to the end of its busy time,
  // at most to `expiresUs`.
  void PauseForBox(uint64_t now, uint64_t expiresUs);
  void RestartTimer();
  uint8_t PackedStatus();
  void Stream(bool echo);
  int Flush(const uint8_t* entries, int length);

  SimBox* box_;
  const UsbFirmwareImage* firmware_;
  SimUsbUnitConfig config_;
  ClockView clock_;  // the installed clock
  // Set by Replug, as when the unit is plugged in.
  bool present_;
  int owner_;  // 0 unclaimed
  uint8_t alt_;
  std::vector<uint8_t> memory_;
  bool cpuHeld_;
  bool running_;

  // firmware state
  uint32_t packetSize_ = 64;
  bool linkStarted_ = false;
  uint16_t sessionWord_ = 0;
  uint32_t timeoutMs_ = 5000;
  uint64_t timerStartUs_ = 0;
  uint8_t control_ = 0;
  uint8_t output_ = 0;
  bool blockFailed_ = false;
  bool streamFailed_ = false;
  // A command waiting for its data on EP4: opcode, total bytes, element size.
  uint8_t pendingOp_ = 0;
  uint32_t pendingTotal_ = 0;
  uint32_t pendingQ_ = 0;
  uint8_t pendingElement_ = 0;
  std::vector<uint8_t> pendingData_;

  std::deque<Reply> in_;
  std::deque<Reply> late_;
  bool lateNext_ = false;
  bool shortNext_ = false;
  std::map<uint8_t, bool> halted_;
  std::vector<SimUsbFault> faults_;
  SimUsbStats stats_;
};

}  // namespace zx
