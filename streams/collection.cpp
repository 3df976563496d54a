/*
 * Stores item pointers in a growable array, either in the order given or sorted by key, and ends
 * the program on a wrong index. Insertions and removals come down to InsertAt and RemoveAt, which
 * shift the tail of the array and keep count right, while SetLimit swaps the array for one of
 * another size. The sorted class changes only how a place is found: Search picks the index and
 * Insert passes it to InsertAt. InsertAt and PutAt do not check the order, so calling them
 * directly on a sorted collection can break its searches.
 */
#include "streams/collection.h"

#include <cstdlib>
#include <cstring>

#include "services/shell.h"

TNSCollection::TNSCollection(int32_t aLimit, int32_t aDelta) : delta(aDelta) {
  TNSCollection::SetLimit(aLimit);
}

TNSCollection::TNSCollection() = default;

TNSCollection::~TNSCollection() {
  delete[] items;
}

void TNSCollection::Dispose() {
  // The items are freed here and not in the destructor, because FreeItem is virtual and a derived
  // version can no longer be reached once ~TNSCollection runs.
  if (shouldDelete)
    FreeAll();
  else
    RemoveAll();
  SetLimit(0);
}

void* TNSCollection::At(int32_t index) const {
  if (index < 0 || index >= count) return nullptr;
  return items[index];
}

int32_t TNSCollection::IndexOf(void* item) {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] == item) return i;
  }
  IndexError("IndexOf", -1);
}

int32_t TNSCollection::Insert(void* item) {
  const int32_t index = count;
  InsertAt(index, item);
  return index;
}

void TNSCollection::SetLimit(int32_t aLimit) {
  // Raising to count comes first, so a negative request is already gone before the unsigned
  // comparison: with count 3, a request of -5 becomes 3.
  if (aLimit < count) aLimit = count;
  if (static_cast<uint32_t>(aLimit) > static_cast<uint32_t>(MAX_COLLECTION_SIZE))
    aLimit = MAX_COLLECTION_SIZE;
  if (aLimit == limit) return;
  // The new array is allocated before the old one is deleted, so a throwing new leaves the
  // collection as it was.
  void** fresh = aLimit > 0 ? new void*[static_cast<size_t>(aLimit)] : nullptr;
  if (count > 0) std::memcpy(fresh, items, static_cast<size_t>(count) * sizeof(void*));
  delete[] items;
  items = fresh;
  limit = aLimit;
}

void TNSCollection::FreeItem(void* item) {
  ::operator delete(item);
}

void TNSCollection::RemoveAt(int32_t index) {
  if (index < 0 || index >= count) IndexError("RemoveAt", index);
  // With count lowered first, count - index is the number of items behind the gap: removing index
  // 1 of 5 moves 3 pointers.
  --count;
  std::memmove(items + index, items + index + 1,
               static_cast<size_t>(count - index) * sizeof(void*));
}

void TNSCollection::FreeAt(int32_t index) {
  // At gives null for a bad index, but RemoveAt then ends the program before FreeItem is reached.
  void* item = At(index);
  RemoveAt(index);
  FreeItem(item);
}

void TNSCollection::InsertAt(int32_t index, void* item) {
  if (index < 0 || index > count) IndexError("InsertAt", index);
  if (count == limit) {
    // The sum is made in 64 bits so that a huge delta cannot overflow. A full array of 10 grows to
    // 15 with delta 5, and to 11 with delta -3.
    const int64_t step = delta > 0 ? delta : 1;
    const int64_t wanted = static_cast<int64_t>(count) + step;
    SetLimit(wanted > MAX_COLLECTION_SIZE ? MAX_COLLECTION_SIZE : static_cast<int32_t>(wanted));
    if (count == limit) IndexError("InsertAt", index);
  }
  std::memmove(items + index + 1, items + index,
               static_cast<size_t>(count - index) * sizeof(void*));
  items[index] = item;
  ++count;
}

void TNSCollection::PutAt(int32_t index, void* item) {
  if (index < 0 || index >= count) IndexError("PutAt", index);
  items[index] = item;
}

void TNSCollection::Remove(void* item) {
  // For an absent item the base IndexOf ends the program itself; the sorted one answers -1, which
  // RemoveAt then reports as its own index error.
  RemoveAt(IndexOf(item));
}

void TNSCollection::RemoveAll() {
  count = 0;
}

void TNSCollection::Free(void* item) {
  Remove(item);
  FreeItem(item);
}

void TNSCollection::FreeAll() {
  // Null entries are passed to FreeItem too, so a replacement of it must accept null.
  for (int32_t i = 0; i < count; ++i)
    FreeItem(items[i]);
  count = 0;
}

void TNSCollection::ForEach(TCollectionAction action, void* arg) {
  // An action that removes its own item makes the loop skip the next one, which has moved down
  // into index i.
  for (int32_t i = 0; i < count; ++i)
    action(items[i], arg);
}

void* TNSCollection::FirstMatch(TCollectionTest test, void* arg) {
  for (int32_t i = 0; i < count; ++i) {
    if (test(items[i], arg) == 1) return items[i];
  }
  return nullptr;
}

void* TNSCollection::LastMatch(TCollectionTest test, void* arg) {
  for (int32_t i = count - 1; i >= 0; --i) {
    if (test(items[i], arg) == 1) return items[i];
  }
  return nullptr;
}

void TNSCollection::Pack() {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    // kept is at most i, so no unread pointer is overwritten. The capacity stays as it is.
    if (items[i]) items[kept++] = items[i];
  }
  count = kept;
}

void TNSCollection::IndexError(const char* operation, int32_t index) {
  PrintMsg(kMsgFatal, "Collection index error: %s at index %d", operation, index);
  FlushToLogFile();
  std::exit(COLLECTION_ERROR_EXIT);
}

// ---- TNSSortedCollection ------------------------------------------------------------------

// The collection part is a virtual base that the most-derived class constructs, so the
// capacity and delta are set here rather than through its constructor.
TNSSortedCollection::TNSSortedCollection(int32_t aLimit, int32_t aDelta) {
  delta = aDelta;
  TNSCollection::SetLimit(aLimit);
}

TNSSortedCollection::TNSSortedCollection() = default;

bool TNSSortedCollection::Search(const void* key, int32_t& index) {
  int32_t low = 0;
  int32_t high = count - 1;
  bool found = false;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int c = Compare(KeyOf(items[middle]), key);
    if (c < 0) {
      low = middle + 1;
    } else {
      // An equal key also moves high down, so with duplicates on the search goes on to the
      // leftmost match: for 4 in 2, 4, 4, 7 it ends at index 1. The absent key 5 ends at index 3.
      high = middle - 1;
      if (c == 0) {
        found = true;
        // low is now above high, which ends the loop with index at the match.
        if (!duplicates) low = middle;
      }
    }
  }
  index = low;
  return found;
}

const void* TNSSortedCollection::KeyOf(void* item) {
  return item;
}

int32_t TNSSortedCollection::IndexOf(void* item) {
  int32_t index = 0;
  if (!Search(KeyOf(item), index)) return -1;
  // Without duplicates an equal key is enough; the pointer stored there may differ from item.
  if (!duplicates) return index;
  for (int32_t i = index; i < count; ++i) {
    if (items[i] == item) return i;
  }
  return -1;
}

int32_t TNSSortedCollection::Insert(void* item) {
  int32_t index = 0;
  if (!Search(KeyOf(item), index) || duplicates) InsertAt(index, item);
  return index;
}

// ---- NewStr -------------------------------------------------------------------------------

char* NewStr(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}
