/*
 * Searches the device database by vendor. The vendor collection holds only names; each vendor
 * loads its device pool from gDeviceDatabase, under its own name as key, when a search first needs
 * it. Searches run over the pool's columns and make TDevice objects just for the matches, which go
 * into the vendor's list. The global name pattern and category filter steer these searches, and a
 * vendor remembers which pair its list answers. In the other direction, BuildPools packs full
 * device lists into pools and stores them.
 */
#include "devicedb/vendor_list.h"

#include <algorithm>
#include <cstring>

#include "devicedb/builtin_tables.h"
#include "devicedb/record_problem.h"
#include "services/shell.h"
#include "streams/le_bytes.h"
#include "streams/resource_file.h"

TResourceFile* gDeviceDatabase = nullptr;
// The collection most recently made by TVendorCollection::Build; its destructor sets this back to
// null.
TVendorCollection* gVendorCollection = nullptr;
// Vendors made by TVendor::Build that are still alive. Each one removes itself in its destructor.
std::vector<TVendor*> gBuiltVendors;
// Upper-cased and free of blanks when set through SetNamePattern; the matching code relies on
// both.
char gNamePattern[kNamePatternSize] = {};
// 0 lets every category pass; otherwise it is the wanted category plus 1, so 3 selects category 2.
int16_t gCategoryFilter = 0;

namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies at most size - 1 characters of the text, upper-cased, into buf.
void UpperCopy(char* buf, size_t size, const char* text) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < size; ++i)
    buf[i] = Upper(text[i]);
  buf[i] = '\0';
}

// The text without its blanks.
std::string WithoutBlanks(const char* text) {
  std::string out;
  for (; text && *text; ++text) {
    if (*text != ' ') out += *text;
  }
  return out;
}

// Copies at most size - 1 characters and zero-fills the rest of the field.
void CopyName(char* dest, size_t size, const char* text) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < size; ++i)
    dest[i] = text[i];
  std::memset(dest + i, 0, size - i);
}

// Called when the stream has already failed, so it only adds the reason. At the end of the data
// the name was cut short rather than too long, and no reason is noted.
void* RefuseName(ipstream& is, const char* what, size_t max) {
  if (!is.Eof())
    zx::NoteRecordProblem(std::string(what) + " name longer than " + std::to_string(max) +
                          " characters");
  return nullptr;
}

// A column of n 16- or 32-bit values, little-endian, moved in one piece.
template <class T>
void ReadColumn(ipstream& is, std::vector<T>& column, size_t n) {
  std::vector<uint8_t> raw(sizeof(T) * n);
  is.ReadBytes(raw.data(), raw.size());
  column.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // The element size picks the decoder at compile time; anything that is not 2 bytes wide is
    // handled as 4, so only 16- and 32-bit columns may be passed.
    if constexpr (sizeof(T) == 2)
      column[i] = zx::le::Get16(&raw[2 * i]);
    else
      column[i] = zx::le::Get32(&raw[4 * i]);
  }
}

// The counterpart of ReadColumn. No length is written, because the pool's device count, stored
// ahead of the columns, gives it.
template <class T>
void WriteColumn(opstream& os, const std::vector<T>& column) {
  std::vector<uint8_t> raw(sizeof(T) * column.size());
  for (size_t i = 0; i < column.size(); ++i) {
    if constexpr (sizeof(T) == 2)
      zx::le::Put16(&raw[2 * i], column[i]);
    else
      zx::le::Put32(&raw[4 * i], column[i]);
  }
  os.WriteBytes(raw.data(), raw.size());
}

}  // namespace

// ---- Globals -------------------------------------------------------------------------------

void SetDeviceDatabase(TResourceFile* database) {
  gDeviceDatabase = database;
}

void FreeVendorCollection() {
  delete gVendorCollection;  // clears gVendorCollection
  gVendorCollection = nullptr;
}

void FreeReadVendors() {
  std::vector<TVendor*> vendors;
  // Each destructor erases its vendor from gBuiltVendors, which would upset a loop over that
  // vector. After the swap the loop walks a private copy and the destructors find nothing to
  // erase.
  vendors.swap(gBuiltVendors);
  for (TVendor* v : vendors)
    delete v;
}

// Looks a device up by the vendor and device names in the record and fills in its codes. The
// vendor name must match exactly, while blanks in the device name are ignored. The names are kept,
// and a failed search leaves the record unchanged.
bool FindDeviceInDatabase(TResourceFile* database, TSelectedDevice& device) {
  TVendorCollection* vendors = database ? database->Get<TVendorCollection>("AllDevice") : nullptr;
  // Set before the search because the vendors load their pools through this global. It stays set
  // afterwards, whatever the result.
  SetDeviceDatabase(database);
  if (!vendors) return false;
  // The name fields may be full to their last byte with no terminator; one extra zero byte makes
  // them proper strings.
  char vendorName[kVendorNameSize + 1] = {};
  char deviceName[kDeviceNameSize + 1] = {};
  std::memcpy(vendorName, device.vendorName, kVendorNameSize);
  std::memcpy(deviceName, device.deviceName, kDeviceNameSize);
  for (int32_t i = 0; i < vendors->count; ++i) {
    TVendor* vendor = vendors->Item(i);
    if (std::strcmp(vendor->Name(), vendorName) != 0) continue;
    TDevice* found = nullptr;
    if (vendor->FindByName(deviceName, &found)) {
      found->CopyCodesTo(device);
      delete found;
      return true;
    }
  }
  return false;
}

namespace zx {

// Drops blanks, upper-cases the rest and cuts it to the size of gNamePattern, so "ab 27c" becomes
// "AB27C". A null text clears the pattern.
void SetNamePattern(const char* text) {
  size_t n = 0;
  for (; text && *text && n + 1 < kNamePatternSize; ++text) {
    if (*text != ' ') gNamePattern[n++] = Upper(*text);
  }
  gNamePattern[n] = '\0';
}

// The pattern's characters must appear in the name in the same order, but not side by side: "2756"
// matches "AB27C256", while "C27" does not. An empty pattern matches every name.
int MatchesNamePattern(const char* upperName, const char* pattern) {
  for (; *pattern && *upperName; ++upperName) {
    if (*upperName == *pattern) ++pattern;
  }
  return *pattern == '\0';
}

// Uses up the leading pattern characters that occur in order in the vendor name and returns the
// rest, a pointer into the same pattern. For vendor "XYZ" the pattern "XZ27" leaves "27", which is
// then matched against the device names.
const char* SkipVendorPrefix(const char* vendorName, const char* pattern) {
  for (; *pattern && *vendorName; ++vendorName) {
    if (Upper(*vendorName) == *pattern) ++pattern;
  }
  return pattern;
}

// Compares at most size - 1 characters, and never more than 63, without regard to case. The result
// is exactly -1, 0 or 1.
int CompareNamesUpper(const char* a, const char* b, size_t size) {
  char x[64];
  char y[64];
  if (size > sizeof x) size = sizeof x;
  UpperCopy(x, size, a);
  UpperCopy(y, size, b);
  const int c = std::strcmp(x, y);
  return (c > 0) - (c < 0);
}

int PassesCategory(int32_t category) {
  return gCategoryFilter == 0 || gCategoryFilter - category == 1;
}

}  // namespace zx

// ---- TDevice -------------------------------------------------------------------------------

TDevice::TDevice(const char* aName, uint16_t aGroupCode, uint16_t aDeviceId, uint16_t aMakerCode,
                 uint16_t aDeviceCode, uint16_t aIdTableIndex, int32_t aCategory,
                 int32_t aAdapterIndex, int32_t aNoteIndex, uint16_t aLevelMask, int32_t aTenthWord,
                 uint32_t aFurther1, uint32_t aFurther2)
    : groupCode(aGroupCode),
      deviceId(aDeviceId),
      makerCode(aMakerCode),
      deviceCode(aDeviceCode),
      idTableIndex(aIdTableIndex),
      category(aCategory),
      adapterIndex(aAdapterIndex),
      noteIndex(aNoteIndex),
      levelMask(aLevelMask),
      tenthWord(aTenthWord),
      further1(aFurther1),
      further2(aFurther2) {
  SetName(aName);
}

void TDevice::SetName(const char* text) {
  CopyName(deviceName, kNameSize, text);
}

void* TDevice::Read(ipstream& is) {
  // The field takes 22 characters and a terminator. A null name also answers false but does not
  // fail the stream, so reading goes on.
  if (!is.ReadStringTo(deviceName, 23) && is.Fail()) return RefuseName(is, "device", 22);
  groupCode = is.ReadWord();
  deviceId = is.ReadWord();
  // The category comes before the maker code in the stream, unlike in the constructor. The signed
  // 16-bit step keeps negative values: 0xFFFF becomes -1.
  category = static_cast<int16_t>(is.ReadWord());
  makerCode = is.ReadWord();
  deviceCode = is.ReadWord();
  idTableIndex = is.ReadWord();
  adapterIndex = static_cast<int16_t>(is.ReadWord());
  noteIndex = static_cast<int16_t>(is.ReadWord());
  levelMask = is.ReadWord();
  tenthWord = static_cast<int16_t>(is.ReadWord());
  is >> further1 >> further2;
  return this;
}

void TDevice::Write(opstream& os) const {
  os.WriteString(deviceName);
  os.WriteWord(groupCode);
  os.WriteWord(deviceId);
  os.WriteWord(static_cast<uint16_t>(category));
  os.WriteWord(makerCode);
  os.WriteWord(deviceCode);
  os.WriteWord(idTableIndex);
  os.WriteWord(static_cast<uint16_t>(adapterIndex));
  os.WriteWord(static_cast<uint16_t>(noteIndex));
  os.WriteWord(levelMask);
  // Only the low 16 bits are stored, and Read extends their sign, so values from -32768 to 32767
  // survive the round trip.
  os.WriteWord(static_cast<uint16_t>(tenthWord));
  os << further1 << further2;
}

// Leaves both names alone, which lets FindDeviceInDatabase complete a record without altering the
// names it was searched by.
void TDevice::CopyCodesTo(TSelectedDevice& device) const {
  device.groupCode = groupCode;
  device.deviceId = deviceId;
  device.makerCode = makerCode;
  device.deviceCode = deviceCode;
  device.idTableIndex = idTableIndex;
  device.category = static_cast<uint16_t>(category);
  device.adapterIndex = static_cast<uint16_t>(adapterIndex);
  device.noteIndex = static_cast<uint16_t>(noteIndex);
  device.levelMask = levelMask;
  device.tenthWord = tenthWord;
  device.further1 = further1;
  device.further2 = further2;
}

void TDevice::CopyTo(TSelectedDevice& device, const char* vendorName) const {
  CopyName(device.vendorName, kVendorNameSize, vendorName);
  CopyName(device.deviceName, kDeviceNameSize, deviceName);
  CopyCodesTo(device);
}

// ---- TDeviceCollection ---------------------------------------------------------------------

void TDeviceCollection::ListNames(std::FILE* out) const {
  size_t line = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* n = Item(i)->deviceName;
    std::fputs(n, out);
    line += std::strlen(n);
    if (i + 1 < count) {
      std::fputc(',', out);
      ++line;
    }
    // The break comes after the name that takes the line past 60 characters, so lines can run
    // longer than that. With 8-character names and their commas, seven names make 63 and end the
    // line.
    if (line > 60) {
      std::fputc('\n', out);
      line = 0;
    }
  }
  if (line > 0) std::fputc('\n', out);
}

// ---- TDevPool ------------------------------------------------------------------------------

TDevPool* TDevPool::FromDevices(const TDeviceCollection& devices) {
  // The count is stored in 16 bits, so a longer list cannot be packed.
  if (devices.count > 0xFFFF) return nullptr;
  auto* p = new TDevPool;
  const auto n = static_cast<size_t>(devices.count);
  p->count = static_cast<uint16_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const TDevice* d = devices.Item(static_cast<int32_t>(i));
    const size_t length = std::strlen(d->deviceName);
    // Name offsets and the pool size are 16-bit as well. The terminator is counted, and a pool
    // that would pass 65535 bytes is given up as a whole.
    if (p->pool.size() + length + 1 > 0xFFFF) {
      delete p;
      return nullptr;
    }
    p->nameOffsets.push_back(static_cast<uint16_t>(p->pool.size()));
    p->pool.insert(p->pool.end(), d->deviceName, d->deviceName + length + 1);
    p->groupCodes.push_back(d->groupCode);
    p->deviceIds.push_back(d->deviceId);
    p->makerCodes.push_back(d->makerCode);
    p->deviceCodes.push_back(d->deviceCode);
    p->idTableIndices.push_back(d->idTableIndex);
    p->categories.push_back(static_cast<uint16_t>(d->category));
    p->adapterIndices.push_back(static_cast<uint16_t>(d->adapterIndex));
    p->noteIndices.push_back(static_cast<uint16_t>(d->noteIndex));
    p->levelMasks.push_back(d->levelMask);
    p->tenthWords.push_back(static_cast<uint16_t>(d->tenthWord));
    p->further1.push_back(d->further1);
    p->further2.push_back(d->further2);
  }
  // The size is taken before the extra zero byte is added, so that byte is never written. Read
  // adds the same byte to its own buffer.
  p->poolSize = static_cast<uint16_t>(p->pool.size());
  p->pool.push_back('\0');
  p->BuildNames();
  return p;
}

void* TDevPool::Read(ipstream& is) {
  count = is.ReadWord();
  poolSize = is.ReadWord();
  if (is.Fail()) return nullptr;
  pool.assign(1, '\0');
  // An empty pool ends after its two header words; Write stops at the same point.
  if (count == 0) {
    BuildNames();
    return this;
  }
  const size_t n = count;
  // A device takes 30 bytes: eleven 16-bit columns and two 32-bit ones. With 100 devices and a
  // 900-byte name pool, 3900 bytes must be left.
  if (!is.CheckCount(1, static_cast<int64_t>(30 * n + poolSize))) return nullptr;
  // The columns follow in file order, which Write repeats; moving one here without moving it there
  // makes stored pools unreadable.
  ReadColumn(is, nameOffsets, n);
  ReadColumn(is, groupCodes, n);
  ReadColumn(is, deviceIds, n);
  ReadColumn(is, categories, n);
  ReadColumn(is, makerCodes, n);
  ReadColumn(is, deviceCodes, n);
  ReadColumn(is, idTableIndices, n);
  ReadColumn(is, adapterIndices, n);
  ReadColumn(is, noteIndices, n);
  ReadColumn(is, levelMasks, n);
  ReadColumn(is, tenthWords, n);
  ReadColumn(is, further1, n);
  ReadColumn(is, further2, n);
  // The extra zero byte ends the last name even if the stored pool lacks its terminator.
  pool.assign(static_cast<size_t>(poolSize) + 1, '\0');
  is.ReadBytes(pool.data(), poolSize);
  if (is.Fail()) return nullptr;
  for (uint16_t offset : nameOffsets) {
    // BuildNames reads from each offset up to a terminator, so every offset has to lie inside the
    // pool before it runs.
    if (offset >= poolSize) {
      zx::NoteRecordProblem("name offset " + std::to_string(offset) + " lies outside the " +
                            std::to_string(poolSize) + "-byte name pool");
      return nullptr;
    }
  }
  BuildNames();
  return this;
}

void TDevPool::Write(opstream& os) const {
  os.WriteWord(count);
  os.WriteWord(poolSize);
  if (count == 0) return;
  WriteColumn(os, nameOffsets);
  WriteColumn(os, groupCodes);
  WriteColumn(os, deviceIds);
  WriteColumn(os, categories);
  WriteColumn(os, makerCodes);
  WriteColumn(os, deviceCodes);
  WriteColumn(os, idTableIndices);
  WriteColumn(os, adapterIndices);
  WriteColumn(os, noteIndices);
  WriteColumn(os, levelMasks);
  WriteColumn(os, tenthWords);
  WriteColumn(os, further1);
  WriteColumn(os, further2);
  os.WriteBytes(pool.data(), poolSize);
}

// Copies the names out of the pool into fixed-size fields and keeps an upper-cased twin of each,
// so a search need not convert names again. Longer names are cut to the field.
void TDevPool::BuildNames() {
  names.assign(count, {});
  upperNames.assign(count, {});
  for (size_t i = 0; i < count; ++i) {
    CopyName(names[i].data(), TDevice::kNameSize, pool.data() + nameOffsets[i]);
    UpperCopy(upperNames[i].data(), TDevice::kNameSize, names[i].data());
  }
}

// Makes a new TDevice that the caller owns, or null for an index outside the pool. The int16_t
// casts bring back the signs of values the columns hold unsigned.
TDevice* TDevPool::MakeDevice(int i) const {
  if (i < 0 || i >= count) return nullptr;
  const auto k = static_cast<size_t>(i);
  return new TDevice(Name(i), groupCodes[k], deviceIds[k], makerCodes[k], deviceCodes[k],
                     idTableIndices[k], static_cast<int16_t>(categories[k]),
                     static_cast<int16_t>(adapterIndices[k]), static_cast<int16_t>(noteIndices[k]),
                     levelMasks[k], static_cast<int16_t>(tenthWords[k]), further1[k], further2[k]);
}

// Expects an index inside the pool and an upper-cased pattern with the vendor's part already
// skipped.
bool TDevPool::Passes(int i, const char* pattern) const {
  const auto k = static_cast<size_t>(i);
  return zx::PassesCategory(static_cast<int16_t>(categories[k])) &&
         zx::MatchesNamePattern(upperNames[k].data(), pattern);
}

void TDevPool::Filter(const char* pattern, TDeviceCollection& list) const {
  // With no pattern and no category every device passes, so the tests are skipped.
  const bool all = *pattern == '\0' && gCategoryFilter == 0;
  for (int i = 0; i < count; ++i) {
    if (all || Passes(i, pattern)) list.Append(MakeDevice(i));
  }
}

int TDevPool::HasMatch(const char* pattern) const {
  if (*pattern == '\0' && gCategoryFilter == 0) return 1;
  for (int i = 0; i < count; ++i) {
    if (Passes(i, pattern)) return 1;
  }
  return 0;
}

void TDevPool::FindByChipId(TDeviceCollection& list, uint16_t maker, uint16_t device) const {
  for (int i = 0; i < count; ++i) {
    const auto k = static_cast<size_t>(i);
    // This search needs a category to be set: unlike PassesCategory, a filter of 0 does not admit
    // categories 0 to 3 here.
    if (gCategoryFilter - static_cast<int16_t>(categories[k]) == 1 && makerCodes[k] == maker &&
        deviceCodes[k] == device)
      list.Append(MakeDevice(i));
  }
}

// Names are compared without blanks, but case counts. The first match wins, and the device put in
// *found belongs to the caller; without a match *found is left as it was.
int TDevPool::FindByName(const char* deviceName, TDevice** found) const {
  const std::string wanted = WithoutBlanks(deviceName);
  if (wanted.empty()) return 0;
  for (int i = 0; i < count; ++i) {
    if (WithoutBlanks(Name(i)) == wanted) {
      if (found) *found = MakeDevice(i);
      return 1;
    }
  }
  return 0;
}

// ---- TVendor -------------------------------------------------------------------------------

TStreamable* TVendor::Build() {
  auto* vendor = new TVendor;
  gBuiltVendors.push_back(vendor);
  return vendor;
}

TVendor::TVendor() : list(new TDeviceCollection(30, 50)) {}

TVendor::TVendor(const char* aName, TDeviceCollection* aDevices) : TVendor() {
  devices = aDevices;
  CopyName(vendorName, kNameSize, aName);
}

TVendor::~TVendor() {
  zx::DestroyStreamable(devices);
  zx::DestroyStreamable(list);
  delete pool;
  const auto it = std::find(gBuiltVendors.rbegin(), gBuiltVendors.rend(), this);
  // A reverse iterator's base() points one element further on, so it is advanced first to make
  // erase hit this vendor. A vendor not made by Build is not in the vector, and nothing is erased.
  if (it != gBuiltVendors.rend()) gBuiltVendors.erase(std::next(it).base());
}

void* TVendor::Read(ipstream& is) {
  if (!is.ReadStringTo(vendorName, 22) && is.Fail()) return RefuseName(is, "vendor", 21);
  return this;
}

void TVendor::Write(opstream& os) const {
  os.WriteString(vendorName);
}

// True while the list still holds the result for the current pattern and category; either one
// changing makes it stale.
bool TVendor::CacheMatches() const {
  return hasCache && cachedCategory == gCategoryFilter && cachedPattern == gNamePattern;
}

void TVendor::EnsurePool() {
  if (!poolLoaded) LoadPool();
}

void TVendor::LoadPool() {
  delete pool;
  pool = gDeviceDatabase ? gDeviceDatabase->Get<TDevPool>(vendorName) : nullptr;
  // Set even when the pool is missing, so EnsurePool does not try again and the message is not
  // repeated at every search.
  poolLoaded = 1;
  if (!pool)
    PrintMsg(kMsgError, "Device database damaged: no device list for vendor %s !", vendorName);
}

// Brings the list up to date with the pattern and category, and answers whether it has devices. A
// rebuild frees the old entries, so device pointers taken from the list earlier become invalid.
int TVendor::RefreshDevices() {
  if (!CacheMatches()) {
    hasCache = true;
    cachedPattern = gNamePattern;
    cachedCategory = gCategoryFilter;
    EnsurePool();
    list->FreeAll();
    if (pool) pool->Filter(zx::SkipVendorPrefix(vendorName, gNamePattern), *list);
  }
  return list->count > 0 ? 1 : 0;
}

int TVendor::HasMatch() {
  if (CacheMatches()) return list->count > 0 ? 1 : 0;
  // Without a valid cache the pool is only asked whether something matches, and the list is
  // emptied, not filled. The cache must therefore count as stale, or RefreshDevices would take the
  // empty list for a result.
  hasCache = false;
  cachedPattern.clear();
  EnsurePool();
  list->FreeAll();
  return pool ? pool->HasMatch(zx::SkipVendorPrefix(vendorName, gNamePattern)) : 0;
}

// Puts the devices with this maker and device code into the list, replacing what a name search
// left there.
int TVendor::FindByChipId(uint16_t maker, uint16_t device) {
  // The list no longer answers the pattern: the next refresh rebuilds it.
  hasCache = false;
  cachedPattern.clear();
  cachedCategory = gCategoryFilter;
  EnsurePool();
  list->FreeAll();
  if (pool) pool->FindByChipId(*list, maker, device);
  return list->count > 0 ? 1 : 0;
}

int TVendor::FindByName(const char* deviceName, TDevice** found) {
  EnsurePool();
  return pool ? pool->FindByName(deviceName, found) : 0;
}

// Finds the first listed device whose key starts with the pattern. Mode 0 puts the vendor name
// before the device name, mode 1 starts at the name's first digit, and other modes use the whole
// name. In mode 1 "AB27C256" gives "27C256", which the pattern "27C" matches.
int TVendor::FindNamePrefix(int mode, int32_t* index) {
  // After this call cachedPattern equals the current pattern. The whole pattern is compared below,
  // with no vendor part skipped.
  if (!RefreshDevices()) return 0;
  const size_t patternLength = cachedPattern.size();
  for (int32_t i = 0; i < list->count; ++i) {
    const char* deviceName = list->Item(i)->deviceName;
    std::string key;
    if (mode == 0) {
      key = std::string(vendorName) + deviceName;
    } else if (mode == 1) {
      const char* digit = deviceName;
      while (*digit && !(*digit >= '0' && *digit <= '9'))
        ++digit;
      key = digit;
    } else {
      key = deviceName;
    }
    char text[kNamePatternSize];
    UpperCopy(text, sizeof text, WithoutBlanks(key.c_str()).c_str());
    if (std::strncmp(text, cachedPattern.c_str(), patternLength) == 0) {
      if (index) *index = i;
      return 1;
    }
  }
  return 0;
}

int TVendor::BuildPool(std::FILE* out) {
  if (out) std::fprintf(out, "%s\n", vendorName);
  if (!devices || !gDeviceDatabase) return 0;
  TDevPool* built = TDevPool::FromDevices(*devices);
  if (!built) return 0;
  // Stored under the vendor name, the key LoadPool uses to fetch it.
  const int ok = gDeviceDatabase->Put(built, vendorName);
  delete built;
  return ok;
}

// ---- TVendorCollection ---------------------------------------------------------------------

TStreamable* TVendorCollection::Build() {
  auto* vendors = new TVendorCollection;
  gVendorCollection = vendors;
  return vendors;
}

namespace {
int gLiveVendorCollections = 0;
}  // namespace

int zx::LiveVendorCollections() {
  return gLiveVendorCollections;
}

TVendorCollection::TVendorCollection() {
  // Build uses this constructor, so it applies to a collection read from the database, whose
  // vendors are also tracked in gBuiltVendors for FreeReadVendors.
  shouldDelete = 0;
  ++gLiveVendorCollections;
}

TVendorCollection::TVendorCollection(int32_t aLimit, int32_t aDelta)
    : TNameSortedCollection(aLimit, aDelta) {
  ++gLiveVendorCollections;
}

TVendorCollection::TVendorCollection(const TVendorCollection& other)
    : TNSCollection(), TNameSortedCollection(other) {
  ++gLiveVendorCollections;
}

TVendorCollection::~TVendorCollection() {
  // Destroying an older collection must not clear the pointer to a newer one.
  if (gVendorCollection == this) gVendorCollection = nullptr;
  --gLiveVendorCollections;
}

int TVendorCollection::BuildPools(TResourceFile* database, std::FILE* out) {
  // BuildPool writes through the global, so it is set first. One vendor's failure does not stop
  // the others; it only turns the result to 0.
  SetDeviceDatabase(database);
  int ok = 1;
  for (int32_t i = 0; i < count; ++i) {
    if (!Item(i)->BuildPool(out)) ok = 0;
  }
  return ok;
}

// Loads each pool at once, replacing one already loaded, instead of waiting for the first search.
void TVendorCollection::LoadPools() {
  for (int32_t i = 0; i < count; ++i)
    Item(i)->LoadPool();
}

void TVendorCollection::ListDevices(std::FILE* out) const {
  for (int32_t i = 0; i < count; ++i) {
    TVendor* vendor = Item(i);
    std::fprintf(out, "\n%s\n", vendor->Name());
    // Lists the full device lists, not the pools; a vendor without such a list gives its name
    // alone.
    if (vendor->devices) vendor->devices->ListNames(out);
  }
}
