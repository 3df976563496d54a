// List B: the extended configuration sets (number settings, check-box groups, radio groups and
// start values) of microcontrollers and of memories with configuration registers.
#include <initializer_list>

#include "devicedb/builtin_lists.h"

namespace {

// The position of a text is the value stored for the radio group, so here 0 means Enable and 1
// means Disable. Several sets share this array, and swapping its texts would turn their start
// values round.
const char* const kEnableDisable[] = {"Enable", "Disable"};
// The same two texts in the opposite order, for a group whose choice 0 is Disable.
const char* const kDisableEnable[] = {"Disable", "Enable"};
const TOptionGroup kSoftwareProtection[] = {{"Sofeware Protection", 2, kEnableDisable}};

// Set 10001.
const int16_t kSet10001RadioValues[] = {1};
// Start value 1 picks the second text of kEnableDisable, so the protection group opens on Disable.
const TShortList kSet10001Radios = {1, kSet10001RadioValues};
// The initializers go by position: id, pages, numbers, number mask, number defaults, groups, valid
// words, default words, radio groups, radio mask, radio defaults. This set has one radio group and
// neither numbers nor check boxes, so those parts are null or 0.
constinit TConfigSetEx gSet10001 = {
    {10001, nullptr},    nullptr, nullptr,         0, nullptr, nullptr, nullptr, nullptr,
    kSoftwareProtection, 0x1,     &kSet10001Radios};

// Set 10002.
const char* const kSet10002Word0[] = {"Lower Boot Block", "Upper Boot Block"};
const TOptionGroup kSet10002Groups[] = {{"Boot Block Lockout", 2, kSet10002Word0}};
const uint32_t kSet10002ValidWords[] = {0x3};
const TWordList kSet10002Valid = {1, kSet10002ValidWords};
// Both default lists are null, so the cleared block stands: the two boot block boxes start
// unchecked and the radio group starts at choice 0, Enable. Set 10001 shows the same radio group
// but starts it at Disable.
constinit TConfigSetEx gSet10002 = {
    {10002, nullptr},    nullptr, nullptr, 0, nullptr, kSet10002Groups, &kSet10002Valid, nullptr,
    kSoftwareProtection, 0x1,     nullptr};

// Set 25000.
const int16_t kSet25000Bounds[] = {0, 9, 13};
// The last bound, 13, is the sum of 8 numbers, 1 check-box group and 4 radio groups. Adding an
// item to the set means moving the bounds too.
const TSplitTable kSet25000Pages = {2, kSet25000Bounds};
const TNumberSetting kSet25000Numbers[] = {
    {"ID0", 2, 16, 255, 0}, {"ID1", 2, 16, 255, 0}, {"ID2", 2, 16, 255, 0}, {"ID3", 2, 16, 255, 0},
    {"ID4", 2, 16, 255, 0}, {"ID5", 2, 16, 255, 0}, {"ID6", 2, 16, 255, 0}, {"ID7", 2, 16, 255, 0},
};
// This array carries no count. Its length has to match the set bits of the number mask, 8 for
// 0xFF, because one value is taken per set bit; a wider mask would read past the end.
const int32_t kSet25000NumberDefaults[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const char* const kSet25000Word0[] = {
    "WDT Enable",         "PWR Timer Disable", "Brown Out Enable",
    "Oscillator Disable", "STVREn (Reset)",    "CCP2MX (with RC1)",
};
const TOptionGroup kSet25000Groups[] = {{"Options", 6, kSet25000Word0}};
// One array serves as both the valid and the default words, so the six boxes are shown and start
// checked. To start one unchecked, give the defaults an array of their own, as set 25050 does.
const uint32_t kSet25000Words[] = {0x3F};
const TWordList kSet25000Valid = {1, kSet25000Words};
const TWordList kSet25000Defaults = {1, kSet25000Words};
const char* const kCodeMemory[] = {"1.Protected", "2.Unprotected"};
const char* const kBrownOutVolt[] = {"1.Vbor set to 4.5V", "2.Vbor set to 4.2V",
                                     "3.Vbor set to 2.7V", "4.Vbor set to 2.5V"};
const char* const kOscillatorSelect[] = {
    "LP Osc",           "XT Osc",          "HS Osc",          "RC",
    "EC w/Osc2 /4Clk.", "EC w/Osc2 asRA6", "HS with PLL en.", "RC w/Osc2 asRA6"};
// Choice n stands for the ratio 1 to 2 to the power n, so choice 7 is 1:128.
const char* const kWatchdogSelect[] = {"1:1", "1:2", "1:4", "1:8", "1:16", "1:32", "1:64", "1:128"};
const TOptionGroup kSet25000RadioGroups[] = {
    {"Code Memory", 2, kCodeMemory},
    {"Brown-out Reset Volt.", 4, kBrownOutVolt},
    {"Oscillator Select", 8, kOscillatorSelect},
    {"WatchDog Timer Select", 8, kWatchdogSelect},
};
// One 0-based choice per radio group, in group order: 1 is "2.Unprotected", 3 is "4.Vbor set to
// 2.5V", 7 is "RC w/Osc2 asRA6" and the last 7 is "1:128". Here these are the last choices of
// their groups.
const int16_t kSet25000RadioValues[] = {1, 3, 7, 7};
const TShortList kSet25000Radios = {4, kSet25000RadioValues};
// Number mask 0xFF marks the eight ID numbers and radio mask 0xF the four radio groups.
constinit TConfigSetEx gSet25000 = {{25000, nullptr},        &kSet25000Pages,
                                    kSet25000Numbers,        0xFF,
                                    kSet25000NumberDefaults, kSet25000Groups,
                                    &kSet25000Valid,         &kSet25000Defaults,
                                    kSet25000RadioGroups,    0xF,
                                    &kSet25000Radios};

// Set 25050.
const int16_t kSet25050Bounds[] = {0, 5, 7};
// 2 numbers, 1 check-box group and 4 radio groups make the 7 items at which the bounds end.
const TSplitTable kSet25050Pages = {2, kSet25050Bounds};
const TNumberSetting kSet25050Numbers[] = {
    {"Cal.Byte Address", 2, 16, 3, 0},
    {"Memory Address", 6, 16, 0xFFFFF, 0},
};
const int32_t kSet25050NumberDefaults[] = {0, 0};
// A set bit means that the box is checked, not that the device bit is 1: the label says which
// level goes with the check, 1 for CKSEL0 but 0 for BOOTRST. The order of the labels fixes the bit
// numbers.
const char* const kSet25050Word0[] = {
    "CKSEL0=1",   "CKSEL1=1",          "CKSEL2=1",    "CKSEL3=1",    "SUT0=1",
    "SUT1=1",     "CKOUT=1",           "CKDIV8=1",    "BOOTRST=0",   "BOOTSZ0=1",
    "BOOTSZ1=1",  "EESAVE Enable(=0)", "WDT Enable",  "SPIEN =0",    "JTAG Enable",
    "OCD Enable", "BODLEVEL0=1",       "BODLEVEL1=1", "BODLEVEL2=1", "M161C=1",
};
const TOptionGroup kSet25050Groups[] = {{"Options", 20, kSet25050Word0}};
const uint32_t kSet25050ValidWords[] = {0xFFFFF};
const TWordList kSet25050Valid = {1, kSet25050ValidWords};
// 0xF6062 has bits 1, 5, 6, 13, 14 and 16 to 19 set. The boxes that start checked are therefore
// CKSEL1, SUT1, CKOUT, SPIEN, JTAG Enable, the three BODLEVEL boxes and M161C. The value stays
// within the 20 valid bits, 0xFFFFF.
const uint32_t kSet25050DefaultWords[] = {0xF6062};
const TWordList kSet25050Defaults = {1, kSet25050DefaultWords};
const char* const kLockBitsProgram[] = {"Mode1(No Lock Bits)", "Mode2(Lock Bit1)",
                                        "Mode3(Lock Bit1,2)"};
const char* const kBlb0Mode[] = {"Mode1(No Lock Bits)", "Mode2(Lock BLB01)", "Mode3(Lock BLB01,02)",
                                 "Mode4(Lock BLB02)"};
const char* const kBlb1Mode[] = {"Mode1(No Lock Bits)", "Mode2(Lock BLB11)", "Mode3(Lock BLB11,12)",
                                 "Mode4(Lock BLB12)"};
const TOptionGroup kSet25050RadioGroups[] = {
    {"Lock Bits Program", 3, kLockBitsProgram},
    {"BLB0 Mode", 4, kBlb0Mode},
    {"BLB1 Mode", 4, kBlb1Mode},
    {"Calibration Byte Program", 2, kEnableDisable},
};
// The three lock groups start at choice 0, "Mode1(No Lock Bits)", and the calibration byte group
// at choice 1, Disable.
const int16_t kSet25050RadioValues[] = {0, 0, 0, 1};
const TShortList kSet25050Radios = {4, kSet25050RadioValues};
constinit TConfigSetEx gSet25050 = {{25050, nullptr},        &kSet25050Pages,
                                    kSet25050Numbers,        0x3,
                                    kSet25050NumberDefaults, kSet25050Groups,
                                    &kSet25050Valid,         &kSet25050Defaults,
                                    kSet25050RadioGroups,    0xF,
                                    &kSet25050Radios};

// Set 25242: a serial flash's status and configuration registers.
const int16_t kSet25242Bounds[] = {0, 6, 8};
// One check-box group and seven radio groups make the 8 items at which the bounds end.
const TSplitTable kSet25242Pages = {2, kSet25242Bounds};
const char* const kSet25242Word0[] = {"BP0", "BP1", "BP2", "TB", "BP3", "SRWD", "OTP LOCK"};
const TOptionGroup kSet25242Groups[] = {{"Options", 7, kSet25242Word0}};
const uint32_t kSet25242ValidWords[] = {0x7F};
const TWordList kSet25242Valid = {1, kSet25242ValidWords};
// The "reserved" texts hold their places so that the later choices keep their numbers: "20" has to
// stay choice 5.
const char* const kDriverStrength[] = {"reserved", "90", "60", "45", "reserved", "20", "15", "30"};
const char* const kXipAtPor[] = {"XIP for SIO Read", "XIP for DOFR",  "XIP for DIOFR",
                                 "XIP for QOFR",     "XIP for QIOFR", "reserved",
                                 "reserved",         "XIP disabled"};
// The text equals its position, so the stored choice is itself the number of cycles shown, 0 to
// 15.
const char* const kDummyCycles[] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                    "8", "9", "10", "11", "12", "13", "14", "15"};
const TOptionGroup kSet25242RadioGroups[] = {
    {"Dual Input Command", 2, kEnableDisable},      {"Quad Input Command", 2, kEnableDisable},
    {"Reset/Hold disable", 2, kDisableEnable},      {"Fast POR x READ", 2, kEnableDisable},
    {"Output Driver Strength", 8, kDriverStrength}, {"XIP enabling at POR", 8, kXipAtPor},
    {"Dummy clock cycle", 16, kDummyCycles},
};
// Radio mask 0x7F marks the seven radio groups. With neither default words nor radio defaults, the
// boxes start unchecked and the radio groups start at choice 0.
constinit TConfigSetEx gSet25242 = {{25242, nullptr},
                                    &kSet25242Pages,
                                    nullptr,
                                    0,
                                    nullptr,
                                    kSet25242Groups,
                                    &kSet25242Valid,
                                    nullptr,
                                    kSet25242RadioGroups,
                                    0x7F,
                                    nullptr};

}  // namespace

namespace zx::detail {

void AppendConfigSetsEx(TTableList& list) {
  // The braced list holds pointers, so the static sets themselves are handed on and not copies of
  // them.
  for (TConfigSetEx* set : {&gSet10001, &gSet10002, &gSet25000, &gSet25050, &gSet25242})
    list.Append(set);
}

}  // namespace zx::detail
