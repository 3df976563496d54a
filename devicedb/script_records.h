// The small records of an algorithm-group script file: the file's version ("Version"), the
// names of the script's settings ("VarName"), its defined names ("DefineName"), and per device
// its pin code ('P'), unconnected-pin map ('N') and Xilinx address tables ('X').
//
// Each record's stream form is a file format: Read and Write put exactly the fields listed
// with each class, little-endian, between the object record's brackets.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devicedb/pin_desc.h"
#include "streams/object_stream.h"

// The version every group script file must carry under "Version".
inline constexpr uint16_t DATA_VERSION = 1420;

// "TVersion": u16 version.
class TVersion : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TVersion";
  static TStreamable* Build() { return new TVersion; }
  TVersion() = default;
  explicit TVersion(uint16_t aVersion) : version(aVersion) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  uint16_t version = 0;
};

// "TVarName": u16 count, then the names as counted strings of at most 14 characters. Name k
// labels the kernel setting in slot k.
class TVarName : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TVarName";
  static constexpr int kMaxName = 14;
  static TStreamable* Build() { return new TVarName; }
  TVarName() = default;
  // Copies every text; a null text stays null.
  TVarName(int count, const char* const* texts);
  ~TVarName() override;
  TVarName(const TVarName&) = delete;
  TVarName& operator=(const TVarName&) = delete;
  const char* StreamName() const override { return name; }
  // A name longer than 14 characters refuses the record. A null name (0xFF) stays null.
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  int Count() const { return static_cast<int>(names.size()); }
  // The name of a slot; null for a null name or a slot outside 0..Count()-1.
  const char* Name(int slot) const;

  std::vector<char*> names;  // owned
};

// "TDN", one defined name: the name as a counted string of at most 49 characters, then its
// u16 value.
class TDN : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TDN";
  static constexpr int kMaxName = 49;
  static TStreamable* Build() { return new TDN; }
  TDN() = default;
  TDN(const char* aName, uint16_t aValue);  // copies the name (null stays null)
  ~TDN() override;
  TDN(const TDN&) = delete;
  TDN& operator=(const TDN&) = delete;
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;  // a name longer than 49 characters refuses the record
  void Write(opstream& os) const override;

  uint16_t value = 0;
  char* text = nullptr;  // the name, owned
};

// "TDNCol": the defined names sorted by name as a string collection sorts its texts (unsigned
// bytes, case counts), duplicates off, owning. Reading keeps the stream order, so the writer
// stores the names in order.
class TDNCol : public TStringCollection {
 public:
  static constexpr char name[] = "TDNCol";
  static TStreamable* Build() { return new TDNCol; }
  TDNCol() = default;
  TDNCol(int32_t aLimit, int32_t aDelta) : TStringCollection(aLimit, aDelta) {}
  const char* StreamName() const override { return name; }
  const void* KeyOf(void* item) override;
  void FreeItem(void* item) override;
  void* ReadItem(ipstream& is) override;
  void WriteItem(opstream& os, void* item) const override;
  int32_t MinItemBytes() const override { return 1; }

  TDN* Item(int32_t index) const { return static_cast<TDN*>(At(index)); }
  // Inserts a new name in order (the collection owns it); false when the name is present.
  bool Add(const char* text, uint16_t value);
  // The value of a name: true and *value when present.
  bool Lookup(const char* text, uint16_t* value);
};

// "TPinCode": u8 pin count, s8 group count, s8 assignment count, u8 adapter flag; the groups
// (u16 list index, u16 pin count n, n pin bytes); the assignments (u16 pin variable, u8 pin,
// u8 spare). The socket masks are not stored: Read computes them.
class TPinCode : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TPinCode";
  static TStreamable* Build() { return new TPinCode; }
  TPinCode() = default;
  // Copies the description and computes the masks.
  explicit TPinCode(const TPinDesc& description);
  const char* StreamName() const override { return name; }
  // A description that fails CheckPinDesc refuses the record.
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  void ComputeMasks();

  TPinDesc desc;
  RowWords deviceMask{};  // occupied positions less the pins of list 3
  RowWords freeMask{};    // positions the device does not occupy
  RowWords list1Mask{};   // the pins of the last group of list 1 (ground)
  RowWords list2Mask{};   // the pins of the last group of list 2 (supply)
};

// "TNCPinMap": 24 raw bytes, kept with the device record and never interpreted.
class TNCPinMap : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TNCPinMap";
  static constexpr size_t kBytes = 24;
  static TStreamable* Build() { return new TNCPinMap; }
  TNCPinMap() = default;
  explicit TNCPinMap(const uint8_t* block);  // copies 24 bytes
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  std::array<uint8_t, kBytes> map{};
};

// "TXAddrUnit": u16 tag, u32 mask, u16 count n, n u16 addresses.
class TXAddrUnit : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TXAddrUnit";
  static TStreamable* Build() { return new TXAddrUnit; }
  TXAddrUnit() = default;
  TXAddrUnit(uint16_t aTag, uint32_t aMask, std::vector<uint16_t> aAddresses)
      : tag(aTag), mask(aMask), addresses(std::move(aAddresses)) {}
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  uint16_t tag = 0;
  uint32_t mask = 0;
  std::vector<uint16_t> addresses;
};

// "TXAddrCollection": the units in order, owned.
class TXAddrCollection : public TCollection {
 public:
  static constexpr char name[] = "TXAddrCollection";
  static TStreamable* Build() { return new TXAddrCollection; }
  TXAddrCollection() = default;
  TXAddrCollection(int32_t aLimit, int32_t aDelta) : TCollection(aLimit, aDelta) {}
  const char* StreamName() const override { return name; }
  void FreeItem(void* item) override;
  void* ReadItem(ipstream& is) override;
  void WriteItem(opstream& os, void* item) const override;

  TXAddrUnit* Item(int32_t index) const { return static_cast<TXAddrUnit*>(At(index)); }
};

// "TXilinxAddrData": object pointers to the unit collection and to one unit, then the u16
// address total.
class TXilinxAddrData : public TStreamable {
 public:
  static constexpr char name[] = "TXilinxAddrData";
  static TStreamable* Build() { return new TXilinxAddrData; }
  TXilinxAddrData() = default;
  // Takes ownership of both.
  TXilinxAddrData(TXAddrCollection* aUnits, TXAddrUnit* aUnit, uint16_t aTotal)
      : units(aUnits), unit(aUnit), total(aTotal) {}
  ~TXilinxAddrData() override;
  TXilinxAddrData(const TXilinxAddrData&) = delete;
  TXilinxAddrData& operator=(const TXilinxAddrData&) = delete;
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  TXAddrCollection* units = nullptr;  // owned
  TXAddrUnit* unit = nullptr;         // owned
  uint16_t total = 0;
};
