// The self-test report on the programs' own simulated programmer: the serial number the box
// keeps names the report and fills its "Serial number" line, in ZxPar (read from the box's
// EEPROM through the parallel-port chain) as in ZxUsb (the simulated unit's identity).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/programmer_link.h"
#include "app/self_test.h"
#include "engine/groups/dev_group.h"
#include "engine/kernel/hw_commands.h"
#include "streams/file_helpers.h"
#include "tests/support/test_support.h"
#include "usb/usb_build.h"

namespace zx::app {
namespace {

class SimulatedSerialNumber : public test::EngineTest {
 protected:
  SimulatedSerialNumber() {
    clock.SetStepPerReadUs(2);
    const char* runtime = std::getenv("ZX_RUNTIME_DIR");
    runtime_ = std::string(runtime ? runtime : ".") + "/";
    SetProgramDirectory((runtime_ + "ZxPar").c_str());
  }
  ~SimulatedSerialNumber() override { ResetEngineState(); }

  std::string runtime_;
};

// The two builds' reports on one unit lie side by side: neither replaces the other.
TEST_F(SimulatedSerialNumber, NamesTheReportAndFillsItsLineInBothBuilds) {
  for (const bool usb : {false, true}) {
    SCOPED_TRACE(usb ? "ZxUsb" : "ZxPar");
    shell.Clear();
    ProgrammerLink link;
    ASSERT_TRUE(link.Start(LinkKind::kSimulated, runtime_, usb));
    ASSERT_TRUE(usb ? DetectUsbHardware() : ConnectByPortTable() == 1);
    HardwareSelfTest test({dataDir.path(), usb ? "ZxUsb's system" : "ZxPar's system", usb});
    test.Run([](TSelfTestOptions*) { return false; });  // Done at once: the report only
    EXPECT_EQ(test.Identity(), "ZX0000000001");
    const std::string name = usb ? "ZX0000000001_USB.rep" : "ZX0000000001.rep";
    EXPECT_TRUE(shell.Logged("Report file: " + name)) << shell.LogText();
    const std::string report = test::ReadFileText(dataDir.File(name));
    EXPECT_NE(report.find("\nSerial number > ZX0000000001\n\n"), std::string::npos) << report;
    EXPECT_FALSE(CanOpenFile(dataDir.File(usb ? "Zentrix-R7USB.rep" : "Zentrix-R7PL.rep").c_str()));
    link.Stop();
  }
  EXPECT_NE(test::ReadFileText(dataDir.File("ZX0000000001.rep")).find("OS > ZxPar's system"),
            std::string::npos);
  EXPECT_NE(test::ReadFileText(dataDir.File("ZX0000000001_USB.rep")).find("OS > ZxUsb's system"),
            std::string::npos);
}

}  // namespace
}  // namespace zx::app
