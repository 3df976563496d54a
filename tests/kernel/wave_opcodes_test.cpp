/*
 * Checks the source opcode table against values written out by hand. Loops over op 0 to
 * kWaveOpCount - 1 compare operand sizes, names, construct kinds and kernel instructions, while
 * small case lists cover the forms whose length depends on their bytes. WaveInstructionLength is
 * held to one contract throughout: it returns the full length when the instruction fits the given
 * size, and 0 otherwise. The tests share only the constant operand table, so they can run in any
 * order.
 */
#include "engine/kernel/wave_opcodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/kernel/kernel_opcodes.h"
#include "tests/support/guarded_bytes.h"

namespace {

// Operand bytes of every source opcode as the instruction set defines them; -1 marks the
// three counted forms, whose fixed part is checked separately.
constexpr int kOperandBytes[kWaveOpCount] = {
    1,  2, 2, 2, 3,  2, 3, 3, 4, 2, 3, 2, 3, 2, 3, 3, 4, 2, 2,  3,  // 0..19
    2,  2, 2, 5, 2,  5, 8, 5, 5, 8, 5, 5, 8, 5, 5, 8, 5, 4, 3,  4,  // 20..39
    4,  4, 3, 2, 3,  4, 3, 4, 2, 1, 4, 1, 1, 1, 0, 0, 0, 1, -1, 1,  // 40..59
    -1, 1, 2, 2, -1, 3, 7, 4, 4, 5, 5, 5, 5, 5, 4, 7, 3, 6, 1,  1,  // 60..79
    2,  2, 3, 1, 3,  1, 3, 2, 5, 4, 9, 8, 0, 3, 6, 0, 0, 3, 6,  0,  // 80..99
    0,  3, 6, 0, 0,  1, 1, 1, 2, 0, 4, 4, 4, 4, 4, 4, 3, 3, 3,  3,  // 100..119
    3,  3, 2, 0, 1,  2, 2, 2, 2, 1, 2, 3, 6, 3, 6, 1, 1, 3, 5,  3,  // 120..139
    5,  1, 1, 1, 2,  2, 2, 2, 5, 5, 5, 2, 1, 5, 2, 2, 1, 1, 1,  1,  // 140..159
    4,  3, 4, 3, 4,                                                 // 160..164
};

TEST(WaveOpcodes, EveryOpcodeTakesItsOperandBytes) {
  for (int op = 0; op < kWaveOpCount; ++op) {
    SCOPED_TRACE(op);
    ASSERT_NE(WaveOpInfo(op), nullptr);
    EXPECT_EQ(WaveFixedOperandBytes(op), kOperandBytes[op]);
    // The counted forms still have their -1 checked above, but have no single length to build
    // here. For the rest the buffer size is the expected length: opcode 0 with 1 operand byte
    // gives 2, opcode 54 with none gives 1, and its one-byte-less case is an empty input.
    if (kOperandBytes[op] < 0) continue;
    // The instruction is exactly 1 + operands long, and one byte less does not fit.
    std::vector<uint8_t> code(1 + kOperandBytes[op], 0);
    code[0] = static_cast<uint8_t>(op);
    EXPECT_EQ(WaveInstructionLength(code.data(), code.size()), code.size());
    EXPECT_EQ(WaveInstructionLength(code.data(), code.size() - 1), 0u);
  }
  EXPECT_EQ(WaveOpInfo(-1), nullptr);
  EXPECT_EQ(WaveOpInfo(kWaveOpCount), nullptr);
}

TEST(WaveOpcodes, CountedFormsTakeTheirCountedBytes) {
  struct Case {
    std::vector<uint8_t> code;
    size_t length;
  };
  // The length covers the opcode, the count field and the bytes counted. {58, 3, 0, ...} is 1 + 2
  // + 3 = 6, and {60, 0, 0} is 3 because a zero count is valid. In {60, 1, 1} the low byte comes
  // first, so the count is 1 + 256 = 257 and 260 bytes would be needed. 165 and 255 lie past the
  // last opcode and give 0.
  const Case cases[] = {
      {{58, 3, 0, 0x41, 0x42, 0x43}, 6},  // 16-bit count, then the bytes
      {{60, 0, 0}, 3},
      {{60, 1, 1}, 0},           // 257 bytes announced, none there
      {{64, 7, 3, 1, 2, 3}, 6},  // variable, count byte, bytes
      {{64, 7, 3, 1, 2}, 0},
      {{64, 7}, 0},
      {{165}, 0},
      {{255, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaveInstructionLength(c.code.data(), c.code.size()), c.length) << int{c.code[0]};
    // Cut short anywhere, it does not fit, and no byte past the cut is read (the page after
    // the input cannot be read).
    for (size_t cut = 0; cut < c.code.size(); ++cut) {
      const zx::test::GuardedBytes input({c.code.begin(), c.code.begin() + cut});
      ASSERT_NE(input.data(), nullptr);
      EXPECT_EQ(WaveInstructionLength(input.data(), input.size()), 0u)
          << int{c.code[0]} << " " << cut;
    }
  }
  EXPECT_EQ(WaveInstructionLength(nullptr, 0), 0u);
}

TEST(WaveOpcodes, NamesAreUniqueAndFoundWithoutRegardToCase) {
  std::set<std::string> names;
  for (int op = 0; op < kWaveOpCount; ++op) {
    const TWaveOpInfo* info = WaveOpInfo(op);
    ASSERT_NE(info->name, nullptr);
    // insert reports false for a name already in the set, so a duplicate fails at the second
    // opcode that carries it.
    EXPECT_TRUE(names.insert(info->name).second) << info->name;
    for (const char* c = info->name; *c; ++c)
      EXPECT_TRUE((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_') << info->name;
    EXPECT_EQ(FindWaveOp(info->name), op);
  }
  EXPECT_EQ(FindWaveOp("while_imm"), 98);
  EXPECT_EQ(FindWaveOp("For_Each"), 122);
  // Both strings are beginnings of WHILE_IMM, so a lookup that accepted a prefix would return an
  // opcode here instead of -1.
  EXPECT_EQ(FindWaveOp("WHILE_"), -1);
  EXPECT_EQ(FindWaveOp("WHIL"), -1);
  EXPECT_EQ(FindWaveOp(""), -1);
}

TEST(WaveOpcodes, ConstructsOpenAndClose) {
  using C = TWaveConstruct;
  const struct {
    int op;
    C construct;
    bool opens, closes;
  } cases[] = {
      {93, C::kIf, true, false},       {94, C::kIf, true, false},
      {95, C::kElse, true, true},      {96, C::kEndIf, false, true},
      {97, C::kWhile, true, false},    {98, C::kWhile, true, false},
      {99, C::kEndWhile, false, true}, {100, C::kRepeat, true, false},
      {101, C::kUntil, false, true},   {102, C::kUntil, false, true},
      {103, C::kBreak, false, false},  {104, C::kContinue, false, false},
      {122, C::kForEach, true, false}, {123, C::kNext, false, true},
  };
  // No row in the list has kNone, so an equal total means that no opcode outside the list belongs
  // to a construct. Giving another opcode a construct needs a new row here.
  int structured = 0;
  for (int op = 0; op < kWaveOpCount; ++op)
    structured += WaveOpInfo(op)->construct != C::kNone;
  EXPECT_EQ(structured, static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(WaveOpInfo(c.op)->construct, c.construct);
    EXPECT_EQ(WaveOpens(c.construct), c.opens);
    EXPECT_EQ(WaveCloses(c.construct), c.closes);
  }
}

TEST(WaveOpcodes, SingleInstructionsNameKernelInstructions) {
  for (int op = 0; op < kWaveOpCount; ++op) {
    const TWaveOpInfo* info = WaveOpInfo(op);
    SCOPED_TRACE(info->name);
    // An opcode that expands or is handled at compile time has no single kernel instruction to
    // name, so a kernelOp set beside either flag is a contradiction in the table.
    if (info->flags & (kWaveExpands | kWaveCompileTime)) {
      EXPECT_EQ(info->kernelOp, kNoKernelOp);
    } else if (info->kernelOp != kNoKernelOp) {
      EXPECT_TRUE(IsKernelOp(info->kernelOp));
    } else {
      // Only the two constructs that emit nothing.
      EXPECT_TRUE(op == 96 || op == 100);
    }
  }
  // The fifth operand of WAIT_PINS_V is a variable, as the kernel's 70 takes it.
  EXPECT_EQ(WaveOpInfo(91)->kernelOp, KOP_WAIT_PINS_V);
  EXPECT_EQ(WaveOpInfo(90)->kernelOp, KOP_WAIT_PINS);
}

}  // namespace
