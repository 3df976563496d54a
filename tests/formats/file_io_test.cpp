// The whole load and save: dialogs, the load copy, the completion messages and the safe save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "formats/file_io.h"
#include "tests/formats/formats_fixture.h"
#include "tests/support/list_parts.h"

namespace {

using zx::test::FolderNames;
using zx::test::FormatsTest;
using zx::test::ReadFileText;
using zx::test::WriteFileText;

class FileIOFlow : public FormatsTest {
 protected:
  bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  std::string DataFile(const char* name) { return dataDir.File(name); }
};

TEST_F(FileIOFlow, LoadDetectsTheFormatAndShowsTheLoadDialog) {
  const std::string path = files.File("data.hex");
  WriteFileText(path, ":0400100001020304E2\r\n:00000001FF\r\n");
  dialogs.openAnswers.push_back(path);
  TBuffer b(0x100, 16);
  FileIO io(&options, &b, 1, 8);
  ASSERT_EQ(io.Read(0), 1);
  ASSERT_EQ(dialogs.loadShown.size(), 1u);
  EXPECT_EQ(dialogs.loadShown[0].format, kFormatIntelHex);
  EXPECT_STREQ(dialogs.loadShown[0].fileName, path.c_str());
  EXPECT_EQ(Range(b, 0x10, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::string(gLastDataDir), files.path());
  EXPECT_TRUE(shell.Logged("Reading file : " + path + " ..."));
  EXPECT_TRUE(shell.Logged("Read file complete !"));
  EXPECT_FALSE(Exists(DataFile("ZxLoad.tmp")));
  EXPECT_FALSE(Exists(DataFile("ZxFileIO.tmp")));
  // The next dialog opens in the folder of this file.
  FileIO again(&options, &b, 1, 8);
  EXPECT_EQ(again.Read(0), 0);
  EXPECT_EQ(zx::test::Last(dialogs.shown), "open " + files.path());
}

TEST_F(FileIOFlow, CancelledDialogsAndMissingFilesEndQuietlyOrWithTheReason) {
  TBuffer b(0x100, 16);
  FileIO io(&options, &b, 1, 8);
  EXPECT_EQ(io.Read(0), 0);  // open dialog cancelled
  const std::string path = files.File("data.bin");
  WriteFileText(path, "abc");
  dialogs.openAnswers.push_back(path);
  dialogs.loadAnswers.push_back({false});
  EXPECT_EQ(io.Read(0), 0);  // load dialog cancelled
  EXPECT_TRUE(shell.Boxes().empty());
  EXPECT_EQ(b.GetByte(0), 0xFF);
  dialogs.openAnswers.push_back(files.File("gone.bin"));
  EXPECT_EQ(io.Read(0), 0);
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgError)),
            "Can not open file : " + files.File("gone.bin") + " !");
}

TEST_F(FileIOFlow, FailedReaderReportsAndKeepsWhatWasConverted) {
  const std::string path = files.File("bad.hex");
  WriteFileText(path, ":0400100001020304E2\r\n:0400140005060708CB\r\n:00000001FF\r\n");
  dialogs.openAnswers.push_back(path);
  TBuffer b(0x100, 16);
  FileIO io(&options, &b, 1, 8);
  EXPECT_EQ(io.Read(0), 0);
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "File read incomplete !");
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgSevere)), "File read incomplete !");
  EXPECT_TRUE(shell.Logged("Record checksum error !"));
  EXPECT_EQ(Range(b, 0x10, 5), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF}));
}

TEST_F(FileIOFlow, RecentFileTypes) {
  const std::string path = files.File("r.bin");
  WriteFileText(path, "\x11\x22");
  TBuffer b(0x100, 16);
  gMainBuffer = &b;
  options.format = kFormatBinary;
  {
    RecentFileIn recent(path.c_str(), &options, 1, 8);
    EXPECT_EQ(recent.Read(2), 1);  // stored options, no dialog
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(Range(b, 0, 2), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(recent.Read(3), 0);
    dialogs.loadAnswers.push_back({false});
    EXPECT_EQ(recent.Read(1), 0);
    EXPECT_EQ(zx::test::Last(dialogs.shown), "load-options");
    EXPECT_STREQ(gLastDataDir, "");
  }
  RecentFileIn missing(files.File("none").c_str(), &options, 1, 8);
  EXPECT_EQ(missing.Read(2), 0);
  EXPECT_EQ(zx::test::Last(shell.LogLines(kMsgSevere)),
            "Can not open file : " + files.File("none") + " !");
  gMainBuffer = nullptr;
}

// Megabytes of text reach the disk through the writer's thread and the save's file stream:
// the file holds exactly the text the writer makes, in both record formats.
TEST_F(FileIOFlow, ALongTextSaveReachesTheFileWhole) {
  constexpr int kSize = 3 << 20;
  TBuffer b(kSize, 16);
  Ramp(&b, 0, kSize);
  options.size = kSize;
  for (const uint16_t format : {kFormatIntelHex, kFormatMotorola}) {
    const std::string want = Save(&b, format);
    const std::string path = files.File(format == kFormatIntelHex ? "long.hex" : "long.s");
    dialogs.saveAnswers.push_back(path);
    zx::ScriptedFileDialogs::OptionsAnswer answer;
    answer.format = format;
    dialogs.saveOptionAnswers.push_back(answer);
    FileIO io(&options, &b, 1, 8);
    ASSERT_EQ(io.Write(), 1);
    const std::string got = ReadFileText(path);
    ASSERT_EQ(got.size(), want.size()) << format;
    EXPECT_TRUE(got == want) << format;
  }
}

TEST_F(FileIOFlow, SaveWritesAndReplacesOnlyWhenComplete) {
  const std::string path = files.File("out.s");
  WriteFileText(path, "precious");
  chmod(path.c_str(), 0640);
  TBuffer b(0x100, 16);
  Ramp(&b, 0, 0x100);
  FileIO io(&options, &b, 1, 8);
  options.size = 4;

  // Overwrite question answered with Cancel.
  dialogs.saveAnswers.push_back(path);
  shell.boxAnswers.push_back(kIdCancel);
  EXPECT_EQ(io.Write(), 0);
  EXPECT_EQ(ReadFileText(path), "precious");
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "File already exists, overwrite OK ?");

  // Save dialog cancelled after the overwrite was confirmed: the file is untouched.
  dialogs.saveAnswers.push_back(path);
  shell.boxAnswers.push_back(kIdOk);
  dialogs.saveOptionAnswers.push_back({false});
  EXPECT_EQ(io.Write(), 0);
  EXPECT_EQ(ReadFileText(path), "precious");

  // A writer that fails (a MOS Technology file cannot start at 0x10000): untouched, reported.
  TBuffer big(0x20000, 16);
  FileIO high(&options, &big, 1, 8);
  dialogs.saveAnswers.push_back(path);
  shell.boxAnswers.push_back(kIdOk);
  zx::ScriptedFileDialogs::OptionsAnswer mos;
  mos.format = kFormatMos;
  mos.bufferAddress = 0x10000;
  dialogs.saveOptionAnswers.push_back(mos);
  EXPECT_EQ(high.Write(), 0);
  EXPECT_EQ(ReadFileText(path), "precious");
  EXPECT_EQ(zx::test::Last(shell.Boxes()), "File write error !");

  // A complete save replaces the file and keeps its permissions; no temporary is left.
  dialogs.saveAnswers.push_back(path);
  shell.boxAnswers.push_back(kIdOk);
  zx::ScriptedFileDialogs::OptionsAnswer motorola;
  motorola.format = kFormatMotorola;
  motorola.bufferAddress = 0;
  dialogs.saveOptionAnswers.push_back(motorola);
  ASSERT_EQ(io.Write(), 1);
  EXPECT_EQ(ReadFileText(path), "S1070000030A1118C2\r\nS9030000FC\r\n");
  struct stat st {};
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(shell.Logged("Write file complete !"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(files.path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

// A shell that hears each box as it is shown.
class BoxWatch : public zx::test::TestShell {
 public:
  std::function<void(const std::string&)> onBox;
  int ShowBox(const std::string& text, TMsgBoxCode code) override {
    if (onBox) onBox(text);
    return TestShell::ShowBox(text, code);
  }
};

// A binary save says "Write completed" only of a file that is in place: when the box shows,
// the target holds the whole file. A save whose last step, the rename over the target, fails
// never says it, and says why.
TEST_F(FileIOFlow, WriteCompletedOnlyOnceTheFileIsInPlace) {
  BoxWatch watch;
  zx::ScopedShell guard(&watch);
  TBuffer b(0x100, 16);
  Ramp(&b, 0, 0x100);
  options.size = 0x10;
  const std::string bytes = Save(&b, kFormatBinary);
  watch.Clear();
  auto save = [&](const std::string& target) {
    dialogs.saveAnswers.push_back(target);
    zx::ScriptedFileDialogs::OptionsAnswer binary;
    binary.format = kFormatBinary;
    binary.bufferAddress = 0;
    dialogs.saveOptionAnswers.push_back(binary);
    FileIO io(&options, &b, 1, 8);
    return io.Write();
  };
  const std::string path = files.File("out.bin");
  std::string seen = "no box";
  watch.onBox = [&](const std::string& text) {
    if (text.rfind("Write completed", 0) == 0) seen = Exists(path) ? ReadFileText(path) : "no file";
  };
  ASSERT_EQ(save(path), 1);
  EXPECT_EQ(seen, bytes);
  EXPECT_EQ(watch.Boxes(), std::vector<std::string>{"Write completed,16 (10) bytes written !"});
  EXPECT_EQ(zx::test::Last(watch.LogLines()), "Write file complete !");

  // A folder stands where the file should go: everything is written, the rename fails.
  const std::string folder = files.File("taken");
  std::filesystem::create_directory(folder);
  watch.Clear();
  seen = "no box";
  EXPECT_EQ(save(folder), 0);
  EXPECT_EQ(seen, "no box");
  EXPECT_EQ(watch.Boxes(), std::vector<std::string>{"File write error !"});
  EXPECT_EQ(watch.LogLines(kMsgError),
            std::vector<std::string>{"Can not rename the written file to " + folder +
                                     " : Is a directory !"});
  EXPECT_FALSE(watch.Logged("Write file complete !"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(FolderNames(files.path()), (std::vector<std::string>{"out.bin", "taken"}));
}

}  // namespace
