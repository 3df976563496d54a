// The message log: filing to the log file, and the hex dump it prints.
#include "app/message_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "buffers/buffer.h"
#include "tests/support/list_parts.h"
#include "tests/support/test_support.h"

namespace {

using namespace zx::app;
using zx::test::ReadFileText;
using zx::test::TempDir;

constexpr std::time_t kStart = 1706741999;  // a fixed start time

TEST(MessageLog, FilesTheOldestLinesAtTheHundredAndFirst) {
  TempDir dir;
  MessageLog log(dir.path(), "Messager7pl", kStart);
  ASSERT_FALSE(log.LogFilePath().empty());
  EXPECT_EQ(log.LogFilePath().rfind(dir.path() + "Messager7pl_", 0), 0u);
  EXPECT_EQ(ReadFileText(log.LogFilePath()), "");
  for (int i = 1; i <= 101; ++i)
    log.AddMessage(i % 4, "line " + std::to_string(i));
  EXPECT_EQ(log.Lines().size(), 50u);
  EXPECT_EQ(zx::test::First(log.Lines()).text, "line 52");
  std::string expected;
  for (int i = 1; i <= 51; ++i)
    expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(ReadFileText(log.LogFilePath()), expected);

  log.AddMessage(1, "a\nb");  // written as it is
  log.FlushToLogFile();
  EXPECT_TRUE(log.Lines().empty());
  const std::string text = ReadFileText(log.LogFilePath());
  EXPECT_EQ(zx::test::Tail(text, 5), "a\nb\r\n");
}

TEST(MessageLog, NeverTruncatesAnExistingFileAndKeepsLinesItCannotFile) {
  TempDir dir;
  MessageLog first(dir.path(), "Messager7pl", kStart);
  first.AddMessage(1, "first program");
  first.FlushToLogFile();
  // A second program started in the same second gets a file of its own.
  MessageLog second(dir.path(), "Messager7pl", kStart);
  const std::string name = first.LogFilePath().substr(dir.path().size());
  EXPECT_EQ(name.size(), std::string("Messager7pl_yyyymmddhhmmss.log").size()) << name;
  EXPECT_EQ(name.substr(0, 12), "Messager7pl_");
  EXPECT_EQ(second.LogFilePath(),
            first.LogFilePath().substr(0, first.LogFilePath().size() - 4) + "_2.log");
  EXPECT_EQ(ReadFileText(first.LogFilePath()), "first program\r\n");
  // A plain file the user reads and writes and others may read (as the umask leaves it).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat made {};
  ASSERT_EQ(::stat(first.LogFilePath().c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0644 & ~mask);

  // The file goes away (the disk is gone): the lines wait and are filed when it is back.
  ASSERT_EQ(std::remove(second.LogFilePath().c_str()), 0);
  for (int i = 0; i < 120; ++i)
    second.AddMessage(1, "kept " + std::to_string(i));
  EXPECT_EQ(second.UnfiledLines(), 51u);
  zx::test::WriteFileText(second.LogFilePath(), "");
  second.FlushToLogFile();
  EXPECT_EQ(second.UnfiledLines(), 0u);
  const std::string text = ReadFileText(second.LogFilePath());
  EXPECT_EQ(text.substr(0, 8), "kept 0\r\n");
  EXPECT_NE(text.find("kept 119\r\n"), std::string::npos);

  // A folder that cannot be written gives no file and loses no line.
  MessageLog nowhere(dir.File("missing/"), "Messager7pl", kStart);
  EXPECT_TRUE(nowhere.LogFilePath().empty());
  for (int i = 0; i < 101; ++i)
    nowhere.AddMessage(1, "x");
  EXPECT_EQ(nowhere.UnfiledLines(), 51u);
}

// The lines a file that went away could not take go to the next file the log opens, first.
TEST(MessageLog, ANewFileTakesTheLinesTheOldOneCouldNot) {
  TempDir dir;
  MessageLog log(dir.path(), "Messager7pl", kStart);
  ASSERT_EQ(std::remove(log.LogFilePath().c_str()), 0);
  for (int i = 0; i < 120; ++i)
    log.AddMessage(1, "kept " + std::to_string(i));
  ASSERT_EQ(log.UnfiledLines(), 51u);
  log.OpenLogFile("Production", kStart + 1);
  EXPECT_EQ(log.UnfiledLines(), 0u);
  const std::string text = ReadFileText(log.LogFilePath());
  EXPECT_EQ(text.substr(0, 8), "kept 0\r\n") << log.LogFilePath();
  EXPECT_NE(text.find("kept 119\r\n"), std::string::npos);
}

// While the file stays away, the lines waiting for it are capped: the oldest go first, and the
// file gets the newest ones, in order, once it is back.
// A start at the same second as earlier ones takes the next free number, up to _999; past that
// no file is made (the lines stay in the window).
TEST(MessageLog, TheNumberedNamesOfOneSecondEndAt999) {
  TempDir dir;
  const std::string first = CreateLogFile(dir.path(), "Message", kStart);
  ASSERT_FALSE(first.empty());
  const std::string base = first.substr(0, first.size() - 4);
  for (int n = 2; n < 999; ++n)
    zx::test::WriteFileText(base + "_" + std::to_string(n) + ".log", "");
  EXPECT_EQ(CreateLogFile(dir.path(), "Message", kStart), base + "_999.log");
  EXPECT_EQ(CreateLogFile(dir.path(), "Message", kStart), "");
  struct stat st {};
  EXPECT_NE(::stat((base + "_1000.log").c_str(), &st), 0);
}

TEST(MessageLog, TheLinesWaitingForTheFileKeepTheNewest) {
  TempDir dir;
  MessageLog log(dir.path(), "Messager7pl", kStart);
  ASSERT_EQ(std::remove(log.LogFilePath().c_str()), 0);
  const int total = static_cast<int>(MessageLog::kMaxUnfiled) + 500;
  for (int i = 0; i < total; ++i)
    log.AddMessage(1, "m " + std::to_string(i));
  EXPECT_EQ(log.UnfiledLines(), MessageLog::kMaxUnfiled);
  zx::test::WriteFileText(log.LogFilePath(), "");
  log.FlushToLogFile();
  EXPECT_EQ(log.UnfiledLines(), 0u);
  const std::string text = ReadFileText(log.LogFilePath());
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  ASSERT_GT(lines, MessageLog::kMaxUnfiled);
  ASSERT_LT(lines, static_cast<size_t>(total));
  const std::string firstLine = "m " + std::to_string(static_cast<size_t>(total) - lines) + "\r\n";
  EXPECT_EQ(text.substr(0, firstLine.size()), firstLine);
  const std::string lastLine = "m " + std::to_string(total - 1) + "\r\n";
  EXPECT_EQ(zx::test::Tail(text, lastLine.size()), lastLine);
}

// A write the disk refuses (here: past the file-size limit) files nothing; the lines wait and
// are filed, whole and once, when the disk takes them again. The log file gets descriptor 0
// when standard input is closed, and files through it like any other.
TEST(MessageLog, AFailedWriteKeepsTheLinesAndDescriptorZeroServes) {
  TempDir dir;
  MessageLog log(dir.path(), "Messager7pl", kStart);
  log.AddMessage(1, "before the limit");
  log.FlushToLogFile();
  ASSERT_EQ(log.UnfiledLines(), 0u);
  const std::string filed = "before the limit\r\n";
  ASSERT_EQ(ReadFileText(log.LogFilePath()), filed);

  log.AddMessage(1, "refused");
  log.AddMessage(2, "refused too");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = filed.size();  // nothing more may be written to any file
  const bool limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  log.FlushToLogFile();
  const size_t unfiledWhileFull = log.UnfiledLines();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(limited);
  EXPECT_EQ(unfiledWhileFull, 2u);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ReadFileText(log.LogFilePath()), filed);

  // Standard input closed: the file opens as descriptor 0.
  const int input = ::dup(0);
  ASSERT_GE(input, 0);
  ::close(0);
  log.AddMessage(1, "through descriptor 0");
  log.FlushToLogFile();
  const size_t unfiledOnZero = log.UnfiledLines();
  const int reopened = ::dup2(input, 0);
  ::close(input);
  ASSERT_EQ(reopened, 0);
  EXPECT_EQ(unfiledOnZero, 0u);
  EXPECT_EQ(ReadFileText(log.LogFilePath()),
            filed + "refused\r\nrefused too\r\nthrough descriptor 0\r\n");
}

TEST(MessageLog, StatisticsLinesAndLongLines) {
  TempDir dir;
  MessageLog log(dir.path(), "Messager7pl", kStart);
  TStatCounters c;
  c.currentCount = 7;
  log.AddStatisticsLines(c);
  ASSERT_EQ(log.Lines().size(), 6u);
  EXPECT_EQ(log.Lines()[0].text, std::string(32, '-'));
  EXPECT_EQ(log.Lines()[1].text, "\n");
  EXPECT_EQ(log.Lines()[2].text, "Current Count: 7");
  EXPECT_EQ(log.Lines()[5].text, "Max Failure: 5");
  log.AddMessage(1, std::string(600, 'z'));
  EXPECT_EQ(zx::test::Last(log.Lines()).text.size(), 511u);
}

TEST(MessageLog, HexDumpRows) {
  TempDir dir;
  MessageLog log(dir.path(), "Messager7pl", kStart);
  TBuffer buffer(0x100, 1);
  for (int i = 0; i < 0x100; ++i)
    buffer.SetByte(i, static_cast<uint8_t>(i == 0xF0 ? 'A' : i));
  log.SetPrintRange(0x100);
  EXPECT_EQ(log.RowCount(), 16u);
  EXPECT_EQ(log.Range().start, 0u);
  EXPECT_EQ(log.Range().end, 0xFFu);
  EXPECT_EQ(log.Range().count, 0x100u);
  EXPECT_EQ(log.DumpRow(&buffer, 15),
            "000000F0    41 F1 F2 F3 F4 F5 F6 F7 - F8 F9 FA FB FC FD FE FF    A...............");
  // A range over the last five bytes: five columns, the dash and the rest blank.
  ASSERT_TRUE(log.SetPrintRange(0xFB, 0xFF));
  const std::string row = log.DumpRow(&buffer, 0);
  EXPECT_EQ(row.substr(0, 27), "000000FB    FB FC FD FE FF ");
  EXPECT_EQ(row.substr(27, 38), std::string(38, ' '));
  EXPECT_EQ(row.substr(65), ".....");
  // Eight bytes: the left half whole, no dash.
  ASSERT_TRUE(log.SetPrintRange(0xF8, 0xFF));
  EXPECT_EQ(log.DumpRow(&buffer, 0),
            "000000F8    F8 F9 FA FB FC FD FE FF" + std::string(30, ' ') + "........");
  // One byte.
  ASSERT_TRUE(log.SetPrintRange(0x41, 0x41));
  EXPECT_EQ(log.RowCount(), 1u);
  EXPECT_EQ(log.DumpRow(&buffer, 0).substr(65), "A");
  EXPECT_FALSE(log.SetPrintRange(0x100, 0xFF));  // end before start
  EXPECT_FALSE(log.SetPrintRange(0, 0x100));     // past the buffer
  // No buffer (the group went): blank columns, never a read.
  EXPECT_EQ(log.DumpRow(nullptr, 0).substr(0, 12), "00000041    ");
}

TEST(MessageLog, TitlesHeadersAndPages) {
  TempDir dir;
  MessageLog log(dir.path(), "Messager7pl", kStart);
  log.SetPrintTitle(std::string(61, 't'));
  EXPECT_EQ(log.PrintTitle(), std::string(60, 't') + "...");
  log.SetPrintTitle(std::string(60, 't'));
  EXPECT_EQ(log.PrintTitle(), std::string(60, 't'));
  log.SetPrintTitle("Buffer Content");
  const std::string header = log.PageHeader(2, 3);
  EXPECT_EQ(header.size(), 81u);
  EXPECT_EQ(header.substr(81 - 11), "Page 2 of 3");

  EXPECT_EQ(ComputePrintLayout(100, 1000, 10).rowsPerPage, 93);
  EXPECT_EQ(ComputePrintLayout(100, 1000, 10).pageCount, 2);
  EXPECT_EQ(ComputePrintLayout(0, 1000, 10).pageCount, 1);  // the header alone
  // A page with no room for a row is refused, never divided by.
  EXPECT_EQ(ComputePrintLayout(100, 70, 10).pageCount, 0);
  EXPECT_EQ(ComputePrintLayout(100, 50, 10).pageCount, 0);
  EXPECT_EQ(ComputePrintLayout(100, 1000, 0).pageCount, 0);
}

}  // namespace
