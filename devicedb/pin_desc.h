// A device's pin description: how its pins fill the kernel's pin lists and pin variables, and
// the socket masks derived from it.
//
// The socket has 48 positions: 0 to 23 down one side, 24 to 47 up the other. A device of p
// pins sits from position (48 - p) / 2 on, so device pin k (counted from 0) is at position
// offset + k; its socket code is that position times 4.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devicedb/kernel_limits.h"

inline constexpr int kSocketPositions = 48;
// A kernel pin list holds a count byte and at most this many socket codes.
inline constexpr int kPinListCodes = 47;
// The largest group and assignment counts a stored description can give (signed bytes).
inline constexpr int kMaxPinRecords = 127;

// One pin variable: the kernel pin variable at pinVar receives the socket code of `pin`.
struct TPinAssign {
  uint16_t pinVar = 0;
  uint8_t pin = 0;  // device pin, counted from 0
  uint8_t spare = 0;

  bool operator==(const TPinAssign&) const = default;
};
static_assert(sizeof(TPinAssign) == 4);

// One pin group: the kernel pin list `listIndex` (the group's type) receives these pins.
// List 1 holds a device's ground pins, list 2 its supply pins; the pins of a group of type 3
// are left out of the device mask.
struct TPinGroup {
  uint16_t listIndex = 0;
  std::vector<uint8_t> pins;  // device pins, counted from 0

  bool operator==(const TPinGroup&) const = default;
};

struct TPinDesc {
  uint8_t pinCount = 0;  // 1 to 48
  std::vector<TPinGroup> groups;
  std::vector<TPinAssign> assigns;
  uint8_t adapter = 0;  // nonzero: the contacts are read through an adapter

  // First socket position of the device.
  int Offset() const { return (kSocketPositions - pinCount) / 2; }
  int Position(int devicePin) const { return Offset() + devicePin; }
  uint8_t SocketCode(int devicePin) const { return static_cast<uint8_t>(Position(devicePin) * 4); }
  // The last group of a list index, or null.
  const TPinGroup* LastGroup(uint16_t listIndex) const;
  // Pin list 0 as the kernel rewrites it when there is a group of index 1: every device pin,
  // in ascending order, that the last such group does not name. Empty without such a group.
  std::vector<uint8_t> GroundComplement() const;

  bool operator==(const TPinDesc&) const = default;
};

// Two 24-bit words over the socket: in word 0 position s (0..23) is bit 23 - s; in word 1
// position s (24..47) is bit s - 24.
using RowWords = std::array<uint32_t, 2>;

namespace zx {

// The mask bit of one socket position (0..47); both words 0 outside.
RowWords PositionMask(int position);

// A description is sound when its pin count is 1 to 48, it has at most 127 groups and 127
// assignments, every group has at most 47 pins, every pin number is below the pin count and
// the pins not in the last ground group (list 1) fit one pin list. On failure `problem`
// (when given) says what is wrong.
bool CheckPinDesc(const TPinDesc& desc, std::string* problem);
// ...and every list index and pin-variable index is below the kernel's counts.
bool CheckPinDescForKernel(const TPinDesc& desc, const TKernelLimits& limits, std::string* problem);

}  // namespace zx
