// CDrvLPT: the parallel-port transport.
//
// Set-up: the link opens the driver kit, registers the port's two I/O ranges with it, opens
// the port's two plug-ins (EPP family and byte-mode family) and, to connect, detects the mode
// in which the programmer echoes and identifies it by direct port cycles. Operation: every
// primitive is one message to the plug-in bound by the last connect, repeated while the
// programmer is not ready and continued by a follow-up message when a long exchange stalls,
// all under the caller's gCommTimeout.
//
// The program never touches a port register itself: every access is a kit call. The kit is
// the one installed with zx::SetDriverKit.
//
// Time passes only on the installed clock. The plug-ins and the direct cycles spin on it,
// and when it stands still (a VirtualClock without a step per reading) they let time pass by
// sleeping through the kit, so every wait ends.
#pragma once

#include <cstdint>

#include "engine/link/driver_kit.h"
#include "engine/link/drv_base.h"

// The kit handle and the port registration record of the link.
struct TLptCard {
  TKitHandle kit = kKitInvalidHandle;
  TPortRecord record{};
};

// The port's registers before the program first used it.
struct TSavedPortRegs {
  uint32_t saved;  // 1 while a copy is held
  uint32_t base;
  uint8_t control;
  uint8_t extControl;
};

// Size of a plug-in version text buffer.
inline constexpr int kPluginVersionSize = 104;

// Module state of the link; one instance each.
extern TLptCard* gLptCard;
extern TKpOpenData gKpOpenData;
extern TKpParams gKpParams;
extern WD_KERNEL_PLUGIN_CALL gKpCall;
extern TKpPluginOpen gKpPluginE;
extern TKpPluginOpen gKpPluginB;
extern TSavedPortRegs gSavedPortRegs;
extern char gEppPluginVersion[kPluginVersionSize];
extern char gBytePluginVersion[kPluginVersionSize];
// The same texts under the names the About box knows them by.
inline char (&gPluginVersionE)[kPluginVersionSize] = gEppPluginVersion;
inline char (&gPluginVersionB)[kPluginVersionSize] = gBytePluginVersion;

// The plug-ins' retry limit.
inline constexpr uint32_t kLptRetryLimit = 20000;

// Values of the extended control register and the control register.
inline constexpr uint8_t kEcrEpp = 0x94;
inline constexpr uint8_t kEcrByte = 0x35;
inline constexpr uint8_t kEcrStandard = 0x14;
inline constexpr uint8_t kCtlForward = 0xC4;
inline constexpr uint8_t kCtlReverse = 0xE4;

// Milliseconds a direct port cycle waits for the programmer.
inline constexpr uint16_t kDirectCycleWaitMs = 10;

class CDrvLPT : public CDrvComposed {
 public:
  CDrvLPT() = default;

  // ---- Channel primitives: one plug-in message each ----
  int WriteCommand(uint8_t b) override;
  int CommandZeroRead(uint8_t* out) override;
  int WriteData(uint8_t b) override;
  int DataZeroRead(uint8_t* out) override;
  int WaitReady() override;
  int ReadData(uint8_t* out) override;
  int WriteBlock(const uint8_t* data, uint16_t n) override;
  int ReadBlock(uint8_t* buf, uint16_t n) override;
  int ReadThenAck(uint8_t* out) override;
  int WriteCommandTestBit(int* bit, uint8_t b) override;
  int WriteDataTestBit(int* bit, uint8_t b) override;
  // A negative *count is refused (0, nothing sent).
  int WriteStreamEcho(const uint8_t* data, uint16_t elementSize, int16_t* count,
                      int* stopped) override;
  int ReadBlockAck(uint8_t* buf, uint16_t n) override;
  int SendPacket(const uint8_t* bytes, uint16_t n) override;
  int ReadReply(uint8_t* buf, uint16_t n) override;
  // A list whose count is above 47 is refused (0, nothing sent); so in the other list
  // operations.
  int ReadPinList(uint8_t* bits, const uint8_t* list) override;
  int ReadStatus(uint8_t* out) override;
  int WriteStream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped) override;
  int WriteCommandStatusBit(uint8_t b, int* bit) override;
  int WriteDataStatusBit(uint8_t b, int* bit) override;
  int StatusBit(int* bit) override;

  // ---- Pin and shift operations ----
  void NoOp() override;

  // ---- Set-up and port-level operations ----
  // Opens the kit: 0 not opened, 1 too old, 2 usable.
  int OpenKernelDriver() override;
  // Opens both plug-ins of the port (names by the registered base); the EPP-family handle,
  // 0 on failure.
  uint32_t OpenPlugins(uint32_t portBase, uint32_t retryLimit) override;
  // The port's two I/O items: {base, 8} and {base + 0x400, 3}, not sharable.
  void FillPortRecord(TPortRecord* record, uint32_t portBase) override;
  // Registers the port of gKpOpenData and saves its control and extended control registers;
  // the registration handle, 0 when refused.
  int RegisterPort() override;
  int NoOpTrue() override;
  // Message 47 to each plug-in; keeps the texts up to the blank before "for".
  int ReadPluginVersions() override;
  void PowerUpSequence() override;
  void ResetProgrammerEpp() override;
  void ResetProgrammerByteMode() override;
  void ResetProgrammerNibbleMode() override;
  // Direct port cycles: 1 done, 0 when the programmer was not ready within 10 ms. They wait
  // on a deadline of their own and leave gCommTimeout alone.
  int EppWriteAddress(uint8_t b) override;
  int EppWriteData(uint8_t b) override;
  int EppReadData(uint8_t* out) override;
  int ByteWriteAddress(uint8_t b) override;
  int ByteWriteData(uint8_t b) override;
  int ByteReadData(uint8_t* out) override;
  int NibbleWriteAddress(uint8_t b) override;
  int NibbleWriteData(uint8_t b) override;
  int NibbleReadData(uint8_t* out) override;
  // Status waits on a deadline of their own: 1 when the bit was seen, 0 after ms.
  int WaitStatusBit5(uint16_t ms) override;
  int WaitStatusBit7Alt(uint16_t ms) override;
  int WaitStatusBit7(uint16_t ms) override;

  // ---- Life cycle, connection and identification ----
  // Start-up: the kit (else the error box "The LPT Driver can't be opened"), the first port
  // among 0x378, 0x3BC, 0x278 that registers, its plug-ins.
  void Open() override;
  // Exit: plug-ins, the port's saved registers, the registration, the kit.
  void Close() override;
  // Selects the port, detects its mode, identifies the programmer and binds the plug-in of
  // the mode (models 4 to 6).
  TProgModel ConnectPort(uint32_t portBase) override;
  // The installed kit's answer: its ports are the simulated programmer's.
  bool IsSimulated() const override;
  // Echo test in EPP, byte and standard mode; 1 with the mode, 0 (mode unchanged) when none.
  int DetectPortMode(int* mode) override;
  TProgModel IdentifyDirect(int mode) override;

  // Releases the current port (restoring its saved registers) and takes the given one.
  virtual int SelectPort(uint32_t portBase);
};

// Puts the link's module state back to its start (tests; the link must be closed).
void ResetLptState();
