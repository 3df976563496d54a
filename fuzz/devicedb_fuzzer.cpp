// Opens arbitrary bytes as a group script file or device database: reads every key; resolves
// every device record and family code against a recording installer; runs the list searches
// on every vendor collection and device pool; and checks that what a record writes reads back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devicedb/dev_record.h"
#include "devicedb/vendor_list.h"
#include "fuzz/fuzz_check.h"
#include "services/headless_shell.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/devicedb/fake_installer.h"

namespace {

// Writes the object through WritePointer, the form that CheckRoundTrip reads back with ReadOwned.
std::vector<uint8_t> Written(const TStreamable* object) {
  zx::MemoryStream out;
  out.WritePointer(object);
  return out.Bytes();
}

// What a record writes reads back and writes the same bytes again.
void CheckRoundTrip(const TStreamable* object) {
  // The reference is the object's own first writing, not the bytes of the input file, so input
  // that is laid out differently but was accepted does not count as a mismatch.
  const std::vector<uint8_t> first = Written(object);
  zx::MemoryStream in(first);
  TStreamable* back = in.ReadOwned<TStreamable>();
  ZX_FUZZ_CHECK(back != nullptr);
  ZX_FUZZ_CHECK(Written(back) == first);
  zx::DestroyStreamable(back);
}

// Names are compared whole, so "TDev" does not stand for "TDevice". An object whose name is not
// listed, such as one of another registered type, gets no round trip from the main loop.
bool IsDevicedbRecord(const TStreamable* object) {
  static const char* const kNames[] = {
      "TVersion",         "TVarName",          "TDN",           "TDNCol",
      "TPinCode",         "TNCPinMap",         "TXAddrUnit",    "TXAddrCollection",
      "TXilinxAddrData",  "TWaveCode",         "TFamCode",      "TDev",
      "TMemDev",          "TQXMemDev",         "TAddTabMemDev", "TXilinxMemDev",
      "TDblBufMemDev",    "TLogDev",           "TPofDev",       "TPofFuseDev",
      "TDevice",          "TDeviceCollection", "TDevPool",      "TVendor",
      "TVendorCollection"};
  for (const char* name : kNames) {
    if (std::strcmp(object->StreamName(), name) == 0) return true;
  }
  return false;
}

// Whatever was installed passed its checks.
void CheckInstalled(const zx::test::RecordingInstaller& installer) {
  const TKernelLimits limits = installer.Limits();
  for (const TPinDesc& pins : installer.pinMaps)
    ZX_FUZZ_CHECK(zx::CheckPinDescForKernel(pins, limits, nullptr));
  for (const TFamSetting* s : installer.settings) {
    // Slots count from 0, so with a settingCount of 5 the last one accepted is 4.
    ZX_FUZZ_CHECK(s->slot >= 0 && s->slot < limits.settingCount);
    if (s->kind == kSettingVoltage) ZX_FUZZ_CHECK(s->effective >= 0 && s->effective <= 255);
  }
}

// Resolves a device or family record against a fresh installer, so the checks see only what this
// record installed; other objects pass through untouched. The round trip comes after Resolve and
// therefore also shows whether resolving left the record writable. A device is released only after
// both checks, since the installer holds its settings as pointers.
void Resolve(TStreamable* object, TResourceFile& file, const char* key) {
  zx::test::RecordingInstaller installer;
  installer.file = &file;
  if (auto* dev = dynamic_cast<TDev*>(object)) {
    dev->Resolve(installer);
    CheckInstalled(installer);
    CheckRoundTrip(dev);
    dev->Release();
  } else if (auto* family = dynamic_cast<TFamCode*>(object)) {
    family->Resolve(installer, key);
    CheckInstalled(installer);
    CheckRoundTrip(family);
  }
}

// Expects the list to have been refreshed under the current gNamePattern and gCategoryFilter: both
// are read again here, so they must not change between RefreshDevices and this call.
void CheckList(TVendor& vendor) {
  TDeviceCollection& list = vendor.List();
  const char* rest = zx::SkipVendorPrefix(vendor.Name(), gNamePattern);
  for (int32_t i = 0; i < list.count; ++i) {
    const TDevice* d = list.Item(i);
    ZX_FUZZ_CHECK(zx::PassesCategory(d->category));
    char upper[TDevice::kNameSize];
    std::strcpy(upper, d->deviceName);
    // Folds ASCII letters only, whatever the locale: "27c256" becomes "27C256". The copy leaves
    // the device's own name as it was.
    for (char* c = upper; *c; ++c) {
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
    ZX_FUZZ_CHECK(zx::MatchesNamePattern(upper, rest));
  }
}

void Search(TVendorCollection& vendors, TResourceFile& file) {
  SetDeviceDatabase(&file);
  // The cap bounds the work for one input: 4 patterns times 3 categories give 12 refreshes a
  // vendor, at most 384 for 32 vendors.
  for (int32_t i = 0; i < vendors.count && i < 32; ++i) {
    TVendor* vendor = vendors.Item(i);
    for (const char* pattern : {"", "2", "27C", "AT2"}) {
      for (int16_t category : {0, 1, 4}) {
        zx::SetNamePattern(pattern);
        gCategoryFilter = category;
        vendor->HasMatch();
        vendor->RefreshDevices();
        CheckList(*vendor);
        for (int mode = 0; mode < 3; ++mode) {
          // Starting from -1 makes a search that reports success without setting an index fail the
          // check below.
          int32_t index = -1;
          if (vendor->FindNamePrefix(mode, &index))
            ZX_FUZZ_CHECK(index >= 0 && index < vendor->List().count);
        }
      }
    }
    gCategoryFilter = 1;
    vendor->FindByChipId(0x89, 0x8C);
    TDevice* found = nullptr;
    // A device that was found belongs to the caller, hence the delete.
    if (vendor->FindByName("27C256", &found)) delete found;
  }
  // The pattern and category are globals, so they are put back before the next record or input is
  // handled.
  zx::SetNamePattern("");
  gCategoryFilter = 0;
}

// Nothing is asserted about the results here; the searches and MakeDevice only have to run through
// on any pool. Devices handed out are deleted at once, and one list serves both Filter and
// FindByChipId before it is disposed.
void SearchPool(const TDevPool& pool) {
  TDeviceCollection list(0, 16);
  pool.Filter("27", list);
  pool.HasMatch("C");
  pool.FindByChipId(list, 1, 2);
  TDevice* found = nullptr;
  if (pool.FindByName("27C256", &found)) delete found;
  for (int i = 0; i < pool.Count() && i < 64; ++i)
    delete pool.MakeDevice(i);
  list.Dispose();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::RegisterDevicedbTypes();  // idempotent
  zx::RegisterStreamable<zx::test::TFakeFuseCode>();
  zx::RegisterStreamable<zx::test::TFakePofCode>();
  zx::HeadlessShell shell;
  // Declared after shell, so the guard goes first and shell outlives it.
  zx::ScopedShell guard(&shell);

  {
    // The inner block ends the file's life before the cleanup calls below.
    TResourceFile file(new zx::MemoryStream(data, size));
    for (int i = 0; i < file.Count() && i < 128; ++i) {
      const char* key = file.KeyAt(i);
      TStreamable* object = file.Get(key);
      if (!object) continue;
      Resolve(object, file, key);
      if (auto* vendors = dynamic_cast<TVendorCollection*>(object)) Search(*vendors, file);
      if (auto* pool = dynamic_cast<TDevPool*>(object)) SearchPool(*pool);
      // Devices and family codes had their round trip in Resolve. The casts also match derived
      // classes, so the memory and logic devices built on TDev are not written twice.
      if (IsDevicedbRecord(object) && !dynamic_cast<TDev*>(object) &&
          !dynamic_cast<TFamCode*>(object))
        CheckRoundTrip(object);
      zx::DestroyStreamable(object);
    }
  }
  FreeVendorCollection();
  FreeReadVendors();
  // Search left this global pointing at a file local to this run; the next input must not start
  // with it.
  SetDeviceDatabase(nullptr);
  return 0;
}
