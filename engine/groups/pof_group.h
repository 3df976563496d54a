// The POF groups: programmable logic whose data comes as POF files.
//
// TPofGroup (group code 1026) keeps the device data in gMainBuffer like a memory device: the
// buffer holds exactly the data bytes of the device's POF template, in the order of the
// template's data packets. An operation walks the template's packets: for each cell of a
// fuse-row packet (tag 7) it steps _BUF_Col and _BUF_Row, for each byte of a linear packet
// (tag 17) _BUF_Address, and runs _FUN_LOAD or _FUN_PROGRAM with the cell in _BUF_DataOut, its
// significant bits in _BUF_Mask and the device's answer in _BUF_DataIn.
//
// TPofTrsGroup (1028) first translates the buffer into a fuse map (TTrsPOFBuffer) with one of
// two built-in address translations, chosen by the setting _VAR_POFTrsIndex, and walks that
// map record by record. Of the translations' device-layout tables only some entries are
// known; a device whose cells would need another entry is refused when it is selected, with a
// message naming the cell (data/README.md).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "engine/groups/logic_group.h"

class TPOFCoreCode;
class TPOFUnit;
struct TPofFusePos;

class TPofGroup : public TLogicGroup {
 public:
  TPofGroup(TSelectedDevice* device, TResourceFile* script) : TLogicGroup(device, script) {}

  // The logic base, the status pane, the names and routines (code 1026), the buffer sized to
  // the template's data, the vectors, the file options and the checksum range.
  int Initialise() override;

  // ---- Slots ----
  int HasMemoryBuffer() override { return 1; }
  void EditBuffer() override;
  int Read() override;
  int RunOperation(int16_t mode, const char* title) override;

  // The exception routines of the device scripts (each answers 1).
  uint32_t ExcCheck5016();
  uint32_t ExcCheck5032();
  uint32_t ExcCheck5128();
  uint32_t ExcCheck464();

  // The buffer's checksum over the checksum range (the whole buffer while its bit 0 is clear).
  uint32_t RangeChecksum();
  int BlankBit() const { return blankByte & 1; }

  TPOFCoreCode* pofTemplate = nullptr;  // the device record's
  uint32_t dataLength = 0;
  // The variables by their script names: the map walk of TPofTrsGroup puts the map row into
  // _BUF_Col and the map column into _BUF_Row.
  TKernelBuf*& bufCol = walkNames.row;
  TKernelBuf*& bufRow = walkNames.column;
  TKernelBuf*& bufDataIn = walkNames.dataIn;
  TKernelBuf*& bufDataOut = walkNames.dataOut;
  TKernelBuf*& bufMask = walkNames.mask;
  TKernelBuf*& bufFuseType = walkNames.type;
  TKernelBuf* bufAddress = nullptr;

 protected:
  // The names TPofGroup and TPofTrsGroup share: _BUF_Row, _BUF_Col, the data variables,
  // _BUF_Mask, _BUF_FuseType, _BUF_Mode, _VAR_VCC and the functions of the step frame, the walk
  // and the security fuse.
  void BindPofNames();
  // The buffer editor in 16-bit words; the data's maps follow an edit.
  void EditWords();
  // Kind-2 file objects over the buffer, the vectors, the template and the options.
  FileIO* NewFileIO(TFileOptions* options) override;
  FileIO* NewRecentFileIn(const char* name, TFileOptions* options) override;
  void ShowDataChecksum() override;
  // The progress range of a walk over `units` units (at least 1: a walk over nothing divides
  // by nothing).
  static void SetProgressRange(uint64_t units, int step);

 private:
  // The rules of ExcCheck5016 and ExcCheck5032: `planes` bits in the first rule; the rows 173
  // and 189 keep the high nibble (`keepHigh`) or nothing.
  uint32_t ExcCheck50(uint32_t planes, bool keepHigh);
  // The cell actions of the walk; false after a failed script call (*fault set) or a mismatch.
  bool RowCell(int16_t mode, uint32_t p, int s, bool* scriptFailed);
  bool LinearByte(int16_t mode, uint32_t p, bool* scriptFailed);
};

// True for the packet tags the walks pass over: texts, names, security, terminators, vectors
// and the packets no part of the system reads (1 to 5, 8 to 10, 14, 16).
bool IsPofTagWithoutCells(uint16_t tag);

// The two address translations of TTrsPOFBuffer (translation 0 and 1): device column a,
// device row b and bit j of a cell to a fuse-map position. False when the translation's
// tables do not give the position (a table entry this system does not know, or a cell
// outside the translation's bounds).
bool PofTranslate(int translation, uint32_t a, uint32_t b, uint32_t j, TPofFusePos* out);

class TPofTrsGroup : public TPofGroup {
 public:
  TPofTrsGroup(TSelectedDevice* device, TResourceFile* script);
  ~TPofTrsGroup() override;

  int Initialise() override;
  void EditBuffer() override;
  int Read() override;
  int RunOperation(int16_t mode, const char* title) override;
  // The dialog starts with fresh file options (no name).
  int LoadFileDialog(std::string& name) override;
  // 46: the POF of a named file, with fresh file options.
  virtual int ReloadPof(const std::string& name);

  uint32_t ExcCheck5128A();
  uint32_t ProgExcCheck5128A();
  uint32_t ExcCheck5192A();
  uint32_t ProgExcCheck5192A();

  int translation = 0;  // the value of _VAR_POFTrsIndex

 private:
  // Rebuilds the map from the buffer.
  void OnDataLoaded() override;
  // The map walk; *mismatch set at a cell that did not match.
  int WalkMap(int16_t mode, const char* title, bool* mismatch);
  // The exception rules shared by 5128A and 5192A: the column ranges of the bit rule and of
  // the last rule; `program` sets bits instead of clearing them.
  uint32_t ExcCheckA(const uint32_t (&ranges)[4][2], const uint32_t (&last)[8], int lastCount,
                     bool program, uint16_t lastValue);

  struct Mapping;
  std::unique_ptr<Mapping> mapping_;
};
