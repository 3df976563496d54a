// The USB transport's host-side cost: 64 KiB written with WriteBlock and read with ReadBlock
// through CDrvUSB, the back-end and the simulated unit in front of the simulated box, on the
// monotonic clock. A block carries at most 32767 bytes, so 64 KiB is four blocks of 16 KiB.
// A high-speed unit moves some 30 to 40 MB/s on the wire; the host side should not be what
// limits it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/link/deadlines.h"
#include "engine/link/engine_state.h"
#include "platform/clock.h"
#include "sim/sim_box.h"
#include "sim/sim_usb_bus.h"
#include "sim/sim_usb_unit.h"
#include "tools/placeholder_blobs.h"
#include "usb/drv_usb.h"
#include "usb/usb_firmware.h"
#include "usb/usb_unit.h"

namespace {

constexpr uint16_t kSinkAddress = 0xC000;
constexpr size_t kTotal = 64 * 1024;
constexpr uint16_t kBlock = 16 * 1024;

// A routine in the box that takes every data byte (as a flash block routine takes its data).
class Sink : public zx::SimRoutine {
 public:
  bool Start(zx::SimBox&) override { return true; }
  bool Data(zx::SimBox& box, uint8_t b) override {
    box.PresentByte(b);
    return true;
  }
};

void BlocksThroughTheUnit(benchmark::State& state, bool write) {
  zx::UsbFirmwareImage firmware;
  const std::vector<uint8_t> image = zx::tools::MakeUsbFirmwarePlaceholder();
  std::string error;
  if (!zx::ParseFirmwareImage(image.data(), image.size(), &firmware, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  zx::SimBox box(zx::SimBoxConfig{"Zentrix-R7USB"});
  box.AddStandIn(kSinkAddress, [] { return std::make_unique<Sink>(); });
  zx::SimUsbBus bus;
  bus.Attach(std::make_shared<zx::SimUsbUnit>(&box, &firmware));
  CUsbR7USB backEnd(bus, kDefaultUsbVendorId, &firmware);
  gUsbBackEnd = &backEnd;
  CDrvUSB usb;
  gDriver = &usb;
  {
    // The boot waits for the firmware to start: run it on a virtual clock.
    zx::VirtualClock clock(0, 1);
    zx::ScopedClock clockGuard(&clock);
    if (usb.ConnectUsb() != kModelR7USB) {
      state.SkipWithError("the simulated unit was not claimed");
      return;
    }
  }
  static const uint8_t kCode[1] = {0};
  const TStoredRoutine routine{kSinkAddress, 1, kCode};
  if (!UploadAndCallRoutine(&routine)) {
    state.SkipWithError("the sink routine did not start");
    return;
  }
  std::vector<uint8_t> data(kTotal);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    SetCommTimeoutMs(60000);
    for (size_t at = 0; at < kTotal; at += kBlock) {
      const int ok = write ? usb.WriteBlock(data.data() + at, kBlock)
                           : usb.ReadBlock(data.data() + at, kBlock);
      if (!ok) {
        state.SkipWithError("a block failed");
        break;
      }
    }
    if (write && !usb.WaitReady()) state.SkipWithError("the unit reported a failed block");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
  usb.Close();
  gUsbBackEnd = nullptr;
  gDriver = nullptr;
}

void BM_UsbWriteBlock64K(benchmark::State& state) {
  BlocksThroughTheUnit(state, true);
}
void BM_UsbReadBlock64K(benchmark::State& state) {
  BlocksThroughTheUnit(state, false);
}
BENCHMARK(BM_UsbWriteBlock64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsbReadBlock64K)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
