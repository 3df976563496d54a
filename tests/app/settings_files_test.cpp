// The settings files: what they hold, and what a damaged file gives.
#include "app/settings_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace zx::app;
using Bytes = std::vector<uint8_t>;

Bytes Lpt(uint16_t version, uint16_t index, uint16_t flag, uint32_t address) {
  return {static_cast<uint8_t>(version),       static_cast<uint8_t>(version >> 8),
          static_cast<uint8_t>(index),         static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(flag),          static_cast<uint8_t>(flag >> 8),
          static_cast<uint8_t>(address),       static_cast<uint8_t>(address >> 8),
          static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
}

TEST(LptNum, RoundTripsAndRefusesWhatItCannotTrust) {
  TPortSettings s;
  s.portIndex = 3;
  s.autoSearch = 0;
  s.ioAddress = 0xE800;
  TPortSettings back;
  ASSERT_TRUE(ParseLptNum(EncodeLptNum(s), &back));
  EXPECT_EQ(back.portIndex, 3);
  EXPECT_EQ(back.autoSearch, 0);
  EXPECT_EQ(back.ioAddress, 0xE800u);
  EXPECT_EQ(EncodeLptNum(s), Lpt(1420, 3, 0, 0xE800));

  // Every value at the edge of what is accepted comes back as it was.
  const struct {
    uint16_t index, flag;
    uint32_t address;
  } accepted[] = {{0, 1, 0}, {1, 1, 0x378}, {kPortIndexCustom, 0, kMaxIoAddress}};
  for (const auto& a : accepted) {
    TPortSettings read;
    ASSERT_TRUE(ParseLptNum(Lpt(1420, a.index, a.flag, a.address), &read)) << a.index;
    EXPECT_EQ(read.portIndex, a.index);
    EXPECT_EQ(read.autoSearch, a.flag);
    EXPECT_EQ(read.ioAddress, a.address);
  }

  const Bytes good = Lpt(1420, 1, 1, 0x378);
  const struct {
    const char* what;
    Bytes bytes;
  } refused[] = {
      {"empty", {}},
      {"nine bytes", Bytes(good.begin(), good.end() - 1)},
      {"version 1421", Lpt(1421, 1, 1, 0x378)},
      {"port index 4", Lpt(1420, 4, 1, 0x378)},
      {"flag 2", Lpt(1420, 1, 2, 0x378)},
      {"address past 24 bits", Lpt(1420, 3, 0, 0x1000000)},
  };
  for (const auto& c : refused) {
    TPortSettings kept;
    kept.portIndex = 2;
    EXPECT_FALSE(ParseLptNum(c.bytes, &kept)) << c.what;
    EXPECT_EQ(kept.portIndex, 2) << c.what;
    EXPECT_EQ(kept.ioAddress, 0x378u) << c.what;
  }
}

// Each settings file as its layout lays it out, written here byte by byte with its sizes and
// offsets as numbers: the writer makes exactly these bytes, and the reader takes exactly these
// values from them.
TEST(SettingsFiles, EachFileIsLaidOutByteForByte) {
  // "LptNum.dat", 10 bytes: u16 1420, u16 port index, u16 auto-search flag, u32 I/O address.
  const Bytes lpt = {0x8C, 0x05, 0x03, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x12, 0x00};
  TPortSettings port;
  port.portIndex = 3;
  port.autoSearch = 0;
  port.ioAddress = 0x12E800;
  EXPECT_EQ(EncodeLptNum(port), lpt);
  TPortSettings portRead;
  ASSERT_TRUE(ParseLptNum(lpt, &portRead));
  EXPECT_EQ(portRead.portIndex, 3);
  EXPECT_EQ(portRead.autoSearch, 0);
  EXPECT_EQ(portRead.ioAddress, 0x12E800u);

  // "FileDir.dat", 520 bytes: the data folder at 0 and the project folder at 260, each in a
  // field of 260 bytes, NUL-terminated, the rest of the field NUL bytes. The longest folder a
  // field holds has 259 characters.
  const std::string data = "/home/u/data/", projects = "/p/" + std::string(256, 'p');
  Bytes dir(520, 0);
  std::copy(data.begin(), data.end(), dir.begin());
  std::copy(projects.begin(), projects.end(), dir.begin() + 260);
  ASSERT_EQ(projects.size(), 259u);
  EXPECT_EQ(EncodeFileDir({data, projects}), dir);
  FileFolders folders;
  ASSERT_TRUE(ParseFileDir(dir, &folders));
  EXPECT_EQ(folders.dataFolder, data);
  EXPECT_EQ(folders.projectFolder, projects);
  // 519 bytes are no file of folders.
  EXPECT_FALSE(ParseFileDir(Bytes(dir.begin(), dir.begin() + 519), &folders));

  // "RecentFile.dat": "ZXR7RecentFile" and its NUL (15 bytes), then the four data files oldest
  // first (slots 4, 3, 2, 1), then the four projects: each a u16 length and its characters, a
  // length 0 for an empty slot.
  Bytes recent = {'Z', 'X', 'R', '7', 'R', 'e', 'c', 'e', 'n', 't', 'F', 'i', 'l',
                  'e', 0,   0,   0,   0,   0,   6,   0,   '/', 'd', '/', 'o', 'l',
                  'd', 6,   0,   '/', 'd', '/', 'n', 'e', 'w', 0,   0,   0,   0,
                  0,   0,   8,   0,   '/', 'p', '/', 'x', '.', 'P', 'R', '7'};
  ASSERT_EQ(recent.size(), 51u);
  RecentLists lists;
  lists.dataFiles.Add("/d/old");
  lists.dataFiles.Add("/d/new");
  lists.projects.Add("/p/x.PR7");
  EXPECT_EQ(EncodeRecentFile(lists), recent);
  RecentLists read;
  ASSERT_TRUE(ParseRecentFile(recent, &read));
  EXPECT_EQ(read.dataFiles.Entries(), (std::vector<std::string>{"/d/new", "/d/old"}));
  EXPECT_EQ(read.projects.Entries(), std::vector<std::string>{"/p/x.PR7"});
  // A magic without its NUL is another file.
  recent[14] = ' ';
  EXPECT_FALSE(ParseRecentFile(recent, &read));
}

TEST(FileDir, FieldsAreBoundedAndTerminated) {
  FileFolders f{"/home/u/data/", "/home/u/projects/"};
  Bytes bytes = EncodeFileDir(f);
  ASSERT_EQ(bytes.size(), kFileDirBytes);
  FileFolders back;
  ASSERT_TRUE(ParseFileDir(bytes, &back));
  EXPECT_EQ(back.dataFolder, f.dataFolder);
  EXPECT_EQ(back.projectFolder, f.projectFolder);

  // A field without a terminator is empty; the other field stays.
  std::fill(bytes.begin(), bytes.begin() + kFolderFieldBytes, 'x');
  ASSERT_TRUE(ParseFileDir(bytes, &back));
  EXPECT_EQ(back.dataFolder, "");
  EXPECT_EQ(back.projectFolder, f.projectFolder);
  // Short: nothing changes.
  back.dataFolder = "kept";
  EXPECT_FALSE(ParseFileDir(Bytes(bytes.begin(), bytes.end() - 1), &back));
  EXPECT_EQ(back.dataFolder, "kept");
  // A folder that does not fit its field with its terminator is written empty (the field all
  // NUL bytes), never cut; one that fits just comes back whole.
  const FileFolders tooLong{std::string(kFolderFieldBytes, 'a'), "/p/"};
  bytes = EncodeFileDir(tooLong);
  ASSERT_EQ(bytes.size(), 520u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + kFolderFieldBytes), Bytes(kFolderFieldBytes, 0));
  ASSERT_TRUE(ParseFileDir(bytes, &back));
  EXPECT_EQ(back.dataFolder, "");
  EXPECT_EQ(back.projectFolder, "/p/");
  const FileFolders fits{"/d/", std::string(kFolderFieldBytes - 1, 'p')};
  ASSERT_TRUE(ParseFileDir(EncodeFileDir(fits), &back));
  EXPECT_EQ(back.dataFolder, fits.dataFolder);
  EXPECT_EQ(back.projectFolder, fits.projectFolder);
}

TEST(RecentFile, WritesOldestFirstAndReadsBackTheLists) {
  RecentLists lists;
  lists.dataFiles.Add("/d/older.hex");
  lists.dataFiles.Add("/d/newer.bin");
  lists.projects.Add("/p/a.PR7");
  const Bytes bytes = EncodeRecentFile(lists);
  // The magic, two empty slots, then the older and the newer name.
  Bytes expected(std::begin("ZXR7RecentFile"), std::end("ZXR7RecentFile"));
  for (int i = 0; i < 2; ++i)
    expected.insert(expected.end(), {0, 0});
  for (const std::string name : {"/d/older.hex", "/d/newer.bin"}) {
    expected.insert(expected.end(), {static_cast<uint8_t>(name.size()), 0});
    expected.insert(expected.end(), name.begin(), name.end());
  }
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(expected.size())), expected);

  RecentLists back;
  ASSERT_TRUE(ParseRecentFile(bytes, &back));
  EXPECT_EQ(back.dataFiles.Entries(), lists.dataFiles.Entries());
  EXPECT_EQ(back.projects.Entries(), lists.projects.Entries());

  // Every truncation keeps the names wholly before the cut and nothing of the one it cuts, also
  // when the rest of the file follows in memory: the reader looks at no byte past what it is
  // given.
  const auto endOf = [&bytes](const std::string& name) {
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    return static_cast<size_t>(at - bytes.begin()) + name.size();
  };
  for (size_t n = 0; n < bytes.size(); ++n) {
    RecentLists cut;
    ParseRecentFile(std::span<const uint8_t>(bytes.data(), n), &cut);
    int whole = 0;
    for (const std::string name : {"/d/older.hex", "/d/newer.bin"})
      whole += endOf(name) <= n ? 1 : 0;
    EXPECT_EQ(cut.dataFiles.Count(), whole) << n;
    EXPECT_EQ(cut.projects.Count(), endOf("/p/a.PR7") <= n ? 1 : 0) << n;
  }
}

TEST(RecentFile, DamagedEntriesEndTheList) {
  Bytes bytes(std::begin("ZXR7RecentFile"), std::end("ZXR7RecentFile"));
  auto put = [&](const std::string& name, uint16_t length) {
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.insert(bytes.end(), name.begin(), name.end());
  };
  put("/a", 2);
  put(std::string("/b\0c", 4), 4);  // a NUL inside a name
  put("/d", 2);
  RecentLists lists;
  ASSERT_TRUE(ParseRecentFile(bytes, &lists));
  EXPECT_EQ(lists.dataFiles.Entries(), std::vector<std::string>{"/a"});

  Bytes longer(std::begin("ZXR7RecentFile"), std::end("ZXR7RecentFile"));
  longer.insert(longer.end(), {0xFF, 0xFF, 'x'});  // 65535 announced, 1 present
  ASSERT_TRUE(ParseRecentFile(longer, &lists));
  EXPECT_EQ(lists.dataFiles.Count(), 0);

  Bytes foreign = bytes;
  foreign[0] = 'Y';
  lists.dataFiles.Add("/kept");
  EXPECT_FALSE(ParseRecentFile(foreign, &lists));
  EXPECT_EQ(lists.dataFiles.Count(), 0);
}

// Names up to the longest path the system opens (4095 characters) are kept in both lists and
// come back from "RecentFile.dat" whole; a longer one is refused, never cut.
TEST(RecentFile, NamesUpToTheLongestPathAreKeptWhole) {
  auto name = [](char first, size_t length) {
    std::string s = "/" + std::string(length - 1, first);
    return s;
  };
  RecentLists lists;
  for (RecentList* list : {&lists.dataFiles, &lists.projects}) {
    const char c = list == &lists.dataFiles ? 'd' : 'p';
    for (const size_t length : {kMaxRecentName - 1, kMaxRecentName, kMaxRecentName + 1})
      list->Add(name(c, length));
    EXPECT_EQ(list->Entries(),
              (std::vector<std::string>{name(c, kMaxRecentName), name(c, kMaxRecentName - 1)}));
  }
  zx::test::TempDir dir;
  const std::string path = dir.File("RecentFile.dat");
  ASSERT_TRUE(WriteFileReplacing(path, EncodeRecentFile(lists)));
  Bytes bytes;
  ASSERT_TRUE(ReadFileBounded(path, 1 << 20, &bytes));
  RecentLists back;
  ASSERT_TRUE(ParseRecentFile(bytes, &back));
  EXPECT_EQ(back.dataFiles.Entries(), lists.dataFiles.Entries());
  EXPECT_EQ(back.projects.Entries(), lists.projects.Entries());

  // A file that holds a longer name (not one this program wrote): the reading ends there, the
  // names before it stay.
  Bytes longer(std::begin("ZXR7RecentFile"), std::end("ZXR7RecentFile"));
  for (const size_t length : {kMaxRecentName, kMaxRecentName + 1, size_t{2}}) {
    const std::string n = name('x', length);
    longer.insert(longer.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    longer.insert(longer.end(), n.begin(), n.end());
  }
  ASSERT_TRUE(ParseRecentFile(longer, &back));
  EXPECT_EQ(back.dataFiles.Entries(), std::vector<std::string>{name('x', kMaxRecentName)});
  EXPECT_EQ(back.projects.Count(), 0);
}

TEST(SettingsFiles, WholeFilesAreBoundedAndReplaced) {
  zx::test::TempDir dir;
  const std::string path = dir.File("LptNum.dat");
  zx::test::WriteFileText(path, "old contents");
  ASSERT_TRUE(WriteFileReplacing(path, EncodeLptNum(TPortSettings{})));
  Bytes bytes;
  ASSERT_TRUE(ReadFileBounded(path, 10, &bytes));
  EXPECT_EQ(bytes.size(), 10u);
  EXPECT_FALSE(ReadFileBounded(path, 9, &bytes));
  EXPECT_FALSE(ReadFileBounded(dir.File("missing"), 100, &bytes));
  EXPECT_FALSE(WriteFileReplacing(dir.File("no/such/folder/file"), bytes));
}

TEST(RecentList, ExchangesWithTheTopAndComparesExactly) {
  RecentList list;
  for (const char* name : {"D", "C", "B", "A"})
    list.Add(name);
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_TRUE(list.MoveToTop("C"));
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"C", "B", "A", "D"}));
  EXPECT_FALSE(list.MoveToTop("c"));  // another file on Linux
  list.Add("E");
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"E", "C", "B", "A"}));
  list.Add("B");  // already there: exchanged with the top, nothing added
  EXPECT_EQ(list.Entries(), (std::vector<std::string>{"B", "C", "E", "A"}));
  list.Add("");
  EXPECT_EQ(list.Count(), 4);
}

}  // namespace
