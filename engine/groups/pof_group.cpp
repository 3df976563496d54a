/*
 * Handles logic devices whose data come as POF packets. TPofGroup sizes the main buffer from the
 * device's template, then walks the packets and calls the script for each cell or byte, with one
 * buffer position running through them all. TPofTrsGroup keeps that buffer but places its cells
 * through PofTranslate in a fuse map, which it walks instead; loads and edits refresh the map, and
 * reads copy it back. The exception routines adjust the kernel buffers when the script calls them.
 * Initialise must succeed first, since it sets the template, buffer and map.
 */
#include "engine/groups/pof_group.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "buffers/buffer.h"
#include "buffers/fuse_buffer.h"
#include "buffers/pof_core.h"
#include "buffers/vector_table.h"
#include "devicedb/dev_record.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/device_resources.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "formats/file_options.h"
#include "services/shell.h"

// ---- Construction -------------------------------------------------------------------------------

void TPofGroup::BindPofNames() {
  BindLogicNames();
  // The names look swapped against the walk: _BUF_Col takes the place of the record's row and
  // _BUF_Row that of its column. Groups that walk a map depend on this order.
  BindRecordWalk("_BUF_Col", "_BUF_Row", "_BUF_Mask");
  BindFunctions(
      {kFunPowerOn, kFunPowerOff, kFunDevInit, kFunDevReset, kFunLoad, kFunProgram, kFunSecu});
}

void TPofGroup::SetProgressRange(uint64_t units, int step) {
  // Both values are raised to at least 1, so a template without data still gives the dialog a
  // usable range.
  WorkDlgSetRange(zx::ProgressValue(std::max<uint64_t>(units, 1)), 0, std::max(step, 1));
}

int TPofGroup::Initialise() {
  if (!TLogicGroup::Initialise()) return 0;
  // A record of another type ends as a null template, which the test below reports. The template
  // stays the record's property; the group merely points to it.
  auto* device = dynamic_cast<TPofDev*>(deviceRecord);
  pofTemplate =
      device != nullptr ? dynamic_cast<TPOFCoreCode*>(device->pofTemplate.get()) : nullptr;
  if (pofTemplate == nullptr) {
    ErrorBox("The device record of %s has no POF template !", selectedDevice->deviceName);
    return 0;
  }
  dataLength = pofTemplate->dataLength;
  // The length is cast to int for Resize below, hence the limit at INT_MAX besides the format's
  // own.
  if (dataLength > kPofMaxDataLength || dataLength > static_cast<uint32_t>(INT_MAX)) {
    ErrorBox("The POF template of %s is too large !", selectedDevice->deviceName);
    return 0;
  }
  ShowDeviceSize(dataLength, 2);

  // TPofTrsGroup binds its names under its own code after this function has returned, so this
  // block belongs to the packet walk alone.
  if (ServesCode({1026})) {
    if (!LoadDefineNames()) return 0;
    BindPofNames();
    bufAddress = BindBuffer("_BUF_Address");
    gVerifyLevelRef[0] = BindSetting("_VAR_VerifyVCC0", false);
    gVerifyLevelRef[1] = BindSetting("_VAR_VerifyVCC1", false);
    BindFunction(kFunPostProg);
    BindFunction(kFunErase);
    if (!FinishBinding(
            RoutineTable<TPofGroup>(this, {{"_CFUN_ExcCheck5016", &TPofGroup::ExcCheck5016},
                                           {"_CFUN_ExcCheck5032", &TPofGroup::ExcCheck5032},
                                           {"_CFUN_ExcCheck5128", &TPofGroup::ExcCheck5128},
                                           {"_CFUN_ExcCheck464", &TPofGroup::ExcCheck464}}))) {
      return 0;
    }
  }

  // The resize comes first because the file options and the checksum range below both take their
  // values from the new size.
  gMainBuffer->Resize(static_cast<int>(dataLength));
  SetKernelDataBuffer(1, gMainBuffer);
  MakeVectorTable();
  SetOptionsFileName(fileOptions.get(), "*.POF");
  fileOptions->size = static_cast<uint32_t>(gMainBuffer->Size());
  // The end is inclusive: 100 bytes give the range 0 to 99.
  checksumRange = {0, gMainBuffer->Size() - 1, 2};
  // The buffer points at a member of the group, and RangeChecksum sums this selection, so the
  // range must be in place before the first checksum.
  gMainBuffer->checksumRange = &checksumRange;
  SetChecksumField(RangeChecksum());
  return 1;
}

uint32_t TPofGroup::RangeChecksum() {
  return gMainBuffer != nullptr ? gMainBuffer->SumSelection() : 0;
}

// The packet walk and the fuse group's Convert both skip these tags without moving their buffer
// position, which keeps the two in step with the data. A tag added here must hold no buffer bytes.
bool IsPofTagWithoutCells(uint16_t tag) {
  switch (tag) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 14:
    case 16:
      return true;
    default:
      return false;
  }
}

// ---- The packet walk ---------------------------------------------------------------------------

namespace {
uint16_t Word(const TKernelBuf* v) {
  return v->U16();
}
void SetWord(TKernelBuf* v, uint32_t value) {
  // The whole buffer is cleared first, so no bytes above the 16-bit value survive from an earlier,
  // wider one.
  std::memset(v->bytes, 0, sizeof v->bytes);
  v->SetValue(value & 0xFFFF);
}
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}
}  // namespace

bool TPofGroup::RowCell(int16_t mode, uint32_t p, int s, bool* scriptFailed) {
  // False means either a mismatch or a failed script call; scriptFailed tells them apart, because
  // RunOperation resets the device after the first and not after the second.
  uint8_t cell[2] = {};
  const uint16_t m = Word(bufMask);
  switch (mode) {
    case kModeRead: {
      if (!CallScriptFunction(kFunLoad, 10)) {
        *scriptFailed = true;
        return false;
      }
      // Bits outside the mask are stored as 0: with mask 0x0F, a device value of 0xA7 goes into
      // the buffer as 0x07.
      const uint16_t d = static_cast<uint16_t>(Word(bufDataIn) & m);
      SetWord(bufDataIn, d);
      cell[0] = static_cast<uint8_t>(d);
      cell[1] = static_cast<uint8_t>(d >> 8);
      // The low byte comes first; with s = 1 the high byte is dropped.
      gMainBuffer->Write(cell, static_cast<int>(p), s);
      return true;
    }
    case kModeProgram:
    case kModeVerify: {
      gMainBuffer->Read(cell, static_cast<int>(p), s);
      // The expected value is masked as well, so bits the mask leaves out can never count as a
      // mismatch.
      const uint16_t o = static_cast<uint16_t>((cell[0] | (s == 2 ? cell[1] << 8 : 0)) & m);
      SetWord(bufDataOut, o);
      // bufDataIn starts out with the expected value, so a script function that does not write it
      // passes the comparison below.
      SetWord(bufDataIn, o);
      const bool program = mode == kModeProgram;
      if (!CallScriptFunction(program ? kFunProgram : kFunLoad, 10)) {
        *scriptFailed = true;
        return false;
      }
      const uint16_t d = static_cast<uint16_t>(Word(bufDataIn) & m);
      SetWord(bufDataIn, d);
      if (d != o) {
        PrintMsg(kMsgError, program ? "Program Error !" : "Verify error !");
        return false;
      }
      return true;
    }
    case kModeBlankCheck: {
      // The blank value widened to the cell: 16-bit cells compare against both bytes.
      const uint16_t blank = s == 2 ? static_cast<uint16_t>(blankByte | blankByte << 8) : blankByte;
      // The script gets the unmasked blank value, while the comparison uses the masked one: a
      // blank byte of 0xFF in a 16-bit cell with mask 0x03FF sends 0xFFFF and expects 0x03FF.
      SetWord(bufDataOut, blank);
      if (!CallScriptFunction(kFunLoad, 10)) {
        *scriptFailed = true;
        return false;
      }
      const uint16_t d = static_cast<uint16_t>(Word(bufDataIn) & m);
      SetWord(bufDataIn, d);
      if (d != (blank & m)) {
        PrintMsg(kMsgError, "Device is not blank !");
        // Cleared on a real difference, not when the script call failed.
        deviceBlank = 0;
        return false;
      }
      return true;
    }
    default:
      return true;
  }
}

bool TPofGroup::LinearByte(int16_t mode, uint32_t p, bool* scriptFailed) {
  // Works like RowCell without mask or cell width: one buffer byte is one device byte, at the
  // address the caller keeps in bufAddress.
  switch (mode) {
    case kModeRead: {
      if (!CallScriptFunction(kFunLoad, 10)) {
        *scriptFailed = true;
        return false;
      }
      gMainBuffer->SetByte(static_cast<int>(p), bufDataIn->Byte());
      return true;
    }
    case kModeProgram:
    case kModeVerify: {
      const uint16_t o = gMainBuffer->GetByte(static_cast<int>(p));
      SetWord(bufDataOut, o);
      SetWord(bufDataIn, o);
      const bool program = mode == kModeProgram;
      if (!CallScriptFunction(program ? kFunProgram : kFunLoad, 10)) {
        *scriptFailed = true;
        return false;
      }
      // All 16 bits are compared, so a byte 0x5A that comes back as 0x015A is a mismatch.
      const uint16_t d = Word(bufDataIn);
      if (d != o) {
        PrintMsg(kMsgError, program ? "Program Error !" : "Verify error !");
        if (!program) {
          PrintMsg(kMsgResult, "Tag17 Address %sh", Hex(p).c_str());
          PrintMsg(kMsgResult, "Tag17 BufData %sh", Hex(o).c_str());
          PrintMsg(kMsgResult, "Tag17 DevData %sh", Hex(d).c_str());
        }
        return false;
      }
      return true;
    }
    case kModeBlankCheck: {
      SetWord(bufDataOut, blankByte);
      if (!CallScriptFunction(kFunLoad, 10)) {
        *scriptFailed = true;
        return false;
      }
      // Here the upper byte is dropped first, so the low byte alone decides whether the cell is
      // blank.
      bufDataIn->bytes[1] = 0;
      if (Word(bufDataIn) != blankByte) {
        PrintMsg(kMsgError, "Device is not blank !");
        deviceBlank = 0;
        return false;
      }
      return true;
    }
    default:
      return true;
  }
}

int TPofGroup::RunOperation(int16_t mode, const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  SetOperation(mode);
  if (!started) {
    const int start = StartDevice();
    if (start != 1) return start;
  }
  ShowWorkDialog(title, 1);
  userBreak = 0;
  SetProgressRange(dataLength, 1);
  // If the device's own setup fails, the walk ends without a reset call.
  if (!CallScriptFunction(kFunDevInit, 10)) return 0;

  bool scriptFailed = false;
  int result = 1;
  // The position in the main buffer. It is not reset between packets: the buffer holds their cells
  // one after another in template order.
  uint32_t p = 0;
  // Polled after a whole column or a chunk of up to 256 bytes, so a break never splits one of
  // these.
  const auto cancelled = [this] {
    if (!WorkDlgPoll()) return false;
    userBreak = 1;
    PrintMsg(kMsgError, "User break !");
    return true;
  };
  // A packet whose cells would leave the packet or the buffer is not walked.
  const auto unfit = [&](int32_t u) {
    PrintMsg(kMsgError, "The POF template's packet %d does not fit its data !",
             static_cast<int>(u));
    result = 0;
  };
  for (int32_t u = 0; u < pofTemplate->UnitCount() && result; ++u) {
    const TPOFUnit* unit = pofTemplate->units->Item(u);
    const uint16_t tag = unit != nullptr ? unit->Tag() : 0;
    if (IsPofTagWithoutCells(tag)) continue;
    switch (tag) {
      case kPofTagRows: {
        const uint32_t columns = unit->StoredWord(4);
        const uint32_t rows = unit->StoredWord(6);
        const int s = (unit->StoredWord(10) & 1) ? 2 : 1;
        // Widened before multiplying: 65535 columns of 65535 rows at two bytes are 8589672450,
        // more than 32 bits hold.
        const uint64_t bytes = uint64_t{columns} * rows * static_cast<uint64_t>(s);
        // The length tests come first so that subtracting the 12 header bytes cannot wrap below
        // zero.
        if (unit->storedLength < 12 || unit->Length() < 12 || bytes > unit->Length() - 12u ||
            p + bytes > dataLength) {
          unfit(u);
          break;
        }
        SetWord(bufCol, unit->StoredWord(0));
        SetWord(bufMask, unit->StoredWord(8));
        for (uint32_t c = 0; c < columns && result; ++c) {
          // The row starts over for each column. From column 5, row 2, with 2 columns and 3 rows,
          // the cells are (5,2), (5,3), (5,4), (6,2), (6,3), (6,4), and p moves on by 6 at one
          // byte a cell.
          SetWord(bufRow, unit->StoredWord(2));
          for (uint32_t r = 0; r < rows; ++r) {
            if (!RowCell(mode, p, s, &scriptFailed)) {
              result = 0;
              break;
            }
            SetWord(bufRow, Word(bufRow) + 1u);
            p += static_cast<uint32_t>(s);
          }
          if (!result) break;
          WorkDlgSetPos(zx::ProgressValue(p));
          if (cancelled()) {
            result = 0;
            break;
          }
          SetWord(bufCol, Word(bufCol) + 1u);
        }
        break;
      }
      case kPofTagLinear32: {
        const uint32_t length = unit->Length();
        if (unit->storedLength < 12 || length < 12) {
          unfit(u);
          break;
        }
        // A count larger than the packet's own data is cut down to it, whereas data beyond the
        // buffer are refused below.
        const uint32_t n = std::min(zx::le::Get32(unit->stored + 6), length - 12);
        if (uint64_t{p} + n > dataLength) {
          unfit(u);
          break;
        }
        // The device address and the buffer position p advance together but start independently:
        // the address comes from the packet, p from the packets before it.
        bufAddress->SetValue(zx::le::Get32(unit->stored));
        for (uint32_t done = 0; done < n && result;) {
          // 600 bytes go in chunks of 256, 256 and 88.
          const uint32_t chunk = std::min<uint32_t>(256, n - done);
          for (uint32_t i = 0; i < chunk; ++i) {
            if (!LinearByte(mode, p, &scriptFailed)) {
              result = 0;
              break;
            }
            ++p;
            bufAddress->SetValue(bufAddress->Value() + 1);
          }
          done += chunk;
          if (!result) break;
          WorkDlgSetPos(zx::ProgressValue(bufAddress->Value()));
          if (cancelled()) result = 0;
        }
        break;
      }
      default:
        // A tag that is neither skipped nor walked ends the operation as a failure, since its
        // bytes could not be counted into p.
        PrintMsg(kMsgError, "Unexpected code reached !");
        result = 0;
        break;
    }
  }
  // After a failed script call the device is not reset; a mismatch, an unfit packet and a user
  // break still reach the reset below.
  if (scriptFailed) return 0;
  if (result) WorkDlgSetPos(zx::ProgressValue(dataLength));
  CallScriptFunction(kFunDevReset, 10);
  return result;
}

// ---- Commands and files ------------------------------------------------------------------------

int TPofGroup::Read() {
  // Cleared so that the test below tells whether this read marked the buffer as modified; if not,
  // the checksum is left alone.
  gMainBuffer->modified = 0;
  const int result = EndCommand(RunOperation(kModeRead, "Reading..."), "Read complete.");
  if (gMainBuffer->modified) {
    SetChecksumField(RangeChecksum());
    IsChecksumChanged();
  }
  RefreshDevView();
  return result;
}

FileIO* TPofGroup::NewFileIO(TFileOptions* fileOptionsOf) {
  return new FileIO(fileOptionsOf, gMainBuffer, vectors.get(), pofTemplate, &options->optionFlags);
}

FileIO* TPofGroup::NewRecentFileIn(const char* name, TFileOptions* fileOptionsOf) {
  return new RecentFileIn(name, fileOptionsOf, vectors.get(), pofTemplate, &options->optionFlags);
}

void TPofGroup::ShowDataChecksum() {
  SetChecksumField(RangeChecksum());
}

void TPofGroup::EditWords() {
  // The old mark is set aside and joined again at the end, so an edit that changes nothing does
  // not lose an earlier change.
  const int before = gMainBuffer->modified;
  gMainBuffer->modified = 0;
  EditMainBufferWords(&editorState, BlankBit(), &checksumRange);
  if (gMainBuffer->modified) {
    // Groups with a fuse map refresh it from the edited buffer here.
    OnDataLoaded();
    ShowDataChecksum();
    IsChecksumChanged();
  }
  gMainBuffer->modified = gMainBuffer->modified || before;
  RefreshDevView();
}

void TPofGroup::EditBuffer() {
  const int before = gMainBuffer->modified;
  gMainBuffer->modified = 0;
  // OnDataLoaded is not called after this dialog, which is why groups that keep a map override
  // EditBuffer to use EditWords.
  EditBufferDialog(&editorState, gMainBuffer, BlankBit(), 1, &checksumRange, gMainBuffer->Size());
  if (gMainBuffer->modified) {
    ShowDataChecksum();
    IsChecksumChanged();
  }
  gMainBuffer->modified = gMainBuffer->modified || before;
  RefreshDevView();
}

// ---- Exception routines ------------------------------------------------------------------------

namespace {
// D := D AND the byte with bit k cleared (a 16-bit AND: the upper byte becomes 0).
void ClearDataBit(TKernelBuf* d, int k) {
  // With k = 2 the AND value is 0xFB, so 0x01FF becomes 0x00FB.
  SetWord(d, Word(d) & static_cast<uint16_t>(0xFF & ~(1u << k)));
}
void AndData(TKernelBuf* d, uint16_t v) {
  SetWord(d, Word(d) & v);
}
bool InRange(uint32_t v, uint32_t lo, uint32_t hi) {
  return v >= lo && v <= hi;
}
}  // namespace

uint32_t TPofGroup::ExcCheck50(uint32_t planes, bool keepHigh) {
  const uint32_t row = Word(bufRow);
  const uint32_t col = Word(bufCol);
  for (uint32_t j = 0; j < 4; ++j) {
    for (uint32_t k = 0; k < planes; ++k) {
      // Each k stands for one data bit and a step of 16 rows. With j = 1 and k = 2, column 29 at
      // row 38 and column 33 at row 39 lose bit 2. Even with 8 planes the rows end at 127, so
      // these cells never meet the special rows below.
      if ((col == 28 + j && row == 2 + 4 * j + 16 * k) ||
          (col == 32 + j && row == 3 + 4 * j + 16 * k)) {
        ClearDataBit(bufDataIn, static_cast<int>(k));
        return 1;
      }
    }
  }
  if (row == 173 || row == 189) {
    // For ExcCheck5016 the upper four bits of the byte survive; for ExcCheck5032 the whole value
    // becomes 0.
    if (col <= 15 || InRange(col, 24, 39)) AndData(bufDataIn, keepHigh ? 0xF0 : 0x00);
  } else if (row == 254 && col == 255) {
    SetWord(bufDataIn, 0);
  }
  return 1;
}

uint32_t TPofGroup::ExcCheck5016() {
  return ExcCheck50(4, true);
}

uint32_t TPofGroup::ExcCheck5032() {
  return ExcCheck50(8, false);
}

uint32_t TPofGroup::ExcCheck5128() {
  const uint32_t row = Word(bufRow);
  const uint32_t col = Word(bufCol);
  for (uint32_t k = 0; k < 16; ++k) {
    // The pairs run from column 7, row 94 and column 8, row 95 at k = 0 to column 247, row 64 and
    // column 248, row 65 at k = 15, so the unsigned subtraction cannot wrap.
    if ((col == 7 + 16 * k && row == 94 - 2 * k) || (col == 8 + 16 * k && row == 95 - 2 * k)) {
      SetWord(bufDataIn, 0);
      return 1;
    }
  }
  const bool rows = InRange(row, 0, 47) || InRange(row, 64, 95) || InRange(row, 128, 175);
  if (rows && (col == 9 || col == 25 || col == 73)) {
    // 0x99 keeps bits 0, 3, 4 and 7; 0x04 for column 321 keeps bit 2 alone.
    AndData(bufDataIn, 0x99);
  } else if (rows && col == 321) {
    AndData(bufDataIn, 0x04);
  }
  return 1;
}

uint32_t TPofGroup::ExcCheck464() {
  const uint32_t row = Word(bufRow);
  const uint32_t col = Word(bufCol);
  // Clears bits 1 to 4, and the upper byte with them.
  if (col == 58 && (row == 290 || row == 291 || row == 294 || row == 295)) AndData(bufDataIn, 0xE1);
  return 1;
}

// ---- Translations ------------------------------------------------------------------------------

namespace {

// Valid entries are 0 or more, so -1 cannot be mistaken for one.
constexpr int kUnknown = -1;

struct TranslationTables {
  // t0 turns a block q and a column group into d, t1 the column's low four bits, t2 a row into a
  // map column, and t3 q and d into a bit. t4 and t5 give the map column and the bit for columns
  // beyond 322.
  std::vector<int32_t> t0, t1, t2, t3, t4, t5;
};

std::vector<int32_t> Concat(std::initializer_list<std::initializer_list<int32_t>> parts) {
  std::vector<int32_t> out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The tables of the two translations as far as they are known: unknown entries are
// kUnknown, and a cell that needs one is refused.
const TranslationTables& Tables(int translation) {
  // Built once, at the first translation, and then shared.
  static const std::array<TranslationTables, 2> kTables = [] {
    const std::initializer_list<int32_t> g = {0, 1, 3, 2, 6, 7, 5, 4};
    const std::initializer_list<int32_t> h = {4, 5, 7, 6, 2, 3, 1, 0};
    const std::initializer_list<int32_t> t1 = {0, 1, 2, 3, 6, 4, 5, 8, 7, 9};
    const std::initializer_list<int32_t> t5 = {0, 1, 3, 2, 6, 7};
    const std::initializer_list<int32_t> t0First = {0,  1,  8, 9, 2,  3,  10, 11,
                                                    12, 13, 4, 5, 14, 15, 6,  7};
    const std::initializer_list<int32_t> t0Last = {7,  6,  15, 14, 5, 4, 13, 12,
                                                   11, 10, 3,  2,  9, 8, 1,  0};
    TranslationTables m0;
    // One run of 16 entries per q, so four here and six in m1.t0; t3 has the same size, put
    // together from runs of 8. The lookups index with (q << 4) | entry and depend on this order.
    m0.t0 = Concat({t0First,
                    {15, 14, 13, 12, 11, 4, 10, 9, 8, 7, 3, 2, 6, 5, 1, 0},
                    {5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 1, 2, 14, 15, 3, 4},
                    t0Last});
    // With ten entries, a column whose low four bits are 10 to 15 has no place and is refused.
    m0.t1 = t1;
    m0.t3 = Concat({g, g, h, g, {2, 6, 7, 5, 4, 0, 1, 3}, g, h, g});
    m0.t5 = t5;
    TranslationTables m1;
    const std::initializer_list<int32_t> pairA = {15, 14, 13, 12, 11, 10, 9, 8,
                                                  7,  6,  3,  2,  5,  4,  1, 0};
    const std::initializer_list<int32_t> pairB = {4,  5,  6, 7, 8,  9,  10, 11,
                                                  12, 13, 0, 1, 14, 15, 2,  3};
    m1.t0 = Concat({t0First, pairA, pairB, pairA, pairB, t0Last});
    m1.t1 = t1;
    m1.t3 =
        Concat({g, g, h, h, {6, 7, 5, 4, 2, 0, 1, 3}, g, h, h, {6, 7, 5, 4, 3, 2, 0, 1}, g, h, h});
    m1.t5 = t5;
    // T2: groups of 176 columns, one per q. Known: entries 48-63 and 96-127 of every group
    // are 0; group 0 begins 33, 32, 41, 40, 37, 36, 45, 44 and its entries 32-47 are given.
    const auto t2 = [](int groups) {
      // Everything starts as unknown, so an entry not filled in below makes the lookup fail
      // instead of giving a wrong place.
      std::vector<int32_t> t(static_cast<size_t>(groups) * 176, kUnknown);
      for (int q = 0; q < groups; ++q) {
        for (int r = 48; r < 64; ++r)
          t[static_cast<size_t>(q * 176 + r)] = 0;
        for (int r = 96; r < 128; ++r)
          t[static_cast<size_t>(q * 176 + r)] = 0;
      }
      const int32_t begin[] = {33, 32, 41, 40, 37, 36, 45, 44};
      const int32_t middle[] = {129, 128, 137, 136, 145, 144, 153, 152,
                                131, 130, 139, 138, 147, 146, 155, 154};
      std::copy(std::begin(begin), std::end(begin), t.begin());
      std::copy(std::begin(middle), std::end(middle), t.begin() + 32);
      return t;
    };
    m0.t2 = t2(4);
    m1.t2 = t2(6);
    // T4: the columns of the cells right of column 322.
    const auto t4 = [](int size, std::initializer_list<int32_t> begin,
                       std::initializer_list<std::pair<int, int>> zeros) {
      // Filled the same way: the first four entries are given, the inclusive ranges are 0 and the
      // rest stays unknown.
      std::vector<int32_t> t(static_cast<size_t>(size), kUnknown);
      std::copy(begin.begin(), begin.end(), t.begin());
      for (const auto& [from, to] : zeros) {
        for (int i = from; i <= to; ++i)
          t[static_cast<size_t>(i)] = 0;
      }
      return t;
    };
    m0.t4 = t4(240, {64, 80, 88, 72}, {{48, 63}, {106, 127}, {170, 191}});
    m1.t4 =
        t4(368, {160, 128, 144, 176}, {{48, 63}, {104, 127}, {168, 191}, {232, 255}, {296, 319}});
    return std::array<TranslationTables, 2>{m0, m1};
  }();
  return kTables[translation & 1];
}

// The entry i of a table; false when it lies outside the table or is not known.
bool At(const std::vector<int32_t>& table, uint64_t i, uint32_t* out) {
  // On a refusal *out is left unchanged.
  if (i >= table.size() || table[static_cast<size_t>(i)] == kUnknown) return false;
  *out = static_cast<uint32_t>(table[static_cast<size_t>(i)]);
  return true;
}

}  // namespace

bool PofTranslate(int translation, uint32_t c, uint32_t r, uint32_t b, TPofFusePos* out) {
  if (translation != 0 && translation != 1) return false;
  const TranslationTables& t = Tables(translation);
  const bool second = translation == 1;
  // Column 322 needs no table and ignores the row: bit 5 gives 0x65 as the second value.
  if (c == 322) {
    *out = {second ? 512u : 256u, b | 0x60u, 0};
    return true;
  }
  if (c < 322) {
    // Groups in t2 are 176 rows long, so a larger row would read into the next group.
    if (r >= 176) return false;
    const uint32_t q = second ? b % 6 : b & 3;
    uint32_t d = 0;
    uint32_t t1 = 0;
    uint32_t column = 0;
    uint32_t bit = 0;
    // Traced for translation 0 with c = 35, r = 0, b = 0: q is 0, d = t0[2] = 8, t1[3] = 3, the
    // map column is t2[0] = 33 and the bit is t3[8] = 0. The result is {(3 << 4) | 8 | 0, 33, 0} =
    // {56, 33, 0}.
    if (!At(t.t0, (uint64_t{q} << 4) | (c / 16), &d) || !At(t.t1, c & 15, &t1) ||
        !At(t.t2, uint64_t{q} * 176 + r, &column) || !At(t.t3, (uint64_t{q} << 4) | d, &bit)) {
      return false;
    }
    if (second) {
      // Translation 1's flag table is built with every entry set: the column's bit 0 is
      // inverted for every row from 128 up.
      if (r >= 128) column ^= 1;
      *out = {(t1 << 5) | ((2 * d) & 16) | b, column, bit};
    } else {
      *out = {(t1 << 4) | (d & 8) | b, column, bit};
    }
    return true;
  }
  // Takes bits 4 and 5 and the low three bits of the column, dropping bit 3. Column 336 gives e =
  // 8 and so t5[2] = 3. In translation 0 with r = 0 and b = 0 the result is {0xA7, 64, 3}.
  const uint32_t e = ((c / 2) & 0x18) | (c & 7);
  uint32_t column = 0;
  uint32_t bit = 0;
  // t5 has six entries, so e from 24 up is refused, as happens when bits 4 and 5 of the column are
  // both set.
  if (!At(t.t5, e >> 2, &bit)) return false;
  if (second) {
    // The limit on b keeps 11 - b from wrapping, and rows below 256 are refused before 256 is
    // subtracted.
    if (r < 256 || b > 11 || !At(t.t4, uint64_t{r} - 256, &column)) return false;
    *out = {((e % 6) << 4) | (11 - b) | 0x140, column, bit};
  } else {
    // Just the low eight bits of the row count here, so rows 0 and 256 share a place, while those
    // ending in 240 to 255 fall outside t4.
    if (b > 7 || !At(t.t4, r & 255, &column)) return false;
    *out = {((e & 3) << 3) | (7 - b) | 0xA0, column, bit};
  }
  return true;
}

// ---- TPofTrsGroup ------------------------------------------------------------------------------

struct TPofTrsGroup::Mapping {
  // Carries the translation number to the map's plain callback: the context points back at this
  // object, so the object must stay at its address for as long as the map uses it.
  int translation = 0;
  TPofMapFn fn{this, [](uint32_t a, uint32_t b, uint32_t j, TPofFusePos* out, void* context) {
                 // Every cell was checked when the device was selected.
                 if (!PofTranslate(static_cast<Mapping*>(context)->translation, a, b, j, out))
                   *out = {0, 0, 0};
               }};
};

TPofTrsGroup::TPofTrsGroup(TSelectedDevice* device, TResourceFile* script)
    : TPofGroup(device, script) {}

TPofTrsGroup::~TPofTrsGroup() {
  // The map calls the mapping while it lives.
  InstallKernelFuseMap(nullptr);
  fuseMap.reset();
}

int TPofTrsGroup::Initialise() {
  if (!TPofGroup::Initialise()) return 0;
  if (ServesCode({1028})) {
    if (!LoadDefineNames()) return 0;
    BindPofNames();
    const int32_t* index = BindSetting("_VAR_POFTrsIndex");
    using T = TPofTrsGroup;
    if (!FinishBinding(
            RoutineTable<T>(this, {{"_CFUN_ExcCheck5128A", &T::ExcCheck5128A},
                                   {"_CFUN_ProgExcCheck5128A", &T::ProgExcCheck5128A},
                                   {"_CFUN_ExcCheck5192A", &T::ExcCheck5192A},
                                   {"_CFUN_ProgExcCheck5192A", &T::ProgExcCheck5192A}}))) {
      return 0;
    }
    // Read after FinishBinding has accepted the names. PofTranslate would refuse any other number
    // for every cell, so it is reported here by its own message.
    if (*index != 0 && *index != 1) {
      ErrorBox("The address translation %d of %s does not exist (0 or 1) !",
               static_cast<int>(*index), selectedDevice->deviceName);
      return 0;
    }
    translation = *index;
  }
  // Every cell of the template must have a known place in the map.
  for (int32_t u = 0; u < pofTemplate->UnitCount(); ++u) {
    const TPOFUnit* unit = pofTemplate->units->Item(u);
    // Other packets have no columns and rows to place.
    if (unit == nullptr || unit->Tag() != kPofTagRows) continue;
    const uint32_t c0 = unit->StoredWord(0);
    const uint32_t r0 = unit->StoredWord(2);
    const uint16_t mask = unit->StoredWord(8);
    const uint32_t bits = (unit->StoredWord(10) & 1) ? 16 : 8;
    for (uint32_t a = c0; a < c0 + unit->StoredWord(4); ++a) {
      for (uint32_t b = r0; b < r0 + unit->StoredWord(6); ++b) {
        for (uint32_t j = 0; j < bits; ++j) {
          TPofFusePos p{};
          // Bits outside the mask are not translated, so unknown places there do no harm: mask
          // 0x0F in an 8-bit cell tests bits 0 to 3.
          if ((mask >> j & 1) && !PofTranslate(translation, a, b, j, &p)) {
            ErrorBox(
                "The address translation %d does not place column %u, row %u, bit %u of "
                "%s: its table entries there are not known to this program !",
                translation, a, b, j, selectedDevice->deviceName);
            return 0;
          }
        }
      }
    }
  }
  // Made before the map, which is given a pointer to its fn.
  mapping_ = std::make_unique<Mapping>();
  mapping_->translation = translation;
  mapping_->fn.context = mapping_.get();
  auto map = std::make_unique<TTrsPOFBuffer>(pofTemplate, &mapping_->fn);
  if (map->Rows() == 0 || map->Columns() == 0 || map->N() > TKernelBuf::kBytes) {
    ErrorBox("The fuse map of %s cannot be laid out !", selectedDevice->deviceName);
    return 0;
  }
  fuseMap = std::move(map);
  InstallKernelFuseMap(fuseMap.get());
  // Fills the map from the main buffer; from here on OnDataLoaded does this after loads and edits.
  fuseMap->LinearToMap();
  return 1;
}

void TPofTrsGroup::OnDataLoaded() {
  if (fuseMap) fuseMap->LinearToMap();
}

int TPofTrsGroup::WalkMap(int16_t mode, const char* title, bool* mismatch) {
  // The map row goes to _BUF_Col and the map column to _BUF_Row.
  TRecordWalk walk = walkNames;
  walk.map = fuseMap.get();
  walk.rows = fuseMap->Rows();
  walk.columns = fuseMap->Columns();
  int verdict = 1;
  // The mismatch is reported apart from the walk's own result, so that RunOperation can still
  // reset a device that merely differed.
  const int result = WalkRecords(mode, title, walk, &verdict);
  *mismatch = verdict == 0;
  return result;
}

int TPofTrsGroup::RunOperation(int16_t mode, const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  SetOperation(mode);
  // Each step runs if the one before gave 1. A StartDevice result other than 1 ends as 0 here,
  // unlike in the base class, which hands it on.
  int r = started ? 1 : StartDevice();
  bool mismatch = false;
  if (r == 1) r = CallScriptFunction(kFunDevInit, 10) ? 1 : 0;
  if (r == 1) {
    r = WalkMap(mode, title, &mismatch);
    if (r == 1) CallScriptFunction(kFunDevReset, 10);
  }
  if (userBreak) PrintMsg(kMsgError, "User break !");
  return r == 1 && !mismatch ? 1 : 0;
}

int TPofTrsGroup::Read() {
  // The base class calls the virtual RunOperation, so this fills the map and not the buffer.
  const int result = TPofGroup::Read();
  // The map holds what was read, also after a failed read.
  fuseMap->MapToLinear();
  SetChecksumField(RangeChecksum());
  // The walk reads into the map, so the buffer's read leaves the changed mark alone: it is set
  // here when the copied data's checksum differs from the loaded one.
  IsChecksumChanged();
  SetFileNameField("Read From Device");
  RefreshDevView();
  return result;
}

namespace {
// A fresh options record, so that the dialog starts without a name.
TFileOptions FreshOptions() {
  TFileOptions fresh{};
  ClearFileOptions(&fresh);
  fresh.size = static_cast<uint32_t>(gMainBuffer->Size());
  return fresh;
}
}  // namespace

int TPofTrsGroup::LoadFileDialog(std::string& name) {
  TFileOptions fresh = FreshOptions();
  if (!RunFileIO(NewFileIO(&fresh), 0)) return 0;
  // The caller's name is set once the load has succeeded; a failed one leaves it as it was.
  name = fresh.fileName;
  ShowLoadedFile(name.c_str());
  return 1;
}

int TPofTrsGroup::ReloadPof(const std::string& name) {
  TFileOptions fresh = FreshOptions();
  if (!RunFileIO(NewRecentFileIn(name.c_str(), &fresh), 0)) return 0;
  ShowLoadedFile(name.c_str());
  return 1;
}

void TPofTrsGroup::EditBuffer() {
  // Goes through OnDataLoaded, so an edit reaches the map.
  EditWords();
}

// One table of exceptions serves two purposes: without program the listed bits are cleared in
// bufDataIn, with program they are set in the data and the mask. lastValue is therefore an AND
// value in the first case and an OR value in the second.
uint32_t TPofTrsGroup::ExcCheckA(const uint32_t (&ranges)[4][2], const uint32_t (&last)[8],
                                 int lastCount, bool program, uint16_t lastValue) {
  const uint32_t row = Word(bufRow);
  const uint32_t col = Word(bufCol);
  // The mask gets the bits too, so they take part in the cell along with the data.
  const auto set = [this](uint16_t v) {
    for (TKernelBuf* b : {bufDataOut, bufDataIn, bufMask})
      SetWord(b, Word(b) | v);
  };
  static constexpr uint32_t kRowOffsets[4] = {2, 6, 3, 7};
  for (uint32_t k = 0; k < 8; ++k) {
    for (int g = 0; g < 4; ++g) {
      // Row and column range together name one data bit k. In the 5128A ranges, row 14 = 6 + 8 * 1
      // with column 122 lies in the second range, so bit 1 is cleared or 0x02 is set.
      if (row == kRowOffsets[g] + 8 * k && InRange(col, ranges[g][0], ranges[g][1])) {
        if (program)
          set(static_cast<uint16_t>(1u << k));
        else
          ClearDataBit(bufDataIn, static_cast<int>(k));
        return 1;
      }
    }
  }
  // Reached if no single-bit exception applied, so a cell gets one treatment or the other, never
  // both.
  const bool rows = InRange(row, 0, 63) || InRange(row, 80, 131) || InRange(row, 136, 139) ||
                    InRange(row, 144, 147) || InRange(row, 152, 155);
  // The search stops at lastCount because the unused places of a shorter list are 0 and would
  // match column 0.
  const bool column = std::find(last, last + lastCount, col) != last + lastCount;
  if (rows && column) {
    if (program)
      set(lastValue);
    else
      AndData(bufDataIn, lastValue);
  }
  return 1;
}

namespace {
// The four ranges belong in order to the row offsets 2, 6, 3 and 7 in ExcCheckA.
constexpr uint32_t k5128Ranges[4][2] = {{112, 119}, {120, 127}, {128, 135}, {136, 143}};
constexpr uint32_t k5128Last[8] = {145, 146, 149, 150};
constexpr uint32_t k5192Ranges[4][2] = {{224, 235}, {240, 251}, {256, 267}, {272, 283}};
constexpr uint32_t k5192Last[8] = {289, 290, 291, 292, 295, 296, 297, 298};
}  // namespace

uint32_t TPofTrsGroup::ExcCheck5128A() {
  // 0xF4 clears bits 0, 1 and 3 of the byte, the same three that 0x0B sets in the program variant;
  // the two values must stay complements.
  return ExcCheckA(k5128Ranges, k5128Last, 4, false, 0xF4);
}
uint32_t TPofTrsGroup::ProgExcCheck5128A() {
  return ExcCheckA(k5128Ranges, k5128Last, 4, true, 0x0B);
}
uint32_t TPofTrsGroup::ExcCheck5192A() {
  // Here the pair is 0xF0 and 0x0F, which concerns the low four bits, and all eight listed columns
  // are in use.
  return ExcCheckA(k5192Ranges, k5192Last, 8, false, 0xF0);
}
uint32_t TPofTrsGroup::ProgExcCheck5192A() {
  return ExcCheckA(k5192Ranges, k5192Last, 8, true, 0x0F);
}
