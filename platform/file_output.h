// An output stream straight onto a file descriptor, with a buffer of its own that large pieces
// pass by. The ranges written are handed to the kernel's writeback as they pile up, so that a
// final fsync of a large file waits for its last part only, not for all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

namespace zx {

class FileOutputBuffer : public std::streambuf {
 public:
  // Writes to `fd`, which the buffer does not own.
  explicit FileOutputBuffer(int fd);
  FileOutputBuffer(const FileOutputBuffer&) = delete;
  FileOutputBuffer& operator=(const FileOutputBuffer&) = delete;

  // Writes out what is buffered; false when this or any earlier write failed.
  bool Flush();
  // The errno of the first write that failed; 0 when none did.
  int ErrorNumber() const { return errno_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool WriteOut(const char* data, size_t n);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  uint64_t written_ = 0;        // bytes handed to the file so far
  uint64_t writebackFrom_ = 0;  // where the range not yet handed to writeback starts
  int errno_ = 0;
};

class FileOutput : public std::ostream {
 public:
  explicit FileOutput(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }
  FileOutputBuffer& Buffer() { return buffer_; }

 private:
  FileOutputBuffer buffer_;
};

}  // namespace zx
