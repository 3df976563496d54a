/*
 * Reads and writes the device-selection dialog's state as a byte string. Parsing walks a Reader
 * over the bytes front to back, stops at the first field that does not fit, and fills a local
 * state that replaces the caller's only at the end. Encoding writes the same fields in the same
 * order and cuts texts and history to the limits the parser enforces, so the two functions have to
 * be changed together.
 */
#include "app/seldev_state.h"

#include <algorithm>
#include <cstring>

#include "app/byte_output.h"
#include "streams/le_bytes.h"

namespace zx::app {

namespace {

constexpr char kIdText[] = "Select Device Dialog ID String";
constexpr size_t kIdBytes = sizeof kIdText - 1;
constexpr uint16_t kVersion = 1420;
constexpr char kClassName[] = "CStringArray";

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : b_(bytes) {}
  bool Take(size_t n, const uint8_t** out) {
    // at_ never exceeds the size, so this subtraction cannot wrap, whereas at_ + n could for a
    // huge n.
    if (b_.size() - at_ < n) return false;
    *out = b_.data() + at_;
    at_ += n;
    return true;
  }
  bool U16(uint16_t* v) {
    const uint8_t* p;
    if (!Take(2, &p)) return false;
    *v = le::Get16(p);
    return true;
  }
  bool U32(uint32_t* v) {
    const uint8_t* p;
    if (!Take(4, &p)) return false;
    *v = le::Get32(p);
    return true;
  }
  // Each count widens when its narrower form is all ones: byte 0xFF leads to a u16, and 0xFFFF
  // there to a u32. The limit is checked before the bytes are taken, and a text with a NUL inside
  // is refused.
  bool Counted(size_t limit, std::string* out) {
    const uint8_t* p;
    if (!Take(1, &p)) return false;
    uint32_t n = *p;
    if (n == 0xFF) {
      uint16_t n16;
      if (!U16(&n16)) return false;
      n = n16;
      if (n16 == 0xFFFF && !U32(&n)) return false;
    }
    if (n > limit || !Take(n, &p)) return false;
    if (std::memchr(p, 0, n) != nullptr) return false;
    out->assign(reinterpret_cast<const char*>(p), n);
    return true;
  }

 private:
  std::span<const uint8_t> b_;
  size_t at_ = 0;
};

// A text of at most kMaxHistoryText characters: its count in one byte, or FF and 16 bits.
void PutCounted(std::vector<uint8_t>& out, const std::string& text) {
  const size_t n = text.size();
  // A length of 255 needs the long form, because the byte 0xFF is the marker.
  if (n < 0xFF) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0xFF);
    Append16(out, static_cast<uint16_t>(n));
  }
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

bool ParseSelDevState(std::span<const uint8_t> bytes, SelDevState* out) {
  Reader r(bytes);
  const uint8_t* p;
  uint16_t version = 0;
  if (!r.Take(kIdBytes, &p) || std::memcmp(p, kIdText, kIdBytes) != 0) return false;
  if (!r.U16(&version) || version != kVersion) return false;
  SelDevState s;
  uint32_t type, vendor, device;
  if (!r.U32(&type) || !r.U32(&vendor) || !r.U32(&device)) return false;
  // Values from 0x80000000 up turn negative here and are refused by the range check below.
  s.typeChoice = static_cast<int32_t>(type);
  s.vendorIndex = static_cast<int32_t>(vendor);
  s.deviceIndex = static_cast<int32_t>(device);
  if (s.typeChoice < 0 || s.typeChoice >= kSelDevTypes || s.vendorIndex < 0 || s.deviceIndex < 0)
    return false;
  if (!r.Counted(kMaxSearchText, &s.searchText)) return false;
  uint16_t tag, schema, nameLength;
  // The name's length is compared before its bytes are taken, so memcmp reads exactly the 12
  // characters.
  if (!r.U16(&tag) || tag != 0xFFFF || !r.U16(&schema) || schema != 0 || !r.U16(&nameLength) ||
      nameLength != sizeof kClassName - 1 || !r.Take(nameLength, &p) ||
      std::memcmp(p, kClassName, nameLength) != 0)
    return false;
  uint16_t count16;
  uint32_t count;
  if (!r.U16(&count16)) return false;
  count = count16;
  if (count16 == 0xFFFF && !r.U32(&count)) return false;
  // Bounds the loop and the memory before any string is read.
  if (count > kMaxHistoryStored) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string text;
    if (!r.Counted(kMaxHistoryText, &text)) return false;
    s.history.push_back(std::move(text));
  }
  // Of 25 stored strings the first 5, the oldest, are dropped.
  if (s.history.size() > kHistoryShown)
    s.history.erase(s.history.begin(),
                    s.history.end() - static_cast<std::ptrdiff_t>(kHistoryShown));
  *out = std::move(s);
  return true;
}

std::vector<uint8_t> EncodeSelDevState(const SelDevState& s) {
  std::vector<uint8_t> out(kIdText, kIdText + kIdBytes);
  Append16(out, kVersion);
  Append32(out, static_cast<uint32_t>(s.typeChoice));
  Append32(out, static_cast<uint32_t>(s.vendorIndex));
  Append32(out, static_cast<uint32_t>(s.deviceIndex));
  PutCounted(out, s.searchText.substr(0, kMaxSearchText));
  Append16(out, 0xFFFF);
  Append16(out, 0);
  Append16(out, sizeof kClassName - 1);
  out.insert(out.end(), kClassName, kClassName + sizeof kClassName - 1);
  // The newest strings a file may hold: a longer history (a long session adds two strings at
  // each selection) would make a file the next start refuses.
  const size_t count = std::min<size_t>(s.history.size(), kMaxHistoryStored);
  // The count is at most 4096, so it never meets the 0xFFFF marker and the u32 form is not needed.
  Append16(out, static_cast<uint16_t>(count));
  // Starts behind the surplus: 4100 strings are written from index 4.
  for (size_t i = s.history.size() - count; i < s.history.size(); ++i)
    PutCounted(out, s.history[i].substr(0, kMaxHistoryText));
  return out;
}

}  // namespace zx::app
