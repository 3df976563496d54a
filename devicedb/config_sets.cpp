// List A: the configuration sets with check-box groups only (per-sector protection and lock
// bits of flash memories).
#include "devicedb/builtin_lists.h"

namespace {

// Set 3.
const char* const kSet3Word0[] = {
    "000000H-> 001FFFH", "002000H-> 005FFFH", "006000H-> 006FFFH", "007000H-> 007FFFH",
    "008000H-> 008FFFH", "009000H-> 009FFFH", "00A000H-> 00DFFFH", "00E000H-> 00FFFFH",
};
// The numbering carries on from word to word: this one starts at 010000H, right after the 00FFFFH
// that ends word 0.
const char* const kSet3Word1[] = {
    "010000H-> 017FFFH", "018000H-> 01FFFFH", "020000H-> 027FFFH", "028000H-> 02FFFFH",
    "030000H-> 037FFFH", "038000H-> 03FFFFH", "040000H-> 047FFFH", "048000H-> 04FFFFH",
};
const char* const kSet3Word2[] = {
    "050000H-> 057FFFH", "058000H-> 05FFFFH", "060000H-> 067FFFH",
    "068000H-> 06FFFFH", "070000H-> 077FFFH", "078000H-> 07FFFFH",
};
// Group i goes with word i of kSet3Valid, so the two arrays must stay in step.
const TOptionGroup kSet3Groups[] = {
    {"Prot Options P0", 8, kSet3Word0},
    {"", 8, kSet3Word1},
    {"Prot Options P1", 6, kSet3Word2},
};
// Bit b stands for label b of the group, so a mask has as many low bits set as its group has
// labels: 8 labels give 0xFF, 6 give 0x3F.
const uint32_t kSet3ValidWords[] = {0xFF, 0xFF, 0x3F};
const TWordList kSet3Valid = {3, kSet3ValidWords};
// There is one more bound than there are pages. Bounds 0, 2, 3 put groups 0 and 1 on the first
// page and group 2 on the second.
const int16_t kSet3Bounds[] = {0, 2, 3};
const TSplitTable kSet3Pages = {2, kSet3Bounds};
constinit TConfigSet gSet3 = {{3, nullptr}, &kSet3Pages, kSet3Groups, &kSet3Valid};

// Set 143: nine sectors and the two SecSi bits, on one page.
const char* const kSet143Word0[] = {
    "000000H-> 001FFFH", "002000H-> 002FFFH", "003000H-> 003FFFH", "004000H-> 007FFFH",
    "008000H-> 00FFFFH", "010000H-> 01FFFFH", "020000H-> 03FFFFH", "040000H-> 05FFFFH",
};
const char* const kSet143Word1[] = {"060000H-> 07FFFFH"};
const char* const kSet143Word2[] = {"SecSi Sector Pt", "SecSi Factory Pt"};
const TOptionGroup kSet143Groups[] = {
    {"Prot Options", 8, kSet143Word0},
    {"", 1, kSet143Word1},
    {"", 2, kSet143Word2},
};
// The groups of 8, 1 and 2 labels give 0xFF, 0x1 and 0x3.
const uint32_t kSet143ValidWords[] = {0xFF, 0x1, 0x3};
const TWordList kSet143Valid = {3, kSet143ValidWords};
constinit TConfigSet gSet143 = {{143, nullptr}, nullptr, kSet143Groups, &kSet143Valid};

// Set 1: eight sectors of 64 KB, one page.
const char* const kSet1Word0[] = {
    "000000H-> 00FFFFH", "010000H-> 01FFFFH", "020000H-> 02FFFFH", "030000H-> 03FFFFH",
    "040000H-> 04FFFFH", "050000H-> 05FFFFH", "060000H-> 06FFFFH", "070000H-> 07FFFFH",
};
const TOptionGroup kSet1Groups[] = {{"Prot Options", 8, kSet1Word0}};
const uint32_t kSet1ValidWords[] = {0xFF};
const TWordList kSet1Valid = {1, kSet1ValidWords};
constinit TConfigSet gSet1 = {{1, nullptr}, nullptr, kSet1Groups, &kSet1Valid};

}  // namespace

namespace zx::detail {

// The sets have static storage, so the pointers stay valid while the program runs. A new set must
// be added here to reach the list.
void AppendConfigSets(TTableList& list) {
  list.Append(&gSet3);
  list.Append(&gSet143);
  list.Append(&gSet1);
}

}  // namespace zx::detail
