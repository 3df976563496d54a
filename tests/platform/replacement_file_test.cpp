#include "platform/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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
  }
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
  EXPECT_EQ(ReadFileText(dir.File("t.bin")), "old");

  ReplacementFile file(dir.File("t.bin"));
  file.Stream() << "new";
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFileText(dir.File("t.bin")), "new");
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"t.bin"});
}

TEST(ReplacementFile, KeepsThePermissionsAndWritesThroughALink) {
  TempDir dir;
  WriteFileText(dir.File("data.bin"), "old");
  ASSERT_EQ(chmod(dir.File("data.bin").c_str(), 0600), 0);
  ASSERT_EQ(symlink("data.bin", dir.File("link.bin").c_str()), 0);
  ReplacementFile file(dir.File("link.bin"));
  file.Stream() << "new";
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bin")));
  EXPECT_EQ(ReadFileText(dir.File("data.bin")), "new");
  struct stat st {};
  ASSERT_EQ(stat(dir.File("data.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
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

TEST(ReplacementFile, AMissingFolderIsReported) {
  TempDir dir;
  ReplacementFile file(dir.File("missing/t.bin"));
  EXPECT_FALSE(file.Opened());
  EXPECT_EQ(file.ErrorNumber(), ENOENT);
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
}

}  // namespace
