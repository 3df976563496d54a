// The group base: the command gate, the accounting, the error report, the pending blocks, the
// option snapshots of project files and name binding, on the sample 27C256's group.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devicedb/config_map.h"
#include "devicedb/fam_code.h"
#include "engine/groups/dev_group.h"
#include "engine/kernel/group_table.h"
#include "engine/kernel/kernel_hw.h"
#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "formats/file_options.h"
#include "sim/sim_eprom.h"
#include "sim/sim_samples.h"
#include "streams/resource_file.h"
#include "tests/groups/group_fixture.h"
#include "tests/groups/variant_fixture.h"
#include "tests/support/recording_driver.h"

namespace zx::test {
namespace {

constexpr uint8_t kLedFail = 0x02;
constexpr uint8_t kLedPass = 0x04;

class GroupBase : public GroupTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
    Select("27C256");
    group = gCurrentGroup;
  }
  int Sounds(int which) const {
    int n = 0;
    for (const ShellEvent& e : shell.events)
      n += e.kind == ShellEvent::kSound && e.value == which;
    return n;
  }
  TProgramableDevGroup* group = nullptr;
};

TEST_F(GroupBase, TheGateRefusesEveryCommandInDemoModeWithoutTouchingTheBox) {
  gDemoMode = 1;
  const uint64_t steps = box().Steps();
  EXPECT_EQ(group->BeginOperation(), 0);
  EXPECT_EQ(shell.LogLines(),
            (std::vector<std::string>{"This function is not supported in demo mode !"}));
  EXPECT_EQ(box().Steps(), steps);
}

TEST_F(GroupBase, TheGateRefusesABoxThatDoesNotAnswer) {
  box().InjectFault(SimFault::Unplug());
  EXPECT_EQ(group->BeginOperation(), 0);
  EXPECT_EQ(
      shell.LogLines(kMsgFatal),
      (std::vector<std::string>{"Power on Zentrix-R7PL/USB and check parallel port interface !"}));
}

TEST_F(GroupBase, TheRequiredLevelMaskIsTestedAgainstTheFirmware) {
  struct Case {
    uint16_t mask;
    const char* firmware;  // identification text after the model name
    int allowed;
  };
  for (const Case& c : {Case{0x0000, "F/W V2.10", 0}, Case{0x0002, "F/W V2.10", 1},
                        Case{0x0002, "F/W V1.50", 0}, Case{0x0001, "F/W V1.50", 1}}) {
    SCOPED_TRACE(c.firmware);
    group->selectedDevice->levelMask = c.mask;
    box().ClearFaults();
    box().InjectFault(SimFault::WrongIdentification(std::string("Zentrix-R7PL ") + c.firmware));
    shell.Clear();
    EXPECT_EQ(group->BeginOperation(), c.allowed);
    EXPECT_EQ(shell.Logged("Upgrade F/W 2.0 and H/W B1.0 required !"), !c.allowed);
  }
}

TEST_F(GroupBase, ThePinDriverImageIsSentOnlyWhenTheResidentOneDiffers) {
  struct Case {
    const char* firmware;
    int image;
    bool sent;
  };
  for (const Case& c : {Case{"F/W V2.10", 0, true}, Case{"F/W V2.10", 1, false},
                        Case{"F/W V2.20", 1, true}, Case{"F/W V2.20", 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.firmware << " image " << c.image);
    box().ClearFaults();
    box().InjectFault(SimFault::WrongIdentification(std::string("Zentrix-R7PL ") + c.firmware));
    ASSERT_TRUE(SelectPinDriverImage(c.image));
    const uint32_t before = box().Stats().commands[0x38];
    ASSERT_EQ(group->BeginOperation(), 1) << shell.LogText();
    EXPECT_EQ(box().Stats().commands[0x38] - before, c.sent ? 1u : 0u);
  }
}

// A box that stops in the middle of the image refuses the command with the reason.
TEST_F(GroupBase, AnImageTheBoxStopsTakingRefusesTheCommand) {
  ASSERT_TRUE(SelectPinDriverImage(0));
  const uint64_t start = box().Steps();
  ASSERT_EQ(group->BeginOperation(), 1) << shell.LogText();
  const uint64_t length = box().Steps() - start;
  ASSERT_GT(length, 2778u);
  shell.Clear();
  box().InjectFault(SimFault::NeverReady(box().Steps() + length - 1000));
  EXPECT_EQ(group->BeginOperation(), 0);
  EXPECT_EQ(shell.LogLines(kMsgError),
            std::vector<std::string>{"The pin-driver image could not be sent to the programmer !"});
}

// After the power-on step the box waits and resets its pin drivers three times (the step's
// end, once more inline, and the step's end again), so that a device that draws an
// over-current once powered is caught before anything else is driven; a clean start then
// sends 56 0A 01 and the LEDs 40 01. An over-current at the inline reset ends the start there
// with the reason, and nothing more is sent.
TEST_F(GroupBase, ThePowerOnEndsWithThreeWaitsAndDriverResetsAndAnOverCurrentStopsThere) {
  using Packets = std::vector<std::vector<uint8_t>>;
  const std::vector<uint8_t> wait = {0x4F, 0x64, 0x00}, reset = {0x54, 0x54};
  // The bytes the start sends after the inline reset: a wait, a reset, 56 0A 01 and 40 01.
  constexpr uint64_t kAfterInlineReset = 3 + 2 + 3 + 2;
  uint64_t length = 0;  // bytes of a clean start
  const struct {
    const char* what;
    bool overCurrent;
    int result;
    Packets tail;
  } cases[] = {
      {"clean",
       false,
       1,
       {wait, reset, wait, reset, wait, reset, {0x56, 0x0A, 0x01}, {0x40, 0x01}}},
      {"an over-current at the inline reset", true, 0, {wait, reset, wait, reset}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(group->BeginOperation(), 1) << shell.LogText();
    const uint64_t start = box().Steps();
    // The latch trips with the inline reset's first byte.
    if (c.overCurrent)
      box().InjectFault(SimFault::OverCurrent(start + length - kAfterInlineReset - 2));
    Packets packets;
    box().RecordPackets(&packets);
    shell.Clear();
    EXPECT_EQ(group->StartDevice(), c.result);
    box().RecordPackets(nullptr);
    if (!c.overCurrent) length = box().Steps() - start;
    ASSERT_GE(packets.size(), c.tail.size());
    EXPECT_EQ(Packets(packets.end() - static_cast<ptrdiff_t>(c.tail.size()), packets.end()),
              c.tail);
    EXPECT_EQ(shell.Logged("Device inserted backwards or damaged already!"), c.overCurrent)
        << shell.LogText();
    EXPECT_EQ(gLinkError, kLinkOk);
    group->EndDevice();
  }
}

TEST_F(GroupBase, TheAccountingCountsLightsAndSounds) {
  gStatCounters.flags |= 1;
  gStatCounters.countThisOperation = 1;

  // A pass from 9999999 wraps the session count to 0.
  gSessionCounter = 9999999;
  group->FinishOperation(1, 0);
  EXPECT_EQ(gSessionCounter, 0u);
  EXPECT_EQ(box().Leds(), kLedPass);
  EXPECT_EQ(Sounds(0), 1);

  // A slot result of 1 with the force-fail flag is a failure, and the flag is cleared.
  const int32_t count = gStatCounters.currentCount;
  const int32_t failures = gStatCounters.currentFailures;
  group->forceFail = 1;
  group->FinishOperation(1, 0);
  EXPECT_EQ(box().Leds(), kLedFail);
  EXPECT_EQ(Sounds(1), 1);
  EXPECT_EQ(gStatCounters.currentCount, count + 1);
  EXPECT_EQ(gStatCounters.currentFailures, failures + 1);
  EXPECT_EQ(group->forceFail, 0);
  EXPECT_EQ(gSessionCounter, 0u);

  // Accounting skipped (mass production stopped): nothing counted, no elapsed time, and an
  // unprogrammed device gets neither the pass LED nor the pass sound.
  shell.Clear();
  group->FinishOperation(0, 1);
  EXPECT_EQ(gStatCounters.currentCount, count + 1);
  EXPECT_TRUE(shell.LogLines().empty());
  EXPECT_EQ(Sounds(0), 0);
  EXPECT_EQ(box().Leds(), kLedFail) << "the LEDs are left as they were";
  group->FinishOperation(1, 1);
  EXPECT_EQ(Sounds(0), 1);
  EXPECT_EQ(box().Leds(), kLedPass);
  EXPECT_EQ(gStatCounters.currentCount, count + 1);

  // After a time-out the programmer is not addressed.
  const uint64_t steps = box().Steps();
  gLinkError = kLinkTimeout;
  group->FinishOperation(0, 0);
  EXPECT_EQ(box().Steps(), steps);
}

TEST_F(GroupBase, ErrorCodesAreReportedByTheirTextAtTheScriptsLevel) {
  struct Case {
    int code, levelIndex;
    std::vector<std::string> lines;  // "level: text"
  };
  const std::vector<Case> cases = {
      {0, 0, {}},
      {5, 0, {"5: Manufacturer's code unmatched !"}},
      {5, 1, {"3: Manufacturer's code unmatched !"}},
      {5, 2, {"1: Manufacturer's code unmatched !"}},
      {5, 3, {"2: Manufacturer's code unmatched !"}},
      {5, -7, {"5: Manufacturer's code unmatched !"}},
      {5, 4, {"3: Error code = 5"}},
      {35, 1, {"3: Security error !"}},
      {36, 1, {"3: Error code = 36"}},
      {1, 1, {"3: Time-Out error !"}},  // the box still answers: the idle command only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " at " << c.levelIndex);
    shell.Clear();
    ShowErrorCode(c.code, c.levelIndex);
    std::vector<std::string> got;
    std::stringstream in(shell.LogText(true));
    for (std::string line; std::getline(in, line);)
      got.push_back(line);
    EXPECT_EQ(got, c.lines);
  }
  // With a box that no longer answers the time-out is also reported by its text.
  box().InjectFault(SimFault::Unplug());
  shell.Clear();
  ShowErrorCode(1, 1);
  EXPECT_EQ(shell.LogLines(),
            (std::vector<std::string>{"Time-Out error !",
                                      "Zentrix-R7PL/USB power off or disconnected from PC !"}));
}

// The option parts a group's snapshot names (a project's options are read into them).
struct OptionParts {
  TConfigMap* map = nullptr;
  TOptionBlock* options = nullptr;
  TOptionBlock** pages = nullptr;
  TFileOptions* files = nullptr;
};
OptionParts SnapshotOf(TProgramableDevGroup* g) {
  OptionParts parts;
  g->GetOptionSnapshot(&parts.map, &parts.options, &parts.pages, &parts.files);
  return parts;
}

TEST_F(GroupBase, AnOptionSnapshotIsTakenOnlyWhenItFitsTheDevice) {
  auto [map, options, pages, files] = SnapshotOf(group);
  ASSERT_NE(options, nullptr);
  ASSERT_NE(files, nullptr);

  TOptionBlock given = *options;
  given.optionFlags ^= 0x10;
  given.numbers[1] = 0x1234;
  TFileOptions givenFiles{};
  ClearFileOptions(&givenFiles);
  SetOptionsFileName(&givenFiles, "/tmp/x.hex");
  const TOptionBlock* noPages[kMaxOptionPages] = {};

  // A project carrying a configuration map for a device without one is refused.
  TConfigMap extra;
  if (map == nullptr) {
    EXPECT_EQ(group->RestoreOptionSnapshot(&extra, &given, noPages, &givenFiles), 0);
    EXPECT_NE(options->numbers[1], 0x1234);
  }
  // Other masks are refused.
  TOptionBlock other = given;
  other.checkMask ^= 1;
  EXPECT_EQ(group->RestoreOptionSnapshot(map, &other, noPages, &givenFiles), 0);
  // A project that lacks a page the device has (or has one the device lacks) is refused.
  TOptionBlock page;
  const TOptionBlock* onePage[kMaxOptionPages] = {&page};
  if (gOptionPages[0] == nullptr) {
    EXPECT_EQ(group->RestoreOptionSnapshot(map, &given, onePage, &givenFiles), 0);
  }
  EXPECT_NE(options->numbers[1], 0x1234);

  ASSERT_EQ(group->RestoreOptionSnapshot(map, &given, noPages, &givenFiles), 1);
  EXPECT_EQ(*options, given);
  EXPECT_STREQ(files->fileName, "/tmp/x.hex");
}

// A project's options are taken whole, and only when every part has the selected device's
// shape: the option block's masks, the configuration map's masks and shown bits, and the
// configuration pages one for one with their masks. A refused snapshot changes nothing.
TEST_F(GroupBase, AProjectsOptionsAreTakenOnlyWhenEveryPartHasTheDevicesShape) {
  struct Attempt {
    TOptionBlock block;
    std::optional<TConfigMap> map;
    std::array<TOptionBlock, kMaxOptionPages> pageBlocks;
    int pageCount = 0;
    TFileOptions files{};
  };
  for (const char* device : {"29F040", "89C51"}) {
    SCOPED_TRACE(device);
    box().Remove();
    ASSERT_TRUE(box().Insert(MakeSampleChip(device)));
    Select(device);
    TProgramableDevGroup* g = gCurrentGroup;
    auto [map, options, pages, files] = SnapshotOf(g);
    ASSERT_NE(options, nullptr);
    ASSERT_NE(files, nullptr);
    int pageCount = 0;
    while (pageCount < kMaxOptionPages && pages[pageCount] != nullptr)
      ++pageCount;
    // The samples give one of them a configuration map, the other configuration pages.
    ASSERT_TRUE((map != nullptr) != (pageCount > 0));

    // The project: every value changed, every shape kept.
    Attempt given;
    given.block = *options;
    given.block.optionFlags ^= 0x10;
    given.block.numbers[1] ^= 0x1234;
    if (map != nullptr) {
      given.map = *map;
      given.map->options[0] ^= map->valid[0];
      given.map->numbers[0] ^= 0x55;
    }
    for (int i = 0; i < pageCount; ++i) {
      given.pageBlocks[static_cast<size_t>(i)] = *pages[i];
      given.pageBlocks[static_cast<size_t>(i)].optionFlags ^= 0x3;
      given.pageBlocks[static_cast<size_t>(i)].numbers[0] ^= 0x77;
    }
    given.pageCount = pageCount;
    ClearFileOptions(&given.files);
    SetOptionsFileName(&given.files, "/tmp/project.hex");

    std::vector<std::pair<std::string, Attempt>> refused;
    const auto refuse = [&](const std::string& what, const std::function<void(Attempt&)>& change) {
      Attempt a = given;
      change(a);
      refused.emplace_back(what, a);
    };
    refuse("another check mask", [](Attempt& a) { a.block.checkMask ^= 1; });
    refuse("another radio mask", [](Attempt& a) { a.block.radioMask ^= 1; });
    refuse("another number mask", [](Attempt& a) { a.block.numberMask ^= 1; });
    if (map != nullptr) {
      refuse("no configuration map", [](Attempt& a) { a.map.reset(); });
      refuse("a map of other radio groups", [](Attempt& a) { a.map->radioMask ^= 1; });
      refuse("a map of other numbers", [](Attempt& a) { a.map->numberMask ^= 1; });
      refuse("a map of other bits in its first word", [](Attempt& a) { a.map->valid[0] ^= 1; });
      refuse("a map of other bits in its last word",
             [](Attempt& a) { a.map->valid[kConfigWords - 1] ^= 1; });
    } else {
      refuse("a configuration map", [](Attempt& a) { a.map = TConfigMap{}; });
    }
    if (pageCount > 0) {
      refuse("a page less", [](Attempt& a) { --a.pageCount; });
      refuse("a page of another check mask", [](Attempt& a) { a.pageBlocks[0].checkMask ^= 1; });
      refuse("a page of another radio mask", [](Attempt& a) { a.pageBlocks[0].radioMask ^= 1; });
      refuse("a page of another number mask", [](Attempt& a) { a.pageBlocks[0].numberMask ^= 1; });
    }
    refuse("a page more", [](Attempt& a) { ++a.pageCount; });

    const auto restore = [&](Attempt& a) {
      const TOptionBlock* list[kMaxOptionPages] = {};
      for (int i = 0; i < a.pageCount; ++i)
        list[i] = &a.pageBlocks[static_cast<size_t>(i)];
      return g->RestoreOptionSnapshot(a.map ? &*a.map : nullptr, &a.block, list, &a.files);
    };
    const TOptionBlock blockBefore = *options;
    const std::optional<TConfigMap> mapBefore =
        map != nullptr ? std::optional<TConfigMap>(*map) : std::nullopt;
    std::vector<TOptionBlock> pagesBefore;
    for (int i = 0; i < pageCount; ++i)
      pagesBefore.push_back(*pages[i]);
    const std::string fileBefore = files->fileName;
    for (auto& [what, attempt] : refused) {
      SCOPED_TRACE(what);
      EXPECT_EQ(restore(attempt), 0);
      EXPECT_EQ(*options, blockBefore);
      if (map != nullptr) {
        EXPECT_EQ(*map, *mapBefore);
      }
      for (int i = 0; i < pageCount; ++i)
        EXPECT_EQ(*pages[i], pagesBefore[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(files->fileName, fileBefore);
    }
    ASSERT_EQ(restore(given), 1);
    EXPECT_EQ(*options, given.block);
    if (map != nullptr) {
      EXPECT_EQ(*map, *given.map);
    }
    for (int i = 0; i < pageCount; ++i)
      EXPECT_EQ(*pages[i], given.pageBlocks[static_cast<size_t>(i)]) << i;
    EXPECT_STREQ(files->fileName, "/tmp/project.hex");
  }
}

// A transport whose stream stops where a test says.
class StreamingDriver : public CDrvComposed {
 public:
  bool stops = false;     // the box stops before the end of the block
  int16_t stopCount = 0;  // the count it then reports
  int calls = 0;
  int WriteStreamEcho(const uint8_t*, uint16_t, int16_t* count, int* stopped) override {
    ++calls;
    *stopped = stops ? 1 : 0;
    *count = stops ? stopCount : 0;
    return 1;
  }
};

TEST(PendingBlock, TheFailingCellIsTheOneWhoseCountdownMatchesTheStop) {
  StreamingDriver driver;
  ScopedDriver installed(&driver);
  struct Case {
    int16_t cells;
    int16_t stop;
    bool lastChunk;
    int failingIndex;  // -1 none
  };
  for (const Case& c : {Case{10, -1, false, -1}, Case{10, 4, false, 4}, Case{10, 4, true, 5},
                        Case{10, 0, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.stop << (c.lastChunk ? " last" : ""));
    TProgramableDevGroup group(nullptr, nullptr);
    uint8_t data[10] = {};
    group.pendingBlock = {0, 1, c.lastChunk ? 1u : 0u, 1, c.cells, data};
    driver.stops = c.stop >= 0;
    driver.stopCount = c.stop;
    std::vector<int> failed;
    for (int16_t index = c.cells - 1; index >= 0; --index) {
      int ok = 1;
      ASSERT_EQ(group.StreamPendingBlock(&ok, index), 1);
      if (!ok) failed.push_back(index);
    }
    EXPECT_EQ(failed, c.failingIndex < 0 ? std::vector<int>{} : std::vector<int>{c.failingIndex});
  }
  // An empty block is not streamed.
  TProgramableDevGroup group(nullptr, nullptr);
  group.pendingBlock = {0, 1, 0, 1, 0, nullptr};
  driver.calls = 0;
  int ok = 0;
  EXPECT_EQ(group.StreamPendingBlock(&ok, 0), 1);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(driver.calls, 0);
}

// A block read back is one transfer of at most 65535 bytes: a longer block, or no link, reads
// nothing and fails; the longest block is read whole.
TEST(PendingBlock, AReadBackOfMoreThan65535BytesReadsNothing) {
  class ReadingDriver : public CDrvComposed {
   public:
    std::vector<uint16_t> reads;
    int ReadBlockAck(uint8_t*, uint16_t n) override {
      reads.push_back(n);
      return 1;
    }
  };
  ReadingDriver driver;
  std::vector<uint8_t> dest(0x10000);
  struct Case {
    uint16_t unitSize;
    int16_t count;
    bool installed;
    std::vector<uint16_t> reads;
  };
  const Case cases[] = {
      {3, 21845, true, {65535}}, {2, 32767, true, {65534}}, {4, 16384, true, {}},
      {3, 21846, true, {}},      {1, 10, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unitSize << " x " << c.count);
    driver.reads.clear();
    std::optional<ScopedDriver> installed;
    if (c.installed) installed.emplace(&driver);
    TProgramableDevGroup group(nullptr, nullptr);
    group.pendingBlock = {0, 1, 0, c.unitSize, c.count, nullptr};
    EXPECT_EQ(group.ReadPendingBlock(dest.data()), c.reads.empty() ? 0 : 1);
    EXPECT_EQ(driver.reads, c.reads);
  }
}

TEST(PendingBlock, AStopWhoseCountMatchesNoCellFailsTheChunk) {
  StreamingDriver driver;
  ScopedDriver installed(&driver);
  HeadlessShell shell;
  ScopedShell shellGuard(&shell);
  for (int16_t stop : {int16_t{10}, int16_t{300}, int16_t{-3}}) {
    SCOPED_TRACE(stop);
    TProgramableDevGroup group(nullptr, nullptr);
    uint8_t data[10] = {};
    group.pendingBlock = {0, 1, 0, 1, 10, data};
    driver.stops = true;
    driver.stopCount = stop;
    int ok = 1;
    EXPECT_EQ(group.StreamPendingBlock(&ok, 9), 0);
  }
}

TEST_F(GroupBase, ADeviceChangeLeavesNoFunctionIndexOfThePreviousScript) {
  gFunctionIndex[kFunPostEditBuf] = 5;
  gVerifyLevelRef[3] = &group->verifyLevels[0];
  TSelectedDevice device = *group->selectedDevice;
  CreateDevGroup(device);
  ASSERT_NE(gCurrentGroup, nullptr);
  EXPECT_EQ(gFunctionIndex[kFunPostEditBuf], -1);
  EXPECT_EQ(gVerifyLevelRef[3], nullptr);
}

// A variant of the sample script, assembled into the working folder (searched first).
class ScriptVariant : public GroupTest {
 protected:
  void Write(const std::string& text) { WriteVariantScript(dataDir.path(), text); }
  static std::string Sample() { return ReadFileText(SourceDir() + "/data/group_1000.zxs"); }
  static std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
  void TrySelect() {
    ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
    TSelectedDevice device;
    ASSERT_TRUE(FindSampleDevice("Generic", "27C256", &device));
    CreateDevGroup(device);
  }
};

TEST_F(ScriptVariant, AMissingRequiredFunctionNameRefusesTheGroup) {
  Write(Replace(Sample(), "_FUN_GETID, _FUN_PROTECT, _FUN_ERASE", "_FUN_GETID, _FUN_PROTECT"));
  TrySelect();
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>{"The internal defined name '_FUN_ERASE' doesn't exist !"}));
}

TEST_F(ScriptVariant, AScriptWithoutAVccSettingIsRefused) {
  std::string text = Sample();
  for (size_t at = text.find("_VAR_VCC"); at != std::string::npos; at = text.find("_VAR_VCC", at))
    text.replace(at, 8, "_VAR_VDD");
  Write(text);
  TrySelect();
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>{"The internal defined name '_VAR_VCC' doesn't exist !"}));
}

// A script file that lacks an object the group needs (the kernel, its names, the device's
// record) is refused with the object's key in one box, in every group family: the group stops
// at the missing object and asks for nothing of it. No group is left selected. Every sample
// group source has its row, so a group added later cannot be missed.
TEST_F(ScriptVariant, AScriptFileWithoutAnObjectItNeedsIsRefused) {
  struct Sample {
    const char* source;
    const char* device;
  };
  const Sample samples[] = {
      {"group_1000.zxs", "27C256"},      {"group_1001.zxs", "27C010"},
      {"group_1002.zxs", "28C256"},      {"group_1003.zxs", "27C1024"},
      {"group_1005.zxs", "29C256"},      {"group_1007.zxs", "29F010"},
      {"group_1009.zxs", "27C010-RC"},   {"group_1013.zxs", "89C51"},
      {"group_1015.zxs", "16F84"},       {"group_1017.zxs", "17S32"},
      {"group_1018.zxs", "87C51"},       {"group_1019.zxs", "GAL16V8"},
      {"group_1020.zxs", "GAL16V8-PES"}, {"group_1024.zxs", "GAL16V8-UES"},
      {"group_1026.zxs", "EPX64"},       {"group_1030.zxs", "29F040"},
      {"group_1041.zxs", "29C010"},      {"group_1044.zxs", "29F16KW"},
  };
  std::vector<std::string> sources;
  for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "/data")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("group_", 0) == 0 && entry.path().extension() == ".zxs") sources.push_back(name);
  }
  std::sort(sources.begin(), sources.end());
  std::vector<std::string> rows;
  for (const Sample& s : samples)
    rows.push_back(s.source);
  EXPECT_EQ(rows, sources) << "each sample group source needs its row";

  ASSERT_TRUE(box().Insert(std::make_unique<SimEprom27C256>()));
  for (const Sample& s : samples) {
    const std::string text = ReadFileText(SourceDir() + "/data/" + s.source);
    TSelectedDevice device;
    ASSERT_TRUE(FindSampleDevice("Generic", s.device, &device)) << s.device;
    const std::string record = MakeScriptKey(kKeyDevice, device.deviceId);
    for (const std::string& key :
         {std::string("Kernel"), std::string("VarName"), std::string("DefineName"), record}) {
      SCOPED_TRACE(std::string(s.device) + ", without " + key);
      Write(text);
      {
        const TDevGroupRow* row = FindDevGroupRow(device.groupCode);
        ASSERT_NE(row, nullptr);
        const std::string path = dataDir.File(std::string(row->stem) + ".rez");
        TResourceFile file(
            new fpstream(path.c_str(), std::ios::in | std::ios::out | std::ios::binary));
        const int objects = file.Count();
        file.Remove(key.c_str());
        ASSERT_EQ(file.Count(), objects - 1);
        file.Flush();
      }
      shell.Clear();
      CreateDevGroup(device);
      EXPECT_EQ(gCurrentGroup, nullptr);
      EXPECT_EQ(shell.Boxes(), (std::vector<std::string>{"The object '" + key +
                                                         "' of the algorithm group file is "
                                                         "missing or damaged !"}));
      DestroyDevGroup();
    }
  }
}

}  // namespace
}  // namespace zx::test
