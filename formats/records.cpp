/*
 * Converts record lines of the Intel HEX, Motorola S, MOS Technology and Tektronix formats to and
 * from address, data and checksum fields, and packs HP 64000 records in binary. For the text
 * formats, Parse cleans the caller's line in place and hands it to ParseStripped, which checks
 * lengths before it decodes digits and then sets either the valid flag or an error flag. Build
 * writes a whole line, start character and CR LF included, into the caller's buffer. Format calls
 * Build and keeps the text without these, so the object describes the record just made.
 */
#include "formats/records.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/hex_text.h"
#include "streams/file_helpers.h"

namespace {

using zx::HexPair;
using zx::PutHexUpper;

// Only Tektronix lines are cleaned without folding, so their lower-case digits are still refused
// by TekDigit.
void Clean(char* text, bool upper) {
  StripNonPrintable(text);
  if (upper) ToUpperAscii(text);
}

// Decodes n pairs; false when a digit is not hexadecimal.
bool DecodePairs(const char* text, int n, uint8_t* out, unsigned* sum) {
  // Both loops share this index: the second one finishes the pairs that do not fill a block of
  // eight. When decoding fails, out may be partly written and *sum incomplete, so the callers must
  // drop both.
  int i = 0;
#if defined(__SSE2__)
  // Eight pairs at a time: each digit's value with its validity, then the pairs joined.
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 8 <= n; i += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i));
    const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));  // 'A'..'F' -> 'a'..'f'
    // The comparisons are signed, so characters from 0x80 on are negative and fail both ranges.
    // Digits are tested on the unfolded text, because folding would turn a control character such
    // as 0x10 into '0'.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
    // The masks pick one of two subtractions for each character: '7' gives 55 - 48 = 7, and 'C',
    // folded to 'c', gives 99 - 87 = 12.
    const __m128i value =
        _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
                     _mm_and_si128(letter, _mm_sub_epi8(folded, _mm_set1_epi8('a' - 10))));
    // Each 16-bit lane holds the high digit in its low byte and the low digit in its high byte.
    const __m128i joined = _mm_or_si128(
        _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0xFF)), 4), _mm_srli_epi16(value, 8));
    // For "3F" the lane holds 0x0F03 and is joined to 0x003F. No lane exceeds 255, so packing
    // loses nothing, and the eight bytes land in the lower half.
    const __m128i bytes = _mm_packus_epi16(joined, zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
    // The upper half is zero, so the whole sum gathers in the low lane, the one read after the
    // loop.
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
  }
  *sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums));
#endif
  for (; i < n; ++i) {
    // HexPair is negative for a pair that is not hexadecimal.
    const int b = HexPair(text + 2 * i);
    if (b < 0) return false;
    out[i] = static_cast<uint8_t>(b);
    *sum += static_cast<unsigned>(b);
  }
  return true;
}

// Writes n bytes as upper-case digit pairs at out and adds them to *sum; returns the end.
char* EncodePairs(char* out, const uint8_t* data, int n, unsigned* sum) {
  int i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: each nibble becomes '0' + n, plus 7 from 10 on.
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi8(0x0F);
  __m128i sums = zero;
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // The shift works on 16-bit lanes and drags bits of the upper byte into the lower one; the
    // mask removes them.
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(b, 4), low);
    const __m128i lo = _mm_and_si128(b, low);
    auto digits = [](__m128i v) {
      // A nibble of 11 becomes 11 + 48 + 7 = 66, which is 'B'.
      const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8(7));
      return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), letters);
    };
    // Interleaving puts each byte's high digit before its low one. The first half covers bytes 0
    // to 7, the second bytes 8 to 15.
    const __m128i first = digits(_mm_unpacklo_epi8(hi, lo));
    const __m128i second = digits(_mm_unpackhi_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), second);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(b, zero));
  }
  // Here all sixteen bytes count, eight in each lane, so both lanes are added.
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
  *sum += static_cast<unsigned>(lanes[0] + lanes[1]);
#endif
  for (; i < n; ++i) {
    *sum += data[i];
    PutHexUpper(out + 2 * i, data[i]);
  }
  // No terminating zero is written; the returned end is the only mark of the length.
  return out + 2 * n;
}

// A Tektronix digit's value: its code minus 48, minus a further 7 when that leaves more than 9;
// -1 for a character that is not an upper-case hexadecimal digit.
int TekDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- Intel HEX ------------------------------------------------------------------------------

void IntelHexRecord::Parse(char* line) {
  Clean(line, true);
  ParseStripped(line, std::strlen(line));
}

void IntelHexRecord::ParseStripped(const char* text, size_t n) {
  ClearFlags();
  if (n > 0 && text[0] == ':') {
    const int ll = n >= 3 ? HexPair(text + 1) : -1;
    if (ll < 0) {
      // Not even a length: the line is no record.
      if (n < 3)
        lengthError_ = true;
      else
        checksumError_ = true;
      return;
    }
    length_ = static_cast<uint8_t>(ll);
    // Behind the colon come 2 length, 4 address, 2 type and 2 checksum digits plus the data: a
    // length of 16 needs 42 characters. The test must precede the decoding, which reads as far as
    // the length says.
    if (n - 1 != static_cast<size_t>(2 * ll + 10)) {
      lengthError_ = true;
      return;
    }
    uint8_t head[3];
    unsigned sum = static_cast<unsigned>(ll);
    const int cc = HexPair(text + 9 + 2 * ll);
    if (!DecodePairs(text + 3, 3, head, &sum) || !DecodePairs(text + 9, ll, data_, &sum) ||
        cc < 0) {
      checksumError_ = true;
      return;
    }
    address_ = static_cast<uint16_t>(head[0] << 8 | head[1]);
    type_ = head[2];
    checksum_ = static_cast<uint8_t>(cc);
    // The checksum makes all bytes add up to 0 modulo 256. In ":0300300002337A1E" the bytes before
    // it add up to E2, and 100 - E2 is 1E in hexadecimal.
    if (static_cast<uint8_t>(-sum) != checksum_) checksumError_ = true;
    valid_ = !checksumError_;
    return;
  }
  // A line without the colon still counts as valid when the characters looked at are hexadecimal
  // digits or colons, and so does an empty one. Callers therefore have to look at the type as well
  // as the valid flag.
  type_ = kNotRecord;
  const size_t look = n < 517 ? n : 517;
  for (size_t i = 0; i < look; ++i) {
    const char c = text[i];
    if (c != ':' && zx::kHexNibble[static_cast<uint8_t>(c)] < 0) return;
  }
  valid_ = true;
}

uint8_t IntelHexRecord::Checksum() const {
  // Adds the stored fields in the same way as Build, so Format can use it for the checksum it
  // keeps.
  unsigned sum = length_ + (address_ >> 8) + (address_ & 0xFF) + type_;
  for (int i = 0; i < length_; ++i)
    sum += data_[i];
  return static_cast<uint8_t>(-sum);
}

// The caller's buffer needs 2 * length + 13 characters, at most 523. No terminating zero is added.
char* IntelHexRecord::Build(char* out, uint8_t length, uint16_t address, uint8_t type,
                            const uint8_t* data) {
  unsigned sum = length + (address >> 8) + (address & 0xFF) + type;
  *out++ = ':';
  out = PutHexUpper(out, length);
  out = PutHexUpper(out, static_cast<uint8_t>(address >> 8));
  out = PutHexUpper(out, static_cast<uint8_t>(address));
  out = PutHexUpper(out, type);
  out = EncodePairs(out, data, length, &sum);
  out = PutHexUpper(out, static_cast<uint8_t>(-sum));
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The fields are set directly, not by parsing: the kept text lacks the colon, and ParseStripped
// would take it for kNotRecord.
void IntelHexRecord::Format(uint8_t length, uint16_t address, uint8_t type, const uint8_t* data) {
  length_ = length;
  address_ = address;
  type_ = type;
  // With a length of 0 the data pointer is not read.
  if (length) std::memcpy(data_, data, length);
  checksum_ = Checksum();
  valid_ = true;
  lengthError_ = checksumError_ = false;
  char line[1 + 2 * 260 + 4];
  char* end = Build(line, length, address, type, data);
  text_.assign(line + 1, end - 2);
}

// ---- Motorola S -----------------------------------------------------------------------------

int SRecord::AddressBytes(char type) {
  // Other types give 0, so ParseStripped leaves their address at 0 and stores the bytes before the
  // checksum as data.
  return type == '1' ? 2 : type == '2' ? 3 : type == '3' ? 4 : 0;
}

void SRecord::Parse(char* text) {
  Clean(text, true);
  ParseStripped(text, std::strlen(text));
}

void SRecord::ParseStripped(const char* text, size_t n) {
  ClearFlags();
  address_ = 0;
  // The text begins with the type digit; the 'S' must be gone already. Any other first character
  // is kept as the type and flagged as a checksum error.
  if (n < 1 || text[0] < '0' || text[0] > '9') {
    type_ = n ? text[0] : 0;
    checksumError_ = true;
    return;
  }
  type_ = text[0];
  const int cc = n >= 3 ? HexPair(text + 1) : -1;
  if (n < 3) {
    lengthError_ = true;
    return;
  }
  if (cc < 0) {
    checksumError_ = true;
    return;
  }
  const int addressBytes = AddressBytes(type_);
  // The count covers address, data and checksum. A type 1 record with count 13 hexadecimal, which
  // is 19, needs 38 more characters and carries 16 data bytes. The second test keeps the data
  // length from going negative.
  if (n - 3 != static_cast<size_t>(2 * cc) || cc < addressBytes + 1) {
    lengthError_ = true;
    return;
  }
  unsigned sum = static_cast<unsigned>(cc);
  uint8_t address[4];
  const int dataLength = cc - 1 - addressBytes;
  const char* p = text + 3;
  // The last pair is the checksum; it stays out of the sum.
  const int kk = HexPair(p + 2 * (cc - 1));
  if (!DecodePairs(p, addressBytes, address, &sum) ||
      !DecodePairs(p + 2 * addressBytes, dataLength, data_, &sum) || kk < 0) {
    checksumError_ = true;
    return;
  }
  for (int i = 0; i < addressBytes; ++i)
    address_ = address_ << 8 | address[i];
  length_ = static_cast<uint8_t>(dataLength);
  checksum_ = static_cast<uint8_t>(kk);
  // The checksum is the complement of the sum's low byte: "9030000FC" adds up to 03, whose
  // complement is FC.
  if (static_cast<uint8_t>(~sum) != checksum_) checksumError_ = true;
  valid_ = !checksumError_;
}

char* SRecord::Build(char* out, uint8_t length, uint32_t address, char type, const uint8_t* data) {
  const int addressBytes = AddressBytes(type);
  // The count is written as one byte, so the length may be at most 252, 251 or 250 for types 1, 2
  // and 3.
  const unsigned count = static_cast<unsigned>(length + addressBytes + 1);
  unsigned sum = count;
  *out++ = 'S';
  *out++ = type;
  out = PutHexUpper(out, static_cast<uint8_t>(count));
  for (int i = addressBytes - 1; i >= 0; --i) {
    const auto b = static_cast<uint8_t>(address >> (8 * i));
    sum += b;
    out = PutHexUpper(out, b);
  }
  out = EncodePairs(out, data, length, &sum);
  out = PutHexUpper(out, static_cast<uint8_t>(~sum));
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The fields are filled by parsing the new text, which starts at the type digit as ParseStripped
// expects.
void SRecord::Format(uint8_t length, uint32_t address, char type, const uint8_t* data) {
  char line[2 + 2 * 262 + 4];
  char* end = Build(line, length, address, type, data);
  text_.assign(line + 1, end - 2);
  ParseStripped(text_.c_str(), text_.size());
}

// ---- MOS Technology -------------------------------------------------------------------------

void MosRecord::Parse(char* text) {
  Clean(text, true);
  ParseStripped(text, std::strlen(text));
}

void MosRecord::ParseStripped(const char* text, size_t n) {
  ClearFlags();
  const int ll = n >= 2 ? HexPair(text) : -1;
  if (ll < 0) {
    if (n < 2)
      lengthError_ = true;
    else
      checksumError_ = true;
    return;
  }
  length_ = static_cast<uint8_t>(ll);
  // A zero length is accepted however short the rest is; an address that is absent or unreadable
  // becomes 0.
  if (ll == 0) {
    // The end record: its other fields are not checked.
    const int hi = n >= 6 ? HexPair(text + 2) : -1;
    const int lo = n >= 6 ? HexPair(text + 4) : -1;
    address_ = hi >= 0 && lo >= 0 ? static_cast<uint16_t>(hi << 8 | lo) : 0;
    valid_ = true;
    return;
  }
  // The ten characters are 2 of length, 4 of address and 4 of checksum.
  if (n != static_cast<size_t>(2 * ll + 10)) {
    lengthError_ = true;
    return;
  }
  unsigned sum = static_cast<unsigned>(ll);
  uint8_t address[2];
  uint8_t check[2];
  // The checksum's own bytes must not enter the record's sum, so they are added here and dropped.
  unsigned ignored = 0;
  if (!DecodePairs(text + 2, 2, address, &sum) || !DecodePairs(text + 6, ll, data_, &sum) ||
      !DecodePairs(text + 6 + 2 * ll, 2, check, &ignored)) {
    checksumError_ = true;
    return;
  }
  address_ = static_cast<uint16_t>(address[0] << 8 | address[1]);
  checksum_ = static_cast<uint16_t>(check[0] << 8 | check[1]);
  // The checksum is the plain sum, cut to 16 bits: "010010AA00BB" has 01 + 00 + 10 + AA = BB.
  if (static_cast<uint16_t>(sum) != checksum_) checksumError_ = true;
  valid_ = !checksumError_;
}

uint16_t MosRecord::Checksum() const {
  unsigned sum = length_ + (address_ >> 8) + (address_ & 0xFF);
  for (int i = 0; i < length_; ++i)
    sum += data_[i];
  return static_cast<uint16_t>(sum);
}

char* MosRecord::Build(char* out, uint8_t length, uint16_t address, const uint8_t* data) {
  unsigned sum = length + (address >> 8) + (address & 0xFF);
  *out++ = ';';
  out = PutHexUpper(out, length);
  out = PutHexUpper(out, static_cast<uint8_t>(address >> 8));
  out = PutHexUpper(out, static_cast<uint8_t>(address));
  for (int i = 0; i < length; ++i) {
    sum += data[i];
    out = PutHexUpper(out, data[i]);
  }
  // High byte first, the order in which ParseStripped joins the two.
  out = PutHexUpper(out, static_cast<uint8_t>(sum >> 8));
  out = PutHexUpper(out, static_cast<uint8_t>(sum));
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The text kept has no ';', which is the form ParseStripped reads, so parsing it sets the fields
// and flags.
void MosRecord::Format(uint8_t length, uint16_t address, const uint8_t* data) {
  char line[1 + 2 * 260 + 4];
  char* end = Build(line, length, address, data);
  text_.assign(line + 1, end - 2);
  ParseStripped(text_.c_str(), text_.size());
}

// ---- Tektronix ------------------------------------------------------------------------------

void TekRecord::Parse(char* text) {
  Clean(text, false);
  ParseStripped(text, std::strlen(text));
}

void TekRecord::ParseStripped(const char* text, size_t n) {
  ClearFlags();
  // The header alone takes eight characters: 4 of address, 2 of length and 2 of header checksum.
  if (n < 8) {
    lengthError_ = true;
    return;
  }
  unsigned headSum = 0;
  int head[6];
  for (int i = 0; i < 6; ++i) {
    head[i] = TekDigit(text[i]);
    if (head[i] < 0) {
      checksumError_ = true;
      return;
    }
    // The sum runs over digit values, not bytes: the header "100010" gives 2 and needs the
    // checksum "02".
    headSum += static_cast<unsigned>(head[i]);
  }
  const int hh0 = TekDigit(text[6]);
  const int hh1 = TekDigit(text[7]);
  if (hh0 < 0 || hh1 < 0 || static_cast<uint8_t>(headSum) != (hh0 << 4 | hh1)) {
    checksumError_ = true;
    return;
  }
  address_ = static_cast<uint16_t>(head[0] << 12 | head[1] << 8 | head[2] << 4 | head[3]);
  length_ = static_cast<uint8_t>(head[4] << 4 | head[5]);
  // A zero length needs only a good header; anything behind it is ignored.
  if (length_ == 0) {
    valid_ = true;
    return;
  }
  // The division drops an odd last character, so a length of 16 accepts 42 or 43 characters. With
  // 8 or 9 the unsigned subtraction wraps to a huge number and cannot match.
  if ((n - 8) / 2 - 1 != length_ || n < 8 + 2 * static_cast<size_t>(length_) + 2) {
    lengthError_ = true;
    return;
  }
  unsigned dataSum = 0;
  const char* p = text + 8;
  for (int i = 0; i < length_; ++i) {
    const int hi = TekDigit(p[2 * i]);
    const int lo = TekDigit(p[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      checksumError_ = true;
      return;
    }
    // Digit values again: a byte FF adds 30, not 255. The total is compared modulo 256.
    dataSum += static_cast<unsigned>(hi + lo);
    data_[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  const int ss0 = TekDigit(p[2 * length_]);
  const int ss1 = TekDigit(p[2 * length_ + 1]);
  if (ss0 < 0 || ss1 < 0 || static_cast<uint8_t>(dataSum) != (ss0 << 4 | ss1))
    checksumError_ = true;
  valid_ = !checksumError_;
}

char* TekRecord::Build(char* out, uint8_t length, uint16_t address, const uint8_t* data) {
  *out++ = '/';
  // Remembers where the six header digits begin, so that their sum can be taken from the
  // characters just written.
  char* head = out;
  out = PutHexUpper(out, static_cast<uint8_t>(address >> 8));
  out = PutHexUpper(out, static_cast<uint8_t>(address));
  out = PutHexUpper(out, length);
  unsigned headSum = 0;
  for (int i = 0; i < 6; ++i)
    headSum += static_cast<unsigned>(TekDigit(head[i]));
  out = PutHexUpper(out, static_cast<uint8_t>(headSum));
  unsigned dataSum = 0;
  for (int i = 0; i < length; ++i) {
    dataSum += (data[i] >> 4) + (data[i] & 15);
    out = PutHexUpper(out, data[i]);
  }
  // An empty record ends after the header checksum, where ParseStripped stops as well.
  if (length) out = PutHexUpper(out, static_cast<uint8_t>(dataSum));
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// Parsing the text without its '/' also checks both sums that Build has written.
void TekRecord::Format(uint8_t length, uint16_t address, const uint8_t* data) {
  char line[1 + 2 * 260 + 4];
  char* end = Build(line, length, address, data);
  text_.assign(line + 1, end - 2);
  ParseStripped(text_.c_str(), text_.size());
}

// ---- HP 64000 -------------------------------------------------------------------------------

void HpRecord::Format(uint16_t count, uint32_t address, const uint8_t* data) {
  // Data beyond kMaxData is left out, so callers with more must look at the stored count.
  count_ = count > kMaxData ? kMaxData : count;
  address_ = address;
  // A count of 16 gives 21, and the record then starts with the bytes 00 15 00 10.
  const unsigned n = count_ + 5u;
  // The address goes out with its low half first, each half high byte first: 12345678 becomes 56
  // 78 12 34.
  const uint8_t head[8] = {
      static_cast<uint8_t>(n >> 8),        static_cast<uint8_t>(n),
      static_cast<uint8_t>(count_ >> 8),   static_cast<uint8_t>(count_),
      static_cast<uint8_t>(address >> 8),  static_cast<uint8_t>(address),
      static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
  };
  std::memcpy(bytes_, head, 8);
  // The data pointer is not read when the count is 0.
  if (count_) std::memcpy(bytes_ + 8, data, count_);
}
