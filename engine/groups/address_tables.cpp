/*
 * Maps ranges of device words onto device and buffer addresses through fixed segment tables looked
 * up by id. A walker first checks a table in Build and lays its segments end to end as packed byte
 * offsets. Begin then finds the segment holding the first word, and repeated Next calls move
 * through the following segments. Each step publishes the current addresses through the buffers
 * given to Bind and returns the number of bytes that can be handled before the next segment
 * starts.
 */
#include "engine/groups/address_tables.h"

#include <algorithm>

#include "engine/kernel/kernel_state.h"

namespace {

// Id 1: 2 MB from device address 0, and 64 KB of device address 0x1F0000 held after it.
constexpr int32_t kDevice1[] = {2, 0, 0x1F0000};
// Element 0 of a list is its segment count, so the segments themselves are numbered from 1.
constexpr int32_t kSizes1[] = {2, 0x200000, 0x10000};
constexpr int32_t kBuffer1[] = {2, 0, 0x200000};
// Id 7: three segments one after another.
constexpr int32_t kDevice7[] = {3, 0, 0x100000, 0x200000};
constexpr int32_t kSizes7[] = {3, 0x100000, 0x100000, 0x2000};
// Id 25: 16 KB from device address 0, and a 256-byte region at device address 0 held at
// buffer address 0xF00000.
constexpr int32_t kDevice25[] = {2, 0, 0};
constexpr int32_t kSizes25[] = {2, 0x4000, 0x100};
constexpr int32_t kBuffer25[] = {2, 0, 0xF00000};

// A null third list places the segments back to back in the buffer; a null fourth list means page
// size 1.
constexpr TAddrTable kTables[] = {
    {1, kDevice1, kSizes1, kBuffer1, nullptr},
    {7, kDevice7, kSizes7, nullptr, nullptr},
    {25, kDevice25, kSizes25, kBuffer25, nullptr},
};

}  // namespace

const TAddrTable* FindAddressTable(int id) {
  if (id < kFirstAddressTable || id > kLastAddressTable) return nullptr;
  for (const TAddrTable& table : kTables)
    if (table.id == id) return &table;
  return nullptr;
}

bool TAddrTableWalker::Build(const TAddrTable& table, int16_t wordBytes, int32_t bufferSize,
                             std::string* problem) {
  auto fail = [problem](const char* why) {
    if (problem) *problem = why;
    return false;
  };
  // n_ stays 0 until all checks pass, so after a failed Build the walker has no segments and Begin
  // answers -1.
  table_ = table;
  built_ = false;
  w_ = std::max<int16_t>(wordBytes, 1);
  n_ = 0;
  cumulative_.clear();
  if (table.deviceAddresses == nullptr || table.sizes == nullptr) return fail("a list is missing");
  const int n = table.sizes[0];
  // The counts must agree before the loop, which indexes all the lists with the same i.
  if (n < 1 || n > kMaxSegments || table.deviceAddresses[0] != n ||
      (table.bufferAddresses && table.bufferAddresses[0] != n) ||
      (table.pageSizes && table.pageSizes[0] != n)) {
    return fail("the segment counts are not 1 to 8 or differ between the lists");
  }
  // Slot 0 is unused and slot n + 1 holds the total, so segment i spans cumulative_[i] up to but
  // excluding cumulative_[i + 1]. Table 1 gives 0, 0x200000 and 0x210000 in slots 1 to 3.
  cumulative_.assign(static_cast<size_t>(n) + 2, 0);
  int64_t offset = 0;
  for (int i = 1; i <= n; ++i) {
    const int64_t size = table.sizes[i];
    const int64_t device = table.deviceAddresses[i];
    const int64_t buffer = table.bufferAddresses ? table.bufferAddresses[i] : offset;
    if (size <= 0 || size % w_ != 0) return fail("a segment size is not a whole number of words");
    if (device < 0 || device % w_ != 0 || buffer < 0 || buffer % w_ != 0)
      return fail("a segment address is not on a word boundary");
    if (buffer + size > bufferSize) return fail("a segment lies outside the buffer");
    if (table.pageSizes && table.pageSizes[i] <= 0) return fail("a page size is not positive");
    cumulative_[static_cast<size_t>(i)] = static_cast<int32_t>(offset);
    offset += size;
    // Checked on each round because the offsets are stored as 32-bit values.
    if (offset > INT32_MAX) return fail("the segments are too large");
  }
  cumulative_[static_cast<size_t>(n) + 1] = static_cast<int32_t>(offset);
  n_ = static_cast<int16_t>(n);
  built_ = true;
  return true;
}

void TAddrTableWalker::Bind(TKernelBuf* address, TKernelBuf* bufAddress, TKernelBuf* sysPage) {
  address_ = address;
  bufAddress_ = bufAddress;
  sysPage_ = sysPage;
}

int TAddrTableWalker::SegmentOf(int64_t offset) const {
  for (int i = 1; i <= n_; ++i) {
    if (offset >= cumulative_[static_cast<size_t>(i)] &&
        offset < cumulative_[static_cast<size_t>(i) + 1]) {
      return i;
    }
  }
  return 0;
}

// The device address is published in words but the buffer address in bytes. With table 1 and
// 2-byte words, the start of segment 2 gives address 0xF8000 and buffer address 0x200000.
void TAddrTableWalker::SetVariables(int i, int64_t offsetInSegment) {
  const int64_t device = table_.deviceAddresses[i] + offsetInSegment;
  const int64_t buffer =
      (table_.bufferAddresses ? table_.bufferAddresses[i] : cumulative_[static_cast<size_t>(i)]) +
      offsetInSegment;
  if (address_) address_->SetValue(static_cast<uint32_t>(device / w_));
  if (bufAddress_) bufAddress_->SetValue(static_cast<uint32_t>(buffer));
  if (sysPage_)
    sysPage_->SetValue(static_cast<uint32_t>(table_.pageSizes ? table_.pageSizes[i] : 1));
}

// Both word numbers are inclusive. With table 1 and 2-byte words, 0xFFFFF to 0x100000 is 4 bytes:
// Begin returns 2 from segment 1, Next returns 2 from segment 2, then 0.
int32_t TAddrTableWalker::Begin(int32_t startWord, int32_t endWord) {
  current_ = 0;
  remaining_ = 0;
  chunk_ = 0;
  if (n_ == 0 || startWord < 0 || endWord < startWord) return -1;
  const int64_t start = static_cast<int64_t>(startWord) * w_;
  const int64_t end = (static_cast<int64_t>(endWord) + 1) * w_;
  if (end > PackedBytes()) return -1;
  const int i = SegmentOf(start);
  if (i == 0) return -1;
  startOffset_ = static_cast<int32_t>(start);
  remaining_ = static_cast<int32_t>(end - start);
  current_ = static_cast<int16_t>(i);
  const int64_t into = start - cumulative_[static_cast<size_t>(i)];
  SetVariables(i, into);
  chunk_ = static_cast<int32_t>(
      std::min<int64_t>(remaining_, cumulative_[static_cast<size_t>(i) + 1] - start));
  return chunk_;
}

// Completes the chunk returned last, so call it only after that chunk has been handled. 0 means
// the range is finished.
int32_t TAddrTableWalker::Next() {
  remaining_ -= chunk_;
  chunk_ = 0;
  if (remaining_ <= 0) return 0;
  if (current_ >= n_) return -1;
  ++current_;
  SetVariables(current_, 0);
  chunk_ = std::min(remaining_, table_.sizes[current_]);
  return chunk_;
}

int TAddrTableWalker::CheckPageAlignment(int32_t startWord, int32_t endWord) const {
  if (!built_ || table_.pageSizes == nullptr) return 1;
  auto aligned = [this](int64_t offset) {
    // The packed end lies in no segment, so its last byte selects the segment while the distance
    // is still measured to the end itself. An end on an inner boundary counts as offset 0 of the
    // next segment.
    const int i = SegmentOf(offset == PackedBytes() ? offset - 1 : offset);
    if (i == 0) return false;
    const int64_t into = offset - cumulative_[static_cast<size_t>(i)];
    return into % table_.pageSizes[i] == 0;
  };
  return aligned(static_cast<int64_t>(startWord) * w_) &&
                 aligned((static_cast<int64_t>(endWord) + 1) * w_)
             ? 1
             : 0;
}
