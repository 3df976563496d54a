// 8051-class microcontrollers in their parallel programming mode, at pin level: a flash part
// (89C51 class: 4K of flash, chip erase, lock bits, signature) and a UV-EPROM part with an
// encryption array (87C51 class: 4K of EPROM, a 64-byte encryption array, lock bits).
//
// 40-pin DIP: 1-8 P1.0-P1.7 (A0-A7), 9 RST, 10-17 P3.0-P3.7 (P3.4 RDY/BSY), 18 XTAL2,
// 19 XTAL1, 20 GND, 21-28 P2.0-P2.7 (P2.0-P2.3 A8-A11), 29 /PSEN, 30 ALE/PROG, 31 /EA/VPP,
// 32-39 P0.7-P0.0 (data), 40 VCC.
//
// Programming mode: powered (GND at 0 V, VCC from 4.5 to 5.5 V), RST high and /PSEN low. The
// mode pins P2.6, P2.7, P3.6, P3.7 select (1 high):
//   0 0 1 1  read code: P0 drives the cell (with ALE/PROG high)
//   0 1 1 1  write code: a PROG pulse (ALE low) with VPP on /EA/VPP (11.5 to 12.5 V on the flash
//            part, 12.5 to 13.0 V on the EPROM part, at the pulse's start and end) writes the
//            data on P0 into the cell, cell AND data (bits only go from 1 to 0)
//   0 0 0 0  read signature: 30h maker, 31h device, 32h FF (programming at 12 V)
//   1 1 1 1, 1 1 0 0, 1 0 1 0  write lock bit 1, 2, 3 (a PROG pulse with VPP)
//   1 1 0 1  read lock bits: P0.0-P0.2 show lock bits 1-3 (1 programmed), the rest 0
//   1 0 0 0  chip erase (flash part): a PROG pulse of at least 10 ms with VPP: every cell FF,
//            the lock bits cleared
//   0 1 0 1  write the encryption array (EPROM part): key[A0-A5] AND data
// A PROG pulse takes at least 1 us on the flash part and 50 us on the EPROM part; after a flash
// write the part is busy for kFlashWriteUs (RDY/BSY low, P0.7 shows the complement of the
// written bit 7) and ignores further pulses. Lock bit 1 disables writing the code and the
// array; lock bit 2 also disables reading the code (reads give FF). The EPROM part reads each
// cell as NOT(cell XOR key[address mod 64]) (a blank array leaves the cells as they are).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/sim_memory_chip.h"

namespace zx {

class SimMcu51 : public SimMemoryChip {
 public:
  enum class Kind { kFlash, kEpromWithEncryption };
  static constexpr uint32_t kSize = 0x1000;
  static constexpr uint32_t kKeyBytes = 64;
  static constexpr uint64_t kFlashWriteUs = 1000;
  static constexpr uint64_t kEraseUs = 10000;

  explicit SimMcu51(Kind kind);

  const char* Name() const override;
  int PinCount() const override { return 40; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  std::optional<bool> Output(int pin) const override;

  std::array<uint8_t, kKeyBytes>& Key() { return key_; }
  // Lock bits 1 to 3 as bits 0 to 2 (1 programmed).
  uint8_t LockBits() const { return lockBits_; }
  void SetLockBits(uint8_t bits) { lockBits_ = bits & 7; }
  // A damaged part whose lock bits cannot be programmed.
  void FailLockBits(bool fail) { lockBitsFail_ = fail; }
  uint8_t Signature(int i) const { return signature_[static_cast<size_t>(i)]; }

 private:
  int Select(std::span<const SimPinInput> pins) const;
  void EndPulse(uint64_t nowUs);
  uint8_t OutputByte() const;

  Kind kind_;
  std::array<uint8_t, 3> signature_;
  std::array<uint8_t, kKeyBytes> key_{};
  uint8_t lockBits_ = 0;
  bool lockBitsFail_ = false;

  bool programMode_ = false;
  int select_ = 0;
  uint32_t address_ = 0;
  bool aleHigh_ = true;
  // A PROG pulse in progress: its start, and what was latched then.
  bool pulsing_ = false;
  uint64_t pulseStartUs_ = 0;
  int pulseSelect_ = 0;
  uint32_t pulseAddress_ = 0;
  uint8_t pulseData_ = 0xFF;
  bool pulseVpp_ = false;
  // The flash write cycle.
  bool busy_ = false;
  uint64_t busyUntilUs_ = 0;
  uint8_t pollData_ = 0;
};

}  // namespace zx
