// Pieces of a byte stream passed in order from one thread to another through a ring of
// buffers, so that producing the pieces (formatting text, reading a file) and consuming them
// (writing the file, parsing the text) overlap. The ring runs one worker thread, which takes
// either side; the thread that made the ring takes the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/large_memory.h"

namespace zx {

class PieceRing {
 public:
  // The ring's memory is taken at once; throws std::bad_alloc when there is none.
  PieceRing(size_t slots, size_t slotBytes);
  // Closes the ring for both sides and waits for the worker; pieces not yet taken are dropped.
  ~PieceRing();
  PieceRing(const PieceRing&) = delete;
  PieceRing& operator=(const PieceRing&) = delete;

  // Starts the worker; false (and no worker) when no thread can be had.
  bool Run(std::function<void(PieceRing&)> work);
  size_t SlotBytes() const { return slotBytes_; }

  // Producer: the next slot to fill (SlotBytes() long) once it is free; nullptr once the
  // consumer closed the ring.
  char* Claim();
  // Producer: passes the slot claimed last, holding `length` bytes.
  void Publish(size_t length);
  // Producer: no more pieces follow.
  void Finish();
  // Producer: waits until the consumer has released every piece published.
  void WaitDrained();

  // Consumer: waits for the next piece; false when the producer finished and every piece was
  // taken. The piece stays valid until Release().
  bool Next(const char** data, size_t* length);
  void Release();
  // Consumer: takes no more pieces; a producer waiting for room gets nullptr.
  void Close();

 private:
  char* Slot(uint64_t piece) const;

  LargeBlock memory_;
  size_t slots_;
  size_t slotBytes_;
  std::unique_ptr<size_t[]> lengths_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t published_ = 0;  // pieces passed to the consumer
  uint64_t released_ = 0;   // pieces the consumer is done with
  bool finished_ = false;
  bool closed_ = false;
  std::thread worker_;
};

}  // namespace zx
