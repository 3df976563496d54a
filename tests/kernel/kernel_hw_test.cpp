// The hardware instructions against a recording transport: the bytes on the wire, the result,
// gLinkError and the converter shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/kernel/kernel_hw.h"
#include "engine/link/deadlines.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using zx::test::Bytes;
using zx::test::Hi;
using zx::test::KernelTest;
using zx::test::Lo;
using zx::test::RecordingDriver;
using zx::test::Trace;
using zx::test::Words;

class HwInstructionTest : public KernelTest {
 public:
  HwInstructionTest() {
    Voltage(0, 500, 0);                   // VCC 5.00 V: code 100
    Voltage(1, 1250, 3);                  // VHH2 12.50 V: code 145
    Time(2, 25);                          // 25 us
    Voltage(4, 1000, 0);                  // VCC 10.00 V: code 200
    Time(5, 100, kUnitTenthMillisecond);  // 10 ms
    Voltage(6, 1300, 3);                  // VHH2 13.00 V: code 150
    Constant(7, 300);
  }
};

struct Case {
  const char* name;
  Words code;
  std::function<void(HwInstructionTest&)> before;
  const char* trace;
};

void RunCases(HwInstructionTest& t, const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    t.drv.Clear();
    t.drv.answers.clear();
    t.drv.replies.clear();
    t.drv.statuses.clear();
    for (int v = 0; v < KernelTest::kVars; ++v)
      t.V(v) = TKernelBuf();
    gForEachState = TForEachState();
    std::fill(gDacShadow, gDacShadow + 4, 0);
    if (c.before) c.before(t);
    EXPECT_EQ(t.Run(c.code), 1u);
    EXPECT_EQ(gLinkError, 0);
    EXPECT_EQ(Trace(t.drv), c.trace);
  }
}

TEST_F(HwInstructionTest, PinsAndChannelBytes) {
  const Case cases[] = {
      {"data", {KOP_DATA, 0x145}, nullptr, "D45"},
      {"command", {KOP_COMMAND, 0x18}, nullptr, "C18"},
      {"data at the loop position",
       {KOP_DATA_EACH, 0, 2},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x10, 0x14});
         gForEachState.index = 1;
       },
       "D16"},
      {"pin list on",
       {KOP_SET_PIN_LIST, 0, 1},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x10, 0xFC, 0x14});
       },
       "D11 D15"},
      {"pins up to the first one on",
       {KOP_SET_PINS_FIRST_ON, 0, 1},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x10, 0x14, 0x18});
         t.V(1).SetValue(0b010);
       },
       "D10 D15"},
      {"pin states",
       {KOP_SET_PIN_STATES, 0, 1},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x10, 0x14, 0x18});
         t.V(1).SetValue(0b101);
       },
       "D11 D14 D19"},
      {"pin states from an immediate",
       {KOP_SET_PIN_STATES_IMM, 0, 0b011, 0},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x10, 0x14, 0x18});
       },
       "D11 D15 D18"},
      {"pin states from a table",
       {KOP_SET_PIN_STATES_TABLE, 0, 1, 3},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x10, 0x14, 0x18});
         t.InstallTable(3, {0x00, 0x00, 0x04, 0x00});
         t.V(1).SetValue(0xFF0001);
       },
       "D10 D14 D19"},
      {"read pin list",
       {KOP_READ_PIN_LIST, 0, 1},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x10, 0xFF, 0x14, 0x18});
         t.drv.answers = {1, 0, 1};
       },
       "D12 D16 D1A"},
      {"read pin",
       {KOP_READ_PIN, 0x20, 1},
       [](HwInstructionTest& t) { t.drv.answers = {1}; },
       "D22"},
      {"read data", {KOP_READ_DATA, 1}, [](HwInstructionTest& t) { t.drv.replies = {0x5A}; }, ""},
      {"data from a variable byte",
       {KOP_DATA_VAR, 1, 1},
       [](HwInstructionTest& t) { t.V(1).SetValue(0x3412); },
       "D34"},
      {"command from a variable byte",
       {KOP_COMMAND_VAR, 1, 33},
       [](HwInstructionTest& t) { t.V(2).SetValue(0x7700); },
       "C77"},
      {"write block",
       {KOP_WRITE_BLOCK, 1, 3},
       [](HwInstructionTest& t) { t.V(1).SetValue(0x030201); },
       "D01 D02 D03"},
      {"read block",
       {KOP_READ_BLOCK, 1, 2},
       [](HwInstructionTest& t) {
         t.drv.replies = {7, 8};
       },
       "D00 D00"},
      {"repeat 18", {KOP_REPEAT18, 1, 3, 0x20}, nullptr, "C18 C21 C18 C21 C18 C21"},
      {"repeat 18 counted by a variable",
       {KOP_REPEAT18_VN, 2, 1, 0x20},
       [](HwInstructionTest& t) { t.V(1).SetValue(0x10002); },
       "C18 C22 C18 C22"},
      {"reset drivers", {KOP_RESET_DRIVERS}, nullptr, "C54 C54"},
      {"idle", {KOP_IDLE}, nullptr, "C49 CAA C55"},
      {"wait ready", {KOP_WAIT_READY}, nullptr, ""},
  };
  RunCases(*this, cases, std::size(cases));
}

TEST_F(HwInstructionTest, ReadsLandInTheirVariables) {
  SetList(0, {0x10, 0xFF, 0x14, 0x18});
  drv.answers = {1, 0, 1, 1};
  drv.replies = {0x5A, 7, 8};
  EXPECT_EQ(
      Run({KOP_READ_PIN_LIST, 0, 1, KOP_READ_PIN, 0x20, 2, KOP_READ_DATA, 3, KOP_READ_BLOCK, 4, 2}),
      1u);
  EXPECT_EQ(V(1).Value(), 0b1001u);
  EXPECT_EQ(V(2).Value(), 1u);
  EXPECT_EQ(V(3).Value(), 0x5Au);
  EXPECT_EQ(V(4).Value(), 0x0807u);
}

TEST_F(HwInstructionTest, SuppliesGroundsAndLevels) {
  const Case cases[] = {
      {"level", {KOP_SET_LEVEL, 0}, nullptr, "C10 C00 C64"},
      {"nominal level for another channel", {KOP_SET_LEVEL_VOLTS, 1, 1}, nullptr, "C10 C01 C8A"},
      {"supply on at the loop position",
       {KOP_SUPPLY_ON_EACH, 0, 1},
       [](HwInstructionTest& t) { t.SetList(0, {0x44}); },
       "D45 C22 C23 D46"},
      {"supply off, then the pin low",
       {KOP_SUPPLY_OFF_EACH, 0, 1, 0},
       [](HwInstructionTest& t) { t.SetList(0, {0x44}); },
       "C22 C22 D44"},
      {"pin state first, then the supply off",
       {KOP_SUPPLY_OFF_EACH, 0, 1, 2},
       [](HwInstructionTest& t) { t.SetList(0, {0x44}); },
       "D46 C22 C22"},
      {"an empty entry at the loop position does nothing",
       {KOP_SUPPLY_ON_EACH, 0, 1},
       [](HwInstructionTest& t) { t.SetList(0, {0xFC}); },
       ""},
      {"virtual ground",
       {KOP_GROUND_EACH, 0, 1},
       [](HwInstructionTest& t) { t.SetList(0, {0x44}); },
       "D46 C1E C23"},
      {"VHH2 off over a list",
       {KOP_VHH2_OFF_LIST, 0},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x44, 0xFC, 0x48});
       },
       "C22 C22 C22 C24"},
      {"VHH2 row",
       {KOP_VHH2_ROW, 1, 0, 3},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x44, 0x48, 0x4C, 0xFC});
         t.InstallTable(3, {0, 4, 0, 0, 0, 0, 1, 3, 7, 2});
         t.V(1).SetValue(1);
       },
       "C22 C22 D45 D4A C22 C25"},
      {"ramp between two levels",
       {KOP_RAMP_LEVEL, 0x44, 0, 4, 2},
       nullptr,
       "C10 C00 C64 D46 C12 C00 C64 CC8 C4F C00 C00"},
      {"supply on with a slow ramp",
       {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, 5},
       nullptr,
       "D45 C10 C03 C32 C22 C23 D46 C12 C03 C32 C91 C00 CC8 C00"},
      {"supply off after a ramp",
       {KOP_SUPPLY_RAMP_OFF, 0x44, 1, 0, 5},
       nullptr,
       "C12 C03 C91 C00 C00 C7E C00 D44 C22 C22"},
      {"level pair",
       {KOP_LEVEL_PAIR, 0x44, 1, 6},
       nullptr,
       "C10 C03 C91 C22 C23 D46 C13 C03 C91 C96"},
      {"channel and level on the data channel", {KOP_DATA_LEVEL, 1}, nullptr, "D03 D91"},
      {"power down",
       {KOP_POWER_DOWN},
       [](HwInstructionTest&) {
         gDacShadow[0] = 110;
         gDacShadow[3] = 140;
       },
       "C10 C03 C46 C10 C00 C64 C10 C03 C00 C10 C00 C00"},
      {"power down with nothing on", {KOP_POWER_DOWN}, nullptr, ""},
  };
  RunCases(*this, cases, std::size(cases));
}

// The power-down order and levels: VHH1A and VHH1B count from code 13, VHH2 from 20, VCC from
// 0; the highest goes first, equal levels keep the order VHH2, VHH1B, VHH1A, VCC; only a level
// above 5.00 V steps through its 5 V code, and only a level above 0 is switched off.
TEST_F(HwInstructionTest, PowerDownLevels) {
  struct Case {
    const char* name;
    uint8_t vcc, vhh1a, vhh1b, vhh2;
    Bytes packet;
  };
  const Case cases[] = {
      {"VHH1A and VHH1B at 10 V, VHH2 and VCC at 5 V",
       100,
       113,
       113,
       70,
       {0x10, 2, 63, 0x10, 1, 63, 0x10, 2, 0, 0x10, 1, 0, 0x10, 3, 0, 0x10, 0, 0}},
      {"VCC above VHH2, VHH1B at exactly 5 V",
       130,
       0,
       63,
       60,
       {0x10, 0, 100, 0x10, 0, 0, 0x10, 2, 0, 0x10, 3, 0}},
      {"VHH1A above VHH1B", 0, 120, 100, 0, {0x10, 1, 63, 0x10, 2, 63, 0x10, 1, 0, 0x10, 2, 0}},
      {"VHH1A just above 5 V, VHH1B just above 0 V",
       0,
       64,
       18,
       0,
       {0x10, 1, 63, 0x10, 1, 0, 0x10, 2, 0}},
      {"codes at the channels' zero levels send nothing", 0, 13, 13, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drv.Clear();
    gDacShadow[zx::kDacVcc] = c.vcc;
    gDacShadow[zx::kDacVhh1a] = c.vhh1a;
    gDacShadow[zx::kDacVhh1b] = c.vhh1b;
    gDacShadow[zx::kDacVhh2] = c.vhh2;
    EXPECT_EQ(Run({KOP_POWER_DOWN}), 1u);
    if (c.packet.empty()) {
      EXPECT_TRUE(drv.packets.empty());
    } else {
      EXPECT_EQ(drv.packets, (std::vector<Bytes>{c.packet}));
    }
    EXPECT_EQ(gDacShadow[0] | gDacShadow[1] | gDacShadow[2] | gDacShadow[3], 0);
  }
}

// Opcode 122 sends the channel and the level as two data bytes; only the second decides.
TEST_F(HwInstructionTest, DataLevelIsDecidedByItsSecondTransfer) {
  drv.calls = 0;
  drv.failAtCall = 1;
  EXPECT_EQ(Run({KOP_DATA_LEVEL, 1, KOP_INC, 2}), 1u);
  EXPECT_EQ(V(2).Value(), 1u);
  EXPECT_EQ(gLinkError, 0);
  drv.calls = 0;
  drv.failAtCall = 2;
  EXPECT_EQ(Run({KOP_DATA_LEVEL, 1, KOP_INC, 2}), 0u);
  EXPECT_EQ(V(2).Value(), 1u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  drv.failAtCall = 0;
}

TEST_F(HwInstructionTest, ConverterShadowFollowsTheLevels) {
  EXPECT_EQ(Run({KOP_SET_LEVEL, 0, KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, 5}), 1u);
  EXPECT_EQ(gDacShadow[0], 100);
  EXPECT_EQ(gDacShadow[3], 145);  // the ramp's end level, not its start
  EXPECT_EQ(Run({KOP_POWER_DOWN}), 1u);
  // VHH2 (12.50 V) steps through 5 V; VCC at exactly 5.00 V goes straight to 0.
  ASSERT_FALSE(drv.packets.empty()) << "the power down sent nothing";
  EXPECT_EQ(drv.packets.back(), (Bytes{0x10, 0x03, 0x46, 0x10, 0x03, 0x00, 0x10, 0x00, 0x00}));
  EXPECT_EQ(gDacShadow[0] | gDacShadow[1] | gDacShadow[2] | gDacShadow[3], 0);
}

TEST_F(HwInstructionTest, PulsesDelaysAndImages) {
  const Case cases[] = {
      {"pin pulse", {KOP_PIN_PULSE, 0x44, 2, 1}, nullptr, "C19 C45 C16"},
      {"supply pulse", {KOP_SUPPLY_PULSE, 0x44, 2, 1, 1}, nullptr, "C2A C23 C16"},
      {"long supply pulse", {KOP_SUPPLY_PULSE, 0x44, 5, 1, 1}, nullptr, "C32 C23 C63 C00"},
      {"pin pulse at the loop position, list by reference",
       {KOP_PIN_PULSE_EACH, 0, 0, 5, 1},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x44, 0x48});
       },
       "C1A C45 C64 C00"},
      {"supply pulse at the loop position",
       {KOP_SUPPLY_PULSE_EACH, 0, 2, 1, 0},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x44, 0x48});
         gForEachState.index = 1;
       },
       "C2A C24 C16"},
      {"delay from a setting", {KOP_DELAY_SETTING, 2}, nullptr, "C4E C19"},
      {"delay", {KOP_DELAY, Lo(256), Hi(256)}, nullptr, "C4F C02 C00"},
      {"delay from a variable",
       {KOP_DELAY_V, 1},
       [](HwInstructionTest& t) { t.V(1).SetValue(25599); },
       "C4F CFF C00"},
  };
  RunCases(*this, cases, std::size(cases));
}

TEST_F(HwInstructionTest, PinDriverImages) {
  Bytes image(zx::kPinDriverImageSize);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 7);
  InstallTable(3, image);
  ASSERT_EQ(SetBuiltinDriverImage(1, image.data(), image.size()), 1);
  EXPECT_EQ(Run({KOP_LOAD_IMAGE, 3, KOP_LOAD_BUILTIN_IMAGE, 1}), 1u);
  ASSERT_EQ(drv.packets.size(), 4u);
  EXPECT_EQ(drv.packets[0], (Bytes{0x38, 0xAA, 0x55}));
  EXPECT_EQ(drv.packets[1], image);
  EXPECT_EQ(drv.packets[3], image);
  // A block shorter than an image, and an image number other than 0 and 1, send nothing.
  drv.Clear();
  InstallTable(3, Bytes(zx::kPinDriverImageSize - 3, 0));
  EXPECT_EQ(Run({KOP_LOAD_IMAGE, 3}), 0u);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  EXPECT_EQ(Run({KOP_LOAD_BUILTIN_IMAGE, 2}), 0u);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  EXPECT_TRUE(drv.wire.empty());
  EXPECT_EQ(SetBuiltinDriverImage(0, image.data(), zx::kPinDriverImageSize - 1), 0);
  EXPECT_EQ(SetBuiltinDriverImage(2, image.data(), image.size()), 0);
}

TEST_F(HwInstructionTest, SerialShifts) {
  const Case cases[] = {
      {"out, 9 bits from a variable",
       {KOP_SHIFT_OUT, 0x20, 0x24, 1, 9, 0},
       [](HwInstructionTest& t) { t.V(1).SetValue(0x1A5); },
       "C58 C21 C25 C08 CA5 C01"},
      {"out, 32 immediate bits, clock flag set",
       {KOP_SHIFT_OUT_IMM, 0x20, 0x24, Lo(0x12345678), Hi(0x12345678), 32, 1},
       nullptr,
       "C58 C20 C24 C1F C78 C56 C34 C12"},
      {"out of 40 immediate bits: the bits past 32 are 0",
       {KOP_SHIFT_OUT_IMM, 0x20, 0x24, 0xFFFF, 0xFFFF, 40, 1},
       nullptr,
       "C58 C21 C24 C27 CFF CFF CFF CFF C00"},
      {"out reversed, count from a variable",
       {KOP_SHIFT_OUT_REV_VN, 0x20, 0x24, 1, 2, 0},
       [](HwInstructionTest& t) {
         t.V(1).SetValue(0x0201);
         t.V(2).SetValue(16);
       },
       "C59 C21 C25 C0F C02 C01"},
      {"in, 8 bits",
       {KOP_SHIFT_IN, 0x20, 0x24, 1, 8, 0},
       [](HwInstructionTest& t) { t.drv.replies = {0xC3}; },
       "C60 C22 C25 C07 C00"},
      {"in reversed, count from a variable",
       {KOP_SHIFT_IN_REV_VN, 0x20, 0x24, 1, 2, 1},
       [](HwInstructionTest& t) {
         t.V(2).SetValue(16);
         t.drv.replies = {0x01, 0x02};
       },
       "C61 C22 C24 C0F C00 C00"},
  };
  RunCases(*this, cases, std::size(cases));
  // The last case stored the reply bytes last first.
  EXPECT_EQ(V(1).Value(), 0x0102u);
}

TEST_F(HwInstructionTest, ExactPacketsOfTheSharedHelpers) {
  struct Case {
    const char* name;
    std::function<int()> call;
    const char* trace;
  };
  const Case cases[] = {
      {"delay 255", [] { return HwSendDelay(255); }, "C4E CFF"},
      {"delay 256", [] { return HwSendDelay(256); }, "C4F C02 C00"},
      {"delay 25599", [] { return HwSendDelay(25599); }, "C4F CFF C00"},
      {"pin pulse 2", [] { return HwPinPulse(0x44, 2); }, "C19 C44 C02"},
      {"pin pulse 3", [] { return HwPinPulse(0x44, 3); }, "C19 C44 C00"},
      {"pin pulse 257", [] { return HwPinPulse(0x44, 257); }, "C19 C44 CFE"},
      {"pin pulse 258", [] { return HwPinPulse(0x44, 258); }, "C1A C44 C02 C00"},
      {"supply pulse 258", [] { return HwSupplyPulse(1, 2, 258, 0x44); }, "C31 C23 C01 C00"},
      {"ramp with time 0 takes 255 steps", [] { return HwLevelRamp(1, 13, 140, 0); },
       "C12 C01 C0D C8C CFF C00 C00"},
      {"ramp down in one step", [] { return HwLevelRamp(0, 100, 0, 100000); },
       "C12 C00 C64 C00 C00 CC6 C07"},
      {"nothing to power down", [] { return HwPowerDownSequence(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drv.Clear();
    std::fill(gDacShadow, gDacShadow + 4, 0);
    EXPECT_EQ(c.call(), 1);
    EXPECT_EQ(Trace(drv), c.trace);
  }
}

// Arguments the packets cannot carry are refused before anything is sent.
TEST_F(HwInstructionTest, RefusedLevelsChannelsAndPulses) {
  struct Case {
    const char* name;
    Words code;
    std::function<void(HwInstructionTest&)> before;
  };
  const Case cases[] = {
      {"VCC code above 255",
       {KOP_SET_LEVEL, 3},
       [](HwInstructionTest& t) { t.Voltage(3, 1300, 0); }},
      {"constant too large for a code", {KOP_DATA_LEVEL, 7}, nullptr},
      {"channel 4", {KOP_SET_LEVEL, 3}, [](HwInstructionTest& t) { t.Voltage(3, 500, 4); }},
      {"nominal level on channel 4", {KOP_SET_LEVEL_VOLTS, 4, 1}, nullptr},
      {"nominal level above the channel's range", {KOP_SET_LEVEL_VOLTS, 0, 6}, nullptr},
      {"ramp to a level out of range", {KOP_RAMP_LEVEL, 0x44, 0, 7, 2}, nullptr},
      {"supply pulse on channel 0", {KOP_SUPPLY_PULSE, 0x44, 2, 0, 1}, nullptr},
      {"negative pulse time",
       {KOP_PIN_PULSE, 0x44, 3, 0},
       [](HwInstructionTest& t) { t.Constant(3, -5); }},
      {"pulse too long for its field",
       {KOP_PIN_PULSE, 0x44, 3, 0},
       [](HwInstructionTest& t) { t.Constant(3, 6553600); }},
      {"list reference with a second word",
       {KOP_PIN_PULSE_EACH, 0, 1, 2, 0},
       [](HwInstructionTest& t) { t.SetList(0, {0x44}); }},
      {"loop position past the list",
       {KOP_DATA_EACH, 0, 0},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x44});
         gForEachState.index = 1;
       }},
      {"supply on past the loop's list",
       {KOP_SUPPLY_ON_EACH, 0, 1},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x44});
         gForEachState.index = 1;
       }},
      {"supply off with a setting that is not there",
       {KOP_SUPPLY_OFF_EACH, 0, kSettings, 0},
       [](HwInstructionTest& t) { t.SetList(0, {0x44}); }},
      {"level pair to a level out of range", {KOP_LEVEL_PAIR, 0x44, 1, 7}, nullptr},
      {"level pair from a setting of channel 4",
       {KOP_LEVEL_PAIR, 0x44, 3, 6},
       [](HwInstructionTest& t) { t.Voltage(3, 500, 4); }},
      {"supply pulse past the loop's list",
       {KOP_SUPPLY_PULSE_EACH, 0, 2, 1, 0},
       [](HwInstructionTest& t) {
         t.SetList(0, {0x44});
         gForEachState.index = 1;
       }},
      {"supply pulse with a channel setting that is not there",
       {KOP_SUPPLY_PULSE_EACH, 0, 2, kSettings, 0},
       [](HwInstructionTest& t) { t.SetList(0, {0x44}); }},
      {"shift of 0 bits", {KOP_SHIFT_OUT, 0x20, 0x24, 1, 0, 0}, nullptr},
      {"pin list out of range", {KOP_SET_PIN_LIST, kLists, 0}, nullptr},
      {"block past the variables", {KOP_WRITE_BLOCK, kVars - 1, 33}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drv.Clear();
    gForEachState = TForEachState();
    if (c.before) c.before(*this);
    EXPECT_EQ(Run(c.code), 0u);
    EXPECT_EQ(gLinkError, kLinkBadOpcode) << TKernel::LastFault().text;
    EXPECT_TRUE(drv.wire.empty()) << Trace(drv);
  }
  EXPECT_EQ(HwSupplyPulse(1, 0, 25, 0x44), 0);
  EXPECT_EQ(HwLevelRamp(0, 0, 256, 10), 0);
  EXPECT_TRUE(drv.wire.empty());
}

// ---- refused arguments at their boundaries ----

// One argument of one instruction at the edge of what it takes: the last value that goes out
// (with the exact packets it sends) or the first one refused (nothing on the wire). A helper
// refuses with 0 and gLinkError 3; an instruction also names the fault.
struct Boundary {
  const char* name;
  std::function<int(HwInstructionTest&)> call;
  std::vector<Bytes> packets;  // accepted: every packet sent, in order
  bool refused;
  const char* fault;  // refused by an instruction: the start of its fault text
};

void PrintTo(const Boundary& b, std::ostream* os) {
  *os << b.name;
}

Boundary Sent(const char* name, std::function<int(HwInstructionTest&)> call,
              std::vector<Bytes> packets) {
  return {name, std::move(call), std::move(packets), false, nullptr};
}
Boundary Refused(const char* name, std::function<int(HwInstructionTest&)> call,
                 const char* fault = nullptr) {
  return {name, std::move(call), {}, true, fault};
}

// A ramp checked first and then sent: both must agree (-1 when they do not).
std::function<int(HwInstructionTest&)> Ramp(int ch, int from, int to, int32_t t) {
  return [=](HwInstructionTest&) {
    const int fits = HwLevelRampFits(ch, from, to, t);
    const int sent = HwLevelRamp(ch, from, to, t);
    return fits == sent ? sent : -1;
  };
}
std::function<int(HwInstructionTest&)> PinPulse(int32_t t) {
  return [=](HwInstructionTest&) { return HwPinPulse(0x45, t); };
}
std::function<int(HwInstructionTest&)> SupplyPulse(int ch, int32_t t) {
  return [=](HwInstructionTest&) { return HwSupplyPulse(1, ch, t, 0x44); };
}
// Runs code with setting 3 holding the constant c.
std::function<int(HwInstructionTest&)> RunWith(int32_t c, Words code) {
  return [=](HwInstructionTest& t) {
    t.Constant(3, c);
    return static_cast<int>(t.Run(code));
  };
}
// An image whose bytes tell it apart from the placeholders.
Bytes TestImage(size_t size = zx::kPinDriverImageSize) {
  Bytes image(size);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint8_t>(i * 7 + 1);
  return image;
}
std::function<int(HwInstructionTest&)> LoadImageBlock(size_t size) {
  return [=](HwInstructionTest& t) {
    t.InstallTable(3, TestImage(size));
    return static_cast<int>(t.Run({KOP_LOAD_IMAGE, 3}));
  };
}
std::function<int(HwInstructionTest&)> LoadBuiltinImage(uint16_t i) {
  return [=](HwInstructionTest& t) {
    const Bytes image = TestImage();
    EXPECT_EQ(SetBuiltinDriverImage(1, image.data(), image.size()), 1);
    return static_cast<int>(t.Run({KOP_LOAD_BUILTIN_IMAGE, i}));
  };
}

std::vector<Boundary> Boundaries() {
  const Bytes load = {0x38, 0xAA, 0x55};
  const char* const kOperand = "operand out of range";
  return {
      // HwPinPulse: a time from 0, with a long form of at most FFFF hundreds.
      Sent("pin_pulse_time_0", PinPulse(0), {{0x19, 0x45, 0x00}}),
      Refused("pin_pulse_time_minus_1", PinPulse(-1)),
      Sent("pin_pulse_time_6553599", PinPulse(6553599), {{0x1A, 0x45, 0xFF, 0xFF}}),
      Refused("pin_pulse_time_6553600", PinPulse(6553600)),
      Sent("pin_pulse_instruction_time_0", RunWith(0, {KOP_PIN_PULSE, 0x44, 3, 1}),
           {{0x19, 0x45, 0x00}}),
      Refused("pin_pulse_instruction_time_minus_1", RunWith(-1, {KOP_PIN_PULSE, 0x44, 3, 1}),
              kOperand),
      // HwSupplyPulse: channels 1 to 3, a time from 0, a long form of at most FFFF + 1 hundreds.
      Sent("supply_pulse_channel_1", SupplyPulse(1, 25), {{0x28, 0x23, 0x16}}),
      Refused("supply_pulse_channel_0", SupplyPulse(0, 25)),
      Sent("supply_pulse_channel_3", SupplyPulse(3, 25), {{0x2A, 0x23, 0x16}}),
      Refused("supply_pulse_channel_4", SupplyPulse(4, 25)),
      Sent("supply_pulse_time_0", SupplyPulse(2, 0), {{0x29, 0x23, 0x00}}),
      Refused("supply_pulse_time_minus_1", SupplyPulse(2, -1)),
      Sent("supply_pulse_time_6553699", SupplyPulse(2, 6553699), {{0x31, 0x23, 0xFF, 0xFF}}),
      Refused("supply_pulse_time_6553700", SupplyPulse(2, 6553700)),
      Sent("supply_pulse_instruction_time_0", RunWith(0, {KOP_SUPPLY_PULSE, 0x44, 3, 1, 1}),
           {{0x2A, 0x23, 0x00}}),
      Refused("supply_pulse_instruction_time_minus_1",
              RunWith(-1, {KOP_SUPPLY_PULSE, 0x44, 3, 1, 1}), kOperand),
      // HwLevelRamp and HwLevelRampFits: channels 0 to 3, codes 0 to 255, a time from 0, a
      // one-step rate of at most FFFF (one code over t: 2 x t - 10).
      Sent("ramp_channel_0", Ramp(0, 0, 100, 0), {{0x12, 0x00, 0x00, 0x64, 0xFF, 0x00, 0x00}}),
      Refused("ramp_channel_minus_1", Ramp(-1, 0, 100, 0)),
      Sent("ramp_channel_3", Ramp(3, 0, 100, 0), {{0x12, 0x03, 0x00, 0x64, 0xFF, 0x00, 0x00}}),
      Refused("ramp_channel_4", Ramp(4, 0, 100, 0)),
      Sent("ramp_from_code_0", Ramp(1, 0, 100, 0), {{0x12, 0x01, 0x00, 0x64, 0xFF, 0x00, 0x00}}),
      Refused("ramp_from_code_minus_1", Ramp(1, -1, 100, 0)),
      Sent("ramp_from_code_255", Ramp(1, 255, 100, 0),
           {{0x12, 0x01, 0xFF, 0x64, 0xFF, 0x00, 0x00}}),
      Refused("ramp_from_code_256", Ramp(1, 256, 100, 0)),
      Sent("ramp_to_code_0", Ramp(1, 100, 0, 0), {{0x12, 0x01, 0x64, 0x00, 0xFF, 0x00, 0x00}}),
      Refused("ramp_to_code_minus_1", Ramp(1, 100, -1, 0)),
      Sent("ramp_to_code_255", Ramp(1, 100, 255, 0), {{0x12, 0x01, 0x64, 0xFF, 0xFF, 0x00, 0x00}}),
      Refused("ramp_to_code_256", Ramp(1, 100, 256, 0)),
      Sent("ramp_time_0", Ramp(1, 50, 51, 0), {{0x12, 0x01, 0x32, 0x33, 0xFF, 0x00, 0x00}}),
      Refused("ramp_time_minus_1", Ramp(1, 50, 51, -1)),
      Sent("ramp_one_step_rate_FFFE", Ramp(1, 50, 51, 32772),
           {{0x12, 0x01, 0x32, 0x33, 0x00, 0xFE, 0xFF}}),
      Refused("ramp_one_step_rate_10000", Ramp(1, 50, 51, 32773)),
      // Delay from a setting: a time from 0.
      Sent("delay_instruction_time_0", RunWith(0, {KOP_DELAY_SETTING, 3}), {{0x4E, 0x00}}),
      Refused("delay_instruction_time_minus_1", RunWith(-1, {KOP_DELAY_SETTING, 3}),
              "setting out of range"),
      // Pin-driver images: a block of at least 2778 bytes, built-in images 0 and 1.
      Sent("image_block_of_2778_bytes", LoadImageBlock(zx::kPinDriverImageSize),
           {load, TestImage()}),
      Refused("image_block_of_2777_bytes", LoadImageBlock(zx::kPinDriverImageSize - 1),
              "no pin-driver image of 2778 bytes"),
      Sent("builtin_image_1", LoadBuiltinImage(1), {load, TestImage()}),
      Refused("builtin_image_2", LoadBuiltinImage(2), "no such built-in image"),
  };
}

class HwBoundaryTest : public HwInstructionTest, public ::testing::WithParamInterface<Boundary> {};

TEST_P(HwBoundaryTest, ReachesTheWireOnlyWhenTaken) {
  const Boundary& b = GetParam();
  constexpr uint8_t kShadow = 0x5A;
  std::fill(gDacShadow, gDacShadow + zx::kDacChannels, kShadow);
  gLinkError = kLinkOk;
  const int result = b.call(*this);
  if (!b.refused) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(gLinkError, kLinkOk);
    EXPECT_EQ(drv.packets, b.packets) << Trace(drv);
    return;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  if (b.fault != nullptr) {
    EXPECT_EQ(TKernel::LastFault().text.rfind(b.fault, 0), 0u) << TKernel::LastFault().text;
  }
  EXPECT_TRUE(drv.wire.empty()) << Trace(drv);
  for (int ch = 0; ch < zx::kDacChannels; ++ch)
    EXPECT_EQ(gDacShadow[ch], kShadow) << "channel " << ch;
}

std::string BoundaryName(const ::testing::TestParamInfo<Boundary>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(EachRefusedArgument, HwBoundaryTest, ::testing::ValuesIn(Boundaries()),
                         BoundaryName);

// A supply ramp (opcodes 27 and 28) refused for its setting or its time fails the instruction
// with the reason, before anything goes out, and the function stops there.
TEST_F(HwInstructionTest, ARefusedSupplyRampFailsTheFunctionWithItsReason) {
  struct Case {
    const char* name;
    Words code;
    std::function<void(HwInstructionTest&)> before;
    const char* reason;
  };
  const auto levelAbove255 = [](HwInstructionTest& t) { t.Voltage(3, 1300, 0); };  // code 260
  const auto channel4 = [](HwInstructionTest& t) { t.Voltage(3, 500, 4); };
  const auto negativeTime = [](HwInstructionTest& t) { t.Constant(3, -5); };
  // 4 s over the 95 codes from VHH2's base 50 to 145: a rate above the box's 16-bit field.
  const auto timeTooLong = [](HwInstructionTest& t) { t.Constant(3, 4000000); };
  const char* const kSetting = "setting, channel or level out of range: ";
  const Case cases[] = {
      {"on, to a level above 255", {KOP_SUPPLY_RAMP_ON, 0x44, 1, 3, 5}, levelAbove255, kSetting},
      {"on, a setting of channel 4", {KOP_SUPPLY_RAMP_ON, 0x44, 1, 3, 5}, channel4, kSetting},
      {"on, a time setting that is not there",
       {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, kSettings},
       nullptr,
       kSetting},
      {"off, from a level above 255",
       {KOP_SUPPLY_RAMP_OFF, 0x44, 3, 0, 5},
       levelAbove255,
       kSetting},
      {"off, a setting of channel 4", {KOP_SUPPLY_RAMP_OFF, 0x44, 3, 0, 5}, channel4, kSetting},
      {"off, a level setting that is not there",
       {KOP_SUPPLY_RAMP_OFF, 0x44, kSettings, 0, 5},
       nullptr,
       kSetting},
      {"on, over a time too long for the box's ramp",
       {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, 3},
       timeTooLong,
       "operand out of range: "},
      {"off, over a negative time",
       {KOP_SUPPLY_RAMP_OFF, 0x44, 1, 0, 3},
       negativeTime,
       "operand out of range: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drv.Clear();
    V(2) = TKernelBuf();
    if (c.before) c.before(*this);
    Words code = {KOP_INC, 2};
    code.insert(code.end(), c.code.begin(), c.code.end());
    code.insert(code.end(), {KOP_INC, 2});
    EXPECT_EQ(Run(code), 0u);
    EXPECT_EQ(V(2).Value(), 1u) << "the instruction after the refused one ran";
    EXPECT_EQ(gLinkError, kLinkBadOpcode);
    EXPECT_EQ(TKernel::LastFault().block, 0);
    EXPECT_EQ(TKernel::LastFault().word, 3u);
    EXPECT_EQ(TKernel::LastFault().text.rfind(c.reason, 0), 0u) << TKernel::LastFault().text;
    EXPECT_TRUE(drv.wire.empty()) << Trace(drv);
  }
}

// A failed transfer ends the instruction with result 0, also where the instruction otherwise
// always succeeds.
TEST_F(HwInstructionTest, FailedTransferFailsTheInstruction) {
  SetList(0, {0x44});
  SetList(1, {0x44, 0x48});
  const Words codes[] = {
      {KOP_SUPPLY_ON_EACH, 0, 1},
      {KOP_SUPPLY_OFF_EACH, 0, 1, 2},
      {KOP_GROUND_EACH, 0, 1},
      {KOP_SUPPLY_RAMP_ON, 0x44, 1, 1, 5},
      {KOP_SUPPLY_RAMP_OFF, 0x44, 1, 0, 5},
      {KOP_LEVEL_PAIR, 0x44, 1, 6},
      {KOP_VHH2_OFF_LIST, 1},
      {KOP_DATA, 1},
  };
  for (const Words& code : codes) {
    SCOPED_TRACE(KernelOpInfo(code[0]).name);
    for (int failAt = 1; failAt <= 2; ++failAt) {
      drv.calls = 0;
      drv.failAtCall = failAt;
      EXPECT_EQ(Run(code), 0u);
      EXPECT_EQ(gLinkError, kLinkTimeout);
      if (code[0] == KOP_DATA) break;
    }
  }
  drv.failAtCall = 0;
}

// ---- waits ----

class WaitTest : public HwInstructionTest {
 public:
  WaitTest() { clock.SetStepPerReadUs(1000); }
};

TEST_F(WaitTest, PinReachesItsLevel) {
  drv.answers = {0, 0, 1};
  EXPECT_EQ(Run({KOP_WAIT_PIN, 0x20, 1, 10, 1}, 2), 1u);
  EXPECT_EQ(V(1).Value(), 1u);
  EXPECT_EQ(Trace(drv), "D22 D22 D22");
  EXPECT_EQ(gCommTimeout.limit, 2000u + 10 * 56);
}

TEST_F(WaitTest, PinThatNeverComesReportsZeroAfterItsTicks) {
  const uint32_t start = GetTickMs();
  V(2).SetValue(3);
  EXPECT_EQ(Run({KOP_WAIT_PIN_V, 0x20, 1, 2, 1, KOP_INC, 3}), 1u);
  EXPECT_EQ(V(1).Value(), 0u);
  EXPECT_EQ(V(3).Value(), 1u);
  EXPECT_GT(GetTickMs() - start, 3u * 56);
  EXPECT_EQ(gLinkError, 0);
}

TEST_F(WaitTest, ZeroTicksReadsUntilTheTickMoves) {
  // Every reading moves the clock by 1 ms, so only the first reading counts.
  drv.answers = {0, 1};
  EXPECT_EQ(Run({KOP_WAIT_PIN, 0x20, 1, 0, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 0u);
  clock.SetStepPerReadUs(0);
  clock.AdvanceMs(1);
  drv.answers = {1};
  EXPECT_EQ(Run({KOP_WAIT_PIN, 0x20, 1, 0, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 1u);
}

TEST_F(WaitTest, PatternWaits) {
  SetList(0, {0x20, 0xFC, 0x24});
  drv.answers = {1, 0, 1, 1};
  EXPECT_EQ(Run({KOP_WAIT_PINS, 0, kCmpEqual, 0b101, 0, 10, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 1u);
  EXPECT_EQ(Trace(drv), "D22 D26 D22 D26");
  // A pattern that never comes: 0 once the poll deadline has passed.
  drv.Clear();
  V(2).SetValue(2);
  EXPECT_EQ(Run({KOP_WAIT_PINS_V, 0, kCmpAnd, 0b100, 0, 2, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 0u);
  EXPECT_GT(drv.wire.size(), 2u);
}

// Every wait looks at its poll deadline, then reads: a matching reading ends it with 1 however
// late it comes, and it ends with 0 only when a reading taken after the deadline had passed does
// not match. A host held up between a reading and the look never misses a level that came.
TEST_F(WaitTest, AMatchingReadingEndsTheWaitHoweverLateItComes) {
  SetList(0, {0x20});
  const Words waits[] = {{KOP_WAIT_PINS, 0, kCmpEqual, 1, 0, 1, 1}, {KOP_WAIT_PIN, 0x20, 1, 1, 1}};
  for (const Words& wait : waits) {
    SCOPED_TRACE(wait[0]);
    clock.SetStepPerReadUs(100000);  // every reading of the clock moves it past one 56 ms tick
    drv.Clear();
    drv.answers = {1};
    EXPECT_EQ(Run(wait), 1u);
    EXPECT_EQ(V(1).Value(), 1u);
    EXPECT_EQ(drv.wire.size(), 1u);
    // The deadline passed before the first reading, which does not match: the wait is over.
    drv.Clear();
    drv.answers = {0, 1};
    EXPECT_EQ(Run(wait), 1u);
    EXPECT_EQ(V(1).Value(), 0u);
    EXPECT_EQ(drv.wire.size(), 1u);
    // With time to spare it reads until the level comes.
    clock.SetStepPerReadUs(0);
    drv.Clear();
    drv.answers = {0, 0, 1};
    EXPECT_EQ(Run(wait), 1u);
    EXPECT_EQ(V(1).Value(), 1u);
    EXPECT_EQ(drv.wire.size(), 3u);
  }
}

// A dead link fails every pin read; the wait then fails, so a script that retries ends.
class DeadDriver : public RecordingDriver {
 public:
  int WriteDataTestBit(int*, uint8_t) override {
    ++calls;
    gLinkError = kLinkTimeout;
    return 0;
  }
};

TEST_F(WaitTest, WaitsFailOnADeadLink) {
  DeadDriver dead;
  zx::test::ScopedDriver deadInstalled(&dead);
  SetList(0, {0x20});
  // retry: WAIT_PIN; IF v1 == 0 jump back to the wait.
  const Words retry = {KOP_WAIT_PIN, 0x20, 1, 5, 1, KOP_IF_IMM, 1, 0, kCmpNotEqual, 0, 0,
                       uint16_t(-11)};
  EXPECT_EQ(Run(retry), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(dead.calls, 1);
  dead.calls = 0;
  EXPECT_EQ(Run({KOP_WAIT_PINS, 0, kCmpEqual, 1, 0, 5, 1}), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(dead.calls, 1);
}

TEST_F(HwInstructionTest, NoTransportFailsLikeADisconnectedProgrammer) {
  zx::test::ScopedDriver none(nullptr);
  EXPECT_EQ(Run({KOP_DATA, 1}), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(Run({KOP_SET_LEVEL, 0}), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(Run({KOP_INC, 1}), 1u);
}

// ---- routines and the end of a step ----

TEST_F(HwInstructionTest, UploadRoutines) {
  InstallTable(2, {0x34, 0x12, 3, 0, 0xA1, 0xA2, 0xA3}, kBlockRoutine);
  InstallTable(5, {0x00, 0xB0, 1, 0, 0xC3}, kBlockRoutine);
  EXPECT_EQ(TKernel::UploadRoutine(2), 1);
  EXPECT_EQ(gCommTimeout.limit, 1000u);
  ASSERT_EQ(drv.packets.size(), 2u);
  EXPECT_EQ(drv.packets[0], (Bytes{0x39, 0xAA, 0x55, 0x34, 0x12, 0x02, 0x00}));
  EXPECT_EQ(drv.packets[1], (Bytes{0xA1, 0xA2, 0xA3}));
  drv.Clear();
  EXPECT_EQ(TKernel::UploadAllRoutines(), 1);
  ASSERT_EQ(drv.packets.size(), 4u);
  EXPECT_EQ(drv.packets[2], (Bytes{0x39, 0xAA, 0x55, 0x00, 0xB0, 0x00, 0x00}));
  // The first failure stops the rest.
  drv.Clear();
  drv.calls = 0;
  drv.failAtCall = 2;
  EXPECT_EQ(TKernel::UploadAllRoutines(), 0);
  EXPECT_EQ(drv.packets.size(), 1u);
  drv.failAtCall = 0;
  // Not a routine, a routine without code, one longer than its block: nothing is sent.
  drv.Clear();
  // The refusal names the block and why.
  const auto refused = [](int16_t block, int16_t linkError, const std::string& why) {
    EXPECT_EQ(TKernel::UploadRoutine(block), 0) << why;
    EXPECT_EQ(gLinkError, linkError) << why;
    EXPECT_EQ(TKernel::LastFault().block, block) << why;
    EXPECT_EQ(TKernel::LastFault().text, why);
  };
  InstallTable(3, {1, 2, 3, 4});
  refused(3, kLinkNoFunction, "not a routine");
  InstallTable(3, {0x34, 0x12, 0, 0}, kBlockRoutine);
  refused(3, kLinkBadOpcode, "routine without code or longer than its block");
  InstallTable(3, {0x34, 0x12, 9, 0, 1}, kBlockRoutine);
  refused(3, kLinkBadOpcode, "routine without code or longer than its block");
  refused(-1, kLinkNoFunction, "not a routine");
  EXPECT_TRUE(drv.wire.empty());
  // Without a transport a routine goes nowhere.
  zx::test::ScopedDriver none(nullptr);
  EXPECT_EQ(TKernel::UploadRoutine(2), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(TKernel::UploadAllRoutines(), 0);
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

TEST_F(HwInstructionTest, EndSequence) {
  gLinkError = 7;
  EXPECT_EQ(TKernel::EndSequence(), 7);
  EXPECT_TRUE(drv.wire.empty());
  gLinkError = 0;
  EXPECT_EQ(TKernel::EndSequence(), 0);
  EXPECT_EQ(Trace(drv), "C4F C64 C00 C54 C54");
  EXPECT_EQ(gCommTimeout.limit, 1000u);
  drv.statuses = {0x08};
  EXPECT_EQ(TKernel::EndSequence(), kLinkOverCurrent);
  drv.calls = 0;
  drv.failAtCall = 1;
  gLinkError = 0;
  EXPECT_EQ(TKernel::EndSequence(), kLinkTimeout);
  drv.failAtCall = 0;
}

// A box too slow for the delay still gets its drivers dropped: the reset goes out under a
// deadline of its own, and the delay's time-out is what the step reports.
class SlowBox : public RecordingDriver {
 public:
  int SendPacket(const uint8_t* bytes, uint16_t n) override {
    limits.push_back(gCommTimeout.limit);
    if (bytes[0] == PC_DELAY_100US) {
      zx::GetClock().SleepUs(8000000);  // the box takes longer than the 7 s deadline
      if (CommTimeoutExpired()) {
        gLinkError = kLinkTimeout;
        return 0;
      }
    }
    if (CommTimeoutExpired()) {
      gLinkError = kLinkTimeout;
      return 0;
    }
    return RecordingDriver::SendPacket(bytes, n);
  }
  std::vector<uint32_t> limits;
};

TEST_F(HwInstructionTest, EndSequenceDropsTheDriversAfterAFailedDelay) {
  SlowBox slow;
  zx::test::ScopedDriver slowInstalled(&slow);
  gLinkError = 0;
  EXPECT_EQ(TKernel::EndSequence(), kLinkTimeout);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(slow.limits, (std::vector<uint32_t>{7000, 1000}));
  EXPECT_EQ(slow.packets, (std::vector<Bytes>{{0x54, 0x54}}));
  // A reset that finds an over-current reports it, also after a failed delay.
  slow.Clear();
  slow.statuses = {0x08};
  gLinkError = 0;
  EXPECT_EQ(TKernel::EndSequence(), kLinkOverCurrent);
  // Without a transport nothing is sent and the step times out.
  zx::test::ScopedDriver none(nullptr);
  gLinkError = 0;
  EXPECT_EQ(TKernel::EndSequence(), kLinkTimeout);
}

TEST_F(HwInstructionTest, SetLevelFromSetting) {
  EXPECT_EQ(HwSetLevelFromSetting(&settings[1]), 1);
  EXPECT_EQ(Trace(drv), "C10 C03 C91");
  EXPECT_EQ(gDacShadow[3], 145);
  drv.Clear();
  TFamSetting high = settings[1];
  high.value = 2600;  // 280: past a byte
  EXPECT_EQ(HwSetLevelFromSetting(&high), 0);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  EXPECT_EQ(HwSetLevelFromSetting(nullptr), 0);
  EXPECT_TRUE(drv.wire.empty());
}

}  // namespace
