// The 29F010 of the AMD 29-series sample device (group 1007): a 128K x 8 NOR flash in the
// JEDEC 32-pin package with eight 16 KB sectors (maker 01, device 20). The chip in the socket
// is a SimNorFlash; the block-streaming routine at 0xC400 (sim_routines_eprom.cpp) reads,
// programs (unlock cycles, a program command, data polling) and verifies its cells through
// the pins of Part29F010, and the device's script erases the chip and protects its sectors at
// pin level.
#pragma once

#include "sim/sim_flash.h"
#include "sim/sim_parallel_memory.h"

namespace zx {

// The chip.
SimFlashConfig Flash29F010();
// Its pins as the streaming routine drives them (the kind serves SimParallelMemory only).
const SimMemoryPart& Part29F010();

}  // namespace zx
