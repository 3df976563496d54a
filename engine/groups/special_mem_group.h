// The special memory groups (codes 1010, 1011, 1017, 1018): memory devices whose handling
// departs from the memory group's per-cell loop.
//
// - TXiPROMGroup: its own configuration page and a third verify supply level.
// - TCypressEPROMGroup: its own per-cell loop: no program-and-verify pass, a blank-check
//   failure without data lines, the stop lines always printed.
// - TXilinxMemGroup: serial configuration PROMs whose cells are visited through the device's
//   address table (units of addresses with a data mask) instead of a linear range; the bytes of
//   a wide cell lie in 64 KB planes of the buffer; Program repeats program and verify passes up
//   to the script's number of attempts.
// - TEncAryDevGroup: devices with an encryption array beside the main memory: a second buffer,
//   programmed cell by cell by its own script function, kept in project files after the main
//   buffer, editable, and optionally used to decode the data read back.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/groups/mem_group.h"

class TXilinxAddrData;

class TXiPROMGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  int Initialise() override;
};

class TCypressEPROMGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  int Initialise() override;
};

// The verdict of the last program-verify walk of the Xilinx group: Program sets it to 1 before
// each such walk, and the walk clears it when a cell differs.
extern int gXilinxVerifyFlag;

class TXilinxMemGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  int Initialise() override;
  int Program() override;
  // The walk over the address table in one mode.
  int RunOperation(int16_t mode, const char* title) override;

  // Byte i of the cell at `address` lies at buffer offset address + i x 0x10000.
  void GatherCell(uint32_t address);
  void ScatterCell(uint32_t address);

  static constexpr uint32_t kPlaneBytes = 0x10000;
  // Addresses between two progress steps.
  static constexpr int kProgressStep = 128;

  TXilinxAddrData* addrData = nullptr;  // the device record's
  int32_t* retryValue = nullptr;        // _VAR_RETRY
  TKernelBuf* bufDataMask = nullptr;    // _BUF_DataMask

 private:
  // The number of attempts: _VAR_RETRY, at least 1.
  int Attempts() const;
};

class TEncAryDevGroup : public TMemGroup {
 public:
  using TMemGroup::TMemGroup;
  ~TEncAryDevGroup() override;
  int Initialise() override;
  void ReleaseResources() override;
  int LoadBufferFromProject(std::istream& project) override;
  int SaveBufferToProject(std::ostream& project) override;
  void EditAuxBuffer() override;
  int Program() override;
  // Mode 9 programs the encryption array; every other mode is the memory group's loop.
  int RunOperation(int16_t mode, const char* title) override;
  // After a successful read: the bytes read decoded with the array when Decrypt While Read is
  // set.
  int AfterRead(int result) override;

  TBuffer* EncBuffer() const { return encBuffer.get(); }

  std::unique_ptr<TBuffer> encBuffer;
  TChecksumRange encChecksumRange{};
  uint32_t encCellCount = 0;
  int16_t encCellWidth = 0;
  int16_t encCellBytes = 0;
  int16_t progEncryptIndex = -1;  // _FUN_ProgEncrypt

 private:
  int ProgramArray(const char* title);
};
