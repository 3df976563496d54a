// The paged in-memory image of device data.
//
// A TBuffer is a byte array of a given size kept as a table of equal pages; a new page is
// filled with 0xFF, the erased state of most devices. Every reader and writer of device data
// goes through Read and Write; the buffer editor's block operations, the status pane's checksum
// and the JEDEC fuse checksum are operations of the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/large_memory.h"

// The part of a buffer the status pane's checksum covers: start..end when bit 0 of the flags is
// set (ends cut at size - 1), else the whole buffer. Bit 1: the buffer editor may change bit 0.
struct TChecksumRange {
  int start = 0;
  int end = 0;
  int flags = 0;
};

// Argument of the block operations. `value` is the destination address (CopyBlock), the fill
// byte (Fill, low 8 bits) or the group size (SwapBytes). Each operation orders from and to in
// place, so the caller sees the ordered pair afterwards.
struct TBufRange {
  int from = 0;
  int to = 0;
  int value = 0;
};

// Orders the pair in place (from becomes the smaller) and returns to - from + 1.
int OrderRange(int* from, int* to);

inline constexpr int kSearchPatternMax = 50;

// Argument of TBuffer::Search.
struct TSearchSpec {
  int direction = 1;      // 0 backward, anything else forward
  int position = 0;       // in: first byte examined; out: just after (forward) or before the match
  int patternLength = 0;  // 1 .. kSearchPatternMax
  int caret = 0;          // the search dialog's pattern editor; not read by the search
  int firstShown = 0;
  uint8_t pattern[kSearchPatternMax] = {};
};

class TBuffer;

// One page of a buffer: its base address and its bytes (which belong to one of the buffer's
// slabs).
struct TBufPage {
  TBuffer* owner = nullptr;
  int base = 0;
  uint8_t* bytes = nullptr;
};

class TBuffer {
 public:
  // The largest page a buffer uses (page offsets stay below 32 KB).
  static constexpr int kMaxPageKb = 31;

  // `size` bytes (negative counts as 0) in pages of `pageKb` KB (1 to kMaxPageKb).
  TBuffer(int size, int pageKb);
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  int Size() const { return size_; }
  int PageSize() const { return pageSize_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // The first address past the pages: every address below it can be read.
  int64_t PagesEnd() const { return static_cast<int64_t>(pageSize_) * PageCount(); }

  // Sets the size; adds pages filled with 0xFF when they are needed (pages are never
  // released, so bytes kept beyond a smaller size show again when it grows back). Sets the
  // modified flag. A negative size counts as 0.
  void Resize(int newSize);

  // Copies min(length, size - address) bytes out; returns the count (0 for an address at or
  // past the size, or a negative address or length).
  int Read(void* destination, int address, int length) const;
  // Copies min(length, size - address) bytes in and returns the count. An address past the
  // size writes nothing and leaves the modified flag; any other call sets it.
  int Write(const void* source, int address, int length);

  // The bytes from `address` on that lie one after another in memory, at most `length` and cut
  // at the size: their start, with their count in *count (nullptr and 0 for an address at or
  // past the size, or a negative address or length). Lets large reads and writes of a file
  // move the buffer's bytes without copying them through a smaller buffer.
  const uint8_t* Span(int address, int length, int* count) const;
  // The same span for writing; sets the modified flag when it is not empty.
  uint8_t* WritableSpan(int address, int length, int* count);

  // The byte at an address inside the pages; 0xFF outside them.
  uint8_t GetByte(int address) const;
  // Stores a byte at an address inside the pages (outside them nothing happens) and sets the
  // modified flag.
  void SetByte(int address, uint8_t value);

  // Overlap-safe copy of from..to to range->value, cut so that the destination stays inside
  // the buffer; nothing when the destination equals from.
  void CopyBlock(TBufRange* range);
  // Fills from..to (cut at the size) with the low byte of range->value.
  void Fill(TBufRange* range);
  // Reverses the bytes of each group of range->value bytes from `from` on (a final partial
  // group is reversed in itself); group sizes 0 and 1 change nothing.
  void SwapBytes(TBufRange* range);

  // Searches the pattern forward or backward from spec->position within the data (never in the
  // bytes past the size). 1 found (position updated), 0 not found.
  int Search(TSearchSpec* spec) const;

  // 32-bit sum of the bytes from the smaller to the larger address inclusive, both cut to the
  // pages; stored as the checksum.
  uint32_t Sum(int a, int b);
  // Sum over the checksum range (flags bit 0) or the whole buffer; stored and returned.
  uint32_t SumSelection();
  // The packed fuse sum: bit 0 of every byte, packed eight to a byte from bit (startBit mod 8)
  // of the first value, least significant first; the values summed. Stored and returned.
  uint32_t BitSum(int startBit);

  // Fields the buffer's users read and set.
  TChecksumRange* checksumRange = nullptr;  // not owned
  int modified = 0;
  uint32_t checksum = 0;

 private:
  void AddPages(int needed);
  // `count` pages more from one allocation, every byte 0xFF.
  void AddSlab(size_t count);
  uint32_t SumBytes(int64_t from, int64_t to) const;

  int size_ = 0;
  int pageSize_ = 0;
  std::vector<TBufPage> pages_;
  std::vector<zx::LargeBlock> slabs_;  // each a run of pages from one allocation
};

// The packed fuse sum of an E-field's fuses (0 without them), their bits counted on from where
// the main fuses end; a logic device's checksum is its fuses' BitSum(0) plus this.
uint32_t EFieldFuseSum(TBuffer* fuses, TBuffer* eFieldFuses);

// The buffer of the selected device's data (for logic devices one fuse per byte); created by the
// first algorithm group, deleted by the group's destructor.
extern TBuffer* gMainBuffer;

// Deletes gMainBuffer (tests).
void ResetBuffers();
