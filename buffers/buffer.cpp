/*
 * Holds a resizable byte image in equal pages cut from large allocations, with block edits,
 * searches and checksums over it. The block edits go through Read and Write, which split a run at
 * page borders and stay inside size_, while GetByte, SetByte and SumBytes reach to the end of the
 * pages. Changing bytes sets modified but does not refresh checksum; that is left to Sum,
 * SumSelection and BitSum. ResetBuffers deletes the shared gMainBuffer, which ends the use of
 * pointers taken from it.
 */
#include "buffers/buffer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

TBuffer* gMainBuffer = nullptr;

void ResetBuffers() {
  delete gMainBuffer;
  gMainBuffer = nullptr;
}

// Both ends count, and the caller's values are swapped in place: 5 and 2 become 2 and 5, and the
// result is 4.
int OrderRange(int* from, int* to) {
  if (*from > *to) std::swap(*from, *to);
  return *to - *from + 1;
}

namespace {

// Sum of n bytes as unsigned values, wrapping at 32 bits.
uint32_t SumRun(const uint8_t* p, size_t n) {
  uint64_t total = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    // The difference against zero adds up eight bytes per 64-bit lane, at most 2040 a time, so no
    // byte sum can overflow.
    acc = _mm_add_epi64(acc,
                        _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)),
                                      _mm_add_epi64(_mm_sad_epu8(c, zero), _mm_sad_epu8(d, zero))));
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(a, zero));
  }
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
  total = lanes[0] + lanes[1];
  for (; i < n; ++i)
    total += p[i];
#else
  for (size_t i = 0; i < n; ++i)
    total += p[i];
#endif
  return static_cast<uint32_t>(total);
}

}  // namespace

TBuffer::TBuffer(int size, int pageKb) {
  pageSize_ = std::clamp(pageKb, 1, kMaxPageKb) * 1024;
  size_ = std::max(size, 0);
  // The extra page means that even an empty buffer has one: with 1 KiB pages, size 2048 gets
  // three.
  AddPages(size_ / pageSize_ + 1);
  // Every byte of a new buffer is 0xFF.
  checksum = static_cast<uint32_t>(static_cast<uint64_t>(size_) * 0xFF);
}

TBuffer::~TBuffer() = default;

void TBuffer::AddPages(int needed) {
  if (needed <= PageCount()) return;
  // The pages that fill whole huge pages come from one allocation, the pages past them from a
  // small one of their own: the kernel then clears no huge page for the few kilobytes a
  // buffer holds past its size.
  const size_t count = static_cast<size_t>(needed - PageCount());
  const auto page = static_cast<size_t>(pageSize_);
  // Rounds down to whole huge pages, then converts back to a page count. With 64 KiB pages and 2
  // MiB huge pages, 33 new pages split into 32 and 1.
  const size_t whole = count * page / zx::kHugePageBytes * zx::kHugePageBytes / page;
  pages_.reserve(static_cast<size_t>(needed));
  AddSlab(whole);
  AddSlab(count - whole);
}

void TBuffer::AddSlab(size_t count) {
  if (count == 0) return;
  const size_t bytes = count * static_cast<size_t>(pageSize_);
  // slabs_ owns the memory and the pages only point into it. Growing the list moves the owners,
  // not the bytes, so page pointers stay valid.
  uint8_t* slab = slabs_.emplace_back(zx::AllocateLarge(bytes)).get();
  std::memset(slab, 0xFF, bytes);
  for (size_t i = 0; i < count; ++i) {
    TBufPage page;
    page.owner = this;
    page.base = PageCount() * pageSize_;
    page.bytes = slab + i * static_cast<size_t>(pageSize_);
    pages_.push_back(page);
  }
}

// Pages are not released: shrinking only lowers size_, and the old bytes show again if the buffer
// grows back.
void TBuffer::Resize(int newSize) {
  newSize = std::max(newSize, 0);
  AddPages(newSize / pageSize_ + 1);
  size_ = newSize;
  modified = 1;
}

int TBuffer::Read(void* destination, int address, int length) const {
  if (address < 0 || length <= 0 || address >= size_) return 0;
  const int count = std::min(length, size_ - address);
  auto* out = static_cast<uint8_t*>(destination);
  int done = 0;
  while (done < count) {
    const int a = address + done;
    const int offset = a % pageSize_;
    // With 1 KiB pages, 100 bytes from address 1000 are copied as 24 and then 76.
    const int chunk = std::min(count - done, pageSize_ - offset);
    std::memcpy(out + done, pages_[static_cast<size_t>(a / pageSize_)].bytes + offset,
                static_cast<size_t>(chunk));
    done += chunk;
  }
  return count;
}

int TBuffer::Write(const void* source, int address, int length) {
  // The order of these checks matters for the flag: a start exactly at size_ or an empty length
  // marks the buffer modified without writing, a start outside does not.
  if (address < 0 || address > size_) return 0;
  modified = 1;
  if (length <= 0 || address == size_) return 0;
  const int count = std::min(length, size_ - address);
  const auto* in = static_cast<const uint8_t*>(source);
  int done = 0;
  while (done < count) {
    const int a = address + done;
    const int offset = a % pageSize_;
    const int chunk = std::min(count - done, pageSize_ - offset);
    std::memcpy(pages_[static_cast<size_t>(a / pageSize_)].bytes + offset, in + done,
                static_cast<size_t>(chunk));
    done += chunk;
  }
  return count;
}

// Gives direct access without a copy. The run may be shorter than asked, because it ends where the
// next page is not adjacent in memory, so callers must go on from address plus count.
const uint8_t* TBuffer::Span(int address, int length, int* count) const {
  *count = 0;
  if (address < 0 || length <= 0 || address >= size_) return nullptr;
  const int limit = std::min(length, size_ - address);
  const auto first = static_cast<size_t>(address / pageSize_);
  const int offset = address % pageSize_;
  const uint8_t* start = pages_[first].bytes + offset;
  // Pages of one slab follow one another.
  int n = pageSize_ - offset;
  for (size_t i = first + 1; n < limit && i < pages_.size() && pages_[i].bytes == start + n; ++i)
    n += pageSize_;
  *count = std::min(n, limit);
  return start;
}

uint8_t* TBuffer::WritableSpan(int address, int length, int* count) {
  uint8_t* span = const_cast<uint8_t*>(Span(address, length, count));
  // Set when the pointer is handed out, since writes through it cannot be noticed later.
  if (*count > 0) modified = 1;
  return span;
}

// The limit is the end of the pages, not size_, so the spare bytes of the last page can be read;
// anything outside reads as 0xFF.
uint8_t TBuffer::GetByte(int address) const {
  if (address < 0 || address >= PagesEnd()) return 0xFF;
  return pages_[static_cast<size_t>(address / pageSize_)]
      .bytes[static_cast<size_t>(address % pageSize_)];
}

void TBuffer::SetByte(int address, uint8_t value) {
  if (address < 0 || address >= PagesEnd()) return;
  pages_[static_cast<size_t>(address / pageSize_)].bytes[static_cast<size_t>(address % pageSize_)] =
      value;
  modified = 1;
}

// The range's value is the destination address. The length is cut at the end of the data for both
// source and destination.
void TBuffer::CopyBlock(TBufRange* range) {
  OrderRange(&range->from, &range->to);
  const int dest = range->value;
  if (dest == range->from) return;
  if (range->from < 0 || range->from >= size_ || dest < 0 || dest >= size_) return;
  const int to = std::min(range->to, size_ - 1);
  const int length = std::min(to - range->from + 1, size_ - dest);
  std::vector<uint8_t> work(static_cast<size_t>(pageSize_));
  if (range->from > dest) {
    for (int done = 0; done < length;) {
      const int chunk = std::min(pageSize_, length - done);
      Read(work.data(), range->from + done, chunk);
      Write(work.data(), dest + done, chunk);
      done += chunk;
    }
  } else {
    // Moving up, the last chunk goes first. With 1 KiB pages, copying 0..2047 to 512 from the
    // front would overwrite 1024..1535 before they were read.
    for (int left = length; left > 0;) {
      const int chunk = std::min(pageSize_, left);
      left -= chunk;
      Read(work.data(), range->from + left, chunk);
      Write(work.data(), dest + left, chunk);
    }
  }
  modified = 1;
}

void TBuffer::Fill(TBufRange* range) {
  OrderRange(&range->from, &range->to);
  modified = 1;
  const int from = std::max(range->from, 0);
  const int to = std::min(range->to, size_ - 1);
  if (from > to) return;
  std::vector<uint8_t> work(static_cast<size_t>(pageSize_), static_cast<uint8_t>(range->value));
  for (int a = from; a <= to;) {
    const int chunk = std::min(pageSize_, to - a + 1);
    Write(work.data(), a, chunk);
    a += chunk;
  }
}

// The range's value is the group size, and groups count from the start of the range. A short last
// group is reversed by itself: with groups of 4, 1 2 3 4 5 6 becomes 4 3 2 1 6 5.
void TBuffer::SwapBytes(TBufRange* range) {
  OrderRange(&range->from, &range->to);
  const int group = range->value;
  if (group <= 1) return;
  modified = 1;
  const int from = std::max(range->from, 0);
  if (from >= size_) return;
  const int length = std::min(range->to - from + 1, size_ - from);
  std::vector<uint8_t> work(static_cast<size_t>(group));
  for (int done = 0; done < length;) {
    const int n = std::min(group, length - done);
    Read(work.data(), from + done, n);
    std::reverse(work.begin(), work.begin() + n);
    Write(work.data(), from + done, n);
    done += n;
  }
}

// On success the position is moved so that the same call finds the next match without overlap: a
// 4-byte match at 10 leaves 14 going forward and 9 going backward. On failure it is unchanged.
int TBuffer::Search(TSearchSpec* spec) const {
  const int len = spec->patternLength;
  if (len < 1 || len > kSearchPatternMax) return 0;
  const uint8_t* pattern = spec->pattern;
  const int window = std::max(pageSize_, 1 << 16);
  std::vector<uint8_t> work(static_cast<size_t>(window + len));
  const std::boyer_moore_horspool_searcher searcher(pattern, pattern + len);
  if (spec->direction != 0) {
    // Forward: the first match starting at or after the position and ending inside the data.
    int64_t start = spec->position;
    if (start < 0) return 0;
    while (start + len <= size_) {
      const int n = static_cast<int>(std::min<int64_t>(window + len - 1, size_ - start));
      Read(work.data(), static_cast<int>(start), n);
      const auto it = std::search(work.begin(), work.begin() + n, searcher);
      if (it != work.begin() + n) {
        spec->position = static_cast<int>(start + (it - work.begin()) + len);
        return 1;
      }
      // Steps back len - 1 bytes so that a match across two windows is not missed. With a 65536
      // window and 4 bytes, 65539 are read and the start moves by 65536.
      start += n - (len - 1);
    }
    return 0;
  }
  // Backward: the last match whose last byte lies at or before the position.
  if (spec->position < 0) return 0;
  // end is exclusive, and a position past the data is pulled back to the last byte.
  int64_t end = std::min<int64_t>(spec->position, static_cast<int64_t>(size_) - 1) + 1;
  while (end - len >= 0) {
    const int64_t lo = std::max<int64_t>(0, end - window - (len - 1));
    const int n = static_cast<int>(end - lo);
    Read(work.data(), static_cast<int>(lo), n);
    const auto it = std::find_end(work.begin(), work.begin() + n, pattern, pattern + len);
    if (it != work.begin() + n) {
      spec->position = static_cast<int>(lo + (it - work.begin())) - 1;
      return 1;
    }
    if (lo == 0) break;
    // Starts from lo on are done. With lo 1000 and 4 bytes, end becomes 1003, so the next
    // candidate starts at 999.
    end = lo + len - 1;
  }
  return 0;
}

// 64-bit addresses keep the step past the last byte from overflowing; a range that is empty after
// clamping sums to 0.
uint32_t TBuffer::SumBytes(int64_t from, int64_t to) const {
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, PagesEnd() - 1);
  uint32_t sum = 0;
  for (int64_t a = from; a <= to;) {
    const int64_t offset = a % pageSize_;
    const int64_t chunk = std::min<int64_t>(pageSize_ - offset, to - a + 1);
    sum += SumRun(pages_[static_cast<size_t>(a / pageSize_)].bytes + offset,
                  static_cast<size_t>(chunk));
    a += chunk;
  }
  return sum;
}

uint32_t TBuffer::Sum(int a, int b) {
  if (a > b) std::swap(a, b);
  checksum = SumBytes(a, b);
  return checksum;
}

uint32_t TBuffer::SumSelection() {
  if (size_ == 0) return checksum = 0;
  // Bit 0 of the flags switches the sum from the whole data to the chosen range.
  if (checksumRange && (checksumRange->flags & 1)) {
    return Sum(std::min(checksumRange->start, size_ - 1), std::min(checksumRange->end, size_ - 1));
  }
  return Sum(0, size_ - 1);
}

// Packs bit 0 of each byte into bytes, lowest bit first, and adds those up. Bytes 1 0 1 1 give 13
// from bit 0; from bit 6 they give 64 + 3 = 67.
uint32_t TBuffer::BitSum(int startBit) {
  uint32_t sum = 0;
  unsigned value = 0;
  // Brings a negative start into 0..7 as well: -3 becomes 5.
  int bit = ((startBit % 8) + 8) % 8;
  for (int a = 0; a < size_;) {
    const int offset = a % pageSize_;
    const int chunk = std::min(pageSize_ - offset, size_ - a);
    const uint8_t* p = pages_[static_cast<size_t>(a / pageSize_)].bytes + offset;
    for (int i = 0; i < chunk; ++i) {
      value |= (p[i] & 1u) << bit;
      if (++bit == 8) {
        sum += value;
        value = 0;
        bit = 0;
      }
    }
    a += chunk;
  }
  // Adds the unfinished last byte, its missing bits as zeros.
  sum += value;
  checksum = sum;
  return sum;
}

uint32_t EFieldFuseSum(TBuffer* fuses, TBuffer* eFieldFuses) {
  if (eFieldFuses == nullptr) return 0;
  // Packing goes on at the bit where the main fuses stopped: after 12 fuses the first one here
  // lands in bit 4.
  return eFieldFuses->BitSum(fuses != nullptr ? fuses->Size() % 8 : 0);
}
