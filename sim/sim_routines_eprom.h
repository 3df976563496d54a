// Stand-ins for the routines that the EPROM, EEPROM and page-flash scripts start in the box.
//
// | Address | Routine                         | Part (pinout)                                    |
// |---------|---------------------------------|--------------------------------------------------|
// | 0xC000  | block streaming, byte cells     | 27C010: VPP program pulses on /PGM               |
// | 0xC100  | block streaming, byte cells     | 28C256: byte writes with /WE, data polling       |
// | 0xC200  | block streaming, 16-bit cells   | 27C1024: VPP program pulses on /PGM              |
// | 0xC300  | block streaming, byte cells     | 29C256: reads only (pages are written by 0xC310) |
// | 0xC310  | page load                       | 29C256: one page per call                        |
// | 0xC400  | block streaming, byte cells     | 29F010: NOR flash program commands, data polling |
//
// Block streaming. The script calls the routine from its pass-start function and sends a
// header of seven data bytes: the mode, the first cell's address (three bytes, low first), the
// program pulse width in microseconds (two bytes, low first) and the most pulses per cell. The
// routine drives the part's pins itself (the part sits where its pin count places it); supplies
// and VPP are the script's.
// - Read (mode 1; compare reaches the script as 1 too): the routine presents the first cell's
//   first byte at once, cells low byte first. Data byte D0 acknowledges the byte presented and
//   presents the next; data byte 00 fetches: it leaves a byte that has not been taken yet and
//   presents the next one otherwise. So an acknowledged block read (read, D0), a read-control
//   block read (00, read), a read-then-acknowledge and a fetch-then-read all walk the cells.
// - Program (2), program and verify (3), verify (4), pre-erase (6), erase (7), blank check (11):
//   every data byte belongs to the next cell's expected data (cells of two bytes come low byte
//   first). When a cell's last byte arrives the routine works on the cell it held before (2:
//   program, up to the most pulses, reading back after each, or for the 29F010 its unlock
//   cycles, program command and data polling once; 3: program only when it does not read back
//   right; 4 and 11: read; 6 and 7: write the byte, EEPROM only), answers the verdict
//   in the answer bit (1 good) and holds the new cell. The first cell's bytes are answered 1, as
//   are a cell's bytes before its last. A verdict of 0 stops: later bytes answer 0. A fetch
//   (command 00) gives the verdict on the held cell (01 good, 00 bad); after a bad verdict, each
//   fetch gives the next byte read back from the failing cell (low byte first), and past its
//   last byte those of the cells after it.
// Page load: the script calls the routine once per page and sends the page's first address (three
// bytes); the routine then takes the page's bytes, loads them into the part with one /WE pulse
// each, polls I/O7 until the page is written (at most 20 ms), puts the part at rest and
// finishes. A block stream puts the part at rest when the host ends it: every control high,
// the data pins released.
#pragma once

#include <span>

#include "sim/sim_routines.h"

namespace zx {

std::span<const SimRoutineEntry> EpromRoutines();

}  // namespace zx
