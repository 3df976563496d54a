/*
 * Describes source opcodes 0 to 164 in one constant table and answers lookups by number and by
 * name. A row gives the operand kinds in byte order, the construct and flags that choose the
 * compiler's path, and the kernel opcode where a single one exists. Sizes are derived rather than
 * stored: the kinds index a table of byte counts, and the length functions add these up, reading
 * the count from the code for counted kinds. Static assertions hold each row at the index equal to
 * its opcode, which the lookup by number relies on.
 */
#include "engine/kernel/wave_opcodes.h"

#include <array>
#include <cctype>

#include "engine/kernel/kernel_internal.h"
#include "engine/kernel/kernel_opcodes.h"

namespace {

using O = TWaveOperand;
using C = TWaveConstruct;

// One source byte, which fills a whole word when a kernel instruction takes it, with the high byte
// zero.
constexpr O B = O::kByte;
// A 16-bit value held in the code itself. Several rows have a neighbour that takes a variable in
// its place: WAIT_PIN has W where WAIT_PIN_V has V, so the two differ in length by one byte.
constexpr O W = O::kWord;
// Four source bytes that become two kernel words, low half first.
constexpr O D = O::kDword;
// A pin variable's index. The compiler replaces it by the socket code from the kernel table, so
// the kernel instruction receives the code and not the index.
constexpr O PV = O::kPinVar;
// A pin list's index. Rows flagged X have the compiler look up the list's members; the other rows
// pass the index on, so there the list is not expanded into the compiled code.
constexpr O PL = O::kPinList;
// The member's position in the list named by the operand before it. A position that does not exist
// is no fault: the instruction then emits nothing.
constexpr O LI = O::kListIndex;
// A setting's index. In the X rows the compiler turns it into a supply channel, as for LIST_ON; in
// rows with a kernel opcode, such as DELAY_SETTING, the index itself is emitted.
constexpr O S = O::kSetting;
// A supply channel given directly. The _CH rows do the work of their namesakes without going
// through a setting: PIN_ON_CH and PIN_ON expand through the same Connect step.
constexpr O CH = O::kChannel;
// A number that the expansions add to the pin's socket code: PIN with code 40 and state 2 sends
// data byte 42.
constexpr O ST = O::kPinState;
// A buffer variable's index. The compiled code carries the index and not the variable's contents,
// since those are not looked up during compilation.
constexpr O V = O::kBufVar;
// The comparison code, passed on unchanged. In the conditional instructions it is the fourth word,
// after the opcode and the two-word variable.
constexpr O CMP = O::kCompare;
constexpr O BLK = O::kBlock;
// The page of an option. It separates rows 110 to 115 from rows 116 to 121, which use the same
// kernel opcodes in the same order: with this operand the compiler emits 1 and the page, without
// it a 0.
constexpr O PG = O::kOptionPage;
constexpr O TXT = O::kText;
constexpr O LV = O::kLevel;
// Two bytes wide, although DRIVER_IMAGE accepts only 0 and 1.
constexpr O IMG = O::kImage;
// A one-byte count followed by that many bytes, so at most 255. LOAD_BYTES uses it, and the
// compiler packs the bytes two to a word.
constexpr O N8 = O::kBytes8;
// A two-byte count followed by the bytes, for COMMANDS and DATAS. These are not packed: each byte
// becomes an instruction of its own.
constexpr O N16 = O::kBytes16;
// One byte that is stepped over and has no effect. SKIP is thus two bytes long and SKIP2 three,
// opcode included.
constexpr O IG = O::kIgnored;

// Asks for a driver reset word after the kernel instruction. The compiler looks at it only on the
// single-instruction path, so on a structured or expanded row it would do nothing.
constexpr uint8_t R = kWaveResetAfter;
// The row has no kernel opcode of its own; the compiler writes out command and data words for it.
// Each such opcode needs its case in the compiler's Expand.
constexpr uint8_t X = kWaveExpands;
// Goes through the same compiler step as X, but the opcodes that carry it emit no words: they are
// skipped, or noted in the result for the time of installation.
constexpr uint8_t T = kWaveCompileTime;
// Marks rows that must not be sent through the single-instruction path: the X and T rows, and
// ENDIF and REPEAT, which emit nothing themselves.
constexpr uint16_t NK = kNoKernelOp;

// The opcode stands beside its description although it equals the index. That lets the build check
// the order, and lets the search by name return the number directly.
struct Row {
  int op;
  // The operand count is written by hand next to the kinds, and the loops trust it: kinds listed
  // beyond the count are not read. The assertions below check the number and order of rows, not
  // this agreement, so change both together.
  TWaveOpInfo info;
};

// clang-format off
constexpr Row kRows[] = {
  {0,   {"LEVEL",                1, {S},                   C::kNone,     R, KOP_SET_LEVEL}},
  {1,   {"SET_DAC",              2, {CH, B},               C::kNone,     X, NK}},
  {2,   {"LEVEL_AT",             2, {CH, S},               C::kNone,     R, KOP_SET_LEVEL_VOLTS}},
  {3,   {"PIN_ON",               2, {PV, S},               C::kNone,     X, NK}},
  {4,   {"PIN_OFF",              3, {PV, S, ST},           C::kNone,     X, NK}},
  {5,   {"LIST_ON",              2, {PL, S},               C::kNone,     X, NK}},
  {6,   {"LIST_OFF",             3, {PL, S, ST},           C::kNone,     X, NK}},
  {7,   {"ELEM_ON",              3, {PL, LI, S},           C::kNone,     X, NK}},
  {8,   {"ELEM_OFF",             4, {PL, LI, S, ST},       C::kNone,     X, NK}},
  {9,   {"EACH_ON",              2, {PL, S},               C::kNone,     R, KOP_SUPPLY_ON_EACH}},
  {10,  {"EACH_OFF",             3, {PL, S, ST},            C::kNone,     0, KOP_SUPPLY_OFF_EACH}},
  {11,  {"PIN_ON_CH",            2, {PV, CH},              C::kNone,     X, NK}},
  {12,  {"PIN_OFF_CH",           3, {PV, CH, ST},          C::kNone,     X, NK}},
  {13,  {"LIST_ON_CH",           2, {PL, CH},              C::kNone,     X, NK}},
  {14,  {"LIST_OFF_CH",          3, {PL, CH, ST},          C::kNone,     X, NK}},
  {15,  {"ELEM_ON_CH",           3, {PL, LI, CH},          C::kNone,     X, NK}},
  {16,  {"ELEM_OFF_CH",          4, {PL, LI, CH, ST},      C::kNone,     X, NK}},
  {17,  {"PIN",                  2, {PV, ST},              C::kNone,     X, NK}},
  {18,  {"PIN_LIST",             2, {PL, ST},              C::kNone,     0, KOP_SET_PIN_LIST}},
  {19,  {"ELEM",                 3, {PL, LI, ST},          C::kNone,     X, NK}},
  {20,  {"DATA_EACH",            2, {PL, ST},              C::kNone,     0, KOP_DATA_EACH}},
  {21,  {"PINS_FIRST_ON",        2, {PL, V},               C::kNone,     0, KOP_SET_PINS_FIRST_ON}},
  {22,  {"PIN_STATES",           2, {PL, V},               C::kNone,     0, KOP_SET_PIN_STATES}},
  {23,  {"PIN_STATES_IMM",       2, {PL, D},               C::kNone,     0, KOP_SET_PIN_STATES_IMM}},
  {24,  {"READ_PIN_LIST",        2, {PL, V},               C::kNone,     0, KOP_READ_PIN_LIST}},
  {25,  {"SHIFT_OUT",            5, {PV, PV, V, B, B},     C::kNone,     0, KOP_SHIFT_OUT}},
  {26,  {"SHIFT_OUT_IMM",        5, {PV, PV, D, B, B},     C::kNone,     0, KOP_SHIFT_OUT_IMM}},
  {27,  {"SHIFT_IN",             5, {PV, PV, V, B, B},     C::kNone,     0, KOP_SHIFT_IN}},
  {28,  {"SHIFT_OUT_REV",        5, {PV, PV, V, B, B},     C::kNone,     0, KOP_SHIFT_OUT_REV}},
  {29,  {"SHIFT_OUT_REV_IMM",    5, {PV, PV, D, B, B},     C::kNone,     0, KOP_SHIFT_OUT_REV_IMM}},
  {30,  {"SHIFT_IN_REV",         5, {PV, PV, V, B, B},     C::kNone,     0, KOP_SHIFT_IN_REV}},
  {31,  {"SHIFT_OUT_VN",         5, {PV, PV, V, V, B},     C::kNone,     0, KOP_SHIFT_OUT_VN}},
  {32,  {"SHIFT_OUT_IMM_VN",     5, {PV, PV, D, V, B},     C::kNone,     0, KOP_SHIFT_OUT_IMM_VN}},
  {33,  {"SHIFT_IN_VN",          5, {PV, PV, V, V, B},     C::kNone,     0, KOP_SHIFT_IN_VN}},
  {34,  {"SHIFT_OUT_REV_VN",     5, {PV, PV, V, V, B},     C::kNone,     0, KOP_SHIFT_OUT_REV_VN}},
  {35,  {"SHIFT_OUT_REV_IMM_VN", 5, {PV, PV, D, V, B},     C::kNone,     0, KOP_SHIFT_OUT_REV_IMM_VN}},
  {36,  {"SHIFT_IN_REV_VN",      5, {PV, PV, V, V, B},     C::kNone,     0, KOP_SHIFT_IN_REV_VN}},
  {37,  {"REPEAT18",             3, {PV, W, B},            C::kNone,     0, KOP_REPEAT18}},
  {38,  {"REPEAT18_VN",          3, {PV, V, B},            C::kNone,     0, KOP_REPEAT18_VN}},
  {39,  {"RAMP_LEVEL",           4, {PV, S, S, S},         C::kNone,     R, KOP_RAMP_LEVEL}},
  {40,  {"SUPPLY_RAMP_ON",       4, {PV, B, S, S},         C::kNone,     R, KOP_SUPPLY_RAMP_ON}},
  {41,  {"SUPPLY_RAMP_OFF",      4, {PV, S, B, S},         C::kNone,     R, KOP_SUPPLY_RAMP_OFF}},
  {42,  {"LEVEL_PAIR",           3, {PV, S, S},            C::kNone,     R, KOP_LEVEL_PAIR}},
  {43,  {"REPEAT18_PIN",         2, {PV, ST},              C::kNone,     X, NK}},
  {44,  {"PIN_PULSE",            3, {PV, S, ST},           C::kNone,     0, KOP_PIN_PULSE}},
  {45,  {"SUPPLY_PULSE",         4, {PV, S, S, B},         C::kNone,     0, KOP_SUPPLY_PULSE}},
  {46,  {"PIN_PULSE_EACH",       3, {PL, S, ST},           C::kNone,     0, KOP_PIN_PULSE_EACH}},
  {47,  {"SUPPLY_PULSE_EACH",    4, {PL, S, S, B},         C::kNone,     0, KOP_SUPPLY_PULSE_EACH}},
  {48,  {"REVERSE_BITS",         2, {V, B},                C::kNone,     0, KOP_REVERSE_BITS}},
  {49,  {"DELAY_SETTING",        1, {S},                   C::kNone,     0, KOP_DELAY_SETTING}},
  {50,  {"DELAY",                1, {D},                   C::kNone,     0, KOP_DELAY}},
  {51,  {"GROUND",               1, {B},                   C::kNone,     X, NK}},
  {52,  {"GROUND_MASK",          1, {B},                   C::kNone,     X, NK}},
  {53,  {"LED",                  1, {B},                   C::kNone,     X, NK}},
  {54,  {"POWER_DOWN",           0, {},                    C::kNone,     0, KOP_POWER_DOWN}},
  {55,  {"IDLE",                 0, {},                    C::kNone,     0, KOP_IDLE}},
  {56,  {"END_ROUTINE",          0, {},                    C::kNone,     X, NK}},
  {57,  {"COMMAND",              1, {B},                   C::kNone,     X, NK}},
  {58,  {"COMMANDS",             1, {N16},                 C::kNone,     X, NK}},
  {59,  {"DATA",                 1, {B},                   C::kNone,     X, NK}},
  {60,  {"DATAS",                1, {N16},                 C::kNone,     X, NK}},
  {61,  {"CALL",                 1, {BLK},                 C::kNone,     0, KOP_CALL}},
  {62,  {"DATA_VAR",             2, {V, B},                C::kNone,     0, KOP_DATA_VAR}},
  {63,  {"COMMAND_VAR",          2, {V, B},                C::kNone,     0, KOP_COMMAND_VAR}},
  {64,  {"LOAD_BYTES",           2, {V, N8},               C::kNone,     0, KOP_LOAD_BYTES}},
  {65,  {"LOAD_SETTING",         3, {V, B, S},             C::kNone,     0, KOP_LOAD_SETTING}},
  {66,  {"PUT_BITS",             4, {V, B, D, B},          C::kNone,     0, KOP_PUT_BITS}},
  {67,  {"FILL_BITS_V",          4, {V, V, B, B},          C::kNone,     0, KOP_FILL_BITS_V}},
  {68,  {"FILL_BITS",            4, {V, B, B, B},          C::kNone,     0, KOP_FILL_BITS}},
  {69,  {"COPY_BITS",            5, {V, B, V, B, B},       C::kNone,     0, KOP_COPY_BITS}},
  {70,  {"COPY_BITS_DV",         5, {V, V, V, B, V},       C::kNone,     0, KOP_COPY_BITS_DV}},
  {71,  {"COPY_BITS_SV",         5, {V, B, V, V, V},       C::kNone,     0, KOP_COPY_BITS_SV}},
  {72,  {"COPY_BITS_VVV",        5, {V, V, V, V, V},       C::kNone,     0, KOP_COPY_BITS_VVV}},
  {73,  {"MOVE_BYTES",           5, {V, B, V, B, B},       C::kNone,     0, KOP_MOVE_BYTES}},
  {74,  {"LOGIC_BYTES",          4, {B, V, V, B},          C::kNone,     0, KOP_LOGIC_BYTES}},
  {75,  {"LOGIC_BYTES_IMM",      4, {B, V, D, B},          C::kNone,     0, KOP_LOGIC_BYTES_IMM}},
  {76,  {"ARITH",                3, {B, V, V},             C::kNone,     0, KOP_ARITH}},
  {77,  {"ARITH_IMM",            3, {B, V, D},             C::kNone,     0, KOP_ARITH_IMM}},
  {78,  {"INC",                  1, {V},                   C::kNone,     0, KOP_INC}},
  {79,  {"DEC",                  1, {V},                   C::kNone,     0, KOP_DEC}},
  {80,  {"SCATTER",              2, {V, BLK},              C::kNone,     0, KOP_SCATTER}},
  {81,  {"GATHER",               2, {V, BLK},              C::kNone,     0, KOP_GATHER}},
  {82,  {"FILL_BYTES",           3, {V, B, B},             C::kNone,     0, KOP_FILL_BYTES}},
  {83,  {"LOAD_IMAGE",           1, {BLK},                 C::kNone,     0, KOP_LOAD_IMAGE}},
  {84,  {"VHH2_ROW",             3, {V, PL, BLK},          C::kNone,     0, KOP_VHH2_ROW}},
  {85,  {"VHH2_OFF_LIST",        1, {PL},                  C::kNone,     0, KOP_VHH2_OFF_LIST}},
  {86,  {"PIN_STATES_TABLE",     3, {PL, V, BLK},          C::kNone,     0, KOP_SET_PIN_STATES_TABLE}},
  {87,  {"TABLE_LOOKUP",         2, {V, BLK},              C::kNone,     0, KOP_TABLE_LOOKUP}},
  {88,  {"WAIT_PIN",             4, {PV, B, W, V},         C::kNone,     0, KOP_WAIT_PIN}},
  {89,  {"WAIT_PIN_V",           4, {PV, B, V, V},         C::kNone,     0, KOP_WAIT_PIN_V}},
  {90,  {"WAIT_PINS",            5, {PL, CMP, D, W, V},    C::kNone,     0, KOP_WAIT_PINS}},
  {91,  {"WAIT_PINS_V",          5, {PL, CMP, D, V, V},    C::kNone,     0, KOP_WAIT_PINS_V}},
  {92,  {"WAIT_READY",           0, {},                    C::kNone,     0, KOP_WAIT_READY}},
  {93,  {"IF",                   3, {V, CMP, V},           C::kIf,       0, KOP_IF_VAR}},
  {94,  {"IF_IMM",               3, {V, CMP, D},           C::kIf,       0, KOP_IF_IMM}},
  {95,  {"ELSE",                 0, {},                    C::kElse,     0, KOP_JUMP}},
  {96,  {"ENDIF",                0, {},                    C::kEndIf,    0, NK}},
  {97,  {"WHILE",                3, {V, CMP, V},           C::kWhile,    0, KOP_IF_VAR}},
  {98,  {"WHILE_IMM",            3, {V, CMP, D},           C::kWhile,    0, KOP_IF_IMM}},
  {99,  {"ENDWHILE",             0, {},                    C::kEndWhile, 0, KOP_JUMP}},
  {100, {"REPEAT",               0, {},                    C::kRepeat,   0, NK}},
  {101, {"UNTIL",                3, {V, CMP, V},           C::kUntil,    0, KOP_IF_VAR}},
  {102, {"UNTIL_IMM",            3, {V, CMP, D},           C::kUntil,    0, KOP_IF_IMM}},
  {103, {"BREAK",                0, {},                    C::kBreak,    0, KOP_JUMP}},
  {104, {"CONTINUE",             0, {},                    C::kContinue, 0, KOP_JUMP}},
  {105, {"DEADLINE",             1, {B},                   C::kNone,     0, KOP_DEADLINE}},
  {106, {"DEADLINE_V",           1, {V},                   C::kNone,     0, KOP_DEADLINE_V}},
  {107, {"RETURN",               1, {B},                   C::kNone,     0, KOP_RETURN}},
  {108, {"SET_ERROR",            2, {B, B},                C::kNone,     0, KOP_SET_ERROR}},
  {109, {"NOP",                  0, {},                    C::kNone,     0, KOP_NOP}},
  {110, {"PAGE_SET_OPTION",      4, {PG, B, B, B},         C::kNone,     0, KOP_SET_OPTION}},
  {111, {"PAGE_SET_OPTION_QI",   4, {PG, B, V, B},         C::kNone,     0, KOP_SET_OPTION_QI}},
  {112, {"PAGE_SET_OPTION_QX",   4, {PG, B, B, V},         C::kNone,     0, KOP_SET_OPTION_QX}},
  {113, {"PAGE_SET_OPTION_QQ",   4, {PG, B, V, V},         C::kNone,     0, KOP_SET_OPTION_QQ}},
  {114, {"PAGE_GET_OPTION",      4, {PG, B, B, V},         C::kNone,     0, KOP_GET_OPTION}},
  {115, {"PAGE_GET_OPTION_QI",   4, {PG, B, V, V},         C::kNone,     0, KOP_GET_OPTION_QI}},
  {116, {"SET_OPTION",           3, {B, B, B},             C::kNone,     0, KOP_SET_OPTION}},
  {117, {"SET_OPTION_QI",        3, {B, V, B},             C::kNone,     0, KOP_SET_OPTION_QI}},
  {118, {"SET_OPTION_QX",        3, {B, B, V},             C::kNone,     0, KOP_SET_OPTION_QX}},
  {119, {"SET_OPTION_QQ",        3, {B, V, V},             C::kNone,     0, KOP_SET_OPTION_QQ}},
  {120, {"GET_OPTION",           3, {B, B, V},             C::kNone,     0, KOP_GET_OPTION}},
  {121, {"GET_OPTION_QI",        3, {B, V, V},             C::kNone,     0, KOP_GET_OPTION_QI}},
  {122, {"FOR_EACH",             2, {PL, V},               C::kForEach,  0, KOP_FOR_EACH}},
  {123, {"NEXT",                 0, {},                    C::kNext,     0, KOP_NEXT}},
  {124, {"READ_DATA",            1, {V},                   C::kNone,     0, KOP_READ_DATA}},
  {125, {"LOAD_SETTING_VALUE",   2, {V, S},                C::kNone,     0, KOP_LOAD_SETTING_VALUE}},
  {126, {"STORE_SETTING",        2, {V, S},                C::kNone,     0, KOP_STORE_SETTING}},
  {127, {"AFTER_POWER_ON",       2, {B, B},                C::kNone,     X, NK}},
  {128, {"GROUND_EACH",          2, {PL, B},               C::kNone,     0, KOP_GROUND_EACH}},
  {129, {"SKIP",                 1, {IG},                  C::kNone,     T, NK}},
  {130, {"SKIP2",                2, {IG, IG},              C::kNone,     T, NK}},
  {131, {"BUF_READ",             3, {V, V, B},             C::kNone,     0, KOP_BUF_READ}},
  {132, {"BUF_READ_IMM",         3, {D, V, B},             C::kNone,     0, KOP_BUF_READ_IMM}},
  {133, {"BUF_WRITE",            3, {V, V, B},             C::kNone,     0, KOP_BUF_WRITE}},
  {134, {"BUF_WRITE_IMM",        3, {D, V, B},             C::kNone,     0, KOP_BUF_WRITE_IMM}},
  {135, {"BUF_SIZE",             1, {V},                   C::kNone,     0, KOP_BUF_SIZE}},
  {136, {"BUF_RESIZE",           1, {V},                   C::kNone,     0, KOP_BUF_RESIZE}},
  {137, {"FUSE_READ",            3, {V, V, V},             C::kNone,     0, KOP_FUSE_READ}},
  {138, {"FUSE_READ_IMM",        2, {D, V},                C::kNone,     0, KOP_FUSE_READ_IMM}},
  {139, {"FUSE_WRITE",           3, {V, V, V},             C::kNone,     0, KOP_FUSE_WRITE}},
  {140, {"FUSE_WRITE_IMM",       2, {D, V},                C::kNone,     0, KOP_FUSE_WRITE_IMM}},
  {141, {"FUSE_TO_MAP",          1, {B},                   C::kNone,     0, KOP_FUSE_TO_MAP}},
  {142, {"KEEP_VAR",             1, {V},                   C::kNone,     T, NK}},
  {143, {"SELECT4",              1, {B},                   C::kNone,     X, NK}},
  {144, {"NOTICE",               2, {TXT, LV},             C::kNone,     0, KOP_NOTICE}},
  {145, {"READ_PIN",             2, {PV, V},               C::kNone,     0, KOP_READ_PIN}},
  {146, {"LOAD_BUILTIN_IMAGE",   1, {IMG},                 C::kNone,     0, KOP_LOAD_BUILTIN_IMAGE}},
  {147, {"DRIVER_IMAGE",         1, {IMG},                 C::kNone,     T, NK}},
  {148, {"MOVE_BYTES_DV",        5, {V, V, V, B, B},       C::kNone,     0, KOP_MOVE_BYTES_DV}},
  {149, {"MOVE_BYTES_SV",        5, {V, B, V, V, B},       C::kNone,     0, KOP_MOVE_BYTES_SV}},
  {150, {"MOVE_BYTES_VVV",       5, {V, V, V, V, V},       C::kNone,     0, KOP_MOVE_BYTES_VVV}},
  {151, {"GROUND_LIST",          2, {PL, B},               C::kNone,     X, NK}},
  {152, {"DELAY_V",              1, {V},                   C::kNone,     0, KOP_DELAY_V}},
  {153, {"COPY_BITS_NV",         5, {V, B, V, B, V},       C::kNone,     0, KOP_COPY_BITS_NV}},
  {154, {"WRITE_BLOCK",          2, {V, B},                C::kNone,     0, KOP_WRITE_BLOCK}},
  {155, {"READ_BLOCK",           2, {V, B},                C::kNone,     0, KOP_READ_BLOCK}},
  {156, {"DATA_LEVEL",           1, {S},                   C::kNone,     0, KOP_DATA_LEVEL}},
  {157, {"USER_TIMER_V",         1, {V},                   C::kNone,     0, KOP_USER_TIMER_V}},
  {158, {"USER_TIMER",           1, {B},                   C::kNone,     0, KOP_USER_TIMER}},
  {159, {"USER_TIMER_EXPIRED",   1, {V},                   C::kNone,     0, KOP_USER_TIMER_EXPIRED}},
  {160, {"SET_CONFIG",           3, {B, W, V},             C::kNone,     0, KOP_SET_CONFIG}},
  {161, {"SET_CONFIG_Q",         3, {B, V, V},             C::kNone,     0, KOP_SET_CONFIG_Q}},
  {162, {"GET_CONFIG",           3, {B, W, V},             C::kNone,     0, KOP_GET_CONFIG}},
  {163, {"GET_CONFIG_Q",         3, {B, V, V},             C::kNone,     0, KOP_GET_CONFIG_Q}},
  {164, {"PRINT_HEX",            4, {V, B, TXT, LV},       C::kNone,     0, KOP_PRINT_HEX}},
};
// clang-format on

static_assert(std::size(kRows) == kWaveOpCount);

// Evaluated while compiling, at no cost at run time. If rows 5 and 6 changed places, row 5 would
// hold opcode 6 and the build would stop; otherwise a lookup would quietly return the wrong
// description.
constexpr bool RowsInOrder() {
  for (int i = 0; i < kWaveOpCount; ++i) {
    if (kRows[i].op != i) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "one row per opcode, in opcode order");

// Indexed by the numeric value of the operand kind, so the entries must follow the order of the
// enumerators: a kind inserted there needs its size at the same place here. For the two counted
// kinds the entry is the size of the count alone; the bytes behind it are added by
// WaveInstructionLength.
constexpr int kOperandBytes[kWaveOperandKinds] = {
    1, 2, 4,  // byte, word, dword
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2,     // image
    1, 2,  // counted: the count
    1,     // ignored
};

// Only the first argument is raised to upper case, so the second must already be in capitals, as
// the table's names are. "pin_on" and "Pin_On" both match PIN_ON.
bool SameName(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    // The cast is needed because toupper is undefined for negative values, which a plain char
    // outside ASCII may have.
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  // Both strings must end together. "PIN" against "PIN_ON" leaves the loop after three characters,
  // but the underscore still stands in the second, so the result is false. An empty name matches
  // no row.
  return i == a.size() && b[i] == '\0';
}

}  // namespace

// The opcode is used directly as the row index. The pointer refers to the constant table and need
// not be freed; null is the answer for a number below 0 or above 164, and callers test for it.
const TWaveOpInfo* WaveOpInfo(int op) {
  return op >= 0 && op < kWaveOpCount ? &kRows[op].info : nullptr;
}

// A linear search that ignores the case of the name given. It returns -1 when no row matches,
// which WaveOpInfo in turn answers with null.
int FindWaveOp(std::string_view name) {
  for (const Row& row : kRows) {
    if (SameName(name, row.info.name)) return row.op;
  }
  return -1;
}

int WaveOperandBytes(TWaveOperand kind) {
  // The conversion to an unsigned index lets one comparison reject kinds outside the table, which
  // then count as 0 bytes.
  const auto k = static_cast<size_t>(kind);
  return k < std::size(kOperandBytes) ? kOperandBytes[k] : 0;
}

// Gives the operand bytes without the opcode byte. SHIFT_OUT_IMM has 1 + 1 + 4 + 1 + 1 = 8, so the
// instruction takes 9. An opcode without operands gives 0, so the -1 for an unknown opcode or a
// counted operand must be told apart from it.
int WaveFixedOperandBytes(int op) {
  const TWaveOpInfo* info = WaveOpInfo(op);
  if (!info) return -1;
  int bytes = 0;
  for (int i = 0; i < info->operandCount; ++i) {
    if (IsCountedWaveOperand(info->operands[i])) return -1;
    bytes += WaveOperandBytes(info->operands[i]);
  }
  return bytes;
}

// Measures the instruction at code, opcode byte included. LOAD_BYTES with three bytes is 1 + 1 + 1
// + 3 = 6 long; with only 5 available the answer is 0. A valid instruction has at least length 1,
// so 0 is free to mean that nothing can be read, the opcode is unknown or the end is missing.
size_t WaveInstructionLength(const uint8_t* code, size_t available) {
  if (available == 0) return 0;
  const TWaveOpInfo* info = WaveOpInfo(code[0]);
  if (!info) return 0;
  size_t at = 1;
  for (int i = 0; i < info->operandCount; ++i) {
    const TWaveOperand kind = info->operands[i];
    const size_t bytes = static_cast<size_t>(WaveOperandBytes(kind));
    // Must come before the count is read: it ensures that the count's own bytes lie within the
    // available range.
    if (at + bytes > available) return 0;
    size_t count = 0;
    if (kind == TWaveOperand::kBytes8) {
      count = code[at];
    } else if (kind == TWaveOperand::kBytes16) {
      // The count is read by the same Get16 that the compiler's Decode uses, and the two must stay
      // alike, since Decode compares its own total with this length.
      count = zx::kernel::Get16(code + at);
    }
    at += bytes + count;
    // Checked after each operand, so the position never starts the next round beyond the end and
    // the counted bytes are known to be present as well.
    if (at > available) return 0;
  }
  return at;
}

// ELSE is in this set and in the closing one, because it ends the IF branch and begins its own.
// BREAK and CONTINUE are in neither: they are jumps inside a construct and leave the nesting depth
// as it is.
bool WaveOpens(TWaveConstruct construct) {
  switch (construct) {
    case C::kIf:
    case C::kElse:
    case C::kWhile:
    case C::kRepeat:
    case C::kForEach:
      return true;
    default:
      return false;
  }
}

// UNTIL belongs here although it carries a comparison like IF and WHILE; the construct it ends was
// opened by REPEAT. Code that follows the depth has to apply the close before the open at an ELSE,
// or the depth is one too high for a moment.
bool WaveCloses(TWaveConstruct construct) {
  switch (construct) {
    case C::kElse:
    case C::kEndIf:
    case C::kEndWhile:
    case C::kUntil:
    case C::kNext:
      return true;
    default:
      return false;
  }
}
