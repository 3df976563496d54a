// Installs every device of an assembled group script into a kernel, as the program does when
// the device is selected, so that what the program would refuse is refused at build time: a
// device whose pins or settings the kernel cannot take, and a routine the program's compiler
// cannot compile against the device (its pin lists expanded beyond the compiler's limit, for
// instance). Errors name the device and, where there is one, the routine's statement.
//
// It uses the kernel's one set of tables and leaves them reset.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/script_lexer.h"
#include "tools/script_model.h"

namespace zx::tools {

// `scriptBytes` is the group's script file as BuildGroupScript wrote it. False when anything
// was reported.
bool CheckDevicesInstall(const GroupScript& group, const std::vector<uint8_t>& scriptBytes,
                         Diagnostics& diagnostics);

}  // namespace zx::tools
