// The built-in address tables of the address-table flash groups, and the walker that maps a
// range of packed buffer words onto the table's segments.
//
// An address table (ids 1 to 330) lists the segments of a device: where each lies in the
// device's address space, its size, where the buffer holds it (without that list the segments
// follow one another in the buffer from offset 0) and its page size (without that list 1).
// Each list is a counted list of signed 32-bit numbers: entry 0 the segment count n (1 to 8),
// entries 1 to n one per segment. Sizes and addresses are bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TKernelBuf;

inline constexpr int kFirstAddressTable = 1;
inline constexpr int kLastAddressTable = 330;
inline constexpr int kMaxSegments = 8;

struct TAddrTable {
  int id = 0;
  const int32_t* deviceAddresses = nullptr;
  const int32_t* sizes = nullptr;
  const int32_t* bufferAddresses = nullptr;  // null: packed from offset 0
  const int32_t* pageSizes = nullptr;        // null: page size 1
};

// The table of an id, or null when the id names no built-in table.
const TAddrTable* FindAddressTable(int id);

// Walks a range of packed buffer words segment by segment. At each segment it sets the
// script's _BUF_Address (the segment's device word), _BUF_BufAddress (its buffer byte
// address) and _BUF_SysPage (its page size); the chunk is the segment's part of the range in
// bytes.
class TAddrTableWalker {
 public:
  // Takes a table (its lists must outlive the walker) for words of `wordBytes` bytes and a
  // buffer of `bufferSize` bytes; false,
  // with the reason in `problem`, when the table does not hold together (a count outside 1 to
  // 8, a size that is not a positive number of words, an address off a word boundary, a
  // segment outside the buffer).
  bool Build(const TAddrTable& table, int16_t wordBytes, int32_t bufferSize, std::string* problem);
  // The variables the walk sets (null ones are skipped).
  void Bind(TKernelBuf* address, TKernelBuf* bufAddress, TKernelBuf* sysPage);

  // Starts a walk over words start..end of the packed buffer: the first chunk in bytes, or -1
  // when the range does not lie within the table's segments.
  int32_t Begin(int32_t startWord, int32_t endWord);
  // Takes the chunk off the remaining bytes and moves to the next segment: its chunk, 0 when
  // the range is done, -1 when the range runs past the last segment.
  int32_t Next();
  // 1 when start and end + 1 lie on page boundaries of their segments (always without a
  // page-size list).
  int CheckPageAlignment(int32_t startWord, int32_t endWord) const;

  int32_t Remaining() const { return remaining_; }
  int16_t Segment() const { return current_; }
  int16_t SegmentCount() const { return n_; }
  // Bytes of all segments together.
  int32_t PackedBytes() const { return cumulative_.empty() ? 0 : cumulative_.back(); }

 private:
  int SegmentOf(int64_t offset) const;  // 1..n, or 0 outside every segment
  void SetVariables(int i, int64_t offsetInSegment);

  TAddrTable
      table_;  // a copy: the lists it points to are the caller's (static for the built-in ones)
  bool built_ = false;
  // cumulative_[i] (i = 1..n): the packed buffer offset of segment i; cumulative_[n + 1]: the
  // bytes of all segments; cumulative_[0] is not used (0), so that segment i is entry i.
  std::vector<int32_t> cumulative_;
  int32_t startOffset_ = 0;
  int32_t remaining_ = 0;
  int32_t chunk_ = 0;
  int16_t n_ = 0;
  int16_t current_ = 0;
  int16_t w_ = 1;
  TKernelBuf* address_ = nullptr;
  TKernelBuf* bufAddress_ = nullptr;
  TKernelBuf* sysPage_ = nullptr;
};
