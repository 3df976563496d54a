// Writes the seed corpus of the device-database fuzzer into the source tree. Disabled: run it
// by hand after a format change with
//   test_devicedb --gtest_also_run_disabled_tests --gtest_filter='DevicedbFuzzSeeds.*'
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/devicedb/devicedb_fixture.h"
#include "tests/devicedb/sample_data.h"

namespace {

using namespace zx::test;  // NOLINT

class DevicedbFuzzSeeds : public DevicedbTest {
 protected:
  static void Save(const std::string& name, TResourceFile& file) {
    file.Flush();
    const std::string dir = SourceDir() + "/fuzz/corpus/devicedb_fuzzer/";
    std::filesystem::create_directories(dir);
    WriteFileBytes(dir + name, dynamic_cast<zx::MemoryStream*>(file.Stream())->Bytes());
  }
};

TEST_F(DevicedbFuzzSeeds, DISABLED_Write) {
  {
    auto file = NewMemoryFile();
    PutSampleScript(*file);
    Save("script", *file);
    file->Remove("W40");
    Save("missing_routine", *file);
  }
  {
    auto file = NewMemoryFile();
    TPinDesc bad = SamplePins();
    bad.groups[0].pins = {40};
    TPinCode pins(bad);
    file->Put(&pins, "P3");
    TDev dev(0x1A, 3, 0, 0xFF);
    file->Put(&dev, "D1");
    Save("damaged_pins", *file);
  }
  {
    auto file = NewMemoryFile();
    BuildGeneratedDatabase(*file, 3, 5);
    Save("database", *file);
  }
}

}  // namespace
