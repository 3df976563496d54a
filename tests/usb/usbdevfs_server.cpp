#include "tests/usb/usbdevfs_server.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>

namespace zx::test {

namespace {

// What the server offers: one URB for a whole bulk transfer of any length, and URBs that can
// still be reaped after the unit went away.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
// The setup packet of a vendor request to the device, host to device.
constexpr uint8_t kVendorOutToDevice = 0x40;
constexpr int kSetupSize = 8;

struct Unref {
  void operator()(UMockdevIoctlData* d) const { g_object_unref(d); }
};
using DataRef = std::unique_ptr<UMockdevIoctlData, Unref>;

// The memory a pointer at `offset` of `parent` points to, copied from the caller; null when
// the pointer is null or the memory cannot be read.
UMockdevIoctlData* Resolve(UMockdevIoctlData* parent, size_t offset, size_t length) {
  GError* error = nullptr;
  UMockdevIoctlData* d = umockdev_ioctl_data_resolve(parent, offset, length, &error);
  if (error != nullptr) {
    g_error_free(error);
    if (d != nullptr) g_object_unref(d);
    return nullptr;
  }
  return d;
}

// The ioctl's argument as a T in the caller's memory.
template <class T>
DataRef ResolveArg(UMockdevIoctlData* arg) {
  return DataRef(Resolve(arg, 0, sizeof(T)));
}
template <class T>
T& As(const DataRef& d) {
  return *reinterpret_cast<T*>(d->data);
}

// An ioctl other than a transfer: the unit's result as minus an errno.
int CallResult(int status) {
  switch (status) {
    case kUsbOk:
      return 0;
    case kUsbErrorBusy:
    case kUsbErrorIo:  // the interface is held by another claimer
      return -EBUSY;
    case kUsbErrorNoDevice:
      return -ENODEV;
    case kUsbErrorNotFound:
      return -EINVAL;
    case kUsbErrorPipe:
      return -EPIPE;
    default:
      return -EIO;
  }
}

// A transfer the unit refused outright fails its submission (minus an errno; 0 when the URB
// was taken).
int SubmitResult(int status) {
  switch (status) {
    case kUsbErrorNoDevice:
      return -ENODEV;
    case kUsbErrorNotFound:  // no such end point in the current alternate setting
      return -ENOENT;
    case kUsbErrorIo:  // the interface is held by another claimer
      return -EBUSY;
    default:
      return 0;
  }
}

// The status a completed URB carries.
int UrbStatus(int status) {
  switch (status) {
    case kUsbOk:
      return 0;
    case kUsbErrorPipe:
      return -EPIPE;
    case kUsbErrorOverflow:
      return -EOVERFLOW;
    case kUsbErrorNoDevice:
      return -ENODEV;
    default:
      return -EPROTO;
  }
}

usbdevfs_urb& UrbOf(UMockdevIoctlData* data) {
  return *reinterpret_cast<usbdevfs_urb*>(data->data);
}

}  // namespace

UsbdevfsServer::UsbdevfsServer(UMockdevTestbed* testbed, const std::string& devnode,
                               SimUsbUnit& unit)
    : unit_(unit), testbed_(testbed), devnode_(devnode) {
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbdevfsServer::OnIoctl), this);
  GError* error = nullptr;
  attached_ = umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, &error) != 0;
  if (!attached_) {
    problem_ = error != nullptr ? error->message : "cannot attach to " + devnode_;
    if (error != nullptr) g_error_free(error);
  }
}

UsbdevfsServer::~UsbdevfsServer() {
  if (attached_) umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
  for (auto& [client, c] : clients_) {
    for (Urb& urb : c.inFlight)
      Release(urb);
    for (Urb& urb : c.completed)
      Release(urb);
    g_object_unref(client);
  }
  g_object_unref(handler_);
}

std::vector<unsigned long> UsbdevfsServer::Unserved() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unserved_;
}

uint64_t UsbdevfsServer::UrbsSubmitted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return submitted_;
}

uint64_t UsbdevfsServer::UrbsDiscarded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return discarded_;
}

gboolean UsbdevfsServer::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  static_cast<UsbdevfsServer*>(self)->Serve(client);
  return TRUE;
}

void UsbdevfsServer::Release(Urb& urb) {
  if (urb.buffer != nullptr) g_object_unref(urb.buffer);
  if (urb.data != nullptr) g_object_unref(urb.data);
  urb = {};
}

UsbdevfsServer::Client& UsbdevfsServer::ClientOf(UMockdevIoctlClient* client) {
  auto it = clients_.find(client);
  if (it == clients_.end()) {
    g_object_ref(client);
    it = clients_.emplace(client, Client{}).first;
    it->second.owner = nextOwner_++;
  }
  return it->second;
}

void UsbdevfsServer::DropClosedClients() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (umockdev_ioctl_client_get_connected(it->first)) {
      ++it;
      continue;
    }
    // Closing the node releases what it claimed and kills its URBs.
    Client& c = it->second;
    if (unit_.Owner() == c.owner) unit_.Release(c.owner);
    for (Urb& urb : c.inFlight)
      Release(urb);
    for (Urb& urb : c.completed)
      Release(urb);
    g_object_unref(it->first);
    it = clients_.erase(it);
  }
}

void UsbdevfsServer::Serve(UMockdevIoctlClient* client) {
  DropClosedClients();
  Client& c = ClientOf(client);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  int r = -EFAULT;
  if (!unit_.Present()) {
    // A device that went away still gives back its URBs, killed; everything else fails.
    while (!c.inFlight.empty()) {
      Finish(c, c.inFlight.front(), -ENODEV, 0);
      c.inFlight.pop_front();
    }
    const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
    r = reap && !c.completed.empty() ? Reap(c, arg) : -ENODEV;
  } else {
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES:
        if (DataRef caps = ResolveArg<uint32_t>(arg)) {
          As<uint32_t>(caps) = kCapabilities;
          r = 0;
        }
        break;
      case USBDEVFS_CLAIMINTERFACE:
        if (DataRef number = ResolveArg<unsigned int>(arg))
          r = As<unsigned int>(number) != 0 ? -ENOENT : CallResult(unit_.Claim(c.owner));
        break;
      case USBDEVFS_RELEASEINTERFACE:
        if (DataRef number = ResolveArg<unsigned int>(arg)) {
          r = As<unsigned int>(number) != 0 || unit_.Owner() != c.owner ? -EINVAL : 0;
          if (r == 0) unit_.Release(c.owner);
        }
        break;
      case USBDEVFS_SETINTERFACE:
        if (DataRef setting = ResolveArg<usbdevfs_setinterface>(arg)) {
          const usbdevfs_setinterface& s = As<usbdevfs_setinterface>(setting);
          r = s.interface != 0 || s.altsetting > 0xFF
                  ? -EINVAL
                  : CallResult(unit_.SetAltSetting(c.owner, static_cast<uint8_t>(s.altsetting)));
        }
        break;
      case USBDEVFS_CLEAR_HALT:
        if (DataRef endpoint = ResolveArg<unsigned int>(arg)) {
          const unsigned int ep = As<unsigned int>(endpoint);
          r = ep > 0xFF ? -EINVAL : CallResult(unit_.ClearHalt(c.owner, static_cast<uint8_t>(ep)));
        }
        break;
      case USBDEVFS_SUBMITURB:
        r = Submit(c, arg);
        break;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        // The caller never waits here: libusb reaps without delay, and nothing completes while
        // its thread is inside the call.
        r = c.completed.empty() ? -EAGAIN : Reap(c, arg);
        break;
      case USBDEVFS_DISCARDURB:
        r = Discard(c, arg);
        break;
      default: {
        std::lock_guard<std::mutex> lock(mutex_);
        unserved_.push_back(request);
        r = -ENOTTY;
        break;
      }
    }
  }
  umockdev_ioctl_client_complete(client, r < 0 ? -1 : r, r < 0 ? -r : 0);
}

int UsbdevfsServer::Submit(Client& c, UMockdevIoctlData* arg) {
  Urb urb;
  urb.data = Resolve(arg, 0, sizeof(usbdevfs_urb));
  if (urb.data == nullptr) return -EFAULT;
  usbdevfs_urb& u = UrbOf(urb.data);
  if (u.buffer_length < 0) {
    Release(urb);
    return -EINVAL;
  }
  if (u.buffer_length > 0) {
    // From here on u.buffer points to the local copy of the caller's buffer.
    urb.buffer =
        Resolve(urb.data, offsetof(usbdevfs_urb, buffer), static_cast<size_t>(u.buffer_length));
    if (urb.buffer == nullptr) {
      Release(urb);
      return -EFAULT;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++submitted_;
  }
  u.status = 0;
  u.actual_length = 0;
  auto* bytes = static_cast<uint8_t*>(u.buffer);
  const int length = u.buffer_length;
  int refused = 0;
  if (u.type == USBDEVFS_URB_TYPE_CONTROL && u.endpoint == 0 && length >= kSetupSize) {
    const uint8_t requestType = bytes[0];
    const uint8_t request = bytes[1];
    const auto value = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    const auto dataLength = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    if (dataLength > length - kSetupSize) {
      refused = -EINVAL;
    } else if (requestType != kVendorOutToDevice) {
      Finish(c, urb, -EPIPE, 0);  // the boot loader knows no other request
    } else {
      const int r = unit_.ControlOut(c.owner, request, value, bytes + kSetupSize, dataLength);
      refused = SubmitResult(r);
      if (refused == 0) Finish(c, urb, r >= 0 ? 0 : UrbStatus(r), r >= 0 ? r : 0);
    }
  } else if (u.type == USBDEVFS_URB_TYPE_BULK && (u.endpoint & 0x80) != 0) {
    if (!InWaiting(c)) {
      int moved = 0;
      const int r = unit_.BulkIn(c.owner, u.endpoint, bytes, length, &moved, 0);
      refused = SubmitResult(r);
      if (refused == 0 && r == kUsbErrorTimeout) {
        c.inFlight.push_back(urb);  // waits for the unit's next packet
      } else if (refused == 0) {
        Finish(c, urb, UrbStatus(r), moved);
      }
    } else {
      c.inFlight.push_back(urb);  // behind the ones already waiting
    }
  } else if (u.type == USBDEVFS_URB_TYPE_BULK) {
    int moved = 0;
    const int r = unit_.BulkOut(c.owner, u.endpoint, bytes, length, &moved, 0);
    refused = SubmitResult(r);
    if (refused == 0 && r == kUsbErrorTimeout) {
      c.inFlight.push_back(urb);  // the unit does not take it
    } else if (refused == 0) {
      Finish(c, urb, UrbStatus(r), moved);
      ServeWaitingIn(c);
    }
  } else {
    refused = -EINVAL;  // the unit has no such end point
  }
  if (refused != 0) Release(urb);
  return refused;
}

void UsbdevfsServer::Finish(Client& c, Urb urb, int status, int length) {
  usbdevfs_urb& u = UrbOf(urb.data);
  u.status = status;
  u.actual_length = length;
  c.completed.push_back(urb);
}

bool UsbdevfsServer::InWaiting(const Client& c) {
  for (const Urb& urb : c.inFlight)
    if ((UrbOf(urb.data).endpoint & 0x80) != 0) return true;
  return false;
}

void UsbdevfsServer::ServeWaitingIn(Client& c) {
  for (auto it = c.inFlight.begin(); it != c.inFlight.end();) {
    usbdevfs_urb& u = UrbOf(it->data);
    if ((u.endpoint & 0x80) == 0) {
      ++it;
      continue;
    }
    int moved = 0;
    const int r = unit_.BulkIn(c.owner, u.endpoint, static_cast<uint8_t*>(u.buffer),
                               u.buffer_length, &moved, 0);
    if (r == kUsbErrorTimeout) return;
    Finish(c, *it, UrbStatus(r), moved);
    it = c.inFlight.erase(it);
  }
}

int UsbdevfsServer::Reap(Client& c, UMockdevIoctlData* arg) {
  // The argument points to the caller's pointer, which is set to the URB reaped.
  DataRef slot = ResolveArg<void*>(arg);
  if (!slot) return -EFAULT;
  Urb urb = c.completed.front();
  c.completed.pop_front();
  umockdev_ioctl_data_set_ptr(slot.get(), 0, urb.data);
  Release(urb);  // the slot holds it until the caller has it back
  return 0;
}

int UsbdevfsServer::Discard(Client& c, UMockdevIoctlData* arg) {
  // The argument is the URB's address in the caller's memory.
  const unsigned long address = *reinterpret_cast<const unsigned long*>(arg->data);
  for (auto it = c.inFlight.begin(); it != c.inFlight.end(); ++it) {
    if (it->data->client_addr != address) continue;
    Finish(c, *it, -ENOENT, 0);
    c.inFlight.erase(it);
    std::lock_guard<std::mutex> lock(mutex_);
    ++discarded_;
    return 0;
  }
  return -EINVAL;  // completed already, or never submitted
}

}  // namespace zx::test
