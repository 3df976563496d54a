/*
 * Checks device records from their stored bytes up to their resolution. A record carries ids of
 * other script objects; Resolve reads those objects from the installer's file, hands their content
 * to the installer in a fixed order, and returns 1, or 0 with the reason in zx::LastScriptProblem.
 * The fixture fills a memory file with a sample script, and a recording installer notes the calls
 * it gets, so that order can be compared as well as content. The failure tests remove or damage an
 * object, or tighten the installer's limits, and then compare the problem text.
 */
#include "devicedb/dev_record.h"

#include <gtest/gtest.h>

#include <functional>

#include "devicedb/record_problem.h"
#include "tests/devicedb/devicedb_fixture.h"
#include "tests/devicedb/sample_data.h"

namespace {

using namespace zx::test;  // NOLINT
using Calls = std::vector<std::string>;

// Bytes that b does not cover stay 0. b must not be longer than the record, because the copy does
// not check.
TSettingRecord Record(const Bytes& b) {
  TSettingRecord r{};
  std::copy(b.begin(), b.end(), r.begin());
  return r;
}
const TSettingRecord& kVcc = kSampleVcc;

// A group script file holding everything a device of each record class needs.
class DeviceRecord : public DevicedbTest {
 protected:
  DeviceRecord() {
    installer.file = file.get();
    PutSampleScript(*file);
  }

  void Put(const TStreamable& object, const char* key) { ASSERT_EQ(file->Put(&object, key), 1); }

  // Reads a record back from the script file, as the group does.
  template <class T>
  Owned<T> Stored(const TDev& record) {
    // D0 keeps clear of the keys D1 to D9, under which the sample script holds a record of each
    // class.
    Put(record, "D0");
    return Owned<T>(file->Get<T>("D0"));
  }

  // The sample records make these calls first; those of a single class, such as the fuse codes of
  // a logic device, come after them.
  const Calls kFamilyCalls = {"pins 28",
                              "setting 0 = 100",
                              "setting 1 = 2500",
                              "block 0 type 0 length 3",
                              "block 1 type 6 length 2",
                              "option area",
                              "pages 2",
                              "config 25000 B"};

  // Declared before the installer, which only points at it, so the file is destroyed last.
  std::unique_ptr<TResourceFile> file = NewMemoryFile();
  RecordingInstaller installer;
};

TEST_F(DeviceRecord, ResolutionInstallsInOrder) {
  auto record = Stored<TMemDev>(TMemDev(0x1A, 3, 5, 0xFF, 0x8000, 8, 0x8000));
  ASSERT_TRUE(record);
  ASSERT_EQ(record->Resolve(installer), 1) << zx::LastScriptProblem();
  EXPECT_EQ(installer.calls, kFamilyCalls);
  // Sizes are asserted ahead of the indexing below, so a missing call ends the test instead of
  // reading past a vector.
  ASSERT_EQ(installer.pinMaps.size(), 1u) << "the pin map is installed once";
  ASSERT_EQ(installer.routines.size(), 2u) << "both routines are installed";
  ASSERT_EQ(installer.pages.size(), 2u) << "both option pages are installed";
  ASSERT_FALSE(installer.settings.empty()) << "no setting was installed";
  EXPECT_EQ(installer.pinMaps[0], SamplePins());
  EXPECT_EQ(installer.routines[0], (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(installer.optionArea.devcap, 0x81u);
  EXPECT_EQ(installer.pages[1].checkMask, 2u);
  // The kernel's settings point into the family code the record keeps.
  ASSERT_TRUE(record->family);
  EXPECT_EQ(installer.settings[0], record->family->settings[0].get());
  EXPECT_EQ(installer.settings[0]->channel, kDacVcc);
  ASSERT_TRUE(record->ncMap);
  EXPECT_EQ(record->ncMap->map[0], 0x55);
  // Release gives up the family code, so the setting pointers recorded by the installer must not
  // be followed from here on.
  record->Release();
  EXPECT_FALSE(record->family);
  EXPECT_FALSE(record->pins);
}

TEST_F(DeviceRecord, EveryRecordClassReadsBackAndResolves) {
  const char* const classes[] = {"TDev",          "TMemDev",       "TQXMemDev",
                                 "TAddTabMemDev", "TXilinxMemDev", "TDblBufMemDev",
                                 "TLogDev",       "TPofDev",       "TPofFuseDev"};
  for (int i = 0; i < 9; ++i) {
    const std::string key = "D" + std::to_string(i + 1);
    SCOPED_TRACE(key);
    Owned<TDev> record(file->Get<TDev>(key.c_str()));
    ASSERT_TRUE(record);
    EXPECT_STREQ(record->StreamName(), classes[i]);
    RecordingInstaller fresh;
    fresh.file = file.get();
    EXPECT_EQ(record->Resolve(fresh), 1) << zx::LastScriptProblem();
    ASSERT_GE(fresh.calls.size(), kFamilyCalls.size());
    // Only the first eight calls are compared, as some classes add their own.
    EXPECT_EQ(Calls(fresh.calls.begin(), fresh.calls.begin() + 8), kFamilyCalls);
    Owned<TDev> again(ReadFields<TDev>(Bytes()));  // a TDev of no bytes is refused
    EXPECT_FALSE(again);
  }
}

TEST_F(DeviceRecord, BaseRecordOfSevenBytesNeedsNoUnconnectedMap) {
  // Three 16-bit words, low byte first, 0x1A, 3 and 0, then the blank byte. The third word is the
  // id of the unconnected map, and 0 means that there is none to fetch.
  const Bytes stored = U8({0x1A, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF});
  Owned<TDev> record(ReadFields<TDev>(stored));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->familyId, 0x1A);
  EXPECT_EQ(record->pinId, 3);
  EXPECT_EQ(record->blank, 0xFF);
  EXPECT_EQ(FieldsOf(*record), stored);
  ASSERT_TRUE(file->Index()->count > 0);
  EXPECT_EQ(record->Resolve(installer), 1) << zx::LastScriptProblem();
  EXPECT_FALSE(record->ncMap);
}

TEST_F(DeviceRecord, MemoryRecordLayouts) {
  const Bytes head = U8({0x1A, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF});
  // 7 + 4 + 2 + 4 = 17 bytes: the base fields, then size in words, width in bits and buffer size.
  // The longer memory records below append their own fields to these.
  const Bytes mem = head + I32(0x10000) + U16(8) + I32(0x10000);
  EXPECT_EQ(mem.size(), 17u);
  Owned<TMemDev> m(ReadFields<TMemDev>(mem));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sizeWords, 0x10000u);
  EXPECT_EQ(m->widthBits, 8);
  EXPECT_EQ(m->bufferBytes, 0x10000u);
  EXPECT_EQ(FieldsOf(*m), mem);

  const Bytes qx = mem + I32(0x60000005) + I32(0x10000);
  Owned<TQXMemDev> q(ReadFields<TQXMemDev>(qx));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->normalItem, 0x60000005u);
  EXPECT_EQ(q->configItem, 0x10000u);
  EXPECT_EQ(FieldsOf(TAddTabMemDev(0x1A, 3, 0, 0xFF, 0x10000, 8, 0x10000, 0x60000005, 0x10000, 12)),
            qx + U16(12));
  // An area item of 0 is the whole device.
  EXPECT_EQ(TQXMemDev(1, 1, 0, 0xFF, 0x4000, 16, 0x8000, 0, 0).configItem, 0x4000u);
  EXPECT_EQ(FieldsOf(TXilinxMemDev(1, 3, 0, 0xFF, 0x10000, 8, 0x10000, 2)),
            U8({1, 0, 3, 0, 0, 0, 0xFF}) + I32(0x10000) + U16(8) + I32(0x10000) + U16(2));
  EXPECT_EQ(FieldsOf(TDblBufMemDev(1, 3, 0, 0xFF, 0x10000, 8, 0x10000, 64, 8)),
            U8({1, 0, 3, 0, 0, 0, 0xFF}) + I32(0x10000) + U16(8) + I32(0x10000) + I32(64) + U16(8));
}

TEST_F(DeviceRecord, LogicRecordStoresOnlyTheFieldsItHas) {
  TLogDev record(0x1A, 3, 0, 0, 5892, {0xA, 0xB}, 0, 0xE, 64, 0x64);
  const Bytes stored = FieldsOf(record);
  // The first field has size 0, so its code 0xE is left out; the second has size 64 and is
  // followed by its code 0x64. That gives 7 + 2 + 4 + 4 + 4 + 2 + 4 = 27 bytes.
  EXPECT_EQ(stored, U8({0x1A, 0, 3, 0, 0, 0, 0}) + U16(2) + U16(0xA) + U16(0xB) + I32(0) + I32(64) +
                        U16(0x64) + I32(5892));
  EXPECT_EQ(stored.size(), 27u);

  auto back = Stored<TLogDev>(record);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Resolve(installer), 1) << zx::LastScriptProblem();
  Calls expected = kFamilyCalls;
  // The calls show ids in decimal: 0xA, 0xB and 0x64. Fuse 14 is absent because the record read
  // back has no code for the field of size 0.
  expected.insert(expected.end(), {"fuse 10", "fuse 11", "fuse 100"});
  EXPECT_EQ(installer.calls, expected);
  EXPECT_TRUE(back->fuses[1]);
  EXPECT_FALSE(back->eFieldFuse);
  EXPECT_TRUE(back->uFieldFuse);
}

TEST_F(DeviceRecord, LogicRecordWithMoreThanTenFuseCodesIsRefused) {
  Bytes fields = U8({0x1A, 0, 3, 0, 0, 0, 0}) + U16(11);
  for (int i = 0; i < 11; ++i)
    fields = fields + U16(i);
  // Both field sizes are 0, so no field code stands between them and the closing 32-bit number.
  fields = fields + I32(0) + I32(0) + I32(100);
  EXPECT_EQ(ReadFields<TLogDev>(fields), nullptr);
  EXPECT_NE(zx::RecordProblem().find("11 fuse codes"), std::string::npos);

  // Ten is the highest count accepted, and it fills fuseIds up to index 9.
  Bytes ten = U8({0x1A, 0, 3, 0, 0, 0, 0}) + U16(10);
  for (int i = 0; i < 10; ++i)
    ten = ten + U16(i);
  ten = ten + I32(0) + I32(0) + I32(100);
  Owned<TLogDev> ok(ReadFields<TLogDev>(ten));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->fuseCodeCount, 10);
  EXPECT_EQ(ok->fuseIds[9], 9);
}

TEST_F(DeviceRecord, PofRecordsFetchTheTemplateThenTheFuseCode) {
  EXPECT_EQ(FieldsOf(TPofFuseDev(0x1A, 3, 5, 0xFF, 7, 0xE)),
            U8({0x1A, 0, 3, 0, 5, 0, 0xFF}) + U16(7) + U16(0xE));
  auto record = Stored<TPofFuseDev>(TPofFuseDev(0x1A, 3, 5, 0xFF, 7, 0xE));
  ASSERT_TRUE(record);
  ASSERT_EQ(record->Resolve(installer), 1) << zx::LastScriptProblem();
  Calls expected = kFamilyCalls;
  expected.insert(expected.end(), {"pof 7", "fuse 14"});
  EXPECT_EQ(installer.calls, expected);
  EXPECT_TRUE(record->pofTemplate);
  EXPECT_TRUE(record->fuse);
}

TEST_F(DeviceRecord, XilinxRecordKeepsItsAddressData) {
  auto record = Stored<TXilinxMemDev>(TXilinxMemDev(0x1A, 3, 0, 0xFF, 0x10000, 8, 0x10000, 2));
  ASSERT_TRUE(record);
  ASSERT_EQ(record->Resolve(installer), 1) << zx::LastScriptProblem();
  ASSERT_TRUE(record->addressData);
  ASSERT_TRUE(record->addressData->units);
  ASSERT_GE(record->addressData->units->count, 1) << "no address unit";
  EXPECT_EQ(record->addressData->units->Item(0)->addresses.size(), 2u);
}

TEST_F(DeviceRecord, ReleasingAnUnresolvedRecordFreesNothing) {
  // Nothing has been resolved yet, so Release meets empty owners and must leave them empty.
  TLogDev record(0x1A, 3, 0, 0, 10, {1}, 0, 0, 0, 0);
  record.Release();
  EXPECT_FALSE(record.family);
  EXPECT_FALSE(record.fuses[0]);
}

TEST_F(DeviceRecord, MissingObjectsLeaveTheDeviceUnusable) {
  // A key is a letter for the kind of object and its id in lower-case hex: family 0x1A is M1a and
  // fuse code 0xB is Fb. Each maker builds a record that needs the removed object, which is why
  // the Fe case gives its field a size of 16; with size 0 the code would not be fetched.
  const struct {
    const char* removed;
    std::function<TDev*()> make;
  } cases[] = {
      {"P3", [] { return new TDev(0x1A, 3, 0, 0xFF); }},
      {"M1a", [] { return new TDev(0x1A, 3, 0, 0xFF); }},
      {"W40", [] { return new TDev(0x1A, 3, 0, 0xFF); }},
      {"N5", [] { return new TDev(0x1A, 3, 5, 0xFF); }},
      {"X2", [] { return new TXilinxMemDev(0x1A, 3, 0, 0xFF, 1, 8, 1, 2); }},
      {"Fb",
       [] {
         return new TLogDev(0x1A, 3, 0, 0, 10, {0xA, 0xB}, 0, 0, 0, 0);
       }},
      {"Fe", [] { return new TLogDev(0x1A, 3, 0, 0, 10, {}, 16, 0xE, 0, 0); }},
      {"A7", [] { return new TPofDev(0x1A, 3, 0, 0, 7); }},
  };
  // The cases copy the raw bytes of the stream, so the file must have written everything out
  // first. Each case removes an object from its own copy, which leaves the script whole for the
  // next.
  file->Flush();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    auto script = std::make_unique<TResourceFile>(
        new zx::MemoryStream(dynamic_cast<zx::MemoryStream*>(file->Stream())->Bytes()));
    script->Remove(c.removed);
    RecordingInstaller fresh;
    fresh.file = script.get();
    std::unique_ptr<TDev> record(c.make());
    EXPECT_EQ(record->Resolve(fresh), 0);
    EXPECT_EQ(zx::LastScriptProblem(),
              std::string("Script object ") + c.removed + ": not found in the script file !");
    EXPECT_TRUE(shell.Logged(zx::LastScriptProblem()));
  }
}

TEST_F(DeviceRecord, DamagedOrMisplacedObjectsAreReportedByKey) {
  TPinDesc tooMany = SamplePins();
  tooMany.pinCount = 60;
  // P9 is of the right class but has a pin count out of range, while P8 and Fc hold objects of
  // another class. The three get different texts, so a script's writer can tell damage from a
  // misplaced object.
  Put(TPinCode(tooMany), "P9");
  Put(TWaveCode(0, 0, nullptr), "P8");
  Put(TVersion(1), "Fc");
  std::unique_ptr<TDev> damaged(new TDev(0x1A, 9, 0, 0));
  EXPECT_EQ(damaged->Resolve(installer), 0);
  EXPECT_EQ(zx::LastScriptProblem(), "Script object P9: damaged (pin count 60 is not 1 to 48) !");
  std::unique_ptr<TDev> misplaced(new TDev(0x1A, 8, 0, 0));
  EXPECT_EQ(misplaced->Resolve(installer), 0);
  EXPECT_EQ(zx::LastScriptProblem(), "Script object P8: holds a record of another kind !");
  std::unique_ptr<TDev> notAFuse(new TLogDev(0x1A, 3, 0, 0, 10, {0xC}, 0, 0, 0, 0));
  EXPECT_EQ(notAFuse->Resolve(installer), 0);
  EXPECT_EQ(zx::LastScriptProblem(), "Script object Fc: is not a fuse code that compiles !");
}

TEST_F(DeviceRecord, IndicesBeyondTheKernelStopResolutionBeforeTheyAreUsed) {
  const struct {
    TKernelLimits limits;
    const char* problem;
    // Pin lists and pin variables are checked before the pin map goes in, hence 0 calls. Settings
    // are checked after it but before the first of them is installed, so even setting 0, which
    // fits, is missing and only the pin call remains.
    size_t callsBefore;  // calls made before the check refused
  } cases[] = {
      {{1, 8, 8, 8, 16}, "setting slot 1 is beyond the kernel's 1 settings", 1},
      {{16, 8, 8, 8, 1}, "bound to block 1, beyond the kernel's 1 blocks", 1},
      {{16, 8, 2, 8, 16}, "pin list 2 is beyond the kernel's 2 pin lists", 0},
      {{16, 8, 8, 4, 16}, "pin variable 4 is beyond the kernel's 4 pin variables", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    RecordingInstaller fresh;
    fresh.file = file.get();
    fresh.limits = c.limits;
    TDev record(0x1A, 3, 0, 0);
    EXPECT_EQ(record.Resolve(fresh), 0);
    EXPECT_NE(zx::LastScriptProblem().find(c.problem), std::string::npos)
        << zx::LastScriptProblem();
    EXPECT_EQ(fresh.calls.size(), c.callsBefore);
  }
}

TEST_F(DeviceRecord, BadSettingsAndFailedRoutinesStopResolution) {
  // The second word is the setting's number, 2, and the byte after the four words is its converter
  // channel, 7; both appear in the problem text.
  const TSettingRecord badChannel = Record(U16(0) + U16(2) + U16(1) + U16(500) + U8({7, 0}));
  Put(TFamCode({}, {kVcc, badChannel}, 0, nullptr, nullptr), "M2");
  TDev record(2, 3, 0, 0);
  EXPECT_EQ(record.Resolve(installer), 0);
  EXPECT_EQ(zx::LastScriptProblem(), "Script object M2: setting 2 names converter channel 7 !");
  // The valid setting ahead of the bad one is not installed either.
  EXPECT_EQ(installer.calls, Calls{"pins 28"});

  RecordingInstaller failing;
  failing.file = file.get();
  // Here the script is whole and the installer itself reports the failure; the text then names the
  // routine's key and the block it was meant for.
  failing.compileResult = 0;
  TDev compiled(0x1A, 3, 0, 0);
  EXPECT_EQ(compiled.Resolve(failing), 0);
  EXPECT_EQ(zx::LastScriptProblem(), "Script object W3f: cannot be installed into block 0 !");
}

TEST_F(DeviceRecord, WithoutAScriptFileNothingIsInstalled) {
  // Its file is not set, unlike that of the fixture's installer, so Resolve has to give up before
  // the first call.
  RecordingInstaller none;
  TDev record(0x1A, 3, 0, 0);
  EXPECT_EQ(record.Resolve(none), 0);
  EXPECT_TRUE(none.calls.empty());
}

}  // namespace
