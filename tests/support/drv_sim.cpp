/*
 * Carries out the transport primitives by direct calls on the simulated box. A typical primitive
 * waits for ready, moves a byte over the command or data channel, and waits again before it looks
 * at the answer. Wait polls against the deadline already armed and records a timeout in
 * gLinkError, while Done clears that error and returns 1. The block loops do not arm the deadline
 * again, so a whole transfer has to fit into one. ConnectPort arms it, selects the port, checks
 * the echo and then identifies the box.
 */
#include "tests/support/drv_sim.h"

#include <algorithm>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "platform/clock.h"

namespace zx {

CDrvSim::CDrvSim(SimBox& box, std::vector<uint32_t> portAddresses)
    : box_(box), ports_(std::move(portAddresses)) {
  // Looks at ports_, because portAddresses has been moved from by now. An empty list selects port
  // 0 with no box there, so waits run into the deadline.
  SelectPort(ports_.empty() ? 0 : ports_.front());
}

void CDrvSim::SelectPort(uint32_t port) {
  port_ = port;
  boxHere_ = std::find(ports_.begin(), ports_.end(), port_) != ports_.end();
}

// The deadline is looked at before the line: a wait fails only on a look at the line taken
// after the deadline had passed, however long the host was away between two looks.
bool CDrvSim::Wait() {
  for (;;) {
    const bool expired = CommTimeoutExpired() != 0;
    if (BoxHere() && box_.Ready()) return true;
    if (expired) {
      gLinkError = kLinkTimeout;
      return false;
    }
    GetClock().SleepUs(kPollSleepUs);
  }
}

// Wipes out an earlier timeout, so gLinkError tells only about the latest primitive that finished;
// read it before the next call.
int CDrvSim::Done() {
  gLinkError = kLinkOk;
  return 1;
}

// The parallel port's packed answer: bit 7 ready, bits 3..6 data bits 0..3 (so bit 3 is the
// answer bit, which carries the over-current report after 54 54).
uint8_t CDrvSim::PackedStatus() {
  // Data 0x05 gives 0x28 after the shift and 0xA8 with the ready bit; the upper four data bits are
  // dropped. The ready bit is a constant, so the caller must have waited first.
  return static_cast<uint8_t>(0x80 | (box_.ReadData() & 0x0F) << 3);
}

// ---- channel primitives ---------------------------------------------------------------------

void CDrvSim::Put(Channel channel, uint8_t b) {
  if (channel == kCommand) {
    box_.WriteCommand(b);
  } else {
    box_.WriteData(b);
  }
}

// When the second wait fails, the byte has already gone out and *out is unchanged, so calling
// again sends the byte twice.
int CDrvSim::PutRead(Channel channel, uint8_t* out, uint8_t b) {
  if (!Wait()) return 0;
  Put(channel, b);
  if (!Wait()) return 0;
  *out = box_.ReadData();
  return Done();
}

int CDrvSim::PutBit(Channel channel, uint8_t b, int* bit, bool status) {
  if (!Wait()) return 0;
  Put(channel, b);
  if (!Wait()) return 0;
  *bit = status ? box_.StatusBit() : box_.AnswerBit();
  return Done();
}

// With n = 0 this is just a ready wait. After a timeout the bytes before it have been delivered,
// and the caller is not told how many.
int CDrvSim::SendBytes(Channel channel, const uint8_t* bytes, uint16_t n) {
  if (!Wait()) return 0;
  for (uint16_t i = 0; i < n; ++i) {
    Put(channel, bytes[i]);
    if (!Wait()) return 0;
  }
  return Done();
}

int CDrvSim::FetchBytes(Channel channel, uint8_t* buf, uint16_t n) {
  if (!Wait()) return 0;
  for (uint16_t i = 0; i < n; ++i) {
    Put(channel, 0x00);
    if (!Wait()) return 0;
    buf[i] = box_.ReadData();
  }
  return Done();
}

// Returns without waiting for the box to digest the byte; the next primitive's leading wait does
// that.
int CDrvSim::PutOne(Channel channel, uint8_t b) {
  if (!Wait()) return 0;
  Put(channel, b);
  return Done();
}

int CDrvSim::WriteCommand(uint8_t b) {
  return PutOne(kCommand, b);
}

int CDrvSim::WriteCommandRead(uint8_t* out, uint8_t b) {
  return PutRead(kCommand, out, b);
}

int CDrvSim::CommandZeroRead(uint8_t* out) {
  return PutRead(kCommand, out, 0x00);
}

int CDrvSim::WriteData(uint8_t b) {
  return PutOne(kData, b);
}

int CDrvSim::WriteDataRead(uint8_t* out, uint8_t b) {
  return PutRead(kData, out, b);
}

int CDrvSim::DataZeroRead(uint8_t* out) {
  return PutRead(kData, out, 0x00);
}

int CDrvSim::WaitReady() {
  return Wait() ? Done() : 0;
}

int CDrvSim::ReadData(uint8_t* out) {
  if (!Wait()) return 0;
  *out = box_.ReadData();
  return Done();
}

int CDrvSim::WriteBlock(const uint8_t* data, uint16_t n) {
  return SendBytes(kData, data, n);
}

int CDrvSim::ReadBlock(uint8_t* buf, uint16_t n) {
  return FetchBytes(kData, buf, n);
}

int CDrvSim::ReadThenWriteData(uint8_t* out, uint8_t b) {
  if (!Wait()) return 0;
  // Taken before the write, which may change what the data register holds.
  const uint8_t value = box_.ReadData();
  box_.WriteData(b);
  *out = value;
  return Done();
}

int CDrvSim::ReadThenAck(uint8_t* out) {
  return ReadThenWriteData(out, kReadAck);
}

int CDrvSim::WriteCommandTestBit(int* bit, uint8_t b) {
  return PutBit(kCommand, b, bit, false);
}

int CDrvSim::WriteDataTestBit(int* bit, uint8_t b) {
  return PutBit(kData, b, bit, false);
}

// Counts in elements, not bytes, and a zero bit stops in the middle of an element. The element is
// counted off before its bytes go out: with *count 3, elementSize 2 and a zero bit after the third
// byte, *count becomes 1 and *stopped 1. On a timeout neither is written.
int CDrvSim::Stream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped,
                    bool byStatus) {
  if (!Wait()) return 0;
  int16_t left = std::max<int16_t>(*count, 0);
  int stop = 0;
  size_t at = 0;
  while (left > 0 && !stop) {
    --left;
    for (uint16_t i = 0; i < elementSize; ++i) {
      box_.WriteData(data[at++]);
      if (!Wait()) return 0;
      if ((byStatus ? box_.StatusBit() : box_.AnswerBit()) == 0) {
        stop = 1;
        break;
      }
    }
  }
  *count = left;
  *stopped = stop;
  return Done();
}

int CDrvSim::WriteStreamEcho(const uint8_t* data, uint16_t elementSize, int16_t* count,
                             int* stopped) {
  return Stream(data, elementSize, count, stopped, false);
}

int CDrvSim::ReadBlockAck(uint8_t* buf, uint16_t n) {
  if (!Wait()) return 0;
  for (uint16_t i = 0; i < n; ++i) {
    // The byte is already waiting here, so the read comes before the acknowledge, unlike in
    // FetchBytes, where a zero byte goes out first.
    buf[i] = box_.ReadData();
    box_.WriteData(kReadAck);
    if (!Wait()) return 0;
  }
  return Done();
}

int CDrvSim::SendPacket(const uint8_t* bytes, uint16_t n) {
  return SendBytes(kCommand, bytes, n);
}

int CDrvSim::ReadReply(uint8_t* buf, uint16_t n) {
  return FetchBytes(kCommand, buf, n);
}

int CDrvSim::WriteReadStatus(uint8_t* out, uint8_t b) {
  if (!Wait()) return 0;
  box_.WriteData(b);
  return ReadStatus(out);
}

int CDrvSim::ReadStatus(uint8_t* out) {
  if (!Wait()) return 0;
  *out = PackedStatus();
  return Done();
}

int CDrvSim::WriteStream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped) {
  return Stream(data, elementSize, count, stopped, true);
}

int CDrvSim::WriteCommandStatusBit(uint8_t b, int* bit) {
  return PutBit(kCommand, b, bit, true);
}

int CDrvSim::WriteDataStatusBit(uint8_t b, int* bit) {
  return PutBit(kData, b, bit, true);
}

int CDrvSim::StatusBit(int* bit) {
  if (!Wait()) return 0;
  *bit = box_.StatusBit();
  return Done();
}

// ---- life cycle and connection --------------------------------------------------------------

void CDrvSim::Open() {
  gPortOpen = 1;
}

TProgModel CDrvSim::ConnectPort(uint32_t portBase) {
  SetCommTimeoutMs(2000);
  SelectPort(portBase);
  int mode = kPortEpp;
  // Testing for the box first lets an unwired address fail at once instead of using up the 2000
  // ms.
  if (!BoxHere() || !DetectPortMode(&mode)) return kModelNone;
  return IdentifyDirect(mode);
}

int CDrvSim::DetectPortMode(int* mode) {
  bool echoed = true;
  for (uint8_t pattern : kEchoPatterns) {
    // Starts as the complement of the pattern, so an exchange that never stores an answer cannot
    // pass for an echo.
    uint8_t answer = static_cast<uint8_t>(~pattern);
    const bool done = WriteCommand(PC_ECHO) && WriteData(pattern) && DataZeroRead(&answer);
    echoed = echoed && done && answer == pattern;
  }
  if (!echoed) return 0;
  *mode = kPortEpp;
  return 1;
}

TProgModel CDrvSim::IdentifyDirect(int) {
  return ComposeIdentifyModel();
}

}  // namespace zx
