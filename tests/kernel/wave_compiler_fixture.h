// The compiler's tests over a kernel whose pin variables, pin lists and settings are set by
// hand: the routine's operands name them, and the compiled words carry what they hold.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/kernel/wave_compiler.h"
#include "tests/kernel/kernel_fixture.h"

namespace zx::test {

// A jump offset as its word.
inline uint16_t Off(int v) {
  return static_cast<uint16_t>(v & 0xFFFF);
}

class WaveCompilerTest : public KernelTest {
 public:
  WaveCompilerTest() {
    // A 4-pin description is not used here: the tables are set by hand.
    gKernelState.pinVars = {0x44, 0x28, 0x00, 0x10};
    SetList(1, {14 * 4, 15 * 4});
    SetList(2, {0x40, 0x44, 252, 0x48});
    SetList(3, {0x20});
    Voltage(0, 500, 0);
    Voltage(1, 1250, 1);
    Voltage(3, 1200, 3);
    Time(2, 100);
  }

  // Compiles and returns the code words; fails the test when the routine is refused.
  Words Compile(const Bytes& source) {
    const TWaveCompileResult r = zx::CompileWaveSource(source.data(), source.size());
    EXPECT_TRUE(r.ok) << r.text << " at byte " << r.offset;
    return r.code;
  }
  struct CompileCase {
    const char* name;
    Bytes source;
    Words code;
  };
  void ExpectCompiles(std::initializer_list<CompileCase> cases) {
    for (const CompileCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Compile(c.source), c.code);
    }
  }
  TWaveCompileResult Refused(const Bytes& source) {
    TWaveCompileResult r = zx::CompileWaveSource(source.data(), source.size());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.code.empty());
    return r;
  }
  // The instruction with its operand words, then a conditional's offset word.
  static Words Cond(uint16_t op, const Words& operands, int offset) {
    Words w = {op};
    w.insert(w.end(), operands.begin(), operands.end());
    w.push_back(Off(offset));
    return w;
  }
  static Bytes Src(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
      out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  static Words Cat(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& p : parts)
      out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

}  // namespace zx::test
