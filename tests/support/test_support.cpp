#include "tests/support/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zx::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zxtest.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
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

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool SetTestEnvironmentDefaults() {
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
    oldDataDir_ = old;
  }
  setenv("ZX_DATA_DIR", dataDir.path().c_str(), 1);
  ResetShellState();
}

EngineTest::~EngineTest() {
  ResetShellState();
  if (hadDataDir_) {
    setenv("ZX_DATA_DIR", oldDataDir_.c_str(), 1);
  } else {
    unsetenv("ZX_DATA_DIR");
  }
}

}  // namespace zx::test
