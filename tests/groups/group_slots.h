// The commands of a device group as member pointers, so that a table of cases can name the
// command each row runs.
#pragma once

#include "engine/groups/dev_group.h"

namespace zx::test {

using Slot = int (TProgramableDevGroup::*)();
inline constexpr Slot kProgram = &TProgramableDevGroup::Program;
inline constexpr Slot kVerify = &TProgramableDevGroup::Verify;
inline constexpr Slot kRead = &TProgramableDevGroup::Read;
inline constexpr Slot kBlankCheck = &TProgramableDevGroup::BlankCheck;
inline constexpr Slot kCompare = &TProgramableDevGroup::Compare;
inline constexpr Slot kSecure = &TProgramableDevGroup::Secure;
inline constexpr Slot kErase = &TProgramableDevGroup::Erase;
inline constexpr Slot kFunctionTest = &TProgramableDevGroup::FunctionTest;

}  // namespace zx::test
