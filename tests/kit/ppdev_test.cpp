// The ppdev back-end without a parallel port: its system calls go to a stand-in that behaves
// as the ppdev driver does on a port with nothing on its cable, or one another driver holds,
// or one whose calls fail. One test runs the system's own calls on a fake device node.
#include "kit/ppdev_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "kit/driver_kit.h"
#include "platform/folders.h"
#include "tests/support/scoped_driver_kit.h"
#include "tests/support/test_support.h"

namespace zx {
namespace {

// The ppdev driver on one port, as its file's system calls see it. A call that the real
// driver would make wait (a shared claim of a port another driver holds, an EPP cycle on a
// blocking file that no box answers) is counted in `blockingCalls` and then fails, so that
// the test ends and can say so.
class FakePpdev : public PpdevSystem {
 public:
  // ---- script ----
  std::set<std::string> devices;      // device files that exist
  std::map<std::string, int> refuse;  // device file -> errno of its open
  bool heldByAnotherDriver = false;
  std::map<unsigned long, int> failing;  // ioctl request -> errno
  uint8_t status = 0x78;                 // nothing on the cable: bits 3..6 float high
  int interruptions = 0;                 // calls (ioctls, EPP cycles) a signal interrupts
                                         // before they run (EINTR); -1: every call
  bool cycleMovesNothing = false;        // an EPP cycle returns 0 instead of EAGAIN

  // ---- record ----
  int openFlags = 0;
  std::vector<std::string> calls;
  int blockingCalls = 0;
  int reverse = 0;  // the direction the port's data lines have
  int mode = IEEE1284_MODE_COMPAT;
  int modeAtRelease = -1;
  int reverseAtRelease = -1;
  bool open = false;

  int Open(const char* path, int flags) override {
    const auto refused = refuse.find(path);
    if (refused != refuse.end() || devices.count(path) == 0) {
      errno = refused != refuse.end() ? refused->second : ENOENT;
      return -1;
    }
    openFlags = flags;
    open = true;
    exclusive_ = false;
    return 7;
  }
  int Close(int) override {
    calls.push_back("close");
    open = false;
    return 0;
  }
  int Ioctl(int, unsigned long request, void* arg) override {
    calls.push_back(Name(request));
    if (Interrupted()) return -1;
    const auto failure = failing.find(request);
    if (failure != failing.end()) {
      errno = failure->second;
      return -1;
    }
    switch (request) {
      case PPEXCL:
        exclusive_ = true;
        return 0;
      case PPCLAIM:
        if (!heldByAnotherDriver) return 0;
        if (!exclusive_) ++blockingCalls;
        errno = ENXIO;
        return -1;
      case PPRELEASE:
        modeAtRelease = mode;
        reverseAtRelease = reverse;
        return 0;
      case PPSETMODE:
        mode = *static_cast<int*>(arg);
        return 0;
      case PPDATADIR:
        reverse = *static_cast<int*>(arg) != 0 ? 1 : 0;
        return 0;
      case PPRSTATUS:
        *static_cast<unsigned char*>(arg) = status;
        return 0;
      case PPRCONTROL:
        *static_cast<unsigned char*>(arg) = control_;
        return 0;
      case PPWCONTROL:
        control_ = *static_cast<unsigned char*>(arg) & 0x0F;
        return 0;
      case PPRDATA:
        *static_cast<unsigned char*>(arg) = data_;
        return 0;
      case PPWDATA:
        data_ = *static_cast<unsigned char*>(arg);
        return 0;
      default:
        errno = ENOTTY;
        return -1;
    }
  }
  // EPP cycles: the driver turns the data lines for the cycle; no box answers.
  ssize_t Read(int, void*, size_t) override { return Cycle("read", 1); }
  ssize_t Write(int, const void*, size_t) override { return Cycle("write", 0); }

 private:
  static std::string Name(unsigned long request) {
    static const std::map<unsigned long, const char*> names = {
        {PPEXCL, "PPEXCL"},         {PPCLAIM, "PPCLAIM"},       {PPRELEASE, "PPRELEASE"},
        {PPSETMODE, "PPSETMODE"},   {PPDATADIR, "PPDATADIR"},   {PPRSTATUS, "PPRSTATUS"},
        {PPRCONTROL, "PPRCONTROL"}, {PPWCONTROL, "PPWCONTROL"}, {PPRDATA, "PPRDATA"},
        {PPWDATA, "PPWDATA"}};
    const auto it = names.find(request);
    return it != names.end() ? it->second : "?";
  }
  ssize_t Cycle(const char* name, int direction) {
    calls.push_back(name);
    if (Interrupted()) return -1;
    reverse = direction;
    if (!(openFlags & O_NONBLOCK)) ++blockingCalls;
    if (cycleMovesNothing) return 0;
    errno = EAGAIN;
    return -1;
  }
  // A back-end that would make an interrupted call again for ever gets another error after a
  // thousand attempts, so that the test ends and can say so.
  bool Interrupted() {
    if (interruptions == 0) return false;
    if (interruptions > 0) --interruptions;
    errno = ++interruptedCalls % 1000 != 0 ? EINTR : EIO;
    return true;
  }
  int interruptedCalls = 0;

  bool exclusive_ = false;
  unsigned char control_ = 0x0C;
  unsigned char data_ = 0;
};

// A fake /proc/sys/dev/parport listing parport0 at 0x378, and a ppdev back-end on `fake`.
class PpdevTest : public test::EngineTest {
 protected:
  PpdevTest() {
    EXPECT_TRUE(MakeFolders(proc.path() + "parport0"));
    test::WriteFileText(proc.path() + "parport0/base-addr", "888\t1912\n");
    fake.devices.insert(device);
  }

  uint8_t Read(uint32_t address) {
    uint8_t value = 0;
    EXPECT_TRUE(ppdev.Read(address, &value)) << ppdev.Error();
    return value;
  }
  void Write(uint32_t address, uint8_t value) {
    EXPECT_TRUE(ppdev.Write(address, value)) << ppdev.Error();
  }

  test::TempDir proc;
  test::TempDir dev;
  const std::string device = dev.path() + "/parport0";
  FakePpdev fake;
  PpdevBackend ppdev{proc.path(), dev.path(), &fake};
};

TEST_F(PpdevTest, ThePortIsOpenedNonBlockingAndClaimedExclusively) {
  ASSERT_TRUE(ppdev.Claim(0x378, 8)) << ppdev.Error();
  ASSERT_TRUE(ppdev.Claim(0x778, 3));  // the extended registers belong to the same port
  EXPECT_TRUE(fake.openFlags & O_NONBLOCK);
  ASSERT_GE(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[0], "PPEXCL");
  EXPECT_EQ(fake.calls[1], "PPCLAIM");
  EXPECT_EQ(Read(0x37A), 0x0C);
}

TEST_F(PpdevTest, APortThatCannotBeUsedIsRefusedAtOnceWithAClearMessage) {
  struct Case {
    const char* name;
    std::function<void(FakePpdev&)> script;
    const char* message;
  };
  const Case cases[] = {
      {"held by another driver", [](FakePpdev& f) { f.heldByAnotherDriver = true; },
       "is held by another driver or program (such as the printer driver lp)"},
      {"no permission", [this](FakePpdev& f) { f.refuse[device] = EACCES; },
       "add yourself to the group lp"},
      {"no device file", [this](FakePpdev& f) { f.devices.erase(device); },
       "load the ppdev module"},
      {"not a ppdev port", [](FakePpdev& f) { f.failing[PPEXCL] = ENOTTY; },
       "is not a parallel port that ppdev drives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePpdev port;
    port.devices.insert(device);
    c.script(port);
    PpdevBackend backend(proc.path(), dev.path(), &port);
    SilentTone tone;
    DriverKit kit(backend, &tone);
    shell.Clear();
    const TKitHandle h = kit.Open();
    TPortRecord record{};
    record.itemCount = 1;
    record.items[0] = TPortItem{kItemIoRange, 1, 0x378, 8};
    EXPECT_EQ(kit.Register(h, &record), 0);
    EXPECT_EQ(kit.Register(h, &record), 0);
    EXPECT_EQ(port.blockingCalls, 0);
    EXPECT_FALSE(port.open);
    EXPECT_NE(kit.PortError().find(c.message), std::string::npos) << kit.PortError();
    // Told once in the message log, as an error.
    ASSERT_EQ(shell.LogLines(kMsgError).size(), 1u);
    EXPECT_EQ(shell.LogLines(kMsgError)[0], kit.PortError());
    kit.Close(h);
  }
  // A base no port has is refused without a word.
  EXPECT_FALSE(ppdev.Claim(0x278, 8));
  EXPECT_EQ(ppdev.Error(), "");
}

TEST_F(PpdevTest, ThePortIsGivenBackForwardInCompatibilityMode) {
  for (bool byDestruction : {false, true}) {
    SCOPED_TRACE(byDestruction ? "destroyed" : "released");
    FakePpdev port;
    port.devices.insert(device);
    {
      PpdevBackend backend(proc.path(), dev.path(), &port);
      ASSERT_TRUE(backend.Claim(0x378, 8));
      EXPECT_TRUE(backend.Write(0x37A, 0xE4));  // reversed
      EXPECT_TRUE(backend.Write(0x37C, 0x55));  // an EPP cycle: the EPP mode
      EXPECT_EQ(port.mode, IEEE1284_MODE_EPP);
      if (!byDestruction) {
        EXPECT_TRUE(backend.Release(0x378, 8)) << backend.Error();
      }
    }
    EXPECT_EQ(port.modeAtRelease, IEEE1284_MODE_COMPAT);
    EXPECT_EQ(port.reverseAtRelease, 0);
    EXPECT_FALSE(port.open);
    ASSERT_FALSE(port.calls.empty()) << "the port saw no call, not even its close";
    EXPECT_EQ(port.calls.back(), "close");
  }
}

TEST_F(PpdevTest, TheDirectionFollowsTheControlRegisterAcrossEppCycles) {
  ASSERT_TRUE(ppdev.Claim(0x378, 8));
  // Each control write leaves the port's data lines as its bit 5 says, whatever the EPP
  // cycles in between did to them.
  const struct {
    char access;  // 'C' control write, 'R' EPP read, 'W' EPP write
    uint8_t value;
  } steps[] = {{'C', 0xC4}, {'R', 0}, {'C', 0xC4}, {'C', 0xE4}, {'W', 0x12},
               {'C', 0xE4}, {'R', 0}, {'C', 0xE4}, {'C', 0xC4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(1, step.access) + std::to_string(step.value));
    if (step.access == 'C') {
      Write(0x37A, step.value);
      EXPECT_EQ(fake.reverse, (step.value & 0x20) ? 1 : 0);
      EXPECT_EQ(Read(0x37A), step.value);
    } else if (step.access == 'R') {
      EXPECT_EQ(Read(0x37C), 0xFF);
    } else {
      Write(0x37C, step.value);
    }
  }
  // A direction change that failed is asked for again at the next write of the same value.
  fake.failing[PPDATADIR] = EIO;
  EXPECT_FALSE(ppdev.Write(0x37A, 0xE4));
  EXPECT_NE(ppdev.Error().find("PPDATADIR failed"), std::string::npos);
  fake.failing.clear();
  Write(0x37A, 0xE4);
  EXPECT_EQ(fake.reverse, 1);
}

TEST_F(PpdevTest, AnEppCycleNoBoxAnswersShowsInTheTimeOutFlagUntilItIsCleared) {
  ASSERT_TRUE(ppdev.Claim(0x378, 8));
  EXPECT_EQ(Read(0x379), 0x78);
  Write(0x37B, 0x4C);  // the address cycle returns: the file is not blocking
  EXPECT_EQ(Read(0x379), 0x79);
  EXPECT_EQ(Read(0x379), 0x79);
  Write(0x379, 0x01);
  EXPECT_EQ(Read(0x379), 0x78);
  EXPECT_EQ(Read(0x37C), 0xFF);
  EXPECT_EQ(Read(0x379), 0x79);
  EXPECT_EQ(fake.blockingCalls, 0);
}

// A call a signal interrupts is made again; one interrupted every time fails with its reason
// after a few attempts instead of holding the program.
TEST_F(PpdevTest, InterruptedCallsAreMadeAgainAFewTimesThenFailWithTheirReason) {
  ASSERT_TRUE(ppdev.Claim(0x378, 8));
  struct Case {
    const char* name;
    int interruptions;
    bool movesNothing;
    std::function<bool(PpdevBackend&)> access;
    const char* call;   // the system call made
    int calls;          // how often
    const char* error;  // the reason, or "" when it went through
    uint8_t status;     // the status register afterwards
  };
  const auto eppRead = [](PpdevBackend& p) {
    uint8_t v = 0;
    return p.Read(0x37C, &v) && v == 0xFF;
  };
  const auto eppWrite = [](PpdevBackend& p) { return p.Write(0x37C, 0x55); };
  const auto status = [](PpdevBackend& p) {
    uint8_t v = 0;
    return p.Read(0x379, &v) && v == 0x78;
  };
  const Case cases[] = {
      {"EPP read interrupted once, then moving nothing: the EPP time-out", 1, true, eppRead, "read",
       2, "", 0x79},
      {"EPP write interrupted twice, then no box: the EPP time-out", 2, false, eppWrite, "write", 3,
       "", 0x79},
      {"EPP read interrupted every time", -1, true, eppRead, "read", 8,
       "EPP read failed: Interrupted system call.", 0x78},
      {"EPP write interrupted every time", -1, false, eppWrite, "write", 8,
       "EPP write failed: Interrupted system call.", 0x78},
      {"status read interrupted three times", 3, false, status, "PPRSTATUS", 4, "", 0x78},
      {"status read interrupted every time", -1, false, status, "PPRSTATUS", 8,
       "PPRSTATUS failed: Interrupted system call.", 0x78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read(0x37C);         // the port in EPP mode before the signals come
    Write(0x379, 0x01);  // the EPP time-out flag cleared
    fake.calls.clear();
    fake.interruptions = c.interruptions;
    fake.cycleMovesNothing = c.movesNothing;
    const bool fails = *c.error != '\0';
    EXPECT_EQ(c.access(ppdev), !fails);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), c.call), c.calls);
    if (fails) {
      EXPECT_EQ(ppdev.Error(), "Parallel port " + device + ": " + c.error);
    }
    fake.interruptions = 0;
    EXPECT_EQ(Read(0x379), c.status);
  }
}

TEST_F(PpdevTest, FailingCallsAreReportedNotSwallowed) {
  SilentTone tone;
  DriverKit kit(ppdev, &tone);
  const TKitHandle h = kit.Open();
  TPortRecord record{};
  record.itemCount = 1;
  record.items[0] = TPortItem{kItemIoRange, 1, 0x378, 8};
  ASSERT_EQ(kit.Register(h, &record), 1);
  fake.failing[PPRSTATUS] = EIO;
  fake.failing[PPWDATA] = ENODEV;
  for (int i = 0; i < 2; ++i) {
    TPortTransfer status{kPortReadByte, 0x379, 1, 0, 0, 0};
    EXPECT_EQ(kit.Transfer(h, &status), 0);
    EXPECT_EQ(status.data, 0xFFu);
  }
  EXPECT_NE(kit.PortError().find("PPRSTATUS failed: " + std::string(std::strerror(EIO))),
            std::string::npos)
      << kit.PortError();
  TPortTransfer data{kPortWriteByte, 0x378, 1, 0, 0, 0x55};
  EXPECT_EQ(kit.Transfer(h, &data), 0);
  EXPECT_NE(kit.PortError().find("PPWDATA failed"), std::string::npos);
  // Each reason once in the log.
  EXPECT_EQ(shell.LogLines(kMsgError).size(), 2u);
  kit.Close(h);
}

// The link's start-up and a connection on a port with nothing on its cable: every EPP cycle
// returns, and detection ends with no programmer.
TEST_F(PpdevTest, DetectionOnAPortWithNoBoxFindsNoProgrammerAndReturns) {
  clock.SetStepPerReadUs(10);
  ResetLinkState();
  ResetLptState();
  {
    SilentTone tone;
    DriverKit kit(ppdev, &tone);
    ScopedDriverKit kitGuard(&kit);
    CDrvLPT lpt;
    lpt.Open();
    ASSERT_EQ(gPortOpen, 1u);
    ASSERT_EQ(gKpOpenData.portBase, 0x378u) << kit.PortError() << kit.LastError();
    const uint64_t start = clock.NowUs();
    EXPECT_EQ(lpt.ConnectPort(0x378), kModelNone);
    EXPECT_LT(clock.NowUs() - start, 10000000u);  // the reset sequences' 3.2 s and the waits
    EXPECT_EQ(fake.blockingCalls, 0);
    lpt.Close();
  }
  EXPECT_EQ(fake.modeAtRelease, IEEE1284_MODE_COMPAT);
  ResetLptState();
  ResetLinkState();
}

// A port whose status register cannot be read is never taken for a ready programmer: the
// link's direct cycles send nothing.
TEST_F(PpdevTest, APortWhoseStatusCannotBeReadGetsNoByte) {
  clock.SetStepPerReadUs(10);
  ResetLinkState();
  ResetLptState();
  fake.status = 0xA8;  // would read as a ready programmer
  fake.failing[PPRSTATUS] = EIO;
  {
    SilentTone tone;
    DriverKit kit(ppdev, &tone);
    ScopedDriverKit kitGuard(&kit);
    CDrvLPT lpt;
    lpt.Open();
    fake.calls.clear();
    EXPECT_EQ(lpt.ConnectPort(0x378), kModelNone);
    for (const char* sent : {"read", "write", "PPWDATA"}) {
      EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), sent), 0) << sent;
    }
    EXPECT_TRUE(shell.Logged("PPRSTATUS failed"));
    lpt.Close();
  }
  ResetLptState();
  ResetLinkState();
}

// The system's own calls on a device node that is an ordinary file.
TEST_F(PpdevTest, AFakeDeviceNodeIsNotTakenForAPort) {
  test::WriteFileText(device, "");
  PpdevBackend system(proc.path(), dev.path());
  EXPECT_FALSE(system.Claim(0x378, 8));
  EXPECT_NE(system.Error().find(device), std::string::npos) << system.Error();
  EXPECT_NE(system.Error().find("is not a parallel port that ppdev drives"), std::string::npos)
      << system.Error();
}

}  // namespace
}  // namespace zx
