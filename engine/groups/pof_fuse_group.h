// TPofFuseGroup (group code 1027): logic devices whose data comes as POF files but whose
// programming algorithm works on a fuse map. The main buffer holds the POF data bytes as in
// TPofGroup; the group unpacks them into a linear fuse array (one byte per fuse), lays that
// array out with the device's fuse code (TPOFFuseMapBuffer, with counted fields of
// _VAR_PIAbitCnt records) and walks the map row by row like the JEDEC groups.
//
// Its fourteen built-in routines serve one device family's script: a row store of 100
// columns loaded from the device a column at a time, single columns taken and given, the
// identification row decoded into the signature and the programming parameters, and a row
// shifted back out. The stores are created and freed by the script (_CFUN_7032MemAlloc,
// _CFUN_7032MemFree); a routine that finds them missing, or a column index past them, fails
// with gLinkError 4.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/groups/pof_group.h"

class TFuseCode;

// The programming-parameter tables of the identification row.
namespace zx::pof7000 {
inline constexpr int32_t kTbe[8] = {100, 200, 300, 400, 600, 1000, 2000, 5000};
inline constexpr int32_t kTpg[32] = {20,  40,  60,  80,  100, 120, 140,  160,  180,  200, 220,
                                     240, 260, 280, 300, 340, 360, 380,  400,  440,  480, 520,
                                     560, 600, 660, 720, 800, 900, 1000, 1300, 1600, 2000};
inline constexpr int32_t kVpg[8] = {1125, 1150, 1175, 1200, 1225, 1250, 1275, 1300};

// The row routines' stores, shared by every group of the family.
struct Stores {
  bool allocated = false;
  std::array<uint32_t, 100> row{};
  std::array<uint32_t, 100> copy{};
  std::array<uint8_t, 10> id{};
};
Stores& GlobalStores();
}  // namespace zx::pof7000

class TPofFuseGroup : public TPofGroup {
 public:
  TPofFuseGroup(TSelectedDevice* device, TResourceFile* script) : TPofGroup(device, script) {}
  ~TPofFuseGroup() override;

  int Initialise() override;
  void ReleaseResources() override;
  void EditBuffer() override;
  int Read() override;
  int RunOperation(int16_t mode, const char* title) override;
  // 46: the POF of a named file.
  virtual int ReloadPof(const std::string& name);

  // The buffer unpacked into the linear fuses along the template (1), or 0 at a packet the
  // template may not hold or data that would reach past the device's fuses (reported,
  // gLinkError 4).
  int DataToFuses();
  // The linear fuses packed back into the buffer; the same result rule.
  int FusesToData();

  // The routines.
  uint32_t MemAlloc();
  uint32_t MemFree();
  uint32_t LoadARow7032();
  uint32_t LoadARow7064();
  uint32_t LoadARow7128E();
  uint32_t GetDataIn();
  uint32_t CookARow();
  uint32_t PutARow();
  uint32_t CookId7032();
  uint32_t CookId7064();
  uint32_t LoadIdRow7032();
  uint32_t LoadIdRow7064();
  uint32_t LoadIdRow7096();
  uint32_t LoadIdRow7128E();

  TFuseCode* fuseCode = nullptr;  // the device record's
  std::unique_ptr<TBuffer> linearFuses;
  // The walk's variables by their script names.
  TKernelBuf*& bufPLine = walkNames.row;
  TKernelBuf*& bufILine = walkNames.column;
  TKernelBuf*& bufDataMask = walkNames.mask;
  int32_t* tBE = nullptr;
  int32_t* tPG = nullptr;
  int32_t* vPG = nullptr;
  int32_t* piaBitCount = nullptr;
  // The script functions of the row routines.
  int16_t loadStartAnd = -1;
  int16_t loadStartArch = -1;
  int16_t getACol = -1;
  int16_t shortPulse = -1;
  int16_t sSlow = -1;
  int16_t next = -1;
  int16_t putACol = -1;

 protected:
  // The fuses and the map follow the buffer after a load.
  void OnDataLoaded() override;

 private:
  // Unpacks (toFuses) or packs the data along the template.
  int Convert(bool toFuses);
  // After a load: the fuses and the map from the buffer.
  void Rebuild();
  // The steps of the row loaders.
  void TakeEntry(int entry);
  void AndRowPass();
  void ArchRow(const int (&entries)[16]);
  // The identification loaders of 7064, 7096 and 7128E.
  uint32_t LoadIdRow(int family);
  uint32_t LoadARow(int family);
};
