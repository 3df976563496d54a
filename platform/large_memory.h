// Memory for large working areas. A block of 2 MiB or more is aligned to huge pages and offered
// to the kernel as such: fresh memory is expensive to fault in page by page, and such blocks
// are usually filled whole soon after they are taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zx {

// The huge page size a large block is aligned to.
constexpr size_t kHugePageBytes = size_t{2} << 20;

struct LargeBlockFree {
  void operator()(uint8_t* p) const;
};
using LargeBlock = std::unique_ptr<uint8_t[], LargeBlockFree>;

// The bytes a block of `bytes` takes: from the huge page's size on, whole huge pages; below it,
// what was asked.
size_t LargeBlockBytes(size_t bytes);

// `bytes` of uninitialised memory; throws std::bad_alloc when there is none.
LargeBlock AllocateLarge(size_t bytes);

}  // namespace zx
