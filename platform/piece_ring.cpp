/*
 * Hands pieces between two threads by two counters that only grow: published_ and released_,
 * guarded with the flags by one mutex. The producer repeats Claim, fill, Publish and ends with
 * Finish; the consumer repeats Next, read, Release. Slots are filled and read outside the mutex,
 * as the counters keep the two sides apart.
 */
#include "platform/piece_ring.h"

#include <system_error>

namespace zx {

PieceRing::PieceRing(size_t slots, size_t slotBytes)
    : memory_(AllocateLarge(slots * slotBytes)),
      slots_(slots),
      slotBytes_(slotBytes),
      lengths_(new size_t[slots]()) {}

PieceRing::~PieceRing() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    closed_ = true;
  }
  // The worker's function must return once Claim or Next reports the close, or the join never
  // ends.
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool PieceRing::Run(std::function<void(PieceRing&)> work) {
  try {
    // Once per ring: assigning over a joinable thread terminates the program.
    worker_ = std::thread([this, work = std::move(work)] { work(*this); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

char* PieceRing::Slot(uint64_t piece) const {
  return reinterpret_cast<char*>(memory_.get()) + (piece % slots_) * slotBytes_;
}

char* PieceRing::Claim() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With 4 slots, 6 published and 2 released the ring is full; piece 6 waits for slot 2.
  changed_.wait(lock, [this] { return closed_ || published_ - released_ < slots_; });
  return closed_ ? nullptr : Slot(published_);
}

void PieceRing::Publish(size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    lengths_[published_ % slots_] = length;
    ++published_;
  }
  changed_.notify_all();
}

void PieceRing::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void PieceRing::WaitDrained() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Also returns on a close, with pieces possibly unread.
  changed_.wait(lock, [this] { return closed_ || released_ == published_; });
}

bool PieceRing::Next(const char** data, size_t* length) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return closed_ || released_ < published_ || finished_; });
  if (closed_ || released_ == published_) return false;
  *data = Slot(released_);
  *length = lengths_[released_ % slots_];
  return true;
}

void PieceRing::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (released_ < published_) ++released_;
  }
  changed_.notify_all();
}

void PieceRing::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace zx
