// Object streams over memory: for tests, fuzzing and the build-time tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <vector>

#include "streams/object_stream.h"

namespace zx {

// A stream buffer over a growable byte array with one position for reading and writing, as
// a file has. Seeking past the end is allowed; writing there fills the gap with zeros.
class MemoryBuf : public std::streambuf {
 public:
  // The largest size the buffer grows to; positions beyond it cannot be reached.
  static constexpr size_t kMaxSize = size_t{1} << 30;

  MemoryBuf() = default;
  explicit MemoryBuf(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryBuf(const void* data, size_t size);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void SetBytes(std::vector<uint8_t> bytes);  // position back to 0

 protected:
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  std::streamsize showmanyc() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios::openmode which) override;

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// An object stream (both ways) over its own MemoryBuf.
class MemoryStream : public iopstream {
 public:
  MemoryStream();
  explicit MemoryStream(std::vector<uint8_t> bytes);
  MemoryStream(const void* data, size_t size);

  MemoryBuf& Buf() { return mem_; }
  const std::vector<uint8_t>& Bytes() const { return mem_.Bytes(); }

 private:
  MemoryBuf mem_;
};

}  // namespace zx
