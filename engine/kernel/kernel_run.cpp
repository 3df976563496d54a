// The word-code interpreter.
//
// One switch over the opcode; each case checks its operands against their tables, acts and
// sets the result. Instruction lengths come from the opcode table (kernel_opcodes.h). Pure
// variable instructions touch only the buffer-variable storage: no allocation and no virtual
// call. Hardware instructions go through gDriver and the packet helpers.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "buffers/buffer.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_internal.h"
#include "engine/kernel/kernel_opcodes.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "services/shell.h"

namespace zx::kernel {

namespace {

// Length and flags of every opcode word value below 256; length 0 means: work it out.
struct OpMeta {
  uint8_t length = 0;
  uint8_t flags = 0;
};
const std::array<OpMeta, 256> kMeta = [] {
  std::array<OpMeta, 256> meta{};
  for (uint16_t op = 0; op < kKernelOpCount; ++op) {
    meta[op] = {static_cast<uint8_t>(KernelFixedLength(op)), KernelOpInfo(op).flags};
  }
  return meta;
}();

// The largest data buffer a script may ask for.
constexpr uint32_t kMaxDataBufferSize = 0x10000000;
// The largest fuse-record bitmap the fuse instructions handle.
constexpr int kMaxFuseBitmapBytes = 256;
// The base level of the supply ramps of opcodes 27 and 28 for x not 0.
constexpr uint8_t kRampBase[zx::kDacChannels] = {100, 50, 50, 50};
// Every 16th backward jump reads the clock.
constexpr uint64_t kDeadlineCheckMask = 15;

inline int GetBit(const uint8_t* v, unsigned bit) {
  return (v[bit >> 3] >> (bit & 7)) & 1;
}
inline void PutBit(uint8_t* v, unsigned bit, int value) {
  const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
  if (value) {
    v[bit >> 3] = static_cast<uint8_t>(v[bit >> 3] | mask);
  } else {
    v[bit >> 3] = static_cast<uint8_t>(v[bit >> 3] & ~mask);
  }
}

class Interpreter {
 public:
  Interpreter(const uint16_t* block, uint32_t n, int16_t index)
      : block_(block),
        code_(block + 1),
        n_(n),
        index_(index),
        vars_(gKernelState.bufVars.empty()
                  ? nullptr
                  : reinterpret_cast<uint8_t*>(gKernelState.bufVars.data())),
        varCount_(static_cast<uint32_t>(gKernelState.bufVars.size())),
        drv_(gDriver) {}

  uint32_t Run();

 private:
  // ---- failures ----
  uint32_t Bad(uint32_t ip, const char* why) {
    size_t length = 0;
    gRun.fault.block = index_;
    gRun.fault.word = ip + 1;
    gRun.fault.text =
        std::string(why) + ": " + DisassembleKernelInstruction(code_ + ip, n_ - ip, &length);
    gLinkError = kLinkBadOpcode;
    return 0;
  }
  uint32_t TimedOut(uint32_t ip, const char* why) {
    gRun.fault = {index_, ip + 1, why};
    gLinkError = kLinkTimeout;
    return 0;
  }
  // A loop step (a backward jump, a call or a wait poll): null while the function may go on,
  // else why it may not. Every 16th step reads the clock.
  static const char* Step() {
    ++gRun.steps;
    gRun.longestMs = std::max(gRun.longestMs, gCommTimeout.limit);
    if ((gRun.steps & kDeadlineCheckMask) != 0) return nullptr;
    if (gCommTimeout.Expired()) return "deadline passed";
    const uint32_t allowed = std::max(TKernel::kCallTimeLimitMs, gRun.longestMs);
    if (GetTickMs() - gRun.callStart > allowed) return "call ran past its time limit";
    return nullptr;
  }

  // ---- operands ----
  uint8_t* Var(uint32_t i) const { return i < varCount_ ? vars_ + 32u * i : nullptr; }
  // n bytes from byte `offset` of variable i, within the storage.
  uint8_t* Bytes(uint32_t i, uint32_t offset, uint32_t n) const {
    if (i >= varCount_) return nullptr;
    const uint64_t end = 32ull * i + offset + n;
    return end <= 32ull * varCount_ ? vars_ + 32u * i + offset : nullptr;
  }
  static TFamSetting* Setting(uint16_t i) {
    return i < gKernelState.settings.size() ? gKernelState.settings[i] : nullptr;
  }
  static const TPinList* List(uint16_t i) {
    return i < gKernelState.pinLists.size() ? &gKernelState.pinLists[i] : nullptr;
  }
  static const TKernelBlock* Table(uint16_t i) {
    return i < gKernelState.blocks.size() && gKernelState.blocks[i] ? &gKernelState.blocks[i]
                                                                    : nullptr;
  }
  // The effective value of a setting (recomputed from its value).
  static bool Level(TFamSetting* s, int32_t* out) {
    if (s == nullptr || !s->Compute()) return false;
    *out = s->effective;
    return true;
  }
  // A converter code: the effective value within 0..255.
  static bool Code(TFamSetting* s, int* out) {
    int32_t v = 0;
    if (!Level(s, &v) || v < 0 || v > 0xFF) return false;
    *out = v;
    return true;
  }
  static bool Channel(TFamSetting* s, int* out) {
    if (s == nullptr || s->channel < 0 || s->channel >= zx::kDacChannels) return false;
    *out = s->channel;
    return true;
  }
  // The code at the running FOR-EACH position of a list.
  static bool Each(const TPinList* list, uint8_t* code) {
    const int i = gForEachState.index;
    if (list == nullptr || i < 0 || i >= list->Count()) return false;
    *code = list->Code(i);
    return true;
  }

  // ---- transfers ----
  bool Data(uint8_t b) { return drv_->WriteData(b) != 0; }
  bool Command(uint8_t b) { return drv_->WriteCommand(b) != 0; }
  bool Send(const uint8_t* bytes, uint16_t n) { return drv_->SendPacket(bytes, n) != 0; }
  bool Driver(int ch, uint8_t q) {
    const uint8_t packet[2] = {SUPPLY_DRIVER_CMD[ch], q};
    return Send(packet, 2);
  }
  bool RawLevel(int ch, uint8_t v) {
    const uint8_t packet[3] = {PC_SET_LEVEL, static_cast<uint8_t>(ch), v};
    return Send(packet, 3);
  }

  // ---- instruction groups ----
  uint32_t Shift(uint32_t ip, uint16_t op, const uint16_t* w);
  uint32_t Wait(uint32_t ip, uint16_t op, const uint16_t* w);
  uint32_t Supply(uint32_t ip, uint16_t op, const uint16_t* w);
  uint32_t Option(uint32_t ip, uint16_t op, const uint16_t* w);
  uint32_t Config(uint32_t ip, uint16_t op, const uint16_t* w);
  uint32_t DataBuffer(uint32_t ip, uint16_t op, const uint16_t* w);
  uint32_t Fuse(uint32_t ip, uint16_t op, const uint16_t* w);
  uint32_t CopyBits(uint32_t ip, uint32_t d, uint32_t dp, uint32_t s, uint32_t sp, uint32_t n);
  uint32_t MoveBytes(uint32_t ip, uint32_t d, uint32_t dOff, uint32_t s, uint32_t sOff, uint32_t n);
  uint32_t Arith(uint32_t ip, uint8_t op, uint8_t* d, uint32_t x);
  uint32_t Logic(uint32_t ip, uint8_t op, uint32_t d, const uint8_t* src, uint32_t n);
  uint32_t SetPinMask(const TPinList* list, uint32_t mask);
  // A helper's refusal of an argument (gLinkError 3) becomes a fault of this instruction.
  uint32_t Helper(uint32_t ip, int result) {
    if (result) return 1;
    return gLinkError == kLinkBadOpcode ? Bad(ip, "operand out of range") : 0;
  }

  const uint16_t* block_;
  const uint16_t* code_;  // code_[i] is word i + 1 of the block
  uint32_t n_;
  int16_t index_;
  uint8_t* vars_;
  uint32_t varCount_;
  CDrvBase* drv_;
};

uint32_t Interpreter::Run() {
  uint32_t r = 1;
  uint32_t ip = 0;
  for (;;) {
    const uint16_t op = code_[ip];
    if (op >= kKernelOpCount) return Bad(ip, "not an instruction");
    const OpMeta meta = kMeta[op];
    uint32_t length = meta.length;
    if (length == 0) {
      if (!(meta.flags & kOpValid)) return Bad(ip, "not an instruction");
      length = static_cast<uint32_t>(KernelInstructionLength(code_ + ip, n_ - ip));
      if (length == 0) return Bad(ip, "operand past the end of the block");
    } else if (ip + length > n_) {
      return Bad(ip, "operand past the end of the block");
    }
    if ((meta.flags & kOpHardware) && drv_ == nullptr) {
      gLinkError = kLinkTimeout;
      return 0;
    }
    const uint16_t* w = code_ + ip + 1;
    uint32_t next = ip + length;

#define NEED(cond, why) \
  if (!(cond)) return Bad(ip, why)

    switch (op) {
      // ---- pins and channel bytes ----
      case KOP_DATA:
        r = Data(static_cast<uint8_t>(w[0]));
        break;
      case KOP_COMMAND:
        r = Command(static_cast<uint8_t>(w[0]));
        break;
      case KOP_DATA_EACH: {
        const TPinList* list = List(w[0]);
        uint8_t p = 0;
        NEED(Each(list, &p), "pin list or position out of range");
        if (p < kPinCodeSkip) r = Data(static_cast<uint8_t>(p + w[1]));
        break;
      }
      case KOP_SET_PIN_LIST: {
        const TPinList* list = List(w[0]);
        NEED(list, "pin list out of range");
        r = drv_->SetPinList(static_cast<uint8_t>(w[1]), list->bytes) != 0;
        break;
      }
      case KOP_SET_PINS_FIRST_ON:
      case KOP_SET_PIN_STATES: {
        const TPinList* list = List(w[0]);
        const uint8_t* mask = Var(w[1]);
        NEED(list && mask, "pin list or variable out of range");
        r = (op == KOP_SET_PIN_STATES ? drv_->SetPinStates(mask, list->bytes)
                                      : drv_->SetPinsToFirstOn(mask, list->bytes)) != 0;
        break;
      }
      case KOP_SET_PIN_STATES_IMM: {
        const TPinList* list = List(w[0]);
        NEED(list, "pin list out of range");
        r = SetPinMask(list, Word32(w + 1));
        break;
      }
      case KOP_SET_PIN_STATES_TABLE: {
        const TPinList* list = List(w[0]);
        const uint8_t* q = Var(w[1]);
        const TKernelBlock* table = Table(w[2]);
        NEED(list && q && table, "pin list, variable or table out of range");
        const uint32_t entry = Get16(q);
        NEED(2ull * entry + 2 <= table->bytes, "entry past the end of the table");
        r = SetPinMask(list, Get16(table->Bytes() + 2 * entry));
        break;
      }
      case KOP_READ_PIN_LIST: {
        const TPinList* list = List(w[0]);
        uint8_t* d = Var(w[1]);
        NEED(list && d, "pin list or variable out of range");
        r = drv_->ReadPinList(d, list->bytes) != 0;
        break;
      }
      case KOP_READ_PIN: {
        uint8_t* d = Var(w[1]);
        NEED(d, "variable out of range");
        // The transport answers 1 even when the exchange failed; gLinkError tells, and a
        // failed reading is not stored.
        uint8_t level = 0;
        gLinkError = kLinkOk;
        r = drv_->ReadPinLevelTo(&level, static_cast<uint8_t>(w[0])) != 0 && gLinkError == kLinkOk;
        if (r) d[0] = level;
        break;
      }
      case KOP_READ_DATA: {
        uint8_t* d = Var(w[0]);
        NEED(d, "variable out of range");
        uint8_t b = 0;
        r = drv_->ReadData(&b) != 0;
        if (r) d[0] = b;
        break;
      }
      case KOP_DATA_VAR:
      case KOP_COMMAND_VAR: {
        const uint8_t* b = Bytes(w[0], w[1], 1);
        NEED(b, "byte past the variable storage");
        r = op == KOP_DATA_VAR ? Data(*b) : Command(*b);
        break;
      }
      case KOP_WRITE_BLOCK:
      case KOP_READ_BLOCK: {
        uint8_t* v = Bytes(w[0], 0, w[1]);
        NEED(v, "block past the variable storage");
        r = (op == KOP_WRITE_BLOCK ? drv_->WriteBlock(v, w[1]) : drv_->ReadBlock(v, w[1])) != 0;
        break;
      }
      case KOP_WAIT_READY:
        r = drv_->WaitReady() != 0;
        break;
      case KOP_RESET_DRIVERS:
        r = drv_->ResetPinDrivers() != 0;
        break;
      case KOP_IDLE: {
        static constexpr uint8_t kIdle[3] = {PC_IDLE, zx::kLongFormMark1, zx::kLongFormMark2};
        r = Send(kIdle, 3);
        break;
      }

      // ---- supplies, grounds, levels, pulses, delays ----
      case KOP_SET_LEVEL:
      case KOP_SET_LEVEL_VOLTS:
      case KOP_SUPPLY_ON_EACH:
      case KOP_SUPPLY_OFF_EACH:
      case KOP_GROUND_EACH:
      case KOP_VHH2_OFF_LIST:
      case KOP_VHH2_ROW:
      case KOP_RAMP_LEVEL:
      case KOP_SUPPLY_RAMP_ON:
      case KOP_SUPPLY_RAMP_OFF:
      case KOP_LEVEL_PAIR:
      case KOP_DATA_LEVEL:
      case KOP_PIN_PULSE:
      case KOP_SUPPLY_PULSE:
      case KOP_PIN_PULSE_EACH:
      case KOP_SUPPLY_PULSE_EACH:
      case KOP_DELAY_SETTING:
      case KOP_DELAY:
      case KOP_DELAY_V:
      case KOP_POWER_DOWN:
      case KOP_LOAD_IMAGE:
      case KOP_LOAD_BUILTIN_IMAGE:
        r = Supply(ip, op, w);
        if (r == 0) return 0;
        break;

      // ---- serial shifting ----
      case KOP_SHIFT_OUT:
      case KOP_SHIFT_OUT_IMM:
      case KOP_SHIFT_IN:
      case KOP_SHIFT_OUT_REV:
      case KOP_SHIFT_OUT_REV_IMM:
      case KOP_SHIFT_IN_REV:
      case KOP_SHIFT_OUT_VN:
      case KOP_SHIFT_OUT_IMM_VN:
      case KOP_SHIFT_IN_VN:
      case KOP_SHIFT_OUT_REV_VN:
      case KOP_SHIFT_OUT_REV_IMM_VN:
      case KOP_SHIFT_IN_REV_VN:
        r = Shift(ip, op, w);
        break;
      case KOP_REPEAT18:
        r = drv_->RepeatCommand18(static_cast<uint8_t>(w[2]), w[1], static_cast<uint8_t>(w[0])) !=
            0;
        break;
      case KOP_REPEAT18_VN: {
        const uint8_t* q = Var(w[1]);
        NEED(q, "variable out of range");
        r = drv_->RepeatCommand18(static_cast<uint8_t>(w[2]), Get16(q),
                                  static_cast<uint8_t>(w[0])) != 0;
        break;
      }

      // ---- waits ----
      case KOP_WAIT_PIN:
      case KOP_WAIT_PIN_V:
      case KOP_WAIT_PINS:
      case KOP_WAIT_PINS_V:
        r = Wait(ip, op, w);
        break;

      // ---- control ----
      case KOP_CALL: {
        if (const char* why = Step()) return TimedOut(ip, why);
        r = TKernel::CallFunction(static_cast<int16_t>(w[0]), 10);
        break;
      }
      case KOP_IF_VAR:
      case KOP_IF_IMM: {
        const uint8_t* a = Var(Word32(w));
        const uint8_t code = static_cast<uint8_t>(w[2]);
        uint32_t b = Word32(w + 3);
        if (op == KOP_IF_VAR) {
          const uint8_t* bv = Var(b);
          NEED(bv, "variable out of range");
          b = Get32(bv);
        }
        NEED(a, "variable out of range");
        NEED(code < kCompareCodes, "comparison code out of range");
        NEED(code != kCmpModulo || b != 0, "modulo by zero");
        if (!KernelCompare(Get32(a), code, b)) {
          const int64_t target = static_cast<int64_t>(ip) + 6 + static_cast<int16_t>(w[5]);
          NEED(target >= 0 && target <= n_, "jump outside the block");
          next = static_cast<uint32_t>(target);
        }
        break;
      }
      case KOP_JUMP: {
        const int64_t target = static_cast<int64_t>(ip) + 1 + static_cast<int16_t>(w[0]);
        NEED(target >= 0 && target <= n_, "jump outside the block");
        next = static_cast<uint32_t>(target);
        break;
      }
      case KOP_RETURN:
        return w[0];
      case KOP_SET_ERROR:
        gLinkError = static_cast<int16_t>(w[0]);
        gErrorMsgIndex = static_cast<int16_t>(w[1]);
        break;
      case KOP_NOP:
        break;
      case KOP_FOR_EACH: {
        const TPinList* list = List(w[0]);
        const uint8_t* v = Var(w[1]);
        NEED(list && v, "pin list or variable out of range");
        const uint32_t exit = ip + 3 + w[2];
        NEED(exit <= n_, "jump outside the block");
        TForEachState& f = gForEachState;
        if (f.active && f.block == block_ && f.loopStart == ip) {
          ++f.index;
          f.current = f.index < TPinList::kMaxCodes ? list->Code(f.index) : kPinCodeSkip;
          f.mask = (f.mask >> 1) | (f.mask & 0x80000000u);
        } else {
          f.active = 1;
          f.block = block_;
          f.loopStart = ip;
          f.exit = exit;
          f.mask = Get32(v);
          f.index = 0;
          f.count = static_cast<int16_t>(list->Count());
          f.current = list->Code(0);
        }
        if (f.index >= f.count) {
          f.active = 0;
          next = f.exit;
        } else if (f.current >= kPinCodeSkip || !(f.mask & 1)) {
          next = ip;
        }
        break;
      }
      case KOP_NEXT: {
        const TForEachState& f = gForEachState;
        NEED(f.active && f.block == block_ && f.loopStart < n_, "NEXT outside its loop");
        next = f.loopStart;
        break;
      }
      case KOP_DEADLINE:
        SetCommTimeoutMs(uint32_t{w[0]} * 1000u);
        break;
      case KOP_DEADLINE_V: {
        const uint8_t* q = Var(w[0]);
        NEED(q, "variable out of range");
        SetCommTimeoutMs(uint32_t{Get16(q)} * 1000u);
        break;
      }
      case KOP_USER_TIMER:
        StartUserTimer(static_cast<int16_t>(std::min<uint16_t>(w[0], INT16_MAX)));
        break;
      case KOP_USER_TIMER_V: {
        const uint8_t* q = Var(w[0]);
        NEED(q, "variable out of range");
        StartUserTimer(static_cast<int16_t>(std::min<uint16_t>(Get16(q), INT16_MAX)));
        break;
      }
      case KOP_USER_TIMER_EXPIRED: {
        uint8_t* v = Var(w[0]);
        NEED(v, "variable out of range");
        Put32(v, UserTimerExpired() ? 1 : 0);
        break;
      }
      case KOP_NOTICE:
        NEED(w[0] < kScriptNoticeCount, "notice text out of range");
        PrintMsg(w[1], "%s", SCRIPT_NOTICE_TEXTS[w[0]]);
        break;
      case KOP_PRINT_HEX:
        NEED(TKernel::PrintBufHex(static_cast<uint8_t>(w[0]), static_cast<uint8_t>(w[1]), w[2],
                                  w[3]),
             "variable or notice text out of range");
        break;

      // ---- variables ----
      case KOP_REVERSE_BITS: {
        uint8_t* v = Var(w[0]);
        NEED(v, "variable out of range");
        CDrvBase::ReverseBitString(static_cast<uint8_t>(w[1]), v);
        break;
      }
      case KOP_LOAD_BYTES: {
        const uint32_t count = w[1] & 0xFFu;
        uint8_t* v = Bytes(w[0], 0, count);
        NEED(v, "bytes past the variable storage");
        for (uint32_t i = 0; i < count; ++i) {
          const uint16_t word = w[2 + i / 2];
          v[i] = static_cast<uint8_t>(i % 2 == 0 ? word : word >> 8);
        }
        break;
      }
      case KOP_LOAD_SETTING: {
        const uint32_t count = w[1] & 0xFFu;
        uint8_t* v = Bytes(w[0], 0, count);
        int32_t value = 0;
        NEED(v && count <= 4, "variable or byte count out of range");
        NEED(Level(Setting(w[2]), &value), "setting out of range");
        uint8_t bytes[4];
        Put32(bytes, static_cast<uint32_t>(value));
        std::memcpy(v, bytes, count);
        break;
      }
      case KOP_PUT_BITS: {
        uint8_t* v = Var(w[0]);
        const uint32_t count = w[4] & 0xFFu;
        NEED(v && count <= 32, "variable or bit count out of range");
        const uint32_t x = Word32(w + 2);
        for (uint32_t i = 0; i < count; ++i)
          PutBit(v, (w[1] + i) & 0xFFu, (x >> i) & 1);
        break;
      }
      case KOP_FILL_BITS_V:
      case KOP_FILL_BITS: {
        uint8_t* v = Var(w[0]);
        NEED(v, "variable out of range");
        uint32_t p = w[1] & 0xFFu;
        if (op == KOP_FILL_BITS_V) {
          const uint8_t* q = Var(w[1]);
          NEED(q, "variable out of range");
          p = q[0];
        }
        const int bit = w[2] & 1;
        for (uint32_t i = 0; i < (w[3] & 0xFFu); ++i)
          PutBit(v, (p + i) & 0xFFu, bit);
        break;
      }
      case KOP_COPY_BITS:
        r = CopyBits(ip, w[0], w[1] & 0xFFu, w[2], w[3] & 0xFFu, w[4]);
        if (r == 0) return 0;
        break;
      case KOP_COPY_BITS_DV:
      case KOP_COPY_BITS_SV:
      case KOP_COPY_BITS_VVV:
      case KOP_COPY_BITS_NV: {
        const bool dFromVar = op == KOP_COPY_BITS_DV || op == KOP_COPY_BITS_VVV;
        const bool sFromVar = op == KOP_COPY_BITS_SV || op == KOP_COPY_BITS_VVV;
        const uint8_t* dq = dFromVar ? Var(w[1]) : nullptr;
        const uint8_t* sq = sFromVar ? Var(w[3]) : nullptr;
        const uint8_t* nq = Var(w[4]);
        NEED((!dFromVar || dq) && (!sFromVar || sq) && nq, "variable out of range");
        r = CopyBits(ip, w[0], dq ? dq[0] : (w[1] & 0xFFu), w[2], sq ? sq[0] : (w[3] & 0xFFu),
                     nq[0]);
        if (r == 0) return 0;
        break;
      }
      case KOP_SET_BIT_V:
      case KOP_SET_BIT: {
        uint8_t* v = Var(w[0]);
        NEED(v, "variable out of range");
        uint32_t p = w[1] & 0xFFu;
        if (op == KOP_SET_BIT_V) {
          const uint8_t* q = Var(w[1]);
          NEED(q, "variable out of range");
          p = q[0];
        }
        PutBit(v, p, (w[2] & 0xFFu) != 0);
        break;
      }
      case KOP_MOVE_BIT: {
        uint8_t* d = Var(w[0]);
        const uint8_t* s = Var(w[2]);
        NEED(d && s, "variable out of range");
        PutBit(d, w[1] & 0xFFu, GetBit(s, w[3] & 0xFFu));
        break;
      }
      case KOP_MOVE_BYTES:
        r = MoveBytes(ip, w[0], w[1] & 0xFFu, w[2], w[3] & 0xFFu, w[4] & 0xFFu);
        if (r == 0) return 0;
        break;
      case KOP_MOVE_BYTES_DV:
      case KOP_MOVE_BYTES_SV:
      case KOP_MOVE_BYTES_VVV: {
        const bool vvv = op == KOP_MOVE_BYTES_VVV;
        const uint8_t* dq = op != KOP_MOVE_BYTES_SV ? Var(w[1]) : nullptr;
        const uint8_t* sq = op != KOP_MOVE_BYTES_DV ? Var(w[3]) : nullptr;
        const uint8_t* nq = vvv ? Var(w[4]) : nullptr;
        NEED((op == KOP_MOVE_BYTES_SV || dq) && (op == KOP_MOVE_BYTES_DV || sq) && (!vvv || nq),
             "variable out of range");
        r = MoveBytes(ip, w[0], dq ? dq[0] : (w[1] & 0xFFu), w[2], sq ? sq[0] : (w[3] & 0xFFu),
                      nq ? nq[0] : (w[4] & 0xFFu));
        if (r == 0) return 0;
        break;
      }
      case KOP_LOGIC_BYTES: {
        const uint8_t* s = Bytes(w[2], 0, w[3] & 0xFFu);
        NEED(s, "bytes past the variable storage");
        r = Logic(ip, static_cast<uint8_t>(w[0]), w[1], s, w[3] & 0xFFu);
        if (r == 0) return 0;
        break;
      }
      case KOP_LOGIC_BYTES_IMM: {
        NEED((w[4] & 0xFFu) <= 4, "byte count out of range");
        uint8_t x[4];
        Put32(x, Word32(w + 2));
        r = Logic(ip, static_cast<uint8_t>(w[0]), w[1], x, w[4] & 0xFFu);
        if (r == 0) return 0;
        break;
      }
      case KOP_ARITH: {
        uint8_t* d = Var(w[1]);
        const uint8_t* s = Var(w[2]);
        NEED(d && s, "variable out of range");
        r = Arith(ip, static_cast<uint8_t>(w[0]), d, Get32(s));
        if (r == 0) return 0;
        break;
      }
      case KOP_ARITH_IMM: {
        uint8_t* d = Var(w[1]);
        NEED(d, "variable out of range");
        r = Arith(ip, static_cast<uint8_t>(w[0]), d, Word32(w + 2));
        if (r == 0) return 0;
        break;
      }
      case KOP_INC:
      case KOP_DEC: {
        uint8_t* v = Var(w[0]);
        NEED(v, "variable out of range");
        Put32(v, Get32(v) + (op == KOP_INC ? 1u : UINT32_MAX));
        break;
      }
      case KOP_SCATTER:
      case KOP_GATHER: {
        uint8_t* v = Var(w[0]);
        const TKernelBlock* table = Table(w[1]);
        NEED(v && table && table->bytes >= 2, "variable or table out of range");
        const uint8_t* t = table->Bytes();
        const uint32_t m = Get16(t);
        NEED(m <= TKernelBuf::kBits && 2 + 2ull * m <= table->bytes, "table entries out of range");
        uint8_t out[TKernelBuf::kBytes] = {};
        for (uint32_t i = 0; i < m; ++i) {
          const uint16_t entry = Get16(t + 2 + 2 * i);
          if (op == KOP_SCATTER) {
            PutBit(out, entry & 0xFFu, GetBit(v, i));
          } else if (entry < TKernelBuf::kBits) {
            PutBit(out, i, GetBit(v, entry));
          } else if (entry & 0x100u) {
            PutBit(out, i, entry & 1);
          }
        }
        std::memcpy(v, out, sizeof out);
        break;
      }
      case KOP_FILL_BYTES: {
        uint8_t* v = Bytes(w[0], 0, w[2] & 0xFFu);
        NEED(v, "bytes past the variable storage");
        std::memset(v, w[1] & 0xFFu, w[2] & 0xFFu);
        break;
      }
      case KOP_TABLE_LOOKUP: {
        uint8_t* v = Var(w[0]);
        const TKernelBlock* table = Table(w[1]);
        NEED(v && table, "variable or table out of range");
        const uint32_t entry = Get16(v);
        NEED(2ull * entry + 2 <= table->bytes, "entry past the end of the table");
        Put16(v, Get16(table->Bytes() + 2 * entry));
        r = 1;
        break;
      }
      case KOP_STORE_SETTING:
      case KOP_LOAD_SETTING_VALUE: {
        uint8_t* v = Var(w[0]);
        TFamSetting* s = Setting(w[1]);
        NEED(v && s, "variable or setting out of range");
        if (op == KOP_STORE_SETTING) {
          s->value = static_cast<int32_t>(Get32(v));
          s->Compute();
        } else {
          Put32(v, static_cast<uint32_t>(s->value));
        }
        break;
      }

      // ---- options, configuration, data buffer, fuse map ----
      case KOP_SET_OPTION:
      case KOP_SET_OPTION_QI:
      case KOP_SET_OPTION_QX:
      case KOP_SET_OPTION_QQ:
      case KOP_GET_OPTION:
      case KOP_GET_OPTION_QI:
        if (!Option(ip, op, w)) return 0;
        break;
      case KOP_SET_CONFIG:
      case KOP_SET_CONFIG_Q:
      case KOP_GET_CONFIG:
      case KOP_GET_CONFIG_Q:
        if (!Config(ip, op, w)) return 0;
        break;
      case KOP_BUF_READ:
      case KOP_BUF_READ_IMM:
      case KOP_BUF_WRITE:
      case KOP_BUF_WRITE_IMM:
      case KOP_BUF_SIZE:
      case KOP_BUF_RESIZE:
        if (!DataBuffer(ip, op, w)) return 0;
        break;
      case KOP_FUSE_READ:
      case KOP_FUSE_READ_IMM:
      case KOP_FUSE_WRITE:
      case KOP_FUSE_WRITE_IMM:
      case KOP_FUSE_TO_MAP:
        if (!Fuse(ip, op, w)) return 0;
        break;

      default:
        return Bad(ip, "not an instruction");
    }
#undef NEED

    if (r == 0) return 0;
    if (next == n_) return r;
    if (next <= ip) {
      if (const char* why = Step()) return TimedOut(ip, why);
    }
    ip = next;
  }
}

uint32_t Interpreter::SetPinMask(const TPinList* list, uint32_t mask) {
  uint8_t bits[8] = {};
  Put32(bits, mask);
  return drv_->SetPinStates(bits, list->bytes) != 0;
}

uint32_t Interpreter::CopyBits(uint32_t ip, uint32_t d, uint32_t dp, uint32_t s, uint32_t sp,
                               uint32_t n) {
  uint8_t* dv = Var(d);
  const uint8_t* sv = Var(s);
  if (!dv || !sv) return Bad(ip, "variable out of range");
  if (sp + n > TKernelBuf::kBits) return Bad(ip, "bits past the end of the source variable");
  uint8_t source[TKernelBuf::kBytes];
  std::memcpy(source, sv, sizeof source);
  for (uint32_t i = 0; i < n; ++i)
    PutBit(dv, (dp + i) & 0xFFu, GetBit(source, sp + i));
  return 1;
}

uint32_t Interpreter::MoveBytes(uint32_t ip, uint32_t d, uint32_t dOff, uint32_t s, uint32_t sOff,
                                uint32_t n) {
  uint8_t* to = Bytes(d, dOff, n);
  const uint8_t* from = Bytes(s, sOff, n);
  if (!to || !from) return Bad(ip, "bytes past the variable storage");
  std::memmove(to, from, n);
  return 1;
}

uint32_t Interpreter::Logic(uint32_t ip, uint8_t op, uint32_t d, const uint8_t* src, uint32_t n) {
  uint8_t* to = Bytes(d, 0, n);
  if (!to) return Bad(ip, "bytes past the variable storage");
  if (op < 1 || op > 3) {
    std::memmove(to, src, n);
    return 1;
  }
  for (uint32_t i = 0; i < n; ++i)
    to[i] = static_cast<uint8_t>(op == 1   ? to[i] & src[i]
                                 : op == 2 ? to[i] | src[i]
                                           : to[i] ^ src[i]);
  return 1;
}

uint32_t Interpreter::Arith(uint32_t ip, uint8_t op, uint8_t* d, uint32_t x) {
  const uint32_t a = Get32(d);
  const int32_t sa = static_cast<int32_t>(a);
  const int32_t sx = static_cast<int32_t>(x);
  switch (op) {
    case 0:
      Put32(d, a + x);
      break;
    case 1:
      Put32(d, a - x);
      break;
    case 2:
      Put32(d, a * x);
      break;
    case 3:
    case 4:
      if (sx == 0) return Bad(ip, "division by zero");
      if (sa == INT32_MIN && sx == -1) return Bad(ip, "division overflow");
      Put32(d, static_cast<uint32_t>(op == 3 ? sa / sx : sa % sx));
      break;
    default:
      break;
  }
  return 1;
}

uint32_t Interpreter::Shift(uint32_t ip, uint16_t op, const uint16_t* w) {
  const bool immediate = op == KOP_SHIFT_OUT_IMM || op == KOP_SHIFT_OUT_REV_IMM ||
                         op == KOP_SHIFT_OUT_IMM_VN || op == KOP_SHIFT_OUT_REV_IMM_VN;
  const bool countFromVar = op >= KOP_SHIFT_OUT_VN;
  const uint8_t d = static_cast<uint8_t>(w[0]);
  const uint8_t k = static_cast<uint8_t>(w[1]);
  const uint16_t* rest = w + (immediate ? 4 : 3);  // the count word
  uint8_t immediateBits[TKernelBuf::kBytes] = {};
  uint8_t* bits = immediateBits;
  if (immediate) {
    Put32(immediateBits, Word32(w + 2));
  } else {
    bits = Var(w[2]);
    if (!bits) return Bad(ip, "variable out of range");
  }
  uint8_t count = static_cast<uint8_t>(rest[0]);
  if (countFromVar) {
    const uint8_t* q = Var(rest[0]);
    if (!q) return Bad(ip, "variable out of range");
    count = q[0];
  }
  if (count == 0) return Bad(ip, "bit count 0");
  const uint8_t e = static_cast<uint8_t>(rest[1]);
  int result = 0;
  switch (op) {
    case KOP_SHIFT_OUT:
    case KOP_SHIFT_OUT_IMM:
    case KOP_SHIFT_OUT_VN:
    case KOP_SHIFT_OUT_IMM_VN:
      result = drv_->ShiftOut(e, count, bits, k, d);
      break;
    case KOP_SHIFT_OUT_REV:
    case KOP_SHIFT_OUT_REV_IMM:
    case KOP_SHIFT_OUT_REV_VN:
    case KOP_SHIFT_OUT_REV_IMM_VN:
      result = drv_->ShiftOutReversed(e, count, bits, k, d);
      break;
    case KOP_SHIFT_IN:
    case KOP_SHIFT_IN_VN:
      result = drv_->ShiftIn(e, count, bits, k, d);
      break;
    default:
      result = drv_->ShiftInReversed(e, count, bits, k, d);
      break;
  }
  return result != 0;
}

uint32_t Interpreter::Wait(uint32_t ip, uint16_t op, const uint16_t* w) {
  const bool pins = op == KOP_WAIT_PINS || op == KOP_WAIT_PINS_V;
  const uint16_t* nWord = pins ? w + 4 : w + 2;
  uint8_t* res = Var(nWord[1]);
  if (!res) return Bad(ip, "variable out of range");
  uint32_t ticks = nWord[0];
  if (op == KOP_WAIT_PIN_V || op == KOP_WAIT_PINS_V) {
    const uint8_t* q = Var(nWord[0]);
    if (!q) return Bad(ip, "variable out of range");
    ticks = Get16(q);
  }
  const TPinList* list = pins ? List(w[0]) : nullptr;
  const uint8_t code = static_cast<uint8_t>(w[1]);
  const uint32_t x = pins ? Word32(w + 2) : 0;
  if (pins) {
    if (!list) return Bad(ip, "pin list out of range");
    if (code >= kCompareCodes) return Bad(ip, "comparison code out of range");
    if (code == kCmpModulo && x == 0) return Bad(ip, "modulo by zero");
  }
  AddCommTimeoutTicks(ticks);
  Put32(res, 1);
  SetPollTimeoutTicks(ticks);
  // The poll deadline is looked at before each reading: the wait misses only when a reading
  // taken after the deadline had passed does not match, however long the host was away
  // between the reading and the look.
  for (;;) {
    if (const char* why = Step()) return TimedOut(ip, why);
    gLinkError = kLinkOk;
    const bool expired = PollTimeoutExpired() != 0;
    bool matches = false;
    if (pins) {
      uint8_t bits[8] = {};
      if (!drv_->ReadPinList(bits, list->bytes)) return 0;
      matches = KernelCompare(Get32(bits), code, x);
    } else {
      const int level = drv_->ReadPinLevel(static_cast<uint8_t>(w[0]));
      if (gLinkError != kLinkOk) return 0;
      matches = level == static_cast<int>(w[1] & 0xFFu);
    }
    if (matches) return 1;
    if (expired) {
      Put32(res, 0);
      return 1;
    }
  }
}

uint32_t Interpreter::Supply(uint32_t ip, uint16_t op, const uint16_t* w) {
  switch (op) {
    case KOP_SET_LEVEL: {
      TFamSetting* s = Setting(w[0]);
      if (!s) return Bad(ip, "setting out of range");
      return Helper(ip, HwSetLevelFromSetting(s));
    }
    case KOP_SET_LEVEL_VOLTS: {
      const int ch = w[0] & 0xFF;
      TFamSetting* s = Setting(w[1]);
      if (!s || ch >= zx::kDacChannels) return Bad(ip, "setting or channel out of range");
      const int32_t v = VoltsToCode(ch, static_cast<float>(s->value) / 100.0f);
      if (v < 0) return Bad(ip, "converter code out of range");
      return HwSetLevelCode(ch, v);
    }
    case KOP_SUPPLY_ON_EACH:
    case KOP_SUPPLY_OFF_EACH: {
      const TPinList* list = List(w[0]);
      int ch = 0;
      uint8_t p = 0;
      if (!Each(list, &p) || !Channel(Setting(w[1]), &ch)) {
        return Bad(ip, "pin list, position or setting out of range");
      }
      if (p >= kPinCodeSkip) return 1;
      if (op == KOP_SUPPLY_ON_EACH) {
        return Data(static_cast<uint8_t>(p + 1)) && Driver(ch, static_cast<uint8_t>(p / 2 + 1)) &&
               Data(static_cast<uint8_t>(p + 2));
      }
      const uint8_t x = static_cast<uint8_t>(w[2]);
      if (x != 0 && !Data(static_cast<uint8_t>(p + x))) return 0;
      if (!Driver(ch, static_cast<uint8_t>(p / 2))) return 0;
      return x != 0 || Data(p);
    }
    case KOP_GROUND_EACH: {
      uint8_t p = 0;
      if (!Each(List(w[0]), &p)) return Bad(ip, "pin list or position out of range");
      if (p >= kPinCodeSkip) return 1;
      return Data(static_cast<uint8_t>(p + 2)) && Command(PC_VIRTUAL_GND_PIN) &&
             Command(static_cast<uint8_t>(p / 2 + w[1]));
    }
    case KOP_VHH2_OFF_LIST: {
      const TPinList* list = List(w[0]);
      if (!list) return Bad(ip, "pin list out of range");
      for (int i = 0; i < list->Count(); ++i) {
        const uint8_t p = list->Code(i);
        if (p < kPinCodeSkip && !Driver(zx::kDacVhh2, static_cast<uint8_t>(p / 2))) return 0;
      }
      return 1;
    }
    case KOP_VHH2_ROW: {
      const uint8_t* rv = Var(w[0]);
      const TPinList* list = List(w[1]);
      const TKernelBlock* table = Table(w[2]);
      if (!rv || !list || !table || table->bytes < 2) {
        return Bad(ip, "variable, pin list or table out of range");
      }
      const uint8_t* t = table->Bytes();
      const uint64_t row = 2ull + uint64_t{t[1]} * rv[0];
      if (row + list->Count() > table->bytes) return Bad(ip, "row past the end of the table");
      for (int i = 0; i < list->Count(); ++i) {
        const uint8_t p = list->Code(i);
        const uint8_t c = t[row + i];
        if (p >= kPinCodeSkip || c > 3) continue;
        const bool ok = c < 3 ? Driver(zx::kDacVhh2, static_cast<uint8_t>(p / 2)) &&
                                    Data(static_cast<uint8_t>(p + c))
                              : Data(static_cast<uint8_t>(p + 2)) &&
                                    Driver(zx::kDacVhh2, static_cast<uint8_t>(p / 2 + 1));
        if (!ok) return 0;
      }
      return 1;
    }
    case KOP_RAMP_LEVEL: {
      const uint8_t p = static_cast<uint8_t>(w[0]);
      TFamSetting* a = Setting(w[1]);
      int ch = 0, from = 0, to = 0;
      int32_t t = 0;
      if (!Channel(a, &ch) || !Code(a, &from) || !Code(Setting(w[2]), &to) ||
          !Level(Setting(w[3]), &t)) {
        return Bad(ip, "setting, channel or level out of range");
      }
      // A ramp the box cannot time is refused before the supply is set.
      if (!Helper(ip, HwLevelRampFits(ch, from, to, t))) return 0;
      if (!HwSetLevelCode(ch, from) || !Data(static_cast<uint8_t>(p + 2))) return 0;
      return Helper(ip, HwLevelRamp(ch, from, to, t));
    }
    case KOP_SUPPLY_RAMP_ON:
    case KOP_SUPPLY_RAMP_OFF: {
      const bool on = op == KOP_SUPPLY_RAMP_ON;
      const uint8_t p = static_cast<uint8_t>(w[0]);
      const uint8_t x = static_cast<uint8_t>(on ? w[1] : w[2]);
      TFamSetting* level = Setting(on ? w[2] : w[1]);
      int ch = 0, code = 0;
      int32_t t = 0;
      if (!Channel(level, &ch) || !Code(level, &code) || !Level(Setting(w[3]), &t)) {
        return Bad(ip, "setting, channel or level out of range");
      }
      const uint8_t base = x == 0 ? 0 : kRampBase[ch];
      if (on) {
        // A ramp the box cannot time is refused before the supply is raised to its base.
        if (!Helper(ip, HwLevelRampFits(ch, base, code, t))) return 0;
        if (!Data(static_cast<uint8_t>(p + x)) || !RawLevel(ch, base) ||
            !Driver(ch, static_cast<uint8_t>(p / 2 + 1)) || !Data(static_cast<uint8_t>(p + 2))) {
          return 0;
        }
        return Helper(ip, HwLevelRamp(ch, base, code, t));
      }
      if (!Helper(ip, HwLevelRamp(ch, code, base, t))) return 0;
      return Data(static_cast<uint8_t>(p + x)) && Driver(ch, static_cast<uint8_t>(p / 2));
    }
    case KOP_LEVEL_PAIR: {
      const uint8_t p = static_cast<uint8_t>(w[0]);
      TFamSetting* a = Setting(w[1]);
      int ch = 0, la = 0, lb = 0;
      if (!Channel(a, &ch) || !Code(a, &la) || !Code(Setting(w[2]), &lb)) {
        return Bad(ip, "setting, channel or level out of range");
      }
      const uint8_t pair[4] = {PC_LEVEL_PAIR, static_cast<uint8_t>(ch), static_cast<uint8_t>(la),
                               static_cast<uint8_t>(lb)};
      return HwSetLevelCode(ch, la) && Driver(ch, static_cast<uint8_t>(p / 2 + 1)) &&
             Data(static_cast<uint8_t>(p + 2)) && Send(pair, 4);
    }
    case KOP_DATA_LEVEL: {
      TFamSetting* s = Setting(w[0]);
      int ch = 0, code = 0;
      if (!Channel(s, &ch) || !Code(s, &code)) return Bad(ip, "setting or level out of range");
      Data(static_cast<uint8_t>(ch));
      return Data(static_cast<uint8_t>(code));
    }
    case KOP_PIN_PULSE:
    case KOP_PIN_PULSE_EACH: {
      const bool each = op == KOP_PIN_PULSE_EACH;
      int32_t t = 0;
      uint8_t p = static_cast<uint8_t>(w[0]);
      const uint16_t* rest = w + (each ? 2 : 1);
      if (each && (w[1] != 0 || !Each(List(w[0]), &p))) {
        return Bad(ip, "pin list or position out of range");
      }
      if (!Level(Setting(rest[0]), &t)) return Bad(ip, "setting out of range");
      if (p >= kPinCodeSkip && each) return 1;
      return Helper(ip, HwPinPulse(static_cast<uint8_t>(p + rest[1]), t));
    }
    case KOP_SUPPLY_PULSE:
    case KOP_SUPPLY_PULSE_EACH: {
      const bool each = op == KOP_SUPPLY_PULSE_EACH;
      int32_t t = 0;
      int ch = 0;
      uint8_t p = static_cast<uint8_t>(w[0]);
      if (each && !Each(List(w[0]), &p)) return Bad(ip, "pin list or position out of range");
      if (!Level(Setting(w[1]), &t) || !Channel(Setting(w[2]), &ch)) {
        return Bad(ip, "setting out of range");
      }
      if (p >= kPinCodeSkip && each) return 1;
      return Helper(ip, HwSupplyPulse(static_cast<uint8_t>(w[3]), ch, t, p));
    }
    case KOP_DELAY_SETTING: {
      int32_t t = 0;
      if (!Level(Setting(w[0]), &t) || t < 0) return Bad(ip, "setting out of range");
      return HwSendDelay(static_cast<uint32_t>(t));
    }
    case KOP_DELAY:
      return HwSendDelay(Word32(w));
    case KOP_DELAY_V: {
      const uint8_t* v = Var(w[0]);
      if (!v) return Bad(ip, "variable out of range");
      return HwSendDelay(Get32(v));
    }
    case KOP_POWER_DOWN:
      return HwPowerDownSequence();
    case KOP_LOAD_IMAGE:
    case KOP_LOAD_BUILTIN_IMAGE: {
      const uint8_t* image = nullptr;
      if (op == KOP_LOAD_IMAGE) {
        const TKernelBlock* table = Table(w[0]);
        if (!table || table->bytes < zx::kPinDriverImageSize) {
          return Bad(ip, "no pin-driver image of 2778 bytes in the block");
        }
        image = table->Bytes();
      } else {
        if (w[0] >= kBuiltinDriverImages) return Bad(ip, "no such built-in image");
        image = gBuiltinDriverImages[w[0]];
      }
      return HwSendImage(image);
    }
    default:
      return Bad(ip, "not an instruction");
  }
}

uint32_t Interpreter::Option(uint32_t ip, uint16_t op, const uint16_t* w) {
  TOptionBlock* block = nullptr;
  const uint16_t* rest = w + 1;
  if (w[0] == 0) {
    if (gKernelState.header == nullptr) return Bad(ip, "no kernel header");
    block = &gKernelState.header->optionArea.block;
  } else {
    if (w[1] >= kMaxOptionPages || gOptionPages[w[1]] == nullptr) {
      return Bad(ip, "option page out of range");
    }
    block = gOptionPages[w[1]];
    rest = w + 2;
  }
  const uint8_t kind = static_cast<uint8_t>(rest[0]);
  const bool indexFromVar =
      op == KOP_SET_OPTION_QI || op == KOP_SET_OPTION_QQ || op == KOP_GET_OPTION_QI;
  uint32_t index = rest[1];
  if (indexFromVar) {
    const uint8_t* q = Var(rest[1]);
    if (!q) return Bad(ip, "variable out of range");
    index = q[0];
  }
  if ((kind == 1 || kind == 2) && index >= kOptionNumbers) {
    return Bad(ip, "option index out of range");
  }
  if (op == KOP_GET_OPTION || op == KOP_GET_OPTION_QI) {
    uint8_t* d = Var(rest[2]);
    if (!d) return Bad(ip, "variable out of range");
    switch (kind) {
      case 0:
        Put32(d, (block->optionFlags >> (index & 31)) & 1u);
        break;
      case 1:
        Put32(d, block->radioValues[index]);
        break;
      case 2:
        Put32(d, static_cast<uint32_t>(block->numbers[index]));
        break;
      default:
        break;
    }
    return 1;
  }
  uint32_t value = rest[2];
  if (op == KOP_SET_OPTION_QX || op == KOP_SET_OPTION_QQ) {
    const uint8_t* q = Var(rest[2]);
    if (!q) return Bad(ip, "variable out of range");
    value = Get32(q);
  }
  switch (kind) {
    case 0: {
      const uint32_t bit = 1u << (index & 31);
      block->optionFlags = value != 0 ? block->optionFlags | bit : block->optionFlags & ~bit;
      break;
    }
    case 1:
      block->radioValues[index] = static_cast<uint16_t>(value);
      break;
    case 2:
      block->numbers[index] = static_cast<int32_t>(value);
      break;
    default:
      break;
  }
  return 1;
}

uint32_t Interpreter::Config(uint32_t ip, uint16_t op, const uint16_t* w) {
  const uint8_t kind = static_cast<uint8_t>(w[0]);
  uint32_t index = w[1];
  if (op == KOP_SET_CONFIG_Q || op == KOP_GET_CONFIG_Q) {
    const uint8_t* q = Var(w[1]);
    if (!q) return Bad(ip, "variable out of range");
    index = Get32(q);
  }
  uint8_t* v = Var(w[2]);
  if (!v) return Bad(ip, "variable out of range");
  TConfigMap* map = gKernelState.configMap.get();
  if (kind > 2) return 1;
  const uint32_t word = kind == 0 ? (index >> 8) & 0xFFu : index;
  if (word >= kConfigWords) return Bad(ip, "configuration index out of range");
  if (map == nullptr) return 1;
  const bool set = op == KOP_SET_CONFIG || op == KOP_SET_CONFIG_Q;
  switch (kind) {
    case 0: {
      const uint32_t bit = 1u << (index & 31);
      if (set) {
        map->options[word] = Get32(v) != 0 ? map->options[word] | bit : map->options[word] & ~bit;
      } else {
        Put32(v, (map->options[word] & bit) != 0);
      }
      break;
    }
    case 1:
      if (set) {
        map->radios[word] = static_cast<int16_t>(Get16(v));
      } else {
        Put32(v, static_cast<uint16_t>(map->radios[word]));
      }
      break;
    default:
      if (set) {
        map->numbers[word] = static_cast<int32_t>(Get32(v));
      } else {
        Put32(v, static_cast<uint32_t>(map->numbers[word]));
      }
      break;
  }
  return 1;
}

uint32_t Interpreter::DataBuffer(uint32_t ip, uint16_t op, const uint16_t* w) {
  TBuffer* buffer = gKernelState.dataBuffer;
  if (op == KOP_BUF_SIZE || op == KOP_BUF_RESIZE) {
    uint8_t* v = Var(w[0]);
    if (!v) return Bad(ip, "variable out of range");
    if (op == KOP_BUF_RESIZE && Get32(v) > kMaxDataBufferSize) {
      return Bad(ip, "data buffer size out of range");
    }
    if (buffer == nullptr) return 1;
    if (op == KOP_BUF_SIZE) {
      Put32(v, static_cast<uint32_t>(buffer->Size()));
    } else {
      buffer->Resize(static_cast<int>(Get32(v)));
    }
    return 1;
  }
  const bool immediate = op == KOP_BUF_READ_IMM || op == KOP_BUF_WRITE_IMM;
  const uint16_t* rest = w + (immediate ? 2 : 1);
  uint32_t a = 0;
  if (immediate) {
    a = Word32(w);
  } else {
    const uint8_t* av = Var(w[0]);
    if (!av) return Bad(ip, "variable out of range");
    a = Get32(av);
  }
  const uint32_t width =
      rest[1] != 0 ? rest[1]
                   : static_cast<uint32_t>(std::max<int16_t>(gKernelState.defaultWidth, 0));
  if (width == 0) return Bad(ip, "data width 0");
  uint8_t* v = Bytes(rest[0], 0, width);
  if (!v) return Bad(ip, "bytes past the variable storage");
  if (buffer == nullptr) return 1;
  const uint64_t address = uint64_t{a} * width;
  if (address > INT32_MAX) return 1;
  if (op == KOP_BUF_READ || op == KOP_BUF_READ_IMM) {
    buffer->Read(v, static_cast<int>(address), static_cast<int>(width));
  } else {
    buffer->Write(v, static_cast<int>(address), static_cast<int>(width));
  }
  return 1;
}

uint32_t Interpreter::Fuse(uint32_t ip, uint16_t op, const uint16_t* w) {
  zx::KernelFuseMap* map = gKernelState.fuseMap;
  if (op == KOP_FUSE_TO_MAP) {
    if (map == nullptr) return 1;
    if (static_cast<int16_t>(w[0]) >= 0) map->SelectMap(static_cast<int16_t>(w[0]));
    map->LinearToMap();
    return 1;
  }
  uint16_t row = w[0];
  uint16_t column = w[1];
  if (op == KOP_FUSE_READ || op == KOP_FUSE_WRITE) {
    const uint8_t* rv = Var(w[0]);
    const uint8_t* cv = Var(w[1]);
    if (!rv || !cv) return Bad(ip, "variable out of range");
    row = Get16(rv);
    column = Get16(cv);
  }
  if (!Var(w[2])) return Bad(ip, "variable out of range");
  if (map == nullptr) return 1;
  const int n = map->BitmapBytes();
  if (n <= 0 || n > kMaxFuseBitmapBytes) return Bad(ip, "fuse record size out of range");
  uint8_t* v = Bytes(w[2], 0, static_cast<uint32_t>(n));
  if (!v) return Bad(ip, "bytes past the variable storage");
  uint8_t record[2 * kMaxFuseBitmapBytes + 2];
  map->ReadRecord(row, column, record);
  uint8_t* values = record + 2 + n;
  if (op == KOP_FUSE_READ || op == KOP_FUSE_READ_IMM) {
    std::memcpy(v, values, static_cast<size_t>(n));
  } else {
    std::memcpy(values, v, static_cast<size_t>(n));
    map->WriteRecord(row, column, record);
  }
  return 1;
}

}  // namespace

TCallScope::TCallScope(int16_t block) {
  if (gRun.depth == 0) {
    gRun.steps = 0;
    gRun.callStart = GetTickMs();
    gRun.longestMs = 0;
    TKernel::ResetForEach();
  } else if (gRun.depth > TKernel::kMaxCallDepth) {
    gRun.fault = {block, 0, "calls nested too deep"};
    gLinkError = kLinkBadOpcode;
    return;
  }
  ++gRun.depth;
  entered_ = true;
}

TCallScope::~TCallScope() {
  if (entered_) --gRun.depth;
}

namespace {

uint32_t RunBlockUnderDeadline(const uint16_t* block, size_t words, int16_t seconds,
                               int16_t index) {
  SetCommTimeoutSeconds(seconds);
  gLinkError = kLinkOk;
  if (block == nullptr || words == 0 || block[0] > words - 1) {
    gRun.fault = {index, 0, "code count past the end of the block"};
    gLinkError = kLinkBadOpcode;
    return 0;
  }
  const uint32_t n = block[0];
  if (n == 0) return 1;
  return Interpreter(block, n, index).Run();
}

}  // namespace

uint32_t RunBlock(const uint16_t* block, size_t words, int16_t seconds, int16_t index) {
  // The build's hook (the USB build queues the block's transfers) brackets every way out.
  LinkDeadlineHook* hook = GetLinkDeadlineHook();
  if (hook == nullptr) return RunBlockUnderDeadline(block, words, seconds, index);
  const int16_t runSeconds = hook->BlockBegin(seconds);
  return hook->BlockEnd(RunBlockUnderDeadline(block, words, runSeconds, index));
}

}  // namespace zx::kernel
