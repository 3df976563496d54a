// The layout of an option sheet or option page: which label each check box of the option flag
// word has, the radio groups and the number fields. Each group family holds static layouts of
// its own; the sheet shows the items that the edited block's masks select.
#pragma once

#include <cstdint>

#include "devicedb/builtin_tables.h"

struct TOptionLayout {
  // One label per bit of the flag word (index = bit number); null for a bit without a label.
  const char* const* checkLabels = nullptr;
  int checkCount = 0;  // entries of checkLabels (at most 32)
  // Index = radio group number: title and item texts.
  const TOptionGroup* radioGroups = nullptr;
  int radioCount = 0;
  // Index = number: title, width, radix, maximum, minimum.
  const TNumberSetting* numbers = nullptr;
  int numberCount = 0;

  // The label of bit b, the radio group r, the number n: null outside the tables.
  const char* CheckLabel(int b) const {
    return b >= 0 && b < checkCount && checkLabels != nullptr ? checkLabels[b] : nullptr;
  }
  const TOptionGroup* RadioGroup(int r) const {
    return r >= 0 && r < radioCount && radioGroups != nullptr ? &radioGroups[r] : nullptr;
  }
  const TNumberSetting* Number(int n) const {
    return n >= 0 && n < numberCount && numbers != nullptr ? &numbers[n] : nullptr;
  }
};
