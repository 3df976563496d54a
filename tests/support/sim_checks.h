// Checks of what a command did to the simulated programmer's socket, shared by the end-to-end
// fixtures: the supply the chip's reads ran at in each pass the log announces, and the socket
// left dead when the command ended.
#pragma once

#include <optional>
#include <string>

#include "sim/sim_box.h"
#include "tests/support/test_support.h"

namespace zx::test {

// While it lives, every pass the log announces as "Verifying at <level>V" must read the chip
// at that VCC, and every run of a function test announced as "Function testing at <level>V"
// at that level of the socket's supply. A pass's reads are those the chip answers from that
// line to the last step of the progress dialog before the next log line (or Finish): what
// follows its last step, the device's reset and a further step that prints nothing, is not
// the pass's. Among them there is one at the level (a verify pass within half a step of the
// VCC converter; a function-test run within a step of the VHH converters that power the
// socket for it, which take the level rounded down to their step), and every read from the
// first of those on is at the level. (A pass may begin with reads at the level before: the
// pin operations that set the pins up read them back before the script sets the level.)
// The shell's listener is the check's while it lives; it hands every event on to the listener
// it replaced.
class VerifyLevelCheck {
 public:
  VerifyLevelCheck(TestShell& shell, SimBox& box);
  ~VerifyLevelCheck();
  VerifyLevelCheck(const VerifyLevelCheck&) = delete;
  VerifyLevelCheck& operator=(const VerifyLevelCheck&) = delete;

  // Checks the pass still open, if any.
  void Finish();
  // Passes checked so far.
  int Passes() const { return passes_; }

 private:
  void Event(const ShellEvent& event);

  TestShell& shell_;
  SimBox& box_;
  std::function<void(const ShellEvent&)> previous_;
  std::optional<int> level_;  // the open pass's VCC, hundredths of a volt
  int tolerance_ = 0;         // how far from it a read may be
  size_t firstRun_ = 0;       // the pass's first entry of SimChip::ReadLevelRuns
  size_t endRun_ = 0;         // one past its last, as of its last progress step
  std::string title_;
  int passes_ = 0;
};

// Expects nothing on in the socket (LiveParts, tests/support/live_parts.h), as every command leaves
// it unless the link stopped answering.
void ExpectSocketDead(const SimBox& box, const std::string& when);

}  // namespace zx::test
