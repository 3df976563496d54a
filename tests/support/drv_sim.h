// CDrvSim: a transport straight onto the simulated box's channel operations, for fast tests
// of everything above the link.
//
// Every primitive of CDrvBase is made of the box's six channel operations. A ready wait polls
// the box and gCommTimeout, sleeping a short slice on the installed clock between polls, so a
// busy box lets time pass on a virtual clock and a box that never gets ready fails with
// gLinkError 1 when the deadline passes. The adapter is wired to the box at the port addresses
// it is given; ConnectPort selects a port, and at any other address there is no box.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/link/drv_base.h"
#include "sim/sim_box.h"

namespace zx {

class CDrvSim : public CDrvComposed {
 public:
  // Sleep between two polls of a busy box.
  static constexpr uint64_t kPollSleepUs = 20;

  explicit CDrvSim(SimBox& box, std::vector<uint32_t> portAddresses = {0x378});

  // Channel primitives.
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
  int WriteStreamEcho(const uint8_t* data, uint16_t elementSize, int16_t* count,
                      int* stopped) override;
  int ReadBlockAck(uint8_t* buf, uint16_t n) override;
  int SendPacket(const uint8_t* bytes, uint16_t n) override;
  int ReadReply(uint8_t* buf, uint16_t n) override;
  int WriteReadStatus(uint8_t* out, uint8_t b) override;
  int ReadStatus(uint8_t* out) override;
  int WriteStream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped) override;
  int WriteCommandStatusBit(uint8_t b, int* bit) override;
  int WriteDataStatusBit(uint8_t b, int* bit) override;
  int StatusBit(int* bit) override;
  // Life cycle, connection and identification.
  // Marks the port open (the kernel state's port-open flag).
  void Open() override;
  // Arms 2000 ms, selects the port, finds the echo mode and identifies the box; 0 at an
  // address where no box is wired.
  TProgModel ConnectPort(uint32_t portBase) override;
  bool IsSimulated() const override { return true; }
  // The box echoes in EPP mode; 0 (mode unchanged) when it does not echo.
  int DetectPortMode(int* mode) override;
  TProgModel IdentifyDirect(int mode) override;

  // The selected port address.
  uint32_t SelectedPort() const { return port_; }

 private:
  enum Channel { kCommand, kData };

  void Put(Channel channel, uint8_t b);
  // Ready wait; the byte.
  int PutOne(Channel channel, uint8_t b);
  // Ready wait; the byte; ready wait; the data register into out.
  int PutRead(Channel channel, uint8_t* out, uint8_t b);
  // Ready wait; the byte; ready wait; the answer bit or the status bit into bit.
  int PutBit(Channel channel, uint8_t b, int* bit, bool status);
  // Ready wait; then each byte followed by a ready wait.
  int SendBytes(Channel channel, const uint8_t* bytes, uint16_t n);
  // Ready wait; then n times: byte 0, ready wait, the data register into the next place.
  int FetchBytes(Channel channel, uint8_t* buf, uint16_t n);
  // Whether the box is wired at the selected port.
  bool BoxHere() const { return boxHere_; }
  void SelectPort(uint32_t port);
  bool Wait();
  int Done();
  uint8_t PackedStatus();
  int Stream(const uint8_t* data, uint16_t elementSize, int16_t* count, int* stopped,
             bool byStatus);

  SimBox& box_;
  std::vector<uint32_t> ports_;
  uint32_t port_ = 0;
  bool boxHere_ = false;
};

}  // namespace zx
