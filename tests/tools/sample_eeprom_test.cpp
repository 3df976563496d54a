// The sample 28C64 EEPROM end to end: its compiled routines drive the simulated programmer
// with a simulated 28C64 in the socket, as the memory group drives them; and the chip model's
// own rules at its pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sim/sim_eeprom28c64.h"
#include "tests/tools/sample_device_fixture.h"

namespace {

using zx::SimEeprom28C64;

constexpr uint32_t kModeRead = 1;
constexpr uint32_t kModeProgram = 2;
constexpr uint32_t kModeVerify = 4;

class SampleEeprom : public zx::test::SampleDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Install("28C64"));
    auto chip = std::make_unique<SimEeprom28C64>();
    eeprom = chip.get();
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<uint8_t>(i * 29 + (i >> 8));
    pattern[0x0000] = 0x00;
    eeprom->Load(0, pattern);
    ASSERT_TRUE(box.Insert(std::move(chip)));
  }

  // Powers the chip and opens a pass in a mode, as the memory group does. The group waits a
  // little after the power-on step; the script must not rely on that, so this does not.
  void Begin(uint32_t mode) {
    ASSERT_EQ(Call("_FUN_POWERON"), 1u) << gLinkError;
    ASSERT_TRUE(eeprom->Powered());
    TKernel::ResetBufs();
    Buf("_BUF_Mode").SetValue(mode);
    ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
  }

  // One cell as the memory group programs it: the data into _BUF_DataOut and _BUF_DataIn,
  // then _FUN_PROGRAM; the result is what _BUF_DataIn holds afterwards (the group fails the
  // cell when it differs from the data).
  uint32_t Program(uint32_t address, uint8_t data) {
    Buf("_BUF_Address").SetValue(address);
    Buf("_BUF_DataOut").SetValue(data);
    Buf("_BUF_DataIn") = Buf("_BUF_DataOut");
    EXPECT_EQ(Call("_FUN_PROGRAM"), 1u) << gLinkError;
    return Buf("_BUF_DataIn").Value();
  }

  uint32_t Load(uint32_t address) {
    Buf("_BUF_Address").SetValue(address);
    EXPECT_EQ(Call("_FUN_LOAD"), 1u) << gLinkError;
    return Buf("_BUF_DataIn").Value();
  }

  void SetSetting(const char* name, int32_t value) {
    TFamSetting* setting = Setting(name);
    ASSERT_NE(setting, nullptr) << name;
    setting->value = value;
    ASSERT_TRUE(setting->Compute()) << name;
  }

  SimEeprom28C64* eeprom = nullptr;
  std::vector<uint8_t> pattern = std::vector<uint8_t>(SimEeprom28C64::kSize);
};

TEST_F(SampleEeprom, PowersIdentifiesReadsAndWritesBytesBothWays) {
  ASSERT_NO_FATAL_FAILURE(Begin(kModeRead));
  for (uint32_t address : {0x0000u, 0x0001u, 0x0155u, 0x0AAAu, 0x1000u, 0x1FFFu})
    EXPECT_EQ(Load(address), pattern[address]) << std::hex << address;
  ASSERT_EQ(Call("_FUN_DEVRESET"), 1u) << gLinkError;

  // Identification: 12 V on A9.
  ASSERT_EQ(Call("_FUN_GETID"), 1u) << gLinkError;
  EXPECT_EQ(Buf("_BUF_ManCode").Value(), 0x20u);
  EXPECT_EQ(Buf("_BUF_DevCode").Value(), 0x64u);

  // Byte writes, 0 bits to 1 as well as 1 to 0: no erase. Each ends by DATA polling, within a
  // poll period of the chip's write cycle rather than at the poll limit.
  TKernel::ResetBufs();
  Buf("_BUF_Mode").SetValue(kModeProgram);
  ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
  const std::pair<uint32_t, uint8_t> writes[] = {
      {0x0000, 0xFF}, {0x0001, 0x5A}, {0x1555, 0xA5}, {0x1FFF, 0x00}};
  for (const auto& [address, data] : writes) {
    const uint64_t start = clock.NowUs();
    EXPECT_EQ(Program(address, data), data) << std::hex << address;
    const uint64_t took = clock.NowUs() - start;
    EXPECT_GE(took, SimEeprom28C64::kWriteCycleUs) << std::hex << address;
    EXPECT_LT(took, SimEeprom28C64::kWriteCycleUs + 250) << std::hex << address;
    EXPECT_EQ(eeprom->Memory()[address], data) << std::hex << address;
  }
  EXPECT_EQ(eeprom->Writes(), 4);
  EXPECT_EQ(eeprom->LostWrites(), 0);
  ASSERT_EQ(Call("_FUN_DEVRESET"), 1u) << gLinkError;

  // The memory group verifies at 4.75 V and 5.25 V through the VCC setting.
  for (int32_t vcc : {475, 525}) {
    SetSetting("_VAR_VCC", vcc);
    TKernel::ResetBufs();
    Buf("_BUF_Mode").SetValue(kModeVerify);
    ASSERT_EQ(Call("_FUN_DEVINIT"), 1u) << gLinkError;
    for (const auto& [address, data] : writes)
      EXPECT_EQ(Load(address), data) << vcc << " " << std::hex << address;
    ASSERT_EQ(Call("_FUN_DEVRESET"), 1u) << gLinkError;
  }

  // Every other cell is untouched.
  ASSERT_NO_FATAL_FAILURE(ExpectCells(eeprom->Memory(), pattern, writes));

  ASSERT_NO_FATAL_FAILURE(PowerOff());
  EXPECT_FALSE(eeprom->Powered());
}

// A write that the chip is still busy with reads back wrong (polling cut short); a write issued
// then is lost, and reads back the cell's old byte once the first write has ended.
TEST_F(SampleEeprom, AWriteDuringTheWriteCycleIsLost) {
  ASSERT_NO_FATAL_FAILURE(Begin(kModeProgram));
  SetSetting("_VAR_NPOLL", 1);
  const uint32_t busy = Program(0x0100, 0x3C);
  EXPECT_TRUE(eeprom->Writing());
  EXPECT_EQ(busy & 0x80u, 0x80u);  // DATA polling: the complement of bit 7
  EXPECT_NE(busy, 0x3Cu);

  // Bit 7 of the old byte is that of the new data: polling sees it once the first write ends.
  SetSetting("_VAR_NPOLL", 100);
  ASSERT_EQ(pattern[0x0200] & 0x80, 0x01 & 0x80);
  EXPECT_EQ(Program(0x0200, 0x01), pattern[0x0200]);
  EXPECT_FALSE(eeprom->Writing());
  EXPECT_EQ(eeprom->Memory()[0x0100], 0x3C);
  EXPECT_EQ(eeprom->Memory()[0x0200], pattern[0x0200]);
  EXPECT_EQ(eeprom->Writes(), 1);
  EXPECT_EQ(eeprom->LostWrites(), 1);
}

// The /WE pulse is timed by "Tpw": below the chip's minimum it writes nothing.
TEST_F(SampleEeprom, APulseBelowTheMinimumWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Begin(kModeProgram));
  const uint32_t address = 0x0040;
  const uint8_t old = pattern[address];
  const uint8_t data = static_cast<uint8_t>(~old);
  SetSetting("_VAR_TPW", static_cast<int32_t>(SimEeprom28C64::kMinWritePulseUs - 1));
  EXPECT_EQ(Program(address, data), old);
  EXPECT_EQ(eeprom->Memory()[address], old);
  EXPECT_EQ(eeprom->LostWrites(), 1);

  SetSetting("_VAR_TPW", static_cast<int32_t>(SimEeprom28C64::kMinWritePulseUs));
  EXPECT_EQ(Program(address, data), data);
  EXPECT_EQ(eeprom->Memory()[address], data);
}

// A stuck bit shows in the read-back, which the memory group reports as a failed cell.
TEST_F(SampleEeprom, AStuckBitShowsInTheReadBack) {
  eeprom->StickBits(0x0300, 0x01, 0x00);
  ASSERT_NO_FATAL_FAILURE(Begin(kModeProgram));
  EXPECT_EQ(Program(0x0300, 0xFF), 0xFEu);
  EXPECT_EQ(Program(0x0301, 0xFF), 0xFFu);
}

TEST_F(SampleEeprom, AChipInsertedBackwardsTripsThePowerOn) {
  box.Remove();
  ASSERT_TRUE(box.Insert(std::make_unique<SimEeprom28C64>(), zx::SimPlacement::Reversed()));
  EXPECT_EQ(Call("_FUN_POWERON"), 0u);
  EXPECT_EQ(TKernel::EndSequence(), kLinkOverCurrent);
}

// ---- The model at its pins ---------------------------------------------------------------------

constexpr int kGnd = 14, kVcc = 28, kCe = 20, kOe = 22, kWe = 27, kA9 = 24, kReady = 1;
constexpr int kAddressPins[13] = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2};
constexpr int kDataPins[8] = {11, 12, 13, 15, 16, 17, 18, 19};

// Drives the chip's pins directly, on a time of its own.
class EepromPins : public ::testing::Test {
 protected:
  EepromPins() {
    pins[kGnd - 1] = {zx::SimPinInput::kGround, 0.0};
    pins[kVcc - 1] = {zx::SimPinInput::kSupply, 5.0};
    for (int pin : {kCe, kOe, kWe})
      Drive(pin, true);
    Apply();
    Wait(SimEeprom28C64::kPowerUpWriteDelayUs);
  }

  void Apply() { chip->Apply(pins, now); }
  void Wait(uint64_t us) {
    now += us;
    Apply();
  }
  void Drive(int pin, bool high) {
    pins[static_cast<size_t>(pin - 1)] = {zx::SimPinInput::kLogic, high ? 5.0 : 0.0};
  }
  void Set(int pin, bool high) {
    Drive(pin, high);
    Apply();
  }
  void Address(uint32_t a) {
    for (int bit = 0; bit < 13; ++bit)
      Drive(kAddressPins[bit], (a >> bit) & 1);
    Apply();
  }
  void Data(uint8_t d) {
    for (int bit = 0; bit < 8; ++bit)
      Drive(kDataPins[bit], (d >> bit) & 1);
    Apply();
  }
  void ReleaseData() {
    for (int pin : kDataPins)
      pins[static_cast<size_t>(pin - 1)] = {};
    Apply();
  }
  // What the chip drives on I/O0..I/O7 (-1 when it drives nothing).
  int Outputs() const {
    int byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const std::optional<bool> level = chip->Output(kDataPins[bit]);
      if (!level) return -1;
      byte |= *level << bit;
    }
    return byte;
  }
  int ReadCell(uint32_t a) {
    Address(a);
    Set(kCe, false);
    Set(kOe, false);
    const int value = Outputs();
    Set(kOe, true);
    Set(kCe, true);
    return value;
  }
  // A /WE-controlled write of `d` at `a` with a pulse of `width` microseconds.
  void WeWrite(uint32_t a, uint8_t d, uint64_t width) {
    Address(a);
    Data(d);
    Set(kCe, false);
    Set(kWe, false);
    Wait(width);
    Set(kWe, true);
    Set(kCe, true);
    ReleaseData();
  }

  std::unique_ptr<SimEeprom28C64> chip = std::make_unique<SimEeprom28C64>();
  std::array<zx::SimPinInput, 28> pins{};
  uint64_t now = 1000;
};

TEST_F(EepromPins, WriteStrobes) {
  // A9 is low, so the cell stays the same when A9 is raised to 12 V.
  static constexpr uint32_t kCell = 0x1034;
  struct Case {
    const char* what;
    std::function<void()> write;
    bool written;
    int lost;  // strobes that wrote nothing
  };
  const uint64_t min = SimEeprom28C64::kMinWritePulseUs;
  const Case cases[] = {
      {"/WE-controlled", [&] { WeWrite(kCell, 0x5A, min); }, true, 0},
      {"/WE too short", [&] { WeWrite(kCell, 0x5A, min - 1); }, false, 1},
      {"/CE-controlled",
       [&] {
         Address(kCell);
         Data(0x5A);
         Set(kWe, false);
         Set(kCe, false);
         Wait(min);
         Set(kCe, true);
         Set(kWe, true);
       },
       true, 0},
      {"/OE low",
       [&] {
         Set(kOe, false);
         WeWrite(kCell, 0x5A, 10 * min);
       },
       false, 0},
      {"cut off by /OE",
       [&] {
         Address(kCell);
         Data(0x5A);
         Set(kCe, false);
         Set(kWe, false);
         Wait(min);
         Set(kOe, false);
         Set(kWe, true);
       },
       false, 1},
      {"12 V on A9",
       [&] {
         Address(kCell);
         Data(0x5A);
         pins[kA9 - 1] = {zx::SimPinInput::kSupply, 12.0};
         Set(kCe, false);
         Set(kWe, false);
         Wait(10 * min);
         Set(kWe, true);
       },
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chip = std::make_unique<SimEeprom28C64>();
    pins[kA9 - 1] = {};
    for (int pin : {kCe, kOe, kWe})
      Set(pin, true);
    Wait(SimEeprom28C64::kPowerUpWriteDelayUs);
    c.write();
    Wait(SimEeprom28C64::kWriteCycleUs);
    for (int pin : {kCe, kOe, kWe})
      Set(pin, true);
    EXPECT_EQ(ReadCell(kCell), c.written ? 0x5A : 0xFF);
    EXPECT_EQ(chip->Writes(), c.written ? 1 : 0);
    EXPECT_EQ(chip->LostWrites(), c.lost);
  }
}

// During the write cycle: RDY/BUSY low, I/O7 the complement of the data's bit 7, I/O6 toggling
// with each read cycle; the cell changes only when the cycle ends.
TEST_F(EepromPins, WriteCycleStatus) {
  WeWrite(0x0042, 0x2A, 10);
  EXPECT_EQ(chip->Output(kReady), std::optional<bool>(false));
  Set(kCe, false);
  int toggles = 0;
  int last = -1;
  for (int read = 0; read < 4; ++read) {
    Set(kOe, false);
    const int status = Outputs();
    ASSERT_GE(status, 0);
    EXPECT_EQ(status & 0x80, 0x80);
    EXPECT_EQ(status & 0x3F, 0x2A);
    if (last >= 0 && (status & 0x40) != (last & 0x40)) ++toggles;
    last = status;
    Set(kOe, true);
    Wait(10);
  }
  EXPECT_EQ(toggles, 3);
  EXPECT_EQ(chip->Memory()[0x0042], 0xFF);
  Wait(SimEeprom28C64::kWriteCycleUs);
  EXPECT_EQ(chip->Output(kReady), std::nullopt);
  Set(kOe, false);
  EXPECT_EQ(Outputs(), 0x2A);
}

TEST_F(EepromPins, PowerRangeAndPowerUpDelay) {
  for (const auto& [volts, powered] :
       {std::pair{4.45, false}, {4.5, true}, {5.5, true}, {5.55, false}}) {
    pins[kVcc - 1].volts = volts;
    Apply();
    EXPECT_EQ(chip->Powered(), powered) << volts;
  }
  // Power comes back at 5 V: writes are ignored until the power-up delay has passed.
  pins[kVcc - 1].volts = 0.0;
  Apply();
  pins[kVcc - 1].volts = 5.0;
  Apply();
  WeWrite(0x0007, 0x00, 10);
  Wait(SimEeprom28C64::kWriteCycleUs);
  EXPECT_EQ(chip->Memory()[0x0007], 0xFF);
  Wait(SimEeprom28C64::kPowerUpWriteDelayUs);
  WeWrite(0x0007, 0x00, 10);
  Wait(SimEeprom28C64::kWriteCycleUs);
  EXPECT_EQ(chip->Memory()[0x0007], 0x00);
}

TEST_F(EepromPins, PowerLostDuringTheWriteCycleLosesTheWrite) {
  WeWrite(0x0010, 0x11, 10);
  pins[kVcc - 1] = {};
  Wait(SimEeprom28C64::kWriteCycleUs);
  EXPECT_EQ(chip->Memory()[0x0010], 0xFF);
  EXPECT_EQ(chip->LostWrites(), 1);
}

TEST_F(EepromPins, StuckBitsAndReversedSupply) {
  chip->StickBits(0x0020, 0x81, 0x80);
  EXPECT_EQ(chip->Read(0x0020), 0xFE);
  WeWrite(0x0020, 0x01, 10);
  Wait(SimEeprom28C64::kWriteCycleUs);
  EXPECT_EQ(ReadCell(0x0020), 0x80);
  EXPECT_EQ(chip->Memory()[0x0020], 0x01);  // stored as written, read as stuck
  chip->ClearStuckBits();
  WeWrite(0x0020, 0x01, 10);
  Wait(SimEeprom28C64::kWriteCycleUs);
  EXPECT_EQ(ReadCell(0x0020), 0x01);

  std::array<zx::SimPinInput, 28> reversed{};
  reversed[kGnd - 1] = {zx::SimPinInput::kSupply, 5.0};
  reversed[kVcc - 1] = {zx::SimPinInput::kGround, 0.0};
  EXPECT_TRUE(chip->DrawsOverCurrent(reversed));
  EXPECT_FALSE(chip->DrawsOverCurrent(pins));
}

}  // namespace
