// The locks between programs: a file lock is exclusive between two opens of the file (in two
// programs as in one), never waited for, and dropped by the kernel when its holder dies; the
// data folder's lock names its holder to the program that comes second, which then keeps its
// temporary files apart.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/data_folder_lock.h"
#include "tests/support/test_support.h"

namespace {

using zx::DataFolderLock;
using zx::FileLock;

TEST(FileLock, IsExclusiveNeverWaitsAndIsReleasedWithOrWithoutItsFile) {
  zx::test::TempDir dir;
  const std::string path = dir.File("a.lck");
  FileLock first, second;
  ASSERT_EQ(first.Acquire(path), FileLock::Result::kHeld);
  EXPECT_TRUE(first.Held());
  EXPECT_GE(first.Descriptor(), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // private to the user

  EXPECT_EQ(second.Acquire(path), FileLock::Result::kBusy);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Descriptor(), -1);
  EXPECT_EQ(second.Problem(), path + ": held by another program");

  first.Release();  // the file stays
  EXPECT_FALSE(first.Held());
  EXPECT_TRUE(std::filesystem::exists(path));
  ASSERT_EQ(second.Acquire(path), FileLock::Result::kHeld);
  EXPECT_TRUE(second.Problem().empty());
  second.ReleaseRemoving();
  EXPECT_FALSE(second.Held());
  EXPECT_FALSE(std::filesystem::exists(path));

  // What cannot be locked says why; a symbolic link is never followed.
  EXPECT_EQ(first.Acquire(dir.File("missing/a.lck")), FileLock::Result::kFailed);
  EXPECT_EQ(first.Problem(), dir.File("missing/a.lck") + ": No such file or directory");
  std::filesystem::create_symlink(dir.File("target"), dir.File("link.lck"));
  EXPECT_EQ(first.Acquire(dir.File("link.lck")), FileLock::Result::kFailed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
  EXPECT_FALSE(first.Held());
}

// The data folder's first program owns it and names itself in the lock file; a second one does
// not own it, reads who does, and gives its temporary files names of their own. A holder that
// is killed keeps nothing: the next program owns the folder.
TEST(DataFolderLock, TheFirstProgramOwnsTheFolderUntilItEndsHoweverItEnds) {
  zx::test::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DataFolderLock lock;
    const char answer = lock.Acquire(dir.path(), "ZxPar") ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    for (;;)
      pause();
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(zx::test::ReadFileText(dir.File("ZxDataFolder.lck")),
            "ZxPar " + std::to_string(child) + "\n");

  const std::string pid = std::to_string(getpid());
  {
    DataFolderLock second;
    EXPECT_FALSE(second.Acquire(dir.path(), "ZxUsb"));
    EXPECT_FALSE(second.Owner());
    EXPECT_EQ(second.Holder(), "ZxPar (process " + std::to_string(child) + ")");
    EXPECT_TRUE(zx::SharesDataFolder());
    EXPECT_EQ(zx::DataFolderTempName("ZxLoad.tmp"), "ZxLoad." + pid + ".tmp");
    EXPECT_EQ(zx::DataFolderTempName("ZxFileIO.tmp"), "ZxFileIO." + pid + ".tmp");
    EXPECT_EQ(zx::DataFolderTempName("swap"), "swap." + pid);
    // The holder's file is left as it was.
    EXPECT_EQ(zx::test::ReadFileText(dir.File("ZxDataFolder.lck")),
              "ZxPar " + std::to_string(child) + "\n");
  }
  EXPECT_FALSE(zx::SharesDataFolder());  // given up with its lock
  EXPECT_EQ(zx::DataFolderTempName("ZxLoad.tmp"), "ZxLoad.tmp");

  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  DataFolderLock next;
  EXPECT_TRUE(next.Acquire(dir.path(), "ZxUsb"));
  EXPECT_TRUE(next.Owner());
  EXPECT_EQ(next.Holder(), "");
  EXPECT_FALSE(zx::SharesDataFolder());
  EXPECT_EQ(zx::test::ReadFileText(dir.File("ZxDataFolder.lck")), "ZxUsb " + pid + "\n");
  next.Release();
  // A folder that cannot hold the lock at all: nobody can hold it, the program owns its state.
  EXPECT_TRUE(next.Acquire(dir.File("missing/"), "ZxPar"));
  EXPECT_FALSE(zx::SharesDataFolder());
}

TEST(DataFolderLock, TheHolderIsNamedOnlyFromALockFileOfTheHoldersForm) {
  const struct {
    std::string contents;
    const char* holder;
  } cases[] = {
      {"ZxPar 4242\n", "ZxPar (process 4242)"},
      {"Zx_Usb-2.1 1\n", "Zx_Usb-2.1 (process 1)"},
      {std::string(32, 'a') + " 1234567890\n",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa (process 1234567890)"},
      {"", "another program"},
      {"ZxPar 4242", "another program"},                   // cut before its end
      {"ZxPar\n", "another program"},                      // no process
      {" 4242\n", "another program"},                      // no name
      {"ZxPar \n", "another program"},                     // an empty process id
      {"ZxPar 42a\n", "another program"},                  // not a number
      {"ZxPar 12345678901\n", "another program"},          // eleven digits
      {std::string(33, 'a') + " 1\n", "another program"},  // a name too long
      {"Zx Par 1\n", "another program"},                   // two blanks
      {"Zx/Par 1\n", "another program"},                   // not a name's character
      {"ZxPar 1\n\n", "another program"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zx::DataFolderHolderText(c.contents), c.holder) << c.contents;
}

}  // namespace
