// Shared test fixtures: a virtual clock, a headless shell and a private data folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "services/headless_shell.h"

namespace zx::test {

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

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
std::string ReadFileText(const std::string& path);

// The names of the entries of a folder, sorted.
std::vector<std::string> FolderNames(const std::string& dir);

// The source tree (for fixtures kept under tests/).
std::string SourceDir();

// True when a program of that name is on PATH (the independent tools of the cross-checks).
bool HaveTool(const std::string& name);
// Runs the program with the arguments (no shell); its output goes to /dev/null. The exit code,
// or -1 when it could not run.
int RunTool(const std::vector<std::string>& args);

// Installs a VirtualClock and a HeadlessShell, points ZX_DATA_DIR at a temporary folder and
// resets the shell state; everything is restored afterwards.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  VirtualClock clock{1000000, 0};
  HeadlessShell shell;
  TempDir dataDir;

 private:
  ScopedClock clockGuard_{&clock};
  ScopedShell shellGuard_{&shell};
  std::string oldDataDir_;
  bool hadDataDir_ = false;
};

}  // namespace zx::test
