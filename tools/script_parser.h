// Reads a group source (the text format of tools/README.md) into a GroupScript: declarations,
// routines assembled into source byte code, families, pin sets, devices and their database
// entries, every reference checked.
#pragma once

#include <string>
#include <string_view>

#include "tools/script_lexer.h"
#include "tools/script_model.h"

namespace zx::tools {

// Parses and assembles one group source. `file` names it in messages; data files that the
// source includes are looked for relative to `baseDir` (empty: the current folder). False
// when anything was reported.
bool ParseGroupSource(const std::string& file, std::string_view text, GroupScript& out,
                      Diagnostics& diagnostics, const std::string& baseDir = {});

// Reads the file and parses it; its folder is the base of its includes.
bool LoadGroupSource(const std::string& path, GroupScript& out, Diagnostics& diagnostics);

// The script-file stem of a group code (1000 to 1048) from the group factory's table, or ""
// for another code.
std::string GroupStem(int groupCode);
// True when a file name is that of a group script file (any group code's stem and ".rez"),
// in any letter case: data files are also found by their name in another case.
bool IsGroupScriptName(const std::string& name);

}  // namespace zx::tools
