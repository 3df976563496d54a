/*
 * Converts the part of a project stream that precedes the buffer data to and from a
 * ProjectDescription and a ProjectSnapshot. Reading goes strictly forward, since no field stores
 * its own offset: the version read after the description record decides which blocks follow and
 * how long they are, so one wrong length would shift everything behind it. Writing knows a single
 * layout, gathers it in memory and hands it to the stream in one call. Both directions share the
 * fixed field sizes, and a change to the written order needs the same change in the newest branch
 * of the reader.
 */
#include "app/project_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/byte_output.h"
#include "streams/le_bytes.h"

namespace zx::app {

namespace {

constexpr char kSignature[] = "Project File";

// Succeeds only when all n bytes arrived. A short read leaves the stream in a failed state, so
// further reads fail too, and part of the output may already be overwritten.
bool ReadBytes(std::istream& in, uint8_t* out, size_t n) {
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  return static_cast<size_t>(in.gcount()) == n;
}

bool Read16(std::istream& in, uint16_t* out) {
  uint8_t b[2];
  if (!ReadBytes(in, b, 2)) return false;
  *out = le::Get16(b);
  return true;
}

// The NUL-terminated text of a field; false when the field has no terminator.
bool FieldText(const uint8_t* field, size_t size, std::string* out) {
  // The search stays within the field, so a damaged file without a terminator cannot lead the read
  // past its end.
  const void* end = std::memchr(field, 0, size);
  if (end == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(field),
              static_cast<size_t>(static_cast<const uint8_t*>(end) - field));
  return true;
}

bool ReadOptionBlockFrom(std::istream& in, TOptionBlock* block) {
  uint8_t bytes[kOptionBlockBytes];
  if (!ReadBytes(in, bytes, sizeof bytes)) return false;
  DecodeOptionBlock(bytes, *block);
  return true;
}

// The text up to its first NUL, cut to the field's bytes less its terminator at the end of a
// whole UTF-8 character.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t field) {
  const size_t at = out.size();
  // The zeros added here serve as both padding and terminator, so only the text itself is copied
  // below.
  out.resize(at + field, 0);
  // Without a NUL in the text, find gives npos, the largest size_t, and the other two limits
  // decide. With a 4-byte field and the bytes 61 62 C3 A9, n starts at 3; byte 3 is a continuation
  // byte, so n drops to 2 and the half character C3 is left out.
  size_t n = std::min({text.size(), text.find('\0'), field - 1});
  // A cut before a continuation byte would split the character it belongs to.
  if (n < text.size()) {
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
      --n;
  }
  std::memcpy(out.data() + at, text.data(), n);
}

// Bytes of the device record by version.
size_t DeviceRecordBytes(uint16_t v) {
  // No result may exceed the 76-byte buffer in ReadProjectHeader or fall below 47, the bytes the
  // two names take. Whatever a longer record holds after the names is read past and dropped.
  if (v < 236) return 76;
  if (v <= 501) return 63;
  if (v <= 830) return 65;
  return 47;
}

// The 100-byte load/save record of versions up to 411.
bool ReadOldFileOptions(std::istream& in, TFileOptions* options) {
  uint8_t b[100];
  if (!ReadBytes(in, b, sizeof b)) return false;
  // Clearing first gives the options that the old record does not carry a defined value.
  ClearFileOptions(options);
  std::string name;
  if (!FieldText(b, 80, &name)) name.assign(reinterpret_cast<const char*>(b), 79);
  SetOptionsFileName(options, name.c_str());
  options->fromFileAddress = le::Get32(b + 80);
  options->bufferAddress = le::Get32(b + 84);
  options->size = le::Get32(b + 88);
  options->format = le::Get16(b + 92);
  options->fileLaneMode = le::Get16(b + 94);
  options->bufferLaneMode = le::Get16(b + 96);
  options->clearMode = le::Get16(b + 98);
  return true;
}

}  // namespace

bool ReadProjectSignature(std::istream& in) {
  uint8_t b[kProjectSignatureBytes];
  std::string text;
  // Bytes after the terminator are not compared. The 20 bytes are consumed, so the description
  // record comes next.
  return ReadBytes(in, b, sizeof b) && FieldText(b, sizeof b, &text) && text == kSignature;
}

bool ReadDescriptionRecord(std::istream& in, ProjectDescription* out) {
  uint8_t b[kDescriptionRecordBytes];
  if (!ReadBytes(in, b, sizeof b)) return false;
  // A field without its terminator keeps what fits.
  if (!FieldText(b, kDescriptionBytes, &out->description))
    out->description.assign(reinterpret_cast<const char*>(b), kDescriptionBytes - 1);
  if (!FieldText(b + kDescriptionBytes, kAuthorBytes, &out->author))
    out->author.assign(reinterpret_cast<const char*>(b + kDescriptionBytes), kAuthorBytes - 1);
  return true;
}

ProjectReadResult ReadProjectHeader(std::istream& in, ProjectDescription* description,
                                    ProjectSnapshot* s) {
  constexpr ProjectReadResult kBad = ProjectReadResult::kBadFormat;
  if (!ReadProjectSignature(in) || !ReadDescriptionRecord(in, description)) return kBad;
  uint16_t v = 0;
  if (!Read16(in, &v)) return kBad;
  // Stored before the check so that the caller can name the version after kNewer; the rest of the
  // snapshot is untouched in that case.
  s->version = v;
  if (v > kProjectVersion) return ProjectReadResult::kNewer;

  uint8_t record[76];
  const size_t recordBytes = DeviceRecordBytes(v);
  if (!ReadBytes(in, record, recordBytes)) return kBad;
  if (!FieldText(record, 23, &s->vendorName) || !FieldText(record + 23, 24, &s->deviceName))
    return kBad;
  if (s->vendorName.compare(0, 7, "Philips") == 0) s->vendorName = "Philips";

  if (!ReadOptionBlockFrom(in, &s->options)) return kBad;
  // The snapshot may hold an earlier project, and pages absent from this one must not survive. A
  // later kBadFormat still leaves the snapshot partly filled.
  for (auto& page : s->pages)
    page.reset();
  if (v < 285) {
    TOptionBlock page0;
    if (!ReadOptionBlockFrom(in, &page0)) return kBad;
    s->pages[0] = page0;
  } else {
    // A full list ends with the loop and has no closing 0; reading one more marker would swallow
    // the map flag.
    for (auto& page : s->pages) {
      uint16_t marker = 0;
      if (!Read16(in, &marker) || marker > 1) return kBad;
      if (marker == 0) break;
      TOptionBlock block;
      if (!ReadOptionBlockFrom(in, &block)) return kBad;
      page = block;
    }
  }

  s->mapFlag = 0;
  s->map.reset();
  if (v > 410) {
    if (!Read16(in, &s->mapFlag)) return kBad;
    if (s->mapFlag != 0) {
      uint8_t bytes[kConfigMapBytes];
      if (!ReadBytes(in, bytes, sizeof bytes)) return kBad;
      TConfigMap map;
      DecodeConfigMap(bytes, map);
      s->map = map;
    }
  }

  // Version 411 is the odd one: it already has the map flag but still the 100-byte options record.
  if (v > 411) {
    if (!ReadFileOptions(in, &s->fileOptions)) return kBad;
  } else if (!ReadOldFileOptions(in, &s->fileOptions)) {
    return kBad;
  }

  s->checksumRange.reset();
  if (v > 750) {
    uint8_t b[12];
    if (!ReadBytes(in, b, sizeof b)) return kBad;
    TChecksumRange range;
    // Stored values from 0x80000000 up turn negative here and are refused below; FFFFFFFF, for
    // example, becomes -1. A range whose start equals its end is accepted.
    range.start = static_cast<int32_t>(le::Get32(b));
    range.end = static_cast<int32_t>(le::Get32(b + 4));
    range.flags = static_cast<int32_t>(le::Get32(b + 8));
    if (range.start < 0 || range.end < 0 || range.start > range.end) return kBad;
    s->checksumRange = range;
  }
  return ProjectReadResult::kOk;
}

bool WriteProjectHeader(std::ostream& out, const ProjectDescription& description,
                        const ProjectSnapshot& s) {
  std::vector<uint8_t> b;
  PutText(b, kSignature, kProjectSignatureBytes);
  PutText(b, description.description, kDescriptionBytes);
  PutText(b, description.author, kAuthorBytes);
  Append16(b, kProjectVersion);
  PutText(b, s.vendorName, 23);
  PutText(b, s.deviceName, 24);
  uint8_t block[kOptionBlockBytes];
  EncodeOptionBlock(s.options, block);
  b.insert(b.end(), block, block + sizeof block);
  int present = 0;
  for (const auto& page : s.pages) {
    // Pages behind the first empty one are not written, as the list cannot express a gap.
    if (!page) break;
    Append16(b, 1);
    EncodeOptionBlock(*page, block);
    b.insert(b.end(), block, block + sizeof block);
    ++present;
  }
  if (present < kMaxOptionPages) Append16(b, 0);
  // The reader expects a map after any flag other than 0, so flag and map must agree: a map with
  // flag 0 is written with 1, and a flag without a map is written as 0.
  const uint16_t flag = s.map ? (s.mapFlag != 0 ? s.mapFlag : 1) : 0;
  Append16(b, flag);
  if (s.map) {
    uint8_t map[kConfigMapBytes];
    EncodeConfigMap(*s.map, map);
    b.insert(b.end(), map, map + sizeof map);
  }
  uint8_t options[kFileOptionsBytes];
  StoreFileOptions(s.fileOptions, options);
  b.insert(b.end(), options, options + sizeof options);
  // This version's layout always has the 12 range bytes, so an absent range is stored as a default
  // one.
  const TChecksumRange range = s.checksumRange.value_or(TChecksumRange{});
  Append32(b, static_cast<uint32_t>(range.start));
  Append32(b, static_cast<uint32_t>(range.end));
  Append32(b, static_cast<uint32_t>(range.flags));
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

}  // namespace zx::app
