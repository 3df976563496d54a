// Growable arrays of item pointers, and sorted ones searched by binary search.
//
// Every list the system keeps in memory derives from TNSCollection or TNSSortedCollection.
// A misuse of an index ends the program with exit code 211 after one line in the log; it is
// the collections' only error report.
#pragma once

#include <cstdint>

#include "streams/object.h"

// The largest capacity a collection can have.
inline constexpr int32_t MAX_COLLECTION_SIZE = 0x3FFFFFFB;
// The process exit code of a collection index error.
inline constexpr int COLLECTION_ERROR_EXIT = 211;

// ForEach's action and FirstMatch/LastMatch's test: the item and the caller's argument.
using TCollectionAction = void (*)(void* item, void* arg);
using TCollectionTest = int (*)(void* item, void* arg);

// An array of untyped item pointers with a count, a capacity (limit), a growth step (delta)
// and an owning flag. Invariant: 0 <= count <= limit <= MAX_COLLECTION_SIZE.
//
// Release in two steps: Dispose (frees the items when owning, forgets them otherwise, and
// releases the array), then delete. Deleting without Dispose releases the array only.
//
// Growth: when an insertion finds the array full the capacity grows to count + delta. A
// collection whose delta is 0 or negative (a delta read from a file can be anything) grows
// by one item at a time instead of failing; only a collection at MAX_COLLECTION_SIZE cannot
// grow, and inserting into it is an index error.
class TNSCollection : public TObject {
 public:
  // No items, the given delta, owning, then SetLimit(aLimit).
  TNSCollection(int32_t aLimit, int32_t aDelta);
  // Everything 0 and owning: the form of collections that are filled from a stream.
  TNSCollection();
  TNSCollection(const TNSCollection&) = delete;
  TNSCollection& operator=(const TNSCollection&) = delete;
  // Releases the array only.
  ~TNSCollection() override;

  // FreeAll when owning, else RemoveAll; then SetLimit(0).
  void Dispose() override;

  // The item at the index; null outside 0..count-1.
  void* At(int32_t index) const;
  // The first index holding this very pointer; an absent item is an index error.
  virtual int32_t IndexOf(void* item);
  // InsertAt(count, item); answers the index used.
  virtual int32_t Insert(void* item);
  // Sets the capacity: at least count, at most MAX_COLLECTION_SIZE.
  virtual void SetLimit(int32_t aLimit);
  // Releases an item. The base class deletes memory obtained with plain `new` of a trivially
  // destructible type (no destructor runs); collections of typed items replace it.
  virtual void FreeItem(void* item);

  void RemoveAt(int32_t index);              // index in 0..count-1; the item is not freed
  void FreeAt(int32_t index);                // RemoveAt, then FreeItem
  void InsertAt(int32_t index, void* item);  // index in 0..count
  void PutAt(int32_t index, void* item);     // index in 0..count-1; the old item is not freed
  void Remove(void* item);                   // RemoveAt(IndexOf(item))
  void RemoveAll();                          // count = 0; nothing freed, the array kept
  void Free(void* item);                     // Remove, then FreeItem
  void FreeAll();                            // FreeItem on every item, then count = 0
  void ForEach(TCollectionAction action, void* arg);
  void* FirstMatch(TCollectionTest test, void* arg);  // first item whose test answers 1
  void* LastMatch(TCollectionTest test, void* arg);   // the same from the last item down
  void Pack();                                        // removes the null pointers

  // Writes a level-5 line naming the operation and the index to the log, then ends the
  // program with COLLECTION_ERROR_EXIT through the normal exit.
  [[noreturn]] static void IndexError(const char* operation, int32_t index);

  void** items = nullptr;  // null while the capacity is 0
  int32_t count = 0;
  int32_t limit = 0;
  int32_t delta = 0;
  int32_t shouldDelete = 1;  // owning flag
};

// A collection kept in ascending order of Compare(KeyOf(item), ...), searched by binary
// search. With duplicates off an item whose key is present is not inserted; with
// duplicates on a new item goes before the present equal ones.
class TNSSortedCollection : public virtual TNSCollection {
 public:
  TNSSortedCollection(int32_t aLimit, int32_t aDelta);
  // Only sets duplicates off: the form of the streamed subclasses, which construct the
  // collection part themselves.
  TNSSortedCollection();

  // Binary search: true when an equal key is present; `index` is then its position (the
  // leftmost equal one with duplicates on), else the insertion position that keeps order.
  virtual bool Search(const void* key, int32_t& index);
  // The key of an item: the item itself here.
  virtual const void* KeyOf(void* item);
  // Negative when key1 orders before key2, 0 when equal, positive after.
  virtual int Compare(const void* key1, const void* key2) = 0;

  // Search(KeyOf(item)); -1 when absent. With duplicates on, the first index from the found
  // one up that holds this very pointer (-1 when none does).
  int32_t IndexOf(void* item) override;
  // Inserts at the search position unless an equal key is present and duplicates are off;
  // answers the index in both cases. An item not inserted stays with the caller.
  int32_t Insert(void* item) override;

  int32_t duplicates = 0;
};

// A new array holding a copy of the text and its terminating zero; null gives null. The
// caller releases it with delete[].
char* NewStr(const char* text);
