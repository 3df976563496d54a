// The simulated programmer behind a real transport, for end-to-end tests: the box with
// either the direct adapter (CDrvSim), the whole parallel-port chain (CDrvLPT, the driver
// kit, the plug-in modules of the build's plug-in folder and SimParallelPort) in EPP or in
// byte mode, or the USB link (CDrvUSB, the unit back-end with the USB build's deadline hook,
// and a simulated unit on a simulated bus, its firmware downloaded at connection). The
// transport is installed as gDriver while the object lives.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "devicedb/selected_device.h"
#include "engine/link/drv_base.h"
#include "sim/sim_box.h"

namespace zx {
class SimUsbUnit;
}

namespace zx::test {

enum class SimLink { kDirect, kLptEpp, kLptByte, kUsb };

std::string SimLinkName(SimLink link);
// How a test's messages and listing show a link: by its name.
inline void PrintTo(SimLink link, std::ostream* out) {
  *out << SimLinkName(link);
}

// The build's runtime folder (the assembled sample data and the plug-ins): ZX_RUNTIME_DIR.
std::string RuntimeDir();

// Looks a device up in the sample database (or in the database at `databasePath`) as device
// selection does.
bool FindSampleDevice(const char* vendor, const char* name, TSelectedDevice* device,
                      const std::string& databasePath = std::string());

class SimProgrammer {
 public:
  explicit SimProgrammer(SimLink link);
  ~SimProgrammer();
  SimProgrammer(const SimProgrammer&) = delete;
  SimProgrammer& operator=(const SimProgrammer&) = delete;

  // Connects (the parallel-port chain finds the box at 0x378) and clears the demo mode; false
  // when the box did not answer.
  bool Connect();

  SimBox box;
  CDrvBase* driver() const { return driver_; }
  // The simulated USB unit on its bus (the USB link only, else null).
  SimUsbUnit* UsbUnit();

 private:
  struct Chain;
  struct Usb;
  std::unique_ptr<Chain> chain_;
  std::unique_ptr<Usb> usb_;
  CDrvBase* driver_ = nullptr;
  CDrvBase* previous_ = nullptr;
};

}  // namespace zx::test
