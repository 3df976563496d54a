// The load copy: a copy into the data folder that cannot be made names the folder and the
// reason, a copy that cannot fit is refused before it starts, and a long copy shows its
// progress and can be cancelled. Whatever stops the copy leaves the buffer as it was and no
// load copy behind. A copy is held while it lives, so that only copies whose program has ended
// are taken for left ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/file_io.h"
#include "formats/load_copy.h"
#include "platform/data_folder_lock.h"
#include "tests/formats/formats_fixture.h"
#include "tests/support/list_parts.h"

namespace {

using zx::ShellEvent;
using zx::test::FormatsTest;

// The system under the copy, with a free space, a piece size, a failing piece and the time a
// piece takes chosen by the test. Blocks are never shared, so every copy goes piece by piece.
class FakeCopySystem : public zx::LoadCopySystem {
 public:
  explicit FakeCopySystem(zx::VirtualClock* clock) : clock_(clock) {}

  std::optional<uint64_t> freeBytes;  // unset: the real answer
  size_t pieceLimit = 0;              // 0: as asked
  int failAtPiece = 0;                // 0: never
  int failErrno = ENOSPC;
  uint32_t msPerPiece = 0;
  int pieces = 0;
  std::function<void()> duringPiece;  // called as each piece is copied

  bool FreeBytes(const std::string& folder, uint64_t* bytes) override {
    if (!freeBytes) return LoadCopySystem::FreeBytes(folder, bytes);
    *bytes = *freeBytes;
    return true;
  }
  bool Clone(int, int) override { return false; }
  long long CopyPiece(int in, int out, size_t n) override {
    if (++pieces == failAtPiece) {
      errno = failErrno;
      return -1;
    }
    clock_->AdvanceMs(msPerPiece);
    if (duringPiece) duringPiece();
    return LoadCopySystem::CopyPiece(in, out, pieceLimit ? std::min(n, pieceLimit) : n);
  }

 private:
  zx::VirtualClock* clock_;
};

class LoadCopy : public FormatsTest {
 protected:
  LoadCopy() : system(&clock), guard(zx::InstallLoadCopySystem(&system)) {
    std::vector<uint8_t> bytes(kFileBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    zx::test::WriteFileBytes(source, bytes);
    options.format = kFormatBinary;
  }
  ~LoadCopy() override { zx::InstallLoadCopySystem(guard); }

  // One load of the source through the open dialog (level 3) or as a recent file (level 4).
  int Load(bool recent) {
    if (recent) {
      gMainBuffer = &buffer;
      RecentFileIn io(source.c_str(), &options, 1, 8);
      const int result = io.Read(2);
      gMainBuffer = nullptr;
      return result;
    }
    dialogs.openAnswers.push_back(source);
    FileIO io(&options, &buffer, 1, 8);
    return io.Read(0);
  }
  // The buffer and the data folder are as they were before the load.
  void ExpectNothingChanged(const std::string& folder) {
    EXPECT_EQ(buffer.Size(), 0x100);
    EXPECT_EQ(Range(buffer, 0, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(std::filesystem::exists(folder + "ZxLoad.tmp"));
    EXPECT_TRUE(dialogs.loadShown.empty());
    EXPECT_EQ(gWorkDialog, nullptr);
  }
  // The titles of the progress dialogs in the order they were shown.
  std::vector<std::string> Dialogs() const {
    std::vector<std::string> titles;
    for (const ShellEvent& e : shell.events)
      if (e.kind == ShellEvent::kWorkShown) titles.push_back(e.text);
    return titles;
  }

  static constexpr size_t kFileBytes = 64 << 10;
  static constexpr char kCopyTitle[] = "Copy the file to the data folder ...";
  FakeCopySystem system;
  zx::LoadCopySystem* guard;
  std::string source = files.File("image.bin");
  TBuffer buffer{0x100, 16};
};

// The data folder cannot take the copy: the log and one error box name the file, the folder
// and the reason, never the readable file as the culprit.
TEST_F(LoadCopy, AFolderThatCannotTakeTheCopyIsNamedWithItsReason) {
  zx::test::WriteFileText(files.File("plain"), "a file, not a folder");
  const std::string locked = files.File("locked/");
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const struct {
    const char* what;
    std::string folder;
    const char* reason;
  } cases[] = {
      {"a folder under a plain file", files.File("plain/data/"), "Not a directory"},
      {"a folder without write permission", locked, "Permission denied"},
  };
  for (const auto& c : cases) {
    // Permissions do not stop the superuser: nothing to see there.
    if (c.reason == std::string("Permission denied") && access(locked.c_str(), W_OK) == 0) continue;
    setenv("ZX_DATA_DIR", c.folder.c_str(), 1);
    for (const bool recent : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (recent ? ", recent file" : ", open dialog"));
      shell.Clear();
      EXPECT_EQ(Load(recent), 0);
      const std::string want = "Can not copy file : " + source + " into the data folder " +
                               c.folder + " : " + c.reason + " !";
      EXPECT_EQ(shell.LogLines(recent ? kMsgSevere : kMsgError), std::vector<std::string>{want});
      EXPECT_EQ(shell.Boxes(), std::vector<std::string>{want});  // once, as the log says it
      EXPECT_FALSE(shell.Logged("Can not open file"));
      ExpectNothingChanged(c.folder);
    }
  }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  // A file that cannot be read is still the file's fault.
  setenv("ZX_DATA_DIR", dataDir.path().c_str(), 1);
  shell.Clear();
  source = files.File("missing.bin");
  EXPECT_EQ(Load(false), 0);
  EXPECT_EQ(shell.LogLines(kMsgError),
            std::vector<std::string>{"Can not open file : " + source + " !"});
  EXPECT_TRUE(shell.Boxes().empty());
}

// The free space is looked at first: a file larger than it is refused before a byte moves; a
// file that just fits is copied.
TEST_F(LoadCopy, ACopyThatCannotFitIsRefusedAtOnce) {
  const struct {
    uint64_t free;
    bool loads;
  } cases[] = {{kFileBytes - 1, false}, {0, false}, {kFileBytes, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    shell.Clear();
    system.pieces = 0;
    system.freeBytes = c.free;
    EXPECT_EQ(Load(false), c.loads ? 1 : 0);
    if (c.loads) {
      EXPECT_EQ(buffer.Size(), static_cast<int>(kFileBytes));
      EXPECT_GT(system.pieces, 0);
      continue;
    }
    const std::string want = "Can not copy file : " + source + " into the data folder " +
                             dataDir.path() + " : not enough space, " + std::to_string(kFileBytes) +
                             " bytes needed, " + std::to_string(c.free) + " bytes free !";
    EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{want});
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{want});
    EXPECT_EQ(system.pieces, 0);
    EXPECT_TRUE(Dialogs().empty());
    ExpectNothingChanged(dataDir.path());
  }
}

// The disk fills up (or fails) while the copy runs: the reason is named and the part already
// copied is removed.
TEST_F(LoadCopy, ACopyThatFailsOnTheWayLeavesNothingBehind) {
  system.pieceLimit = 4096;
  system.failAtPiece = 3;
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    shell.Clear();
    system.pieces = 0;
    system.failErrno = error;
    EXPECT_EQ(Load(true), 0);
    const std::string want = "Can not copy file : " + source + " into the data folder " +
                             dataDir.path() + " : " + std::strerror(error) + " !";
    EXPECT_EQ(shell.LogLines(kMsgSevere), std::vector<std::string>{want});
    EXPECT_EQ(shell.Boxes(), std::vector<std::string>{want});
    ExpectNothingChanged(dataDir.path());
  }
}

// A copy that runs long shows its progress dialog with Cancel; one that ends quickly shows
// none. Cancel stops the copy where it is.
TEST_F(LoadCopy, ALongCopyShowsProgressAndCanBeCancelled) {
  system.pieceLimit = 4096;  // 16 pieces
  // Quick: no dialog of its own.
  ASSERT_EQ(Load(false), 1);
  EXPECT_EQ(Dialogs(), std::vector<std::string>{"Read a binary file to buffer"});

  // Long (100 ms a piece): the dialog comes after half a second, with buttons, runs to the end
  // and is closed before the file is read.
  system.msPerPiece = 100;
  shell.Clear();
  buffer.Resize(0x100);
  ASSERT_EQ(Load(false), 1);
  EXPECT_EQ(Dialogs(), (std::vector<std::string>{kCopyTitle, "Read a binary file to buffer"}));
  int withButtons = -1;
  std::vector<int> percents;
  bool closed = false;
  for (const ShellEvent& e : shell.events) {
    if (e.kind == ShellEvent::kWorkShown && e.text == kCopyTitle) withButtons = e.value;
    if (withButtons >= 0 && !closed && e.kind == ShellEvent::kWorkProgress)
      percents.push_back(e.value);
    if (e.kind == ShellEvent::kWorkClosed && e.text == kCopyTitle) closed = true;
  }
  EXPECT_EQ(withButtons, 1);
  EXPECT_TRUE(closed);
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents[1], 5 * 100 / 16);  // shown after the fifth piece
  EXPECT_EQ(zx::test::Last(percents), 100);
  EXPECT_EQ(buffer.GetByte(0x1234), static_cast<uint8_t>(0x1234 * 7 + 1));

  // Cancelled at the dialog's first poll: nothing loaded, nothing left, the user told.
  shell.Clear();
  dialogs.loadShown.clear();
  shell.cancelAtPoll = shell.polls + 1;
  buffer.Resize(0x100);
  TBufRange all{0, 0xFF, 0xFF};
  buffer.Fill(&all);
  system.pieces = 0;
  EXPECT_EQ(Load(false), 0);
  EXPECT_EQ(system.pieces, 5);
  EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{"User break !"});
  EXPECT_EQ(Dialogs(), std::vector<std::string>{kCopyTitle});
  EXPECT_EQ(shell.Count(ShellEvent::kWorkClosed), 1);
  EXPECT_TRUE(shell.Boxes().empty());
  ExpectNothingChanged(dataDir.path());
}

// The copies a program that ended left behind are removed, its own "ZxLoad.tmp" and another
// program's "ZxLoad.<pid>.tmp" alike; nothing else is: not a name that only looks like a
// copy's, not a link (nor what it points to), not a folder.
TEST_F(LoadCopy, OnlyTheLoadCopiesOfProgramsThatEndedAreRemoved) {
  namespace fs = std::filesystem;
  const std::string folder = dataDir.path();
  const std::string outside = files.File("outside.bin");
  zx::test::WriteFileText(outside, "the user's file");
  enum Kind { kFile, kLink, kFolder };
  const struct {
    const char* name;
    Kind kind;
    bool removed;
  } rows[] = {
      {"ZxLoad.tmp", kFile, true},       // the owner's own, from its last run
      {"ZxLoad.4242.tmp", kFile, true},  // a second program's that ended
      {"ZxLoad.1234567890.tmp", kFile, true},
      {"ZxLoad.12345678901.tmp", kFile, false},
      {"zxload.tmp", kFile, false},
      {"ZxLoad.tmp.bak", kFile, false},
      {"ZxLoad..tmp", kFile, false},
      {"ZxLoad.12a.tmp", kFile, false},
      {"ZxLoad.1.tmpx", kFile, false},
      {"xZxLoad.1.tmp", kFile, false},
      {"ZxFileIO.tmp", kFile, false},
      {"ZxFileIO.4242.tmp", kFile, false},
      {"ZxDataFolder.lck", kFile, false},
      {"ZxLoad.77.tmp", kLink, false},  // out of the folder
      {"ZxLoad.78.tmp", kFolder, false},
  };
  for (const auto& row : rows) {
    const std::string path = folder + row.name;
    if (row.kind == kFile) zx::test::WriteFileText(path, row.name);
    if (row.kind == kLink) fs::create_symlink(outside, path);
    if (row.kind == kFolder) {
      fs::create_directory(path);
      zx::test::WriteFileText(path + "/inside", "inside");
    }
  }
  std::vector<std::string> removed = zx::RemoveLeftTempFiles(folder, zx::kLoadCopyName);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed,
            (std::vector<std::string>{"ZxLoad.1234567890.tmp", "ZxLoad.4242.tmp", "ZxLoad.tmp"}));
  for (const auto& row : rows)
    EXPECT_EQ(fs::exists(fs::symlink_status(folder + row.name)), !row.removed) << row.name;
  EXPECT_EQ(zx::test::ReadFileText(outside), "the user's file");
  EXPECT_EQ(zx::test::ReadFileText(folder + "ZxLoad.78.tmp/inside"), "inside");
  EXPECT_TRUE(fs::is_symlink(folder + "ZxLoad.77.tmp"));
  EXPECT_TRUE(zx::RemoveLeftTempFiles(folder, zx::kLoadCopyName).empty());
}

// A copy is held from before its first byte until it is removed: while it is being made, and
// while its load dialog is open, nobody takes it for a left one. After the load it is gone.
TEST_F(LoadCopy, ACopyInUseIsNeverTakenForALeftOne) {
  const std::string copy = dataDir.File(zx::kLoadCopyName);
  struct LookingDialogs : zx::ScriptedFileDialogs {
    std::function<void()> look;
    bool EditLoadOptions(TFileOptions* edited) override {
      look();
      return ScriptedFileDialogs::EditLoadOptions(edited);
    }
  } looking;
  int looks = 0;
  const auto look = [&] {
    ++looks;
    EXPECT_TRUE(zx::RemoveLeftTempFiles(dataDir.path(), zx::kLoadCopyName).empty());
    EXPECT_TRUE(std::filesystem::exists(copy));
  };
  system.pieceLimit = 4096;
  system.duringPiece = look;
  looking.look = look;
  looking.openAnswers.push_back(source);
  zx::ScopedFileDialogs guard(&looking);
  FileIO io(&options, &buffer, 1, 8);
  ASSERT_EQ(io.Read(0), 1);
  EXPECT_EQ(looks, 17);  // 16 pieces and the dialog
  EXPECT_EQ(buffer.GetByte(0x1234), static_cast<uint8_t>(0x1234 * 7 + 1));
  EXPECT_FALSE(std::filesystem::exists(copy));

  // A copy the next load finds in its place (left by the last run) is replaced whole: nothing
  // of the longer file stays behind the new copy's end.
  zx::test::WriteFileBytes(copy, std::vector<uint8_t>(2 * kFileBytes, 0xEE));
  system.duringPiece = [&] { EXPECT_LE(std::filesystem::file_size(copy), kFileBytes); };
  looking.look = [&] { EXPECT_EQ(std::filesystem::file_size(copy), kFileBytes); };
  buffer.Resize(0x100);
  looking.openAnswers.push_back(source);
  ASSERT_EQ(io.Read(0), 1);
  EXPECT_EQ(buffer.Size(), static_cast<int>(kFileBytes));
}

// A symbolic link in the copy's place is never written through: the load fails with the reason
// and the file it points to stays as it was.
TEST_F(LoadCopy, ALinkInTheCopysPlaceIsNeverWrittenThrough) {
  const std::string outside = files.File("outside.bin");
  zx::test::WriteFileText(outside, "the user's file");
  std::filesystem::create_symlink(outside, dataDir.File(zx::kLoadCopyName));
  EXPECT_EQ(Load(false), 0);
  const std::string want = "Can not copy file : " + source + " into the data folder " +
                           dataDir.path() + " : " + std::strerror(ELOOP) + " !";
  EXPECT_EQ(shell.LogLines(kMsgError), std::vector<std::string>{want});
  EXPECT_EQ(zx::test::ReadFileText(outside), "the user's file");
}

}  // namespace
