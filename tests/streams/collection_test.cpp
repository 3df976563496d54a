#include "streams/collection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/headless_shell.h"

namespace {

// Sorted by the int an item points to.
class IntSorted : public TNSSortedCollection {
 public:
  IntSorted(bool dup) : TNSSortedCollection(5, 5) {
    duplicates = dup ? 1 : 0;
    shouldDelete = 0;
  }
  int Compare(const void* a, const void* b) override {
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
  }
};

std::vector<int> Values(const TNSCollection& c) {
  std::vector<int> out;
  for (int32_t i = 0; i < c.count; ++i)
    out.push_back(*static_cast<int*>(c.At(i)));
  return out;
}

TEST(SortedCollection, SearchAndInsertWithoutDuplicates) {
  IntSorted c(false);
  int32_t index = -1;
  EXPECT_FALSE(c.Search(nullptr, index));  // empty: not found, index 0, Compare not called
  EXPECT_EQ(index, 0);

  int v[] = {50, 10, 30, 20, 40};
  for (int& x : v)
    c.Insert(&x);
  EXPECT_EQ(Values(c), (std::vector<int>{10, 20, 30, 40, 50}));

  int again = 30;
  EXPECT_EQ(c.Insert(&again), 2);  // the present item's index; nothing stored
  EXPECT_EQ(c.count, 5);
  EXPECT_EQ(c.At(2), &v[2]);

  struct Case {
    int key;
    bool found;
    int32_t index;
  } cases[] = {{5, false, 0}, {10, true, 0}, {25, false, 2}, {50, true, 4}, {60, false, 5}};
  for (const Case& k : cases) {
    EXPECT_EQ(c.Search(&k.key, index), k.found) << k.key;
    EXPECT_EQ(index, k.index) << k.key;
  }
  // IndexOf answers the index of an equal key (not necessarily this pointer), -1 when absent.
  EXPECT_EQ(c.IndexOf(&again), 2);
  int absent = 7;
  EXPECT_EQ(c.IndexOf(&absent), -1);
}

TEST(SortedCollection, DuplicatesGoBeforeEqualItems) {
  IntSorted c(true);
  int a = 1, b1 = 2, b2 = 2, b3 = 2, d = 3;
  for (int* p : {&d, &a, &b1, &b2})
    c.Insert(p);
  const int32_t at = c.Insert(&b3);
  EXPECT_EQ(at, 1);  // before the present 2s
  EXPECT_EQ(c.At(1), &b3);
  EXPECT_EQ(c.At(2), &b2);
  EXPECT_EQ(c.At(3), &b1);
  int32_t index = -1;
  int two = 2;
  EXPECT_TRUE(c.Search(&two, index));
  EXPECT_EQ(index, 1);  // the leftmost equal
  // IndexOf finds this very pointer among the equal keys.
  EXPECT_EQ(c.IndexOf(&b1), 3);
  EXPECT_EQ(c.IndexOf(&two), -1);
  c.Remove(&b2);
  EXPECT_EQ(Values(c), (std::vector<int>{1, 2, 2, 3}));
  EXPECT_EQ(c.At(2), &b1);
}

TEST(Collection, ArrayAndCapacity) {
  TNSCollection c(0, 0);  // delta 0: grows one item at a time
  c.shouldDelete = 0;
  EXPECT_EQ(c.items, nullptr);
  int v[4] = {1, 2, 3, 4};
  for (int& x : v)
    c.Insert(&x);
  EXPECT_EQ(c.count, 4);
  EXPECT_EQ(c.limit, 4);
  EXPECT_EQ(c.At(-1), nullptr);
  EXPECT_EQ(c.At(4), nullptr);

  c.SetLimit(2);  // below count: the capacity becomes the count
  EXPECT_EQ(c.limit, 4);

  c.InsertAt(0, nullptr);
  c.InsertAt(3, nullptr);
  c.Insert(nullptr);
  c.Pack();  // the null pointers go, the order stays
  EXPECT_EQ(Values(c), (std::vector<int>{1, 2, 3, 4}));

  c.PutAt(1, &v[3]);
  c.RemoveAt(0);
  EXPECT_EQ(Values(c), (std::vector<int>{4, 3, 4}));

  c.RemoveAll();
  EXPECT_EQ(c.count, 0);
  EXPECT_NE(c.items, nullptr);  // the array is kept
  c.SetLimit(0);
  EXPECT_EQ(c.items, nullptr);
  EXPECT_EQ(c.limit, 0);
}

TEST(Collection, NegativeLimitIsBelowCount) {
  TNSCollection c(0, 5);
  c.SetLimit(-1);
  EXPECT_EQ(c.limit, 0);
  EXPECT_EQ(c.items, nullptr);
}

TEST(Collection, MatchesAndForEach) {
  TNSCollection c(4, 4);
  c.shouldDelete = 0;
  int v[] = {1, 2, 3, 2};
  for (int& x : v)
    c.Insert(&x);
  auto isTwo = [](void* item, void*) { return *static_cast<int*>(item) == 2 ? 1 : 0; };
  auto alwaysTwo = [](void*, void*) { return 2; };
  EXPECT_EQ(c.FirstMatch(isTwo, nullptr), &v[1]);
  EXPECT_EQ(c.LastMatch(isTwo, nullptr), &v[3]);
  EXPECT_EQ(c.FirstMatch(alwaysTwo, nullptr), nullptr);  // only exactly 1 matches
  EXPECT_EQ(c.LastMatch(alwaysTwo, nullptr), nullptr);
  int sum = 0;
  c.ForEach([](void* item, void* arg) { *static_cast<int*>(arg) += *static_cast<int*>(item); },
            &sum);
  EXPECT_EQ(sum, 8);
}

TEST(Collection, DisposeOwningFreesNonOwningForgets) {
  {
    TNSCollection owning(2, 2);
    owning.Insert(new int(1));
    owning.Insert(new int(2));
    owning.Free(owning.At(0));
    EXPECT_EQ(owning.count, 1);
    owning.Dispose();  // frees the rest (a leak would show under the leak checker)
    EXPECT_EQ(owning.count, 0);
    EXPECT_EQ(owning.items, nullptr);
  }
  int a = 1, b = 2;
  TNSCollection borrowed(2, 2);
  borrowed.shouldDelete = 0;
  borrowed.Insert(&a);
  borrowed.Insert(&b);
  borrowed.Dispose();  // freeing stack items would abort under the address checker
  EXPECT_EQ(borrowed.count, 0);
  EXPECT_EQ(borrowed.items, nullptr);
  EXPECT_EQ(a + b, 3);
}

TEST(Collection, NewStr) {
  EXPECT_EQ(NewStr(nullptr), nullptr);
  char* copy = NewStr("abc");
  EXPECT_STREQ(copy, "abc");
  delete[] copy;
}

// Every index misuse ends the program with exit code 211 after a log line naming it.
class CollectionIndexError : public ::testing::Test {
 protected:
  CollectionIndexError() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  static void WithEchoingShell(void (*misuse)()) {
    zx::HeadlessShell shell;
    shell.echo = true;
    zx::ScopedShell guard(&shell);
    misuse();
  }
};

TEST_F(CollectionIndexError, EndsWithExitCode211) {
  struct Case {
    const char* name;
    void (*misuse)();
    const char* log;
  } cases[] = {
      {"Remove absent, unsorted",
       [] {
         int a = 1, b = 2;
         TNSCollection c(2, 2);
         c.Insert(&a);
         c.Remove(&b);
       },
       "IndexOf at index -1"},
      {"Remove absent, sorted",
       [] {
         int a = 1, b = 2;
         IntSorted c(false);
         c.Insert(&a);
         c.Remove(&b);
       },
       "RemoveAt at index -1"},
      {"RemoveAt(count)",
       [] {
         TNSCollection c(2, 2);
         c.RemoveAt(0);
       },
       "RemoveAt at index 0"},
      {"InsertAt(count + 1)",
       [] {
         TNSCollection c(2, 2);
         c.InsertAt(1, nullptr);
       },
       "InsertAt at index 1"},
      {"PutAt(-1)",
       [] {
         TNSCollection c(2, 2);
         c.PutAt(-1, nullptr);
       },
       "PutAt at index -1"},
  };
  for (const Case& k : cases) {
    EXPECT_EXIT(WithEchoingShell(k.misuse), ::testing::ExitedWithCode(COLLECTION_ERROR_EXIT),
                std::string("Collection index error: ") + k.log)
        << k.name;
  }
}

}  // namespace
