#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/folders.h"
#include "tests/support/test_support.h"

namespace {

// What `what` answers when run by a user whom a folder's permissions bind: the tests' own user,
// or, where the tests run with privileges that pass over permissions, a child process that gave
// them up. The folders on the way must be open to that user.
std::string AsUnprivileged(const std::function<std::string()>& what) {
  if (::geteuid() != 0) return what();
  return zx::test::InChildProcess([&what]() -> std::string {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "the privileges could not be given up";
    return what();
  });
}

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

// The program's folder is the one its executable lies in, wherever it was started from; the
// current folder is where it runs now. Both end with a slash.
TEST(Folders, TheProgramFolderIsTheExecutablesWhereverTheProgramRuns) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string own = exe.substr(0, exe.rfind('/') + 1);
  const std::string before = std::filesystem::current_path().string();
  zx::test::TempDir tmp;
  const std::string elsewhere = std::filesystem::canonical(tmp.path()).string() + "/";
  ASSERT_NE(elsewhere, own);
  ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
  const std::string program = zx::ProgramFolder(), current = zx::CurrentFolder();
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(program, own);
  EXPECT_EQ(current, elsewhere);
  EXPECT_EQ(zx::CurrentFolder(), before + "/");
}

// The system's description is what the system says of itself: its name, its release and its
// machine, each as uname gives it.
TEST(Folders, TheSystemIsDescribedByItsNameReleaseAndMachine) {
  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  ASSERT_NE(u.release[0], '\0');
  EXPECT_EQ(zx::OsDescription(), std::string(u.sysname) + " " + u.release + " " + u.machine);
}

// Run from a folder that has since been removed, the current folder is named relatively; it is
// never taken for the root.
TEST(Folders, ACurrentFolderThatWasRemovedIsNamedRelatively) {
  const std::string before = std::filesystem::current_path().string();
  std::string current;
  {
    zx::test::TempDir tmp;
    const std::string gone = tmp.File("gone");
    ASSERT_TRUE(std::filesystem::create_directory(gone));
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    current = zx::CurrentFolder();
    ASSERT_EQ(::chdir(before.c_str()), 0);
  }
  EXPECT_EQ(current, "./");
}

// Every folder of a path is made, 0700, those there already kept; a path is refused when it
// is empty, when a file stands in for one of its folders or for itself, or when a folder on the
// way cannot be written.
TEST(Folders, MakeFoldersMakesEveryFolderOfAPath) {
  zx::test::TempDir tmp;
  zx::test::WriteFileText(tmp.File("file"), "x");
  ASSERT_TRUE(std::filesystem::create_directory(tmp.File("locked")));
  const struct {
    const char* what;
    std::string path;
    bool made;
  } cases[] = {
      {"three new folders", tmp.File("a/b/c"), true},
      {"with a trailing slash", tmp.File("d/e/"), true},
      {"folders there already", tmp.File("a/b"), true},
      {"one more under them", tmp.File("a/b/c/f"), true},
      {"an empty path", "", false},
      {"a file for a folder on the way", tmp.File("file/g"), false},
      {"a file for the folder itself", tmp.File("file"), false},
      {"a folder that cannot be written on the way", tmp.File("locked/h/i"), false},
  };
  ASSERT_EQ(::chmod(tmp.File("locked").c_str(), 0500), 0);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path.find("locked") != std::string::npos) {
      EXPECT_EQ(AsUnprivileged([&] { return zx::MakeFolders(c.path) ? "made" : "refused"; }),
                "refused");
      continue;
    }
    EXPECT_EQ(zx::MakeFolders(c.path), c.made);
    if (!c.made) continue;
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  ::chmod(tmp.File("locked").c_str(), 0700);
}

// A data folder that cannot be made says which and why: the first refusal on the way.
TEST(Folders, ADataFolderThatCannotBeMadeSaysWhy) {
  zx::test::TempDir tmp;
  zx::test::WriteFileText(tmp.File("file"), "x");
  ASSERT_TRUE(std::filesystem::create_directory(tmp.File("locked")));
  ASSERT_EQ(::chmod(tmp.File("locked").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const struct {
    std::string folder;
    int error;
  } cases[] = {
      {tmp.File("file/data"), ENOTDIR},
      {tmp.File("locked/data/more"), EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    zx::test::ScopedEnv dataDir("ZX_DATA_DIR", c.folder.c_str());
    EXPECT_EQ(
        AsUnprivileged([] {
          std::string error;
          return zx::DataFolder(&error) + "\n" + error;
        }),
        c.folder + "/\ncannot create the data folder " + c.folder + "/: " + std::strerror(c.error));
  }
  ::chmod(tmp.File("locked").c_str(), 0700);
}

}  // namespace
