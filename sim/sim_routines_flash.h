// The box's flash routines: the block streams that the flash groups feed and collect while a
// routine uploaded by the device script reads, blank-checks, programs, verifies or
// page-programs the chip at its own pace. sim/README.md ("Flash routines") gives their
// protocols.
//
// The routines find the chip's pins through a wiring table the device script uploads at
// kFlashWiringAddress (as a routine of its own, never called):
//
//   0 "ZXFW"   4 version 1   5 package pins   6 data bits (8 or 16)   7 address bits n
//   8 n device pins, A0 first, then one device pin per data bit, DQ0 first, then /CE, /OE,
//     /WE; then the two unlock addresses (u16 each, word addresses) and the words per page
//     (u16, 0 for word programming).
//
// A routine closed (command 00) or ended by the host leaves the chip at rest through its pins:
// /OE and /WE high, the data pins released, /CE as the script had it at the call (its cycles
// take /CE low; selecting the part around the stream is the script's).
#pragma once

#include <cstdint>
#include <memory>

#include "sim/sim_routines.h"

namespace zx {

inline constexpr uint16_t kFlashWiringAddress = 0xB0F0;
inline constexpr uint16_t kFlashReadRoutine = 0xB100;
inline constexpr uint16_t kFlashBlankCheckRoutine = 0xB200;
inline constexpr uint16_t kFlashProgramRoutine = 0xB300;
inline constexpr uint16_t kFlashVerifyRoutine = 0xB400;
inline constexpr uint16_t kFlashPageRoutine = 0xB500;

std::unique_ptr<SimRoutine> MakeFlashReadRoutine();
std::unique_ptr<SimRoutine> MakeFlashBlankCheckRoutine();
std::unique_ptr<SimRoutine> MakeFlashProgramRoutine();
std::unique_ptr<SimRoutine> MakeFlashVerifyRoutine();
std::unique_ptr<SimRoutine> MakeFlashPageRoutine();

// With true the routines drive every bus cycle through the socket's pins even where the chip
// sits as their wiring table says (tests compare the two; the default is false).
void SetFlashRoutinesPinLevel(bool pinLevel);

// With true the program and verify routines (B300, B400) stop the stream at its first byte,
// as a routine that fails before it takes a word (the default is false).
void SetFlashStreamStopsAtFirstWord(bool stop);

// The least time the routines take for each unit of their work, bus cycles and the part's own
// operations included (a slow part, or a slow box): each word read (B100), each block checked
// (B200), each word programmed, verified or read back after a stop (B300, B400), each page
// (B500). The box stays busy for it, so a block of one unit takes that long (the default, 0,
// adds nothing).
void SetFlashRoutineWorkUs(uint64_t us);

}  // namespace zx
