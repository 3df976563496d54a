// Device selection on the sample database: search, type, auto-select and the state file.
#include "app/device_selector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/settings_files.h"
#include "devicedb/vendor_list.h"
#include "streams/file_helpers.h"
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
  for (const char* text : {"27C", "27c 256", "gen27", "GENERIC27C256", "7C25"}) {
    DeviceSelector selector;
    ASSERT_TRUE(selector.Open("devr7pl.rez"));
    selector.StartSearch(state);
    selector.SetSearchText(text);
    ASSERT_EQ(selector.VendorNames(), std::vector<std::string>{"Generic"}) << text;
    ASSERT_FALSE(selector.DeviceNames().empty()) << text;
    EXPECT_EQ(selector.DeviceNames()[static_cast<size_t>(selector.DeviceIndex())], "27C256")
        << text;
    const DeviceInfo info = selector.Info();
    EXPECT_EQ(info.type, "EPROM");
    EXPECT_EQ(info.makerCode, "0020h");
    EXPECT_EQ(info.deviceCode, "008Dh");
    EXPECT_EQ(info.adapter, "NONE");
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
    selector.SetSearchText("gen 27c");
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
  EXPECT_EQ(saved.searchText, "gen 27c");
  EXPECT_EQ(saved.history, (std::vector<std::string>{"GEN27C", "Generic 27C256"}));

  // The next run starts where this one ended, and the history entry finds the device again.
  DeviceSelector again;
  ASSERT_TRUE(again.Open("devr7pl.rez"));
  again.StartSearch(state);
  EXPECT_EQ(again.SearchText(), "gen 27c");
  EXPECT_EQ(again.HistoryNewestFirst().front(), "Generic 27C256");
  again.SetSearchText(again.HistoryNewestFirst().front());
  EXPECT_EQ(again.DeviceNames()[static_cast<size_t>(again.DeviceIndex())], "27C256");
}

TEST_F(DeviceSelection, DamagedStateFileStartsWithTheDefaults) {
  zx::test::WriteFileText(state, "Select Device Dialog ID String\x8c");
  DeviceSelector selector;
  ASSERT_TRUE(selector.Open("devr7pl.rez"));
  selector.StartSearch(state);
  EXPECT_EQ(selector.Type(), 0);
  EXPECT_EQ(selector.SearchText(), "");
  EXPECT_TRUE(selector.HistoryNewestFirst().empty());
  EXPECT_EQ(selector.VendorNames(), std::vector<std::string>{"Generic"});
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

TEST_F(DeviceSelection, MissingDatabaseOpensNothing) {
  DeviceSelector selector;
  EXPECT_FALSE(selector.Open("nodevices.rez"));
}

}  // namespace
