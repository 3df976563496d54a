/*
 * Adapts the general memory group to device families whose cell layout or programming order
 * differs from it. Two groups only change the setup: a configuration page and name binding for
 * one, loop switches for the other. The Xilinx group replaces the walk over cells: it visits the
 * cells listed in the device's address table, unit by unit under a bit mask, and repeats program
 * and verify until the data match. The encryption-array group keeps the inherited walk and adds a
 * second buffer, programmed through a script function of its own, used to decode data after a
 * read, and stored behind the main buffer in projects. Initialise must succeed before any other
 * method runs, since it sizes the buffers and binds the script variables they use.
 */
#include "engine/groups/special_mem_group.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "buffers/checksum_field.h"
#include "devicedb/dev_record.h"
#include "devicedb/script_records.h"
#include "engine/groups/buffer_files.h"
#include "engine/groups/family_layouts.h"
#include "engine/groups/group_ui.h"
#include "engine/kernel/kernel.h"
#include "engine/link/engine_state.h"
#include "formats/file_io.h"
#include "formats/file_options.h"
#include "services/shell.h"

// Result of the latest program-verify walk. Program sets it to 1 before the walk, and RunOperation
// clears it at the first difference while still returning 1. This keeps a mismatch, which may be
// retried, apart from a failed call or a cancel, which ends programming at once.
int gXilinxVerifyFlag = 0;

// ---- TXiPROMGroup -----------------------------------------------------------------------------

int TXiPROMGroup::Initialise() {
  if (!TMemGroup::Initialise()) return 0;
  pageLayouts[0] = &XIPROM_CONFIG_PAGE_LAYOUT;
  // A device that is not served under this code skips the binding and still initialises
  // successfully.
  if (ServesCode({1010}) && !BindMemoryNames(true)) return 0;
  return 1;
}

// ---- TCypressEPROMGroup -----------------------------------------------------------------------

int TCypressEPROMGroup::Initialise() {
  if (!TMemGroup::Initialise()) return 0;
  // These switches are set for every device of the group; only the script names below depend on
  // the group code.
  loopStyle.programVerifyActs = false;
  loopStyle.loadBeforeCompareCopy = true;
  loopStyle.trimBlankPattern = false;
  loopStyle.blankDataLines = false;
  loopStyle.advanceWholeChunk = true;
  loopStyle.stopLinesAlways = true;
  if (ServesCode({1011})) {
    if (!LoadDefineNames()) return BindingResult();
    static constexpr TScriptFunction kFunctions[] = {kFunPowerOn, kFunDevInit,  kFunLoad,
                                                     kFunProgram, kFunDevReset, kFunPowerOff};
    BindCellNames(false, true, {}, kFunctions);
    if (!BindingResult()) return 0;
  }
  return 1;
}

// ---- TXilinxMemGroup --------------------------------------------------------------------------

int TXilinxMemGroup::Initialise() {
  if (!TMemGroup::Initialise()) return 0;
  if (ServesCode({1017})) {
    if (!LoadDefineNames()) return BindingResult();
    static constexpr TScriptFunction kFunctions[] = {kFunPowerOn, kFunPowerOff, kFunFileToCfg,
                                                     kFunDevInit, kFunDevReset, kFunLoad,
                                                     kFunProgram, kFunProtect};
    BindCellNames(false, false, {}, kFunctions);
    bufDataMask = BindBuffer("_BUF_DataMask");
    retryValue = BindSetting("_VAR_RETRY");
    if (!BindingResult()) return 0;
    // A negative count is raised to 0, because the cast to size_t below would turn it into an
    // enormous table size. Without a script header the table is installed empty.
    const int16_t builtins = gKernelState.header != nullptr
                                 ? std::max<int16_t>(gKernelState.header->builtinCount, 0)
                                 : 0;
    auto table = std::make_unique<TCFunTable>();
    table->entries.resize(static_cast<size_t>(builtins));
    InstallCFunTable(std::move(table));
  }

  // The mask and the compares cover the first 32 bits of a cell.
  if (cellBytes > 4) {
    ErrorBox("The cells of %s are wider than 4 bytes !", selectedDevice->deviceName);
    return 0;
  }
  // A record of another type casts to null and ends in the same error as a missing table.
  // RunOperation relies on this check and dereferences the table and its unit list without testing
  // them again.
  auto* record = dynamic_cast<TXilinxMemDev*>(deviceRecord);
  addrData = record != nullptr ? record->addressData.get() : nullptr;
  if (addrData == nullptr || addrData->units == nullptr) {
    ErrorBox("The device record of %s holds no address table !", selectedDevice->deviceName);
    return 0;
  }
  // Every listed address is checked once here, because the walk uses the addresses without a
  // bounds test. Null units are allowed and skipped, here and in the walk.
  for (int32_t u = 0; u < addrData->units->count; ++u) {
    const TXAddrUnit* unit = addrData->units->Item(u);
    if (unit == nullptr) continue;
    for (uint16_t address : unit->addresses) {
      if (address >= cellCount) {
        ErrorBox("The address table of %s names cell %Xh, past the device's last cell !",
                 selectedDevice->deviceName, address);
        return 0;
      }
    }
  }
  // Cells of one byte need no planes and keep the sizes set by the base.
  if (cellBytes > 1) {
    // The planes: byte i of every cell in the i-th 64 KB of the buffer.
    const int size = static_cast<int>((cellBytes - 1) * kPlaneBytes + cellCount);
    // The last plane ends with the last cell, so 8000h cells of 2 bytes need 10000h + 8000h =
    // 18000h bytes. The record, the size option and its minimum, the buffer, the checksum range
    // and the file options must all carry this same size.
    record->bufferBytes = static_cast<uint32_t>(size);
    Number(kOptBufferSize) = size;
    optionNumbers_[kOptBufferSize].minimum = size;
    gMainBuffer->Resize(size);
    checksumRange.end = size - 1;
    SetChecksumField(gMainBuffer->SumSelection());
    MarkChecksumBaseline();
    fileOptions->size = static_cast<uint32_t>(size);
  }
  return 1;
}

// Collects a cell from its planes into bufDataOut: for a 2-byte cell at address 5, the bytes at 5
// and 10005h. Bytes of bufDataOut beyond the cell width keep their old contents.
void TXilinxMemGroup::GatherCell(uint32_t address) {
  for (int i = 0; i < cellBytes; ++i)
    bufDataOut->bytes[i] = gMainBuffer->GetByte(static_cast<int>(address + i * kPlaneBytes));
}

// The reverse of GatherCell, taking the cell from bufDataIn. The read walk masks the cell first,
// so bits outside the unit's mask are stored as zero.
void TXilinxMemGroup::ScatterCell(uint32_t address) {
  for (int i = 0; i < cellBytes; ++i) {
    const uint8_t byte = bufDataIn->bytes[i];
    gMainBuffer->Write(&byte, static_cast<int>(address + i * kPlaneBytes), 1);
  }
  gMainBuffer->modified = 1;
}

namespace {
void MaskCell(TKernelBuf* cell, uint32_t mask) {
  cell->SetValue(cell->Value() & mask);
}
}  // namespace

// Walks the address table once in the given mode. It returns 1 on success, 0 after a failure or
// cancel, and passes on any other StartDevice result. The device is left started, so the caller
// has to end it.
int TXilinxMemGroup::RunOperation(int16_t mode, const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  SetStartAndMode(mode);
  if (!started) {
    const int r = StartDevice();
    if (r != 1) return r;
  }
  userBreak = 0;
  if (mode == kModeBlankCheck) {
    std::memset(bufDataOut->bytes, 0, sizeof bufDataOut->bytes);
    std::memset(bufDataOut->bytes, blankByte, static_cast<size_t>(cellBytes));
    // Clears the unused top bits of the last byte. A 12-bit device with blank byte FFh has 12 % 8
    // = 4 bits there, so the mask is 0Fh and the pattern becomes FFh, 0Fh.
    const int widthBits = memDevice->widthBits;
    if (widthBits % 8)
      bufDataOut->bytes[cellBytes - 1] &= static_cast<uint8_t>((1u << (widthBits % 8)) - 1);
  }
  // The pattern is kept apart because bufDataOut is shared with the script; each blank-check step
  // restores it from this copy before loading.
  const TKernelBuf blankPattern = *bufDataOut;

  bool failed = false;
  // Tells whether the device reset is still due at the end. A failed init or cell function leaves
  // it false, while a data mismatch or a cancel leaves it true.
  bool reset = false;
  if (!CallScriptFunction(kFunDevInit, 10)) {
    failed = true;
  } else {
    reset = true;
    ShowWorkDialog(title, 1);
    // The table's total sizes the bar; a table that gives none moves it by what it holds.
    int total = addrData->total;
    if (total <= 0) {
      total = 0;
      for (int32_t u = 0; u < addrData->units->count; ++u)
        total += addrData->units->Item(u) != nullptr
                     ? static_cast<int>(addrData->units->Item(u)->addresses.size())
                     : 0;
    }
    WorkDlgSetRange(std::max(total, 1), 0, kProgressStep);
    int visited = 0;
    for (int32_t u = 0; u < addrData->units->count && !failed; ++u) {
      const TXAddrUnit* unit = addrData->units->Item(u);
      if (unit == nullptr) continue;
      const uint32_t m = unit->mask;
      // The script sees the mask through its own variable, so it must be set before the unit's
      // first cell function runs.
      bufDataMask->SetValue(m);
      for (uint16_t a : unit->addresses) {
        bufAddress->SetValue(a);
        bool ended = false;
        switch (mode) {
          case kModeRead:
            if (!CallScriptFunction(kFunLoad, 10)) {
              failed = true;
              reset = false;
              break;
            }
            MaskCell(bufDataIn, m);
            ScatterCell(a);
            break;
          case kModeProgram:
          case kModeProgramVerify:
          case kModeVerify: {
            GatherCell(a);
            MaskCell(bufDataOut, m);
            // The input buffer starts as a copy of the expected data. A program function that
            // leaves it untouched therefore passes the comparison below, while one that reads the
            // cell back into it is checked.
            std::memcpy(bufDataIn->bytes, bufDataOut->bytes, static_cast<size_t>(cellBytes));
            if (!CallScriptFunction(mode == kModeProgram ? kFunProgram : kFunLoad, 10)) {
              failed = true;
              reset = false;
              break;
            }
            MaskCell(bufDataIn, m);
            if (SameCell(bufDataIn, bufDataOut, cellBytes)) break;
            // A difference here is not a failure: the walk stops early without an error report,
            // and the cleared flag tells Program to try again. Plain program and verify modes
            // report the cell and fail.
            if (mode == kModeProgramVerify) {
              gXilinxVerifyFlag = 0;
              ended = true;
            } else {
              ReportError(mode, bufDataOut->bytes, bufDataIn->bytes, cellBytes);
              failed = true;
            }
            break;
          }
          case kModeCompare:
            GatherCell(a);
            MaskCell(bufDataOut, m);
            if (!CallScriptFunction(kFunLoad, 10)) {
              failed = true;
              reset = false;
              break;
            }
            MaskCell(bufDataIn, m);
            if (!SameCell(bufDataIn, bufDataOut, cellBytes)) {
              PrintMsg(kMsgInfo, "Address = %08lXh, Device data = %sh, Buffer data = %sh",
                       static_cast<unsigned long>(a),
                       FormatHexBytes(bufDataIn->bytes, cellBytes).c_str(),
                       FormatHexBytes(bufDataOut->bytes, cellBytes).c_str());
              // A difference alone does not fail a compare. The walk goes on to the next cell
              // unless the user ends it at this prompt.
              if (WorkDlgWaitNext()) {
                userBreak = 1;
                failed = true;
              }
            }
            break;
          case kModeBlankCheck: {
            *bufDataOut = blankPattern;
            if (!CallScriptFunction(kFunLoad, 10)) {
              failed = true;
              reset = false;
              break;
            }
            // The mask is applied to a copy, so bufDataOut keeps the full pattern.
            TKernelBuf expected = *bufDataOut;
            MaskCell(bufDataIn, m);
            MaskCell(&expected, m);
            if (!SameCell(bufDataIn, &expected, cellBytes)) {
              ReportError(mode, expected.bytes, bufDataIn->bytes, cellBytes);
              failed = true;
            }
            break;
          }
          default:
            break;
        }
        if (failed || ended) {
          // A verify difference in a program-verify walk ends it with success.
          if (ended) u = addrData->units->count;
          // This leaves only the address loop. The unit loop then stops because failed is set, or
          // because u was moved to the end of the table.
          break;
        }
        // Cancel is polled only once per kProgressStep visited cells, together with the progress
        // bar.
        if (++visited % kProgressStep == 0) {
          WorkDlgAdvance(kProgressStep);
          if (CancelRequested()) {
            failed = true;
            break;
          }
        }
      }
    }
  }
  if (reset) CallScriptFunction(kFunDevReset, 10);
  if (userBreak) PrintMsg(kMsgError, "User break !");
  // In the plane layout the failing cell's first byte lies at its own address.
  if (failed) PrintStopLines(bufAddress->Value(), bufAddress->Value(), true);
  return failed ? 0 : 1;
}

int TXilinxMemGroup::Attempts() const {
  // A script that asks for no attempt still gets one.
  return retryValue != nullptr ? std::max<int32_t>(*retryValue, 1) : 1;
}

// Runs blank check, erase, the program and verify attempts, then protection. The single-pass loop
// lets any step break out and still reach the EndDevice call below it.
int TXilinxMemGroup::Program() {
  int result = 1;
  do {
    result = BlankCheckBeforeProgram();
    if (result != 1) break;
    if (EraseBeforeProgram(true)) {
      PrintMsg(kMsgInfo, "Erasing...");
      result = EraseCore();
      if (result != 1) break;
    }
    const int attempts = Attempts();
    bool matched = false;
    // Only a mismatch leads to another round. With 3 attempts and a difference in the first
    // verify, result stays 1 and matched stays false, so round 2 starts as "Retry Program 2
    // (MAX=3)". Any result other than 1 ends the loop.
    for (int k = 1; k <= attempts && result == 1 && !matched; ++k) {
      // Titles of at most 39 characters.
      char programTitle[64];
      char verifyTitle[64];
      if (k == 1) {
        std::snprintf(programTitle, sizeof programTitle, "Programming...");
        std::snprintf(verifyTitle, sizeof verifyTitle, "Verifying...");
      } else {
        std::snprintf(programTitle, sizeof programTitle, "Vfy Fail, Retry Program %d (MAX=%d)", k,
                      attempts);
        std::snprintf(verifyTitle, sizeof verifyTitle, "Verifying... %d ", k);
      }
      programTitle[39] = verifyTitle[39] = '\0';
      // With programming switched off, each round only verifies.
      if (Option(MEMOPT_PROGRAM)) {
        result = RunOperation(kModeProgram, programTitle);
        if (result != 1) break;
      }
      // The walk only ever clears the flag, so it has to be raised again before each attempt.
      gXilinxVerifyFlag = 1;
      result = RunOperation(kModeProgramVerify, verifyTitle);
      matched = result == 1 && gXilinxVerifyFlag == 1;
    }
    // When the attempts run out on mismatches, result is still 1; matched is what shows the
    // failure, and result is set to 0 here.
    if (result != 1 || !matched) {
      PrintMsg(kMsgError, "Program Error !");
      result = 0;
      break;
    }
    if (Option(MEMOPT_PROTECT)) {
      EndDevice();
      PrintMsg(kMsgInfo, "Writing configured protection option ...");
      result = ProtectCore();
      if (result == 1) PrintMsg(kMsgResult, "Writing configured protection option complete.");
    }
  } while (false);
  EndDevice();
  // forceFail is tested after EndDevice because ending the device step can itself set it.
  if (result != 0 && forceFail == 0) {
    PrintMsg(kMsgResult, "Programming complete.");
    return 1;
  }
  return 0;
}

// ---- TEncAryDevGroup --------------------------------------------------------------------------

TEncAryDevGroup::~TEncAryDevGroup() = default;

int TEncAryDevGroup::Initialise() {
  if (!TMemGroup::Initialise()) return 0;
  // Drops the array of an earlier initialisation, so a device without one ends up with no buffer.
  // The other methods test for that.
  encBuffer.reset();
  pageLayouts[0] = &ENCARY_CONFIG_PAGE_LAYOUT;
  if (ServesCode({1018})) {
    if (!LoadDefineNames()) return BindingResult();
    static constexpr TScriptFunction kFunctions[] = {
        kFunPowerOn, kFunPowerOff, kFunGetId,   kFunDevInit, kFunDevReset,
        kFunLoad,    kFunErase,    kFunProgram, kFunProtect, kFunXC3030Data};
    BindCellNames(true, true, {}, kFunctions);
    const uint16_t index = GetDefinedIndex("_FUN_ProgEncrypt");
    progEncryptIndex = static_cast<int16_t>(index);
    if (!BindingResult()) return 0;
  }
  const auto* record = dynamic_cast<const TDblBufMemDev*>(deviceRecord);
  // A record of another type counts as having no array; the group then works as a plain memory
  // group.
  encCellCount = record != nullptr ? record->secondWords : 0;
  encCellWidth = record != nullptr ? static_cast<int16_t>(record->secondWidthBits) : 0;
  if (encCellCount == 0) return 1;
  // These limits keep a cell within 4 bytes and the array within 100000h * 4 = 400000h bytes, so
  // the size below fits an int.
  if (encCellWidth < 1 || encCellWidth > 32 || encCellCount > 0x100000) {
    ErrorBox("The encryption array of %s is not supported !", selectedDevice->deviceName);
    return 0;
  }
  // Rounds up to whole bytes: a width of 9 bits gives (9 + 7) / 8 = 2.
  encCellBytes = static_cast<int16_t>((encCellWidth + 7) / 8);
  const int size = static_cast<int>(encCellCount) * encCellBytes;
  encBuffer = std::make_unique<TBuffer>(size, 1);
  encChecksumRange = {0, size - 1, 0};
  // The buffer holds a pointer to the group's own range, so that member must stay in place for as
  // long as the buffer exists.
  encBuffer->checksumRange = &encChecksumRange;
  // The array starts as all FFh. With such a key the decoding in AfterRead leaves the data
  // unchanged.
  TBufRange all{0, size - 1, 0xFF};
  encBuffer->Fill(&all);
  return 1;
}

void TEncAryDevGroup::ReleaseResources() {
  encBuffer.reset();
  TMemGroup::ReleaseResources();
}

// Only the encryption mode is handled here. A device without an array reports success, as there is
// nothing to program.
int TEncAryDevGroup::RunOperation(int16_t mode, const char* title) {
  if (mode != kModeEncryption) return TMemGroup::RunOperation(mode, title);
  if (encCellCount == 0 || !encBuffer) return 1;
  return ProgramArray(title);
}

// Programs the whole array in order, from a copy of the buffer taken before the first cell. Unlike
// the main memory, it has no address range to choose.
int TEncAryDevGroup::ProgramArray(const char* title) {
  PrintMsg(kMsgInfo, "%s", title);
  const int r = PrepareStep(kModeEncryption);
  if (r != 1) return r;
  userBreak = 0;
  const int size = encBuffer->Size();
  std::vector<uint8_t> work(static_cast<size_t>(size));
  encBuffer->Read(work.data(), 0, size);
  ShowWorkDialog(title, 1);

  bool failed = false;
  if (!CallScriptFunction(kFunDevInit, 10)) {
    failed = true;
  } else {
    bufAddress->SetValue(0);
    for (uint32_t cell = 0; cell < encCellCount && !failed; ++cell) {
      CopyCell(bufDataOut, &work[static_cast<size_t>(cell) * encCellBytes], encCellBytes);
      *bufDataIn = *bufDataOut;
      if (!TKernel::CallFunction(progEncryptIndex, 10)) {
        failed = true;
        break;
      }
      // The address moves on only after a cell succeeds. After a failed call it still names the
      // failing cell for the report, and after a cancel it names the next cell to be programmed.
      bufAddress->SetValue(cell + 1);
      // A long array can be stopped between its cells.
      failed = CancelRequested();
    }
  }
  // The reset runs on every path that reaches the device init, including a failed one.
  CallScriptFunction(kFunDevReset, 10);
  ReportLoopEnd(failed, bufAddress->Value(), encCellBytes);
  return failed ? 0 : 1;
}

int TEncAryDevGroup::Program() {
  TProgramPlan plan;
  plan.eraseClosesDialog = false;
  plan.eraseLevel = kMsgInfo;
  // The hook answers 1 when the option is off or there is no array, so skipping the array counts
  // as success.
  plan.afterVerify = [this] {
    if (!Option(MEMOPT_PROG_ENCRYPT_TABLE) || encCellCount == 0) return 1;
    return RunOperation(kModeEncryption, "Encryption Array Programming...");
  };
  return RunProgramSequence(plan);
}

// Decodes the cells just read, in place in the main buffer, and passes the read's result through
// unchanged.
int TEncAryDevGroup::AfterRead(int result) {
  // Only data that was read whole is decoded: a failed read leaves the buffer as it stands.
  if (result != 1 || encCellCount == 0 || !encBuffer || !Option(MEMOPT_DECRYPT_WHILE_READ))
    return result;
  const int64_t keyBytes = encBuffer->Size();
  // A power of two has a single bit set, so a mask can replace the division: with 64 key bytes,
  // offset 130 uses key byte 130 & 63 = 2. With 48 key bytes the remainder gives 34.
  const bool powerOfTwo = (keyBytes & (keyBytes - 1)) == 0;
  int start = Number(kOptStartAddress);
  int end = Number(kOptEndAddress);
  if (start > end) std::swap(start, end);
  // Turns the inclusive cell range into an inclusive byte range: cells 10h to 1Fh of 2 bytes
  // become bytes 20h to 3Fh.
  const int64_t from = static_cast<int64_t>(start) * cellBytes;
  const int64_t to = (static_cast<int64_t>(end) + 1) * cellBytes - 1;
  for (int64_t g = from; g <= to && g < gMainBuffer->Size(); ++g) {
    // The key position follows from the absolute buffer offset, not from the start of the range,
    // so a partial read uses the same key bytes as a full one.
    const int64_t k = powerOfTwo ? (g & (keyBytes - 1)) : g % keyBytes;
    const uint8_t key = encBuffer->GetByte(static_cast<int>(k));
    const uint8_t data = gMainBuffer->GetByte(static_cast<int>(g));
    // An exclusive NOR: data 5Ah with key 0Fh gives 55h, inverted AAh. Applying it again with the
    // same key restores 5Ah, so a second pass over the same range would undo the decoding.
    gMainBuffer->SetByte(static_cast<int>(g), static_cast<uint8_t>(~(data ^ key)));
  }
  gMainBuffer->modified = 1;
  return result;
}

namespace {
// The file options of the array's part of a project file.
TFileOptions ArrayOptions(const TBuffer& buffer) {
  TFileOptions options{};
  ClearFileOptions(&options);
  options.size = static_cast<uint32_t>(buffer.Size());
  return options;
}
}  // namespace

// The array's part follows the memory's part in the stream, the order in which SaveBufferToProject
// writes them. It is read even when the memory part failed, and both must succeed for a result of
// 1.
int TEncAryDevGroup::LoadBufferFromProject(std::istream& project) {
  int result = TMemGroup::LoadBufferFromProject(project);
  if (encCellCount == 0 || !encBuffer) return result;
  TFileOptions options = ArrayOptions(*encBuffer);
  // The reader is given a pointer to the local options, so it is deleted and the member cleared
  // before they go out of scope.
  fileIO = new FileIO(&options, encBuffer.get(), 1, encCellWidth);
  result = zx::ReadProjectPart(*fileIO, project, options.size) && result;
  delete fileIO;
  fileIO = nullptr;
  return result;
}

int TEncAryDevGroup::SaveBufferToProject(std::ostream& project) {
  int result = TMemGroup::SaveBufferToProject(project);
  if (encCellCount == 0 || !encBuffer) return result;
  TFileOptions options = ArrayOptions(*encBuffer);
  fileIO = new FileIO(&options, encBuffer.get(), 1, encCellWidth);
  // The write comes first in the condition, so the array is written even if the memory part
  // failed.
  result = fileIO->WriteBinary(project, 0) && result;
  delete fileIO;
  fileIO = nullptr;
  return result;
}

// Opens the editor directly on the array's buffer with its own checksum range; without an array
// nothing opens.
void TEncAryDevGroup::EditAuxBuffer() {
  if (encCellCount == 0 || !encBuffer) return;
  int state = 0;
  EditBufferDialog(&state, encBuffer.get(), blankByte & 1, 1, &encChecksumRange, encBuffer->Size());
}
