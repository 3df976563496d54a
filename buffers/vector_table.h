// The store of function-test vectors: fixed-size records (one pin letter per device pin, pin 1
// first, no terminator) kept back to back in a TBuffer owned by the caller. The JEDEC and POF
// readers fill it, their writers and the function test read it, the vector editor edits it.
//
// Invariant: after every resize the buffer's size is record size x capacity. Every index and
// record size given is checked; a refused call changes nothing.
#pragma once

#include <cstdint>

class TBuffer;

class TVectorTable {
 public:
  static constexpr int kInitialCapacity = 500;
  static constexpr int kGrowth = 100;
  static constexpr int16_t kMaxRecordSize = 32767;
  // The most bytes the table lets its buffer grow to.
  static constexpr int64_t kMaxBytes = 0x40000000;

  // Record size 1..32767 (others count as 1); count 0, capacity 500, the buffer resized to
  // record size x 500 bytes.
  TVectorTable(int16_t recordSize, TBuffer* data);

  // New record size, count 0, capacity 500, the buffer resized to record size x 500. 1 done;
  // 0 for a record size below 1 (nothing changes).
  int Reset(int16_t recordSize);
  // Appends a record (record-size bytes); the new count, or 0 when refused.
  int Append(const char* record);
  // Inserts a record at index 0..count, moving the records from the index up by one. 1 done;
  // 0 for an index outside 0..count, a null record, no buffer, or a buffer that would pass
  // kMaxBytes.
  int Insert(int index, const char* record);
  // Inserts n records (n x record size bytes, back to back) at index 0..count as n single
  // inserts at index, index + 1, ... would. 1 done (also for n = 0); 0 as Insert refuses.
  int InsertBlock(int index, const char* records, int n);
  // Removes the record at the index; 1 done, 0 for an index outside 0..count - 1.
  int Delete(int index);
  // Copies record i into out (record size + 1 bytes) with a NUL after it; 1 done, 0 (out
  // holds an empty text) for an index outside 0..count - 1.
  int Get(int index, char* out) const;
  // Makes this table hold the other's record size and vectors. 1 done, 0 when refused (this
  // table is then empty with the other's record size).
  int Assign(const TVectorTable& other);

  int16_t recordSize;
  TBuffer* data;  // not owned
  int count = 0;
  int capacity = 0;
};
