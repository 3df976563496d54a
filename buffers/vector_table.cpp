#include "buffers/vector_table.h"

#include "buffers/buffer.h"

namespace {
int16_t ValidSize(int16_t size) {
  return size >= 1 ? size : int16_t{1};
}
}  // namespace

TVectorTable::TVectorTable(int16_t size, TBuffer* buffer)
    : recordSize(ValidSize(size)), data(buffer) {
  Reset(recordSize);
}

void TVectorTable::Reset(int16_t size) {
  recordSize = ValidSize(size);
  count = 0;
  capacity = kInitialCapacity;
  if (data) data->Resize(recordSize * capacity);
}

void TVectorTable::Grow() {
  ++count;
  if (count > capacity) {
    capacity += kGrowth;
    if (data) data->Resize(recordSize * capacity);
  }
}

int TVectorTable::Append(const char* record) {
  Insert(count, record);
  return count;
}

int TVectorTable::Insert(int index, const char* record) {
  if (index < 0 || index > count || !data) return 0;
  // The table never grows its buffer past 1 GB.
  if (count + 1 > capacity && int64_t{recordSize} * (capacity + kGrowth) > 0x40000000) return 0;
  Grow();
  if (index < count - 1) {
    TBufRange move{index * recordSize, (count - 1) * recordSize - 1, (index + 1) * recordSize};
    data->CopyBlock(&move);
  }
  data->Write(record, index * recordSize, recordSize);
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
  if (index < 0 || index >= count || !data) {
    out[0] = '\0';
    return 0;
  }
  data->Read(out, index * recordSize, recordSize);
  out[recordSize] = '\0';
  return 1;
}
