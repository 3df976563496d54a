/*
 * Keeps the records back to back in one block allocated at construction, so the count alone
 * locates both the top record and the next free slot.
 */
#include "buffers/rec_stack.h"

#include <cstring>

TRecStack::TRecStack(uint16_t elementSize, uint16_t capacity)
    : elementSize_(elementSize ? elementSize : uint16_t{1}),
      capacity_(capacity ? capacity : uint16_t{1}),
      data_(std::make_unique<uint8_t[]>(size_t{elementSize_} * capacity_)) {}

int TRecStack::Push(const void* record) {
  if (count_ >= capacity_ || !record) return 0;
  std::memcpy(data_.get() + size_t{elementSize_} * static_cast<size_t>(count_), record,
              elementSize_);
  ++count_;
  return 1;
}

int TRecStack::Pop(void* record) {
  // A null target also answers 0 and leaves the top record in place.
  if (count_ == 0 || !record) return 0;
  --count_;
  std::memcpy(record, data_.get() + size_t{elementSize_} * static_cast<size_t>(count_),
              elementSize_);
  return 1;
}
