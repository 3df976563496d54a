#include "platform/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_output.h"
#include "tests/support/test_support.h"

namespace {

using zx::ReplacementFile;
using zx::test::FolderNames;
using zx::test::ReadFileText;
using zx::test::TempDir;
using zx::test::WriteFileText;

TEST(ReplacementFile, TheTargetChangesOnlyOnCommit) {
  TempDir dir;
  WriteFileText(dir.File("t.bin"), "old");
  {
    ReplacementFile file(dir.File("t.bin"));
    ASSERT_TRUE(file.Opened());
    file.Stream() << "abandoned";
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFileText(dir.File("t.bin")), "old");
    // Written beside the target under a hidden name of this process's own.
    EXPECT_EQ(FolderNames(dir.path()),
              (std::vector<std::string>{".t.bin." + std::to_string(getpid()) + "-0.tmp", "t.bin"}));
  }
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
  EXPECT_EQ(ReadFileText(dir.File("t.bin")), "old");

  ReplacementFile file(dir.File("t.bin"));
  file.Stream() << "new";
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(file.ErrorNumber(), 0);
  EXPECT_EQ(ReadFileText(dir.File("t.bin")), "new");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
  // Committed once, it stays committed.
  EXPECT_TRUE(file.Commit());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFileText(dir.File("t.bin")), "new");
}

TEST(ReplacementFile, KeepsThePermissionsAndWritesThroughALink) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0751}, mode_t{04711}}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    WriteFileText(dir.File("data.bin"), "old");
    ASSERT_EQ(chmod(dir.File("data.bin").c_str(), mode), 0);
    ASSERT_EQ(symlink("data.bin", dir.File("link.bin").c_str()), 0);
    ReplacementFile file(dir.File("link.bin"));
    file.Stream() << "new";
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bin")));
    EXPECT_EQ(ReadFileText(dir.File("data.bin")), "new");
    struct stat st {};
    ASSERT_EQ(stat(dir.File("data.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

// A committed file kept after its commit leaves alone the next file written to the same target,
// which may take the same temporary name.
TEST(ReplacementFile, ACommittedFileLeavesTheNextOneAlone) {
  TempDir dir;
  auto first = std::make_unique<ReplacementFile>(dir.File("t.bin"));
  first->Stream() << "first";
  ASSERT_TRUE(first->Commit());
  ReplacementFile second(dir.File("t.bin"));
  ASSERT_EQ(second.TemporaryPath(), first->TemporaryPath());
  second.Stream() << "second";
  first.reset();
  ASSERT_TRUE(second.Commit());
  EXPECT_EQ(ReadFileText(dir.File("t.bin")), "second");
}

// Names already taken are passed over, a hundred at most: the hundred and first is not tried,
// and none of the files that hold those names is touched.
TEST(ReplacementFile, TakenTemporaryNamesArePassedOverAHundredAtMost) {
  for (const int taken : {99, 100}) {
    SCOPED_TRACE(taken);
    TempDir dir;
    const std::string stem = dir.File(".t.bin." + std::to_string(getpid()) + "-");
    for (int i = 0; i < taken; ++i)
      WriteFileText(stem + std::to_string(i) + ".tmp", "taken");
    {
      ReplacementFile file(dir.File("t.bin"));
      EXPECT_EQ(file.Opened(), taken < 100);
      EXPECT_EQ(file.TemporaryPath(), taken < 100 ? stem + "99.tmp" : "");
      EXPECT_EQ(file.ErrorNumber(), taken < 100 ? 0 : EEXIST);
      EXPECT_EQ(file.Stream().good(), taken < 100);
      file.Stream() << "new";
      EXPECT_EQ(file.Commit(), taken < 100);
    }
    EXPECT_EQ(FolderNames(dir.path()).size(), static_cast<size_t>(taken) + (taken < 100));
    for (int i = 0; i < taken; ++i)
      EXPECT_EQ(ReadFileText(stem + std::to_string(i) + ".tmp"), "taken") << i;
  }
}

// A link whose file is gone is replaced by the file written; a link to a file is written
// through (above).
TEST(ReplacementFile, ALinkToNothingIsReplacedByTheFile) {
  TempDir dir;
  ASSERT_EQ(symlink("gone.bin", dir.File("link.bin").c_str()), 0);
  ReplacementFile file(dir.File("link.bin"));
  ASSERT_TRUE(file.Opened());
  file.Stream() << "new";
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("link.bin")));
  EXPECT_EQ(ReadFileText(dir.File("link.bin")), "new");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"link.bin"});
}

// A program started with its standard input closed gets descriptor 0 for the first file it
// opens: a file given up unwritten gives that descriptor back too.
TEST(ReplacementFile, AFileOnDescriptorZeroIsClosedWhenGivenUp) {
  TempDir dir;
  zx::test::ClosedStandardInput closed;
  {
    ReplacementFile file(dir.File("t.bin"));
    ASSERT_TRUE(file.Opened());
    ASSERT_TRUE(closed.ZeroOpen()) << "the file did not take descriptor 0";
    file.Stream() << "abandoned";
  }
  EXPECT_FALSE(closed.ZeroOpen()) << "descriptor 0 left open";
  EXPECT_TRUE(FolderNames(dir.path()).empty());
}

// A file that was not there before is made as any new file is: read and write for all, less
// what the user's mask takes away.
TEST(ReplacementFile, ANewFileHasTheModeTheUsersMaskLeaves) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    const mode_t before = ::umask(mask);
    ReplacementFile file(dir.File("new.bin"));
    file.Stream() << "new";
    const bool committed = file.Commit();
    ::umask(before);
    ASSERT_TRUE(committed);
    struct stat st {};
    ASSERT_EQ(stat(dir.File("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  }
}

// Small pieces are gathered and large ones go straight to the file: whatever their sizes,
// the file holds them in order.
TEST(ReplacementFile, PiecesOfEverySizeArriveInOrder) {
  TempDir dir;
  std::string want;
  {
    ReplacementFile file(dir.File("t.bin"));
    ASSERT_TRUE(file.Opened());
    auto put = [&](const std::string& piece) {
      file.Stream().write(piece.data(), static_cast<std::streamsize>(piece.size()));
      want += piece;
    };
    for (const size_t size : {size_t{1}, size_t{70000}, size_t{3}, size_t{65536}, size_t{65535},
                              size_t{300000}, size_t{2}}) {
      std::string piece(size, '\0');
      for (size_t i = 0; i < size; ++i)
        piece[i] = static_cast<char>('a' + (want.size() + i) % 26);
      put(piece);
    }
    for (int i = 0; i < 5000; ++i)
      put(std::to_string(i) + "\n");
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_TRUE(ReadFileText(dir.File("t.bin")) == want);
}

// A write the file system refuses shows in the stream and in the error number.
TEST(FileOutput, AFullDiskIsReported) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  {
    zx::FileOutput out(fd);
    out << "small";
    EXPECT_EQ(out.Buffer().ErrorNumber(), 0);
    const std::string large(200000, 'x');
    out.write(large.data(), static_cast<std::streamsize>(large.size()));
    EXPECT_TRUE(out.bad());
    EXPECT_FALSE(out.Buffer().Flush());
    EXPECT_EQ(out.Buffer().ErrorNumber(), ENOSPC);
  }
  close(fd);
}

// An interruption some earlier call left in errno is not taken for this write's: the bytes go
// out once. (On a pipe that takes no more than it holds, so a write repeated shows.)
TEST(FileOutput, AnEarlierInterruptionIsNotThisWrites) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  {
    zx::FileOutput out(ends[1]);
    out << "abc";
    errno = EINTR;
    EXPECT_TRUE(out.Buffer().Flush());
  }
  char got[16] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got - 1), 3);
  EXPECT_STREQ(got, "abc");
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(ReplacementFile, AMissingFolderIsReported) {
  TempDir dir;
  ReplacementFile file(dir.File("missing/t.bin"));
  EXPECT_FALSE(file.Opened());
  EXPECT_EQ(file.ErrorNumber(), ENOENT);
  EXPECT_EQ(file.TemporaryPath(), "");
  EXPECT_FALSE(file.Stream() << "lost") << "the stream refuses what it is given";
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.ErrorNumber(), ENOENT) << "the refusal's own error is kept";
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
}

// A file the file system stops taking (here past the process's file size limit) is no
// replacement: the target keeps its old contents and nothing else is left in its folder, both
// when the refused bytes were still buffered at the close and when they went out before it.
TEST(ReplacementFile, AFileTheFileSystemRefusesKeepsTheOldTarget) {
  struct Case {
    const char* what;
    size_t bytes;
  };
  const Case cases[] = {{"buffered until the close", 10000}, {"written out before it", 3 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileText(dir.File("t.bin"), "old");
    bool committed = true;
    int error = 0;
    {
      ReplacementFile file(dir.File("t.bin"));
      ASSERT_TRUE(file.Opened());
      // No output of the test's own while the limit holds: only the writes of the file.
      rlimit before{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
      const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
      rlimit small = before;
      small.rlim_cur = 4096;
      setrlimit(RLIMIT_FSIZE, &small);
      const std::string text(c.bytes, 'x');
      file.Stream().write(text.data(), static_cast<std::streamsize>(text.size()));
      committed = file.Commit();
      error = file.ErrorNumber();
      setrlimit(RLIMIT_FSIZE, &before);
      signal(SIGXFSZ, previous);
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(ReadFileText(dir.File("t.bin")), "old");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
  }
}

// A disk that cannot take the file's data (its sync fails) leaves the target as it was.
// A file the disk cannot sync, or that cannot be closed after (a network file system reports
// a failed write-back only there), is no replacement either.
TEST(ReplacementFile, AFileTheDiskCannotSyncOrCloseKeepsTheOldTarget) {
  const struct {
    const char* what;
    zx::SyncFunction sync;
    int error;
  } cases[] = {
      {"the sync fails",
       [](int) {
         errno = EIO;
         return -1;
       },
       EIO},
      {"the close fails", [](int fd) { return ::close(fd); }, EBADF},  // closed before its close
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileText(dir.File("t.bin"), "old");
    struct Restore {
      zx::SyncFunction previous;
      ~Restore() { zx::InstallSyncFunction(previous); }
    } restore{zx::InstallSyncFunction(c.sync)};
    {
      ReplacementFile file(dir.File("t.bin"));
      file.Stream() << "new";
      EXPECT_FALSE(file.Commit());
      EXPECT_EQ(file.ErrorNumber(), c.error);
    }
    EXPECT_EQ(ReadFileText(dir.File("t.bin")), "old");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
  }
}

}  // namespace
