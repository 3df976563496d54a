// CDrvUSB: the transport over USB.
//
// Every primitive of CDrvBase becomes a command packet of gUsbPacketSize bytes on the unit's
// EP2, answered by a reply packet from EP8; block data travels on EP4 (out) and EP8 (in). While
// a kernel block runs (transfer mode 1) the single-byte writes are collected in a queue of
// 2-byte entries and sent as one 2C packet, flushed by the next read, the next operation that
// sends a packet of its own, a full queue, or the end of the block. The packets reach the unit
// through the active back-end (gUsbBackEnd, usb/usb_unit.h).
//
// Results follow CDrvBase: 1 done, 0 failed with gLinkError 1 (a reply with status 0, a reply
// or block transfer that failed or moved fewer bytes than asked) or 2 (over-current at the
// pin-driver reset). Block, stream and pin-list lengths of 32768 and more are refused.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/link/drv_base.h"

// The queue of the queued transfer mode: 2-byte entries {TUsbQueueCode, value}.
inline constexpr int kUsbQueueSize = 512;
extern uint8_t gUsbQueue[kUsbQueueSize];
extern uint16_t gUsbQueueLength;
extern bool gUsbQueueEmpty;
// 2 (immediate, the start value) or 3: the single-byte primitives go out at once; 1: they are
// queued. Only the kernel run and the self test set 1.
extern uint8_t gUsbTransferMode;
// Byte 2 of the reply to the last flush that ended with a read entry.
extern uint8_t gUsbLastReadByte;
// The communication time-out last sent to the unit (0: none yet).
extern uint32_t gUsbLastTimeout;

inline constexpr uint8_t kUsbModeQueued = 1;
inline constexpr uint8_t kUsbModeImmediate = 2;
// The longest block, stream or pin list the link carries.
inline constexpr uint32_t kUsbMaxBlock = 32767;

class CDrvUSB : public CDrvComposed {
 public:
  CDrvUSB() = default;

  // ---- Channel primitives ----
  int WriteCommand(uint8_t b) override;
  int WriteCommandRead(uint8_t* out, uint8_t b) override;
  int CommandZeroRead(uint8_t* out) override;
  int WriteData(uint8_t b) override;
  int WriteDataRead(uint8_t* out, uint8_t b) override;
  int DataZeroRead(uint8_t* out) override;
  int WaitReady() override;
  int ReadData(uint8_t* out) override;
  int WriteBlock(const uint8_t* data, uint16_t n) override;
  int ReadBlock(uint8_t* buf, uint16_t n) override;
  int ReadThenWriteData(uint8_t* out, uint8_t b) override;
  int ReadThenAck(uint8_t* out) override;
  int WriteCommandTestBit(int* bit, uint8_t b) override;
  int WriteDataTestBit(int* bit, uint8_t b) override;
  // On return *count is the number of elements not yet started, as on the parallel port.
  int WriteStreamEcho(const uint8_t* data, uint16_t elementSize, int16_t* count,
                      int* stopped) override;
  int ReadBlockAck(uint8_t* buf, uint16_t n) override;
  int SendPacket(const uint8_t* bytes, uint16_t n) override;
  int ReadReply(uint8_t* buf, uint16_t n) override;
  // One bit per list entry, 0 for a skipped code (252..255); a list of more than 47 entries
  // is refused.
  int ReadPinList(uint8_t* bits, const uint8_t* list) override;
  int WriteReadStatus(uint8_t* out, uint8_t b) override;
  int ReadStatus(uint8_t* out) override;
  int WriteStream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped) override;
  int WriteCommandStatusBit(uint8_t b, int* bit) override;
  int WriteDataStatusBit(uint8_t b, int* bit) override;
  int StatusBit(int* bit) override;

  // The pin and shift operations are those of CDrvComposed, made of the primitives above; the
  // parallel port's identification through the primitives is not offered.
  TProgModel IdentifyModel() override;
  // Link start, then the output control byte through B0 30 10 10 00 20 A0 E0 F0.
  void PowerUpSequence() override;

  // ---- Life cycle, connection and identification ----
  // Ends the session with a claimed unit.
  void Close() override;
  // Searches, selects and claims a unit, then the echo test and the identification: 4, 5 or
  // 0.
  TProgModel ConnectUsb() override;
  int EchoTest() override;
  // 0 at once when no unit is claimed.
  TProgModel IdentifyUsbModel() override;
  int Flush() override;
  // The active back-end's answer: its seam is the simulated bus.
  bool IsSimulated() const override;

  // UsbLinkStart when the flag is set.
  virtual int StartLink(int flag);

 private:
  // Appends an entry, flushing first when fewer than `room` bytes are left in the packet.
  int Append(uint8_t code, uint8_t value, uint32_t room);
  // Flush, then one packet and its reply; the answer byte into *out when given.
  int Exchange(std::initializer_list<uint8_t> bytes, uint8_t* out = nullptr);
  int Block(uint8_t opcode, uint8_t* buf, uint16_t n, bool in);
  int Stream(uint8_t opcode, const uint8_t* data, uint16_t elementSize, int16_t* count,
             int* stopped);
};

// Sends a deadline to the unit: a changed value at once (21 10 0A C32, C = ms / 10, at least
// 1), the same value as a restart entry in the queue. The value counts as sent only when the
// packet went out. Its callers arm deadlines, which cannot fail: a failure (a flush of the
// queue or the time-out packet) is kept, and the next primitive fails with gLinkError 1, so
// that the writes the flush lost fail what follows them.
bool SetUsbTimeout(uint32_t ms);
// 21 10 0A C32 after a flush.
bool UsbSendTimeout(uint32_t c);

// A unit was claimed (booted afresh): an empty queue, no failure of the last session kept, and
// no time-out sent to it yet.
void StartUsbSession();
// The transport's queue and mode back to their start (tests).
void ResetUsbTransportState();
