/*
 * Checks family records, their settings and wave code records by building them in memory and
 * comparing results and stored bytes. Setting values go in as raw records made by small builder
 * functions; Load decodes them and Compute turns the fields into the effective number. Records
 * with a stream layout go out through FieldsOf, come back through ReadFields, and are written
 * again to show that nothing was lost. Reading back needs the record classes registered, which the
 * fixture's constructor does before a test body runs.
 */
#include "devicedb/fam_code.h"

#include <gtest/gtest.h>

#include "devicedb/record_problem.h"
#include "tests/devicedb/devicedb_fixture.h"

namespace {

using namespace zx::test;  // NOLINT

class FamilyCode : public DevicedbTest {};

// A key is the kind's letter followed by the id in lower-case hex without padding. The id is
// widened as a signed 16-bit number, so 0x8001 prints as ffff8001 while 0x7FFF stays 7fff. A kind
// outside the table, such as 8 or -1, gives an empty key.
TEST_F(FamilyCode, ScriptKeys) {
  EXPECT_EQ(MakeScriptKey(kKeyFamily, 0x1A), "M1a");
  EXPECT_EQ(MakeScriptKey(kKeyWave, 0x8001), "Wffff8001");
  EXPECT_EQ(MakeScriptKey(kKeyNcMap, 0), "N0");
  EXPECT_EQ(MakeScriptKey(kKeyDevice, 26), "D1a");
  EXPECT_EQ(MakeScriptKey(kKeyXilinx, 0x7FFF), "X7fff");
  EXPECT_EQ(MakeScriptKey(8, 1), "");
  EXPECT_EQ(MakeScriptKey(-1, 1), "");
}

// Channel 0 has 5 hundredths per code, rounded down: 499 / 5 gives 99. The others have 10 per code
// plus an offset, 130 on channels 1 and 2 and 200 on channel 3, so 1250 on channel 1 is (1250 +
// 130) / 10 = 138. Zero volts maps to code 0 without the offset. A negative voltage, a code above
// 255 or a channel outside 0 to 3 gives -1.
TEST_F(FamilyCode, VoltageConversions) {
  const struct {
    int32_t hundredths;
    int channel;
    int32_t code;
  } toCode[] = {
      {500, 0, 100}, {499, 0, 99},  {1250, 1, 138}, {2100, 3, 230}, {0, 3, 0},    {1275, 0, 255},
      {1280, 0, -1}, {-100, 0, -1}, {2450, 2, -1},  {2420, 2, 255}, {500, 4, -1}, {500, -1, -1},
  };
  for (const auto& c : toCode) {
    SCOPED_TRACE(std::to_string(c.hundredths) + " on " + std::to_string(c.channel));
    EXPECT_EQ(VoltageToCode(c.hundredths, c.channel), c.code);
  }
  // The way back subtracts the offset and stops at zero: code 10 on channel 2 would be 100 - 130,
  // and gives 0. An unknown channel also gives 0, so 0 alone does not tell the two apart.
  const struct {
    uint8_t code;
    int channel;
    int32_t hundredths;
  } toVolts[] = {{100, 0, 500}, {140, 1, 1270}, {13, 1, 0}, {10, 2, 0}, {255, 3, 2350}, {50, 9, 0}};
  for (const auto& c : toVolts)
    EXPECT_EQ(CodeToVoltage(c.code, c.channel), c.hundredths);
}

TEST_F(FamilyCode, VoltsRoundToTheNearestHundredth) {
  // 12.7f lies slightly below 12.7, so cutting off after scaling would give 1269 and code 139.
  // Rounding first gives 1270 and code 140.
  EXPECT_EQ(VoltsToCode(1, 12.7f), VoltageToCode(1270, 1));
  EXPECT_EQ(VoltsToCode(1, 12.7f), 140);
  EXPECT_EQ(VoltsToCode(0, 5.0f), 100);
  EXPECT_EQ(VoltsToCode(3, 12.0f), 140);
  EXPECT_EQ(VoltsToCode(0, 4.99f), 99);
  EXPECT_EQ(VoltsToCode(0, 20.0f), kNoConverterCode);  // code 400 is not a byte
  // 1e9 volts is 1e11 hundredths, beyond 32 bits, and must be refused like any other value without
  // a code.
  EXPECT_EQ(VoltsToCode(1, 1e9f), kNoConverterCode);
}

// Kind 0: words for kind, slot, shown and hundredths of a volt, then one byte each for channel and
// trim. A negative trim or channel is stored as a signed byte.
TSettingRecord Voltage(int slot, int hundredths, int channel, int trim, int shown = 1) {
  TSettingRecord r{};
  const Bytes b = U16(0) + U16(slot) + U16(shown) + U16(hundredths) + U8({channel, trim});
  std::copy(b.begin(), b.end(), r.begin());
  return r;
}
// Kind 1: the last two words are the time unit and the count of units.
TSettingRecord Time(int slot, int unit, int value) {
  TSettingRecord r{};
  const Bytes b = U16(1) + U16(slot) + U16(0) + U16(unit) + U16(value);
  std::copy(b.begin(), b.end(), r.begin());
  return r;
}
// The value fills the last four bytes. Kinds 2 and 7 are both used here, and both load as plain
// constants.
TSettingRecord Constant(int slot, int32_t value, int kind = 2) {
  TSettingRecord r{};
  const Bytes b = U16(kind) + U16(slot) + U16(0) + I32(value);
  std::copy(b.begin(), b.end(), r.begin());
  return r;
}

// The trim is added to the code after conversion: 1250 on channel 1 is 138, plus 2 is 140. Times
// come out in microseconds, with units of 1, 100 and 100000 for unit numbers 0, 1 and 2, so 25 of
// unit 1 is 2500.
TEST_F(FamilyCode, SettingsComputeTheirEffectiveValues) {
  const struct {
    TSettingRecord record;
    int32_t effective;
  } cases[] = {
      {Voltage(0, 1250, 1, 2), 140}, {Voltage(0, 0, 1, 2), 2},
      {Voltage(0, 500, 0, -3), 97},  {Time(1, 1, 25), 2500},
      {Time(1, 2, 3), 300000},       {Time(1, 0, 65535), 65535},
      {Constant(2, -5), -5},         {Constant(2, 0x12345678, 7), 0x12345678},
  };
  for (const auto& c : cases) {
    TFamSetting s(c.record);
    std::string why;
    ASSERT_EQ(s.Load(&why), 1) << why;
    EXPECT_EQ(s.effective, c.effective);
    // A successful Load drops the raw record, so Encode has just the decoded fields to work from.
    EXPECT_FALSE(s.record);
    EXPECT_EQ(s.Encode(), c.record);  // the stored form is made back from the fields
  }
}

// The range check applies to the sum of code and trim: 0 - 1 and 255 + 1 both fall outside a byte
// although the voltage alone converts.
TEST_F(FamilyCode, SettingsThatCannotBeExpressedAreRefused) {
  const struct {
    TSettingRecord record;
    const char* reason;
  } cases[] = {
      {Voltage(0, 500, 4, 0), "channel 4"},
      {Voltage(0, 500, -1, 0), "channel -1"},
      {Voltage(0, 2500, 1, 0), "no converter code"},  // 263
      {Voltage(0, 0, 1, -1), "no converter code"},
      {Voltage(0, 1275, 0, 1), "no converter code"},  // 255 + trim 1
      {Time(0, 3, 1), "time unit 3"},
      {Time(0, 2, 30000), "exceed 32 bits"},  // 3 000 000 000 us
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TFamSetting s(c.record);
    std::string why;
    EXPECT_EQ(s.Load(&why), 0);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // A refused setting keeps its raw record, unlike a loaded one.
    EXPECT_TRUE(s.record);
  }
}

TEST_F(FamilyCode, ComputeKeepsTheLastGoodValueWhenRefused) {
  TFamSetting s(Voltage(3, 500, 0, 0));
  // The reason string is optional; null is accepted.
  ASSERT_EQ(s.Load(nullptr), 1);
  EXPECT_EQ(s.effective, 100);
  s.value = 1300;  // 260: not a byte
  // Compute can be run again after a field changes. On refusal it returns 0 and leaves effective
  // alone, so the old 100 stays until 1200 / 5 = 240 succeeds.
  EXPECT_EQ(s.Compute(), 0);
  EXPECT_EQ(s.effective, 100);
  s.value = 1200;
  EXPECT_EQ(s.Compute(), 1);
  EXPECT_EQ(s.effective, 240);
}

TOptionBlock Page(uint32_t flag) {
  TOptionBlock b;
  b.optionFlags = flag;
  b.numbers[31] = -1;
  b.radioValues[0] = 7;
  return b;
}

// The record starts with the binding count, the setting count and the configuration set, then the
// bindings and settings themselves. A word of 1 announces the option area and precedes every page;
// a word of 0 ends the pages.
TEST_F(FamilyCode, StreamLayoutWithBindingsSettingsAreaAndPages) {
  TOptionArea area;
  area.devcap = 0xCAFE;
  area.block.checkMask = 3;
  const TOptionBlock p0 = Page(1), p1 = Page(2), p2 = Page(3);
  // The page list is ended by a null pointer, since no count is passed.
  const TOptionBlock* pages[] = {&p0, &p1, &p2, nullptr};
  const TSettingRecord vcc = Voltage(0, 500, 0, 0);
  TFamCode family({{4, 0x3F}, {5, 0x40}}, {vcc}, 25000, &area, pages);
  const Bytes stored = FieldsOf(family);

  uint8_t areaBytes[kOptionAreaBytes];
  zx::EncodeOptionArea(area, areaBytes);
  Bytes expected = U16(2) + U16(1) + U16(25000) + U16(4) + U16(0x3F) + U16(5) + U16(0x40) +
                   Bytes(vcc.begin(), vcc.end()) + U16(1) +
                   Bytes(areaBytes, areaBytes + kOptionAreaBytes);
  for (const TOptionBlock* p : {&p0, &p1, &p2}) {
    uint8_t block[kOptionBlockBytes];
    zx::EncodeOptionBlock(*p, block);
    expected = expected + U16(1) + Bytes(block, block + kOptionBlockBytes);
  }
  expected = expected + U16(0);
  EXPECT_EQ(stored, expected);

  Owned<TFamCode> back(ReadFields<TFamCode>(stored));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->PageCount(), 3);
  EXPECT_EQ(*back->pages[2], p2);
  ASSERT_TRUE(back->optionArea);
  EXPECT_EQ(*back->optionArea, area);
  ASSERT_EQ(back->bindings.size(), 2u);
  EXPECT_EQ(back->bindings[1].waveId, 0x40);
  EXPECT_EQ(FieldsOf(*back), stored);
}

// Twenty is the full number of pages, so the reader stops by count and no closing zero is stored.
// The size is three header words (6), the absent area's zero word (2), and a word plus a block for
// every page.
TEST_F(FamilyCode, TwentyPagesEndWithoutAZeroWord) {
  std::vector<TOptionBlock> blocks(20);
  // One slot more than the pages, so the last pointer stays null and ends the list.
  const TOptionBlock* pages[21] = {};
  for (int i = 0; i < 20; ++i) {
    blocks[static_cast<size_t>(i)] = Page(static_cast<uint32_t>(i));
    pages[i] = &blocks[static_cast<size_t>(i)];
  }
  TFamCode family({}, {}, 0, nullptr, pages);
  const Bytes stored = FieldsOf(family);
  EXPECT_EQ(stored.size(), 6u + 2 + 20 * (2 + kOptionBlockBytes));
  Owned<TFamCode> back(ReadFields<TFamCode>(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->PageCount(), 20);
  EXPECT_EQ(back->pages[19]->optionFlags, 19u);

  // With nothing to store, five zero words remain: three for the header, one for the absent area
  // and one ending the pages.
  TFamCode bare({}, {}, 0, nullptr, nullptr);
  EXPECT_EQ(FieldsOf(bare), U16(0) + U16(0) + U16(0) + U16(0) + U16(0));
}

// The counts promise far more than the bytes that follow, for instance 500 code bytes with 3
// present. The read must give null, not a partly filled record.
TEST_F(FamilyCode, CountsBeyondTheRecordAreRefused) {
  EXPECT_EQ(ReadFields<TFamCode>(U16(0xFFFF) + U16(0) + U16(0)), nullptr);
  EXPECT_EQ(ReadFields<TFamCode>(U16(0) + U16(0x4000) + U16(0) + U16(0)), nullptr);
  EXPECT_EQ(ReadFields<TWaveCode>(I32(0) + U16(500) + U8({1, 2, 3})), nullptr);
}

// The block type takes 32 bits and the length 16, followed by the code bytes with no terminator.
TEST_F(FamilyCode, WaveCodeLayout) {
  const uint8_t code[] = {0x10, 0x20, 0x30};
  TWaveCode wave(6, 3, code);
  EXPECT_EQ(FieldsOf(wave), I32(6) + U16(3) + U8({0x10, 0x20, 0x30}));
  Owned<TWaveCode> back(ReadFields<TWaveCode>(FieldsOf(wave)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->blockType, 6);
  EXPECT_EQ(back->code, std::vector<uint8_t>(code, code + 3));
}

}  // namespace
