// The built-in tables: configuration sets (list A, TConfigSet), extended configuration sets
// (list B, TConfigSetEx) and flash sector maps (list C, TSectorMapEntry).
//
// The records are constant data in static storage, one source file per list. Each list is a
// registry: RegisterBuiltinTables() creates the heads and links the records in a fixed order
// (it is idempotent, and the lookups call it, so nothing depends on the order of static
// initialisation); FreeBuiltinTables() deletes the heads at exit. Nothing here is streamed:
// files carry ids, never records.
#pragma once

#include <cstdint>

// An id from 1 to 9999 names a TConfigSet, one from here on a TConfigSetEx; 0 none.
inline constexpr uint16_t CONFIG_SET_EX_BASE = 10000;
// An area item from here on is the id of a built-in sector map, below it a sector size.
inline constexpr uint32_t SECTOR_MAP_ID_BASE = 0x60000000;
// The configuration block holds this many configuration words, numbers and radio groups.
inline constexpr int kConfigWords = 32;
// The configuration sheet shows at most this many pages.
inline constexpr int kMaxConfigPages = 20;
// A radio group offers at most this many choices.
inline constexpr int kMaxRadioChoices = 32;

// One entry of an option-group table. As a check-box group entry w describes configuration
// word w and items[b] labels bit b; as a radio group entry r describes radio group r with
// `count` choices named items[0..count-1].
struct TOptionGroup {
  const char* title;  // "" for a group that continues the one before it
  int16_t count;
  const char* const* items;
};

// One entry of a number-setting table: entry i describes number i.
struct TNumberSetting {
  const char* title;
  int16_t width;  // display width
  int16_t radix;  // radix of display and parsing
  int32_t maximum;
  int32_t minimum;
};

// Counted lists as the records point to them.
struct TWordList {
  int16_t count;
  const uint32_t* words;
};
struct TShortList {
  int16_t count;
  const int16_t* values;
};
// How the sheet spreads a set's items over pages: page k shows items bounds[k] up to, not
// including, bounds[k + 1]; there are pages + 1 bounds.
struct TSplitTable {
  int16_t pages;
  const int16_t* bounds;
};

// The two fields every record begins with. Configuration sets compare the low 16 bits of
// their id, sector maps all 32.
struct TTableEntry {
  uint32_t id;
  TTableEntry* next;  // registration order; null for the last
};

// List A: check-box groups only; the configuration words start cleared.
struct TConfigSet : TTableEntry {
  const TSplitTable* pages;    // null: one page
  const TOptionGroup* groups;  // one check-box group per configuration word
  const TWordList* valid;      // per configuration word, the bits the sheet shows
};

// List B. A missing part is a null pointer and a zero mask.
struct TConfigSetEx : TTableEntry {
  const TSplitTable* pages;
  const TNumberSetting* numbers;  // entry i describes number i
  uint32_t numberMask;
  const int32_t* numberDefaults;  // one per set bit of numberMask, in order
  const TOptionGroup* groups;
  const TWordList* valid;
  const TWordList* defaults;  // start value of each configuration word
  const TOptionGroup* radioGroups;
  uint32_t radioMask;
  const TShortList* radioDefaults;  // start choice of each radio group, 0-based
};

// List C: a run-length sector table {n, items...}: an item of 256 or more is one sector of
// that many bytes; an item below 256 is a repeat count c followed by the size of each of
// those c sectors.
struct TSectorMapEntry : TTableEntry {
  const int32_t* table;
  int32_t tableWords;
};

// The head of one list.
class TTableList {
 public:
  // Links the record at the end (its next is cleared first).
  void Append(TTableEntry* record);
  // The first record whose id equals the low 16 bits of the key, or null.
  TTableEntry* FindById(uint32_t key) const;
  // The first record whose id equals all 32 bits of the key, or null.
  TTableEntry* FindByLongId(uint32_t key) const;

  TTableEntry* first = nullptr;
  TTableEntry* last = nullptr;
  uint16_t count = 0;
};

extern TTableList* gConfigSetList;
extern TTableList* gConfigSetExList;
extern TTableList* gSectorMapList;

// Registers every list (configuration sets, extended sets, sector maps, in that order) unless
// it is registered already.
void RegisterBuiltinTables();
// Deletes the heads (sector maps, configuration sets, extended sets); the records stay.
void FreeBuiltinTables();

// Lookups (they register the lists first when needed). A configuration-set id is searched only
// in the list its range names: FindConfigSet takes 1..9999, FindConfigSetEx 10000 and up.
const TConfigSet* FindConfigSet(uint32_t id);
const TConfigSetEx* FindConfigSetEx(uint32_t id);
const TSectorMapEntry* FindSectorMap(uint32_t id);

// Expands a run-length sector table into n + 3 words: n, the boundaries b0 = 0 .. bn (bk the
// byte offset where sector k begins, bn the area size), and an end mark 0. `out` must hold
// outWords >= n + 3 words. Answers the position of the end mark (n + 2), or -1 when the
// table is refused: n negative or above 65535, a repeat count of 0 or below, a sector size
// of 0 or below, counts that do not add up to exactly n, words left over or missing, an area
// beyond 32 bits, or an output too small. Nothing is written past outWords.
int ExpandSectorMap(int32_t* out, int outWords, const int32_t* table, int tableWords);

namespace zx {
// The sectors a table describes (its first word), or -1 for an empty table.
int SectorCount(const TSectorMapEntry& entry);
}  // namespace zx
