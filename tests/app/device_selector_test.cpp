// Device selection on the sample database: search, type, auto-select and the state file.
#include "app/device_selector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/device_tables.h"
#include "app/settings_files.h"
#include "devicedb/vendor_list.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/support/list_parts.h"
#include "tests/support/test_support.h"

namespace {

using namespace zx::app;

class DeviceSelection : public zx::test::EngineTest {
 protected:
  DeviceSelection() {
    const char* runtime = std::getenv("ZX_RUNTIME_DIR");
    SetProgramDirectory((std::string(runtime ? runtime : ".") + "/ZxPar").c_str());
    state = dataDir.File("SelDev.dat");
  }
  ~DeviceSelection() override { zx::ResetDevicedbState(); }
  std::string state;
};

TEST_F(DeviceSelection, FindsTheSampleEpromByPartOfItsName) {
  // The sample database lists other 27C parts: each text names this one alone.
  for (const char* text : {"27C25", "27c 256", "gen27c25", "GENERIC27C256", "7C25"}) {
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    selector.SetSearchText(text);
    ASSERT_EQ(selector.VendorNames(), std::vector<std::string>{"Generic"}) << text;
    ASSERT_FALSE(selector.DeviceNames().empty()) << text;
    EXPECT_EQ(zx::test::At(selector.DeviceNames(), static_cast<size_t>(selector.DeviceIndex())),
              "27C256")
        << text;
    const DeviceInfo info = selector.Info();
    EXPECT_EQ(info.type, "EPROM");
    EXPECT_EQ(info.makerCode, "0020h");
    EXPECT_EQ(info.deviceCode, "008Dh");
    EXPECT_EQ(info.adapter, "NONE");
  }
}

// Among the devices a text lists (its letters in order, anywhere in the name), the one selected
// is the first whose name starts with it, under whichever vendor holds it, although earlier
// vendors and devices hold the text further in: with the vendor's name before it for a text
// that starts with a letter, else the name alone; from its first digit for a text that starts
// with a digit. A text no name starts with selects the first device listed.
TEST_F(DeviceSelection, TheFirstNameThatStartsWithTheTextIsSelected) {
  const std::vector<std::string> both = {"Generic", "Tarvos"}, generic = {"Generic"};
  const struct {
    const char* text;
    int type;
    std::vector<std::string> vendors;
    const char* vendor;
    const char* device;
  } cases[] = {
      {"51", 0, both, "Tarvos", "TV51C87"},              // Generic 87C51 and 89C51 hold it inside
      {"51", 4, both, "Tarvos", "TV51C87"},              // the same under MPU
      {"2", 0, both, "Generic", "27C010"},               // 17S32 comes first and holds it inside
      {"generic 28c6", 0, generic, "Generic", "28C64"},  // 28C256 is listed first
      {"28C6", 0, both, "Generic", "28C64"},
      {"GAL16", 0, generic, "Generic", "GAL16V8"},  // E-GAL16V8 is listed first
      {"g", 0, generic, "Generic", "16F84"},        // the vendor's name first: GAL16V8 not
      {"gen", 0, generic, "Generic", "16F84"},
      {"e", 0, generic, "Generic", "E-GAL16V8"},  // no vendor starts with it: the name alone
      {"t", 0, {"Tarvos"}, "Tarvos", "TV28C64"},
      {"7C", 1, generic, "Generic", "27C010"},  // no name starts with it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    selector.SetType(c.type);
    selector.SetSearchText(c.text);
    ASSERT_EQ(selector.VendorNames(), c.vendors);
    TSelectedDevice device{};
    ASSERT_TRUE(selector.Accept(&device));
    EXPECT_STREQ(device.vendorName, c.vendor);
    EXPECT_STREQ(device.deviceName, c.device);
  }
}

TEST_F(DeviceSelection, TypeAndUnmatchedTextsListNothing) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  selector.SetSearchText("27C256");
  selector.SetType(3);  // PLD
  EXPECT_TRUE(selector.VendorNames().empty());
  EXPECT_EQ(selector.Info().note, "No device matched !");
  // The labels of the codes are left as the dialog shows them.
  EXPECT_FALSE(selector.Info().makerLabel.has_value());
  EXPECT_FALSE(selector.Info().deviceLabel.has_value());
  TSelectedDevice device{};
  std::strcpy(device.deviceName, "kept");
  EXPECT_FALSE(selector.Accept(&device));
  EXPECT_STREQ(device.deviceName, "kept");
  selector.SetType(1);  // EPROM: the same text lists it again
  EXPECT_EQ(selector.DeviceNames().size(), 1u);
  // A search text is limited.
  selector.SetSearchText(std::string(500, 'Z'));
  EXPECT_EQ(selector.SearchText().size(), kMaxSearchText);
  EXPECT_EQ(std::string(gNamePattern).size(), 45u);
}

TEST_F(DeviceSelection, OkFillsTheRecordAndWritesTheStateFile) {
  {
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    selector.SetSearchText("gen 27c25");
    TSelectedDevice device{};
    ASSERT_TRUE(selector.Accept(&device));
    EXPECT_STREQ(device.vendorName, "Generic");
    EXPECT_STREQ(device.deviceName, "27C256");
    EXPECT_EQ(+device.groupCode, 1000);
    EXPECT_EQ(+device.makerCode, 0x20);
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBounded(state, 4096, &bytes));
  SelDevState saved;
  ASSERT_TRUE(ParseSelDevState(bytes, &saved));
  EXPECT_EQ(saved.searchText, "gen 27c25");
  EXPECT_EQ(saved.history, (std::vector<std::string>{"GEN27C25", "Generic 27C256"}));

  // The next run starts where this one ended, and the history entry finds the device again.
  DeviceSelector again;
  ASSERT_TRUE(again.Open("devr7pl.rez"));
  again.StartSearch(state);
  EXPECT_EQ(again.SearchText(), "gen 27c25");
  EXPECT_EQ(zx::test::First(again.HistoryNewestFirst()), "Generic 27C256");
  again.SetSearchText(zx::test::First(again.HistoryNewestFirst()));
  EXPECT_EQ(zx::test::At(again.DeviceNames(), static_cast<size_t>(again.DeviceIndex())), "27C256");
}

// The state file keeps the type, the vendor and the device chosen as well as the text, and the
// next run shows them selected again: here the fourth EPROM that "27c" lists.
TEST_F(DeviceSelection, TheStateFileKeepsTheTypeAndTheChosenDevice) {
  {
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    selector.SetType(1);
    selector.SetSearchText("27c");
    ASSERT_EQ(selector.VendorNames(), std::vector<std::string>{"Generic"});
    ASSERT_EQ(selector.DeviceNames(),
              (std::vector<std::string>{"27C010", "27C010-RC", "27C1024", "27C256"}));
    EXPECT_EQ(selector.DeviceIndex(), 0);
    selector.SelectDevice(3);
    TSelectedDevice device{};
    ASSERT_TRUE(selector.Accept(&device));
    EXPECT_STREQ(device.deviceName, "27C256");
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBounded(state, 4096, &bytes));
  SelDevState saved;
  ASSERT_TRUE(ParseSelDevState(bytes, &saved));
  SelDevState expected;
  expected.typeChoice = 1;
  expected.vendorIndex = 0;
  expected.deviceIndex = 3;
  expected.searchText = "27c";
  expected.history = {"27C", "Generic 27C256"};
  EXPECT_EQ(saved, expected);

  DeviceSelector again;
  ASSERT_TRUE(again.Open("devr7pl.rez"));
  again.StartSearch(state);
  EXPECT_EQ(again.Type(), 1);
  EXPECT_EQ(again.SearchText(), "27c");
  EXPECT_EQ(again.VendorIndex(), 0);
  EXPECT_EQ(again.DeviceIndex(), 3);
  EXPECT_EQ(again.State(), expected);
}

TEST_F(DeviceSelection, DamagedStateFileStartsWithTheDefaults) {
  zx::test::WriteFileText(state, "Select Device Dialog ID String\x8c");
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  EXPECT_EQ(selector.Type(), 0);
  EXPECT_EQ(selector.SearchText(), "");
  EXPECT_TRUE(selector.HistoryNewestFirst().empty());
  EXPECT_EQ(selector.VendorNames(), (std::vector<std::string>{"Generic", "Tarvos"}));
}

// The saved vendor and device are selected again, under any vendor of the list; indexes past
// the lists leave the search's own choice.
TEST_F(DeviceSelection, TheSavedVendorAndDeviceAreSelectedAgain) {
  const struct {
    int vendor, device;
    int shownVendor, shownDevice;
  } cases[] = {{1, 0, 1, 0}, {1, 1, 1, 1}, {2, 0, 0, 0}, {0, 999, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.vendor) + "/" + std::to_string(c.device));
    SelDevState saved;
    saved.vendorIndex = c.vendor;
    saved.deviceIndex = c.device;
    ASSERT_TRUE(WriteFileReplacing(state, EncodeSelDevState(saved)));
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    ASSERT_EQ(selector.VendorNames(), (std::vector<std::string>{"Generic", "Tarvos"}));
    EXPECT_EQ(selector.VendorIndex(), c.shownVendor);
    EXPECT_EQ(selector.DeviceIndex(), c.shownDevice);
    ASSERT_GT(selector.DeviceNames().size(), static_cast<size_t>(c.shownDevice));
    TSelectedDevice device{};
    ASSERT_TRUE(selector.Accept(&device));
    EXPECT_EQ(device.vendorName,
              zx::test::At(selector.VendorNames(), static_cast<size_t>(c.shownVendor)));
    EXPECT_EQ(device.deviceName,
              zx::test::At(selector.DeviceNames(), static_cast<size_t>(c.shownDevice)));
  }
}

// A state file is read up to 1 MiB (whatever follows the state is not looked at); a larger one
// is not read at all.
TEST_F(DeviceSelection, AStateFileOverOneMebibyteStartsWithTheDefaults) {
  SelDevState saved;
  saved.typeChoice = 1;
  saved.searchText = "27c";
  for (const auto& [size, type] : {std::pair<size_t, int>{1u << 20, 1}, {(1u << 20) + 1, 0}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = EncodeSelDevState(saved);
    bytes.resize(size, 0);
    ASSERT_TRUE(WriteFileReplacing(state, bytes));
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    gCategoryFilter = 3;  // as a search for PLDs left it
    selector.StartSearch(state);
    EXPECT_EQ(selector.Type(), type);
    EXPECT_EQ(selector.SearchText(), type != 0 ? "27c" : "");
    if (type != 0) {
      EXPECT_EQ(selector.DeviceNames(),
                (std::vector<std::string>{"27C010", "27C010-RC", "27C1024", "27C256"}));
    }
  }
}

// A click in the vendor list selects that vendor and its first device, one in the device list
// that device; an index past either list changes nothing.
TEST_F(DeviceSelection, OnlyListedVendorsAndDevicesAreSelected) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  selector.SetSearchText("51");
  ASSERT_EQ(selector.VendorNames(), (std::vector<std::string>{"Generic", "Tarvos"}));
  selector.SelectVendor(0);
  ASSERT_EQ(selector.DeviceNames(), (std::vector<std::string>{"87C51", "89C51"}));
  EXPECT_EQ(selector.DeviceIndex(), 0);
  const struct {
    int index;
    int selected;
  } devices[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}, {1, 1}, {2, 1}};
  for (const auto& d : devices) {
    selector.SelectDevice(d.index);
    EXPECT_EQ(selector.DeviceIndex(), d.selected) << d.index;
  }
  selector.SelectVendor(1);  // a vendor with one device
  EXPECT_EQ(selector.DeviceNames(), std::vector<std::string>{"TV51C87"});
  EXPECT_EQ(selector.DeviceIndex(), 0);
  for (const int index : {2, -1}) {
    selector.SelectVendor(index);
    EXPECT_EQ(selector.VendorIndex(), 1) << index;
  }
  TSelectedDevice device{};
  ASSERT_TRUE(selector.Accept(&device));
  EXPECT_STREQ(device.deviceName, "TV51C87");
}

TEST_F(DeviceSelection, AutoSelectListsTheEpromsWithTheCodes) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartAutoSelect(0x20, 0x8D);
  EXPECT_EQ(selector.VendorNames(), std::vector<std::string>{"Generic"});
  TSelectedDevice device{};
  ASSERT_TRUE(selector.Accept(&device));
  EXPECT_STREQ(device.deviceName, "27C256");
  EXPECT_FALSE(CanOpenFile(state.c_str()));  // auto-select writes no state

  for (auto [maker, code] : {std::pair<uint16_t, uint16_t>{0, 0x8D}, {0x20, 0x8E}}) {
    DeviceSelector none;
    ASSERT_TRUE(none.Open("devr7pl.rez"));
    none.StartAutoSelect(maker, code);
    EXPECT_TRUE(none.VendorNames().empty());
    EXPECT_FALSE(none.Accept(&device));
  }
}

// Auto-select shows the EPROM type and keeps it: no type choice changes the list, and with no
// device holding the codes nothing is selected.
TEST_F(DeviceSelection, AutoSelectKeepsItsTypeAndShowsNothingSelectedWhenNothingMatches) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  selector.SetType(4);
  selector.StartAutoSelect(0x20, 0x8D);
  EXPECT_EQ(selector.Type(), 1);
  for (int type : {0, 3, 4, -1, kSelDevTypes}) {
    selector.SetType(type);
    EXPECT_EQ(selector.Type(), 1) << type;
    EXPECT_EQ(selector.VendorNames(), std::vector<std::string>{"Generic"}) << type;
    EXPECT_EQ(selector.DeviceNames(), std::vector<std::string>{"27C256"}) << type;
  }
  selector.StartAutoSelect(0x20, 0x8E);
  EXPECT_TRUE(selector.VendorNames().empty());
  EXPECT_EQ(selector.VendorIndex(), -1);
  EXPECT_EQ(selector.DeviceIndex(), -1);
  EXPECT_EQ(selector.Info().note, "No device matched !");
  // Maker code 0 is no code: nothing is listed, not even the EPROMs that carry no codes.
  selector.StartAutoSelect(0, 0);
  EXPECT_TRUE(selector.VendorNames().empty());
  // Back in search mode the type and the search text rule again.
  selector.StartSearch(state);
  EXPECT_FALSE(selector.IsAutoSelect());
  selector.SetType(4);
  EXPECT_EQ(selector.Type(), 4);
  EXPECT_EQ(selector.VendorNames(), (std::vector<std::string>{"Generic", "Tarvos"}));
}

// A type outside the choices is ignored; every choice inside them is taken.
TEST_F(DeviceSelection, OnlyTheListedTypesAreTaken) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  selector.SetType(2);
  for (int type : {-1, kSelDevTypes, 100}) {
    selector.SetType(type);
    EXPECT_EQ(selector.Type(), 2) << type;
    EXPECT_EQ(+gCategoryFilter, 2) << type;
  }
  for (int type = 0; type < kSelDevTypes; ++type) {
    selector.SetType(type);
    EXPECT_EQ(selector.Type(), type);
    EXPECT_EQ(+gCategoryFilter, type);
  }
  selector.SetSearchText("nothing like it");
  EXPECT_EQ(selector.VendorIndex(), -1);
  EXPECT_EQ(selector.DeviceIndex(), -1);
  EXPECT_EQ(selector.State().vendorIndex, 0);
  EXPECT_EQ(selector.State().deviceIndex, 0);
}

// The history shows its newest entries first, at most kHistoryShown of them, and a choice
// made with no search text adds the device alone.
TEST_F(DeviceSelection, TheHistoryShowsTheNewestEntriesFirst) {
  SelDevState start;
  for (int i = 0; i < static_cast<int>(kHistoryShown); ++i)
    start.history.push_back("entry " + std::to_string(i));
  ASSERT_TRUE(WriteFileReplacing(state, EncodeSelDevState(start)));
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  ASSERT_EQ(selector.HistoryNewestFirst().size(), kHistoryShown);
  EXPECT_EQ(zx::test::First(selector.HistoryNewestFirst()), "entry 19");
  EXPECT_EQ(zx::test::Last(selector.HistoryNewestFirst()), "entry 0");
  TSelectedDevice device{};
  ASSERT_TRUE(selector.Accept(&device));
  const std::vector<std::string> shown = selector.HistoryNewestFirst();
  ASSERT_EQ(shown.size(), kHistoryShown);
  EXPECT_EQ(shown[0], std::string("Generic ") + device.deviceName);
  EXPECT_EQ(shown[1], "entry 19");
  EXPECT_EQ(zx::test::Last(shown), "entry 1");
}

// A device with an identification table of its own shows that table's labels and codes; the
// others show their own maker and device codes.
TEST_F(DeviceSelection, TheCodesShownComeFromTheIdentificationTableWhenTheDeviceHasOne) {
  const struct {
    const char* device;
    const char* makerLabel;
    const char* makerCode;
    const char* deviceLabel;
    const char* deviceCode;
  } cases[] = {
      {"27C256", "Man. Code:", "0020h", "Dev. Code:", "008Dh"},
      {"29F16KW", "Man. ID:", "0020h", "Dev ID1:", "008Dh"},
      {"29F010", "Man. Code:", "0001h", "Dev. Code:", "0020h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    selector.SetSearchText(c.device);
    ASSERT_EQ(zx::test::At(selector.DeviceNames(), static_cast<size_t>(selector.DeviceIndex())),
              c.device);
    const DeviceInfo info = selector.Info();
    EXPECT_EQ(info.makerLabel, c.makerLabel);
    EXPECT_EQ(info.makerCode, c.makerCode);
    EXPECT_EQ(info.deviceLabel, c.deviceLabel);
    EXPECT_EQ(info.deviceCode, c.deviceCode);
  }
}

// Auto-select lists under each vendor only the devices with the codes read, whichever vendor
// is chosen and in whatever order.
TEST_F(DeviceSelection, AutoSelectKeepsToTheCodesUnderEveryVendor) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartAutoSelect(0x20, 0x64);
  ASSERT_EQ(selector.VendorNames(), (std::vector<std::string>{"Generic", "Tarvos"}));
  const std::vector<std::string> generic = {"28C64", "28C64-SO"};
  EXPECT_EQ(selector.DeviceNames(), generic);
  selector.SelectVendor(1);
  EXPECT_EQ(selector.DeviceNames(), std::vector<std::string>{"TV28C64"});
  selector.SelectVendor(0);
  EXPECT_EQ(selector.DeviceNames(), generic);
  EXPECT_EQ(selector.DeviceIndex(), 0);
  TSelectedDevice device{};
  ASSERT_TRUE(selector.Accept(&device));
  EXPECT_STREQ(device.deviceName, "28C64");
}

// The description tables at each end: every index the tables hold gives its own text, every
// other one the fallback, never a read outside a table.
TEST(DeviceTables, EachIndexGivesItsEntryOrTheFallback) {
  struct Case {
    int index;
    const char* category;
    const char* adapter;
    const char* note;
    const char* notice;
  };
  const Case cases[] = {
      {-1, "Unknown", "Adapter #-1", "Note #-1", ""},
      {0, "EPROM", "NONE", "", ""},
      {1, "PROM", "Customer Adapter", "This device requires an adapter.",
       "This device requires an adapter.Use the correct adapter (contact your supplier if "
       "necessary)."},
      {2, "PLD", "PLCC32 to DIP32", "Press Alt-G to set device's features.",
       "This device has features that can be set in the configuration: press Alt-G to set them "
       "before programming."},
      {3, "MPU", "PLCC44 to DIP40", "Please cover the device window if necessary.",
       "If you are using a window-package device,you must cover the window before performing "
       "any operation on it !"},
      {4, "Unknown", "TSOP32 to DIP32", "Only supportd in firmware ver.1.90.",
       "This device is only supported in firmware version 1.90 of the programmer."},
      {5, "Unknown", "SOIC28 to DIP28", "OTP memory is located on 200000h~20003Fh",
       "The one-time programmable memory of this device is located on 200000h~20003Fh of the "
       "buffer."},
      {6, "Unknown", "Adapter #6", "Note #6", ""},
      {418, "Unknown", "Adapter #418", "Note #418", ""},
      {65535, "Unknown", "Adapter #65535", "Note #65535", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(CategoryName(c.index), c.category);
    EXPECT_EQ(AdapterName(c.index), c.adapter);
    EXPECT_EQ(DeviceNote(c.index), c.note);
    EXPECT_EQ(DeviceNotice(c.index), c.notice);
  }
  EXPECT_EQ(FindDeviceIdEntry(0), nullptr);
  ASSERT_NE(FindDeviceIdEntry(1), nullptr);
  EXPECT_EQ(FindDeviceIdEntry(1)->makerId, 0x0020);
  EXPECT_EQ(FindDeviceIdEntry(1)->deviceIds, std::vector<uint16_t>{0x008D});
  EXPECT_STREQ(FindDeviceIdEntry(1)->makerLabel, "Man. ID");
  EXPECT_STREQ(FindDeviceIdEntry(1)->deviceLabel, "Dev ID1");
  ASSERT_NE(FindDeviceIdEntry(2), nullptr);
  EXPECT_EQ(FindDeviceIdEntry(2)->makerId, 0x0089);
  EXPECT_EQ(FindDeviceIdEntry(2)->deviceIds, (std::vector<uint16_t>{0x0018, 0x0001}));
  EXPECT_STREQ(FindDeviceIdEntry(2)->makerLabel, "Man. ID1");
  EXPECT_STREQ(FindDeviceIdEntry(2)->deviceLabel, "Dev1 ID");
  EXPECT_EQ(FindDeviceIdEntry(3), nullptr);
  EXPECT_EQ(FindDeviceIdEntry(-1), nullptr);
  EXPECT_EQ(CodeText(0x8D), "008Dh");
  EXPECT_EQ(CodeText(0x1ABCD), "ABCDh");
}

// The selector holds the vendors it read while it is open and no longer: opened again it reads
// them afresh in place of the old ones, and when it goes none is left, nor the database.
TEST_F(DeviceSelection, TheVendorsReadGoWithTheSelector) {
  ASSERT_TRUE(gBuiltVendors.empty());
  size_t read = 0;
  TVendorCollection other;  // another reader's list, taken while the dialog is open
  {
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    // The selector's own list is not left where another reader would free it.
    EXPECT_EQ(gVendorCollection, nullptr);
    selector.StartSearch(state);
    read = gBuiltVendors.size();
    ASSERT_GT(read, 0u);
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    EXPECT_EQ(gBuiltVendors.size(), read);
    EXPECT_EQ(selector.VendorNames(), (std::vector<std::string>{"Generic", "Tarvos"}));
    gVendorCollection = &other;
  }
  EXPECT_TRUE(gBuiltVendors.empty());
  EXPECT_EQ(gDeviceDatabase, nullptr);
  EXPECT_EQ(gVendorCollection, &other) << "another reader's list stays its own";
  gVendorCollection = nullptr;

  // Nor does it close the way to another reader's database.
  TResourceFile database(new fpstream(FindDataFile(std::string("devr7pl.rez")).c_str(),
                                      std::ios::in | std::ios::binary));
  {
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    SetDeviceDatabase(&database);
  }
  EXPECT_EQ(gDeviceDatabase, &database);
  SetDeviceDatabase(nullptr);
}

// A database that cannot be opened after one that could leaves nothing listed of the first.
TEST_F(DeviceSelection, AFailedOpenAfterAnOpenOneListsNothing) {
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  ASSERT_FALSE(selector.VendorNames().empty());
  EXPECT_FALSE(selector.Open("nodevices.rez"));
  EXPECT_TRUE(selector.VendorNames().empty());
  EXPECT_TRUE(selector.DeviceNames().empty());
  selector.SetSearchText("27C");
  EXPECT_TRUE(selector.VendorNames().empty());
  EXPECT_EQ(selector.Info().note, "No device matched !");
  TSelectedDevice device{};
  EXPECT_FALSE(selector.Accept(&device));
  EXPECT_EQ(gDeviceDatabase, nullptr);
  // Nor is the first database file held open.
  const std::string database =
      std::filesystem::canonical(FindDataFile(std::string("devr7pl.rez"))).string();
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    EXPECT_NE(std::filesystem::read_symlink(fd.path(), error).string(), database);
  }
}

// The history keeps a search text upper case and without blanks; only a to z change case.
TEST(DeviceSelectionText, TheSearchTextIsNormalisedForTheHistory) {
  for (const auto& [text, normal] : std::vector<std::pair<std::string, std::string>>{
           {" a z ", "AZ"},
           {"27c 256", "27C256"},
           {"`{@[", "`{@["},
           {"\tx", "\tX"},
           {"", ""},
       })
    EXPECT_EQ(NormalizePattern(text), normal) << text;
}

TEST_F(DeviceSelection, MissingDatabaseOpensNothing) {
  DeviceSelector selector;
  EXPECT_FALSE(selector.Open("nodevices.rez"));
}

// A database opens when it can be read: not when the file is missing, empty, holds other bytes,
// is cut short (its index is gone), or lists "AllDevice" but that cannot be read whole. One that
// reads opens although it lists no device: without "AllDevice", or with one of no vendor.
TEST_F(DeviceSelection, ADatabaseOpensOnlyWhenItCanBeRead) {
  zx::RegisterDevicedbTypes();
  zx::test::TempDir folder;
  const std::string path = folder.File("devr7pl.rez");
  const std::vector<uint8_t> good =
      zx::test::ReadFileBytes(FindDataFile(std::string("devr7pl.rez")));
  ASSERT_GT(good.size(), 200u);
  // The sample with the class name of its "AllDevice" object spoilt.
  std::vector<uint8_t> spoilt = good;
  {
    zx::test::WriteFileBytes(path, good);
    TResourceFile database(new fpstream(path.c_str(), std::ios::in | std::ios::binary));
    int32_t i = 0;
    ASSERT_TRUE(database.Index()->Search("AllDevice", i));
    const auto* entry = static_cast<const TResourceEntry*>(database.Index()->At(i));
    spoilt.at(static_cast<size_t>(database.BasePosition() + entry->pos + 4)) = 'X';
  }
  std::vector<uint8_t> noise(200);
  uint32_t seed = 7;
  for (uint8_t& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  // A database written here: one empty vendor list under `key` (null: an index of nothing).
  const auto written = [&](const char* key) {
    std::remove(path.c_str());
    {
      TResourceFile database(new fpstream(
          path.c_str(), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc));
      TVendorCollection vendors(0, 4);
      EXPECT_EQ(database.Put(&vendors, key ? key : "Gone"), 1);
      if (key == nullptr) database.Remove("Gone");
      database.Flush();
      vendors.Dispose();
    }
    return zx::test::ReadFileBytes(path);
  };
  const struct {
    const char* what;
    std::optional<std::vector<uint8_t>> bytes;
    bool opens;
    std::vector<std::string> vendors;
  } cases[] = {
      {"missing", std::nullopt, false, {}},
      {"empty", std::vector<uint8_t>{}, false, {}},
      {"200 random bytes", noise, false, {}},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 200), false, {}},
      {"cut before its index", std::vector<uint8_t>(good.begin(), good.end() - 1), false, {}},
      {"\"AllDevice\" spoilt", spoilt, false, {}},
      {"an index of nothing", written(nullptr), true, {}},
      {"without \"AllDevice\"", written("Nothing"), true, {}},
      {"\"AllDevice\" of no vendor", written("AllDevice"), true, {}},
      {"the sample", good, true, {"Generic", "Tarvos"}},
  };
  SetProgramDirectory(folder.File("ZxPar").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    if (c.bytes) zx::test::WriteFileBytes(path, *c.bytes);
    DeviceSelector selector;
    EXPECT_EQ(selector.Open("devr7pl.rez"), c.opens);
    EXPECT_EQ(selector.Path(), path);
    if (!c.opens) {
      EXPECT_EQ(gDeviceDatabase, nullptr);
      EXPECT_TRUE(gBuiltVendors.empty());
      continue;
    }
    selector.StartSearch(state);
    EXPECT_EQ(selector.VendorNames(), c.vendors);
    if (c.vendors.empty()) {
      EXPECT_EQ(selector.Info().note, "No device matched !");
    }
  }
}

}  // namespace
