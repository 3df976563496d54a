// The locks between programs: a file lock is exclusive between two opens of the file (in two
// programs as in one), never waited for, and dropped by the kernel when its holder dies; the
// data folder's lock is taken on the folder itself, names its holder to the program that comes
// second, which then keeps its temporary files apart, and fails closed: a program that cannot
// lock the folder owns nothing.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/data_folder_lock.h"
#include "platform/replacement_file.h"
#include "tests/support/test_support.h"

namespace {

using zx::DataFolderLock;
using zx::FileLock;

// True while this process works on a data folder it does not own: its temporary names then
// carry its process id.
bool SharesDataFolder() {
  return zx::DataFolderTempName("x") != "x";
}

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
  EXPECT_EQ(second.Error(), 0);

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
  EXPECT_EQ(first.Error(), ENOENT);
  std::filesystem::create_symlink(dir.File("target"), dir.File("link.lck"));
  EXPECT_EQ(first.Acquire(dir.File("link.lck")), FileLock::Result::kFailed);
  EXPECT_EQ(first.Error(), ELOOP);
  EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
  EXPECT_FALSE(first.Held());
}

// The path the lock functions below act on, between the lock's open and its lock.
std::string gRacePath;

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Every way taking a lock ends, with a lock held before on another file, which is given up
// first whatever comes of the new one. Held means the descriptor is open on the file at the
// path and locked against every other open; anything else keeps no descriptor and says why.
TEST(FileLock, EveryWayTakingItEnds) {
  namespace fs = std::filesystem;
  struct Row {
    const char* what;
    std::function<void(const std::string& path, FileLock* other)> make;  // what lies there
    zx::FileLockFunction lock;  // between the open and the lock (nullptr: flock)
    FileLock::Result result;
    int error;
    const char* problem;  // after "<path>: " ("": none)
    bool fileAfter;       // a file at the path afterwards
  };
  const auto nothing = [](const std::string&, FileLock*) {};
  const Row rows[] = {
      {"nothing there", nothing, nullptr, FileLock::Result::kHeld, 0, "", true},
      {"an earlier holder's file",
       [](const std::string& path, FileLock*) { zx::test::WriteFileText(path, "earlier"); },
       nullptr, FileLock::Result::kHeld, 0, "", true},
      {"a file another open holds",
       [](const std::string& path, FileLock* other) {
         ASSERT_EQ(other->Acquire(path), FileLock::Result::kHeld);
       },
       nullptr, FileLock::Result::kBusy, 0, "held by another program", true},
      {"removed by its holder between the open and the lock", nothing,
       [](int fd, int operation) {
         unlink(gRacePath.c_str());
         return flock(fd, operation);
       },
       FileLock::Result::kBusy, 0, "held by another program", false},
      {"another file put in its place between the open and the lock", nothing,
       [](int fd, int operation) {
         unlink(gRacePath.c_str());
         zx::test::WriteFileText(gRacePath, "");
         return flock(fd, operation);
       },
       FileLock::Result::kBusy, 0, "held by another program", true},
      {"a file system without locks", nothing,
       [](int, int) {
         errno = ENOLCK;
         return -1;
       },
       FileLock::Result::kFailed, ENOLCK, "No locks available", true},
      {"a folder that is not there",
       [](const std::string& path, FileLock*) { gRacePath = path + "/none"; }, nullptr,
       FileLock::Result::kFailed, ENOENT, "No such file or directory", false},
      {"a folder", [](const std::string& path, FileLock*) { fs::create_directory(path); }, nullptr,
       FileLock::Result::kFailed, EISDIR, "Is a directory", false},
      {"a symbolic link",
       [](const std::string& path, FileLock*) { fs::create_symlink(path + ".target", path); },
       nullptr, FileLock::Result::kFailed, ELOOP, "Too many levels of symbolic links", false},
  };
  zx::test::TempDir dir;
  const std::string before = dir.File("before.lck");
  FileLock lock;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gRacePath = dir.File("lock" + std::to_string(n++) + ".lck");
    FileLock other;
    row.make(gRacePath, &other);
    const std::string path = gRacePath;
    ASSERT_EQ(lock.Acquire(before), FileLock::Result::kHeld);
    const size_t descriptors = OpenDescriptors();
    const zx::FileLockFunction flockBefore = zx::InstallFileLockFunction(row.lock);
    const FileLock::Result result = lock.Acquire(path);
    zx::InstallFileLockFunction(flockBefore);

    const bool held = row.result == FileLock::Result::kHeld;
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(lock.Held(), held);
    EXPECT_EQ(lock.Error(), row.error);
    EXPECT_EQ(lock.Problem(), *row.problem ? path + ": " + row.problem : "");
    EXPECT_EQ(OpenDescriptors(), descriptors - 1 + (held ? 1 : 0));
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(path)), row.fileAfter);
    FileLock probe;
    EXPECT_EQ(probe.Acquire(before), FileLock::Result::kHeld) << "the lock before was kept";
    probe.Release();
    if (held) {
      struct stat opened {};
      struct stat named {};
      ASSERT_EQ(fstat(lock.Descriptor(), &opened), 0);
      ASSERT_EQ(stat(path.c_str(), &named), 0);
      EXPECT_EQ(opened.st_ino, named.st_ino);
      EXPECT_EQ(probe.Acquire(path), FileLock::Result::kBusy);
    } else {
      EXPECT_EQ(lock.Descriptor(), -1);
    }
    lock.Release();
    EXPECT_FALSE(lock.Held());
  }
}

// The data folder's first program owns it and names itself in the lock file; a second one does
// not own it, reads who does, and gives its temporary files names of their own. A holder that
// is killed keeps nothing: the next program owns the folder.
TEST(DataFolderLock, TheFirstProgramOwnsTheFolderUntilItEndsHoweverItEnds) {
  zx::test::TempDir dir;
  bool held = false;
  const pid_t child = zx::test::ForkHolder(
      [&] {
        static DataFolderLock lock;
        return lock.Acquire(dir.path(), "ZxPar");
      },
      &held);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(held);
  EXPECT_EQ(zx::test::ReadFileText(dir.File("ZxDataFolder.lck")),
            "ZxPar " + std::to_string(child) + "\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.File("ZxDataFolder.lck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "read and written by its user only";

  const std::string pid = std::to_string(getpid());
  DataFolderLock second;
  {
    EXPECT_FALSE(second.Acquire(dir.path(), "ZxUsb"));
    EXPECT_FALSE(second.Owner());
    EXPECT_EQ(second.Holder(), "ZxPar (process " + std::to_string(child) + ")");
    EXPECT_TRUE(SharesDataFolder());
    EXPECT_EQ(zx::DataFolderTempName("ZxLoad.tmp"), "ZxLoad." + pid + ".tmp");
    EXPECT_EQ(zx::DataFolderTempName("ZxFileIO.tmp"), "ZxFileIO." + pid + ".tmp");
    EXPECT_EQ(zx::DataFolderTempName("swap"), "swap." + pid);
    // The holder's file is left as it was.
    EXPECT_EQ(zx::test::ReadFileText(dir.File("ZxDataFolder.lck")),
              "ZxPar " + std::to_string(child) + "\n");
    second.Release();
  }
  EXPECT_FALSE(SharesDataFolder());  // given up with its lock
  EXPECT_EQ(zx::DataFolderTempName("ZxLoad.tmp"), "ZxLoad.tmp");

  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The same lock taken again, now as the owner: it names no holder.
  EXPECT_TRUE(second.Acquire(dir.path(), "ZxUsb"));
  EXPECT_TRUE(second.Owner());
  EXPECT_EQ(second.Holder(), "");
  EXPECT_FALSE(SharesDataFolder());
  EXPECT_EQ(zx::test::ReadFileText(dir.File("ZxDataFolder.lck")), "ZxUsb " + pid + "\n");
}

// The folder itself is locked, so whatever lies at the lock file's name, two programs never
// both own the folder: the first owns it and names itself there where the name can be written
// (nothing is written through a link or into anything but a plain file); the second owns
// nothing and names the first where it can read the name. Once the first has gone, the second
// sees it gone, and the next program owns the folder.
TEST(DataFolderLock, WhateverLiesAtTheLockFilesNameOnlyOneProgramOwnsTheFolder) {
  namespace fs = std::filesystem;
  const bool root = geteuid() == 0;  // permissions do not stop the superuser
  const struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    bool named;  // the holder's name can be written there
  } cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"an earlier holder's file",
       [](const std::string& path) { zx::test::WriteFileText(path, "ZxUsb 1\nand more"); }, true},
      {"a file someone holds locked", [](const std::string&) {},  // locked below
       true},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }, false},
      {"a symbolic link out of the folder",
       [](const std::string& path) { fs::create_symlink(path + ".target", path); }, false},
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       false},
      {"a file this user can not open",
       [](const std::string& path) {
         zx::test::WriteFileText(path, "ZxUsb 1\n");
         fs::permissions(path, fs::perms::none);
       },
       root},
  };
  const std::string self = "ZxPar (process " + std::to_string(getpid()) + ")";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zx::test::TempDir dir;
    const std::string path = dir.File("ZxDataFolder.lck");
    c.make(path);
    FileLock stray;
    if (std::string(c.what) == "a file someone holds locked") {
      ASSERT_EQ(stray.Acquire(path), FileLock::Result::kHeld);
    }
    const auto type = fs::symlink_status(path).type();

    DataFolderLock first;
    ASSERT_TRUE(first.Acquire(dir.path(), "ZxPar"));
    EXPECT_EQ(first.GetState(), DataFolderLock::State::kOwner);
    EXPECT_FALSE(SharesDataFolder());
    if (c.named) {
      EXPECT_EQ(zx::test::ReadFileText(path), "ZxPar " + std::to_string(getpid()) + "\n");
    } else {
      EXPECT_EQ(fs::symlink_status(path).type(), type);  // left as it was
      EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".target")));
    }

    DataFolderLock second;
    EXPECT_FALSE(second.Acquire(dir.path(), "ZxUsb"));
    EXPECT_FALSE(second.Owner());
    EXPECT_EQ(second.GetState(), DataFolderLock::State::kHeldByAnother);
    EXPECT_EQ(second.Holder(), c.named ? self : "another program");
    EXPECT_TRUE(SharesDataFolder());
    EXPECT_TRUE(second.HolderStillHolds());
    EXPECT_TRUE(second.HolderStillHolds());  // looking leaves the lock where it was

    first.Release();
    EXPECT_FALSE(second.HolderStillHolds());
    DataFolderLock next;
    EXPECT_TRUE(next.Acquire(dir.path(), "ZxUsb"));
    // The one that came second sees that the folder has another holder now, where the file
    // names it; where it names nobody, the folder is still in use by "another program".
    EXPECT_EQ(second.HolderStillHolds(), !c.named);
    next.Release();
    second.Release();
    EXPECT_FALSE(SharesDataFolder());
    if (fs::is_regular_file(fs::symlink_status(path))) fs::permissions(path, fs::perms::owner_all);
  }
}

// Started without a standard input, a program's first descriptor is 0: it still owns the folder
// on it, and a program that comes second still reads who holds it; neither keeps it open.
TEST(DataFolderLock, DescriptorZeroServesLikeAnyOther) {
  zx::test::TempDir dir;
  {
    zx::test::ClosedStandardInput closed;
    DataFolderLock first;
    ASSERT_TRUE(first.Acquire(dir.path(), "ZxPar"));
    EXPECT_TRUE(first.Owner());
    EXPECT_TRUE(closed.ZeroOpen()) << "the folder is held on descriptor 0";
    first.Release();
    EXPECT_FALSE(closed.ZeroOpen());
  }
  DataFolderLock first;
  ASSERT_TRUE(first.Acquire(dir.path(), "ZxPar"));
  zx::test::ClosedStandardInput closed;
  DataFolderLock second;
  EXPECT_FALSE(second.Acquire(dir.path(), "ZxUsb"));
  EXPECT_EQ(second.Holder(), "ZxPar (process " + std::to_string(getpid()) + ")");
  EXPECT_TRUE(second.HolderStillHolds());
  EXPECT_FALSE(closed.ZeroOpen());
}

// The same for a lock on a file, and for the sweep of temporary files left by programs that
// ended: the folder read on descriptor 0 is read like any other.
TEST(FileLock, DescriptorZeroServesLikeAnyOther) {
  zx::test::TempDir dir;
  const std::string path = dir.File("ZxUsb.lck");
  zx::test::ClosedStandardInput closed;
  for (const bool removing : {false, true}) {
    SCOPED_TRACE(removing ? "released removing the file" : "released");
    FileLock lock;
    ASSERT_EQ(lock.Acquire(path), FileLock::Result::kHeld);
    EXPECT_TRUE(closed.ZeroOpen());
    FileLock other;
    EXPECT_EQ(other.Acquire(path), FileLock::Result::kBusy);
    if (removing)
      lock.ReleaseRemoving();
    else
      lock.Release();
    EXPECT_FALSE(closed.ZeroOpen());
    EXPECT_EQ(std::filesystem::exists(path), !removing);
    EXPECT_EQ(other.Acquire(path), FileLock::Result::kHeld);
  }
  zx::test::WriteFileText(dir.File("load.7.bin"), "left");
  EXPECT_EQ(zx::RemoveLeftTempFiles(dir.path(), "load.bin"),
            std::vector<std::string>{"load.7.bin"});
  EXPECT_FALSE(closed.ZeroOpen());
}

// A lock file may name a process that ended (an earlier holder's text, where the present one
// could not write its own): the holder is then "another program", never a process that is
// gone.
TEST(DataFolderLock, ALockFileNamingAProcessThatEndedNamesAnotherProgram) {
  zx::test::TempDir dir;
  DataFolderLock first;
  ASSERT_TRUE(first.Acquire(dir.path(), "ZxPar"));
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const struct {
    std::string text;
    std::string holder;
  } cases[] = {
      {"ZxUsb " + std::to_string(ended) + "\n", "another program"},
      {"ZxUsb 0\n", "another program"},
      {"ZxUsb 1\n", "ZxUsb (process 1)"},         // the first process runs as long as the system
      {"ZxUsb 4294967297\n", "another program"},  // beyond any process id
      {"ZxUsb " + std::to_string(getppid()) + "\n",
       "ZxUsb (process " + std::to_string(getppid()) + ")"},
  };
  for (const auto& c : cases) {
    zx::test::WriteFileText(dir.File("ZxDataFolder.lck"), c.text);
    DataFolderLock second;
    EXPECT_FALSE(second.Acquire(dir.path(), "ZxPar"));
    EXPECT_EQ(second.Holder(), c.holder) << c.text;
    EXPECT_TRUE(second.HolderStillHolds());
  }
}

// Where no lock can be had at all (a folder that cannot be opened, a file system without
// locks), the program cannot know that it is alone: it owns nothing, names its temporary files
// as a second program does, and says why.
TEST(DataFolderLock, WhereNoLockCanBeHadTheProgramOwnsNothing) {
  zx::test::TempDir dir;
  const std::string pid = std::to_string(getpid());
  {
    DataFolderLock lock;
    EXPECT_FALSE(lock.Acquire(dir.File("missing/"), "ZxPar"));
    EXPECT_EQ(lock.GetState(), DataFolderLock::State::kUnlocked);
    EXPECT_EQ(lock.Problem(), "No such file or directory");
    EXPECT_TRUE(SharesDataFolder());
    EXPECT_EQ(zx::DataFolderTempName("ZxLoad.tmp"), "ZxLoad." + pid + ".tmp");
    EXPECT_FALSE(lock.HolderStillHolds());
  }
  EXPECT_FALSE(SharesDataFolder());

  // A system without locks: the lock is asked for on the folder itself, exclusive and without
  // waiting, and refused.
  struct Call {
    int operation;
    struct stat locked;  // what the descriptor was open on at the call
    bool open;
  };
  static std::vector<Call> asked;
  asked.clear();
  const zx::FolderLockFunction before = zx::InstallFolderLockFunction([](int fd, int op) -> int {
    Call call{op, {}, false};
    call.open = fstat(fd, &call.locked) == 0;
    asked.push_back(call);
    errno = ENOLCK;
    return -1;
  });
  DataFolderLock lock;
  EXPECT_FALSE(lock.Acquire(dir.path(), "ZxPar"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].operation, LOCK_EX | LOCK_NB);
  struct stat folder {};
  ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
  ASSERT_TRUE(asked[0].open);
  EXPECT_EQ(asked[0].locked.st_ino, folder.st_ino);
  EXPECT_EQ(asked[0].locked.st_dev, folder.st_dev);
  zx::InstallFolderLockFunction(before);
  EXPECT_FALSE(lock.Owner());
  EXPECT_EQ(lock.GetState(), DataFolderLock::State::kUnlocked);
  EXPECT_EQ(lock.Problem(), "No locks available");
  EXPECT_EQ(lock.Holder(), "");
  EXPECT_TRUE(SharesDataFolder());
  EXPECT_FALSE(std::filesystem::exists(dir.File("ZxDataFolder.lck")));  // it names no holder
  // Another program that can lock the folder owns it; this one stays as it is.
  DataFolderLock other;
  EXPECT_TRUE(other.Acquire(dir.path(), "ZxUsb"));
  EXPECT_FALSE(lock.HolderStillHolds());
  other.Release();
  // Tried again once the folder can be locked, it owns it and no longer tells the old problem.
  EXPECT_TRUE(lock.Acquire(dir.path(), "ZxPar"));
  EXPECT_EQ(lock.GetState(), DataFolderLock::State::kOwner);
  EXPECT_EQ(lock.Problem(), "");
}

// The temporary names of every process, and only those, are a name's temporary files.
TEST(DataFolderLock, TheTemporaryNamesOfEveryProcessAndOnlyThose) {
  const struct {
    const char* file;
    const char* name;
    bool is;
  } cases[] = {
      {"ZxLoad.tmp", "ZxLoad.tmp", true},
      {"ZxLoad.4242.tmp", "ZxLoad.tmp", true},
      {"ZxLoad.1.tmp", "ZxLoad.tmp", true},
      {"ZxLoad.1234567890.tmp", "ZxLoad.tmp", true},
      {"swap.77", "swap", true},
      {"ZxLoad.12345678901.tmp", "ZxLoad.tmp", false},  // eleven digits
      {"ZxLoad..tmp", "ZxLoad.tmp", false},
      {"ZxLoad.12a.tmp", "ZxLoad.tmp", false},
      {"ZxLoad.-1.tmp", "ZxLoad.tmp", false},
      {"ZxLoad.+1.tmp", "ZxLoad.tmp", false},
      {"ZxLoad. 1.tmp", "ZxLoad.tmp", false},
      {"ZxLoad.1.tmpx", "ZxLoad.tmp", false},
      {"ZxLoad.1.TMP", "ZxLoad.tmp", false},
      {"zxload.tmp", "ZxLoad.tmp", false},
      {"ZxLoad.tmp~", "ZxLoad.tmp", false},
      {"ZxLoad.tmp.1", "ZxLoad.tmp", false},
      {"xZxLoad.1.tmp", "ZxLoad.tmp", false},
      {"ZxLoad1.tmp", "ZxLoad.tmp", false},
      {"ZxLoad.1tmp", "ZxLoad.tmp", false},
      {"ZxFileIO.1.tmp", "ZxLoad.tmp", false},
      {"swap", "swap.tmp", false},
      {"", "ZxLoad.tmp", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zx::IsDataFolderTempName(c.file, c.name), c.is) << c.file << " of " << c.name;
  // Every name this process gives is one of them.
  for (const char* name : {"ZxLoad.tmp", "ZxFileIO.tmp", "swap"}) {
    zx::test::TempDir dir;
    DataFolderLock holder, second;
    ASSERT_TRUE(holder.Acquire(dir.path(), "ZxPar"));
    EXPECT_TRUE(zx::IsDataFolderTempName(zx::DataFolderTempName(name), name));
    ASSERT_FALSE(second.Acquire(dir.path(), "ZxPar"));
    EXPECT_NE(zx::DataFolderTempName(name), name);
    EXPECT_TRUE(zx::IsDataFolderTempName(zx::DataFolderTempName(name), name));
  }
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

// Taking the folder's lock (which writes the holder's name) and giving it back, again and again,
// leaves the program's descriptors as they were; so does taking a lock that is held again, on
// another folder: the first folder is let go, and another lock owns it.
TEST(DataFolderLockDescriptors, TakingAndGivingBackTheLockLeavesNoDescriptorOpen) {
  zx::test::TempDir dir, other;
  const size_t before = zx::test::FolderNames("/proc/self/fd").size();
  for (int i = 0; i < 3; ++i) {
    DataFolderLock lock;
    ASSERT_TRUE(lock.Acquire(dir.path(), "ZxPar"));
    EXPECT_TRUE(lock.Owner());
  }
  EXPECT_EQ(zx::test::FolderNames("/proc/self/fd").size(), before);
  {
    DataFolderLock lock;
    ASSERT_TRUE(lock.Acquire(dir.path(), "ZxPar"));
    ASSERT_TRUE(lock.Acquire(other.path(), "ZxPar"));
    DataFolderLock next;
    EXPECT_TRUE(next.Acquire(dir.path(), "ZxUsb"));
    EXPECT_FALSE(DataFolderLock().Acquire(other.path(), "ZxUsb"));
  }
  EXPECT_EQ(zx::test::FolderNames("/proc/self/fd").size(), before);
}

// A terminal standing at a name the program reads without knowing what it is (the lock file
// read for its holder's name, a temporary file a save looks at before it removes it) is never
// made the program's controlling terminal, even in a program that leads a session without
// one. The terminal is put at the name by a bind mount, in a mount namespace of a process of
// its own, where the system allows one.
TEST(DataFolderLock, ATerminalAtANameReadIsNeverTakenAsTheProgramsTerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  char terminal[128] = {};
  ASSERT_EQ(::ptsname_r(master, terminal, sizeof terminal), 0);
  zx::test::TempDir dir;
  const struct {
    const char* what;
    std::string name;
    std::function<void()> read;
  } cases[] = {
      {"the lock file, read for its holder's name", dir.File("ZxDataFolder.lck"),
       [&dir] { DataFolderLock().Acquire(dir.path(), "ZxUsb"); }},
      {"a save's temporary file, looked at before it is removed", dir.File(".keep.bin.1-0.tmp"),
       [&dir] { zx::ReplacementFile file(dir.File("keep.bin")); }},
  };
  DataFolderLock holder;
  ASSERT_TRUE(holder.Acquire(dir.path(), "ZxPar"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!std::filesystem::exists(c.name)) zx::test::WriteFileText(c.name, "");
    const std::string said = zx::test::InChildProcess([&c, &terminal]() -> std::string {
      if (::setsid() < 0) return "unsupported: no session of its own";
      if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return "unsupported: no mount namespace of its own";
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(terminal, c.name.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "unsupported: no bind mount";
      c.read();
      return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) >= 0 ? "taken" : "not taken";
    });
    if (said.rfind("unsupported", 0) == 0) {
      ::close(master);
      GTEST_SKIP() << said;
    }
    EXPECT_EQ(said, "not taken");
  }
  ::close(master);
}

// A lock function installed over another gives that one back, so the two can be nested and
// each put back in turn.
TEST(DataFolderLock, InstallingALockFunctionGivesBackTheOneBefore) {
  const zx::FolderLockFunction refuse = [](int, int) -> int {
    errno = ENOLCK;
    return -1;
  };
  const zx::FolderLockFunction plain = [](int fd, int operation) { return ::flock(fd, operation); };
  const zx::FolderLockFunction outer = zx::InstallFolderLockFunction(refuse);
  EXPECT_EQ(zx::InstallFolderLockFunction(plain), refuse);
  EXPECT_EQ(zx::InstallFolderLockFunction(refuse), plain);
  EXPECT_EQ(zx::InstallFolderLockFunction(outer), refuse);
  zx::test::TempDir dir;
  DataFolderLock lock;
  EXPECT_TRUE(lock.Acquire(dir.path(), "ZxPar")) << "the function before is back";
}

}  // namespace
