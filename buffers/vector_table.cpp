/*
 * Keeps fixed-size records in the caller's buffer, record i starting at byte i times the record
 * size, and tracks used records apart from allocated ones. Single inserts and appends go through
 * InsertBlock, the one place that grows the buffer. Delete closes the gap without shrinking it,
 * and Assign empties the table, then refills it slice by slice through InsertBlock.
 */
#include "buffers/vector_table.h"

#include <vector>

#include "buffers/buffer.h"

TVectorTable::TVectorTable(int16_t size, TBuffer* buffer)
    : recordSize(size >= 1 ? size : int16_t{1}), data(buffer) {
  Reset(recordSize);
}

int TVectorTable::Reset(int16_t size) {
  if (size < 1) return 0;
  recordSize = size;
  count = 0;
  capacity = kInitialCapacity;
  if (data) data->Resize(recordSize * capacity);
  return 1;
}

int TVectorTable::Append(const char* record) {
  return Insert(count, record) ? count : 0;
}

int TVectorTable::Insert(int index, const char* record) {
  return InsertBlock(index, record, 1);
}

int TVectorTable::InsertBlock(int index, const char* records, int n) {
  if (index < 0 || index > count || n < 0 || !data || (n > 0 && !records)) return 0;
  if (n == 0) return 1;
  // Summed in 64 bits so that a large n cannot overflow before the limit is tested.
  const int64_t newCount = int64_t{count} + n;
  int64_t newCapacity = capacity;
  while (newCount > newCapacity)
    newCapacity += kGrowth;
  // Tested before any field changes; the limit also keeps the int byte offsets below from
  // overflowing.
  if (newCapacity * recordSize > kMaxBytes) return 0;
  if (newCapacity != capacity) {
    capacity = static_cast<int>(newCapacity);
    data->Resize(recordSize * capacity);
  }
  const int size = recordSize;
  if (index < count) {
    // The range end is inclusive: with size 10, count 5, index 2 and n 1, bytes 20 to 49 move to
    // 30. This has to precede the write, which would overwrite those records.
    TBufRange move{index * size, count * size - 1, (index + n) * size};
    data->CopyBlock(&move);
  }
  count = static_cast<int>(newCount);
  data->Write(records, index * size, n * size);
  return 1;
}

int TVectorTable::Delete(int index) {
  if (index < 0 || index >= count || !data) return 0;
  if (index < count - 1) {
    TBufRange move{(index + 1) * recordSize, count * recordSize - 1, index * recordSize};
    data->CopyBlock(&move);
  }
  --count;
  return 1;
}

int TVectorTable::Get(int index, char* out) const {
  if (!out) return 0;
  if (index < 0 || index >= count || !data) {
    out[0] = '\0';
    return 0;
  }
  data->Read(out, index * recordSize, recordSize);
  out[recordSize] = '\0';
  return 1;
}

int TVectorTable::Assign(const TVectorTable& other) {
  if (&other == this) return 1;
  if (!Reset(other.recordSize)) return 0;
  // A source without a buffer or records is a success that leaves this table empty.
  if (!other.data || other.count == 0) return 1;
  // In slices of about 1 MB.
  const int perSlice = (1 << 20) / recordSize + 1;
  std::vector<char> slice(static_cast<size_t>(perSlice) * static_cast<size_t>(recordSize));
  for (int done = 0; done < other.count;) {
    const int n = other.count - done < perSlice ? other.count - done : perSlice;
    other.data->Read(slice.data(), done * recordSize, n * recordSize);
    if (!InsertBlock(count, slice.data(), n)) {
      Reset(other.recordSize);
      return 0;
    }
    done += n;
  }
  return 1;
}
