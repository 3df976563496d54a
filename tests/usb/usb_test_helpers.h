// Small helpers of the USB tests: an environment variable for a scope, the log lines with their
// levels, and the check that units were claimed only under the lock file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/sim_usb_bus.h"
#include "tests/support/test_support.h"

namespace zx::test {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Every unit was claimed only while a program held the lock file of the unit search.
inline void ExpectClaimsUnderTheLock(SimUsbBus& bus) {
  for (size_t i = 0; i < bus.UnitCount(); ++i)
    EXPECT_EQ(bus.Unit(i).Stats().claimsOutsideLock, 0u) << "unit " << i;
}

// The log lines as "level: text".
inline std::vector<std::string> LeveledLines(const TestShell& shell) {
  std::vector<std::string> lines;
  for (const ShellEvent& e : shell.events)
    if (e.kind == ShellEvent::kLog) lines.push_back(std::to_string(e.value) + ": " + e.text);
  return lines;
}

}  // namespace zx::test
