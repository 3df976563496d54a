// Builds object-stream bytes by hand, independently of the writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace zx::test {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes U8(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values)
    out.push_back(static_cast<uint8_t>(v));
  return out;
}
inline Bytes U16(int v) {
  return U8({v & 0xFF, (v >> 8) & 0xFF});
}
inline Bytes I32(int64_t v) {
  const auto u = static_cast<uint32_t>(v);
  return U8({static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
             static_cast<int>((u >> 16) & 0xFF), static_cast<int>(u >> 24)});
}
inline Bytes Chars(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
// A counted string; null gives the null marker.
inline Bytes Str(const char* s) {
  if (!s) return U8({0xFF});
  return U8({static_cast<int>(std::strlen(s))}) + Chars(s);
}
// An object record and the pointer forms.
inline Bytes Rec(const char* cls, const Bytes& fields) {
  return U8({'['}) + Str(cls) + fields + U8({']'});
}
inline Bytes New(const char* cls, const Bytes& fields) {
  return U8({0x02}) + Rec(cls, fields);
}
inline Bytes Ref(int id) {
  return U8({0x01}) + U16(id);
}
inline Bytes Null() {
  return U8({0x00});
}

// Records of the sample classes.
inline Bytes Value(int v) {
  return New("TValue", U16(v));
}
inline Bytes Leaf(int32_t n, const char* text) {
  return New("TSampleLeaf", I32(n) + Str(text));
}
inline Bytes List(std::initializer_list<Bytes> items, int32_t limit = -1, int32_t delta = 5) {
  Bytes body;
  for (const Bytes& item : items)
    body = body + item;
  const auto n = static_cast<int32_t>(items.size());
  return New("TSampleList", I32(n) + I32(limit < 0 ? n : limit) + I32(delta) + body);
}
inline Bytes Node(const char* label, const Bytes& parent, const Bytes& self, const Bytes& leaf,
                  const Bytes& shared, const Bytes& children) {
  return New("TSampleNode", Str(label) + parent + self + leaf + shared + children);
}

// The index holding the one key "Version" whose object takes 12 bytes at position 12,
// byte for byte.
inline Bytes VersionIndex() {
  return U8({0x02, 0x5B, 0x13}) + Chars("TResourceCollection") + U8({0x01, 0x00, 0x00, 0x00}) +
         U8({0x08, 0x00, 0x00, 0x00}) + U8({0x08, 0x00, 0x00, 0x00}) +
         U8({0x0C, 0x00, 0x00, 0x00}) + U8({0x0C, 0x00, 0x00, 0x00}) + U8({0x07}) +
         Chars("Version") + U8({0x00, 0x00, 0x00, 0x00}) + U8({0x5D});
}

// A whole resource block assembled by hand: header, the TValue 1420 under "Version"
// (12 bytes: 02 5B 06 "TValue" 8C 05 5D), the index.
inline Bytes VersionFile() {
  const Bytes object = U8({0x02, 0x5B, 0x06}) + Chars("TValue") + U8({0x8C, 0x05, 0x5D});
  const Bytes index = VersionIndex();
  const auto infoSize = static_cast<int32_t>(12 + object.size() + index.size() - 8);
  return Chars("FBPR") + I32(infoSize) + I32(24) + object + index;
}

// An executable image of `size` bytes: "MZ", bytes on the last page, page count.
inline Bytes Executable(int lastPage, int pages, size_t size) {
  Bytes image = Chars("MZ") + U16(lastPage) + U16(pages);
  image.resize(size, 0x90);
  return image;
}

}  // namespace zx::test
