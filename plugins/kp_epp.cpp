// The EPP-family plug-in (ZXKPE1, ZXKPE2, ZXKPE3 by ZXKP_DIGIT): the messages of the link
// served with EPP cycles. An address cycle carries a command-channel byte, a data cycle a
// data-channel byte, a read cycle of the EPP data register reads a byte back; the programmer
// is ready when status bits 7 and 5 are set and the port's EPP time-out flag (bit 0) is clear.
#include "plugins/kp_engine.h"

namespace {

class EppPort : PortAccess {
 public:
  static constexpr char kFamily = 'E';

  void Build(const TKpKit* kit, uint32_t base) {
    Bind(kit);
    address_ = Rec(kPortWriteByte, base + kRegEppAddress);
    data_ = Rec(kPortWriteByte, base + kRegEppData);
    read_ = Rec(kPortReadByte, base + kRegEppData);
    status_ = Rec(kPortReadByte, base + kRegStatus);
    forward_ = Rec(kPortWriteByte, base + kRegControl, 0xC4);
    reverse_ = Rec(kPortWriteByte, base + kRegControl, 0xE4);
    forwardWrite_[0] = forward_;
    forwardWrite_[1] = data_;
    reverseRead_[0] = reverse_;
    reverseRead_[1] = read_;
    answer_[0] = reverse_;
    answer_[1] = status_;
    answer_[2] = read_;
    clearTimeout_ = Rec(kPortWriteByte, base + kRegStatus, 0x01);
    mode_ = Rec(kPortWriteByte, base + kRegEcr, 0x95);
  }

  static bool Ready(uint8_t status) { return (status & 0xA1) == 0xA0; }
  // A wait that gave up clears the port's EPP time-out flag when it is set.
  void TimedOut(uint8_t status) {
    if (status & 0x01) Do(clearTimeout_);
  }

  void F() { Do(forward_); }
  void V() { Do(reverse_); }
  void Ad(uint8_t b) {
    address_.data = b;
    Do(address_);
  }
  void Dt(uint8_t b) {
    data_.data = b;
    Do(data_);
  }
  uint8_t Rd() { return Get(read_); }
  uint8_t St() { return GetStatus(status_); }
  void StreamDt(uint8_t b) {
    forwardWrite_[1].data = b;
    DoMany(forwardWrite_, 2);
  }
  uint8_t StreamRd() {
    DoMany(reverseRead_, 2);
    return static_cast<uint8_t>(reverseRead_[1].data);
  }
  uint8_t AnswerSeparate() {
    V();
    const uint8_t data = Rd();
    return Answer(St(), data);
  }
  uint8_t AnswerBatch() {
    DoMany(answer_, 3);
    return Answer(answer_[1].data, answer_[2].data);
  }
  void ResetPort() {
    Do(mode_);
    Do(reverse_);
  }

 private:
  TPortTransfer address_{}, data_{}, read_{}, status_{}, forward_{}, reverse_{};
  TPortTransfer forwardWrite_[2]{}, reverseRead_[2]{}, answer_[3]{};
  TPortTransfer clearTimeout_{}, mode_{};
};

}  // namespace

ZXKP_DEFINE_ENTRY_POINTS(KpEngine<EppPort>)
