// The device database's lists: vendors ("AllDevice", a TVendorCollection of TVendor names),
// each vendor's devices stored apart as one column-wise TDevPool under the vendor's name and
// loaded on first use, and TDevice entries made from a pool. Also the searches of device
// selection and project loading: name pattern and category filter, maker and device code,
// exact name, and name prefix.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devicedb/record_problem.h"
#include "devicedb/selected_device.h"
#include "streams/object_stream.h"

class TResourceFile;
class TVendor;
class TVendorCollection;

// The open device database the vendors load their pools from (not owned).
extern TResourceFile* gDeviceDatabase;
// The vendor collection created by the last read of "AllDevice" (owned by whoever read it).
extern TVendorCollection* gVendorCollection;
// Every vendor read from a stream, in reading order; they are freed with FreeReadVendors.
// The table grows as needed; a vendor that is deleted otherwise leaves it.
extern std::vector<TVendor*> gBuiltVendors;
// The current name pattern: upper-case, without blanks, at most 45 characters.
inline constexpr size_t kNamePatternSize = 46;
extern char gNamePattern[kNamePatternSize];
// 0 every category; k selects the devices of category k - 1 (0 EPROM, 1 PROM, 2 PLD, 3 MPU).
extern int16_t gCategoryFilter;

// Sets gDeviceDatabase.
void SetDeviceDatabase(TResourceFile* database);
// Deletes gVendorCollection when it is set, and clears it (the vendors stay; see
// FreeReadVendors).
void FreeVendorCollection();
// Deletes every vendor in gBuiltVendors and empties the table.
void FreeReadVendors();
// Looks the record's vendor up by exact name in "AllDevice" of the database (which becomes
// gDeviceDatabase) and the device by name with blanks ignored; on a hit fills every word of
// the record from the device entry and answers true. The caller frees gVendorCollection and
// the vendors afterwards.
bool FindDeviceInDatabase(TResourceFile* database, TSelectedDevice& device);

namespace zx {
// Upper-cases the text, drops its blanks and keeps at most 45 characters in gNamePattern.
void SetNamePattern(const char* text);
// 1 when the pattern's characters occur in the upper-case name in order (not necessarily
// next to each other); an empty pattern passes every name.
int MatchesNamePattern(const char* upperName, const char* pattern);
// The rest of the pattern after the vendor's upper-cased name consumed what it could: each
// name character that equals the next pattern character consumes it.
const char* SkipVendorPrefix(const char* vendorName, const char* pattern);
// 1 when a device of this category passes gCategoryFilter.
int PassesCategory(int32_t category);
}  // namespace zx

// "TDevice": the name as a counted string of at most 22 characters, then u16 group code, u16
// device-record id, s16 category, u16 maker code, u16 device code, u16 identification-table
// index, s16 adapter index, s16 note index, u16 required-level mask, s16 tenth word, u32 and
// u32 further values.
class TDevice : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TDevice";
  static constexpr size_t kNameSize = 24;
  static TStreamable* Build() { return new TDevice; }
  // Required-level mask 1, everything else 0.
  TDevice() = default;
  // The name is cut to 23 characters.
  TDevice(const char* aName, uint16_t aGroupCode, uint16_t aDeviceId, uint16_t aMakerCode,
          uint16_t aDeviceCode, uint16_t aIdTableIndex, int32_t aCategory, int32_t aAdapterIndex,
          int32_t aNoteIndex, uint16_t aLevelMask, int32_t aTenthWord, uint32_t aFurther1,
          uint32_t aFurther2);
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;  // a name longer than 22 characters refuses the record
  void Write(opstream& os) const override;

  const char* Name() const { return deviceName; }
  void SetName(const char* text);
  // Fills the selected-device record: the vendor's and the device's names and every word.
  void CopyTo(TSelectedDevice& device, const char* vendorName) const;
  // Fills every word of the record, leaving its names.
  void CopyCodesTo(TSelectedDevice& device) const;

  uint16_t groupCode = 0;
  uint16_t deviceId = 0;
  uint16_t makerCode = 0;
  uint16_t deviceCode = 0;
  uint16_t idTableIndex = 0;
  int32_t category = 0;
  int32_t adapterIndex = 0;
  int32_t noteIndex = 0;
  uint16_t levelMask = 1;
  int32_t tenthWord = 0;
  uint32_t further1 = 0;
  uint32_t further2 = 0;
  char deviceName[kNameSize] = {};
};

namespace zx {
// Compares two names upper-cased, as unsigned bytes, over at most size - 1 characters.
int CompareNamesUpper(const char* a, const char* b, size_t size);
}  // namespace zx

// A sorted collection of streamable records kept by their Name() without regard to case
// (names compared over at most NameSize - 1 characters); owning unless it is a view.
template <class TItem, size_t NameSize>
class TNameSortedCollection : public TSortedCollection {
 public:
  TNameSortedCollection() = default;
  TNameSortedCollection(int32_t aLimit, int32_t aDelta) : TSortedCollection(aLimit, aDelta) {}
  // A view: the other's items in the same order, not owned; limit = their count, delta 10.
  TNameSortedCollection(const TNameSortedCollection& other)
      : TNSCollection(), TSortedCollection(other.count, 10) {
    shouldDelete = 0;
    duplicates = other.duplicates;
    for (int32_t i = 0; i < other.count; ++i)
      InsertAt(count, other.items[i]);
  }
  const void* KeyOf(void* item) override { return static_cast<TItem*>(item)->Name(); }
  int Compare(const void* key1, const void* key2) override {
    return zx::CompareNamesUpper(static_cast<const char*>(key1), static_cast<const char*>(key2),
                                 NameSize);
  }
  void FreeItem(void* item) override { delete static_cast<TItem*>(item); }
  void* ReadItem(ipstream& is) override { return static_cast<void*>(zx::ReadOwnedItem<TItem>(is)); }
  void WriteItem(opstream& os, void* item) const override {
    os.WritePointer(static_cast<const TItem*>(item));
  }

  TItem* Item(int32_t index) const { return static_cast<TItem*>(At(index)); }
  // Puts the item at the end, without regard to the order.
  void Append(TItem* item) { InsertAt(count, item); }
};

// "TDeviceCollection": TDevice entries sorted by name without regard to case, owning.
class TDeviceCollection : public TNameSortedCollection<TDevice, TDevice::kNameSize> {
 public:
  static constexpr char name[] = "TDeviceCollection";
  static TStreamable* Build() { return new TDeviceCollection; }
  TDeviceCollection() = default;
  TDeviceCollection(int32_t aLimit, int32_t aDelta) : TNameSortedCollection(aLimit, aDelta) {}
  TDeviceCollection(const TDeviceCollection& other)
      : TNSCollection(), TNameSortedCollection(other) {}
  const char* StreamName() const override { return name; }
  // The device names joined by commas, broken after lines of more than 60 characters.
  void ListNames(std::FILE* out) const;
};

// "TDevPool": one vendor's devices, column by column:
//   u16 n, u16 pool size P; when n is 0 nothing follows; else n u16 name offsets, then
//   columns of n u16: group codes, device-record ids, categories, maker codes, device codes,
//   identification-table indices, adapter indices, note indices, required-level masks, tenth
//   words; then n u32 first and n u32 second further values; then the P-byte name pool
//   (NUL-terminated names).
class TDevPool : public TStreamable {
 public:
  static constexpr char name[] = "TDevPool";
  static TStreamable* Build() { return new TDevPool; }
  TDevPool() = default;
  // Builds the pool of a device collection. Null when the names need more than 65535 bytes
  // or there are more than 65535 devices.
  static TDevPool* FromDevices(const TDeviceCollection& devices);
  const char* StreamName() const override { return name; }
  // An offset outside the pool refuses the record.
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;

  int Count() const { return count; }
  // Device i's name as a TDevice holds it (at most 23 characters of the pool's name).
  const char* Name(int i) const { return names[static_cast<size_t>(i)].data(); }
  // A new TDevice (the caller owns it) for device i; null outside 0..Count()-1.
  TDevice* MakeDevice(int i) const;
  // Appends, in pool order, a new TDevice for every device that passes the category filter
  // and the pattern.
  void Filter(const char* pattern, TDeviceCollection& list) const;
  // 1 when some device passes the category filter and the pattern.
  int HasMatch(const char* pattern) const;
  // Appends every device of category gCategoryFilter - 1 with these maker and device codes.
  void FindByChipId(TDeviceCollection& list, uint16_t maker, uint16_t device) const;
  // 1 and a new TDevice for the first device whose name equals the given one with blanks
  // removed from both (case counts); 0 for an empty name or no match.
  int FindByName(const char* deviceName, TDevice** found) const;

 private:
  bool Passes(int i, const char* pattern) const;
  void BuildNames();

  uint16_t count = 0;
  std::vector<uint16_t> groupCodes, deviceIds, makerCodes, deviceCodes, idTableIndices, categories,
      adapterIndices, noteIndices, levelMasks, tenthWords;
  std::vector<uint32_t> further1, further2;
  std::vector<uint16_t> nameOffsets;
  uint16_t poolSize = 0;
  std::vector<char> pool;  // poolSize bytes and a closing NUL
  // Derived: each device's name cut to a TDevice's 23 characters, and the same upper-cased
  // for the pattern match, so that the lists show and match the same text.
  std::vector<std::array<char, TDevice::kNameSize>> names, upperNames;
};

// "TVendor": the vendor's name as a counted string of at most 21 characters.
class TVendor : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TVendor";
  static constexpr size_t kNameSize = 23;
  // A new empty vendor, appended to gBuiltVendors.
  static TStreamable* Build();
  TVendor();
  // Building side: a vendor of that name (cut to 22 characters) owning its device collection.
  TVendor(const char* aName, TDeviceCollection* aDevices);
  ~TVendor() override;
  TVendor(const TVendor&) = delete;
  TVendor& operator=(const TVendor&) = delete;
  const char* StreamName() const override { return name; }
  void* Read(ipstream& is) override;  // a name longer than 21 characters refuses the record
  void Write(opstream& os) const override;

  // Rebuilds the filtered list when the pattern or the category changed since it was built;
  // 1 when it is not empty.
  int RefreshDevices();
  // 1 when some device passes the current pattern and category (without building the list).
  int HasMatch();
  // Refills the list with the devices of category gCategoryFilter - 1 and these codes; 1 when
  // it is not empty. The next RefreshDevices rebuilds the list.
  int FindByChipId(uint16_t maker, uint16_t device);
  // As TDevPool::FindByName on the vendor's pool (loaded first when needed).
  int FindByName(const char* deviceName, TDevice** found);
  // After RefreshDevices, the index in the list of the first device whose key starts with
  // the pattern: mode 0 vendor name and device name, 1 the device name from its first digit
  // on, 2 the device name (each upper-cased, without blanks). 0 when none (index unchanged).
  int FindNamePrefix(int mode, int32_t* index);
  // Loads the pool from gDeviceDatabase under the vendor's name; a missing pool is reported
  // once and the vendor shows no devices.
  void LoadPool();
  // Building side: writes the pool of the device collection into gDeviceDatabase under the
  // vendor's name (printing the name on `out`). 1 on success.
  int BuildPool(std::FILE* out);

  const char* Name() const { return vendorName; }
  TDeviceCollection& List() { return *list; }
  const TDevPool* Pool() const { return pool; }

  TDeviceCollection* devices = nullptr;  // building side, owned
  TDeviceCollection* list = nullptr;     // the filtered devices, owned, owning
  TDevPool* pool = nullptr;              // owned
  char vendorName[kNameSize] = {};
  int poolLoaded = 0;
  bool hasCache = false;
  std::string cachedPattern;
  int16_t cachedCategory = 0;

 private:
  bool CacheMatches() const;
  void EnsurePool();
};

// "TVendorCollection": vendors sorted by name without regard to case. A collection read from
// a stream does not own its vendors (gBuiltVendors does, see FreeReadVendors); one built with
// a limit and a delta owns them; a copy is a non-owning view.
class TVendorCollection : public TNameSortedCollection<TVendor, TVendor::kNameSize> {
 public:
  static constexpr char name[] = "TVendorCollection";
  // A new empty collection, stored in gVendorCollection.
  static TStreamable* Build();
  TVendorCollection();
  TVendorCollection(int32_t aLimit, int32_t aDelta);
  TVendorCollection(const TVendorCollection& other);
  ~TVendorCollection() override;
  const char* StreamName() const override { return name; }

  // Building side: sets gDeviceDatabase and writes every vendor's pool. 1 when all were written.
  int BuildPools(TResourceFile* database, std::FILE* out);
  // Loads every vendor's pool.
  void LoadPools();
  // For each vendor: a line break, the name, a line break, then its device names.
  void ListDevices(std::FILE* out) const;
};

namespace zx {
// Registers the streamable classes of this library. Idempotent.
void RegisterDevicedbTypes();
// Test support: frees the vendors, the vendor collection and the built-in table heads, and
// clears the database, the pattern, the category filter and the reported problems.
void ResetDevicedbState();
// The vendor collections that exist (read, built or copied, and not yet deleted): a reader
// that frees what it read leaves the count as it found it.
int LiveVendorCollections();
}  // namespace zx
