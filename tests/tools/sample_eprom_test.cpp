// The sample 27C256 end to end: the device database and group script the build assembled are
// read as the program reads them, the device record is resolved into the kernel (every
// routine compiled), and the script's functions drive the simulated programmer with a
// simulated 27C256 in its socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "sim/sim_eprom.h"
#include "tests/tools/sample_device_fixture.h"

namespace {

class SampleEprom : public zx::test::SampleDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Install("27C256"));
    auto chip = std::make_unique<zx::SimEprom27C256>();
    eprom = chip.get();
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    // The last 256 cells are left erased for programming.
    std::fill(pattern.end() - 256, pattern.end(), 0xFF);
    eprom->Load(0, pattern);
    ASSERT_TRUE(box.Insert(std::move(chip)));
  }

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
  ASSERT_NO_FATAL_FAILURE(ExpectCells(eprom->Memory(), pattern, writes));

  ASSERT_NO_FATAL_FAILURE(PowerOff());
  EXPECT_FALSE(eprom->Powered());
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
