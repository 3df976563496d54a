// The box's flash routines (see sim_routines_flash.h and sim/README.md, "Flash routines").
#include "sim/sim_routines_flash.h"

#include <algorithm>
#include <vector>

#include "sim/sim_box.h"
#include "sim/sim_flash.h"

namespace zx {

namespace {

bool gPinLevel = false;
bool gStopAtFirstWord = false;
uint64_t gWorkUs = 0;

// Time the routine spends per bus cycle (ns) and between two status polls (us).
constexpr uint64_t kCycleNs = 100;
constexpr uint64_t kWordPollUs = 4;
constexpr int kWordPolls = 250;  // 1 ms: past every part's program time limit
constexpr uint64_t kPagePollUs = 100;
constexpr int kPagePolls = 200;  // 20 ms
constexpr uint16_t kDq7 = 0x80;
constexpr uint16_t kDq5 = 0x20;

// The wiring table the device script uploads at kFlashWiringAddress.
struct Wiring {
  int pinCount = 0;
  int bits = 0;
  std::vector<int> address;
  std::vector<int> data;
  int ce = 0, oe = 0, we = 0;
  uint32_t unlock1 = 0, unlock2 = 0;
  uint32_t pageWords = 0;

  bool Parse(const std::vector<uint8_t>& code) {
    size_t at = 0;
    auto take = [&](int* out) {
      if (at >= code.size()) return false;
      *out = code[at++];
      return true;
    };
    auto take16 = [&](uint32_t* out) {
      if (at + 2 > code.size()) return false;
      *out = static_cast<uint32_t>(code[at] | code[at + 1] << 8);
      at += 2;
      return true;
    };
    if (code.size() < 8 || code[0] != 'Z' || code[1] != 'X' || code[2] != 'F' || code[3] != 'W' ||
        code[4] != 1) {
      return false;
    }
    at = 5;
    int n = 0;
    if (!take(&pinCount) || !take(&bits) || !take(&n)) return false;
    if ((bits != 8 && bits != 16) || n < 1 || n > 24 || pinCount < 2 || pinCount > 48) return false;
    address.assign(static_cast<size_t>(n), 0);
    data.assign(static_cast<size_t>(bits), 0);
    for (int& pin : address)
      if (!take(&pin)) return false;
    for (int& pin : data)
      if (!take(&pin)) return false;
    if (!take(&ce) || !take(&oe) || !take(&we) || !take16(&unlock1) || !take16(&unlock2) ||
        !take16(&pageWords)) {
      return false;
    }
    auto valid = [this](int pin) { return pin >= 1 && pin <= pinCount; };
    return std::all_of(address.begin(), address.end(), valid) &&
           std::all_of(data.begin(), data.end(), valid) && valid(ce) && valid(oe) && valid(we);
  }
};

// The chip as a routine reaches it: bus cycles on the wired pins, at the routine's time.
class FlashBus {
 public:
  bool Attach(SimBox& box) {
    box_ = &box;
    const auto it = box.Uploaded().find(kFlashWiringAddress);
    if (it == box.Uploaded().end() || !wiring_.Parse(it->second)) return false;
    auto position = [this](int pin) {
      return SimSocket::PositionOf(pin, wiring_.pinCount, SimPlacement::Correct());
    };
    for (int pin : wiring_.address)
      addressPos_.push_back(position(pin));
    for (int pin : wiring_.data)
      dataPos_.push_back(position(pin));
    cePos_ = position(wiring_.ce);
    oePos_ = position(wiring_.oe);
    wePos_ = position(wiring_.we);
    ceAtCall_ = cePos_ >= 0 ? box.Socket().Logic(cePos_) : 1;
    // The chip sits as the table says: the cycles go to it as its pins would carry them.
    auto* chip = dynamic_cast<SimNorFlash*>(box.Socket().Chip());
    if (chip != nullptr && !gPinLevel && chip->PinCount() == wiring_.pinCount) {
      const SimFlashConfig& c = chip->Config();
      const SimSocket& socket = box.Socket();
      bool wired = c.addressPins.size() == wiring_.address.size() &&
                   c.dataPins.size() == wiring_.data.size();
      auto same = [&](int at, int chipPin) { return at >= 0 && socket.ChipPinAt(at) == chipPin; };
      for (size_t i = 0; wired && i < addressPos_.size(); ++i)
        wired = same(addressPos_[i], c.addressPins[i]);
      for (size_t i = 0; wired && i < dataPos_.size(); ++i)
        wired = same(dataPos_[i], c.dataPins[i]);
      wired = wired && same(cePos_, c.cePin) && same(oePos_, c.oePin) && same(wePos_, c.wePin);
      if (wired) chip_ = chip;
    }
    startUs_ = std::max(startUs_, box.TimeUs());
    return true;
  }

  const Wiring& Table() const { return wiring_; }
  int Bytes() const { return wiring_.bits / 8; }
  uint16_t Erased() const { return wiring_.bits == 16 ? 0xFFFF : 0xFF; }

  // The routine's time: the later of the box's time and the end of what it did last.
  void Begin() {
    const uint64_t now = box_->TimeUs();
    if (now > NowUs()) {
      startUs_ = now;
      ns_ = 0;
    }
  }
  uint64_t NowUs() const { return startUs_ + ns_ / 1000; }
  void Wait(uint64_t us) { ns_ += us * 1000; }
  // A unit of work begun at `begunUs` (the routine's time) lasts the routines' work time in
  // all (SetFlashRoutineWorkUs) when it took less.
  void LastWorkTime(uint64_t begunUs) {
    if (NowUs() < begunUs + gWorkUs) Wait(begunUs + gWorkUs - NowUs());
  }
  // The box's time goes on to the routine's: it stays busy for the time the routine spent.
  void End() { box_->WorkedUntil(NowUs()); }

  void Write(uint32_t address, uint16_t data) {
    ns_ += kCycleNs;
    if (chip_ != nullptr) {
      chip_->BusWrite(address, data, NowUs());
      return;
    }
    SimSocket& s = box_->Socket();
    Drive(s, addressPos_, address);
    Drive(s, dataPos_, data);
    s.SetLogic(oePos_, 1);
    s.SetLogic(cePos_, 0);
    s.SetLogic(wePos_, 1);
    s.Evaluate(NowUs());
    s.SetLogic(wePos_, 0);
    s.Evaluate(NowUs());
    s.SetLogic(wePos_, 1);
    s.Evaluate(NowUs());
  }

  uint16_t Read(uint32_t address) {
    ns_ += kCycleNs;
    if (chip_ != nullptr) return chip_->BusRead(address, NowUs());
    SimSocket& s = box_->Socket();
    for (int position : dataPos_)
      s.SetLogic(position, 2);
    Drive(s, addressPos_, address);
    s.SetLogic(wePos_, 1);
    s.SetLogic(cePos_, 0);
    s.SetLogic(oePos_, 0);
    s.Evaluate(NowUs());
    uint16_t value = 0;
    for (size_t bit = 0; bit < dataPos_.size(); ++bit) {
      if (s.ReadLevel(dataPos_[bit])) value = static_cast<uint16_t>(value | 1u << bit);
    }
    s.SetLogic(oePos_, 1);
    s.Evaluate(NowUs());
    return value;
  }

  // The part at rest: /OE and /WE high, the data pins released and /CE back where the script
  // had it when it called the routine (the script selects and deselects the part; a cycle only
  // takes /CE low). Through the pins, also where the cycles went straight to the chip: the
  // pins end as the routine's would.
  void Rest() {
    ns_ += kCycleNs;
    SimSocket& s = box_->Socket();
    for (int position : dataPos_)
      s.SetLogic(position, 2);
    s.SetLogic(cePos_, ceAtCall_);
    s.SetLogic(oePos_, 1);
    s.SetLogic(wePos_, 1);
    s.Evaluate(NowUs());
  }

  // One word programmed with the unlock cycles and checked by data polling and a read back.
  bool ProgramWord(uint32_t address, uint16_t data) {
    Unlock(0xA0);
    Write(address, data);
    for (int poll = 0; poll < kWordPolls; ++poll) {
      Wait(kWordPollUs);
      const uint16_t status = Read(address);
      if ((status & kDq7) == (data & kDq7)) return Read(address) == data;
      if (status & kDq5) {
        if ((Read(address) & kDq7) == (data & kDq7)) return Read(address) == data;
        break;
      }
    }
    Write(0, 0xF0);
    return false;
  }

  // A page loaded in one program command, waited for by data polling on its last word and
  // read back.
  bool ProgramPage(uint32_t address, const std::vector<uint16_t>& words) {
    if (words.empty()) return true;
    Unlock(0xA0);
    for (size_t i = 0; i < words.size(); ++i)
      Write(address + static_cast<uint32_t>(i), words[i]);
    const uint32_t last = address + static_cast<uint32_t>(words.size()) - 1;
    bool done = false;
    for (int poll = 0; poll < kPagePolls && !done; ++poll) {
      Wait(kPagePollUs);
      done = (Read(last) & kDq7) == (words.back() & kDq7);
    }
    if (!done) return false;
    for (size_t i = 0; i < words.size(); ++i) {
      if (Read(address + static_cast<uint32_t>(i)) != words[i]) return false;
    }
    return true;
  }

 private:
  void Unlock(uint16_t command) {
    Write(wiring_.unlock1, 0xAA);
    Write(wiring_.unlock2, 0x55);
    Write(wiring_.unlock1, command);
  }
  static void Drive(SimSocket& s, const std::vector<int>& positions, uint32_t value) {
    for (size_t bit = 0; bit < positions.size(); ++bit)
      s.SetLogic(positions[bit], static_cast<int>((value >> bit) & 1));
  }

  SimBox* box_ = nullptr;
  SimNorFlash* chip_ = nullptr;  // set when the chip sits as the table says
  Wiring wiring_;
  std::vector<int> addressPos_;
  std::vector<int> dataPos_;
  int cePos_ = -1, oePos_ = -1, wePos_ = -1;
  int ceAtCall_ = 1;  // the level of /CE the script left when it called the routine
  uint64_t startUs_ = 0;
  uint64_t ns_ = 0;
};

// Every flash routine first takes the start word address in four data bytes (low first).
class FlashRoutine : public SimRoutine {
 public:
  bool Start(SimBox& box) override {
    if (!bus_.Attach(box)) return false;
    box.SetStatusLine(true);
    return true;
  }

  bool Data(SimBox& box, uint8_t byte) override {
    if (addressBytes_ < 4) {
      address_ |= static_cast<uint32_t>(byte) << (8 * addressBytes_);
      ++addressBytes_;
      return true;
    }
    bus_.Begin();
    OnByte(box, byte);
    bus_.End();
    return true;
  }

  Take Command(SimBox& box, uint8_t byte) override {
    if (byte == 0x00) return Take::kFinished;  // the stream is closed
    if (byte == 0x01) {
      Final(box);
      return Take::kTaken;
    }
    return Take::kNotMine;
  }
  bool NeedsClose() const override { return true; }
  // Closed (command 00) or ended by the host: the part is left at rest.
  void Stop(SimBox&) override {
    bus_.Begin();
    bus_.Rest();
    bus_.End();
  }

 protected:
  virtual void OnByte(SimBox& box, uint8_t byte) = 0;
  // Command 01: the result of the last word on the status line (worked out when its last byte
  // came: no bus cycle, no time).
  virtual void Final(SimBox& box) { box.SetStatusLine(true); }

  FlashBus bus_;
  uint32_t address_ = 0;
  int addressBytes_ = 0;
};

// Read: each data byte is answered with the next byte of the words from the start address,
// low byte first.
class ReadRoutine : public FlashRoutine {
  void OnByte(SimBox& box, uint8_t) override {
    if (byte_ == 0) {
      const uint64_t begun = bus_.NowUs();
      word_ = bus_.Read(address_);
      bus_.LastWorkTime(begun);
    }
    box.PresentByte(static_cast<uint8_t>(word_ >> (8 * byte_)));
    if (++byte_ == bus_.Bytes()) {
      byte_ = 0;
      ++address_;
    }
  }
  int byte_ = 0;
  uint16_t word_ = 0;
};

// Blank check: a block is its word count in two data bytes; the status line answers whether
// the words are erased. After a programmed word the next two data bytes fetch the count of
// the block's words after it, and the stream goes on at that word.
class BlankCheckRoutine : public FlashRoutine {
  void OnByte(SimBox& box, uint8_t byte) override {
    if (reportBytes_ > 0) {
      box.PresentByte(static_cast<uint8_t>(left_ >> (8 * (2 - reportBytes_))));
      --reportBytes_;
      return;
    }
    count_ |= static_cast<uint16_t>(byte << (8 * countBytes_));
    if (++countBytes_ < 2) return;
    const int n = static_cast<int16_t>(count_);
    countBytes_ = 0;
    count_ = 0;
    const uint64_t begun = bus_.NowUs();
    bool blank = true;
    for (int i = 0; i < n && blank; ++i) {
      if (bus_.Read(address_) != bus_.Erased()) {
        left_ = static_cast<uint16_t>(n - i - 1);
        reportBytes_ = 2;
        blank = false;
      } else {
        ++address_;
      }
    }
    bus_.LastWorkTime(begun);
    box.SetStatusLine(blank);
  }
  uint16_t count_ = 0;
  int countBytes_ = 0;
  uint16_t left_ = 0;
  int reportBytes_ = 0;
};

// Program and verify: the words follow one another, low byte first; the routine works on a
// word when its last byte is in and tells the word's result on the status line at the first
// byte of the next word (or at command 01 for the last one). A failed word stops the stream:
// the status line goes low and the word then arriving is dropped; the next data bytes read
// the failed word back, and the stream goes on with the dropped word.
class WordStreamRoutine : public FlashRoutine {
 public:
  explicit WordStreamRoutine(bool program) : program_(program) {}

 private:
  void OnByte(SimBox& box, uint8_t byte) override {
    if (readBack_ > 0) {
      const int i = bus_.Bytes() - readBack_;
      if (i == 0) {
        const uint64_t begun = bus_.NowUs();
        readWord_ = bus_.Read(readAddress_);
        bus_.LastWorkTime(begun);
      }
      box.PresentByte(static_cast<uint8_t>(readWord_ >> (8 * i)));
      if (--readBack_ == 0) box.SetStatusLine(true);
      return;
    }
    if (byte_ == 0) {
      if (pending_ && !pendingOk_) {
        StopAt(box, pendingAddress_);
        return;
      }
      if (gStopAtFirstWord && !started_) {
        // A routine that fails before its first word: it stops at the stream's first byte.
        started_ = true;
        StopAt(box, address_);
        return;
      }
      started_ = true;
      box.SetStatusLine(true);
    }
    word_ = static_cast<uint16_t>(word_ | byte << (8 * byte_));
    if (++byte_ < bus_.Bytes()) return;
    const uint64_t begun = bus_.NowUs();
    pendingOk_ = program_ ? bus_.ProgramWord(address_, word_) : bus_.Read(address_) == word_;
    bus_.LastWorkTime(begun);
    pendingAddress_ = address_;
    pending_ = true;
    ++address_;
    byte_ = 0;
    word_ = 0;
  }

  void Final(SimBox& box) override {
    if (pending_ && !pendingOk_) {
      StopAt(box, pendingAddress_);
      return;
    }
    pending_ = false;
    box.SetStatusLine(true);
  }

  void StopAt(SimBox& box, uint32_t failed) {
    box.SetStatusLine(false);
    pending_ = false;
    readAddress_ = failed;
    readBack_ = bus_.Bytes();
    byte_ = 0;
    word_ = 0;
  }

  bool program_;
  bool started_ = false;  // the stream's first word has arrived
  int byte_ = 0;
  uint16_t word_ = 0;
  bool pending_ = false;
  bool pendingOk_ = true;
  uint32_t pendingAddress_ = 0;
  int readBack_ = 0;
  uint32_t readAddress_ = 0;
  uint16_t readWord_ = 0;
};

// Page program: pages of the wiring table's words per page follow one another; a page is
// programmed when its last byte is in, and the status line then tells its result. After a
// failed page the routine takes no more data.
class PageRoutine : public FlashRoutine {
  void OnByte(SimBox& box, uint8_t byte) override {
    if (failed_) return;
    const uint32_t pageWords = std::max<uint32_t>(bus_.Table().pageWords, 1);
    word_ = static_cast<uint16_t>(word_ | byte << (8 * byte_));
    if (++byte_ < bus_.Bytes()) return;
    page_.push_back(word_);
    byte_ = 0;
    word_ = 0;
    if (page_.size() < pageWords) return;
    const uint64_t begun = bus_.NowUs();
    const bool ok = bus_.ProgramPage(address_, page_);
    bus_.LastWorkTime(begun);
    address_ += pageWords;
    page_.clear();
    failed_ = !ok;
    box.SetStatusLine(ok);
  }
  int byte_ = 0;
  uint16_t word_ = 0;
  std::vector<uint16_t> page_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<SimRoutine> MakeFlashReadRoutine() {
  return std::make_unique<ReadRoutine>();
}
std::unique_ptr<SimRoutine> MakeFlashBlankCheckRoutine() {
  return std::make_unique<BlankCheckRoutine>();
}
std::unique_ptr<SimRoutine> MakeFlashProgramRoutine() {
  return std::make_unique<WordStreamRoutine>(true);
}
std::unique_ptr<SimRoutine> MakeFlashVerifyRoutine() {
  return std::make_unique<WordStreamRoutine>(false);
}
std::unique_ptr<SimRoutine> MakeFlashPageRoutine() {
  return std::make_unique<PageRoutine>();
}

void SetFlashRoutinesPinLevel(bool pinLevel) {
  gPinLevel = pinLevel;
}

void SetFlashStreamStopsAtFirstWord(bool stop) {
  gStopAtFirstWord = stop;
}

void SetFlashRoutineWorkUs(uint64_t us) {
  gWorkUs = us;
}

}  // namespace zx
