/*
 * Exercises the paged byte buffer through its edges: access cut at the size, data crossing pages
 * and allocations, resizing, block copy, fill, swap, search and sums. The storage is whole pages,
 * so it usually runs past the size; several tests tell the bytes inside the size from the filler
 * behind it. The last tests build on the same buffer: a vector table that resizes the one it is
 * given, and the checksum field, which works on gMainBuffer and leaves its result in gDevView.
 */
#include "buffers/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffers/checksum_field.h"
#include "buffers/vector_table.h"
#include "services/shell.h"
#include "tests/support/test_support.h"

namespace {

// The result shrinks to the count Read returns, so a read cut at the size shows up as a shorter
// vector instead of stale zeros.
std::vector<uint8_t> Bytes(const TBuffer& b, int address, int n) {
  std::vector<uint8_t> out(static_cast<size_t>(n));
  out.resize(static_cast<size_t>(b.Read(out.data(), address, n)));
  return out;
}

void Put(TBuffer* b, int address, std::vector<uint8_t> bytes) {
  b->Write(bytes.data(), address, static_cast<int>(bytes.size()));
}

TEST(Buffer, NewBufferIsErasedWithOneSparePage) {
  TBuffer b(0x10000, 16);
  // The page count is size / page size + 1: 0x10000 / 0x4000 + 1 = 5, and for 100 bytes in 4 KiB
  // pages 0 + 1 = 1.
  EXPECT_EQ(b.PageCount(), 5);
  EXPECT_EQ(b.checksum, 0xFF0000u);
  EXPECT_EQ(b.modified, 0);
  EXPECT_EQ(b.GetByte(0x13FFF), 0xFF);  // the spare page is readable
  TBuffer odd(100, 4);
  EXPECT_EQ(odd.PageCount(), 1);
}

TEST(Buffer, ReadAndWriteAreCutAtTheSize) {
  TBuffer b(0x10000, 16);
  uint8_t out[10];
  EXPECT_EQ(b.Read(out, 0x10000 - 2, 10), 2);
  // A write exactly at the size stores nothing yet still sets modified; one byte further on it is
  // refused before the mark is touched.
  EXPECT_EQ(b.Write(out, 0x10000, 4), 0);
  EXPECT_EQ(b.modified, 1);
  b.modified = 0;
  EXPECT_EQ(b.Write(out, 0x10001, 4), 0);
  EXPECT_EQ(b.modified, 0);
  EXPECT_EQ(b.Read(out, -1, 4), 0);
  EXPECT_EQ(b.Write(out, -1, 4), 0);
}

TEST(Buffer, CrossesPageBoundariesInOrder) {
  TBuffer b(0x10000, 16);
  Put(&b, 0x3FFE, {1, 2, 3, 4});
  EXPECT_EQ(Bytes(b, 0x3FFE, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(b.GetByte(0x4000), 3);
}

// Spans walk a buffer grown in two allocations: each holds the bytes Read gives, none runs
// past the size or the requested length, and they cover every byte in order.
// Buffers of a few MiB come in two allocations (the whole huge pages, then the rest): every
// byte starts blank, and data crosses from one to the other whole.
TEST(Buffer, ALargeBufferIsBlankAndWholeAcrossItsAllocations) {
  for (const auto& [size, pageKb] :
       {std::pair{2 << 20, 16}, {(2 << 20) + 5, 3}, {(4 << 20) - 1, 31}}) {
    TBuffer b(size, pageKb);
    ASSERT_EQ(Bytes(b, 0, size), std::vector<uint8_t>(static_cast<size_t>(size), 0xFF)) << size;
    // PagesEnd lies past the size, so this reads the last filler byte, which must be blank too
    // and, further down, writable.
    EXPECT_EQ(b.GetByte(static_cast<int>(b.PagesEnd() - 1)), 0xFF);
    std::vector<uint8_t> ramp(static_cast<size_t>(size));
    // The i / 251 term keeps the pattern from repeating every 256 bytes; with i * 7 alone, pages
    // that changed places would look the same.
    for (size_t i = 0; i < ramp.size(); ++i)
      ramp[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(b.Write(ramp.data(), 0, size), size);
    std::vector<uint8_t> walked;
    for (int address = 0; address < size;) {
      int count = 0;
      // The requested length is more than is left after the first step, so the walk relies on Span
      // cutting count to what lies in one piece.
      const uint8_t* span = b.Span(address, size, &count);
      ASSERT_NE(span, nullptr);
      walked.insert(walked.end(), span, span + count);
      address += count;
    }
    EXPECT_TRUE(walked == ramp) << size;
    b.SetByte(static_cast<int>(b.PagesEnd() - 1), 0x12);
    EXPECT_EQ(b.GetByte(static_cast<int>(b.PagesEnd() - 1)), 0x12);
  }
}

TEST(Buffer, SpansCoverAGrownBufferInOrder) {
  TBuffer b(0x10000, 16);
  b.Resize(0x30000);
  // One mark in each 4 KiB, with a different value each time, so a span taken from the wrong place
  // does not compare equal.
  for (int a = 0; a < 0x30000; a += 0x1000)
    b.SetByte(a + 7, static_cast<uint8_t>(a >> 12));
  for (const int length : {1, 0x2345, 0x30000}) {
    // An odd start puts the requests out of step with the page bounds.
    int address = 0x123;
    while (address < b.Size()) {
      int count = 0;
      const uint8_t* span = b.Span(address, length, &count);
      ASSERT_NE(span, nullptr) << address;
      ASSERT_GE(count, 1);
      ASSERT_LE(count, std::min(length, b.Size() - address));
      ASSERT_EQ(std::vector<uint8_t>(span, span + count), Bytes(b, address, count)) << address;
      address += count;
    }
  }
  // The 5 is there to be overwritten: a refused span must set the count to 0 as well as return
  // null.
  int count = 5;
  EXPECT_EQ(b.Span(0x30000, 4, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(b.Span(-1, 4, &count), nullptr);
  EXPECT_EQ(b.Span(0, 0, &count), nullptr);
  b.Span(0x2FFFE, 10, &count);
  EXPECT_EQ(count, 2);

  b.modified = 0;
  EXPECT_EQ(b.WritableSpan(0x30000, 4, &count), nullptr);
  EXPECT_EQ(b.modified, 0);
  // Bytes written through the pointer pass the buffer by, so WritableSpan itself has to set
  // modified when it hands the span out.
  uint8_t* into = b.WritableSpan(0x20000, 4, &count);
  ASSERT_EQ(count, 4);
  into[1] = 0x5A;
  EXPECT_EQ(b.GetByte(0x20001), 0x5A);
  EXPECT_EQ(b.modified, 1);
}

TEST(Buffer, ShrinkKeepsPagesAndTheirBytes) {
  TBuffer b(0x10000, 16);
  Put(&b, 0x9000, {0x12, 0x34});
  // Shrinking moves only the size: 0x9000 is out of reach at 0x8000, and its bytes return when the
  // size grows again.
  b.Resize(0x8000);
  EXPECT_EQ(b.Size(), 0x8000);
  b.Resize(0x10000);
  EXPECT_EQ(Bytes(b, 0x9000, 2), (std::vector<uint8_t>{0x12, 0x34}));
  b.Resize(0x20000);
  EXPECT_EQ(b.PageCount(), 9);
  EXPECT_EQ(b.GetByte(0x1FFFF), 0xFF);
}

TEST(Buffer, CopyBlockHandlesOverlapBothWays) {
  // The 16 bytes from 0x10 overlap their target by 8 either way. Copying upwards from the start
  // would overwrite source bytes not yet read, so 0x18 needs the copy to run from the end.
  for (const int dest : {0x18, 0x08}) {
    TBuffer b(0x100, 1);
    for (int i = 0; i < 16; ++i)
      b.SetByte(0x10 + i, static_cast<uint8_t>(i));
    TBufRange r{0x1F, 0x10, dest};
    b.CopyBlock(&r);
    EXPECT_EQ(r.from, 0x10);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(b.GetByte(dest + i), i) << dest;
  }
  TBuffer b(0x40, 1);
  // Sixteen bytes are asked for but only four fit from 0x3C, so the copy is cut there. The ends
  // may be given in either order.
  TBufRange r{0, 15, 0x40 - 4};
  Put(&b, 0, {9, 8, 7, 6, 5});
  b.CopyBlock(&r);
  EXPECT_EQ(Bytes(b, 0x3C, 4), (std::vector<uint8_t>{9, 8, 7, 6}));
}

// A copy longer than one page moves in several chunks; overlapping ranges in either direction,
// by less than a page and by more, still copy as if through a separate area.
TEST(Buffer, OverlappingCopyLongerThanAPage) {
  const struct {
    int from, to, dest;
  } cases[] = {
      {100, 3099, 600},   // destination above, closer than a page: copied from the end
      {100, 3099, 1500},  // destination above, more than a page away
      {1000, 3999, 500},  // destination below: copied from the start
      {1000, 3999, 10},
  };
  for (const auto& c : cases) {
    TBuffer b(5000, 1);
    std::vector<uint8_t> want(5000);
    for (int i = 0; i < 5000; ++i) {
      want[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + i / 256);
      b.SetByte(i, want[static_cast<size_t>(i)]);
    }
    // memmove gives the expected result because it is defined for overlapping ranges.
    std::memmove(want.data() + c.dest, want.data() + c.from,
                 static_cast<size_t>(c.to - c.from + 1));
    TBufRange r{c.to, c.from, c.dest};
    b.CopyBlock(&r);
    EXPECT_EQ(Bytes(b, 0, 5000), want) << c.from << " -> " << c.dest;
  }
}

TEST(Buffer, FillAndSwapOrderTheRange) {
  TBuffer b(0x20, 1);
  // The third value is the fill byte here, of which the low eight bits count: 0x1AB fills with
  // 0xAB. CopyBlock reads the same member as the destination, SwapBytes as the group size.
  TBufRange fill{7, 2, 0x1AB};
  b.Fill(&fill);
  EXPECT_EQ(fill.from, 2);
  EXPECT_EQ(fill.to, 7);
  EXPECT_EQ(b.GetByte(1), 0xFF);
  EXPECT_EQ(b.GetByte(2), 0xAB);
  EXPECT_EQ(b.GetByte(7), 0xAB);
  EXPECT_EQ(b.GetByte(8), 0xFF);

  Put(&b, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  TBufRange swap{9, 0, 4};
  b.SwapBytes(&swap);
  // Whole groups are reversed; the final partial group (9, 10) is reversed in itself.
  EXPECT_EQ(Bytes(b, 0, 10), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 10, 9}));
  b.modified = 0;
  // Groups of one byte have nothing to swap, so the buffer must not be marked as modified.
  TBufRange none{0, 9, 1};
  b.SwapBytes(&none);
  EXPECT_EQ(b.modified, 0);
}

// Direction 1 searches upwards and 0 downwards. After a hit the position is where the next search
// goes on: one past the match going up, one before it going down. A match at 0x101 to 0x103 leaves
// 0x104, and one going down that starts at address 0 leaves -1.
struct SearchCase {
  const char* name;
  std::vector<uint8_t> data;
  int at;
  std::vector<uint8_t> pattern;
  int direction;
  int start;
  int found;
  int position;
};

TEST(Buffer, SearchTable) {
  const SearchCase cases[] = {
      // A match right after a partial one is found.
      {"partial then match", {0x41, 0x41, 0x41, 0x42}, 0x100, {0x41, 0x41, 0x42}, 1, 0, 1, 0x104},
      {"partial then match backward",
       {0x41, 0x42, 0x42, 0x42},
       0x100,
       {0x41, 0x42, 0x42},
       0,
       0x1FF,
       1,
       0xFF},
      {"straddles pages forward", {1, 2, 3, 4}, 0x3FE, {1, 2, 3, 4}, 1, 0, 1, 0x402},
      {"straddles pages backward", {1, 2, 3, 4}, 0x3FE, {1, 2, 3, 4}, 0, 0x7FF, 1, 0x3FD},
      {"first byte at address 0", {7, 7, 9}, 0, {7, 9}, 0, 0x10, 1, 0},
      {"match at address 0 backward", {5, 6}, 0, {5, 6}, 0, 0x10, 1, -1},
      {"not found", {1}, 0, {2, 3}, 1, 0, 0, 0},
      {"start past the data", {1}, 0, {0xFF}, 1, 0x800, 0, 0},
  };
  for (const SearchCase& c : cases) {
    TBuffer b(0x800, 1);
    // The buffer starts out as 0xFF; zeros keep the background from matching the patterns that are
    // expected to be found.
    TBufRange zero{0, 0x7FF, 0};
    b.Fill(&zero);
    Put(&b, c.at, c.data);
    TSearchSpec s;
    s.direction = c.direction;
    s.position = c.start;
    s.patternLength = static_cast<int>(c.pattern.size());
    std::memcpy(s.pattern, c.pattern.data(), c.pattern.size());
    EXPECT_EQ(b.Search(&s), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(s.position, c.position) << c.name;
    }
  }
}

TEST(Buffer, SearchNeverMatchesTheFillerPastTheSize) {
  TBuffer b(0x3000, 16);  // one page, its last 0x1000 bytes are filler (0xFF)
  TBufRange zero{0, 0x2FFF, 0};
  b.Fill(&zero);
  // The last real byte equals the filler after it, so a search that ran on to 0x3000 would find
  // the pair FF FF.
  b.SetByte(0x2FFF, 0xFF);
  TSearchSpec s;
  s.position = 0;
  s.patternLength = 2;
  s.pattern[0] = s.pattern[1] = 0xFF;
  EXPECT_EQ(b.Search(&s), 0);
  s.direction = 0;
  s.position = 0x3FFF;
  EXPECT_EQ(b.Search(&s), 0);
  // A single FF is in the buffer: the downward search must pass over the filler from 0x3FFF and
  // stop at 0x2FFF, which leaves 0x2FFE.
  s.patternLength = 1;
  s.position = 0x3FFF;
  EXPECT_EQ(b.Search(&s), 1);
  EXPECT_EQ(s.position, 0x2FFE);
}

TEST(Buffer, SumsAndSelection) {
  TBuffer b(0x10000, 16);
  // Both ends count and may come in reverse order, so 0x10 and 0x0F make two bytes.
  EXPECT_EQ(b.Sum(0x10, 0x0F), 2u * 0xFF);
  // The end lies past the size and is clamped, leaving the bytes from 0x100 to 0xFFFF. With flags
  // 2 the range is ignored and the whole buffer is summed.
  TChecksumRange range{0x100, 0x1FFFF, 1};
  b.checksumRange = &range;
  EXPECT_EQ(b.SumSelection(), (0x10000u - 0x100u) * 0xFF);
  range.flags = 2;
  EXPECT_EQ(b.SumSelection(), 0xFF0000u);
  EXPECT_EQ(b.checksum, 0xFF0000u);
}

TEST(Buffer, SumOfALargeBufferWraps) {
  TBuffer b(0x1000000 + 3, 16);
  EXPECT_EQ(b.Sum(0, b.Size() - 1), static_cast<uint32_t>((0x1000000ull + 3) * 0xFF));
  b.SetByte(5, 0);
  // Bytes 4 to 6 are now FF, 00, FF, which sum to 0x1FE.
  EXPECT_EQ(b.Sum(4, 6), 0x1FEu);
}

TEST(Buffer, BitSumPacksFusesFromTheStartBit) {
  TBuffer nine(9, 4);
  TBufRange ones{0, 8, 1};
  nine.Fill(&ones);
  // Eight ones pack into 0xFF and the ninth starts a new byte as 0x01: 0xFF + 0x01 = 0x100.
  EXPECT_EQ(nine.BitSum(0), 0x100u);
  TBuffer three(3, 4);
  TBufRange r{0, 2, 1};
  three.Fill(&r);
  // Starting at bit 6, two fuses fill bits 6 and 7 (0xC0) and the third is bit 0 of the next byte:
  // 0xC0 + 0x01 = 0xC1.
  EXPECT_EQ(three.BitSum(6), 0xC1u);
}

TEST(VectorTable, InsertGetDeleteAndGrowth) {
  // The table sizes this empty buffer itself: 500 vectors of 4 bytes at first, then 100 more when
  // the 501st arrives.
  TBuffer data(0, 16);
  TVectorTable t(4, &data);
  EXPECT_EQ(data.Size(), 4 * 500);
  for (int i = 0; i < 501; ++i)
    ASSERT_EQ(t.Insert(i, i % 2 ? "1111" : "0000"), 1);
  EXPECT_EQ(t.capacity, 600);
  EXPECT_EQ(data.Size(), 4 * 600);
  // Inserting moves the later vectors up: the 1111 at index 1 goes to 2, and Delete brings it
  // back.
  EXPECT_EQ(t.Insert(1, "HLHL"), 1);
  char out[5];
  ASSERT_EQ(t.Get(1, out), 1);
  EXPECT_STREQ(out, "HLHL");
  EXPECT_EQ(t.Get(2, out), 1);
  EXPECT_STREQ(out, "1111");
  EXPECT_EQ(t.Delete(1), 1);
  EXPECT_EQ(t.Get(1, out), 1);
  EXPECT_STREQ(out, "1111");
  // Inserting at count appends, as the loop above does; one further would leave a gap and is
  // refused.
  EXPECT_EQ(t.Insert(t.count + 1, "XXXX"), 0);
  EXPECT_EQ(t.Get(t.count, out), 0);
  EXPECT_EQ(t.Get(-1, out), 0);
}

class ChecksumFieldTest : public zx::test::EngineTest {};

TEST_F(ChecksumFieldTest, RangeClampedAndChangedMark) {
  TBuffer b(0x100, 1);
  TChecksumRange range{0x80, 0x1000, 1};
  b.checksumRange = &range;
  gMainBuffer = &b;
  // The baseline has to be taken before the update, which compares the new sum with it to set
  // changed.
  MarkChecksumBaseline();
  UpdateChecksumField();
  EXPECT_EQ(gDevView.checksum, 0x80u * 0xFF);
  EXPECT_STREQ(gDevView.checksumText, "00007F80h");
  EXPECT_EQ(gDevView.changed, 1);
  EXPECT_GE(shell.Count(zx::ShellEvent::kDevView), 1);
  // b ends with this test body, before the fixture is torn down, so the global must not go on
  // pointing to it.
  gMainBuffer = nullptr;
}

}  // namespace
