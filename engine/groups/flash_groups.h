// The flash groups of codes 1040 to 1048, all TQXMemGroup (qx_mem_group.h) underneath:
// - TNoSecurityMemGroup (1040): the flash group under its own code.
// - TPageMemGroup (1041 to 1043): devices programmed page by page; the script's _VAR_Page is
//   the page size in words.
// - TAddTabMemGroup (1044 to 1048): devices whose data lie in segments of the device address
//   space that the buffer holds elsewhere, as a built-in address table says (address_tables.h);
//   reading, blank checking and the block streams go segment by segment.
#pragma once

#include <functional>
#include <memory>

#include "engine/groups/address_tables.h"
#include "engine/groups/qx_mem_group.h"

class TNoSecurityMemGroup : public TQXMemGroup {
 public:
  using TQXMemGroup::TQXMemGroup;
  int Initialise() override;
};

class TPageMemGroup : public TQXMemGroup {
 public:
  TPageMemGroup(TSelectedDevice* device, TResourceFile* script) : TQXMemGroup(device, script) {
    eraseNeedsFunction_ = false;
  }
  int Initialise() override;

  // Programs the range page by page: with _FUN_PROG one call, one block and one status bit per
  // page; without it one stream of pages per block.
  virtual int PageProgramLoop(const char* caption);
  virtual int ReportPageError(int64_t page);
  // _VAR_Page, 0 when the script gives none.
  int32_t PageWords() const;
  // The pages one block of the stream carries: a hundredth of the pages to program, at most
  // 8192 bytes of them, at least one page.
  static int32_t PagesPerBlock(int32_t pages, int32_t pageBytes);

 protected:
  int ProgramStep() override;
  bool RangeAccepted() override;
};

class TAddTabMemGroup : public TQXMemGroup {
 public:
  using TQXMemGroup::TQXMemGroup;
  int Initialise() override;
  void ReleaseResources() override;

  int ReadLoop() override;
  int BlankCheckLoop(int32_t start, int32_t end) override;
  int ProgramLoop(int16_t mode, const char* caption, int fillOnly, uint8_t fill, int32_t start,
                  int32_t end) override;
  // Also chooses the step function of the mode: _FUN_PROG for 2 and 7, _FUN_VERIFY for 4 and
  // 5, _FUN_BLKCHK for 11, _FUN_READ for the others.
  void SetOperationVars(int16_t mode, int reset, int32_t address) override;
  virtual int ReportErrorAddress2(const char* name, int64_t bufferByte, int64_t deviceWord);

  std::unique_ptr<TAddrTableWalker> walker;

 protected:
  bool RangeAccepted() override;

 private:
  // One segment's blocks: from the buffer byte and to the device word of the segment, for the
  // chunk's bytes in blocks of `block` bytes.
  using SegmentRun =
      std::function<int(int64_t* bufferByte, int64_t* deviceWord, int32_t chunk, int32_t block)>;
  // Orders start..end, walks its segments: before each the step function, after each the
  // closing command; `breakText` begins the user-break line.
  int WalkSegments(const char* caption, int32_t* start, int32_t* end, TScriptFunction step,
                   const char* breakText, const SegmentRun& run);
  // Begin of a walk over start..end; -1 (reported) when the range leaves the table.
  int32_t BeginWalk(int32_t start, int32_t end);
  int32_t NextSegment();
};
