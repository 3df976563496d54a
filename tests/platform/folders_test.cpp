#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/folders.h"
#include "tests/support/test_support.h"

namespace {

TEST(Folders, DataFolderHonoursOverrideAndCreatesIt) {
  zx::test::TempDir tmp;
  const std::string wanted = tmp.path() + "a/b";
  setenv("ZX_DATA_DIR", wanted.c_str(), 1);
  std::string error;
  EXPECT_EQ(zx::DataFolder(&error), wanted + "/");
  EXPECT_TRUE(error.empty()) << error;
  struct stat st {};
  EXPECT_EQ(stat(wanted.c_str(), &st), 0);
  unsetenv("ZX_DATA_DIR");
}

TEST(Folders, DataFolderDefaultsUnderXdgDataHome) {
  zx::test::TempDir tmp;
  unsetenv("ZX_DATA_DIR");
  setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
  EXPECT_EQ(zx::DataFolder(), tmp.path() + "Kestrelon Rizirired Corp./Zentrix-R7PL_USB/");
  unsetenv("XDG_DATA_HOME");
}

TEST(Folders, ProgramAndCurrentFoldersEndWithSlash) {
  EXPECT_EQ(zx::ProgramFolder().back(), '/');
  EXPECT_EQ(zx::CurrentFolder().back(), '/');
  EXPECT_FALSE(zx::OsDescription().empty());
}

}  // namespace
