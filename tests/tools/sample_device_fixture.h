// A sample device end to end: the device database and group script the build assembled are
// read as the program reads them, the device record is resolved into the kernel (every
// routine compiled), and the script's functions drive the simulated programmer (CDrvSim)
// with the device's chip model in its socket.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devicedb/dev_record.h"
#include "devicedb/fam_setting.h"
#include "devicedb/script_records.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_installer.h"
#include "engine/link/engine_state.h"
#include "sim/sim_box.h"
#include "streams/resource_file.h"
#include "tests/support/drv_sim.h"
#include "tests/support/recording_driver.h"
#include "tests/tools/tools_fixture.h"
#include "tools/script_parser.h"

namespace zx::test {

class SampleDeviceTest : public ToolsTest {
 protected:
  SampleDeviceTest() {
    ResetLinkState();
    ResetHwCommands();
    ResetKernelState();
    tools::RegisterToolTypes();
  }
  ~SampleDeviceTest() override {
    kernel.reset();
    script.reset();
    ResetKernelState();
    ResetLinkState();
  }

  // Selects the sample device of the vendor "Generic" as the program does and installs its
  // record into the kernel. Use with ASSERT_NO_FATAL_FAILURE.
  void Install(const char* deviceName) {
    TResourceFile database(new fpstream(RuntimeFile("devr7pl.rez").c_str()));
    ASSERT_TRUE(FindSampleDevice(&database, deviceName, device)) << deviceName;

    // Its group's script file, as the group factory and the group constructor read it.
    const std::string stem = tools::GroupStem(device.groupCode);
    script = std::make_unique<TResourceFile>(new fpstream(RuntimeFile(stem + ".rez").c_str()));
    const Owned<TVersion> version = GetObject<TVersion>(*script, "Version");
    ASSERT_TRUE(version);
    ASSERT_EQ(version->version, DATA_VERSION);
    kernel.reset(script->Get<TKernel>("Kernel"));
    ASSERT_TRUE(kernel);
    gKernelState.scriptFile = script.get();
    names.reset(script->Get<TDNCol>("DefineName"));
    ASSERT_TRUE(names);

    TDev* record = script->Get<TDev>(MakeScriptKey(kKeyDevice, device.deviceId).c_str());
    ASSERT_TRUE(record);
    kernel->installedDevice = record;
    TKernelInstaller installer;
    ASSERT_TRUE(record->Resolve(installer)) << installer.Problem();
    ASSERT_FALSE(installer.Failed()) << installer.Problem();
    ASSERT_EQ(installer.RefusedRoutines(), 0);
  }

  int16_t Index(const char* name) {
    uint16_t value = 0;
    EXPECT_TRUE(names->Lookup(name, &value)) << name;
    return static_cast<int16_t>(value);
  }
  uint32_t Call(const char* function) { return TKernel::CallFunction(Index(function), 10); }
  TKernelBuf& Buf(const char* name) { return *TKernel::BufVar(Index(name)); }
  TFamSetting* Setting(const char* name) { return TKernel::Setting(Index(name)); }

  // Every cell holds its byte of the pattern, or the byte written there.
  static void ExpectCells(const std::vector<uint8_t>& cells, const std::vector<uint8_t>& pattern,
                          std::span<const std::pair<uint32_t, uint8_t>> writes) {
    ASSERT_EQ(cells.size(), pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
      const auto hit =
          std::find_if(writes.begin(), writes.end(), [&](const auto& w) { return w.first == i; });
      const uint8_t want = hit == writes.end() ? pattern[i] : hit->second;
      ASSERT_EQ(cells[i], want) << std::hex << i;
    }
  }

  // Runs _FUN_POWEROFF and ends the step; the box saw nothing it did not understand.
  void PowerOff() {
    ASSERT_EQ(Call("_FUN_POWEROFF"), 1u) << gLinkError;
    EXPECT_EQ(TKernel::EndSequence(), 0);
    EXPECT_EQ(box.Stats().unknownCommands, 0u);
    EXPECT_EQ(box.Stats().framingErrors, 0u);
  }

  TSelectedDevice device{};
  std::unique_ptr<TResourceFile> script;
  std::unique_ptr<TKernel> kernel;
  Owned<TDNCol> names;
  SimBox box;
  CDrvSim sim{box};
  ScopedDriver simInstalled{&sim};
};

}  // namespace zx::test
