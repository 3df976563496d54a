/*
 * Reads a POF packet by packet into a template: the small units needed to write such a file again,
 * plus the positions of the bulk data, which stay in the file. ParsePof does this for a stream and
 * also fills an attached vector table, while LoadPof opens a file for it. Write and Read move only
 * the units, the data length and the addressing kind through the object stream. CheckTemplate then
 * holds a template read that way to the tag, head and addressing rules that parsing enforces.
 * Failures leave their reason in `problem`.
 */
#include "buffers/pof_core.h"

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "buffers/vector_table.h"
#include "services/shell.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = zx::FormatBounded(200, format, args);
  va_end(args);
  return text;
}

// Reads n bytes at an absolute position; false when fewer are there.
bool ReadAt(std::istream& in, std::streamoff position, void* out, std::streamsize n) {
  // An earlier read that hit the end leaves the stream failed, and the seek would then fail as
  // well.
  in.clear();
  in.seekg(position);
  if (!in) return false;
  in.read(static_cast<char*>(out), n);
  return in.gcount() == n;
}

// The addressing kind of a data tag, kPofAddressNone for the others.
uint16_t FamilyOf(uint16_t tag) {
  switch (tag) {
    case kPofTagRows:
    case kPofTagRowHead:
      return kPofAddressRows;
    case kPofTagLinear:
    case kPofTagLinear32:
      return kPofAddressLinear;
    default:
      return kPofAddressNone;
  }
}

}  // namespace

// Gives the bytes at the front of a packet's body that describe its data. Tags without such a head
// give 0, which lets them pass the head test in CheckTemplate.
int PofHeadBytes(uint16_t tag) {
  switch (tag) {
    case kPofTagLinear:
      return 8;
    case kPofTagRows:
    case kPofTagLinear32:
      return 12;
    case kPofTagRowHead:
      return 14;
    default:
      return 0;
  }
}

// ---- TPOFUnit -------------------------------------------------------------------------------

TPOFUnit::TPOFUnit(uint16_t tag, uint32_t length, const uint8_t* bytes, uint16_t n) {
  zx::le::Put16(head, tag);
  zx::le::Put32(head + 2, length);
  storedLength = n > kMaxStored ? kMaxStored : n;
  // At least one byte is allocated, so `stored` is not null even when nothing is kept.
  stored = new uint8_t[storedLength ? storedLength : 1]();
  if (bytes && storedLength) std::memcpy(stored, bytes, storedLength);
}

TPOFUnit::~TPOFUnit() {
  Dispose();
}

// Leaves an empty unit, so that Read and the destructor can call it in any state.
void TPOFUnit::Dispose() {
  delete[] stored;
  stored = nullptr;
  storedLength = 0;
}

uint16_t TPOFUnit::StoredWord(int offset) const {
  // Low byte first: 0x34 followed by 0x12 gives 0x1234.
  return static_cast<uint16_t>(StoredByte(offset) | StoredByte(offset + 1) << 8);
}

void* TPOFUnit::Read(ipstream& is) {
  Dispose();
  is.ReadBytes(head, sizeof head);
  const uint16_t n = is.ReadWord();
  if (is.Fail()) return nullptr;
  // Tested before the allocation. Marking the stream as failed makes the reads around this one
  // stop too.
  if (n > kMaxStored || !is.CheckCount(n, 1)) {
    is.SetFailed();
    return nullptr;
  }
  stored = new uint8_t[n ? n : 1]();
  storedLength = n;
  is.ReadBytes(stored, n);
  return is.Fail() ? nullptr : this;
}

void TPOFUnit::Write(opstream& os) const {
  os.WriteBytes(head, sizeof head);
  os.WriteWord(storedLength);
  if (storedLength) os.WriteBytes(stored, storedLength);
}

// ---- TPOFCollection -------------------------------------------------------------------------

void TPOFCollection::FreeItem(void* item) {
  zx::DestroyStreamable(static_cast<TPOFUnit*>(item));
}

void* TPOFCollection::ReadItem(ipstream& is) {
  return is.ReadOwned<TPOFUnit>();
}

void TPOFCollection::WriteItem(opstream& os, void* item) const {
  os.WritePointer(static_cast<const TPOFUnit*>(item));
}

// ---- TPOFCoreCode ---------------------------------------------------------------------------

TPOFCoreCode::TPOFCoreCode(const char* fileName) {
  LoadPof(fileName);
}

// The table must be attached before parsing, which fills it. It stays the caller's: Dispose does
// not delete it.
TPOFCoreCode::TPOFCoreCode(std::istream& in, TVectorTable* table) : vectors(table) {
  ParsePof(in);
}

TPOFCoreCode::~TPOFCoreCode() {
  Dispose();
}

// Pointers are set to null because Read, ParsePof and the destructor all start from here, possibly
// with nothing held. The flags, lengths and `problem` are not reset.
void TPOFCoreCode::Dispose() {
  if (units) {
    units->Dispose();
    delete units;
    units = nullptr;
  }
  delete dataItems;
  dataItems = nullptr;
  delete texts;
  texts = nullptr;
}

void* TPOFCoreCode::Read(ipstream& is) {
  Dispose();
  // Only units come from the stream; the data items and texts stay null, as they exist only after
  // parsing a POF.
  units = is.ReadOwned<TPOFCollection>();
  dataLength = is.ReadValue<uint32_t>();
  addressing = is.ReadWord();
  valid = 1;
  security = 0;
  if (is.Fail()) return nullptr;
  if (!CheckTemplate(&problem)) {
    PrintMsg(kMsgError, "POF template refused: %s", problem.c_str());
    is.SetFailed();
    return nullptr;
  }
  return this;
}

void TPOFCoreCode::Write(opstream& os) const {
  os.WritePointer(units);
  os << dataLength;
  os.WriteWord(addressing);
}

bool TPOFCoreCode::CheckTemplate(std::string* why) const {
  auto refuse = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  uint16_t kind = kPofAddressNone;
  // 64 bits wide, so that many large units cannot wrap round to a sum that happens to match
  // dataLength.
  uint64_t sum = 0;
  for (int32_t i = 0; i < UnitCount(); ++i) {
    const TPOFUnit* unit = units->Item(i);
    if (!unit) return refuse(Format("unit %d is empty", i));
    const uint16_t tag = unit->Tag();
    if (tag != kPofTagDeviceName && tag != kPofTagTerminator && FamilyOf(tag) == kPofAddressNone)
      return refuse(Format("unit %d has the tag %u", i, tag));
    const int headBytes = PofHeadBytes(tag);
    // The unit's length is tested as well as its kept bytes, since the subtraction for the sum
    // below would wrap on a length shorter than the head.
    if (unit->storedLength < headBytes || unit->Length() < static_cast<uint32_t>(headBytes))
      return refuse(Format("unit %d (tag %u) is shorter than its head", i, tag));
    const uint16_t family = FamilyOf(tag);
    // A row-head unit settles the addressing kind but carries no counted data, so like the texts
    // it has to be kept whole and fit the size limit.
    const bool data = family != kPofAddressNone && tag != kPofTagRowHead;
    if (!data && unit->Length() > TPOFUnit::kMaxStored)
      return refuse(Format("unit %d (tag %u) is longer than 32767 bytes", i, tag));
    if (family != kPofAddressNone) {
      if (kind != kPofAddressNone && kind != family)
        return refuse(Format("unit %d (tag %u) mixes the addressing kinds", i, tag));
      kind = family;
      // Only the bytes after the head count: a linear unit of length 108 with its head of 8 adds
      // 100.
      if (data) sum += unit->Length() - static_cast<uint32_t>(headBytes);
    }
  }
  // Units without any addressed data leave the kind at kPofAddressNone, and the stored kind must
  // then say the same.
  if (kind != addressing)
    return refuse(Format("the addressing kind %u does not suit its units (%u)", addressing, kind));
  if (sum != dataLength || dataLength > kPofMaxDataLength)
    return refuse(Format("the data length %u does not suit its units", dataLength));
  return true;
}

int TPOFCoreCode::LoadPof(const char* fileName) {
  // A null name becomes an empty one, which does not open and so ends in the ordinary failure
  // below.
  std::ifstream in(fileName ? fileName : "", std::ios::binary);
  if (!in) {
    Dispose();
    valid = 0;
    problem = "the file cannot be opened";
    return 0;
  }
  return ParsePof(in);
}

int TPOFCoreCode::ParsePof(std::istream& in) {
  if (vectors) vectors->Reset(vectors->recordSize);
  // The table's record length before any packet; the first vector packet resets the table only if
  // its own length differs.
  const int16_t startLength = vectors ? vectors->recordSize : 0;
  Dispose();
  units = new TPOFCollection;
  dataItems = new TPOFDataColl;
  texts = new TMsgColl;
  valid = 1;
  security = 0;
  addressing = kPofAddressNone;
  dataLength = 0;
  problem.clear();

  // Units gathered before the failure stay until the next Dispose, so callers must look at `valid`
  // and not at the units. dataLength is still 0 then, as it is set only after the last packet.
  auto invalid = [this](std::string why) {
    problem = std::move(why);
    valid = 0;
    return 0;
  };

  in.clear();
  // The POF may begin in the middle of a stream; the offsets below count from this point.
  const std::streamoff start = in.tellg();
  if (start < 0) return invalid("the POF cannot be read");
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  const uint64_t available = end > start ? static_cast<uint64_t>(end - start) : 0;
  uint8_t header[kPofHeaderBytes];
  if (!ReadAt(in, start, header, sizeof header))
    return invalid("the POF is shorter than its header");
  const int32_t count = static_cast<int32_t>(zx::le::Get32(header + 8));
  // Each packet takes at least its head, which bounds the count before the loop runs. The
  // subtraction cannot wrap, because the header has just been read in full.
  if (count > 0 &&
      static_cast<uint64_t>(count) > (available - kPofHeaderBytes) / kPofPacketHeadBytes)
    return invalid(Format("the POF names %d packets, more than the file holds", count));

  // One byte more than the longest packet read into it, and cleared each time, so the text is
  // always ended by a zero.
  uint8_t scratch[kPofScratchBytes + 1];
  uint64_t offset = kPofHeaderBytes;
  uint64_t running = 0;
  bool firstVectors = true;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t head[kPofPacketHeadBytes];
    if (!ReadAt(in, start + static_cast<std::streamoff>(offset), head, sizeof head))
      return invalid(Format("packet %d lies beyond the end of the file", i));
    const uint16_t tag = zx::le::Get16(head);
    const uint32_t length = zx::le::Get32(head + 2);
    const uint64_t body = offset + kPofPacketHeadBytes;
    const std::streamoff bodyAt = start + static_cast<std::streamoff>(body);
    // Both sides are 64 bits wide, so a length near 2^32 cannot wrap past the test. The later
    // reads and allocations rely on this bound.
    if (body + length > available)
      return invalid(Format("packet %d (tag %u) is cut short by the end of the file", i, tag));
    switch (tag) {
      case kPofTagText1:
      case kPofTagDeviceName:
      case kPofTagText3:
      case kPofTagSecurity: {
        if (length > kPofScratchBytes)
          return invalid(Format("packet %d (tag %u) is longer than 513 bytes", i, tag));
        std::memset(scratch, 0, sizeof scratch);
        if (!ReadAt(in, bodyAt, scratch, length))
          return invalid(Format("packet %d (tag %u) cannot be read", i, tag));
        if (tag == kPofTagSecurity) {
          // A packet shorter than two bytes reads the missing ones as 0 from the cleared buffer.
          // It leaves neither a text nor a unit.
          security = zx::le::Get16(scratch);
          break;
        }
        texts->Insert(NewStr(reinterpret_cast<const char*>(scratch)));
        // Of the text packets only the device name becomes a unit, so the others are not part of a
        // stored template.
        if (tag == kPofTagDeviceName)
          units->Insert(new TPOFUnit(tag, length, scratch, static_cast<uint16_t>(length)));
        break;
      }
      // Known tags that are stepped over without leaving a unit; a tag not listed in this switch
      // refuses the whole POF.
      case 4:
      case 9:
      case 14:
      case 16:
        break;
      case kPofTagLinear:
      case kPofTagRows:
      case kPofTagLinear32:
      case kPofTagRowHead: {
        const uint16_t family = FamilyOf(tag);
        if (addressing != kPofAddressNone && addressing != family)
          return invalid(Format("packet %d (tag %u) mixes the addressing kinds", i, tag));
        const uint32_t headBytes = static_cast<uint32_t>(PofHeadBytes(tag));
        if (length < headBytes)
          return invalid(Format("packet %d (tag %u) is shorter than its head", i, tag));
        // A tag-12 packet keeps all its bytes, so that it is written back as it came.
        const uint32_t kept = tag == kPofTagRowHead ? length : headBytes;
        // Must come before the cast to 16 bits, and keeps the unit from cutting the bytes to its
        // own limit.
        if (kept > TPOFUnit::kMaxStored)
          return invalid(Format("packet %d (tag %u) is longer than 32767 bytes", i, tag));
        std::vector<uint8_t> bytes(kept);
        if (!ReadAt(in, bodyAt, bytes.data(), kept))
          return invalid(Format("packet %d (tag %u) cannot be read", i, tag));
        // The unit is given the full length but only the kept bytes. A linear packet of 108 bytes
        // makes a unit with 8 stored bytes and a data item of 100 bytes starting 8 bytes into the
        // body.
        units->Insert(new TPOFUnit(tag, length, bytes.data(), static_cast<uint16_t>(kept)));
        addressing = family;
        if (tag == kPofTagRowHead) break;
        running += length - headBytes;
        if (running > kPofMaxDataLength)
          return invalid(Format("packet %d (tag %u) passes the largest data length", i, tag));
        // Notes only where the data lies, counted from the start of the POF. Byte 8 of the head is
        // there to read because a kPofTagRows head has 12 bytes; the linear tags get 0xFF instead.
        dataItems->Insert(new TPOFDataItem{static_cast<uint32_t>(body + headBytes),
                                           length - headBytes,
                                           tag == kPofTagRows ? bytes[8] : uint8_t{0xFF}});
        break;
      }
      case kPofTagTerminator:
        // The check value is neither read nor verified; the unit keeps it as zeros.
        if (length > kPofScratchBytes)
          return invalid(Format("packet %d (tag %u) is longer than 513 bytes", i, tag));
        // The terminator does not end the loop: the packet count in the header alone decides how
        // many are read.
        units->Insert(new TPOFUnit(tag, length, nullptr, static_cast<uint16_t>(length)));
        break;
      case kPofTagVectors: {
        // Without a table, or without room for the vector count, the packet is passed over and not
        // refused.
        if (!vectors || length < 4) break;
        uint8_t word[4];
        if (!ReadAt(in, bodyAt, word, 4))
          return invalid(Format("packet %d (tag %u) cannot be read", i, tag));
        const uint32_t n = zx::le::Get32(word);
        if (n == 0) return invalid(Format("packet %d (tag %u) holds no vectors", i, tag));
        // The body is a 32-bit count followed by equal records: a length of 44 with 4 vectors
        // gives records of (44 - 4) / 4 = 10 bytes.
        const uint64_t m = (uint64_t{length} - 4) / n;
        if (uint64_t{length} - 4 != m * n) break;  // not a whole number of records: skipped
        if (m > kPofScratchBytes)
          return invalid(Format("packet %d holds vector records of %u bytes, more than 513", i,
                                static_cast<unsigned>(m)));
        // Also catches a body with a count but no records, where m is 0. It keeps the record
        // length below at 1 or more.
        if (m < 2)
          return invalid(Format("packet %d holds vector records of %u byte, without pins", i,
                                static_cast<unsigned>(m)));
        // The last byte of each record is not taken over, so a 10-byte record becomes 9 bytes in
        // the table.
        const int16_t recordLength = static_cast<int16_t>(m - 1);
        // The first vector packet may change the table's record length. Later ones must match it,
        // since another Reset would have to come after vectors are already in.
        if (firstVectors) {
          firstVectors = false;
          if (recordLength != startLength) vectors->Reset(recordLength);
        } else if (recordLength != vectors->recordSize) {
          return invalid(Format("packet %d holds vector records of another length (%u bytes)", i,
                                static_cast<unsigned>(m)));
        }
        // Record j goes to position j: the packet's records before those already there.
        std::vector<uint8_t> raw(static_cast<size_t>(length) - 4);
        if (!ReadAt(in, bodyAt + 4, raw.data(), static_cast<std::streamsize>(raw.size())))
          return invalid(Format("packet %d (tag %u) cannot be read", i, tag));
        std::vector<char> records(static_cast<size_t>(n) * static_cast<size_t>(recordLength));
        // Packs the records closely for InsertBlock: the source advances by m bytes, the target by
        // one less, which leaves out the final bytes.
        for (uint32_t j = 0; j < n; ++j)
          std::memcpy(records.data() + size_t{j} * static_cast<size_t>(recordLength),
                      raw.data() + size_t{j} * m, static_cast<size_t>(recordLength));
        if (!vectors->InsertBlock(0, records.data(), static_cast<int>(n)))
          return invalid(Format("packet %d holds more vectors than the table can keep (%u)", i, n));
        break;
      }
      default:
        return invalid(Format("packet %d has the unknown tag %u", i, tag));
    }
    // Moves on by the stated length, whatever the case above read, so skipped and partly read
    // packets need no care of their own.
    offset = body + length;
  }
  // The cast loses nothing, because the running sum was held to kPofMaxDataLength at each data
  // packet.
  dataLength = static_cast<uint32_t>(running);
  return 1;
}
