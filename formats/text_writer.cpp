#include "formats/text_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zx {

namespace {
// The first buffer, written by the caller's thread: most outputs end within it.
constexpr size_t kFirstBytes = size_t{64} << 10;
// The ring the writing thread takes its pieces from: one huge page, so it costs one fault.
constexpr size_t kSlots = 4;
constexpr size_t kSlotBytes = size_t{512} << 10;
}  // namespace

TextWriter::TextWriter(std::ostream& out)
    : out_(out), first_(new char[kFirstBytes]), buf_(first_.get()), cap_(kFirstBytes) {}

TextWriter::~TextWriter() {
  Flush();
  // The thread stops before the members it uses go.
  ring_.reset();
}

void TextWriter::Write(const char* data, size_t n) {
  if (n == 0 || !Ok()) return;
  out_.write(data, static_cast<std::streamsize>(n));
  if (!out_.good()) failed_.store(true, std::memory_order_relaxed);
}

bool TextWriter::StartRing() {
  // Tried once: where no memory or thread can be had, the writer stays on this thread.
  if (ringTried_) return false;
  ringTried_ = true;
  try {
    ring_ = std::make_unique<PieceRing>(kSlots, kSlotBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // After a failure the pieces are dropped, so that the caller never waits for room.
  const bool running = ring_->Run([this](PieceRing& ring) {
    const char* data;
    size_t n;
    while (ring.Next(&data, &n)) {
      Write(data, n);
      ring.Release();
    }
  });
  if (!running) ring_.reset();
  return running;
}

void TextWriter::HandOver() {
  if (ring_) {
    ring_->Publish(len_);
  } else {
    // The first buffer is written here; the pieces after it go through the thread, or through
    // this buffer again where no thread can be had.
    Write(buf_, len_);
    if (!Ok() || !StartRing()) {
      len_ = 0;
      return;
    }
    cap_ = kSlotBytes;
  }
  buf_ = ring_->Claim();
  len_ = 0;
}

void TextWriter::Put(const char* text, size_t n) {
  while (n > 0) {
    const size_t k = std::min(n, kMaxReserve);
    char* p = Reserve(k);
    std::memcpy(p, text, k);
    Commit(p + k);
    text += k;
    n -= k;
  }
}

bool TextWriter::Flush() {
  if (!ring_) {
    Write(buf_, len_);
  } else {
    if (len_ > 0) {
      ring_->Publish(len_);
      buf_ = ring_->Claim();
    }
    ring_->WaitDrained();
  }
  len_ = 0;
  return Ok();
}

}  // namespace zx
