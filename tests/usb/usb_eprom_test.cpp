// The sample 27C256 through the USB link: the device database and group script the build
// assembled, the device resolved into the kernel, and the script's functions run through
// CDrvUSB, the simulated unit and the same SimBox the parallel-port chain drives, with the
// USB build's deadline hook (kernel blocks queue their transfers).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/dev_record.h"
#include "devicedb/script_records.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_installer.h"
#include "sim/sim_eprom.h"
#include "streams/resource_file.h"
#include "tests/tools/tools_fixture.h"
#include "tests/usb/usb_fixture.h"
#include "tools/script_parser.h"
#include "usb/usb_packets.h"

namespace zx::test {
namespace {

class UsbEprom : public UsbTest {
 protected:
  UsbEprom() {
    ResetDevicedbState();
    ResetHwCommands();
    ResetKernelState();
    tools::RegisterToolTypes();
  }
  ~UsbEprom() override {
    kernel.reset();
    script.reset();
    ResetKernelState();
    ResetDevicedbState();
  }

  void SetUp() override {
    TResourceFile database(new fpstream(RuntimeFile("devr7usb.rez").c_str()));
    ASSERT_TRUE(FindSample27C256(&database, device));
    const std::string stem = tools::GroupStem(device.groupCode);
    script = std::make_unique<TResourceFile>(new fpstream(RuntimeFile(stem + ".rez").c_str()));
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

    unit = &AddUnit(Identity(7));
    auto chip = std::make_unique<SimEprom27C256>();
    eprom = chip.get();
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    std::fill(pattern.end() - 256, pattern.end(), 0xFF);
    eprom->Load(0, pattern);
    ASSERT_TRUE(boxes[0]->Insert(std::move(chip)));
    Connect();
  }

  int16_t Index(const char* name) {
    uint16_t value = 0;
    EXPECT_TRUE(names->Lookup(name, &value)) << name;
    return static_cast<int16_t>(value);
  }
  uint32_t Call(const char* function) { return TKernel::CallFunction(Index(function), 10); }
  TKernelBuf& Buf(const char* name) { return *TKernel::BufVar(Index(name)); }

  // Program and verify: each address programmed, then the whole range read back.
  void ProgramCells(const std::vector<std::pair<uint32_t, uint8_t>>& writes) {
    TKernel::ResetBufs();
    Buf("_BUF_Mode").SetValue(2);
    ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
    for (const auto& [address, data] : writes) {
      Buf("_BUF_Address").SetValue(address);
      Buf("_BUF_DataOut").SetValue(data);
      Buf("_BUF_DataIn") = Buf("_BUF_DataOut");
      ASSERT_EQ(Call("_FUN_PROGRAM"), 1u) << gLinkError;
      EXPECT_EQ(Buf("_BUF_DataIn").Value(), data) << std::hex << address;
    }
    ASSERT_EQ(Call("_FUN_DEVRESET"), 1u) << gLinkError;
  }

  TSelectedDevice device{};
  std::unique_ptr<TResourceFile> script;
  std::unique_ptr<TKernel> kernel;
  Owned<TDNCol> names;
  SimUsbUnit* unit = nullptr;
  SimEprom27C256* eprom = nullptr;
  std::vector<uint8_t> pattern = std::vector<uint8_t>(SimEprom27C256::kSize);
};

TEST_F(UsbEprom, PowersIdentifiesProgramsAndVerifiesThroughTheUsbLink) {
  ASSERT_EQ(Call("_FUN_POWERON"), 1u) << gLinkError;
  ASSERT_EQ(TKernel::EndSequence(), 0);
  EXPECT_TRUE(eprom->Powered());
  EXPECT_EQ(gUsbTransferMode, kUsbModeImmediate);  // back after the block
  EXPECT_TRUE(gUsbQueueEmpty);

  ASSERT_EQ(Call("_FUN_GETID"), 1u) << gLinkError;
  EXPECT_EQ(Buf("_BUF_ManCode").Value(), 0x20u);
  EXPECT_EQ(Buf("_BUF_DevCode").Value(), 0x8Du);

  const std::vector<std::pair<uint32_t, uint8_t>> writes = {
      {0x7F00, 0x00}, {0x7F01, 0xA5}, {0x7F80, 0x5A}, {0x7FFF, 0x3C}};
  auto opcodes = [this](uint8_t op) {
    const auto it = unit->Stats().opcodes.find(op);
    return it == unit->Stats().opcodes.end() ? 0u : it->second;
  };
  const uint32_t singles = opcodes(USB_COMMAND) + opcodes(USB_DATA);
  const uint32_t flushes = opcodes(USB_FLUSH);
  const uint32_t entries = unit->Stats().flushEntries;
  ProgramCells(writes);
  // Inside the kernel's blocks the byte-wise writes went out queued, several a packet.
  EXPECT_EQ(opcodes(USB_COMMAND) + opcodes(USB_DATA), singles);
  EXPECT_GT(opcodes(USB_FLUSH), flushes);
  EXPECT_GT(unit->Stats().flushEntries - entries, opcodes(USB_FLUSH) - flushes);

  // Verify: read every cell back as the memory group walks them.
  TKernel::ResetBufs();
  Buf("_BUF_Mode").SetValue(1);
  ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
  std::vector<uint8_t> want = pattern;
  for (const auto& [address, data] : writes)
    want[address] = data;
  for (uint32_t address = 0x7E00; address < 0x8000; ++address) {
    Buf("_BUF_Address").SetValue(address);
    ASSERT_EQ(Call("_FUN_LOAD"), 1u) << gLinkError;
    ASSERT_EQ(Buf("_BUF_DataIn").Value(), want[address]) << std::hex << address;
  }
  ASSERT_EQ(Call("_FUN_DEVRESET"), 1u) << gLinkError;
  EXPECT_TRUE(std::equal(want.begin(), want.end(), eprom->Memory().begin()));

  ASSERT_EQ(Call("_FUN_POWEROFF"), 1u) << gLinkError;
  EXPECT_EQ(TKernel::EndSequence(), 0);
  EXPECT_FALSE(eprom->Powered());
  EXPECT_EQ(boxes[0]->Socket().LiveParts(), "") << "the power-off leaves the socket dead";
  EXPECT_EQ(boxes[0]->Stats().unknownCommands, 0u);
  EXPECT_EQ(boxes[0]->Stats().framingErrors, 0u);
}

TEST_F(UsbEprom, AUnitUnpluggedMidProgramEndsInError1WithNothingHung) {
  ASSERT_EQ(Call("_FUN_POWERON"), 1u) << gLinkError;
  TKernel::ResetBufs();
  Buf("_BUF_Mode").SetValue(2);
  ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
  unit->InjectFault(SimUsbFault::Unplug(unit->Stats().packets + 2));
  const uint64_t start = clock.NowUs();
  Buf("_BUF_Address").SetValue(0x7F10);
  Buf("_BUF_DataOut").SetValue(0x12);
  EXPECT_EQ(Call("_FUN_PROGRAM"), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
  EXPECT_EQ(gUsbTransferMode, kUsbModeImmediate);
  EXPECT_EQ(TKernel::EndSequence(), kLinkTimeout);
  EXPECT_LT(clock.NowUs() - start, 2000000u);  // no transfer waited for its time-out
  EXPECT_EQ(ConnectUsbMachine(), 0);           // the next command is refused
  EXPECT_FALSE(gUsbUnitOpen);
}

TEST_F(UsbEprom, AKernelBlockGivenTwoSecondsRunsUnderFive) {
  struct Probe : LinkDeadlineHook {
    LinkDeadlineHook* inner;
    uint32_t blockMs = 0;
    uint32_t Map(uint32_t ms) override { return inner->Map(ms); }
    void Armed(uint32_t ms) override {
      if (blockMs == 0) blockMs = ms;
      inner->Armed(ms);
    }
    int16_t BlockBegin(int16_t s) override { return inner->BlockBegin(s); }
    uint32_t BlockEnd(uint32_t r) override { return inner->BlockEnd(r); }
    uint32_t PinListMs() override { return inner->PinListMs(); }
  } probe;
  probe.inner = &hook;
  SetLinkDeadlineHook(&probe);
  EXPECT_EQ(TKernel::CallFunction(Index("_FUN_POWERON"), 2), 1u);
  SetLinkDeadlineHook(&hook);
  EXPECT_EQ(probe.blockMs, 5000u);
}

}  // namespace
}  // namespace zx::test
