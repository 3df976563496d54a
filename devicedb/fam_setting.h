// A device family's programming settings (supply levels, times, constants) as the kernel
// holds them, and the conversions between supply voltages and converter codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The four supply converters.
enum TDacChannel : int16_t {
  kDacVcc = 0,    // 50 mV per code step
  kDacVhh1A = 1,  // 100 mV per step from here on
  kDacVhh1B = 2,
  kDacVhh2 = 3,
};
inline constexpr int kDacChannels = 4;
// Converter codes are one byte; a conversion that cannot give one answers this.
inline constexpr int32_t kNoConverterCode = -1;
inline constexpr int32_t kMaxConverterCode = 255;

// Code offsets and hundredths of a volt per code step, by channel.
inline constexpr int kDacOffset[kDacChannels] = {0, 13, 13, 20};

// Converter code of a level in hundredths of a volt: 0 for 0, else
// trunc(v x f / 100) + offset (f 20 for VCC, 10 otherwise). kNoConverterCode for a channel
// outside 0..3 or a code outside 0..255.
int32_t VoltageToCode(int32_t hundredths, int channel);
// The same for a level in volts, rounded to the nearest hundredth first (12.7 V is 1270).
int32_t VoltsToCode(int channel, float volts);
// Hundredths of a volt of a converter code: (code - offset) x (5 for VCC, 10 otherwise)
// when the code is above the offset, else 0 (also for a channel outside 0..3).
int32_t CodeToVoltage(uint8_t code, int channel);

enum TSettingKind : int32_t {
  kSettingVoltage = 0,
  kSettingTime = 1,
  kSettingConstant = 2,
};
// Units of a time setting, and microseconds per unit.
enum TTimeUnit : int32_t {
  kUnitMicroseconds = 0,
  kUnitTenthMillisecond = 1,
  kUnitTenthSecond = 2,
};
inline constexpr int kTimeUnits = 3;
inline constexpr int32_t kTimeUnitFactor[kTimeUnits] = {1, 100, 100000};

// The stored form of one setting (little-endian):
//   0 s16 kind   2 s16 slot   4 s16 shown flag
//   6 kind 0: s16 hundredths of a volt, s8 channel, s8 trim
//     kind 1: u16 unit, u16 value in that unit
//     other:  s32 value
inline constexpr size_t kSettingRecordBytes = 10;
using TSettingRecord = std::array<uint8_t, kSettingRecordBytes>;

// One setting as the kernel's settings table points at it. The family code that read it
// owns it; the kernel and the groups read `value` and `effective` by address.
struct TFamSetting {
  int32_t kind = 0;       // TSettingKind
  int32_t value = 0;      // hundredths of a volt, count of time units, or the constant
  int32_t effective = 0;  // converter code, microseconds, or the constant
  int16_t channel = 0;    // voltages: TDacChannel
  int16_t trim = 0;       // voltages: added to the converter code
  int16_t slot = 0;       // index in the kernel's settings table and in the variable names
  int32_t shown = 0;      // 1: shown on the "Programming Parameters" sheet
  int32_t unit = 0;       // times: TTimeUnit
  // The stored record until the setting is resolved.
  std::optional<TSettingRecord> record;

  TFamSetting() = default;
  explicit TFamSetting(const TSettingRecord& stored) : record(stored) {}

  // Copies the stored record into the fields (values sign-extended) and computes the
  // effective value. 1 on success, then the record is dropped; 0 (with `problem`) when the
  // record names a channel or unit out of range or its effective value cannot be expressed.
  int Load(std::string* problem);
  // Recomputes the effective value from the value: kind 0 the converter code
  // (trim alone when the value's low 16 bits are 0, else trunc(value x f / 100) + offset +
  // trim), kind 1 microseconds (factor x value), other kinds the value. 1 on success; 0 when
  // the channel or unit is out of range, the code falls outside 0..255 or the time outside
  // 32 bits: the effective value is then left as it was.
  int Compute();
  // The stored form: the record while there is one, else made from the fields.
  TSettingRecord Encode() const;
  bool Shown() const { return shown == 1; }
};

namespace zx {
// Parses a stored record into a setting's fields without checking or computing.
void DecodeSettingRecord(const TSettingRecord& stored, TFamSetting& setting);
}  // namespace zx
