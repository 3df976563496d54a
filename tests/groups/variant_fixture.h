// Variants of the sample group sources: a sample's source text, the edits that make a variant of
// it, and the fixture that assembles a variant into the test's working folder (where the group
// factory looks for a script file first) and selects its device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/groups/group_fixture.h"
#include "tools/assembler_cli.h"
#include "tools/script_parser.h"
#include "tools/script_writer.h"

namespace zx::test {

// The text of a sample group source, data/group_<code>.zxs.
inline std::string SampleSource(int code) {
  return ReadFileText(SourceDir() + "/data/group_" + std::to_string(code) + ".zxs");
}

// Edits of a source: each `from` replaced by its `to`.
using Edits = std::vector<std::pair<std::string, std::string>>;

// The text with each `from` replaced by its `to` (the first place it stands); every `from`
// must be there.
inline std::string Edited(std::string text, const Edits& edits) {
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the source has no \"" << from << "\"";
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// Assembles a group source into the working folder (searched before the program's), under the
// script-file name of its group code.
inline void WriteVariantScript(const std::string& folder, const std::string& text) {
  tools::RegisterToolTypes();
  tools::GroupScript script;
  tools::Diagnostics diagnostics;
  ASSERT_TRUE(tools::ParseGroupSource("variant.zxs", text, script, diagnostics))
      << diagnostics.Text();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(tools::BuildGroupScript(script, bytes, diagnostics)) << diagnostics.Text();
  WriteFileBytes(folder + script.stem + ".rez", bytes);
}

// A device of a variant script, selected as device selection would (record id 1).
inline TSelectedDevice VariantDevice(uint16_t groupCode, const char* name) {
  TSelectedDevice device{};
  std::strncpy(device.vendorName, "Test", kVendorNameSize - 1);
  std::strncpy(device.deviceName, name, kDeviceNameSize - 1);
  device.groupCode = groupCode;
  device.deviceId = 1;
  device.category = 2;
  device.levelMask = 1;
  return device;
}

// A group test whose device may come from a script of its own: a variant's group script alone,
// its device record taken as device selection would take it; or a whole variant source with
// its database, its device selected by name.
class VariantTest : public GroupTest {
 protected:
  explicit VariantTest(SimLink link = SimLink::kDirect) : GroupTest(link) {}

  // The script assembled into the working folder, the box connected and the device (record 1)
  // created: the group as a G, or null.
  template <class G>
  G* SelectVariant(int code, const std::string& script, const char* device) {
    WriteVariantScript(dataDir.path(), script);
    EXPECT_TRUE(ConnectBox());
    CreateDevGroup(VariantDevice(static_cast<uint16_t>(code), device));
    return dynamic_cast<G*>(gCurrentGroup);
  }

  // Assembles the source into the working folder with a database of its own; the database's
  // path, or "" after a failure.
  std::string AssembleVariant(const std::string& source) {
    const std::string file = dataDir.File("variant.zxs");
    WriteFileText(file, source);
    std::ostringstream said, errors;
    const int result = tools::RunAssembler(
        {"--out-dir", dataDir.path(), "--database", "variants.rez", file}, said, errors);
    EXPECT_EQ(result, 0) << errors.str();
    return result == 0 ? dataDir.File("variants.rez") : std::string();
  }
  // Assembles the source and selects the device from its database.
  void SelectVariant(const std::string& source, const char* device) {
    const std::string database = AssembleVariant(source);
    ASSERT_FALSE(database.empty());
    Select(device, "Generic", database);
  }
};

}  // namespace zx::test
