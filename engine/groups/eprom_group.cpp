/*
 * Streams expected data to a routine in the programmer and collects its verdicts, one chunk of the
 * address range at a time. RunOperation opens the pass, runs _FUN_DEVINIT, and for each chunk
 * fills the work area, describes it in pendingBlock and walks its cells; ClosePass ends the pass.
 * Order matters: a cell's verdict arrives while the next cell's data goes out, so work area,
 * pending block and countdown index must agree. The derived classes here keep this loop and change
 * the fill byte, the kind of read, the sequence of passes or the configuration pages.
 */
#include "engine/groups/eprom_group.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/kernel/kernel.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"

// ---- Pieces of the streaming loops ----------------------------------------------------------

int TEPROMGroup::OpenPass(int16_t mode, const char* title, int16_t bytes, TPassRange* range) {
  PrintMsg(kMsgInfo, "%s", title);
  if (cellBytes != bytes) {
    PrintMsg(kMsgError, "The cells of %d bytes do not suit the group's loop of %d-byte cells !",
             static_cast<int>(cellBytes), static_cast<int>(bytes));
    return 0;
  }
  // The options themselves are handed over, so ComputeChunkSize may reorder or widen them; the
  // range is therefore checked and copied only afterwards.
  ComputeChunkSize(&range->total, &range->chunk, &Number(kOptStartAddress), &Number(kOptEndAddress),
                   bytes);
  if (!RangeInDevice()) return 0;
  range->start = static_cast<uint32_t>(Number(kOptStartAddress));
  range->end = static_cast<uint32_t>(Number(kOptEndAddress));
  SetStartAndMode(mode);
  if (!started) {
    const int r = TMemGroup::StartDevice();
    if (r != 1) return r;
  }
  ShowWorkDialog(title, 1);
  userBreak = 0;
  return kPassOpen;
}

bool TEPROMGroup::StartPassScript(int total, int chunk) {
  if (!CallScriptFunction(kFunDevInit, 10)) return false;
  WorkDlgSetRange(total, 0, chunk);
  return true;
}

void TEPROMGroup::ReadChunk(std::vector<uint8_t>& work, int64_t offset, int length) {
  // Blank comes first, so what the buffer cannot supply stays blank: with a 1000-byte buffer,
  // offset 990 and length 21, ten bytes are copied and the rest keeps the blank byte.
  std::fill(work.begin(), work.end(), blankByte);
  if (offset < 0 || offset >= gMainBuffer->Size()) return;
  const int64_t available = gMainBuffer->Size() - offset;
  const int64_t n = std::min<int64_t>({length, available, static_cast<int64_t>(work.size())});
  gMainBuffer->Read(work.data(), static_cast<int>(offset), static_cast<int>(n));
}

void TEPROMGroup::SetPendingBlock(uint8_t* data, uint16_t unit, int cells, bool lastChunk,
                                  int16_t mode) {
  pendingBlock = TPendingBlock{};
  pendingBlock.lastChunk = lastChunk ? 1 : 0;
  pendingBlock.unitSize = unit;
  // With four cells, an inner chunk's block holds cells 1 to 4, cell 4 being the next chunk's
  // first; the last chunk's block holds cells 1 to 3. A last chunk of one cell gives count 0, so
  // nothing is pending and CommandZeroRead alone fetches its verdict.
  pendingBlock.count = static_cast<int16_t>(lastChunk && mode != kModeRead ? cells - 1 : cells);
  pendingBlock.data = data;
  pendingBlock.pending = pendingBlock.count != 0 ? 1 : 0;
}

bool TEPROMGroup::EndChunk(int units) {
  WorkDlgAdvance(units);
  // The loops ask for a cancel here, after a complete chunk, so the data of a chunk that was read
  // is already in gMainBuffer.
  return CancelRequested();
}

void TEPROMGroup::ClosePass(bool reset) {
  if (reset) CallScriptFunction(kFunDevReset, 10);
  if (userBreak) PrintMsg(kMsgError, "User break !");
}

bool TEPROMGroup::RangeInDevice() {
  const int32_t start = Number(kOptStartAddress);
  const int32_t end = Number(kOptEndAddress);
  // A device with cellCount 0 gives -1 here, so every range is refused.
  const int64_t last = static_cast<int64_t>(cellCount) - 1;
  if (start >= 0 && end >= 0 && start <= last && end <= last) return true;
  PrintMsg(kMsgError, "The address range %lXh-%lXh lies outside the device (0h-%lXh) !",
           static_cast<unsigned long>(static_cast<uint32_t>(start)),
           static_cast<unsigned long>(static_cast<uint32_t>(end)),
           static_cast<unsigned long>(last));
  return false;
}

bool TEPROMGroup::CellPassed(int16_t mode, bool atStart, bool atEnd, const uint8_t* expected,
                             int bytes, int16_t index, uint8_t* readBack) {
  // A range of one cell takes this branch and the atEnd branch: the cell goes out here and its
  // verdict is fetched at once, without the pending block.
  if (atStart) {
    for (int b = 0; b < bytes; ++b) {
      int bit = 0;
      if (!gDriver->WriteDataTestBit(&bit, expected[b])) return false;
    }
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
  for (int b = 0; b < bytes; ++b) {
    if (!gDriver->CommandZeroRead(&readBack[b])) return false;
  }
  ReportError(mode, expected, readBack, bytes);
  return false;
}

int TEPROMGroup::CompareCell(uint32_t address, const uint8_t* device, const uint8_t* expected,
                             int bytes, uint32_t deadlineMs) {
  // An answer of 1 means that the pass goes on, also after a difference the user passed over with
  // Next; such a pass can still end with success.
  if (std::equal(device, device + bytes, expected)) return 1;
  PrintMsg(kMsgInfo, "Address = %08lXh, Device data = %sh, Buffer data = %sh",
           static_cast<unsigned long>(address), FormatHexBytes(device, bytes).c_str(),
           FormatHexBytes(expected, bytes).c_str());
  if (WorkDlgWaitNext()) {
    userBreak = 1;
    return 0;
  }
  // The wait for the user may outlast the deadline set before the chunk, so the time starts anew
  // for the next transfer.
  SetCommTimeoutMs(deadlineMs);
  return 1;
}

// ---- TEPROMGroup ------------------------------------------------------------------------------

int TEPROMGroup::Initialise() {
  if (!TMemGroup::Initialise()) return 0;
  // Cleared so that a class that binds no _VAR_CfgIndex chooses its page with index 0 and not
  // through a pointer from an earlier call.
  cfgIndex = nullptr;
  if (ServesCode({1001})) {
    if (!LoadDefineNames()) return BindingResult();
    BindEpromNames(kEpromFunctions);
    if (!BindingResult()) return 0;
  }
  return 1;
}

void TEPROMGroup::BindEpromNames(std::span<const TScriptFunction> functions, bool vpp) {
  BindCellNames(true, vpp, {}, functions, false);
}

int TEPROMGroup::BindCfgNames(std::span<const TScriptFunction> functions, bool pages) {
  if (!LoadDefineNames()) return BindingResult();
  BindEpromNames(functions);
  cfgIndex = BindSetting("_VAR_CfgIndex", false);
  if (pages) {
    cfgIndexPage2 = BindSetting("_VAR_CfgIndexPage2", false);
    cfgIndexPage3 = BindSetting("_VAR_CfgIndexPage3", false);
  }
  return BindingResult();
}

void TEPROMGroup::ChoosePage(int page, TCfgTable table, const int32_t* index) {
  const TOptionLayout* layout = CfgTableLayout(table, index != nullptr ? *index : 0);
  // An index the table does not hold shows the memory devices' page rather than nothing.
  pageLayouts[page] = layout != nullptr ? layout : &MEMORY_CONFIG_PAGE_LAYOUT;
}

int TEPROMGroup::ReadCell(int, int, uint8_t* out) {
  if (gDriver == nullptr) return 0;
  return plainReads ? gDriver->DataZeroRead(out) : gDriver->ReadThenAck(out);
}

int TEPROMGroup::ReadPendingBlock(uint8_t* dest) {
  return ReadPendingBlockWith(dest, !plainReads);
}

void TEPROMGroup::PrepareMode(int16_t mode) {
  if (mode == kModeBlankCheck) fillByte = blankByte;
}

int TEPROMGroup::RunOperation(int16_t mode, const char* title) {
  TPassRange range;
  const int opened = OpenPass(mode, title, 1, &range);
  if (opened != kPassOpen) return opened;
  const auto [total, chunk, start, end] = range;
  fillByte = 0;
  readBack = 0;
  std::vector<uint8_t> work(static_cast<size_t>(chunk) + 1);
  uint32_t a = start;
  PrepareMode(static_cast<int16_t>(bufMode->Value()));

  const bool reset = StartPassScript(total, chunk);
  bool failed = !reset;
  const uint32_t deadline = (mode == kModePreErase || mode == kModeErase) ? 30000 : 5000;
  for (int64_t remaining = total; reset && remaining > 0 && !failed;) {
    const int u = static_cast<int>(std::min<int64_t>(chunk, remaining));
    SetCommTimeoutMs(deadline);
    switch (mode) {
      case kModeProgram:
      case kModeProgramVerify:
      case kModeVerify:
      case kModeCompare:
        // The chunk's cells and the cell after it (which the last chunk does not send).
        ReadChunk(work, a, u + 1);
        break;
      case kModePreErase:
      case kModeErase:
      case kModeBlankCheck:
        std::fill(work.begin(), work.end(), fillByte);
        break;
      default:
        break;
    }
    SetPendingBlock(work.data() + 1, 1, u, u == remaining, mode);

    for (int k = 0; k < u && !failed; ++k) {
      const auto index = static_cast<int16_t>(u - 1 - k);
      const uint8_t* p = &work[static_cast<size_t>(k)];
      switch (mode) {
        case kModeRead:
          // Each turn passes the start of the work area, since the chunk comes back as one block
          // and not cell by cell.
          failed = !ReadPendingBlock(work.data());
          break;
        case kModeProgram:
        case kModeProgramVerify:
        case kModeVerify:
        case kModePreErase:
        case kModeErase:
        case kModeBlankCheck: {
          const uint8_t expected =
              (mode == kModeProgram || mode == kModeProgramVerify || mode == kModeVerify)
                  ? *p
                  : fillByte;
          failed = !CellPassed(mode, a == start, a == end, &expected, 1, index, &readBack);
          break;
        }
        case kModeCompare:
          failed =
              !ReadCell(a == start, a == end, &readBack) || !CompareCell(a, &readBack, p, 1, 5000);
          break;
        default:
          break;
      }
      // The address moves on only past a good cell, so after a failure the stop line names the
      // failing cell; after a cancel in EndChunk it names the first cell not yet handled.
      if (!failed) ++a;
    }
    if (failed) break;
    // By now a stands after the chunk: with u 100h and a 300h the data goes to offset 200h. Cells
    // are one byte wide here, so address and buffer offset are the same.
    if (mode == kModeRead) gMainBuffer->Write(work.data(), static_cast<int>(a) - u, u);
    remaining -= u;
    failed = EndChunk(u);
  }
  ClosePass(reset);
  if (failed) {
    PrintMsg(kMsgInfo, "Stop at address : (hex)%lx, (dec)%ld ", static_cast<unsigned long>(a),
             static_cast<long>(a));
  }
  return failed ? 0 : 1;
}

// ---- TEEPROMGroup -----------------------------------------------------------------------------

int TEEPROMGroup::Initialise() {
  if (!TEPROMGroup::Initialise()) return 0;
  if (ServesCode({1002})) {
    if (!LoadDefineNames()) return BindingResult();
    // Neither an erase nor a protect function is in this list; EraseCore erases with two passes of
    // the streaming loop instead.
    static constexpr TScriptFunction kFunctions[] = {kFunPowerOn, kFunPowerOff, kFunGetId,
                                                     kFunDevInit, kFunDevReset, kFunXC3030Data};
    BindEpromNames(kFunctions);
    if (!BindingResult()) return 0;
  }
  return 1;
}

void TEEPROMGroup::PrepareMode(int16_t mode) {
  fillByte = mode == kModePreErase ? 0x00 : blankByte;
}

int TEEPROMGroup::EraseCore() {
  const int result = RunOperation(kModePreErase, "PreErasing...");
  // The erase pass follows only a result of 1; another result of the first pass, such as that of a
  // failed device start, is returned unchanged.
  return result == 1 ? RunOperation(kModeErase, "Erasing...") : result;
}

int TEEPROMGroup::Program() {
  TProgramPlan plan;
  // Code 1002 binds no erase function, so the sequence must not make erasing depend on one.
  plan.eraseNeedsFunction = false;
  plan.eraseClosesDialog = false;
  plan.eraseLevel = kMsgInfo;
  return RunProgramSequence(plan);
}

// ---- TRapidEPROMGroup -------------------------------------------------------------------------

int TRapidEPROMGroup::Initialise() {
  if (!TEPROMGroup::Initialise()) return 0;
  if (ServesCode({1006})) {
    if (!LoadDefineNames()) return BindingResult();
    BindEpromNames(kEpromFunctions);
    if (!BindingResult()) return 0;
  }
  return 1;
}

int TRapidEPROMGroup::Program() {
  TProgramPlan plan;
  plan.eraseClosesDialog = false;
  plan.eraseLevel = kMsgInfo;
  // Two passes stand in for the program step: both send the same buffer data over the same range,
  // and the second runs only when the first answered 1.
  plan.program = [this] {
    const int result = RunOperation(kModeProgram, "Programming...");
    return result == 1 ? RunOperation(kModeProgramVerify, "Programming and Verifying...") : result;
  };
  plan.protect = TProgramPlan::kNoProtection;
  return RunProgramSequence(plan);
}

// ---- Configuration pages chosen by the script -------------------------------------------------

int TAMD29Group::Initialise() {
  if (!TEPROMGroup::Initialise()) return 0;
  if (ServesCode({1007})) {
    if (!BindCfgNames(kEpromFunctions, false)) return 0;
  }
  // Runs for TAMD29_1stGroup as well: with code 1008 cfgIndex is still null at this point, and
  // that class chooses page 0 again after its own binding.
  ChoosePage(0, TCfgTable::kAmd29, cfgIndex);
  return 1;
}

int TAMD29_1stGroup::Initialise() {
  if (!TAMD29Group::Initialise()) return 0;
  if (ServesCode({1008})) {
    if (!BindCfgNames(kEpromFunctions, true)) return 0;
  }
  // Has to follow BindCfgNames, which sets the three index pointers. Page 0 replaces the choice
  // made by TAMD29Group::Initialise.
  ChoosePage(0, TCfgTable::kAmd29FirstPage0, cfgIndex);
  ChoosePage(1, TCfgTable::kAmd29FirstPage1, cfgIndexPage2);
  ChoosePage(2, TCfgTable::kAmd29FirstPage2, cfgIndexPage3);
  return 1;
}

int TEPROMRdCtlGroup::Initialise() {
  if (!TEPROMGroup::Initialise()) return 0;
  // Switches ReadCell and ReadPendingBlock to plain reads, so the parent's loop serves this class
  // without a change.
  plainReads = true;
  if (ServesCode({1009})) {
    if (!BindCfgNames(kEpromFunctions, false)) return 0;
  }
  ChoosePage(0, TCfgTable::kEpromRdCtl, cfgIndex);
  return 1;
}
