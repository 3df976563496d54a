// What the USB build does differently from the parallel-port build around the transport:
// its deadlines, its kernel blocks, its link test and its programmer search.
//
// Install UsbBuildHook at start-up (zx::SetLinkDeadlineHook) and every deadline the shared code
// arms is also sent to the unit (SetUsbTimeout), the parallel-port build's 1000, 2000 and
// 3000 ms becoming 5000 ms; a pin-list read gets 100000 ms; a kernel block runs for at least
// 5 seconds with its single-byte transfers queued, and its queue is flushed when it ends, a
// failed flush failing the block.
#pragma once

#include <cstdint>
#include <string>

#include "engine/link/deadlines.h"
#include "engine/link/drv_base.h"

namespace zx {

class UsbBuildHook final : public LinkDeadlineHook {
 public:
  uint32_t Map(uint32_t ms) override;
  void Armed(uint32_t ms) override;
  int16_t BlockBegin(int16_t seconds) override;
  uint32_t BlockEnd(uint32_t result) override;
  uint32_t PinListMs() override { return 100000; }
  int LinkTest() override;

 private:
  int depth_ = 0;
};

}  // namespace zx

// The USB form of the link test, run before every device command: finds the claimed unit
// again by its identity when it went away, then the echo of 55 AA 00 FF; the statistics'
// model and the link icon follow. 1 when the test passed.
int ConnectUsbMachine();
// The USB form of the programmer search: a unit found and claimed gives its model (5 for a
// Zentrix-R7USB), demo mode otherwise. True for a model other than 0.
bool DetectUsbHardware();
// The About box's first text: "USB driver version : %x.%02x.%02x.%02x" of the stack's version
// (UsbSeam::StackVersion), its four bytes from the highest.
std::string UsbDriverVersionText(uint32_t version);
