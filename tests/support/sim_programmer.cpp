#include "tests/support/sim_programmer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "devicedb/vendor_list.h"
#include "engine/kernel/hw_commands.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "kit/tone_output.h"
#include "sim/sim_parallel_port.h"
#include "sim/sim_usb_bus.h"
#include "sim/sim_usb_unit.h"
#include "streams/resource_file.h"
#include "tests/support/drv_sim.h"
#include "tests/support/scoped_driver_kit.h"
#include "tools/placeholder_blobs.h"
#include "usb/drv_usb.h"
#include "usb/usb_build.h"
#include "usb/usb_firmware.h"
#include "usb/usb_unit.h"

namespace zx::test {

std::string SimLinkName(SimLink link) {
  switch (link) {
    case SimLink::kDirect:
      return "Direct";
    case SimLink::kLptEpp:
      return "LptEpp";
    case SimLink::kLptByte:
      return "LptByte";
    case SimLink::kUsb:
      return "Usb";
  }
  return "?";
}

std::string RuntimeDir() {
  const char* dir = std::getenv("ZX_RUNTIME_DIR");
  return dir != nullptr ? dir : ".";
}

bool FindSampleDevice(const char* vendor, const char* name, TSelectedDevice* device,
                      const std::string& databasePath) {
  *device = TSelectedDevice{};
  std::strncpy(device->vendorName, vendor, kVendorNameSize - 1);
  std::strncpy(device->deviceName, name, kDeviceNameSize - 1);
  const std::string path = databasePath.empty() ? RuntimeDir() + "/devr7pl.rez" : databasePath;
  TResourceFile database(new fpstream(path.c_str(), std::ios::in | std::ios::binary));
  const bool found = FindDeviceInDatabase(&database, *device);
  FreeVendorCollection();
  FreeReadVendors();
  SetDeviceDatabase(nullptr);
  return found;
}

struct SimProgrammer::Chain {
  Chain(SimBox& box, SimLink link)
      : port(&box, SimParallelPortConfig::OnlyIn(link == SimLink::kLptEpp ? kPortEpp : kPortByte)),
        kit(ports, &tone) {
    ports.Attach(&port);
  }
  SimParallelPort port;
  SimPortBackend ports;
  SilentTone tone;
  DriverKit kit;
  ScopedDriverKit kitGuard{&kit};
  CDrvLPT lpt;
};

struct SimProgrammer::Usb {
  explicit Usb(SimBox& box) : firmware(Firmware()), backEnd(bus, kDefaultUsbVendorId, &firmware) {
    ResetUsbUnitState();
    ResetUsbTransportState();
    bus.Attach(std::make_shared<SimUsbUnit>(&box, &firmware, SimUsbUnitConfig{}));
    gUsbBackEnd = &backEnd;
    previousHook = SetLinkDeadlineHook(&hook);
  }
  ~Usb() {
    driver.Close();
    SetLinkDeadlineHook(previousHook);
    gUsbBackEnd = nullptr;
    backEnd.Close();
    ResetUsbTransportState();
    ResetUsbUnitState();
  }
  // The generated firmware image, as the program loads it.
  static UsbFirmwareImage Firmware() {
    UsbFirmwareImage image;
    const std::vector<uint8_t> bytes = tools::MakeUsbFirmwarePlaceholder();
    std::string error;
    ParseFirmwareImage(bytes.data(), bytes.size(), &image, &error);
    return image;
  }
  UsbFirmwareImage firmware;
  SimUsbBus bus;
  CUsbR7USB backEnd;
  UsbBuildHook hook;
  LinkDeadlineHook* previousHook = nullptr;
  CDrvUSB driver;
};

SimProgrammer::SimProgrammer(SimLink link)
    : box(SimBoxConfig{link == SimLink::kUsb ? "Zentrix-R7USB" : "Zentrix-R7PL"}) {
  previous_ = gDriver;
  if (link == SimLink::kDirect) {
    driver_ = new CDrvSim(box);
  } else if (link == SimLink::kUsb) {
    usb_ = std::make_unique<Usb>(box);
    driver_ = &usb_->driver;
  } else {
    ResetLptState();
    chain_ = std::make_unique<Chain>(box, link);
    chain_->lpt.Open();
    driver_ = &chain_->lpt;
  }
  gDriver = driver_;
}

SimUsbUnit* SimProgrammer::UsbUnit() {
  return usb_ ? &usb_->bus.Unit(0) : nullptr;
}

SimProgrammer::~SimProgrammer() {
  // Every run is as strict as a real box: no byte reached it while it was busy (a real one
  // loses it), and the port drove every byte it strobed and read nothing while driving.
  EXPECT_EQ(box.Stats().writesWhileBusy, 0u) << "bytes reached a busy box";
  // A block stream left open takes the bytes meant for the pins as its data.
  EXPECT_EQ(box.Stats().streamsLeftOpen, 0u) << "a block stream ended without its closing command";
  // A routine that runs on a time of its own hands it back to the box: the chip never sees the
  // box's time go backwards.
  EXPECT_EQ(box.Socket().TimeReversals(), 0u) << "the chip was given a time before one it had seen";
  // A reply byte not fetched stays in the box's queue and is what the next fetch gets (unless a
  // fault kept the box from answering in the middle of a reply).
  if (!box.WasHeldByFault()) {
    EXPECT_EQ(box.PendingReply(), 0u) << "reply bytes were left unfetched";
  }
  if (chain_) {
    EXPECT_EQ(chain_->port.Stats().garbledWrites, 0u) << "bytes the port did not drive";
    EXPECT_EQ(chain_->port.Stats().garbledReads, 0u) << "reads while the port drove the lines";
    EXPECT_EQ(chain_->port.Stats().strobeFaults, 0u) << "a strobe departed from its cycle";
    EXPECT_EQ(chain_->port.Stats().framingErrors, 0u) << "a write framed by two strobes";
  }
  if (usb_) {
    // The USB build tells the unit every deadline it arms, the short ones raised to 5 s: a
    // deadline of 1, 2 or 3 s reaching the unit went round the build's mapping.
    for (const uint32_t ms : usb_->bus.Unit(0).Stats().timeoutsSet) {
      EXPECT_TRUE(ms != 1000 && ms != 2000 && ms != 3000)
          << "the unit was given a deadline of " << ms << " ms";
    }
  }
  gDriver = previous_;
  if (usb_) {
    usb_.reset();
  } else if (chain_) {
    chain_->lpt.Close();
    chain_.reset();
    ResetLptState();
  } else {
    delete driver_;
  }
}

bool SimProgrammer::Connect() {
  if (chain_ && chain_->lpt.ConnectPort(0x378) == kModelNone) return false;
  if (usb_ && usb_->driver.ConnectUsb() != kModelR7USB) return false;
  if (!HwLinkTest()) return false;
  gDemoMode = 0;
  return true;
}

}  // namespace zx::test
