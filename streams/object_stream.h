// Typed object streams with back-references, the registry of streamable classes, and the
// streamable collections.
//
// Format (every value little-endian, nothing aligned or padded, no stream header):
//   counted string   length byte L, then L characters; L = 0xFF is a null string (nothing
//                    follows), so a string holds at most 254 characters
//   object pointer   0x00 null | 0x01 and a 16-bit id (an object already read/written in
//                    this section) | 0x02 and an object record
//   object record    '[' , the class name as a counted string, the fields as the class's
//                    Write puts them, ']'
//   collection       int32 count, int32 limit, int32 delta, then count items; a sorted
//                    collection adds an int32 duplicates flag
// Ids number the object records of one section (from the last seek) in the order in which
// they begin, from 0; an object takes its id before its fields are read or written.
//
// Reading is defensive: every short read, malformed value or refused pointer sets the failed
// bit, reads on a failed stream answer zeros without consuming anything, and an object whose
// read failed is disposed of and deleted rather than returned. Counts read from a stream are
// checked against the bytes that remain (CheckCount) before anything is allocated.
//
// Ownership of pointer reads. A field that the reading object will own and free (a child
// object, a collection item) is read with an owning read (ReadOwned, or ReadPointer with
// TPointerRef::kOwning); a pointer the object only refers to (a parent, the object itself, a
// shared object owned elsewhere) is read with a borrowed read (ReadBorrowed, kBorrowed). An
// owning read of an object that is still being read, or that another owning read already
// took, is refused. An object record met by a borrowed read must be taken by an owning read
// before the outermost read ends; otherwise the whole read fails. Dispose and destructors
// must never follow borrowed pointers. The writer does not distinguish the two: the bytes
// are the same.
//
// A streamable class (see the pattern below):
//   class TVersion : public TStreamable, public TObject {
//    public:
//     static constexpr char name[] = "TVersion";
//     static TStreamable* Build() { return new TVersion; }
//     const char* StreamName() const override { return name; }
//     void* Read(ipstream& is) override { is >> version; return this; }
//     void Write(opstream& os) const override { os << version; }
//     uint16_t version = 0;
//   };
//   void RegisterDevicedbTypes() { zx::RegisterStreamable<TVersion>(); ... }
// Read fills the fields and answers the object (null refuses it: the stream fails). It may
// stop early when the stream fails, but must leave the object safe to Dispose and delete.
// Counts that size arrays are checked with CheckCount first. Values use fixed-width types:
// the format's 4-byte int and long are int32_t/uint32_t here (`long` is 8 bytes on Linux).
// A collection of owned objects reads an item as `return is.ReadOwned<TItem>();` (stored as
// the TItem* converted to void*), frees it by casting back to TItem*, and writes it with
// `os.WritePointer(static_cast<const TItem*>(item))`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ios>
#include <streambuf>
#include <type_traits>
#include <vector>

#include "streams/collection.h"

class ipstream;
class opstream;

// The interface of every class kept in object streams.
class TStreamable {
 public:
  virtual ~TStreamable() = default;

  // The class name under which the class is registered and written.
  virtual const char* StreamName() const = 0;
  // Fills the fields from the stream; answers the object, or null to refuse it.
  virtual void* Read(ipstream& is) = 0;
  // Writes the fields.
  virtual void Write(opstream& os) const = 0;

 protected:
  TStreamable() = default;
  TStreamable(const TStreamable&) = default;
  TStreamable& operator=(const TStreamable&) = default;
};

// A class's factory of empty objects (fields not yet read).
using TBuildFn = TStreamable* (*)();

// The registry record of one streamable class. Constructing one registers it.
class TStreamableEntry {
 public:
  // `delta` is the distance from the start of an object of the class to its TStreamable
  // part (zx::StreamableDelta<T>() measures it).
  TStreamableEntry(const char* aName, TBuildFn aBuild, std::ptrdiff_t aDelta);

  const char* name;
  TBuildFn build;
  std::ptrdiff_t delta;
};

// The registry: entries sorted by class name (unsigned bytes), duplicates off, not owned.
class TStreamableTypes : public TNSSortedCollection {
 public:
  TStreamableTypes();
  const TStreamableEntry* Lookup(const char* name);
  const void* KeyOf(void* item) override;
  int Compare(const void* key1, const void* key2) override;
};

// The one registry; created on first use (pstream::InitTypes).
extern TStreamableTypes* gStreamTypes;

// One object written since the last seek.
struct TWrittenEntry {
  const void* address;  // the TStreamable part that was written
  int32_t id;
};

// The written-object table of an output stream: TWrittenEntry records sorted by address.
class TPWrittenObjects : public TNSSortedCollection {
 public:
  TPWrittenObjects();
  ~TPWrittenObjects() override;
  int32_t RegisterObject(const void* address);  // answers the id given
  int32_t Find(const void* address);            // the id, or -1
  void RemoveAll();                             // frees the records; ids restart at 0
  const void* KeyOf(void* item) override;
  int Compare(const void* key1, const void* key2) override;
  void FreeItem(void* item) override;

  int32_t curId = 0;
};

// The read-object table of an input stream: the objects read since the last seek, by id
// (items hold each object's start). It never owns the objects; beside each it keeps whether
// the object is still being read and whether an owning read has taken it.
class TPReadObjects : public TNSCollection {
 public:
  enum : uint8_t { kReading = 1, kOwned = 2 };

  TPReadObjects();
  // Appends an object (its start) taken by its caller; answers its id.
  int32_t RegisterObject(void* start);
  int32_t RegisterObject(void* start, TStreamable* object, uint8_t flags);
  // The start of the object with that id, or null.
  void* Find(int32_t id);
  void RemoveAll();  // count = 0, ids restart at 0; nothing is freed

  TStreamable* ObjectAt(int32_t id) const;
  uint8_t FlagsAt(int32_t id) const;
  void SetFlags(int32_t id, uint8_t flags);
  void Forget(int32_t id);  // the object is gone: the id now reads as null

  int32_t curId = 0;

 private:
  struct Slot {
    TStreamable* object;
    uint8_t flags;
  };
  std::vector<Slot> slots_;
};

// The base of the object streams: a stream buffer it does not own and the state bits.
class pstream {
 public:
  enum : int32_t { eofbit = 1, failbit = 2, badbit = 4 };
  // Codes of pstream::Error.
  enum : int { peNotRegistered = 1 };

  explicit pstream(std::streambuf* sb);
  pstream();
  pstream(const pstream&) = delete;
  pstream& operator=(const pstream&) = delete;
  virtual ~pstream();

  void Init(std::streambuf* sb);  // attaches a buffer and clears the state
  int32_t State() const { return state; }
  int Eof() const { return (state & eofbit) != 0; }
  int Fail() const { return (state & (failbit | badbit)) != 0; }
  int Bad() const { return (state & badbit) != 0; }
  int Good() const { return state == 0; }
  pstream* IsOk() { return Fail() ? nullptr : this; }
  explicit operator bool() const { return !Fail(); }
  bool operator!() const { return Fail() != 0; }
  void Clear(int32_t value = 0) { state = value & 0xFF; }
  void SetFailed(int32_t = 0) { state |= failbit; }
  std::streambuf* Buffer() const { return bp; }

  // A fault of the writing program (a class that is not registered): reports it on the log
  // and standard error and ends the program abnormally.
  [[noreturn]] static void Error(int code);
  [[noreturn]] static void Error(int code, const TStreamable& object);

  // The registry. Every operation creates it first when there is none.
  static void InitTypes();
  static void RegisterType(const TStreamableEntry* entry);  // a name already there is kept
  static void FreeTypes();                                  // deletes the registry only

 protected:
  std::streambuf* bp = nullptr;
  int32_t state = 0;
};

// How a pointer read takes the object: see the header comment.
enum class TPointerRef { kOwning, kBorrowed };

class ipstream : public virtual pstream {
 public:
  // The deepest nesting of object records a read accepts.
  static constexpr int kMaxObjectDepth = 256;
  // The longest class name an object record may carry.
  static constexpr int kMaxClassName = 127;

  explicit ipstream(std::streambuf* sb);
  ~ipstream() override;

  std::streampos Tell();
  // Both seeks first empty the read-object table, so ids restart at 0.
  void Seek(std::streampos pos);
  void Seek(std::streamoff off, std::ios::seekdir dir);
  // Bytes between the read position and the end; -1 when the buffer cannot tell.
  int64_t Remaining();
  // Marks the stream failed and answers false unless `n` items of at least `minBytesEach`
  // bytes can still follow (and n >= 0).
  bool CheckCount(int64_t n, int64_t minBytesEach);

  // The next byte (0..255), or -1 at the end (the stream then fails).
  int ReadByte();
  uint16_t ReadWord();
  // n raw bytes; bytes it cannot get are zeroed and the stream fails.
  void ReadBytes(void* dest, size_t n);
  // A counted string as a new array (delete[]), or null for a null string or a failure.
  char* ReadString();
  // A counted string into buf (size bytes, terminator included). Null for a null string
  // (nothing further is consumed), and for one too long for the buffer: its characters are
  // then consumed and the stream fails. After a failure buf holds an empty text.
  char* ReadStringTo(char* buf, size_t size);

  // Fixed-size little-endian values: each type's own size (int32_t is the format's 4-byte
  // int and long), bool as one byte, long double as an 8-byte double. A short read answers 0.
  template <class T>
  requires std::is_arithmetic_v<T> T ReadValue();
  template <class T>
  requires std::is_arithmetic_v<T> ipstream& operator>>(T& value) {
    value = ReadValue<T>();
    return *this;
  }

  // Object pointers. The untyped form answers the object's start; the typed forms answer
  // null (and fail) when the object is not a T.
  void ReadPointer(void*& out, TPointerRef ref = TPointerRef::kOwning);
  template <class T>
  requires std::is_polymorphic_v<T>
  void ReadPointer(T*& out, TPointerRef ref = TPointerRef::kOwning) {
    out = dynamic_cast<T*>(ReadStreamable(ref, &Accepts<T>));
  }
  template <class T>
  requires std::is_polymorphic_v<T> T* ReadOwned() {
    return dynamic_cast<T*>(ReadStreamable(TPointerRef::kOwning, &Accepts<T>));
  }
  template <class T>
  requires std::is_polymorphic_v<T> T* ReadBorrowed() {
    return dynamic_cast<T*>(ReadStreamable(TPointerRef::kBorrowed, &Accepts<T>));
  }

  // Reads an object record into an object the caller has. 0 when the record names another
  // class or cannot be read (the stream then fails).
  int ReadObject(TStreamable& object);
  // '[' and the class name; the registry entry, or null (the stream then fails).
  const TStreamableEntry* ReadPrefix();
  // The fields of a record whose prefix was read: into `object`, or into a new object that
  // the entry builds (the caller owns it). Answers the object's start, or null.
  void* ReadData(const TStreamableEntry* entry, TStreamable* object);
  void ReadSuffix();  // skips ']'

  void* Find(int32_t id) { return objs.Find(id); }
  int32_t RegisterObject(void* start) { return objs.RegisterObject(start); }

 protected:
  ipstream();

 private:
  using AcceptFn = bool (*)(TStreamable*);
  template <class T>
  static bool Accepts(TStreamable* s) {
    return dynamic_cast<T*>(s) != nullptr;
  }
  bool ReadRaw(void* dest, size_t n);
  TStreamable* ReadStreamable(TPointerRef ref, AcceptFn accepts);
  TStreamable* ReadRecord(const TStreamableEntry* entry, TStreamable* given, uint8_t flags,
                          AcceptFn accepts, int32_t* id, bool withSuffix);
  void FinishOutermost(TStreamable* result, int32_t resultId, bool resultOwned);

  TPReadObjects objs;
  int depth_ = 0;
};

class opstream : public virtual pstream {
 public:
  explicit opstream(std::streambuf* sb);
  ~opstream() override;

  std::streampos Tell();
  // Both seeks first empty the written-object table.
  void Seek(std::streampos pos);
  void Seek(std::streamoff off, std::ios::seekdir dir);
  void Flush();

  void WriteByte(uint8_t b);
  void WriteWord(uint16_t w);
  void WriteBytes(const void* data, size_t n);
  // Null writes 0xFF. A text longer than 254 characters cannot be expressed: nothing is
  // written and the stream fails.
  void WriteString(const char* text);

  template <class T>
  requires std::is_arithmetic_v<T>
  void WriteValue(T value);
  template <class T>
  requires std::is_arithmetic_v<T> opstream& operator<<(T value) {
    WriteValue(value);
    return *this;
  }

  // 0x00 for null; 0x01 and the id for an object written in this section; else 0x02 and
  // the object record. A back-reference to an id above 0xFFFF fails the stream.
  void WritePointer(const TStreamable* object);
  void WriteObject(const TStreamable& object);  // prefix, data, suffix
  void WritePrefix(const TStreamable& object);  // '[' and the class name
  // Registers the object and writes its fields. An unregistered class is a fault of the
  // writing program (pstream::Error).
  void WriteData(const TStreamable& object);
  void WriteSuffix();  // ']'

  int32_t Find(const void* address) { return objs->Find(address); }
  int32_t RegisterObject(const void* address) { return objs->RegisterObject(address); }

 protected:
  opstream();

 private:
  void WriteRaw(const void* data, size_t n);
  TPWrittenObjects* objs;
};

// Both directions on one buffer.
class iopstream : public ipstream, public opstream {
 public:
  explicit iopstream(std::streambuf* sb);

  // The buffer's one position; seeking empties both object tables.
  std::streampos Tell() { return ipstream::Tell(); }
  void Seek(std::streampos pos);
  void Seek(std::streamoff off, std::ios::seekdir dir);

 protected:
  iopstream();
};

// A file object stream's base: it holds the file buffer and attaches it.
class fpbase : public virtual pstream {
 public:
  fpbase();
  // `protection` is not used.
  fpbase(const char* name, std::ios::openmode mode, int protection = 0);
  ~fpbase() override;

  // State 2 when a file is already open; else 0 when it opens, 4 when it does not.
  void Open(const char* name, std::ios::openmode mode);
  void Close();
  void SetBuffer(char* buffer, std::streamsize length);
  std::filebuf* Buffer() { return &buf; }

 protected:
  std::filebuf buf;
};

class ifpstream : public fpbase, public ipstream {
 public:
  ifpstream();
  ifpstream(const char* name, std::ios::openmode mode = std::ios::in, int protection = 0);
  void Open(const char* name, std::ios::openmode mode = std::ios::in);
};

class ofpstream : public fpbase, public opstream {
 public:
  ofpstream();
  ofpstream(const char* name, std::ios::openmode mode = std::ios::out, int protection = 0);
  void Open(const char* name, std::ios::openmode mode = std::ios::out);
};

// The constructor opens for input (add std::ios::out to write); Open opens both ways.
class fpstream : public fpbase, public iopstream {
 public:
  fpstream();
  fpstream(const char* name, std::ios::openmode mode = std::ios::in, int protection = 0);
  void Open(const char* name, std::ios::openmode mode = {});
};

// ---- Streamable collections ---------------------------------------------------------------

// A collection that reads and writes its items. A most-derived subclass gets the collection
// part built by these constructors (delta and SetLimit).
class TCollection : public virtual TNSCollection, public TStreamable {
 public:
  // Spare capacity beyond the count that a read collection keeps from its stored limit (a
  // larger stored limit reads as a capacity equal to the count), and the largest growth
  // step it keeps from its stored delta (a larger one reads as this).
  static constexpr int32_t kMaxSpareCapacity = 1024;

  TCollection(int32_t aLimit, int32_t aDelta);
  TCollection();  // empty: the form of Build

  const char* StreamName() const override { return "TCollection"; }
  // count, limit, delta, then the items. A count below 0, above MAX_COLLECTION_SIZE or
  // larger than the remaining bytes allow fails the read before anything is allocated; a
  // limit below the count gives a capacity equal to the count; see kMaxSpareCapacity.
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  // One item; ReadItem answers null (or an item it hands over) when the stream failed.
  virtual void* ReadItem(ipstream& is) = 0;
  virtual void WriteItem(opstream& os, void* item) const = 0;
  // The fewest bytes one stored item takes (bounds the count before allocation).
  virtual int32_t MinItemBytes() const { return 1; }
};

class TSortedCollection : public TNSSortedCollection, public TCollection {
 public:
  TSortedCollection(int32_t aLimit, int32_t aDelta);
  TSortedCollection();

  const char* StreamName() const override { return "TSortedCollection"; }
  // The collection, then the int32 duplicates flag. Items keep their stream order.
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
};

// A sorted collection of C strings (new[] arrays, owned), unsigned byte order; a null
// string orders before every other.
class TStringCollection : public TSortedCollection {
 public:
  static constexpr char name[] = "TStringCollection";
  static TStreamable* Build();

  TStringCollection(int32_t aLimit, int32_t aDelta);
  TStringCollection();

  const char* StreamName() const override { return name; }
  int Compare(const void* key1, const void* key2) override;
  void FreeItem(void* item) override;
  void* ReadItem(ipstream& is) override;
  void WriteItem(opstream& os, void* item) const override;
};

// ---- Helpers of our own -------------------------------------------------------------------

namespace zx {

// Disposes of (when it is a TObject) and deletes an object read from a stream.
void DestroyStreamable(TStreamable* object);

// The distance from the start of an object that `build` creates to its TStreamable part,
// measured on one object built for the purpose.
std::ptrdiff_t StreamableDeltaOf(TBuildFn build);
template <class T>
std::ptrdiff_t StreamableDelta() {
  return StreamableDeltaOf(&T::Build);
}

// Registers T (which has `static constexpr char name[]` and `static TStreamable* Build()`)
// through one static entry. Idempotent, also after pstream::FreeTypes.
template <class T>
const TStreamableEntry& RegisterStreamable() {
  static const TStreamableEntry entry(T::name, &T::Build, StreamableDelta<T>());
  pstream::RegisterType(&entry);
  return entry;
}

}  // namespace zx

// ---- Template definitions -----------------------------------------------------------------

namespace zx::detail {
// The unsigned integer of T's size (1, 2, 4 or 8 bytes): the bits of a value as stored.
template <class T>
using StoredBits =
    std::conditional_t<sizeof(T) == 1, uint8_t,
                       std::conditional_t<sizeof(T) == 2, uint16_t,
                                          std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
}  // namespace zx::detail

template <class T>
requires std::is_arithmetic_v<T> T ipstream::ReadValue() {
  if constexpr (std::is_same_v<T, bool>) {
    uint8_t b = 0;
    return ReadRaw(&b, 1) && b != 0;
  } else if constexpr (std::is_same_v<T, long double>) {
    return static_cast<long double>(ReadValue<double>());
  } else {
    uint8_t raw[sizeof(T)];
    if (!ReadRaw(raw, sizeof(T))) return T{};
    using U = zx::detail::StoredBits<T>;
    static_assert(sizeof(U) == sizeof(T));
    U u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      u = static_cast<U>(u | (static_cast<U>(raw[i]) << (8 * i)));
    return std::bit_cast<T>(u);
  }
}

template <class T>
requires std::is_arithmetic_v<T>
void opstream::WriteValue(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    WriteByte(value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, long double>) {
    WriteValue(static_cast<double>(value));
  } else {
    using U = zx::detail::StoredBits<T>;
    const U u = std::bit_cast<U>(value);
    uint8_t raw[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
      raw[i] = static_cast<uint8_t>(u >> (8 * i));
    WriteRaw(raw, sizeof(T));
  }
}
