// The device each group code is tested on: the sample device that serves the code (its own, or
// the sample of another code from a variant of that sample's source, with the edits the
// code's class needs), the group class it must come up as, and the chip the test puts in the
// socket (the simulator's model of the sample) with the view the tests see it through.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "buffers/fuse_buffer.h"
#include "engine/groups/eprom16_group.h"
#include "engine/groups/eprom_group.h"
#include "engine/groups/flash_groups.h"
#include "engine/groups/jed_family_groups.h"
#include "engine/groups/jed_group.h"
#include "engine/groups/mem_group.h"
#include "engine/groups/mpu_group.h"
#include "engine/groups/pof_fuse_group.h"
#include "engine/groups/pof_group.h"
#include "engine/groups/qx_mem_group.h"
#include "engine/groups/special_mem_group.h"
#include "sim/sim_logic.h"
#include "sim/sim_samples.h"
#include "tests/groups/group_codes.h"
#include "tests/groups/sample_cells.h"

namespace zx::test::codes {

// ---- The views of the chips -------------------------------------------------------------------

// The 29F010: sector 7 checked on the configuration page.
class Amd29Chip : public FlashChip {
 public:
  using FlashChip::FlashChip;
  void ChooseProtection() override { gOptionPages[0]->optionFlags = 0x80; }
  bool Protected() const override { return model_->Protected(7); }
};

// The address-table part's words as its two segments hold them: the array's 2000h words, then
// the 80h words of its secured region (which the buffer holds at F00000h), low byte first.
class TableFlashChip : public ChipOf<SimNorFlash> {
 public:
  using ChipOf::ChipOf;
  std::vector<uint8_t> Image() const override {
    std::vector<uint8_t> bytes;
    for (const std::vector<uint16_t>* words : {&model_->Cells(), &model_->SecureCells()}) {
      for (uint16_t word : *words) {
        bytes.push_back(static_cast<uint8_t>(word));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
      }
    }
    return bytes;
  }
  void Poke(size_t offset, uint8_t value) override {
    const int32_t cell = static_cast<int32_t>(offset / 2);
    uint16_t& word = TableWord(*model_, cell);
    const int shift = static_cast<int>(offset % 2) * 8;
    word = static_cast<uint16_t>((word & ~(0xFF << shift)) | (value << shift));
  }
  bool Stick(size_t offset, int bit, bool value) override {
    const int32_t cell = static_cast<int32_t>(offset / 2);
    if (cell >= kTableArrayWords) return false;  // (the secured region's cells are not damaged)
    const auto mask = static_cast<uint16_t>(1u << (bit + 8 * static_cast<int>(offset % 2)));
    model_->StickBits(static_cast<uint32_t>(cell), mask, value ? mask : 0);
    return true;
  }
};

// A fuse array: the security fuse protects it.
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
  bool StickAt(int row, int column, int bit, bool value) {
    model_->StickBit(row, column, bit, value ? 1 : 0);
    return true;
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
  bool Stick(size_t offset, int bit, bool value) override {
    int row = 0, column = 0, fuseBit = 0;
    if (bit != 0 || !SimGal16V8::FuseCell(static_cast<int>(offset), &row, &column, &fuseBit))
      return false;
    return StickAt(row, column, fuseBit, value);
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
  bool Stick(size_t offset, int bit, bool value) override {
    return StickAt(Row(offset), Column(offset), bit, value);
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
  bool Stick(size_t offset, int bit, bool value) override {
    const int f = offset >= 2 ? static_cast<int>(offset) + 8 : static_cast<int>(offset) * 8 + bit;
    if ((offset >= 2 && bit != 0) || f >= 16) return false;
    return StickAt(f / 8, f % 8, 0, value);
  }
  uint8_t Takes(size_t offset, uint8_t value) const override {
    if (offset >= 2) return static_cast<uint8_t>('0' + (value & 1));
    return offset == 1 ? static_cast<uint8_t>(value & 3) : value;
  }

 private:
  int Fuse(int f) const { return Bit(f / 8, f % 8, 0); }
  void SetFuse(int f, bool on) { SetBit(f / 8, f % 8, 0, on); }
};

// Where translation 0 places bit `bit` of the cell of a fuse-row packet's column and row.
inline TPofFusePos TranslatedPlace(uint32_t column, uint32_t row, uint32_t bit) {
  TPofFusePos at{};
  EXPECT_TRUE(PofTranslate(0, column, row, bit, &at));
  return at;
}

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
  bool Stick(size_t offset, int bit, bool value) override {
    if (bit != 0 && bit != 4) return false;
    const TPofFusePos at = Place(offset, static_cast<uint32_t>(bit));
    return StickAt(at.row, at.column, at.bit, value);
  }
  uint8_t Takes(size_t, uint8_t value) const override { return value & 0x11; }

 private:
  static TPofFusePos Place(size_t i, uint32_t bit) {
    return TranslatedPlace(static_cast<uint32_t>(i / 8), static_cast<uint32_t>(i % 8), bit);
  }
};

// ---- The chips in the socket ------------------------------------------------------------------

// The simulator's chip of a sample device (sim_samples.h) in the socket; its view, or null when
// the chip is not a Model or does not fit.
template <class Model, class View>
std::unique_ptr<Chip> Sample(SimBox& box, const char* device) {
  std::unique_ptr<SimChip> model = MakeSampleChip(device);
  auto* typed = dynamic_cast<Model*>(model.get());
  if (typed == nullptr) return nullptr;
  auto view = std::make_unique<View>(typed);
  if (!box.Insert(std::move(model))) return nullptr;
  return view;
}

inline std::unique_ptr<Chip> Eprom27C256(SimBox& box) {
  return Sample<SimMemoryChip, MemoryChip>(box, "27C256");
}
inline std::unique_ptr<Chip> Eprom27C010(SimBox& box) {
  return Sample<SimParallelMemory, ParallelChip>(box, "27C010");
}
inline std::unique_ptr<Chip> Eeprom28C256(SimBox& box) {
  return Sample<SimParallelMemory, ParallelChip>(box, "28C256");
}
inline std::unique_ptr<Chip> Eprom27C1024(SimBox& box) {
  return Sample<SimParallelMemory, ParallelChip>(box, "27C1024");
}
inline std::unique_ptr<Chip> Flash29C256(SimBox& box) {
  return Sample<SimParallelMemory, ParallelChip>(box, "29C256");
}
inline std::unique_ptr<Chip> Amd29F010(SimBox& box) {
  return Sample<SimNorFlash, Amd29Chip>(box, "29F010");
}
inline std::unique_ptr<Chip> Mcu89C51(SimBox& box) {
  return Sample<SimMcu51, Mcu51Chip>(box, "89C51");
}
inline std::unique_ptr<Chip> Mcu87C51(SimBox& box) {
  return Sample<SimMcu51, Mcu51Chip>(box, "87C51");
}
inline std::unique_ptr<Chip> Pic16F84(SimBox& box) {
  return Sample<SimPic16, Pic16Chip>(box, "16F84");
}
inline std::unique_ptr<Chip> Prom17S32(SimBox& box) {
  return Sample<SimSerialProm, SerialPromChip>(box, "17S32");
}
inline std::unique_ptr<Chip> Flash040(SimBox& box) {
  return Sample<SimNorFlash, FlashChip>(box, "29F040");
}
inline std::unique_ptr<Chip> Flash010(SimBox& box) {
  return Sample<SimNorFlash, FlashChip>(box, "29C010");
}
inline std::unique_ptr<Chip> Flash16KW(SimBox& box) {
  return Sample<SimNorFlash, TableFlashChip>(box, "29F16KW");
}
inline std::unique_ptr<Chip> Gal16V8(SimBox& box) {
  return Sample<SimGal16V8, GalChip>(box, "GAL16V8");
}
inline std::unique_ptr<Chip> Gal16V8Pes(SimBox& box) {
  return Sample<SimGal16V8, GalChip>(box, "GAL16V8-PES");
}
inline std::unique_ptr<Chip> Epx64(SimBox& box) {
  return Sample<SimFuseArray, PofChip>(box, "EPX64");
}
// The arrays of the EPX64's variants: 2 rows of 8 one-fuse cells, and the array translation 0
// places a fuse-row packet's bits in.
inline std::unique_ptr<Chip> PofFuseArray(SimBox& box) {
  return Put<SimFuseArray, PofFuseChip>(box, "POFFUSE", 2, 8);
}
inline std::unique_ptr<Chip> TranslatedArray(SimBox& box) {
  return Put<SimFuseArray, TrsChip>(box, "TRS", 101, 46);
}

// ---- The edits of the variants ----------------------------------------------------------------

// The 89C51's source under the PSD code: its address routine has a place in the built-in table.
inline const Edits kPsdEdits = {{"function _FUN_PROGRAM, _FUN_ERASE",
                                 "function _FUN_PostOption, ZPLD = 20\nbuiltin _CFUN_GetAddrZPLD\n"
                                 "function _FUN_PROGRAM, _FUN_ERASE"}};
// ... under the Motorola code: the configuration and project functions it binds.
inline const Edits kMotorolaEdits = {
    {"function _FUN_PROGRAM, _FUN_ERASE",
     "function _FUN_PreConfig, _FUN_PostConfig, _FUN_PostLoadProject\n"
     "function _FUN_PROGRAM, _FUN_ERASE"}};

// The GAL16V8's source under the PLACE and extended JEDEC codes: the names those families bind;
// the extended family also verifies at two levels, which its pass start sets.
inline const Edits kPlaceEdits = {
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Stage"},
    {"function _FUN_ERASE, _FUN_SECU",
     "function _FUN_ERASE, _FUN_SECU, _FUN_InitProgramWord, _FUN_ClockInWord, _FUN_ProgramPLine\n"
     "function _FUN_SetPinTTL, _FUN_ClockInCol"}};
inline const Edits kExtendedEdits = {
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
// ... under the XC95 code: a signature and retry counts.
inline const Edits kXc95Edits = {
    {"buffer   _BUF_Mode, frame, data, blank, secured",
     "buffer   _BUF_Mode, frame, data, blank, secured, _BUF_Signature"},
    {"setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\"",
     "setting  _VAR_TSTB \"Read strobe\", _VAR_TVS \"Edit setup\", _VAR_RETRY, _VAR_ERS_RTY\n"
     "function _FUN_PostConfig"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_RETRY = 2\n  setting _VAR_ERS_RTY = 1\n"}};

// The EPX64's cell functions taking the cell from _BUF_Col and _BUF_Row (its load and its
// program function each), as a fuse-row packet walks them.
inline const std::pair<std::string, std::string> kCellFrame = {
    "    MOVE_BYTES      frame, 0, _BUF_Address, 0, 2\n",
    "    MOVE_BYTES      frame, 0, _BUF_Col, 0, 1\n    MOVE_BYTES      frame, 1, _BUF_Row, 0, 1\n"};
// The EPX64's family walking a fuse map: a cell's row and column from the walk, the record's
// present bits programmed; a template of a packed and an unpacked packet over a fuse code of
// 2 rows of 8 one-fuse records.
inline const Edits kPofFuseEdits = {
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
inline const Edits kTranslatedEdits = {
    {"_VAR_TVS \"Edit setup\"", "_VAR_TVS \"Edit setup\", _VAR_POFTrsIndex"},
    {"  setting _VAR_TVS  = 1.0ms\n",
     "  setting _VAR_TVS  = 1.0ms\n  setting _VAR_POFTrsIndex = 0\n"},
    kCellFrame,
    kCellFrame,
    {"  linear 0x000, 48\n  linear 0x100, 16\n", "  rows 0, 0, 7, 8, 0x11\n"}};

// ---- The devices of the codes -----------------------------------------------------------------

// The device listed for a code in a table; a device without a chip (which Start refuses) when
// the table has none.
template <size_t N>
Device DeviceOf(const Device (&devices)[N], int code) {
  for (const Device& d : devices) {
    if (d.code == code) return d;
  }
  return {code, "none", code, {}, &typeid(void), nullptr};
}

// The memory, EPROM, special-memory and microcontroller codes.
inline Device MemoryDevice(int code) {
  // clang-format off
  static const Device kDevices[] = {
      {1000, "27C256", 1000, {}, &typeid(TMemGroup), &Eprom27C256},
      {1001, "27C010", 1001, {}, &typeid(TEPROMGroup), &Eprom27C010},
      {1002, "28C256", 1002, {}, &typeid(TEEPROMGroup), &Eeprom28C256},
      {1003, "27C1024", 1003, {}, &typeid(T16EPROMGroup), &Eprom27C1024},
      {1004, "27C1024", 1003, {}, &typeid(T16EPROMRdCtlGroup), &Eprom27C1024},
      {1005, "29C256", 1005, {}, &typeid(T29EPROMGroup), &Flash29C256},
      {1006, "27C010", 1001, {}, &typeid(TRapidEPROMGroup), &Eprom27C010},
      {1007, "29F010", 1007, {}, &typeid(TAMD29Group), &Amd29F010},
      {1008, "29F010", 1007, {}, &typeid(TAMD29_1stGroup), &Amd29F010},
      {1009, "27C010-RC", 1009, {}, &typeid(TEPROMRdCtlGroup), &Eprom27C010},
      {1010, "89C51", 1013, {}, &typeid(TXiPROMGroup), &Mcu89C51},
      {1011, "89C51", 1013, {}, &typeid(TCypressEPROMGroup), &Mcu89C51},
      {1012, "89C51", 1013, {}, &typeid(TMPUGroup), &Mcu89C51},
      {1013, "89C51", 1013, {}, &typeid(TxMPUGroup), &Mcu89C51},
      {1014, "89C51", 1013, kMotorolaEdits, &typeid(TMotorolaMPUGroup), &Mcu89C51},
      {1015, "16F84", 1015, {}, &typeid(TPICGroup), &Pic16F84},
      {1016, "89C51", 1013, kPsdEdits, &typeid(TPSDGroup), &Mcu89C51},
      {1017, "17S32", 1017, {}, &typeid(TXilinxMemGroup), &Prom17S32},
      {1018, "87C51", 1018, {}, &typeid(TEncAryDevGroup), &Mcu87C51},
      {1029, "27C1024", 1003, {}, &typeid(T16EPROMRdCtlGroupDummy), &Eprom27C1024},
  };
  // clang-format on
  return DeviceOf(kDevices, code);
}

// The flash codes: 1030 to 1040 on the 29F040, 1041 to 1043 on the page part 29C010, 1044 to
// 1048 on the address-table part 29F16KW.
inline Device FlashDevice(int code) {
  if (code >= 1030 && code <= 1040) {
    const std::type_info* type = code == 1040 ? &typeid(TNoSecurityMemGroup) : &typeid(TQXMemGroup);
    return {code, "29F040", 1030, {}, type, &Flash040};
  }
  if (code >= 1041 && code <= 1043)
    return {code, "29C010", 1041, {}, &typeid(TPageMemGroup), &Flash010};
  if (code >= 1044 && code <= 1048)
    return {code, "29F16KW", 1044, {}, &typeid(TAddTabMemGroup), &Flash16KW};
  return {code, "none", code, {}, &typeid(void), nullptr};
}

// The programmable-logic codes: the JEDEC codes on the GAL16V8 (and its signature sample), the
// POF codes on the EPX64.
inline Device LogicDevice(int code) {
  // clang-format off
  static const Device kDevices[] = {
      {1019, "GAL16V8", 1019, {}, &typeid(TJedLogGroup), &Gal16V8},
      {1020, "GAL16V8-PES", 1020, {}, &typeid(TLatticeGroup), &Gal16V8Pes},
      {1021, "GAL16V8", 1019, {}, &typeid(TPALGroup), &Gal16V8},
      {1022, "GAL16V8", 1019, {}, &typeid(T2ndPALGroup), &Gal16V8},
      {1023, "GAL16V8", 1019, kPlaceEdits, &typeid(TPLACEGroup), &Gal16V8},
      {1024, "GAL16V8", 1019, kExtendedEdits, &typeid(TEJedLogGroup), &Gal16V8},
      {1025, "GAL16V8", 1019, kXc95Edits, &typeid(TXC95Group), &Gal16V8},
      {1026, "EPX64", 1026, {}, &typeid(TPofGroup), &Epx64},
      {1027, "EPX64", 1026, kPofFuseEdits, &typeid(TPofFuseGroup), &PofFuseArray},
      {1028, "EPX64", 1026, kTranslatedEdits, &typeid(TPofTrsGroup), &TranslatedArray},
  };
  // clang-format on
  return DeviceOf(kDevices, code);
}

// A device from a further variant of its source (`edits` after its own), or on another chip.
inline Device Variant(Device d, const Edits& edits, ChipMaker chip = nullptr) {
  d.edits.insert(d.edits.end(), edits.begin(), edits.end());
  if (chip != nullptr) d.chip = chip;
  return d;
}

}  // namespace zx::test::codes
