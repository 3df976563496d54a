// Building POF images in tests, packet by packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zx::test {

class PofImage {
 public:
  // The packets' bytes after the header.
  std::vector<uint8_t> body;
  int packets = 0;

  PofImage& Packet(uint16_t tag, const std::vector<uint8_t>& bytes) {
    return PacketWithLength(tag, static_cast<uint32_t>(bytes.size()), bytes);
  }
  // A packet whose head claims `length` whatever follows.
  PofImage& PacketWithLength(uint16_t tag, uint32_t length, const std::vector<uint8_t>& bytes) {
    Put16(&body, tag);
    Put32(&body, length);
    body.insert(body.end(), bytes.begin(), bytes.end());
    ++packets;
    return *this;
  }
  PofImage& Text(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return Packet(tag, bytes);
  }
  PofImage& Security(uint16_t word) { return Packet(5, {static_cast<uint8_t>(word), 0}); }
  PofImage& Terminator(uint16_t check = 0) {
    return Packet(8, {static_cast<uint8_t>(check), static_cast<uint8_t>(check >> 8)});
  }
  // Tag 7: {first column, first row, columns, rows, mask, flags} then the data.
  PofImage& Rows(uint16_t col, uint16_t row, uint16_t cols, uint16_t rows, uint16_t mask,
                 uint16_t flags, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : {col, row, cols, rows, mask, flags})
      Put16(&bytes, w);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Packet(7, bytes);
  }
  // Tag 6 (8-byte head) or 17 (12-byte head) linear data.
  PofImage& Linear(uint16_t tag, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes(tag == 6 ? 8 : 12, 0);
    bytes[0] = 0x10;
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Packet(tag, bytes);
  }
  // Tag 10: n records of the given text each followed by a zero byte.
  PofImage& Vectors(const std::vector<std::string>& records) {
    std::vector<uint8_t> bytes;
    Put32(&bytes, static_cast<uint32_t>(records.size()));
    for (const std::string& r : records) {
      bytes.insert(bytes.end(), r.begin(), r.end());
      bytes.push_back(0);
    }
    return Packet(10, bytes);
  }

  // The whole image; `count` overrides the packet count of the header.
  std::vector<uint8_t> Bytes(int count = -1, const char* magic = "POF") const {
    std::vector<uint8_t> out(magic, magic + 3);
    out.push_back(0);
    Put32(&out, 65536);
    Put32(&out, static_cast<uint32_t>(count >= 0 ? count : packets));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  std::string Text() const {
    const std::vector<uint8_t> b = Bytes();
    return std::string(b.begin(), b.end());
  }

  static void Put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out->push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

}  // namespace zx::test
