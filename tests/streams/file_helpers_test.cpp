/*
 * Checks the text and file helpers against literal inputs: a line reader driven through ReadAll
 * until it answers kTextEnd, the string cleaners, and the folder search and copy. The folder tests
 * share a fixture that points two process-wide directories at separate temporary folders before a
 * test body runs. FindDataFile rewrites the name it is given, so its tests check the buffer as
 * well as the return value.
 */
#include "streams/file_helpers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

using zx::test::TempDir;
using zx::test::WriteFileText;

struct Line {
  std::string text;
  int answer;
};

std::vector<Line> ReadAll(const std::string& data, int max) {
  std::istringstream in(data);
  std::vector<Line> lines;
  // The guard stops after 20 calls, so a reader that never answers kTextEnd gives a size mismatch
  // in the caller instead of a hang. The kTextEnd entry is pushed before the break, which is why
  // the expected lists finish with an empty text.
  for (int guard = 0; guard < 20; ++guard) {
    // A piece can hold max + 1 characters (max 4 yields "01234"), so with the terminator the
    // largest max used here, 40, needs 42 bytes.
    char buf[64];
    const int answer = ReadTextLine(in, buf, max);
    lines.push_back({buf, answer});
    if (answer == kTextEnd) break;
  }
  return lines;
}

TEST(ReadTextLine, LineRules) {
  struct Case {
    const char* name;
    std::string data;
    // With max 4 the newline after "56789" is consumed together with that piece; otherwise an
    // extra empty line would come before kTextEnd.
    int max;
    std::vector<Line> want;
  } cases[] = {
      {"crlf pairs", "AB\r\nCD\r\n", 40, {{"AB", '\r'}, {"CD", '\r'}, {"", kTextEnd}}},
      {"last line without end", "AB\nCD", 40, {{"AB", '\n'}, {"CD", 'D'}, {"", kTextEnd}}},
      {"long line split", "0123456789\n", 4, {{"01234", '4'}, {"56789", '9'}, {"", kTextEnd}}},
      {"blanks and controls stripped", " a\tb \x01\n", 40, {{"ab", '\n'}, {"", kTextEnd}}},
      {"0xFF data byte is not the end", "A\xff", 40, {{"A", 0xFF}, {"", kTextEnd}}},
      {"empty stream", "", 40, {{"", kTextEnd}}},
  };
  for (const Case& c : cases) {
    const std::vector<Line> got = ReadAll(c.data, c.max);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].text) << c.name << " line " << i;
      EXPECT_EQ(got[i].answer, c.want[i].answer) << c.name << " line " << i;
    }
  }
}

TEST(TextHelpers, Cleaning) {
  EXPECT_STREQ(KeepPrintable("A\tB\r\n"), "AB\r\n");
  const std::string longText(300, 'q');
  EXPECT_EQ(std::string(SkipLeadingBlanks(longText.c_str())), std::string(255, 'q'));
  EXPECT_STREQ(SkipLeadingBlanks("   x y"), "x y");
  char text[] = "ab\xe4Z";
  ToUpperAscii(text);
  EXPECT_STREQ(text, "AB\xe4Z");
  ToLowerAscii(text);
  EXPECT_STREQ(text, "ab\xe4z");
  // The literal is split because 'c' is a hex digit and would be absorbed into the \x80 escape.
  char strip[] =
      "a b\x7f\x80"
      "c";
  StripNonPrintable(strip);
  EXPECT_STREQ(strip,
               "ab\x7f"
               "c");
  EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
  EXPECT_EQ(CountBits(0x80000001u), 2);
}

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(gWorkingDirectory, sizeof gWorkingDirectory, "%s", work.path().c_str());
    // The program folder is the given path up to its last slash, so the final component only
    // stands in for an executable's name.
    SetProgramDirectory((program.path() + "ZxPar").c_str());
  }
  TempDir work;
  TempDir program;
};

TEST_F(FoldersTest, WorkingFolderWinsOverProgramFolder) {
  WriteFileText(work.File("data.rez"), "w");
  WriteFileText(program.File("data.rez"), "p");
  char name[1024] = "data.rez";
  EXPECT_EQ(FindDataFile(name), 1);
  EXPECT_EQ(std::string(name), work.File("data.rez"));
}

TEST_F(FoldersTest, FallsBackToProgramFolderAndMatchesCase) {
  WriteFileText(program.File("DEVR7PL.REZ"), "p");
  char name[1024] = "devr7pl.rez";
  EXPECT_EQ(FindDataFile(name), 1);
  EXPECT_EQ(std::string(name), program.File("DEVR7PL.REZ"));
  char missing[1024] = "nothing.rez";
  EXPECT_EQ(FindDataFile(missing), 0);
  EXPECT_EQ(std::string(missing), program.File("nothing.rez"));
}

TEST_F(FoldersTest, ProgramPathWithoutSlashGivesEmptyFolder) {
  SetProgramDirectory("ZxPar");
  EXPECT_STREQ(gProgramDirectory, "");
}

TEST_F(FoldersTest, CopyFileWhole) {
  WriteFileText(work.File("a"), std::string(3000, 'x'));
  // The target starts out longer than the source, so a copy that did not truncate it would leave
  // 2000 old bytes behind.
  WriteFileText(work.File("b"), std::string(5000, 'y'));
  EXPECT_EQ(CopyFileWhole(work.File("a").c_str(), work.File("b").c_str()), 1);
  EXPECT_EQ(zx::test::ReadFileText(work.File("b")), std::string(3000, 'x'));
  EXPECT_EQ(GetFileLength(work.File("b").c_str()), 3000u);
  // Onto itself: refused, and the file keeps its contents.
  EXPECT_EQ(CopyFileWhole(work.File("a").c_str(), work.File("a").c_str()), 0);
  EXPECT_EQ(GetFileLength(work.File("a").c_str()), 3000u);
  EXPECT_EQ(CopyFileWhole(work.File("none").c_str(), work.File("c").c_str()), 0);
  EXPECT_EQ(CanOpenFile(work.File("c").c_str()), 0) << "target is opened only after the source";
  EXPECT_EQ(CanOpenFile(work.path().c_str()), 0) << "a folder is not a data file";
}

}  // namespace
