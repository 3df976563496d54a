// The store of function-test vectors: fixed-size records (one pin letter per device pin) kept
// back to back in a TBuffer owned by the caller.
#pragma once

#include <cstdint>

class TBuffer;

class TVectorTable {
 public:
  static constexpr int kInitialCapacity = 500;
  static constexpr int kGrowth = 100;

  // Record size 1..32767 (others count as 1); the buffer is resized to size x 500 bytes.
  TVectorTable(int16_t recordSize, TBuffer* data);

  // New record size, count 0, capacity 500, the buffer resized to record size x 500.
  void Reset(int16_t recordSize);
  // Appends a record (record-size bytes); returns the new count.
  int Append(const char* record);
  // Inserts a record at index 0..count, moving the records from the index up by one. 1 done,
  // 0 for an index outside 0..count or when the buffer would pass 1 GB.
  int Insert(int index, const char* record);
  // Removes the record at the index; 1 done, 0 for an index outside 0..count - 1.
  int Delete(int index);
  // Copies record i into out (record size + 1 bytes) with a NUL after it; 1 done, 0 (out empty)
  // for an index outside 0..count - 1.
  int Get(int index, char* out) const;

  int16_t recordSize;
  TBuffer* data;  // not owned
  int count = 0;
  int capacity = 0;

 private:
  void Grow();
};
