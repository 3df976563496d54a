#include "platform/piece_ring.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/large_memory.h"

namespace {

// A large block holds every byte asked for; from the huge page's size on it starts at a huge
// page's edge, so the kernel can back it with huge pages.
TEST(LargeMemory, EveryByteAskedForAndHugeBlocksOnAHugePagesEdge) {
  constexpr size_t kHuge = zx::kHugePageBytes;
  for (const size_t bytes : {size_t{0}, size_t{1}, kHuge - 1, kHuge, kHuge + 1, 3 * kHuge}) {
    SCOPED_TRACE(bytes);
    zx::LargeBlock block = zx::AllocateLarge(bytes);
    ASSERT_NE(block.get(), nullptr);
    std::memset(block.get(), 0xA5, bytes);
    if (bytes != 0) {
      EXPECT_EQ(block[bytes - 1], 0xA5);
    }
    if (bytes >= kHuge) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % kHuge, 0u);
    }
  }
}

// A block takes whole huge pages from the huge page's size on, no more than it needs; below it,
// what was asked.
TEST(LargeMemory, AHugeBlockTakesTheHugePagesItNeedsAndNoMore) {
  constexpr size_t kHuge = zx::kHugePageBytes;
  ASSERT_EQ(kHuge, size_t{2097152});
  const struct {
    size_t asked, taken;
  } cases[] = {
      {0, 0},
      {1, 1},
      {kHuge - 1, kHuge - 1},
      {kHuge, kHuge},
      {kHuge + 1, 2 * kHuge},
      {2 * kHuge - 1, 2 * kHuge},
      {2 * kHuge, 2 * kHuge},
      {64 * kHuge, 64 * kHuge},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zx::LargeBlockBytes(c.asked), c.taken) << c.asked;
}

// A huge block is offered to the kernel for huge pages: its mapping carries the advice (the
// "hg" flag of /proc/self/smaps). Skipped where the kernel takes no such advice.
TEST(LargeMemory, AHugeBlockIsAdvisedForHugePages) {
  const auto flagsOf = [](const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
      uintptr_t from = 0, to = 0;
      if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find('-') < 16) {
        inside = address >= from && address < to;
      } else if (inside && line.rfind("VmFlags:", 0) == 0) {
        return line;
      }
    }
    return std::string();
  };
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* probe = ::mmap(nullptr, zx::kHugePageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool advised = ::madvise(probe, zx::kHugePageBytes, MADV_HUGEPAGE) == 0;
  ::munmap(probe, zx::kHugePageBytes);
  if (!advised) GTEST_SKIP() << "this kernel takes no huge-page advice";
  zx::LargeBlock block = zx::AllocateLarge(4 * zx::kHugePageBytes);
  const std::string flags = flagsOf(block.get() + page);
  ASSERT_NE(flags, "") << "no mapping found for the block";
  EXPECT_NE((flags + " ").find(" hg "), std::string::npos) << flags;
}

// A released block gives its memory back: blocks of 64 MiB made and dropped again and again
// leave the process's address space about as large as before (the sanitizer build may keep
// some of them a while).
TEST(LargeMemory, AReleasedBlockGivesItsMemoryBack) {
  const auto mappedBytes = [] {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  };
  constexpr size_t kBlock = size_t{64} << 20;
  const size_t before = mappedBytes();
  ASSERT_GT(before, 0u) << "no /proc/self/statm";
  for (int i = 0; i < 32; ++i) {
    zx::LargeBlock block = zx::AllocateLarge(kBlock);
    block[0] = 1;
  }
  const size_t after = mappedBytes();
  EXPECT_LT(after > before ? after - before : 0, 8 * kBlock) << "blocks were not given back";
}

// A ring whose worker never started (or could not start) is given up like any other.
TEST(PieceRing, ARingWithoutAWorkerIsGivenUp) {
  zx::PieceRing ring(4, 16);
  ASSERT_NE(ring.Claim(), nullptr);
}

TEST(PieceRing, PiecesPassInOrderToAWorkerThatConsumes) {
  std::string got;
  std::string want;
  {
    zx::PieceRing ring(3, 64);
    ASSERT_TRUE(ring.Run([&got](zx::PieceRing& r) {
      const char* data;
      size_t n;
      while (r.Next(&data, &n)) {
        got.append(data, n);
        r.Release();
      }
    }));
    // Far more pieces than slots, of every length up to a full slot, empty ones included.
    for (int i = 0; i < 2000; ++i) {
      char* slot = ring.Claim();
      ASSERT_NE(slot, nullptr);
      const size_t n = static_cast<size_t>(i * 7) % (ring.SlotBytes() + 1);
      for (size_t k = 0; k < n; ++k)
        slot[k] = static_cast<char>('!' + (i + static_cast<int>(k)) % 90);
      want.append(slot, n);
      ring.Publish(n);
      if (i == 1000) {
        ring.WaitDrained();
        EXPECT_EQ(got, want);
      }
    }
    ring.WaitDrained();
    ring.Finish();
  }
  EXPECT_EQ(got, want);
}

TEST(PieceRing, AConsumerThatClosesStopsAWorkerThatProduces) {
  std::string got;
  {
    zx::PieceRing ring(2, 16);
    // A producer with no end of its own: only the consumer's Close stops it.
    ASSERT_TRUE(ring.Run([](zx::PieceRing& r) {
      for (int i = 0;; ++i) {
        char* slot = r.Claim();
        if (slot == nullptr) return;
        slot[0] = static_cast<char>(i);
        r.Publish(1);
      }
    }));
    for (int i = 0; i < 300; ++i) {
      const char* data;
      size_t n;
      ASSERT_TRUE(ring.Next(&data, &n));
      ASSERT_EQ(n, 1u);
      got.push_back(data[0]);
      ring.Release();
    }
    ring.Close();
    const char* data;
    size_t n;
    EXPECT_FALSE(ring.Next(&data, &n));
  }
  ASSERT_EQ(got.size(), 300u);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], static_cast<char>(i)) << i;
}

// A ring given up without Close stops its worker too: a producer waiting for room is let go.
TEST(PieceRing, ARingGivenUpStopsAWorkerThatProduces) {
  int produced = 0;
  {
    zx::PieceRing ring(2, 16);
    ASSERT_TRUE(ring.Run([&produced](zx::PieceRing& r) {
      while (char* slot = r.Claim()) {
        slot[0] = 'x';
        r.Publish(1);
        ++produced;
      }
    }));
    const char* data;
    size_t n;
    ASSERT_TRUE(ring.Next(&data, &n));
  }
  EXPECT_GE(produced, 1);
  EXPECT_LE(produced, 2);
}

TEST(PieceRing, TheConsumerSeesTheEndAfterTheLastPiece) {
  zx::PieceRing ring(4, 8);
  ASSERT_TRUE(ring.Run([](zx::PieceRing& r) {
    for (int i = 0; i < 10; ++i) {
      r.Claim()[0] = static_cast<char>('a' + i);
      r.Publish(1);
    }
    r.Finish();
  }));
  std::string got;
  const char* data;
  size_t n;
  while (ring.Next(&data, &n)) {
    got.append(data, n);
    ring.Release();
  }
  EXPECT_EQ(got, "abcdefghij");
  EXPECT_FALSE(ring.Next(&data, &n));
}

}  // namespace
