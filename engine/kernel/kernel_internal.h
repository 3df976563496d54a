// Shared by the kernel library's sources: little-endian fields, and the interpreter's state
// that the kernel object (kernel.cpp) and the interpreter (kernel_run.cpp) both use; not for use
// outside the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kernel/kernel.h"
#include "streams/le_bytes.h"

namespace zx::kernel {

// Little-endian fields of blocks and replies.
using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// A 32-bit operand of word code: two words, low word first.
inline uint32_t Word32(const uint16_t* w) {
  return static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 16;
}
// The interpreter's bookkeeping across nested calls.
struct TRunContext {
  int depth = 0;           // functions running (1 inside a top-level call)
  uint64_t steps = 0;      // loop steps of the running top-level call (for pacing clock reads)
  uint32_t callStart = 0;  // tick of the top-level call's start
  uint32_t longestMs = 0;  // the longest communication deadline seen at a loop step
  TKernelFault fault;
};
extern TRunContext gRun;

// Enters one function: a top-level entry notes its start time and starts a fresh loop state;
// an entry deeper than TKernel::kMaxCallDepth nested calls is refused with gLinkError 3.
class TCallScope {
 public:
  explicit TCallScope(int16_t block);
  ~TCallScope();
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// Interprets one word-code block (see TKernel::Run); `index` names it in faults.
uint32_t RunBlock(const uint16_t* block, size_t words, int16_t seconds, int16_t index);

}  // namespace zx::kernel
