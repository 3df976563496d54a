/*
 * Programs flash page by page, and reads, blank-checks and programs devices whose data are
 * scattered over address-table segments. Initialise binds the script's variables and refuses a
 * page size or table that cannot be used, so the later steps build on what it bound. A loop's
 * return value says whether the link and the calls worked. A bad page or word instead raises the
 * shared stopRequest and leaves that value at 1, so the device's routine is still closed in the
 * ordinary way. A user break likewise ends a loop without making it fail.
 */
#include "engine/groups/flash_groups.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "devicedb/dev_record.h"
#include "engine/kernel/kernel.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "services/shell.h"

namespace {

// One minute in the two units needed: milliseconds for the link timeout set before each block,
// seconds for the script call made for each page.
constexpr uint32_t kPageBlockMs = 60000;
constexpr int16_t kPageBlockSeconds = 60;
// Caps a block of several pages: with 256-byte pages at most 32 go together. A single page larger
// than this still goes out whole.
constexpr int32_t kMaxPageBlockBytes = 8192;
// The largest page a transfer of one page can carry.
constexpr int32_t kMaxPageBytes = 0x8000;

}  // namespace

// ---- TNoSecurityMemGroup ------------------------------------------------------------------------

int TNoSecurityMemGroup::Initialise() {
  if (!TQXMemGroup::Initialise()) return 0;
  return GroupCode() == 1040 ? BindFlashNames(kBindFlash) : 1;
}

// ---- TPageMemGroup ------------------------------------------------------------------------------

int TPageMemGroup::Initialise() {
  if (!TQXMemGroup::Initialise()) return 0;
  // Other codes succeed here without the page binding or the size check, which is why
  // PageProgramLoop checks the page size again for itself.
  const int code = GroupCode();
  if (code < 1041 || code > 1043) return 1;
  if (!BindFlashNames(kBindPage)) return 0;
  // The product is taken in 64 bits so that a huge script value cannot wrap into the accepted
  // range. For example, 128 words of 2 bytes give 256 bytes. The upper limit of 32768 also keeps a
  // page within the uint16_t length that the driver calls take.
  const int64_t bytes = static_cast<int64_t>(PageWords()) * cellBytes;
  if (bytes <= 0 || bytes > kMaxPageBytes) {
    ErrorBox("The page size of %s (%d words) cannot be programmed !", selectedDevice->deviceName,
             PageWords());
    return 0;
  }
  return 1;
}

// Reads the binding afresh on each call. The 0 for an unbound variable must be ruled out before
// dividing by the result, as RangeAccepted and PageProgramLoop do.
int32_t TPageMemGroup::PageWords() const {
  return gFlashBindings.page != nullptr ? gFlashBindings.page->effective : 0;
}

int TPageMemGroup::ProgramStep() {
  if (!UnlockSectors()) return 0;
  // A sector the unlock walk reported has stopped the command: the program step does not start.
  return Halted() || (BeginStep("Programming .....", kModeProgram, Number(kFlashStartAddress)) &&
                      PageProgramLoop("Programming") && EndStep())
             ? 1
             : 0;
}

// With 256-byte pages, 2048 pages give 20 per block (5120 bytes). 8192 pages give 81, which would
// be 20736 bytes and is cut to 32. Fewer than 100 pages give 0, raised to 1, so that the loop
// always advances.
int32_t TPageMemGroup::PagesPerBlock(int32_t pages, int32_t pageBytes) {
  int32_t perBlock = pages / 100;
  if (static_cast<int64_t>(perBlock) * pageBytes > kMaxPageBlockBytes)
    perBlock = kMaxPageBlockBytes / pageBytes;
  return std::max(perBlock, 1);
}

// Returns 1 because the link is still in order; it is stopRequest that ends the programming.
int TPageMemGroup::ReportPageError(int64_t page) {
  PrintMsg(kMsgSevere, "Programming error on Page %sh", FlashHex(page).c_str());
  stopRequest = 1;
  return 1;
}

int TPageMemGroup::PageProgramLoop(const char* caption) {
  const bool function = IsFunctionDefined(gFunctionIndex[kFunProg]);
  const int32_t page = PageWords();
  const int w = cellBytes;
  const int64_t pageBytes64 = static_cast<int64_t>(page) * w;
  const bool pageFits = pageBytes64 > 0 && pageBytes64 <= kMaxPageBytes;
  if (!pageFits)
    PrintMsg(kMsgSevere, "The page size of the device (%d words) cannot be programmed !", page);
  const int32_t start = Number(kFlashStartAddress);
  const int32_t end = Number(kFlashEndAddress);
  if (!pageFits || !RangeInDevice(start, end) || gDriver == nullptr) {
    // The step has started the device's program routine: it is closed before the step fails.
    if (gDriver != nullptr) gDriver->WriteCommand(0);
    return 0;
  }
  const auto pageBytes = static_cast<int32_t>(pageBytes64);
  // Whole pages are counted, so the range must have passed RangeAccepted or a partial last page
  // would be dropped. With 128-word pages, 100h to 4FFh is 1024 words, hence 8 pages, the first
  // numbered 2.
  const int32_t pages = (end - start + 1) / page;
  int64_t pageNumber = start / page;
  const int32_t perBlock = PagesPerBlock(pages, pageBytes);
  std::vector<uint8_t> data(static_cast<size_t>(perBlock) * pageBytes, blankByte);
  ShowWorkDialog(caption, 1);
  WorkDlgSetRange(pages, 0, 1);
  int64_t word = start;
  int64_t byteAddress = static_cast<int64_t>(start) * w;
  SetCurrentAddress(start);
  int result = 1;
  int32_t remaining = pages;
  while (result && remaining > 0 && !Halted()) {
    const int32_t n = std::min(perBlock, remaining);
    gMainBuffer->Read(data.data(), static_cast<int>(byteAddress), n * pageBytes);
    SetCommTimeoutMs(kPageBlockMs);
    // Cleared for each block because the clean-up after the loop decides from this value whether
    // the link timed out; an old error would mislead it.
    gLinkError = kLinkOk;
    if (!function) {
      // Goes in as the pages of this block and is read back as the pages left when the stream
      // stopped. PagesPerBlock keeps it at 8192 or less, so it fits 16 bits.
      int16_t left = static_cast<int16_t>(n);
      int stopped = 0;
      result = gDriver->WriteStream(data.data(), static_cast<uint16_t>(pageBytes), &left, &stopped)
                   ? 1
                   : 0;
      // If a block of 8 starting at page 40 stops with 5 left, the failing page is 40 + 8 - 1 - 5
      // = 42; with 0 left it is the last one, 47.
      if (result && stopped) {
        // The box checks a page when its last byte is in: the stream stops in the failing
        // page. A count outside the block is taken as the nearest that is in it.
        ReportPageError(pageNumber + n - 1 - std::clamp<int32_t>(left, 0, n - 1));
      } else if (result) {
        pageNumber += n;
      }
    } else {
      for (int32_t i = 0; i < n && result && !stopRequest; ++i) {
        int ok = 0;
        // Two outcomes are kept apart: result falls to 0 when the call, the transfer or the status
        // query fails, while ok stays 0 when the device reports a bad page.
        result = CallInStep(kFunProg, kPageBlockSeconds) &&
                         gDriver->WriteBlock(data.data() + static_cast<size_t>(i) * pageBytes,
                                             static_cast<uint16_t>(pageBytes)) &&
                         gDriver->StatusBit(&ok)
                     ? 1
                     : 0;
        // Reported before the number advances, so the message names the page just sent.
        if (result && !ok) ReportPageError(pageNumber);
        ++pageNumber;
        word += page;
        SetCurrentAddress(word);
      }
    }
    // Cancel is polled once per block, so a block already begun is finished before a user break
    // takes effect.
    PollCancel();
    WorkDlgAdvance(n);
    byteAddress += static_cast<int64_t>(n) * pageBytes;
    remaining -= n;
  }
  // Also reached after a bad page or a user break, since neither clears result: the program
  // routine is open then too and needs its closing command.
  if (result) {
    result = gDriver->WriteCommand(0) ? 1 : 0;
  } else if (gLinkError != kLinkTimeout) {
    // A page function that failed leaves the link working and the step's program routine
    // open: it is closed, so that it takes nothing sent after it as page data. (After a failed
    // transfer nothing more is sent.) The failure's own error stays for EndDevice to report.
    const int16_t error = gLinkError;
    gDriver->WriteCommand(0);
    gLinkError = error;
  }
  CloseWorkDialog();
  if (userBreak) PrintMsg(kMsgInfo, "%s%sh", "User Break Page ", FlashHex(pageNumber).c_str());
  return result;
}

// The page test comes first because it guards the divisions. With 128-word pages, 100h to 4FFh
// passes, while 100h to 4FEh fails because its end is not the last word of a page. The end is
// widened before adding 1 so that the largest int32_t does not overflow.
bool TPageMemGroup::RangeAccepted() {
  if (!TQXMemGroup::RangeAccepted()) return false;
  const int32_t page = PageWords();
  const int32_t start = Number(kFlashStartAddress), end = Number(kFlashEndAddress);
  return page > 0 && start < end && start % page == 0 &&
         (static_cast<int64_t>(end) + 1) % page == 0;
}

// ---- TAddTabMemGroup ----------------------------------------------------------------------------

int TAddTabMemGroup::Initialise() {
  if (!TQXMemGroup::Initialise()) return 0;
  const int code = GroupCode();
  // Other codes run without a walker: RangeAccepted then skips the alignment test, and BeginWalk
  // refuses every range.
  if (code < 1044 || code > 1048) return 1;
  if (!BindFlashNames(kBindAddressTable)) return 0;
  // The cast proves that the record is of the kind that carries a table number before that number
  // is read; it also yields null for a missing record.
  const auto* device = dynamic_cast<const TAddTabMemDev*>(flashDevice);
  if (device == nullptr) {
    ErrorBox("The device record of %s has no address table !", selectedDevice->deviceName);
    return 0;
  }
  const int id = device->addressTable;
  if (id < kFirstAddressTable || id > kLastAddressTable) {
    ErrorBox("The address table %d of %s is outside 1 to 330 !", id, selectedDevice->deviceName);
    return 0;
  }
  const TAddrTable* table = FindAddressTable(id);
  if (table == nullptr) {
    ErrorBox("The address table %d of %s is not built in !", id, selectedDevice->deviceName);
    return 0;
  }
  walker = std::make_unique<TAddrTableWalker>();
  std::string problem;
  if (!walker->Build(*table, WordBytes(), gMainBuffer->Size(), &problem)) {
    ErrorBox("The address table %d of %s cannot be used: %s !", id, selectedDevice->deviceName,
             problem.c_str());
    // A walker whose Build failed must not stay behind, because the other methods take a non-null
    // walker as usable.
    walker.reset();
    return 0;
  }
  // The walker is given the script variables for the positions; WalkSegments reads the buffer
  // position back from bufAddress after each move.
  walker->Bind(gFlashBindings.address, gFlashBindings.bufAddress, gFlashBindings.sysPage);
  return 1;
}

void TAddTabMemGroup::ReleaseResources() {
  walker.reset();
  TQXMemGroup::ReleaseResources();
}

// The kFunOperation slot is filled after the base call so that this choice stands. ProgramLoop
// calls the step through that slot, so this must run with the right mode before it.
void TAddTabMemGroup::SetOperationVars(int16_t mode, int reset, int32_t address) {
  TQXMemGroup::SetOperationVars(mode, reset, address);
  TScriptFunction step = kFunRead;
  if (mode == kModeProgram || mode == kModeErase)
    step = kFunProg;
  else if (mode == kModeVerify || mode == kModeCompare)
    step = kFunVerify;
  else if (mode == kModeBlankCheck)
    step = kFunBlkChk;
  gFunctionIndex[kFunOperation] = gFunctionIndex[step];
}

// Gives both positions because the table may place a device word at an unrelated buffer byte. The
// first is counted in bytes, the second in words.
int TAddTabMemGroup::ReportErrorAddress2(const char* name, int64_t bufferByte, int64_t deviceWord) {
  PrintMsg(kMsgSevere, "%s error on BufAddress %sh DevAddress %sh", name,
           FlashHex(bufferByte).c_str(), FlashHex(deviceWord).c_str());
  stopRequest = 1;
  return 1;
}

// A missing walker is treated like a range outside the table.
int32_t TAddTabMemGroup::BeginWalk(int32_t start, int32_t end) {
  const int32_t chunk = walker ? walker->Begin(start, end) : -1;
  if (chunk < 0) {
    PrintMsg(kMsgSevere, "The address range %sh-%sh lies outside the address table !",
             FlashHex(start).c_str(), FlashHex(end).c_str());
  }
  return chunk;
}

// A result of 0 is the normal end of the walk and is not reported. Needs a walker, which a
// successful BeginWalk guarantees.
int32_t TAddTabMemGroup::NextSegment() {
  const int32_t chunk = walker->Next();
  if (chunk < 0)
    PrintMsg(kMsgSevere, "The address range runs past the last segment of the address table !");
  return chunk;
}

// The start and end are pointers because ordering may rewrite them: ReadLoop passes the settings
// themselves, so they change too, whereas the other loops pass their own copies.
int TAddTabMemGroup::WalkSegments(const char* caption, int32_t* start, int32_t* end,
                                  TScriptFunction step, const char* breakText,
                                  const SegmentRun& run) {
  int32_t total = 0, block = 0;
  ComputeBlockSize(&total, &block, start, end, WordBytes());
  if (!RangeInDevice(*start, *end) || gDriver == nullptr) return 0;
  ShowWorkDialog(caption, 1);
  WorkDlgSetRange(total, 0, block);
  int32_t chunk = BeginWalk(*start, *end);
  // A first chunk of 0 fails as well: a walk that covers nothing does not count as done.
  int result = chunk > 0 ? 1 : 0;
  int64_t bufferByte = 0;
  // A blank check ends at its first programmed word (it clears deviceBlank, not stop).
  while (result && chunk > 0 && !Halted() && deviceBlank) {
    bufferByte = gFlashBindings.bufAddress != nullptr ? gFlashBindings.bufAddress->Value() : 0;
    int64_t deviceWord = CurrentAddress();
    // The chain stops at its first failure, so the closing command is not sent after a failed call
    // or run.
    result = CallScriptFunction(step, 10) && run(&bufferByte, &deviceWord, chunk, block) &&
                     gDriver->WriteCommand(0)
                 ? 1
                 : 0;
    // Leaves before moving on, so that bufferByte still belongs to the segment that was
    // interrupted when the break line is printed.
    if (!result || Halted() || !deviceBlank) break;
    chunk = NextSegment();
    if (chunk < 0) result = 0;
  }
  CloseWorkDialog();
  if (userBreak) PrintMsg(kMsgInfo, "%s%sh", breakText, FlashHex(bufferByte).c_str());
  return result;
}

int TAddTabMemGroup::ReadLoop() {
  return WalkSegments("Reading", &Number(kFlashStartAddress), &Number(kFlashEndAddress), kFunRead,
                      "User Break On Buffer Address ",
                      [this](int64_t* bufferByte, int64_t*, int32_t chunk, int32_t block) {
                        return ReadRun(bufferByte, chunk, block);
                      });
}

int TAddTabMemGroup::BlankCheckLoop(int32_t start, int32_t end) {
  return WalkSegments(
      "Blank Checking", &start, &end, kFunBlkChk, "User Break On Buffer Address ",
      [this](int64_t* bufferByte, int64_t* deviceWord, int32_t chunk, int32_t block) {
        return BlankRun(bufferByte, deviceWord, chunk, block, true);
      });
}

int TAddTabMemGroup::ProgramLoop(int16_t mode, const char* caption, int fillOnly, uint8_t fill,
                                 int32_t start, int32_t end) {
  return WalkSegments(caption, &start, &end, kFunOperation, "User Break Address ",
                      [&](int64_t* bufferByte, int64_t* deviceWord, int32_t chunk, int32_t block) {
                        return StreamRun(mode, fillOnly, fill, bufferByte, deviceWord, chunk,
                                         block);
                      });
}

bool TAddTabMemGroup::RangeAccepted() {
  return TQXMemGroup::RangeAccepted() &&
         (walker == nullptr ||
          walker->CheckPageAlignment(Number(kFlashStartAddress), Number(kFlashEndAddress)));
}
