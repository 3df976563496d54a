// A fixed-capacity stack of fixed-size records.
//
// The byte-code compiler keeps its open constructs on one, the fuse-code compiler its open
// groups. Push refuses a record when the stack is full and Pop when it is empty, so a caller
// learns of too deep a nesting or an unmatched close from the result.
#pragma once

#include <cstdint>
#include <memory>

class TRecStack {
 public:
  // Element size and capacity: 0 is taken as 1. The stack starts empty.
  TRecStack(uint16_t elementSize, uint16_t capacity);
  TRecStack(const TRecStack&) = delete;
  TRecStack& operator=(const TRecStack&) = delete;

  // Copies one element (element-size bytes) onto the stack: 1; 0 when the stack is full
  // (nothing is copied).
  int Push(const void* record);
  // Copies the top element out and removes it: 1; 0 when the stack is empty (nothing is
  // copied).
  int Pop(void* record);
  // Count 0: empty, not full.
  void Clear() { count_ = 0; }

  uint16_t ElementSize() const { return elementSize_; }
  uint16_t Capacity() const { return capacity_; }
  int Count() const { return count_; }
  int Full() const { return count_ == capacity_; }
  int Empty() const { return count_ == 0; }

 private:
  uint16_t elementSize_;
  uint16_t capacity_;
  std::unique_ptr<uint8_t[]> data_;
  int count_ = 0;  // 0..capacity
};
