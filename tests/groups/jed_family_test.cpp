// The JEDEC device-family groups: the signature sample (1020) end to end, the built-in
// routines of the families on small scripts of their own (1020 to 1024), and the XC95 group's
// repeated programming and erasing (1025).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/groups/jed_family_groups.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "tests/groups/list_ends.h"
#include "tests/groups/logic_fixture.h"
#include "tests/groups/packet_deadline_trace.h"
#include "tests/support/option_trace.h"

namespace zx::test {
namespace {

// ---- The signature sample --------------------------------------------------------------------

// The signature of the sample: parameter index 5, device code 31h, maker A1h, and the
// parameter word: VIEP entry 21 (15.50 V), VIEV entry 14 (12.00 V), TPWP entry 3, TPWP_BE
// entry 1, TPWV entry 1.
constexpr uint32_t kParameterWord = (21u << 9) | (14u << 14) | (3u << 5) | (1u << 2) | 1u;
constexpr uint64_t Signature(uint8_t maker) {
  return (uint64_t{kParameterWord} << 32) | (uint32_t{maker} << 24) | (0x31u << 16) | (5u << 8);
}

class LatticeTest : public GalTest {
 protected:
  void SetUp() override {
    auto chip = std::make_unique<SimGal16V8>();
    gal = chip.get();
    gal->SetSignature(Signature(0xA1));
    ASSERT_TRUE(box().Insert(std::move(chip)));
    Select("GAL16V8-PES");
  }
  TLatticeGroup* lattice() { return dynamic_cast<TLatticeGroup*>(gCurrentGroup); }
};

TEST_F(LatticeTest, TheSignatureSetsTheParametersItIsProgrammedWith) {
  ASSERT_NE(lattice(), nullptr);
  LoadDesign();
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(gal->Fuses(), GalDesign());
  EXPECT_EQ(*lattice()->viep, 1550);
  EXPECT_EQ(*lattice()->viev, 1200);
  EXPECT_EQ(*lattice()->viep1, 1550);
  EXPECT_EQ(*lattice()->tpwp, 100);
  EXPECT_EQ(*lattice()->tpwpBe, 250);
  EXPECT_EQ(*lattice()->tpwv, 10);
}

TEST_F(LatticeTest, ADeviceOfAnotherMakerIsRefused) {
  gal->SetSignature(Signature(0x99));
  LoadDesign();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
  EXPECT_TRUE(shell.Logged("Manufacturer's code unmatched !")) << shell.LogText();
  EXPECT_EQ(gal->GetStats().programs, 0);
}

// The signature routines on signatures of every kind: what they set, or why they refuse.
TEST_F(LatticeTest, TheSignatureRoutinesDecodeTheirTables) {
  TLatticeGroup& g = *lattice();
  struct Case {
    const char* name;
    uint32_t (TLatticeGroup::*routine)();
    uint8_t index, device, maker;
    uint32_t p;
    int32_t oldSet;
    uint32_t result;
    int16_t error;
    int32_t viep, viev, tpwp, tpwpBe, tpwv, vccp;  // expected after the call
  };
  constexpr int32_t kKept = -1;  // the value set before the call stays
  const Case cases[] = {
      {"index 5, word 0", &TLatticeGroup::PesAccess, 5, 0x31, 0xA1, 0, 0, 1, 0, 500, 500, 5, 100, 5,
       kKept},
      {"index 5, the sample word", &TLatticeGroup::PesAccess, 5, 0x31, 0xA1, kParameterWord, 0, 1,
       0, 1550, 1200, 100, 250, 10, kKept},
      {"TPWP entry 14 is not in the table", &TLatticeGroup::PesAccess, 5, 0x31, 0xA1, 14u << 5, 0,
       0, 6, kKept, kKept, kKept, kKept, kKept, kKept},
      {"TPWP_BE entry 7 is not in the table", &TLatticeGroup::PesAccess, 5, 0x31, 0xA1, 7u << 2, 0,
       0, 6, kKept, kKept, kKept, kKept, kKept, kKept},
      {"old set 0, index 2", &TLatticeGroup::PesAccess, 2, 0x31, 0xA1, 0, 0, 1, 0, 1650, 1200, 100,
       1000, 10, kKept},
      {"old set 1, index 4", &TLatticeGroup::PesAccess, 4, 0x31, 0xA1, 0, 1, 1, 0, 65535, 1200,
       65535, 1000, 10, kKept},
      {"old index 6", &TLatticeGroup::PesAccess, 6, 0x31, 0xA1, 0, 0, 0, 6, kKept, kKept, kKept,
       kKept, kKept, kKept},
      {"old set 2", &TLatticeGroup::PesAccess, 1, 0x31, 0xA1, 0, 2, 0, 6, kKept, kKept, kKept,
       kKept, kKept, kKept},
      {"another maker", &TLatticeGroup::PesAccess, 5, 0x31, 0x77, 0, 0, 0, 5, kKept, kKept, kKept,
       kKept, kKept, kKept},
      {"PLSI ignores the maker", &TLatticeGroup::PesAccessPLSI, 1, 0, 0x77, 0, 0, 1, 0, 500, 500, 5,
       100, 5, kKept},
      {"LV 3.3 V", &TLatticeGroup::PesAccessLV, 0x25, 0x31, 0xA1, 0, 0, 1, 0, 500, 500, 5, 100, 5,
       330},
      {"LV 5 V, a listed device code", &TLatticeGroup::PesAccessLV, 0x15, 0x1E, 0xA1, 0, 0, 1, 0,
       500, 500, 5, 100, 5, 500},
      {"LV another device", &TLatticeGroup::PesAccessLV, 0x25, 0x55, 0xA1, 0, 0, 0, 6, kKept, kKept,
       kKept, kKept, kKept, kKept},
      {"LV another index", &TLatticeGroup::PesAccessLV, 0x30, 0x31, 0xA1, 0, 0, 0, 6, kKept, kKept,
       kKept, kKept, kKept, kKept},
      // A parameter word naming no table entry refuses the signature in every routine, leaving
      // every level and pulse (the LV supply too) as it was.
      {"PLSI, TPWP entry 14", &TLatticeGroup::PesAccessPLSI, 1, 0, 0x77, 14u << 5, 0, 0, 6, kKept,
       kKept, kKept, kKept, kKept, kKept},
      {"PLSI, TPWP_BE entry 7", &TLatticeGroup::PesAccessPLSI, 1, 0, 0x77, 7u << 2, 0, 0, 6, kKept,
       kKept, kKept, kKept, kKept, kKept},
      {"LV 3.3 V, TPWP entry 14", &TLatticeGroup::PesAccessLV, 0x25, 0x31, 0xA1, 14u << 5, 0, 0, 6,
       kKept, kKept, kKept, kKept, kKept, kKept},
      {"LV 5 V, TPWP_BE entry 7", &TLatticeGroup::PesAccessLV, 0x15, 0x31, 0xA1, 7u << 2, 0, 0, 6,
       kKept, kKept, kKept, kKept, kKept, kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t* outputs[] = {g.viep, g.viev, g.tpwp, g.tpwpBe, g.tpwv, g.vccp};
    for (int32_t* o : outputs)
      *o = 7;
    *g.oldParaIdx = c.oldSet;
    uint8_t* b = g.bufDataIn->bytes;
    std::memset(b, 0, TKernelBuf::kBytes);
    b[1] = c.index;
    b[2] = c.device;
    b[3] = c.maker;
    for (int i = 0; i < 4; ++i)
      b[4 + i] = static_cast<uint8_t>(c.p >> (8 * i));
    gLinkError = 0;
    EXPECT_EQ((g.*c.routine)(), c.result);
    EXPECT_EQ(gLinkError, c.error);
    const int32_t want[] = {c.viep, c.viev, c.tpwp, c.tpwpBe, c.tpwv, c.vccp};
    for (size_t i = 0; i < std::size(want); ++i)
      EXPECT_EQ(*outputs[i], want[i] == kKept ? 7 : want[i]) << i;
  }
}

// An old signature (no parameter word) takes its programming level and pulse from the set
// `_VAR_oldParaIdx` names, entry by the signature's index; the other values are fixed.
TEST_F(LatticeTest, AnOldSignatureTakesItsLevelAndPulseFromItsSet) {
  TLatticeGroup& g = *lattice();
  const int32_t viep[2][5] = {{1575, 1575, 1650, 1450, 1400}, {1650, 1575, 1450, 1400, 65535}};
  const int32_t tpwp[2][5] = {{800, 800, 100, 400, 800}, {100, 800, 400, 800, 65535}};
  for (int set = 0; set < 2; ++set) {
    for (uint8_t index = 0; index < 5; ++index) {
      SCOPED_TRACE(testing::Message() << "set " << set << ", index " << int{index});
      *g.oldParaIdx = set;
      std::memset(g.bufDataIn->bytes, 0, TKernelBuf::kBytes);
      g.bufDataIn->bytes[1] = index;
      g.bufDataIn->bytes[3] = 0xA1;
      ASSERT_EQ(g.PesAccess(), 1u);
      EXPECT_EQ(*g.viep, viep[set][index]);
      EXPECT_EQ(*g.tpwp, tpwp[set][index]);
      EXPECT_EQ(*g.viev, 1200);
      EXPECT_EQ(*g.tpwpBe, 1000);
      EXPECT_EQ(*g.tpwv, 10);
    }
  }
}

// ---- The routine families on scripts of their own ----------------------------------------------

// The declarations every family script below shares: the names the JEDEC groups bind, a
// 64-fuse map of 8 rows by 8 columns (the generator language's example) and a device of it.
std::string FamilyScript(int code, const std::string& names, const std::string& family) {
  return "group " + std::to_string(code) + R"(
buffer   _BUF_PLine, _BUF_ILine, _BUF_DataIn, _BUF_DataOut, _BUF_DataMask, _BUF_FuseType
buffer   _BUF_Mode, count, log, spare = 15, mark
setting  _VAR_VCC "VCC"
function _FUN_POWERON, _FUN_POWEROFF, _FUN_DEVINIT, _FUN_DEVRESET, _FUN_LOAD, _FUN_PROGRAM
function _FUN_ERASE, _FUN_SECU
pinlist  OTHERS = 0, GROUNDS, SUPPLIES
)" + names +
         R"(
family F {
  setting _VAR_VCC = 5.00V channel VCC
  function _FUN_POWERON {
    NOP
  }
  function _FUN_POWEROFF {
    IDLE
  }
  function _FUN_DEVINIT {
    NOP
  }
  function _FUN_DEVRESET {
    NOP
  }
  function _FUN_LOAD {
    FILL_BYTES _BUF_DataIn, 0, 32
  }
)" + family +
         R"(
}
)" + kTestPins +
         TestFuseCode(8, 8) + R"(device "FAMILY" {
  record   logic
  family   F
  pins     P
  fuses    64
  fusecode C
  list "Test"
}
)";
}

// A script function that notes the low byte of `from` at the next place of `log`.
std::string NoteByte(const char* function, const char* from) {
  return std::string("  function ") + function + " {\n    MOVE_BYTES_DV log, count, " + from +
         ", 0, 1\n    INC count\n  }\n";
}

// A script function that notes a mark byte (kept in `mark`) at the next place of `log`: the
// row routines' calls of the script's functions show in the log in their order.
std::string NoteMark(const char* function, int mark) {
  return std::string("  function ") + function + " {\n    FILL_BYTES mark, " +
         std::to_string(mark) +
         ", 1\n    MOVE_BYTES_DV log, count, mark, 0, 1\n    INC count\n  }\n";
}
constexpr uint8_t kInitMark = 0xA1;    // _FUN_InitProgramWord
constexpr uint8_t kPLineMark = 0xB2;   // _FUN_ProgramPLine
constexpr uint8_t kPinTtlMark = 0xC3;  // _FUN_SetPinTTL

// The variables `count` and `log` of FamilyScript.
constexpr int kCountVar = 7;
constexpr int kLogVar = 8;

// The names of the E-field family.
std::string EJedNames() {
  return "buffer _BUF_Stage, _BUF_RowDataIn, _BUF_RowDataOut, _BUF_Parameter, "
         "_BUF_ParameterA\nfunction _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine, "
         "_FUN_GETaBYTE, _FUN_PUTaBYTE\n";
}

class FamilyTest : public VariantTest {
 protected:
  template <class G>
  G* SelectFamily(int code, const std::string& names, const std::string& family) {
    return SelectVariant<G>(code, FamilyScript(code, names, family), "FAMILY");
  }
  // The bytes the script noted (the log runs on into the variables after it).
  static std::vector<uint8_t> Noted() {
    const int n = static_cast<int>(TKernel::BufVar(kCountVar)->Value());
    const uint8_t* bytes = TKernel::BufVar(kLogVar)->bytes;
    return std::vector<uint8_t>(bytes, bytes + n);
  }
};

TEST_F(FamilyTest, BitSortTransposesTheFirstEightBytes) {
  auto* g = SelectFamily<TPLACEGroup>(
      1023,
      "buffer _BUF_Stage\nfunction _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine, "
      "_FUN_SetPinTTL, _FUN_ClockInCol\nbuiltin _CFUN_BitSort\n",
      "");
  ASSERT_NE(g, nullptr) << shell.LogText();
  uint8_t* b = g->bufDataIn->bytes;
  const uint8_t in[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(in), std::end(in), b);
  EXPECT_EQ(g->BitSort(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // Bit k of byte i becomes bit 7 - i of byte k: twice is the mirror of the matrix.
  const uint8_t pattern[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  std::copy(std::begin(pattern), std::end(pattern), b);
  g->BitSort();
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ((b[i] >> (7 - k)) & 1, (pattern[k] >> i) & 1) << i << "," << k;
  }
}

TEST_F(FamilyTest, Mach210KeepsARowAndShiftsItOutWhenTheWalkMovesOn) {
  auto* g = SelectFamily<TPLACEGroup>(
      1023,
      "buffer _BUF_Stage\nfunction _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine, "
      "_FUN_SetPinTTL, _FUN_ClockInCol\n",
      NoteMark("_FUN_InitProgramWord", kInitMark) + NoteByte("_FUN_ClockInWord", "_BUF_DataOut") +
          NoteMark("_FUN_ProgramPLine", kPLineMark));
  ASSERT_NE(g, nullptr) << shell.LogText();
  EXPECT_EQ(PlaceRowState().width, 8);
  EXPECT_EQ(g->Mach210Program(), 0u);  // no row buffer yet
  EXPECT_EQ(gLinkError, 4);
  ASSERT_EQ(g->Mach210InitP(), 1u);
  for (uint32_t column = 0; column < 8; ++column) {
    g->bufPLine->SetValue(0);
    g->bufILine->SetValue(column);
    g->bufDataOut->SetValue(0x10 + column);
    ASSERT_EQ(g->Mach210Program(), 1u);
  }
  EXPECT_TRUE(Noted().empty()) << "row 0 is kept, not shifted";
  g->bufPLine->SetValue(1);
  g->bufILine->SetValue(0);
  g->bufDataOut->SetValue(0x55);
  ASSERT_EQ(g->Mach210Program(), 1u);
  // The row so far: its start, its columns last first, its program pulse.
  const std::vector<uint8_t> row0 = {kInitMark, 0x17, 0x16, 0x15, 0x14,
                                     0x13,      0x12, 0x11, 0x10, kPLineMark};
  EXPECT_EQ(Noted(), row0);
  EXPECT_EQ(g->bufDataOut->Byte(), 0x55);
  EXPECT_EQ(PlaceRowState().buffer[0], 0x55);
  EXPECT_EQ(PlaceRowState().buffer[1], 0x00);  // the new row starts cleared
  g->bufILine->SetValue(100);
  EXPECT_EQ(g->Mach210Program(), 0u);  // past the 100-byte row
  EXPECT_EQ(gLinkError, 6);
  // The end shifts out the row begun last.
  ASSERT_EQ(g->Mach210EndP(), 1u);
  std::vector<uint8_t> rows = row0;
  for (uint8_t b : {kInitMark, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0},
                    uint8_t{0}, uint8_t{0}, uint8_t{0x55}, kPLineMark})
    rows.push_back(b);
  EXPECT_EQ(Noted(), rows);
  EXPECT_FALSE(PlaceRowState().created);
  EXPECT_EQ(g->Mach210EndP(), 0u);  // no row buffer left
  EXPECT_EQ(gLinkError, 4);
}

// The same row buffer in the E-field family: the byte also comes back in _BUF_DataIn.
TEST_F(FamilyTest, MachRowsOfTheEFieldFamilyAreShiftedOutLikeMach210) {
  auto* g = SelectFamily<TEJedLogGroup>(1024, EJedNames(),
                                        NoteMark("_FUN_InitProgramWord", kInitMark) +
                                            NoteByte("_FUN_ClockInWord", "_BUF_DataOut") +
                                            NoteMark("_FUN_ProgramPLine", kPLineMark));
  ASSERT_NE(g, nullptr) << shell.LogText();
  EXPECT_EQ(EJedRowState().width, 8);
  EXPECT_EQ(g->MachProgram(), 0u);
  EXPECT_EQ(gLinkError, 4);
  ASSERT_EQ(g->MachInitP(), 1u);
  for (uint32_t column = 0; column < 8; ++column) {
    g->bufPLine->SetValue(0);
    g->bufILine->SetValue(column);
    g->bufDataOut->SetValue(0x20 + column);
    g->bufDataIn->SetValue(0);
    ASSERT_EQ(g->MachProgram(), 1u);
    EXPECT_EQ(g->bufDataIn->Byte(), 0x20 + column);
  }
  EXPECT_TRUE(Noted().empty()) << "row 0 is kept, not shifted";
  g->bufILine->SetValue(99);
  ASSERT_EQ(g->MachProgram(), 1u);  // the last of the 100 bytes
  g->bufILine->SetValue(100);
  EXPECT_EQ(g->MachProgram(), 0u);
  EXPECT_EQ(gLinkError, 6);
  ASSERT_EQ(g->MachEndP(), 1u);
  EXPECT_EQ(Noted(), (std::vector<uint8_t>{kInitMark, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21,
                                           0x20, kPLineMark}));
  EXPECT_FALSE(EJedRowState().created);
  EXPECT_EQ(g->MachEndP(), 0u);
  EXPECT_EQ(gLinkError, 4);
}

TEST_F(FamilyTest, Mach435MovesFourColumnsInTheShiftedRowsAndShiftsNinetyNineBytes) {
  auto* g = SelectFamily<TPLACEGroup>(
      1023,
      "buffer _BUF_Stage\nfunction _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine, "
      "_FUN_SetPinTTL, _FUN_ClockInCol\n",
      NoteByte("_FUN_ClockInCol", "_BUF_DataOut") + NoteMark("_FUN_SetPinTTL", kPinTtlMark));
  ASSERT_NE(g, nullptr) << shell.LogText();
  EXPECT_EQ(g->Mach435Buffer(), 0u);
  EXPECT_EQ(gLinkError, 4);
  ASSERT_EQ(g->Mach435NewBuffer(), 1u);
  struct Case {
    uint32_t row, column;
    size_t byte;
  };
  for (const Case& c : {Case{70, 13, 17}, Case{66, 2, 6}, Case{79, 79, 83}, Case{65, 13, 13},
                        Case{80, 24, 24}, Case{70, 14, 14}}) {
    g->bufPLine->SetValue(c.row);
    g->bufILine->SetValue(c.column);
    g->bufDataOut->SetValue(0x5A);
    ASSERT_EQ(g->Mach435Buffer(), 1u);
    EXPECT_EQ(PlaceRowState().buffer[c.byte], 0x5A) << c.row << "," << c.column;
    PlaceRowState().buffer[c.byte] = 0xFF;
  }
  g->bufPLine->SetValue(0);
  g->bufILine->SetValue(99);
  EXPECT_EQ(g->Mach435Buffer(), 0u);
  EXPECT_EQ(gLinkError, 6);
  PlaceRowState().buffer[98] = 0x01;
  PlaceRowState().buffer[0] = 0x02;
  g->bufDataOut->SetValue(0xC3);
  ASSERT_EQ(g->Mach435PutARow(), 1u);
  // Last column first; the pins go to TTL levels before the first column.
  const std::vector<uint8_t> noted = Noted();
  ASSERT_EQ(noted.size(), 100u);
  EXPECT_EQ(noted.front(), 0x01);
  EXPECT_EQ(std::count(noted.begin(), noted.end(), kPinTtlMark), 1);
  EXPECT_EQ(noted[98], kPinTtlMark);
  EXPECT_EQ(noted.back(), 0x02);
  EXPECT_EQ(g->bufDataOut->Byte(), 0xC3);
  EXPECT_EQ(PlaceRowState().buffer[98], 0xFF);
}

TEST_F(FamilyTest, Mach436BytesLieInEightPlanesOfItsBitArray) {
  auto* g = SelectFamily<TEJedLogGroup>(1024, EJedNames(), "");
  ASSERT_NE(g, nullptr) << shell.LogText();
  EXPECT_EQ(g->Mach436PutAByte(), 0u);
  EXPECT_EQ(gLinkError, 4);
  ASSERT_EQ(g->Mach436NewBuffer(), 1u);
  TRowBufferState& s = EJedRowState();
  g->bufPLine->SetValue(10);
  g->bufILine->SetValue(5);
  g->bufDataOut->SetValue(0x7E);  // bits 7 and 0 clear: planes 0 and 7
  ASSERT_EQ(g->Mach436PutAByte(), 1u);
  EXPECT_EQ(s.buffer[0], 0xFF & ~(1 << 5));                // bit 5
  EXPECT_EQ(s.buffer[698 / 8], 0xFF & ~(1 << (698 % 8)));  // bit 5 + 99 x 7
  ASSERT_EQ(g->Mach436GetAByte(), 1u);
  EXPECT_EQ(g->bufDataIn->Byte(), 0x7E);
  // In rows 66 to 79 the listed columns move four to the left when written, not when read.
  g->bufPLine->SetValue(70);
  g->bufILine->SetValue(19);
  g->bufDataOut->SetValue(0x00);
  ASSERT_EQ(g->Mach436ResetBuffer(), 1u);
  ASSERT_EQ(g->Mach436PutAByte(), 1u);
  g->bufILine->SetValue(15);
  ASSERT_EQ(g->Mach436GetAByte(), 1u);
  EXPECT_EQ(g->bufDataIn->Byte(), 0x00);
  g->bufILine->SetValue(19);
  ASSERT_EQ(g->Mach436GetAByte(), 1u);
  EXPECT_EQ(g->bufDataIn->Byte(), 0xFF);
  // Bits, with the inversion of _BUF_ParameterA.
  g->bufILine->SetValue(791);
  g->bufDataOut->SetValue(0);
  ASSERT_EQ(g->Mach436PutABit(), 1u);
  ASSERT_EQ(g->Mach436GetABit(), 1u);
  EXPECT_EQ(g->bufDataIn->Byte(), 0xFE);
  g->parameterA->SetValue(1);
  ASSERT_EQ(g->Mach436GetABit(), 1u);
  EXPECT_EQ(g->bufDataIn->Byte(), 0xFF);
  // Outside the array.
  for (uint32_t b : {792u}) {
    g->bufILine->SetValue(b);
    EXPECT_EQ(g->Mach436GetABit(), 0u);
    EXPECT_EQ(gLinkError, 6);
  }
  g->bufPLine->SetValue(0);
  g->bufILine->SetValue(99);
  EXPECT_EQ(g->Mach436GetAByte(), 0u);
  EXPECT_EQ(gLinkError, 6);
}

// Every routine of the 99-byte MACH4 rows takes the cells inside its row and refuses the first
// cell past it (error 6), and needs its row buffer (error 4).
TEST_F(FamilyTest, TheMach4RoutinesRefuseCellsPastTheirRows) {
  auto* e = SelectFamily<TEJedLogGroup>(1024, EJedNames(), "");
  ASSERT_NE(e, nullptr) << shell.LogText();
  using Routine = uint32_t (TEJedLogGroup::*)();
  struct Case {
    const char* name;
    Routine routine;
    uint32_t line, cell;
    uint32_t result;
    int16_t error;
  };
  const Case cases[] = {
      {"GETaBIT 791", &TEJedLogGroup::Mach436GetABit, 0, 791, 1, 0},
      {"GETaBIT 792", &TEJedLogGroup::Mach436GetABit, 0, 792, 0, 6},
      {"PUTaBIT 791", &TEJedLogGroup::Mach436PutABit, 0, 791, 1, 0},
      {"PUTaBIT 792", &TEJedLogGroup::Mach436PutABit, 0, 792, 0, 6},
      {"PUTaBIT far past", &TEJedLogGroup::Mach436PutABit, 0, 100000, 0, 6},
      {"GETaBYTE 98", &TEJedLogGroup::Mach436GetAByte, 0, 98, 1, 0},
      {"GETaBYTE 99", &TEJedLogGroup::Mach436GetAByte, 0, 99, 0, 6},
      {"PUTaBYTE 98", &TEJedLogGroup::Mach436PutAByte, 0, 98, 1, 0},
      {"PUTaBYTE 99", &TEJedLogGroup::Mach436PutAByte, 0, 99, 0, 6},
      {"PUTaBYTE 99 in a shifted row", &TEJedLogGroup::Mach436PutAByte, 70, 99, 0, 6},
      {"PUTaBYTE 96 in a shifted row: 92", &TEJedLogGroup::Mach436PutAByte, 79, 96, 1, 0},
  };
  ASSERT_EQ(e->Mach436NewBuffer(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e->bufPLine->SetValue(c.line);
    e->bufILine->SetValue(c.cell);
    e->bufDataOut->SetValue(0);
    gLinkError = 0;
    EXPECT_EQ((e->*c.routine)(), c.result);
    EXPECT_EQ(gLinkError, c.error);
  }
  // What the accepted writes cleared: bit 791, and the eight planes of bytes 98 and 92.
  TRowBufferState& s = EJedRowState();
  std::vector<uint8_t> expected(99, 0xFF);
  for (uint32_t bit : {791u, 98u, 92u}) {
    for (uint32_t k = 0; k < (bit == 791 ? 1u : 8u); ++k) {
      const uint32_t n = bit + 99 * k;
      expected[n / 8] = static_cast<uint8_t>(expected[n / 8] & ~(1u << (n % 8)));
    }
  }
  EXPECT_EQ(s.buffer, expected);

  // Without the row buffer.
  ASSERT_EQ(e->Mach436DeleteBuffer(), 1u);
  for (Routine r : {&TEJedLogGroup::Mach436GetABit, &TEJedLogGroup::Mach436PutABit,
                    &TEJedLogGroup::Mach436GetAByte, &TEJedLogGroup::Mach436PutAByte,
                    &TEJedLogGroup::Mach436GetARow, &TEJedLogGroup::Mach436PutARow,
                    &TEJedLogGroup::Mach436ResetBuffer}) {
    e->bufILine->SetValue(0);
    gLinkError = 0;
    EXPECT_EQ((e->*r)(), 0u);
    EXPECT_EQ(gLinkError, 4);
  }
}

TEST_F(FamilyTest, TheMach435BufferTakesTheColumnsOfItsRow) {
  auto* g = SelectFamily<TPLACEGroup>(
      1023,
      "buffer _BUF_Stage\nfunction _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine, "
      "_FUN_SetPinTTL, _FUN_ClockInCol\n",
      "");
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_EQ(g->Mach435NewBuffer(), 1u);
  struct Case {
    uint32_t line, column, result;
    int16_t error;
  };
  for (const Case& c : {Case{0, 98, 1, 0}, Case{0, 99, 0, 6}, Case{0, 255, 0, 6},
                        Case{70, 79, 1, 0}, Case{80, 98, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.line << "," << c.column);
    g->bufPLine->SetValue(c.line);
    g->bufILine->SetValue(c.column);
    gLinkError = 0;
    EXPECT_EQ(g->Mach435Buffer(), c.result);
    EXPECT_EQ(gLinkError, c.error);
  }
  ASSERT_EQ(g->Mach435DeleteBuffer(), 1u);
  EXPECT_EQ(g->Mach435PutARow(), 0u);
  EXPECT_EQ(gLinkError, 4);
}

// The MACH4 rows 66 to 79 hold eight columns four places off: MACH435 writes each listed column
// four places on, MACH436 four places back; the columns beside them, and the same columns in
// rows 65 and 80, stay where they are.
TEST_F(FamilyTest, TheMach4ShiftedRowsMoveEachListedColumn) {
  auto* place = SelectFamily<TPLACEGroup>(
      1023,
      "buffer _BUF_Stage\nfunction _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine, "
      "_FUN_SetPinTTL, _FUN_ClockInCol\n",
      "");
  ASSERT_NE(place, nullptr) << shell.LogText();
  ASSERT_EQ(place->Mach435NewBuffer(), 1u);
  const uint32_t listed435[] = {2, 13, 24, 35, 46, 57, 68, 79};
  for (uint32_t row : {65u, 66u, 79u, 80u}) {
    const bool shifted = row != 65 && row != 80;
    for (uint32_t listed : listed435) {
      for (uint32_t column : {listed - 1, listed, listed + 1}) {
        SCOPED_TRACE(testing::Message() << "MACH435 row " << row << ", column " << column);
        std::fill(PlaceRowState().buffer.begin(), PlaceRowState().buffer.end(), 0xFF);
        place->bufPLine->SetValue(row);
        place->bufILine->SetValue(column);
        place->bufDataOut->SetValue(0x3C);
        ASSERT_EQ(place->Mach435Buffer(), 1u);
        std::vector<uint8_t> expected(99, 0xFF);
        expected[shifted && column == listed ? column + 4 : column] = 0x3C;
        EXPECT_EQ(PlaceRowState().buffer, expected);
      }
    }
  }

  auto* e = SelectFamily<TEJedLogGroup>(1024, EJedNames(), "");
  ASSERT_NE(e, nullptr) << shell.LogText();
  ASSERT_EQ(e->Mach436NewBuffer(), 1u);
  const uint32_t listed436[] = {19, 30, 41, 52, 63, 74, 85, 96};
  for (uint32_t row : {65u, 66u, 79u, 80u}) {
    const bool shifted = row != 65 && row != 80;
    for (uint32_t listed : listed436) {
      for (uint32_t column : {listed - 1, listed, listed + 1}) {
        SCOPED_TRACE(testing::Message() << "MACH436 row " << row << ", column " << column);
        ASSERT_EQ(e->Mach436ResetBuffer(), 1u);
        e->bufPLine->SetValue(row);
        e->bufILine->SetValue(column);
        e->bufDataOut->SetValue(0x7F);  // plane 0 only
        ASSERT_EQ(e->Mach436PutAByte(), 1u);
        const uint32_t bit = shifted && column == listed ? column - 4 : column;
        std::vector<uint8_t> expected(99, 0xFF);
        expected[bit / 8] = static_cast<uint8_t>(0xFF & ~(1u << (bit % 8)));
        EXPECT_EQ(EJedRowState().buffer, expected);
      }
    }
  }
}

// Every script function the row routines call runs under a time limit of 10 s: the flush of a
// "mach210" or "mach" row (its start, a clock-in per column, its programming), the 99 columns
// of a MACH435 row with the pins set to TTL first, the 99 bytes read and written of a MACH436
// row.
TEST_F(FamilyTest, TheRowRoutinesCallEveryScriptFunctionUnderTenSeconds) {
  const auto body = [](const char* function) {
    return std::string("  function ") + function + " {\n    NOP\n  }\n";
  };
  const std::string rowFunctions =
      body("_FUN_InitProgramWord") + body("_FUN_ClockInWord") + body("_FUN_ProgramPLine");
  auto* place = SelectFamily<TPLACEGroup>(
      1023,
      "buffer _BUF_Stage\nfunction _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine, "
      "_FUN_SetPinTTL, _FUN_ClockInCol\n",
      rowFunctions + body("_FUN_SetPinTTL") + body("_FUN_ClockInCol"));
  ASSERT_NE(place, nullptr) << shell.LogText();
  {
    PacketDeadlineTrace trace(box());
    ASSERT_EQ(place->Mach210InitP(), 1u);
    for (uint32_t line : {0u, 1u}) {
      place->bufPLine->SetValue(line);
      place->bufILine->SetValue(3);
      ASSERT_EQ(place->Mach210Program(), 1u);
    }
    ASSERT_EQ(place->Mach210EndP(), 1u);
    ASSERT_EQ(place->Mach435NewBuffer(), 1u);
    ASSERT_EQ(place->Mach435PutARow(), 1u);
    // Two flushes of 8 columns, a MACH435 row of 99 columns.
    EXPECT_EQ(trace.blocks, std::vector<int16_t>(2 * (1 + 8 + 1) + 1 + 99, 10));
  }

  auto* e = SelectFamily<TEJedLogGroup>(
      1024, EJedNames(), rowFunctions + body("_FUN_GETaBYTE") + body("_FUN_PUTaBYTE"));
  ASSERT_NE(e, nullptr) << shell.LogText();
  PacketDeadlineTrace trace(box());
  ASSERT_EQ(e->MachInitP(), 1u);
  for (uint32_t line : {0u, 1u}) {
    e->bufPLine->SetValue(line);
    e->bufILine->SetValue(3);
    ASSERT_EQ(e->MachProgram(), 1u);
  }
  ASSERT_EQ(e->MachEndP(), 1u);
  ASSERT_EQ(e->Mach436NewBuffer(), 1u);
  ASSERT_EQ(e->Mach436GetARow(), 1u);
  ASSERT_EQ(e->Mach436PutARow(), 1u);
  EXPECT_EQ(trace.blocks, std::vector<int16_t>(2 * (1 + 8 + 1) + 99 + 99, 10));
}

// A row wider than the buffer the script made cannot be flushed: the program step that moves
// to the next row fails there, as the last row's flush does, and sends no column.
TEST_F(FamilyTest, ARowWiderThanItsBufferFailsTheStepThatFlushesIt) {
  const auto body = [](const char* function) {
    return std::string("  function ") + function + " {\n    NOP\n  }\n";
  };
  auto* e = SelectFamily<TEJedLogGroup>(1024, EJedNames(),
                                        body("_FUN_InitProgramWord") + body("_FUN_ClockInWord") +
                                            body("_FUN_ProgramPLine") + body("_FUN_GETaBYTE") +
                                            body("_FUN_PUTaBYTE"));
  ASSERT_NE(e, nullptr) << shell.LogText();
  ASSERT_EQ(e->MachInitP(), 1u);
  TRowBufferState& s = EJedRowState();
  s.width = static_cast<uint16_t>(s.buffer.size() + 1);
  e->bufPLine->SetValue(0);
  e->bufILine->SetValue(3);
  ASSERT_EQ(e->MachProgram(), 1u);
  PacketDeadlineTrace trace(box());
  e->bufPLine->SetValue(1);
  EXPECT_EQ(e->MachProgram(), 0u) << "the row that could not be flushed was passed";
  EXPECT_EQ(trace.blocks, std::vector<int16_t>{}) << "a column sent";
  EXPECT_EQ(e->MachEndP(), 0u);
}

TEST_F(FamilyTest, Mach436RowsMoveThroughTheScriptsByteFunctions) {
  auto* g = SelectFamily<TEJedLogGroup>(
      1024, EJedNames(),
      "  function _FUN_GETaBYTE {\n    MOVE_BYTES _BUF_RowDataIn, 0, count, 0, 1\n"
      "    MOVE_BYTES_DV log, count, _BUF_Parameter, 0, 1\n    INC count\n  }\n" +
          NoteByte("_FUN_PUTaBYTE", "_BUF_RowDataOut"));
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_EQ(g->Mach436NewBuffer(), 1u);
  ASSERT_EQ(g->Mach436GetARow(), 1u);
  TRowBufferState& s = EJedRowState();
  EXPECT_EQ(s.buffer[98], 0);  // read last column first
  EXPECT_EQ(s.buffer[0], 98);
  const std::vector<uint8_t> parameter = Noted();
  ASSERT_EQ(parameter.size(), 99u);
  EXPECT_EQ(std::count(parameter.begin(), parameter.end(), 1), 1);
  EXPECT_EQ(parameter.back(), 1);  // _BUF_Parameter 1 only for the last byte
  TKernel::BufVar(kCountVar)->SetValue(0);
  g->parameterA->SetValue(1);
  ASSERT_EQ(g->Mach436PutARow(), 1u);
  const std::vector<uint8_t> out = Noted();
  ASSERT_EQ(out.size(), 99u);
  EXPECT_EQ(out[0], static_cast<uint8_t>(~98));  // first column first, inverted
  EXPECT_EQ(out[98], 0xFF);
  EXPECT_EQ(s.buffer[0], 0xFF);
}

// A row goes out byte by byte with _BUF_Parameter 1 for its last byte only, as it comes in,
// whatever the parameter held before.
TEST_F(FamilyTest, Mach436RowsGoOutWithTheParameterOnTheLastByteOnly) {
  auto* g = SelectFamily<TEJedLogGroup>(
      1024, EJedNames(),
      "  function _FUN_GETaBYTE {\n    NOP\n  }\n" + NoteByte("_FUN_PUTaBYTE", "_BUF_Parameter"));
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_EQ(g->Mach436NewBuffer(), 1u);
  g->parameter->SetValue(1);
  ASSERT_EQ(g->Mach436PutARow(), 1u);
  std::vector<uint8_t> lastOnly(99, 0);
  lastOnly.back() = 1;
  EXPECT_EQ(Noted(), lastOnly);
}

TEST_F(FamilyTest, TheEFieldAndUserCodeMapsAreWalkedAfterTheMainMap) {
  std::string script = FamilyScript(1024, EJedNames(), "");
  script = Replaced(script, "  fusecode C\n", "  fusecode C\n  efield 64, C\n  ufield 64, C\n");
  auto* g = SelectVariant<TEJedLogGroup>(1024, script, "FAMILY");
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_NE(g->eFieldMap, nullptr);
  ASSERT_NE(g->userCodeMap, nullptr);
  shell.Clear();
  EXPECT_EQ(g->RunOperation(kModePostProgram, "Walking"), 1) << shell.LogText();
  std::vector<std::string> titles;
  for (const ShellEvent& e : shell.events) {
    if (e.kind == ShellEvent::kWorkShown) titles.push_back(e.text);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Walking", "E-Field Walking", "User-Code Walking"}));
  g->EndDevice();
  // A mismatch in the main map ends the operation there: no later map walks over its verdict.
  gMainBuffer->SetByte(0, 1);
  g->fuseMap->LinearToMap();
  shell.Clear();
  EXPECT_EQ(g->RunOperation(kModeVerify, "Verifying"), 0);
  EXPECT_TRUE(shell.Logged("Verify error !")) << shell.LogText();
  titles.clear();
  for (const ShellEvent& e : shell.events) {
    if (e.kind == ShellEvent::kWorkShown) titles.push_back(e.text);
  }
  EXPECT_EQ(titles, std::vector<std::string>{"Verifying"});
  g->EndDevice();
}

// The walk hands a record to the script in 32-byte variables: a fuse code with wider records
// is refused when the device is selected.
TEST_F(FamilyTest, AFuseCodeWithRecordsWiderThanTheScriptsVariablesIsRefused) {
  std::string script = FamilyScript(1025,
                                    "buffer _BUF_Signature\nsetting _VAR_RETRY, _VAR_ERS_RTY\n"
                                    "function _FUN_PostConfig\n",
                                    "  setting _VAR_RETRY = 1\n  setting _VAR_ERS_RTY = 1\n");
  script = Replaced(script, "  section O, start 0, count 64\n",
                    "  section O, start 0, count 63\n  start 263, count 1\n");
  EXPECT_EQ(SelectVariant<TXC95Group>(1025, script, "FAMILY"), nullptr);
  EXPECT_EQ(shell.Boxes(), (std::vector<std::string>{
                               "A record of the fuse map of FAMILY holds 33 bytes of fuses; the "
                               "script's variables hold 32 !"}));
}

TEST_F(FamilyTest, ABuiltInCallInAFamilyWithoutRoutinesIsAMissingFunction) {
  auto* g = SelectFamily<TPALGroup>(1021, "function _FUN_SORT\nbuiltin _CFUN_BitSort\n",
                                    "  bind _FUN_SORT = builtin _CFUN_BitSort\n");
  ASSERT_NE(g, nullptr) << shell.LogText();
  EXPECT_EQ(gCFunTable, nullptr);
  EXPECT_EQ(TKernel::CallFunction(8, 10), 0u);  // _FUN_SORT
  EXPECT_EQ(gLinkError, kLinkNoFunction);
}

TEST_F(FamilyTest, TheSecondPalFamilyVerifiesAtLowAndHighMargin) {
  auto* g = SelectFamily<T2ndPALGroup>(1022, "setting _VAR_MarginVer \"Margin\"\n",
                                       "  setting _VAR_MarginVer = 7\n");
  ASSERT_NE(g, nullptr) << shell.LogText();
  ASSERT_NE(gMarginVerifyRef, nullptr);
  // Fuses that read as the script's empty load answers: every fuse 0.
  std::vector<uint8_t> zeros(64, 0);
  gMainBuffer->Write(zeros.data(), 0, 64);
  g->fuseMap->LinearToMap();
  // The margin each pass runs with, as its title is logged.
  std::vector<int32_t> margins;
  shell.onEvent = [&margins](const ShellEvent& e) {
    if (e.kind == ShellEvent::kLog && e.text.find("margin voltage") != std::string::npos)
      margins.push_back(*gMarginVerifyRef);
  };
  ASSERT_EQ(Command(&TProgramableDevGroup::Verify), 1) << shell.LogText();
  shell.onEvent = nullptr;
  EXPECT_EQ(margins, (std::vector<int32_t>{0, 1}));
  const std::vector<std::string> info = shell.LogLines(kMsgInfo);
  EXPECT_EQ(FirstOf(info, 2), (std::vector<std::string>{"Verifying at low margin voltage",
                                                        "Verifying at high margin voltage"}));
  EXPECT_EQ(*gMarginVerifyRef, 1);
}

// ---- The device's reset after a walk that ends early ---------------------------------------

// The sample GAL script as the plain JEDEC group (1019) and as the extended one (1024): a read
// cancelled in the middle of its walk. The extended group resets the device after every walk
// that started, the plain one only after a walk that ran to its end; a device not reset is
// still in edit mode when the power-off comes.
class WalkResetTest : public VariantTest {};

TEST_F(WalkResetTest, OnlyTheExtendedGroupResetsTheDeviceAfterACancelledWalk) {
  struct Case {
    int code;
    SocketAfter after;
    int leftInEditMode;
  };
  const Case cases[] = {{1019, SocketAfter::kDeadNotReset, 1}, {1024, SocketAfter::kDead, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    box().Remove();
    auto chip = std::make_unique<SimGal16V8>();
    SimGal16V8* gal = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    const std::string script =
        Replaced(ReadFileText(SourceDir() + "/data/group_1019.zxs"), "group 1019\n",
                 "group " + std::to_string(c.code) + "\n" + (c.code == 1024 ? EJedNames() : ""));
    ASSERT_NE(SelectVariant<TJedLogGroup>(c.code, script, "GAL16V8"), nullptr) << shell.LogText();
    shell.cancelAtPoll = shell.polls + 3;
    EXPECT_EQ(Command(&TProgramableDevGroup::Read, c.after), 0);
    EXPECT_TRUE(shell.Logged("User break !")) << shell.LogText();
    EXPECT_EQ(gal->LeftInProgramMode(), c.leftInEditMode);
  }
}

// ---- The XC95 group
// ------------------------------------------------------------------------------

// The sample script as an XC95 family: a signature, retry counts, and programming without the
// read-back (the program-verify pass finds the faults).
std::string Xc95Script(int retries, int eraseRetries) {
  std::string text = ReadFileText(SourceDir() + "/data/group_1019.zxs");
  text = Replaced(text, "group 1019", "group 1025");
  text = Replaced(text, "buffer   _BUF_Mode, frame, data, blank, secured",
                  "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Signature");
  text = Replaced(text, "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
                  "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_RETRY, "
                  "_VAR_ERS_RTY\nfunction _FUN_PostConfig");
  text = Replaced(text, "  setting _VAR_TVS  = 1.0ms\n",
                  "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_RETRY = " + std::to_string(retries) +
                      "\n  setting _VAR_ERS_RTY = " + std::to_string(eraseRetries) + "\n");
  text = Replaced(text, "    PIN       SDOUT, OFF\n  }\n\n  ; Power off",
                  "    PIN       SDOUT, OFF\n    LOAD_BYTES _BUF_Signature, \"XC9536\", 0\n  }\n\n"
                  "  ; Power off");
  text = Replaced(text, "    PIN_PULSE       STB, _VAR_TPW, LOW\n    CALL            _FUN_LOAD\n",
                  "    PIN_PULSE       STB, _VAR_TPW, LOW\n");
  return text;
}

class Xc95Test : public GalTest {
 protected:
  void SetUp() override {}
  void Start(int retries, int eraseRetries) {
    auto chip = std::make_unique<SimGal16V8>();
    gal = chip.get();
    ASSERT_TRUE(box().Insert(std::move(chip)));
    ASSERT_NE(SelectVariant<TXC95Group>(1025, Xc95Script(retries, eraseRetries), "GAL16V8"),
              nullptr)
        << shell.LogText();
    shell.Clear();
  }
  TXC95Group* xc95() { return dynamic_cast<TXC95Group*>(gCurrentGroup); }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const ShellEvent& e : shell.events) {
      if (e.kind == ShellEvent::kWorkShown) titles.push_back(e.text);
    }
    return titles;
  }
};

// The configuration sheet of a device with a mapped set: over the set's pages when it has them
// (set 3, two pages), as one sheet otherwise (set 1). The script's step after the sheet (which
// counts in `confirmed`) runs on OK only.
TEST_F(Xc95Test, TheConfigurationSheetsAnswerDecidesWhetherTheScriptActsOnIt) {
  struct Case {
    int set;
    int answer;
    const char* sheet;
  };
  const Case cases[] = {{3, 1, "RunEOptionsPages"},
                        {3, 0, "RunEOptionsPages"},
                        {1, 1, "RunEOptionsDialog"},
                        {1, 0, "RunEOptionsDialog"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sheet) + (c.answer ? ", OK" : ", Cancel"));
    const std::string script =
        Replaced(Replaced(Xc95Script(1, 1), "secured, _BUF_Signature\n",
                          "secured, _BUF_Signature, confirmed\n"),
                 "family GAL {\n",
                 "family GAL {\n  config " + std::to_string(c.set) +
                     "\n  function _FUN_PostConfig {\n    INC confirmed\n  }\n");
    ASSERT_NE(SelectVariant<TXC95Group>(1025, script, "GAL16V8"), nullptr) << shell.LogText();
    TKernelBuf* confirmed = TKernel::BufVar(12);
    confirmed->SetValue(0);
    ui.calls.clear();
    ui.answers = {c.answer};
    xc95()->Configuration();
    EXPECT_EQ(ui.calls, std::vector<std::string>{c.sheet});
    EXPECT_EQ(confirmed->Value(), static_cast<uint32_t>(c.answer));
  }
}

// The steps after programming (verify, function test, security fuse) never follow a program
// that did not verify.
TEST_F(Xc95Test, AProgramThatNeverVerifiesIsRetriedWithItsTitlesAndFails) {
  Start(3, 1);
  LoadDesign();
  gal->StickFuse(32 * 1 + 0, 1);  // a fuse the design connects stays open
  for (const uint32_t flags :
       {uint32_t{LOGOPT_PROGRAM},
        uint32_t{LOGOPT_PROGRAM | LOGOPT_VERIFY | LOGOPT_FUNCTION_TEST | LOGOPT_SECURE}}) {
    SCOPED_TRACE(flags);
    Options().optionFlags = flags;
    shell.Clear();
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), 0);
    EXPECT_EQ(Titles(), (std::vector<std::string>{
                            "Programming...", "Margin Verifying 1 ",
                            "Vfy Fail, Retry Program 2 (MAX=3)", "Margin Verifying 2 ",
                            "Vfy Fail, Retry Program 3 (MAX=3)", "Margin Verifying 3 "}));
    const std::vector<std::string> errors = shell.LogLines(kMsgError);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Verify error !"), 3);
    ASSERT_FALSE(errors.empty()) << shell.LogText();
    EXPECT_EQ(errors.back(), "Program Error !");
    EXPECT_FALSE(shell.Logged("Security fuse programming...")) << shell.LogText();
    EXPECT_FALSE(gal->Secured());
    EXPECT_EQ(xc95()->VerifyFlag, 0);
  }
  // As an operation of its own, a program-verify pass that does not match fails.
  EXPECT_EQ(xc95()->RunOperation(kModeProgramVerify, "Margin Verifying"), 0);
  xc95()->EndDevice();
}

TEST_F(Xc95Test, AProgramThatVerifiesEndsItsAttempts) {
  Start(3, 1);
  LoadDesign();
  Options().optionFlags = LOGOPT_PROGRAM;
  shell.Clear();
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Programming...", "Margin Verifying 1 "}));
  EXPECT_EQ(gal->Fuses(), GalDesign());
}

// A program-verify pass the script cannot finish fails the command at once: no retry, no
// "Program Error !" (the pass did not find a fault), and no verify step after it.
TEST_F(Xc95Test, AProgramVerifyPassTheScriptCannotFinishFailsTheProgram) {
  auto chip = std::make_unique<SimGal16V8>();
  gal = chip.get();
  ASSERT_TRUE(box().Insert(std::move(chip)));
  const std::string script = Replaced(Xc95Script(3, 1), "  function _FUN_LOAD {\n",
                                      "  function _FUN_LOAD {\n    IF _BUF_Mode == 3\n"
                                      "      SET_ERROR 6, 1\n      RETURN 0\n    ENDIF\n");
  ASSERT_NE(SelectVariant<TXC95Group>(1025, script, "GAL16V8"), nullptr) << shell.LogText();
  LoadDesign();
  Options().optionFlags = LOGOPT_PROGRAM | LOGOPT_VERIFY;
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Program, SocketAfter::kDeadNotReset), 0);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Programming...", "Margin Verifying 1 "}));
  EXPECT_TRUE(shell.Logged("Device code unmatched !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Program Error !"));
  EXPECT_EQ(gal->Fuses(), GalDesign()) << "the program pass itself went through";
}

// The blank check's verdict is the command's: a device that is not blank fails it.
// The XC95 family asks before it programs a device that is not blank: Cancel leaves it as it
// was, OK erases it and programs the design.
TEST_F(Xc95Test, ADeviceThatIsNotBlankIsProgrammedOnlyAfterOk) {
  Start(1, 1);
  LoadDesign();
  Options().optionFlags = LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM;
  for (const auto& [answer, result] : {std::pair{kIdCancel, 0}, std::pair{kIdOk, 1}}) {
    SCOPED_TRACE(answer);
    gal->Erase();
    gal->SetCell(2, 0, 0);
    const std::vector<uint8_t> before = gal->Fuses();
    shell.Clear();
    shell.boxAnswers = {answer};
    EXPECT_EQ(Command(&TProgramableDevGroup::Program), result) << shell.LogText();
    EXPECT_EQ(shell.Boxes(),
              std::vector<std::string>{"Device is not blank, do you still want to program ?"});
    EXPECT_EQ(gal->Fuses(), result ? GalDesign() : before);
  }
}

TEST_F(Xc95Test, ABlankCheckOfAProgrammedDeviceFails) {
  Start(1, 1);
  gal->SetCell(2, 0, 0);
  EXPECT_EQ(Command(&TProgramableDevGroup::BlankCheck), 0);
  EXPECT_TRUE(shell.Logged("Device is not blank !"));
  EXPECT_FALSE(shell.Logged("Blank check complete."));
  EXPECT_EQ(xc95()->BlankFlag, 0);
}

// Erase retries while the blank check fails, and stops at the first one that passes.
TEST_F(Xc95Test, AnEraseIsRetriedUntilTheDeviceIsBlankOrItsAttemptsEnd) {
  struct Case {
    const char* name;
    bool stuck;
    int result;
    int erases;
  };
  for (const Case& c :
       {Case{"a cell no erase sets", true, 0, 2}, Case{"blank at once", false, 1, 1}}) {
    SCOPED_TRACE(c.name);
    Start(1, 2);
    gal->SetCell(2, 0, 0);
    if (c.stuck) gal->StickBit(4, 0, 3, 0);
    Options().optionFlags = 0;
    EXPECT_EQ(Command(&TProgramableDevGroup::Erase), c.result) << shell.LogText();
    const std::vector<std::string> results = shell.LogLines(kMsgResult);
    EXPECT_EQ(std::find(results.begin(), results.end(), "Blank Fail, Retry Erasing 2 (MAX=2)") !=
                  results.end(),
              c.stuck)
        << shell.LogText();
    EXPECT_EQ(shell.Logged("Retry Blank Checking 2 "), c.stuck);
    EXPECT_EQ(shell.Logged("Erase complete."), !c.stuck);
    EXPECT_EQ(gal->GetStats().erases, c.erases);
    box().Remove();
  }
}

TEST_F(Xc95Test, ANewCommandStartsFromABlankDevice) {
  Start(1, 1);
  // A blank check that found the device programmed...
  gal->SetCell(2, 0, 0);
  Command(&TProgramableDevGroup::BlankCheck);
  ASSERT_EQ(xc95()->BlankFlag, 0);
  // ... does not make a later Program (without a blank check) erase an erased device.
  gal->Erase();
  const int erases = gal->GetStats().erases;
  LoadDesign();
  Options().optionFlags = LOGOPT_PROGRAM;
  ASSERT_EQ(Command(&TProgramableDevGroup::Program), 1) << shell.LogText();
  EXPECT_EQ(gal->GetStats().erases, erases);
}

// A pass whose device does not start (an empty socket the operator aborts at, a device
// inserted backwards) runs no walk: no pass's progress dialog opens, nothing is programmed or
// erased, and the command fails.
TEST_F(Xc95Test, APassWhoseDeviceDoesNotStartRunsNoWalk) {
  struct Case {
    const char* what;
    bool present;
    uint32_t insertionTest;
    const char* line;
  };
  const Case cases[] = {
      {"an empty socket, aborted", false, LOGOPT_INSERTION_TEST, "No device on socket !"},
      {"a device inserted backwards", true, 0, "Device inserted backwards or damaged already!"},
  };
  struct Step {
    const char* what;
    int (TProgramableDevGroup::*slot)();
    uint32_t flags;
  };
  const Step steps[] = {{"read", &TProgramableDevGroup::Read, 0},
                        {"blank check", &TProgramableDevGroup::BlankCheck, 0},
                        {"program", &TProgramableDevGroup::Program, LOGOPT_PROGRAM},
                        {"program after a blank check", &TProgramableDevGroup::Program,
                         LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM | LOGOPT_VERIFY},
                        {"verify", &TProgramableDevGroup::Verify, 0},
                        {"erase", &TProgramableDevGroup::Erase, LOGOPT_BLANK_CHECK}};
  Start(2, 2);
  LoadDesign();
  box().Remove();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.present) {
      auto chip = std::make_unique<SimGal16V8>();
      gal = chip.get();
      ASSERT_TRUE(box().Insert(std::move(chip), SimPlacement::Reversed()));
    }
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      Options().optionFlags = s.flags | c.insertionTest;
      shell.Clear();
      shell.boxAnswers = {kIdAbort};
      EXPECT_EQ(Command(s.slot), 0) << shell.LogText();
      EXPECT_TRUE(shell.Logged(c.line)) << shell.LogText();
      EXPECT_EQ(Titles(), std::vector<std::string>{}) << "a pass ran";
      EXPECT_FALSE(shell.Logged("Signature String"));
      if (c.present) {
        EXPECT_EQ(gal->GetStats().programs, 0);
        EXPECT_EQ(gal->GetStats().erases, 0);
      }
    }
  }
}

TEST_F(Xc95Test, AReadPrintsTheSignatureWithinItsVariable) {
  Start(1, 1);
  ASSERT_EQ(Command(&TProgramableDevGroup::Read), 1) << shell.LogText();
  EXPECT_TRUE(shell.Logged("Signature String : \"XC9536\""));
  // The read goes on from a started device: only one that keeps its variables keeps the
  // signature (a signature that fills its 32 bytes without an end is shown up to them).
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keeping the variables" : "not keeping them");
    std::memset(xc95()->bufSignature->bytes, 'A', TKernelBuf::kBytes);
    shell.Clear();
    xc95()->started = 1;
    Options().optionFlags = keep ? LOGOPT_KEEP_VARIABLES : 0u;
    ASSERT_EQ(xc95()->RunOperation(kModeRead, "Reading..."), 1) << shell.LogText();
    EXPECT_EQ(shell.Logged("Signature String : \"" + std::string(32, 'A') + "\""), keep);
    EXPECT_EQ(shell.Logged("Signature String : \"\""), !keep) << shell.LogText();
    xc95()->EndDevice();
  }
}

// The options of the XC95 family's own Program, each tried off and on: the lines in which the
// two runs differ, their results and what the device holds.
TEST_F(Xc95Test, EachOptionOfItsProgramActsOnlyWhenSet) {
  Start(1, 1);
  LoadDesign();
  struct Case {
    const char* name;
    bool notBlank;  // a fuse programmed before the run
    uint32_t others, option;
    int resultOff, resultOn;
    std::vector<std::string> diff;
    bool programmedOn, programmedOff;
  };
  const std::vector<Case> cases = {
      {"Blank Check",
       false,
       LOGOPT_PROGRAM,
       LOGOPT_BLANK_CHECK,
       1,
       1,
       {"+ 1 Blank checking..."},
       true,
       true},
      {"Blank Check of a programmed device",
       true,
       LOGOPT_PROGRAM,
       LOGOPT_BLANK_CHECK,
       1,
       0,
       {"- 1 Programming...", "- 1 Margin Verifying 1 ", "- 2 Programming complete.",
        "+ 1 Blank checking...", "+ 3 Device is not blank !",
        "+ ? Device is not blank, do you still want to program ?"},
       false,
       true},
      {"Program",
       false,
       LOGOPT_VERIFY,
       LOGOPT_PROGRAM,
       0,
       1,
       {"+ 1 Programming...", "+ 1 Margin Verifying 1 ", "- 3 Verify error !",
        "+ 2 Programming complete."},
       true,
       false},
      {"Auto Erase",
       true,
       LOGOPT_BLANK_CHECK | LOGOPT_PROGRAM,
       LOGOPT_AUTO_ERASE,
       0,
       1,
       {"- ? Device is not blank, do you still want to program ?", "+ 1 Erasing...",
        "+ 2 Erasing...", "+ 1 Blank checking...", "+ 2 Erase complete.", "+ 1 Programming...",
        "+ 1 Margin Verifying 1 ", "+ 2 Programming complete."},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> traces[2];
    int results[2] = {};
    std::vector<uint8_t> fuses[2];
    for (const bool on : {false, true}) {
      gal->Erase();
      if (c.notBlank) {
        // A fuse the design programs too: programming over it needs no erase.
        std::vector<uint8_t> one(SimGal16V8::kFuseCount, 1);
        one[32 * 1 + 0] = 0;
        gal->LoadFuses(one);
      }
      Options().optionFlags = c.others | (on ? c.option : 0u);
      shell.Clear();
      shell.boxAnswers = {kIdCancel};
      results[on] = Command(&TProgramableDevGroup::Program);
      traces[on] = CommandTrace(shell);
      fuses[on] = gal->Fuses();
    }
    EXPECT_EQ(results[0], c.resultOff) << TraceText(traces[0]);
    EXPECT_EQ(results[1], c.resultOn) << TraceText(traces[1]);
    EXPECT_EQ(TraceDiff(traces[0], traces[1]), c.diff) << TraceText(traces[0]) << "on:\n"
                                                       << TraceText(traces[1]);
    EXPECT_EQ(fuses[0] == GalDesign(), c.programmedOff);
    EXPECT_EQ(fuses[1] == GalDesign(), c.programmedOn);
  }
}

}  // namespace
}  // namespace zx::test
