/*
 * Converts between supply voltages and converter codes, and turns stored setting records into
 * values the kernel can use. Load decodes a record, checks its channel or unit and lets Compute
 * derive the effective value; Encode goes the other way. The stored record stays in place until
 * Load succeeds, and while it exists it decides what Encode returns.
 */
#include "devicedb/fam_setting.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "streams/le_bytes.h"

namespace {

bool ValidChannel(int channel) {
  return channel >= 0 && channel < kDacChannels;
}

// Hundredths of a volt per code step, as the multiplier of v / 100.
int StepFactor(int channel) {
  // VCC has 20 codes per volt and the others 10, so 500 hundredths give 100 on VCC and 50 before
  // the offset elsewhere.
  return channel == kDacVcc ? 20 : 10;
}

// trunc(v x f / 100) + offset + trim, or kNoConverterCode outside a byte.
int32_t ConverterCode(int64_t hundredths, int channel, int64_t trim) {
  // The 64-bit product cannot overflow for a 32-bit level. On channel 1, 1270 gives 1270 x 10 /
  // 100 + 13 = 140. The channel must already be checked, since it indexes the offsets.
  const int64_t code = hundredths * StepFactor(channel) / 100 + kDacOffset[channel] + trim;
  if (code < 0 || code > kMaxConverterCode) return kNoConverterCode;
  return static_cast<int32_t>(code);
}

void SetProblem(std::string* problem, const char* format, int a, int b) {
  if (!problem) return;
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  *problem = text;
}

}  // namespace

int32_t VoltageToCode(int32_t hundredths, int channel) {
  if (!ValidChannel(channel)) return kNoConverterCode;
  // Zero volts skips the offset; the formula would give 13 on channel 1.
  if (hundredths == 0) return 0;
  return ConverterCode(hundredths, channel, 0);
}

int32_t VoltsToCode(int channel, float volts) {
  const double scaled = static_cast<double>(volts) * 100.0;
  // NaN, infinities and levels outside 16 bits are refused before rounding, because lround has no
  // defined result for a value that does not fit its type.
  if (!std::isfinite(scaled) || scaled < std::numeric_limits<int16_t>::min() - 0.5 ||
      scaled > std::numeric_limits<int16_t>::max() + 0.5)
    return kNoConverterCode;
  return VoltageToCode(static_cast<int32_t>(std::lround(scaled)), channel);
}

int32_t CodeToVoltage(uint8_t code, int channel) {
  if (!ValidChannel(channel)) return 0;
  const int offset = kDacOffset[channel];
  // Codes up to the offset read as 0 volts, so on channel 1 codes 0 to 13 all give 0, while 140
  // gives 1270 again.
  if (code <= offset) return 0;
  return (code - offset) * (channel == kDacVcc ? 5 : 10);
}

int TFamSetting::Compute() {
  switch (kind) {
    case kSettingVoltage: {
      if (!ValidChannel(channel)) return 0;
      int32_t code;
      // A zero level takes the trim as the whole code, without the channel offset, so a negative
      // trim fails here.
      if ((value & 0xFFFF) == 0) {
        code = (trim >= 0 && trim <= kMaxConverterCode) ? trim : kNoConverterCode;
      } else {
        code = ConverterCode(value, channel, trim);
      }
      if (code == kNoConverterCode) return 0;
      effective = code;
      return 1;
    }
    case kSettingTime: {
      if (unit < 0 || unit >= kTimeUnits) return 0;
      // The product needs 64 bits: in tenths of a second, 21474 gives 2147400000 microseconds and
      // fits, but 21475 is already too large.
      const int64_t us = static_cast<int64_t>(kTimeUnitFactor[unit]) * value;
      if (us < std::numeric_limits<int32_t>::min() || us > std::numeric_limits<int32_t>::max())
        return 0;
      effective = static_cast<int32_t>(us);
      return 1;
    }
    default:
      effective = value;
      return 1;
  }
}

int TFamSetting::Load(std::string* problem) {
  // Without a record the current fields are checked and computed again, so a second call is
  // allowed.
  if (record) zx::DecodeSettingRecord(*record, *this);
  if (kind == kSettingVoltage && !ValidChannel(channel)) {
    SetProblem(problem, "setting %d names converter channel %d", slot, channel);
    return 0;
  }
  if (kind == kSettingTime && (unit < 0 || unit >= kTimeUnits)) {
    SetProblem(problem, "setting %d names time unit %d", slot, unit);
    return 0;
  }
  if (!Compute()) {
    if (kind == kSettingVoltage)
      SetProblem(problem, "setting %d: %d hundredths of a volt give no converter code", slot,
                 value);
    else
      SetProblem(problem, "setting %d: %d time units exceed 32 bits of microseconds", slot, value);
    return 0;
  }
  // Dropped only on success: from here on Encode follows changes to the fields, whereas a failed
  // setting still writes its original bytes.
  record.reset();
  return 1;
}

TSettingRecord TFamSetting::Encode() const {
  if (record) return *record;
  TSettingRecord out{};
  uint8_t* p = out.data();
  zx::le::Put16(p + 0, static_cast<uint16_t>(kind));
  zx::le::Put16(p + 2, static_cast<uint16_t>(slot));
  zx::le::Put16(p + 4, static_cast<uint16_t>(shown));
  switch (kind) {
    case kSettingVoltage:
      zx::le::Put16(p + 6, static_cast<uint16_t>(value));
      p[8] = static_cast<uint8_t>(channel);
      p[9] = static_cast<uint8_t>(trim);
      break;
    case kSettingTime:
      zx::le::Put16(p + 6, static_cast<uint16_t>(unit));
      zx::le::Put16(p + 8, static_cast<uint16_t>(value));
      break;
    default:
      zx::le::Put32(p + 6, static_cast<uint32_t>(value));
      break;
  }
  return out;
}

namespace zx {

// Fields that the kind does not store, such as the unit of a voltage, keep their earlier values.
void DecodeSettingRecord(const TSettingRecord& stored, TFamSetting& setting) {
  const uint8_t* p = stored.data();
  setting.kind = static_cast<int16_t>(le::Get16(p + 0));
  setting.slot = static_cast<int16_t>(le::Get16(p + 2));
  setting.shown = static_cast<int16_t>(le::Get16(p + 4));
  switch (setting.kind) {
    case kSettingVoltage:
      setting.value = static_cast<int16_t>(le::Get16(p + 6));
      // The channel byte is signed, so 0xFF becomes -1 and Load refuses it.
      setting.channel = static_cast<int8_t>(p[8]);
      setting.trim = static_cast<int8_t>(p[9]);
      break;
    case kSettingTime:
      // Unit and count are unsigned here, unlike the voltage level, so a count can reach 65535.
      setting.unit = le::Get16(p + 6);
      setting.value = le::Get16(p + 8);
      break;
    default:
      setting.value = static_cast<int32_t>(le::Get32(p + 6));
      break;
  }
}

}  // namespace zx
