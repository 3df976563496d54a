#include "tests/support/sim_programmer.h"

#include <cstdlib>
#include <cstring>

#include "devicedb/vendor_list.h"
#include "engine/kernel/hw_commands.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "kit/tone_output.h"
#include "sim/drv_sim.h"
#include "sim/sim_parallel_port.h"
#include "streams/resource_file.h"

namespace zx::test {

std::string SimLinkName(SimLink link) {
  switch (link) {
    case SimLink::kDirect:
      return "Direct";
    case SimLink::kLptEpp:
      return "LptEpp";
    case SimLink::kLptByte:
      return "LptByte";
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

SimProgrammer::SimProgrammer(SimLink link) {
  previous_ = gDriver;
  if (link == SimLink::kDirect) {
    driver_ = new CDrvSim(box);
  } else {
    ResetLptState();
    chain_ = std::make_unique<Chain>(box, link);
    chain_->lpt.Open();
    driver_ = &chain_->lpt;
  }
  gDriver = driver_;
}

SimProgrammer::~SimProgrammer() {
  gDriver = previous_;
  if (chain_) {
    chain_->lpt.Close();
    chain_.reset();
    ResetLptState();
  } else {
    delete driver_;
  }
}

bool SimProgrammer::Connect() {
  if (chain_ && chain_->lpt.ConnectPort(0x378) == kModelNone) return false;
  if (!HwLinkTest()) return false;
  gDemoMode = 0;
  return true;
}

}  // namespace zx::test
