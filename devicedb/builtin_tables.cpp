/*
 * Links static records into three lists and looks them up by id; a separate routine expands
 * run-length sector tables into boundaries. A non-null head marks a list as registered, so a
 * lookup after FreeBuiltinTables builds the lists again. The link lives inside the record, so a
 * record can stand in one list at a time.
 */
#include "devicedb/builtin_tables.h"

#include <cstdint>

#include "devicedb/builtin_lists.h"

TTableList* gConfigSetList = nullptr;
TTableList* gConfigSetExList = nullptr;
TTableList* gSectorMapList = nullptr;

void TTableList::Append(TTableEntry* record) {
  // Records outlive the heads, so one registered again may still carry an old link.
  record->next = nullptr;
  if (count == 0)
    first = record;
  else
    last->next = record;
  last = record;
  ++count;
}

TTableEntry* TTableList::FindById(uint32_t key) const {
  for (TTableEntry* e = first; e; e = e->next) {
    // Only the key is masked: 0x12711 finds id 0x2711, while a record id above 0xFFFF can never
    // match.
    if (e->id == (key & 0xFFFF)) return e;
  }
  return nullptr;
}

TTableEntry* TTableList::FindByLongId(uint32_t key) const {
  for (TTableEntry* e = first; e; e = e->next) {
    if (e->id == key) return e;
  }
  return nullptr;
}

namespace {

void Register(TTableList*& head, void (*append)(TTableList&)) {
  if (head) return;
  head = new TTableList;
  append(*head);
}

}  // namespace

void RegisterBuiltinTables() {
  Register(gConfigSetList, &zx::detail::AppendConfigSets);
  Register(gConfigSetExList, &zx::detail::AppendConfigSetsEx);
  Register(gSectorMapList, &zx::detail::AppendSectorMaps);
}

void FreeBuiltinTables() {
  delete gSectorMapList;
  gSectorMapList = nullptr;
  delete gConfigSetList;
  gConfigSetList = nullptr;
  delete gConfigSetExList;
  gConfigSetExList = nullptr;
}

const TConfigSet* FindConfigSet(uint32_t id) {
  RegisterBuiltinTables();
  return static_cast<const TConfigSet*>(gConfigSetList->FindById(id));
}

const TConfigSetEx* FindConfigSetEx(uint32_t id) {
  RegisterBuiltinTables();
  return static_cast<const TConfigSetEx*>(gConfigSetExList->FindById(id));
}

const TSectorMapEntry* FindSectorMap(uint32_t id) {
  RegisterBuiltinTables();
  return static_cast<const TSectorMapEntry*>(gSectorMapList->FindByLongId(id));
}

int ExpandSectorMap(int32_t* out, int outWords, const int32_t* table, int tableWords) {
  if (!out || !table || tableWords < 1) return -1;
  const int32_t n = table[0];
  // This one room check covers all later writes, because the loop appends no more than n
  // boundaries.
  if (n < 0 || n > 0xFFFF || outWords < n + 3) return -1;
  out[0] = n;
  out[1] = 0;
  int pos = 2;
  int i = 1;
  int64_t sum = 0;
  int32_t remaining = n;
  const auto append = [&](int32_t size) {
    sum += size;
    if (sum > INT32_MAX) return false;
    out[pos++] = static_cast<int32_t>(sum);
    return true;
  };
  // For {3, 2, 4096, 8192} the pair 2, 4096 gives boundaries 4096 and 8192, then 8192 stands alone
  // and gives 16384; out becomes 3, 0, 4096, 8192, 16384, 0 and the result is 5.
  while (remaining > 0) {
    if (i >= tableWords) return -1;
    const int32_t w = table[i++];
    if (w >= 256) {
      if (!append(w)) return -1;
      --remaining;
      continue;
    }
    if (w <= 0 || w > remaining || i >= tableWords) return -1;
    // A repeated size may be below 256, so one 128-byte sector is written as 1, 128.
    const int32_t size = table[i++];
    if (size <= 0) return -1;
    for (int32_t k = 0; k < w; ++k) {
      if (!append(size)) return -1;
    }
    remaining -= w;
  }
  if (i != tableWords) return -1;
  out[pos] = 0;
  return pos;
}

namespace zx {

int SectorCount(const TSectorMapEntry& entry) {
  if (!entry.table || entry.tableWords < 1) return -1;
  return entry.table[0];
}

}  // namespace zx
