// The 16-bit and page-programmed EPROM groups (codes 1003, 1004, 1029, 1005).
//
// T16EPROMGroup streams 16-bit cells (two bytes each, low byte first) through the pipeline of
// the EPROM groups; T16EPROMRdCtlGroup and T16EPROMRdCtlGroupDummy read with plain,
// unacknowledged reads. T29EPROMGroup programs page by page: at each page start it runs the
// script's _FUN_PROGRAM, which prepares the page in the programmer, and sends the page as one
// data block; it verifies, blank-checks and compares byte by byte with streaming.
#pragma once

#include <cstdint>

#include "engine/groups/eprom_group.h"

class T16EPROMGroup : public TEPROMGroup {
 public:
  using TEPROMGroup::TEPROMGroup;
  int Initialise() override;
  int RunOperation(int16_t mode, const char* title) override;
  // The memory group's erase step.
  int EraseCore() override { return TMemGroup::EraseCore(); }
  // Nothing: the 16-bit loop fills its blank pattern itself.
  void PrepareMode(int16_t) override {}

  uint8_t readBack16[2] = {};  // a cell read back, low byte first

 protected:
  // The binder of codes 1004 and 1029 (as 1003's, without VPP and the verify levels).
  int BindReadControlNames();
};

// Reads with plain reads (plainReads).
class T16EPROMRdCtlGroup : public T16EPROMGroup {
 public:
  using T16EPROMGroup::T16EPROMGroup;
  int Initialise() override;
};

class T16EPROMRdCtlGroupDummy : public T16EPROMRdCtlGroup {
 public:
  using T16EPROMRdCtlGroup::T16EPROMRdCtlGroup;
  int Initialise() override;
};

class T29EPROMGroup : public TEPROMGroup {
 public:
  using TEPROMGroup::TEPROMGroup;
  int Initialise() override;
  int RunOperation(int16_t mode, const char* title) override;
  // Page chunking over the Start Address and End Address options themselves: the start goes
  // down to its page's first cell, the end up to its page's last cell (never past the device's
  // last cell), and chunks hold whole pages.
  void ComputeChunkSize(int* total, int* chunk, int* start, int* end, int16_t bytes) override;
  // Blank check: the blank byte into the first byte of _BUF_DataOut.
  void PrepareMode(int16_t mode) override;

  // The page size in bytes (_VAR_PAGE); 0 when it is not a power of two from 1 to 64K.
  int32_t PageBytes() const;

  int32_t* pageSizeValue = nullptr;  // _VAR_PAGE

 private:
  // The verdict on the byte at `byteAddress` of a verify or blank-check pass (the first byte
  // of the range goes out alone, the last one's verdict is fetched). A failing byte is reported
  // with the whole cell that holds it, the device's bytes in _BUF_DataIn. False when the byte
  // failed or a transfer did.
  bool BytePassed(int16_t mode, int64_t byteAddress, bool atStart, bool atEnd, uint8_t expected,
                  int16_t index);
};
