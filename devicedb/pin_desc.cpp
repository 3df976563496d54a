/*
 * Checks a device's pin description and derives pin data from it. CheckPinDesc tests the
 * description against its own limits, and CheckPinDescForKernel adds the kernel's table sizes.
 * GroundComplement and PositionMask compute the pins beside the ground pins and the bit of a
 * socket position.
 */
#include "devicedb/pin_desc.h"

#include <cstdio>

namespace {

bool Fail(std::string* problem, const char* text) {
  if (problem) *problem = text;
  return false;
}

template <class... Args>
bool Failf(std::string* problem, const char* format, Args... args) {
  if (problem) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    *problem = text;
  }
  return false;
}

}  // namespace

// When several groups share a list index the last one wins. The pointer refers into the groups
// vector and is valid until that changes.
const TPinGroup* TPinDesc::LastGroup(uint16_t listIndex) const {
  const TPinGroup* found = nullptr;
  for (const TPinGroup& g : groups) {
    if (g.listIndex == listIndex) found = &g;
  }
  return found;
}

// Lists the pins missing from the last group of index 1, in ascending order: with 8 pins and
// ground pin 3 it gives 0, 1, 2, 4, 5, 6, 7. Empty without such a group.
std::vector<uint8_t> TPinDesc::GroundComplement() const {
  std::vector<uint8_t> rest;
  const TPinGroup* ground = LastGroup(1);
  if (!ground) return rest;
  // 256 entries let any pin byte index the table, even in a description not yet checked.
  bool named[256] = {};
  for (uint8_t pin : ground->pins)
    named[pin] = true;
  for (int pin = 0; pin < pinCount; ++pin) {
    if (!named[pin]) rest.push_back(static_cast<uint8_t>(pin));
  }
  return rest;
}

namespace zx {

RowWords PositionMask(int position) {
  if (position < 0 || position >= kSocketPositions) return {0, 0};
  // The first word runs downwards and the second upwards: position 0 is bit 23, 23 is bit 0, 24 is
  // bit 0 of the second word and 47 is its bit 23.
  if (position < 24) return {uint32_t{1} << (23 - position), 0};
  return {0, uint32_t{1} << (position - 24)};
}

bool CheckPinDesc(const TPinDesc& desc, std::string* problem) {
  // The pin count is tested first because the later pin checks compare against it.
  if (desc.pinCount < 1 || desc.pinCount > kSocketPositions)
    return Failf(problem, "pin count %d is not 1 to 48", desc.pinCount);
  if (desc.groups.size() > kMaxPinRecords)
    return Failf(problem, "%zu pin groups are more than %d", desc.groups.size(), kMaxPinRecords);
  if (desc.assigns.size() > kMaxPinRecords)
    return Failf(problem, "%zu pin assignments are more than %d", desc.assigns.size(),
                 kMaxPinRecords);
  for (const TPinGroup& g : desc.groups) {
    if (g.pins.size() > kPinListCodes)
      return Failf(problem, "pin group of list %d has %zu pins, more than %d", g.listIndex,
                   g.pins.size(), kPinListCodes);
    for (uint8_t pin : g.pins) {
      if (pin >= desc.pinCount)
        return Failf(problem, "pin group of list %d names pin %d of a %d-pin device", g.listIndex,
                     pin, desc.pinCount);
    }
  }
  for (const TPinAssign& a : desc.assigns) {
    if (a.pin >= desc.pinCount)
      return Failf(problem, "pin variable %d names pin %d of a %d-pin device", a.pinVar, a.pin,
                   desc.pinCount);
  }
  // Both calls use the last group of index 1, so an earlier duplicate has no effect on this size
  // test.
  if (desc.LastGroup(1) && desc.GroundComplement().size() > kPinListCodes)
    return Fail(problem, "the pins beside the ground pins do not fit a pin list");
  return true;
}

bool CheckPinDescForKernel(const TPinDesc& desc, const TKernelLimits& limits,
                           std::string* problem) {
  // The general check runs first, so the loops below only have to compare list and variable
  // numbers with the kernel's tables.
  if (!CheckPinDesc(desc, problem)) return false;
  for (const TPinGroup& g : desc.groups) {
    if (g.listIndex >= limits.pinListCount)
      return Failf(problem, "pin list %d is beyond the kernel's %d pin lists", g.listIndex,
                   limits.pinListCount);
  }
  for (const TPinAssign& a : desc.assigns) {
    if (a.pinVar >= limits.pinVarCount)
      return Failf(problem, "pin variable %d is beyond the kernel's %d pin variables", a.pinVar,
                   limits.pinVarCount);
  }
  return true;
}

}  // namespace zx
