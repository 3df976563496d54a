/*
 * Simulates a serially programmed fuse array and, on top of it, the programmable logic those fuses
 * configure. Pin changes enter through Apply, which finds edges by comparing with the levels kept
 * from the previous call, shifts bits in and out, and passes a finished strobe to Strobe to read
 * or change cells. Outside edit mode the same call runs ApplyLogic, which evaluates product terms
 * from a cached fuse list. That cache follows the cells through a version counter, so code that
 * changes cells must advance it.
 */
#include "sim/sim_logic.h"

#include <algorithm>
#include <utility>

namespace zx {

namespace {

// Pins are numbered from 1 and the span from 0; callers must pass a span that covers the pin asked
// for.
const SimPinInput& Pin(std::span<const SimPinInput> pins, int pin) {
  return pins[static_cast<size_t>(pin - 1)];
}

bool High(std::span<const SimPinInput> pins, int pin) {
  return Pin(pins, pin).High();
}

// VCC 5 V +/- 10 %; edit mode with 11.5 to 16.5 V on the edit pin.
constexpr SimVoltRange kVcc{4.5, 5.5};
constexpr SimVoltRange kEdit{11.5, 16.5};

}  // namespace

// ---- SimFuseArray ---------------------------------------------------------------------------

SimFuseArray::SimFuseArray(std::string name, int rows, int columns)
    : name_(std::move(name)),
      rows_(std::clamp(rows, 1, kRowSignature)),
      columns_(std::clamp(columns, 1, 256)),
      cells_(static_cast<size_t>(rows_) * static_cast<size_t>(columns_), 0xFFFFFFFFu) {}

SimPinRole SimFuseArray::Role(int pin) const {
  if (pin == kPinGnd) return SimPinRole::kGround;
  if (pin == kPinVcc) return SimPinRole::kSupply;
  return SimPinRole::kSignal;
}

// Stuck bits are laid over the stored value on reading and leave cells_ untouched. If one bit is
// listed twice, the later entry wins.
uint32_t SimFuseArray::Cell(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return 0;
  uint32_t value = cells_[Index(row, column)];
  for (const StuckBit& s : stuck_) {
    if (s.row != row || s.column != column) continue;
    const uint32_t mask = 1u << s.bit;
    value = s.value ? (value | mask) : (value & ~mask);
  }
  return value;
}

void SimFuseArray::SetCell(int row, int column, uint32_t value) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  cells_[Index(row, column)] = value;
  ++version_;
}

void SimFuseArray::Erase() {
  std::fill(cells_.begin(), cells_.end(), 0xFFFFFFFFu);
  secured_ = false;
  ++version_;
}

void SimFuseArray::StickBit(int row, int column, int bit, int value) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_ || bit < 0 || bit > 31) return;
  stuck_.push_back({row, column, bit, value ? 1 : 0});
  ++version_;
}

void SimFuseArray::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  const SimPinInput& gnd = Pin(pins, kPinGnd);
  const SimPinInput& vcc = Pin(pins, kPinVcc);
  powered_ = gnd.Driven() && gnd.volts < 0.5 && kVcc.Holds(vcc);
  FollowProgramPin(powered_, Pin(pins, kPinEdit));
  const bool edit = powered_ && kEdit.Holds(Pin(pins, kPinEdit));
  // Crossing into or out of edit mode drops half-shifted data. A strobe already low on entry
  // therefore ends with frameBits_ 0 and counts as a short frame instead of running an old
  // operation.
  if (edit != edit_) {
    in_ = 0;
    inBits_ = 0;
    frameBits_ = 0;
    out_ = 0;
  }
  edit_ = edit;

  // The edges are followed in and out of edit mode, so that entering it makes none.
  const bool sclk = High(pins, kPinSclk);
  const bool oclk = High(pins, kPinOclk);
  const bool strobeLow = !High(pins, kPinStrobe);
  if (edit_) {
    if (sclk && !sclk_) {
      // The count is also the position of the next bit, so the first bit lands in bit 0. It stops
      // at 64 because shifting a 64-bit value that far is undefined; later bits are dropped.
      if (inBits_ < 64) in_ |= static_cast<uint64_t>(High(pins, kPinSdin) ? 1 : 0) << inBits_;
      inBits_ = std::min(inBits_ + 1, 64);
    }
    if (!oclk && oclk_) out_ >>= 1;
    // The frame is taken after any SCLK edge in the same call, so that bit still belongs to it.
    // Bits clocked while the strobe stays low go into the next frame.
    if (strobeLow && !strobeLow_) {
      strobeStartUs_ = nowUs;
      frame_ = in_;
      frameBits_ = inBits_;
      in_ = 0;
      inBits_ = 0;
    } else if (!strobeLow && strobeLow_) {
      // P/V is sampled at the rising edge; its level when the strobe fell does not matter.
      pv_ = High(pins, kPinPv);
      Strobe(nowUs - strobeStartUs_);
    }
  }
  sclk_ = sclk;
  oclk_ = oclk;
  strobeLow_ = strobeLow;
  // Edit mode is passed on as loss of power, so SimGal16V8 restarts with cleared registers when it
  // ends.
  ApplyLogic(pins, powered_ && !edit_);
}

// Decodes the latched frame: row 2, column 1 and data 0xFFFFFFFE arrive as 0xFFFFFFFE0102. Sixteen
// bits are enough to address any operation, so the 48-bit check comes only after the erase and
// security rows are handled.
void SimFuseArray::Strobe(uint64_t widthUs) {
  const int row = static_cast<int>(frame_ & 0xFF);
  const int column = static_cast<int>((frame_ >> 8) & 0xFF);
  const auto data = static_cast<uint32_t>(frame_ >> 16);
  if (frameBits_ < 16) {
    ++stats_.shortFrames;
    out_ = 0;
    return;
  }
  // Reads ignore the pulse width. Bit 0 shows on SDOUT at once, so 31 falling OCLK edges bring out
  // the rest. The constructor caps rows_ at kRowSignature, which keeps the special rows from
  // overlapping the array.
  if (!pv_) {
    if (row < rows_ && column < columns_) {
      ++stats_.reads;
      out_ = secured_ ? 0 : Cell(row, column);
    } else if (row == kRowSignature) {
      out_ = column == 0 ? static_cast<uint32_t>(signature_)
                         : (column == 1 ? static_cast<uint32_t>(signature_ >> 32) : 0xFFFFFFFFu);
    } else if (row == kRowSecurity) {
      out_ = secured_ ? 1 : 0;
    } else {
      out_ = 0xFFFFFFFFu;
    }
    return;
  }
  if (row == kRowErase) {
    if (widthUs < kErasePulseUs) {
      ++stats_.shortPulses;
      return;
    }
    Erase();
    ++stats_.erases;
    return;
  }
  if (row == kRowSecurity) {
    if (widthUs < kProgramPulseUs) {
      ++stats_.shortPulses;
      return;
    }
    secured_ = true;
    return;
  }
  if (frameBits_ < 48) {
    ++stats_.shortFrames;
    return;
  }
  if (row >= rows_ || column >= columns_) return;
  if (widthUs < kProgramPulseUs) {
    ++stats_.shortPulses;
    return;
  }
  // Programming can only clear bits: 0xFFFFFFF0 programmed with 0xFFFFFF3C becomes 0xFFFFFF30.
  // Getting a 1 back takes an erase.
  cells_[Index(row, column)] &= data;
  ++version_;
  ++stats_.programs;
}

std::optional<bool> SimFuseArray::Output(int pin) const {
  if (edit_) {
    if (pin == kPinSdout) return (out_ & 1) != 0;
    return std::nullopt;
  }
  return LogicOutput(pin);
}

// ---- SimGal16V8 -----------------------------------------------------------------------------

SimGal16V8::SimGal16V8() : SimFuseArray("GAL16V8", kRows, kColumns) {}

// Fuse 100 gives row 3, bit 4; fuse 2090 is signature fuse 34 and gives row 65, column 1, bit 2.
// The outputs are left unwritten when the result is false.
bool SimGal16V8::FuseCell(int fuse, int* row, int* column, int* bit) {
  int r = 0;
  int c = 0;
  int b = 0;
  if (fuse < 0 || fuse >= kFuseCount) return false;
  if (fuse < kXorFuse) {
    r = fuse / 32;
    b = fuse % 32;
  } else if (fuse < kSignatureFuse) {
    r = 64;
    b = fuse - kXorFuse;
  } else if (fuse < kAc1Fuse) {
    r = 65;
    c = (fuse - kSignatureFuse) / 32;
    b = (fuse - kSignatureFuse) % 32;
  } else if (fuse < kPtdFuse) {
    r = 66;
    b = fuse - kAc1Fuse;
  } else if (fuse < kSynFuse) {
    r = 67;
    c = (fuse - kPtdFuse) / 32;
    b = (fuse - kPtdFuse) % 32;
  } else {
    r = 68;
    b = fuse - kSynFuse;
  }
  *row = r;
  *column = c;
  *bit = b;
  return true;
}

// Version() starts at 1 and cacheVersion_ at 0, so the first call builds the list. Later calls
// rebuild it in place, which changes what an earlier returned reference shows.
const std::vector<uint8_t>& SimGal16V8::Fuses() const {
  if (cacheVersion_ != Version()) {
    cache_.assign(kFuseCount, 1);
    for (int f = 0; f < kFuseCount; ++f) {
      int row = 0;
      int column = 0;
      int bit = 0;
      FuseCell(f, &row, &column, &bit);
      cache_[static_cast<size_t>(f)] = static_cast<uint8_t>((Cell(row, column) >> bit) & 1);
    }
    cacheVersion_ = Version();
  }
  return cache_;
}

// Starts from an erased array, since the loop only clears bits; this also lifts the security fuse.
// Entries beyond kFuseCount are ignored.
void SimGal16V8::LoadFuses(const std::vector<uint8_t>& fuses) {
  Erase();
  for (int f = 0; f < kFuseCount && static_cast<size_t>(f) < fuses.size(); ++f) {
    int row = 0;
    int column = 0;
    int bit = 0;
    FuseCell(f, &row, &column, &bit);
    if (fuses[static_cast<size_t>(f)] == 0) SetCell(row, column, Cell(row, column) & ~(1u << bit));
  }
}

void SimGal16V8::StickFuse(int fuse, int value) {
  int row = 0;
  int column = 0;
  int bit = 0;
  if (FuseCell(fuse, &row, &column, &bit)) StickBit(row, column, bit, value);
}

int SimGal16V8::Fuse(int fuse) const {
  const std::vector<uint8_t>& fuses = Fuses();
  return fuse >= 0 && fuse < kFuseCount ? fuses[static_cast<size_t>(fuse)] : 1;
}

bool SimGal16V8::Term(int term, const bool lines[16]) const {
  if (Fuse(kPtdFuse + term) == 0) return false;
  for (int column = 0; column < 32; ++column) {
    if (Fuse(term * 32 + column) != 0) continue;
    const bool value = lines[column / 2] != ((column & 1) != 0);
    if (!value) return false;
  }
  return true;
}

void SimGal16V8::ApplyLogic(std::span<const SimPinInput> pins, bool powered) {
  if (!powered) {
    wasPowered_ = false;
    std::fill(std::begin(enabled_), std::end(enabled_), false);
    return;
  }
  if (!wasPowered_) {
    wasPowered_ = true;
    std::fill(std::begin(q_), std::end(q_), false);
    // Taking the present level as the old one keeps a clock that is already high at power-up from
    // counting as an edge.
    clock_ = High(pins, 1);
  }
  const bool syn = Fuse(kSynFuse) != 0;
  const bool oe = !High(pins, 11);
  bool lines[16] = {};
  for (int k = 0; k < 16; k += 2)
    lines[k] = High(pins, 2 + k / 2);
  // The sums (after polarity) of every output cell for the lines as they stand.
  const auto evaluate = [&](bool sums[8]) {
    for (int n = 0; n < 8; ++n) {
      const bool registered = !syn && Fuse(kAc1Fuse + n) == 0;
      const bool oeTerm = Fuse(kAc1Fuse + n) != 0;
      bool sum = false;
      // With AC1 at 1, term 8n is the output enable and must stay out of the sum.
      for (int t = oeTerm ? 1 : 0; t < 8; ++t)
        sum = sum || Term(8 * n + t, lines);
      const bool value = Fuse(kXorFuse + n) != 0 ? sum : !sum;
      sums[n] = value;
      if (registered) {
        enabled_[n] = oe;
        // The pin shows the stored bit, while sums[n] holds the value waiting for the next clock
        // edge.
        level_[n] = q_[n];
      } else {
        enabled_[n] = oeTerm ? Term(8 * n, lines) : true;
        level_[n] = value;
      }
    }
  };
  const auto feedback = [&] {
    for (int n = 0; n < 8; ++n) {
      const bool registered = !syn && Fuse(kAc1Fuse + n) == 0;
      const int pin = 19 - n;
      // A disabled combinational output feeds back whatever the outside drives on its pin, so the
      // pin can serve as an input.
      lines[2 * n + 1] = registered ? q_[n] : (enabled_[n] ? level_[n] : High(pins, pin));
    }
    if (syn) {
      lines[1] = High(pins, 1);
      lines[15] = High(pins, 11);
    }
  };
  bool sums[8] = {};
  // Combinational feedback settles within a few rounds; a loop that oscillates stops after
  // the last round as it stands.
  for (int round = 0; round < 8; ++round) {
    feedback();
    const bool before[8] = {enabled_[0], enabled_[1], enabled_[2], enabled_[3],
                            enabled_[4], enabled_[5], enabled_[6], enabled_[7]};
    const bool levels[8] = {level_[0], level_[1], level_[2], level_[3],
                            level_[4], level_[5], level_[6], level_[7]};
    evaluate(sums);
    // Stops once a round leaves the enables and levels unchanged, but not before the second round.
    if (std::equal(std::begin(before), std::end(before), std::begin(enabled_)) &&
        std::equal(std::begin(levels), std::end(levels), std::begin(level_)) && round > 0) {
      break;
    }
  }
  const bool clock = High(pins, 1);
  if (!syn && clock && !clock_) {
    // All registers load from sums computed before the edge, so a register fed by another takes
    // its old value, as a shift register needs.
    for (int n = 0; n < 8; ++n) {
      if (Fuse(kAc1Fuse + n) == 0) q_[n] = sums[n];
    }
    // The new register values must reach the pins and the combinational cells that depend on them,
    // so the logic settles again.
    for (int round = 0; round < 8; ++round) {
      feedback();
      evaluate(sums);
    }
  }
  clock_ = clock;
}

std::optional<bool> SimGal16V8::LogicOutput(int pin) const {
  if (!Powered() || pin < 12 || pin > 19) return std::nullopt;
  // Pin 19 is cell 0 and pin 12 is cell 7.
  const int n = 19 - pin;
  if (!enabled_[n]) return std::nullopt;
  return level_[n];
}

}  // namespace zx
