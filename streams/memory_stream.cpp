/*
 * Byte storage behind a std::streambuf, so that the object streams read and write memory as they
 * do a file. MemoryBuf sets up no get or put area, so the inherited public calls end in the
 * overrides here, and pos_ alone says where the next read or write happens. MemoryStream attaches
 * its own buffer to the stream base in each constructor.
 */
#include "streams/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace zx {

MemoryBuf::MemoryBuf(const void* data, size_t size)
    : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

void MemoryBuf::SetBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  pos_ = 0;
}

MemoryBuf::int_type MemoryBuf::underflow() {
  if (pos_ >= bytes_.size()) return traits_type::eof();
  // The conversion goes through unsigned char, so a byte 0xFF answers 255 and cannot be taken for
  // eof.
  return traits_type::to_int_type(static_cast<char>(bytes_[pos_]));
}

MemoryBuf::int_type MemoryBuf::uflow() {
  if (pos_ >= bytes_.size()) return traits_type::eof();
  return traits_type::to_int_type(static_cast<char>(bytes_[pos_++]));
}

std::streamsize MemoryBuf::xsgetn(char* s, std::streamsize n) {
  if (n <= 0 || pos_ >= bytes_.size()) return 0;
  const size_t k = std::min(static_cast<size_t>(n), bytes_.size() - pos_);
  std::memcpy(s, bytes_.data() + pos_, k);
  pos_ += k;
  return static_cast<std::streamsize>(k);
}

std::streamsize MemoryBuf::showmanyc() {
  if (pos_ >= bytes_.size()) return -1;
  return static_cast<std::streamsize>(bytes_.size() - pos_);
}

MemoryBuf::int_type MemoryBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize MemoryBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  const size_t k = static_cast<size_t>(n);
  // The first test keeps kMaxSize - pos_ from wrapping; a write that would cross the limit stores
  // nothing at all.
  if (pos_ > kMaxSize || k > kMaxSize - pos_) return 0;
  // After a seek to 10 in a 4-byte array, writing 2 bytes makes it 12 long, with bytes 4 to 9
  // zero.
  if (pos_ + k > bytes_.size()) bytes_.resize(pos_ + k, 0);
  std::memcpy(bytes_.data() + pos_, s, k);
  pos_ += k;
  return n;
}

MemoryBuf::pos_type MemoryBuf::seekoff(off_type off, std::ios::seekdir dir,
                                       std::ios::openmode /*which*/) {
  off_type base = 0;
  if (dir == std::ios::cur)
    base = static_cast<off_type>(pos_);
  else if (dir == std::ios::end)
    base = static_cast<off_type>(bytes_.size());
  const off_type target = base + off;
  if (target < 0 || static_cast<size_t>(target) > kMaxSize) return pos_type(off_type(-1));
  pos_ = static_cast<size_t>(target);
  return pos_type(target);
}

MemoryBuf::pos_type MemoryBuf::seekpos(pos_type pos, std::ios::openmode which) {
  return seekoff(off_type(pos), std::ios::beg, which);
}

MemoryStream::MemoryStream() {
  Init(&mem_);
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : mem_(std::move(bytes)) {
  Init(&mem_);
}

MemoryStream::MemoryStream(const void* data, size_t size) : mem_(data, size) {
  Init(&mem_);
}

}  // namespace zx
