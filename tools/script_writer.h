// Turns assembled group sources into their files: a group's script file ("Version", "Kernel",
// "VarName", "DefineName" and the D, M, P, W and N objects) and the device database
// ("AllDevice" and one device pool per vendor), written with the device database's own record
// classes and the resource file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/kernel/kernel_state.h"
#include "tools/script_lexer.h"
#include "tools/script_model.h"

namespace zx::tools {

// Registers every record class the writers and their readers need. Idempotent.
void RegisterToolTypes();

// The kernel header of a group: its table sizes and option area.
TKernelHeader MakeKernelHeader(const GroupScript& group);

// The bytes of a group's script file. False (with the reason reported) when a record cannot
// be written.
bool BuildGroupScript(const GroupScript& group, std::vector<uint8_t>& bytes,
                      Diagnostics& diagnostics);

// The bytes of the device database listing every device of the groups under its vendors.
// Two entries of one name under one vendor are refused.
bool BuildDeviceDatabase(const std::vector<const GroupScript*>& groups, std::vector<uint8_t>& bytes,
                         Diagnostics& diagnostics);

// Writes each file's bytes to a temporary file beside its path (zx::ReplacementFile), and only
// when all of them are written renames each over its path; nothing is left behind on failure.
// False with the reason in `error`.
struct OutputFile {
  std::string path;
  std::vector<uint8_t> bytes;
};
bool WriteFilesAtomically(const std::vector<OutputFile>& files, std::string* error);

}  // namespace zx::tools
