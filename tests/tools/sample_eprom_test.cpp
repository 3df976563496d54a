// The sample 27C256 end to end: the device database and group script the build assembled are
// read as the program reads them, the device record is resolved into the kernel (every
// routine compiled), and the script's functions drive the simulated programmer with a
// simulated 27C256 in its socket.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devicedb/dev_record.h"
#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_installer.h"
#include "engine/link/engine_state.h"
#include "sim/drv_sim.h"
#include "sim/sim_box.h"
#include "sim/sim_eprom.h"
#include "streams/resource_file.h"
#include "tests/support/recording_driver.h"
#include "tests/tools/tools_fixture.h"
#include "tools/script_parser.h"

namespace {

using zx::test::FindSample27C256;
using zx::test::RuntimeFile;

class SampleEprom : public zx::test::ToolsTest {
 protected:
  SampleEprom() {
    ResetLinkState();
    ResetHwCommands();
    ResetKernelState();
    zx::tools::RegisterToolTypes();
  }
  ~SampleEprom() override {
    kernel.reset();
    script.reset();
    ResetKernelState();
    ResetLinkState();
  }

  void SetUp() override {
    // The device as device selection finds it in the database.
    TResourceFile database(new fpstream(RuntimeFile("devr7pl.rez").c_str()));
    ASSERT_TRUE(FindSample27C256(&database, device));

    // Its group's script file, as the group factory and the group constructor read it.
    const std::string stem = zx::tools::GroupStem(device.groupCode);
    script = std::make_unique<TResourceFile>(new fpstream(RuntimeFile(stem + ".rez").c_str()));
    const zx::test::Owned<TVersion> version = zx::test::GetObject<TVersion>(*script, "Version");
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

    auto chip = std::make_unique<zx::SimEprom27C256>();
    eprom = chip.get();
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    // The last 256 cells are left erased for programming.
    std::fill(pattern.end() - 256, pattern.end(), 0xFF);
    eprom->Load(0, pattern);
    ASSERT_TRUE(box.Insert(std::move(chip)));
  }

  int16_t Index(const char* name) {
    uint16_t value = 0;
    EXPECT_TRUE(names->Lookup(name, &value)) << name;
    return static_cast<int16_t>(value);
  }
  uint32_t Call(const char* function) { return TKernel::CallFunction(Index(function), 10); }
  TKernelBuf& Buf(const char* name) { return *TKernel::BufVar(Index(name)); }

  TSelectedDevice device{};
  std::unique_ptr<TResourceFile> script;
  std::unique_ptr<TKernel> kernel;
  zx::test::Owned<TDNCol> names;
  zx::SimBox box;
  zx::CDrvSim sim{box};
  zx::test::ScopedDriver simInstalled{&sim};
  zx::SimEprom27C256* eprom = nullptr;
  std::vector<uint8_t> pattern = std::vector<uint8_t>(zx::SimEprom27C256::kSize);
};

TEST_F(SampleEprom, PowersIdentifiesReadsAndPrograms) {
  ASSERT_EQ(Call("_FUN_POWERON"), 1u) << gLinkError;
  ASSERT_EQ(TKernel::EndSequence(), 0);
  EXPECT_TRUE(eprom->Powered());

  // Identification: 12 V on A9.
  ASSERT_EQ(Call("_FUN_GETID"), 1u) << gLinkError;
  EXPECT_EQ(Buf("_BUF_ManCode").Value(), 0x20u);
  EXPECT_EQ(Buf("_BUF_DevCode").Value(), 0x8Du);

  // Read, as the memory group walks the cells.
  TKernel::ResetBufs();
  Buf("_BUF_Mode").SetValue(1);
  ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
  for (uint32_t address : {0x0000u, 0x0001u, 0x0155u, 0x2AAAu, 0x4000u, 0x7EFFu}) {
    Buf("_BUF_Address").SetValue(address);
    ASSERT_EQ(Call("_FUN_LOAD"), 1u) << gLinkError;
    EXPECT_EQ(Buf("_BUF_DataIn").Value(), pattern[address]) << std::hex << address;
  }
  ASSERT_EQ(Call("_FUN_DEVRESET"), 1u) << gLinkError;

  // Program a few erased cells; a cell cannot go from 0 back to 1.
  TKernel::ResetBufs();
  Buf("_BUF_Mode").SetValue(2);
  ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
  const std::pair<uint32_t, uint8_t> writes[] = {{0x7F00, 0x00}, {0x7F01, 0xA5}, {0x7FFF, 0x3C}};
  for (const auto& [address, data] : writes) {
    Buf("_BUF_Address").SetValue(address);
    Buf("_BUF_DataOut").SetValue(data);
    Buf("_BUF_DataIn") = Buf("_BUF_DataOut");
    ASSERT_EQ(Call("_FUN_PROGRAM"), 1u) << gLinkError;
    EXPECT_EQ(Buf("_BUF_DataIn").Value(), data) << std::hex << address;
    EXPECT_EQ(eprom->Memory()[address], data) << std::hex << address;
  }
  const int pulses = eprom->ProgramPulses();
  EXPECT_EQ(pulses, 3);  // one pulse programs a cell of the model
  Buf("_BUF_Address").SetValue(0x7F00);
  Buf("_BUF_DataOut").SetValue(0x01);
  ASSERT_EQ(Call("_FUN_PROGRAM"), 1u) << gLinkError;
  EXPECT_EQ(Buf("_BUF_DataIn").Value(), 0x00u);    // the group reports the cell as failed
  EXPECT_EQ(eprom->ProgramPulses() - pulses, 25);  // "Max. pulses"
  ASSERT_EQ(Call("_FUN_DEVRESET"), 1u) << gLinkError;

  // Every other cell is untouched.
  for (size_t i = 0; i < pattern.size(); ++i) {
    const auto hit = std::find_if(std::begin(writes), std::end(writes),
                                  [&](const auto& w) { return w.first == i; });
    const uint8_t want = hit == std::end(writes) ? pattern[i] : hit->second;
    ASSERT_EQ(eprom->Memory()[i], want) << std::hex << i;
  }

  ASSERT_EQ(Call("_FUN_POWEROFF"), 1u) << gLinkError;
  EXPECT_EQ(TKernel::EndSequence(), 0);
  EXPECT_FALSE(eprom->Powered());
  EXPECT_EQ(box.Stats().unknownCommands, 0u);
  EXPECT_EQ(box.Stats().framingErrors, 0u);
}

// The memory group of code 1000 binds these names and refuses to start without one; of its
// functions the sample leaves _FUN_PROTECT, _FUN_ERASE and _FUN_XC3030Data without a routine
// (a UV-erased EPROM, no own pin-driver image), which the group then treats as not defined.
TEST_F(SampleEprom, DefinesEveryNameTheMemoryGroupBinds) {
  for (const char* name :
       {"_BUF_Address", "_BUF_DataIn", "_BUF_DataOut", "_BUF_Mode", "_VAR_VCC", "_VAR_VPP"}) {
    uint16_t value = 0;
    EXPECT_TRUE(names->Lookup(name, &value)) << name;
  }
  for (const char* function : {"_FUN_POWERON", "_FUN_DEVINIT", "_FUN_LOAD", "_FUN_PROGRAM",
                               "_FUN_DEVRESET", "_FUN_POWEROFF", "_FUN_GETID"}) {
    EXPECT_EQ(TKernel::BlockType(Index(function)), kBlockWordCode) << function;
    EXPECT_NE(TKernel::Block(Index(function)), nullptr) << function;
  }
  for (const char* function : {"_FUN_PROTECT", "_FUN_ERASE", "_FUN_XC3030Data"})
    EXPECT_EQ(TKernel::Block(Index(function)), nullptr) << function;
}

TEST_F(SampleEprom, AChipInsertedBackwardsTripsThePowerOn) {
  box.Remove();
  ASSERT_TRUE(box.Insert(std::make_unique<zx::SimEprom27C256>(), zx::SimPlacement::Reversed()));
  EXPECT_EQ(Call("_FUN_POWERON"), 0u);
  EXPECT_EQ(TKernel::EndSequence(), kLinkOverCurrent);
}

}  // namespace
