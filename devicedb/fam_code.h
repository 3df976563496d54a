// A device family's code ('M' objects): its settings with their kernel slots, the bindings of
// routines ('W' objects, TWaveCode) to kernel function blocks, its configuration-set id and
// optionally its option area and configuration option pages. Also the keys of group script
// objects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/device_installer.h"
#include "devicedb/fam_setting.h"
#include "devicedb/option_block.h"
#include "streams/object_stream.h"

class TResourceFile;

// Key letters of group script objects, in the order of "DMPFWNAX".
enum TScriptKeyLetter : int {
  kKeyDevice = 0,  // 'D' device record
  kKeyFamily = 1,  // 'M' family code
  kKeyPins = 2,    // 'P' pin code
  kKeyFuse = 3,    // 'F' fuse code
  kKeyWave = 4,    // 'W' routine
  kKeyNcMap = 5,   // 'N' unconnected-pin map
  kKeyPof = 6,     // 'A' POF template
  kKeyXilinx = 7,  // 'X' Xilinx address data
};
inline constexpr char kScriptKeyLetters[] = "DMPFWNAX";

// The letter, then the id taken as a signed 16-bit number and written as a 32-bit value in
// lower-case hexadecimal without leading zeros (M1a, N0, Wffff8001). "" for a letter index
// outside 0..7.
std::string MakeScriptKey(int letterIndex, int id);
// The object stored under the key of a letter and an id, or null (the caller owns it).
TStreamable* FetchScriptObject(TResourceFile* file, int letterIndex, int id);

// "TWaveCode", one device routine: s32 block type (0 byte code to compile, anything else
// stored as it stands), u16 length L, L code bytes.
class TWaveCode : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TWaveCode";
  static TStreamable* Build() { return new TWaveCode; }
  TWaveCode() = default;
  TWaveCode(int32_t aBlockType, uint16_t length, const uint8_t* aCode);  // copies the code
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  uint16_t Length() const { return static_cast<uint16_t>(code.size()); }

  int32_t blockType = 0;
  std::vector<uint8_t> code;
};

// One binding: kernel function block `blockSlot` receives routine W + waveId.
struct TFamBinding {
  uint16_t blockSlot = 0;
  uint16_t waveId = 0;
  std::unique_ptr<TWaveCode> wave;  // fetched by resolution
};

// "TFamCode":
//   u16 binding count b, u16 setting count s, u16 configuration-set id,
//   b bindings {u16 block slot, u16 wave-code id}, s setting records of 10 bytes,
//   u16 option-area flag (0 none, else 212 bytes follow),
//   up to 20 pages {u16 flag not 0, 208-byte option block}; fewer than 20 end with a u16 0.
class TFamCode : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TFamCode";
  static TStreamable* Build() { return new TFamCode; }
  TFamCode() = default;
  // Copies everything: the stored bindings and setting records, the option area (or null)
  // and the option pages up to the first null pointer (at most 20).
  TFamCode(const std::vector<std::array<uint16_t, 2>>& aBindings,
           const std::vector<TSettingRecord>& aSettings, uint16_t aConfigSetId,
           const TOptionArea* area, const TOptionBlock* const* pages);
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  // Installs the family into the kernel through the installer, in this order: every setting
  // at its slot; every binding's routine, fetched from the installer's script file, into its
  // block; the option area; the option pages; the configuration set. Each slot, block,
  // channel, unit and converter code is checked first. 1 on success; 0 after the first
  // problem, which is reported naming `key` (or the routine's key).
  int Resolve(zx::DeviceInstaller& installer, const std::string& key);

  int PageCount() const;

  uint16_t configSetId = 0;
  std::vector<std::unique_ptr<TFamSetting>> settings;
  std::vector<TFamBinding> bindings;
  std::unique_ptr<TOptionArea> optionArea;
  std::array<std::unique_ptr<TOptionBlock>, kMaxOptionPages> pages;
};
