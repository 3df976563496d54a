/*
 * Holds the instruction table of the word code and everything that reads it: instruction lengths
 * and the disassembler. The rows are spread at compile time into an array indexed by opcode, so a
 * lookup is a plain index and gaps in the numbering become entries without the valid flag. Lengths
 * come from summing operand shapes, and both the table builder and the run-time functions use the
 * same shape sizes. Disassembly first measures an instruction against the words left in the block
 * and formats operands only when it fits. The table is constant, so nothing here depends on call
 * order.
 */
#include "engine/kernel/kernel_opcodes.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "engine/kernel/kernel_internal.h"

using zx::kernel::Word32;

namespace {

using K = TOperandKind;

// One-letter flag sets keep the rows below short. E includes the hardware flag, while C does not.
constexpr uint8_t V = kOpValid;
constexpr uint8_t H = kOpValid | kOpHardware;
constexpr uint8_t E = kOpValid | kOpHardware | kOpEach;
constexpr uint8_t C = kOpValid | kOpControl;

// Each row carries its own opcode, so its place in the list has no effect on where it lands in the
// table.
struct Row {
  uint16_t op;
  TKernelOpInfo info;
};

// clang-format off
constexpr Row kRows[] = {
  {KOP_DATA, {"DATA", H, 1, {K::kImm8}}},
  {KOP_COMMAND, {"COMMAND", H, 1, {K::kImm8}}},
  {KOP_SET_LEVEL, {"SET_LEVEL", H, 1, {K::kSet}}},
  {KOP_SET_LEVEL_VOLTS, {"SET_LEVEL_VOLTS", H, 2, {K::kImm8, K::kSet}}},
  {KOP_SUPPLY_ON_EACH, {"SUPPLY_ON_EACH", E, 2, {K::kList, K::kSet}}},
  {KOP_SUPPLY_OFF_EACH, {"SUPPLY_OFF_EACH", E, 3, {K::kList, K::kSet, K::kImm8}}},
  {KOP_DATA_EACH, {"DATA_EACH", E, 2, {K::kList, K::kImm8}}},
  {KOP_SET_PIN_LIST, {"SET_PIN_LIST", H, 2, {K::kList, K::kImm8}}},
  {KOP_SET_PINS_FIRST_ON, {"SET_PINS_FIRST_ON", H, 2, {K::kList, K::kVar}}},
  {KOP_SET_PIN_STATES, {"SET_PIN_STATES", H, 2, {K::kList, K::kVar}}},
  {KOP_SET_PIN_STATES_IMM, {"SET_PIN_STATES_IMM", H, 2, {K::kList, K::kImm32}}},
  {KOP_READ_PIN_LIST, {"READ_PIN_LIST", H, 2, {K::kList, K::kVar}}},
  {KOP_SHIFT_OUT, {"SHIFT_OUT", H, 5, {K::kPin, K::kPin, K::kVar, K::kImm8, K::kImm8}}},
  {KOP_SHIFT_OUT_IMM, {"SHIFT_OUT_IMM", H, 5, {K::kPin, K::kPin, K::kImm32, K::kImm8, K::kImm8}}},
  {KOP_SHIFT_IN, {"SHIFT_IN", H, 5, {K::kPin, K::kPin, K::kVar, K::kImm8, K::kImm8}}},
  {KOP_SHIFT_OUT_REV, {"SHIFT_OUT_REV", H, 5, {K::kPin, K::kPin, K::kVar, K::kImm8, K::kImm8}}},
  {KOP_SHIFT_OUT_REV_IMM, {"SHIFT_OUT_REV_IMM", H, 5, {K::kPin, K::kPin, K::kImm32, K::kImm8, K::kImm8}}},
  {KOP_SHIFT_IN_REV, {"SHIFT_IN_REV", H, 5, {K::kPin, K::kPin, K::kVar, K::kImm8, K::kImm8}}},
  {KOP_REPEAT18, {"REPEAT18", H, 3, {K::kImm8, K::kImm, K::kImm8}}},
  {KOP_SHIFT_OUT_VN, {"SHIFT_OUT_VN", H, 5, {K::kPin, K::kPin, K::kVar, K::kVar, K::kImm8}}},
  {KOP_SHIFT_OUT_IMM_VN, {"SHIFT_OUT_IMM_VN", H, 5, {K::kPin, K::kPin, K::kImm32, K::kVar, K::kImm8}}},
  {KOP_SHIFT_IN_VN, {"SHIFT_IN_VN", H, 5, {K::kPin, K::kPin, K::kVar, K::kVar, K::kImm8}}},
  {KOP_SHIFT_OUT_REV_VN, {"SHIFT_OUT_REV_VN", H, 5, {K::kPin, K::kPin, K::kVar, K::kVar, K::kImm8}}},
  {KOP_SHIFT_OUT_REV_IMM_VN, {"SHIFT_OUT_REV_IMM_VN", H, 5, {K::kPin, K::kPin, K::kImm32, K::kVar, K::kImm8}}},
  {KOP_SHIFT_IN_REV_VN, {"SHIFT_IN_REV_VN", H, 5, {K::kPin, K::kPin, K::kVar, K::kVar, K::kImm8}}},
  {KOP_REPEAT18_VN, {"REPEAT18_VN", H, 3, {K::kImm8, K::kVar, K::kImm8}}},
  {KOP_RAMP_LEVEL, {"RAMP_LEVEL", H, 4, {K::kPin, K::kSet, K::kSet, K::kSet}}},
  {KOP_SUPPLY_RAMP_ON, {"SUPPLY_RAMP_ON", H, 4, {K::kPin, K::kImm8, K::kSet, K::kSet}}},
  {KOP_SUPPLY_RAMP_OFF, {"SUPPLY_RAMP_OFF", H, 4, {K::kPin, K::kSet, K::kImm8, K::kSet}}},
  {KOP_LEVEL_PAIR, {"LEVEL_PAIR", H, 3, {K::kPin, K::kSet, K::kSet}}},
  {KOP_PIN_PULSE, {"PIN_PULSE", H, 3, {K::kPin, K::kSet, K::kImm8}}},
  {KOP_SUPPLY_PULSE, {"SUPPLY_PULSE", H, 4, {K::kPin, K::kSet, K::kSet, K::kImm8}}},
  {KOP_PIN_PULSE_EACH, {"PIN_PULSE_EACH", E, 3, {K::kListRef, K::kSet, K::kImm8}}},
  {KOP_SUPPLY_PULSE_EACH, {"SUPPLY_PULSE_EACH", E, 4, {K::kList, K::kSet, K::kSet, K::kImm8}}},
  {KOP_REVERSE_BITS, {"REVERSE_BITS", V, 2, {K::kVar, K::kImm8}}},
  {KOP_DELAY_SETTING, {"DELAY_SETTING", H, 1, {K::kSet}}},
  {KOP_DELAY, {"DELAY", H, 1, {K::kImm32}}},
  {KOP_CALL, {"CALL", C, 1, {K::kBlk}}},
  {KOP_DATA_VAR, {"DATA_VAR", H, 2, {K::kVar, K::kImm}}},
  {KOP_COMMAND_VAR, {"COMMAND_VAR", H, 2, {K::kVar, K::kImm}}},
  {KOP_LOAD_BYTES, {"LOAD_BYTES", V, 2, {K::kVar, K::kBytes}}},
  {KOP_LOAD_SETTING, {"LOAD_SETTING", V, 3, {K::kVar, K::kImm8, K::kSet}}},
  {KOP_PUT_BITS, {"PUT_BITS", V, 4, {K::kVar, K::kImm8, K::kImm32, K::kImm8}}},
  {KOP_FILL_BITS_V, {"FILL_BITS_V", V, 4, {K::kVar, K::kVar, K::kImm8, K::kImm8}}},
  {KOP_FILL_BITS, {"FILL_BITS", V, 4, {K::kVar, K::kImm8, K::kImm8, K::kImm8}}},
  {KOP_COPY_BITS, {"COPY_BITS", V, 5, {K::kVar, K::kImm8, K::kVar, K::kImm8, K::kImm}}},
  {KOP_COPY_BITS_DV, {"COPY_BITS_DV", V, 5, {K::kVar, K::kVar, K::kVar, K::kImm8, K::kVar}}},
  {KOP_COPY_BITS_SV, {"COPY_BITS_SV", V, 5, {K::kVar, K::kImm8, K::kVar, K::kVar, K::kVar}}},
  {KOP_COPY_BITS_VVV, {"COPY_BITS_VVV", V, 5, {K::kVar, K::kVar, K::kVar, K::kVar, K::kVar}}},
  {KOP_SET_BIT_V, {"SET_BIT_V", V, 3, {K::kVar, K::kVar, K::kImm8}}},
  {KOP_SET_BIT, {"SET_BIT", V, 3, {K::kVar, K::kImm8, K::kImm8}}},
  {KOP_MOVE_BIT, {"MOVE_BIT", V, 4, {K::kVar, K::kImm8, K::kVar, K::kImm8}}},
  {KOP_MOVE_BYTES, {"MOVE_BYTES", V, 5, {K::kVar, K::kImm8, K::kVar, K::kImm8, K::kImm8}}},
  {KOP_LOGIC_BYTES, {"LOGIC_BYTES", V, 4, {K::kImm8, K::kVar, K::kVar, K::kImm8}}},
  {KOP_LOGIC_BYTES_IMM, {"LOGIC_BYTES_IMM", V, 4, {K::kImm8, K::kVar, K::kImm32, K::kImm8}}},
  {KOP_ARITH, {"ARITH", V, 3, {K::kImm8, K::kVar, K::kVar}}},
  {KOP_ARITH_IMM, {"ARITH_IMM", V, 3, {K::kImm8, K::kVar, K::kImm32}}},
  {KOP_INC, {"INC", V, 1, {K::kVar}}},
  {KOP_DEC, {"DEC", V, 1, {K::kVar}}},
  {KOP_SCATTER, {"SCATTER", V, 2, {K::kVar, K::kBlk}}},
  {KOP_GATHER, {"GATHER", V, 2, {K::kVar, K::kBlk}}},
  {KOP_FILL_BYTES, {"FILL_BYTES", V, 3, {K::kVar, K::kImm8, K::kImm8}}},
  {KOP_LOAD_IMAGE, {"LOAD_IMAGE", H, 1, {K::kBlk}}},
  {KOP_VHH2_ROW, {"VHH2_ROW", H, 3, {K::kVar, K::kList, K::kBlk}}},
  {KOP_VHH2_OFF_LIST, {"VHH2_OFF_LIST", H, 1, {K::kList}}},
  {KOP_SET_PIN_STATES_TABLE, {"SET_PIN_STATES_TABLE", H, 3, {K::kList, K::kVar, K::kBlk}}},
  {KOP_TABLE_LOOKUP, {"TABLE_LOOKUP", V, 2, {K::kVar, K::kBlk}}},
  {KOP_WAIT_PIN, {"WAIT_PIN", H, 4, {K::kPin, K::kImm8, K::kImm, K::kVar}}},
  {KOP_WAIT_PIN_V, {"WAIT_PIN_V", H, 4, {K::kPin, K::kImm8, K::kVar, K::kVar}}},
  {KOP_WAIT_PINS, {"WAIT_PINS", H, 5, {K::kList, K::kCmp, K::kImm32, K::kImm, K::kVar}}},
  {KOP_WAIT_PINS_V, {"WAIT_PINS_V", H, 5, {K::kList, K::kCmp, K::kImm32, K::kVar, K::kVar}}},
  {KOP_WAIT_READY, {"WAIT_READY", H, 0, {}}},
  {KOP_IF_VAR, {"IF_VAR", C, 4, {K::kDVar, K::kCmp, K::kDVar, K::kOff}}},
  {KOP_IF_IMM, {"IF_IMM", C, 4, {K::kDVar, K::kCmp, K::kImm32, K::kOff}}},
  {KOP_JUMP, {"JUMP", C, 1, {K::kOff}}},
  {KOP_DEADLINE, {"DEADLINE", V, 1, {K::kImm}}},
  {KOP_DEADLINE_V, {"DEADLINE_V", V, 1, {K::kVar}}},
  {KOP_RESET_DRIVERS, {"RESET_DRIVERS", H, 0, {}}},
  {KOP_POWER_DOWN, {"POWER_DOWN", H, 0, {}}},
  {KOP_IDLE, {"IDLE", H, 0, {}}},
  {KOP_RETURN, {"RETURN", C, 1, {K::kImm}}},
  {KOP_SET_ERROR, {"SET_ERROR", V, 2, {K::kImm, K::kImm}}},
  {KOP_NOP, {"NOP", V, 0, {}}},
  {KOP_SET_OPTION, {"SET_OPTION", V, 4, {K::kOpt, K::kImm8, K::kImm, K::kImm}}},
  {KOP_SET_OPTION_QI, {"SET_OPTION_QI", V, 4, {K::kOpt, K::kImm8, K::kVar, K::kImm}}},
  {KOP_SET_OPTION_QX, {"SET_OPTION_QX", V, 4, {K::kOpt, K::kImm8, K::kImm, K::kVar}}},
  {KOP_SET_OPTION_QQ, {"SET_OPTION_QQ", V, 4, {K::kOpt, K::kImm8, K::kVar, K::kVar}}},
  {KOP_GET_OPTION, {"GET_OPTION", V, 4, {K::kOpt, K::kImm8, K::kImm, K::kVar}}},
  {KOP_GET_OPTION_QI, {"GET_OPTION_QI", V, 4, {K::kOpt, K::kImm8, K::kVar, K::kVar}}},
  {KOP_FOR_EACH, {"FOR_EACH", C, 3, {K::kList, K::kVar, K::kFwd}}},
  {KOP_NEXT, {"NEXT", C, 0, {}}},
  {KOP_READ_DATA, {"READ_DATA", H, 1, {K::kVar}}},
  {KOP_STORE_SETTING, {"STORE_SETTING", V, 2, {K::kVar, K::kSet}}},
  {KOP_LOAD_SETTING_VALUE, {"LOAD_SETTING_VALUE", V, 2, {K::kVar, K::kSet}}},
  {KOP_GROUND_EACH, {"GROUND_EACH", E, 2, {K::kList, K::kImm8}}},
  {KOP_BUF_READ, {"BUF_READ", V, 3, {K::kVar, K::kVar, K::kImm}}},
  {KOP_BUF_READ_IMM, {"BUF_READ_IMM", V, 3, {K::kImm32, K::kVar, K::kImm}}},
  {KOP_BUF_WRITE, {"BUF_WRITE", V, 3, {K::kVar, K::kVar, K::kImm}}},
  {KOP_BUF_WRITE_IMM, {"BUF_WRITE_IMM", V, 3, {K::kImm32, K::kVar, K::kImm}}},
  {KOP_BUF_SIZE, {"BUF_SIZE", V, 1, {K::kVar}}},
  {KOP_BUF_RESIZE, {"BUF_RESIZE", V, 1, {K::kVar}}},
  {KOP_FUSE_READ, {"FUSE_READ", V, 3, {K::kVar, K::kVar, K::kVar}}},
  {KOP_FUSE_READ_IMM, {"FUSE_READ_IMM", V, 3, {K::kImm, K::kImm, K::kVar}}},
  {KOP_FUSE_WRITE, {"FUSE_WRITE", V, 3, {K::kVar, K::kVar, K::kVar}}},
  {KOP_FUSE_WRITE_IMM, {"FUSE_WRITE_IMM", V, 3, {K::kImm, K::kImm, K::kVar}}},
  {KOP_FUSE_TO_MAP, {"FUSE_TO_MAP", V, 1, {K::kImm}}},
  {KOP_NOTICE, {"NOTICE", V, 2, {K::kText, K::kLevel}}},
  {KOP_READ_PIN, {"READ_PIN", H, 2, {K::kPin, K::kVar}}},
  {KOP_LOAD_BUILTIN_IMAGE, {"LOAD_BUILTIN_IMAGE", H, 1, {K::kImm}}},
  {KOP_MOVE_BYTES_DV, {"MOVE_BYTES_DV", V, 5, {K::kVar, K::kVar, K::kVar, K::kImm8, K::kImm8}}},
  {KOP_MOVE_BYTES_SV, {"MOVE_BYTES_SV", V, 5, {K::kVar, K::kImm8, K::kVar, K::kVar, K::kImm8}}},
  {KOP_MOVE_BYTES_VVV, {"MOVE_BYTES_VVV", V, 5, {K::kVar, K::kVar, K::kVar, K::kVar, K::kVar}}},
  {KOP_DELAY_V, {"DELAY_V", H, 1, {K::kVar}}},
  {KOP_COPY_BITS_NV, {"COPY_BITS_NV", V, 5, {K::kVar, K::kImm8, K::kVar, K::kImm8, K::kVar}}},
  {KOP_WRITE_BLOCK, {"WRITE_BLOCK", H, 2, {K::kVar, K::kImm}}},
  {KOP_READ_BLOCK, {"READ_BLOCK", H, 2, {K::kVar, K::kImm}}},
  {KOP_DATA_LEVEL, {"DATA_LEVEL", H, 1, {K::kSet}}},
  {KOP_USER_TIMER, {"USER_TIMER", V, 1, {K::kImm}}},
  {KOP_USER_TIMER_V, {"USER_TIMER_V", V, 1, {K::kVar}}},
  {KOP_USER_TIMER_EXPIRED, {"USER_TIMER_EXPIRED", V, 1, {K::kVar}}},
  {KOP_SET_CONFIG, {"SET_CONFIG", V, 3, {K::kImm8, K::kImm, K::kVar}}},
  {KOP_SET_CONFIG_Q, {"SET_CONFIG_Q", V, 3, {K::kImm8, K::kVar, K::kVar}}},
  {KOP_GET_CONFIG, {"GET_CONFIG", V, 3, {K::kImm8, K::kImm, K::kVar}}},
  {KOP_GET_CONFIG_Q, {"GET_CONFIG_Q", V, 3, {K::kImm8, K::kVar, K::kVar}}},
  {KOP_PRINT_HEX, {"PRINT_HEX", V, 4, {K::kVar8, K::kImm8, K::kText, K::kLevel}}},
};
// clang-format on

constexpr size_t OperandFixedWords(TOperandKind kind) {
  // Gives 0 for the two shapes whose size depends on their first word; callers must treat that as
  // "look at the code", not as an empty operand. A new operand kind falls into the one-word
  // default unless it is listed here.
  switch (kind) {
    case K::kImm32:
    case K::kDVar:
    case K::kListRef:
      return 2;
    case K::kBytes:
    case K::kOpt:
      return 0;
    default:
      return 1;
  }
}

// Built once by the constant constructor below. Opcodes without a row keep their zeroed entries:
// null name, flags 0, length 0.
struct Table {
  std::array<TKernelOpInfo, kKernelOpCount + 1> info{};  // the last entry: not an instruction
  std::array<uint8_t, kKernelOpCount> fixedLength{};     // 0: variable or not an instruction

  constexpr Table() {
    for (const Row& row : kRows) {
      info[row.op] = row.info;
      // Starts at 1 for the opcode word. IF_IMM adds 2 + 1 + 2 + 1 for its operands, giving 7.
      size_t words = 1;
      for (int i = 0; i < row.info.operandCount; ++i) {
        const size_t w = OperandFixedWords(row.info.operands[i]);
        if (w == 0) {
          // One variable operand makes the whole length unknown, so the words summed so far are
          // dropped: LOAD_BYTES has counted 2 when it meets its bytes operand and ends at 0.
          words = 0;
          break;
        }
        words += w;
      }
      // Fits a byte: five operands of two words and the opcode make 11 at most.
      fixedLength[row.op] = static_cast<uint8_t>(words);
    }
  }
};

// Being constexpr, this evaluates the constructor during compilation, so a row with an opcode of
// 131 or more would index past fixedLength and stop the build.
constexpr Table kTable;

constexpr int CountRows() {
  // Counts filled entries rather than rows, so two rows for the same opcode count once. The extra
  // last entry has no flags and adds nothing.
  int n = 0;
  for (const TKernelOpInfo& info : kTable.info)
    n += (info.flags & kOpValid) ? 1 : 0;
  return n;
}
// 131 opcodes less the 6 gaps make 125. Adding or removing an instruction means changing this
// number together with kKernelOpCount or the list of gaps.
static_assert(CountRows() == kKernelOpCount - 6, "every opcode but 72, 73, 89, 91, 99, 100");

// Indexed by comparison code, so the order is part of the encoding: code 3 must stay "<=".
const char* const kCompareNames[9] = {"==", "!=", "<", "<=", ">", ">=", "&", "|", "%"};

// Appends one operand as text. The words at w must all lie inside the block; this function has no
// length to check against, so the caller measures the instruction first.
void AppendOperand(std::string& out, TOperandKind kind, const uint16_t* w) {
  // Large enough for one number with its prefix. The bytes shape can print up to 255 values and
  // therefore goes to the output piece by piece.
  char text[64];
  switch (kind) {
    case K::kImm:
      std::snprintf(text, sizeof text, "%u", w[0]);
      break;
    case K::kImm8:
      // The high byte is ignored, so the word 0x1205 prints as 5.
      std::snprintf(text, sizeof text, "%u", w[0] & 0xFFu);
      break;
    case K::kImm32:
      // The low word comes first: 0x0010 followed by 0x0000 prints as 0x00000010.
      std::snprintf(text, sizeof text, "0x%08" PRIX32, Word32(w));
      break;
    case K::kPin:
      std::snprintf(text, sizeof text, "pin 0x%02X", w[0] & 0xFFu);
      break;
    case K::kVar:
      std::snprintf(text, sizeof text, "v%u", w[0]);
      break;
    case K::kVar8:
      std::snprintf(text, sizeof text, "v%u", w[0] & 0xFFu);
      break;
    case K::kDVar:
      std::snprintf(text, sizeof text, "v%" PRIu32, Word32(w));
      break;
    case K::kSet:
      std::snprintf(text, sizeof text, "s%u", w[0]);
      break;
    case K::kList:
      std::snprintf(text, sizeof text, "l%u", w[0]);
      break;
    case K::kListRef:
      // The second word appears only when it is not 0. With the shorter format the extra argument
      // is simply ignored, which the C standard allows.
      std::snprintf(text, sizeof text, w[1] == 0 ? "l%u" : "l%u:%u", w[0], w[1]);
      break;
    case K::kBlk:
      std::snprintf(text, sizeof text, "f%u", w[0]);
      break;
    case K::kCmp: {
      const unsigned code = w[0] & 0xFFu;
      // Keeps the index inside the nine names; a code such as 12 prints as "cmp12".
      if (code < 9) {
        std::snprintf(text, sizeof text, "%s", kCompareNames[code]);
      } else {
        std::snprintf(text, sizeof text, "cmp%u", code);
      }
      break;
    }
    case K::kOff:
      // The cast restores the sign: 0xFFFD prints as -3. The forward offset below stays unsigned,
      // so the same word there prints as +65533.
      std::snprintf(text, sizeof text, "%+d", static_cast<int16_t>(w[0]));
      break;
    case K::kFwd:
      std::snprintf(text, sizeof text, "+%u", w[0]);
      break;
    case K::kText:
      std::snprintf(text, sizeof text, "text %u", w[0]);
      break;
    case K::kLevel:
      std::snprintf(text, sizeof text, "level %u", w[0]);
      break;
    case K::kBytes: {
      const unsigned n = w[0] & 0xFFu;
      std::snprintf(text, sizeof text, "%u:", n);
      out += text;
      for (unsigned i = 0; i < n; ++i) {
        // Two bytes share a word, low byte first. The bytes 11 22 33 are stored as 0x2211 and
        // 0x0033, so i = 0 and 1 read w[1] and i = 2 reads w[2].
        const uint16_t word = w[1 + i / 2];
        std::snprintf(text, sizeof text, " %02X", (i % 2 == 0 ? word : word >> 8) & 0xFFu);
        out += text;
      }
      // Leaves the function directly, since the append after the switch would add the last piece a
      // second time.
      return;
    }
    case K::kOpt:
      // The page word exists only when the first word is not 0, so w[1] may be read only in the
      // other branch.
      if (w[0] == 0) {
        std::snprintf(text, sizeof text, "options");
      } else {
        std::snprintf(text, sizeof text, "page %u", w[1]);
      }
      break;
  }
  out += text;
}

}  // namespace

const TKernelOpInfo& KernelOpInfo(uint16_t op) {
  // Any opcode from 131 up is sent to the extra last entry, so the returned reference is valid for
  // all 16-bit values.
  return kTable.info[op < kKernelOpCount ? op : kKernelOpCount];
}

size_t KernelOperandWords(TOperandKind kind, const uint16_t* words) {
  switch (kind) {
    case K::kBytes:
      // The count word plus the bytes rounded up to whole words: 3 bytes take 1 + 2 = 3 words, 4
      // bytes also take 3, and 0 bytes take 1.
      return 1 + ((words[0] & 0xFFu) + 1u) / 2u;
    case K::kOpt:
      return words[0] == 0 ? 1 : 2;
    default:
      return OperandFixedWords(kind);
  }
}

size_t KernelFixedLength(uint16_t op) {
  // The bound check is needed here because fixedLength, unlike info, has no extra entry at the
  // end.
  return op < kKernelOpCount ? kTable.fixedLength[op] : 0;
}

size_t KernelInstructionLength(const uint16_t* code, size_t available) {
  if (available == 0) return 0;
  const TKernelOpInfo& info = KernelOpInfo(code[0]);
  if (!(info.flags & kOpValid)) return 0;
  size_t words = 1;
  for (int i = 0; i < info.operandCount; ++i) {
    // KernelOperandWords may read the operand's first word, so that word must exist before the
    // call. A JUMP with only its opcode left stops here with 0.
    if (words >= available) return 0;
    words += KernelOperandWords(info.operands[i], code + words);
  }
  // The last operand can still run past the end. LOAD_BYTES with 4 bytes needs 1 + 1 + 3 = 5
  // words; with 4 available each first word was readable, yet the instruction does not fit.
  return words <= available ? words : 0;
}

std::string DisassembleKernelInstruction(const uint16_t* code, size_t available, size_t* length) {
  *length = 0;
  char text[48];
  if (available == 0) return "(end of block)";
  const TKernelOpInfo& info = KernelOpInfo(code[0]);
  // Must come before the name is used: it is null for these entries, and building a string from a
  // null pointer is undefined.
  if (!(info.flags & kOpValid)) {
    std::snprintf(text, sizeof text, "(not an opcode: %u)", code[0]);
    return text;
  }
  // Measuring first guarantees that the operand loop below stays within the available words.
  const size_t words = KernelInstructionLength(code, available);
  std::string out = info.name;
  if (words == 0) return out + " (operands past the end of the block)";
  size_t at = 1;
  for (int i = 0; i < info.operandCount; ++i) {
    out += i == 0 ? " " : ", ";
    AppendOperand(out, info.operands[i], code + at);
    // Steps by the same sizes the measurement used, so after the last operand `at` equals `words`.
    at += KernelOperandWords(info.operands[i], code + at);
  }
  *length = words;
  return out;
}

std::string DisassembleKernelCode(const uint16_t* code, size_t n) {
  std::string out;
  size_t at = 0;
  while (at < n) {
    size_t length = 0;
    const std::string line = DisassembleKernelInstruction(code + at, n - at, &length);
    char address[32];
    // Adds 1 because the code passed in starts after the count word. For the words 76, 0xFFFD, 84
    // the lines read "0001: JUMP -3" and "0003: NOP".
    std::snprintf(address, sizeof address, "%04zu: ", at + 1);
    out += address;
    out += line;
    out += '\n';
    // Without a length the start of the next instruction is unknown, and continuing would repeat
    // the same position forever. The line giving the reason is already in the output and becomes
    // the last one.
    if (length == 0) break;
    at += length;
  }
  return out;
}
