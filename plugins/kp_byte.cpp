// The byte-mode-family plug-in (ZXKPB1, ZXKPB2, ZXKPB3 by ZXKP_DIGIT): the messages of the link
// on a port in byte (PS/2 bidirectional) mode, where the port has no EPP cycles. The strobes
// are made by writing the control register: the address strobe on nSelectIn, the data strobe
// on nAutoFd, the write strobe on nStrobe, and the direction bit for reads. Every batch sets
// the control register itself, so there are no separate forward and reverse writes. The
// programmer is ready when status bits 7 and 5 are set.
#include "plugins/kp_engine.h"

namespace {

class BytePort : PortAccess {
 public:
  static constexpr char kFamily = 'B';

  void Build(const TKpKit* kit, uint32_t base) {
    Bind(kit);
    const uint32_t control = base + kRegControl;
    const uint32_t data = base + kRegData;
    Strobes(address_, control, data, 0xCD);
    Strobes(data_, control, data, 0xC7);
    Strobes(streamData_, control, data, 0xC7);
    read_[0] = Rec(kPortWriteByte, control, 0xE4);
    read_[1] = Rec(kPortWriteByte, control, 0xE6);
    read_[2] = Rec(kPortReadByte, data);
    read_[3] = Rec(kPortWriteByte, control, 0xE4);
    status_ = Rec(kPortReadByte, base + kRegStatus);
    answer_[0] = status_;
    for (int i = 0; i < 4; ++i)
      answer_[1 + i] = read_[i];
    reverse_ = Rec(kPortWriteByte, control, 0xE4);
    mode_ = Rec(kPortWriteByte, base + kRegEcr, 0x35);
  }

  static bool Ready(uint8_t status) { return (status & 0xA0) == 0xA0; }
  void TimedOut(uint8_t) {}

  void F() {}
  void V() {}
  void Ad(uint8_t b) { Write(address_, b); }
  void Dt(uint8_t b) { Write(data_, b); }
  uint8_t Rd() {
    DoMany(read_, 4);
    return static_cast<uint8_t>(read_[2].data);
  }
  uint8_t St() { return GetStatus(status_); }
  void StreamDt(uint8_t b) { Write(streamData_, b); }
  uint8_t StreamRd() { return Rd(); }
  uint8_t AnswerSeparate() { return AnswerBatch(); }
  uint8_t AnswerBatch() {
    DoMany(answer_, 5);
    return Answer(answer_[0].data, answer_[3].data);
  }
  void ResetPort() {
    Do(mode_);
    Do(reverse_);
  }

 private:
  // control C4, data := the byte, control := strobe, control C4.
  static void Strobes(TPortTransfer (&batch)[4], uint32_t control, uint32_t data, uint8_t strobe) {
    batch[0] = Rec(kPortWriteByte, control, 0xC4);
    batch[1] = Rec(kPortWriteByte, data);
    batch[2] = Rec(kPortWriteByte, control, strobe);
    batch[3] = Rec(kPortWriteByte, control, 0xC4);
  }
  void Write(TPortTransfer (&batch)[4], uint8_t b) {
    batch[1].data = b;
    DoMany(batch, 4);
  }

  TPortTransfer address_[4]{}, data_[4]{}, streamData_[4]{}, read_[4]{}, answer_[5]{};
  TPortTransfer status_{}, reverse_{}, mode_{};
};

}  // namespace

ZXKP_DEFINE_ENTRY_POINTS(KpEngine<BytePort>)
