// A shell for benchmarks: it drops log lines and answers every box with its first button,
// keeping nothing, so long runs do not grow the way a recording shell would.
#pragma once

#include <string>

#include "services/shell.h"

namespace zx::bench {

class QuietShell : public ShellServices {
 public:
  void LogLine(int, const std::string&) override {}
  int ShowBox(const std::string&, TMsgBoxCode code) override { return DefaultButton(code); }
};

}  // namespace zx::bench
