// The placeholder blobs (pin-driver images, adapter routine) go to the simulated programmer,
// never to a real box: every road that sends one refuses on a real link and names the file to
// install, and the transport says which link it is.
#include "engine/kernel/supplied_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/kernel/kernel_hw.h"
#include "engine/link/drv_lpt.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "sim/sim_box.h"
#include "sim/sim_usb_bus.h"
#include "streams/file_helpers.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/drv_sim.h"
#include "tests/support/scoped_driver_kit.h"
#include "usb/drv_usb.h"
#include "usb/usb_unit.h"

namespace {

using zx::test::Bytes;
using zx::test::KernelTest;

// Ports of real hardware as far as the kit can tell.
class HardwarePorts : public zx::PortBackend {
 public:
  const char* Name() const override { return "hardware"; }
  bool Claim(uint32_t, uint32_t) override { return false; }
  bool Release(uint32_t, uint32_t) override { return true; }
  bool Read(uint32_t, uint8_t* value) override {
    *value = 0xFF;
    return true;
  }
  bool Write(uint32_t, uint8_t) override { return true; }
};

TEST(SuppliedFiles, TheTransportSaysWhetherTheLinkIsSimulated) {
  zx::SimPortBackend simPorts;
  HardwarePorts hardwarePorts;
  zx::DriverKit simKit(simPorts);
  zx::DriverKit hardwareKit(hardwarePorts);
  EXPECT_TRUE(simKit.IsSimulated());
  EXPECT_FALSE(hardwareKit.IsSimulated());

  CDrvLPT lpt;
  zx::test::ScopedDriver lptInstalled(&lpt);
  {
    zx::ScopedDriverKit kit(&simKit);
    EXPECT_TRUE(LinkIsSimulated());
  }
  {
    zx::ScopedDriverKit kit(&hardwareKit);
    EXPECT_FALSE(LinkIsSimulated());
  }
  {
    zx::ScopedDriverKit kit(nullptr);
    EXPECT_FALSE(LinkIsSimulated());
  }
  zx::SimBox box;
  zx::CDrvSim sim(box);
  {
    zx::test::ScopedDriver simInstalled(&sim);
    EXPECT_TRUE(LinkIsSimulated());
  }
  // Over USB the back-end's seam decides.
  CDrvUSB usb;
  zx::test::ScopedDriver usbInstalled(&usb);
  CUsbR7USB* const before = gUsbBackEnd;
  gUsbBackEnd = nullptr;
  EXPECT_FALSE(LinkIsSimulated());
  zx::SimUsbBus bus;
  CUsbR7USB backEnd(bus, kDefaultUsbVendorId, nullptr);
  gUsbBackEnd = &backEnd;
  EXPECT_TRUE(LinkIsSimulated());
  gUsbBackEnd = before;
  zx::test::ScopedDriver none(nullptr);
  EXPECT_FALSE(LinkIsSimulated());
}

class PlaceholderTest : public KernelTest {
 public:
  PlaceholderTest() { drv.simulated = false; }
  // A routine block {address, length, code} of `code`.
  void InstallRoutine(int16_t k, const Bytes& code) {
    Bytes block = {0x00, 0xB0, static_cast<uint8_t>(code.size()),
                   static_cast<uint8_t>(code.size() >> 8)};
    block.insert(block.end(), code.begin(), code.end());
    InstallTable(k, block, kBlockRoutine);
  }
  // Every road that sends a blob, each with the blob it sends: 1 each when sent.
  std::vector<int> SendEverything() {
    uint8_t contacts[12];
    return {static_cast<int>(Run({KOP_LOAD_BUILTIN_IMAGE, 0})),
            static_cast<int>(Run({KOP_LOAD_BUILTIN_IMAGE, 1})),
            HwLoadImage(gPinDriverImage),
            static_cast<int>(Run({KOP_LOAD_IMAGE, 3})),
            HwReadAdapterContacts(contacts),
            TKernel::UploadRoutine(4)};
  }
};

TEST_F(PlaceholderTest, ARealLinkIsNeverSentAPlaceholder) {
  InstallTable(3, MakePinDriverImagePlaceholder(0));
  InstallRoutine(4, MakeAdapterRoutinePlaceholder());
  EXPECT_EQ(SendEverything(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(gLinkError, kLinkNoFunction);
  EXPECT_TRUE(drv.wire.empty());
  EXPECT_TRUE(
      shell.Logged("Pin-driver image 0 is a placeholder: a real programmer needs "
                   "pin_driver_0.bin as supplied with it !"));
  EXPECT_TRUE(shell.Logged("pin_driver_1.bin"));
  EXPECT_TRUE(
      shell.Logged("The adapter-contact routine is a placeholder: a real programmer "
                   "needs adapter_contacts.bin as supplied with it !"));
  EXPECT_TRUE(shell.Logged("Routine block 4 of the group script is a placeholder"));

  // The simulated programmer takes them.
  drv.simulated = true;
  drv.replies.assign(12, 0);
  EXPECT_EQ(SendEverything(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
  ASSERT_GE(drv.packets.size(), 2u) << "the first pin driver image";
  EXPECT_EQ(drv.packets[1], MakePinDriverImagePlaceholder(0));
}

TEST_F(PlaceholderTest, SuppliedBlobsGoToARealLink) {
  Bytes image(zx::kPinDriverImageSize, 0x5A);
  Bytes routine(kAdapterRoutineLength, 0x90);
  ASSERT_EQ(SetBuiltinDriverImage(0, image.data(), image.size()), 1);
  ASSERT_EQ(SetBuiltinDriverImage(1, image.data(), image.size()), 1);
  ASSERT_EQ(SetAdapterContactRoutine(routine.data(), routine.size()), 1);
  InstallTable(3, image);
  InstallRoutine(4, {0xC3});
  drv.replies.assign(12, 0);
  EXPECT_EQ(SendEverything(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(SetAdapterContactRoutine(routine.data(), routine.size() - 1), 0);
}

// The program loads the files it finds in the data folders; the generated ones the build puts
// into the runtime folder are placeholders still, and a real link refuses them.
TEST_F(PlaceholderTest, LoadedFilesAreCheckedAsTheyAre) {
  char working[sizeof gWorkingDirectory];
  char program[sizeof gProgramDirectory];
  std::strcpy(working, gWorkingDirectory);
  std::strcpy(program, gProgramDirectory);
  zx::test::TempDir here;
  std::strcpy(gWorkingDirectory, here.path().c_str());
  std::strcpy(gProgramDirectory, (std::string(std::getenv("ZX_RUNTIME_DIR")) + "/").c_str());

  EXPECT_EQ(LoadSuppliedFiles(), 3);
  EXPECT_EQ(Bytes(gBuiltinDriverImages[1], gBuiltinDriverImages[1] + zx::kPinDriverImageSize),
            MakePinDriverImagePlaceholder(1));
  EXPECT_EQ(Run({KOP_LOAD_BUILTIN_IMAGE, 1}), 0u);

  // Supplied files in the working folder come first; a short one is not taken.
  zx::test::WriteFileBytes(here.File("pin_driver_1.bin"), Bytes(zx::kPinDriverImageSize + 5, 7));
  zx::test::WriteFileBytes(here.File("ADAPTER_CONTACTS.BIN"), Bytes(kAdapterRoutineLength, 1));
  zx::test::WriteFileBytes(here.File("pin_driver_0.bin"), Bytes(zx::kPinDriverImageSize - 1, 7));
  shell.Clear();
  EXPECT_EQ(LoadSuppliedFiles(), 2);
  EXPECT_TRUE(
      shell.Logged("pin_driver_0.bin is too short or not a file: a placeholder stands in "
                   "for it."));
  EXPECT_EQ(Run({KOP_LOAD_BUILTIN_IMAGE, 1}), 1u);
  ASSERT_FALSE(drv.packets.empty()) << "the image was not sent";
  EXPECT_EQ(drv.packets.back(), Bytes(zx::kPinDriverImageSize, 7));
  uint8_t contacts[12];
  EXPECT_EQ(HwReadAdapterContacts(contacts), 1);
  EXPECT_EQ(Run({KOP_LOAD_BUILTIN_IMAGE, 0}), 0u);

  std::strcpy(gWorkingDirectory, working);
  std::strcpy(gProgramDirectory, program);
}

}  // namespace
