// Builders of the records of the text and HP 64000 formats, written apart from the program's
// own: each record's fields and checksum as the format defines them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zx::test {

inline std::string Hex2(unsigned v) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", v & 0xFF);
  return s;
}

// ":" LL AAAA TT data CC, CR LF.
inline std::string Intel(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::string s = ":" + Hex2(static_cast<unsigned>(data.size())) + Hex2(address >> 8) +
                  Hex2(address) + Hex2(type);
  for (uint8_t b : data) {
    s += Hex2(b);
    sum += b;
  }
  return s + Hex2(0x100 - (sum & 0xFF)) + "\r\n";
}

// "S" T CC address data KK, CR LF; the address in `addressBytes` bytes.
inline std::string Srec(char type, unsigned address, int addressBytes,
                        const std::vector<uint8_t>& data) {
  unsigned count = static_cast<unsigned>(data.size() + addressBytes + 1);
  unsigned sum = count;
  std::string s = std::string("S") + type + Hex2(count);
  for (int i = addressBytes - 1; i >= 0; --i) {
    s += Hex2(address >> (8 * i));
    sum += (address >> (8 * i)) & 0xFF;
  }
  for (uint8_t b : data) {
    s += Hex2(b);
    sum += b;
  }
  return s + Hex2(~sum) + "\r\n";
}

// ";" LL AAAA data CCCC, CR LF.
inline std::string Mos(unsigned address, const std::vector<uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
  std::string s =
      ";" + Hex2(static_cast<unsigned>(data.size())) + Hex2(address >> 8) + Hex2(address);
  for (uint8_t b : data) {
    s += Hex2(b);
    sum += b;
  }
  return s + Hex2(sum >> 8) + Hex2(sum) + "\r\n";
}

// "/" AAAA LL HH data SS, CR LF (no SS without data).
inline std::string Tek(unsigned address, const std::vector<uint8_t>& data) {
  const std::string head =
      Hex2(address >> 8) + Hex2(address) + Hex2(static_cast<unsigned>(data.size()));
  auto digits = [](const std::string& t) {
    unsigned s = 0;
    for (char c : t)
      s += static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    return s;
  };
  std::string body;
  for (uint8_t b : data)
    body += Hex2(b);
  return "/" + head + Hex2(digits(head)) + body + (data.empty() ? "" : Hex2(digits(body))) + "\r\n";
}

// One straight ASCII hex line: lower-case pairs separated by one space, CR LF.
inline std::string AsciiHexLine(const std::vector<uint8_t>& data) {
  std::string s;
  for (uint8_t b : data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    if (!s.empty()) s += ' ';
    s += pair;
  }
  return s + "\r\n";
}

// The HP 64000 header as the writer puts it, with its transfer address (low word, then high
// word, each big-endian) and the format code at bytes 18 and 19.
inline std::string HpHeader(uint32_t transfer = 0x8000, uint8_t code = 7) {
  std::string h = "Programmer 99~2000";
  for (unsigned v : {0u, unsigned{code}, 0u, 8u, 0u, 8u, transfer >> 8, transfer, transfer >> 24,
                     transfer >> 16})
    h.push_back(static_cast<char>(v & 0xFF));
  return h;
}

// An HP 64000 data record: length word (count + 5 + extra), count, address low word, address
// high word, all big-endian, then the data.
inline std::string HpRecord(uint32_t address, const std::vector<uint8_t>& data, int extra = 0) {
  const unsigned n = static_cast<unsigned>(data.size()) + 5 + static_cast<unsigned>(extra);
  std::string r;
  for (unsigned v :
       {n >> 8, n, static_cast<unsigned>(data.size() >> 8), static_cast<unsigned>(data.size()),
        address >> 8, address, address >> 24, address >> 16})
    r.push_back(static_cast<char>(v & 0xFF));
  for (uint8_t b : data)
    r.push_back(static_cast<char>(b));
  return r;
}

}  // namespace zx::test
