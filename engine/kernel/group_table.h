// The algorithm-group table: for every group code 1000..1048, the seven-character stem of its
// script file and the class that serves it.
#pragma once

#include <cstdint>

inline constexpr uint16_t kFirstGroupCode = 1000;
inline constexpr uint16_t kLastGroupCode = 1048;
inline constexpr int kGroupCodes = kLastGroupCode - kFirstGroupCode + 1;

// One row of the group table.
struct TDevGroupRow {
  uint16_t code;
  const char* stem;       // seven characters: upper-case letters, digits, padded with '_'
  const char* className;  // the class that serves the code
};
// The row of a code, or null outside 1000..1048.
const TDevGroupRow* FindDevGroupRow(int code);
