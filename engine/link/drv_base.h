// CDrvBase: the transport interface between the program and the programmer box.
//
// Every exchange with the box goes through the one object gDriver. Its virtual operations are
// the primitives of the device-script kernel, the algorithm groups, the self test and the
// start-up code, in a fixed order in four groups: channel primitives, pin and shift operations,
// parallel-port set-up and port-level operations, and life cycle, connection and
// identification.
//
// Conventions of every operation with a result:
// - nonzero means done, 0 failed; the reason of a failure is in gLinkError (1 time-out); a
//   transport sets gLinkError to 0 when an exchange completes;
// - an output argument is written only when the operation is done;
// - the caller arms gCommTimeout before the call; an operation of several exchanges runs all
//   of them under that one deadline;
// - a ready wait waits until the box is ready for the next byte, polling gCommTimeout; a
//   command byte goes to the box's command channel, a data byte to its data channel; to read a
//   byte is to read the box's data register; the answer bit is the one bit the box returns for
//   a test; the status bit is its error line;
// - an operation that a transport does not implement answers with the base class's default
//   (the value named in its comment), touching neither the hardware nor gLinkError.
//
// The pin and shift operations are composed from the channel primitives the same way on
// every transport; the Compose... helpers below build them once, and a transport that
// implements such an operation forwards to its helper.
#pragma once

#include <cstddef>
#include <cstdint>

// Model code returned by identification.
enum TProgModel : int32_t {
  kModelNone = 0,
  kModelR7 = 1,     // "Zentrix-R7" (standard mode only)
  kModelR9M = 2,    // "Zentrix-R9M" (standard mode only)
  kModelR5CM = 3,   // "Zentrix-R5CM" (standard mode only)
  kModelR7PL = 4,   // "Zentrix-R7PL"
  kModelR7USB = 5,  // "Zentrix-R7USB"
  kModelR9PLX = 6,  // "Zentrix-R9PLX"
};

// Parallel-port mode found by CDrvBase::DetectPortMode.
enum TPortMode : int32_t {
  kPortStandard = 0,  // standard (nibble) mode
  kPortEpp = 1,
  kPortByte = 2,  // PS/2 bidirectional byte mode
};

// The driver kit's port registration record (defined by the parallel-port link).
struct TPortRecord;

// A routine for the box's controller: the address under which the box keeps it and its code.
// Stored (in the kernel's routine blocks and in files) as u16 address, u16 length, then the
// code bytes, little-endian.
struct TStoredRoutine {
  uint16_t address = 0;
  uint16_t length = 0;
  const uint8_t* code = nullptr;
};

// Reads a stored routine record from `size` bytes; false when the record is shorter than its
// header or than the code length it names. The code pointer points into `bytes`.
bool ParseStoredRoutine(const uint8_t* bytes, size_t size, TStoredRoutine* out);
// The packet that announces a routine's code: 39 AA 55 a_lo a_hi (m-1)_lo (m-1)_hi for a
// routine of m >= 1 bytes; the code follows as a packet of its own.
void BuildUploadPacket(const TStoredRoutine& routine, uint8_t out[7]);
// The packet that runs the routine at an address: 3B AA 55 a_lo a_hi.
void BuildCallPacket(uint16_t address, uint8_t out[5]);

class CDrvBase {
 public:
  virtual ~CDrvBase();

  // ---- Channel primitives (default 1) ----
  // Ready wait; command byte b.
  virtual int WriteCommand(uint8_t b);
  // Command byte b, ready wait, read byte into out.
  virtual int WriteCommandRead(uint8_t* out, uint8_t b);
  // Ready wait; command byte 0; ready wait; read byte into out.
  virtual int CommandZeroRead(uint8_t* out);
  // Ready wait; data byte b.
  virtual int WriteData(uint8_t b);
  // Data byte b, ready wait, read byte into out.
  virtual int WriteDataRead(uint8_t* out, uint8_t b);
  // Ready wait; data byte 0; ready wait; read byte into out.
  virtual int DataZeroRead(uint8_t* out);
  // Ready wait only.
  virtual int WaitReady();
  // Ready wait; read byte into out.
  virtual int ReadData(uint8_t* out);
  // Ready wait; then for each of the n bytes: data byte, ready wait.
  virtual int WriteBlock(const uint8_t* data, uint16_t n);
  // Ready wait; then n times: data byte 0, ready wait, read byte into the next place of buf.
  virtual int ReadBlock(uint8_t* buf, uint16_t n);
  // Read byte into out, then data byte b.
  virtual int ReadThenWriteData(uint8_t* out, uint8_t b);
  // Ready wait; read byte into out; data byte 0xD0.
  virtual int ReadThenAck(uint8_t* out);
  // Ready wait; command byte b; ready wait; answer bit into bit.
  virtual int WriteCommandTestBit(int* bit, uint8_t b);
  // Ready wait; data byte b; ready wait; answer bit into bit.
  virtual int WriteDataTestBit(int* bit, uint8_t b);
  // The exchange of WriteDataTestBit, returning the answer bit itself (0 also on failure).
  virtual int WriteDataGetBit(uint8_t b) = 0;
  // Stream of *count elements of elementSize bytes, each byte a data byte with a ready wait
  // and the box's answer bit; an answer bit 0 stops the stream. On return *count holds the
  // elements not yet started and *stopped 1 when the box stopped the stream.
  virtual int WriteStreamEcho(const uint8_t* data, uint16_t elementSize, int16_t* count,
                              int* stopped);
  // Ready wait; then n times: read byte into the next place of buf, data byte 0xD0, ready wait.
  virtual int ReadBlockAck(uint8_t* buf, uint16_t n);
  // A command packet: ready wait; then each byte as a command byte followed by a ready wait.
  virtual int SendPacket(const uint8_t* bytes, uint16_t n);
  // Ready wait; then n times: command byte 0, ready wait, read byte into the next place of buf.
  virtual int ReadReply(uint8_t* buf, uint16_t n);
  // The level of every used pin of a pin list as one bit string, one bit per list entry.
  virtual int ReadPinList(uint8_t* bits, const uint8_t* list) = 0;
  // Byte b, then the box's status byte into out.
  virtual int WriteReadStatus(uint8_t* out, uint8_t b);
  // Ready wait; the box's status byte into out; bit 3 of it is the over-current report.
  virtual int ReadStatus(uint8_t* out);
  // As WriteStreamEcho, but the box stops the stream with its status bit.
  virtual int WriteStream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped);
  // Ready wait; command byte b; ready wait; status bit into bit.
  virtual int WriteCommandStatusBit(uint8_t b, int* bit);
  // Ready wait; data byte b; ready wait; status bit into bit.
  virtual int WriteDataStatusBit(uint8_t b, int* bit);
  // Ready wait; status bit into bit.
  virtual int StatusBit(int* bit);

  // ---- Pin and shift operations (composed by CDrvComposed; NoOp nothing) ----
  // Packet 54 54, then ReadStatus; fails with gLinkError 2 when bit 3 of the status is set.
  virtual int ResetPinDrivers() = 0;
  // Every used pin code plus add, in one WriteBlock (add 1 switches the pins on, 0 off).
  virtual int SetPinList(uint8_t add, const uint8_t* list) = 0;
  // The pin codes plus their mask bits up to the first pin whose mask bit is 1.
  virtual int SetPinsToFirstOn(const uint8_t* mask, const uint8_t* list) = 0;
  // Every used pin code plus its mask bit, in one WriteBlock.
  virtual int SetPinStates(const uint8_t* mask, const uint8_t* list) = 0;
  // WriteDataGetBit with code OR 2: the level of the pin.
  virtual int ReadPinLevel(uint8_t code) = 0;
  // out := WriteDataGetBit(code OR 2); returns 1 even when the exchange failed.
  virtual int ReadPinLevelTo(uint8_t* out, uint8_t code) = 0;
  // Packet 58 with the bits.
  virtual int ShiftOut(uint8_t flag, uint8_t bitCount, const uint8_t* bits, uint8_t code1,
                       uint8_t code2) = 0;
  // Packet 59 with the bytes of the bits in reverse order.
  virtual int ShiftOutReversed(uint8_t flag, uint8_t bitCount, const uint8_t* bits, uint8_t code1,
                               uint8_t code2) = 0;
  // Packet 60, then ReadReply of the bits.
  virtual int ShiftIn(uint8_t flag, uint8_t bitCount, uint8_t* bits, uint8_t code1,
                      uint8_t code2) = 0;
  // Packet 61, then the reply bytes stored in reverse order.
  virtual int ShiftInReversed(uint8_t flag, uint8_t bitCount, uint8_t* bits, uint8_t code1,
                              uint8_t code2) = 0;
  // The two-byte command 18 (a + c), n times, at most 32 repetitions a packet.
  virtual int RepeatCommand18(uint8_t a, uint16_t n, uint8_t c) = 0;
  // Does nothing in every transport.
  virtual void NoOp();
  // Reverses the order of the first bitCount bits of data in place; no exchange.
  virtual void ReverseBits(uint8_t bitCount, uint8_t* data) = 0;

  // ---- Parallel-port set-up and port-level operations (default 1 / nothing) ----
  // Opens the driver kit: 0 not opened, 1 too old, 2 usable.
  virtual int OpenKernelDriver();
  // Opens the two plug-ins of the port; the EPP-family handle, 0 on failure.
  virtual uint32_t OpenPlugins(uint32_t portBase, uint32_t retryLimit);
  virtual void FillPortRecord(TPortRecord* record, uint32_t portBase);
  virtual int RegisterPort();
  virtual int NoOpTrue();
  virtual int ReadPluginVersions();
  virtual void PowerUpSequence();
  virtual void ResetProgrammerEpp();
  virtual void ResetProgrammerByteMode();
  virtual void ResetProgrammerNibbleMode();
  virtual int EppWriteAddress(uint8_t b);
  virtual int EppWriteData(uint8_t b);
  virtual int EppReadData(uint8_t* out);
  virtual int ByteWriteAddress(uint8_t b);
  virtual int ByteWriteData(uint8_t b);
  virtual int ByteReadData(uint8_t* out);
  virtual int NibbleWriteAddress(uint8_t b);
  virtual int NibbleWriteData(uint8_t b);
  virtual int NibbleReadData(uint8_t* out);
  virtual int WaitStatusBit5(uint16_t ms);
  virtual int WaitStatusBit7Alt(uint16_t ms);
  virtual int WaitStatusBit7(uint16_t ms);

  // ---- Life cycle, connection and identification (default nothing / 0 / 1) ----
  // Opens the link at start-up.
  virtual void Open();
  // Closes the link at exit.
  virtual void Close();
  // Parallel port: selects the port, detects its mode, identifies the box (default 0).
  virtual TProgModel ConnectPort(uint32_t portBase);
  // Parallel port: the mode in which the box echoes (default 1).
  virtual int DetectPortMode(int* mode);
  // Parallel port: identification by direct port cycles (default 0).
  virtual TProgModel IdentifyDirect(int mode);
  // Identification through the primitives (default 0).
  virtual TProgModel IdentifyModel();
  // USB: finds, boots and claims a unit and identifies it (default 0).
  virtual TProgModel ConnectUsb();
  // USB: loop-back echo of four bytes (default 1).
  virtual int EchoTest();
  // USB: identification through the primitives (default 0).
  virtual TProgModel IdentifyUsbModel();
  // USB: sends the queued primitives (default 1).
  virtual int Flush();
  // True when the transport talks to the simulated programmer (default false: a transport is
  // a real link unless it says otherwise). The engine sends the generated placeholder blobs
  // (pin-driver images, adapter routine) only to a simulated programmer.
  virtual bool IsSimulated() const;

  // ---- Shared helpers ----
  // Entries of a pin list: its count byte, at most 47.
  static int PinListCount(const uint8_t* list);
  // Collects, in list order, every code below 252 plus add (8-bit sum); returns the number.
  static int CollectPinCodes(const uint8_t* list, uint8_t add, uint8_t out[48]);
  // Collects, for each entry, code plus its mask bit (bit i of the bit string mask, one bit per
  // entry, skipped entries included); with stopAtFirstOn the walk ends after the first entry
  // whose mask bit is 1. mask must hold (count + 7) / 8 bytes.
  static int CollectMaskedPinCodes(const uint8_t* mask, const uint8_t* list, bool stopAtFirstOn,
                                   uint8_t out[48]);
  // Builds the bit string of a pin list from the answers of its used entries, in order: each
  // entry takes the next bit (skipped entries 0). Writes (count + 7) / 8 bytes. answers holds
  // kPinListSize bytes (those past the used entries' are read but do not count).
  static void PackPinAnswers(const uint8_t* list, const uint8_t* answers, uint8_t* bits);
  // Bytes of bit data for a bit count: (bitCount - 1) / 8 + 1, truncating toward zero.
  static int ShiftByteCount(uint8_t bitCount);
  // Builds the 58/59 packet; returns its length (4 + k).
  static int BuildShiftOutPacket(bool reversed, uint8_t flag, uint8_t bitCount, const uint8_t* bits,
                                 uint8_t code1, uint8_t code2, uint8_t out[36]);
  // Builds the four-byte 60/61 packet.
  static void BuildShiftInPacket(bool reversed, uint8_t flag, uint8_t bitCount, uint8_t code1,
                                 uint8_t code2, uint8_t out[4]);
  // Reverses the first bitCount bits of data: bit bitCount - 1 - i of the result is bit i of
  // the input. The (bitCount + 7) / 8 result bytes replace the input; bits past the end of
  // the last byte are cleared.
  static void ReverseBitString(uint8_t bitCount, uint8_t* data);
  // The model whose name an identification text begins with, in the EPP, byte and USB form
  // (models 4, 5, 6) or, with standardMode, in the standard-mode form (models 1, 2, 3); 0 none.
  static TProgModel ModelFromIdText(const char* text, bool standardMode = false);

 protected:
  CDrvBase() = default;
  CDrvBase(const CDrvBase&) = default;
  CDrvBase& operator=(const CDrvBase&) = default;

  // The pin and shift operations composed from the channel primitives.
  // WriteDataTestBit's answer bit, 0 when the exchange failed.
  int ComposeWriteDataGetBit(uint8_t b);
  int ComposeResetPinDrivers();
  int ComposeSetPinList(uint8_t add, const uint8_t* list);
  int ComposeSetPinsToFirstOn(const uint8_t* mask, const uint8_t* list);
  int ComposeSetPinStates(const uint8_t* mask, const uint8_t* list);
  int ComposeSetMaskedPins(const uint8_t* mask, const uint8_t* list, bool stopAtFirstOn);
  // One WriteDataTestBit per used entry, with code OR 2.
  int ComposeReadPinList(uint8_t* bits, const uint8_t* list);
  int ComposeReadPinLevel(uint8_t code);
  int ComposeReadPinLevelTo(uint8_t* out, uint8_t code);
  int ComposeShiftOut(bool reversed, uint8_t flag, uint8_t bitCount, const uint8_t* bits,
                      uint8_t code1, uint8_t code2);
  int ComposeShiftIn(bool reversed, uint8_t flag, uint8_t bitCount, uint8_t* bits, uint8_t code1,
                     uint8_t code2);
  int ComposeRepeatCommand18(uint8_t a, uint16_t n, uint8_t c);
  // Command 51, data AA 55 00, the length, then that many characters; the model named.
  TProgModel ComposeIdentifyModel();
};

// A transport whose answer-bit read and pin-list, pin-level, shift, repeat, reset and
// identification operations are built from its own channel primitives (every transport: the
// parallel port, USB and the simulator's direct adapter). A pin list that announces more than 47
// entries is refused with nothing sent.
class CDrvComposed : public CDrvBase {
 public:
  int WriteDataGetBit(uint8_t b) override;
  int ResetPinDrivers() override;
  int SetPinList(uint8_t add, const uint8_t* list) override;
  int SetPinsToFirstOn(const uint8_t* mask, const uint8_t* list) override;
  int SetPinStates(const uint8_t* mask, const uint8_t* list) override;
  int ReadPinList(uint8_t* bits, const uint8_t* list) override;
  int ReadPinLevel(uint8_t code) override;
  int ReadPinLevelTo(uint8_t* out, uint8_t code) override;
  int ShiftOut(uint8_t flag, uint8_t bitCount, const uint8_t* bits, uint8_t code1,
               uint8_t code2) override;
  int ShiftOutReversed(uint8_t flag, uint8_t bitCount, const uint8_t* bits, uint8_t code1,
                       uint8_t code2) override;
  int ShiftIn(uint8_t flag, uint8_t bitCount, uint8_t* bits, uint8_t code1, uint8_t code2) override;
  int ShiftInReversed(uint8_t flag, uint8_t bitCount, uint8_t* bits, uint8_t code1,
                      uint8_t code2) override;
  int RepeatCommand18(uint8_t a, uint16_t n, uint8_t c) override;
  void ReverseBits(uint8_t bitCount, uint8_t* data) override;
  TProgModel IdentifyModel() override;

 protected:
  CDrvComposed() = default;
  // True when the list announces more entries than a pin list holds.
  static bool ListTooLong(const uint8_t* list);
};

// The one transport object; set at start-up, valid until exit.
extern CDrvBase* gDriver;

// Uploads a stored routine into the box and runs it: 39 AA 55 a n-1 and the code, then
// 3B AA 55 a, each step under a fresh 2000 ms deadline. 0 when a send failed (no call packet
// is sent after a failed upload), when the routine is missing or empty, or without a
// transport.
int UploadAndCallRoutine(const TStoredRoutine* routine);

// Pin lists: 48 bytes, a count byte and up to 47 codes; codes 252..255 are place-holders.
inline constexpr int kPinListSize = 48;
inline constexpr int kPinListMaxEntries = 47;
inline constexpr uint8_t kPinCodeSkip = 252;
