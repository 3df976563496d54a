#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/folders.h"
#include "tests/support/test_support.h"

namespace {

// Where the data folder and the USB lock's folder lie, from each variable that decides it;
// the data folder is made on first use.
TEST(Folders, EachFolderComesFromTheVariableThatDecidesIt) {
  zx::test::TempDir tmp;
  const std::string own = tmp.path() + "own/data";
  const std::string xdg = tmp.path() + "xdg";
  const std::string home = tmp.path() + "home";
  const std::string runtime = tmp.path() + "run/user";
  const std::string runtimeSlash = runtime + "/";
  const std::string product = "Kestrelon Rizirired Corp./Zentrix-R7PL_USB/";
  const struct {
    const char* what;
    const char *dataDir, *dataHome, *home, *runtimeDir;  // nullptr: unset
    std::string data, documents;
  } cases[] = {
      {"the program's own variable first", own.c_str(), xdg.c_str(), home.c_str(), nullptr,
       own + "/", own + "/"},
      {"then the user's data home", nullptr, xdg.c_str(), home.c_str(), nullptr,
       xdg + "/" + product, xdg + "/" + product},
      {"then the home folder", nullptr, nullptr, home.c_str(), nullptr,
       home + "/.local/share/" + product, home + "/.local/share/" + product},
      {"an empty variable counts as unset", "", "", home.c_str(), "",
       home + "/.local/share/" + product, home + "/.local/share/" + product},
      {"the lock in the runtime folder", own.c_str(), nullptr, home.c_str(), runtime.c_str(),
       own + "/", runtime + "/"},
      {"a runtime folder given with its slash", own.c_str(), nullptr, home.c_str(),
       runtimeSlash.c_str(), own + "/", runtime + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zx::test::ScopedEnv dataDir("ZX_DATA_DIR", c.dataDir);
    zx::test::ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    zx::test::ScopedEnv homeDir("HOME", c.home);
    zx::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", c.runtimeDir);
    std::string error;
    EXPECT_EQ(zx::DataFolder(&error), c.data);
    EXPECT_TRUE(error.empty()) << error;
    struct stat st {};
    EXPECT_EQ(stat(c.data.c_str(), &st), 0);
    EXPECT_EQ(zx::DocumentsFolder(), c.documents);
  }
}

TEST(Folders, ProgramAndCurrentFoldersEndWithSlash) {
  EXPECT_EQ(zx::ProgramFolder().back(), '/');
  EXPECT_EQ(zx::CurrentFolder().back(), '/');
  EXPECT_FALSE(zx::OsDescription().empty());
}

}  // namespace
