// The insertion check of the selected 27C256 and the automatic identification, on the
// simulated socket with chips placed right, shifted, with loose pins, too large, or missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/groups/insertion_check.h"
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
  };
  const std::vector<int> eleven = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const Case cases[] = {
      {"in place", Eprom, SimPlacement::Correct(), 0, kInsertInPlace, "A Device on socket !"},
      {"two rows up", Eprom, SimPlacement::Shifted(2), 0, kInsertMisplaced,
       "Device inserted upwards 2 slot(s) !"},
      {"loose pins", Eprom, SimPlacement::BadContact({3, 17, 26}), 0, kInsertPoorContact,
       "Poor contact at pin 3,17,26 !"},
      {"eleven loose pins", Eprom, SimPlacement::BadContact(eleven), 0, kInsertPoorContact,
       "Device insertion error or damaged already !"},
      {"a 32-pin device", [] { return Dip(32); }, SimPlacement::Correct(), 0, kInsertMisplaced,
       "An unmatched device (32 pins) inserted !"},
      {"a 32-pin device one row up", [] { return Dip(32); }, SimPlacement::Shifted(1), 0,
       kInsertMisplaced, "An unmatched device (32 pins) inserted upwards 1 slot(s) !"},
      {"nothing", nullptr, SimPlacement::Correct(), 0, kInsertNone, "No device on socket !"},
      {"an empty adapter", EmptyAdapter, SimPlacement::Correct(), 1, kInsertEmptyAdapter,
       "An empty adapter on socket !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Check(c.make ? c.make() : nullptr, c.placement, c.emptyAdapterTest);
    EXPECT_EQ(o.result, c.status == kInsertInPlace ? 1 : 0);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.text, c.text);
  }
}

TEST_F(Insertion, AFailedContactReadLeavesTheTextAndCountsAsMisplaced) {
  std::string text = "earlier";
  int status = -1;
  box().InjectFault(SimFault::Unplug());
  EXPECT_EQ(gCurrentGroup->CheckInsertion(&text, &status, 0), 0);
  EXPECT_EQ(status, kInsertMisplaced);
  EXPECT_EQ(text, "earlier");
}

TEST_F(Insertion, TheContactSpanIsTheRowsBetweenTheOutermostContacts) {
  int first = -1, last = -1;
  EXPECT_EQ(FindContactSpan(RowWords{0, 0}, &first, &last), 0);
  EXPECT_EQ(FindContactSpan(RowWords{0x000004, 0x000100}, &first, &last), 7);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 8);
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

}  // namespace
}  // namespace zx::test
