/*
 * Keeps streamed objects under string keys in one block of a stream, with an index that gives each
 * object's offset and length. Attaching finds the block and loads its index into memory; lookups
 * search that index and then seek to the object. New objects go where the index begins, and
 * indexPos moves past them, so the index on the stream is only current again after Flush rewrites
 * it with the header. All offsets count from basePos, which lets a block sit behind other data or
 * move to another stream unchanged.
 */
#include "streams/resource_file.h"

#include <cstring>
#include <limits>

#include "streams/le_bytes.h"

namespace {

constexpr int32_t kSignature = 0x52504246;  // "FBPR" read as a little-endian int32
constexpr int32_t kFirstObject = 12;        // the objects start after the 12-byte header

}  // namespace

// ---- TResourceCollection ------------------------------------------------------------------

TStreamable* TResourceCollection::Build() {
  return new TResourceCollection;
}

TResourceCollection::TResourceCollection(int32_t aLimit, int32_t aDelta)
    : TStringCollection(aLimit, aDelta) {}

TResourceCollection::TResourceCollection() = default;

const void* TResourceCollection::KeyOf(void* item) {
  return static_cast<TResourceEntry*>(item)->key;
}

void TResourceCollection::FreeItem(void* item) {
  auto* entry = static_cast<TResourceEntry*>(item);
  delete[] entry->key;
  delete entry;
}

void* TResourceCollection::ReadItem(ipstream& is) {
  int32_t pos = 0;
  int32_t size = 0;
  is >> pos >> size;
  char* key = is.ReadString();
  // The key can be non-null although the stream failed, so it is released here; delete[] on null
  // does nothing.
  if (is.Fail() || !key) {
    delete[] key;
    is.SetFailed();
    return nullptr;
  }
  return new TResourceEntry{pos, size, key};
}

// The order of the fields must match ReadItem: position, size, key.
void TResourceCollection::WriteItem(opstream& os, void* item) const {
  const auto* entry = static_cast<const TResourceEntry*>(item);
  os << entry->pos << entry->size;
  os.WriteString(entry->key);
}

// ---- TResourceFile ------------------------------------------------------------------------

TResourceFile::TResourceFile(iopstream* aStream) : stream(aStream) {
  // Must come before the index is read below, since the reader can only build classes that are
  // registered.
  zx::RegisterStreamsTypes();
  // Stays -1 when the stream is null or its length cannot be found; the scan is then skipped and
  // the index starts empty.
  std::streamoff end = -1;
  if (stream) {
    ipstream& in = *stream;
    const std::streampos start = in.Tell();
    basePos = start == std::streampos(-1) ? 0 : std::streamoff(start);
    in.Seek(0, std::ios::end);
    const std::streampos last = in.Tell();
    if (!in.Fail() && last != std::streampos(-1)) end = last;
  }
  bool found = false;
  if (end >= 0) {
    found = ScanForHeader(end);
    if (found) {
      ipstream& in = *stream;
      // Skips the signature and the info size; the index position is the third header field.
      in.Seek(std::streampos(basePos + 8));
      int32_t position = 0;
      in >> position;
      // An index position inside the header or at or past the end of the stream counts as
      // unreadable.
      if (!in.Fail() && position >= kFirstObject && basePos + position < end) {
        in.Seek(std::streampos(basePos + position));
        index = in.ReadOwned<TResourceCollection>();
        if (index) {
          indexPos = position;
          indexRead = true;
        }
      }
    }
  }
  if (!index) {
    // No block, or an index that cannot be read: an empty index. Objects stored later go
    // after everything the damaged block holds.
    index = new TResourceCollection(0, 8);
    indexPos = kFirstObject;
    if (found && end - basePos > kFirstObject &&
        end - basePos <= std::numeric_limits<int32_t>::max())
      indexPos = static_cast<int32_t>(end - basePos);
  }
}

// Steps over executable images and other blocks from basePos; true with basePos at the
// header when one is found. A step that would not move forward or would run past the end
// ends the scan with basePos at the end, so a block written later overwrites nothing.
bool TResourceFile::ScanForHeader(std::streamoff end) {
  ipstream& in = *stream;
  while (end - basePos >= 8) {
    uint8_t h[8];
    in.Seek(std::streampos(basePos));
    in.ReadBytes(h, sizeof h);
    if (in.Fail()) return false;
    int64_t step = 0;
    if (h[0] == 'M' && h[1] == 'Z') {
      const int32_t lastPage = static_cast<int32_t>(zx::le::Get16(h + 2));
      const int32_t pages = static_cast<int32_t>(zx::le::Get16(h + 4));
      // The size of an image in 512-byte pages, the last one partly used. With 3 pages and 144
      // bytes in the last, 1536 - 368 = 1168, which is 2 * 512 + 144. A last-page count of 0 means
      // a full page and subtracts nothing.
      step = int64_t{pages} * 512 - ((0 - lastPage) & 511);
    } else if (std::memcmp(h, "FBPR", 4) == 0) {
      // Tested before the plain "FB" case, because this header starts with the same two letters
      // and would be stepped over.
      return true;
    } else if (h[0] == 'F' && h[1] == 'B') {
      // Clears the low four bits and adds 16, so a size of 20 steps 32 bytes. The sum is made in
      // 64 bits: 0xFFFFFFFF gives 0x100000000 instead of wrapping to 0.
      step = int64_t{zx::le::Get32(h + 4) & ~uint32_t{15}} + 16;
    } else {
      return false;  // anything else: no header; basePos stays here
    }
    if (step <= 0 || step > end - basePos) {
      basePos = end;
      return false;
    }
    basePos += step;
  }
  return false;
}

// Flush writes the index through the stream, so it has to run while both still exist.
TResourceFile::~TResourceFile() {
  Flush();
  if (index) {
    index->Dispose();
    delete index;
  }
  delete stream;
}

TStreamable* TResourceFile::Get(const char* key) {
  int32_t i = 0;
  if (!key || !stream || !index->Search(key, i)) return nullptr;
  const auto* entry = static_cast<const TResourceEntry*>(index->At(i));
  if (stream->Bad() || entry->pos < 0) return nullptr;
  // Drops the failure or end-of-file state an earlier read left, which would make this one fail
  // too. A stream in the bad state was already turned away.
  stream->Clear();
  ipstream& in = *stream;
  in.Seek(std::streampos(basePos + entry->pos));
  return in.ReadOwned<TStreamable>();
}

int TResourceFile::Count() const {
  return index->count;
}

// The text belongs to the entry and is gone once the entry is removed.
const char* TResourceFile::KeyAt(int position) const {
  const auto* entry = static_cast<const TResourceEntry*>(index->At(position));
  return entry ? entry->key : nullptr;
}

int TResourceFile::Put(const TStreamable* object, const char* key) {
  if (!key || std::strlen(key) > 254 || !stream || stream->Bad()) return 0;
  stream->Clear();
  int32_t i = 0;
  TResourceEntry* entry = nullptr;
  const bool existed = index->Search(key, i);
  if (existed) {
    entry = static_cast<TResourceEntry*>(index->At(i));
  } else {
    // Inserted at the place Search gave, which keeps the keys sorted. The entry goes in before the
    // object is written, so the failure path below has to take it out again.
    entry = new TResourceEntry{0, 0, NewStr(key)};
    index->InsertAt(i, entry);
  }
  const TResourceEntry before = *entry;
  opstream& out = *stream;
  out.Seek(std::streampos(basePos + indexPos));
  out.WritePointer(object);
  const std::streampos end = out.Tell();
  if (out.Fail() || end == std::streampos(-1) ||
      std::streamoff(end) - basePos > std::numeric_limits<int32_t>::max()) {
    // Leave the index as it was; the partial bytes lie where the next write goes.
    if (existed)
      *entry = before;
    else
      index->FreeAt(i);
    stream->SetFailed();
    return 0;
  }
  // The object takes the old index position and the index moves behind it: from indexPos 12, a
  // 40-byte object gets pos 12 and size 40, and indexPos becomes 52. Replacing a key leaves its
  // former bytes unused.
  entry->pos = indexPos;
  indexPos = static_cast<int32_t>(std::streamoff(end) - basePos);
  entry->size = indexPos - entry->pos;
  modified = 1;
  return 1;
}

void TResourceFile::Remove(const char* key) {
  int32_t i = 0;
  if (!key || !index->Search(key, i)) return;
  index->FreeAt(i);
  modified = 1;
}

// Writes the index first, because its end is needed for the info size in the header. indexPos does
// not move, so the next Put overwrites this index and another Flush must follow.
void TResourceFile::Flush() {
  if (!modified || !stream || stream->Bad()) return;
  stream->Clear();
  opstream& out = *stream;
  out.Seek(std::streampos(basePos + indexPos));
  out.WritePointer(index);
  const std::streampos end = out.Tell();
  // Counted from after the first 8 header bytes: an index ending at base + 100 gives 92.
  const int32_t infoSize =
      end == std::streampos(-1) ? 0 : static_cast<int32_t>(std::streamoff(end) - basePos - 8);
  out.Seek(std::streampos(basePos));
  out << kSignature << infoSize << indexPos;
  out.Flush();
  // After a failed write the flag stays set, so a later Flush tries again.
  if (!out.Fail()) modified = 0;
}

// The previous stream is not flushed: changes still pending are written only to the new one, at
// its next Flush. A caller that needs them in the old stream must call Flush first.
iopstream* TResourceFile::SwitchTo(iopstream* aStream, bool pack) {
  if (!aStream || !stream || aStream == stream) return nullptr;
  opstream& out = *aStream;
  ipstream& in = *stream;
  const std::streampos start = out.Tell();
  const std::streamoff newBase = start == std::streampos(-1) ? 0 : std::streamoff(start);
  // Copies up to n bytes from `from` (relative to the old base); a damaged file may hold
  // fewer, and then what is there is copied. Answers the bytes copied.
  auto copyFrom = [&](int64_t from, int64_t n) -> int64_t {
    // Keeps only the bad state, so a copy that ran into the end does not stop the next one.
    stream->Clear(stream->State() & pstream::badbit);
    if (from < 0 || n <= 0) return 0;
    in.Seek(std::streampos(basePos + from));
    const int64_t available = in.Remaining();
    // A negative count sets no limit; the copy itself then finds out whether the bytes are there.
    if (available >= 0 && n > available) n = available;
    return CopyStreamBytes(out, in, n) ? n : 0;
  };
  if (pack) {
    out.Seek(std::streampos(newBase + kFirstObject));
    for (int32_t i = 0; i < index->count; ++i) {
      auto* entry = static_cast<TResourceEntry*>(index->At(i));
      // Taken before the next line replaces it with the position in the new stream.
      const int64_t from = entry->pos;
      entry->pos = static_cast<int32_t>(std::streamoff(out.Tell()) - newBase);
      entry->size = static_cast<int32_t>(copyFrom(from, entry->size));
    }
    // With objects of 40 and 20 bytes, the positions are 12 and 52 and the index goes to 72; an
    // empty index goes to 12.
    indexPos = static_cast<int32_t>(std::streamoff(out.Tell()) - newBase);
  } else {
    // Copies header and objects as one run, so the entries' positions stay valid against the new
    // base.
    const int64_t copied = copyFrom(0, indexPos);
    // After a short copy the index follows what arrived, but never starts inside the 12-byte
    // header.
    if (copied < indexPos) indexPos = static_cast<int32_t>(copied < 12 ? 12 : copied);
    out.Seek(std::streampos(newBase + indexPos));
  }
  iopstream* previous = stream;
  stream = aStream;
  basePos = newBase;
  // The new stream has no current index or header yet; this makes the next Flush write them.
  modified = 1;
  return previous;
}

// Pieces copied before a failure remain in the destination. A count of 600 goes as 256, 256 and
// 88; a count of 0 copies nothing and succeeds unless the destination had already failed.
int CopyStreamBytes(opstream& destination, ipstream& source, int64_t n) {
  if (n < 0) {
    destination.SetFailed();
    return 0;
  }
  char piece[256];
  while (n > 0) {
    const size_t k = n < 256 ? static_cast<size_t>(n) : sizeof piece;
    source.ReadBytes(piece, k);
    if (source.Fail()) {
      destination.SetFailed();
      return 0;
    }
    destination.WriteBytes(piece, k);
    n -= static_cast<int64_t>(k);
  }
  return destination.Fail() ? 0 : 1;
}

namespace zx {

void RegisterStreamsTypes() {
  RegisterStreamable<TResourceCollection>();
}

void ResetStreamsState() {
  pstream::FreeTypes();
  RegisterStreamsTypes();
}

}  // namespace zx
