// The source byte code of device routines: opcodes 0 to 164, their mnemonics and the shape
// of their operand bytes.
//
// A routine of block type 0 in a group script file is a sequence of instructions, each an
// opcode byte followed by its operand bytes. The compiler (wave_compiler.h) translates it into
// kernel word code; the device-script assembler writes it from text. Both take every
// instruction's length from this one table, so a routine means the same to both.
//
// Operand bytes are little-endian. Most operands are one byte; kWord and kImage are two,
// kDword four; kBytes8 and kBytes16 are a count (one or two bytes) followed by that many
// bytes.
//
// The structured instructions (IF, WHILE, REPEAT, FOR_EACH and the instructions that close
// them) nest; the table says which construct each one opens, continues or closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A source opcode (0..164).
using TWaveOp = uint8_t;
inline constexpr int kWaveOpCount = 165;

// The kind of one operand: what it names and how many bytes it takes.
enum class TWaveOperand : uint8_t {
  kByte,        // 1 byte, a plain number
  kWord,        // 2 bytes, a 16-bit number
  kDword,       // 4 bytes, a 32-bit number
  kPinVar,      // 1 byte: a kernel pin variable, replaced by its socket code when compiled
  kPinList,     // 1 byte: a kernel pin list
  kListIndex,   // 1 byte: a position in a pin list
  kSetting,     // 1 byte: a settings slot (a supply level, a time or a constant)
  kChannel,     // 1 byte: a supply channel, 0 VCC, 1 VHH1A, 2 VHH1B, 3 VHH2
  kPinState,    // 1 byte: a pin state added to a socket code (0 low, 1 high, 2 off, 3 keep)
  kBufVar,      // 1 byte: a kernel buffer variable
  kCompare,     // 1 byte: a comparison code (0 ==, 1 !=, 2 <, 3 <=, 4 >, 5 >=, 6 &, 7 |, 8 %)
  kBlock,       // 1 byte: a kernel function block
  kOptionPage,  // 1 byte: a configuration option page
  kText,        // 1 byte: a notice text
  kLevel,       // 1 byte: a message level
  kImage,       // 2 bytes: a pin-driver configuration image
  kBytes8,      // a count byte n, then n bytes
  kBytes16,     // a 16-bit count n, then n bytes
  kIgnored,     // 1 byte that the compiler skips
};
inline constexpr int kWaveOperandKinds = 19;

// The part an instruction plays in the structured constructs.
enum class TWaveConstruct : uint8_t {
  kNone,
  kIf,        // opens an IF
  kElse,      // closes the IF part and opens the ELSE part
  kEndIf,     // closes an IF or an ELSE part
  kWhile,     // opens a WHILE loop
  kEndWhile,  // closes it
  kRepeat,    // opens a REPEAT loop
  kUntil,     // closes it
  kBreak,     // leaves the innermost loop
  kContinue,  // goes on with the innermost loop's next round
  kForEach,   // opens a walk over a pin list
  kNext,      // closes it
};

// Flags of an opcode.
enum : uint8_t {
  kWaveResetAfter = 1,   // the kernel instruction is followed by the pin-driver reset (79)
  kWaveExpands = 2,      // compiled into a sequence worked out from pins and settings
  kWaveCompileTime = 4,  // changes the compiler's state only; emits nothing
};

inline constexpr int kMaxWaveOperands = 5;
// The kernel opcode of an instruction that has no single kernel instruction.
inline constexpr uint16_t kNoKernelOp = 0xFFFF;

struct TWaveOpInfo {
  const char* name;  // the mnemonic, upper case
  uint8_t operandCount;
  TWaveOperand operands[kMaxWaveOperands];
  TWaveConstruct construct;
  uint8_t flags;
  // The kernel instruction the opcode becomes (its operands the source operands in order,
  // widened to words), or kNoKernelOp.
  uint16_t kernelOp;
};

// The entry of an opcode, or null for a number outside 0..164.
const TWaveOpInfo* WaveOpInfo(int op);
// The opcode of a mnemonic (compared without regard to case), or -1.
int FindWaveOp(std::string_view name);

// Bytes of an operand kind's fixed part: 1, 2 or 4; for kBytes8 and kBytes16 the count.
int WaveOperandBytes(TWaveOperand kind);
// True for the counted kinds (kBytes8, kBytes16).
inline bool IsCountedWaveOperand(TWaveOperand kind) {
  return kind == TWaveOperand::kBytes8 || kind == TWaveOperand::kBytes16;
}

// Operand bytes of an opcode without counted operands, or -1 (a counted operand, or not an
// opcode).
int WaveFixedOperandBytes(int op);
// Bytes of the instruction at code[0], opcode included, reading at most `available` bytes;
// 0 when code[0] is not an opcode or the instruction runs past `available`.
size_t WaveInstructionLength(const uint8_t* code, size_t available);

// True for the instructions that open a construct (IF, ELSE, WHILE, REPEAT, FOR_EACH) and for
// those that close one (ELSE, ENDIF, ENDWHILE, UNTIL, NEXT).
bool WaveOpens(TWaveConstruct construct);
bool WaveCloses(TWaveConstruct construct);
