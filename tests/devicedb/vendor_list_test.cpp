/*
 * Checks a device database end to end: a collection of vendors is built and written to an
 * in-memory file, then read back, filtered, searched and freed. Reading fills two shared globals,
 * gVendorCollection and gBuiltVendors, and each vendor loads its device pool from the current
 * database on first use, so tests set that database before they filter or search. The name pattern
 * and category filter are globals too, and a vendor's list depends on both. Further tests compare
 * stored bytes field by field and feed damaged records, which must be refused with a null result.
 */
#include "devicedb/vendor_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "devicedb/record_problem.h"
#include "tests/devicedb/devicedb_fixture.h"

namespace {

using namespace zx::test;  // NOLINT

// Holds just the values the tests vary; Devices fills in the other constructor arguments with
// constants.
struct DeviceSpec {
  const char* name;
  int category;
  uint16_t maker;
  uint16_t code;
};

// Ids count up from 1 in the order of the specs, before the collection sorts by name, so an id
// tells which spec an entry came from. The caller owns the returned collection or hands it to a
// TVendor.
TDeviceCollection* Devices(std::initializer_list<DeviceSpec> specs) {
  auto* devices = new TDeviceCollection(10, 10);
  uint16_t id = 1;
  for (const DeviceSpec& s : specs)
    devices->Insert(
        new TDevice(s.name, 1001, id++, s.maker, s.code, 0, s.category, 0, 0, 1, 0, 0, 0));
  return devices;
}

// A device database with two vendors, read back as device selection reads it.
class VendorList : public DevicedbTest {
 protected:
  VendorList() {
    TVendorCollection vendors(4, 4);
    vendors.Insert(new TVendor("ATMEL", Devices({{"AT27C256", 0, 0x1E, 0x8C},
                                                 {"AT29C512", 0, 0x1F, 0x5D},
                                                 {"ATF16V8", 2, 0, 0},
                                                 {"AT89C51", 3, 0x1E, 0x51}})));
    vendors.Insert(new TVendor("Intel", Devices({{"27C 256", 0, 0x89, 0x8C},
                                                 {"2864", 1, 0x89, 0x64},
                                                 {"27SF512C", 0, 0xBF, 0xA4},
                                                 {"D87C51", 3, 0x89, 0x51},
                                                 {"27C010", 0, 0x89, 0x8C}})));
    // Stores each vendor's devices as a record of their own under the vendor's name. Removing the
    // record "Intel" later therefore takes away that vendor's devices but not the vendor.
    EXPECT_EQ(vendors.BuildPools(database.get(), nullptr), 1);
    EXPECT_EQ(database->Put(&vendors, "AllDevice"), 1);
    // The vendors built here are released before the read, so the tests see what the database
    // delivers.
    vendors.Dispose();
    read = database->Get<TVendorCollection>("AllDevice");
  }

  // Compares the name exactly, case included, and gives null when nothing was read or no vendor
  // has that name.
  TVendor* Vendor(const char* name) {
    for (int32_t i = 0; read && i < read->count; ++i) {
      if (std::strcmp(read->Item(i)->Name(), name) == 0) return read->Item(i);
    }
    return nullptr;
  }
  // Copies the list as it stands and does not refresh it, so a test sees what the last
  // RefreshDevices or FindByChipId left there.
  static std::vector<std::string> ListOf(TVendor* vendor) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < vendor->List().count; ++i)
      out.push_back(vendor->List().Item(i)->deviceName);
    return out;
  }
  // The category filter is one higher than the category stored in a device, and 0 means no
  // restriction: filter 1 selects category 0 (27C010), filter 2 selects category 1 (2864) and
  // filter 4 selects category 3 (D87C51).
  void Filter(const char* pattern, int16_t category) {
    zx::SetNamePattern(pattern);
    gCategoryFilter = category;
  }

  std::unique_ptr<TResourceFile> database = NewMemoryFile();
  // The same object as gVendorCollection, so it must not be used after FreeVendorCollection.
  TVendorCollection* read = nullptr;
};

using NameList = std::vector<std::string>;

// Freeing takes two steps: the collection goes first, while the vendors stay in gBuiltVendors
// until FreeReadVendors.
TEST_F(VendorList, ReadingAllDeviceSetsTheSharedState) {
  ASSERT_TRUE(read);
  EXPECT_EQ(gVendorCollection, read);
  ASSERT_EQ(gBuiltVendors.size(), 2u);
  ASSERT_GE(read->count, 1) << "no vendor read";
  EXPECT_STREQ(read->Item(0)->Name(), "ATMEL");
  EXPECT_EQ(read->Item(0)->Pool(), nullptr);  // loaded on first use
  SetDeviceDatabase(database.get());
  FreeVendorCollection();
  EXPECT_EQ(gVendorCollection, nullptr);
  EXPECT_EQ(gBuiltVendors.size(), 2u);  // the vendors go with FreeReadVendors
  FreeReadVendors();
  EXPECT_TRUE(gBuiltVendors.empty());
}

TEST_F(VendorList, PatternAndCategoryTables) {
  SetDeviceDatabase(database.get());
  // Pattern characters must occur in the name in order but need not be adjacent: 27C finds
  // 27SF512C through its 2, its 7 and its last C. The lists are in sorted order, where a blank
  // comes before the digits, so "27C 256" precedes "27C010".
  const struct {
    const char* pattern;
    int16_t category;
    NameList atmel;
    NameList intel;
  } cases[] = {
      {"",
       0,
       {"AT27C256", "AT29C512", "AT89C51", "ATF16V8"},
       {"27C 256", "27C010", "27SF512C", "2864", "D87C51"}},
      {"27c", 0, {"AT27C256"}, {"27C 256", "27C010", "27SF512C"}},
      {"", 2, {}, {"2864"}},
      {"", 1, {"AT27C256", "AT29C512"}, {"27C 256", "27C010", "27SF512C"}},
      {"AT2", 0, {"AT27C256", "AT29C512"}, {}},  // ATMEL takes A and T; 2 remains
      {"ATMEL", 4, {"AT89C51"}, {}},             // the vendor name consumes it all
      {"C51", 4, {"AT89C51"}, {"D87C51"}},
      {"XYZ", 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::to_string(c.category));
    Filter(c.pattern, c.category);
    TVendor* atmel = Vendor("ATMEL");
    TVendor* intel = Vendor("Intel");
    // HasMatch is asked before the refresh, so it has to answer for the new filter while the list
    // still belongs to the previous case.
    EXPECT_EQ(atmel->HasMatch(), c.atmel.empty() ? 0 : 1);
    EXPECT_EQ(intel->HasMatch(), c.intel.empty() ? 0 : 1);
    EXPECT_EQ(atmel->RefreshDevices(), c.atmel.empty() ? 0 : 1);
    EXPECT_EQ(ListOf(atmel), c.atmel);
    intel->RefreshDevices();
    EXPECT_EQ(ListOf(intel), c.intel);
  }
}

TEST_F(VendorList, AnUnchangedFilterKeepsTheListAndAChangedOneRebuildsIt) {
  SetDeviceDatabase(database.get());
  Filter("", 2);
  TVendor* intel = Vendor("Intel");
  ASSERT_EQ(intel->RefreshDevices(), 1);
  // The address of the first entry serves as the mark of an unrebuilt list.
  TDevice* first = intel->List().Item(0);
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(intel->List().Item(0), first);  // cached: the same entry
  EXPECT_EQ(intel->HasMatch(), 1);
  EXPECT_EQ(intel->List().Item(0), first);
  Filter("", 1);
  intel->RefreshDevices();
  EXPECT_EQ(ListOf(intel), (NameList{"27C 256", "27C010", "27SF512C"}));
}

// The pattern changed and changed back, by the dialog's setter or in place in gNamePattern (the
// dialog edits that text): each change rebuilds the list for the pattern it now holds.
TEST_F(VendorList, APatternChangedAwayAndBackRebuildsTheList) {
  SetDeviceDatabase(database.get());
  TVendor* intel = Vendor("Intel");
  const NameList withC = {"27C 256", "27C010", "27SF512C"};
  Filter("27C", 0);
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), withC);
  Filter("28", 0);
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), (NameList{"2864"}));
  Filter("27C", 0);
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), withC);
  // Writing the text directly skips SetNamePattern, so only a comparison of the pattern's content
  // can reveal the change. The texts used here are already upper case and free of blanks, as the
  // setter would leave them.
  std::strcpy(gNamePattern, "28");
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), (NameList{"2864"}));
  std::strcpy(gNamePattern, "D8");  // the same length
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), (NameList{"D87C51"}));
  std::strcpy(gNamePattern, "28");
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), (NameList{"2864"}));
  std::strcpy(gNamePattern, "27C");
  // HasMatch sees the new pattern before the refresh does. It must not record the pattern as
  // handled, or the next refresh would keep the list with 2864.
  EXPECT_EQ(intel->HasMatch(), 1);
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), withC);
  // Away by the category and back.
  Filter("27C", 4);
  // Of the Intel devices only D87C51 has category 3, and it contains no 2, so nothing is left to
  // list.
  EXPECT_EQ(intel->RefreshDevices(), 0);
  Filter("27C", 0);
  ASSERT_EQ(intel->RefreshDevices(), 1);
  EXPECT_EQ(ListOf(intel), withC);
}

TEST_F(VendorList, ChipIdSearchFindsOnlyEpromsAndInvalidatesTheCache) {
  SetDeviceDatabase(database.get());
  Filter("", 1);
  TVendor* intel = Vendor("Intel");
  ASSERT_EQ(intel->RefreshDevices(), 1);
  // A chip search replaces the list with the entries whose maker and chip codes both fit. 27SF512C
  // is left out because its maker code is 0xBF.
  EXPECT_EQ(intel->FindByChipId(0x89, 0x8C), 1);
  EXPECT_EQ(ListOf(intel), (NameList{"27C 256", "27C010"}));
  EXPECT_EQ(intel->FindByChipId(0x89, 0x51), 0);  // category 3, not an EPROM
  // Same pattern and category as before the search: the list is rebuilt, not the search's.
  EXPECT_EQ(intel->FindByChipId(0x89, 0x8C), 1);
  // A cache that compared only the filter would find it unchanged since the first refresh and keep
  // the two entries of the search.
  intel->RefreshDevices();
  EXPECT_EQ(ListOf(intel), (NameList{"27C 256", "27C010", "27SF512C"}));
}

TEST_F(VendorList, FindByNameIgnoresBlanksButNotCase) {
  SetDeviceDatabase(database.get());
  TVendor* intel = Vendor("Intel");
  TDevice* found = nullptr;
  ASSERT_EQ(intel->FindByName("27C256", &found), 1);
  EXPECT_STREQ(found->deviceName, "27C 256");
  EXPECT_EQ(found->makerCode, 0x89);
  // The entry found belongs to the caller, who must delete it.
  delete found;
  EXPECT_EQ(intel->FindByName("27c256", &found), 0);
  // A name that is empty once its blanks are dropped finds nothing, rather than the first device.
  EXPECT_EQ(intel->FindByName("", &found), 0);
  EXPECT_EQ(intel->FindByName("   ", &found), 0);
}

// In these cases mode 1 compares the pattern with the name from its first digit (29C512), mode 2
// with the whole name (AT29C512), and mode 0 with vendor and device name joined (ATMELAT27C256).
// An empty pattern fits the first entry.
TEST_F(VendorList, NamePrefixModes) {
  SetDeviceDatabase(database.get());
  TVendor* atmel = Vendor("ATMEL");
  const struct {
    const char* pattern;
    int mode;
    int found;
    int32_t index;
  } cases[] = {
      {"29C", 1, 1, 0},      {"29C", 2, 0, -1}, {"AT2", 2, 1, 0}, {"AT2", 1, 0, -1},
      {"ATMELAT2", 0, 1, 0}, {"AT2", 0, 0, -1}, {"", 2, 1, 0},    {"89", 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " mode " + std::to_string(c.mode));
    Filter(c.pattern, 0);
    // Starts at -1 because a failed search is expected to leave -1 here.
    int32_t index = -1;
    EXPECT_EQ(atmel->FindNamePrefix(c.mode, &index), c.found);
    EXPECT_EQ(index, c.index);
  }
  // The index is that of the filtered list: "8" lists 2864 and D87C51; from the first digit
  // only D87C51 gives a text starting with 8.
  Filter("8", 0);
  int32_t index = -1;
  EXPECT_EQ(Vendor("Intel")->FindNamePrefix(1, &index), 1);
  EXPECT_EQ(index, 1);
}

TEST_F(VendorList, ProjectLookupFillsTheSelectedDevice) {
  // Frees the previous collection and its vendors before reading again, so the fixture's read
  // pointer is stale after the first call.
  const auto lookup = [this](TSelectedDevice& selected) {
    FreeVendorCollection();  // the caller frees what each lookup read
    FreeReadVendors();
    return FindDeviceInDatabase(database.get(), selected);
  };
  TSelectedDevice selected;
  std::strcpy(selected.vendorName, "Intel");
  std::strcpy(selected.deviceName, "27SF512C");
  ASSERT_TRUE(lookup(selected));
  EXPECT_EQ(gDeviceDatabase, database.get());
  // The unary plus passes a promoted copy of the field instead of a reference to it.
  EXPECT_EQ(+selected.groupCode, 1001);
  // 27SF512C is the third Intel spec, so Devices gave it id 3.
  EXPECT_EQ(+selected.deviceId, 3);
  EXPECT_EQ(+selected.makerCode, 0xBF);
  EXPECT_EQ(+selected.levelMask, 1);
  EXPECT_STREQ(selected.deviceName, "27SF512C");

  std::strcpy(selected.vendorName, "INTEL");  // the vendor name must match exactly
  EXPECT_FALSE(lookup(selected));
  std::strcpy(selected.vendorName, "Intel");
  std::strcpy(selected.deviceName, "27C512");
  EXPECT_FALSE(lookup(selected));
}

TEST_F(VendorList, MissingPoolIsReportedOnceAndShowsNoDevices) {
  ASSERT_TRUE(read);
  // Works because the pool is loaded on first use: the vendor itself has already been read, and
  // the gap shows only when its devices are needed.
  database->Remove("Intel");
  SetDeviceDatabase(database.get());
  TVendor* intel = Vendor("Intel");
  Filter("27", 0);
  EXPECT_EQ(intel->RefreshDevices(), 0);
  EXPECT_EQ(intel->HasMatch(), 0);
  EXPECT_EQ(intel->FindByName("2864", nullptr), 0);
  // Three calls needed the missing pool, yet the log holds a single line.
  EXPECT_EQ(shell.LogLines(3),
            std::vector<std::string>{"Device database damaged: no device list for vendor Intel !"});
}

TEST_F(VendorList, ListsWithAnEmptyEntryAreRefused) {
  // count 2, limit 2, delta 1: a vendor, then a null pointer; duplicates off.
  const Bytes stored = I32(2) + I32(2) + I32(1) + New("TVendor", Str("ATMEL")) + Null() + I32(0);
  // Clears the fixture's collection first; otherwise the null check below could not tell whether
  // the refused one had become current.
  FreeVendorCollection();
  EXPECT_EQ(ReadFields<TVendorCollection>(stored), nullptr);
  EXPECT_EQ(gVendorCollection, nullptr);  // the refused collection did not stay current
  // The same refusal for a device list: count 1, limit 1, delta 1, then a null entry.
  EXPECT_EQ(ReadFields<TDeviceCollection>(I32(1) + I32(1) + I32(1) + Null() + I32(0)), nullptr);
  EXPECT_NE(zx::RecordProblem().find("empty entry"), std::string::npos);
}

TEST_F(VendorList, SortingIgnoresCase) {
  TVendorCollection vendors(2, 2);
  EXPECT_EQ(vendors.Compare("Intel", "INTEL"), 0);
  EXPECT_LT(vendors.Compare("atmel", "Intel"), 0);
  TDeviceCollection devices(2, 2);
  EXPECT_EQ(devices.Compare("at27c256", "AT27C256"), 0);
  EXPECT_GT(devices.Compare("AT29C512", "at27c256"), 0);
}

TEST_F(VendorList, DeviceEntryLayout) {
  TDevice device("27C256", 1001, 0x1A, 0x89, 0x8C, 2, 0, -1, 5, 3, -2, 0x11223344, 7);
  // The stored order differs from the constructor's: category is the seventh argument but the
  // third word after the name.
  const Bytes stored = Str("27C256") + U16(1001) + U16(0x1A) + U16(0) + U16(0x89) + U16(0x8C) +
                       U16(2) + U16(0xFFFF) + U16(5) + U16(3) + U16(0xFFFE) + I32(0x11223344) +
                       I32(7);
  EXPECT_EQ(FieldsOf(device), stored);
  Owned<TDevice> back(ReadFields<TDevice>(stored));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->adapterIndex, -1);  // sign-extended
  EXPECT_EQ(back->tenthWord, -2);
  // The 28 zero bytes cover the ten words and two 32-bit values of an entry, so the record is
  // complete and the 23-character name is the reason it is refused.
  EXPECT_EQ(ReadFields<TDevice>(Str("ABCDEFGHIJKLMNOPQRSTUVW") + Bytes(28)), nullptr);  // 23
  EXPECT_EQ(TDevice().levelMask, 1);

  TSelectedDevice selected;
  back->CopyTo(selected, "Intel");
  uint8_t bytes[kSelectedDeviceBytes];
  zx::EncodeSelectedDevice(selected, bytes);
  // The selected device follows the constructor's order, with category after the word 2. The
  // vendor name is padded to 23 bytes and the device name to 24, and the tenth word widens to 32
  // bits, giving 23 + 24 + 9 * 2 + 3 * 4 = 77 bytes.
  Bytes expected = Chars("Intel") + Bytes(18) + Chars("27C256") + Bytes(18) + U16(1001) +
                   U16(0x1A) + U16(0x89) + U16(0x8C) + U16(2) + U16(0) + U16(0xFFFF) + U16(5) +
                   U16(3) + I32(-2) + I32(0x11223344) + I32(7);
  EXPECT_EQ(Bytes(bytes, bytes + sizeof bytes), expected);
  TSelectedDevice decoded;
  zx::DecodeSelectedDevice(bytes, decoded);
  EXPECT_EQ(std::memcmp(&decoded, &selected, sizeof selected), 0);
}

TEST_F(VendorList, PoolLayoutIsColumnByColumn) {
  auto* devices = Devices({{"B1", 1, 0x20, 0x21}, {"A22", -1, 0x30, 0x31}});
  TDevPool* pool = TDevPool::FromDevices(*devices);
  // The source devices go before the pool is examined, so the pool must hold its own copies of
  // names and values.
  zx::DestroyStreamable(devices);
  ASSERT_TRUE(pool);
  // Sorted: A22 (id 2), B1 (id 1).
  const Bytes stored = U16(2) + U16(7) + U16(0) + U16(4) + U16(1001) + U16(1001) + U16(2) + U16(1) +
                       U16(0xFFFF) + U16(1) + U16(0x30) + U16(0x20) + U16(0x31) + U16(0x21) +
                       Bytes(4) + Bytes(4) + Bytes(4) + U16(1) + U16(1) + Bytes(4) + Bytes(8) +
                       Bytes(8) + Chars("A22") + Bytes(1) + Chars("B1") + Bytes(1);
  EXPECT_EQ(FieldsOf(*pool), stored);
  delete pool;
  std::unique_ptr<TDevPool> back(ReadFields<TDevPool>(stored));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Count(), 2);
  std::unique_ptr<TDevice> a(back->MakeDevice(0));
  EXPECT_STREQ(a->deviceName, "A22");
  EXPECT_EQ(a->category, -1);
  // Index 2 equals the count, one past the last device, and gives null.
  EXPECT_EQ(back->MakeDevice(2), nullptr);

  // An empty pool is just its two zero header words and survives the round trip.
  EXPECT_EQ(FieldsOf(*std::unique_ptr<TDevPool>(ReadFields<TDevPool>(U16(0) + U16(0)))),
            U8({0, 0, 0, 0}));
  Bytes badOffset = stored;
  badOffset[6] = 9;  // the second name would start beyond the 7-byte pool
  EXPECT_EQ(ReadFields<TDevPool>(badOffset), nullptr);
  EXPECT_NE(zx::RecordProblem().find("name offset 9"), std::string::npos);
}

TEST_F(VendorList, PoolNamesLongerThanAnEntryAreShownAndMatchedCut) {
  // One device whose pool name has 30 characters; the entry keeps 23 of them.
  const Bytes stored = U16(1) + U16(31) + U16(0) + Bytes(2 * 8) + U16(1) + Bytes(2) + Bytes(8) +
                       Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123") + Bytes(1);
  std::unique_ptr<TDevPool> pool(ReadFields<TDevPool>(stored));
  ASSERT_TRUE(pool);
  EXPECT_STREQ(pool->Name(0), "ABCDEFGHIJKLMNOPQRSTUVW");
  // Matches because A is the first letter shown and W the 23rd and last.
  EXPECT_EQ(pool->HasMatch("AW"), 1);
  EXPECT_EQ(pool->HasMatch("AX"), 0);  // X lies beyond what the entry shows
  // The cut applies to showing and matching only: writing the pool gives back the full 30
  // characters.
  EXPECT_EQ(FieldsOf(*pool), stored);
}

// With no filter set even a pool without devices counts as a match, so HasMatch returning 1 does
// not promise an entry.
TEST_F(VendorList, EmptyPoolMatchesOnlyWithoutPatternOrCategory) {
  std::unique_ptr<TDevPool> empty(ReadFields<TDevPool>(U16(0) + U16(0)));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->HasMatch(""), 1);
  EXPECT_EQ(empty->HasMatch("2"), 0);
  gCategoryFilter = 1;
  EXPECT_EQ(empty->HasMatch(""), 0);
}

TEST_F(VendorList, TheVendorTableGrowsBeyondAThousand) {
  TVendorCollection many(0, 100);
  for (int i = 0; i < 1500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "V%04d", i);
    many.Insert(new TVendor(name, new TDeviceCollection(0, 1)));
  }
  ASSERT_EQ(database->Put(&many, "Many"), 1);
  many.Dispose();
  // Empties both globals of the fixture's two vendors, so the count below is exactly the 1500 read
  // here.
  FreeVendorCollection();
  FreeReadVendors();
  Owned<TVendorCollection> big(database->Get<TVendorCollection>("Many"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->count, 1500);
  EXPECT_EQ(gBuiltVendors.size(), 1500u);
  // Its destructor must take it out of the table, or FreeReadVendors would delete it a second
  // time. The collection still holds the stale pointer.
  delete gBuiltVendors[10];  // a vendor deleted on its own leaves the table
  EXPECT_EQ(gBuiltVendors.size(), 1499u);
  // Drops the pointers, including the one to the deleted vendor, so destroying the collection
  // cannot reach it. FreeReadVendors then frees the other 1499.
  big->RemoveAll();
  FreeReadVendors();
  EXPECT_TRUE(gBuiltVendors.empty());
}

TEST_F(VendorList, PatternIsKeptUpperCaseWithoutBlanks) {
  zx::SetNamePattern("at 27c");
  EXPECT_STREQ(gNamePattern, "AT27C");
  const std::string longText(80, 'x');
  zx::SetNamePattern(longText.c_str());
  // The 80 characters are cut to the 45 that the pattern keeps.
  EXPECT_EQ(std::strlen(gNamePattern), 45u);
  EXPECT_EQ(zx::MatchesNamePattern("27SF512C", "27C"), 1);
  EXPECT_EQ(zx::MatchesNamePattern("2864", "27C"), 0);
  // The prefix is skipped letter by letter, ignoring case, up to the first difference: A and T go,
  // then 2 differs from m.
  EXPECT_STREQ(zx::SkipVendorPrefix("Atmel", "AT28"), "28");
}

}  // namespace
