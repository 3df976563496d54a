// A private data folder for a fuzz target's temporary files: ZX_DATA_DIR points at a new
// folder under /tmp, removed with its contents when the process exits.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace zx::fuzz {

inline const std::string& PrivateDataFolder() {
  static const std::string folder = [] {
    static char name[] = "/tmp/zx-fuzz-XXXXXX";
    if (!mkdtemp(name)) abort();
    setenv("ZX_DATA_DIR", name, 1);
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(name, ec);
    });
    return std::string(name);
  }();
  return folder;
}

}  // namespace zx::fuzz
