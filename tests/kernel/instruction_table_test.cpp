// Every instruction of the kernel at the edges of its operands, checked for what it changes and
// for everything it must leave alone.
//
// Each row runs one instruction (a few where a jump needs somewhere to go), then a marker: a
// notice in the log. It starts from a known state in which every variable byte, option,
// configuration item, setting, buffer byte and fuse record holds a pattern; the row names what
// the instruction changes, and every other part of the state must come out as it went in. The
// marker must be logged exactly when the function goes on, so an instruction that runs into the
// next one, or goes on after a failure, fails its row. An accepted row sits at the last value an
// operand takes (a variable, list, setting, block, page, index, offset, width or count), a
// refused row at the first value refused: a refusal ends the function with 0 and gLinkError 3,
// before anything changes. Every instruction has an accepted row, and a refused row for each kind
// of operand that can be out of range.
//
// The accepted rows that talk to the box run again with each of their transfers failing in turn,
// and without a transport: the function must stop at that instruction with 0 and gLinkError 1.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "buffers/buffer.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/link/deadlines.h"
#include "streams/le_bytes.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using zx::test::Bytes;
using zx::test::FakeFuseMap;
using zx::test::Hi;
using zx::test::KernelTest;
using zx::test::Lo;
using zx::test::Words;

constexpr uint16_t kLastVar = KernelTest::kVars - 1;
constexpr uint16_t kNoVar = KernelTest::kVars;
constexpr uint16_t kLastList = KernelTest::kLists - 1;
constexpr uint16_t kNoList = KernelTest::kLists;
constexpr uint16_t kLastSetting = KernelTest::kSettings - 1;
constexpr uint16_t kNoSetting = KernelTest::kSettings;
constexpr uint16_t kAbsentSetting = 3;  // a slot the family code left empty
constexpr uint16_t kLastBlock = KernelTest::kBlocks - 1;
constexpr uint16_t kNoBlock = KernelTest::kBlocks;
constexpr uint16_t kEmptyBlock = 6;  // a slot the script left empty
constexpr uint16_t kLastPage = kMaxOptionPages - 1;
constexpr uint16_t kNoPage = kMaxOptionPages;
constexpr uint16_t kAbsentPage = 1;
constexpr int kBufferSize = 16;
constexpr int kStorage = KernelTest::kVars * TKernelBuf::kBytes;

// What follows every row's code: notice 3 at level 1.
const Words kMarker = {KOP_NOTICE, 3, 1};
const char* const kMarkerLine = "1: Erasing again. ";

// The pattern of byte k of the variable storage: every byte differs from its neighbours.
uint8_t Pattern(size_t k) {
  return static_cast<uint8_t>(k * 7 + 0x13);
}

// ---- the observed state ----------------------------------------------------------------------

struct Observed {
  Bytes vars;  // the whole variable storage
  std::string wire;
  std::vector<std::string> log;
  size_t shellEvents = 0;
  int linkError = 0;
  int errorMsgIndex = 0;
  TOptionBlock options;
  TOptionBlock firstPage;
  TOptionBlock lastPage;
  TConfigMap config;
  std::vector<std::pair<int32_t, int32_t>> settings;  // value and effective value of each slot
  Bytes buffer;
  int bufferModified = 0;
  std::vector<Bytes> fuses;
  int fuseSelected = 0;
  int fuseConversions = 0;
  std::array<uint8_t, zx::kDacChannels> shadow{};
  std::array<uint32_t, 6> deadlines{};  // comm, poll and user timer: limit and start each
  std::array<int64_t, 7> loop{};        // active, mask, index, count, current, start, exit

  uint8_t* Var(int i) { return vars.data() + TKernelBuf::kBytes * i; }
  uint32_t Value(int i) { return zx::le::Get32(Var(i)); }
  void SetValue(int i, uint32_t v) { zx::le::Put32(Var(i), v); }
  void SetBytes(int i, size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), Var(i) + offset);
  }
  int Bit(int i, unsigned bit) { return (Var(i)[bit >> 3] >> (bit & 7)) & 1; }
  void SetBit(int i, unsigned bit, int value) {
    uint8_t& b = Var(i)[(bit >> 3) & 31];
    b = static_cast<uint8_t>(value ? b | (1u << (bit & 7)) : b & ~(1u << (bit & 7)));
  }
  void CommLimit(uint32_t ms) { deadlines[0] = ms; }
  void UserLimit(uint32_t ms) { deadlines[4] = ms; }
};

// Where two storages differ, byte by byte: "v1[3] 0x12 (want 0x34)".
std::string VarDifferences(const Bytes& got, const Bytes& want) {
  std::string out;
  for (size_t k = 0; k < got.size() && k < want.size(); ++k) {
    if (got[k] == want[k]) continue;
    char item[80];
    std::snprintf(item, sizeof item, "%sv%zu[%zu] 0x%02X (want 0x%02X)", out.empty() ? "" : ", ",
                  k / TKernelBuf::kBytes, k % TKernelBuf::kBytes, got[k], want[k]);
    out += item;
  }
  return out;
}

void ExpectObserved(const Observed& got, const Observed& want) {
  EXPECT_EQ(VarDifferences(got.vars, want.vars), "") << "the variables";
  EXPECT_EQ(got.wire, want.wire) << "the wire";
  EXPECT_EQ(got.log, want.log) << "the log";
  EXPECT_EQ(got.shellEvents, want.shellEvents) << "what the shell was told";
  EXPECT_EQ(got.linkError, want.linkError) << "gLinkError";
  EXPECT_EQ(got.errorMsgIndex, want.errorMsgIndex) << "gErrorMsgIndex";
  EXPECT_TRUE(got.options == want.options) << "the operation options";
  EXPECT_TRUE(got.firstPage == want.firstPage) << "option page 0";
  EXPECT_TRUE(got.lastPage == want.lastPage) << "the last option page";
  EXPECT_TRUE(got.config == want.config) << "the configuration block";
  EXPECT_EQ(got.settings, want.settings) << "the settings (value, effective value)";
  EXPECT_EQ(got.buffer, want.buffer) << "the data buffer";
  EXPECT_EQ(got.bufferModified, want.bufferModified) << "the data buffer's modified flag";
  EXPECT_EQ(got.fuses, want.fuses) << "the fuse records";
  EXPECT_EQ(got.fuseSelected, want.fuseSelected) << "the fuse code selected";
  EXPECT_EQ(got.fuseConversions, want.fuseConversions) << "the fuse map conversions";
  EXPECT_EQ(got.shadow, want.shadow) << "gDacShadow";
  EXPECT_EQ(got.deadlines, want.deadlines) << "the deadlines (limit, start: comm, poll, user)";
  EXPECT_EQ(got.loop, want.loop) << "the FOR-EACH state";
}

// ---- rows -----------------------------------------------------------------------------------

class InstructionTable;
using Setup = std::function<void(InstructionTable&)>;
using Change = std::function<void(Observed&)>;

struct Row {
  std::string name;
  Words code;
  Setup before;        // after the pattern is laid out
  Change after;        // what the code changes (the wire included); empty: nothing
  uint32_t result;     // the function's result; 0: it stops at the instruction
  int16_t error;       // gLinkError after it
  bool goesOn;         // the marker runs
  bool talks = false;  // its first instruction talks to the box (Sends)
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Accepted: result 1, the function goes on.
Row Takes(std::string name, Words code, Setup before = nullptr, Change after = nullptr) {
  return {std::move(name), std::move(code), std::move(before), std::move(after), 1, 0, true};
}
// Accepted, with exactly these bytes on the wire.
Row Sends(std::string name, Words code, Setup before, std::string wire, Change after = nullptr) {
  Change both = [wire = std::move(wire), after = std::move(after)](Observed& o) {
    o.wire = wire;
    if (after) after(o);
  };
  Row row = Takes(std::move(name), std::move(code), std::move(before), std::move(both));
  row.talks = true;
  return row;
}
// Refused: 0, gLinkError 3, nothing changed.
Row Refuses(std::string name, Words code, Setup before = nullptr) {
  return {std::move(name), std::move(code), std::move(before), nullptr, 0, kLinkBadOpcode, false};
}

// ---- the fixture ----------------------------------------------------------------------------

class InstructionTable : public KernelTest {
 public:
  InstructionTable() { Prepare(); }
  ~InstructionTable() override {
    gKernelState.dataBuffer = nullptr;
    gKernelState.fuseMap = nullptr;
  }

  // Every table, variable and record to its pattern; the driver and the shell empty.
  void Prepare() {
    drv.Clear();
    drv.answers.clear();
    drv.replies.clear();
    drv.statuses.clear();
    drv.calls = 0;
    drv.failAtCall = 0;
    shell.Clear();
    shell.events.clear();
    for (int16_t k = 0; k < kBlocks; ++k)
      TKernel::ClearBlock(k);
    uint8_t* storage = V(0).bytes;
    for (int k = 0; k < kStorage; ++k)
      storage[k] = Pattern(static_cast<size_t>(k));
    SetList(0, {0x10, 0x14, 0x18});
    SetList(1, {0x44, 0xFC, 0x48});
    for (int i = 2; i < kLastList; ++i)
      SetList(i, {});
    SetList(kLastList, {0x20});
    std::fill(gKernelState.settings.begin(), gKernelState.settings.end(), nullptr);
    settings.clear();
    Voltage(0, 500, zx::kDacVcc);               // code 100
    Voltage(1, 1250, zx::kDacVhh2);             // code 145
    Time(2, 25);                                // 25 us
    Voltage(4, 1000, zx::kDacVcc);              // code 200
    Time(5, 100, kUnitTenthMillisecond);        // 10 000 us
    Voltage(6, 1000, zx::kDacVhh1a);            // code 113
    Voltage(kLastSetting, 1300, zx::kDacVhh2);  // code 150, also a time of 150 us
    OptionPattern(kernel->Header().optionArea.block, 1);
    FreeOptionPages();
    gOptionPages[0] = new TOptionBlock();
    OptionPattern(*gOptionPages[0], 2);
    gOptionPages[kLastPage] = new TOptionBlock();
    OptionPattern(*gOptionPages[kLastPage], 3);
    gKernelState.configMap = std::make_unique<TConfigMap>();
    TConfigMap& map = *gKernelState.configMap;
    for (int i = 0; i < kConfigWords; ++i) {
      map.valid[i] = 0xFFFFFFFFu;
      map.options[i] = 0x5A5A0000u + static_cast<uint32_t>(i) * 0x0101u;
      map.numbers[i] = -1000 * (i + 1);
      map.radios[i] = static_cast<int16_t>(i + 7);
    }
    buffer.Resize(kBufferSize);
    for (int a = 0; a < kBufferSize; ++a) {
      const uint8_t b = static_cast<uint8_t>(0xB0 + a);
      buffer.Write(&b, a, 1);
    }
    buffer.modified = 0;
    gKernelState.dataBuffer = &buffer;
    gKernelState.defaultWidth = 2;
    SetFuseMap(2);
    gKernelState.fuseMap = &fuses;
    gDacShadow[0] = 0x11;
    gDacShadow[1] = 0x22;
    gDacShadow[2] = 0x33;
    gDacShadow[3] = 0x44;
    gForEachState = TForEachState();
    gErrorMsgIndex = 0x77;
    gCFunTable = nullptr;
    ResetDeadlines();
    ResetBuiltinDriverImages();
    gLinkError = kLinkOk;
  }

  static void OptionPattern(TOptionBlock& block, int seed) {
    block.checkMask = 0x11111111u * static_cast<uint32_t>(seed);
    block.radioMask = 0x01010101u * static_cast<uint32_t>(seed);
    block.numberMask = 0x10101010u * static_cast<uint32_t>(seed);
    block.optionFlags = 0xA5A5A5A5u ^ static_cast<uint32_t>(seed);
    for (int i = 0; i < kOptionNumbers; ++i)
      block.numbers[i] = (seed << 24) + i * 0x10203;
    for (int i = 0; i < kOptionRadios; ++i)
      block.radioValues[i] = static_cast<uint16_t>((seed << 12) + i);
  }

  // A fuse map of n bitmap bytes whose records hold a pattern.
  void SetFuseMap(int n) {
    fuses = FakeFuseMap(n);
    for (size_t r = 0; r < fuses.records.size(); ++r) {
      for (size_t k = 0; k < fuses.records[r].size(); ++k)
        fuses.records[r][k] = static_cast<uint8_t>(0x40 * r + k * 3 + 1);
    }
  }

  Observed Observe() const {
    Observed o;
    const uint8_t* storage = TKernel::BufVar(0)->bytes;
    o.vars.assign(storage, storage + kStorage);
    o.wire = zx::test::Trace(drv);
    o.log = shell.LevelLines();
    o.shellEvents = shell.events.size();
    o.linkError = gLinkError;
    o.errorMsgIndex = gErrorMsgIndex;
    o.options = kernel->Header().optionArea.block;
    o.firstPage = gOptionPages[0] ? *gOptionPages[0] : TOptionBlock();
    o.lastPage = gOptionPages[kLastPage] ? *gOptionPages[kLastPage] : TOptionBlock();
    o.config = gKernelState.configMap ? *gKernelState.configMap : TConfigMap();
    for (const TFamSetting* s : gKernelState.settings)
      o.settings.emplace_back(s ? s->value : 0, s ? s->effective : 0);
    for (int a = 0; a < buffer.Size(); ++a)
      o.buffer.push_back(buffer.GetByte(a));
    o.bufferModified = buffer.modified;
    o.fuses = fuses.records;
    o.fuseSelected = fuses.selected;
    o.fuseConversions = fuses.conversions;
    std::copy(gDacShadow, gDacShadow + zx::kDacChannels, o.shadow.begin());
    o.deadlines = {gCommTimeout.limit,     gCommTimeout.startTick, gPollTimeout.limit,
                   gPollTimeout.startTick, gUserTimer.limit,       gUserTimer.startTick};
    const TForEachState& f = gForEachState;
    o.loop = {f.active, f.mask, f.index, f.count, f.current, f.loopStart, f.exit};
    return o;
  }

  // Runs a row's code and its marker as block 0 under a 10-second deadline, which is armed
  // before the state is observed, as the call arms it.
  uint32_t RunRow(const Row& row, Observed* before) {
    if (row.before) row.before(*this);
    SetCommTimeoutSeconds(10);
    gLinkError = kLinkOk;
    *before = Observe();
    Words code = row.code;
    code.insert(code.end(), kMarker.begin(), kMarker.end());
    Install(0, code);
    return TKernel::CallFunction(0, 10);
  }

  zx::VirtualClock& Clock() { return clock; }

  TBuffer buffer{kBufferSize, 1};
  FakeFuseMap fuses;
};

// ---- setups and changes ---------------------------------------------------------------------

// Variable i holds the number v (its first 4 bytes).
Setup Set(int i, uint32_t v) {
  return [=](InstructionTable& t) { t.V(i).SetValue(v); };
}
Setup Set(std::vector<std::pair<int, uint32_t>> values) {
  return [=](InstructionTable& t) {
    for (const auto& [i, v] : values)
      t.V(i).SetValue(v);
  };
}
Setup All(std::vector<Setup> setups) {
  return [=](InstructionTable& t) {
    for (const Setup& s : setups)
      s(t);
  };
}
// The FOR-EACH position.
Setup At(int16_t index) {
  return [=](InstructionTable&) { gForEachState.index = index; };
}
// Setting slot 3 holds a voltage, a time or a constant.
Setup Volts(int32_t hundredths, int16_t channel) {
  return [=](InstructionTable& t) { t.Voltage(kAbsentSetting, hundredths, channel); };
}
Setup Constant(int32_t value) {
  return [=](InstructionTable& t) { t.Constant(kAbsentSetting, value); };
}
// Block k holds a data table.
Setup Table(int16_t k, Bytes bytes, TBlockType type = 9) {
  return [=](InstructionTable& t) { t.InstallTable(k, bytes, type); };
}
Setup Shadow(std::array<uint8_t, 4> codes) {
  return [=](InstructionTable&) { std::copy(codes.begin(), codes.end(), gDacShadow); };
}

// Variable i's number becomes v; bytes 4 to 31 stay.
Change Value(int i, uint32_t v) {
  return [=](Observed& o) { o.SetValue(i, v); };
}
Change ByteOf(int i, size_t offset, uint8_t b) {
  return [=](Observed& o) { o.Var(i)[offset] = b; };
}
Change Level(int ch, uint8_t code) {
  return [=](Observed& o) { o.shadow[ch] = code; };
}

// Bytes on one channel as a trace: "D01 D02".
std::string On(char channel, const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    char item[8];
    std::snprintf(item, sizeof item, "%s%c%02X", out.empty() ? "" : " ", channel, bytes[k]);
    out += item;
  }
  return out;
}
std::string On(char channel, const Bytes& bytes) {
  return On(channel, bytes.data(), bytes.size());
}
std::string Join(const std::string& a, const std::string& b) {
  return a.empty() ? b : b.empty() ? a : a + " " + b;
}
// The wire: bytes of a variable as the observed state holds them.
Change VarOnWire(char channel, int i, size_t offset, size_t n) {
  return [=](Observed& o) { o.wire = On(channel, o.Var(i) + offset, n); };
}

// An image whose bytes tell it apart from the placeholders.
Bytes TestImage(size_t size = zx::kPinDriverImageSize) {
  Bytes image(size);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 7 + 1);
  return image;
}

// A pin list of n codes 0, 4, 8 ...
Setup LongList(int list, int n) {
  return [=](InstructionTable&) {
    TPinList* l = TKernel::PinList(list);
    *l = TPinList();
    l->bytes[0] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i)
      l->bytes[1 + i] = static_cast<uint8_t>(4 * i);
  };
}
// The data bytes the pin states of LongList(n) send with the mask bits.
std::string LongListStates(int n, uint64_t mask) {
  Bytes codes;
  for (int i = 0; i < n; ++i)
    codes.push_back(static_cast<uint8_t>(4 * i + ((mask >> i) & 1)));
  return On('D', codes);
}
// The data bytes that read the pins of LongList(n): each code in high impedance.
std::string LongListReads(int n) {
  Bytes codes;
  for (int i = 0; i < n; ++i)
    codes.push_back(static_cast<uint8_t>(4 * i + 2));
  return On('D', codes);
}

// Scripted answers of the driver.
Setup Answers(std::vector<int> bits) {
  return [=](InstructionTable& t) { t.drv.answers.assign(bits.begin(), bits.end()); };
}
Setup Replies(Bytes bytes) {
  return [=](InstructionTable& t) { t.drv.replies.assign(bytes.begin(), bytes.end()); };
}
Setup Statuses(Bytes bytes) {
  return [=](InstructionTable& t) { t.drv.statuses.assign(bytes.begin(), bytes.end()); };
}
Setup ListOf(int i, Bytes codes) {
  return [=](InstructionTable&) {
    TPinList* l = TKernel::PinList(i);
    *l = TPinList();
    l->bytes[0] = static_cast<uint8_t>(codes.size());
    std::copy(codes.begin(), codes.end(), l->bytes + 1);
  };
}
Setup ByteIn(int i, size_t offset, uint8_t b) {
  return [=](InstructionTable& t) { t.V(i).bytes[offset] = b; };
}
Setup NoBuffer() {
  return [](InstructionTable&) { gKernelState.dataBuffer = nullptr; };
}
Setup NoFuseMap() {
  return [](InstructionTable&) { gKernelState.fuseMap = nullptr; };
}
Setup NoConfigMap() {
  return [](InstructionTable&) { gKernelState.configMap.reset(); };
}
// A table of 16-bit entries after their count (the count given, or the number of entries).
Bytes Entries(const std::vector<uint16_t>& entries, int count = -1) {
  Bytes out;
  const uint16_t m = static_cast<uint16_t>(count < 0 ? entries.size() : count);
  out.push_back(static_cast<uint8_t>(m));
  out.push_back(static_cast<uint8_t>(m >> 8));
  for (uint16_t e : entries) {
    out.push_back(static_cast<uint8_t>(e));
    out.push_back(static_cast<uint8_t>(e >> 8));
  }
  return out;
}
// n entries counting down from 255.
std::vector<uint16_t> Reversing(int n) {
  std::vector<uint16_t> out;
  for (int i = 0; i < n; ++i)
    out.push_back(static_cast<uint16_t>(255 - i));
  return out;
}
// LOAD_BYTES of n bytes 0xC0, 0xC1 ... into variable v.
Words LoadBytes(uint16_t v, int n) {
  Words code = {KOP_LOAD_BYTES, v, static_cast<uint16_t>(n)};
  for (int k = 0; k < n; k += 2) {
    const int high = k + 1 < n ? 0xC1 + k : 0;
    code.push_back(static_cast<uint16_t>((0xC0 + k) | high << 8));
  }
  return code;
}
Change LoadedBytes(int v, int n) {
  return [=](Observed& o) {
    for (int k = 0; k < n; ++k)
      o.Var(v)[k] = static_cast<uint8_t>(0xC0 + k);
  };
}
// n bits of variable s from bit sp to variable d from bit dp (modulo 256), the source read first.
Change CopiedBits(int d, unsigned dp, int s, unsigned sp, unsigned n) {
  return [=](Observed& o) {
    const Bytes source(o.Var(s), o.Var(s) + TKernelBuf::kBytes);
    for (unsigned i = 0; i < n; ++i) {
      const unsigned bit = sp + i;
      o.SetBit(d, (dp + i) & 0xFF, (source[bit >> 3] >> (bit & 7)) & 1);
    }
  };
}
// n bytes from byte so of variable s to byte do of variable d, through the storage.
Change MovedBytes(int d, size_t dOff, int s, size_t sOff, size_t n) {
  return [=](Observed& o) {
    const Bytes from(o.Var(s) + sOff, o.Var(s) + sOff + n);
    std::copy(from.begin(), from.end(), o.Var(d) + dOff);
  };
}
// n bytes of d combined with `src` by op: 1 AND, 2 OR, 3 XOR, any other copies.
void Combine(Observed& o, int op, int d, const Bytes& src) {
  for (size_t k = 0; k < src.size(); ++k) {
    uint8_t& b = o.Var(d)[k];
    b = static_cast<uint8_t>(op == 1   ? b & src[k]
                             : op == 2 ? b | src[k]
                             : op == 3 ? b ^ src[k]
                                       : src[k]);
  }
}
Change Combined(int op, int d, int s, size_t n) {
  return [=](Observed& o) { Combine(o, op, d, Bytes(o.Var(s), o.Var(s) + n)); };
}
Change CombinedWith(int op, int d, uint32_t x, size_t n) {
  return [=](Observed& o) {
    const Bytes bytes = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                         static_cast<uint8_t>(x >> 16), static_cast<uint8_t>(x >> 24)};
    Combine(o, op, d, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
  };
}
// A wait over `ticks` poll ticks that ended with `result` in variable res.
Change Waited(uint32_t ticks, int res, uint32_t result) {
  return [=](Observed& o) {
    o.SetValue(res, result);
    o.deadlines[0] += ticks * kPollTickMs;
    o.deadlines[2] = ticks * kPollTickMs;
    o.deadlines[3] = o.deadlines[1];
  };
}
Change Logged(std::string line) {
  return [=](Observed& o) {
    o.log.push_back(line);
    ++o.shellEvents;
  };
}
// The user timer armed for s seconds, the communication deadline for s + 10.
Change UserTimer(uint32_t s) {
  return [=](Observed& o) {
    o.deadlines[4] = s * 1000;
    o.deadlines[5] = o.deadlines[1];
    o.deadlines[0] = (s + 10) * 1000;
  };
}

const std::string kLoad = "C38 CAA C55";

std::vector<Row> PinRows() {
  const std::string d00x32 = [] {
    std::string out;
    for (int k = 0; k < 32; ++k)
      out += k == 0 ? "D00" : " D00";
    return out;
  }();
  Bytes counting;
  for (int k = 1; k <= 32; ++k)
    counting.push_back(static_cast<uint8_t>(k));
  return {
      Sends("data_low_byte", {KOP_DATA, 0x1A5}, nullptr, "DA5"),
      Sends("command_low_byte", {KOP_COMMAND, 0x1A5}, nullptr, "CA5"),
      Sends("data_each_last_position", {KOP_DATA_EACH, 0, 0x102}, At(2), "D1A"),
      Sends("data_each_last_list", {KOP_DATA_EACH, kLastList, 1}, nullptr, "D21"),
      Takes("data_each_empty_entry", {KOP_DATA_EACH, 1, 1}, At(1)),
      Refuses("data_each_position_past_the_list", {KOP_DATA_EACH, 0, 0}, At(3)),
      Refuses("data_each_negative_position", {KOP_DATA_EACH, 0, 0}, At(-1)),
      Sends("pin_list_last_list", {KOP_SET_PIN_LIST, kLastList, 0x101}, nullptr, "D21"),
      Sends("pin_list_skips_empty_entries", {KOP_SET_PIN_LIST, 1, 2}, nullptr, "D46 D4A"),
      Sends("pins_to_first_on", {KOP_SET_PINS_FIRST_ON, 0, kLastVar}, Set(kLastVar, 0b010),
            "D10 D15"),
      Sends("pin_states", {KOP_SET_PIN_STATES, 0, kLastVar}, Set(kLastVar, 0b101), "D11 D14 D19"),
      Sends("pin_states_immediate", {KOP_SET_PIN_STATES_IMM, 0, 0b011, 0}, nullptr, "D11 D15 D18"),
      Sends("pin_states_immediate_bit_31", {KOP_SET_PIN_STATES_IMM, 2, 0x0001, 0x8000},
            LongList(2, 34), LongListStates(34, 0x80000001u)),
      Sends("pin_states_table_last_entry", {KOP_SET_PIN_STATES_TABLE, 0, kLastVar, kLastBlock},
            All({Table(kLastBlock, {0, 0, 5, 0}), Set(kLastVar, 0x10001)}), "D11 D14 D19"),
      Refuses("pin_states_table_entry_past_the_table",
              {KOP_SET_PIN_STATES_TABLE, 0, kLastVar, kLastBlock},
              All({Table(kLastBlock, {0, 0, 5, 0}), Set(kLastVar, 2)})),
      Sends("pin_states_table_16_bit_mask", {KOP_SET_PIN_STATES_TABLE, 2, kLastVar, kLastBlock},
            All({LongList(2, 18), Table(kLastBlock, {0xFF, 0xFF}), Set(kLastVar, 0)}),
            LongListStates(18, 0xFFFF)),
      Sends("read_pin_list", {KOP_READ_PIN_LIST, 1, kLastVar}, Answers({1, 1}), "D46 D4A",
            ByteOf(kLastVar, 0, 0b101)),
      Sends("read_pin", {KOP_READ_PIN, 0x120, kLastVar}, Answers({1}), "D22",
            ByteOf(kLastVar, 0, 1)),
      Sends("read_data", {KOP_READ_DATA, kLastVar}, Replies({0x5A}), "", ByteOf(kLastVar, 0, 0x5A)),
      Takes("data_from_the_last_byte_of_a_var", {KOP_DATA_VAR, kLastVar, 31}, nullptr,
            VarOnWire('D', kLastVar, 31, 1)),
      Takes("data_from_the_last_byte_of_the_storage", {KOP_DATA_VAR, 0, 255}, nullptr,
            VarOnWire('D', 0, 255, 1)),
      Refuses("data_from_past_the_storage", {KOP_DATA_VAR, kLastVar, 32}),
      Refuses("data_from_an_offset_past_the_storage", {KOP_DATA_VAR, 0, 256}),
      Takes("command_from_the_last_byte_of_a_var", {KOP_COMMAND_VAR, kLastVar, 31}, nullptr,
            VarOnWire('C', kLastVar, 31, 1)),
      Takes("command_from_the_last_byte_of_the_storage", {KOP_COMMAND_VAR, 0, 255}, nullptr,
            VarOnWire('C', 0, 255, 1)),
      Refuses("command_from_past_the_storage", {KOP_COMMAND_VAR, kLastVar, 32}),
      Refuses("command_from_an_offset_past_the_storage", {KOP_COMMAND_VAR, 0, 256}),
      Takes("write_block_of_the_last_var", {KOP_WRITE_BLOCK, kLastVar, 32}, nullptr,
            VarOnWire('D', kLastVar, 0, 32)),
      Takes("write_block_across_variables", {KOP_WRITE_BLOCK, 6, 64}, nullptr,
            VarOnWire('D', 6, 0, 64)),
      Refuses("write_block_past_the_storage", {KOP_WRITE_BLOCK, kLastVar, 33}),
      Sends("read_block_into_the_last_var", {KOP_READ_BLOCK, kLastVar, 32}, Replies(counting),
            d00x32, [counting](Observed& o) { o.SetBytes(kLastVar, 0, counting); }),
      Refuses("read_block_past_the_storage", {KOP_READ_BLOCK, kLastVar, 33}),
      Takes("wait_ready", {KOP_WAIT_READY}),
      Sends("reset_drivers", {KOP_RESET_DRIVERS}, nullptr, "C54 C54"),
      {"reset_drivers_over_current",
       {KOP_RESET_DRIVERS},
       Statuses({0x08}),
       [](Observed& o) { o.wire = "C54 C54"; },
       0,
       kLinkOverCurrent,
       false},
      Sends("idle", {KOP_IDLE}, nullptr, "C49 CAA C55"),
  };
}

std::vector<Row> ShiftRows() {
  const Words imm = {Lo(0x12345678), Hi(0x12345678)};
  const std::string out32 = "C58 C20 C24 C1F C78 C56 C34 C12";
  const std::string out9 = "C58 C21 C25 C08 CA5 C01";
  const std::string reversed16 = "C59 C21 C25 C0F C02 C01";
  const Change in8 = ByteOf(kLastVar, 0, 0xC3);
  const Change inReversed = [](Observed& o) { o.SetBytes(6, 0, {2, 1}); };
  return {
      Sends("shift_out", {KOP_SHIFT_OUT, 0x20, 0x24, kLastVar, 9, 0}, Set(kLastVar, 0x1A5), out9),
      Refuses("shift_out_0_bits", {KOP_SHIFT_OUT, 0x20, 0x24, kLastVar, 0x100, 0}),
      Sends("shift_out_1_bit", {KOP_SHIFT_OUT, 0x20, 0x24, kLastVar, 0x101, 0}, Set(kLastVar, 1),
            "C58 C21 C25 C00 C01"),
      Sends("shift_out_immediate", {KOP_SHIFT_OUT_IMM, 0x20, 0x24, imm[0], imm[1], 32, 0x101},
            nullptr, out32),
      Refuses("shift_out_immediate_0_bits", {KOP_SHIFT_OUT_IMM, 0x20, 0x24, 1, 0, 0, 0}),
      Sends("shift_in", {KOP_SHIFT_IN, 0x20, 0x24, kLastVar, 8, 0}, Replies({0xC3}),
            "C60 C22 C25 C07 C00", in8),
      Refuses("shift_in_0_bits", {KOP_SHIFT_IN, 0x20, 0x24, kLastVar, 0, 0}),
      Sends("shift_out_reversed", {KOP_SHIFT_OUT_REV, 0x20, 0x24, kLastVar, 16, 0},
            Set(kLastVar, 0x0201), reversed16),
      Refuses("shift_out_reversed_0_bits", {KOP_SHIFT_OUT_REV, 0x20, 0x24, kLastVar, 0, 0}),
      Sends("shift_out_reversed_immediate", {KOP_SHIFT_OUT_REV_IMM, 0x20, 0x24, 0x0201, 0, 16, 0},
            nullptr, reversed16),
      Refuses("shift_out_reversed_immediate_0_bits",
              {KOP_SHIFT_OUT_REV_IMM, 0x20, 0x24, 0x0201, 0, 0, 0}),
      Sends("shift_in_reversed", {KOP_SHIFT_IN_REV, 0x20, 0x24, 6, 16, 1}, Replies({1, 2}),
            "C61 C22 C24 C0F C00 C00", inReversed),
      Refuses("shift_in_reversed_0_bits", {KOP_SHIFT_IN_REV, 0x20, 0x24, 6, 0, 1}),
      Sends("shift_out_count_from_a_var", {KOP_SHIFT_OUT_VN, 0x20, 0x24, 6, kLastVar, 0},
            Set({{6, 0x1A5}, {kLastVar, 0x109}}), out9),
      Refuses("shift_out_count_from_a_var_0", {KOP_SHIFT_OUT_VN, 0x20, 0x24, 6, kLastVar, 0},
              Set(kLastVar, 0x100)),
      Sends("shift_out_immediate_count_from_a_var",
            {KOP_SHIFT_OUT_IMM_VN, 0x20, 0x24, imm[0], imm[1], kLastVar, 1}, Set(kLastVar, 32),
            out32),
      Refuses("shift_out_immediate_count_from_a_var_0",
              {KOP_SHIFT_OUT_IMM_VN, 0x20, 0x24, imm[0], imm[1], kLastVar, 1}, Set(kLastVar, 0)),
      Sends("shift_in_count_from_a_var", {KOP_SHIFT_IN_VN, 0x20, 0x24, kLastVar, 6, 0},
            All({Set(6, 8), Replies({0xC3})}), "C60 C22 C25 C07 C00", in8),
      Refuses("shift_in_count_from_a_var_0", {KOP_SHIFT_IN_VN, 0x20, 0x24, kLastVar, 6, 0},
              Set(6, 0)),
      Sends("shift_out_reversed_count_from_a_var",
            {KOP_SHIFT_OUT_REV_VN, 0x20, 0x24, 6, kLastVar, 0}, Set({{6, 0x0201}, {kLastVar, 16}}),
            reversed16),
      Refuses("shift_out_reversed_count_from_a_var_0",
              {KOP_SHIFT_OUT_REV_VN, 0x20, 0x24, 6, kLastVar, 0}, Set(kLastVar, 0)),
      Sends("shift_out_reversed_immediate_count_from_a_var",
            {KOP_SHIFT_OUT_REV_IMM_VN, 0x20, 0x24, 0x0201, 0, kLastVar, 0}, Set(kLastVar, 16),
            reversed16),
      Refuses("shift_out_reversed_immediate_count_from_a_var_0",
              {KOP_SHIFT_OUT_REV_IMM_VN, 0x20, 0x24, 0x0201, 0, kLastVar, 0}, Set(kLastVar, 0)),
      Sends("shift_in_reversed_count_from_a_var", {KOP_SHIFT_IN_REV_VN, 0x20, 0x24, 6, kLastVar, 1},
            All({Set(kLastVar, 16), Replies({1, 2})}), "C61 C22 C24 C0F C00 C00", inReversed),
      Refuses("shift_in_reversed_count_from_a_var_0",
              {KOP_SHIFT_IN_REV_VN, 0x20, 0x24, 6, kLastVar, 1}, Set(kLastVar, 0)),
      Sends("repeat_18", {KOP_REPEAT18, 1, 3, 0x20}, nullptr, "C18 C21 C18 C21 C18 C21"),
      Takes("repeat_18_no_times", {KOP_REPEAT18, 1, 0, 0x20}),
      Sends("repeat_18_in_two_packets", {KOP_REPEAT18, 0x101, 33, 0x17}, nullptr,
            [] {
              std::string out;
              for (int k = 0; k < 33; ++k)
                out += k == 0 ? "C18 C18" : " C18 C18";
              return out;
            }()),
      Sends("repeat_18_count_from_a_var", {KOP_REPEAT18_VN, 2, kLastVar, 0x20},
            Set(kLastVar, 0x10002), "C18 C22 C18 C22"),
  };
}

std::vector<Row> SupplyRows() {
  const Setup list4 = ListOf(4, {0x44, 0x48, 0x4C, 0xFC});
  const Setup rowTable = Table(kLastBlock, {0, 4, 0, 0, 0, 0, 1, 3, 7, 2});
  const Change off = [](Observed& o) { o.shadow = {0, 0, 0, 0}; };
  return {
      Sends("level", {KOP_SET_LEVEL, kLastSetting}, nullptr, "C10 C03 C96", Level(3, 150)),
      Sends("level_code_255", {KOP_SET_LEVEL, kAbsentSetting}, Volts(1275, 0), "C10 C00 CFF",
            Level(0, 255)),
      Refuses("level_code_256", {KOP_SET_LEVEL, kAbsentSetting}, Volts(1280, 0)),
      Sends("level_code_0", {KOP_SET_LEVEL, kAbsentSetting}, Volts(0, 0), "C10 C00 C00",
            Level(0, 0)),
      Refuses("level_channel_minus_1", {KOP_SET_LEVEL, kAbsentSetting}, Volts(500, -1)),
      Refuses("level_channel_4", {KOP_SET_LEVEL, kAbsentSetting}, Volts(500, 4)),
      Refuses("level_setting_absent", {KOP_SET_LEVEL, kAbsentSetting}),
      Sends("nominal_level", {KOP_SET_LEVEL_VOLTS, 0x103, kLastSetting}, nullptr, "C10 C03 C96",
            Level(3, 150)),
      Sends(
          "nominal_level_leaves_the_trim_out", {KOP_SET_LEVEL_VOLTS, 1, kAbsentSetting},
          [](InstructionTable& t) {
            TFamSetting& s = t.Voltage(kAbsentSetting, 1000, zx::kDacVhh1a);
            s.trim = 5;
            s.Compute();
          },
          "C10 C01 C71", Level(1, 113)),
      Sends("nominal_level_code_255", {KOP_SET_LEVEL_VOLTS, 0, kAbsentSetting}, Volts(1275, 0),
            "C10 C00 CFF", Level(0, 255)),
      Refuses("nominal_level_code_256", {KOP_SET_LEVEL_VOLTS, 0, kAbsentSetting}, Volts(1280, 0)),
      Sends("nominal_level_code_0", {KOP_SET_LEVEL_VOLTS, 0, kAbsentSetting}, Volts(0, 0),
            "C10 C00 C00", Level(0, 0)),
      Refuses("nominal_level_channel_4", {KOP_SET_LEVEL_VOLTS, 4, kLastSetting}),
      Refuses("nominal_level_setting_absent", {KOP_SET_LEVEL_VOLTS, 0, kAbsentSetting}),
      Sends("supply_on", {KOP_SUPPLY_ON_EACH, kLastList, kLastSetting}, nullptr, "D21 C22 C11 D22"),
      Sends("supply_on_last_position", {KOP_SUPPLY_ON_EACH, 0, 0}, At(2), "D19 C1C C0D D1A"),
      Takes("supply_on_empty_entry", {KOP_SUPPLY_ON_EACH, 1, 0}, At(1)),
      Refuses("supply_on_position_past_the_list", {KOP_SUPPLY_ON_EACH, 0, 0}, At(3)),
      Refuses("supply_on_setting_absent", {KOP_SUPPLY_ON_EACH, 0, kAbsentSetting}),
      Refuses("supply_on_channel_4", {KOP_SUPPLY_ON_EACH, 0, kAbsentSetting}, Volts(500, 4)),
      Refuses("supply_on_channel_minus_1", {KOP_SUPPLY_ON_EACH, 0, kAbsentSetting}, Volts(500, -1)),
      Sends("supply_off_then_pin_low", {KOP_SUPPLY_OFF_EACH, kLastList, kLastSetting, 0x100},
            nullptr, "C22 C10 D20"),
      Sends("pin_state_then_supply_off", {KOP_SUPPLY_OFF_EACH, kLastList, kLastSetting, 2}, nullptr,
            "D22 C22 C10"),
      Takes("supply_off_empty_entry", {KOP_SUPPLY_OFF_EACH, 1, 0, 0}, At(1)),
      Refuses("supply_off_position_past_the_list", {KOP_SUPPLY_OFF_EACH, 0, 0, 0}, At(3)),
      Refuses("supply_off_setting_absent", {KOP_SUPPLY_OFF_EACH, 0, kAbsentSetting, 0}),
      Sends("ground_on", {KOP_GROUND_EACH, kLastList, 1}, nullptr, "D22 C1E C11"),
      Sends("ground_off_last_position", {KOP_GROUND_EACH, 0, 0}, At(2), "D1A C1E C0C"),
      Takes("ground_empty_entry", {KOP_GROUND_EACH, 1, 1}, At(1)),
      Refuses("ground_position_past_the_list", {KOP_GROUND_EACH, 0, 1}, At(3)),
      Sends("vhh2_off_over_a_list", {KOP_VHH2_OFF_LIST, 1}, nullptr, "C22 C22 C22 C24"),
      Takes("vhh2_off_over_an_empty_list", {KOP_VHH2_OFF_LIST, 2}),
      Sends("vhh2_row_last_row", {KOP_VHH2_ROW, kLastVar, 4, kLastBlock},
            All({list4, rowTable, Set(kLastVar, 0x101)}), "C22 C22 D45 D4A C22 C25"),
      Refuses("vhh2_row_past_the_table", {KOP_VHH2_ROW, kLastVar, 4, kLastBlock},
              All({list4, rowTable, Set(kLastVar, 2)})),
      Takes("vhh2_row_of_an_empty_list_in_a_2_byte_table", {KOP_VHH2_ROW, kLastVar, 2, kLastBlock},
            All({Table(kLastBlock, {0, 4}), Set(kLastVar, 0)})),
      Refuses("vhh2_row_table_of_1_byte", {KOP_VHH2_ROW, kLastVar, 2, kLastBlock},
              All({Table(kLastBlock, {4}), Set(kLastVar, 0)})),
      Sends("ramp", {KOP_RAMP_LEVEL, 0x44, 0, 4, 2}, nullptr,
            "C10 C00 C64 D46 C12 C00 C64 CC8 C4F C00 C00", Level(0, 200)),
      Sends("ramp_over_the_last_setting", {KOP_RAMP_LEVEL, 0x44, 0, 4, kLastSetting}, nullptr,
            "C10 C00 C64 D46 C12 C00 C64 CC8 C0C C00 C00", Level(0, 200)),
      Refuses("ramp_to_code_256", {KOP_RAMP_LEVEL, 0x44, 0, kAbsentSetting, 2}, Volts(1280, 0)),
      Sends("ramp_to_code_0", {KOP_RAMP_LEVEL, 0x44, 0, kAbsentSetting, 2}, Volts(0, 0),
            "C10 C00 C64 D46 C12 C00 C64 C00 C4F C00 C00", Level(0, 0)),
      Refuses("ramp_to_a_negative_code", {KOP_RAMP_LEVEL, 0x44, 0, kAbsentSetting, 2},
              Constant(-1)),
      Sends("ramp_over_time_0", {KOP_RAMP_LEVEL, 0x44, 0, 4, kAbsentSetting}, Constant(0),
            "C10 C00 C64 D46 C12 C00 C64 CC8 CFF C00 C00", Level(0, 200)),
      Refuses("ramp_from_channel_4", {KOP_RAMP_LEVEL, 0x44, kAbsentSetting, 4, 2}, Volts(500, 4)),
      Refuses("ramp_over_a_negative_time", {KOP_RAMP_LEVEL, 0x44, 0, 4, kAbsentSetting},
              Constant(-1)),
      Refuses("ramp_over_a_time_too_long", {KOP_RAMP_LEVEL, 0x44, 0, 1, kAbsentSetting},
              Constant(4000000)),
      Sends("supply_ramp_on_vhh2", {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, 5}, nullptr,
            "D45 C10 C03 C32 C22 C23 D46 C12 C03 C32 C91 C00 CC8 C00", Level(3, 145)),
      Sends("supply_ramp_on_vcc", {KOP_SUPPLY_RAMP_ON, 0x44, 1, 0, 5}, nullptr,
            "D45 C10 C00 C64 C1C C23 D46 C12 C00 C64 C64 C00 C00 C00", Level(0, 100)),
      Sends("supply_ramp_on_vhh1a", {KOP_SUPPLY_RAMP_ON, 0x44, 1, 6, 5}, nullptr,
            "D45 C10 C01 C32 C20 C23 D46 C12 C01 C32 C71 C00 C32 C01", Level(1, 113)),
      Sends("supply_ramp_on_vhh1b", {KOP_SUPPLY_RAMP_ON, 0x44, 1, kAbsentSetting, 5},
            Volts(1000, zx::kDacVhh1b), "D45 C10 C02 C32 C21 C23 D46 C12 C02 C32 C71 C00 C32 C01",
            Level(2, 113)),
      Sends("supply_ramp_on_from_0", {KOP_SUPPLY_RAMP_ON, 0x44, 0x100, 1, 5}, nullptr,
            "D44 C10 C03 C00 C22 C23 D46 C12 C03 C00 C91 C00 C7E C00", Level(3, 145)),
      Sends("supply_ramp_on_over_the_last_setting", {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, kLastSetting},
            nullptr, "D45 C10 C03 C32 C22 C23 D46 C12 C03 C32 C91 C05 C00 C00", Level(3, 145)),
      Refuses("supply_ramp_on_to_code_256", {KOP_SUPPLY_RAMP_ON, 0x44, 1, kAbsentSetting, 5},
              Volts(1280, 0)),
      Sends("supply_ramp_on_to_code_0", {KOP_SUPPLY_RAMP_ON, 0x44, 1, kAbsentSetting, 5},
            Volts(0, zx::kDacVhh2), "D45 C10 C03 C32 C22 C23 D46 C12 C03 C32 C00 C00 C86 C01",
            Level(3, 0)),
      Refuses("supply_ramp_on_to_a_negative_code", {KOP_SUPPLY_RAMP_ON, 0x44, 1, kAbsentSetting, 5},
              Constant(-1)),
      Refuses("supply_ramp_on_channel_4", {KOP_SUPPLY_RAMP_ON, 0x44, 1, kAbsentSetting, 5},
              Volts(500, 4)),
      Refuses("supply_ramp_on_over_a_time_too_long",
              {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, kAbsentSetting}, Constant(4000000)),
      Refuses("supply_ramp_on_over_a_negative_time",
              {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, kAbsentSetting}, Constant(-1)),
      Sends("supply_ramp_off_vhh2", {KOP_SUPPLY_RAMP_OFF, 0x44, 1, 0, 5}, nullptr,
            "C12 C03 C91 C00 C00 C7E C00 D44 C22 C22", Level(3, 0)),
      Sends("supply_ramp_off_to_the_vcc_base", {KOP_SUPPLY_RAMP_OFF, 0x44, 0, 1, 5}, nullptr,
            "C12 C00 C64 C64 C00 C00 C00 D45 C1C C22", Level(0, 100)),
      Refuses("supply_ramp_off_from_code_256", {KOP_SUPPLY_RAMP_OFF, 0x44, kAbsentSetting, 0, 5},
              Volts(1280, 0)),
      Refuses("supply_ramp_off_over_a_negative_time",
              {KOP_SUPPLY_RAMP_OFF, 0x44, 1, 0, kAbsentSetting}, Constant(-1)),
      Sends("level_pair", {KOP_LEVEL_PAIR, 0x44, 1, kLastSetting}, nullptr,
            "C10 C03 C91 C22 C23 D46 C13 C03 C91 C96", Level(3, 145)),
      Refuses("level_pair_to_code_256", {KOP_LEVEL_PAIR, 0x44, 1, kAbsentSetting}, Volts(1280, 0)),
      Sends("level_pair_to_code_0", {KOP_LEVEL_PAIR, 0x44, 1, kAbsentSetting}, Volts(0, 0),
            "C10 C03 C91 C22 C23 D46 C13 C03 C91 C00", Level(3, 145)),
      Refuses("level_pair_to_a_negative_code", {KOP_LEVEL_PAIR, 0x44, 1, kAbsentSetting},
              Constant(-1)),
      Refuses("level_pair_channel_4", {KOP_LEVEL_PAIR, 0x44, kAbsentSetting, 1}, Volts(500, 4)),
      Sends("channel_and_level_on_the_data_channel", {KOP_DATA_LEVEL, kLastSetting}, nullptr,
            "D03 D96"),
      Refuses("channel_and_level_code_300", {KOP_DATA_LEVEL, kAbsentSetting}, Constant(300)),
      Sends("channel_and_level_code_0", {KOP_DATA_LEVEL, kAbsentSetting}, Volts(0, 0), "D00 D00"),
      Refuses("channel_and_level_negative_code", {KOP_DATA_LEVEL, kAbsentSetting}, Constant(-1)),
      Refuses("channel_and_level_channel_4", {KOP_DATA_LEVEL, kAbsentSetting}, Volts(500, 4)),
      Sends("power_down", {KOP_POWER_DOWN}, Shadow({110, 0, 0, 140}),
            "C10 C03 C46 C10 C00 C64 C10 C03 C00 C10 C00 C00", off),
      Takes("power_down_with_nothing_on", {KOP_POWER_DOWN}, Shadow({0, 0, 0, 0})),
  };
}

std::vector<Row> PulseRows() {
  return {
      Sends("pin_pulse", {KOP_PIN_PULSE, 0x44, kLastSetting, 0x101}, nullptr, "C19 C45 C93"),
      Sends("pin_pulse_time_0", {KOP_PIN_PULSE, 0x44, kAbsentSetting, 0}, Constant(0),
            "C19 C44 C00"),
      Refuses("pin_pulse_over_a_negative_time", {KOP_PIN_PULSE, 0x44, kAbsentSetting, 1},
              Constant(-1)),
      Refuses("pin_pulse_setting_absent", {KOP_PIN_PULSE, 0x44, kAbsentSetting, 1}),
      Sends("supply_pulse", {KOP_SUPPLY_PULSE, 0x44, 2, kLastSetting, 1}, nullptr, "C2A C23 C16"),
      Sends("supply_pulse_time_0", {KOP_SUPPLY_PULSE, 0x44, kAbsentSetting, 6, 0}, Constant(0),
            "C28 C22 C00"),
      Refuses("supply_pulse_over_a_negative_time", {KOP_SUPPLY_PULSE, 0x44, kAbsentSetting, 6, 0},
              Constant(-1)),
      Refuses("supply_pulse_on_channel_0", {KOP_SUPPLY_PULSE, 0x44, 2, 0, 1}),
      Refuses("supply_pulse_channel_absent", {KOP_SUPPLY_PULSE, 0x44, 2, kAbsentSetting, 1}),
      Sends("pin_pulse_at_the_loop_position", {KOP_PIN_PULSE_EACH, kLastList, 0, 2, 1}, nullptr,
            "C19 C21 C16"),
      Takes("pin_pulse_at_an_empty_entry", {KOP_PIN_PULSE_EACH, 1, 0, 2, 1}, At(1)),
      Refuses("pin_pulse_list_reference_with_a_second_word",
              {KOP_PIN_PULSE_EACH, kLastList, 1, 2, 1}),
      Refuses("pin_pulse_position_past_the_list", {KOP_PIN_PULSE_EACH, kLastList, 0, 2, 1}, At(1)),
      Sends("supply_pulse_at_the_loop_position",
            {KOP_SUPPLY_PULSE_EACH, kLastList, 2, kLastSetting, 0}, nullptr, "C2A C10 C16"),
      Takes("supply_pulse_at_an_empty_entry", {KOP_SUPPLY_PULSE_EACH, 1, 2, kLastSetting, 0},
            At(1)),
      Refuses("supply_pulse_position_past_the_list",
              {KOP_SUPPLY_PULSE_EACH, kLastList, 2, kLastSetting, 0}, At(1)),
      Sends("delay_from_a_setting", {KOP_DELAY_SETTING, kLastSetting}, nullptr, "C4E C96"),
      Sends("delay_from_a_setting_of_0", {KOP_DELAY_SETTING, kAbsentSetting}, Constant(0),
            "C4E C00"),
      Sends("delay_from_a_setting_of_255", {KOP_DELAY_SETTING, kAbsentSetting}, Constant(255),
            "C4E CFF"),
      Sends("delay_from_a_setting_of_256", {KOP_DELAY_SETTING, kAbsentSetting}, Constant(256),
            "C4F C02 C00"),
      Refuses("delay_from_a_negative_setting", {KOP_DELAY_SETTING, kAbsentSetting}, Constant(-1)),
      Refuses("delay_from_a_setting_absent", {KOP_DELAY_SETTING, kAbsentSetting}),
      Sends("delay_of_the_high_word", {KOP_DELAY, 0, 1}, nullptr, "C4F C8F C02"),
      Sends("delay_longest", {KOP_DELAY, 0xFFFF, 0xFFFF}, nullptr, "C4F CFF CFF"),
      Sends("delay_from_a_var", {KOP_DELAY_V, kLastVar}, Set(kLastVar, 255), "C4E CFF"),
      Sends("image_block_of_2778_bytes", {KOP_LOAD_IMAGE, kLastBlock},
            Table(kLastBlock, TestImage()), Join(kLoad, On('C', TestImage()))),
      Refuses("image_block_of_2777_bytes", {KOP_LOAD_IMAGE, kLastBlock},
              Table(kLastBlock, TestImage(zx::kPinDriverImageSize - 1))),
      Sends(
          "builtin_image_1", {KOP_LOAD_BUILTIN_IMAGE, 1},
          [](InstructionTable&) {
            const Bytes image = TestImage();
            SetBuiltinDriverImage(1, image.data(), image.size());
          },
          Join(kLoad, On('C', TestImage()))),
      Takes("builtin_image_0", {KOP_LOAD_BUILTIN_IMAGE, 0}, nullptr,
            [](Observed& o) {
              o.wire = Join(kLoad, On('C', gBuiltinDriverImages[0], zx::kPinDriverImageSize));
            }),
      Refuses("builtin_image_2", {KOP_LOAD_BUILTIN_IMAGE, 2}),
  };
}

std::vector<Row> VariableRows() {
  const Words all = {0xFFFF, 0xFFFF};
  return {
      Takes("reverse_12_bits", {KOP_REVERSE_BITS, kLastVar, 0x10C}, Set(kLastVar, 1),
            Value(kLastVar, 0x0800)),
      Takes("reverse_255_bits", {KOP_REVERSE_BITS, kLastVar, 255}, nullptr,
            [](Observed& o) {
              const Bytes in(o.Var(kLastVar), o.Var(kLastVar) + 32);
              for (unsigned i = 0; i < 256; ++i)
                o.SetBit(kLastVar, i, i < 255 && ((in[(254 - i) >> 3] >> ((254 - i) & 7)) & 1));
            }),
      Takes("reverse_no_bits", {KOP_REVERSE_BITS, kLastVar, 0}),
      Takes("load_32_bytes", LoadBytes(kLastVar, 32), nullptr, LoadedBytes(kLastVar, 32)),
      Takes("load_bytes_across_variables", LoadBytes(6, 33), nullptr, LoadedBytes(6, 33)),
      Refuses("load_bytes_past_the_storage", LoadBytes(kLastVar, 33)),
      Takes("load_no_bytes", {KOP_LOAD_BYTES, kLastVar, 0}),
      Takes("setting_in_4_bytes", {KOP_LOAD_SETTING, kLastVar, 0x104, 5}, nullptr,
            Value(kLastVar, 10000)),
      Takes("setting_in_2_bytes", {KOP_LOAD_SETTING, kLastVar, 2, 5}, nullptr,
            [](Observed& o) {
              o.SetBytes(kLastVar, 0, {0x10, 0x27});
            }),
      Refuses("setting_in_5_bytes", {KOP_LOAD_SETTING, kLastVar, 5, 5}),
      Refuses("setting_bytes_of_a_setting_absent", {KOP_LOAD_SETTING, kLastVar, 4, kAbsentSetting}),
      Refuses("setting_bytes_of_a_setting_that_does_not_compute",
              {KOP_LOAD_SETTING, kLastVar, 4, kAbsentSetting}, Volts(500, 4)),
      Takes("put_32_bits", {KOP_PUT_BITS, kLastVar, 0, all[0], all[1], 0x120}, nullptr,
            Value(kLastVar, 0xFFFFFFFF)),
      Refuses("put_33_bits", {KOP_PUT_BITS, kLastVar, 0, all[0], all[1], 33}),
      Takes("put_bits_wrap_at_256", {KOP_PUT_BITS, kLastVar, 0x1FE, 0b0101, 0x8000, 4}, nullptr,
            [](Observed& o) {
              o.SetBit(kLastVar, 254, 1);
              o.SetBit(kLastVar, 255, 0);
              o.SetBit(kLastVar, 0, 1);
              o.SetBit(kLastVar, 1, 0);
            }),
      Takes("put_no_bits", {KOP_PUT_BITS, kLastVar, 0, all[0], all[1], 0}),
      Takes("fill_bits_from_a_var_position", {KOP_FILL_BITS_V, kLastVar, 6, 0x101, 10},
            Set(6, 0x103),
            [](Observed& o) {
              for (unsigned i = 3; i < 13; ++i)
                o.SetBit(kLastVar, i, 1);
            }),
      Takes("fill_bits_wrap_at_256", {KOP_FILL_BITS, kLastVar, 0x1FA, 0x100, 10}, nullptr,
            [](Observed& o) {
              for (unsigned i = 250; i < 260; ++i)
                o.SetBit(kLastVar, i & 0xFF, 0);
            }),
      Takes("fill_no_bits", {KOP_FILL_BITS, kLastVar, 0, 1, 0x100}),
      Takes("copy_bits_to_the_end_of_the_source", {KOP_COPY_BITS, kLastVar, 4, 6, 250, 6}, nullptr,
            CopiedBits(kLastVar, 4, 6, 250, 6)),
      Refuses("copy_bits_past_the_end_of_the_source", {KOP_COPY_BITS, kLastVar, 4, 6, 250, 7}),
      Takes("copy_256_bits", {KOP_COPY_BITS, kLastVar, 0, 6, 0, 256}, nullptr,
            CopiedBits(kLastVar, 0, 6, 0, 256)),
      Refuses("copy_257_bits", {KOP_COPY_BITS, kLastVar, 0, 6, 0, 257}),
      Takes("copy_bits_wrap_at_256", {KOP_COPY_BITS, kLastVar, 0x1FC, 6, 0x100, 8}, nullptr,
            CopiedBits(kLastVar, 252, 6, 0, 8)),
      Takes("copy_bits_within_a_variable", {KOP_COPY_BITS, kLastVar, 4, kLastVar, 0, 8}, nullptr,
            CopiedBits(kLastVar, 4, kLastVar, 0, 8)),
      Takes("copy_bits_to_a_var_position", {KOP_COPY_BITS_DV, kLastVar, 5, 6, 250, 4},
            Set({{5, 0x104}, {4, 0x106}}), CopiedBits(kLastVar, 4, 6, 250, 6)),
      Refuses("copy_bits_to_a_var_position_past_the_source",
              {KOP_COPY_BITS_DV, kLastVar, 5, 6, 250, 4}, Set({{5, 4}, {4, 7}})),
      Takes("copy_bits_from_a_var_position", {KOP_COPY_BITS_SV, kLastVar, 4, 6, 5, 4},
            Set({{5, 0x1FA}, {4, 6}}), CopiedBits(kLastVar, 4, 6, 250, 6)),
      Refuses("copy_bits_from_a_var_position_past_the_source",
              {KOP_COPY_BITS_SV, kLastVar, 4, 6, 5, 4}, Set({{5, 251}, {4, 6}})),
      Takes("copy_bits_all_from_vars", {KOP_COPY_BITS_VVV, kLastVar, 3, 6, 5, 4},
            Set({{3, 4}, {5, 250}, {4, 6}}), CopiedBits(kLastVar, 4, 6, 250, 6)),
      Refuses("copy_bits_all_from_vars_past_the_source", {KOP_COPY_BITS_VVV, kLastVar, 3, 6, 5, 4},
              Set({{3, 4}, {5, 250}, {4, 7}})),
      Takes("copy_bits_count_from_a_var", {KOP_COPY_BITS_NV, kLastVar, 4, 6, 250, 4}, Set(4, 0x106),
            CopiedBits(kLastVar, 4, 6, 250, 6)),
      Refuses("copy_bits_count_from_a_var_past_the_source",
              {KOP_COPY_BITS_NV, kLastVar, 4, 6, 250, 4}, Set(4, 7)),
      Takes("set_bit_from_a_var_position", {KOP_SET_BIT_V, kLastVar, 6, 0x100},
            All({Set(6, 0x1FF), ByteIn(kLastVar, 31, 0xFF)}), ByteOf(kLastVar, 31, 0x7F)),
      Takes("set_bit_0", {KOP_SET_BIT_V, kLastVar, 6, 2}, All({Set(6, 0), ByteIn(kLastVar, 0, 0)}),
            ByteOf(kLastVar, 0, 1)),
      Takes("clear_bit_255", {KOP_SET_BIT, kLastVar, 0x1FF, 0x100}, ByteIn(kLastVar, 31, 0xFF),
            ByteOf(kLastVar, 31, 0x7F)),
      Takes("set_bit_255", {KOP_SET_BIT, kLastVar, 255, 0x180}, ByteIn(kLastVar, 31, 0),
            ByteOf(kLastVar, 31, 0x80)),
      Takes("move_bit_255", {KOP_MOVE_BIT, kLastVar, 255, 6, 255},
            All({ByteIn(6, 31, 0x80), ByteIn(kLastVar, 31, 0)}), ByteOf(kLastVar, 31, 0x80)),
      Takes("move_bit_positions_from_their_low_bytes", {KOP_MOVE_BIT, kLastVar, 0x100, 6, 0x1FF},
            All({ByteIn(6, 31, 0x7F), ByteIn(kLastVar, 0, 0xFF)}), ByteOf(kLastVar, 0, 0xFE)),
      Takes("move_to_the_last_byte", {KOP_MOVE_BYTES, kLastVar, 31, 0, 0, 1}, nullptr,
            MovedBytes(kLastVar, 31, 0, 0, 1)),
      Refuses("move_past_the_last_byte", {KOP_MOVE_BYTES, kLastVar, 31, 0, 0, 2}),
      Takes("move_from_the_last_byte", {KOP_MOVE_BYTES, 0, 0, kLastVar, 31, 1}, nullptr,
            MovedBytes(0, 0, kLastVar, 31, 1)),
      Refuses("move_from_past_the_last_byte", {KOP_MOVE_BYTES, 0, 0, kLastVar, 31, 2}),
      Takes("move_255_overlapping_bytes", {KOP_MOVE_BYTES, 0, 1, 0, 0, 255}, nullptr,
            MovedBytes(0, 1, 0, 0, 255)),
      Takes("move_no_bytes", {KOP_MOVE_BYTES, kLastVar, 0, 0, 0, 0x100}),
      Takes("move_to_a_var_offset", {KOP_MOVE_BYTES_DV, kLastVar, 5, 0, 0, 1}, Set(5, 0x11F),
            MovedBytes(kLastVar, 31, 0, 0, 1)),
      Refuses("move_to_a_var_offset_past_the_storage", {KOP_MOVE_BYTES_DV, kLastVar, 5, 0, 0, 1},
              Set(5, 32)),
      Takes("move_from_a_var_offset", {KOP_MOVE_BYTES_SV, 0, 0, kLastVar, 5, 1}, Set(5, 0x11F),
            MovedBytes(0, 0, kLastVar, 31, 1)),
      Refuses("move_from_a_var_offset_past_the_storage", {KOP_MOVE_BYTES_SV, 0, 0, kLastVar, 5, 1},
              Set(5, 32)),
      Takes("move_all_from_vars", {KOP_MOVE_BYTES_VVV, kLastVar, 3, 6, 5, 4},
            Set({{3, 0x100}, {5, 0x200}, {4, 0x120}}), MovedBytes(kLastVar, 0, 6, 0, 32)),
      Refuses("move_all_from_vars_past_the_storage", {KOP_MOVE_BYTES_VVV, kLastVar, 3, 6, 5, 4},
              Set({{3, 0}, {5, 0}, {4, 33}})),
      Takes("and_32_bytes", {KOP_LOGIC_BYTES, 1, kLastVar, 6, 32}, nullptr,
            Combined(1, kLastVar, 6, 32)),
      Takes("or_bytes", {KOP_LOGIC_BYTES, 2, kLastVar, 6, 32}, nullptr,
            Combined(2, kLastVar, 6, 32)),
      Takes("xor_bytes_op_from_the_low_byte", {KOP_LOGIC_BYTES, 0x103, kLastVar, 6, 32}, nullptr,
            Combined(3, kLastVar, 6, 32)),
      Takes("copy_bytes_with_op_0", {KOP_LOGIC_BYTES, 0, kLastVar, 6, 32}, nullptr,
            Combined(0, kLastVar, 6, 32)),
      Takes("copy_bytes_with_op_4", {KOP_LOGIC_BYTES, 4, kLastVar, 6, 32}, nullptr,
            Combined(4, kLastVar, 6, 32)),
      Refuses("logic_past_the_storage", {KOP_LOGIC_BYTES, 1, kLastVar, 6, 33}),
      Refuses("logic_from_past_the_storage", {KOP_LOGIC_BYTES, 1, 0, kLastVar, 33}),
      Takes("and_immediate", {KOP_LOGIC_BYTES_IMM, 1, kLastVar, 0xF00F, 0x0FF0, 4}, nullptr,
            CombinedWith(1, kLastVar, 0x0FF0F00F, 4)),
      Takes("or_immediate", {KOP_LOGIC_BYTES_IMM, 2, kLastVar, 0xF00F, 0x0FF0, 4}, nullptr,
            CombinedWith(2, kLastVar, 0x0FF0F00F, 4)),
      Takes("xor_immediate", {KOP_LOGIC_BYTES_IMM, 3, kLastVar, 0xF00F, 0x0FF0, 0x104}, nullptr,
            CombinedWith(3, kLastVar, 0x0FF0F00F, 4)),
      Takes("copy_immediate_with_op_4", {KOP_LOGIC_BYTES_IMM, 4, kLastVar, 0xF00F, 0x0FF0, 3},
            nullptr, CombinedWith(4, kLastVar, 0x0FF0F00F, 3)),
      Takes("copy_immediate_with_op_0", {KOP_LOGIC_BYTES_IMM, 0, kLastVar, 0xF00F, 0x0FF0, 4},
            nullptr, CombinedWith(0, kLastVar, 0x0FF0F00F, 4)),
      Refuses("logic_immediate_of_5_bytes", {KOP_LOGIC_BYTES_IMM, 1, kLastVar, 0, 0, 5}),
      Takes("add", {KOP_ARITH, 0x100, kLastVar, 6}, Set({{kLastVar, 0xFFFFFFFE}, {6, 5}}),
            Value(kLastVar, 3)),
      Takes("subtract", {KOP_ARITH, 1, kLastVar, 6}, Set({{kLastVar, 1}, {6, 2}}),
            Value(kLastVar, 0xFFFFFFFF)),
      Takes("multiply", {KOP_ARITH, 2, kLastVar, 6}, Set({{kLastVar, 0x12345678}, {6, 0x10001}}),
            Value(kLastVar, 0x68AC5678)),
      Takes("divide", {KOP_ARITH, 3, kLastVar, 6}, Set({{kLastVar, uint32_t(-7)}, {6, 2}}),
            Value(kLastVar, uint32_t(-3))),
      Takes("remainder", {KOP_ARITH, 4, kLastVar, 6}, Set({{kLastVar, uint32_t(-7)}, {6, 2}}),
            Value(kLastVar, uint32_t(-1))),
      Takes("divide_by_minus_1", {KOP_ARITH, 3, kLastVar, 6}, Set({{kLastVar, 7}, {6, 0xFFFFFFFF}}),
            Value(kLastVar, uint32_t(-7))),
      Takes("divide_the_smallest_by_2", {KOP_ARITH, 3, kLastVar, 6},
            Set({{kLastVar, 0x80000000}, {6, 2}}), Value(kLastVar, 0xC0000000)),
      Takes("arithmetic_op_5_does_nothing", {KOP_ARITH, 5, kLastVar, 6},
            Set({{kLastVar, 9}, {6, 2}})),
      Refuses("divide_by_0", {KOP_ARITH, 3, kLastVar, 6}, Set({{kLastVar, 9}, {6, 0}})),
      Refuses("remainder_by_0", {KOP_ARITH, 4, kLastVar, 6}, Set({{kLastVar, 9}, {6, 0}})),
      Refuses("divide_overflow", {KOP_ARITH, 3, kLastVar, 6},
              Set({{kLastVar, 0x80000000}, {6, 0xFFFFFFFF}})),
      Refuses("remainder_overflow", {KOP_ARITH, 4, kLastVar, 6},
              Set({{kLastVar, 0x80000000}, {6, 0xFFFFFFFF}})),
      Takes("add_immediate", {KOP_ARITH_IMM, 0, kLastVar, 5, 1}, Set(kLastVar, 0xFFFFFFFE),
            Value(kLastVar, 0x10003)),
      Takes("subtract_immediate", {KOP_ARITH_IMM, 1, kLastVar, 2, 0}, Set(kLastVar, 1),
            Value(kLastVar, 0xFFFFFFFF)),
      Takes("multiply_immediate", {KOP_ARITH_IMM, 2, kLastVar, 1, 1}, Set(kLastVar, 0x12345678),
            Value(kLastVar, 0x68AC5678)),
      Takes("divide_immediate", {KOP_ARITH_IMM, 3, kLastVar, 2, 0}, Set(kLastVar, uint32_t(-7)),
            Value(kLastVar, uint32_t(-3))),
      Takes("remainder_immediate", {KOP_ARITH_IMM, 4, kLastVar, 2, 0}, Set(kLastVar, uint32_t(-7)),
            Value(kLastVar, uint32_t(-1))),
      Takes("arithmetic_immediate_op_5_does_nothing", {KOP_ARITH_IMM, 5, kLastVar, 2, 0},
            Set(kLastVar, 9)),
      Refuses("divide_by_immediate_0", {KOP_ARITH_IMM, 3, kLastVar, 0, 0}),
      Refuses("divide_immediate_overflow", {KOP_ARITH_IMM, 3, kLastVar, 0xFFFF, 0xFFFF},
              Set(kLastVar, 0x80000000)),
      Takes("increment_carries", {KOP_INC, kLastVar}, Set(kLastVar, 0x00FFFFFF),
            Value(kLastVar, 0x01000000)),
      Takes("increment_wraps", {KOP_INC, kLastVar}, Set(kLastVar, 0xFFFFFFFF), Value(kLastVar, 0)),
      Takes("decrement_wraps", {KOP_DEC, kLastVar}, Set(kLastVar, 0), Value(kLastVar, 0xFFFFFFFF)),
      Takes("scatter", {KOP_SCATTER, kLastVar, kLastBlock},
            All({Table(kLastBlock, Entries({9, 0, 0x1C8})), Set(kLastVar, 0b101)}),
            [](Observed& o) {
              std::fill(o.Var(kLastVar), o.Var(kLastVar) + 32, 0);
              o.SetBit(kLastVar, 9, 1);
              o.SetBit(kLastVar, 200, 1);
            }),
      Takes("scatter_256_entries", {KOP_SCATTER, kLastVar, kLastBlock},
            Table(kLastBlock, Entries(Reversing(256))),
            [](Observed& o) {
              const Bytes in(o.Var(kLastVar), o.Var(kLastVar) + 32);
              for (unsigned i = 0; i < 256; ++i)
                o.SetBit(kLastVar, 255 - i, (in[i >> 3] >> (i & 7)) & 1);
            }),
      Refuses("scatter_257_entries", {KOP_SCATTER, kLastVar, kLastBlock},
              Table(kLastBlock, Entries(std::vector<uint16_t>(257, 0)))),
      Refuses("scatter_entries_past_the_table", {KOP_SCATTER, kLastVar, kLastBlock},
              Table(kLastBlock, Entries({9, 0, 200}, 4))),
      Refuses("scatter_table_of_1_byte", {KOP_SCATTER, kLastVar, kLastBlock},
              Table(kLastBlock, {0})),
      Takes("scatter_of_no_entries", {KOP_SCATTER, kLastVar, kLastBlock},
            Table(kLastBlock, Entries({})),
            [](Observed& o) { std::fill(o.Var(kLastVar), o.Var(kLastVar) + 32, 0); }),
      Takes("gather_with_constant_bits", {KOP_GATHER, kLastVar, kLastBlock},
            All({Table(kLastBlock, Entries({9, 0x101, 0x100, 0x200, 255, 0x301})),
                 Set(kLastVar, 0x200), ByteIn(kLastVar, 31, 0x80)}),
            [](Observed& o) {
              std::fill(o.Var(kLastVar), o.Var(kLastVar) + 32, 0);
              o.Var(kLastVar)[0] = 0x33;
            }),
      Takes("gather_256_entries", {KOP_GATHER, kLastVar, kLastBlock},
            Table(kLastBlock, Entries(Reversing(256))),
            [](Observed& o) {
              const Bytes in(o.Var(kLastVar), o.Var(kLastVar) + 32);
              for (unsigned i = 0; i < 256; ++i)
                o.SetBit(kLastVar, i, (in[(255 - i) >> 3] >> ((255 - i) & 7)) & 1);
            }),
      Refuses("gather_257_entries", {KOP_GATHER, kLastVar, kLastBlock},
              Table(kLastBlock, Entries(std::vector<uint16_t>(257, 0)))),
      Refuses("gather_entries_past_the_table", {KOP_GATHER, kLastVar, kLastBlock},
              Table(kLastBlock, Entries({9}, 2))),
      Takes("fill_the_last_var", {KOP_FILL_BYTES, kLastVar, 0x1A5, 32}, nullptr,
            [](Observed& o) { std::fill(o.Var(kLastVar), o.Var(kLastVar) + 32, 0xA5); }),
      Takes("fill_across_variables", {KOP_FILL_BYTES, 6, 0, 0x140}, nullptr,
            [](Observed& o) { std::fill(o.Var(6), o.Var(6) + 64, 0); }),
      Refuses("fill_past_the_storage", {KOP_FILL_BYTES, kLastVar, 0, 33}),
      Takes("table_lookup_last_entry", {KOP_TABLE_LOOKUP, kLastVar, kLastBlock},
            All({Table(kLastBlock, {0x11, 0x22, 0x33, 0x44}), Set(kLastVar, 0x77660001)}),
            [](Observed& o) {
              o.SetBytes(kLastVar, 0, {0x33, 0x44});
            }),
      Refuses("table_lookup_past_the_table", {KOP_TABLE_LOOKUP, kLastVar, kLastBlock},
              All({Table(kLastBlock, {0x11, 0x22, 0x33, 0x44}), Set(kLastVar, 0x77660002)})),
      Takes("store_setting", {KOP_STORE_SETTING, kLastVar, kLastSetting}, Set(kLastVar, 1400),
            [](Observed& o) {
              o.settings[kLastSetting] = {1400, 160};
            }),
      Takes("store_a_setting_value_that_does_not_compute",
            {KOP_STORE_SETTING, kLastVar, kLastSetting}, Set(kLastVar, 2600),
            [](Observed& o) { o.settings[kLastSetting].first = 2600; }),
      Refuses("store_setting_absent", {KOP_STORE_SETTING, kLastVar, kAbsentSetting}),
      Takes("load_setting_value", {KOP_LOAD_SETTING_VALUE, kLastVar, kLastSetting}, nullptr,
            Value(kLastVar, 1300)),
      Refuses("load_setting_value_absent", {KOP_LOAD_SETTING_VALUE, kLastVar, kAbsentSetting}),
  };
}

Setup Callee(Words code) {
  return [=](InstructionTable& t) { t.Install(kLastBlock, code); };
}

std::vector<Row> ControlRows() {
  const Setup five = Set({{kLastVar, 5}, {6, 5}});
  // A loop of INC v7 and a test of v7, back to the start while v7 is below 2.
  const Words ifLoop = {KOP_INC,          kLastVar, KOP_IF_IMM, kLastVar,    0,
                        kCmpGreaterEqual, 2,        0,          uint16_t(-8)};
  const Words jumpLoop = {KOP_INC, kLastVar, KOP_IF_IMM, kLastVar,     0, kCmpLess, 2,
                          0,       3,        KOP_JUMP,   uint16_t(-10)};
  Words ifBefore = ifLoop;
  ifBefore.back() = uint16_t(-9);
  Words jumpBefore = jumpLoop;
  jumpBefore.back() = uint16_t(-11);
  const Change walked = [](Observed& o) {
    o.wire = "D11 D19";
    o.loop = {0, 0, 3, 3, 0, 0, 8};
  };
  return {
      {"call_returns_the_callee_s_result",
       {KOP_CALL, kLastBlock},
       Callee({KOP_RETURN, 5}),
       nullptr,
       5,
       0,
       true},
      {"call_of_a_function_that_fails",
       {KOP_CALL, kLastBlock},
       Callee({KOP_RETURN, 0}),
       nullptr,
       0,
       0,
       false},
      {"call_of_an_empty_slot",
       {KOP_CALL, kEmptyBlock},
       nullptr,
       nullptr,
       0,
       kLinkNoFunction,
       false},
      Takes("call_of_a_data_table", {KOP_CALL, kLastBlock}, Table(kLastBlock, {1, 2, 3})),
      Sends("call_of_a_routine", {KOP_CALL, kLastBlock},
            Table(kLastBlock, {0x34, 0x12, 1, 0, 0xC3}, kBlockRoutine), "C3B CAA C55 C34 C12"),
      {"call_of_a_routine_block_without_bytes",
       {KOP_CALL, kLastBlock},
       Table(kLastBlock, {}, kBlockRoutine),
       nullptr,
       0,
       kLinkBadOpcode,
       false},
      {"call_of_a_routine_block_of_1_byte",
       {KOP_CALL, kLastBlock},
       Table(kLastBlock, {0x34}, kBlockRoutine),
       nullptr,
       0,
       kLinkBadOpcode,
       false},
      Takes("if_var_holds", {KOP_IF_VAR, kLastVar, 0, kCmpEqual, 6, 0, 4}, five),
      Takes("if_var_code_from_the_low_byte", {KOP_IF_VAR, kLastVar, 0, 0x100, 6, 0, 4}, five),
      {"if_var_fails_and_jumps_to_the_end",
       {KOP_IF_VAR, kLastVar, 0, kCmpNotEqual, 6, 0, 4},
       five,
       nullptr,
       1,
       0,
       false},
      Takes("if_var_jumps_by_1_from_the_offset_word",
            {KOP_IF_VAR, kLastVar, 0, kCmpNotEqual, 6, 0, 1}, five),
      Refuses("if_var_jumps_past_the_end", {KOP_IF_VAR, kLastVar, 0, kCmpNotEqual, 6, 0, 5}, five),
      Takes("if_var_compares_the_first_with_the_second",
            {KOP_IF_VAR, kLastVar, 0, kCmpLess, 6, 0, 4}, Set({{kLastVar, 1}, {6, 0xFFFFFFFF}})),
      Takes("if_var_modulo", {KOP_IF_VAR, kLastVar, 0, kCmpModulo, 6, 0, 4},
            Set({{kLastVar, 7}, {6, 3}})),
      Refuses("if_var_modulo_by_0", {KOP_IF_VAR, kLastVar, 0, kCmpModulo, 6, 0, 4},
              Set({{kLastVar, 7}, {6, 0}})),
      Refuses("if_var_comparison_code_9", {KOP_IF_VAR, kLastVar, 0, 9, 6, 0, 4}, five),
      Takes("if_immediate_compares_32_bits", {KOP_IF_IMM, kLastVar, 0, kCmpEqual, 5, 1, 4},
            Set(kLastVar, 0x10005)),
      Takes("if_immediate_modulo", {KOP_IF_IMM, kLastVar, 0, kCmpModulo, 3, 0, 4},
            Set(kLastVar, 7)),
      Refuses("if_immediate_modulo_by_0", {KOP_IF_IMM, kLastVar, 0, kCmpModulo, 0, 0, 4},
              Set(kLastVar, 7)),
      Refuses("if_immediate_comparison_code_9", {KOP_IF_IMM, kLastVar, 0, 9, 0, 0, 4}),
      Takes("if_immediate_jumps_back_to_the_start", ifLoop, Set(kLastVar, 0), Value(kLastVar, 2)),
      {"if_immediate_jumps_before_the_start", ifBefore, Set(kLastVar, 0), Value(kLastVar, 1), 0,
       kLinkBadOpcode, false},
      Takes("jump_by_1_from_the_offset_word", {KOP_JUMP, 1}),
      {"jump_to_the_end", {KOP_JUMP, 4}, nullptr, nullptr, 1, 0, false},
      Refuses("jump_past_the_end", {KOP_JUMP, 5}),
      Takes("jump_back_to_the_start", jumpLoop, Set(kLastVar, 0), Value(kLastVar, 2)),
      {"jump_before_the_start", jumpBefore, Set(kLastVar, 0), Value(kLastVar, 1), 0, kLinkBadOpcode,
       false},
      Takes("deadline_longest", {KOP_DEADLINE, 0xFFFF}, nullptr,
            [](Observed& o) { o.CommLimit(65535000); }),
      Takes("deadline_from_a_var", {KOP_DEADLINE_V, kLastVar}, Set(kLastVar, 0x30009),
            [](Observed& o) { o.CommLimit(9000); }),
      {"return_the_largest_value", {KOP_RETURN, 0xFFFF}, nullptr, nullptr, 0xFFFF, 0, false},
      {"return_0", {KOP_RETURN, 0}, nullptr, nullptr, 0, 0, false},
      Takes("set_error", {KOP_SET_ERROR, 0xFFFF, 0x8000}, nullptr,
            [](Observed& o) {
              o.linkError = -1;
              o.errorMsgIndex = -32768;
            }),
      Takes("nop", {KOP_NOP}),
      Takes("for_each_walks_its_list",
            {KOP_FOR_EACH, 0, kLastVar, 5, KOP_DATA_EACH, 0, 1, KOP_NEXT}, Set(kLastVar, 0b101),
            walked),
      {"for_each_exit_at_the_end",
       {KOP_FOR_EACH, 2, kLastVar, 8, KOP_DATA_EACH, 2, 1, KOP_NEXT},
       nullptr,
       [](Observed& o) { o.loop = {0, o.Value(kLastVar), 0, 0, 0, 0, 11}; },
       1,
       0,
       false},
      Refuses("for_each_exit_past_the_end",
              {KOP_FOR_EACH, 2, kLastVar, 9, KOP_DATA_EACH, 2, 1, KOP_NEXT}),
      Refuses("next_outside_a_loop", {KOP_NEXT}),
      Sends("wait_pin_level_comes", {KOP_WAIT_PIN, 0x120, 0x101, 0xFFFF, kLastVar}, Answers({0, 1}),
            "D22 D22", Waited(0xFFFF, kLastVar, 1)),
      Sends("wait_pin_ticks_from_a_var", {KOP_WAIT_PIN_V, 0x20, 0, 6, kLastVar},
            All({Set(6, 0x10003), Answers({1, 0})}), "D22 D22", Waited(3, kLastVar, 1)),
      Sends("wait_pins_pattern_comes", {KOP_WAIT_PINS, 1, kCmpEqual, 0b101, 0, 10, kLastVar},
            Answers({1, 0, 1, 1}), "D46 D4A D46 D4A", Waited(10, kLastVar, 1)),
      Sends("wait_pins_high_word_of_the_pattern", {KOP_WAIT_PINS, 2, kCmpEqual, 0, 1, 10, kLastVar},
            All({LongList(2, 17), Answers(std::vector<int>(16, 0)),
                 [](InstructionTable& t) { t.drv.answers.push_back(1); }}),
            LongListReads(17), Waited(10, kLastVar, 1)),
      Sends("wait_pins_modulo", {KOP_WAIT_PINS, 1, kCmpModulo, 2, 0, 10, kLastVar}, Answers({1, 0}),
            "D46 D4A", Waited(10, kLastVar, 1)),
      Refuses("wait_pins_modulo_by_0", {KOP_WAIT_PINS, 1, kCmpModulo, 0, 0, 10, kLastVar}),
      Refuses("wait_pins_comparison_code_9", {KOP_WAIT_PINS, 1, 9, 0, 0, 10, kLastVar}),
      Sends("wait_pins_ticks_from_a_var", {KOP_WAIT_PINS_V, 1, kCmpAnd, 0b100, 0, 6, kLastVar},
            All({Set(6, 2), Answers({0, 1})}), "D46 D4A", Waited(2, kLastVar, 1)),
      Refuses("wait_pins_from_a_var_comparison_code_9", {KOP_WAIT_PINS_V, 1, 9, 0, 0, 6, kLastVar}),
      Refuses("opcode_72", {72}),
      Refuses("opcode_73", {73}),
      Refuses("opcode_89", {89}),
      Refuses("opcode_91", {91}),
      Refuses("opcode_99", {99}),
      Refuses("opcode_100", {100}),
      Refuses("opcode_131", {131}),
      Refuses("opcode_FFFF", {0xFFFF}),
  };
}

std::vector<Row> OptionRows() {
  // The operation options hold flag bit 31 set and bit 0 clear (0xA5A5A5A4).
  return {
      Takes("option_flag_31_cleared", {KOP_SET_OPTION, 0, 0, 63, 0}, nullptr,
            [](Observed& o) { o.options.optionFlags &= ~(1u << 31); }),
      Takes("option_flag_0_set_by_any_value_but_0", {KOP_SET_OPTION, 0, 0, 32, 0x100}, nullptr,
            [](Observed& o) { o.options.optionFlags |= 1u; }),
      Takes("option_flag_3_set", {KOP_SET_OPTION, 0, 0, 3, 7}, nullptr,
            [](Observed& o) { o.options.optionFlags |= 1u << 3; }),
      Takes(
          "option_flag_3_of_the_last_page_cleared", {KOP_SET_OPTION, 1, kLastPage, 0, 3, 0},
          [](InstructionTable&) { gOptionPages[kLastPage]->optionFlags |= 1u << 3; },
          [](Observed& o) { o.lastPage.optionFlags &= ~(1u << 3); }),
      Takes("get_option_flag_3", {KOP_GET_OPTION, 0, 0, 3, kLastVar}, nullptr, Value(kLastVar, 0)),
      Takes("option_radio_31", {KOP_SET_OPTION, 0, 1, 31, 0x8001}, nullptr,
            [](Observed& o) { o.options.radioValues[31] = 0x8001; }),
      Takes("option_number_31", {KOP_SET_OPTION, 0, 2, 31, 0xFFFF}, nullptr,
            [](Observed& o) { o.options.numbers[31] = 0xFFFF; }),
      Refuses("option_radio_32", {KOP_SET_OPTION, 0, 1, 32, 1}),
      Refuses("option_number_32", {KOP_SET_OPTION, 0, 2, 32, 1}),
      Takes("option_kind_3_does_nothing", {KOP_SET_OPTION, 0, 3, 99, 1}),
      Takes("option_kind_from_the_low_byte", {KOP_SET_OPTION, 0, 0x102, 31, 7}, nullptr,
            [](Observed& o) { o.options.numbers[31] = 7; }),
      Takes("option_of_the_last_page", {KOP_SET_OPTION, 1, kLastPage, 2, 31, 0x1234}, nullptr,
            [](Observed& o) { o.lastPage.numbers[31] = 0x1234; }),
      Takes("option_of_page_0", {KOP_SET_OPTION, 0x100, 0, 1, 0, 9}, nullptr,
            [](Observed& o) { o.firstPage.radioValues[0] = 9; }),
      Refuses("option_of_page_20", {KOP_SET_OPTION, 1, kNoPage, 2, 0, 1}),
      Refuses("option_of_a_page_absent", {KOP_SET_OPTION, 1, kAbsentPage, 2, 0, 1}),
      Takes("option_index_from_a_var", {KOP_SET_OPTION_QI, 0, 2, kLastVar, 0x4321},
            Set(kLastVar, 0x11F), [](Observed& o) { o.options.numbers[31] = 0x4321; }),
      Refuses("option_index_from_a_var_32", {KOP_SET_OPTION_QI, 0, 2, kLastVar, 1},
              Set(kLastVar, 32)),
      Takes("option_flag_index_from_a_var", {KOP_SET_OPTION_QI, 0, 0, kLastVar, 1},
            Set(kLastVar, 0xE0), [](Observed& o) { o.options.optionFlags |= 1u; }),
      Refuses("option_index_from_a_var_of_page_20", {KOP_SET_OPTION_QI, 1, kNoPage, 2, kLastVar, 1},
              Set(kLastVar, 0)),
      Takes("option_value_from_a_var", {KOP_SET_OPTION_QX, 0, 2, 31, kLastVar},
            Set(kLastVar, 0x89ABCDEF),
            [](Observed& o) { o.options.numbers[31] = static_cast<int32_t>(0x89ABCDEF); }),
      Takes("option_flag_from_the_high_bits_of_a_var", {KOP_SET_OPTION_QX, 0, 0, 0, kLastVar},
            Set(kLastVar, 0x10000), [](Observed& o) { o.options.optionFlags |= 1u; }),
      Refuses("option_value_from_a_var_radio_32", {KOP_SET_OPTION_QX, 0, 1, 32, kLastVar}),
      Takes("option_index_and_value_from_vars", {KOP_SET_OPTION_QQ, 1, kLastPage, 1, 6, kLastVar},
            Set({{6, 31}, {kLastVar, 0x12345}}),
            [](Observed& o) { o.lastPage.radioValues[31] = 0x2345; }),
      Refuses("option_index_and_value_from_vars_32", {KOP_SET_OPTION_QQ, 0, 1, 6, kLastVar},
              Set(6, 32)),
      Takes("get_option_flag_31", {KOP_GET_OPTION, 0, 0, 31, kLastVar}, nullptr,
            Value(kLastVar, 1)),
      Takes("get_option_flag_0", {KOP_GET_OPTION, 0, 0, 32, kLastVar}, nullptr, Value(kLastVar, 0)),
      Takes(
          "get_option_radio_zero_extended", {KOP_GET_OPTION, 0, 1, 31, kLastVar},
          [](InstructionTable& t) { t.kernel->Header().optionArea.block.radioValues[31] = 0x8001; },
          Value(kLastVar, 0x8001)),
      Takes(
          "get_option_number_of_the_last_page", {KOP_GET_OPTION, 1, kLastPage, 2, 31, kLastVar},
          nullptr,
          [](Observed& o) { o.SetValue(kLastVar, static_cast<uint32_t>(o.lastPage.numbers[31])); }),
      Takes("get_option_kind_3_writes_nothing", {KOP_GET_OPTION, 0, 3, 0, kLastVar}),
      Refuses("get_option_number_32", {KOP_GET_OPTION, 0, 2, 32, kLastVar}),
      Refuses("get_option_of_page_20", {KOP_GET_OPTION, 1, kNoPage, 2, 0, kLastVar}),
      Takes(
          "get_option_index_from_a_var", {KOP_GET_OPTION_QI, 0, 2, 6, kLastVar}, Set(6, 0x11F),
          [](Observed& o) { o.SetValue(kLastVar, static_cast<uint32_t>(o.options.numbers[31])); }),
      Refuses("get_option_index_from_a_var_32", {KOP_GET_OPTION_QI, 0, 1, 6, kLastVar}, Set(6, 32)),
  };
}

std::vector<Row> ConfigRows() {
  // Configuration word 31 holds 0x5A5A1F1F: bit 31 clear, bits 0 and 30 set.
  return {
      Takes("config_bit_31_of_word_31", {KOP_SET_CONFIG, 0, 0x1F1F, kLastVar}, Set(kLastVar, 0x100),
            [](Observed& o) { o.config.options[31] |= 1u << 31; }),
      Takes("config_bit_index_leaves_bits_5_to_7", {KOP_SET_CONFIG, 0, 0x1FE0, kLastVar},
            Set(kLastVar, 0), [](Observed& o) { o.config.options[31] &= ~1u; }),
      Refuses("config_word_32", {KOP_SET_CONFIG, 0, 0x2000, kLastVar}),
      Takes("config_radio_31", {KOP_SET_CONFIG, 1, 31, kLastVar}, Set(kLastVar, 0x18001),
            [](Observed& o) { o.config.radios[31] = static_cast<int16_t>(0x8001); }),
      Refuses("config_radio_32", {KOP_SET_CONFIG, 1, 32, kLastVar}),
      Takes("config_number_31", {KOP_SET_CONFIG, 2, 31, kLastVar}, Set(kLastVar, 0x89ABCDEF),
            [](Observed& o) { o.config.numbers[31] = static_cast<int32_t>(0x89ABCDEF); }),
      Refuses("config_number_32", {KOP_SET_CONFIG, 2, 32, kLastVar}),
      Takes("config_kind_3_does_nothing", {KOP_SET_CONFIG, 3, 99, kLastVar}),
      Takes("config_without_a_map", {KOP_SET_CONFIG, 2, 31, kLastVar}, NoConfigMap()),
      Refuses("config_word_32_without_a_map", {KOP_SET_CONFIG, 0, 0x2000, kLastVar}, NoConfigMap()),
      Takes("config_radio_index_from_a_var", {KOP_SET_CONFIG_Q, 1, 6, kLastVar},
            Set({{6, 31}, {kLastVar, 0x8001}}),
            [](Observed& o) { o.config.radios[31] = static_cast<int16_t>(0x8001); }),
      Refuses("config_radio_index_from_a_var_past_16_bits", {KOP_SET_CONFIG_Q, 1, 6, kLastVar},
              Set(6, 0x1001F)),
      Takes("config_bit_index_from_a_var_leaves_the_high_bytes", {KOP_SET_CONFIG_Q, 0, 6, kLastVar},
            Set({{6, 0xFFFF1F1F}, {kLastVar, 1}}),
            [](Observed& o) { o.config.options[31] |= 1u << 31; }),
      Refuses("config_word_from_a_var_32", {KOP_SET_CONFIG_Q, 0, 6, kLastVar}, Set(6, 0x2000)),
      Takes("get_config_bit_30", {KOP_GET_CONFIG, 0, 0x1F1E, kLastVar}, nullptr,
            Value(kLastVar, 1)),
      Takes("get_config_bit_31", {KOP_GET_CONFIG, 0, 0x1F1F, kLastVar}, nullptr,
            Value(kLastVar, 0)),
      Takes(
          "get_config_radio_zero_extended", {KOP_GET_CONFIG, 1, 31, kLastVar},
          [](InstructionTable&) { gKernelState.configMap->radios[31] = -2; },
          Value(kLastVar, 0xFFFE)),
      Takes("get_config_number", {KOP_GET_CONFIG, 2, 31, kLastVar}, nullptr,
            Value(kLastVar, static_cast<uint32_t>(-32000))),
      Refuses("get_config_number_32", {KOP_GET_CONFIG, 2, 32, kLastVar}),
      Takes("get_config_kind_3_writes_nothing", {KOP_GET_CONFIG, 3, 0, kLastVar}),
      Takes("get_config_without_a_map_writes_nothing", {KOP_GET_CONFIG, 2, 31, kLastVar},
            NoConfigMap()),
      Takes("get_config_index_from_a_var", {KOP_GET_CONFIG_Q, 2, 6, kLastVar}, Set(6, 31),
            Value(kLastVar, static_cast<uint32_t>(-32000))),
      Refuses("get_config_index_from_a_var_32", {KOP_GET_CONFIG_Q, 2, 6, kLastVar}, Set(6, 32)),
  };
}

// The data buffer holds 16 bytes B0 to BF; the default width is 2.
Change BufferBytes(int var, size_t offset, int from, int n) {
  return [=](Observed& o) {
    for (int k = 0; k < n; ++k)
      o.Var(var)[offset + k] = static_cast<uint8_t>(0xB0 + from + k);
  };
}
Change Written(int address, Bytes bytes) {
  return [=](Observed& o) {
    std::copy(bytes.begin(), bytes.end(), o.buffer.begin() + address);
    o.bufferModified = 1;
  };
}

std::vector<Row> BufferRows() {
  const Setup noDefault = [](InstructionTable&) { gKernelState.defaultWidth = 0; };
  return {
      Takes("buffer_read_of_the_last_cell", {KOP_BUF_READ, 6, kLastVar, 0}, Set(6, 7),
            BufferBytes(kLastVar, 0, 14, 2)),
      Takes("buffer_read_of_a_cell_partly_past_the_end", {KOP_BUF_READ, 6, kLastVar, 3}, Set(6, 5),
            BufferBytes(kLastVar, 0, 15, 1)),
      Takes("buffer_read_of_a_cell_past_the_end", {KOP_BUF_READ, 6, kLastVar, 0}, Set(6, 8)),
      Takes("buffer_read_of_32_bytes", {KOP_BUF_READ, 6, kLastVar, 32}, Set(6, 0),
            BufferBytes(kLastVar, 0, 0, 16)),
      Refuses("buffer_read_of_33_bytes", {KOP_BUF_READ, 6, kLastVar, 33}, Set(6, 0)),
      Refuses("buffer_read_of_width_0_without_a_default", {KOP_BUF_READ, 6, kLastVar, 0},
              All({Set(6, 0), noDefault})),
      Takes("buffer_read_of_a_cell_past_2_gib", {KOP_BUF_READ, 6, kLastVar, 2}, Set(6, 0x40000000)),
      Takes("buffer_read_without_a_buffer", {KOP_BUF_READ, 6, kLastVar, 2},
            All({Set(6, 0), NoBuffer()})),
      Takes("buffer_read_immediate", {KOP_BUF_READ_IMM, 7, 0, kLastVar, 0}, nullptr,
            BufferBytes(kLastVar, 0, 14, 2)),
      Takes("buffer_read_immediate_of_the_high_word", {KOP_BUF_READ_IMM, 0, 1, kLastVar, 1}),
      Refuses("buffer_read_immediate_of_33_bytes", {KOP_BUF_READ_IMM, 0, 0, kLastVar, 33}),
      Takes("buffer_write_of_the_last_cell", {KOP_BUF_WRITE, 6, kLastVar, 0},
            Set({{6, 7}, {kLastVar, 0xBBAA}}), Written(14, {0xAA, 0xBB})),
      Takes("buffer_write_of_a_cell_partly_past_the_end", {KOP_BUF_WRITE, 6, kLastVar, 3},
            Set({{6, 5}, {kLastVar, 0xCCBBAA}}), Written(15, {0xAA})),
      Takes("buffer_write_of_32_bytes", {KOP_BUF_WRITE, 6, kLastVar, 32}, Set(6, 0),
            [](Observed& o) {
              std::copy(o.Var(kLastVar), o.Var(kLastVar) + 16, o.buffer.begin());
              o.bufferModified = 1;
            }),
      Refuses("buffer_write_of_33_bytes", {KOP_BUF_WRITE, 6, kLastVar, 33}, Set(6, 0)),
      Refuses("buffer_write_of_width_0_without_a_default", {KOP_BUF_WRITE, 6, kLastVar, 0},
              All({Set(6, 0), noDefault})),
      Takes("buffer_write_immediate", {KOP_BUF_WRITE_IMM, 7, 0, kLastVar, 0}, Set(kLastVar, 0xBBAA),
            Written(14, {0xAA, 0xBB})),
      Takes("buffer_write_immediate_of_a_cell_past_2_gib",
            {KOP_BUF_WRITE_IMM, 0, 0x8000, kLastVar, 2}),
      Takes("buffer_write_immediate_at_2_gib_less_1",
            {KOP_BUF_WRITE_IMM, 0xFFFF, 0x7FFF, kLastVar, 1}),
      Takes("buffer_write_immediate_of_the_high_word", {KOP_BUF_WRITE_IMM, 0, 1, kLastVar, 1}),
      Takes("buffer_write_without_a_buffer", {KOP_BUF_WRITE_IMM, 0, 0, kLastVar, 1}, NoBuffer()),
      Takes("buffer_size", {KOP_BUF_SIZE, kLastVar}, nullptr, Value(kLastVar, kBufferSize)),
      Takes("buffer_size_without_a_buffer", {KOP_BUF_SIZE, kLastVar}, NoBuffer()),
      Takes("buffer_resize", {KOP_BUF_RESIZE, kLastVar}, Set(kLastVar, 20),
            [](Observed& o) {
              o.buffer.resize(20, 0xFF);
              o.bufferModified = 1;
            }),
      Refuses("buffer_resize_past_the_largest", {KOP_BUF_RESIZE, kLastVar},
              Set(kLastVar, 0x10000001)),
      Takes("buffer_resize_to_the_largest_without_a_buffer", {KOP_BUF_RESIZE, kLastVar},
            All({Set(kLastVar, 0x10000000), NoBuffer()})),
  };
}

// Fuse record r holds 0x40 r + 3 k + 1 at byte k; with 2 bitmap bytes its values are bytes 4, 5.
// Rows and columns from variables are chosen so that a variable's index taken for its value
// names another record.
Change FuseValues(int var, int record, int n) {
  return [=](Observed& o) {
    for (int k = 0; k < n; ++k)
      o.Var(var)[k] = o.fuses[record][2 + n + k];
  };
}

std::vector<Row> FuseRows() {
  const Setup wide = [](InstructionTable& t) { t.SetFuseMap(256); };
  return {
      Takes("fuse_read", {KOP_FUSE_READ, 5, 6, kLastVar}, Set({{5, 0x10000}, {6, 1}}),
            FuseValues(kLastVar, 1, 2)),
      Takes("fuse_read_immediate", {KOP_FUSE_READ_IMM, 1, 1, kLastVar}, nullptr,
            FuseValues(kLastVar, 3, 2)),
      Takes("fuse_write", {KOP_FUSE_WRITE, 5, 6, kLastVar},
            Set({{5, 0x10000}, {6, 1}, {kLastVar, 0xBBAA}}),
            [](Observed& o) {
              o.fuses[1][4] = 0xAA;
              o.fuses[1][5] = 0xBB;
            }),
      Takes("fuse_write_immediate", {KOP_FUSE_WRITE_IMM, 0, 1, kLastVar}, Set(kLastVar, 0xBBAA),
            [](Observed& o) {
              o.fuses[1][4] = 0xAA;
              o.fuses[1][5] = 0xBB;
            }),
      Takes("fuse_record_of_256_bytes", {KOP_FUSE_READ_IMM, 0, 0, 0}, wide, FuseValues(0, 0, 256)),
      Refuses("fuse_record_of_256_bytes_past_the_storage", {KOP_FUSE_READ_IMM, 0, 0, 1}, wide),
      Refuses("fuse_record_of_257_bytes", {KOP_FUSE_READ_IMM, 0, 0, 0},
              [](InstructionTable& t) { t.SetFuseMap(257); }),
      Refuses("fuse_record_of_0_bytes", {KOP_FUSE_WRITE_IMM, 0, 0, 0},
              [](InstructionTable& t) { t.SetFuseMap(0); }),
      Takes(
          "fuse_record_of_1_byte", {KOP_FUSE_READ_IMM, 0, 0, kLastVar},
          [](InstructionTable& t) { t.SetFuseMap(1); }, FuseValues(kLastVar, 0, 1)),
      Takes("fuse_read_without_a_map", {KOP_FUSE_READ, 5, 6, kLastVar},
            All({Set({{5, 0}, {6, 0}}), NoFuseMap()})),
      Takes("fuse_map_selected_and_converted", {KOP_FUSE_TO_MAP, 0x7FFF}, nullptr,
            [](Observed& o) {
              o.fuseSelected = 0x7FFF;
              o.fuseConversions = 1;
            }),
      Takes("fuse_map_converted", {KOP_FUSE_TO_MAP, 0x8000}, nullptr,
            [](Observed& o) { o.fuseConversions = 1; }),
      Takes("fuse_map_without_a_map", {KOP_FUSE_TO_MAP, 0}, NoFuseMap()),
  };
}

std::string HexOf(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    char item[8];
    std::snprintf(item, sizeof item, "%2x,", bytes[k]);
    out += item;
  }
  return out;
}

std::vector<Row> NoticeRows() {
  return {
      Takes("notice_8", {KOP_NOTICE, 8, 3}, nullptr,
            Logged("3: This device does not support LF mode")),
      Refuses("notice_9", {KOP_NOTICE, 9, 1}),
      Takes("hex_print_of_the_last_var", {KOP_PRINT_HEX, 0x100 | kLastVar, 0x120, 8, 2}, nullptr,
            [](Observed& o) {
              Logged("2: This device does not support LF mode " + HexOf(o.Var(kLastVar), 32))(o);
            }),
      Refuses("hex_print_past_the_storage", {KOP_PRINT_HEX, kLastVar, 33, 0, 1}),
      Refuses("hex_print_past_the_variables", {KOP_PRINT_HEX, kNoVar, 1, 0, 1}),
      Refuses("hex_print_notice_9", {KOP_PRINT_HEX, 0, 1, 9, 1}),
      Takes("user_timer_longest", {KOP_USER_TIMER, 0x8000}, nullptr, UserTimer(32767)),
      Takes("user_timer_from_a_var", {KOP_USER_TIMER_V, kLastVar}, Set(kLastVar, 0x18000),
            UserTimer(32767)),
      Takes(
          "user_timer_running", {KOP_USER_TIMER_EXPIRED, kLastVar},
          [](InstructionTable&) { StartUserTimer(5); }, Value(kLastVar, 0)),
      Takes(
          "user_timer_expired", {KOP_USER_TIMER_EXPIRED, kLastVar},
          [](InstructionTable& t) {
            StartUserTimer(1);
            t.Clock().AdvanceMs(1001);
          },
          Value(kLastVar, 1)),
  };
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (auto part : {PinRows, ShiftRows, SupplyRows, PulseRows, VariableRows, ControlRows,
                    OptionRows, ConfigRows, BufferRows, FuseRows, NoticeRows}) {
    for (Row& row : part())
      rows.push_back(std::move(row));
  }
  return rows;
}

// ---- the tests ------------------------------------------------------------------------------

bool Taken(const Row& row) {
  return row.error != kLinkBadOpcode && row.error != kLinkNoFunction;
}

// Every operand of the first instruction that indexes a table, with its first value out of range:
// the row refused. A call of a block out of range is a missing function.
std::vector<Row> OutOfRangeRows() {
  std::vector<Row> out;
  for (const Row& row : Rows()) {
    const uint16_t op = row.code[0];
    if (!Taken(row) || !IsKernelOp(op)) continue;
    const TKernelOpInfo& info = KernelOpInfo(op);
    size_t at = 1;
    for (int i = 0; i < info.operandCount; ++i) {
      const TOperandKind kind = info.operands[i];
      const size_t words = KernelOperandWords(kind, row.code.data() + at);
      auto refused = [&](const char* what, size_t word, uint16_t value) {
        Row r = Refuses(row.name + "_" + what + "_" + std::to_string(i + 1) + "_out_of_range",
                        row.code, row.before);
        r.code[word] = value;
        if (op == KOP_CALL) r.error = kLinkNoFunction;
        out.push_back(std::move(r));
      };
      switch (kind) {
        case TOperandKind::kVar:
        case TOperandKind::kVar8:
          refused("var", at, kNoVar);
          break;
        case TOperandKind::kDVar:
          refused("var", at, kNoVar);
          refused("var_high_word", at + 1, 1);
          break;
        case TOperandKind::kSet:
          refused("setting", at, kNoSetting);
          break;
        case TOperandKind::kList:
        case TOperandKind::kListRef:
          refused("list", at, kNoList);
          break;
        case TOperandKind::kBlk:
          refused("block", at, kNoBlock);
          break;
        default:
          break;
      }
      at += words;
    }
  }
  return out;
}

// The rows whose first instruction talks to the box (a hardware instruction, or a call of a
// routine in the box) and is taken.
std::vector<Row> HardwareRows() {
  std::vector<Row> out;
  for (const Row& row : Rows()) {
    if (Taken(row) && (row.talks || (KernelOpInfo(row.code[0]).flags & kOpHardware))) {
      out.push_back(row);
    }
  }
  return out;
}

std::string RowName(const ::testing::TestParamInfo<Row>& param) {
  return param.param.name;
}

class InstructionRow : public InstructionTable, public ::testing::WithParamInterface<Row> {};

TEST_P(InstructionRow, ChangesWhatItNamesAndNothingElse) {
  const Row& row = GetParam();
  Observed want;
  const uint32_t result = RunRow(row, &want);
  const Observed got = Observe();
  want.linkError = row.error;
  if (row.after) row.after(want);
  if (row.goesOn) Logged(kMarkerLine)(want);
  EXPECT_EQ(result, row.result);
  ExpectObserved(got, want);
  if (row.error == kLinkBadOpcode) {
    // A fault in a called block is that block's.
    if (row.code[0] != KOP_CALL) {
      EXPECT_EQ(TKernel::LastFault().block, 0);
    }
    EXPECT_NE(TKernel::LastFault().text, "") << "the fault names what was wrong";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryInstruction, InstructionRow, ::testing::ValuesIn(Rows()), RowName);
INSTANTIATE_TEST_SUITE_P(EveryIndexOutOfRange, InstructionRow,
                         ::testing::ValuesIn(OutOfRangeRows()), RowName);

// got must hold, field by field (byte by byte for the variables), what the state held before or
// what the whole row leaves: a failure may stop an instruction half way, but touches nothing
// the instruction would not. (A level packet notes its code in gDacShadow before it goes out, so
// that a power-down steps down a level the box may have taken: the shadow may hold it.)
void ExpectBetween(const Observed& got, const Observed& before, const Observed& after) {
  for (size_t k = 0; k < got.vars.size(); ++k) {
    EXPECT_TRUE(got.vars[k] == before.vars[k] || got.vars[k] == after.vars[k])
        << "variable byte " << k;
  }
  for (size_t k = 0; k < got.deadlines.size(); ++k) {
    EXPECT_TRUE(got.deadlines[k] == before.deadlines[k] || got.deadlines[k] == after.deadlines[k])
        << "deadline field " << k;
  }
  Observed rest = got;
  rest.vars = before.vars;
  rest.shadow = before.shadow;
  rest.deadlines = before.deadlines;
  rest.wire = before.wire;
  rest.linkError = before.linkError;
  ExpectObserved(rest, before);
}

class TransferFailure : public InstructionTable, public ::testing::WithParamInterface<Row> {};

// Each transfer of the instruction failing in turn stops the function there with 0 and
// gLinkError 1; what went out before it is the start of what the whole instruction sends.
TEST_P(TransferFailure, StopsTheFunctionWithATimeOut) {
  const Row& row = GetParam();
  Observed before;
  ASSERT_EQ(RunRow(row, &before), row.result);
  const Observed after = Observe();
  const int calls = drv.calls;
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("transfer " + std::to_string(k) + " of " + std::to_string(calls) + " fails");
    Prepare();
    drv.failAtCall = k;
    Observed start;
    const uint32_t result = RunRow(row, &start);
    const Observed got = Observe();
    if (row.code[0] == KOP_DATA_LEVEL && k == 1) {
      // Only the second of the two data bytes decides.
      EXPECT_EQ(result, row.result);
      EXPECT_EQ(got.linkError, kLinkOk);
      EXPECT_EQ(got.wire, after.wire.substr(4));
      EXPECT_EQ(got.log, after.log);
      continue;
    }
    EXPECT_EQ(after.wire.rfind(got.wire, 0), 0u) << got.wire;
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(got.linkError, kLinkTimeout);
    ExpectBetween(got, start, after);
  }
}

// Without a transport every instruction that talks to the box fails as a time-out before
// anything changes.
TEST_P(TransferFailure, WithoutATransportStopsTheFunction) {
  const Row& row = GetParam();
  zx::test::ScopedDriver none(nullptr);
  Observed want;
  EXPECT_EQ(RunRow(row, &want), 0u);
  want.linkError = kLinkTimeout;
  ExpectObserved(Observe(), want);
}

INSTANTIATE_TEST_SUITE_P(EveryInstructionThatTalksToTheBox, TransferFailure,
                         ::testing::ValuesIn(HardwareRows()), RowName);

// Every instruction has a row that takes it; every opcode outside the set, and every instruction
// with an operand other than an index or a plain number, has a row that refuses it.
TEST(InstructionTableRows, CoverEveryOpcode) {
  std::set<uint16_t> taken;
  std::set<uint16_t> refused;
  std::set<std::string> names;
  for (const Row& row : Rows()) {
    ASSERT_FALSE(row.code.empty()) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
    if (!Taken(row)) {
      refused.insert(row.code[0]);
      continue;
    }
    for (size_t at = 0; at < row.code.size();) {
      const size_t n = KernelInstructionLength(row.code.data() + at, row.code.size() - at);
      ASSERT_NE(n, 0u) << row.name;
      taken.insert(row.code[at]);
      at += n;
    }
  }
  for (uint16_t op = 0; op <= 0xFF; ++op) {
    if (!IsKernelOp(op)) {
      if (op < kKernelOpCount) {
        EXPECT_EQ(refused.count(op), 1u) << "opcode " << op;
      }
      continue;
    }
    const TKernelOpInfo& info = KernelOpInfo(op);
    EXPECT_EQ(taken.count(op), 1u) << info.name << " has no row that takes it";
    bool ranged = false;
    for (int i = 0; i < info.operandCount; ++i) {
      switch (info.operands[i]) {
        case TOperandKind::kCmp:
        case TOperandKind::kOff:
        case TOperandKind::kFwd:
        case TOperandKind::kText:
        case TOperandKind::kOpt:
        case TOperandKind::kBytes:
          ranged = true;
          break;
        default:
          break;
      }
    }
    if (ranged) {
      EXPECT_EQ(refused.count(op), 1u) << info.name << " has no row that refuses it";
    }
  }
  EXPECT_EQ(refused.count(kKernelOpCount), 1u) << "the first opcode past the set";
}

}  // namespace
