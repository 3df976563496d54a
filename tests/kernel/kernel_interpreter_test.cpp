// The interpreter's variable, control and loop instructions, and its refusals.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "buffers/buffer.h"
#include "engine/kernel/kernel_installer.h"
#include "engine/link/deadlines.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

using zx::test::Bytes;
using zx::test::FakeFuseMap;
using zx::test::Hi;
using zx::test::KernelTest;
using zx::test::Lo;
using zx::test::Words;

class InterpreterTest : public KernelTest {};

// Variables in, one instruction, variables out; no transfer.
TEST_F(InterpreterTest, VariableInstructions) {
  struct Case {
    const char* name;
    Words code;
    std::function<void(InterpreterTest&)> before;
    int var;
    Bytes expected;
  };
  auto none = [](InterpreterTest&) {};
  const Case cases[] = {
      {"inline bytes", {KOP_LOAD_BYTES, 1, 3, 0xBBAA, 0x00CC}, none, 1, {0xAA, 0xBB, 0xCC, 0}},
      {"put bits", {KOP_PUT_BITS, 1, 4, Lo(0xB), Hi(0xB), 4}, none, 1, {0xB0, 0}},
      {"put bits wrap at 256", {KOP_PUT_BITS, 7, 254, 0xF, 0, 4}, none, 7, {0x03}},
      {"put bits 0 writes nothing", {KOP_PUT_BITS, 1, 0, 0xFFFF, 0xFFFF, 0}, none, 1, {0, 0}},
      {"fill bits", {KOP_FILL_BITS, 1, 3, 1, 10}, none, 1, {0xF8, 0x1F, 0}},
      {"fill bits from variable",
       {KOP_FILL_BITS_V, 1, 2, 1, 4},
       [](InterpreterTest& t) { t.V(2).SetValue(8); },
       1,
       {0x00, 0x0F}},
      {"copy bits",
       {KOP_COPY_BITS, 1, 4, 2, 0, 8},
       [](InterpreterTest& t) { t.V(2).SetValue(0xA5); },
       1,
       {0x50, 0x0A}},
      {"copy bits within one variable reads the source first",
       {KOP_COPY_BITS, 1, 4, 1, 0, 8},
       [](InterpreterTest& t) { t.V(1).SetValue(0x0F); },
       1,
       {0xFF, 0x00}},
      {"copy bits with count from a variable",
       {KOP_COPY_BITS_NV, 1, 0, 2, 4, 3},
       [](InterpreterTest& t) {
         t.V(2).SetValue(0xF0);
         t.V(3).SetValue(3);
       },
       1,
       {0x07}},
      {"copy bits, all positions from variables",
       {KOP_COPY_BITS_VVV, 1, 3, 2, 4, 5},
       [](InterpreterTest& t) {
         t.V(2).SetValue(0x0300);
         t.V(3).SetValue(1);
         t.V(4).SetValue(8);
         t.V(5).SetValue(2);
       },
       1,
       {0x06}},
      {"set bit from variable position",
       {KOP_SET_BIT_V, 1, 2, 7},
       [](InterpreterTest& t) { t.V(2).SetValue(9); },
       1,
       {0x00, 0x02}},
      {"clear bit",
       {KOP_SET_BIT, 1, 0, 0},
       [](InterpreterTest& t) { t.V(1).SetValue(0xFF); },
       1,
       {0xFE}},
      {"move bit",
       {KOP_MOVE_BIT, 1, 15, 2, 1},
       [](InterpreterTest& t) { t.V(2).SetValue(2); },
       1,
       {0x00, 0x80}},
      {"move bytes runs on into the next variable",
       {KOP_MOVE_BYTES, 1, 30, 0, 0, 4},
       [](InterpreterTest& t) { t.V(0).SetValue(0x44332211); },
       2,
       {0x33, 0x44, 0x00}},
      {"move bytes overlapping",
       {KOP_MOVE_BYTES, 1, 1, 1, 0, 3},
       [](InterpreterTest& t) { t.V(1).SetValue(0x00030201); },
       1,
       {0x01, 0x01, 0x02, 0x03}},
      {"move bytes, offsets from variables",
       {KOP_MOVE_BYTES_VVV, 1, 3, 2, 4, 5},
       [](InterpreterTest& t) {
         t.V(2).SetValue(0xDDCCBBAA);
         t.V(3).SetValue(1);
         t.V(4).SetValue(2);
         t.V(5).SetValue(2);
       },
       1,
       {0x00, 0xCC, 0xDD, 0x00}},
      {"and bytes",
       {KOP_LOGIC_BYTES, 1, 1, 2, 2},
       [](InterpreterTest& t) {
         t.V(1).SetValue(0x0FF0);
         t.V(2).SetValue(0xFF3C);
       },
       1,
       {0x30, 0x0F}},
      {"xor immediate",
       {KOP_LOGIC_BYTES_IMM, 3, 1, Lo(0x00FF00FF), Hi(0x00FF00FF), 4},
       [](InterpreterTest& t) { t.V(1).SetValue(0x0F0F0F0F); },
       1,
       {0xF0, 0x0F, 0xF0, 0x0F}},
      {"copy with another op code",
       {KOP_LOGIC_BYTES_IMM, 9, 1, 0x2211, 0x4433, 2},
       [](InterpreterTest& t) { t.V(1).SetValue(0xFFFFFFFF); },
       1,
       {0x11, 0x22, 0xFF, 0xFF}},
      {"add",
       {KOP_ARITH_IMM, 0, 1, Lo(5), Hi(5)},
       [](InterpreterTest& t) { t.V(1).SetValue(0xFFFFFFFE); },
       1,
       {0x03, 0, 0, 0}},
      {"subtract variables",
       {KOP_ARITH, 1, 1, 2},
       [](InterpreterTest& t) {
         t.V(1).SetValue(1);
         t.V(2).SetValue(2);
       },
       1,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"multiply keeps the low 32 bits",
       {KOP_ARITH_IMM, 2, 1, Lo(0x10001), Hi(0x10001)},
       [](InterpreterTest& t) { t.V(1).SetValue(0x12345678); },
       1,
       {0x78, 0x56, 0xAC, 0x68}},
      {"signed divide",
       {KOP_ARITH_IMM, 3, 1, 2, 0},
       [](InterpreterTest& t) { t.V(1).SetValue(static_cast<uint32_t>(-7)); },
       1,
       {0xFD, 0xFF, 0xFF, 0xFF}},
      {"signed remainder",
       {KOP_ARITH_IMM, 4, 1, 2, 0},
       [](InterpreterTest& t) { t.V(1).SetValue(static_cast<uint32_t>(-7)); },
       1,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"other arithmetic op does nothing",
       {KOP_ARITH_IMM, 7, 1, 2, 0},
       [](InterpreterTest& t) { t.V(1).SetValue(9); },
       1,
       {9, 0}},
      {"increment wraps",
       {KOP_INC, 1},
       [](InterpreterTest& t) { t.V(1).SetValue(0xFFFFFFFF); },
       1,
       {0, 0, 0, 0}},
      {"decrement wraps", {KOP_DEC, 1}, none, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"fill bytes", {KOP_FILL_BYTES, 1, 0x5A, 3}, none, 1, {0x5A, 0x5A, 0x5A, 0}},
      {"reverse bits",
       {KOP_REVERSE_BITS, 1, 12},
       [](InterpreterTest& t) { t.V(1).SetValue(0x0001); },
       1,
       {0x00, 0x08}},
      {"scatter",
       {KOP_SCATTER, 1, 3},
       [](InterpreterTest& t) {
         t.InstallTable(3, {3, 0, 9, 0, 0, 0, 200, 0});
         t.V(1).SetValue(0b101);
       },
       1,
       {0x00, 0x02, 0x00}},
      {"gather with constant bits",
       {KOP_GATHER, 1, 3},
       [](InterpreterTest& t) {
         t.InstallTable(3, {4, 0, 9, 0, 0x01, 0x01, 0x00, 0x01, 0x00, 0x02});
         t.V(1).SetValue(0x0200);
       },
       1,
       {0x03}},
      {"table lookup keeps the upper bytes",
       {KOP_TABLE_LOOKUP, 1, 3},
       [](InterpreterTest& t) {
         t.InstallTable(3, {0x11, 0x22, 0x33, 0x44});
         t.V(1).SetValue(0x77660001);
       },
       1,
       {0x33, 0x44, 0x66, 0x77}},
      {"setting bytes",
       {KOP_LOAD_SETTING, 1, 2, 5},
       [](InterpreterTest& t) { t.Time(5, 25, kUnitTenthMillisecond); },
       1,
       {0xC4, 0x09, 0x00}},
      {"setting value",
       {KOP_LOAD_SETTING_VALUE, 1, 5},
       [](InterpreterTest& t) { t.Constant(5, -2); },
       1,
       {0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < kVars; ++i)
      V(i) = TKernelBuf();
    c.before(*this);
    EXPECT_EQ(Run(c.code), 1u);
    EXPECT_EQ(gLinkError, 0);
    EXPECT_EQ(VarBytes(c.var, c.expected.size()), c.expected);
    if (c.var == 7) {
      EXPECT_EQ(V(7).bytes[31], 0xC0);  // the wrapped bits stay in v7
    }
    EXPECT_TRUE(drv.wire.empty());
  }
}

TEST_F(InterpreterTest, StoredSettingValueIsUsedFromThenOn) {
  TFamSetting& vcc = Voltage(2, 500, 0);
  V(1).SetValue(600);
  EXPECT_EQ(Run({KOP_STORE_SETTING, 1, 2, KOP_SET_LEVEL, 2}), 1u);
  EXPECT_EQ(vcc.value, 600);
  EXPECT_EQ(vcc.effective, 120);
  ASSERT_EQ(drv.packets.size(), 1u);
  EXPECT_EQ(drv.packets[0], (Bytes{0x10, 0x00, 120}));
}

// A stored value's effective value follows at once, for each kind of setting: the groups read
// the effective value of a setting the script changed without the kernel using it first.
TEST_F(InterpreterTest, StoringASettingRecomputesItsEffectiveValue) {
  struct Case {
    const char* name;
    std::function<TFamSetting&(InterpreterTest&)> setting;
    uint32_t stored;
    int32_t effective;
  };
  const Case cases[] = {
      {"voltage on VCC", [](InterpreterTest& t) -> TFamSetting& { return t.Voltage(2, 500, 0); },
       600, 120},
      {"voltage on VHH1A with its trim",
       [](InterpreterTest& t) -> TFamSetting& {
         TFamSetting& s = t.Voltage(2, 500, 1);
         s.trim = 2;
         return s;
       },
       1250, 140},
      {"time in tenths of a millisecond",
       [](InterpreterTest& t) -> TFamSetting& { return t.Time(2, 10, kUnitTenthMillisecond); }, 25,
       2500},
      {"time in tenths of a second",
       [](InterpreterTest& t) -> TFamSetting& { return t.Time(2, 1, kUnitTenthSecond); }, 3,
       300000},
      {"constant", [](InterpreterTest& t) -> TFamSetting& { return t.Constant(2, 7); }, 0xFFFFFFFB,
       -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFamSetting& s = c.setting(*this);
    V(1).SetValue(c.stored);
    EXPECT_EQ(Run({KOP_STORE_SETTING, 1, 2}), 1u);
    EXPECT_EQ(s.value, static_cast<int32_t>(c.stored));
    EXPECT_EQ(s.effective, c.effective);
  }
}

TEST_F(InterpreterTest, EmptyBlockSucceedsWithoutTransfer) {
  gLinkError = 5;
  clock.AdvanceMs(100000);
  EXPECT_EQ(Run({}, 3), 1u);
  EXPECT_EQ(gLinkError, 0);
  EXPECT_EQ(gCommTimeout.limit, 3000u);
  EXPECT_EQ(gCommTimeout.startTick, GetTickMs());
  EXPECT_TRUE(drv.wire.empty());
}

// A block run as it stands is refused when its count word names more words than it has.
TEST_F(InterpreterTest, ABlockWhoseCountPassesItsEndIsRefused) {
  const uint16_t block[] = {2, KOP_INC, 1};
  EXPECT_EQ(TKernel::Run(block, 2, 10), 0u);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  EXPECT_EQ(TKernel::LastFault().text, "code count past the end of the block");
  EXPECT_EQ(TKernel::LastFault().block, -1) << "a block run as it stands has no slot";
  EXPECT_EQ(V(1).Value(), 0u);
  EXPECT_EQ(TKernel::Run(block, 3, 10), 1u);
  EXPECT_EQ(gCommTimeout.limit, 10000u);
  EXPECT_EQ(V(1).Value(), 1u);
}

TEST_F(InterpreterTest, JumpsAndComparisons) {
  // An offset of 1 continues right after the offset word.
  EXPECT_EQ(Run({KOP_JUMP, 1, KOP_INC, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 1u);
  // A jump to the word after the last ends the function with the current result.
  EXPECT_EQ(Run({KOP_JUMP, 3, KOP_INC, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 1u);
  // Compare codes 2 to 5 are unsigned: all ones is greater than 1, so no jump.
  V(2).SetValue(0xFFFFFFFF);
  EXPECT_EQ(Run({KOP_IF_IMM, 2, 0, kCmpGreater, 1, 0, 3, KOP_INC, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 2u);
  // A failing comparison jumps by the offset.
  EXPECT_EQ(Run({KOP_IF_IMM, 2, 0, kCmpLess, 1, 0, 3, KOP_INC, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 2u);
  // Two variables; AND and modulo count nonzero as true.
  V(3).SetValue(6);
  EXPECT_EQ(Run({KOP_IF_VAR, 2, 0, kCmpModulo, 3, 0, 3, KOP_INC, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 3u);
  // A counting loop: v4 from 0 to 5.
  EXPECT_EQ(Run({KOP_INC, 4, KOP_IF_IMM, 4, 0, kCmpLess, 5, 0, 3, KOP_JUMP, uint16_t(-10)}), 1u);
  EXPECT_EQ(V(4).Value(), 5u);
}

TEST_F(InterpreterTest, KernelCompareCodes) {
  struct Case {
    uint32_t a;
    uint8_t code;
    uint32_t b;
    bool truth;
  };
  const Case cases[] = {
      {3, kCmpEqual, 3, true},
      {3, kCmpNotEqual, 3, false},
      {0xFFFFFFFF, kCmpLess, 1, false},
      {1, kCmpLessEqual, 1, true},
      {0xFFFFFFFF, kCmpGreater, 1, true},
      {1, kCmpGreaterEqual, 2, false},
      {6, kCmpAnd, 1, false},
      {0, kCmpOr, 0, false},
      {7, kCmpModulo, 7, false},
      {7, kCmpModulo, 0, false},
      {7, kCompareCodes, 7, false},
      {0xFFFFFFFF, 0xFF, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KernelCompare(c.a, c.code, c.b) != 0, c.truth) << c.a << " " << int(c.code);
}

TEST_F(InterpreterTest, ReturnAndScriptErrors) {
  // RETURN 0 fails without touching gLinkError.
  EXPECT_EQ(Run({KOP_RETURN, 0, KOP_INC, 1}), 0u);
  EXPECT_EQ(gLinkError, 0);
  EXPECT_EQ(V(1).Value(), 0u);
  EXPECT_EQ(Run({KOP_RETURN, 7}), 7u);
  // NOP does nothing and goes on.
  EXPECT_EQ(Run({KOP_NOP, KOP_RETURN, 7}), 7u);
  EXPECT_EQ(Run({KOP_NOP, KOP_NOP, KOP_INC, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 1u);
  // SET_ERROR sets both codes and goes on.
  EXPECT_EQ(Run({KOP_SET_ERROR, 12, 3, KOP_NOP}), 1u);
  EXPECT_EQ(gLinkError, 12);
  EXPECT_EQ(gErrorMsgIndex, 3);
}

// Every refusal stops the function with gLinkError 3 and leaves the variables alone.
TEST_F(InterpreterTest, RefusedInstructions) {
  struct Case {
    const char* name;
    Words code;
    const char* fault;
  };
  const Case cases[] = {
      {"hole in the opcode range", {72}, "not an instruction"},
      {"opcode above 130", {131}, "not an instruction"},
      {"operand past the end", {KOP_PUT_BITS, 1, 0, 0}, "operand past the end"},
      {"inline bytes past the end", {KOP_LOAD_BYTES, 1, 5, 0}, "operand past the end"},
      {"variable out of range", {KOP_INC, kVars}, "variable out of range"},
      {"double-word variable out of range",
       {KOP_IF_IMM, 1, 1, kCmpEqual, 0, 0, 1},
       "variable out of range"},
      {"bytes past the storage", {KOP_FILL_BYTES, kVars - 1, 0, 33}, "past the variable storage"},
      {"source bits past the variable", {KOP_COPY_BITS, 1, 0, 2, 250, 7}, "source variable"},
      {"bit count above 32", {KOP_PUT_BITS, 1, 0, 0, 0, 33}, "bit count"},
      {"setting bytes above 4", {KOP_LOAD_SETTING, 1, 5, 0}, "byte count"},
      {"missing setting", {KOP_LOAD_SETTING, 1, 4, 3}, "setting"},
      {"setting out of range", {KOP_LOAD_SETTING_VALUE, 1, kSettings}, "setting"},
      {"division by zero", {KOP_ARITH_IMM, 3, 1, 0, 0}, "division by zero"},
      {"remainder by zero", {KOP_ARITH, 4, 1, 5}, "division by zero"},
      {"INT_MIN / -1", {KOP_ARITH_IMM, 3, 3, 0xFFFF, 0xFFFF}, "division overflow"},
      {"comparison code 9", {KOP_IF_IMM, 1, 0, 9, 0, 0, 1}, "comparison code"},
      {"modulo 0 in a comparison", {KOP_IF_IMM, 1, 0, kCmpModulo, 0, 0, 1}, "modulo by zero"},
      {"jump before the block", {KOP_JUMP, uint16_t(-2)}, "jump outside"},
      {"jump past the end", {KOP_JUMP, 3}, "jump outside"},
      {"loop exit past the end", {KOP_FOR_EACH, 0, 1, 9}, "jump outside"},
      {"table out of range", {KOP_TABLE_LOOKUP, 1, kBlocks}, "table out of range"},
      {"empty table slot", {KOP_TABLE_LOOKUP, 1, 6}, "table out of range"},
      {"table entry past the end", {KOP_TABLE_LOOKUP, 2, 3}, "past the end of the table"},
      {"notice text 9", {KOP_NOTICE, 9, 1}, "notice text"},
      {"hex print past the storage", {KOP_PRINT_HEX, kVars - 1, 40, 0, 1}, "out of range"},
      {"NEXT outside a loop", {KOP_NEXT}, "NEXT outside its loop"},
      {"option page absent", {KOP_SET_OPTION, 1, 4, 0, 0, 1}, "option page"},
      {"option number 32", {KOP_SET_OPTION, 0, 2, 32, 1}, "option index"},
      {"configuration word 32", {KOP_SET_CONFIG, 0, 0x2000, 1}, "configuration index"},
      {"radio choice 32", {KOP_GET_CONFIG, 1, 32, 1}, "configuration index"},
  };
  InstallTable(3, {0x11, 0x22});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < kVars; ++i)
      V(i) = TKernelBuf();
    V(2).SetValue(3);  // an entry past the end of table 3
    V(3).SetValue(0x80000000u);
    gLinkError = 0;
    EXPECT_EQ(Run(c.code, 10, 0), 0u);
    EXPECT_EQ(gLinkError, kLinkBadOpcode);
    EXPECT_NE(TKernel::LastFault().text.find(c.fault), std::string::npos)
        << TKernel::LastFault().text;
    EXPECT_EQ(TKernel::LastFault().block, 0);
    EXPECT_EQ(V(1).Value(), 0u);
  }
}

TEST_F(InterpreterTest, FaultNamesTheInstruction) {
  EXPECT_EQ(Run({KOP_NOP, KOP_SET_BIT, 99, 3, 1}), 0u);
  EXPECT_EQ(TKernel::LastFault().word, 2u);
  EXPECT_EQ(TKernel::LastFault().text, "variable out of range: SET_BIT v99, 3, 1");
}

TEST_F(InterpreterTest, CallFunctionByBlockKind) {
  // Missing functions.
  for (int16_t k : {int16_t(-1), int16_t(kBlocks), int16_t(5)}) {
    EXPECT_EQ(TKernel::CallFunction(k, 10), 0u) << k;
    EXPECT_EQ(gLinkError, kLinkNoFunction);
  }
  // A data table succeeds without doing anything.
  InstallTable(2, {1, 2, 3});
  EXPECT_EQ(TKernel::CallFunction(2, 10), 1u);
  // A routine in the programmer is called by its address; the error an earlier exchange left
  // is not this call's.
  InstallTable(3, {0x34, 0x12, 1, 0, 0xC3}, kBlockRoutine);
  gLinkError = kLinkTimeout;
  EXPECT_EQ(TKernel::CallFunction(3, 2), 1u);
  EXPECT_EQ(gLinkError, kLinkOk);
  ASSERT_EQ(drv.packets.size(), 1u);
  EXPECT_EQ(drv.packets[0], (Bytes{0x3B, 0xAA, 0x55, 0x34, 0x12}));
  EXPECT_EQ(gCommTimeout.limit, 2000u);
  // A built-in function receives its index; an empty entry succeeds; none is missing.
  InstallTable(4, {1, 0}, kBlockBuiltin);
  EXPECT_EQ(TKernel::CallFunction(4, 10), 0u);
  EXPECT_EQ(gLinkError, kLinkNoFunction);
  EXPECT_EQ(TKernel::LastFault().text, "missing built-in function");
  TCFunTable table;
  int seen = -1;
  table.entries.resize(2);
  table.entries[1] = [&](uint16_t i) {
    seen = i;
    return 5u;
  };
  gCFunTable = &table;
  EXPECT_EQ(TKernel::CallFunction(4, 10), 5u);
  EXPECT_EQ(seen, 1);
  InstallTable(4, {0, 0}, kBlockBuiltin);
  gLinkError = kLinkTimeout;
  EXPECT_EQ(TKernel::CallFunction(4, 10), 1u);
  EXPECT_EQ(gLinkError, kLinkOk);
  InstallTable(4, {2, 0}, kBlockBuiltin);
  ASSERT_EQ(TKernel::ClearBlock(1), 1);
  EXPECT_EQ(TKernel::CallFunction(1, 10), 0u);
  ASSERT_EQ(TKernel::LastFault().text, "missing function");
  EXPECT_EQ(TKernel::CallFunction(4, 10), 0u);
  EXPECT_EQ(gLinkError, kLinkNoFunction);
  EXPECT_EQ(TKernel::LastFault().text, "missing built-in function");
  gCFunTable = nullptr;
}

TEST_F(InterpreterTest, NestedCalls) {
  Install(1, {KOP_INC, 1, KOP_RETURN, 3});
  EXPECT_EQ(Run({KOP_CALL, 1, KOP_CALL, 1}), 3u);
  EXPECT_EQ(V(1).Value(), 2u);
  // A nested call arms a 10-second deadline that stays in force.
  Install(1, {KOP_NOP});
  EXPECT_EQ(Run({KOP_CALL, 1}, 2), 1u);
  EXPECT_EQ(gCommTimeout.limit, 10000u);
  // A missing callee fails the caller.
  EXPECT_EQ(Run({KOP_CALL, 6, KOP_INC, 1}), 0u);
  EXPECT_EQ(gLinkError, kLinkNoFunction);
  // A function that calls itself stops at the depth limit.
  EXPECT_EQ(Run({KOP_INC, 2, KOP_CALL, 0}), 0u);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  EXPECT_EQ(TKernel::LastFault().text, "calls nested too deep");
  EXPECT_EQ(TKernel::LastFault().block, 0);
  EXPECT_EQ(V(2).Value(), uint32_t(TKernel::kMaxCallDepth + 1));
  // The next top-level call starts at depth 0 again.
  EXPECT_EQ(Run({KOP_NOP}), 1u);
}

TEST_F(InterpreterTest, EndlessLoopEndsAtItsDeadline) {
  clock.SetStepPerReadUs(1000);
  EXPECT_EQ(Run({KOP_INC, 1, KOP_JUMP, uint16_t(-3)}, 2), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_GT(V(1).Value(), 100u);
  EXPECT_GE(GetTickMs() - gCommTimeout.startTick, 2000u);
}

// Loops are bounded by time, not by a count of steps: a loop on a long user timer runs as many
// passes as the machine makes in that time and succeeds.
TEST_F(InterpreterTest, LoopOnALongUserTimerRunsToItsEnd) {
  clock.SetStepPerReadUs(100);  // a fast machine: many passes per second
  const uint32_t start = GetTickMs();
  // USER_TIMER 200; do { ++v3; v1 = expired } while (v1 == 0); ++v2
  const Words loop = {KOP_USER_TIMER,
                      200,
                      KOP_INC,
                      3,
                      KOP_USER_TIMER_EXPIRED,
                      1,
                      KOP_IF_IMM,
                      1,
                      0,
                      kCmpNotEqual,
                      0,
                      0,
                      uint16_t(-10),
                      KOP_INC,
                      2};
  EXPECT_EQ(Run(loop, 2), 1u) << TKernel::LastFault().text;
  EXPECT_EQ(V(2).Value(), 1u);
  EXPECT_GT(V(3).Value(), 1000000u);
  EXPECT_GE(GetTickMs() - start, 200000u);
  EXPECT_LT(GetTickMs() - start, 210000u);
}

// A loop that re-arms its deadline on every pass never meets it; the call's time limit ends it.
TEST_F(InterpreterTest, LoopThatRearmsItsDeadlineEndsAtTheCallTimeLimit) {
  clock.SetStepPerReadUs(1000000);
  uint32_t start = GetTickMs();
  Install(1, {KOP_DEADLINE, 5});
  EXPECT_EQ(Run({KOP_CALL, 1, KOP_JUMP, uint16_t(-3)}), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(TKernel::LastFault().text, "call ran past its time limit");
  EXPECT_GT(GetTickMs() - start, TKernel::kCallTimeLimitMs);
  EXPECT_LT(GetTickMs() - start, TKernel::kCallTimeLimitMs + 60000);
  // A longer deadline in force at a loop step lengthens the limit to it.
  start = GetTickMs();
  EXPECT_EQ(Run({KOP_DEADLINE, 1000, KOP_JUMP, uint16_t(-3)}), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_GT(GetTickMs() - start, 1000000u);
  EXPECT_LT(GetTickMs() - start, 1060000u);
  // The next top-level call has the whole limit again.
  EXPECT_EQ(Run({KOP_NOP}), 1u);
}

// Opcode 66 sets the function's result to 1, whatever the instruction before left there.
TEST_F(InterpreterTest, TableLookupSetsTheResult) {
  Install(1, {KOP_RETURN, 5});
  InstallTable(3, {0x11, 0x22, 0x33, 0x44});
  EXPECT_EQ(Run({KOP_CALL, 1, KOP_NOP}), 5u);
  EXPECT_EQ(Run({KOP_CALL, 1, KOP_TABLE_LOOKUP, 1, 3}), 1u);
}

TEST_F(InterpreterTest, DeadlineInstructions) {
  EXPECT_EQ(Run({KOP_DEADLINE, 40000}), 1u);
  EXPECT_EQ(gCommTimeout.limit, 40000000u);
  V(1).SetValue(0x00030007);
  EXPECT_EQ(Run({KOP_DEADLINE_V, 1}), 1u);
  EXPECT_EQ(gCommTimeout.limit, 7000u);
  // The user timer: t seconds, the communication deadline t + 10 seconds.
  EXPECT_EQ(Run({KOP_USER_TIMER, 2, KOP_USER_TIMER_EXPIRED, 2}), 1u);
  EXPECT_EQ(gCommTimeout.limit, 12000u);
  EXPECT_EQ(V(2).Value(), 0u);
  clock.AdvanceMs(2001);
  EXPECT_EQ(Run({KOP_USER_TIMER_EXPIRED, 2}), 1u);
  EXPECT_EQ(V(2).Value(), 1u);
}

TEST_F(InterpreterTest, NoticesAndHexPrint) {
  V(1).SetValue(0x0A00FF01);
  EXPECT_EQ(Run({KOP_NOTICE, 6, 3, KOP_PRINT_HEX, 1, 4, 4, 2, KOP_NOTICE, 0, 1}), 1u);
  EXPECT_EQ(shell.LogLines(), (std::vector<std::string>{"The device is secured !",
                                                        "Device ID Code  1,ff, 0, a,", ""}));
  EXPECT_EQ(shell.LogLines(3), (std::vector<std::string>{"The device is secured !"}));
  EXPECT_EQ(shell.LogLines(2), (std::vector<std::string>{"Device ID Code  1,ff, 0, a,"}));
  // The hexadecimal text holds at most 255 characters: 85 bytes of the 100 asked for.
  shell.Clear();
  EXPECT_EQ(Run({KOP_PRINT_HEX, 2, 100, 4, 2}), 1u);
  std::string bytes85;
  for (int i = 0; i < 85; ++i)
    bytes85 += " 0,";
  EXPECT_EQ(shell.LogLines(2), (std::vector<std::string>{"Device ID Code " + bytes85}));
}

// ---- FOR-EACH ----

class ForEachTest : public KernelTest {
 protected:
  // Walks list 0 with the mask in v1 and sends each visited code on the data channel.
  uint32_t Walk() { return Run({KOP_FOR_EACH, 0, 1, 5, KOP_DATA_EACH, 0, 1, KOP_NEXT}); }
};

TEST_F(ForEachTest, EmptyListGoesStraightToTheExit) {
  SetList(0, {});
  V(1).SetValue(0xFFFFFFFF);
  EXPECT_EQ(Run({KOP_FOR_EACH, 0, 1, 4, KOP_INC, 2, KOP_NEXT, KOP_INC, 3}), 1u);
  EXPECT_EQ(V(2).Value(), 0u);
  EXPECT_EQ(V(3).Value(), 1u);
  EXPECT_EQ(gForEachState.active, 0);
}

TEST_F(ForEachTest, SkipsEmptyEntriesAndClearedMaskBits) {
  SetList(0, {0x10, 0xFC, 0x18, 0x1C, 0xFF, 0x24});
  V(1).SetValue(0b110111);  // the entry at position 3 is masked out
  EXPECT_EQ(Walk(), 1u);
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x11, 0x19, 0x25}));
  EXPECT_EQ(gForEachState.active, 0);
}

TEST_F(ForEachTest, PositionsPast32UseMaskBit31) {
  std::initializer_list<uint8_t> codes = {0,  4,   8,   12,  16,  20,  24,  28,  32,  36,  40, 44,
                                          48, 52,  56,  60,  64,  68,  72,  76,  80,  84,  88, 92,
                                          96, 100, 104, 108, 112, 116, 120, 124, 128, 132, 136};
  SetList(0, codes);
  V(1).SetValue(0x80000000u);
  EXPECT_EQ(Walk(), 1u);
  EXPECT_EQ(drv.Sent('D'), (Bytes{125, 129, 133, 137}));
  drv.Clear();
  V(1).SetValue(0x7FFFFFFFu);
  EXPECT_EQ(Walk(), 1u);
  EXPECT_EQ(drv.Sent('D').size(), 31u);
}

TEST_F(ForEachTest, EachInstructionsWalkSeveralListsInStep) {
  SetList(0, {0x10, 0x14, 0x18});
  SetList(1, {0x40, 0xFC, 0x48});
  V(1).SetValue(0xFF);
  EXPECT_EQ(Run({KOP_FOR_EACH, 0, 1, 8, KOP_DATA_EACH, 0, 0, KOP_DATA_EACH, 1, 3, KOP_NEXT}), 1u);
  // The empty entry of list 1 sends nothing.
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x10, 0x43, 0x14, 0x18, 0x4B}));
  // A list shorter than the walked one is refused at the missing position.
  SetList(1, {0x40});
  drv.Clear();
  EXPECT_EQ(Run({KOP_FOR_EACH, 0, 1, 8, KOP_DATA_EACH, 0, 0, KOP_DATA_EACH, 1, 3, KOP_NEXT}), 0u);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x10, 0x43, 0x14}));
}

TEST_F(ForEachTest, LoopLeftByAFailureDoesNotCaptureTheNextOne) {
  SetList(0, {0x10, 0x14, 0x18});
  V(1).SetValue(0xFF);
  EXPECT_EQ(Run({KOP_FOR_EACH, 0, 1, 4, KOP_RETURN, 0, KOP_NEXT}), 0u);
  EXPECT_EQ(gForEachState.active, 1);
  // The next top-level call starts a fresh loop at position 0.
  EXPECT_EQ(Walk(), 1u);
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x11, 0x15, 0x19}));
  // A loop in a called function takes the state; the caller's NEXT is then refused.
  Install(1, {KOP_FOR_EACH, 0, 1, 2, KOP_NEXT});
  EXPECT_EQ(Run({KOP_FOR_EACH, 0, 1, 4, KOP_CALL, 1, KOP_NEXT}), 0u);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
}

// The same block called again after it failed inside its loop (so the loop state still names
// that block and that loop start) walks its list from the first position.
TEST_F(ForEachTest, TheSameLoopCalledAgainAfterAFailureStartsAtItsFirstPosition) {
  SetList(0, {0x10, 0x14, 0x18});
  V(1).SetValue(0xFF);
  // FOR_EACH; DATA_EACH; IF v2 == 0 { RETURN 0 } NEXT
  const Words loop = {KOP_FOR_EACH, 0, 1, 14, KOP_DATA_EACH, 0, 1,       KOP_IF_IMM, 2, 0,
                      kCmpEqual,    0, 0, 3,  KOP_RETURN,    0, KOP_NEXT};
  EXPECT_EQ(Run(loop), 0u);
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x11}));
  EXPECT_EQ(gForEachState.active, 1);
  drv.Clear();
  V(2).SetValue(1);
  EXPECT_EQ(TKernel::CallFunction(0, 10), 1u);
  EXPECT_EQ(drv.Sent('D'), (Bytes{0x11, 0x15, 0x19}));
  EXPECT_EQ(gForEachState.active, 0);
}

// ---- options and configuration ----

TEST_F(InterpreterTest, OptionInstructions) {
  TOptionBlock page;
  const TOptionBlock* pages[kMaxOptionPages] = {&page, &page};
  TKernelInstaller installer;
  installer.LoadOptionPages(pages);
  V(2).SetValue(5);  // index
  V(3).SetValue(0x12345678);
  EXPECT_EQ(Run({KOP_SET_OPTION,    0, 0, 37, 1,       // flag bit 37 & 31 = 5
                 KOP_SET_OPTION_QX, 0, 2, 4,  3,       // numbers[4] := v3
                 KOP_SET_OPTION_QI, 1, 1, 1,  2, 0x9,  // page 1: radio[v2] := 9
                 KOP_SET_OPTION_QQ, 0, 1, 2,  3,       // radio[5] := low 16 bits of v3
                 KOP_SET_OPTION,    0, 7, 0,  1,       // another kind does nothing
                 KOP_GET_OPTION,    0, 0, 5,  4,       // v4 := flag 5
                 KOP_GET_OPTION_QI, 1, 1, 1,  2, 5}),  // v5 := page 1 radio[5]
            1u);
  const TOptionBlock& options = kernel->Header().optionArea.block;
  EXPECT_EQ(options.optionFlags, 1u << 5);
  EXPECT_EQ(options.numbers[4], 0x12345678);
  EXPECT_EQ(options.radioValues[5], 0x5678);
  EXPECT_EQ(gOptionPages[1]->radioValues[5], 9);
  EXPECT_EQ(gOptionPages[0]->radioValues[5], 0);
  EXPECT_EQ(V(4).Value(), 1u);
  EXPECT_EQ(V(5).Value(), 9u);
}

TEST_F(InterpreterTest, ConfigurationInstructions) {
  // Absent map: nothing happens.
  V(1).SetValue(1);
  EXPECT_EQ(Run({KOP_SET_CONFIG, 0, 0x0203, 1}), 1u);
  gKernelState.configMap = std::make_unique<TConfigMap>();
  V(2).SetValue(0x0203);
  V(3).SetValue(0xFFFF8001);
  EXPECT_EQ(Run({KOP_SET_CONFIG_Q, 0, 2,  1,  // word 2, bit 3 := 1
                 KOP_SET_CONFIG,   1, 7,  3,  // radio 7 := 0x8001
                 KOP_SET_CONFIG,   2, 31, 3,  // number 31 := v3
                 KOP_GET_CONFIG,   1, 7,  4, KOP_GET_CONFIG_Q, 0, 2, 5, KOP_GET_CONFIG, 2, 31, 6}),
            1u);
  const TConfigMap& map = *gKernelState.configMap;
  EXPECT_EQ(map.options[2], 1u << 3);
  EXPECT_EQ(map.radios[7], static_cast<int16_t>(0x8001));
  EXPECT_EQ(map.numbers[31], static_cast<int32_t>(0xFFFF8001));
  EXPECT_EQ(V(4).Value(), 0x8001u);  // zero-extended
  EXPECT_EQ(V(5).Value(), 1u);
  EXPECT_EQ(V(6).Value(), 0xFFFF8001u);
}

// ---- data buffer and fuse map ----

TEST_F(InterpreterTest, DataBufferInstructions) {
  // Absent buffer: nothing happens.
  EXPECT_EQ(Run({KOP_BUF_SIZE, 1}), 1u);
  EXPECT_EQ(V(1).Value(), 0u);
  TBuffer buffer(16, 1);
  gKernelState.dataBuffer = &buffer;
  gKernelState.defaultWidth = 2;
  V(1).SetValue(0xBBAA);
  V(2).SetValue(3);
  EXPECT_EQ(Run({KOP_BUF_WRITE,     2, 1, 0,     // cell 3 of width 2: bytes 6, 7
                 KOP_BUF_WRITE_IMM, 7, 0, 1, 1,  // byte 7
                 KOP_BUF_READ_IMM,  3, 0, 3, 2,  // v3 := cell 3
                 KOP_BUF_READ,      2, 4, 8,     // cell 3 of width 8: past the size
                 KOP_BUF_SIZE,      5}),
            1u);
  EXPECT_EQ(buffer.GetByte(6), 0xAA);
  EXPECT_EQ(buffer.GetByte(7), 0xAA);
  EXPECT_EQ(V(3).Value(), 0xAAAAu);
  EXPECT_EQ(V(4).Value(), 0u);
  EXPECT_EQ(V(5).Value(), 16u);
  V(6).SetValue(0x30000000);
  EXPECT_EQ(Run({KOP_BUF_RESIZE, 6}), 0u);
  EXPECT_EQ(gLinkError, kLinkBadOpcode);
  V(6).SetValue(64);
  EXPECT_EQ(Run({KOP_BUF_RESIZE, 6}), 1u);
  EXPECT_EQ(buffer.Size(), 64);
  // A huge cell address reads nothing.
  V(2).SetValue(0xFFFFFFFF);
  V(4).SetValue(0x55);
  EXPECT_EQ(Run({KOP_BUF_READ, 2, 4, 4}), 1u);
  EXPECT_EQ(V(4).Value(), 0x55u);
  gKernelState.dataBuffer = nullptr;
}

TEST_F(InterpreterTest, FuseInstructions) {
  FakeFuseMap map;
  map.records[3] = {7, 1, 0xFF, 0x03, 0x5A, 0x02};
  gKernelState.fuseMap = &map;
  V(1).SetValue(1);
  V(2).SetValue(1);
  V(3).SetValue(0x0180);
  EXPECT_EQ(Run({KOP_FUSE_READ, 1, 2, 4, KOP_FUSE_WRITE_IMM, 0, 1, 3, KOP_FUSE_TO_MAP, uint16_t(-1),
                 KOP_FUSE_TO_MAP, 2}),
            1u);
  EXPECT_EQ(V(4).Value(), 0x025Au);
  EXPECT_EQ(map.records[1], (Bytes{0, 0, 0, 0, 0x80, 0x01}));
  EXPECT_EQ(map.selected, 2);
  EXPECT_EQ(map.conversions, 2);
  gKernelState.fuseMap = nullptr;
}

}  // namespace
