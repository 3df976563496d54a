/*
 * Compiles short byte routines and compares the result with words, tables, fault reports and
 * driver traffic worked out by hand. Compile and Refused go through CompileWaveSource, which hands
 * back words or a fault. CompileWaveCode is used where the installed block, the table changes, the
 * message boxes or a run on the kernel matter. The expected words rest on the pin variables, lists
 * and settings that the fixture puts into the kernel, so a change there changes them too. The
 * tests go from control flow through expansions and refusals to a sweep over the whole opcode
 * table and routines run with CallFunction.
 */
#include "engine/kernel/wave_compiler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/kernel/device_resources.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/kernel/kernel_installer.h"
#include "engine/kernel/wave_opcodes.h"
#include "tests/kernel/wave_compiler_fixture.h"

namespace {

using zx::test::Bytes;
using zx::test::Off;
using zx::test::WaveCompilerTest;
using zx::test::Words;

constexpr uint16_t NOP = KOP_NOP;  // the filler: source 109 compiles to this one word
constexpr uint8_t F = 109;

// The conditional instruction, without its offset word, that IF / WHILE / UNTIL on variables 1
// and 2 with comparison 0 (8-bit second operand) becomes.
const Words kCondWords = {1, 0, 0, 2, 0};
// The source order is opcode, first variable, comparison, second variable. Each of these is four
// bytes long, so the instruction after a leading one sits at byte 4, which the fault offsets
// further down rely on.
const Bytes kIf = {93, 1, 0, 2};
const Bytes kWhile = {97, 1, 0, 2};
const Bytes kUntil = {101, 1, 0, 2};

// ---- structured control flow ----

TEST_F(WaveCompilerTest, StructuredConstructsGetTheirOffsets) {
  // An offset counts from its own word, not from the instruction after it. In "IF filler ENDIF"
  // the offset word is word 6 and holds 2, so a false condition goes to word 8, just past the
  // filler. In the plain WHILE the jump back has its offset in word 9, and -9 leads to word 0,
  // where the condition is tested again. CONTINUE in a REPEAT goes forward to the UNTIL condition
  // instead. FOR_EACH is no loop to CONTINUE: inside a REPEAT its jump, 2 from word 5, lands on
  // word 7, the UNTIL condition beyond NEXT.
  ExpectCompiles({
      {"IF filler ENDIF", Src({kIf, {F, 96}}), Cat({Cond(KOP_IF_VAR, kCondWords, 2), {NOP}})},
      {"IF filler ELSE filler ENDIF", Src({kIf, {F, 95, F, 96}}),
       Cat({Cond(KOP_IF_VAR, kCondWords, 4), {NOP, KOP_JUMP, 2, NOP}})},
      {"WHILE filler ENDWHILE", Src({kWhile, {F, 99}}),
       Cat({Cond(KOP_IF_VAR, kCondWords, 4), {NOP, KOP_JUMP, Off(-9)}})},
      {"WHILE with BREAK and CONTINUE", Src({kWhile, {F, 103, F, 104, F, 99}}),
       Cat({Cond(KOP_IF_VAR, kCondWords, 10),
            {NOP, KOP_JUMP, 7, NOP, KOP_JUMP, Off(-12), NOP, KOP_JUMP, Off(-15)}})},
      {"REPEAT filler UNTIL", Src({{100, F}, kUntil}),
       Cat({{NOP}, Cond(KOP_IF_VAR, kCondWords, -7)})},
      {"REPEAT with BREAK and CONTINUE", Src({{100, F, 103, F, 104, F}, kUntil}),
       Cat({{NOP, KOP_JUMP, 12, NOP, KOP_JUMP, 2, NOP}, Cond(KOP_IF_VAR, kCondWords, -13)})},
      {"BREAK inside IF inside WHILE", Src({kWhile, kIf, {103, 96, 99}}),
       Cat({Cond(KOP_IF_VAR, kCondWords, 12),
            Cond(KOP_IF_VAR, kCondWords, 3),
            {KOP_JUMP, 3, KOP_JUMP, Off(-17)}})},
      {"FOR_EACH filler NEXT", {122, 3, 4, F, 123}, {KOP_FOR_EACH, 3, 4, 3, NOP, KOP_NEXT}},
      {"IF with a 32-bit constant",
       {94, 5, 4, 0x78, 0x56, 0x34, 0x12, 96},
       Cond(KOP_IF_IMM, {5, 0, 4, 0x5678, 0x1234}, 1)},
      {"CONTINUE inside FOR_EACH inside REPEAT", Src({{100, 122, 3, 4, 104, 123}, kUntil}),
       Cat({{KOP_FOR_EACH, 3, 4, 4, KOP_JUMP, 2, KOP_NEXT}, Cond(KOP_IF_VAR, kCondWords, -13)})},
      {"ELSE part with a BREAK", Src({kWhile, kIf, {95, 103, 96, 99}}),
       Cat({Cond(KOP_IF_VAR, kCondWords, 14),
            Cond(KOP_IF_VAR, kCondWords, 3),
            {KOP_JUMP, 3, KOP_JUMP, 3, KOP_JUMP, Off(-19)}})},
      {"empty routine", {}, {}},
  });
}

// The length entry is one more than the payload in both forms, but its unit differs: bytes for a
// stored routine, words for compiled code. Code that reads a block must therefore look at its type
// first.
TEST_F(WaveCompilerTest, InstalledBlocksCarryTheirCountOrTheirBytes) {
  // A stored routine (type 3) of 5 bytes: the bytes, then 0xFFFF; length entry 6.
  const Bytes stored = {1, 2, 3, 4, 5};
  ASSERT_EQ(CompileWaveCode(1, stored.data(), 5, 3), 1);
  EXPECT_EQ(TKernel::BlockType(1), 3u);
  EXPECT_EQ(TKernel::BlockLength(1), 6);
  // Block hands out words, so the stored bytes have to be viewed through a byte pointer. Seven
  // bytes are compared, the five of the routine and the two of the 0xFFFF end mark, although the
  // length entry is 6.
  const auto* raw = reinterpret_cast<const uint8_t*>(TKernel::Block(1));
  EXPECT_EQ(Bytes(raw, raw + 7), (Bytes{1, 2, 3, 4, 5, 0xFF, 0xFF}));
  // An empty type-0 routine: only the count 0; length entry 1.
  ASSERT_EQ(CompileWaveCode(2, nullptr, 0, 0), 1);
  EXPECT_EQ(TKernel::BlockType(2), 0u);
  EXPECT_EQ(TKernel::BlockLength(2), 1);
  EXPECT_EQ(TKernel::Block(2)[0], 0);
  // A routine without bytes is empty whatever length comes with it.
  const TWaveCompileResult none = zx::CompileWaveSource(nullptr, 5);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.code.empty());
  // The null source wins over the length of 5: block 2 must come out the same as with length 0,
  // and nothing may be read through the pointer.
  ASSERT_EQ(CompileWaveCode(2, nullptr, 5, 0), 1);
  EXPECT_EQ(TKernel::BlockLength(2), 1);
  EXPECT_EQ(TKernel::Block(2)[0], 0);
  ASSERT_EQ(CompileWaveCode(3, nullptr, 5, 3), 1);
  EXPECT_EQ(TKernel::BlockType(3), 3u);
  EXPECT_EQ(TKernel::BlockLength(3), 1);
  // Compiled code: the count, then the words.
  const Bytes source = {F, 54};
  ASSERT_EQ(CompileWaveCode(3, source.data(), 2, 0), 1);
  // Two compiled words and the count word in front of them make 3.
  EXPECT_EQ(TKernel::BlockLength(3), 3);
  EXPECT_EQ(Words(TKernel::Block(3), TKernel::Block(3) + 3), (Words{2, NOP, KOP_POWER_DOWN}));
  // Block numbers run from 0 to kBlocks - 1. One past either end gives 0 for both block types, and
  // the box check below shows that this refusal is silent.
  EXPECT_EQ(CompileWaveCode(kBlocks, source.data(), 2, 0), 0);
  EXPECT_EQ(CompileWaveCode(-1, source.data(), 2, 3), 0);
  EXPECT_TRUE(shell.Boxes().empty());
}

// ---- translators ----

TEST_F(WaveCompilerTest, PinAndSupplyExpansions) {
  // A pin byte is position * 4 plus a state, and the state is added, not masked in: 0x44 with
  // state 7 gives 0x4B. Connecting sends the channel's supply command, then position * 2 + 1;
  // disconnecting sends position * 2. So position 17 gives 0x23 on and 0x22 off, and the two 0x22
  // of a disconnect are channel 3's command followed by the pin's. State 0 is written after the
  // disconnect commands, states 2 and 7 before them. Ground commands use the same sum: position 14
  // gives 29, position 8 switched off gives 16.
  ExpectCompiles({
      // Pin variable 0 holds 0x44 (position 17); setting 3 is a VHH2 level.
      {"connect by setting",
       {3, 0, 3},
       {KOP_DATA, 0x45, KOP_COMMAND, 0x22, KOP_COMMAND, 0x23, KOP_DATA, 0x46, KOP_RESET_DRIVERS}},
      {"disconnect to state 0",
       {4, 0, 3, 0},
       {KOP_COMMAND, 0x22, KOP_COMMAND, 0x22, KOP_DATA, 0x44}},
      {"disconnect to state 7",
       {4, 0, 3, 7},
       {KOP_DATA, 0x4B, KOP_COMMAND, 0x22, KOP_COMMAND, 0x22}},
      {"connect by channel",
       {11, 1, 0},
       {KOP_DATA, 0x29, KOP_COMMAND, 0x1C, KOP_COMMAND, 0x15, KOP_DATA, 0x2A, KOP_RESET_DRIVERS}},
      // List 2 holds 0x40, 0x44, then the end mark 252 and 0x48, which is never reached.
      {"connect a list",
       {13, 2, 1},
       {KOP_DATA, 0x41, KOP_COMMAND, 0x20, KOP_COMMAND, 0x21, KOP_DATA, 0x42, KOP_RESET_DRIVERS,
        KOP_DATA, 0x45, KOP_COMMAND, 0x20, KOP_COMMAND, 0x23, KOP_DATA, 0x46, KOP_RESET_DRIVERS}},
      {"disconnect a list",
       {6, 2, 1, 2},
       {KOP_DATA, 0x42, KOP_COMMAND, 0x20, KOP_COMMAND, 0x20, KOP_DATA, 0x46, KOP_COMMAND, 0x20,
        KOP_COMMAND, 0x22}},
      {"connect an element",
       {15, 2, 1, 3},
       {KOP_DATA, 0x45, KOP_COMMAND, 0x22, KOP_COMMAND, 0x23, KOP_DATA, 0x46, KOP_RESET_DRIVERS}},
      // Index 2 is the end mark, index 4 the count: nothing, the operands consumed all the same.
      {"element at the end mark", {16, 2, 2, 0, 0, F}, {NOP}},
      {"element at the count", {7, 2, 4, 0, F}, {NOP}},
      {"pin state of an element", {19, 2, 1, 1, 19, 2, 4, 1, F}, {KOP_DATA, 0x45, NOP}},
      {"pin state", {17, 3, 2}, {KOP_DATA, 0x12}},
      {"repeat-18 command", {43, 1, 1}, {KOP_COMMAND, 0x18, KOP_COMMAND, 0x29}},
      {"supply level",
       {1, 2, 0x80},
       {KOP_COMMAND, 0x10, KOP_COMMAND, 2, KOP_COMMAND, 0x80, KOP_RESET_DRIVERS}},
      // List 1 holds positions 14 and 15: 14 is a relay-ground position.
      {"ground list 1",
       {51, 1},
       {KOP_COMMAND, 0x1D, KOP_COMMAND, 29, KOP_COMMAND, 0x1E, KOP_COMMAND, 29, KOP_COMMAND, 0x1E,
        KOP_COMMAND, 31, KOP_RESET_DRIVERS}},
      {"ground a list", {151, 3, 0}, {KOP_COMMAND, 0x1E, KOP_COMMAND, 16}},
      {"command bytes",
       {58, 3, 0, 0x41, 0x42, 0x43},
       {KOP_COMMAND, 0x41, KOP_COMMAND, 0x42, KOP_COMMAND, 0x43}},
      {"data bytes", {60, 1, 0, 0x99, 59, 7}, {KOP_DATA, 0x99, KOP_DATA, 7}},
      {"packets",
       {52, 5, 53, 4, 56, 127, 0x0A, 1, 143, 9, 57, 0x49},
       {KOP_COMMAND, 0x11,        KOP_COMMAND, 5,           KOP_COMMAND, 0x40,        KOP_COMMAND,
        4,           KOP_COMMAND, 0x50,        KOP_COMMAND, 0xAA,        KOP_COMMAND, 0x55,
        KOP_COMMAND, 0x56,        KOP_COMMAND, 0x0A,        KOP_COMMAND, 1,           KOP_COMMAND,
        0x0F,        KOP_COMMAND, 9,           KOP_COMMAND, 0x49}},
      {"no trace", {129, 9, 130, 1, 2, F}, {NOP}},
  });
}

// Operands grow from bytes to words here, and a pin variable is replaced by the pin byte it holds
// at compile time, as 0 and 1 become 0x44 and 0x28. Changing a pin variable later does not change
// code already compiled.
TEST_F(WaveCompilerTest, KernelInstructionsWidenTheirOperands) {
  // Multi-byte values are little-endian in the source, and a 32-bit one becomes its low word, then
  // its high word: 0x78 0x56 0x34 0x12 gives 0x5678, 0x1234. Packed bytes go low byte first, with
  // a zero filling the last high byte when their number is odd. Source opcodes 110 and 116 share
  // KOP_SET_OPTION and are told apart by its first word, 1 or 0.
  ExpectCompiles({
      {"level and reset", {0, 1}, {KOP_SET_LEVEL, 1, KOP_RESET_DRIVERS}},
      {"pin variables and a 32-bit value",
       {26, 0, 1, 0x78, 0x56, 0x34, 0x12, 9, 1},
       {KOP_SHIFT_OUT_IMM, 0x44, 0x28, 0x5678, 0x1234, 9, 1}},
      {"16-bit count", {37, 3, 0x34, 0x12, 2}, {KOP_REPEAT18, 0x10, 0x1234, 2}},
      {"list reference", {46, 2, 2, 1}, {KOP_PIN_PULSE_EACH, 2, 0, 2, 1}},
      {"bytes packed two to a word",
       {64, 4, 3, 0x11, 0x22, 0x33},
       {KOP_LOAD_BYTES, 4, 3, 0x2211, 0x0033}},
      {"wait for pins, 16-bit count",
       {90, 2, 4, 1, 0, 0, 0, 0x10, 0x27, 6},
       {KOP_WAIT_PINS, 2, 4, 1, 0, 10000, 6}},
      {"wait for pins, variable count",
       {91, 2, 4, 1, 0, 0, 0, 5, 6},
       {KOP_WAIT_PINS_V, 2, 4, 1, 0, 5, 6}},
      {"option of a page", {110, 3, 1, 2, 9}, {KOP_SET_OPTION, 1, 3, 1, 2, 9}},
      {"option of the operation options", {116, 1, 2, 9}, {KOP_SET_OPTION, 0, 1, 2, 9}},
      {"fuse row and column from one 32-bit value",
       {138, 5, 0, 7, 0, 2},
       {KOP_FUSE_READ_IMM, 5, 7, 2}},
      {"configuration with a 16-bit index", {160, 2, 0x01, 0x03, 4}, {KOP_SET_CONFIG, 2, 0x301, 4}},
      {"ramp and reset", {39, 0, 0, 1, 2}, {KOP_RAMP_LEVEL, 0x44, 0, 1, 2, KOP_RESET_DRIVERS}},
      {"timers", {157, 3, 158, 4}, {KOP_USER_TIMER_V, 3, KOP_USER_TIMER, 4}},
  });
}

TEST_F(WaveCompilerTest, CompileTimeInstructionsChangeTheTablesOnlyWhenInstalled) {
  // Every flag starts at 1, so the one that the routine clears stands out from its neighbours.
  gKernelState.resetFlags.assign(kVars, 1);
  // 142 clears the reset flag of variable 5, and 147 selects pin-driver image 1 through a 16-bit
  // number. Neither emits a word, so only the filler and the count remain and the length entry is
  // 2.
  const Bytes source = {142, 5, 147, 1, 0, F};
  ASSERT_EQ(CompileWaveCode(0, source.data(), static_cast<uint16_t>(source.size()), 0), 1);
  EXPECT_EQ(TKernel::BlockLength(0), 2);
  EXPECT_EQ(gKernelState.resetFlags[5], 0);
  EXPECT_EQ(gKernelState.resetFlags[4], 1);
  EXPECT_EQ(PinDriverImageIndex(), 1);
  EXPECT_EQ(gPinDriverImage, gBuiltinDriverImages[1]);

  // A refused routine leaves both alone.
  SelectPinDriverImage(0);
  // The byte that makes the compile fail comes last, after both table instructions have been read.
  // Their effects must therefore wait until the whole routine has been accepted.
  const Bytes refused = {142, 6, 147, 1, 0, 200};
  EXPECT_EQ(CompileWaveCode(1, refused.data(), static_cast<uint16_t>(refused.size()), 0), 0);
  EXPECT_EQ(gKernelState.resetFlags[6], 1);
  EXPECT_EQ(PinDriverImageIndex(), 0);
  // Nor is an image that is not built in ever chosen.
  for (const int image : {-1, 2}) {
    // A refused selection returns 0 and leaves the pointer on the image chosen before.
    EXPECT_EQ(SelectPinDriverImage(image), 0) << image;
    EXPECT_EQ(gPinDriverImage, gBuiltinDriverImages[0]) << image;
  }
}

// ---- refused routines ----

TEST_F(WaveCompilerTest, FaultyRoutinesAreRefused) {
  struct Case {
    const char* name;
    Bytes source;
    TWaveFault fault;
    // This is the byte where the faulty instruction starts. For something found missing only at
    // the end, an unclosed construct or a BREAK or CONTINUE without a loop, it is the length of
    // the source.
    size_t offset;
    const char* text;  // what the report of the routine says
  };
  Bytes deep;
  // Thirty records may be open at once. The 31st IF is the one refused, and it starts at byte 30 *
  // 4 = 120.
  for (int i = 0; i < 31; ++i)
    deep.insert(deep.end(), kIf.begin(), kIf.end());
  Bytes long58 = {58, 0x01, 0x20};  // 8193 command bytes: 16,386 words
  // The 3 covers the opcode and its 16-bit count, which precede the command bytes. Each command
  // byte compiles to two words.
  long58.resize(3 + 8193, 0x11);
  Bytes exact = {58, 0x00, 0x20};  // 8192 command bytes: exactly 16,384 words
  exact.resize(3 + 8192, 0x11);
  // Some cases pin down the order of the checks. Setting 4 lies inside the table of 8 but the
  // fixture gives it no level, so it is refused like setting 8. Element 9 of list 2 does not exist
  // and would emit nothing, yet its channel 7 is still refused.
  const Case cases[] = {
      {"unknown opcode", {F, 0xA5, F}, TWaveFault::kUnknownOpcode, 1, "unknown opcode 165"},
      {"operand past the end",
       {F, 23, 1, 2},
       TWaveFault::kTruncated,
       1,
       "PIN_STATES_IMM runs past the end of the routine"},
      {"counted bytes past the end",
       {64, 1, 5, 1, 2},
       TWaveFault::kTruncated,
       0,
       "LOAD_BYTES runs past the end of the routine"},
      {"ELSE without IF", {F, 95}, TWaveFault::kUnmatched, 1, "ELSE without an opening"},
      {"ENDIF without IF", {96}, TWaveFault::kUnmatched, 0, "ENDIF without an opening"},
      {"ENDWHILE without WHILE", Src({kIf, {99}}), TWaveFault::kUnmatched, 4,
       "ENDWHILE closes a IF"},
      {"UNTIL without REPEAT", Src({kWhile, kUntil}), TWaveFault::kUnmatched, 4,
       "UNTIL closes a WHILE"},
      {"UNTIL with nothing open", kUntil, TWaveFault::kUnmatched, 0, "UNTIL without REPEAT"},
      {"ENDWHILE with nothing open", {F, 99}, TWaveFault::kUnmatched, 1, "ENDWHILE without WHILE"},
      {"NEXT without FOR_EACH", Src({kIf, {123}}), TWaveFault::kUnmatched, 4, "NEXT closes a IF"},
      {"ENDIF closes a WHILE", Src({kWhile, {96}}), TWaveFault::kUnmatched, 4,
       "ENDIF closes a WHILE"},
      {"ELSE after ELSE", Src({kIf, {95, 95}}), TWaveFault::kUnmatched, 5, "ELSE closes a ELSE"},
      {"unclosed IF", Src({kIf, {F}}), TWaveFault::kUnclosed, 5, "IF is not closed"},
      {"CONTINUE outside a loop", Src({kIf, {104, 96}}), TWaveFault::kUnclosed, 6,
       "CONTINUE outside a loop"},
      {"ENDIF closes a REPEAT", {100, 96}, TWaveFault::kUnmatched, 1, "ENDIF closes a REPEAT"},
      {"ENDIF closes a FOR_EACH",
       {122, 3, 4, 96},
       TWaveFault::kUnmatched,
       3,
       "ENDIF closes a FOR_EACH"},
      {"BREAK outside a loop", Src({kIf, {103, 96}}), TWaveFault::kUnclosed, 6,
       "BREAK outside a loop"},
      {"31 open records", deep, TWaveFault::kTooDeep, 120, "more than 30 records open"},
      {"more than 16,384 words", long58, TWaveFault::kTooLong, 0,
       "the code grows beyond 16384 words"},
      {"unknown pin variable",
       {17, 4, 0},
       TWaveFault::kBadIndex,
       0,
       "pin variable 4 is beyond the kernel's 4"},
      {"pin variable of a kernel instruction",
       {145, 9, 0},
       TWaveFault::kBadIndex,
       0,
       "pin variable 9 is beyond the kernel's 4"},
      {"unknown pin list",
       {5, kLists, 0},
       TWaveFault::kBadIndex,
       0,
       "pin list 6 is beyond the kernel's 6"},
      {"setting that does not exist",
       {3, 0, 4},
       TWaveFault::kBadIndex,
       0,
       "setting 4 is not in the kernel's 8 settings"},
      {"setting beyond the table",
       {3, 0, kSettings},
       TWaveFault::kBadIndex,
       0,
       "setting 8 is not in the kernel's 8 settings"},
      {"channel above 3", {11, 0, 4}, TWaveFault::kBadIndex, 0, "supply channel 4 is not 0 to 3"},
      {"supply level of channel 4",
       {1, 4, 0},
       TWaveFault::kBadIndex,
       0,
       "supply channel 4 is not 0 to 3"},
      {"channel of an element that is missing",
       {15, 2, 9, 7},
       TWaveFault::kBadIndex,
       0,
       "supply channel 7 is not 0 to 3"},
      {"kept variable beyond the table",
       {142, kVars},
       TWaveFault::kBadIndex,
       0,
       "buffer variable 8 is beyond the kernel's 8"},
      {"pin-driver image 2",
       {147, 2, 0},
       TWaveFault::kBadIndex,
       0,
       "pin-driver image 2 is not 0 or 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refused also requires an empty code vector, so a fault found halfway may not leave the words
    // made so far in the result.
    const TWaveCompileResult r = Refused(c.source);
    EXPECT_EQ(r.fault, c.fault) << r.text;
    EXPECT_EQ(r.offset, c.offset) << r.text;
    EXPECT_EQ(r.text, c.text);
  }
  // The limit itself is allowed: 8192 command bytes give 16,384 words and compile.
  EXPECT_EQ(Compile(exact).size(), kMaxCompiledWords);
}

// A routine that reaches the code limit at its last instructions, whichever of their words
// crosses the limit, is refused as one that crosses it earlier: no routine is installed cut short.
TEST_F(WaveCompilerTest, TheLastInstructionsCrossingTheLimitAreRefusedToo) {
  struct Case {
    const char* name;
    Bytes opening;      // before the filler
    Bytes closing;      // the last instructions
    size_t closeWords;  // the words they add
  };
  // The word counts follow from the expansions: ELSE adds a jump and its offset while ENDIF adds
  // nothing, and UNTIL adds the five condition words plus an opcode and an offset, 7 in all.
  const Case cases[] = {
      {"two command bytes", {}, {58, 2, 0, 0x11, 0x22}, 4},
      {"ELSE ENDIF", kIf, {95, 96}, 2},
      {"ENDWHILE", kWhile, {99}, 2},
      {"UNTIL", {100}, kUntil, kCondWords.size() + 2},
      {"NEXT", {122, 3, 4}, {123}, 1},
      {"BREAK ENDWHILE", kWhile, {103, 99}, 4},
  };
  for (const Case& c : cases) {
    // Compiling with a single filler measures the opening instead of assuming its size. For IF
    // that gives 10 - 2 - 1 = 7 words.
    const Bytes one = Src({c.opening, {F}, c.closing});
    // The words before the filler.
    const size_t before = Compile(one).size() - c.closeWords - 1;
    // The filler is sized so that closing word number `word` is the first beyond the limit. For
    // ELSE ENDIF with 7 words before the filler, word 1 takes 16,377 fillers, which fill the code
    // to 16,384 and leave no room for the jump. Word 2 takes 16,376, so the jump still fits and
    // its offset does not.
    for (size_t word = 1; word <= c.closeWords; ++word) {
      SCOPED_TRACE(std::string(c.name) + ": word " + std::to_string(word) + " crosses the limit");
      Bytes source = c.opening;
      source.insert(source.end(), kMaxCompiledWords + 1 - before - word, F);
      source.insert(source.end(), c.closing.begin(), c.closing.end());
      EXPECT_EQ(Refused(source).fault, TWaveFault::kTooLong);
      if (word == c.closeWords) {
        // One filler less: the routine fits exactly.
        source.erase(source.begin() + static_cast<std::ptrdiff_t>(c.opening.size()));
        EXPECT_EQ(Compile(source).size(), kMaxCompiledWords);
      }
    }
  }
}

TEST_F(WaveCompilerTest, ARefusedRoutineIsReportedOnceAndLeftOut) {
  // A working block is put in first, so that the checks below can tell a removed block from one
  // that was never there.
  Install(4, {NOP});
  const Bytes unknown = {0xA5, 0xFF, F};
  EXPECT_EQ(CompileWaveCode(4, unknown.data(), 3, 0), 0);
  EXPECT_EQ(shell.Boxes(), (std::vector<std::string>{"Unknow command reached ! (a5)"}));
  for (const zx::ShellEvent& e : shell.events) {
    if (e.kind == zx::ShellEvent::kBox) {
      EXPECT_EQ(e.value, 0x0401);
    }
  }
  // A refusal also drops the block that was installed under this number. Calling it then fails
  // with kLinkNoFunction instead of running the old code.
  EXPECT_EQ(TKernel::Block(4), nullptr);
  EXPECT_EQ(TKernel::CallFunction(4, 1), 0u);
  EXPECT_EQ(gLinkError, kLinkNoFunction);

  // Without this the box of the first refusal would be counted with the second.
  shell.Clear();
  const Bytes unclosed = {97, 1, 0, 2, F};
  EXPECT_EQ(CompileWaveCode(5, unclosed.data(), 5, 0), 0);
  // An unknown opcode has a message of its own, with the opcode in hex. This fault is reported
  // with the function number, the byte offset and the fault's text; byte 5 is the end of the
  // source.
  EXPECT_EQ(
      shell.Boxes(),
      (std::vector<std::string>{"Routine of function 5 refused at byte 5: WHILE is not closed !"}));
}

// ---- every opcode ----

// A valid operand of each kind for the tables of the fixture.
void AppendOperand(Bytes& out, TWaveOperand kind) {
  // The values must pass the compiler's checks against the fixture's tables, or the sweep over all
  // opcodes would stop at a refusal. Counted operands carry their count first, in one byte or in
  // two, and exactly that many bytes after it.
  switch (kind) {
    case TWaveOperand::kWord:
      out.insert(out.end(), {0x34, 0x12});
      break;
    case TWaveOperand::kImage:
      // Only images 0 and 1 are accepted, so the general 16-bit value 0x1234 would be refused
      // here.
      out.insert(out.end(), {1, 0});
      break;
    case TWaveOperand::kDword:
      out.insert(out.end(), {0x78, 0x56, 0x34, 0x12});
      break;
    case TWaveOperand::kBytes8:
      out.insert(out.end(), {3, 0xA1, 0xA2, 0xA3});
      break;
    case TWaveOperand::kBytes16:
      out.insert(out.end(), {2, 0, 0xB1, 0xB2});
      break;
    case TWaveOperand::kPinList:
      out.push_back(2);
      break;
    case TWaveOperand::kSetting:
      out.push_back(1);
      break;
    default:
      // 1 is in range for a pin variable, a supply channel and a buffer variable alike.
      out.push_back(1);
      break;
  }
}

// The opcode with valid operands, inside the construct it needs to be complete.
Bytes Instruction(int op) {
  Bytes body = {static_cast<uint8_t>(op)};
  const TWaveOpInfo* info = WaveOpInfo(op);
  // The operands follow the table's own order, so an opcode added to the table is covered without
  // a change here, unless it needs a new operand kind or construct.
  for (int i = 0; i < info->operandCount; ++i)
    AppendOperand(body, info->operands[i]);
  switch (info->construct) {
    case TWaveConstruct::kIf:
      body.push_back(96);
      return body;
    case TWaveConstruct::kWhile:
      body.push_back(99);
      return body;
    case TWaveConstruct::kRepeat:
      return {100, 101, 1, 0, 2};
    case TWaveConstruct::kForEach:
      body.push_back(123);
      return body;
    case TWaveConstruct::kElse:
      return {93, 1, 0, 2, 95, 96};
    case TWaveConstruct::kEndIf:
      return {93, 1, 0, 2, 96};
    case TWaveConstruct::kEndWhile:
      return {97, 1, 0, 2, 99};
    // More than one opcode closes a REPEAT, 101 with a variable and 102 with a 32-bit constant.
    // The body with its own operands is kept, so that each form is really compiled.
    case TWaveConstruct::kUntil: {
      Bytes loop = {100};
      loop.insert(loop.end(), body.begin(), body.end());
      return loop;
    }
    // These need a loop around them, since their jump has no target otherwise and the routine
    // would be refused as unclosed.
    case TWaveConstruct::kBreak:
    case TWaveConstruct::kContinue:
      return {97, 1, 0, 2, static_cast<uint8_t>(op), 99};
    case TWaveConstruct::kNext:
      return {122, 2, 1, 123};
    default:
      return body;
  }
}

TEST_F(WaveCompilerTest, EveryOpcodeEmitsWholeKernelInstructions) {
  std::set<uint16_t> emitted;
  for (int op = 0; op < kWaveOpCount; ++op) {
    const TWaveOpInfo* info = WaveOpInfo(op);
    SCOPED_TRACE(info->name);
    const Bytes source = Instruction(op);
    const Words code = Compile(source);
    // The words are a sequence of whole instructions, each as long as the kernel reads it.
    size_t at = 0;
    while (at < code.size()) {
      ASSERT_TRUE(IsKernelOp(code[at])) << code[at];
      emitted.insert(code[at]);
      // The length gets the number of words left as well as the code. A result of 0 has to end the
      // test, because `at` would not advance and the loop would never finish.
      const size_t length = KernelInstructionLength(code.data() + at, code.size() - at);
      ASSERT_NE(length, 0u) << DisassembleKernelCode(code.data(), code.size());
      at += length;
    }
    // An opcode of one kernel instruction starts with it (the constructs after their opening
    // instruction).
    if (info->construct == TWaveConstruct::kNone && info->kernelOp != kNoKernelOp) {
      ASSERT_FALSE(code.empty());
      EXPECT_EQ(code[0], info->kernelOp);
      // One instruction must account for all the words, apart from the single-word driver reset
      // that flagged opcodes append.
      EXPECT_EQ(KernelInstructionLength(code.data(), code.size()) +
                    ((info->flags & kWaveResetAfter) ? 1 : 0),
                code.size());
    }
  }
  // Every kernel instruction but the three single-bit moves is reached by some source opcode.
  std::set<uint16_t> unreached;
  // Kernel opcode numbers may have gaps, so numbers that are no instruction are skipped.
  for (uint16_t k = 0; k < kKernelOpCount; ++k) {
    if (IsKernelOp(k) && !emitted.count(k)) unreached.insert(k);
  }
  // Comparing the whole set fails in both directions: when another instruction can no longer be
  // reached, and when one of these three becomes reachable.
  EXPECT_EQ(unreached, (std::set<uint16_t>{KOP_SET_BIT_V, KOP_SET_BIT, KOP_MOVE_BIT}));
}

// ---- compiled code on the kernel ----

TEST_F(WaveCompilerTest, CompiledLoopsRunOnTheKernel) {
  // v0 counts to 3 sending data 41 each round; IF v0 == 3 sends command 55 else 66; a REPEAT
  // counts down sending 42; a WHILE with a BREAK at 5; a FOR_EACH over list 3 sends each
  // member with state 1.
  const Bytes source = {
      98,  0,    2, 3,   0, 0, 0,  // WHILE v0 < 3
      59,  0x41,                   //   DATA 41
      78,  0,                      //   INC v0
      99,                          // ENDWHILE
      94,  0,    0, 3,   0, 0, 0,  // IF v0 == 3
      57,  0x55,                   //   COMMAND 55
      95,                          // ELSE
      57,  0x66,                   //   COMMAND 66
      96,                          // ENDIF
      100,                         // REPEAT
      59,  0x42,                   //   DATA 42
      79,  0,                      //   DEC v0
      102, 0,    0, 0,   0, 0, 0,  // UNTIL v0 == 0
      98,  0,    2, 100, 0, 0, 0,  // WHILE v0 < 100
      78,  0,                      //   INC v0
      94,  0,    0, 5,   0, 0, 0,  //   IF v0 == 5
      103,                         //     BREAK
      96,                          //   ENDIF
      99,                          // ENDWHILE
      122, 3,    1,                // FOR_EACH list 3, mask v1
      20,  3,    1,                //   DATA_EACH list 3, state 1
      123,                         // NEXT
  };
  // All mask bits are set, so FOR_EACH leaves out no member of list 3.
  V(1).SetValue(0xFFFFFFFF);
  ASSERT_EQ(CompileWaveCode(6, source.data(), static_cast<uint16_t>(source.size()), 0), 1);
  ASSERT_EQ(TKernel::CallFunction(6, 10), 1u) << TKernel::LastFault().text;
  // v0 climbs from 0 to 3 with three sends of 41, so the IF part sends 55 and 66 never appears.
  // The REPEAT tests after its body and sends 42 for v0 at 3, 2 and 1. The last byte is list 3's
  // only member, 0x20, plus state 1.
  EXPECT_EQ(drv.wire, Wire({{'D', 0x41},
                            {'D', 0x41},
                            {'D', 0x41},
                            {'C', 0x55},
                            {'D', 0x42},
                            {'D', 0x42},
                            {'D', 0x42},
                            {'D', 0x21}}));
  // 5 shows that BREAK left the WHILE; its own condition would have let v0 run to 100.
  EXPECT_EQ(V(0).Value(), 5u);
}

// ELEM_ON and ELEM_OFF name their supply by a setting: the setting's channel drives the pin,
// not the setting's number. Setting 5 is a VHH1B level (channel 2, driver command 21); read as
// a channel, 5 is none.
TEST_F(WaveCompilerTest, AnElementsSupplyIsTheSettingsChannel) {
  // Setting number and channel differ on purpose. With equal numbers, a mix-up of the two would go
  // unnoticed.
  Voltage(5, 1200, 2);
  const Bytes source = {
      7, 2, 1, 5,     // ELEM_ON list 2, element 1 (0x44), setting 5
      8, 2, 0, 5, 0,  // ELEM_OFF list 2, element 0 (0x40), setting 5, state 0
  };
  ASSERT_EQ(CompileWaveCode(6, source.data(), static_cast<uint16_t>(source.size()), 0), 1);
  ASSERT_EQ(TKernel::CallFunction(6, 10), 1u) << TKernel::LastFault().text;
  // 0x21 after 0x45 is channel 2's supply command and 0x23 is position 17 switched on. The two
  // 0x54 come from the driver reset that ends ELEM_ON. ELEM_OFF then sends the same supply
  // command, 0x20 for position 16 switched off, and the pin byte with state 0 last.
  EXPECT_EQ(drv.wire, Wire({{'D', 0x45},
                            {'C', 0x21},
                            {'C', 0x23},
                            {'D', 0x46},
                            {'C', 0x54},
                            {'C', 0x54},
                            {'C', 0x21},
                            {'C', 0x20},
                            {'D', 0x40}}));
}

}  // namespace
