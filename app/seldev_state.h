// "SelDev.dat": the device-selection dialog's state between runs.
//
//   0  30  "Select Device Dialog ID String" (no terminator)
//  30   2  u16 version 1420
//  32   4  s32 type choice 0..4
//  36   4  s32 index of the selected vendor
//  40   4  s32 index of the selected device
//  44      the search text as typed, a counted string
//          the search history, oldest first, as a "CStringArray" object record
//
// A counted string is a byte n (n < 255), or 0xFF and a u16 n (n < 0xFFFE), or 0xFF, 0xFFFF
// and a u32 n; then n bytes. The object record is u16 0xFFFF, u16 0 (schema), u16 12,
// "CStringArray", the count as a u16 (or 0xFFFF and a u32), then each string counted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zx::app {

inline constexpr int kSelDevTypes = 5;  // All, EPROM, PROM, PLD, MPU
// The longest search text the dialog takes (the pattern keeps 45 characters of it).
inline constexpr size_t kMaxSearchText = 64;
// The longest history string read (a normalised search or "vendor device").
inline constexpr size_t kMaxHistoryText = 255;
// The most history strings a file may hold, and the newest kept.
inline constexpr uint32_t kMaxHistoryStored = 4096;
inline constexpr size_t kHistoryShown = 20;

struct SelDevState {
  int32_t typeChoice = 0;
  int32_t vendorIndex = 0;
  int32_t deviceIndex = 0;
  std::string searchText;
  std::vector<std::string> history;  // oldest first

  bool operator==(const SelDevState&) const = default;
};

// True when the file is whole and every field in range (type 0..4, indices not negative,
// texts within their limits, at most kMaxHistoryStored history strings); only then is *out
// replaced. The history keeps its newest kHistoryShown strings.
bool ParseSelDevState(std::span<const uint8_t> bytes, SelDevState* out);
std::vector<uint8_t> EncodeSelDevState(const SelDevState& state);

}  // namespace zx::app
