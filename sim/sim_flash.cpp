/*
 * Models a NOR flash with two routes into one command decoder: Apply derives cycles from pin
 * levels, while BusWrite and BusRead submit whole cycles, and both reach Command and ReadCycle.
 * Command recognises the unlock sequences and starts at most one operation, held in op_. Nothing
 * runs in the background: Advance compares the latest time with the operation's end and applies
 * the result once it has passed, so it has to run before the state is used. ReadCycle picks
 * status, codes or cells from that state. The functions at the top build the configurations that
 * supply pins, sizes and times.
 */
#include "sim/sim_flash.h"

#include <algorithm>
#include <utility>

namespace zx {

namespace {

enum PinRole { kRoleSignal, kRoleSupply, kRoleGround, kRoleNoConnect };

constexpr uint16_t kCmdReset = 0xF0;
constexpr uint16_t kCmdUnlock1 = 0xAA;
constexpr uint16_t kCmdUnlock2 = 0x55;
constexpr uint16_t kCmdProgram = 0xA0;
constexpr uint16_t kCmdAutoselect = 0x90;
constexpr uint16_t kCmdEraseSetup = 0x80;
constexpr uint16_t kCmdChipErase = 0x10;
constexpr uint16_t kCmdSectorErase = 0x30;
constexpr uint16_t kCmdSecureEnter = 0x88;

constexpr uint16_t kDq7 = 0x80;
constexpr uint16_t kDq6 = 0x40;
constexpr uint16_t kDq5 = 0x20;
constexpr uint16_t kDq3 = 0x08;

}  // namespace

SimFlashConfig FlashDip32(const char* name, int addressBits) {
  // Indexed by address bit, so addressBits must not exceed 19. A smaller part uses the front of
  // the table: with 17 lines, pins 30 and 1 stay unconnected and the part has 0x20000 words.
  static constexpr int kAddress[19] = {12, 11, 10, 9,  8,  7, 6, 5,  27, 26,
                                       23, 25, 4,  28, 29, 3, 2, 30, 1};
  SimFlashConfig c;
  c.name = name;
  c.pinCount = 32;
  c.addressPins.assign(kAddress, kAddress + addressBits);
  c.dataPins = {13, 14, 15, 17, 18, 19, 20, 21};
  c.cePin = 22;
  c.oePin = 24;
  c.wePin = 31;
  c.vccPin = 32;
  c.gndPin = 16;
  for (int bit = addressBits; bit < 19; ++bit)
    c.noConnectPins.push_back(kAddress[bit]);
  c.words = 1u << addressBits;
  return c;
}

SimFlashConfig Flash29F040() {
  SimFlashConfig c = FlashDip32("29F040", 19);
  c.sectorWords.assign(8, 0x10000);
  c.maker = 0x01;
  c.device = 0xA4;
  return c;
}

SimFlashConfig Flash29F002B() {
  SimFlashConfig c = FlashDip32("29F002B", 18);
  // The sizes add up to the 0x40000 words of 18 address lines and put the sector starts at 0,
  // 0x4000, 0x6000, 0x8000 and 0x20000.
  c.sectorWords = {0x4000, 0x2000, 0x2000, 0x18000, 0x20000};
  c.maker = 0x01;
  c.device = 0x34;
  return c;
}

SimFlashConfig Flash29C010() {
  SimFlashConfig c = FlashDip32("29C010", 17);
  c.sectorWords.assign(32, 0x1000);
  c.maker = 0xBF;
  c.device = 0x07;
  c.unlock1 = 0x5555;
  c.unlock2 = 0x2AAA;
  // The unlock addresses need 15 bits here. Under the default mask 0x5555 would shrink to 0x555
  // and never match.
  c.unlockMask = 0x7FFF;
  c.pageWords = 128;
  c.pageProgramUs = 5000;
  return c;
}

SimFlashConfig Flash29F16KW() {
  SimFlashConfig c;
  c.name = "29F16KW";
  c.pinCount = 40;
  for (int bit = 0; bit < 13; ++bit)
    c.addressPins.push_back(22 + bit);
  // Data lines run downwards: bits 0 to 7 on pins 19 to 12, bits 8 to 15 on pins 10 to 3, with pin
  // 11 between them unconnected.
  for (int bit = 0; bit < 8; ++bit)
    c.dataPins.push_back(19 - bit);
  for (int bit = 8; bit < 16; ++bit)
    c.dataPins.push_back(10 - (bit - 8));
  c.wePin = 1;
  c.cePin = 2;
  c.oePin = 21;
  c.gndPin = 20;
  c.vccPin = 40;
  c.noConnectPins = {11, 35, 36, 37, 38, 39};
  c.words = 0x2000;
  c.sectorWords = {0x1000, 0x1000};
  c.maker = 0x0001;
  c.device = 0x227E;
  // Without their own entries, 0xE and 0xF would decode by their low two bits, as sector
  // protection and 0.
  c.autoselect = {{0x0, 0x0001}, {0x1, 0x227E}, {0xE, 0x2213}, {0xF, 0x2201}};
  c.secureWords = 0x80;
  return c;
}

SimNorFlash::SimNorFlash(SimFlashConfig config) : config_(std::move(config)) {
  cells_.resize(config_.words);
  EraseAll();  // a new part comes erased
  secure_.assign(config_.secureWords, config_.Erased());
  uint32_t start = 0;
  for (uint32_t size : config_.sectorWords) {
    sectorStart_.push_back(start);
    start += size;
  }
  // A configuration without sector sizes becomes one sector from word 0, so the protection flags
  // still have an entry.
  if (sectorStart_.empty()) sectorStart_.push_back(0);
  protected_.assign(sectorStart_.size(), false);
  roleOfPin_.assign(static_cast<size_t>(config_.pinCount + 1), kRoleSignal);
  dataBitOfPin_.assign(static_cast<size_t>(config_.pinCount + 1), -1);
  // Pins left at 0 or beyond the package are dropped instead of being written into the table.
  auto set = [this](int pin, int role) {
    if (pin >= 1 && pin <= config_.pinCount) roleOfPin_[static_cast<size_t>(pin)] = role;
  };
  set(config_.vccPin, kRoleSupply);
  set(config_.gndPin, kRoleGround);
  for (int pin : config_.noConnectPins)
    set(pin, kRoleNoConnect);
  for (size_t bit = 0; bit < config_.dataPins.size(); ++bit) {
    const int pin = config_.dataPins[bit];
    if (pin >= 1 && pin <= config_.pinCount)
      dataBitOfPin_[static_cast<size_t>(pin)] = static_cast<int>(bit);
  }
}

SimPinRole SimNorFlash::Role(int pin) const {
  if (pin < 1 || pin > config_.pinCount) return SimPinRole::kNoConnect;
  switch (roleOfPin_[static_cast<size_t>(pin)]) {
    case kRoleSupply:
      return SimPinRole::kSupply;
    case kRoleGround:
      return SimPinRole::kGround;
    case kRoleNoConnect:
      return SimPinRole::kNoConnect;
    default:
      return SimPinRole::kSignal;
  }
}

// ---- cells --------------------------------------------------------------------------------

uint16_t SimNorFlash::MainCell(uint32_t word) const {
  if (word >= cells_.size()) return config_.Erased();
  const uint16_t cell = cells_[word];
  if (stuck_.empty()) return cell;
  const auto it = stuck_.find(word);
  if (it == stuck_.end()) return cell;
  // Stuck bits override the cell on reading and leave the stored value alone: 0xFF with mask 0x01
  // and value 0x00 reads 0xFE.
  return static_cast<uint16_t>((cell & ~it->second.first) | it->second.second);
}

uint16_t SimNorFlash::Effective(uint32_t word) const {
  if (secureMode_) return word < secure_.size() ? secure_[word] : config_.Erased();
  return MainCell(word);
}

uint16_t SimNorFlash::ArrayRead(uint32_t word) const {
  return Effective(word);
}

uint16_t SimNorFlash::AutoselectRead(uint32_t word) const {
  const auto it = config_.autoselect.find(word);
  if (it != config_.autoselect.end()) return it->second;
  switch (word & 3) {
    case 0:
      return config_.maker;
    case 1:
      return config_.device;
    case 2: {
      // The sector comes from the whole address, so its protection can be read at addresses within
      // it whose low two bits are 10.
      const int sector = SectorOf(word);
      return sector >= 0 && protected_[static_cast<size_t>(sector)] ? 1 : 0;
    }
    default:
      return 0;
  }
}

int SimNorFlash::SectorOf(uint32_t word) const {
  if (word >= config_.words) return -1;
  // Finds the first start above the word and steps back one: with starts 0, 0x4000 and 0x6000,
  // word 0x5000 stops at index 2 and gives sector 1.
  const auto it = std::upper_bound(sectorStart_.begin(), sectorStart_.end(), word);
  return static_cast<int>(it - sectorStart_.begin()) - 1;
}

uint16_t SimNorFlash::StatusRead() {
  uint16_t status = 0;
  switch (op_.kind) {
    case Op::kProgram:
    case Op::kPageLoad:
    case Op::kPageProgram:
      // DQ7 shows the opposite of the data's bit 7 until the operation ends: 0x25 gives 0x80, and
      // 0x80 gives 0. In a page load, op_.data is the last word loaded.
      status = static_cast<uint16_t>(~op_.data & kDq7);
      break;
    case Op::kSectorErase:
    case Op::kChipErase:
      // DQ7 stays 0 here, the opposite of the 1 that an erased cell shows.
      status = kDq3;
      break;
    case Op::kNone:
      break;
  }
  if (toggle_) status |= kDq6;
  if (op_.fails && nowUs_ >= op_.endUs) status |= kDq5;
  return status;
}

std::vector<uint8_t> SimNorFlash::Bytes() const {
  std::vector<uint8_t> out;
  const bool wide = config_.Bits() >= 16;
  out.reserve(cells_.size() * (wide ? 2 : 1));
  for (uint32_t word = 0; word < cells_.size(); ++word) {
    const uint16_t v = MainCell(word);
    out.push_back(static_cast<uint8_t>(v));
    if (wide) out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

void SimNorFlash::Load(uint32_t word, std::span<const uint8_t> bytes) {
  const bool wide = config_.Bits() >= 16;
  const size_t step = wide ? 2 : 1;
  // An odd last byte of a 16-bit part is ignored, as are bytes past the last cell. Cells are
  // replaced outright, so unlike programming this can turn a 0 bit into 1.
  for (size_t i = 0; i + step <= bytes.size() && word < cells_.size(); i += step, ++word) {
    cells_[word] = wide ? static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8) : bytes[i];
  }
}

void SimNorFlash::EraseAll() {
  std::fill(cells_.begin(), cells_.end(), config_.Erased());
}

void SimNorFlash::StickBits(uint32_t word, uint16_t mask, uint16_t value) {
  stuck_[word] = {mask, static_cast<uint16_t>(value & mask)};
}

// ---- embedded operations ------------------------------------------------------------------

bool SimNorFlash::Busy(uint64_t nowUs) {
  // Bringing the time up to date first keeps a finished operation from counting as busy. A failed
  // program stays busy until a reset or a power loss.
  Advance(nowUs);
  return op_.kind != Op::kNone;
}

void SimNorFlash::Advance(uint64_t nowUs) {
  nowUs_ = std::max(nowUs_, nowUs);
  if (op_.kind == Op::kNone) return;
  if (op_.fails) {
    // The embedded algorithm cleared what it could before it ran out of time.
    if (!op_.applied && nowUs_ >= op_.endUs) {
      Cell(op_.address) &= op_.data;
      op_.applied = true;
    }
    return;
  }
  if (op_.kind == Op::kPageLoad) {
    // The window restarts with each word accepted. The end is reckoned from the last word, not
    // from this call: a word at 1000 with a 150 us window and 5000 us of programming ends at 6150,
    // so one late call can pass both stages.
    if (nowUs_ - lastLoadUs_ <= config_.pageLoadWindowUs) return;
    op_.kind = Op::kPageProgram;
    op_.endUs = lastLoadUs_ + config_.pageLoadWindowUs + config_.pageProgramUs;
  }
  if (nowUs_ < op_.endUs) return;
  switch (op_.kind) {
    case Op::kProgram:
      Cell(op_.address) &= op_.data;
      break;
    case Op::kPageProgram:
      for (const auto& [address, data] : pageData_) {
        const int sector = secureMode_ ? -1 : SectorOf(address);
        // Protection is checked per word here because the load accepts protected addresses. The
        // secured region has no sectors.
        if (sector >= 0 && protected_[static_cast<size_t>(sector)]) continue;
        if (WordAddress(address)) Cell(address) &= data;
      }
      pageData_.clear();
      ++pagePrograms_;
      break;
    case Op::kSectorErase:
    case Op::kChipErase:
      // Logged on completion, so an erase cut short by a power loss leaves no entry.
      eraseLog_.push_back(op_.kind == Op::kSectorErase ? op_.sector : -1);
      for (int sector = 0; sector < SectorCount(); ++sector) {
        if (op_.kind == Op::kSectorErase && sector != op_.sector) continue;
        if (protected_[static_cast<size_t>(sector)]) continue;
        const uint32_t first = sectorStart_[static_cast<size_t>(sector)];
        const uint32_t end = sector + 1 < SectorCount()
                                 ? sectorStart_[static_cast<size_t>(sector + 1)]
                                 : config_.words;
        std::fill(cells_.begin() + first, cells_.begin() + std::min(end, config_.words),
                  config_.Erased());
      }
      break;
    default:
      break;
  }
  // From here reads no longer show status, and the next operation starts with DQ6 at 0.
  op_ = Op();
  toggle_ = false;
}

void SimNorFlash::StartProgram(uint32_t address, uint16_t data, uint64_t nowUs) {
  mode_ = Mode::kRead;
  if (!WordAddress(address)) return;
  const int sector = secureMode_ ? -1 : SectorOf(address);
  // A protected sector ignores the command.
  if (sector >= 0 && protected_[static_cast<size_t>(sector)]) return;
  op_ = Op();
  op_.kind = Op::kProgram;
  op_.startUs = nowUs;
  op_.address = address;
  op_.data = data;
  // The embedded algorithm ends when the cell reads as the data; bits can only be cleared.
  const uint16_t mask = secureMode_ ? 0 : [&] {
    const auto it = stuck_.find(address);
    return it == stuck_.end() ? uint16_t{0} : it->second.first;
  }();
  // Predicts the final cell: stuck bits keep their value and the others can only fall. A cell of
  // 0x0F given 0xF0 would end as 0x00, so the program fails; given 0x0E it ends normally after
  // programUs.
  const uint16_t after =
      static_cast<uint16_t>(((Effective(address) & data) & ~mask) | (Effective(address) & mask));
  op_.fails = after != data;
  op_.endUs = nowUs + (op_.fails ? config_.programLimitUs : config_.programUs);
}

void SimNorFlash::LoadPageWord(uint32_t address, uint16_t data, uint64_t nowUs) {
  // With 128-word pages, address 0x1234 lies on page 0x24.
  const uint32_t page = address / config_.pageWords;
  if (pageData_.empty()) {
    pageBase_ = page;
  } else if (page != pageBase_) {
    // A word of another page ends the load: the page programs, the word is lost.
    lastLoadUs_ = nowUs - config_.pageLoadWindowUs - 1;
    // The load time, set back by one microsecond more than the window, makes Advance close the
    // load at once.
    Advance(nowUs);
    return;
  }
  // A word loaded twice keeps the later value.
  pageData_[address] = data;
  op_.data = data;
  lastLoadUs_ = nowUs;
}

void SimNorFlash::StartErase(int sector, uint64_t nowUs) {
  mode_ = Mode::kRead;
  bool any = false;
  for (int s = 0; s < SectorCount(); ++s) {
    if ((sector < 0 || s == sector) && !protected_[static_cast<size_t>(s)]) any = true;
  }
  // An erase of protected sectors only never starts.
  if (!any) return;
  op_ = Op();
  op_.kind = sector < 0 ? Op::kChipErase : Op::kSectorErase;
  op_.sector = sector;
  op_.startUs = nowUs;
  op_.endUs = nowUs + (sector < 0 ? config_.chipEraseUs : config_.sectorEraseUs);
}

// Decides one write cycle in a fixed order: a page load or running operation claims it first, then
// a pending data word, a pending region exit and a reset. What remains is matched against the
// unlock sequence.
void SimNorFlash::Command(uint32_t address, uint16_t data, uint64_t nowUs) {
  Advance(nowUs);
  nowUs = nowUs_;  // the part's time never goes back
  // Commands are matched on the low byte alone, while program data keeps all 16 bits.
  const uint8_t byte = static_cast<uint8_t>(data);
  // While the page is open every write is data, so 0xF0 is loaded and does not reset.
  if (op_.kind == Op::kPageLoad) {
    LoadPageWord(address, data, nowUs);
    return;
  }
  if (op_.kind != Op::kNone) {
    // A running operation ignores the bus, except a reset after it ran out of time.
    if (op_.fails && nowUs >= op_.endUs && byte == kCmdReset) {
      op_ = Op();
      toggle_ = false;
    }
    return;
  }
  // Has to come before the reset test, or a data word of 0xF0 could not be programmed.
  if (programNext_) {
    programNext_ = false;
    StartProgram(address, data, nowUs);
    return;
  }
  if (secureExitNext_) {
    secureExitNext_ = false;
    // Another byte falls through and is handled as an ordinary command, still in the secured
    // region.
    if (byte == 0x00) {
      secureMode_ = false;
      return;
    }
  }
  // Ends autoselect and a half-entered sequence, but does not leave the secured region.
  if (byte == kCmdReset) {
    mode_ = Mode::kRead;
    cycle_ = 0;
    erasePrefix_ = 0;
    return;
  }
  // Higher address bits are ignored: under mask 0x7FF, 0x2555 matches 0x555 as well.
  const uint32_t a = address & config_.unlockMask;
  switch (cycle_) {
    case 0:
      cycle_ = (byte == kCmdUnlock1 && a == config_.unlock1) ? 1 : 0;
      if (cycle_ == 0) erasePrefix_ = 0;
      return;
    case 1:
      cycle_ = (byte == kCmdUnlock2 && a == config_.unlock2) ? 2 : 0;
      if (cycle_ == 0) erasePrefix_ = 0;
      return;
    default:
      break;
  }
  cycle_ = 0;
  // The prefix outlives the return of cycle_ to 0, so AA 55 80 AA 55 30 gets this far twice: first
  // to set the prefix, then to use it.
  if (erasePrefix_) {
    erasePrefix_ = 0;
    if (byte == kCmdChipErase && a == config_.unlock1 && !secureMode_) {
      StartErase(-1, nowUs);
    } else if (byte == kCmdSectorErase && !secureMode_) {
      // Needs the full address, since the unlock mask would cut off the bits that tell sectors
      // apart.
      const int sector = SectorOf(address);
      if (sector >= 0) StartErase(sector, nowUs);
    }
    return;
  }
  if (a != config_.unlock1) return;
  switch (byte) {
    case kCmdProgram:
      if (config_.pageWords > 0) {
        mode_ = Mode::kRead;
        op_ = Op();
        op_.kind = Op::kPageLoad;
        op_.startUs = nowUs;
        pageData_.clear();
        // The window runs from the command itself, so a load that gets no word still closes by
        // time.
        lastLoadUs_ = nowUs;
      } else {
        programNext_ = true;
      }
      break;
    case kCmdAutoselect:
      if (secureMode_)
        secureExitNext_ = true;
      else
        mode_ = Mode::kAutoselect;
      break;
    case kCmdEraseSetup:
      erasePrefix_ = 1;
      break;
    case kCmdSecureEnter:
      if (config_.secureWords > 0) secureMode_ = true;
      break;
    default:
      break;
  }
}

// Judged once the pulse is over, by its width. Protecting affects the sector of the address,
// unprotecting the whole chip.
void SimNorFlash::HighVoltageWrite(uint32_t address, bool unprotect, uint64_t widthUs) {
  if (!unprotect) {
    const int sector = SectorOf(address);
    if (sector >= 0 && widthUs >= config_.protectPulseUs)
      protected_[static_cast<size_t>(sector)] = true;
    return;
  }
  // The unprotect pulse works only when every sector is protected first.
  if (widthUs < config_.unprotectPulseUs) return;
  if (std::find(protected_.begin(), protected_.end(), false) != protected_.end()) return;
  std::fill(protected_.begin(), protected_.end(), false);
}

// The order sets the priority: high voltage on A9 shows the codes even during an operation, and
// status hides both codes and cells.
uint16_t SimNorFlash::ReadCycle(uint32_t address, bool a9High) {
  if (a9High) return AutoselectRead(address);
  if (op_.kind != Op::kNone) return StatusRead();
  if (mode_ == Mode::kAutoselect) return AutoselectRead(address);
  return ArrayRead(address);
}

// ---- the bus ------------------------------------------------------------------------------

void SimNorFlash::BusWrite(uint32_t address, uint16_t data, uint64_t nowUs) {
  if (!Working()) return;
  Command(address, data, nowUs);
}

uint16_t SimNorFlash::BusRead(uint32_t address, uint64_t nowUs) {
  if (!Working()) return 0;
  NoteRead(vccVolts_);
  Advance(nowUs);
  // Each call is a new read cycle, so DQ6 flips every time. Advance has run by now, so an
  // operation that just finished gives data instead of status.
  if (op_.kind != Op::kNone) toggle_ = !toggle_;
  return ReadCycle(address, false);
}

// ---- pins ---------------------------------------------------------------------------------

uint32_t SimNorFlash::PinsAddress(std::span<const SimPinInput> pins) const {
  uint32_t address = 0;
  for (size_t bit = 0; bit < config_.addressPins.size(); ++bit) {
    if (pins[static_cast<size_t>(config_.addressPins[bit] - 1)].High()) address |= 1u << bit;
  }
  return address;
}

uint16_t SimNorFlash::PinsData(std::span<const SimPinInput> pins) const {
  uint16_t data = 0;
  for (size_t bit = 0; bit < config_.dataPins.size(); ++bit) {
    if (pins[static_cast<size_t>(config_.dataPins[bit] - 1)].High())
      data = static_cast<uint16_t>(data | 1u << bit);
  }
  return data;
}

void SimNorFlash::Apply(std::span<const SimPinInput> pins, uint64_t nowUs) {
  auto pin = [&pins](int p) -> const SimPinInput& { return pins[static_cast<size_t>(p - 1)]; };
  const SimPinInput& gnd = pin(config_.gndPin);
  const SimPinInput& vcc = pin(config_.vccPin);
  // From 2.0 V the part keeps its state, but commands and outputs need the working range. At 3 V a
  // 4.5 to 5.5 V part still advances a running operation.
  powered_ = gnd.Driven() && gnd.volts < 0.5 && vcc.Driven() && vcc.volts >= 2.0;
  vccVolts_ = vcc.volts;
  vccInRange_ =
      powered_ && vcc.volts >= config_.vccMin - 0.005 && vcc.volts <= config_.vccMax + 0.005;
  if (!powered_) {
    // Power gone: every command, mode and operation with it.
    mode_ = Mode::kRead;
    secureMode_ = false;
    cycle_ = 0;
    erasePrefix_ = 0;
    programNext_ = false;
    secureExitNext_ = false;
    // Discards a result not yet applied. Cells and sector protection outlast the power loss.
    op_ = Op();
    pageData_.clear();
    // Clearing the strobe keeps a write cut off by the power loss from being taken later as a
    // finished cycle.
    writeActive_ = readActive_ = outputsOn_ = false;
    return;
  }
  Advance(nowUs);
  const bool ce = !pin(config_.cePin).High();
  const bool we = !pin(config_.wePin).High();
  const SimPinInput& oePin = pin(config_.oePin);
  const bool oeVid = oePin.HighVoltage();
  const bool oe = !oePin.High();
  const bool a9Vid = config_.addressPins.size() > 9 && pin(config_.addressPins[9]).HighVoltage();

  const bool write = ce && we && !oe;
  if (write && !writeActive_) {
    writeActive_ = true;
    latchedAddress_ = PinsAddress(pins);
    writeStartUs_ = nowUs;
    // Fixed at the start of the strobe, so a voltage that drops before the end does not turn the
    // pulse into a command.
    writeHighVoltage_ = a9Vid && oeVid;
  } else if (!write && writeActive_) {
    writeActive_ = false;
    if (writeHighVoltage_) {
      // Address bit 6 chooses: 0x00 protects, 0x40 unprotects.
      HighVoltageWrite(latchedAddress_, ((latchedAddress_ >> 6) & 1) != 0, nowUs - writeStartUs_);
    } else if (vccInRange_) {
      Command(latchedAddress_, PinsData(pins), nowUs);
    }
  }

  const bool read = ce && oe && !we;
  // Flips on the edge, before the status is fetched below, so a read held low shows a steady DQ6.
  if (read && !readActive_ && op_.kind != Op::kNone) toggle_ = !toggle_;
  readActive_ = read;
  outputsOn_ = read && vccInRange_;
  // Fetched again at every evaluation, so an address that moves during a held read changes the
  // output.
  if (outputsOn_) output_ = ReadCycle(PinsAddress(pins), a9Vid);
}

std::optional<bool> SimNorFlash::Output(int pin) const {
  if (!outputsOn_ || pin < 1 || pin > config_.pinCount) return std::nullopt;
  const int bit = dataBitOfPin_[static_cast<size_t>(pin)];
  if (bit < 0) return std::nullopt;
  return ((output_ >> bit) & 1) != 0;
}

bool SimNorFlash::DrawsOverCurrent(std::span<const SimPinInput> pins) const {
  // A short counts only while the part was powered at the last Apply.
  return SimChip::DrawsOverCurrent(pins) || (shorted_ && powered_);
}

}  // namespace zx
