// Shared test fixtures: a virtual clock, a headless shell and a private data folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "services/headless_shell.h"

namespace zx::test {

// Sets an environment variable for the guard's scope (nullptr unsets it) and puts the old value
// back, or unsets it again.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Closes the standard input for the guard's scope, as for a program started without one: the
// next descriptor opened is 0. Puts it back at the end.
class ClosedStandardInput {
 public:
  ClosedStandardInput();
  ~ClosedStandardInput();
  ClosedStandardInput(const ClosedStandardInput&) = delete;
  ClosedStandardInput& operator=(const ClosedStandardInput&) = delete;
  // Whether descriptor 0 is open now.
  static bool ZeroOpen();

 private:
  int saved_;
};

// A temporary folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // ends with '/'
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// A copy of a text with every `from` replaced by `to` (at least one must be there).
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  for (; at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
std::string ReadFileText(const std::string& path);

// Another process that runs `hold` (takes a lock, makes a file and holds it) and then waits
// until it is killed: returns its id once `hold` has run (-1 when no process could be made),
// and *held what `hold` returned. The caller kills it and waits for it.
int ForkHolder(const std::function<bool()>& hold, bool* held);

// Runs `what` in a process of its own, which then ends, and hands back the text it answered, or
// a text that says how that process failed.
std::string InChildProcess(const std::function<std::string()>& what);

// An output stream buffer that takes `limit` bytes, then fails every write (a disk that
// fills up).
class FailingAfter : public std::streambuf {
 public:
  explicit FailingAfter(size_t limit) : limit_(limit) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_t k = std::min(static_cast<size_t>(n), limit_ - taken.size());
    taken.append(s, k);
    return static_cast<std::streamsize>(k);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()) || taken.size() >= limit_)
      return traits_type::eof();
    taken.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  size_t limit_;
};

// The names of the entries of a folder, sorted.
std::vector<std::string> FolderNames(const std::string& dir);

// The source tree (for fixtures kept under tests/).
std::string SourceDir();

// True when a program of that name is on PATH (the independent tools of the cross-checks).
bool HaveTool(const std::string& name);
// Runs the program with the arguments (no shell); its output goes to /dev/null. The exit code,
// or -1 when it could not run.
int RunTool(const std::vector<std::string>& args);

// Gives ZX_SOURCE_DIR, ZX_RUNTIME_DIR and QT_QPA_PLATFORM the values ctest runs the tests with
// (the source tree and the runtime folder of the build that made the test program, Qt's
// offscreen platform) where the environment does not set them, so a test program started by
// hand finds the plug-ins and the assembled sample data. Runs before main in every test
// program (kTestEnvironment); true.
bool SetTestEnvironmentDefaults();
inline const bool kTestEnvironment = SetTestEnvironmentDefaults();

// The headless shell with a listener: a fixture hears each log line, each box and each step of
// the progress dialog as it happens (the simulator's checks follow the passes a command logs).
class TestShell : public HeadlessShell {
 public:
  std::function<void(const ShellEvent&)> onEvent;

  // Each line logged, as "level: text" (a text's own line break stays inside its entry).
  std::vector<std::string> LevelLines() const {
    std::vector<std::string> lines;
    for (const ShellEvent& e : events)
      if (e.kind == ShellEvent::kLog) lines.push_back(std::to_string(e.value) + ": " + e.text);
    return lines;
  }

  void LogLine(int level, const std::string& text) override {
    HeadlessShell::LogLine(level, text);
    Notify();
  }
  void WorkDialogProgress(CWorkDialog& dialog, int percent) override {
    HeadlessShell::WorkDialogProgress(dialog, percent);
    Notify();
  }
  void WaitCursorShown() override {
    HeadlessShell::WaitCursorShown();
    Notify();
  }
  void WaitCursorRestored() override {
    HeadlessShell::WaitCursorRestored();
    Notify();
  }
  // A message box or question, heard before its answer goes back.
  int ShowBox(const std::string& text, TMsgBoxCode code) override {
    const int answer = HeadlessShell::ShowBox(text, code);
    Notify();
    return answer;
  }
  // The status pane's repaint: a listener reads what the pane shows then from gDevView.
  void DevViewChanged() override {
    HeadlessShell::DevViewChanged();
    Notify();
  }

 private:
  void Notify() {
    if (onEvent) onEvent(events.back());
  }
};

// Where a VirtualClock's readings and jumps stood at a moment. A test that runs under jumps
// (SetJumps, JumpAt) shows with ExpectJumped that they came.
struct ClockJumps {
  uint64_t readings = 0;
  uint64_t jumps = 0;
  uint64_t jumpedUs = 0;
  static ClockJumps Of(const VirtualClock& clock) {
    return {clock.Readings(), clock.Jumps(), clock.JumpedUs()};
  }
};
// The jumps since `from`, of SetJumps(seed, every, maxUs): with every 1 one at every reading, with
// a larger `every` about one reading in `every` (a quarter of that share at least, four times it
// at most, once there were 40 x every readings; one at least before), with every 0 none; each of
// 1 to maxUs.
void ExpectJumped(const VirtualClock& clock, const ClockJumps& from, uint32_t every,
                  uint64_t maxUs);

// Installs a VirtualClock and a TestShell, points ZX_DATA_DIR at a temporary folder and
// resets the shell state; everything is restored afterwards.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  VirtualClock clock{1000000, 0};
  TestShell shell;
  TempDir dataDir;

 private:
  ScopedClock clockGuard_{&clock};
  ScopedShell shellGuard_{&shell};
  std::string oldDataDir_;
  bool hadDataDir_ = false;
};

}  // namespace zx::test
