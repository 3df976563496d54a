#include "platform/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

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

TEST(ReplacementFile, AMissingFolderIsReported) {
  TempDir dir;
  ReplacementFile file(dir.File("missing/t.bin"));
  EXPECT_FALSE(file.Opened());
  EXPECT_EQ(file.ErrorNumber(), ENOENT);
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
}

}  // namespace
