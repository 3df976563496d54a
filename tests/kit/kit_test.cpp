// The driver kit: handles, port registrations and what they let through, the plug-in loader's
// names and folder, the back-ends.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "kit/driver_kit.h"
#include "kit/plugin_loader.h"
#include "kit/ppdev_backend.h"
#include "kit/sim_backend.h"
#include "platform/folders.h"
#include "tests/support/recording_port.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

using test::ScopedEnv;

// Covers eight ports from base and three from base + 0x400: for 0x378 that is 0x378 to 0x37F and
// 0x778 to 0x77A. The second field of both items is 1, where the speaker record below has 0;
// ranges marked 1 are expected to go to one holder at a time.
TPortRecord LinkRecord(uint32_t base) {
  TPortRecord record{};
  record.itemCount = 2;
  record.items[0] = TPortItem{kItemIoRange, 1, base, 8};
  record.items[1] = TPortItem{kItemIoRange, 1, base + 0x400, 3};
  return record;
}

// The data field starts at 0, so a later 0xA8 or 0xFF in it must have been put there by the
// transfer, even by a refused one.
TPortTransfer Read(uint32_t port) {
  return TPortTransfer{kPortReadByte, port, 1, 0, 0, 0};
}
TPortTransfer Write(uint32_t port, uint8_t value) {
  return TPortTransfer{kPortWriteByte, port, 1, 0, 0, value};
}

class KitTest : public test::EngineTest {
 protected:
  KitTest() {
    ports.Attach(&first);
    ports.Attach(&second);
  }

  // A kit handle holding the link's ranges of 0x378.
  TKitHandle OpenWithLinkPort() {
    // The record is a local, so its registration handle is lost on return and callers give the
    // ranges up by closing the kit handle. EXPECT is used because a gtest ASSERT returns without a
    // value and does not compile in a function that returns one.
    const TKitHandle h = kit.Open();
    TPortRecord record = LinkRecord(0x378);
    EXPECT_EQ(kit.Register(h, &record), 1);
    return h;
  }

  // Declaration order matters: members are destroyed in reverse, so the kit goes before the tone
  // and back-end it was given, and the back-end goes before the ports attached to it.
  test::RecordingPort first{0x378};
  test::RecordingPort second{0x3BC};
  SimPortBackend ports;
  SilentTone tone;
  DriverKit kit{ports, &tone};
};

TEST_F(KitTest, ARegistrationLetsTransfersThroughOnlyInsideItsRanges) {
  const TKitHandle h = kit.Open();
  ASSERT_NE(h, kKitInvalidHandle);
  EXPECT_EQ(kit.Version(h), kKitVersion);
  TPortRecord record = LinkRecord(0x378);
  ASSERT_EQ(kit.Register(h, &record), 1);
  EXPECT_NE(record.handle, 0u);

  TPortTransfer batch[3] = {Write(0x37A, 0xC4), Read(0x379), Write(0x77A, 0x35)};
  EXPECT_EQ(kit.TransferMany(h, batch, 3), 1);
  EXPECT_EQ(batch[1].data, 0xA8u);
  // The trace gives offsets from the port's base: 0x37A is W2, 0x379 is R1 and 0x77A is W402. The
  // order shows that the batch ran from first to last.
  EXPECT_EQ(first.Trace(), "W2=c4 R1=a8 W402=35");

  // The refused addresses sit at the edges: one below the first range, one past its eight ports,
  // the base of a port that is attached but not registered, one past the three upper ports, and a
  // speaker port. Each read must fail and still leave 0xFF, the value of a floating bus.
  for (uint32_t port : {0x377u, 0x380u, 0x3BCu, 0x77Bu, 0x42u}) {
    SCOPED_TRACE(port);
    TPortTransfer read = Read(port);
    EXPECT_EQ(kit.Transfer(h, &read), 0);
    EXPECT_EQ(read.data, 0xFFu);
  }
  EXPECT_EQ(second.accesses.size(), 0u);
  EXPECT_EQ(first.accesses.size(), 3u);
  // The address is inside a registered range, so the unknown transfer kind alone causes the
  // refusal.
  TPortTransfer bad{99, 0x378, 1, 0, 0, 0};
  EXPECT_EQ(kit.Transfer(h, &bad), 0);
  kit.Close(h);
}

TEST_F(KitTest, RangesThatAreNotSharableAreHeldByOneRegistration) {
  const TKitHandle a = kit.Open();
  const TKitHandle b = kit.Open();
  TPortRecord mine = LinkRecord(0x378);
  TPortRecord theirs = LinkRecord(0x378);
  ASSERT_EQ(kit.Register(a, &mine), 1);
  EXPECT_EQ(kit.Register(b, &theirs), 0);
  EXPECT_EQ(theirs.handle, 0u);
  // A registration is released by its handle, and only by the kit handle that holds it.
  EXPECT_EQ(kit.Unregister(b, &mine), 0);
  EXPECT_EQ(kit.Unregister(a, &mine), 1);
  EXPECT_EQ(kit.Register(b, &theirs), 1);
  // Closing a handle releases its registrations.
  kit.Close(b);
  // The record still carries the handle of its released registration, and registering it again
  // must work regardless.
  EXPECT_EQ(kit.Register(a, &mine), 1);
  kit.Close(a);
}

TEST_F(KitTest, RecordsThatNameNoPortOrAreMalformedAreRefused) {
  const TKitHandle h = kit.Open();
  TPortRecord noPort = LinkRecord(0x278);
  EXPECT_EQ(kit.Register(h, &noPort), 0);
  TPortRecord tooMany = LinkRecord(0x378);
  // Only the count is changed, so it has to be checked before the items are walked; trusting it
  // would read past the array.
  tooMany.itemCount = kPortItemsMax + 1;
  EXPECT_EQ(kit.Register(h, &tooMany), 0);
  TPortRecord empty{};
  EXPECT_EQ(kit.Register(h, &empty), 0);
  TPortRecord wrongKind = LinkRecord(0x378);
  // The first item stays valid here and in the next record. One bad item must refuse the whole
  // record without leaving the good range registered.
  wrongKind.items[1].kind = 2;
  EXPECT_EQ(kit.Register(h, &wrongKind), 0);
  TPortRecord wraps = LinkRecord(0x378);
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, so a check that only compared the computed end
  // with a limit would let this range pass.
  wraps.items[1] = TPortItem{kItemIoRange, 1, 0xFFFFFFF0u, 0x20};
  EXPECT_EQ(kit.Register(h, &wraps), 0);
  // None of them left anything held.
  TPortRecord link = LinkRecord(0x378);
  // These ranges go to one holder at a time, so this succeeds only if the refused records released
  // whatever they had taken.
  EXPECT_EQ(kit.Register(h, &link), 1);
  kit.Close(h);
}

TEST_F(KitTest, SpeakerPortsAreSharable) {
  // No attached port covers these addresses, since the fixture's sit at 0x378 and 0x3BC, yet the
  // record is accepted: speaker ports do not depend on the back-end having a port there.
  TPortRecord speaker{};
  speaker.itemCount = 3;
  speaker.items[0] = TPortItem{kItemIoRange, 0, 0x42, 1};
  speaker.items[1] = TPortItem{kItemIoRange, 0, 0x43, 1};
  speaker.items[2] = TPortItem{kItemIoRange, 0, 0x61, 1};
  const TKitHandle a = kit.Open();
  const TKitHandle b = kit.Open();
  TPortRecord theirs = speaker;
  EXPECT_EQ(kit.Register(a, &speaker), 1);
  EXPECT_EQ(kit.Register(b, &theirs), 1);
  TPortTransfer portB = Read(0x61);
  EXPECT_EQ(kit.Transfer(b, &portB), 1);
  kit.Close(a);
  kit.Close(b);
}

TEST_F(KitTest, NothingWorksOnAHandleThatIsNotOpen) {
  const TKitHandle h = kit.Open();
  kit.Close(h);
  // Covers a handle that was open and is now closed, the invalid value, and a made-up number. The
  // arguments are otherwise well formed, so the handle is what gets the calls refused.
  for (TKitHandle handle : {h, kKitInvalidHandle, TKitHandle{1234}}) {
    TPortRecord record = LinkRecord(0x378);
    TPortTransfer t = Read(0x379);
    TKpOpenData data{0x378, 20};
    TKpPluginOpen open{0, "ZXKPE1", 0, &data};
    TKpParams params{};
    WD_KERNEL_PLUGIN_CALL call{1, KPM_WAIT_READY, &params, 0};
    EXPECT_EQ(kit.Version(handle), 0u);
    EXPECT_EQ(kit.Register(handle, &record), 0);
    EXPECT_EQ(kit.Transfer(handle, &t), 0);
    EXPECT_EQ(kit.TransferMany(handle, &t, 1), 0);
    EXPECT_EQ(kit.Sleep(handle, 10), 0);
    EXPECT_EQ(kit.PluginOpen(handle, &open), 0);
    EXPECT_EQ(kit.PluginCall(handle, &call), 0);
  }
  EXPECT_EQ(first.accesses.size(), 0u);
}

TEST_F(KitTest, SleepRunsOnTheProgramsClock) {
  const TKitHandle h = kit.Open();
  const uint64_t start = clock.NowUs();
  EXPECT_EQ(kit.Sleep(h, 300000), 1);
  // Exact equality holds because the sleep advances the fixture's clock by the microseconds asked
  // for; real time would overshoot.
  EXPECT_EQ(clock.NowUs() - start, 300000u);
  kit.Close(h);
}

// ---- Plug-in loading --------------------------------------------------------------------------

TEST_F(KitTest, OnlyTheSixNamesAreLoadedFromThePluginFolder) {
  // ZX_RUNTIME_DIR must be set when this runs, because a std::string cannot be built from the null
  // that getenv returns for an unset variable.
  EXPECT_EQ(PluginFolder(), std::string(std::getenv("ZX_RUNTIME_DIR")) + "/plugins/");
  const TKitHandle h = kit.Open();
  TKpOpenData data{0x378, 20};
  // The match is exact: wrong case, a suffix, a path or a partial name is refused, even where the
  // path would lead to a real module. The cast on the null gives the list one element type.
  for (const char* name : {"ZXKPE4", "zxkpe1", "ZXKPE1.so", "../plugins/ZXKPE1", "/tmp/ZXKPE1",
                           "ZXKP", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(name ? name : "(null)");
    // The handle starts at 77 so that the check for 0 proves a refusal clears it.
    TKpPluginOpen open{77, name, 0, &data};
    EXPECT_EQ(kit.PluginOpen(h, &open), 0);
    EXPECT_EQ(open.handle, 0u);
  }
  for (const char* name : {"ZXKPE1", "ZXKPE2", "ZXKPE3", "ZXKPB1", "ZXKPB2", "ZXKPB3"}) {
    SCOPED_TRACE(name);
    TKpPluginOpen open{0, name, 0, &data};
    EXPECT_EQ(kit.PluginOpen(h, &open), 1) << kit.LastError();
    EXPECT_NE(open.handle, 0u);
  }
  EXPECT_EQ(kit.OpenPlugins(), 6u);
  // Closing the kit handle also closes the plug-ins opened through it, so the count falls from 6
  // to 0 without a PluginClose.
  kit.Close(h);
  EXPECT_EQ(kit.OpenPlugins(), 0u);
}

TEST_F(KitTest, AModuleMissingFromTheProgramsFolderIsNotFoundElsewhere) {
  test::TempDir runtime;
  const std::string folder = runtime.path() + "plugins/";
  ASSERT_TRUE(MakeFolders(folder));
  test::WriteFileText(folder + "ZXKPB1.so", "not a module");
  // The fixture built the kit before this change, so the folder must be looked up later than the
  // kit's construction. ZXKPE1 is absent from the new folder and ZXKPB1 is there but cannot be
  // loaded; both must fail and leave an error text.
  ScopedEnv env("ZX_RUNTIME_DIR", runtime.path().c_str());
  const TKitHandle h = kit.Open();
  TKpOpenData data{0x378, 20};
  for (const char* name : {"ZXKPE1", "ZXKPB1"}) {
    TKpPluginOpen open{0, name, 0, &data};
    EXPECT_EQ(kit.PluginOpen(h, &open), 0);
    EXPECT_FALSE(kit.LastError().empty());
  }
  kit.Close(h);
}

TEST_F(KitTest, ARelativeRuntimeFolderIsIgnored) {
  ScopedEnv env("ZX_RUNTIME_DIR", "bin");
  EXPECT_EQ(PluginFolder(), ProgramFolder() + "plugins/");
}

TEST_F(KitTest, APluginIsOpenOnceAndItsHandleIsNeverReused) {
  const TKitHandle h = OpenWithLinkPort();
  TKpOpenData data{0x378, 20};
  TKpPluginOpen open{0, "ZXKPE1", 0, &data};
  ASSERT_EQ(kit.PluginOpen(h, &open), 1);
  TKpPluginOpen again{0, "ZXKPE1", 0, &data};
  // The limit spans kit handles: a second one cannot open a plug-in that the first still has open.
  EXPECT_EQ(kit.PluginOpen(kit.Open(), &again), 0);
  const uint32_t old = open.handle;
  TKpParams params{};
  WD_KERNEL_PLUGIN_CALL call{old, KPM_WAIT_READY, &params, 0};
  EXPECT_EQ(kit.PluginCall(h, &call), 1);
  EXPECT_EQ(call.result, KPR_DONE);
  WD_KERNEL_PLUGIN_CALL noBlock{old, KPM_WAIT_READY, nullptr, 0};
  EXPECT_EQ(kit.PluginCall(h, &noBlock), 0);
  EXPECT_EQ(kit.PluginClose(h, &open), 1);
  // The call block still holds the old handle. Since reopening gives a different number, a stale
  // block cannot reach the newly opened plug-in.
  EXPECT_EQ(kit.PluginCall(h, &call), 0);
  ASSERT_EQ(kit.PluginOpen(h, &open), 1);
  EXPECT_NE(open.handle, old);
}

TEST_F(KitTest, APluginReachesOnlyThePortsItsHandleRegistered) {
  const TKitHandle h = OpenWithLinkPort();
  // Open data naming the other port: the plug-in's transfers there are refused.
  TKpOpenData data{0x3BC, 20};
  TKpPluginOpen open{0, "ZXKPB2", 0, &data};
  ASSERT_EQ(kit.PluginOpen(h, &open), 1);
  TKpParams params{};
  WD_KERNEL_PLUGIN_CALL call{open.handle, KPM_RESET_PORT, &params, 0};
  // The call returns 1 although its port writes were refused, so this result does not tell whether
  // the hardware was reached.
  ASSERT_EQ(kit.PluginCall(h, &call), 1);
  EXPECT_TRUE(second.accesses.empty());
  // The plug-in follows the pointer it got at opening, so a changed base takes effect at the next
  // call without reopening. The open data must therefore stay alive while the plug-in is in use.
  data.portBase = 0x378;
  ASSERT_EQ(kit.PluginCall(h, &call), 1);
  EXPECT_EQ(first.Trace(), "W402=35 W2=e4");
  kit.Close(h);
}

// A port whose straight functions hold it to being the port the kit's path names.
class StraightRecordingPort : public test::RecordingPort {
 public:
  using RecordingPort::RecordingPort;
  // Shared by all objects of the class, so a test has to zero it before counting.
  static inline int wrongPort = 0;
  StraightFunctions Straight() const override { return {&One, &Many}; }

 private:
  static uint32_t One(void* context, TPortTransfer* t) { return Many(context, t, 1); }
  static uint32_t Many(void* context, TPortTransfer* t, uint32_t count) {
    const auto* path = static_cast<const PortStraightPath*>(context);
    // Transfers the path does not take go to the fallback, with the same context, which is the
    // path itself and not the port.
    if (!path->Takes(t, count)) return path->fallbackMany(context, t, count);
    // The cast checks the object's real type at run time. A static_cast would accept whatever port
    // now lies at that address and hide the mistake this class is meant to count.
    auto* self = dynamic_cast<StraightRecordingPort*>(path->port);
    if (self == nullptr) {
      ++wrongPort;  // the path lets this port's functions make transfers for another port
      return path->fallbackMany(context, t, count);
    }
    return self->Transfer(t, count);
  }
};

// A port unplugged and another put in its place, even at the same address in memory, is a new
// port to the plug-ins: they reach it through its own transfer functions, never the old port's.
TEST_F(KitTest, APortPutWhereAnUnpluggedOneLayIsReachedAsItself) {
  // Frees base 0x378, which the fixture's first port holds, for the port built below.
  ports.DetachAll();
  // The buffer is sized for the derived class, so the plain RecordingPort built later in the same
  // place fits as well.
  alignas(std::max_align_t) unsigned char place[sizeof(StraightRecordingPort)];
  auto* before = new (place) StraightRecordingPort(0x378);
  ports.Attach(before);
  const TKitHandle h = OpenWithLinkPort();
  TKpOpenData data{0x378, 20};
  TKpPluginOpen open{0, "ZXKPB2", 0, &data};
  ASSERT_EQ(kit.PluginOpen(h, &open), 1);
  TKpParams params{};
  WD_KERNEL_PLUGIN_CALL call{open.handle, KPM_RESET_PORT, &params, 0};
  ASSERT_EQ(kit.PluginCall(h, &call), 1);
  ASSERT_EQ(kit.PluginCall(h, &call), 1);
  EXPECT_EQ(before->Trace(), "W402=35 W2=e4 W402=35 W2=e4");

  // Detaching comes before the destructor so that the back-end never holds a pointer to a dead
  // port. The destructor is called by hand because placement new leaves the buffer's owner unaware
  // of the object.
  ports.DetachAll();
  before->~StraightRecordingPort();
  // The address and base are the same but the type is not, so comparing pointers cannot reveal the
  // swap. The kit handle, its registration and the plug-in stay open across it.
  auto* after = new (place) test::RecordingPort(0x378);
  ports.Attach(after);
  StraightRecordingPort::wrongPort = 0;
  ASSERT_EQ(kit.PluginCall(h, &call), 1);
  ASSERT_EQ(kit.PluginCall(h, &call), 1);
  EXPECT_EQ(after->Trace(), "W402=35 W2=e4 W402=35 W2=e4");
  EXPECT_EQ(StraightRecordingPort::wrongPort, 0) << "the unplugged port's functions were called";
  kit.Close(h);
  // The fixture's back-end outlives this local buffer, so the port has to be detached before the
  // test returns.
  ports.DetachAll();
  after->~RecordingPort();
}

// ---- Back-ends --------------------------------------------------------------------------------

TEST(PortBackendTest, ZxLinkChoosesTheBackEnd) {
  struct Case {
    const char* value;
    const char* backend;
  };
  // Only the exact value sim selects the simulated ports; an unset, empty or unknown value falls
  // back to ppdev. The answer changes within one process, so the variable is read at each call and
  // not remembered.
  for (const Case& c :
       {Case{"sim", "sim"}, Case{nullptr, "ppdev"}, Case{"usb", "ppdev"}, Case{"", "ppdev"}}) {
    ScopedEnv env("ZX_LINK", c.value);
    EXPECT_STREQ(EnvironmentPortBackend().Name(), c.backend);
  }
  ScopedEnv env("ZX_LINK", "sim");
  EXPECT_EQ(&EnvironmentPortBackend(), &SimPorts());
}

TEST(PortBackendTest, PpdevFindsThePortByItsBaseAddress) {
  test::TempDir proc;
  test::TempDir dev;
  ASSERT_TRUE(MakeFolders(proc.path() + "parport0"));
  ASSERT_TRUE(MakeFolders(proc.path() + "parport1"));
  ASSERT_TRUE(MakeFolders(proc.path() + "parport2"));
  ASSERT_TRUE(MakeFolders(proc.path() + "default"));
  // The addresses are decimal: 888 is 0x378 and 632 is 0x278. The second number may be -1 without
  // spoiling the first. 956 would be 0x3BC, but the leading x makes that entry unreadable, so the
  // port is not found; the folder without a base-addr file is passed over.
  test::WriteFileText(proc.path() + "parport0/base-addr", "888\t1912\n");
  test::WriteFileText(proc.path() + "parport1/base-addr", "632\t-1\n");
  test::WriteFileText(proc.path() + "parport2/base-addr", "x956\n");
  PpdevBackend ppdev(proc.path(), dev.path());
  EXPECT_EQ(ppdev.FindDevice(0x378), dev.path() + "/parport0");
  EXPECT_EQ(ppdev.FindDevice(0x278), dev.path() + "/parport1");
  EXPECT_EQ(ppdev.FindDevice(0x3BC), "");
  // The device file does not exist here: nothing is claimed, every read floats and fails.
  EXPECT_FALSE(ppdev.Claim(0x378, 8));
  EXPECT_FALSE(ppdev.Claim(0x3BC, 8));
  uint8_t value = 0;
  EXPECT_FALSE(ppdev.Read(0x379, &value));
  EXPECT_EQ(value, 0xFF);
  // A missing folder means no ports, reported as an empty name just like an unknown base.
  PpdevBackend none(proc.path() + "missing", dev.path());
  EXPECT_EQ(none.FindDevice(0x378), "");
}

TEST(PortBackendTest, TheSimBackEndRoutesByBase) {
  test::RecordingPort a{0x378};
  test::RecordingPort b{0x278};
  SimPortBackend backend;
  backend.Attach(&a);
  backend.Attach(&b);
  EXPECT_TRUE(backend.Claim(0x378, 8));
  // 0x678 is 0x278 + 0x400, so the upper three ports belong to b. Nine ports from 0x378 would end
  // at 0x380, one past the block, and nothing is attached at 0x3BC.
  EXPECT_TRUE(backend.Claim(0x678, 3));
  EXPECT_FALSE(backend.Claim(0x378, 9));
  EXPECT_FALSE(backend.Claim(0x3BC, 8));
  EXPECT_TRUE(backend.Write(0x27A, 0x04));
  EXPECT_TRUE(backend.Write(0x77A, 0x35));
  EXPECT_EQ(b.Trace(), "W2=04");
  EXPECT_EQ(a.Trace(), "W402=35");
  // After detaching, the address behaves as if no port had ever been there: the read fails and
  // gives 0xFF.
  backend.Detach(&a);
  uint8_t value = 0;
  EXPECT_FALSE(backend.Read(0x379, &value));
  EXPECT_EQ(value, 0xFF);
}

}  // namespace
}  // namespace zx
