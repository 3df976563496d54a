// Stand-ins for the routines that run inside the box.
//
// The code that device scripts upload into the box is controller code that the simulator
// cannot run. Instead the box keeps, for each routine address it knows, a behaviour written
// in C++; a call of that address (3B AA 55 a_lo a_hi) starts it. A stand-in either finishes at
// once or takes over the data channel: while it runs, every data byte goes to it instead of
// to the pin drivers, and it answers through the data register (answer bit), the status line
// and busy time, until it says it has finished or the host ends it (50 AA 55, 49 AA 55).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace zx {

class SimBox;

class SimRoutine {
 public:
  virtual ~SimRoutine() = default;
  // The host called the routine. Returns true when the routine keeps running and takes over
  // the data channel, false when it has already finished.
  virtual bool Start(SimBox& box) = 0;
  // A data byte while the routine holds the data channel; returns false when the routine has
  // finished with it.
  virtual bool Data(SimBox& box, uint8_t byte);

  // What a routine does with a command byte that opens no packet while it holds the data
  // channel (the block-stream routines: 00 closes the stream, 01 asks for the result of its
  // last word). kNotMine leaves the byte to the box as without a routine.
  enum class Take { kNotMine, kTaken, kFinished };
  virtual Take Command(SimBox& box, uint8_t byte);
  // True for a block stream that the host must close with its closing command: ended by idle,
  // a driver reset or the reset line instead, it had taken as stream data whatever the host
  // sent meanwhile for the pins (the box counts it in SimBoxStats::streamsLeftOpen).
  virtual bool NeedsClose() const { return false; }
  // The routine ends on its own way out: it finished (Data returned false, Command kFinished),
  // the host ended it (50 AA 55) or called another routine. A routine that drives the part's
  // pins leaves them as the part rests on its way out, whichever way that is (controls
  // inactive, data pins released; supplies stay the script's). A routine the box ends from
  // outside (idle, 54 54 after an over-current, the reset line) is not asked: the box releases
  // the pins itself, or the controller restarts.
  virtual void Stop(SimBox& box);
};

using SimRoutineFactory = std::unique_ptr<SimRoutine> (*)();

struct SimRoutineEntry {
  uint16_t address;
  const char* name;
  SimRoutineFactory make;
};

// The stand-ins the box knows, by routine address.
std::span<const SimRoutineEntry> BuiltinRoutines();

}  // namespace zx
