/*
 * Runs the commands for memory devices, moving data cell by cell between the main buffer and the
 * device through script functions. Initialise must succeed first: it checks the device record,
 * sets the option limits, sizes the buffer and, for the code it serves, binds the script
 * variables. A command then resets those variables, sets address and mode, starts the device if it
 * is not yet running, and calls the script for the whole device or for each cell. The address
 * variable is both loop counter and error position, while deviceBlank carries the blank check's
 * finding to the erase decision. EndDevice closes the step and can still turn a success into a
 * failure.
 */
#include "engine/groups/mem_group.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "buffers/auto_inc_data.h"
#include "buffers/checksum_field.h"
#include "devicedb/dev_record.h"
#include "engine/groups/buffer_files.h"
#include "engine/groups/group_ui.h"
#include "engine/groups/id_check_table.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "formats/file_io.h"
#include "formats/file_options.h"
#include "services/shell.h"

// ---- Layouts ------------------------------------------------------------------------------------

const char* const MEMORY_OPTION_LABELS[21] = {
    "Insertion Test",
    "Device ID Check",
    "Blank Check",
    "Program",
    "Verify Passes",
    "MemProt/ProgCfig",
    "Auto-Increment",
    "Dummy OmitErrData",
    "Dummy OmitErrAddr",
    "Dummy DecErrAddr",
    "Dummy OmitProgErrData",
    "Dummy OmitProgVfy",
    "Auto Erase/Over Write",
    "Prog.Encrypt.Tbl.",
    "Decrypt While Read",
    "Dummy OmitMemProtMsg",
    "Edit Chip Size Only",
    "Skip Cali. Data",
    "Force Erase/Over Write",
    "ID Check brfore erase",
    "Unprotect before erase",
};

namespace {
// VerifyAtVoltages tests the position in this list: 0 is 5 percent, 1 is 10 percent, and any other
// value verifies once at the nominal level.
const char* const kVerifyFactorItems[] = {"1.Twice VCC +/- 5%", "2.Twice VCC +/- 10%", "3.Once"};
const char* const kAutoIncItems[] = {"1.Binary", "2.ASCII Hex.", "3.ASCII Decimal", "4.Modulo-26"};
const char* const kVerifyLevelItems[] = {"1.Mult. VCC min/max ", "2.Once VCC"};
}  // namespace

// Two groups share the title "Verify option". The first counts when the script binds no verify
// level, the second when it binds at least one.
const TOptionGroup MEMORY_OPTION_RADIOS[3] = {
    {"Verify option", 3, kVerifyFactorItems},
    {"AutoInc.data format", 4, kAutoIncItems},
    {"Verify option", 2, kVerifyLevelItems},
};

// These are starting values only. Initialise copies them into the group's own table and sets the
// limits for the device there, so the entries must stay in the order of the kOpt indexes.
const TNumberSetting MEMORY_OPTION_NUMBERS[6] = {
    {"Start Address", 10, 16, 0, 0},       {"End Address", 10, 16, 0, 0},
    {"Buffer Size", 10, 16, 0x4000000, 0}, {"AutoInc.Start", 10, 16, 0, 0},
    {"AutoInc.End", 10, 16, 0, 0},         {"AutoInc.Value", 10, 16, 0, 0},
};

namespace {
const char* const kConfigLabels[14] = {
    "Prot.Reg.Disable",
    "Ext.RCOsc. Enable",
    "LowVCC det.Enable",
    "Protect Enable",
    "DCLK Fuse Enable",
    "SRWD bit Enable",
    "BP0 Enable",
    "BP1 Enable",
    "WriteEnableLatch",
    "Write In Process",
    "POREN",
    "RC OSC. Enable",
    "Open DR bit0",
    "Open DR bit1",
};
const char* const kWpen[] = {"1.WPEN = 0", "2.WPEN = 1"};
const char* const kBlockProtect[] = {"1.None       (00)", "2.Protect 1/4(01)", "3.Protect 1/2(10)",
                                     "4.Protect All(11)"};
const char* const kResetPolarity[] = {"RESET#/OE (LOW)", "RESET/#OE (HIGH)"};
const char* const kWatchdog[] = {"1. 1.4 Sec  (00)", "2. 600 mSec (01)", "3. 200 mSec (10)",
                                 "4. Disabled (11)"};
const char* const kIdLock1[] = {"1.00h-00h (None)", "2.00h-7Fh       ", "3.80h-FFh       ",
                                "4.100h-17Fh     ", "5.180h-1FFh     ", "6.00h-FFh       ",
                                "7.0h-Fh         ", "8.1F0h-1FFh     "};
const char* const kIdLock2[] = {"1.00h-00h (None)", "2.00h-FFh       ", "3.100h-1FFh     ",
                                "4.200h-2FFh     ", "5.300h-3FFh     ", "6.00h-1FFh      ",
                                "7.0h-Fh         ", "8.3F0h-3FFh     "};
const char* const kEpromSize[] = {"Size:4K", "Size:2K"};
const char* const kSrwd[] = {"1.SRWD = 0", "2.SRWD = 1"};
const char* const kProtect2[] = {"1.None       (00)", "2.Protect All(11)"};
const char* const kProtect3[] = {"1.None       (00)", "2.Protect 300h-3ffh(01)",
                                 "3.Protect 200h-3ffh(10)"};
const char* const kProtect5[] = {"1.None ", "3.Upper eighth(1/8)", "4.Upper quarter(1/4)",
                                 "5.Upper half(1/2)", "6.Protect All"};
const char* const kProtect6[] = {"1.None ",
                                 "2.Upper sixteenth(1/16)",
                                 "3.Upper eighth(1/8)",
                                 "4.Upper quarter(1/4)",
                                 "5.Upper half(1/2)",
                                 "6.Protect All"};
const char* const kAddressInput[] = {"A0-A2 = 0", "A0-A2 = 1", "A0-A2 = 2", "A0-A2 = 3",
                                     "A0-A2 = 4", "A0-A2 = 5", "A0-A2 = 6", "A0-A2 = 7"};
const TOptionGroup kConfigRadios[15] = {
    {"Write-Protect Enable", 2, kWpen},
    {"Block Protect", 4, kBlockProtect},
    {"Polarity of RESET/OE", 2, kResetPolarity},
    {"Watchdog Timer", 4, kWatchdog},
    {"IDLock ", 8, kIdLock1},
    {"IDLock ", 8, kIdLock2},
    {"RESET Polarity(FuseA)", 2, kResetPolarity},
    {"RESET Polarity(FuseB)", 2, kResetPolarity},
    {"EPROM Size", 2, kEpromSize},
    {"Status Register", 2, kSrwd},
    {"Protect", 2, kProtect2},
    {"Protect", 3, kProtect3},
    {"Protect", 5, kProtect5},
    {"Protect", 6, kProtect6},
    {"Address Input", 8, kAddressInput},
};
const TNumberSetting kConfigNumbers[7] = {
    {"Hi.Endurance Block", 10, 16, 15, 0}, {"Secu. Start Block ", 10, 16, 15, 0},
    {"Secu. No.Of Block ", 10, 16, 16, 0}, {"Prot.Reg. Addr.", 12, 16, 512, 0},
    {"FUSE WORD", 4, 16, 4095, 0},         {"FUSEX WORD", 4, 16, 4095, 0},
    {"Config. Data", 2, 16, 255, 0},
};
}  // namespace

// The counts 14, 15 and 7 are written by hand and must follow the sizes of the three tables above.
const TOptionLayout MEMORY_CONFIG_PAGE_LAYOUT = {kConfigLabels,  14, kConfigRadios, 15,
                                                 kConfigNumbers, 7};

// ---- Helpers -----------------------------------------------------------------------------------

std::string FormatHexBytes(const uint8_t* bytes, int n) {
  static const char kDigits[] = "0123456789ABCDEF";
  // A negative count gives an empty text, and a count beyond one kernel variable is cut to its
  // size.
  n = std::clamp(n, 0, TKernelBuf::kBytes);
  // Two digits a byte, the last byte first.
  std::string text;
  text.reserve(static_cast<size_t>(2 * n));
  // The bytes 34 12 in memory come out as "1234", the way the value of a little-endian cell is
  // read.
  for (int i = n - 1; i >= 0; --i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Bytes of the variable beyond the cell keep their old content. The clamp keeps the copy inside
// the variable but does not protect a source that is shorter than the count.
void TMemGroup::CopyCell(TKernelBuf* to, const uint8_t* from, int bytes) {
  std::memcpy(to->bytes, from, static_cast<size_t>(std::clamp(bytes, 0, TKernelBuf::kBytes)));
}

// Whole bytes are compared, so for a 12-bit cell the four unused bits of the second byte must
// match too.
bool TMemGroup::SameCell(const TKernelBuf* a, const TKernelBuf* b, int bytes) {
  return std::memcmp(a->bytes, b->bytes,
                     static_cast<size_t>(std::clamp(bytes, 0, TKernelBuf::kBytes))) == 0;
}

// ---- Construction -------------------------------------------------------------------------------

int TMemGroup::Initialise() {
  if (!TProgramableDevGroup::Initialise()) return 0;
  // The cast also gives null for a record of another device class, which ends the set-up before
  // any field of the record is read.
  memDevice = dynamic_cast<TMemDev*>(deviceRecord);
  if (memDevice == nullptr) {
    ErrorBox("The device record of %s is not a memory device record !", selectedDevice->deviceName);
    return 0;
  }
  const int widthBits = memDevice->widthBits;
  // A cell passes through a single kernel variable, so it cannot be wider than one.
  if (widthBits < 1 || widthBits > 8 * TKernelBuf::kBytes) {
    ErrorBox("The cell width of %s (%d bits) is not supported !", selectedDevice->deviceName,
             widthBits);
    return 0;
  }
  cellBytes = static_cast<uint16_t>(CellBytesOf(widthBits));
  cellCount = memDevice->sizeWords;
  // The product is formed in 64 bits because two 32-bit factors could wrap and slip under the
  // limit. That limit, 0x4000000 bytes, is also the maximum of the Buffer Size option.
  const uint64_t total = static_cast<uint64_t>(cellCount) * cellBytes;
  if (cellCount == 0 || total > 0x4000000 || memDevice->bufferBytes > 0x4000000) {
    ErrorBox("The size of %s is not supported !", selectedDevice->deviceName);
    return 0;
  }

  ShowMemorySize(*selectedDevice, deviceRecord, cellCount, widthBits);

  // The group works on its own copy since the limits set below depend on the device; changing the
  // shared table would carry them over to the next one.
  std::copy(std::begin(MEMORY_OPTION_NUMBERS), std::end(MEMORY_OPTION_NUMBERS), optionNumbers_);
  optionLayout_ = {MEMORY_OPTION_LABELS, 21, MEMORY_OPTION_RADIOS, 3, optionNumbers_, 6};
  optionLayout = &optionLayout_;
  pageLayouts[0] = &MEMORY_CONFIG_PAGE_LAYOUT;

  if (ServesCode({1000})) {
    if (!BindNames()) return 0;
  }

  totalBytes = static_cast<int>(total);
  // The buffer takes the larger of the record's size and the room the cells need. For example,
  // 0x20000 cells of 2 bytes need 0x40000 bytes even if the record asks for less.
  const int bufferSize = static_cast<int>(std::max<uint64_t>(memDevice->bufferBytes, total));
  Number(kOptBufferSize) = bufferSize;
  Number(kOptEndAddress) = static_cast<int32_t>(cellCount - 1);
  Number(kOptStartAddress) = 0;
  // Zero counts as not set, so values chosen earlier survive. The defaults span the last eight
  // bytes with the start above the end: for 0x8000 bytes they are 0x7FFF and 0x7FF8.
  if (Number(kOptAutoIncStart) == 0) Number(kOptAutoIncStart) = totalBytes - 1;
  if (Number(kOptAutoIncEnd) == 0) Number(kOptAutoIncEnd) = std::max(totalBytes - 8, 0);
  Number(kOptAutoIncValue) = 1;

  optionNumbers_[kOptStartAddress].maximum = static_cast<int32_t>(cellCount - 1);
  optionNumbers_[kOptEndAddress].maximum = static_cast<int32_t>(cellCount - 1);
  // The buffer may be made larger than the device but not smaller, so the walk over all cells
  // stays inside it.
  optionNumbers_[kOptBufferSize].minimum = bufferSize;
  optionNumbers_[kOptAutoIncStart].maximum = bufferSize;
  optionNumbers_[kOptAutoIncEnd].maximum = bufferSize;
  optionNumbers_[kOptAutoIncValue].maximum = 0x10000000;

  gMainBuffer->Resize(bufferSize);
  gKernelState.defaultWidth = static_cast<int16_t>(cellBytes);
  gKernelState.dataBuffer = gMainBuffer;

  SetOptionsFileName(fileOptions.get(), "*.*");
  fileOptions->size = static_cast<uint32_t>(bufferSize);
  fileOptions->clearMode = kClearBlank;

  checksumRange = {0, bufferSize - 1, 2};
  // The buffer is given the address of a field of this group, so that pointer is good only as long
  // as the group exists.
  gMainBuffer->checksumRange = &checksumRange;
  SetChecksumField(gMainBuffer->SumSelection());
  MarkChecksumBaseline();
  return 1;
}

// Binds the script variables, settings and functions that the cell loop works with. It belongs
// between LoadDefineNames, which supplies the names, and BindingResult, which gives the outcome.
void TMemGroup::BindCellNames(bool idCodes, bool vpp, std::initializer_list<const char*> levels,
                              std::span<const TScriptFunction> functions, bool data) {
  if (idCodes) {
    manCode = BindBuffer("_BUF_ManCode");
    devCode = BindBuffer("_BUF_DevCode");
  }
  bufAddress = BindBuffer("_BUF_Address");
  if (data) {
    bufDataIn = BindBuffer("_BUF_DataIn");
    bufDataOut = BindBuffer("_BUF_DataOut");
  }
  bufMode = BindBuffer("_BUF_Mode");
  vccSetting = BindSetting("_VAR_VCC");
  // VPP and the verify levels are bound with the extra argument false. They may be null
  // afterwards, and VerifyAtVoltages allows for that in the levels.
  vppSetting = vpp ? BindSetting("_VAR_VPP", false) : nullptr;
  int place = 0;
  for (const char* level : levels) {
    // Levels beyond the size of the reference table are dropped instead of being written past its
    // end.
    if (place < kVerifyLevelRefs) gVerifyLevelRef[place++] = BindSetting(level, false);
  }
  for (TScriptFunction f : functions)
    BindFunction(f);
  // StartDevice and VerifyAtVoltages reach the supply setting through vccValue, so it has to be
  // set together with the binding.
  vccValue = vccSetting;
}

// Binds everything except the two ID code variables. With thirdLevel set, a third verify level is
// looked up as well.
int TMemGroup::BindMemoryNames(bool thirdLevel) {
  if (!LoadDefineNames()) return BindingResult();
  static constexpr TScriptFunction kFunctions[] = {kFunPowerOn,  kFunDevInit, kFunLoad,
                                                   kFunProgram,  kFunProtect, kFunDevReset,
                                                   kFunPowerOff, kFunErase,   kFunXC3030Data};
  if (thirdLevel) {
    BindCellNames(false, true, {"_VAR_VerifyVCC0", "_VAR_VerifyVCC1", "_VAR_VerifyVCC2"},
                  kFunctions);
  } else {
    BindCellNames(false, true, {"_VAR_VerifyVCC0", "_VAR_VerifyVCC1"}, kFunctions);
  }
  return BindingResult();
}

int TMemGroup::BindNames() {
  return BindMemoryNames(false);
}

// ---- The loop -----------------------------------------------------------------------------------

void TMemGroup::ComputeChunkSize(int* total, int* chunk, int* start, int* end, int16_t bytes) {
  // The addresses may be given in either order. Both ends belong to the range, hence the + 1 in
  // the size below.
  if (*start > *end) std::swap(*start, *end);
  const int64_t t = (static_cast<int64_t>(*end) - *start + 1) * bytes;
  *total = static_cast<int>(std::min<int64_t>(t, 0x7FFFFFFF));
  // A chunk is about one hundredth of the range, rounded down to whole cells. For 32768 cells of 2
  // bytes, 65536 / 100 gives 655, which becomes 654 bytes or 327 cells.
  const int64_t c = t / 100;
  // The cap is kept to whole cells (3-byte cells do not divide 8192).
  const int cap = 8192 / bytes * bytes;
  if (c > cap)
    *chunk = cap;
  else
    *chunk = static_cast<int>(c / bytes * bytes);
  // Small ranges round down to nothing: 50 one-byte cells give 50 / 100 = 0. A chunk of zero would
  // never let the loop advance, so it handles at least one cell.
  if (*chunk == 0) *chunk = bytes;
}

// The reset has to come first, as it would wipe the address and mode set after it. A compare is
// announced to the script as a read, because only the host side differs.
void TMemGroup::SetStartAndMode(int16_t mode) {
  TKernel::ResetBufs();
  bufAddress->SetValue(static_cast<uint32_t>(Number(kOptStartAddress)));
  bufMode->SetValue(
      static_cast<uint32_t>(mode == kModeCompare ? static_cast<int16_t>(kModeRead) : mode));
}

// Returns 1 when the device is already running, otherwise whatever StartDevice returns.
int TMemGroup::PrepareStep(int16_t mode) {
  SetStartAndMode(mode);
  if (started) return 1;
  return StartDevice();
}

// Only records the break. The caller still has to reset the device and leave its loop.
bool TMemGroup::CancelRequested() {
  if (WorkDlgPoll()) {
    userBreak = 1;
    return true;
  }
  return false;
}

// Prints where a loop stopped. The flag always overrides both the option that hides the address
// and the one that lowers it.
void TMemGroup::ReportLoopEnd(bool failed, uint32_t address, int bytes, bool always) {
  if (userBreak) PrintMsg(kMsgError, "User break !");
  if (!failed || (Option(MEMOPT_OMIT_ERR_ADDR) && !always)) return;
  // With this option a stop at 0x100 is reported as 0xFF, and the script's address variable is
  // lowered to match. Address 0 stays, since it would wrap around.
  if (Option(MEMOPT_DEC_ERR_ADDR) && address > 0 && !always) {
    --address;
    if (bufAddress != nullptr) bufAddress->SetValue(address);
  }
  // A stop at cell 0x80 of a 2-byte device is buffer address 0x100. With one-byte cells the two
  // are equal, so the second line is left out.
  PrintStopLines(address, static_cast<uint64_t>(address) * static_cast<uint64_t>(bytes), bytes > 1);
}

void TMemGroup::PrintStopLines(uint32_t address, uint64_t bufferAddress, bool withBuffer) {
  PrintMsg(kMsgInfo, "Stop at device address : (hex)%lx, (dec)%ld ",
           static_cast<unsigned long>(address), static_cast<long>(address));
  if (withBuffer) {
    PrintMsg(kMsgInfo, "Stop at buffer address : (hex)%lx, (dec)%ld ",
             static_cast<unsigned long>(bufferAddress), static_cast<long>(bufferAddress));
  }
}

// The mode selects the message and the name of the expected data. Modes without a label print
// nothing at all.
void TMemGroup::ReportError(int16_t mode, const uint8_t* expected, const uint8_t* device,
                            int bytes) {
  const char* label = "";
  switch (mode) {
    case kModeProgram:
    case kModeProgramVerify:
      PrintMsg(kMsgError, "Program Error !");
      label = "Buffer data    : %s";
      break;
    case kModeVerify:
      PrintMsg(kMsgError, "Verify error !");
      label = "Buffer data    : %s";
      break;
    case kModePreErase:
      PrintMsg(kMsgError, "PreErasing error !");
      label = "PreErase state : %s";
      break;
    case kModeErase:
      PrintMsg(kMsgError, "Erase error !");
      label = "Erase state    : %s";
      break;
    case kModeBlankCheck:
      PrintMsg(kMsgError, "Device is not blank !");
      label = "Blank state    : %s";
      // This is set before the options below can cut the report short, because
      // BlankCheckBeforeProgram and EraseBeforeProgram depend on it even when no data is shown.
      deviceBlank = 0;
      break;
    default:
      break;
  }
  if (Option(MEMOPT_OMIT_ERR_DATA)) return;
  if ((mode == kModeProgram || mode == kModeProgramVerify) && Option(MEMOPT_OMIT_PROG_ERR_DATA))
    return;
  if (*label == '\0') return;
  PrintMsg(kMsgInfo, label, FormatHexBytes(expected, bytes).c_str());
  PrintMsg(kMsgInfo, "Device data    : %s", FormatHexBytes(device, bytes).c_str());
}

// Walks the cells from start to end in one mode. Returns 1 when the end was reached, 0 after a
// failure or a cancel, or the result of StartDevice when that is not 1. After a failed script call
// the loop ends without calling kFunDevReset; a mismatch or a cancel calls it first.
int TMemGroup::RunChunkedLoop(int16_t mode, const char* title, TBuffer* buffer, int start, int end,
                              int widthBits) {
  const int bytes = CellBytesOf(widthBits);
  PrintMsg(kMsgInfo, "%s", title);
  int total = 0, chunk = 0;
  ComputeChunkSize(&total, &chunk, &start, &end, static_cast<int16_t>(bytes));

  // The same preparation as SetStartAndMode, but from the start passed in, which ComputeChunkSize
  // may just have swapped with the end.
  TKernel::ResetBufs();
  bufAddress->SetValue(static_cast<uint32_t>(start));
  bufMode->SetValue(
      static_cast<uint32_t>(mode == kModeCompare ? static_cast<int16_t>(kModeRead) : mode));
  if (!started) {
    const int r = StartDevice();
    if (r != 1) return r;
  }
  userBreak = 0;
  std::vector<uint8_t> work(static_cast<size_t>(bytes + chunk));

  // The expected blank cell is built once, after the reset that would clear it, and the loop does
  // not refill it in this mode.
  if (mode == kModeBlankCheck) {
    std::memset(bufDataOut->bytes, 0, sizeof bufDataOut->bytes);
    std::memset(bufDataOut->bytes, blankByte, static_cast<size_t>(bytes));
    // In a 12-bit cell only four bits of the second byte exist. With a blank byte of FF the mask
    // 0x0F turns the pattern FF FF into FF 0F, to suit a script that returns the unused bits as
    // zero.
    if (widthBits % 8 && loopStyle.trimBlankPattern)
      bufDataOut->bytes[bytes - 1] &= static_cast<uint8_t>((1u << (widthBits % 8)) - 1);
  }

  ShowWorkDialog(title, 1);
  bool failed = false;
  if (!CallScriptFunction(kFunDevInit, 10)) {
    failed = true;
  } else {
    WorkDlgSetRange(total, 0, chunk);
    int64_t remaining = total;
    while (remaining > 0 && !failed) {
      // The last chunk covers whatever is left and may be shorter than the others.
      const int u = static_cast<int>(std::min<int64_t>(chunk, remaining));
      const int cells = u / bytes;
      // The buffer offset is computed in 64 bits since address times cell size can exceed an int,
      // which is what the buffer calls take.
      const int64_t offset = static_cast<int64_t>(bufAddress->Value()) * bytes;
      if (offset > 0x7FFFFFFF) {
        failed = true;
        break;
      }
      if (mode == kModeProgram || mode == kModeProgramVerify || mode == kModeVerify ||
          mode == kModeCompare) {
        // Bytes that the buffer does not supply count as blank instead of keeping data from the
        // previous chunk.
        std::fill(work.begin(), work.end(), blankByte);
        buffer->Read(work.data(), static_cast<int>(offset), u);
      }
      for (int i = 0; i < cells && !failed; ++i) {
        uint8_t* p = work.data() + static_cast<size_t>(i) * bytes;
        bool cellFailed = false;
        switch (mode) {
          case kModeRead:
            if (!CallScriptFunction(kFunLoad, 10)) {
              failed = true;
              break;
            }
            std::memcpy(p, bufDataIn->bytes, static_cast<size_t>(bytes));
            break;
          case kModeProgramVerify:
            // Without programVerifyActs this mode makes no script call for the cells; the loop
            // just steps through the addresses.
            if (!loopStyle.programVerifyActs) break;
            [[fallthrough]];
          case kModeProgram:
            // Both variables start out with the buffer data. If the script reads the cell back
            // into bufDataIn, the comparison below sees the device's data; if it leaves the
            // variable alone, the cell counts as programmed.
            CopyCell(bufDataOut, p, bytes);
            *bufDataIn = *bufDataOut;
            if (!CallScriptFunction(kFunProgram, 10)) {
              failed = true;
              break;
            }
            cellFailed = !SameCell(bufDataIn, bufDataOut, bytes);
            break;
          case kModeVerify:
          case kModeBlankCheck:
            if (mode == kModeVerify) CopyCell(bufDataOut, p, bytes);
            if (!CallScriptFunction(kFunLoad, 10)) {
              failed = true;
              break;
            }
            cellFailed = !SameCell(bufDataIn, bufDataOut, bytes);
            break;
          case kModeCompare:
            // The copy is made either before or after the load, never twice. Done afterwards, it
            // replaces whatever the load left in bufDataOut.
            if (!loopStyle.loadBeforeCompareCopy) CopyCell(bufDataOut, p, bytes);
            if (!CallScriptFunction(kFunLoad, 10)) {
              failed = true;
              break;
            }
            if (loopStyle.loadBeforeCompareCopy) CopyCell(bufDataOut, p, bytes);
            // A difference is listed and the walk goes on with the next cell. Only the operator's
            // answer in the dialog ends it early.
            if (!SameCell(bufDataIn, bufDataOut, bytes)) {
              PrintMsg(kMsgInfo, "Address = %08lXh, Device data = %sh, Buffer data = %sh",
                       static_cast<unsigned long>(bufAddress->Value()),
                       FormatHexBytes(bufDataIn->bytes, bytes).c_str(),
                       FormatHexBytes(bufDataOut->bytes, bytes).c_str());
              if (WorkDlgWaitNext()) {
                userBreak = 1;
                CallScriptFunction(kFunDevReset, 10);
                failed = true;
              }
            }
            break;
          default:
            break;
        }
        if (failed) break;
        if (cellFailed) {
          // This short form leaves out the data lines but must clear deviceBlank just as
          // ReportError does.
          if (mode == kModeBlankCheck && !loopStyle.blankDataLines) {
            PrintMsg(kMsgError, "Device is not blank !");
            deviceBlank = 0;
          } else {
            ReportError(mode, bufDataOut->bytes, bufDataIn->bytes, bytes);
          }
          CallScriptFunction(kFunDevReset, 10);
          failed = true;
          break;
        }
        // The address moves on only after a cell has succeeded, so after a failure it still names
        // the failing cell for ReportLoopEnd.
        bufAddress->SetValue(bufAddress->Value() + 1);
      }
      if (failed) break;
      // Read data reaches the buffer one full chunk at a time. When a cell fails, the cells read
      // before it in the same chunk are not stored.
      if (mode == kModeRead) buffer->Write(work.data(), static_cast<int>(offset), u);
      remaining -= u;
      WorkDlgAdvance(loopStyle.advanceWholeChunk ? chunk : u);
      // Polled once a chunk, after the chunk is complete. By then the address has moved on, so a
      // cancel after cells 0 to 0xFF reports 0x100.
      if (CancelRequested()) {
        CallScriptFunction(kFunDevReset, 10);
        failed = true;
        break;
      }
    }
    if (!failed) CallScriptFunction(kFunDevReset, 10);
  }
  ReportLoopEnd(failed, bufAddress->Value(), bytes, loopStyle.stopLinesAlways);
  return failed ? 0 : 1;
}

// The start and end options count cells, not bytes.
int TMemGroup::RunOperation(int16_t mode, const char* title) {
  return RunChunkedLoop(mode, title, gMainBuffer, Number(kOptStartAddress), Number(kOptEndAddress),
                        memDevice->widthBits);
}

// ---- Device steps ----------------------------------------------------------------------------

int TMemGroup::StartDevice() {
  const bool idCheck = Option(MEMOPT_DEVICE_ID_CHECK);
  if (TKernel::UploadAllRoutines() != 1) return 0;
  // Goes round again only after an unmatched device ID; any other failure leaves at once.
  for (;;) {
    if (!CheckInsertionAsking(Option(MEMOPT_INSERTION_TEST))) return 0;
    if (!SendDeviceDriverImage()) return 0;
    // The setting is in hundredths of a volt, as the title in VerifyAtVoltages shows. Above 4.00 V
    // the selection is 15; at or below it, or with no VCC bound, it is 7.
    if (!HwSelect4(vccValue != nullptr && *vccValue > 400 ? 15 : 7)) return 0;
    if (!TProgramableDevGroup::StartDevice()) return 0;
    // Once checksPassed is set, a later start of the device skips the ID comparison.
    if (checksPassed) return 1;
    if (!idCheck) {
      checksPassed = 1;
      return 1;
    }
    if (TMemGroup::CheckDeviceId()) return 1;
    // The step is ended before the question, so the device is not left running while the operator
    // decides or reseats it.
    TMemGroup::EndDevice();
    const int answer = AskAbortRetryIgnore("Device ID unmatched, do you want to retry ?");
    if (answer == 2) return 0;
    // Answer 2 gives up, 1 goes on without the check, and anything else tries again. Going on
    // still takes another round, because the device was just shut down.
    if (answer == 1) checksPassed = 1;
  }
}

void TMemGroup::EndDevice() {
  uint16_t code = TKernel::EndSequence();
  // Saved together with the code, since the power-off call below can set a new error index.
  int levelIndex = gErrorMsgIndex;
  // After a timeout the box no longer answers, so no further command is sent to it.
  if (gLinkError != kLinkTimeout) {
    // A power-off that fails leaves the device in an unknown state: the command fails and
    // the reason is reported like the step's own.
    if (!CallIfDefined(kFunPowerOff, 10)) {
      forceFail = 1;
      // The first error is the one reported. A failed power-off supplies the reason only when the
      // sequence itself ended without one.
      if (code == 0) {
        code = static_cast<uint16_t>(gLinkError);
        levelIndex = gErrorMsgIndex;
      }
    }
    if (IsFunctionDefined(gFunctionIndex[kFunXC3030Data])) HwLoadImage(gPinDriverImage);
  }
  // Over-current at the final reset, and a box that stopped answering while the step ended,
  // fail the command even when its loop had succeeded.
  if (code == kLinkOverCurrent || code == kLinkTimeout) forceFail = 1;
  TProgramableDevGroup::EndDevice();
  ShowErrorCode(code, levelIndex);
}

// A script that defines no ID function cannot be checked, and its device counts as matching.
int TMemGroup::CheckDeviceId() {
  if (!IsFunctionDefined(gFunctionIndex[kFunGetId])) return 1;
  return CheckIdentification(*selectedDevice, bufAddress, manCode, devCode,
                             TIdCheckForm::kReadOnly);
}

// Unlike ProtectCore, an erase succeeds only if the final device reset succeeds too.
int TMemGroup::EraseCore() {
  SetStartAndMode(kModeErase);
  if (!started && !TMemGroup::StartDevice()) return 0;
  if (CallScriptFunction(kFunDevInit, 30) && CallScriptFunction(kFunErase, 30))
    return CallScriptFunction(kFunDevReset, 10) ? 1 : 0;
  return 0;
}

int TMemGroup::ProtectCore() {
  SetStartAndMode(kModeSecure);
  if (!started && !TMemGroup::StartDevice()) return 0;
  if (CallScriptFunction(kFunDevInit, 10) && CallScriptFunction(kFunProtect, 10)) {
    CallScriptFunction(kFunDevReset, 10);
    return 1;
  }
  return 0;
}

// Verifies the range at up to four supply levels and stops at the first that fails. It puts each
// level into the VCC setting, so that setting must hold the nominal value on entry.
int TMemGroup::VerifyAtVoltages() {
  if (vccValue == nullptr) return 0;
  const int32_t nominal = *vccValue;
  int32_t levels[4] = {};
  bool anyRef = false;
  for (int32_t* ref : gVerifyLevelRef)
    anyRef = anyRef || ref != nullptr;
  if (!anyRef) {
    const uint16_t choice = Radio(kRadioVerifyFactors);
    if (choice == 0 || choice == 1) {
      // A nominal setting of 500 gives 475 and 525 for choice 0, and 450 and 550 for choice 1. The
      // added 0.5 rounds to the nearest unit when the value is cut to an integer.
      const float lo = choice == 0 ? 1.0f - 0.05f : 0.95f - 0.05f;
      const float hi = choice == 0 ? 1.0f + 0.05f : 1.05f + 0.05f;
      levels[0] = static_cast<int32_t>(static_cast<float>(nominal) * lo + 0.5f);
      levels[1] = static_cast<int32_t>(static_cast<float>(nominal) * hi + 0.5f);
    } else {
      levels[0] = nominal;
    }
  } else if (Radio(kRadioVerifyLevels) != 0) {
    levels[0] = nominal;
  } else {
    // Levels that are not bound become 0, which the loop below skips. The local array has four
    // places, so kVerifyLevelRefs must not grow beyond that.
    for (int i = 0; i < kVerifyLevelRefs; ++i)
      levels[i] = gVerifyLevelRef[i] != nullptr ? *gVerifyLevelRef[i] : 0;
  }
  // Without any level the device is still verified once, at the nominal level.
  if (std::all_of(std::begin(levels), std::end(levels), [](int32_t v) { return v == 0; }))
    levels[0] = nominal;
  std::copy(std::begin(levels), std::end(levels), verifyLevels);

  int result = 1;
  for (int32_t level : levels) {
    if (level == 0) continue;
    char title[64];
    // A level of 475 is shown as 4.75V.
    std::snprintf(title, sizeof title, "Verifying at %.3gV", static_cast<double>(level) / 100.0);
    *vccValue = level;
    result = RunOperation(kModeVerify, title);
    // Leaves by break, not by return, so that the nominal supply is restored after a failure as
    // well.
    if (result != 1) break;
  }
  *vccValue = nominal;
  return result;
}

// ---- Commands --------------------------------------------------------------------------------

void TMemGroup::ShowChecksum() {
  SetChecksumField(gMainBuffer->SumSelection());
  IsChecksumChanged();
  RefreshDevView();
}

int TMemGroup::Read() {
  // The command is ended first. The checksum is then refreshed even when the read failed, because
  // chunks stored before the failure have already changed the buffer.
  const int result = EndCommand(AfterRead(RunOperation(kModeRead, "Reading...")), "Read complete.");
  SetChecksumField(gMainBuffer->SumSelection());
  SetFileNameField("Read From Device");
  IsChecksumChanged();
  RefreshDevView();
  PrintMsg(kMsgResult, "Read Checksum = %s ", gDevView.checksumText);
  return result;
}

int TMemGroup::Verify() {
  return EndCommand(VerifyAtVoltages(), "Verify complete.");
}

// Differences do not make the command fail. Its result says that the walk reached the end, not
// that device and buffer are equal.
int TMemGroup::Compare() {
  return EndCommand(RunOperation(kModeCompare, "Compare..."), "Compare complete.");
}

int TMemGroup::Erase() {
  PrintMsg(kMsgResult, "Erasing...");
  int result = EraseCore();
  // The blank check runs only after a successful erase, and a cell that is not blank then fails
  // the whole command.
  if (result == 1 && Option(MEMOPT_BLANK_CHECK))
    result = RunOperation(kModeBlankCheck, "Blank checking...");
  return EndCommand(result, "Erase complete.");
}

int TMemGroup::Secure() {
  PrintMsg(kMsgResult, "Writing configured protection option ...");
  return EndCommand(ProtectCore(), "Writing configured protection option complete.");
}

namespace {
// The serial data is built from the current options each time, so a changed position, format or
// step takes effect with the next call.
std::unique_ptr<TAutoIncData> MakeSerial(TMemGroup& g) {
  return std::make_unique<TAutoIncData>(
      g.Radio(kRadioAutoIncFormat), static_cast<uint32_t>(g.Number(kOptAutoIncStart)),
      static_cast<uint32_t>(g.Number(kOptAutoIncEnd)), g.Number(kOptAutoIncValue));
}
}  // namespace

int TMemGroup::Program() {
  return RunProgramSequence(TProgramPlan{});
}

// Returns 1 to go on with programming and 0 to stop. A device with data in it may also pass, and
// deviceBlank then stays 0 so that the erase step knows.
int TMemGroup::BlankCheckBeforeProgram() {
  if (!Option(MEMOPT_BLANK_CHECK)) return 1;
  if (RunOperation(kModeBlankCheck, "Blank checking...") == 1) return 1;
  // A failure other than data found stops; data found asks unless erasing over it is chosen.
  if (deviceBlank) return 0;
  if (Option(MEMOPT_AUTO_ERASE)) return 1;
  // The device step ends before the operator is asked. If the answer is yes, the next operation
  // has to start the device again.
  EndDevice();
  return AskOkCancel("Device is not blank, do you still want to program ?") ? 1 : 0;
}

// Erases when the blank check found data, or when no blank check was made and automatic erase is
// on. A device just found blank is not erased, even with automatic erase on.
bool TMemGroup::EraseBeforeProgram(bool needsFunction) const {
  return Option(MEMOPT_PROGRAM) &&
         (!needsFunction || IsFunctionDefined(gFunctionIndex[kFunErase])) &&
         (!deviceBlank || (!Option(MEMOPT_BLANK_CHECK) && Option(MEMOPT_AUTO_ERASE)));
}

// Runs blank check, erase, program, verify and protect in that order, each as the options choose,
// with the plan's own steps in between. Protection comes last because a protected device may no
// longer allow the steps before it. A failing step breaks out of the block, so EndDevice is
// reached on every path.
int TMemGroup::RunProgramSequence(const TProgramPlan& plan) {
  std::unique_ptr<TAutoIncData> serial;
  if (Option(MEMOPT_AUTO_INCREMENT)) {
    serial = MakeSerial(*this);
    serial->WriteBack();
  }
  int result = 1;
  do {
    result = BlankCheckBeforeProgram();
    if (result != 1) break;
    if (Option(MEMOPT_PROGRAM)) {
      if (EraseBeforeProgram(plan.eraseNeedsFunction)) {
        if (plan.eraseClosesDialog) CloseWorkDialog();
        PrintMsg(plan.eraseLevel, "Erasing...");
        result = EraseCore();
        if (result != 1) break;
      }
      // The plan may bring its own programming step; otherwise the normal cell loop runs.
      result = plan.program ? plan.program() : RunOperation(kModeProgram, "Programming...");
      if (result != 1) break;
    }
    // The plan's extra steps do not depend on the Program option and also run when only verifying
    // or protecting is selected.
    if (plan.afterProgram) {
      result = plan.afterProgram();
      if (result != 1) break;
    }
    if (Option(MEMOPT_VERIFY)) {
      result = VerifyAtVoltages();
      if (result != 1) break;
    }
    if (plan.afterVerify) {
      result = plan.afterVerify();
      if (result != 1) break;
    }
    if (Option(MEMOPT_PROTECT) && plan.protect != TProgramPlan::kNoProtection) {
      if (plan.protect == TProgramPlan::kAnnounced)
        PrintMsg(plan.protectLevel, "Writing configured protection option ...");
      // A protection that fails fails the command: the device is not what was asked for.
      result = ProtectCore();
      if (result == 1 && plan.protect == TProgramPlan::kSilent && !Option(MEMOPT_OMIT_MEMPROT_MSG))
        PrintMsg(kMsgInfo, "Memory Protected.");
    }
  } while (false);

  // The device step ends before success is announced: a power-off that fails (the box gone,
  // an over-current at the last reset) fails the command.
  EndDevice();
  // forceFail is looked at only after EndDevice, which can set it even though the steps themselves
  // succeeded.
  if (result != 0 && forceFail == 0) {
    result = 1;
    PrintMsg(kMsgResult, "Programming complete.");
    if (serial) {
      PrintMsg(kMsgInfo, "Auto. Increment Data = %s", serial->Text());
      // The text is printed before the increment, so it shows the number of this device. A failed
      // device does not use up its number, and the next attempt takes the same one.
      serial->Increment();
      ShowChecksum();
    }
  } else {
    result = 0;
  }
  return result;
}

// An empty text means that automatic increment is off; mass production shows its own note in that
// case. The temporary object is only asked for its text, so the number does not advance.
std::string TMemGroup::GetAutoIncText() {
  if (!Option(MEMOPT_AUTO_INCREMENT)) return std::string();
  return std::string("Cur.Auto.Inc.Data = ") + MakeSerial(*this)->Text();
}

void TMemGroup::OperationOptions() {
  TProgramableDevGroup::OperationOptions();
  // The buffer follows the option only when the size really changed. The checksum is refreshed
  // either way, since other options may have been edited.
  if (Number(kOptBufferSize) != gMainBuffer->Size()) gMainBuffer->Resize(Number(kOptBufferSize));
  ShowChecksum();
}

void TMemGroup::Configuration() {
  TProgramableDevGroup::Configuration();
  ShowChecksum();
}

void TMemGroup::EditBuffer() {
  // The lowest bit of the blank byte stands for the state of a blank bit: FF gives 1 and 00 gives
  // 0. The file and project calls below pass it in the same way.
  zx::EditMainBuffer(&editorState, blankByte & 1, static_cast<int16_t>(cellBytes), &checksumRange,
                     false);
}

// ---- Files -------------------------------------------------------------------------------------

int TMemGroup::LoadFile(int fromRecent, std::string& name) {
  // A fromRecent other than zero selects the stored name and is passed on as the read mode; zero
  // opens the dialog.
  return fromRecent ? LoadRecentFile(fromRecent, name) : LoadFileDialog(name);
}

// The device's own buffer size is the least the Buffer Size option takes.
int TMemGroup::LoadFileDialog(std::string& name) {
  return zx::LoadMainBufferFile(*this, nullptr, 0, blankByte & 1, memDevice->widthBits, name,
                                optionNumbers_[kOptBufferSize].minimum, &Number(kOptBufferSize));
}

int TMemGroup::LoadRecentFile(int mode, std::string& name) {
  return zx::LoadMainBufferFile(*this, name.c_str(), mode, blankByte & 1, memDevice->widthBits,
                                name, optionNumbers_[kOptBufferSize].minimum,
                                &Number(kOptBufferSize));
}

int TMemGroup::SaveFileDialog(std::string& name) {
  return zx::SaveMainBufferFile(*this, blankByte & 1, memDevice->widthBits, name);
}

int TMemGroup::LoadBufferFromProject(std::istream& project) {
  // Size, blank bit and cell width must be the same here as in SaveBufferToProject, or a saved
  // project would not read back correctly.
  return zx::ReadMainBufferFromProject(project, Number(kOptBufferSize), blankByte & 1,
                                       memDevice->widthBits);
}

int TMemGroup::SaveBufferToProject(std::ostream& project) {
  return zx::WriteMainBufferToProject(project, Number(kOptBufferSize), blankByte & 1,
                                      memDevice->widthBits);
}
