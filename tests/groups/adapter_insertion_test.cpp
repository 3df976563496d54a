// A device held in an adapter (the sample 28C64-SO, an SOIC28 part in an SOIC28-to-DIP28
// adapter): its contacts are read through the adapter (the box's adapter-contact routine, then
// 05 AA 55), its ground pins count as contacted whenever anything is, and a command reads it
// through the adapter as it reads the DIP part.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/link/prog_command.h"
#include "sim/sim_eeprom28c64.h"
#include "tests/groups/group_fixture.h"

namespace zx::test {
namespace {

constexpr int kCells = 64;

class AdapterDevice : public GroupTest, public ::testing::WithParamInterface<SimLink> {
 protected:
  AdapterDevice() : GroupTest(GetParam()) {}

  // Places a 28C64 whose first cells hold a pattern and selects `device`, reading kCells
  // cells.
  void SetUpChip(const char* device, SimPlacement placement = SimPlacement::Correct()) {
    auto chip = std::make_unique<SimEeprom28C64>();
    for (int i = 0; i < kCells; ++i)
      chip->Memory()[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
    eeprom = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip), placement));
    Select(device);
    mem()->Number(kOptEndAddress) = kCells - 1;
  }
  // The packets of an opcode the box carried out since `before`.
  uint32_t Sent(uint8_t opcode, const SimBoxStats& before) {
    return box().Stats().commands[opcode] - before.commands[opcode];
  }

  SimEeprom28C64* eeprom = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Links, AdapterDevice,
                         ::testing::Values(SimLink::kDirect, SimLink::kLptEpp),
                         [](const auto& param) { return SimLinkName(param.param); });

// Read checks the socket through the adapter once and reads the part as the DIP part is read.
TEST_P(AdapterDevice, ReadThroughTheAdapter) {
  SetUpChip("28C64-SO");
  const int adapter = gCurrentGroup->selectedDevice->adapterIndex;  // a packed field
  ASSERT_EQ(adapter, 5);
  const SimBoxStats before = box().Stats();
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_EQ(Sent(PC_ADAPTER_CONTACT, before), 1u) << "the contacts read through the adapter";
  EXPECT_EQ(Sent(PC_CONTACT_READ, before), 0u) << "never the socket's own contact read";
  EXPECT_TRUE(shell.Boxes().empty()) << shell.LogText();
  for (int i = 0; i < kCells; ++i)
    ASSERT_EQ(gMainBuffer->GetByte(i), 0xA0 + i) << i;
  EXPECT_TRUE(shell.Logged("Read complete."));
}

// The check's outcomes through the adapter, with their texts. The adapter counts the part's
// ground pin as contacted whenever anything touches (the DIP part's ground must show itself):
// a loose ground pin is poor contact only without an adapter, and a part moved up keeps the
// ground's row below it.
TEST_P(AdapterDevice, TheCheckThroughTheAdapterPassesAndFailsWithItsText) {
  struct Case {
    const char* what;
    const char* device;
    bool chip;
    SimPlacement placement;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"in place", "28C64-SO", true, SimPlacement::Correct(), kInsertInPlace,
       "A Device on socket !"},
      {"its ground pin loose", "28C64-SO", true, SimPlacement::BadContact({14}), kInsertInPlace,
       "A Device on socket !"},
      {"the DIP part's ground pin loose", "28C64", true, SimPlacement::BadContact({14}),
       kInsertPoorContact, "Poor contact at pin 14 !"},
      {"two pins loose", "28C64-SO", true, SimPlacement::BadContact({3, 17}), kInsertPoorContact,
       "Poor contact at pin 3,17 !"},
      // The ground pin's row, counted as contacted, stays below the part: one row more.
      {"one row up", "28C64-SO", true, SimPlacement::Shifted(1), kInsertMisplaced,
       "An unmatched device (30 pins) inserted !"},
      {"the DIP part one row up", "28C64", true, SimPlacement::Shifted(1), kInsertMisplaced,
       "Device inserted upwards 1 slot(s) !"},
      {"an empty adapter", "28C64-SO", false, SimPlacement::Correct(), kInsertNone,
       "No device on socket !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box().Remove();
    if (c.chip) {
      ASSERT_TRUE(box().Insert(std::make_unique<SimEeprom28C64>(), c.placement));
    }
    Select(c.device);
    const SimBoxStats before = box().Stats();
    std::string text;
    int status = -1;
    EXPECT_EQ(gCurrentGroup->CheckInsertion(&text, &status, 0), c.status == kInsertInPlace);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Sent(PC_ADAPTER_CONTACT, before), std::string(c.device) == "28C64-SO" ? 1u : 0u);
  }
}

// A command on a part that sits badly in the adapter: the check's text is logged and asked;
// Abort ends the command before the part is powered, and nothing is read.
TEST_P(AdapterDevice, ABadlySeatedPartStopsTheReadWithTheChecksText) {
  SetUpChip("28C64-SO", SimPlacement::BadContact({3, 17}));
  gMainBuffer->SetByte(0, 0x11);
  shell.boxAnswers = {kIdAbort};
  EXPECT_EQ(Command(&TProgramableDevGroup::Read), 0) << shell.LogText();
  EXPECT_EQ(shell.Boxes(), std::vector<std::string>{"Poor contact at pin 3,17 !"});
  EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{"Poor contact at pin 3,17 !"});
  EXPECT_FALSE(shell.Logged("Read complete."));
  EXPECT_EQ(gMainBuffer->GetByte(0), 0x11);
}

}  // namespace
}  // namespace zx::test
