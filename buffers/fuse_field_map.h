// What the JEDEC reader and writer need of a fuse map: its linear fuse buffer (one fuse per
// byte), the rebuild of the map from it, and the rows of its current row layout.
//
// The fuse-map buffers implement this; tests implement it with a plain buffer and fixed rows.
#pragma once

#include <cstdint>
#include <vector>

class TBuffer;

// One row of a fuse code's expanded row layout.
struct TFuseRow {
  uint32_t first;  // fuse number of the row's first fuse
  uint16_t width;  // fuses in the row
};

namespace zx {

class FuseFieldMap {
 public:
  virtual ~FuseFieldMap() = default;
  // The linear fuses: one byte per fuse, value 0 or 1, in fuse-number order.
  virtual TBuffer* LinearFuses() = 0;
  // Rebuilds the map's records from the linear fuses.
  virtual void LinearToMap() = 0;
  // The rows of the current row layout in order, the first starting at fuse 0.
  virtual std::vector<TFuseRow> RowLayout() = 0;
};

}  // namespace zx
