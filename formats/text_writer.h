// Gathers the text or bytes a writer produces and hands them to the output stream in large
// pieces; every piece handed over is checked, so a write error stops the writer.
//
// A long output is handed over by a thread of its own. Once the first piece is out, the writer
// formats the next pieces into a ring of buffers while that thread writes the earlier ones, so
// that the formatting and the file system's work overlap. From then until Flush() returns, the
// stream belongs to that thread: the caller touches it again only after Flush().
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <ostream>

#include "platform/piece_ring.h"

namespace zx {

class TextWriter {
 public:
  // The most one Reserve may ask for.
  static constexpr size_t kMaxReserve = size_t{4} << 10;

  explicit TextWriter(std::ostream& out);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Room for at least n (at most kMaxReserve) bytes at the end; Commit(end) keeps what was
  // written up to `end`.
  char* Reserve(size_t n) {
    if (len_ + n > cap_) HandOver();
    return buf_ + len_;
  }
  void Commit(const char* end) { len_ = static_cast<size_t>(end - buf_); }
  // Any number of bytes.
  void Put(const char* text, size_t n);
  // Hands everything over and waits until it is written; false once any write failed.
  bool Flush();
  // False once a write failed (checked whenever a piece was handed over).
  bool Ok() const { return !failed_.load(std::memory_order_relaxed); }

 private:
  // The buffer is full: write it here (the first time) or pass it to the writing thread.
  void HandOver();
  void Write(const char* data, size_t n);
  bool StartRing();

  std::ostream& out_;
  std::unique_ptr<char[]> first_;
  std::unique_ptr<PieceRing> ring_;
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
  std::atomic<bool> failed_{false};
  bool ringTried_ = false;
};

}  // namespace zx
