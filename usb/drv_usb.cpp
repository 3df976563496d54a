/*
 * Carries the programmer's primitives over USB as command packets and gathers small writes in a
 * queue that goes out as one flush packet. In immediate mode each primitive is an exchange of its
 * own; in queued mode command and data writes append entries, which leave when the packet fills,
 * when a read needs its answer, or before an operation that cannot be queued, so the unit sees
 * everything in call order. A failure returns 0, usually with kLinkTimeout in gLinkError. The
 * queue, mode and last time-out are globals shared by all driver objects, and StartUsbSession must
 * clear them before a newly claimed unit is used.
 */
#include "usb/drv_usb.h"

#include <algorithm>
#include <cstring>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "platform/clock.h"
#include "usb/usb_packets.h"
#include "usb/usb_unit.h"

// Entries are two bytes, a code and its value, and gUsbQueueLength counts bytes. The byte after
// the last entry is needed for the closing zero.
uint8_t gUsbQueue[kUsbQueueSize] = {};
uint16_t gUsbQueueLength = 0;
bool gUsbQueueEmpty = true;
uint8_t gUsbTransferMode = kUsbModeImmediate;
uint8_t gUsbLastReadByte = 0;
// The time-out last sent, in milliseconds; 0 after a session start. Asking for the same value
// again sends a short restart entry instead of the full packet.
uint32_t gUsbLastTimeout = 0;

namespace {

int Ok() {
  gLinkError = kLinkOk;
  return 1;
}

int LinkFailed() {
  gLinkError = kLinkTimeout;
  return 0;
}

bool Queued() {
  return gUsbTransferMode == kUsbModeQueued;
}

uint32_t PacketSize() {
  // Sizes that IsUsbPacketSize refuses count as 64, so the divisions and queue limits have a
  // usable value before a unit has reported one.
  return IsUsbPacketSize(gUsbPacketSize) ? gUsbPacketSize : 64;
}

// Reads the reply packet of the command just sent; 1 when it came with a status other than 0.
int Reply() {
  if (gUsbBackEnd == nullptr || !gUsbBackEnd->ReadReplyPacket() || UsbReplyStatus() == 0)
    return LinkFailed();
  return Ok();
}

// A command packet of `head` followed by `n` bytes (the whole fits in one packet).
bool SendWith(const uint8_t* head, size_t headSize, const uint8_t* bytes, size_t n) {
  if (gUsbBackEnd == nullptr) return false;
  // The whole buffer is cleared so that no bytes of the previous command follow a shorter one. The
  // caller must keep head and bytes together within one packet; bytes may be null when n is 0.
  std::memset(gUsbSendBuffer, 0, sizeof gUsbSendBuffer);
  std::memcpy(gUsbSendBuffer, head, headSize);
  std::copy_n(bytes, n, gUsbSendBuffer + headSize);
  return gUsbBackEnd->SendCommandPacket();
}

// The quotient and remainder of a byte count by the packet size, little-endian, after the
// opcode.
void PutSplit(uint8_t* head, uint32_t n) {
  // With 64-byte packets, 1000 bytes give quotient 15 and remainder 40, stored as 15, 0, 40, 0.
  const uint32_t q = n / PacketSize();
  const uint32_t r = n % PacketSize();
  head[1] = static_cast<uint8_t>(q);
  head[2] = static_cast<uint8_t>(q >> 8);
  head[3] = static_cast<uint8_t>(r);
  head[4] = static_cast<uint8_t>(r >> 8);
}

// A failed flush or time-out packet of SetUsbTimeout, which no caller can report (arming a
// deadline does not fail): the writes the flush carried were lost although their primitives
// succeeded when they were queued. The next primitive fails with it.
bool gUnreportedFailure = false;

void DropQueue() {
  gUsbQueueLength = 0;
  gUsbQueueEmpty = true;
}

// The unreported failure, taken by the primitive that reports it: 0 with gLinkError 1 and the
// queue dropped; 1 when there is none.
int TakeUnreportedFailure() {
  if (!gUnreportedFailure) return 1;
  // Cleared as it is taken, so one lost flush fails one primitive and the next starts with an
  // empty queue.
  gUnreportedFailure = false;
  DropQueue();
  return LinkFailed();
}

// Sends the queued entries as one 2C packet and reads its reply; the last read entry's byte
// into gUsbLastReadByte. The entries are gone afterwards, also when the flush failed.
int SendQueue() {
  if (gUsbQueueLength >= kUsbQueueSize) {
    // Cannot happen while entries are appended only with room for the closing byte.
    DropQueue();
    return LinkFailed();
  }
  // The closing zero is not counted in the length, so the flush sends one byte more: two entries
  // travel as 4 + 1 bytes after the opcode.
  gUsbQueue[gUsbQueueLength] = 0;
  if (gUsbQueueEmpty) return 1;
  // Must be read before DropQueue resets the length. With two entries the length is 4 and the last
  // code is at index 2.
  const uint8_t lastCode = gUsbQueueLength >= 2 ? gUsbQueue[gUsbQueueLength - 2] : 0;
  const uint8_t head[1] = {USB_FLUSH};
  const bool sent = SendWith(head, 1, gUsbQueue, gUsbQueueLength + 1u);
  // Dropped before the result is known, so a failed flush is not sent a second time by a later
  // primitive.
  DropQueue();
  if (!sent || !Reply()) return LinkFailed();
  if (lastCode == USBQ_READ || lastCode == USBQ_READ_ALT) gUsbLastReadByte = gUsbReplyBuffer[2];
  return Ok();
}

}  // namespace

// ---- queue ----------------------------------------------------------------------------------

int CDrvUSB::Flush() {
  // An earlier unreported failure comes first and, through the short circuit, keeps SendQueue from
  // running.
  return TakeUnreportedFailure() && SendQueue() ? 1 : 0;
}

int CDrvUSB::Append(uint8_t code, uint8_t value, uint32_t room) {
  if (!TakeUnreportedFailure()) return 0;
  // room is what the caller needs from here on, in bytes. With 64-byte packets and room 4, a queue
  // of 60 bytes is flushed first, while 58 bytes still take the entry.
  if (gUsbQueueLength + room >= PacketSize() && !SendQueue()) return 0;
  gUsbQueue[gUsbQueueLength++] = code;
  gUsbQueue[gUsbQueueLength++] = value;
  gUsbQueueEmpty = false;
  // Success here means queued, not carried out; a failure in the unit shows up at the flush that
  // sends the entry.
  return Ok();
}

int CDrvUSB::Exchange(std::initializer_list<uint8_t> bytes, uint8_t* out) {
  // Queued writes go first, otherwise the unit would run this command ahead of them.
  if (!Flush()) return 0;
  if (!UsbExchange(bytes, false) || !Reply()) return LinkFailed();
  // Byte 2 of the reply is the answer; writes pass no out and ignore it.
  if (out != nullptr) *out = gUsbReplyBuffer[2];
  return 1;
}

// ---- channel primitives ---------------------------------------------------------------------

int CDrvUSB::WriteCommand(uint8_t b) {
  if (Queued()) return Append(USBQ_COMMAND, b, 4);
  return Exchange({USB_COMMAND, b});
}

int CDrvUSB::WriteCommandRead(uint8_t* out, uint8_t b) {
  // Exchanged at once in both modes, because the answer is needed before returning.
  return Exchange({USB_COMMAND_READ, b}, out);
}

int CDrvUSB::CommandZeroRead(uint8_t* out) {
  return Exchange({USB_COMMAND_READ, 0x00}, out);
}

int CDrvUSB::WriteData(uint8_t b) {
  if (Queued()) return Append(USBQ_DATA, b, 4);
  return Exchange({USB_DATA, b});
}

int CDrvUSB::WriteDataRead(uint8_t* out, uint8_t b) {
  return Exchange({USB_DATA_READ, b}, out);
}

int CDrvUSB::DataZeroRead(uint8_t* out) {
  if (!Queued()) return Exchange({USB_DATA_READ, 0x00}, out);
  // Both entries go in one packet: the first append leaves room for the second.
  if (!Append(USBQ_DATA, 0x00, 6) || !Append(USBQ_READ, 0x00, 4) || !Flush()) return 0;
  *out = gUsbLastReadByte;
  return 1;
}

int CDrvUSB::WaitReady() {
  return Exchange({USB_WAIT_READY});
}

int CDrvUSB::ReadData(uint8_t* out) {
  if (!Queued()) return Exchange({USB_READ}, out);
  // The read is the last entry of this flush, so gUsbLastReadByte afterwards holds its answer.
  if (!Append(USBQ_READ, 0x00, 4) || !Flush()) return 0;
  *out = gUsbLastReadByte;
  return 1;
}

int CDrvUSB::Block(uint8_t opcode, uint8_t* buf, uint16_t n, bool in) {
  if (n > kUsbMaxBlock) return LinkFailed();
  // The queue goes out even for an empty block, which then succeeds without a packet of its own.
  if (!Flush()) return 0;
  if (n == 0) return Ok();
  uint8_t head[6] = {opcode};
  PutSplit(head, n);
  head[5] = opcode == USB_READ_BLOCK_ACK ? zx::kReadAck : 0x00;
  // A write header ends after the split count; the read headers carry one more byte, the
  // acknowledge value or 0.
  const size_t headSize = opcode == USB_WRITE_BLOCK ? 5 : 6;
  // SendWith fails when there is no back end, so the pointer can be used on the next line.
  if (!SendWith(head, headSize, nullptr, 0)) return LinkFailed();
  const bool moved = in ? gUsbBackEnd->ReadDataBlock(buf, n) : gUsbBackEnd->WriteDataBlock(buf, n);
  return moved ? Ok() : LinkFailed();
}

int CDrvUSB::WriteBlock(const uint8_t* data, uint16_t n) {
  // The cast drops const for the shared signature; with in false the buffer is only handed to
  // WriteDataBlock.
  return Block(USB_WRITE_BLOCK, const_cast<uint8_t*>(data), n, false);
}

int CDrvUSB::ReadBlock(uint8_t* buf, uint16_t n) {
  return Block(USB_READ_BLOCK, buf, n, true);
}

int CDrvUSB::ReadBlockAck(uint8_t* buf, uint16_t n) {
  return Block(USB_READ_BLOCK_ACK, buf, n, true);
}

int CDrvUSB::ReadThenWriteData(uint8_t* out, uint8_t b) {
  return Exchange({USB_READ_THEN_DATA, b}, out);
}

int CDrvUSB::ReadThenAck(uint8_t* out) {
  return Exchange({USB_READ_THEN_DATA, zx::kReadAck}, out);
}

int CDrvUSB::WriteCommandTestBit(int* bit, uint8_t b) {
  uint8_t answer = 0;
  // The answer is the reply's lowest bit, so 0xFE gives 0 and 0x01 gives 1. bit is left alone when
  // the exchange fails.
  if (!Exchange({USB_COMMAND_READ, b}, &answer)) return 0;
  *bit = answer & 1;
  return 1;
}

int CDrvUSB::WriteDataTestBit(int* bit, uint8_t b) {
  uint8_t answer = 0;
  if (!Exchange({USB_DATA_READ, b}, &answer)) return 0;
  *bit = answer & 1;
  return 1;
}

// Sends count elements and lets the unit stop early. Both endings return 1: stopped is 0 with
// count 0 when all were taken, or 1 with count holding the elements not started. On a failure
// count and stopped keep their values.
int CDrvUSB::Stream(uint8_t opcode, const uint8_t* data, uint16_t elementSize, int16_t* count,
                    int* stopped) {
  if (*count < 0) return 0;
  // Worked out in 32 bits, where the largest product, 32767 * 65535, still fits; a 16-bit result
  // could slip under the block limit.
  const uint32_t total = static_cast<uint32_t>(*count) * elementSize;
  if (total > kUsbMaxBlock) return LinkFailed();
  if (!Flush()) return 0;
  if (total == 0) {
    // Every element is counted off, as on the parallel port.
    *count = 0;
    *stopped = 0;
    return Ok();
  }
  uint8_t head[6] = {opcode};
  PutSplit(head, total);
  // The header has one byte for the element size, so sizes above 255 are refused below before the
  // header is sent.
  head[5] = static_cast<uint8_t>(elementSize);
  const uint32_t q = total / PacketSize();
  const uint32_t r = total % PacketSize();
  if (elementSize > 0xFF || !SendWith(head, 6, nullptr, 0) ||
      !gUsbBackEnd->WriteDataBlock(data, total) || !gUsbBackEnd->ReadReplyPacket())
    return LinkFailed();
  if (UsbReplyStatus() != 0) {
    *count = 0;
    *stopped = 0;
    return Ok();
  }
  // The unit stopped early: the bytes it took, the stopping byte included.
  uint32_t taken = 0;
  // Word 2 is the 1-based packet in which the unit stopped, word 4 the bytes taken from it, word 6
  // the bytes taken of the remainder. With 64-byte packets and 200 bytes, words 2, 10 and 0 give 1
  // * 64 + 10 = 74 bytes taken.
  if (q != 0 && UsbReply16(2) != 0) taken += (UsbReply16(2) - 1u) * PacketSize() + UsbReply16(4);
  if (r != 0) taken += UsbReply16(6);
  // Keeps the started elements from exceeding count, so the subtraction below cannot go negative.
  taken = std::min(taken, total);
  // Rounds up, since a partly taken element counts as started: 74 bytes of 4-byte elements are 19,
  // which leaves 31 of 50.
  const uint32_t started = (taken + elementSize - 1) / elementSize;
  // The status record separates a stop by the device from a failed stream; the latter is reported
  // as a link error.
  if (!UsbReadStatusRecord() || gUsbStatusRecord.FailedStream() == 1) return LinkFailed();
  *count = static_cast<int16_t>(*count - static_cast<int16_t>(started));
  *stopped = 1;
  return Ok();
}

int CDrvUSB::WriteStreamEcho(const uint8_t* data, uint16_t elementSize, int16_t* count,
                             int* stopped) {
  return Stream(USB_STREAM_ECHO, data, elementSize, count, stopped);
}

int CDrvUSB::WriteStream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped) {
  return Stream(USB_STREAM_STATUS, data, elementSize, count, stopped);
}

int CDrvUSB::SendPacket(const uint8_t* bytes, uint16_t n) {
  if (!TakeUnreportedFailure()) return 0;
  const uint32_t size = PacketSize();
  // Short form: the bytes as command entries of the queue, when they fit with 2C and the
  // closing byte.
  if (2u * n + gUsbQueueLength + 1u < size) {
    for (uint16_t i = 0; i < n; ++i) {
      gUsbQueue[gUsbQueueLength++] = USBQ_COMMAND;
      gUsbQueue[gUsbQueueLength++] = bytes[i];
      gUsbQueueEmpty = false;
    }
    // Immediate mode flushes now; queued mode leaves the entries for a later flush.
    if (!Queued() && !Flush()) return 0;
    return Ok();
  }
  if (n > kUsbMaxBlock) return LinkFailed();
  if (!Flush()) return 0;
  // Three header bytes leave 61 of 64 for data, so 100 bytes go as 61 and 39. A failure midway
  // leaves the earlier pieces sent.
  const uint32_t piece = size - 3;
  for (uint32_t at = 0; at < n; at += piece) {
    const uint32_t len = std::min<uint32_t>(piece, n - at);
    const uint8_t head[3] = {USB_LONG_PACKET, static_cast<uint8_t>(len),
                             static_cast<uint8_t>(len >> 8)};
    if (!SendWith(head, 3, bytes + at, len) || !Reply()) return LinkFailed();
  }
  return Ok();
}

int CDrvUSB::ReadReply(uint8_t* buf, uint16_t n) {
  if (n > kUsbMaxBlock) return LinkFailed();
  if (!Flush()) return 0;
  if (n == 0) return Ok();
  UsbSetControl(0);
  const uint32_t piece = PacketSize() - 3;
  for (uint32_t at = 0; at < n; at += piece) {
    const uint32_t len = std::min<uint32_t>(piece, n - at);
    const uint8_t head[3] = {USB_RAW_REPLY, static_cast<uint8_t>(len),
                             static_cast<uint8_t>(len >> 8)};
    // These packets hold raw data from their first byte, with no status to test, so Reply is not
    // used.
    if (!SendWith(head, 3, nullptr, 0) || !gUsbBackEnd->ReadReplyPacket()) return LinkFailed();
    std::memcpy(buf + at, gUsbReplyBuffer, len);
  }
  return Ok();
}

int CDrvUSB::ReadPinList(uint8_t* bits, const uint8_t* list) {
  if (ListTooLong(list)) return 0;
  // The first byte of list is the number of pin codes that follow; it is sent along with them.
  const int count = list[0];
  if (!Flush()) return 0;
  const uint8_t head[1] = {USB_PIN_LIST};
  if (!SendWith(head, 1, list, static_cast<size_t>(count) + 1) || !Reply()) return 0;
  // One bit for each entry, rounded up to whole bytes: 10 entries clear 2 bytes.
  std::memset(bits, 0, static_cast<size_t>((count + 7) / 8));
  for (int j = 0; j < count; ++j) {
    // The reply has one byte for each entry from index 2. Codes from kPinCodeSkip upward keep
    // their place but read as 0, so entry 9 is bit 1 of bits[1] whatever was skipped before it.
    if (list[1 + j] < kPinCodeSkip && gUsbReplyBuffer[2 + j] != 0)
      bits[j / 8] = static_cast<uint8_t>(bits[j / 8] | 1u << (j % 8));
  }
  return 1;
}

int CDrvUSB::WriteReadStatus(uint8_t* out, uint8_t b) {
  return Exchange({USB_READ_STATUS, b}, out);
}

int CDrvUSB::ReadStatus(uint8_t* out) {
  return Exchange({USB_READ_STATUS, 0x00}, out);
}

int CDrvUSB::WriteCommandStatusBit(uint8_t b, int* bit) {
  uint8_t answer = 0;
  if (!Exchange({USB_COMMAND_STATUS, b}, &answer)) return 0;
  *bit = answer & 1;
  return 1;
}

int CDrvUSB::WriteDataStatusBit(uint8_t b, int* bit) {
  uint8_t answer = 0;
  if (!Exchange({USB_DATA_STATUS, b}, &answer)) return 0;
  *bit = answer & 1;
  return 1;
}

int CDrvUSB::StatusBit(int* bit) {
  uint8_t answer = 0;
  if (!Exchange({USB_STATUS}, &answer)) return 0;
  *bit = answer & 1;
  return 1;
}

// ---- pin and shift operations ---------------------------------------------------------------

TProgModel CDrvUSB::IdentifyModel() {
  return CDrvBase::IdentifyModel();
}

void CDrvUSB::PowerUpSequence() {
  static constexpr uint8_t kOutputs[9] = {0xB0, 0x30, 0x10, 0x10, 0x00, 0x20, 0xA0, 0xE0, 0xF0};
  UsbLinkStart();
  // Steps the outputs through fixed values with 10 ms after each, except that 0xE0 is followed by
  // 0xF0 at once. With the final second the waits add up to 1080 ms.
  for (uint8_t output : kOutputs) {
    gUsbOutputByte = output;
    UsbSetOutput();
    if (output != 0xE0) zx::GetClock().SleepMs(10);
  }
  zx::GetClock().SleepMs(1000);
}

// ---- life cycle and identification ----------------------------------------------------------

void CDrvUSB::Close() {
  if (gUsbBackEnd != nullptr && gUsbUnitOpen) EndUsbSession();
}

TProgModel CDrvUSB::ConnectUsb() {
  // What fails here is the search's result, reported by the caller.
  CUsbR7USB::CollectProblems collect(gUsbBackEnd);
  if (!SearchAndClaimUsbUnit()) return kModelNone;
  // The session starts before the first primitive, so entries and time-outs of an earlier unit do
  // not reach this one. Identification is tried only after the echo has shown that both directions
  // work.
  StartUsbSession();
  if (!EchoTest()) return kModelNone;
  const TProgModel model = IdentifyUsbModel();
  // Any other model, though identified, counts as none for this search.
  return model == kModelR7PL || model == kModelR7USB ? model : kModelNone;
}

int CDrvUSB::EchoTest() {
  SetCommTimeoutMs(5000);
  // The result can be ignored: a failure is remembered and makes the first WriteCommand below
  // fail.
  SetUsbTimeout(5000);
  for (uint8_t pattern : zx::kEchoPatterns) {
    uint8_t answer = 0;
    // The unit must return each pattern unchanged; the first wrong answer or failed step ends the
    // test.
    if (!WriteCommand(PC_ECHO) || !WriteData(pattern) || !WriteData(0x00) || !ReadData(&answer) ||
        answer != pattern)
      return 0;
  }
  return 1;
}

TProgModel CDrvUSB::IdentifyUsbModel() {
  if (gUsbBackEnd == nullptr || !gUsbUnitOpen || !gUsbBackEnd->UnitOpen()) {
    gLinkError = kLinkTimeout;
    return kModelNone;
  }
  SetCommTimeoutMs(100000);
  SetUsbTimeout(100000);
  uint8_t length = 0;
  char text[256] = {};
  // The length arrives as one byte, so at most 255 characters are read into 256. The zeroed array
  // ends a shorter text, and length 0 yields an empty one.
  if (!WriteCommand(PC_IDENTIFY) || !WriteData(zx::kLongFormMark1) ||
      !WriteData(zx::kLongFormMark2) || !WriteData(0x00) || !ReadData(&length) ||
      !ReadBlock(reinterpret_cast<uint8_t*>(text), length))
    return kModelNone;
  text[255] = '\0';
  return ModelFromIdText(text);
}

int CDrvUSB::StartLink(int flag) {
  // Without the flag nothing is sent and the link counts as started.
  return flag ? (UsbLinkStart() ? 1 : 0) : 1;
}

// ---- deadlines ------------------------------------------------------------------------------

bool UsbSendTimeout(uint32_t c) {
  // Entries already queued go out first, so they run under the time-out they were queued with.
  if (!SendQueue()) return false;
  // The count goes as four bytes, lowest first: 500 becomes F4 01 00 00. Unlike Exchange, no reply
  // packet is read.
  return UsbExchange(
      {USB_SET_TIMEOUT, 0x10, 0x0A, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
       static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 24)},
      false);
}

namespace {

bool SendOrRestartTimeout(uint32_t ms) {
  if (ms != gUsbLastTimeout) {
    // The unit counts in steps of 10 ms, rounded down: 5000 gives 500 and 25 gives 2. Values below
    // 10 become 1 and not 0.
    const uint32_t c = ms < 10 ? 1 : ms / 10;
    if (!UsbSendTimeout(c)) return false;
    // Recorded only after the packet went out, so a failed time-out is sent in full next time.
    gUsbLastTimeout = ms;
    return true;
  }
  // Keeps room for the restart entry and the closing zero, by the same limit as Append.
  if (gUsbQueueLength + 4u >= PacketSize() && !SendQueue()) return false;
  gUsbQueue[gUsbQueueLength++] = USBQ_RESTART;
  gUsbQueue[gUsbQueueLength++] = 0x00;
  gUsbQueueEmpty = false;
  return Queued() || SendQueue();
}

}  // namespace

bool SetUsbTimeout(uint32_t ms) {
  if (SendOrRestartTimeout(ms)) return true;
  // Callers may ignore the result, so the failure is also kept for the next primitive to report.
  gUnreportedFailure = true;
  return false;
}

void StartUsbSession() {
  DropQueue();
  gUnreportedFailure = false;
  // The unit booted afresh keeps the firmware's own time-out: none of ours has been sent to it.
  gUsbLastTimeout = 0;
}

void ResetUsbTransportState() {
  std::memset(gUsbQueue, 0, sizeof gUsbQueue);
  // A session start keeps the transfer mode; this full reset also returns it to immediate and
  // forgets the last byte read.
  StartUsbSession();
  gUsbTransferMode = kUsbModeImmediate;
  gUsbLastReadByte = 0;
  gUsbLastTimeout = 0;
}

bool CDrvUSB::IsSimulated() const {
  // Without a back end the answer is false.
  return gUsbBackEnd != nullptr && gUsbBackEnd->Seam().Simulated();
}
