/*
 * Runs the passes of devices with two-byte cells and of devices programmed page by page, on top of
 * the pass helpers of TEPROMGroup. Each Initialise runs its parent's first, binds script names
 * when the group serves its own code, and then chooses configuration page 0, so the most derived
 * choice stands. A pass opens with OpenPass, starts the script with StartPassScript, works chunk
 * by chunk and ends in ClosePass. Within a chunk the work area, the pending block and a countdown
 * index move together; the two-byte loop counts cells, the page loop counts bytes.
 */
#include "engine/groups/eprom16_group.h"

#include <algorithm>
#include <vector>

#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_state.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"

namespace {
// The functions of codes 1003, 1004 and 1029 (1005 adds _FUN_PROGRAM).
constexpr TScriptFunction k16Functions[] = {kFunPowerOn, kFunPowerOff,  kFunGetId,
                                            kFunDevInit, kFunDevReset,  kFunErase,
                                            kFunProtect, kFunXC3030Data};
constexpr TScriptFunction kPageFunctions[] = {kFunPowerOn, kFunPowerOff,   kFunGetId,
                                              kFunDevInit, kFunDevReset,   kFunErase,
                                              kFunProtect, kFunXC3030Data, kFunProgram};

// Modes whose expected data comes from gMainBuffer, so the work area is loaded again for each
// chunk. Blank check is left out because buffer contents must not overwrite its constant pattern,
// and read because it fills the work area from the device.
bool IsModeWithBufferData(int16_t mode) {
  return mode == kModeProgram || mode == kModeVerify || mode == kModeCompare;
}
}  // namespace

// ---- T16EPROMGroup ----------------------------------------------------------------------------

int T16EPROMGroup::Initialise() {
  if (!TEPROMGroup::Initialise()) return 0;
  // Derived classes run this too, with codes of their own; for those the binding is skipped and
  // cfgIndex is still null from the parent's Initialise, so the page is first chosen with index 0.
  if (ServesCode({1003})) {
    if (!LoadDefineNames()) return BindingResult();
    BindEpromNames(k16Functions, true);
    cfgIndex = BindSetting("_VAR_CfgIndex", false);
    gVerifyLevelRef[0] = BindSetting("_VAR_VerifyVCC0", false);
    gVerifyLevelRef[1] = BindSetting("_VAR_VerifyVCC1", false);
    if (!BindingResult()) return 0;
  }
  ChoosePage(0, TCfgTable::k16Eprom, cfgIndex);
  return 1;
}

int T16EPROMGroup::BindReadControlNames() {
  if (!LoadDefineNames()) return BindingResult();
  BindEpromNames(k16Functions, false);
  cfgIndex = BindSetting("_VAR_CfgIndex", false);
  return BindingResult();
}

int T16EPROMGroup::RunOperation(int16_t mode, const char* title) {
  TPassRange range;
  const int opened = OpenPass(mode, title, 2, &range);
  if (opened != kPassOpen) return opened;
  const auto [total, chunk, start, end] = range;
  readBack16[0] = readBack16[1] = 0;
  // One cell more than the chunk, because the streamed block starts at the second cell and ends
  // with the first cell of the next chunk. With a 512-byte chunk the block covers bytes 2 to 513,
  // so 514 bytes are needed.
  std::vector<uint8_t> work(static_cast<size_t>(chunk) + 2);
  // A blank check expects the blank byte in both bytes of every cell.
  if (mode == kModeBlankCheck) std::fill(work.begin(), work.end(), blankByte);
  uint32_t a = start;

  const bool reset = StartPassScript(total, chunk);
  bool failed = !reset;
  const uint32_t deadline = (mode == kModePreErase || mode == kModeErase) ? 20000 : 2000;
  for (int64_t remaining = total; reset && remaining > 0 && !failed;) {
    const int u = static_cast<int>(std::min<int64_t>(chunk, remaining));
    const int n = u / 2;
    SetCommTimeoutMs(deadline);
    // Doubling turns a cell address into a byte offset: cell 100h is read from byte 200h. The two
    // extra bytes are the next chunk's first cell, which this chunk's block already sends.
    if (IsModeWithBufferData(mode)) ReadChunk(work, 2 * int64_t{a}, u + 2);
    SetPendingBlock(work.data() + 2, 2, n, u == remaining, mode);

    for (int k = 0; k < n && !failed; ++k) {
      const auto index = static_cast<int16_t>(n - 1 - k);
      const uint8_t* p = &work[static_cast<size_t>(2 * k)];
      switch (mode) {
        case kModeRead:
          failed = !ReadPendingBlock(work.data());
          break;
        case kModeProgram:
        case kModeVerify:
        case kModeBlankCheck:
          failed = !CellPassed(mode, a == start, a == end, p, 2, index, readBack16);
          break;
        case kModeCompare:
          // The two reads fetch the low byte, then the high byte, and both must succeed before
          // CompareCell looks at the pair. A difference alone does not fail the pass; a cancel at
          // the prompt does.
          failed = !ReadCell(a == start, a == end, &readBack16[0]) ||
                   !ReadCell(a == start, a == end, &readBack16[1]) ||
                   !CompareCell(a, readBack16, p, 2, 2000);
          break;
        default:
          break;
      }
      if (!failed) ++a;
    }
    if (failed) break;
    // By now a has moved past the chunk, so a - n is its first cell: after cells 100h to 1FFh, a
    // is 200h, n is 100h and the data goes to byte offset 200h. A chunk whose reading failed does
    // not get here.
    if (mode == kModeRead) gMainBuffer->Write(work.data(), static_cast<int>(2 * (a - n)), u);
    remaining -= u;
    failed = EndChunk(u);
  }
  ClosePass(reset);
  if (failed) PrintStopLines(a, 2 * uint64_t{a}, true);
  return failed ? 0 : 1;
}

// ---- Read control -------------------------------------------------------------------------------

int T16EPROMRdCtlGroup::Initialise() {
  if (!T16EPROMGroup::Initialise()) return 0;
  plainReads = true;
  if (ServesCode({1004}) && !BindReadControlNames()) return 0;
  ChoosePage(0, TCfgTable::k16EpromRdCtl, cfgIndex);
  return 1;
}

int T16EPROMRdCtlGroupDummy::Initialise() {
  if (!T16EPROMRdCtlGroup::Initialise()) return 0;
  if (ServesCode({1029}) && !BindReadControlNames()) return 0;
  // Replaces the page chosen by both parents; it has to follow the binding, which sets cfgIndex
  // for code 1029.
  ChoosePage(0, TCfgTable::k16EpromRdCtlDummy, cfgIndex);
  return 1;
}

// ---- T29EPROMGroup ----------------------------------------------------------------------------

int T29EPROMGroup::Initialise() {
  if (!TEPROMGroup::Initialise()) return 0;
  if (ServesCode({1005})) {
    if (!LoadDefineNames()) return BindingResult();
    BindEpromNames(kPageFunctions, false);
    bufDataIn = BindBuffer("_BUF_DataIn");
    bufDataOut = BindBuffer("_BUF_DataOut");
    pageSizeValue = BindSetting("_VAR_PAGE");
    cfgIndex = BindSetting("_VAR_CfgIndex", false);
    if (!BindingResult()) return 0;
  }
  ChoosePage(0, TCfgTable::k29Eprom, cfgIndex);
  return 1;
}

bool T29EPROMGroup::BytePassed(int16_t mode, int64_t byteAddress, bool atStart, bool atEnd,
                               uint8_t expected, int16_t index) {
  if (atStart) {
    int bit = 0;
    if (!gDriver->WriteDataTestBit(&bit, expected)) return false;
  }
  int verdict = 0;
  if (atEnd) {
    uint8_t answer = 0;
    if (!gDriver->CommandZeroRead(&answer)) return false;
    verdict = answer & 1;
  } else if (!StreamPendingBlock(&verdict, index)) {
    return false;
  }
  if (verdict) return true;
  // The report shows the whole cell that holds the byte. Its bytes before the failing one
  // passed; the programmer gives back the device's bytes from the failing one on.
  const int bytes = std::clamp<int>(cellBytes, 1, TKernelBuf::kBytes);
  // With two-byte cells, byte 105h has offset 1 and its cell starts at byte 104h.
  const int offset = static_cast<int>(byteAddress % bytes);
  uint8_t wanted[TKernelBuf::kBytes] = {};
  if (mode == kModeVerify) {
    gMainBuffer->Read(wanted, static_cast<int>(byteAddress - offset), bytes);
    wanted[offset] = expected;
  } else {
    std::fill(wanted, wanted + bytes, expected);
  }
  uint8_t* device = bufDataIn->bytes;
  std::copy(wanted, wanted + offset, device);
  for (int i = offset; i < bytes; ++i) {
    if (!gDriver->CommandZeroRead(&device[i])) return false;
  }
  ReportError(mode, wanted, device, bytes);
  return false;
}

int32_t T29EPROMGroup::PageBytes() const {
  if (pageSizeValue == nullptr) return 0;
  const int32_t page = *pageSizeValue;
  // A power of two shares no bit with the number below it: 256 & 255 is 0, while 384 & 383 leaves
  // 256 and is refused. The page-start mask in RunOperation relies on this.
  const bool powerOfTwo = page > 0 && page <= 0x10000 && (page & (page - 1)) == 0;
  return powerOfTwo ? page : 0;
}

void T29EPROMGroup::PrepareMode(int16_t mode) {
  if (mode == kModeBlankCheck && bufDataOut != nullptr) bufDataOut->bytes[0] = blankByte;
}

void T29EPROMGroup::ComputeChunkSize(int* total, int* chunk, int* start, int* end, int16_t bytes) {
  if (*start > *end) std::swap(*start, *end);
  const int64_t page = std::max<int32_t>(PageBytes(), 1);
  // A 256-byte page of two-byte cells has 128 cells. A page smaller than a cell counts as one
  // cell.
  const int64_t pageCells = std::max<int64_t>(page / bytes, 1);
  // Ends outside the device are left as they stand, for the range check to refuse: only a
  // range inside the device is widened to whole pages.
  const int64_t last = static_cast<int64_t>(cellCount) - 1;
  const int64_t rest = *start % pageCells;
  if (rest != 0 && *start >= 0 && *start <= last) {
    // A page is written whole: the pass starts at the page's first cell.
    const int64_t aligned = *start - rest;
    PrintMsg(kMsgInfo, "Start Address %lXh is not on a page boundary, the pass starts at %lXh.",
             static_cast<unsigned long>(*start), static_cast<unsigned long>(aligned));
    *start = static_cast<int>(aligned);
  }
  // The start is aligned by now, so the remainder is what the range holds of its last page. With
  // 128 cells per page, start 80h and end 90h, 17 cells are left over and 111 are added, which
  // makes the end FFh.
  const int64_t partial = (static_cast<int64_t>(*end) - *start + 1) % pageCells;
  if (partial != 0 && *end >= 0 && *end <= last) {
    const int64_t raised = static_cast<int64_t>(*end) + pageCells - partial;
    *end = static_cast<int>(std::min<int64_t>(raised, last));
  }
  const int64_t t = (static_cast<int64_t>(*end) - *start + 1) * bytes;
  *total = static_cast<int>(std::min<int64_t>(t, 0x7FFFFFFF));
  // Aims at one percent of the pass per chunk, at most 8192 bytes, rounded down to whole pages.
  // With 128-byte pages, 65536 bytes give 655, hence 640; 4096 bytes give 40, which rounds to 0
  // and becomes one page. A page above 8192 bytes is also taken whole.
  const int64_t c = t / 100;
  int64_t size = c > 8192 ? 8192 / page * page : c / page * page;
  if (size == 0) size = page;
  *chunk = static_cast<int>(size);
}

int T29EPROMGroup::RunOperation(int16_t mode, const char* title) {
  // Checked before OpenPass, because ComputeChunkSize would replace a refused page size by 1.
  // OpenPass is then not reached, so the title is printed here.
  const int32_t page = PageBytes();
  if (page == 0) {
    PrintMsg(kMsgInfo, "%s", title);
    PrintMsg(kMsgError, "The page size %ld of the device is not a power of two !",
             static_cast<long>(pageSizeValue != nullptr ? *pageSizeValue : 0));
    return 0;
  }
  const int bytes = cellBytes;
  TPassRange range;
  const int opened = OpenPass(mode, title, static_cast<int16_t>(bytes), &range);
  if (opened != kPassOpen) return opened;
  const auto [total, chunk, start, end] = range;
  // Room for a whole page after any page start of the chunk, so that a page write never reads
  // past the work area.
  std::vector<uint8_t> work(static_cast<size_t>(chunk) + static_cast<size_t>(page) +
                            static_cast<size_t>(bytes));
  PrepareMode(static_cast<int16_t>(bufMode->Value()));
  const int64_t firstByte = int64_t{start} * bytes;
  const int64_t lastByte = (int64_t{end} + 1) * bytes - 1;
  int64_t b = firstByte;

  bool reset = StartPassScript(total, chunk);
  bool failed = !reset;
  const uint32_t deadline = (mode == kModePreErase || mode == kModeErase) ? 20000 : 2000;
  for (int64_t remaining = total; !failed && remaining > 0;) {
    const int u = static_cast<int>(std::min<int64_t>(chunk, remaining));
    const int64_t chunkStart = b;
    SetCommTimeoutMs(deadline);
    if (IsModeWithBufferData(mode)) {
      ReadChunk(work, b, u + bytes);
    } else if (mode == kModeBlankCheck) {
      std::fill(work.begin(), work.end(), bufDataOut->bytes[0]);
    }
    SetPendingBlock(work.data() + 1, 1, u, u == remaining, mode);

    for (int k = 0; k < u && !failed; ++k) {
      const auto index = static_cast<int16_t>(u - 1 - k);
      const uint8_t* p = &work[static_cast<size_t>(k)];
      switch (mode) {
        case kModeRead:
          failed = !ReadPendingBlockWith(work.data(), true);
          break;
        case kModeProgram:
          bufDataOut->bytes[0] = *p;
          bufDataIn->bytes[0] = *p;
          // True at page starts, for example at bytes 0, 80h and 100h with 128-byte pages.
          // ComputeChunkSize has aligned the start of the range, so the first page is not missed;
          // the other turns of a page send no block and just move the address on.
          if ((b & (page - 1)) == 0 && (!CallScriptFunction(kFunProgram, 10) ||
                                        !gDriver->WriteBlock(p, static_cast<uint16_t>(page)))) {
            // The reason lies in gLinkError; the page was not written.
            failed = true;
            reset = false;
          }
          break;
        case kModeVerify:
        case kModeBlankCheck: {
          const uint8_t expected = mode == kModeVerify ? *p : bufDataOut->bytes[0];
          failed = !BytePassed(mode, b, b == firstByte, b == lastByte, expected, index);
          break;
        }
        case kModeCompare:
          failed = !gDriver->ReadThenAck(&bufDataIn->bytes[0]) ||
                   !CompareCell(static_cast<uint32_t>(b), bufDataIn->bytes, p, 1, 2000);
          break;
        default:
          break;
      }
      if (failed) break;
      ++b;
      // Counted in cells: with two-byte cells, bytes 100h and 101h both give 80h. The update
      // follows each byte that passed, so the next _FUN_PROGRAM finds its page's address here, and
      // a failure leaves the failing cell's address for the stop lines.
      bufAddress->SetValue(static_cast<uint32_t>(b / bytes));
    }
    if (failed) break;
    if (mode == kModeRead) gMainBuffer->Write(work.data(), static_cast<int>(chunkStart), u);
    remaining -= u;
    failed = EndChunk(u);
  }
  ClosePass(reset);
  if (failed) {
    const uint32_t address = bufAddress->Value();
    PrintStopLines(address, uint64_t{address} * static_cast<uint64_t>(bytes), bytes > 1);
  }
  return failed ? 0 : 1;
}
