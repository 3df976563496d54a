/*
 * Allocates blocks that free themselves, switching from malloc to huge page alignment once the
 * size reaches kHugePageBytes.
 */
#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace zx {

void LargeBlockFree::operator()(uint8_t* p) const {
  std::free(p);
}

size_t LargeBlockBytes(size_t bytes) {
  constexpr size_t kHuge = kHugePageBytes;
  return bytes >= kHuge ? (bytes + kHuge - 1) / kHuge * kHuge : bytes;
}

LargeBlock AllocateLarge(size_t bytes) {
  constexpr size_t kHuge = kHugePageBytes;
  const bool huge = bytes >= kHuge;
  const size_t allocated = LargeBlockBytes(bytes);
  // aligned_alloc wants a multiple of the alignment, hence the rounding: 3 MiB takes 4 MiB.
  // malloc(0) may return null, which would pass for exhaustion.
  auto* block = static_cast<uint8_t*>(huge ? std::aligned_alloc(kHuge, allocated)
                                           : std::malloc(allocated == 0 ? 1 : allocated));
  if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  if (huge) madvise(block, allocated, MADV_HUGEPAGE);
#endif
  return LargeBlock(block);
}

}  // namespace zx
