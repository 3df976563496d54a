// Assembles a routine's body into the bytes of its 'W' object: statements into source byte code
// (type 0), or data lines into a stored block (any other type).
#pragma once

#include <string>

#include "tools/script_lexer.h"
#include "tools/script_model.h"

namespace zx::tools {

// Fills routine.code (and the pin variables and lists it names) from routine.body, resolving
// names through the group's symbols. Data lines may include files, looked for relative to
// `baseDir`. False when anything was reported.
bool AssembleRoutine(const GroupScript& group, Routine& routine, Diagnostics& diagnostics,
                     const std::string& baseDir);

}  // namespace zx::tools
