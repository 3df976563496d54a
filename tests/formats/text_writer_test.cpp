#include "formats/text_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

using zx::test::FailingAfter;

TEST(TextWriter, PiecesOfEverySizeArriveWholeAndInOrder) {
  std::ostringstream out;
  std::string want;
  {
    zx::TextWriter w(out);
    uint32_t state = 1;
    std::string text;
    // Past the first buffer and around the ring many times; reserved and put pieces, pieces
    // larger than a reserve, and a flush in the middle after which the writer goes on.
    for (int i = 0; want.size() < (size_t{6} << 20); ++i) {
      state = state * 1103515245u + 12345u;
      const size_t n = i % 97 == 0 ? 100000 : 1 + (state >> 8) % zx::TextWriter::kMaxReserve;
      text.resize(n);
      for (size_t k = 0; k < n; ++k)
        text[k] = static_cast<char>('!' + (want.size() + k) % 89);
      if (i % 2 == 0 && n <= zx::TextWriter::kMaxReserve) {
        char* p = w.Reserve(n);
        std::copy(text.begin(), text.end(), p);
        w.Commit(p + n);
      } else {
        w.Put(text.data(), n);
      }
      want += text;
      if (i == 1500) {
        ASSERT_TRUE(w.Flush());
        ASSERT_EQ(out.str().size(), want.size());
        EXPECT_TRUE(out.str() == want);
      }
    }
    EXPECT_TRUE(w.Flush());
    EXPECT_TRUE(w.Ok());
  }
  ASSERT_EQ(out.str().size(), want.size());
  EXPECT_TRUE(out.str() == want);
}

TEST(TextWriter, AStreamThatFailsStopsTheWriterWhereverItFails) {
  // In the first buffer, at its end, and far into the ring.
  for (const size_t limit : {size_t{1000}, size_t{64} << 10, size_t{3} << 20}) {
    FailingAfter sink(limit);
    std::ostream out(&sink);
    size_t handed = 0;
    {
      zx::TextWriter w(out);
      const std::string line(100, 'x');
      while (w.Ok() && handed < (size_t{16} << 20)) {
        w.Put(line.data(), line.size());
        handed += line.size();
      }
      EXPECT_FALSE(w.Flush()) << limit;
    }
    EXPECT_EQ(sink.taken.size(), limit);
    // The failure shows within the pieces in flight, not at the end of the output.
    EXPECT_LT(handed, limit + (size_t{4} << 20)) << limit;
  }
}

}  // namespace
