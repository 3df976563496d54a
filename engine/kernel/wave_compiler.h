// The byte-code compiler: installs a device routine into a kernel function block, translating
// source byte code (block type 0, wave_opcodes.h) into kernel word code (kernel_opcodes.h).
//
// Compiling resolves the device's pins and settings: pin variables become socket codes, pin
// lists are expanded member by member, settings become supply channels and driver commands.
// The socket pin map and the settings must therefore be installed in the kernel tables
// before a routine is compiled.
//
// A compiled block is the count n of code words followed by the n words (length entry
// n + 1). The structured instructions (IF, ELSE, WHILE, REPEAT, BREAK, CONTINUE, FOR_EACH and
// their closes) become conditional and unconditional jumps whose offsets count words from the
// offset word itself; the compiler keeps the open constructs on a stack of 30 records and sets
// BREAK and CONTINUE records aside on a second one while it closes an IF or a FOR_EACH, so
// that they are resolved by the enclosing loop.
//
// A routine is refused, not installed, when an opcode is unknown, an instruction runs past the
// end, a construct is unclosed or closed by the wrong instruction, more than 30 records are
// open, the code grows beyond 16,384 words, or an index the compiler reads (pin variable, pin
// list, setting, buffer variable, pin-driver image, supply channel) is outside its table. The
// refusal is reported once, the routine's block stays empty and running it is a missing
// function (gLinkError 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most code words one routine may compile into.
inline constexpr size_t kMaxCompiledWords = 16384;
// The most records open on either construct stack.
inline constexpr int kMaxOpenRecords = 30;

// Why a routine was refused.
enum class TWaveFault : uint8_t {
  kNone,
  kUnknownOpcode,  // an opcode above 164
  kTruncated,      // an instruction runs past the end of the routine
  kTooLong,        // more than kMaxCompiledWords words
  kTooDeep,        // more than kMaxOpenRecords open records
  kUnmatched,      // ELSE, ENDIF, ENDWHILE, UNTIL or NEXT without its opening instruction
  kUnclosed,       // a construct still open, or a BREAK or CONTINUE outside a loop, at the end
  kBadIndex,       // a pin variable, pin list, setting, variable, image or channel out of range
};

struct TWaveCompileResult {
  bool ok = false;
  std::vector<uint16_t> code;  // the code words, without the count word

  TWaveFault fault = TWaveFault::kNone;
  size_t offset = 0;  // byte offset of the instruction at fault
  int op = -1;        // its opcode
  std::string text;   // what is wrong

  // What the routine changes at compile time, applied only when it is installed: the buffer
  // variables that the kernel's buffer reset must leave alone, and the pin-driver image the
  // device needs (-1: none chosen).
  std::vector<uint8_t> keptVars;
  int driverImage = -1;
};

namespace zx {
// Translates type-0 source against the current kernel tables; changes nothing.
TWaveCompileResult CompileWaveSource(const uint8_t* source, size_t length);
// The one-line report of a refused routine of function k.
std::string WaveFaultReport(int k, const TWaveCompileResult& result);
}  // namespace zx

// Installs the routine into function block k: block type 0 is compiled, any other type is
// stored as it stands (its bytes, then the word 0xFFFF; length entry L + 1). 1 when the
// routine is installed; 0 when k is outside the block table (nothing changes) or the routine
// is refused (reported with a warning box; block k is left empty).
int CompileWaveCode(int16_t k, const uint8_t* source, uint16_t length, int32_t blockType);
