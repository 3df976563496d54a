// The EPROM block-streaming groups (codes 1001, 1002, 1006, 1007, 1008, 1009).
//
// Their device scripts start a routine in the programmer when a pass begins. Instead of running
// a script function per cell, the group streams the expected data of a whole chunk to that
// routine in one block; the routine works through the cells, answers each cell's verdict while
// it takes the next cell's data, and stops at the first cell that fails, whose data the group
// then reads back to report it. Reading works the other way: a chunk comes back in one block.
//
// The pipeline: the routine always holds one cell before it judges it. The range's first cell
// goes out alone (WriteDataTestBit); each chunk then streams a block that starts one cell after
// the chunk's first cell and ends with the first cell of the next chunk, so the answer to a
// block element is the verdict on the cell before it. The range's last cell is held when the
// last block ends, and CommandZeroRead asks for its verdict.
//
// TEPROMGroup carries the loop and is the parent of the others:
// - TEEPROMGroup erases with a pre-erase pass (every cell 00) and an erase pass (blank);
// - TRapidEPROMGroup programs with a program pass followed by a program-and-verify pass;
// - TAMD29Group and TAMD29_1stGroup show configuration pages chosen by the script's
//   _VAR_CfgIndex (and _VAR_CfgIndexPage2, _VAR_CfgIndexPage3);
// - TEPROMRdCtlGroup reads with plain, unacknowledged reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/groups/eprom_layouts.h"
#include "engine/groups/mem_group.h"

class TEPROMGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  int Initialise() override;

  // The block-streaming loop over Start Address..End Address.
  int RunOperation(int16_t mode, const char* title) override;

  // 47: reads one byte of a compared cell: read, then the acknowledgement D0 (with plainReads:
  // data byte 0, wait, read).
  virtual int ReadCell(int isFirst, int isLast, uint8_t* out);
  // 6: the pending block with acknowledged reads (with plainReads: plain reads).
  int ReadPendingBlock(uint8_t* dest) override;
  // 48: the expected byte of the fill passes: the blank byte in a blank check.
  virtual void PrepareMode(int16_t mode);

  uint8_t fillByte = 0;  // expected byte of every cell in the pre-erase, erase and blank passes
  uint8_t readBack = 0;  // byte read back from a failed or compared cell
  // The read-control classes read without acknowledgement.
  bool plainReads = false;

 protected:
  // The functions of codes 1001, 1006, 1007, 1008 and 1009.
  static constexpr std::array<TScriptFunction, 8> kEpromFunctions = {
      kFunPowerOn, kFunPowerOff, kFunGetId,    kFunDevInit,
      kFunErase,   kFunProtect,  kFunDevReset, kFunXC3030Data};
  // Binds the names every binder of the family shares (_BUF_Address, _BUF_Mode,
  // _BUF_ManCode, _BUF_DevCode, _VAR_VCC and, with `vpp`, _VAR_VPP when present) and the given
  // functions; the caller loads the defined names before and answers BindingResult() after.
  void BindEpromNames(std::span<const TScriptFunction> functions, bool vpp = true);
  // A whole binder of the families that choose their configuration pages: the shared names,
  // the functions, _VAR_CfgIndex when present and, with `pages`, _VAR_CfgIndexPage2 and
  // _VAR_CfgIndexPage3 when present.
  int BindCfgNames(std::span<const TScriptFunction> functions, bool pages);
  // Chooses configuration page `page` from a layout table by a bound setting's value (0 when
  // unbound); an index outside the table shows the memory devices' layout.
  void ChoosePage(int page, TCfgTable table, const int32_t* index);

  // ---- Pieces of the streaming loops ----
  // The start of a pass: the title, the device's cells checked to be `bytes` wide, the
  // chunking over the Start Address and End Address options themselves (their total, chunk
  // and ordered ends into `range`), the range check, the buffer
  // variables, the device started (when it is not), userBreak cleared and the progress dialog open.
  // kPassOpen to go on; otherwise the pass's result.
  static constexpr int kPassOpen = -1;
  struct TPassRange {
    int total = 0;  // bytes
    int chunk = 0;  // bytes
    uint32_t start = 0;
    uint32_t end = 0;
  };
  int OpenPass(int16_t mode, const char* title, int16_t bytes, TPassRange* range);
  // _FUN_DEVINIT and the progress range; false when the script failed.
  bool StartPassScript(int total, int chunk);
  // A chunk's expected data: `length` bytes of the buffer from `offset` (blank past its end).
  void ReadChunk(std::vector<uint8_t>& work, int64_t offset, int length);
  // The pending block of a chunk of `cells` cells of `unit` bytes: the last chunk's block holds
  // one cell less (its last cell is judged apart), except when reading.
  void SetPendingBlock(uint8_t* data, uint16_t unit, int cells, bool lastChunk, int16_t mode);
  // After a chunk: the progress by `units`; true when the user cancelled.
  bool EndChunk(int units);
  // The end of a pass: _FUN_DEVRESET when `reset`, "User break !" after a cancel.
  void ClosePass(bool reset);
  // False (reported) when Start Address or End Address lies outside the device.
  bool RangeInDevice();
  // The verdict on the cell with countdown index `index`: at the range's first cell its
  // expected bytes go out first; at the range's last cell CommandZeroRead gives the verdict,
  // elsewhere the pending block. On a bad verdict the failing cell's bytes are read back into
  // readBack (low byte first) and reported with the mode's error lines. True when the cell
  // passed; false after a bad verdict or a failed transfer.
  bool CellPassed(int16_t mode, bool atStart, bool atEnd, const uint8_t* expected, int bytes,
                  int16_t index, uint8_t* readBack);
  // A compared cell: on a difference the compare line and a wait for Next (the deadline armed
  // again) or Cancel (userBreak; 0).
  int CompareCell(uint32_t address, const uint8_t* device, const uint8_t* expected, int bytes,
                  uint32_t deadlineMs);

  int32_t* cfgIndex = nullptr;       // _VAR_CfgIndex
  int32_t* cfgIndexPage2 = nullptr;  // _VAR_CfgIndexPage2 (code 1008)
  int32_t* cfgIndexPage3 = nullptr;  // _VAR_CfgIndexPage3 (code 1008)
};

class TEEPROMGroup : public TEPROMGroup {
 public:
  using TEPROMGroup::TEPROMGroup;
  int Initialise() override;
  void PrepareMode(int16_t mode) override;
  // Pre-erase pass (every cell 00), then, when it succeeded, the erase pass (blank).
  int EraseCore() override;
  int Program() override;
};

class TRapidEPROMGroup : public TEPROMGroup {
 public:
  using TEPROMGroup::TEPROMGroup;
  int Initialise() override;
  int Program() override;
};

class TAMD29Group : public TEPROMGroup {
 public:
  using TEPROMGroup::TEPROMGroup;
  int Initialise() override;
};

class TAMD29_1stGroup : public TAMD29Group {
 public:
  using TAMD29Group::TAMD29Group;
  int Initialise() override;
};

// Reads with plain reads (plainReads).
class TEPROMRdCtlGroup : public TEPROMGroup {
 public:
  using TEPROMGroup::TEPROMGroup;
  int Initialise() override;
};
