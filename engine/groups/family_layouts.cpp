/*
 * Holds the fixed texts and limits of the configuration pages of six device families. Each family
 * has an array of check-box labels, an array of number settings and, except for MOTOROLA, an array
 * of radio groups. The layouts at the end join these arrays by pointer and count, and no text is
 * built or copied at run time. A layout tells entries apart by position alone, so adding, removing
 * or reordering one changes what the later positions mean.
 */
#include "engine/groups/family_layouts.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

// As a signed number this is -1. It serves as a maximum for 32-bit values, so a limit check has to
// compare as unsigned: in a signed comparison even 0 would be above it.
constexpr int32_t kAllBits = static_cast<int32_t>(0xFFFFFFFFu);

// A radio group with as many choices as its list holds.
template <size_t N>
constexpr TOptionGroup Radio(const char* title, const char* const (&items)[N]) {
  // Stops the build for a group without choices, where a compiler accepts an empty array at all.
  static_assert(N > 0);
  return {title, static_cast<int16_t>(N), items};
}

// ---- Labels and radio groups

// XIPROM
const char* const kXipromLabels[] = {
    "CKSEL0",
    "CKSEL1",
    "CKSEL2",
    "CKSEL3",
    "RSTDISBL",
    "FSTRT",
    "WatchDog Enable",
    "Reset Pin Dis.",
    "Port Reset High",
    "Brown out at 2.5V",
    "CLKR (6 clocks)",
    "RCEN:int RC sel'd",
    "SPIEN:Serial prog",
    "FSTRT:Short start",
    "BODLEVEL enable",
    "BODEN enable",
    "INTCAP enable",
    "BOOTRST=1 ",
    "BOOTSZ0=1 ",
    "BOOTSZ1=1 ",
    "D4/CF pin to be CF pin",
    "SECURE Enable",
    "Parallel Mode Enable",
    "Reset Active Low",
    "Express Actived",
    "Busy Pull Down",
    "SUT0=1",
    "SUT1=1",
    "EESAVE=1",
    "CKOPT=1",
    "JTAGEN enable",
    "OCDEN enable",
};
const char* const kXipromRadio0[] = {"Low", "High"};
const char* const kXipromRadio1[] = {"1.No Lock Bits", "2.Lock Bit "};
const char* const kXipromRadio2[] = {"1.No Lock Bits", "2.Lock Bit 1", "3.Lock Bit 1,2"};
const char* const kXipromRadio3[] = {"Ext. clock input", "Int. RC clock", "32K-100KHz Crys.",
                                     "100K-4MHz Crys.", "4M-20MHz Crys."};
// The order is none, bit 1, both, bit 2, so a position is not the two-bit pattern of the lock
// bits: position 2 means both bits and position 3 means bit 2 alone.
const char* const kXipromRadio4[] = {"BLB1 (No LockBit)", "BLB2 (LockBit1)", "BLB3 (LockBit1,2)",
                                     "BLB4 (LockBit2)"};
// Holds the same texts as kXipromRadio4 in a list of its own, so a change to one boot lock group
// does not reach the other.
const char* const kXipromRadio5[] = {"BLB1 (No LockBit)", "BLB2 (LockBit1)", "BLB3 (LockBit1,2)",
                                     "BLB4 (LockBit2)"};
const char* const kXipromRadio6[] = {"1 (No LockBit)", "2 (Lock BLB01)", "3 (Lock BLBL01,02)",
                                     "4 (Lock BLB02)"};
const char* const kXipromRadio7[] = {"1 (No LockBit)", "2 (Lock BLB11)", "3 (Lock BLB11,12)",
                                     "4 (Lock BLB12)"};
const char* const kXipromRadio8[] = {"1 (Disable)", "2 (Enable)"};
// Entry n uses list kXipromRadio n. "Lock Bits Program" is the title of both a two-choice and a
// three-choice group, so a title alone does not identify a group.
const TOptionGroup kXipromRadios[] = {
    Radio("Reset polarity", kXipromRadio0),
    Radio("Lock Bits Program", kXipromRadio1),
    Radio("Lock Bits Program", kXipromRadio2),
    Radio("Osc. Control Bit", kXipromRadio3),
    Radio("Boot Lock Bit0", kXipromRadio4),
    Radio("Boot Lock Bit1", kXipromRadio5),
    Radio("BLB0 Mode", kXipromRadio6),
    Radio("BLB1 Mode", kXipromRadio7),
    Radio("Calibration Byte Program", kXipromRadio8),
};
// ENCARY
const char* const kEncAryLabels[] = {
    "Lock Bit #1",      "Lock Bit #2",     "Lock Bit #3",     "12x Clk Conf. En.",
    "X2B =0",           "BLJB =0",         "RST_OSC =0",      "XT_SP =0",
    "RST_EXT =0",       "OSCC_OFF =0",     "OSC =0",          "XRAM =0",
    "LB0 =0",           "LB1 =0",          "LB2 =0",          "Config Bit",
    "6x Clk Conf. En.", "CKRL Reset",      "RST_ECLK",        "RST_OSC0=0",
    "RST_OSC1=0",       "1.No Secu. Bits", "2.Security Bit1", "3.Security Bit2",
};
// Each choice includes the locks of the one before. kEncAryRadio1 and kEncAryRadio8 hold the first
// three and the first two of these texts, so a position means the same in the three lists.
const char* const kEncAryRadio0[] = {"1.No Lock Bits", "2.Lock Bit 1", "3.Lock Bit 1,2",
                                     "4.Lock Bit 1,2,3"};
const char* const kEncAryRadio1[] = {"1.No Lock Bits", "2.Lock Bit 1", "3.Lock Bit 1,2"};
// The value runs against the position: the first choice stands for 1, the second for 0.
const char* const kEncAryRadio2[] = {"1.WatchDog POR= 1", "2.WatchDog POR= 0"};
const char* const kEncAryRadio3[] = {"Level 0", "Level 1", "Level 2", "Level 3"};
// These three texts also appear as the last three check-box labels of this family, so a search for
// the text finds both.
const char* const kEncAryRadio4[] = {"1.No Secu. Bits", "2.Security Bit1", "3.Security Bit2"};
const char* const kEncAryRadio5[] = {"Level 0", "Level 1"};
// Starts at Level 1, while kEncAryRadio3 starts at Level 0. Both groups are titled "Protection
// Level", so the first position means Level 0 in one and Level 1 in the other.
const char* const kEncAryRadio6[] = {"Level 1", "Level 2", "Level 3", "Level 4"};
const char* const kEncAryRadio7[] = {"Level 0", "Level 1", "Level 2", "Level 3"};
const char* const kEncAryRadio8[] = {"1.No Lock Bits", "2.Lock Bit 1"};
// "Lock Bits Program" names three groups here with four, three and two choices, the last of them
// worded as levels.
const TOptionGroup kEncAryRadios[] = {
    Radio("Lock Bits Program", kEncAryRadio0),    Radio("Lock Bits Program", kEncAryRadio1),
    Radio("WatchDog POR", kEncAryRadio2),         Radio("Protection Level", kEncAryRadio3),
    Radio("Program security bit", kEncAryRadio4), Radio("Lock Bits Program", kEncAryRadio5),
    Radio("Protection Level", kEncAryRadio6),     Radio("Lock Bits Features", kEncAryRadio7),
    Radio("Lock Bits Features", kEncAryRadio8),
};
// MPU
const char* const kMpuLabels[] = {
    "WDT Enable",
    "LowNoise",
    "RC OSC",
    "RAM Protect",
    "4K ROM Select",
    "AutoLatch Disable",
    "WDT Perm Enable",
    "No OSC Fdbk Res.",
    "HVD Kill Bit",
    "Low Freq OSC",
    "XTAL OSC Option",
    "EPROM Protect",
    "Dis.EPROM/TestMd",
    "OSGEN",
    "WDACT",
    "TIM PULL",
    "NMI PULL",
    "OSCIL",
    "PROTECT",
    "PORT PULL",
    "DELAY",
    "PB0-1 PULL",
    "PB2-3 PULL",
    "LVD",
    "EXTCNTL",
    "UART FRAME",
    "ADC SYNCHRO",
};
const char* const kMpuRadio0[] = {"1.No Lock Bits", "2.Lock Bit 1", "3.Lock Bit 1,2"};
const char* const kMpuRadio1[] = {"1.External", "2.RC", "3.Crystal Osc"};
// The larger size comes first, so a higher position means less RAM.
const char* const kMpuRadio2[] = {"1.128-Byte", "2.64-Byte"};
const char* const kMpuRadio3[] = {"1.NONE", "2.Slp off", "3.Disable", "4.Enable"};
const char* const kMpuRadio4[] = {"1.RC", "2.LF", "3.XT", "4.HF"};
// The times rise with the position, but not evenly: a step from 172 microseconds to 22
// milliseconds, then two doublings.
const char* const kMpuRadio5[] = {"1.172uS", "2.22mS", "3.44mS", "4.88mS"};
// "Clock Option" and "OSC Type" are separate groups with different lists: RC is the second choice
// in the first and the first choice in the other.
const TOptionGroup kMpuRadios[] = {
    Radio("Lock Bits Program", kMpuRadio0), Radio("Clock Option", kMpuRadio1),
    Radio("RAM Size", kMpuRadio2),          Radio("Watch-dog", kMpuRadio3),
    Radio("OSC Type", kMpuRadio4),          Radio("Start-Up", kMpuRadio5),
};
// XMPU
const char* const kXmpuLabels[] = {
    "EEON",
    "ROMON",
    "NOCOP",
    "NOSEC",
    "PAREN",
    "CLKX",
    "(NOT USED)",
    "ROMAD",
    "EEON",
    "(NOT USED)",
    "NOCOP",
    "NOSEC",
    "EE0",
    "EE1",
    "EE2",
    "EE3",
    "Lock bit",
    "MOVC execute",
    "EnWDT_Bit",
    "WDog_B2",
    "WDog_B3",
    "EnSVS_Bit",
    "Lock Bit1",
    "Lock Bit2",
    "Lock Bit3",
    "Encryption Enable",
    "BGOFF Bit",
    "Osc Control",
    "Serial Prog. Dis.",
    "SC0",
    "SC1",
    "Enable Clock Double",
};
const char* const kXmpuRadio0[] = {"1.No Lock Bits", "2.Lock Bit 1", "3.Lock Bit 1,2",
                                   "4.Lock Bit 1,2,3"};
const char* const kXmpuRadio1[] = {"1.No Lock Bits", "2.Lock Bit 1", "3.Lock Bit 1,2"};
// Runs from the strongest protection to none, the opposite of the lock lists above, where the
// first choice locks nothing.
const char* const kXmpuRadio2[] = {"1.R/W Protected", "2.Write Protected", "3.Read Protected",
                                   "4.No Protection"};
// Differs from kXmpuRadio0 in the third choice only: lock bits 2 and 3 here, 1 and 2 there. The
// two lists are therefore not interchangeable.
const char* const kXmpuRadio3[] = {"1.No Lock Bits", "2.Lock Bit 1", "3.Lock Bit 2,3",
                                   "4.Lock Bit 1,2,3"};
const char* const kXmpuRadio4[] = {"1.No Lock Bits", "2.Lock Block(1)", "3.Lock ALL Block"};
// The printed numbers match those in kXmpuRadio2, not the positions: "4." is position 0 and "3."
// is position 1. Code that needs the choice must use its position and not read the number in the
// text.
const char* const kXmpuRadio5[] = {"4.No Protection", "3.Read Protected"};
// The first choice locks nothing, the next two act on all sectors, and the last four name one
// sector each, so sector s is at position s + 3.
const char* const kXmpuRadio6[] = {"1.No Lock Bits", "ALL Sector Lock", "ALL Sector PGM Disable",
                                   "Sector0 Lock",   "Sector1 Lock",    "Sector2 Lock",
                                   "Sector3 Lock"};
const TOptionGroup kXmpuRadios[] = {
    Radio("Lock Bits Program", kXmpuRadio0),   Radio("Lock Bits Program", kXmpuRadio1),
    Radio("Secure bit Program", kXmpuRadio2),  Radio("Lock Bits Program", kXmpuRadio3),
    Radio("Secure Block Memory", kXmpuRadio4), Radio("Lock Bits Program", kXmpuRadio5),
    Radio("Lock Bits Program", kXmpuRadio6),
};
// MOTOROLA
const char* const kMotorolaLabels[] = {
    "RC", "TMR0", "TMR1", "TMR2", "SEC", "SMD", "Protected",
};
// PIC
const char* const kPicLabels[] = {
    "WDT Enable",
    "PWR Timer Enable",
    "Brown Out Enable",
    "MCLR Enable",
    "PWR Timer Disable",
    "Parity Error En.",
    "Prog. Calib. Mem.",
    "LV Program Enable",
    "EE Mem. Prot. off",
    "WRT Enable",
    "DebugMode Disable",
    "Oscillator Enable",
    "STVREn (Reset)",
    "CCP2MX (with RC1)",
    "Code Protection Disable",
    "RESET pin Disable",
    "PowerOn Reset Level(0.6v)",
    "CCPMX=1",
    "BODEN0=0",
    "BODEN1=0",
    "IESO Enable",
    "FCM Enable",
    "Wake up Reset Enable",
    "IOSCFS (4MHz INTOSC)",
    "MCPU Enable",
    "Data Mem. Prot. off",
};
const char* const kPicRadio0[] = {"1.LF-Low Freq", "2.XT-Standard", "3.HS-High Speed", "4.RC"};
// Full protection comes first and no protection last, so position 0 is not the "off" choice.
const char* const kPicRadio1[] = {"1.All Memory", "2.Upper 3/4 ", "3.Upper 1/2",
                                  "4.Protection Off"};
// Keeps the numbers of kPicRadio1 for the two choices that remain, so the text "4.Protection Off"
// is at position 1.
const char* const kPicRadio2[] = {"1.All Memory", "4.Protection Off"};
const char* const kPicRadio3[] = {"1.All Memory", "2.Upper 1/2", "4.Protection Off"};
const char* const kPicRadio4[] = {"1.LP Osc", "2.XT Osc", "3.IntRC Osc", "4.ExtRC Osc"};
const char* const kPicRadio5[] = {"1.Protected", "2.Unprotected"};
const char* const kPicRadio6[] = {"1.LF", "4.RC", "3.XT", "4.EC"};
// The factors are not in rising order: 64, 256, then 1. kPicRadio11 has the same list except for
// the last text, which ends in 0.
const char* const kPicRadio7[] = {"1.WDT off", "2.WDT  64", "3.WDT 256", "4.WDT   1"};
const char* const kPicRadio8[] = {"1.uC(Protect)", "2.Extended uC", "3.uC", "4.uP"};
const char* const kPicRadio9[] = {"1.Protected", "2.Unprotected"};
const char* const kPicRadio10[] = {"1.HS Osc", "2.Internal RC Osc"};
const char* const kPicRadio11[] = {"1.WDT off", "2.WDT  64", "3.WDT 256", "4.WDT   0"};
const char* const kPicRadio12[] = {"1. Disabled", "2. Enabled"};
// The "4.Invalid" entry holds its place so that the internal RC choices stay at positions 4 and 5.
// kPicRadio29 has the same list with "4.ExtClk" in that place.
const char* const kPicRadio13[] = {"1.LP Osc",        "2.XT Osc",          "3.HS Osc",
                                   "4.Invalid",       "5.INTRC Osc/GP4",   "6.INTRC Osc/CLKOUT",
                                   "7.EXTRC Osc/GP4", "8.EXTRC Osc/CLKOUT"};
// The end is fixed at the last of 2048 words and the start moves up, so each choice protects less:
// all, all but the first 512 words, the upper half, nothing.
const char* const kPicRadio14[] = {"0000h-07FFh(word)", "0200h-07FFh(word)", "0400h-07FFh(word)",
                                   "Protection Off"};
// The voltage falls as the position rises, from 4.5V to 2.5V.
const char* const kPicRadio15[] = {"1.Vb set to 4.5V", "2.Vb set to 4.2V", "3.Vb set to 2.7V",
                                   "4.Vb set to 2.5V"};
// Follows the pattern of kPicRadio14 for 8192 words: all, the upper half from 1000h, and the last
// 256 words from 1F00h. kPicRadio17 does the same for 4096 words, with its half at 0800h.
const char* const kPicRadio16[] = {"0000h-1FFFh(word)", "1000h-1FFFh(word)", "1F00h-1FFFh(word)",
                                   "Protection Off"};
const char* const kPicRadio17[] = {"0000h-0FFFh(word)", "0800h-0FFFh(word)", "0F00h-0FFFh(word)",
                                   "Protection Off"};
const char* const kPicRadio18[] = {"1.LP Osc",          "2.XT Osc",          "3.HS Osc",
                                   "4.ExtClk",          "5.INTRC Osc/(I/O)", "6.INTRC Osc/CLKOUT",
                                   "7.EXTRC Osc/(I/O)", "8.EXTRC Osc/CLKOUT"};
// Has three choices, not four as in the other word-range lists, so "Protection Off" is at position
// 2 here and not at 3.
const char* const kPicRadio19[] = {"0000h-03FFh(word)", "0200h-03FFh(word)", "Protection Off"};
const char* const kPicRadio20[] = {
    "1.LP Osc",          "2.XT Osc",          "3.HS Osc",          "4.RC",
    "5.EC w/Osc2 /4Ck.", "6.EC w/Osc2 asRA6", "7.HS with PLL en.", "8.RC w/Osc2 asRA6"};
// The ratio is 1 to 2 to the power of the position: position 5 gives 1:32 and position 7 gives
// 1:128.
const char* const kPicRadio21[] = {"1:1", "1:2", "1:4", "1:8", "1:16", "1:32", "1:64", "1:128"};
const char* const kPicRadio22[] = {"1.LP Osc", "2.XT Osc", "3.HS Osc", "4.RC"};
const char* const kPicRadio23[] = {"1.HS Osc", "2.EC w/Osc2 ClkOut", "3.HS w/4K PL en.",
                                   "4.ExtClk w/4K PLL"};
// The partial choices cover the lower part of the memory, whereas those of kPicRadio1 cover the
// upper part.
const char* const kPicRadio24[] = {"1.All Memory", "2.All but last 256B", "3.Lower 1/2",
                                   "4.Protection Off"};
// Unlike the code protection ranges, these start at 0 and the end moves down: 4096, 2048 and 256
// words, then none.
const char* const kPicRadio25[] = {"0000h-0FFFh(word)", "0000h-07FFh(word)", "0000h-00FFh(word)",
                                   "Write Protection off"};
const char* const kPicRadio26[] = {"0000h-07FFh(word)", "0000h-03FFh(word)", "0000h-00FFh(word)",
                                   "Write Protection off"};
// The ranges shrink evenly by 512 words: 1536, 1024, 512, then none.
const char* const kPicRadio27[] = {"0000h-05FFh(word)", "0000h-03FFh(word)", "0000h-01FFh(word)",
                                   "Write Protection off"};
// The printed numbers are 3 and 4, but the positions are 0 and 1.
const char* const kPicRadio28[] = {"3.XT", "4.RC"};
const char* const kPicRadio29[] = {"1.LP Osc",        "2.XT Osc",          "3.HS Osc",
                                   "4.ExtClk",        "5.INTRC Osc/GP4",   "6.INTRC Osc/CLKOUT",
                                   "7.EXTRC Osc/GP4", "8.EXTRC Osc/CLKOUT"};
// Entry n uses list kPicRadio n. "Oscillator Select" heads eight groups and "Code Protection"
// seven, with lists of different lengths and orders, so a group can be picked only by its
// position.
const TOptionGroup kPicRadios[] = {
    Radio("Oscillator Type", kPicRadio0),
    Radio("Code Protection", kPicRadio1),
    Radio("Code_Protection(Read)", kPicRadio2),
    Radio("Code Protection", kPicRadio3),
    Radio("Oscillator Type", kPicRadio4),
    Radio("Code Memory", kPicRadio5),
    Radio("Oscillator Select", kPicRadio6),
    Radio("WDT Prescale", kPicRadio7),
    Radio("uP Mode", kPicRadio8),
    Radio("Calibration Memory", kPicRadio9),
    Radio("Oscillator Type", kPicRadio10),
    Radio("WDT Prescaler", kPicRadio11),
    Radio("Brown-out Detect Ckt", kPicRadio12),
    Radio("Oscillator Select", kPicRadio13),
    Radio("Code Protection", kPicRadio14),
    Radio("Brown-out Reset Volt.", kPicRadio15),
    Radio("Code Protection", kPicRadio16),
    Radio("Code Protection", kPicRadio17),
    Radio("Oscillator Select", kPicRadio18),
    Radio("Code Protection", kPicRadio19),
    Radio("Oscillator Select", kPicRadio20),
    Radio("WatchDog Timer Select", kPicRadio21),
    Radio("Oscillator Select", kPicRadio22),
    Radio("Oscillator Select", kPicRadio23),
    Radio("Code Protection", kPicRadio24),
    Radio("WRT(Write Protect)", kPicRadio25),
    Radio("WRT(Write Protect)", kPicRadio26),
    Radio("WRT(Write Protect)", kPicRadio27),
    Radio("Oscillator Select", kPicRadio28),
    Radio("Oscillator Select", kPicRadio29),
};

// ---- Number settings
const TNumberSetting kXipromNumbers[] = {
    {"CalibrationByte", 3, 16, 0xFF, 0},   {"U-Code(15...0)", 5, 16, 0xFFFF, 0},
    {"U-Code(31...16)", 5, 16, 0xFFFF, 0}, {"Cal. Byte Address", 2, 16, 3, 0},
    {"Memory Address", 5, 16, 0xFFFF, 0},
};
// Width and maximum are set separately: a limit of 0xFF goes with a width of 3, 4 or 6 here. BPSW
// and BPC are the two 16-bit entries, so the others must not be taken as a guide to their range.
const TNumberSetting kEncAryNumbers[] = {
    {"Config0", 6, 16, 0xFF, 0},      {"Config1", 6, 16, 0xFF, 0},
    {"Config2", 6, 16, 0xFF, 0},      {"Config3", 6, 16, 0xFF, 0},
    {"Config4", 6, 16, 0xFF, 0},      {"Config5", 6, 16, 0xFF, 0},
    {"Config6", 6, 16, 0xFF, 0},      {"Config7", 6, 16, 0xFF, 0},
    {"Status byte", 3, 16, 0xFF, 0},  {"Boot Vector", 3, 16, 0xFF, 0},
    {"H.S.B.", 3, 16, 0xFF, 0},       {"S.Secu.B.", 3, 16, 0xFF, 0},
    {"BPSW", 4, 16, 0xFFFF, 0},       {"BPC", 4, 16, 0xFFFF, 0},
    {"Sbyte", 4, 16, 0xFF, 0},        {"Extra byte", 3, 16, 0xFF, 0},
    {"P1_CF", 3, 16, 0xFF, 0},        {"P3_CF", 3, 16, 0xFF, 0},
    {"P4_CF", 3, 16, 0xFF, 0},        {"I2C Slave Addr", 3, 16, 0xFF, 0},
    {"Boot Vector0", 3, 16, 0xFF, 0}, {"Boot Vector1", 3, 16, 0xFF, 0},
};
// The four customer bytes are limited to 8 bits, and the option PROM entry after them takes 16.
const TNumberSetting kMpuNumbers[] = {
    {"Customer's OP0", 4, 16, 0xFF, 0}, {"Customer's OP1", 4, 16, 0xFF, 0},
    {"Customer's OP2", 4, 16, 0xFF, 0}, {"Customer's OP3", 4, 16, 0xFF, 0},
    {"Option PROM ", 5, 16, 0xFFFF, 0},
};
// Seed 1 comes before Seed 0, so the position does not follow the number in the title. The last
// three entries are limited to 0x1FFF, which is 13 bits.
const TNumberSetting kXmpuNumbers[] = {
    {"OPTION BYTE", 6, 16, 0xFF, 0},     {"MCON Register", 6, 16, 0xFF, 0},
    {"Seed 1 ", 4, 16, 0xFF, 0},         {"Seed 0 ", 4, 16, 0xFF, 0},
    {"OPTION 1", 5, 16, 0x1FFF, 0},      {"OPTION 2", 5, 16, 0x1FFF, 0},
    {"Customer's ID", 5, 16, 0x1FFF, 0},
};
// The limit of the first entry is 8, not an all-ones mask like the 0xFF of the others, so it works
// only as a bound to compare with: 3 is within it, yet 3 & 8 is 0.
const TNumberSetting kMotorolaNumbers[] = {
    {"Lock Bit", 6, 16, 8, 0},        {"Option Byte0", 2, 16, 0xFF, 0},
    {"Option Byte1", 2, 16, 0xFF, 0}, {"Option Byte2", 2, 16, 0xFF, 0},
    {"Option Byte3", 2, 16, 0xFF, 0},
};
// The 16-bit IDs are not in one run: ID0 to ID3 are at positions 0 to 3, four 32-bit entries
// follow at 4 to 7, and ID4 to ID7 are at 8 to 11. ID4 is therefore at position 8.
const TNumberSetting kPicNumbers[] = {
    {"ID0", 8, 16, 0xFFFF, 0},        {"ID1", 8, 16, 0xFFFF, 0},
    {"ID2", 8, 16, 0xFFFF, 0},        {"ID3", 8, 16, 0xFFFF, 0},
    {"ID 0-3", 10, 16, kAllBits, 0},  {"ID 4-7", 10, 16, kAllBits, 0},
    {"ID 8-11", 10, 16, kAllBits, 0}, {"ID 12-16", 10, 16, kAllBits, 0},
    {"ID4", 8, 16, 0xFFFF, 0},        {"ID5", 8, 16, 0xFFFF, 0},
    {"ID6", 8, 16, 0xFFFF, 0},        {"ID7", 8, 16, 0xFFFF, 0},
    {"Prot Mask", 8, 16, 0xFFFF, 0},
};

// Accepts only a real array, so passing a pointer by mistake does not compile. The result is an
// int, like the counts that Layout::Seal stores in the same structure.
template <class T, size_t N>
constexpr int Count(const T (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

// Has 32 labels, 9 radio groups and 5 numbers. The 32-bit U-Code is split over two numbers, low
// half first: 0x12345678 is 5678 in "U-Code(15...0)" and 1234 in "U-Code(31...16)". The
// calibration byte address is limited to 0 to 3.
const TOptionLayout XIPROM_CONFIG_PAGE_LAYOUT = {kXipromLabels,  Count(kXipromLabels),
                                                 kXipromRadios,  Count(kXipromRadios),
                                                 kXipromNumbers, Count(kXipromNumbers)};
// In C++ a const object at namespace level is private to its file unless an extern declaration
// comes before it, so these layouts can be linked from elsewhere only while such a declaration is
// visible here.
const TOptionLayout ENCARY_CONFIG_PAGE_LAYOUT = {kEncAryLabels,  Count(kEncAryLabels),
                                                 kEncAryRadios,  Count(kEncAryRadios),
                                                 kEncAryNumbers, Count(kEncAryNumbers)};
const TOptionLayout MPU_CONFIG_PAGE_LAYOUT = {
    kMpuLabels, Count(kMpuLabels), kMpuRadios, Count(kMpuRadios), kMpuNumbers, Count(kMpuNumbers)};
// The pointer and the count of each pair must name the same array; the types would not reveal a
// count taken from another family's list.
const TOptionLayout XMPU_CONFIG_PAGE_LAYOUT = {kXmpuLabels,  Count(kXmpuLabels),
                                               kXmpuRadios,  Count(kXmpuRadios),
                                               kXmpuNumbers, Count(kXmpuNumbers)};
// Without radio groups the pointer is null and the count 0, the same form Layout::Seal gives an
// empty list, so a reader must go by the count before it uses the pointer.
const TOptionLayout MOTOROLA_CONFIG_PAGE_LAYOUT = {
    kMotorolaLabels, Count(kMotorolaLabels), nullptr, 0, kMotorolaNumbers, Count(kMotorolaNumbers)};
// Has 26 labels, 30 radio groups and 13 numbers; the counts follow the arrays, so a new entry at
// the end of one needs no change here.
const TOptionLayout PIC_CONFIG_PAGE_LAYOUT = {
    kPicLabels, Count(kPicLabels), kPicRadios, Count(kPicRadios), kPicNumbers, Count(kPicNumbers)};
