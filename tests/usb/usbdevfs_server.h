// UsbdevfsServer: a simulated unit behind the usbdevfs device node of an umockdev testbed.
//
// libusb reaches a unit through ioctls on /dev/bus/usb/BBB/DDD: claim and release of an
// interface, the alternate setting, clearing a halt, and every transfer as a URB that it submits
// and later reaps. In a process run under umockdev-wrapper, the testbed hands each such ioctl
// to this server (umockdev's ioctl handler API, on the testbed's worker thread, while the caller
// waits in its ioctl), and the server answers as the kernel's usbfs driver would with the
// simulated unit's hardware behind it:
//
// - each open of the node is a claimer of its own (SimUsbUnit owner 1, 2, ...);
// - a control URB carries the setup packet and its data; the unit's boot loader takes vendor
//   requests to the device, host to device, and stalls anything else;
// - a bulk OUT URB goes to the unit at once; a bulk IN URB is given the unit's next packet, or
//   waits for it: every later OUT may produce it, and until then the URB stays in flight, as a
//   real one does, until libusb gives up and discards it;
// - completed URBs are reaped in the order they completed (REAPURBNDELAY answers EAGAIN while
//   none has). The emulated node is a plain file, so poll() always reports it ready and libusb
//   simply asks again;
// - a unit that is gone answers every call with ENODEV, as a disconnected device does.
//
// A request the server does not know is answered ENOTTY and recorded (Unserved), so a test can
// check that everything libusb asked for was served.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <umockdev.h>

#include "sim/sim_usb_unit.h"

namespace zx::test {

class UsbdevfsServer {
 public:
  // Attaches to `devnode` ("/dev/bus/usb/001/002") of the testbed, which must describe it; the
  // unit is not owned and must outlive the server. Attached() tells whether it worked.
  UsbdevfsServer(UMockdevTestbed* testbed, const std::string& devnode, SimUsbUnit& unit);
  ~UsbdevfsServer();
  UsbdevfsServer(const UsbdevfsServer&) = delete;
  UsbdevfsServer& operator=(const UsbdevfsServer&) = delete;

  bool Attached() const { return attached_; }
  // Why attaching failed ("" when it worked).
  const std::string& Problem() const { return problem_; }
  // The ioctl requests answered ENOTTY, in order.
  std::vector<unsigned long> Unserved() const;
  // How many URBs were submitted and discarded (a transfer libusb gave up on).
  uint64_t UrbsSubmitted() const;
  uint64_t UrbsDiscarded() const;

 private:
  struct Urb {
    UMockdevIoctlData* data = nullptr;    // the usbdevfs_urb (a reference held)
    UMockdevIoctlData* buffer = nullptr;  // its buffer, resolved inside data
  };
  struct Client {
    int owner = 0;
    std::deque<Urb> inFlight;   // submitted, not completed (waiting for the unit), in order
    std::deque<Urb> completed;  // completed, not yet reaped, in order
  };

  static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
  void Serve(UMockdevIoctlClient* client);
  Client& ClientOf(UMockdevIoctlClient* client);
  void DropClosedClients();
  // Each returns the ioctl's result: 0, or minus the errno.
  int Submit(Client& c, UMockdevIoctlData* arg);
  int Reap(Client& c, UMockdevIoctlData* arg);
  int Discard(Client& c, UMockdevIoctlData* arg);
  // A URB the unit has acted on: its status and length, then it waits to be reaped.
  static void Finish(Client& c, Urb urb, int status, int length);
  // Whether an IN URB waits for a packet.
  static bool InWaiting(const Client& c);
  // Gives the in-flight IN URBs their packets while the unit has some; stops at the first URB
  // still waiting.
  void ServeWaitingIn(Client& c);
  static void Release(Urb& urb);

  SimUsbUnit& unit_;
  UMockdevTestbed* testbed_;
  UMockdevIoctlBase* handler_ = nullptr;
  std::string devnode_;
  bool attached_ = false;
  std::string problem_;
  int nextOwner_ = 1;
  std::map<UMockdevIoctlClient*, Client> clients_;
  // Written on the testbed's worker thread, read by the test.
  mutable std::mutex mutex_;
  std::vector<unsigned long> unserved_;
  uint64_t submitted_ = 0;
  uint64_t discarded_ = 0;
};

}  // namespace zx::test
