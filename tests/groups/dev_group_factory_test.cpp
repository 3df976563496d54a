/*
 * Tests how the current device group is created, replaced, refused and restored, with fake groups
 * and small script files written into two temporary folders. A script's "Version" decides whether
 * the change goes ahead, "Where" shows which file was opened, and "Init" makes the start succeed
 * or fail. The fakes add their life events to one shared list, so a test can compare the exact
 * order of release, deletion, construction and start. That list, the shown boxes and the
 * configuration state are globals, so each must be in a known state before the change under test.
 * The last tests cover required script names and dialogs without a user interface.
 */
#include "engine/groups/dev_group_factory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "devicedb/script_records.h"
#include "devicedb/vendor_list.h"
#include "engine/groups/group_ui.h"
#include "engine/link/engine_state.h"
#include "streams/file_helpers.h"
#include "streams/resource_file.h"
#include "tests/support/test_support.h"

namespace {

using zx::test::EngineTest;
using zx::test::TempDir;

// Kept outside the groups because the factory deletes them during a change, and their deletion
// must still be on record afterwards. A test clears it after its own setup, so that it holds the
// events of one change only.
std::vector<std::string> gEvents;

// A group that notes what happens to it. Its script file tells it which file it got (the
// "Where" object, a TVersion holding a number) and how Initialise answers ("Init", 0 or 1;
// absent: 1).
class FakeGroup : public TProgramableDevGroup {
 public:
  // The name, "eprom" or "mem" in these tests, is the prefix of every event, which tells the old
  // group's events from the new one's.
  FakeGroup(TSelectedDevice* device, TResourceFile* script, const char* name)
      : TProgramableDevGroup(device, script), name_(name) {
    gEvents.push_back(name_ + " constructed");
  }
  ~FakeGroup() override { gEvents.push_back(name_ + " deleted"); }

  // The event is noted before the answer is chosen, so a group that fails to start still leaves
  // "initialised" in the list. Objects read from the script belong to the caller, hence the
  // unique_ptr. A script without "Where" gives mark 0.
  int Initialise() override {
    std::unique_ptr<TVersion> where(scriptFile->Get<TVersion>("Where"));
    std::unique_ptr<TVersion> init(scriptFile->Get<TVersion>("Init"));
    whereMark = where ? where->version : 0;
    gEvents.push_back(name_ + " initialised");
    if (init && init->version == 0) {
      // These values exist to be undone: if 77 were still in the state after a failed change, the
      // comparisons of gAppState in the tests would fail.
      gAppState.configSetId = 77;  // what a resolution writes before it fails
      gAppState.mappedSet.found = 1;
      return 0;
    }
    return 1;
  }
  // Notes the call, then leaves the real release to the base class. With the destructor's event it
  // shows that a group is released before it is deleted.
  void ReleaseResources() override {
    gEvents.push_back(name_ + " released");
    TProgramableDevGroup::ReleaseResources();
  }

  int whereMark = 0;

 private:
  std::string name_;
};

// A device record in which only the code and the name vary. The vendor is fixed because a refusal
// box prints it, as in "Acme PAL16L8".
TSelectedDevice Device(uint16_t code, const char* name) {
  TSelectedDevice d;
  std::strcpy(d.vendorName, "Acme");
  std::strncpy(d.deviceName, name, sizeof d.deviceName - 1);
  d.groupCode = code;
  d.deviceId = 3;
  return d;
}

class FactoryTest : public EngineTest {
 public:
  // Only two classes are registered here, so the other codes in the table have no creator. The
  // test of a class not yet available depends on that.
  FactoryTest() {
    gEvents.clear();
    zx::ResetDevicedbState();
    zx::RegisterDevicedbTypes();
    ResetLinkState();
    // The folder names are global, so the old ones are copied out before the temporary paths
    // overwrite them; the destructor writes them back.
    std::strcpy(savedWorking_, gWorkingDirectory);
    std::strcpy(savedProgram_, gProgramDirectory);
    std::strcpy(gWorkingDirectory, working.path().c_str());
    std::strcpy(gProgramDirectory, program.path().c_str());
    RegisterDevGroupClass("TEPROMGroup", Creator("eprom"));
    RegisterDevGroupClass("TMemGroup", Creator("mem"));
  }
  // This body runs before the TempDir members are destroyed, so the globals have stopped naming
  // the temporary folders by the time those objects go.
  ~FactoryTest() override {
    ResetDevGroupFactory();
    std::strcpy(gWorkingDirectory, savedWorking_);
    std::strcpy(gProgramDirectory, savedProgram_);
    ResetLinkState();
    zx::ResetDevicedbState();
  }

  // The lambda keeps the pointer, not the text, so the name must live as long as the registration.
  // The string literals passed here do.
  static TDevGroupCreator Creator(const char* name) {
    return [name](TSelectedDevice* device, TResourceFile* script) -> TProgramableDevGroup* {
      return new FakeGroup(device, script, name);
    };
  }

  // A group script file with a "Version" object (none for version 0) and a mark.
  static void WriteScript(const std::string& path, uint16_t version, uint16_t where, int init = 1) {
    // Truncating drops whatever an earlier step wrote, so a test can write the same path again
    // with another version or another "Init" answer.
    TResourceFile file(new fpstream(
        path.c_str(), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc));
    const TVersion stored(version), mark(where), answer(static_cast<uint16_t>(init));
    if (version != 0) file.Put(&stored, "Version");
    file.Put(&mark, "Where");
    file.Put(&answer, "Init");
  }

  // Null when no group is current and also when the current one is not a FakeGroup, so a non-null
  // check covers both.
  FakeGroup* Current() { return dynamic_cast<FakeGroup*>(gCurrentGroup); }

  // Makes an EPROM group (code 1001) current.
  void SelectEprom() {
    // Code 1001 reads this file. Mark 1 sets it apart from the scripts of code 1000, which mostly
    // carry mark 2. Version 1420 is the accepted one; 1419 and 1421 are refused further down.
    WriteScript(program.File("GAA____.rez"), 1420, 1);
    CreateDevGroup(Device(1001, "27C256"));
    ASSERT_NE(Current(), nullptr);
    // The setup's own events and boxes are dropped, so the lists a test compares start with its
    // own change.
    gEvents.clear();
    shell.Clear();
  }

  TempDir working;
  TempDir program;

 private:
  char savedWorking_[1024] = {};
  char savedProgram_[1024] = {};
};

TEST_F(FactoryTest, TheGroupTableNamesAStemAndAClassForEveryCode) {
  // 999 and 1049 are the codes just outside the table's two ends, 1000 and 1048.
  EXPECT_EQ(FindDevGroupRow(999), nullptr);
  EXPECT_EQ(FindDevGroupRow(1049), nullptr);
  for (int code = 1000; code <= 1048; ++code) {
    ASSERT_NE(FindDevGroupRow(code), nullptr) << "no row for group " << code;
    // The stems are padded to seven characters with underscores: "GA" takes five, "GAA" takes
    // four. The scripts' names are the stem with ".rez" added.
    EXPECT_EQ(std::strlen(FindDevGroupRow(code)->stem), 7u) << code;
  }
  EXPECT_STREQ(FindDevGroupRow(1000)->stem, "GA_____");
  EXPECT_STREQ(FindDevGroupRow(1029)->className, "T16EPROMRdCtlGroupDummy");
  // Codes that share a class are registered together.
  const TDevGroupCreator none = Creator("none");
  // The result is the number of codes that got the creator: 10 for 1030 to 1039, 3 for 1041 to
  // 1043 and 5 for 1044 to 1048. An unknown class gives 0.
  EXPECT_EQ(RegisterDevGroupClass("TQXMemGroup", none), 10);
  EXPECT_EQ(RegisterDevGroupClass("TPageMemGroup", none), 3);
  EXPECT_EQ(RegisterDevGroupClass("TAddTabMemGroup", none), 5);
  EXPECT_EQ(RegisterDevGroupClass("TNoSuchGroup", none), 0);
  EXPECT_TRUE(IsDevGroupRegistered(1030) && IsDevGroupRegistered(1039));
  EXPECT_TRUE(IsDevGroupRegistered(1041) && IsDevGroupRegistered(1043));
  EXPECT_TRUE(IsDevGroupRegistered(1044) && IsDevGroupRegistered(1048));
  // 1040 lies between two registered ranges but belongs to neither class, so it must stay without
  // a creator.
  EXPECT_FALSE(IsDevGroupRegistered(1040));
  // A code without a table row cannot be registered directly either.
  EXPECT_EQ(RegisterDevGroup(1049, none), 0);
}

TEST_F(FactoryTest, ANewGroupReplacesTheOldOneAfterTheVersionCheck) {
  SelectEprom();
  WriteScript(program.File("GA_____.rez"), 1420, 2);
  TSelectedDevice device = Device(1000, "2716");
  EXPECT_TRUE(CreateDevGroup(device));
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->whereMark, 2);
  // The old group is released and deleted before the new one is constructed, so the two never
  // exist side by side.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"eprom released", "eprom deleted", "mem constructed",
                                               "mem initialised"}));
  // The group points at the factory's copy of the record, not at the caller's.
  ASSERT_NE(CurrentSelectedDevice(), nullptr);
  EXPECT_EQ(Current()->selectedDevice, CurrentSelectedDevice());
  EXPECT_NE(CurrentSelectedDevice(), &device);
  // Had the factory kept the caller's pointer, this edit would show up in the group's device name.
  std::strcpy(device.deviceName, "changed");
  EXPECT_STREQ(Current()->selectedDevice->deviceName, "2716");
  EXPECT_TRUE(shell.Boxes().empty());

  // The same group again still gets a fresh object and a fresh script file.
  gEvents.clear();
  // The caller's record now says "changed", and the new call copies it again, which the last check
  // of this test confirms.
  EXPECT_TRUE(CreateDevGroup(device));
  EXPECT_EQ(gEvents, (std::vector<std::string>{"mem released", "mem deleted", "mem constructed",
                                               "mem initialised"}));
  ASSERT_NE(Current(), nullptr);
  EXPECT_NE(Current()->scriptFile, nullptr);
  ASSERT_NE(CurrentSelectedDevice(), nullptr);
  EXPECT_STREQ(CurrentSelectedDevice()->deviceName, "changed");
}

TEST_F(FactoryTest, TheWorkingFolderComesFirst) {
  WriteScript(program.File("GA_____.rez"), 1420, 1);
  // Both folders hold a script for code 1000, and only the mark tells them apart: 2 means that the
  // working folder's file won.
  WriteScript(working.File("GA_____.rez"), 1420, 2);
  CreateDevGroup(Device(1000, "2716"));
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->whereMark, 2);
  // A name in another case is found too.
  WriteScript(program.File("gaa____.REZ"), 1420, 3);
  // The file on disk is "gaa____.REZ" while the table's stem is in capitals. Mark 3 proves that
  // this file was opened.
  CreateDevGroup(Device(1001, "27C256"));
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->whereMark, 3);
}

TEST_F(FactoryTest, ARefusedChangeKeepsThePreviousGroup) {
  struct Case {
    const char* name;
    uint16_t version;  // 0: no file; 1: no "Version" object
    std::string box;
  };
  // When neither folder has the file, the box names the path in the program folder.
  const std::string missing = "Can not open file : " + program.File("GA_____.rez") + " !";
  const Case cases[] = {
      {"no script file", 0, missing},
      {"version 1419", 1419, "Data file version unmatched !"},
      {"version 1421", 1421, "Data file version unmatched !"},
      {"no version object", 1, "Data file version unmatched !"},
  };
  SelectEprom();
  FakeGroup* old = Current();
  // A value other than the default, so that a refused change that reset the state would be noticed
  // as well as one that wrote to it.
  gAppState.configSetId = 12;
  const TAppState before = gAppState;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.Clear();
    // Clears away the file of the case before. The "no script file" case needs it gone; removing a
    // file that does not exist does no harm.
    std::remove(program.File("GA_____.rez").c_str());
    if (c.version == 1) {
      // A file whose "Version" holds another kind of object.
      TResourceFile file(
          new fpstream(program.File("GA_____.rez").c_str(),
                       std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc));
      // The name "Version" is present but holds a TVarName, so the check must look at the kind of
      // object and not just at its name.
      const TVarName names(0, nullptr);
      file.Put(&names, "Version");
    } else if (c.version != 0) {
      // Version 0 never gets here, so in this test it means no file at all, whereas WriteScript
      // itself would write a file without a "Version" object.
      WriteScript(program.File("GA_____.rez"), c.version, 2);
    }
    EXPECT_FALSE(CreateDevGroup(Device(1000, "2716")));
    EXPECT_EQ(Current(), old);
    EXPECT_NE(old->scriptFile, nullptr);
    ASSERT_NE(CurrentSelectedDevice(), nullptr);
    EXPECT_STREQ(CurrentSelectedDevice()->deviceName, "27C256");
    EXPECT_EQ(gAppState, before);
    EXPECT_EQ(shell.Boxes(), (std::vector<std::string>{c.box}));
    // No event at all means that the refusal came before the old group was released and before a
    // new one was constructed.
    EXPECT_TRUE(gEvents.empty());
  }
  // The old group's script file is still open and readable.
  std::unique_ptr<TVersion> where(old->scriptFile->Get<TVersion>("Where"));
  ASSERT_TRUE(where);
  EXPECT_EQ(where->version, 1);
}

// A group's script file opened by its code: the file of the working folder before the
// program folder's; a missing file is refused with its path, a code outside the table silently.
TEST_F(FactoryTest, AGroupsScriptIsOpenedByItsCode) {
  struct Case {
    const char* name;
    uint16_t code;
    bool inProgram, inWorking;
    int where;  // the file's "Where" mark; 0: none opened
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"program folder", 1000, true, false, 1, {}},
      {"working folder first", 1000, true, true, 2, {}},
      {"missing",
       1000,
       false,
       false,
       0,
       {"Can not open file : " + program.File("GA_____.rez") + " !"}},
      {"outside the table", 999, true, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.Clear();
    std::remove(program.File("GA_____.rez").c_str());
    std::remove(working.File("GA_____.rez").c_str());
    if (c.inProgram) WriteScript(program.File("GA_____.rez"), 1420, 1);
    if (c.inWorking) WriteScript(working.File("GA_____.rez"), 1420, 2);
    TResourceFile* script = nullptr;
    // The return value must agree with the pointer: true with an open script, false with null.
    EXPECT_EQ(OpenGroupScript(c.code, &script), c.where != 0);
    // The caller owns the opened script. It is deleted at the end of each round, before the next
    // round removes and rewrites the files.
    std::unique_ptr<TResourceFile> owned(script);
    if (c.where == 0) {
      EXPECT_EQ(script, nullptr);
    } else {
      ASSERT_NE(script, nullptr);
      std::unique_ptr<TVersion> where(script->Get<TVersion>("Where"));
      ASSERT_TRUE(where);
      EXPECT_EQ(where->version, c.where);
    }
    EXPECT_EQ(shell.Boxes(), c.boxes);
  }
}

TEST_F(FactoryTest, AClassNotYetAvailableIsRefusedBeforeAnythingChanges) {
  SelectEprom();
  // The script is present and of the right version, so the missing creator is the only reason left
  // for the refusal.
  WriteScript(program.File("GB_____.rez"), 1420, 2);
  EXPECT_FALSE(CreateDevGroup(Device(1019, "PAL16L8")));
  ASSERT_NE(Current(), nullptr);
  EXPECT_STREQ(Current()->selectedDevice->deviceName, "27C256");
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>{
                "The algorithm group TJedLogGroup of Acme PAL16L8 is not available !"}));
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(FactoryTest, ACodeOutsideTheTableIsRefusedAndTheCurrentGroupStays) {
  for (uint16_t code : {999, 1049, 0}) {
    SCOPED_TRACE(code);
    // Selecting the EPROM group again in each round also clears the box shown in the round before,
    // so exactly one box is expected.
    SelectEprom();
    EXPECT_FALSE(CreateDevGroup(Device(code, "X")));
    ASSERT_NE(Current(), nullptr);
    ASSERT_NE(CurrentSelectedDevice(), nullptr);
    EXPECT_STREQ(CurrentSelectedDevice()->deviceName, "27C256");
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(shell.Boxes(),
              (std::vector<std::string>{"Unknown algorithm group " + std::to_string(code) + " !"}));
  }
}

TEST_F(FactoryTest, AGroupThatCannotStartIsReleasedAndThePreviousDeviceComesBack) {
  SelectEprom();
  gAppState.configSetId = 12;
  // Together with the 12 above this gives the old device a state of its own, different both from
  // the default and from what the failing group writes.
  gAppState.mappedSet = TMappedSet{1, 1, nullptr, nullptr};
  WriteScript(program.File("GA_____.rez"), 1420, 2, 0);
  EXPECT_FALSE(CreateDevGroup(Device(1000, "2716")));
  // A failed start is known only after the old group is gone, so the previous device is not kept
  // but built anew from its record and script: a second "eprom constructed" follows the deletion
  // of the failed group.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"eprom released", "eprom deleted", "mem constructed",
                                               "mem initialised", "mem released", "mem deleted",
                                               "eprom constructed", "eprom initialised"}));
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->whereMark, 1);
  ASSERT_NE(CurrentSelectedDevice(), nullptr);
  EXPECT_STREQ(CurrentSelectedDevice()->deviceName, "27C256");
  const uint16_t restoredCode = CurrentSelectedDevice()->groupCode;  // packed: copy first
  EXPECT_EQ(restoredCode, 1001);
  // What the failed group wrote is gone: the configuration state is the previous device's own.
  EXPECT_EQ(gAppState, TAppState());

  // The next device starts from a clean configuration state.
  gEvents.clear();
  WriteScript(program.File("GA_____.rez"), 1420, 2);
  EXPECT_TRUE(CreateDevGroup(Device(1000, "2716")));
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->whereMark, 2);
  EXPECT_EQ(gAppState, TAppState());
}

TEST_F(FactoryTest, AFailedChangeWithoutAPreviousDeviceCommitsNothing) {
  // With no previous device to rebuild, the state must return to exactly this value, 12 included,
  // and not to the default.
  gAppState.configSetId = 12;
  const TAppState before = gAppState;
  WriteScript(program.File("GA_____.rez"), 1420, 2, 0);
  EXPECT_FALSE(CreateDevGroup(Device(1000, "2716")));
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(CurrentSelectedDevice(), nullptr);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"mem constructed", "mem initialised", "mem released",
                                               "mem deleted"}));
  EXPECT_EQ(gAppState, before);

  // A group that cannot be allocated either.
  gEvents.clear();
  // Replaces the fixture's creator for this one code. It throws before any group exists, so the
  // event list must stay empty.
  RegisterDevGroup(1000, [](TSelectedDevice*, TResourceFile*) -> TProgramableDevGroup* {
    throw std::bad_alloc();
  });
  WriteScript(program.File("GA_____.rez"), 1420, 2);
  EXPECT_FALSE(CreateDevGroup(Device(1000, "2716")));
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(CurrentSelectedDevice(), nullptr);
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(gAppState, before);
}

TEST_F(FactoryTest, APreviousDeviceWhoseScriptIsGoneLeavesNoGroup) {
  SelectEprom();
  // The old group is already running, so the loss shows only when the factory tries to open this
  // script again to restore it.
  std::remove(program.File("GAA____.rez").c_str());
  WriteScript(program.File("GA_____.rez"), 1420, 2, 0);
  CreateDevGroup(Device(1000, "2716"));
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(CurrentSelectedDevice(), nullptr);
  EXPECT_TRUE(shell.Boxes().empty()) << "the restore attempt shows nothing";
}

// Every way the previous device can fail to come back after a refused change: no group is
// current, the attempt shows nothing beyond the refused group's own boxes, and the
// configuration state is the one the change started from.
TEST_F(FactoryTest, APreviousDeviceThatCannotComeBackLeavesNoGroupAndShowsNothing) {
  const std::vector<std::string> refused = {"eprom released",  "eprom deleted", "mem constructed",
                                            "mem initialised", "mem released",  "mem deleted"};
  // In the last case the previous group is built again but fails its own start, so its four events
  // follow the six of the refused change.
  std::vector<std::string> notStarted = refused;
  for (const char* e :
       {"eprom constructed", "eprom initialised", "eprom released", "eprom deleted"})
    notStarted.push_back(e);
  struct Case {
    const char* what;
    std::function<void(FactoryTest&)> damage;
    std::vector<std::string> events;
  };
  const std::string eprom = program.File("GAA____.rez");
  const Case cases[] = {
      {"its script gone", [&](FactoryTest&) { std::remove(eprom.c_str()); }, refused},
      {"its script of another version", [&](FactoryTest&) { WriteScript(eprom, 1419, 1); },
       refused},
      {"its script without a version", [&](FactoryTest&) { WriteScript(eprom, 0, 1); }, refused},
      {"its group unable to start", [&](FactoryTest&) { WriteScript(eprom, 1420, 1, 0); },
       notStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DestroyDevGroup();
    // Writes a good EPROM script again, which undoes the damage of the round before. The damage
    // must therefore come after this call.
    SelectEprom();
    gAppState.configSetId = 12;
    const TAppState before = gAppState;
    c.damage(*this);
    WriteScript(program.File("GA_____.rez"), 1420, 2, 0);
    EXPECT_FALSE(CreateDevGroup(Device(1000, "2716")));
    EXPECT_EQ(gCurrentGroup, nullptr);
    EXPECT_EQ(CurrentSelectedDevice(), nullptr);
    EXPECT_EQ(gEvents, c.events);
    // The message after the check is evaluated only when the check fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(shell.Boxes().empty()) << shell.Boxes().front();
    EXPECT_EQ(gAppState, before);
  }
}

TEST_F(FactoryTest, AGroupThatCannotBeAllocatedLeavesThePreviousDevice) {
  SelectEprom();
  RegisterDevGroup(1000, [](TSelectedDevice*, TResourceFile*) -> TProgramableDevGroup* {
    throw std::bad_alloc();
  });
  WriteScript(program.File("GA_____.rez"), 1420, 2);
  EXPECT_FALSE(CreateDevGroup(Device(1000, "2716")));
  // No "mem" event appears, since the creator threw before constructing anything, yet the old
  // group had already been deleted and had to be rebuilt.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"eprom released", "eprom deleted",
                                               "eprom constructed", "eprom initialised"}));
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->whereMark, 1);
  // This drops the creator of code 1001 as well, so the previous device cannot be rebuilt although
  // its script is intact. The new creator returns null, which must count as a failure just as the
  // exception does.
  UnregisterDevGroups();
  RegisterDevGroup(
      1000, [](TSelectedDevice*, TResourceFile*) -> TProgramableDevGroup* { return nullptr; });
  EXPECT_FALSE(CreateDevGroup(Device(1000, "2716")));
  EXPECT_EQ(gCurrentGroup, nullptr) << "no creator left for the previous device";
}

// A group whose binding needs names of the script's "DefineName" table.
class BindingGroup : public TProgramableDevGroup {
 public:
  using TProgramableDevGroup::TProgramableDevGroup;
  // Both names are looked up before BindingResult answers, so one missing name does not stop the
  // other lookup. The answer is 0 when a required name was not found, which refuses the group.
  int Initialise() override {
    if (!LoadDefineNames()) return 0;
    powerOn = static_cast<int16_t>(GetDefinedIndex("_FUN_POWERON"));
    read = static_cast<int16_t>(GetDefinedIndex("_FUN_READ"));
    return BindingResult();
  }
  int16_t powerOn = -1;
  int16_t read = -1;
};

TEST_F(FactoryTest, AMissingRequiredNameRefusesTheGroup) {
  // Takes the place of the fixture's fake creator for this class, so code 1000 now gives a
  // BindingGroup.
  RegisterDevGroupClass("TMemGroup", [](TSelectedDevice* d, TResourceFile* s) {
    return static_cast<TProgramableDevGroup*>(new BindingGroup(d, s));
  });
  auto write = [this](bool withRead) {
    TResourceFile file(
        new fpstream(program.File("GA_____.rez").c_str(),
                     std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc));
    const TVersion version(1420);
    // Without the accepted version the change would be refused before Initialise ran, and the
    // names would never be looked up.
    file.Put(&version, "Version");
    TDNCol names(4, 4);
    // The numbers are what the lookup must return: powerOn becomes 3 and read becomes 5.
    names.Add("_FUN_POWERON", 3);
    if (withRead) names.Add("_FUN_READ", 5);
    file.Put(&names, "DefineName");
    names.Dispose();
  };
  write(false);
  CreateDevGroup(Device(1000, "2716"));
  EXPECT_EQ(gCurrentGroup, nullptr);
  EXPECT_EQ(shell.Boxes(),
            (std::vector<std::string>{"The internal defined name '_FUN_READ' doesn't exist !"}));
  write(true);
  CreateDevGroup(Device(1000, "2716"));
  auto* group = dynamic_cast<BindingGroup*>(gCurrentGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->powerOn, 3);
  EXPECT_EQ(group->read, 5);
}

// Without a user interface installed every editor and sheet counts as closed with Cancel, no
// mass-production view opens, and installing none again reports that none was installed.
TEST(NoGroupUi, EveryDialogCountsAsCancelled) {
  // The installed interface is global and shared with other tests, so it is kept here and put back
  // at the end.
  zx::GroupUi* installed = zx::InstallGroupUi(nullptr);
  // Gives the dialogs a non-null address to take; its value is not checked.
  int state = 0;
  const std::pair<const char*, std::function<int()>> dialogs[] = {
      {"EditBufferDialog", [&] { return EditBufferDialog(&state, nullptr, 0, 1, nullptr, 0); }},
      {"EditMainBufferWords", [&] { return EditMainBufferWords(&state, 0, nullptr); }},
      {"EditFuseMapJed", [] { return EditFuseMapJed(nullptr, nullptr, nullptr, nullptr, 0); }},
      {"EditFuseMapEJed", [&] { return EditFuseMapEJed(&state, nullptr, nullptr, nullptr, 0); }},
      {"EditFuseMap", [&] { return EditFuseMap(&state, nullptr, nullptr, nullptr, 0); }},
      {"EditVectorTable", [] { return EditVectorTable(nullptr); }},
      {"RunParaDialog", [] { return RunParaDialog(0, nullptr); }},
      {"RunOptionsDialog", [] { return RunOptionsDialog(nullptr, nullptr); }},
      {"RunOptionPagesDialog", [] { return RunOptionPagesDialog(nullptr); }},
      {"RunEOptionsDialog", [] { return RunEOptionsDialog(); }},
      {"RunEOptionsPages", [] { return RunEOptionsPages(nullptr); }},
      {"RunStatConfigDialog", [] { return RunStatConfigDialog(); }},
  };
  for (const auto& [name, open] : dialogs)
    EXPECT_EQ(open(), 0) << name;
  EXPECT_EQ(zx::GroupUiServices().OpenMassProductionView(), nullptr);
  // Installing returns the interface that was there before, which is null since the first line of
  // this test.
  EXPECT_EQ(zx::InstallGroupUi(nullptr), nullptr);
  zx::InstallGroupUi(installed);
}

}  // namespace
