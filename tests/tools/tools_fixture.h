// Shared pieces of the assembler tests: assembling a text in memory and reading the records
// of what it wrote back with the device database's readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/selected_device.h"
#include "devicedb/vendor_list.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/support/test_support.h"
#include "tools/script_parser.h"
#include "tools/script_writer.h"

namespace zx::test {

// The declarations most test scripts build on (7 lines).
inline const char kPrelude[] =
    "group 1000\n"
    "buffer a, b\n"
    "setting _VAR_VCC \"VCC\", _VAR_T\n"
    "function _FUN_X, _FUN_Y\n"
    "pinlist L0 = 0, GND, SUP, ADDR = 4\n"
    "pinvar P0, P1\n"
    "const K = 7\n";
inline constexpr int kPreludeLines = 7;

struct Assembled {
  tools::GroupScript group;
  tools::Diagnostics diagnostics;
  bool ok = false;
};

inline std::unique_ptr<Assembled> Assemble(const std::string& text,
                                           const std::string& file = "t.zxs") {
  auto a = std::make_unique<Assembled>();
  a->ok = tools::ParseGroupSource(file, text, a->group, a->diagnostics);
  return a;
}

// A resource file over bytes, read with the registered classes.
inline std::unique_ptr<TResourceFile> OpenBytes(const std::vector<uint8_t>& bytes) {
  tools::RegisterToolTypes();
  return std::make_unique<TResourceFile>(new MemoryStream(bytes));
}

template <class T>
struct Destroyer {
  void operator()(T* object) const { DestroyStreamable(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Destroyer<T>>;

template <class T>
Owned<T> GetObject(TResourceFile& file, const std::string& key) {
  return Owned<T>(file.Get<T>(key.c_str()));
}

// A file of the build's runtime folder, where the build put the assembled sample data.
inline std::string RuntimeFile(const std::string& name) {
  const char* dir = std::getenv("ZX_RUNTIME_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// Looks a sample device of the vendor "Generic" up in a device database as device selection
// does. The vendor lists the lookup read are freed again, so the database may go once this
// returns.
inline bool FindSampleDevice(TResourceFile* database, const char* name, TSelectedDevice& device) {
  std::strcpy(device.vendorName, "Generic");
  std::snprintf(device.deviceName, sizeof device.deviceName, "%s", name);
  const bool found = FindDeviceInDatabase(database, device);
  FreeVendorCollection();
  FreeReadVendors();
  SetDeviceDatabase(nullptr);
  return found;
}

inline bool FindSample27C256(TResourceFile* database, TSelectedDevice& device) {
  return FindSampleDevice(database, "27C256", device);
}

// Resets the device database's state around each test.
class ToolsTest : public EngineTest {
 protected:
  ToolsTest() { ResetDevicedbState(); }
  ~ToolsTest() override { ResetDevicedbState(); }
};

}  // namespace zx::test
