// The JEDEC device-family groups: TJedLogGroup (jed_group.h) for devices whose scripts need
// more than the record walk. Each binds further script names and, where the family has them,
// registers built-in routines (_CFUN_ names) that the device script calls while it runs.
//
// | Code | Class           | Adds                                                             |
// |------|-----------------|------------------------------------------------------------------|
// | 1020 | TLatticeGroup   | the electronic-signature routines: the signature checked, the    |
// |      |                 | programming parameters decoded into the settings                 |
// | 1021 | TPALGroup       | its own binding of the standard names; no routines               |
// | 1022 | T2ndPALGroup    | the margin selector _VAR_MarginVer (verify at low and high)      |
// | 1023 | TPLACEGroup     | a bit transpose and two row-buffer families ("mach210",          |
// |      |                 | "MACH435")                                                       |
// | 1024 | TEJedLogGroup   | E-field and user-code fuse maps with their walks and editors, the |
// |      |                 | row buffers "mach" and "MACH436", verify levels, margin selector  |
//
// Every routine takes no arguments, works on the bound script variables and answers 1, or 0
// with gLinkError set: 5 for a manufacturer code that does not match, 6 for a device code, a
// parameter index or a row-buffer position outside its table, 4 for a row buffer used before
// the script created it (or after it freed it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/groups/jed_group.h"

// The configuration page of TEJedLogGroup.
extern const TOptionLayout EJED_CONFIG_PAGE_LAYOUT;

// The tables of the signature routines.
namespace zx::pes {
inline constexpr int kTpwpEntries = 14;
inline constexpr int32_t kTpwp[kTpwpEntries] = {5,   10,  50,  100, 200, 300,  400,
                                                500, 600, 700, 800, 900, 1000, 2000};
inline constexpr int kTpwpBeEntries = 7;
inline constexpr int32_t kTpwpBe[kTpwpBeEntries] = {100, 250, 500, 1000, 2000, 4000, 8000};
inline constexpr int32_t kTpwv[4] = {5, 10, 50, 100};
inline constexpr int32_t kOldViep[2][5] = {{1575, 1575, 1650, 1450, 1400},
                                           {1650, 1575, 1450, 1400, 65535}};
inline constexpr int32_t kOldTpwp[2][5] = {{800, 800, 100, 400, 800}, {100, 800, 400, 800, 65535}};
// Entry k of the voltage table (k 0 to 31).
inline constexpr int32_t Voltage(int k) {
  return 500 + 50 * k;
}
}  // namespace zx::pes

class TLatticeGroup : public TJedLogGroup {
 public:
  using TJedLogGroup::TJedLogGroup;
  int Initialise() override;

  // The routines.
  uint32_t PesAccess();
  uint32_t PesAccessPLSI();
  uint32_t PesAccessLV();

  // The settings the routines set (values), all required.
  int32_t* vccp = nullptr;
  int32_t* viep = nullptr;
  int32_t* viev = nullptr;
  int32_t* viep1 = nullptr;
  int32_t* viev1 = nullptr;
  int32_t* vih = nullptr;
  int32_t* tpwp = nullptr;
  int32_t* tpwpBe = nullptr;
  int32_t* tpwv = nullptr;
  int32_t* manId = nullptr;
  int32_t* devId = nullptr;
  int32_t* oldParaIdx = nullptr;

 private:
  // The parameters of index 5 from the parameter word; false (gLinkError 6) for an index
  // outside its table, nothing set then.
  bool DecodeParameterWord(uint32_t p);
  bool ManufacturerMatches();
};

class TPALGroup : public TJedLogGroup {
 public:
  using TJedLogGroup::TJedLogGroup;
  int Initialise() override;
};

class T2ndPALGroup : public TPALGroup {
 public:
  using TPALGroup::TPALGroup;
  int Initialise() override;
};

// The row buffer of one routine family, shared by the family's groups.
struct TRowBufferState {
  std::vector<uint8_t> buffer;  // empty until the script creates it
  bool created = false;
  uint16_t width = 0;           // the fuse map's columns
  TKernelBuf* stage = nullptr;  // _BUF_Stage
  // The script functions the flush and the row moves call.
  int16_t initProgramWord = -1;
  int16_t clockInWord = -1;
  int16_t programPLine = -1;

  void Create(size_t size, uint8_t fill);
  void Free();
};

class TPLACEGroup : public TJedLogGroup {
 public:
  using TJedLogGroup::TJedLogGroup;
  ~TPLACEGroup() override;
  int Initialise() override;
  void ReleaseResources() override;

  uint32_t BitSort();
  uint32_t Mach210InitP();
  uint32_t Mach210Program();
  uint32_t Mach210EndP();
  uint32_t Mach435Buffer();
  uint32_t Mach435NewBuffer();
  uint32_t Mach435DeleteBuffer();
  uint32_t Mach435PutARow();

  int16_t setPinTTL = -1;
  int16_t clockInCol = -1;
};

class TEJedLogGroup : public TJedLogGroup {
 public:
  using TJedLogGroup::TJedLogGroup;
  ~TEJedLogGroup() override;
  int Initialise() override;
  void ReleaseResources() override;
  void EditEFieldFuses() override;
  void EditUserCodeFuses() override;
  // The walk over the main map, then the E-field map, then the user-code map.
  int RunOperation(int16_t mode, const char* title) override;

  uint32_t MachInitP();
  uint32_t MachProgram();
  uint32_t MachEndP();
  uint32_t Mach436NewBuffer();
  uint32_t Mach436ResetBuffer();
  uint32_t Mach436DeleteBuffer();
  uint32_t Mach436GetARow();
  uint32_t Mach436GetAByte();
  uint32_t Mach436GetABit();
  uint32_t Mach436PutARow();
  uint32_t Mach436PutAByte();
  uint32_t Mach436PutABit();

  int editorStates[2] = {};  // the E-field and user-code editors
  TKernelBuf* rowDataIn = nullptr;
  TKernelBuf* rowDataOut = nullptr;
  TKernelBuf* parameter = nullptr;
  TKernelBuf* parameterA = nullptr;
  int16_t getAByte = -1;
  int16_t putAByte = -1;
};

// The row-buffer state of each family (tests look at them).
TRowBufferState& PlaceRowState();
TRowBufferState& EJedRowState();
