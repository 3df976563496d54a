// The message engine shared by both plug-in families.
//
// A family supplies its port operations (a class with the members used below: Build, Ready,
// TimedOut, F, V, Ad, Dt, Rd, St, StreamDt, StreamRd, AnswerSeparate, AnswerBatch, ResetPort);
// this engine runs every message of the link's contract with them: the ready waits, the
// sequences, the count and element loops, the phase codes and the resumptions.
//
// Everything lives in an unnamed namespace: each module has its own copy and its own state,
// and a module assumes one open at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/link/kp_contract.h"

#define ZXKP_STR2(x) #x
#define ZXKP_STR(x) ZXKP_STR2(x)

namespace {

// The packed answer: bit 7 status bit 5, bits 3..6 data bits 0..3.
inline uint8_t Answer(uint32_t status, uint32_t data) {
  return static_cast<uint8_t>(((status & 0xE0) << 2 | (data & 0x0F) << 3) & 0xFF);
}

inline TPortTransfer Rec(uint32_t command, uint32_t port, uint32_t data = 0) {
  return TPortTransfer{command, port, 1, 0, 0, data};
}

// Transfers through the kit.
class PortAccess {
 protected:
  void Bind(const TKpKit* kit) { kit_ = kit; }
  void Do(TPortTransfer& t) { kit_->transfer(kit_->context, &t); }
  void DoMany(TPortTransfer* t, uint32_t n) { kit_->transferMany(kit_->context, t, n); }
  uint8_t Get(TPortTransfer& t) {
    Do(t);
    return static_cast<uint8_t>(t.data);
  }
  // The status register; a read the kit could not make (the port failed) reads as 0, not
  // ready, so that no byte goes to a port that is not there.
  uint8_t GetStatus(TPortTransfer& t) {
    return kit_->transfer(kit_->context, &t) ? static_cast<uint8_t>(t.data) : 0;
  }

 private:
  const TKpKit* kit_ = nullptr;
};

template <class Port>
class KpEngine {
 public:
  void Open(const TKpKit* kit, const TKpOpenData* openData) {
    kit_ = kit;
    openData_ = openData;
    retryLimit_ = openData->retryLimit;
    port_.Build(kit, openData->portBase);
  }

  uint32_t Call(TKpParams* params, uint32_t message) {
    p_ = params;
    switch (message) {
      case KPM_RESET_PORT:
        port_.Build(kit_, openData_->portBase);
        port_.ResetPort();
        return KPR_DONE;
      case KPM_SET_RETRY_LIMIT:
        retryLimit_ = p_->portBase;
        return KPR_DONE;
      case KPM_VERSION:
        Version();
        return KPR_DONE;
      default:
        break;
    }
    if (!Wait()) return KPR_NOT_READY;
    if (message < kKpFirstMessage || message > kKpLastMessage) return KPR_UNKNOWN;
    return Run(message);
  }

  static const char* Name() { return kName; }

 private:
  static constexpr char kName[] = {'Z', 'X', 'K', 'P', Port::kFamily, ZXKP_STR(ZXKP_DIGIT)[0], 0};

  // The ready wait: six quick status reads, then reads until the retry limit's microseconds
  // have passed on the program's clock. Keeps the status that ended it.
  bool Wait() {
    uint8_t s = port_.St();
    for (int fast = 0; !Port::Ready(s) && fast < 5; ++fast)
      s = port_.St();
    if (!Port::Ready(s)) {
      const uint64_t start = kit_->nowUs(kit_->context);
      uint64_t seen = start;
      for (uint32_t misses = 1;; ++misses) {
        const uint64_t now = kit_->nowUs(kit_->context);
        if (now - start >= retryLimit_) {
          last_ = s;
          port_.TimedOut(s);
          return false;
        }
        s = port_.St();
        if (Port::Ready(s)) break;
        if (misses % kWaitStandstillReads == 0) {
          if (now == seen) kit_->sleepUs(kit_->context, kWaitStandstillSleepUs);
          seen = now;
        }
      }
    }
    last_ = s;
    return true;
  }

  void Version() {
    if (p_->text == nullptr || p_->textSize < kKpVersionTextOffset + 1) return;
    for (uint32_t i = 0; i < 4; ++i)
      p_->text[i] = static_cast<char>((kKpVersionNumber >> (8 * i)) & 0xFF);
    char text[64];
    std::strcpy(text, kName);
    std::strcat(text, " Driver V1.63 for KESTRELON RIZIRIRED CORP.");
    const size_t room = p_->textSize - kKpVersionTextOffset - 1;
    const size_t n = std::min(std::strlen(text), room);
    std::memcpy(p_->text + kKpVersionTextOffset, text, n);
    p_->text[kKpVersionTextOffset + n] = '\0';
  }

  // The count loop: true while the count before decrementing was not 0 (it ends at -1).
  bool Next() {
    const int16_t c = p_->count;
    p_->count = static_cast<int16_t>(static_cast<uint16_t>(c) - 1u);
    return c != 0;
  }
  // The element loop of 52 and 70: while the count is not 0, decrement it (it ends at 0).
  bool NextElement() {
    if (p_->count == 0) return false;
    p_->count = static_cast<int16_t>(static_cast<uint16_t>(p_->count) - 1u);
    return true;
  }
  bool InElement() const { return static_cast<int16_t>(col_) < p_->elementSize; }
  uint8_t Take() { return *p_->buffer++; }
  void Put(uint8_t b) {
    p_->result = b;
    *p_->buffer++ = b;
  }
  uint32_t Stop() {
    p_->stopped = 1;
    return KPR_DONE;
  }

  // F, the first byte (a command, or the first data byte), each further data byte after a
  // wait, then an optional read after a wait. The wait before a step gives the phase of what
  // was left undone: 3..5 one to three data bytes, 6 the read, 7..9 data bytes and the read.
  uint32_t Sequence(bool command, int dataBytes, bool read) {
    const uint8_t data[3] = {p_->data1, p_->data2, p_->data3};
    port_.F();
    int i = 0;
    if (command) {
      port_.Ad(p_->command);
    } else {
      port_.Dt(data[i++]);
    }
    const uint32_t phaseBase = read ? 6 : 2;
    for (; i < dataBytes; ++i) {
      if (!Wait()) return phaseBase + static_cast<uint32_t>(dataBytes - i);
      port_.Dt(data[i]);
    }
    if (read) {
      if (!Wait()) return 6;
      port_.V();
      p_->result = port_.Rd();
    }
    return KPR_DONE;
  }

  uint32_t WriteBlock() {
    while (Next()) {
      port_.Dt(*p_->buffer);
      if (!Wait()) return 10;
      ++p_->buffer;
    }
    return KPR_DONE;
  }

  // The rest of a checked element from col_, then its check byte; 0 goes on.
  uint32_t CheckedRest() {
    for (; InElement(); ++col_) {
      port_.StreamDt(*p_->buffer);
      if (!Wait()) return 11;
      ++p_->buffer;
    }
    p_->check = port_.StreamRd();
    return (p_->check | p_->checkMask) != 0xFF ? Stop() : 0;
  }
  uint32_t CheckedElements() {
    while (Next()) {
      col_ = 0;
      if (const uint32_t r = CheckedRest()) return r;
    }
    p_->stopped = 0;
    return KPR_DONE;
  }

  uint32_t ReadBlock() {
    while (Next()) {
      port_.F();
      port_.Dt(0);
      if (!Wait()) return 12;
      port_.V();
      Put(port_.Rd());
    }
    return KPR_DONE;
  }

  // The rest of an echoed element from col_; 0 goes on.
  uint32_t EchoRest() {
    for (; InElement(); ++col_) {
      port_.StreamDt(*p_->buffer);
      if (!Wait()) return 14;
      ++p_->buffer;
      p_->result = port_.AnswerBatch();
      if (!(p_->result & 0x08)) return Stop();
    }
    return 0;
  }
  uint32_t EchoElements() {
    while (NextElement()) {
      col_ = 0;
      if (const uint32_t r = EchoRest()) return r;
    }
    p_->stopped = 0;
    return KPR_DONE;
  }

  uint32_t ReadBlockAck(uint8_t ack) {
    while (Next()) {
      port_.V();
      Put(port_.Rd());
      port_.F();
      port_.Dt(ack);
      if (!Wait()) return 15;
    }
    return KPR_DONE;
  }

  uint32_t Packet() {
    while (Next()) {
      port_.Ad(*p_->buffer);
      if (!Wait()) return 18;
      ++p_->buffer;
    }
    return KPR_DONE;
  }

  uint32_t Reply() {
    while (Next()) {
      port_.Ad(p_->command);
      if (!Wait()) return 16;
      port_.V();
      Put(port_.Rd());
      port_.F();
    }
    return KPR_DONE;
  }

  uint32_t ReplyResume() {
    port_.V();
    Put(port_.Rd());
    while (Next()) {
      port_.F();
      port_.Ad(0);
      if (!Wait()) return 16;
      port_.V();
      Put(port_.Rd());
    }
    return KPR_DONE;
  }

  uint32_t PinAnswers() {
    while (Next()) {
      port_.F();
      port_.Dt(*p_->buffer);
      if (!Wait()) return 17;
      Put(port_.AnswerSeparate());
    }
    return KPR_DONE;
  }

  // The rest of a status-checked element from col_; 0 goes on.
  uint32_t StatusRest() {
    for (; InElement(); ++col_) {
      port_.Dt(*p_->buffer);
      if (!Wait()) return 19;
      ++p_->buffer;
      if (!(last_ & 0x08)) return Stop();
    }
    return 0;
  }
  uint32_t StatusElements() {
    while (NextElement()) {
      col_ = 0;
      if (const uint32_t r = StatusRest()) return r;
    }
    p_->stopped = 0;
    return KPR_DONE;
  }

  uint32_t Run(uint32_t message) {
    switch (message) {
      case KPM_COMMAND:
        return Sequence(true, 0, false);
      case KPM_COMMAND_DATA1:
      case KPM_COMMAND_DATA2:
      case KPM_COMMAND_DATA3:
        return Sequence(true, static_cast<int>(message - KPM_COMMAND), false);
      case KPM_COMMAND_READ:
      case KPM_COMMAND_DATA1_READ:
      case KPM_COMMAND_DATA2_READ:
      case KPM_COMMAND_DATA3_READ:
        return Sequence(true, static_cast<int>(message - KPM_COMMAND_READ), true);
      case KPM_DATA:
        return Sequence(false, 1, false);
      case KPM_DATA_READ:
        return Sequence(false, 1, true);
      case KPM_WAIT_READY:
        return KPR_DONE;
      case KPM_READ_LOW_NIBBLE:
        p_->result = static_cast<uint8_t>(port_.Rd() & 0x0F);
        return KPR_DONE;
      case KPM_READ:
        port_.V();
        p_->result = port_.Rd();
        return KPR_DONE;
      case KPM_WRITE_BLOCK:
        port_.F();
        return WriteBlock();
      case KPM_CHECKED_STREAM:
        return CheckedElements();
      case KPM_READ_BLOCK:
        return ReadBlock();
      case KPM_READ_COMMAND:
        port_.V();
        p_->result = port_.Rd();
        port_.F();
        port_.Ad(p_->command);
        return KPR_DONE;
      case KPM_READ_DATA:
        port_.V();
        p_->result = port_.Rd();
        port_.F();
        port_.Dt(p_->data1);
        return KPR_DONE;
      case KPM_COMMAND_ANSWER:
      case KPM_DATA_ANSWER:
        port_.F();
        if (message == KPM_COMMAND_ANSWER) {
          port_.Ad(p_->command);
        } else {
          port_.Dt(p_->data1);
        }
        if (!Wait()) return 13;
        p_->result = port_.AnswerSeparate();
        return KPR_DONE;
      case KPM_ECHO_STREAM:
        return EchoElements();
      case KPM_READ_BLOCK_ACK:
        return ReadBlockAck(p_->ack);
      case KPM_PACKET:
        port_.F();
        return Packet();
      case KPM_READ_REPLY:
        port_.F();
        return Reply();
      case KPM_PIN_ANSWERS:
        return PinAnswers();
      case KPM_DATA2:
        return Sequence(false, 2, false);
      case KPM_DATA3:
        return Sequence(false, 3, false);
      case KPM_DATA2_READ:
        return Sequence(false, 2, true);
      case KPM_DATA3_READ:
        return Sequence(false, 3, true);
      case KPM_ANSWER:
        p_->result = port_.AnswerSeparate();
        return KPR_DONE;
      case KPM_WRITE_BLOCK_RESUME:
        ++p_->buffer;
        return WriteBlock();
      case KPM_CHECKED_STREAM_RESUME:
        ++p_->buffer;
        ++col_;
        if (const uint32_t r = CheckedRest()) return r;
        return CheckedElements();
      case KPM_READ_BLOCK_RESUME:
        port_.V();
        Put(port_.Rd());
        return ReadBlock();
      case KPM_ECHO_STREAM_RESUME:
        ++p_->buffer;
        p_->result = port_.AnswerBatch();
        if (!(p_->result & 0x08)) return Stop();
        ++col_;
        if (const uint32_t r = EchoRest()) return r;
        return EchoElements();
      case KPM_READ_BLOCK_ACK_RESUME:
        // The resumed block goes on acknowledging with the block's own acknowledge byte.
        return ReadBlockAck(p_->ack);
      case KPM_PACKET_RESUME:
        ++p_->buffer;
        return Packet();
      case KPM_READ_REPLY_RESUME:
        return ReplyResume();
      case KPM_PIN_ANSWERS_RESUME:
        Put(port_.AnswerSeparate());
        return PinAnswers();
      case KPM_STATUS_STREAM:
        port_.F();
        return StatusElements();
      case KPM_STATUS_STREAM_RESUME:
        ++p_->buffer;
        if (!(last_ & 0x08)) return Stop();
        ++col_;
        if (const uint32_t r = StatusRest()) return r;
        return StatusElements();
      case KPM_COMMAND_STATUS:
      case KPM_DATA_STATUS:
        port_.F();
        if (message == KPM_COMMAND_STATUS) {
          port_.Ad(p_->command);
        } else {
          port_.Dt(p_->data1);
        }
        if (!Wait()) return 6;
        p_->result = port_.St();
        return KPR_DONE;
      case KPM_STATUS:
        p_->result = port_.St();
        return KPR_DONE;
      default:
        return KPR_UNKNOWN;
    }
  }

  Port port_;
  const TKpKit* kit_ = nullptr;
  const TKpOpenData* openData_ = nullptr;
  uint32_t retryLimit_ = 0;
  TKpParams* p_ = nullptr;
  uint16_t col_ = 0;
  uint8_t last_ = 0;
};

}  // namespace

// The module's entry points, exported with C linkage; `Engine` is the family's KpEngine.
#define ZXKP_DEFINE_ENTRY_POINTS(Engine)                                                        \
  namespace {                                                                                   \
  Engine gEngine;                                                                               \
  }                                                                                             \
  extern "C" {                                                                                  \
  __attribute__((visibility("default"))) void KP_Close(void*) {}                                \
  __attribute__((visibility("default"))) void KP_Call(void*, WD_KERNEL_PLUGIN_CALL* call,       \
                                                      uint32_t) {                               \
    if (call == nullptr || call->params == nullptr) return;                                     \
    call->result = gEngine.Call(call->params, call->message);                                   \
  }                                                                                             \
  __attribute__((visibility("default"))) int KP_Open(KP_OPEN_CALL* openCall, const TKpKit* kit, \
                                                     const TKpOpenData* openData,               \
                                                     void** context) {                          \
    if (openCall == nullptr || kit == nullptr || openData == nullptr) return 0;                 \
    openCall->close = KP_Close;                                                                 \
    openCall->call = KP_Call;                                                                   \
    if (context != nullptr) *context = const_cast<TKpKit*>(kit);                                \
    gEngine.Open(kit, openData);                                                                \
    return 1;                                                                                   \
  }                                                                                             \
  __attribute__((visibility("default"))) int KP_Init(KP_INIT* init) {                           \
    if (init == nullptr || init->kitVersion != kKitVersion) return 0;                           \
    init->open = KP_Open;                                                                       \
    std::memset(init->name, 0, sizeof init->name);                                              \
    std::strncpy(init->name, Engine::Name(), sizeof init->name - 1);                            \
    return 1;                                                                                   \
  }                                                                                             \
  }
