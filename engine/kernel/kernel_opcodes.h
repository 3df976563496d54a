// The kernel's word code: opcodes, the shape of their operands, and a disassembler.
//
// A word-code block is an array of 16-bit words: word 0 holds the count n of code words,
// words 1 to n are the code. An instruction is an opcode word followed by its operand words.
// Opcodes run from 0 to 130; 72, 73, 89, 91, 99 and 100 are not instructions.
//
// This table is the one description of the instruction set: the interpreter takes each
// instruction's length from it, the byte-code compiler emits operands in its shapes, and the
// disassembler names instructions and operands by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum TKernelOp : uint16_t {
  // Pins, pin lists and channel bytes.
  KOP_DATA = 0,                 // imm8 b: data byte b
  KOP_COMMAND = 1,              // imm8 b: command byte b
  KOP_SET_LEVEL = 2,            // set s: 10 ch(s) level(s)
  KOP_SET_LEVEL_VOLTS = 3,      // imm8 c, set s: 10 c (nominal volts of s as a code of c)
  KOP_SUPPLY_ON_EACH = 4,       // list l, set s
  KOP_SUPPLY_OFF_EACH = 5,      // list l, set s, imm8 x
  KOP_DATA_EACH = 6,            // list l, imm8 s: data (each + s)
  KOP_SET_PIN_LIST = 7,         // list l, imm8 s
  KOP_SET_PINS_FIRST_ON = 8,    // list l, var m
  KOP_SET_PIN_STATES = 9,       // list l, var m
  KOP_SET_PIN_STATES_IMM = 10,  // list l, imm32 m
  KOP_READ_PIN_LIST = 11,       // list l, var d
  // Serial shifting: data pin, clock pin, bits, bit count, clock flag.
  KOP_SHIFT_OUT = 12,             // pin d, pin k, var, imm8 n, imm8 e
  KOP_SHIFT_OUT_IMM = 13,         // pin d, pin k, imm32, imm8 n, imm8 e
  KOP_SHIFT_IN = 14,              // pin d, pin k, var, imm8 n, imm8 e
  KOP_SHIFT_OUT_REV = 15,         // pin d, pin k, var, imm8 n, imm8 e
  KOP_SHIFT_OUT_REV_IMM = 16,     // pin d, pin k, imm32, imm8 n, imm8 e
  KOP_SHIFT_IN_REV = 17,          // pin d, pin k, var, imm8 n, imm8 e
  KOP_REPEAT18 = 18,              // imm8 c, imm n, imm8 a
  KOP_SHIFT_OUT_VN = 19,          // pin d, pin k, var, var n, imm8 e
  KOP_SHIFT_OUT_IMM_VN = 20,      // pin d, pin k, imm32, var n, imm8 e
  KOP_SHIFT_IN_VN = 21,           // pin d, pin k, var, var n, imm8 e
  KOP_SHIFT_OUT_REV_VN = 22,      // pin d, pin k, var, var n, imm8 e
  KOP_SHIFT_OUT_REV_IMM_VN = 23,  // pin d, pin k, imm32, var n, imm8 e
  KOP_SHIFT_IN_REV_VN = 24,       // pin d, pin k, var, var n, imm8 e
  KOP_REPEAT18_VN = 25,           // imm8 c, var q, imm8 a
  // Supplies and levels.
  KOP_RAMP_LEVEL = 26,       // pin p, set a, set b, set t
  KOP_SUPPLY_RAMP_ON = 27,   // pin p, imm8 x, set b, set t
  KOP_SUPPLY_RAMP_OFF = 28,  // pin p, set a, imm8 x, set t
  KOP_LEVEL_PAIR = 29,       // pin p, set a, set b
  // Pulses and delays.
  KOP_PIN_PULSE = 30,          // pin p, set t, imm8 s
  KOP_SUPPLY_PULSE = 31,       // pin p, set t, set c, imm8 a
  KOP_PIN_PULSE_EACH = 32,     // listref l, set t, imm8 s
  KOP_SUPPLY_PULSE_EACH = 33,  // list l, set t, set c, imm8 a
  // Variables.
  KOP_REVERSE_BITS = 34,          // var v, imm8 n
  KOP_DELAY_SETTING = 35,         // set t
  KOP_DELAY = 36,                 // imm32 n
  KOP_CALL = 37,                  // blk
  KOP_DATA_VAR = 38,              // var v, imm o: data (byte o of v)
  KOP_COMMAND_VAR = 39,           // var v, imm o: command (byte o of v)
  KOP_LOAD_BYTES = 40,            // var v, bytes (imm8 n, then (n + 1) / 2 words)
  KOP_LOAD_SETTING = 41,          // var v, imm8 n, set s
  KOP_PUT_BITS = 42,              // var v, imm8 p, imm32 x, imm8 n
  KOP_FILL_BITS_V = 43,           // var v, var q, imm8 x, imm8 n
  KOP_FILL_BITS = 44,             // var v, imm8 p, imm8 x, imm8 n
  KOP_COPY_BITS = 45,             // var d, imm8 dp, var s, imm8 sp, imm n
  KOP_COPY_BITS_DV = 46,          // var d, var dq, var s, imm8 sp, var nq
  KOP_COPY_BITS_SV = 47,          // var d, imm8 dp, var s, var sq, var nq
  KOP_COPY_BITS_VVV = 48,         // var d, var dq, var s, var sq, var nq
  KOP_SET_BIT_V = 49,             // var v, var q, imm8 x
  KOP_SET_BIT = 50,               // var v, imm8 p, imm8 x
  KOP_MOVE_BIT = 51,              // var d, imm8 dp, var s, imm8 sp
  KOP_MOVE_BYTES = 52,            // var d, imm8 do, var s, imm8 so, imm8 n
  KOP_LOGIC_BYTES = 53,           // imm8 op, var d, var s, imm8 n
  KOP_LOGIC_BYTES_IMM = 54,       // imm8 op, var d, imm32 x, imm8 n
  KOP_ARITH = 55,                 // imm8 op, var d, var s
  KOP_ARITH_IMM = 56,             // imm8 op, var d, imm32 x
  KOP_INC = 57,                   // var v
  KOP_DEC = 58,                   // var v
  KOP_SCATTER = 59,               // var v, blk t
  KOP_GATHER = 60,                // var v, blk t
  KOP_FILL_BYTES = 61,            // var v, imm8 x, imm8 n
  KOP_LOAD_IMAGE = 62,            // blk k
  KOP_VHH2_ROW = 63,              // var r, list l, blk t
  KOP_VHH2_OFF_LIST = 64,         // list l
  KOP_SET_PIN_STATES_TABLE = 65,  // list l, var q, blk t
  KOP_TABLE_LOOKUP = 66,          // var v, blk t
  // Waits.
  KOP_WAIT_PIN = 67,     // pin, imm8 level, imm n, var res
  KOP_WAIT_PIN_V = 68,   // pin, imm8 level, var q, var res
  KOP_WAIT_PINS = 69,    // list l, cmp code, imm32 x, imm n, var res
  KOP_WAIT_PINS_V = 70,  // list l, cmp code, imm32 x, var q, var res
  KOP_WAIT_READY = 71,
  // Control.
  KOP_IF_VAR = 74,      // dvar a, cmp code, dvar b, off
  KOP_IF_IMM = 75,      // dvar a, cmp code, imm32 b, off
  KOP_JUMP = 76,        // off
  KOP_DEADLINE = 77,    // imm t (seconds)
  KOP_DEADLINE_V = 78,  // var q
  KOP_RESET_DRIVERS = 79,
  KOP_POWER_DOWN = 80,
  KOP_IDLE = 81,
  KOP_RETURN = 82,     // imm v
  KOP_SET_ERROR = 83,  // imm e, imm m
  KOP_NOP = 84,
  // Options of the operation-option record and of the option pages.
  KOP_SET_OPTION = 85,     // opt, imm8 kind, imm i, imm x
  KOP_SET_OPTION_QI = 86,  // opt, imm8 kind, var qi, imm x
  KOP_SET_OPTION_QX = 87,  // opt, imm8 kind, imm i, var qx
  KOP_SET_OPTION_QQ = 88,  // opt, imm8 kind, var qi, var qx
  KOP_GET_OPTION = 90,     // opt, imm8 kind, imm i, var d
  KOP_GET_OPTION_QI = 92,  // opt, imm8 kind, var qi, var d
  KOP_FOR_EACH = 93,       // list, var, fwd
  KOP_NEXT = 94,
  KOP_READ_DATA = 95,           // var d
  KOP_STORE_SETTING = 96,       // var v, set s
  KOP_LOAD_SETTING_VALUE = 97,  // var v, set s
  KOP_GROUND_EACH = 98,         // list l, imm8 x
  // Data buffer and fuse map.
  KOP_BUF_READ = 101,            // var a, var d, imm w
  KOP_BUF_READ_IMM = 102,        // imm32 a, var d, imm w
  KOP_BUF_WRITE = 103,           // var a, var s, imm w
  KOP_BUF_WRITE_IMM = 104,       // imm32 a, var s, imm w
  KOP_BUF_SIZE = 105,            // var v
  KOP_BUF_RESIZE = 106,          // var v
  KOP_FUSE_READ = 107,           // var r, var c, var d
  KOP_FUSE_READ_IMM = 108,       // imm r, imm c, var d
  KOP_FUSE_WRITE = 109,          // var r, var c, var s
  KOP_FUSE_WRITE_IMM = 110,      // imm r, imm c, var s
  KOP_FUSE_TO_MAP = 111,         // imm m
  KOP_NOTICE = 112,              // text t, level
  KOP_READ_PIN = 113,            // pin, var d
  KOP_LOAD_BUILTIN_IMAGE = 114,  // imm i
  KOP_MOVE_BYTES_DV = 115,       // var d, var q, var s, imm8 so, imm8 n
  KOP_MOVE_BYTES_SV = 116,       // var d, imm8 do, var s, var q, imm8 n
  KOP_MOVE_BYTES_VVV = 117,      // var d, var q1, var s, var q2, var q3
  KOP_DELAY_V = 118,             // var v
  KOP_COPY_BITS_NV = 119,        // var d, imm8 dp, var s, imm8 sp, var nq
  KOP_WRITE_BLOCK = 120,         // var v, imm n
  KOP_READ_BLOCK = 121,          // var v, imm n
  KOP_DATA_LEVEL = 122,          // set s
  KOP_USER_TIMER = 123,          // imm t
  KOP_USER_TIMER_V = 124,        // var q
  KOP_USER_TIMER_EXPIRED = 125,  // var v
  // Configuration block.
  KOP_SET_CONFIG = 126,    // imm8 kind, imm i, var s
  KOP_SET_CONFIG_Q = 127,  // imm8 kind, var qi, var s
  KOP_GET_CONFIG = 128,    // imm8 kind, imm i, var d
  KOP_GET_CONFIG_Q = 129,  // imm8 kind, var qi, var d
  KOP_PRINT_HEX = 130,     // var8 v, imm8 n, text t, level
};

inline constexpr uint16_t kKernelOpCount = 131;

// The shape of one operand.
enum class TOperandKind : uint8_t {
  kImm,      // one word, unsigned 16 bits
  kImm8,     // one word, its low byte
  kImm32,    // two words, low word first
  kPin,      // one word: a socket code in its low byte
  kVar,      // one word: a buffer-variable index
  kVar8,     // one word: a buffer-variable index in its low byte
  kDVar,     // two words: a buffer-variable index, low word first
  kSet,      // one word: a settings index
  kList,     // one word: a pin-list index
  kListRef,  // two words: a pin-list index, then 0
  kBlk,      // one word: a block index
  kCmp,      // one word: a comparison code 0..8 in its low byte
  kOff,      // one word: a signed jump offset in words, counted from the offset word
  kFwd,      // one word: an unsigned forward offset, counted from the offset word
  kText,     // one word: a notice text index
  kLevel,    // one word: a message level
  kBytes,    // one word n (low byte), then (n + 1) / 2 words of bytes, low byte first
  kOpt,      // one word f; when f is not 0, a second word: the option page
};

inline constexpr int kMaxOperands = 5;

// Flags of an opcode.
enum : uint8_t {
  kOpValid = 1,     // an instruction
  kOpHardware = 2,  // talks to the programmer
  kOpEach = 4,      // takes its pin from the running FOR-EACH position
  kOpControl = 8,   // changes the flow (jumps, calls, loops, return)
};

struct TKernelOpInfo {
  const char* name;  // null for an opcode that is not an instruction
  uint8_t flags;
  uint8_t operandCount;
  TOperandKind operands[kMaxOperands];
};

// The table entry of an opcode; the entry of a non-instruction (name null, flags 0) for
// every opcode outside the set.
const TKernelOpInfo& KernelOpInfo(uint16_t op);
// True for an opcode of the instruction set.
inline bool IsKernelOp(uint16_t op) {
  return (KernelOpInfo(op).flags & kOpValid) != 0;
}

// Words of one operand that starts at `words` (at least one word available): 1 or 2 for the
// fixed shapes, the count word plus its data for kBytes, 1 or 2 for kOpt.
size_t KernelOperandWords(TOperandKind kind, const uint16_t* words);
// Words of the fixed-length instruction `op` (opcode included), or 0 when its length depends
// on its operands (opcodes with kBytes or kOpt) or it is not an instruction.
size_t KernelFixedLength(uint16_t op);
// Words of the instruction at code[0] (opcode included), reading at most `available` words;
// 0 when the opcode is not an instruction or the instruction does not fit.
size_t KernelInstructionLength(const uint16_t* code, size_t available);

// One instruction as text, e.g. "IF_IMM v3 <= 0x00000010, +7"; `length` receives the words
// used (0 when the instruction is not valid or does not fit; the text then says why).
std::string DisassembleKernelInstruction(const uint16_t* code, size_t available, size_t* length);
// A whole block of n code words (without the count word), one line per instruction, each
// prefixed with its word address counted from 1 (the count word being word 0).
std::string DisassembleKernelCode(const uint16_t* code, size_t n);
