/*
 * Pins down the object stream format by comparing written bytes with hand-built ones and by
 * reading both good and damaged bytes back. An object is written in full once and gets the next
 * id; later mentions are back-references to that id, which the reader resolves to the same
 * pointer. Reads are either owning or borrowing, and the tests check that an accepted graph has
 * one owner per object and that a refused one yields null with the stream failed. The type
 * registry is global, so the fixture resets it around each test and registers the sample classes
 * first.
 */
#include "streams/object_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/streams/sample_objects.h"
#include "tests/streams/stream_bytes.h"

namespace {

using namespace zx::test;  // NOLINT
using zx::MemoryStream;

// Resets the global stream state on both sides of a test, so a test that frees or extends the
// registry cannot affect the next one. Registration must follow the reset, which would otherwise
// discard the sample types.
class ObjectStream : public ::testing::Test {
 protected:
  void SetUp() override {
    zx::ResetStreamsState();
    RegisterSampleTypes();
  }
  void TearDown() override { zx::ResetStreamsState(); }

  // Runs the callback on an empty stream and returns what it wrote. A failed stream is reported
  // here, so callers can compare bytes without checking the state themselves.
  static Bytes Written(const std::function<void(opstream&)>& write) {
    MemoryStream s;
    write(s);
    EXPECT_FALSE(s.Fail());
    return s.Bytes();
  }
};

TEST_F(ObjectStream, ValuesAndTextsBothWays) {
  // Each row is checked in both directions against the same bytes. Numbers are little-endian, so
  // int16 -2, which is 0xFFFE, becomes FE FF. Text has a length byte in front, with 0xFF kept for
  // a null string, so null and empty stay distinct.
  struct Case {
    const char* name;
    std::function<void(opstream&)> write;
    Bytes bytes;
    std::function<bool(ipstream&)> readsBack;
  } cases[] = {
      {"text AB", [](opstream& o) { o.WriteString("AB"); }, U8({0x02, 0x41, 0x42}),
       [](ipstream& i) {
         char* t = i.ReadString();
         const bool ok = t && std::string(t) == "AB";
         // ReadString hands over an array allocated with new[], so the caller frees it.
         delete[] t;
         return ok;
       }},
      {"null text", [](opstream& o) { o.WriteString(nullptr); }, U8({0xFF}),
       [](ipstream& i) { return i.ReadString() == nullptr; }},
      {"empty text", [](opstream& o) { o.WriteString(""); }, U8({0x00}),
       [](ipstream& i) {
         // The buffer starts as "xx" so that the check on buf[0] proves the read stored a
         // terminator.
         char buf[4] = "xx";
         return i.ReadStringTo(buf, sizeof buf) == buf && buf[0] == '\0';
       }},
      {"null pointer", [](opstream& o) { o.WritePointer(nullptr); }, U8({0x00}),
       [](ipstream& i) { return i.ReadOwned<TStreamable>() == nullptr; }},
      {"int32 1", [](opstream& o) { o << int32_t{1}; }, U8({1, 0, 0, 0}),
       [](ipstream& i) { return i.ReadValue<int32_t>() == 1; }},
      {"word", [](opstream& o) { o.WriteWord(0x1234); }, U8({0x34, 0x12}),
       [](ipstream& i) { return i.ReadWord() == 0x1234; }},
      {"int16 -2", [](opstream& o) { o << int16_t{-2}; }, U8({0xFE, 0xFF}),
       [](ipstream& i) { return i.ReadValue<int16_t>() == -2; }},
      {"int64", [](opstream& o) { o << int64_t{-2}; },
       U8({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       [](ipstream& i) { return i.ReadValue<int64_t>() == -2; }},
      {"float", [](opstream& o) { o << 1.5f; }, U8({0, 0, 0xC0, 0x3F}),
       [](ipstream& i) { return i.ReadValue<float>() == 1.5f; }},
      {"double", [](opstream& o) { o << -2.0; }, U8({0, 0, 0, 0, 0, 0, 0, 0xC0}),
       [](ipstream& i) { return i.ReadValue<double>() == -2.0; }},
      {"long double as double", [](opstream& o) { o << 1.0L; }, U8({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
       [](ipstream& i) { return i.ReadValue<long double>() == 1.0L; }},
      {"bool", [](opstream& o) { o << true; }, U8({1}),
       [](ipstream& i) { return i.ReadValue<bool>(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.write), c.bytes) << c.name;
    MemoryStream in(c.bytes);
    EXPECT_TRUE(c.readsBack(in)) << c.name;
    EXPECT_FALSE(in.Fail()) << c.name;
    // Nothing may be left over: a reader taking fewer bytes than the writer produced would
    // misplace whatever follows in a real stream.
    EXPECT_EQ(in.Remaining(), 0) << c.name;
  }
}

TEST_F(ObjectStream, BackReferencesAndSeeks) {
  TValue v[4] = {TValue(10), TValue(11), TValue(12), TValue(13)};
  const Bytes bytes = Written([&](opstream& o) {
    for (const TValue& x : v)
      o.WritePointer(&x);
    o.WritePointer(&v[3]);  // written in this section: a back-reference
    // The target is the current position, so no bytes are skipped, but the seek makes the writer
    // forget which objects it has written. v[3] therefore goes out in full again and ids restart
    // at 0.
    o.Seek(std::streampos(o.Tell()));
    o.WritePointer(&v[3]);  // after a seek: in full again, as id 0
    o.WritePointer(&v[3]);
  });
  EXPECT_EQ(bytes, Value(10) + Value(11) + Value(12) + Value(13) + U8({0x01, 0x03, 0x00}) +
                       Value(13) + U8({0x01, 0x00, 0x00}));

  MemoryStream in(bytes);
  TValue* read[4];
  for (TValue*& r : read)
    r = in.ReadOwned<TValue>();
  // The back-reference holds id 3 and resolves to the object already read. A borrowed read creates
  // nothing, so this pointer is not destroyed separately.
  EXPECT_EQ(in.ReadBorrowed<TValue>(), read[3]);
  // The reader must seek at the same place as the writer did. Without it the next record would
  // take id 4, and the final back-reference to id 0 would give the value 10 instead of 13.
  in.Seek(std::streampos(in.Tell()));
  TValue* again = in.ReadOwned<TValue>();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, read[3]);
  EXPECT_EQ(again->value, 13);
  EXPECT_EQ(in.ReadBorrowed<TValue>(), again);
  EXPECT_FALSE(in.Fail());
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(read[i], nullptr);
    EXPECT_EQ(read[i]->value, 10 + i);
    zx::DestroyStreamable(read[i]);
  }
  zx::DestroyStreamable(again);
}

// A node that refers to itself and shares its own leaf: the self pointer takes the node's id
// (0), the nested leaf takes the next id (1).
TEST_F(ObjectStream, SelfAndSharedReferenceBytes) {
  TSampleNode node("N");
  node.self = &node;
  node.leaf = new TSampleLeaf(7, "x");
  node.shared = node.leaf;
  const Bytes golden = Node("N", Null(), Ref(0), Leaf(7, "x"), Ref(1), Null());
  EXPECT_EQ(Written([&](opstream& o) { o.WritePointer(&node); }), golden);

  MemoryStream in(golden);
  auto* read = in.ReadOwned<TSampleNode>();
  ASSERT_NE(read, nullptr);
  // This holds only if the node gets its id before its fields are read, since the self reference
  // is resolved while the node is still being built.
  EXPECT_EQ(read->self, read);
  EXPECT_EQ(read->shared, read->leaf);
  EXPECT_EQ(read->leaf->number, 7);
  EXPECT_EQ(Written([&](opstream& o) { o.WritePointer(read); }), golden);
  zx::DestroyStreamable(read);
}

TEST_F(ObjectStream, GraphWithSharedAndSelfReferencesRoundTrips) {
  TSampleNode* graph = MakeSampleGraph();
  const Bytes bytes = Written([&](opstream& o) { o.WritePointer(graph); });
  // The original is destroyed before reading, so the pointers compared below can come only from
  // the stream.
  zx::DestroyStreamable(graph);

  MemoryStream in(bytes);
  auto* root = in.ReadOwned<TSampleNode>();
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(in.Fail());
  EXPECT_STREQ(root->label, "root");
  EXPECT_EQ(root->self, root);
  ASSERT_EQ(root->children->count, 2);
  TSampleNode* a = root->Child(0);
  TSampleNode* b = root->Child(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->parent, root);
  EXPECT_EQ(a->self, a);
  // The leaf is written in full with the root, before the children, so the mentions further down
  // are back-references and must give the root's own leaf, not a copy.
  EXPECT_EQ(a->shared, root->leaf);
  EXPECT_EQ(b->parent, root);
  EXPECT_EQ(b->leaf->text, nullptr);
  TSampleNode* c = b->Child(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parent, b);
  EXPECT_EQ(c->shared, root->leaf);
  EXPECT_STREQ(root->leaf->text, "owned by root");
  // Written again, the graph gives the same bytes.
  EXPECT_EQ(Written([&](opstream& o) { o.WritePointer(root); }), bytes);
  zx::DestroyStreamable(root);
}

// Crafted graphs: ids are node 0, leaf 1, list 2 unless said otherwise.
TEST_F(ObjectStream, OwningReadsAreRefusedForASecondOwnerOrAnObjectBeingRead) {
  // A slot either owns what it points to or borrows it, and the reader has to finish with one
  // owner per object. A leaf that appears only in the borrowing field is refused because nobody
  // would free it, while the same leaf claimed later by the list is accepted. Without a leaf the
  // list itself takes id 1, so Ref(1) inside it names the list.
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"second owning reference", Node("n", Null(), Null(), Leaf(1, "L"), Null(), List({Ref(1)})),
       false},
      {"owning reference to the node being read",
       Node("n", Null(), Null(), Null(), Null(), List({Ref(0)})), false},
      {"list owning itself", Node("n", Null(), Null(), Null(), Null(), List({Ref(1)})), false},
      {"borrowed object nobody owns", Node("n", Null(), Null(), Null(), Leaf(1, "L"), Null()),
       false},
      {"borrowed first, owned later",
       Node("n", Null(), Null(), Null(), Leaf(1, "L"), List({Ref(1)})), true},
      {"borrowed back pointer to the node", Node("n", Ref(0), Ref(0), Null(), Null(), Null()),
       true},
      {"owning read of a leaf field holding a node",
       Node("n", Null(), Null(), Node("m", Null(), Null(), Null(), Null(), Null()), Null(), Null()),
       false},
      {"id not yet assigned reads as null", Node("n", Ref(5), Null(), Null(), Null(), Null()),
       true},
  };
  for (const Case& c : cases) {
    MemoryStream in(c.bytes);
    auto* node = in.ReadOwned<TSampleNode>();
    EXPECT_EQ(node != nullptr, c.accepted) << c.name;
    EXPECT_EQ(in.Fail() == 0, c.accepted) << c.name;
    // Among the accepted rows only "borrowed first, owned later" has a shared leaf. The list must
    // then hold that very pointer, because the list is its owner.
    if (node && node->shared) {
      ASSERT_NE(node->children, nullptr);
      EXPECT_EQ(node->children->Item(0), node->shared) << c.name;
    }
    zx::DestroyStreamable(node);  // a double free or a leak would show under the sanitizers
  }
}

TEST_F(ObjectStream, MalformedPointersBuildNothing) {
  // The two lengths sit on either side of the name limit. Both end in a null result, the shorter
  // one because no class is registered under it.
  const std::string longName(128, 'T');
  const std::string maxName(127, 'T');
  // The name with a zero byte has length 7, "TValue" plus the zero. Treated as a C string it would
  // match the registered class, so it must be refused by its length or content.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"tag 3", U8({0x03})},
      {"end of stream", Bytes{}},
      {"unregistered class", New("TUnknown", Bytes{})},
      {"class name of 128 characters", New(longName.c_str(), Bytes{})},
      {"class name of 127 characters, unregistered", New(maxName.c_str(), Bytes{})},
      {"null class name", U8({0x02, '[', 0xFF, ']'})},
      {"class name with a zero byte", U8({0x02, '[', 7}) + Chars("TValue") + U8({0, 1, 0, ']'})},
      {"registered but not streamable here", New("TStringCollection", I32(0) + I32(0) + I32(5))},
      {"node inside a list cut short", List({Node("n", Null(), Null(), Null(), Null(), U8({7}))})},
  };
  for (const Case& c : cases) {
    MemoryStream in(c.bytes);
    EXPECT_EQ(in.ReadOwned<TStreamable>(), nullptr) << c.name;
    EXPECT_TRUE(in.Fail()) << c.name;
    EXPECT_EQ(in.ReadOwned<TStreamable>(), nullptr) << c.name;  // a failed stream stays failed
  }
}

TEST_F(ObjectStream, EveryTruncationOrCorruptionOfAGraphIsSafe) {
  TSampleNode* graph = MakeSampleGraph();
  const Bytes bytes = Written([&](opstream& o) { o.WritePointer(graph); });
  zx::DestroyStreamable(graph);
  // Stops short of the full size, since the uncut bytes form a valid graph. A cut at any smaller n
  // falls inside the root's record, whose last byte is its closing bracket.
  for (size_t n = 0; n < bytes.size(); ++n) {
    MemoryStream in(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    EXPECT_EQ(in.ReadOwned<TSampleNode>(), nullptr) << "cut at " << n;
    EXPECT_TRUE(in.Fail()) << "cut at " << n;
  }
  // Each byte replaced by a few values: the read succeeds or fails, never crashes or leaks.
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The XOR entry flips the lowest bit, so at least one replacement always differs from the
    // original byte, even where that byte equals one of the fixed values.
    for (int value : {0x00, 0x01, 0x02, 0xFF, bytes[i] ^ 0x01}) {
      Bytes damaged = bytes;
      damaged[i] = static_cast<uint8_t>(value);
      MemoryStream in(damaged);
      TSampleNode* node = in.ReadOwned<TSampleNode>();
      // Damage may still leave a readable graph, such as a changed number or letter. The rule is
      // only that a failed stream never comes with an object.
      EXPECT_TRUE(!in.Fail() || node == nullptr);
      zx::DestroyStreamable(node);
    }
  }
}

TEST_F(ObjectStream, StringReads) {
  const std::string s22(22, 'a');
  const std::string s23(23, 'b');
  // Room for 22 characters and the terminator, so s22 fits exactly and s23 is one character too
  // long.
  char buf[23];
  {
    MemoryStream in(Str(s22.c_str()) + Str(s23.c_str()) + U8({0x01, 'z'}));
    EXPECT_EQ(in.ReadStringTo(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), s22);
    // Too long: null, its characters consumed, the stream failed.
    EXPECT_EQ(in.ReadStringTo(buf, sizeof buf), nullptr);
    EXPECT_TRUE(in.Fail());
    EXPECT_EQ(std::string(buf), "");
    // The failure has to be cleared before further reads can succeed. Reading "z" next then proves
    // that the 23 characters of the oversized string were skipped.
    in.Clear();
    char* next = in.ReadString();
    EXPECT_STREQ(next, "z");
    delete[] next;
  }
  {
    // A null string reads as null without failing, whatever the buffer size.
    char big[400];
    MemoryStream in(U8({0xFF, 0x00}));
    EXPECT_EQ(in.ReadStringTo(big, sizeof big), nullptr);
    EXPECT_FALSE(in.Fail());
    EXPECT_EQ(in.ReadStringTo(big, sizeof big), big);
    EXPECT_STREQ(big, "");
  }
}

TEST_F(ObjectStream, ShortReadsFailAndLeaveNoGarbage) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<bool(ipstream&)> readsZero;
  } cases[] = {
      {"byte at the end", Bytes{}, [](ipstream& i) { return i.ReadByte() == -1; }},
      {"word from 1 byte", U8({0x12}), [](ipstream& i) { return i.ReadWord() == 0; }},
      {"int32 from 3 bytes", U8({1, 2, 3}),
       [](ipstream& i) { return i.ReadValue<int32_t>() == 0; }},
      {"double from 7 bytes", U8({1, 2, 3, 4, 5, 6, 7}),
       [](ipstream& i) { return i.ReadValue<double>() == 0.0; }},
      {"string cut short", U8({5, 'a', 'b'}), [](ipstream& i) { return !i.ReadString(); }},
      {"string to a buffer cut short", U8({5, 'a', 'b'}),
       [](ipstream& i) {
         char b[8];
         return !i.ReadStringTo(b, sizeof b) && std::string(b).empty();
       }},
      {"bytes cut short", U8({9, 9}),
       [](ipstream& i) {
         // Prefilled with ones to show that the two missing bytes are set to zero, not left as
         // they were, while the two that arrived are kept.
         uint8_t b[4] = {1, 1, 1, 1};
         i.ReadBytes(b, 4);
         return b[0] == 9 && b[1] == 9 && b[2] == 0 && b[3] == 0;
       }},
  };
  for (const Case& c : cases) {
    MemoryStream in(c.bytes);
    EXPECT_TRUE(c.readsZero(in)) << c.name;
    EXPECT_TRUE(in.Fail()) << c.name;
    EXPECT_TRUE(in.Eof()) << c.name;
  }
}

TEST_F(ObjectStream, CollectionCountsAndLimits) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
    // Expected limit after reading. The stored limit is not taken on trust: it is raised to the
    // count (2 items with limit 0 give 2), and a huge one falls back to the count, while modest
    // spare room such as 4 for one item is kept.
    int32_t capacity;
  } cases[] = {
      {"count 1e9 in a short stream",
       New("TSampleList", I32(1000000000) + I32(1000000000) + I32(5) + Value(1)), false, 0},
      {"negative count", New("TSampleList", I32(-1) + I32(0) + I32(5)), false, 0},
      {"count above the maximum", New("TSampleList", I32(0x40000000) + I32(0) + I32(5)), false, 0},
      {"limit below count", List({Value(1), Value(2)}, 0), true, 2},
      {"huge limit", List({Value(1)}, 0x3FFFFFFB), true, 1},
      {"spare capacity kept", List({Value(1)}, 4), true, 4},
      {"zero delta", List({Value(1)}, 1, 0), true, 1},
      {"huge delta", List({Value(1)}, 1, 0x29292929), true, 1},
  };
  for (const Case& c : cases) {
    MemoryStream in(c.bytes);
    auto* list = in.ReadOwned<TSampleList>();
    EXPECT_EQ(list != nullptr, c.accepted) << c.name;
    if (!list) continue;
    EXPECT_EQ(list->limit, c.capacity) << c.name;
    EXPECT_LE(list->delta, TCollection::kMaxSpareCapacity) << c.name;
    // In the rows with limit 1 the list is already full, so this Add has to enlarge it whatever
    // delta the stream supplied. The list owns the new value and frees it with the rest.
    list->Add(new TValue(3));  // a full read collection still grows, even with delta 0
    EXPECT_EQ(static_cast<TValue*>(list->Item(list->count - 1))->value, 3) << c.name;
    zx::DestroyStreamable(list);
  }
  // A collection with spare capacity writes back its bytes unchanged.
  const Bytes spare = List({Value(1)}, 4, 8);
  MemoryStream in(spare);
  auto* list = in.ReadOwned<TSampleList>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Written([&](opstream& o) { o.WritePointer(list); }), spare);
  zx::DestroyStreamable(list);
}

TEST_F(ObjectStream, SortedCollectionKeepsStreamOrder) {
  // The entries are stored as "b" then "a", against key order. Reading must keep them at their
  // stored positions instead of inserting them by key.
  const Bytes bytes =
      New("TResourceCollection", I32(2) + I32(2) + I32(8) + I32(20) + I32(1) + Str("b") + I32(12) +
                                     I32(8) + Str("a") + I32(1));
  MemoryStream in(bytes);
  auto* index = in.ReadOwned<TResourceCollection>();
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(static_cast<TResourceEntry*>(index->At(0))->key, "b");
  EXPECT_STREQ(static_cast<TResourceEntry*>(index->At(1))->key, "a");
  EXPECT_EQ(index->duplicates, 1);
  zx::DestroyStreamable(index);
}

TEST_F(ObjectStream, NestingDepthIsBounded) {
  // Wraps one value in depth lists, which makes depth + 1 nested objects. The first call below
  // therefore nests exactly kMaxObjectDepth objects and is accepted; the second goes 51 beyond
  // that and must fail.
  auto nested = [](int depth) {
    Bytes b = Value(1);
    for (int i = 0; i < depth; ++i)
      b = List({b});
    return b;
  };
  {
    MemoryStream in(nested(ipstream::kMaxObjectDepth - 1));
    auto* list = in.ReadOwned<TSampleList>();
    EXPECT_NE(list, nullptr);
    zx::DestroyStreamable(list);
  }
  MemoryStream in(nested(ipstream::kMaxObjectDepth + 50));
  EXPECT_EQ(in.ReadOwned<TSampleList>(), nullptr);
  EXPECT_TRUE(in.Fail());
}

TEST_F(ObjectStream, ReadObjectFillsTheCallersObject) {
  TValue v(5);
  // These are bare records without the pointer tag, because ReadObject fills an object the caller
  // already has and takes part in no ownership.
  MemoryStream in(Rec("TValue", U16(1420)) + Rec("TSampleLeaf", I32(1) + Str("x")));
  EXPECT_EQ(in.ReadObject(v), 1);
  EXPECT_EQ(v.value, 1420);
  EXPECT_EQ(in.ReadObject(v), 0);  // another class's record: left unread
  EXPECT_EQ(v.value, 1420);
  EXPECT_TRUE(in.Fail());
}

TEST_F(ObjectStream, Registry) {
  const TStreamableEntry* node = gStreamTypes->Lookup("TSampleNode");
  ASSERT_NE(node, nullptr);
  // An object is needed to measure the offset of the TStreamable base inside TSampleNode. The
  // offset is not zero, so a pointer to the node and one to its base differ, and an entry with
  // delta 0 would be wrong for this class.
  TSampleNode probe;
  EXPECT_EQ(node->delta, reinterpret_cast<char*>(static_cast<TStreamable*>(&probe)) -
                             reinterpret_cast<char*>(&probe));
  EXPECT_NE(node->delta, 0);

  // A second entry under a registered name leaves the first in force.
  static const TStreamableEntry other("TValue", &TSampleLeaf::Build, 0);
  ASSERT_NE(gStreamTypes->Lookup("TValue"), nullptr);
  EXPECT_EQ(gStreamTypes->Lookup("TValue")->build, &TValue::Build);

  // Names are compared as unsigned bytes: "\xE4" orders after "z".
  EXPECT_GT(gStreamTypes->Compare("\xE4", "z"), 0);

  pstream::FreeTypes();
  EXPECT_EQ(gStreamTypes, nullptr);
  // FreeTypes left gStreamTypes null, so nothing may be looked up before this call. It brings back
  // the library's own types only; the sample types stay absent until RegisterSampleTypes runs
  // again.
  zx::RegisterStreamsTypes();
  EXPECT_NE(gStreamTypes->Lookup("TResourceCollection"), nullptr);
  EXPECT_EQ(gStreamTypes->Lookup("TValue"), nullptr);
}

TEST_F(ObjectStream, WriterRefusesWhatTheFormatCannotHold) {
  MemoryStream out;
  // The length is stored in one byte and 0xFF already means a null string, so 254 is the longest
  // text. It takes 1 + 254 = 255 bytes. A refused text writes nothing, not even its length.
  const std::string tooLong(255, 'x');
  out.WriteString(tooLong.c_str());
  EXPECT_TRUE(out.Fail());
  EXPECT_TRUE(out.Bytes().empty());
  MemoryStream ok;
  ok.WriteString(std::string(254, 'x').c_str());
  EXPECT_FALSE(ok.Fail());
  EXPECT_EQ(ok.Bytes().size(), 255u);
}

// Has a stream name and both stream methods but no registry entry, so registration is the only
// thing it lacks.
class TUnregistered : public TStreamable {
 public:
  const char* StreamName() const override { return "TUnregistered"; }
  void* Read(ipstream&) override { return this; }
  void Write(opstream&) const override {}
};

TEST_F(ObjectStream, WritingAnUnregisteredClassIsAProgrammingError) {
  // The threadsafe style runs the statement in a newly started copy of the test program, so the
  // abort does not end this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        MemoryStream out;
        TUnregistered object;
        out.WritePointer(&object);
      },
      "class \"TUnregistered\" is not registered for streaming");
}

TEST_F(ObjectStream, MemoryBufferSeeksLikeAFile) {
  MemoryStream s;
  opstream& out = s;
  // Seeking past the end is allowed and adds nothing by itself; the following write fills the gap
  // of four bytes with zeros.
  out.Seek(std::streampos(4));
  out.WriteByte(0xAA);
  EXPECT_EQ(s.Bytes(), U8({0, 0, 0, 0, 0xAA}));
  ipstream& in = s;
  in.Seek(std::streampos(0));
  EXPECT_EQ(in.Remaining(), 5);
  // Position 9 lies beyond the 5 bytes held. Remaining must answer 0 there, not -4, and a read
  // gives the end value.
  in.Seek(std::streampos(9));
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(in.ReadByte(), -1);
}

}  // namespace
