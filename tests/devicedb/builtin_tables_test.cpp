/*
 * Checks the built-in configuration sets and sector maps. Some tests walk the registered lists and
 * hold each entry to rules on ids, masks, defaults and page bounds; others look up chosen ids and
 * compare the expanded or filled result with known words. The fixture registers the tables before
 * a test body runs, and both the walks and the lookups rely on the same global list heads.
 * Hand-made tables cover refusals and cut-offs, and the last test fixes the byte layout of the
 * stored blocks.
 */
#include "devicedb/builtin_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <vector>

#include "devicedb/config_map.h"
#include "devicedb/option_block.h"
#include "tests/devicedb/devicedb_fixture.h"

namespace {

using namespace zx::test;  // NOLINT
using Words = std::vector<int32_t>;

class BuiltinTables : public DevicedbTest {
 protected:
  BuiltinTables() { RegisterBuiltinTables(); }
};

// True when the set bits start at bit 0 and leave no gap: 0x3F & 0x40 is 0, while 0x5 & 0x6 is 4.
// A mask of 0 passes as well.
bool Contiguous(uint32_t mask) {
  return (mask & (mask + 1)) == 0;
}

// The items of a set's sheet: numbers, shown configuration words, radio groups.
int ItemCount(uint32_t numberMask, const TWordList* valid, uint32_t radioMask) {
  int items = std::popcount(numberMask) + std::popcount(radioMask);
  // A word counts as one item however many bits it shows, and a word of 0 adds none: the words
  // 0xFF, 0 and 0x3F add 2. A set without configuration words has a null list.
  for (int w = 0; valid && w < valid->count; ++w)
    items += valid->words[w] != 0;
  return items;
}

// A table of n pages has n + 1 bounds. They must rise strictly, so that no page is empty, and the
// last may not pass the number of items. A set without a page table is accepted as it is.
void CheckPages(const TSplitTable* pages, int items) {
  if (!pages) return;
  ASSERT_GE(pages->pages, 1);
  ASSERT_LE(pages->pages, kMaxConfigPages);
  EXPECT_EQ(pages->bounds[0], 0);
  for (int k = 0; k < pages->pages; ++k)
    EXPECT_LT(pages->bounds[k], pages->bounds[k + 1]);
  EXPECT_LE(pages->bounds[pages->pages], items);
}

// Groups and valid words come together or not at all, and groups[w] belongs to word w. As each
// mask is free of gaps, its bit count is also the number of labels needed from the front of the
// group.
void CheckCheckBoxes(const TOptionGroup* groups, const TWordList* valid) {
  ASSERT_EQ(groups == nullptr, valid == nullptr);
  if (!valid) return;
  ASSERT_GE(valid->count, 1);
  ASSERT_LE(valid->count, kConfigWords);
  for (int w = 0; w < valid->count; ++w) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(Contiguous(valid->words[w]));
    // A label for every shown bit.
    EXPECT_GE(groups[w].count, std::popcount(valid->words[w]));
    for (int b = 0; b < std::popcount(valid->words[w]); ++b)
      EXPECT_NE(groups[w].items[b], nullptr);
  }
}

TEST_F(BuiltinTables, EveryConfigurationSetKeepsItsInvariants) {
  // One set of ids serves both loops, so an id may not recur in the other list either.
  std::set<uint32_t> ids;
  for (TTableEntry* e = gConfigSetList->first; e; e = e->next) {
    const auto* set = static_cast<TConfigSet*>(e);
    SCOPED_TRACE(set->id);
    EXPECT_TRUE(ids.insert(set->id).second);
    EXPECT_GE(set->id, 1u);
    EXPECT_LT(set->id, CONFIG_SET_EX_BASE);
    ASSERT_TRUE(set->groups);
    CheckCheckBoxes(set->groups, set->valid);
    // Sets of this list have no numbers or radio groups, so only configuration words count as
    // items.
    CheckPages(set->pages, ItemCount(0, set->valid, 0));
  }
  for (TTableEntry* e = gConfigSetExList->first; e; e = e->next) {
    const auto* set = static_cast<TConfigSetEx*>(e);
    SCOPED_TRACE(set->id);
    EXPECT_TRUE(ids.insert(set->id).second);
    EXPECT_GT(set->id, CONFIG_SET_EX_BASE);
    EXPECT_TRUE(Contiguous(set->numberMask));
    EXPECT_TRUE(Contiguous(set->radioMask));
    // An array must be present exactly when its mask has bits, because the loops below index it by
    // the mask's bit count without a null check.
    EXPECT_EQ(set->numbers != nullptr, set->numberMask != 0);
    EXPECT_EQ(set->numberDefaults != nullptr, set->numberMask != 0);
    EXPECT_EQ(set->radioGroups != nullptr, set->radioMask != 0);
    CheckCheckBoxes(set->groups, set->valid);
    // Defaults run parallel to the valid words, so a set that has defaults must have a valid list
    // of the same length.
    if (set->defaults) {
      EXPECT_EQ(set->defaults->count, set->valid->count);
    }
    for (int r = 0; r < std::popcount(set->radioMask); ++r) {
      EXPECT_GE(set->radioGroups[r].count, 2);
      EXPECT_LE(set->radioGroups[r].count, kMaxRadioChoices);
    }
    // There may be fewer defaults than radio groups, but not more.
    if (set->radioDefaults) {
      EXPECT_LE(set->radioDefaults->count, std::popcount(set->radioMask));
    }
    for (int i = 0; i < std::popcount(set->numberMask); ++i) {
      EXPECT_EQ(set->numbers[i].radix, 16);
      EXPECT_LE(set->numbers[i].minimum, set->numberDefaults[i]);
      EXPECT_LE(set->numberDefaults[i], set->numbers[i].maximum);
    }
    CheckPages(set->pages, ItemCount(set->numberMask, set->valid, set->radioMask));
  }
}

TEST_F(BuiltinTables, EverySectorMapAddsUpAndRises) {
  std::set<uint32_t> ids;
  for (TTableEntry* e = gSectorMapList->first; e; e = e->next) {
    const auto* map = static_cast<TSectorMapEntry*>(e);
    SCOPED_TRACE(map->id);
    EXPECT_TRUE(ids.insert(map->id).second);
    EXPECT_GE(map->id, 0x60000001u);
    EXPECT_LE(map->id, 0x600000EAu);
    // This id lies inside the range but has no map; the lookup test expects null for it.
    EXPECT_NE(map->id, 0x600000DDu);
    // An expansion holds the sector count n, the n start offsets, the end of the last sector and a
    // closing 0, which makes n + 3 words. The value returned, n + 2, is the index of that closing
    // 0.
    const int n = zx::SectorCount(*map);
    std::vector<int32_t> out(static_cast<size_t>(n) + 3, -1);
    ASSERT_EQ(ExpandSectorMap(out.data(), n + 3, map->table, map->tableWords), n + 2);
    EXPECT_EQ(out[0], n);
    EXPECT_EQ(out[1], 0);
    // The last pair compares the last sector's start with its end, so a sector of 0 bytes fails
    // here too.
    for (int k = 1; k <= n; ++k)
      EXPECT_LT(out[static_cast<size_t>(k)], out[static_cast<size_t>(k) + 1]);
    EXPECT_EQ(out.back(), 0);
  }
}

TEST_F(BuiltinTables, HeadsHoldTheirRecordsInRegistrationOrder) {
  // firstId is the id registered first, not the lowest: the sector list starts with 0x600000DB
  // although it also holds 0x60000001.
  const struct {
    TTableList* head;
    uint16_t count;
    uint32_t firstId;
  } heads[] = {
      {gConfigSetList, 3, 3}, {gConfigSetExList, 5, 10001}, {gSectorMapList, 7, 0x600000DB}};
  for (const auto& h : heads) {
    ASSERT_TRUE(h.head);
    EXPECT_EQ(h.head->count, h.count);
    EXPECT_EQ(h.head->first->id, h.firstId);
    EXPECT_EQ(h.head->last->next, nullptr);
    uint16_t walked = 0;
    for (TTableEntry* e = h.head->first; e; e = e->next)
      ++walked;
    EXPECT_EQ(walked, h.count);
  }
  // Registering again changes nothing; after freeing the heads it builds them anew.
  TTableList* before = gConfigSetList;
  RegisterBuiltinTables();
  EXPECT_EQ(gConfigSetList, before);
  FreeBuiltinTables();
  EXPECT_EQ(gSectorMapList, nullptr);
  // The lookup itself registers the tables when the heads are gone, so no explicit call is needed
  // here to get all seven maps back.
  EXPECT_NE(FindSectorMap(0x60000001), nullptr);
  EXPECT_EQ(gSectorMapList->count, 7);
}

TEST_F(BuiltinTables, LookupsSearchOnlyTheirListAndTheirIdWidth) {
  EXPECT_EQ(FindConfigSet(0), nullptr);
  EXPECT_EQ(FindConfigSet(148), nullptr);
  ASSERT_NE(FindConfigSet(143), nullptr);
  EXPECT_EQ(FindConfigSetEx(143), nullptr);
  EXPECT_EQ(FindConfigSetEx(10004), nullptr);
  ASSERT_NE(FindConfigSetEx(25000), nullptr);
  // 0x10003 cut to its low 16 bits is 3, hence the same entry.
  EXPECT_EQ(FindConfigSet(0x10003), FindConfigSet(3));  // 16-bit ids
  EXPECT_EQ(FindSectorMap(0x600000DD), nullptr);
  EXPECT_EQ(FindSectorMap(0x600000EB), nullptr);
  // This id shares its low 16 bits with 0x60000001, so a comparison of only those bits would find
  // a map here.
  EXPECT_EQ(FindSectorMap(0x70000001), nullptr);  // 32-bit ids
  EXPECT_NE(FindSectorMap(0x60000001), nullptr);
}

// Returns no words for an unknown id as well as for a table the expander refuses. A good expansion
// has at least 3 words, so the two outcomes can't be mixed up.
Words Expand(uint32_t id) {
  const TSectorMapEntry* map = FindSectorMap(id);
  if (!map) return {};
  Words out(static_cast<size_t>(zx::SectorCount(*map)) + 3);
  if (ExpandSectorMap(out.data(), static_cast<int>(out.size()), map->table, map->tableWords) < 0)
    return {};
  return out;
}

TEST_F(BuiltinTables, SectorMapExpansions) {
  EXPECT_EQ(Expand(0x60000001), (Words{5, 0, 0x4000, 0x6000, 0x8000, 0x20000, 0x40000, 0}));
  EXPECT_EQ(Expand(0x60000002), (Words{5, 0, 0x20000, 0x38000, 0x3A000, 0x3C000, 0x40000, 0}));
  EXPECT_EQ(Expand(0x60000036), (Words{3, 0, 0x100000, 0x200000, 0x202000, 0}));

  // 545 words less 3 leave 542 sectors. Index 33 is the start of the 33rd sector, after 32
  // sectors, and index 543 is the end of the last one.
  const Words d9 = Expand(0x600000D9);
  ASSERT_EQ(d9.size(), 545u);
  EXPECT_EQ(d9[33], 32 * 0x1000);
  EXPECT_EQ(d9[543], 0x2000000);

  // 19 sectors: the three after the sixteen large ones take 0x180 bytes together, and index 20 is
  // the end of the map.
  const Words e5 = Expand(0x600000E5);
  ASSERT_EQ(e5.size(), 22u);
  EXPECT_EQ(e5[17], 0x100000);  // after sixteen 64 KB sectors
  EXPECT_EQ(e5[20], 0x100180);

  // 514 sectors, with the end of the last at index 515. The differences are therefore the sizes of
  // sectors 514, 513 and 512, counted from 1.
  const Words b2 = Expand(0x600000B2);
  ASSERT_EQ(b2.size(), 517u);
  EXPECT_EQ(b2[515] - b2[514], 0x100);
  EXPECT_EQ(b2[514] - b2[513], 0x100);
  EXPECT_EQ(b2[513] - b2[512], 0x20000);

  const Words db = Expand(0x600000DB);
  ASSERT_EQ(db.size(), 259u);
  EXPECT_EQ(db[257], 256 * 0x400);

  // A table of no sectors is valid and still writes three words: the count, the offset 0 and the
  // closing 0. The 9s show that each of them was written.
  const int32_t none[] = {0};
  int32_t out[3] = {9, 9, 9};
  EXPECT_EQ(ExpandSectorMap(out, 3, none, 1), 2);
  EXPECT_EQ((Words{out[0], out[1], out[2]}), (Words{0, 0, 0}));
}

// 256 is the smallest word that is one sector by itself; 255 is a repeat count.
TEST_F(BuiltinTables, ASingle256ByteSectorItem) {
  const int32_t single[] = {1, 256};
  int32_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(ExpandSectorMap(out, 4, single, 2), 3);
  EXPECT_EQ((Words{out[0], out[1], out[2], out[3]}), (Words{1, 0, 256, 0}));
  // 256 is a sector of its own, then 2 repeats the size 255: the offsets run 0, 256, 256 + 255 =
  // 511 and 511 + 255 = 766.
  const int32_t mixed[] = {3, 256, 2, 255};
  int32_t more[6] = {};
  EXPECT_EQ(ExpandSectorMap(more, 6, mixed, 4), 5);
  EXPECT_EQ((Words{more, more + 6}), (Words{3, 0, 256, 511, 766, 0}));
  // 255 is taken as a repeat count, and no size follows it.
  const int32_t count[] = {1, 255};
  EXPECT_EQ(ExpandSectorMap(out, 4, count, 2), -1);
}

TEST_F(BuiltinTables, TablesThatDoNotAddUpAreRefused) {
  const std::vector<Words> bad = {
      {2, 0, 0x1000},           // a repeat count of 0
      {2, -1, 0x1000},          // a negative count
      {2, 2, 0},                // a sector of 0 bytes
      {2, 3, 0x1000},           // a run longer than what is left
      {3, 0x1000, 0x1000},      // too few sectors
      {1, 0x1000, 0x1000},      // words left over
      {2, 1},                   // a count without its size
      {-1},                     // a negative sector count
      {70000, 255, 0x100},      // more sectors than 16 bits count
      {2, 0x7FFFFFFF, 0x1000},  // beyond 32 bits
  };
  for (const Words& table : bad) {
    SCOPED_TRACE(table[0]);
    std::vector<int32_t> out(8, 0x5A5A5A5A);
    // For counts 1 to 5 the room is exactly what a good expansion needs, so those tables are not
    // refused for lack of space. The others get 3 words. The fill pattern shows that nothing was
    // written beyond the room given.
    const int n = table[0] > 0 && table[0] < 6 ? table[0] + 3 : 3;
    EXPECT_EQ(ExpandSectorMap(out.data(), n, table.data(), static_cast<int>(table.size())), -1);
    for (size_t i = static_cast<size_t>(n); i < out.size(); ++i)
      EXPECT_EQ(out[i], 0x5A5A5A5A);
  }
  // One sector of 0x4000, two of 0x2000, then 0x18000 and 0x20000 make the five sectors, the same
  // layout that 0x60000001 expands to.
  const int32_t good[] = {5, 0x4000, 2, 0x2000, 0x18000, 0x20000};
  int32_t small[7];
  EXPECT_EQ(ExpandSectorMap(small, 7, good, 6), -1);  // needs 8 words
}

TEST_F(BuiltinTables, ListASetFillsOnlyTheValidWords) {
  TConfigMap map;
  // A stale value must not survive: the fill resets the map first, so it can equal a fresh
  // TConfigMap with just three valid words set.
  map.options[0] = 0xDEAD;
  TConfigLayout layout;
  ASSERT_EQ(zx::FillConfigMap(*FindConfigSet(3), map, layout), 1);
  TConfigMap expected;
  expected.valid[0] = 0xFF;
  expected.valid[1] = 0xFF;
  expected.valid[2] = 0x3F;
  EXPECT_EQ(map, expected);
  EXPECT_STREQ(layout.groups[2].title, "Prot Options P1");
  EXPECT_STREQ(layout.groups[1].items[7], "048000H-> 04FFFFH");
  EXPECT_EQ(layout.radioGroups, nullptr);
  EXPECT_EQ(layout.numbers, nullptr);
  const TConfigSet* set143 = FindConfigSet(143);
  EXPECT_EQ(set143->pages, nullptr);
  EXPECT_STREQ(set143->groups[2].items[1], "SecSi Factory Pt");
}

TEST_F(BuiltinTables, ListBSetsFillMasksDefaultsAndChoices) {
  TConfigMap map;
  TConfigLayout layout;
  ASSERT_EQ(zx::FillConfigMap(*FindConfigSetEx(10002), map, layout), 1);
  EXPECT_EQ(map.radioMask, 1u);
  EXPECT_EQ(map.radios[0], 0);  // no defaults: the first choice
  EXPECT_EQ(map.valid[0], 3u);
  EXPECT_STREQ(layout.radioGroups[0].title, "Sofeware Protection");

  ASSERT_EQ(zx::FillConfigMap(*FindConfigSetEx(25000), map, layout), 1);
  EXPECT_EQ(map.numberMask, 0xFFu);
  // The mask 0xFF has eight bits, so index 7 is the last number filled and index 8 stays 0.
  EXPECT_EQ(map.numbers[7], 0xFF);
  EXPECT_EQ(map.numbers[8], 0);
  EXPECT_EQ(map.options[0], 0x3Fu);
  EXPECT_EQ((std::vector<int16_t>(map.radios, map.radios + 5)),
            (std::vector<int16_t>{1, 3, 7, 7, 0}));
  EXPECT_STREQ(layout.numbers[3].title, "ID3");

  ASSERT_NE(FindConfigSetEx(25050), nullptr);
  ASSERT_EQ(zx::FillConfigMap(*FindConfigSetEx(25050), map, layout), 1);
  EXPECT_EQ(map.options[0], 0xF6062u);
  EXPECT_EQ(layout.numbers[1].maximum, 0xFFFFF);
  EXPECT_STREQ(layout.radioGroups[3].items[1], "Disable");
  ASSERT_NE(FindConfigSetEx(25242), nullptr);
  EXPECT_STREQ(FindConfigSetEx(25242)->radioGroups[6].items[15], "15");

  // Number defaults are packed: a mask of 0x11 fills numbers 0 and 1.
  const int32_t defaults[] = {5, 6};
  TNumberSetting numbers[5] = {};
  TConfigSetEx sparse = {{30000, nullptr}, nullptr, numbers, 0x11, defaults, nullptr,
                         nullptr,          nullptr, nullptr, 0,    nullptr};
  ASSERT_EQ(zx::FillConfigMap(sparse, map, layout), 1);
  EXPECT_EQ(map.numbers[0], 5);
  EXPECT_EQ(map.numbers[1], 6);
  // Bit 4 is set in the mask, yet this number stays 0: how many bits are set decides what is
  // filled, not where they stand.
  EXPECT_EQ(map.numbers[4], 0);
}

TEST_F(BuiltinTables, ThirtyThreeConfigurationWordsAreCutToTheBlock) {
  uint32_t words[33];
  const char* const labels[] = {"x"};
  TOptionGroup groups[33];
  for (int w = 0; w < 33; ++w) {
    words[w] = w == 32 ? 0x3 : 0xFFFF;
    groups[w] = {"", 1, labels};
  }
  const TWordList valid = {33, words};
  TConfigSet set = {{129, nullptr}, nullptr, groups, &valid};
  TConfigMap map;
  TConfigLayout layout;
  // The return of 0 and the log line report the cut, but the first 32 words are filled all the
  // same.
  EXPECT_EQ(zx::FillConfigMap(set, map, layout), 0);
  EXPECT_EQ(map.valid[31], 0xFFFFu);
  EXPECT_TRUE(
      shell.Logged("Configuration set 129: 33 valid words, the configuration block holds 32 !"));
}

TEST_F(BuiltinTables, BlocksAreStoredFieldByField) {
  TConfigMap map;
  map.radioMask = 0x01020304;
  map.valid[1] = 0xAABBCCDD;
  map.options[31] = 7;
  map.numbers[0] = -2;
  map.radios[31] = -1;
  uint8_t bytes[kConfigMapBytes];
  zx::EncodeConfigMap(map, bytes);
  // Fields are stored low byte first. The valid words start at byte 8, so valid[1] is at 12; 32
  // words of 4 bytes put the options at 136 and the numbers at 264. The 16-bit radios follow at
  // 392, which places radios[31] at 392 + 62 = 454.
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[12], 0xDD);
  EXPECT_EQ(bytes[136 + 124], 7);
  EXPECT_EQ(bytes[264], 0xFE);
  EXPECT_EQ(bytes[454], 0xFF);
  EXPECT_EQ(bytes[455], 0xFF);
  TConfigMap back;
  zx::DecodeConfigMap(bytes, back);
  EXPECT_EQ(back, map);

  TOptionArea area;
  area.devcap = 0x11223344;
  area.block.numberMask = 5;
  area.block.numbers[0] = 0x100;
  area.block.radioValues[31] = 0xBEEF;
  uint8_t raw[kOptionAreaBytes];
  zx::EncodeOptionArea(area, raw);
  // The device capability word takes bytes 0 to 3 and the block starts at 4. In the block the
  // number mask is at 8, the numbers at 16 and the radio values at 144, so radioValues[31] lies at
  // 4 + 144 + 62 = 210, with its high byte at 211.
  EXPECT_EQ(raw[0], 0x44);
  EXPECT_EQ(raw[4 + 8], 5);
  EXPECT_EQ(raw[4 + 17], 0x01);
  EXPECT_EQ(raw[4 + 144 + 62], 0xEF);
  EXPECT_EQ(raw[211], 0xBE);
  TOptionArea again;
  zx::DecodeOptionArea(raw, again);
  EXPECT_EQ(again, area);
}

}  // namespace
