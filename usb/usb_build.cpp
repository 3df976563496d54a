#include "usb/usb_build.h"

#include <algorithm>
#include <cstdio>

#include "engine/link/engine_state.h"
#include "engine/link/prog_command.h"
#include "services/shell.h"
#include "usb/drv_usb.h"
#include "usb/usb_lock_file.h"
#include "usb/usb_unit.h"

namespace zx {

uint32_t UsbBuildHook::Map(uint32_t ms) {
  return ms == 1000 || ms == 2000 || ms == 3000 ? 5000 : ms;
}

void UsbBuildHook::Armed(uint32_t ms) {
  SetUsbTimeout(ms);
}

int16_t UsbBuildHook::BlockBegin(int16_t seconds) {
  ++depth_;
  gUsbTransferMode = kUsbModeQueued;
  return std::max<int16_t>(seconds, 5);
}

uint32_t UsbBuildHook::BlockEnd(uint32_t result) {
  if (depth_ > 0) --depth_;
  if (depth_ > 0) return result;  // an inner block: the outer one keeps queueing
  gUsbTransferMode = kUsbModeImmediate;
  const int16_t reason = gLinkError;
  CDrvUSB link;
  const int flushed = link.Flush();
  if (result == 0) {
    gLinkError = reason;  // the block's own failure is what counts
    return 0;
  }
  return flushed ? result : 0;
}

}  // namespace zx

namespace {

constexpr uint16_t kUsbLinkValue = 1;

}  // namespace

int zx::UsbBuildHook::LinkTest() {
  return ConnectUsbMachine();
}

int ConnectUsbMachine() {
  CUsbR7USB* be = gUsbBackEnd;
  bool present = be != nullptr && be->IsUnitPresent();
  if (!present && be != nullptr) {
    {
      // The unit went away or stopped answering: it is closed, then looked for by its identity
      // and claimed again, booted afresh, under the lock file. The file stays for the next
      // holder.
      CUsbR7USB::CollectProblems collect(be);
      EndUsbSession();
      be->ClearProblems();
      zx::UsbLockFile lock;
      if (!lock.Open()) {
        be->Failed(lock.Problem());
      } else {
        if (be->FindUnitByIdentity(be->Current().identity)) present = be->ClaimUnit();
        if (present) StartUsbSession();
        lock.CloseKeepingFile();
      }
    }
    // Why the unit could not be claimed again, before the caller's refusal.
    if (!present && !be->Problem().empty()) PrintMsg(kMsgError, "     %s", be->Problem().c_str());
  }
  bool passed = present && gDriver != nullptr;
  if (passed) {
    SetCommTimeoutMs(50000);
    for (int i = 0; passed && i < 4; ++i) {
      const uint8_t pattern = zx::kEchoPatterns[i];
      const uint8_t echo[2] = {PC_ECHO, pattern};
      uint8_t answer = 0;
      passed = gDriver->SendPacket(echo, 2) && gDriver->ReadReply(&answer, 1) && answer == pattern;
      if (!passed) break;
      SetCommTimeoutMs(5000);
      gLinkError = kLinkOk;
      passed = gDriver->WriteData(zx::SocketCode(i, zx::kPinHighZ)) != 0;
    }
  }
  gStatCounters.hardwareModel = gDriver != nullptr ? gDriver->IdentifyUsbModel() : kModelNone;
  SetPortLinkIcon(passed ? kUsbLinkValue : 0);
  return passed ? 1 : 0;
}

bool DetectUsbHardware() {
  TProgModel model = kModelNone;
  if (gUsbBackEnd != nullptr) gUsbBackEnd->ClearProblems();
  if (gDriver != nullptr && (gUsbBackEnd != nullptr && (gUsbUnitOpen || FindUsbUnit())))
    model = gDriver->ConnectUsb();
  gHwDetectResult = model;
  gDemoMode = model == kModelR7USB ? 0 : 1;
  if (model == kModelR7USB) gStatCounters.hardwareModel = model;
  SetPortLinkIcon(model != kModelNone ? kUsbLinkValue : 0);
  return model != kModelNone;
}

std::string UsbDriverVersionText(uint32_t v) {
  char text[64];
  std::snprintf(text, sizeof text, "USB driver version : %x.%02x.%02x.%02x", v >> 24,
                (v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu);
  return text;
}
