// Every programmable-logic group code end to end on the simulated programmer: Program, Verify,
// Read, Secure and Erase of the device's whole map, each run as the shell runs a command, with
// what the fuse array holds afterwards, the closing lines of the log and the result checked.
// The JEDEC codes without a sample device run on variants of the GAL16V8's source, the POF
// fuse-map and translated codes on variants of the EPX64's.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "buffers/fuse_buffer.h"
#include "engine/groups/jed_family_groups.h"
#include "engine/groups/jed_group.h"
#include "engine/groups/pof_fuse_group.h"
#include "engine/groups/pof_group.h"
#include "sim/sim_logic.h"
#include "sim/sim_samples.h"
#include "tests/groups/group_codes.h"

namespace zx::test::codes {
namespace {

// ---- The fuse arrays ------------------------------------------------------------------------

class FuseArrayChip : public ChipOf<SimFuseArray> {
 public:
  using ChipOf::ChipOf;
  bool Protected() const override { return model_->Secured(); }

 protected:
  bool Bit(int row, int column, int bit) const { return (model_->Cell(row, column) >> bit) & 1; }
  void SetBit(int row, int column, int bit, bool on) {
    const uint32_t cell = model_->Cell(row, column);
    model_->SetCell(row, column, on ? cell | 1u << bit : cell & ~(1u << bit));
  }
};

// The GAL16V8: one fuse a byte.
class GalChip : public FuseArrayChip {
 public:
  explicit GalChip(SimGal16V8* gal) : FuseArrayChip(gal), gal_(gal) {}
  std::vector<uint8_t> Image() const override { return gal_->Fuses(); }
  void Poke(size_t offset, uint8_t value) override {
    int row = 0, column = 0, bit = 0;
    ASSERT_TRUE(SimGal16V8::FuseCell(static_cast<int>(offset), &row, &column, &bit));
    SetBit(row, column, bit, value & 1);
  }
  uint8_t Takes(size_t, uint8_t value) const override { return value & 1; }

 private:
  SimGal16V8* gal_;
};

// The EPX64: data byte i at address A (48 from 0, 16 from 100h), the low byte of the cell in
// row A AND FF, column A shr 8.
class PofChip : public FuseArrayChip {
 public:
  using FuseArrayChip::FuseArrayChip;
  std::vector<uint8_t> Image() const override {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 64; ++i)
      bytes.push_back(static_cast<uint8_t>(model_->Cell(Row(i), Column(i))));
    return bytes;
  }
  void Poke(size_t offset, uint8_t value) override {
    const uint32_t cell = model_->Cell(Row(offset), Column(offset));
    model_->SetCell(Row(offset), Column(offset), (cell & ~0xFFu) | value);
  }

 private:
  static uint32_t Address(size_t i) {
    return i < 48 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(0x100 + i - 48);
  }
  static int Row(size_t i) { return static_cast<int>(Address(i) & 0xFF); }
  static int Column(size_t i) { return static_cast<int>(Address(i) >> 8); }
};

// The POF fuse-map variant: 16 fuses, fuse f in bit 0 of the cell in row f / 8, column f % 8;
// its data the 10 fuses of a packed packet (two bytes, least significant bit first) and 6 of
// an unpacked one ("0" and "1").
class PofFuseChip : public FuseArrayChip {
 public:
  using FuseArrayChip::FuseArrayChip;
  std::vector<uint8_t> Image() const override {
    std::vector<uint8_t> bytes(8, 0);
    for (int f = 0; f < 10; ++f)
      bytes[static_cast<size_t>(f / 8)] |= static_cast<uint8_t>(Fuse(f) << (f % 8));
    for (int f = 10; f < 16; ++f)
      bytes[static_cast<size_t>(f - 8)] = static_cast<uint8_t>('0' + Fuse(f));
    return bytes;
  }
  void Poke(size_t offset, uint8_t value) override {
    if (offset >= 2) {
      SetFuse(static_cast<int>(offset) + 8, value & 1);
      return;
    }
    for (int b = 0; b < 8 && offset * 8 + static_cast<size_t>(b) < 10; ++b)
      SetFuse(static_cast<int>(offset) * 8 + b, (value >> b) & 1);
  }
  uint8_t Takes(size_t offset, uint8_t value) const override {
    if (offset >= 2) return static_cast<uint8_t>('0' + (value & 1));
    return offset == 1 ? static_cast<uint8_t>(value & 3) : value;
  }

 private:
  int Fuse(int f) const { return Bit(f / 8, f % 8, 0); }
  void SetFuse(int f, bool on) { SetBit(f / 8, f % 8, 0, on); }
};

// The translated variant: data byte i is cell (column i / 8, row i % 8) of a fuse-row packet
// whose bits 0 and 4 count; translation 0 places each bit in the array.
class TrsChip : public FuseArrayChip {
 public:
  using FuseArrayChip::FuseArrayChip;
  std::vector<uint8_t> Image() const override {
    std::vector<uint8_t> bytes(56, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (uint32_t b : {0u, 4u}) {
        const TPofFusePos at = Place(i, b);
        if (Bit(at.row, at.column, at.bit)) bytes[i] |= static_cast<uint8_t>(1u << b);
      }
    }
    return bytes;
  }
  void Poke(size_t offset, uint8_t value) override {
    for (uint32_t b : {0u, 4u}) {
      const TPofFusePos at = Place(offset, b);
      SetBit(at.row, at.column, at.bit, (value >> b) & 1);
    }
  }
  uint8_t Takes(size_t, uint8_t value) const override { return value & 0x11; }

 private:
  static TPofFusePos Place(size_t i, uint32_t bit) {
    TPofFusePos at{};
    EXPECT_TRUE(
        PofTranslate(0, static_cast<uint32_t>(i / 8), static_cast<uint32_t>(i % 8), bit, &at));
    return at;
  }
};

template <class Model, class View>
std::unique_ptr<Chip> Sample(SimBox& box, const char* device) {
  std::unique_ptr<SimChip> model = MakeSampleChip(device);
  auto view = std::make_unique<View>(dynamic_cast<Model*>(model.get()));
  if (!box.Insert(std::move(model))) return nullptr;
  return view;
}
std::unique_ptr<Chip> Gal(SimBox& box) {
  return Sample<SimGal16V8, GalChip>(box, "GAL16V8");
}
std::unique_ptr<Chip> GalPes(SimBox& box) {
  return Sample<SimGal16V8, GalChip>(box, "GAL16V8-PES");
}
std::unique_ptr<Chip> Epx64(SimBox& box) {
  return Sample<SimFuseArray, PofChip>(box, "EPX64");
}
std::unique_ptr<Chip> PofFuses(SimBox& box) {
  return Put<SimFuseArray, PofFuseChip>(box, "POFFUSE", 2, 8);
}
std::unique_ptr<Chip> Translated(SimBox& box) {
  return Put<SimFuseArray, TrsChip>(box, "TRS", 101, 46);
}

// ---- The codes ------------------------------------------------------------------------------

// The names the PLACE and extended JEDEC families bind; the extended family also verifies at two
// levels, which its pass start sets.
const Edits kPlaceEdits = {
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Stage"},
    {"function _FUN_ERASE, _FUN_SECU",
     "function _FUN_ERASE, _FUN_SECU, _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine\n"
     "function _FUN_SetPinTTL, _FUN_ClockInCol"}};
const Edits kExtendedEdits = {
    {"setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
     "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_VerifyVCC0, "
     "_VAR_VerifyVCC1"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_VerifyVCC0 = 4.75V channel VCC\n"
     "  setting _VAR_VerifyVCC1 = 5.25V channel VCC\n"},
    {"  function _FUN_DEVINIT {\n", "  function _FUN_DEVINIT {\n    LEVEL         _VAR_VCC\n"},
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Stage, _BUF_RowDataIn\n"
     "buffer   _BUF_RowDataOut, _BUF_Parameter, _BUF_ParameterA"},
    {"function _FUN_ERASE, _FUN_SECU",
     "function _FUN_ERASE, _FUN_SECU, _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine\n"
     "function _FUN_GETaBYTE, _FUN_PUTaBYTE"}};
// An XC95 family: a signature and retry counts; its program-verify pass reads what was
// programmed.
const Edits kXc95Edits = {
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Signature"},
    {"setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
     "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_RETRY, _VAR_ERS_RTY\n"
     "function _FUN_PostConfig"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_RETRY = 2\n  setting _VAR_ERS_RTY = 1\n"},
    {"    PIN_PULSE       STB, _VAR_TPW, LOW\n    CALL            _FUN_LOAD\n",
     "    PIN_PULSE       STB, _VAR_TPW, LOW\n"}};
// The EPX64's family walking a fuse map: a cell's row and column from the walk, the record's
// present bits programmed; a template of a packed and an unpacked packet over a fuse code of
// 2 rows of 8 one-fuse records.
const Edits kPofFuseEdits = {
    {"buffer   _BUF_Row, _BUF_Col, _BUF_DataIn, _BUF_DataOut, _BUF_Mask, _BUF_Mode, _BUF_FuseType\n"
     "buffer   _BUF_Address, frame, data, secured",
     "buffer   _BUF_PLine, _BUF_ILine, _BUF_DataIn, _BUF_DataOut, _BUF_DataMask, _BUF_Mode\n"
     "buffer   _BUF_FuseType, frame, data, secured"},
    {"_VAR_TVS \"Edit setup\"",
     "_VAR_TVS \"Edit setup\"\nsetting  _VAR_tBE, _VAR_tPG, _VAR_VPG, _VAR_PIAbitCnt"},
    {"function _FUN_ERASE, _FUN_SECU, _FUN_POSTPROG",
     "function _FUN_ERASE, _FUN_SECU, _FUN_POSTPROG, _FUN_LoadStartAnd, _FUN_LoadStartArch\n"
     "function _FUN_GETaCOL, _FUN_ShortPulse, _FUN_SSlow, _FUN_Next, _FUN_PUTaCOL"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_tBE = 0\n  setting _VAR_tPG = 0\n"
     "  setting _VAR_VPG = 0\n  setting _VAR_PIAbitCnt = 4\n"},
    {"    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n    PIN             PV, LOW\n",
     "    MOVE_BYTES      frame, 0, _BUF_PLine, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_ILine, 0, "
     "1\n"
     "    PIN             PV, LOW\n"},
    {"    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n"
     "    MOVE_BYTES      data, 0, _BUF_DataOut, 0, 4\n"
     "    LOGIC_BYTES_IMM 2, data, 0xFFFFFF00, 4\n",
     "    MOVE_BYTES      frame, 0, _BUF_PLine, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_ILine, 0, "
     "1\n"
     "    MOVE_BYTES      data, 0, _BUF_DataMask, 0, 4\n"
     "    LOGIC_BYTES_IMM 3, data, 0xFFFFFFFF, 4\n    LOGIC_BYTES     2, data, _BUF_DataOut, 4\n"},
    {"pof EPX64 {\n  name   \"EPX64\"\n  linear 0x000, 48\n  linear 0x100, 16\n",
     "fusecode C {\n  section T, start 1, count 16\n  section P, start 0, up 8, count 16\n"
     "  section I, start 0, up 1, repeat 8, count 16\n  section O, start 0, count 16\n"
     "  section R, start 8, count 2\n}\n\n"
     "pof EPX64 {\n  name   \"EPX64\"\n  linear6 0, 10, 1\n  linear 10, 6\n"},
    {"  record   pof\n", "  record   poffuse\n"},
    {"  template EPX64\n", "  template EPX64\n  fusecode C\n"}};
// The EPX64's family under translation 0: the map row in _BUF_Col, the map column in _BUF_Row;
// 7 columns of 8 rows of cells whose bits 0 and 4 count.
const Edits kTranslatedEdits = {
    {"_VAR_TVS \"Edit setup\"", "_VAR_TVS \"Edit setup\", _VAR_POFTrsIndex"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_POFTrsIndex = 0\n"},
    {"    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n",
     "    MOVE_BYTES      frame, 0, _BUF_Col, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_Row, 0, "
     "1\n"},
    {"    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n",
     "    MOVE_BYTES      frame, 0, _BUF_Col, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_Row, 0, "
     "1\n"},
    {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 7, 8, 0x11\n"}};

struct LogicCode {
  Device device;
  size_t bytes;                    // the device's data in the buffer
  bool erases = true;              // false: the group binds no erase function
  int verifyLevels = 0;            // the passes of a Verify at levels of their own
  bool resetsAfterCancel = false;  // the device is reset after a cancelled walk
};

void PrintTo(const LogicCode& c, std::ostream* out) {
  *out << c.device.code << " " << c.device.name;
}

// clang-format off
const LogicCode kLogicCodes[] = {
    {{1019, "GAL16V8", 1019, {}, &typeid(TJedLogGroup), &Gal}, SimGal16V8::kFuseCount},
    {{1020, "GAL16V8-PES", 1020, {}, &typeid(TLatticeGroup), &GalPes}, SimGal16V8::kFuseCount},
    {{1021, "GAL16V8", 1019, {}, &typeid(TPALGroup), &Gal}, SimGal16V8::kFuseCount},
    {{1022, "GAL16V8", 1019, {}, &typeid(T2ndPALGroup), &Gal}, SimGal16V8::kFuseCount},
    {{1023, "GAL16V8", 1019, kPlaceEdits, &typeid(TPLACEGroup), &Gal}, SimGal16V8::kFuseCount},
    {{1024, "GAL16V8", 1019, kExtendedEdits, &typeid(TEJedLogGroup), &Gal}, SimGal16V8::kFuseCount, true, 2, true},
    {{1025, "GAL16V8", 1019, kXc95Edits, &typeid(TXC95Group), &Gal}, SimGal16V8::kFuseCount},
    {{1026, "EPX64", 1026, {}, &typeid(TPofGroup), &Epx64}, 64, true, 0, true},
    {{1027, "EPX64", 1026, kPofFuseEdits, &typeid(TPofFuseGroup), &PofFuses}, 8, true, 0, true},
    {{1028, "EPX64", 1026, kTranslatedEdits, &typeid(TPofTrsGroup), &Translated}, 56, false},
};
// clang-format on

class LogicCodeTest : public CodeTest, public ::testing::WithParamInterface<LogicCode> {
 protected:
  void SetUp() override {
    Start(GetParam().device);
    for (size_t i = 0; i < GetParam().bytes; ++i)
      range.push_back(i);
  }
  // The group takes the buffer's data in as a load does: through its part of a project file.
  void TakeBuffer() {
    std::stringstream project;
    ASSERT_EQ(gCurrentGroup->SaveBufferToProject(project), 1) << shell.LogText();
    project.seekg(0);
    ASSERT_EQ(gCurrentGroup->LoadBufferFromProject(project), 1) << shell.LogText();
  }
};

INSTANTIATE_TEST_SUITE_P(Codes, LogicCodeTest, ::testing::ValuesIn(kLogicCodes),
                         [](const auto& param) {
                           return TestName(param.param.device.code, param.param.device.name);
                         });

TEST_P(LogicCodeTest, ProgramsVerifiesReadsSecuresAndErasesTheDevice) {
  const std::vector<uint8_t> blank = chip->Image();
  const std::vector<uint8_t> data = FillRange(GetParam().device.code, true);
  TakeBuffer();
  Passes(&TProgramableDevGroup::Program, {"Programming complete."});
  ProgramVerified();
  EXPECT_EQ(chip->Image(), data);

  Passes(&TProgramableDevGroup::Verify, {"Verify complete."});
  EXPECT_EQ(verifyPassesChecked, GetParam().verifyLevels);

  // A byte changed in the chip fails the verify.
  const size_t at = data.size() / 3;
  chip->Poke(at, static_cast<uint8_t>(~data[at]));
  shell.Clear();
  EXPECT_EQ(Command(&TProgramableDevGroup::Verify), 0);
  EXPECT_EQ(box().Leds(), kFailLed);
  EXPECT_TRUE(HasLine(shell.LogLines(kMsgError), "Verify error !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Verify complete."));
  chip->Poke(at, data[at]);

  // Read brings the chip's data into the buffer.
  const std::vector<uint8_t> zeros(data.size(), 0);
  gMainBuffer->Write(zeros.data(), 0, static_cast<int>(zeros.size()));
  TakeBuffer();
  Passes(&TProgramableDevGroup::Read, {"Read complete."});
  EXPECT_EQ(Inside(Buffer()), data);

  chip->ChooseProtection();
  Passes(&TProgramableDevGroup::Secure, {"Secure complete."});
  EXPECT_TRUE(chip->Protected());

  if (GetParam().erases) {
    Passes(&TProgramableDevGroup::Erase, {"Erase complete."});
    EXPECT_EQ(chip->Image(), blank);
    EXPECT_FALSE(chip->Protected());
  } else {
    Missing(&TProgramableDevGroup::Erase, "Erase complete.");
  }
}

// Cancel in the progress dialog ends a Read after the first row of its walk. The extended
// JEDEC, POF and POF fuse-map groups reset the device after a walk that started; the others
// only after one that ran to its end, so the power-off finds the device in its programming mode.
TEST_P(LogicCodeTest, CancelEndsTheWalkAndTheDeviceIsResetWhereTheGroupDoes) {
  const bool resets = GetParam().resetsAfterCancel;
  shell.cancelAtPoll = shell.polls + 1;
  EXPECT_EQ(Command(&TProgramableDevGroup::Read,
                    resets ? SocketAfter::kDead : SocketAfter::kDeadNotReset),
            0);
  EXPECT_TRUE(shell.Logged("User break !")) << shell.LogText();
  EXPECT_FALSE(shell.Logged("Read complete."));
  EXPECT_EQ(box().Chip()->LeftInProgramMode(), resets ? 0 : 1);
}

}  // namespace
}  // namespace zx::test::codes
