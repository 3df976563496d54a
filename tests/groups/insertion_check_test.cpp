// The insertion check of the selected 27C256 and the automatic identification, on the
// simulated socket with chips placed right, shifted, with loose pins, too large, or missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devicedb/script_records.h"
#include "engine/groups/insertion_check.h"
#include "engine/kernel/hw_commands.h"
#include "engine/link/prog_command.h"
#include "sim/sim_eprom.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {

// A package whose pins play given roles (every pin a signal unless listed).
class Package : public SimChip {
 public:
  Package(int pins, std::vector<std::pair<int, SimPinRole>> roles)
      : pins_(pins), roles_(std::move(roles)) {}
  const char* Name() const override { return "package"; }
  int PinCount() const override { return pins_; }
  SimPinRole Role(int pin) const override {
    for (const auto& [p, role] : roles_)
      if (p == pin) return role;
    return fallback;
  }
  void Apply(std::span<const SimPinInput>, uint64_t) override {}
  std::optional<bool> Output(int) const override { return std::nullopt; }
  bool DrawsOverCurrent(std::span<const SimPinInput>) const override { return false; }
  SimPinRole fallback = SimPinRole::kSignal;

 private:
  int pins_;
  std::vector<std::pair<int, SimPinRole>> roles_;
};

std::unique_ptr<SimChip> Eprom() {
  return std::make_unique<SimEprom27C256>();
}
std::unique_ptr<SimChip> Dip(int pins) {
  return std::make_unique<Package>(
      pins, std::vector<std::pair<int, SimPinRole>>{{pins / 2, SimPinRole::kGround}});
}
// A capacitor adapter: only its ground (pin 14) and supply (pin 28) reach the socket.
std::unique_ptr<SimChip> EmptyAdapter() {
  auto adapter =
      std::make_unique<Package>(28, std::vector<std::pair<int, SimPinRole>>{
                                        {14, SimPinRole::kGround}, {28, SimPinRole::kSupply}});
  adapter->fallback = SimPinRole::kNoConnect;
  return adapter;
}

// A memory package that answers its codes as an EPROM does in its identification mode: with VCC
// at 5 V and 12 V on A9 it drives the maker code (A0 low) or the device code (A0 high) on its
// data pins, bit 0 first. Its pins are given as its datasheet numbers them.
struct IdPinout {
  int pins;
  int vcc;
  std::vector<int> grounds;
  int a9, a0;
  std::vector<int> data;
};
//
// The real box has VHH1A drivers at the even socket pins only and VHH1B drivers at the odd ones
// (the simulated socket lets every converter drive every position): the package is powered
// only through a driver its VCC pin's position has.
class IdPackage : public SimChip {
 public:
  IdPackage(IdPinout pinout, uint16_t maker, uint16_t device, const SimSocket* socket)
      : p_(std::move(pinout)), maker_(maker), device_(device), socket_(socket) {}
  const char* Name() const override { return "id package"; }
  int PinCount() const override { return p_.pins; }
  SimPinRole Role(int pin) const override {
    if (pin == p_.vcc) return SimPinRole::kSupply;
    if (std::find(p_.grounds.begin(), p_.grounds.end(), pin) != p_.grounds.end())
      return SimPinRole::kGround;
    return SimPinRole::kSignal;
  }
  void Apply(std::span<const SimPinInput> pins, uint64_t) override {
    const SimPinInput& vcc = pins[static_cast<size_t>(p_.vcc - 1)];
    id_ = vcc.Driven() && vcc.volts >= 4.5 && vcc.volts <= 5.5 && PoweredByABoxDriver() &&
          pins[static_cast<size_t>(p_.a9 - 1)].HighVoltage();
    code_ = pins[static_cast<size_t>(p_.a0 - 1)].High() ? device_ : maker_;
  }
  std::optional<bool> Output(int pin) const override {
    const auto at = std::find(p_.data.begin(), p_.data.end(), pin);
    if (!id_ || at == p_.data.end()) return std::nullopt;
    return ((code_ >> (at - p_.data.begin())) & 1) != 0;
  }

 private:
  bool PoweredByABoxDriver() const {
    const int at = SimSocket::PositionOf(p_.vcc, p_.pins, SimPlacement::Correct());
    const int socketPin = at + 1;
    return socket_->Supply(0, at) || socket_->Supply(3, at) ||
           (socket_->Supply(1, at) && socketPin % 2 == 0) ||
           (socket_->Supply(2, at) && socketPin % 2 == 1);
  }

  IdPinout p_;
  uint16_t maker_, device_;
  const SimSocket* socket_;
  bool id_ = false;
  uint16_t code_ = 0;
};

class Insertion : public GroupTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box().Insert(Eprom()));
    Select("27C256");
  }
  struct Outcome {
    int result;
    int status;
    std::string text;
  };
  Outcome Check(std::unique_ptr<SimChip> chip, SimPlacement placement, int emptyAdapterTest = 0) {
    box().Remove();
    if (chip) {
      EXPECT_TRUE(box().Insert(std::move(chip), placement));
    }
    Outcome o{0, -1, ""};
    o.result = gCurrentGroup->CheckInsertion(&o.text, &o.status, emptyAdapterTest);
    return o;
  }
};

TEST_F(Insertion, ThePlacementDecidesTheOutcome) {
  struct Case {
    const char* what;
    std::unique_ptr<SimChip> (*make)();
    SimPlacement placement;
    int emptyAdapterTest;
    int status;
    const char* text;
    RowWords contacts;
  };
  const std::vector<int> eleven = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // The contacts each check leaves for the socket picture: as read, the rows outside both the
  // device and the free rows counted as contacted once the device is not in place.
  const Case cases[] = {
      {"in place",
       Eprom,
       SimPlacement::Correct(),
       0,
       kInsertInPlace,
       "A Device on socket !",
       {0x003FFF, 0x003FFF}},
      {"two rows up",
       Eprom,
       SimPlacement::Shifted(2),
       0,
       kInsertMisplaced,
       "Device inserted upwards 2 slot(s) !",
       {0x00FFF8, 0x00FFFC}},
      {"loose pins",
       Eprom,
       SimPlacement::BadContact({3, 17, 26}),
       0,
       kInsertPoorContact,
       "Poor contact at pin 3,17,26 !",
       {0x0037FF, 0x0037FB}},
      {"eleven loose pins",
       Eprom,
       SimPlacement::BadContact(eleven),
       0,
       kInsertPoorContact,
       "Device insertion error or damaged already !",
       {0x000007, 0x003FFF}},
      {"a 32-pin device",
       [] { return Dip(32); },
       SimPlacement::Correct(),
       0,
       kInsertMisplaced,
       "An unmatched device (32 pins) inserted !",
       {0x00FFFF, 0x00FFFF}},
      {"a 32-pin device one row up",
       [] { return Dip(32); },
       SimPlacement::Shifted(1),
       0,
       kInsertMisplaced,
       "An unmatched device (32 pins) inserted upwards 1 slot(s) !",
       {0x01FFFC, 0x01FFFE}},
      {"nothing",
       nullptr,
       SimPlacement::Correct(),
       0,
       kInsertNone,
       "No device on socket !",
       {0, 0}},
      {"an empty adapter",
       EmptyAdapter,
       SimPlacement::Correct(),
       1,
       kInsertEmptyAdapter,
       "An empty adapter on socket !",
       {0x000001, 0x002000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // (What an earlier check left is not what this one shows.)
    gSocketContacts = {0x5A5A5A, 0xA5A5A5};
    const Outcome o = Check(c.make ? c.make() : nullptr, c.placement, c.emptyAdapterTest);
    EXPECT_EQ(o.result, c.status == kInsertInPlace ? 1 : 0);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(gSocketContacts, c.contacts);
  }
}

// Both sides of every count the check names: ten pins without contact are listed, eleven are
// not; a device one row up is shifted, one with a row more or less is unmatched; pins at the
// ends of each column are numbered right; an adapter counts as empty only with exactly its
// ground and supply contacts and only when the test is asked for.
TEST_F(Insertion, TheCountsOfTheCheckAreHeldOnBothSides) {
  struct Case {
    const char* what;
    std::unique_ptr<SimChip> (*make)();
    SimPlacement placement;
    int emptyAdapterTest;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"ten loose pins", Eprom, SimPlacement::BadContact({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0,
       kInsertPoorContact, "Poor contact at pin 1,2,3,4,5,6,7,8,9,10 !"},
      {"ten loose pins in both columns", Eprom,
       SimPlacement::BadContact({27, 1, 13, 15, 16, 17, 18, 19, 20, 21}), 0, kInsertPoorContact,
       "Poor contact at pin 1,13,15,16,17,18,19,20,21,27 !"},
      {"eleven loose pins in both columns", Eprom,
       SimPlacement::BadContact({27, 1, 13, 15, 16, 17, 18, 19, 20, 21, 22}), 0, kInsertPoorContact,
       "Device insertion error or damaged already !"},
      {"one loose pin at the top of the right column", Eprom, SimPlacement::BadContact({28}), 0,
       kInsertPoorContact, "Poor contact at pin 28 !"},
      {"one row up", Eprom, SimPlacement::Shifted(1), 0, kInsertMisplaced,
       "Device inserted upwards 1 slot(s) !"},
      {"at the top of the socket", Eprom, SimPlacement::Shifted(10), 0, kInsertMisplaced,
       "Device inserted upwards 10 slot(s) !"},
      {"a row less", [] { return Dip(26); }, SimPlacement::Correct(), 0, kInsertMisplaced,
       "An unmatched device (26 pins) inserted !"},
      {"a row more", [] { return Dip(30); }, SimPlacement::Correct(), 0, kInsertMisplaced,
       "An unmatched device (30 pins) inserted !"},
      {"a row less, one row up", [] { return Dip(26); }, SimPlacement::Shifted(1), 0,
       kInsertMisplaced, "An unmatched device (26 pins) inserted upwards 1 slot(s) !"},
      {"a row more, one row up", [] { return Dip(30); }, SimPlacement::Shifted(1), 0,
       kInsertMisplaced, "An unmatched device (30 pins) inserted upwards 1 slot(s) !"},
      {"an empty adapter without the test", EmptyAdapter, SimPlacement::Correct(), 0,
       kInsertPoorContact, "Device insertion error or damaged already !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Check(c.make(), c.placement, c.emptyAdapterTest);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.text, c.text);
  }

  // An adapter counts as empty only with exactly its ground and supply contacts: one contact
  // more, in either column, or one of the two missing, is no empty adapter.
  using Roles = std::vector<std::pair<int, SimPinRole>>;
  const struct {
    Roles roles;
    int status;
    const char* text;
  } adapters[] = {
      {{{14, SimPinRole::kGround}, {28, SimPinRole::kSupply}, {1, SimPinRole::kSignal}},
       kInsertPoorContact,
       "Device insertion error or damaged already !"},
      {{{14, SimPinRole::kGround}, {28, SimPinRole::kSupply}, {27, SimPinRole::kSignal}},
       kInsertPoorContact,
       "Device insertion error or damaged already !"},
      {{{14, SimPinRole::kGround}}, kInsertMisplaced, "An unmatched device (2 pins) inserted !"},
      {{{28, SimPinRole::kSupply}},
       kInsertMisplaced,
       "An unmatched device (2 pins) inserted upwards 13 slot(s) !"},
  };
  for (const auto& a : adapters) {
    SCOPED_TRACE(a.roles.back().first);
    auto adapter = std::make_unique<Package>(28, a.roles);
    adapter->fallback = SimPinRole::kNoConnect;
    const Outcome o = Check(std::move(adapter), SimPlacement::Correct(), 1);
    EXPECT_EQ(o.status, a.status);
    EXPECT_EQ(o.text, a.text);
  }
}

// A device whose top row is left out of the check (both its pins not connected) takes its own
// row count as the span: a contact above it does not make it unmatched. Left out one row lower,
// the same contacts are an unmatched device.
TEST_F(Insertion, ATopRowLeftOutOfTheCheckKeepsTheDevicesSpan) {
  box().Remove();
  // A 30-pin part at the bottom; its pin 4 (the device's pin 3) has no contact.
  ASSERT_TRUE(box().Insert(Dip(30), SimPlacement::BadContact({4})));
  uint8_t report[12] = {};
  ASSERT_EQ(HwReadContacts(report), 1);
  struct Case {
    std::vector<uint8_t> leftOut;  // device pins counted from 0
    int status;
    const char* text;
  };
  const Case cases[] = {
      {{0, 27}, kInsertPoorContact, "Poor contact at pin 3 !"},
      {{1, 26}, kInsertMisplaced, "An unmatched device (30 pins) inserted !"},
  };
  for (const Case& c : cases) {
    TPinDesc desc;
    desc.pinCount = 28;
    desc.groups = {{1, {13}}, {2, {27}}, {3, c.leftOut}};
    const TPinCode pins(desc);
    std::string text;
    int status = -1;
    EXPECT_EQ(JudgeInsertion(pins, report, 0, &text, &status), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(Insertion, AFailedContactReadLeavesTheTextAndCountsAsMisplaced) {
  std::string text = "earlier";
  int status = -1;
  box().InjectFault(SimFault::Unplug());
  EXPECT_EQ(gCurrentGroup->CheckInsertion(&text, &status, 0), 0);
  EXPECT_EQ(status, kInsertMisplaced);
  EXPECT_EQ(text, "earlier");
  // With no earlier message the check says why it failed: the question the user answers
  // and the log line are never empty.
  text.clear();
  EXPECT_EQ(gCurrentGroup->CheckInsertion(&text, &status, 0), 0);
  EXPECT_EQ(text, "Socket contacts not read: the programmer does not answer !");
}

TEST_F(Insertion, TheContactSpanIsTheRowsBetweenTheOutermostContacts) {
  struct Case {
    RowWords rows;
    int span, first, last;
  };
  const Case cases[] = {
      {{0, 0}, 0, 0, 0},
      {{0x000004, 0x000100}, 7, 2, 8},
      {{0x800000, 0}, 1, 23, 23},
      {{0x000001, 0x800000}, 24, 0, 23},
      {{0x1000000, 0x1000000}, 0, 0, 0},  // past the 24 rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rows[0] << " " << c.rows[1]);
    int first = -1, last = -1;
    EXPECT_EQ(FindContactSpan(c.rows, &first, &last), c.span);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(Insertion, AutomaticIdentificationReadsAnEpromByItsPinCount) {
  uint16_t maker = 0, device = 0;
  ASSERT_EQ(AutoSearchById(&maker, &device), 1) << shell.LogText();
  EXPECT_EQ(maker, 0x20);
  EXPECT_EQ(device, 0x8D);
  EXPECT_EQ(shell.LogLines(kMsgResult),
            (std::vector<std::string>{"Searching for 28 pin device (man=  20h,dev=  8Dh)..."}));

  struct Case {
    std::unique_ptr<SimChip> chip;
    SimPlacement placement;
    const char* message;
  };
  Case cases[3] = {{Dip(36), SimPlacement::Correct(), "The 36 pin device isn't supported !"},
                   {Eprom(), SimPlacement::Shifted(2), "Device inserted upwards 2 slot(s) !"},
                   {nullptr, SimPlacement::Correct(), "No device on socket !"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    box().Remove();
    if (c.chip) {
      ASSERT_TRUE(box().Insert(std::move(c.chip), c.placement));
    }
    shell.Clear();
    EXPECT_EQ(AutoSearchById(&maker, &device), 0);
    EXPECT_EQ(shell.LogLines(kMsgError), (std::vector<std::string>{c.message}));
  }
}

// Each pin count's identification reads its codes on the package's own pins: the byte-wide
// EPROMs of 24, 28 and 32 pins, the word-wide ones of 40 and 42 pins and the 44-pin package
// (the 42-pin layout with a pin more at either end). The codes give every data bit a pattern
// of its own over the runs, so a data pin read in another's place, or at no pin, shows.
TEST_F(Insertion, AutomaticIdentificationReadsEachPackagesDataPins) {
  // clang-format off
  const IdPinout pinouts[] = {
      {24, 24, {12}, 22, 8, {9, 10, 11, 13, 14, 15, 16, 17}},
      {28, 28, {14}, 24, 10, {11, 12, 13, 15, 16, 17, 18, 19}},
      {32, 32, {16}, 26, 12, {13, 14, 15, 17, 18, 19, 20, 21}},
      {40, 40, {11, 30}, 31, 21, {19, 18, 17, 16, 15, 14, 13, 12, 10, 9, 8, 7, 6, 5, 4, 3}},
      {42, 22, {12, 31}, 40, 10, {14, 16, 18, 20, 23, 25, 27, 29, 15, 17, 19, 21, 24, 26, 28, 30}},
      {44, 23, {13, 32}, 41, 11, {15, 17, 19, 21, 24, 26, 28, 30, 16, 18, 20, 22, 25, 27, 29, 31}},
  };
  // clang-format on
  // Each bit high in some runs and low in others (a pin that reads nothing reads low).
  const std::pair<uint16_t, uint16_t> codes[] = {
      {0x5555, 0x3333}, {0x0F0F, 0x00FF}, {0xAAAA, 0xCCCC}, {0xF0F0, 0xFF00}};
  for (const IdPinout& p : pinouts) {
    const uint16_t mask = p.data.size() > 8 ? 0xFFFF : 0xFF;
    for (const auto& [m, d] : codes) {
      SCOPED_TRACE(testing::Message() << p.pins << " pins, codes " << std::hex << m << " " << d);
      box().Remove();
      ASSERT_TRUE(
          box().Insert(std::make_unique<IdPackage>(p, m & mask, d & mask, &box().Socket())));
      shell.Clear();
      uint16_t maker = 0, device = 0;
      ASSERT_EQ(AutoSearchById(&maker, &device), 1) << shell.LogText();
      EXPECT_EQ(maker, m & mask);
      EXPECT_EQ(device, d & mask);
    }
  }
}

// The box stopping anywhere in an identification (the grounds, the supplies, the levels, the
// reads, the idle) fails it without a result line, and nothing waits past the time-out.
TEST_F(Insertion, TheBoxStoppingAnywhereInAnIdentificationFailsIt) {
  uint16_t maker = 0, device = 0;
  const uint64_t start = box().Steps();
  ASSERT_EQ(AutoSearchById(&maker, &device), 1) << shell.LogText();
  const uint64_t length = box().Steps() - start;
  ASSERT_GT(length, 20u);
  for (uint64_t n = 14; n < length; n += 3) {
    SCOPED_TRACE(n);
    PowerCycleBox();
    shell.Clear();
    box().InjectFault(SimFault::NeverReady(box().Steps() + n));
    maker = device = 1;
    EXPECT_EQ(AutoSearchById(&maker, &device), 0);
    EXPECT_EQ(shell.LogLines(kMsgResult), std::vector<std::string>{});
  }
}

// The pin counts the identification knows (spans of 12, 14, 16, 20, 21 and 22 rows) and those
// on either side of them; each recipe tries every setting of its address pins while the maker
// code reads 0 or FFh (here a package that drives nothing), one idle command per attempt.
TEST_F(Insertion, AutomaticIdentificationKnowsItsPinCountsExactly) {
  struct Case {
    int pins;
    int attempts;  // 0: refused
  };
  const Case cases[] = {
      {22, 0}, {24, 1}, {26, 0}, {28, 2}, {30, 0}, {32, 4}, {34, 0},
      {38, 0}, {40, 1}, {42, 2}, {44, 2}, {46, 0}, {48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pins);
    box().Remove();
    ASSERT_TRUE(box().Insert(Dip(c.pins)));
    shell.Clear();
    const uint32_t idles = box().Stats().commands[PC_IDLE];
    uint16_t maker = 1, device = 1;
    if (c.attempts == 0) {
      EXPECT_EQ(AutoSearchById(&maker, &device), 0);
      EXPECT_EQ(shell.LogText(true),
                "3: The " + std::to_string(c.pins) + " pin device isn't supported !");
      EXPECT_EQ(box().Stats().commands[PC_IDLE], idles);
    } else {
      EXPECT_EQ(AutoSearchById(&maker, &device), 1) << shell.LogText();
      EXPECT_EQ(box().Stats().commands[PC_IDLE] - idles, static_cast<uint32_t>(c.attempts));
      // The package drives no data pin: both codes read 0.
      EXPECT_EQ(shell.LogText(true), "2: Searching for " + std::to_string(c.pins) +
                                         " pin device (man=   0h,dev=   0h)...");
      EXPECT_EQ(maker, 0);
      EXPECT_EQ(device, 0);
    }
  }
  // One row up is refused before any recipe runs.
  box().Remove();
  ASSERT_TRUE(box().Insert(Eprom(), SimPlacement::Shifted(1)));
  shell.Clear();
  uint16_t maker = 0, device = 0;
  EXPECT_EQ(AutoSearchById(&maker, &device), 0);
  EXPECT_EQ(shell.LogText(true), "3: Device inserted upwards 1 slot(s) !");
  // The EPROM answers its maker code at the first attempt: one attempt only.
  box().Remove();
  ASSERT_TRUE(box().Insert(Eprom()));
  const uint32_t idles = box().Stats().commands[PC_IDLE];
  EXPECT_EQ(AutoSearchById(&maker, &device), 1);
  EXPECT_EQ(box().Stats().commands[PC_IDLE] - idles, 1u);
}

}  // namespace
}  // namespace zx::test
