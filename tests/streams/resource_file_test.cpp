/*
 * Exercises a keyed store of streamed objects, using in-memory streams for exact byte checks and
 * disk files for opening and closing. Opening scans from the stream's position for the block, past
 * an executable image or other blocks, then loads the index the block header points to. Put
 * appends an object and updates the index in memory, and Flush writes that index after the
 * objects. Positions in the index count from the start of the block, so a block still works behind
 * an image. Damaged content must give nulls or an empty index.
 */
#include "streams/resource_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "streams/file_helpers.h"
#include "streams/memory_stream.h"
#include "tests/streams/sample_objects.h"
#include "tests/streams/stream_bytes.h"
#include "tests/support/test_support.h"

namespace {

using namespace zx::test;  // NOLINT
using zx::MemoryStream;

class ResourceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    zx::ResetStreamsState();
    RegisterSampleTypes();
  }
  void TearDown() override { zx::ResetStreamsState(); }

  // Seeks before building the file, because the constructor starts its header scan at the stream's
  // current position. The file takes ownership of the stream.
  static std::unique_ptr<TResourceFile> Open(const Bytes& bytes, std::streamoff start = 0) {
    auto* stream = new MemoryStream(bytes);
    stream->Seek(std::streampos(start));
    return std::make_unique<TResourceFile>(stream);
  }
  // Returns a reference into the file's own stream, so it must not be used after the file is gone.
  // The index is included only once Flush has run.
  static const Bytes& BytesOf(const TResourceFile& file) {
    return dynamic_cast<MemoryStream*>(file.Stream())->Bytes();
  }
  // Answers -1 when the object is absent or unreadable, which works because the tests store only
  // positive numbers. The object read is a new one and is destroyed here.
  static int ValueOf(TResourceFile& file, const char* key) {
    TValue* v = file.Get<TValue>(key);
    const int value = v ? v->value : -1;
    zx::DestroyStreamable(v);
    return value;
  }
};

TEST_F(ResourceFile, IndexRecordBothWays) {
  TResourceCollection index(0, 8);
  index.Insert(new TResourceEntry{12, 12, NewStr("Version")});
  MemoryStream out;
  out.WritePointer(&index);
  EXPECT_EQ(out.Bytes(), VersionIndex());
  // The index is a local object, so only its contents, the entry and its key, are released here.
  index.Dispose();

  MemoryStream in(VersionIndex());
  auto* read = in.ReadOwned<TResourceCollection>();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->count, 1);
  EXPECT_EQ(read->limit, 8);
  EXPECT_EQ(read->delta, 8);
  EXPECT_EQ(read->duplicates, 0);
  const auto* entry = static_cast<TResourceEntry*>(read->At(0));
  EXPECT_EQ(entry->pos, 12);
  EXPECT_EQ(entry->size, 12);
  EXPECT_STREQ(entry->key, "Version");
  zx::DestroyStreamable(read);
}

TEST_F(ResourceFile, ReadsAFileAssembledByHand) {
  auto file = Open(VersionFile());
  ASSERT_EQ(file->Count(), 1);
  EXPECT_STREQ(file->KeyAt(0), "Version");
  EXPECT_EQ(file->KeyAt(1), nullptr);
  EXPECT_EQ(file->KeyAt(-1), nullptr);
  // The header takes 12 bytes and the one object another 12 (tag, bracket, length, six letters,
  // two value bytes, bracket), so the index starts at 24.
  EXPECT_EQ(file->IndexPosition(), 24);
  EXPECT_EQ(ValueOf(*file, "Version"), 1420);
  EXPECT_EQ(file->Get("Kernel"), nullptr);
  EXPECT_EQ(file->Get(nullptr), nullptr);
  // Each Get reads a new object; a typed Get of another class answers null.
  TStreamable* a = file->Get("Version");
  TStreamable* b = file->Get("Version");
  EXPECT_NE(a, b);
  zx::DestroyStreamable(a);
  zx::DestroyStreamable(b);
  EXPECT_EQ(file->Get<TSampleLeaf>("Version"), nullptr);
  EXPECT_EQ(ValueOf(*file, "Version"), 1420);
  EXPECT_EQ(file->Modified(), 0);
}

TEST_F(ResourceFile, WriterProducesTheSameBytes) {
  auto file = Open(Bytes{});
  TValue version(1420);
  EXPECT_EQ(file->Put(&version, "Version"), 1);
  file->Flush();
  EXPECT_EQ(BytesOf(*file), VersionFile());
  EXPECT_EQ(file->Modified(), 0);
}

TEST_F(ResourceFile, HeaderScan) {
  const Bytes block = VersionFile();
  // A foreign block is stepped over by its size rounded down to 16, plus 16. For 20 that is 16 +
  // 16 = 32, the 8 header bytes and the 24 filler bytes.
  const Bytes other = Chars("FBxx") + I32(20) + Bytes(24, 0xEE);  // steps (20 & ~15) + 16
  struct Case {
    const char* name;
    Bytes bytes;
    bool found;
    // Where the block starts, or where the scan gave up. After an image or block header that leads
    // nowhere, that is the end of the stream: 64 bytes of image plus the 79 of the block. Content
    // that is not recognised at all leaves it at 0. A block size of 0xFFFFFFF0 would give a step
    // of 0 in 32 bits, so following it would never move the scan on.
    std::streamoff base;
    std::streamoff start = 0;
  } cases[] = {
      {"header at 0", block, true, 0},
      {"executable image, then the block", Executable(16, 2, 528) + block, true, 528},
      {"image of whole pages", Executable(0, 1, 512) + block, true, 512},
      {"other block skipped", other + block, true, 32},
      {"image, other block, block", Executable(16, 2, 528) + other + block, true, 560},
      {"scan from the stream's position", Bytes(5, 'x') + block, true, 5, 5},
      {"image size 0 ends the scan", Executable(0, 0, 64) + block, false, 64 + 79},
      {"negative image size ends the scan", Executable(1, 0, 64) + block, false, 64 + 79},
      {"image running past the end", Executable(0, 1000, 64) + block, false, 64 + 79},
      {"block size that wraps", Chars("FBxx") + I32(0xFFFFFFF0) + block, false, 8 + 79},
      {"empty file", Bytes{}, false, 0},
      {"other content", Chars("hello, world") + block, false, 0},
      {"fewer than 8 bytes", Chars("FBPR"), false, 0},
  };
  for (const Case& c : cases) {
    auto file = Open(c.bytes, c.start);
    EXPECT_EQ(file->Count(), c.found ? 1 : 0) << c.name;
    EXPECT_EQ(file->IndexRead(), c.found) << c.name;
    EXPECT_EQ(file->BasePosition(), c.base) << c.name;
    EXPECT_EQ(ValueOf(*file, "Version"), c.found ? 1420 : -1) << c.name;
  }
}

TEST_F(ResourceFile, DamagedFilesGiveNullsNotCrashes) {
  const Bytes good = VersionFile();
  // Overwrites bytes 8 to 11 of the header, which hold the index position, and leaves everything
  // else intact.
  auto withIndexAt = [&](int32_t position) {
    Bytes b = good;
    const Bytes p = I32(position);
    std::copy(p.begin(), p.end(), b.begin() + 8);
    return b;
  };
  Bytes badObject = good;
  badObject[17] = 'X';  // "TValue" becomes "TVXlue"
  struct Case {
    const char* name;
    Bytes bytes;
    // The last row keeps its count of 1: the index is sound and still lists the key, and only
    // reading the object itself gives null.
    int count;
  } cases[] = {
      {"index position at an object of another class", withIndexAt(12), 0},
      {"index position negative", withIndexAt(-5), 0},
      {"index position in the header", withIndexAt(4), 0},
      {"index position past the end", withIndexAt(5000), 0},
      {"index cut short", Bytes(good.begin(), good.end() - 6), 0},
      {"object damaged", badObject, 1},
  };
  for (const Case& c : cases) {
    auto file = Open(c.bytes);
    EXPECT_EQ(file->Count(), c.count) << c.name;
    EXPECT_EQ(file->IndexRead(), c.count > 0) << c.name;
    EXPECT_EQ(file->Get("Version"), nullptr) << c.name;
    EXPECT_EQ(file->KeyAt(0) != nullptr, c.count > 0) << c.name;
  }
  for (size_t n = 0; n <= good.size(); ++n) {
    auto file = Open(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    const int v = ValueOf(*file, "Version");
    EXPECT_TRUE(v == -1 || (v == 1420 && n == good.size())) << "cut at " << n;
  }
}

// An index read whole that lists nothing is read; a stream without one has an index of its own.
TEST_F(ResourceFile, AnIndexThatListsNothingIsStillRead) {
  auto file = Open(Bytes{});
  EXPECT_FALSE(file->IndexRead());
  TValue one(1);
  ASSERT_EQ(file->Put(&one, "a"), 1);
  file->Remove("a");
  file->Flush();
  auto reopened = Open(BytesOf(*file));
  EXPECT_EQ(reopened->Count(), 0);
  EXPECT_TRUE(reopened->IndexRead());
}

TEST_F(ResourceFile, OneDamagedObjectDoesNotHideTheOthers) {
  auto file = Open(Bytes{});
  TValue a(1), b(2);
  file->Put(&a, "a");
  file->Put(&b, "b");
  file->Flush();
  Bytes bytes = BytesOf(*file);
  // The object starts at 12 with its tag, bracket and length byte, so its name begins at 15 and
  // this changes the second letter. Reading "b" afterwards shows that one failed read does not
  // leave the file unusable.
  bytes[12 + 4] = 'X';  // the class name of "a"'s object
  auto damaged = Open(bytes);
  EXPECT_EQ(ValueOf(*damaged, "a"), -1);
  EXPECT_EQ(ValueOf(*damaged, "b"), 2);
}

TEST_F(ResourceFile, PutReplaceRemoveAndReopen) {
  auto file = Open(Bytes{});
  TValue one(1), two(2), three(3);
  const char* keys[] = {"Version", "VarName", "a", "Kernel", "DefineName"};
  for (const char* key : keys)
    ASSERT_EQ(file->Put(&one, key), 1);
  // Unsigned byte order: upper case before lower case.
  const char* sorted[] = {"DefineName", "Kernel", "VarName", "Version", "a"};
  ASSERT_EQ(file->Count(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_STREQ(file->KeyAt(i), sorted[i]);

  EXPECT_EQ(file->Put(&two, "Kernel"), 1);  // replaces the entry: a new copy at the end
  EXPECT_EQ(file->Count(), 5);
  const auto* kernel = static_cast<TResourceEntry*>(file->Index()->At(1));
  // Five objects of 12 bytes follow the header, so the replacement lands at 12 + 60 = 72 and the
  // index moves to 84. The old copy stays in the stream but is no longer listed.
  EXPECT_EQ(kernel->pos, 12 + 5 * 12);
  EXPECT_EQ(kernel->size, 12);
  EXPECT_EQ(file->IndexPosition(), 12 + 6 * 12);
  file->Remove("VarName");
  file->Remove("absent");
  EXPECT_EQ(file->Count(), 4);
  EXPECT_EQ(file->Put(nullptr, "null"), 1);  // a null object is stored as a null pointer
  file->Flush();

  auto reopened = Open(BytesOf(*file));
  EXPECT_EQ(reopened->Count(), 5);
  EXPECT_EQ(ValueOf(*reopened, "Kernel"), 2);
  EXPECT_EQ(ValueOf(*reopened, "Version"), 1);
  EXPECT_EQ(ValueOf(*reopened, "VarName"), -1);
  // The key is present, as the count of 5 shows, so a null from Get does not prove that an entry
  // is absent.
  EXPECT_EQ(reopened->Get("null"), nullptr);
  EXPECT_EQ(reopened->Put(&three, "Version"), 1);
  reopened->Flush();
  EXPECT_EQ(ValueOf(*Open(BytesOf(*reopened)), "Version"), 3);

  // Keys the format cannot hold are refused.
  EXPECT_EQ(file->Put(&one, nullptr), 0);
  EXPECT_EQ(file->Put(&one, std::string(255, 'k').c_str()), 0);
  EXPECT_EQ(file->Count(), 5);
}

TEST_F(ResourceFile, SwitchToPacksOrCopies) {
  auto file = Open(Bytes{});
  TValue v1(1), v2(2), v3(3);
  file->Put(&v1, "x");
  file->Put(&v2, "y");
  // The objects now lie at 12 (old x), 24 (y) and 36 (new x), with the index at 48.
  file->Put(&v3, "x");  // leaves 12 unused bytes
  file->Flush();
  const size_t unpacked = BytesOf(*file).size();

  for (bool pack : {true, false}) {
    auto source = Open(BytesOf(*file));
    // The new stream already holds an executable image; the block goes after it.
    auto* target = new MemoryStream(Executable(0, 1, 512));
    // The block is placed at the target's current position, so the stream has to stand behind the
    // image first.
    target->Seek(0, std::ios::end);
    // SwitchTo returns the previous stream and gives up ownership of it, so the caller deletes it.
    // The index is not yet in the new stream, hence Modified is 1 until the Flush below.
    delete source->SwitchTo(target, pack);
    EXPECT_EQ(source->BasePosition(), 512);
    EXPECT_EQ(source->Modified(), 1);
    if (pack) {
      // The named objects contiguous from 12, the index right after them.
      const auto* x = static_cast<TResourceEntry*>(source->Index()->At(0));
      const auto* y = static_cast<TResourceEntry*>(source->Index()->At(1));
      EXPECT_EQ(x->pos, 12);
      EXPECT_EQ(y->pos, 24);
      EXPECT_EQ(source->IndexPosition(), 36);
    } else {
      EXPECT_EQ(source->IndexPosition(), 48);
    }
    source->Flush();
    const Bytes moved = BytesOf(*source);
    // Packing drops only the replaced copy of x, 12 bytes; a plain copy keeps the gap and the old
    // positions.
    EXPECT_EQ(moved.size() - 512, pack ? unpacked - 12 : unpacked) << pack;
    auto reopened = Open(moved);
    EXPECT_EQ(reopened->BasePosition(), 512);
    EXPECT_EQ(ValueOf(*reopened, "x"), 3) << pack;
    EXPECT_EQ(ValueOf(*reopened, "y"), 2) << pack;
  }
}

TEST_F(ResourceFile, FilesOnDisk) {
  TempDir dir;
  const std::string path = dir.File("GA_____.rez");
  {
    auto* stream = new fpstream(path.c_str(), std::ios::out | std::ios::trunc);
    ASSERT_FALSE(stream->Fail());
    // Takes over the stream. Leaving the scope destroys the file, which writes the index without
    // an explicit Flush.
    TResourceFile file(stream);
    TValue version(1420);
    file.Put(&version, "Version");
  }  // flushed and closed here
  EXPECT_EQ(ReadFileBytes(path), VersionFile());

  ASSERT_TRUE(CanOpenFile(path.c_str()));
  TResourceFile readOnly(new fpstream(path.c_str()));
  EXPECT_EQ(ValueOf(readOnly, "Version"), 1420);
  EXPECT_EQ(readOnly.Modified(), 0);

  // A stream that could not be opened still gives a usable file object that behaves as empty, so
  // callers detect the problem through Bad on the stream.
  TResourceFile missing(new fpstream(dir.File("absent.rez").c_str()));
  EXPECT_TRUE(missing.Stream()->Bad());
  EXPECT_EQ(missing.Count(), 0);
  EXPECT_EQ(missing.Get("Version"), nullptr);

  fpstream twice(path.c_str());
  EXPECT_EQ(twice.State(), 0);
  // Opening again without closing only sets the fail bit, and Close clears it along with the open
  // file.
  twice.Open(path.c_str());
  EXPECT_EQ(twice.State(), pstream::failbit);  // already open
  twice.Close();
  EXPECT_EQ(twice.State(), 0);
}

}  // namespace
