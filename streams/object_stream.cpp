/*
 * Saves and restores graphs of objects through a stream buffer. Writing looks each pointer up in a
 * table of addresses and puts out either an id or a full record; reading rebuilds the same
 * numbering, finds the class in the registry, builds an empty object and lets its Read fill it,
 * which may recurse into further pointers. The two sides agree only if both number records in the
 * same order, and a seek restarts both tables. When the outermost read ends, FinishOutermost
 * checks that each object found an owner, or cleans up after a failure. The file streams and
 * collections are built on these calls.
 */
#include "streams/object_stream.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/shell.h"

TStreamableTypes* gStreamTypes = nullptr;

namespace {

int Sign(int c) {
  return (c > 0) - (c < 0);
}

}  // namespace

// ---- Registry -----------------------------------------------------------------------------

TStreamableEntry::TStreamableEntry(const char* aName, TBuildFn aBuild, std::ptrdiff_t aDelta)
    : name(aName), build(aBuild), delta(aDelta) {
  // The registry keeps this address, not a copy, so the entry must live as long as the registry
  // may be searched.
  pstream::RegisterType(this);
}

TStreamableTypes::TStreamableTypes() : TNSSortedCollection(5, 5) {
  // The entries belong to whoever registered them.
  shouldDelete = 0;
}

const TStreamableEntry* TStreamableTypes::Lookup(const char* name) {
  int32_t index = 0;
  // A null name stops here because Compare hands its keys to strcmp.
  if (!name || !Search(name, index)) return nullptr;
  return static_cast<const TStreamableEntry*>(At(index));
}

const void* TStreamableTypes::KeyOf(void* item) {
  return static_cast<const TStreamableEntry*>(item)->name;
}

int TStreamableTypes::Compare(const void* key1, const void* key2) {
  return Sign(std::strcmp(static_cast<const char*>(key1), static_cast<const char*>(key2)));
}

void pstream::InitTypes() {
  // The global pointer starts as null before any constructor runs, so entries built during static
  // initialisation can register in any order.
  if (!gStreamTypes) gStreamTypes = new TStreamableTypes;
}

void pstream::RegisterType(const TStreamableEntry* entry) {
  InitTypes();
  if (entry && entry->name) gStreamTypes->Insert(const_cast<TStreamableEntry*>(entry));
}

void pstream::FreeTypes() {
  // The entries themselves survive, but a registry created later starts empty, so classes must be
  // registered again before streams can use them.
  delete gStreamTypes;
  gStreamTypes = nullptr;
}

// ---- Object tables ------------------------------------------------------------------------

TPWrittenObjects::TPWrittenObjects() : TNSSortedCollection(5, 5) {}

TPWrittenObjects::~TPWrittenObjects() {
  // Freeing must happen in this destructor: once the base destructor runs, virtual calls no longer
  // reach this class's FreeItem.
  FreeAll();
}

int32_t TPWrittenObjects::RegisterObject(const void* address) {
  const int32_t id = curId++;
  int32_t index = 0;
  // The same object written twice as a record keeps its first id; the count still moves on
  // so that ids stay in step with the reader, which numbers every record.
  if (!Search(address, index)) InsertAt(index, new TWrittenEntry{address, id});
  // For an object written as record 0 and again as record 3 this answers 3, while Find goes on
  // answering 0.
  return id;
}

int32_t TPWrittenObjects::Find(const void* address) {
  int32_t index = 0;
  if (!Search(address, index)) return -1;
  return static_cast<TWrittenEntry*>(items[index])->id;
}

void TPWrittenObjects::RemoveAll() {
  curId = 0;
  FreeAll();
}

const void* TPWrittenObjects::KeyOf(void* item) {
  return static_cast<TWrittenEntry*>(item)->address;
}

int TPWrittenObjects::Compare(const void* key1, const void* key2) {
  // The addresses are compared as integers because ordering pointers to unrelated objects is
  // unspecified, and their difference might not fit an int.
  const auto a = reinterpret_cast<uintptr_t>(key1);
  const auto b = reinterpret_cast<uintptr_t>(key2);
  return (a > b) - (a < b);
}

void TPWrittenObjects::FreeItem(void* item) {
  delete static_cast<TWrittenEntry*>(item);
}

TPReadObjects::TPReadObjects() : TNSCollection(5, 5) {
  shouldDelete = 0;
}

int32_t TPReadObjects::RegisterObject(void* start) {
  // With no TStreamable known, ObjectAt answers null for this id: a stored back-reference to it
  // reads as null, and the ownership checks pass over it.
  return RegisterObject(start, nullptr, kOwned);
}

int32_t TPReadObjects::RegisterObject(void* start, TStreamable* object, uint8_t flags) {
  // items, slots_ and curId grow together, so an id is also the index into both arrays.
  InsertAt(count, start);
  slots_.push_back({object, flags});
  return curId++;
}

void* TPReadObjects::Find(int32_t id) {
  return At(id);
}

void TPReadObjects::RemoveAll() {
  TNSCollection::RemoveAll();
  slots_.clear();
  curId = 0;
}

TStreamable* TPReadObjects::ObjectAt(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= slots_.size()) return nullptr;
  return slots_[static_cast<size_t>(id)].object;
}

uint8_t TPReadObjects::FlagsAt(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= slots_.size()) return 0;
  return slots_[static_cast<size_t>(id)].flags;
}

void TPReadObjects::SetFlags(int32_t id, uint8_t flags) {
  if (id >= 0 && static_cast<size_t>(id) < slots_.size())
    slots_[static_cast<size_t>(id)].flags = flags;
}

void TPReadObjects::Forget(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= slots_.size()) return;
  // The slot is emptied but stays in place; removing it would shift the ids of all later objects.
  slots_[static_cast<size_t>(id)].object = nullptr;
  items[id] = nullptr;
}

// ---- pstream ------------------------------------------------------------------------------

pstream::pstream(std::streambuf* sb) : bp(sb) {}

pstream::pstream() = default;

pstream::~pstream() = default;

void pstream::Init(std::streambuf* sb) {
  // Only the address is kept, so a derived stream can attach a buffer that is its own member,
  // although this virtual base is built before that member.
  bp = sb;
  state = 0;
}

namespace {

// A fault of the writing program: the text on standard error and the log, then abort.
[[noreturn]] void StreamFault(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  PrintMsg(kMsgFatal, "%s", text.c_str());
  std::abort();
}

}  // namespace

void pstream::Error(int code) {
  StreamFault("Object stream error " + std::to_string(code));
}

void pstream::Error(int code, const TStreamable& object) {
  const char* name = object.StreamName();
  if (code == peNotRegistered)
    StreamFault(std::string("Object stream error: class \"") + (name ? name : "(null)") +
                "\" is not registered for streaming");
  StreamFault("Object stream error " + std::to_string(code) + " on class \"" + (name ? name : "") +
              "\"");
}

// ---- ipstream -----------------------------------------------------------------------------

ipstream::ipstream(std::streambuf* sb) : pstream(sb) {}

ipstream::ipstream() = default;

ipstream::~ipstream() {
  objs.RemoveAll();
}

std::streampos ipstream::Tell() {
  if (!bp) return std::streampos(-1);
  return bp->pubseekoff(0, std::ios::cur, std::ios::in);
}

void ipstream::Seek(std::streampos pos) {
  // The table is emptied even when the seek then fails. A seek does not clear the state either: a
  // stream that had already failed stays failed until Clear or Init.
  objs.RemoveAll();
  if (!bp || bp->pubseekpos(pos, std::ios::in) == std::streampos(-1)) SetFailed();
}

void ipstream::Seek(std::streamoff off, std::ios::seekdir dir) {
  objs.RemoveAll();
  if (!bp || bp->pubseekoff(off, dir, std::ios::in) == std::streampos(-1)) SetFailed();
}

int64_t ipstream::Remaining() {
  if (!bp) return 0;
  const std::streampos cur = bp->pubseekoff(0, std::ios::cur, std::ios::in);
  if (cur == std::streampos(-1)) return -1;
  const std::streampos end = bp->pubseekoff(0, std::ios::end, std::ios::in);
  // Measuring moved the buffer to its end, so the read position must be put back before anything
  // else is read. With 10 bytes and the position at 4 the answer is 6; a position beyond the end
  // answers 0.
  bp->pubseekpos(cur, std::ios::in);
  if (end == std::streampos(-1)) return -1;
  return end > cur ? static_cast<int64_t>(end - cur) : 0;
}

bool ipstream::CheckCount(int64_t n, int64_t minBytesEach) {
  // The cap on minBytesEach keeps the product below 2^62 for a count that comes from an int32
  // field.
  if (n < 0 || minBytesEach < 0 || minBytesEach > (int64_t{1} << 31)) {
    SetFailed();
    return false;
  }
  const int64_t remaining = Remaining();
  // Five items of at least 4 bytes need 20, so with 19 bytes left the count is refused. A
  // remaining size of -1 means unknown and skips this test.
  if (remaining >= 0 && n * minBytesEach > remaining) {
    SetFailed();
    return false;
  }
  return !Fail();
}

// Common path of the multi-byte reads. It always leaves dest fully defined: if 4 bytes are wanted
// and 1 is left, that byte is stored, the other 3 become zero, and eofbit and failbit are set. On
// a stream that has already failed got stays 0, so everything is zeroed and the buffer is not
// touched.
bool ipstream::ReadRaw(void* dest, size_t n) {
  if (n == 0) return !Fail();
  size_t got = 0;
  if (!bp) {
    state |= failbit | badbit;
  } else if (!Fail()) {
    got = static_cast<size_t>(bp->sgetn(static_cast<char*>(dest), static_cast<std::streamsize>(n)));
    if (got < n) state |= eofbit | failbit;
  }
  if (got < n) std::memset(static_cast<char*>(dest) + got, 0, n - got);
  return got == n;
}

int ipstream::ReadByte() {
  if (Fail()) return -1;
  if (!bp) {
    state |= failbit | badbit;
    return -1;
  }
  const auto c = bp->sbumpc();
  if (c == std::streambuf::traits_type::eof()) {
    state |= eofbit | failbit;
    return -1;
  }
  // Going through unsigned char keeps a stored 0xFF at 255, apart from the -1 that reports
  // failure.
  return static_cast<unsigned char>(std::streambuf::traits_type::to_char_type(c));
}

uint16_t ipstream::ReadWord() {
  return ReadValue<uint16_t>();
}

void ipstream::ReadBytes(void* dest, size_t n) {
  ReadRaw(dest, n);
}

char* ipstream::ReadString() {
  const int len = ReadByte();
  // Both cases answer null; the caller tells them apart by Fail, which is set only for the missing
  // length byte.
  if (len < 0 || len == 0xFF) return nullptr;
  // A length of 0 still gives a one-byte array, so an empty string stays distinct from a null one.
  char* text = new char[static_cast<size_t>(len) + 1];
  if (!ReadRaw(text, static_cast<size_t>(len))) {
    delete[] text;
    return nullptr;
  }
  text[len] = '\0';
  return text;
}

char* ipstream::ReadStringTo(char* buf, size_t size) {
  const int len = ReadByte();
  if (len < 0 || len == 0xFF) return nullptr;
  // Testing for size 0 first keeps size - 1 from wrapping. A buffer of 8 takes 7 characters; a
  // length of 8 goes to the skip branch.
  if (size == 0 || static_cast<size_t>(len) > size - 1) {
    // Large enough for every length that gets here, since 255 was handled above as the null
    // string.
    char skip[255];
    ReadRaw(skip, static_cast<size_t>(len));
    if (size > 0) buf[0] = '\0';
    SetFailed();
    return nullptr;
  }
  if (!ReadRaw(buf, static_cast<size_t>(len))) {
    buf[0] = '\0';
    return nullptr;
  }
  buf[len] = '\0';
  return buf;
}

void ipstream::ReadPointer(void*& out, TPointerRef ref) {
  TStreamable* object = ReadStreamable(ref, nullptr);
  // The cast yields the start of the complete object, which may differ from the address of its
  // TStreamable part.
  out = object ? dynamic_cast<void*>(object) : nullptr;
}

// Reads the tag and resolves it to an object: none, one already in the table, or a new record. The
// result is withheld if the stream failed anywhere on the way, including in the final ownership
// check.
TStreamable* ipstream::ReadStreamable(TPointerRef ref, AcceptFn accepts) {
  if (Fail()) return nullptr;
  const bool owning = ref == TPointerRef::kOwning;
  TStreamable* result = nullptr;
  int32_t resultId = -1;
  switch (ReadByte()) {
    case 0x00:
      break;
    case 0x01: {
      const int32_t id = ReadWord();
      TStreamable* object = Fail() ? nullptr : objs.ObjectAt(id);
      if (!object) break;  // an id not assigned (yet) reads as null
      // The type test comes before the flags change, so a refused object is not marked as owned.
      if (accepts && !accepts(object)) {
        SetFailed();
        break;
      }
      if (owning) {
        // An object first met by a borrowed read has no flags once its record is complete, so the
        // first owning reference takes it and a second one is refused.
        const uint8_t flags = objs.FlagsAt(id);
        if (flags & (TPReadObjects::kReading | TPReadObjects::kOwned)) {
          SetFailed();  // a second owner, or an owner inside the object itself
          break;
        }
        objs.SetFlags(id, flags | TPReadObjects::kOwned);
      }
      result = object;
      resultId = id;
      break;
    }
    case 0x02: {
      // Each nested record adds a round of recursion through Read, so this bounds the stack that a
      // stream can use: 256 open records are accepted, a further one inside them is not.
      if (depth_ >= kMaxObjectDepth) {
        SetFailed();
        break;
      }
      const TStreamableEntry* entry = ReadPrefix();
      if (!entry) break;
      result =
          ReadRecord(entry, nullptr, owning ? TPReadObjects::kOwned : 0, accepts, &resultId, true);
      break;
    }
    default:
      SetFailed();  // not a pointer tag (or the end of the stream)
      break;
  }
  // At depth 0 no record is open any more, so no later field can supply an owner. An outermost
  // borrowed read of a new record therefore fails here.
  if (depth_ == 0) FinishOutermost(result, resultId, owning);
  return Fail() ? nullptr : result;
}

// Builds or takes the object, gives it an id, and lets it read its fields. A new object that fails
// is destroyed here; one passed in as given stays with the caller in every case.
TStreamable* ipstream::ReadRecord(const TStreamableEntry* entry, TStreamable* given, uint8_t flags,
                                  AcceptFn accepts, int32_t* id, bool withSuffix) {
  TStreamable* object = given ? given : (entry->build ? entry->build() : nullptr);
  if (!object) {
    SetFailed();
    return nullptr;
  }
  // The type is tested before the object gets an id or reads a byte of its fields.
  if (!given && accepts && !accepts(object)) {
    zx::DestroyStreamable(object);
    SetFailed();
    return nullptr;
  }
  // The object's start: its TStreamable part less the entry's delta, which the dynamic type
  // confirms (an entry registered by hand with a wrong delta cannot misplace it).
  void* start = dynamic_cast<void*>(object);
  assert(start == reinterpret_cast<char*>(object) - entry->delta || given);
  *id = objs.RegisterObject(start, object, flags | TPReadObjects::kReading);
  ++depth_;
  void* answered = object->Read(*this);
  --depth_;
  // Only kReading is dropped; kOwned must survive for the ownership check.
  objs.SetFlags(*id, objs.FlagsAt(*id) & ~TPReadObjects::kReading);
  if (!answered) SetFailed();
  if (withSuffix) ReadSuffix();
  if (!Fail()) return object;
  if (!given) {
    // Forgotten before it is destroyed, so that the sweep in FinishOutermost cannot delete it a
    // second time.
    objs.Forget(*id);
    zx::DestroyStreamable(object);
  }
  return nullptr;
}

// Runs once the nesting is back at 0, and settles the fate of all objects in the table. After
// success the table is kept, so a later read in the same section can still refer to these ids.
void ipstream::FinishOutermost(TStreamable* result, int32_t resultId, bool resultOwned) {
  if (!Fail()) {
    // Every object read must have an owner by now.
    for (int32_t id = 0; id < objs.count; ++id) {
      if (objs.ObjectAt(id) && !(objs.FlagsAt(id) & TPReadObjects::kOwned)) {
        SetFailed();
        break;
      }
    }
    if (!Fail()) return;
  }
  // The outermost read failed: nothing it read survives. Objects with an owner go with
  // their owner; the ones without are deleted here.
  if (result && resultOwned) {
    objs.Forget(resultId);
    zx::DestroyStreamable(result);
  }
  // Entries marked kOwned may by now point to objects that went with their owners, so the loop
  // looks only at their flags and never follows the pointer.
  for (int32_t id = 0; id < objs.count; ++id) {
    TStreamable* object = objs.ObjectAt(id);
    if (object && !(objs.FlagsAt(id) & TPReadObjects::kOwned)) {
      objs.Forget(id);
      zx::DestroyStreamable(object);
    }
  }
  // Drops those stale pointers as well; ids start again at 0.
  objs.RemoveAll();
}

int ipstream::ReadObject(TStreamable& object) {
  if (Fail()) return 0;
  const TStreamableEntry* entry = ReadPrefix();
  // The record must name exactly the class of the caller's object, since its fields will be read
  // by that object's own Read.
  if (entry && std::strcmp(entry->name, object.StreamName()) != 0) SetFailed();
  if (!Fail()) {
    int32_t id = -1;
    // Marked kOwned because the caller holds the object, which keeps the cleanup from deleting it.
    ReadRecord(entry, &object, TPReadObjects::kOwned, nullptr, &id, true);
  }
  if (depth_ == 0) FinishOutermost(nullptr, -1, false);
  return Fail() ? 0 : 1;
}

const TStreamableEntry* ipstream::ReadPrefix() {
  ReadByte();  // '['
  const int len = ReadByte();
  if (Fail()) return nullptr;
  // This also refuses 0xFF, the null string, since 255 is above 127.
  if (len > kMaxClassName) {
    SetFailed();
    return nullptr;
  }
  char name[kMaxClassName + 1];
  if (!ReadRaw(name, static_cast<size_t>(len))) return nullptr;
  name[len] = '\0';
  // A zero byte inside the name would end it early for the lookup: "TVersion", a zero and more
  // text would pass as "TVersion".
  if (std::memchr(name, '\0', static_cast<size_t>(len))) {
    SetFailed();
    return nullptr;
  }
  InitTypes();
  const TStreamableEntry* entry = gStreamTypes->Lookup(name);
  if (!entry) SetFailed();
  return entry;
}

void* ipstream::ReadData(const TStreamableEntry* entry, TStreamable* object) {
  if (Fail()) return nullptr;
  if (!entry) {
    SetFailed();
    return nullptr;
  }
  int32_t id = -1;
  TStreamable* read = ReadRecord(entry, object, TPReadObjects::kOwned, nullptr, &id, false);
  // Only an object built here is handed over for cleanup; one supplied by the caller is not. The
  // suffix is left for the caller to read with ReadSuffix.
  if (depth_ == 0) FinishOutermost(object ? nullptr : read, id, true);
  if (Fail()) return nullptr;
  return dynamic_cast<void*>(read);
}

void ipstream::ReadSuffix() {
  ReadByte();  // ']'
}

// ---- opstream -----------------------------------------------------------------------------

opstream::opstream(std::streambuf* sb) : pstream(sb), objs(new TPWrittenObjects) {}

opstream::opstream() : objs(new TPWrittenObjects) {}

opstream::~opstream() {
  objs->Dispose();
  delete objs;
}

std::streampos opstream::Tell() {
  if (!bp) return std::streampos(-1);
  return bp->pubseekoff(0, std::ios::cur, std::ios::out);
}

void opstream::Seek(std::streampos pos) {
  // Pointers written after the seek produce full records again, as a reader starting there has an
  // empty table.
  objs->RemoveAll();
  if (!bp || bp->pubseekpos(pos, std::ios::out) == std::streampos(-1)) SetFailed();
}

void opstream::Seek(std::streamoff off, std::ios::seekdir dir) {
  objs->RemoveAll();
  if (!bp || bp->pubseekoff(off, dir, std::ios::out) == std::streampos(-1)) SetFailed();
}

void opstream::Flush() {
  if (!bp || bp->pubsync() != 0) SetFailed();
}

void opstream::WriteRaw(const void* data, size_t n) {
  if (n == 0) return;
  if (!bp) {
    state |= failbit | badbit;
    return;
  }
  const auto put = bp->sputn(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  // A short write sets the failed bit but does not stop later writes, so a caller can write
  // everything and test Fail once.
  if (put != static_cast<std::streamsize>(n)) state |= failbit;
}

void opstream::WriteByte(uint8_t b) {
  WriteRaw(&b, 1);
}

void opstream::WriteWord(uint16_t w) {
  WriteValue(w);
}

void opstream::WriteBytes(const void* data, size_t n) {
  WriteRaw(data, n);
}

void opstream::WriteString(const char* text) {
  if (!text) {
    WriteByte(0xFF);
    return;
  }
  const size_t len = std::strlen(text);
  // Length byte 255 is taken by the null string, which leaves 254 as the longest text.
  if (len > 254) {
    SetFailed();
    return;
  }
  WriteByte(static_cast<uint8_t>(len));
  WriteRaw(text, len);
}

void opstream::WritePointer(const TStreamable* object) {
  if (!object) {
    WriteByte(0x00);
    return;
  }
  // The lookup uses the address of the TStreamable part, the same one WriteData registers. The
  // first pointer to an object writes tag 2 and its record; a later one to id 3 writes the bytes
  // 01 03 00.
  const int32_t id = Find(object);
  if (id >= 0) {
    if (id > 0xFFFF) {
      SetFailed();
      return;
    }
    WriteByte(0x01);
    WriteWord(static_cast<uint16_t>(id));
    return;
  }
  WriteByte(0x02);
  WriteObject(*object);
}

// Writes a full record without consulting the table, even for an object that was written before.
void opstream::WriteObject(const TStreamable& object) {
  WritePrefix(object);
  WriteData(object);
  WriteSuffix();
}

void opstream::WritePrefix(const TStreamable& object) {
  WriteByte('[');
  WriteString(object.StreamName());
}

void opstream::WriteData(const TStreamable& object) {
  InitTypes();
  // Checked at writing time because a reader could not build a class that the registry does not
  // know.
  if (!gStreamTypes->Lookup(object.StreamName())) Error(peNotRegistered, object);
  // Registered before its fields are written, so an object that points to itself, directly or
  // through a child, becomes a back-reference instead of endless recursion.
  RegisterObject(&object);
  object.Write(*this);
}

void opstream::WriteSuffix() {
  WriteByte(']');
}

// ---- iopstream and the file streams -------------------------------------------------------

iopstream::iopstream(std::streambuf* sb) : pstream(sb) {}

iopstream::iopstream() = default;

void iopstream::Seek(std::streampos pos) {
  // Seeking twice to one absolute position does no harm, and each call empties its own object
  // table.
  opstream::Seek(pos);
  ipstream::Seek(pos);
}

void iopstream::Seek(std::streamoff off, std::ios::seekdir dir) {
  opstream::Seek(off, dir);
  // The offset may be applied only once: from position 10, moving 5 on from the current place
  // gives 15, and repeating it would give 20. The input side therefore seeks to where the output
  // side arrived.
  ipstream::Seek(ipstream::Tell());
}

fpbase::fpbase() {
  Init(&buf);
}

fpbase::fpbase(const char* name, std::ios::openmode mode, int /*protection*/) {
  // Init comes first because it clears the state, which would wipe out a failure reported by Open.
  Init(&buf);
  Open(name, mode);
}

fpbase::~fpbase() = default;

void fpbase::Open(const char* name, std::ios::openmode mode) {
  if (buf.is_open()) {
    // The file already open stays attached and open; only the state tells that the request was
    // refused.
    Clear(failbit);
    return;
  }
  Clear(name && buf.open(name, mode) ? 0 : badbit);
}

void fpbase::Close() {
  // A successful close clears earlier failures too, so test Fail before closing. Closing with no
  // file open sets failbit.
  if (buf.close())
    Clear(0);
  else
    state |= failbit;
}

void fpbase::SetBuffer(char* buffer, std::streamsize length) {
  if (buf.pubsetbuf(buffer, length))
    Clear(0);
  else
    state |= failbit;
}

ifpstream::ifpstream() = default;

// Input and binary are added to whatever mode is given; binary keeps line-end translation from
// altering stored bytes.
ifpstream::ifpstream(const char* name, std::ios::openmode mode, int protection)
    : fpbase(name, mode | std::ios::in | std::ios::binary, protection) {}

void ifpstream::Open(const char* name, std::ios::openmode mode) {
  fpbase::Open(name, mode | std::ios::in | std::ios::binary);
}

ofpstream::ofpstream() = default;

ofpstream::ofpstream(const char* name, std::ios::openmode mode, int protection)
    : fpbase(name, mode | std::ios::out | std::ios::binary, protection) {}

void ofpstream::Open(const char* name, std::ios::openmode mode) {
  fpbase::Open(name, mode | std::ios::out | std::ios::binary);
}

fpstream::fpstream() = default;

fpstream::fpstream(const char* name, std::ios::openmode mode, int protection)
    : fpbase(name, mode | std::ios::in | std::ios::binary, protection) {}

void fpstream::Open(const char* name, std::ios::openmode mode) {
  fpbase::Open(name, mode | std::ios::in | std::ios::out | std::ios::binary);
}

// ---- Streamable collections ---------------------------------------------------------------

TCollection::TCollection(int32_t aLimit, int32_t aDelta) {
  // The most derived class constructs the virtual TNSCollection base, so arguments passed to that
  // base from here would be ignored; the body sets the values instead.
  delta = aDelta;
  TNSCollection::SetLimit(aLimit);
}

TCollection::TCollection() = default;

void* TCollection::Read(ipstream& is) {
  int32_t n = 0;
  int32_t storedLimit = 0;
  int32_t storedDelta = 0;
  is >> n >> storedLimit >> storedDelta;
  if (is.Fail()) return nullptr;
  // At least 1, because a minimum of 0 would let any count pass the check against the remaining
  // bytes.
  const int32_t minBytes = MinItemBytes() > 0 ? MinItemBytes() : 1;
  if (n < 0 || n > MAX_COLLECTION_SIZE || !is.CheckCount(n, minBytes)) {
    is.SetFailed();
    return nullptr;
  }
  // Reading into a collection in use replaces its items, freeing them only if the collection owns
  // them.
  if (count > 0) {
    if (shouldDelete)
      FreeAll();
    else
      RemoveAll();
  }
  delta = storedDelta > kMaxSpareCapacity ? kMaxSpareCapacity : storedDelta;
  // With 3 items, a stored limit of 2 gives capacity 3, a limit of 10 gives 10, and 2000 gives 3
  // because 1997 spare places exceed 1024. The 64-bit type keeps the subtraction from overflowing.
  int64_t capacity = storedLimit < n ? n : storedLimit;
  if (capacity - n > kMaxSpareCapacity) capacity = n;
  SetLimit(static_cast<int32_t>(capacity));
  for (int32_t i = 0; i < n; ++i) {
    void* item = ReadItem(is);
    // A null item is valid while the stream is good, such as a null string. An item handed over
    // despite a failure is kept too, so that it is freed with the collection. As count rises item
    // by item, it covers only filled places when a read stops early.
    if (item || !is.Fail()) items[count++] = item;
    if (is.Fail()) return nullptr;
  }
  return this;
}

void TCollection::Write(opstream& os) const {
  os << count << limit << delta;
  for (int32_t i = 0; i < count; ++i)
    WriteItem(os, items[i]);
}

TSortedCollection::TSortedCollection(int32_t aLimit, int32_t aDelta)
    : TCollection(aLimit, aDelta) {}

TSortedCollection::TSortedCollection() = default;

void* TSortedCollection::Read(ipstream& is) {
  // The items are stored without being compared, so the flag can follow them in the stream.
  if (!TCollection::Read(is)) return nullptr;
  is >> duplicates;
  return is.Fail() ? nullptr : this;
}

void TSortedCollection::Write(opstream& os) const {
  TCollection::Write(os);
  os << duplicates;
}

TStreamable* TStringCollection::Build() {
  return new TStringCollection;
}

TStringCollection::TStringCollection(int32_t aLimit, int32_t aDelta)
    : TSortedCollection(aLimit, aDelta) {}

TStringCollection::TStringCollection() = default;

int TStringCollection::Compare(const void* key1, const void* key2) {
  const char* a = static_cast<const char*>(key1);
  const char* b = static_cast<const char*>(key2);
  // Handles nulls before strcmp sees them: null against text gives 0 - 1 = -1, and two nulls give
  // 0.
  if (!a || !b) return (a != nullptr) - (b != nullptr);
  return Sign(std::strcmp(a, b));
}

void TStringCollection::FreeItem(void* item) {
  // Matches the new[] in ReadString; strings inserted by other code must be allocated the same
  // way.
  delete[] static_cast<char*>(item);
}

void* TStringCollection::ReadItem(ipstream& is) {
  return is.ReadString();
}

void TStringCollection::WriteItem(opstream& os, void* item) const {
  os.WriteString(static_cast<const char*>(item));
}

// ---- Helpers ------------------------------------------------------------------------------

namespace zx {

void DestroyStreamable(TStreamable* object) {
  if (!object) return;
  // TStreamable is not derived from TObject, so this casts across to the other base; a class
  // without it is simply deleted.
  if (auto* owner = dynamic_cast<TObject*>(object)) owner->Dispose();
  delete object;
}

std::ptrdiff_t StreamableDeltaOf(TBuildFn build) {
  TStreamable* probe = build();
  // If the TStreamable part lies 8 bytes into the object, the result is 8. The probe is a real
  // object, so the class's constructor and destructor both run during the measurement.
  const std::ptrdiff_t delta =
      reinterpret_cast<char*>(probe) - static_cast<char*>(dynamic_cast<void*>(probe));
  DestroyStreamable(probe);
  return delta;
}

}  // namespace zx
