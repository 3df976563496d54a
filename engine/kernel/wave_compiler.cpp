/*
 * Turns a routine's byte code into 16-bit kernel words and installs the result in a function
 * block. Each instruction is measured, decoded into a shared operand array and translated on one
 * of three paths: a structured opcode, an expansion into command and data words, or a single
 * kernel instruction. Forward jumps go out with a zero offset, filled in when a closing
 * instruction takes their record off the construct stack. Pins, lists and supply channels are
 * looked up while translating, so the kernel tables must be filled first. Changes to kernel state
 * wait until the whole routine has compiled.
 */
#include "engine/kernel/wave_compiler.h"

#include <cstdarg>
#include <cstdio>

#include "buffers/rec_stack.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_internal.h"
#include "engine/kernel/kernel_opcodes.h"
#include "engine/kernel/wave_opcodes.h"
#include "engine/link/prog_command.h"
#include "services/shell.h"

namespace {

using O = TWaveOperand;

// A control-flow record: what opened it and the word it refers to (an offset word still to be
// filled in, or for REPEAT the loop's first word).
struct TFlowRecord {
  uint32_t type;
  // An index into the code words, not a byte position in the source. It stays valid because code
  // is only appended during the pass, never inserted or removed.
  uint32_t ref;
};

// BREAK and CONTINUE get records although they open nothing: each waits on the stack as an
// unfilled jump until the enclosing WHILE or REPEAT closes. Until then they count towards the
// limit of open records.
enum : uint32_t {
  kRecIf = 0,
  kRecElse = 1,
  kRecWhile = 3,
  kRecRepeat = 5,
  kRecBreak = 7,
  kRecContinue = 8,
  kRecForEach = 9,
};

// The names go into fault texts such as "ENDIF closes a WHILE". The default stands for
// kRecForEach, so a new record type without its own case would be reported as FOR_EACH.
const char* RecordName(uint32_t type) {
  switch (type) {
    case kRecIf:
      return "IF";
    case kRecElse:
      return "ELSE";
    case kRecWhile:
      return "WHILE";
    case kRecRepeat:
      return "REPEAT";
    case kRecBreak:
      return "BREAK";
    case kRecContinue:
      return "CONTINUE";
    default:
      return "FOR_EACH";
  }
}

// A conditional instruction is 7 words: opcode, a two-word variable, the comparison code, a
// two-word variable or constant, the offset word.
constexpr uint32_t kConditionalWords = 7;

// The warning box of a refused routine: OK button, exclamation icon.
constexpr TMsgBoxCode kUnknownCommandBox = 0x0401;
// A pin-list member that ends the expansions of a list.
constexpr uint8_t kListEnd = 252;

// One decoded operand.
struct TOperand {
  TWaveOperand kind = O::kByte;
  uint32_t value = 0;             // the number (the count for the counted kinds)
  // Points into the routine's source and owns nothing; null unless the kind is counted.
  const uint8_t* data = nullptr;  // the counted bytes
};

// Holds the state of one routine. The translation methods read the current position, opcode and
// operands from members rather than taking them all as arguments. An object is good for one Run,
// since nothing resets the position, the stacks or the result.
class Compiler {
 public:
  Compiler(const uint8_t* source, size_t length, TWaveCompileResult& result)
      : src_(source), length_(length), r_(result) {
    r_.code.reserve(256);
  }

  bool Run();

 private:
  // ---- faults ----
  bool Fail(TWaveFault fault, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // ---- output ----
  uint32_t Here() const { return static_cast<uint32_t>(r_.code.size()); }
  // New code words are appended nowhere else, so this one check enforces the limit. The limit also
  // keeps a jump across the whole routine within a signed 16-bit offset.
  bool Emit(uint16_t w) {
    if (r_.code.size() >= kMaxCompiledWords) {
      return Fail(TWaveFault::kTooLong, "the code grows beyond %zu words", kMaxCompiledWords);
    }
    r_.code.push_back(w);
    return true;
  }
  bool Emit2(uint16_t a, uint16_t b) { return Emit(a) && Emit(b); }
  // Data and Command each cost two words, the kernel opcode and the byte. The cast keeps the low 8
  // bits, so a sum such as socket code plus state wraps at 256.
  bool Data(unsigned b) { return Emit2(KOP_DATA, static_cast<uint8_t>(b)); }
  bool Command(unsigned b) { return Emit2(KOP_COMMAND, static_cast<uint8_t>(b)); }
  bool Reset() { return Emit(KOP_RESET_DRIVERS); }
  // Points the offset word at `word` so that it lands on `target`.
  void Patch(uint32_t word, uint32_t target) {
    // The distance is counted from the offset word itself, not from the instruction's start. Word
    // 6 aimed at word 13 receives 7; word 11 aimed back at word 0 receives -11, stored as 0xFFF5.
    r_.code[word] =
        static_cast<uint16_t>(static_cast<int32_t>(target) - static_cast<int32_t>(word));
  }

  // ---- the kernel tables ----
  bool PinVar(const TOperand& o, uint8_t* code);
  const TPinList* List(const TOperand& o);
  bool SettingChannel(const TOperand& o, int* channel);
  bool Channel(const TOperand& o, int* channel);
  // Member `index` of a list when it exists (below the count, not the end mark).
  static bool Element(const TPinList& list, uint32_t index, uint8_t* code) {
    // The count is tested first, so the list is not asked for a member beyond its end.
    if (index >= static_cast<uint32_t>(list.Count()) ||
        list.Code(static_cast<int>(index)) == kListEnd)
      return false;
    *code = list.Code(static_cast<int>(index));
    return true;
  }

  // ---- translation ----
  bool Decode(const TWaveOpInfo& info, size_t length);
  bool Translate(const TWaveOpInfo& info);
  bool EmitKernel(const TWaveOpInfo& info);
  bool Expand(int op);
  bool Connect(uint8_t code, int channel);
  bool Disconnect(uint8_t code, int channel, uint32_t state);
  bool Ground(uint8_t code, uint32_t a);
  bool ListWalk(int op);

  // ---- constructs ----
  bool Structured(const TWaveOpInfo& info);
  bool Push(TRecStack& stack, uint32_t type, uint32_t ref);
  // Takes the next record off the construct stack that is not a BREAK or a CONTINUE, setting
  // those aside and putting them back afterwards; it must be one of the two types given.
  bool TakeConstruct(uint32_t type1, uint32_t type2, TFlowRecord* record);
  bool CloseWhile();
  bool CloseUntil();

  const uint8_t* src_;
  size_t length_;
  TWaveCompileResult& r_;
  size_t at_ = 0;  // start of the instruction being translated
  int op_ = -1;    // its opcode
  TOperand o_[kMaxWaveOperands];
  // Both stacks have the same size, and holding_ receives only records popped from constructs_, so
  // setting records aside cannot overflow it. A close that succeeds leaves holding_ empty again.
  TRecStack constructs_{sizeof(TFlowRecord), kMaxOpenRecords};
  TRecStack holding_{sizeof(TFlowRecord), kMaxOpenRecords};
};

// Returns false in every case, so a caller can record a fault and leave in one statement. The
// position and opcode come from the members, which ties the fault to the instruction being
// translated.
bool Compiler::Fail(TWaveFault fault, const char* format, ...) {
  if (r_.fault != TWaveFault::kNone) return false;  // the first fault is the one reported
  r_.fault = fault;
  r_.offset = at_;
  r_.op = op_;
  va_list args;
  va_start(args, format);
  r_.text = zx::FormatBounded(200, format, args);
  va_end(args);
  return false;
}

bool Compiler::Run() {
  while (at_ < length_) {
    op_ = src_[at_];
    const TWaveOpInfo* info = WaveOpInfo(op_);
    // This test has to precede the length test: WaveInstructionLength returns 0 both for an
    // unknown opcode and for a truncated instruction, and the two get different faults.
    if (info == nullptr) return Fail(TWaveFault::kUnknownOpcode, "unknown opcode %d", op_);
    const size_t length = WaveInstructionLength(src_ + at_, length_ - at_);
    if (length == 0) {
      return Fail(TWaveFault::kTruncated, "%s runs past the end of the routine", info->name);
    }
    if (!Decode(*info, length) || !Translate(*info)) return false;
    // The position moves on only after translation, so a fault reports the first byte of its
    // instruction.
    at_ += length;
  }
  // All the source is consumed here and at_ equals its length. A fault found now points at the end
  // of the routine with opcode -1, and names only the topmost record left open.
  op_ = -1;
  TFlowRecord open{};
  if (constructs_.Pop(&open)) {
    return Fail(TWaveFault::kUnclosed,
                open.type == kRecBreak || open.type == kRecContinue ? "%s outside a loop"
                                                                    : "%s is not closed",
                RecordName(open.type));
  }
  // A fault recorded on the way (code that outgrew its limit, say) fails the routine even
  // where the step that met it went on.
  if (r_.fault != TWaveFault::kNone) return false;
  r_.ok = true;
  return true;
}

// The reads carry no bounds checks of their own: Run has already had WaveInstructionLength confirm
// that the whole instruction, counted bytes included, lies inside the source.
bool Compiler::Decode(const TWaveOpInfo& info, size_t length) {
  size_t at = at_ + 1;
  for (int i = 0; i < info.operandCount; ++i) {
    TOperand& o = o_[i];
    // A fresh operand clears the data pointer that an earlier instruction may have left in this
    // slot.
    o = TOperand{info.operands[i]};
    const uint8_t* p = src_ + at;
    switch (WaveOperandBytes(o.kind)) {
      case 4:
        o.value = zx::kernel::Get32(p);
        break;
      case 2:
        o.value = zx::kernel::Get16(p);
        break;
      default:
        o.value = p[0];
        break;
    }
    // For a counted kind this steps over the count alone, which leaves the position on the first
    // counted byte.
    at += static_cast<size_t>(WaveOperandBytes(o.kind));
    if (IsCountedWaveOperand(o.kind)) {
      o.data = src_ + at;
      at += o.value;
    }
  }
  return at - at_ == length || Fail(TWaveFault::kTruncated, "operand lengths disagree");
}

// The socket code is copied into the compiled words, so a routine keeps the pin map it was
// compiled with. After the map changes it must be compiled again to follow it.
bool Compiler::PinVar(const TOperand& o, uint8_t* code) {
  if (o.value >= static_cast<uint32_t>(gKernelState.PinVarCount())) {
    return Fail(TWaveFault::kBadIndex, "pin variable %u is beyond the kernel's %d", o.value,
                gKernelState.PinVarCount());
  }
  *code = gKernelState.pinVars[o.value];
  return true;
}

// Null means the fault is already recorded, so the caller has only to return false.
const TPinList* Compiler::List(const TOperand& o) {
  const TPinList* list = TKernel::PinList(static_cast<int>(o.value));
  if (list == nullptr) {
    Fail(TWaveFault::kBadIndex, "pin list %u is beyond the kernel's %d", o.value,
         gKernelState.PinListCount());
  }
  return list;
}

bool Compiler::SettingChannel(const TOperand& o, int* channel) {
  const TFamSetting* setting = TKernel::Setting(static_cast<int>(o.value));
  if (setting == nullptr) {
    return Fail(TWaveFault::kBadIndex, "setting %u is not in the kernel's %d settings", o.value,
                gKernelState.SettingCount());
  }
  // The channel later indexes SUPPLY_DRIVER_CMD, so a negative or too large number in the setting
  // must be stopped here.
  if (setting->channel < 0 || setting->channel >= kDacChannels) {
    return Fail(TWaveFault::kBadIndex, "setting %u names supply channel %d", o.value,
                setting->channel);
  }
  *channel = setting->channel;
  return true;
}

bool Compiler::Channel(const TOperand& o, int* channel) {
  if (o.value >= static_cast<uint32_t>(kDacChannels)) {
    return Fail(TWaveFault::kBadIndex, "supply channel %u is not 0 to 3", o.value);
  }
  *channel = static_cast<int>(o.value);
  return true;
}

bool Compiler::Translate(const TWaveOpInfo& info) {
  // The construct is tested first because some structured rows, ENDIF and REPEAT among them, have
  // no kernel opcode and must not reach EmitKernel by the last line.
  if (info.construct != TWaveConstruct::kNone) return Structured(info);
  if (info.flags & (kWaveExpands | kWaveCompileTime)) return Expand(op_);
  return EmitKernel(info) && (!(info.flags & kWaveResetAfter) || Reset());
}

// The kernel instruction of the opcode, its operands the source operands in order: a byte, a
// 16-bit value and a pin variable's socket code as one word, a 32-bit value as two (low word
// first), a variable or a pin list that the kernel takes in two words as (index, 0), counted
// bytes as the count and the bytes two to a word. An option operand is preceded by 1 when the
// source names a page, by 0 otherwise.
bool Compiler::EmitKernel(const TWaveOpInfo& info) {
  const TKernelOpInfo& k = KernelOpInfo(info.kernelOp);
  if (!Emit(info.kernelOp)) return false;
  // Here i walks the source operands and j the kernel's. They drift apart because an option or a
  // 32-bit value does not match one for one.
  int j = 0;
  for (int i = 0; i < info.operandCount; ++i) {
    const TOperand& o = o_[i];
    // Both spellings of an option instruction share one kernel opcode. PAGE_SET_OPTION with page 5
    // gives 1, 5 and then its operands; SET_OPTION has no page, so it gives 0 and goes on to emit
    // its first operand below.
    if (j < k.operandCount && k.operands[j] == TOperandKind::kOpt) {
      ++j;
      if (o.kind == O::kOptionPage) {
        if (!Emit2(1, static_cast<uint16_t>(o.value))) return false;
        continue;
      }
      if (!Emit(0)) return false;
    }
    const TOperandKind kk = j < k.operandCount ? k.operands[j] : TOperandKind::kImm;
    switch (o.kind) {
      case O::kDword:
        if (!Emit2(static_cast<uint16_t>(o.value), static_cast<uint16_t>(o.value >> 16))) {
          return false;
        }
        // The kernel may describe the two words as one 32-bit operand or as two single ones, and j
        // must pass all that were filled. 0x12345678 goes out as 0x5678, 0x1234.
        j += kk == TOperandKind::kImm32 ? 1 : 2;
        break;
      case O::kPinVar: {
        uint8_t code = 0;
        if (!PinVar(o, &code) || !Emit(code)) return false;
        ++j;
        break;
      }
      case O::kBytes8: {
        if (!Emit(static_cast<uint16_t>(o.value))) return false;
        for (uint32_t b = 0; b < o.value; b += 2) {
          // An odd count leaves the last high byte zero: the bytes 11 22 33 (hex) become the words
          // 3, 0x2211, 0x0033.
          const uint16_t hi = b + 1 < o.value ? o.data[b + 1] : 0;
          if (!Emit(static_cast<uint16_t>(o.data[b] | hi << 8))) return false;
        }
        ++j;
        break;
      }
      default:
        if (!Emit(static_cast<uint16_t>(o.value))) return false;
        if ((kk == TOperandKind::kDVar || kk == TOperandKind::kListRef) && !Emit(0)) return false;
        ++j;
        break;
    }
  }
  return true;
}

// CONNECT: the pin to high, its supply driver on, the pin to the supply state, the driver reset.
bool Compiler::Connect(uint8_t code, int channel) {
  // For socket code 40 this sends data 41, the channel's driver command, command 21, data 42 and
  // the reset: nine words in all.
  return Data(code + 1u) && Command(SUPPLY_DRIVER_CMD[channel]) && Command(code / 2u + 1u) &&
         Data(code + 2u) && Reset();
}

// DISCONNECT: the driver off, the pin left in state s (set first when s is not 0, last as 0).
bool Compiler::Disconnect(uint8_t code, int channel, uint32_t state) {
  // With code 40 and state 2 the order is data 42, driver command, command 20. With state 0 it is
  // driver command, command 20, data 40. Neither path resets the drivers.
  if (state != 0) {
    return Data(code + state) && Command(SUPPLY_DRIVER_CMD[channel]) && Command(code / 2u);
  }
  return Command(SUPPLY_DRIVER_CMD[channel]) && Command(code / 2u) && Data(code);
}

// GROUND: the relay ground (at the relay positions only), then the virtual ground.
bool Compiler::Ground(uint8_t code, uint32_t a) {
  // Code 40 is position 10, and with a = 1 the argument is 1 + 20 = 21. The same argument follows
  // both ground commands.
  const uint32_t p = code / 4u;
  const uint32_t arg = a + 2 * p;
  if (zx::IsRelayGroundPosition(static_cast<int>(p)) &&
      !(Command(PC_RELAY_GND_PIN) && Command(arg))) {
    return false;
  }
  return Command(PC_VIRTUAL_GND_PIN) && Command(arg);
}

// Unrolls the list as it stands now: ten members connected cost 90 words, and a later change to
// the list does not reach the compiled code. An empty list emits nothing and still succeeds.
bool Compiler::ListWalk(int op) {
  const TPinList* list = List(o_[0]);
  if (list == nullptr) return false;
  int channel = 0;
  const bool bySetting = op == 5 || op == 6;
  if (!(bySetting ? SettingChannel(o_[1], &channel) : Channel(o_[1], &channel))) return false;
  for (int i = 0; i < list->Count() && list->Code(i) != kListEnd; ++i) {
    const uint8_t code = list->Code(i);
    const bool ok =
        (op == 5 || op == 13) ? Connect(code, channel) : Disconnect(code, channel, o_[2].value);
    if (!ok) return false;
  }
  return true;
}

// The chains stop at the first failure and put the lookups in front, so a bad index is found
// before the instruction emits a word. An opcode flagged as an expansion or as compile-time needs
// a case here, or the default refuses it.
bool Compiler::Expand(int op) {
  const TOperand* o = o_;
  uint8_t code = 0;
  int channel = 0;
  switch (op) {
    case 1:
      return Channel(o[0], &channel) && Command(PC_SET_LEVEL) && Command(o[0].value) &&
             Command(o[1].value) && Reset();
    case 3:
      return PinVar(o[0], &code) && SettingChannel(o[1], &channel) && Connect(code, channel);
    case 4:
      return PinVar(o[0], &code) && SettingChannel(o[1], &channel) &&
             Disconnect(code, channel, o[2].value);
    case 11:
      return PinVar(o[0], &code) && Channel(o[1], &channel) && Connect(code, channel);
    case 12:
      return PinVar(o[0], &code) && Channel(o[1], &channel) &&
             Disconnect(code, channel, o[2].value);
    case 5:
    case 6:
    case 13:
    case 14:
      return ListWalk(op);
    case 7:
    case 8:
    case 15:
    case 16: {
      // Every operand is checked; a member that does not exist emits nothing.
      const TPinList* list = List(o[0]);
      if (list == nullptr) return false;
      const bool bySetting = op == 7 || op == 8;
      if (!(bySetting ? SettingChannel(o[2], &channel) : Channel(o[2], &channel))) return false;
      if (!Element(*list, o[1].value, &code)) return true;
      return (op == 7 || op == 15) ? Connect(code, channel) : Disconnect(code, channel, o[3].value);
    }
    case 17:
      return PinVar(o[0], &code) && Data(code + o[1].value);
    case 19: {
      const TPinList* list = List(o[0]);
      if (list == nullptr) return false;
      // A missing member counts as success and emits nothing; only a list outside the table is a
      // fault.
      return !Element(*list, o[1].value, &code) || Data(code + o[2].value);
    }
    case 43:
      return PinVar(o[0], &code) && Command(PC_REPEAT18) && Command(code + o[1].value);
    case 51:
    case 151: {
      // GROUND works on the fixed pin list 1 and ends with a driver reset; GROUND_LIST names its
      // list and leaves the drivers as they are.
      const TPinList* list = op == 51 ? TKernel::PinList(1) : List(o[0]);
      if (list == nullptr) {
        if (op == 51) Fail(TWaveFault::kBadIndex, "the kernel has no pin list 1");
        return false;
      }
      const uint32_t a = op == 51 ? o[0].value : o[1].value;
      for (int i = 0; i < list->Count(); ++i) {
        if (!Ground(list->Code(i), a)) return false;
      }
      return op == 151 || Reset();
    }
    case 52:
      return Command(PC_GROUND_MASK) && Command(o[0].value);
    case 53:
      return Command(PC_LED) && Command(o[0].value);
    case 56:
      return Command(PC_END_ROUTINE) && Command(zx::kLongFormMark1) && Command(zx::kLongFormMark2);
    case 57:
      return Command(o[0].value);
    case 59:
      return Data(o[0].value);
    case 58:
    case 60:
      // Each byte costs two words, so a count above 8,192 outgrows the code limit by itself.
      for (uint32_t i = 0; i < o[0].value; ++i) {
        if (!(op == 58 ? Command(o[0].data[i]) : Data(o[0].data[i]))) return false;
      }
      return true;
    case 127:
      return Command(PC_AFTER_POWER_ON) && Command(o[0].value) && Command(o[1].value);
    case 143:
      return Command(PC_SELECT4) && Command(o[0].value);
    case 129:
    case 130:
      return true;
    case 142:
      if (o[0].value >= static_cast<uint32_t>(gKernelState.BufVarCount())) {
        return Fail(TWaveFault::kBadIndex, "buffer variable %u is beyond the kernel's %d",
                    o[0].value, gKernelState.BufVarCount());
      }
      // Only noted here. CompileWaveCode clears the variable's reset flag once the whole routine
      // has compiled.
      r_.keptVars.push_back(static_cast<uint8_t>(o[0].value));
      return true;
    case 147:
      if (o[0].value >= static_cast<uint32_t>(kBuiltinDriverImages)) {
        return Fail(TWaveFault::kBadIndex, "pin-driver image %u is not 0 or 1", o[0].value);
      }
      // If a routine names an image more than once, the last one holds.
      r_.driverImage = static_cast<int>(o[0].value);
      return true;
    default:
      return Fail(TWaveFault::kUnknownOpcode, "opcode %d has no translation", op);
  }
}

bool Compiler::Push(TRecStack& stack, uint32_t type, uint32_t ref) {
  const TFlowRecord record{type, ref};
  return stack.Push(&record) ||
         Fail(TWaveFault::kTooDeep, "more than %d records open", kMaxOpenRecords);
}

// The closer is named from the current opcode, so this must run while that opcode is being
// translated.
bool Compiler::TakeConstruct(uint32_t type1, uint32_t type2, TFlowRecord* record) {
  const char* closer = WaveOpInfo(op_)->name;
  for (;;) {
    if (!constructs_.Pop(record))
      return Fail(TWaveFault::kUnmatched, "%s without an opening", closer);
    if (record->type != kRecBreak && record->type != kRecContinue) break;
    if (!Push(holding_, record->type, record->ref)) return false;
  }
  TFlowRecord aside{};
  // Popping reverses the order a second time, so the jumps return to the stack as they were. In
  // WHILE, IF, BREAK, ENDIF the IF is taken out and the BREAK then lies directly on the WHILE.
  while (holding_.Pop(&aside)) {
    if (!Push(constructs_, aside.type, aside.ref)) return false;
  }
  if (record->type != type1 && record->type != type2) {
    return Fail(TWaveFault::kUnmatched, "%s closes a %s", closer, RecordName(record->type));
  }
  return true;
}

// ENDWHILE: a BREAK lands after the backward jump, a CONTINUE on the WHILE instruction.
bool Compiler::CloseWhile() {
  const uint32_t jump = Here();  // the backward jump: [76, offset]
  TFlowRecord record{};
  for (;;) {
    if (!constructs_.Pop(&record)) return Fail(TWaveFault::kUnmatched, "ENDWHILE without WHILE");
    if (record.type == kRecWhile) break;
    if (record.type == kRecContinue) {
      if (!Push(holding_, record.type, record.ref)) return false;
    } else if (record.type == kRecBreak) {
      // A BREAK can be filled in at once because its target, the word after the two-word jump, is
      // already known. A CONTINUE has to wait until the WHILE record gives the loop's start.
      Patch(record.ref, jump + 2);
    } else {
      return Fail(TWaveFault::kUnmatched, "ENDWHILE closes a %s", RecordName(record.type));
    }
  }
  // With the WHILE's offset word at 6 the loop starts at 6 + 1 - 7 = 0. If the backward jump is at
  // words 10 and 11, word 11 receives -11 and word 6 receives 6, landing on word 12.
  const uint32_t loop = record.ref + 1 - kConditionalWords;  // the WHILE's first word
  TFlowRecord aside{};
  while (holding_.Pop(&aside))
    Patch(aside.ref, loop);
  if (!Emit2(KOP_JUMP, 0)) return false;
  Patch(jump + 1, loop);
  Patch(record.ref, jump + 2);
  return true;
}

// UNTIL: a CONTINUE lands on the UNTIL instruction, a BREAK after it; the instruction jumps
// back to the loop's first word while its comparison fails.
bool Compiler::CloseUntil() {
  // Inner BREAK and CONTINUE records are held until the REPEAT is found, then aimed from this
  // position. With UNTIL at word 30, a CONTINUE goes to 30 and a BREAK to 37, before those words
  // exist.
  const uint32_t until = Here();
  TFlowRecord record{};
  for (;;) {
    if (!constructs_.Pop(&record)) return Fail(TWaveFault::kUnmatched, "UNTIL without REPEAT");
    if (record.type == kRecRepeat) break;
    if (record.type != kRecBreak && record.type != kRecContinue) {
      return Fail(TWaveFault::kUnmatched, "UNTIL closes a %s", RecordName(record.type));
    }
    if (!Push(holding_, record.type, record.ref)) return false;
  }
  TFlowRecord aside{};
  while (holding_.Pop(&aside)) {
    Patch(aside.ref, aside.type == kRecContinue ? until : until + kConditionalWords);
  }
  if (!EmitKernel(*WaveOpInfo(op_)) || !Emit(0)) return false;
  // The last word emitted is the offset word. At word 36, with the loop starting at 20, it
  // receives -16.
  Patch(Here() - 1, record.ref);
  return true;
}

bool Compiler::Structured(const TWaveOpInfo& info) {
  TFlowRecord record{};
  switch (info.construct) {
    case TWaveConstruct::kIf:
    case TWaveConstruct::kWhile:
      // The extra zero is the offset word, and its index is what the record keeps for the closing
      // instruction.
      if (!EmitKernel(info) || !Emit(0)) return false;
      return Push(constructs_, info.construct == TWaveConstruct::kIf ? kRecIf : kRecWhile,
                  Here() - 1);
    case TWaveConstruct::kElse:
      if (!TakeConstruct(kRecIf, kRecIf, &record) || !Emit2(KOP_JUMP, 0)) return false;
      // Patched after the jump is emitted, so a failed IF lands behind it. With the IF's offset at
      // 6 and the jump at 11 and 12, word 6 receives 7; word 12 then waits for ENDIF.
      Patch(record.ref, Here());
      return Push(constructs_, kRecElse, Here() - 1);
    case TWaveConstruct::kEndIf:
      if (!TakeConstruct(kRecIf, kRecElse, &record)) return false;
      Patch(record.ref, Here());
      return true;
    case TWaveConstruct::kEndWhile:
      return CloseWhile();
    case TWaveConstruct::kRepeat:
      // REPEAT emits nothing; it only remembers where the body begins.
      return Push(constructs_, kRecRepeat, Here());
    case TWaveConstruct::kUntil:
      return CloseUntil();
    case TWaveConstruct::kBreak:
    case TWaveConstruct::kContinue:
      if (!Emit2(KOP_JUMP, 0)) return false;
      return Push(constructs_, info.construct == TWaveConstruct::kBreak ? kRecBreak : kRecContinue,
                  Here() - 1);
    case TWaveConstruct::kForEach:
      if (!EmitKernel(info) || !Emit(0)) return false;
      return Push(constructs_, kRecForEach, Here() - 1);
    case TWaveConstruct::kNext:
      // NEXT is emitted before the record is taken, so the FOR_EACH offset lands behind the NEXT
      // word.
      if (!Emit(KOP_NEXT) || !TakeConstruct(kRecForEach, kRecForEach, &record)) return false;
      Patch(record.ref, Here());
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace zx {

// A null source counts as an empty routine, which compiles to no words and succeeds. On failure
// the partial code and noted changes are dropped, while the fault, offset, opcode and text remain
// for the report.
TWaveCompileResult CompileWaveSource(const uint8_t* source, size_t length) {
  TWaveCompileResult result;
  if (source == nullptr) length = 0;
  Compiler compiler(source, length, result);
  if (!compiler.Run()) {
    result.ok = false;
    result.code.clear();
    result.keptVars.clear();
    result.driverImage = -1;
  }
  return result;
}

std::string WaveFaultReport(int k, const TWaveCompileResult& result) {
  char text[256];
  // An opcode in the table can also end as kUnknownOpcode when Expand has no case for it, so the
  // number is tested too. Opcode 165 prints as a5.
  if (result.fault == TWaveFault::kUnknownOpcode && result.op > 164) {
    std::snprintf(text, sizeof text, "Unknow command reached ! (%x)", result.op);
  } else {
    std::snprintf(text, sizeof text, "Routine of function %d refused at byte %zu: %s !", k,
                  result.offset, result.text.c_str());
  }
  return text;
}

}  // namespace zx

int CompileWaveCode(int16_t k, const uint8_t* source, uint16_t length, int32_t blockType) {
  if (k < 0 || k >= gKernelState.BlockCount()) return 0;
  if (source == nullptr) length = 0;
  if (blockType != static_cast<int32_t>(kBlockWordCode)) {
    return TKernel::InstallStoredBlock(k, static_cast<TBlockType>(blockType), source, length);
  }
  const TWaveCompileResult result = zx::CompileWaveSource(source, length);
  // The block is cleared before the warning, so an earlier routine in block k does not survive a
  // refused replacement.
  if (!result.ok) {
    TKernel::ClearBlock(k);
    MsgBoxFmt(kUnknownCommandBox, "%s", zx::WaveFaultReport(k, result).c_str());
    return 0;
  }
  // Reached only after a successful compile, so a refused routine changes neither the reset flags
  // nor the driver image.
  for (uint8_t v : result.keptVars)
    gKernelState.resetFlags[v] = 0;
  if (result.driverImage >= 0) SelectPinDriverImage(result.driverImage);
  return TKernel::InstallWordCode(k, result.code.data(), static_cast<uint16_t>(result.code.size()));
}
