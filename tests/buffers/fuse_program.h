// Building fuse codes in tests: instructions by their operation characters, and the 8 x 8 map
// of 64 type-1 fuses used throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "buffers/fuse_code.h"

namespace zx::test {

class FuseProgram {
 public:
  FuseProgram& Op(int op, int16_t operand = 0) {
    bytes.push_back(static_cast<uint8_t>(op));
    bytes.push_back(static_cast<uint8_t>(operand & 0xFF));
    bytes.push_back(static_cast<uint8_t>((operand >> 8) & 0xFF));
    return *this;
  }
  FuseProgram& Section(char letter) { return Op('@').Op(letter); }
  // "#" start, then "+"/"-" step when step is nonzero, "^" repeat when nonzero, ">" count.
  FuseProgram& Run(int start, int count, int step = 0, int repeat = 0, bool down = false) {
    Op('#', static_cast<int16_t>(start));
    if (step) Op(down ? '-' : '+', static_cast<int16_t>(step));
    if (repeat) Op('^', static_cast<int16_t>(repeat));
    return Op('>', static_cast<int16_t>(count));
  }
  FuseProgram& End() { return Op(0xFF); }
  // The instructions of `more` after these.
  FuseProgram& Then(const FuseProgram& more) {
    bytes.insert(bytes.end(), more.bytes.begin(), more.bytes.end());
    return *this;
  }
  uint16_t Count() const { return static_cast<uint16_t>(bytes.size() / 3); }

  // A fuse code holding these instructions and the given header.
  std::unique_ptr<TFuseCode> Code(uint16_t largestRow, uint16_t largestColumn, uint16_t largestBit,
                                  uint16_t widestRow, uint16_t rowCount, uint32_t fuseTotal) const {
    auto code = std::make_unique<TFuseCode>();
    code->SetInstructions(bytes.data(), Count());
    code->largestRow = largestRow;
    code->largestColumn = largestColumn;
    code->largestBit = largestBit;
    code->widestRow = widestRow;
    code->rowCount = rowCount;
    code->fuseTotal = fuseTotal;
    return code;
  }

  std::vector<uint8_t> bytes;
};

// 64 fuses of type 1 in 8 rows of 8 columns, one bit per record; rows of 8 fuses.
inline FuseProgram EightByEight() {
  FuseProgram p;
  p.Section('T').Run(1, 64);
  p.Section('P').Run(0, 64, 8);
  p.Section('I').Run(0, 64, 1, 8);
  p.Section('O').Run(0, 64);
  p.Section('R').Run(8, 8);
  p.End();
  return p;
}

inline std::unique_ptr<TFuseCode> EightByEightCode() {
  return EightByEight().Code(7, 7, 0, 8, 8, 64);
}

// A second, smaller map for the two-map buffers: 6 fuses in 2 rows of 3 columns.
inline std::unique_ptr<TFuseCode> TwoByThreeCode() {
  FuseProgram p;
  p.Section('T').Run(1, 6).Section('P').Run(0, 6, 3).Section('I').Run(0, 6, 1, 3);
  p.Section('O').Run(0, 6).Section('R').Run(3, 2).End();
  return p.Code(1, 2, 0, 3, 2, 6);
}

}  // namespace zx::test
