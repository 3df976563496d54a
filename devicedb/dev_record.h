// Device records ('D' objects of a group script file): which family code, pin code,
// unconnected-pin map and extras (fuse codes, POF template, Xilinx address data) describe a
// device, and the sizes the groups lay their buffers out by.
//
// Resolve fetches the named objects from the installer's script file and installs them into
// the kernel; the record owns what it fetched until Release (or its destruction). Release
// runs as the record's Dispose, so DestroyStreamable and the kernel's release-then-delete
// both free everything.
#pragma once

#include <cstdint>
#include <memory>

#include "devicedb/device_installer.h"
#include "devicedb/fam_code.h"
#include "devicedb/script_records.h"
#include "streams/object_stream.h"

namespace zx {
// Disposes of and deletes an owned streamable object (a fuse code, a POF template).
struct StreamableDeleter {
  void operator()(TStreamable* object) const { DestroyStreamable(object); }
};
using OwnedStreamable = std::unique_ptr<TStreamable, StreamableDeleter>;
}  // namespace zx

// "TDev": s16 family-code id ('M'), s16 pin-code id ('P'), s16 unconnected-map id ('N', 0
// none), u8 blank value.
class TDev : public TObject, public TStreamable {
 public:
  static constexpr char name[] = "TDev";
  static TStreamable* Build() { return new TDev; }
  TDev() = default;
  TDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank)
      : familyId(aFamilyId), pinId(aPinId), ncMapId(aNcMapId), blank(aBlank) {}
  TDev(const TDev&) = delete;
  TDev& operator=(const TDev&) = delete;

  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  void Dispose() override { Release(); }

  // Frees every resolved object (and forgets it).
  virtual void Release();
  // Fetches 'P' and installs the pin map, fetches 'M' and resolves the family code, fetches
  // 'N' when its id is not 0; subclasses then fetch their extras. 1 on success; 0 after the
  // first missing or damaged object or failed check, which is reported naming its key. A
  // device whose resolution failed must not be used.
  virtual int Resolve(zx::DeviceInstaller& installer);

  int16_t familyId = 0;
  int16_t pinId = 0;
  int16_t ncMapId = 0;
  uint8_t blank = 0;  // the byte an erased cell reads
  std::unique_ptr<TFamCode> family;
  std::unique_ptr<TPinCode> pins;
  std::unique_ptr<TNCPinMap> ncMap;
};

// "TMemDev": TDev, then u32 size in words, u16 word width in bits, u32 buffer size in bytes.
class TMemDev : public TDev {
 public:
  static constexpr char name[] = "TMemDev";
  static TStreamable* Build() { return new TMemDev; }
  TMemDev() = default;
  TMemDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank, uint32_t aSizeWords,
          uint16_t aWidthBits, uint32_t aBufferBytes)
      : TDev(aFamilyId, aPinId, aNcMapId, aBlank),
        sizeWords(aSizeWords),
        widthBits(aWidthBits),
        bufferBytes(aBufferBytes) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  uint32_t sizeWords = 0;
  uint16_t widthBits = 0;
  uint32_t bufferBytes = 0;
};

// "TQXMemDev": TMemDev, then u32 normal-area item, u32 configuration-area item. An item below
// SECTOR_MAP_ID_BASE is a uniform sector size in words, else a built-in sector map id.
class TQXMemDev : public TMemDev {
 public:
  static constexpr char name[] = "TQXMemDev";
  static TStreamable* Build() { return new TQXMemDev; }
  TQXMemDev() = default;
  // An item of 0 becomes the size in words.
  TQXMemDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank,
            uint32_t aSizeWords, uint16_t aWidthBits, uint32_t aBufferBytes, uint32_t aNormalItem,
            uint32_t aConfigItem)
      : TMemDev(aFamilyId, aPinId, aNcMapId, aBlank, aSizeWords, aWidthBits, aBufferBytes),
        normalItem(aNormalItem ? aNormalItem : aSizeWords),
        configItem(aConfigItem ? aConfigItem : aSizeWords) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  uint32_t normalItem = 0;
  uint32_t configItem = 0;
};

// "TAddTabMemDev": TQXMemDev, then the u16 address-table index.
class TAddTabMemDev : public TQXMemDev {
 public:
  static constexpr char name[] = "TAddTabMemDev";
  static TStreamable* Build() { return new TAddTabMemDev; }
  TAddTabMemDev() = default;
  TAddTabMemDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank,
                uint32_t aSizeWords, uint16_t aWidthBits, uint32_t aBufferBytes,
                uint32_t aNormalItem, uint32_t aConfigItem, uint16_t aAddressTable)
      : TQXMemDev(aFamilyId, aPinId, aNcMapId, aBlank, aSizeWords, aWidthBits, aBufferBytes,
                  aNormalItem, aConfigItem),
        addressTable(aAddressTable) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  uint16_t addressTable = 0;
};

// "TXilinxMemDev": TMemDev, then the s16 Xilinx address-data id ('X').
class TXilinxMemDev : public TMemDev {
 public:
  static constexpr char name[] = "TXilinxMemDev";
  static TStreamable* Build() { return new TXilinxMemDev; }
  TXilinxMemDev() = default;
  TXilinxMemDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank,
                uint32_t aSizeWords, uint16_t aWidthBits, uint32_t aBufferBytes, int16_t aXilinxId)
      : TMemDev(aFamilyId, aPinId, aNcMapId, aBlank, aSizeWords, aWidthBits, aBufferBytes),
        xilinxId(aXilinxId) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  void Release() override;
  int Resolve(zx::DeviceInstaller& installer) override;

  int16_t xilinxId = 0;
  std::unique_ptr<TXilinxAddrData> addressData;
};

// "TDblBufMemDev": TMemDev, then u32 second-buffer size in words, u16 its width in bits.
class TDblBufMemDev : public TMemDev {
 public:
  static constexpr char name[] = "TDblBufMemDev";
  static TStreamable* Build() { return new TDblBufMemDev; }
  TDblBufMemDev() = default;
  TDblBufMemDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank,
                uint32_t aSizeWords, uint16_t aWidthBits, uint32_t aBufferBytes,
                uint32_t aSecondWords, uint16_t aSecondWidthBits)
      : TMemDev(aFamilyId, aPinId, aNcMapId, aBlank, aSizeWords, aWidthBits, aBufferBytes),
        secondWords(aSecondWords),
        secondWidthBits(aSecondWidthBits) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  uint32_t secondWords = 0;
  uint16_t secondWidthBits = 0;
};

// "TLogDev": TDev, then u16 n (at most 10), n s16 fuse-code ids ('F'), u32 E-field fuse count
// e, s16 E-field fuse-code id only when e is not 0, u32 U-field fuse count u, s16 U-field
// fuse-code id only when u is not 0, u32 fuse count.
class TLogDev : public TDev {
 public:
  static constexpr char name[] = "TLogDev";
  static constexpr int kMaxFuseCodes = 10;
  static TStreamable* Build() { return new TLogDev; }
  TLogDev() = default;
  // At most 10 fuse-code ids are kept.
  TLogDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank, uint32_t aFuseCount,
          std::initializer_list<int16_t> aFuseIds, uint32_t aEFieldCount, int16_t aEFieldId,
          uint32_t aUFieldCount, int16_t aUFieldId);
  const char* StreamName() const override { return name; }
  // A record announcing more than 10 fuse codes is refused.
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  void Release() override;
  // Fetches and compiles the n fuse codes in order, then the E-field code when its count is
  // not 0, then the U-field code when its count is not 0.
  int Resolve(zx::DeviceInstaller& installer) override;

  uint32_t fuseCount = 0;  // linear fuses, one per byte of the main buffer
  int16_t fuseIds[kMaxFuseCodes] = {};
  zx::OwnedStreamable fuses[kMaxFuseCodes];
  int16_t eFieldId = 0;
  zx::OwnedStreamable eFieldFuse;
  uint32_t eFieldCount = 0;  // 0: no E field
  int16_t uFieldId = 0;
  zx::OwnedStreamable uFieldFuse;
  uint32_t uFieldCount = 0;  // 0: no user-code field
  int16_t fuseCodeCount = 0;
};

// "TPofDev": TDev, then the s16 POF template id ('A').
class TPofDev : public TDev {
 public:
  static constexpr char name[] = "TPofDev";
  static TStreamable* Build() { return new TPofDev; }
  TPofDev() = default;
  TPofDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank, int16_t aPofId)
      : TDev(aFamilyId, aPinId, aNcMapId, aBlank), pofId(aPofId) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  void Release() override;
  int Resolve(zx::DeviceInstaller& installer) override;

  int16_t pofId = 0;
  zx::OwnedStreamable pofTemplate;
};

// "TPofFuseDev": TPofDev, then the s16 fuse-code id ('F').
class TPofFuseDev : public TPofDev {
 public:
  static constexpr char name[] = "TPofFuseDev";
  static TStreamable* Build() { return new TPofFuseDev; }
  TPofFuseDev() = default;
  TPofFuseDev(int16_t aFamilyId, int16_t aPinId, int16_t aNcMapId, uint8_t aBlank, int16_t aPofId,
              int16_t aFuseId)
      : TPofDev(aFamilyId, aPinId, aNcMapId, aBlank, aPofId), fuseId(aFuseId) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  void Release() override;
  int Resolve(zx::DeviceInstaller& installer) override;

  int16_t fuseId = 0;
  zx::OwnedStreamable fuse;
};
