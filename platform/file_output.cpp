#include "platform/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zx {

namespace {
// Small on purpose: fresh memory costs more to fault in than the system calls it saves.
constexpr size_t kBufferBytes = size_t{64} << 10;
// How much is written before it is handed to writeback.
constexpr uint64_t kWritebackBytes = uint64_t{2} << 20;
}  // namespace

FileOutputBuffer::FileOutputBuffer(int fd) : fd_(fd), buffer_(new char[kBufferBytes]) {
  setp(buffer_.get(), buffer_.get() + kBufferBytes);
}

bool FileOutputBuffer::WriteOut(const char* data, size_t n) {
  if (errno_ != 0) return false;
  while (n > 0) {
    const ssize_t w = write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      errno_ = w < 0 ? errno : EIO;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
    written_ += static_cast<uint64_t>(w);
  }
  if (written_ - writebackFrom_ >= kWritebackBytes) {
    // Only a hint: a failure here shows again in the fsync that ends the file.
    sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                    static_cast<off_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
  }
  return true;
}

bool FileOutputBuffer::Flush() {
  const size_t n = static_cast<size_t>(pptr() - pbase());
  const bool ok = WriteOut(pbase(), n);
  setp(buffer_.get(), buffer_.get() + kBufferBytes);
  return ok && errno_ == 0;
}

FileOutputBuffer::int_type FileOutputBuffer::overflow(int_type c) {
  if (!Flush()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize FileOutputBuffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  const auto count = static_cast<size_t>(n);
  const auto room = static_cast<size_t>(epptr() - pptr());
  if (count <= room) {
    std::memcpy(pptr(), s, count);
    pbump(static_cast<int>(count));
    return n;
  }
  // Larger than the room left: what is buffered goes first, then the rest straight through
  // when it would fill the buffer anyway.
  if (!Flush()) return 0;
  if (count >= kBufferBytes) return WriteOut(s, count) ? n : 0;
  std::memcpy(pptr(), s, count);
  pbump(static_cast<int>(count));
  return n;
}

int FileOutputBuffer::sync() {
  return Flush() ? 0 : -1;
}

}  // namespace zx
