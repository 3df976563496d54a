// Parallel NOR flash memories at pin level: the usual command set (unlock cycles, autoselect,
// byte or word program, sector and chip erase, status polling on DQ7, DQ6 and DQ5), sector
// protection with 12 V on A9 and /OE, and a page-write variant that takes a page of bytes
// per program command.
//
// The model is strict as a real part is: a program only clears bits (a 0 that should become
// 1 makes the embedded algorithm run out of time and report DQ5), an erase takes the time it
// takes on the box's clock and reads back as busy until then, a protected sector ignores
// program and erase commands, and a write cycle needs /CE and /WE low with /OE high.
//
// Bus cycles: the address is latched when /CE and /WE are both low (the later of the two
// falling edges), the data when the first of them rises. A read cycle is /CE and /OE low; each
// new read cycle (a falling edge of the pair) toggles DQ6 while an embedded operation runs.
//
// The box's flash routines (sim_routines_flash.cpp) drive the same bus cycles; when the chip
// sits in the socket as their wiring table says, they call BusWrite and BusRead, which are the
// cycles the pins would make (see sim/README.md).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_chip.h"

namespace zx {

struct SimFlashConfig {
  std::string name;
  int pinCount = 32;
  // Device pins (1..pinCount): address bit i on addressPins[i], data bit i on dataPins[i].
  std::vector<int> addressPins;
  std::vector<int> dataPins;  // 8 or 16
  int cePin = 0;
  int oePin = 0;
  int wePin = 0;
  int vccPin = 0;
  int gndPin = 0;
  std::vector<int> noConnectPins;

  uint32_t words = 0;                 // cells
  std::vector<uint32_t> sectorWords;  // sector sizes in words, lowest address first
  uint16_t maker = 0;
  uint16_t device = 0;
  // Autoselect codes at whole word addresses that take precedence over the low address bits
  // (00 maker, 01 device, 02 sector protection).
  std::map<uint32_t, uint16_t> autoselect;
  uint32_t unlock1 = 0x555;  // word addresses of the unlock cycles
  uint32_t unlock2 = 0x2AA;
  uint32_t unlockMask = 0x7FF;  // address bits the unlock cycles compare

  double vccMin = 4.5;  // the supply the part works at
  double vccMax = 5.5;

  uint32_t programUs = 8;             // one word
  uint32_t programLimitUs = 500;      // an unfinished program reports DQ5 after this
  uint32_t sectorEraseUs = 1000000;   // one sector
  uint32_t chipEraseUs = 8000000;     // the whole array
  uint32_t protectPulseUs = 100;      // shortest protect pulse
  uint32_t unprotectPulseUs = 10000;  // shortest unprotect pulse

  // Page-write parts: words per page (0 for word programming), the time the part waits for
  // the next word of a page before it starts programming, and the page's programming time.
  uint32_t pageWords = 0;
  uint32_t pageLoadWindowUs = 150;
  uint32_t pageProgramUs = 5000;

  // The secured silicon region (entered with AA 55 88, left with AA 55 90 00): words.
  uint32_t secureWords = 0;

  int Bits() const { return static_cast<int>(dataPins.size()); }
  uint16_t Erased() const { return Bits() >= 16 ? 0xFFFF : 0xFF; }
};

// A part in the JEDEC 32-pin flash pinout (A0 .. A18, DQ0 .. DQ7) with `addressBits` address
// lines; the address pins it does not use are not connected.
SimFlashConfig FlashDip32(const char* name, int addressBits);

// The sample devices' parts (data/group_*.zxs lays the same pins).
SimFlashConfig Flash29F040();   // 512K x 8, eight 64 KB sectors, DIP-32
SimFlashConfig Flash29F002B();  // 256K x 8, bottom boot (16K, 8K, 8K, 96K, 128K), DIP-32
SimFlashConfig Flash29C010();   // 128K x 8, 128-byte pages, 4 KB sectors, DIP-32
SimFlashConfig Flash29F16KW();  // 8K x 16, two 4K-word sectors, 128-word secured region, DIP-40

class SimNorFlash : public SimChip {
 public:
  explicit SimNorFlash(SimFlashConfig config);

  const char* Name() const override { return config_.name.c_str(); }
  int PinCount() const override { return config_.pinCount; }
  SimPinRole Role(int pin) const override;
  void Apply(std::span<const SimPinInput> pins, uint64_t nowUs) override;
  std::optional<bool> Output(int pin) const override;
  bool DrawsOverCurrent(std::span<const SimPinInput> pins) const override;

  // ---- the bus, for the box's routines (the cycles the pins would make) ----
  // True when the part is powered at a supply it works at.
  bool Working() const { return powered_ && vccInRange_; }
  void BusWrite(uint32_t address, uint16_t data, uint64_t nowUs);
  uint16_t BusRead(uint32_t address, uint64_t nowUs);

  // ---- state, for tests ----
  const SimFlashConfig& Config() const { return config_; }
  std::vector<uint16_t>& Cells() { return cells_; }
  std::vector<uint16_t>& SecureCells() { return secure_; }
  // The cells as bytes, low byte first for 16-bit parts.
  std::vector<uint8_t> Bytes() const;
  void Load(uint32_t word, std::span<const uint8_t> bytes);
  // Every cell erased, protection kept.
  void EraseAll();
  // A damaged cell: the bits of `mask` at `word` always read as in `value`.
  void StickBits(uint32_t word, uint16_t mask, uint16_t value);
  int SectorOf(uint32_t word) const;
  int SectorCount() const { return static_cast<int>(sectorStart_.size()); }
  uint32_t SectorStart(int sector) const { return sectorStart_[static_cast<size_t>(sector)]; }
  bool Protected(int sector) const { return protected_[static_cast<size_t>(sector)]; }
  void SetProtected(int sector, bool on) { protected_[static_cast<size_t>(sector)] = on; }
  bool Busy(uint64_t nowUs);
  // The erases the part carried out, in order: the sector, or -1 for the whole chip.
  const std::vector<int>& EraseLog() const { return eraseLog_; }
  void ClearEraseLog() { eraseLog_.clear(); }
  int PagePrograms() const { return pagePrograms_; }
  // The time the next write may come without being lost to a running operation.
  uint64_t ReadyAt() const { return op_.kind == Op::kNone ? 0 : op_.endUs; }
  // Makes the part draw an over-current from now on (a part that fails while powered).
  void SetShorted(bool shorted) { shorted_ = shorted; }

 private:
  enum class Mode { kRead, kAutoselect };
  struct Op {
    enum Kind { kNone, kProgram, kPageLoad, kPageProgram, kSectorErase, kChipErase };
    Kind kind = kNone;
    uint64_t startUs = 0;
    uint64_t endUs = 0;    // completion (or, for a program that cannot finish, the DQ5 time)
    bool fails = false;    // never completes: DQ5 after endUs, until a reset
    bool applied = false;  // a failing program has cleared the bits it could
    uint32_t address = 0;
    uint16_t data = 0;
    int sector = -1;  // -1: the whole chip
  };

  uint16_t MainCell(uint32_t word) const;   // an array cell as it reads, stuck bits applied
  uint16_t Effective(uint32_t word) const;  // the same in the region the mode selects
  uint16_t ArrayRead(uint32_t word) const;
  uint16_t AutoselectRead(uint32_t word) const;
  uint16_t StatusRead();
  void Advance(uint64_t nowUs);
  void Command(uint32_t address, uint16_t data, uint64_t nowUs);
  void StartProgram(uint32_t address, uint16_t data, uint64_t nowUs);
  void LoadPageWord(uint32_t address, uint16_t data, uint64_t nowUs);
  void StartErase(int sector, uint64_t nowUs);
  void HighVoltageWrite(uint32_t address, bool unprotect, uint64_t widthUs);
  uint16_t ReadCycle(uint32_t address, bool a9High);
  bool WordAddress(uint32_t address) const { return address < Limit(); }
  uint32_t Limit() const { return secureMode_ ? config_.secureWords : config_.words; }
  uint16_t& Cell(uint32_t address) { return secureMode_ ? secure_[address] : cells_[address]; }

  uint32_t PinsAddress(std::span<const SimPinInput> pins) const;
  uint16_t PinsData(std::span<const SimPinInput> pins) const;

  SimFlashConfig config_;
  std::vector<uint16_t> cells_;
  std::vector<uint16_t> secure_;
  std::vector<uint32_t> sectorStart_;
  std::vector<bool> protected_;
  std::map<uint32_t, std::pair<uint16_t, uint16_t>> stuck_;  // word -> mask, value
  std::vector<int> roleOfPin_;     // by pin: 0 signal, 1 supply, 2 ground, 3 no connection
  std::vector<int> dataBitOfPin_;  // by pin: the data bit, or -1

  // Pin-level state.
  bool powered_ = false;
  bool vccInRange_ = false;
  double vccVolts_ = 0.0;
  bool shorted_ = false;
  bool writeActive_ = false;
  bool readActive_ = false;
  bool outputsOn_ = false;
  uint16_t output_ = 0;
  uint32_t latchedAddress_ = 0;
  uint64_t writeStartUs_ = 0;
  bool writeHighVoltage_ = false;

  // Command state.
  Mode mode_ = Mode::kRead;
  bool secureMode_ = false;
  int cycle_ = 0;        // unlock cycles seen of the current sequence
  int erasePrefix_ = 0;  // 1 after AA 55 80, 2 after AA 55 80 AA, 3 after AA 55 80 AA 55
  bool programNext_ = false;
  bool secureExitNext_ = false;  // AA 55 90 seen in the secured region: 00 leaves it
  Op op_;
  uint32_t pageBase_ = 0;
  std::map<uint32_t, uint16_t> pageData_;
  uint64_t lastLoadUs_ = 0;
  bool toggle_ = false;
  uint64_t nowUs_ = 0;

  std::vector<int> eraseLog_;
  int pagePrograms_ = 0;
};

}  // namespace zx
