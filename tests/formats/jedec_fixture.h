// A fuse map for the JEDEC tests: a linear fuse buffer and fixed row widths.
#pragma once

#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_field_map.h"

namespace zx::test {

class FakeFuseMap : public FuseFieldMap {
 public:
  FakeFuseMap(int fuses, std::vector<uint16_t> rowWidths)
      : linear(fuses, 4), widths(std::move(rowWidths)) {}
  // Rows where the layout puts them, gaps between them allowed.
  FakeFuseMap(int fuses, std::vector<TFuseRow> layout)
      : linear(fuses, 4), rows(std::move(layout)) {}
  TBuffer* LinearFuses() override { return &linear; }
  void LinearToMap() override { ++rebuilds; }
  std::vector<TFuseRow> RowLayout() override {
    if (!rows.empty()) return rows;
    std::vector<TFuseRow> out;
    uint32_t first = 0;
    for (uint16_t w : widths) {
      out.push_back({first, w});
      first += w;
    }
    return out;
  }

  TBuffer linear;
  std::vector<uint16_t> widths;
  std::vector<TFuseRow> rows;
  int rebuilds = 0;
};

// The JEDEC fuse checksum of a run of fuses packed from a bit position, computed apart from the
// buffer's own.
inline unsigned PackedSum(const std::vector<int>& fuses, int startBit) {
  unsigned sum = 0, value = 0;
  int bit = startBit % 8;
  for (int f : fuses) {
    value |= static_cast<unsigned>(f & 1) << bit;
    if (++bit == 8) {
      sum += value;
      value = 0;
      bit = 0;
    }
  }
  return sum + value;
}

}  // namespace zx::test
