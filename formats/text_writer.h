// Gathers the text or bytes a writer produces and hands them to the output stream in large
// pieces; every piece handed over is checked, so a write error stops the writer.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>

namespace zx {

class TextWriter {
 public:
  explicit TextWriter(std::ostream& out) : out_(out), buf_(new char[kSize]), cap_(kSize) {}
  ~TextWriter() { Flush(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Room for at least n bytes at the end; Commit(end) keeps what was written up to `end`.
  char* Reserve(size_t n) {
    if (len_ + n > cap_) {
      Flush();
      if (n > cap_) {
        buf_.reset(new char[n]);
        cap_ = n;
      }
    }
    return buf_.get() + len_;
  }
  void Commit(const char* end) { len_ = static_cast<size_t>(end - buf_.get()); }
  void Put(const char* text, size_t n) {
    char* p = Reserve(n);
    std::memcpy(p, text, n);
    Commit(p + n);
  }
  // Hands everything over; false once any write failed.
  bool Flush() {
    if (len_ > 0 && ok_) {
      out_.write(buf_.get(), static_cast<std::streamsize>(len_));
      if (!out_.good()) ok_ = false;
    }
    len_ = 0;
    return ok_;
  }
  // False once a write failed (checked whenever a piece was handed over).
  bool Ok() const { return ok_; }

 private:
  static constexpr size_t kSize = size_t{64} << 10;
  std::ostream& out_;
  std::unique_ptr<char[]> buf_;
  size_t cap_;
  size_t len_ = 0;
  bool ok_ = true;
};

}  // namespace zx
