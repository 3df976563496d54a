// The sample 27C256 through the USB link: the device database and group script the build
// assembled, the device resolved into the kernel, and the script's functions run through
// CDrvUSB, the simulated unit and the same SimBox the parallel-port chain drives, with the
// USB build's deadline hook (kernel blocks queue their transfers).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicedb/dev_record.h"
#include "devicedb/script_records.h"
#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_installer.h"
#include "engine/kernel/supplied_files.h"
#include "sim/sim_eprom.h"
#include "streams/resource_file.h"
#include "tests/support/live_parts.h"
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
  EXPECT_EQ(zx::test::LiveParts(boxes[0]->Socket()), "") << "the power-off leaves the socket dead";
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

// Every deadline the shared code arms reaches the unit as the USB build maps it: the short ones
// raised to 5 s, a pin list 100 s, a kernel block at least 5 s, a user timer its seconds plus
// 10 s, the link test's first echo 50 s; the long ones as they are.
TEST_F(UsbEprom, TheUnitReceivesEveryDeadlineAsTheUsbBuildMapsIt) {
  const std::vector<uint8_t> image = MakePinDriverImagePlaceholder(0);
  const uint8_t list[kPinListSize] = {2, 7 * 4, 9 * 4};
  uint8_t bits[1] = {};
  // A step that only arms the deadline, as the group loops do before each chunk.
  auto arm = [](uint32_t ms) {
    return [ms] {
      SetCommTimeoutMs(ms);
      return true;
    };
  };
  struct Case {
    const char* step;
    std::function<bool()> run;
    std::vector<uint32_t> received;  // the first time-outs the unit receives, in ms
  };
  const std::vector<Case> cases = {
      {"a single command (1000 ms)", [] { return HwSetDac(kDacVcc, 0) == 1; }, {5000}},
      {"the pin-driver image (2000 ms)", [&] { return HwLoadImage(image.data()) == 1; }, {5000}},
      {"a routine upload (2000 ms)",
       [this] {
         StartSink();
         return true;
       },
       {5000}},
      {"a pin list (1000 ms)", [&] { return HwReadPinList(list, bits) == 1; }, {100000}},
      {"a kernel block of 2 s",
       [this] { return TKernel::CallFunction(Index("_FUN_POWERON"), 2) == 1; },
       {5000}},
      {"a user timer of 3 s",
       [] {
         StartUserTimer(3);
         return true;
       },
       {13000}},
      {"the link test", [] { return ConnectUsbMachine() == 1; }, {50000, 5000}},
      {"a 16-bit chunk (2000 ms)", arm(2000), {5000}},
      {"an erase chunk (20000 ms)", arm(20000), {20000}},
      {"a long step (7000 ms)", arm(7000), {7000}},
      {"a flash block (60000 ms)", arm(60000), {60000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // A value the steps never use, so that the step's own deadline is a change the unit sees.
    ASSERT_TRUE(SetUsbTimeout(1));
    const size_t mark = unit->Stats().timeoutsSet.size();
    ASSERT_TRUE(c.run()) << gLinkError;
    const std::vector<uint32_t>& all = unit->Stats().timeoutsSet;
    ASSERT_GE(all.size(), mark) << "fewer time-outs set than before the step";
    const std::vector<uint32_t> received(
        all.begin() + static_cast<std::ptrdiff_t>(mark),
        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), mark + c.received.size())));
    EXPECT_EQ(received, c.received);
  }
}

// The queued writes of a kernel block go out when the block ends, not with whatever the next
// command happens to be; a flush that fails fails the block.
TEST_F(UsbEprom, AKernelBlockSendsItsQueuedWritesWhenItEnds) {
  const uint64_t before = boxes[0]->Stats().commands[PC_DELAY_US];
  SetCommTimeoutMs(5000);
  hook.BlockBegin(5);
  const uint8_t delay[2] = {PC_DELAY_US, 1};
  ASSERT_EQ(usb.SendPacket(delay, 2), 1);
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinLow)), 1);
  EXPECT_FALSE(gUsbQueueEmpty);  // queued while the block runs
  EXPECT_EQ(boxes[0]->Stats().commands[PC_DELAY_US], before);
  EXPECT_EQ(hook.BlockEnd(1), 1u);
  EXPECT_TRUE(gUsbQueueEmpty);
  EXPECT_EQ(boxes[0]->Stats().commands[PC_DELAY_US], before + 1);
  EXPECT_EQ(gUsbTransferMode, kUsbModeImmediate);

  hook.BlockBegin(5);
  ASSERT_EQ(usb.WriteData(SocketCode(3, kPinHigh)), 1);
  unit->InjectFault(SimUsbFault::Unplug(unit->Stats().packets + 1));
  EXPECT_EQ(hook.BlockEnd(1), 0u);
  EXPECT_EQ(gLinkError, kLinkTimeout);
}

}  // namespace
}  // namespace zx::test
