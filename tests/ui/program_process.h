// Starts a real program (ZxPar or ZxUsb) in a process of its own, as a user starts it: on the
// simulated programmer, offscreen, with `dataDir` as its data folder, configuration home and
// runtime folder (where the USB build keeps the lock file of its unit search).
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

namespace zx::test {

// Returns posix_spawn's result (0 when the program started) and its process id in *pid.
inline int SpawnProgram(const std::string& program, const std::string& dataDir, pid_t* pid) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZX_DATA_DIR=", 0) != 0 && entry.rfind("ZX_LINK=", 0) != 0 &&
        entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
      environment.push_back(entry);
  }
  environment.push_back("ZX_DATA_DIR=" + dataDir);
  environment.push_back("XDG_CONFIG_HOME=" + dataDir);
  environment.push_back("XDG_RUNTIME_DIR=" + dataDir);
  environment.push_back("ZX_LINK=sim");
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  return posix_spawn(pid, argv[0], nullptr, nullptr, argv, envp.data());
}

}  // namespace zx::test
