// The zxasm command line:
//
//   zxasm [--out-dir DIR] [--database NAME]... [--check] SOURCE...
//       Assembles each group source into DIR/<stem>.rez (the stem of its group code) and
//       writes the device database listing all their devices as DIR/NAME for each --database.
//       Every device is first installed into a kernel as the program would install it.
//       --check assembles and checks and writes nothing.
//   zxasm --placeholders DIR [--check]
//       Writes the placeholder binary files into DIR.
//   zxasm --help
//       Describes the command line on `out`.
//
// Errors go to `err`, one "file:line: message" per line. When any source has an error,
// nothing is written; with --check nothing is written at all. A --database name that is the
// name of a group script file is refused: a database never replaces a group's script. Every
// file is written to a temporary file and renamed over its target.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zx::tools {

// Runs the command with its arguments (without the program name). 0 on success, 1 after an
// error in a source or an output, 2 for a bad command line.
int RunAssembler(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zx::tools
