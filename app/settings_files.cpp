/*
 * Converts the per-user settings between structures and little-endian bytes, and reads or replaces
 * whole files. The parsers and encoders touch no disk: bytes from ReadFileBounded can go to a
 * parser, and an encoder's result to WriteFileReplacing. Each parser shares one layout with its
 * encoder, so a change on one side needs the same change on the other. No state is kept between
 * calls.
 */
#include "app/settings_files.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/replacement_file.h"
#include "streams/le_bytes.h"

namespace zx::app {

namespace {

// Fourteen characters and the terminating NUL fill the 15 bytes exactly, so the NUL is written and
// compared as part of the magic.
constexpr char kRecentMagic[kRecentMagicBytes] = "ZXR7RecentFile";

// A NUL-terminated text inside a fixed field; empty when the field has no terminator.
std::string FieldText(const uint8_t* field, size_t size) {
  const void* end = std::memchr(field, 0, size);
  if (end == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(field),
                     static_cast<size_t>(static_cast<const uint8_t*>(end) - field));
}

// Appends exactly size bytes whatever the text, so the next field keeps its offset. The zero fill
// supplies the terminator: 259 characters fit a 260-byte field, while 260 leave it all zero, which
// FieldText reads as empty.
void PutField(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  const size_t at = out.size();
  out.resize(at + size, 0);
  if (text.size() < size && text.find('\0') == std::string::npos)
    std::memcpy(out.data() + at, text.data(), text.size());
}

void PutName(std::vector<uint8_t>& out, const std::string& name) {
  // An overlong name becomes length 0 instead of being cut, so the entry still takes its place in
  // the file.
  const size_t n = name.size() <= kMaxRecentName ? name.size() : 0;
  out.push_back(static_cast<uint8_t>(n));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

bool ReadFileBounded(const std::string& path, size_t maxBytes, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return false;
  in.seekg(0, std::ios::beg);
  out->assign(static_cast<size_t>(size), 0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) return false;
  return true;
}

bool WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes) {
  ReplacementFile file(path);
  if (!file.Opened()) return false;
  file.Stream().write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
  return file.Commit();
}

bool ParseLptNum(std::span<const uint8_t> bytes, TPortSettings* out) {
  if (bytes.size() < kLptNumBytes) return false;
  const uint8_t* p = bytes.data();
  if (le::Get16(p) != kSettingsVersion) return false;
  // The fields go into a local first, so a value out of range leaves *out untouched.
  TPortSettings s;
  s.portIndex = le::Get16(p + 2);
  s.autoSearch = le::Get16(p + 4);
  s.ioAddress = le::Get32(p + 6);
  if (s.portIndex > kPortIndexCustom || s.autoSearch > 1 || s.ioAddress > kMaxIoAddress)
    return false;
  *out = s;
  return true;
}

std::vector<uint8_t> EncodeLptNum(const TPortSettings& s) {
  std::vector<uint8_t> out(kLptNumBytes);
  le::Put16(out.data(), kSettingsVersion);
  le::Put16(out.data() + 2, s.portIndex);
  le::Put16(out.data() + 4, s.autoSearch);
  le::Put32(out.data() + 6, s.ioAddress);
  return out;
}

bool ParseFileDir(std::span<const uint8_t> bytes, FileFolders* out) {
  if (bytes.size() < kFileDirBytes) return false;
  out->dataFolder = FieldText(bytes.data(), kFolderFieldBytes);
  out->projectFolder = FieldText(bytes.data() + kFolderFieldBytes, kFolderFieldBytes);
  return true;
}

std::vector<uint8_t> EncodeFileDir(const FileFolders& folders) {
  std::vector<uint8_t> out;
  PutField(out, folders.dataFolder, kFolderFieldBytes);
  PutField(out, folders.projectFolder, kFolderFieldBytes);
  return out;
}

bool ParseRecentFile(std::span<const uint8_t> bytes, RecentLists* out) {
  out->dataFiles.Clear();
  out->projects.Clear();
  if (bytes.size() < kRecentMagicBytes ||
      std::memcmp(bytes.data(), kRecentMagic, kRecentMagicBytes) != 0)
    return false;
  size_t at = kRecentMagicBytes;
  // Empty entries count too: entries 0 to 3 are data files and 4 to 7 projects, even when some
  // have length 0.
  for (int entry = 0; entry < 2 * RecentList::kEntries; ++entry) {
    // The position never passes the end, so this subtraction cannot wrap.
    if (bytes.size() - at < 2) break;
    const size_t n = le::Get16(bytes.data() + at);
    at += 2;
    if (n > kMaxRecentName || n > bytes.size() - at) break;
    const char* text = reinterpret_cast<const char*>(bytes.data() + at);
    if (std::memchr(text, 0, n) != nullptr) break;
    at += n;
    if (n == 0) continue;
    RecentList& list = entry < RecentList::kEntries ? out->dataFiles : out->projects;
    list.Add(std::string(text, n));
  }
  return true;
}

std::vector<uint8_t> EncodeRecentFile(const RecentLists& lists) {
  std::vector<uint8_t> out(kRecentMagic, kRecentMagic + kRecentMagicBytes);
  for (const RecentList* list : {&lists.dataFiles, &lists.projects}) {
    // Writes from the last slot down to slot 0, empty slots included, so the projects begin at the
    // fifth entry, where ParseRecentFile expects them.
    for (int i = RecentList::kEntries - 1; i >= 0; --i)
      PutName(out, list->At(i));
  }
  return out;
}

}  // namespace zx::app
