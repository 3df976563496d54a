// A programming parameter as the parameter page shows it: visible, its converter code computed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "devicedb/fam_setting.h"

namespace zx::test {

inline std::unique_ptr<TFamSetting> ShownSetting(int kind, int slot, int32_t value, int channel = 0,
                                                 int unit = 0, int trim = 0) {
  auto s = std::make_unique<TFamSetting>();
  s->kind = kind;
  s->slot = static_cast<int16_t>(slot);
  s->value = value;
  s->channel = static_cast<int16_t>(channel);
  s->unit = unit;
  s->trim = static_cast<int16_t>(trim);
  s->shown = 1;
  EXPECT_TRUE(s->Compute());
  return s;
}

}  // namespace zx::test
