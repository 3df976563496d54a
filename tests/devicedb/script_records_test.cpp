/*
 * Checks the smaller script file records: version, variable names, defined names, pin
 * descriptions, unconnected pin maps and Xilinx address data. Tests compare hand-written field
 * bytes with what FieldsOf writes, and read bytes back through ReadFields to inspect the object. A
 * refused record comes back as null and leaves its reason in RecordProblem, which is shared state
 * and has to be cleared between cases that look at it.
 */
#include "devicedb/script_records.h"

#include <gtest/gtest.h>

#include "devicedb/record_problem.h"
#include "tests/devicedb/devicedb_fixture.h"

namespace {

using namespace zx::test;  // NOLINT

class ScriptRecords : public DevicedbTest {};

// The literal 1420 fixes the value of DATA_VERSION, so changing the constant fails here until the
// number is changed too.
TEST_F(ScriptRecords, VersionIsOneWord) {
  EXPECT_EQ(FieldsOf(TVersion(DATA_VERSION)), U16(1420));
  Owned<TVersion> v(ReadFields<TVersion>(U16(1420)));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->version, 1420);
}

// A count word comes first, then every name as a length byte and its characters, without a
// terminator. An empty name is a lone zero byte. Name gives null for an index below zero or at the
// count and beyond.
TEST_F(ScriptRecords, VariableNamesReadAndWriteTheSameBytes) {
  const Bytes stored = U8({0x02, 0x00, 0x03, 'A', 'B', 'C', 0x00});
  Owned<TVarName> names(ReadFields<TVarName>(stored));
  ASSERT_TRUE(names);
  ASSERT_EQ(names->Count(), 2);
  EXPECT_STREQ(names->Name(0), "ABC");
  EXPECT_STREQ(names->Name(1), "");
  EXPECT_EQ(names->Name(2), nullptr);
  EXPECT_EQ(names->Name(-1), nullptr);
  EXPECT_EQ(FieldsOf(*names), stored);
}

// Null is stored as length byte 0xFF, which keeps it distinct from an empty name's 0.
TEST_F(ScriptRecords, NullVariableNameStaysNullBothWays) {
  const char* texts[] = {"_VAR_VCC", nullptr};
  TVarName names(2, texts);
  const Bytes stored = FieldsOf(names);
  EXPECT_EQ(stored, U16(2) + Str("_VAR_VCC") + U8({0xFF}));
  Owned<TVarName> back(ReadFields<TVarName>(stored));
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->Name(0), "_VAR_VCC");
  EXPECT_EQ(back->Name(1), nullptr);
}

// Length byte 0x0C for the 12 characters, then the value as a word, low byte first.
TEST_F(ScriptRecords, DefinedNameLayout) {
  TDN dn("_BUF_Address", 5);
  EXPECT_EQ(FieldsOf(dn), U8({0x0C}) + Chars("_BUF_Address") + U8({0x05, 0x00}));
}

// A name that is too long refuses the whole record; it is not cut short. The limits are 14
// characters for a variable name and 49 for a defined name, and both sides of each limit are
// tried.
TEST_F(ScriptRecords, OverlongNamesRefuseTheRecord) {
  EXPECT_EQ(ReadFields<TVarName>(U16(1) + Str("ABCDEFGHIJKLMNO")), nullptr);  // 15
  EXPECT_NE(zx::RecordProblem().find("longer than 14"), std::string::npos);
  Owned<TVarName> fourteen(ReadFields<TVarName>(U16(1) + Str("ABCDEFGHIJKLMN")));
  EXPECT_TRUE(fourteen);
  const std::string fifty(50, 'N');
  EXPECT_EQ(ReadFields<TDN>(Str(fifty.c_str()) + U16(1)), nullptr);
  // Dropping the first of the fifty characters leaves 49, the longest name accepted.
  Owned<TDN> fortyNine(ReadFields<TDN>(Str(fifty.substr(1).c_str()) + U16(7)));
  ASSERT_TRUE(fortyNine);
  EXPECT_EQ(fortyNine->value, 7);
}

TEST_F(ScriptRecords, DefinedNamesAreLookedUpByExactName) {
  TDNCol names(4, 4);
  EXPECT_TRUE(names.Add("_FUN_PROGRAM", 3));
  EXPECT_TRUE(names.Add("_BUF_Address", 5));
  EXPECT_TRUE(names.Add("_FUN_POWERON", 1));
  // A second Add of the same name is refused even with another value, so the count read back below
  // is 3.
  EXPECT_FALSE(names.Add("_BUF_Address", 9));
  Owned<TDNCol> back(ReadFields<TDNCol>(FieldsOf(names)));
  // The copy was built from written bytes and shares nothing with this collection, so it can still
  // be used after this call.
  names.Dispose();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->count, 3);
  EXPECT_STREQ(back->Item(0)->text, "_BUF_Address");  // stored in name order
  uint16_t value = 0;
  EXPECT_TRUE(back->Lookup("_FUN_POWERON", &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(back->Lookup("_fun_poweron", &value));  // case counts
  EXPECT_FALSE(back->Lookup("_FUN_ERASE", &value));
}

// A pin description as stored.
Bytes PinFields(int pins, std::initializer_list<Bytes> groups, std::initializer_list<Bytes> assigns,
                int adapter = 0) {
  // The counts in the four-byte header come from the lists, so they match what follows. Cases with
  // a wrong count have to spell out the header bytes themselves.
  Bytes out =
      U8({pins, static_cast<int>(groups.size()), static_cast<int>(assigns.size()), adapter});
  for (const Bytes& g : groups)
    out = out + g;
  for (const Bytes& a : assigns)
    out = out + a;
  return out;
}
// List number and pin count are words; the pins take one byte each and are numbered from 0.
Bytes Group(int list, std::initializer_list<int> pins) {
  return U16(list) + U16(static_cast<int>(pins.size())) + U8(pins);
}
// The trailing zero byte is the third field of TPinAssign.
Bytes Assign(int var, int pin) {
  return U16(var) + U8({pin, 0});
}

// The device sits in the middle of 48 positions, so its offset is (48 - pins) / 2: 10 for 28 pins,
// 4 for 40. Positions are split over two 24-bit words, and the free and device masks together fill
// both. With 28 pins the device covers positions 10 to 37, which is the low 14 bits of each word,
// 0x003FFF.
TEST_F(ScriptRecords, PinCodeMasksFollowTheDevicePosition) {
  struct Case {
    int pins;
    int offset;
    RowWords free;
    RowWords device;
  };
  const Case cases[] = {
      {28, 10, {0xFFC000, 0xFFC000}, {0x003FFF, 0x003FFF}},
      {48, 0, {0, 0}, {0xFFFFFF, 0xFFFFFF}},
      {40, 4, {0xF00000, 0xF00000}, {0x0FFFFF, 0x0FFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pins);
    Owned<TPinCode> code(ReadFields<TPinCode>(PinFields(c.pins, {}, {})));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->desc.Offset(), c.offset);
    EXPECT_EQ(code->freeMask, c.free);
    EXPECT_EQ(code->deviceMask, c.device);
    EXPECT_EQ(code->list1Mask, (RowWords{0, 0}));
    EXPECT_EQ(code->list2Mask, (RowWords{0, 0}));
  }
  // A 28-pin device: pin 0 at position 10 (bit 13 of word 0), pin 27 at 37 (bit 13 of word 1).
  EXPECT_EQ(zx::PositionMask(10), (RowWords{1u << 13, 0}));
  // The words run in opposite directions. Word 0 counts down, so position 10 is bit 23 - 10 = 13;
  // word 1 counts up, so position 37 is bit 37 - 24 = 13.
  EXPECT_EQ(zx::PositionMask(37), (RowWords{0, 1u << 13}));
}

// When two groups name the same list, the later one replaces the earlier in the mask: pin 13
// counts for list 1 and pin 0 does not. Pin 13 plus the offset of 10 is position 23.
TEST_F(ScriptRecords, PinCodeGroupsGiveTheListMasksAndTheLastGroupCounts) {
  const Bytes stored = PinFields(28, {Group(1, {0}), Group(1, {13}), Group(2, {27}), Group(3, {0})},
                                 {Assign(4, 21), Assign(5, 19)}, 1);
  Owned<TPinCode> code(ReadFields<TPinCode>(stored));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->list1Mask, zx::PositionMask(23));  // pin 13 of the last list-1 group
  EXPECT_EQ(code->list2Mask, zx::PositionMask(37));
  EXPECT_EQ(code->deviceMask, (RowWords{0x001FFF, 0x003FFF}));  // less pin 0 (list 3)
  EXPECT_EQ(code->desc.adapter, 1);
  ASSERT_GE(code->desc.assigns.size(), 2u) << "the second pin assignment";
  EXPECT_EQ(code->desc.assigns[1], (TPinAssign{5, 19, 0}));
  // The replaced list 1 group is missing from the mask but still kept in the description, so
  // writing gives back all four groups.
  EXPECT_EQ(FieldsOf(*code), stored);

  // The complement lists the device's pins in order without the ground pin. That leaves 27 of 28,
  // and from index 13 on every entry is one higher than its index.
  const std::vector<uint8_t> rest = code->desc.GroundComplement();
  ASSERT_EQ(rest.size(), 27u);
  EXPECT_EQ(rest[13], 14);  // pin 13 is the ground pin
}

// Counts are read as signed bytes, so 0x80 is reported as -128. Pins are numbered from 0, so pin
// 28 is already outside a 28-pin device. A 48-pin device without groups loads, but one with an
// empty list 1 group is refused.
TEST_F(ScriptRecords, DamagedPinCodesAreRefusedWithTheirReason) {
  std::vector<uint8_t> fortyEight(48);
  for (int i = 0; i < 48; ++i)
    fortyEight[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const struct {
    Bytes fields;
    const char* reason;
  } cases[] = {
      {PinFields(0, {}, {}), "pin count 0"},
      {PinFields(60, {}, {}), "pin count 60"},
      {U8({28, 0x80, 0, 0}), "group count -128"},
      {U8({28, 0, 0xFF, 0}), "assignment count -1"},
      {PinFields(48, {U16(2) + U16(48) + Bytes(fortyEight)}, {}), "48 pins"},
      {PinFields(28, {Group(1, {28})}, {}), "names pin 28"},
      {PinFields(28, {}, {Assign(0, 40)}), "names pin 40"},
      {PinFields(48, {U16(1) + U16(0)}, {}), "ground pins"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // Without this, a reason left by the previous case could satisfy the search below.
    zx::ClearRecordProblem();
    EXPECT_EQ(ReadFields<TPinCode>(c.fields), nullptr);
    EXPECT_NE(zx::RecordProblem().find(c.reason), std::string::npos) << zx::RecordProblem();
  }
}

// The map has no count or header, so its size is fixed at 24 bytes.
TEST_F(ScriptRecords, UnconnectedPinMapIsTwentyFourRawBytes) {
  Bytes block;
  for (int i = 0; i < 24; ++i)
    block.push_back(static_cast<uint8_t>(0xA0 + i));
  Owned<TNCPinMap> map(ReadFields<TNCPinMap>(block));
  ASSERT_TRUE(map);
  EXPECT_EQ(FieldsOf(*map), block);
  // The constructor gets a bare pointer without a length, so the caller must supply all 24 bytes.
  EXPECT_EQ(FieldsOf(TNCPinMap(block.data())), block);
}

// Covers a unit with addresses, one with none, and the separate single unit, which must all
// survive the round trip. The total is stored as the last word.
TEST_F(ScriptRecords, XilinxAddressDataKeepsItsUnitsInOrder) {
  auto* units = new TXAddrCollection(2, 2);
  units->Insert(new TXAddrUnit(1, 0xFF00, {0x10, 0x11, 0x12}));
  units->Insert(new TXAddrUnit(2, 0x00FF, {}));
  TXilinxAddrData data(units, new TXAddrUnit(9, 1, {7}), 3);
  const Bytes stored = FieldsOf(data);
  // Stops the test before the subtraction below, which would point in front of the buffer for a
  // shorter result.
  ASSERT_GE(stored.size(), 2u) << "no room for the trailing word";
  EXPECT_EQ(Bytes(stored.begin() + stored.size() - 2, stored.end()), U16(3));

  Owned<TXilinxAddrData> back(ReadFields<TXilinxAddrData>(stored));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->units->count, 2);
  EXPECT_EQ(back->units->Item(0)->addresses, (std::vector<uint16_t>{0x10, 0x11, 0x12}));
  EXPECT_EQ(back->units->Item(0)->mask, 0xFF00u);
  EXPECT_TRUE(back->units->Item(1)->addresses.empty());
  EXPECT_EQ(back->unit->tag, 9);
  EXPECT_EQ(back->total, 3);
  // A unit is a tag word, a 32-bit mask, an address count and then the addresses as words.
  EXPECT_EQ(FieldsOf(TXAddrUnit(1, 0x12345678, {5})), U16(1) + I32(0x12345678) + U16(1) + U16(5));
}

}  // namespace
