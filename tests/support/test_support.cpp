/*
 * Gives tests their surroundings: temporary folders, whole-file reads and writes, child processes,
 * environment values and a check on clock jumps. The process helpers share one pattern: the child
 * reports through a pipe, and the parent closes its own write end before reading, so a child that
 * dies shows up as end of file. EngineTest ties the pieces together by pointing the data folder at
 * a TempDir for the length of one test.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zx::test {

void ExpectJumped(const VirtualClock& clock, const ClockJumps& from, uint32_t every,
                  uint64_t maxUs) {
  // The clock's counters are running totals, so only the differences from the snapshot belong to
  // the stretch under test.
  const uint64_t readings = clock.Readings() - from.readings;
  const uint64_t jumps = clock.Jumps() - from.jumps;
  const uint64_t jumpedUs = clock.JumpedUs() - from.jumpedUs;
  if (every == 0) {
    EXPECT_EQ(jumps, 0u) << "the clock jumped without jumps set";
  } else if (every == 1) {
    EXPECT_EQ(jumps, readings) << "a reading came without its jump";
  } else if (readings >= 40u * every) {
    // With every = 10 and 400 readings, this pair accepts 10 to 160 jumps around the expected 40.
    EXPECT_GE(jumps * every * 4, readings) << "the clock hardly jumped";
    EXPECT_LE(jumps * every, readings * 4) << "the clock jumped too often";
  } else {
    EXPECT_GT(jumps, 0u) << "the clock never jumped";
  }
  // Each jump lasts at least 1 us, so the total cannot be below the count; with no jumps, both
  // bounds force it to 0.
  EXPECT_GE(jumpedUs, jumps) << "a jump of nothing";
  EXPECT_LE(jumpedUs, jumps * maxUs) << "a jump longer than " << maxUs << " us";
}

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

int RunTool(const std::vector<std::string>& args) {
  // The pointers borrow from args, which must hold at least the program name and outlive the spawn
  // call.
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected; error output still reaches the test's own.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit code and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zxtest.XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ForkHolder(const std::function<bool()>& hold, bool* held) {
  *held = false;
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const char answer = hold() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    // The child never returns into the test's code; it keeps what it holds until killed.
    for (;;)
      pause();
  }
  // While this copy stayed open, the read below would wait forever on a child that died without
  // answering.
  close(ready[1]);
  char answer = 0;
  if (child > 0 && read(ready[0], &answer, 1) == 1) *held = answer == 'y';
  close(ready[0]);
  return child;
}

std::string InChildProcess(const std::function<std::string()>& what) {
  int out[2];
  if (pipe(out) != 0) return "no pipe for a child process";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    const std::string text = what();
    const bool written =
        write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // _exit skips the exit handlers and static destructors copied from the parent.
    _exit(written ? 0 : 2);
  }
  close(out[1]);
  std::string text;
  char chunk[256];
  // Draining comes before waitpid: a child whose text exceeds the pipe's capacity blocks in write
  // until someone reads.
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "the child process failed (status " + std::to_string(status) + ")";
  return text;
}

ClosedStandardInput::ClosedStandardInput() : saved_(::dup(0)) {
  if (saved_ < 0 || ::close(0) != 0) throw std::runtime_error("cannot close the standard input");
}

ClosedStandardInput::~ClosedStandardInput() {
  ::dup2(saved_, 0);
  ::close(saved_);
}

bool ClosedStandardInput::ZeroOpen() {
  return ::fcntl(0, F_GETFD) != -1;
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool SetTestEnvironmentDefaults() {
  // The final 0 keeps a value the caller already set.
  setenv("ZX_SOURCE_DIR", ZX_TEST_SOURCE_DIR, 0);
  setenv("ZX_RUNTIME_DIR", ZX_TEST_RUNTIME_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}

std::string SourceDir() {
  const char* dir = std::getenv("ZX_SOURCE_DIR");
  return dir ? std::string(dir) + "/" : std::string("./");
}

EngineTest::EngineTest() {
  if (const char* old = std::getenv("ZX_DATA_DIR")) {
    hadDataDir_ = true;
    // Copied now, because setenv may invalidate the pointer getenv returned.
    oldDataDir_ = old;
  }
  setenv("ZX_DATA_DIR", dataDir.path().c_str(), 1);
  ResetShellState();
}

EngineTest::~EngineTest() {
  // Members are destroyed after this body, so the reset still runs with the test's clock, shell
  // and folder in place.
  ResetShellState();
  if (hadDataDir_) {
    setenv("ZX_DATA_DIR", oldDataDir_.c_str(), 1);
  } else {
    unsetenv("ZX_DATA_DIR");
  }
}

}  // namespace zx::test
