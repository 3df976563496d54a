// The groups' built-in tables: the option and configuration page layouts of the families, the
// layout tables of the EPROM families, the identification tables and the POF translations'
// known entries, each held to what it must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buffers/fuse_buffer.h"
#include "engine/groups/eprom_layouts.h"
#include "engine/groups/family_layouts.h"
#include "engine/groups/id_check_table.h"
#include "engine/groups/jed_family_groups.h"
#include "engine/groups/jed_group.h"
#include "engine/groups/logic_group.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/pof_group.h"
#include "engine/groups/qx_mem_group.h"
#include "tests/support/test_support.h"

namespace zx::test {
namespace {

// A null text is written as a bare hyphen, while a text that is there stands in quotes. The lines
// therefore tell a missing label (-) from a label whose text is a hyphen ("-"), and blanks at the
// end of a label can be seen.
std::string Quoted(const char* text) {
  return text == nullptr ? std::string("-") : "\"" + std::string(text) + "\"";
}

// A limit with its top bit set is a negative number here, widened to 64 bits. The mask keeps the
// low 32 bits, so -1 is written as 0xFFFFFFFF (the maximum of the PIC page's "ID 0-3") and not
// with sixteen F digits. The longest text is 0x and eight digits, well inside the buffer.
std::string Hex(int64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v & 0xFFFFFFFF));
  return text;
}

// A layout as lines: each check-box label with its bit, each radio group with its items, each
// number with its width, radix, maximum and minimum.
std::vector<std::string> Render(const TOptionLayout& layout) {
  // Check boxes come first, then radio groups, then numbers, and the listings must keep that
  // order. The index is part of the line, so a label that moves to another bit differs even when
  // its text is the same.
  std::vector<std::string> out;
  // A bit inside the count may have no label. It still gets a line, so the later bits keep their
  // numbers.
  for (int b = 0; b < layout.checkCount; ++b)
    out.push_back("check " + std::to_string(b) + " " + Quoted(layout.CheckLabel(b)));
  // Radio groups and numbers are read through their pointers without a check for null, unlike the
  // labels, so a layout must hold an entry for each index below its counts. The items are written
  // in order, because an item's place in its group is what tells it from the others.
  for (int r = 0; r < layout.radioCount; ++r) {
    const TOptionGroup* g = layout.RadioGroup(r);
    std::string line = "radio " + std::to_string(r) + " " + Quoted(g->title) + ":";
    for (int i = 0; i < g->count; ++i)
      line += " " + Quoted(g->items[i]);
    out.push_back(line);
  }
  for (int n = 0; n < layout.numberCount; ++n) {
    const TNumberSetting* s = layout.Number(n);
    out.push_back("number " + std::to_string(n) + " " + Quoted(s->title) + " " +
                  std::to_string(s->width) + " " + std::to_string(s->radix) + " " +
                  Hex(s->maximum) + " " + Hex(s->minimum));
  }
  return out;
}

// Compares a layout with its lines, one by one.
void ExpectLayout(const TOptionLayout& layout, const std::string& expected) {
  // Only text that ends in a newline becomes a line, so a listing must end with one or its last
  // line is lost. With "a\nb\n" the search finds the newlines at 1 and 3, cuts out "a" and "b",
  // and stops when nothing is found from 4 on.
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = expected.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(expected.substr(at, nl - at));
  const std::vector<std::string> actual = Render(layout);
  // The loop runs to the longer of the two lists, and the shorter one reads as "(none)" past its
  // end. A line too many in the layout and a line too many in the listing therefore both fail, and
  // neither list is indexed outside its size. The checks do not stop at the first difference.
  for (size_t i = 0; i < std::max(lines.size(), actual.size()); ++i) {
    EXPECT_EQ(i < actual.size() ? actual[i] : "(none)", i < lines.size() ? lines[i] : "(none)")
        << "line " << i + 1;
  }
}

// The operation-option layouts of the memory and flash families as their tables hold them
// (the numbers' limits that depend on the device are written into a copy by each group).
const TOptionLayout kMemoryOptions = {MEMORY_OPTION_LABELS,  21, MEMORY_OPTION_RADIOS, 3,
                                      MEMORY_OPTION_NUMBERS, 6};
// The check labels are the memory families' own, but the radio groups and numbers come from the
// flash tables. The flash numbers have "Start Erase" and "End Erase" at 2 and 3, so what follows
// stands two places later than in the memory layout: "Buffer Size" is number 2 there and number 4
// here. An index for one layout does not fit the other.
const TOptionLayout kFlashOptions = {MEMORY_OPTION_LABELS, 21,           FLASH_OPTION_RADIOS, 4,
                                     FLASH_OPTION_NUMBERS, kFlashNumbers};

// Every label, radio group and number of the families' own layouts, blanks included.
TEST(FamilyLayouts, EachLayoutHoldsItsLabelsRadioGroupsAndNumbers) {
  // One layout with the lines that Render must give for it. The name serves only to tell the cases
  // apart in a failure's trace.
  struct Case {
    const char* name;
    const TOptionLayout* layout;
    const char* lines;
  };
  // The raw strings use the delimiter T because many labels hold a closing parenthesis right
  // before their closing quote, as in "4.Protect All(11)", which would end a plain raw string.
  // Spelling and blanks are compared as they stand, so "ID Check brfore erase" and the blank at
  // the end of "1.Mult. VCC min/max " belong to what is held. A change to a table's text needs the
  // same change here.
  const Case cases[] = {
      {"kMemoryOptions", &kMemoryOptions, R"T(check 0 "Insertion Test"
check 1 "Device ID Check"
check 2 "Blank Check"
check 3 "Program"
check 4 "Verify Passes"
check 5 "MemProt/ProgCfig"
check 6 "Auto-Increment"
check 7 "Dummy OmitErrData"
check 8 "Dummy OmitErrAddr"
check 9 "Dummy DecErrAddr"
check 10 "Dummy OmitProgErrData"
check 11 "Dummy OmitProgVfy"
check 12 "Auto Erase/Over Write"
check 13 "Prog.Encrypt.Tbl."
check 14 "Decrypt While Read"
check 15 "Dummy OmitMemProtMsg"
check 16 "Edit Chip Size Only"
check 17 "Skip Cali. Data"
check 18 "Force Erase/Over Write"
check 19 "ID Check brfore erase"
check 20 "Unprotect before erase"
radio 0 "Verify option": "1.Twice VCC +/- 5%" "2.Twice VCC +/- 10%" "3.Once"
radio 1 "AutoInc.data format": "1.Binary" "2.ASCII Hex." "3.ASCII Decimal" "4.Modulo-26"
radio 2 "Verify option": "1.Mult. VCC min/max " "2.Once VCC"
number 0 "Start Address" 10 16 0x0 0x0
number 1 "End Address" 10 16 0x0 0x0
number 2 "Buffer Size" 10 16 0x4000000 0x0
number 3 "AutoInc.Start" 10 16 0x0 0x0
number 4 "AutoInc.End" 10 16 0x0 0x0
number 5 "AutoInc.Value" 10 16 0x0 0x0
)T"},
      {"kFlashOptions", &kFlashOptions, R"T(check 0 "Insertion Test"
check 1 "Device ID Check"
check 2 "Blank Check"
check 3 "Program"
check 4 "Verify Passes"
check 5 "MemProt/ProgCfig"
check 6 "Auto-Increment"
check 7 "Dummy OmitErrData"
check 8 "Dummy OmitErrAddr"
check 9 "Dummy DecErrAddr"
check 10 "Dummy OmitProgErrData"
check 11 "Dummy OmitProgVfy"
check 12 "Auto Erase/Over Write"
check 13 "Prog.Encrypt.Tbl."
check 14 "Decrypt While Read"
check 15 "Dummy OmitMemProtMsg"
check 16 "Edit Chip Size Only"
check 17 "Skip Cali. Data"
check 18 "Force Erase/Over Write"
check 19 "ID Check brfore erase"
check 20 "Unprotect before erase"
radio 0 "Verify option": "1.Twice VCC +/- 5%" "2.Twice VCC +/- 10%" "3.Once"
radio 1 "AutoInc.data format": "1.Binary" "2.ASCII Hex." "3.ASCII Decimal" "4.Modulo-26"
radio 2 "Verify option": "1.Mult. VCC min/max " "2.Once VCC"
radio 3 "Encrypt Option": "Disable" "Enable" "Programmed"
number 0 "Start Address" 10 16 0x0 0x0
number 1 "End Address" 10 16 0x0 0x0
number 2 "Start Erase" 10 16 0x0 0x0
number 3 "End Erase" 10 16 0x0 0x0
number 4 "Buffer Size" 10 16 0x40000000 0x0
number 5 "AutoInc.Start" 10 16 0x0 0x0
number 6 "AutoInc.End" 10 16 0x0 0x0
number 7 "AutoInc.Value" 10 16 0x0 0x0
)T"},
      {"MEMORY_CONFIG_PAGE_LAYOUT", &MEMORY_CONFIG_PAGE_LAYOUT, R"T(check 0 "Prot.Reg.Disable"
check 1 "Ext.RCOsc. Enable"
check 2 "LowVCC det.Enable"
check 3 "Protect Enable"
check 4 "DCLK Fuse Enable"
check 5 "SRWD bit Enable"
check 6 "BP0 Enable"
check 7 "BP1 Enable"
check 8 "WriteEnableLatch"
check 9 "Write In Process"
check 10 "POREN"
check 11 "RC OSC. Enable"
check 12 "Open DR bit0"
check 13 "Open DR bit1"
radio 0 "Write-Protect Enable": "1.WPEN = 0" "2.WPEN = 1"
radio 1 "Block Protect": "1.None       (00)" "2.Protect 1/4(01)" "3.Protect 1/2(10)" "4.Protect All(11)"
radio 2 "Polarity of RESET/OE": "RESET#/OE (LOW)" "RESET/#OE (HIGH)"
radio 3 "Watchdog Timer": "1. 1.4 Sec  (00)" "2. 600 mSec (01)" "3. 200 mSec (10)" "4. Disabled (11)"
radio 4 "IDLock ": "1.00h-00h (None)" "2.00h-7Fh       " "3.80h-FFh       " "4.100h-17Fh     " "5.180h-1FFh     " "6.00h-FFh       " "7.0h-Fh         " "8.1F0h-1FFh     "
radio 5 "IDLock ": "1.00h-00h (None)" "2.00h-FFh       " "3.100h-1FFh     " "4.200h-2FFh     " "5.300h-3FFh     " "6.00h-1FFh      " "7.0h-Fh         " "8.3F0h-3FFh     "
radio 6 "RESET Polarity(FuseA)": "RESET#/OE (LOW)" "RESET/#OE (HIGH)"
radio 7 "RESET Polarity(FuseB)": "RESET#/OE (LOW)" "RESET/#OE (HIGH)"
radio 8 "EPROM Size": "Size:4K" "Size:2K"
radio 9 "Status Register": "1.SRWD = 0" "2.SRWD = 1"
radio 10 "Protect": "1.None       (00)" "2.Protect All(11)"
radio 11 "Protect": "1.None       (00)" "2.Protect 300h-3ffh(01)" "3.Protect 200h-3ffh(10)"
radio 12 "Protect": "1.None " "3.Upper eighth(1/8)" "4.Upper quarter(1/4)" "5.Upper half(1/2)" "6.Protect All"
radio 13 "Protect": "1.None " "2.Upper sixteenth(1/16)" "3.Upper eighth(1/8)" "4.Upper quarter(1/4)" "5.Upper half(1/2)" "6.Protect All"
radio 14 "Address Input": "A0-A2 = 0" "A0-A2 = 1" "A0-A2 = 2" "A0-A2 = 3" "A0-A2 = 4" "A0-A2 = 5" "A0-A2 = 6" "A0-A2 = 7"
number 0 "Hi.Endurance Block" 10 16 0xF 0x0
number 1 "Secu. Start Block " 10 16 0xF 0x0
number 2 "Secu. No.Of Block " 10 16 0x10 0x0
number 3 "Prot.Reg. Addr." 12 16 0x200 0x0
number 4 "FUSE WORD" 4 16 0xFFF 0x0
number 5 "FUSEX WORD" 4 16 0xFFF 0x0
number 6 "Config. Data" 2 16 0xFF 0x0
)T"},
      {"LOGIC_OPTION_LAYOUT", &LOGIC_OPTION_LAYOUT, R"T(check 0 "Insertion Test"
check 1 "Blank Check"
check 2 "Program"
check 3 "Verify"
check 4 "Function Test"
check 5 "Secure aft.Prog."
check 6 "FunTst aft.Secure"
check 7 "Auto Erase/Over Write"
check 8 "Device ID Check"
radio 0 "FunTest Voltage": "1.Twice VCC +/- 5%    " "2.Twice VCC +/- 10%   " "3.Once                 "
radio 1 "FunTest Display": "Error only             " "All                    " "Step by step           "
radio 2 "Vector 'X's State": "Low                    " "High                   " "HighZ                  "
)T"},
      {"JED_CONFIG_PAGE_LAYOUT", &JED_CONFIG_PAGE_LAYOUT, R"T(check 0 "Security"
)T"},
      {"XC95_CONFIG_PAGE_LAYOUT", &XC95_CONFIG_PAGE_LAYOUT, R"T(check 0 "Read Security"
check 1 "Write Protection"
)T"},
      {"EJED_CONFIG_PAGE_LAYOUT", &EJED_CONFIG_PAGE_LAYOUT, R"T(check 0 "CF Enable"
check 1 "SECURE Enable"
check 2 "ParaMode Enable"
)T"},
      {"XIPROM_CONFIG_PAGE_LAYOUT", &XIPROM_CONFIG_PAGE_LAYOUT, R"T(check 0 "CKSEL0"
check 1 "CKSEL1"
check 2 "CKSEL2"
check 3 "CKSEL3"
check 4 "RSTDISBL"
check 5 "FSTRT"
check 6 "WatchDog Enable"
check 7 "Reset Pin Dis."
check 8 "Port Reset High"
check 9 "Brown out at 2.5V"
check 10 "CLKR (6 clocks)"
check 11 "RCEN:int RC sel'd"
check 12 "SPIEN:Serial prog"
check 13 "FSTRT:Short start"
check 14 "BODLEVEL enable"
check 15 "BODEN enable"
check 16 "INTCAP enable"
check 17 "BOOTRST=1 "
check 18 "BOOTSZ0=1 "
check 19 "BOOTSZ1=1 "
check 20 "D4/CF pin to be CF pin"
check 21 "SECURE Enable"
check 22 "Parallel Mode Enable"
check 23 "Reset Active Low"
check 24 "Express Actived"
check 25 "Busy Pull Down"
check 26 "SUT0=1"
check 27 "SUT1=1"
check 28 "EESAVE=1"
check 29 "CKOPT=1"
check 30 "JTAGEN enable"
check 31 "OCDEN enable"
radio 0 "Reset polarity": "Low" "High"
radio 1 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit "
radio 2 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit 1" "3.Lock Bit 1,2"
radio 3 "Osc. Control Bit": "Ext. clock input" "Int. RC clock" "32K-100KHz Crys." "100K-4MHz Crys." "4M-20MHz Crys."
radio 4 "Boot Lock Bit0": "BLB1 (No LockBit)" "BLB2 (LockBit1)" "BLB3 (LockBit1,2)" "BLB4 (LockBit2)"
radio 5 "Boot Lock Bit1": "BLB1 (No LockBit)" "BLB2 (LockBit1)" "BLB3 (LockBit1,2)" "BLB4 (LockBit2)"
radio 6 "BLB0 Mode": "1 (No LockBit)" "2 (Lock BLB01)" "3 (Lock BLBL01,02)" "4 (Lock BLB02)"
radio 7 "BLB1 Mode": "1 (No LockBit)" "2 (Lock BLB11)" "3 (Lock BLB11,12)" "4 (Lock BLB12)"
radio 8 "Calibration Byte Program": "1 (Disable)" "2 (Enable)"
number 0 "CalibrationByte" 3 16 0xFF 0x0
number 1 "U-Code(15...0)" 5 16 0xFFFF 0x0
number 2 "U-Code(31...16)" 5 16 0xFFFF 0x0
number 3 "Cal. Byte Address" 2 16 0x3 0x0
number 4 "Memory Address" 5 16 0xFFFF 0x0
)T"},
      {"ENCARY_CONFIG_PAGE_LAYOUT", &ENCARY_CONFIG_PAGE_LAYOUT, R"T(check 0 "Lock Bit #1"
check 1 "Lock Bit #2"
check 2 "Lock Bit #3"
check 3 "12x Clk Conf. En."
check 4 "X2B =0"
check 5 "BLJB =0"
check 6 "RST_OSC =0"
check 7 "XT_SP =0"
check 8 "RST_EXT =0"
check 9 "OSCC_OFF =0"
check 10 "OSC =0"
check 11 "XRAM =0"
check 12 "LB0 =0"
check 13 "LB1 =0"
check 14 "LB2 =0"
check 15 "Config Bit"
check 16 "6x Clk Conf. En."
check 17 "CKRL Reset"
check 18 "RST_ECLK"
check 19 "RST_OSC0=0"
check 20 "RST_OSC1=0"
check 21 "1.No Secu. Bits"
check 22 "2.Security Bit1"
check 23 "3.Security Bit2"
radio 0 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit 1" "3.Lock Bit 1,2" "4.Lock Bit 1,2,3"
radio 1 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit 1" "3.Lock Bit 1,2"
radio 2 "WatchDog POR": "1.WatchDog POR= 1" "2.WatchDog POR= 0"
radio 3 "Protection Level": "Level 0" "Level 1" "Level 2" "Level 3"
radio 4 "Program security bit": "1.No Secu. Bits" "2.Security Bit1" "3.Security Bit2"
radio 5 "Lock Bits Program": "Level 0" "Level 1"
radio 6 "Protection Level": "Level 1" "Level 2" "Level 3" "Level 4"
radio 7 "Lock Bits Features": "Level 0" "Level 1" "Level 2" "Level 3"
radio 8 "Lock Bits Features": "1.No Lock Bits" "2.Lock Bit 1"
number 0 "Config0" 6 16 0xFF 0x0
number 1 "Config1" 6 16 0xFF 0x0
number 2 "Config2" 6 16 0xFF 0x0
number 3 "Config3" 6 16 0xFF 0x0
number 4 "Config4" 6 16 0xFF 0x0
number 5 "Config5" 6 16 0xFF 0x0
number 6 "Config6" 6 16 0xFF 0x0
number 7 "Config7" 6 16 0xFF 0x0
number 8 "Status byte" 3 16 0xFF 0x0
number 9 "Boot Vector" 3 16 0xFF 0x0
number 10 "H.S.B." 3 16 0xFF 0x0
number 11 "S.Secu.B." 3 16 0xFF 0x0
number 12 "BPSW" 4 16 0xFFFF 0x0
number 13 "BPC" 4 16 0xFFFF 0x0
number 14 "Sbyte" 4 16 0xFF 0x0
number 15 "Extra byte" 3 16 0xFF 0x0
number 16 "P1_CF" 3 16 0xFF 0x0
number 17 "P3_CF" 3 16 0xFF 0x0
number 18 "P4_CF" 3 16 0xFF 0x0
number 19 "I2C Slave Addr" 3 16 0xFF 0x0
number 20 "Boot Vector0" 3 16 0xFF 0x0
number 21 "Boot Vector1" 3 16 0xFF 0x0
)T"},
      {"MPU_CONFIG_PAGE_LAYOUT", &MPU_CONFIG_PAGE_LAYOUT, R"T(check 0 "WDT Enable"
check 1 "LowNoise"
check 2 "RC OSC"
check 3 "RAM Protect"
check 4 "4K ROM Select"
check 5 "AutoLatch Disable"
check 6 "WDT Perm Enable"
check 7 "No OSC Fdbk Res."
check 8 "HVD Kill Bit"
check 9 "Low Freq OSC"
check 10 "XTAL OSC Option"
check 11 "EPROM Protect"
check 12 "Dis.EPROM/TestMd"
check 13 "OSGEN"
check 14 "WDACT"
check 15 "TIM PULL"
check 16 "NMI PULL"
check 17 "OSCIL"
check 18 "PROTECT"
check 19 "PORT PULL"
check 20 "DELAY"
check 21 "PB0-1 PULL"
check 22 "PB2-3 PULL"
check 23 "LVD"
check 24 "EXTCNTL"
check 25 "UART FRAME"
check 26 "ADC SYNCHRO"
radio 0 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit 1" "3.Lock Bit 1,2"
radio 1 "Clock Option": "1.External" "2.RC" "3.Crystal Osc"
radio 2 "RAM Size": "1.128-Byte" "2.64-Byte"
radio 3 "Watch-dog": "1.NONE" "2.Slp off" "3.Disable" "4.Enable"
radio 4 "OSC Type": "1.RC" "2.LF" "3.XT" "4.HF"
radio 5 "Start-Up": "1.172uS" "2.22mS" "3.44mS" "4.88mS"
number 0 "Customer's OP0" 4 16 0xFF 0x0
number 1 "Customer's OP1" 4 16 0xFF 0x0
number 2 "Customer's OP2" 4 16 0xFF 0x0
number 3 "Customer's OP3" 4 16 0xFF 0x0
number 4 "Option PROM " 5 16 0xFFFF 0x0
)T"},
      {"XMPU_CONFIG_PAGE_LAYOUT", &XMPU_CONFIG_PAGE_LAYOUT, R"T(check 0 "EEON"
check 1 "ROMON"
check 2 "NOCOP"
check 3 "NOSEC"
check 4 "PAREN"
check 5 "CLKX"
check 6 "(NOT USED)"
check 7 "ROMAD"
check 8 "EEON"
check 9 "(NOT USED)"
check 10 "NOCOP"
check 11 "NOSEC"
check 12 "EE0"
check 13 "EE1"
check 14 "EE2"
check 15 "EE3"
check 16 "Lock bit"
check 17 "MOVC execute"
check 18 "EnWDT_Bit"
check 19 "WDog_B2"
check 20 "WDog_B3"
check 21 "EnSVS_Bit"
check 22 "Lock Bit1"
check 23 "Lock Bit2"
check 24 "Lock Bit3"
check 25 "Encryption Enable"
check 26 "BGOFF Bit"
check 27 "Osc Control"
check 28 "Serial Prog. Dis."
check 29 "SC0"
check 30 "SC1"
check 31 "Enable Clock Double"
radio 0 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit 1" "3.Lock Bit 1,2" "4.Lock Bit 1,2,3"
radio 1 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit 1" "3.Lock Bit 1,2"
radio 2 "Secure bit Program": "1.R/W Protected" "2.Write Protected" "3.Read Protected" "4.No Protection"
radio 3 "Lock Bits Program": "1.No Lock Bits" "2.Lock Bit 1" "3.Lock Bit 2,3" "4.Lock Bit 1,2,3"
radio 4 "Secure Block Memory": "1.No Lock Bits" "2.Lock Block(1)" "3.Lock ALL Block"
radio 5 "Lock Bits Program": "4.No Protection" "3.Read Protected"
radio 6 "Lock Bits Program": "1.No Lock Bits" "ALL Sector Lock" "ALL Sector PGM Disable" "Sector0 Lock" "Sector1 Lock" "Sector2 Lock" "Sector3 Lock"
number 0 "OPTION BYTE" 6 16 0xFF 0x0
number 1 "MCON Register" 6 16 0xFF 0x0
number 2 "Seed 1 " 4 16 0xFF 0x0
number 3 "Seed 0 " 4 16 0xFF 0x0
number 4 "OPTION 1" 5 16 0x1FFF 0x0
number 5 "OPTION 2" 5 16 0x1FFF 0x0
number 6 "Customer's ID" 5 16 0x1FFF 0x0
)T"},
      {"MOTOROLA_CONFIG_PAGE_LAYOUT", &MOTOROLA_CONFIG_PAGE_LAYOUT, R"T(check 0 "RC"
check 1 "TMR0"
check 2 "TMR1"
check 3 "TMR2"
check 4 "SEC"
check 5 "SMD"
check 6 "Protected"
number 0 "Lock Bit" 6 16 0x8 0x0
number 1 "Option Byte0" 2 16 0xFF 0x0
number 2 "Option Byte1" 2 16 0xFF 0x0
number 3 "Option Byte2" 2 16 0xFF 0x0
number 4 "Option Byte3" 2 16 0xFF 0x0
)T"},
      {"PIC_CONFIG_PAGE_LAYOUT", &PIC_CONFIG_PAGE_LAYOUT, R"T(check 0 "WDT Enable"
check 1 "PWR Timer Enable"
check 2 "Brown Out Enable"
check 3 "MCLR Enable"
check 4 "PWR Timer Disable"
check 5 "Parity Error En."
check 6 "Prog. Calib. Mem."
check 7 "LV Program Enable"
check 8 "EE Mem. Prot. off"
check 9 "WRT Enable"
check 10 "DebugMode Disable"
check 11 "Oscillator Enable"
check 12 "STVREn (Reset)"
check 13 "CCP2MX (with RC1)"
check 14 "Code Protection Disable"
check 15 "RESET pin Disable"
check 16 "PowerOn Reset Level(0.6v)"
check 17 "CCPMX=1"
check 18 "BODEN0=0"
check 19 "BODEN1=0"
check 20 "IESO Enable"
check 21 "FCM Enable"
check 22 "Wake up Reset Enable"
check 23 "IOSCFS (4MHz INTOSC)"
check 24 "MCPU Enable"
check 25 "Data Mem. Prot. off"
radio 0 "Oscillator Type": "1.LF-Low Freq" "2.XT-Standard" "3.HS-High Speed" "4.RC"
radio 1 "Code Protection": "1.All Memory" "2.Upper 3/4 " "3.Upper 1/2" "4.Protection Off"
radio 2 "Code_Protection(Read)": "1.All Memory" "4.Protection Off"
radio 3 "Code Protection": "1.All Memory" "2.Upper 1/2" "4.Protection Off"
radio 4 "Oscillator Type": "1.LP Osc" "2.XT Osc" "3.IntRC Osc" "4.ExtRC Osc"
radio 5 "Code Memory": "1.Protected" "2.Unprotected"
radio 6 "Oscillator Select": "1.LF" "4.RC" "3.XT" "4.EC"
radio 7 "WDT Prescale": "1.WDT off" "2.WDT  64" "3.WDT 256" "4.WDT   1"
radio 8 "uP Mode": "1.uC(Protect)" "2.Extended uC" "3.uC" "4.uP"
radio 9 "Calibration Memory": "1.Protected" "2.Unprotected"
radio 10 "Oscillator Type": "1.HS Osc" "2.Internal RC Osc"
radio 11 "WDT Prescaler": "1.WDT off" "2.WDT  64" "3.WDT 256" "4.WDT   0"
radio 12 "Brown-out Detect Ckt": "1. Disabled" "2. Enabled"
radio 13 "Oscillator Select": "1.LP Osc" "2.XT Osc" "3.HS Osc" "4.Invalid" "5.INTRC Osc/GP4" "6.INTRC Osc/CLKOUT" "7.EXTRC Osc/GP4" "8.EXTRC Osc/CLKOUT"
radio 14 "Code Protection": "0000h-07FFh(word)" "0200h-07FFh(word)" "0400h-07FFh(word)" "Protection Off"
radio 15 "Brown-out Reset Volt.": "1.Vb set to 4.5V" "2.Vb set to 4.2V" "3.Vb set to 2.7V" "4.Vb set to 2.5V"
radio 16 "Code Protection": "0000h-1FFFh(word)" "1000h-1FFFh(word)" "1F00h-1FFFh(word)" "Protection Off"
radio 17 "Code Protection": "0000h-0FFFh(word)" "0800h-0FFFh(word)" "0F00h-0FFFh(word)" "Protection Off"
radio 18 "Oscillator Select": "1.LP Osc" "2.XT Osc" "3.HS Osc" "4.ExtClk" "5.INTRC Osc/(I/O)" "6.INTRC Osc/CLKOUT" "7.EXTRC Osc/(I/O)" "8.EXTRC Osc/CLKOUT"
radio 19 "Code Protection": "0000h-03FFh(word)" "0200h-03FFh(word)" "Protection Off"
radio 20 "Oscillator Select": "1.LP Osc" "2.XT Osc" "3.HS Osc" "4.RC" "5.EC w/Osc2 /4Ck." "6.EC w/Osc2 asRA6" "7.HS with PLL en." "8.RC w/Osc2 asRA6"
radio 21 "WatchDog Timer Select": "1:1" "1:2" "1:4" "1:8" "1:16" "1:32" "1:64" "1:128"
radio 22 "Oscillator Select": "1.LP Osc" "2.XT Osc" "3.HS Osc" "4.RC"
radio 23 "Oscillator Select": "1.HS Osc" "2.EC w/Osc2 ClkOut" "3.HS w/4K PL en." "4.ExtClk w/4K PLL"
radio 24 "Code Protection": "1.All Memory" "2.All but last 256B" "3.Lower 1/2" "4.Protection Off"
radio 25 "WRT(Write Protect)": "0000h-0FFFh(word)" "0000h-07FFh(word)" "0000h-00FFh(word)" "Write Protection off"
radio 26 "WRT(Write Protect)": "0000h-07FFh(word)" "0000h-03FFh(word)" "0000h-00FFh(word)" "Write Protection off"
radio 27 "WRT(Write Protect)": "0000h-05FFh(word)" "0000h-03FFh(word)" "0000h-01FFh(word)" "Write Protection off"
radio 28 "Oscillator Select": "3.XT" "4.RC"
radio 29 "Oscillator Select": "1.LP Osc" "2.XT Osc" "3.HS Osc" "4.ExtClk" "5.INTRC Osc/GP4" "6.INTRC Osc/CLKOUT" "7.EXTRC Osc/GP4" "8.EXTRC Osc/CLKOUT"
number 0 "ID0" 8 16 0xFFFF 0x0
number 1 "ID1" 8 16 0xFFFF 0x0
number 2 "ID2" 8 16 0xFFFF 0x0
number 3 "ID3" 8 16 0xFFFF 0x0
number 4 "ID 0-3" 10 16 0xFFFFFFFF 0x0
number 5 "ID 4-7" 10 16 0xFFFFFFFF 0x0
number 6 "ID 8-11" 10 16 0xFFFFFFFF 0x0
number 7 "ID 12-16" 10 16 0xFFFFFFFF 0x0
number 8 "ID4" 8 16 0xFFFF 0x0
number 9 "ID5" 8 16 0xFFFF 0x0
number 10 "ID6" 8 16 0xFFFF 0x0
number 11 "ID7" 8 16 0xFFFF 0x0
number 12 "Prot Mask" 8 16 0xFFFF 0x0
)T"},
  };
  // A layout that differs does not stop the loop, so one run shows the differences of the
  // remaining layouts too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLayout(*c.layout, c.lines);
  }
}

// The identification tables: the entries whose checks are known read their cells in order and
// expect their codes under their labels; every other entry of 1 to 158 has no checks.
TEST(IdCheckTable, TheKnownEntriesHoldTheirCellsCodesAndLabels) {
  // One cell to read, the code expected in it and the label it is reported under.
  struct Check {
    uint32_t address;
    uint16_t code;
    const char* label;
  };
  // The checks stand in the order of the entry's arrays and are compared by position, so the order
  // is part of what is held.
  struct Case {
    int index;
    std::vector<Check> checks;
  };
  // Entries 6 and 15 describe two devices behind one address range: their second half repeats the
  // cells of the first with 0x400000 added, so cell 0xE of the first device has its partner at
  // 0x40000E. Entry 17 does not go by rising address (0x5000, 0x6000, 0x4000), so sorting its
  // cells would break the match.
  const Case cases[] = {
      {1,
       {{0x0, 0x0001, "Man. ID"},
        {0x1, 0x227E, "Dev ID1"},
        {0xE, 0x2213, "Dev ID2"},
        {0xF, 0x2201, "Dev ID3"}}},
      {6,
       {{0x0, 0x0001, "Man. ID1"},
        {0x1, 0x227E, "Dev1 ID1"},
        {0xE, 0x2202, "Dev1 ID2"},
        {0xF, 0x2201, "Dev1 ID3"},
        {0x400000, 0x0001, "Man. ID2"},
        {0x400001, 0x227E, "Dev2 ID1"},
        {0x40000E, 0x2202, "Dev2 ID2"},
        {0x40000F, 0x2201, "Dev2 ID3"}}},
      {15,
       {{0x0, 0x0089, "Man. ID1"},
        {0x1, 0x8855, "Dev1 ID"},
        {0x400000, 0x0089, "Man. ID2"},
        {0x400001, 0x8854, "Dev2 ID"}}},
      {17, {{0x5000, 0x0015, "Man. ID"}, {0x6000, 0x00C2, "Dev ID1"}, {0x4000, 0x00EF, "Dev ID2"}}},
  };
  // Entries are numbered from 1, so the loop starts there and includes kIdCheckEntries itself.
  for (int k = 1; k <= kIdCheckEntries; ++k) {
    SCOPED_TRACE(k);
    const TIdCheckEntry* entry = FindIdCheckEntry(k);
    // The entry is read through this pointer below, so a null one has to end the test here.
    ASSERT_NE(entry, nullptr);
    // This stays null for an index that has no case above, and such an entry must then be there
    // with a count of 0. To give an entry checks in the program's table, add its case above as
    // well.
    const Case* known = nullptr;
    for (const Case& c : cases)
      if (c.index == k) known = &c;
    if (known == nullptr) {
      EXPECT_EQ(entry->count, 0);
      continue;
    }
    // The loop below runs by the entry's own count but also indexes the expected checks. A plain
    // expectation would let a larger count read past their end, so unequal counts end the test.
    ASSERT_EQ(entry->count, static_cast<int>(known->checks.size()));
    for (int i = 0; i < entry->count; ++i) {
      const Check& want = known->checks[static_cast<size_t>(i)];
      EXPECT_EQ(entry->addresses[i], want.address) << i;
      EXPECT_EQ(entry->codes[i], want.code) << i;
      // The labels are reached through a pointer of their own, which is checked before it is
      // indexed. The texts are then compared by content, not by address.
      ASSERT_NE(entry->labels, nullptr);
      EXPECT_STREQ(entry->labels[i], want.label) << i;
    }
  }
  // The numbers just outside the range, 0 and 159, must give null and not a neighbouring entry. A
  // caller can therefore tell that there is no such table from an entry that has no checks, which
  // is not null but has a count of 0.
  EXPECT_EQ(FindIdCheckEntry(0), nullptr);
  EXPECT_EQ(FindIdCheckEntry(kIdCheckEntries + 1), nullptr);
  // The loop and the upper bound above both follow this constant, so they would still pass if the
  // table became shorter or longer. Holding the number itself makes such a change show.
  EXPECT_EQ(kIdCheckEntries, 158);
}

// ---- The EPROM families' layout tables -------------------------------------------------------

// Every layout of every table, as lines, in the order of the tables and their entries.
std::string RenderCfgTables() {
  // The order of the rows and the names given here go into the listing as they are. Moving a row
  // or changing a name makes the listing differ although no layout has changed.
  const std::pair<TCfgTable, const char*> tables[] = {
      {TCfgTable::kAmd29, "TAMD29Group"},
      {TCfgTable::kAmd29FirstPage0, "TAMD29_1stGroup page 0"},
      {TCfgTable::kAmd29FirstPage1, "TAMD29_1stGroup page 1"},
      {TCfgTable::kAmd29FirstPage2, "TAMD29_1stGroup page 2"},
      {TCfgTable::kEpromRdCtl, "TEPROMRdCtlGroup"},
      {TCfgTable::k16Eprom, "T16EPROMGroup"},
      {TCfgTable::k16EpromRdCtl, "T16EPROMRdCtlGroup"},
      {TCfgTable::k16EpromRdCtlDummy, "T16EPROMRdCtlGroupDummy"},
      {TCfgTable::k29Eprom, "T29EPROMGroup"},
  };
  std::string out;
  for (const auto& [table, name] : tables) {
    for (int i = 0; i < CfgTableSize(table); ++i) {
      // The heading gives the table and the index. The comparison below looks for the leading "==
      // " to say which entry a differing line belongs to, so the two places must use the same
      // mark.
      out += std::string("== ") + name + " " + std::to_string(i) + "\n";
      const TOptionLayout* layout = CfgTableLayout(table, i);
      // An index without a layout is written as "(none)", which keeps it apart from a layout with
      // no labels, groups or numbers: that one has its heading and nothing below it.
      if (layout == nullptr) {
        out += "(none)\n";
        continue;
      }
      for (const std::string& line : Render(*layout))
        out += line + "\n";
    }
  }
  return out;
}

// The tables list the protection sectors, registers and lock bits of many devices: each entry
// is held to the listing kept beside this test (ZX_UPDATE_TABLES=1 writes the listing anew from
// the program, for a change made on purpose).
TEST(EpromLayoutTables, EveryEntryIsTheOneListed) {
  const std::string path = SourceDir() + "/tests/groups/eprom_layout_tables.txt";
  const std::string actual = RenderCfgTables();
  // Only the exact value 1 writes the listing; an unset variable or another value leaves the file
  // alone. The write has to come before the read below, so that an updating run is compared with
  // the listing it has just written.
  if (const char* update = std::getenv("ZX_UPDATE_TABLES"); update && std::string(update) == "1")
    WriteFileText(path, actual);
  const std::string expected = ReadFileText(path);
  // Without this check, an empty listing would be reported as a difference at the first line, with
  // no entry to name. Here the failure gives the path instead.
  ASSERT_FALSE(expected.empty()) << path;
  // The first line that differs, with the entry it belongs to.
  size_t a = 0, e = 0;
  // The last heading seen in the listing. It follows the listing and not the program, so a failure
  // names the entry as the file has it.
  std::string entry;
  // The two texts are walked line by line, each with its own position, until both are used up. If
  // one ends first it reads as "(end)" from then on, so lines missing at the end of either text
  // are found too.
  while (a < actual.size() || e < expected.size()) {
    // On a last line without a newline the search gives npos. The length taken from it is then far
    // too large, and substr cuts it down to what is left of the text.
    const size_t an = actual.find('\n', a), en = expected.find('\n', e);
    const std::string al = a < actual.size() ? actual.substr(a, an - a) : "(end)";
    const std::string el = e < expected.size() ? expected.substr(e, en - e) : "(end)";
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with the mark. It is done before the comparison, so a heading that differs
    // is reported under its own name.
    if (el.rfind("== ", 0) == 0) entry = el;
    if (al != el) {
      // Only the first difference is reported. One line put in or taken out shifts those after it,
      // and they would nearly all differ as well.
      ADD_FAILURE() << entry << ": the program has\n  " << al << "\nwhere the listing has\n  "
                    << el;
      return;
    }
    // The position moves past the newline, or to the end of the text when there was none. Without
    // the second case, npos + 1 would wrap to 0 and the walk would start again from the top.
    a = an == std::string::npos ? actual.size() : an + 1;
    e = en == std::string::npos ? expected.size() : en + 1;
  }
}

// The byte-wide block-streaming families and the 16-bit and page-programmed ones each have
// their own tables; what the families are known by is looked for in the family's tables only.
enum class Family { kByteWide, kWideOrPaged };

// The nine tables rendered above are split between the two families, each table in one of them.
// Texts such as "Boot Block Lock" and "Protect Register" are expected in both families, so a
// search through all nine would let one family's table answer for the other. A new table has to be
// added here to be searched.
std::vector<TCfgTable> TablesOf(Family family) {
  if (family == Family::kByteWide)
    return {TCfgTable::kAmd29, TCfgTable::kAmd29FirstPage0, TCfgTable::kAmd29FirstPage1,
            TCfgTable::kAmd29FirstPage2, TCfgTable::kEpromRdCtl};
  return {TCfgTable::k16Eprom, TCfgTable::k16EpromRdCtl, TCfgTable::k16EpromRdCtlDummy,
          TCfgTable::k29Eprom};
}

// The value of the last number of a text in the radix: the end of a sector ("Protect
// 04>07FFFh": 0x7FFF), a sector's or a block's number ("Protect BA11": 11, "Block[8-15]": 15).
int64_t LastNumber(const std::string& text, int radix) {
  // Only capital A to F count as hexadecimal digits, as the labels write them, so the small h
  // after an address is not taken for part of it. With radix 10 letters are not digits at all.
  const auto digit = [radix](char c) {
    return (c >= '0' && c <= '9') || (radix == 16 && c >= 'A' && c <= 'F');
  };
  // The text is read from its end: first whatever is not a digit is passed over, then the digits
  // are collected back to the first other character. "Register(85H)" drops ")" and "H" and gives
  // 0x85. The radix must suit the text: "Protect BA11" read with 16 would give 0xBA11, because B
  // and A count as digits there.
  size_t end = text.size();
  while (end > 0 && !digit(text[end - 1]))
    --end;
  size_t begin = end;
  while (begin > 0 && digit(text[begin - 1]))
    --begin;
  // A text without digits gives -1, which no number found here can be, since a minus sign is not a
  // digit and is left out.
  return begin == end ? -1 : std::strtoll(text.substr(begin, end - begin).c_str(), nullptr, radix);
}

// Texts in a row from a position: the first and the last as given, and, when `step` is not 0,
// the last number of each (in `radix`) `step` above the one before it.
struct TextRun {
  // The position of the run's first text, counted from 0 in the layout's list. For labels this is
  // the bit number.
  int from;
  // At least 1, because the last text is looked up at from + count - 1. A run of 1 names the same
  // text as first and last.
  int count;
  const char* first;
  const char* last;
  // Zero holds only the two ends, for runs whose texts have no number or do not rise evenly. In
  // "Pt Block[0-7]" to "Pt Block[32-35]" the last block is shorter, and four steps of 8 from 7
  // would reach 39, not 35. The step may be negative: "Protect. GA17" down to "Protect. GA01" uses
  // -1.
  int64_t step = 0;
  // Sixteen suits addresses and register numbers. Runs of sector or block numbers counted in
  // decimal must say 10.
  int radix = 16;
};

void ExpectRun(const TextRun& run, const std::vector<std::string>& texts, const char* what) {
  SCOPED_TRACE(testing::Message() << what << " from " << run.from << ": " << run.first);
  // This guards the lookups below. A failed ASSERT leaves only this helper, so the caller goes on
  // with the entry's next run.
  ASSERT_LE(static_cast<size_t>(run.from + run.count), texts.size());
  EXPECT_EQ(texts[static_cast<size_t>(run.from)], run.first);
  EXPECT_EQ(texts[static_cast<size_t>(run.from + run.count - 1)], run.last);
  if (run.step == 0) return;
  // Neighbours are compared, so a wrong text in the middle is found even when both ends are right.
  // Eight labels from "Protect 00>03FFFh" with step 0x4000 go 0x3FFF, 0x7FFF and so on to 0x3FFF +
  // 7 * 0x4000 = 0x1FFFF, the end named by "Protect 1C>1FFFFh". One wrong text in the middle shows
  // up twice, against the text before it and the one after.
  for (int i = run.from + 1; i < run.from + run.count; ++i) {
    EXPECT_EQ(LastNumber(texts[static_cast<size_t>(i)], run.radix) -
                  LastNumber(texts[static_cast<size_t>(i - 1)], run.radix),
              run.step)
        << texts[static_cast<size_t>(i - 1)] << " then " << texts[static_cast<size_t>(i)];
  }
}

// A bit without a label is kept as a hyphen, so a position in the list is still the bit number
// that the runs count by.
std::vector<std::string> Labels(const TOptionLayout& layout) {
  std::vector<std::string> out;
  for (int b = 0; b < layout.checkCount; ++b)
    out.push_back(layout.CheckLabel(b) ? layout.CheckLabel(b) : "-");
  return out;
}

// Titles only, in the layout's order; the items of a group are compared in the search by text
// below.
std::vector<std::string> RadioTitles(const TOptionLayout& layout) {
  std::vector<std::string> out;
  for (int r = 0; r < layout.radioCount; ++r)
    out.push_back(layout.RadioGroup(r)->title);
  return out;
}

std::vector<std::string> NumberTitles(const TOptionLayout& layout) {
  std::vector<std::string> out;
  for (int n = 0; n < layout.numberCount; ++n)
    out.push_back(layout.Number(n)->title);
  return out;
}

// The labels, radio groups and numbers the EPROM families' tables are known by, each where it
// stands: a form or a name somewhere in its family's tables; a telling entry at its table and
// index, with its count of labels, its runs of labels and numbers (first, last and step), its
// radio groups.
TEST(EpromLayoutTables, HoldWhatTheFamiliesAreKnownBy) {
  // A label; a radio group with its items; a number (width > 0), radix 16 and minimum 0.
  struct Known {
    // What kind of text a row looks for follows from its other fields: with items it is a radio
    // group's title, else with a width above 0 it is a number's title, else a label. A row for a
    // radio group or a number that leaves these out would be searched for among the labels.
    Family family;
    const char* text;
    std::vector<std::string> items = {};
    int width = 0;
    int32_t maximum = 0;
  };
  const Family a = Family::kByteWide, b = Family::kWideOrPaged;
  // Texts are matched whole, so blanks count: "Master Lock" and "Master Lock " are two rows, and
  // each must be found on its own. The same goes for "Block Protect" and " Block Protect ".
  // Spellings such as "Portect" and "Secode" are those of the tables and have to stay as they are
  // here.
  const Known known[] = {
      // The label forms, one example each.
      {a, "Protect 00>03FFFh"},
      {a, "Protect >0FFFFh"},
      {a, "Pt.1  00>01FFFFh"},
      {a, "Pt. 000000>00FFFF"},
      {a, "Lock Bit >03FFF"},
      {a, "SA0       Protect"},
      {a, "SA1-SA3   Protect"},
      {a, "Protect SA0 - SA3"},
      {b, "Protect 00>0FFFFh"},
      {b, "Ptect 00000>0FFFFh"},
      {b, "Pt. 000000>00FFFF"},
      {b, "Pt. 00>01FFFFh"},
      {b, "BitLock >07FFFh"},
      {b, "SGA0  00>01FFFFh"},
      {b, "SA0       Protect"},
      {b, "BA0       Protect"},
      {b, "S0      Protect"},
      {b, "SA1-SA3   Protect"},
      {b, "Protect BA0"},
      {b, "Protect. GA17"},
      // The named labels.
      {a, "Protect All Block"},
      {a, "Portect All Block"},
      {a, "Pt Boot Block"},
      {a, "Bottom Block Protect "},
      {a, "Top Block Protect "},
      {a, "Master Lock"},
      {a, "Master Lock "},
      {a, "Master Lock Chip1"},
      {a, "Master Lock Chip2"},
      {a, "Pt.4-Pt.27  Block"},
      {a, "Pt.4-Pt.59  Block"},
      {a, "Pt.4-Pt.123 Block"},
      {a, "Protect Register"},
      {a, "Pt.All Main Block"},
      {a, "Pt.All Parameter"},
      {a, "Pt.All Boot Block"},
      {a, "Permanent Lock"},
      {a, "IC1 Main Block"},
      {a, "IC1 Parameter"},
      {a, "IC1 Boot Block"},
      {a, "IC1 PermanentLock"},
      {a, "IC2 Main Block"},
      {a, "IC2 Parameter"},
      {a, "IC2 Boot Block"},
      {a, "IC2 PermanentLock"},
      {a, "Extend Sector Pt"},
      {a, "SecSi Factory Pt"},
      {a, "Boot Block Lock"},
      {a, "HR0= 0"},
      {a, "HR1= 0"},
      {a, "RCE= 0"},
      {a, "WD= 0"},
      {a, "WR0= 0"},
      {a, "WR1= 0"},
      {a, "WR2= 0"},
      {a, "WR3= 0"},
      {a, "AF= 0"},
      {b, "Boot Block Lock"},
      {b, "Protect Register"},
      {b, "Security Block"},
      {b, "Security On"},
      {b, "Pt.All Boot Block"},
      {b, "Pt.All Parameter"},
      {b, "Pt.All Main Block"},
      {b, "Permanent Lock"},
      {b, "Protect All Block"},
      {b, "Extend Sector Pt"},
      {b, "SecSi Factory Pt"},
      {b, "Secure Sector Pt"},
      {b, "Factory Pt"},
      {b, "Customer Lock Bit"},
      {b, "Factory Lock Bit"},
      {b, "Factory Lock"},
      {b, "EEPROM Lock "},
      {b, "Secode Block Pt"},
      {b, "Protect BA12-122"},
      {b, "Protect BA12-BA58"},
      {b, "F1 All Boot Block"},
      {b, "F1 All Parameter"},
      {b, "F1 All Main Block"},
      {b, "F1 Permanent Lock"},
      {b, "F1 Customer Lock Bit"},
      {b, "F2 All Boot Block"},
      {b, "F2 All Parameter"},
      {b, "F2 All Main Block"},
      {b, "F2 Permanent Lock"},
      {b, "F2 Customer Lock Bit"},
      {b, "Block Protect"},
      {b, "Chip Protect"},
      {b, "Boot Block Protect"},
      {b, "Lock 16K-Block"},
      {b, "Lock lower block"},
      {b, "Lock upper block"},
      // The radio groups.
      {a, "Block Protect", {"Disable", "Bottom Block Pt", "Top Block Pt"}},
      {a, "Bottom Protect", {"1.Disable", "2.Bottom Block 64k", "3.Bottom Block 16k"}},
      {a, "Top Protect", {"1.Disable", "2.Top Block 64k", "3.Top Block 16k"}},
      {a, "EEPROM SDP", {"1.Enable", "2.Disable"}},
      {a, "Boot Block Lock", {"1.Disable", "2.Boot lock 16k", "3.Boot lock 64k"}},
      {a, " Block Protection Lock Down ", {"1.BPL = 0", "2.BPL = 1"}},
      {a,
       " Block Protect ",
       {"1.None       = NONE", "2.Protect 1/4= C000H-FFFFH", "3.Protect 1/2= 8000H-FFFFH",
        "4.Protect All= 0000H-FFFFH"}},
      {b, "CE", {"1.active LOW", "2.active HIGH"}},
      {b, "OE", {"1.active LOW", "2.active HIGH"}},
      {b, "DEVICE SELECT", {"1.Flash 1", "2.Flash 2"}},
      {b, "Software protection", {"1.Enable", "2.Disable"}},
      // The numbers.
      {a, "Register(85H)", {}, 6, 65535},
      {a, "Register(88H)", {}, 6, 65535},
      {a, "Boundary 09-08h", {}, 5, 65535},
      {a, "Boundary 0B-0Ah", {}, 5, 65535},
      {a, "Boundary 0D-0Ch", {}, 5, 65535},
      {a, "Boundary 0F-0Eh", {}, 5, 65535},
      {a, "Short time", {}, 3, 255},
      {a, "Long time", {}, 3, 255},
      {b, "Register(85H)", {}, 6, 65535},
      {b, "Register(88H)", {}, 6, 65535},
      {b, "Register(20H)", {}, 6, 65535},
      {b, "Register(22H)", {}, 6, 65535},
      {b, "Register(24H)", {}, 6, 65535},
      {b, "Register(26H)", {}, 6, 65535},
      {b, "Block[0-7]", {}, 3, 255},
      {b, "Block[120-127]", {}, 3, 255},
      {b, "Pt Block[0-7]", {}, 3, 255},
      {b, "Pt Block[56-63]", {}, 3, 255},
      {b, "Pt Block[32-35]", {}, 3, 255},
      {b, "Pt Block[64-66]", {}, 3, 255},
      {b, "Pt SGA[0-7]", {}, 3, 255},
      {b, "Pt SGA[40-47]", {}, 3, 255},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(testing::Message() << (k.family == a ? "byte-wide: " : "16-bit or paged: ") << "\""
                                    << k.text << "\"");
    int found = 0;
    for (TCfgTable table : TablesOf(k.family)) {
      for (int i = 0; i < CfgTableSize(table); ++i) {
        const TOptionLayout& l = *CfgTableLayout(table, i);
        // The items are asked for first and the width second, so a row is looked for in one kind
        // of text only.
        if (!k.items.empty()) {
          for (int r = 0; r < l.radioCount; ++r) {
            const TOptionGroup& g = *l.RadioGroup(r);
            // Making a std::string of one side compares the characters; two plain pointers would
            // be compared by address.
            if (g.title != std::string(k.text)) continue;
            ++found;
            // This runs for each group found under the title, so a second group in the family with
            // the same title but other items fails, even if one of them fits.
            EXPECT_EQ(std::vector<std::string>(g.items, g.items + g.count), k.items);
          }
        } else if (k.width > 0) {
          for (int n = 0; n < l.numberCount; ++n) {
            const TNumberSetting& s = *l.Number(n);
            if (s.title != std::string(k.text)) continue;
            ++found;
            // As with the radio groups, each number found under the title must agree. The radix is
            // expected to be 16 and the minimum 0 for the whole list, so a number with other
            // values would need fields of its own.
            EXPECT_EQ(std::vector<int>({s.width, s.radix, s.maximum, s.minimum}),
                      std::vector<int>({k.width, 16, k.maximum, 0}));
          }
        } else {
          const std::vector<std::string> labels = Labels(l);
          // Labels have nothing but their text to compare, so counting them is enough.
          found += static_cast<int>(std::count(labels.begin(), labels.end(), k.text));
        }
      }
    }
    // One place in the family is enough; how often a text occurs is not held. Where a text stands
    // matters only for the entries below.
    EXPECT_GT(found, 0) << "in none of the family's tables";
  }

  // The telling entries. -1: a count the entry is not known by; no radio groups given: the
  // entry's are not known.
  struct Entry {
    // The table and the index pick the layout. Counts and runs work together: the count fixes the
    // size of the list, the runs fix what stands where, and positions that no run covers are free.
    TCfgTable table;
    int index;
    int labels;
    std::vector<TextRun> labelRuns;
    // Two cases look alike here: no value means the groups are not checked, while an empty list
    // means that the layout must have no radio group.
    std::optional<std::vector<std::string>> radios;
    int numbers;
    std::vector<TextRun> numberRuns = {};
  };
  const std::nullopt_t open = std::nullopt;
  const std::vector<std::string> none;
  // Runs may touch or overlap. In entry 0 of kAmd29 a second run starts at 8, because the sectors
  // grow there from 0x4000 to 0x10000. In entry 0 of kEpromRdCtl the run of three from 16 holds
  // only its ends, so a run of one at 17 holds the label between them. Labels can also go on in
  // another page's table: entry 10 of page 0 ends with "Pt.31", entry 0 of page 1 has "Pt.32" to
  // "Pt.63", and entry 0 of page 2 has "Pt.64".
  const Entry entries[] = {
      {TCfgTable::kAmd29,
       0,
       16,
       {{0, 8, "Protect 00>03FFFh", "Protect 1C>1FFFFh", 0x4000},
        {8, 8, "Protect 00>0FFFFh", "Protect 70>7FFFFh", 0x10000}},
       open,
       -1},
      {TCfgTable::kAmd29,
       8,
       32,
       {{0, 32, "Protect >0FFFFh", "Protect >1FFFFFh", 0x10000}},
       open,
       -1},
      {TCfgTable::kAmd29, 13, 0, {}, std::vector<std::string>{"Block Protect"}, 0},
      {TCfgTable::kAmd29, 15, 0, {}, std::vector<std::string>{"Bottom Protect", "Top Protect"}, 0},
      {TCfgTable::kAmd29FirstPage0,
       10,
       32,
       {{0, 1, "Master Lock", "Master Lock"},
        {1, 31, "Pt.1  00>01FFFFh", "Pt.31 3C>3DFFFFh", 0x20000}},
       open,
       -1},
      {TCfgTable::kAmd29FirstPage0,
       16,
       10,
       {{0, 4, "Pt.0   00>01FFFFh", "Pt.3   06>07FFFFh", 0x20000},
        {4, 1, "Pt.4-Pt.123 Block", "Pt.4-Pt.123 Block"},
        {5, 4, "Pt.124 F8>F9FFFFh", "Pt.127 FE>FFFFFFh", 0x20000},
        {9, 1, "Protect Register", "Protect Register"}},
       open,
       4,
       {{0, 4, "Register(85H)", "Register(88H)", 1}}},
      {TCfgTable::kAmd29FirstPage1,
       0,
       32,
       {{0, 32, "Pt.32 3E>3FFFFFh", "Pt.63 7C>7DFFFFh", 0x20000}},
       open,
       -1},
      {TCfgTable::kAmd29FirstPage2,
       0,
       1,
       {{0, 1, "Pt.64 7E>7FFFFFh", "Pt.64 7E>7FFFFFh"}},
       open,
       -1},
      {TCfgTable::kEpromRdCtl,
       0,
       19,
       {{0, 1, "SA0       Protect", "SA0       Protect"},
        {1, 1, "SA1-SA3   Protect", "SA1-SA3   Protect"},
        {16, 3, "SA38      Protect", "SecSi Factory Pt"},
        {17, 1, "Extend Sector Pt", "Extend Sector Pt"}},
       open,
       -1},
      {TCfgTable::kEpromRdCtl,
       4,
       0,
       {},
       none,
       6,
       {{0, 4, "Boundary 09-08h", "Boundary 0F-0Eh", 2}, {4, 2, "Short time", "Long time"}}},
      {TCfgTable::kEpromRdCtl, 7, 9, {{0, 9, "HR0= 0", "AF= 0"}}, open, -1},
      {TCfgTable::kEpromRdCtl,
       8,
       0,
       {},
       std::vector<std::string>{" Block Protection Lock Down ", " Block Protect "},
       0},
      {TCfgTable::k16Eprom, 8, 0, {}, std::vector<std::string>{"CE", "OE"}, 0},
      {TCfgTable::k16Eprom,
       20,
       2,
       {{0, 2, "Protect Register", "Security Block"}},
       open,
       4,
       {{0, 4, "Register(85H)", "Register(88H)", 1}}},
      {TCfgTable::k16Eprom,
       30,
       32,
       {{0, 32, "Pt. 000000>00FFFF", "Pt. 1F0000>1FFFFF", 0x10000}},
       open,
       -1},
      {TCfgTable::k16Eprom,
       33,
       20,
       {{0, 19, "Protect 000>03FFFh", "Protect 3F8>3FFFFh"}, {19, 1, "Security On", "Security On"}},
       open,
       -1},
      {TCfgTable::k16EpromRdCtl,
       10,
       32,
       {{0, 32, "SGA0  00>01FFFFh", "SGA31 3E>3FFFFFh", 0x20000}},
       open,
       -1},
      {TCfgTable::k16EpromRdCtl,
       11,
       25,
       {{0, 12, "Protect BA0", "Protect BA11", 1, 10},
        {12, 1, "Protect BA12-BA58", "Protect BA12-BA58"},
        {13, 12, "Protect BA59", "Protect BA70", 1, 10}},
       open,
       -1},
      {TCfgTable::k16EpromRdCtl,
       20,
       10,
       {{0, 10, "F1 All Boot Block", "F2 Customer Lock Bit"}},
       open,
       -1},
      {TCfgTable::k16EpromRdCtlDummy,
       11,
       1,
       {{0, 1, "Protect Register", "Protect Register"}},
       std::vector<std::string>{"DEVICE SELECT"},
       20,
       {{0, 16, "Block[0-7]", "Block[120-127]", 8, 10},
        {16, 4, "Register(85H)", "Register(88H)", 1}}},
      {TCfgTable::k29Eprom,
       0,
       2,
       {{0, 2, "Ptect 00000>0FFFFh", "Ptect F0000>FFFFFh"}},
       std::vector<std::string>{"Software protection"},
       -1},
      // The first layouts begin alike.
      {TCfgTable::k29Eprom,
       1,
       -1,
       {{0, 1, "Ptect 00000>0FFFFh", "Ptect 00000>0FFFFh"}},
       std::vector<std::string>{"Software protection"},
       -1},
      {TCfgTable::k29Eprom, 8, 17, {{0, 17, "Protect. GA17", "Protect. GA01", -1, 10}}, open, -1},
      {TCfgTable::k29Eprom, 9, 0, {}, none, 5, {{0, 5, "Pt Block[0-7]", "Pt Block[32-35]"}}},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message()
                 << "table " << static_cast<int>(e.table) << " entry " << e.index);
    const TOptionLayout* layout = CfgTableLayout(e.table, e.index);
    // This stands in the test's own body, so a null layout ends the whole test and the entries
    // after it are not looked at.
    ASSERT_NE(layout, nullptr);
    const std::vector<std::string> labels = Labels(*layout), numbers = NumberTitles(*layout);
    // The count is held apart from the runs, because a run is content with a list that is longer
    // than it needs.
    if (e.labels >= 0) {
      EXPECT_EQ(labels.size(), static_cast<size_t>(e.labels));
    }
    for (const TextRun& run : e.labelRuns)
      ExpectRun(run, labels, "labels");
    if (e.radios) {
      // The whole list is compared, so the number of groups and their order are held together with
      // the titles.
      EXPECT_EQ(RadioTitles(*layout), *e.radios);
    }
    if (e.numbers >= 0) {
      EXPECT_EQ(numbers.size(), static_cast<size_t>(e.numbers));
    }
    for (const TextRun& run : e.numberRuns)
      ExpectRun(run, numbers, "numbers");
  }
}

// ---- The POF address translations ----------------------------------------------------------

// The two translations as their tables are known, from their published entries: -1 where an
// entry is not known. A cell that needs an unknown entry is refused by the program.
struct KnownTranslation {
  // How Translate indexes them: t0 by bit group and column / 16, t1 by the column's low four bits,
  // t2 by bit group and row (176 rows to a group), t3 by bit group and the value from t0. For the
  // columns right of 322, t4 goes by row and t5 by a part of the column number. The elements are
  // signed so that -1 can mark a gap; a 0 is a known value.
  std::vector<int> t0, t1, t2, t3, t4, t5;
};

// Joins the parts in the order given. The tables are built from blocks of 8 or 16 entries, so the
// place of a part decides which bit group it serves.
std::vector<int> Cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const std::vector<int>& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

KnownTranslation Known(int translation) {
  // In g each value differs from the one before it in a single bit, and h is g read backwards. The
  // lists first and last below are related in the same way: last is first read backwards.
  const std::vector<int> g = {0, 1, 3, 2, 6, 7, 5, 4};
  const std::vector<int> h = {4, 5, 7, 6, 2, 3, 1, 0};
  const std::vector<int> first = {0, 1, 8, 9, 2, 3, 10, 11, 12, 13, 4, 5, 14, 15, 6, 7};
  const std::vector<int> last = {7, 6, 15, 14, 5, 4, 13, 12, 11, 10, 3, 2, 9, 8, 1, 0};
  KnownTranslation t;
  // Ten entries, for the column's low four bits 0 to 9; a column with 10 to 15 there is outside
  // the bounds. The six entries of t5 set a bound in the same way.
  t.t1 = {0, 1, 2, 3, 6, 4, 5, 8, 7, 9};
  t.t5 = {0, 1, 3, 2, 6, 7};
  int groups = 0;
  if (translation == 0) {
    // Four blocks of 16, one for each bit group of translation 0. The eight blocks of 8 in t3 make
    // the same 4 * 16 = 64 entries, two blocks to a group.
    t.t0 = Cat({first,
                {15, 14, 13, 12, 11, 4, 10, 9, 8, 7, 3, 2, 6, 5, 1, 0},
                {5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 1, 2, 14, 15, 3, 4},
                last});
    t.t3 = Cat({g, g, h, g, {2, 6, 7, 5, 4, 0, 1, 3}, g, h, g});
    groups = 4;
    // The table starts as nothing but gaps, then the known stretches are filled with 0. Both ends
    // of a pair belong to the stretch, hence the + 1 for the end that std::fill leaves out: 48 to
    // 63 sets 16 entries.
    t.t4.assign(240, -1);
    for (auto [from, to] : {std::pair{48, 63}, {106, 127}, {170, 191}})
      std::fill(t.t4.begin() + from, t.t4.begin() + to + 1, 0);
    // The first four entries are the only ones known here with a value other than 0.
    std::vector<int> begin = {64, 80, 88, 72};
    std::copy(begin.begin(), begin.end(), t.t4.begin());
  } else {
    const std::vector<int> a = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 3, 2, 5, 4, 1, 0};
    const std::vector<int> b = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 1, 14, 15, 2, 3};
    // Translation 1 has six bit groups, so t0 has 6 * 16 = 96 entries and t3 has twelve blocks of
    // 8 to match.
    t.t0 = Cat({first, a, b, a, b, last});
    t.t3 = Cat({g, g, h, h, {6, 7, 5, 4, 2, 0, 1, 3}, g, h, h, {6, 7, 5, 4, 3, 2, 0, 1}, g, h, h});
    groups = 6;
    // The 368 entries stand for rows 256 to 623, and the index is the row less 256. Entry 48 is
    // therefore row 304.
    t.t4.assign(368, -1);
    for (auto [from, to] : {std::pair{48, 63}, {104, 127}, {168, 191}, {232, 255}, {296, 319}})
      std::fill(t.t4.begin() + from, t.t4.begin() + to + 1, 0);
    std::vector<int> begin = {160, 128, 144, 176};
    std::copy(begin.begin(), begin.end(), t.t4.begin());
  }
  t.t2.assign(static_cast<size_t>(groups) * 176, -1);
  // Rows 48 to 63 and 96 to 127 are known to be 0 in each bit group. The other known rows, 0 to 7
  // and 32 to 47, are copied below into the first group only. A cell of group 1 at row 0 therefore
  // counts as unknown, while the same row in group 0 has column 33.
  for (int q = 0; q < groups; ++q) {
    std::fill(t.t2.begin() + q * 176 + 48, t.t2.begin() + q * 176 + 64, 0);
    std::fill(t.t2.begin() + q * 176 + 96, t.t2.begin() + q * 176 + 128, 0);
  }
  const std::vector<int> begin = {33, 32, 41, 40, 37, 36, 45, 44};
  const std::vector<int> middle = {129, 128, 137, 136, 145, 144, 153, 152,
                                   131, 130, 139, 138, 147, 146, 155, 154};
  std::copy(begin.begin(), begin.end(), t.t2.begin());
  std::copy(middle.begin(), middle.end(), t.t2.begin() + 32);
  return t;
}

// The three answers ask for different things: outside, the program's answer is not looked at;
// unknown, it must refuse; placed, it must give the same row, column and bit.
enum class Placed { kOutside, kUnknown, kPlaced };

// Where the translation puts bit b of the cell at device column c, row r: outside its bounds
// (nothing is said there), on an entry that is not known, or at `at`.
Placed Translate(const KnownTranslation& t, int translation, uint32_t c, uint32_t r, uint32_t b,
                 TPofFusePos* at) {
  // The bound is tested before the gap, so an index past the end is never used to read the table.
  // The value is written only when the entry is known; otherwise the caller's variable keeps what
  // it had.
  const auto entry = [](const std::vector<int>& table, uint64_t i, uint32_t* v) {
    if (i >= table.size()) return Placed::kOutside;
    if (table[static_cast<size_t>(i)] < 0) return Placed::kUnknown;
    *v = static_cast<uint32_t>(table[static_cast<size_t>(i)]);
    return Placed::kPlaced;
  };
  // Column 322 stands alone and uses no table. The row r plays no part, so its cells differ only
  // by b: bit 5 goes to column 0x65 in row 256 or 512, whatever r is.
  if (c == 322) {
    *at = {translation == 0 ? 256u : 512u, b | 0x60u, 0};
    return Placed::kPlaced;
  }
  if (c < 322) {
    // The row bound is the 176 rows of a t2 group. It must be tested before the lookup, since q *
    // 176 + r with a larger r would land in the next group's rows and look valid.
    if (r >= 176 || (c & 15) >= 10) return Placed::kOutside;
    // The bits share the tables in groups: bit 7 belongs to group 3 in translation 0 (7 & 3) and
    // to group 1 in translation 1 (7 % 6).
    const uint32_t q = translation == 0 ? (b & 3) : b % 6;
    uint32_t d = 0, t1 = 0, column = 0, bit = 0;
    // The group and c / 16 are joined with OR, not added. From column 256 on, c / 16 is 16 or more
    // and sets the group's lowest bit: for column 320 it is 20, so groups 0 and 1 both read entry
    // 20.
    for (Placed p : {entry(t.t0, (q << 4) | (c / 16), &d), entry(t.t1, c & 15, &t1),
                     entry(t.t2, q * 176 + r, &column)}) {
      if (p != Placed::kPlaced) return p;
    }
    // This lookup needs d, so it has to wait until the loop above has found the t0 entry to be
    // known.
    const Placed p = entry(t.t3, (q << 4) | d, &bit);
    if (p != Placed::kPlaced) return p;
    // The row is put together from fields. Take translation 0, column 35, row 1, bit 4: the group
    // is 0, t0[2] gives d = 8, t1[3] gives 3, t2[1] gives column 32 and t3[8] gives bit 0, so the
    // row is 48 + 8 + 4 = 60. Translation 1 moves t1 and bit 3 of d one place up, which leaves
    // four bits for b, as it needs for 8 to 11.
    if (translation == 0) {
      *at = {(t1 << 4) | (d & 8) | b, column, bit};
    } else {
      *at = {(t1 << 5) | ((2 * d) & 16) | b, r >= 128 ? column ^ 1 : column, bit};
    }
    return Placed::kPlaced;
  }
  // Bits 4 and 5 of the column move down to bits 3 and 4, next to its low three bits; bit 3 of the
  // column is dropped. Columns 323 and 331 therefore both give e = 3, and column 360 gives 16.
  const uint32_t e = ((c / 2) & 0x18) | (c & 7);
  uint32_t column = 0, bit = 0;
  // With this bound the index into t5 is at most 5. That table has six entries and no gaps, so the
  // answer of the lookup below needs no check.
  if ((e >> 2) >= 6) return Placed::kOutside;
  entry(t.t5, e >> 2, &bit);
  if (translation == 0) {
    // The rows repeat every 256 here, so row 300 reads entry 44. The last 16 rows of each 256 have
    // no entry in t4 and are outside.
    if (b > 7 || (r & 255) >= 240) return Placed::kOutside;
    // On success the bits run backwards, as 7 - b says. Column 323, row 0, bit 0 has e = 3 and
    // t4[0] = 64, so the row is 24 + 7 + 0xA0 = 191, in column 64, bit 0.
    const Placed p = entry(t.t4, r & 255, &column);
    if (p != Placed::kPlaced) return p;
    *at = {((e & 3) << 3) | (7 - b) | 0xA0, column, bit};
  } else {
    // Rows do not repeat in translation 1. The lower bound must be tested first, because r - 256
    // is unsigned and would wrap to a huge index for a smaller row.
    if (b > 11 || r < 256 || r > 623) return Placed::kOutside;
    // The bits run backwards from 11 here. Column 323, row 256, bit 0 has e = 3 and t4[0] = 160,
    // so the row is 48 + 11 + 0x140 = 379, in column 160, bit 0.
    const Placed p = entry(t.t4, r - 256, &column);
    if (p != Placed::kPlaced) return p;
    *at = {((e % 6) << 4) | (11 - b) | 0x140, column, bit};
  }
  return Placed::kPlaced;
}

// Every cell inside the translations' bounds: placed where the tables put it, or refused when
// it needs an entry that is not known.
TEST(PofTranslations, EveryCellInsideTheBoundsIsPlacedByTheKnownTables) {
  for (int translation : {0, 1}) {
    SCOPED_TRACE(translation);
    const KnownTranslation t = Known(translation);
    // Both counters start again for each translation, so the checks at the end hold for each one
    // alone.
    int placed = 0, failures = 0;
    // The columns right of 322 take their T5 entry from the column's bits 0 to 2, 4 and 5:
    // 323 to 386 reach every entry.
    for (uint32_t c = 0; c < 387; ++c) {
      // The limits go a little past the tables' rows (176 on the left, 624 for translation 1 on
      // the right), so the last valid row is reached. Column 322 goes with the right-hand side.
      const uint32_t rows = c < 322 ? 180 : 630;
      for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t b = 0; b < 12; ++b) {
          TPofFusePos want{}, got{};
          const Placed p = Translate(t, translation, c, r, b, &want);
          // The tables say nothing about these cells, so a placing and a refusal would both be
          // accepted, and the program need not be asked.
          if (p == Placed::kOutside) continue;
          const bool ok = PofTranslate(translation, c, r, b, &got);
          // A placed cell needs a yes from the program and three equal numbers. A cell on an
          // unknown entry needs a no: a placing there fails whatever its numbers are.
          const bool same =
              p == Placed::kPlaced
                  ? ok && got.row == want.row && got.column == want.column && got.bit == want.bit
                  : !ok;
          // This counts the cells that the known tables place, whether or not the program agreed,
          // so it measures how much was compared and not how much passed.
          if (p == Placed::kPlaced) ++placed;
          // The counter rises with each mismatch, but only the first five are printed; a wrong
          // table entry can spoil thousands of cells. The order of the two conditions matters,
          // since a matching cell must not raise the counter.
          if (!same && ++failures <= 5) {
            ADD_FAILURE() << "column " << c << ", row " << r << ", bit " << b << ": "
                          << (ok ? "placed at " + std::to_string(got.row) + "," +
                                       std::to_string(got.column) + "," + std::to_string(got.bit)
                                 : std::string("refused"))
                          << (p == Placed::kPlaced
                                  ? ", not at " + std::to_string(want.row) + "," +
                                        std::to_string(want.column) + "," + std::to_string(want.bit)
                                  : ", not refused");
          }
        }
      }
    }
    // The total includes the mismatches that were not printed, so the message here shows how far a
    // fault reaches.
    EXPECT_EQ(failures, 0);
    // This makes sure that the cells were not nearly all skipped as outside or expected as
    // refusals. Column 322 alone places 630 * 12 = 7560 cells, so the limit can be passed only if
    // cells that go through the tables are placed too.
    EXPECT_GT(placed, 10000);
  }
}

}  // namespace
}  // namespace zx::test
