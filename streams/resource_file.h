// The resource file: a keyed store of streamed objects in one file (".rez").
//
// Layout (little-endian, every position counted from the base position B where the block
// starts):
//   B + 0    "FBPR"
//   B + 4    int32 info size: (end of the index) - B - 8
//   B + 8    int32 index position
//   B + 12   the objects, each an object pointer in a section of its own
//   index    an object pointer to a TResourceCollection: count, limit, delta, the entries
//            (int32 position, int32 size, key as a counted string) in ascending unsigned
//            byte order of their keys, the duplicates flag
// The block may follow other data: attaching scans from the stream's position over
// executable images ("MZ") and other blocks ("FB") to the "FBPR" header.
#pragma once

#include <cstdint>
#include <ios>

#include "streams/object_stream.h"

// One index entry; the entry owns its key.
struct TResourceEntry {
  int32_t pos = 0;   // where the object starts, from the base position
  int32_t size = 0;  // bytes of the object
  char* key = nullptr;
};

// The index: TResourceEntry items sorted by key (unsigned bytes), duplicates off.
class TResourceCollection : public TStringCollection {
 public:
  static constexpr char name[] = "TResourceCollection";
  static TStreamable* Build();

  TResourceCollection(int32_t aLimit, int32_t aDelta);
  TResourceCollection();

  const char* StreamName() const override { return name; }
  const void* KeyOf(void* item) override;
  void FreeItem(void* item) override;  // the key, then the entry
  // An entry whose key is null or that is cut short fails the read.
  void* ReadItem(ipstream& is) override;
  void WriteItem(opstream& os, void* item) const override;
  int32_t MinItemBytes() const override { return 9; }
};

class TResourceFile : public TObject {
 public:
  // Attaches to an open stream (taking ownership) and reads the index. A stream without a
  // resource block, or whose index cannot be read, gives an empty index.
  explicit TResourceFile(iopstream* aStream);
  // Flush, then the index is disposed of and deleted and the stream deleted.
  ~TResourceFile() override;
  TResourceFile(const TResourceFile&) = delete;
  TResourceFile& operator=(const TResourceFile&) = delete;

  // The object stored under the key, newly read (the caller owns it; release it with
  // zx::DestroyStreamable or through its own type); null when the key is absent or the
  // object cannot be read. One damaged object does not affect later calls.
  TStreamable* Get(const char* key);
  // The same, typed: null (and the object destroyed) when it is not a T.
  template <class T>
  requires std::is_polymorphic_v<T> T* Get(const char* key) {
    TStreamable* object = Get(key);
    T* typed = dynamic_cast<T*>(object);
    if (object && !typed) zx::DestroyStreamable(object);
    return typed;
  }

  int Count() const;
  // Whether the index was read from the stream: false when the stream holds no resource block
  // or its index cannot be read (the file then has an empty index of its own).
  bool IndexRead() const { return indexRead; }
  // The key at a position of the index; null at or beyond Count.
  const char* KeyAt(int position) const;

  // Writes the object where the index stood and points the key's entry (made when absent)
  // at it. The caller keeps the object. 1 on success; 0 for a null or over-long key
  // (more than 254 characters) or a write that failed.
  int Put(const TStreamable* object, const char* key);
  // Removes the key's entry; its object's bytes stay unused in the file.
  void Remove(const char* key);
  // Writes the index and the header when something changed.
  void Flush();
  // Moves to another open stream (whose current position becomes the new base), copying
  // the header and objects, or with `pack` only the objects the index names, contiguous
  // from the new base + 12. Answers the previous stream, which the caller now owns. An
  // object that runs past the end of a damaged file is copied as far as it goes. A null
  // stream, or the stream in use, changes nothing and answers null.
  iopstream* SwitchTo(iopstream* aStream, bool pack);

  iopstream* Stream() const { return stream; }
  std::streamoff BasePosition() const { return basePos; }
  int32_t IndexPosition() const { return indexPos; }
  TResourceCollection* Index() const { return index; }
  int Modified() const { return modified; }

 private:
  bool ScanForHeader(std::streamoff end);

  iopstream* stream;
  int modified = 0;
  std::streamoff basePos = 0;
  int32_t indexPos = 12;
  TResourceCollection* index = nullptr;
  bool indexRead = false;
};

// Copies n bytes from the source's read position to the destination's write position in
// pieces of at most 256 bytes. 0 (and the destination failed) when the source falls short.
int CopyStreamBytes(opstream& destination, ipstream& source, int64_t n);

namespace zx {

// Registers the streamable classes of this library ("TResourceCollection"). Idempotent.
void RegisterStreamsTypes();
// Test support: deletes the registry and registers this library's classes again.
void ResetStreamsState();

}  // namespace zx
