/*
 * Runs device descriptions through the kernel's installation code and checks the global state they
 * leave behind. Pin descriptions become pin lists and pin variables of socket codes, configuration
 * sets become the current configuration map, and a device record fetched by key pulls in its pin
 * map, settings and routines. The last group writes such objects to a script file in memory,
 * resolves the record through an installer and runs the routines on a simulated EPROM. Since the
 * tables and kernel state are global, the fixtures reset them around every test.
 */
#include "engine/kernel/device_resources.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devicedb/builtin_tables.h"
#include "devicedb/dev_record.h"
#include "devicedb/vendor_list.h"
#include "engine/kernel/kernel_installer.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/kernel/sim_eprom_fixture.h"

namespace {

using zx::test::Bytes;
using zx::test::KernelTest;

// Registration works on global tables, so the state is reset before it and again at the end;
// otherwise a later test would meet the entries of this one.
class DeviceResourcesTest : public KernelTest {
 public:
  DeviceResourcesTest() {
    zx::ResetDevicedbState();
    zx::RegisterDevicedbTypes();
  }
  ~DeviceResourcesTest() override { zx::ResetDevicedbState(); }

  // Copies the count byte along with the entries, hence 1 + Count() bytes: a list of the codes 88
  // and 92 compares as {2, 88, 92}.
  static Bytes ListBytes(int i) {
    const TPinList* list = TKernel::PinList(i);
    return Bytes(list->bytes, list->bytes + 1 + list->Count());
  }
};

// ---- socket pin map ----

TEST_F(DeviceResourcesTest, DevicesAreCentredInTheSocket) {
  // A code is the socket position times 4, and device pin 1 stands at position (48 - pins) / 2,
  // rounded down. For 28 pins that is 10, so the codes run from 40 to 37 * 4 = 148; for 47 pins
  // the half position is dropped and the base is 0.
  struct Case {
    uint8_t pins;
    uint8_t firstCode, lastCode;  // of device pins 1 and n
  };
  const Case cases[] = {{48, 0, 47 * 4},
                        {40, 4 * 4, 43 * 4},
                        {28, 10 * 4, 37 * 4},
                        {47, 0, 46 * 4},
                        {1, 23 * 4, 23 * 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.pins});
    TPinDesc desc;
    desc.pinCount = c.pins;
    // With one pin both entries are pin 0, and the list must still hold two codes: duplicates are
    // kept.
    desc.groups = {{3, {0, static_cast<uint8_t>(c.pins - 1)}}};
    desc.assigns = {{2, static_cast<uint8_t>(c.pins - 1), 0}};
    ASSERT_EQ(BuildSocketPinMap(desc), 1);
    EXPECT_EQ(ListBytes(3), (Bytes{2, c.firstCode, c.lastCode}));
    EXPECT_EQ(gKernelState.pinVars[2], c.lastCode);
  }
}

TEST_F(DeviceResourcesTest, ListZeroIsTheComplementOfTheGroundList) {
  // Old contents that the complement has to replace, not extend.
  SetList(0, {1, 2, 3});
  TPinDesc desc;
  desc.pinCount = 4;  // base 22
  desc.groups = {{1, {0, 1}}, {2, {3}}};
  // The four pins get the codes 88, 92, 96 and 100. List 1 is the ground list and takes 88 and 92,
  // so 96 and 100 are left for list 0, whether or not another list names them too.
  ASSERT_EQ(BuildSocketPinMap(desc), 1);
  EXPECT_EQ(ListBytes(1), (Bytes{2, 88, 92}));
  EXPECT_EQ(ListBytes(2), (Bytes{1, 100}));
  EXPECT_EQ(ListBytes(0), (Bytes{2, 96, 100}));
  // Without a ground list, list 0 keeps what it holds.
  SetList(0, {7});
  desc.groups = {{2, {3}}};
  ASSERT_EQ(BuildSocketPinMap(desc), 1);
  EXPECT_EQ(ListBytes(0), (Bytes{1, 7}));
}

TEST_F(DeviceResourcesTest, DescriptionsTheKernelCannotTakeChangeNothing) {
  // Every pin from 0 to 47 is valid on a 48-pin device, so the case using them is refused for the
  // size of its group alone.
  std::vector<uint8_t> all(48);
  for (int i = 0; i < 48; ++i)
    all[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    TPinDesc desc;
  };
  // Pins, lists and variables count from 0, so pin 28 of 28, list kLists and variable kPinVars are
  // each the first index past the end.
  const Case cases[] = {
      {"pin count 49", {49, {{2, {0}}}, {}, 0}},
      {"pin count 0", {0, {}, {}, 0}},
      {"a group of 48 pins", {48, {{2, all}}, {}, 0}},
      {"a pin beyond the count", {28, {{2, {28}}}, {}, 0}},
      {"a list beyond the kernel's", {28, {{kLists, {0}}}, {}, 0}},
      {"a pin variable beyond the kernel's", {28, {}, {{kPinVars, 0, 0}}, 0}},
      {"an assignment beyond the pin count", {28, {}, {{1, 30, 0}}, 0}},
  };
  // List 2 and variable 1 are targets of several refused descriptions. Their marker values show
  // that a refusal comes before anything is written.
  SetList(2, {9});
  gKernelState.pinVars[1] = 0x33;
  TKernelInstaller installer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(BuildSocketPinMap(c.desc, &why), 0);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ListBytes(2), (Bytes{1, 9}));
    EXPECT_EQ(gKernelState.pinVars[1], 0x33);
  }
  // Through the installer, a refusal shows in Failed() and in the shell's log.
  installer.BuildSocketPinMap(cases[0].desc);
  EXPECT_TRUE(installer.Failed());
  EXPECT_TRUE(shell.Logged("socket pin map: pin count 49"));
}

// ---- configuration map ----

const uint32_t kValidA[] = {0x0F, 0x30};
const TWordList kListA = {2, kValidA};
TConfigSet gTestSetA = {{9999, nullptr}, nullptr, nullptr, &kListA};

const uint32_t kValidB[] = {0xFF};
const TWordList kListB = {1, kValidB};
const uint32_t kDefaultsB[] = {0x81};
const TWordList kDefaultListB = {1, kDefaultsB};
const int32_t kNumbersB[] = {-5, 70};
const int16_t kRadiosB[] = {2, 1};
const TShortList kRadioListB = {2, kRadiosB};
// Masks and arrays must agree: 0x11 has two bits set for the two numbers, and 0x3 two bits for the
// two radios.
TConfigSetEx gTestSetB = {{10000, nullptr}, nullptr,        nullptr, 0x11, kNumbersB,   nullptr,
                          &kListB,          &kDefaultListB, nullptr, 0x3,  &kRadioListB};

// Adds one set to each list. The lists are given pointers to static objects, which outlive every
// test.
class ConfigMapTest : public DeviceResourcesTest {
 public:
  ConfigMapTest() {
    RegisterBuiltinTables();
    gConfigSetList->Append(&gTestSetA);
    gConfigSetExList->Append(&gTestSetB);
  }
};

TEST_F(ConfigMapTest, SetsAreLookedUpInTheListTheirIdNames) {
  TKernelInstaller installer;
  // The second argument picks the list: 1 searches list A, 0 list B.
  installer.SelectConfigSet(9999, 1);
  EXPECT_EQ(gAppState.configSetId, 9999);
  EXPECT_EQ(gAppState.mappedSet, (TMappedSet{1, 1, &gTestSetA, nullptr}));
  EXPECT_EQ(SelectConfigMap(), 1);
  ASSERT_NE(gKernelState.configMap, nullptr);
  const TConfigMap& a = *gKernelState.configMap;
  EXPECT_EQ(a.valid[0], 0x0Fu);
  EXPECT_EQ(a.valid[1], 0x30u);
  // OR-ing the fields checks in one step that everything set A does not supply is zero.
  EXPECT_EQ(a.radioMask | a.numberMask | a.options[0] | a.options[1], 0u);
  EXPECT_EQ(a.numbers[0] | a.radios[0], 0);

  // Selecting again without a reset must replace the map of set A, not merge with it.
  installer.SelectConfigSet(10000, 0);
  EXPECT_EQ(gAppState.mappedSet, (TMappedSet{1, 0, nullptr, &gTestSetB}));
  const TConfigMap& b = *gKernelState.configMap;
  EXPECT_EQ(b.valid[0], 0xFFu);
  EXPECT_EQ(b.options[0], 0x81u);
  EXPECT_EQ(b.numberMask, 0x11u);
  EXPECT_EQ(b.numbers[0], -5);  // packed: numbers 0 and 4 of the mask in places 0 and 1
  EXPECT_EQ(b.numbers[1], 70);
  EXPECT_EQ(b.numbers[4], 0);
  EXPECT_EQ(b.radioMask, 0x3u);
  EXPECT_EQ(b.radios[0], 2);
  EXPECT_EQ(b.radios[1], 1);
  EXPECT_EQ(gKernelState.configLayout->radioGroups, nullptr);
  EXPECT_TRUE(shell.Boxes().empty());
  EXPECT_FALSE(installer.Failed());
}

TEST_F(ConfigMapTest, AMissingSetLeavesTheDeviceWithoutAMap) {
  struct Case {
    uint16_t id;
    int fromListA;
  };
  // 9999 lives in list A and 10000 in list B: each searched in the other list is missing.
  for (const Case& c : {Case{9999, 0}, Case{10000, 1}, Case{4321, 1}}) {
    SCOPED_TRACE(c.id);
    shell.Clear();
    gAppState.configSetId = c.id;
    // A stale hit and, below, a stale map: a failed lookup has to clear both, or the device would
    // go on with another device's configuration.
    gAppState.mappedSet = TMappedSet{1, static_cast<uint32_t>(c.fromListA), &gTestSetA, nullptr};
    gKernelState.configMap = std::make_unique<TConfigMap>();
    EXPECT_EQ(SelectConfigMap(), 0);
    EXPECT_EQ(gAppState.mappedSet.found, 0u);
    EXPECT_EQ(gAppState.mappedSet.setA, nullptr);
    EXPECT_EQ(gKernelState.configMap, nullptr);
    EXPECT_EQ(gKernelState.configLayout, nullptr);
    EXPECT_EQ(shell.Boxes(),
              (std::vector<std::string>{"The mapped set of configulation not found !"}));
  }
  // The configuration instructions then do nothing.
  EXPECT_EQ(Run({KOP_GET_CONFIG, 0, 0, 1}), 1u);
}

// ---- a device installed from its script objects, run on the simulated programmer ----

// 27C256 pins, counted from 0.
constexpr uint8_t kVpp = 0, kGnd = 13, kCe = 19, kOe = 21, kVcc = 27;
// Ordered by address bit, A0 first: index 9 is pin 10 of the chip. Fifteen lines address the
// 0x8000 bytes.
const std::vector<uint8_t> kAddressPins = {9, 8, 7, 6, 5, 4, 3, 2, 24, 23, 20, 22, 1, 25, 26};
const std::vector<uint8_t> kDataPins = {10, 11, 12, 14, 15, 16, 17, 18};

// The kernel only borrows the script file. The destructor clears its pointer first, because the
// member that owns the file is freed after the destructor's body.
class InstalledDeviceTest : public zx::test::SimEpromTest {
 public:
  InstalledDeviceTest() {
    zx::ResetDevicedbState();
    zx::RegisterDevicedbTypes();
    gKernelState.scriptFile = file.get();
  }
  ~InstalledDeviceTest() override {
    gKernelState.scriptFile = nullptr;
    zx::ResetDevicedbState();
  }

  void Put(const TStreamable& object, const char* key) { ASSERT_EQ(file->Put(&object, key), 1); }
  void PutRoutine(const char* key, const Bytes& code) {
    Put(TWaveCode(0, static_cast<uint16_t>(code.size()), code.data()), key);
  }

  std::unique_ptr<TResourceFile> file = std::make_unique<TResourceFile>(new zx::MemoryStream);
};

TEST_F(InstalledDeviceTest, CompiledRoutinesReadTheSimulatedEprom) {
  TPinDesc desc;
  desc.pinCount = 28;
  desc.groups = {{1, {kGnd}}, {3, kAddressPins}, {4, kDataPins}};
  // The routines below know pins only by these variable numbers and the list numbers above, so
  // both sides must change together.
  desc.assigns = {{0, kVcc, 0}, {1, kCe, 0}, {2, kOe, 0}, {3, kVpp, 0}};
  Put(TPinCode(desc), "P7");
  // VCC 5.00 V in slot 0 on channel 0.
  const TSettingRecord vcc = {0, 0, 0, 0, 1, 0, 0xF4, 0x01, 0, 0};
  Put(TFamCode({{1, 0x21}, {2, 0x22}, {3, 0x23}}, {vcc}, 0, nullptr, nullptr), "M5");
  PutRoutine("W21", {0, 0,        // LEVEL VCC
                     51, 1,       // GROUND list 1
                     3, 0, 0,     // PIN_ON VCC pin, VCC setting
                     17, 3, 0,    // PIN VPP low
                     17, 1, 0,    // PIN /CE low
                     17, 2, 0});  // PIN /OE low
  PutRoutine("W22", {22, 3, 0,    // PIN_STATES address list, v0
                     24, 4, 1});  // READ_PIN_LIST data list, v1
  PutRoutine("W23", {54, 55});    // POWER_DOWN, IDLE
  // The record names its parts by number: 5 leads to M5 and 7 to P7, while M5 maps routines 1 to 3
  // to W21, W22 and W23.
  Put(TMemDev(5, 7, 0, 0xFF, 0x8000, 8, 0x8000), "D3");

  std::unique_ptr<TDev> record(FetchDeviceRecord(3));
  ASSERT_TRUE(record);
  TKernelInstaller installer;
  ASSERT_EQ(record->Resolve(installer), 1);
  EXPECT_FALSE(installer.Failed()) << installer.Problem();
  EXPECT_EQ(installer.RefusedRoutines(), 0);
  // 28 pins start at position 10, so VCC gets (10 + 27) * 4 = 148.
  EXPECT_EQ(gKernelState.pinVars[0], (10 + kVcc) * 4);

  ExpectReadsThrough(1, 2, 3);
  record->Release();
}

// Keys are a letter and the id in lowercase hex, so 0x1a is looked up as D1a.
TEST_F(InstalledDeviceTest, FetchesByKeyFromTheScriptFile) {
  Put(TVersion(1420), "D1a");
  Put(TMemDev(1, 2, 0, 0, 1, 8, 1), "D1b");
  EXPECT_EQ(FetchDeviceRecord(0x1a), nullptr);  // not a device record
  std::unique_ptr<TDev> record(FetchDeviceRecord(0x1b));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pinId, 2);
  // Unlike FetchDeviceRecord, this hands out an object of whatever type is stored; the caller must
  // destroy it.
  TStreamable* version = FetchScriptObject(kKeyDevice, 0x1a);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(dynamic_cast<TVersion*>(version)->version, 1420);
  zx::DestroyStreamable(version);
  EXPECT_EQ(FetchScriptObject(kKeyWave, 0x1a), nullptr);
  EXPECT_EQ(FetchScriptObject(8, 0x1a), nullptr);
  // D1b is still in the file, so the null comes from the missing script file alone.
  gKernelState.scriptFile = nullptr;
  EXPECT_EQ(FetchScriptObject(kKeyDevice, 0x1b), nullptr);
}

}  // namespace
