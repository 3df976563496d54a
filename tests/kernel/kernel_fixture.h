// A kernel with small tables over a recording transport, for the kernel's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/kernel/hw_commands.h"
#include "engine/kernel/kernel.h"
#include "engine/kernel/kernel_opcodes.h"
#include "engine/link/engine_state.h"
#include "streams/memory_stream.h"
#include "tests/support/recording_driver.h"
#include "tests/support/test_support.h"

namespace zx::test {

using Words = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

// The two words of a 32-bit operand, low word first.
inline uint16_t Lo(uint32_t x) {
  return static_cast<uint16_t>(x);
}
inline uint16_t Hi(uint32_t x) {
  return static_cast<uint16_t>(x >> 16);
}

// The wire as text: "D45 C10 C00 C64" (D data channel, C command channel).
inline std::string Trace(const RecordingDriver& drv) {
  std::string out;
  for (const RecordingDriver::Byte& b : drv.wire) {
    char item[8];
    std::snprintf(item, sizeof item, "%s%c%02X", out.empty() ? "" : " ", b.channel, b.value);
    out += item;
  }
  return out;
}

// A fuse map of four records (row x 2 + column, modulo 4) of `bitmapBytes` bitmap bytes each.
class FakeFuseMap : public KernelFuseMap {
 public:
  explicit FakeFuseMap(int bitmapBytes = 2)
      : bitmapBytes(bitmapBytes), records(4, Bytes(2 * bitmapBytes + 2, 0)) {}
  int BitmapBytes() const override { return bitmapBytes; }
  void ReadRecord(uint16_t row, uint16_t column, uint8_t* record) override {
    const Bytes& r = records[(row * 2u + column) % 4];
    std::copy(r.begin(), r.end(), record);
  }
  void WriteRecord(uint16_t row, uint16_t column, const uint8_t* record) override {
    Bytes& r = records[(row * 2u + column) % 4];
    std::copy_n(record, r.size(), r.begin());
  }
  void SelectMap(int index) override { selected = index; }
  void LinearToMap() override { ++conversions; }

  int bitmapBytes;
  std::vector<Bytes> records;
  int selected = -1;
  int conversions = 0;
};

class KernelTest : public EngineTest {
 public:
  static constexpr int kSettings = 8;
  static constexpr int kVars = 8;
  static constexpr int kLists = 6;
  static constexpr int kPinVars = 4;
  static constexpr int kBlocks = 8;

  KernelTest() {
    ResetLinkState();
    ResetHwCommands();
    ResetKernelState();
    kernel = ReadKernelHeader({.settingCount = kSettings,
                               .bufVarCount = kVars,
                               .pinListCount = kLists,
                               .pinVarCount = kPinVars,
                               .blockCount = kBlocks});
  }
  ~KernelTest() override {
    kernel.reset();
    ResetKernelState();
    ResetLinkState();
  }

  // Installs code (without its count word) as block k and runs it.
  uint32_t Run(const Words& code, int16_t seconds = 10, int16_t k = 0) {
    Install(k, code);
    return TKernel::CallFunction(k, seconds);
  }
  void Install(int16_t k, const Words& code) {
    EXPECT_TRUE(TKernel::InstallWordCode(k, code.data(), static_cast<uint16_t>(code.size())));
  }
  void InstallTable(int16_t k, const Bytes& bytes, TBlockType type = 9) {
    EXPECT_TRUE(
        TKernel::InstallStoredBlock(k, type, bytes.data(), static_cast<uint16_t>(bytes.size())));
  }

  TKernelBuf& V(int i) { return *TKernel::BufVar(i); }
  Bytes VarBytes(int i, size_t n) const {
    const uint8_t* p = TKernel::BufVar(i)->bytes;
    return Bytes(p, p + n);
  }
  void SetList(int i, std::initializer_list<uint8_t> codes) {
    TPinList* list = TKernel::PinList(i);
    *list = TPinList();
    list->bytes[0] = static_cast<uint8_t>(codes.size());
    int at = 1;
    for (uint8_t c : codes)
      list->bytes[at++] = c;
  }

  TFamSetting& Put(int slot, int32_t kind, int32_t value, int16_t channel = 0, int32_t unit = 0) {
    settings.emplace_back();
    TFamSetting& s = settings.back();
    s.kind = kind;
    s.value = value;
    s.channel = channel;
    s.unit = unit;
    s.slot = static_cast<int16_t>(slot);
    s.Compute();
    gKernelState.settings[slot] = &s;
    return s;
  }
  TFamSetting& Voltage(int slot, int32_t hundredths, int16_t channel) {
    return Put(slot, kSettingVoltage, hundredths, channel);
  }
  TFamSetting& Time(int slot, int32_t value, int32_t unit = kUnitMicroseconds) {
    return Put(slot, kSettingTime, value, 0, unit);
  }
  TFamSetting& Constant(int slot, int32_t value) { return Put(slot, kSettingConstant, value); }

  std::vector<RecordingDriver::Byte> Wire(std::initializer_list<std::pair<char, uint8_t>> bytes) {
    std::vector<RecordingDriver::Byte> out;
    for (const auto& [channel, value] : bytes)
      out.push_back({channel, value});
    return out;
  }

  RecordingDriver drv;
  ScopedDriver installed{&drv};
  std::unique_ptr<TKernel> kernel;
  std::deque<TFamSetting> settings;
};

}  // namespace zx::test
