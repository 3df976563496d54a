// What every source opcode compiles to: one row per opcode (and a few more where an operand
// changes the shape), each with operands whose values differ from one another, so that a wrong
// kernel instruction, a wrong operand order or width and a wrong expansion all show. The
// expected words are written out as numbers, the instruction set's own, not taken from the
// compiler's tables.
//
// The fixture's tables: pin variables 0..3 hold socket codes 0x44, 0x28, 0x00, 0x10; pin list 1
// holds positions 14 and 15 (codes 0x38, 0x3C), list 2 the codes 0x40, 0x44, the end mark 252
// and 0x48, list 3 the code 0x20. The test adds settings 4 to 7, levels of supply channels 1, 2,
// 3 and 0: the pin-driver rows name their supply by these, so that a setting's number read as a
// channel, or a channel read as a setting's number (channel 2: setting 2 is a time), shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/kernel/wave_compiler.h"
#include "engine/kernel/wave_opcodes.h"
#include "tests/kernel/wave_compiler_fixture.h"

namespace {

using zx::test::Bytes;
using zx::test::Off;
using zx::test::WaveCompilerTest;
using zx::test::Words;

struct Translation {
  int op;        // the opcode the row holds
  Bytes source;  // the opcode with its operands (inside the construct it needs)
  Words code;
  std::vector<uint8_t> kept = {};  // buffer variables the kernel's reset leaves alone
  int driverImage = -1;            // the pin-driver image chosen, -1 none
};

// clang-format off
const Translation kTranslations[] = {
    // Supplies and pin drivers. CONNECT(c, ch): [0, c+1], [1, drv(ch)], [1, c/2+1], [0, c+2],
    // [79]; DISCONNECT(c, ch, s): [0, c+s], [1, drv], [1, c/2] for s != 0, else [1, drv],
    // [1, c/2], [0, c]. drv: 0x1C, 0x20, 0x21, 0x22 for channels 0 to 3.
    {0, {0, 3}, {2, 3, 79}},
    {1, {1, 2, 0x80}, {1, 0x10, 1, 2, 1, 0x80, 79}},
    {2, {2, 2, 1}, {3, 2, 1, 79}},
    {3, {3, 0, 6}, {0, 0x45, 1, 0x22, 1, 0x23, 0, 0x46, 79}},
    {4, {4, 1, 4, 2}, {0, 0x2A, 1, 0x20, 1, 0x14}},
    {4, {4, 0, 5, 0}, {1, 0x21, 1, 0x22, 0, 0x44}},
    {5, {5, 2, 4}, {0, 0x41, 1, 0x20, 1, 0x21, 0, 0x42, 79,
                    0, 0x45, 1, 0x20, 1, 0x23, 0, 0x46, 79}},
    {6, {6, 2, 6, 0}, {1, 0x22, 1, 0x20, 0, 0x40,
                       1, 0x22, 1, 0x22, 0, 0x44}},
    {7, {7, 2, 1, 7}, {0, 0x45, 1, 0x1C, 1, 0x23, 0, 0x46, 79}},
    {7, {7, 2, 4, 7}, {}},  // index at the list's count: nothing
    {8, {8, 2, 0, 5, 3}, {0, 0x43, 1, 0x21, 1, 0x20}},
    {8, {8, 2, 2, 5, 3}, {}},  // index at the end mark: nothing
    {9, {9, 2, 3}, {4, 2, 3, 79}},
    {10, {10, 3, 1, 2}, {5, 3, 1, 2}},
    {11, {11, 3, 2}, {0, 0x11, 1, 0x21, 1, 0x09, 0, 0x12, 79}},
    {12, {12, 2, 2, 1}, {0, 0x01, 1, 0x21, 1, 0x00}},
    {13, {13, 3, 2}, {0, 0x21, 1, 0x21, 1, 0x11, 0, 0x22, 79}},
    {14, {14, 2, 2, 1}, {0, 0x41, 1, 0x21, 1, 0x20,
                         0, 0x45, 1, 0x21, 1, 0x22}},
    {15, {15, 2, 0, 2}, {0, 0x41, 1, 0x21, 1, 0x21, 0, 0x42, 79}},
    {15, {15, 2, 4, 2}, {}},
    {16, {16, 2, 1, 2, 0}, {1, 0x21, 1, 0x22, 0, 0x44}},
    {16, {16, 2, 2, 2, 1}, {}},
    {17, {17, 1, 3}, {0, 0x2B}},
    {18, {18, 3, 2}, {7, 3, 2}},
    {19, {19, 2, 1, 2}, {0, 0x46}},
    {19, {19, 2, 4, 1}, {}},
    {20, {20, 2, 1}, {6, 2, 1}},
    {21, {21, 3, 5}, {8, 3, 5}},
    {22, {22, 1, 6}, {9, 1, 6}},
    {23, {23, 2, 0x78, 0x56, 0x34, 0x12}, {10, 2, 0x5678, 0x1234}},
    {24, {24, 3, 4}, {11, 3, 4}},
    // Serial shifting: two pin variables, then the bits.
    {25, {25, 0, 1, 5, 0x0C, 1}, {12, 0x44, 0x28, 5, 0x0C, 1}},
    {26, {26, 0, 1, 0x78, 0x56, 0x34, 0x12, 0x20, 1}, {13, 0x44, 0x28, 0x5678, 0x1234, 0x20, 1}},
    {27, {27, 1, 0, 6, 0x10, 0}, {14, 0x28, 0x44, 6, 0x10, 0}},
    {28, {28, 2, 3, 7, 9, 1}, {15, 0x00, 0x10, 7, 9, 1}},
    {29, {29, 1, 0, 0x21, 0x43, 0x65, 0x87, 0x18, 0}, {16, 0x28, 0x44, 0x4321, 0x8765, 0x18, 0}},
    {30, {30, 3, 1, 4, 8, 2}, {17, 0x10, 0x28, 4, 8, 2}},
    {31, {31, 0, 2, 5, 6, 1}, {19, 0x44, 0x00, 5, 6, 1}},
    {32, {32, 3, 2, 0xEF, 0xCD, 0xAB, 0x89, 5, 1}, {20, 0x10, 0x00, 0xCDEF, 0x89AB, 5, 1}},
    {33, {33, 1, 3, 2, 7, 0}, {21, 0x28, 0x10, 2, 7, 0}},
    {34, {34, 3, 0, 6, 5, 1}, {22, 0x10, 0x44, 6, 5, 1}},
    {35, {35, 2, 3, 1, 2, 3, 4, 6, 0}, {23, 0x00, 0x10, 0x0201, 0x0403, 6, 0}},
    {36, {36, 2, 1, 3, 4, 0}, {24, 0x00, 0x28, 3, 4, 0}},
    {37, {37, 3, 0x34, 0x12, 2}, {18, 0x10, 0x1234, 2}},
    {38, {38, 1, 5, 3}, {25, 0x28, 5, 3}},
    // Ramps and pulses.
    {39, {39, 0, 3, 1, 2}, {26, 0x44, 3, 1, 2, 79}},
    {40, {40, 1, 0x33, 0, 2}, {27, 0x28, 0x33, 0, 2, 79}},
    {41, {41, 3, 1, 0x44, 2}, {28, 0x10, 1, 0x44, 2, 79}},
    {42, {42, 2, 3, 0}, {29, 0x00, 3, 0, 79}},
    {43, {43, 1, 1}, {1, 0x18, 1, 0x29}},
    {44, {44, 0, 2, 1}, {30, 0x44, 2, 1}},
    {45, {45, 1, 2, 3, 0x7E}, {31, 0x28, 2, 3, 0x7E}},
    {46, {46, 3, 2, 1}, {32, 3, 0, 2, 1}},  // the list by a two-word reference: its number, 0
    {47, {47, 3, 2, 1, 0x55}, {33, 3, 2, 1, 0x55}},
    {48, {48, 4, 13}, {34, 4, 13}},
    {49, {49, 2}, {35, 2}},
    {50, {50, 0x40, 0x42, 0x0F, 0x00}, {36, 0x4240, 0x000F}},
    // Grounds: [1, 0x1D], [1, a + 2p] at positions 14, 23 and 33, then [1, 0x1E], [1, a + 2p].
    {51, {51, 1}, {1, 0x1D, 1, 29, 1, 0x1E, 1, 29, 1, 0x1E, 1, 31, 79}},
    {52, {52, 5}, {1, 0x11, 1, 5}},
    {53, {53, 4}, {1, 0x40, 1, 4}},
    {54, {54}, {80}},
    {55, {55}, {81}},
    {56, {56}, {1, 0x50, 1, 0xAA, 1, 0x55}},
    {57, {57, 0x49}, {1, 0x49}},
    {58, {58, 3, 0, 0x41, 0x42, 0x43}, {1, 0x41, 1, 0x42, 1, 0x43}},
    {59, {59, 7}, {0, 7}},
    {60, {60, 2, 0, 0x99, 0x9A}, {0, 0x99, 0, 0x9A}},
    // Variables.
    {61, {61, 5}, {37, 5}},
    {62, {62, 3, 2}, {38, 3, 2}},
    {63, {63, 4, 1}, {39, 4, 1}},
    {64, {64, 4, 4, 0x11, 0x22, 0x33, 0x44}, {40, 4, 4, 0x2211, 0x4433}},
    {65, {65, 5, 3, 1}, {41, 5, 3, 1}},
    {66, {66, 2, 5, 0x78, 0x56, 0x34, 0x12, 9}, {42, 2, 5, 0x5678, 0x1234, 9}},
    {67, {67, 1, 2, 3, 4}, {43, 1, 2, 3, 4}},
    {68, {68, 4, 3, 2, 1}, {44, 4, 3, 2, 1}},
    {69, {69, 1, 2, 3, 4, 5}, {45, 1, 2, 3, 4, 5}},
    {70, {70, 2, 3, 4, 5, 6}, {46, 2, 3, 4, 5, 6}},
    {71, {71, 3, 4, 5, 6, 7}, {47, 3, 4, 5, 6, 7}},
    {72, {72, 7, 6, 5, 4, 3}, {48, 7, 6, 5, 4, 3}},
    {73, {73, 1, 8, 2, 9, 10}, {52, 1, 8, 2, 9, 10}},
    {74, {74, 2, 3, 4, 5}, {53, 2, 3, 4, 5}},
    {75, {75, 1, 2, 0x78, 0x56, 0x34, 0x12, 3}, {54, 1, 2, 0x5678, 0x1234, 3}},
    {76, {76, 3, 4, 5}, {55, 3, 4, 5}},
    {77, {77, 4, 5, 0x21, 0x43, 0x65, 0x87}, {56, 4, 5, 0x4321, 0x8765}},
    {78, {78, 6}, {57, 6}},
    {79, {79, 7}, {58, 7}},
    {80, {80, 1, 2}, {59, 1, 2}},
    {81, {81, 2, 3}, {60, 2, 3}},
    {82, {82, 3, 0xAB, 4}, {61, 3, 0xAB, 4}},
    {83, {83, 5}, {62, 5}},
    {84, {84, 1, 2, 3}, {63, 1, 2, 3}},
    {85, {85, 3}, {64, 3}},
    {86, {86, 2, 4, 6}, {65, 2, 4, 6}},
    {87, {87, 5, 7}, {66, 5, 7}},
    // Waits. 91 takes a variable count and compiles to 70, the instruction that reads one.
    {88, {88, 0, 1, 0x10, 0x27, 6}, {67, 0x44, 1, 0x2710, 6}},
    {89, {89, 1, 0, 4, 5}, {68, 0x28, 0, 4, 5}},
    {90, {90, 2, 4, 0x78, 0x56, 0x34, 0x12, 0x10, 0x27, 6}, {69, 2, 4, 0x5678, 0x1234, 0x2710, 6}},
    {91, {91, 3, 5, 0x21, 0x43, 0x65, 0x87, 7, 6}, {70, 3, 5, 0x4321, 0x8765, 7, 6}},
    {92, {92}, {71}},
    // Structured flow: a variable as two words (its number, 0); the offset word last.
    {93, {93, 1, 4, 2, 96}, {74, 1, 0, 4, 2, 0, 1}},
    {94, {94, 3, 5, 0x78, 0x56, 0x34, 0x12, 96}, {75, 3, 0, 5, 0x5678, 0x1234, 1}},
    {95, {93, 1, 0, 2, 95, 96}, {74, 1, 0, 0, 2, 0, 3, 76, 1}},
    {96, {93, 1, 0, 2, 109, 96}, {74, 1, 0, 0, 2, 0, 2, 84}},
    {97, {97, 6, 3, 7, 99}, {74, 6, 0, 3, 7, 0, 3, 76, Off(-8)}},
    {98, {98, 2, 1, 0x0D, 0xF0, 0xAD, 0xDE, 99}, {75, 2, 0, 1, 0xF00D, 0xDEAD, 3, 76, Off(-8)}},
    {99, {97, 1, 0, 2, 109, 99}, {74, 1, 0, 0, 2, 0, 4, 84, 76, Off(-9)}},
    {100, {100, 109, 101, 1, 0, 2}, {84, 74, 1, 0, 0, 2, 0, Off(-7)}},
    {101, {100, 101, 3, 6, 4}, {74, 3, 0, 6, 4, 0, Off(-6)}},
    {102, {100, 102, 5, 2, 0x44, 0x33, 0x22, 0x11}, {75, 5, 0, 2, 0x3344, 0x1122, Off(-6)}},
    {103, {97, 1, 0, 2, 103, 99}, {74, 1, 0, 0, 2, 0, 5, 76, 3, 76, Off(-10)}},
    {104, {97, 1, 0, 2, 104, 99}, {74, 1, 0, 0, 2, 0, 5, 76, Off(-8), 76, Off(-10)}},
    {105, {105, 9}, {77, 9}},
    {106, {106, 3}, {78, 3}},
    {107, {107, 2}, {82, 2}},
    {108, {108, 5, 6}, {83, 5, 6}},
    {109, {109}, {84}},
    // Options: 1 and the page for the page forms, 0 for the operation options.
    {110, {110, 3, 1, 2, 9}, {85, 1, 3, 1, 2, 9}},
    {111, {111, 4, 2, 5, 7}, {86, 1, 4, 2, 5, 7}},
    {112, {112, 5, 3, 8, 6}, {87, 1, 5, 3, 8, 6}},
    {113, {113, 6, 4, 1, 2}, {88, 1, 6, 4, 1, 2}},
    {114, {114, 7, 5, 9, 3}, {90, 1, 7, 5, 9, 3}},
    {115, {115, 8, 6, 2, 4}, {92, 1, 8, 6, 2, 4}},
    {116, {116, 1, 2, 9}, {85, 0, 1, 2, 9}},
    {117, {117, 2, 3, 4}, {86, 0, 2, 3, 4}},
    {118, {118, 3, 4, 5}, {87, 0, 3, 4, 5}},
    {119, {119, 4, 5, 6}, {88, 0, 4, 5, 6}},
    {120, {120, 5, 6, 7}, {90, 0, 5, 6, 7}},
    {121, {121, 6, 7, 1}, {92, 0, 6, 7, 1}},
    {122, {122, 3, 4, 109, 123}, {93, 3, 4, 3, 84, 94}},
    {123, {122, 2, 5, 123}, {93, 2, 5, 2, 94}},
    {124, {124, 5}, {95, 5}},
    {125, {125, 4, 2}, {97, 4, 2}},
    {126, {126, 3, 1}, {96, 3, 1}},
    {127, {127, 0x0A, 1}, {1, 0x56, 1, 0x0A, 1, 1}},
    {128, {128, 2, 7}, {98, 2, 7}},
    {129, {129, 9}, {}},
    {130, {130, 1, 2}, {}},
    // Data buffer and fuse map.
    {131, {131, 1, 2, 3}, {101, 1, 2, 3}},
    {132, {132, 0x78, 0x56, 0x34, 0x12, 4, 2}, {102, 0x5678, 0x1234, 4, 2}},
    {133, {133, 3, 4, 1}, {103, 3, 4, 1}},
    {134, {134, 0x21, 0x43, 0x65, 0x87, 5, 4}, {104, 0x4321, 0x8765, 5, 4}},
    {135, {135, 6}, {105, 6}},
    {136, {136, 7}, {106, 7}},
    {137, {137, 1, 2, 3}, {107, 1, 2, 3}},
    {138, {138, 0x78, 0x56, 0x34, 0x12, 2}, {108, 0x5678, 0x1234, 2}},
    {139, {139, 4, 5, 6}, {109, 4, 5, 6}},
    {140, {140, 0x21, 0x43, 0x65, 0x87, 3}, {110, 0x4321, 0x8765, 3}},
    {141, {141, 2}, {111, 2}},
    {142, {142, 5}, {}, {5}},
    {143, {143, 9}, {1, 0x0F, 1, 9}},
    {144, {144, 3, 2}, {112, 3, 2}},
    {145, {145, 1, 4}, {113, 0x28, 4}},
    {146, {146, 0x01, 0x02}, {114, 0x0201}},
    {147, {147, 1, 0}, {}, {}, 1},
    {148, {148, 1, 2, 3, 4, 5}, {115, 1, 2, 3, 4, 5}},
    {149, {149, 2, 3, 4, 5, 6}, {116, 2, 3, 4, 5, 6}},
    {150, {150, 3, 4, 5, 6, 7}, {117, 3, 4, 5, 6, 7}},
    {151, {151, 1, 2}, {1, 0x1D, 1, 30, 1, 0x1E, 1, 30, 1, 0x1E, 1, 32}},
    {152, {152, 4}, {118, 4}},
    {153, {153, 1, 2, 3, 4, 5}, {119, 1, 2, 3, 4, 5}},
    {154, {154, 2, 0x40}, {120, 2, 0x40}},
    {155, {155, 3, 0x20}, {121, 3, 0x20}},
    {156, {156, 1}, {122, 1}},
    {157, {157, 3}, {124, 3}},
    {158, {158, 4}, {123, 4}},
    {159, {159, 5}, {125, 5}},
    // Configuration block and printing.
    {160, {160, 2, 0x01, 0x03, 4}, {126, 2, 0x0301, 4}},
    {161, {161, 3, 4, 5}, {127, 3, 4, 5}},
    {162, {162, 1, 0x34, 0x12, 6}, {128, 1, 0x1234, 6}},
    {163, {163, 2, 5, 7}, {129, 2, 5, 7}},
    {164, {164, 3, 8, 2, 1}, {130, 3, 8, 2, 1}},
};
// clang-format on

TEST_F(WaveCompilerTest, EverySourceOpcodeCompilesToItsKernelWords) {
  Voltage(4, 1300, 1);
  Voltage(5, 1200, 2);
  Voltage(6, 1250, 3);
  Voltage(7, 500, 0);
  std::set<int> covered;
  for (const Translation& t : kTranslations) {
    SCOPED_TRACE(testing::Message() << "opcode " << t.op << " ("
                                    << (WaveOpInfo(t.op) ? WaveOpInfo(t.op)->name : "?") << ")");
    covered.insert(t.op);
    const TWaveCompileResult r = zx::CompileWaveSource(t.source.data(), t.source.size());
    ASSERT_TRUE(r.ok) << r.text << " at byte " << r.offset;
    EXPECT_EQ(r.code, t.code) << DisassembleKernelCode(r.code.data(), r.code.size());
    EXPECT_EQ(r.keptVars, t.kept);
    EXPECT_EQ(r.driverImage, t.driverImage);
  }
  std::set<int> all;
  for (int op = 0; op < kWaveOpCount; ++op)
    all.insert(op);
  EXPECT_EQ(covered, all);
}

// Opcodes above 164 are none: the routine is refused at the byte with the box of an unknown
// command, and nothing of it is compiled.
TEST_F(WaveCompilerTest, OpcodesAbove164AreRefusedAsUnknownCommands) {
  for (int op = kWaveOpCount; op <= 255; ++op) {
    SCOPED_TRACE(op);
    const TWaveCompileResult r = Refused({109, static_cast<uint8_t>(op), 109});
    EXPECT_EQ(r.fault, TWaveFault::kUnknownOpcode);
    EXPECT_EQ(r.offset, 1u);
    char box[64];
    std::snprintf(box, sizeof box, "Unknow command reached ! (%x)", op);
    EXPECT_EQ(zx::WaveFaultReport(3, r), box);
  }
}

}  // namespace
