#include "platform/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/file_output.h"
#include "tests/support/test_support.h"

namespace {

using zx::ReplacementFile;
using zx::test::FolderNames;
using zx::test::ReadFileText;
using zx::test::TempDir;
using zx::test::WriteFileText;

// How many descriptors the process has open.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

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

// Names that running writers hold are passed over, a hundred at most: the hundred and first is
// not tried, and none of the files that hold those names is touched.
TEST(ReplacementFile, TakenTemporaryNamesArePassedOverAHundredAtMost) {
  for (const int taken : {99, 100}) {
    SCOPED_TRACE(taken);
    TempDir dir;
    const std::string stem = dir.File(".t.bin." + std::to_string(getpid()) + "-");
    std::vector<std::unique_ptr<zx::FileLock>> writers;
    for (int i = 0; i < taken; ++i) {
      WriteFileText(stem + std::to_string(i) + ".tmp", "taken");
      writers.push_back(std::make_unique<zx::FileLock>());
      ASSERT_EQ(writers.back()->Acquire(stem + std::to_string(i) + ".tmp"),
                zx::FileLock::Result::kHeld);
    }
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

// A save killed half way (here a program killed while it wrote the replacement of a 512 KiB
// file) leaves the old file whole and its temporary file behind; the next save of that file
// removes it, whichever program left it, and leaves alone the temporary file of a program that
// still writes the same file, and every file of another name.
TEST(ReplacementFile, TheNextSaveRemovesWhatAKilledSaveLeftAndKeepsARunningOnes) {
  TempDir dir;
  const std::string target = dir.File("keep.bin");
  const std::string old(512 << 10, 'o');
  WriteFileText(target, old);
  // A program that begins to write the file and stops half way, until it is killed.
  const auto writer = [&target](bool* held) {
    return zx::test::ForkHolder(
        [&target] {
          auto* file = new ReplacementFile(target);  // never ends: the process is killed
          const std::string part(200 << 10, 'n');
          file->Stream().write(part.data(), static_cast<std::streamsize>(part.size()));
          return file->Opened() && file->Stream().flush().good();
        },
        held);
  };
  const auto tempOf = [](pid_t pid) { return ".keep.bin." + std::to_string(pid) + "-0.tmp"; };
  const auto stop = [](pid_t pid) {
    ::kill(pid, SIGKILL);
    return ::waitpid(pid, nullptr, 0) == pid;
  };
  // Names that are not this file's temporary files, left by nobody.
  const std::vector<std::string> others = {".keep.bin.tmp", ".keep.bin.12-x.tmp",
                                           "keep.bin.12-0.tmp", ".keep.bin.12-0.tmp.bak",
                                           ".other.bin.12-0.tmp"};
  for (const std::string& name : others)
    WriteFileText(dir.File(name), "other");

  bool held = false;
  const pid_t killed = writer(&held);
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(held);
  ASSERT_TRUE(stop(killed));
  EXPECT_TRUE(ReadFileText(target) == old) << "the old file is whole";
  EXPECT_EQ(std::filesystem::file_size(dir.File(tempOf(killed))), size_t{200} << 10);

  const pid_t running = writer(&held);
  ASSERT_GT(running, 0);
  ASSERT_TRUE(held);
  const size_t descriptors = OpenDescriptors();
  {
    ReplacementFile file(target);
    file.Stream() << "new";
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor of the save or its sweep left open";
  EXPECT_EQ(ReadFileText(target), "new");
  std::vector<std::string> expected = others;
  expected.push_back(tempOf(running));
  expected.push_back("keep.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(dir.path()), expected) << "the killed program's file is gone";

  // Once the other program has ended too, the next save removes its file.
  ASSERT_TRUE(stop(running));
  ReplacementFile again(target);
  again.Stream() << "again";
  ASSERT_TRUE(again.Commit());
  expected.erase(std::find(expected.begin(), expected.end(), tempOf(running)));
  EXPECT_EQ(FolderNames(dir.path()), expected);
  EXPECT_EQ(ReadFileText(target), "again");
}

// A save removes only its own target's temporary files: the names of this program's own form,
// of any process and attempt, and no other.
TEST(ReplacementFile, ATargetsTemporaryNamesAreThoseItsWritersGive) {
  const struct {
    const char* file;
    bool is;
    const char* name = "keep.bin";
  } cases[] = {
      {".keep.bin.4242-0.tmp", true},
      {".k.4242-0.tmp", true, "k"},  // a name shorter than ".tmp"
      {".k.-.tmp", false, "k"},
      {".k.tmp", false, "k"},
      {".keep.bin.1-99.tmp", true},
      {".keep.bin.1234567890-1234567890.tmp", true},
      {".keep.bin.12345678901-0.tmp", false},  // eleven digits
      {".keep.bin.1-12345678901.tmp", false},
      {".keep.bin.-0.tmp", false},
      {".keep.bin.1-.tmp", false},
      {".keep.bin.1-0-0.tmp", false},
      {".keep.bin.1x-0.tmp", false},
      {".keep.bin.1-0.tm", false},
      {".keep.bin.1-0.tmpx", false},
      {"keep.bin.1-0.tmp", false},
      {"..keep.bin.1-0.tmp", false},
      {".keep.bin1-0.tmp", false},
      {".keep.bi.1-0.tmp", false},
      {".xkeep.bin.1-0.tmp", false},
      {".keep.bin.tmp", false},
      {".keep.bin.", false},
      {"keep.bin", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zx::IsReplacementTempName(c.file, c.name), c.is) << c.file;
}

// What may come between the making of the temporary file and its lock: another program's sweep
// takes the file (it found it unheld), and the writer gives that name up and takes the next; or
// the file system takes no locks, and the file is written unlocked (nothing can tell whether its
// writer runs, so no sweep removes it). Either way the save goes through whole.
TEST(ReplacementFile, WhatComesBetweenTheMakingAndTheLockLeavesTheSaveWhole) {
  static std::string swept;
  const struct {
    const char* what;
    zx::FileLockFunction lock;
    int attempt;  // of the name written
    bool sweeps;
  } cases[] = {
      {"swept before its lock",
       [](int fd, int operation) {
         if (swept.empty()) {  // the first file made is swept away before the lock
           char link[64];
           std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
           swept = std::filesystem::read_symlink(link).string();
           ::unlink(swept.c_str());
         }
         return ::flock(fd, operation);
       },
       1, true},
      {"no locks",
       [](int, int) {
         errno = ENOLCK;
         return -1;
       },
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    swept.clear();
    struct Restore {
      zx::FileLockFunction previous;
      ~Restore() { zx::InstallFileLockFunction(previous); }
    } restore{zx::InstallFileLockFunction(c.lock)};
    const std::string stem = dir.File(".t.bin." + std::to_string(getpid()) + "-");
    ReplacementFile file(dir.File("t.bin"));
    ASSERT_TRUE(file.Opened());
    EXPECT_EQ(swept, c.sweeps ? stem + "0.tmp" : "");
    EXPECT_EQ(file.TemporaryPath(), stem + std::to_string(c.attempt) + ".tmp");
    file.Stream() << "new";
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileText(dir.File("t.bin")), "new");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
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
// opens: a file given up unwritten gives that descriptor back too, and the one it writes
// through.
TEST(ReplacementFile, AFileOnDescriptorZeroIsClosedWhenGivenUp) {
  TempDir dir;
  zx::test::ClosedStandardInput closed;
  const size_t descriptors = OpenDescriptors();
  {
    ReplacementFile file(dir.File("t.bin"));
    ASSERT_TRUE(file.Opened());
    ASSERT_TRUE(closed.ZeroOpen()) << "the file did not take descriptor 0";
    file.Stream() << "abandoned";
  }
  EXPECT_FALSE(closed.ZeroOpen()) << "descriptor 0 left open";
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the stream's own descriptor left open";
  EXPECT_TRUE(FolderNames(dir.path()).empty());

  // The sweep of what writers that ended left reads the folder on descriptor 0 as on any
  // other, and the file made after it takes descriptor 0 again and holds it until it is done.
  WriteFileText(dir.File(".t.bin.1-0.tmp"), "left");
  {
    ReplacementFile file(dir.File("t.bin"));
    ASSERT_TRUE(file.Opened());
    EXPECT_TRUE(closed.ZeroOpen());
    file.Stream() << "new";
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_FALSE(closed.ZeroOpen()) << "descriptor 0 left open";
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
  EXPECT_EQ(ReadFileText(dir.File("t.bin")), "new");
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

// Small pieces are gathered and large ones go straight to the file; a piece larger than the
// room left sends what is gathered first. Whatever their sizes, every write is whole and the
// file holds them in order.
TEST(ReplacementFile, PiecesOfEverySizeArriveInOrder) {
  TempDir dir;
  std::string want;
  {
    ReplacementFile file(dir.File("t.bin"));
    ASSERT_TRUE(file.Opened());
    auto put = [&](const std::string& piece) {
      file.Stream().write(piece.data(), static_cast<std::streamsize>(piece.size()));
      EXPECT_TRUE(file.Stream().good()) << "after " << want.size() << " + " << piece.size();
      want += piece;
    };
    for (const size_t size : {size_t{1}, size_t{70000}, size_t{3}, size_t{65536}, size_t{65535},
                              size_t{300000}, size_t{2}, size_t{40000}, size_t{40000}}) {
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

// Characters put one at a time (put, or << of a char) fill the buffer and go on past it, in
// order, however many times it fills; an end-of-file put asks for a flush and writes nothing.
// A put the file refuses fails the stream.
TEST(FileOutput, CharactersPutOneByOneArriveInOrder) {
  struct Buffer : zx::FileOutputBuffer {
    using zx::FileOutputBuffer::FileOutputBuffer;
    using zx::FileOutputBuffer::overflow;
  };
  TempDir dir;
  const int fd = ::open(dir.File("put.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string want;
  {
    Buffer buffer(fd);
    std::ostream out(&buffer);
    for (int i = 0; i < 200000; ++i) {
      const char c = static_cast<char>('a' + i % 26);
      if (i % 2 == 0)
        out.put(c);
      else
        out << c;
      want += c;
      if (i == 70000) {
        EXPECT_EQ(buffer.overflow(std::char_traits<char>::eof()),
                  std::char_traits<char>::not_eof(std::char_traits<char>::eof()));
      }
    }
    EXPECT_TRUE(out.good());
    EXPECT_TRUE(buffer.Flush());
  }
  ::close(fd);
  EXPECT_TRUE(ReadFileText(dir.File("put.txt")) == want);

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  {
    zx::FileOutput out(full);
    for (int i = 0; i < 70000 && out.good(); ++i)
      out.put('x');
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(out.Buffer().ErrorNumber(), ENOSPC);
  }
  ::close(full);
}

// Pieces are gathered in a buffer of 64 KiB and reach the file when the next one does not fit or
// at a flush; a piece that does not fit and is 64 KiB or more goes straight through, after what
// was gathered before it. A stream
// flush the file refuses fails the stream.
TEST(FileOutput, PiecesAreGatheredUpTo64KiBAndLargerOnesPassStraightThrough) {
  struct Case {
    const char* name;
    std::vector<size_t> pieces;
    off_t inFileBeforeFlush;
  };
  const std::vector<Case> cases = {
      {"a small piece", {1000}, 0},
      {"a piece one byte short of the buffer", {65535}, 0},
      {"pieces that just fill it", {65000, 536}, 0},
      {"one byte more than it holds", {65000, 537}, 65000},
      {"a piece of the buffer's size", {65536}, 0},
      {"a piece larger than the buffer", {65537}, 65537},
      {"a large piece after a small one", {100, 70000}, 70100},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("pieces.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string want;
    {
      zx::FileOutput out(fd);
      for (size_t n : c.pieces) {
        const std::string piece(n, static_cast<char>('a' + want.size() % 26));
        out.write(piece.data(), static_cast<std::streamsize>(n));
        want += piece;
      }
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      EXPECT_EQ(st.st_size, c.inFileBeforeFlush);
      out.flush();
      EXPECT_TRUE(out.good());
    }
    ::close(fd);
    EXPECT_TRUE(ReadFileText(path) == want);
  }

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  {
    zx::FileOutput out(full);
    out << "small";
    EXPECT_TRUE(out.good());
    out.flush();
    EXPECT_TRUE(out.bad());
  }
  // A piece that makes the gathered bytes go out fails at once when they cannot.
  for (const size_t second : {size_t{1000}, size_t{70000}}) {
    SCOPED_TRACE(second);
    zx::FileOutput out(full);
    const std::string first(65000, 'a'), next(second, 'b');
    out.write(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_TRUE(out.good());
    out.write(next.data(), static_cast<std::streamsize>(next.size()));
    EXPECT_TRUE(out.bad());
  }
  ::close(full);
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

// A process out of descriptors gets no replacement, whether the temporary file could not be
// made (none free) or made but not given its stream's descriptor (one free): the error names
// the lack, and the folder keeps the target alone, as it was.
TEST(ReplacementFile, AProcessOutOfDescriptorsGetsNoReplacementAndIsTold) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open descriptors (a pipe to test memory): out of them, they
  // report errors of their own.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  for (const int free : {0, 1}) {
    SCOPED_TRACE(std::to_string(free) + " descriptors free");
    TempDir dir;
    WriteFileText(dir.File("t.bin"), "old");
    const std::string said = zx::test::InChildProcess([&dir, free]() -> std::string {
      rlimit limit{};
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return "no limit";
      limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "limit not set";
      std::vector<int> taken;
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
      for (int i = 0; i < free && !taken.empty(); ++i) {
        ::close(taken.back());
        taken.pop_back();
      }
      ReplacementFile file(dir.File("t.bin"));
      const bool opened = file.Opened();
      const int error = file.ErrorNumber();
      for (const int fd : taken)
        ::close(fd);
      // Refused, it holds no temporary file for the rest of its life.
      std::string names;
      for (const std::string& name : FolderNames(dir.path()))
        names += " " + name;
      return std::string(opened ? "opened" : "refused") + ", " + std::strerror(error) + ":" + names;
    });
    EXPECT_EQ(said, std::string("refused, ") + std::strerror(EMFILE) + ": t.bin");
    EXPECT_EQ(ReadFileText(dir.File("t.bin")), "old");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
  }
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
